// The HUD art: letters cut from a fabricated sheet's ink runs, page palettes from TIM bytes,
// name records against their textures, the cells read from a fabricated executable through the
// art key's table addresses, and banners, countdown digits and prompt rows drawn from a
// fabricated sheet into the software frame. Without an executable the record stays empty.
#include "text/font_text.h"
#include "round/hud.h"
#include "round/hud_art.h"
#include "battle/judge.h"
#include "battle/state.h"
#include "format/texture.h"
#include "game/exe.h"
#include "gfx/gfx.h"
#include "model/projection.h"
#include "model/scene.h"
#include "script/art.h"
#include "script/content.h"
#include "script/layout.h"
#include "fixtures/console_files.h"
#include "fixtures/game_files.h"
#include "fixtures/player_projections.h"
#include "fixtures/temp_dir.h"
#include "format/assets.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

// game/region.h cannot be included beside script/art.h (its edition trait `mivo_art_set` is a
// type there and a function here); the two calls the disc folder needs, as declared there.
const char *mivo_region_exe_name(int region);
void mivo_region_set(int region);

namespace {

// The tests below lean on these numbers. Banner row 0 is 60, a prompt cell is 16 x 16 with a pitch
// of 20, and the words line gives 12 for a space and 2 taken off between neighbouring letters.
// Changing one of them shifts the expected pixels and widths.
const char *LAYOUT = "[hud]\nbanner_y = 60 90 120 4\nprompt = 196 214 16 20 16 -2 18 13 360 6 2\n"
                     "[hud_art]\nglyph = 16 16\nbuttons = 0 0 16 0\narrows = 32 48 64 80 0\nwords = 12 2 17\nround = 4 -17\n";
const char *LABELS = "[labels: id text]\nhud.ready READY\nhud.go GO!\n";

// Shared setup for the tests that need scripts, art keys or a frame. The layout, menu file, font
// and art key settings are process-wide, so both ends reset them, otherwise one test's keys would
// still be set in the next.
struct art_env {
    temp_dir dir;
    mivo_renderer *r = mivo_gfx_create(512, 256);

