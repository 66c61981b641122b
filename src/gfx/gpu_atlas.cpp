// gpu_atlas.cpp -- the shelf-packed texture atlas with its palette plane, the flat texel that
// untextured polygons sample, RGBA recoding of palettes and direct textures for the GPU (and
// back), and the texel-kind upkeep of a back end's texture records.
//
// Invariant: a placement that fails changes neither the shelves nor the palette plane.
#include "gfx/gpu_draw.h"
#include "gfx/gfx_private.h"

#include <cstring>

// Packs textures into an index plane by shelves and their palettes into a palette plane by a
// running row counter, and recodes colours on the way. mivo_gpu_atlas_put claims space in both
// planes or in neither; a refusal sets no_room and the growth flags, from which
// mivo_gpu_atlas_repack_wanted decides whether starting over can help. Single placements are not
// given back: space returns when mivo_gpu_atlas_empty resets the packing, after which the flat
// texel and the entries need new places.
static u8 expand5(u32 c) { return (u8)((c << 3) | (c >> 2)); }

u8 *mivo_gpu_palette_rgba(const mivo_texture *t) {
    if (!t || !t->clut || !t->clut_count) return nullptr;
    size_t n = (size_t)t->clut_count * 256;
    u8 *out = (u8 *)mivo_alloc(n * 4);
    if (!out) return nullptr;
    for (size_t i = 0; i < n; i++) {
        u16 c = t->clut[i];
        u8 *d = out + i * 4;
        // Red sits in the low five bits. Repeating the top bits below fills the 8-bit range: 31
        // becomes 248 | 7 = 255, and 16 becomes 128 | 4 = 132.
        d[0] = expand5(c & 31), d[1] = expand5((c >> 5) & 31), d[2] = expand5((c >> 10) & 31);
        d[3] = c == 0 ? 0 : (c & 0x8000) ? 255 : 128;
    }
    return out;
}

u8 *mivo_gpu_direct_rgba(const mivo_texture *t) {
    if (!t || !t->direct || !t->rgba) return nullptr;
    size_t n = (size_t)t->w * t->h;
    u8 *out = (u8 *)mivo_alloc(n * 4);
    if (!out) return nullptr;
    memcpy(out, t->rgba, n * 4);
    for (size_t i = 0; i < n; i++) {
        u8 &a = out[i * 4 + 3];
        a = a == 0 ? 0 : a == 254 ? 255 : 128;
    }
    return out;
}

void mivo_gpu_direct_alpha_back(u8 *px, size_t n) {
    for (size_t i = 0; i < n; i++) {
        u8 &a = px[i * 4 + 3];
        // Works in place and restores 0 and 254 exactly; other source alphas return as 255, since
        // 77 went out as 128.
        a = a == 0 ? 0 : a == 255 ? 254 : 255;
    }
}

bool mivo_gpu_shelves_place(mivo_gpu_shelves *p, int atlas_w, int atlas_h, int w, int h, int *x, int *y) {
    if (w < 1 || h < 1 || w > atlas_w || h > atlas_h) return false;
    mivo_gpu_shelf *best = nullptr;
    for (u32 i = 0; i < p->count; i++) {
        mivo_gpu_shelf &s = p->shelf[i];
        // A shelf may be somewhat taller than asked: h 16 accepts heights 16 to 28, and the lowest
        // wins. The 64-bit sum keeps x + w from wrapping.
        if (s.h >= h && s.h <= h + h / 4 + 8 && (s64)s.x + w <= atlas_w && (!best || s.h < best->h)) best = &s;
    }
    if (best) {
        *x = best->x, *y = best->y;
        best->x += w;
        return true;
    }
    int sh = (h + 7) & ~7;
    if ((s64)p->top + sh > atlas_h) return false;
    // Room for the shelf record is secured before top moves, so a failed growth leaves the packing
    // as it was.
    if (p->count == p->cap) {
        if (mivo_gpu_grow_fail >= 0 && mivo_gpu_grow_fail-- == 0) return false;
        if (!gfx_grow(&p->shelf, &p->cap, p->count + 1, 64)) return false;
    }
    p->shelf[p->count++] = {p->top, sh, w};
    *x = 0, *y = p->top;
    p->top += sh;
    return true;
}

void mivo_gpu_shelves_free(mivo_gpu_shelves *p) {
    mivo_free(p->shelf);
    *p = mivo_gpu_shelves{};
}

bool mivo_gpu_atlas_put(mivo_gpu_atlas *a, mivo_gpu_tex *e) {
    // Palette rows are tested first because a shelf placement cannot be taken back, while
    // advancing pal_next cannot fail. With pal_next 250 and pal_h 256, eight rows are refused.
    if ((s64)a->pal_next + e->rows > a->pal_h) {
        a->no_room = true;
        a->pal_grow = a->pal_h < a->pal_max_h;
        return false;
    }
    int x, y;
    if (!mivo_gpu_shelves_place(&a->packer, a->w, a->h, e->w, e->h, &x, &y)) {
        a->no_room = true;
        a->grow = a->h < a->max_h;
        return false;
    }
    e->atlas = true;
    e->ax = x, e->ay = y;
    e->pbase = a->pal_next;
    e->pcap = e->rows;
    a->pal_next += e->rows;
    return true;
}

