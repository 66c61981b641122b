// The tutorial's page texts and their measures: the table, translations that grow a box, are cut
// at ten lines or carry "%" signs, and the press line split where the button picture goes.
#include "text/translate.h"
#include "text/ui_font.h"
#include "format/lang.h"
#include "frontend/paint.h"
#include "frontend/tutorial.h"

#include "fixtures/temp_dir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

namespace {

// German sentence translations for one test, English again afterwards.
struct german {
    temp_dir dir;
    explicit german(const std::string &lines) {
        mivo_lang_choose(2);
        write_file_bytes(dir.file("lang/g_text.txt"), {lines.begin(), lines.end()});
        mivo_tr_load(dir.path.c_str());
    }
    ~german() {
        mivo_tr_free();
        mivo_lang_choose(0);
    }
};

TEST(TutorialPages, TableAndEnglishMeasures) {
    int boxes = 0;
    for (int p = 0; p < MIVO_TUT_PAGE_COUNT; p++)
        for (int k = 0; k < MIVO_TUT_BOXES_MAX; k++) boxes += mivo_tutorial_text(p, k) != nullptr;
    EXPECT_EQ(boxes, 15);
    EXPECT_STREQ(mivo_tutorial_text(MIVO_TUT_PAGE_HUD, 1),
                 "MOVE BUTTON: then finish the move with the button shown in this box, right on beat 4, when its box flashes.");
    EXPECT_EQ(mivo_tutorial_text(MIVO_TUT_PAGE_FREEZE, 1), nullptr);
    EXPECT_EQ(mivo_tutorial_text(13, 0), nullptr);
    EXPECT_EQ(mivo_tutorial_text(0, 3), nullptr);
    EXPECT_STREQ(mivo_tutorial_press_text(2), "Press %b to attack!!");
    EXPECT_STREQ(mivo_tutorial_press_text(3), "Tap to continue");
    EXPECT_EQ(mivo_tutorial_press_text(4), nullptr);
    // The picture's room and a space each side of it (PIC_GAP 3).
    EXPECT_EQ(mivo_tutorial_press_width(3), mivo_ui_text_width("Tap to continue") + 22 + 6);
    EXPECT_EQ(mivo_tutorial_press_width(4), 0);
    EXPECT_EQ(mivo_tutorial_page_bottom(13, nullptr), 0);
    bool cut = true;
    EXPECT_GT(mivo_tutorial_page_bottom(MIVO_TUT_PAGE_FREEZE, &cut), 40);
    EXPECT_FALSE(cut);
    EXPECT_FALSE(mivo_tutorial_translated(MIVO_TUT_PAGE_HUD, 0));
}

TEST(TutorialPages, TranslationsGrowStackAndAreCut) {
    // A first HUD box of eight lines (9 x 8 + 10 + 17 = 99 high from 22) pushes the second (92)
    // to 22 + 99 + 5 = 126, whose height then pushes the third too.
    std::string eight;
    for (int i = 0; i < 8; i++) eight += std::string(i ? " " : "") + "WWWWWWWWWWWWWWWWWW";
    std::string lines = "tutorial.hud.moves=" + eight + "\ntutorial.freeze=";
    for (int i = 0; i < 30; i++) lines += "WWWWWWWWWWWWWWWWWW ";
    lines += "\ntutorial.press.dodge=%d%s%n Drücke %b zum Ausweichen %x\n";
    german g(lines);
    ASSERT_TRUE(mivo_tutorial_translated(MIVO_TUT_PAGE_HUD, 0));
    ASSERT_TRUE(mivo_tutorial_translated(-1, 1));
    EXPECT_FALSE(mivo_tutorial_translated(-1, 4));
    bool cut = false;
    int bottom = mivo_tutorial_page_bottom(MIVO_TUT_PAGE_HUD, &cut);
    EXPECT_FALSE(cut);
    char w[10][MIVO_UI_LINE_MAX];
    int n_conf = mivo_ui_text_wrap(mivo_tutorial_text(0, 1), 224, w, 10, nullptr);
    int n_bar = mivo_ui_text_wrap(mivo_tutorial_text(0, 2), 224, w, 10, nullptr);
    int second = 22 + 9 * mivo_ui_text_wrap(eight.c_str(), 224, w, 10, nullptr) + 27 + 5;
    int third = std::max(162, second + 9 * n_conf + 27 + 5);
    EXPECT_EQ(bottom, third + 9 * n_bar + 10);
    // Thirty long words overflow ten lines: cut, and the box is ten lines high.
    EXPECT_EQ(mivo_tutorial_page_bottom(MIVO_TUT_PAGE_FREEZE, &cut), 40 + 9 * 10 + 10);
    EXPECT_TRUE(cut);
    // The width query measures the line as text: its "%" signs are characters, not a format.
    EXPECT_EQ(mivo_tutorial_press_width(1), mivo_ui_text_width("%d%s%n Drücke %b zum Ausweichen %x") + 22 + 6);
}

TEST(TutorialPages, PressLinesSplitAtTheButton) {
    char a[96], b[96];
    EXPECT_TRUE(mivo_tutorial_press_split("Press %b to dodge!", a, b, sizeof a));
    EXPECT_STREQ(a, "Press ");
    EXPECT_STREQ(b, " to dodge!");
    EXPECT_TRUE(mivo_tutorial_press_split("%s%b%n%b", a, b, sizeof a));
    EXPECT_STREQ(a, "%s");
    EXPECT_STREQ(b, "%n%b");
    EXPECT_FALSE(mivo_tutorial_press_split("Tap to continue", a, b, sizeof a));
    EXPECT_STREQ(a, "Tap to continue");
    EXPECT_STREQ(b, "");
    std::string lng(300, 'x');
    EXPECT_TRUE(mivo_tutorial_press_split((lng + "%b" + lng).c_str(), a, b, sizeof a));
    EXPECT_EQ(std::strlen(a), 95u);
    EXPECT_EQ(std::strlen(b), 95u);
    EXPECT_FALSE(mivo_tutorial_press_split(nullptr, a, b, sizeof a));
}

}  // namespace

