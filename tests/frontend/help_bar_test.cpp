// help_bar_test.cpp -- the bottom help bar (against a picture composed from the same primitives,
// its roles in the recorder's JSON read by Python's json, its pointer targets, the hold outline,
// once a frame), the help texts, and the button icons and key caps it shows.
#include "frontend/help_bar.h"

#include "text/ascifont.h"
#include "frontend/fe_art.h"
#include "ui/hit.h"
#include "ui/padicons.h"
#include "ui/template_look.h"
#include "text/ui_font.h"
#include "ui/ui_record.h"
#include "fe_fixture.h"
#include "fixtures/log_lines.h"
#include "fixtures/oracle.h"
#include "frontend/button_icons.h"
#include "frontend/paint.h"
#include "frontend/select.h"
#include "script/roster.h"
#include "fixtures/poly_dump.h"
#include "fixtures/ui_json.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

const char *LAYOUT = "[bar]\nh = 24\ngap = 4\nbutton = 8 6 16 40\nicon_h = 12\n"
                     "[help_box]\nbox = 200 4 6\nbar_lines = 2\n";

// Bytes of the polygon dump so far: unchanged when nothing was submitted.
size_t record_count() {
    std::fflush(mivo_gfx_poly_dump);
    return (size_t)std::ftell(mivo_gfx_poly_dump);
}

struct bar : ::testing::Test {
    mivo_fe_paint paint;
    fe_scripts scripts{LAYOUT};
    mivo_renderer *r = mivo_gfx_create(512, 256);
    void SetUp() override {
        mivo_icons_scheme s{MIVO_ICONS_ORIGINAL, -1, false, false};
        mivo_padicons_set_scheme(&s);
        mivo_fe_set_icon(MIVO_FE_ICON_CONFIRM, "ENTER", MIVO_BTN_BOTTOM);
        mivo_fe_set_icon(MIVO_FE_ICON_BACK, "BACKSPACE", MIVO_BTN_RIGHT);
        mivo_fe_set_icon(MIVO_FE_ICON_HELP, "F1", MIVO_BTN_SELECT);
        mivo_fe_frame_end(&paint, nullptr);
        mivo_fe_set_help_button(-1);
    }
    void TearDown() override {
        mivo_fe_set_help_button(-1);
        mivo_fe_set_bar_hold(0);
        mivo_fe_set_bar_busy(false);
        mivo_fe_frame_end(&paint, nullptr);
        mivo_hit_begin();
        mivo_hit_begin();
        mivo_gfx_destroy(r);
    }
    // A whole frame of drawing, then the frame's end; the pointer targets become readable.
    std::vector<poly_seen> frame(const std::function<void()> &draw) {
        auto q = record_polys(r, draw);
        mivo_fe_frame_end(&paint, r);
        mivo_hit_begin();
        return q;
    }
};

TEST_F(bar, MatchesAPictureComposedFromItsParts) {
    mivo_gfx_begin(r, 0x336699);
    mivo_fe_draw_bar(nullptr, &paint, r, nullptr);
    mivo_gfx_end(r);
    std::vector<u32> drawn(mivo_gfx_pixels(r), mivo_gfx_pixels(r) + 512 * 256);
    mivo_fe_frame_end(&paint, r);

    // Buttons 40 wide (the least width) 8 from the edges, 4 below the bar's top at y 232; their
    // icons 6 in and 1 below the button's top padding.
    mivo_gfx_begin(r, 0x336699);
    paint.depth = 0;
    mivo_fe_fill_blend(&paint, r, 0, 232, 512, 24, 0, MIVO_BLEND_AVG);
    mivo_fe_fill_blend(&paint, r, 0, 232, 512, 1, 0x0000FF, MIVO_BLEND_AVG);
    mivo_tpl_pill(r, 8, 236, 40, 16, 0x283C68);
    mivo_fe_button_icon(&paint, r, 14, 238, MIVO_BTN_BOTTOM, true);
    mivo_tpl_pill(r, 464, 236, 40, 16, 0x283C68);
    mivo_fe_button_icon(&paint, r, 470, 238, MIVO_BTN_RIGHT, true);
    mivo_fe_paint_reset(&paint);
    mivo_gfx_end(r);
    const u32 *want = mivo_gfx_pixels(r);
    int diff = 0;
    for (int i = 0; i < 512 * 256; i++) diff += drawn[i] != want[i];
    EXPECT_EQ(diff, 0);
    EXPECT_NE(drawn[240 * 512 + 20], drawn[100 * 512 + 20]);  // something was drawn at all
}

