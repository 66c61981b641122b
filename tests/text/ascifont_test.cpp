// The game's ascii font: glyph quads captured from the renderer's polygon dump for accents,
// half-size marks, gaps, the 60-byte draw cap and scaling; metrics pointing outside the font
// texture are skipped; the TrueType stand-in and the Japanese face; the metrics of the loaded
// content, followed through a reload.
#include "text/ascifont.h"
#include "text/font_gfx.h"
#include "text/font_text.h"
#include "text/ui_font.h"
#include "fixtures/child.h"
#include "fixtures/console_files.h"
#include "fixtures/game_files.h"
#include "fixtures/fonts_folder.h"
#include "fixtures/frontend_file.h"
#include "fixtures/poly_dump.h"
#include "fixtures/temp_dir.h"
#include "format/assets.h"
#include "format/texture.h"
#include "gfx/gfx.h"
#include "script/content.h"
#include "script/art.h"
#include "script/content_pipeline.h"
#include "script/mods.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

struct quad_seen {
    u32 tex, row;
    f32 x0, y0, x1, y1, u0, v0, u1, v1;
};

constexpr int TEX_W = 64, TEX_H = 64, ROWS = 4;

void set_glyph(mivo_ascifont_metrics &m, int s, int c, int u, int v, int w) {
    u8 *g = m.font_glyph[s][c - 32];
    g[0] = (u8)u, g[1] = (u8)v, g[2] = (u8)w;
}

// Size 0: cell 8 at (0, 0), row 0, with A, C (width 5), ^ (3), | (1). Size 2: cell 10 at (0, 20),
// row 1, with ~ (6). Every other glyph missing.
mivo_ascifont_metrics metrics() {
    mivo_ascifont_metrics m{};
    std::memset(m.font_glyph, MIVO_ASCIFONT_NO_GLYPH, sizeof m.font_glyph);
    m.font_cell[0] = 8;
    m.font_cell[1] = 8;
    m.font_cell[2] = 10;
    m.font_face[2][1] = 20;
    m.font_face[2][2] = 1;
    set_glyph(m, 0, 'A', 0, 0, 5);
    set_glyph(m, 0, 'C', 6, 0, 5);
    set_glyph(m, 0, '^', 12, 0, 3);
    set_glyph(m, 0, '|', 16, 0, 1);
    set_glyph(m, 2, '~', 0, 0, 6);
    return m;
}

struct Asci : ::testing::Test {
    mivo_renderer *r = nullptr;
    mivo_ascifont f{};
    void SetUp() override {
        mivo_ascifont_set_metrics(nullptr);
        r = mivo_gfx_create(512, 256);
        ASSERT_NE(r, nullptr);
        mivo_texture t{};
        t.w = TEX_W, t.h = TEX_H, t.clut_count = ROWS;
        t.index = (u8 *)mivo_alloc(TEX_W * TEX_H);
        t.clut = (u16 *)mivo_alloc(ROWS * 256 * sizeof(u16));
        std::memset(t.index, 1, TEX_W * TEX_H);
        std::memset(t.clut, 0x7F, ROWS * 256 * sizeof(u16));
        f.tex = mivo_gfx_upload_texture(r, &t);
        ASSERT_NE(f.tex, 0u);
        mivo_ascifont_metrics m = metrics();
        mivo_ascifont_set_metrics(&m);
    }
    void TearDown() override {
        mivo_ascifont_free(&f, r);
        mivo_gfx_destroy(r);
        mivo_ascifont_set_metrics(nullptr);
    }
    // The quads one draw submits, from the polygon dump.
    std::vector<quad_seen> draw(int x, int y, const char *s, int font, int pal = 0, f32 sx = 1, bool tex = true) {
        mivo_ascifont tf = tex ? f : mivo_ascifont{};
        std::vector<quad_seen> out;
        for (const poly_seen &p : record_polys(r, [&] { mivo_ascifont_draw_sx(&tf, r, 100, 50, x, y, s, font, pal, sx); }))
            out.push_back({p.tex, p.row, p.x[0], p.y[0], p.x[2], p.y[2], p.u[0], p.v[0], p.u[2], p.v[2]});
        return out;
    }
};