    art_env() {
        // Both files are written before the script directory is switched and the caches are reset,
        // so the first lookup afterwards finds them.
        put("data/layout/intl.mvdt", LAYOUT);
        put("data/labels.mvdt", LABELS);
        mivo_content_set_engine_scripts(dir.path.c_str());
        mivo_menu_files_reset();
        // Nothing creates this folder, so no font file can be found in it and the results do not
        // depend on fonts installed on the machine.
        mivo_font_text_set_dir((dir.path + "/no-fonts").c_str());
        mivo_font_text_reset();
        mivo_hud_reset();
        mivo_art_clear();
    }
    // The renderer is a raw pointer and has to be destroyed by hand. The temporary folder is a
    // member, so it outlives this body and is still there while the caches are reset.
    ~art_env() {
        mivo_art_clear();
        mivo_gfx_destroy(r);
        mivo_menu_files_reset();
        mivo_content_set_engine_scripts(nullptr);
    }
    void put(const std::string &rel, const std::string &text) {
        write_file_bytes(dir.file(rel), std::vector<u8>(text.begin(), text.end()));
    }
    // A 128 x 128 indexed sheet: index 1 above row 40, 2 from it; every palette row gives 1 red
    // and 2 green.
    u32 sheet() {
        mivo_texture t{};
        t.w = t.h = 128;
        t.index = (u8 *)mivo_calloc(128 * 128, 1);
        for (int y = 0; y < 128; y++) memset(t.index + y * 128, y < 40 ? 1 : 2, 128);
        t.clut_count = 16;
        t.clut = (u16 *)mivo_calloc(16 * 256, sizeof(u16));
        // Colours are 15-bit with red in the lowest five bits, so 0x001F is full red and 0x03E0
        // full green. Index 0 keeps colour 0 from the cleared allocation.
        for (int row = 0; row < 16; row++) t.clut[row * 256 + 1] = 0x001F, t.clut[row * 256 + 2] = 0x03E0;
        return mivo_gfx_upload_texture(r, &t);
    }
    // The mask drops the top byte, so tests compare red, green and blue alone, with red in bits 16
    // to 23. The 512 is the frame's width and must match the renderer created above.
    u32 at(int x, int y) { return mivo_gfx_pixels(r)[y * 512 + x] & 0xFFFFFF; }
    // Counts non-black pixels in a half-open rectangle. Both inks of the sheet are non-black, so
    // for a cell drawn from it the count equals the cell's area.
    int lit(int x0, int y0, int x1, int y1) {
        int n = 0;
        for (int y = y0; y < y1; y++)
            for (int x = x0; x < x1; x++) n += at(x, y) != 0;
        return n;
    }
    // Thresholds rather than exact values, so a slightly shaded or rounded colour still passes
    // while the other ink cannot.
    bool red(int x, int y) { return (at(x, y) >> 16 & 255) > 128 && (at(x, y) >> 8 & 255) < 64; }
    bool green(int x, int y) { return (at(x, y) >> 8 & 255) > 128 && (at(x, y) >> 16 & 255) < 64; }
};

// A sheet's index pixels with ink index 3 in the given column runs over rows v..v+16, and a
// little index 1 beside them (less than the ink).
std::vector<u8> runs_sheet(int w, int h, int v, const std::vector<std::pair<int, int>> &runs) {
    std::vector<u8> px((size_t)w * h);
    // Runs are half-open: {2, 8} inks columns 2 to 7, six wide.
    for (auto [s, e] : runs)
        for (int y = v; y < v + 17; y++)
            for (int x = s; x < e; x++) px[(size_t)y * w + x] = 3;
    // This lone pixel sits in the last column, outside the 60-wide cells the tests cut, so it adds
    // no run there, but it does put a second non-zero index on the sheet.
    px[(size_t)v * w + w - 1] = 1;
    return px;
}

// Builds the start of a TIM up to the end of its palette: id, flags, block length, a position left
// at zero, then width, rows and colours from byte 20. The length counts its own 12-byte header.
// Cutting happens last, so with 2 rows of 16 and a cut of 1 the length word still says 76 while
// only 75 bytes follow from byte 8.
std::vector<u8> tim_clut(u32 word0, u32 flags, int cw, int rows, size_t cut = 0) {
    std::vector<u8> t(20 + (size_t)cw * rows * 2);
    auto w32 = [&](size_t o, u32 v) { memcpy(&t[o], &v, 4); };
    auto w16 = [&](size_t o, u16 v) { memcpy(&t[o], &v, 2); };
    w32(0, word0), w32(4, flags), w32(8, (u32)(12 + cw * rows * 2));
    w16(16, (u16)cw), w16(18, (u16)rows);
    // Each colour holds its own position, so a test can tell from the value where it came from:
    // entry 19, row 1 column 3, is 0x113.
    for (int i = 0; i < cw * rows; i++) w16(20 + 2 * (size_t)i, (u16)(0x100 + i));
    t.resize(t.size() - cut);
    return t;
}

}  // namespace

