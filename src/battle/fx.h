// fx.h -- the spark and ring effects a dancer shows on a combo, a hit or a steal: an orbit of
// sparkles round the head, puffs rising from the floor, a flash, a pulsing ring, a fountain and
// bursts of stars, turned step by step into billboard sprites and a ring.
//
// Integer code in the console's world units with angles of 4096 a turn. A step depends on the
// record and the generator alone, so the battle steps a copy one tick ahead to draw between
// ticks. Main thread; no allocation. The records are in game/battle_records.h.
#pragma once

#include "battle/judge.h"

enum {
    MIVO_FX_ORBIT = 1,
    MIVO_FX_PUFFS = 2,
    MIVO_FX_FLASH = 3,
    MIVO_FX_PULSE = 4,
    MIVO_FX_FOUNTAIN = 5,
    MIVO_FX_BURST4 = 6,
    MIVO_FX_BURST_FOUNTAIN = 7,
    MIVO_FX_BURST_STARS = 8,
    MIVO_FX_PUFFS_BIG = 102,
    MIVO_FX_ORBIT_CUE = 14,          // the orbit's sound cue
    MIVO_FX_ORBIT_CUE_TICKS = 16,
    MIVO_FX_INTENSITY = 132,         // the intensity of a dancer without a scale
    MIVO_FX_HEAD_Y = 696,            // the orbit's height above the root
    MIVO_FX_CELL_U = 88,             // the star cell
    MIVO_FX_CELL_V = 96,
    MIVO_FX_CELL_W = 48,
    MIVO_FX_CELL_H = 48,
    MIVO_FX_CLUT_ROW = 6,
};

// Starts kind 1..8 or 102 at root (3 values) with the generator; any other kind stops the
// effect. couple: 0, or the player + 1 for a couple dancer; special_stage: the small-stage
// placement. `has_head` and `head` are kept as the caller set them.
void mivo_fx_start(mivo_fx *fx, int kind, const s32 *root, s32 intensity, int couple, bool special_stage,
                   mivo_rng *rng);
// One step of dt ticks (the battle steps by 2); the sprites into out (at most MIVO_FX_SPRITES),
// answering how many.
int mivo_fx_frame(mivo_fx *fx, int dt, mivo_rng *rng, mivo_fx_sprite *out);
// The ring of kinds 4..8; false for the others and when stopped.
bool mivo_fx_ring_get(const mivo_fx *fx, mivo_fx_ring *out);
bool mivo_fx_active(const mivo_fx *fx);
void mivo_fx_stop(mivo_fx *fx);
