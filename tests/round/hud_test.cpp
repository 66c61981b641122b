// The art-free battle HUD drawn headless into a 512 x 256 software frame and read back pixel by
// pixel: the 5 x 7 text, scores, the lead bar, the stock, the gauge, the prompt boxes, the FPS
// notice and the attack button with the game's own glyphs, under a layout written here. The
// engine's own layout files are checked to hold every key the HUD reads.
#include "text/font_text.h"
#include "round/hud.h"
#include "round/hud_clear.h"
#include "round/hud_faces.h"
#include "round/hud_text.h"
#include "settings/settings.h"
#include "battle/state.h"
#include "game/hud_glyphs.h"
#include "game/region.h"
#include "gfx/gfx.h"
#include "script/content.h"
#include "script/layout.h"
#include "ui/padicons.h"
#include "ui/ui_record.h"
#include "fixtures/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <memory>
#include <string>
#include <vector>

namespace {

const char *LAYOUT = "[hud]\n"
                     "banner_y = 60 90 120 4\n"
                     "score = 100 20\nscore_word = 10 20\nscore_p2 = 500 20\n"
                     "plate = 24 44 392\n"
                     "lead_bar = 40 40 4\n"
                     "stock = 24 400 60 12 12 256\n"
                     "combo = 96 120 320 -24 0\n"
                     "gauge = 240 6\n"
                     "prompt = 196 214 16 20 16 -2 18 13 360 6 2\n"
                     "[notice]\nfps = 508 4\n"
                     "[bar]\nicon_h = 11\n";

struct hud_env {
    temp_dir dir;
    mivo_renderer *r = mivo_gfx_create(512, 256);
    std::unique_ptr<mivo_battle_state> b{new mivo_battle_state{}};

    explicit hud_env(const char *layout = LAYOUT) {
        std::string text = layout;
        write_file_bytes(dir.file("data/layout/intl.mvdt"), std::vector<u8>(text.begin(), text.end()));
        mivo_content_set_engine_scripts(dir.path.c_str());
        mivo_menu_files_reset();
        mivo_font_text_set_dir((dir.path + "/no-fonts").c_str());
        mivo_font_text_reset();
        mivo_hud_reset();
        b->rules = true;
        b->phase = MIVO_PHASE_PLAY;
        b->intro[0] = b->intro[1] = 2;  // the HUD is on, no intro banner
        b->ctx.moveset[0] = b->ctx.moveset[1] = -1;
        b->ctx.beat_countdown = 8;
    }
    ~hud_env() {
        mivo_gfx_destroy(r);
        mivo_menu_files_reset();
        mivo_content_set_engine_scripts(nullptr);
    }
    // A black finished frame: rectangles drawn after its end go straight into it.
    void frame() {
        mivo_gfx_begin(r, 0);
        mivo_gfx_end(r);
    }
    u32 at(int x, int y) { return mivo_gfx_pixels(r)[y * 512 + x] & 0xFFFFFF; }
    // Pixels of colour c in [x0, x1) x [y0, y1).
    int count(int x0, int y0, int x1, int y1, u32 c) {
        int n = 0;
        for (int y = y0; y < y1; y++)
            for (int x = x0; x < x1; x++) n += at(x, y) == c;
        return n;
    }
    int lit(int x0, int y0, int x1, int y1) {
        return (x1 - x0) * (y1 - y0) - count(x0, y0, x1, y1, 0);
    }
    // The HUD as the battle's picture draws it: over the frame's 2D work, its rectangles in
    // order with its pictures, before the frame's end.
    void hud(const mivo_settings *s = nullptr) {
        mivo_gfx_begin(r, 0);
        mivo_gfx_flat_begin(r);
        mivo_gfx_rects_in_order(r, true);
        mivo_hud_draw(r, b.get(), s);
        mivo_gfx_flat_end(r);
        mivo_gfx_end(r);
    }
};

int glyph_bits(char c) {
    int n = 0;
    for (int i = 0; i < 5; i++) n += std::popcount((unsigned)mivo_hud_glyph5x7(c)[i]);
    return n;
}

}  // namespace

