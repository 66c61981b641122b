// A headless run under an automation script: the script is stepped every iteration without a
// window, so its expectations decide the exit code (a failed one ends the run with 1) and its
// quit ends the run before the frame count. A script's waits count game frames; at --speed max
// every loop is one game frame, so the loops a wait spans are sure on any machine.
#include "fixtures/temp_dir.h"
#include "program_script.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <sys/wait.h>

namespace {

struct result {
    int rc;
    std::string out, err;
};

result run_script(const temp_dir &d, const std::string &script) {
    write_text(d.file("s.lua"), script);
    const std::string cmd = "cd '" + d.path + "' && env -i PATH=\"$PATH\" HOME='" + d.path + "' XDG_CONFIG_HOME='" + d.file("c") + "' XDG_DATA_HOME='" + d.file("d") +
                            "' XDG_STATE_HOME='" + d.file("s") + "' SDL_AUDIO_DRIVER=dummy " + sanitizer_words() + "'" MIVO_SHELL_EXE
                            "' --headless --speed max --battle --frames 40 --auto s.lua > out.txt 2> err.txt";
    const int st = system(cmd.c_str());
    return {WIFEXITED(st) ? WEXITSTATUS(st) : -1, read_text(d.file("out.txt")), read_text(d.file("err.txt"))};
}

} // namespace

TEST(ShellHeadless, AutomationDecidesTheExitCode) {
    temp_dir d;
    result fail = run_script(d, "wait(3)\nexpect(state().loop == 999, 'the loop is 999')\n");
    EXPECT_EQ(fail.rc, 1) << fail.err;
    EXPECT_NE(fail.err.find("auto: FAIL: the loop is 999"), std::string::npos) << fail.err;
    // The script sees the battle and the loops move; a kept expectation and an early quit.
    result pass = run_script(d, "wait(3)\nlocal s = state()\nexpect(s.loop >= 3, 'loops')\n"
                                "expect(s.battle ~= nil, 'a battle')\nconsole('help')\nquit()\n");
    EXPECT_EQ(pass.rc, 0) << pass.err;
    EXPECT_NE(pass.out.find("console: help: "), std::string::npos) << pass.out;
}
