// vk_texture.cpp -- the Vulkan back end's table of texture functions (the table's bookkeeping is
// gpu_texture.cpp's): textures as images of their own or places in the shared atlas, palette and
// texel uploads, the atlas's planes made anew, the flat layer's texel, and reading pixels back
// from the target and from textures.
//
// Guarantees: before an image a submitted frame may still read is freed or replaced, queued
// uploads are flushed and the frame is waited for; a read-back that cannot complete leaves the
// caller's buffer untouched.
#include "gfx/vk_private.h"

#include <cstring>
#include <initializer_list>

namespace {

const vk::Flags TEX_USE = vk::IMAGE_USAGE_TRANSFER_SRC_BIT | vk::IMAGE_USAGE_TRANSFER_DST_BIT | vk::IMAGE_USAGE_SAMPLED_BIT;

vk_tex *tex_of(mivo_gpu_tex *e) { return reinterpret_cast<vk_tex *>(e); }
const vk_tex *tex_of(const mivo_gpu_tex *e) { return reinterpret_cast<const vk_tex *>(e); }

// Reads rows of an image's rectangle (bpp bytes a pixel, tightly packed) into the read-back
// buffer, whose mapping it answers (null when it cannot); valid until the next read.
const u8 *read_image(mivo_vk *v, const vk_image *im, int x, int y, int w, int h, int bpp) {
    if (!im->image || v->lost) return nullptr;
    u64 bytes = (u64)w * h * bpp;
    if (!v->rbuf.buf || v->rbuf.size < bytes) {
        vk_buffer nb{};
        if (!vk_buffer_make(v, &nb, bytes < 65536 ? 65536 : bytes, vk::BUFFER_USAGE_TRANSFER_DST_BIT, true))
            return nullptr;
        vk_buffer_free(v, &v->rbuf);
        v->rbuf = nb;
    }
    vk_flush_uploads(v);
    // The frame in flight is not waited for first: the copy is submitted behind it on the same
    // queue, and the barrier before the copy orders it after everything submitted earlier, so
    // the one wait for the copy covers the frame too (one round through the queue, not two).
    if (!vk_one_begin(v)) return nullptr;
    vk_barrier(v, v->ucmd);
    vk::BufferImageCopy c{0, 0, 0, {vk::IMAGE_ASPECT_COLOR_BIT, 0, 0, 1}, {x, y, 0}, {(u32)w, (u32)h, 1}};
    v->f.vkCmdCopyImageToBuffer(v->ucmd, im->image, vk::IMAGE_LAYOUT_GENERAL, v->rbuf.buf, 1, &c);
    vk_barrier(v, v->ucmd);
    if (!vk_one_end(v)) return nullptr;
    return (const u8 *)v->rbuf.map;
}

// The images of e, freed once nothing submitted can read them.
void tex_release(void *user, mivo_gpu_tex *at, bool idle) {
    mivo_vk *v = vk_of(user);
    vk_tex *e = tex_of(at);
    if (!e->set && !e->index.image && !e->pal.image && !e->direct.image) return;
    if (!idle) {
        vk_flush_uploads(v);
        vk_wait_all(v);
    }
    vk_set_free(v, &e->set);
    vk_image_free(v, &e->index);
    vk_image_free(v, &e->pal);
    vk_image_free(v, &e->direct);
}

bool tex_has_direct(const mivo_gpu_tex *e) { return tex_of(e)->direct.image != 0; }
bool tex_has_palette(const mivo_gpu_tex *e) { return tex_of(e)->pal.image != 0; }

bool tex_make_direct(void *user, mivo_gpu_tex *at, const u8 *rgba) {
    mivo_vk *v = vk_of(user);
    vk_tex *e = tex_of(at);
    if (vk_image_make(v, &e->direct, vk::FORMAT_R8G8B8A8_UNORM, at->w, at->h, TEX_USE, vk::IMAGE_ASPECT_COLOR_BIT)) {
        vk_image_upload(v, &e->direct, 0, 0, at->w, at->h, rgba, 4, at->w);
        e->set = vk_set_make(v, nullptr, nullptr, &e->direct);
    }
    if (e->set) return true;
    tex_release(v, at, false);
    return false;
}

bool tex_make_indexed(void *user, mivo_gpu_tex *at) {
    mivo_vk *v = vk_of(user);
    vk_tex *e = tex_of(at);
    bool ok = vk_image_make(v, &e->index, vk::FORMAT_R8_UINT, at->w, at->h, TEX_USE, vk::IMAGE_ASPECT_COLOR_BIT) &&
              vk_image_make(v, &e->pal, vk::FORMAT_R8G8B8A8_UNORM, 256, at->rows, TEX_USE, vk::IMAGE_ASPECT_COLOR_BIT);
    if (ok) e->set = vk_set_make(v, &e->index, &e->pal, nullptr);
    if (e->set) return true;
    tex_release(v, at, false);
    return false;
}

void tex_upload_index(void *user, mivo_gpu_tex *at, const mivo_texture *t, int x, int y, int w, int h) {
    mivo_vk *v = vk_of(user);
    const vk_image *im = at->atlas ? &v->atlas_index : &tex_of(at)->index;
    int ox = at->atlas ? at->ax : 0, oy = at->atlas ? at->ay : 0;
    vk_image_upload(v, im, ox + x, oy + y, w, h, t->index + (size_t)y * t->w + x, 1, (int)t->w);
}

void tex_upload_palette(void *user, mivo_gpu_tex *at, const u8 *rgba, int rows) {
    mivo_vk *v = vk_of(user);
    if (at->atlas) vk_image_upload(v, &v->atlas_pal, 0, at->pbase, 256, rows, rgba, 4, 256);
    else vk_image_upload(v, &tex_of(at)->pal, 0, 0, 256, rows, rgba, 4, 256);
}

bool tex_read(void *user, mivo_gpu_tex *at, int x, int y, int w, int h, u8 *px) {
    mivo_vk *v = vk_of(user);
    vk_tex *e = tex_of(at);
    bool direct = at->mode == 2;
    const vk_image *im = direct ? &e->direct : at->atlas ? &v->atlas_index : &e->index;
    const int bpp = direct ? 4 : 1;
    const u8 *got = read_image(v, im, x, y, w, h, bpp);
    if (got) memcpy(px, got, (size_t)w * h * bpp);
    return got != nullptr;
}

// New planes are made before the old ones go, so a failure leaves the atlas drawable as it was.
bool tex_atlas_remake(void *user, bool index, int h, bool pal, int pal_h) {
    mivo_vk *v = vk_of(user);
    vk_flush_uploads(v);
    vk_wait_all(v);
    vk_image ni{}, np{};
    bool ok = (!index || vk_image_make(v, &ni, vk::FORMAT_R8_UINT, v->gpu.atlas.w, h, TEX_USE, vk::IMAGE_ASPECT_COLOR_BIT)) &&
              (!pal || vk_image_make(v, &np, vk::FORMAT_R8G8B8A8_UNORM, 256, pal_h, TEX_USE, vk::IMAGE_ASPECT_COLOR_BIT));
    vk::DescriptorSet ns = ok ? vk_set_make(v, ni.image ? &ni : &v->atlas_index, np.image ? &np : &v->atlas_pal, nullptr) : 0;
    if (!ns) {
        vk_image_free(v, &ni);
        vk_image_free(v, &np);
        return false;
    }
    if (ni.image) vk_image_free(v, &v->atlas_index), v->atlas_index = ni;
    if (np.image) vk_image_free(v, &v->atlas_pal), v->atlas_pal = np;
    vk_set_free(v, &v->atlas_set);
    v->atlas_set = ns;
    return true;
}

void tex_flat_texel(void *user) { vk_flat_texel(vk_of(user)); }

}  // namespace

