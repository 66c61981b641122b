// touch_controls_test.cpp -- the touch space and its conversions (the pairs invert each other, the
// desktop's touch space is 256 units high, the output's centre is the renderer's) and the input
// step of the controls (a battle press counts once, then holds; a menu lays out none; the
// controller's mode is the one the drawing and the pointer read; the layout editor sees this
// frame's insets; the controller drawn under a movie leaves held buttons held).
#include "touch/touch_controls.h"

#include "touch/touch_env.h"
#include "settings/settings.h"
#include "settings/settings_access.h"
#include "gfx/gfx.h"
#include "gfx/gfx_private.h"
#include "gfx/gpu_draw.h"
#include "platform/sdl.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

// A landscape desktop output with the picture pillar-boxed in it.
mivo_touch_space desktop() {
    mivo_touch_space t{};
    t.screen = true;
    t.out_w = 1920, t.out_h = 1080;
    t.w = 1920 * 256 / 1080, t.h = 256;
    t.pic_x = 240, t.pic_y = 0, t.pic_w = 1440, t.pic_h = 1080;
    t.fb_w = 640, t.fb_h = 480;
    t.r_w = 512, t.r_h = 384;
    return t;
}

TEST(touch_space, DesktopIs256UnitsHighAndTheCentreMapsToTheCentre) {
    mivo_renderer *r = mivo_gfx_create(512, 384);
    ASSERT_NE(r, nullptr);
    mivo_platform p{};
    p.drawable_w = 1920, p.drawable_h = 1080;
    p.pic_x = 240, p.pic_w = 1440, p.pic_h = 1080;
    p.width = 640, p.height = 480;
    mivo_touch_space t;
    mivo_touch_space_of(&p, r, nullptr, &t);
    if (t.screen) {
        EXPECT_EQ(t.h, 256);
        EXPECT_EQ(t.w, 455);
    } else {
        EXPECT_EQ(t.w, 512);  // no screen layer: the renderer's size
        EXPECT_EQ(t.h, 384);
    }
    mivo_gfx_destroy(r);

    mivo_touch_space d = desktop();
    int x = 0, y = 0;
    mivo_touch_space_to_draw(&d, d.w / 2, d.h / 2, &x, &y);
    EXPECT_NEAR(x, 256, 1);
    EXPECT_NEAR(y, 192, 1);
}

TEST(touch_space, ConversionPairsInvertEachOther) {
    mivo_touch_space spaces[3] = {desktop(), desktop(), {}};
    spaces[1].view_top = 16;  // a view below the frame's top
    spaces[2].w = spaces[2].r_w = 512, spaces[2].h = spaces[2].r_h = 256;
    spaces[2].fb_w = 512, spaces[2].fb_h = 256;  // not the whole output: drawing units
    for (const mivo_touch_space &t : spaces) {
        SCOPED_TRACE(t.screen);
        for (int fy = 0; fy < t.fb_h; fy += 37) {
            for (int fx = 0; fx < t.fb_w; fx += 41) {
                int tx, ty, x, y;
                mivo_touch_space_from_frame(&t, fx, fy, &tx, &ty);
                mivo_touch_space_to_draw(&t, tx, ty, &x, &y);
                // Back to the frame pixel in drawing units, within one touch unit's size.
                double ux = t.screen ? (double)t.out_w / t.w * t.fb_w / t.pic_w * t.r_w / t.fb_w + 1 : 1;
                EXPECT_NEAR(x, (double)fx * t.r_w / t.fb_w, ux) << fx << "," << fy;
                EXPECT_NEAR(y - t.view_top, (double)fy * t.r_h / t.fb_h, ux) << fx << "," << fy;
            }
        }
    }
}

}  // namespace

