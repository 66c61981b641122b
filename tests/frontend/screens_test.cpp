// screens_test.cpp -- the frame's dispatch and the screen painters: every screen and step in
// both looks at three widths, the title's mirrored slices and a menu row's cursor frame against
// pictures composed from the same primitives, roles and targets in the recorder's JSON (read by
// Python's json), the versus tags, cells and exit steps, the layout queries' edge cases, the
// manual's dancer card and the custom stage picture's reader.
#include "frontend/draw.h"

#include "frontend/fe_art.h"
#include "ui/hit.h"
#include "ui/template_look.h"
#include "ui/ui_record.h"
#include "frontend/vs_custom.h"
#include "fe_fixture.h"
#include "fixtures/fe_art_pictures.h"
#include "fixtures/fonts_folder.h"
#include "fixtures/synthetic_disc.h"
#include "fixtures/temp_dir.h"
#include "fixtures/gl_context.h"
#include "fixtures/log_lines.h"
#include "fixtures/oracle.h"
#include "fixtures/poly_dump.h"
#include "fixtures/ui_json.h"
#include "frontend/help_bar.h"
#include "frontend/paint.h"
#include "frontend/paint_select.h"
#include "frontend/paint_versus.h"
#include "gfx/gfx_gl.h"
#include "format/assets.h"
#include "round/hud_art.h"
#include "script/content.h"
#include "script/mods.h"
#include "text/ascifont.h"
#include "text/font_gfx.h"
#include "text/translate.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "text/translate.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::string layout() {
    return std::string(fe_test_layout()) +
           "[title]\nhalf_x = 0 256\nlegal = 100 200 0 0 8 4\npush = 256 180\n"
           "[tpl_title]\nname = 256 60 32\npush_dy = 4\n"
           "[menu2]\n"
           "[menu]\nrows_max = 7\nrow0_y = 60\nrow_pitch = 24\nheader_dy = 8\nframe = 4 2 20\nrows_last = 200\n"
           "pitch_min = 12\nrow_e0 = 200 0 0 0 40 16\nrow_e1 = 200 0 0 16 60 16\n"
           "[header]\ntitle = 256 10 0\nlabel_dy = 4\nword_gap = 6\n"
           "[bar]\nh = 24\ngap = 4\nbutton = 8 6 16 40\nicon_h = 12\ntags = 40 4\n"
           "[band]\nquarter = 0 16 16\n"
           "[template]\nheader = 0 4 512 24\n"
           "[tpl_menu]\npitch = 24 18 8\ntop = 0 40\nrow = 240\ninset = 4\ntext_w = 220\n"
           "[tpl_select]\nleft = 16 40 96 128\nright = 16 40 96 128\ntag = 4 4\nleft_text = 64 172 190\n"
           "right_text = 64 172 190 180\ntext_w = 120\nlist = 60 20 14 12\nmarks = 8 40\nrail = 4 16 2 200\n"
           "[tpl_versus]\ncell_x = 40 60\ncell_y = 80 150\ncell_tags = 2 30 4 20\ncell_both = 3\n"
           "players = 40 300 200 160 40\nplayer_text = 80 12 28\nstage = 180 200 150 40\nstage_text = 4 14 30\n"
           "stage_name_w = 140\npager = 256 230\n"
           "[select2]\n"
           "[select]\norigin = 0 0 300 0 200 0\nlist = 200 112\nframe = 40 150\nframe_p1 = 10 12 8 180\n"
           "frame_p2 = 320 322 324 326 318 480\npiece_top = 0 0 8\npiece_row = 0 8 18\npiece_sep = 0 30 2\n"
           "piece_bottom = 0 40 8\nlist_clip = -100 400\nrail_rows = -100 400\nrow0_y = 60\nrow_pitch = 20\n"
           "piece_dy = 0\nname_h = 12\nname_text = 56 100\nrail = 4 2 0 40 200 8 20\nrail_fp = 4 0 8 120\n"
           "brackets = 4 -6 -2 14\nportrait = 100 400 120\nportrait_panel = 200\nportrait_plate = 120 40\n"
           "icon_costume = 20 4 16 0 44 20 10 20\nicon_mode = 0 0 0 0 0 0 0 0 0\nbody_top = 48\n"
           "[versus2]\n"
           "[versus]\ncell = 48 60 0 59\ncell_hit = 0 0 48 60\ncell_text = 24 40 44\ncell_y = 80 150\n"
           "names = 0 0 0 40 0 0 8 40 0 0 16 40 0 0 24 40 0 0 32 40 0 0 0 40 0 0 8 40 0 0 16 40 0 0 24 40 0 0 32 40\n"
           "names_y = 40\nname_pitch = 12\nname_h = 8\nname_extra = 40 60\nname_mark = 2 -1 9\n"
           "panel = 0 0 80 72 -2 72\nstage_pic = 120 80 -2 81\nstage_text = 60 30\ntag_stage = 4 60 70\n"
           "tag_cell = 2 30 4\ntag_same = 2 30 4\ntag_win = 0 16 0 14 8\nheader_dy = 8\nhead = 200 0 0 40 16\n";
}

u32 picture(mivo_renderer *r, int w, int h, u32 rgb) { return fe_flat_picture(r, w, h, rgb); }
void make_art(mivo_fe_art *a, mivo_renderer *r) { fe_make_art(a, r); }

