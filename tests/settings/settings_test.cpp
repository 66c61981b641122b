// The settings object: defaults, the framebuffer size, the change protocol, the held copy and
// the copies between objects.
#include "settings/display_modes.h"
#include "settings/settings.h"
#include "settings/settings_access.h"

#include "fixtures/settings_fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <utility>

namespace {

using size2 = std::pair<int, int>;

// Drives settings objects through their setters, getters and copy functions and checks what each
// step leaves behind. A setter that changes a value raises the revision and may add flags to a
// pending set; a handler can withdraw them by answering 0, and mivo_settings_take_changes returns
// and clears them. To measure the flags of one call, a test must therefore start from an empty
// set. The framebuffer size follows from several settings at once, so those tests set the inputs
// and read back the result. The constant joins the two flags expected when that size changes.
constexpr int RESIZE_REPROJECT = MIVO_SETTING_RESIZE | MIVO_SETTING_REPROJECT;

}  // namespace

TEST(Settings, FreshObject) {
    settings_ptr s = make_settings();
    ASSERT_TRUE(s);
    // The size comes from the defaults checked below: scale 2 gives 2 * 256 = 512 lines, and the
    // 1280x720 window makes the width 512 * 1280 / 720 = 910.2, so 910.
    EXPECT_EQ(resolution_of(s.get()), size2(910, 512));
    EXPECT_EQ(mivo_settings_preset(s.get()), MIVO_PRESET_CUSTOM);
    // Filling in the defaults does not count as a change. With no flag pending and the revision at
    // 0, other tests can count their own changes from a fresh object.
    EXPECT_EQ(mivo_settings_take_changes(s.get()), 0);
    EXPECT_EQ(mivo_settings_revision(s.get()), 0u);
    EXPECT_EQ(mivo_settings_render_scale(s.get()), 2);
    EXPECT_EQ(mivo_settings_renderer(s.get()), MIVO_RENDERER_VULKAN);
    EXPECT_EQ(mivo_settings_music_volume(s.get()), 80);
    EXPECT_EQ(mivo_settings_sfx_volume(s.get()), 90);
    EXPECT_EQ(mivo_settings_display_aspect(s.get()), MIVO_DISPLAY_ASPECT_16_9);
    // The active renderer is kept apart from the chosen one: the choice above is already Vulkan
    // while this still answers -1.
    EXPECT_EQ(mivo_settings_active_renderer(s.get()), -1);
    EXPECT_STREQ(mivo_settings_icon_brand(s.get()), "auto");
    EXPECT_EQ(mivo_settings_menu_confirm(s.get()), 0) << "unset: PAL confirms with cross";
    EXPECT_FALSE(mivo_settings_held(s.get()));
    // The value -7 is no valid size, so an output that the call failed to write would show up in
    // the comparison.
    int w = -7, h = -7;
    mivo_settings_window_size(s.get(), &w, &h);
    EXPECT_EQ(size2(w, h), size2(1280, 720));
    mivo_input_map def;
    mivo_input_map_default(&def);
    // The maps are compared byte for byte, padding included, so the default map has to be filled
    // the same way each time, not just with equal fields.
    EXPECT_EQ(memcmp(mivo_settings_input_map(s.get()), &def, sizeof def), 0);
}

