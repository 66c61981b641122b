// pace.h -- the frame deadline of the platform's frame wait: a schedule of its own, or one that
// follows the game clock.
#pragma once

#include "util/zobranavelisk.h"

// The next frame deadline in microseconds: next + period while the previous deadline is set
// and not later than now + period, else now + period (a fresh start after a stall).
u64 mivo_pace_next(u64 next, u64 now, u64 period);

enum {
    // A picture on the game clock is due this long after its game frame ends: the wait's reading
    // of the clock then lies past the frame's end, whatever the rounding to whole microseconds.
    MIVO_PACE_AFTER_TICK_US = 250,
    MIVO_PACE_NEAR_PERMILLE = 10,  // how near a rate must be to a multiple of the game's to follow it
    MIVO_PACE_SLOTS_MAX = 8,       // the most pictures to a game frame, or game frames to a picture
};

// The picture slot, in microseconds, of a rate (pictures a second) within 1% of a whole multiple
// or a whole fraction of the game's (`game_period_us` a frame): the game period over the
// multiple (60 and 120 on NTSC's 59.83 ticks, 50 on PAL's 49.76) or times the fraction (the half
// rate, 30). Such pictures follow the game clock: on a schedule of their own they would beat
// against it, and a tick ending just after a picture's deadline would wait almost a whole
// picture to be shown (at 60 on NTSC, a phase that sweeps every 5.8 seconds). 0 for any other
// rate (144 on NTSC, 60 on PAL), whose pictures keep their own schedule and show a tick within
// a picture.
double mivo_pace_slot(int pictures_per_second, double game_period_us);
// The next picture deadline on the game clock, whose slots are the moments base + k x slot for
// whole k (rounded up to whole microseconds): the first slot more than half a slot after the
// previous deadline `next`; the first after now when there is none (0) or it lies more than a
// slot ahead.
u64 mivo_pace_on_clock(u64 next, u64 now, double base, double slot);
