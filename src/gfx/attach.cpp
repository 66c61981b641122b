// attach.cpp -- the renderer's side of an attached GPU back end (OpenGL or Vulkan): attaching
// (settings, size, depth mode and every texture sent over), a frame's entries and GPU mesh
// faces placed and handed over in drawing order, the atlas repack, texture edits passed on
// (OpenGL texel rectangles gathered until the frame's end), and read-back of the frame.
//
// Invariant: while a back end is attached, r->gpu is its shared part and every texture of the
// table has been sent to it in id order; at most one back end is attached.
#include "gfx/gfx_gl.h"
#include "gfx/gfx_vk.h"
#include "gfx/gfx_private.h"
#include "gfx/gpu_draw.h"
#include "gfx/mesh_pool.h"

#include <algorithm>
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
    mivo_gl_atlas_clear(r->gl);
    mivo_vk_atlas_clear(r->vk);
    send_all(r);
    g->atlas.repacking = false;
}

void attach(mivo_renderer *r, mivo_gl *gl, mivo_vk *vk) {
    gl_rects_flush(r);  // into the back end they were meant for
    tex_fetch_all(r, true);  // from the back end that holds them, before it goes
    // The mesh records live in the back end that received them: the new one starts without
    // meshes, and the raised epoch tells the scene pass to make them again there.
    mivo_gfx_mesh_reset(r);
    r->gl = gl;
    r->vk = vk;
    r->gpu = gl ? mivo_gl_base(gl) : vk ? mivo_vk_base(vk) : nullptr;
    mivo_free(r->zbuf);
    r->zbuf = nullptr;
    if (!r->gpu) {
        if (r->depth_mode == MIVO_DEPTH_SCENE) r->depth_mode = MIVO_DEPTH_DANCERS;
        return;
    }
    gpu_settings(r);
    mivo_gl_resize(gl, r->width, r->height);
    mivo_vk_resize(vk, r->width, r->height);
    send_all(r);
}

}  // namespace

void mivo_gfx_attach_gl(mivo_renderer *r, mivo_gl *gl) {
    if (r) attach(r, gl, nullptr);
}

void mivo_gfx_attach_vk(mivo_renderer *r, mivo_vk *vk) {
    if (r) attach(r, nullptr, vk);
}

mivo_gl *mivo_gfx_gl(const mivo_renderer *r) { return r ? r->gl : nullptr; }
mivo_vk *mivo_gfx_vk(const mivo_renderer *r) { return r ? r->vk : nullptr; }

void gpu_texture(mivo_renderer *r, u32 id, const mivo_texture *t) {
    if (r->gl) mivo_gl_texture(r->gl, id, t);
    if (r->vk) mivo_vk_texture(r->vk, id, t);
}

void gpu_settings(mivo_renderer *r) {
    if (r->gl) {
        mivo_gl_set_ps1_colour(r->gl, r->ps1_colour);
        mivo_gl_set_dither(r->gl, !r->no_dither);
        mivo_gl_set_depth_mode(r->gl, r->depth_mode);
    }
    if (r->vk) {
        mivo_vk_set_ps1_colour(r->vk, r->ps1_colour);
        mivo_vk_set_dither(r->vk, !r->no_dither);
        mivo_vk_set_depth_mode(r->vk, r->depth_mode);
    }
}

void gpu_begin(mivo_renderer *r, u32 clear_color) {
    mivo_gl_begin(r->gl, clear_color);
    mivo_vk_begin(r->vk, clear_color);
}

void gpu_end(mivo_renderer *r) {
    gl_rects_flush(r);
    mivo_gl_end(r->gl);
    mivo_vk_end(r->vk);
}

void gpu_flat_bake(mivo_renderer *r, bool later, int x, int y, int w, int h) {
    mivo_gl_flat_bake(r->gl);
    if (later) mivo_vk_flat_bake_later(r->vk, x, y, w, h);
    else mivo_vk_flat_bake(r->vk, x, y, w, h);
}

bool gpu_read_rect(mivo_renderer *r, int x, int y, int w, int h, u32 *out) {
    if (r->gl && x == 0 && y == 0 && w == r->width && h == r->height) return mivo_gl_read(r->gl, out);
    if (r->gl) return mivo_gl_read_rect(r->gl, x, y, w, h, out);
    return r->vk && mivo_vk_read_rect(r->vk, x, y, w, h, out);
}