TEST_F(Asci, AccentsSitOverOrUnderTheGlyphBefore) {
    auto q = draw(0, 20, "A^", 0);
    ASSERT_EQ(q.size(), 2u);
    EXPECT_FLOAT_EQ(q[0].x0, 100);
    EXPECT_FLOAT_EQ(q[0].y0, 70);
    EXPECT_FLOAT_EQ(q[0].y1, 78);
    EXPECT_FLOAT_EQ(q[1].x0, 101);  // 6 - 5 - 1 + (5 - 3) / 2
    EXPECT_FLOAT_EQ(q[1].y0, 62);   // one cell above
    EXPECT_FLOAT_EQ(q[1].u0, 12);
    EXPECT_FLOAT_EQ(q[1].u1, 15);
    EXPECT_EQ(mivo_ascifont_width("A^", 0), mivo_ascifont_width("A", 0));
    q = draw(0, 20, "C|", 0);
    ASSERT_EQ(q.size(), 2u);
    EXPECT_FLOAT_EQ(q[1].x0, 100 + 2);  // 6 - 5 - 1 + (5 - 1) / 2
    EXPECT_FLOAT_EQ(q[1].y0, 77);       // on the C's last pixel row
}

TEST_F(Asci, HalfSizeMarksFromSizeTwo) {
    auto q = draw(0, 20, "A~", 1, 2);  // size 1 lacks ~, size 2 has it
    ASSERT_EQ(q.size(), 1u);           // size 1 has no A: a gap, then the mark
    mivo_ascifont_metrics m = metrics();
    set_glyph(m, 1, 'A', 0, 0, 5);
    mivo_ascifont_set_metrics(&m);
    q = draw(0, 20, "A~A", 1, 2);
    ASSERT_EQ(q.size(), 3u);
    EXPECT_FLOAT_EQ(q[1].x0, 101);  // mw 3: 6 - 5 - 1 + (5 - 3) / 2
    EXPECT_FLOAT_EQ(q[1].x1, 104);
    EXPECT_FLOAT_EQ(q[1].y0, 66);  // 20 - 5 + 1 + 50
    EXPECT_FLOAT_EQ(q[1].y1, 71);
    EXPECT_FLOAT_EQ(q[1].v0, 20);   // size 2's rectangle, whole
    EXPECT_FLOAT_EQ(q[1].v1, 30);
    EXPECT_EQ(q[1].row, 1u + 2u);   // size 2's row + pal
    EXPECT_EQ(q[0].row, 2u);
    EXPECT_FLOAT_EQ(q[2].x0, 106);  // the mark moved nothing
}

TEST_F(Asci, WidthsGapsAndTheDrawCap) {
    const struct {
        const char *s;
        int width;
        size_t quads;
        f32 last_x;
    } cases[] = {
        {"A A", 6 + 9 + 6, 2, 115},
        {"\x80" "A", 9 + 6, 1, 109},
        {"}A", 6, 1, 109},  // a mark neither size has: measures 0, moves the pen 9
        {"ZA", 9 + 6, 1, 109},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(mivo_ascifont_width(c.s, 0), c.width) << c.s;
        auto q = draw(0, 0, c.s, 0);
        ASSERT_EQ(q.size(), c.quads) << c.s;
        EXPECT_FLOAT_EQ(q.back().x0, c.last_x) << c.s;
    }
    std::string seventy(70, 'A');
    EXPECT_EQ(mivo_ascifont_width(seventy.c_str(), 0), 70 * 6);
    EXPECT_EQ(draw(0, 0, seventy.c_str(), 0).size(), 60u);
    EXPECT_TRUE(mivo_ascifont_has('A', 4));  // the size is font & 3
    EXPECT_FALSE(mivo_ascifont_has('A', 2));
    EXPECT_FALSE(mivo_ascifont_has(' ', 0));
    EXPECT_EQ(mivo_ascifont_cell(2), 10);
}

TEST_F(Asci, HorizontalScaleLeavesHeights) {
    auto q = draw(10, 0, "AA", 0, 0, 0.5f);
    ASSERT_EQ(q.size(), 2u);
    EXPECT_FLOAT_EQ(q[0].x0, 110);  // x and ox are not scaled
    EXPECT_FLOAT_EQ(q[0].x1, 112.5f);
    EXPECT_FLOAT_EQ(q[1].x0, 113);
    EXPECT_FLOAT_EQ(q[1].y1 - q[1].y0, 8);
    EXPECT_EQ(mivo_ascifont_width("AA", 0), 12);
}

