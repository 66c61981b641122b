// texture.cpp -- the renderer's texture table: 1-based ids handed out in increasing order and
// never reused, console-style in-place edits (block copy, block write, palette rows) that save
// the texture before its first edit so that it can be reverted, the per-texture colour lookup
// tables of the rasteriser, and uploads from TIM data, archive entries and images.
//
// Invariant: an edit either succeeds whole or changes nothing. Without a GPU back end every
// texture keeps its pixels in memory; with one that cannot be lost (OpenGL; not Vulkan, whose
// device may go at any frame with all it holds), the pixels of a texture unused for two frames
// are given up (the palette stays) and read back from the GPU copy on demand. A texture read
// back twice keeps its pixels for good, so that one used every few frames does not travel.
#include "gfx/gfx_private.h"
#include "gfx/gpu_draw.h"
#include "format/assets.h"
#include "pack/jpeg.h"

#include <cstring>

namespace {

mivo_texture *live(mivo_renderer *r, u32 id) {
    if (!r || id == 0 || id > r->tex_count) return nullptr;
    mivo_texture *t = &r->tex[id - 1];
    return t->w ? t : nullptr;
}

// A live indexed texture with its texels in memory, or null.
mivo_texture *indexed(mivo_renderer *r, u32 id) {
    mivo_texture *t = live(r, id);
    if (!t || t->direct || !tex_fetch(r, id, true) || !t->index) return nullptr;
    return t;
}

void drop_lut(mivo_renderer *r, u32 id) {
    mivo_free(r->lut[id - 1]);
    r->lut[id - 1] = nullptr;
}

void orig_free(gfx_orig *o) {
    mivo_free(o->index);
    mivo_free(o->clut);
    *o = gfx_orig{};
}

// Saves the texture before its first edit; false when the copies cannot be made.
bool orig_keep(mivo_renderer *r, u32 id) {
    const mivo_texture *t = &r->tex[id - 1];
    gfx_orig *o = &r->orig[id - 1];
    size_t texels = (size_t)t->w * t->h;
    if (o->w) {
        if (!o->index && t->index) {
            o->index = (u8 *)mivo_alloc(texels);
            if (!o->index) return false;
            memcpy(o->index, t->index, texels);
        }
        return true;
    }
    gfx_orig n{};
    if (t->index) {
        n.index = (u8 *)mivo_alloc(texels);
        if (!n.index) return false;
        memcpy(n.index, t->index, texels);
    }
    if (t->clut_count) {
        n.clut = (u16 *)mivo_alloc((size_t)t->clut_count * MIVO_CLUT_ROW * sizeof(u16));
        if (!n.clut) {
            mivo_free(n.index);
            return false;
        }
        memcpy(n.clut, t->clut, (size_t)t->clut_count * MIVO_CLUT_ROW * sizeof(u16));
    }
    n.w = t->w;
    n.h = t->h;
    *o = n;
    return true;
}

// A w x h rectangle at (x, y) lies inside the texture.
bool rect_inside(const mivo_texture *t, int x, int y, int w, int h) {
    return x >= 0 && y >= 0 && w >= 1 && h >= 1 && (s64)x + w <= (s64)t->w && (s64)y + h <= (s64)t->h;
}

}  // namespace

namespace {

constexpr u8 TEX_OUT = 1;          // tex_out: the pixels were given up
constexpr u8 TEX_READ_ONE = 2;     // tex_out bits 1-2: read-backs counted, in steps of 2
constexpr u8 TEX_READ_MASK = 6;
constexpr u8 TEX_READ_FAILED = 8;  // the last read-back failed and was logged: not logged again
constexpr size_t TEX_TRIM = 0xFFFFF;  // given-up bytes after which the heap is trimmed

size_t pixel_bytes(const mivo_texture *t) { return (size_t)t->w * t->h * (t->direct ? 4 : 1); }

}  // namespace

