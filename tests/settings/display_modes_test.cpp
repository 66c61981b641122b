// Display modes: the window choices, the window kept to them, output modes, and the frame
// rates offered and run at.
#include "settings/display_modes.h"
#include "settings/settings.h"
#include "settings/settings_access.h"
#include "game/region.h"

#include "fixtures/settings_fixture.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

using size2 = std::pair<int, int>;

// Checks what the settings offer for a display and what they make of a player's wish. A test
// builds fresh settings, reports display modes and a desktop size, changes a setting, then reads
// back the choices, the window or the rate to run at. Reported modes and the desktop feed both the
// window sizes and the frame rates, so they are set before either is read. Some tests attach a
// change_log to see which setters report a change. The region belongs to the process and not to
// the settings, and it decides the edition's rate, so it is put back to PAL after each test.
struct DisplayModes : ::testing::Test {
    void TearDown() override { mivo_region_set(MIVO_REGION_PAL); }
};

// Copies the offered sizes into pairs that can be compared and printed. `max` is the room given to
// the call, and the count it returns says how many entries were filled.
std::vector<size2> choices(const mivo_settings *s, int max = 64) {
    std::vector<mivo_resolution> out((size_t)max);
    int n = mivo_settings_window_choices(s, out.data(), max);
    std::vector<size2> sizes;
    for (int i = 0; i < n; i++) sizes.push_back({out[(size_t)i].width, out[(size_t)i].height});
    return sizes;
}

// The list is cut to the count returned, so a comparison also fails on a rate too many or too few.
// A 0 in it is the choice of no fixed rate, as RateToRunAt shows.
std::vector<int> rates(const mivo_settings *s, int max = MIVO_RENDER_RATES_MAX) {
    std::vector<int> out((size_t)max);
    int n = mivo_settings_rate_choices(s, out.data(), max);
    out.resize((size_t)n);
    return out;
}

size2 window_of(const mivo_settings *s) { return {s->window.width, s->window.height}; }

}  // namespace

TEST_F(DisplayModes, WindowChoicesFollowTypeAspectAndOutput) {
    settings_ptr s = make_settings();  // no modes reported: the fallback sizes, 1920 x 1080
    mivo_settings *p = s.get();
    EXPECT_EQ(choices(p), (std::vector<size2>{{1600, 900}, {1366, 768}, {1280, 720}}))
        << "windowed: 16:9 sizes smaller than the desktop";
    mivo_settings_set_window_type(p, MIVO_WINDOW_TYPE_FULLSCREEN);
    EXPECT_EQ(choices(p), (std::vector<size2>{{3840, 2160}, {2560, 1440}, {1920, 1080},
                                              {1600, 900}, {1366, 768}, {1280, 720}}));
    // With room for two the list is cut at its end, and the largest sizes remain.
    EXPECT_EQ(choices(p, 2), (std::vector<size2>{{3840, 2160}, {2560, 1440}}));
    // A borderless window covers the desktop, so the desktop's size is the one choice.
    mivo_settings_set_window_type(p, MIVO_WINDOW_TYPE_BORDERLESS);
    EXPECT_EQ(choices(p), (std::vector<size2>{{1920, 1080}}));

    mivo_settings_set_output(p, MIVO_OUTPUT_PRESENTATION);
    std::vector<size2> all = choices(p);
    ASSERT_EQ(all.size(), 21u) << "a presentation display offers every size";
    EXPECT_EQ(all[0], size2(3840, 2160));
    // The order is by area, not by width: 3440 x 1440 has 4,953,600 pixels and comes before the
    // wider 3840 x 1080 with 4,147,200.
    EXPECT_EQ(all[1], size2(3440, 1440));
    EXPECT_EQ(all[2], size2(3840, 1080));
    EXPECT_EQ(all.back(), size2(640, 480));
    for (size_t i = 1; i < all.size(); i++)
        EXPECT_GE((long)all[i - 1].first * all[i - 1].second, (long)all[i].first * all[i].second);
    // The type set above was borderless; on a presentation display the settings answer full screen
    // whatever was set.
    EXPECT_EQ(mivo_settings_window_type(p), MIVO_WINDOW_TYPE_FULLSCREEN);
    mivo_settings_set_output(p, MIVO_OUTPUT_DEVICE);
    EXPECT_EQ(choices(p), (std::vector<size2>{{1920, 1080}}));
    EXPECT_EQ(mivo_settings_window_type(p), MIVO_WINDOW_TYPE_BORDERLESS);
    EXPECT_EQ(window_of(p), size2(1920, 1080)) << "the window is fitted to the one choice";

    // Without settings or without room the answer is 0 and nothing needs to be written.
    EXPECT_EQ(mivo_settings_window_choices(nullptr, nullptr, 4), 0);
    mivo_resolution one;
    EXPECT_EQ(mivo_settings_window_choices(p, &one, 0), 0);
}