// Fixes the answer of each call for a null object: queries give a neutral value, functions that
// make or return an object give null, and the rest do nothing.
TEST(Settings, NullObjects) {
    int w = -7, h = -7;
    EXPECT_FALSE(mivo_settings_resolution(nullptr, &w, &h));
    mivo_settings_window_size(nullptr, &w, &h);
    // This one check covers both calls above, since they share w and h.
    EXPECT_EQ(size2(w, h), size2(-7, -7)) << "a null object leaves the outputs untouched";
    EXPECT_EQ(mivo_settings_clone(nullptr), nullptr);
    EXPECT_EQ(mivo_settings_defaults(nullptr), nullptr);
    EXPECT_EQ(mivo_settings_saved_view(nullptr), nullptr);
    EXPECT_EQ(mivo_settings_commit_held(nullptr), nullptr);
    EXPECT_EQ(mivo_settings_take_changes(nullptr), 0);
    // Without an object the limit is the largest side, the same answer an object gives when its
    // limit is 0.
    EXPECT_EQ(mivo_settings_frame_limit(nullptr), 16384);
    EXPECT_EQ(mivo_settings_drawn_render_scale(nullptr), 1);
    EXPECT_EQ(mivo_settings_drawn_match_times(nullptr), 1);
    // Folding nothing hands back the starting value, so a null object in a chain of folds leaves
    // the hash as it was.
    EXPECT_EQ(mivo_settings_fold(nullptr, 1234), 1234u);
    // Two nulls count as equal, but a null and an object do not, whichever side the null is on.
    EXPECT_TRUE(mivo_settings_graphics_equal(nullptr, nullptr));
    settings_ptr s = make_settings();
    EXPECT_FALSE(mivo_settings_graphics_equal(s.get(), nullptr));
    EXPECT_FALSE(mivo_settings_system_equal(nullptr, s.get()));
    // The calls from here to the copies return nothing to compare; they pass by coming back. Each
    // copy is tried with the null on a different side.
    mivo_settings_destroy(nullptr);
    mivo_settings_hold(nullptr);
    mivo_settings_revert_held(nullptr);
    mivo_settings_copy_system(nullptr, s.get());
    mivo_settings_copy_graphics(s.get(), nullptr);
    // The nines make the zeros visible: unlike the window size, a touch block read from a null
    // object is written, and written as zeros.
    float v[3] = {9, 9, 9};
    mivo_settings_touch_block(nullptr, 0, 0, v);
    EXPECT_EQ(v[0] + v[1] + v[2], 0.0f);
}

// The framebuffer follows the window, the renderer, the render scale, the aspect and the device.
TEST(Settings, FramebufferSizes) {
    // Each row is a full set of inputs with the size they must give. Scale 0 matches the window
    // and a limit of 0 means no limit of one's own. When a limit cuts the width, the height
    // shrinks with it: 3641x2048 under 2048 becomes 2048 wide and 2048 * 2048 / 3641 = 1151.97
    // high, cut to 1151.
    struct fb_case {
        // Names the row in a failure message through SCOPED_TRACE, as the loop would otherwise
        // report the same source line for each row.
        const char *what;
        int renderer, aspect, ww, wh, scale, limit;
        int mobile, desktop_mode, match_times;
        // Under this preset the scale and the window stop mattering: the row that uses it has
        // scale 2 and a 2400x1080 window and still expects 512x256.
        bool original;  // under the ORIGINAL preset
        size2 expect;
    } cases[] = {
        {"fresh", 3, 0, 1280, 720, 2, 0, 0, 0, 0, false, {910, 512}},
        {"never exactly 2:1", 3, 0, 1024, 512, 2, 0, 0, 0, 0, false, {1025, 512}},
        {"4K at 8", 2, 0, 3840, 2160, 8, 0, 0, 0, 0, false, {3641, 2048}},
        {"4K at 8, capped", 2, 0, 3840, 2160, 8, 2048, 0, 0, 0, false, {2048, 1151}},
        {"4:3 at 2", 3, 1, 1280, 720, 2, 0, 0, 0, 0, false, {1024, 512}},
        {"4:3 small window", 3, 1, 100, 100, 0, 300, 0, 0, 0, false, {300, 150}},
        {"4:3 capped width", 3, 1, 1280, 720, 8, 3000, 0, 0, 0, false, {3000, 1500}},
        {"4:3 matched", 3, 1, 1920, 1080, 0, 0, 0, 0, 0, false, {2560, 1280}},
        {"software caps the scale", 0, 0, 1280, 720, 8, 0, 0, 0, 0, false, {910, 512}},
        {"software matched, small", 0, 0, 800, 450, 0, 0, 0, 0, 0, false, {800, 450}},
        {"software matched, tall", 0, 0, 1920, 1080, 0, 0, 0, 0, 0, false, {910, 512}},
        {"matched", 3, 0, 1920, 1080, 0, 0, 0, 0, 0, false, {1920, 1080}},
        {"matched 2:1", 3, 0, 1000, 500, 0, 0, 0, 0, 0, false, {1001, 500}},
        {"2:1 at the cap", 3, 0, 16384, 8192, 0, 0, 0, 0, 0, false, {16384, 8192}},
        {"tall window at 2", 3, 0, 720, 1280, 2, 0, 0, 0, 0, false, {683, 1214}},
        {"software, tall window", 0, 0, 720, 1280, 0, 0, 0, 0, 0, false, {683, 1214}},
        {"tall window at 1", 2, 0, 720, 1280, 1, 0, 0, 0, 0, false, {341, 607}},
        {"tall window at 8", 3, 0, 720, 1280, 8, 0, 0, 0, 0, false, {2732, 4856}},
        {"a sliver at 2", 3, 0, 100, 1000, 2, 0, 0, 0, 0, false, {200, 2000}},
        {"phone upright", 3, 0, 1080, 2400, 2, 0, 1, 0, 0, false, {1920, 1440}},
        {"phone twice", 3, 0, 2400, 1080, 2, 0, 1, 0, 2, false, {4800, 2160}},
        {"phone 4:3 too small", 3, 1, 300, 200, 2, 0, 1, 0, 2, false, {512, 256}},
        {"phone 4:3 limited", 3, 1, 300, 200, 2, 300, 1, 0, 2, false, {300, 150}},
        {"tablet in desktop mode", 3, 0, 1280, 720, 2, 0, 1, 1, 0, false, {910, 512}},
        {"phone, original look", 3, 0, 2400, 1080, 2, 0, 2, 0, 0, true, {512, 256}},
    };
    // A new object for each row keeps one row's preset, limit or device from leaking into the
    // next.
    for (const fb_case &c : cases) {
        SCOPED_TRACE(c.what);
        settings_ptr s = make_settings();
        mivo_settings *p = s.get();
        // The renderer is set while the object is still a desktop one. On a mobile device the same
        // call stores a separate mobile choice, so moving it below mivo_settings_set_device would
        // change what the phone rows test.
        mivo_settings_set_renderer(p, c.renderer);
        mivo_settings_set_aspect(p, c.aspect);
        mivo_settings_set_render_scale(p, c.scale);
        mivo_settings_set_frame_limit(p, c.limit);
        mivo_settings_set_window_size(p, c.ww, c.wh);
        mivo_settings_set_match_times(p, c.match_times);
        if (c.original) mivo_settings_set_preset(p, MIVO_PRESET_ORIGINAL);
        // The device comes last, so the phone rows also prove that the size follows a device
        // change made after everything else is in place.
        mivo_settings_set_device(p, c.mobile, c.desktop_mode);
        EXPECT_EQ(resolution_of(p), c.expect);
    }
}