void gpu_release_readback(mivo_renderer *r) {
    mivo_gl_release_readback(r->gl);
    mivo_vk_release_readback(r->vk);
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
    if (!p || !p->used || (!r->gl && !r->vk) || !r->gpu) return;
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
    if (p->dirty0 < p->dirty1) {
        u32 first = (u32)p->dirty0, count = (u32)(p->dirty1 - p->dirty0);
        mivo_gl_mesh_records(r->gl, recs, first, count, (u32)p->faces);
        mivo_vk_mesh_records(r->vk, recs, first, count, (u32)p->faces);
    }
    p->dirty0 = p->dirty1 = 0;
    mivo_gl_mesh_frame(r->gl, &p->node_m[0][0][0], &p->node_l[0][0][0], &p->mesh_i[0][0][0], &p->mesh_f[0][0][0],
                       !p->floats);
    mivo_vk_mesh_frame(r->vk, &p->node_m[0][0][0], &p->node_l[0][0][0], &p->mesh_i[0][0][0], &p->mesh_f[0][0][0],
                       !p->floats);
}

void gpu_dispatch(mivo_renderer *r) {
    repack(r);
    gpu_mesh_prepare(r);
    mivo_gpu_frame &f = r->gpu->f;
    // Consecutive mesh faces go over in batches; a dead face (its texture has no place) is not drawn.
    u32 batch[MESH_BATCH], batched = 0;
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
            if (r->gl) mivo_gl_frame_used(r->gl);
            if (r->vk) mivo_vk_frame_used(r->vk);
        } else if (p.texture) {
            if (!mivo_gfx_texture(r, p.texture)) continue;  // marks it used
            t = mivo_gpu_tex_of(r->gpu, p.texture);
            if (!t) continue;
        }
        f.poly_scene = e.scene;
        mivo_gpu_frame_poly(&f, &p, t);
    }
    hand_over();
}

// Texture edits of id: texels in the rectangle, or (palette) its palette; w 0 with palette:
// the palette alone.
void gl_texture_touch(mivo_renderer *r, u32 id, int x, int y, int w, int h, bool palette) {
    const mivo_texture *t = &r->tex[id - 1];
    // A palette the GPU copy cannot take alone goes with the whole texture, pixels read back.
    if (r->vk) {
        if (palette && w == 0) {
            if (!mivo_vk_texture_palette(r->vk, id, t) && tex_fetch(r, id, true)) mivo_vk_texture(r->vk, id, t);
        } else if (palette) {
            mivo_vk_texture(r->vk, id, t);
        } else {
            mivo_vk_texture_rect(r->vk, id, t, x, y, w, h);
        }
        return;
    }
    if (palette && w == 0) {
        if (!mivo_gl_texture_palette(r->gl, id, t) && tex_fetch(r, id, true)) mivo_gl_texture(r->gl, id, t);
    } else if (palette) {
        mivo_gl_texture(r->gl, id, t);
    } else {
        gl_rect_mark(r, id, x, y, w, h);
    }
}

// A texture rewritten many times in a frame (a font page, a movie) is uploaded once at the
// frame's end as the box around its rectangles. When the rectangle cannot go in place the
// texture was re-sent whole, so its pending box has nothing left to do.
void gl_rect_mark(mivo_renderer *r, u32 id, int x, int y, int w, int h) {
    gl_rect *q = r->gl_rects;
    int i = 0;
    while (i < r->gl_rect_n && q[i].id != id) i++;
    if (!mivo_gl_texture_rect_texels(r->gl, id, &r->tex[id - 1], x, y, w, h)) {
        if (i < r->gl_rect_n) q[i] = q[--r->gl_rect_n];
        return;
    }
    if (i < r->gl_rect_n) {
        q[i].x0 = std::min(q[i].x0, x), q[i].y0 = std::min(q[i].y0, y);
        q[i].x1 = std::max(q[i].x1, x + w), q[i].y1 = std::max(q[i].y1, y + h);
        return;
    }
    if (r->gl_rect_n == GL_RECTS) gl_rects_flush(r);
    q[r->gl_rect_n++] = {id, x, y, x + w, y + h};
}

void gl_rects_flush(mivo_renderer *r) {
    for (int i = 0; i < r->gl_rect_n; i++) {
        const gl_rect &q = r->gl_rects[i];
        if (r->gl && q.id >= 1 && q.id <= r->tex_count && r->tex[q.id - 1].w)
            mivo_gl_texture_rect_upload(r->gl, q.id, &r->tex[q.id - 1], q.x0, q.y0, q.x1 - q.x0, q.y1 - q.y0);
    }
    r->gl_rect_n = 0;
}
