// dancer.h -- the two dancers of a battle: which clip each plays, how far into it (natural speed
// or stretched so that it ends on a chosen tick, through the clip's sync frames), the fade-in
// over the previous clip, and where the dancer stands (home spot, stage markers, giants, the
// anchor that lets the clip's root motion move the dancer and the pull back toward home).
//
// The records are mivo_battle_dancer inside mivo_battle_state (game/battle_records.h). Integer
// timing in 4.28 fixed point frames, 30 frames a second; a clip set missing, a slot outside it
// or a clip without keyframes all play the WAIT slot (or nothing, answering key 0). Main thread.
#pragma once

#include "game/battle.h"

enum {
    MIVO_FOLLOW_RADIUS = 480,       // how far a root may stray from home before the pull
    MIVO_STAND_X = 784,             // a dancer without a definition stands this far from the centre
};

// The pose to draw of one dancer: the clip slot, two key indices, the fraction between them
// (0..1) and the fade-in weight (0..4096).
struct mivo_dancer_pose {
    int clip;
    int a, c;
    f32 frac;
    int blend;
};

// The whole frame the dancer's clip is at now.
int mivo_battle_dancer_keyframe(const mivo_battle_state *b, int p);
void mivo_battle_dancer_pose(const mivo_battle_state *b, int p, mivo_dancer_pose *out);
// `at` is the fraction of a tick the picture is past the last tick (0..1).
void mivo_battle_dancer_pose_at(const mivo_battle_state *b, int p, f32 at, mivo_dancer_pose *out);
// The pose `ticks` ahead; the blend grows by (ticks / 2) steps meanwhile.
void mivo_battle_dancer_pose_ahead(const mivo_battle_state *b, int p, int ticks, mivo_dancer_pose *out);
// The fractional frame of the dancer's clip at `tick`.
f32 mivo_battle_clip_frame(const mivo_battle_state *b, int p, u32 tick);
int mivo_battle_dancer_clip(const mivo_battle_state *b, int p);
// 1, or the stage's world divisor when markers place a dancer that is not a giant.
int mivo_battle_dancer_div(const mivo_battle_state *b, int p);
// Whether player p's dancer stands as a giant on this stage.
bool mivo_battle_giant_rule(const mivo_battle_state *b, int p);

// Each places both dancers again.
void mivo_battle_set_dview(mivo_battle_state *b, bool on);
void mivo_battle_set_lead(mivo_battle_state *b, int side);
// x, y, z per side; null switches the markers off.
void mivo_battle_set_markers(mivo_battle_state *b, const s32 *markers);
// A new depth scale (0 = the scale). With same_frame, when this tick's placement already ran,
// the dancer is restored to its record before that step and placed again.
void mivo_battle_set_scale_z(mivo_battle_state *b, int p, int z, bool same_frame);

// Dance View: both dancers at their viewing spots; a move (`idle`: anchored at home); dt ticks
// of clip timing and placement without the rules.
void mivo_battle_dview_place(mivo_battle_state *b);
void mivo_battle_dview_move(mivo_battle_state *b, int p, int anim, u32 length, bool idle);
void mivo_battle_dview_step(mivo_battle_state *b, int dt);
// Whether side p's dancer has a clip of its own for the move or state `anim` (its pair's first
// clip for a pair; not the idle standing in for a clip it lacks); true while no animation is
// loaded for the side, which cannot tell.
bool mivo_battle_dancer_has_move(const mivo_battle_state *b, int p, int anim);