// A damaged file or an odd device can give a sliver of a window: every framebuffer side stays
// within 1..16384 whatever the window, the limit, the scale and the device.
TEST(Settings, FramebufferOfDegenerateWindows) {
    // Single-pixel sides and the longest possible strips are where rounding could bring a side
    // down to 0 or scaling could push it past the limit.
    const size2 windows[] = {{1, 1}, {1, 2}, {2, 1}, {1, 1024}, {1024, 1}, {1, 16384}, {16384, 1}};
    // Desktop and mobile, desktop mode and the outputs each take the picture size from a different
    // place, so each combination here feeds the windows in by its own path.
    struct device {
        int mobile;
        bool desktop_mode;
        int output;
    } devices[] = {
        {0, false, MIVO_OUTPUT_DESKTOP},
        {0, false, MIVO_OUTPUT_DEVICE},
        {MIVO_OS_ANDROID, false, MIVO_OUTPUT_DESKTOP},
        {MIVO_OS_IOS, false, MIVO_OUTPUT_DESKTOP},
        {MIVO_OS_ANDROID, true, MIVO_OUTPUT_DESKTOP},
        {MIVO_OS_IOS, false, MIVO_OUTPUT_PRESENTATION},
    };
    // The loops give 6 * 2 * 2 * 4 * 3 * 2 * 7 = 4032 combinations, each with a new object. A
    // value added to a list multiplies the whole run.
    for (const device &d : devices)
        for (int renderer : {MIVO_RENDERER_SOFTWARE, MIVO_RENDERER_VULKAN})
            for (int aspect : {MIVO_ASPECT_FILL, MIVO_ASPECT_4_3})
                for (int scale : {0, 1, 2, 8})
                    for (int limit : {0, 1, 2})
                        for (int times : {0, 3})
                            for (const size2 &win : windows) {
                                settings_ptr s = make_settings();
                                mivo_settings *p = s.get();
                                // Here the device goes in first, unlike in the table above, so on
                                // the mobile rows the renderer set below is stored as the mobile
                                // choice.
                                mivo_settings_set_device(p, d.mobile, d.desktop_mode);
                                mivo_settings_set_output(p, d.output);
                                mivo_settings_set_renderer(p, renderer);
                                mivo_settings_set_aspect(p, aspect);
                                mivo_settings_set_render_scale(p, scale);
                                mivo_settings_set_match_times(p, times);
                                // Limits of 1 and 2 leave almost no room: with a limit of 1 the
                                // only size that passes is 1x1, whatever the shape of the window.
                                mivo_settings_set_frame_limit(p, limit);
                                mivo_settings_set_window_size(p, win.first, win.second);
                                // The picture size of a presentation display is the desktop.
                                mivo_settings_set_display_modes(p, nullptr, 0, win.first, win.second);
                                // The size is read only after both the window and the desktop have
                                // the degenerate size, so it does not matter which of them this
                                // device uses.
                                size2 r = resolution_of(p);
                                // A limit of 0 means the general maximum of 16384, so the bound
                                // checked is the limit when there is one and that maximum
                                // otherwise.
                                int cap = limit > 0 ? limit : MIVO_FRAME_SIDE_MAX;
                                // The test is written out by hand so that a failure names the
                                // whole combination, and ADD_FAILURE lets the remaining ones run.
                                if (r.first < 1 || r.second < 1 || r.first > cap || r.second > cap)
                                    ADD_FAILURE() << "device " << d.mobile << "/" << d.desktop_mode
                                                  << "/" << d.output << " renderer " << renderer
                                                  << " aspect " << aspect << " scale " << scale
                                                  << " limit " << limit << " times " << times
                                                  << " window " << win.first << "x" << win.second
                                                  << ": " << r.first << "x" << r.second;
                            }
}

