// The touch layout editor as scripted fingers: buttons acting on lift and cancelled by sliding off,
// RESET then UNDO, snapping guides within 4 units, even pinch steps held between the floor and the
// room, pinching from START, and items pushed to the nearest free side.
#include "touch/touch_edit.h"

#include "fixtures/temp_dir.h"
#include "gfx/gfx.h"
#include "script/content.h"
#include "script/layout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

constexpr int W = 640, H = 360;

struct edit_env {
    temp_dir dir;
    mivo_touch_edit e{};
    // The d-pad centred at (160, 216) and the face block at (480, 216), both 108 square.
    mivo_touch_block start[4] = {{0.25f, 0.6f, 0.3f}, {0.75f, 0.6f, 0.3f}, {}, {}};
    edit_env() {
        write_text_made(dir.file("data/layout/intl.mvdt"),
                        "[touch]\ndpad = 90\nface = 30 30\nedge = 10\npause = 60 20\nslop = 6\n");
        mivo_content_set_engine_scripts(dir.path.c_str());
        mivo_menu_files_reset();
        mivo_touch_overlay_reset();
        mivo_touch_edit_open(&e, start);
    }
    ~edit_env() {
        mivo_touch_overlay_reset();
        mivo_menu_files_reset();
        mivo_content_set_engine_scripts(nullptr);
    }
    void step(std::vector<mivo_touch_finger> f) { mivo_touch_edit_update(&e, f.data(), (int)f.size(), W, H); }
    void none() { mivo_touch_edit_update(&e, nullptr, 0, W, H); }
    // A tap on an editor button: down, optionally slid to (x, y), lifted.
    void tap(int button, int slide_x = -1, int slide_y = -1) {
        int b[MIVO_TOUCH_EDIT_BUTTONS][4];
        mivo_touch_edit_buttons(W, H, b);
        int x = b[button][0] + 4, y = b[button][1] + 4;
        step({{9, x, y, true}});
        if (slide_x >= 0) step({{9, slide_x, slide_y, false}});
        none();
    }
    f32 item(int k, int i) {
        f32 r[4];
        mivo_touch_edit_item(&e, k, W, H, r);
        return r[i];
    }
};

bool same(const mivo_touch_block *a, const mivo_touch_block *b) { return memcmp(a, b, 4 * sizeof *a) == 0; }

}  // namespace

TEST(TouchEdit, ButtonsActOnLiftAndSlidingOffCancels) {
    edit_env t;
    int b[MIVO_TOUCH_EDIT_BUTTONS][4];
    mivo_touch_edit_buttons(W, H, b);
    EXPECT_EQ(b[MIVO_TOUCH_EDIT_RESET][0], 223);  // two 92-wide columns with a 10 gap, centred
    EXPECT_EQ(b[MIVO_TOUCH_EDIT_UNDO][0], 325);
    EXPECT_EQ(b[MIVO_TOUCH_EDIT_DONE][1], 30);

    t.tap(MIVO_TOUCH_EDIT_RESET);
    const mivo_touch_block zero[4] = {};
    EXPECT_TRUE(same(t.e.b, zero)) << "every item back at its default place";
    t.tap(MIVO_TOUCH_EDIT_UNDO, 600, 300);
    EXPECT_TRUE(same(t.e.b, zero)) << "UNDO slid off does nothing";
    EXPECT_EQ(t.e.armed, -1);
    t.tap(MIVO_TOUCH_EDIT_UNDO);
    EXPECT_TRUE(same(t.e.b, t.start)) << "the saved placement survives RESET";
    t.tap(MIVO_TOUCH_EDIT_SNAP);
    EXPECT_FALSE(t.e.snap);
    EXPECT_FALSE(t.e.done);
    t.tap(MIVO_TOUCH_EDIT_DONE);
    EXPECT_TRUE(t.e.done);
}