TEST_F(DisplayModes, ReportedModesReplaceTheFallback) {
    settings_ptr s = make_settings();
    mivo_settings *p = s.get();
    mivo_display_mode modes[] = {
        {1280, 720, 60}, {1280, 720, 144}, {1280, 720, 60}, {0, 720, 60},
        {1600, 900, -1}, {2560, 1440, 60}, {1280, 720, 120},
    };
    mivo_settings_set_display_modes(p, modes, 7, 2560, 1440);
    // Seven are given: the second 1280 x 720 at 60 and the one of width 0 drop out. The same size
    // at another rate counts as a mode of its own, and a rate of -1 does not disqualify a size.
    EXPECT_EQ(p->mode_count, 5) << "zero sizes and exact repeats are skipped";
    EXPECT_EQ(p->desktop.width, 2560);
    // 1280 x 720 was reported at three rates but is offered once. 2560 x 1440 is as large as the
    // desktop, so a framed window of that size is left out.
    EXPECT_EQ(choices(p), (std::vector<size2>{{1600, 900}, {1280, 720}}));
    mivo_settings_set_display_modes(p, modes, 1, 0, 1440);
    EXPECT_EQ(p->desktop.width, 2560) << "a desktop side of 0 leaves the desktop";

    std::vector<mivo_display_mode> many;
    // Seventy different sizes, so none is skipped as a repeat and only the cap can end the list.
    for (int i = 0; i < 70; i++) many.push_back({640 + i, 480, 60});
    mivo_settings_set_display_modes(p, many.data(), 70, 0, 0);
    EXPECT_EQ(p->mode_count, MIVO_DISPLAY_MODES_MAX);
    // A null list counts as empty even when the count says 3, and it replaces the modes already
    // held.
    mivo_settings_set_display_modes(p, nullptr, 3, 0, 0);
    EXPECT_EQ(p->mode_count, 0);

    // Away from the desktop the window is fitted to the choices at once.
    mivo_settings_set_output(p, MIVO_OUTPUT_PRESENTATION);
    mivo_display_mode tv[] = {{3840, 2160, 60}, {1920, 1080, 60}};
    mivo_settings_set_display_modes(p, tv, 2, 3840, 2160);
    // The window's earlier size is not among the two reported modes, so it takes the largest of
    // them without any further call.
    EXPECT_EQ(window_of(p), size2(3840, 2160));
}

// A display that reports only its native mode (which no framed window on that desktop fits) is
// offered the common sizes, as one that reports none.
TEST_F(DisplayModes, ANativeModeAloneOffersTheCommonSizes) {
    settings_ptr s = make_settings();
    mivo_settings *p = s.get();
    mivo_display_mode native[] = {{1920, 1080, 60}};
    mivo_settings_set_display_modes(p, native, 1, 1920, 1080);
    const std::vector<size2> sizes = choices(p);
    ASSERT_FALSE(sizes.empty()) << "no window size offered";
    EXPECT_EQ(sizes.front(), size2(1600, 900)) << "the largest 16:9 size inside the desktop";
}

