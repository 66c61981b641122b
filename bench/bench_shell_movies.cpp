// bench_shell_movies.cpp -- the --fmv tool run headless (read, gather, decode every picture and
// the sound) over a 320 x 240 test movie of 60 pictures with 37.8 kHz stereo sound, in pictures
// a second, against ffmpeg decoding the same STR file to its null output (its process start-up,
// measured on a one-picture movie, taken off): fmv_over_ffmpeg is ours over ffmpeg's rate.
#include "shell/movies.h"

#include "fixtures/oracle.h"
#include "fixtures/str_muxer.h"
#include "fixtures/temp_dir.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <fcntl.h>
#include <unistd.h>
#include <cstdio>
#include <string>

namespace {

constexpr int WIDTH = 320, HEIGHT = 240, FRAMES = 60;

struct movie_files {
    temp_dir dir;
    movie_files() {
        write_file_bytes(dir.file("disc/STR/BENCH.STR"), str_mux(str_test_movie(WIDTH, HEIGHT, FRAMES)));
        str_movie one = str_test_movie(WIDTH, HEIGHT, 1);
        one.sound.clear();
        write_file_bytes(dir.file("disc/STR/ONE.STR"), str_mux(one));
    }
};

const movie_files &files() {
    static movie_files f;
    return f;
}

double g_ours_fps = 0;

void BM_FmvHeadless(benchmark::State &state) {
    const std::string disc = files().dir.file("disc");
    // The tool's report lines go to /dev/null while it runs; the benchmark's own output stays.
    fflush(stdout);
    const int saved = dup(1), null_fd = open("/dev/null", O_WRONLY);
    if (null_fd >= 0) dup2(null_fd, 1);
    auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state) benchmark::DoNotOptimize(mivo_run_fmv(disc.c_str(), "BENCH", true, nullptr, 0, nullptr));
    const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    fflush(stdout);
    if (saved >= 0) dup2(saved, 1), close(saved);
    if (null_fd >= 0) close(null_fd);
    g_ours_fps = (double)state.iterations() * FRAMES / secs;
    state.SetItemsProcessed(state.iterations() * FRAMES);
    state.counters["fps"] = g_ours_fps;
}

void BM_FfmpegSameStr(benchmark::State &state) {
    if (!tool_available("ffmpeg")) {
        state.SkipWithError("ffmpeg is not installed");
        return;
    }
    auto run = [](const std::string &path) {
        const auto t0 = std::chrono::steady_clock::now();
        oracle_result r = run_tool({"ffmpeg", "-v", "error", "-threads", "1", "-f", "psxstr", "-i", path, "-f", "null", "-"});
        const double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        return r.ok ? t : -1.0;
    };
    double total = 0;
    for (auto _ : state) {
        const double full = run(files().dir.file("disc/STR/BENCH.STR")), start = run(files().dir.file("disc/STR/ONE.STR"));
        if (full < 0 || start < 0) {
            state.SkipWithError("ffmpeg failed");
            return;
        }
        const double t = full - start > 1e-6 ? full - start : 1e-6;
        total += t;
        state.SetIterationTime(t);
    }
    const double fps = (double)state.iterations() * (FRAMES - 1) / total;
    state.counters["ffmpeg_fps"] = fps;
    if (g_ours_fps > 0) state.counters["fmv_over_ffmpeg"] = g_ours_fps / fps;
}

} // namespace

BENCHMARK(BM_FmvHeadless)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FfmpegSameStr)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