#include "ui/hit.h"
#include "fe_fixture.h"
#include "frontend/button_icons.h"
#include "game/battle.h"
#include "round/hud.h"
#include "gfx/gfx.h"

#include <memory>
#include <vector>

namespace {

std::vector<u32> drawn(mivo_renderer *r, const std::function<void()> &draw) {
    mivo_gfx_begin(r, 0x8090A0);
    draw();
    mivo_gfx_end(r);
    return std::vector<u32>(mivo_gfx_pixels(r), mivo_gfx_pixels(r) + 512 * 256);
}

// How many pixels of a 512-wide picture's w x h box at (x, y) are bright in every channel (the
// words' ink over the darkened boxes).
int bright_in(const std::vector<u32> &px, int x, int y, int w, int h) {
    int n = 0;
    for (int j = y; j < y + h; j++)
        for (int i = x; i < x + w; i++) {
            const u32 c = px[(size_t)j * 512 + (size_t)i];
            n += (c >> 16 & 255) > 0xC0 && (c >> 8 & 255) > 0xC0 && (c & 255) > 0xC0;
        }
    return n;
}

// A page up at full fade over a blank tutorial battle, with the layout given.
struct shown {
    fe_scripts scripts;
    mivo_renderer *r = mivo_gfx_create(512, 256);
    std::unique_ptr<mivo_battle_state> b{new mivo_battle_state{}};
    mivo_tutorial t{};
    explicit shown(int page, const std::string &layout = fe_test_layout()) : scripts(layout) {
        b->tutorial = MIVO_TUT_SOLO;
        mivo_tutorial_start(&t, b.get(), 0);
        t.page = page, t.fade = MIVO_TUT_FADE, t.frozen = true;
    }
    ~shown() {
        mivo_hit_begin();
        mivo_hit_begin();
        mivo_gfx_destroy(r);
    }
};

TEST(TutorialPages, ConfirmPageMatchesItsPartsAndIsTappedAnywhere) {
    mivo_fe_paint paint;
    shown s(MIVO_TUT_PAGE_FREEZE);
    mivo_renderer *r = s.r;
    ui_font_drawn letters(r);  // the page's words really drawn on both sides
    mivo_battle_state *b = s.b.get();
    mivo_tutorial &t = s.t;
    mivo_hit_begin();
    std::vector<u32> page = drawn(r, [&] { mivo_tutorial_draw(&paint, r, &t, b, nullptr); });
    mivo_hit_begin();
    int kind = 0, index = 0;
    ASSERT_TRUE(mivo_hit_find(500, 5, &kind, &index));
    EXPECT_EQ(kind, MIVO_HIT_PAD);
    EXPECT_EQ(index, 256);

    // The same page from its parts: box 136,40 of width 240, its border, its lines, the press band.
    std::vector<u32> want = drawn(r, [&] {
        char w[10][MIVO_UI_LINE_MAX];
        int n = mivo_ui_text_wrap(mivo_tutorial_text(1, 0), 228, w, 10, nullptr), H = 9 * n + 10;
        u32 border = 48 << 16 | 72 << 8 | 120;
        mivo_gfx_tile(r, 136, 40, 240, H, 0xB8B8B8, 0, MIVO_BLEND_SUBTRACTIVE);
        mivo_gfx_tile(r, 136, 40, 240, 2, border, 0, MIVO_BLEND_ADDITIVE);
        mivo_gfx_tile(r, 136, 40 + H - 2, 240, 2, border, 0, MIVO_BLEND_ADDITIVE);
        mivo_gfx_tile(r, 136, 42, 2, H - 4, border, 0, MIVO_BLEND_ADDITIVE);
        mivo_gfx_tile(r, 374, 42, 2, H - 4, border, 0, MIVO_BLEND_ADDITIVE);
        for (int l = 0; l < n; l++) mivo_ui_text(r, 142, 46 + 9 * l, w[l], 0xF4F4F4);
        // The picture stands 3 pixels clear of the words on each side.
        int pic = mivo_fe_named_action(&paint, r, 0, 0, 3, false);
        int total = pic + 6 + mivo_ui_text_width("Press ") + mivo_ui_text_width(" to continue");
        int x = 256 - total / 2, bottom = mivo_gfx_view_bottom(r);
        mivo_gfx_tile(r, x - 8, bottom - 21, total + 16, 15, 0xA0A0A0, 0, MIVO_BLEND_SUBTRACTIVE);
        x += mivo_ui_text(r, x, bottom - 17, "Press ", 0xFFFFFF) + 3;
        mivo_fe_named_action(&paint, r, x, bottom - 19, 3, true);
        mivo_ui_text(r, x + pic + 3, bottom - 17, " to continue", 0xFFFFFF);
    });
    int diff = 0;
    for (size_t i = 0; i < want.size(); i++) diff += page[i] != want[i];
    EXPECT_EQ(diff, 0);
    EXPECT_GT(bright_in(page, 142, 46, 228, 7), 20) << "the compared pages hold no words: the comparison cannot see them";
    EXPECT_NE(page[60 * 512 + 300], 0x8090A0u);

    // First half of the fade: the box darkens, no text and no press line picture yet changes it.
    t.fade = 3;
    std::vector<u32> early = drawn(r, [&] { mivo_tutorial_draw(&paint, r, &t, b, nullptr); });
    std::vector<u32> box = drawn(r, [&] {
        int a = 2 * (3 * 256 / 15);
        u32 g = (u32)(184 * a / 256);
        mivo_gfx_tile(r, 136, 40, 240, mivo_tutorial_page_bottom(1, nullptr) - 40, g << 16 | g << 8 | g, 0,
                      MIVO_BLEND_SUBTRACTIVE);
    });
    diff = 0;
    for (int y = 0; y < 200; y++)
        for (int x = 0; x < 512; x++) diff += early[y * 512 + x] != box[y * 512 + x];
    EXPECT_EQ(diff, 0);
    mivo_hit_begin();
    mivo_hit_begin();
}

}  // namespace