struct screens : ::testing::Test {
    mivo_fe_paint paint;
    fe_scripts scripts{layout()};
    fe_content content{4, 4, 2};
    mivo_frontend f{};
    void SetUp() override {
        mivo_fe_init(&f, nullptr, false);
        mivo_fe_frame_end(&paint, nullptr);
        mivo_hit_begin();
        mivo_hit_begin();
    }
    void TearDown() override {
        mivo_fe_frame_end(&paint, nullptr);
        mivo_hit_begin();
        mivo_hit_begin();
        mivo_fe_set_bar_room(false);
        mivo_fe_paint_reset(&paint);
    }
    // Makes the fixture's scripts current again after an inner one's end.
    void restore() {
        mivo_content_set_engine_scripts(scripts.dir.path.c_str());
        mivo_menu_files_reset();
    }
    // One whole frame: the dispatch, the template texts and the frame's end.
    std::vector<poly_seen> frame(mivo_renderer *r, const mivo_fe_art *art) {
        auto q = record_polys(r, [&] {
            mivo_fe_draw(&f, art, &paint, r);
            mivo_fe_draw_text(&f, &paint, r, mivo_fe_screen_art(&f, art));
        });
        mivo_fe_frame_end(&paint, r);
        mivo_hit_begin();
        return q;
    }
    void menu(int rows, int sub) {
        f.screen = MIVO_FE_MENU;
        f.menu_count = rows;
        for (int i = 0; i < rows; i++) {
            f.menu_row[i] = mivo_fe_row{};
            f.menu_row[i].art = (s8)(i < 5 ? i : -1);
            f.menu_row[i].enabled = i != 2;
            snprintf(f.menu_row[i].label, sizeof f.menu_row[i].label, "ROW %d", i);
        }
        f.menu_intro.draw_sub = f.menu_intro.sub = sub;
        f.menu_intro.fade = 512, f.menu_intro.tube = 512;
        f.menu_intro.rows_y = 60 + 4 * 24;  // the rows at rest
    }
};

// What a Python program prints about the recorder's JSON, read as d; the error on failure.
std::string on_json(const std::vector<u8> &json, const std::string &body) {
    oracle_result res = python_oracle("import json, sys\nd = json.load(sys.stdin)\n" + body, json);
    return res.ok ? res.out : "error: " + res.error;
}

// Targets of the last finished frame: their kinds at the given points.
int kind_at(int x, int y) {
    int kind = 0, index = 0;
    return mivo_hit_find(x, y, &kind, &index) ? kind : 0;
}

TEST_F(screens, EveryScreenAndStepInBothLooksAtThreeWidths) {
    for (int w : {512, 640, 1280}) {
        mivo_renderer *r = mivo_gfx_create(w, 256);
        mivo_fe_art art;
        make_art(&art, r);
        for (const mivo_fe_art *a : {(const mivo_fe_art *)nullptr, (const mivo_fe_art *)&art}) {
            SCOPED_TRACE(std::to_string(w) + (a ? " art" : " template"));
            f.screen = MIVO_FE_TITLE, f.fade = 1024, f.blink_on = true;
            EXPECT_FALSE(frame(r, a).empty());
            // Every step at 640, the resting one at the other widths.
            bool steps = w == 640;
            for (int sub = steps ? 0 : 4; sub <= (steps ? 11 : 4); sub++) {
                menu(9, sub);
                frame(r, a);
            }
            f.menu_depth = 1;
            snprintf(f.menu_title, sizeof f.menu_title, "SOUND TEST");
            menu(3, 4);
            EXPECT_FALSE(frame(r, a).empty());
            f.menu_depth = 0;
            mivo_fe_open_free_play(&f);
            f.sel_intro.sub = f.sel_intro.draw_sub = 4;
            EXPECT_FALSE(frame(r, a).empty());
            mivo_fe_open_versus(&f);
            for (int sub = steps ? 0 : 4; sub <= (steps ? 12 : 4); sub++) {
                f.vs_intro.draw_sub = sub;
                frame(r, a);
            }
        }
        mivo_vs_custom_release(r);
        mivo_gfx_destroy(r);
    }
}

TEST_F(screens, TitleHalvesAndMirroredSlicesAt640) {
    mivo_renderer *r = mivo_gfx_create(640, 256);
    mivo_fe_art art;
    make_art(&art, r);
    f.screen = MIVO_FE_TITLE, f.fade = 1024, f.blink_on = false;
    frame(r, &art);
    std::vector<u32> drawn(mivo_gfx_pixels(r), mivo_gfx_pixels(r) + 640 * 256);
    // The halves composed alone at x 64 and 320.
    mivo_gfx_begin(r, 0);
    mivo_fe_sprite(r, art.title[0], 64, 0, 256, 256, 256, 256, 128);
    mivo_fe_sprite(r, art.title[1], 320, 0, 256, 256, 256, 256, 128);
    mivo_gfx_end(r);
    const u32 *want = mivo_gfx_pixels(r);
    int diff = 0;
    for (int y = 0; y < 256; y++)
        for (int x = 64; x < 576; x++)
            if (!(y >= 200 && y < 204 && x >= 164 && x < 172)) diff += drawn[y * 640 + x] != want[y * 640 + x];
    EXPECT_EQ(diff, 0);
    // The slices darken toward both edges and are not black next to the picture.
    auto red = [&](int x) { return (drawn[100 * 640 + x] >> 16) & 255; };
    auto blue = [&](int x) { return drawn[100 * 640 + x] & 255; };
    EXPECT_GT(red(63), red(30));
    EXPECT_GT(red(30), red(1));
    EXPECT_GT(red(63), 0u);
    EXPECT_GT(blue(576), blue(610));
    EXPECT_GT(blue(610), blue(638));
    mivo_gfx_destroy(r);

    // A 512-wide view draws no slices: nothing beyond the two halves and the legal piece.
    r = mivo_gfx_create(512, 256);
    make_art(&art, r);
    auto q = frame(r, &art);
    EXPECT_EQ(q.size(), 3u);
    mivo_gfx_destroy(r);
}

