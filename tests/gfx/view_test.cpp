// The view for any window shape, solid rectangles, read-back and the bad sizes around them.
#include "gfx/gfx.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(View, ForFramebufferShapes) {
    // One side stays at 512 or 256 and the other grows with the window, a unit being 2/3 as wide
    // as it is high. For 1920 x 1080 the width is 256 * 16/9 * 3/2 = 682.7, so 683, and the shift
    // is (683 - 512) / 2 = 85. For 1080 x 1920 the height is 512 * 16/9 * 2/3 = 606.8, so 607. An
    // empty window gets the same view as a 1 x 1 one.
    struct row {
        int fb_w, fb_h, view_w, view_h, x_shift, y_shift;
    } rows[] = {
        {512, 256, 512, 256, 0, 0},     {640, 480, 512, 256, 0, 0},   {1920, 1080, 683, 256, 85, 0},
        {1080, 1920, 512, 607, 0, 175}, {0, 0, 512, 341, 0, 42},       {1, 1, 512, 341, 0, 42},
        {40000, 10000, 1536, 256, 512, 0}, {1, 100000, 512, 34133336, 0, 17066540},
    };
    for (const row &c : rows) {
        mivo_view v{};
        mivo_view_for(c.fb_w, c.fb_h, &v);
        EXPECT_EQ(v.view_w, c.view_w) << c.fb_w << "x" << c.fb_h;
        EXPECT_EQ(v.view_h, c.view_h) << c.fb_w << "x" << c.fb_h;
        EXPECT_EQ(v.x_shift, c.x_shift) << c.fb_w << "x" << c.fb_h;
        EXPECT_EQ(v.y_shift, c.y_shift) << c.fb_w << "x" << c.fb_h;
        EXPECT_FLOAT_EQ(v.unit_aspect, 2.0f / 3.0f);
    }
    // Twice as wide as high is a case of its own: the 512 x 256 row above keeps its 512 units,
    // where the usual sum would give 768.
    EXPECT_TRUE(mivo_view_is_console_shape(1024, 512));
    EXPECT_FALSE(mivo_view_is_console_shape(0, 0));
    // Nothing to compare: a null view must simply be survived.
    mivo_view_for(10, 10, nullptr);
}

TEST(View, RendererViewAndOrigin) {
    mivo_renderer *r = mivo_gfx_create(511, 300);
    EXPECT_EQ(mivo_gfx_origin_x(r), 0) << "(511 - 512) / 2 truncates toward zero";
    // Without a renderer the size counts as 0, which gives (0 - 512) / 2 and (0 - 256) / 2.
    EXPECT_EQ(mivo_gfx_origin_x(nullptr), -256);
    EXPECT_EQ(mivo_gfx_origin_y(nullptr), -128);
    mivo_gfx_set_view(r, 683, 256);
    mivo_gfx_set_view_y0(r, -20);
    // With a view set, the width is the view's 683 units and no longer the frame's 511 pixels, and
    // the origin follows it: (683 - 512) / 2 = 85.
    EXPECT_EQ(mivo_gfx_width(r), 683);
    EXPECT_EQ(mivo_gfx_origin_x(r), 85);
    EXPECT_EQ(mivo_gfx_origin_y(r), -20);
    // The bottom is the top plus the view's height: -20 + 256.
    EXPECT_EQ(mivo_gfx_view_bottom(r), 236);
    f32 ux = 0, uy = 0;
    mivo_gfx_unit_pixels(r, &ux, &uy);
    EXPECT_FLOAT_EQ(ux, 511.0f / 683.0f);
    // Removing the view also drops the top of -20 set above, so the view starts at 0 again.
    mivo_gfx_set_view(r, 0, 0);  // removed
    EXPECT_EQ(mivo_gfx_width(r), 511);
    EXPECT_EQ(mivo_gfx_view_top(r), 0);
    mivo_gfx_destroy(r);
}

