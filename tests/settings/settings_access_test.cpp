// The typed accessors: null answers, value rules, change flags, the presets with what they
// remember, and the adjustments to the device.
#include "settings/display_modes.h"
#include "settings/settings.h"
#include "settings/settings_access.h"
#include "game/region.h"

#include "fixtures/settings_fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <utility>

namespace {

// Changing the render scale or the aspect raises these two flags together. A preset switch that
// changes either value is expected to raise the same pair, with MIVO_SETTING_RESTART added when
// the renderer changes as well.
constexpr int RESIZE_REPROJECT = MIVO_SETTING_RESIZE | MIVO_SETTING_REPROJECT;

// Program-wide state goes back to its start after each test.
struct SettingsAccess : ::testing::Test {
    // The enhanced renderer, the debug override and the region live outside the settings objects,
    // so a fresh object does not reset them. Without this step a test that ends in the Japanese
    // region or with Vulkan as the enhanced renderer would change the answers the next test gets.
    void TearDown() override {
        mivo_settings_set_enhanced_renderer(nullptr, MIVO_RENDERER_GL);
        // The second argument forces the error line off with 0 and on with 1, while -1 leaves the
        // decision to the object's own setting.
        mivo_debug_override(0, -1);
        mivo_region_set(MIVO_REGION_PAL);
    }
};

// The values a preset sets, read back through the getters.
struct look {
    // Expected values are written by position, so look{1, 1, 1, 0, 0, 0, MIVO_RENDERER_GL} means
    // render scale 1, PS1 colour on, aspect 1, then projection, depth and lighting at 0.
    // Reordering the members would silently change what those rows mean. Filter, fog, texturing
    // and dither are not part of it; a test that cares about the filter or the dither reads it
    // separately.
    int render_scale, ps1_colour, aspect, projection, depth, lighting, renderer;
    bool operator==(const look &) const = default;
};

// Reads through the getters and not from the fields, so the comparison sees the values in effect.
// On a mobile device, for instance, the renderer getter does not answer with the desktop choice
// stored in display.renderer.
look look_of(const mivo_settings *s) {
    return {mivo_settings_render_scale(s), mivo_settings_ps1_colour(s), mivo_settings_aspect(s),
            mivo_settings_projection(s),   mivo_settings_depth(s),      mivo_settings_lighting(s),
            mivo_settings_renderer(s)};
}

}  // namespace

TEST_F(SettingsAccess, NullAnswers) {
    // The calls are made while the array is being filled, before the loop below compares anything,
    // so a crash on a null object shows up before any row has been named. An answer of -1 is the
    // "nothing chosen" value of settings such as intro_poses_choice and versus_unlock; the others
    // give a plain default.
    struct null_case {
        const char *what;
        int answer, expect;
    } cases[] = {
        {"render_scale", mivo_settings_render_scale(nullptr), 1},
        {"match_times", mivo_settings_match_times(nullptr), 1},
        {"preset", mivo_settings_preset(nullptr), 1},
        {"projection", mivo_settings_projection(nullptr), 0},
        {"filter", mivo_settings_filter(nullptr), 0},
        {"renderer", mivo_settings_renderer(nullptr), 0},
        {"active_renderer", mivo_settings_active_renderer(nullptr), -1},
        {"present_mode", mivo_settings_present_mode(nullptr), 0},
        {"icon_text", mivo_settings_icon_text(nullptr), 0},
        {"music_volume", mivo_settings_music_volume(nullptr), 0},
        {"bg_active", mivo_settings_bg_active(nullptr), 0},
        {"bg_mute", mivo_settings_bg_mute(nullptr), 1},
        {"menu_lettering", mivo_settings_menu_lettering(nullptr), 0},
        {"menu_confirm", mivo_settings_menu_confirm(nullptr), 0},
        {"language", mivo_settings_language(nullptr), 0},
        {"show_logos", mivo_settings_show_logos(nullptr), 1},
        {"show_intro", mivo_settings_show_intro(nullptr), 1},
        {"announce", mivo_settings_announce(nullptr), 1},
        {"touch_buttons", mivo_settings_touch_buttons(nullptr), 0},
        {"mobile", mivo_settings_mobile(nullptr), 0},
        {"show_hud", mivo_settings_show_hud(nullptr), 0},
        {"dither", mivo_settings_dither(nullptr), 1},
        {"difficulty", mivo_settings_difficulty(nullptr), 1},
        {"bt_delay", mivo_settings_bt_delay(nullptr), 0},
        {"intro_poses", mivo_settings_intro_poses(nullptr), 0},
        {"intro_poses_choice", mivo_settings_intro_poses_choice(nullptr), -1},
        {"debug_tools", mivo_settings_debug_tools(nullptr), -1},
        {"error_line", mivo_settings_error_line(nullptr), -1},
        {"versus_unlock", mivo_settings_versus_unlock(nullptr), -1},
        {"revision", (int)mivo_settings_revision(nullptr), 0},
    };
    for (const null_case &c : cases) EXPECT_EQ(c.answer, c.expect) << c.what;
    // Text answers are compared by content, so they cannot share the table of ints above. A null
    // object still yields a usable string, never a null pointer.
    EXPECT_STREQ(mivo_settings_icon_brand(nullptr), "auto");
    EXPECT_STREQ(mivo_settings_icon_layout(nullptr, "pads"), "");
    // The stored choice for a null object is -1, yet the derived answer is "unlocked": no choice
    // counts as unlocked, and it takes an explicit 0 to lock, as EditionDefaults shows.
    EXPECT_TRUE(mivo_versus_unlocked(nullptr));
    EXPECT_FALSE(mivo_settings_ps1_look(nullptr));
    EXPECT_FALSE(mivo_settings_phone(nullptr));
    EXPECT_FALSE(mivo_error_line_on(nullptr));
    EXPECT_FALSE(mivo_debug_tools_on());
    // The cast gives the null a pointer type, which overload resolution needs when a function
    // exists for both const and non-const objects.
    EXPECT_EQ(mivo_settings_input_map((mivo_settings *)nullptr), nullptr);
    // This answer depends on the region, which is PAL here: the button mask passes through
    // unchanged. In the Japanese region the same null call turns 256 into 2.
    EXPECT_EQ(mivo_settings_menu_buttons(nullptr, 256), 256u);
    // These two setters return nothing, so the check is just that they come back when given no
    // object.
    mivo_settings_set_preset(nullptr, 0);
    mivo_settings_set_device(nullptr, 1, false);
    EXPECT_FALSE(mivo_settings_set_icon_layout(nullptr, "a", "b"));
}

