// attach.cpp -- the renderer's side of an attached GPU back end, whichever it is: attaching
// (settings, size, depth mode and every texture sent over), a frame's entries and GPU mesh
// faces placed and handed over in drawing order, the atlas repack, texture edits passed on
// (texel rectangles gathered until the frame's end where the back end asks for it), and
// read-back of the frame. Every call to the back end goes through its table (backend.h), once a
// frame or once an edit: never once a polygon.
//
// Invariant: while a back end with a device is attached, r->be is its handle, r->gpu its shared
// part, and every texture of the table has been sent to it in id order; at most one back end is
// attached (r->attached, which is also the software one's handle, r->be then null).
#include "gfx/backend.h"
#include "gfx/gfx_private.h"
#include "gfx/gpu_draw.h"
#include "gfx/mesh_pool.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

namespace {

constexpr u32 MESH_BATCH = 256;  // GPU mesh faces handed to the draw lists at once

void send_all(mivo_renderer *r) {
    for (u32 i = 0; i < r->tex_count; i++)
        if (r->tex[i].w) gpu_texture(r, i + 1, &r->tex[i]);
}

// When the atlas ran out of room and may grow or has lost space: empty it and send again.
void repack(mivo_renderer *r) {
    mivo_gpu *g = r->gpu;
    if (!mivo_gpu_atlas_repack_wanted(&g->atlas)) return;
    tex_fetch_all(r, false);  // the atlas is about to forget them
    mivo_gpu_atlas_clear(g);
    send_all(r);
    g->atlas.repacking = false;
}

}  // namespace

void mivo_gfx_attach(mivo_renderer *r, mivo_backend *b) {
    if (!r) return;
    r->attached = b;
    // The software back end joining a renderer that draws in software: nothing moves.
    if (b && !r->gpu && !b->ops->base(b->self)) return;
    end_rects_flush(r);      // into the back end they were meant for
    tex_fetch_all(r, true);  // from the back end that holds them, before it goes
    // The frame the device finished is the one the next software frame may sample: its pixels
    // (its flat layer with them) come over into the framebuffer. Without one there is no frame
    // before to show.
    if (r->gpu && !(b && b->ops->base(b->self))) {
        if (r->ended) flat_bake_in(r, false, 0, 0, r->width, r->height);
        r->fb_drawn = r->ended && gpu_read_frame(r);
    }
    // The mesh records live in the back end that received them: the new one starts without
    // meshes, and the raised epoch tells the scene pass to make them again there.
    mivo_gfx_mesh_reset(r);
    r->be = b;
    r->gpu = b ? b->ops->base(b->self) : nullptr;
    mivo_free(r->zbuf);
    r->zbuf = nullptr;
    if (!r->gpu) {
        r->be = nullptr;
        if (r->depth_mode == MIVO_DEPTH_SCENE) r->depth_mode = MIVO_DEPTH_DANCERS;
        return;
    }
    // The device keeps its own frame before; the framebuffer now only receives read-backs.
    mivo_free(r->fb_kept);
    r->fb_kept = nullptr;
    gpu_settings(r);
    b->ops->resize(b->self, r->width, r->height);
    send_all(r);
}

mivo_backend *mivo_gfx_backend(const mivo_renderer *r) { return r ? r->attached : nullptr; }
mivo_gfx_kind mivo_gfx_backend_kind(const mivo_renderer *r) { return mivo_backend_kind(mivo_gfx_backend(r)); }

void gpu_texture(mivo_renderer *r, u32 id, const mivo_texture *t) {
    if (r->gpu) mivo_gpu_texture(r->gpu, id, t);
}

// A device that can be lost (its table has `lost`: Vulkan) may take what it holds with it at any
// frame, and gives nothing back then: while one draws, the renderer keeps every texture's pixels,
// so that the back end after it gets them whole.
bool gpu_holds_textures(const mivo_renderer *r) {
    return r->be && !r->be->ops->lost && r->be->ops->reads_textures(r->be->self);
}

bool gpu_texture_read(mivo_renderer *r, u32 id, mivo_texture *t) {
    return gpu_holds_textures(r) && mivo_gpu_texture_read(r->gpu, id, t);
}

void gpu_settings(mivo_renderer *r) {
    if (r->be) r->be->ops->settings(r->be->self, r->ps1_colour, !r->no_dither, r->depth_mode);
}

void gpu_begin(mivo_renderer *r, u32 clear_color) {
    if (r->be) r->be->ops->begin(r->be->self, clear_color);
}

void gpu_end(mivo_renderer *r) {
    end_rects_flush(r);
    if (r->be) r->be->ops->end(r->be->self);
}

void gpu_flat_bake(mivo_renderer *r, bool later, int x, int y, int w, int h) {
    if (r->be) r->be->ops->flat_bake(r->be->self, later, x, y, w, h);
}

bool gpu_read_rect(mivo_renderer *r, int x, int y, int w, int h, u32 *out) {
    return r->be && r->be->ops->read_rect(r->be->self, x, y, w, h, out);
}