void mivo_gpu_atlas_empty(mivo_gpu_atlas *a) {
    a->layout++;
    a->grow = a->pal_grow = a->no_room = false;
    // The shelf array keeps its capacity for reuse. Entries are not visited, so their ax, ay and
    // pbase are stale until they are put again.
    a->packer.count = 0;
    a->packer.top = 0;
    a->pal_next = 0;
    a->lost = 0;
    a->repacking = true;
}

bool mivo_gpu_atlas_repack_wanted(const mivo_gpu_atlas *a) {
    // At full size with no area lost, packing the same textures again would gain nothing, so
    // no_room alone is not enough.
    return a->no_room && (a->grow || a->pal_grow || a->lost > 0);
}

int mivo_gpu_atlas_next_h(const mivo_gpu_atlas *a) {
    s64 n = (s64)a->h * 2;
    return (int)(n < a->max_h ? n : a->max_h);
}

int mivo_gpu_atlas_next_pal_h(const mivo_gpu_atlas *a) {
    s64 n = (s64)a->pal_h * 2;
    return (int)(n < a->pal_max_h ? n : a->pal_max_h);
}

bool mivo_gpu_frame_flat_place(mivo_gpu_frame *f, mivo_gpu_atlas *a, u8 *row) {
    // Tested before the shelves are touched, for the same all-or-nothing reason as in
    // mivo_gpu_atlas_put.
    if (a->pal_next >= a->pal_h) return false;
    int x, y;
    if (!mivo_gpu_shelves_place(&a->packer, a->w, a->h, 1, 1, &x, &y)) return false;
    f->flat_tex[0] = (u16)x, f->flat_tex[1] = (u16)y, f->flat_tex[2] = 1, f->flat_tex[3] = 1;
    f->flat_pal[0] = (u16)a->pal_next, f->flat_pal[1] = 1, f->flat_pal[2] = 1, f->flat_pal[3] = 0;
    a->pal_next++;
    // All 256 colours of the row become 128 in each channel, so the result does not depend on the
    // index sampled.
    if (row) memset(row, 128, 1024);
    return true;
}

void mivo_gpu_tex_keep(mivo_gpu_atlas *a, mivo_gpu_tex *e, const mivo_texture *t, int x, int y, int w, int h,
                       bool palette) {
    if (!a || !e || !t) return;
    int rows = t->direct ? 0 : (int)t->clut_count;
    // When the old summary cannot survive the new palette, it is dropped and the rectangle widened
    // to the whole texture, because the cells outside the changed part must be rebuilt too.
    if (palette && !mivo_texels_palette_keeps(&e->tk, t, rows)) {
        mivo_texels_free(&e->tk);
        x = 0, y = 0, w = (int)t->w, h = (int)t->h;
    }
    mivo_texels_cells(&e->tk, t, (int)t->w, (int)t->h, rows, x, y, w, h, &a->texels_count);
    if (palette && !t->direct) mivo_texels_palette(&e->tk, t, rows, &a->texels_count);
}

bool mivo_gpu_tex_same_size(const mivo_gpu_tex *e, const mivo_texture *t) {
    return e && t && (u32)e->w == t->w && (u32)e->h == t->h;
}
bool mivo_gpu_tex_same_rows(const mivo_gpu_tex *e, const mivo_texture *t) {
    return e && t && (u32)e->rows == (t->direct ? 0u : t->clut_count);
}
bool mivo_gpu_tex_in_place(const mivo_gpu_tex *e, const mivo_texture *t) {
    // The reserved rows count here, not the current ones: an entry placed with four rows can take
    // a palette of three without moving.
    return e && t && !t->direct && e->mode == 1 && e->atlas && mivo_gpu_tex_same_size(e, t) &&
           (u32)e->pcap >= t->clut_count;
}
bool mivo_gpu_tex_rect_ok(const mivo_gpu_tex *e, int x, int y, int w, int h) {
    return e && x >= 0 && y >= 0 && w >= 1 && h >= 1 && (s64)x + w <= e->w && (s64)y + h <= e->h;
}

const mivo_texels *mivo_gpu_texels(const mivo_gpu *g, u32 id) {
    const mivo_gpu_tex *e = mivo_gpu_tex_of(g, id);
    return e ? &e->tk : nullptr;
}
u32 mivo_gpu_texels_version(const mivo_gpu *g, u32 id) {
    const mivo_gpu_tex *e = mivo_gpu_tex_of(g, id);
    return e ? e->tk.ver + 1 : 1;
}

void gpu_texels_touch(mivo_renderer *r, u32 id, int x, int y, int w, int h, bool palette) {
    if (r->be && id >= 1 && id <= r->tex_count && r->tex[id - 1].w) {
        gpu_texture_touch(r, id, x, y, w, h, palette);
        return;
    }
    if (!r->gpu || !r->gpu->f.order_on || id == 0 || id > r->tex_count || !r->tex[id - 1].w) return;
    mivo_gpu_tex *e = mivo_gpu_tex_of(r->gpu, id);
    if (e) mivo_gpu_tex_keep(&r->gpu->atlas, e, &r->tex[id - 1], x, y, w, h, palette);
}
