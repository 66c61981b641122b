// list_test.cpp -- the list widget: a drawn list against a picture composed from the same
// primitives, its roles in the recorder's JSON read by Python's json, units (answers sharing a
// line, the legend), the 64-row cap, tabs, sliders, scroll jumps and glides; and a Lua style
// module drawing through mivo.ui (its nodes and targets, its failures drawn built-in).
#include "frontend/list.h"

#include "text/ascifont.h"
#include "frontend/fe_art.h"
#include "ui/hit.h"
#include "ui/look.h"
#include "ui/padicons.h"
#include "ui/template_look.h"
#include "ui/ui_record.h"
#include "text/translate.h"
#include "fe_fixture.h"
#include "fixtures/log_lines.h"
#include "fixtures/oracle.h"
#include "fixtures/poly_dump.h"
#include "frontend/button_icons.h"
#include "frontend/help_bar.h"
#include "frontend/paint.h"
#include "frontend/ui_style.h"
#include "gfx/gfx.h"
#include "script/script.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <lua.hpp>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

const char *LAYOUT = "[list]\nx = 40 472 0\ntop = 40 40\npitch = 20 20\npitch_min = 10 10\nrows_max = 40\n"
                     "bottom = 0 0 0\nvalue_gap = 10\nview = 30\nheading = 8\nslider = 100 10 4 8 6\n"
                     "tabs = 8 16 12 4 4 22\nscroll = 6 4 20 12 64 8\ntitle = 12 200\n"
                     "[bar]\nh = 24\napply_band = 16\nicon_h = 12\nbutton = 8 6 16 40\n"
                     "[plate]\npill = 0 0 40 16 4 0\n"
                     "[menu]\nheader_dy = 8\n[band]\nquarter = 128 10 4\npattern = 0 0\n"
                     "[header]\nlabel_dy = 2\nword_gap = 4\n[title_word]\nGENERAL = 0 0 0 30 0\n";

struct list : ::testing::Test {
    mivo_fe_paint paint;
    fe_scripts scripts{LAYOUT};
    mivo_renderer *r = mivo_gfx_create(512, 256);
    mivo_fe_art art{};
    std::vector<mivo_ui_node> nodes = std::vector<mivo_ui_node>(400);
    int count = 0;
    void SetUp() override {
        mivo_ascifont_metrics m = fe_test_metrics();
        mivo_ascifont_set_metrics(&m);
        mivo_icons_scheme s{MIVO_ICONS_ORIGINAL, -1, false, false};
        mivo_padicons_set_scheme(&s);
        art.font = fe_test_font(r);  // a font whose letters show
        mivo_fe_list_reset();
        mivo_fe_paint_reset(&paint);
        mivo_fe_frame_end(&paint, nullptr);
        mivo_hit_begin();
    }
    void TearDown() override {
        mivo_fe_set_list_tabs(nullptr, 0, 0);
        mivo_fe_set_list_area(0, 0);
        mivo_fe_list_reset();
        mivo_ascifont_set_metrics(nullptr);
        mivo_fe_frame_end(&paint, nullptr);
        mivo_hit_begin();
        mivo_hit_begin();
        mivo_gfx_destroy(r);
    }
    // One recorded frame; the pointer targets become readable after it.
    void frame(const mivo_fe_list_row *rows, int n, int cursor, u32 ticks = 0, const mivo_look *look = nullptr,
               u32 flags = MIVO_FE_LIST_NO_BACK, const char *title = nullptr) {
        count = 0;
        mivo_ui_record(nodes.data(), (int)nodes.size(), &count);
        mivo_gfx_begin(r, 0);
        EXPECT_TRUE(mivo_fe_draw_list_look(&art, &paint, r, ticks, title, look, rows, n, cursor, flags));
        mivo_gfx_end(r);
        mivo_ui_record(nullptr, 0, nullptr);
        mivo_fe_frame_end(&paint, r);
        mivo_hit_begin();
    }
    std::vector<int> rows_with(const char *role) {
        std::vector<int> out;
        for (int i = 0; i < count; i++)
            if (std::string(nodes[i].role) == role) out.push_back(nodes[i].row);
        return out;
    }
    std::string json() {
        int root = mivo_ui_link(nodes.data(), &count, (int)nodes.size());
        EXPECT_GE(root, 0);
        char *buf = nullptr;
        size_t len = 0;
        FILE *f = open_memstream(&buf, &len);
        mivo_ui_write_json(f, nodes.data(), count, root, 512, 256, nullptr);
        std::fclose(f);
        std::string s(buf, len);
        std::free(buf);
        return s;
    }
};

mivo_fe_widget widget(mivo_fe_widget_kind k) {
    mivo_fe_widget w{};
    w.kind = k;
    w.choice = -1;
    return w;
}