bool tex_fetch(mivo_renderer *r, u32 id, bool count) {
    mivo_texture *t = live(r, id);
    if (!t) return false;
    r->tex_used[id - 1] = r->frame_no;
    u8 &out = r->tex_out[id - 1];
    if (!(out & TEX_OUT)) return true;
    if (!gpu_texture_read(r, id, t)) {
        // Once, not at every frame that asks again.
        if (!(out & TEX_READ_FAILED))
            mivo_log_at(MIVO_LOG_ERROR, "gfx: texture %u's pixels could not be read back\n", id);
        out |= TEX_READ_FAILED;
        return false;
    }
    out &= (u8) ~(TEX_OUT | TEX_READ_FAILED);
    if (count && (out & TEX_READ_MASK) < 2 * TEX_READ_ONE) out = (u8)(out + TEX_READ_ONE);
    return true;
}

void tex_fetch_all(mivo_renderer *r, bool count) {
    u32 dropped = 0;
    for (u32 id = 1; id <= r->tex_count; id++)
        if (r->tex_out[id - 1] & TEX_OUT) {
            const u32 used = r->tex_used[id - 1];
            if (!tex_fetch(r, id, count)) {
                // Its only copy goes with the GPU's: an empty slot draws nothing and asks no more,
                // where a record without pixels would be sent on and asked for at every frame.
                mivo_gfx_free_texture(r, id);
                dropped++;
                continue;
            }
            r->tex_used[id - 1] = used;  // brought back for the GPU copy's sake, not used
        }
    if (dropped)
        mivo_log_at(MIVO_LOG_ERROR, "gfx: textures dropped (their pixels could not be read back): %u\n", dropped);
}

void tex_give_up(mivo_renderer *r) {
    if (r->tex_keep || !gpu_holds_textures(r)) return;
    for (u32 i = 0; i < r->tex_count; i++) {
        mivo_texture *t = &r->tex[i];
        u8 &out = r->tex_out[i];
        if (!t->w || (out & TEX_OUT) || (out & TEX_READ_MASK) > TEX_READ_ONE || r->frame_no - r->tex_used[i] <= 1)
            continue;
        u8 *&px = t->direct ? t->rgba : t->index;
        const mivo_gpu_tex *e = r->gpu ? mivo_gpu_tex_of(r->gpu, i + 1) : nullptr;
        if (!px || !e || e->mode == 0) continue;  // a copy the GPU could not take stays here
        mivo_free(px);
        px = nullptr;
        out |= TEX_OUT;
        r->tex_freed += pixel_bytes(t);
        if (r->tex_freed > TEX_TRIM) {
            mivo_heap_trim();
            r->tex_freed = 0;
        }
    }
}

const u32 *tex_lut(mivo_renderer *r, const mivo_texture *t) {
    if (!r || !t || t->direct || !t->clut_count || !t->clut || !t->index || t->id == 0 || t->id > r->tex_count ||
        &r->tex[t->id - 1] != t)
        return nullptr;
    u32 *&lut = r->lut[t->id - 1];
    if (lut) return lut;
    size_t n = (size_t)t->clut_count * MIVO_CLUT_ROW;
    lut = (u32 *)mivo_alloc(n * sizeof(u32));
    if (!lut) return nullptr;  // only costs speed: the rasteriser samples texel by texel
    for (size_t i = 0; i < n; i++) {
        u16 c = t->clut[i];
        lut[i] = c == 0 ? 0
                        : 0x80000000u | (u32)(c >> 15) << 24 | (u32)mivo_expand5(c & 31) << 16 |
                              (u32)mivo_expand5((c >> 5) & 31) << 8 | mivo_expand5((c >> 10) & 31);
    }
    return lut;
}

void tex_table_free(mivo_renderer *r) {
    for (u32 i = 0; i < r->tex_count; i++) {
        mivo_texture_free(&r->tex[i]);
        orig_free(&r->orig[i]);
        mivo_free(r->lut[i]);
    }
    mivo_free(r->tex);
    mivo_free(r->orig);
    mivo_free(r->lut);
    mivo_free(r->tex_out);
    mivo_free(r->tex_used);
    r->tex = nullptr, r->orig = nullptr, r->lut = nullptr, r->tex_out = nullptr, r->tex_used = nullptr;
    r->tex_count = r->tex_cap = 0;
}

