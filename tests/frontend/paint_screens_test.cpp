// paint_screens_test.cpp -- the credits letters (pitch, M and W, an emblem with its offsets), the
// credits picture's pages and shade, the logos (indices outside 0..4 draw nothing), and the
// pause window: against a picture composed from the same primitives, its rows and pointer
// targets for questions and prompts.
#include "frontend/paint.h"
#include "frontend/paint_screens.h"

#include "text/ascifont.h"
#include "text/font_gfx.h"
#include "text/font_text.h"
#include "frontend/fe_art.h"
#include "ui/hit.h"
#include "ui/ui_record.h"
#include "fe_fixture.h"
#include "fixtures/poly_dump.h"
#include "frontend/pause.h"
#include "game/region.h"
#include "script/content.h"
#include "text/translate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

const char *LAYOUT = "[credits]\npicture = 40 20 200 100\n[logo]\nhalf_x = 0 256\n"
                     "[pause]\nwindow = 80 10 60\nrows = 20 90\ncursor = 88 16 6\nhit = -2 18\nprompt = 20\n"
                     "no_pad = 90 100 200 80 300\nja = 120 200 130 180 140\n";

struct paint_screens : ::testing::Test {
    mivo_fe_paint paint;
    fe_scripts scripts{LAYOUT};
    mivo_renderer *r = mivo_gfx_create(512, 256);
    mivo_fe_art art{};
    void SetUp() override {
        mivo_region_set(MIVO_REGION_PAL);
        mivo_hit_begin();
        mivo_hit_begin();
    }
    void TearDown() override {
        mivo_hit_begin();
        mivo_hit_begin();
        mivo_gfx_destroy(r);
    }
    // A content whose credits letters A..Z are 7 x 9 cells 8 apart on texture 7, and emblem 2 a
    // 20 x 12 picture drawn 3 right and 4 up of its place.
    void credits_lettering() {
        static mivo_content c;
        std::memset(&c, 0, sizeof c);
        for (int k = 'A'; k <= 'Z'; k++) {
            u8 *g = c.ui.credit_glyph[k - 32];
            g[0] = (u8)(k - 'A') * 8, g[1] = 0, g[2] = 7, g[3] = 9;
        }
        c.ui.credit_emblem_off[2][0] = 3, c.ui.credit_emblem_off[2][1] = -4;
        c.ui.present = true;
        mivo_content_commit(&c);
        art.credit_font = 7;
        art.credit_emblem[2] = 9, art.credit_emblem_w[2] = 20, art.credit_emblem_h[2] = 12;
    }
    // The nodes recorded while the dialog is drawn, *count of them.
    std::vector<mivo_ui_node> recorded(const mivo_pause &d, const mivo_ascifont &font, int *count) {
        std::vector<mivo_ui_node> nodes(64);
        mivo_ui_record(nodes.data(), (int)nodes.size(), count);
        mivo_gfx_begin(r, 0);
        mivo_pause_draw(&d, r, &font);
        mivo_gfx_end(r);
        mivo_ui_record(nullptr, 0, nullptr);
        return nodes;
    }
};

TEST_F(paint_screens, CreditLettersAndEmblems) {
    credits_lettering();
    auto q = record_polys(r, [&] { mivo_fe_draw_credit_text(&art, r, 10, 50.0f, "MA B\xB3" "C"); });
    ASSERT_EQ(q.size(), 5u);
    std::vector<f32> xs;
    for (const poly_seen &p : q) xs.push_back(p.x[0]);
    // M advances 11, A 10, the space 10, B 10; the emblem at its offsets, then C.
    EXPECT_EQ(xs, (std::vector<f32>{10, 21, 41, 54, 61}));
    EXPECT_EQ(q[3].tex, 9u);
    EXPECT_EQ(q[3].y[0], 46.0f);
    EXPECT_EQ(q[3].x[1], 74.0f);
    mivo_content_unload();
}