TEST(TouchEdit, DragsSnapWithinFourUnitsAndShowTheGuides) {
    edit_env t;
    t.step({{1, 480, 216, true}});
    EXPECT_EQ(t.e.sel, MIVO_TOUCH_ITEM_FACE);
    // Wanted: 3 units right of touching the d-pad's right edge (214).
    t.step({{1, 214 + 54 + 3, 218, false}});
    EXPECT_EQ(t.item(MIVO_TOUCH_ITEM_FACE, 0), 214.0f);
    EXPECT_EQ(t.e.snap_x, 214);
    EXPECT_EQ(t.e.snap_y, 216) << "the centres line up";
    EXPECT_EQ(t.item(MIVO_TOUCH_ITEM_FACE, 1), 162.0f);
    // 6 units away: no snap.
    t.step({{1, 214 + 54 + 6, 216 + 30, false}});
    EXPECT_EQ(t.item(MIVO_TOUCH_ITEM_FACE, 0), 220.0f);
    EXPECT_EQ(t.e.snap_x, -1);
    t.none();
    EXPECT_EQ(t.e.drag_id, 0);
    EXPECT_EQ(t.e.sel, MIVO_TOUCH_ITEM_FACE) << "the selection stays";
}

TEST(TouchEdit, PinchesMoveInEvenStepsBetweenTheFloorAndTheRoom) {
    edit_env t;
    t.step({{1, 110, 216, true}, {2, 210, 216, true}});  // distance 100 about the d-pad
    EXPECT_EQ(t.e.sel, MIVO_TOUCH_ITEM_DPAD);
    EXPECT_TRUE(t.e.pinching);
    t.step({{1, 85, 216, false}, {2, 235, 216, false}});  // 150: toward 162, 35 % of the way
    EXPECT_EQ(t.item(MIVO_TOUCH_ITEM_DPAD, 2), 126.0f);   // 126.9 to the nearest even side
    for (int i = 0; i < 30; i++) t.step({{1, 0, 216, false}, {2, 639, 216, false}});
    EXPECT_EQ(t.item(MIVO_TOUCH_ITEM_DPAD, 2), 320.0f) << "the room: half the landscape width";
    for (int i = 0; i < 30; i++) t.step({{1, 160, 216, false}, {2, 161, 216, false}});
    EXPECT_EQ(t.item(MIVO_TOUCH_ITEM_DPAD, 2), 68.0f) << "never below 0.1875 of the shorter side";
    EXPECT_NEAR(t.e.b[0].size * 360, 67.5f, 1e-3);
}

TEST(TouchEdit, PinchingFromStartSelectsTheNearestBlock) {
    edit_env t;
    t.step({{1, 600, 20, true}});
    EXPECT_EQ(t.e.sel, MIVO_TOUCH_ITEM_START);
    t.none();
    t.step({{1, 440, 216, true}, {2, 520, 216, true}});
    EXPECT_EQ(t.e.sel, MIVO_TOUCH_ITEM_FACE);
    EXPECT_TRUE(t.e.pinching);
}

TEST(TouchEdit, ItemsArePushedToTheNearestFreeSide) {
    edit_env t;
    t.step({{1, 480, 216, true}});
    t.step({{1, 170, 216, false}});  // onto the d-pad
    EXPECT_EQ(t.item(MIVO_TOUCH_ITEM_FACE, 0), 214.0f) << "pushed out to the right";
    // Never onto the editor buttons, which reach below the top.
    t.step({{1, 320, 40, false}});
    EXPECT_EQ(t.item(MIVO_TOUCH_ITEM_FACE, 1), 50.0f);
    t.none();
    // Snapping off: items may overlap each other.
    t.tap(MIVO_TOUCH_EDIT_SNAP);
    t.step({{1, 320, 104, true}});
    t.step({{1, 170, 216, false}});
    EXPECT_EQ(t.item(MIVO_TOUCH_ITEM_FACE, 0), 116.0f);
}

TEST(TouchEdit, DrawsNothingWithoutAScreenLayer) {
    edit_env t;
    mivo_renderer *r = mivo_gfx_create(64, 64);
    mivo_gfx_begin(r, 0);
    mivo_touch_edit_draw_under(&t.e, r, W, H, 0, 0, 10, 10);
    mivo_touch_edit_draw_over(&t.e, r, nullptr, W, H, 1.0f);
    mivo_gfx_end(r);
    for (int i = 0; i < 64 * 64; i++) ASSERT_EQ(mivo_gfx_pixels(r)[i] & 0xFFFFFF, 0u);
    mivo_gfx_destroy(r);
}

