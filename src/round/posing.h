// posing.h -- the parts of dancer posing that work on the set-up alone: eye blinks copied from
// the dancer's blink sheets, palette copies and swaps, the clip sound cues with their remaps and
// chance rolls, the head point, the per-round state of a side, the steps of posing a side, and
// the ghost poses of the attacks' look-ahead. A picture's posing of both sides, which also
// drives the attacks, is pose_pass.h's. Every block, row and node a definition names is checked
// against the picture, palette or mesh it addresses; one that does not fit skips that step
// alone. Main thread only.
#pragma once

#include "game/battle.h"
#include "util/math.h"

struct mivo_dancer_pose;

enum {
    MIVO_SETUP_CLIP_WAIT = 60,    // the clip slot every dancer starts a round with
    MIVO_BLINK_CMD_FIRST = 101,   // 101 + 3 x cell + state: cells 0..2, states open, half, closed
    MIVO_BLINK_CMD_LAST = 109,
    MIVO_HEAD_NODE = 12,          // the head when a definition names none
    MIVO_EARLY_LEAD_MAX = 60,     // ticks the early cue scan looks ahead at most
    MIVO_EARLY_RESTART = 120,     // a scan this far ahead of now starts again
    MIVO_EARLY_CUES = 16,         // early cues taken in one picture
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

// One two-tick step of a side's blinks: blinker 0 twice and blinker 1 twice when a blink row
// closes the third cell, each starting one time in 256, then the dancer's extra rolls; the
// rolls come from the battle's generator (the set-up's without a battle).
void mivo_setup_blink_step(mivo_battle_setup *s, mivo_battle_state *b, int side);

// ---- Posing a side ------------------------------------------------------------------------------
// The steps of a picture's posing (pose_pass.h) that the attacks' ghost poses share.

// The early scan of player's clip sound cues up to `lead` ticks (at most 60) ahead of now: the
// cues crossed are written to out (at most max, in event order) and counted. The first call with
// a lead only arms the scan; a new clip or start begins again at the clip's first tick; without
// a lead the scan only goes on with the clip it has. *owned says whether the scan holds the clip.
int mivo_early_cues_step(mivo_early_cues *e, const mivo_battle_state *b, int player, int lead, u16 *out, int max,
                         bool *owned);
// Places, poses and root-locks side's actor: the clip p at the whole tick, with the drawn-time
// keys pd when sub > 0; the root then stands on `dancer` (less the ground drop).
void mivo_setup_pose_locked(mivo_battle_setup *s, const mivo_battle_state *b, int side, const mivo_dancer_pose &p,
                            f32 sub, const mivo_dancer_pose &pd, u32 blend_tick, vec3 dancer);
// Poses side's companion after its dancer: the dancer's pose p, with the drawn-time keys pd when
// sub > 0 (as the dancer was posed), and placed along its eased path at the drawn time `at`,
// which holds even when the dancer's clip is one its model lacks and its pose stays whole.
void mivo_setup_pose_companion(mivo_battle_setup *s, const mivo_battle_state *b, int side, const mivo_dancer_pose &p,
                               f32 at, f32 sub, const mivo_dancer_pose &pd);
// What a hand command does beside the attack effect: the camera's shake, a carried companion's
// release (with enough combo, outside the Dance View) and palette swaps.
void mivo_setup_hand_command(mivo_battle_setup *s, const mivo_battle_state *b, int side, u32 cmd);
// The stage behaviours' offset of side as a picture `at` of a tick past `tick` draws it, placed
// as the dancer's root is (mivo_placed_drawn). Here, inlined, as it was beside the posing that
// asks for it every picture.
inline vec3 mivo_setup_stage_offset(const mivo_battle_setup *s, int side, u32 tick, f32 at, bool between) {
    return mivo_placed_drawn(s->dancer_offset_prev[side], s->dancer_offset[side], s->dancer_offset_tick[side],
                             s->dancer_offset_span[side], tick, at, between);
}

// Ghost posing for the attacks' look-ahead: save both actors and the dancers' positions, pose
// each dancer whose actor plays the battle's clip k ticks ahead (placed where the whole-tick
// picture k ticks ahead draws it from the places made so far, the root locked), then restore
// what was saved. The saved copy is the set-up's (freed with it).
void mivo_setup_ghost_save(mivo_battle_setup *s);
void mivo_setup_ghost_pose(mivo_battle_setup *s, const mivo_battle_state *b, int k);
void mivo_setup_ghost_restore(mivo_battle_setup *s);
void mivo_setup_ghost_free(mivo_battle_setup *s);