// Covers both outcomes of a cut: matching runs and letters fill the tables, and a mismatch writes
// nothing. Widths are then summed from those tables.
TEST(HudArt, CutLettersFromInkRuns) {
    art_env e;
    // The gaps are four columns wide and each expected cell takes two columns on either side of
    // its ink. Run 12 to 18 therefore gives E the cell at 10 with width 10, and the cells meet
    // without overlapping.
    std::vector<std::pair<int, int>> five = {{2, 8}, {12, 18}, {22, 28}, {32, 38}, {42, 48}};
    std::vector<u8> px = runs_sheet(64, 40, 10, five);
    mivo_hud_art a{};
    EXPECT_EQ(mivo_hud_art_cut_letters(&a, px.data(), 64, 40, 0, 10, 60, "READY"), 5);
    struct {
        char l;
        int u, w;
    } want[] = {{'R', 0, 10}, {'E', 10, 10}, {'A', 20, 10}, {'D', 30, 10}, {'Y', 40, 10}};
    for (auto &c : want) {
        EXPECT_EQ(a.letter_u[c.l - 'A'], c.u) << c.l;
        EXPECT_EQ(a.letter_w[c.l - 'A'], c.w) << c.l;
        EXPECT_EQ(a.letter_v[c.l - 'A'], 10) << c.l;
    }
    // Five cells of 10 make 50, and each of the four joins takes off 2, giving 42.
    EXPECT_EQ(mivo_hud_art_word_width(&a, "READY"), 50 - 4 * 2);
    // The space adds 12 and breaks the chain of joins: READ is 40 less 3 x 2, then 12, then 10 for
    // Y, which makes 56. Nothing is taken off on either side of the space.
    EXPECT_EQ(mivo_hud_art_word_width(&a, "READ Y"), 40 - 3 * 2 + 12 + 10);
    EXPECT_EQ(mivo_hud_art_word_width(&a, "Ready"), -1) << "a lower-case letter has no cut";
    // One character without a cut makes the whole word unmeasurable, so the result is -1 and not
    // the width of the rest.
    EXPECT_EQ(mivo_hud_art_word_width(&a, "RED!"), -1);

    // Runs and letters must agree: four or six runs give none; a mark counts as a run.
    for (int n : {4, 6}) {
        std::vector<std::pair<int, int>> runs(five.begin(), five.begin() + (n < 5 ? n : 5));
        if (n == 6) runs.push_back({52, 56});
        std::vector<u8> p = runs_sheet(64, 40, 10, runs);
        mivo_hud_art b{};
        EXPECT_EQ(mivo_hud_art_cut_letters(&b, p.data(), 64, 40, 0, 10, 60, "READY"), 0) << n;
        // A refused cut must not leave some letters behind, or a word could be drawn half from the
        // sheet.
        EXPECT_EQ(b.letter_w['R' - 'A'], 0);
    }
    mivo_hud_art g{};
    std::vector<u8> go = runs_sheet(64, 40, 10, {{2, 8}, {12, 18}, {22, 24}});
    // Three runs match three characters, but only G and O are stored, so the count is 2 and not 3.
    EXPECT_EQ(mivo_hud_art_cut_letters(&g, go.data(), 64, 40, 0, 10, 60, "GO!"), 2);
    // A cell running off the sheet, a sheet without ink: nothing.
    EXPECT_EQ(mivo_hud_art_cut_letters(&g, go.data(), 64, 40, 0, 24, 60, "GO!"), 0);
    // Here 10 + 60 = 70 passes the width of 64; the check before it fails on rows, as 24 + 17 = 41
    // passes the height of 40. The record still holds the earlier letters, so only the return
    // value is tested.
    EXPECT_EQ(mivo_hud_art_cut_letters(&g, go.data(), 64, 40, 10, 10, 60, "GO!"), 0);
    std::vector<u8> blank(64 * 40);
    EXPECT_EQ(mivo_hud_art_cut_letters(&g, blank.data(), 64, 40, 0, 10, 60, "GO!"), 0);
}

TEST(HudArt, PagePaletteTakesTheFirstSixteenColoursOfEachRow) {
    // The page's colours all start at 0, so any other value after the call was written by it.
    auto page = [](int rows) {
        mivo_texture t{};
        t.w = t.h = 4;
        t.index = (u8 *)mivo_calloc(16, 1);
        t.clut_count = (u32)rows;
        t.clut = (u16 *)mivo_calloc((size_t)rows * 256, sizeof(u16));
        return t;
    };
    // Forces an exact byte length, padding with zeros or cutting. The case with no rows is padded
    // to 64 bytes so that it cannot be refused merely for being short.
    auto sized = [](std::vector<u8> v, size_t n) {
        v.resize(n);
        return v;
    };
    mivo_texture t = page(4);
    std::vector<u8> good = tim_clut(0x10, 8, 16, 2);
    ASSERT_TRUE(mivo_hud_art_apply_palette(&t, good.data(), good.size()));
    EXPECT_EQ(t.clut[0], 0x100);
    EXPECT_EQ(t.clut[15], 0x10F);
    EXPECT_EQ(t.clut[16], 0) << "only the first 16 colours";
    // The TIM's rows are 16 apart and the page's 256 apart, so TIM entry 16 + 3 lands at page
    // entry 256 + 3.
    EXPECT_EQ(t.clut[256 + 3], 0x113);
    EXPECT_EQ(t.clut[512], 0) << "rows past the TIM's keep theirs";
    mivo_texture_free(&t);

    struct {
        const char *why;
        std::vector<u8> tim;
        int page_rows;
    } bad[] = {
        {"more rows than the page", tim_clut(0x10, 8, 16, 5), 4},
        {"a 256-colour CLUT", tim_clut(0x10, 8, 256, 1), 4},
        {"no CLUT flag", tim_clut(0x10, 0, 16, 2), 4},
        {"not a TIM", tim_clut(0x11, 8, 16, 2), 4},
        {"rows cut short", tim_clut(0x10, 8, 16, 2, 1), 4},
        {"no rows", sized(tim_clut(0x10, 8, 16, 0), 64), 4},
        {"23 bytes", sized(tim_clut(0x10, 8, 16, 1), 23), 4},
    };
    // Each case must be refused before anything is written: a palette applied halfway would show
    // up in the first colour.
    for (auto &c : bad) {
        mivo_texture p = page(c.page_rows);
        EXPECT_FALSE(mivo_hud_art_apply_palette(&p, c.tim.data(), c.tim.size())) << c.why;
        EXPECT_EQ(p.clut[0], 0) << c.why;
        mivo_texture_free(&p);
    }
}

