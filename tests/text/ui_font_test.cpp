// The built-in UI font: widths, accents and marks, fitting, wrapping, the atlas and the logs.
#include "text/font_text.h"
#include "text/ui_font.h"
#include "game/hud_glyphs.h"
#include "util/utf8.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::vector<mivo_ui_quad> layout(const char *s, int *width = nullptr) {
    std::vector<mivo_ui_quad> q(64);
    q.resize((size_t)mivo_ui_text_layout(s, 0, 10, q.data(), (int)q.size(), width));
    return q;
}

int cell_of(const mivo_ui_quad &q) { return q.v / 8 * 16 + q.u / 8; }

}  // namespace

TEST(UiFont, Widths) {
    struct row {
        const char *s;
        int w;
    } rows[] = {
        {"A", 5}, {"i", 3}, {" ", 2}, {"", 0}, {"AB", 5 + 1 + 5},
        {"\xE2\x80\xA6", 8}, {"...", 8},  // the ellipsis as three dots of 2 columns
        {"\xC3\x9F", 11}, {"ss", 11},      // ß as ss
        {"\xC5\x92", 11}, {"OE", 11},      // Œ as OE
    };
    for (const row &r : rows) EXPECT_EQ(mivo_ui_text_width(r.s), r.w) << r.s;
    EXPECT_EQ(mivo_ui_text_width(nullptr), 0);
}

TEST(UiFont, AccentsMarksAndSubstitutes) {
    struct row {
        const char *s;
        int base_cell, mark_cell, mark_dy;  // mark_cell -1: no mark
        bool flip;
    } rows[] = {
        {"\xC2\xBF", '?' - 32, -1, 0, true},                       // ¿
        {"\xC2\xA1", '!' - 32, -1, 0, true},                       // ¡
        {"\xC3\xAC", MIVO_UI_CELL_DOTLESS, MIVO_UI_CELL_MARK + 1, 0, false},   // ì
        {"\xC3\x87", 'C' - 32, MIVO_UI_CELL_MARK + 5, 7, false},   // Ç: cedilla 7 below the top
        {"\xC3\x89", 'E' - 32, MIVO_UI_CELL_MARK + 0, -2, false},  // É: acute 2 above
        {"\xC3\xA5", '?' - 32, -1, 0, false},                      // å
        {"\xC3\xB8", '?' - 32, -1, 0, false},                      // ø
        {"\n", '?' - 32, -1, 0, false},
        {"\xC3", 'A' - 32, MIVO_UI_CELL_MARK + 4, -2, false},      // a lone 0xC3 is U+00C3 Ã
    };
    for (const row &r : rows) {
        std::vector<mivo_ui_quad> q = layout(r.s);
        ASSERT_EQ(q.size(), r.mark_cell < 0 ? 1u : 2u) << r.s;
        EXPECT_EQ(cell_of(q[0]), r.base_cell) << r.s;
        EXPECT_EQ(q[0].flip, r.flip) << r.s;
        if (r.mark_cell >= 0) {
            EXPECT_EQ(cell_of(q[1]), r.mark_cell) << r.s;
            EXPECT_EQ(q[1].y - 10, r.mark_dy) << r.s;
            EXPECT_EQ(q[1].h, 2);
        }
    }
    int w = 0;
    EXPECT_EQ(layout("a b", &w).size(), 2u);  // the space draws nothing but advances
    EXPECT_EQ(w, mivo_ui_text_width("a b"));
}

