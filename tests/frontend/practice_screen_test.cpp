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

#include <cstring>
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
    mivo_texture t{};
    t.w = t.h = 16;
    t.index = (u8 *)mivo_calloc(16 * 16, 1);
    memset(t.index, 1, 16 * 16);
    t.clut_count = 16;
    t.clut = (u16 *)mivo_calloc(16 * 256, sizeof(u16));
    for (int row = 0; row < 16; row++) t.clut[row * 256 + 1] = 0x001F;  // red
    auto hud = std::make_unique<mivo_hud_art>();
    hud->tex_btn = mivo_gfx_upload_texture(r, &t);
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

} // namespace
