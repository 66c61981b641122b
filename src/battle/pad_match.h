// pad_match.h -- the pad as the rules see it: the system's game pad bits in the console's
// 16-bit layout, a 150-tick history ring per player, and the in-order matching of a step
// sequence and of a dancer's match set against that ring.
//
// Fixed-size records, no allocation, main thread only. Match sets and step sequences are the
// rules tables' (game/data.h); a null set or history answers -1 or 0.
#pragma once

#include "game/battle_records.h"

// The console's pad layout: directions in the top four bits, face buttons in bits 4..7.
enum : u16 {
    MIVO_PSX_L2 = 0x0001,
    MIVO_PSX_SELECT = 0x0100,
    MIVO_PSX_START = 0x0800,
    MIVO_PSX_UP = 0x1000,
    MIVO_PSX_RIGHT = 0x2000,
    MIVO_PSX_DOWN = 0x4000,
    MIVO_PSX_LEFT = 0x8000,
    MIVO_PSX_TRIANGLE = 0x0010,
    MIVO_PSX_CIRCLE = 0x0020,
    MIVO_PSX_CROSS = 0x0040,
    MIVO_PSX_SQUARE = 0x0080,
    MIVO_PSX_DIRS = 0xF000,
    MIVO_PSX_FACES = 0x00F0,
};


// Game pad bits to the console layout (L1, R1 and the gamepad's extra buttons are dropped).
u16 mivo_pad_to_psx(u32 bits);
void mivo_pad_history_init(mivo_pad_history *h);
void mivo_pad_push(mivo_pad_history *h, u16 held);
// Steps of the sequence found in order in the newest `frames` entries (above 150: 150).
int mivo_match_progress(const mivo_pad_history *h, const mivo_steps *steps, int frames);
// Every step found; false for an empty sequence.
bool mivo_match_sequence(const mivo_pad_history *h, const mivo_steps *steps, int frames);
// The code of the first record fully matched in the slots that `face` (face nibble: 1 triangle,
// 2 circle, 4 cross, 8 square) selects through slot_mask (10 bytes); -1 when none. A matched
// decoy (code -1) at a list's head hides every record behind it.
int mivo_matcher_find(const mivo_pad_history *h, const mivo_match_set *set, const u8 *slot_mask, int face,
                      int frames);