TEST(UiFont, AtlasHoldsGlyphsMarksAndTheDotlessI) {
    std::vector<u8> a(MIVO_UI_ATLAS_W * MIVO_UI_ATLAS_H);
    mivo_ui_font_atlas(a.data());
    auto px = [&](int cell, int x, int y) { return a[(size_t)(cell / 16 * 8 + y) * MIVO_UI_ATLAS_W + cell % 16 * 8 + x]; };
    // 'A' (5 columns) from the cell's left edge; nothing in column 5 or row 7.
    const u8 *g = mivo_hud_glyph5x7('A');
    for (int x = 0; x < 5; x++)
        for (int y = 0; y < 7; y++) EXPECT_EQ(px('A' - 32, x, y), g[x] >> y & 1);
    for (int y = 0; y < 8; y++) EXPECT_EQ(px('A' - 32, 5, y), 0);
    // 'i' spans columns 1..3; its dot is row 0 of the middle column, absent in the dotless i.
    EXPECT_EQ(px('i' - 32, 1, 0), 1);
    EXPECT_EQ(px(MIVO_UI_CELL_DOTLESS, 1, 0), 0);
    EXPECT_EQ(px(MIVO_UI_CELL_DOTLESS, 1, 2), 1);
    // The acute mark "...#." / "..#.." spans columns 2..3.
    EXPECT_EQ(px(MIVO_UI_CELL_MARK, 1, 0), 1);
    EXPECT_EQ(px(MIVO_UI_CELL_MARK, 0, 1), 1);
    int ones = 0;
    for (u8 v : a) ones += v;
    EXPECT_GT(ones, 500);
    for (int cell = 103; cell < 112; cell++)
        for (int y = 0; y < 8; y++)
            for (int x = 0; x < 8; x++) EXPECT_EQ(px(cell, x, y), 0);
}

TEST(UiFont, Fitting) {
    char out[64];
    // "Hello world": "Hello..." fits in its own width, "Hello w..." does not.
    int hello = mivo_ui_text_width("Hello...");
    EXPECT_TRUE(mivo_ui_text_fit("Hello world", hello, out, sizeof out));
    EXPECT_STREQ(out, "Hello...");  // the space before the cut is dropped
    EXPECT_FALSE(mivo_ui_text_fit("Hello", 100, out, sizeof out));
    EXPECT_STREQ(out, "Hello");
    EXPECT_TRUE(mivo_ui_text_fit("Hello", 3, out, sizeof out));
    EXPECT_STREQ(out, "...");
    EXPECT_FALSE(mivo_ui_text_fit("Hello", 3, nullptr, 10));
    EXPECT_FALSE(mivo_ui_text_fit("Hello", 3, out, 0));
    // A cut never splits a UTF-8 character.
    EXPECT_TRUE(mivo_ui_text_fit("\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9", mivo_ui_text_width("\xC3\xA9\xC3\xA9..."), out, sizeof out));
    EXPECT_STREQ(out, "\xC3\xA9\xC3\xA9...");
}

// A text longer than its buffer is cut as a text too wide is: after a whole UTF-8 character,
// with "..." to say more was there, however wide the room.
TEST(UiFont, ATextPastItsBytesIsCutOnACharacterWithDots) {
    struct {
        const char *text;
        int size;
        const char *shown;
    } const cases[] = {
        {"abcdefghij", 8, "abcd..."},
        {"\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9", 8, "\xC3\xA9\xC3\xA9..."},
        {"a\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9", 8, "a\xC3\xA9..."},  // the second \xC3\xA9 would end at byte 5
        {"ab cdefgh", 7, "ab..."},                                           // the space before the cut dropped
        {"abcdef", 3, ".."},
        {"abcdef", 7, "abcdef"},
    };
    for (const auto &c : cases) {
        char out[16];
        const bool cut = mivo_ui_text_fit(c.text, 100000, out, c.size);
        EXPECT_STREQ(out, c.shown) << c.text << " in " << c.size << " bytes";
        EXPECT_EQ(cut, strcmp(c.shown, c.text) != 0) << c.text;
    }
    // A wrapped text's last line, ended by its bytes and not its width, shows that more follows.
    std::string text;
    for (int i = 0; i < 60; i++) text += "\xC3\xA9 ";
    char lines[1][MIVO_UI_LINE_MAX];
    bool over = false;
    ASSERT_EQ(mivo_ui_text_wrap(text.c_str(), 100000, lines, 1, &over), 1);
    EXPECT_TRUE(over);
    const size_t n = strlen(lines[0]);
    ASSERT_GE(n, 3u);
    EXPECT_STREQ(lines[0] + n - 3, "...") << lines[0];
    EXPECT_EQ(mivo_utf8_cut(lines[0], n), n) << "the line ends inside a character: " << lines[0];
}