TEST(Settings, FramebufferReportsOnlyRealChanges) {
    settings_ptr s = make_settings();
    change_log log;
    log.attach(s.get());
    // A 910x512 frame lies well under 4000, so the stored limit changes while the size does not.
    // The handler must stay silent, yet the getter below must return the new limit.
    mivo_settings_set_frame_limit(s.get(), 4000);  // nothing to cap: same size
    EXPECT_EQ(log.flags.size(), 0u);
    EXPECT_EQ(mivo_settings_frame_limit(s.get()), 4000);
    mivo_settings_set_render_scale(s.get(), 3);
    int reports = 0;
    // The two flags have to arrive in a single report. A handler that rebuilds its buffers would
    // otherwise do the work twice for one change.
    EXPECT_EQ(log.take(&reports), RESIZE_REPROJECT);
    EXPECT_EQ(reports, 1);
    // Scale 3 gives 3 * 256 = 768 lines and 768 * 1280 / 720 = 1365.3, so a width of 1365.
    EXPECT_EQ(resolution_of(s.get()), size2(1365, 768));

    // Zero and negative limits read back as the maximum, and a limit above it is clamped: 20000
    // answers 16384.
    struct limit_case {
        int set, answer;
    } limits[] = {{0, 16384}, {-5, 16384}, {300, 300}, {20000, 16384}, {16384, 16384}};
    for (const limit_case &c : limits) {
        mivo_settings_set_frame_limit(s.get(), c.set);
        EXPECT_EQ(mivo_settings_frame_limit(s.get()), c.answer) << c.set;
    }
}

TEST(Settings, MatchLinesAndDisplayAspects) {
    // With times at 0 the lines are doubled up to 1440 but never fall below the screen's own: 300
    // gives 600, 900 gives 1440 and 2000 stays 2000. A positive count multiplies, a negative one
    // leaves the screen as it is, and a screen without lines gives 1.
    struct lines_case {
        int screen, times, lines;
    } lines[] = {
        {0, 0, 1},      {-5, 2, 1},       {300, 2, 600},    {300, -1, 300},   {300, 0, 600},
        {900, 0, 1440}, {2000, 0, 2000},  {720, 0, 1440},   {1440, 0, 1440},  {1, 0, 2},
    };
    for (const lines_case &c : lines)
        EXPECT_EQ(mivo_settings_match_lines(c.screen, c.times), c.lines) << c.screen << "x" << c.times;

    // Shapes are matched with some slack, because real modes miss the exact ratio: 1366x768 is
    // 1.779 and counts as 16:9, and 3440x1440 is 2.389 and counts as 21:9. At 1.25, 1280x1024 is
    // too far from 4:3 and gives -1, as do sizes that are not positive.
    struct aspect_case {
        int w, h, aspect;
    } aspects[] = {
        {1366, 768, 1}, {1280, 1024, -1}, {0, 5, -1},    {5, -1, -1},   {1024, 768, 0},
        {1920, 1200, 2}, {2560, 1080, 3}, {3440, 1440, 3}, {3840, 1080, 4}, {1440, 900, 2},
        {1920, 1080, 1}, {1000, 1000, -1},
    };
    for (const aspect_case &c : aspects)
        EXPECT_EQ(mivo_display_aspect_of(c.w, c.h), c.aspect) << c.w << "x" << c.h;
    // The index into the names is the number the function above answers: 2560x1080 gave 3, and
    // entry 3 reads 21:9.
    EXPECT_STREQ(mivo_display_aspect_names[3], "21:9");
}

