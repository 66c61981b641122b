// notices.h -- the shell's short notices (up to four lines at the bottom of the picture for
// seven seconds) and the error line (the latest warning or error of the log for ten seconds),
// with the pump that moves new log lines into the console and the error line.
//
// Guarantees: every line is cut to its buffer and terminated; log lines that left the ring
// before a pump are skipped, never read stale. Main thread only; one notice and one error line
// per process.
#pragma once

#include "util/zobranavelisk.h"

struct mivo_renderer;
struct mivo_slots;

enum {
    MIVO_NOTICE_LINES = 4,
    MIVO_NOTICE_CHARS = 71,             // characters of a notice line (72-byte buffers)
    MIVO_ERROR_LINE_CHARS = 199,        // characters of the error line (200-byte buffer)
};
constexpr u64 MIVO_NOTICE_US = 7000000;       // how long a notice shows
constexpr u64 MIVO_ERROR_LINE_US = 10000000;  // how long the error line shows

// The notice and the error line as they stand (tests and the drawing read them).
struct mivo_notice {
    char line[MIVO_NOTICE_LINES][MIVO_NOTICE_CHARS + 1];
    u64 until;                          // microseconds of the platform clock; 0 none
};
struct mivo_error_line {
    bool on, base;                      // shown at all; the switch as the settings set it
    u32 seen;                           // the next log line to take
    char text[MIVO_ERROR_LINE_CHARS + 1];
    int level;                          // of the shown line; 1 when none
    u64 until;
};

mivo_notice *mivo_notice_state(void);
mivo_error_line *mivo_error_line_state(void);

// Shows a notice of up to four lines (null: an empty line) for 7 seconds from `now_us` and
// logs "notice: a / b / c / d" at the info level with the lines given.
void mivo_notice_set4_at(const char *a, const char *b, const char *c, const char *d, u64 now_us);
// The same from the platform clock's now.
void mivo_notice_set4(const char *a, const char *b, const char *c, const char *d);
// Keeps the shown notice for 7 more seconds.
void mivo_notice_keep(void);
// After a save or autosave of the slot set into `dir`: one that could not be written is said
// once until a save succeeds again, with the folder (its end, when longer than a line) and the
// reason the system gave (the set's `save_error`): read-only or full only when the system said
// so, its own words otherwise; a save that succeeds takes that notice down. One that replaced a
// slot another copy of the game had saved since this copy read it (the set's `replaced`, cleared
// here) says that, with the slot's name. A failure with no folder at fault says its own cause
// instead: no slot taken (the player's could not be read), a slot whose autosave copy holds
// progress it lacks (not written until the player chooses), or only the settings file unwritten.
// False when nothing was shown.
bool mivo_notice_save(mivo_slots *slots, bool ok, const char *dir);
// The settings kept beside the settings file ("mod_settings.txt", "shaders.txt"), under the
// settings file's rule: a change a failed write left due is written again (the shell calls this
// once a second and at the exit); the first failure is said once ("YOUR SETTINGS CANNOT BE
// SAVED", the file and the system's reason) and its notice comes down once all are written.
// True when nothing is due.
bool mivo_notice_side_settings(void);
// After the slot set's load: a slot or a settings file that is there and could not be read is
// said, with the slot and the system's reason, and that it is left as it is. When it was the
// player's own slot (or `last` could not be read), what the run does instead: the slot page
// asks (`page`), or the run's progress is not kept. False when all was read.
bool mivo_notice_unreadable(const mivo_slots *slots, bool page);
// The slot page refused an action on a slot (slot index): the slot, or its autosave copy, could
// not be read; says which and why. False for a slot the set has no such word about.
bool mivo_notice_refused(const mivo_slots *slots, int slot);
// The notice is due (its time has not passed).
bool mivo_notice_due(u64 now_us);
// The lines the notice draws: the position of its last non-empty line (1..4).
int mivo_notice_line_count(const mivo_notice *n);
// Draws the notice; with `bar` the help or touch bar is drawn under it and it stands above.
void mivo_notice_draw(mivo_renderer *r, bool bar);

// The error line's switch (the settings' at start-up, or the debug key's).
void mivo_error_line_set(bool on);
// The switch to follow instead of the line's own (the loop's, which the console pump keeps in
// step with the settings and the console); null: the line's own.
void mivo_error_line_follow(const bool *on);
// Moves the log lines that arrived since the last pump into the console's log and the error
// line, as of `now_us`.
void mivo_log_pump_at(u64 now_us);
void mivo_log_pump(void);
// Draws the error line when it is on, set and the console is closed.
void mivo_error_line_draw(mivo_renderer *r);

// The overlays of the end of a frame that belong here, in their order: the notice while due
// (else cleared; above the bar when the front end's frame that just ended drew one), the log
// pump, the error line. Called after the front end's frame end.
void mivo_notices_end_frame(mivo_renderer *r);
