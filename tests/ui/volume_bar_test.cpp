// The volume overlay with a fake clock: slide-in kept across quick changes, sliding back during
// the slide-out, hiding after 1.5 s, and what it draws (nothing for max 0, no marks for 60 steps).
#include "options/options.h"
#include "settings/settings.h"
#include "settings/settings_access.h"
#include "ui/volume_bar.h"

#include "gfx/gfx.h"
#include "platform/sdl.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

constexpr u64 T0 = 10000000;

std::vector<u32> frame(mivo_renderer *r, u64 now) {
    mivo_gfx_begin(r, 0);
    mivo_volume_bar_draw_at(r, 0, 0, now);
    mivo_gfx_end(r);
    const u32 *px = mivo_gfx_pixels(r);
    std::vector<u32> out(px, px + mivo_gfx_pixel_width(r) * mivo_gfx_pixel_height(r));
    for (u32 &p : out) p &= 0xFFFFFF;
    return out;
}

}  // namespace

TEST(VolumeBar, SlidesInOnceAndOutAfterTheLastChange) {
    mivo_volume_bar_reset();
    EXPECT_EQ(mivo_volume_bar_offset(T0), 1.0f) << "hidden at start";
    mivo_volume_bar_show_at(5, 10, T0);
    EXPECT_FLOAT_EQ(mivo_volume_bar_offset(T0 + 75000), 0.5f);
    // A second change 100 ms later keeps sliding from where it was and counts from itself.
    mivo_volume_bar_show_at(6, 10, T0 + 100000);
    EXPECT_NEAR(mivo_volume_bar_offset(T0 + 100000), 1.0f / 3, 1e-3);
    EXPECT_NEAR(mivo_volume_bar_offset(T0 + 150000), 0.0f, 1e-3);
    EXPECT_EQ(mivo_volume_bar_offset(T0 + 1000000), 0.0f);
    EXPECT_NEAR(mivo_volume_bar_offset(T0 + 100000 + 1425000), 0.5f, 1e-3);
    // A change during the slide-out slides back in from the current height.
    u64 t = T0 + 100000 + 1425000;
    mivo_volume_bar_show_at(7, 10, t);
    EXPECT_NEAR(mivo_volume_bar_offset(t), 0.5f, 1e-3);
    EXPECT_NEAR(mivo_volume_bar_offset(t + 75000), 0.0f, 1e-3);
    EXPECT_EQ(mivo_volume_bar_offset(t + 1500000), 1.0f);
    // A fully shown bar gets no new slide-in.
    mivo_volume_bar_show_at(8, 10, t + 500000);
    EXPECT_EQ(mivo_volume_bar_offset(t + 500000), 0.0f);
}

TEST(VolumeBar, DrawsPanelTrackAndMarksOnlyWhileDue) {
    mivo_renderer *r = mivo_gfx_create(480, 64);
    ASSERT_NE(r, nullptr);
    std::vector<u32> blank(480 * 64, 0);
    // Panel 150 wide at x 165, track 124 from x 185 on rows 11..15 (fully in at 200 ms).
    auto at = [](const std::vector<u32> &f, int x, int y) { return f[y * 480 + x]; };
    mivo_volume_bar_reset();
    mivo_volume_bar_show_at(0, 0, T0);
    EXPECT_EQ(frame(r, T0 + 200000), blank) << "max 0 draws nothing";

    mivo_volume_bar_show_at(-3, 4, T0);  // held to 0: the red stroke, an empty track
    std::vector<u32> f = frame(r, T0 + 200000);
    EXPECT_EQ(at(f, 175, 13), 0xFF4040u);
    EXPECT_EQ(at(f, 186, 12), 0x404050u);
    EXPECT_EQ(at(f, 185 + 31 - 1, 12), 0x101018u) << "a step mark every 31 pixels";

    mivo_volume_bar_show_at(99, 4, T0);  // held to 4: a full track
    f = frame(r, T0 + 200000);
    EXPECT_EQ(at(f, 186, 12), 0xF0F0F0u);
    EXPECT_EQ(at(f, 175, 13), 0xE0E0E0u) << "no stroke above level 0";
    EXPECT_EQ(at(f, 200, 8), 0x08080Cu) << "panel averaged over black";

    mivo_volume_bar_show_at(30, 60, T0);  // 124 / 60 < 4: no marks
    f = frame(r, T0 + 200000);
    for (int x = 186; x < 185 + 124 * 30 / 60 - 1; x++) ASSERT_EQ(at(f, x, 12), 0xF0F0F0u) << x;
    for (int x = 185 + 124 * 30 / 60 + 1; x < 185 + 123; x++) ASSERT_EQ(at(f, x, 12), 0x404050u) << x;

    EXPECT_EQ(frame(r, T0 + 1500000), blank) << "hidden 1.5 s after the change";
    EXPECT_EQ(frame(r, T0 + 200000), blank) << "and stays hidden";
    mivo_gfx_destroy(r);
}

TEST(VolumeBar, AVolumeRowChangeShowsTheBar) {
    mivo_volume_bar_reset();
    mivo_settings *s = mivo_settings_create();
    ASSERT_NE(s, nullptr);
    mivo_option_ctx ctx{};
    ctx.s = s;
    const int row = MIVO_SETTING_ROW_MUSIC_VOLUME;
    mivo_option_set(&ctx, row, mivo_settings_music_volume(s));
    EXPECT_EQ(mivo_volume_bar_offset(mivo_platform_micros() + 75000), 1.0f) << "an unchanged value shows nothing";
    mivo_option_set(&ctx, row, 40);
    EXPECT_LT(mivo_volume_bar_offset(mivo_platform_micros() + 75000), 1.0f);
    mivo_settings_destroy(s);
    mivo_volume_bar_reset();
}
