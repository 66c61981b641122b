// debug_keys.h -- the debug keys: the pause/reset controller (F9 pauses and resumes, "r"
// resets once per press, a cooldown keeping a held or repeated "r" from resetting again), the
// filter that yields this frame's debug keys (empty while the debug tools are off, as in this
// build), the round keys F5-F7, and the injection of key codes into a key set. Main thread.
#pragma once

#include "util/input_codes.h"
#include "util/zobranavelisk.h"

#include <cstdio>

enum {
    MIVO_KEY_F5 = 190,
    MIVO_KEY_F6 = 191,
    MIVO_KEY_F7 = 192,
    MIVO_KEY_F9 = 194,
    MIVO_KEY_R = 114,
    MIVO_KEY_CODES = MIVO_KEY_COUNT,
    MIVO_DEBUG_KEY_PAUSE = MIVO_KEY_F9,
    MIVO_DEBUG_RESET_COOLDOWN = 25,   // polls a reset waits before "r" may reset again
    MIVO_DEBUG_COOLDOWN = MIVO_DEBUG_RESET_COOLDOWN,
};

// The controller's answers.
enum mivo_debug_action {
    MIVO_DEBUG_NONE = 0,
    MIVO_DEBUG_RESET = 1,
    MIVO_DEBUG_PAUSE = 2,
};

struct mivo_debug_ctl {
    bool paused;
    u32 reset_cool;
    bool was_p, was_r;   // the keys were down at the last poll
};

void mivo_debug_init(mivo_debug_ctl *ctl);
// Polls a key set of `count` codes: F9 is read only with at least 195 codes, "r" with at least
// 115. A fresh F9 toggles the pause (through `paused` when given, mirrored into the
// controller); a fresh "r" with the cooldown run out resets (and wins over the pause).
mivo_debug_action mivo_debug_poll(mivo_debug_ctl *ctl, const u8 *keys, int count, bool *paused);

// The debug keys of a run whose tools may be off (the self-test's view of the controller).
struct mivo_debug_keys {
    bool paused;
    bool enabled;     // the debug tools are on (set by init from the settings' switch)
    mivo_debug_ctl ctl;
};

void mivo_debug_keys_init(mivo_debug_keys *k);
// One poll over the keys pressed (a 264-bit set); nothing answers while the tools are off.
int mivo_debug_keys_poll(mivo_debug_keys *k, const u8 *pressed);

// This frame's debug keys: the pressed set without the keys the input map binds (`bound`, a
// 264-bit set, may be null); all clear while the debug tools are off.
void mivo_debug_keys_of(u8 out[MIVO_KEY_BYTES], const u8 *pressed, const u8 *bound, bool tools_on);
// F5 toggles the autoplay, F6 steps its level 1 -> 2 -> 3 -> 1, F7 toggles the free camera;
// lines go to out. True when F5 or F6 acted.
bool mivo_debug_round_keys(const u8 *keys, bool *autoplay, int *level, bool *freecam, FILE *out);
// Adds key codes to a key set; codes outside 0..263 are ignored.
void mivo_debug_keys_add(u8 set[MIVO_KEY_BYTES], const int *codes, int n);
