// slots.h -- the slot set: six save slots per content and the run's one settings object. It
// decides where the slot files live, loads all six with recovery from damaged or interrupted
// writes, notices when a slot and its autosave copy each hold progress the other lacks, writes
// changed files on autosave and at shut-down, and serves the slot page (names, erasures,
// conflict choices).
//
// A file that is there but cannot be read (anything but its absence) is never taken as "no
// slot": the slot is left as it is on disk and this run neither shows nor writes it; a settings
// file that cannot be read is never written over either. Recovery of slot N on load, in order: an interrupted autosave's ".tmp.keys" left without its
// ".tmp" is moved into place (the record was already replaced); then "slotN.bin", else its
// ".tmp" (only with its ".tmp.keys"), else the ".autosave" copy. The copy is brought in line with the slot unless each
// holds progress the other lacks; then nothing is written and the player chooses.
//
// Files are written through temporary files and replaced in one call (settings.txt, records,
// keys, rosters, `last`); fingerprints computed without writing decide whether anything needs
// writing. A folder too long for the path buffers is refused, never cut. Main thread only (the
// writer thread works on its own copy).
//
// Two copies of the game on one folder (two runs, or two computers sharing it): every read and
// write of these files happens under the folder's lock ".saves.lock", so their files never
// interleave. A copy writes the settings file only when its own settings changed, and a slot
// only when its progress in it changed; the last copy to save a slot wins it whole. A copy that
// replaces a slot (or the settings) another copy saved since this one read it knows it from the
// file's stamp, logs it and tells the shell (`replaced`), which says so on screen.
//
// A save begun (mivo_slots_autosave_begin, mivo_slots_save_begin) is written off the main thread:
// the set as it stands is copied, and a writer thread of the set's own writes and commits the
// copy's files in the order and through the temporaries a save made at once uses, while the
// program goes on. Its outcome (stamps, fingerprints, the error, `replaced`) lands in the set
// when it is collected (mivo_slots_collect). The player's choices on the slots (a select, an
// erase, a copy, a conflict's choice) and a content's new roster change the set at once and
// leave their file work due (`last_due`, `erase_due`, `resolve_due`): the next writer (a save's,
// or one mivo_slots_collect begins for it) does it ahead of any save, so the main thread never
// waits on the folder for them; a choice that fails
// there (a copy that cannot be read) comes back in `refused`. Only a load, a change of content, a
// save made at once and the set's end wait for a save being written (they read the folder, or
// must leave it whole): no two writers ever meet on one file and nothing begun is lost when the
// set ends.
#pragma once

#include "settings/settings.h"
#include "saves/slot.h"

enum {
    MIVO_SLOT_DIR_MAX = 512,  // bytes of the slot folder, terminator included
    AHEAD_SLOT = 1,           // the slot holds progress its copy lacks
    AHEAD_COPY = 2,           // the copy holds progress the slot lacks
    AHEAD_BOTH = 3,
};

struct mivo_slots_job;

