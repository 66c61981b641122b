// The Dance View's menu steps, presets and cameras, without a round: wraps of every row, the
// presets' slots (a move past the table stays empty), the hand-held camera's limits and the
// random own shots that never repeat; without the disc's front-end data the menu says that it
// needs the disc.
#include "shell/dance_view.h"
#include "shell/boot.h"

#include "fixtures/synthetic_disc.h"
#include "fixtures/temp_dir.h"
#include "format/assets.h"
#include "frontend/button_icons.h"
#include "script/art.h"
#include "script/layout.h"

#include "game/battle.h"
#include "model/anim.h"
#include "script/mvdt.h"
#include "gfx/gfx.h"
#include "ui/ui_record.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

mivo_dance_view fresh(bool own = true) {
    mivo_dance_view v{};
    mivo_dview_start(&v, nullptr, nullptr, 3, own);
    return v;
}

void press(mivo_dance_view &v, u32 button) {
    mivo_dview_frame(&v, button, nullptr, nullptr);
    mivo_dview_frame(&v, 0, nullptr, nullptr);
}

} // namespace

TEST(DanceView, RowsWrap) {
    mivo_dance_view v = fresh();
    EXPECT_TRUE(v.active && v.menu);
    EXPECT_EQ(v.speed, 30);
    mivo_dview_row_step(&v, 0, -1);
    EXPECT_EQ(v.slot[0], 65);
    mivo_dview_row_step(&v, 0, 1);
    EXPECT_EQ(v.slot[0], -1);
    v.speed = 60;
    mivo_dview_row_step(&v, MIVO_DVIEW_ROW_SPEED, 1);
    EXPECT_EQ(v.speed, 4);
    mivo_dview_row_step(&v, MIVO_DVIEW_ROW_SPEED, -1);
    EXPECT_EQ(v.speed, 60);
    mivo_dview_row_step(&v, MIVO_DVIEW_ROW_CAMERA, -1);
    EXPECT_EQ(v.cam, 10);
    EXPECT_GT(v.cam, mivo_dview_last_fixed_camera(&v));
    mivo_dance_view d = fresh(false);
    mivo_dview_row_step(&d, MIVO_DVIEW_ROW_CAMERA, -1);
    EXPECT_EQ(d.cam, 3 + 22);
    EXPECT_GT(d.cam, mivo_dview_last_fixed_camera(&d));
    // Menu rows: up from 0 reaches 18, down from 18 returns to 0.
    press(v, MIVO_PAD_UP);
    EXPECT_EQ(v.row, 18);
    press(v, MIVO_PAD_DOWN);
    EXPECT_EQ(v.row, 0);
    press(v, MIVO_PAD_RIGHT);
    EXPECT_EQ(v.slot[0], 0);
    EXPECT_TRUE(mivo_dview_frame(&v, MIVO_PAD_START, nullptr, nullptr));
    EXPECT_FALSE(v.active);
}

TEST(DanceView, Presets) {
    mivo_dance_view v = fresh();
    for (int k = 0; k < 8; k++) v.preset_base[k] = (u8)(9 * k);
    v.slot[12] = 7;
    v.preset = 1;
    mivo_dview_fill_preset(&v);
    for (int k = 0; k < 8; k++) EXPECT_EQ(v.slot[k], 9 * k);
    EXPECT_EQ(v.slot[12], 7);
    v.preset = 64;
    mivo_dview_fill_preset(&v);
    for (int k = 0; k < 7; k++) EXPECT_EQ(v.slot[k], 9 * k + k);
    EXPECT_EQ(v.slot[7], -1);  // 63 + 6: past the last move, left empty
    v.preset = 0;
    mivo_dview_fill_preset(&v);
    for (s16 s : v.slot) EXPECT_EQ(s, -1);
}

