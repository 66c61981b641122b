// Automation scripts driven by a fake frame loop: the input each frame carries, waits, quits,
// failures, touch phases and the snapshot a script reads.
#include "script/auto.h"

#include "fixtures/log_lines.h"
#include "fixtures/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Starts `source` as a script and steps it up to `frames` times (stopping after the frame in
// which it quits or ends), answering each frame's input.
std::vector<mivo_auto_input> drive(const std::string &source, int frames = 20,
                                   const mivo_auto_view *view = nullptr) {
    temp_dir dir;
    std::string path = dir.file("run.lua");
    EXPECT_TRUE(write_text(path, source));
    EXPECT_TRUE(mivo_auto_start(path.c_str())) << source;
    std::vector<mivo_auto_input> out;
    for (int i = 0; i < frames && mivo_auto_active(); i++) {
        out.emplace_back();
        mivo_auto_step(view, 1, &out.back());
    }
    return out;
}

// One letter a frame: '.' nothing, 'q' quit, 'p' pressed cross, 'h' held cross alone.
std::string shape(const std::vector<mivo_auto_input> &frames) {
    std::string s;
    for (const mivo_auto_input &f : frames)
        s += f.quit ? 'q' : f.pressed ? 'p' : f.held ? 'h' : '.';
    return s;
}

struct auto_test : ::testing::Test {
    void TearDown() override { mivo_auto_stop(); }
};

}  // namespace

TEST_F(auto_test, WaitsPressesHoldsAndQuits) {
    struct run {
        const char *source;
        const char *frames;
        int failures;
    } cases[] = {
        {"wait(3) quit()", "...q", 0},
        {"wait(0) wait(-5) quit()", "..q", 0},
        {"press('cross') wait() quit()", "pq", 0},
        {"press('cross') wait() press('cross') wait()", "ppq", 0},
        {"hold('cross') wait(3) release('cross') wait() quit()", "hhh.q", 0},
        {"wait(2)", "..q", 0},  // a script that ends quits
        {"press('cross', 'jump')", "q", 1},
        {"expect(false) expect(nil, 'named') expect(1) quit()", "q", 2},
        {"error('stop here')", "q", 1},
        {"while true do end", "q", 1},  // stopped by the instruction budget
        {"local t = {} while true do t[#t + 1] = { #t } end", "q", 1},  // stopped by the memory limit
        {"wait_until(function(s) return false end, 4)", "....q", 0},
        {"expect(wait_until(function(s) return s.loop == nil end)) quit()", "q", 0},
    };
    for (const run &c : cases) {
        std::vector<mivo_auto_input> frames = drive(c.source);
        EXPECT_EQ(shape(frames), c.frames) << c.source;
        EXPECT_EQ(mivo_auto_failures(), c.failures) << c.source;
        EXPECT_FALSE(mivo_auto_active()) << c.source;
    }
}

// A wait counts the game frames each step hands it, not the steps: at 144 pictures a second
// (five game frames in twelve steps) wait(10) sleeps through 10 game frames, as it does at the
// game's rate; two frames a step halve its steps.
TEST_F(auto_test, AWaitCountsGameFrames) {
    temp_dir dir;
    const std::string path = dir.file("run.lua");
    ASSERT_TRUE(write_text(path, "wait(10) quit()"));
    const struct {
        const char *name;
        std::vector<u32> frames;  // each step's game frames, repeated
    } rates[] = {{"60 Hz", {1}}, {"144 Hz", {0, 1, 0, 1, 0, 0, 1, 0, 1, 0, 1, 0}}, {"30 Hz", {2}}};
    for (const auto &rate : rates) {
        ASSERT_TRUE(mivo_auto_start(path.c_str()));
        u32 slept = 0;
        bool quit = false;
        for (size_t i = 0; i < 100 && !quit; i++) {
            const u32 f = rate.frames[i % rate.frames.size()];
            if (i > 0) slept += f;  // the first step runs the script to its wait
            mivo_auto_input in{};
            mivo_auto_step(nullptr, i == 0 ? 1 : f, &in);
            quit = in.quit;
        }
        EXPECT_TRUE(quit) << rate.name;
        EXPECT_EQ(slept, 10u) << rate.name;
        mivo_auto_stop();
    }
}

