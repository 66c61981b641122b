// The manual over a synthetic data file: tabs without blocks skipped by every turn, wrapping
// of R1 and L1, the end of RIGHT, the 16-page and 256-block caps, bad rows left out, and page
// heights with notes that overflow a dancer's card.
#include "frontend/manual.h"
#include "frontend/paint.h"
#include "text/ui_font.h"

#include "fe_fixture.h"
#include "ui/hit.h"
#include "gfx/gfx.h"
#include "script/mvdt.h"
#include "util/input_codes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

struct parsed {
    mvdt *f;
    explicit parsed(const std::string &text) {
        char err[256];
        f = mvdt_parse(text.data(), text.size(), "manual.mvdt", err, sizeof err);
        EXPECT_NE(f, nullptr) << err;
    }
    ~parsed() {
        mivo_manual_reset();
        mvdt_free(f);
    }
};

// Tabs A (two pages), Empty (no blocks) and C (one page).
const char *BOOK = "[tabs]\nnames = A Empty C\n"
                   "[manual: tab kind arg id text]\n"
                   "A title - t1 \"Hello\"\n"
                   "A page - - -\n"
                   "A text - p2 \"Second page\"\n"
                   "Nowhere text - x \"lost\"\n"
                   "A shout - x \"lost\"\n"
                   "A key nobutton x \"lost\"\n"
                   "A figure nofigure x \"lost\"\n"
                   "A figure beat_bar f \"dropped\"\n"
                   "C item - i \"An item\"\n";

TEST(Manual, TurningPagesAndTabs) {
    parsed p(BOOK);
    ASSERT_TRUE(mivo_manual_load(p.f));
    EXPECT_EQ(mivo_manual_tabs(), 3);
    EXPECT_EQ(mivo_manual_pages(0), 2);
    EXPECT_EQ(mivo_manual_pages(1), 0);
    EXPECT_EQ(mivo_manual_pages(2), 1);
    const char *kind, *text, *id;
    ASSERT_TRUE(mivo_manual_block(0, 1, 1, &kind, &text, &id));
    EXPECT_STREQ(kind, "figure");
    EXPECT_STREQ(text, "") << "a figure's text is dropped";
    EXPECT_FALSE(mivo_manual_block(0, 1, 2, &kind, &text, &id)) << "bad rows are left out";
    ASSERT_TRUE(mivo_manual_block(0, 0, 0, &kind, &text, &id));
    EXPECT_STREQ(id, "manual.t1");

    mivo_manual m;
    ASSERT_TRUE(mivo_manual_open(&m));
    struct step {
        u32 pad;
        int tab, page, cue, dir;
    } steps[] = {
        {MIVO_PAD_RIGHT, 0, 1, MIVO_FE_SEL_CUE_MOVE, 1},
        {MIVO_PAD_RIGHT, 2, 0, MIVO_FE_SEL_CUE_MOVE, 1},   // the empty tab is skipped
        {MIVO_PAD_RIGHT, 2, 0, 0, 1},                      // the end: nothing, no sound
        {MIVO_PAD_R1, 0, 0, MIVO_FE_SEL_CUE_MOVE, 1},      // wraps to the first tab
        {MIVO_PAD_L1, 2, 0, MIVO_FE_SEL_CUE_MOVE, -1},     // wraps to the last
        {MIVO_PAD_LEFT, 0, 1, MIVO_FE_SEL_CUE_MOVE, -1},   // the previous tab's last page
        {MIVO_PAD_CROSS, 0, 1, 0, -1},                     // taken, nothing done
    };
    for (const step &s : steps) {
        EXPECT_TRUE(mivo_manual_input(&m, s.pad));
        EXPECT_EQ(m.tab, s.tab) << s.pad;
        EXPECT_EQ(m.page, s.page) << s.pad;
        EXPECT_EQ(m.cue, s.cue) << s.pad;
        EXPECT_EQ(m.slide_dir, s.dir) << s.pad;
    }
    EXPECT_EQ(m.from_tab, 2);
    mivo_manual_tick(&m, 4);
    EXPECT_EQ(m.slide, 6);
    mivo_manual_tick(&m, -3);
    EXPECT_EQ(m.slide, 6);
    mivo_manual_tick(&m, 40);
    EXPECT_EQ(m.slide, 0);
    EXPECT_FALSE(mivo_manual_tab(&m, 1)) << "no pages";
    EXPECT_TRUE(mivo_manual_tab(&m, 2));
    EXPECT_EQ(m.slide_dir, 1);
    EXPECT_FALSE(mivo_manual_tab(&m, 2)) << "already there";
    EXPECT_FALSE(mivo_manual_input(&m, MIVO_PAD_SELECT));
    EXPECT_TRUE(mivo_manual_input(&m, MIVO_PAD_CIRCLE));
    EXPECT_FALSE(m.open);
    EXPECT_EQ(m.cue, MIVO_FE_CUE_BACK);
}

