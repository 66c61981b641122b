// The volume overlay: shown for 1.5 s after a change and drawn only then.
#include "app/volume_bar.h"

#include "gfx/gfx.h"
#include "platform/sdl.h"

#include <gtest/gtest.h>

#include <vector>

TEST(VolumeBar, ShowsForASecondAndAHalfAfterAChange) {
    mivo_volume_bar_note_at(50, 10000);
    // The change is noted at 10000, so 11499 is the last visible tick: at 11500 the full 1500 have
    // passed.
    struct {
        u32 now;
        bool shown;
    } cases[] = {{10000, true}, {11499, true}, {11500, false}, {60000, false}};
    for (const auto &c : cases) EXPECT_EQ(mivo_volume_bar_visible(c.now), c.shown) << c.now;

    mivo_renderer *r = mivo_gfx_create(480, 270);
    ASSERT_NE(r, nullptr);
    auto frame = [&] {
        mivo_gfx_begin(r, 0);
        mivo_volume_bar_draw(r, 0, 0);
        mivo_gfx_end(r);
        const u32 *px = mivo_gfx_pixels(r);
        // Copied out, so that this frame can still be compared after later ones are drawn.
        return std::vector<u32>(px, px + 480 * 270);
    };
    std::vector<u32> blank = frame();
    // The mask drops the top byte, so only the colour bits must be zero.
    for (u32 p : blank) ASSERT_EQ(p & 0xFFFFFF, 0u) << "nothing drawn long after the change";
    mivo_volume_bar_note(100);
    std::vector<u32> shown = frame();
    EXPECT_NE(shown, blank) << "drawn right after a change";
    // Backdated by 2000 ticks, past the 1500 limit, so the bar is hidden again without waiting.
    mivo_volume_bar_note_at(0, mivo_platform_ticks() - 2000);
    EXPECT_EQ(frame(), blank);
    mivo_gfx_destroy(r);
}