TEST_F(list, MatchesAPictureComposedFromItsParts) {
    mivo_fe_widget slider = widget(MIVO_FE_WIDGET_SLIDER);
    slider.permille = 500;
    const mivo_fe_list_row rows[] = {{"general", nullptr, true, true, false, nullptr},
                                     {"volume", nullptr, true, false, false, &slider}};
    frame(rows, 2, 1);
    std::vector<u32> drawn(mivo_gfx_pixels(r), mivo_gfx_pixels(r) + 512 * 256);

    // The heading's pill 50 wide (its label 42 + 8) centred in the first 20-pixel row at y 40;
    // the slider row's label and its 100-pixel track in the value column, the value gap (10)
    // after the label.
    mivo_gfx_begin(r, 0);
    mivo_fe_fill(&paint, r, 0, 0, 512, 256, 0);
    mivo_gfx_set_clip_y(r, 30, 232);
    int lw = mivo_ascifont_width("GENERAL", 2);
    mivo_tpl_pill(r, 40, 42, lw + 8, 16, 0x101830);
    mivo_ascifont_depth = MIVO_FE_DEPTH_REST;
    mivo_ascifont_draw(&art.font, r, 0, 0, 44, 45, "GENERAL", 2, 1);
    mivo_ascifont_draw(&art.font, r, 0, 0, 40, 65, "VOLUME", 2, 0);
    const int track = 40 + mivo_ascifont_width("VOLUME", 2) + 10;
    mivo_fe_fill(&paint, r, track, 68, 100, 4, 0x303030);
    mivo_fe_fill(&paint, r, track, 69, 50, 2, 0xFFFF00);
    mivo_fe_fill(&paint, r, track + 48, 66, 4, 8, 0xFFFFFF);
    mivo_gfx_set_clip_y(r, 0, 0);
    mivo_gfx_end(r);
    const u32 *want = mivo_gfx_pixels(r);
    int diff = 0;
    for (int i = 0; i < 512 * 256; i++) diff += drawn[i] != want[i];
    EXPECT_EQ(diff, 0);
    EXPECT_NE(drawn[70 * 512 + track + 20], drawn[70 * 512 + track + 120]);  // the track is there
    int lettered = 0;  // the row's label, white ink in its cells
    for (int y = 65; y < 75; y++)
        for (int x = 40; x < 80; x++) lettered += (drawn[y * 512 + x] & 0xFFFFFF) == 0xFFFFFF;
    EXPECT_GT(lettered, 20) << "the compared pictures hold no words: the comparison cannot see them";

    int kind = 0, index = 0;
    ASSERT_TRUE(mivo_hit_find(track + 40, 70, &kind, &index));
    EXPECT_EQ(kind, MIVO_HIT_SLIDER);
    EXPECT_EQ(index, 1);
    EXPECT_FALSE(mivo_hit_find(60, 50, &kind, &index));  // a heading has no target
    int sl[4][5];
    ASSERT_EQ(mivo_fe_list_sliders(sl, 4), 1);
    EXPECT_EQ((std::vector<int>(sl[0], sl[0] + 5)), (std::vector<int>{1, track, 64, 100, 12}));
}

// A page's sliders and values share one column: a slider's track starts where the values of the
// other rows start.
TEST_F(list, SlidersStandInTheValueColumn) {
    mivo_fe_widget slider = widget(MIVO_FE_WIDGET_SLIDER);
    const mivo_fe_list_row rows[] = {{"music volume", nullptr, true, false, false, &slider},
                                     {"mono", "off", true, false, false, nullptr}};
    frame(rows, 2, 0);
    int sl[2][5];
    ASSERT_EQ(mivo_fe_list_sliders(sl, 2), 1);
    int value_x = -1;
    for (int i = 0; i < count; i++)
        if (nodes[i].kind == MIVO_UI_TEXT && nodes[i].row == 1 && std::string(nodes[i].role).rfind("value", 0) == 0)
            value_x = nodes[i].x0;
    EXPECT_EQ(sl[0][1], value_x) << "the slider's track does not start at the values' column";
}

// Every row answers the pointer, the rows an option page gives a widget too (a choice, a pick,
// plain words, the page's BACK), across its value where the value is words; a slider shows its
// number beside its track, and the track's own target stays the one found on it.
TEST_F(list, EveryRowHasATargetAndASliderItsNumber) {
    mivo_fe_widget slider = widget(MIVO_FE_WIDGET_SLIDER), choices = widget(MIVO_FE_WIDGET_CHOICES),
                   text = widget(MIVO_FE_WIDGET_TEXT);
    slider.permille = 500;
    const mivo_fe_list_row rows[] = {{"volume", "120 ms", true, false, false, &slider},
                                     {"mono", "off", true, false, false, &choices},
                                     {"calibrate", nullptr, true, false, false, &text},
                                     {"back", nullptr, true, false, false, &text}};
    frame(rows, 4, 0);
    std::string number;
    int label_y[4] = {}, value_x1 = 0;
    for (int i = 0; i < count; i++) {
        const mivo_ui_node &n = nodes[i];
        if (n.kind == MIVO_UI_TEXT && n.row == 0 && std::string(n.role).rfind("value", 0) == 0) number = n.text;
        if (n.kind == MIVO_UI_TEXT && n.row == 1 && std::string(n.role).rfind("value", 0) == 0) value_x1 = n.x1;
        if (n.kind == MIVO_UI_TEXT && n.row >= 0 && n.row < 4 && std::string(n.role) == "label") label_y[n.row] = n.y0 + 3;
    }
    EXPECT_EQ(number, "120 MS") << "the slider's number is not drawn";
    int sl[1][5];
    ASSERT_EQ(mivo_fe_list_sliders(sl, 1), 1);
    int kind = 0, index = -1;
    for (int row = 0; row < 4; row++) {
        SCOPED_TRACE(row);
        ASSERT_TRUE(mivo_hit_find(45, label_y[row], &kind, &index)) << "no target on the row's label";
        EXPECT_EQ(kind, MIVO_HIT_LIST);
        EXPECT_EQ(index, row);
    }
    ASSERT_TRUE(mivo_hit_find(value_x1 - 1, label_y[1], &kind, &index)) << "no target on the choice's value";
    EXPECT_EQ(index, 1);
    ASSERT_TRUE(mivo_hit_find(sl[0][1] + 10, sl[0][2] + sl[0][4] / 2, &kind, &index));
    EXPECT_EQ(kind, MIVO_HIT_SLIDER);
}

