// runs.h -- what two runs of the program, started at once (a double click, two terminals, a
// launcher beside an import), must not do to each other's work in the folders they share.
//
// Guarantees:
//   1. A first-use step (a disc extracted, a mod unpacked, the game's content made) is made in a
//      temporary folder under "<parent>/.partial/" and renamed into place only when whole: no
//      marker or stamp ever stands over partial work, and a run killed half-way leaves only its
//      temporary, which the next run of that step (or a start alone) clears.
//   2. One run at a time takes a step in one folder: the lock of the folder the step makes its
//      folder in is held from before the step looks at what is there until it is done; a second
//      run waits on it (saying so in the log; start-up asks before and shows it on screen) and
//      then finds the work made. The system drops the
//      lock of a run that dies, so a killed run never holds anyone up. The partial folder is
//      removed when the step leaves it empty.
//   3. A start clears the temporaries of killed runs only when no other run is live (the run
//      mark below): it never removes a temporary another run is writing.
// Locks are the system's whole-file locks (flock): a lock belongs to its open file, so two
// opens in one process exclude each other as two processes do. Any thread.
#pragma once

#include "util/stop_points.h"
#include "util/types.h"
#include "util/zobranavelisk.h"

#include <cstddef>

// ---- Locks --------------------------------------------------------------------------------

// Takes the lock file at path (made when absent; a link there is not followed; a folder at path
// is itself the lock, nothing is made in it): answers the
// descriptor that holds it until mivo_lock_give, or -1 when the file cannot be made. When
// another run holds it, `what` (the step, e.g. "extracting x") is logged as waited for, then
// the lock is waited for; without wait -1 is answered then, with errno EWOULDBLOCK.
int mivo_lock_take(const char *path, const char *what, bool wait);
// Releases a lock of mivo_lock_take; -1 is ignored.
void mivo_lock_give(int fd);
// Whether another run holds the lock at path now (a take would wait); never waits, makes no lock
// file. For a caller that shows the wait before it begins: the answer may be old a moment later.
bool mivo_lock_busy(const char *path);

// ---- The run mark -------------------------------------------------------------------------

// Marks this run as live in `folder` (the state folder) for the rest of the process: a shared
// lock on the folder itself. Once a process; false when the mark cannot be made.
bool mivo_run_mark(const char *folder);
// Calls fn(user) while no other marked run is live, holding the mark exclusively so that no run
// starts meanwhile; answers whether fn ran. A run that made no mark cannot tell and never calls.
bool mivo_run_alone(void (*fn)(void *user), void *user);

// ---- Staged folders -----------------------------------------------------------------------

// A folder made whole under a temporary name, then renamed into place.
struct mivo_staged {
    int lock;                  // the step's lock, -1 when not held
    bool placed;               // the temporary became dest
    char dest[MIVO_PATH_MAX];  // the folder being made
    char tmp[MIVO_PATH_MAX];   // its temporary, "" when none
};
// Takes the step for dest: takes the lock of dest's parent folder (which must exist; waiting,
// with `what` logged, while another run holds it), clears what killed runs left in
// "<parent>/.partial" and makes the empty temporary s->tmp there. False, with nothing held and
// nothing made, when the lock or a folder cannot be made (errno says why) or dest or its
// temporary does not fit MIVO_PATH_MAX. After the lock the caller looks again at what it came to make: another run
// may have made it meanwhile.
bool mivo_staged_begin(mivo_staged *s, const char *dest, const char *what);
// Puts the temporary in dest's place: what stood at dest is moved aside and removed, then the
// temporary renamed to dest. False leaves dest as it was (errno says why).
bool mivo_staged_place(mivo_staged *s);
// Whether another run takes a step for dest now (its parent's lock is held): a begin would wait.
bool mivo_staged_busy(const char *dest);
// Removes the temporary (when not placed) and releases the lock. Accepts a record never begun
// when it was zeroed with lock -1.
void mivo_staged_end(mivo_staged *s);
// Clears what killed runs left in "<parent>/.partial" (and the folder, then empty) when no run
// holds parent's lock: a start's clearing of a step's leftovers that no later step of the same
// folder may come to clear. False, with nothing removed, while another run takes a step there.
bool mivo_staged_clear(const char *parent);
// Removes the folder at path with everything in it (links removed, never followed); true when
// nothing is left there.
bool mivo_remove_folder(const char *path);