#include "fixtures/oracle.h"
#include "fixtures/ui_json.h"

namespace {

TEST(TutorialPages, TapTargetInTheRecordersJson) {
    mivo_fe_paint paint;
    shown s(MIVO_TUT_PAGE_FINAL);
    mivo_renderer *r = s.r;
    mivo_battle_state *b = s.b.get();
    mivo_tutorial &t = s.t;
    auto targets = [&] {
        std::vector<u8> json = ui_json_of(512, 256, [&] {
            mivo_gfx_begin(r, 0);
            mivo_tutorial_draw(&paint, r, &t, b, nullptr);
            mivo_gfx_end(r);
            mivo_hit_begin();
        });
        oracle_result res = python_oracle("import json, sys\n"
                                          "d = json.load(sys.stdin)\n"
                                          "print([(n['index'], n['box']) for n in d['nodes'] if n['kind'] == 'target'])\n",
                                          json);
        EXPECT_TRUE(res.ok) << res.error;
        return res.out;
    };
    EXPECT_EQ(targets(), "[(256, [0, 0, 512, 256])]\n");
    t.page = MIVO_TUT_PAGE_DODGE, t.need = MIVO_TUT_NEED_DODGE;  // answered by the dancer's button only
    EXPECT_EQ(targets(), "[]\n");
    mivo_hit_begin();
}

// The ENTHUSIASM lesson points at the level, and a HUD without the level picture draws the level
// where the pointer frames it.
TEST(TutorialPages, TheEnthusiasmPointerFramesTheLevelTheHudDraws) {
    mivo_fe_paint paint;
    shown s(MIVO_TUT_PAGE_GAUGE, std::string(fe_test_layout()) + "[hud_art]\nlevel = 16 448 28 0 48 64 48 16\n");
    mivo_battle_state *b = s.b.get();
    b->rules = true, b->phase = MIVO_PHASE_PLAY, b->intro[0] = b->intro[1] = 2;
    b->tut_hud = MIVO_TUT_HUD_ALL;
    b->ctx.ps[0].level = 1;
    mivo_gfx_begin(s.r, 0);
    const std::vector<mivo_ui_node> nodes = recorded_nodes([&] {
        mivo_hud_draw(s.r, b, nullptr);
        mivo_tutorial_draw(&paint, s.r, &s.t, b, nullptr);
    });
    mivo_gfx_end(s.r);
    mivo_hit_begin();
    const std::vector<std::vector<int>> frame = node_boxes(nodes, "tutorial.target");
    ASSERT_EQ(frame.size(), 1u);
    int inside = 0;
    for (const mivo_ui_node &n : nodes)
        if (n.kind == MIVO_UI_TEXT && std::string(n.role) == "hud.level" && n.row == 0) {
            EXPECT_STREQ(n.text, "LV 2");
            inside += n.x0 >= frame[0][1] && n.y0 >= frame[0][2] && n.x1 <= frame[0][3] && n.y1 <= frame[0][4];
        }
    EXPECT_EQ(inside, 1) << "the pointer frames no level the HUD draws";
}

// In a tall window the view reaches past the console picture: a tap anywhere in it, the press
// line at its bottom too, answers a confirm page.
TEST(TutorialPages, AConfirmPageIsTappedAnywhereInATallView) {
    mivo_fe_paint paint;
    for (const int h : {256, 384, 900}) {
        SCOPED_TRACE(h);
        shown s(MIVO_TUT_PAGE_FINAL);
        mivo_gfx_destroy(s.r);
        s.r = mivo_gfx_create(512, h);
        ASSERT_NE(s.r, nullptr);
        mivo_hit_begin();
        mivo_gfx_begin(s.r, 0);
        mivo_tutorial_draw(&paint, s.r, &s.t, s.b.get(), nullptr);
        mivo_gfx_end(s.r);
        mivo_hit_begin();
        const int top = mivo_gfx_view_top(s.r), bottom = mivo_gfx_view_bottom(s.r);
        for (const int y : {top, bottom - 10, bottom - 1}) {
            int kind = 0, index = 0;
            EXPECT_TRUE(mivo_hit_find(256, y, &kind, &index) && kind == MIVO_HIT_PAD && index == 256)
                << "no tap target at y " << y << " of a view from " << top << " to " << bottom;
        }
        mivo_hit_begin();
    }
}

}  // namespace