// The disc's credits lettering needs the content's glyph table as well as its picture: a content
// without its front-end data (the picture brought by an art key) has the line written in the
// pixel face or, without that face, in the built-in font; never nothing.
TEST_F(paint_screens, CreditLineWithoutTheGlyphTableIsStillWritten) {
    credits_lettering();
    static mivo_content bare;
    std::memset(&bare, 0, sizeof bare);
    mivo_content_commit(&bare);
    ui_font_drawn letters(r);
    auto q = record_polys(r, [&] { mivo_fe_draw_credit_text(&art, r, 10, 50.0f, "MA B"); });
    ASSERT_FALSE(q.empty()) << "the line is not written at all";
    EXPECT_NE(q[0].tex, art.credit_font) << "drawn from the credits picture without its glyph table";
    mivo_content_unload();
}

// A credits line is reported to the UI recorder before it is drawn (it was not before): one text
// boxed to its letters' and emblems' cells, its emblem bytes kept as spaces; hidden, it draws
// nothing.
TEST_F(paint_screens, CreditLineIsRecordedBeforeItIsDrawn) {
    credits_lettering();
    auto draw = [&] { mivo_fe_draw_credit_text(&art, r, 10, 50.5f, "MA B\xB3" "C"); };
    const std::vector<mivo_ui_node> nodes = recorded_nodes(draw);
    ASSERT_EQ(nodes.size(), 1u);
    EXPECT_STREQ(nodes[0].role, "credits.line");
    EXPECT_STREQ(nodes[0].text, "MA B C");
    // From M at 10 to C's 7 columns at 61; from the emblem's top 4 above the line to the letters'
    // 9 rows below it.
    EXPECT_EQ(std::vector<int>({nodes[0].x0, nodes[0].y0, nodes[0].x1, nodes[0].y1}), std::vector<int>({10, 46, 74, 60}));
    const u32 hide = mivo_ui_hide;
    mivo_ui_hide = 1u << MIVO_UI_TEXT;
    EXPECT_EQ(record_polys(r, draw).size(), 0u);
    mivo_ui_hide = hide;
    EXPECT_EQ(record_polys(r, draw).size(), 5u);
    mivo_content_unload();
}

TEST_F(paint_screens, CreditPicturesAndLogos) {
    EXPECT_EQ(mivo_fe_credit_shade(25), 64);
    EXPECT_EQ(mivo_fe_credit_shade(200), 128);
    EXPECT_EQ(mivo_fe_credit_shade(550 - 25), 64);
    for (int k = 0; k < MIVO_FE_CREDIT_PICS; k++) art.credit_pic[k] = 100 + k;
    EXPECT_EQ(record_polys(r, [&] { mivo_fe_draw_credit_picture(&art, r, 12 * 550); }).size(), 0u);
    auto q = record_polys(r, [&] { mivo_fe_draw_credit_picture(&art, r, 11 * 550 + 25); });
    ASSERT_EQ(q.size(), 1u);
    EXPECT_EQ(q[0].tex, 111u);

    for (int k = 0; k < MIVO_FE_LOGOS; k++) art.logo[k] = 200 + k, art.logo_h[k] = 256;
    for (int index : {-1, -2147483647 - 1, 5, 99})
        EXPECT_EQ(record_polys(r, [&] { mivo_fe_draw_logo(&art, r, index, 100); }).size(), 0u) << index;
    q = record_polys(r, [&] { mivo_fe_draw_logo(&art, r, 4, 100); });
    ASSERT_EQ(q.size(), 3u);
    EXPECT_EQ(q[0].tex, 208u);
    EXPECT_EQ(q[1].x[0], 256.0f);
    EXPECT_EQ(q[2].blend, (int)MIVO_BLEND_SUBTRACTIVE);
    EXPECT_EQ(record_polys(r, [&] { mivo_fe_draw_logo(&art, r, 0, 0); }).size(), 2u);
}