TEST_F(bar, RolesInTheRecordersJson) {
    mivo_fe_set_help_button(0);
    std::vector<u8> json = ui_json_of(512, 256, [&] { frame([&] { mivo_fe_draw_bar(nullptr, &paint, r, nullptr); }); }, 64);
    ASSERT_FALSE(json.empty());
    oracle_result res = python_oracle(
        "import json, sys\n"
        "d = json.load(sys.stdin)\n"
        "plates = {n['role']: n['box'] for n in d['nodes'] if n['kind'] == 'plate'}\n"
        "icons = sorted(n['role'] for n in d['nodes'] if n['kind'] == 'icon')\n"
        "hits = sorted(n['index'] for n in d['nodes'] if n['kind'] == 'target')\n"
        "h = plates['bar.help']\n"
        "print(sorted(plates), icons, hits, h[0] - plates['bar.confirm'][2], h[1], plates['bar.back'][0])\n",
        json);
    ASSERT_TRUE(res.ok) << res.error;
    // The help shown, its HELP button stands at the start of the middle, one gap after the
    // confirm button: the help text takes the rest of the middle beside it.
    EXPECT_EQ(res.out, "['bar.back', 'bar.confirm', 'bar.help'] ['bar.back', 'bar.confirm', 'bar.help'] "
                       "[2, 256, 4096] 4 236 464\n");
}

TEST_F(bar, TargetsBusyConfirmBitsAndOnceAFrame) {
    mivo_fe_set_bar_confirm(8);
    auto q = frame([&] {
        mivo_fe_draw_bar(nullptr, &paint, r, nullptr);
        size_t before = record_count();
        mivo_fe_draw_bar_ex(nullptr, &paint, r, "PLAY", "STOP", MIVO_FE_ICON_ATTACK);  // the first bar wins
        EXPECT_EQ(record_count(), before);
    });
    int kind = 0, index = 0;
    ASSERT_TRUE(mivo_hit_find(20, 250, &kind, &index));
    EXPECT_EQ(kind, MIVO_HIT_PAD);
    EXPECT_EQ(index, 8);
    ASSERT_TRUE(mivo_hit_find(480, 233, &kind, &index));
    EXPECT_EQ(index, 2);
    mivo_fe_bar_button b[MIVO_FE_BAR_BUTTONS];
    ASSERT_EQ(mivo_fe_bar_buttons(b), 2);
    EXPECT_STREQ(b[0].name, "confirm");
    EXPECT_STREQ(b[1].name, "back");
    EXPECT_EQ(b[1].x, 464);
    EXPECT_EQ(b[1].y, 232);
    EXPECT_EQ(b[1].h, 24);

    // Busy: the confirm button stays but is no target; the back button still is. The confirm
    // bits were cleared after the last bar: the stop button's bits come through.
    mivo_fe_set_bar_busy(true);
    frame([&] { mivo_fe_draw_bar_ex(nullptr, &paint, r, "PLAY", "STOP", MIVO_FE_ICON_ATTACK); });
    mivo_fe_set_bar_busy(false);
    EXPECT_FALSE(mivo_hit_find(20, 250, &kind, &index));
    ASSERT_TRUE(mivo_hit_find(480, 250, &kind, &index));
    EXPECT_EQ(index, 4);
    ASSERT_EQ(mivo_fe_bar_buttons(b), 2);
    EXPECT_STREQ(b[0].name, "play");
    EXPECT_STREQ(b[1].name, "stop");

    frame([] {});  // a frame without a bar leaves no buttons
    EXPECT_EQ(mivo_fe_bar_buttons(b), 0);
    EXPECT_FALSE(mivo_hit_find(480, 250, &kind, &index));
}