// The title shows one "press start" whatever is missing: the disc-art look letters it in the
// game's font, the template look in its own (with the game's lettering loaded and the title
// pictures missing, both drew theirs, 4 pixels apart).
TEST_F(screens, TitleShowsOnePrompt) {
    mivo_renderer *r = mivo_gfx_create(640, 256);
    mivo_fe_art full;
    make_art(&full, r);
    mivo_fe_art no_pictures = full, no_lettering = full;
    no_pictures.title[0] = no_pictures.title[1] = 0;
    no_lettering.font.tex = 0;
    const struct {
        const char *name;
        const mivo_fe_art *art;
    } looks[] = {{"disc art", &full}, {"no title pictures", &no_pictures}, {"no lettering", &no_lettering}, {"no art", nullptr}};
    f.screen = MIVO_FE_TITLE, f.fade = 1024, f.blink_on = true;
    for (const auto &look : looks) {
        const std::vector<mivo_ui_node> nodes = recorded_nodes([&] { frame(r, look.art); });
        EXPECT_EQ(node_boxes(nodes, "title.push").size(), 1u) << look.name;
    }
    mivo_gfx_destroy(r);
}

TEST_F(screens, MenuRowWithItsCursorFrameAndTargets) {
    mivo_renderer *r = mivo_gfx_create(512, 256);
    mivo_fe_art art;
    make_art(&art, r);
    menu(2, 4);
    f.menu_cursor = 0;
    frame(r, &art);
    std::vector<u32> drawn(mivo_gfx_pixels(r), mivo_gfx_pixels(r) + 512 * 256);
    int first = 0, shown = 0;
    int pitch = mivo_fe_menu_layout(&f, &paint, &first, &shown);
    int y = mivo_fe_menu_row0(&f, &paint);
    ASSERT_GT(y, 2);
    ASSERT_LT(y + pitch + 20, 256);
    EXPECT_EQ(shown, 2);
    // Row 0's word picture spans 200 .. 240 (frame 4 either side); the frame band is y - 2, 20 high.
    int l = 200 - 4, rt = 240 + 4, fy = y - 2;
    mivo_gfx_begin(r, 0);
    mivo_fe_fill(&paint, r, l - 1, fy, 2, 20, MIVO_TPL_YELLOW);
    mivo_fe_fill(&paint, r, rt, fy, 2, 20, MIVO_TPL_YELLOW);
    mivo_fe_outline(&paint, r, l + 1, fy, rt - 1, fy + 19, MIVO_TPL_YELLOW);
    mivo_gfx_end(r);
    const u32 *want = mivo_gfx_pixels(r);
    for (int yy = fy; yy < fy + 20; yy++) {
        EXPECT_EQ(drawn[yy * 512 + l - 1], want[yy * 512 + l - 1]) << yy;
        EXPECT_EQ(drawn[yy * 512 + rt + 1], want[yy * 512 + rt + 1]) << yy;
    }
    EXPECT_EQ(drawn[fy * 512 + 220], want[fy * 512 + 220]);
    EXPECT_EQ(kind_at(220, y + 4), MIVO_HIT_MENU);
    EXPECT_EQ(kind_at(220, y + pitch + 4), MIVO_HIT_MENU);
    // Steps 5 and 6 (the confirm and the rows leaving) have no targets.
    menu(2, 6);
    frame(r, &art);
    EXPECT_EQ(kind_at(220, y + 4), 0);
    mivo_gfx_destroy(r);
}

// The disc-art look's one road: a mod that carries the art keys and the layout keys that cut the
// disc's pictures. Over one synthetic disc whose content has the game's font metrics: with the
// mod the game's lettering is drawn from the disc's picture, the mode menu is the disc-art one
// (a row's word cut where only the mod's layout key says) and the HUD's art loads; with no such
// mod the menu is the template look, the HUD the art-free one and the words the stand-in's.
TEST_F(screens, AModsKeysBringTheDiscArtLook) {
    temp_dir t;
    ASSERT_TRUE(write_disc_folder(make_synthetic_disc(), t.file("disc")));
    ASSERT_TRUE(write_text_made(t.file("mods/art/mod.mvdt"), "[mod]\nname = \"Disc art\"\n"));
    ASSERT_TRUE(write_text_made(t.file("mods/art/assets/art/intl.mvdt"),
                                "[art]\nascii_font = DFS1/G_COMM_E.DFS 0\nmenu_sheet = DFS1/G_COMM_E.DFS 6\n"
                                "hud_sheet = DFS1/G_COMM_E.DFS 0\n"));
    ASSERT_TRUE(write_text_made(t.file("mods/art/data/layout/intl.mvdt"), "[menu]\nrow_e2 = 300 0 0 0 8 4\n"));
    fonts_folder fonts(mivo_font_gfx_ops());
    // The content's font metrics: 'A' 5 wide in a cell 8 high at the picture's corner.
    static mivo_content c;
    c = *mivo_content_get();
    std::memset(c.ui.font_glyph, MIVO_ASCIFONT_NO_GLYPH, sizeof c.ui.font_glyph);
    for (int z = 0; z < MIVO_ASCIFONT_SIZES; z++) c.ui.font_cell[z] = 8, c.ui.font_glyph[z]['A' - 32][2] = 5;
    c.ui.font_glyph[2]['A' - 32][0] = c.ui.font_glyph[2]['A' - 32][1] = 0;
    mivo_content_commit(&c);
    mivo_assets *assets = mivo_assets_open(t.file("disc").c_str());
    ASSERT_NE(assets, nullptr);
    mivo_renderer *r = mivo_gfx_create(512, 256);
    menu(3, 4);
    std::string seen;
    for (const bool with_mod : {true, false}) {
        setenv("MIVO_MODS", t.file(with_mod ? "mods" : "no-mods").c_str(), 1);
        mivo_modfiles_reset();
        mivo_menu_files_reset();
        mivo_fe_art art;
        mivo_fe_art_load(&art, assets, r);
        mivo_hud_art hud{};
        mivo_hud_art_load(&hud, assets, r);
        bool word = false;
        for (const poly_seen &q : frame(r, &art)) word |= art.sheet && q.tex == art.sheet && q.x[0] == 300.0f;
        const auto letters = record_polys(r, [&] { mivo_ascifont_draw(&art.font, r, 0, 0, 10, 10, "A", 2, 0); });
        char line[160];
        snprintf(line, sizeof line, "%s: disc-art menu %d, row word %d, HUD art %d, letters %s, A %d wide; ",
                 with_mod ? "mod" : "none", mivo_fe_screen_art(&f, &art), word, mivo_hud_art_ready(&hud),
                 letters.empty() ? "none" : letters[0].tex == art.font.tex ? "disc" : "stand-in",
                 mivo_ascifont_width("A", 2));
        seen += line;
        mivo_hud_art_free(&hud, r);
        mivo_fe_art_free(&art, r);
    }
    unsetenv("MIVO_MODS");
    mivo_modfiles_reset();
    restore();
    mivo_gfx_destroy(r);
    mivo_assets_close(assets);
    const int stand_in_a = mivo_ascifont_width("A", 2);
    EXPECT_EQ(seen, "mod: disc-art menu 1, row word 1, HUD art 1, letters disc, A 6 wide; none: disc-art menu 0, "
                    "row word 0, HUD art 0, letters stand-in, A " + std::to_string(stand_in_a) + " wide; ");
}

