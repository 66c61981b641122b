// gfx_gl.h -- the OpenGL back end: draws the renderer's frame with OpenGL 3.3 core, OpenGL ES 3.0
// or OpenGL ES 2.0 into an off-screen target of the frame's size, keeps a GPU copy of every
// texture of the renderer's table, presents the target into the window, shows software frames
// through GL and runs the shader effects' stages.
//
// Thread rules: every call comes from the thread on which the GL context is current (the main
// thread). Ownership: the record belongs to the caller of mivo_gl_create; every GL object it
// makes is deleted by mivo_gl_destroy, which the caller runs with the context still current.
// A function taking `void *self` is itself an entry of the back end's table (gl_backend.cpp):
// self is a mivo_gl, or null (nothing done).
#pragma once

#include "gfx/backend.h"
#include "format/texture.h"
#include "util/zobranavelisk.h"

struct mivo_gpu;
struct mivo_gl;

enum {
    MIVO_GL_EFFECT_PARAMS = 8,
};

// The GLSL texts of a scene effect (shade, post) or a screen effect (screen), with its parameter
// ids and values; texts may be null.
struct mivo_gl_effect {
    const char *shade, *post, *screen;
    int params;
    const char *param_name[MIVO_GL_EFFECT_PARAMS];
    f32 param[MIVO_GL_EFFECT_PARAMS];
};

// ---- Life ----------------------------------------------------------------------------------

// A back end for the current context and a frame of width x height; null with a message in err.
mivo_gl *mivo_gl_create(void *(*getproc)(const char *name), int width, int height, char *err, size_t err_size);
void mivo_gl_destroy(void *self);
// The handle through which the rest of the program uses it (backend.h; null for null): it lives
// in the record and goes with it.
mivo_backend *mivo_gl_backend(mivo_gl *g);
// mivo_gfx_attach with g's handle; the attached OpenGL back end, or null (none, or another).
void mivo_gfx_attach_gl(mivo_renderer *r, mivo_gl *g);
mivo_gl *mivo_gfx_gl(const mivo_renderer *r);
void mivo_gl_resize(void *self, int w, int h);
void mivo_gl_set_dither(mivo_gl *g, bool on);
void mivo_gl_set_ps1_colour(mivo_gl *g, bool on);
void mivo_gl_set_depth_mode(mivo_gl *g, int mode);

// ---- Textures (sent through the shared part's table: mivo_gpu_texture on mivo_gl_base) ------

bool mivo_gl_reads_textures(const void *self);
mivo_gpu *mivo_gl_base(void *self);

// ---- Frame ---------------------------------------------------------------------------------

void mivo_gl_begin(void *self, u32 clear_color);
bool mivo_gl_frame_ordered(const mivo_gl *g);
int mivo_gl_max_frame(const void *self);
void mivo_gl_end(void *self);
void mivo_gl_finish(mivo_gl *g);
// The whole target as 0xFFRRGGBB pixels, top row first (out holds w x h of the frame).
bool mivo_gl_read(mivo_gl *g, u32 *out);
bool mivo_gl_read_rect(mivo_gl *g, int x, int y, int w, int h, u32 *out);
// Draws the frames that follow into an auxiliary colour and depth target of the frame's size
// (made again when the size changed) instead of the picture's target; off draws there again.
void mivo_gl_use_aux(mivo_gl *g, bool on);

bool mivo_gl_is_es(const mivo_gl *g);  // an OpenGL ES context (2.0 or 3.0)
bool mivo_gl_is_es2(const mivo_gl *g);
const char *mivo_gl_driver(const mivo_gl *g);
const char *mivo_gl_name(const mivo_gl *g);
bool mivo_gl_order_on(const mivo_gl *g);
// Whether the polygon programs read the target and blend exactly as the software rasteriser
// (the driver can fetch the framebuffer in a program, and MIVO_GL_FETCH is not "0"); else the
// fixed-function blend floors an average of two odd values one step low.
bool mivo_gl_fetch_on(const mivo_gl *g);
// Without fetch: whether average draws read the target as a texture behind a texture barrier,
// one triangle a draw, and so blend exactly too (MIVO_GL_BARRIER "0" turns it off).
bool mivo_gl_barrier_on(const mivo_gl *g);
void mivo_gl_take_stats(void *self, u32 *draws, u32 *vertices);

// GPU meshes: whether they can be drawn (set-up is tried at the first call); the face records
// first .. first + count - 1 of `total` (v holds all of them, 32 words a face); the frame's
// blocks: node_m and node_l 1008 integer vectors each, mesh_i 64 integer vectors, mesh_f 32 float
// vectors (null leaves a block as it was); whole_pixels: every mesh uses the integer transform.
bool mivo_gl_mesh_capable(void *self);
bool mivo_gl_mesh_records(void *self, const s32 *v, u32 first, u32 count, u32 total);
void mivo_gl_mesh_frame(void *self, const s32 *node_m, const s32 *node_l, const s32 *mesh_i, const f32 *mesh_f,
                        bool whole_pixels);

// ---- Presentation, software frames and effects ----------------------------------------------

// Draws into the default framebuffer of win_w x win_h, cleared to black; does not swap.
// Nothing happens without a back end.
void mivo_gl_present(mivo_gl *gl, int win_w, int win_h, bool linear, int x, int y, int w, int h);
// The window framebuffer of win_w x win_h as a present left it (before the swap), as 0xFFRRGGBB
// pixels, top row first, into out; false without a back end or out, for an empty size, or on a
// GL error.
bool mivo_gl_read_window(mivo_gl *gl, int win_w, int win_h, u32 *out);

void mivo_gl_upload_frame(void *self, const u32 *px, int w, int h);
void mivo_gl_flat_bake(mivo_gl *g);
void mivo_gl_release_readback(void *self);
void mivo_gl_set_window_framebuffer(mivo_gl *g, u32 fbo, u32 rbo);
bool mivo_gl_set_effect(mivo_gl *g, const mivo_gl_effect *fx, char *err, size_t err_size);
void mivo_gl_set_effect_params(mivo_gl *g, const f32 *v, int n);
bool mivo_gl_set_screen_effect(mivo_gl *g, const mivo_gl_effect *fx, char *err, size_t err_size);
void mivo_gl_set_screen_effect_params(mivo_gl *g, const f32 *v, int n);
bool mivo_gl_screen_effect_on(const mivo_gl *g);
bool mivo_gl_effect_on(const mivo_gl *g);
void mivo_gl_set_time(void *self, f64 seconds);
