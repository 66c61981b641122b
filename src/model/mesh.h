// mesh.h -- the one drawable model record: a forest of at most 128 nodes with rest transforms
// and typed geometry, loaded in place from the disc's mesh format or filled in native form
// (explicit triangles, skin blends, morph deltas) by the glTF and script builders; and the
// face walk that turns either form into face records in the fixed order the drawing relies on.
//
// The disc mesh format (little-endian):
//   +0        u32 node count N, 1..128
//   +4        N node records of 16 bytes: s32 parent, sibling, child, root_link (-1 none)
//   +4 + 16N  the node blocks in load-walk order, each a u32 type and its body, then a 40-byte
//             trailer: s16 rot x, y, z, 2 bytes, s32 scale x, y, z (4.12), s32 unused,
//             s32 translation x, y, z, s32 unused
//   type 0    empty (4 bytes); type 2: +4 s32 delta to the node whose geometry it draws (8
//             bytes); type 3: +8 s32 count, +12 count points of 8 bytes (x, y, z, w s16);
//             type 4: a shadow piece of 76 + 8 (+16 s32 vertices, +20 s16 triangles, +22 s16
//             quads) bytes, stepped over; type 1: a 240-byte header (+116 V, +124 plain normal
//             groups P, +128 sharp groups S, +132 exports E, +136 imports I, +140 24 s16
//             primitive counts), V vertices of 8 bytes, P + S groups {u32 colour, s32 n, n
//             normals of 8 bytes}, E exports, I imports, then the primitives slot by slot.
// Every count and size is checked against the data in 64-bit arithmetic before anything is
// read or allocated; negative counts are refused.
//
// Ownership: the mesh points into the caller's bytes, which must outlive it; the loader's own
// tables belong to the mesh and are released by mivo_mesh_free. Loading uses process-wide
// working storage and runs on the main thread; the face walk and the queries only read the
// mesh and may run on several threads at once.
#pragma once

#include "util/math.h"

enum {
    MIVO_MESH_NODES = 128,    // nodes of one mesh
    MIVO_MESH_SLOTS = 24,     // primitive slots of a geometry node
    MIVO_SEAM_LOCALS = 256,   // seam entries per node: the node-local indices an import can fill
    MIVO_MESH_MORPHS = 128,   // morph targets of a native mesh
    MIVO_MESH_SLOT_FIRST = 140,  // slot numbers are the header offsets of their counts
    MIVO_MESH_SLOT_LAST = 186,
};

enum {
    MIVO_NODE_EMPTY = 0,
    MIVO_NODE_GEOMETRY = 1,
    MIVO_NODE_INSTANCE = 2,
    MIVO_NODE_POINTS = 3,
    MIVO_NODE_OTHER = 4,
};

struct mivo_svector {
    s16 x, y, z;
};

// A node's rest transform: the disc's 40-byte trailer word for word. The translation used is
// (trans[1], trans[2], extra[0]); trans[0] and extra[1] are carried only.
struct mivo_trs {
    s16 euler[3];   // 4096 a turn
    s32 scale[3];   // 4.12
    s32 trans[3];
    s32 extra[2];
};

// The translation a transform record holds, and its writer for the meshes built here (glTF
// dancers, scripted stages), so that every reader finds it where a disc trailer keeps it.
inline vec3 mivo_trs_translation(const mivo_trs &t) { return v3((f32)t.trans[1], (f32)t.trans[2], (f32)t.extra[0]); }
inline void mivo_trs_set_translation(mivo_trs *t, s32 x, s32 y, s32 z) {
    t->trans[0] = 0;
    t->trans[1] = x;
    t->trans[2] = y;
    t->extra[0] = z;
}

struct mivo_node {
    int index, parent, sibling, child;  // -1 none
    int root_link;                      // the next root; -1 none
    int type;                           // MIVO_NODE_*
    int instance;                       // type 2: the node whose geometry it draws; else -1
    u32 state_off;                      // offset of the node's block; 0: never visited
    u32 geom_size;                      // bytes of the block before its trailer
    u32 matrix_off;                     // offset of the trailer
    mivo_trs trs;
    mat4 world;                         // float rest matrix, relative to the model
};

struct mivo_geom_slot {
    u32 off;     // first record
    s32 count;   // records
    u32 stride;  // bytes a record
};

// Where a geometry node's parts lie in the data.
struct mivo_geom_layout {
    u32 vert_off, vert_count, export_count, import_count;
    u32 *exports;  // owned copies, at least one element
    u32 *imports;
    mivo_geom_slot slots[MIVO_MESH_SLOTS];
    u32 end;  // where the primitives stop
};

