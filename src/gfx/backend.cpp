// backend.cpp -- calls through a back end's table (see backend.h): a null handle, or an entry a
// back end leaves empty, does nothing.
#include "gfx/backend.h"

#include <cstdio>

void mivo_backend_destroy(mivo_backend *b) {
    if (b) b->ops->destroy(b->self);
}

mivo_gfx_kind mivo_backend_kind(const mivo_backend *b) { return b ? b->ops->kind : MIVO_GFX_KIND_SOFTWARE; }
const char *mivo_backend_api(const mivo_backend *b) { return b ? b->ops->api : "software"; }
const char *mivo_backend_tag(const mivo_backend *b) { return b ? b->ops->tag : ""; }
mivo_gfx_effect_code mivo_backend_effect_code(const mivo_backend *b) {
    return b ? b->ops->effect_code : MIVO_GFX_EFFECT_GLSL;
}
bool mivo_backend_window_swaps(const mivo_backend *b) { return b && b->ops->window_swaps; }

void mivo_backend_name(const mivo_backend *b, bool driver, char *out, size_t n) {
    if (!out || !n) return;
    if (b) b->ops->name(b->self, driver, out, n);
    else snprintf(out, n, "software");
}

bool mivo_backend_on_cpu(const mivo_backend *b) { return b && b->ops->on_cpu && b->ops->on_cpu(b->self); }
bool mivo_backend_lost(const mivo_backend *b) { return b && b->ops->lost && b->ops->lost(b->self); }
void mivo_backend_fake_loss(mivo_backend *b) {
    if (b && b->ops->fake_loss) b->ops->fake_loss(b->self);
}

void mivo_backend_take_stats(mivo_backend *b, u32 *draws, u32 *vertices) {
    if (b) {
        b->ops->take_stats(b->self, draws, vertices);
        return;
    }
    if (draws) *draws = 0;
    if (vertices) *vertices = 0;
}

void mivo_backend_memory_report(const mivo_backend *b) {
    if (b && b->ops->memory_report) b->ops->memory_report(b->self);
}

void mivo_backend_upload_frame(mivo_backend *b, const u32 *px, int w, int h) {
    if (b) b->ops->upload_frame(b->self, px, w, h);
}

void mivo_backend_present(mivo_backend *b, const mivo_gfx_present_to *to) {
    if (b && to) b->ops->present(b->self, to);
}

bool mivo_backend_window_pixels(mivo_backend *b, const mivo_gfx_present_to *to, u32 *out) {
    return b && to && out && b->ops->window_pixels(b->self, to, out);
}

bool mivo_backend_presents_to_host(const mivo_backend *b) {
    return b && b->ops->present_host && mivo_backend_on_cpu(b);
}

bool mivo_backend_present_host(mivo_backend *b, const mivo_gfx_present_to *to, void *pixels, size_t pitch) {
    return b && to && b->ops->present_host && b->ops->present_host(b->self, to, pixels, pitch);
}

void mivo_backend_set_late(mivo_backend *b, bool late) {
    if (b && b->ops->set_late) b->ops->set_late(b->self, late);
}

bool mivo_backend_effects_run(const mivo_backend *b) { return b && b->ops->effects_run(b->self); }

bool mivo_backend_set_effect(mivo_backend *b, int kind, const mivo_gfx_effect *fx, char *err, size_t n) {
    return b && b->ops->set_effect(b->self, kind, fx, err, n);
}

void mivo_backend_set_effect_params(mivo_backend *b, int kind, const f32 *v, int n) {
    if (b) b->ops->set_effect_params(b->self, kind, v, n);
}

bool mivo_backend_effect_on(const mivo_backend *b, int kind) { return b && b->ops->effect_on(b->self, kind); }

void mivo_backend_set_time(mivo_backend *b, f64 seconds) {
    if (b) b->ops->set_time(b->self, seconds);
}