// What each setter accepts and how it normalises.
TEST_F(SettingsAccess, ValueRules) {
    using setter = void (*)(mivo_settings *, int);
    using getter = int (*)(const mivo_settings *);
    // Values out of range meet three rules. Some are clamped (music 130 to 100), some fall back to
    // a fixed value (language 7 to 0, render rate 2000 to 60) and some are ignored, in which case
    // the expected number is the one a fresh object holds, such as 2 for render scale 9. The menu
    // confirm row with -1 reads the field itself, because the getter answers with the edition's
    // default while nothing is chosen and could not show that 0 was stored.
    struct rule_case {
        const char *what;
        setter set;
        getter get;
        int value, expect;
    } cases[] = {
        {"language 7 becomes 0", mivo_settings_set_language, mivo_settings_language, 7, 0},
        {"language 5", mivo_settings_set_language, mivo_settings_language, 5, 5},
        {"menu confirm -1 stores cross", mivo_settings_set_menu_confirm,
         [](const mivo_settings *s) { return s->display.menu_confirm; }, -1, 0},
        {"menu confirm 1", mivo_settings_set_menu_confirm, mivo_settings_menu_confirm, 1, 1},
        {"menu lettering 5", mivo_settings_set_menu_lettering, mivo_settings_menu_lettering, 5, 0},
        {"bt delay 600 ignored", mivo_settings_set_bt_delay, mivo_settings_bt_delay, 600, 0},
        {"bt delay -200", mivo_settings_set_bt_delay, mivo_settings_bt_delay, -200, -200},
        {"music 130 clamped", mivo_settings_set_music_volume, mivo_settings_music_volume, 130, 100},
        {"sfx -4 clamped", mivo_settings_set_sfx_volume, mivo_settings_sfx_volume, -4, 0},
        {"difficulty 5 clamped", mivo_settings_set_difficulty, mivo_settings_difficulty, 5, 2},
        {"difficulty -1 clamped", mivo_settings_set_difficulty, mivo_settings_difficulty, -1, 0},
        {"render rate 2000 becomes 60", mivo_settings_set_render_rate, mivo_settings_render_rate,
         2000, 60},
        {"render rate 0", mivo_settings_set_render_rate, mivo_settings_render_rate, 0, 0},
        {"touch buttons 3 ignored", mivo_settings_set_touch_buttons, mivo_settings_touch_buttons,
         3, 0},
        {"intro poses 2 ignored", mivo_settings_set_intro_poses, mivo_settings_intro_poses_choice,
         2, -1},
        {"press early 6 ignored", mivo_settings_set_press_early, mivo_settings_press_early, 6, 0},
        {"press early 5", mivo_settings_set_press_early, mivo_settings_press_early, 5, 5},
        {"dancer roam 3 ignored", mivo_settings_set_dancer_roam, mivo_settings_dancer_roam, 3, 0},
        {"debug tools -2 ignored", mivo_settings_set_debug_tools, mivo_settings_debug_tools, -2,
         -1},
        {"versus unlock 0", mivo_settings_set_versus_unlock, mivo_settings_versus_unlock, 0, 0},
        {"fever skip 2 ignored", mivo_settings_set_fever_skip, mivo_settings_fever_skip, 2, 0},
        {"show fps 7 is on", mivo_settings_set_show_fps, mivo_settings_show_fps, 7, 1},
        {"icon text 5 is on", mivo_settings_set_icon_text, mivo_settings_icon_text, 5, 1},
        {"ps1 colour -3 is on", mivo_settings_set_ps1_colour, mivo_settings_ps1_colour, -3, 1},
        {"render scale 9 ignored", mivo_settings_set_render_scale, mivo_settings_render_scale, 9,
         2},
        {"match times 4 ignored", mivo_settings_set_match_times, mivo_settings_match_times, 4, 0},
        {"depth 3 ignored", mivo_settings_set_depth, mivo_settings_depth, 3, 0},
        {"present mode 1 ignored", mivo_settings_set_present_mode,
         [](const mivo_settings *s) { return s->present_mode + 10 * s->present_chosen; }, 1, 0},
    };
    // The present mode row packs two fields into one number, the mode plus ten times the chosen
    // mark. Its expected 0 shows that the refused value changed neither; had mode 1 been taken and
    // marked, the sum would be 11.
    for (const rule_case &c : cases) {
        // A new object per row keeps one row's value from becoming the starting value of the next.
        settings_ptr s = make_settings();
        c.set(s.get(), c.value);
        EXPECT_EQ(c.get(s.get()), c.expect) << c.what;
        // The second call passes the same raw value and must not count as a change, so a setter
        // has to compare after normalising. Music 130 is stored as 100; comparing 130 with the
        // stored 100 would raise the revision on each call.
        u32 revision = mivo_settings_revision(s.get());
        c.set(s.get(), c.value);
        EXPECT_EQ(mivo_settings_revision(s.get()), revision) << c.what << ": set again, no report";
    }
}

