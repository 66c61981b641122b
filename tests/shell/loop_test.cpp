// The main loop's pacing on a fake clock (with the pacing settings it hands the platform), the
// trace lines read back by a Python checker, the flat layer's size, the song data files (and their folder rule), the round's base volume and
// the ladder run's answers.
#include "shell/loop.h"

#include "fixtures/child.h"
#include "fixtures/file_faults.h"
#include "fixtures/oracle.h"
#include "fixtures/temp_dir.h"
#include "fixtures/vk_loader.h"
#include "fixtures/xa_encoder.h"
#include "fake_clock.h"

#include "shell/boot.h"
#include "shell/console.h"
#include "shell/dispatch.h"
#include "shell/draw_pass.h"
#include "shell/escape.h"
#include "shell/loop_debug.h"
#include "shell/notices.h"
#include "shell/window.h"

#include "options/options.h"
#include "options/page.h"
#include "options/settings_console.h"
#include "settings/display_modes.h"
#include "settings/settings.h"
#include "saves/slot.h"
#include "saves/slots.h"
#include "saves/slot_internal.h"
#include "settings/settings_access.h"
#include "settings/settings_file.h"
#include "battle/records.h"
#include "battle/stage_fx.h"
#include "battle/state.h"
#include "gfx/gfx.h"
#include "gfx/gfx_gl.h"
#include "model/scene.h"
#include "game/region.h"
#include "format/lang.h"
#include "text/translate.h"
#include "format/music.h"
#include "format/xa.h"
#include "frontend/calibrate.h"
#include "frontend/frontend.h"
#include "frontend/option_page.h"
#include "frontend/pause.h"
#include "platform/sdl.h"
#include "script/content.h"
#include "script/layout.h"
#include "script/auto.h"
#include "script/menus.h"
#include "script/mods.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <functional>
#include <string>