// Menus drawn into the flat layer land at the layer's size: a text rendered for one view unit
// must cover as many of the layer's pixels as the layer gives it, not the smaller frame's.
TEST(View, UnitPixelsFollowTheOpenFlatLayer) {
    // Frame and view have the same size, so one unit is one pixel until the layer is open.
    mivo_renderer *r = mivo_gfx_create(683, 256);
    mivo_gfx_set_view(r, 683, 256);
    mivo_gfx_set_flat_layer(r, 1280, 720);
    struct row {
        bool open;
        f32 ux, uy;
    } rows[] = {{false, 1.0f, 1.0f}, {true, 1280.0f / 683.0f, 720.0f / 256.0f}};
    for (const row &c : rows) {
        mivo_gfx_begin(r, 0);
        if (c.open) {
            EXPECT_TRUE(mivo_gfx_flat_begin(r));
        }
        f32 ux = 0, uy = 0;
        mivo_gfx_unit_pixels(r, &ux, &uy);
        EXPECT_FLOAT_EQ(ux, c.ux) << "layer open " << c.open;
        EXPECT_FLOAT_EQ(uy, c.uy) << "layer open " << c.open;
        if (c.open) mivo_gfx_flat_end(r);
        mivo_gfx_end(r);
    }
    // Closed again, the frame's own density.
    f32 ux = 0, uy = 0;
    mivo_gfx_unit_pixels(r, &ux, &uy);
    EXPECT_FLOAT_EQ(uy, 1.0f);
    mivo_gfx_destroy(r);
}

// The pixels of a frame holding one rectangle, as 0/1 coverage.
std::vector<int> coverage(mivo_renderer *r, int x, int y, int w, int h) {
    mivo_gfx_begin(r, 0);
    mivo_gfx_draw_rect(r, x, y, w, h, 0xFFFFFF);
    mivo_gfx_end(r);
    // Counts frame pixels, not view units, so the result keeps its size of 8 whatever view is set.
    int n = mivo_gfx_pixel_width(r) * mivo_gfx_pixel_height(r);
    std::vector<int> c(n);
    for (int i = 0; i < n; i++) c[i] = mivo_gfx_pixels(r)[i] != 0;
    return c;
}

TEST(View, RectanglesScaleAndClip) {
    mivo_renderer *r = mivo_gfx_create(4, 2);
    mivo_gfx_set_view(r, 6, 3);  // 3 units to 2 pixels
    // The rectangle spans 2/3 to 4/3 of a pixel each way, less than a whole one, and must still
    // cover pixel (1, 1).
    EXPECT_EQ(coverage(r, 1, 1, 1, 1), (std::vector<int>{0, 0, 0, 0, 0, 1, 0, 0})) << "still a pixel wide";
    mivo_gfx_set_view(r, 0, 0);
    // It ends at x = -5 + 7 = 2 and y = -5 + 6 = 1, leaving two pixels of the top row.
    EXPECT_EQ(coverage(r, -5, -5, 7, 6), (std::vector<int>{1, 1, 0, 0, 0, 0, 0, 0})) << "clipped at the corner";
    EXPECT_EQ(coverage(r, 3, 1, 100000, 100000), (std::vector<int>{0, 0, 0, 0, 0, 0, 0, 1}));
    // A width of 0 draws nothing; the least width of one pixel is only for rectangles that have
    // some size.
    EXPECT_EQ(coverage(r, 1, 0, 0, 5), std::vector<int>(8, 0));
    mivo_gfx_set_view(r, 40000, 10000);  // a huge view: everything shrinks, nothing spills
    // A pixel is now 10000 units wide and 5000 high, so the 100 units of height still fill one
    // row.
    EXPECT_EQ(coverage(r, -40000, 0, 80000, 100), (std::vector<int>{1, 1, 1, 1, 0, 0, 0, 0}));
    mivo_gfx_set_ps1_colour(r, true);
    mivo_gfx_set_view(r, 0, 0);
    mivo_gfx_begin(r, 0);
    mivo_gfx_draw_rect(r, 0, 0, 1, 1, 0x12ABFF);
    // Each channel drops to its top five bits, and the upper three of those fill the low end: 0xAB
    // becomes 21, then 21 * 8 + 5 = 0xAD. The pixel is read while the frame is still open.
    EXPECT_EQ(mivo_gfx_pixels(r)[0], 0xFF10ADFFu) << "5-bit channels widened";
    mivo_gfx_draw_rect(nullptr, 0, 0, 1, 1, 0);
    mivo_gfx_destroy(r);
}