// A window size read from a settings file is bounded by what the display offers once the
// display is known: a size the desktop cannot hold takes the largest size offered, one it can
// hold stays as the player made it.
TEST_F(DisplayModes, AWindowTheDisplayCannotHoldIsBounded) {
    // `file` is the text of a settings file, `modes` what the display then reports on a 1920 x
    // 1080 desktop, `want` the window after that. 1700 x 900 is on no list but fits, so it stays.
    // 2560 x 1440 is larger than the desktop but is a reported mode, and stays. 4000 x 1000 is cut
    // side by side: 4000 to 1920, while 1000 is kept. The last row ends at 1280 x 720 and not at
    // the 1600 x 900 that 5000 x 5000 gives, so a number that large is not taken as a size at all.
    struct bound_case {
        const char *file;
        std::vector<mivo_display_mode> modes;
        size2 want;
    } cases[] = {
        {"window 5000 5000\n", {}, {1600, 900}},
        {"window 16384 9216\n", {{1920, 1080, 60}, {1280, 720, 60}}, {1280, 720}},
        {"window 1700 900\n", {}, {1700, 900}},
        {"window 2560 1440 window_type 2\n", {{2560, 1440, 60}, {1920, 1080, 60}}, {2560, 1440}},
        {"window 4000 1000 display_aspect 4\n", {{1920, 1080, 60}}, {1920, 1000}},
        {"window 99999999 99999999\n", {}, {1280, 720}},
    };
    for (const bound_case &c : cases) {
        settings_ptr s = settings_from_text(c.file);
        // The file is read first and the display reported afterwards, because the bound is applied
        // when the display becomes known.
        mivo_settings_set_display_modes(s.get(), c.modes.data(), (int)c.modes.size(), 1920, 1080);
        EXPECT_EQ(window_of(s.get()), c.want) << c.file;
        int w = 0, h = 0;
        // The drawing resolution has to be usable too: both sides above zero and within the frame
        // limit, even for the absurd sizes.
        mivo_settings_resolution(s.get(), &w, &h);
        EXPECT_TRUE(w > 0 && h > 0 && w <= MIVO_FRAME_SIDE_MAX && h <= MIVO_FRAME_SIDE_MAX) << c.file;
    }
}

TEST_F(DisplayModes, WindowTypeRemembersItsSize) {
    settings_ptr s = make_settings();
    mivo_settings *p = s.get();
    change_log log;
    log.attach(p);
    mivo_settings_set_window_type(p, MIVO_WINDOW_TYPE_FULLSCREEN);
    EXPECT_EQ(window_of(p), size2(1280, 720)) << "1280 x 720 is a full-screen choice";
    // A change of type alone reports a resize, even when width and height come out the same.
    // Taking the log also empties it for the next check.
    EXPECT_NE(log.take() & MIVO_SETTING_RESIZE, 0);
    mivo_settings_set_window_type(p, MIVO_WINDOW_TYPE_WINDOWED);
    EXPECT_EQ(window_of(p), size2(1280, 720));

    // A size set directly is accepted though it is on no list. It is only held against the choices
    // when the window type changes, further down.
    mivo_settings_set_window_size(p, 1700, 900);  // remembered for WINDOWED
    EXPECT_EQ(log.take(), MIVO_SETTING_RESIZE | MIVO_SETTING_REPROJECT);
    mivo_settings_set_window_type(p, MIVO_WINDOW_TYPE_FULLSCREEN);
    EXPECT_EQ(window_of(p), size2(1280, 720)) << "full screen's own remembered size";
    mivo_settings_set_window_type(p, MIVO_WINDOW_TYPE_WINDOWED);
    EXPECT_EQ(window_of(p), size2(1600, 900)) << "1700 x 900 is no choice: the largest";
    // The remembered size itself is replaced, not just the window: 1700 x 900 will not come back
    // on a later switch.
    EXPECT_EQ(p->window_by_type[0].width, 1600);

    // Three calls that must not count as a change: a type past the last one, a width of 0, and the
    // size the window already has.
    u32 revision = mivo_settings_revision(p);
    mivo_settings_set_window_type(p, 3);
    mivo_settings_set_window_size(p, 0, 900);
    mivo_settings_set_window_size(p, 1600, 900);
    EXPECT_EQ(mivo_settings_revision(p), revision) << "out of range or unchanged: nothing";
}

