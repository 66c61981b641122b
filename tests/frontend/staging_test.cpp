// The option pages' settings staging: which applied changes ask to be kept, and what keep,
// revert and discard leave in the live settings and in the page's copy.
#include "frontend/option_page.h"

#include <gtest/gtest.h>

#include "settings/settings.h"
#include "settings/display_modes.h"
#include "saves/slots.h"

#include "fixtures/child.h"
#include "fixtures/temp_dir.h"

#include <csignal>
#include <string>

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

// A change that asks to be kept is this run's only until KEEP: the autosave under the question
// and the exit's save write the old window type, a kill during the question starts the next run
// on it, and KEEP saves the new one (a revert leaves nothing held).
TEST(Staging, AChangeWaitingToBeKeptIsNotSaved) {
    temp_dir dir;
    auto window_type_saved = [&] {
        mivo_slots *s = mivo_slots_create();
        int type = -1;
        if (mivo_slots_load(s, dir.path.c_str())) type = s->settings->window_type;
        mivo_slots_destroy(s);
        return type;
    };
    // A run that applies exclusive fullscreen, autosaves under the question and is killed there.
    const std::string killed = run_in_child([&] {
        mivo_slots *s = mivo_slots_create();
        if (!mivo_slots_load(s, dir.path.c_str()) || !mivo_slots_select(s, 0)) return std::string("no set");
        mivo_staging g{};
        mivo_settings *staged = mivo_staging_open(&g, s->settings);
        staged->window_type = MIVO_WINDOW_TYPE_FULLSCREEN;
        if (!mivo_staging_apply(&g)) return std::string("not asked");
        if (!mivo_slots_autosave(s)) return std::string("no autosave");
        raise(SIGKILL);
        return std::string("alive");
    });
    EXPECT_EQ(killed, "<child failed>");
    EXPECT_EQ(window_type_saved(), MIVO_WINDOW_TYPE_WINDOWED) << "the next run starts on the old window type";

    mivo_slots *s = mivo_slots_create();
    ASSERT_TRUE(mivo_slots_load(s, dir.path.c_str()));
    ASSERT_TRUE(mivo_slots_select(s, 0));
    mivo_staging g{};
    mivo_settings *staged = mivo_staging_open(&g, s->settings);
    ASSERT_NE(staged, nullptr);
    staged->window_type = MIVO_WINDOW_TYPE_FULLSCREEN;
    ASSERT_TRUE(mivo_staging_apply(&g));
    EXPECT_EQ(s->settings->window_type, MIVO_WINDOW_TYPE_FULLSCREEN) << "the run shows the new mode";
    ASSERT_TRUE(mivo_slots_autosave(s));
    ASSERT_TRUE(mivo_slots_save(s, dir.path.c_str()));
    EXPECT_EQ(window_type_saved(), MIVO_WINDOW_TYPE_WINDOWED) << "saved while waiting to be kept";
    mivo_staging_revert(&g);
    EXPECT_FALSE(mivo_settings_held(s->settings)) << "a revert leaves nothing held";
    staged->window_type = MIVO_WINDOW_TYPE_FULLSCREEN;
    ASSERT_TRUE(mivo_staging_apply(&g));
    mivo_staging_keep(&g);
    EXPECT_FALSE(mivo_settings_held(s->settings));
    ASSERT_TRUE(mivo_slots_autosave(s));
    EXPECT_EQ(window_type_saved(), MIVO_WINDOW_TYPE_FULLSCREEN) << "kept, then saved";
    // A page released while its question is open reverts the change.
    staged->window_type = MIVO_WINDOW_TYPE_BORDERLESS;
    ASSERT_TRUE(mivo_staging_apply(&g));
    mivo_staging_release(&g);
    EXPECT_EQ(s->settings->window_type, MIVO_WINDOW_TYPE_FULLSCREEN);
    EXPECT_FALSE(mivo_settings_held(s->settings));
    mivo_slots_destroy(s);
}

// Changes made outside the page while it is open (a window dragged, F11, a language reload)
// reach its copies: APPLY and DISCARD touch only the rows the player changed, and the staged
// copy the page shows holds the live values.
TEST(Staging, ChangesOutsideThePageAreFollowed) {
    for (const bool discard : {false, true}) {
        Live live;
        ASSERT_NE(live.s, nullptr);
        mivo_staging g{};
        mivo_settings *staged = mivo_staging_open(&g, live.s);
        ASSERT_NE(staged, nullptr);
        const int vsync = staged->display.vsync;
        staged->display.vsync = !vsync;  // the player's row
        EXPECT_FALSE(mivo_staging_follow(&g)) << "nothing changed outside";
        live.s->window = {1000, 600};
        mivo_settings_set_window_type(live.s, MIVO_WINDOW_TYPE_BORDERLESS);
        live.s->display.language = live.s->display.language + 1;
        const int width = live.s->window.width, height = live.s->window.height, language = live.s->display.language;
        if (discard) {
            // The page drew a frame since: it shows the live values.
            EXPECT_TRUE(mivo_staging_follow(&g));
            EXPECT_EQ(staged->window_type, MIVO_WINDOW_TYPE_BORDERLESS) << "the page shows the live window type";
        }  // else APPLY comes in the same frame as the changes
        EXPECT_EQ(staged->display.vsync, !vsync) << "the player's change stays";
        EXPECT_TRUE(mivo_staging_pending(&g));
        if (discard) {
            mivo_staging_discard(&g);
            EXPECT_EQ(live.s->display.vsync, vsync);
        } else {
            EXPECT_FALSE(mivo_staging_apply(&g)) << "nothing to confirm: only VSYNC changed";
            EXPECT_EQ(live.s->display.vsync, !vsync);
        }
        EXPECT_EQ(live.s->window_type, MIVO_WINDOW_TYPE_BORDERLESS) << (discard ? "DISCARD" : "APPLY") << " undid F11";
        EXPECT_EQ(live.s->window.width, width) << "the drag was undone";
        EXPECT_EQ(live.s->window.height, height);
        EXPECT_EQ(live.s->display.language, language) << "the language reload was undone";
        mivo_staging_release(&g);
    }
}

}  // namespace