TEST_F(paint_screens, WaitScreen) {
    mivo_ascifont_metrics m = fe_test_metrics();
    mivo_ascifont_set_metrics(&m);
    const mivo_ascifont font = fe_test_font(r);
    art.menu_noise = 0;
    auto q = record_polys(r, [&] { mivo_fe_draw_wait(&art, &paint, r, &font, 3, "LOADING"); });
    ASSERT_GE(q.size(), 2u);
    EXPECT_EQ(q[0].blend, (int)MIVO_BLEND_OPAQUE);
    EXPECT_EQ(q[0].x[1], 512.0f);
    // The box centred on the text with the window's side margins, prompt + one row high.
    EXPECT_EQ(q[1].blend, (int)MIVO_BLEND_SUBTRACTIVE);
    int tw = mivo_ascifont_width("LOADING", 2);
    EXPECT_EQ(q[1].x[0], (f32)(256 - (tw + 8) / 2 - 10));
    EXPECT_EQ(q[1].x[1] - q[1].x[0], (f32)(tw + 8 + 20));
    EXPECT_EQ(q[1].y[2] - q[1].y[0], 40.0f);
    // Without the game's lettering the window and its words are still drawn (in the stand-in or
    // the built-in font): the wait page never stands without its words.
    mivo_font_text_install_gfx(mivo_font_gfx_ops());
    EXPECT_GE(record_polys(r, [&] { mivo_fe_draw_wait(&art, &paint, r, nullptr, 3, "LOADING"); }).size(), 3u);
    mivo_font_text_install_gfx(nullptr);
    mivo_ascifont_set_metrics(nullptr);
}

// The wait screen's window and words are reported to the UI recorder before they are drawn
// (neither was before): the window as a centred plate, the words boxed to the lettering's cells;
// with the kinds hidden only the black ground is drawn.
TEST_F(paint_screens, WaitScreenIsRecordedBeforeItIsDrawn) {
    mivo_ascifont_metrics m = fe_test_metrics();
    mivo_ascifont_set_metrics(&m);
    const mivo_ascifont font = fe_test_font(r);
    art.menu_noise = 0;
    auto draw = [&] { mivo_fe_draw_wait(&art, &paint, r, &font, 3, "LOADING"); };
    const int tw = mivo_ascifont_width("LOADING", 2);
    mivo_gfx_begin(r, 0);
    const std::vector<mivo_ui_node> nodes = recorded_nodes(draw);
    mivo_gfx_end(r);
    struct element {
        const char *role;
        std::vector<std::vector<int>> boxes;
    } table[] = {
        // The window 10 wider than the text and its 8 each side, from 80 down the prompt and a row.
        {"wait.window", {{MIVO_UI_PLATE, 256 - (tw + 8) / 2 - 10, 80, 256 - (tw + 8) / 2 - 10 + tw + 28, 120}}},
        {"wait.words", {{MIVO_UI_TEXT, 256 - tw / 2, 90, 256 - tw / 2 + tw, 100}}},
    };
    for (const element &e : table) EXPECT_EQ(node_boxes(nodes, e.role), e.boxes) << e.role;
    EXPECT_EQ(lit_while_hidden(r, draw), 0);
    mivo_ascifont_set_metrics(nullptr);
}

