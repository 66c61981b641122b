// stage_api.h -- the stage script interface: the mivo.math, mivo.mesh, mivo.dancer, mivo.light,
// mivo.vram, mivo.sound, mivo.view and mivo.stage rows a stage behaviour calls while one of its
// hooks runs (outside one, every row but the matrix ones and the screen queries does nothing).
//
// Guarantees: no row raises an error for a missing round or an out-of-range index; integers
// read from scripts follow Lua's conversion; every texture block is checked against its source
// and target before it is touched. Main thread only.
#pragma once

#include "util/zobranavelisk.h"

struct lua_State;

enum { MIVO_STAGE_CLIP_SETS = 2 };

// Registers the rows into L.
void mivo_stage_api_register(lua_State *L);
// A new round: the loaded clip sets are freed.
void mivo_stage_api_reset(void);

// The pose a clip gives nodes 0..count-1 (the clip_pose row's work, exposed for its checks):
// out[n] the world matrix of node n; false when nothing is posed.
struct mivo_anim;
struct mivo_mesh;
bool mivo_stage_clip_pose(const mivo_anim *a, const mivo_mesh *m, int clip, int keyframe, const int *map, int count,
                          int root_shift, s32 frac, mat4 *out);