namespace {

struct paced {
    fake_clock clock;
    mivo_platform plat{};
    mivo_app app{};
    mivo_loop loop;
    paced(mivo_region region, int speed) {
        mivo_region_set(region);
        mivo_time_source src{fake_clock::read, fake_clock::sleep, &clock};
        mivo_platform_set_time_source(&src);
        mivo_app_defaults(&app);
        // The console is the process's one record: each run starts with it fresh, as start-up
        // would leave it (no links, so the loop links it to this run's records).
        mivo_console_init(&g_con);
        app.args.speed_arg = speed;
        app.plat = &plat;
        app.args.headless = true;
        mivo_loop_init(&loop);
        mivo_platform_reset_clock();
    }
    ~paced() {
        mivo_loop_close(&loop);
        mivo_platform_set_time_source(nullptr);
    }
    // A console pause after a first pacing step: the answer of the step that takes it (the
    // freeze's, with no window).
    int console_pause() {
        int elapsed = 0;
        mivo_loop_pace(&app, &loop, &elapsed);
        g_con.want_pause = 1;
        clock.now += (u64)(2e6 / mivo_region_vblank_hz());
        return mivo_loop_pace(&app, &loop, &elapsed);
    }
    // One pacing step after `us` microseconds of the game's time.
    int step(u64 us) {
        clock.now += us;
        int elapsed = -1;
        EXPECT_EQ(mivo_loop_pace(&app, &loop, &elapsed), MIVO_LOOP_RUN);
        return elapsed;
    }
};

TEST(LoopPace, FramesFromTheGameClock) {
    const double pal = 1e6 / mivo_region_vblank_hz_of(MIVO_REGION_PAL);
    const double ntsc = 1e6 / mivo_region_vblank_hz_of(MIVO_REGION_NTSC_U);
    {
        paced p(MIVO_REGION_PAL, -1);
        EXPECT_EQ(p.step(0), 0) << "the first wait after a reset counts nothing";
        EXPECT_EQ(p.step((u64)(pal * 3.5)), 3);
        EXPECT_NEAR(mivo_platform_game_fraction(), 0.5, 0.01) << "the rest of a period becomes the fraction";
        EXPECT_EQ(p.step((u64)(pal * 0.6)), 1) << "the fraction carries into the next wait";
        EXPECT_EQ(p.step(5000000), 49) << "a long stall counts the truncated vertical-blank rate";
        EXPECT_EQ(p.step((u64)(pal * 2) + 10), 2) << "surplus periods were dropped, not carried";
    }
    {
        paced p(MIVO_REGION_NTSC_U, -1);
        p.step(0);
        EXPECT_EQ(p.step(3000000), 59);
    }
    {
        paced p(MIVO_REGION_PAL, 0);  // --speed max
        p.step(0);
        EXPECT_EQ(p.step(0), 1);
        EXPECT_EQ(p.step((u64)(pal * 7.2)), 1) << "one game frame a loop whatever the wait";
    }
    {
        paced p(MIVO_REGION_PAL, 4);
        p.step(0);
        EXPECT_EQ(p.step((u64)(pal * 3.2)), 12) << "speed 4 is four times the waited frames";
        EXPECT_EQ(p.loop.ui_ticks, 12u);
    }
    EXPECT_EQ(mivo_loop_game_frames(3, 1, true), 1) << "a fixed-loop screenshot advances one frame";
    (void)ntsc;
}

// A termination (a service stopped, a terminal's Ctrl-C) ends a run without a window by the same
// way out as a window's closing, which saves: the loop is asked to quit.
TEST(LoopPace, ATerminationEndsAWindowlessRunByItsWayOut) {
    const std::string got = run_in_child([] {
        paced p(MIVO_REGION_PAL, -1);
        mivo_platform_signals_setup();
        mivo_platform_quit_arm(true);
        int elapsed = 0;
        std::string out = mivo_loop_pace(&p.app, &p.loop, &elapsed) == MIVO_LOOP_RUN ? "runs" : "stops";
        raise(SIGTERM);
        out += mivo_loop_pace(&p.app, &p.loop, &elapsed) == MIVO_LOOP_QUIT ? ", then quits" : ", then goes on";
        return out;
    });
    EXPECT_EQ(got, "runs, then quits");
}

// The loop's input steps (each takes in a save the writer has done) until a line holding `told`
// is logged since the line numbered `first`, or a long bound passes; the lines logged.
template <class Paced> std::string input_until_logged(Paced &p, u32 first, const std::string &told) {
    std::string logged;
    for (int step = 0; step < 100000 && logged.find(told) == std::string::npos; step++) {
        p.app.frame = 0;
        mivo_loop_input(&p.app, &p.loop, 0);
        logged.clear();
        char line[MIVO_LOG_LINE];
        int level;
        for (u32 n = first; n < mivo_log_count(); n++)
            if (mivo_log_get(n, line, sizeof line, &level)) logged += line;
        if (logged.find(told) == std::string::npos) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return logged;
}

// A run without a window or a script tells a save that failed as a windowed run does: the
// writer's answer is collected by its own input step, and its notice is logged.
TEST(LoopPace, AWindowlessRunTellsASaveThatFailed) {
    paced p(MIVO_REGION_PAL, -1);
    temp_dir dir;
    p.app.slots = mivo_slots_create();
    ASSERT_TRUE(mivo_slots_load(p.app.slots, dir.path.c_str()));
    ASSERT_TRUE(mivo_slots_select(p.app.slots, 0));
    mivo_notice_save(nullptr, true, "");
    mivo_notice_state()->until = 0;
    const u32 first = mivo_log_count();
    const std::string told = "notice: " + std::string(mivo_tr_text("notice.progress_not_saved"));
    std::string logged;
    {
        file_faults faults;
        faults.fail(MIVO_FILE_CALL_WRITE, "", EIO);
        mivo_slots_current(p.app.slots)->progress.songs_played = 1;
        mivo_slots_autosave_begin(p.app.slots);
        // The loop's input steps until the writer has answered (nothing waits on it): each takes
        // in a save that is done.
        logged = input_until_logged(p, first, told);
    }
    EXPECT_NE(logged.find(told), std::string::npos) << logged;
    mivo_slots_destroy(p.app.slots);
    p.app.slots = nullptr;
    mivo_notice_save(nullptr, true, "");
    mivo_notice_state()->until = 0;
}

// A choice on the slot page that the writer could not carry out (the autosave copy chosen cannot
// be read) is told by the loop once the writer has answered, and the question stands again.
TEST(LoopPace, AChosenCopyThatCannotBeReadIsTold) {
    paced p(MIVO_REGION_PAL, -1);
    temp_dir dir;
    mivo_slot mine, theirs;
    mivo_slot_reset(&mine);
    mivo_slot_reset(&theirs);
    mine.progress.songs_played = 2;
    theirs.progress.songs_played = 1;
    theirs.progress.best_score = 900;
    ASSERT_TRUE(slot_write(&mine, dir.file("slot1.bin").c_str()));
    ASSERT_TRUE(slot_write(&theirs, dir.file("slot1.bin.autosave").c_str()));
    p.app.slots = mivo_slots_create();
    ASSERT_TRUE(mivo_slots_load(p.app.slots, dir.path.c_str()));
    ASSERT_EQ(mivo_slots_conflict(p.app.slots), 1);
    mivo_notice_state()->until = 0;
    const u32 first = mivo_log_count();
    const std::string told = "notice: " + std::string(mivo_tr_text("notice.copy_cannot_be_read"));
    std::string logged;
    {
        file_faults faults;
        faults.fail(MIVO_FILE_CALL_READ, "/slot1.bin.autosave", EIO);
        ASSERT_TRUE(mivo_slots_resolve(p.app.slots, 1, true));
        EXPECT_EQ(mivo_slots_conflict(p.app.slots), -1) << "the choice is the set's at once";
        logged = input_until_logged(p, first, told);
    }
    EXPECT_NE(logged.find(told), std::string::npos) << logged;
    EXPECT_EQ(mivo_slots_conflict(p.app.slots), 1) << "the question stands again";
    EXPECT_EQ(p.app.slots->refused, 0) << "told once";
    mivo_slots_destroy(p.app.slots);
    p.app.slots = nullptr;
    mivo_notice_state()->until = 0;
}

// A console pause hands the windowless loop to the debug freeze (each of its iterations
// counts a loop and skips the drawing); a console step of three frames runs three loops of one
// frame each and then freezes again; a resume ends the freeze.
TEST(LoopPace, ConsolePauseFreezesAndStepsResume) {
    paced p(MIVO_REGION_PAL, -1);
    p.app.args.headless = false;
    const double pal = 1e6 / mivo_region_vblank_hz_of(MIVO_REGION_PAL);
    int elapsed = 0;
    EXPECT_EQ(p.console_pause(), MIVO_LOOP_SKIP);
    EXPECT_TRUE(p.loop.paused && p.loop.freeze.frozen);
    EXPECT_EQ(p.app.frame, 1) << "the freeze counts its iterations";
    EXPECT_EQ(mivo_loop_pace(&p.app, &p.loop, &elapsed), MIVO_LOOP_SKIP);
    g_con.want_step = 3;
    for (int i = 0; i < 3; i++) EXPECT_EQ(p.step((u64)(pal * 4)), 1) << "step " << i;
    EXPECT_EQ(mivo_loop_pace(&p.app, &p.loop, &elapsed), MIVO_LOOP_SKIP) << "frozen again after the steps";
    EXPECT_TRUE(p.loop.paused);
    // A resume from outside the freeze (the pump's) ends it as well: the clock was reset at the
    // refreeze, so the game goes on from the next wait.
    g_con.want_pause = 0;
    mivo_loop_pace(&p.app, &p.loop, &elapsed);
    EXPECT_FALSE(p.loop.paused || p.loop.freeze.frozen);
    EXPECT_EQ(p.step((u64)(pal * 2)), 2);
}

// The frames of a console step run under the freeze's console: it stays open over the stills
// until the freeze takes the run again after the last step (nothing of the freeze ends between).
TEST(LoopPace, StepsKeepTheConsoleUntilTheRefreeze) {
    paced p(MIVO_REGION_PAL, -1);
    p.app.args.headless = false;
    std::unique_ptr<mivo_renderer, void (*)(mivo_renderer *)> r(mivo_gfx_create(32, 16), mivo_gfx_destroy);
    p.app.r = r.get();
    const double pal = 1e6 / mivo_region_vblank_hz_of(MIVO_REGION_PAL);
    int elapsed = 0;
    EXPECT_EQ(p.console_pause(), MIVO_LOOP_SKIP);
    ASSERT_TRUE(p.loop.freeze.frozen && p.loop.freeze.pic[0]) << "frozen with its stills";
    g_con.open = true;
    g_con.want_step = 2;
    std::string seen;
    for (int i = 0; i < 2; i++) {
        EXPECT_EQ(p.step((u64)(pal * 4)), 1) << "step " << i;
        seen += g_con.open ? "open " : "closed ";
    }
    EXPECT_EQ(mivo_loop_pace(&p.app, &p.loop, &elapsed), MIVO_LOOP_SKIP) << "frozen again after the steps";
    seen += g_con.open ? "open" : "closed";
    EXPECT_EQ(seen, "open open open");
    EXPECT_TRUE(p.loop.paused);
    g_con.open = false;
    mivo_freeze_release(&p.loop.freeze);
    p.app.r = nullptr;
}

TEST(LoopPace, SingleStepsAndTheEndDialog) {
    paced p(MIVO_REGION_PAL, -1);
    const double pal = 1e6 / mivo_region_vblank_hz_of(MIVO_REGION_PAL);
    p.step(0);
    p.loop.end_dlg = true;
    EXPECT_EQ(p.step((u64)(pal * 2.1)), 0) << "the end dialog holds the battle";
    p.loop.end_dlg = false;
    p.loop.dbg_step = 2;
    EXPECT_EQ(p.step(0), 1);
    EXPECT_EQ(p.step((u64)(pal * 5)), 1);
    EXPECT_TRUE(p.loop.dbg_refreeze);
    EXPECT_EQ(p.step((u64)(pal * 5)), 0);
    EXPECT_TRUE(p.loop.paused) << "the steps end in the freeze";
}

TEST(LoopPace, BackgroundParkLetsAutomationAndFrameCountedRunsGoOn) {
    paced p(MIVO_REGION_PAL, -1);
    p.app.args.headless = false;
    p.plat.background = true;
    int elapsed = 0;
    EXPECT_EQ(mivo_loop_pace(&p.app, &p.loop, &elapsed), MIVO_LOOP_SKIP) << "parked without a script";
    EXPECT_TRUE(p.loop.bg_frozen);
    temp_dir t;
    const std::string script = t.file("wait.lua");
    ASSERT_TRUE(mivo_write_file(script.c_str(), "wait(1000)\n", 11, false));
    if (!mivo_auto_start(script.c_str())) GTEST_SKIP() << "automation script did not start";
    EXPECT_EQ(mivo_loop_pace(&p.app, &p.loop, &elapsed), MIVO_LOOP_RUN) << "a script keeps the loop running";
    EXPECT_FALSE(p.loop.bg_frozen);
    mivo_auto_stop();
    EXPECT_EQ(mivo_loop_pace(&p.app, &p.loop, &elapsed), MIVO_LOOP_SKIP) << "parked again after the script";
    p.app.args.frames = 100;
    const double pal = 1e6 / mivo_region_vblank_hz_of(MIVO_REGION_PAL);
    mivo_loop_pace(&p.app, &p.loop, &elapsed);
    EXPECT_FALSE(p.loop.bg_frozen) << "a run of so many frames is not parked";
    EXPECT_EQ(p.step((u64)(pal * 2)), 2) << "and its frames go on";
}

// The music falls silent under the calibration page's claps (the effects stay); an output that
// turns Bluetooth is told to the menus once, a run without a window leads no sound cue, and the
// output delay the player set leads them on any output.
TEST(LoopPace, CalibrationSilencesTheMusicAndBluetoothReachesTheMenus) {
    paced p(MIVO_REGION_PAL, -1);
    mivo_settings *s = mivo_settings_create();
    ASSERT_NE(s, nullptr);
    p.app.settings = s;
    mivo_settings_set_music_volume(s, 80);
    mivo_settings_set_sfx_volume(s, 60);
    mivo_calibrate calib{};
    p.app.pages.calib = &calib;
    auto setup = std::make_unique<mivo_battle_setup>();
    setup->sound_lead = 7;
    p.app.setup = setup.get();
    p.step(0);
    EXPECT_EQ(p.plat.mix.music_gain, 80);
    calib.open = true;
    p.step(0);
    EXPECT_EQ(p.plat.mix.music_gain, 0) << "calibrating";
    EXPECT_EQ(p.plat.mix.sfx_gain, 60) << "the claps are effects";
    calib.open = false;
    p.step(0);
    EXPECT_EQ(p.plat.mix.music_gain, 80);
    EXPECT_EQ(mivo_menu_bluetooth_state() & 2, 0);
    p.plat.out_bluetooth = true;
    p.step(0);
    EXPECT_EQ(mivo_menu_bluetooth_state() & 2, 2) << "the menus know the output is Bluetooth";
    EXPECT_EQ(setup->sound_lead, 0) << "no lead without a window";
    p.plat.out_bluetooth = false;
    p.step(0);
    EXPECT_EQ(mivo_menu_bluetooth_state() & 2, 0);
    // The delay the player set leads the dancers' cues on any output (50 Hz: 200 ms is 10 ticks);
    // the pacing's answer without a window does not matter here.
    p.app.args.headless = false;
    int elapsed = 0;
    mivo_platform_set_bluetooth_delay(&p.plat, 200);
    mivo_loop_pace(&p.app, &p.loop, &elapsed);
    EXPECT_EQ(setup->sound_lead, 10) << "the output delay leads the cues, Bluetooth or not";
    mivo_platform_set_bluetooth_delay(&p.plat, 0);
    mivo_loop_pace(&p.app, &p.loop, &elapsed);
    EXPECT_EQ(setup->sound_lead, 0);
    p.app.args.headless = true;
    p.app.pages.calib = nullptr;
    p.app.setup = nullptr;
    p.app.settings = nullptr;
    mivo_settings_destroy(s);
}

// With no game frame to advance the picture is still drawn between ticks over a running battle
// and over every menu, not over the loading page or a practice choosing its level.
TEST(LoopPace, WhatDrawsBetweenTicks) {
    struct between_case {
        const char *name;
        void (*set)(mivo_app *, mivo_loop *);
        bool draws;
    } cases[] = {
        {"nothing", [](mivo_app *a, mivo_loop *) { a->battle->running = false; }, false},
        {"a running battle", [](mivo_app *, mivo_loop *) {}, true},
        {"its loading page", [](mivo_app *, mivo_loop *l) { l->flow.round_pending = true; }, false},
        {"a language reload", [](mivo_app *, mivo_loop *l) { l->lang_reload = true; }, false},
        {"practice choosing", [](mivo_app *a, mivo_loop *) { a->practice.state = MIVO_PRACTICE_LEVELS; }, false},
        {"practice result", [](mivo_app *a, mivo_loop *) { a->practice.state = MIVO_PRACTICE_RESULT; }, false},
        {"practice play", [](mivo_app *a, mivo_loop *) { a->practice.state = MIVO_PRACTICE_PLAY; }, true},
        {"the credits", [](mivo_app *a, mivo_loop *) { a->battle->running = false, a->credits.active = true; }, true},
        {"an option page", [](mivo_app *a, mivo_loop *) { a->battle->running = false, a->pages.option_open = true; }, true},
        {"the slot page", [](mivo_app *a, mivo_loop *) { a->battle->running = false, a->pages.slot_open = true; }, true},
        {"the manual", [](mivo_app *a, mivo_loop *) { a->battle->running = false, a->pages.manual_open = true; }, true},
        {"the front end", [](mivo_app *a, mivo_loop *) { a->fe_active = true; }, true},
    };
    for (const between_case &c : cases) {
        auto a = std::make_unique<mivo_app>();
        auto b = std::make_unique<mivo_battle_state>();
        auto l = std::make_unique<mivo_loop>();
        b->running = true;
        a->battle = b.get();
        mivo_loop_init(l.get());
        c.set(a.get(), l.get());
        EXPECT_EQ(mivo_loop_draws_between(a.get(), l.get()), c.draws) << c.name;
        mivo_loop_close(l.get());
    }
}

// The frame rate, its lock to the game's rate and vertical sync, changed on an option page and
// applied, reach the platform in the next iteration (not at the next window).
TEST(LoopPace, PacingSettingsReachThePlatformInOneIteration) {
    paced p(MIVO_REGION_NTSC_U, -1);
    mivo_settings *live = mivo_settings_create();
    ASSERT_NE(live, nullptr);
    p.app.settings = live;
    p.step(0);
    EXPECT_EQ(p.plat.render_rate, mivo_settings_render_rate(live));
    EXPECT_EQ(p.plat.vsync != 0, mivo_settings_vsync(live));
    struct change {
        int hz;      // the frame rate chosen on the page
        int vsync;   // the vertical sync chosen
    } changes[] = {{90, 0}, {60, 1}, {144, 1}};
    for (const change &c : changes) {
        mivo_staging g{};
        mivo_settings *staged = mivo_staging_open(&g, live);
        ASSERT_NE(staged, nullptr);
        mivo_option_ctx ctx{staged, live, g.opened, nullptr, nullptr};
        int rates = mivo_option_count(&ctx, MIVO_SETTING_ROW_FRAME_RATE), at = -1;
        for (int v = 0; v < rates; v++) {
            mivo_option_set(&ctx, MIVO_SETTING_ROW_FRAME_RATE, v);
            if (mivo_settings_render_rate(staged) == c.hz) at = v;
        }
        ASSERT_GE(at, 0) << c.hz << " Hz is offered";
        mivo_option_set(&ctx, MIVO_SETTING_ROW_FRAME_RATE, at);
        mivo_option_set(&ctx, MIVO_SETTING_ROW_VSYNC, c.vsync);
        mivo_staging_apply(&g);
        mivo_staging_keep(&g);
        mivo_staging_release(&g);
        ASSERT_EQ(mivo_settings_render_rate(live), c.hz);
        p.step(0);
        EXPECT_EQ(p.plat.render_rate, c.hz);
        EXPECT_EQ(p.plat.lock_to_game_rate != 0, c.hz == 60) << c.hz << ": the lock follows the console's rate";
        EXPECT_EQ(p.plat.vsync, c.vsync) << c.hz;
    }
    p.app.settings = nullptr;
    mivo_settings_destroy(live);
}

// The console's "system" page: the rows the settings routes below change.
int system_page(const char *name, char (*names)[64], int max, char *title, size_t title_size) {
    snprintf(title, title_size, "SYSTEM");
    static const char *const rows[] = {"frame_rate", "depth", "mono"};
    int n = 0;
    if (strcmp(name, "system") == 0)
        for (const char *r : rows)
            if (n < max) snprintf(names[n++], 64, "%s", r);
    return n;
}

// Changes the frame rate to 90 Hz, the depth mode to its second choice and the mono switch on
// through the option pages, as the OPTIONS page applies them.
void change_on_page(mivo_app *a, const std::string &) {
    mivo_staging g{};
    mivo_settings *staged = mivo_staging_open(&g, a->settings);
    ASSERT_NE(staged, nullptr);
    mivo_option_ctx ctx{staged, a->settings, g.opened, nullptr, nullptr};
    for (int v = 0; v < mivo_option_count(&ctx, MIVO_SETTING_ROW_FRAME_RATE); v++) {
        mivo_option_set(&ctx, MIVO_SETTING_ROW_FRAME_RATE, v);
        if (mivo_settings_render_rate(staged) == 90) break;
    }
    mivo_option_set(&ctx, MIVO_SETTING_ROW_DEPTH, 1);
    // A row that does not stage takes effect at once in the live settings, as the page spreads it.
    ASSERT_FALSE(mivo_option_stages(MIVO_SETTING_ROW_MONO));
    mivo_option_ctx live{a->settings, a->settings, g.opened, nullptr, nullptr};
    mivo_option_set(&live, MIVO_SETTING_ROW_MONO, 1);
    mivo_staging_apply(&g);
    mivo_staging_keep(&g);
    mivo_staging_release(&g);
}

// The same three rows stepped on by the console's `system` command.
void change_in_console(mivo_app *a, const std::string &) {
    char out[256];
    for (const char *row : {"frame_rate", "depth", "mono"})
        EXPECT_EQ(mivo_settings_console(a->settings, row, "next", out, sizeof out), 1) << row << ": " << out;
}

// A settings file with the three values changed, read over the settings in use.
void change_in_file(mivo_app *a, const std::string &dir) {
    mivo_settings *edited = mivo_settings_clone(a->settings);
    ASSERT_NE(edited, nullptr);
    mivo_settings_set_render_rate(edited, 90);
    mivo_settings_set_depth(edited, MIVO_DEPTH_KIND_BUFFER);
    mivo_settings_set_mono(edited, 1);
    const std::string path = dir + "/settings.txt";
    ASSERT_TRUE(mivo_settings_save(edited, path.c_str()));
    mivo_settings_destroy(edited);
    ASSERT_TRUE(mivo_settings_load(a->settings, path.c_str()));
}

// The command line's depth mode, as start-up applies it.
void change_on_command_line(mivo_app *a, const std::string &) {
    char arg0[] = "zobranavelisk", arg1[] = "--depth", arg2[] = "buffer";
    char *argv[] = {arg0, arg1, arg2};
    ASSERT_EQ(mivo_parse_args(&a->args, 3, argv, nullptr), MIVO_EXIT_CONTINUE);
    ASSERT_EQ(mivo_boot_render_modes(a), MIVO_EXIT_CONTINUE);
}

// A software renderer has no depth test for the whole scene and draws the dancers' instead.
int depth_taken(const mivo_settings *s) {
    const int mode = mivo_depth_mode_of(s);
    return mode == MIVO_DEPTH_SCENE ? MIVO_DEPTH_DANCERS : mode;
}

// Whatever road a change takes (the option pages, the console, a reload of the settings file, the
// command line), the platform's pacing, the audio and the renderer have it after one iteration.
TEST(SettingsPush, EveryRouteReachesTheOwnersInOneIteration) {
    mivo_option_pages_install(system_page);
    struct route {
        const char *name;
        void (*change)(mivo_app *, const std::string &);
        bool pacing_and_audio;  // the route changes the frame rate and mono (else only the depth)
    } routes[] = {
        {"option page", change_on_page, true},
        {"console", change_in_console, true},
        {"settings file", change_in_file, true},
        {"command line", change_on_command_line, false},
    };
    // The settings and the renderer of one route, released also when an assertion ends it.
    struct owned {
        mivo_settings *live = mivo_settings_create();
        mivo_renderer *r = mivo_gfx_create(320, 240);
        ~owned() {
            mivo_gfx_destroy(r);
            mivo_settings_destroy(live);
        }
    };
    for (const route &r : routes) {
        SCOPED_TRACE(r.name);
        temp_dir t;
        owned o;
        ASSERT_NE(o.live, nullptr);
        ASSERT_NE(o.r, nullptr);
        paced p(MIVO_REGION_NTSC_U, -1);
        mivo_settings *live = o.live;
        mivo_settings_set_preset(live, MIVO_PRESET_CUSTOM);
        p.app.settings = live;
        p.app.r = o.r;
        p.step(0);
        const int rate0 = mivo_settings_render_rate(live), depth0 = mivo_settings_depth(live);
        const int mono0 = mivo_settings_mono(live);
        ASSERT_EQ(p.plat.render_rate, rate0);
        ASSERT_EQ(mivo_gfx_depth_mode(p.app.r), depth_taken(live));
        r.change(&p.app, t.path);
        ASSERT_NE(mivo_settings_depth(live), depth0) << "the route changed the depth mode";
        if (r.pacing_and_audio) {
            ASSERT_NE(mivo_settings_render_rate(live), rate0) << "the route changed the frame rate";
            ASSERT_NE(mivo_settings_mono(live), mono0) << "the route changed the mono switch";
        }
        p.step(0);
        EXPECT_EQ(p.plat.render_rate, mivo_settings_render_rate(live));
        EXPECT_EQ(p.plat.mix.mono, mivo_settings_mono(live) != 0);
        EXPECT_EQ(mivo_gfx_depth_mode(p.app.r), depth_taken(live));
    }
    mivo_option_pages_install(nullptr);
}

// Parses every trace line into its fields and checks them; prints "ok".
const char *const TRACE_CHECKER =
    "import sys\n"
    "rows = [dict(f.split('=', 1) for f in line.rstrip('\\n').split('\\t')) for line in open(sys.argv[1])]\n"
    "assert len(rows) == 2, rows\n"
    "a, b = rows\n"
    "assert a['loop'] == '0' and a['frames'] == '0' and a['screen'] == 'front' and float(a['music']) == -1.0\n"
    "assert 'stage' not in a and a['held'] in ('0', '1')\n"
    "assert b['loop'] == '1' and b['frames'] == '2' and b['screen'] == 'battle' and float(b['music']) == 1.25\n"
    "assert b['stage'] == '3' and b['tick'] == '77' and b['score'] == '15000,0' and b['tier'] == '1'\n"
    "assert b['rng'] == 'deadbeef' and int(b['us']) >= int(a['us'])\n"
    "p0 = dict(kv.split(':') for kv in b['p0'].split(','))\n"
    "assert set(p0) == {'anim', 'clip', 't', 'fin', 'loop', 'pos', 'xf', 'bl'}, p0\n"
    "print('ok')\n";

TEST(LoopTrace, LinesReadBackByAChecker) {
    temp_dir t;
    const std::string path = t.file("trace.tsv"), checker = t.file("check.py");
    setenv("MIVO_TRACE", path.c_str(), 1);
    mivo_loop l;
    mivo_loop_init(&l);
    mivo_battle_state b{};
    b.stage = 3, b.clock.tick = 77, b.ctx.score[0] = 15000, b.ctx.rng.state = 0xDEADBEEF;
    mivo_trace_loop(&l, 0, 0, "front", nullptr, nullptr, -1.0);
    mivo_trace_loop(&l, 1, 2, "battle", &b, nullptr, 1.25);
    mivo_loop_close(&l);
    unsetenv("MIVO_TRACE");
    ASSERT_TRUE(mivo_write_file(checker.c_str(), TRACE_CHECKER, strlen(TRACE_CHECKER), false));
    oracle_result r = run_tool({"python3", checker, path});
    EXPECT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.out, "ok\n");
    // An empty MIVO_TRACE opens nothing.
    setenv("MIVO_TRACE", "", 1);
    mivo_loop_init(&l);
    mivo_trace_loop(&l, 0, 0, "front", nullptr, nullptr, -1.0);
    EXPECT_EQ(l.trace_state, 0);
    mivo_loop_close(&l);
    unsetenv("MIVO_TRACE");
}

TEST(SettingsPass, FlatLayerSizes) {
    // The view's units (uw x uh) are what the HUD and the menus are composed in.
    struct row {
        int pw, ph, fw, fh, uw, uh;
        bool screen_layer;
        int w, h;
    } rows[] = {
        {1920, 1440, 640, 480, 512, 384, false, 960, 720},    // k = 2
        {1920, 1440, 640, 480, 512, 384, true, 1920, 1440},   // a screen layer keeps the size
        {960, 720, 640, 480, 512, 384, false, 960, 720},      // 720 lines fit
        {640, 480, 640, 480, 512, 384, false, 0, 0},          // the frame's own size: no layer
        {0, 480, 640, 480, 512, 384, false, 0, 0},
        {2, 2000, 320, 240, 512, 384, false, 0, 0},           // width 0 after the division
        {480, 800, 512, 569, 512, 569, false, 480, 720},      // halved, fewer lines than the frame: the budget,
                                                              // and no fewer columns than the frame (at most the picture's)
        {720, 1280, 512, 607, 512, 607, false, 512, 640},     // a tall window halved: as many columns as the frame
        {684, 1216, 288, 512, 512, 607, false, 512, 608},     // a round in a tall window: the view's 512 units
                                                              // across, though the frame has 288 columns
        {400, 1600, 250, 1000, 512, 1365, false, 400, 1365},  // a view taller than the budget: its units' lines
        {1280, 2560, 512, 1024, 512, 1024, false, 0, 0},      // the budget would be coarser than the frame: none
        {684, 1216, 682, 1213, 512, 607, false, 0, 0},        // a frame as fine as the picture: none
    };
    for (const row &r : rows) {
        int w = -1, h = -1;
        mivo_flat_layer_size(r.pw, r.ph, r.fw, r.fh, r.uw, r.uh, r.screen_layer, &w, &h);
        EXPECT_EQ(std::make_pair(w, h), std::make_pair(r.w, r.h))
            << "the layer of a " << r.pw << " x " << r.ph << " picture over a " << r.fw << " x " << r.fh << " frame";
    }
}

TEST(SongFiles, TablesAndTheirFaults) {
    mivo_song_file files[4];
    char err[256] = "";
    const char ok[] = "[songs: song file]\n3 a.flac\n0x10 b.flac\n010 c.flac\n";
    ASSERT_EQ(mivo_song_files_parse(ok, sizeof ok - 1, "t", files, 4, err, sizeof err), 3) << err;
    EXPECT_EQ(files[0].song, 3);
    EXPECT_EQ(files[1].song, 16) << "0x is hexadecimal";
    EXPECT_EQ(files[2].song, 8) << "a leading 0 is octal";
    EXPECT_STREQ(files[1].file, "b.flac");
    const char *bad[] = {"[songs: song file extra]\n1 a.flac x\n", "[songs: song file]\nx1 a.flac\n",
                         "[other: song file]\n1 a\n", "[songs: song file]\n08 a\n"};
    for (const char *t : bad) EXPECT_EQ(mivo_song_files_parse(t, strlen(t), "t", files, 4, err, sizeof err), -1) << t;
    mivo_song_beats beats[2];
    const char b[] = "[beats: song bpm first]\n5 120 0.25\n";
    ASSERT_EQ(mivo_song_beats_parse(b, sizeof b - 1, "t", beats, 2, err, sizeof err), 1) << err;
    EXPECT_EQ(beats[0].song, 5);
    EXPECT_DOUBLE_EQ(beats[0].bpm, 120.0);
    EXPECT_DOUBLE_EQ(beats[0].first, 0.25);
    const char b2[] = "[beats: song bpm]\n5 120\n";
    EXPECT_EQ(mivo_song_beats_parse(b2, sizeof b2 - 1, "t", beats, 2, err, sizeof err), -1);
}

TEST(SongFiles, FilesOutsideTheModFolderDoNotPlay) {
    temp_dir t;
    const std::string scripts = t.file("scripts");
    ASSERT_TRUE(mivo_make_dirs((scripts + "/data").c_str()));
    const char table[] = "[songs: song file]\n4 ../../outside.wav\n4 /etc/passwd\n4 missing.wav\n";
    ASSERT_TRUE(mivo_write_file((scripts + "/data/song_files.mvdt").c_str(), table, sizeof table - 1, false));
    const char beats[] = "[beats: song bpm first]\n4 0 1\n4 150 0.5\n";
    ASSERT_TRUE(mivo_write_file((scripts + "/data/song_beats.mvdt").c_str(), beats, sizeof beats - 1, false));
    setenv("MIVO_ENGINE_SCRIPTS", scripts.c_str(), 1);
    setenv("MIVO_MODS", t.file("nomods").c_str(), 1);
    mivo_modfiles_reset();
    mivo_music *m = mivo_music_create(t.path.c_str());
    ASSERT_NE(m, nullptr);
    testing::internal::CaptureStdout();
    EXPECT_FALSE(mivo_play_song_file(m, 4));
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("outside.wav (does not play)"), std::string::npos) << out;
    EXPECT_NE(out.find("/etc/passwd (does not play)"), std::string::npos) << out;
    EXPECT_NE(out.find("missing.wav (does not play)"), std::string::npos) << out;
    mivo_flow f;
    mivo_flow_init(&f);
    EXPECT_TRUE(mivo_song_beat(&f, 4)) << "the first row with a positive tempo";
    EXPECT_DOUBLE_EQ(f.fe_beat_period, 0.4);
    EXPECT_DOUBLE_EQ(f.fe_beat_first, 0.5);
    EXPECT_FALSE(mivo_song_beat(&f, 9));
    mivo_music_destroy(m);
    unsetenv("MIVO_ENGINE_SCRIPTS");
    unsetenv("MIVO_MODS");
    mivo_modfiles_reset();
}