struct mivo_slots {
    mivo_slot slots[MIVO_SLOT_COUNT];
    mivo_settings *settings;  // owned, created and destroyed with the set
    int current;              // the current slot 0..5, -1 for none
    char dir[MIVO_SLOT_DIR_MAX];  // the folder given to mivo_slots_load; empty until then
    int run_projection;       // a projection forced for this run, -1 none
    int file_projection;      // the settings file's projection before it, -1 until forced
    int file_preset;          // and its preset
    int run_preset;           // the preset the forced projection left
    u64 content;              // the content key; 0 for the plain content
    u64 saved_hash;           // fingerprint of the last successful autosave
    bool saved_valid;
    // An autosave's failure was logged: later ones stay quiet until that write succeeds again.
    // The settings file and the slot's files are told apart, so neither hides the other.
    bool settings_failure_told;
    bool failure_told;
    u64 file_hash[MIVO_SLOT_COUNT];   // fingerprint of each slot's files as last written or read
    bool file_valid[MIVO_SLOT_COUNT];
    bool conflict[MIVO_SLOT_COUNT];   // slot and copy each ahead: the player chooses
    int lock;                 // the saves lock of `dir` while this set holds it, else -1
    u64 settings_hash;        // fingerprint of the settings as last read from or written to the file
    bool settings_valid;      // settings_hash stands for the file (false: write it at the next save)
    mivo_file_stamp settings_stamp;               // the settings file as this run last read or wrote it
    mivo_file_stamp slot_stamp[MIVO_SLOT_COUNT];  // each slot's record file, likewise
    // Each slot whose files are there but could not be read at the load (an I/O error, a refusal,
    // a network folder that did not answer): the system's error number, 0 for a slot read or
    // missing. Such a slot stands empty and is never written, selected, copied over or erased in
    // this run: what it holds stays for a run that can read it.
    int unreadable[MIVO_SLOT_COUNT];
    // Likewise the settings file: this run plays on the defaults and never writes it.
    int settings_unreadable;
    // The folder was named by the player (--settings), set before the load: a file there at the
    // settings file's name that is no settings file is the player's own, left as it is and not
    // written (`settings_foreign`, logged once). In the set's own folder such a file is a damaged
    // settings file: what it holds is read, it is kept aside under the name in
    // `settings_aside` ("" when none was kept aside) and a whole file is written at the next save.
    bool named_folder;
    bool settings_foreign;
    char settings_aside[64];
    // The last write of the settings file that was due failed (the slots may have been written).
    bool settings_failed;
    // The settings file is read-only (the player's word that it stays as it is): not replaced,
    // the save fails and the player is told.
    bool settings_read_only;
    // A write of this copy's settings replaced a file another copy (or a hand) changed since this
    // copy read it; the shell tells the player and clears it.
    bool settings_replaced;
    int last_unreadable;      // `last` is there and could not be read (the error number): this run
                              // does not write it
    // The player's own slot is not known to be readable: the one `last` names (else the first
    // slot there) could not be read, or `last` itself could not be read with more than one slot
    // there. No slot is then current, and none is taken in its place (it may be another player's)
    // until the player picks one (a select).
    bool current_unreadable;
    // Why the last save that failed failed (an error number; 0 when the system gave none); 0
    // again once a save succeeds.
    int save_error;
    // The slot (1..6) whose files another copy of the game had saved since this copy read them,
    // replaced by one of this copy's saves; 0 for none. The shell tells the player and clears it.
    int replaced;
    // The dancer codes the slots' progress is numbered by: the roster in force at the load, until
    // mivo_slots_follow_roster takes a new one. Files are written from it, so a save begun on
    // the writer thread never reads the roster a content reload rewrites meanwhile.
    mivo_slot_roster roster;
    mivo_slots_job *job;      // a save being written by the set's writer thread, null for none
    // The result of a save begun and done but not yet collected: 0 none, 1 written, 2 failed.
    int finished;
    // A save asked for while another was being written, begun (with the set as it stands then:
    // the latest state wins) once that one is collected: 0 none, 1 an autosave, 2 a save into
    // `queued_dir`. The thread that asks never waits on the folder.
    int queued;
    char queued_dir[MIVO_SLOT_DIR_MAX];
    // Each slot's kept roster text: roster lines of dancers the content lacks, kept verbatim so
    // that a save does not lose them (a writer works on its copy's own).
    char kept[MIVO_SLOT_COUNT][MIVO_ROSTER_KEEP];
    // File work of the player's choices, done by the next writer ahead of its save.
    bool last_due;                          // `last` names `current` anew (a select)
    unsigned erase_due;                     // bit i: slot i's files go (an erase)
    u8 resolve_due[MIVO_SLOT_COUNT];        // 1: the slot written over its copy, 2: the copy taken
    // The slot (1..6) whose autosave copy the player chose and that could not be read: the choice
    // stays open (conflict again) and `save_error` says why. The shell tells it and clears it.
    int refused;
};

