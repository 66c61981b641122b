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

// The round set-up's texture services the mivo.vram rows reach (they live in a layer above this
// one, and the set-up carries them: mivo_battle_setup's stage_textures): each takes the bound
// set-up and answers 0 / false when there is nothing. A null record or entry leaves its rows
// answering empty.
struct mivo_battle_setup;
struct mivo_stage_textures {
    u32 (*common)(mivo_battle_setup *s);                                  // the shared effects sheet
    u32 (*archive)(mivo_battle_setup *s, const char *path, int index);   // an archive entry, own palette
    u32 (*composed)(mivo_battle_setup *s, int image_tim, int clut_tim);  // one TIM's pixels, another's palette
    bool (*clut_row)(mivo_battle_setup *s, int tim, int row, u16 out[16]);  // a palette row as the file holds it
};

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
