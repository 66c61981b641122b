// gpu_texture.cpp -- the texture table both GPU back ends share: the table's growth, dropping an
// entry, placing a texture in the atlas or in images of its own, palette and rectangle edits made
// where the entry is, reading texels back and emptying the atlas. The device work goes through
// the back end's mivo_gpu_tex_ops; nothing here makes a GPU call.
//
// Invariants: an entry's mode is 0 until every image it needs is made and filled; a dropped
// entry's atlas area is counted as lost; while the frame keeps the painter's order through the
// depth buffer, an entry's texel kinds follow every texel and palette it is sent.
#include "gfx/gpu_draw.h"

#include <cstring>

namespace {

// Capacity starts at 16 and doubles until id fits, so a first id of 100 steps through 16, 32 and
// 64 to 128. When memory runs out, the old table and capacity stay in use.
bool grow_table(mivo_gpu *g, u32 id) {
    if (id <= g->tex_cap) return true;
    u32 cap = g->tex_cap < 16 ? 16 : g->tex_cap < 32 ? 32 : g->tex_cap;
    while (cap < id) cap *= 2;
    char *t = (char *)mivo_realloc(g->tex, (size_t)cap * g->tex_size);
    if (!t) return false;
    // The added entries must start zeroed, since mode 0 is what marks an entry as having nothing
    // to draw.
    memset(t + (size_t)g->tex_cap * g->tex_size, 0, (size_t)(cap - g->tex_cap) * g->tex_size);
    g->tex = (mivo_gpu_tex *)t;
    g->tex_cap = cap;
    return true;
}

// The order matters: the texel kinds, the back end's images and the atlas flag and size are all
// taken from the entry before the last line wipes it. A 64 by 32 atlas entry adds 2048 to lost.
// Raising layout marks placings made earlier, such as those of mesh faces, as out of date.
void drop_entry(mivo_gpu *g, mivo_gpu_tex *e) {
    g->atlas.layout++;
    mivo_texels_free(&e->tk);
    g->ops->release(g->user, e, false);
    if (e->atlas) g->atlas.lost += (long)e->w * e->h;
    *e = mivo_gpu_tex{};
}

// The converted palette is freed as soon as the op returns, so a back end must be done with the
// buffer by then. False means nothing was sent.
bool upload_palette(mivo_gpu *g, mivo_gpu_tex *e, const mivo_texture *t) {
    u8 *rgba = mivo_gpu_palette_rgba(t);
    if (!rgba) return false;
    g->ops->upload_palette(g->user, e, rgba, (int)t->clut_count);
    mivo_free(rgba);
    return true;
}

void keep_whole(mivo_gpu *g, mivo_gpu_tex *e, const mivo_texture *t, bool palette) {
    if (g->f.order_on) mivo_gpu_tex_keep(&g->atlas, e, t, 0, 0, (int)t->w, (int)t->h, palette);
}

}  // namespace

void mivo_gpu_texture(mivo_gpu *g, u32 id, const mivo_texture *t) {
    if (!g || id == 0) return;
    if (id > g->tex_cap && (!t || !grow_table(g, id))) return;
    mivo_gpu_tex *e = mivo_gpu_tex_of(g, id);
    const mivo_gpu_tex_ops *op = g->ops;
    if (t && mivo_gpu_tex_in_place(e, t) && t->index && t->clut) {
        // Mesh face records carry the palette row count, so a new count makes them stale even
        // though the texels stay where they are.
        if ((u32)e->rows != t->clut_count) g->atlas.layout++;
        e->rows = (int)t->clut_count;
        op->upload_index(g->user, e, t, 0, 0, (int)t->w, (int)t->h);
        upload_palette(g, e, t);
        keep_whole(g, e, t, true);
        return;
    }
    mivo_texels keep;
    bool kept;
    // Has to run before drop_entry, which frees the entry's texel kinds and wipes its fields.
    if (mivo_gpu_tex_repack_keep(&g->atlas, e, t, op->has_direct(e), &keep, &kept)) return;
    drop_entry(g, e);
    if (!t || t->w == 0 || t->h == 0) {
        mivo_texels_free(&keep);
        return;
    }
    e->w = (int)t->w, e->h = (int)t->h;
    if (t->direct) {
        u8 *rgba = mivo_gpu_direct_rgba(t);
        if (!rgba) return;
        bool made = op->make_direct(g->user, e, rgba);
        mivo_free(rgba);
        if (!made) return;
        e->mode = 2;
        keep_whole(g, e, t, false);
        return;
    }
    if (!t->index || !t->clut || !t->clut_count) {
        mivo_texels_free(&keep);
        return;
    }
    e->rows = (int)t->clut_count;
    // Images of its own are made only when the atlas does not take the entry. Neither call is
    // given the texture, so the entry's size and row count must be set by now.
    if (!mivo_gpu_atlas_put(&g->atlas, e) && !op->make_indexed(g->user, e)) {
        mivo_texels_free(&keep);
        return;
    }
    if (!upload_palette(g, e, t)) {
        mivo_texels_free(&keep);
        return;  // mode 0: not drawn
    }
    op->upload_index(g->user, e, t, 0, 0, (int)t->w, (int)t->h);
    e->mode = 1;
    if (kept) e->tk = keep;
    else keep_whole(g, e, t, true);
}