namespace {

TEST(TutorialPages, PointerFramesTheHudPartAndJoinsTheBox) {
    mivo_fe_paint paint;
    // The level plate of side 0 at (20, 30), 60 x 10: left of and above the GAUGE box (200, 120).
    shown s(MIVO_TUT_PAGE_GAUGE, "[hud_art]\nlevel = 20 400 30 0 0 0 60 10\n");
    mivo_renderer *r = s.r;
    mivo_battle_state *b = s.b.get();
    mivo_tutorial &t = s.t;
    std::vector<u32> px = drawn(r, [&] { mivo_tutorial_draw(&paint, r, &t, b, nullptr); });
    mivo_hit_begin();
    mivo_hit_begin();
    auto at = [&](int x, int y) { return px[(size_t)y * 512 + x] & 0xFFFFFF; };
    u32 bg = 0x8090A0;
    auto added = [&](u32 p) { return p != bg; };
    EXPECT_TRUE(added(at(19, 35)));   // the frame's left side, 2 outside the part
    EXPECT_TRUE(added(at(50, 41)));   // its bottom side
    EXPECT_FALSE(added(at(50, 35)));  // the part itself is left as it is
    // The connector runs from the box's left middle to the part's bottom-right corner (+2).
    int H = mivo_tutorial_page_bottom(MIVO_TUT_PAGE_GAUGE, nullptr) - 120, ey = 120 + H / 2;
    int found = 0;
    for (int dy = -2; dy <= 2; dy++) found += added(at(141, (ey + 42) / 2 + dy));
    EXPECT_GT(found, 0);
    EXPECT_FALSE(added(at(141, 20)));
}

}  // namespace

