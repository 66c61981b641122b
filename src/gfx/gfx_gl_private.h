// gfx_gl_private.h -- the OpenGL back end's record and the functions its files share (creation and
// textures, frame drawing, presentation and effects, program sources). Not for callers outside
// src/gfx.
#pragma once

#include "gfx/gfx_gl.h"
#include "gfx/gl_api.h"
#include "gfx/gpu_draw.h"

// A polygon (or mesh) program and its uniform locations (-1 when the program lacks one).
struct gl_scene_prog {
    gl::gluint prog;
    int size, pass, index, pal, direct, dither, index_size, pal_h, ordered, fx_time, blend, target, guard;
    int fx[MIVO_GL_EFFECT_PARAMS];
    int ordered_now;
    int pass_now, blend_now;  // values last set for "uPass" and "uBlend" (-1 unknown)
};

struct gl_blit_prog {
    gl::gluint prog;
    int tex, rect_y, rect_h, soft;
};

struct gl_fx_post_prog {
    gl::gluint prog;
    int tex, soft, src_size, out_size, fx_time;
    int fx[MIVO_GL_EFFECT_PARAMS];
};

// The back end's record of one texture id: the shared record first, then its own GL textures.
struct gl_tex {
    mivo_gpu_tex at;
    gl::gluint index, pal, direct;  // 0 when none
};

// DIRECT x 2 + PS1; with the target readable (`fetch`), slots GL_PROG_SETS.. hold the same
// programs reading the target for blended draws (the others keep the driver's early depth test).
enum { GL_PROG_SETS = 4, GL_SET_SLOTS = 8 };

// The texture units, each of one sampler whatever the program: the polygon programs' index,
// palette and direct images, the mesh programs' face records, and the target read behind a
// texture barrier. Every bind goes through gl_bind_unit, which keeps mivo_gl::bound.
enum { GL_UNIT_INDEX = 0, GL_UNIT_PAL = 1, GL_UNIT_DIRECT = 2, GL_UNIT_FACES = 3, GL_UNIT_TARGET = 4, GL_UNITS = 5 };

struct mivo_gl {
    mivo_backend be;  // the handle the rest of the program holds (gl_backend.cpp)
    gl::api f;
    bool es, es2, discard, idx32;
    bool fetch;  // the polygon programs read the target and blend themselves (GL blending off)
    // Without fetch: average draws read the target as a texture (GL_UNIT_TARGET), one triangle a draw
    // with a texture barrier before each, so overlapping triangles see each other's results.
    bool barrier;
    void (*texture_barrier)(void);
    // Where the driver lets the window's origin be put at its top (clip control), polygons are
    // drawn that way, their vertex programs turning y over to keep the picture where it was:
    // the driver then gives a pixel centre on a horizontal edge to the upper polygon, as the
    // software rasteriser does, where with the origin at the bottom it gives it to the lower.
    void (*clip_control)(gl::glenum origin, gl::glenum depth);
    u16 *idx16;
    u32 idx16_cap;
    bool idx_lost;
    gl::gluint tri_vbo, stencil;
    u32 stat_draws, stat_vertices;

    gl_scene_prog scene[GL_SET_SLOTS], fx_scene[GL_SET_SLOTS], solid[GL_SET_SLOTS];
    gl_scene_prog mesh[GL_SET_SLOTS], fx_mesh[GL_SET_SLOTS], mesh_solid[GL_SET_SLOTS];
    gl_fx_post_prog fx_post, fx_screen;
    gl_blit_prog blit;
    gl::gluint shaders[4];  // the polygon vertex shaders kept for relinking effect variants
    bool fx_shade_on;
    f32 fx_param[MIVO_GL_EFFECT_PARAMS];
    int fx_params;
    f32 sfx_param[MIVO_GL_EFFECT_PARAMS];
    int sfx_params;
    f32 fx_time;
    gl::gluint out_fbo, out_tex;
    int out_w, out_h;
    bool out_ok;  // the intermediate picture's framebuffer is complete

    gl::gluint vao, vbo, ebo, fbo, color, depth, read_fbo;
    gl::gluint aux_fbo, aux_color, aux_depth;
    int aux_w, aux_h;
    bool aux;
    gl::gluint window_fbo, window_rbo;
    bool presented, first_present_logged;

    mivo_gpu gpu;
    bool ps1_colour, no_dither;

    gl_tex frame;  // the picture: the previous frame (mode 2)
    gl::gluint atlas_index, atlas_pal;
    int frame_max;
    // The guard band (gl_frame.cpp): the driver's largest viewport; while polygons are drawn,
    // the caller's viewport and how many times wider the one in use is (0: not widened).
    int max_viewport[2];
    int guard_viewport[4];
    f32 guard;
    bool drawing_screen;
    char driver[256];

