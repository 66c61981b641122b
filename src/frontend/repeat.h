// repeat.h -- the direction repeat: held directions turned into repeated presses for the menus,
// the dancer select and the option pages. Plain data, no allocation.
#pragma once

#include "util/zobranavelisk.h"

enum {
    MIVO_REPEAT_FIRST = 18,  // held ticks before the first repeat
    MIVO_REPEAT_NEXT = 9,    // held ticks between later repeats
};

// One direction's repeat state.
struct mivo_repeat {
    u8 timer;   // ticks held since the direction last fired
    bool fast;  // the first repeat has happened
};

// UP, DOWN, LEFT and RIGHT (pad bits 16, 32, 64, 128) in that order.
struct mivo_dir_repeat {
    mivo_repeat dir[4];
};

// The direction bits that fire this tick: a press fires at once, a direction held since then
// fires after 18 ticks and every 9 after that; a released direction starts over. Null fires
// nothing.
u32 mivo_dir_repeat_step(mivo_dir_repeat *r, u32 pressed, u32 held);

// The held bits that the ticks after an iteration's first count: a direction first pressed in
// that iteration came in somewhere among the frames the loop ran behind, not before them all, so
// it counts as held from the next iteration on. Else a tap read after a stall would repeat as if
// held through the whole stall and move a menu's cursor two rows or more (at one tick an
// iteration nothing changes).
constexpr u32 mivo_dir_repeat_held_after(u32 held, u32 pressed) { return held & ~(pressed & 0xF0u); }