#include "ui/padicons.h"

namespace {

TEST(TutorialPages, TouchSchemeReadsTapToContinueWithoutAPicture) {
    mivo_fe_paint paint;
    shown s(MIVO_TUT_PAGE_FINAL);
    mivo_renderer *r = s.r;
    ui_font_drawn letters(r);  // the press line's words really drawn on both sides
    mivo_battle_state *b = s.b.get();
    mivo_tutorial &t = s.t;
    mivo_icons_scheme was = *mivo_padicons_scheme(), touch = was;
    touch.touch = true;
    mivo_padicons_set_scheme(&touch);
    std::vector<u32> page = drawn(r, [&] { mivo_tutorial_draw(&paint, r, &t, b, nullptr); });
    mivo_padicons_set_scheme(&was);
    mivo_hit_begin();
    mivo_hit_begin();
    std::vector<u32> want = drawn(r, [&] {
        int total = mivo_ui_text_width("Tap to continue"), x = 256 - total / 2, bottom = mivo_gfx_view_bottom(r);
        mivo_gfx_tile(r, x - 8, bottom - 21, total + 16, 15, 0xA0A0A0, 0, MIVO_BLEND_SUBTRACTIVE);
        mivo_ui_text(r, x, bottom - 17, "Tap to continue", 0xFFFFFF);
    });
    int diff = 0;
    for (int i = 200 * 512; i < 256 * 512; i++) diff += page[i] != want[i];
    EXPECT_EQ(diff, 0);
    const int total = mivo_ui_text_width("Tap to continue");
    EXPECT_GT(bright_in(page, 256 - total / 2, mivo_gfx_view_bottom(r) - 17, total, 7), 20)
        << "the compared press lines hold no words: the comparison cannot see them";
}

}  // namespace

#include "round/hud_clear.h"
#include "round/hud_faces.h"
#include "battle/judge.h"

namespace {

TEST(TutorialPages, DodgePageShowsTheDancersOwnButton) {
    mivo_fe_paint paint;
    std::vector<mivo_match_set> sets(64);
    shown s(MIVO_TUT_PAGE_DODGE);
    mivo_renderer *r = s.r;
    ui_font_drawn letters(r);  // the press line's words really drawn on all three sides
    mivo_battle_state *b = s.b.get();
    mivo_tutorial &t = s.t;
    b->tutorial = MIVO_TUT_DUEL;
    b->rules = true;
    b->data.slot_mask[0] = 2;  // 170 on CIRCLE
    sets[0].slot[0] = {true, 1, {}};
    sets[0].slot[0].rec[0].code = MIVO_CODE_STEAL;
    b->data.free_lists = sets.data();
    t.need = MIVO_TUT_NEED_DODGE;
    std::vector<u32> page = drawn(r, [&] { mivo_tutorial_draw(&paint, r, &t, b, nullptr); });
    std::vector<u32> want = drawn(r, [&] {
        int total = 22 + 6 + mivo_ui_text_width("Press ") + mivo_ui_text_width(" to dodge!");
        int x = 256 - total / 2, bottom = mivo_gfx_view_bottom(r);
        mivo_gfx_tile(r, x - 8, bottom - 21, total + 16, 15, 0xA0A0A0, 0, MIVO_BLEND_SUBTRACTIVE);
        x += mivo_ui_text(r, x, bottom - 17, "Press ", 0xFFFFFF) + 3;
        if (!mivo_hud_face(r, 0, x, bottom - 20, 22, 13, 2, true)) mivo_fe_named_button(&paint, r, x + 3, bottom - 19, 1, true);
        mivo_ui_text(r, x + 22 + 3, bottom - 17, " to dodge!", 0xFFFFFF);
    });
    b->data.free_lists = nullptr;  // without the face the confirm action's picture stands there
    std::vector<u32> fallback = drawn(r, [&] { mivo_tutorial_draw(&paint, r, &t, b, nullptr); });
    int diff = 0, other = 0;
    for (int i = 200 * 512; i < 256 * 512; i++) diff += page[i] != want[i], other += page[i] != fallback[i];
    EXPECT_EQ(diff, 0);
    EXPECT_GT(other, 0);
    const int total = 22 + 6 + mivo_ui_text_width("Press ") + mivo_ui_text_width(" to dodge!");
    EXPECT_GT(bright_in(page, 256 - total / 2, mivo_gfx_view_bottom(r) - 17, mivo_ui_text_width("Press "), 7), 10)
        << "the compared press lines hold no words: the comparison cannot see them";
}

}  // namespace