TEST_F(DisplayModes, DisplayAspectMovesTheWindow) {
    settings_ptr s = make_settings();
    mivo_settings *p = s.get();
    mivo_display_mode modes[] = {{1920, 1080, 60}, {2560, 1080, 60}, {3440, 1440, 100}};
    mivo_settings_set_display_modes(p, modes, 3, 3840, 2160);
    // Neither wide mode is exactly 21:9, which is 2.333: 3440 / 1440 is 2.389 and 2560 / 1080 is
    // 2.370. The match therefore has to allow some margin.
    mivo_settings_set_display_aspect(p, MIVO_DISPLAY_ASPECT_21_9);
    EXPECT_EQ(window_of(p), size2(3440, 1440)) << "the largest 21:9 size";
    EXPECT_EQ(mivo_settings_display_aspect(p), MIVO_DISPLAY_ASPECT_21_9);
    mivo_settings_set_display_aspect(p, MIVO_DISPLAY_ASPECT_4_3);
    // The setting is stored even though no reported size suits it; only the window is left alone.
    EXPECT_EQ(window_of(p), size2(3440, 1440)) << "no 4:3 size: the window stays";
    EXPECT_EQ(mivo_settings_display_aspect(p), MIVO_DISPLAY_ASPECT_4_3);
    // One past the last aspect: ignored, not clamped.
    mivo_settings_set_display_aspect(p, 5);
    EXPECT_EQ(mivo_settings_display_aspect(p), MIVO_DISPLAY_ASPECT_4_3);
}

TEST_F(DisplayModes, OutputModesAndExternalDisplays) {
    settings_ptr s = make_settings();
    mivo_settings *p = s.get();
    change_log log;
    log.attach(p);
    // A negative side is stored as 0 and the other side is kept as given.
    mivo_settings_set_output_res(p, -5, 720);
    int w = -1, h = -1;
    mivo_settings_output_res(p, &w, &h);
    EXPECT_EQ(size2(w, h), size2(0, 720));
    int reports = 0;
    log.take(&reports);
    EXPECT_EQ(reports, 1);
    // Equal to what -5 was stored as, so there is no report: the comparison is made after the
    // clamp.
    mivo_settings_set_output_res(p, 0, 720);
    log.take(&reports);
    EXPECT_EQ(reports, 0);
    // Without settings the sides read as 0, and either pointer may be null.
    mivo_settings_output_res(nullptr, &w, nullptr);
    EXPECT_EQ(w, 0);

    mivo_settings_set_output(p, 3);
    EXPECT_EQ(mivo_settings_output(p), MIVO_OUTPUT_DESKTOP);
    mivo_settings_set_output(p, MIVO_OUTPUT_DEVICE);
    EXPECT_NE(log.take() & MIVO_SETTING_RESIZE, 0);

    // A negative count is stored as 0. The names may be null, and the count holds without them.
    mivo_settings_set_external(p, nullptr, -2);
    EXPECT_EQ(mivo_settings_external_count(p), 0);
    mivo_settings_set_external(p, nullptr, 2);
    EXPECT_EQ(mivo_settings_external_count(p), 2);
    // Two external displays are not enough; extending also needs the display-out setting.
    EXPECT_FALSE(mivo_settings_extend(p));
    mivo_settings_set_display_out(p, MIVO_DISPLAY_OUT_EXTEND);
    EXPECT_TRUE(mivo_settings_extend(p));
    // The one report carries no flags, so a listener is told of the change without being asked to
    // resize or reproject.
    EXPECT_EQ(log.take(&reports), 0);
    EXPECT_EQ(reports, 1) << "only the display-out setter reported";
}

