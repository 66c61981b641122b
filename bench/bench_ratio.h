// bench_ratio.h -- the one-run ratio of a comparison: our benchmark keeps its time per
// iteration under a key, and the library's twin on the same data, run after it, reports
// "ours_x_faster" (the library's time over ours; above 1 means ours is faster).
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <map>
#include <string>

// Wall time from construction, per iteration of the state's finished loop.
struct iteration_clock {
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    double per_iteration(const benchmark::State &s) const {
        double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        return s.iterations() ? secs / (double)s.iterations() : 0;
    }
};

inline std::map<std::string, double> &ours_per_iteration() {
    static std::map<std::string, double> m;
    return m;
}

inline void keep_ours(const std::string &key, double per_iteration) { ours_per_iteration()[key] = per_iteration; }

inline void report_ratio(benchmark::State &s, const std::string &key, double library_per_iteration) {
    auto it = ours_per_iteration().find(key);
    if (it != ours_per_iteration().end() && it->second > 0)
        s.counters["ours_x_faster"] = library_per_iteration / it->second;
}

// The plainest peer of a drawn 512 x 256 frame: clearing its pixels, reported against ours.
inline void frame_memset_peer(benchmark::State &s, const char *key) {
    static unsigned frame[512 * 256];
    iteration_clock clock;
    for (auto _ : s) {
        std::memset(frame, 0, sizeof frame);
        benchmark::DoNotOptimize(frame);
        benchmark::ClobberMemory();
    }
    report_ratio(s, key, clock.per_iteration(s));
}
