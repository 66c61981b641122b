// attack.h -- the battle side of attack effects: each side's attack record, the dancer bodies a
// script reads (skeleton points with a 64-entry cache and one-step extrapolation, hands, view
// space), the stepping of the effects in two-tick steps behind the battle tick with a look-ahead
// state of the next step (and a middle one with ghost posing), and the drawing of their quads
// with sub-pixel corners interpolated between ticks.
//
// The round's staging owns one mivo_attack_stage and hands each call a mivo_attack_world: the
// scene, the battle and the hooks into the dancers' posing and sound that live above the scene.
// Look-ahead never advances the battle's generator or a script's own generators. Quad lists are
// fixed arrays; nothing is allocated per frame. Main thread only.
#pragma once

#include "stagescript/attack_types.h"

struct mivo_scene;
struct mivo_renderer;
struct mivo_battle_state;
struct mivo_rng;

enum {
    MIVO_ATTACK_POINTS = 64,      // body point cache entries
    MIVO_ATTACK_PARTS = 768,      // sub-pixel remainders recorded a draw
    MIVO_ATTACK_STEPS = 64,       // steps one call catches up at most
};

// The user of a body's operations.
struct mivo_attack_body_user {
    mivo_scene *sc;
    struct mivo_attack_stage *st;  // its point cache (null: no caching)
    int actor;                     // side
    bool companion;
    bool ahead;                    // asked for the next step
    u32 frame;                     // the step the body is built for; 0 no caching
    bool posed_ahead;              // the skeleton was posed for the next step
};

struct mivo_attack_point {
    bool used, has_prev;
    s8 actor;
    bool companion;
    s16 node;
    s16 v[3];
    u32 frame;
    s32 now[3], prev[3];
};

struct mivo_attack_part {
    s16 x, y;                      // the rounded screen point
    f32 dx, dy;                    // exact minus rounded
};

// What the staging above the scene hands the attacks each call. Hooks may be null.
struct mivo_attack_world {
    mivo_scene *scene;
    mivo_battle_state *battle;
    u32 tick;                      // the battle tick
    bool shown;                    // the dancers are shown
    bool loaded[2];                // each side's actor is loaded
    bool small_world;              // the stage's world divisor is above 1
    bool smooth_props;             // props and effects are posed between ticks
    bool between;                  // pictures are drawn between ticks
    f32 blend;                     // the tick fraction of this picture (0 .. 1)
    int x_origin;                  // the renderer's x origin of the console screen
    // The victim's companion of side (a body with its user filled), false when it has none.
    bool (*companion)(void *user, int side, mivo_attack_body *out, mivo_attack_body_user *bu);
    // One step's blinks of a side (blinkers and the dancer's extra rolls on the battle generator).
    void (*blinks)(void *user, int side);
    void (*cue)(void *user, int cue, int slot);
    void (*voice)(void *user, int slot, int vol_l, int vol_r);
    // A pin of side's companion (pin[1]: 1 pins, 2 releases).
    void (*comp_pin)(void *user, int side, bool on);
    // Ghost posing: save both dancers' poses, pose them k ticks ahead, restore them.
    void (*ghost_save)(void *user);
    void (*ghost_pose)(void *user, int k);
    void (*ghost_restore)(void *user);
    // Textures for drawing: the attack sheet of a side, a dancer's own texture and the common
    // sheet (0: the quads that need it are not drawn).
    u32 attack_tex[2], atlas_tex[2], common_tex;
    void *user;
};

// The attacks of a round: records, look-ahead states, the point cache and the quad lists.
struct mivo_attack_stage {
    mivo_attack attack[2], next[2], mid[2];
    mivo_attack_layout art[2];
    bool has_art[2];
    bool next_ok[2], mid_ok;
    u32 attack_tick;               // the tick the effects have been stepped to (even)
    u32 gate_tick;                 // the last tick whose gate bits a step was handed
    u32 frame_tick;
    int ahead_span;
    mivo_attack_point points[MIVO_ATTACK_POINTS];
    mivo_attack_quad cur_q[MIVO_ATTACK_QUADS], mid_q[MIVO_ATTACK_QUADS], next_q[MIVO_ATTACK_QUADS];
    f32 cur_f[MIVO_ATTACK_QUADS][4][2], mid_f[MIVO_ATTACK_QUADS][4][2], next_f[MIVO_ATTACK_QUADS][4][2];
    bool mid_use[MIVO_ATTACK_QUADS];
    mivo_attack_part parts[MIVO_ATTACK_PARTS];
    int part_count;
    bool recording;
    mivo_attack_body_user users[8];    // 0, 1 a step's bodies; 2, 3 a look-ahead's; 4, 5 companions; 6 a look-ahead's companion
    mivo_rng *ahead_rng;           // the generator copy a look-ahead runs on
};