// With changes to apply, the band that holds APPLY stands between the rows and the bar, its own
// height high: no row reaches under it, and its word lies inside it.
TEST_F(list, TheApplyBandStandsBetweenTheRowsAndTheBar) {
    std::vector<mivo_fe_list_row> rows;
    for (int i = 0; i < 12; i++) rows.push_back({"row", "value", true, false, false, nullptr});
    frame(rows.data(), (int)rows.size(), 11, 0, nullptr, MIVO_FE_LIST_APPLY);
    const mivo_ui_node *band = nullptr, *word = nullptr;
    for (int i = 0; i < count; i++) {
        if (std::string(nodes[i].role) == "band") band = &nodes[i];
        if (std::string(nodes[i].role) == "band.apply") word = &nodes[i];
    }
    ASSERT_TRUE(band && word);
    EXPECT_EQ(band->y1, 256 - 24) << "the band does not end on the bar";
    EXPECT_EQ(band->y1 - band->y0, 16) << "the band is not \"bar.apply_band\" high";
    EXPECT_TRUE(word->y0 >= band->y0 && word->y1 <= band->y1) << "APPLY stands outside its band";
    int rows_seen = 0;
    for (int i = 0; i < count; i++) {
        const mivo_ui_node &n = nodes[i];
        if (std::string(n.role) != "list.row" || n.y0 >= n.y1) continue;
        rows_seen++;
        EXPECT_LE(n.y1, band->y0) << "row " << n.row << " reaches under the apply band";
    }
    EXPECT_GT(rows_seen, 0);
}

// The apply entry reads as the bar's buttons do, the key that applies before the word (on the
// keyboard and on a pad), and shows when the cursor stands on it, with no row lit then.
TEST_F(list, TheApplyEntryNamesItsKeyAndShowsTheCursor) {
    std::vector<mivo_fe_list_row> rows;
    for (int i = 0; i < 3; i++) rows.push_back({"row", "value", true, false, false, nullptr});
    mivo_fe_set_icon(MIVO_FE_ICON_PAUSE, "P", MIVO_BTN_START);
    struct {
        mivo_icons_scheme scheme;
        bool focus;
        const char *key;
    } cases[] = {{{MIVO_ICONS_KEYBOARD, -1, true, false}, false, "P"},
                 {{MIVO_ICONS_KEYBOARD, -1, true, false}, true, "P"},
                 {{MIVO_ICONS_ORIGINAL, -1, false, false}, true, "START"}};
    for (const auto &c : cases) {
        mivo_padicons_set_scheme(&c.scheme);
        frame(rows.data(), (int)rows.size(), c.focus ? 3 : 1, 0, nullptr,
              MIVO_FE_LIST_APPLY | (c.focus ? MIVO_FE_LIST_APPLY_FOCUS : 0u));
        std::string key, word;
        int key_x = -1, word_x = -1, marks = 0, lit = 0;
        for (int i = 0; i < count; i++) {
            const mivo_ui_node &n = nodes[i];
            const std::string role = n.role;
            if (role == "band.apply" && n.kind == MIVO_UI_ICON) key = n.text, key_x = n.x0;
            if (role == "band.apply" && n.kind == MIVO_UI_TEXT) word = n.text, word_x = n.x0;
            marks += role == "band.focus";
            lit += role == "value.focus";
        }
        EXPECT_EQ(key, c.key) << "the apply entry names no key";
        std::string apply = mivo_tr_text("bar.apply");
        for (char &ch : apply) ch = (char)toupper((unsigned char)ch);  // the art font's letters
        EXPECT_EQ(word, apply);
        EXPECT_LT(key_x, word_x) << "the key stands after the word";
        EXPECT_EQ(marks, c.focus ? 1 : 0) << "the cursor on the entry is not shown";
        EXPECT_EQ(lit, c.focus ? 0 : 1) << "a row is lit while the cursor is on the entry, or none without";
    }
    mivo_icons_scheme original{MIVO_ICONS_ORIGINAL, -1, false, false};
    mivo_padicons_set_scheme(&original);
    mivo_fe_set_icon(MIVO_FE_ICON_PAUSE, "", 0);
}

// A direct w x h picture all in rgb.
u32 solid(mivo_renderer *r, int w, int h, u32 rgb) {
    mivo_texture t{};
    t.w = (u32)w, t.h = (u32)h, t.direct = true;
    t.rgba = (u8 *)mivo_alloc((size_t)w * h * 4);
    for (int i = 0; i < w * h; i++) {
        u8 *p = t.rgba + 4 * i;
        p[0] = (u8)(rgb >> 16), p[1] = (u8)(rgb >> 8), p[2] = (u8)rgb, p[3] = 255;
    }
    return mivo_gfx_upload_texture(r, &t);
}

