// The longest stand of the drawing thread while the home folder answers late: every file call on
// the slot folder and the log file (opens, looks, commits) takes 0.5-5 s, against a control run
// where they answer at once. A loop of 60 frames a second does what the shell's loop does with
// the saves: takes in a save that is done, begins an autosave when the set changed (a round's
// end every two seconds, checked once a second), logs a line a second, takes another slot on the
// slot page every five seconds (erasing the other every ten), and changes a setting kept beside
// the settings file (the shaders' choice, on the shell's file writer) every seven. Counters: the
// longest frame in milliseconds, its ratio to the control's, and how long the exit's save took.
#include "saves/slots.h"
#include "shell/boot.h"
#include "settings/settings_access.h"
#include "util/file_writer.h"
#include "util/files.h"
#include "util/log.h"
#include "util/zobranavelisk.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <random>
#include <string>
#include <thread>

namespace {

using clock_type = std::chrono::steady_clock;

// A home folder on a network that answers late: each call on a path under `root` waits 0.5-5 s.
struct late_home {
    std::string root;
    std::mutex m;
    std::mt19937 rng{136};
    std::atomic<int> calls{0};
    static int answer(void *user, mivo_file_call, const char *path) {
        late_home *h = (late_home *)user;
        if (!path || std::string(path).rfind(h->root, 0) != 0) return 0;
        int ms;
        {
            std::lock_guard<std::mutex> lock(h->m);
            ms = std::uniform_int_distribution<int>(500, 5000)(h->rng);
        }
        h->calls++;
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        return 0;
    }
};

struct run_figures {
    double longest_ms = 0, exit_ms = 0, signal_exit_ms = 0;
};

run_figures run_loop(bool slow, int seconds, bool signalled) {
    char tmpl[] = "/tmp/mivo_slow_home_XXXXXX";
    const std::string root = mkdtemp(tmpl) ? tmpl : "/tmp";
    const std::string log = root + "/last_run.log";
    mivo_log_to_file(log.c_str());
    mivo_slots *s = mivo_slots_create();
    mivo_slots_load(s, root.c_str());
    mivo_slots_select(s, 0);
    mivo_file_writer *side = mivo_file_writer_create();
    const std::string shaders = root + "/shaders.txt";
    late_home home;
    home.root = root;
    if (slow) mivo_file_fault_set(late_home::answer, &home);
    run_figures f;
    const int frames = seconds * 60;
    auto last = clock_type::now();
    for (int frame = 0; frame < frames; frame++) {
        bool ok = false;
        mivo_slots_collect(s, false, &ok);
        if (frame % 120 == 119) {
            s->slots[0].progress.songs_played++;  // a round ends
            mivo_settings_set_sfx_volume(s->settings, 40 + frame / 120 % 50);
        }
        if (frame % 60 == 59) {
            if (mivo_slots_changed(s)) mivo_slots_autosave_begin(s);
            mivo_log("frame %d: the round goes on", frame);
            mivo_file_writer_state(side, shaders.c_str(), nullptr);
        }
        if (frame % 300 == 150) {
            const int other = s->current == 0 ? 1 : 0;
            if (frame % 600 == 150) mivo_slots_delete(s, other);
            mivo_slots_select(s, other);
            s->slots[other].used = true;
        }
        if (frame % 420 == 200) {
            const std::string text = "# shader effects\neffect warm " + std::to_string(frame) + "\n";
            mivo_file_writer_put(side, root.c_str(), shaders.c_str(), text.data(), text.size());
        }
        std::this_thread::sleep_until(last + std::chrono::microseconds(16667));
        const auto now = clock_type::now();
        f.longest_ms = std::max(f.longest_ms, std::chrono::duration<double, std::milli>(now - last).count());
        last = now;
    }
    // The exit's save: waited for whole after a window's closing; after a log-out's signal, for
    // at most the grace the shell gives it (what is left is then given up; here it is waited
    // for apart, so that the next run starts on a folder no writer holds).
    const auto exit_from = clock_type::now();
    if (signalled) {
        bool ok = false;
        mivo_slots_save_within(s, root.c_str(), MIVO_EXIT_SAVE_GRACE_MS, &ok);
        f.signal_exit_ms = std::chrono::duration<double, std::milli>(clock_type::now() - exit_from).count();
        mivo_slots_collect(s, true, &ok);
    } else {
        mivo_slots_save(s, root.c_str());
        f.exit_ms = std::chrono::duration<double, std::milli>(clock_type::now() - exit_from).count();
    }
    mivo_slots_destroy(s);
    mivo_file_writer_destroy(side);
    mivo_file_fault_set(nullptr, nullptr);
    mivo_log_to_file(nullptr);
    std::string rm = "rm -rf '" + root + "'";
    if (std::system(rm.c_str()) != 0) f.exit_ms = -1;
    return f;
}

void BM_SlowHomeLongestFrame(benchmark::State &state) {
    const int seconds = (int)state.range(0);
    run_figures control, slow, slow_signalled;
    for (auto _ : state) {
        control = run_loop(false, seconds, false);
        slow = run_loop(true, seconds, false);
        slow_signalled = run_loop(true, seconds, true);
    }
    state.counters["control_longest_ms"] = control.longest_ms;
    state.counters["slow_longest_ms"] = std::max(slow.longest_ms, slow_signalled.longest_ms);
    state.counters["longest_ratio"] = state.counters["slow_longest_ms"] / std::max(control.longest_ms, 1.0);
    state.counters["control_exit_ms"] = control.exit_ms;
    state.counters["slow_exit_ms"] = slow.exit_ms;
    state.counters["slow_signal_exit_ms"] = slow_signalled.signal_exit_ms;
}
BENCHMARK(BM_SlowHomeLongestFrame)->Arg(30)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