TEST_F(screens, TemplateMenuRolesInTheRecordersJson) {
    mivo_renderer *r = mivo_gfx_create(640, 256);
    menu(3, 4);
    f.menu_intro.rows_y = 120;  // "menu.rows_end": the rows at rest
    f.menu_cursor = 1;
    std::vector<u8> json = ui_json_of(640, 256, [&] { frame(r, nullptr); });
    ASSERT_FALSE(json.empty());
    // Rows 240 wide, pitch 24, frames 20 high, centred: top = (256 - 64 - 72) / 2 = 60.
    EXPECT_EQ(on_json(json, "fr = [n['box'] for n in d['nodes'] if n['kind'] == 'plate' and n['role'] == 'menu.frame']\n"
                            "hits = [n['box'] for n in d['nodes'] if n['kind'] == 'target']\n"
                            "print(len(fr), fr == hits, sorted(set(b[2] - b[0] for b in fr)), [b[1] for b in fr])\n"),
              "3 True [240] [60, 84, 108]\n");
    mivo_gfx_destroy(r);
}

TEST_F(screens, VersusTagsCellsPagerAndExitSteps) {
    mivo_renderer *r = mivo_gfx_create(512, 256);
    mivo_fe_art art;
    make_art(&art, r);
    mivo_fe_open_versus(&f);
    f.v_cursor[0] = f.v_cursor[1] = 0;
    f.v_picker = -1;
    f.vs_intro.draw_sub = 4;
    for (int c = 0; c < 14; c++) f.vs_intro.cell_x[c] = (s16)(40 + 60 * (c % 7));
    auto tags = [&](const std::vector<poly_seen> &q) {
        std::vector<int> v;
        for (const poly_seen &p : q)
            if (p.tex == art.vs_sheet && (p.row == 8 || p.row == 9)) v.push_back((int)p.v[0]);
        return v;
    };
    // 5 values: player 2's tag uses player 1's v; 6 values its own; 4 values no tags.
    EXPECT_EQ(tags(frame(r, &art)), (std::vector<int>{0, 0}));
    {
        std::string l = layout();
        l.replace(l.find("tag_win = 0 16 0 14 8"), 21, "tag_win = 0 16 0 14 8 30");
        fe_scripts s6{l};
        EXPECT_EQ(tags(frame(r, &art)), (std::vector<int>{30, 0}));
        l.replace(l.find("tag_win = 0 16 0 14 8 30"), 24, "tag_win = 0 16 0 14");
        fe_scripts s4{l};
        EXPECT_TRUE(tags(frame(r, &art)).empty());
    }
    restore();
    frame(r, &art);
    // Four dancers: four cell targets on the page, the later cells untargeted.
    EXPECT_EQ(kind_at(40 + 10, 80 + 10), MIVO_HIT_VERSUS);
    EXPECT_EQ(kind_at(40 + 60 * 3 + 10, 80 + 10), MIVO_HIT_VERSUS);
    EXPECT_EQ(kind_at(40 + 60 * 4 + 10, 80 + 10), 0);
    // The exit steps draw the screen without targets.
    for (int sub : {6, 7, 8}) {
        f.vs_intro.draw_sub = sub;
        EXPECT_FALSE(frame(r, &art).empty());
        EXPECT_EQ(kind_at(50, 90), 0) << sub;
    }
    mivo_gfx_destroy(r);
}

