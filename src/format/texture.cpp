// texture.cpp -- TIM parsing and decoding. Every size is checked against the data before it
// is read, in 64-bit arithmetic or by subtracting from what remains, so no check can wrap.
#include "format/texture.h"

#include "util/owned.h"

#include <cstring>

namespace {

constexpr u32 TIM_MAGIC = 16;
constexpr u32 TIM_HAS_CLUT = 8;    // flags bit: a CLUT block follows the header
constexpr size_t TIM_HEAD = 8;     // magic and flags
constexpr size_t CLUT_COLOURS = 20;  // offset of the first CLUT colour
constexpr size_t BLOCK_HEAD = 12;  // length, x, y, width, height of a block

// Pixel width of the texture for each pixel mode, from the image width in 16-bit units.
u32 pixel_width(u32 pmode, u32 image_w) {
    switch (pmode) {
    case 0: return image_w * 4;
    case 1: return image_w * 2;
    case 2: return image_w;
    default: return image_w * 2 / 3;
    }
}

// The palette index of pixel x of row y in a 4- or 8-bit image.
inline u8 palette_index(const tim_info &t, u32 x, u32 y) {
    if (t.pmode == 0) {
        u16 word = rd16(t.pixels + 2 * ((size_t)y * t.image_w + x / 4));
        return (u8)((word >> (4 * (x % 4))) & 15);
    }
    return t.pixels[(size_t)y * 2 * t.image_w + x];
}

bool decode_palette(const tim_info &t, mivo_texture *out) {
    if (!t.has_clut || t.clut_w == 0 || t.clut_h == 0) return false;
    out->w = pixel_width(t.pmode, t.image_w);
    out->h = t.image_h;
    mivo_owned<u8> index;
    mivo_owned<u16> clut;
    if (!index.alloc((size_t)out->w * out->h) || !clut.calloc((size_t)t.clut_h * MIVO_CLUT_ROW))
        return false;
    for (u32 y = 0; y < out->h; y++)
        for (u32 x = 0; x < out->w; x++) index[(size_t)y * out->w + x] = palette_index(t, x, y);
    u32 keep = t.clut_w < MIVO_CLUT_ROW ? t.clut_w : (u32)MIVO_CLUT_ROW;
    for (u32 r = 0; r < t.clut_h; r++)
        for (u32 i = 0; i < keep; i++)
            clut[(size_t)r * MIVO_CLUT_ROW + i] = rd16(t.clut + 2 * ((size_t)r * t.clut_w + i));
    out->index = index.release();
    out->clut = clut.release();
    out->clut_count = t.clut_h;
    return true;
}

bool decode_direct(const tim_info &t, mivo_texture *out) {
    out->direct = true;
    out->w = pixel_width(t.pmode, t.image_w);
    out->h = t.image_h;
    mivo_owned<u8> rgba;
    if (!rgba.alloc((size_t)out->w * out->h * 4)) return false;
    for (u32 y = 0; y < out->h; y++) {
        const u8 *row = t.pixels + (size_t)y * 2 * t.image_w;
        u8 *dst = rgba.get() + (size_t)y * out->w * 4;
        for (u32 x = 0; x < out->w; x++, dst += 4) {
            if (t.pmode == 2) {
                rgb555_to_rgba(rd16(row + 2 * x), dst);
            } else {
                memcpy(dst, row + 3 * x, 3);
                dst[3] = 255;
            }
        }
    }
    out->rgba = rgba.release();
    return true;
}

}  // namespace

void mivo_texture_free(mivo_texture *t) {
    if (!t) return;
    mivo_free(t->index);
    mivo_free(t->rgba);
    mivo_free(t->clut);
    *t = mivo_texture{};
}

bool tim_parse(const u8 *data, size_t size, tim_info *t) {
    if (!data || !t) return false;
    *t = tim_info{};
    if (size < TIM_HEAD || rd32(data) != TIM_MAGIC) return false;
    t->flags = rd32(data + 4);
    t->pmode = t->flags & 3;
    t->has_clut = (t->flags & TIM_HAS_CLUT) != 0;
    size_t image = TIM_HEAD;
    if (t->has_clut) {
        if (size < CLUT_COLOURS) return false;
        t->clut_size = rd32(data + 8);
        t->clut_w = rd16(data + 16);
        t->clut_h = rd16(data + 18);
        if ((u64)2 * t->clut_w * t->clut_h > size - CLUT_COLOURS) return false;
        // The length is the block's own claim: it must fit in what follows the header.
        if (t->clut_size > size - TIM_HEAD) return false;
        t->clut = data + CLUT_COLOURS;
        image = TIM_HEAD + t->clut_size;
    }
    if (size - image <= BLOCK_HEAD - 1) return false;
    t->image_w = rd16(data + image + 8);
    t->image_h = rd16(data + image + 10);
    if (t->image_w == 0 || t->image_h == 0) return false;
    if ((u64)2 * t->image_w * t->image_h > size - image - BLOCK_HEAD) return false;
    t->pixels = data + image + BLOCK_HEAD;
    return true;
}

bool mivo_tim_decode(const u8 *tim, size_t tim_size, mivo_texture *out) {
    if (!out) return false;
    *out = mivo_texture{};
    tim_info t;
    if (!tim_parse(tim, tim_size, &t)) return false;
    bool ok = t.pmode <= 1 ? decode_palette(t, out) : decode_direct(t, out);
    if (!ok) mivo_texture_free(out);
    return ok;
}

void rgb555_to_rgba(u16 c, u8 out[4]) {
    out[0] = mivo_expand5(c & 31);
    out[1] = mivo_expand5((c >> 5) & 31);
    out[2] = mivo_expand5((c >> 10) & 31);
    out[3] = c == 0 ? 0 : (c & 0x8000) ? 254 : 255;
}

size_t tim_decode_rgba(const tim_info *t, u32 row, u8 *out, size_t max_bytes) {
    if (!t || !out || t->pmode == 3 || t->image_w == 0 || t->image_h == 0) return 0;
    u32 w = pixel_width(t->pmode, t->image_w), h = t->image_h;
    size_t bytes = (size_t)w * h * 4;
    if (max_bytes < bytes) return 0;
    if (t->pmode <= 1 && (!t->has_clut || !t->clut || row >= t->clut_h)) return 0;
    u64 colours = (u64)t->clut_w * t->clut_h;
    for (u32 y = 0; y < h; y++) {
        for (u32 x = 0; x < w; x++) {
            u8 *dst = out + ((size_t)y * w + x) * 4;
            if (t->pmode == 2) {
                rgb555_to_rgba(rd16(t->pixels + 2 * ((size_t)y * w + x)), dst);
                continue;
            }
            u64 n = (u64)row * t->clut_w + palette_index(*t, x, y);
            if (n >= colours) {
                memset(dst, 0, 4);
            } else {
                rgb555_to_rgba(rd16(t->clut + 2 * n), dst);
            }
        }
    }
    return bytes;
}