TEST_F(paint_screens, PauseWindowMatchesItsPartsAndRegistersRows) {
    mivo_ascifont_metrics m = fe_test_metrics();
    mivo_ascifont_set_metrics(&m);
    const mivo_ascifont font = fe_test_font(r);
    mivo_pause p{};
    p.active = true, p.choice = 1, p.x1 = 150, p.x2 = 300, p.width = 220;
    std::strcpy(p.retry, "RETRY");
    std::strcpy(p.quit, "QUIT");
    mivo_gfx_begin(r, 0x203040);
    mivo_pause_draw(&p, r, &font);
    mivo_gfx_end(r);
    std::vector<u32> drawn(mivo_gfx_pixels(r), mivo_gfx_pixels(r) + 512 * 256);
    mivo_gfx_begin(r, 0x203040);
    mivo_gfx_tile(r, 140, 80, 240, 60, MIVO_PAUSE_WINDOW_RGB, 0, MIVO_BLEND_OPAQUE);
    mivo_gfx_tile(r, 144, 108, 232, 16, 0x0000FF, 0, MIVO_BLEND_AVG);
    mivo_ascifont_draw(&font, r, 0, 0, 150, 90, "RETRY", 2, 0);
    mivo_ascifont_draw(&font, r, 0, 0, 300, 110, "QUIT", 2, 0);
    mivo_gfx_end(r);
    const u32 *want = mivo_gfx_pixels(r);
    int diff = 0;
    for (int i = 0; i < 512 * 256; i++) diff += drawn[i] != want[i];
    EXPECT_EQ(diff, 0);
    EXPECT_NE(drawn[100 * 512 + 145], drawn[10 * 512 + 10]);  // the window is there
    int lettered = 0;  // the words' white ink in the rows' cells
    for (int y = 90; y < 120; y++)
        for (int x = 150; x < 330; x++) lettered += (drawn[y * 512 + x] & 0xFFFFFF) == 0xFFFFFF;
    EXPECT_GT(lettered, 20) << "the compared pictures hold no words: the comparison cannot see them";
    // A bright scene under the window does not show through it: between the rows the window
    // is the same over white as over the dark scene.
    mivo_gfx_begin(r, 0xFFFFFF);
    mivo_pause_draw(&p, r, &font);
    mivo_gfx_end(r);
    EXPECT_EQ(mivo_gfx_pixels(r)[100 * 512 + 145], drawn[100 * 512 + 145]);
    EXPECT_EQ(mivo_gfx_pixels(r)[82 * 512 + 370], drawn[82 * 512 + 370]);
    mivo_hit_begin();
    int kind = 0, index = 0;
    ASSERT_TRUE(mivo_hit_find(200, 17, &kind, &index));  // row 1: 20 .. 38
    EXPECT_EQ(kind, MIVO_HIT_PAUSE);
    EXPECT_EQ(index, 0);
    ASSERT_TRUE(mivo_hit_find(200, 37, &kind, &index));
    EXPECT_EQ(index, 1);

    // A question with 7 info lines shows 5 and its empty title row; a long option widens it;
    // a two-row prompt registers two rows.
    struct dialog_case {
        bool ask, two;
        int info;
        const char *retry;
        int words, targets, window_w;
    };
    const dialog_case cases[] = {
        {true, false, 7, "YES", 8, 2, 240},
        {false, true, 0, "RETRY", 2, 2, 240},
        {false, false, 0, "RETRYRETRYRETRYRETRYRET", 3, 3, -1},  // 23 letters, the field's most
    };
    for (const dialog_case &c : cases) {
        SCOPED_TRACE(c.retry);
        mivo_pause d{};
        d.active = true, d.width = c.window_w < 0 ? 100 : 220, d.ask = c.ask, d.prompt = !c.ask, d.two = c.two, d.info_count = c.info;
        std::strcpy(d.retry, c.retry);
        std::strcpy(d.quit, "NO");
        std::strcpy(d.exit, "EXIT");
        for (int i = 0; i < MIVO_PAUSE_INFO_LINES; i++) std::strcpy(d.info[i], "INFO");
        int count = 0;
        std::vector<mivo_ui_node> nodes = recorded(d, font, &count);
        int words = 0, targets = 0, window_w = 0;
        for (int i = 0; i < count; i++) {
            std::string role = nodes[i].role;
            words += role == "pause.words";
            targets += nodes[i].kind == MIVO_UI_TARGET;
            if (role == "pause.window") window_w = nodes[i].x1 - nodes[i].x0;
        }
        EXPECT_EQ(words, c.words);
        EXPECT_EQ(targets, c.targets);
        EXPECT_EQ(window_w, c.window_w < 0 ? mivo_ascifont_width(c.retry, 2) + 8 + 20 : c.window_w);
        mivo_hit_begin();
    }
    mivo_ascifont_set_metrics(nullptr);
}

