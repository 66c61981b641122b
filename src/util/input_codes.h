// input_codes.h -- the numbering shared by the platform's input, the input map and the scripts:
// the 264 key codes with their 33-byte sets, and the logical pad bits.
#pragma once

#include "util/zobranavelisk.h"

// Key codes: an SDL keycode of 127 or below is its own code; another key with a scancode of
// 1..127 is scancode + 128; the modifier scancodes 224..231 are scancode + 24 (248..255); the
// mouse buttons are 256..263.
enum {
    MIVO_KEY_COUNT = 264,   // key codes 0..263
    MIVO_KEY_BYTES = 33,    // a key set: key k is bit k % 8 of byte k / 8
    MIVO_MOUSE_KEYS = 8,    // mouse buttons, codes 256..263
};

// Key codes with a name of their own (printable keys are their lower-case character).
enum {
    MIVO_KEY_BACKSPACE = 8,
    MIVO_KEY_TAB = 9,
    MIVO_KEY_ENTER = 13,
    MIVO_KEY_ESCAPE = 27,
    MIVO_KEY_SPACE = 32,
    MIVO_KEY_DELETE = 127,
    MIVO_KEY_F1 = 186,          // F1..F12 are 186..197
    MIVO_KEY_RIGHT = 207,
    MIVO_KEY_LEFT = 208,
    MIVO_KEY_DOWN = 209,
    MIVO_KEY_UP = 210,
    MIVO_KEY_KP1 = 217,         // keypad 1..9 are 217..225, keypad 0 is 226
    MIVO_KEY_LCTRL = 248,       // the eight modifiers are 248..255
    MIVO_KEY_MOUSE_LEFT = 256,  // mouse buttons: left, right, middle, then 4..8
    MIVO_KEY_MOUSE_RIGHT = 257,
    MIVO_KEY_MOUSE_MIDDLE = 258,
};

static inline bool mivo_key_on(const u8 *set, int k) {
    return k >= 0 && k < MIVO_KEY_COUNT && (set[k >> 3] >> (k & 7) & 1);
}
static inline void mivo_key_set(u8 *set, int k, bool on) {
    if (k < 0 || k >= MIVO_KEY_COUNT) return;
    if (on)
        set[k >> 3] = (u8)(set[k >> 3] | 1 << (k & 7));
    else
        set[k >> 3] = (u8)(set[k >> 3] & ~(1 << (k & 7)));
}

// Logical pad bits: the console pad's buttons as the front end and the scripts name them, and
// what a gamepad adds (the other face buttons, the right trigger and stick).
enum : u32 {
    MIVO_PAD_SQUARE = 0x1,
    MIVO_PAD_CIRCLE = 0x2,
    MIVO_PAD_TRIANGLE = 0x4,
    MIVO_PAD_START = 0x8,
    MIVO_PAD_UP = 0x10,
    MIVO_PAD_DOWN = 0x20,
    MIVO_PAD_LEFT = 0x40,
    MIVO_PAD_RIGHT = 0x80,
    MIVO_PAD_CROSS = 0x100,  // a gamepad's south face
    MIVO_PAD_EAST = 0x200,   // a gamepad's other faces
    MIVO_PAD_WEST = 0x400,
    MIVO_PAD_NORTH = 0x800,
    MIVO_PAD_SELECT = 0x1000,
    MIVO_PAD_L1 = 0x2000,
    MIVO_PAD_R1 = 0x4000,
    MIVO_PAD_L2 = 0x8000,
    MIVO_PAD_R2 = 0x80000,
    MIVO_PAD_RSTICK = 0x100000,  // the right stick moved
};