// A capital V is read as one beside the other capitals: its arms slant from the top row to one
// point on the bottom row, no column upright for more than three rows (a V with upright sides
// reads as a small v, as in "GAME OVER").
TEST(Hud, TheCapitalVSlantsFromTheTopRow) {
    const u8 *v = mivo_hud_glyph5x7('V');
    EXPECT_TRUE((v[0] & 1) && (v[4] & 1)) << "the arms begin on the top row";
    for (int col = 0; col < 5; col++) {
        EXPECT_LE(std::popcount((unsigned)v[col]), 3) << "column " << col << " stands upright";
        EXPECT_EQ((v[col] >> 6) & 1, col == 2 ? 1 : 0) << "the bottom row holds the point alone, column " << col;
    }
}

TEST(Hud, TextLightsTheGlyphsInSixPixelCells) {
    hud_env e;
    e.frame();
    mivo_hud_text(e.r, 10, 10, "A~", 0xFFFFFF);
    EXPECT_EQ(e.lit(10, 10, 16, 17), 18);
    EXPECT_EQ(e.lit(16, 10, 22, 17), 9);
    EXPECT_EQ(e.lit(0, 0, 512, 256), 27);
    EXPECT_EQ(e.count(15, 0, 16, 256, 0xFFFFFF), 0) << "the sixth column of a cell is blank";
    // A tab and a byte above 127 draw as '?'.
    mivo_hud_text(e.r, 100, 100, "\t\xC0", 0xFFFFFF);
    EXPECT_EQ(e.lit(100, 100, 106, 107), glyph_bits('?'));
    EXPECT_EQ(e.lit(106, 100, 112, 107), glyph_bits('?'));
    // The given rows: 'g' and the blank code 127.
    const u8 g[5] = {0x08, 0x14, 0x54, 0x54, 0x3C};
    EXPECT_EQ(memcmp(mivo_hud_glyph5x7('g'), g, 5), 0);
    EXPECT_EQ(glyph_bits(127), 0);
}

TEST(Hud, ScoresFpsAndGauge) {
    hud_env e;
    e.b->ctx.score[0] = -45;
    e.b->ctx.gauge[0] = 12800;
    e.hud();
    // "-45" right-aligned: the 5's cell ends at x 100.
    EXPECT_EQ(e.lit(82, 20, 88, 27), glyph_bits('-'));
    EXPECT_EQ(e.lit(88, 20, 94, 27), glyph_bits('4'));
    EXPECT_EQ(e.lit(94, 20, 100, 27), glyph_bits('5'));
    EXPECT_EQ(e.lit(100, 20, 104, 27) + e.lit(76, 20, 82, 27), 0);
    EXPECT_EQ(e.lit(494, 20, 500, 27), glyph_bits('0')) << "the other player's score";
    EXPECT_EQ(e.count(0, 240, 512, 241, 0xFFFF00), 256) << "12,800 of 25,600 fills half of 512";
    EXPECT_EQ(e.count(0, 240, 512, 246, 0x202020), 256 * 6);

    e.b->ctx.gauge[0] = 30000;
    e.hud();
    EXPECT_EQ(e.count(0, 240, 512, 241, 0xFFFF00), 512);

    e.frame();
    mivo_hud_fps(e.r, 60);  // "60 FPS" ends at 508
    EXPECT_GT(e.count(472, 4, 508, 11, 0x808080), 0);
    EXPECT_EQ(e.lit(0, 0, 472, 256) + e.lit(508, 0, 512, 256), 0);
}

TEST(Hud, LeadBar) {
    hud_env e;
    const int C = 256, Y = 40;
    e.hud();  // 0 and 0: the frame and the tick only
    EXPECT_EQ(e.count(C - 41, Y, C + 41, Y + 4, 0xFFD040) + e.count(C - 41, Y, C + 41, Y + 4, 0xFF4040), 0);
    EXPECT_EQ(e.count(C, Y - 2, C + 1, Y + 6, 0xFFFFFF), 8);
    EXPECT_EQ(e.count(C - 41, Y - 1, C + 41, Y, 0x808080), 81);

    e.b->ctx.score[0] = 300, e.b->ctx.score[1] = 100;
    e.hud();  // 40 x 200 / 300 = 26 to the left, ending at the centre
    EXPECT_EQ(e.count(0, Y, 512, Y + 1, 0xFFD040), 26);
    EXPECT_EQ(e.at(C - 26, Y), 0xFFD040u);
    EXPECT_EQ(e.at(C - 1, Y), 0xFFD040u);

    e.b->ctx.score[0] = 100, e.b->ctx.score[1] = 300;
    e.hud();
    EXPECT_EQ(e.count(C + 1, Y, C + 40, Y + 1, 0xFF4040), 26);

    e.b->practice = true;
    e.hud();
    EXPECT_EQ(e.count(C, Y - 2, C + 1, Y + 6, 0xFFFFFF), 0) << "no lead bar in practice";
}

