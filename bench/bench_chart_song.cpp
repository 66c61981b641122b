// The synthesised chart song: a three-minute chart (120 beats a minute at PAL's tick rate)
// rendered at 37,800 Hz, and as the peer the sox tool synthesising three minutes of a five-voice
// sound mixed to stereo 16-bit at the same rate (run as a child; it writes to a pipe that is
// drained). Each reports `x_realtime`, seconds of audio made per second of wall-clock time.
#include "battle/chart_song.h"

#include <benchmark/benchmark.h>

#include <cstdio>

namespace {

constexpr int RATE = 37800;
constexpr f64 SECONDS = 180;

void BM_ChartSong(benchmark::State &state) {
    // 50 ticks a second, 25 ticks a beat: 360 beats after a 2-second start.
    mivo_chart_header h{100, 9000, 360, 0};
    int frames = 0;
    for (auto _ : state) {
        s16 *pcm = mivo_chart_song_make(&h, 50.0, RATE, &frames);
        benchmark::DoNotOptimize(pcm);
        mivo_free(pcm);
    }
    state.counters["x_realtime"] = benchmark::Counter((f64)frames / RATE * (f64)state.iterations(),
                                                      benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ChartSong)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SoxSynthPeer(benchmark::State &state) {
    size_t bytes = 0;
    for (auto _ : state) {
        FILE *p = popen("sox -r 37800 -c 5 -n -b 16 -t raw - synth 180 triangle 110 sine 220 sine 277 "
                        "square 330 pinknoise remix 1,2,3 3,4,5 vol 0.3 2>/dev/null",
                        "r");
        if (!p) {
            state.SkipWithError("sox cannot be started");
            return;
        }
        static char buf[1 << 16];
        bytes = 0;
        for (size_t got; (got = fread(buf, 1, sizeof buf, p)) > 0;) bytes += got;
        if (pclose(p) != 0 || bytes != (size_t)(SECONDS * RATE) * 4) {
            state.SkipWithError("sox failed");
            return;
        }
    }
    state.counters["x_realtime"] =
        benchmark::Counter(SECONDS * (f64)state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SoxSynthPeer)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
