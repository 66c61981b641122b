// TIM textures of every depth, CLUT rows and widths, straight-to-RGBA decoding, and refusal of
// every cut or lying file.
#include "format/texture.h"

#include "fixtures/console_files.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

namespace {

using rgba = std::array<u8, 4>;

rgba pixel(const mivo_texture &t, u32 x, u32 y) {
    const u8 *p = t.rgba + 4 * ((size_t)y * t.w + x);
    return {p[0], p[1], p[2], p[3]};
}

// A 4-bit picture 8 x 2 whose indices count up, over two CLUT rows of 16 colours.
tim_desc four_bit() {
    std::vector<u8> index(16);
    for (int i = 0; i < 16; i++) index[i] = (u8)i;
    // The colours are all distinct, so a wrong row or index shows in the value: index 5 is 0x105
    // through row 0 and 0x115 through row 1.
    std::vector<u16> clut(32);
    for (int i = 0; i < 32; i++) clut[i] = (u16)(0x100 + i);
    return tim_indexed(4, 8, 2, index, clut, 16, 2);
}

// RefusesCutAndLyingFiles tries each of these at every shorter length, so the pictures are kept
// tiny.
std::vector<std::vector<u8>> every_depth() {
    std::vector<u8> index8(12);
    for (int i = 0; i < 12; i++) index8[i] = (u8)(200 + i);
    std::vector<u16> clut8(256);
    // The largest product, 255 * 129 = 32895, still fits 16 bits and is the only one to reach bit
    // 15.
    for (int i = 0; i < 256; i++) clut8[i] = (u16)(i * 129);
    return {
        tim_file(four_bit()),
        tim_file(tim_indexed(8, 4, 3, index8, clut8, 256, 1)),
        tim_file(tim_direct16(3, 2, {0, 0x8000, 0x7FFF, 0x001F, 0x03E0, 0xFC00})),
        tim_file(tim_direct24(3, 2, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18})),
    };
}

}  // namespace

TEST(Tim, SixteenBitColours) {
    mivo_texture t;
    std::vector<u8> f = tim_file(tim_direct16(4, 1, {0x0000, 0x8000, 0x7FFF, 0x001F}));
    ASSERT_TRUE(mivo_tim_decode(f.data(), f.size(), &t));
    EXPECT_TRUE(t.direct);
    EXPECT_EQ(t.w, 4u);
    EXPECT_EQ(t.h, 1u);
    EXPECT_EQ(t.index, nullptr);
    EXPECT_EQ(t.clut, nullptr);
    EXPECT_EQ(pixel(t, 0, 0), (rgba{0, 0, 0, 0})) << "0x0000 is the transparent colour";
    // Bit 15 alone lifts alpha from 0 to 254, which keeps this black apart from both transparent
    // 0x0000 and opaque 255.
    EXPECT_EQ(pixel(t, 1, 0), (rgba{0, 0, 0, 254})) << "black with STP";
    EXPECT_EQ(pixel(t, 2, 0), (rgba{255, 255, 255, 255}));
    // Red sits in the low five bits. The 7 is 31 >> 2, the top bits repeated below, so full
    // intensity reaches 255.
    EXPECT_EQ(pixel(t, 3, 0), (rgba{255, 0, 0, 255})) << "red 31 widens to 248 + 7";
    mivo_texture_free(&t);
    EXPECT_EQ(t.rgba, nullptr);
    mivo_texture_free(nullptr);
}