// A page's header as a sub-menu's: the panel band across the view at the menus' header point
// (y 8 + 4, 10 rows), and a title that the word pictures letter drawn from them (centred on
// the frame, at the header point + 2) in place of the ascii title; the black backdrop reaches
// the view's top when the view stands above the console screen.
TEST_F(list, HeaderBandAndTitleWords) {
    art.panel = solid(r, 128, 32, 0x2040C0);
    const mivo_fe_list_row rows[] = {{"volume", nullptr, true, false, false, nullptr}};
    frame(rows, 1, 0, 0, nullptr, MIVO_FE_LIST_NO_BACK, "MAIN");
    const u32 *px = mivo_gfx_pixels(r);
    EXPECT_EQ(px[15 * 512 + 5] & 0xFFFFFF, 0x2040C0u);
    EXPECT_EQ(px[21 * 512 + 500] & 0xFFFFFF, 0x2040C0u);
    EXPECT_EQ(px[23 * 512 + 300] & 0xFFFFFF, 0u) << "below the band";
    EXPECT_EQ(rows_with("title").size(), 1u) << "no word picture for MAIN: the ascii title";

    art.sheet = solid(r, 64, 32, 0xC04020);
    frame(rows, 1, 0, 0, nullptr, MIVO_FE_LIST_NO_BACK, "GENERAL");
    px = mivo_gfx_pixels(r);
    EXPECT_TRUE(rows_with("title").empty()) << "the word picture stands for the title";
    EXPECT_EQ(px[25 * 512 + 250] & 0xFFFFFF, 0xC04020u) << "x 241..270, y 10..27";
    EXPECT_EQ(px[25 * 512 + 238] & 0xFFFFFF, 0u);
    EXPECT_EQ(px[15 * 512 + 300] & 0xFFFFFF, 0x2040C0u) << "the band beside the word";

    mivo_gfx_set_view(r, 512, 320);
    mivo_gfx_set_view_y0(r, -32);
    frame(rows, 1, 0);
    int back = -1;
    for (int i = 0; i < count; i++)
        if (std::string(nodes[i].role) == "list" && nodes[i].kind == MIVO_UI_MARK) back = i;
    ASSERT_GE(back, 0);
    EXPECT_EQ(nodes[back].y0, -32) << "the backdrop from the view's top";
}

TEST_F(list, RolesInTheRecordersJson) {
    const char *tabs[] = {"AUDIO", "VIDEO", "KEYS"};
    mivo_fe_set_list_tabs(tabs, 3, 1);
    mivo_fe_widget keys = widget(MIVO_FE_WIDGET_KEYS), pick = widget(MIVO_FE_WIDGET_PICK),
                   legend = widget(MIVO_FE_WIDGET_LEGEND), answer = widget(MIVO_FE_WIDGET_ANSWER);
    const char choices[2][MIVO_FE_CHOICE_LEN] = {"ENTER", "SPACE"};
    keys.choices = choices, keys.choice_count = 2, keys.choice = 1;
    legend.play = "play", legend.stop = "stop";
    const mivo_fe_list_row rows[] = {
        {"sound", nullptr, true, true, false, nullptr},   {"mode", "fast", true, false, true, nullptr},
        {"song", "one", true, false, false, &pick},       {"", nullptr, true, false, false, &legend},
        {"jump", nullptr, true, false, false, &keys},     {"yes", nullptr, true, false, false, &answer},
        {"no", nullptr, true, false, false, &answer},     {"maybe", nullptr, true, false, false, &answer},
        {"later", nullptr, true, false, false, &answer},
    };
    frame(rows, 9, 2, 0, nullptr, MIVO_FE_LIST_APPLY);
    mivo_fe_bar_button kept[MIVO_FE_BAR_BUTTONS];
    int nb = mivo_fe_bar_buttons(kept);
    ASSERT_GE(nb, 1);
    EXPECT_STREQ(kept[nb - 1].name, "apply");
    std::string doc = json();
    oracle_result res = python_oracle(
        "import json, sys\n"
        "d = json.load(sys.stdin)\n"
        "roles = set(n['role'] for n in d['nodes'])\n"
        "need = ['list', 'list.row', 'row', 'label', 'mark', 'value', 'value.focus', 'value.separator', 'heading', 'tabs',\n"
        "        'tabs.strip', 'tabs.tab', 'legend', 'legend.play', 'legend.stop', 'answers', 'answer',\n"
        "        'band', 'band.apply']\n"
        "print([k for k in need if k not in roles])\n"
        "print(sorted(n['text'] for n in d['nodes'] if n['role'] == 'tabs.tab' and n['kind'] == 'text'))\n"
        "print(sorted(n['row'] for n in d['nodes'] if n['role'] == 'answers'))\n"
        "print(sorted(n['index'] for n in d['nodes'] if n['kind'] == 'target' and n['hit'] == 5))\n"
        "keys = [n['key'] for n in d['nodes']]\n"
        "print(sorted(set(k for k in keys if keys.count(k) > 1)))\n",
        std::vector<u8>(doc.begin(), doc.end()));
    ASSERT_TRUE(res.ok) << res.error;
    // Three answers share the line of row 5, the fourth starts one of its own; two key caps;
    // every key once (the backdrop makes no second "list" group beside the rows').
    EXPECT_EQ(res.out, "[]\n['AUDIO', 'KEYS', 'VIDEO']\n[5, 8]\n[260, 516]\n[]\n");
}

// Labels in palette 0 under the highlight, 1 beside it, 4 disabled; a line of text always in 1.
TEST_F(list, LabelPalettesByState) {
    mivo_fe_widget line = widget(MIVO_FE_WIDGET_LINE);
    const mivo_fe_list_row rows[] = {
        {"lit", nullptr, true, false, false, nullptr},    {"plain", nullptr, true, false, false, nullptr},
        {"off", nullptr, false, false, false, nullptr},   {"said", nullptr, true, false, false, &line},
        {"quiet", nullptr, false, false, false, &line},
    };
    frame(rows, 5, 0);
    const int want[5] = {0, 1, 4, 1, 1};
    int seen = 0;
    for (int i = 0; i < count; i++)
        if (std::string(nodes[i].role) == "label" && nodes[i].kind == MIVO_UI_TEXT && nodes[i].row >= 0) {
            EXPECT_EQ(nodes[i].pal, want[nodes[i].row]) << nodes[i].text;
            seen++;
        }
    EXPECT_EQ(seen, 5);
}

