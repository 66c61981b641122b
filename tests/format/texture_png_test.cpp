// Texture PNG pairs: every console colour with its semi-transparency bit through an indexed
// pair and back, direct-colour textures, TIM textures of every depth, and refused pairs.
#include "format/texture_png.h"

#include "fixtures/console_files.h"
#include "pack/png.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// A texture that borrows the vectors' storage; never freed through mivo_texture_free.
mivo_texture indexed(u32 w, u32 h, std::vector<u8> &index, std::vector<u16> &clut) {
    // Zeroing leaves id, rgba and direct unset, which makes this an indexed texture. The vectors
    // must outlive it and must not be resized while it is in use.
    mivo_texture t{};
    t.w = w;
    t.h = h;
    t.index = index.data();
    t.clut = clut.data();
    // Counts palette rows, not colours: 65536 colours make 256 rows.
    t.clut_count = (u32)(clut.size() / MIVO_CLUT_ROW);
    return t;
}

// Compares a source texture a with its decoded copy b. The order matters: b must have id 0
// whatever a has, and its pointer for the unused kind of pixels must be null.
void expect_same(const mivo_texture &a, const mivo_texture &b) {
    ASSERT_EQ(a.w, b.w);
    ASSERT_EQ(a.h, b.h);
    ASSERT_EQ(a.direct, b.direct);
    EXPECT_EQ(b.id, 0u);
    size_t px = (size_t)a.w * a.h;
    if (a.direct) {
        EXPECT_EQ(0, memcmp(a.rgba, b.rgba, px * 4));
        EXPECT_EQ(b.index, nullptr);
        return;
    }
    ASSERT_EQ(a.clut_count, b.clut_count);
    EXPECT_EQ(0, memcmp(a.index, b.index, px));
    for (size_t i = 0; i < (size_t)a.clut_count * MIVO_CLUT_ROW; i++)
        ASSERT_EQ(a.clut[i], b.clut[i]) << "colour " << i;
    EXPECT_EQ(b.rgba, nullptr);
}

// Encodes an RGBA picture and moves the result into a vector, so that callers have nothing to
// free.
std::vector<u8> palette_png(u32 w, u32 h, const std::vector<u8> &rgba) {
    size_t len = 0;
    u8 *p = mivo_png_encode(rgba.data(), w, h, 4, &len);
    std::vector<u8> out(p, p + len);
    mivo_free(p);
    return out;
}

}  // namespace

TEST(TexturePng, EveryConsoleColourSurvives) {
    std::vector<u16> clut(65536);
    for (u32 c = 0; c < 65536; c++) clut[c] = (u16)c;
    std::vector<u8> index(40 * 30);
    // Because 37 is odd, the products modulo 256 run through all 256 index values before
    // repeating; i = 7 gives 259, stored as 3.
    for (size_t i = 0; i < index.size(); i++) index[i] = (u8)(i * 37);
    mivo_texture t = indexed(40, 30, index, clut);
    mivo_texture_pngs pngs;
    ASSERT_TRUE(mivo_texture_encode(&t, &pngs));
    ASSERT_NE(pngs.pal_png, nullptr);
    mivo_texture back;
    ASSERT_TRUE(mivo_texture_decode(pngs.main_png, pngs.main_len, pngs.pal_png, pngs.pal_len, &back));
    expect_same(t, back);
    // Both values are black and differ only in the semi-transparency bit, so they come back
    // distinct only if the alpha channel carries it.
    EXPECT_EQ(back.clut[0], 0x0000);
    EXPECT_EQ(back.clut[0x8000], 0x8000);

    // The palette picture itself: 256 wide, a row per palette row, alpha 0 / 254 / 255.
    mivo_image pal;
    ASSERT_TRUE(mivo_png_decode(pngs.pal_png, pngs.pal_len, &pal));
    EXPECT_EQ(pal.width, 256u);
    EXPECT_EQ(pal.height, 256u);
    EXPECT_EQ(pal.pixels[3], 0);
    // Colour 0x8000 is at row 128, column 0: black with alpha 254 for the set bit. Red is in the
    // low five bits, so 0x001F widens from 31 to 255 and is opaque.
    EXPECT_EQ(0, memcmp(pal.pixels + 4 * 0x8000, "\0\0\0\xFE", 4));
    EXPECT_EQ(0, memcmp(pal.pixels + 4 * 0x001F, "\xFF\0\0\xFF", 4));
    mivo_free(pal.pixels);
    mivo_image main;
    ASSERT_TRUE(mivo_png_decode(pngs.main_png, pngs.main_len, &main));
    // The main picture has a single channel because its pixels are the palette indices themselves.
    EXPECT_EQ(main.channels, 1);
    mivo_free(main.pixels);

    mivo_texture_free(&back);
    mivo_free(pngs.main_png);
    mivo_free(pngs.pal_png);
}

