// vk_texture.cpp -- the device side of the renderer's texture table on the Vulkan back end:
// textures as images of their own or places in the shared atlas, palette and rectangle updates,
// the atlas's growth and emptying, the flat layer's texel, and reading pixels back from the
// target and from textures.
//
// Guarantees: before an image a submitted frame may still read is freed or replaced, queued
// uploads are flushed and the frame is waited for; a read-back that cannot complete leaves the
// caller's buffer untouched.
#include "gfx/vk_private.h"

#include <cstring>

namespace {

const vk::Flags TEX_USE = vk::IMAGE_USAGE_TRANSFER_SRC_BIT | vk::IMAGE_USAGE_TRANSFER_DST_BIT | vk::IMAGE_USAGE_SAMPLED_BIT;

vk_tex *entry(mivo_vk *v, u32 id) { return id >= 1 && id <= v->tex_cap ? &v->tex[id - 1] : nullptr; }

bool grow_table(mivo_vk *v, u32 id) {
    if (id <= v->tex_cap) return true;
    u32 cap = v->tex_cap < 16 ? 16 : v->tex_cap < 32 ? 32 : v->tex_cap;
    while (cap < id) cap *= 2;
    vk_tex *t = (vk_tex *)mivo_realloc(v->tex, (size_t)cap * sizeof(vk_tex));
    if (!t) return false;
    memset((void *)(t + v->tex_cap), 0, (size_t)(cap - v->tex_cap) * sizeof(vk_tex));
    v->tex = t;
    v->tex_cap = cap;
    v->gpu.tex = &t[0].at;
    v->gpu.tex_cap = cap;
    return true;
}

// The images of e, freed once nothing submitted can read them.
void free_images(mivo_vk *v, vk_tex *e) {
    if (!e->set && !e->index.image && !e->pal.image && !e->direct.image) return;
    vk_flush_uploads(v);
    vk_wait_all(v);
    vk_set_free(v, &e->set);
    vk_image_free(v, &e->index);
    vk_image_free(v, &e->pal);
    vk_image_free(v, &e->direct);
}

void drop_entry(mivo_vk *v, vk_tex *e) {
    v->gpu.atlas.layout++;
    mivo_texels_free(&e->at.tk);
    free_images(v, e);
    if (e->at.atlas) v->gpu.atlas.lost += (long)e->at.w * e->at.h;
    e->at = mivo_gpu_tex{};
}

void upload_index(mivo_vk *v, vk_tex *e, const mivo_texture *t, int x, int y, int w, int h) {
    const vk_image *im = e->at.atlas ? &v->atlas_index : &e->index;
    int ox = e->at.atlas ? e->at.ax : 0, oy = e->at.atlas ? e->at.ay : 0;
    vk_image_upload(v, im, ox + x, oy + y, w, h, t->index + (size_t)y * t->w + x, 1, (int)t->w);
}

bool upload_palette(mivo_vk *v, vk_tex *e, const mivo_texture *t) {
    u8 *rgba = mivo_gpu_palette_rgba(t);
    if (!rgba) return false;
    if (e->at.atlas) vk_image_upload(v, &v->atlas_pal, 0, e->at.pbase, 256, (int)t->clut_count, rgba, 4, 256);
    else vk_image_upload(v, &e->pal, 0, 0, 256, (int)t->clut_count, rgba, 4, 256);
    mivo_free(rgba);
    return true;
}

// Reads rows of an image's rectangle into dst (bpp bytes a pixel, tightly packed).
bool read_image(mivo_vk *v, const vk_image *im, int x, int y, int w, int h, int bpp, u8 *dst) {
    if (!im->image || v->lost) return false;
    u64 bytes = (u64)w * h * bpp;
    if (!v->rbuf.buf || v->rbuf.size < bytes) {
        vk_buffer nb{};
        if (!vk_buffer_make(v, &nb, bytes < 65536 ? 65536 : bytes, vk::BUFFER_USAGE_TRANSFER_DST_BIT, true)) return false;
        vk_buffer_free(v, &v->rbuf);
        v->rbuf = nb;
    }
    vk_flush_uploads(v);
    vk_wait_frame(v);
    if (!vk_one_begin(v)) return false;
    vk_barrier(v, v->ucmd);
    vk::BufferImageCopy c{0, 0, 0, {vk::IMAGE_ASPECT_COLOR_BIT, 0, 0, 1}, {x, y, 0}, {(u32)w, (u32)h, 1}};
    v->f.vkCmdCopyImageToBuffer(v->ucmd, im->image, vk::IMAGE_LAYOUT_GENERAL, v->rbuf.buf, 1, &c);
    vk_barrier(v, v->ucmd);
    if (!vk_one_end(v)) return false;
    memcpy(dst, v->rbuf.map, (size_t)bytes);
    return true;
}

}  // namespace

