// flat_layer.cpp -- 2D drawing at its own resolution: the polygons and rectangles drawn between
// mivo_gfx_flat_begin and mivo_gfx_flat_end are kept aside and, when the frame ends, drawn at
// the layer's size over the scene scaled up to it by nearest sampling (in software into a second
// framebuffer; with a GPU back end into the GPU frame's flat stream). The layer can also be baked
// into the main framebuffer, for reading pixels and for the next frame's picture.
//
// Guarantees: a kept polygon or rectangle whose array cannot grow is dropped alone; a flat
// framebuffer that cannot be allocated draws nothing and the main framebuffer is presented.
#include "gfx/gfx_gl.h"
#include "gfx/gfx_private.h"
#include "gfx/gpu_draw.h"

#include <algorithm>
#include <cmath>
#include <cstring>

void mivo_gfx_set_flat_layer(mivo_renderer *r, int w, int h) {
    if (!r) return;
    if (w <= 0 || h <= 0) w = h = 0;
    r->flat_w = w, r->flat_h = h;
}

bool mivo_gfx_flat_layer(const mivo_renderer *r) { return r && r->flat_w > 0; }

bool mivo_gfx_flat_begin(mivo_renderer *r) {
    if (!r || r->ended) return false;
    if (r->flat_w <= 0) {
        r->twod_on = true;
        return false;
    }
    r->flat_frame = r->flat_on = true;
    return true;
}

void mivo_gfx_flat_end(mivo_renderer *r) {
    if (r) r->twod_on = r->flat_on = false;
}

void flat_keep(mivo_renderer *r, const mivo_poly *p) {
    if (!gfx_grow(&r->flat_polys, &r->flat_cap, r->flat_count + 1, 256)) return;
    r->flat_polys[r->flat_count++] = *p;
}

namespace {

// The pixels [x0, x1) x [y0, y1) of a w x h layer that a rectangle kept in view units (y from the
// view's top) covers, at least one each way: a pixel is covered when its centre lies on or right
// of (below) the first edge and left of (above) the second, as the polygons' rule and the GPU back
// ends have it: an edge on a pixel's centre takes that pixel at the start and leaves it at the end.
struct pixel_span {
    f64 x0, x1, y0, y1;
};
pixel_span rect_pixels(const mivo_renderer *r, const flat_rect &fr, int w, int h) {
    f64 sx = (f64)w / mivo_gfx_width(r), sy = (f64)h / mivo_gfx_height(r);
    auto edge = [](f64 v) { return std::clamp<f64>(std::ceil(v - 0.5), -1e9, 1e9); };
    pixel_span p;
    p.x0 = edge(fr.x * sx), p.x1 = std::max(edge((fr.x + (f64)fr.w) * sx), p.x0 + 1);
    p.y0 = edge(fr.y * sy), p.y1 = std::max(edge((fr.y + (f64)fr.h) * sy), p.y0 + 1);
    return p;
}

}  // namespace

// Framebuffer pixels of a rectangle kept in view units (y from the view's top).
void flat_rect_fill(mivo_renderer *r, const flat_rect &fr, u32 *fb, int w, int h) {
    const pixel_span p = rect_pixels(r, fr, w, h);
    int xa = (int)std::max<f64>(p.x0, 0), xb = (int)std::min<f64>(p.x1, w);
    int ya = (int)std::max<f64>(p.y0, 0), yb = (int)std::min<f64>(p.y1, h);
    u32 c = fr.color | 0xFF000000u;
    for (int y = ya; y < yb; y++) std::fill(fb + (size_t)y * w + xa, fb + (size_t)y * w + std::max(xa, xb), c);
}