TEST(UiFont, Wrapping) {
    char lines[4][MIVO_UI_LINE_MAX];
    bool over = true;
    // A word wider than the line is broken between characters.
    int n = mivo_ui_text_wrap("WWWWWWWWWW", 20, lines, 4, &over);  // 3 W are 17 pixels, 4 are 23
    ASSERT_EQ(n, 4);
    EXPECT_STREQ(lines[0], "WWW");
    EXPECT_STREQ(lines[3], "W");
    EXPECT_FALSE(over);
    // A line feed ends a line; leading spaces of the next are skipped.
    n = mivo_ui_text_wrap("ab\n  cd", 200, lines, 4, &over);
    ASSERT_EQ(n, 2);
    EXPECT_STREQ(lines[0], "ab");
    EXPECT_STREQ(lines[1], "cd");
    // Words go on a line while they fit.
    n = mivo_ui_text_wrap("one two three four", mivo_ui_text_width("one two"), lines, 4, &over);
    ASSERT_EQ(n, 3);
    EXPECT_STREQ(lines[0], "one two");
    EXPECT_STREQ(lines[1], "three");
    // More text than lines: the last line ends in "..." and the flag is set.
    n = mivo_ui_text_wrap("one two three four", mivo_ui_text_width("three..."), lines, 2, &over);
    ASSERT_EQ(n, 2);
    EXPECT_TRUE(over);
    EXPECT_STREQ(lines[1], "three...");
    EXPECT_EQ(mivo_ui_text_wrap("one two", 100, lines, 0, &over), 0);
    EXPECT_FALSE(over);
    EXPECT_EQ(mivo_ui_text_wrap("   ", 100, lines, 4, &over), 0);
    EXPECT_EQ(mivo_ui_text_wrap(nullptr, 100, lines, 4, nullptr), 0);
    // An empty line between two line feeds stays empty.
    n = mivo_ui_text_wrap("a\n\nb", 100, lines, 4, &over);
    ASSERT_EQ(n, 3);
    EXPECT_STREQ(lines[1], "");
}

TEST(UiFont, CutCounterAndLogs) {
    mivo_text_cuts_reset();
    char last[96];
    mivo_text_log_cut("same", "same", 10);
    EXPECT_EQ(mivo_text_cuts(last, sizeof last), 0);
    char out[32];
    mivo_ui_text_fit("a long text to cut", 20, out, sizeof out);
    EXPECT_EQ(mivo_text_cuts(last, sizeof last), 1);
    EXPECT_STREQ(last, "a long text to cut");
    // With MIVO_TEXT_LOG=1 a text past the edge is logged once however often it is drawn.
    setenv("MIVO_TEXT_LOG", "1", 1);
    mivo_text_log_setup();
    u32 before = mivo_log_count();
    for (int i = 0; i < 3; i++) mivo_text_log_edge("edge text", 500, 530, 512);
    mivo_text_log_edge("inside", 0, 30, 512);
    EXPECT_EQ(mivo_log_count() - before, 1u);
    // A text cut to its room that also crosses the edge is told for each, once.
    for (int i = 0; i < 2; i++) {
        mivo_text_log_cut("cut and past the edge", "cut and", 40);
        mivo_text_log_edge("cut and past the edge", 500, 530, 512);
    }
    EXPECT_EQ(mivo_log_count() - before, 3u) << "the cut hid the edge";
    setenv("MIVO_TEXT_LOG", "0", 1);
    mivo_text_log_setup();
    mivo_text_log_edge("another edge text", 500, 530, 512);
    EXPECT_EQ(mivo_log_count() - before, 3u);
    unsetenv("MIVO_TEXT_LOG");
}
