// The signals that ask a run to end: one quit request while a loop answers it (with a window or
// without), the default end otherwise and at a second signal, and a closed pipe that ends
// nothing.
#include "platform/sdl.h"

#include "fixtures/child.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

// What becomes of a run sent `sig` (twice when `twice`), armed or not: "asked to quit" when it
// goes on with the quit request, else the run ends by the signal ("<child failed>").
std::string sent(int sig, bool armed, bool twice) {
    return run_in_child([&] {
        mivo_platform_signals_setup();
        mivo_platform_quit_arm(armed);
        raise(sig);
        if (twice) raise(sig);
        return std::string(mivo_platform_quit(nullptr) ? "asked to quit" : "went on");
    });
}

}  // namespace

TEST(QuitSignals, OneWayToQuitWhileALoopAnswersIt) {
    const struct {
        int sig;
        bool armed, twice;
        const char *want;
    } cases[] = {
        {SIGTERM, true, false, "asked to quit"},
        {SIGINT, true, false, "asked to quit"},
        {SIGHUP, true, false, "asked to quit"},
        {SIGTERM, false, false, "<child failed>"},  // no loop to answer: the process ends
        {SIGTERM, true, true, "<child failed>"},    // asked and not answered: a second one ends it
    };
    for (const auto &c : cases)
        EXPECT_EQ(sent(c.sig, c.armed, c.twice), c.want) << strsignal(c.sig) << (c.armed ? ", armed" : "")
                                                         << (c.twice ? ", twice" : "");
}

// A write into a pipe whose reader is gone fails (EPIPE) instead of ending the run.
TEST(QuitSignals, AClosedPipeEndsNothing) {
    const std::string got = run_in_child([] {
        mivo_platform_signals_setup();
        int fds[2];
        if (pipe(fds) != 0) return std::string("no pipe");
        close(fds[0]);
        const bool refused = write(fds[1], "x", 1) < 0 && errno == EPIPE;
        close(fds[1]);
        return std::string(refused ? "refused" : "written");
    });
    EXPECT_EQ(got, "refused");
}
