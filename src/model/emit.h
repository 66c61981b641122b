// emit.h -- mesh emission: posed meshes (stage, dancers, companions, props) turned into the
// renderer's polygons, each face projected, lit with the console's lighting, darkened by depth
// fog, given an ordering depth and a blend mode; large meshes are spread over the emission's
// worker pool in pieces whose output is submitted in the single-thread order. The view-space
// polygon path (near-plane clipping) also serves the floor and the scripts' drawing.
//
// State: an emitter (mivo_emitter) holds what lasts between calls: the frame-wide switches, the
// observer, the face lists, the GPU meshes, the thread choice and its pool. A scene owns one
// (mivo_scene::emitter); every entry point is handed it, through the scene or by itself.
//
// Threads: every entry point belongs to the main thread. Pieces run on the emission pool's
// workers, which only read the mesh, poses and settings and write their own buffers and their
// own thread's caches; the renderer is touched by the calling thread alone.
#pragma once

#include "gfx/gfx.h"
#include "gfx/mesh_pool.h"
#include "model/light.h"
#include "model/mesh.h"
#include "model/projection.h"

#include <vector>

struct mivo_pool;
struct mivo_scene;
struct mivo_actor;
struct mivo_emitter;

enum {
    MIVO_FOG_DQA = -32768,
    MIVO_FOG_DQB = 0x4000000,
    MIVO_MESH_PIECES = 16,       // pieces a mesh is split into at most
    MIVO_MESH_PIECE_FACES = 96,  // faces a piece takes below 16 pieces
    MIVO_MESH_THREAD_US = 300,   // single-thread cost from which a mesh is split
    MIVO_MESH_REMEASURE = 256,   // emissions between two measures
    MIVO_FAR_DEPTH = 65520,      // the ordering depth of faces always at the back
    MIVO_DRAW_LAYERS = 4,        // draw layers of stage nodes
    MIVO_MESH_THREADS_MAX = 16,  // mesh emission threads at most
};

// The switches of an emission, handed to it explicitly (mivo_emit_mesh_with; each piece of a
// split mesh reads the caller's record). Zero means off, except depth_override.
struct mivo_emit_settings {
    bool fog = false;
    int light_model = 0;               // 1 soft lighting, else the console's squared lighting
    bool gpu_mesh = false, measure_meshes = false;
    int layer_count = 0;
    const s8 *layer_of = nullptr;      // per stage node its layer, -1 none
    const s16 *layer_node = nullptr;   // per layer its "under" node
    bool stage_depth = false;
    const bool *hide_node = nullptr;   // per node; null: none hidden
    const vec3 *morph_off = nullptr;   // per native vertex; null: no morph
    s32 depth_override = -1;           // view path: every corner's depth, -1 none
    s32 depth_bias = 0;                // view path: taken off every corner's depth
};

// A new emitter with every switch off and no observer; null when it cannot be made.
mivo_emitter *mivo_emitter_create(void);
// Frees the emitter and stops its pools; accepts null.
void mivo_emitter_destroy(mivo_emitter *em);
// The emitter's frame-wide switches (fog, light model, GPU meshes, measuring), set once a frame
// from the scene, and the defaults of the calls below that take no record (tests, tools and the
// scripts' drawing emit without a scene pass). Null for a null emitter.
mivo_emit_settings *mivo_emitter_switches(mivo_emitter *em);
// The emission's threads: above 0 forces min(threads, 16) (1 makes no pool); 0 or below leaves
// the choice to MIVO_MESH_THREADS (-1). Fills the division table.
void mivo_emitter_set_threads(mivo_emitter *em, int threads);
int mivo_emitter_threads(const mivo_emitter *em);        // -1 until forced
bool mivo_emitter_forced(const mivo_emitter *em);
mivo_pool *mivo_emitter_pool(const mivo_emitter *em);    // null without one

// The working room of the actors' emission (model/actor_emit.h), kept with the emitter so that
// it is reused from actor to actor.
struct mivo_actor_room {
    std::vector<mat4> pose;                // every node's drawn matrix, blend nodes included
    s16 llm[MIVO_MESH_NODES][3][3] = {};   // the node lights
    bool hide[MIVO_MESH_NODES] = {};       // the hidden nodes
    mat4 prop_pose[MIVO_MESH_NODES] = {};  // a prop's nodes
};
mivo_actor_room *mivo_emitter_actor_room(mivo_emitter *em);  // null for a null emitter

