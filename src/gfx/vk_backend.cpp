// vk_backend.cpp -- the Vulkan back end's table (see backend.h): gfx_vk.h's functions that take
// `self`, and below the entries that do more than one call.
#include "gfx/vk_private.h"

#include <cstdio>

namespace {

void settings(void *self, bool ps1_colour, bool dither, int depth_mode) {
    mivo_vk *v = vk_of(self);
    mivo_vk_set_ps1_colour(v, ps1_colour);
    mivo_vk_set_dither(v, dither);
    mivo_vk_set_depth_mode(v, depth_mode);
}

// snprintf cuts the text to fit n, terminator included, so a long device name shortens or drops
// the driver number at the end.
void name(const void *self, bool driver, char *out, size_t n) {
    const mivo_vk *v = vk_of(self);
    if (driver) snprintf(out, n, "Vulkan, %s, driver %u", mivo_vk_device_name(v), mivo_vk_driver_version(v));
    else snprintf(out, n, "Vulkan, %s", mivo_vk_device_name(v));
}

// A lost device gives nothing back (the renderer keeps its own pixels while Vulkan draws).
bool reads_textures(const void *self) { return !mivo_vk_lost(self); }

void flat_bake(void *self, bool later, int x, int y, int w, int h) {
    if (later) mivo_vk_flat_bake_later(vk_of(self), x, y, w, h);
    else mivo_vk_flat_bake(vk_of(self), x, y, w, h);
}

bool read_frame(void *self, u32 *out) { return mivo_vk_read(vk_of(self), out); }

void present(void *self, const mivo_gfx_present_to *to) {
    mivo_vk_present(vk_of(self), to->win_w, to->win_h, to->linear, to->vsync, to->x, to->y, to->w, to->h);
}

// Takes the same geometry as present, but to->vsync isn't passed on. The result goes to `out`, and
// the return value is that of the read.
bool window_pixels(void *self, const mivo_gfx_present_to *to, u32 *out) {
    return mivo_vk_present_read(vk_of(self), to->win_w, to->win_h, to->linear, to->x, to->y, to->w, to->h, out);
}

bool present_host(void *self, const mivo_gfx_present_to *to, void *pixels, size_t pitch) {
    return mivo_vk_present_host(vk_of(self), to->win_w, to->win_h, to->linear, to->x, to->y, to->w, to->h, pixels,
                                pitch);
}

bool effects_run(const void *) { return true; }

// Repacks the shared effect description into the Vulkan one. A null fx goes on as null, not as an
// empty effect. Any kind other than MIVO_GFX_EFFECT_SCENE is treated as the screen effect, here
// and in the two functions below.
bool set_effect(void *self, int kind, const mivo_gfx_effect *fx, char *err, size_t n) {
    mivo_vk_effect e{};
    if (fx) {
        // The order in fx->spv is fixed: 0 is shade, 1 post, 2 screen. The lengths below use the
        // same indices, so the two lines must change together. Only the pointers are copied, not
        // the code.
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

// Asks about one kind only; the scene and screen effects are kept apart, so one can be on without
// the other.
bool effect_on(const void *self, int kind) {
    return kind == MIVO_GFX_EFFECT_SCENE ? mivo_vk_effect_on(vk_of(self)) : mivo_vk_screen_effect_on(vk_of(self));
}

// Entries without a wrapper are functions whose signature already fits the table. Designated
// initialisers must keep the order in which mivo_gfx_backend_ops declares its members. The table's
// address also serves as the mark of a Vulkan back end, which mivo_gfx_vk checks.
const mivo_gfx_backend_ops vk_ops = {
    .kind = MIVO_GFX_KIND_VULKAN,
    .api = "Vulkan",
    .tag = "Vulkan",
    .effect_code = MIVO_GFX_EFFECT_SPIRV,
    .rects_at_end = false,
    .window_swaps = false,
    .destroy = mivo_vk_destroy,
    .base = mivo_vk_base,
    .resize = mivo_vk_resize,
    .settings = settings,
    .max_frame = mivo_vk_max_frame,
    .name = name,
    .device_name = mivo_vk_device_name,
    .on_cpu = mivo_vk_cpu_device,
    .lost = mivo_vk_lost,
    .fake_loss = mivo_vk_fake_loss,
    .take_stats = mivo_vk_take_stats,
    .memory_report = mivo_vk_memory_report,
    .reads_textures = reads_textures,
    .begin = mivo_vk_begin,
    .end = mivo_vk_end,
    .flat_bake = flat_bake,
    .read_frame = read_frame,
    .read_rect = mivo_vk_read_rect,
    .release_readback = mivo_vk_release_readback,
    .upload_frame = mivo_vk_upload_frame,
    .mesh_capable = mivo_vk_mesh_capable,
    .mesh_records = mivo_vk_mesh_records,
    .mesh_frame = mivo_vk_mesh_frame,
    .load_begin = mivo_vk_warm_begin,
    .load_wait = mivo_vk_warm_wait,
    .load_done = mivo_vk_warm_done,
    .present = present,
    .window_pixels = window_pixels,
    .present_host = present_host,
    .set_late = mivo_vk_set_late,
    .effects_run = effects_run,
    .set_effect = set_effect,
    .set_effect_params = set_effect_params,
    .effect_on = effect_on,
    .set_time = mivo_vk_set_time,
};

}  // namespace

// The back end record is stored inside v, so the returned pointer is valid only as long as v is,
// and the caller mustn't free it separately. Calling again writes the same values and returns the
// same address.
mivo_backend *mivo_vk_backend(mivo_vk *v) {
    if (!v) return nullptr;
    v->be = mivo_backend{&vk_ops, v};
    return &v->be;
}

void mivo_gfx_attach_vk(mivo_renderer *r, mivo_vk *vk) { mivo_gfx_attach(r, mivo_vk_backend(vk)); }

// self is an untyped pointer, so the table is compared before the cast; a renderer with another
// back end, or with none, gives null instead of a wrongly typed object.
mivo_vk *mivo_gfx_vk(const mivo_renderer *r) {
    mivo_backend *b = mivo_gfx_backend(r);
    return b && b->ops == &vk_ops ? vk_of(b->self) : nullptr;
}