TEST(Hud, Stock) {
    hud_env e;
    auto first_lit = [&](int x0, int x1) {
        for (int x = x0; x < x1; x++)
            if (e.at(x, 62) == 0xC0A000) return x;
        return -1;
    };
    e.b->ctx.ps[0].energy = 5, e.b->ctx.ps[1].energy = 5;
    e.hud();
    EXPECT_EQ(first_lit(0, 256), 24 + 2);
    EXPECT_EQ(first_lit(256, 512), 424 - 3 * 12 + 2) << "a right-side stock of 5 starts three pitches left";
    EXPECT_EQ(e.count(0, 62, 512, 63, 0xC0A000), 2 * 5 * 8);

    e.b->ctx.ps[0].energy = 9, e.b->ctx.ps[1].energy = 0;
    e.b->ctx.gate = 4;  // a turn runs: yellow
    e.hud();
    EXPECT_EQ(e.count(0, 60, 512, 74, 0xC0A000) + e.count(0, 60, 512, 74, 0xFFFF00), 0) << "9 shows no cells";

    // A tutorial holding the attack with nothing kept shows 2 dimmed cells.
    e.b->tutorial = MIVO_TUT_SOLO;
    e.b->tut_hud = MIVO_TUT_HUD_ALL;
    e.b->tut_attack_off[0] = true;
    e.b->tut_attack_kept[0] = -1;
    e.hud();
    EXPECT_EQ(e.count(0, 62, 256, 63, 0x605000), 2 * 8);
}

TEST(Hud, PromptBoxesAndSteps) {
    hud_env e;
    mivo_battle_state &b = *e.b;
    b.hud_count[0] = 1;
    const u8 steps[4] = {0x10, 0x20, 0x40, 0x80};
    b.hud[0][0].steps.len = 4;
    memcpy(b.hud[0][0].steps.step, steps, 4);
    auto box_yellow = [&](int i) { return e.count(16 + i * 20, 194, 34 + i * 20, 207, 0xFFFF00); };
    auto cell_white = [&](int i) { return e.count(16 + i * 20 + 6, 198, 16 + i * 20 + 13, 205, 0xFFFFFF); };

    b.ctx.beat_counter = 4;  // the bar's fourth beat, just begun
    e.hud();
    for (int i = 0; i < 6; i++) {
        EXPECT_EQ(box_yellow(i), i == 5 ? 2 * 18 + 2 * 11 : 0) << i;
        EXPECT_EQ(cell_white(i) > 0, i >= 2) << "4 steps occupy boxes 2..5: " << i;
    }
    // Up and down mirror each other.
    for (int y = 0; y < 7; y++)
        for (int x = 0; x < 7; x++)
            EXPECT_EQ(e.at(16 + 2 * 20 + 6 + x, 198 + y), e.at(16 + 4 * 20 + 6 + x, 198 + 6 - y));

    b.ctx.beat_counter = 5;
    e.hud();
    for (int i = 0; i < 6; i++) EXPECT_EQ(box_yellow(i) > 0, i < 5) << i;

    b.clock.phase = 5, b.clock.threshold = 8;
    b.ctx.beat_countdown = 1;  // too close to the turn
    e.hud();
    EXPECT_EQ(e.count(0, 190, 512, 230, 0x404040) + e.count(0, 190, 512, 230, 0xFFFF00), 0);

    // The section's last beat is its last bar's fourth: the row stays, its sixth marker lit, until
    // the bar's confirm has judged the face button; then it goes.
    b.clock.phase = b.ctx.beat_counter = 8;
    e.hud();
    for (int i = 0; i < 6; i++) EXPECT_EQ(box_yellow(i) > 0, i == 5) << "the face button's beat: " << i;
    b.clock.threshold = 12;
    e.hud();
    EXPECT_EQ(e.count(0, 190, 512, 230, 0x404040) + e.count(0, 190, 512, 230, 0xFFFF00), 0) << "kept past the confirm";

    // The rows are drawn only when the UI recorder lets their band ("hud.prompts", a mark) draw.
    b.ctx.beat_countdown = 8;
    e.hud();
    EXPECT_GT(e.lit(0, 190, 512, 230), 0);
    const u32 hide = mivo_ui_hide;
    mivo_ui_hide = 1u << MIVO_UI_MARK;
    e.hud();
    mivo_ui_hide = hide;
    EXPECT_EQ(e.lit(0, 190, 512, 230), 0) << "prompts drawn though the recorder hid them";
}