TEST(View, ReadBackChecksItsBounds) {
    mivo_renderer *r = mivo_gfx_create(100, 10);
    mivo_gfx_begin(r, 0x00ABCDEF);
    mivo_gfx_end(r);
    std::vector<u32> out(64 * 10);
    // The room is counted in pixels. In a 100 x 10 frame, 36 + 64 just reaches the right edge and
    // 37 + 64 passes it; 8 x 8 needs room for 64, so 63 is refused.
    struct row {
        int x, y, w, h;
        size_t room;
        bool ok;
    } rows[] = {
        {36, 0, 64, 10, 640, true}, {36, 0, 65, 1, 640, false}, {37, 0, 64, 1, 640, false},
        {0, 9, 1, 2, 640, false},   {-1, 0, 1, 1, 640, false},  {0, 0, 0, 1, 640, false},
        {0, 0, 8, 8, 63, false},    {0, 0, 8, 8, 64, true},
    };
    for (const row &c : rows)
        EXPECT_EQ(mivo_gfx_read_rect(r, c.x, c.y, c.w, c.h, out.data(), c.room), c.ok)
            << c.x << "," << c.y << " " << c.w << "x" << c.h << " into " << c.room;
    EXPECT_EQ(out[0], 0x00ABCDEFu);
    EXPECT_FALSE(mivo_gfx_read_rect(nullptr, 0, 0, 1, 1, out.data()));
    // The frame takes 100 * 10 = 1000 pixels, so 999 is one short.
    std::vector<u32> px(999, 7);
    EXPECT_FALSE(mivo_gfx_load_pixels(r, px.data(), px.size())) << "a short source";
    px.resize(1000, 7);
    EXPECT_TRUE(mivo_gfx_load_pixels(r, px.data(), px.size()));
    int w = 0, h = 0;
    EXPECT_EQ(mivo_gfx_present_pixels(r, &w, &h)[999], 7u);
    EXPECT_EQ(w * h, 1000);
    mivo_gfx_destroy(r);
}

TEST(View, ScaledSubmissionLandsInPixels) {
    mivo_renderer *r = mivo_gfx_create(1024, 512);
    mivo_gfx_set_view(r, 512, 256);
    mivo_gfx_set_view_y0(r, -10);
    mivo_gfx_begin(r, 0);
    // At two pixels a unit, x 100 to 110 becomes columns 200 to 219, and y -10 to -5 becomes rows
    // 0 to 9. The checks below look at the corners and at the first pixel past each edge.
    mivo_gfx_tile(r, 100, -10, 10, 5, 0xFFFFFF, 0, MIVO_BLEND_OPAQUE);  // view y -10 is the top row
    mivo_gfx_end(r);
    const u32 *px = mivo_gfx_pixels(r);
    EXPECT_EQ(px[0 * 1024 + 200] & 0xFFFFFF, 0xFFFFFFu);
    EXPECT_EQ(px[9 * 1024 + 219] & 0xFFFFFF, 0xFFFFFFu);
    EXPECT_EQ(px[10 * 1024 + 219] & 0xFFFFFF, 0u);
    EXPECT_EQ(px[0 * 1024 + 220] & 0xFFFFFF, 0u);
    mivo_gfx_destroy(r);
}

}  // namespace