// Each player who has not left has its pulsing frame on its cell, the stage picker too: its
// tag stands on the stage picture, its cursor stays on its cell.
TEST_F(screens, VersusStagePickerKeepsItsCursorFrame) {
    mivo_renderer *r = mivo_gfx_create(512, 256);
    mivo_fe_art art;
    make_art(&art, r);
    mivo_fe_open_versus(&f);
    f.vs_intro.draw_sub = 4;
    for (int c = 0; c < 14; c++) f.vs_intro.cell_x[c] = (s16)(40 + 60 * (c % 7));
    f.v_cursor[0] = 2, f.v_cursor[1] = 3;
    f.v_phase[0] = f.v_phase[1] = 2;  // chosen: the frames at full shade
    // Player 1's frame: the untextured bars in full yellow over the cells' rows.
    auto frame_bars = [&] {
        std::vector<std::vector<int>> bars;
        for (const poly_seen &p : frame(r, &art))
            if (p.tex == 0 && (p.rgb[0] & 0xFFFFFF) == 0xFFFF00 && p.y[0] >= 70 && p.y[0] <= 215)
                bars.push_back({(int)p.x[0], (int)p.y[0], (int)p.x[2], (int)p.y[2]});
        return bars;
    };
    f.v_picker = -1;
    const std::vector<std::vector<int>> alone = frame_bars();
    ASSERT_EQ(alone.size(), 4u) << "a 2-pixel frame of four bars";
    f.v_picker = 0, f.v_phase[0] = 1;
    const std::vector<std::vector<int>> picking = frame_bars();
    for (const std::vector<int> &b : alone)
        EXPECT_NE(std::find(picking.begin(), picking.end(), b), picking.end())
            << "choosing the stage, player 1 keeps its frame: bar at " << b[0] << "," << b[1];
    f.v_picker = -1, f.v_phase[0] = 2, f.v_cursor[0] = 16;
    EXPECT_TRUE(frame_bars().empty()) << "a cursor on another page has no frame here";
    mivo_gfx_destroy(r);
}

TEST_F(screens, VersusWithNoCellsAndManyCells) {
    mivo_renderer *r = mivo_gfx_create(640, 256);
    mivo_fe_art art;
    make_art(&art, r);
    for (int dancers : {0, 20}) {
        fe_content c{dancers, 2};
        mivo_fe_open_versus(&f);
        f.vs_intro.draw_sub = 4;
        f.v_page = dancers ? 1 : 0;
        for (int k = 0; k < 14; k++) f.vs_intro.cell_x[k] = (s16)(40 + 60 * (k % 7));  // at rest
        frame(r, &art);
        EXPECT_EQ(kind_at(64 + 40 + 60 * 5 + 10, 80 + 10), dancers ? MIVO_HIT_VERSUS : 0);  // cell 19 of 20
        EXPECT_EQ(kind_at(64 + 40 + 60 * 6 + 10, 80 + 10), 0);
        f.v_page = 0;
        std::vector<mivo_ui_node> nodes(256);
        int count = 0;
        mivo_ui_record(nodes.data(), (int)nodes.size(), &count);
        frame(r, nullptr);
        mivo_ui_record(nullptr, 0, nullptr);
        int cells = 0;
        for (int i = 0; i < count; i++) cells += nodes[i].kind == MIVO_UI_PLATE && !strcmp(nodes[i].role, "versus.cell");
        EXPECT_EQ(cells, dancers ? 14 : 0);
    }
    mivo_gfx_destroy(r);
}

// The template versus shows a custom stage's select picture in its stage panel, as the disc-art
// look shows it in its stage box; a stage without one shows its words alone.
TEST_F(screens, VersusTemplateShowsACustomStagesSelectPicture) {
    mivo_renderer *r = mivo_gfx_create(512, 256);
    mivo_fe_open_versus(&f);
    f.vs_intro.draw_sub = 4;
    ASSERT_GT(mivo_fe_vs_stage_count(), 1);
    f.v_stage = 1;
    const int id = mivo_fe_vs_stage_id(1);
    ASSERT_TRUE(id >= 0 && id < MIVO_CUSTOM_PICS);
    const u32 pic = picture(r, 8, 4, 0x00FF00);
    mivo_vs_custom_pics *c = mivo_vs_custom();
    c->tried[id] = true, c->pic[id] = pic, c->w[id] = 8, c->h[id] = 4;
    auto drawn = [&] {
        int n = 0;
        for (const poly_seen &p : frame(r, nullptr)) n += p.tex == pic;
        return n;
    };
    EXPECT_EQ(drawn(), 1) << "the select picture in the template's stage panel";
    f.v_stage = 0;  // another stage: its own picture (none), not this one
    c->tried[mivo_fe_vs_stage_id(0)] = true;
    EXPECT_EQ(drawn(), 0);
    c->pic[id] = 0, c->tried[id] = c->tried[mivo_fe_vs_stage_id(0)] = false;
    mivo_gfx_destroy(r);
}

// The template versus shows the costume each confirmed player chose, and none before the confirm.
TEST_F(screens, VersusShowsTheChosenCostume) {
    mivo_renderer *r = mivo_gfx_create(512, 256);
    mivo_fe_open_versus(&f);
    f.vs_intro.draw_sub = 4;
    f.v_phase[0] = 1, f.v_costume[0] = 1;  // player 1 confirmed the other costume
    f.v_phase[1] = 0, f.v_costume[1] = 0;  // player 2 still choosing
    std::vector<mivo_ui_node> nodes(256);
    int count = 0;
    mivo_ui_record(nodes.data(), (int)nodes.size(), &count);
    frame(r, nullptr);
    mivo_ui_record(nullptr, 0, nullptr);
    std::vector<std::string> shown;
    for (int i = 0; i < count; i++)
        if (nodes[i].kind == MIVO_UI_TEXT && !strcmp(nodes[i].role, "versus.costume")) shown.push_back(nodes[i].text);
    EXPECT_EQ(shown, (std::vector<std::string>{std::string(mivo_tr_text("tpl.costume")) + " B"}));
    // The disc-art look marks the other costume on the confirmed player's cell.
    mivo_fe_art art;
    make_art(&art, r);
    for (int k = 0; k < 14; k++) f.vs_intro.cell_x[k] = (s16)(40 + 60 * (k % 7));  // at rest
    mivo_ui_record(nodes.data(), (int)nodes.size(), &count);
    frame(r, &art);
    mivo_ui_record(nullptr, 0, nullptr);
    shown.clear();
    for (int i = 0; i < count; i++)
        if (nodes[i].kind == MIVO_UI_TEXT && !strcmp(nodes[i].role, "versus.costume"))
            shown.push_back(std::to_string(nodes[i].row) + nodes[i].text);
    EXPECT_EQ(shown, (std::vector<std::string>{"0B"}));
    mivo_gfx_destroy(r);
}

