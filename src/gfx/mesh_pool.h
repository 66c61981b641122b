// mesh_pool.h -- the GPU mesh pool: the face records shared with the mesh vertex program
// (128 bytes each, little-endian, fixed layout), the per-face draw attributes the GPU draw lists
// read, the per-frame mesh and node parameters, and the pool that holds up to 16 meshes of up
// to 336 nodes in all with the four blocks uploaded each frame as they lie (std140 rows).
//
// The pool's own operations below need no back end; the renderer's mivo_gfx_mesh_* calls
// refuse meshes without a back end that draws them. Main thread only.
#pragma once

#include "util/zobranavelisk.h"

#include <cstddef>

enum {
    MIVO_MESH_MAX = 16,         // meshes of one renderer
    MIVO_MESH_NODES_MAX = 336,  // nodes of all meshes together
    MIVO_MESH_FACES_FIRST = 4096,
};

// A queued item naming a pool face (bit 31 over the face number) instead of an entry.
constexpr u32 MIVO_MESH_REF = 0x80000000u;

// Face record flags (their effect is the mesh vertex program's).
enum {
    MIVO_MVTX_DOUBLE = 1,
    MIVO_MVTX_LIT = 2,
    MIVO_MVTX_BIAS = 4,
    MIVO_MVTX_SHADED = 8,
    MIVO_MVTX_REC_VARY = 16,
    MIVO_MVTX_BASE_VARY = 32,
    MIVO_MVTX_MESH_COLOUR = 64,
};

// One face as the GPU reads it: 32 words, eight groups of four.
struct mivo_mesh_rec {
    s16 pos[4][4];   // per corner x, y, z and the node placing it
    s16 nrm[4][4];   // per corner the normal and the node lighting it
    u32 base[4];     // per corner r | g << 8 | b << 16 | squarings << 24
    s16 uv[4][2];
    u16 tex[4];      // atlas x, y (0, 0 own texture), width, height; 0xFFFF x 4 until placed
    u16 pal[4];      // first palette row, row count, texture mode, scene flag (1)
    s16 node;        // the face's node
    s16 row;         // palette row
    u8 nverts;       // 3 or 4
    u8 flags;        // MIVO_MVTX_*
    u8 pad[10];
};
static_assert(sizeof(mivo_mesh_rec) == 128, "the mesh vertex program reads 128-byte records");
static_assert(offsetof(mivo_mesh_rec, nrm) == 32 && offsetof(mivo_mesh_rec, base) == 64, "groups 2 and 4");
static_assert(offsetof(mivo_mesh_rec, uv) == 80 && offsetof(mivo_mesh_rec, tex) == 96, "groups 5 and 6");
static_assert(offsetof(mivo_mesh_rec, pal) == 104 && offsetof(mivo_mesh_rec, node) == 112, "group 6, 7");
static_assert(offsetof(mivo_mesh_rec, row) == 114 && offsetof(mivo_mesh_rec, nverts) == 116, "group 7");
static_assert(offsetof(mivo_mesh_rec, flags) == 117 && offsetof(mivo_mesh_rec, pad) == 118, "group 7");

// Per face, handed over with the records.
struct mivo_mesh_gface {
    u32 texture;  // id, 0 none
    u8 blend;     // mivo_blend
    u8 nverts;
    bool zgroup;
};

// The pool's per-face draw attributes.
struct mivo_mesh_pface {
    u32 texture;     // texture id, 0 none
    u32 key;         // batch key: a texture id, or 0xFFFFFFE0 for the atlas
    u8 blend;        // mivo_blend
    u8 mode;         // texture mode: 0 untextured, 1 indexed, 2 direct
    u8 nverts;       // 3 or 4
    bool zgroup;     // the depth group
    bool dead;       // not drawable: its texture has no place, or no GPU back end
    bool atlas;      // its texture lies in the atlas
    u8 texels;       // its texel kinds
    u32 texels_ver;  // the version those kinds were computed for, 0 = stale
};

