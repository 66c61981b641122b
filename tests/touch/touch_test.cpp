// Touch controls: d-pad sectors and slop against a Python model of the angle maths, block
// placement limits, the PICK context, the revealing touch, bad blocks and missing keys, and the
// drawing through the software renderer.
#include "touch/touch.h"
#include "touch/touch_env.h"

#include "round/hud_faces.h"
#include "ui/padicons.h"

#include "settings/settings.h"
#include "fixtures/oracle.h"
#include "fixtures/temp_dir.h"
#include "gfx/gfx.h"
#include "script/content.h"
#include "script/layout.h"
#include "util/input_codes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>
#include <string>

namespace {

mivo_touch_finger finger(s64 id, int x, int y, bool began) { return {id, x, y, began}; }

}  // namespace

TEST(Touch, DpadSectorsAndSlopAgreeWithAModelOfTheAngles) {
    touch_env env;
    mivo_touch_button b{MIVO_TOUCH_DPAD_BITS, 100, 50, 90, 60, MIVO_TOUCH_G_DPAD, nullptr, 0};
    // Points over the d-pad and a little beyond the slop.
    std::ostringstream pts;
    for (int y = 40; y <= 120; y += 3)
        for (int x = 90; x <= 200; x += 4) pts << x << ' ' << y << '\n';
    const std::string text = pts.str();
    oracle_result o = python_oracle(R"(
import sys, math
BITS = [128, 160, 32, 96, 64, 80, 16, 144]
for line in sys.stdin:
    x, y = map(int, line.split())
    if not (100 - 6 <= x < 190 + 6 and 50 - 6 <= y < 110 + 6):
        print(0); continue
    dx = (x - 145.0) / 90; dy = (y - 80.0) / 60
    if dx * dx + dy * dy < 1 / 36:
        print(0); continue
    print(BITS[int(math.floor((math.atan2(dy, dx) + math.pi / 8) / (math.pi / 4))) & 7])
)", std::vector<u8>(text.begin(), text.end()));
    ASSERT_TRUE(o.ok) << o.error;
    std::istringstream want(o.out), got_pts(pts.str());
    int x, y, mismatches = 0;
    u32 expect;
    while (got_pts >> x >> y && want >> expect)
        if (mivo_touch_button_bits(&b, x, y) != expect && ++mismatches < 5)
            ADD_FAILURE() << x << "," << y << " gives " << mivo_touch_button_bits(&b, x, y) << " not " << expect;
    EXPECT_EQ(mismatches, 0);

    struct {
        int x, y;
        u32 arms, bits;
    } cases[] = {
        {145, 80, 0, 0},                                  // the centre: the dead zone
        {175, 100, 0, MIVO_PAD_RIGHT | MIVO_PAD_DOWN},    // 45 degrees down-right in unit space
        {120, 80, MIVO_TOUCH_ARMS_LR, MIVO_PAD_LEFT},     // two arms: left of the centre
        {145, 110, MIVO_TOUCH_ARMS_LR, MIVO_PAD_RIGHT},   // straight down still picks a side
        {195, 80, 0, MIVO_PAD_RIGHT},                     // within the slop outside
        {196, 80, 0, 0},                                  // beyond it
    };
    for (const auto &c : cases) {
        b.arms = c.arms;
        EXPECT_EQ(mivo_touch_button_bits(&b, c.x, c.y), c.bits) << c.x << "," << c.y;
    }
    mivo_touch_button pause{0, 0, 0, 10, 10, MIVO_TOUCH_G_LABEL, "P", 0};
    EXPECT_EQ(mivo_touch_button_bits(&pause, -6, 15), MIVO_TOUCH_PAUSE_BIT);
}