// A set with its own settings and six empty slots; null when memory runs out.
mivo_slots *mivo_slots_create(void);
void mivo_slots_destroy(mivo_slots *s);
// Reads "<dir>/settings.txt" and the six slots of the content folder. False for a null set or
// folder, and for a folder longer than 511 bytes (the set then stays without a folder).
bool mivo_slots_load(mivo_slots *s, const char *dir);
// Stores a new content key and loads that content's slots; false for a null set or an
// unchanged key.
bool mivo_slots_set_content(mivo_slots *s, u64 key);
// Forces a projection for this run only; the settings file keeps the one it had.
void mivo_slots_run_projection(mivo_slots *s, int kind);
// Makes a slot current (the difficulty travels with the slot); `last` is written by the next
// writer. False for a slot that could not be read. The player's word: a slot taken while the player's own could not
// be read.
bool mivo_slots_select(mivo_slots *s, int slot);
mivo_slot *mivo_slots_current(mivo_slots *s);
// Whether the current slot or the settings differ from the last autosave (while one is being
// written, from that one, as if it succeeded); touches no file and never waits.
bool mivo_slots_changed(mivo_slots *s);
// Writes the settings and the current slot's files when they changed; true when all of it was
// written (the settings file included).
bool mivo_slots_autosave(mivo_slots *s);
// The autosave plus every other used slot that changed; into another folder, everything. Into
// the set's own folder without a current slot, the settings and the slots that changed are
// written and the answer is false: the run's progress had no slot to go to.
bool mivo_slots_save(mivo_slots *s, const char *dir);
// The autosave, and the save into dir, begun: what they write is taken from the set now and
// written on the set's writer thread. While another save is still being written nothing waits:
// the save asked for is queued (a save over an autosave; another autosave adds nothing) and
// begun, with the set as it stands then, when mivo_slots_collect takes the one being written
// in. What a save made at once would answer is told by mivo_slots_collect; a save that needs no
// writing, or cannot be begun, is done at once and told the same way.
void mivo_slots_autosave_begin(mivo_slots *s);
void mivo_slots_save_begin(mivo_slots *s, const char *dir);
// Takes in a save begun: waits for it when `wait` (and for what was queued behind it). True, with
// *ok what the save made at once would have answered, when one is done and not told before; its
// stamps, fingerprints, error and `replaced` then stand in the set. False while it is being
// written (without `wait`) or when there is none. With no save being written, the file work the
// player's choices left due is begun on the writer (the shell collects every frame).
bool mivo_slots_collect(mivo_slots *s, bool wait, bool *ok);
// What the last save that failed could not write, for its log line: "the settings file" when
// the slots were all written and only the settings file failed, "the slots" when the settings
// file was written, else "the slots and the settings file".
const char *mivo_slots_failed_what(const mivo_slots *s);
// The save into dir begun (behind a save being written) and waited for, for at most max_ms: the
// exit's save when a log-out's signal ended the run, which the desktop follows with a kill.
// True, with *ok what the saves made meanwhile answered together, when it was written in time;
// false when the folder answered too late: the writer goes on, and the set must then be left as
// it is (not destroyed, which would wait for it) while the process ends. Every file stays
// whole either way (each is replaced in one call).
bool mivo_slots_save_within(mivo_slots *s, const char *dir, int max_ms, bool *ok);
// Erases a slot; its files go by the next writer. False for a slot that could not be read.
bool mivo_slots_delete(mivo_slots *s, int slot);
// Copies the whole current slot over another: its record with the settings' difficulty stored in
// it, and the roster text it keeps for dancers of other content; the copy is marked used and
// selected. False without a current slot, onto the current slot itself or onto one that could
// not be read.
bool mivo_slots_copy_current(mivo_slots *s, int slot);
// After a content load: when the roster in force numbers dancers otherwise than the one the
// slots' progress is numbered by, every slot's progress is renumbered by the new one, each
// dancer's figures staying with its code (a dancer the content lost is kept as text, one it
// regained is read back). Never waits: a save being written works on its own copy. True when
// anything changed.
bool mivo_slots_follow_roster(mivo_slots *s);
// The lowest slot with a conflict, else -1.
int mivo_slots_conflict(mivo_slots *s);
// Settles a conflict by taking the autosave copy or by writing the slot over it: the choice is
// the set's at once (no conflict) and its files are written by the next writer; a copy that
// cannot be read there puts the conflict back and sets `refused`. False when there is no
// conflict on the slot (or no folder).
bool mivo_slots_resolve(mivo_slots *s, int slot, bool use_copy);
// The slot's name, or the translated "slots.slot" and the slot's number.
void mivo_slots_slot_name(const mivo_slots *s, int slot, char *out, int out_size);
// Stores at most 10 valid name characters of name (small letters as capitals); null empties it.
bool mivo_slots_set_name(mivo_slots *s, int slot, const char *name);