TEST(Hud, PromptsRiseClearOfTheTouchControlsOverThem) {
    hud_env e;
    mivo_battle_state &b = *e.b;
    const u8 steps[2] = {0x10, 0x20};
    for (int p = 0; p < 2; p++) {
        b.hud_count[p] = 2;
        for (int k = 0; k < 2; k++) {
            b.hud[p][k].steps.len = 2;
            memcpy(b.hud[p][k].steps.step, steps, 2);
        }
    }
    b.ctx.beat_counter = 5;
    auto outlines = [&](int x0, int y0, int x1, int y1) {
        return e.count(x0, y0, x1, y1, 0x404040) + e.count(x0, y0, x1, y1, 0xFFFF00);
    };
    // Player 1's rows (x 16..136, boxes from y 194 to 227) against a control box; player 2's
    // (x 376..496) lie beside every box here and stay where the layout puts them.
    struct clear_case {
        int box[4];
        int top;     // where player 1's boxes must begin (their outline's first row)
        bool clear;  // whether they end up clear of the box
    };
    const clear_case cases[] = {
        {{0, 190, 200, 256}, 158, true},    // the d-pad under the rows: they end above its top
        {{100, 220, 140, 240}, 188, true},  // a corner of one box reaching in: a short rise
        {{0, 10, 200, 256}, 0, false},      // more than the view holds: up to the view's top
        {{140, 100, 300, 256}, 194, true},  // beside the rows: nothing moves
    };
    for (const clear_case &c : cases) {
        const int boxes[1][4] = {{c.box[0], c.box[1], c.box[2], c.box[3]}};
        mivo_hud_set_keep_clear(boxes, 1);
        e.hud();
        if (c.clear) {
            EXPECT_EQ(outlines(std::max(c.box[0], 16), c.box[1], std::min(c.box[2], 136), c.box[3]), 0)
                << "player 1's prompts inside the control at y " << c.box[1];
        }
        EXPECT_EQ(outlines(16, 0, 136, c.top), 0) << "nothing above the rows' new top " << c.top;
        EXPECT_GT(outlines(16, c.top, 136, c.top + 1), 0) << "the first row's boxes begin at " << c.top;
        EXPECT_GT(outlines(376, 194, 496, 195), 0) << "player 2's rows stay";
    }
    mivo_hud_set_keep_clear(nullptr, 0);
    e.hud();
    EXPECT_GT(outlines(16, 194, 136, 195), 0) << "no controls: the layout's place";
}

// The lit pixels of a 7 x 7 glyph as (column, row) pairs.
std::vector<std::pair<int, int>> lit(const u8 *g) {
    std::vector<std::pair<int, int>> out;
    for (int y = 0; y < 7; y++)
        for (int x = 0; x < 7; x++)
            if (g[y] & (0x40 >> x)) out.push_back({x, y});
    return out;
}

TEST(Hud, TheFourArrowsAreOneShapeTurned) {
    // Right and left as given; up and down are that shape turned a quarter, centred in the cell:
    // as many pixels, the width and height swapped, the point up or down.
    const u8 right[7] = {0x00, 0x20, 0x30, 0x38, 0x30, 0x20, 0x00};
    const u8 left[7] = {0x00, 0x04, 0x0C, 0x1C, 0x0C, 0x04, 0x00};
    EXPECT_EQ(lit(mivo_hud_glyph7x7(0x20)), lit(right));
    EXPECT_EQ(lit(mivo_hud_glyph7x7(0x80)), lit(left));
    struct extent {
        int n, x0, y0, x1, y1;
    };
    auto extent_of = [](const u8 *g) {
        extent e{0, 7, 7, -1, -1};
        for (auto [x, y] : lit(g)) {
            e.n++;
            e.x0 = std::min(e.x0, x), e.y0 = std::min(e.y0, y), e.x1 = std::max(e.x1, x), e.y1 = std::max(e.y1, y);
        }
        return e;
    };
    const extent r = extent_of(right);
    for (int step : {0x10, 0x40}) {
        const extent e = extent_of(mivo_hud_glyph7x7(step));
        EXPECT_EQ(e.n, r.n) << step << ": as many pixels as right";
        EXPECT_EQ(e.x1 - e.x0, r.y1 - r.y0) << step << ": as wide as right is high";
        EXPECT_EQ(e.y1 - e.y0, r.x1 - r.x0) << step << ": as high as right is wide";
        EXPECT_EQ(e.x0 + e.x1, 6) << step << ": centred across";
        EXPECT_EQ(e.y0 + e.y1, 6) << step << ": centred down";
    }
    EXPECT_EQ(mivo_hud_glyph7x7(0x10)[2], 0x08) << "up points up";
    EXPECT_EQ(mivo_hud_glyph7x7(0x40)[4], 0x08) << "down points down";
}