TEST_F(DisplayModes, RateChoices) {
    // Modes go in with a 1920 x 1080 desktop. The fastest rate reported for that size sets the top
    // of the list, and only if that size is missing do other sizes count: 75 wins over the 165 of
    // 2560 x 1440. A top that is no common rate is added, as 75 is. The 0 appears once the top is
    // above 60 and is absent on a mobile device. With room for four, 30 and 144 give way and the 0
    // is kept.
    struct rate_case {
        const char *what;
        std::vector<mivo_display_mode> modes;
        int preset, mobile, room;
        std::vector<int> expect;
    } cases[] = {
        {"60 and 144", {{1920, 1080, 60}, {1920, 1080, 144}}, 1, 0, 16, {30, 60, 90, 120, 144, 0}},
        {"60 and 144, original", {{1920, 1080, 60}, {1920, 1080, 144}}, 0, 0, 16, {60}},
        {"no modes", {}, 1, 0, 16, {30, 60, 90, 120, 144, 0}},
        {"no rates", {{1920, 1080, 0}}, 1, 0, 16, {30, 60, 90, 120, 144, 0}},
        {"60 Hz", {{1920, 1080, 60}}, 1, 0, 16, {30, 60}},
        {"50 Hz", {{1920, 1080, 50}}, 1, 0, 16, {50}},
        {"50 Hz, original", {{1920, 1080, 50}}, 0, 0, 16, {50}},
        {"50 and 144", {{1920, 1080, 50}, {1920, 1080, 144}}, 1, 0, 16, {30, 60, 90, 120, 144, 0}},
        {"240", {{1920, 1080, 240}}, 1, 0, 16, {30, 60, 90, 120, 144, 165, 240, 0}},
        {"other sizes only", {{2560, 1440, 165}}, 1, 0, 16, {30, 60, 90, 120, 144, 165, 0}},
        {"this size first", {{2560, 1440, 165}, {1920, 1080, 75}}, 1, 0, 16, {30, 60, 75, 0}},
        {"mobile", {}, 1, 1, 16, {30, 60, 90, 120, 144}},
        {"little room", {}, 1, 0, 4, {60, 90, 120, 0}},
    };
    for (const rate_case &c : cases) {
        SCOPED_TRACE(c.what);
        settings_ptr s = make_settings();
        mivo_settings_set_display_modes(s.get(), c.modes.data(), (int)c.modes.size(), 1920, 1080);
        // Only the original preset is applied; a 1 in that column leaves the fresh settings as
        // they are.
        if (c.preset == MIVO_PRESET_ORIGINAL) mivo_settings_set_preset(s.get(), c.preset);
        if (c.mobile) mivo_settings_set_device(s.get(), MIVO_OS_ANDROID, true);
        EXPECT_EQ(rates(s.get(), c.room), c.expect);
    }
    // Full screen: the rates of the window's size, not the desktop's.
    settings_ptr s = make_settings();
    mivo_display_mode modes[] = {{1280, 720, 75}, {1920, 1080, 144}};
    mivo_settings_set_display_modes(s.get(), modes, 2, 1920, 1080);
    // In a window the desktop's mode counts, 1920 x 1080 at 144, although the window itself is
    // 1280 x 720.
    EXPECT_EQ(rates(s.get()), (std::vector<int>{30, 60, 90, 120, 144, 0}));
    mivo_settings_set_window_type(s.get(), MIVO_WINDOW_TYPE_FULLSCREEN);
    EXPECT_EQ(window_of(s.get()), size2(1280, 720));
    EXPECT_EQ(rates(s.get()), (std::vector<int>{30, 60, 75, 0}));
    int out[2];
    EXPECT_EQ(mivo_settings_rate_choices(nullptr, out, 2), 0);
    EXPECT_EQ(mivo_settings_rate_choices(s.get(), nullptr, 2), 0);
    EXPECT_EQ(mivo_settings_rate_choices(s.get(), out, 0), 0);
}