    gl::gluint frame_pbo[2];
    int frame_pbo_next;
    bool soft;

    // GPU meshes: set-up tried once; the face records' texture (rows of 128 faces), the order
    // buffer and the Nodes, Lights and Meshes blocks.
    bool mesh_tried, mesh_ok;
    gl::gluint mesh_vao, mesh_ubo[3], mesh_faces, mesh_obuf;
    int mesh_rows;
    u32 mesh_obuf_cap;

    // Per-call state caches of the painter's batches: the texture bound on each unit
    // (gl_bind_unit; (gluint)-1 when unknown).
    gl::gluint bound[GL_UNITS];
    gl::gluint prog_now;
};

// The record behind a table entry's `self` (gfx_gl.h's functions that take one).
inline mivo_gl *gl_of(void *self) { return static_cast<mivo_gl *>(self); }
inline const mivo_gl *gl_of(const void *self) { return static_cast<const mivo_gl *>(self); }

// ---- Shared between the back end's files ---------------------------------------------------

// The device side of the shared texture table (gfx_gl.cpp).
extern const mivo_gpu_tex_ops gl_tex_ops;

// Logs up to 8 pending GL errors after the named stage.
void gl_drain(mivo_gl *g, const char *stage);
// Compiles and links a program from the version header, defines, an optional prefix and the
// bodies; 0 with "shader compile: %s" or "program link: %s" in err.
gl::gluint gl_program(mivo_gl *g, const char *defines, const char *prefix, const char *vs_body, const char *fs_body,
                      char *err, size_t err_size);
void gl_scene_locations(mivo_gl *g, gl_scene_prog *p, const mivo_gl_effect *fx);
// The locations of "fx_<id>" of each parameter into out[8] (-1 for none).
void gl_fx_locations(mivo_gl *g, gl::gluint prog, const mivo_gl_effect *fx, int *out);
void gl_bind_target(mivo_gl *g);
// Texture t on `unit` (left the active unit), unless the cache says it is there already.
void gl_bind_unit(mivo_gl *g, int unit, gl::gluint t);
// Deletes texture *t (when any) and zeroes it; the units that held it hold none.
void gl_tex_delete(mivo_gl *g, gl::gluint *t);
// The cache of every unit's texture forgotten (after binds that went around gl_bind_unit).
void gl_bound_forget(mivo_gl *g);
void gl_set_attribs(mivo_gl *g);
void gl_draw_batches(mivo_gl *g, int depth_mode, int width, int height, bool ps1);
void gl_draw_stream(mivo_gl *g, mivo_gpu_stream *s, int depth_mode, int width, int height, bool ps1);
void gl_set_blend(mivo_gl *g, int mode);
void gl_tex_params(mivo_gl *g, bool linear);
void gl_fx_free(mivo_gl *g);
void gl_screen_fx_free(mivo_gl *g);
void gl_present_free(mivo_gl *g);

// GLSL bodies (gl_shaders.cpp).
const char *gl_version_header(const mivo_gl *g);
extern const char *const gl_scene_defines[GL_PROG_SETS];
// The slots a set of polygon programs fills: the opaque pass's (SOLID) only GL_PROG_SETS.
inline int gl_set_slots(const mivo_gl *g, bool solid) {
    return (g->fetch || g->barrier) && !solid ? GL_SET_SLOTS : GL_PROG_SETS;
}
// The defines of slot i (for the snprintf of "%s%s%s": the variant's, "extra", these).
inline const char *gl_slot_defines(int i) { return i >= GL_PROG_SETS ? "#define BLENDS 1\n" : ""; }
const char *gl_scene_vs(const mivo_gl *g);
const char *gl_scene_fs(const mivo_gl *g);
const char *gl_blit_vs(const mivo_gl *g);
const char *gl_blit_fs(const mivo_gl *g);
const char *gl_fx_post_fs(const mivo_gl *g);

// GPU meshes (gl_mesh.cpp).
const char *gl_mesh_vs(const mivo_gl *g);
bool gl_mesh_effect(mivo_gl *g, const mivo_gl_effect *fx, const char *prefix, char *err, size_t err_size);
void gl_mesh_effect_free(mivo_gl *g);
void gl_mesh_free(mivo_gl *g);
// The mesh vertex array, the three blocks and the face texture bound for mesh batches.
void gl_mesh_bind(mivo_gl *g);
// The frame's order values of the written range into the order buffer.
void gl_mesh_orders(mivo_gl *g);