TEST_F(screens, LayoutQueriesEdgeCases) {
    mivo_renderer *r = mivo_gfx_create(640, 256);
    mivo_fe_set_help_reserve(-5);
    EXPECT_EQ(mivo_fe_help_reserve(), 0);
    mivo_fe_set_help_reserve(0);
    {
        // Without a row pitch: the rows above the bar and the end gap never divide by it.
        fe_scripts none{"[select]\nrows_shown = 6\nrow0_y = 400\n[bar]\nh = 24\n"};
        EXPECT_EQ(mivo_fe_sel_rows_above_bar(r), 0);
        mivo_fe_set_bar_room(true);
        EXPECT_EQ(mivo_fe_sel_rows_above_bar(r), 1);  // room negative
        EXPECT_EQ(mivo_fe_sel_end_gap(r), 0);
        mivo_fe_set_bar_room(false);
    }
    // Zones: body top 48; the disc-art list at 64 + (640 - 512) / 2 .. + 200, the template's names
    // column 80 either side of the composition's middle (240 .. 400).
    {
        fe_scripts z{"[select]\nbody_top = 48\nlist = 64 200\n[tpl_select]\nlist = 80 52 16 12\n[bar]\nh = 24\n"};
        const struct {
            int x, y;
            bool art;
            int zone;
        } cases[] = {{10, 40, true, MIVO_FE_ZONE_NONE},     {127, 100, true, MIVO_FE_ZONE_LEFT},
                     {128, 100, true, MIVO_FE_ZONE_LIST},   {328, 100, true, MIVO_FE_ZONE_RIGHT},
                     {239, 100, false, MIVO_FE_ZONE_LEFT},  {240, 100, false, MIVO_FE_ZONE_LIST},
                     {399, 100, false, MIVO_FE_ZONE_LIST},  {400, 100, false, MIVO_FE_ZONE_RIGHT}};
        for (const auto &c : cases)
            EXPECT_EQ(mivo_fe_sel_zone_at(r, c.x, c.y, c.art), c.zone) << c.x << ", " << c.y << (c.art ? " disc art" : "");
        mivo_fe_set_bar_room(true);
        EXPECT_EQ(mivo_fe_sel_zone_at(r, 128, 240, true), MIVO_FE_ZONE_NONE);
        mivo_fe_set_bar_room(false);
    }
    restore();
    // The menu's bottom: below the last row's frame for a built-in row, the text cell otherwise.
    menu(2, 4);
    int row0 = mivo_fe_menu_row0(&f, &paint), first = 0, shown = 0;
    int pitch = mivo_fe_menu_layout(&f, &paint, &first, &shown);
    EXPECT_EQ(mivo_fe_menu_bottom(&f, &paint), row0 + pitch + 20 - 2);
    mivo_gfx_destroy(r);
}

TEST_F(screens, DancerCardOpenClosedAndTooLow) {
    mivo_renderer *r = mivo_gfx_create(512, 256);
    mivo_fe_art art;
    make_art(&art, r);
    art.sel_portrait[0] = picture(r, 64, 100, 0xFF0000);
    art.sel_portrait_w[0] = 64, art.sel_portrait_h[0] = 100;
    EXPECT_FALSE(mivo_fe_dancer_card_open(&f, -1));
    EXPECT_FALSE(mivo_fe_dancer_card_open(&f, 99));
    for (int h : {13, 12, 0, 60}) {
        auto q = record_polys(r, [&] { mivo_fe_draw_dancer_card(&art, &paint, r, &f, 0, 10, 10, 40, h); });
        EXPECT_FALSE(q.empty()) << h;
    }
    auto q = record_polys(r, [&] { mivo_fe_draw_dancer_card(&art, &paint, r, &f, 99, 10, 10, 40, 60); });
    EXPECT_TRUE(q.empty());
    mivo_gfx_destroy(r);
}

TEST_F(screens, CustomStagePictureReaderRefusesWhatIsNotASmallRegularFile) {
    temp_dir t;
    write_file_bytes(t.file("ok.png"), {1, 2, 3});
    mkdir(t.file("folder").c_str(), 0700);
    ASSERT_EQ(mkfifo(t.file("pipe").c_str(), 0600), 0);
    {
        FILE *big = fopen(t.file("big.png").c_str(), "wb");
        ASSERT_TRUE(big);
        ASSERT_EQ(ftruncate(fileno(big), 50l * 1024 * 1024), 0);  // sparse: nothing written
        fclose(big);
    }
    blob b{};
    EXPECT_TRUE(mivo_fe_read_stage_picture("S1", t.file("ok.png").c_str(), &b));
    EXPECT_EQ(b.size, 3u);
    blob_free(&b);
    for (const char *name : {"missing.png", "folder", "pipe", "big.png"}) {
        u32 mark = mivo_log_count();
        EXPECT_FALSE(mivo_fe_read_stage_picture("S1", t.file(name).c_str(), &b)) << name;
        EXPECT_EQ(b.data, nullptr);
        EXPECT_NE(logged_since(mark).find("select_image"), std::string::npos) << name;
    }
    // Stage ids without a slot and stages without a definition give no picture, tried once.
    mivo_renderer *r = mivo_gfx_create(64, 64);
    int w = -1, h = -1;
    EXPECT_EQ(mivo_fe_vs_custom_pic(r, 64, "S1", &w, &h), 0u);
    EXPECT_EQ(mivo_fe_vs_custom_pic(r, -1, "S1", &w, &h), 0u);
    EXPECT_EQ(mivo_fe_vs_custom_pic(r, 5, "NOPE", &w, &h), 0u);
    EXPECT_TRUE(mivo_vs_custom()->tried[5]);
    mivo_vs_custom_release(r);
    EXPECT_FALSE(mivo_vs_custom()->tried[5]);
    mivo_gfx_destroy(r);
}