TEST(HudArt, NameRecordsThatDoNotFitAreDropped) {
    mivo_texture t{};
    // Only the size and the palette row count are set. The pixel and palette pointers stay null,
    // so the check has to work from these three numbers alone.
    t.w = 64, t.h = 32, t.clut_count = 2;
    struct {
        u8 rec[5];
        bool fits;
    } rows[] = {
        {{10, 8, 1, 1, 50}, true},  {{10, 8, 1, 1, 55}, false},  // u + width past the width
        {{10, 16, 1, 1, 50}, false},                              // v + 16 not below the height
        {{10, 8, 1, 2, 50}, false},                               // no such palette row
        {{10, 8, 0, 1, 50}, false},                               // entry 0: no record
    };
    // The bytes are u, v in units checked below, entry, palette row and width. With u 10, width 50
    // ends at 60 and fits in 64, while width 55 ends at 65 and does not.
    for (auto &r : rows) EXPECT_EQ(mivo_hud_art_name_fits(r.rec, &t), r.fits) << (int)r.rec[4] << " " << (int)r.rec[1];
}

// Follows one chain: art key values are addresses, addresses become file offsets, the bytes there
// become cells, and the READY cell then picks the area of the sheet from which letters are cut.
TEST(HudArt, CellsFromTheExecutableTables) {
    art_env e;
    std::vector<u8> exe(MIVO_EXE_HEADER + 0x1000);
    memcpy(exe.data(), "PS-X EXE", 8);
    // Turns a load address into an offset in the file: subtract the base, then skip the header
    // that precedes the loaded data.
    auto at = [&](u32 a) -> u8 & { return exe[a - MIVO_EXE_BASE + MIVO_EXE_HEADER]; };
    // 0xFF stands for no frame and is read back as -1, unlike a 0 byte, which stays 0.
    const u8 frames[4] = {1, 0xFF, 2, 3};
    for (int i = 0; i < 4; i++) at(0x80010200 + i) = frames[i];
    // The table is rows of four bytes, so element [6][3] is byte 6 x 4 + 3 = 27, which holds 28.
    for (int i = 0; i < 28; i++) at(0x80010300 + i) = (u8)(i + 1);
    u8 T[MIVO_HUD_ART_T] = {};
    T[4] = 77, T[8] = 100, T[9] = 60, T[10] = 17, T[30] = 5, T[31] = 6, T[32] = 7, T[33] = 8, T[38] = 9;
    // Entries are eight bytes apart, one byte for each data language, and the first of the eight
    // is the one read here.
    for (int j = 0; j < MIVO_HUD_ART_T; j++) at(0x80010400 + 8 * j) = T[j];  // data language 0
    for (int d = 0; d < 10; d++) at(0x80010600 + d) = (u8)(10 * d), at(0x80010630 + d) = (u8)(d + 1);
    const int keys[8] = {0, (int)0x80010200u, (int)0x80010300u, (int)0x80010400u,
                         (int)0x80010600u, 0, 0, (int)0x80010630u};
    // Position in the key list chooses the table. Elements 5 and 6 are 0, meaning no address,
    // which is why the countdown widths below come back as zeros.
    ASSERT_TRUE(mivo_art_set("hud_exe", "none", keys, 8));
    mivo_exe x{};
    ASSERT_TRUE(mivo_exe_from_bytes(&x, exe.data(), exe.size()));
    // The READY cell (0, 100, 60, 17) over five ink runs cuts R, E, A, D, Y.
    std::vector<u8> px = runs_sheet(128, 128, 100, {{2, 8}, {12, 18}, {22, 28}, {32, 38}, {42, 48}});
    mivo_hud_art a{};
    mivo_hud_art_read_exe(&a, &x, px.data(), 128, 128);
    EXPECT_EQ(a.stock_frame[0], 1);
    EXPECT_EQ(a.stock_frame[1], -1);
    EXPECT_EQ(a.combo_glyph[6][3], 28);
    const u8 over[4] = {0, 146, 77, 17}, ready[4] = {0, 100, 60, 17}, wins[4] = {5, 6, 7, 8};
    EXPECT_EQ(memcmp(a.b_over, over, 4), 0);
    EXPECT_EQ(memcmp(a.b_ready, ready, 4), 0);
    EXPECT_EQ(memcmp(a.b_wins, wins, 4), 0);
    EXPECT_EQ(a.rb_digit_v, 9);
    EXPECT_EQ(a.cd_digit_u[7], 70);
    EXPECT_EQ(a.cd_digit_w[7], 0) << "a missing table reads as zeros";
    EXPECT_EQ(a.rb_digit_w[9], 10);
    EXPECT_EQ(mivo_hud_art_word_width(&a, "READY"), 42);

    // Addresses outside the file and no key at all read zeros.
    const int far[8] = {0, (int)0x80FF0000u, (int)0x7FFFFFF0u, (int)0xFFFFFFF0u, 0, 0, 0, 0};
    // The three addresses lie past the file, below its base and near the top of the 32-bit range.
    // In the last case entry 2 of the table, 16 bytes on, wraps round to address 0, so a bounds
    // check on the first byte alone is not enough.
    ASSERT_TRUE(mivo_art_set("hud_exe", "none", far, 8));
    mivo_hud_art b{};
    mivo_hud_art_read_exe(&b, &x, nullptr, 0, 0);
    EXPECT_EQ(b.stock_frame[0], 0);
    EXPECT_EQ(b.b_over[2], 0);
    mivo_art_clear();
    mivo_hud_art c{};
    mivo_hud_art_read_exe(&c, &x, px.data(), 128, 128);
    // The 146 is present without a key, so it does not come from the tables. The letters stay
    // uncut although pixels were passed, because no table gives the READY cell a size.
    EXPECT_EQ(c.b_over[1], 146);
    EXPECT_EQ(c.letter_w['R' - 'A'], 0);
}