// The loading page waits for the announcer's call to end before the next, but a sound device
// that has stopped calling back never ends it: the page goes on and is done.
TEST(RoundMusic, TheLoadingPageDoesNotWaitForAStalledDevice) {
    setenv("SDL_AUDIO_DRIVER", "dummy", 0);
    ASSERT_TRUE(SDL_Init(SDL_INIT_AUDIO)) << SDL_GetError();
    mivo_platform p{};
    mivo_mixer_init(&p.mix, MIVO_AUDIO_RATE);
    SDL_AudioSpec spec{SDL_AUDIO_S16LE, 2, MIVO_AUDIO_RATE};
    p.audio = SDL_CreateAudioStream(&spec, &spec);  // no device pulls it: it never calls back
    ASSERT_NE(p.audio, nullptr);
    const s16 call[4] = {100, 200, 300, 400};
    mivo_platform_play_slot(&p, MIVO_LOADING_ANNOUNCER_SLOT, call, 4, 22050, 128);
    ASSERT_TRUE(mivo_platform_slot_playing(&p, MIVO_LOADING_ANNOUNCER_SLOT)) << "the call never ends";
    mivo_flow f;
    mivo_flow_init(&f);
    f.plat = &p;
    f.page.active = true;
    f.page.announce = 3;  // the last call made: the page is done once it has ended
    f.page.dancer[0] = f.page.dancer[1] = -1;
    for (int i = 0; i < 10; i++) mivo_loading_page_step(&f, 1);
    EXPECT_TRUE(mivo_loading_page_done(&f.page)) << "the page went on past a call the device never played";
    mivo_platform_audio_close(&p);
    SDL_Quit();
}