// A dancer that has a clip of its own for none of the content's moves (here: no clips at all)
// gets none in its slots: stepping a slot finds only the empty one, a route leaves every slot
// empty, and the count the menu tells by is 0.
TEST(DanceView, ADancerWithoutTheMovesGetsNoneInItsSlots) {
    std::unique_ptr<mivo_battle_state> b(new mivo_battle_state());
    mivo_anim none{};
    b->anim[0] = &none;
    mivo_dance_view v{};
    mivo_dview_start(&v, b.get(), nullptr, 3, true);
    EXPECT_EQ(v.moves_ok, 0);
    mivo_dview_row_step(&v, 0, 1);
    EXPECT_EQ(v.slot[0], -1) << "a slot stepped to a move the dancer cannot dance";
    mivo_dview_row_step(&v, 0, -1);
    EXPECT_EQ(v.slot[0], -1);
    for (int k = 0; k < 8; k++) v.preset_base[k] = (u8)k;
    v.preset = 1;
    mivo_dview_fill_preset(&v);
    for (s16 s : v.slot) EXPECT_EQ(s, -1);
}

TEST(DanceView, HandHeldCameraLimits) {
    mivo_dance_view v = fresh();
    v.free_cam = true;
    for (int i = 0; i < 100; i++) {
        mivo_dview_frame(&v, (u32)MIVO_PAD_DOWN | (u32)MIVO_DVIEW_ZOOM_OUT, nullptr, nullptr);
    }
    EXPECT_EQ(v.pitch, 896);
    EXPECT_EQ(v.dist, 6000);
    mivo_dview_wheel(&v, 100);
    EXPECT_EQ(v.dist, 2000);
    EXPECT_TRUE(mivo_dview_places_camera(&v));
    mivo_camera_placement p = mivo_dview_placement(&v, 0);
    f32 dx = p.eye.x - p.target.x, dy = p.eye.y - p.target.y, dz = p.eye.z - p.target.z;
    EXPECT_NEAR(std::sqrt(dx * dx + dy * dy + dz * dz), 2000.0f, 1.0f);
}

// The view's orbiting own shot turns at each picture's own time: pictures faster than the
// game's ticks, drawn between the view's frames (every second tick), each stand further round
// than the one before; the console's look turns it with the frames.
TEST(DanceView, AnOrbitingShotTurnsWithEveryPicture) {
    std::string res;
    for (bool smooth : {true, false}) {
        mivo_dance_view v = fresh();
        v.cam = 9, v.own_shot = MIVO_DVIEW_OWN_SHOTS - 1;   // the shot that turns
        std::unique_ptr<mivo_battle_state> b(new mivo_battle_state());
        std::unique_ptr<mivo_battle_setup> s(new mivo_battle_setup());
        s->battle = b.get();
        b->render_smooth = smooth;
        int ahead = 0, still = 0, back = 0;
        double last = -1e9;
        for (int i = 1; i < 200; i++) {
            const double at = 2 + i * 60.0 / 144.0;
            while (b->clock.tick < (u32)at) mivo_dview_step(&v, 0, b.get(), nullptr);
            b->render_sub = smooth ? (f32)(at - (u32)at) : 0;
            mivo_dview_camera(&v, s.get());
            const double yaw = std::atan2((double)s->camera.eye.x, (double)s->camera.eye.z);
            ahead += yaw > last, still += yaw == last, back += yaw < last;
            last = yaw;
        }
        res += std::string(res.empty() ? "" : "; ") + (smooth ? "smooth: " : "console: ") + std::to_string(back) + " back, " +
               (still > ahead ? "mostly still" : still ? "some still" : "none still");
    }
    EXPECT_EQ(res, "smooth: 0 back, none still; console: 0 back, mostly still");
}

TEST(DanceView, RandomOwnShotsNeverRepeat) {
    mivo_dance_view v = fresh();
    v.row = MIVO_DVIEW_ROW_CAMERA;
    press(v, MIVO_PAD_LEFT);
    ASSERT_EQ(v.cam, 10);
    int last = v.own_shot, changes = 0;
    for (int i = 0; i < 4000; i++) {
        mivo_dview_frame(&v, 0, nullptr, nullptr);
        if (v.own_shot != last) {
            EXPECT_EQ(v.own_t, 0);
            changes++;
        }
        last = v.own_shot;
    }
    EXPECT_EQ(changes, 4000 * 2 / 400);
}

