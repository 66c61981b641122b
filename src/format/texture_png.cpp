// texture_png.cpp -- texture PNG pairs. A palette colour c becomes the pixel
// (expand5(red), expand5(green), expand5(blue), A) with A = 0 for c = 0x0000, 254 with the
// semi-transparency bit, else 255; reading takes the top five bits of each channel back and
// the bit from A = 254, so the two directions are exact inverses on every console colour.
#include "format/texture_png.h"

#include "pack/png.h"
#include "util/owned.h"

namespace {

constexpr u8 ALPHA_CLEAR = 0;     // the transparent colour 0x0000
constexpr u8 ALPHA_STP = 254;     // a colour with the semi-transparency bit
constexpr u8 ALPHA_OPAQUE = 255;
constexpr u16 STP_BIT = 0x8000;

void colour_to_pixel(u16 c, u8 *p) {
    p[0] = mivo_expand5(c & 31);
    p[1] = mivo_expand5((c >> 5) & 31);
    p[2] = mivo_expand5((c >> 10) & 31);
    p[3] = c == 0 ? ALPHA_CLEAR : (c & STP_BIT) ? ALPHA_STP : ALPHA_OPAQUE;
}

u16 pixel_to_colour(const u8 *p) {
    if (p[3] == ALPHA_CLEAR) return 0;
    u16 c = (u16)((p[0] >> 3) | (p[1] >> 3) << 5 | (p[2] >> 3) << 10);
    return p[3] == ALPHA_STP ? (u16)(c | STP_BIT) : c;
}

// The decoded picture's pixels, freed unless handed on.
struct image_guard {
    mivo_image img{};
    ~image_guard() { mivo_free(img.pixels); }
    u8 *release() {
        u8 *p = img.pixels;
        img.pixels = nullptr;
        return p;
    }
};

}  // namespace

bool mivo_texture_encode(const mivo_texture *t, mivo_texture_pngs *out) {
    if (!out) return false;
    *out = mivo_texture_pngs{};
    if (!t || t->w == 0 || t->h == 0) return false;
    if (t->direct) {
        if (!t->rgba) return false;
        out->main_png = mivo_png_encode(t->rgba, t->w, t->h, 4, &out->main_len);
        return out->main_png != nullptr;
    }
    if (!t->index || !t->clut || t->clut_count == 0) return false;
    mivo_owned<u8> palette;
    if (!palette.alloc((size_t)t->clut_count * MIVO_CLUT_ROW * 4)) return false;
    for (size_t i = 0; i < (size_t)t->clut_count * MIVO_CLUT_ROW; i++) colour_to_pixel(t->clut[i], palette.get() + 4 * i);
    mivo_owned<u8> main(mivo_png_encode(t->index, t->w, t->h, 1, &out->main_len));
    mivo_owned<u8> pal(mivo_png_encode(palette.get(), MIVO_CLUT_ROW, t->clut_count, 4, &out->pal_len));
    if (!main.get() || !pal.get()) {
        *out = mivo_texture_pngs{};
        return false;
    }
    out->main_png = main.release();
    out->pal_png = pal.release();
    return true;
}

bool mivo_texture_decode(const u8 *main_png, size_t main_len, const u8 *pal_png, size_t pal_len,
                         mivo_texture *out) {
    if (!out) return false;
    *out = mivo_texture{};
    image_guard main;
    if (!mivo_png_decode(main_png, main_len, &main.img)) return false;
    if (!pal_png) {
        if (main.img.channels != 4) return false;
        out->w = main.img.width;
        out->h = main.img.height;
        out->direct = true;
        out->rgba = main.release();
        return true;
    }
    if (main.img.channels != 1) return false;
    image_guard pal;
    if (!mivo_png_decode(pal_png, pal_len, &pal.img)) return false;
    if (pal.img.channels != 4 || pal.img.width != MIVO_CLUT_ROW) return false;
    mivo_owned<u16> clut;
    size_t colours = (size_t)pal.img.height * MIVO_CLUT_ROW;
    if (!clut.alloc(colours)) return false;
    for (size_t i = 0; i < colours; i++) clut[i] = pixel_to_colour(pal.img.pixels + 4 * i);
    out->w = main.img.width;
    out->h = main.img.height;
    out->index = main.release();
    out->clut = clut.release();
    out->clut_count = pal.img.height;
    return true;
}
