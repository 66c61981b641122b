// An automation script in the real program (its own start-up and loop, an offscreen window, the
// demo pack) whose pacing runs on a clock that jumps: every wait of the loop passes several game
// frames more than it asked for, as on a machine too busy to keep up. The game then runs fewer
// frames than the clock passed (a single step runs one a loop, the song heard in real time holds
// the round back), and a script's wait counts the frames the game ran.
#include "in_process.h"

#include "fixtures/child.h"
#include "fixtures/temp_dir.h"

#include "platform/sdl.h"
#include "shell/boot.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Each sleep of the pacing lasts what it asked for and then twelve game frames more.
struct jumping_clock {
    u64 now = 1000000;
    static constexpr u64 LAG_US = 200000;
    static u64 read(void *u) { return static_cast<jumping_clock *>(u)->now; }
    static void sleep(void *u, u32 ms) { static_cast<jumping_clock *>(u)->now += (ms ? ms * 1000u : 100u) + LAG_US; }
};

// The program run on the demo pack's battle under `script` on the jumping clock: its exit code,
// then its error output.
std::string run_on_jumping_clock(const temp_dir &t, const std::string &script) {
    const std::string err = t.file("err.txt");
    write_text(t.file("s.lua"), script);
    write_text_made(t.file("config/zobranavelisk/settings.txt"), "render_hz 60\nrenderer 0\nwindow 640 480\nshow_intro 0\n");
    const std::string status = run_in_child([&] {
        in_process_home(t);
        if (!freopen(err.c_str(), "w", stderr)) return std::string("no error output");
        static jumping_clock clock;
        const mivo_time_source src{jumping_clock::read, jumping_clock::sleep, &clock};
        mivo_platform_set_time_source(&src);
        std::vector<std::string> words = {MIVO_SHELL_EXE, "--pack", in_process_pack(), "--battle", "--auto", t.file("s.lua"),
                                          "--frames", "20000"};
        std::vector<char *> argv;
        for (std::string &w : words) argv.push_back(w.data());
        argv.push_back(nullptr);
        const int code = mivo_shell_main((int)words.size(), argv.data());
        fflush(stderr);  // the child ends without the C library's flush
        return std::to_string(code);
    });
    return status + "\n" + read_text(err);
}

// The number logged after `what` ("auto: what N"), -1 when the line is missing.
long logged(const std::string &err, const std::string &what) {
    const std::string key = "auto: " + what + " ";
    const size_t at = err.find(key);
    return at == std::string::npos ? -1 : atol(err.c_str() + at + key.size());
}

} // namespace

// wait(120) in the running round lasts 120 of its ticks, though the clock passes more frames
// than the song lets the round run; "step 3" then wait(8) sees the three steps and the freeze
// after them, so the resume that follows lets the round run on.
TEST(AutomationClock, AWaitCountsTheFramesTheGameRan) {
    temp_dir t;
    const std::string out = run_on_jumping_clock(t, R"(
expect(wait_until(function(s) return s.screen == 'battle' and s.battle and s.battle.tick > 30 end, 3000), 'the round runs')
local t = state().battle.tick
wait(120)
log('ran ' .. (state().battle.tick - t))
console('pause')
wait(2)
t = state().battle.tick
console('step 3')
wait(8)
log('stepped ' .. (state().battle.tick - t))
log('then ' .. state().screen)
console('resume')
expect(wait_until(function(s) return s.screen == 'battle' and s.battle.tick > t + 10 end, 600), 'resumed')
quit()
)");
    EXPECT_EQ(out.substr(0, out.find('\n')), "0") << out;
    EXPECT_GE(logged(out, "ran"), 120) << "the round's ticks in wait(120)\n" << out;
    EXPECT_EQ(logged(out, "stepped"), 3) << "the ticks in wait(8) after step 3\n" << out;
    EXPECT_NE(out.find("auto: then frozen\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("auto: FAIL"), std::string::npos) << out;
}