// The preset values make CUSTOM (PS1 CUSTOM stays) and raise their flags.
TEST_F(SettingsAccess, GraphicsSettersAndTheirFlags) {
    // The values in the rows differ from what both presets start with (render scale 1, PS1 colour
    // 1, aspect 1, GL, the rest 0), so each call is a real change. The flags are compared exactly,
    // so an extra flag fails just as a missing one does. Present mode and match times are not
    // preset values, which is why they leave the preset alone.
    struct flag_case {
        const char *what;
        std::function<void(mivo_settings *)> set;
        int flags;
        bool makes_custom;
    } cases[] = {
        {"filter", [](mivo_settings *s) { mivo_settings_set_filter(s, 1); },
         MIVO_SETTING_REPROJECT, true},
        {"projection", [](mivo_settings *s) { mivo_settings_set_projection(s, 1); },
         MIVO_SETTING_REPROJECT, true},
        {"aspect", [](mivo_settings *s) { mivo_settings_set_aspect(s, 0); }, RESIZE_REPROJECT,
         true},
        {"texturing", [](mivo_settings *s) { mivo_settings_set_texturing(s, 1); }, 0, true},
        {"fog", [](mivo_settings *s) { mivo_settings_set_fog(s, 1); }, 0, true},
        {"depth", [](mivo_settings *s) { mivo_settings_set_depth(s, 2); }, 0, true},
        {"lighting", [](mivo_settings *s) { mivo_settings_set_lighting(s, 1); }, 0, true},
        {"ps1 colour", [](mivo_settings *s) { mivo_settings_set_ps1_colour(s, 0); }, 0, true},
        {"render scale", [](mivo_settings *s) { mivo_settings_set_render_scale(s, 3); },
         RESIZE_REPROJECT, true},
        {"renderer", [](mivo_settings *s) { mivo_settings_set_renderer(s, 3); },
         MIVO_SETTING_RESTART, true},
        {"present mode", [](mivo_settings *s) { mivo_settings_set_present_mode(s, 2); },
         MIVO_SETTING_RESIZE, false},
        {"match times", [](mivo_settings *s) { mivo_settings_set_match_times(s, 2); }, 0, false},
    };
    // ORIGINAL has fixed values, so an edit to one of them must leave it for CUSTOM. PS1 CUSTOM
    // holds values of the player's own, so the same edits stay within it.
    for (int preset : {MIVO_PRESET_ORIGINAL, MIVO_PRESET_PS1_CUSTOM})
        for (const flag_case &c : cases) {
            SCOPED_TRACE(c.what);
            settings_ptr s = make_settings();
            mivo_settings_set_preset(s.get(), preset);
            change_log log;
            // Attached after the preset switch, since that switch raises flags of its own which
            // would otherwise be mixed with those of the setter under test.
            log.attach(s.get());
            c.set(s.get());
            EXPECT_EQ(log.take(), c.flags);
            int expect = preset == MIVO_PRESET_ORIGINAL && c.makes_custom ? MIVO_PRESET_CUSTOM
                                                                          : preset;
            EXPECT_EQ(mivo_settings_preset(s.get()), expect);
        }
}

TEST_F(SettingsAccess, FilterCountsOnlyInTheOriginalLook) {
    settings_ptr s = make_settings();
    // Written straight into the field so that the stored value is known to be 1 while the getter
    // still answers 0; the getter masks the filter according to the preset.
    s->display.filter = 1;
    EXPECT_EQ(mivo_settings_filter(s.get()), 0) << "CUSTOM: whatever the filter holds";
    // PS1 CUSTOM is needed here. Setting the filter under ORIGINAL would turn the preset into
    // CUSTOM, where the getter answers 0 again.
    mivo_settings_set_preset(s.get(), MIVO_PRESET_PS1_CUSTOM);
    mivo_settings_set_filter(s.get(), 1);
    EXPECT_EQ(mivo_settings_filter(s.get()), 1);
    EXPECT_TRUE(mivo_settings_ps1_look(s.get()));
}