// A target left at another size (a resize the back end refused, past its largest frame, or
// missed) cannot fill the framebuffer: it is asked to take the frame's size for the next frame,
// and this frame's pixels are not read.
bool gpu_read_frame(mivo_renderer *r) {
    if (!r->be) return false;
    const mivo_gpu_frame &f = r->gpu->f;
    if (f.w == r->width && f.h == r->height) return r->be->ops->read_frame(r->be->self, r->fb);
    const int tw = f.w, th = f.h;
    r->be->ops->resize(r->be->self, r->width, r->height);
    char name[16];
    snprintf(name, sizeof name, "%s", mivo_backend_tag(r->be));
    for (char *c = name; *c; c++) *c = (char)tolower((unsigned char)*c);
    mivo_log_at(MIVO_LOG_WARNING, "%s: the target is %d x %d, the frame %d x %d: %s\n", name, tw, th, r->width,
                r->height, f.w == r->width && f.h == r->height ? "made again at the frame's size" : "not read");
    return false;
}

void gpu_release_readback(mivo_renderer *r) {
    if (r->be) r->be->ops->release_readback(r->be->self);
}

void gpu_mesh_records_drop(mivo_renderer *r) {
    if (r->be) r->be->ops->mesh_records(r->be->self, nullptr, 0, 0, 0);
}

namespace {

// The texel kinds each live face can meet, so that a face whose texels are all opaque joins the
// solid work instead of every blend pass. Recomputed only when some summary of the back end
// moved since the last look, and then only for faces whose texture's summary moved.
void mesh_texels(const mivo_gpu *g, mivo_mesh_pool *p) {
    const u32 count = g->atlas.texels_count;
    if (count == 0xFFFFFFFFu || count + 1 == p->texels_seen) return;
    p->texels_seen = count + 1;
    for (int i = 0; i < p->faces; i++) {
        mivo_mesh_pface &pf = p->f[i];
        if (pf.dead) continue;
        const mivo_gpu_tex *e = pf.texture ? mivo_gpu_tex_of(g, pf.texture) : nullptr;
        const u32 v = e ? mivo_gpu_texels_version(g, pf.texture) : 1;
        if (v == pf.texels_ver) continue;
        pf.texels_ver = v;
        if (!e) {
            pf.texels = MIVO_TEXELS_ALL;
            continue;
        }
        const mivo_mesh_rec &rec = p->v[i];
        int x0 = rec.uv[0][0], y0 = rec.uv[0][1], x1 = x0, y1 = y0;
        for (int c = 1; c < (rec.nverts == 3 ? 3 : 4); c++) {
            x0 = std::min(x0, (int)rec.uv[c][0]), x1 = std::max(x1, (int)rec.uv[c][0]);
            y0 = std::min(y0, (int)rec.uv[c][1]), y1 = std::max(y1, (int)rec.uv[c][1]);
        }
        pf.texels = mivo_texels_of(mivo_gpu_texels(g, pf.texture), e->mode, e->w, e->h, e->rows, rec.row, x0, y0, x1, y1);
    }
}

}  // namespace

// The pool's faces placed in the atlas for this frame, their texel kinds brought up to date;
// records that changed and the frame's rows sent to the back end.
void gpu_mesh_prepare(mivo_renderer *r) {
    mivo_mesh_pool *p = r->mesh_pool;
    if (!p || !p->used || !r->be || !r->gpu) return;
    mivo_gpu_frame &f = r->gpu->f;
    if (p->layout != r->gpu->atlas.layout) p->layout = r->gpu->atlas.layout, p->texels_seen = 0;
    for (int i = 0; i < p->faces; i++) {
        mivo_mesh_pface &pf = p->f[i];
        const mivo_gpu_tex *t = nullptr;
        if (pf.texture && mivo_gfx_texture(r, pf.texture)) t = mivo_gpu_tex_of(r->gpu, pf.texture);  // marks it used
        u16 tex[4], pal[4];
        const bool was_dead = pf.dead;
        pf.dead = !mivo_gpu_frame_mesh_place(&f, t, &pf, tex, pal);
        if (was_dead && !pf.dead) pf.texels_ver = 0, p->texels_seen = 0;  // its kinds were not kept while dead
        mivo_mesh_rec &rec = p->v[i];
        if (pf.dead) std::memcpy(tex, rec.tex, sizeof tex), std::memcpy(pal, rec.pal, sizeof pal), pal[3] = 1;
        if (std::memcmp(rec.tex, tex, sizeof tex) || std::memcmp(rec.pal, pal, sizeof pal)) {
            std::memcpy(rec.tex, tex, sizeof tex);
            std::memcpy(rec.pal, pal, sizeof pal);
            mivo_mesh_pool_touch(p, i, i + 1);
        }
    }
    mesh_texels(r->gpu, p);
    const s32 *recs = (const s32 *)(const void *)p->v;
    // Records the back end did not take (its mesh programs are missing for now) stay changed.
    if (p->dirty0 < p->dirty1 &&
        r->be->ops->mesh_records(r->be->self, recs, (u32)p->dirty0, (u32)(p->dirty1 - p->dirty0), (u32)p->faces))
        p->dirty0 = p->dirty1 = 0;
    r->be->ops->mesh_frame(r->be->self, &p->node_m[0][0][0], &p->node_l[0][0][0], &p->mesh_i[0][0][0],
                           &p->mesh_f[0][0][0], !p->floats);
}