namespace {

// One touch step over the renderer's space (no screen layer) with a finger at (x, y).
struct touch_step : ::testing::Test {
    touch_env env;
    std::unique_ptr<mivo_platform> p = std::make_unique<mivo_platform>();
    mivo_renderer *r = mivo_gfx_create(512, 256);
    mivo_settings *s = mivo_settings_create();
    std::unique_ptr<mivo_touch_controls> tc = std::make_unique<mivo_touch_controls>();
    void SetUp() override {
        *p = {};
        p->width = 512, p->height = 256;
        p->drawable_w = 1024, p->drawable_h = 512;
        p->pic_w = 1024, p->pic_h = 512;
        p->has_touch = p->touch_first = true;
        mivo_settings_set_touch_buttons(s, MIVO_TOUCH_SHOW);
    }
    void TearDown() override {
        mivo_settings_destroy(s);
        mivo_gfx_destroy(r);
    }
    u32 step(int ctx_menu, int x, int y, bool began, bool down, u32 *held_out = nullptr, bool *want_editor = nullptr) {
        p->finger_count = down ? 1 : 0;
        p->fingers[0] = {7, x, y, down, began, false};
        p->touch_began = began;
        mivo_touch_frame f{};
        f.plat = p.get(), f.r = r, f.settings = s, f.scr = "test";
        f.menu_ctx = ctx_menu, f.fe_active = ctx_menu, f.can_pause_now = true;
        f.want_touch_layout = want_editor;
        u32 pad = 0, held = 0;
        mivo_touch_buttons(tc.get(), &f, &pad, &held);
        if (held_out) *held_out = held;
        return pad;
    }
    // A face button of the battle controls laid out over the renderer's 512 x 256.
    mivo_touch_button face_button() {
        mivo_touch_button b[MIVO_TOUCH_BUTTONS_MAX];
        int n = mivo_touch_overlay_layout_xs(MIVO_TOUCH_CTX_BATTLE, true, 512, 256, 1.0f, b);
        for (int i = 0; i < n; i++)
            if (b[i].bits && b[i].bits != MIVO_TOUCH_DPAD_BITS && b[i].w > 0) return b[i];
        return mivo_touch_button{};
    }
};

// A renderer that answers as one with a GPU back end: the touch space is then the whole output.
struct screen_layer {
    mivo_renderer *r;
    mivo_gpu gpu{};
    explicit screen_layer(mivo_renderer *renderer) : r(renderer) {
        gpu.f.w = mivo_gfx_width(r), gpu.f.h = mivo_gfx_height(r);
        r->gpu = &gpu;
    }
    ~screen_layer() {
        r->gpu = nullptr;
        mivo_gpu_frame_free(&gpu.f);
    }
};

TEST_F(touch_step, BattleTouchesPressOnceThenHold) {
    mivo_touch_button b[MIVO_TOUCH_BUTTONS_MAX];
    int n = mivo_touch_overlay_layout_xs(MIVO_TOUCH_CTX_BATTLE, true, 512, 256, 1.0f, b);
    int k = -1;
    for (int i = 0; i < n && k < 0; i++)
        if (b[i].bits && b[i].bits != MIVO_TOUCH_DPAD_BITS && b[i].w > 0) k = i;
    ASSERT_GE(k, 0);
    int x = b[k].x + b[k].w / 2, y = b[k].y + b[k].h / 2;
    u32 held = 0;
    EXPECT_EQ(step(0, x, y, true, true, &held) & b[k].bits, b[k].bits);
    EXPECT_TRUE(mivo_touch_covers(tc.get(), x, y));
    EXPECT_EQ(step(0, x, y, false, true, &held) & b[k].bits, 0u);  // no second press
    EXPECT_EQ(held & b[k].bits, b[k].bits);
    step(0, x, y, false, false, &held);
    EXPECT_EQ(held, 0u);
    // A menu lays out no controls (the touch bar serves it): a touch there adds nothing.
    EXPECT_EQ(step(1, x, y, true, true), 0u);
}

// Controls that act as a controller (here on the extended display) show whatever the setting
// says, and the drawing pass and the pointer's test read that same mode: a control that presses
// is drawn, and a touch on it is the control's, not the screen's under it.
TEST_F(touch_step, AControllerIsShownWhereverItsModeIsRead) {
    mivo_settings_set_touch_buttons(s, MIVO_TOUCH_HIDE);
    p->extend = true;
    const mivo_touch_button b = face_button();
    ASSERT_GT(b.w, 0);
    const int x = b.x + b.w / 2, y = b.y + b.h / 2;
    EXPECT_EQ(step(0, x, y, true, true) & b.bits, b.bits) << "the controller's button presses";
    step(0, x, y, false, false);  // lifted: nothing pressed this step
    EXPECT_EQ(mivo_touch_mode(tc.get()), MIVO_TOUCH_SHOW);
    EXPECT_TRUE(mivo_touch_overlay_visible(&tc->overlay, mivo_touch_mode(tc.get())));
    EXPECT_TRUE(mivo_touch_covers(tc.get(), x, y));
    // Off the extended display the setting rules again.
    p->extend = false;
    step(0, x, y, false, false);
    EXPECT_EQ(mivo_touch_mode(tc.get()), MIVO_TOUCH_HIDE);
    EXPECT_FALSE(mivo_touch_covers(tc.get(), x, y));
}

// On a desktop window the controls stand in the same place and at the same size over the
// picture whether the back end draws them in a screen layer (OpenGL, Vulkan) or into the picture
// (software), and the HUD is told where they stand in both cases, to lift its prompts clear.
TEST_F(touch_step, DesktopControlsStandAlikeWithAndWithoutAScreenLayer) {
    const int outputs[][2] = {{1024, 512}, {1280, 720}, {720, 1280}, {640, 480}};
    for (const auto &o : outputs) {
        SCOPED_TRACE(std::to_string(o[0]) + "x" + std::to_string(o[1]));
        p->drawable_w = p->pic_w = p->width = o[0];
        p->drawable_h = p->pic_h = p->height = o[1];
        mivo_touch_button drawn[MIVO_TOUCH_BUTTONS_MAX], layered[MIVO_TOUCH_BUTTONS_MAX];
        step(0, 0, 0, false, false);
        const int n = mivo_touch_overlay_over_picture(&tc->overlay, mivo_touch_mode(tc.get()), r, drawn);
        int m = 0;
        {
            screen_layer gpu(r);
            step(0, 0, 0, false, false);
            m = mivo_touch_overlay_over_picture(&tc->overlay, mivo_touch_mode(tc.get()), r, layered);
        }
        ASSERT_GT(n, 0);
        ASSERT_EQ(m, n) << "the controls of the screen layer are known to the HUD";
        for (int i = 0; i < n; i++) {
            SCOPED_TRACE(i);
            EXPECT_NEAR(layered[i].x, drawn[i].x, 1);
            EXPECT_NEAR(layered[i].y, drawn[i].y, 1);
            EXPECT_NEAR(layered[i].w, drawn[i].w, 2);
            EXPECT_NEAR(layered[i].h, drawn[i].h, 2);
        }
    }
}

// The layout editor opens and steps in the same input step: the safe-area insets it places its
// buttons by are this frame's, so a tap on DONE at the place the player sees closes it.
TEST_F(touch_step, TheEditorPlacesItsButtonsByThisFramesInsets) {
    screen_layer gpu(r);
    p->safe[1] = 200;  // output pixels: 100 touch units of the 256-unit-high screen
    const int w = 512, h = 256;
    int buttons[MIVO_TOUCH_EDIT_BUTTONS][4];
    mivo_touch_overlay_set_insets(0, 100, 0, 0);
    mivo_touch_edit_buttons(w, h, buttons);
    mivo_touch_overlay_set_insets(0, 0, 0, 0);  // what an earlier frame left
    const int *done = buttons[MIVO_TOUCH_EDIT_DONE];
    // The frame is half the output and the touch space too: a frame pixel is a touch unit.
    const int fx = done[0] + done[2] / 2, fy = done[1] + done[3] / 2;
    bool want = true;
    step(1, fx, fy, true, true, nullptr, &want);
    ASSERT_TRUE(mivo_touch_editing(tc.get()));
    step(1, fx, fy, false, false);
    EXPECT_FALSE(mivo_touch_editing(tc.get())) << "the tap on DONE closed the editor";
}

// The controller drawn under a movie on an upright phone is a picture, not an input step: a
// button held through it stays held, and the next step presses nothing new.
TEST_F(touch_step, TheControllerUnderAMovieLeavesHeldButtonsHeld) {
    const mivo_touch_button b = face_button();
    ASSERT_GT(b.w, 0);
    const int x = b.x + b.w / 2, y = b.y + b.h / 2;
    EXPECT_EQ(step(0, x, y, true, true) & b.bits, b.bits);
    {
        // An upright phone's output with the picture at its top.
        const mivo_platform kept = *p;
        p->drawable_w = 512, p->drawable_h = 1024, p->pic_w = 512, p->pic_h = 256;
        mivo_settings_set_device(s, MIVO_OS_ANDROID, false);
        screen_layer gpu(r);
        mivo_gfx_begin(r, 0);
        mivo_gpu_frame_begin(&gpu.gpu.f, 0);
        mivo_controller_under(tc.get(), p.get(), r, nullptr);
        mivo_gfx_end(r);
        *p = kept;
    }
    u32 held = 0;
    EXPECT_EQ(step(0, x, y, false, true, &held) & b.bits, 0u) << "no second press after the movie";
    EXPECT_EQ(held & b.bits, b.bits);
}

// Off a mobile screen the density is unknown in every step: one that an earlier step or the
// controller under a movie left does not choose this step's sizes.
TEST_F(touch_step, AStepOffAMobileScreenForgetsAnEarlierDensity) {
    mivo_touch_overlay_set_density(2.0f);
    step(0, 0, 0, false, false);
    int x, y, w, side;
    mivo_touch_overlay_item_rect(MIVO_TOUCH_ITEM_DPAD, 512, 256, &x, &y, &w, &side);
    EXPECT_EQ(side, 90) << "the d-pad's own size, from its layout key";
}

}  // namespace