bool mivo_gpu_texture_palette(mivo_gpu *g, u32 id, const mivo_texture *t) {
    mivo_gpu_tex *e = mivo_gpu_tex_of(g, id);
    if (!e || !t || t->direct || e->mode != 1 || !mivo_gpu_tex_same_size(e, t) || t->clut_count == 0 ||
        !mivo_gpu_tex_same_rows(e, t) || !(e->atlas || g->ops->has_palette(e)))
        return false;
    // The texel kinds can veto the new palette, so they are asked before anything is sent; they
    // are updated only after the upload has gone through.
    if (g->f.order_on && !mivo_texels_palette_keeps(&e->tk, t, (int)t->clut_count)) return false;
    if (!upload_palette(g, e, t)) return false;
    if (g->f.order_on) mivo_texels_palette(&e->tk, t, (int)t->clut_count, &g->atlas.texels_count);
    return true;
}

// True means the rectangle was handled inside the existing entry; false means the whole texture
// went to mivo_gpu_texture instead, whatever came of that. With upload false only the texel kinds
// can change, so index may be null, and the texels can follow through
// mivo_gpu_texture_rect_upload.
bool mivo_gpu_texture_rect(mivo_gpu *g, u32 id, const mivo_texture *t, int x, int y, int w, int h, bool upload) {
    mivo_gpu_tex *e = mivo_gpu_tex_of(g, id);
    if (e && t && (t->index || !upload) && !t->direct && e->mode == 1 && mivo_gpu_tex_same_size(e, t) &&
        mivo_gpu_tex_rect_ok(e, x, y, w, h)) {
        if (upload) g->ops->upload_index(g->user, e, t, x, y, w, h);
        if (g->f.order_on) mivo_gpu_tex_keep(&g->atlas, e, t, x, y, w, h, false);
        return true;
    }
    mivo_gpu_texture(g, id, t);
    return false;
}

void mivo_gpu_texture_rect_upload(mivo_gpu *g, u32 id, const mivo_texture *t, int x, int y, int w, int h) {
    mivo_gpu_tex *e = mivo_gpu_tex_of(g, id);
    if (!e || !t || !t->index || e->mode != 1 || !mivo_gpu_tex_rect_ok(e, x, y, w, h)) return;
    g->ops->upload_index(g->user, e, t, x, y, w, h);
}

bool mivo_gpu_texture_read(mivo_gpu *g, u32 id, mivo_texture *out) {
    mivo_gpu_tex *e = mivo_gpu_tex_of(g, id);
    if (!e || !out || e->mode == 0) return false;
    int w = e->w, h = e->h;
    bool direct = e->mode == 2;
    int ox = !direct && e->atlas ? e->ax : 0, oy = !direct && e->atlas ? e->ay : 0;
    u8 *px = (u8 *)mivo_alloc((size_t)w * h * (direct ? 4 : 1));
    if (!px || !g->ops->read(g->user, e, ox, oy, w, h, px)) {
        mivo_free(px);
        return false;
    }
    // The old buffer is replaced only after a successful read, and px then belongs to out. The
    // size and palette fields of out are left as the caller set them.
    if (direct) {
        mivo_gpu_direct_alpha_back(px, (size_t)w * h);
        mivo_free(out->rgba);
        out->rgba = px;
    } else {
        mivo_free(out->index);
        out->index = px;
    }
    return true;
}

void mivo_gpu_atlas_clear(mivo_gpu *g) {
    if (!g) return;
    mivo_gpu_atlas &a = g->atlas;
    // A pending growth is done here because the atlas contents are being given up anyway. The
    // heights change only if the remake succeeded, so they keep matching the real images.
    if (a.grow || a.pal_grow) {
        int h = a.grow ? mivo_gpu_atlas_next_h(&a) : a.h, pal_h = a.pal_grow ? mivo_gpu_atlas_next_pal_h(&a) : a.pal_h;
        if (g->ops->atlas_remake(g->user, a.grow, h, a.pal_grow, pal_h)) a.h = h, a.pal_h = pal_h;
    }
    mivo_gpu_atlas_empty(&a);
    // With the flag left set, a later drop_entry would count the entry's old area as lost in an
    // atlas that has since been emptied.
    for (u32 i = 1; i <= g->tex_cap; i++) mivo_gpu_tex_of(g, i)->atlas = false;
    g->ops->flat_texel(g->user);
}

void mivo_gpu_textures_free(mivo_gpu *g) {
    if (!g) return;
    for (u32 i = 1; i <= g->tex_cap; i++) {
        mivo_gpu_tex *e = mivo_gpu_tex_of(g, i);
        g->ops->release(g->user, e, true);
        mivo_texels_free(&e->tk);
    }
    mivo_free(g->tex);
    g->tex = nullptr;
    g->tex_cap = 0;
}