// The shell's side: a start keeps the loaded font and art, the step leaves on START, the
// view's own camera is built into the set-up, and the menu draws without content or layout.
TEST(DanceView, ShellStepCameraAndMenu) {
    mivo_dance_view v{};
    v.ui = 77;
    mivo_dview_start(&v, nullptr, nullptr, 0, true);
    EXPECT_EQ(v.ui, 77u);
    v.ui = 0;
    for (int tick = 0; tick < 4; tick++) EXPECT_FALSE(mivo_dview_step(&v, 0, nullptr, nullptr));
    EXPECT_TRUE(mivo_dance_view_menu_keys(&v));
    v.free_cam = true;
    v.yaw = 1024;
    mivo_battle_setup s{};
    mivo_dview_camera(&v, &s);
    EXPECT_NEAR(s.camera.eye.x, 3500, 1);
    EXPECT_NEAR(s.camera.target.y, 752, 0.01);
    v.free_cam = false;
    mivo_renderer *r = mivo_gfx_create(512, 256);
    ASSERT_NE(r, nullptr);
    for (int row : {0, (int)MIVO_DVIEW_ROW_CAMERA, (int)MIVO_DVIEW_ROW_FREE}) {
        v.row = row;
        mivo_gfx_begin(r, 0);
        mivo_dview_draw(&v, r);
        mivo_gfx_end(r);
    }
    mivo_gfx_destroy(r);
    EXPECT_TRUE(mivo_dview_step(&v, MIVO_PAD_START, nullptr, nullptr));
    EXPECT_FALSE(v.active);
}

// Without the disc's front-end data (no content loaded) the menu has no words: a template panel
// at the foot of the console screen, wholly inside the view and below its middle (clear of the
// dancer), says that the menu needs the disc and how to leave.
TEST(DanceView, WithoutTheDiscsDataTheMenuSaysItNeedsTheDisc) {
    mivo_dance_view v{};
    mivo_dview_start(&v, nullptr, nullptr, 0, true);
    ASSERT_TRUE(v.active && v.menu);
    const int sizes[][2] = {{640, 480}, {1280, 720}, {720, 1280}};
    for (const int *size : sizes) {
        mivo_renderer *r = mivo_gfx_create(size[0], size[1]);
        ASSERT_NE(r, nullptr);
        mivo_view view{};
        mivo_view_for(size[0], size[1], &view);
        mivo_gfx_set_view(r, view.view_w, view.view_h);
        mivo_gfx_set_view_y0(r, -view.y_shift);
        std::vector<mivo_ui_node> nodes(64);
        int count = 0;
        mivo_gfx_begin(r, 0);
        mivo_ui_record(nodes.data(), (int)nodes.size(), &count);
        mivo_dview_draw(&v, r);
        mivo_ui_record(nullptr, 0, nullptr);
        mivo_gfx_end(r);
        int plates = 0, texts = 0;
        for (int i = 0; i < count; i++) {
            const mivo_ui_node &n = nodes[i];
            if (std::string(n.role) != "dview.needs_disc") continue;
            (n.kind == MIVO_UI_PLATE ? plates : texts)++;
            EXPECT_TRUE(n.x0 >= 0 && n.x1 <= mivo_gfx_width(r) && n.y0 >= mivo_gfx_view_top(r) &&
                        n.y1 <= mivo_gfx_view_bottom(r))
                << size[0] << " x " << size[1] << ": [" << n.x0 << ", " << n.y0 << ", " << n.x1 << ", " << n.y1 << "]";
            EXPECT_GT(n.y0, mivo_gfx_origin_y(r) + 128) << size[0] << " x " << size[1];
        }
        EXPECT_EQ(plates, 1) << size[0] << " x " << size[1];
        EXPECT_EQ(texts, 2) << size[0] << " x " << size[1];
        mivo_gfx_destroy(r);
    }
}

