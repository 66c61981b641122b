// Fuzz target: random polygon lists through the renderer: raw float bits (NaN, infinities,
// huge values), unknown and freed texture ids, palette rows past the table, any blend value,
// clip bands, views, rectangles, texture edits and read-backs, over two frames so that the
// picture is sampled. Nothing may crash or write outside the framebuffer.
#include "gfx/gfx.h"

#include <cstring>
#include <vector>

namespace {

// Takes values from the front of the input. Once the bytes run out it returns zeros, so each
// parameter still gets a value, and loops must test n themselves to stop.
struct reader {
    const uint8_t *p;
    size_t n;
    template <class T>
    T get() {
        // Starts at zero, so a value cut short by the end of the input keeps zero in its missing
        // bytes. The byte copy needs no alignment and lets a float take any bit pattern.
        T v{};
        size_t k = n < sizeof v ? n : sizeof v;
        if (k) memcpy(&v, p, k);
        p += k, n -= k;
        return v;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    reader in{data, size};
    // Bits 0 and 1 set colour and dither, bits 2 and 3 the depth mode, bits 4 and 5 the optional
    // views, and bit 6 frees a texture between the frames. The view bits also decide whether bytes
    // are consumed, which shifts the meaning of all that follows.
    u8 cfg = in.get<u8>();
    mivo_renderer *r = mivo_gfx_create(1 + in.get<u8>() % 96, 1 + in.get<u8>() % 64);
    if (!r) return 0;
    mivo_gfx_set_ps1_colour(r, cfg & 1);
    mivo_gfx_set_dither(r, cfg & 2);
    mivo_gfx_set_depth_mode(r, (mivo_depth_mode)((cfg >> 2) & 3));
    if (cfg & 16) mivo_gfx_set_view(r, in.get<s16>(), in.get<s16>());
    if (cfg & 32) mivo_gfx_set_view_y0(r, in.get<s8>());

    mivo_texture t{};
    t.w = 1 + in.get<u8>() % 32, t.h = 1 + in.get<u8>() % 32, t.clut_count = 2;
    t.index = (u8 *)mivo_alloc(t.w * t.h);
    // Two palette rows of 256 two-byte entries; the polygons below ask for rows 0 to 3.
    t.clut = (u16 *)mivo_alloc(2 * 256 * 2);
    for (u32 i = 0; i < t.w * t.h; i++) t.index[i] = (u8)(i * 31);
    for (u32 i = 0; i < 512; i++) t.clut[i] = (u16)(i * 2654435761u >> 7);
    // Slot 2 is filled once the direct texture is uploaded; 77 did not come from an upload.
    u32 ids[5] = {0, mivo_gfx_upload_texture(r, &t), 0, 77, MIVO_TEX_PICTURE};
    mivo_texture d{};
    d.w = 3, d.h = 5, d.direct = true;
    // 3 x 5 pixels of 4 bytes.
    d.rgba = (u8 *)mivo_alloc(60);
    for (int i = 0; i < 60; i++) d.rgba[i] = (u8)(i * 85);
    ids[2] = mivo_gfx_upload_texture(r, &d);

    for (int frame = 0; frame < 2; frame++) {
        mivo_gfx_begin(r, in.get<u32>());
        int count = in.get<u8>() % 48;
        for (int k = 0; k < count && in.n; k++) {
            // The low four bits choose the operation, with 4 to 15 all meaning a polygon, and the
            // high bits modify it. For example 0xA9 is a polygon with four corners, raw x and y,
            // small u and raw vz.
            u8 op = in.get<u8>();
            if (op % 16 == 0) {
                mivo_gfx_set_clip_y(r, in.get<f32>(), in.get<f32>());
                mivo_gfx_set_clip_x(r, in.get<f32>(), in.get<f32>());
                continue;
            }
            if (op % 16 == 1) {
                mivo_gfx_draw_rect(r, in.get<s32>(), in.get<s32>(), in.get<s32>(), in.get<s32>(), in.get<u32>());
                continue;
            }
            if (op % 16 == 2) {
                u8 block[64];
                memset(block, op, sizeof block);
                // Offsets and sizes are signed bytes, so they can be negative or lie past a
                // texture of at most 32 texels a side.
                mivo_gfx_texture_copy_block(r, ids[1], in.get<s8>(), in.get<s8>(), in.get<s8>(), in.get<s8>(),
                                            in.get<s8>(), in.get<s8>());
                mivo_gfx_texture_write_block(r, ids[1], in.get<s8>(), in.get<s8>(), block, 8, in.get<u8>() % 9,
                                             in.get<u8>() % 9);
                u16 row[256] = {};
                // The count is any 16-bit value although row holds 256 entries, and the row number
                // reaches 3 although the table has two.
                mivo_gfx_texture_set_clut_row(r, ids[1], in.get<u8>() % 4, row, in.get<s16>());
                if (op & 64) mivo_gfx_texture_revert(r, ids[1]);
                continue;
            }
            if (op % 16 == 3) {
                if (op & 64) mivo_gfx_set_flat_layer(r, in.get<u8>() % 96, in.get<u8>() % 64);
                // Flat sections are closed only by a later polygon's flag, so begins and ends need
                // not pair up.
                mivo_gfx_flat_begin(r);
                mivo_gfx_set_group(r, in.get<s8>());
                continue;
            }
            mivo_poly p{};
            p.nverts = 3 + (op >> 7);
            // All four corners are read even for a triangle, so the corner count does not change
            // how many bytes a polygon uses.
            for (int i = 0; i < 4; i++) {
                // Mostly small coordinates, sometimes raw bits.
                if (op & 32) p.x[i] = in.get<f32>(), p.y[i] = in.get<f32>();
                else p.x[i] = (f32)in.get<s8>(), p.y[i] = (f32)in.get<s8>();
                p.u[i] = (op & 16) ? in.get<f32>() : (f32)in.get<s8>();
                p.v[i] = (f32)in.get<s8>();
                p.vz[i] = (op & 8) ? in.get<f32>() : 0;
                p.r[i] = in.get<u8>(), p.g[i] = in.get<u8>(), p.b[i] = in.get<u8>();
                p.depth[i] = in.get<s16>();
            }
            p.texture = ids[in.get<u8>() % 5];
            p.clut_row = in.get<u8>() % 4;
            p.blend = (mivo_blend)(in.get<u8>() % 7);
            u8 flags = in.get<u8>();
            p.double_sided = flags & 1, p.cull_cw = flags & 2, p.mask = flags & 4, p.zgroup = flags & 8;
            p.sort_set = flags & 16;
            // Read only when the flag is set; otherwise the depth stays zero and no input is used.
            if (p.sort_set) p.sort_depth = in.get<f32>();
            if (flags & 32) mivo_gfx_submit_front(r, &p);
            else mivo_gfx_submit(r, &p);
            if (flags & 64) mivo_gfx_flat_end(r);
        }
        mivo_gfx_end(r);
        mivo_gfx_draw_rect(r, in.get<s8>(), in.get<s8>(), in.get<s8>(), in.get<s8>(), in.get<u32>());
        int pw, ph;
        mivo_gfx_present_pixels(r, &pw, &ph);
        u32 out[64];
        // Widths run from 0 to 69 and heights from 0 to 2, so a request can ask for more than the
        // 64 entries of out.
        mivo_gfx_read_rect(r, in.get<s8>(), in.get<s8>(), in.get<u8>() % 70, in.get<u8>() % 3, out, 64);
        // ids[1] keeps its value, so the second frame draws with and edits a freed texture id.
        if (frame == 0 && (cfg & 64)) mivo_gfx_free_texture(r, ids[1]);
    }
    mivo_gfx_destroy(r);
    return 0;
}