u32 mivo_gfx_upload_texture(mivo_renderer *r, mivo_texture *t) {
    if (!r || !t || t->w == 0 || t->h == 0) return 0;
    if (r->tex_count == r->tex_cap) {
        u32 need = r->tex_count + 1;
        u32 c0 = r->tex_cap, c1 = c0, c2 = c0, c3 = c0, c4 = c0;
        if (!gfx_grow(&r->tex, &c0, need, 8) || !gfx_grow(&r->orig, &c1, need, 8) ||
            !gfx_grow(&r->lut, &c2, need, 8) || !gfx_grow(&r->tex_out, &c3, need, 8) ||
            !gfx_grow(&r->tex_used, &c4, need, 8)) {
            mivo_texture_free(t);
            return 0;
        }
        r->tex_cap = c0;
    }
    u32 slot = r->tex_count++;
    r->orig[slot] = gfx_orig{};
    r->lut[slot] = nullptr;
    r->tex_out[slot] = 0;
    r->tex_used[slot] = r->frame_no;
    r->tex[slot] = *t;
    r->tex[slot].id = slot + 1;
    *t = mivo_texture{};
    gpu_texture(r, slot + 1, &r->tex[slot]);
    return slot + 1;
}

u32 mivo_gfx_upload_tim(mivo_renderer *r, const u8 *tim, size_t tim_size) {
    if (!r || !tim) return 0;
    mivo_texture t{};
    if (!mivo_tim_decode(tim, tim_size, &t)) return 0;
    u32 id = mivo_gfx_upload_texture(r, &t);
    mivo_texture_free(&t);
    return id;
}

mivo_texture *mivo_gfx_texture(mivo_renderer *r, u32 id) {
    mivo_texture *t = live(r, id);
    if (!t || !tex_fetch(r, id, true)) return nullptr;
    return t;
}

void mivo_gfx_free_texture(mivo_renderer *r, u32 id) {
    mivo_texture *t = live(r, id);
    if (!t) return;
    mivo_texture_free(t);
    t->id = id;  // the empty slot keeps its id; it is never given out again
    orig_free(&r->orig[id - 1]);
    drop_lut(r, id);
    r->tex_out[id - 1] = 0;
    gpu_texture(r, id, nullptr);
}

bool mivo_gfx_texture_copy_block(mivo_renderer *r, u32 id, int sx, int sy, int dx, int dy, int w, int h) {
    mivo_texture *t = indexed(r, id);
    if (!t || !rect_inside(t, sx, sy, w, h) || !rect_inside(t, dx, dy, w, h) || !orig_keep(r, id)) return false;
    // Overlapping blocks move as video memory did: rows from the far end when moving down.
    for (int k = 0; k < h; k++) {
        int row = sy < dy ? h - 1 - k : k;
        memmove(t->index + (size_t)(dy + row) * t->w + dx, t->index + (size_t)(sy + row) * t->w + sx, (size_t)w);
    }
    gpu_texels_touch(r, id, dx, dy, w, h, false);
    return true;
}

bool mivo_gfx_texture_write_block(mivo_renderer *r, u32 id, int dx, int dy, const u8 *src, int stride,
                                  int w, int h) {
    mivo_texture *t = indexed(r, id);
    if (!t || !src || !rect_inside(t, dx, dy, w, h) || !orig_keep(r, id)) return false;
    for (int k = 0; k < h; k++)
        memcpy(t->index + (size_t)(dy + k) * t->w + dx, src + (ptrdiff_t)k * stride, (size_t)w);
    gpu_texels_touch(r, id, dx, dy, w, h, false);
    return true;
}