TEST_F(bar, HoldOutlineTracesTheStadium) {
    auto dots = [&](int hold) {
        mivo_fe_set_bar_hold(hold);
        auto q = frame([&] { mivo_fe_draw_bar(nullptr, &paint, r, nullptr); });
        std::vector<poly_seen> out;
        for (const poly_seen &s : q)
            if (s.rgb[0] == 0xFFFF00) out.push_back(s);
        return out;
    };
    auto centre = [](const poly_seen &s) { return std::pair<f32, f32>{(s.x[0] + s.x[2]) / 2, (s.y[0] + s.y[2]) / 2}; };
    auto half = dots(500);
    ASSERT_FALSE(half.empty());
    auto [hx, hy] = centre(half.back());
    EXPECT_NEAR(hx, 464 + 20, 1.0);  // the back button's bottom centre
    EXPECT_NEAR(hy, 236 + 16, 0.01);
    auto [sx, sy] = centre(half.front());
    EXPECT_NEAR(sx, 484, 0.01);
    EXPECT_NEAR(sy, 236, 0.01);
    auto whole = dots(1000);
    auto [wx, wy] = centre(whole.back());
    EXPECT_NEAR(wx, 484, 1.0);  // back at the top centre
    EXPECT_NEAR(wy, 236, 0.01);
    EXPECT_NEAR((double)whole.size(), 2.0 * (double)half.size(), 2.0);
    EXPECT_TRUE(dots(0).empty());
}

TEST_F(bar, HelpTextsLongerThanTheirRoom) {
    std::string text;
    while (text.size() < 1000) text += "lorem ipsum ";
    text.resize(1000);
    std::vector<mivo_ui_node> nodes(64);
    int count = 0;
    mivo_ui_record(nodes.data(), (int)nodes.size(), &count);
    frame([&] { EXPECT_TRUE(mivo_fe_draw_help_box(&paint, r, text.c_str(), false)); });
    int lines = 0;
    for (int i = 0; i < count; i++) lines += nodes[i].kind == MIVO_UI_TEXT;
    EXPECT_EQ(lines, MIVO_FE_HELP_LINES);
    count = 0;
    frame([&] {
        mivo_fe_draw_bar(nullptr, &paint, r, nullptr);
        EXPECT_TRUE(mivo_fe_draw_help_box(&paint, r, text.c_str(), true));
        EXPECT_FALSE(mivo_fe_draw_help_box(&paint, r, "short", false));
    });
    mivo_ui_record(nullptr, 0, nullptr);
    lines = 0;
    for (int i = 0; i < count; i++)
        if (nodes[i].kind == MIVO_UI_TEXT && std::string(nodes[i].role) == "bar.help_text") {
            lines++;
            EXPECT_GE(nodes[i].x0, 52);  // inside the bar's middle
            EXPECT_LE(nodes[i].x1, 460);
        }
    EXPECT_EQ(lines, 2);
    EXPECT_EQ(mivo_fe_help_box_height(), 26);
    mivo_fe_set_list_area(40, 200);
    EXPECT_EQ(mivo_fe_list_area_side(39), -1);
    EXPECT_EQ(mivo_fe_list_area_side(100), 0);
    EXPECT_EQ(mivo_fe_list_area_side(200), 1);
    mivo_fe_set_list_area(0, 0);
    EXPECT_EQ(mivo_fe_list_area_side(-5), 0);
}