struct mivo_shade_entry {
    s16 nx, ny, nz;  // 4.12 normal
    u32 colour;      // 0xBBGGRR, or the whole word for plain groups
    u8 sqr;          // times the lighting terms are squared
    s16 node;        // owning node
};

struct mivo_seam_ref {
    s32 node, local;  // node -1: nothing
};

// A face's abr past the console's four: drawn over what is behind by its alpha (the coverage).
enum { MIVO_ABR_COVER = 4 };

// Native geometry, filled by the glTF and script builders.
struct mivo_native_face {
    int node;
    int vnode[3];     // per corner its node, or node_count + k for blend node k
    vec3 local[3];    // corner positions in that node's space
    s32 shade[3];     // shade-table indices, or -1
    f32 u[3], v[3];
    int tim;          // texture index or -1
    u8 rgb[3];
    s8 abr;           // blend mode, -1 opaque
    u8 alpha;         // the coverage under MIVO_ABR_COVER, 255 whole
    bool double_sided;
    bool shadow;      // part of the body shadow, not drawn
    bool far;
};

struct mivo_blend_node {
    int count;        // joints, 1..4
    int joint[4];
    f32 weight[4];
    mat4 bind[4];     // inverse bind matrices
};

struct mivo_morph_delta {
    u32 vert;
    u16 target;
    vec3 d;
};

struct mivo_mesh {
    const u8 *data;  // the disc bytes, the caller's (null for native meshes)
    size_t size;
    int node_count;
    mivo_node nodes[MIVO_MESH_NODES];
    mivo_geom_layout layouts[MIVO_MESH_NODES];
    int type1_count;                   // geometry nodes the loader saw
    int walk[MIVO_MESH_NODES];         // nodes in load-walk order
    int walk_count;
    mivo_gte_matrix gworld[MIVO_MESH_NODES];  // scaled console matrix
    mivo_gte_matrix gcomp[MIVO_MESH_NODES];   // composed matrix before scaling
    s32 gacc[MIVO_MESH_NODES][3];             // accumulated 4.12 scale
    f32 root_scale;
    mivo_seam_ref *seam;  // node_count x MIVO_SEAM_LOCALS
    mivo_shade_entry *shade;
    int shade_count;

    bool native;
    mivo_native_face *native_faces;
    int native_face_count;
    mat4 *native_local;  // per node: the local rest matrix
    mivo_svector *native_points;
    int native_point_first[MIVO_MESH_NODES];
    int native_point_count[MIVO_MESH_NODES];
    mivo_blend_node *native_blend;
    int native_blend_count;
    int native_shadow_count;
    int native_vert_count;
    int native_morph_count;
    f32 native_morph_rest[MIVO_MESH_MORPHS];
    mivo_morph_delta *native_morph;
    int native_morph_delta_count;
};

// One primitive record as read.
struct mivo_face {
    u8 idx[4];
    u8 uv[8];  // u, v per corner
    u16 col[4];
    u16 col2[4];
    bool has_uv, has_col2, literal_rgb;
    u8 rgb[3];
    u16 flag;
    u8 mode;
};

// How the face walk chooses textures.
struct mivo_face_texmap {
    bool is_stage;
    u32 char_texture, char_texture2, char_texture3;
    int tim_count;
    const u32 *tim_texture;  // texture id per stage TIM
    const s16 (*tim_uv0)[2];  // texel origin per stage TIM
};

enum mivo_face_colour {
    MIVO_FACE_SHADE = 1,  // corners coloured through `col` shade indices
    MIVO_FACE_RGB = 2,    // one literal `rgb`
};

enum mivo_quad_mode {
    MIVO_QUAD_CHAR = 0,
    MIVO_QUAD_STAGE = 1,
};

// The record handed to the face callback.
struct mivo_mesh_face {
    int node, slot, prim;
    int part;    // 0 the face, 1 its untextured underlay
    int nverts;  // 3 or 4
    int vnode[4];
    vec3 local[4];
    vec3 pos[4];   // posed when a pose is passed, else equal to local
    s32 vrec[4];   // the corner vertex's record number in the data (offset / 8)
    bool textured;
    f32 u[4], v[4];
    int tim;       // -1 none
    u32 texture;
    u32 clut_row;
    int abr;       // -1 opaque
    u8 alpha;      // the coverage under MIVO_ABR_COVER
    mivo_face_colour colour;
    u16 col[4];
    u8 rgb[3];
    bool double_sided;
    s32 vert[4];   // shade indices of native corners, 0 otherwise
    bool far;
    s8 sort_k[2];  // the two corners whose depths order the face, -1 none
};