TEST(HudArt, NoExecutableLeavesTheRecordEmpty) {
    art_env e;
    mivo_hud_art a{};
    // A leftover id shows that loading clears the record first instead of returning early with old
    // contents. The byte comparison below then covers every field.
    a.tex = 5;
    mivo_hud_art_load(&a, nullptr, e.r);
    EXPECT_FALSE(mivo_hud_art_ready(&a));
    mivo_hud_art zero{};
    EXPECT_EQ(memcmp(&a, &zero, sizeof a), 0);
    EXPECT_FALSE(mivo_hud_art_draw_count(&a, e.r, 3));
    EXPECT_EQ(mivo_hud_art_icon_page(nullptr, e.r), 0u);
}

TEST(HudArt, BannersDigitsAndPromptRowsOnAFabricatedSheet) {
    art_env e;
    std::unique_ptr<mivo_hud_art> a(new mivo_hud_art{});
    // One sheet serves as both pages. Its colour changes at row 40, so the colour of a drawn pixel
    // tells which rows of the sheet it was taken from.
    a->tex = a->tex_btn = e.sheet();
    // A cell is u, v, width, height. Centred in 512, a width of 40 starts at (512 - 40) / 2 = 236
    // and ends at 276.
    const u8 lose[4] = {0, 0, 40, 17};
    memcpy(a->b_lose, lose, 4);
    std::unique_ptr<mivo_battle_state> b(new mivo_battle_state{});
    b->rules = true;
    b->phase = MIVO_PHASE_RESULT;
    b->ctx.moveset[0] = b->ctx.moveset[1] = -1;
    mivo_gfx_begin(e.r, 0);
    mivo_hud_art_draw(a.get(), e.r, b.get(), nullptr);
    mivo_gfx_end(e.r);
    EXPECT_EQ(e.lit(236, 60, 276, 77), 40 * 17) << "the lose banner centred at banner row 0";
    // The same count over the whole frame proves that nothing else was drawn; the other cells have
    // zero size.
    EXPECT_EQ(e.lit(0, 0, 512, 256), 40 * 17);

    // Countdown digits: 9 lies on cd_digit_v (red rows) even with a low row; 3 on the low row.
    a->cd_digit_v = 20, a->cd_digit_v_low = 40;
    // Both digits share a column and differ only in row: 20 lies in the red part of the sheet and
    // 40 in the green.
    a->cd_digit_u[9] = a->cd_digit_u[3] = 50;
    a->cd_digit_w[9] = a->cd_digit_w[3] = 10;
    mivo_gfx_begin(e.r, 0);
    EXPECT_TRUE(mivo_hud_art_draw_count(a.get(), e.r, 9));
    mivo_gfx_end(e.r);
    EXPECT_TRUE(e.red(256, 65));
    mivo_gfx_begin(e.r, 0);
    EXPECT_TRUE(mivo_hud_art_draw_count(a.get(), e.r, 3));
    EXPECT_FALSE(mivo_hud_art_draw_count(a.get(), e.r, 4)) << "no width";
    EXPECT_FALSE(mivo_hud_art_draw_count(a.get(), e.r, 10));
    mivo_gfx_end(e.r);
    EXPECT_TRUE(e.green(256, 65));

    // Prompt rows with the game's glyphs: pitch 20, 16 x 16 cells.
    auto cells = [&](std::vector<u8> steps) {
        mivo_gfx_begin(e.r, 0);
        mivo_hud_art_prompt_row(a.get(), e.r, 0, steps.data(), (int)steps.size(), 0, 150, 0, 0, 0);
        mivo_gfx_end(e.r);
        std::string s;
        // One pixel from the middle of each cell is enough: x 8 within the pitch and y 150 + 8.
        for (int i = 0; i < 6; i++) s += e.lit(i * 20 + 8, 158, i * 20 + 9, 159) ? '#' : '.';
        return s;
    };
    EXPECT_EQ(cells({2, 4, 0x10}), "...###") << "3 steps start three pitches right";
    EXPECT_EQ(cells({6, 0x10}), "....##") << "circle and cross fill two cells";
    // Three steps start in cell 3, so the middle one lands in cell 4. The empty steps still take
    // up their places, or the arrow would move.
    EXPECT_EQ(cells({0, 0x20, 0}), "....#.") << "a zero step leaves its cell empty";
    a->tex_btn = 0;
    EXPECT_EQ(cells({2, 4, 0x10}), "......") << "nothing without the button page";
}