TEST_F(SettingsAccess, RendererOnDesktopAndMobile) {
    settings_ptr s = make_settings();
    mivo_settings_set_renderer(s.get(), MIVO_RENDERER_SDL);
    EXPECT_EQ(mivo_settings_renderer(s.get()), MIVO_RENDERER_SOFTWARE) << "SDL means software";
    // A number outside the renderers is ignored, so the software choice made just before is what
    // remains.
    mivo_settings_set_renderer(s.get(), 4);
    EXPECT_EQ(mivo_settings_renderer(s.get()), MIVO_RENDERER_SOFTWARE);

    // A mobile_renderer of 0 means that nothing was picked and the system's default applies:
    // Vulkan on Android, GL on iOS. A stored 2 or 3 gives GL or Vulkan on both. The object's
    // desktop renderer is Vulkan throughout, so the iOS row with 0 also shows that the desktop
    // choice is not consulted.
    struct mobile_case {
        int os, mobile_renderer, renderer;
    } cases[] = {
        {MIVO_OS_ANDROID, 0, MIVO_RENDERER_VULKAN}, {MIVO_OS_ANDROID, 2, MIVO_RENDERER_GL},
        {MIVO_OS_ANDROID, 3, MIVO_RENDERER_VULKAN}, {MIVO_OS_IOS, 0, MIVO_RENDERER_GL},
        {MIVO_OS_IOS, 3, MIVO_RENDERER_VULKAN},     {MIVO_OS_IOS, 2, MIVO_RENDERER_GL},
    };
    for (const mobile_case &c : cases) {
        settings_ptr m = make_settings();
        mivo_settings_set_device(m.get(), c.os, false);
        // The field is set directly because the setter does nothing when asked for the renderer
        // already in effect. Through it, a row such as iOS with GL would keep 0 and test the
        // default a second time.
        m->mobile_renderer = c.mobile_renderer;
        EXPECT_EQ(mivo_settings_renderer(m.get()), c.renderer) << c.os << " " << c.mobile_renderer;
    }

    settings_ptr m = make_settings();
    mivo_settings_set_device(m.get(), MIVO_OS_ANDROID, false);
    change_log log;
    log.attach(m.get());
    mivo_settings_set_renderer(m.get(), MIVO_RENDERER_SDL);
    mivo_settings_set_renderer(m.get(), MIVO_RENDERER_SOFTWARE);
    mivo_settings_set_renderer(m.get(), MIVO_RENDERER_VULKAN);  // already in effect
    // Counting the entries is stricter than reading the flags: it also rules out a report that
    // carries no flag.
    EXPECT_EQ(log.flags.size(), 0u) << "refused on a mobile device";
    mivo_settings_set_renderer(m.get(), MIVO_RENDERER_GL);
    EXPECT_EQ(log.take(), MIVO_SETTING_RESTART);
    EXPECT_EQ(mivo_settings_renderer(m.get()), MIVO_RENDERER_GL);
    // The mobile choice is stored in mobile_renderer, apart from this field, so the same settings
    // used on a desktop again would still hold Vulkan.
    EXPECT_EQ(m->display.renderer, MIVO_RENDERER_VULKAN) << "the desktop choice is kept";
    EXPECT_EQ(mivo_settings_preset(m.get()), MIVO_PRESET_CUSTOM);
    EXPECT_EQ(mivo_settings_present_mode(m.get()), 0);
}

TEST_F(SettingsAccess, ErrorLineOverride) {
    settings_ptr s = make_settings();
    mivo_settings_set_error_line(s.get(), 1);
    EXPECT_TRUE(mivo_error_line_on(s.get()));
    // The object's own choice is 1 at this point, so a false answer can come only from the
    // override.
    mivo_debug_override(1, 0);
    EXPECT_FALSE(mivo_error_line_on(s.get())) << "the override wins";
    mivo_debug_override(0, 1);
    EXPECT_TRUE(mivo_error_line_on(nullptr));
    // With -1 the override steps aside and the object's setting counts again. That setting is then
    // -1 as well, no choice, which leaves the line off.
    mivo_debug_override(1, -1);
    mivo_settings_set_error_line(s.get(), -1);
    EXPECT_FALSE(mivo_error_line_on(s.get()));
    // The override's first argument is still 1 here, and it does not bring the debug tools on.
    EXPECT_FALSE(mivo_debug_tools_on(s.get())) << "debug tools are off in this build";
}

