// Texel kinds checked against a brute-force scan of every texel under the box's cells, on random
// narrow, wide and direct textures through random rectangle writes and palette edits; the memo
// against the direct lookup; and the fallbacks that must answer every kind.
#include "gfx/gfx_private.h"
#include "gfx/gpu_draw.h"
#include "gfx/texel_kinds.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

namespace {

struct tex_owner {
    mivo_texture t{};
    ~tex_owner() { mivo_texture_free(&t); }
};

// Kinds of one texel: what a polygon meets there.
u8 texel_kind(const mivo_texture &t, int x, int y, int row) {
    size_t i = (size_t)y * t.w + x;
    if (t.direct) {
        u8 a = t.rgba[i * 4 + 3];
        return a == 0 ? MIVO_TEXELS_CLEAR : a == 254 ? MIVO_TEXELS_STP : MIVO_TEXELS_OPAQUE;
    }
    u16 c = t.clut[(size_t)row * 256 + t.index[i]];
    return c == 0 ? MIVO_TEXELS_CLEAR : (c & 0x8000) ? MIVO_TEXELS_STP : MIVO_TEXELS_OPAQUE;
}

// Every texel of the cells the box touches (the whole texture for a box outside it).
u8 oracle(const mivo_texture &t, int row, int x0, int y0, int x1, int y1) {
    int tw = (int)t.w, th = (int)t.h;
    if (!(x0 >= 0 && y0 >= 0 && x1 < tw && y1 < th && x1 >= x0 && y1 >= y0)) x0 = y0 = 0, x1 = tw - 1, y1 = th - 1;
    x0 &= ~3, y0 &= ~3, x1 = std::min(tw - 1, x1 | 3), y1 = std::min(th - 1, y1 | 3);
    u8 k = 0;
    for (int y = y0; y <= y1; y++)
        for (int x = x0; x <= x1; x++) k |= texel_kind(t, x, y, row);
    return k;
}

u16 random_colour(std::mt19937 &rng) {
    switch (rng() % 4) {
    case 0: return 0;
    case 1: return 0x8000 | (u16)(rng() & 0x7FFF);
    default: return (u16)(1 + rng() % 0x7FFF);
    }
}

void random_palette(mivo_texture &t, std::mt19937 &rng) {
    for (u32 i = 0; i < t.clut_count * 256; i++) t.clut[i] = random_colour(rng);
}

void make_texture(mivo_texture &t, std::mt19937 &rng, bool direct, int max_index) {
    t.w = 1 + rng() % 37, t.h = 1 + rng() % 29;
    t.direct = direct;
    if (direct) {
        t.rgba = (u8 *)mivo_alloc((size_t)t.w * t.h * 4);
        static const u8 alphas[3] = {0, 254, 255};
        for (u32 i = 0; i < t.w * t.h; i++) t.rgba[i * 4 + 3] = alphas[rng() % 3];
        return;
    }
    t.clut_count = 1 + rng() % 4;
    t.index = (u8 *)mivo_alloc((size_t)t.w * t.h);
    t.clut = (u16 *)mivo_alloc(t.clut_count * 256 * 2);
    for (u32 i = 0; i < t.w * t.h; i++) t.index[i] = (u8)(rng() % (max_index + 1));
    random_palette(t, rng);
}

// Every answer of a summary against the oracle, over random boxes (inside, wrapping, negative).
void check_boxes(const mivo_texels &k, const mivo_texture &t, std::mt19937 &rng, const char *what) {
    int tw = (int)t.w, th = (int)t.h, rows = t.direct ? 0 : (int)t.clut_count;
    for (int n = 0; n < 40; n++) {
        int x0 = (int)(rng() % (tw + 4)) - 2, y0 = (int)(rng() % (th + 4)) - 2;
        int x1 = x0 + (int)(rng() % 12) - 1, y1 = y0 + (int)(rng() % 12) - 1;
        int row = t.direct ? 0 : (int)(rng() % rows);
        u8 got = mivo_texels_of(&k, t.direct ? 2 : 1, tw, th, rows, row, x0, y0, x1, y1);
        ASSERT_EQ(got, oracle(t, row, x0, y0, x1, y1))
            << what << " " << tw << "x" << th << " box " << x0 << "," << y0 << "-" << x1 << "," << y1 << " row " << row;
    }
}

TEST(TexelKinds, MatchTheOracleThroughWritesAndPaletteEdits) {
    std::mt19937 rng(7);
    for (int trial = 0; trial < 60; trial++) {
        int kind = trial % 3;  // narrow, wide, direct
        tex_owner o;
        mivo_texture &t = o.t;
        make_texture(t, rng, kind == 2, kind == 0 ? 15 : 255);
        mivo_texels k{};
        u32 count = 0;
        int rows = t.direct ? 0 : (int)t.clut_count;
        ASSERT_NE(mivo_texels_cells(&k, &t, (int)t.w, (int)t.h, rows, 0, 0, (int)t.w, (int)t.h, &count), 0u);
        mivo_texels_palette(&k, &t, rows, &count);
        check_boxes(k, t, rng, "fresh");
        for (int step = 0; step < 6; step++) {
            if (!t.direct && rng() % 3 == 0) {
                // A palette edit: a texture the summary no longer fits is summarised anew.
                random_palette(t, rng);
                if (!mivo_texels_palette_keeps(&k, &t, rows)) {
                    mivo_texels_free(&k);
                    mivo_texels_cells(&k, &t, (int)t.w, (int)t.h, rows, 0, 0, (int)t.w, (int)t.h, &count);
                }
                mivo_texels_palette(&k, &t, rows, &count);
            } else {
                int x = (int)(rng() % t.w), y = (int)(rng() % t.h);
                int w = 1 + (int)(rng() % (t.w - x)), h = 1 + (int)(rng() % (t.h - y));
                // Narrow textures now and then get an index past 15 and must turn wide.
                int top = kind == 0 && rng() % 4 ? 15 : 255;
                for (int j = y; j < y + h; j++)
                    for (int i = x; i < x + w; i++) {
                        size_t p = (size_t)j * t.w + i;
                        if (t.direct) t.rgba[p * 4 + 3] = (u8)(rng() % 3 == 0 ? 0 : rng() % 2 ? 254 : 255);
                        else t.index[p] = (u8)(rng() % (top + 1));
                    }
                mivo_texels_cells(&k, &t, (int)t.w, (int)t.h, rows, x, y, w, h, &count);
            }
            check_boxes(k, t, rng, "edited");
        }
        mivo_texels_free(&k);
    }
}

// A 4-bit texture stays narrow through any palette; a byte of 16 turns it wide, for good.
TEST(TexelKinds, NarrowTurnsWideOnAByteAbove15) {
    tex_owner o;
    mivo_texture &t = o.t;
    t.w = t.h = 8, t.clut_count = 2;
    t.index = (u8 *)mivo_calloc(64, 1);
    t.clut = (u16 *)mivo_calloc(512, 2);
    for (int i = 0; i < 64; i++) t.index[i] = (u8)(i & 15);
    for (int i = 0; i < 512; i++) t.clut[i] = 0x1234;
    mivo_texels k{};
    u32 count = 0;
    mivo_texels_cells(&k, &t, 8, 8, 2, 0, 0, 8, 8, &count);
    mivo_texels_palette(&k, &t, 2, &count);
    EXPECT_FALSE(k.wide);
    u32 ver = k.ver;
    t.clut[3] = 0;  // a palette change is applied at lookup time
    EXPECT_TRUE(mivo_texels_palette_keeps(&k, &t, 2));
    mivo_texels_palette(&k, &t, 2, &count);
    EXPECT_GT(k.ver, ver);
    EXPECT_EQ(mivo_texels_of(&k, 1, 8, 8, 2, 0, 0, 0, 3, 3), MIVO_TEXELS_CLEAR | MIVO_TEXELS_OPAQUE);
    EXPECT_EQ(mivo_texels_of(&k, 1, 8, 8, 2, 1, 0, 0, 3, 3), MIVO_TEXELS_OPAQUE);
    t.index[9] = 16;
    mivo_texels_cells(&k, &t, 8, 8, 2, 1, 1, 1, 1, &count);
    EXPECT_TRUE(k.wide);
    t.index[9] = 1;
    mivo_texels_cells(&k, &t, 8, 8, 2, 1, 1, 1, 1, &count);
    EXPECT_TRUE(k.wide) << "never narrow again";
    EXPECT_EQ(mivo_texels_of(&k, 1, 8, 8, 2, 0, 0, 0, 3, 3), MIVO_TEXELS_CLEAR | MIVO_TEXELS_OPAQUE);
    mivo_texels_free(&k);
}

// Opaque colour changes keep a wide summary; one entry turning 0x0000 or STP does not.
TEST(TexelKinds, PaletteKeepsOnlyWhileTheRowSetsStay) {
    tex_owner o;
    mivo_texture &t = o.t;
    t.w = t.h = 4, t.clut_count = 1;
    t.index = (u8 *)mivo_calloc(16, 1);
    t.clut = (u16 *)mivo_calloc(256, 2);
    for (int i = 0; i < 16; i++) t.index[i] = (u8)(200 + i);
    for (int i = 0; i < 256; i++) t.clut[i] = 0x0421;
    mivo_texels k{};
    u32 count = 0;
    mivo_texels_cells(&k, &t, 4, 4, 1, 0, 0, 4, 4, &count);
    mivo_texels_palette(&k, &t, 1, &count);
    ASSERT_TRUE(k.wide);
    t.clut[201] = 0x7FFF;
    EXPECT_TRUE(mivo_texels_palette_keeps(&k, &t, 1));
    t.clut[201] = 0x8000;  // black with STP: STP, not CLEAR
    EXPECT_FALSE(mivo_texels_palette_keeps(&k, &t, 1));
    mivo_texels_free(&k);
    mivo_texels_cells(&k, &t, 4, 4, 1, 0, 0, 4, 4, &count);
    mivo_texels_palette(&k, &t, 1, &count);
    EXPECT_EQ(mivo_texels_of(&k, 1, 4, 4, 1, 0, 0, 0, 3, 3), MIVO_TEXELS_STP | MIVO_TEXELS_OPAQUE);
    mivo_texels_free(&k);
}

// A summary dropped because it cannot be kept (here: a wide summary asked for more palette rows
// than the texture has) moves its version, so the memo stops answering the kinds it held.
TEST(TexelKinds, ADroppedSummaryMovesItsVersion) {
    tex_owner o;
    mivo_texture &t = o.t;
    t.w = t.h = 4, t.clut_count = 1;
    t.index = (u8 *)mivo_calloc(16, 1);
    t.clut = (u16 *)mivo_calloc(256, 2);
    for (int i = 0; i < 16; i++) t.index[i] = (u8)(200 + i);
    for (int i = 0; i < 256; i++) t.clut[i] = 0x0421;
    mivo_texels k{};
    u32 count = 0;
    mivo_texels_cells(&k, &t, 4, 4, 1, 0, 0, 4, 4, &count);
    mivo_texels_palette(&k, &t, 1, &count);
    ASSERT_TRUE(k.wide);
    mivo_texels_memo m{};
    ASSERT_EQ(mivo_texels_memo_of(&m, 9, &k, 1, 4, 4, 1, 0, 0, 0, 3, 3), MIVO_TEXELS_OPAQUE);
    const u32 ver = k.ver;
    mivo_texels_cells(&k, &t, 4, 4, 2, 0, 0, 4, 4, &count);  // two rows of a one-row palette
    EXPECT_FALSE(k.kinds);
    EXPECT_NE(k.ver, ver);
    EXPECT_EQ(mivo_texels_memo_of(&m, 9, &k, 1, 4, 4, 1, 0, 0, 0, 3, 3), MIVO_TEXELS_ALL);
    mivo_texels_free(&k);
}

TEST(TexelKinds, UnknownAnswersEveryKind) {
    tex_owner o;
    mivo_texture &t = o.t;
    t.w = t.h = 4, t.clut_count = 2;
    t.index = (u8 *)mivo_calloc(16, 1);
    t.clut = (u16 *)mivo_calloc(512, 2);
    mivo_texels k{};
    u32 count = 0;
    mivo_texels_cells(&k, &t, 4, 4, 2, 0, 0, 4, 4, &count);
    mivo_texels_palette(&k, &t, 1, &count);  // row sets for one row only
    mivo_texels none{};
    struct {
        const mivo_texels *k;
        int mode, rows, row;
    } cases[] = {
        {&k, 0, 2, 0},     // untextured
        {&none, 1, 2, 0},  // no summary
        {&k, 1, 2, -1},    // negative row
        {&k, 1, 2, 2},     // row at the texture's rows
        {&k, 1, 2, 1},     // row past the row sets
        {&none, 2, 0, 0},  // direct without cells
    };
    for (auto &c : cases) EXPECT_EQ(mivo_texels_of(c.k, c.mode, 4, 4, c.rows, c.row, 0, 0, 3, 3), MIVO_TEXELS_ALL);
    EXPECT_EQ(mivo_texels_of(&k, 1, 4, 4, 2, 0, 0, 0, 3, 3), MIVO_TEXELS_CLEAR);
    mivo_texels_free(&k);
}

// The memo answers what the direct lookup answers, also after the version moved.
TEST(TexelKinds, MemoFollowsTheVersion) {
    tex_owner o;
    mivo_texture &t = o.t;
    std::mt19937 rng(3);
    make_texture(t, rng, false, 15);
    mivo_texels k{};
    u32 count = 0;
    int rows = (int)t.clut_count;
    mivo_texels_cells(&k, &t, (int)t.w, (int)t.h, rows, 0, 0, (int)t.w, (int)t.h, &count);
    mivo_texels_palette(&k, &t, rows, &count);
    mivo_texels_memo m{};
    for (int round = 0; round < 3; round++) {
        for (int n = 0; n < 300; n++) {
            int x0 = (int)(rng() % t.w), y0 = (int)(rng() % t.h), row = (int)(rng() % rows);
            int x1 = x0 + (int)(rng() % 5), y1 = y0 + (int)(rng() % 5);
            u8 direct = mivo_texels_of(&k, 1, (int)t.w, (int)t.h, rows, row, x0, y0, x1, y1);
            ASSERT_EQ(mivo_texels_memo_of(&m, 5, &k, 1, (int)t.w, (int)t.h, rows, row, x0, y0, x1, y1), direct);
            ASSERT_EQ(mivo_texels_memo_of(&m, 5, &k, 1, (int)t.w, (int)t.h, rows, row, x0, y0, x1, y1), direct);
        }
        random_palette(t, rng);
        mivo_texels_palette(&k, &t, rows, &count);
    }
    // Boxes past 16 bits bypass the memo and still answer.
    EXPECT_EQ(mivo_texels_memo_of(&m, 5, &k, 1, (int)t.w, (int)t.h, rows, 0, -40000, 0, 1, 1),
              mivo_texels_of(&k, 1, (int)t.w, (int)t.h, rows, 0, 0, 0, (int)t.w - 1, (int)t.h - 1));
    mivo_texels_free(&k);
}

// The renderer's in-place edits keep an attached back end's kinds current: versions move in its
// counter, a byte past 15 turns the summary wide, a palette row edit shows at once.
TEST(TexelKinds, TextureEditsKeepTheBackEndsKinds) {
    mivo_renderer *r = mivo_gfx_create(8, 8);
    mivo_texture up{};
    up.w = up.h = 8, up.clut_count = 2;
    up.index = (u8 *)mivo_calloc(64, 1);
    up.clut = (u16 *)mivo_calloc(512, 2);
    for (int i = 0; i < 512; i++) up.clut[i] = 0x0111;
    u32 id = mivo_gfx_upload_texture(r, &up);
    ASSERT_EQ(id, 1u);
    mivo_gpu gpu{};
    mivo_gpu_tex rec{};
    rec.w = rec.h = 8, rec.rows = 2, rec.mode = 1;
    gpu.tex = &rec, gpu.tex_size = sizeof rec, gpu.tex_cap = 1;
    gpu.f.order_on = true;
    r->gpu = &gpu;
    const mivo_texture *t = mivo_gfx_texture(r, id);
    mivo_gpu_tex_keep(&gpu.atlas, &rec, t, 0, 0, 8, 8, true);
    EXPECT_FALSE(rec.tk.wide);
    EXPECT_EQ(mivo_texels_of(&rec.tk, 1, 8, 8, 2, 1, 0, 0, 7, 7), MIVO_TEXELS_OPAQUE);
    u32 before = gpu.atlas.texels_count;
    const u8 big = 200;
    ASSERT_TRUE(mivo_gfx_texture_write_block(r, id, 5, 5, &big, 1, 1, 1));
    EXPECT_TRUE(rec.tk.wide);
    EXPECT_GT(gpu.atlas.texels_count, before);
    EXPECT_EQ(mivo_gpu_texels_version(&gpu, id), rec.tk.ver + 1);
    u16 row[256];
    for (u16 &c : row) c = 0x8001;
    row[0] = 0;
    ASSERT_TRUE(mivo_gfx_texture_set_clut_row(r, id, 1, row, 256));
    EXPECT_EQ(mivo_texels_of(&rec.tk, 1, 8, 8, 2, 1, 4, 4, 7, 7), MIVO_TEXELS_CLEAR | MIVO_TEXELS_STP);
    EXPECT_EQ(mivo_texels_of(&rec.tk, 1, 8, 8, 2, 0, 4, 4, 7, 7), MIVO_TEXELS_OPAQUE);
    ASSERT_TRUE(mivo_gfx_texture_revert(r, id));
    EXPECT_EQ(mivo_texels_of(&rec.tk, 1, 8, 8, 2, 1, 4, 4, 7, 7), MIVO_TEXELS_OPAQUE);
    r->gpu = nullptr;
    mivo_texels_free(&rec.tk);
    mivo_gfx_destroy(r);
}

}  // namespace
