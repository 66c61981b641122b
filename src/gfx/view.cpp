// view.cpp -- the drawing space callers use (view units stretched over the framebuffer, the
// console's 512 x 256 screen centred in any window shape), solid rectangles drawn straight
// into the frame, and the finished frame's pixels for presentation, screenshots and probes.
// Every write is clipped to the framebuffer; every read is checked against it first.
#include "gfx/draw2d.h"
#include "gfx/gpu_draw.h"
#include "gfx/gfx_private.h"

#include <algorithm>
#include <cmath>
#include <cstring>

static void view_scale_update(mivo_renderer *r) {
    if (r->view_w > 0) {
        r->viewed = true;
        r->vsx = (f32)r->width / (f32)r->view_w;
        r->vsy = r->view_h > 0 ? (f32)r->height / (f32)r->view_h : 1.0f;
    } else if (r->view_h > 0) {
        r->viewed = true;
        r->vsx = 1;
        r->vsy = (f32)r->height / (f32)r->view_h;
    } else {
        r->viewed = r->view_y0 != 0;
        r->vsx = r->vsy = 1;
    }
}

void mivo_gfx_set_view(mivo_renderer *r, int view_w, int view_h) {
    if (!r) return;
    r->view_y0 = 0;
    if (view_w > 0 && view_h > 0) {
        r->view_w = view_w;
        r->view_h = view_h;
    } else {
        r->view_w = r->view_h = 0;
    }
    view_scale_update(r);
}

void mivo_gfx_set_view_y0(mivo_renderer *r, int y0) {
    if (!r) return;
    r->view_y0 = y0;
    view_scale_update(r);
}

int mivo_gfx_width(const mivo_renderer *r) { return !r ? 0 : r->view_w > 0 ? r->view_w : r->width; }
int mivo_gfx_height(const mivo_renderer *r) { return !r ? 0 : r->view_h > 0 ? r->view_h : r->height; }
int mivo_gfx_pixel_width(const mivo_renderer *r) { return r ? r->width : 0; }
int mivo_gfx_pixel_height(const mivo_renderer *r) { return r ? r->height : 0; }
int mivo_gfx_origin_x(const mivo_renderer *r) { return r ? (mivo_gfx_width(r) - MIVO_GFX_WIDTH) / 2 : -256; }
int mivo_gfx_origin_y(const mivo_renderer *r) {
    return r ? (mivo_gfx_height(r) - MIVO_GFX_HEIGHT) / 2 + r->view_y0 : -128;
}
int mivo_gfx_view_top(const mivo_renderer *r) { return r ? r->view_y0 : 0; }
int mivo_gfx_view_bottom(const mivo_renderer *r) { return r ? mivo_gfx_height(r) + r->view_y0 : 0; }

void mivo_gfx_unit_pixels(const mivo_renderer *r, f32 *px_x, f32 *px_y) {
    f32 x = 1, y = 1;
    if (r) {
        // While the flat layer is open its drawing lands at the layer's size, not the frame's:
        // a text rendered for the frame's density would be magnified into the layer, blocky.
        const bool layer = r->flat_on && r->flat_w > 0;
        const int w = layer ? r->flat_w : r->width, h = layer ? r->flat_h : r->height;
        if (r->view_w > 0) x = (f32)w / (f32)r->view_w;
        if (r->view_h > 0) y = (f32)h / (f32)r->view_h;
    }
    if (px_x) *px_x = x;
    if (px_y) *px_y = y;
}

void mivo_gfx_poly_limits(const mivo_renderer *r, f32 *max_w, f32 *max_h) {
    f32 k = 1;
    if (r && r->view_w > 0) k = std::max(k, (f32)r->view_w / (f32)MIVO_GFX_WIDTH);
    if (r && r->view_h > 0) k = std::max(k, (f32)r->view_h / (f32)MIVO_GFX_HEIGHT);
    if (max_w) *max_w = (f32)MIVO_GFX_MAX_POLY_W * k;
    if (max_h) *max_h = (f32)MIVO_GFX_MAX_POLY_H * k;
}

bool mivo_view_is_console_shape(int fb_w, int fb_h) {
    return fb_w > 0 && fb_h > 0 && (s64)fb_w * 256 == (s64)fb_h * 512;
}

void mivo_view_for(int fb_w, int fb_h, mivo_view *out) {
    if (!out) return;
    if (fb_w < 1) fb_w = 1;
    if (fb_h < 1) fb_h = 1;
    mivo_view v{};
    v.fb_w = fb_w, v.fb_h = fb_h;
    v.unit_aspect = 2.0f / 3.0f;
    v.view_h = 256;
    f32 a = (f32)fb_w * (mivo_view_is_console_shape(fb_w, fb_h) ? 2.0f / 3.0f : 1.0f) / (f32)fb_h;
    v.picture_aspect = a;
    f32 w = 384.0f * a + 0.5f;
    // The widest window a view can describe: truncation beyond int would be undefined.
    v.view_w = w >= 2e9f ? 2000000000 : (int)w;
    if (v.view_w >= 512) {
        v.x_shift = (v.view_w >> 1) - 256;
    } else {
        v.view_w = 512;
        f32 h = 341.33334f / a + 0.5f;
        v.view_h = h >= 2e9f ? 2000000000 : (int)h;
        v.y_shift = (v.view_h >> 1) - 128;
        v.x_shift = 0;
    }
    *out = v;
}

// floor(v + 0.5) held as a signed 16-bit edge (clamped, never wrapped).
static int edge16(f32 v) {
    f32 f = std::floor(v + 0.5f);
    return !(f > -32768.0f) ? -32768 : f > 32767.0f ? 32767 : (int)f;
}