void vk_flat_texel(mivo_vk *v) {
    u8 row[1024];
    if (!mivo_gpu_frame_flat_place(&v->gpu.f, &v->gpu.atlas, row)) return;
    const u16 *t = v->gpu.f.flat_tex, *p = v->gpu.f.flat_pal;
    u8 zero = 0;
    vk_image_upload(v, &v->atlas_index, t[0], t[1], 1, 1, &zero, 1, 1);
    vk_image_upload(v, &v->atlas_pal, 0, p[0], 256, 1, row, 4, 256);
}

void vk_textures_free(mivo_vk *v) {
    for (u32 i = 0; i < v->tex_cap; i++) {
        vk_tex &e = v->tex[i];
        vk_set_free(v, &e.set);
        vk_image_free(v, &e.index);
        vk_image_free(v, &e.pal);
        vk_image_free(v, &e.direct);
        mivo_texels_free(&e.at.tk);
    }
}

void mivo_vk_texture(mivo_vk *v, u32 id, const mivo_texture *t) {
    if (!v || id == 0) return;
    if (id > v->tex_cap && (!t || !grow_table(v, id))) return;
    vk_tex *e = entry(v, id);
    bool order = v->gpu.f.order_on;
    if (t && mivo_gpu_tex_in_place(&e->at, t) && t->index && t->clut) {
        if ((u32)e->at.rows != t->clut_count) v->gpu.atlas.layout++;
        e->at.rows = (int)t->clut_count;
        upload_index(v, e, t, 0, 0, (int)t->w, (int)t->h);
        upload_palette(v, e, t);
        if (order) mivo_gpu_tex_keep(&v->gpu.atlas, &e->at, t, 0, 0, (int)t->w, (int)t->h, true);
        return;
    }
    mivo_texels keep;
    bool kept;
    if (mivo_gpu_tex_repack_keep(&v->gpu.atlas, &e->at, t, e->direct.image != 0, &keep, &kept)) return;
    drop_entry(v, e);
    if (!t || t->w == 0 || t->h == 0) {
        mivo_texels_free(&keep);
        return;
    }
    e->at.w = (int)t->w, e->at.h = (int)t->h;
    if (t->direct) {
        u8 *rgba = mivo_gpu_direct_rgba(t);
        if (!rgba) return;
        if (vk_image_make(v, &e->direct, vk::FORMAT_R8G8B8A8_UNORM, (int)t->w, (int)t->h, TEX_USE,
                          vk::IMAGE_ASPECT_COLOR_BIT)) {
            vk_image_upload(v, &e->direct, 0, 0, (int)t->w, (int)t->h, rgba, 4, (int)t->w);
            e->set = vk_set_make(v, nullptr, nullptr, &e->direct);
        }
        mivo_free(rgba);
        if (!e->set) {
            free_images(v, e);
            return;
        }
        e->at.mode = 2;
        if (order) mivo_gpu_tex_keep(&v->gpu.atlas, &e->at, t, 0, 0, (int)t->w, (int)t->h, false);
        return;
    }
    if (!t->index || !t->clut || !t->clut_count) {
        mivo_texels_free(&keep);
        return;
    }
    e->at.rows = (int)t->clut_count;
    if (!mivo_gpu_atlas_put(&v->gpu.atlas, &e->at)) {
        bool ok = vk_image_make(v, &e->index, vk::FORMAT_R8_UINT, (int)t->w, (int)t->h, TEX_USE, vk::IMAGE_ASPECT_COLOR_BIT) &&
                  vk_image_make(v, &e->pal, vk::FORMAT_R8G8B8A8_UNORM, 256, (int)t->clut_count, TEX_USE,
                                vk::IMAGE_ASPECT_COLOR_BIT);
        if (ok) e->set = vk_set_make(v, &e->index, &e->pal, nullptr);
        if (!e->set) {
            free_images(v, e);
            mivo_texels_free(&keep);
            return;
        }
    }
    if (!upload_palette(v, e, t)) {
        mivo_texels_free(&keep);
        return;  // mode 0: not drawn
    }
    upload_index(v, e, t, 0, 0, (int)t->w, (int)t->h);
    e->at.mode = 1;
    if (kept) e->at.tk = keep;
    else if (order) mivo_gpu_tex_keep(&v->gpu.atlas, &e->at, t, 0, 0, (int)t->w, (int)t->h, true);
}

bool mivo_vk_texture_palette(mivo_vk *v, u32 id, const mivo_texture *t) {
    vk_tex *e = v ? entry(v, id) : nullptr;
    if (!e || !t || t->direct || e->at.mode != 1 || !mivo_gpu_tex_same_size(&e->at, t) || t->clut_count == 0 ||
        !mivo_gpu_tex_same_rows(&e->at, t) || !(e->at.atlas || e->pal.image))
        return false;
    if (v->gpu.f.order_on && !mivo_texels_palette_keeps(&e->at.tk, t, (int)t->clut_count)) return false;
    if (!upload_palette(v, e, t)) return false;
    if (v->gpu.f.order_on) mivo_texels_palette(&e->at.tk, t, (int)t->clut_count, &v->gpu.atlas.texels_count);
    return true;
}