TEST(Manual, CapsAndMissingSections) {
    std::string text = "[tabs]\nnames = A B\n[manual: tab kind arg id text]\n";
    for (int i = 0; i < 20; i++) text += "A page - - -\n";
    text += "A text - last \"after the cap\"\n";
    for (int i = 0; i < 300; i++) text += "B text - b" + std::to_string(i) + " \"x\"\n";
    parsed p(text);
    ASSERT_TRUE(mivo_manual_load(p.f));
    EXPECT_EQ(mivo_manual_pages(0), 16);
    const char *kind, *t, *id;
    EXPECT_TRUE(mivo_manual_block(0, 15, 0, &kind, &t, &id));
    EXPECT_STREQ(t, "after the cap");
    EXPECT_TRUE(mivo_manual_block(1, 0, 254, &kind, &t, &id));
    EXPECT_STREQ(id, "manual.b254");
    EXPECT_FALSE(mivo_manual_block(1, 0, 255, &kind, &t, &id)) << "the 257th block is ignored";

    for (const char *bad : {"[manual: a b c d e]\nA text - x y\n", "[tabs]\nnames = A\n",
                            "[tabs]\n[manual: a b c d e]\nA text - x y\n"}) {
        parsed q(bad);
        EXPECT_FALSE(mivo_manual_load(q.f)) << bad;
        mivo_manual m;
        EXPECT_FALSE(mivo_manual_open(&m));
        EXPECT_EQ(mivo_manual_tabs(), 0);
    }
}

TEST(Manual, PageHeightsAndOverflowingNotes) {
    fe_scripts scripts;
    std::string lore = "[E: code notes]\nD0 \"Short.\"\nD1 \"" + std::string(2000, 'w') + "\"\n";
    write_file_bytes(scripts.dir.file("assets/lore/dancers.mvdt"), {lore.begin(), lore.end()});
    mivo_menu_files_reset();
    parsed p("[tabs]\nnames = A\n[manual: tab kind arg id text]\n"
             "A title - t \"T\"\nA figure routes f -\nA dancer D0 d -\n"
             "A page - - -\nA dancer D1 d -\n");
    ASSERT_TRUE(mivo_manual_load(p.f));
    char notes[64];
    ASSERT_TRUE(mivo_manual_dancer_notes("D0", notes, sizeof notes));
    EXPECT_STREQ(notes, "Short.");
    EXPECT_FALSE(mivo_manual_dancer_notes("D9", notes, sizeof notes));
    EXPECT_EQ(mivo_manual_page_height(0, 0, 512), (18 + 4) + (42 + 4) + (51 + 4));
    EXPECT_EQ(mivo_manual_page_height(0, 1, 512), MIVO_MANUAL_OVERFLOW);
}

// Drawn without art: the counter's arrows appear only where a page lies that way, each with its
// pad target, below the swipe target; a sliding page is clipped to the panel. In the console
// screen's view and in the half-size view of a window held upright (256 x 455 units from -99),
// where the page hangs from the view's top and keeps 16 units to each side (it stood 36 in from
// the console screen's left before, its lines cut by the view's left edge).
TEST(Manual, DrawnArrowsTargetsAndClip) {
    mivo_fe_paint paint;
    fe_scripts scripts("[manual]\ntop = 40\n[bar]\nh = 20\n");
    parsed p(BOOK);
    ASSERT_TRUE(mivo_manual_load(p.f));
    EXPECT_EQ(mivo_manual_page_room(256), 234 - 40 - 20);
    EXPECT_GT(mivo_manual_button_width(nullptr, "up"), 0);
    EXPECT_EQ(mivo_manual_button_width(nullptr, "nobutton"), 0);
    struct view {
        int w, h, y0, clip_x0, clip_x1;
    };
    for (const view v : {view{512, 256, 0, 28, 484}, view{256, 455, -99, 8, 248}}) {
        SCOPED_TRACE(v.w);
        mivo_renderer *r = mivo_gfx_create(v.w, v.h);
        ASSERT_NE(r, nullptr);
        mivo_gfx_set_view(r, v.w, v.h);
        mivo_gfx_set_view_y0(r, v.y0);
        mivo_manual m;
        ASSERT_TRUE(mivo_manual_open(&m));
        const int top = 40 + v.y0, y1 = v.h + v.y0 - 20, cx = v.w / 2;
        // The pad target found 40 units either side of the centre, on the counter's line.
        auto side = [&](int dx) {
            int kind = -1, index = -1;
            return mivo_hit_find(cx + dx, y1 - 6, &kind, &index) && kind == MIVO_HIT_PAD ? index : 0;
        };
        auto draw = [&]() {
            mivo_hit_begin();
            mivo_gfx_begin(r, 0);
            mivo_manual_draw(&m, &paint, r, nullptr, nullptr, nullptr, 0);
            mivo_gfx_end(r);
            mivo_hit_begin();
        };
        draw();
        EXPECT_EQ(side(-40), 0) << "nothing before the first page";
        EXPECT_EQ(side(40), (int)MIVO_PAD_RIGHT);
        int kind = -1, index = -1;
        EXPECT_TRUE(mivo_hit_find(cx, top + 60, &kind, &index) && kind == MIVO_HIT_SWIPE);
        ASSERT_TRUE(mivo_manual_input(&m, MIVO_PAD_RIGHT));
        mivo_manual_tick(&m, 5);
        draw();
        EXPECT_EQ(side(-40), (int)MIVO_PAD_LEFT);
        EXPECT_EQ(side(40), (int)MIVO_PAD_RIGHT) << "tab C lies after, Empty is skipped";
        // The page's ink: the rows from its top to above the counter, in the frame's pixels.
        const u32 *px = mivo_gfx_pixels(r);
        int inside = 0, outside = 0;
        for (int y = top; y < y1 - 16; y++)
            for (int x = 0; x < v.w; x++) {
                bool lit = (px[(size_t)(y - v.y0) * (size_t)v.w + (size_t)x] & 0xFFFFFF) != 0;
                (x >= v.clip_x0 && x < v.clip_x1 ? inside : outside) += lit;
            }
        EXPECT_GT(inside, 0);
        EXPECT_EQ(outside, 0);
        mivo_gfx_destroy(r);
    }
}