TEST_F(SettingsAccess, OriginalAndBackRestoresCustom) {
    settings_ptr s = make_settings();
    mivo_settings *p = s.get();
    // Scale 3 differs from both a fresh object's 2 and ORIGINAL's 1. When it reappears after the
    // round trip it can have come only from the values remembered on the way in.
    mivo_settings_set_render_scale(p, 3);
    mivo_settings_set_icon_brand(p, "pads");
    change_log log;
    log.attach(p);
    mivo_settings_set_preset(p, MIVO_PRESET_ORIGINAL);
    EXPECT_EQ(look_of(p), (look{1, 1, 1, 0, 0, 0, MIVO_RENDERER_GL}));
    EXPECT_EQ(mivo_settings_dither(p), 1);
    EXPECT_STREQ(mivo_settings_icon_brand(p), "original");
    // The scale goes from 3 to 1 and the aspect from 0 to 1, which gives the resize and reproject
    // flags; Vulkan giving way to GL adds the restart.
    EXPECT_EQ(log.take(), RESIZE_REPROJECT | MIVO_SETTING_RESTART);
    EXPECT_EQ(log.flags.size(), 0u);

    mivo_settings_set_preset(p, MIVO_PRESET_CUSTOM);
    EXPECT_EQ(look_of(p), (look{3, 0, 0, 0, 0, 0, MIVO_RENDERER_VULKAN}));
    EXPECT_STREQ(mivo_settings_icon_brand(p), "pads");
    // The brand put aside on entering the original look is used up on the way out. If it stayed, a
    // later switch could bring back a brand the player had since replaced.
    EXPECT_EQ(p->icon_brand_before[0], '\0');
    EXPECT_EQ(mivo_settings_dither(p), 1) << "CUSTOM leaves the dither alone";
    // The remembered CUSTOM values are likewise spent once they are restored, so the next switch
    // away from CUSTOM takes a new copy.
    EXPECT_FALSE(p->before_preset.valid);

    // A brand picked while in the original look stays when the look is left.
    mivo_settings_set_preset(p, MIVO_PRESET_ORIGINAL);
    // ORIGINAL and PS1 CUSTOM share the original look, so moving between them does not count as
    // leaving it and the "original" brand stays.
    mivo_settings_set_preset(p, MIVO_PRESET_PS1_CUSTOM);
    EXPECT_STREQ(mivo_settings_icon_brand(p), "original");
    mivo_settings_set_icon_brand(p, "sticks");
    // Leaving the look would normally bring back "pads", the brand held before it was entered. The
    // explicit pick of "sticks" made inside the look takes precedence over that.
    mivo_settings_set_preset(p, MIVO_PRESET_PERFORMANCE);
    EXPECT_STREQ(mivo_settings_icon_brand(p), "sticks");
    EXPECT_EQ(mivo_settings_dither(p), 0);
    EXPECT_EQ(look_of(p), (look{0, 1, 1, 0, 0, 0, MIVO_RENDERER_GL}));
}

TEST_F(SettingsAccess, Ps1CustomIsRememberedExactly) {
    settings_ptr s = make_settings();
    mivo_settings *p = s.get();
    mivo_settings_set_preset(p, MIVO_PRESET_PS1_CUSTOM);
    // With nothing remembered yet, PS1 CUSTOM starts from the same seven values as ORIGINAL.
    EXPECT_EQ(look_of(p), (look{1, 1, 1, 0, 0, 0, MIVO_RENDERER_GL})) << "the row at first";
    mivo_settings_set_render_scale(p, 4);
    mivo_settings_set_filter(p, 1);
    mivo_settings_set_lighting(p, 2);
    mivo_settings_set_renderer(p, MIVO_RENDERER_SOFTWARE);
    EXPECT_EQ(mivo_settings_preset(p), MIVO_PRESET_PS1_CUSTOM);
    // Copied now, as {4, 1, 1, 0, 0, 2, software}, because the switch to ENHANCED overwrites those
    // fields in the object.
    look edited = look_of(p);

    mivo_settings_set_preset(p, MIVO_PRESET_ENHANCED);
    // GL is the program-wide enhanced renderer at this point and not a fixed part of the preset;
    // the EnhancedRenderer test changes it.
    EXPECT_EQ(look_of(p), (look{0, 0, 0, 1, 2, 2, MIVO_RENDERER_GL}));
    EXPECT_EQ(mivo_settings_dither(p), 0);
    mivo_settings_set_preset(p, MIVO_PRESET_PS1_CUSTOM);
    EXPECT_EQ(look_of(p), edited);
    // The filter is not part of look, so its return needs a check of its own. Under ENHANCED the
    // getter could not have shown it.
    EXPECT_EQ(mivo_settings_filter(p), 1);
    EXPECT_EQ(mivo_settings_dither(p), 1);
    mivo_settings_set_preset(p, 5);
    EXPECT_EQ(mivo_settings_preset(p), MIVO_PRESET_PS1_CUSTOM) << "no preset 5";
}

TEST_F(SettingsAccess, ChoosingAPresetStartsFromTheOpenedSettings) {
    settings_ptr live = make_settings();
    mivo_settings_set_render_scale(live.get(), 3);
    // The copy stands for the settings as they were when a menu was opened. Choices are worked out
    // from it and written to the live object, so trying several presets in a row does not pile one
    // on top of another.
    settings_ptr opened(mivo_settings_clone(live.get()));
    change_log log;
    log.attach(live.get());

    mivo_settings_choose_preset(live.get(), opened.get(), MIVO_PRESET_ORIGINAL);
    EXPECT_EQ(look_of(live.get()), (look{1, 1, 1, 0, 0, 0, MIVO_RENDERER_GL}));
    EXPECT_EQ(mivo_settings_preset(live.get()), MIVO_PRESET_ORIGINAL);
    // Here choosing differs from mivo_settings_set_preset, which sets the dither to 1 for
    // ORIGINAL. With a base the dither keeps the fresh object's 0.
    EXPECT_EQ(mivo_settings_dither(live.get()), 0) << "choosing leaves the dither";
    EXPECT_STREQ(mivo_settings_icon_brand(live.get()), "original");
    EXPECT_TRUE(live->before_preset.valid);
    EXPECT_EQ(log.take(), RESIZE_REPROJECT | MIVO_SETTING_RESTART);

    mivo_settings_choose_preset(live.get(), opened.get(), MIVO_PRESET_ENHANCED);
    EXPECT_EQ(look_of(live.get()), (look{0, 0, 0, 1, 2, 2, MIVO_RENDERER_GL}));
    EXPECT_STREQ(mivo_settings_icon_brand(live.get()), "auto") << "leaving the original look";
    // The flags follow the difference between the live object before and after, not the difference
    // from the base. The base holds Vulkan, so measuring against it would have asked for a restart
    // although the live renderer was GL already.
    EXPECT_EQ(log.take(), RESIZE_REPROJECT) << "GL both times: no restart";

    mivo_settings_choose_preset(live.get(), opened.get(), MIVO_PRESET_CUSTOM);
    // The result is scale 3 and Vulkan again, taken from the base although the live object has
    // been through two other presets since.
    EXPECT_EQ(look_of(live.get()), look_of(opened.get())) << "back to the opened values";
    EXPECT_FALSE(live->before_preset.valid);
    EXPECT_EQ(mivo_settings_preset(opened.get()), MIVO_PRESET_CUSTOM) << "the base is untouched";

    mivo_settings_choose_preset(live.get(), nullptr, MIVO_PRESET_ORIGINAL);
    // The same call that left the dither at 0 with a base now sets it to 1, the behaviour of
    // mivo_settings_set_preset.
    EXPECT_EQ(mivo_settings_dither(live.get()), 1) << "without a base it is a plain switch";
}

