// The practice screens' texts and positions from a synthetic executable holding the tables at
// PAL addresses, from layout keys when it lacks them or the art set is the Japanese one, and
// the beat bar's press window, playhead and banner blink.
#include "frontend/practice_screen.h"

#include "fe_fixture.h"
#include "fixtures/game_files.h"
#include "game/battle.h"
#include "game/exe.h"
#include "game/region.h"
#include "gfx/gfx.h"
#include "frontend/paint.h"
#include "round/hud_art.h"
#include "text/ascifont.h"
#include "ui/hit.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>

#include <gtest/gtest.h>

namespace {

// The tables for language 0; `whole` false: an executable ending before them.
std::vector<u8> practice_exe(bool whole) {
    exe_image img;
    if (!whole) {
        img.put16(0x80055000, 1);
        return img.build();
    }
    img.put16(0x80055A50, 40);        // practice_x, language 0
    img.put16(0x80055A50 + 60, 90);   // sel_w, the last table word
    img.put16(0x80055A46, 333);       // great_x[1]
    img.put16(0x800559F4, 77);        // msg_x[2]
    img.put_ptr(0x8005567C, img.heap_text("PRACTICE MODE"));
    img.put_ptr(0x80055668, img.heap_text("GREAT AND MORE THAN FIFTEEN"));  // cut to 15
    img.put_ptr(0x80054FE8 + 8, img.heap_text("INPUT MISS"));
    return img.build();
}

TEST(PracticeScreen, TablesFromTheExecutableOrTheLayout) {
    fe_scripts scripts{"[practice]\nwords_x = 1 2 3 4 5 6\nplay_x = 11 12 13 14 15 16 17 18\n"};
    struct {
        mivo_region region;
        bool check;
        bool from_exe;
    } cases[] = {
        {MIVO_REGION_PAL, true, true},
        {MIVO_REGION_PAL, false, false},   // too short for the tables: the layout keeps
        {MIVO_REGION_JA, true, false},     // the Japanese art set uses labels and layout
    };
    for (auto &c : cases) {
        mivo_region_set(c.region);
        std::vector<u8> file = practice_exe(c.check);
        mivo_exe exe;
        ASSERT_TRUE(mivo_exe_from_bytes(&exe, file.data(), file.size()));
        mivo_practice_screen s;
        mivo_practice_screen_init(&s, &exe);
        EXPECT_EQ(s.practice_x, c.from_exe ? 40 : 1);
        EXPECT_EQ(s.select_x, c.from_exe ? 0 : 2) << "a read x replaces the layout's";
        EXPECT_EQ(s.sel_w, c.from_exe ? 90 : 6);
        EXPECT_EQ(s.great_x[1], c.from_exe ? 333 : 15);
        EXPECT_EQ(s.msg_x[2], c.from_exe ? 77 : 18);
        EXPECT_STREQ(s.practice, c.from_exe ? "PRACTICE MODE" : "") << c.region << c.check;
        EXPECT_STREQ(s.great, c.from_exe ? "GREAT AND MORE " : "");
        EXPECT_STREQ(s.msg[2], c.from_exe ? "INPUT MISS" : "");
        EXPECT_STREQ(s.select, "") << "a null pointer keeps the text";
    }
    mivo_region_set(MIVO_REGION_PAL);
    mivo_practice_screen s;
    mivo_practice_screen_init(&s, nullptr);
    EXPECT_EQ(s.quit_x, 5);
}

TEST(PracticeScreen, BarWindowPlayheadAndBanners) {
    int s = -1, e = -1;
    EXPECT_FALSE(mivo_practice_window(200, 100, 130, 100, 6, 2, &s, &e)) << "span 0: no window";
    // Beats 40 ticks apart: t3 sits at 3/4 of the bar.
    ASSERT_TRUE(mivo_practice_window(200, 0, 120, 160, 6, 2, &s, &e));
    EXPECT_EQ(s, 200 * ((123 - 6) * 4096 / 160) / 4096 + 4);
    EXPECT_EQ(e, 200 * ((123) * 4096 / 160) / 4096 + 5);
    EXPECT_EQ(mivo_practice_playhead_x(-5, 200), 0);
    EXPECT_EQ(mivo_practice_playhead_x(150, 200), 150);
    EXPECT_EQ(mivo_practice_playhead_x(199, 200), 198);
    EXPECT_EQ(mivo_practice_playhead_x(900, 200), 198);
    for (int t = 0; t < 30; t++) EXPECT_EQ(mivo_practice_banner_shown(t), t % 10 <= 4) << t;
}

TEST(PracticeScreen, BarWithoutKnownBeatsHasNoWindow) {
    mivo_fe_paint paint;
    fe_scripts scripts{"[practice]\nbar = 100 0 50 200 10\nbar_marks = 0 10 200 58\n"};
    mivo_fe_paint_reset(&paint);
    auto b = std::make_unique<mivo_battle_state>();
    b->practice_mark = 40;
    mivo_renderer *r = mivo_gfx_create(512, 256);
    mivo_gfx_begin(r, 0);
    mivo_practice_screen_draw_bar(&paint, r, b.get(), 0);
    mivo_gfx_end(r);
    const u32 *px = mivo_gfx_pixels(r);
    int green = 0;
    for (int i = 0; i < 512 * 256; i++) green += (px[i] & 0xFFFFFF) == 0x00A825;
    EXPECT_EQ(green, 0);
    EXPECT_EQ(px[55 * 512 + 100] & 0xFFFFFF, 0xFFFF00u) << "the frame's left upright";
    EXPECT_EQ(px[55 * 512 + 140] & 0xFFFFFF, 0xFFFFFFu) << "the mark";
    mivo_gfx_destroy(r);
}

// The level select's arrows stand where its text and pointer targets do: at the console
// screen's coordinates offset by its origin in a view wider than the console screen.
TEST(PracticeScreen, LevelArrowsFollowTheConsoleScreen) {
    fe_scripts scripts{"[practice]\nlevel_arrows = 100 200 50 0 0 0\n[hud_art]\nglyph = 8 8\n"};
    mivo_renderer *r = mivo_gfx_create(640, 256);
    ASSERT_NE(r, nullptr);
    const int ox = mivo_gfx_origin_x(r), oy = mivo_gfx_origin_y(r);
    ASSERT_EQ(ox, 64);
    auto hud = red_buttons(r);
    ASSERT_NE(hud->tex_btn, 0u);
    mivo_practice_screen s;
    mivo_practice_screen_init(&s, nullptr);
    mivo_gfx_begin(r, 0);
    const mivo_ascifont font{};  // no letters: only the arrows draw
    mivo_practice_screen_draw_level(&s, r, &font, hud.get(), 3);
    mivo_gfx_end(r);
    const u32 *px = mivo_gfx_pixels(r);
    auto red = [&](int x, int y) {
        const u32 c = px[y * 640 + x];
        return (c >> 16 & 255) > 128 && (c >> 8 & 255) < 64;
    };
    for (int x : {100, 200}) {
        EXPECT_TRUE(red(ox + x + 4, oy + 54)) << "arrow at " << x;
        EXPECT_FALSE(red(x + 4, 54)) << "not at the view's corner, arrow at " << x;
    }
    mivo_gfx_destroy(r);
}

// Every part of the practice screens is reported to the UI recorder before it is drawn (none was
// before): the level select's texts and arrows, the result's texts and choice highlight, the
// play overlay's texts, and the beat bar with the four strokes of its frame. Each text is boxed to
// the lettering's cells at the console screen's place in the view; nothing is drawn while the
// recorder hides the kinds.
TEST(PracticeScreen, PartsAreRecordedBeforeTheyAreDrawn) {
    fe_scripts scripts{"[practice]\nwords_x = 176 128 200 0 0 64\nplay_x = 72 292 60 84 304 100 92 84\n"
                       "level_rows = 64 96 248 128\nlevel_arrows = 280 208 126 0 16 80\n"
                       "level_hits = 272 312 200 240 240 272 112 148\nresult_rows = 48 88 112 136 160 96 352\n"
                       "result_choice = 196 20 288 112 200 8 192 220 96\nstats = 0 36 132 24 24 40 40 56 56\n"
                       "msg_y = 184\nbanners = 152 136 160\nbar = 36 220 200 160 12\nbar_marks = 196 12 162 210\n"
                       "[hud_art]\nglyph = 8 8\n"};
    mivo_ascifont_metrics m = fe_test_metrics();
    mivo_ascifont_set_metrics(&m);
    mivo_renderer *r = mivo_gfx_create(640, 256);
    ASSERT_NE(r, nullptr);
    const int ox = mivo_gfx_origin_x(r);
    auto hud = red_buttons(r);
    mivo_fe_paint paint;
    mivo_fe_paint_reset(&paint);
    mivo_practice_screen s;
    mivo_practice_screen_init(&s, nullptr);
    strcpy(s.practice, "PRACTICE");
    strcpy(s.level, "LEVEL");
    const mivo_ascifont font = fe_test_font(r);  // letters that show, so that hiding them is seen
    auto b = std::make_unique<mivo_battle_state>();
    b->practice = true, b->phase = MIVO_PHASE_PLAY, b->practice_msg_show = -1, b->practice_mark = 40;
    auto text = [&](int x, int y, const char *word) {
        return std::vector<int>{MIVO_UI_TEXT, ox + x, y, ox + x + mivo_ascifont_width(word, 2), y + 10};
    };
    struct screen {
        const char *name;
        std::function<void()> draw;
        const char *role;
        std::vector<std::vector<int>> first;  // the first elements of that role
        int count;                            // and how many there are
    } table[] = {
        {"level texts", [&] { mivo_practice_screen_draw_level(&s, r, &font, hud.get(), 3); }, "practice.level",
         {text(248 - mivo_ascifont_width("PRACTICE", 2) / 2, 64, "PRACTICE")}, 3},  // over the arrows' middle
        {"level arrows", [&] { mivo_practice_screen_draw_level(&s, r, &font, hud.get(), 3); }, "practice.arrow",
         {{MIVO_UI_ICON, ox + 280, 126, ox + 288, 134}, {MIVO_UI_ICON, ox + 208, 126, ox + 216, 134}}, 2},
        {"result texts", [&] { mivo_practice_screen_draw_result(&s, &paint, r, &font, 1, 2, 3, 4, 0); },
         "practice.result", {}, 1 + 8 + 2},
        {"result highlight", [&] { mivo_practice_screen_draw_result(&s, &paint, r, &font, 1, 2, 3, 4, 0); },
         "practice.cursor", {{MIVO_UI_MARK, ox + 96, 196, ox + 96 + 64 + 16, 216}}, 1},
        {"play texts", [&] { mivo_practice_screen_draw_play(&s, &paint, r, &font, b.get()); }, "practice.stats",
         {text(36 + 0 + 0, 24, "LEVEL")}, 6},
        {"bar", [&] { mivo_practice_screen_draw_play(&s, &paint, r, &font, b.get()); }, "practice.bar",
         {{MIVO_UI_PLATE, ox + 36, 200, ox + 196, 212}}, 1},
        {"bar frame", [&] { mivo_practice_screen_draw_play(&s, &paint, r, &font, b.get()); }, "practice.frame",
         {{MIVO_UI_MARK, ox + 196, 200, ox + 198, 212}, {MIVO_UI_MARK, ox + 36, 200, ox + 38, 212}}, 4},
    };
    for (const screen &c : table) {
        SCOPED_TRACE(c.name);
        mivo_gfx_begin(r, 0);
        std::vector<std::vector<int>> got = node_boxes(recorded_nodes(c.draw), c.role);
        mivo_gfx_end(r);
        mivo_hit_begin();
        EXPECT_EQ((int)got.size(), c.count);
        got.resize(std::min(got.size(), c.first.size()));
        EXPECT_EQ(got, c.first);
        EXPECT_EQ(lit_while_hidden(r, c.draw), 0);
        mivo_hit_begin();
    }
    mivo_hit_begin();
    mivo_gfx_destroy(r);
    mivo_ascifont_set_metrics(nullptr);
}

// The level select's title and line stand centred over the level and its arrows, and the
// result's title over its rows, in the lettering that draws them: with the stand-in's widths
// the fixed places left them off the middle of what they head.
TEST(PracticeScreen, TitlesStandCentredOverWhatTheyHead) {
    fe_scripts scripts{"[practice]\nwords_x = 176 128 200 128 32 64\nlevel_rows = 64 96 248 128\n"
                       "level_arrows = 280 208 126 0 16 80\nlevel_hits = 272 312 200 240 240 272 112 148\n"
                       "result_rows = 48 88 112 136 160 96 352\nresult_choice = 196 20 288 112 200 8 192 220 0\n"
                       "level_hint = 172\n[hud_art]\nglyph = 16 16\n"};
    mivo_ascifont_metrics m = fe_test_metrics();
    mivo_ascifont_set_metrics(&m);
    mivo_renderer *r = mivo_gfx_create(512, 256);
    ASSERT_NE(r, nullptr);
    auto hud = red_buttons(r);
    mivo_fe_paint paint;
    mivo_fe_paint_reset(&paint);
    mivo_practice_screen s;
    mivo_practice_screen_init(&s, nullptr);
    strcpy(s.practice, "PRACTICE"), strcpy(s.select, "SELECT A LEVEL"), strcpy(s.result, "RESULT");
    strcpy(s.dance_score, "DANCE SCORE"), strcpy(s.dance_rate, "DANCE RATE"), strcpy(s.finish, "FINISH");
    strcpy(s.total, "TOTAL");
    const mivo_ascifont font = fe_test_font(r);
    auto drawn = [&](const std::function<void()> &draw) {
        mivo_gfx_begin(r, 0);
        std::vector<mivo_ui_node> nodes = recorded_nodes(draw);
        mivo_gfx_end(r);
        mivo_hit_begin();
        return nodes;
    };
    auto middle2 = [](const mivo_ui_node &n) { return n.x0 + n.x1; };  // twice the middle
    // The level: its arrows span 208 .. 296 (the raise arrow's 16 past 280).
    // Under the level, centred as well, the line that says how to change it.
    int hints = 0;
    for (const mivo_ui_node &n : drawn([&] { mivo_practice_screen_draw_level(&s, r, &font, hud.get(), 3); })) {
        const bool hint = !strcmp(n.role, "practice.hint");
        hints += hint && n.y0 > 128;
        if (hint || (!strcmp(n.role, "practice.level") && (!strcmp(n.text, "PRACTICE") || !strcmp(n.text, "SELECT A LEVEL")))) {
            EXPECT_NEAR(middle2(n), 208 + 296, 2) << n.text << " from " << n.x0 << " to " << n.x1;
        }
    }
    EXPECT_EQ(hints, 1) << "nothing says how to change the level";
    // The result: its rows from the labels' left to the longest row's end.
    const std::vector<mivo_ui_node> result =
        drawn([&] { mivo_practice_screen_draw_result(&s, &paint, r, &font, 1234, 56, 7, 89, 0); });
    int x0 = 9999, x1 = -9999;
    const mivo_ui_node *title = nullptr;
    for (const mivo_ui_node &n : result) {
        if (strcmp(n.role, "practice.result")) continue;
        if (!strcmp(n.text, "RESULT")) title = &n;
        else if (n.y0 >= 88 && n.y0 < 190) x0 = std::min(x0, (int)n.x0), x1 = std::max(x1, (int)n.x1);
    }
    ASSERT_NE(title, nullptr);
    EXPECT_NEAR(middle2(*title), x0 + x1, 2) << "RESULT from " << title->x0 << " to " << title->x1 << " over rows "
                                             << x0 << " to " << x1;
    mivo_gfx_destroy(r);
    mivo_ascifont_set_metrics(nullptr);
}

} // namespace