void gpu_dispatch(mivo_renderer *r) {
    repack(r);
    gpu_mesh_prepare(r);
    mivo_gpu_frame &f = r->gpu->f;
    // Consecutive mesh faces go over in batches; a dead face (its texture has no place) is not drawn.
    u32 batch[MESH_BATCH], batched = 0;
    bool picture = false;  // the frame samples the previous one: the back end is told once
    auto hand_over = [&] {
        if (batched) mivo_gpu_frame_mesh_faces(&f, r->mesh_pool->f, (u32)r->mesh_pool->faces, batch, (int)batched);
        r->mesh_drawn += (int)batched;
        batched = 0;
    };
    for (u32 i = 0; i < r->item_count; i++) {
        u32 ref = r->item_ref[r->order[i]];
        if (ref & MIVO_MESH_REF) {
            u32 face = ref & ~MIVO_MESH_REF;
            if (face >= (u32)r->mesh_pool->faces || r->mesh_pool->f[face].dead) continue;
            batch[batched++] = face;
            if (batched == MESH_BATCH) hand_over();
            continue;
        }
        hand_over();
        gfx_entry &e = r->ents[ref];
        e.draw = false;
        if (e.flat) continue;
        mivo_poly &p = e.p;
        const mivo_gpu_tex *t = nullptr;
        if (p.texture == MIVO_TEX_PICTURE) {
            picture_scale(r, p);
            picture = true;
        } else if (p.texture) {
            if (!mivo_gfx_texture(r, p.texture)) continue;  // marks it used
            t = mivo_gpu_tex_of(r->gpu, p.texture);
            if (!t) continue;
        }
        f.poly_scene = e.scene;
        mivo_gpu_frame_poly(&f, &p, t);
    }
    hand_over();
    if (picture) mivo_gpu_picture_want(r->gpu);
}

namespace {

// A texture rewritten many times in a frame (a font page, a movie) is uploaded once at the
// frame's end as the box around its rectangles. When the rectangle cannot go in place the
// texture was re-sent whole, so its pending box has nothing left to do.
void end_rect_mark(mivo_renderer *r, u32 id, int x, int y, int w, int h) {
    end_rect *q = r->end_rects;
    int i = 0;
    while (i < r->end_rect_n && q[i].id != id) i++;
    if (!mivo_gpu_texture_rect(r->gpu, id, &r->tex[id - 1], x, y, w, h, false)) {
        if (i < r->end_rect_n) q[i] = q[--r->end_rect_n];
        return;
    }
    if (i < r->end_rect_n) {
        q[i].x0 = std::min(q[i].x0, x), q[i].y0 = std::min(q[i].y0, y);
        q[i].x1 = std::max(q[i].x1, x + w), q[i].y1 = std::max(q[i].y1, y + h);
        return;
    }
    if (r->end_rect_n == END_RECTS) end_rects_flush(r);
    q[r->end_rect_n++] = {id, x, y, x + w, y + h};
}

}  // namespace

// Texture edits of id: texels in the rectangle, or (palette) its palette; w 0 with palette:
// the palette alone.
void gpu_texture_touch(mivo_renderer *r, u32 id, int x, int y, int w, int h, bool palette) {
    const mivo_texture *t = &r->tex[id - 1];
    mivo_gpu *g = r->gpu;
    // A palette the GPU copy cannot take alone goes with the whole texture, pixels read back.
    if (palette && w == 0) {
        if (!mivo_gpu_texture_palette(g, id, t) && tex_fetch(r, id, true)) mivo_gpu_texture(g, id, t);
    } else if (palette) {
        mivo_gpu_texture(g, id, t);
    } else if (r->be->ops->rects_at_end) {
        end_rect_mark(r, id, x, y, w, h);
    } else {
        mivo_gpu_texture_rect(g, id, t, x, y, w, h, true);
    }
}

void end_rects_flush(mivo_renderer *r) {
    for (int i = 0; i < r->end_rect_n; i++) {
        const end_rect &q = r->end_rects[i];
        if (r->gpu && q.id >= 1 && q.id <= r->tex_count && r->tex[q.id - 1].w)
            mivo_gpu_texture_rect_upload(r->gpu, q.id, &r->tex[q.id - 1], q.x0, q.y0, q.x1 - q.x0, q.y1 - q.y0);
    }
    r->end_rect_n = 0;
}