TEST(RoundMusic, ForcedSongsAndTheBaseVolume) {
    mivo_flow f;
    mivo_flow_init(&f);
    temp_dir t;
    mivo_music *m = mivo_music_create(t.path.c_str());
    ASSERT_NE(m, nullptr);
    f.music = m;
    int playing = -5;
    mivo_start_round_music(&f, 40, 0, &playing);
    EXPECT_EQ(playing, 40) << "a song of 40 plays nothing but is recorded";
    EXPECT_FALSE(f.music_held);
    mivo_music_destroy(m);
    EXPECT_EQ(mivo_shell_round_base(-1), 96) << "no stage: 225 x 96 / 225";
}

TEST(LadderRun, AnswersAndTheHook) {
    struct seen {
        int calls = 0;
        mivo_run_result last{};
    } s;
    auto hook = [](void *u, const mivo_run_result *r) {
        static_cast<seen *>(u)->calls++;
        static_cast<seen *>(u)->last = *r;
    };
    mivo_records rec{};
    mivo_run run;
    mivo_run_start(&run, 70, 1, &rec);
    mivo_run_set_hook(&run, hook, &s);
    mivo_battle_state b{};
    b.phase = MIVO_PHASE_PLAY;
    EXPECT_EQ(mivo_run_update(&run, &b), MIVO_RUN_STEP_NOT_DECIDED);
    b.phase = MIVO_PHASE_DONE;
    b.result = MIVO_ROUND_CLEARED;
    b.ctx.score[0] = 30000;
    b.ladder.cursor = 7;
    EXPECT_EQ(mivo_run_update(&run, &b), MIVO_RUN_STEP_ENDED);
    EXPECT_EQ(s.calls, 1);
    EXPECT_EQ(s.last.state, MIVO_RUN_CLEARED);
    EXPECT_EQ(s.last.scene_kind, 27);
    EXPECT_TRUE(s.last.newly_cleared) << "a dancer above 63 is always a first clear";
    EXPECT_EQ(s.last.total_score, 30000);
    EXPECT_EQ(s.last.rounds_won, 7);
    EXPECT_EQ(mivo_run_update(&run, &b), MIVO_RUN_STEP_ENDED);
    EXPECT_EQ(s.calls, 1) << "the hook runs once";
    mivo_run_start(&run, 2, 0, nullptr);
    mivo_run_set_hook(&run, hook, &s);
    b.result = MIVO_ROUND_LOST;
    EXPECT_EQ(mivo_run_update(&run, &b), MIVO_RUN_STEP_ENDED);
    EXPECT_EQ(s.last.state, MIVO_RUN_LOST);
    EXPECT_EQ(s.last.scene_kind, 5);
    // A run lost outside its rounds (a round that does not load) tells its hook once.
    s.calls = 0;
    mivo_run_start(&run, 3, 0, nullptr);
    mivo_run_set_hook(&run, hook, &s);
    mivo_run_lose(&run);
    mivo_run_lose(&run);
    EXPECT_EQ(s.calls, 1);
    EXPECT_EQ(s.last.state, MIVO_RUN_LOST);
    EXPECT_EQ(s.last.scene_kind, 5);
    EXPECT_EQ(s.last.dancer, 3);
}

} // namespace