TEST(Settings, PictureSizePerOutput) {
    settings_ptr s = make_settings();
    mivo_settings *p = s.get();
    // The display offers two modes and its desktop has the size of the larger one, so a result of
    // 2560x1600 means the desktop and 1280x800 can only come from a chosen mode.
    mivo_display_mode modes[] = {{1280, 800, 60}, {2560, 1600, 60}};
    mivo_settings_set_display_modes(p, modes, 2, 2560, 1600);
    // The checks below build on one another: each step changes one input of the same object and
    // reads the size again, so their order matters.
    auto picture = [&] {
        int w = 0, h = 0;
        mivo_settings_window_size(p, &w, &h);
        return size2(w, h);
    };
    EXPECT_EQ(picture(), size2(1280, 720)) << "a desktop window";
    mivo_settings_set_window_type(p, MIVO_WINDOW_TYPE_BORDERLESS);
    EXPECT_EQ(picture(), size2(2560, 1600)) << "borderless covers the desktop";
    // Back to a plain window first, so that the next answer is owed to the output and not to the
    // borderless type.
    mivo_settings_set_window_type(p, MIVO_WINDOW_TYPE_WINDOWED);
    mivo_settings_set_output(p, MIVO_OUTPUT_DEVICE);
    EXPECT_EQ(picture(), size2(2560, 1600));
    mivo_settings_set_output(p, MIVO_OUTPUT_PRESENTATION);
    // The odd size 1111x555 matches no mode and no default, so finding it again proves that the
    // window was used.
    mivo_settings_set_window_size(p, 1111, 555);
    EXPECT_EQ(picture(), size2(1111, 555)) << "a desktop presentation uses the window";
    mivo_settings_set_device(p, MIVO_OS_ANDROID, false);
    EXPECT_EQ(picture(), size2(2560, 1600)) << "a mobile presentation: the display";
    mivo_settings_set_output_res(p, 1280, 800);
    EXPECT_EQ(picture(), size2(1280, 800)) << "the chosen mode, one the display offers";
    // One line more than the offered 1280x800 is enough to lose the match. The size then falls
    // back to the desktop, not to the nearest mode or the mode chosen before.
    mivo_settings_set_output_res(p, 1280, 801);
    EXPECT_EQ(picture(), size2(2560, 1600)) << "a mode the display lacks is not used";
}

TEST(Settings, ChangeProtocol) {
    settings_ptr s = make_settings();
    mivo_settings *p = s.get();
    // Nobody listens yet, so the flags wait in the object until they are taken. The revision
    // counts the change independently of that.
    mivo_settings_set_render_scale(p, 3);  // no handler: the flags stay pending
    EXPECT_EQ(mivo_settings_revision(p), 1u);
    EXPECT_EQ(mivo_settings_take_changes(p), RESIZE_REPROJECT);
    EXPECT_EQ(mivo_settings_take_changes(p), 0) << "taking clears";

    change_log log;
    log.attach(p);
    log.answer = 0;  // the handler dealt with the change itself
    mivo_settings_set_render_scale(p, 4);
    // The log saw the flags although the object keeps none: the handler is given them first, and
    // its answer decides whether they stay pending.
    EXPECT_EQ(log.take(), RESIZE_REPROJECT);
    EXPECT_EQ(mivo_settings_revision(p), 2u) << "the revision grows all the same";
    EXPECT_EQ(mivo_settings_take_changes(p), 0) << "a 0 answer withdraws the flags";

    mivo_settings_set_renderer(p, MIVO_RENDERER_GL);  // RESTART raised and withdrawn
    mivo_settings_set_window_size(p, 800, 600);       // RESIZE raised and withdrawn
    // From here the handler leaves its flags pending. If the withdrawn RESTART or RESIZE had
    // survived the two calls above, it would appear next to REPROJECT in the check below.
    log.answer = 1;
    mivo_settings_set_projection(p, 1);
    EXPECT_EQ(mivo_settings_take_changes(p), MIVO_SETTING_REPROJECT);

    log.answer = 0;
    mivo_settings_set_projection(p, 0);  // REPROJECT raised and withdrawn
    mivo_settings_set_music_volume(p, 10);  // no flag: handler called with 0
    // A change without flags still reaches the handler, so one that saves the settings learns of a
    // new volume too.
    EXPECT_EQ(log.flags.back(), 0);
    EXPECT_EQ(mivo_settings_take_changes(p), 0);

    u32 before = mivo_settings_revision(p);
    mivo_settings_set_music_volume(p, 10);
    EXPECT_EQ(mivo_settings_revision(p), before) << "an unchanged value reports nothing";

    // Counting the calls before the handler is removed shows that the next change does not reach
    // it, while the revision still grows by one.
    size_t calls = log.flags.size();
    mivo_settings_set_change_handler(p, nullptr, &log);
    mivo_settings_set_music_volume(p, 11);
    EXPECT_EQ(log.flags.size(), calls) << "the removed handler is not called";
    EXPECT_EQ(mivo_settings_revision(p), before + 1);
}

