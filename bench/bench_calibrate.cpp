// The calibration page's clap timing under a simulated clock: 1,000 claps checked by frames of
// 1/60 s with up to 2 ms of jitter; reports the largest gap between the moment a clap starts
// sounding (now + its silence) and its scheduled moment, and the claps skipped.
#include "frontend/calibrate.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <random>

static void BM_ClapTiming(benchmark::State &state) {
    double worst = 0;
    int skipped = 0;
    for (auto _ : state) {
        mivo_calibrate c{};
        mivo_calibrate_open(&c, nullptr, nullptr, 0.0);
        c.value = 120;
        std::mt19937 rng(7);
        std::uniform_real_distribution<double> jitter(-0.002, 0.002);
        const double out = 0.035, pic = 0.017;
        worst = 0;
        int played = 0;
        for (double now = 0; c.next < 1000; now += 1.0 / 60 + jitter(rng)) {
            double wait = 0;
            if (!mivo_calibrate_due(&c, now, out, pic, &wait)) continue;
            int used = c.next - 1;
            worst = std::max(worst, std::fabs(now + wait - mivo_calibrate_clap_time(&c, used, out, pic)));
            played++;
        }
        skipped = 1000 - played;
        benchmark::DoNotOptimize(worst);
        mivo_calibrate_close(&c);
    }
    state.counters["max_error_ms"] = worst * 1000;
    state.counters["skipped"] = skipped;
}
BENCHMARK(BM_ClapTiming);