// Every projection a player can pick draws the sprites and rings in front of the camera.
TEST(HudArt, SpritesAndRingsOnlyWithinTheirDepthsThroughEveryProjection) {
    art_env e;
    std::unique_ptr<mivo_hud_art> a(new mivo_hud_art{});
    a->tex = a->tex_btn = e.sheet();
    for (const player_projection &c : PLAYER_PROJECTIONS) {
        std::unique_ptr<mivo_scene> sc(new mivo_scene{});
        // With an identity view a sprite's z is its distance from the camera, which makes the
        // depth limits testable directly.
        sc->cam.view = mat_identity();
        sc->projection = c.make();
        std::unique_ptr<mivo_battle_state> b(new mivo_battle_state{});
        auto sprite_at = [&](s32 z) {
            mivo_fx_sprite s{};
            s.z = z, s.bright = 128, s.scale = 8, s.w = s.h = 8;
            b->fx_sprites[0][0] = s;
            b->fx_sprite_count[0] = 1;
            mivo_gfx_begin(e.r, 0);
            mivo_hud_art_draw_fx(a.get(), e.r, sc.get(), b.get());
            mivo_gfx_end(e.r);
            return e.lit(0, 0, 512, 256);
        };
        // Depth D is z divided by 4 in whole numbers: 90 gives 22, which is refused, and 100 gives
        // 25, which draws.
        EXPECT_EQ(sprite_at(90), 0) << c.name << ": D 22 is too near";
        EXPECT_GT(sprite_at(100), 0) << c.name << ": a sprite in reach draws";
        b->fx_sprite_count[0] = 0;
        auto ring_at = [&](s32 d) {
            b->fx_ring_on[0][0] = true;
            // The z is 4 x d, so D equals d exactly and the limits can be probed one unit apart:
            // 4191 draws and 4192 does not. The fourth value grows with d too, so the ring keeps
            // its proportions at every depth.
            b->fx_ring[0][0] = {0, 0, 4 * d, 40 * d, 255, 128, 64};
            mivo_gfx_begin(e.r, 0);
            mivo_hud_art_draw_fx_rings(e.r, sc.get(), b.get());
            mivo_gfx_end(e.r);
            return e.lit(0, 0, 512, 256);
        };
        EXPECT_GT(ring_at(4191), 0) << c.name << ": a ring in reach draws";
        EXPECT_EQ(ring_at(4192), 0) << c.name;
        EXPECT_EQ(ring_at(95), 0) << c.name;
        // The projection is made anew on each pass and the scene's own deletion does not call
        // this, so it is released here.
        mivo_projection_destroy(&sc->projection);
    }
}