// The held copy keeps the system values as they were when hold was called. The saved view combines
// them with the current values of the rest, revert puts them back and commit drops the copy.
TEST(Settings, HeldCopyKeepsRunOnlyChangesOutOfTheFile) {
    settings_ptr s = make_settings();
    mivo_settings *p = s.get();
    EXPECT_EQ(mivo_settings_saved_view(p), nullptr) << "nothing held: save the object itself";
    mivo_settings_hold(p);
    ASSERT_TRUE(mivo_settings_held(p));
    mivo_settings_set_language(p, 3);    // a system value
    mivo_settings_set_difficulty(p, 0);  // not a system value
    // Were this to take a new copy, it would hold language 3 and the view below would no longer
    // show 0.
    mivo_settings_hold(p);               // a second hold keeps the first copy

    // The view is a new object that belongs to the caller, hence the settings_ptr. It carries no
    // held copy of its own, and making it leaves the object and its hold alone.
    settings_ptr view(mivo_settings_saved_view(p));
    ASSERT_TRUE(view);
    EXPECT_EQ(mivo_settings_language(view.get()), 0) << "the file keeps the held language";
    EXPECT_EQ(mivo_settings_difficulty(view.get()), 0);
    EXPECT_FALSE(mivo_settings_held(view.get()));
    EXPECT_EQ(mivo_settings_language(p), 3);

    mivo_settings_revert_held(p);
    EXPECT_FALSE(mivo_settings_held(p));
    EXPECT_EQ(mivo_settings_language(p), 0);
    // Difficulty started at 1 and stays at the 0 set during the hold: reverting restores system
    // values only.
    EXPECT_EQ(mivo_settings_difficulty(p), 0);
    EXPECT_NE(mivo_settings_take_changes(p) & RESIZE_REPROJECT, 0) << "reverting reports";

    mivo_settings_hold(p);
    mivo_settings_set_language(p, 2);
    // Commit returns the object itself and not a copy, so the result must not be put into a second
    // settings_ptr, which would destroy it twice.
    EXPECT_EQ(mivo_settings_commit_held(p), p);
    EXPECT_FALSE(mivo_settings_held(p));
    EXPECT_EQ(mivo_settings_language(p), 2);
    mivo_settings_revert_held(p);  // nothing held: nothing happens
    EXPECT_EQ(mivo_settings_language(p), 2);
}