TEST_F(Asci, RectanglesAndRowsOutsideTheTextureAreSkipped) {
    mivo_ascifont_metrics m = metrics();
    set_glyph(m, 0, 'B', 62, 0, 5);  // runs past the right edge
    set_glyph(m, 0, 'D', 0, 60, 2);  // runs past the bottom
    set_glyph(m, 0, 'E', 0, 0, 0);   // zero width: drawn, advances 1
    m.font_face[3][0] = -4;          // a negative origin
    m.font_cell[3] = 255;
    set_glyph(m, 3, 'A', 0, 0, 5);
    mivo_ascifont_set_metrics(&m);
    EXPECT_EQ(draw(0, 0, "BDA", 0).size(), 1u);
    EXPECT_EQ(draw(0, 0, "A", 0, ROWS).size(), 0u);  // palette row 4 of 4
    EXPECT_EQ(draw(0, 0, "A", 0, -1).size(), 0u);
    EXPECT_EQ(draw(0, 0, "A", 3).size(), 0u);
    EXPECT_EQ(mivo_ascifont_width("EA", 0), 1 + 6);
    mivo_ascifont none{7};
    EXPECT_FALSE(mivo_ascifont_load(&none, nullptr, r));  // no assets: no texture
    EXPECT_EQ(none.tex, 0u);
}


TEST_F(Asci, StandInAndJapanese) {
    fonts_folder fonts(mivo_font_gfx_ops());
    const char *kana = "\xE3\x81\x82\xE3\x81\x84";
    auto q = draw(0, 0, kana, 0);  // the Japanese face even with the texture loaded
    ASSERT_EQ(q.size(), 1u);
    EXPECT_NE(q[0].tex, f.tex);
    EXPECT_EQ(mivo_ascifont_width(kana, 0), mivo_font_text_width(nullptr, MIVO_TF_JAPANESE, kana, 10));

    mivo_ascifont_set_metrics(nullptr);
    EXPECT_TRUE(mivo_ascifont_ready(nullptr));
    EXPECT_FALSE(mivo_ascifont_has('&', 0));
    EXPECT_TRUE(mivo_ascifont_has('~', 3));
    EXPECT_EQ(mivo_ascifont_cell(1), 11);
    EXPECT_EQ(mivo_ascifont_width("A^B", 2), mivo_font_text_width(nullptr, MIVO_TF_SMALL, "AB", 11));

    // The game's lettering needs its picture and its metrics both: with either alone the words
    // are the stand-in's, never nothing.
    const mivo_ascifont_metrics disc = metrics();
    const struct {
        const char *name;
        const mivo_ascifont_metrics *m;
        bool picture, game;
    } cases[] = {
        {"the picture and its metrics", &disc, true, true},
        {"the metrics without the picture", &disc, false, false},
        {"the picture without metrics", nullptr, true, false},
        {"neither", nullptr, false, false},
    };
    for (const auto &c : cases) {
        mivo_ascifont_set_metrics(c.m);
        mivo_ascifont none{};
        EXPECT_TRUE(mivo_ascifont_ready(c.picture ? &f : &none)) << c.name;
        q = draw(0, 0, "AC", 0, 0, 1, c.picture);
        ASSERT_FALSE(q.empty()) << c.name << ": nothing is drawn";
        EXPECT_EQ(q[0].tex == f.tex, c.game) << c.name << ": drawn from texture " << q[0].tex;
    }
}

}  // namespace


