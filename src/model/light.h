// light.h -- lights as the console's geometry engine applies them: light sets of a stage from
// the content registry, the per-node light matrix, the plain, squared and soft vertex lighting
// in 4.12 fixed point, and the stage's light animation (flicker, tier and prop retargets that
// blend colours, colour matrices and light angles toward new targets).
//
// Threads: the light matrix and the three lighting functions are pure and run on any thread;
// light sets (a process-wide cache handed out by pointer) and the animation belong to the main
// thread.
#pragma once

#include "script/content.h"
#include "util/math.h"

// A light in the engine's form: three directions, their colours, a back colour.
struct mivo_light {
    s16 dir[3][3];  // rows: the three light directions, 4.12
    s16 lcm[3][3];  // row j: colour channel r, g, b; column i: light i
    u8 bk[3];       // back colour
};

// One light of a stage: a copy of the registry's definition.
typedef mivo_light_def mivo_stage_light;

struct mivo_stage_light_set {
    char code[MIVO_STAGE_CODE];  // the stage code
    mivo_stage_light light[2];   // one per player side
    mivo_stage_light stage;      // the stage's own light
};

// A stage's light animation; sides 0 and 1 are the players' lights, side 2 the stage light.
struct mivo_light_anim {
    bool on;
    mivo_light_key cur[3], tgt[3];          // start and target per side
    mivo_light_key shown[3];                // per side what the last step showed (a blend's start)
    s32 int_col[3], int_mat[3], int_eul[3];  // blend intervals; 0: no blend running
    s32 cur_col[3], cur_mat[3], cur_eul[3];  // time elapsed in each blend
    mivo_light l0;                          // the animated stage light
    bool has_l0;
    char code[MIVO_STAGE_CODE];             // the stage code; empty when none
    int tier_prev;
    bool prop_prev;
    u8 heat_count;                          // the flicker counter
};

// The light of player side (side & 1) of a stage, from its normal or alternate set; false
// when the stage has no light set in the loaded content.
bool mivo_light_for_stage_alt(const char *code, bool alt, int side, mivo_light *out);
bool mivo_light_for_stage(const char *code, int side, mivo_light *out);
// The stage's own light (normal set), when it is present (a non-zero lcm[0], lcm[1] or lcm[3]).
bool mivo_stage_light0(const char *code, mivo_light *out);

// The light matrix of a node whose float rotation is R.
void mivo_light_node_matrix(const mivo_light *l, const f32 R[3][3], s16 llm[3][3]);
// Colours one vertex of 4.12 normal (nx, ny, nz) and colour `base`.
void mivo_light_ncd(const s16 llm[3][3], const mivo_light *l, s32 nx, s32 ny, s32 nz,
                    const u8 base[3], u8 out[3]);
// The same with the light terms squared `sqr` times.
void mivo_light_ncd_sqr(const s16 llm[3][3], const mivo_light *l, s32 nx, s32 ny, s32 nz, int sqr,
                        const u8 base[3], u8 out[3]);
// A soft variant that wraps light around the terminator for positive colour entries.
void mivo_light_ncd_soft(const s16 llm[3][3], const mivo_light *l, s32 nx, s32 ny, s32 nz, int sqr,
                         const u8 base[3], u8 out[3]);

// Starts a stage's light animation (off when a side light has explicit directions).
void mivo_light_anim_init_alt(mivo_light_anim *a, const char *code, bool alt);
void mivo_light_anim_init(mivo_light_anim *a, const char *code);
// Blends side 0..2 toward key k over `interval` ticks, for the parts named in `blends`.
void mivo_light_anim_retarget(mivo_light_anim *a, int side, const mivo_light_key *k, int blends,
                              s32 interval);
// One frame: flicker, the tier's retargets, then the blending step; out receives the two side
// lights.
void mivo_light_anim_frame(mivo_light_anim *a, int tier, s32 beat, s32 dt, mivo_light out[2]);
// A stage script's prop trigger: applies the prop rows when `word` changes.
void mivo_light_anim_prop(mivo_light_anim *a, bool word);
// The blending step alone.
void mivo_light_anim_step(mivo_light_anim *a, s32 dt, mivo_light out[2]);