// The order of the steps matters: source and target are reused, and each comparison relies on what
// the copies before it made equal.
TEST(Settings, CloneAndCopies) {
    settings_ptr a = make_settings();
    change_log log;
    log.attach(a.get());
    mivo_settings_set_music_volume(a.get(), 12);
    mivo_settings_hold(a.get());
    settings_ptr c(mivo_settings_clone(a.get()));
    ASSERT_TRUE(c);
    // A clone takes the values and the revision but not the ties of its model: no handler is
    // called for it, nothing is held and no flag is pending.
    EXPECT_EQ(c->handler, nullptr);
    EXPECT_EQ(c->held, nullptr);
    EXPECT_EQ(c->changes, 0);
    EXPECT_EQ(mivo_settings_revision(c.get()), mivo_settings_revision(a.get()));
    EXPECT_EQ(mivo_settings_music_volume(c.get()), 12);

    // Graphics: RESTART only when the renderer differed.
    settings_ptr src = make_settings();
    settings_ptr dst = make_settings();
    mivo_settings_set_render_scale(src.get(), 4);
    mivo_settings_set_window_size(src.get(), 1600, 900);
    // The language is changed as well to show that a graphics copy leaves it behind: the graphics
    // compare equal afterwards while the system values do not.
    mivo_settings_set_language(src.get(), 4);
    mivo_settings_take_changes(dst.get());
    mivo_settings_copy_graphics(dst.get(), src.get());
    EXPECT_EQ(mivo_settings_take_changes(dst.get()), RESIZE_REPROJECT);
    EXPECT_TRUE(mivo_settings_graphics_equal(dst.get(), src.get()));
    EXPECT_FALSE(mivo_settings_system_equal(dst.get(), src.get())) << "the language differs";
    EXPECT_EQ(resolution_of(dst.get()), resolution_of(src.get()));
    mivo_settings_set_renderer(src.get(), MIVO_RENDERER_GL);
    mivo_settings_copy_graphics(dst.get(), src.get());
    // The size flags come with the copy even though the scale and the window were made equal by
    // the one before. RESTART is new because the renderers differed.
    EXPECT_EQ(mivo_settings_take_changes(dst.get()), RESIZE_REPROJECT | MIVO_SETTING_RESTART);

    // System: the display switches, icons and orientation, then the graphics.
    mivo_settings_set_icon_brand(src.get(), "pads");
    mivo_settings_set_orientation(src.get(), MIVO_ORIENT_PORTRAIT);
    mivo_settings_copy_system(dst.get(), src.get());
    // The graphics already agree at this point, so the size flags come with the system copy as
    // such. RESTART is missing because the renderers are the same by now.
    EXPECT_EQ(mivo_settings_take_changes(dst.get()), RESIZE_REPROJECT | MIVO_SETTING_ORIENT);
    EXPECT_TRUE(mivo_settings_system_equal(dst.get(), src.get()));
    EXPECT_STREQ(mivo_settings_icon_brand(dst.get()), "pads");
    EXPECT_EQ(mivo_settings_orientation(dst.get()), MIVO_ORIENT_PORTRAIT);

    // Neither the remembered brand nor present_chosen counts in the comparison.
    strcpy(dst->icon_brand_before, "x");
    dst->present_chosen = true;
    EXPECT_TRUE(mivo_settings_system_equal(dst.get(), src.get()));
    mivo_settings_set_difficulty(dst.get(), 2);
    EXPECT_TRUE(mivo_settings_system_equal(dst.get(), src.get())) << "gameplay is not system";
    mivo_settings_set_mono(dst.get(), 1);
    // Mono sound is no graphics value, so a difference in it does not touch this comparison.
    EXPECT_TRUE(mivo_settings_graphics_equal(dst.get(), src.get()));

    u32 revision = mivo_settings_revision(dst.get());
    mivo_settings_copy_system(dst.get(), dst.get());
    EXPECT_EQ(mivo_settings_revision(dst.get()), revision) << "copying onto itself: nothing";

    // The first fold is the reference: an unchanged object must give the same hash again, and a
    // single changed volume must give another.
    u32 h = mivo_settings_fold(dst.get(), MIVO_FNV_BASIS);
    EXPECT_EQ(mivo_settings_fold(dst.get(), MIVO_FNV_BASIS), h);
    mivo_settings_set_sfx_volume(dst.get(), 1);
    EXPECT_NE(mivo_settings_fold(dst.get(), MIVO_FNV_BASIS), h);
}