TEST_F(bar, ButtonIconsCapsAndSlots) {
    EXPECT_STREQ(mivo_fe_icon_key(MIVO_FE_ICON_BACK), "BKSP");
    mivo_fe_set_icon(1, "ESCAPE", 4);
    EXPECT_STREQ(mivo_fe_icon_key(1), "ESC");
    mivo_fe_set_icon(1, "A_VERY_LONG_KEY_NAME", 4);
    EXPECT_STREQ(mivo_fe_icon_key(1), "A_VERY_LONG_KEY");
    mivo_fe_set_icon(7, "X", 0);  // ignored

    // The game's own symbols are the faces'; every other button (L1, the d-pad) is its name on a
    // cap, never nothing.
    EXPECT_EQ(mivo_fe_button_icon(&paint, nullptr, 0, 0, MIVO_BTN_L1, false), mivo_ui_text_width("L1") + 7);
    EXPECT_EQ(mivo_fe_button_icon(&paint, nullptr, 0, 0, MIVO_BTN_DLEFT, false), mivo_ui_text_width("LEFT") + 7);
    EXPECT_EQ(mivo_fe_button_icon(&paint, nullptr, 0, 0, MIVO_BTN_START, false), mivo_ui_text_width("START") + 7);
    EXPECT_EQ(mivo_fe_icon_width(MIVO_FE_ICON_CONFIRM), 16);
    EXPECT_EQ(mivo_fe_value_text_w("\x01" "CWORD"), 16 + mivo_ascifont_width("WORD", 1) + 4);
    EXPECT_EQ(mivo_fe_value_text_w("\x01" "GWORD"), mivo_ui_text_width("L1") + 7 + mivo_ascifont_width("WORD", 1) + 4);

    mivo_icons_scheme touch{MIVO_ICONS_ORIGINAL, -1, false, true};
    mivo_padicons_set_scheme(&touch);
    for (int i = 0; i < MIVO_FE_ICONS; i++) EXPECT_EQ(mivo_fe_icon_width(i), 0) << i;

    // Shade 64 darkens the drawn width by subtracting 128 on every channel.
    mivo_icons_scheme orig{MIVO_ICONS_ORIGINAL, -1, false, false};
    mivo_padicons_set_scheme(&orig);
    auto q = record_polys(r, [&] { EXPECT_EQ(mivo_fe_named_button_shaded(&paint, r, 10, 10, 0, 64, true), 16); });
    ASSERT_FALSE(q.empty());
    EXPECT_EQ(q.back().blend, (int)MIVO_BLEND_SUBTRACTIVE);
    EXPECT_EQ(q.back().rgb[0], 0x808080u);
    EXPECT_FLOAT_EQ(q.back().x[2] - q.back().x[0], 16);

    // Without a picture or short name the plain name goes on a cap, logged once per button.
    mivo_icons_scheme keys{MIVO_ICONS_KEYBOARD, -1, false, false};
    mivo_padicons_set_scheme(&keys);
    u32 mark = mivo_log_count();
    int w = 0;
    record_polys(r, [&] {
        w = mivo_fe_named_button(&paint, r, 0, 0, MIVO_BTN_R2, true);
        mivo_fe_named_button(&paint, r, 0, 0, MIVO_BTN_R2, true);
    });
    EXPECT_EQ(w, mivo_ui_text_width("R2") + 7);
    std::string log = logged_since(mark);
    const char *line = "no picture for the R2 button in this icon set (keyboard)";
    size_t at = log.find(line);
    EXPECT_NE(at, std::string::npos) << log;
    EXPECT_EQ(log.find(line, at + 1), std::string::npos);

    // A named action measured under the keyboard scheme gives its key cap's width and draws
    // nothing: the pause picture measures before it places.
    q = record_polys(r, [&] {
        EXPECT_EQ(mivo_fe_named_action(&paint, r, 0, 0, MIVO_FE_ICON_CONFIRM, false), mivo_ui_text_width("ENTER") + 7);
    });
    EXPECT_TRUE(q.empty());
    q = record_polys(r, [&] { mivo_fe_named_action(&paint, r, 0, 0, MIVO_FE_ICON_CONFIRM, true); });
    EXPECT_FALSE(q.empty());
    mivo_padicons_set_scheme(&orig);
}

}  // namespace

namespace {

TEST_F(bar, DancerIconsForClearedAndOpenDancers) {
    fe_content content(4, 0, 0, {3});  // dancer 3 needs the first story cleared
    mivo_records records{};
    records.cleared[1] = 1;
    std::vector<mivo_ui_node> nodes(512);
    int count = 0;
    mivo_ui_record(nodes.data(), (int)nodes.size(), &count);
    auto q = frame([&] {
        mivo_fe_draw_dancer_icons(nullptr, r, &records);  // no bar yet: nothing
        mivo_fe_draw_bar(nullptr, &paint, r, nullptr);
        mivo_fe_draw_dancer_icons(nullptr, r, &records);
    });
    mivo_ui_record(nullptr, 0, nullptr);
    // Each icon is reported to the UI recorder at its place (cell k as its row), and an icon
    // without its picture carries its dancer's code inside it: no plate stands empty.
    std::vector<std::vector<int>> icons;
    int w = 0;
    for (int i = 0; i < count; i++) {
        const mivo_ui_node &n = nodes[(size_t)i];
        if (n.kind != MIVO_UI_ICON || std::string(n.role) != "bar.dancer") continue;
        icons.push_back({n.row, n.x0});
        w = n.x1 - n.x0;
        int codes = 0;
        for (int j = 0; j < count; j++) {
            const mivo_ui_node &c = nodes[(size_t)j];
            codes += c.kind == MIVO_UI_TEXT && std::string(c.role) == "bar.dancer" && c.row == n.row && c.text[0] &&
                     c.x0 >= n.x0 && c.x1 <= n.x1 && c.y0 >= n.y0 && c.y1 <= n.y1;
        }
        EXPECT_EQ(codes, 1) << "the code on cell " << n.row;
    }
    // The middle is 23 high: the four cells' codes fit in one row, so the icons stand in one
    // row, 19 high (two rows of codes would fill the bar to its top line), as wide as the widest
    // code and 4 more, centred in x 52 .. 460.
    const int code_w = mivo_ui_text_width(mivo_roster_codes_store[mivo_fe_vs_cell_dancer(0)]) + 4;
    EXPECT_GE(w, code_w);
    const int x0 = 256 - (4 * (w + 2) - 2) / 2;
    EXPECT_EQ(icons, (std::vector<std::vector<int>>{{0, x0}, {1, x0 + w + 2}, {2, x0 + 2 * (w + 2)}}));
    std::vector<std::pair<f32, u32>> tiles;
    for (const poly_seen &s : q)
        if (!s.tex && s.x[2] - s.x[0] == w && s.y[2] - s.y[0] == 19) tiles.push_back({s.x[0], s.rgb[0]});
    ASSERT_EQ(tiles.size(), 3u);
    EXPECT_EQ(tiles[0], (std::pair<f32, u32>{(f32)x0, 0x141824}));
    EXPECT_EQ(tiles[1], (std::pair<f32, u32>{(f32)(x0 + w + 2), 0x283048}));
    EXPECT_EQ(tiles[2], (std::pair<f32, u32>{(f32)(x0 + 2 * (w + 2)), 0x141824}));
}

}  // namespace