TEST_F(DisplayModes, RateToRunAt) {
    settings_ptr s = make_settings();
    mivo_settings *p = s.get();
    mivo_display_mode modes[] = {{1920, 1080, 60}, {1920, 1080, 144}};
    mivo_settings_set_display_modes(p, modes, 2, 1920, 1080);
    // The cases below are worked out from exactly this list, so the test stops here if it differs.
    ASSERT_EQ(rates(p), (std::vector<int>{30, 60, 90, 120, 144, 0}));
    // An offered rate is kept. Any other wish takes the highest choice below it, but not one under
    // 60: 100 gives 90 and 1000 gives 144, while 45 and 29 both give 60 and not 30. A wish of 0
    // runs without a fixed rate, and then vsync is off as well.
    struct hz_case {
        int want, hz;
        bool vsync;
    } cases[] = {
        {100, 90, true}, {45, 60, true},   {30, 30, true},  {0, 0, false},
        {1000, 144, true}, {60, 60, true}, {144, 144, true}, {29, 60, true},
    };
    for (const hz_case &c : cases) {
        mivo_settings_set_render_rate(p, c.want);
        EXPECT_EQ(mivo_settings_render_hz(p), c.hz) << c.want;
        EXPECT_EQ(mivo_settings_vsync(p), c.vsync) << c.want;
    }
    mivo_settings_set_vsync(p, 0);
    mivo_settings_set_render_rate(p, 60);
    EXPECT_FALSE(mivo_settings_vsync(p));
    mivo_settings_set_device(p, MIVO_OS_IOS, true);
    EXPECT_TRUE(mivo_settings_vsync(p)) << "a mobile device always waits for the display";

    settings_ptr sixty = make_settings();
    mivo_display_mode one[] = {{1920, 1080, 60}};
    mivo_settings_set_display_modes(sixty.get(), one, 1, 1920, 1080);
    // This list is 30 and 60 without a 0, so a wish for no fixed rate cannot be met and becomes 60
    // with vsync on.
    for (int want : {0, 45, 1000}) {
        mivo_settings_set_render_rate(sixty.get(), want);
        EXPECT_EQ(mivo_settings_render_hz(sixty.get()), 60) << want;
        EXPECT_TRUE(mivo_settings_vsync(sixty.get())) << want;
    }
    mivo_settings_set_preset(sixty.get(), MIVO_PRESET_ORIGINAL);
    mivo_settings_set_render_rate(sixty.get(), 30);
    EXPECT_EQ(mivo_settings_render_hz(sixty.get()), 60) << "one choice: that choice";

    EXPECT_FALSE(mivo_settings_vsync(nullptr));
    // Without settings the rate is the edition's own, 50 for PAL and 60 for NTSC, read from the
    // region at the time of the call.
    EXPECT_EQ(mivo_settings_render_rate(nullptr), 50);
    EXPECT_EQ(mivo_settings_render_hz(nullptr), 50);
    mivo_region_set(MIVO_REGION_NTSC_U);
    EXPECT_EQ(mivo_settings_render_rate(nullptr), 60);
    EXPECT_EQ(mivo_settings_render_hz(nullptr), 60);
}

TEST_F(DisplayModes, LockRateNeedsTheEditionsRate) {
    // The lock holds only if it is asked for and the display runs at the edition's rate. PAL needs
    // 50, so a 60 Hz display leaves it unlocked even with the setting on.
    struct lock_case {
        const char *what;
        mivo_region region;
        int hz;      // the display's one rate
        int lock;    // the setting
        bool locked;
    } cases[] = {
        {"PAL on a fast display", MIVO_REGION_PAL, 60, 1, false},
        {"PAL on a 50 Hz display", MIVO_REGION_PAL, 50, 1, true},
        {"NTSC on a fast display", MIVO_REGION_NTSC_U, 60, 1, true},
        {"not asked for", MIVO_REGION_NTSC_U, 60, 0, false},
    };
    for (const lock_case &c : cases) {
        // The region is set before the settings are made, so that everything in the case is built
        // and read under one edition.
        mivo_region_set(c.region);
        settings_ptr s = make_settings();
        mivo_display_mode mode = {1920, 1080, c.hz};
        mivo_settings_set_display_modes(s.get(), &mode, 1, 1920, 1080);
        mivo_settings_set_lock_rate(s.get(), c.lock);
        EXPECT_EQ(mivo_settings_lock_rate(s.get()), c.locked) << c.what;
    }
    EXPECT_FALSE(mivo_settings_lock_rate(nullptr));
}
