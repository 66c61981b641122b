// attach.cpp -- the renderer's side of an attached OpenGL back end: attaching (settings, size,
// depth mode and every texture sent over), a frame's entries handed over in drawing order, the
// atlas repack, texture edits passed on, and read-back of the frame into the framebuffer.
//
// Invariant: while a back end is attached, r->gpu is its shared part and every texture of the
// table has been sent to it in id order.
#include "gfx/gfx_gl.h"
#include "gfx/gfx_private.h"
#include "gfx/gpu_draw.h"

namespace {

void send_all(mivo_renderer *r) {
    for (u32 i = 0; i < r->tex_count; i++)
        if (r->tex[i].w) mivo_gl_texture(r->gl, i + 1, &r->tex[i]);
}

// When the atlas ran out of room and may grow or has lost space: empty it and send again.
void repack(mivo_renderer *r) {
    mivo_gpu *g = mivo_gl_base(r->gl);
    if (!mivo_gpu_atlas_repack_wanted(&g->atlas)) return;
    mivo_gl_atlas_clear(r->gl);
    send_all(r);
    g->atlas.repacking = false;
}

}  // namespace

void mivo_gfx_attach_gl(mivo_renderer *r, mivo_gl *gl) {
    if (!r) return;
    r->gl = gl;
    r->gpu = gl ? mivo_gl_base(gl) : nullptr;
    mivo_free(r->zbuf);
    r->zbuf = nullptr;
    if (!gl) {
        if (r->depth_mode == MIVO_DEPTH_SCENE) r->depth_mode = MIVO_DEPTH_DANCERS;
        return;
    }
    mivo_gl_set_ps1_colour(gl, r->ps1_colour);
    mivo_gl_set_dither(gl, !r->no_dither);
    mivo_gl_resize(gl, r->width, r->height);
    mivo_gl_set_depth_mode(gl, r->depth_mode);
    send_all(r);
}

mivo_gl *mivo_gfx_gl(const mivo_renderer *r) { return r ? r->gl : nullptr; }

void gpu_dispatch(mivo_renderer *r) {
    repack(r);
    mivo_gpu_frame &f = r->gpu->f;
    for (u32 i = 0; i < r->item_count; i++) {
        gfx_entry &e = r->ents[r->item_ref[r->order[i]]];
        e.draw = false;
        if (e.flat) continue;
        mivo_poly &p = e.p;
        const mivo_gpu_tex *t = nullptr;
        if (p.texture == MIVO_TEX_PICTURE) {
            picture_scale(r, p);
            mivo_gl_frame_used(r->gl);
        } else if (p.texture) {
            if (!mivo_gfx_texture(r, p.texture)) continue;  // marks it used
            t = mivo_gpu_tex_of(r->gpu, p.texture);
            if (!t) continue;
        }
        f.poly_scene = e.scene;
        mivo_gpu_frame_poly(&f, &p, t);
    }
}

// Texture edits of id: texels in the rectangle, or (palette) its palette; w 0 with palette:
// the palette alone.
void gl_texture_touch(mivo_renderer *r, u32 id, int x, int y, int w, int h, bool palette) {
    const mivo_texture *t = &r->tex[id - 1];
    if (palette && w == 0) {
        if (!mivo_gl_texture_palette(r->gl, id, t)) mivo_gl_texture(r->gl, id, t);
    } else if (palette) {
        mivo_gl_texture(r->gl, id, t);
    } else if (mivo_gl_texture_rect_texels(r->gl, id, t, x, y, w, h)) {
        mivo_gl_texture_rect_upload(r->gl, id, t, x, y, w, h);
    }
}
