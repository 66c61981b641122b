// bench_ratio.h -- the one-run ratio of a comparison: our benchmark keeps its time per
// iteration under a key, and the library's twin on the same data, run after it, reports
// "ours_x_faster" (the library's time over ours; above 1 means ours is faster).
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <map>
#include <string>
#include <vector>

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

// A busy machine's load comes and goes in phases longer than one decode, so two benchmarks run
// one after the other can see different machines. This compares two calls turn about instead:
// each round times ours, then the peer, on the same data; the counters are each side's median
// time, the ratio of the medians (ours_x_faster, above 1 means ours is faster) and the ratio of
// the fastest rounds (best_x_faster: the machine's load only ever adds time).
template <class Ours, class Peer>
void turn_about(benchmark::State &s, Ours ours, Peer peer) {
    using clock = std::chrono::steady_clock;
    auto seconds = [](clock::time_point from) { return std::chrono::duration<double>(clock::now() - from).count(); };
    std::vector<double> a, b;
    for (auto _ : s) {
        clock::time_point t0 = clock::now();
        ours();
        a.push_back(seconds(t0));
        t0 = clock::now();
        peer();
        b.push_back(seconds(t0));
    }
    if (a.empty()) return;
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    double ma = a[a.size() / 2], mb = b[b.size() / 2];
    s.counters["ours_ms"] = ma * 1e3;
    s.counters["peer_ms"] = mb * 1e3;
    if (ma > 0) s.counters["ours_x_faster"] = mb / ma;
    if (a[0] > 0) s.counters["best_x_faster"] = b[0] / a[0];
}