bool mivo_gfx_texture_clut_row(mivo_renderer *r, u32 id, u32 row, u16 *rgb555, int count) {
    mivo_texture *t = live(r, id);
    if (!t || t->direct || !t->clut || row >= t->clut_count || !rgb555) return false;
    int n = count < 0 ? 0 : count > MIVO_CLUT_ROW ? MIVO_CLUT_ROW : count;
    memcpy(rgb555, t->clut + (size_t)row * MIVO_CLUT_ROW, (size_t)n * sizeof(u16));
    return true;
}

bool mivo_gfx_texture_set_clut_row(mivo_renderer *r, u32 id, u32 row, const u16 *rgb555, int count) {
    mivo_texture *t = live(r, id);
    int n = count < 0 ? 0 : count > MIVO_CLUT_ROW ? MIVO_CLUT_ROW : count;
    if (!t || t->direct || !t->clut || row >= t->clut_count || (n && !rgb555) || !orig_keep(r, id)) return false;
    drop_lut(r, id);
    if (n) memcpy(t->clut + (size_t)row * MIVO_CLUT_ROW, rgb555, (size_t)n * sizeof(u16));
    gpu_texels_touch(r, id, 0, 0, 0, 0, true);
    return true;
}

bool mivo_gfx_texture_revert(mivo_renderer *r, u32 id) {
    mivo_texture *t = live(r, id);
    if (!t) return false;
    gfx_orig *o = &r->orig[id - 1];
    if (!o->w) return false;
    const bool texels = o->index != nullptr;
    if (texels) {
        if (!tex_fetch(r, id, true) || !t->index) return false;
        memcpy(t->index, o->index, (size_t)t->w * t->h);
    }
    if (o->clut && t->clut) memcpy(t->clut, o->clut, (size_t)t->clut_count * MIVO_CLUT_ROW * sizeof(u16));
    orig_free(o);
    drop_lut(r, id);
    // The whole texture when its texels came back, else the palette alone.
    if (texels) gpu_texels_touch(r, id, 0, 0, (int)t->w, (int)t->h, true);
    else gpu_texels_touch(r, id, 0, 0, 0, 0, true);
    return true;
}

u32 mivo_upload_entry(mivo_renderer *r, mivo_archive *ar, u32 entry, int *w, int *h) {
    if (!r || !ar) return 0;
    mivo_texture t{};
    if (!mivo_archive_texture(ar, entry, &t)) return 0;
    if (w) *w = (int)t.w;
    if (h) *h = (int)t.h;
    u32 id = mivo_gfx_upload_texture(r, &t);
    mivo_texture_free(&t);
    return id;
}

u32 mivo_upload_image(mivo_renderer *r, const u8 *data, size_t size, int *w, int *h) {
    if (!r || !data) return 0;
    u32 side_w = 0, side_h = 0;
    if (!mivo_image_size(data, size, &side_w, &side_h) || side_w > MIVO_GFX_PICTURE_SIDE ||
        side_h > MIVO_GFX_PICTURE_SIDE)
        return 0;
    mivo_image img{};
    if (!mivo_image_decode(data, size, &img)) return 0;
    mivo_texture t{};
    size_t n = (size_t)img.width * img.height;
    t.rgba = (u8 *)mivo_alloc(n * 4);
    if (!t.rgba) {
        mivo_free(img.pixels);
        return 0;
    }
    int ch = img.channels;
    for (size_t i = 0; i < n; i++) {
        const u8 *s = img.pixels + i * (size_t)ch;
        u8 *d = t.rgba + i * 4;
        if (ch >= 3) d[0] = s[0], d[1] = s[1], d[2] = s[2];
        else d[0] = d[1] = d[2] = s[0];
        d[3] = ch == 4 ? (s[3] >= 128 ? 255 : 0) : 255;
    }
    mivo_free(img.pixels);
    t.w = img.width;
    t.h = img.height;
    t.direct = true;
    if (w) *w = (int)t.w;
    if (h) *h = (int)t.h;
    u32 id = mivo_gfx_upload_texture(r, &t);
    mivo_texture_free(&t);
    return id;
}