typedef void (*mivo_mesh_face_fn)(const mivo_mesh_face *face, void *user);

// Raised by every load and free; caches of anything derived from meshes compare it.
u32 mivo_mesh_generation(void);

// Zeroes m and loads the disc bytes with root scale 0.375 (stages and dancers) or the given
// one (a dancer's props use 1.0). False for data shorter than 4 bytes or invalid, with m
// released and zeroed (no nodes), as if never loaded.
bool mivo_mesh_load(mivo_mesh *m, const u8 *data, size_t size);
bool mivo_mesh_load_scaled(mivo_mesh *m, const u8 *data, size_t size, f32 root_scale);
// Frees the loader's tables and the native arrays (the data is not the mesh's) and leaves the
// record empty: no nodes, as after a failed load. Null accepted.
void mivo_mesh_free(mivo_mesh *m);
// For mesh builders: appends node k to its parent's children, or links a parentless node
// after *last_root and makes it the new last root.
void mivo_mesh_link_node(mivo_mesh *m, int k, int *last_root);

// Queries; out-of-range arguments get the neutral answer in brackets.
mivo_svector mivo_mesh_vert(const mivo_mesh *m, int node, int i);  // (0, 0, 0)
// Where vertex index i of a node lives: its own vertex, or the one an import brought.
bool mivo_mesh_resolve(const mivo_mesh *m, int node, int i, int *vnode, int *vlocal);
u32 mivo_mesh_shade_colour(const mivo_mesh *m, int k);              // 0x7F7F7F
void mivo_mesh_shade_raw(const mivo_mesh *m, int k, s32 out[3]);     // 0, 0, 4096
int mivo_mesh_shade_node(const mivo_mesh *m, int k);                 // -1
int mivo_mesh_shade_sqr(const mivo_mesh *m, int k);                  // 0
void mivo_mesh_shade_normal(const mivo_mesh *m, int k, vec3 *out);   // (0, 0, 1)
mat4 mivo_mesh_world(const mivo_mesh *m, int node);                  // identity
mat4 mivo_mesh_local(const mivo_mesh *m, int node);                  // identity
// The k-th root (node 0 first, then along root_link); -1 when the chain ends early.
int mivo_mesh_root_node(const mivo_mesh *m, int k);
// The points of a type-3 node: the count is returned and up to max copied (w 0 when native).
int mivo_mesh_points(const mivo_mesh *m, int node, s16 (*out)[4], int max);
// Up to max raw records of one slot (140..186) of a geometry node.
int mivo_mesh_slot_faces_mode(const mivo_mesh *m, int node, int slot, mivo_quad_mode mode,
                              mivo_face *out, int max);
int mivo_mesh_slot_faces(const mivo_mesh *m, int node, int slot, mivo_face *out, int max);

// The face walk: pose (a mat4 per node and blend node), tm and hide (a bool per node) may be
// null. Returns the records handed to fn (counted also when fn is null).
int mivo_mesh_faces(const mivo_mesh *m, const mat4 *pose, const mivo_face_texmap *tm,
                    const bool *hide, mivo_mesh_face_fn fn, void *user);
// The highest TIM among the textured faces of a disc mesh; 0 for null or native meshes.
int mivo_mesh_char_materials(const mivo_mesh *m);

// node_count, plus the blend nodes of a native mesh: the size of a pose array.
int mivo_mesh_pose_count(const mivo_mesh *m);
// Fills pose[node_count + k] with the blend matrix of each blend node k.
void mivo_mesh_blend_poses(const mivo_mesh *m, mat4 *pose);
// A corner posed through its node, or through a blend node of a native mesh; else unchanged.
vec3 mivo_mesh_corner_point(const mivo_mesh *m, const mat4 *pose, int vnode, vec3 local);

// One child step of the console chain from a parent's composed matrix and scale, with rot (may
// be null) in place of the node's own rotation; writes the composed matrix, scale and world.
void mivo_mesh_gte_child(const mivo_mesh *m, int node, const mivo_gte_matrix *pcomp,
                         const s32 pacc[3], const s16 (*rot)[3], mivo_gte_matrix *comp,
                         s32 acc[3], mivo_gte_matrix *world);

// Clears hide (a bool per node) and marks every node whose parent chain (itself included)
// reaches the mesh's second root; returns how many. `code` names the dancer and is not read.
int mivo_char_hidden_nodes(const mivo_mesh *m, const char *code, bool *hide);
// Turns a node about x by `angle` in the console chain and recomposes it and its subtree into
// world[], marking set[] for every node written.
void mivo_mesh_gte_hinge_x(const mivo_mesh *m, int node, s32 angle, mivo_gte_matrix *world,
                           bool *set);