namespace {

// The song is held while the intro runs and attached again when the tick reaches the delay;
// a forced song 15 is never held.
TEST(RoundMusic, IntroHold) {
    temp_dir t;
    mivo_music *m = mivo_music_create(t.path.c_str());
    ASSERT_NE(m, nullptr);
    mivo_battle_state b{};
    b.stage = 0, b.intro_delay = 120, b.song_request = -1, b.amb_level = -1;
    mivo_flow f;
    mivo_flow_init(&f);
    f.music = m, f.battle = &b;
    int playing = 0;
    mivo_start_round_music(&f, 40, 0, &playing);
    EXPECT_TRUE(f.music_held);
    b.clock.tick = 119;
    mivo_flow_after_tick(&f);
    EXPECT_TRUE(f.music_held);
    b.clock.tick = 120;
    mivo_flow_after_tick(&f);
    EXPECT_FALSE(f.music_held) << "released at the intro's end";
    b.clock.tick = 0;
    mivo_start_round_music(&f, 15, 0, &playing);
    EXPECT_FALSE(f.music_held) << "song 15 is never held";
    b.stage = 1;
    mivo_start_round_music(&f, 40, 0, &playing);
    EXPECT_FALSE(f.music_held) << "only the battle's own stage holds";
    mivo_music_destroy(m);
}

// The song line names the file and channel of the song table in use, which the content may
// have replaced: here song 0 lies on channel 1 of the first file.
TEST(RoundMusic, SongLineFollowsTheActiveSongTable) {
    temp_dir t;
    std::filesystem::create_directories(t.file("disc/XA"));
    std::vector<xa_channel> ch(2);
    for (int c = 0; c < 2; c++) {
        std::vector<s16> pcm = music_like((size_t)12 * XA_STEREO_FRAMES, true, 3 + c);
        ch[c].format = {true, 37800};
        ch[c].payloads = xa_encode(pcm.data(), pcm.size() / 2, true);
    }
    const std::vector<u8> file = xa_interleave(ch, 8, 1, 0);
    FILE *out = fopen(t.file("disc/XA/RADEROD1.XA").c_str(), "wb");
    ASSERT_NE(out, nullptr);
    fwrite(file.data(), 1, file.size(), out);
    fclose(out);
    static const mivo_xa_song songs[1] = {{0, 1, 3}};
    mivo_xa_set_songs(songs, 1);
    mivo_music *m = mivo_music_create(t.file("disc").c_str());
    ASSERT_NE(m, nullptr);
    mivo_flow f;
    mivo_flow_init(&f);
    f.music = m;
    int playing = -1;
    fflush(stdout);
    testing::internal::CaptureStdout();
    mivo_start_round_music(&f, 0, 0, &playing);
    fflush(stdout);
    const std::string line = testing::internal::GetCapturedStdout();
    mivo_music_destroy(m);
    mivo_xa_set_songs(nullptr, -1);
    EXPECT_EQ(line.substr(0, 34), "music: song 0 (file 0, channel 1, ") << line;
}

// The battle picture's clear colour follows the fade the drawing pass steps, and a new round's
// song (a retry, another round on the stage) starts it from its first colour again.
TEST(RoundMusic, ClearColourFadeStartsAgainWithEachRoundsSong) {
    std::string out = run_in_child([] {
        static mivo_content c;
        c.stage_count = 1;
        c.stage[0].id = 0;
        strcpy(c.stage[0].code, "S0");
        c.stage[0].table_count = 1;
        strcpy(c.stage[0].tables[0].name, "clear_colours");
        c.stage[0].tables[0].count = 6;
        const u16 red_green_blue[6] = {0x00ff, 0, 0xff00, 0, 0, 0x00ff};  // 0x00BBGGRR, low word first
        for (int i = 0; i < 6; i++) c.stage[0].tables[0].v16[i] = red_green_blue[i];
        c.stage[0].modules = 1u << MIVO_MOD_CLEAR_FADE;
        mivo_content_commit(&c);
        std::unique_ptr<mivo_app> a(new mivo_app());
        std::unique_ptr<mivo_scene> sc(new mivo_scene());
        std::unique_ptr<mivo_battle_state> b(new mivo_battle_state());
        std::unique_ptr<mivo_loop> l(new mivo_loop);
        mivo_loop_init(l.get());
        mivo_scene_init(sc.get());
        b->stage = 0;
        a->scene = sc.get(), a->battle = b.get();
        l->flow.stage_tier = 1;
        char line[64];
        std::string s;
        int playing = -1;
        mivo_start_round_music(&l->flow, -1, 0, &playing);
        for (int round = 0; round < 2; round++) {
            snprintf(line, sizeof line, "%06x ", mivo_shell_battle_clear_colour(a.get(), l.get()));
            s += line;
            for (int i = 0; i < 256; i++) mivo_stage_fx_tick(&l->flow.stage_fx, 0, 1);
            snprintf(line, sizeof line, "%06x|", mivo_shell_battle_clear_colour(a.get(), l.get()));
            s += line;
            mivo_start_round_music(&l->flow, -1, 0, &playing);
        }
        mivo_scene_free(sc.get());
        return s;
    });
    EXPECT_EQ(out, "ff0000 00ff00|ff0000 00ff00|");
}

// A cue of 256 or more plays only on the select player: none here, so nothing reaches the sink.
TEST(SoundGlue, InterfaceCuesAndTheSink) {
    int sunk = 0;
    mivo_cue_set_sink([](void *u, const mivo_cue *) { (*static_cast<int *>(u))++; }, &sunk);
    mivo_play_ui_cue(nullptr, 300);
    mivo_play_ui_cue(nullptr, 0);
    EXPECT_EQ(sunk, 0);
    mivo_play_ui_cue(nullptr, 31);
    EXPECT_EQ(sunk, 1) << "a cue below 256 falls through to the sink";
    mivo_cue_set_sink(nullptr, nullptr);
    mivo_sfx_ctx none{};
    mivo_cue c{-1, 21, -1, 0, false, 0};
    mivo_shell_battle_cue(&none, &c);  // no player: dropped
}

} // namespace