// The round's pause says its way back into the round under its window, in both looks, and that
// line is its back button for the pointer while the pause is up.
TEST_F(paint_screens, TheRoundsPauseSaysItsWayBack) {
    mivo_ascifont_metrics m = fe_test_metrics();
    mivo_ascifont_set_metrics(&m);
    const mivo_ascifont font = fe_test_font(r);
    for (bool lettered : {true, false}) {
        SCOPED_TRACE(lettered);
        mivo_pause p{};
        mivo_pause_init(&p, nullptr);
        p.active = true;
        std::vector<mivo_ui_node> nodes(200);
        int count = 0;
        mivo_ui_record(nodes.data(), (int)nodes.size(), &count);
        mivo_hit_begin();
        mivo_gfx_begin(r, 0);
        if (lettered)
            mivo_pause_draw(&p, r, &font);
        else
            mivo_pause_draw_template(&p, r);
        mivo_gfx_end(r);
        mivo_ui_record(nullptr, 0, nullptr);
        mivo_hit_begin();
        const mivo_ui_node *way = nullptr;
        for (int i = 0; i < count; i++)
            if (std::string(nodes[i].role) == "pause.back" && nodes[i].kind == MIVO_UI_TEXT) way = &nodes[i];
        ASSERT_NE(way, nullptr) << "the pause does not say its way back";
        EXPECT_NE(std::string(way->text).find(mivo_tr_text("pause.continue")), std::string::npos) << way->text;
        mivo_hit_set_under_prompt(true);
        int kind = 0, index = 0;
        ASSERT_TRUE(mivo_hit_find((way->x0 + way->x1) / 2, (way->y0 + way->y1) / 2, &kind, &index));
        EXPECT_EQ(kind, MIVO_HIT_PAD);
        EXPECT_EQ(index, 2) << "the line is not the back button";
        mivo_hit_set_under_prompt(false);
    }
    mivo_hit_begin();
    mivo_ascifont_set_metrics(nullptr);
}

// The recorded window: the window holds the column of rows and the cursor; each row, a row of the
// recorder's list as its words are, holds its words; every key is its own.
TEST_F(paint_screens, PauseWindowRecordsItsRowsAsOneTree) {
    mivo_ascifont_metrics m = fe_test_metrics();
    mivo_ascifont_set_metrics(&m);
    const mivo_ascifont font = fe_test_font(r);
    mivo_pause d{};
    d.active = true, d.ask = true, d.width = 220, d.info_count = 2;
    std::strcpy(d.retry, "YES");
    std::strcpy(d.quit, "NO");
    std::strcpy(d.title, "QUIT?");
    for (int i = 0; i < MIVO_PAUSE_INFO_LINES; i++) std::strcpy(d.info[i], "INFO");
    int count = 0;
    std::vector<mivo_ui_node> nodes = recorded(d, font, &count);
    ASSERT_GE(mivo_ui_link(nodes.data(), &count, (int)nodes.size()), 0);
    std::vector<std::string> keys;
    for (int i = 0; i < count; i++) {
        char key[256];
        mivo_ui_key(nodes.data(), i, key, sizeof key);
        EXPECT_EQ(std::count(keys.begin(), keys.end(), key), 0) << "repeated key " << key;
        keys.push_back(key);
    }
    const std::string rows = "pause/plate:pause.window/plate:pause.rows";
    for (const std::string &want :
         {rows, rows + "/mark:pause.cursor", std::string("list/row0/plate:pause.row/text:pause.words"),
          std::string("list/row2/plate:pause.row/text:pause.words"), std::string("list/row4/plate:pause.row/text:pause.words")})
        EXPECT_EQ(std::count(keys.begin(), keys.end(), want), 1) << want << " in\n" << testing::PrintToString(keys);
    EXPECT_EQ(std::count(keys.begin(), keys.end(), "list/row5/plate:pause.row"), 0) << "five rows: two lines, title, two options";
    mivo_hit_begin();
    mivo_ascifont_set_metrics(nullptr);
}

}  // namespace
