// mesh_pool.h -- the GPU mesh pool's per-face draw attributes: what the GPU draw lists read of a
// queued mesh face (its batch key, blend, texture mode, corner count, depth group, whether it can
// be drawn, and its texel kinds with the version they were computed for). Plain data.
#pragma once

#include "util/zobranavelisk.h"

struct mivo_mesh_pface {
    u32 texture;     // texture id, 0 none
    u32 key;         // batch key: a texture id, or 0xFFFFFFE0 for the atlas
    u8 blend;        // mivo_blend
    u8 mode;         // texture mode: 0 untextured, 1 indexed, 2 direct
    u8 nverts;       // 3 or 4
    bool zgroup;     // the depth group
    bool dead;       // not drawable: its texture has no place
    bool atlas;      // its texture lies in the atlas
    u8 texels;       // its texel kinds
    u32 texels_ver;  // the version those kinds were computed for, 0 = stale
};