namespace {

// A window opened on the software renderer, then one settings pass after the renderer setting
// became `want`: `judge` tells what the pass printed and left. In a child: the display's system
// libraries keep buffers the exit-time leak check cannot attribute.
std::string restart_onto(int want, const char *vk_icd,
                         const std::function<std::string(mivo_app &, const std::string &)> &judge) {
    return run_in_child([&] {
        if (vk_icd) setenv("VK_ICD_FILENAMES", vk_icd, 1);
        setenv("MIVO_RENDERER_BENCH", "0", 1);
        mivo_app a{};
        mivo_app_defaults(&a);
        a.args.headless = false;
        a.settings = mivo_settings_create();
        mivo_settings_set_renderer(a.settings, MIVO_RENDERER_SOFTWARE);
        mivo_settings_take_changes(a.settings);
        a.scr_w = 320, a.scr_h = 240;
        a.r = mivo_gfx_create(a.scr_w, a.scr_h);
        a.plat = new mivo_platform{};
        if (mivo_open_window(&a) != -1) return std::string("no window");
        mivo_loop l;
        mivo_loop_init(&l);
        mivo_settings_set_renderer(a.settings, want);
        fflush(stdout);
        testing::internal::CaptureStdout();
        mivo_loop_settings(&a, &l, 0);
        fflush(stdout);
        const std::string res = judge(a, testing::internal::GetCapturedStdout());
        mivo_loop_close(&l);
        mivo_close_window(&a);
        mivo_gfx_destroy(a.r);
        mivo_settings_destroy(a.settings);
        delete a.plat;
        return res;
    });
}

// A change of the renderer setting to Vulkan where Vulkan cannot open: the window is reopened
// for the back end that was attached and the setting goes back to it.
TEST(SettingsPass, RendererRestartFallsBack) {
    if (!getenv("DISPLAY")) GTEST_SKIP() << "no display (run under xvfb-run)";
    auto judge = [](mivo_app &a, const std::string &printed) {
        std::string res;
        // The setting goes back; the run goes on.
        res += mivo_settings_renderer(a.settings) == MIVO_RENDERER_SOFTWARE ? "back" : "kept";
        res += mivo_settings_active_renderer(a.settings) == MIVO_RENDERER_SOFTWARE ? " software" : " other";
        res += printed.find("renderer: software") != std::string::npos ? " printed" : " silent";
        res += a.plat->quit ? " quit" : " running";
        return res;
    };
    EXPECT_EQ(restart_onto(MIVO_RENDERER_VULKAN, "/nonexistent.json", judge), "back software printed running");
}

// The renderer setting put back to a Vulkan that was not chosen outright (an unconfirmed trial of
// the software renderer running out) where Vulkan's device is a CPU implementation: the window
// comes back on OpenGL, as start-up had it, and the setting stays Vulkan.
TEST(SettingsPass, AVulkanSettingOnACpuDeviceComesBackOnOpenGl) {
    if (!getenv("DISPLAY")) GTEST_SKIP() << "no display (run under xvfb-run)";
    const std::string lavapipe = vk_lavapipe_icd();
    if (lavapipe.empty()) GTEST_SKIP() << "no CPU Vulkan device here";
    const std::string out = restart_onto(MIVO_RENDERER_VULKAN, lavapipe.c_str(), [](mivo_app &a, const std::string &) {
        const int active = mivo_settings_active_renderer(a.settings);
        std::string res = active == MIVO_RENDERER_GL ? "OpenGL" : active == MIVO_RENDERER_VULKAN ? "Vulkan" : "other";
        res += mivo_settings_renderer(a.settings) == MIVO_RENDERER_VULKAN ? ", setting Vulkan" : ", setting changed";
        return res;
    });
    if (out == "no window") GTEST_SKIP() << out;
    EXPECT_EQ(out, "OpenGL, setting Vulkan") << "the back end that runs after the setting went back to Vulkan";
}

// A restart onto OpenGL names the back end alone: "renderer: " and its name.
TEST(SettingsPass, RestartOntoOpenGlNamesTheBackEnd) {
    if (!getenv("DISPLAY")) GTEST_SKIP() << "no display (run under xvfb-run)";
    const std::string out = restart_onto(MIVO_RENDERER_GL, nullptr, [](mivo_app &a, const std::string &printed) {
        mivo_gl *gl = mivo_gfx_gl(a.r);
        if (!gl) return std::string("no OpenGL");
        return printed == "renderer: " + std::string(mivo_gl_name(gl)) + "\n" ? std::string("named") : printed;
    });
    if (out == "no window" || out == "no OpenGL") GTEST_SKIP() << out;
    EXPECT_EQ(out, "named");
}

} // namespace

namespace {

// A dancer's mean place over the story ladders it appears in; 6 for one in none.
TEST(LadderRun, StoryPlaces) {
    mivo_data d{};
    d.ladder_rows = 2;
    d.ladder_len[0] = 3, d.ladder_len[1] = 2;
    d.ladder[0][0] = 4, d.ladder[0][1] = 7, d.ladder[0][2] = 9;
    d.ladder[1][0] = 7, d.ladder[1][1] = 4;
    f32 place[64], spread = 0, weight = 0;
    setenv("MIVO_ENGINE_SCRIPTS", "/nonexistent", 1);
    setenv("MIVO_MODS", "/nonexistent", 1);
    mivo_modfiles_reset();
    mivo_story_places(&d, place, &spread, &weight);
    unsetenv("MIVO_ENGINE_SCRIPTS");
    unsetenv("MIVO_MODS");
    mivo_modfiles_reset();
    EXPECT_FLOAT_EQ(place[4], 1.5f);  // places 1 and 2
    EXPECT_FLOAT_EQ(place[7], 1.5f);
    EXPECT_FLOAT_EQ(place[9], 3.0f);
    EXPECT_FLOAT_EQ(place[0], 6.0f);
    EXPECT_FLOAT_EQ(spread, 3.0f);
    EXPECT_FLOAT_EQ(weight, 3.0f);
}

} // namespace

namespace {

TEST(LoopPace, DrawingBetweenTicks) {
    mivo_region_set(MIVO_REGION_NTSC_U);
    EXPECT_TRUE(mivo_scene_between_ticks(false, false, false, false, 1));
    EXPECT_FALSE(mivo_scene_between_ticks(false, false, false, false, 4)) << "only at speed 1";
    EXPECT_FALSE(mivo_scene_between_ticks(true, false, false, false, 1)) << "the console look at 60 Hz";
    EXPECT_FALSE(mivo_scene_between_ticks(false, true, false, false, 1)) << "headless";
    EXPECT_FALSE(mivo_scene_between_ticks(false, false, true, false, 1)) << "a screenshot to take";
    EXPECT_FALSE(mivo_scene_between_ticks(false, false, false, true, 1)) << "paused";
    mivo_region_set(MIVO_REGION_PAL);
    EXPECT_TRUE(mivo_scene_between_ticks(true, false, false, false, 1)) << "the console look at 50 Hz";
}

} // namespace

namespace {

// Without a disc the select screen's player stands on the engine's interface sounds, and an
// interface cue it holds plays there rather than through the sink.
TEST(SoundGlue, SelectSoundsWithoutADisc) {
    mivo_flow f;
    mivo_flow_init(&f);
    testing::internal::CaptureStdout();
    mivo_load_select_sounds(&f);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(f.sel_sfx, nullptr);
    EXPECT_NE(out.find("sound: the engine's front-end sounds (no select bank)"), std::string::npos) << out;
    mivo_load_fe_sounds(&f);
    EXPECT_EQ(f.sfx_ctx.fe, nullptr) << "no set-up: no announcer";
    mivo_flow_close(&f);
}

} // namespace

