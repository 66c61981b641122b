// soft_backend.cpp -- the software back end's table (see backend.h): the renderer's rasteriser
// draws, so the table names it and hands presentation and the shader effects to the presenter.
// Its record holds the presenter and a copy of the table that takes the presenter's effect code
// and window swap; the table without a record (a null handle's) presents through nothing.
#include "gfx/backend_private.h"

#include <cstdio>
#include <new>

namespace {

struct soft_backend {
    mivo_backend be;
    mivo_gfx_backend_ops ops;
    mivo_backend *presenter;  // owned; never null
};

// The presenter of a software back end's record; null for the table's own (no record).
mivo_backend *presenter_of(const void *self) {
    return self ? static_cast<const soft_backend *>(self)->presenter : nullptr;
}

void destroy(void *self) {
    if (!self) return;
    soft_backend *s = static_cast<soft_backend *>(self);
    mivo_backend_destroy(s->presenter);
    delete s;
}

// The rasteriser keeps drawing: no shared draw lists, so the renderer asks nothing more.
mivo_gpu *base(void *) { return nullptr; }

void name(const void *self, bool, char *out, size_t n) {
    if (const mivo_backend *p = presenter_of(self))
        snprintf(out, n, "software (presented through %s)", mivo_backend_tag(p));
    else snprintf(out, n, "software");
}

void take_stats(void *, u32 *draws, u32 *vertices) {
    if (draws) *draws = 0;
    if (vertices) *vertices = 0;
}

// Each below is the presenter's; without one (the null handle's table) nothing is done. The
// presenter is tested first: a null handle would come back here.
void upload_frame(void *self, const u32 *px, int w, int h) {
    if (mivo_backend *p = presenter_of(self)) mivo_backend_upload_frame(p, px, w, h);
}

void present(void *self, const mivo_gfx_present_to *to) {
    if (mivo_backend *p = presenter_of(self)) mivo_backend_present(p, to);
}

bool window_pixels(void *self, const mivo_gfx_present_to *to, u32 *out) {
    mivo_backend *p = presenter_of(self);
    return p && mivo_backend_window_pixels(p, to, out);
}

bool effects_run(const void *self) {
    const mivo_backend *p = presenter_of(self);
    return p && mivo_backend_effects_run(p);
}

bool set_effect(void *self, int kind, const mivo_gfx_effect *fx, char *err, size_t n) {
    mivo_backend *p = presenter_of(self);
    return p && mivo_backend_set_effect(p, kind, fx, err, n);
}

void set_effect_params(void *self, int kind, const f32 *v, int n) {
    if (mivo_backend *p = presenter_of(self)) mivo_backend_set_effect_params(p, kind, v, n);
}

bool effect_on(const void *self, int kind) {
    const mivo_backend *p = presenter_of(self);
    return p && mivo_backend_effect_on(p, kind);
}

void set_time(void *self, f64 seconds) {
    if (mivo_backend *p = presenter_of(self)) mivo_backend_set_time(p, seconds);
}

const mivo_gfx_backend_ops soft_ops = {
    .kind = MIVO_GFX_KIND_SOFTWARE,
    .api = "software",
    .tag = "",
    .effect_code = MIVO_GFX_EFFECT_GLSL,
    .rects_at_end = false,
    .window_swaps = false,
    .destroy = destroy,
    .base = base,
    .resize = nullptr,
    .settings = nullptr,
    .max_frame = nullptr,
    .name = name,
    .device_name = nullptr,
    .on_cpu = nullptr,
    .lost = nullptr,
    .fake_loss = nullptr,
    .take_stats = take_stats,
    .memory_report = nullptr,
    .reads_textures = nullptr,
    .begin = nullptr,
    .end = nullptr,
    .flat_bake = nullptr,
    .read_frame = nullptr,
    .read_rect = nullptr,
    .release_readback = nullptr,
    .upload_frame = upload_frame,
    .mesh_capable = nullptr,
    .mesh_records = nullptr,
    .mesh_frame = nullptr,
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
    .set_time = set_time,
};

const mivo_backend soft_alone = {&soft_ops, nullptr};

}  // namespace

const mivo_backend *soft_backend_alone(void) { return &soft_alone; }

mivo_backend *mivo_soft_backend(mivo_backend *presenter) {
    if (!presenter) return nullptr;
    soft_backend *s = new (std::nothrow) soft_backend{};
    if (!s) {
        mivo_backend_destroy(presenter);
        return nullptr;
    }
    s->ops = soft_ops;
    s->ops.effect_code = mivo_backend_effect_code(presenter);
    s->ops.window_swaps = mivo_backend_window_swaps(presenter);
    s->presenter = presenter;
    s->be = mivo_backend{&s->ops, s};
    return &s->be;
}