// The counter counts the pages LEFT and RIGHT walk, across the tabs (the empty one skipped), so
// that an arrow shows exactly where the counter says a page lies that way: never "2 / 2" with an
// arrow onwards, nor "1 / 1" with one back.
TEST(Manual, CounterAndArrowsAgree) {
    mivo_fe_paint paint;
    fe_scripts scripts("[manual]\ntop = 40\n[bar]\nh = 20\n");
    parsed p(BOOK);
    ASSERT_TRUE(mivo_manual_load(p.f));
    mivo_renderer *r = mivo_gfx_create(512, 256);
    ASSERT_NE(r, nullptr);
    mivo_manual m;
    ASSERT_TRUE(mivo_manual_open(&m));
    const char *const shown[] = {"1 / 3 >", "< 2 / 3 >", "< 3 / 3"};
    for (const char *want : shown) {
        mivo_manual_tick(&m, MIVO_MANUAL_SLIDE);
        mivo_gfx_begin(r, 0);
        const std::vector<mivo_ui_node> nodes =
            recorded_nodes([&] { mivo_manual_draw(&m, &paint, r, nullptr, nullptr, nullptr, 0); });
        mivo_gfx_end(r);
        // The counter's line as a player reads it, left to right.
        std::vector<std::pair<int, std::string>> words;
        for (const mivo_ui_node &n : nodes)
            if (!strcmp(n.role, "manual.counter") || !strcmp(n.role, "manual.turn")) words.push_back({n.x0, n.text});
        std::sort(words.begin(), words.end());
        std::string line;
        for (const auto &w : words) line += (line.empty() ? "" : " ") + w.second;
        EXPECT_EQ(line, want) << "tab " << m.tab << " page " << m.page;
        mivo_manual_input(&m, MIVO_PAD_RIGHT);
    }
    mivo_gfx_destroy(r);
}

