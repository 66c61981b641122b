// projection.h -- projections of model points onto the console screen, and the near-plane
// clipper. The integer projection reproduces the console's perspective transform bit for bit
// (4.12 matrix, 64-bit sums, saturations, the engine's division, screen clamps and the
// ordering depth); the enhanced projection does the same job in single-precision float with a
// near plane, and the perspective projection is a plain pinhole camera.
//
// Threads: the integer projection's `project` keeps a last-matrix cache per thread, `matrix`
// and `project_im` touch no state at all, nor do the float projections, so workers call any of
// them freely.
#pragma once

#include "util/math.h"

enum {
    MIVO_PROJ_H = 384,  // projection-plane distance used when a projection's h is 0
    MIVO_CLIP_MAX = 8,  // capacity of the clipper's output array
};

// What the GPU mesh path may do with a projection.
enum {
    MIVO_MESH_PROJ_NONE = 0,   // project on the CPU
    MIVO_MESH_PROJ_INT = 1,    // integer transform on the GPU
    MIVO_MESH_PROJ_FLOAT = 2,  // float transform on the GPU
};

// One projected point.
struct mivo_projected {
    f32 x, y;         // console screen pixels; x includes the projection's x_shift
    s32 depth;        // the ordering depth
    s32 sz;           // screen z, 0..65535
    bool behind;      // the point lies in front of the near plane, i.e. behind the eye
    bool flag_error;  // a value saturated, as the console's error flag
    f32 vz;           // view distance for perspective-correct interpolation; 0 when integer
};

struct mivo_projection;
// A null operation is one the projection does not offer: callers test before calling.
typedef void (*mivo_project_fn)(const mivo_projection *p, const mat4 *world, vec3 vertex,
                                mivo_projected *out, void *user);
typedef void (*mivo_project_matrix_fn)(const mat4 *world, s32 im[3][4]);
typedef void (*mivo_project_im_fn)(const mivo_projection *p, const s32 im[3][4], vec3 vertex,
                                   mivo_projected *out);
typedef void (*mivo_project_destroy_fn)(mivo_projection *p, void *user);
typedef void (*mivo_project_to_view_fn)(const mivo_projection *p, const mat4 *world, vec3 vertex,
                                        vec3 *view, void *user);
typedef void (*mivo_project_view_fn)(const mivo_projection *p, vec3 view, mivo_projected *out,
                                     void *user);

// A projection, filled by value by its constructor.
struct mivo_projection {
    mivo_project_fn project;            // model point under a world (model-to-view) matrix
    mivo_project_matrix_fn matrix;      // world matrix -> integer matrix for project_im
    mivo_project_im_fn project_im;      // a vertex under an integer matrix (worker-safe)
    mivo_project_destroy_fn destroy;    // releases `user`
    void *user;                         // the projection's state
    mivo_project_to_view_fn to_view;    // model space to view space
    mivo_project_view_fn project_view;  // a view-space point (after near-plane clipping)
    f32 near;                           // near plane in view units; 0 when integer
    int x_shift;                        // console pixels added to every projected x
    int h;                              // projection-plane distance; 0 means MIVO_PROJ_H
    int gpu_kind;                       // MIVO_MESH_PROJ_*
};

mivo_projection mivo_projection_original(void);
mivo_projection mivo_projection_overlay(void);  // integer, screen z raised to at least 1
mivo_projection mivo_projection_enhanced(void);
mivo_projection mivo_projection_enhanced_overlay(void);
// A float pinhole camera looking down +z with y down, as every scene camera builds its view: fov_y in radians, near <= 0 as 0.01,
// pixel_aspect <= 0 as 1. When its state cannot be allocated the record offers no operation.
mivo_projection mivo_projection_perspective_view(f32 fov_y, f32 near, int width, int height,
                                                 f32 pixel_aspect);
// The same with square pixels (pixel aspect 1).
mivo_projection mivo_projection_perspective(f32 fov_y, f32 near, int width, int height);
// Projects a model point under a world (model-to-view) matrix into out and answers how far it lies
// in front of the camera (its view z: every projection looks down +z); p->project must be set.
f32 mivo_projection_project_depth(const mivo_projection *p, const mat4 *world, vec3 point, mivo_projected *out);
// Calls `destroy` when set, then clears project, destroy and user; null is accepted.
void mivo_projection_destroy(mivo_projection *p);

// The screen z of a vertex under an integer matrix, clamped to 0..65535.
s32 mivo_projection_sz_im(const s32 im[3][4], vec3 vertex);
// The enhanced projection's screen z of a view depth.
s32 mivo_projection_sz_view(const mivo_projection *p, f32 view_z);

// A near-plane clipper vertex.
struct mivo_clip_vtx {
    vec3 p;     // view-space position
    f32 u, v;   // texel coordinates
    f32 c[3];   // colour
};

// Cuts a polygon of n = 3..7 view-space corners against z = near, keeping z >= near, into
// out (room for MIVO_CLIP_MAX). Returns the corners written, 0 when fewer than 3 remain, n is
// out of range, or a folded polygon would need more than MIVO_CLIP_MAX corners.
int mivo_clip_near(const mivo_clip_vtx *in, int n, f32 near, mivo_clip_vtx *out);
