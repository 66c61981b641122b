// paint_test.cpp -- the painting primitives through a recording renderer, the ascii-font text
// cutters and wrappers, and the list and menu layouts, including layout keys that are missing
// or shorter than the painters read.
#include "frontend/paint.h"

#include "text/ascifont.h"
#include "frontend/fe_art.h"
#include "ui/look.h"
#include "format/art_font.h"
#include "fe_fixture.h"
#include "frontend/frontend.h"
#include "fixtures/poly_dump.h"
#include "script/text.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <string>

namespace {

const char *LAYOUT = "[bar]\nh = 24\nicon_h = 12\n"
                     "[list]\nscroll = 16 3 20 10 96 8\nx = 16 496 8\ntop = 40 20\nbottom = 4 4 6\n"
                     "pitch_min = 12 20\npitch = 16 24\nrows_max = 10\ntabs = 0 0 12\n"
                     "[band]\nquarter = 128 10 4\npattern = 5 1\n"
                     "[plate]\npill = 0 0 48 16 8 2\n"
                     "[menu]\nrows_max = 7\nrows_last = 200\nrow0_y = 60\nrow_pitch = 40\npitch_min = 30\n"
                     "header_dy = 6\nframe = 8 2 14\n"
                     "[select]\nrows_shown = 6\nbody_h = 160\n";

mivo_ascifont_metrics metrics(bool ampersand) {
    mivo_ascifont_metrics m{};
    std::memset(m.font_glyph, MIVO_ASCIFONT_NO_GLYPH, sizeof m.font_glyph);
    for (int s = 0; s < MIVO_ASCIFONT_SIZES; s++) {
        m.font_cell[s] = 10;
        // Capitals 5 wide (an advance of 6); a space has no glyph (an advance of 9).
        for (int c = 'A'; c <= 'Z'; c++) m.font_glyph[s][c - 32][0] = 0, m.font_glyph[s][c - 32][2] = 5;
        if (ampersand) m.font_glyph[s]['&' - 32][0] = 0, m.font_glyph[s]['&' - 32][2] = 5;
    }
    return m;
}

struct paint : ::testing::Test {
    fe_scripts scripts{LAYOUT};
    mivo_renderer *r = mivo_gfx_create(512, 256);
    mivo_fe_paint pen;
    void SetUp() override {
        mivo_fe_paint_reset(&pen);
        mivo_ascifont_metrics m = metrics(false);
        mivo_ascifont_set_metrics(&m);
    }
    void TearDown() override {
        mivo_fe_paint_reset(&pen);
        mivo_ascifont_set_metrics(nullptr);
        mivo_gfx_destroy(r);
    }
};

TEST_F(paint, QuadsOfThePrimitives) {
    struct want {
        f32 x0, x1, u0, u1;
    };
    struct quad_case {
        const char *name;
        std::function<void()> draw;
        std::vector<want> quads;
        u32 rgb;  // of the first quad
    };
    auto clip = [&] { pen.clip_x0 = 0, pen.clip_x1 = 512; };
    mivo_fe_art plate{};
    plate.opt_plate = 6;
    static mivo_art_font font;
    font.tex = 5, font.overlap = 1, font.space = 4;
    font.glyph['A'] = {0, 0, 5, 8, true, 0, 0, 0};
    const quad_case cases[] = {
        {"fill, no clip window", [&] { mivo_fe_fill(&pen, r, -10, 0, 30, 4, 0xFFFFFF); }, {{-10, 20, 0, 0}}, 0xFFFFFF},
        {"fill, clip 0..512", [&] { clip(), mivo_fe_fill(&pen, r, -10, 0, 30, 4,
                                                         0xFFFFFF); }, {{0, 20, 0, 0}}, 0xFFFFFF},
        {"part quad, clipped", [&] { clip(), mivo_fe_sprite_uvs_th(&pen, r, {.tex = 7, .x = -10, .y = 0, .u = 0, .v = 0,
                                                                             .w = 30, .h = 8, .th = 8, .shade = 128}); },
         {{0, 20, 10, 30}}, 0x808080},
        {"part quad, mirrored", [&] { clip(), mivo_fe_sprite_uvs_th(&pen, r, {.tex = 7, .x = -10, .y = 0, .u = 0,
                                                                              .v = 0, .w = 30, .h = 8, .th = 8,
                                                                              .mirror = true, .shade = 128}); },
         {{0, 20, 20, 0}}, 0x808080},
        {"fill at shade 64", [&] { pen.shade = 64, mivo_fe_fill(&pen, r, 0, 0, 8, 8, 0xFFD600); }, {{0, 8, 0, 0}},
         0x7F6B00},
        {"part quad at shade 64", [&] { pen.shade = 64, mivo_fe_sprite_uvs_th(&pen, r, {.tex = 7, .x = 0, .y = 0,
                                                                                        .u = 0, .v = 0, .w = 8, .h = 8,
                                                                                        .th = 8, .shade = 128}); },
         {{0, 8, 0, 8}}, 0x404040},
        {"noise u0 100, 60 wide", [&] { mivo_fe_draw_noise({7, 100, 0, 0, 128}, &pen, r, 0, 0, 60, 10); },
         {{0, 28, 100, 128}, {28, 60, 0, 32}}, 0x808080},
        // A view 640 wide: the composition starts at 64, so the tile shift is 10 - 64 = -54.
        {"wide noise, shifted left", [&] { mivo_fe_draw_noise_wide({7, 10, 0, 0, 128}, &pen, r, 640, 64, 0, 10); },
         {{0, 54, 74, 128}, {54, 182, 0, 128}}, 0x808080},
        {"noise, negative v0", [&] { mivo_fe_draw_noise({7, -3, -300, 0, 128}, &pen, r, 0, 0, 8, 10); },
         {{0, 3, 125, 128}, {3, 8, 0, 5}}, 0x808080},
        {"noise edge past the right",
         [&] { mivo_fe_draw_noise_edge({7, 0, 0, 0, 128}, &pen, r, 640, 64, 500, 0, 20, 10); },
         {{564, 576, 116, 128}, {576, 640, 0, 64}}, 0x808080},
        // Overlapping letters; a character without a glyph keeps the chain, a space breaks it.
        {"art text", [&] { mivo_fe_art_text(&font, &pen, r, 0, 0, "A?A A", 0, 128); },
         {{0, 5, 0, 5}, {4, 9, 0, 5}, {12, 17, 0, 5}}, 0x808080},
        {"curtain, alternating", [&] { mivo_fe_curtain_cover(&pen, r, 7, 0, 0, 8, 10, 5, 25); },
         {{0, 10, 16, 26}, {10, 20, 26, 16}, {20, 30, 16, 26}}, 0x808080},
        // Caps 8 wide, a middle of 32 repeated and cut short at the right cap (10 + 100 - 8).
        {"plate pill", [&] { mivo_fe_plate_pill(&plate, &pen, r, 10, 0, 100, 128); },
         {{10, 18, 0, 8}, {18, 50, 8, 40}, {50, 82, 8, 40}, {82, 102, 8, 28}, {102, 110, 40, 48}}, 0x808080},
    };
    for (const quad_case &c : cases) {
        SCOPED_TRACE(c.name);
        mivo_fe_paint_reset(&pen);
        auto q = record_polys(r, c.draw);
        mivo_fe_paint_reset(&pen);
        ASSERT_GE(q.size(), c.quads.size());
        for (size_t i = 0; i < c.quads.size(); i++) {
            EXPECT_FLOAT_EQ(q[i].x[0], c.quads[i].x0);
            EXPECT_FLOAT_EQ(q[i].x[2], c.quads[i].x1);
            EXPECT_FLOAT_EQ(q[i].u[0], c.quads[i].u0);
            EXPECT_FLOAT_EQ(q[i].u[2], c.quads[i].u1);
            EXPECT_GE(q[i].v[0], 0);
        }
        EXPECT_EQ(q[0].rgb[0], c.rgb);
    }
}

TEST_F(paint, CuesWithoutADistanceOrChevronDrawNoBand) {
    // "list.scroll" value 5 (the band's height and darkening distance) of 0 must not divide.
    fe_scripts zero{"[list]\nscroll = 16 3 20 10 96 0\n"};
    auto q = record_polys(r, [&] { mivo_fe_scroll_cue(&pen, r, 100, true, 3, 2); });
    ASSERT_EQ(q.size(), 3u);  // the chevron's three lines only
    for (const poly_seen &s : q) EXPECT_EQ(s.rgb[0], 0xFFD040u);
    q = record_polys(r, [&] { mivo_fe_menu_cue(&pen, r, 100, 120, false, true, 7, 32); });
    ASSERT_EQ(q.size(), 4u);  // the faded band, then the chevron
    EXPECT_EQ(q[0].blend, (int)MIVO_BLEND_SUBTRACTIVE);
    EXPECT_EQ(q[0].rgb[0], 0u);
    EXPECT_EQ(q[0].rgb[2], 0x606060u);
}

TEST_F(paint, ShortKeysReadAsZerosPastTheirCount) {
    const s16 *pat = mivo_layv("band.pattern");
    EXPECT_EQ(pat[0], 5);
    for (int i = 2; i < 8; i++) EXPECT_EQ(pat[i], 0) << i;
    // A key that had more values before the files changed reads zeros past its new count.
    { fe_scripts longer{"[band]\npattern = 1 2 3 4 5 6 7 8\n"}; EXPECT_EQ(mivo_layv("band.pattern")[7], 8); }
    fe_scripts shorter{"[band]\npattern = 9\nquarter = 32 4 0\n[plate]\npill = 4 8\n"};
    const s16 *p = mivo_layv("band.pattern");
    EXPECT_EQ(p[0], 9);
    for (int i = 1; i < MIVO_LAY_MAX; i++) ASSERT_EQ(p[i], 0) << i;
    auto q = record_polys(r, [&] { mivo_fe_draw_band_n(7, &pen, r, 512, 0, 0, false); });
    ASSERT_EQ(q.size(), 16u);  // 512 / 32 pieces inside the view
    EXPECT_FLOAT_EQ(q[0].v[0], 9);
    EXPECT_FLOAT_EQ(q[1].v[0], 0);  // pair 1 lies past the key's one value
    mivo_fe_art art{};
    art.opt_plate = 3;
    q = record_polys(r, [&] { mivo_fe_plate_pill(&art, &pen, r, 10, 10, 40, 128); });
    EXPECT_TRUE(q.empty());  // no width, no height: nothing drawn and nothing read past the key
}

TEST_F(paint, TextCutsWrapsAndCountsLines) {
    char lines[2][MIVO_FE_WRAP_LINE];
    // ONE TWO is 45 pixels wide, the whole text 84.
    ASSERT_EQ(mivo_fe_wrap_text("one two three", 60, 2, lines, 2), 2);
    EXPECT_STREQ(lines[0], "ONE TWO");
    EXPECT_STREQ(lines[1], "THREE");
    ASSERT_EQ(mivo_fe_wrap_text("  one two three", 60, 2, lines, 1), 1);
    EXPECT_STREQ(lines[0], "ONE TWO T");
    EXPECT_EQ(mivo_fe_wrap_text("   ", 60, 2, lines, 2), 0);
    EXPECT_EQ(mivo_fe_label_lines("supercalifragilistic", 30), 99);
    EXPECT_EQ(mivo_fe_label_lines("", 30), 1);
    EXPECT_EQ(mivo_fe_label_lines("one two three", 60), 2);

    const char *ids[] = {"list.and"}, *texts[] = {"and"};
    mivo_text_set_table(ids, texts, 1);
    char out[64];
    mivo_fe_font_text("rock & roll", 2, out, sizeof out);
    EXPECT_STREQ(out, "ROCK and ROLL");
    mivo_fe_font_text("rock & roll", 2, out, 8);
    EXPECT_STREQ(out, "ROCK...");  // more than out holds: cut with its dots
    mivo_ascifont_metrics m = metrics(true);
    mivo_ascifont_set_metrics(&m);
    mivo_fe_font_text("rock & roll", 2, out, sizeof out);
    EXPECT_STREQ(out, "ROCK & ROLL");
    mivo_text_set_table(nullptr, nullptr, 0);
    mivo_fe_fit_text("abcdef", 20, 2, out, sizeof out);
    EXPECT_STREQ(out, "ABC");
}

// A line holds MIVO_FE_WRAP_LINE bytes: a text of more, however wide the room, breaks between
// words and loses none; one that cannot break is cut on a whole character and says so with "...".
TEST_F(paint, ALineAtItsByteLimitBreaksOrEndsInDots) {
    std::string words;
    for (int i = 0; i < 18; i++) words += i ? " aaaa" : "aaaa";
    const std::string nine = "AAAA AAAA AAAA AAAA AAAA AAAA AAAA AAAA AAAA";
    char lines[3][MIVO_FE_WRAP_LINE];
    ASSERT_EQ(mivo_fe_wrap_text(words.c_str(), 100000, 2, lines, 3), 2) << lines[0];
    EXPECT_EQ(std::string(lines[0]), nine);
    EXPECT_EQ(std::string(lines[1]), nine);
    char out[8];
    mivo_fe_font_text("ab\xC3\xA9\xC3\xA9\xC3\xA9", 2, out, sizeof out);  // "abéé" and the cut
    EXPECT_STREQ(out, "AB\xC3\xA9...");
    mivo_fe_fit_text("abcdefghijk", 100000, 2, out, sizeof out);
    EXPECT_STREQ(out, "ABCD...");
}

TEST_F(paint, ListLayoutPlacesAndGuardsItsDivisions) {
    mivo_look look;
    mivo_look_named(&look, "");
    mivo_fe_list_layout_t l;
    mivo_fe_list_layout(&look, 640, 256, 40, 30, false, &l);
    EXPECT_EQ(l.x0, 80);
    EXPECT_EQ(l.x1, 560);
    EXPECT_EQ(l.top, 40);
    // bottom 256 - 24 - 8 = 224, span 184: 184 / 12 + 1 = 16 rows, at most 10.
    EXPECT_EQ(l.shown, 10);
    EXPECT_EQ(l.first, 25);
    EXPECT_EQ(l.pitch, 16);
    mivo_fe_list_layout(&look, 512, 256, 40, 30, true, &l);
    EXPECT_EQ(l.shown, 9);  // span 178 / 20 + 1
    EXPECT_EQ(l.pitch, 178 / 8);
    {
        fe_scripts wide{"[bar]\nh = 24\n[list]\nx = -60 600 8\nrows_max = 10\npitch = 16 24\n"};
        mivo_fe_list_layout(&look, 640, 256, 40, 0, false, &l);
        EXPECT_EQ(l.x0, 8);
        EXPECT_EQ(l.x1, 632);
        EXPECT_EQ(l.shown, 1);  // no least pitch: no row fits below the first
    }
}

TEST_F(paint, MenuLayoutBothPaths) {
    static mivo_frontend f;
    memset(&f, 0, sizeof f);
    f.menu_count = 9;
    f.menu_cursor = 8;
    int first = -1, shown = -1, row0 = -1;
    int pitch = mivo_fe_menu_layout_of(&f, &pen, &first, &shown, &row0);
    EXPECT_EQ(first, 2);
    EXPECT_EQ(shown, 7);
    EXPECT_EQ(row0, 60);
    EXPECT_EQ(pitch, (200 - 60) / 6);
    // Fitted: top 20, room 232 - 20 - 2 - 12 = 198, pitch (198 + 28) / (shown + 1).
    f.menu_depth = 1;
    pitch = mivo_fe_menu_layout_of(&f, &pen, &first, &shown, &row0);
    EXPECT_EQ(shown, 6);
    EXPECT_EQ(pitch, 32);
    EXPECT_EQ(first, 3);
    EXPECT_EQ(row0, 20 + 2 + (198 - 5 * 32) / 2);
    {
        std::string layout = LAYOUT;
        layout.replace(layout.find("pitch_min = 30"), 14, "pitch_min = 100");
        fe_scripts tight{layout};
        mivo_fe_menu_layout_of(&f, &pen, &first, &shown, &row0);
        EXPECT_EQ(shown, 2);
        EXPECT_EQ(first, 7);
    }
    {
        // Every other key missing: no division by 0.
        fe_scripts none{"[menu]\nrows_max = 7\n[select]\nrows_shown = 6\n"};
        f.menu_depth = 0;
        EXPECT_EQ(mivo_fe_menu_layout_of(&f, &pen, &first, &shown, &row0), 0);
        mivo_fe_set_help_reserve(30);
        mivo_fe_menu_layout_of(&f, &pen, &first, &shown, &row0);
        mivo_fe_set_help_reserve(0);
        EXPECT_EQ(mivo_fe_sel_rows_above_bar(r), 0);  // the bar takes no room
        mivo_fe_set_bar_room(true);
        EXPECT_EQ(mivo_fe_sel_rows_above_bar(r), 1);  // "select.row_pitch" missing: only the first row
        mivo_fe_set_bar_room(false);
    }
}

}  // namespace