// With the disc's picture up the font's cells and widths are the loaded content's, not the
// stand-in's, and a reload brings the new content's; the content's metrics without the picture
// (no art key, or before it loads and after it is freed) measure as the stand-in that draws.
TEST(AsciContent, MetricsFollowTheLoadedContentAndItsReload) {
    temp_dir t;
    std::string out = run_in_child([&] {
        fonts_folder fonts(mivo_font_gfx_ops());
        unsetenv("MIVO_SCRIPTS");
        unsetenv("MIVO_CUSTOM_STAGES");
        setenv("MIVO_MODS", t.file("nomods").c_str(), 1);
        setenv("MIVO_ENGINE_SCRIPTS", t.file("engine").c_str(), 1);
        mivo_modfiles_reset();
        write_text_made(t.file("engine/stages/debug/stage.lua"), "return { data = 'debug.mvdt' }");
        write_text_made(t.file("engine/stages/debug/debug.mvdt"), "[chart]\nstart_tick = 1\ntotal_ticks = 2\nbeats = 3\npacked = 4\n");
        write_text_made(t.file("engine/data/roster.mvdt"), "[dancers: code base]\nSOLO -\n");
        write_text_made(t.file("engine/data/dancers/solo.mvdt"), "[dancer]\nmodel = m.glb\n[clips: slot animation]\nWAIT idle\n");
        const std::string version = "[content]\nversion = " + std::to_string(MIVO_CONTENT_VERSION) + "\n";
        write_text_made(t.file("content/version.mvdt"), version);
        char lang[1200];
        mivo_content_language_dir(t.file("content").c_str(), lang, sizeof lang);
        write_text_made(std::string(lang) + "/version.mvdt", version);
        auto metrics_now = [] {
            std::string s;
            for (int f = 0; f < 4; f++)
                s += " " + std::to_string(mivo_ascifont_cell(f)) + "/" + std::to_string(mivo_ascifont_width("A#", f));
            return s;
        };
        // The font picture: an archive of one 8-bit picture that the art key names.
        std::vector<u16> clut(256 * 4, 0x7FFF);
        write_file_bytes(t.file("disc/FONT.DFS"),
                         dfs_file({tim_file(tim_indexed(8, 64, 64, std::vector<u8>(64 * 64, 1), clut, 256, 4))}));
        mivo_assets *assets = mivo_assets_open(t.file("disc").c_str());
        mivo_renderer *r = mivo_gfx_create(64, 64);
        const int entry = 0;
        mivo_art_set("ascii_font", "FONT.DFS", &entry, 1);
        mivo_ascifont font{};
        std::string s = "stand-in" + metrics_now();
        write_text_made(std::string(lang) + "/frontend.mvdt", frontend_file({5, 6, 7, 12}, {3, 4, 5, 6}));
        if (!mivo_content_ensure(nullptr, t.file("engine").c_str(), t.file("content").c_str())) return s + " load failed";
        s += " unpictured" + metrics_now();
        if (!mivo_ascifont_load(&font, assets, r)) return s + " no picture";
        s += " loaded" + metrics_now();
        write_text_made(std::string(lang) + "/frontend.mvdt", frontend_file({14, 13, 15, 16}, {7, 8, 9, 10}));
        mivo_content_unload();
        if (!mivo_content_ensure(nullptr, t.file("engine").c_str(), t.file("content").c_str())) return s + " reload failed";
        s += " reloaded" + metrics_now();
        mivo_ascifont_free(&font, r);
        s += " freed" + metrics_now();
        mivo_art_clear();
        mivo_gfx_destroy(r);
        mivo_assets_close(assets);
        return s;
    });
    // 'A' adds its width + 1, the missing '#' a gap of 9.
    ASSERT_EQ(out.substr(0, 8), "stand-in") << out;
    const std::string stand_in = out.substr(8, out.find(" unpictured") - 8);
    EXPECT_EQ(out.substr(8), stand_in + " unpictured" + stand_in +
                                 " loaded 5/13 6/14 7/15 12/16 reloaded 14/17 13/18 15/19 16/20 freed" + stand_in);
}

// Without the game's lettering and without the text faces the built-in UI font writes the
// words: a painter never shows a blank where a word belongs. The lettering's accent marks are
// written as the letters they spell.
TEST_F(Asci, BuiltInFontWritesTheWordsWithoutTheFaces) {
    temp_dir empty;
    setenv("MIVO_FONTS", empty.path.c_str(), 1);
    mivo_font_text_reset();
    mivo_font_text_install_gfx(mivo_font_gfx_ops());
    mivo_ascifont_set_metrics(nullptr);
    ASSERT_FALSE(mivo_font_text_available(MIVO_TF_SMALL));
    const struct {
        const char *text, *written;
    } cases[] = {
        {"LEVEL", "LEVEL"},
        {"FRANC|AIS", "FRAN\xC3\x87" "AIS"},
        {"ESPAN{OL", "ESPA\xC3\x91OL"},
        {"RE}GLAGES", "R\xC3\x89GLAGES"},
        {"Q^", "Q"},  // a mark no such letter takes
    };
    for (const auto &c : cases) {
        char out[64];
        mivo_ascifont_utf8(c.text, out, sizeof out);
        EXPECT_STREQ(out, c.written) << c.text;
        EXPECT_EQ(mivo_ascifont_width(c.text, 2), mivo_ui_text_width(c.written)) << c.text;
        EXPECT_GT(mivo_ascifont_cell(2), 7) << "the cell holds the built-in font's 7 rows";
        auto q = draw(0, 0, c.text, 2, 0, 1, false);
        ASSERT_FALSE(q.empty()) << c.text << ": nothing is drawn without the faces";
        EXPECT_EQ(q[0].tex, mivo_ui_font_texture(r)) << c.text;
    }
    // A cut never splits a character: the cedilla's two bytes go whole or not at all.
    char small[6];
    EXPECT_EQ(mivo_ascifont_utf8("FRANC|AIS", small, sizeof small), 4u);
    EXPECT_STREQ(small, "FRAN");
    unsetenv("MIVO_FONTS");
    mivo_font_text_reset();
    mivo_font_text_install_gfx(nullptr);
}