// The kept polygons through the software rasteriser into fb (w x h) with `mask`.
void flat_raster(mivo_renderer *r, u32 *fb, int w, int h, u8 *mask) {
    u32 n = r->flat_count;
    if (!n || !items_reserve(r, n) || !gfx_grow(&r->ents, &r->ent_cap, n, 256)) return;
    f32 sx = (f32)w / (f32)mivo_gfx_width(r), sy = (f32)h / (f32)mivo_gfx_height(r);
    u32 k = 0;
    for (u32 i = 0; i < n; i++) {
        const mivo_poly &src = r->flat_polys[i];
        gfx_entry &e = r->ents[k];
        e = gfx_entry{};
        e.p = src;
        e.flat = true;
        const mivo_texture *t = nullptr;
        if (src.texture) {
            t = src.texture == MIVO_TEX_PICTURE ? nullptr : mivo_gfx_texture(r, src.texture);
            if (!t) continue;
            e.tex = t;
            e.lut = tex_lut(r, t);
        }
        f32 ylo = 0, yhi = 0;
        for (int c = 0; c < src.nverts; c++) {
            e.p.x[c] = src.x[c] * sx, e.p.y[c] = src.y[c] * sy;
            ylo = c ? std::fmin(ylo, e.p.y[c]) : e.p.y[c], yhi = c ? std::fmax(yhi, e.p.y[c]) : e.p.y[c];
        }
        f64 fy0 = std::floor((f64)ylo) - 1, fy1 = std::floor((f64)yhi) + 1;
        e.y0 = fy0 < -1 ? -1 : fy0 > h ? h : (int)fy0;
        e.y1 = fy1 < -1 ? -1 : fy1 > h ? h : (int)fy1;
        e.draw = !(e.lut && t && src.clut_row >= t->clut_count);
        e.seq = k;
        r->item_ref[k] = r->order[k] = k;
        k++;
    }
    u32 *kfb = r->fb;
    int kw = r->width, kh = r->height;
    s32 *kz = r->zbuf;
    u8 *kmask = r->mask;
    bool kclear = r->clear_pending;  // the main framebuffer's, not this one's
    r->fb = fb, r->width = w, r->height = h, r->zbuf = nullptr, r->mask = mask, r->clear_pending = false;
    r->item_count = k;
    draw_software(r);
    r->fb = kfb, r->width = kw, r->height = kh, r->zbuf = kz, r->mask = kmask, r->clear_pending = kclear;
    r->ent_count = r->item_count = 0;
}

static void flat_rect_draw(mivo_renderer *r, const flat_rect &fr) {
    if (r->gpu && r->flat_w > 0 && r->flat_h > 0) {
        // The GPU's stream is in the layer's pixels (see flat_flush) and gets the pixels software
        // covers, its edges on pixel edges: an edge a hair from a pixel's centre would otherwise
        // fall on the centre in the GPU's sub-pixel precision and take the pixel software leaves.
        const pixel_span p = rect_pixels(r, fr, r->flat_w, r->flat_h);
        mivo_gpu_frame_flat_rect(&r->gpu->f, (f32)p.x0, (f32)p.y0, (f32)(p.x1 - p.x0), (f32)(p.y1 - p.y0), fr.color);
    } else if (r->gpu) {
        mivo_gpu_frame_flat_rect(&r->gpu->f, (f32)fr.x, (f32)fr.y, (f32)fr.w, (f32)fr.h, fr.color);
    } else if (r->flat_fb) {
        flat_rect_fill(r, fr, r->flat_fb, r->flat_w, r->flat_h);
    }
}

// The scene scaled into the flat framebuffer by nearest sampling at pixel centres.
static void scale_scene(mivo_renderer *r) {
    fb_settle(r);
    int fw = r->flat_w, fh = r->flat_h, W = r->width, H = r->height;
    if (fw != W && !gfx_grow(&r->flat_xmap, &r->flat_xmap_cap, (u32)fw, 256)) {
        std::fill_n(r->flat_fb, (size_t)fw * fh, 0xFF000000u);
        return;
    }
    if (fw != W)
        for (int i = 0; i < fw; i++) r->flat_xmap[i] = (u32)(((s64)2 * i + 1) * W / ((s64)2 * fw));
    for (int j = 0; j < fh; j++) {
        const u32 *src = r->fb + (size_t)(((s64)2 * j + 1) * H / ((s64)2 * fh)) * W;
        u32 *dst = r->flat_fb + (size_t)j * fw;
        if (fw == W) memcpy(dst, src, (size_t)W * 4);
        else
            for (int i = 0; i < fw; i++) dst[i] = src[r->flat_xmap[i]];
    }
}