namespace {

// An app with settings and a small renderer, and a loop, for the settings pass alone.
struct pass_rig {
    mivo_app a{};
    mivo_loop l;
    pass_rig() {
        mivo_app_defaults(&a);
        a.settings = mivo_settings_create();
        a.r = mivo_gfx_create(64, 48);
        a.scr_w = 64, a.scr_h = 48;
        mivo_loop_init(&l);
    }
    ~pass_rig() {
        mivo_loop_close(&l);
        mivo_gfx_destroy(a.r);
        mivo_settings_destroy(a.settings);
    }
};

// The help bar's pictures from 24 screen pixels of a bar icon; the language's reload is marked
// from the front end only and carried out one pass later, and an edition without the language
// ends where it was (nothing reloads, the language is taken as loaded).
TEST(SettingsPass, HelpBarPicturesAndLanguageReload) {
    struct row {
        int icon_h, lines, h;
        bool shown;
    };
    for (const row &r : {row{12, 480, 240, true}, row{12, 479, 240, false}, row{12, 960, 240, true},
                         row{0, 480, 240, false}, row{12, 480, 0, false}})
        EXPECT_EQ(mivo_help_icons_shown(r.icon_h, r.lines, r.h), r.shown) << r.icon_h << " " << r.lines << " " << r.h;
    EXPECT_TRUE(mivo_lang_reload_due(2, 0, true));
    EXPECT_FALSE(mivo_lang_reload_due(2, 0, false)) << "a battle waits for the front end";
    EXPECT_FALSE(mivo_lang_reload_due(2, 2, true));

    mivo_region_set(MIVO_REGION_JA);
    mivo_lang_choose(0);
    pass_rig rig;
    mivo_app &a = rig.a;
    mivo_loop &l = rig.l;
    mivo_loop_settings(&a, &l, 0);
    const int first = mivo_settings_language(a.settings);
    EXPECT_EQ(l.lang_loaded, first);
    mivo_settings_set_language(a.settings, first == 2 ? 3 : 2);
    const int want = mivo_settings_language(a.settings);
    mivo_loop_settings(&a, &l, 0);
    EXPECT_FALSE(l.lang_reload) << "not while the front end is inactive";
    a.fe_active = true;
    mivo_loop_settings(&a, &l, 0);
    EXPECT_TRUE(l.lang_reload);
    EXPECT_EQ(l.lang_loaded, first) << "the reload waits for the next pass";
    mivo_loop_settings(&a, &l, 0);
    EXPECT_FALSE(l.lang_reload);
    EXPECT_EQ(l.lang_loaded, want);
    EXPECT_EQ(mivo_lang(), 0) << "the edition has no other data language";
}

// A changed projection setting (original or enhanced vertices) rebuilds the scene's projections
// in the next pass also when the frame keeps its size, as the depth mode changes at once.
TEST(SettingsPass, AProjectionChangeRebuildsTheProjectionsAtTheSameSize) {
    pass_rig rig;
    mivo_app &a = rig.a;
    mivo_loop &l = rig.l;
    std::unique_ptr<mivo_scene> scene(new mivo_scene());
    mivo_scene_init(scene.get());
    a.scene = scene.get();
    mivo_settings_set_projection(a.settings, MIVO_PROJECTION_ORIGINAL);
    mivo_loop_settings(&a, &l, 0);
    const int w = mivo_gfx_pixel_width(a.r), h = mivo_gfx_pixel_height(a.r);
    EXPECT_TRUE(scene->gte_chain) << "the console's chain for original vertices";
    for (int kind : {MIVO_PROJECTION_ENHANCED, MIVO_PROJECTION_ORIGINAL, MIVO_PROJECTION_ENHANCED}) {
        mivo_settings_set_projection(a.settings, kind);
        mivo_loop_settings(&a, &l, 0);
        ASSERT_EQ(mivo_gfx_pixel_width(a.r), w);
        ASSERT_EQ(mivo_gfx_pixel_height(a.r), h);
        EXPECT_EQ(scene->gte_chain, kind == MIVO_PROJECTION_ORIGINAL) << kind;
        EXPECT_EQ(scene->projection.project_view != nullptr, kind == MIVO_PROJECTION_ENHANCED) << kind;
    }
    a.scene = nullptr;
    mivo_scene_free(scene.get());
}

// A language reload prepares the dialogs and the practice screens again: the words they copied
// when prepared (here marked stale) are the new language's after the reload, as a fresh
// preparation gives them.
TEST(SettingsPass, LanguageReloadPreparesTheDialogsAgain) {
    mivo_region_set(MIVO_REGION_PAL);
    mivo_lang_choose(0);
    pass_rig rig;
    mivo_app &a = rig.a;
    mivo_loop &l = rig.l;
    a.fe_active = true;
    mivo_dialogs_init(&a);
    mivo_settings_set_language(a.settings, 0);
    mivo_loop_settings(&a, &l, 0);
    snprintf(a.dialogs.pause.retry, sizeof a.dialogs.pause.retry, "STALE");
    snprintf(a.dialogs.quit.title, sizeof a.dialogs.quit.title, "STALE");
    snprintf(a.dialogs.end_retry.retry, sizeof a.dialogs.end_retry.retry, "STALE");
    snprintf(a.practice.screen.practice, sizeof a.practice.screen.practice, "STALE");
    a.practice.screen.practice_x = -999;
    mivo_settings_set_language(a.settings, 1);
    mivo_loop_settings(&a, &l, 0);  // marks the reload
    EXPECT_STREQ(a.dialogs.pause.retry, "STALE") << "the reload waits for the next pass";
    mivo_loop_settings(&a, &l, 0);
    EXPECT_EQ(mivo_lang(), 1);
    mivo_app fresh{};
    mivo_dialogs_init(&fresh);
    EXPECT_STREQ(a.dialogs.pause.retry, fresh.dialogs.pause.retry);
    EXPECT_STREQ(a.dialogs.quit.title, fresh.dialogs.quit.title);
    EXPECT_STREQ(a.dialogs.end_retry.retry, fresh.dialogs.end_retry.retry);
    EXPECT_STREQ(a.dialogs.end.retry, fresh.dialogs.end.retry);
    EXPECT_STREQ(a.practice.screen.practice, fresh.practice.screen.practice);
    EXPECT_EQ(a.practice.screen.practice_x, fresh.practice.screen.practice_x);
    mivo_lang_choose(0);
    mivo_menu_files_reset();
}

// A change of language puts the new language's translations in place of the old ones: a menu
// string the new language leaves untranslated, and every string back in English, reads as
// written, not in the language before.
TEST(SettingsPass, ALanguageChangeReplacesTheTranslations) {
    temp_dir scripts;
    ASSERT_TRUE(write_text_made(scripts.file("lang/f.txt"), "RETRY=REESSAYER\nQUIT=QUITTER\n"));
    ASSERT_TRUE(write_text_made(scripts.file("lang/g.txt"), "QUIT=BEENDEN\n"));
    setenv("MIVO_ENGINE_SCRIPTS", scripts.path.c_str(), 1);
    mivo_region_set(MIVO_REGION_PAL);
    mivo_lang_choose(0);
    {
        pass_rig rig;
        mivo_app &a = rig.a;
        mivo_loop &l = rig.l;
        a.fe_active = true;
        auto change_to = [&](int language) {
            mivo_settings_set_language(a.settings, language);
            mivo_loop_settings(&a, &l, 0);  // marks the reload
            mivo_loop_settings(&a, &l, 0);  // carries it out
        };
        mivo_loop_settings(&a, &l, 0);
        change_to(1);
        ASSERT_EQ(mivo_lang_text_letter(), 'F');
        EXPECT_STREQ(mivo_tr("RETRY"), "REESSAYER");
        change_to(2);
        ASSERT_EQ(mivo_lang_text_letter(), 'G');
        EXPECT_STREQ(mivo_tr("QUIT"), "BEENDEN");
        EXPECT_STREQ(mivo_tr("RETRY"), "RETRY") << "the German file has no RETRY: not the French one";
        change_to(0);
        ASSERT_EQ(mivo_lang_text_letter(), 'E');
        EXPECT_STREQ(mivo_tr("QUIT"), "QUIT") << "English reads as written";
    }
    unsetenv("MIVO_ENGINE_SCRIPTS");
    mivo_lang_choose(0);
    mivo_tr_free();
    mivo_menu_files_reset();
}

// A window given another size from outside (the desktop, another program) keeps it: the
// settings take the size, and the frame is made for it as a start at that size makes it, not
// left at the old shape with bars around it.
TEST(SettingsPass, AWindowResizedFromOutsideGetsAFrameOfItsShape) {
    struct row {
        int w, h;
    };
    for (const row &to : {row{480, 800}, row{1280, 720}}) {
        mivo_app a{};
        mivo_app_defaults(&a);
        a.settings = mivo_settings_create();
        mivo_settings_set_window_size(a.settings, 640, 480);
        mivo_settings_resolution(a.settings, &a.scr_w, &a.scr_h);
        a.r = mivo_gfx_create(a.scr_w, a.scr_h);
        std::unique_ptr<mivo_platform> plat(new mivo_platform());
        a.plat = plat.get();
        a.window_open = true;
        mivo_apply_window(&a);
        mivo_loop l;
        mivo_loop_init(&l);
        mivo_loop_settings(&a, &l, 0);
        plat->window_width = to.w, plat->window_height = to.h, plat->window_resized = true;
        mivo_loop_settings(&a, &l, 0);
        int ww = 0, wh = 0;
        mivo_settings_window_size(a.settings, &ww, &wh);
        EXPECT_EQ(ww, to.w);
        EXPECT_EQ(wh, to.h);
        EXPECT_FALSE(plat->window_resized);
        // The frame a start at that size makes.
        mivo_settings *fresh = mivo_settings_create();
        mivo_settings_set_window_size(fresh, to.w, to.h);
        int fw = 0, fh = 0;
        mivo_settings_resolution(fresh, &fw, &fh);
        EXPECT_EQ(mivo_gfx_pixel_width(a.r), fw) << to.w << "x" << to.h;
        EXPECT_EQ(mivo_gfx_pixel_height(a.r), fh) << to.w << "x" << to.h;
        EXPECT_EQ(plat->width, fw);
        EXPECT_EQ(plat->height, fh);
        mivo_settings_destroy(fresh);
        mivo_loop_close(&l);
        mivo_gfx_destroy(a.r);
        mivo_settings_destroy(a.settings);
    }
    mivo_menu_files_reset();
}

// The GPU mesh check's three counts: the largest channel difference of each pixel over 1, 12
// and 48 (alpha never counts).
TEST(GpuMeshCheck, PixelDifferences) {
    const u32 cpu[] = {0xFF102030, 0xFF102030, 0xFF102030, 0xFF102030, 0x00102030};
    const u32 gpu[] = {0xFF112030, 0xFF102032, 0xFF10202F + 0x0D00, 0xFF104030, 0xFF102030};
    u32 over[3];
    mivo_mesh_diff(gpu, cpu, 5, over);
    EXPECT_EQ(over[0], 3u);  // 1 is not over 1; 2, 13 and 32 are
    EXPECT_EQ(over[1], 2u);
    EXPECT_EQ(over[2], 0u);
}

// The answers of the round's dialogs: the loss prompt's goes to the battle alone; leaving
// opens the screen the round came from, with no mode of the round left (the demo's mark among them).
TEST(RoundChoice, AnswersOfTheDialogs) {
    mivo_app a{};
    mivo_app_defaults(&a);
    mivo_frontend fe{};
    a.fe = &fe;
    mivo_battle_state b{};
    mivo_flow f;
    mivo_flow_init(&f);
    f.battle = &b;
    b.cd_state = 4;
    EXPECT_FALSE(mivo_shell_round_choice(&a, &f, MIVO_ROUND_DIALOG_LOSS_PROMPT, MIVO_PAUSE_QUIT));
    EXPECT_TRUE(a.mode.loss_to_menu);
    EXPECT_EQ(b.cd_state, 2);
    EXPECT_FALSE(a.fe_active) << "the loss prompt's answer goes to the battle alone";
    struct row {
        int dialog, answer;
        mivo_shell_round_mode free_state, versus_state;
        int screen;
        bool free_play;
    };
    for (const row &r : {row{MIVO_ROUND_DIALOG_FREE_PROMPT, MIVO_PAUSE_EXIT, MIVO_ROUND_PROMPT, MIVO_ROUND_OFF, MIVO_FE_SELECT, true},
                         row{MIVO_ROUND_DIALOG_FREE_PROMPT, MIVO_PAUSE_QUIT, MIVO_ROUND_PROMPT, MIVO_ROUND_OFF, MIVO_FE_MENU, false},
                         row{MIVO_ROUND_DIALOG_PAUSE, MIVO_PAUSE_QUIT, MIVO_ROUND_PLAY, MIVO_ROUND_OFF, MIVO_FE_SELECT, true},
                         row{MIVO_ROUND_DIALOG_VS_PROMPT, MIVO_PAUSE_QUIT, MIVO_ROUND_OFF, MIVO_ROUND_PLAY, MIVO_FE_VERSUS, false},
                         row{MIVO_ROUND_DIALOG_PAUSE, MIVO_PAUSE_EXIT, MIVO_ROUND_OFF, MIVO_ROUND_OFF, MIVO_FE_MENU, false}}) {
        a.fe_active = false;
        a.mode.free = r.free_state, a.mode.versus = r.versus_state, a.mode.demo = true;
        EXPECT_TRUE(mivo_shell_round_choice(&a, &f, r.dialog, r.answer)) << "the round was left";
        EXPECT_TRUE(a.fe_active);
        EXPECT_EQ(fe.screen, r.screen) << r.dialog << " " << r.answer;
        EXPECT_EQ(fe.free_play, r.free_play) << r.dialog << " " << r.answer;
        EXPECT_TRUE(!a.mode.free && !a.mode.versus && !a.practice.state && !a.mode.demo) << r.dialog << " " << r.answer;
    }
    mivo_flow_close(&f);
}

} // namespace