TEST(HudArt, LoadsTheSheetPagesAndCellsFromADiscFolder) {
    art_env e;
    mivo_region_set(0);  // PAL
    // The sheet: READY's five ink runs of index 3 on rows 100..116.
    std::vector<u8> sheet = runs_sheet(128, 128, 100, {{2, 8}, {12, 18}, {22, 28}, {32, 38}, {42, 48}});
    // Each palette counts up from its own base, 0x1000 for the page, 0x0100 for the buttons and
    // 0x0200 for the levels, so a single colour read back names its source and position.
    std::vector<u16> sheet_clut(16 * 256, 0x1234), page_clut(16 * 256), btn(16 * 2), lvl(16 * 7);
    for (size_t i = 0; i < page_clut.size(); i++) page_clut[i] = (u16)(0x1000 + i);
    for (size_t i = 0; i < btn.size(); i++) btn[i] = (u16)(0x0100 + i);
    for (size_t i = 0; i < lvl.size(); i++) lvl[i] = (u16)(0x0200 + i);
    std::vector<std::vector<u8>> pics = {
        tim_file(tim_indexed(8, 128, 128, sheet, sheet_clut, 256, 16)),
        tim_file(tim_indexed(8, 16, 16, std::vector<u8>(256, 1), page_clut, 256, 16)),
        tim_file(tim_indexed(4, 4, 1, {0, 0, 0, 0}, btn, 16, 2)),
        tim_file(tim_indexed(4, 4, 1, {0, 0, 0, 0}, lvl, 16, 7)),
    };
    ASSERT_TRUE(write_file_bytes(e.dir.file("disc/ART/HUD.DFS"), dfs_file(pics)));
    std::vector<u8> exe(MIVO_EXE_HEADER + 0x1000);
    memcpy(exe.data(), "PS-X EXE", 8);
    const u8 ready[3] = {100, 60, 17};
    // Writes entries 8 to 10 of the table that key element 3 points at: v 100, width 60 and height
    // 17 of the READY cell, matching the rows inked above.
    for (int j = 0; j < 3; j++) exe[0x400 + 8 * (8 + j) + MIVO_EXE_HEADER] = ready[j];
    ASSERT_TRUE(write_file_bytes(e.dir.file(std::string("disc/") + mivo_region_exe_name(0)), exe));
    // The numbers index the pictures packed above: 0 is the sheet, 1 the page, 2 the buttons'
    // palette and 3 the levels' palette.
    const int sheet_e[1] = {0}, page_e[3] = {1, 2, 3};
    const int keys[4] = {0, 0, 0, (int)0x80010400u};
    ASSERT_TRUE(mivo_art_set("hud_sheet", "ART/HUD.DFS", sheet_e, 1));
    ASSERT_TRUE(mivo_art_set("hud_page", "ART/HUD.DFS", page_e, 3));
    ASSERT_TRUE(mivo_art_set("hud_exe", "none", keys, 4));
    mivo_assets *assets = mivo_assets_open(e.dir.file("disc").c_str());
    ASSERT_NE(assets, nullptr);

    std::unique_ptr<mivo_hud_art> a(new mivo_hud_art{});
    mivo_hud_art_load(a.get(), assets, e.r);
    ASSERT_TRUE(mivo_hud_art_ready(a.get()));
    EXPECT_NE(a->tex_btn, 0u);
    EXPECT_NE(a->tex_lvl, 0u);
    EXPECT_NE(a->tex_fx, 0u);
    auto row = [&](u32 id, int r) {
        std::vector<u16> c(17);
        // Asks for 17 colours, one more than a palette row supplies, so element 16 shows whether
        // the page's own colour survived.
        EXPECT_TRUE(mivo_gfx_texture_clut_row(e.r, id, (u32)r, c.data(), 17));
        return c;
    };
    EXPECT_EQ(row(a->tex_btn, 1)[0], 0x0110);
    EXPECT_EQ(row(a->tex_btn, 1)[16], 0x1000 + 256 + 16) << "colours past 16 stay the page's";
    EXPECT_EQ(row(a->tex_btn, 2)[0], 0x1000 + 512) << "rows past the palette's stay the page's";
    EXPECT_EQ(row(a->tex_lvl, 6)[15], 0x0200 + 6 * 16 + 15);
    EXPECT_EQ(row(a->tex_fx, 1), row(a->tex_btn, 1)) << "three entries: the effects page takes the buttons' palette";
    EXPECT_EQ(a->b_ready[2], 60);
    EXPECT_EQ(mivo_hud_art_word_width(a.get(), "READY"), 42);
    EXPECT_NE(mivo_hud_art_icon_page(assets, e.r), 0u);

    // The id is saved because freeing clears the record; the lookup afterwards shows that the
    // texture itself is gone from the renderer.
    u32 sheet_id = a->tex;
    mivo_hud_art_free(a.get(), e.r);
    EXPECT_FALSE(mivo_hud_art_ready(a.get()));
    EXPECT_EQ(mivo_gfx_texture(e.r, sheet_id), nullptr);

    // Fewer than three page entries: no pages, the sheet alone.
    ASSERT_TRUE(mivo_art_set("hud_page", "ART/HUD.DFS", page_e, 2));
    // Loading into the same record after a free has to work, and missing pages must not stop the
    // sheet from being ready.
    mivo_hud_art_load(a.get(), assets, e.r);
    EXPECT_TRUE(mivo_hud_art_ready(a.get()));
    EXPECT_EQ(a->tex_btn, 0u);
    EXPECT_EQ(a->tex_fx, 0u);
    mivo_hud_art_free(a.get(), e.r);
    mivo_assets_close(assets);
}

