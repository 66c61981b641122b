// The art font: letters cut from word pictures drawn from known bitmaps, composed letters,
// the file pair written and read back, widths.
#include "format/art_font.h"
#include "format/art_font_private.h"

#include "fixtures/art_words.h"
#include "fixtures/console_files.h"
#include "fixtures/game_files.h"
#include "fixtures/temp_dir.h"
#include "pack/png.h"
#include "script/art_words.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <sstream>
#include <memory>
#include <thread>

namespace {

// Checks the art font from end to end: cut_font turns the fixture's word lists and disc into a
// font, pair_dir writes such a font to a temporary folder and loads altered texts back, and
// hand_font builds an atlas by hand for the composing step alone. The finished fonts are compared
// pixel by pixel, by width and by palette. A test that uses the fixture calls this macro first and
// in its own body, because GTEST_SKIP returns from the function it stands in and cut_font takes
// the fixture's files as present.
#define NEED_WORDS() \
    if (!art_words().error.empty()) GTEST_SKIP() << art_words().error

using mvdt_ptr = std::unique_ptr<mvdt, decltype(&mvdt_free)>;

// Owns both the struct and what hangs from it: the destructor body releases the contents first,
// then the unique_ptr deletes the struct. The font starts value-initialised, so releasing one that
// was never filled sees zeros. Several tests release by hand between loads and the destructor then
// releases again, so a release has to leave the font fit for another one.
struct font_ptr {
    std::unique_ptr<mivo_art_font> f{new mivo_art_font()};
    ~font_ptr() { mivo_art_font_release(f.get()); }
    mivo_art_font *operator->() { return f.get(); }
    mivo_art_font *get() { return f.get(); }
};

// Both word lists of the fixture.
void word_lists(mivo_art_words lists[2]) {
    const std::string text = read_text(art_words().intl);
    char err[200];
    // The tree and its text end with this function while the caller goes on using the lists, so
    // the lists have to hold their own text. They do so in char arrays inside each word, the ones
    // BlobsOverlappingThreeColumnsAreOneLetter fills with strcpy.
    mvdt_ptr f(mvdt_parse(text.data(), text.size(), "intl", err, sizeof err), mvdt_free);
    ASSERT_NE(f, nullptr) << err;
    // The places are fixed: header words in lists[0], row words in lists[1]. Swapping them would
    // cut each style from the other's pictures. A list with no words fails here rather than later
    // as an empty font.
    ASSERT_GT(mivo_art_font_words_from(f.get(), "font_header", &lists[0]), 0);
    ASSERT_GT(mivo_art_font_words_from(f.get(), "font_row", &lists[1]), 0);
}

// Cuts a whole font while it is constructed; a test checks ok before it looks at any glyph. Both
// lists are passed whatever the style, since the menu font mixes header letters with row digits.
// The assets are closed as soon as the cut is done, so the font may not point into them.
struct cut_font {
    font_ptr font;
    bool ok = false;
    cut_font(int style) {
        mivo_art_words lists[2];
        word_lists(lists);
        mivo_assets *a = mivo_assets_open(art_words().disc.c_str());
        ok = mivo_art_font_cut(font.get(), a, style, lists);
        mivo_assets_close(a);
    }
};

// Small pictures made by the system's own writers.
std::vector<u8> art_font_test_tim(const std::vector<u8> &px, int w, int h) {
    // Colour 0 stays 0 and the others are multiples of 7 up to 255 * 7 = 1785, so the 256 entries
    // all differ and each index keeps a colour of its own.
    std::vector<u16> colours(256);
    for (int i = 1; i < 256; i++) colours[i] = (u16)(i * 7);
    return tim_file(tim_indexed(8, (u32)w, (u32)h, px, colours, 256, 1));
}
std::vector<u8> art_font_test_png(const std::vector<u8> &px, int w, int h, int channels = 4) {
    size_t n = 0;
    // The encoder hands over memory that has to go back through mivo_free, so the bytes are copied
    // into a vector and callers have nothing to free. The default is four channels; three are
    // asked for only to show that such a picture is refused.
    u8 *p = mivo_png_encode(px.data(), (u32)w, (u32)h, channels, &n);
    std::vector<u8> v(p, p + n);
    mivo_free(p);
    return v;
}

// The atlas holds one palette index per byte, row after row. There is no range check, so x and y
// must lie inside the atlas.
u8 atlas_at(const mivo_art_font *f, int x, int y) { return f->atlas.index[(size_t)y * f->atlas.w + x]; }

// A glyph's pixels, row-major.
std::vector<u8> pixels_of(const mivo_art_font *f, char c) {
    // Glyphs are found by character code in a table the tests walk from 0 to 127, so c has to be
    // plain ASCII; a negative char would index before the table.
    const mivo_art_glyph &g = f->glyph[(int)c];
    std::vector<u8> v;
    for (int y = 0; y < g.h; y++)
        for (int x = 0; x < g.w; x++) v.push_back(atlas_at(f, g.u + x, g.v + y));
    return v;
}

TEST(ArtFont, LettersCutAsDrawn) {
    NEED_WORDS();
    for (int style : {MIVO_ART_FONT_HEADER, MIVO_ART_FONT_ROW}) {
        SCOPED_TRACE(style);
        cut_font c(style);
        ASSERT_TRUE(c.ok);
        // The style constants double as indices into the fixture's fonts, so header and row must
        // keep values that are valid there.
        const art_words_fixture::font &want = art_words().fonts[style];
        EXPECT_EQ(c.font->words_cut, want.words_cut) << "the broken words are passed over";
        EXPECT_EQ(c.font->dropped, want.dropped);
        EXPECT_EQ(c.font->overlap, want.overlap);
        EXPECT_EQ(c.font->space, want.space);
        EXPECT_EQ(c.font->height, 16);
        EXPECT_EQ(c.font->atlas.w, 1024u);
        for (const auto &[ch, g] : want.glyphs) {
            SCOPED_TRACE(ch);
            const mivo_art_glyph &got = c.font->glyph[(int)ch];
            ASSERT_TRUE(got.on);
            EXPECT_EQ(got.u, g.u);
            // Cut letters stand side by side in one strip at the top of the atlas, so only u
            // differs from glyph to glyph.
            EXPECT_EQ(got.v, 0);
            EXPECT_EQ(got.w, g.w);
            EXPECT_EQ(got.h, g.h);
            EXPECT_EQ(got.from, g.from);
            EXPECT_EQ(got.at, g.at);
            EXPECT_EQ(got.nbrs, g.nbrs);
            EXPECT_EQ(pixels_of(c.font.get(), ch), g.px);
        }
        // The loop above proves that each expected letter is there; this one proves that nothing
        // else is. It starts at 33 because the space, code 32, has no pixels to compare and is
        // checked by its flag below.
        for (int ch = 33; ch < 128; ch++)
            if (c.font->glyph[ch].on && !want.glyphs.count((char)ch)) {
                EXPECT_TRUE(style == MIVO_ART_FONT_HEADER && c.font->glyph[ch].from == MIVO_ART_FONT_NONE)
                    << (char)ch << " only composed letters come from nowhere";
            }
        EXPECT_TRUE(c.font->glyph[(int)' '].on);
        const std::string first = style == MIVO_ART_FONT_HEADER ? "MAP" : "1P";
        // The source text is compared by its stated length n, so no terminator is needed after the
        // letters.
        ASSERT_EQ(c.font->src[0].n, (int)first.size());
        EXPECT_EQ(std::string(c.font->src[0].ch, first.size()), first);
    }
}

TEST(ArtFont, HeaderComposesWhatTheWordsLack) {
    NEED_WORDS();
    cut_font c(MIVO_ART_FONT_HEADER);
    ASSERT_TRUE(c.ok);
    const mivo_art_font *f = c.font.get();
    // V from strokes: 22 columns, two arms of 8 body columns at the top, an edge of 1 all round.
    const mivo_art_glyph &v = f->glyph[(int)'V'];
    ASSERT_TRUE(v.on);
    EXPECT_EQ(v.w, 22);
    EXPECT_EQ(v.from, MIVO_ART_FONT_NONE);
    std::string top;
    // Row 1 is read because row 0 holds only edge. Each index becomes a digit: 0 is empty, 1 edge,
    // 4 body. Two arms with their edges and the gap between them give 1 + 8 + 1 + 2 + 1 + 8 + 1 =
    // 22 columns.
    for (int x = 0; x < v.w; x++) top += (char)('0' + atlas_at(f, v.u + x, 1));
    EXPECT_EQ(top, "1444444441001444444441") << "the arms meet lower down";
    for (int x = 0; x < v.w; x++) EXPECT_NE(atlas_at(f, v.u + x, 0), 4) << "the first row is edge";
    // X, Y and K follow from the composed V, in that order.
    for (char ch : {'X', 'Y', 'K', 'H', 'U', 'B', 'F', 'J', 'Q', 'Z', '0', '1', '2', '3', '4', '5', '6', '9', '7', '8'})
        EXPECT_TRUE(f->glyph[(int)ch].on) << ch;
    // Letters are placed from left to right as they are made, so rising u values show the order of
    // composing.
    EXPECT_LT(v.u, f->glyph[(int)'X'].u);
    EXPECT_LT(f->glyph[(int)'X'].u, f->glyph[(int)'Y'].u);
    EXPECT_LT(f->glyph[(int)'Y'].u, f->glyph[(int)'K'].u);
    // 9 is the composed 6 turned.
    const mivo_art_glyph &six = f->glyph[(int)'6'], &nine = f->glyph[(int)'9'];
    // The widths must agree first, because the half turn below maps column x to six.w - 1 - x and
    // row y to 15 - y. The top left pixel of 9, for instance, is the bottom right pixel of 6.
    ASSERT_EQ(six.w, nine.w);
    for (int y = 0; y < 16; y++)
        for (int x = 0; x < six.w; x++)
            ASSERT_EQ(atlas_at(f, nine.u + x, y), atlas_at(f, six.u + six.w - 1 - x, 15 - y)) << x << "," << y;
    // The 0 of a 12-column O is O sealed: no body pixel touches the edge of the cell.
    const mivo_art_glyph &zero = f->glyph[(int)'0'];
    EXPECT_EQ(zero.w, f->glyph[(int)'O'].w);
    for (int y = 0; y < 16; y++) EXPECT_NE(atlas_at(f, zero.u, y), 4);
}

// A hand-made header font: one atlas of height h with letters of given widths, body 4 inside a
// one-pixel edge.
struct hand_font {
    mivo_art_font f{};
    // First free column of the atlas. art_font_compose gets its address and places new letters
    // from there on.
    int next = 0;
    explicit hand_font(int h) {
        f.height = h;
        f.atlas.w = MIVO_ART_FONT_ATLAS_W, f.atlas.h = (u32)h;
        // Atlas and palette come from mivo_calloc because mivo_art_font_release frees them in the
        // destructor. The zeros matter too: columns that were not drawn read as empty.
        f.atlas.index = (u8 *)mivo_calloc(MIVO_ART_FONT_ATLAS_W * (size_t)h, 1);
        f.atlas.clut_count = 2;
        f.atlas.clut = (u16 *)mivo_calloc(2 * MIVO_CLUT_ROW, 2);
    }
    ~hand_font() { mivo_art_font_release(&f); }
    // Draws a filled box, not an open ring: index 4 inside, index 1 on the outermost pixels. It
    // checks no width, so next + w must stay within the atlas.
    void ring(char c, int w) {
        for (int y = 0; y < f.height; y++)
            for (int x = 0; x < w; x++) {
                const bool edge = y == 0 || x == 0 || y == f.height - 1 || x == w - 1;
                f.atlas.index[(size_t)y * f.atlas.w + next + x] = edge ? 1 : 4;
            }
        f.glyph[(int)c] = {(u16)next, 0, (u16)w, (u16)f.height, true, 0, 0, 0};
        // One empty column is left between letters: after an O of 29 columns at 0, the next letter
        // starts at 30.
        next += w + 1;
    }
};

TEST(ArtFont, ComposingWideOAndFullAtlas) {
    {
        hand_font h(16);
        h.ring('O', 29);
        art_font_compose(&h.f, &h.next);
        ASSERT_TRUE(h.f.glyph[(int)'0'].on);
        // A wide O is narrowed for the zero: 29 - 2 * 2 = 25. The header test above shows the
        // other branch, where a 12-column O keeps its width.
        EXPECT_EQ(h.f.glyph[(int)'0'].w, 25) << "two columns left out of each side stroke";
    }
    {
        hand_font h(16);
        h.ring('I', 6);
        // Leaves 10 columns at the right end. That is too few for V, which takes 22 in the header
        // test, but enough for the 1.
        h.next = MIVO_ART_FONT_ATLAS_W - 10;
        art_font_compose(&h.f, &h.next);
        EXPECT_FALSE(h.f.glyph[(int)'V'].on) << "V has no room";
        EXPECT_FALSE(h.f.glyph[(int)'H'].on);
        EXPECT_TRUE(h.f.glyph[(int)'1'].on) << "a later recipe still runs";
        // The 1 starts exactly where the pen stood before, so the recipes that found no room did
        // not move it.
        EXPECT_EQ(h.f.glyph[(int)'1'].u, MIVO_ART_FONT_ATLAS_W - 10);
    }
}

TEST(ArtFont, MenuFontTakesTheRowDigits) {
    NEED_WORDS();
    cut_font menu(MIVO_ART_FONT_MENU), header(MIVO_ART_FONT_HEADER), row(MIVO_ART_FONT_ROW);
    ASSERT_TRUE(menu.ok && header.ok && row.ok);
    const mivo_art_font *m = menu.font.get();
    // Finds the column just past the rightmost header letter. The menu font is the header font
    // with row digits added behind it, so its first digit starts one empty column later, at end +
    // 1.
    int end = 0;
    for (int ch = 0; ch < 128; ch++)
        if (header.font->glyph[ch].on) end = std::max(end, header.font->glyph[ch].u + header.font->glyph[ch].w);
    // Row digits are stored with indices 1 to 4 reversed, so that body 4 becomes 1 and edge 1
    // becomes 4. The table is its own inverse.
    const u8 swap[5] = {0, 4, 3, 2, 1};
    int col = end + 1;
    for (char d : {'1', '2'}) {
        SCOPED_TRACE(d);
        const mivo_art_glyph &g = m->glyph[(int)d], &r = row.font->glyph[(int)d];
        EXPECT_EQ(g.u, col);
        EXPECT_EQ(g.w, r.w);
        std::vector<u8> want;
        for (u8 p : pixels_of(row.font.get(), d)) want.push_back(swap[p]);
        EXPECT_EQ(pixels_of(m, d), want);
        col += g.w + 1;
    }
    ASSERT_EQ(m->atlas.clut_count, 13u) << "8 palette rows grow to 13";
    const u16 *clut = m->atlas.clut;
    const int order[5] = {0, 4, 3, 2, 1};
    for (int i = 0; i < 5; i++) {
        // The added palette rows are reversed in the same way, which cancels the swapped pixels. A
        // body pixel of 4 is stored as 1, and colour 1 of the new row is colour 4 of row 7, so the
        // digit keeps its look. Changing only one of the two would turn the shading inside out.
        EXPECT_EQ(clut[MIVO_ART_FONT_PAL_ROW_SEL * 256 + i], clut[6 * 256 + order[i]]);
        EXPECT_EQ(clut[MIVO_ART_FONT_PAL_ROW * 256 + i], clut[7 * 256 + order[i]]);
    }
    EXPECT_EQ(clut[MIVO_ART_FONT_PAL_ROW * 256 + 5], 0);
    EXPECT_EQ(m->overlap, header.font->overlap);
}

TEST(ArtFont, BlobsOverlappingThreeColumnsAreOneLetter) {
    // Two blobs on different rows (never 4-connected) whose columns overlap by 2, then by 3.
    for (int overlap : {1, 2, 3}) {
        temp_dir tmp;
        std::vector<u8> px(64 * 16, 0);
        for (int y = 1; y < 7; y++)
            for (int x = 2; x < 10; x++) px[y * 64 + x] = 4;
        // The first blob fills columns 2 to 9, the second starts at 10 - overlap. With 3 it covers
        // 7 to 14 and shares columns 7, 8 and 9. Rows 7 and 8 stay empty between the two.
        for (int y = 9; y < 15; y++)
            for (int x = 10 - overlap; x < 18 - overlap; x++) px[y * 64 + x] = 4;
        ASSERT_TRUE(write_file_bytes(tmp.file("disc/BIN1/W.DFS"), dfs_file({art_font_test_tim(px, 64, 16)})));
        mivo_art_words lists[2]{};
        lists[0].n = 2;
        // Both words name the same picture but claim two letters and one letter. Only the word
        // whose length matches the number of blobs found can be cut, so the result tells how the
        // blobs were grouped.
        for (int i = 0; i < 2; i++) {
            mivo_art_word &w = lists[0].word[i];
            strcpy(w.archive, "BIN1/W.DFS");
            w.w = 64, w.h = 16;
            strcpy(w.text, i == 0 ? "II" : "I");
        }
        mivo_assets *a = mivo_assets_open(tmp.file("disc").c_str());
        font_ptr f;
        const bool ok = mivo_art_font_cut(f.get(), a, MIVO_ART_FONT_HEADER, lists);
        mivo_assets_close(a);
        ASSERT_TRUE(ok) << overlap;
        // from is the word's place in the list, not a count of the words cut: with 3 shared
        // columns it is 1 although a single word was cut.
        EXPECT_EQ(f->glyph[(int)'I'].from, overlap < 3 ? 0 : 1) << overlap;
        EXPECT_EQ(f->words_cut, 1);
    }
}

TEST(ArtFont, WidthAndCovers) {
    mivo_art_font f{};
    f.glyph[(int)'A'] = {0, 0, 10, 16, true, 0, 0, 0};
    f.glyph[(int)'B'] = {11, 0, 7, 16, true, 0, 0, 0};
    f.glyph[(int)' '].on = true;
    f.overlap = 2, f.space = 6;
    // A character placed after a letter loses the overlap of 2, one placed after a space does not:
    // "A B" is 10 + (6 - 2) + 7 = 21, and " A" is the full 16. A character the font lacks adds
    // nothing and does not part its neighbours, so "A~B" is as wide as "AB". Byte 0xC2 is measured
    // as B, its low seven bits.
    const struct {
        const char *s;
        int w;
    } cases[] = {{"AB", 10 + 7 - 2}, {"A B", 10 + (6 - 2) + 7}, {" A", 6 + 10}, {"A~B", 15}, {"", 0},
                 {"A\xC2", 10 + 7 - 2}, {"  ", 12}};
    for (const auto &c : cases) EXPECT_EQ(mivo_art_font_width(&f, c.s), c.w) << c.s;
    EXPECT_EQ(mivo_art_font_width(nullptr, "A"), 0);
    EXPECT_TRUE(mivo_art_font_covers(&f, "AB A"));
    EXPECT_FALSE(mivo_art_font_covers(&f, ""));
    // Covering is stricter than measuring: 0xC1 has the low seven bits of A, yet a byte with the
    // high bit set is not covered.
    EXPECT_FALSE(mivo_art_font_covers(&f, "A\xC1"));
    EXPECT_FALSE(mivo_art_font_covers(&f, "AC"));
    EXPECT_FALSE(mivo_art_font_covers(nullptr, "A"));
    EXPECT_FALSE(mivo_art_font_covers(&f, nullptr));
}

TEST(ArtFont, PairWrittenAndReadBack) {
    NEED_WORDS();
    cut_font c(MIVO_ART_FONT_MENU);
    ASSERT_TRUE(c.ok);
    temp_dir tmp;
    ASSERT_TRUE(mivo_art_font_write(c.font.get(), tmp.path.c_str(), "font"));
    const std::string text = read_text(tmp.file("fonts/font.txt"));
    EXPECT_NE(text.find("png_row 1\n"), std::string::npos);
    EXPECT_NE(text.find("palette 12 "), std::string::npos);
    // The PNG by an independent reader: three lines from x = 4, each letter in palette row 1.
    const png_pixels png = png_by_script(tmp.file("fonts/font.png"));
    ASSERT_TRUE(png.error.empty()) << png.error;
    EXPECT_EQ(png.h, 3 * 16 + 16);
    const mivo_art_font *b = c.font.get();
    const mivo_art_glyph &a = b->glyph[(int)'A'];
    for (int y = 0; y < 16; y++)
        for (int x = 0; x < a.w; x++) {
            const u8 i = atlas_at(b, a.u + x, y);
            // The reader lists only visible pixels, so index 0 must be missing from the map and
            // any other index present. The letter A sits at (4, 4), the start of the first line.
            auto it = png.px.find({4 + x, 4 + y});
            ASSERT_EQ(it != png.px.end(), i != 0);
            if (!i) continue;
            const u16 col = b->atlas.clut[256 + i];
            // Colours hold five bits each, red lowest. They are widened by a shift alone, so full
            // white comes out as 248 and not 255.
            EXPECT_EQ(it->second, (std::array<u8, 4>{(u8)((col & 31) << 3), (u8)(((col >> 5) & 31) << 3),
                                                     (u8)(((col >> 10) & 31) << 3), 255}));
        }

    font_ptr r;
    ASSERT_TRUE(mivo_art_font_read(r.get(), nullptr, tmp.path.c_str(), MIVO_ART_FONT_MENU));
    // A font read from files was not cut from words, and -1 sets it apart from a cut that found
    // none.
    EXPECT_EQ(r->words_cut, -1);
    EXPECT_EQ(r->height, b->height);
    EXPECT_EQ(r->overlap, b->overlap);
    EXPECT_EQ(r->space, b->space);
    EXPECT_EQ(r->atlas.clut_count, 13u);
    for (int row = 0; row < 13; row++)
        EXPECT_EQ(memcmp(r->atlas.clut + 256 * row, b->atlas.clut + 256 * row, 5 * 2), 0) << "colours 0..4 of " << row;
    // Places in the atlas are not compared, since the picture sets the letters in three lines
    // while the cut font has one strip. Sizes and indices must survive the trip through PNG
    // colours and back.
    for (const char *line : {"ABCDEFGHIJKLM", "NOPQRSTUVWXYZ", "0123456789"})
        for (const char *ch = line; *ch; ch++) {
            SCOPED_TRACE(*ch);
            ASSERT_EQ(r->glyph[(int)*ch].on, b->glyph[(int)*ch].on);
            if (!b->glyph[(int)*ch].on) continue;
            EXPECT_EQ(r->glyph[(int)*ch].w, b->glyph[(int)*ch].w);
            EXPECT_EQ(pixels_of(r.get(), *ch), pixels_of(b, *ch)) << "the same atlas indices";
        }
    EXPECT_EQ(mivo_art_font_width(r.get(), "MAP 12"), mivo_art_font_width(b, "MAP 12"));
}

// A written pair with one change to its text (and optionally no PNG).
struct pair_dir {
    temp_dir tmp;
    std::string text;
    bool ok = false;
    pair_dir() {
        cut_font c(MIVO_ART_FONT_MENU);
        ok = c.ok && mivo_art_font_write(c.font.get(), tmp.path.c_str(), "font");
        text = read_text(tmp.file("fonts/font.txt"));
    }
    // Writes the given text over the last one, so changes do not add up from case to case. The
    // font is released before returning, whether it loaded or not; a caller who wants the glyphs
    // has to read the pair again.
    bool load(const std::string &t, mivo_art_font *f, const char *config = nullptr) {
        write_text(tmp.file("fonts/font.txt"), t);
        const bool got = mivo_art_font_read(f, config, tmp.path.c_str(), MIVO_ART_FONT_MENU);
        mivo_art_font_release(f);
        return got;
    }
};

std::string replace(std::string s, const std::string &from, const std::string &to) {
    // Changes the first match only and returns the text as it is when there is none. Keys are
    // therefore given with what follows them: "palette 1 " with its space does not match "palette
    // 12 ".
    const size_t at = s.find(from);
    return at == std::string::npos ? s : s.replace(at, from.size(), to);
}

TEST(ArtFont, BadPairsDoNotLoad) {
    NEED_WORDS();
    pair_dir p;
    ASSERT_TRUE(p.ok);
    font_ptr f;
    std::string no_palette;
    std::istringstream in(p.text);
    for (std::string l; std::getline(in, l);)
        if (l.rfind("palette ", 0) != 0) no_palette += l + "\n";
    const struct {
        std::string text;
        bool loads;
        const char *why;
    } cases[] = {
        {p.text, true, "the pair as written"},
        {replace(p.text, "height 16", "height 0"), false, "height 0"},
        {replace(p.text, "height 16", "height 100000"), false, "higher than the picture"},
        {replace(p.text, "png_row 1", "png_row 16"), false, "png_row past the rows"},
        {replace(p.text, "png_row 1", "png_row -1"), false, "negative png_row"},
        {no_palette, false, "no palette line"},
        {replace(p.text, "palette 1 ", "palette 99 "), true, "a palette row past 15 is ignored"},
        {replace(p.text, "height 16", "height 16\n" + std::string(300, '#')), true, "a long line is ignored"},
        {replace(p.text, "height 16", "height 99999999999999999999"), false, "a number past int is no height"},
    };
    for (const auto &c : cases) EXPECT_EQ(p.load(c.text, f.get()), c.loads) << c.why;
    // A two-row palette with png_row 3 does not load.
    std::string two;
    std::istringstream again(p.text);
    for (std::string l; std::getline(again, l);)
        if (l.rfind("palette ", 0) != 0 || l.rfind("palette 0 ", 0) == 0 || l.rfind("palette 1 ", 0) == 0)
            two += l + "\n";
    // Rows 0 and 1 alone are kept, so row 3 is below the limit of 16 yet has no colours here.
    EXPECT_FALSE(p.load(replace(two, "png_row 1", "png_row 3"), f.get()));
    // Glyph lines outside the picture, negative or for characters past "~" are ignored.
    ASSERT_TRUE(p.load(p.text + "glyph a 1 1 5000 5\nglyph b -1 0 3 3\nglyph \x7f 0 0 1 1\nglyph cc 0 0 1 1\n",
                       f.get()));
    // load released its font, but the text it wrote is still in the folder, so the pair is read
    // again to look at the glyphs.
    ASSERT_TRUE(mivo_art_font_read(f.get(), nullptr, p.tmp.path.c_str(), MIVO_ART_FONT_MENU));
    EXPECT_FALSE(f->glyph[(int)'a'].on);
    EXPECT_FALSE(f->glyph[(int)'b'].on);
    EXPECT_FALSE(f->glyph[(int)'c'].on);
    EXPECT_FALSE(f->glyph[127].on);
    EXPECT_TRUE(f->glyph[(int)'A'].on);
    mivo_art_font_release(f.get());
    // Without its PNG the text does not load.
    std::filesystem::remove(p.tmp.file("fonts/font.png"));
    EXPECT_FALSE(p.load(p.text, f.get()));
}

TEST(ArtFont, CustomPairFirst) {
    NEED_WORDS();
    pair_dir content, config;
    ASSERT_TRUE(content.ok && config.ok);
    // The configuration folder's "-custom" pair: the same picture with its space changed.
    std::filesystem::rename(config.tmp.file("fonts/font.png"), config.tmp.file("fonts/font-custom.png"));
    // Puts a 1 before the number, so that a space of 6 would become 16. The newline in the key
    // ties the match to the start of a line.
    write_text(config.tmp.file("fonts/font-custom.txt"), replace(config.text, "\nspace ", "\nspace 1"));
    font_ptr f;
    ASSERT_TRUE(mivo_art_font_read(f.get(), config.tmp.path.c_str(), content.tmp.path.c_str(), MIVO_ART_FONT_MENU));
    const int custom_space = f->space;
    mivo_art_font_release(f.get());
    ASSERT_TRUE(mivo_art_font_read(f.get(), nullptr, content.tmp.path.c_str(), MIVO_ART_FONT_MENU));
    EXPECT_NE(custom_space, f->space) << "the custom pair came first";
    mivo_art_font_release(f.get());
    ASSERT_TRUE(mivo_art_font_read(f.get(), "", content.tmp.path.c_str(), MIVO_ART_FONT_MENU));
    mivo_art_font_release(f.get());
    // A custom text without its PNG is not a font.
    std::filesystem::remove(config.tmp.file("fonts/font-custom.png"));
    // The good pair in the content folder is not used as a fallback: once a custom text is found,
    // its failure is the result.
    EXPECT_FALSE(mivo_art_font_read(f.get(), config.tmp.path.c_str(), content.tmp.path.c_str(), MIVO_ART_FONT_MENU));
}

TEST(ArtFont, AlphaCutAndNearestColour) {
    // A 2 x 1 PNG: alpha 127 and alpha 128, both in colour 3 of palette row 1 nearly.
    const u16 c3 = 10 | 20 << 5 | 30 << 10;
    const std::vector<u8> rgba = {80, 160, 240, 127, 82, 161, 239, 128};
    const std::vector<u8> png = art_font_test_png(rgba, 2, 1);
    char text[200];
    snprintf(text, sizeof text, "height 1\npalette 1 0000 0000 0000 %04x 7fff\nglyph A 0 0 2 1\n", c3);
    font_ptr f;
    ASSERT_TRUE(mivo_art_font_parse(f.get(), text, strlen(text), png.data(), png.size(), MIVO_ART_FONT_HEADER));
    EXPECT_EQ(atlas_at(f.get(), 0, 0), 0) << "alpha 127 is transparent";
    EXPECT_EQ(atlas_at(f.get(), 1, 0), 3) << "alpha 128 takes the nearest colour";
    mivo_art_font_release(f.get());
    EXPECT_FALSE(mivo_art_font_parse(f.get(), text, strlen(text), png.data(), png.size(), MIVO_ART_FONT_ROW))
        << "the row style reads palette row 7 by default";
    mivo_art_font_release(f.get());
    const std::vector<u8> rgb = {1, 2, 3};
    const std::vector<u8> three = art_font_test_png(rgb, 1, 1, 3);
    EXPECT_FALSE(mivo_art_font_parse(f.get(), text, strlen(text), three.data(), three.size(), MIVO_ART_FONT_HEADER));
    EXPECT_FALSE(mivo_art_font_parse(f.get(), text, strlen(text), png.data(), png.size() / 2, MIVO_ART_FONT_HEADER))
        << "a truncated PNG";
    const std::vector<u8> huge = art_font_test_png(std::vector<u8>(4097 * 4, 255), 4097, 1);
    EXPECT_FALSE(mivo_art_font_parse(f.get(), text, strlen(text), huge.data(), huge.size(), MIVO_ART_FONT_HEADER))
        << "a picture wider than 4096 is refused before it is decoded";
}

// An overlap or a space past the picture's largest side is no letter spacing: the line is
// ignored (its default kept), so widths and pens never overflow.
TEST(ArtFont, SpacingPastThePictureIsIgnored) {
    const std::vector<u8> png = art_font_test_png({255, 255, 255, 255, 255, 255, 255, 255}, 2, 1);
    struct row {
        const char *lines;
        int overlap, space;
    } rows[] = {
        {"overlap 2147483647\nspace -2147483647\n", 0, 0},
        {"overlap -4097\nspace 4097\n", 0, 0},
        {"overlap -4096\nspace 4096\n", -4096, 4096},
        {"overlap 1\nspace 5\n", 1, 5},
    };
    for (const row &r : rows) {
        const std::string text = std::string("height 1\npalette 1 0000 7fff 7fff 7fff 7fff\nglyph A 0 0 2 1\n") + r.lines;
        font_ptr f;
        ASSERT_TRUE(mivo_art_font_parse(f.get(), text.data(), text.size(), png.data(), png.size(), MIVO_ART_FONT_HEADER))
            << r.lines;
        EXPECT_EQ(f->overlap, r.overlap) << r.lines;
        EXPECT_EQ(f->space, r.space) << r.lines;
        // Each of the three gaps is one space placed after a letter, and the next A loses nothing.
        // With overlap 1 and space 5 that is 8 + 3 * 4 = 20; at the limits it is 8 + 3 * 8192 =
        // 24584.
        EXPECT_EQ(mivo_art_font_width(f.get(), "A A A A"), 4 * 2 + 3 * (r.space - r.overlap)) << r.lines;
        mivo_art_font_release(f.get());
    }
}

TEST(ArtFont, ConcurrentBuildsAndLoads) {
    NEED_WORDS();
    pair_dir p;
    ASSERT_TRUE(p.ok);
    auto build = [] {
        for (int i = 0; i < 2; i++) {
            cut_font c(MIVO_ART_FONT_MENU);
            EXPECT_TRUE(c.ok);
        }
    };
    auto load = [&] {
        for (int i = 0; i < 2; i++) {
            font_ptr f;
            EXPECT_TRUE(mivo_art_font_read(f.get(), nullptr, p.tmp.path.c_str(), MIVO_ART_FONT_MENU));
        }
    };
    // Each thread works on fonts of its own and shares only the fixture and the written pair, both
    // made before the threads start. The joins come before p leaves scope, since that removes the
    // folder the loader reads.
    std::thread a(build), b(build), c(load);
    a.join(), b.join(), c.join();
}

}  // namespace

