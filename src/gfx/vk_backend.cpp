// vk_backend.cpp -- the Vulkan back end's table (see backend.h): each entry a call of gfx_vk.h.
#include "gfx/vk_private.h"

#include <cstdio>

namespace {

mivo_vk *vk_of(void *self) { return static_cast<mivo_vk *>(self); }
const mivo_vk *vk_of(const void *self) { return static_cast<const mivo_vk *>(self); }

void destroy(void *self) { mivo_vk_destroy(vk_of(self)); }
mivo_gpu *base(void *self) { return mivo_vk_base(vk_of(self)); }
void resize(void *self, int w, int h) { mivo_vk_resize(vk_of(self), w, h); }

void settings(void *self, bool ps1_colour, bool dither, int depth_mode) {
    mivo_vk *v = vk_of(self);
    mivo_vk_set_ps1_colour(v, ps1_colour);
    mivo_vk_set_dither(v, dither);
    mivo_vk_set_depth_mode(v, depth_mode);
}

int max_frame(const void *self) { return mivo_vk_max_frame(vk_of(self)); }

void name(const void *self, bool driver, char *out, size_t n) {
    const mivo_vk *v = vk_of(self);
    if (driver) snprintf(out, n, "Vulkan, %s, driver %u", mivo_vk_device_name(v), mivo_vk_driver_version(v));
    else snprintf(out, n, "Vulkan, %s", mivo_vk_device_name(v));
}

bool on_cpu(const void *self) { return mivo_vk_cpu_device(vk_of(self)); }
bool lost(const void *self) { return mivo_vk_lost(vk_of(self)); }
void fake_loss(void *self) { mivo_vk_fake_loss(vk_of(self)); }
void take_stats(void *self, u32 *draws, u32 *vertices) { mivo_vk_take_stats(vk_of(self), draws, vertices); }
void memory_report(const void *self) { mivo_vk_memory_report(vk_of(self)); }
bool reads_textures(const void *) { return true; }
void begin(void *self, u32 clear_color) { mivo_vk_begin(vk_of(self), clear_color); }
void frame_used(void *self) { mivo_vk_frame_used(vk_of(self)); }
void end(void *self) { mivo_vk_end(vk_of(self)); }

void flat_bake(void *self, bool later, int x, int y, int w, int h) {
    if (later) mivo_vk_flat_bake_later(vk_of(self), x, y, w, h);
    else mivo_vk_flat_bake(vk_of(self), x, y, w, h);
}

// A target left at another size (a resize the back end refused or missed) is made again for the
// next frame; this frame's pixels cannot be had from it.
bool read_frame(void *self, int w, int h, u32 *out) {
    mivo_vk *v = vk_of(self);
    int tw = 0, th = 0;
    mivo_vk_frame_size(v, &tw, &th);
    if (tw == w && th == h) return mivo_vk_read(v, out);
    mivo_log_at(MIVO_LOG_WARNING, "vulkan: the target is %d x %d, the frame %d x %d: made again at the frame's size\n",
                tw, th, w, h);
    mivo_vk_resize(v, w, h);
    return false;
}

bool read_rect(void *self, int x, int y, int w, int h, u32 *out) { return mivo_vk_read_rect(vk_of(self), x, y, w, h, out); }
void release_readback(void *self) { mivo_vk_release_readback(vk_of(self)); }
void upload_frame(void *self, const u32 *px, int w, int h) { mivo_vk_upload_frame(vk_of(self), px, w, h); }
bool mesh_capable(void *self) { return mivo_vk_mesh_capable(vk_of(self)); }

void mesh_records(void *self, const s32 *v, u32 first, u32 count, u32 total) {
    mivo_vk_mesh_records(vk_of(self), v, first, count, total);
}

void mesh_frame(void *self, const s32 *node_m, const s32 *node_l, const s32 *mesh_i, const f32 *mesh_f,
                bool whole_pixels) {
    mivo_vk_mesh_frame(vk_of(self), node_m, node_l, mesh_i, mesh_f, whole_pixels);
}

void load_begin(void *self) { mivo_vk_warm_begin(vk_of(self)); }
void load_wait(void *self) { mivo_vk_warm_wait(vk_of(self)); }
bool load_done(void *self) { return mivo_vk_warm_done(vk_of(self)); }

void present(void *self, const mivo_gfx_present_to *to) {
    mivo_vk_present(vk_of(self), to->win_w, to->win_h, to->linear, to->vsync, to->x, to->y, to->w, to->h);
}

bool window_pixels(void *self, const mivo_gfx_present_to *to, u32 *out) {
    return mivo_vk_present_read(vk_of(self), to->win_w, to->win_h, to->linear, to->x, to->y, to->w, to->h, out);
}

bool present_host(void *self, const mivo_gfx_present_to *to, void *pixels, size_t pitch) {
    return mivo_vk_present_host(vk_of(self), to->win_w, to->win_h, to->linear, to->x, to->y, to->w, to->h, pixels,
                                pitch);
}

void set_late(void *self, bool late) { mivo_vk_set_late(vk_of(self), late); }
bool effects_run(const void *) { return true; }

bool set_effect(void *self, int kind, const mivo_gfx_effect *fx, char *err, size_t n) {
    mivo_vk_effect e{};
    if (fx) {
        e.shade = fx->spv[0], e.post = fx->spv[1], e.screen = fx->spv[2];
        e.shade_words = fx->spv_words[0], e.post_words = fx->spv_words[1], e.screen_words = fx->spv_words[2];
        e.params = fx->params;
        for (int i = 0; i < fx->params && i < MIVO_GFX_EFFECT_PARAMS; i++) e.param[i] = fx->param[i];
    }
    return kind == MIVO_GFX_EFFECT_SCENE ? mivo_vk_set_effect(vk_of(self), fx ? &e : nullptr, err, n)
                                         : mivo_vk_set_screen_effect(vk_of(self), fx ? &e : nullptr, err, n);
}

void set_effect_params(void *self, int kind, const f32 *v, int n) {
    if (kind == MIVO_GFX_EFFECT_SCENE) mivo_vk_set_effect_params(vk_of(self), v, n);
    else mivo_vk_set_screen_effect_params(vk_of(self), v, n);
}

bool effect_on(const void *self, int kind) {
    return kind == MIVO_GFX_EFFECT_SCENE ? mivo_vk_effect_on(vk_of(self)) : mivo_vk_screen_effect_on(vk_of(self));
}

void set_time(void *self, f64 seconds) { mivo_vk_set_time(vk_of(self), seconds); }

const mivo_gfx_backend_ops vk_ops = {
    .kind = MIVO_GFX_KIND_VULKAN,
    .api = "Vulkan",
    .tag = "Vulkan",
    .effect_code = MIVO_GFX_EFFECT_SPIRV,
    .rects_at_end = false,
    .window_swaps = false,
    .destroy = destroy,
    .base = base,
    .resize = resize,
    .settings = settings,
    .max_frame = max_frame,
    .name = name,
    .on_cpu = on_cpu,
    .lost = lost,
    .fake_loss = fake_loss,
    .take_stats = take_stats,
    .memory_report = memory_report,
    .reads_textures = reads_textures,
    .begin = begin,
    .frame_used = frame_used,
    .end = end,
    .flat_bake = flat_bake,
    .read_frame = read_frame,
    .read_rect = read_rect,
    .release_readback = release_readback,
    .upload_frame = upload_frame,
    .mesh_capable = mesh_capable,
    .mesh_records = mesh_records,
    .mesh_frame = mesh_frame,
    .load_begin = load_begin,
    .load_wait = load_wait,
    .load_done = load_done,
    .present = present,
    .window_pixels = window_pixels,
    .present_host = present_host,
    .set_late = set_late,
    .effects_run = effects_run,
    .set_effect = set_effect,
    .set_effect_params = set_effect_params,
    .effect_on = effect_on,
    .set_time = set_time,
};

}  // namespace

mivo_backend *mivo_vk_backend(mivo_vk *v) {
    if (!v) return nullptr;
    v->be = mivo_backend{&vk_ops, v};
    return &v->be;
}

void mivo_gfx_attach_vk(mivo_renderer *r, mivo_vk *vk) { mivo_gfx_attach(r, mivo_vk_backend(vk)); }

mivo_vk *mivo_gfx_vk(const mivo_renderer *r) {
    mivo_backend *b = mivo_gfx_backend(r);
    return b && b->ops == &vk_ops ? vk_of(b->self) : nullptr;
}
