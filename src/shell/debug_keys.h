// debug_keys.h -- the debug keys of a run: F9 pauses and resumes, R resets the round once per
// press (a cooldown keeps a held R from resetting again). They answer only while the debug tools
// are on (never in this build, whose debug key set is empty). Main thread.
#pragma once

#include "util/input_codes.h"
#include "util/zobranavelisk.h"

enum {
    MIVO_KEY_F9 = 194,
    MIVO_KEY_R = 114,
    MIVO_DEBUG_NONE = 0,
    MIVO_DEBUG_PAUSE = 1,
    MIVO_DEBUG_RESET = 2,
    MIVO_DEBUG_COOLDOWN = 30,   // polls a reset waits before R may reset again
};

struct mivo_debug_keys {
    bool paused;
    int cooldown;     // polls left before R answers again
    bool enabled;     // the debug tools are on (set by init from the settings' switch)
};

void mivo_debug_keys_init(mivo_debug_keys *k);
// One poll over the keys pressed (a 264-bit set); the action it answers.
int mivo_debug_keys_poll(mivo_debug_keys *k, const u8 *pressed);