TEST_F(SettingsAccess, EnhancedRenderer) {
    settings_ptr s = make_settings();
    mivo_settings_set_preset(s.get(), MIVO_PRESET_ENHANCED);
    EXPECT_EQ(mivo_settings_renderer(s.get()), MIVO_RENDERER_GL);
    change_log log;
    log.attach(s.get());
    // The value is kept for the whole program, but the object passed in is brought into line at
    // once if it stands on ENHANCED, and the changed renderer is reported as needing a restart.
    mivo_settings_set_enhanced_renderer(s.get(), MIVO_RENDERER_VULKAN);
    EXPECT_EQ(mivo_settings_enhanced_renderer(), MIVO_RENDERER_VULKAN);
    EXPECT_EQ(mivo_settings_renderer(s.get()), MIVO_RENDERER_VULKAN);
    EXPECT_EQ(mivo_settings_preset(s.get()), MIVO_PRESET_ENHANCED) << "the preset stays";
    EXPECT_EQ(log.take(), MIVO_SETTING_RESTART);
    mivo_settings_set_enhanced_renderer(s.get(), MIVO_RENDERER_SDL);
    EXPECT_EQ(mivo_settings_enhanced_renderer(), MIVO_RENDERER_VULKAN) << "GL or Vulkan only";

    settings_ptr custom = make_settings();
    mivo_settings_set_renderer(custom.get(), MIVO_RENDERER_SOFTWARE);
    // An object under another preset keeps its own renderer even though the program-wide value
    // moves to GL. It picks that value up only when it enters ENHANCED, as the last two lines
    // show.
    mivo_settings_set_enhanced_renderer(custom.get(), MIVO_RENDERER_GL);
    EXPECT_EQ(mivo_settings_renderer(custom.get()), MIVO_RENDERER_SOFTWARE);
    mivo_settings_set_preset(custom.get(), MIVO_PRESET_ENHANCED);
    EXPECT_EQ(mivo_settings_renderer(custom.get()), MIVO_RENDERER_GL);
}

TEST_F(SettingsAccess, PhonesTakeThePresetTheirValuesAmountTo) {
    settings_ptr s = make_settings();
    // Untouched, PS1 CUSTOM has the same values as ORIGINAL, so on a phone it is renamed to
    // ORIGINAL.
    mivo_settings_set_preset(s.get(), MIVO_PRESET_PS1_CUSTOM);
    mivo_settings_set_device(s.get(), MIVO_OS_ANDROID, false);
    EXPECT_EQ(mivo_settings_preset(s.get()), MIVO_PRESET_ORIGINAL);
    EXPECT_TRUE(mivo_settings_phone(s.get()));

    s = make_settings();
    mivo_settings_set_preset(s.get(), MIVO_PRESET_ENHANCED);
    mivo_settings_set_filter(s.get(), 1);  // CUSTOM now, with ENHANCED's values
    // The dither is not among the values compared with the preset. Setting it to 1 shows that
    // taking the preset also applies the preset's own dither, which is 0 for ENHANCED.
    mivo_settings_set_dither(s.get(), 1);
    ASSERT_EQ(mivo_settings_preset(s.get()), MIVO_PRESET_CUSTOM);
    mivo_settings_set_device(s.get(), MIVO_OS_IOS, false);
    EXPECT_EQ(mivo_settings_preset(s.get()), MIVO_PRESET_ENHANCED);
    EXPECT_EQ(mivo_settings_dither(s.get()), 0);

    s = make_settings();
    mivo_settings_set_preset(s.get(), MIVO_PRESET_ORIGINAL);
    mivo_settings_set_dither(s.get(), 0);
    // Setting a value away from ORIGINAL and back leaves the object on CUSTOM: setters never
    // return to a named preset by themselves, even when the values match it again. Naming the
    // preset is left to the device step below.
    mivo_settings_set_texturing(s.get(), 1);
    mivo_settings_set_texturing(s.get(), 0);  // CUSTOM with ORIGINAL's values
    mivo_settings_set_device(s.get(), MIVO_OS_ANDROID, true);
    EXPECT_EQ(mivo_settings_preset(s.get()), MIVO_PRESET_CUSTOM) << "desktop mode: no phone";
    mivo_settings_set_device(s.get(), MIVO_OS_ANDROID, false);
    EXPECT_EQ(mivo_settings_preset(s.get()), MIVO_PRESET_ORIGINAL);
    EXPECT_EQ(mivo_settings_dither(s.get()), 1);

    // A phone neither runs in the background nor plays sound there.
    mivo_settings_set_bg_active(s.get(), 1);
    // Both choices are stored and only masked while the object is a phone. Switching the device to
    // 0 further down brings out the stored 1 and 0, so nothing was lost in between.
    mivo_settings_set_bg_mute(s.get(), 0);
    EXPECT_EQ(mivo_settings_bg_active(s.get()), 0);
    EXPECT_EQ(mivo_settings_bg_mute(s.get()), 1);
    mivo_settings_set_device(s.get(), 0, false);
    EXPECT_EQ(mivo_settings_bg_active(s.get()), 1);
    EXPECT_EQ(mivo_settings_bg_mute(s.get()), 0);
    EXPECT_EQ(mivo_settings_mobile(s.get()), 0);
}