namespace {

TEST_F(bar, ActionButtonsRowFallsBackToTheSmallFontAndCutsWords) {
    mivo_ascifont_metrics m{};
    std::memset(m.font_glyph, MIVO_ASCIFONT_NO_GLYPH, sizeof m.font_glyph);
    for (int s = 0; s < MIVO_ASCIFONT_SIZES; s++) {
        m.font_cell[s] = 10;
        for (int c = 'A'; c <= 'Z'; c++) m.font_glyph[s][c - 32][0] = 0, m.font_glyph[s][c - 32][2] = 5;
    }
    mivo_ascifont_set_metrics(&m);
    const char *words[] = {"ok", "back", "delete all"};
    const char *roles[] = {"row.a", "row.b", "row.c"};
    const int hits[] = {10, 11, 12};
    struct row_case {
        int x1;
        u32 ticks;
        int font;
        std::vector<int> xs;
        std::vector<std::string> texts;
        int lit_pal;
    };
    // Needs 40, 52 and 91 (28 + the word); slots of 94 fit all at size 2, slots of 44 do not.
    const row_case cases[] = {
        {300, 0, 2, {5, 104, 203}, {"OK", "BACK", "DELETE ALL"}, 1},
        {150, 32, 1, {1, 53, 105}, {"OK", "BACK", "DELE"}, 0},
    };
    for (const row_case &c : cases) {
        SCOPED_TRACE(c.x1);
        std::vector<mivo_ui_node> nodes(64);
        int count = 0;
        mivo_ui_record(nodes.data(), (int)nodes.size(), &count);
        frame([&] {
            mivo_fe_draw_buttons(nullptr, &paint, r,
                                 {.words = words, .n = 3, .lit = 1, .blink = true, .x0 = 0, .x1 = c.x1, .y = 100,
                                  .ticks = c.ticks, .hit_kind = MIVO_HIT_LIST, .hit_index = hits, .role_row = "row",
                                  .roles = roles});
        });
        mivo_ui_record(nullptr, 0, nullptr);
        std::vector<int> xs;
        std::vector<std::string> texts;
        for (int i = 0; i < count; i++) {
            const mivo_ui_node &n = nodes[i];
            if (n.kind == MIVO_UI_PLATE) xs.push_back(n.x0);
            if (n.kind != MIVO_UI_TEXT) continue;
            texts.push_back(n.text);
            EXPECT_EQ(n.font, c.font);
            EXPECT_EQ(n.pal, std::string(n.role) == "row.b" ? c.lit_pal : 1);
        }
        EXPECT_EQ(xs, c.xs);
        EXPECT_EQ(texts, c.texts);
        int kind = 0, index = 0;
        ASSERT_TRUE(mivo_hit_find(c.xs[2] + 1, 101, &kind, &index));
        EXPECT_EQ(kind, MIVO_HIT_LIST);
        EXPECT_EQ(index, 12);
    }
    mivo_ascifont_set_metrics(nullptr);
}

}  // namespace

