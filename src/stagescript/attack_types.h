// attack_types.h -- the records an attack's effect reads and writes: the attack of one side, the
// dancer bodies its script sees, the attack's texture layout and the quads its draw sets give.
// Plain data; the functions that fill them are in effect.h, draw_sets.h and attack.h.
#pragma once

#include "util/zobranavelisk.h"

enum {
    MIVO_ATTACK_QUADS = 700,      // quads of one side per draw
    MIVO_ATTACK_QUEUE = 4,        // cues and voice operations an attack queues per step
};

// What a script sees of one dancer, companion or body. The operations may be null.
struct mivo_attack_body {
    bool (*point)(void *user, int node, const s16 offset[3], s32 out[3]);
    int (*hand)(void *user, int parent);
    bool (*to_view)(void *user, const s32 world[3], s32 out[3]);
    void *user;
    int head, chest;              // head nodes
    s32 pos[3], home[3];
    u16 flags;                    // the player's rules flags
    s16 countdown;
    int dancer;                   // roster id, -1 none
    s32 scale, pair_shift;
    bool beam_ground;
    s32 head_offset[3];
    s32 prop_scale_add;
    bool squash_companion;
    s32 companion_z, squash_floor;
};

// The attack's texture layout, copied from the dancer's definition when the round loads.
struct mivo_attack_layout {
    u8 uv[14][2];
    u8 tex_u, tex_v;
    s16 vec[2][3];
    bool common;
    u8 rows[4];
    s16 tab[14];
    s16 cells[16][4];
    s16 points[4][3];
};

// One drawn quad of an attack.
struct mivo_attack_quad {
    s16 x[4], y[4];               // screen corners
    u8 u[4], v[4];
    u8 shade[4];
    u8 row;                       // palette row
    s8 abr;                       // semi-transparency 0..3, negative opaque
    bool flat;                    // untextured
    bool rgb;                     // per-corner colours in col
    u8 col[4][3];
    bool atlas;                   // samples the dancer's own texture
    bool common;                  // samples the common sheet
    bool frame;                   // samples the previous frame's picture at fu, fv
    s16 fu[4], fv[4];
    s32 otz;                      // ordering depth
};

// One side's attack. Its address is the key of its effect instance and the owner of its draw
// sets, so a record is copied only through mivo_attack_copy (attack.h).
struct mivo_attack {
    int dancer, side;
    bool scripted;                // an effect instance exists
    int cues[MIVO_ATTACK_QUEUE], cue_slots[MIVO_ATTACK_QUEUE], cue_count;
    struct { int slot, vol_l, vol_r; } voice_ops[MIVO_ATTACK_QUEUE];
    int voice_op_count;
    u32 gate;                     // the battle's gate bits since the previous step
    bool other2_on;
    mivo_attack_body other2;      // the victim's companion as a second target
    bool prop_on;
    s32 prop_pos[3], prop_scale[3];
    s16 prop_rot[3];
    u8 pin[2];
    bool prop2_on;
    s32 prop2_pos[3], prop2_scale[3];
    bool other_deformed;
    s32 other_z, other_squash;
    bool other2_deformed;
    s32 other2_z, other2_squash;
};

// Projection of a draw: a world (or view-space) point to the screen with its ordering depth;
// false for a point behind the camera.
typedef bool (*mivo_attack_project_fn)(void *user, const s32 p[3], s32 *sx, s32 *sy, s32 *otz);