// On a phone the preset decides the render scale and the match times in effect, so every road
// that stores a new preset leaves the framebuffer its inputs give: the preset switch, a setter
// that makes CUSTOM, and the device naming the preset its values amount to.
TEST_F(SettingsAccess, APhonesFramebufferFollowsItsPreset) {
    // The size the current fields give: set again through a side limit taken and given back.
    auto computed = [](const mivo_settings *s) {
        // Works on a clone so that the object under test keeps whatever size it has stored,
        // including a stale one. Recomputing in place would repair the very fault the test looks
        // for.
        settings_ptr c(mivo_settings_clone(s));
        // A setter given the value it already holds does nothing, so the limit is moved to 1 and
        // back to 0. The second call recomputes the size from the current fields without any limit
        // left in force.
        mivo_settings_set_frame_limit(c.get(), 1);
        mivo_settings_set_frame_limit(c.get(), 0);
        int w = 0, h = 0;
        mivo_settings_resolution(c.get(), &w, &h);
        return std::pair{w, h};
    };
    // Reads the size the object has stored, with nothing recomputed; the test is about the
    // difference between this and computed().
    auto size = [](const mivo_settings *s) {
        int w = 0, h = 0;
        mivo_settings_resolution(s, &w, &h);
        return std::pair{w, h};
    };
    using step = std::function<void(mivo_settings *)>;
    const step nothing = [](mivo_settings *) {};
    struct road {
        const char *name;
        step before, change;  // on the phone, which starts under ORIGINAL
        int preset;           // after the change
    } roads[] = {
        {"ORIGINAL to ENHANCED", nothing, [](mivo_settings *s) { mivo_settings_set_preset(s, MIVO_PRESET_ENHANCED); },
         MIVO_PRESET_ENHANCED},
        {"ENHANCED to ORIGINAL", [](mivo_settings *s) { mivo_settings_set_preset(s, MIVO_PRESET_ENHANCED); },
         [](mivo_settings *s) { mivo_settings_set_preset(s, MIVO_PRESET_ORIGINAL); }, MIVO_PRESET_ORIGINAL},
        {"the fog leaves ORIGINAL", nothing, [](mivo_settings *s) { mivo_settings_set_fog(s, 1); },
         MIVO_PRESET_CUSTOM},
        {"the projection leaves ORIGINAL", nothing, [](mivo_settings *s) { mivo_settings_set_projection(s, 1); },
         MIVO_PRESET_CUSTOM},
        {"CUSTOM values that amount to ORIGINAL",
         [](mivo_settings *s) {
             // Turning the fog on and off again leaves CUSTOM with ORIGINAL's values, the state in
             // which the device step has a preset to name.
             mivo_settings_set_fog(s, 1);
             mivo_settings_set_fog(s, 0);
         },
         [](mivo_settings *s) { mivo_settings_set_device(s, MIVO_OS_ANDROID, false); }, MIVO_PRESET_ORIGINAL},
    };
    for (const road &r : roads) {
        SCOPED_TRACE(r.name);
        settings_ptr s = make_settings();
        mivo_settings_set_preset(s.get(), MIVO_PRESET_ORIGINAL);  // its GL renderer taken on the desktop
        mivo_settings_set_device(s.get(), MIVO_OS_ANDROID, false);
        r.before(s.get());
        // The stored size must be right before the change, or a mismatch afterwards could not be
        // put down to the step being tested.
        ASSERT_EQ(size(s.get()), computed(s.get()));
        const auto was = size(s.get());
        r.change(s.get());
        ASSERT_EQ(mivo_settings_preset(s.get()), r.preset);
        // Without this check the next one could pass for nothing: if the preset did not alter the
        // size, a framebuffer left as it was would look correct.
        EXPECT_NE(size(s.get()), was) << "the preset changes the picture's size here";
        EXPECT_EQ(size(s.get()), computed(s.get()));
    }
}