// The colour as the console's 15-bit frame holds it, when the renderer keeps that look.
static u32 frame_colour(const mivo_renderer *r, u32 color) {
    u32 c = color & 0xFFFFFF;
    if (!r->ps1_colour) return c;
    u32 q = 0;
    for (int sh = 0; sh < 24; sh += 8) {
        u32 ch = (c >> sh) & 255;
        q |= ((ch & 0xF8) | (ch >> 5)) << sh;
    }
    return q;
}

void mivo_gfx_rects_in_order(mivo_renderer *r, bool on) {
    if (r) r->rects_in_order = on;
}

void mivo_gfx_draw_rect(mivo_renderer *r, int x, int y, int w, int h, u32 color) {
    if (!r) return;
    if (r->rects_in_order && !r->ended) {
        if (w >= 1 && h >= 1)
            mivo_fill_box(r, mivo_box_xywh((f32)x, (f32)y, (f32)w, (f32)h), mivo_rgb(frame_colour(r, color)));
        return;
    }
    if (flat_rect_take(r, x, y, w, h, color) || w < 1 || h < 1) return;
    int x0, x1, y0, y1;
    if (r->view_w > 0) {
        f32 fw = (f32)r->width, vw = (f32)r->view_w;
        x0 = edge16((f32)x * fw / vw), x1 = edge16(((f32)x + (f32)w) * fw / vw);
    } else {
        x0 = edge16((f32)x), x1 = edge16((f32)x + (f32)w);
    }
    if (r->view_h > 0) {
        f32 fh = (f32)r->height, vh = (f32)r->view_h;
        y0 = edge16(((f32)y - (f32)r->view_y0) * fh / vh), y1 = edge16(((f32)y + (f32)h - (f32)r->view_y0) * fh / vh);
    } else {
        y0 = edge16((f32)y - (f32)r->view_y0), y1 = edge16((f32)y + (f32)h - (f32)r->view_y0);
    }
    int rw = std::max(1, x1 - x0), rh = std::max(1, y1 - y0);
    const u32 c = frame_colour(r, color) | 0xFF000000u;
    if (r->gpu) {
        mivo_gpu_frame_rect(&r->gpu->f, x0, y0, rw, rh, c & 0xFFFFFF);
        return;
    }
    fb_settle(r);
    int ya = std::max(y0, 0), yb = std::min(y0 + rh, r->height);
    int xa = std::max(x0, 0), xb = std::min(x0 + rw, r->width);
    for (int yy = ya; yy < yb; yy++)
        for (int xx = xa; xx < xb; xx++) r->fb[(size_t)yy * r->width + xx] = c;
}

const u32 *mivo_gfx_pixels(mivo_renderer *r) {
    if (!r) return nullptr;
    fb_settle(r);
    flat_bake_in(r, false, 0, 0, r->width, r->height);
    if (r->gpu) gpu_read_frame(r);
    return r->fb;
}

const u32 *mivo_gfx_present_pixels(mivo_renderer *r, int *w, int *h) {
    int fw, fh;
    if (const u32 *flat = r ? flat_present(r, &fw, &fh) : nullptr) {
        if (w) *w = fw;
        if (h) *h = fh;
        return flat;
    }
    if (w) *w = r ? r->width : 0;
    if (h) *h = r ? r->height : 0;
    return mivo_gfx_pixels(r);
}

bool mivo_gfx_read_rect(mivo_renderer *r, int x, int y, int w, int h, u32 *out, size_t out_pixels) {
    if (!r || !out || w < 1 || w > 64 || h < 1 || x < 0 || y < 0) return false;
    if ((s64)x + w > r->width || (s64)y + h > r->height) return false;
    if ((u64)w * (u64)h > out_pixels) return false;
    fb_settle(r);
    flat_bake_in(r, false, x, y, w, h);
    if (!r->fb) return false;
    if (r->gpu) return gpu_read_rect(r, x, y, w, h, out);
    for (int k = 0; k < h; k++) memcpy(out + (size_t)k * w, r->fb + (size_t)(y + k) * r->width + x, (size_t)w * 4);
    return true;
}

bool mivo_gfx_read_rect(mivo_renderer *r, int x, int y, int w, int h, u32 *out) {
    return mivo_gfx_read_rect(r, x, y, w, h, out, (size_t)-1);
}

// Software frames keep no read-back memory beyond the framebuffer itself. Under a GPU back end
// the framebuffer holds only what was read back; a fresh zeroed one gives its pages up until the
// next read (the old one stays when memory runs out).
void mivo_gfx_release_readback(mivo_renderer *r) {
    if (!r || !r->gpu) return;
    if (u32 *fresh = (u32 *)mivo_calloc((size_t)r->width * (size_t)r->height, sizeof(u32))) {
        mivo_free(r->fb);
        r->fb = fresh;
    }
    gpu_release_readback(r);
}

// Software frames only: under a GPU back end the framebuffer holds what is read back from the
// target, and the next read would replace what was loaded.
bool mivo_gfx_load_pixels(mivo_renderer *r, const u32 *px, size_t px_count) {
    if (!r || !px || r->gpu) return false;
    size_t n = (size_t)r->width * (size_t)r->height;
    if (px_count < n) return false;
    fb_settle(r);  // the depth buffer's part
    memcpy(r->fb, px, n * 4);
    return true;
}

void mivo_gfx_load_pixels(mivo_renderer *r, const u32 *px) { mivo_gfx_load_pixels(r, px, (size_t)-1); }