namespace {

// Every part of a page is reported to the UI recorder before it is drawn (none was before): the
// box as a plate with its lines of text inside it, each boxed to the UI font's lit cells; the
// frame around the HUD part and the connector as marks; the press band as a plate with its two
// texts and the picture between them. On every page nothing is drawn while the recorder hides
// the kinds.
TEST(TutorialPages, PartsAreRecordedBeforeTheyAreDrawn) {
    mivo_fe_paint paint;
    const std::string layout = std::string(fe_test_layout()) + "[hud_art]\nlevel = 20 400 30 0 0 0 60 10\n";
    struct page_case {
        int page;
        std::vector<int> box;                 // x0, y0, x1 of the first box (its bottom from the lines)
        std::vector<std::vector<int>> marks;  // the target's frame and the connector
    } table[] = {
        {MIVO_TUT_PAGE_FREEZE, {136, 40, 376}, {}},
        // The level plate 60 x 10 at (20, 30): the frame 2 outside it, the connector from the box's
        // left middle to the frame's bottom-right corner, one unit either side of its line.
        {MIVO_TUT_PAGE_GAUGE, {200, 120, 456}, {{MIVO_UI_MARK, 18, 28, 82, 42}, {MIVO_UI_MARK, 82, 41, 200, -1}}},
    };
    for (const page_case &c : table) {
        SCOPED_TRACE(c.page);
        shown s(c.page, layout);
        ui_font_drawn letters(s.r);
        auto draw = [&] { mivo_tutorial_draw(&paint, s.r, &s.t, s.b.get(), nullptr); };
        mivo_gfx_begin(s.r, 0);
        const std::vector<mivo_ui_node> nodes = recorded_nodes(draw);
        mivo_gfx_end(s.r);
        mivo_hit_begin();
        char w[10][MIVO_UI_LINE_MAX];
        const int n = mivo_ui_text_wrap(mivo_tutorial_text(c.page, 0), c.box[2] - c.box[0] - 12, w, 10, nullptr);
        const int bottom = c.box[1] + 9 * n + 10;
        EXPECT_EQ(node_boxes(nodes, "tutorial.box"),
                  (std::vector<std::vector<int>>{{MIVO_UI_PLATE, c.box[0], c.box[1], c.box[2], bottom}}));
        std::vector<std::vector<int>> lines;
        for (int l = 0; l < n; l++)
            lines.push_back({MIVO_UI_TEXT, c.box[0] + 6, c.box[1] + 6 + 9 * l, c.box[0] + 6 + mivo_ui_text_width(w[l]),
                             c.box[1] + 13 + 9 * l});
        EXPECT_EQ(node_boxes(nodes, "tutorial.text"), lines);
        std::vector<std::vector<int>> marks = c.marks;
        if (!marks.empty()) marks[1][4] = c.box[1] + (bottom - c.box[1]) / 2 + 1;
        std::vector<std::vector<int>> seen = node_boxes(nodes, "tutorial.target");
        for (const auto &m : node_boxes(nodes, "tutorial.pointer")) seen.push_back(m);
        EXPECT_EQ(seen, marks);
        // "Press %b to continue": the band, "Press ", the confirm action's picture, " to continue".
        const int pic = mivo_fe_named_action(&paint, s.r, 0, 0, 3, false);
        const int before = mivo_ui_text_width("Press "), after = mivo_ui_text_width(" to continue");
        // The picture a space (3 pixels) clear of the words on each side.
        const int total = pic + 6 + before + after, x = 256 - total / 2;
        EXPECT_EQ(node_boxes(nodes, "tutorial.press"),
                  (std::vector<std::vector<int>>{{MIVO_UI_PLATE, x - 8, 235, x + total + 8, 250},
                                                 {MIVO_UI_TEXT, x, 239, x + before, 246},
                                                 {MIVO_UI_ICON, x + before + 3, 235, x + before + 3 + pic, 250},
                                                 {MIVO_UI_TEXT, x + before + pic + 6, 239, x + total, 246}}));
    }
    for (int page = 0; page < MIVO_TUT_PAGE_COUNT; page++) {
        shown s(page, layout);
        ui_font_drawn letters(s.r);
        EXPECT_EQ(lit_while_hidden(s.r, [&] { mivo_tutorial_draw(&paint, s.r, &s.t, s.b.get(), nullptr); }), 0) << page;
        mivo_hit_begin();
    }
}

// The step icons under a box's text stand inside the box in any view: in a 4:3 view the console
// screen begins 64 units down, and the icons stood 64 units above their box.
TEST(TutorialPages, StepIconsStandInTheirBoxInAnyView) {
    mivo_fe_paint paint;
    for (const int h : {256, 384}) {
        SCOPED_TRACE(h);
        shown s(MIVO_TUT_PAGE_HUD, std::string(fe_test_layout()) + "[hud_art]\nglyph = 8 8\n");
        mivo_gfx_destroy(s.r);
        s.r = mivo_gfx_create(512, h);
        ASSERT_NE(s.r, nullptr);
        auto hud = red_buttons(s.r);
        ASSERT_NE(hud->tex_btn, 0u);
        std::vector<mivo_ui_node> nodes;
        mivo_gfx_begin(s.r, 0);
        nodes = recorded_nodes([&] { mivo_tutorial_draw(&paint, s.r, &s.t, s.b.get(), hud.get()); });
        mivo_gfx_end(s.r);
        const std::vector<std::vector<int>> boxes = node_boxes(nodes, "tutorial.box");
        ASSERT_EQ(boxes.size(), 3u);
        // The moves' box holds four arrows and the confirm's box two buttons; the bar's none.
        const u32 *px = mivo_gfx_pixels(s.r);
        int in_box[3] = {}, outside = 0;
        for (int y = 0; y < h; y++)
            for (int x = 0; x < 512; x++) {
                const u32 c = px[(size_t)y * 512 + (size_t)x];
                if (!((c >> 16 & 255) > 128 && (c >> 8 & 255) < 64)) continue;
                int k = 0;
                while (k < 3 && !(x >= boxes[k][1] && x < boxes[k][3] && y >= boxes[k][2] && y < boxes[k][4])) k++;
                (k < 3 ? in_box[k] : outside)++;
            }
        EXPECT_GT(in_box[0], 0);
        EXPECT_GT(in_box[1], 0);
        EXPECT_EQ(outside, 0);
        mivo_hit_begin();
    }
}

}  // namespace