TEST(Hud, EngineStockStandsClearOfPlayerOnesName) {
    mivo_content_set_engine_scripts(MIVO_SCRIPTS_DIR);
    mivo_menu_files_reset();
    mivo_lay_reset();
    // The name in the ascii font's size 2 (9 rows) and its outline of a pixel on each side.
    constexpr int NAME_ROWS = 9 + 2;
    const int name_bottom = mivo_lay_i("hud.plate", 1) + NAME_ROWS;
    const int cells_top = mivo_lay_i("hud.stock", 2) + 2;
    EXPECT_GE(cells_top, name_bottom) << "player 1's stock cells cover the bottom of the name above them";
    mivo_lay_reset();
    mivo_content_set_engine_scripts(nullptr);
    mivo_menu_files_reset();
}

TEST(Hud, AttackButtonWithTheGamesOwnCircle) {
    hud_env e;
    std::vector<mivo_match_set> lists(MIVO_DATA_DANCERS);
    lists[0].slot[0].present = true;
    lists[0].slot[0].count = 1;
    lists[0].slot[0].rec[0].code = 110;
    e.b->data.free_lists = lists.data();
    e.b->data.slot_mask[0] = 2;  // circle
    e.b->running = true;
    e.b->ctx.moveset[0] = 0;
    e.b->ctx.ps[0].energy = 3;
    mivo_settings s{};
    s.display.show_hud = s.display.show_score = s.display.show_prompt = s.display.attack_button = 1;
    e.hud(&s);
    e.b->data.free_lists = nullptr;
    // The 13 x 13 box left of the stock at x 24; the circle glyph (21 pixels) at full shade.
    EXPECT_EQ(e.count(8, 60, 21, 73, 0xFF6060), 21);
}

TEST(Hud, EngineLayoutHoldsEveryKey) {
    const char *keys[] = {"hud.banner_y", "hud.score", "hud.score_word", "hud.score_p2", "hud.plate", "hud.miss",
                          "hud.lead_bar", "hud.stock", "hud.combo", "hud.gauge", "hud.prompt", "notice.fps",
                          "bar.icon_h", "pause.no_pad", "hud_art.markers", "hud_art.glyph", "hud_art.buttons",
                          "hud_art.arrows", "hud_art.stock", "hud_art.level", "hud_art.round", "hud_art.words",
                          "hud_art.wins_gap", "hud_art.combo", "hud_art.flash"};
    const int least[] = {4, 2, 2, 2, 3, 2, 3, 6, 5, 2, 11, 2, 1, 5, 14, 2, 4, 5, 5, 8, 2, 3, 1, 5, 6};
    mivo_content_set_engine_scripts(MIVO_SCRIPTS_DIR);
    for (mivo_region edition : {MIVO_REGION_PAL, MIVO_REGION_NTSC_U, MIVO_REGION_JA}) {
        mivo_region_set(edition);
        mivo_menu_files_reset();
        mivo_lay_reset();
        for (size_t i = 0; i < std::size(keys); i++) {
            int n = 0;
            EXPECT_NE(mivo_lay_quiet(keys[i], &n), nullptr) << keys[i] << " " << edition;
            EXPECT_GE(n, least[i]) << keys[i] << " " << edition;
        }
    }
    EXPECT_EQ(mivo_lay_i("hud_art.wins_gap", 0), 0) << "the Japanese art's own keys come first";
    mivo_region_set(MIVO_REGION_PAL);
    mivo_lay_reset();
    mivo_content_set_engine_scripts(nullptr);
    mivo_menu_files_reset();
}