TEST(Touch, PlacedBlocksStayWithinTheRoomAndNeverBelowTheFloor) {
    touch_env env;
    const int W = 800, H = 400;  // landscape: room = min(400, 800 / 2) = 400, floor 0.1875 x 400 = 75
    struct {
        mivo_touch_block b;
        int side;
    } cases[] = {
        {{0.5f, 0.5f, 2.0f}, 400},      // larger than the room: read as 1, cut to the room
        {{0.5f, 0.5f, 0.05f}, 75},      // below the floor
        {{0.5f, 0.5f, 0.5f}, 200},
        {{-1.0f, 2.0f, 0.3f}, 120},     // centre fractions held to 0..1, then within the space
    };
    for (const auto &c : cases) {
        mivo_touch_block blocks[4] = {c.b, {}, {}, {}};
        mivo_touch_overlay_set_blocks(blocks);
        int x, y, w, s;
        mivo_touch_overlay_item_rect(MIVO_TOUCH_ITEM_DPAD, W, H, &x, &y, &w, &s);
        EXPECT_EQ(s, c.side) << c.b.size;
        EXPECT_GE(x, 0);
        EXPECT_GE(y, 0);
        EXPECT_LE(x + s, W);
        EXPECT_LE(y + s, H);
    }
    // Non-finite or negative blocks read as not placed: the default place, the plain layout.
    const f32 inf = std::numeric_limits<f32>::infinity(), nan = std::numeric_limits<f32>::quiet_NaN();
    for (mivo_touch_block bad : {mivo_touch_block{nan, 0.5f, 0.5f}, mivo_touch_block{0.5f, 0.5f, inf},
                                 mivo_touch_block{0.5f, 0.5f, -1.0f}, mivo_touch_block{0.5f, -inf, 0.5f}}) {
        mivo_touch_block blocks[4] = {bad, bad, bad, bad};
        mivo_touch_overlay_set_blocks(blocks);
        mivo_touch_block back[4];
        mivo_touch_overlay_blocks(back);
        EXPECT_EQ(back[0].size, 0.0f);
        int x, y, w, s;
        mivo_touch_overlay_item_rect(MIVO_TOUCH_ITEM_DPAD, W, H, &x, &y, &w, &s);
        EXPECT_EQ(s, 90);
        EXPECT_EQ(x, 10);
        EXPECT_EQ(y, H - 10 - 90);
    }
}

TEST(Touch, SettingsKeepNonFiniteBlocksUnplaced) {
    mivo_settings *s = mivo_settings_create();
    ASSERT_NE(s, nullptr);
    const f32 inf = std::numeric_limits<f32>::infinity(), nan = std::numeric_limits<f32>::quiet_NaN();
    struct {
        float in[3], out[3];
    } cases[] = {{{0.5f, 0.5f, inf}, {0, 0, 0}}, {{nan, 0.5f, 0.5f}, {0, 0, 0}}, {{-inf, 0.2f, 0.3f}, {0, 0, 0}},
                 {{2.0f, -1.0f, 0.4f}, {1.0f, 0.0f, 0.4f}}};
    for (const auto &c : cases) {
        mivo_settings_set_touch_block(s, 1, MIVO_TOUCH_BLOCK_FACE, c.in);
        float v[3];
        mivo_settings_touch_block(s, 1, MIVO_TOUCH_BLOCK_FACE, v);
        for (int i = 0; i < 3; i++) EXPECT_EQ(v[i], c.out[i]) << c.in[0] << " " << c.in[2];
    }
    mivo_settings_destroy(s);
}

TEST(Touch, LayoutsKeepTheirControlsAndPickKeepsOnlyItsOwn) {
    touch_env env;
    mivo_touch_overlay_set_insets(-5, 0, 20, 0);  // negative insets read as 0
    mivo_touch_button b[MIVO_TOUCH_BUTTONS_MAX];
    EXPECT_EQ(mivo_touch_overlay_layout(MIVO_TOUCH_CTX_MENU, true, 640, 360, b), 0);
    ASSERT_EQ(mivo_touch_overlay_layout(MIVO_TOUCH_CTX_BATTLE, true, 640, 360, b), 6);
    EXPECT_EQ(b[0].x, 10);                       // plain d-pad from the left edge
    EXPECT_EQ(b[5].x, 640 - 20 - 10 - 60);       // pause item at the top right
    EXPECT_STREQ(b[5].label, "PAUSE");
    EXPECT_EQ(mivo_touch_overlay_layout(MIVO_TOUCH_CTX_BATTLE, false, 640, 360, b), 5);

    mivo_touch_overlay_set_confirm(2);
    ASSERT_EQ(mivo_touch_overlay_layout(MIVO_TOUCH_CTX_PICK, true, 640, 360, b), 3);
    EXPECT_EQ(b[0].arms, MIVO_TOUCH_ARMS_LR);
    EXPECT_EQ(b[1].bits, (u32)MIVO_PAD_CIRCLE);
    EXPECT_EQ(b[2].bits, 0u);

    // Controller mode on a menu: START and SELECT, the latter as the help text.
    mivo_touch_overlay_set_controller(true, 0.5f);
    mivo_touch_overlay_set_on_menu(true);
    mivo_touch_overlay_set_area(200);
    ASSERT_EQ(mivo_touch_overlay_layout(MIVO_TOUCH_CTX_BATTLE, false, 360, 640, b), 7);
    EXPECT_STREQ(b[5].label, "START");
    EXPECT_STREQ(b[6].label, "HELP");
    EXPECT_EQ(b[6].bits, (u32)MIVO_PAD_SELECT);
}