// Gives a model object values unlike the defaults in nearly every group, then checks which of them
// a defaults object made from it resets and which it keeps.
TEST(Settings, DefaultsKeepTheDeviceAndTheKeys) {
    settings_ptr like = make_settings();
    mivo_settings *p = like.get();
    mivo_display_mode modes[] = {{2400, 1080, 120}};
    mivo_settings_set_display_modes(p, modes, 1, 2400, 1080);
    mivo_settings_set_has_input(p, true, true);
    mivo_settings_set_preset(p, MIVO_PRESET_ORIGINAL);
    mivo_settings_set_device(p, MIVO_OS_IOS, false);
    mivo_settings_set_renderer(p, MIVO_RENDERER_VULKAN);  // a mobile choice
    mivo_settings_set_language(p, 3);
    mivo_settings_set_difficulty(p, 0);
    mivo_settings_set_music_volume(p, 5);
    mivo_settings_set_icon_brand(p, "pads");
    mivo_settings_set_frame_limit(p, 4096);
    // The values read back below are exact in binary, so they can be compared with == without a
    // tolerance.
    float block[3] = {0.5f, 0.25f, 0.1f};
    mivo_settings_set_touch_block(p, 1, MIVO_TOUCH_BLOCK_FACE, block);
    mivo_input_map_assign(mivo_settings_input_map(p), 'k', MIVO_ACTION_CONFIRM);

    settings_ptr d(mivo_settings_defaults(p));
    ASSERT_TRUE(d);
    // An untouched object is the yardstick for the graphics comparison, which spares the test a
    // list of each default.
    settings_ptr fresh = make_settings();
    EXPECT_EQ(mivo_settings_language(d.get()), 0);
    EXPECT_EQ(mivo_settings_difficulty(d.get()), 1);
    EXPECT_EQ(mivo_settings_music_volume(d.get()), 80);
    EXPECT_STREQ(mivo_settings_icon_brand(d.get()), "auto");
    EXPECT_EQ(mivo_settings_preset(d.get()), MIVO_PRESET_CUSTOM);
    EXPECT_EQ(mivo_settings_dither(d.get()), 0) << "CUSTOM does not dither";
    EXPECT_EQ(d->mobile_renderer, 0);
    // The two objects differ in device, mode list and frame limit and still compare equal, so
    // those facts do not count as graphics settings.
    EXPECT_TRUE(mivo_settings_graphics_equal(d.get(), fresh.get()));
    // Kept: the device facts, modes, frame limit, touch blocks and keys.
    EXPECT_EQ(mivo_settings_mobile_os(d.get()), MIVO_OS_IOS);
    EXPECT_TRUE(mivo_settings_has_pad(d.get()));
    EXPECT_EQ(d->mode_count, 1);
    EXPECT_EQ(d->desktop.width, 2400);
    EXPECT_EQ(mivo_settings_frame_limit(d.get()), 4096);
    float got[3];
    mivo_settings_touch_block(d.get(), 1, MIVO_TOUCH_BLOCK_FACE, got);
    EXPECT_EQ(got[0], 0.5f);
    EXPECT_EQ(mivo_input_map_key(mivo_settings_input_map(d.get()), MIVO_ACTION_CONFIRM, 0), 'k');
    EXPECT_EQ(mivo_settings_language(p), 3) << "the model is left alone";
}

TEST(Settings, OrientationAndTouchBlocks) {
    settings_ptr s = make_settings();
    mivo_settings *p = s.get();
    // The controls are hidden first so that showing them upright cannot be mistaken for the stored
    // choice.
    mivo_settings_set_touch_buttons(p, MIVO_TOUCH_HIDE);
    // Clears what the setup raised. The flags checked below can then only come from the
    // orientation calls, and the rejected value 2 must add none.
    mivo_settings_take_changes(p);
    mivo_settings_set_orientation(p, 2);
    EXPECT_EQ(mivo_settings_orientation(p), 0) << "out of range: ignored";
    mivo_settings_set_orientation(p, MIVO_ORIENT_PORTRAIT);
    EXPECT_EQ(mivo_settings_take_changes(p), MIVO_SETTING_ORIENT);
    EXPECT_EQ(mivo_settings_touch_buttons(p), MIVO_TOUCH_SHOW) << "upright the controls show";

    float v[3] = {-0.5f, 0.25f, 7.0f};
    mivo_settings_set_touch_block(p, 5, MIVO_TOUCH_BLOCK_SELECT, v);  // any upright value: 1
    float got[3];
    mivo_settings_touch_block(p, 1, MIVO_TOUCH_BLOCK_SELECT, got);
    // Each number is clamped to 0..1 when stored: -0.5 becomes 0, 7 becomes 1, and 0.25 passes
    // unchanged.
    EXPECT_EQ(got[0], 0.0f);
    EXPECT_EQ(got[1], 0.25f);
    EXPECT_EQ(got[2], 1.0f);
    mivo_settings_touch_block(p, 0, MIVO_TOUCH_BLOCK_SELECT, got);
    EXPECT_EQ(got[2], 0.0f) << "the landscape block is apart";
    mivo_settings_touch_block(p, 1, 4, got);
    EXPECT_EQ(got[0] + got[1] + got[2], 0.0f) << "a block outside 0..3 reads as zeros";
    // The flags were last taken after the orientation change, so this covers the block write and
    // the reads since then.
    EXPECT_EQ(mivo_settings_take_changes(p), 0) << "touch blocks report nothing";
}