// Every element of a page is reported to the UI recorder before it is drawn, each text boxed to
// the UI font's lit cells inside the page's panel, and nothing is drawn while the recorder hides
// the kinds: a title, a text, an item, a key, a figure and a dancer's card with its notes, the
// page counter and its arrow (none of them was reported before).
TEST(Manual, PageElementsAreRecordedBeforeTheyAreDrawn) {
    mivo_fe_paint paint;
    fe_scripts scripts("[manual]\ntop = 40\n[bar]\nh = 20\n");
    std::string lore = "[E: code notes]\nD1 \"Quick feet.\"\n";
    write_file_bytes(scripts.dir.file("assets/lore/dancers.mvdt"), {lore.begin(), lore.end()});
    mivo_menu_files_reset();
    fe_content content(2, 0);
    mivo_frontend fe{};
    parsed p("[tabs]\nnames = A\n[manual: tab kind arg id text]\n"
             "A title - t \"Moves\"\nA text - x \"Step in time\"\nA item - i \"Hold it\"\n"
             "A key up k \"Go up\"\nA figure levels f -\nA dancer D1 d -\nA page - - -\nA text - y \"More\"\n");
    ASSERT_TRUE(mivo_manual_load(p.f));
    mivo_renderer *r = mivo_gfx_create(512, 256);
    ASSERT_NE(r, nullptr);
    std::optional<ui_font_drawn> letters(r);
    mivo_manual m;
    ASSERT_TRUE(mivo_manual_open(&m));
    auto draw = [&] { mivo_manual_draw(&m, &paint, r, nullptr, nullptr, &fe, 0); };
    mivo_gfx_begin(r, 0);
    const std::vector<mivo_ui_node> nodes = recorded_nodes(draw);
    mivo_gfx_end(r);
    // The text stands 36 in from the console screen's left, 440 wide, from the top at 40; the
    // panel 12 wider each side, from 35 to 2 above the bar.
    const int x = 36, y = 40, key_w = mivo_manual_button_width(nullptr, "up");
    ASSERT_GT(key_w, 0);
    const int w_text = mivo_ui_text_width("Step in time"), w_item = mivo_ui_text_width("Hold it"),
              w_key = mivo_ui_text_width("Go up"), w_count = mivo_ui_text_width("1 / 2");
    const int card = y + 103;  // below the title, text, item, key and figure, each with its gap of 4
    struct element {
        const char *role;
        std::vector<std::vector<int>> boxes;
    } table[] = {
        {"manual.page", {{MIVO_UI_PLATE, 24, 35, 488, 234}}},
        {"manual.title", {{MIVO_UI_TEXT, x, y + 2, x + 6 * 5 - 1, y + 9}}},
        {"manual.rule", {{MIVO_UI_MARK, x, y + 14, x + 440, y + 15}}},
        {"manual.text", {{MIVO_UI_TEXT, x, y + 22, x + w_text, y + 29}}},
        {"manual.bullet", {{MIVO_UI_MARK, x + 1, y + 37, x + 4, y + 40}}},
        {"manual.item", {{MIVO_UI_TEXT, x + 8, y + 35, x + 8 + w_item, y + 42}}},
        {"manual.key", {{MIVO_UI_ICON, x, y + 48, x + key_w, y + 61}, {MIVO_UI_TEXT, x + 50, y + 51, x + 50 + w_key, y + 58}}},
        {"manual.figure", {{MIVO_UI_ICON, x, y + 65, x + 440, y + 99}}},
        {"card.plate", {{MIVO_UI_PLATE, x, card, x + 84, card + 40}}},
        {"card.name", {{MIVO_UI_TEXT, x + (84 - mivo_ui_text_width("D1")) / 2, card + 42,
                        x + (84 - mivo_ui_text_width("D1")) / 2 + mivo_ui_text_width("D1"), card + 49}}},
        {"manual.notes", {{MIVO_UI_TEXT, x + 92, card + 2, x + 92 + mivo_ui_text_width("Quick feet."), card + 9}}},
        {"manual.counter", {{MIVO_UI_TEXT, 256 - w_count / 2, 225, 256 - w_count / 2 + w_count, 232}}},
        {"manual.turn", {{MIVO_UI_TEXT, 256 - w_count / 2 + w_count + 17, 225,
                          256 - w_count / 2 + w_count + 17 + mivo_ui_text_width(">"), 232}}},
    };
    for (const element &e : table) EXPECT_EQ(node_boxes(nodes, e.role), e.boxes) << e.role;
    EXPECT_EQ(lit_while_hidden(r, draw), 0) << "something of the page was drawn unasked";
    letters.reset();
    mivo_gfx_destroy(r);
}

// The shipped manual loads whole: its three tabs, no row left out, and every page fits the room
// the list frame leaves with the shipped layout keys.
TEST(Manual, ShippedManualFitsItsPages) {
    mivo_content_set_engine_scripts(MIVO_SCRIPTS_DIR);
    mivo_menu_files_reset();
    mivo_manual_reset();
    EXPECT_EQ(mivo_manual_tabs(), 3);
    int blocks = 0;
    for (int t = 0; t < mivo_manual_tabs(); t++) {
        EXPECT_GT(mivo_manual_pages(t), 0) << t;
        for (int p = 0; p < mivo_manual_pages(t); p++) {
            // The console screen's page, and the half-size view of a window held upright (9:16, 3:4).
            for (const auto &v : {std::pair{512, 256}, std::pair{256, 455}, std::pair{256, 341}})
                EXPECT_LE(mivo_manual_page_height(t, p, v.first), mivo_manual_page_room(v.second))
                    << t << " " << p << " in " << v.first << " x " << v.second;
            for (int i = 0; mivo_manual_block(t, p, i, nullptr, nullptr, nullptr); i++) blocks++;
        }
    }
    EXPECT_EQ(blocks, 27) << "every row but the page breaks";
    mivo_manual_reset();
    mivo_content_set_engine_scripts("");
    mivo_menu_files_reset();
}

} // namespace