// The content's number format is used only with one int conversion (flags, a width and a
// precision of two digits at most); anything else prints the number.
TEST(DanceView, NumberFormatFromTheContent) {
    const struct {
        const char *fmt, *want;
    } rows[] = {{"No.%d", "No.7"}, {"%d", "7"},          {"%s", "7"},        {"%d %n", "7"},   {"%x%d", "7"},
                {"", "7"},         {nullptr, "7"},       {"NO.%2d", "NO. 7"}, {"%03d", "007"}, {"%-3d|", "7  |"},
                {"%.2d", "07"},    {"100%% %d", "100% 7"}, {"%999d", "7"},     {"%2d%2d", "7"}, {"%ld", "7"},
                {"%", "7"},        {"%2", "7"},          {"%%", "7"}};
    for (const auto &r : rows) {
        char out[32];
        mivo_dview_number(out, sizeof out, r.fmt, 7);
        EXPECT_STREQ(out, r.want) << (r.fmt ? r.fmt : "(null)");
    }
}

// At start-up the Dance View's art is loaded and its sheet becomes the front end's button
// pictures; a start without the art leaves the front end none.
TEST(DanceViewArt, ItsSheetBecomesTheFrontEndsButtonPictures) {
    temp_dir d;
    ASSERT_TRUE(write_disc_folder(make_synthetic_disc(), d.file("disc")));
    mivo_app a{};
    a.assets = mivo_assets_open(d.file("disc").c_str());
    ASSERT_NE(a.assets, nullptr);
    a.r = mivo_gfx_create(320, 240);
    const int entry = 0;  // the select archive's picture stands for the sheet
    ASSERT_TRUE(mivo_art_set("dview_ui", "DFS1/SELECT_E.BPE", &entry, 1));
    mivo_boot_dance_view_art(&a);
    EXPECT_NE(a.dance.view.ui, 0u);
    EXPECT_EQ(mivo_fe_button_sheet(), a.dance.view.ui);
    mivo_dview_free(&a.dance.view, a.r);
    mivo_art_set("dview_ui", nullptr, nullptr, 0);
    mivo_boot_dance_view_art(&a);
    EXPECT_EQ(mivo_fe_button_sheet(), 0u);
    mivo_dview_free(&a.dance.view, a.r);
    mivo_gfx_destroy(a.r);
    mivo_assets_close(a.assets);
    mivo_menu_files_reset();
}

// The engine's layout file places the whole menu: every key the menu reads is there with its
// values (a missing key would stack the rows at the screen's top), the slot rows stay on the
// screen, the label rows go down, and the bottom bar's labels stand clear of their glyphs.
TEST(DanceView, EngineLayoutPlacesTheMenu) {
    const struct {
        const char *key;
        int least;
    } keys[] = {{"steps", 3},     {"arrow", 3},        {"step_hit", 3},  {"labels", 8},   {"value_rows", 4},
                {"arrow_values", 3}, {"value_hit", 2}, {"bottom", 4},    {"free_text", 2}};
    char err[256] = "";
    mvdt *f = mvdt_load(MIVO_SCRIPTS_DIR "/data/layout/intl.mvdt", err, sizeof err);
    ASSERT_NE(f, nullptr) << err;
    const int sec = mvdt_section(f, "dview");
    ASSERT_GE(sec, 0) << "no [dview] section";
    s64 v[16];
    for (const auto &k : keys) EXPECT_GE(mvdt_ints(f, sec, k.key, v, 16), k.least) << k.key;
    ASSERT_EQ(mvdt_ints(f, sec, "steps", v, 16), 3);
    EXPECT_GT(v[2], 0) << "the slot rows step down";
    EXPECT_LE(v[1] + (MIVO_DVIEW_SLOTS - 1) * v[2], 256 - 16);
    ASSERT_EQ(mvdt_ints(f, sec, "labels", v, 16), 8);
    for (int i = 1; i < 8; i++) EXPECT_GT(v[i], v[i - 1]) << "label row " << i;
    ASSERT_EQ(mvdt_ints(f, sec, "bottom", v, 16), 4);
    EXPECT_GE(v[3], mivo_fe_keycap_width("ENTER")) << "a key cap before its label";
    mvdt_free(f);
}
