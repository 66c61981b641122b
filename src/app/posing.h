// posing.h -- the parts of dancer posing that work on the set-up alone: eye blinks copied from
// the dancer's blink sheets, palette copies and swaps, the clip sound cues with their remaps and
// chance rolls, the head point, and the per-round state of a side. Every block, row and node a
// definition names is checked against the picture, palette or mesh it addresses; one that does
// not fit skips that step alone. Main thread only.
#pragma once

#include "app/setup.h"

enum {
    MIVO_BLINK_CMD_FIRST = 101,   // 101 + 3 x cell + state: cells 0..2, states open, half, closed
    MIVO_BLINK_CMD_LAST = 109,
    MIVO_HEAD_NODE = 12,          // the head when a definition names none
};

// The rounded world point (0, 8192, 0) in the head node's space; false for a side past the
// scene's actors, a hidden one or a head node outside the mesh.
bool mivo_setup_head_point(mivo_battle_setup *s, int side, s32 out[3]);
// At each load and reset: shadows and rig reset, ground drop for the stand height, blinks
// cleared (costume A, or a definition with blink_b, opens every cell), palette copies applied.
void mivo_setup_actor_round_state(mivo_battle_setup *s, int side);
// Blink command cmd (101..109) of a side: each of the definition's rows with it copies its
// block, when it lies wholly inside both its source picture and its target texture.
void mivo_setup_blink_apply(mivo_battle_setup *s, int side, int cmd);
// One two-tick step of blinker 0 (cells 0, 1) or 1 (cell 2); `start` begins a blink when idle.
void mivo_setup_blink_tick(mivo_battle_setup *s, int side, int blinker, bool start);
// The definition's palette swap rows of command cmd: 16 colours of row source into row target.
void mivo_setup_palette_swap(mivo_battle_setup *s, int side, u32 cmd);
// A clip's sound cue: the stage's remap, the dancer's chance rolls (drawn from rng even when not
// audible), the Dance View's silenced cues, then the round's sound player. True when played.
bool mivo_setup_clip_cue(mivo_battle_setup *s, const mivo_battle_state *b, int side, u16 cue, mivo_rng *rng,
                         bool audible);