// One mesh's parameters for a frame.
struct mivo_mesh_frame {
    int kind;         // MIVO_MESH_PROJ_*
    int h;            // projection distance
    int x_shift;
    f32 near;
    bool lit;
    int light_model;
    s16 lcm[3][3];    // light colour matrix
    u8 bk[3];         // back colour
    u8 colour[3];     // the mesh's own colour
};

// One node's parameters for a frame.
struct mivo_mesh_node {
    s32 m[3][4];      // rotation and translation rows (console integers, or float bits)
    s16 llm[3][3];    // light matrix
    s32 ir0;          // depth cue
    bool hide;
};

struct mivo_mesh_entry {
    int face0, faces, node0, nodes;
};

struct mivo_mesh_pool {
    mivo_mesh_rec *v;
    mivo_mesh_pface *f;
    int faces, face_cap;
    mivo_mesh_entry m[MIVO_MESH_MAX];
    int meshes, nodes;
    int dirty0, dirty1;  // face records changed since the last upload; empty when dirty0 >= dirty1
    u32 layout;          // the atlas layout the faces were placed for
    u32 texels_seen;
    bool used, floats;
    // The blocks uploaded as they lie.
    s32 node_m[MIVO_MESH_NODES_MAX][3][4];
    s32 node_l[MIVO_MESH_NODES_MAX][3][4];
    s32 mesh_i[MIVO_MESH_MAX][4][4];
    f32 mesh_f[MIVO_MESH_MAX][2][4];
};
static_assert(sizeof(mivo_mesh_pool::node_m) == 16128 && sizeof(mivo_mesh_pool::node_l) == 16128, "node blocks");
static_assert(sizeof(mivo_mesh_pool::mesh_i) == 1024 && sizeof(mivo_mesh_pool::mesh_f) == 512, "mesh blocks");

// The view scales and top offset of the renderer the blocks are written for, and its polygon
// size limits (mivo_gfx_poly_limits; 0 reads as the console's). The mesh program holds a face
// with a corner behind the eye in the integer mode to the console's limits whatever these say.
struct mivo_mesh_view {
    f32 sx, sy, top;
    f32 max_w, max_h;
};

// Adds a mesh of nfaces records and face attributes using `nodes` consecutive nodes: records
// are copied with node numbers rebased, nverts 3 or 4, padding zeroed and the texture place
// unset; every new face is dead until placed. 0 for bad arguments, 16 meshes, nodes past 336,
// a record naming a node outside 0..nodes-1 (it would read another mesh's rows), or no memory;
// else the mesh number (1-based).
int mivo_mesh_pool_add(mivo_mesh_pool *p, const mivo_mesh_rec *v, const mivo_mesh_gface *faces, int nfaces, int nodes);
// Marks faces first .. end - 1 dead (no back end places them) with the scene flag set, widening
// the dirty range for records that changed.
void mivo_mesh_pool_place_none(mivo_mesh_pool *p, int first, int end);
// Records first .. end - 1 changed: they go with the next records sent to the back end.
void mivo_mesh_pool_touch(mivo_mesh_pool *p, int first, int end);
// This frame's rows of a mesh (1..meshes) and of each of its nodes; false when refused.
bool mivo_mesh_pool_frame(mivo_mesh_pool *p, int mesh, const mivo_mesh_frame *f, const mivo_mesh_node *node,
                          mivo_mesh_view view);
// Each face's palette row.
void mivo_mesh_pool_rows(mivo_mesh_pool *p, int mesh, const s16 *row);
// The queued items of n faces (face numbers within the mesh): pool face refs (bit 31 set) and
// order keys; zgroup flags (may be null) replace the faces' own. Returns the items written.
int mivo_mesh_pool_queue(mivo_mesh_pool *p, int mesh, const int *face, const f32 *depth, const u8 *zgroup, int n,
                         u32 *key, u32 *ref);
// Empties the pool (its arrays stay allocated).
void mivo_mesh_pool_clear(mivo_mesh_pool *p);
void mivo_mesh_pool_free(mivo_mesh_pool *p);