namespace {

// The box round the controls of `glyph` of a layout (the face block's four buttons together).
struct box {
    int x0 = 1 << 20, y0 = 1 << 20, x1 = -(1 << 20), y1 = -(1 << 20);
};
box drawn(const mivo_touch_button *b, int n, bool face) {
    box r;
    for (int i = 0; i < n; i++) {
        const bool is_face = b[i].glyph != MIVO_TOUCH_G_DPAD && b[i].glyph != MIVO_TOUCH_G_LABEL;
        if (is_face != face || (!face && b[i].glyph != MIVO_TOUCH_G_DPAD)) continue;
        r.x0 = std::min(r.x0, b[i].x), r.y0 = std::min(r.y0, b[i].y);
        r.x1 = std::max(r.x1, b[i].x + b[i].w), r.y1 = std::max(r.y1, b[i].y + b[i].h);
    }
    return r;
}

}  // namespace

// On a screen that squeezes the controls sideways (a desktop's touch screen: 1.5 units across for
// one up), the controls keep their shape in the default layout and in one the editor placed, and
// the editor's boxes, where a finger grabs them, are the boxes drawn and hit.
TEST(TouchEdit, PlacedControlsKeepTheirShapeAndTheEditorsBoxesAreTheDrawnOnes) {
    edit_env t;
    const f32 xs = 1.5f;
    mivo_touch_overlay_set_squeeze(xs);
    for (const bool placed : {false, true}) {
        SCOPED_TRACE(placed ? "placed" : "default");
        mivo_touch_block none[4] = {};
        mivo_touch_edit_open(&t.e, none);
        if (placed) {
            // The d-pad dragged by the editor from where it is drawn to the screen's middle.
            const f32 cx = t.item(MIVO_TOUCH_ITEM_DPAD, 0) + t.item(MIVO_TOUCH_ITEM_DPAD, 2) / 2;
            const f32 cy = t.item(MIVO_TOUCH_ITEM_DPAD, 1) + t.item(MIVO_TOUCH_ITEM_DPAD, 3) / 2;
            t.step({{1, (int)cx, (int)cy, true}});
            ASSERT_EQ(t.e.sel, MIVO_TOUCH_ITEM_DPAD);
            t.step({{1, W / 2, H / 2, false}});
            t.none();
            ASSERT_GT(t.e.b[MIVO_TOUCH_ITEM_DPAD].size, 0.0f) << "the editor placed nothing";
        }
        mivo_touch_overlay_set_blocks(t.e.b);
        mivo_touch_button b[MIVO_TOUCH_BUTTONS_MAX];
        const int n = mivo_touch_overlay_layout_xs(MIVO_TOUCH_CTX_BATTLE, true, W, H, xs, b);
        for (int i = 0; i < n; i++) {
            if (b[i].glyph == MIVO_TOUCH_G_CIRCLE || b[i].glyph == MIVO_TOUCH_G_DPAD) {
                EXPECT_NEAR((f32)b[i].w / (f32)b[i].h, xs, 0.05f) << "control " << i << " drawn " << b[i].w << "x" << b[i].h;
            }
        }
        for (const bool face : {false, true}) {
            SCOPED_TRACE(face ? "face block" : "d-pad");
            const int k = face ? MIVO_TOUCH_ITEM_FACE : MIVO_TOUCH_ITEM_DPAD;
            const box d = drawn(b, n, face);
            EXPECT_NEAR(t.item(k, 0), d.x0, 1.0f);
            EXPECT_NEAR(t.item(k, 1), d.y0, 1.0f);
            EXPECT_NEAR(t.item(k, 0) + t.item(k, 2), d.x1, 1.0f);
            EXPECT_NEAR(t.item(k, 1) + t.item(k, 3), d.y1, 1.0f);
        }
        // A finger on the drawn SQUARE (the face block's leftmost button) grabs the face block.
        for (int i = 0; i < n; i++) {
            if (b[i].glyph != MIVO_TOUCH_G_SQUARE) continue;
            t.step({{2, b[i].x + 2, b[i].y + b[i].h / 2, true}});
            EXPECT_EQ(t.e.sel, MIVO_TOUCH_ITEM_FACE) << "the drawn SQUARE is not where the editor grabs";
            t.none();
        }
    }
    mivo_touch_overlay_set_squeeze(1.0f);
}