struct select_screen : screens {
    mivo_renderer *r = nullptr;
    mivo_fe_art art{};
    // A view w wide with the synthetic art (the previous one destroyed).
    mivo_renderer *view(int w) {
        mivo_gfx_destroy(r);
        r = mivo_gfx_create(w, 256);
        make_art(&art, r);
        return r;
    }
    void TearDown() override {
        mivo_gfx_destroy(r);
        screens::TearDown();
    }
    void at_rest(int sub) {
        mivo_fe_open_free_play(&f);
        f.kind = MIVO_KIND_LADDER;
        f.free_play = false, f.fp_phase = 0;
        mivo_sel_intro &s = f.sel_intro;
        s.sub = s.draw_sub = sub, s.draw_confirm = s.confirm = 0;
        s.list_x[0] = 0, s.list_y[0] = 0, s.list_x[1] = 300, s.list_y[1] = 0, s.centre_x = 200, s.centre_y = 0;
        s.band_w = 0, s.curtain[0] = s.curtain[1] = 0, s.shake_x = s.shake_y = 0;
        s.sway[0] = s.sway[1] = s.sway[2] = 0;
        f.sel_top = 0, f.sel_scroll = 0;
    }
};

// x of the polygons of colour rgb one pixel wide (the frames' columns).
std::vector<int> columns(const std::vector<poly_seen> &q, u32 rgb) {
    std::vector<int> xs;
    for (const poly_seen &p : q)
        if (!p.tex && p.n == 4 && (p.rgb[0] & 0xFFFFFF) == rgb && p.x[1] - p.x[0] == 1 && p.y[2] - p.y[0] > 100)
            xs.push_back((int)p.x[0]);
    return xs;
}

TEST_F(select_screen, SidePanelsMoveOutwardOnWideViews) {
    fe_content c{10, 2};
    for (int w : {512, 640}) {
        view(w);
        at_rest(4);
        ASSERT_TRUE(mivo_fe_screen_art(&f, &art));
        auto q = frame(r, &art);
        // The left frame's columns at the panel's x + 12 and + 10, then its outlines' sides; the
        // right's at the panel's x + 320 .. 326.
        int ox = (w - 512) / 2, d = w >= 514 ? (w - 512) / 4 : 0;
        auto yellow = columns(q, 0xFFFF00);
        ASSERT_EQ(yellow.size(), 6u) << w;
        EXPECT_EQ(yellow[0], ox - d + 12);
        EXPECT_EQ(yellow[1], ox - d + 10);
        auto red = columns(q, 0xFF0000);
        ASSERT_EQ(red.size(), 8u) << w;
        EXPECT_EQ(red[0], ox + d + 320);
        EXPECT_EQ(red[3], ox + d + 326);
    }
}

TEST_F(select_screen, ClosedRightSideStretchesItsNoiseColumnToTheViewsEdge) {
    fe_content c{10, 2};
    // The column stands at the composition's x 511 and reaches the right edge, "select.fill_h"
    // rows down from the side's top; on a 512-wide view there is none.
    for (int w : {512, 640}) {
        view(w);
        at_rest(4);
        f.sel_intro.curtain[1] = (s16)mivo_lay_i("select.body_h", 0);  // the right side closed
        ASSERT_TRUE(mivo_fe_screen_art(&f, &art));
        auto q = frame(r, &art);
        int ox = (w - 512) / 2, rows = 0;
        for (const poly_seen &p : q)
            if (p.tex == art.sel_noise && (int)p.x[0] == ox + 511) {
                EXPECT_EQ((int)p.x[1], w);
                rows += (int)(p.y[2] - p.y[0]);
            }
        EXPECT_EQ(rows, w > 512 ? mivo_lay_i("select.fill_h", 0) : 0) << w;
    }
}

TEST_F(select_screen, RowCutByTheBarKeepsItsTargetWithEightPixels) {
    fe_content c{10, 2};
    view(512);
    mivo_fe_set_bar_room(true);
    at_rest(4);
    f.sel_shown = 8;
    ASSERT_EQ(mivo_fe_sel_shown(&f), 8);
    // Bar top 256 - 24 = 232: row 8 begins at 60 + 160 = 220, 12 pixels above it.
    frame(r, &art);
    EXPECT_EQ(kind_at(210, 225), MIVO_HIT_SELECT);
    EXPECT_EQ(kind_at(210, 233), 0);
    // Below the bar the list is black.
    EXPECT_EQ(mivo_gfx_pixels(r)[240 * 512 + 210] & 0xFFFFFF, 0u);
    {
        std::string l = layout();
        l.replace(l.find("row0_y = 60\nrow_pitch = 20"), 11, "row0_y = 66");  // 6 pixels above the bar
        fe_scripts s{l};
        frame(r, &art);
        EXPECT_EQ(kind_at(210, 229), 0);
        EXPECT_EQ(kind_at(210, 215), MIVO_HIT_SELECT);
    }
    restore();
}