namespace {

// The frame a call-out draws around a prompt row stands where the HUD draws that row this
// picture: when the rows rise clear of the beat bar or a touch control, the frame rises with them.
TEST(TutorialPages, TheFrameFollowsThePromptRowsTheHudRaised) {
    mivo_fe_paint paint;
    for (int page : {(int)MIVO_TUT_PAGE_HUD, (int)MIVO_TUT_PAGE_SECOND}) {
        SCOPED_TRACE(page);
        shown s(page, std::string(fe_test_layout()) + "[hud]\nprompt = 196 214 16 20 16 -2 18 13 360 6 2\n");
        auto frame_top = [&] {
            mivo_gfx_begin(s.r, 0);
            const std::vector<mivo_ui_node> nodes =
                recorded_nodes([&] { mivo_tutorial_draw(&paint, s.r, &s.t, s.b.get(), nullptr); });
            mivo_gfx_end(s.r);
            mivo_hit_begin();
            const std::vector<std::vector<int>> marks = node_boxes(nodes, "tutorial.target");
            return marks.empty() ? -1000 : marks[0][2];
        };
        mivo_hud_set_keep_clear(nullptr, 0);
        const int resting = frame_top();
        ASSERT_GT(resting, -1000) << "no frame";
        const int keep[1][4] = {{0, 200, 512, 256}};  // a control over the bottom of the view
        mivo_hud_set_keep_clear(keep, 1);
        const int rise = mivo_hud_prompt_rise(s.r, 0);
        ASSERT_GT(rise, 0);
        EXPECT_EQ(frame_top(), resting - rise) << "the frame stays where the rows no longer are";
        mivo_hud_set_keep_clear(nullptr, 0);
    }
}

}  // namespace