namespace {

// A repeated picture in the console look: the drawing pass's word on a 60 Hz edition; on PAL
// none below 45 Hz, else all but every (rate + 15) / 30-th loop.
TEST(RoundFlowHelpers, RepeatedPicturesAndTheTutorialWait) {
    mivo_region_set(MIVO_REGION_NTSC_U);
    EXPECT_TRUE(mivo_ps1_second(true, true, 60, 3));
    EXPECT_FALSE(mivo_ps1_second(true, false, 60, 3));
    EXPECT_FALSE(mivo_ps1_second(false, true, 60, 3));
    mivo_region_set(MIVO_REGION_PAL);
    EXPECT_FALSE(mivo_ps1_second(true, true, 30, 1));
    EXPECT_FALSE(mivo_ps1_second(true, true, 60, 4)) << "every second loop is new at 60 Hz";
    EXPECT_TRUE(mivo_ps1_second(true, true, 60, 5));
    EXPECT_FALSE(mivo_ps1_second(true, true, 144, 10)) << "every fifth at 144 Hz";
    EXPECT_TRUE(mivo_ps1_second(true, true, 144, 11));
    // A lesson waiting for a song that is not heard ends its wait at once, the shift grown.
    mivo_battle_state b{};
    b.tutorial = MIVO_TUT_SOLO;
    mivo_app a{};
    mivo_app_defaults(&a);
    mivo_flow f;
    mivo_flow_init(&f);
    f.battle = &b;
    f.app = &a;
    a.tut.steps.on = true;
    a.mode.free = MIVO_ROUND_PLAY;
    a.tut.wait = true;
    a.tut.wait_shift = 2.5;
    mivo_tutorial_hold(&a, &f, false);
    EXPECT_FALSE(a.tut.wait);
    EXPECT_DOUBLE_EQ(f.music_shift, 2.5);
    EXPECT_FALSE(f.tut_holding);
    a.tut.steps.frozen = true;
    mivo_tutorial_hold(&a, &f, true);
    EXPECT_FALSE(f.tut_holding) << "a prompt up holds nothing";
    mivo_tutorial_hold(&a, &f, false);
    EXPECT_TRUE(f.tut_holding) << "a page is up";
    EXPECT_FALSE(mivo_camera_held(&a, &f, false));
    a.tut.steps.cam_fixed = true;
    EXPECT_TRUE(mivo_camera_held(&a, &f, false)) << "no stage markers";
    a.fe_active = true;
    EXPECT_FALSE(mivo_camera_held(&a, &f, false)) << "not from the front end";
    mivo_flow_close(&f);
}

} // namespace

namespace {

// Taking another slot points the run, the battle's records and the option pages' keys into it
// (the battle copies the mods); without slots they point nowhere.
TEST(StartUp, TakeSlot) {
    mivo_app a{};
    mivo_app_defaults(&a);
    a.slots = mivo_slots_create();
    ASSERT_NE(a.slots, nullptr);
    ASSERT_TRUE(mivo_slots_select(a.slots, 2));
    mivo_run run{};
    mivo_take_slot(&a, &run);
    mivo_slot *s = mivo_slots_current(a.slots);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(a.slot, s);
    EXPECT_EQ(run.records, &s->progress.records);
    EXPECT_EQ(mivo_battle_records(), &s->progress.records);
    EXPECT_EQ(mivo_page_values_input(), &s->input);
    EXPECT_EQ(mivo_page_values_rebind(), &s->rebind);
    mivo_slots_destroy(a.slots);
    a.slots = nullptr;
    mivo_take_slot(&a, &run);
    EXPECT_EQ(a.slot, nullptr);
    EXPECT_EQ(run.records, nullptr);
    EXPECT_EQ(mivo_battle_records(), nullptr);
    EXPECT_EQ(mivo_page_values_rebind(), nullptr);
}

} // namespace

namespace {

// A song the battle asks for (the finale's) starts at the round base x 155/127; a fade request
// counts its low byte; the fade's end stops the song, tells the battle and restores the base.
TEST(RoundMusic, RequestedSongAndFade) {
    temp_dir t;
    mivo_music *m = mivo_music_create(t.path.c_str());
    ASSERT_NE(m, nullptr);
    mivo_battle_state b{};
    b.stage = 0, b.song_request = -1, b.amb_level = -1;
    mivo_flow f;
    mivo_flow_init(&f);
    f.music = m, f.battle = &b;
    b.song_request = 3;
    mivo_flow_after_tick(&f);
    EXPECT_EQ(b.song_request, -1);
    EXPECT_EQ(f.music_playing, 3);
    EXPECT_EQ(f.song_base, mivo_shell_round_base(0) * 155 / 127);
    b.music_fade_request = 0x203;
    mivo_flow_after_tick(&f);
    EXPECT_EQ(b.music_fade_request, 0);
    EXPECT_EQ(f.fade.total, 3) << "the request's low byte is the fade's length";
    for (int i = 0; i < 5; i++) mivo_flow_after_tick(&f);
    EXPECT_TRUE(b.music_ended);
    EXPECT_EQ(f.song_base, MIVO_SONG_BASE);
    mivo_music_destroy(m);
}

} // namespace

namespace {

// Paused off a battle (the loading page, a front-end screen), the freeze's stills are the picture
// on screen: the clean one as it was, the overlay's drawn over those same pixels, not over a
// blank frame.
TEST(LoopPace, FreezeStillsKeepThePictureOnScreen) {
    paced p(MIVO_REGION_PAL, -1);
    p.app.r = mivo_gfx_create(320, 240);
    ASSERT_NE(p.app.r, nullptr);
    mivo_gfx_begin(p.app.r, 0x2040A0);
    mivo_gfx_end(p.app.r);
    p.loop.paused = true;
    EXPECT_EQ(mivo_loop_freeze(&p.app, &p.loop), MIVO_LOOP_SKIP);
    const mivo_freeze &f = p.loop.freeze;
    ASSERT_TRUE(f.frozen && f.pic[0] && f.pic[1]);
    const int w = f.w, h = f.h;
    // A pixel away from the overlay's lines (top left) and its key line (bottom).
    const u32 clean = f.pic[0][(h / 2) * w + w / 2], over = f.pic[1][(h / 2) * w + w / 2];
    EXPECT_EQ(clean & 0xFFFFFF, 0x2040A0u);
    EXPECT_EQ(over & 0xFFFFFF, 0x2040A0u) << "the overlay still lies over the picture";
    EXPECT_NE(memcmp(f.pic[0], f.pic[1], (size_t)w * h * sizeof(u32)), 0) << "the overlay was drawn";
    p.loop.paused = false;
    mivo_loop_freeze(&p.app, &p.loop);
    mivo_gfx_destroy(p.app.r);
}

} // namespace
