// scene_sets.h -- stage behaviours' retained scene sets: crowds of billboards, quads, lines,
// triangles, flares and cones that a behaviour makes once through mivo.scene, moves on ticks,
// and that are drawn at the instance's draw points blended between the places of their last
// two ticks; and the rigs that carry sets with a stage node.
//
// Guarantees: at most 32 sets of 1..4096 records and 8 rigs a round; a bad handle, index or
// kind does nothing; products of script values are formed in 64 bits and stored wrapped to
// their field; drawing allocates nothing and prepares each rig at most once a call.
// Main thread only.
#pragma once

#include "game/battle.h"
#include "model/scene.h"

struct lua_State;

enum {
    MIVO_OBJ_SETS = 32,
    MIVO_OBJ_RECORDS = 4096,
    MIVO_OBJ_RIGS = 8,
};

// The context sets are made and drawn in; inst -1: no instance (nothing can be made).
struct mivo_obj_ctx {
    mivo_battle_setup *s;
    mivo_battle_state *b;
    mivo_renderer *r;
    const mat4 *view;
    f32 sub;
    int inst;
};

void mivo_objects_bind(const mivo_obj_ctx *ctx);
// A new round: every set's records freed, the set places and rigs emptied.
void mivo_objects_reset(void);
// Draws slot owner's sets of one phase (MIVO_OBJ_BEFORE, _AFTER, _LATE) into the bound renderer.
void mivo_objects_draw(int owner, int phase);
// Registers the mivo.scene rows.
void mivo_objects_register(lua_State *L);
// Sets alive now.
int mivo_objects_live(void);

// null or "opaque" 0, "additive" 1, "subtractive" 2, "quarter" 3, any other text 5.
int mivo_blend_named(const char *name);
// M(x) = Ry(yaw) k (x - rest) + rest + (dx, 0, dz), k = scale / 4096, yaw a signed 16-bit angle.
void mivo_yaw_scale(mat4 *out, vec3 rest, s32 yaw, s32 scale, s32 dx, s32 dz);
// The weight a record moved at pt after ppt is drawn with at the bound tick and fraction; -1
// when it is drawn at its current value.
f64 mivo_obj_blend_w(u32 pt, u32 ppt);
// The ordering-table bin of an ordering depth.
s32 mivo_obj_ot_bin(s32 otz);
// sin(a) x 4096 rounded half away from zero, a in 4096ths of a turn (0 for a value that is not
// finite).
s32 mivo_obj_sin(f64 a);