// Every text of the art-free HUD is reported to the UI recorder before it is drawn (none was
// before), boxed to the 5 x 7 font's cells: the scores, the score's word, a combo, the continue
// banner and its count at scale 2 and the FPS notice; with texts hidden no pixel of any of those
// boxes is lit.
TEST(Hud, TextsAreRecordedBeforeTheyAreDrawn) {
    hud_env e;
    e.b->ctx.score[0] = -45;
    e.b->ctx.ps[0].combo = 3;
    std::vector<mivo_ui_node> nodes(64);
    int count = 0;
    auto draw = [&] {
        e.hud();
        mivo_hud_fps(e.r, 60);
    };
    auto text_of = [&](const char *role) -> const mivo_ui_node * {
        for (int i = 0; i < count; i++)
            if (nodes[(size_t)i].kind == MIVO_UI_TEXT && std::string(nodes[(size_t)i].role) == role) return &nodes[(size_t)i];
        return nullptr;
    };
    struct text_case {
        bool countdown;           // drawn in the continue countdown, else in play
        const char *role, *text;  // the text when known here (labels come from the content)
        int x0, y0, y1;
        int x1;                   // -1: 6 a character from x0, the last gap left out; -2: centred
    } table[] = {
        {false, "hud.score", "-45", 82, 20, 27, 99},
        {false, "hud.score_word", nullptr, 10, 20, 27, -1},
        {false, "hud.score_p2", "0", 494, 20, 27, 499},
        {false, "hud.combo", "3 COMBO", 72, 120, 127, 72 + 6 * 7 - 1},
        {false, "notice.fps", "60 FPS", 472, 4, 11, 507},
        // The continue banner and its count at scale 2, centred, at banner_y's rows less 4.
        {true, "hud.banner", nullptr, 0, 86, 100, -2},
        {true, "hud.count", "5", 256 - 6, 116, 130, 256 - 6 + 10},
    };
    for (bool countdown : {false, true}) {
        SCOPED_TRACE(countdown ? "countdown" : "play");
        e.b->phase = countdown ? MIVO_PHASE_RESULT : MIVO_PHASE_PLAY;
        e.b->cd_state = countdown ? 1 : 0, e.b->cd_step = 250;
        mivo_ui_record(nodes.data(), (int)nodes.size(), &count);
        draw();
        mivo_ui_record(nullptr, 0, nullptr);
        for (const text_case &c : table) {
            if (c.countdown != countdown) continue;
            SCOPED_TRACE(c.role);
            const mivo_ui_node *n = text_of(c.role);
            ASSERT_NE(n, nullptr);
            if (c.text) {
                EXPECT_STREQ(n->text, c.text);
            }
            const int len = (int)strlen(n->text);
            const int x0 = c.x1 == -2 ? 256 - 6 * len : c.x0;
            const int x1 = c.x1 == -2 ? 256 + 6 * len - 2 : c.x1 >= 0 ? c.x1 : c.x0 + 6 * len - 1;
            EXPECT_EQ(std::vector<int>({n->x0, n->y0, n->x1, n->y1}), std::vector<int>({x0, c.y0, x1, c.y1}));
        }
        // Texts hidden: none of their boxes is lit.
        const u32 hide = mivo_ui_hide;
        mivo_ui_hide = 1u << MIVO_UI_TEXT;
        draw();
        mivo_ui_hide = hide;
        for (int i = 0; i < count; i++) {
            const mivo_ui_node &t = nodes[(size_t)i];
            if (t.kind == MIVO_UI_TEXT) {
                EXPECT_EQ(e.lit(t.x0, t.y0, t.x1, t.y1), 0) << t.role;
            }
        }
    }
}

// A keyboard player's key cap stands inside its step box however long the key's name: "SPACE"
// in a 22-pixel box is shortened, never drawn over the arrow beside it.
TEST(Hud, AKeyCapNeverStandsWiderThanItsBox) {
    hud_env e;
    const mivo_icons_scheme keyboard{MIVO_ICONS_KEYBOARD, -1, false, false};
    const char *keys[4] = {"W", "D", "X", "SPACE"};
    mivo_hud_set_faces(0, &keyboard, nullptr, keys);
    const struct {
        int nib, w;
    } cases[] = {{1, 22}, {8, 22}, {8, 33}, {8, 12}};
    for (const auto &c : cases) {
        e.frame();
        ASSERT_TRUE(mivo_hud_face(e.r, 0, 100, 100, c.w, 13, c.nib, true));
        EXPECT_GT(e.lit(100, 90, 100 + c.w, 120), 0) << "no cap: nib " << c.nib << " in " << c.w;
        EXPECT_EQ(e.lit(0, 90, 100, 120) + e.lit(100 + c.w, 90, 512, 120), 0)
            << "the cap runs out of its " << c.w << "-pixel box: nib " << c.nib;
    }
    mivo_hud_reset_faces();
}
