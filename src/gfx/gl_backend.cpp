// gl_backend.cpp -- the OpenGL back end's table (see backend.h): gfx_gl.h's functions that take
// `self`, and below the entries that do more than one call.
#include "gfx/gfx_gl_private.h"

#include <cstdio>

namespace {

// Passes the three settings on one by one, so each call restates all of them and none keeps an
// earlier value.
void settings(void *self, bool ps1_colour, bool dither, int depth_mode) {
    mivo_gl *g = gl_of(self);
    mivo_gl_set_ps1_colour(g, ps1_colour);
    mivo_gl_set_dither(g, dither);
    mivo_gl_set_depth_mode(g, depth_mode);
}

// snprintf cuts the text to n bytes with its terminator, so a long driver string is shortened
// rather than overrunning out.
void name(const void *self, bool driver, char *out, size_t n) {
    const mivo_gl *g = gl_of(self);
    if (driver) snprintf(out, n, "%s, %s", mivo_gl_name(g), mivo_gl_driver(g));
    else snprintf(out, n, "%s", mivo_gl_name(g));
}

// The layer is drawn over the whole picture: its polygons stay inside the box they were kept in.
void flat_bake(void *self, bool, int, int, int, int) { mivo_gl_flat_bake(gl_of(self)); }
bool read_frame(void *self, u32 *out) { return mivo_gl_read(gl_of(self), out); }

// Reads the frame's size out of g itself, so self must be a live back end here. On a 320 x 240
// frame, the box (0, 0, 320, 240) takes the whole-picture path and (0, 0, 320, 120) the rectangle
// one.
bool read_rect(void *self, int x, int y, int w, int h, u32 *out) {
    mivo_gl *g = gl_of(self);
    // The whole picture goes in one read.
    if (x == 0 && y == 0 && w == g->gpu.f.w && h == g->gpu.f.h) return mivo_gl_read(g, out);
    return mivo_gl_read_rect(g, x, y, w, h, out);
}

void present(void *self, const mivo_gfx_present_to *to) {
    mivo_gl_present(gl_of(self), to->win_w, to->win_h, to->linear, to->x, to->y, to->w, to->h);
}

// Uses just the window's size; the picture's placement and filter in `to` play no part.
bool window_pixels(void *self, const mivo_gfx_present_to *to, u32 *out) {
    return mivo_gl_read_window(gl_of(self), to->win_w, to->win_h, out);
}

bool effects_run(const void *self) { return !mivo_gl_is_es2(gl_of(self)); }

bool set_effect(void *self, int kind, const mivo_gfx_effect *fx, char *err, size_t n) {
    // Zeroed first, so parameter slots the loop does not reach stay null and 0. It lives on the
    // stack, so the pointer handed on below is good only during that call.
    mivo_gl_effect e{};
    if (fx) {
        e.shade = fx->shade, e.post = fx->post, e.screen = fx->screen;
        e.params = fx->params;
        for (int i = 0; i < fx->params && i < MIVO_GL_EFFECT_PARAMS; i++)
            e.param_name[i] = fx->param_name[i], e.param[i] = fx->param[i];
    }
    // A null fx is passed on as null rather than as an empty effect. Any kind other than the scene
    // one goes to the screen effect, as in the two functions below.
    return kind == MIVO_GFX_EFFECT_SCENE ? mivo_gl_set_effect(gl_of(self), fx ? &e : nullptr, err, n)
                                         : mivo_gl_set_screen_effect(gl_of(self), fx ? &e : nullptr, err, n);
}

void set_effect_params(void *self, int kind, const f32 *v, int n) {
    if (kind == MIVO_GFX_EFFECT_SCENE) mivo_gl_set_effect_params(gl_of(self), v, n);
    else mivo_gl_set_screen_effect_params(gl_of(self), v, n);
}

bool effect_on(const void *self, int kind) {
    return kind == MIVO_GFX_EFFECT_SCENE ? mivo_gl_effect_on(gl_of(self)) : mivo_gl_screen_effect_on(gl_of(self));
}

// A null entry is a call this back end does not offer, so it must be tested before use. The
// table's address also serves as the type mark that mivo_gfx_gl compares.
const mivo_gfx_backend_ops gl_ops = {
    .kind = MIVO_GFX_KIND_GL,
    .api = "OpenGL",
    .tag = "GL",
    .effect_code = MIVO_GFX_EFFECT_GLSL,
    .rects_at_end = true,
    .window_swaps = true,
    .destroy = mivo_gl_destroy,
    .base = mivo_gl_base,
    .resize = mivo_gl_resize,
    .settings = settings,
    .max_frame = mivo_gl_max_frame,
    .name = name,
    .device_name = nullptr,
    .on_cpu = nullptr,
    .lost = nullptr,
    .fake_loss = nullptr,
    .take_stats = mivo_gl_take_stats,
    .memory_report = nullptr,
    .reads_textures = mivo_gl_reads_textures,
    .begin = mivo_gl_begin,
    .end = mivo_gl_end,
    .flat_bake = flat_bake,
    .read_frame = read_frame,
    .read_rect = read_rect,
    .release_readback = mivo_gl_release_readback,
    .upload_frame = mivo_gl_upload_frame,
    .mesh_capable = mivo_gl_mesh_capable,
    .mesh_records = mivo_gl_mesh_records,
    .mesh_frame = mivo_gl_mesh_frame,
    .load_begin = nullptr,
    .load_wait = nullptr,
    .load_done = nullptr,
    .present = present,
    .window_pixels = window_pixels,
    .present_host = nullptr,
    .set_late = nullptr,
    .effects_run = effects_run,
    .set_effect = set_effect,
    .set_effect_params = set_effect_params,
    .effect_on = effect_on,
    .set_time = mivo_gl_set_time,
};

}  // namespace

// The handle is stored inside g, so it lasts only as long as g does. Repeated calls write the same
// two pointers again and return the same address.
mivo_backend *mivo_gl_backend(mivo_gl *g) {
    if (!g) return nullptr;
    g->be = mivo_backend{&gl_ops, g};
    return &g->be;
}

// A null gl becomes a null handle, which is passed to mivo_gfx_attach like any other.
void mivo_gfx_attach_gl(mivo_renderer *r, mivo_gl *gl) { mivo_gfx_attach(r, mivo_gl_backend(gl)); }

// self is an untyped pointer, so it is taken for a mivo_gl only after the ops table proves to be
// this one; another back end, or none, gives null.
mivo_gl *mivo_gfx_gl(const mivo_renderer *r) {
    mivo_backend *b = mivo_gfx_backend(r);
    return b && b->ops == &gl_ops ? gl_of(b->self) : nullptr;
}
