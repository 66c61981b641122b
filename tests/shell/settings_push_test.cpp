// The settings' one road to their owners: only what changed is handed over, everything when asked
// or when an owner is new, and nothing to an owner that is not there yet.
#include "shell/settings_push.h"

#include <gtest/gtest.h>

#include "gfx/gfx.h"
#include "platform/sdl.h"
#include "settings/settings.h"
#include "settings/settings_access.h"

namespace {

struct owners {
    mivo_platform plat{};
    mivo_renderer *r = mivo_gfx_create(320, 240);
    mivo_settings *s = mivo_settings_create();
    mivo_settings_pushed pushed{};
    ~owners() {
        mivo_gfx_destroy(r);
        mivo_settings_destroy(s);
    }
    void push(bool window_open, bool all = false, bool with_plat = true) {
        const mivo_settings_owners to{with_plat ? &plat : nullptr, window_open, r};
        mivo_settings_push(&pushed, s, &to, all);
    }
};

TEST(SettingsPush, OnlyWhatChangedIsHandedOver) {
    owners o;
    ASSERT_NE(o.r, nullptr);
    ASSERT_NE(o.s, nullptr);
    mivo_settings_set_render_rate(o.s, 90);
    o.push(true);
    EXPECT_EQ(o.plat.render_rate, 90) << "the first push hands every value";
    EXPECT_EQ(o.plat.user_scale_mode, mivo_settings_filter(o.s));
    // An owner's value changed behind the settings' back stays until the setting changes.
    o.plat.render_rate = 7;
    o.plat.bt_delay = 9.0;
    o.push(true);
    EXPECT_EQ(o.plat.render_rate, 7) << "an unchanged setting is not handed over again";
    EXPECT_EQ(o.plat.bt_delay, 9.0);
    mivo_settings_set_render_rate(o.s, 144);
    o.push(true);
    EXPECT_EQ(o.plat.render_rate, 144) << "a changed setting is";
    EXPECT_EQ(o.plat.bt_delay, 9.0) << "and only that one";
    o.push(true, true);
    EXPECT_EQ(o.plat.bt_delay, mivo_settings_bt_delay(o.s) / 1000.0) << "all: every value again";
}

TEST(SettingsPush, OwnersThatComeLaterTakeEveryValue) {
    owners o;
    ASSERT_NE(o.r, nullptr);
    ASSERT_NE(o.s, nullptr);
    mivo_settings_set_render_rate(o.s, 90);
    mivo_settings_set_mono(o.s, 1);
    o.plat.user_scale_mode = -1;
    o.push(false, false, false);
    EXPECT_EQ(o.plat.render_rate, 0) << "no platform: nothing handed";
    o.push(false);
    EXPECT_EQ(o.plat.render_rate, 90) << "the platform takes the values once it is there";
    EXPECT_TRUE(o.plat.mix.mono);
    EXPECT_EQ(o.plat.user_scale_mode, -1) << "the filter waits for an open window";
    o.push(true);
    EXPECT_EQ(o.plat.user_scale_mode, mivo_settings_filter(o.s));
    // A window closed and opened again takes the filter again.
    o.plat.user_scale_mode = -1;
    o.push(false);
    o.push(true);
    EXPECT_EQ(o.plat.user_scale_mode, mivo_settings_filter(o.s));
}

TEST(SettingsPush, TheRendererTakesColourAndDepth) {
    owners o;
    ASSERT_NE(o.r, nullptr);
    ASSERT_NE(o.s, nullptr);
    struct step {
        int ps1_colour, dither, depth;
        mivo_depth_mode mode;  // what the software renderer draws with
    } steps[] = {
        {1, 0, MIVO_DEPTH_KIND_BUFFER, MIVO_DEPTH_BUFFER},
        {0, 1, MIVO_DEPTH_KIND_SORT, MIVO_DEPTH_SORT},
        {1, 1, MIVO_DEPTH_KIND_REFINED, MIVO_DEPTH_DANCERS},
    };
    for (const step &st : steps) {
        mivo_settings_set_ps1_colour(o.s, st.ps1_colour);
        mivo_settings_set_dither(o.s, st.dither);
        mivo_settings_set_depth(o.s, st.depth);
        o.push(false, false, false);
        EXPECT_EQ(mivo_gfx_ps1_colour(o.r), st.ps1_colour != 0) << st.depth;
        EXPECT_EQ(mivo_gfx_depth_mode(o.r), st.mode) << st.depth;
    }
    // Another renderer in its place is new: it takes every value without a change.
    mivo_renderer *other = mivo_gfx_create(320, 240);  // made first: never the old one's address
    ASSERT_NE(other, nullptr);
    mivo_gfx_destroy(o.r);
    o.r = other;
    ASSERT_EQ(mivo_gfx_depth_mode(o.r), MIVO_DEPTH_SORT);
    o.push(false, false, false);
    EXPECT_TRUE(mivo_gfx_ps1_colour(o.r));
    EXPECT_EQ(mivo_gfx_depth_mode(o.r), MIVO_DEPTH_DANCERS);
}

} // namespace