TEST(Touch, MissingKeysShrinkControlsInsteadOfDividingByZero) {
    touch_env env("[touch]\nedge = 4\n");
    mivo_touch_overlay_set_density(2.0f);
    mivo_touch_button b[MIVO_TOUCH_BUTTONS_MAX];
    ASSERT_EQ(mivo_touch_overlay_layout(MIVO_TOUCH_CTX_BATTLE, false, 400, 300, b), 5);
    EXPECT_EQ(b[0].w, 120);  // the density alone: min(0.4 x 300, max(0.25 x 300, 125 x 2))
    for (int i = 1; i < 5; i++) EXPECT_EQ(b[i].w, 0) << i;
}

TEST(Touch, TheRevealingTouchPressesNothingUntilItLifts) {
    touch_env env;
    mivo_touch_overlay ov;
    mivo_touch_overlay_init(&ov, false);
    const int W = 640, H = 360;
    mivo_touch_button b[MIVO_TOUCH_BUTTONS_MAX];
    mivo_touch_overlay_layout(MIVO_TOUCH_CTX_BATTLE, true, W, H, b);
    int cx = b[4].x + b[4].w / 2, cy = b[4].y + b[4].h / 2;  // CROSS
    mivo_touch_finger f[2] = {finger(7, cx, cy, true), finger(8, cx, cy, true)};
    mivo_touch_overlay_update(&ov, MIVO_TOUCH_AUTO, f, 1, true, false, MIVO_TOUCH_CTX_BATTLE, true, W, H);
    EXPECT_TRUE(ov.shown);
    EXPECT_EQ(ov.held, 0u);
    f[0].began = false;
    mivo_touch_overlay_update(&ov, MIVO_TOUCH_AUTO, f, 1, true, false, MIVO_TOUCH_CTX_BATTLE, true, W, H);
    EXPECT_EQ(ov.held, 0u) << "still the revealing finger";
    mivo_touch_overlay_update(&ov, MIVO_TOUCH_AUTO, f, 2, true, false, MIVO_TOUCH_CTX_BATTLE, true, W, H);
    EXPECT_EQ(mivo_touch_overlay_pressed(&ov), (u32)MIVO_PAD_CROSS) << "a second finger presses";
    EXPECT_EQ(ov.ignored_count, 1);
    // Eleven fingers: only ten are read, none crashes.
    mivo_touch_finger many[11];
    for (int i = 0; i < 11; i++) many[i] = finger(100 + i, b[5].x + 1, b[5].y + 1, false);
    mivo_touch_overlay_update(&ov, MIVO_TOUCH_AUTO, many, 11, true, false, MIVO_TOUCH_CTX_BATTLE, true, W, H);
    EXPECT_TRUE(mivo_touch_overlay_pause(&ov));
    EXPECT_EQ(ov.ignored_count, 0);
    EXPECT_TRUE(mivo_touch_overlay_covers(&ov, MIVO_TOUCH_AUTO, b[5].x - 6, b[5].y));
    EXPECT_FALSE(mivo_touch_overlay_covers(&ov, MIVO_TOUCH_AUTO, b[5].x - 7, b[5].y));
    EXPECT_FALSE(mivo_touch_overlay_covers(&ov, MIVO_TOUCH_HIDE, b[5].x, b[5].y));
    // Other input hides them again.
    mivo_touch_overlay_update(&ov, MIVO_TOUCH_AUTO, nullptr, 0, false, true, MIVO_TOUCH_CTX_BATTLE, true, W, H);
    EXPECT_FALSE(mivo_touch_overlay_visible(&ov, MIVO_TOUCH_AUTO));
    EXPECT_TRUE(mivo_touch_overlay_visible(&ov, MIVO_TOUCH_SHOW));
}