// ---- Attack records ----------------------------------------------------------------------------

// Clears a, stores dancer and side and makes the effect when the dancer's definition names an
// attack-effect script.
void mivo_attack_init(mivo_attack *a, int dancer, int side);
void mivo_attack_free(mivo_attack *a);
// dst becomes a copy of src (its effect instance and draw sets copied); dst keeps its address.
void mivo_attack_copy(mivo_attack *dst, const mivo_attack *src);
bool mivo_attack_active(mivo_attack *a);
int mivo_attack_event(mivo_attack *a, const mivo_attack_layout *art, int code, int timer, const s32 *own,
                      const s32 *other, s32 other_scale, bool small_world, const mivo_attack_body *body,
                      const mivo_attack_body *other_body, mivo_rng *rng);
// Clears the queued cues, voices and pins, then steps the effect by dt ticks when dt > 0.
void mivo_attack_frame(mivo_attack *a, int dt, mivo_rng *rng, bool small_world, const mivo_attack_body *body,
                       const mivo_attack_body *other);
int mivo_attack_draw(mivo_attack *a, const mivo_attack_layout *art, mivo_attack_project_fn project,
                     mivo_attack_project_fn project_view, void *user, mivo_attack_quad *out, int max);
void mivo_attack_hand_command(mivo_attack *a, const mivo_attack_layout *art, int cmd, const mivo_attack_body *body,
                              mivo_rng *rng);

// ---- Bodies ------------------------------------------------------------------------------------

// The body of side's dancer from the battle and the scene (user filled by the call).
mivo_attack_body mivo_attack_body_of(const mivo_attack_world *w, int side, int dancer, mivo_attack_body_user *user);
// The definition-derived fields of a body (all 0 for a null definition).
void mivo_attack_body_traits(mivo_attack_body *body, int dancer);

// ---- The round's attacks -----------------------------------------------------------------------

// Clears st, takes the arts (null: none) and makes both attacks; attack_tick = tick & ~1, and
// the first step is handed the gate bits of `tick` on.
void mivo_attack_stage_init(mivo_attack_stage *st, const int dancer[2], const mivo_attack_layout *art[2], u32 tick);
void mivo_attack_stage_free(mivo_attack_stage *st);
// Catches the attacks up with the battle tick in two-tick steps (at most 64 a call) and rebuilds
// the look-ahead states after each step. Each step hands its effects the battle's gate bits of
// every tick since the last step (the battle's log), however many ticks ran between two calls.
void mivo_attack_step(mivo_attack_stage *st, const mivo_attack_world *w);
// One look-ahead of side into dst with dt ticks on a copy of the battle's generator.
void mivo_attack_ahead(mivo_attack_stage *st, const mivo_attack_world *w, int side, mivo_attack *dst, int dt,
                       bool ghost);
// Sends one attack event to a scripted side's effect with the victim's companion attached (a
// victim's scale of 0 counts as 132); the cue it answers and its voice operations go to the
// world's hooks. False when the side has no effect.
bool mivo_attack_stage_event(mivo_attack_stage *st, const mivo_attack_world *w, int side, int arg, int timer);
// A clip's hand command of side, handed to its effect with the side's body.
void mivo_attack_stage_hand(mivo_attack_stage *st, const mivo_attack_world *w, int side, int cmd);

// The quads of side for this picture (current state, interpolated toward the look-ahead by
// w->blend) with float corners in console screen pixels; the count. x_origin is added by the
// caller (mivo_attack_stage_draw does).
int mivo_attack_stage_quads(mivo_attack_stage *st, const mivo_attack_world *w, int side);
// Draws both sides' quads into the renderer.
void mivo_attack_stage_draw(mivo_attack_stage *st, const mivo_attack_world *w, mivo_renderer *r);

// Ordering depth of a quad: max(1, (max(otz, 1) x 1364) >> 12).
s32 mivo_attack_depth(s32 otz);
// Two quads are the same quad a tick later: same kind flags and first corners close enough.
bool mivo_attack_same_quad(const mivo_attack_quad *a, const mivo_attack_quad *n);