void vk_flat_texel(mivo_vk *v) {
    u8 row[1024];
    if (!mivo_gpu_frame_flat_place(&v->gpu.f, &v->gpu.atlas, row)) return;
    const u16 *t = v->gpu.f.flat_tex, *p = v->gpu.f.flat_pal;
    u8 zero = 0;
    vk_image_upload(v, &v->atlas_index, t[0], t[1], 1, 1, &zero, 1, 1);
    vk_image_upload(v, &v->atlas_pal, 0, p[0], 256, 1, row, 4, 256);
}

const mivo_gpu_tex_ops vk_tex_ops = {
    tex_release,      tex_has_direct, tex_has_palette, tex_make_direct,  tex_make_indexed,
    tex_upload_index, tex_upload_palette, tex_read,    tex_atlas_remake, tex_flat_texel,
};

void vk_textures_free(mivo_vk *v) { mivo_gpu_textures_free(&v->gpu); }

// ---- Read-back -------------------------------------------------------------------------------

bool mivo_vk_read_rect(void *self, int x, int y, int w, int h, u32 *out) {
    mivo_vk *v = vk_of(self);
    if (!v || !out || w < 1 || h < 1 || x < 0 || y < 0 || x > v->gpu.f.w - w || y > v->gpu.f.h - h) return false;
    mivo_vk_finish(v);
    vk_bake_pending(v);
    // Converted straight from the read-back buffer: no copy of the pixels on the way.
    const u8 *px = read_image(v, &v->color, x, y, w, h, 4);
    if (!px) return false;
    for (size_t i = 0; i < (size_t)w * h; i++) {
        const u8 *p = px + i * 4;
        out[i] = 0xFF000000u | (u32)p[0] << 16 | (u32)p[1] << 8 | p[2];
    }
    return true;
}

bool mivo_vk_read(mivo_vk *v, u32 *out) { return v && mivo_vk_read_rect(v, 0, 0, v->gpu.f.w, v->gpu.f.h, out); }

void mivo_vk_release_readback(void *self) {
    mivo_vk *v = vk_of(self);
    if (!v) return;
    vk_flush_uploads(v);
    vk_wait_all(v);
    vk_buffer_free(v, &v->rbuf);
    vk_image_free(v, &v->read_img);  // the picture presented into memory, kept between reads
    vk_buffer_free(v, &v->read_buf);
    vk_buffer_free(v, &v->stage);
    vk_buffer_free(v, &v->other.stage);
    v->stage_used = 0;
    // A pending bake still needs its stream; the buffers are filled anew at the frame's end.
    if (v->bake_pending) return;
    mivo_gpu_frame_trim(&v->gpu.f);
    mivo_gpu_stream_free(&v->bake_st);
    // Both slots' polygon and layer buffers (nothing submitted reads them after the waits);
    // each is made again at its next fill.
    for (vk_buffer *b : {&v->vbuf, &v->ibuf, &v->lvbuf, &v->libuf, &v->other.vbuf, &v->other.ibuf, &v->other.lvbuf,
                         &v->other.libuf})
        vk_buffer_free(v, b);
    v->layers_filled = false;
}