TEST(Tim, PaletteTextures) {
    mivo_texture t;
    // 4-bit with w = 16 units: 64 pixels wide; the first pixel is the low nibble of word 0.
    std::vector<u8> index(64 * 1);
    // Since 7 is odd, sixteen neighbouring pixels use all sixteen indices once. The sequence opens
    // with 3 and 10, so swapped nibbles show at once.
    for (int i = 0; i < 64; i++) index[i] = (u8)((i * 7 + 3) & 15);
    std::vector<u16> clut(16);
    // Bit 15 makes even entry 0 nonzero, so a stored colour cannot pass for the zero padding
    // checked below.
    for (int i = 0; i < 16; i++) clut[i] = (u16)(0x8000 | i);
    std::vector<u8> f = tim_file(tim_indexed(4, 64, 1, index, clut, 16, 1));
    ASSERT_TRUE(mivo_tim_decode(f.data(), f.size(), &t));
    EXPECT_FALSE(t.direct);
    EXPECT_EQ(t.w, 64u);
    EXPECT_EQ(t.clut_count, 1u);
    EXPECT_EQ(std::vector<u8>(t.index, t.index + 64), index);
    tim_info info;
    ASSERT_TRUE(tim_parse(f.data(), f.size(), &info));
    // Here 3 | 10 << 4 gives 0xA3. The parsed view keeps the packed nibbles, while t.index above
    // holds one byte per pixel.
    EXPECT_EQ(info.pixels[0], index[0] | index[1] << 4) << "first pixel from the low nibble";
    for (int i = 0; i < 16; i++) EXPECT_EQ(t.clut[i], clut[i]);
    for (int i = 16; i < 256; i++) ASSERT_EQ(t.clut[i], 0) << "entries past a 16-colour row are black";
    mivo_texture_free(&t);

    // 8-bit, a CLUT of 300 colours per row and 2 rows: each row keeps its first 256.
    std::vector<u8> idx8 = {0, 1, 255, 254};
    std::vector<u16> wide(600);
    // Each value is its position in the file plus one, so a decoded entry tells where it came
    // from.
    for (int i = 0; i < 600; i++) wide[i] = (u16)(i + 1);
    f = tim_file(tim_indexed(8, 4, 1, idx8, wide, 300, 2));
    ASSERT_TRUE(mivo_tim_decode(f.data(), f.size(), &t));
    EXPECT_EQ(t.w, 4u);
    EXPECT_EQ(t.clut_count, 2u);
    EXPECT_EQ(std::vector<u8>(t.index, t.index + 4), idx8);
    EXPECT_EQ(t.clut[255], 256);
    // Decoded rows lie 256 entries apart whatever the row length in the file. Source colours 256
    // to 299 are dropped, so entry 256 holds 300 + 1.
    EXPECT_EQ(t.clut[256], 301) << "row 1 starts at colour 300";
    EXPECT_EQ(t.clut[511], 556);
    mivo_texture_free(&t);
}

TEST(Tim, TwentyFourBit) {
    mivo_texture t;
    // w = 3 units: 6 bytes a row, two pixels.
    tim_desc d = tim_direct24(2, 2, {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120});
    // Two pixels take 6 bytes, which is three 16-bit units; the decoder has to turn that 3 back
    // into a width of 2.
    ASSERT_EQ(d.w, 3);
    std::vector<u8> f = tim_file(d);
    ASSERT_TRUE(mivo_tim_decode(f.data(), f.size(), &t));
    EXPECT_EQ(t.w, 2u);
    EXPECT_EQ(pixel(t, 1, 0), (rgba{40, 50, 60, 255}));
    EXPECT_EQ(pixel(t, 0, 1), (rgba{70, 80, 90, 255}));
    mivo_texture_free(&t);
}