// The list drawn with flags and no look is the look form without a look; the plain form is it
// with no flags.
TEST_F(list, FlagsWithoutALookAreTheLookFormsOwn) {
    const mivo_fe_list_row rows[] = {{"one", nullptr, true, false, false, nullptr},
                                     {"two", nullptr, true, false, false, nullptr}};
    using drawer = std::function<bool()>;
    auto boxes = [&](const drawer &draw) {
        count = 0;
        mivo_fe_list_reset();
        mivo_ui_record(nodes.data(), (int)nodes.size(), &count);
        mivo_gfx_begin(r, 0);
        EXPECT_TRUE(draw());
        mivo_gfx_end(r);
        mivo_ui_record(nullptr, 0, nullptr);
        mivo_fe_frame_end(&paint, r);
        mivo_hit_begin();
        std::vector<std::array<int, 5>> out;
        for (int i = 0; i < count; i++)
            out.push_back({nodes[(size_t)i].kind, nodes[(size_t)i].x0, nodes[(size_t)i].y0, nodes[(size_t)i].x1,
                           nodes[(size_t)i].y1});
        return out;
    };
    for (u32 flags : {0u, (u32)MIVO_FE_LIST_NO_BACK, (u32)MIVO_FE_LIST_APPLY}) {
        SCOPED_TRACE(flags);
        const auto look = boxes([&] { return mivo_fe_draw_list_look(&art, &paint, r, 0, "T", nullptr, rows, 2, 1, flags); });
        const auto with_flags = boxes([&] { return mivo_fe_draw_list_flags(&art, &paint, r, 0, "T", rows, 2, 1, flags); });
        EXPECT_FALSE(look.empty());
        EXPECT_EQ(with_flags, look);
        if (flags == 0) {
            EXPECT_EQ(boxes([&] { return mivo_fe_draw_list(&art, &paint, r, 0, "T", rows, 2, 1); }), look);
        }
    }
}

TEST_F(list, UnitsTabsAndTheRowCap) {
    mivo_fe_widget legend = widget(MIVO_FE_WIDGET_LEGEND);
    const mivo_fe_list_row two[] = {{"a", nullptr, true, false, false, nullptr},
                                    {"", nullptr, true, false, false, &legend}};
    frame(two, 2, 0);
    EXPECT_TRUE(rows_with("legend").empty());  // no PICK row lit: the legend is left out

    const char *one[] = {"ONLY"};
    mivo_fe_set_list_tabs(one, 1, 0);
    EXPECT_EQ(mivo_fe_list_tab_count(), 0);
    frame(two, 2, 0);
    EXPECT_TRUE(rows_with("tabs").empty());

    const char *nine[] = {"AAAAAAAAAA", "BBBBBBBBBB", "CCCCCCCCCC", "DDDDDDDDDD", "EEEEEEEEEE",
                          "FFFFFFFFFF", "GGGGGGGGGG", "HHHHHHHHHH", "IIIIIIIIII"};
    mivo_fe_set_list_tabs(nine, 9, 7);
    EXPECT_EQ(mivo_fe_list_tab_count(), 8);
    frame(two, 2, 0);
    EXPECT_FALSE(rows_with("tabs.more").empty());  // the strip is wider than its room
    mivo_fe_set_list_tabs(nullptr, 0, 0);

    std::vector<mivo_fe_list_row> many(129, mivo_fe_list_row{"row", nullptr, true, false, false, nullptr});
    for (int n : {0, 64, 70, 129}) {
        SCOPED_TRACE(n);
        mivo_fe_list_reset();
        frame(many.data(), n, n - 1);
        std::vector<int> seen = rows_with("list.row");
        for (int i : seen) EXPECT_LT(i, 64);
        if (n >= 64) EXPECT_EQ(seen.back(), 63);
        else EXPECT_TRUE(seen.empty());
    }
}

// A row's value measures: KEYS caps at the page's key cap width, the value text, and the label
// going under only when it would need more than two lines beside the value.
TEST_F(list, RowValueMeasures) {
    const char keys_names[3][MIVO_FE_CHOICE_LEN] = {"A", "MOUSE L", "SPACE"};
    mivo_fe_widget keys = widget(MIVO_FE_WIDGET_KEYS);
    keys.choices = keys_names;
    keys.choice_count = 3;
    mivo_fe_widget slider = widget(MIVO_FE_WIDGET_SLIDER);
    const mivo_fe_list_row key_row{"KEYS", nullptr, true, false, false, &keys};
    frame(&key_row, 1, 0);  // measures the page's key cap width
    int cap = std::min(mivo_ascifont_width("BACKSPACE", 1), mivo_ascifont_width("MOUSE L", 1)) + 8;
    EXPECT_EQ(mivo_fe_row_value_w(&key_row), 3 * (cap + 9) - 9);

    const mivo_fe_list_row short_row{"SOUND", "ON", true, false, false, nullptr};
    const mivo_fe_list_row long_row{"A LABEL OF MANY SHORT WORDS THAT WRAPS", "A LONG VALUE TEXT", true, false, false,
                                    nullptr};
    const mivo_fe_list_row heading{"HEAD", "X", true, true, false, nullptr};
    const mivo_fe_list_row bare{"ONLY A LABEL", nullptr, true, false, false, nullptr};
    const mivo_fe_list_row slide{"VOLUME", nullptr, true, false, false, &slider};
    EXPECT_EQ(mivo_fe_row_value_w(&short_row), mivo_fe_value_text_w("ON"));
    EXPECT_EQ(mivo_fe_row_value_w(nullptr), 0);
    const int room = 300, gap = 8;
    EXPECT_FALSE(mivo_fe_row_under(&short_row, room, gap));
    EXPECT_EQ(mivo_fe_row_label_room(&short_row, room, gap), room - mivo_fe_value_text_w("ON") - gap);
    int narrow = mivo_fe_value_text_w("A LONG VALUE TEXT") + gap + 40;
    EXPECT_TRUE(mivo_fe_row_under(&long_row, narrow, gap));
    EXPECT_EQ(mivo_fe_row_label_room(&long_row, narrow, gap), narrow);
    EXPECT_FALSE(mivo_fe_row_under(&heading, 1, gap));
    EXPECT_FALSE(mivo_fe_row_under(&bare, 1, gap));
    EXPECT_EQ(mivo_fe_row_label_room(&bare, room, gap), room);
    const s16 *sl = mivo_layv("list.slider");
    EXPECT_EQ(mivo_fe_row_label_room(&slide, room, gap), room - sl[0] - sl[1] - 2 * gap);
}