TEST(TexturePng, TimTexturesOfEveryDepth) {
    std::vector<u8> idx(64);
    // Values stay below 16 so that the same indices fit the 4-bit texture as well as the 8-bit
    // one. Their 64 pixels serve as 16 x 4 and as 8 x 8.
    for (int i = 0; i < 64; i++) idx[i] = (u8)(i % 16);
    std::vector<u16> colours(48);
    for (int i = 0; i < 48; i++) colours[i] = (u16)(i * 1371);
    std::vector<std::vector<u8>> tims = {
        tim_file(tim_indexed(4, 16, 4, idx, colours, 16, 3)),
        tim_file(tim_indexed(8, 8, 8, idx, colours, 48, 1)),
        tim_file(tim_direct16(4, 2, {0, 0x8000, 0x7FFF, 0x1234, 0xFFFF, 1, 0x8001, 0x4000})),
        tim_file(tim_direct24(3, 1, {1, 2, 3, 4, 5, 6, 7, 8, 9})),
    };
    for (const std::vector<u8> &f : tims) {
        mivo_texture t, back;
        ASSERT_TRUE(mivo_tim_decode(f.data(), f.size(), &t));
        mivo_texture_pngs pngs;
        ASSERT_TRUE(mivo_texture_encode(&t, &pngs));
        // A palette picture is written for indexed textures and left null for direct ones.
        EXPECT_EQ(pngs.pal_png == nullptr, t.direct);
        ASSERT_TRUE(mivo_texture_decode(pngs.main_png, pngs.main_len, pngs.pal_png, pngs.pal_len, &back));
        expect_same(t, back);
        mivo_texture_free(&t);
        mivo_texture_free(&back);
        mivo_free(pngs.main_png);
        mivo_free(pngs.pal_png);
    }
}

TEST(TexturePng, PaletteRules) {
    std::vector<u8> index = {0, 1, 2, 3};
    size_t len = 0;
    u8 *main = mivo_png_encode(index.data(), 2, 2, 1, &len);
    ASSERT_NE(main, nullptr);
    std::vector<u8> main_png(main, main + len);
    mivo_free(main);

    // Alpha 128 is opaque without STP; alpha 0 is the transparent colour whatever the RGB.
    std::vector<u8> rgba(256 * 4, 0);
    u8 px[4][4] = {{255, 0, 0, 128}, {255, 255, 255, 0}, {8, 16, 24, 254}, {8, 16, 24, 255}};
    // The other 252 entries stay zero, which reads as transparent.
    memcpy(rgba.data(), px, sizeof px);
    std::vector<u8> pal = palette_png(256, 1, rgba);
    mivo_texture t;
    ASSERT_TRUE(mivo_texture_decode(main_png.data(), main_png.size(), pal.data(), pal.size(), &t));
    EXPECT_EQ(t.clut_count, 1u);
    EXPECT_EQ(t.clut[0], 0x001F);
    EXPECT_EQ(t.clut[1], 0x0000);
    // Each channel loses its low three bits, so 8, 16, 24 become 1, 2, 3. Alpha 254 adds the top
    // bit, giving 0x8C41; the same colour with alpha 255 gives 0x0C41.
    EXPECT_EQ(t.clut[2], 0x8000 | 1 | 2 << 5 | 3 << 10);
    EXPECT_EQ(t.clut[3], 1 | 2 << 5 | 3 << 10);
    mivo_texture_free(&t);

    for (u32 w : {255u, 257u}) {
        std::vector<u8> wrong = palette_png(w, 1, std::vector<u8>(w * 4, 9));
        // Filling the struct with junk first makes the null checks below meaningful: a refused
        // decode has to clear the pointers itself.
        memset(&t, 0x55, sizeof t);
        EXPECT_FALSE(mivo_texture_decode(main_png.data(), main_png.size(), wrong.data(), wrong.size(), &t)) << w;
        EXPECT_EQ(t.index, nullptr);
        EXPECT_EQ(t.clut, nullptr);
    }
    // Channel counts: a grey main picture needs a palette, a palette must be RGBA.
    EXPECT_FALSE(mivo_texture_decode(main_png.data(), main_png.size(), nullptr, 0, &t));
    // An RGBA main picture is a direct texture, so pairing it with a palette is refused even
    // though both pictures decode.
    EXPECT_FALSE(mivo_texture_decode(pal.data(), pal.size(), pal.data(), pal.size(), &t));
    std::vector<u8> grey_pal(256, 7);
    // This palette has the right width and only the wrong channel count, so the refusal can't come
    // from the width rule.
    main = mivo_png_encode(grey_pal.data(), 256, 1, 1, &len);
    EXPECT_FALSE(mivo_texture_decode(main_png.data(), main_png.size(), main, len, &t));
    mivo_free(main);
    // The palette is the good one from above, so the missing last byte of the main PNG is what
    // causes the refusal.
    EXPECT_FALSE(mivo_texture_decode(main_png.data(), main_png.size() - 1, pal.data(), pal.size(), &t));

    // Encoding refuses textures with nothing to write.
    mivo_texture_pngs pngs;
    mivo_texture empty{};
    EXPECT_FALSE(mivo_texture_encode(nullptr, &pngs));
    EXPECT_FALSE(mivo_texture_encode(&empty, &pngs));
    // A size of 1 x 1 gets past the empty-size case, so the next two calls test the missing pixel
    // data instead.
    empty.w = empty.h = 1;
    EXPECT_FALSE(mivo_texture_encode(&empty, &pngs)) << "indexed without index or palette";
    empty.direct = true;
    EXPECT_FALSE(mivo_texture_encode(&empty, &pngs)) << "direct without pixels";
    // pngs was never initialised here, so the null must have been written by the failing calls.
    EXPECT_EQ(pngs.main_png, nullptr);
}
