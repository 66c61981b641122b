// The console pump and automation lines: answers on the output, requests applied or dropped by
// where the run is, the debug switches of a run without debug tools, and dropped non-mods with
// their notice.
#include "shell/console_pump.h"
#include "shell/loop.h"
#include "shell/loop_debug.h"
#include "shell/notices.h"

#include "fixtures/temp_dir.h"

#include "platform/sdl.h"
#include "script/script.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

std::string auto_lines(mivo_console *c, const char *lines) {
    temp_dir d;
    std::string path = d.file("out.txt");
    FILE *f = fopen(path.c_str(), "w");
    mivo_auto_console(c, lines, f);
    fclose(f);
    return read_text(path);
}

struct host {
    mivo_console_host h{};
    bool paused = false, frozen = true, dbg_auto = false, freecam = false, refreeze = false;
    int step = 0, tier = -1;
    int ended = 0, battles = 0, reloads = 0;
    std::string notice;
    host() {
        h.paused = &paused, h.frozen = &frozen, h.dbg_step = &step, h.dbg_auto = &dbg_auto;
        h.dbg_freecam = &freecam, h.dbg_tier = &tier, h.dbg_refreeze = &refreeze, h.user = this;
        h.end_round = [](void *u, int e) { static_cast<host *>(u)->ended = e; };
        h.start_battle = [](void *u, const mivo_console_battle *) { static_cast<host *>(u)->battles++; };
        h.reload_mods = [](void *u) { static_cast<host *>(u)->reloads++; };
        h.notice = [](void *u, const char *a, const char *b, const char *c) {
            static_cast<host *>(u)->notice = std::string(a) + "|" + b + "|" + c;
        };
    }
};

} // namespace

TEST(ConsolePump, AutomationLines) {
    mivo_console c;
    mivo_console_init(&c);
    EXPECT_EQ(auto_lines(&c, "speed 2\nhelp menu\nstep 0\nstep 3"),
              "console: speed 2: speed 2\n"
              "console: help menu: on any screen: battle [N|CODE] [p1 CODE] [p2 CODE] [single] [announcer on|off]\n"
              "cheat [NAME [VALUE]] | audio [music|sfx|crowd|cue ID] [on|off]\n"
              "system [ROW [VALUE|next|prev]]: OPTIONS > SYSTEM (system lists the rows); for this run only\n"
              "system changes [apply|revert]: keep the run's changes in the settings, or put the saved ones back\n"
              "console: step 0: step: 1..100000 frames\n");
    EXPECT_EQ(c.want_step, 0);  // the last piece had no line break
    EXPECT_EQ(c.log_count, 0);
    EXPECT_EQ(c.history_count, 0);
    std::string longline(150, 'x');
    std::string got = auto_lines(&c, (longline + "\n").c_str());
    EXPECT_EQ(got, "console: " + longline.substr(0, 119) + ": unknown command: " + longline.substr(0, 119) + " (help)\n");
}

// The user names an automation script, so its lines are the console's own: a Lua chunk runs
// in the linked state and the mod commands reach the paths they are given.
TEST(ConsolePump, AutomationRunsLuaAndTheModCommands) {
    mivo_console c;
    mivo_console_init(&c);
    mivo_script *s = mivo_script_create(nullptr, 0);
    ASSERT_NE(s, nullptr);
    c.lua = mivo_script_state(s);
    temp_dir d;
    ASSERT_TRUE(write_text_made(d.file("m/mod.mvdt"), "[mod]\nname = \"M\"\nauthor = \"A\"\nlicense = \"CC0\"\n"));
    const std::string zip = d.file("m.zip");
    const std::string got = auto_lines(&c, ("lua return 6 * 7, 'x'\nmod pack " + d.file("m") + " " + zip + "\n").c_str());
    EXPECT_EQ(got, "console: lua return 6 * 7, 'x': 42\tx\n"
                   "console: mod pack " + d.file("m") + " " + zip + ": packed 1 files into " + zip + "\n");
    EXPECT_TRUE(file_exists(zip));
    mivo_script_destroy(s);
}

TEST(ConsolePump, RequestsByWhereTheRunIs) {
    mivo_console c;
    mivo_console_init(&c);
    host t;
    t.h.fe_active = true;
    c.want_pause = 1, c.want_step = 5, c.want_end = 3;
    mivo_pace_console(&c, &t.h);
    EXPECT_FALSE(t.paused);
    EXPECT_EQ(t.step, 0);
    EXPECT_EQ(t.ended, 0);
    EXPECT_EQ(c.want_pause, -1);
    EXPECT_FALSE(c.in_battle);
    t.paused = true, c.want_pause = 0;
    mivo_pace_console(&c, &t.h);
    EXPECT_FALSE(t.paused);

    t.h.fe_active = false;
    c.want_pause = 1;
    mivo_pace_console(&c, &t.h);
    EXPECT_TRUE(t.paused);
    EXPECT_TRUE(c.in_battle);
    c.want_step = 5, c.want_end = 3, c.want_mods = true;
    mivo_pace_console(&c, &t.h);
    EXPECT_EQ(t.step, 5);
    EXPECT_FALSE(t.paused || t.frozen);
    EXPECT_EQ(t.ended, 3);
    EXPECT_EQ(t.reloads, 0);  // the mods wait for the title or the main menu
    t.h.fe_active = true, t.h.fe_screen = 4;
    mivo_pace_console(&c, &t.h);
    EXPECT_EQ(t.reloads, 0);
    t.h.fe_screen = 1;
    mivo_pace_console(&c, &t.h);
    EXPECT_EQ(t.reloads, 1);
    EXPECT_FALSE(c.want_mods);

    char out[256];
    mivo_console_exec(&c, "battle single", out, sizeof out);
    c.open = true;
    mivo_pace_console(&c, &t.h);
    EXPECT_EQ(t.battles, 1);
    EXPECT_FALSE(c.want_battle.on || c.open);
}