// An observer of every polygon the emitter hands to the renderer, in submission order (tests
// and debugging tools); null removes it.
typedef void (*mivo_emit_sink_fn)(void *user, const mivo_poly *p);
void mivo_emit_set_sink(mivo_emitter *em, mivo_emit_sink_fn fn, void *user);
// Submits a scene polygon through the emitter's observer (with the back-face test, or without:
// front).
void mivo_emit_submit(const mivo_emitter *em, mivo_renderer *r, const mivo_poly *p, bool front);

// IR0 of a screen depth sz under projection distance h (384 when not above 0), 0..4096.
s32 mivo_fog_ir0(s32 h, s32 sz);
// A channel darkened by IR0.
static inline int mivo_fog_channel(int c, s32 ir0) { return c - ((ir0 * c) >> 12); }

// The emission's threads for a MIVO_MESH_THREADS value (null or empty: the processors, 1..4,
// chosen by measuring; else the number, 1..16, forced: meshes are split without measuring).
int mivo_emit_threads_for(const char *value, int processors, bool *forced);
// Pieces a mesh of `count` faces is split into when it is split (1: it is not).
int mivo_emit_piece_count(int count);
// The index ranges of `pieces` pieces over faces whose `part` is given (mesh order): piece j
// walks first[j] down to last[j]; an underlay (part 1) never ends up apart from its face.
void mivo_emit_split(const int *part, int count, int pieces, int *first, int *last);

// With the emitter's switches.
void mivo_emit_mesh(mivo_emitter *em, mivo_renderer *r, const mivo_mesh *mesh, const mat4 *pose,
                    const mivo_face_texmap *tm, const mivo_projection *proj, bool persp, const mivo_light *light,
                    const s16 (*llm)[3][3], s32 stage_shift);
void mivo_emit_mesh_with(mivo_emitter *em, mivo_renderer *r, const mivo_emit_settings *es, const mivo_mesh *mesh,
                         const mat4 *pose, const mivo_face_texmap *tm, const mivo_projection *proj, bool persp,
                         const mivo_light *light, const s16 (*llm)[3][3], s32 stage_shift);
// Clips a view-space polygon of n corners at the near plane and submits it (a fan beyond 4).
void emit_view_poly(const mivo_emitter *em, mivo_renderer *r, const mivo_projection *proj, const mivo_poly *tmpl,
                    const mivo_clip_vtx *v, int n, bool persp);
// The same with the depths given: every corner at depth_override when not negative, else its own
// depth less depth_bias (the emitter's two switches are what emit_view_poly gives).
void mivo_emit_view_poly_at(const mivo_emitter *em, mivo_renderer *r, const mivo_projection *proj,
                            const mivo_poly *tmpl, const mivo_clip_vtx *v, int n, bool persp, s32 depth_override,
                            s32 depth_bias);
// The rotation part of a matrix with each column brought to length 1 (a column of length 0
// becomes the matching unit column).
void mivo_unit_columns(mat4 m, f32 q[3][3]);
// The GPU mesh records of a mesh's faces in drawing order (the order of the CPU path): up to
// cap records and face attributes. The face count, or -1 when a face cannot be drawn on the GPU
// (a corner or texel off the whole numbers of 16 bits, a far face, a node out of range...),
// which leaves the whole mesh to the CPU.
int mivo_emit_gpu_build(const mivo_mesh *m, const mivo_face_texmap *tm, mivo_mesh_rec *v, mivo_mesh_gface *g, int cap);
// The same over faces of the walk (mesh order).
int mivo_emit_gpu_records(const mivo_mesh *m, const mivo_mesh_face *faces, int count, bool stage, mivo_mesh_rec *v,
                          mivo_mesh_gface *g, int cap);
// Drops the emitter's GPU meshes when the renderer, its mesh epoch or the mesh generation changed.
void gpu_sync(mivo_emitter *em, mivo_renderer *r);
// The stamp of gpu_sync's last drop of them, unique among every emitter's drops in the process
// (0 before the first): another owner of a GPU mesh (the floor) forgets its handle when the
// stamp is not the one it made it under, also when it was made through another emitter.
u32 gpu_drops(const mivo_emitter *em);

// Each actor's body shadow on the floor plane (light slopes kx = d.x / d.y, kz = d.z / d.y).
void emit_body_shadow(mivo_renderer *r, const mivo_scene *s, const mivo_actor *a, mat4 P, mat4 view, f32 kx, f32 kz);
