// quit_signals.cpp -- the signals that ask a run to end, turned into the one quit request every
// loop already answers (see sdl.h).
#include "platform/sdl.h"

#include <csignal>

namespace {

// Process-wide by design: a signal is the process's. Written by the handler, read by the loops.
volatile sig_atomic_t g_armed;      // a loop that answers the quit request is running
volatile sig_atomic_t g_signalled;  // the signal that asked for the quit; 0 for none

const int QUIT_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP};

void on_quit_signal(int sig) {
    if (g_armed && !g_signalled) {
        g_signalled = sig;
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