TEST(Touch, DrawsBodiesAndLitArmsThroughTheSoftwareRenderer) {
    touch_env env;
    const int W = 320, H = 240;
    mivo_renderer *r = mivo_gfx_create(W, H);
    ASSERT_NE(r, nullptr);
    mivo_touch_overlay ov;
    mivo_touch_overlay_init(&ov, true);
    mivo_touch_button b[MIVO_TOUCH_BUTTONS_MAX];
    ASSERT_EQ(mivo_touch_overlay_layout(MIVO_TOUCH_CTX_BATTLE, true, W, H, b), 6);
    // A finger on the d-pad's right arm.
    mivo_touch_finger f = finger(1, b[0].x + b[0].w * 5 / 6, b[0].y + b[0].h / 2, false);
    mivo_touch_overlay_update(&ov, MIVO_TOUCH_SHOW, &f, 1, true, false, MIVO_TOUCH_CTX_BATTLE, true, W, H);
    ASSERT_EQ(ov.held, (u32)MIVO_PAD_RIGHT);
    mivo_gfx_begin(r, 0);
    mivo_touch_overlay_draw(&ov, MIVO_TOUCH_SHOW, r, nullptr);
    mivo_gfx_end(r);
    const u32 *px = mivo_gfx_pixels(r);
    auto at = [&](int x, int y) { return px[y * W + x] & 0xFFFFFF; };
    int cell = b[0].w / 3;
    // Average blend over black halves the body colour; the held arm is lighter than the idle one.
    EXPECT_EQ(at(b[0].x + 2 * cell + 2, b[0].y + cell + 2), 0x505050u) << "held arm";
    EXPECT_EQ(at(b[0].x + 2, b[0].y + cell + 2), 0x181818u) << "idle arm";
    EXPECT_EQ(at(b[0].x + 2, b[0].y + 2), 0u) << "corner cells are empty";
    EXPECT_EQ(at(b[0].x + cell / 2 + cell * 2 + 0, b[0].y + cell + cell / 2), 0xE0E0E0u) << "arm triangle";
    // The face button's stroked symbol (no HUD picture here): the cross's diagonal through its centre.
    EXPECT_EQ(at(b[4].x + b[4].w / 2, b[4].y + b[4].h / 2), 0x80A0FFu);
    ov.ctx = MIVO_TOUCH_CTX_NONE;
    mivo_gfx_begin(r, 0);
    mivo_touch_overlay_draw(&ov, MIVO_TOUCH_SHOW, r, nullptr);
    mivo_gfx_end(r);
    for (int i = 0; i < W * H; i++) ASSERT_EQ(mivo_gfx_pixels(r)[i] & 0xFFFFFF, 0u);
    mivo_gfx_destroy(r);
}

TEST(Touch, FaceButtonsShowThePadsSymbolsWhenThePlayerIsOnTheKeyboard) {
    touch_env env;
    const int W = 320, H = 240;
    mivo_renderer *r = mivo_gfx_create(W, H);
    ASSERT_NE(r, nullptr);
    // Player 1's controller is the keyboard: the HUD's prompts name its keys, but a finger
    // presses the button itself, which keeps the pad's symbol.
    const mivo_icons_scheme keyboard{MIVO_ICONS_KEYBOARD, -1, false, false};
    const char *const keys[4] = {"Z", "C", "X", "SPACE"};
    mivo_hud_set_faces(0, &keyboard, nullptr, keys);
    mivo_touch_overlay ov;
    mivo_touch_overlay_init(&ov, true);
    mivo_touch_overlay_update(&ov, MIVO_TOUCH_SHOW, nullptr, 0, false, false, MIVO_TOUCH_CTX_BATTLE, true, W, H);
    mivo_touch_button b[MIVO_TOUCH_BUTTONS_MAX];
    ASSERT_EQ(mivo_touch_overlay_layout(MIVO_TOUCH_CTX_BATTLE, true, W, H, b), 6);
    mivo_gfx_begin(r, 0);
    mivo_touch_overlay_draw(&ov, MIVO_TOUCH_SHOW, r, nullptr);
    mivo_gfx_end(r);
    const u32 *px = mivo_gfx_pixels(r);
    EXPECT_EQ(px[(b[4].y + b[4].h / 2) * W + b[4].x + b[4].w / 2] & 0xFFFFFF, 0x80A0FFu) << "the cross's diagonal";
    mivo_hud_reset_faces();
    mivo_gfx_destroy(r);
}