// A long label stays on its row's one line, fitted to the room its row was measured with (a
// second line at the row's pitch reads as a row of its own), the next row one pitch below; the
// value column of the page stays inside the list, every value whole.
TEST_F(list, ALongLabelStaysOnItsRowAndKeepsTheValuesInside) {
    const int lwid = 472 - 40, gap = 10;
    std::string label = "WORD";
    mivo_fe_list_row longest{nullptr, "ON", true, false, false, nullptr};
    // The shortest label of such words that needs two lines beside its value.
    for (;;) {
        label += " WORD";
        longest.label = label.c_str();
        if (mivo_fe_label_lines(label.c_str(), mivo_fe_row_label_room(&longest, lwid, gap)) == 2) break;
        ASSERT_LT(label.size(), 200u);
    }
    ASSERT_FALSE(mivo_fe_row_under(&longest, lwid, gap));
    const mivo_fe_list_row rows[] = {longest, {"SOUND", "A LONGER VALUE", true, false, false, nullptr}};
    frame(rows, 2, 0);
    int lines = 0, value_x1 = 0, label_x1 = 0, value0_x0 = 0, label_y[2] = {0, 0};
    std::string value;
    for (int i = 0; i < count; i++) {
        const mivo_ui_node &n = nodes[i];
        const std::string role = n.role;
        if (n.kind == MIVO_UI_TEXT && n.row == 0 && role == "label") lines++, label_x1 = n.x1;
        if (n.kind == MIVO_UI_TEXT && n.row <= 1 && role == "label") label_y[n.row] = n.y0;
        if (n.kind == MIVO_UI_TEXT && n.row == 0 && role.rfind("value", 0) == 0) value0_x0 = n.x0;
        if (n.kind == MIVO_UI_TEXT && n.row == 1 && role.rfind("value", 0) == 0) value = n.text, value_x1 = n.x1;
    }
    EXPECT_EQ(lines, 1) << "the long label is one line";
    EXPECT_LE(label_x1, value0_x0) << "the label ends before its value";
    const int pitch = label_y[1] - label_y[0];
    EXPECT_GT(pitch, 0);
    EXPECT_LT(pitch, 2 * mivo_ascifont_cell(2) + 4) << "the next row follows one pitch below";
    EXPECT_EQ(value, "A LONGER VALUE") << "the value is not cut";
    EXPECT_LE(value_x1, 472);
}

TEST_F(list, SliderPositions) {
    mivo_fe_list_set_slider(3, 100, 200, 0, 10);
    mivo_fe_list_set_slider(4, 100, 0, 0, 10);  // a style's slider without width
    const int cases[][3] = {{3, 200, 500}, {3, 50, 0}, {3, 400, 1000}, {4, 150, -1}, {5, 150, -1}, {-1, 0, -1},
                            {64, 0, -1}};
    for (const auto &c : cases) EXPECT_EQ(mivo_fe_list_slider_at(c[0], c[1]), c[2]) << c[0] << " " << c[1];
}

TEST_F(list, ScrollGlidesToTheCursorAndJumpsOnANewTitle) {
    std::vector<mivo_fe_list_row> rows(30, mivo_fe_list_row{"row", nullptr, true, false, false, nullptr});
    frame(rows.data(), 30, 0, 100, nullptr, MIVO_FE_LIST_NO_BACK, "one");
    EXPECT_EQ(mivo_fe_list_scroll(), 0);
    // Content 600 from y 40, view to 232: at most 408 (cursor 29 would want 600 + 4 - 192).
    frame(rows.data(), 30, 29, 101, nullptr, MIVO_FE_LIST_NO_BACK, "one");
    EXPECT_EQ(mivo_fe_list_scroll(), 122);  // 30% of the way in one tick
    frame(rows.data(), 30, 29, 109, nullptr, MIVO_FE_LIST_NO_BACK, "one");
    int glided = mivo_fe_list_scroll();
    EXPECT_GT(glided, 122);
    EXPECT_LT(glided, 408);
    mivo_fe_list_reset();
    frame(rows.data(), 30, 0, 200, nullptr, MIVO_FE_LIST_NO_BACK, "one");
    frame(rows.data(), 30, 29, 201, nullptr, MIVO_FE_LIST_NO_BACK, "two");
    EXPECT_EQ(mivo_fe_list_scroll(), 408);  // another title: a jump
    EXPECT_FALSE(rows_with("list.row").empty());
}