namespace {

TEST_F(bar, QuestionButtonAtFrameEndAndSafeInsets) {
    const mivo_ascifont_metrics m = fe_test_metrics();
    mivo_ascifont_set_metrics(&m);
    mivo_fe_art art{};
    art.font = fe_test_font(r);  // a font that can draw
    mivo_fe_set_help_button(1);
    auto q = record_polys(r, [&] {
        mivo_fe_draw_help_button(&art, r, 100, 20);
        mivo_fe_frame_end(&paint, r);
    });
    // Without a header title the pad is 122 - the help icon - 19 - half the glyph, brought into
    // 0..4 or shifted right by 2.
    int gw = mivo_ascifont_width("?", 2), gh = mivo_ascifont_cell(2);
    int pad = 122 - mivo_fe_icon_width(MIVO_FE_ICON_HELP) - 19 - gw / 2;
    pad = pad > 131 ? 32 : pad > 15 ? pad >> 2 : std::clamp(pad, 0, 4);
    int x = 100 + gw / 2 + pad - 9, y = 20 + 11;
    int gx = x - gw / 2 + 12, gy = y - gh / 2;
    ASSERT_GE(q.size(), 2u);
    EXPECT_EQ(q[0].rgb[0], 0x101030u);
    EXPECT_FLOAT_EQ(q[0].x[0], (f32)(gx - 1));
    EXPECT_FLOAT_EQ(q[0].y[0], (f32)(gy - 2));
    EXPECT_FLOAT_EQ(q[1].x[0], (f32)(gx - 3));
    EXPECT_EQ(q[0].depth, 0);
    // Asked for in a frame with a bar: not drawn; with help off: not even asked for.
    q = record_polys(r, [&] {
        mivo_fe_draw_bar(nullptr, &paint, r, nullptr);
        size_t before = record_count();
        mivo_fe_draw_help_button(&art, r, 100, 20);
        mivo_fe_frame_end(&paint, r);
        EXPECT_EQ(record_count(), before);
    });
    mivo_fe_set_help_button(-1);
    q = record_polys(r, [&] {
        mivo_fe_draw_help_button(&art, r, 100, 20);
        mivo_fe_frame_end(&paint, r);
    });
    EXPECT_TRUE(q.empty());

    // A safe inset of 30 pushes both buttons in by 30 + half the least padding.
    mivo_fe_set_safe_x(-5, 30);
    frame([&] { mivo_fe_draw_bar(nullptr, &paint, r, nullptr); });
    mivo_fe_set_safe_x(0, 0);
    mivo_fe_bar_button b[MIVO_FE_BAR_BUTTONS];
    ASSERT_EQ(mivo_fe_bar_buttons(b), 2);
    EXPECT_EQ(b[0].x, 34);
    EXPECT_EQ(b[1].x, 512 - 34 - 40);
    mivo_ascifont_set_metrics(nullptr);
}

}  // namespace

// In a view narrower than the layout's help box (a window held upright) the box and every line
// of its words stand inside the view: the words wrap to the room there is, none is cut.
TEST_F(bar, TheHelpBoxStaysInsideANarrowView) {
    for (int w : {512, 150, 120}) {
        mivo_renderer *v = mivo_gfx_create(w, 256);
        std::vector<mivo_ui_node> nodes(64);
        int count = 0;
        mivo_ui_record(nodes.data(), (int)nodes.size(), &count);
        mivo_gfx_begin(v, 0);
        mivo_fe_draw_help_box(&paint, v, "CHOOSE A SLOT AND PRESS THE CONFIRM BUTTON", false);
        mivo_gfx_end(v);
        mivo_ui_record(nullptr, 0, nullptr);
        mivo_fe_frame_end(&paint, v);
        int texts = 0;
        for (int i = 0; i < count; i++) {
            const mivo_ui_node &n = nodes[i];
            if (n.kind != MIVO_UI_TEXT && n.kind != MIVO_UI_PLATE) continue;
            texts += n.kind == MIVO_UI_TEXT;
            EXPECT_GE(n.x0, 0) << n.role << " leaves a view " << w << " wide on the left";
            EXPECT_LE(n.x1, w) << n.role << " leaves a view " << w << " wide on the right";
        }
        EXPECT_GT(texts, 0) << w;
        mivo_gfx_destroy(v);
    }
}
