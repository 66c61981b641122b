// quit_signals.cpp -- the signals that ask a run to end, turned into the one quit request every
// loop already answers (see sdl.h).
#include "platform/sdl.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <ctime>

namespace {

// Process-wide by design: a signal is the process's. Written by the handler, read by the loops.
volatile sig_atomic_t g_armed;      // a loop that answers the quit request is running
volatile sig_atomic_t g_signalled;  // the signal that asked for the quit; 0 for none
std::atomic<long long> g_signalled_ms;  // when it came, on the monotonic clock
static_assert(std::atomic<long long>::is_always_lock_free, "the handler's clock must be lock-free");

const int QUIT_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP};

// The monotonic clock in milliseconds (clock_gettime may be called in a handler).
long long now_ms() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (long long)t.tv_sec * 1000 + t.tv_nsec / 1000000;
}

void on_quit_signal(int sig) {
    const int saved_errno = errno;
    if (g_armed && !g_signalled) {
        g_signalled_ms = now_ms();
        g_signalled = sig;
        errno = saved_errno;
        return;
    }
    // One request arrives as several signals (a log-out's termination and hang-up): only the
    // same signal again, a while after, asks for the end at once.
    if (g_armed && (sig != g_signalled || now_ms() - g_signalled_ms < MIVO_QUIT_SIGNAL_SAME_MS)) {
        errno = saved_errno;
        return;
    }
    // Nothing answers a request now (or one was made and not answered): the signal does what it
    // does by default.
    signal(sig, SIG_DFL);
    raise(sig);
}

}  // namespace

void mivo_platform_signals_setup(void) {
    // A closed pipe (a pager quit, a launcher gone) makes the write fail; it never ends the run.
    signal(SIGPIPE, SIG_IGN);
    for (int sig : QUIT_SIGNALS) {
        struct sigaction now {};
        // A signal the starter of the run set aside (nohup) stays set aside.
        if (sigaction(sig, nullptr, &now) != 0 || now.sa_handler == SIG_IGN) continue;
        struct sigaction on {};
        on.sa_handler = on_quit_signal;
        on.sa_flags = SA_RESTART;
        sigemptyset(&on.sa_mask);
        sigaction(sig, &on, nullptr);
    }
}

void mivo_platform_quit_arm(bool on) { g_armed = on ? 1 : 0; }

bool mivo_platform_quit_signalled(void) { return g_signalled != 0; }