// A scrolled list's chevrons, above and below, stand in strips of their own: no row's word is
// drawn under either, wherever the rows are cut (a value in the list's middle stood under the
// chevron: the mark over the "E" of SORTED).
TEST_F(list, ScrollMarksStandClearOfTheRowsWords) {
    std::vector<mivo_fe_list_row> rows(30, mivo_fe_list_row{"row", "a value wide enough to pass the middle", true, false,
                                                             false, nullptr});
    for (int cursor = 10; cursor < 22; cursor++) {
        SCOPED_TRACE(cursor);
        mivo_fe_list_reset();
        frame(rows.data(), 30, 0, 200, nullptr, MIVO_FE_LIST_NO_BACK, "one");
        frame(rows.data(), 30, cursor, 201, nullptr, MIVO_FE_LIST_NO_BACK, "two");  // a new title: a jump
        std::vector<const mivo_ui_node *> marks, words;
        for (int i = 0; i < count; i++) {
            if (std::string(nodes[i].role) == "list.scroll") marks.push_back(&nodes[i]);
            else if (nodes[i].kind == MIVO_UI_TEXT && nodes[i].x0 < nodes[i].x1 && nodes[i].y0 < nodes[i].y1)
                words.push_back(&nodes[i]);
        }
        EXPECT_EQ(marks.size(), 2u) << "a list scrolled from both ends shows both chevrons";
        for (const mivo_ui_node *m : marks)
            for (const mivo_ui_node *w : words)
                EXPECT_FALSE(m->x0 < w->x1 && w->x0 < m->x1 && m->y0 < w->y1 && w->y0 < m->y1)
                    << "the chevron at y " << m->y0 << " over " << w->role << " \"" << w->text << "\" [" << w->y0 << ", "
                    << w->y1 << ")";
    }
}

// Drawn four pictures a tick, the glide to the cursor goes on in every picture, as far as each
// picture's fraction of a tick, never standing between ticks nor stepping back; a whole-tick
// picture stands where the tick put it.
TEST_F(list, ScrollGlidesInEveryPicture) {
    std::vector<mivo_fe_list_row> rows(30, mivo_fe_list_row{"row", nullptr, true, false, false, nullptr});
    frame(rows.data(), 30, 0, 100, nullptr, MIVO_FE_LIST_NO_BACK, "one");
    std::string faults;
    int last = mivo_fe_list_scroll();
    for (u32 tick = 101; tick < 107; tick++)
        for (f32 sub : {0.0f, 0.25f, 0.5f, 0.75f}) {
            mivo_fe_set_list_sub(sub);
            frame(rows.data(), 30, 29, tick, nullptr, MIVO_FE_LIST_NO_BACK, "one");
            const int now = mivo_fe_list_scroll();
            if (now <= last) faults += " " + std::to_string(tick) + "+" + std::to_string(sub).substr(0, 4) + ": " + std::to_string(now);
            last = now;
        }
    mivo_fe_set_list_sub(0);
    EXPECT_EQ(faults, "") << "pictures whose offset stood or went back";
}

// ---- Styles ------------------------------------------------------------------------------------

const char *STYLE = "local M = {}\n"
                    "function M.units(c) return UNITS end\n"
                    "function M.button(t)\n"
                    "  if MODE == 'raise' then error('boom') end\n"
                    "  if MODE == 'spin' then while true do end end\n"
                    "  if t.label == 'second' then return false end\n"
                    "  mivo.ui.fill(t.x0, t.y, 10, 4, 0xFF0000)\n"
                    "  mivo.ui.text(t.label, t.x0 + 20, t.y, 2, t.selected and 0 or 1)\n"
                    "  mivo.ui.tap_choice(2, t.x0, t.y, t.x0 + 50, t.y + t.pitch)\n"
                    "  if t.label == 'first' then mivo.ui.tap_row(t.x0, t.y, t.x1, t.y + t.pitch) end\n"
                    "  return true\n"
                    "end\n"
                    "return M\n";

struct style : list {
    temp_dir dir;
    mivo_script *s = nullptr;
    mivo_look look{};
    void SetUp() override {
        list::SetUp();
        write_file_bytes(dir.file("styles/teststyle.lua"), {STYLE, STYLE + std::strlen(STYLE)});
        const char *roots[] = {dir.path.c_str()};
        s = mivo_script_create(roots, 1);
        ASSERT_NE(s, nullptr);
        mivo_ui_api_install(mivo_script_state(s));
        mivo_style_use(s);
        mivo_look_named(&look, "");
        std::snprintf(look.style, sizeof look.style, "teststyle");
        mode("draw");
        ASSERT_TRUE(mivo_script_run_string(s, "UNITS = 1", nullptr));
    }
    void TearDown() override {
        mivo_style_use(nullptr);
        mivo_script_destroy(s);
        list::TearDown();
    }
    void mode(const char *m) {
        ASSERT_TRUE(mivo_script_run_string(s, ("MODE = '" + std::string(m) + "'").c_str(), nullptr));
    }
};

const mivo_fe_list_row THREE[] = {{"first", nullptr, true, false, false, nullptr},
                                  {"second", nullptr, true, false, false, nullptr},
                                  {"third", nullptr, true, false, false, nullptr}};

TEST_F(style, DrawsThroughTheUiPrimitives) {
    EXPECT_TRUE(mivo_style_ready("teststyle"));
    EXPECT_FALSE(mivo_style_ready("nostyle"));
    frame(THREE, 3, 0, 0, &look);
    EXPECT_EQ(rows_with("fill"), (std::vector<int>{0, 2}));
    EXPECT_EQ(rows_with("text"), (std::vector<int>{0, 2}));
    EXPECT_EQ(rows_with("label"), (std::vector<int>{1}));  // declined: built-in
    int kind = 0, index = 0;
    // Row 0 at y 40: the choice target lies above the style's own row target.
    ASSERT_TRUE(mivo_hit_find(45, 45, &kind, &index));
    EXPECT_EQ(kind, MIVO_HIT_OPTION);
    EXPECT_EQ(index, 2 * 256);  // choice 2 counted from 1
    ASSERT_TRUE(mivo_hit_find(300, 45, &kind, &index));
    EXPECT_EQ(kind, MIVO_HIT_LIST);
    EXPECT_EQ(index, 0);
    ASSERT_TRUE(mivo_hit_find(300, 85, &kind, &index));  // row 2: the widget's row target
    EXPECT_EQ(kind, MIVO_HIT_LIST);
    EXPECT_EQ(index, 2);
    // Outside a style's row mivo.ui refuses.
    EXPECT_FALSE(mivo_script_run_string(s, "mivo.ui.fill(0, 0, 1, 1, 0)", nullptr));
}