void flat_flush(mivo_renderer *r) {
    r->flat_on = false;
    if (r->gpu) {
        // With a size of its own the layer's stream is in its pixels, its corners placed as
        // software's layer places them: the vertex programs then snap them to the sixteenth of a
        // pixel software's rasteriser does, not to a sixteenth of a view unit.
        mivo_gpu_frame &f = r->gpu->f;
        const bool pixels = r->flat_w > 0 && r->flat_h > 0;
        f.fu_w = pixels ? r->flat_w : mivo_gfx_width(r), f.fu_h = pixels ? r->flat_h : mivo_gfx_height(r);
        const f32 sx = (f32)f.fu_w / (f32)mivo_gfx_width(r), sy = (f32)f.fu_h / (f32)mivo_gfx_height(r);
        f.poly_scene = false;
        for (u32 i = 0; i < r->flat_pre; i++) flat_rect_draw(r, r->flat_rects[i]);
        for (u32 i = 0; i < r->flat_count; i++) {
            mivo_poly p = r->flat_polys[i];
            for (int c = 0; c < p.nverts; c++) p.x[c] *= sx, p.y[c] *= sy;
            mivo_gpu_frame_layer_poly(&f, &f.flat_st, &p, mivo_gpu_tex_of(r->gpu, p.texture));
        }
        return;
    }
    if (r->flat_w <= 0) return;
    size_t n = (size_t)r->flat_w * (size_t)r->flat_h;
    if (n != r->flat_fb_size || !r->flat_fb) {
        mivo_free(r->flat_fb);
        mivo_free(r->flat_mask);
        r->flat_fb = (u32 *)mivo_alloc(n * 4);
        r->flat_mask = (u8 *)mivo_alloc(n);
        r->flat_fb_size = n;
        if (!r->flat_fb || !r->flat_mask) {
            mivo_free(r->flat_fb);
            mivo_free(r->flat_mask);
            r->flat_fb = nullptr, r->flat_mask = nullptr, r->flat_fb_size = 0;
            return;
        }
    }
    r->flat_fb_w = r->flat_w, r->flat_fb_h = r->flat_h;
    memset(r->flat_mask, 0, n);
    scale_scene(r);
    for (u32 i = 0; i < r->flat_pre; i++) flat_rect_fill(r, r->flat_rects[i], r->flat_fb, r->flat_w, r->flat_h);
    flat_raster(r, r->flat_fb, r->flat_w, r->flat_h, r->flat_mask);
}

void flat_bake_in(mivo_renderer *r, bool later, int x, int y, int w, int h) {
    if (!r->flat_frame || !r->ended || r->flat_baked) return;
    r->flat_baked = true;
    if (r->gpu) {  // GPU targets bake through their back end, Vulkan inside the box
        gpu_flat_bake(r, later, x, y, w, h);
        return;
    }
    fb_settle(r);
    // The layer's masked polygons mark among themselves, as when the layer was drawn at its own
    // size; their marks stay for the next frame's begin to clear.
    if (r->mask && r->mask_dirty) memset(r->mask, 0, r->mask_size);
    r->mask_dirty = false;
    for (u32 i = 0; i < r->flat_count; i++) r->mask_dirty |= r->flat_polys[i].mask;
    for (u32 i = 0; i < r->flat_pre; i++) flat_rect_fill(r, r->flat_rects[i], r->fb, r->width, r->height);
    flat_raster(r, r->fb, r->width, r->height, r->mask);
    for (u32 i = r->flat_pre; i < r->flat_rect_count; i++)
        flat_rect_fill(r, r->flat_rects[i], r->fb, r->width, r->height);
}

bool flat_rect_take(mivo_renderer *r, int x, int y, int w, int h, u32 color) {
    bool open = r->flat_on && !r->ended, after = r->ended && r->flat_frame;
    if (!open && !after) return false;
    if (w < 1 || h < 1) return true;
    if (!gfx_grow(&r->flat_rects, &r->flat_rect_cap, r->flat_rect_count + 1, 64)) return true;
    flat_rect fr{x, y - r->view_y0, w, h, color & 0xFFFFFF};
    r->flat_rects[r->flat_rect_count++] = fr;
    if (open) {
        r->flat_pre = r->flat_rect_count;
        return true;
    }
    flat_rect_draw(r, fr);
    // Once the layer is in the frame's picture, the rectangle goes there too, drawn by the caller
    // as any rectangle of the frame (a GPU frame's over its finished picture).
    return !r->flat_baked;
}

void flat_begin_frame(mivo_renderer *r) {
    r->flat_on = r->twod_on = r->flat_frame = r->flat_baked = false;
    r->flat_pre = r->flat_rect_count = r->flat_count = 0;
}

const u32 *flat_present(mivo_renderer *r, int *w, int *h) {
    if (!r->flat_frame || !r->flat_fb || r->gpu || !r->ended) return nullptr;
    *w = r->flat_fb_w, *h = r->flat_fb_h;
    return r->flat_fb;
}

void flat_free(mivo_renderer *r) {
    mivo_free(r->flat_polys);
    mivo_free(r->flat_rects);
    mivo_free(r->flat_fb);
    mivo_free(r->flat_mask);
    mivo_free(r->flat_xmap);
}