TEST_F(auto_test, ButtonsKeysTextAndConsole) {
    std::vector<mivo_auto_input> f = drive(
        "hold('l1') press('up', 'r2') key('abc') key('') for i = 1, 9 do key('k') end\n"
        "type('hello ') type(' world') type(string.rep('x', 200)) console('one') console('two')\n"
        "shot('shots/pic.png') wait()\n"
        "expect(not pcall(console, 'a\\nb')) expect(not pcall(console, string.rep('c', 260)))\n"
        "console(string.rep('c', 254)) expect(not pcall(console, '')) quit()");
    ASSERT_EQ(f.size(), 2u);
    EXPECT_EQ(f[0].pressed, (u32)(MIVO_PAD_UP | MIVO_PAD_R2));
    EXPECT_EQ(f[0].held, (u32)(MIVO_PAD_UP | MIVO_PAD_R2 | MIVO_PAD_L1));
    EXPECT_STREQ(f[0].keys, "akkkkkk");
    EXPECT_STREQ(f[0].text, "hello  world");
    EXPECT_STREQ(f[0].console, "one\ntwo\n");
    EXPECT_STREQ(f[0].shot, "shots/pic.png");
    EXPECT_EQ(f[1].held, (u32)MIVO_PAD_L1);
    EXPECT_EQ(f[1].console, std::string(254, 'c') + "\n");
    EXPECT_TRUE(f[1].quit);
    EXPECT_EQ(mivo_auto_failures(), 0);
}

TEST_F(auto_test, TouchPhases) {
    EXPECT_FALSE(mivo_auto_touches());
    std::vector<mivo_auto_input> f =
        drive("lift() wait() touch(10, 20) wait() touch(11, 21) wait() touch(12, 22) wait() lift() wait() lift() quit()");
    ASSERT_EQ(f.size(), 6u);
    int phases[] = {MIVO_AUTO_TOUCH_NONE, MIVO_AUTO_TOUCH_DOWN, MIVO_AUTO_TOUCH_MOVE,
                    MIVO_AUTO_TOUCH_MOVE, MIVO_AUTO_TOUCH_UP,   MIVO_AUTO_TOUCH_NONE};
    for (int i = 0; i < 6; i++) EXPECT_EQ(f[i].touch, phases[i]) << "frame " << i;
    EXPECT_EQ(f[3].touch_x, 12);
    EXPECT_EQ(f[3].touch_y, 22);
    EXPECT_TRUE(mivo_auto_touches());
}