TEST_F(SettingsAccess, EditionDefaults) {
    settings_ptr s = make_settings();
    // In the PAL edition the mask passes through as it is, here with both of the bits that the
    // Japanese edition exchanges.
    EXPECT_EQ(mivo_settings_menu_buttons(s.get(), 256 | 2 | 16), 256u | 2 | 16);
    EXPECT_EQ(mivo_settings_menu_buttons(s.get(), 256), 256u);
    EXPECT_EQ(mivo_settings_intro_poses(s.get()), MIVO_INTRO_POSES_PAL);
    mivo_region_set(MIVO_REGION_JA);
    EXPECT_EQ(mivo_settings_menu_confirm(s.get()), MIVO_MENU_CONFIRM_CIRCLE);
    // The Japanese edition confirms with circle, so bits 256 and 2 trade places while the others
    // stay: 256 | 16 becomes 2 | 16, and 2 | 4096 becomes 256 | 4096. With both bits set, the
    // exchange gives the same mask back.
    EXPECT_EQ(mivo_settings_menu_buttons(s.get(), 256 | 16), 2u | 16);
    EXPECT_EQ(mivo_settings_menu_buttons(s.get(), 2 | 4096), 256u | 4096);
    EXPECT_EQ(mivo_settings_menu_buttons(s.get(), 256 | 2), 256u | 2);
    EXPECT_EQ(mivo_settings_menu_buttons(nullptr, 256), 2u);
    EXPECT_EQ(mivo_settings_intro_poses(s.get()), MIVO_INTRO_POSES_NTSC);
    // A stored 0 is a real choice, unlike the unset state of a fresh object, so it holds in the
    // Japanese region too and the exchange of buttons stops.
    mivo_settings_set_menu_confirm(s.get(), 0);
    mivo_settings_set_intro_poses(s.get(), 0);
    EXPECT_EQ(mivo_settings_menu_buttons(s.get(), 256), 256u) << "the choice beats the edition";
    EXPECT_EQ(mivo_settings_intro_poses(s.get()), MIVO_INTRO_POSES_PAL);
    EXPECT_TRUE(mivo_versus_unlocked(s.get()));
    mivo_settings_set_versus_unlock(s.get(), 0);
    EXPECT_FALSE(mivo_versus_unlocked(s.get()));
}

TEST_F(SettingsAccess, IconsAndKeys) {
    settings_ptr s = make_settings();
    mivo_settings *p = s.get();
    mivo_settings_set_icon_brand(p, "");
    // Neither call has any effect: an empty brand and one of 24 characters are both refused and
    // the brand stays "auto". The next call shows that 23 characters are still taken whole.
    mivo_settings_set_icon_brand(p, "abcdefghijklmnopqrstuvwx");  // 24 characters
    EXPECT_STREQ(mivo_settings_icon_brand(p), "auto");
    mivo_settings_set_icon_brand(p, "abcdefghijklmnopqrstuvw");
    EXPECT_STREQ(mivo_settings_icon_brand(p), "abcdefghijklmnopqrstuvw");

    // The result tells whether something changed, so a repeat of the same pair gives false, just
    // as a refused argument does.
    EXPECT_TRUE(mivo_settings_set_icon_layout(p, "pads", "six"));
    EXPECT_FALSE(mivo_settings_set_icon_layout(p, "pads", "six")) << "no change";
    EXPECT_TRUE(mivo_settings_set_icon_layout(p, "pads", "four"));
    EXPECT_FALSE(mivo_settings_set_icon_layout(p, "", "four"));
    EXPECT_FALSE(mivo_settings_set_icon_layout(p, "pads", nullptr));
    EXPECT_FALSE(mivo_settings_set_icon_layout(p, "pads", "abcdefghijklmnopqrstuvwx"));
    // The table has eight entries and "pads" holds the first. "brand0" to "brand6" fill the other
    // seven; "brand7" then finds no room and takes over the last entry, which is where "brand6"
    // goes missing.
    for (int i = 0; i < 8; i++) {
        std::string brand = "brand" + std::to_string(i);
        EXPECT_TRUE(mivo_settings_set_icon_layout(p, brand.c_str(), "x"));
    }
    EXPECT_STREQ(mivo_settings_icon_layout(p, "pads"), "four");
    EXPECT_STREQ(mivo_settings_icon_layout(p, "brand5"), "x");
    EXPECT_STREQ(mivo_settings_icon_layout(p, "brand7"), "x");
    EXPECT_STREQ(mivo_settings_icon_layout(p, "brand6"), "") << "all taken: the last is replaced";
    EXPECT_STREQ(mivo_settings_icon_layout(p, ""), "");
    int in_use = 0;
    // An entry is in use when its brand is not empty. Counting them shows that the replacement
    // neither left a gap nor added a ninth entry.
    for (const mivo_icon_layout &e : p->icon_layout) in_use += e.brand[0] != 0;
    EXPECT_EQ(in_use, 8);
    EXPECT_STREQ(p->icon_layout[7].brand, "brand7");

    // The key map is copied and reported even when nothing differs.
    mivo_input_map map = *mivo_settings_input_map(p);
    u32 revision = mivo_settings_revision(p);
    mivo_settings_set_input_map(p, &map);
    // Other setters stay silent when nothing differs, but this one raises the revision by one for
    // an identical map as well.
    EXPECT_EQ(mivo_settings_revision(p), revision + 1);
    // Changes the local copy only; the object sees the new key once the map is handed over again
    // on the next line.
    mivo_input_map_set(&map, MIVO_ACTION_PAUSE, 'o', -1);
    mivo_settings_set_input_map(p, &map);
    EXPECT_EQ(mivo_input_map_key(mivo_settings_input_map(p), MIVO_ACTION_PAUSE, 0), 'o');
    mivo_settings_set_input_map(p, nullptr);
    // The total is two, one for each map handed over. The null call is ignored and adds nothing.
    EXPECT_EQ(mivo_settings_revision(p), revision + 2);
}
