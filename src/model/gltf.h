// gltf.h -- the glTF 2.0 binary (.glb) reader: one self-contained file held whole in memory
// becomes plain arrays of nodes, meshes and their primitives, materials, embedded images, skins
// and animations (with the extras the game's clips need) and the scene's roots. Values stay
// glTF's own: floats in its units, right-handed with Y up, column-major matrices, quaternions
// x y z w. Only the BIN chunk is a buffer: external buffers and sparse accessors are refused,
// and only triangle and point primitives are read.
//
// The container (little-endian): u32 magic "glTF", u32 version 2, u32 total length, then chunks
// from offset 12, each u32 length, u32 type ("JSON" or "BIN\0"), the data, padded to 4 bytes.
// Every offset and size from the file is checked in 64-bit arithmetic before it is used; the
// node tree is refused unless every node has at most one parent and no loop of parents exists,
// so the users' walks up `parent` always end.
//
// Ownership: everything belongs to the mivo_gltf and is released by mivo_gltf_free; names, URIs
// and image bytes are copies, so the file may be freed right after the read. One thread a read.
#pragma once

#include "util/zobranavelisk.h"

enum {
    MIVO_GLTF_MAX_SYNC = 16,
    MIVO_GLTF_MAX_EVENTS = 32,
    // The most JSON values of a file, and the most bytes its model's arrays may take: the base
    // and a factor of the file's size (widened accessors and records of a few bytes of text
    // each stay well within it; millions of empty entries do not).
    MIVO_GLTF_MAX_VALUES = 1 << 21,
    MIVO_GLTF_BUDGET_BASE = 64 << 20,
    MIVO_GLTF_BUDGET_FACTOR = 16,
};

enum {
    MIVO_GLTF_TRANSLATION = 0,
    MIVO_GLTF_ROTATION = 1,
    MIVO_GLTF_SCALE = 2,
    MIVO_GLTF_WEIGHTS = 3,
};

enum {
    MIVO_GLTF_LINEAR = 0,
    MIVO_GLTF_STEP = 1,
    MIVO_GLTF_CUBIC = 2,
};

struct mivo_gltf_node {
    char name[64];
    int parent;         // the node listing this one among its children; -1 for a root
    int mesh, skin;     // -1 when absent; not range-checked
    int weight_count;   // default morph weights
    f32 *weights;
    f32 matrix[16];     // local transform, column-major (12..14 the translation)
    f32 t[3];
    f32 r[4];           // quaternion x, y, z, w
    f32 s[3];
};

struct mivo_gltf_primitive {
    int vertex_count;    // > 0
    f32 *pos;            // 3 a vertex
    f32 *uv;             // 2 a vertex, or null
    f32 *colour;         // RGBA, or null
    f32 *normal;         // 3 a vertex, or null
    u16 *joints;         // 4 a vertex, or null
    f32 *weights;        // 4 a vertex, present exactly when joints is
    int target_count;
    f32 **target_pos;    // per morph target its position deltas (3 a vertex), or null
    int index_count;     // a triangle list; 0 for points
    u32 *index;
    int material;        // -1 when absent
};

struct mivo_gltf_mesh {
    char name[64];
    int primitive_count;
    mivo_gltf_primitive *primitive;  // at least one record allocated
    int weight_count;
    f32 *weights;
};

struct mivo_gltf_material {
    char name[64];
    f32 colour[4];       // base colour factor
    int image;           // negative: none
    int alpha;           // 0 opaque, 1 mask, 2 blend
    bool double_sided;
};

struct mivo_gltf_image {
    char uri[256];       // an external URI; empty for embedded data
    char mime[32];
    u8 *data;            // the embedded picture, or null
    size_t size;
};

struct mivo_gltf_skin {
    char name[64];
    int joint_count;     // >= 1
    int *joint;          // node indices, each valid
    f32 *ibm;            // 16 a joint, column-major inverse bind matrices
    int skeleton;        // -1 when absent
};

struct mivo_gltf_channel {
    int node;            // a valid node index
    int path;            // MIVO_GLTF_TRANSLATION..WEIGHTS
    int interp;          // MIVO_GLTF_LINEAR, STEP, CUBIC
    int key_count;       // >= 1
    int comps;           // values a key: 3, 4, or the morph target count
    f32 *time;           // seconds, never decreasing
    f32 *value;          // key_count x comps, three times as many for cubic (in, value, out)
};

struct mivo_gltf_animation {
    char name[64];
    int channel_count;
    mivo_gltf_channel *channel;  // at least one record allocated
    f32 duration;                // the largest last key time, 0 without channels
    int frames, rate, phase, no_wrap, hold;  // extras, -1 when absent
    int sync_count;
    u16 sync[MIVO_GLTF_MAX_SYNC];
    int event_count;
    u16 event[MIVO_GLTF_MAX_EVENTS][3];  // type, frame, arg
};

struct mivo_gltf {
    int node_count, mesh_count, material_count, image_count, skin_count, animation_count;
    mivo_gltf_node *node;
    mivo_gltf_mesh *mesh;
    mivo_gltf_material *material;
    mivo_gltf_image *image;
    mivo_gltf_skin *skin;
    mivo_gltf_animation *animation;
    int scene_root_count;
    int *scene_root;     // node indices, not range-checked
    // Texture coordinates the file has and the builders leave out (the model check says so):
    int uv_unread;       // primitives whose TEXCOORD_0 does not read (drawn untextured)
    int uv_other_set;    // materials whose picture takes a set past TEXCOORD_0 (drawn by TEXCOORD_0)
};

// Zeroes g and reads the file. On failure one sentence goes into err (when err_size > 0),
// everything is freed, g is left zeroed and the answer is false.
bool mivo_gltf_read(mivo_gltf *g, const u8 *data, size_t size, char *err, size_t err_size);
// Frees every array and zeroes g; safe on a zeroed record and on null.
void mivo_gltf_free(mivo_gltf *g);
// The channel's comps values at t seconds: step, linear (rotations by normalised slerp the
// shorter way) or cubic Hermite; rotations come out normalised.
void mivo_gltf_sample(const mivo_gltf_channel *c, f32 t, f32 *out);
// The column-major T x R(q) x S (q used as given, not normalised).
void mivo_gltf_trs_matrix(f32 m[16], const f32 t[3], const f32 q[4], const f32 s[3]);