namespace {

// Every page's boxes stand clear of what the HUD draws over the lesson, with the shipped layout,
// in the views of a 320 x 240, a 1280 x 720 and a 720 x 1280 window: no box and no line of its
// words under a HUD word or plate (the level's box stood over "while your o[LV 7] waits" on the
// SOLO page, over "THE OP" of the opponent's page, and the dodge page's box over the opponent's
// name), and none over another box or the press line.
TEST(TutorialPages, BoxesStandClearOfTheHud) {
    mivo_content_set_engine_scripts(MIVO_SCRIPTS_DIR);
    mivo_menu_files_reset();
    mivo_fe_paint paint;
    for (const auto &frame : {std::pair{320, 240}, std::pair{1280, 720}, std::pair{720, 1280}}) {
        for (int page = 0; page < MIVO_TUT_PAGE_COUNT; page++) {
            SCOPED_TRACE(std::to_string(frame.first) + "x" + std::to_string(frame.second) + " page " + std::to_string(page));
            mivo_renderer *r = mivo_gfx_create(frame.first, frame.second);
            mivo_view v{};
            mivo_view_for(frame.first, frame.second, &v);
            mivo_gfx_set_view(r, v.view_w, v.view_h);
            mivo_gfx_set_view_y0(r, -v.y_shift);
            auto b = std::make_unique<mivo_battle_state>();
            mivo_tutorial t{};
            b->tutorial = MIVO_TUT_SOLO;
            mivo_tutorial_start(&t, b.get(), 0);
            t.page = page, t.fade = MIVO_TUT_FADE, t.frozen = true;
            b->rules = true, b->phase = MIVO_PHASE_PLAY, b->intro[0] = b->intro[1] = 2;
            b->tut_hud = MIVO_TUT_HUD_ALL;
            b->ctx.ps[0].level = 6, b->ctx.ps[1].level = 6;
            b->ctx.moveset[0] = 0, b->ctx.moveset[1] = 1;
            strcpy(b->data.name[0], "KATYA"), strcpy(b->data.name[1], "BORIS");
            mivo_gfx_begin(r, 0);
            const std::vector<mivo_ui_node> nodes = recorded_nodes([&] {
                mivo_tutorial_draw(&paint, r, &t, b.get(), nullptr);
                mivo_hud_draw(r, b.get(), nullptr);
            });
            mivo_gfx_end(r);
            mivo_hit_begin();
            auto over = [](const mivo_ui_node &a, const mivo_ui_node &c) {
                return a.x0 < c.x1 && c.x0 < a.x1 && a.y0 < c.y1 && c.y0 < a.y1;
            };
            auto said = [](const mivo_ui_node &n) {
                return std::string(n.role) + " \"" + n.text + "\" [" + std::to_string(n.x0) + " " + std::to_string(n.y0) + " " +
                       std::to_string(n.x1) + " " + std::to_string(n.y1) + "]";
            };
            for (const mivo_ui_node &box : nodes) {
                const bool plate = !strcmp(box.role, "tutorial.box");
                if (!plate && strcmp(box.role, "tutorial.text")) continue;
                for (const mivo_ui_node &h : nodes) {
                    const bool hud = !strncmp(h.role, "hud.", 4) && (h.kind == MIVO_UI_TEXT || h.kind == MIVO_UI_PLATE);
                    const bool other = plate && &h != &box && h.kind == MIVO_UI_PLATE &&
                                       (!strcmp(h.role, "tutorial.box") || !strcmp(h.role, "tutorial.press"));
                    if ((hud || other) && over(box, h)) ADD_FAILURE() << said(box) << " over " << said(h);
                }
            }
            mivo_gfx_destroy(r);
        }
    }
    mivo_content_set_engine_scripts("");
    mivo_menu_files_reset();
}

}  // namespace