TEST_F(select_screen, HoldingSelectTurnsTheCostumeIconRose) {
    fe_content c{3, 2};
    view(512);
    auto has = [](const std::vector<poly_seen> &q, u32 rgb) {
        for (const poly_seen &p : q)
            if (!p.tex && (p.rgb[0] & 0xFFFFFF) == rgb) return true;
        return false;
    };
    at_rest(4);
    auto q = frame(r, &art);
    EXPECT_TRUE(has(q, 0x60C0FF));
    EXPECT_FALSE(has(q, 0xFF60C0));
    f.held = 4096;
    q = frame(r, &art);
    EXPECT_TRUE(has(q, 0xFF60C0));
    EXPECT_FALSE(has(q, 0x60C0FF));
    EXPECT_EQ(kind_at(30, 10), MIVO_HIT_COSTUME);  // at the header's point (0, 0)
    // During the second pick SELECT changes nothing.
    f.free_play = true, f.fp_phase = 1;
    EXPECT_FALSE(mivo_fe_sel_costume_preview(&f));
}

TEST_F(select_screen, KindZeroIsDrawnInTheTemplateLook) {
    fe_content c{3, 2};
    view(512);
    at_rest(4);
    f.kind = 0;
    EXPECT_FALSE(mivo_fe_screen_art(&f, &art));
    auto q = frame(r, &art);
    for (const poly_seen &p : q) EXPECT_NE(p.tex, art.sel_sheet);
    EXPECT_FALSE(q.empty());
}

TEST_F(select_screen, AddedDancersGetTextNamesAndNamePlates) {
    // D0 and D1 hold picture indices 10 and 14 (places in the order's list of pictures).
    fe_scripts order{layout(), "[select]\nslots = A B C E F G H I J K D0 L M N D1\n"};
    fe_content c{2, 2};
    view(512);
    at_rest(4);
    f.slot = 0;
    ASSERT_EQ(mivo_fe_slot_art(0), 10);
    ASSERT_EQ(mivo_fe_slot_art(1), 14);
    std::vector<u8> json = ui_json_of(512, 256, [&] { frame(r, &art); });
    ASSERT_FALSE(json.empty());
    EXPECT_EQ(on_json(json, "print(sorted(n['role'] + ':' + n['text'] for n in d['nodes'] if n['kind'] == 'text'))\n"),
              "['select.name:D0', 'select.name:D1', 'select.plate:D0']\n");
    restore();
}

TEST_F(screens, EachPictureMissingAloneAndOddWidths) {
    for (int w : {513, 514, 4096}) {
        mivo_renderer *r = mivo_gfx_create(w, 256);
        mivo_fe_art full;
        make_art(&full, r);
        std::vector<u32 *> fields = {&full.title[0], &full.title[1], &full.title_legal, &full.font.tex, &full.panel,
                                     &full.sheet, &full.menu_noise, &full.sel_sheet, &full.vs_sheet, &full.vs_panel,
                                     &full.vs_cell[0], &full.vs_stage[0]};
        for (size_t k = 0; k <= fields.size(); k++) {
            if (w == 4096 && k > 0) break;  // the widest view once, with everything
            mivo_fe_art art = full;
            if (k < fields.size()) *(u32 *)((u8 *)&art + ((u8 *)fields[k] - (u8 *)&full)) = 0;
            f.screen = MIVO_FE_TITLE, f.fade = 1024, f.blink_on = true;
            frame(r, &art);
            menu(3, 4);
            frame(r, &art);
            mivo_fe_open_free_play(&f);
            f.sel_intro.sub = f.sel_intro.draw_sub = 4;
            frame(r, &art);
            mivo_fe_open_versus(&f);
            f.vs_intro.draw_sub = 4;
            EXPECT_FALSE(frame(r, &art).empty());
        }
        mivo_vs_custom_release(r);
        mivo_gfx_destroy(r);
    }
}

// The OpenGL back end (Mesa's llvmpipe under Xvfb) draws every screen in both looks as the
// software renderer does, but for texel choice on the edges of stretched pictures.
TEST_F(screens, SoftwareAndOpenGLAgree) {
    gl_context ctx(GL_KIND_CORE);
    if (!ctx.ok()) GTEST_SKIP() << "no OpenGL context: " << SDL_GetError();
    char err[256];
    mivo_gl *gl = mivo_gl_create(gl_context::getproc, 640, 256, err, sizeof err);
    ASSERT_TRUE(gl) << err;
    mivo_renderer *r = mivo_gfx_create(640, 256);
    mivo_fe_art art;
    make_art(&art, r);
    auto shot = [&](bool on, const mivo_fe_art *a) {
        mivo_gfx_attach_gl(r, on ? gl : nullptr);
        frame(r, a);
        std::vector<u32> px(mivo_gfx_pixels(r), mivo_gfx_pixels(r) + 640 * 256);
        mivo_gfx_attach_gl(r, nullptr);
        return px;
    };
    for (const mivo_fe_art *a : {(const mivo_fe_art *)nullptr, (const mivo_fe_art *)&art})
        for (int screen = 0; screen < 4; screen++) {
            if (screen == MIVO_FE_TITLE) f.screen = MIVO_FE_TITLE, f.fade = 1024, f.blink_on = true;
            if (screen == MIVO_FE_MENU) menu(5, 4);
            if (screen == MIVO_FE_SELECT) mivo_fe_open_free_play(&f), f.sel_intro.sub = f.sel_intro.draw_sub = 4;
            if (screen == MIVO_FE_VERSUS) mivo_fe_open_versus(&f), f.vs_intro.draw_sub = 4;
            mivo_tpl_set_clock(0);
            auto soft = shot(false, a);
            mivo_tpl_set_clock(0);
            auto hard = shot(true, a);
            int far = 0;
            for (size_t i = 0; i < soft.size(); i++)
                for (int sh = 0; sh < 24; sh += 8)
                    if (std::abs((int)((soft[i] >> sh) & 255) - (int)((hard[i] >> sh) & 255)) > 8) {
                        far++;
                        break;
                    }
            EXPECT_LT(far, (int)soft.size() / 100) << "screen " << screen << (a ? " art" : " template");
        }
    mivo_gfx_destroy(r);
    mivo_gl_destroy(gl);
}

}  // namespace
