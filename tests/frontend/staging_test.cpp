// The option pages' settings staging: which applied changes ask to be kept, and what keep,
// revert and discard leave in the live settings and in the page's copy.
#include "frontend/option_page.h"

#include <gtest/gtest.h>

#include "settings/settings.h"

namespace {

struct Live {
    mivo_settings *s = mivo_settings_create();
    ~Live() { mivo_settings_destroy(s); }
};

TEST(Staging, WhichChangesAskToBeKept) {
    struct Case {
        const char *what;
        int from_type, to_type;
        int w, renderer_step;
        bool asks;
    } cases[] = {
        {"windowed resize", MIVO_WINDOW_TYPE_WINDOWED, MIVO_WINDOW_TYPE_WINDOWED, 1000, 0, false},
        {"fullscreen resize", MIVO_WINDOW_TYPE_FULLSCREEN, MIVO_WINDOW_TYPE_FULLSCREEN, 1000, 0, true},
        {"into fullscreen", MIVO_WINDOW_TYPE_WINDOWED, MIVO_WINDOW_TYPE_FULLSCREEN, 0, 0, true},
        {"out of fullscreen", MIVO_WINDOW_TYPE_FULLSCREEN, MIVO_WINDOW_TYPE_BORDERLESS, 0, 0, true},
        {"windowed to borderless", MIVO_WINDOW_TYPE_WINDOWED, MIVO_WINDOW_TYPE_BORDERLESS, 0, 0, false},
        {"renderer", MIVO_WINDOW_TYPE_WINDOWED, MIVO_WINDOW_TYPE_WINDOWED, 0, 1, true},
    };
    for (const Case &c : cases) {
        Live live;
        ASSERT_NE(live.s, nullptr);
        live.s->window_type = c.from_type;
        mivo_staging g{};
        mivo_settings *staged = mivo_staging_open(&g, live.s);
        ASSERT_NE(staged, nullptr);
        EXPECT_FALSE(mivo_staging_pending(&g));
        staged->window_type = c.to_type;
        if (c.w) staged->window.width = c.w;
        staged->display.renderer = (staged->display.renderer + c.renderer_step) % 4;
        EXPECT_TRUE(mivo_staging_pending(&g)) << c.what;
        EXPECT_EQ(mivo_staging_apply(&g), c.asks) << c.what;
        EXPECT_EQ(live.s->window_type, c.to_type) << c.what << ": applied either way";
        EXPECT_EQ(g.previous != nullptr, c.asks) << c.what;
        EXPECT_EQ(mivo_staging_pending(&g), c.asks) << c.what;
        mivo_staging_release(&g);
        EXPECT_EQ(g.live, nullptr);
    }
}

TEST(Staging, RevertKeepAndDiscard) {
    Live live;
    ASSERT_NE(live.s, nullptr);
    const int r0 = live.s->display.renderer, r1 = (r0 + 1) % 4, r2 = (r0 + 2) % 4;
    mivo_staging g{};
    mivo_settings *staged = mivo_staging_open(&g, live.s);
    ASSERT_NE(staged, nullptr);

    // Revert restores both the live settings and the page's copy.
    staged->display.renderer = r1;
    ASSERT_TRUE(mivo_staging_apply(&g));
    EXPECT_EQ(live.s->display.renderer, r1);
    mivo_staging_revert(&g);
    EXPECT_EQ(live.s->display.renderer, r0);
    EXPECT_EQ(staged->display.renderer, r0);
    EXPECT_EQ(g.previous, nullptr);
    EXPECT_FALSE(mivo_staging_pending(&g));

    // Discard after a kept apply goes back to the keep, not to the opening.
    staged->display.renderer = r1;
    ASSERT_TRUE(mivo_staging_apply(&g));
    mivo_staging_keep(&g);
    EXPECT_EQ(g.previous, nullptr);
    staged->display.renderer = r2;
    ASSERT_TRUE(mivo_staging_apply(&g));
    mivo_staging_discard(&g);
    EXPECT_EQ(live.s->display.renderer, r1);
    mivo_staging_release(&g);

    // Null and released stagings do nothing.
    EXPECT_EQ(mivo_staging_open(nullptr, live.s), nullptr);
    EXPECT_EQ(mivo_staging_open(&g, nullptr), nullptr);
    EXPECT_FALSE(mivo_staging_apply(&g));
    EXPECT_FALSE(mivo_staging_pending(nullptr));
    mivo_staging_keep(&g);
    mivo_staging_revert(&g);
    mivo_staging_discard(&g);
    mivo_staging_release(nullptr);
}

}  // namespace
