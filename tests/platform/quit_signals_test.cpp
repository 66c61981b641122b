// The signals that ask a run to end: one quit request while a loop answers it (with a window or
// without), several signals of one log-out as that one request, the default end otherwise and
// at the same signal again later, and a closed pipe that ends nothing.
#include "platform/sdl.h"

#include "fixtures/child.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

// What becomes of a run sent `sig`, then `then` (0 none) at once or, with `later`, past the
// moment that makes two signals one request, armed or not: "asked to quit" when it goes on with
// the quit request, else the run ends by the signal ("<child failed>").
std::string sent(int sig, bool armed, int then = 0, bool later = false) {
    return run_in_child([&] {
        mivo_platform_signals_setup();
        mivo_platform_quit_arm(armed);
        raise(sig);
        if (later) usleep((MIVO_QUIT_SIGNAL_SAME_MS + 100) * 1000);
        if (then) raise(then);
        return std::string(mivo_platform_quit(nullptr) ? "asked to quit" : "went on");
    });
}

}  // namespace

TEST(QuitSignals, OneWayToQuitWhileALoopAnswersIt) {
    const struct {
        int sig;
        bool armed;
        int then;
        bool later;
        const char *want;
    } cases[] = {
        {SIGTERM, true, 0, false, "asked to quit"},
        {SIGINT, true, 0, false, "asked to quit"},
        {SIGHUP, true, 0, false, "asked to quit"},
        {SIGTERM, false, 0, false, "<child failed>"},       // no loop to answer: the process ends
        {SIGTERM, true, SIGHUP, false, "asked to quit"},    // a log-out: one request, the save is made
        {SIGINT, true, SIGHUP, true, "asked to quit"},      // a terminal closed after an interrupt
        {SIGTERM, true, SIGTERM, true, "<child failed>"},   // asked, not answered, asked again: the end
    };
    for (const auto &c : cases)
        EXPECT_EQ(sent(c.sig, c.armed, c.then, c.later), c.want)
            << strsignal(c.sig) << (c.armed ? ", armed" : "") << (c.then ? ", then " : "")
            << (c.then ? strsignal(c.then) : "") << (c.later ? " later" : "");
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
