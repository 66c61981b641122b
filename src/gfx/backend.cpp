// backend.cpp -- calls through a back end's table (see backend.h): a null handle is the software
// back end presenting through nothing, and an entry a back end leaves empty does nothing.
#include "gfx/backend_private.h"

namespace {

const mivo_backend *or_soft(const mivo_backend *b) { return b ? b : soft_backend_alone(); }

}  // namespace

void mivo_backend_destroy(mivo_backend *b) {
    const mivo_backend *h = or_soft(b);
    // The handle lives inside the record freed here, so neither b nor h may be used after this
    // call.
    h->ops->destroy(h->self);
}

mivo_gfx_kind mivo_backend_kind(const mivo_backend *b) { return or_soft(b)->ops->kind; }
const char *mivo_backend_api(const mivo_backend *b) { return or_soft(b)->ops->api; }
const char *mivo_backend_tag(const mivo_backend *b) { return or_soft(b)->ops->tag; }
mivo_gfx_effect_code mivo_backend_effect_code(const mivo_backend *b) { return or_soft(b)->ops->effect_code; }
bool mivo_backend_window_swaps(const mivo_backend *b) { return or_soft(b)->ops->window_swaps; }

void mivo_backend_name(const mivo_backend *b, bool driver, char *out, size_t n) {
    // With no room for even a terminator the entry is not called, and out stays as it was.
    if (!out || !n) return;
    const mivo_backend *h = or_soft(b);
    h->ops->name(h->self, driver, out, n);
}

const char *mivo_backend_device_name(const mivo_backend *b) {
    const mivo_backend *h = or_soft(b);
    return h->ops->device_name ? h->ops->device_name(h->self) : "";
}

bool mivo_backend_on_cpu(const mivo_backend *b) {
    const mivo_backend *h = or_soft(b);
    return h->ops->on_cpu && h->ops->on_cpu(h->self);
}

bool mivo_backend_lost(const mivo_backend *b) {
    const mivo_backend *h = or_soft(b);
    // An empty entry means a device that cannot be lost, hence false.
    return h->ops->lost && h->ops->lost(h->self);
}

void mivo_backend_fake_loss(mivo_backend *b) {
    const mivo_backend *h = or_soft(b);
    if (h->ops->fake_loss) h->ops->fake_loss(h->self);
}

void mivo_backend_take_stats(mivo_backend *b, u32 *draws, u32 *vertices) {
    const mivo_backend *h = or_soft(b);
    h->ops->take_stats(h->self, draws, vertices);
}

void mivo_backend_memory_report(const mivo_backend *b) {
    const mivo_backend *h = or_soft(b);
    if (h->ops->memory_report) h->ops->memory_report(h->self);
}

void mivo_backend_upload_frame(mivo_backend *b, const u32 *px, int w, int h) {
    // Named be because h is the picture's height here.
    const mivo_backend *be = or_soft(b);
    be->ops->upload_frame(be->self, px, w, h);
}

void mivo_backend_present(mivo_backend *b, const mivo_gfx_present_to *to) {
    const mivo_backend *h = or_soft(b);
    if (to) h->ops->present(h->self, to);
}

bool mivo_backend_window_pixels(mivo_backend *b, const mivo_gfx_present_to *to, u32 *out) {
    const mivo_backend *h = or_soft(b);
    // The tests run left to right, so the entry never sees a null to or out. The caller sizes out
    // from the window: 640 x 480 at 4 bytes a pixel takes 1,228,800 bytes.
    return to && out && h->ops->window_pixels(h->self, to, out);
}

bool mivo_backend_presents_to_host(const mivo_backend *b) {
    // Having the entry is not enough: a back end that fills present_host but does not report
    // drawing on the CPU still answers false.
    return or_soft(b)->ops->present_host && mivo_backend_on_cpu(b);
}

bool mivo_backend_present_host(mivo_backend *b, const mivo_gfx_present_to *to, void *pixels, size_t pitch) {
    const mivo_backend *h = or_soft(b);
    // Tests only for the entry, not for a CPU device; a false result tells the caller to present
    // another way.
    return to && h->ops->present_host && h->ops->present_host(h->self, to, pixels, pitch);
}

void mivo_backend_set_late(mivo_backend *b, bool late) {
    const mivo_backend *h = or_soft(b);
    if (h->ops->set_late) h->ops->set_late(h->self, late);
}

bool mivo_backend_effects_run(const mivo_backend *b) {
    const mivo_backend *h = or_soft(b);
    return h->ops->effects_run(h->self);
}

bool mivo_backend_set_effect(mivo_backend *b, int kind, const mivo_gfx_effect *fx, char *err, size_t n) {
    const mivo_backend *h = or_soft(b);
    // kind, fx and the err buffer pass through unchecked, unlike the buffer in mivo_backend_name.
    return h->ops->set_effect(h->self, kind, fx, err, n);
}

void mivo_backend_set_effect_params(mivo_backend *b, int kind, const f32 *v, int n) {
    const mivo_backend *h = or_soft(b);
    h->ops->set_effect_params(h->self, kind, v, n);
}

bool mivo_backend_effect_on(const mivo_backend *b, int kind) {
    const mivo_backend *h = or_soft(b);
    return h->ops->effect_on(h->self, kind);
}

void mivo_backend_set_time(mivo_backend *b, f64 seconds) {
    const mivo_backend *h = or_soft(b);
    h->ops->set_time(h->self, seconds);
}