TEST(HudArt, RoundTwelveCentresTheLabelAndBothDigitsAsOneLine) {
    art_env e;
    std::unique_ptr<mivo_hud_art> a(new mivo_hud_art{});
    a->tex = e.sheet();
    const u8 label[4] = {0, 0, 30, 17};
    memcpy(a->rb_label, label, 4);
    a->rb_digit_u[1] = 40, a->rb_digit_w[1] = 8, a->rb_digit_u[2] = 50, a->rb_digit_w[2] = 9;
    std::unique_ptr<mivo_battle_state> b(new mivo_battle_state{});
    b->rules = true;
    b->phase = MIVO_PHASE_PLAY;
    b->intro[0] = b->intro[1] = 3;
    // The ladder position counts from 0, so 11 is shown as round 12.
    b->ladder.cursor = 11;
    b->clock.beats = 4, b->clock.total_ticks = 400, b->clock.start_tick = 1000, b->clock.tick = 500;
    // Guards the setup: if the clock values stopped selecting this banner, the pixel checks below
    // would fail for a misleading reason.
    ASSERT_EQ(mivo_battle_intro_banner(b.get(), false), MIVO_INTRO_BANNER_STAGE);
    mivo_gfx_begin(e.r, 0);
    mivo_hud_art_draw(a.get(), e.r, b.get(), nullptr);
    mivo_gfx_end(e.r);
    // 30 + 4 + 8 + 9 = 51 wide from (512 - 51) / 2 = 230: the label, a gap of 4, then 1 and 2.
    std::string cols;
    for (int x = 228; x < 284; x++) cols += e.lit(x, 60, x + 1, 77) ? '#' : '.';
    // The 56 columns from 228 are 2 dark, 30 of label, 4 of gap, 8 + 9 of digits and 3 dark. The
    // digits touch, so they read as one run of 17.
    EXPECT_EQ(cols, ".." + std::string(30, '#') + "...." + std::string(17, '#') + "...");
    EXPECT_EQ(e.lit(0, 0, 512, 256), (30 + 17) * 17);
}