TEST(Touch, ControlsOverThePictureAreTheDrawnOnesFromTheViewsTop) {
    touch_env env;
    const int W = 320, H = 240;
    mivo_renderer *r = mivo_gfx_create(W, H);
    ASSERT_NE(r, nullptr);
    mivo_touch_overlay ov;
    mivo_touch_overlay_init(&ov, true);
    mivo_touch_button laid[MIVO_TOUCH_BUTTONS_MAX], over[MIVO_TOUCH_BUTTONS_MAX];
    mivo_touch_overlay_update(&ov, MIVO_TOUCH_SHOW, nullptr, 0, false, false, MIVO_TOUCH_CTX_BATTLE, true, W, H);
    const int n = mivo_touch_overlay_layout(MIVO_TOUCH_CTX_BATTLE, true, W, H, laid);
    ASSERT_EQ(mivo_touch_overlay_over_picture(&ov, MIVO_TOUCH_SHOW, r, over), n);
    const int top = mivo_gfx_view_top(r);
    for (int i = 0; i < n; i++) {
        EXPECT_EQ(over[i].x, laid[i].x) << i;
        EXPECT_EQ(over[i].y, laid[i].y + top) << i;
        EXPECT_EQ(over[i].w, laid[i].w) << i;
        EXPECT_EQ(over[i].h, laid[i].h) << i;
    }
    // Hidden: nothing over it.
    EXPECT_EQ(mivo_touch_overlay_over_picture(&ov, MIVO_TOUCH_HIDE, r, over), 0);
    // In their own screen layer they are told through the layer's place: an upright phone's
    // controls area below the picture puts every one of them below the view.
    mivo_touch_space below{};
    below.screen = true;
    below.w = 256, below.h = 512, below.out_w = 512, below.out_h = 1024;
    below.pic_w = 512, below.pic_h = 384, below.fb_w = W, below.fb_h = H, below.r_w = W, below.r_h = H;
    mivo_touch_overlay_set_shape(&ov, true, 1.0f, 1.0f);
    ov.space = below;
    mivo_touch_overlay_set_area(192);  // the picture's 384 output pixels
    mivo_touch_overlay_update(&ov, MIVO_TOUCH_SHOW, nullptr, 0, false, false, MIVO_TOUCH_CTX_BATTLE, true, 256, 512);
    const int m = mivo_touch_overlay_over_picture(&ov, MIVO_TOUCH_SHOW, r, over);
    EXPECT_EQ(m, n);
    for (int i = 0; i < m; i++) EXPECT_GE(over[i].y, mivo_gfx_view_bottom(r)) << i;
    mivo_gfx_destroy(r);
}

#include "ui/ui_record.h"

#include <vector>

namespace {

// Every control is reported to the UI recorder before it is drawn, and drawn (body, glyph and
// label) only when the recorder answers true: with marks hidden nothing of the overlay is drawn
// (it was drawn whatever the answer before), in every context that shows controls.
TEST(Touch, ControlsAreDrawnOnlyWhenTheRecorderLetsThem) {
    touch_env env;
    const int W = 320, H = 240;
    mivo_renderer *r = mivo_gfx_create(W, H);
    ASSERT_NE(r, nullptr);
    for (int ctx : {MIVO_TOUCH_CTX_BATTLE, MIVO_TOUCH_CTX_PICK}) {
        SCOPED_TRACE(ctx);
        mivo_touch_overlay ov;
        mivo_touch_overlay_init(&ov, true);
        mivo_touch_overlay_update(&ov, MIVO_TOUCH_SHOW, nullptr, 0, false, false, ctx, true, W, H);
        mivo_touch_button b[MIVO_TOUCH_BUTTONS_MAX];
        const int n = mivo_touch_overlay_layout(ctx, true, W, H, b);
        ASSERT_GT(n, 0);
        std::vector<mivo_ui_node> nodes(64);
        int count = 0;
        auto lit = [&](u32 hide) {
            const u32 was = mivo_ui_hide;
            mivo_ui_hide = hide;
            mivo_ui_record(nodes.data(), (int)nodes.size(), &count);
            mivo_gfx_begin(r, 0);
            mivo_touch_overlay_draw(&ov, MIVO_TOUCH_SHOW, r, nullptr);
            mivo_gfx_end(r);
            mivo_ui_record(nullptr, 0, nullptr);
            mivo_ui_hide = was;
            int on = 0;
            for (int i = 0; i < W * H; i++) on += (mivo_gfx_pixels(r)[i] & 0xFFFFFF) != 0;
            return on;
        };
        EXPECT_GT(lit(0), 0);
        ASSERT_EQ(count, n);
        for (int i = 0; i < n; i++) {
            EXPECT_STREQ(nodes[(size_t)i].role, "touch.control");
            EXPECT_EQ(nodes[(size_t)i].x0, b[i].x) << i;
            EXPECT_EQ(nodes[(size_t)i].y1, b[i].y + b[i].h + mivo_gfx_view_top(r)) << i;
        }
        EXPECT_EQ(lit(1u << MIVO_UI_MARK), 0) << "a control drawn though the recorder hid it";
        EXPECT_EQ(count, n) << "and still recorded";
    }
    mivo_gfx_destroy(r);
}

}  // namespace