TEST(Tim, RefusesCutAndLyingFiles) {
    for (const std::vector<u8> &f : every_depth()) {
        mivo_texture t;
        ASSERT_TRUE(mivo_tim_decode(f.data(), f.size(), &t));
        mivo_texture_free(&t);
        // Covers each proper prefix, from the empty file to one byte short. At n = 0 the data
        // pointer may be null.
        for (size_t n = 0; n < f.size(); n++) {
            // An exact copy, so the sanitizer sees any read past the cut.
            std::vector<u8> cut(f.begin(), f.begin() + (long)n);
            tim_info info;
            EXPECT_FALSE(tim_parse(cut.data(), cut.size(), &info)) << n << " of " << f.size();
            // The filler makes the null checks below meaningful: the pointers can only be null if
            // the failing decode wrote them.
            memset(&t, 0x55, sizeof t);
            EXPECT_FALSE(mivo_tim_decode(cut.data(), cut.size(), &t)) << n;
            EXPECT_EQ(t.index, nullptr);
            EXPECT_EQ(t.rgba, nullptr);
            EXPECT_EQ(t.clut, nullptr);
        }
    }

    // The file is taken by value, so each case patches its own copy and base stays intact.
    auto with = [](std::vector<u8> f, size_t at, u32 v) {
        wr32(f.data() + at, v);
        return f;
    };
    std::vector<u8> base = tim_file(four_bit());
    // Shared by the refusals below and never initialised, so the decoder has to treat it as pure
    // output and not read or free what it finds.
    mivo_texture t;
    struct bad {
        const char *name;
        std::vector<u8> data;
    } cases[] = {
        {"wrong magic", with(base, 0, 17)},
        {"CLUT length that wraps past the end", with(base, 8, 0xFFFFFFF8u)},
        {"CLUT length of all ones", with(base, 8, 0xFFFFFFFFu)},
        {"CLUT longer than the file", with(base, 8, (u32)base.size())},
        {"palette mode without a CLUT", with(base, 4, 0)},
        {"CLUT of zero rows", [&] {
             std::vector<u8> f = base;
             // The CLUT block starts at byte 8, which puts its row count at byte 18. A direct file
             // has no CLUT, so there the image block starts at 8 and bytes 16 and 18 are the
             // image's width and height.
             wr16(f.data() + 18, 0);
             return f;
         }()},
        {"zero-width image", [&] {
             std::vector<u8> f = tim_file(tim_direct16(1, 1, {5}));
             wr16(f.data() + 16, 0);
             return f;
         }()},
        {"image taller than the data", [&] {
             std::vector<u8> f = tim_file(tim_direct16(1, 1, {5}));
             wr16(f.data() + 18, 0xFFFF);
             return f;
         }()},
    };
    for (const bad &c : cases) EXPECT_FALSE(mivo_tim_decode(c.data.data(), c.data.size(), &t)) << c.name;
    // Tiny files of the right magic.
    for (size_t n : {4u, 7u, 8u, 12u, 19u}) {
        // The lengths end after the magic, inside the mode word, before the CLUT block, after its
        // length word, and one byte short of its 20-byte end.
        std::vector<u8> f(n, 0);
        if (n >= 4) f[0] = 16;
        if (n >= 8) f[4] = 8;
        EXPECT_FALSE(mivo_tim_decode(f.data(), f.size(), &t)) << n << " bytes";
    }
}

TEST(Tim, DecodesStraightToRgba) {
    std::vector<u8> f = tim_file(four_bit());
    tim_info info;
    ASSERT_TRUE(tim_parse(f.data(), f.size(), &info));
    EXPECT_EQ(info.pmode, 0u);
    EXPECT_TRUE(info.has_clut);
    EXPECT_EQ(info.clut_w, 16u);
    // This width counts 16-bit units, not pixels: 8 pixels of 4 bits fill two.
    EXPECT_EQ(info.image_w, 2u);
    std::vector<u8> out(8 * 2 * 4, 0xEE);
    // The second argument picks the CLUT row, and the result is the number of bytes written, 0 on
    // refusal.
    ASSERT_EQ(tim_decode_rgba(&info, 1, out.data(), out.size()), out.size());
    u8 want[4];
    rgb555_to_rgba(0x100 + 16 + 5, want);
    EXPECT_EQ(0, memcmp(out.data() + 4 * 5, want, 4)) << "pixel 5 through CLUT row 1";
    EXPECT_EQ(tim_decode_rgba(&info, 2, out.data(), out.size()), 0u) << "row past the CLUT";
    // The picture needs all 64 bytes; with 63 offered, the call refuses instead of decoding a
    // part.
    EXPECT_EQ(tim_decode_rgba(&info, 0, out.data(), out.size() - 1), 0u) << "short buffer";

    // An 8-bit picture over a CLUT row shorter than its indices: missing colours are zero.
    std::vector<u8> g = tim_file(tim_indexed(8, 2, 1, {3, 9}, {0x7FFF, 1, 2, 0x8000}, 4, 1));
    ASSERT_TRUE(tim_parse(g.data(), g.size(), &info));
    ASSERT_EQ(tim_decode_rgba(&info, 0, out.data(), out.size()), 8u);
    EXPECT_EQ(rgba({out[0], out[1], out[2], out[3]}), (rgba{0, 0, 0, 254}));
    // Index 9 lies past the row's 4 colours and reads as 0x0000, hence alpha 0 too.
    EXPECT_EQ(rgba({out[4], out[5], out[6], out[7]}), (rgba{0, 0, 0, 0}));

    std::vector<u8> h = tim_file(tim_direct24(2, 1, {1, 2, 3, 4, 5, 6}));
    ASSERT_TRUE(tim_parse(h.data(), h.size(), &info));
    // Parsing succeeds, so the refusal comes from this call alone; mivo_tim_decode does take
    // 24-bit files.
    EXPECT_EQ(tim_decode_rgba(&info, 0, out.data(), out.size()), 0u) << "24-bit is not offered";
}