TEST_F(style, UnitsAnswersOtherThanTwoAreOne) {
    const char *cases[][2] = {{"2", "2"}, {"1", "1"}, {"0", "1"}, {"3", "1"}, {"'x'", "1"}, {"nil", "1"}};
    for (const auto &c : cases) {
        ASSERT_TRUE(mivo_script_run_string(s, ("UNITS = " + std::string(c[0])).c_str(), nullptr));
        EXPECT_EQ(std::to_string(mivo_style_units("teststyle", 400, 0, 0, 0, 0, 0)), c[1]) << c[0];
    }
}

TEST_F(style, RaisingOrRunawayStylesFallBackLoggedOnce) {
    for (const char *m : {"raise", "spin"}) {
        SCOPED_TRACE(m);
        mode(m);
        mivo_style_use(s);  // forgets the style logged before
        u32 first = mivo_log_count();
        frame(THREE, 3, 0, 0, &look);
        EXPECT_EQ(rows_with("label"), (std::vector<int>{0, 1, 2}));
        std::string log = logged_since(first);
        size_t at = log.find("styles/teststyle.lua: ");
        ASSERT_NE(at, std::string::npos);
        EXPECT_EQ(log.find("styles/teststyle.lua: ", at + 1), std::string::npos);
    }
}

// The lettering's shared depth and shade are the painters' for their own letters only: a list
// page, its apply band and a style's text leave them as they found them, so a painter after
// them (the pause window, the wait screen) does not draw at the list's depth.
TEST_F(list, LettersLeaveTheSharedDepthAndShadeAsFound) {
    const mivo_fe_list_row rows[] = {{"one", "fast", true, false, false, nullptr},
                                     {"two", nullptr, true, false, false, nullptr}};
    paint.depth = 65533;
    mivo_lst_row row{};
    const std::function<void()> painters[] = {
        [&] { frame(rows, 2, 0, 0, nullptr, MIVO_FE_LIST_APPLY); },
        [&] {
            mivo_gfx_begin(r, 0);
            mivo_lst_set_context(&art, &paint, r, nullptr, &row, 0);
            mivo_lst_text("WORD", 10, 10, 2, 0);
            mivo_lst_set_context(nullptr, nullptr, nullptr, nullptr, nullptr, 0);
            mivo_gfx_end(r);
        },
    };
    int k = 0;
    for (const auto &draw : painters) {
        mivo_ascifont_depth = 0;
        mivo_ascifont_shade = 128;
        draw();
        EXPECT_EQ(mivo_ascifont_depth, 0) << "painter " << k;
        EXPECT_EQ(mivo_ascifont_shade, 128) << "painter " << k;
        k++;
    }
}

TEST_F(list, PrimitivesRefuseMissingPairsAndEndPieceLists) {
    mivo_look look;
    mivo_look_named(&look, "");
    look.count = 1;
    std::snprintf(look.own[0].key, sizeof look.own[0].key, "bar_pieces");
    // Pair (1, 2), palette row 3; the first piece 10 x 6, the second 0 wide ends the list.
    const s16 v[] = {1, 2, 3, 0, 0, 10, 6, 0, 0, 10, 6, 20, 0, 0, 5, 0, 0, 5, 5, 40, 0, 9, 9, 0, 0, 9, 9};
    std::memcpy(look.own[0].v, v, sizeof v);
    art.opt_pair[1][2] = 77;
    mivo_lst_row row{};
    row.index = 5;
    mivo_lst_set_context(&art, &paint, r, &look, &row, 0);
    EXPECT_TRUE(mivo_lst_has(1, 2));
    for (auto p : {std::pair{5, 0}, {0, 5}, {-1, 2}, {1, -1}, {0, 0}}) {
        EXPECT_FALSE(mivo_lst_has(p.first, p.second));
        EXPECT_EQ(record_polys(r, [&] { mivo_lst_sprite(p.first, p.second, 0, 0, 0, 0, 0, 8, 8, 128); }).size(), 0u);
    }
    auto q = record_polys(r, [&] { EXPECT_TRUE(mivo_lst_pieces("bar_pieces", 100, 50)); });
    ASSERT_EQ(q.size(), 1u);
    EXPECT_EQ(q[0].tex, 77u);
    EXPECT_EQ(q[0].row, 3u);
    EXPECT_EQ(q[0].x[0], 100.0f);
    EXPECT_EQ(q[0].x[1], 110.0f);
    EXPECT_FALSE(mivo_lst_pieces("nothing", 0, 0));
    EXPECT_EQ(mivo_lst_icon(7, 0, 0), 0);
    EXPECT_EQ(mivo_lst_icon(-1, 0, 0), 0);
    mivo_lst_set_context(nullptr, nullptr, nullptr, nullptr, nullptr, 0);
    EXPECT_EQ(record_polys(r, [&] { mivo_lst_fill(0, 0, 4, 4, 0xFFFFFF); }).size(), 0u);  // no style call
}

}  // namespace
