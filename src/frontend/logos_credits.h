// logos_credits.h -- two timed sequences of the front end: the boot logos (each fading in,
// holding and fading out, START skipping them all) and the staff credits read from the ending
// overlay's data and scrolled upwards at the edition's pace. The pictures are drawn by the
// painters; this module only times them and places the lines.
//
// Main thread only; the records are the caller's. Reading the overlay bounds-checks every byte.
#pragma once

#include "util/zobranavelisk.h"

#include <cstddef>

enum {
    MIVO_CREDITS_MAX_LINES = 256,
    MIVO_CREDITS_TEXT_MAX = 48,  // a line's text with its terminator
};

constexpr u32 MIVO_CREDITS_TABLE_PAL = 0x8009E71Cu;  // the credits table in the ending overlay
constexpr u32 MIVO_DBI_MAGIC = 0x5F494244u;          // "DBI_"

struct mivo_logos {
    int index;  // the logo shown, 0-based
    int stage;  // 0 fade-in, 1 a one-tick pause, 2 hold, 3 fade-out
    int step;   // ticks in the stage
};

struct mivo_credit_line {
    int x, y;
    char text[MIVO_CREDITS_TEXT_MAX];
};

struct mivo_credits {
    mivo_credit_line line[MIVO_CREDITS_MAX_LINES];
    int count;
    u32 ticks;
    bool done;      // skipped
    bool scrolled;  // the full scroll time has passed
};

void mivo_logos_init(mivo_logos *l);
void mivo_logos_tick(mivo_logos *l, bool skip);
bool mivo_logos_done(const mivo_logos *l);
// 0 (fully visible) .. 255 (black): the subtractive fade of the current logo.
int mivo_logos_fade(const mivo_logos *l);

// Clears c and reads the lines of the ending overlay's data; true when a line was read.
bool mivo_credits_load(mivo_credits *c, const u8 *data, size_t size);
// As mivo_credits_load with the overlay's addresses given (the edition's table address and
// the mode-overlay base); the loader above passes the current edition's.
bool mivo_credits_load_at(mivo_credits *c, const u8 *data, size_t size, u32 table, u32 base);
void mivo_credits_tick(mivo_credits *c, bool skip);
// Whether the credits end: skipped, or the whole scroll shown and the ending song over (no song
// counts as over), so a song shorter than the scroll does not cut the last lines off.
bool mivo_credits_over(const mivo_credits *c, bool song_finished);
int mivo_credits_line_y(const mivo_credits *c, int i);