TEST_F(auto_test, SnapshotOfTheView) {
    mivo_auto_battle battle{};
    battle.tick = 480;
    battle.free_play = true;
    battle.players[1].score = 1200;
    battle.players[1].pos[2] = -64;
    battle.players[1].row_count = 2;
    battle.players[1].row_len[1] = 3;
    battle.players[1].rows[1][2] = 9;
    mivo_auto_camera camera{{1, 2, 3}, {4, 5, 6}, 7};
    mivo_auto_view view{};
    view.loop = 41;
    view.screen = "battle";
    view.battle = &battle;
    view.camera = &camera;
    view.menu = "main";
    view.menu_cursor = 2;
    view.touch_shown = true;
    view.touch_count = 1;
    view.touch_boxes[0] = {"pause", 10, 20, 30, 40};
    view.touch_screen = true;
    view.screen_x0 = 8;
    view.screen_x1 = 328;
    view.screen_y1 = 240;
    view.draw[4] = {12, 0, 1, 100, 200, 50, 60};
    setenv("MIVO_AUTO_TEST_VALUE", "set", 1);
    setenv("MIVO_AUTO_TEST_EMPTY", "", 1);
    std::vector<mivo_auto_input> f = drive(R"(
        local s = state()
        expect(s.loop == 41 and s.screen == 'battle', 'loop and screen')
        expect(s.menu.name == 'main' and s.menu.cursor == 3, 'menu')
        expect(s.select == nil and s.versus == nil and s.tutorial == nil, 'hidden screens')
        local b = s.battle
        expect(b.tick == 480 and b.free_play and b.players[2].score == 1200, 'battle')
        expect(b.players[2].pos[3] == -64 and #b.players[2].rows == 2, 'player')
        expect(#b.players[2].rows[1] == 0 and b.players[2].rows[2][3] == 9, 'rows')
        expect(s.camera.eye[2] == 2 and s.camera.target[3] == 6 and s.camera.roll == 7, 'camera')
        expect(s.touch.shown and s.touch[1].name == 'pause' and s.touch[1].h == 40, 'touch boxes')
        expect(s.touch.screen.x == 8 and s.touch.screen.w == 320 and s.touch.screen.h == 240, 'touch screen')
        expect(s.draw.dancer1.n == 12 and s.draw.dancer1.cy == 60 and s.draw.stage == nil, 'draw groups')
        expect(env('MIVO_AUTO_TEST_VALUE') == 'set' and env('MIVO_AUTO_TEST_EMPTY') == nil, 'env')
        expect(wait_until(function(st) return st.loop == 41 end, 5), 'wait_until sees the view')
        log('done', 1, true, nil)
        quit())",
                                           20, &view);
    ASSERT_EQ(f.size(), 1u);
    EXPECT_EQ(mivo_auto_failures(), 0);
    unsetenv("MIVO_AUTO_TEST_VALUE");
    unsetenv("MIVO_AUTO_TEST_EMPTY");
}

TEST_F(auto_test, StartFailuresAndAnIdleStep) {
    EXPECT_FALSE(mivo_auto_start(nullptr));
    EXPECT_FALSE(mivo_auto_start("/nonexistent/run.lua"));
    temp_dir dir;
    ASSERT_TRUE(write_text(dir.file("bad.lua"), "wait("));
    EXPECT_FALSE(mivo_auto_start(dir.file("bad.lua").c_str()));
    ASSERT_TRUE(write_text(dir.file("binary.lua"), std::string("\x1bLua", 4) + std::string(40, '\0')));
    EXPECT_FALSE(mivo_auto_start(dir.file("binary.lua").c_str()));
    EXPECT_FALSE(mivo_auto_active());
    mivo_auto_input in;
    in.quit = true;
    mivo_auto_step(nullptr, 1, &in);
    EXPECT_FALSE(in.quit) << "no script: all zero";
    // The script's state has only its own functions and the sandboxed libraries.
    drive("expect(mivo == nil and io == nil and os == nil and require('x') == nil) quit()");
    EXPECT_EQ(mivo_auto_failures(), 1) << "require finds nothing: the call fails";
}

// A script that fails with closes still pending: they run protected and bounded, or are
// dropped when the budget stopped the script; either way the run goes on and the script ends.
TEST_F(auto_test, PendingClosesOfAFailedScript) {
    const char *closes[] = {
        "error('close failed')",
        "coroutine.yield()",
        "while true do end",
    };
    for (const char *c : closes) {
        for (const char *end : {"error('first')", "while true do end"}) {
            std::string source = std::string("local x <close> = setmetatable({}, { __close = function() ") + c +
                                 " end }) wait() " + end;
            std::vector<mivo_auto_input> f = drive(source, 5);
            ASSERT_EQ(f.size(), 2u) << source;
            EXPECT_TRUE(f[1].quit) << source;
            EXPECT_GE(mivo_auto_failures(), 1) << source;
            EXPECT_FALSE(mivo_auto_active()) << source;
            mivo_auto_stop();
        }
    }
}

// The user names the script: it reads any variable and asks for screenshots wherever it says.
TEST_F(auto_test, EnvironmentAndScreenshotPathsAreTheScripts) {
    setenv("HOME", "/home/tester", 1);
    setenv("MIVO_AUTO_TEST_EMPTY", "", 1);
    unsetenv("MIVO_AUTO_TEST_UNSET");
    const struct {
        const char *shot;
    } paths[] = {{"/tmp/pic.png"}, {"../pic.png"}, {"shots/../../pic.png"}, {"shots/a..b.png"}};
    for (const auto &p : paths) {
        std::vector<mivo_auto_input> f = drive(std::string("expect(env('HOME') == '/home/tester', 'HOME') "
                                                           "expect(env('MIVO_AUTO_TEST_EMPTY') == nil, 'empty') "
                                                           "expect(env('MIVO_AUTO_TEST_UNSET') == nil, 'unset') "
                                                           "shot('") + p.shot + "') wait() quit()");
        ASSERT_EQ(f.size(), 2u) << p.shot;
        EXPECT_STREQ(f[0].shot, p.shot);
        EXPECT_EQ(mivo_auto_failures(), 0) << p.shot;
        mivo_auto_stop();
    }
    // A path past the request's room, or one with a zero byte, is refused with a message: a cut
    // path would name, and overwrite, another file. One that just fits is taken whole.
    const struct {
        const char *script;
        std::string shot;     // what the request holds
        const char *message;  // the line logged, "" for none
    } cases[] = {
        {"shot(string.rep('a', 600)) wait() quit()", "", "auto: shot: a path of 600 bytes, longer than 511"},
        {"shot(string.rep('a', 512)) wait() quit()", "", "auto: shot: a path of 512 bytes, longer than 511"},
        {"shot('pic\\0.png') wait() quit()", "", "auto: shot: a path with a zero byte"},
        {"shot(string.rep('a', 511)) wait() quit()", std::string(MIVO_AUTO_SHOT - 1, 'a'), ""},
    };
    for (const auto &c : cases) {
        const u32 before = mivo_log_count();
        std::vector<mivo_auto_input> f = drive(c.script);
        ASSERT_EQ(f.size(), 2u) << c.script;
        EXPECT_EQ(std::string(f[0].shot), c.shot) << c.script;
        const std::string logged = logged_since(before);
        if (*c.message)
            EXPECT_NE(logged.find(c.message), std::string::npos) << c.script << ": " << logged;
        else
            EXPECT_EQ(logged.find("auto: shot"), std::string::npos) << c.script << ": " << logged;
        mivo_auto_stop();
    }
    unsetenv("MIVO_AUTO_TEST_EMPTY");
}