void mivo_vk_texture_rect(mivo_vk *v, u32 id, const mivo_texture *t, int x, int y, int w, int h) {
    vk_tex *e = v ? entry(v, id) : nullptr;
    if (e && t && t->index && !t->direct && e->at.mode == 1 && mivo_gpu_tex_same_size(&e->at, t) &&
        mivo_gpu_tex_rect_ok(&e->at, x, y, w, h)) {
        upload_index(v, e, t, x, y, w, h);
        if (v->gpu.f.order_on) mivo_gpu_tex_keep(&v->gpu.atlas, &e->at, t, x, y, w, h, false);
        return;
    }
    mivo_vk_texture(v, id, t);
}

bool mivo_vk_texture_read(mivo_vk *v, u32 id, mivo_texture *out) {
    vk_tex *e = v ? entry(v, id) : nullptr;
    if (!e || !out || e->at.mode == 0) return false;
    int w = e->at.w, h = e->at.h;
    bool direct = e->at.mode == 2;
    const vk_image *im = direct ? &e->direct : e->at.atlas ? &v->atlas_index : &e->index;
    int ox = !direct && e->at.atlas ? e->at.ax : 0, oy = !direct && e->at.atlas ? e->at.ay : 0;
    u8 *px = (u8 *)mivo_alloc((size_t)w * h * (direct ? 4 : 1));
    if (!px || !read_image(v, im, ox, oy, w, h, direct ? 4 : 1, px)) {
        mivo_free(px);
        return false;
    }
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

void mivo_vk_atlas_clear(mivo_vk *v) {
    if (!v) return;
    mivo_gpu_atlas &a = v->gpu.atlas;
    if (a.grow || a.pal_grow) {
        vk_flush_uploads(v);
        vk_wait_all(v);
        vk_image ni{}, np{};
        int nh = a.grow ? mivo_gpu_atlas_next_h(&a) : a.h, nph = a.pal_grow ? mivo_gpu_atlas_next_pal_h(&a) : a.pal_h;
        bool ok = (!a.grow || vk_image_make(v, &ni, vk::FORMAT_R8_UINT, a.w, nh, TEX_USE, vk::IMAGE_ASPECT_COLOR_BIT)) &&
                  (!a.pal_grow ||
                   vk_image_make(v, &np, vk::FORMAT_R8G8B8A8_UNORM, 256, nph, TEX_USE, vk::IMAGE_ASPECT_COLOR_BIT));
        vk::DescriptorSet ns = ok ? vk_set_make(v, ni.image ? &ni : &v->atlas_index, np.image ? &np : &v->atlas_pal, nullptr) : 0;
        if (ns) {
            if (ni.image) vk_image_free(v, &v->atlas_index), v->atlas_index = ni, a.h = nh;
            if (np.image) vk_image_free(v, &v->atlas_pal), v->atlas_pal = np, a.pal_h = nph;
            vk_set_free(v, &v->atlas_set);
            v->atlas_set = ns;
        } else {
            vk_image_free(v, &ni);
            vk_image_free(v, &np);
        }
    }
    mivo_gpu_atlas_empty(&a);
    for (u32 i = 0; i < v->tex_cap; i++) v->tex[i].at.atlas = false;
    vk_flat_texel(v);
}

// ---- Read-back -------------------------------------------------------------------------------

bool mivo_vk_read_rect(mivo_vk *v, int x, int y, int w, int h, u32 *out) {
    if (!v || !out || w < 1 || h < 1 || x < 0 || y < 0 || x > v->gpu.f.w - w || y > v->gpu.f.h - h) return false;
    mivo_vk_finish(v);
    u8 *px = (u8 *)mivo_alloc((size_t)w * h * 4);
    if (!px || !read_image(v, &v->color, x, y, w, h, 4, px)) {
        mivo_free(px);
        return false;
    }
    for (size_t i = 0; i < (size_t)w * h; i++) {
        const u8 *p = px + i * 4;
        out[i] = 0xFF000000u | (u32)p[0] << 16 | (u32)p[1] << 8 | p[2];
    }
    mivo_free(px);
    return true;
}

bool mivo_vk_read(mivo_vk *v, u32 *out) { return v && mivo_vk_read_rect(v, 0, 0, v->gpu.f.w, v->gpu.f.h, out); }

void mivo_vk_release_readback(mivo_vk *v) {
    if (!v) return;
    vk_flush_uploads(v);
    vk_wait_all(v);
    vk_buffer_free(v, &v->rbuf);
    vk_buffer_free(v, &v->stage);
    v->stage_used = 0;
    mivo_gpu_frame_trim(&v->gpu.f);
    vk_buffer_free(v, &v->vbuf);
    vk_buffer_free(v, &v->ibuf);
}