// A resume given while single steps run (typed, or sent by a script that waited for them) lets
// the round run on: the freeze after the last step would otherwise undo it. A pause leaves the
// steps to run.
TEST(ConsolePump, AResumeWhileSteppingDropsTheFreezeAfterTheSteps) {
    const struct {
        const char *moment;
        int want_pause;
        int step;
        bool refreeze;
        int step_after;
        bool refreeze_after, paused_after;
    } cases[] = {
        {"steps left, resume", 0, 2, false, 0, false, false},
        {"the last step run, resume", 0, 0, true, 0, false, false},
        {"steps left, pause", 1, 2, false, 2, false, true},
        {"the last step run, pause", 1, 0, true, 0, true, true},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.moment);
        mivo_console c;
        mivo_console_init(&c);
        host t;
        t.h.fe_active = false;
        t.step = k.step, t.refreeze = k.refreeze, t.frozen = false;
        c.want_pause = k.want_pause;
        mivo_pace_console(&c, &t.h);
        EXPECT_EQ(t.step, k.step_after);
        EXPECT_EQ(t.refreeze, k.refreeze_after);
        EXPECT_EQ(t.paused, k.paused_after);
    }
}

TEST(ConsolePump, DebugSwitchesWithoutTheTools) {
    mivo_console c;
    mivo_console_init(&c);
    host t;
    t.dbg_auto = true, t.freecam = true, t.tier = 2;
    mivo_pace_console(&c, &t.h);
    EXPECT_FALSE(t.dbg_auto || t.freecam);
    EXPECT_EQ(t.tier, -1);
    // Autoplay asked for at start-up stays on.
    t.h.autoplay_kept = true;
    t.dbg_auto = true, t.freecam = true;
    mivo_pace_console(&c, &t.h);
    EXPECT_TRUE(t.dbg_auto);
    EXPECT_FALSE(t.freecam);
}

TEST(ConsolePump, DroppedFolderWithoutAMod) {
    temp_dir d;
    write_text_made(d.file("notmod/readme.txt"), "hello");
    mivo_console c;
    mivo_console_init(&c);
    host t;
    char dropped[1024];
    snprintf(dropped, sizeof dropped, "%s", d.file("notmod").c_str());
    std::string mods = d.file("mods/");
    t.h.dropped = dropped, t.h.mods_dir = mods.c_str();
    mivo_pace_console(&c, &t.h);
    EXPECT_EQ(dropped[0], 0);
    EXPECT_EQ(t.notice, "NOT INSTALLED|THE FILE IS NOT A MOD|(A FOLDER OR A .ZIP WITH A MOD.MVDT)");
    EXPECT_FALSE(c.want_mods);
}

// A dropped mod is installed whatever its check finds, and the notice says when it found errors.
TEST(ConsolePump, ADroppedModsCheckIsSaid) {
    struct row {
        const char *roster, *third;
    } rows[] = {{"ANN -\n", "ITS CHECK FOUND ERRORS: SEE THE LOG"}, {"", ""}};
    for (const row &r : rows) {
        temp_dir d;
        write_text_made(d.file("m/mod.mvdt"), "[mod]\nname = m\nauthor = a\nlicense = l\n[credits: what who license]\nall a l\n");
        if (*r.roster) write_text_made(d.file("m/data/roster.mvdt"), std::string("[dancers: code base]\n") + r.roster);
        mivo_console c;
        mivo_console_init(&c);
        host t;
        t.h.fe_active = true;
        char dropped[1024];
        snprintf(dropped, sizeof dropped, "%s", d.file("m").c_str());
        std::string mods = d.file("mods/");
        t.h.dropped = dropped, t.h.mods_dir = mods.c_str();
        mivo_pace_console(&c, &t.h);
        EXPECT_EQ(t.notice, std::string("MOD INSTALLED|m.zip|") + r.third) << r.roster;
        EXPECT_TRUE(file_exists(d.file("mods/m.zip")));
    }
}

// The loop's pump shows the dropped file's answer on the screen's notice.
TEST(ConsolePump, TheLoopShowsTheDroppedFilesNotice) {
    temp_dir d;
    write_text_made(d.file("notmod/readme.txt"), "hello");
    std::unique_ptr<mivo_app> a(new mivo_app());
    mivo_app_defaults(a.get());
    std::unique_ptr<mivo_platform> p(new mivo_platform());
    std::unique_ptr<mivo_loop> l(new mivo_loop);
    mivo_loop_init(l.get());
    a->plat = p.get();
    a->window_open = true;
    a->fe_active = true;
    snprintf(p->dropped, sizeof p->dropped, "%s", d.file("notmod").c_str());
    mivo_notice_set4_at(nullptr, nullptr, nullptr, nullptr, 0);
    mivo_loop_pace_console(a.get(), l.get());
    EXPECT_EQ(p->dropped[0], 0);
    const mivo_notice *n = mivo_notice_state();
    EXPECT_STREQ(n->line[0], "NOT INSTALLED");
    EXPECT_STREQ(n->line[1], "THE FILE IS NOT A MOD");
    EXPECT_TRUE(mivo_notice_due(mivo_platform_micros()));
    mivo_loop_close(l.get());
    mivo_console_init(&g_con);  // its links pointed into this test's records
}
