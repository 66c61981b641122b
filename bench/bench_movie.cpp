// Movies on a 320 x 240 test movie of the moving scene with 37.8 kHz stereo sound: MDEC decoding
// speed in frames per second against ffmpeg decoding the same STR file (its process start-up
// subtracted), and the size of a MOV1 entry against deflate (zlib, level 9) of the CDS1 stream
// and of the raw sectors, with the speeds of packing and unpacking.
#include "fixtures/mdec_encoder.h"
#include "fixtures/oracle.h"
#include "fixtures/str_muxer.h"
#include "fixtures/temp_dir.h"
#include "pack/cds.h"
#include "pack/mdec.h"
#include "pack/mov.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

using bytes = std::vector<u8>;
constexpr int WIDTH = 320, HEIGHT = 240, FRAMES = 60;
constexpr int FFMPEG_REPEATS = 20;  // ffmpeg decodes the movie this many times over in one run

// The movie, an STR file of it played FFMPEG_REPEATS times over (so that ffmpeg's decoding
// outweighs its start-up) and a one-frame STR file to measure that start-up, built once.
struct movie_data {
    str_movie m;
    bytes raw;
    temp_dir dir;
    std::string path, one_path;
    movie_data() : m(str_test_movie(WIDTH, HEIGHT, FRAMES, 4, 2)), raw(str_mux(m)) {
        path = dir.file("movie.str");
        one_path = dir.file("one.str");
        std::string repeated;
        for (int i = 0; i < FFMPEG_REPEATS; i++) repeated.append(raw.begin(), raw.end());
        write_text(path, repeated);
        str_movie one = m;
        one.frames.resize(1);
        one.sound.clear();
        bytes one_raw = str_mux(one);
        write_text(one_path, std::string(one_raw.begin(), one_raw.end()));
    }
};

const movie_data &data() {
    static movie_data d;
    return d;
}

double ours_fps = 0;

size_t deflated(const bytes &b) {
    uLongf len = compressBound(b.size());
    bytes out(len);
    compress2(out.data(), &len, b.data(), b.size(), 9);
    return len;
}

// The bytes a packer hands back, copied out and freed.
template <class F>
bytes take(F pack) {
    size_t size = 0;
    u8 *p = pack(&size);
    bytes b(p, p + size);
    mivo_free(p);
    return b;
}

bytes packed(const bytes &raw) {
    return take([&](size_t *n) { return mivo_movie_pack(raw.data(), (u32)str_sector_count(raw), n); });
}

bytes cds1(const bytes &raw) {
    return take([&](size_t *n) { return mivo_cds_pack(raw.data(), (u32)str_sector_count(raw), n); });
}

void BM_MdecDecode(benchmark::State &state) {
    const movie_data &d = data();
    std::vector<u32> pixels((size_t)WIDTH * HEIGHT);
    auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state) {
        for (const bytes &f : d.m.frames)
            benchmark::DoNotOptimize(mivo_mdec_decode(f.data(), f.size(), WIDTH, HEIGHT, pixels.data()));
    }
    double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    state.SetItemsProcessed(state.iterations() * FRAMES);
    ours_fps = (double)state.iterations() * FRAMES / secs;
    state.counters["fps"] = ours_fps;
}

// ffmpeg's demuxer and MDEC decoder over the same frames, single-threaded, into its null output:
// with argument 0 in its own picture format (no colour conversion), with 1 converted to 32-bit
// RGB as ours are. The time of a one-frame run is taken off each run.
void BM_FfmpegMdec(benchmark::State &state) {
    const movie_data &d = data();
    if (!tool_available("ffmpeg")) {
        state.SkipWithError("ffmpeg is not installed");
        return;
    }
    bool rgb = state.range(0) != 0;
    auto run = [rgb](const std::string &path) {
        std::vector<std::string> argv = {"ffmpeg", "-v", "error", "-threads", "1", "-f", "psxstr",
                                         "-i", path, "-map", "0:v"};
        if (rgb) argv.insert(argv.end(), {"-pix_fmt", "bgra"});
        argv.insert(argv.end(), {"-f", "null", "-"});
        auto t0 = std::chrono::steady_clock::now();
        oracle_result r = run_tool(argv);
        auto t1 = std::chrono::steady_clock::now();
        return r.ok ? std::chrono::duration<double>(t1 - t0).count() : -1.0;
    };
    double total = 0;
    for (auto _ : state) {
        double full = run(d.path), start_up = run(d.one_path);
        if (full < 0 || start_up < 0) {
            state.SkipWithError("ffmpeg failed");
            return;
        }
        double t = full - start_up;
        total += t;
        state.SetIterationTime(t > 1e-6 ? t : 1e-6);
    }
    const int frames = FRAMES * FFMPEG_REPEATS - 1;
    state.SetItemsProcessed(state.iterations() * frames);
    double fps = (double)state.iterations() * frames / total;
    state.counters["ffmpeg_fps"] = fps;
    if (ours_fps > 0) state.counters["ours_over_ffmpeg"] = ours_fps / fps;
}

void BM_MoviePack(benchmark::State &state) {
    const movie_data &d = data();
    u32 sectors = (u32)str_sector_count(d.raw);
    size_t size = 0;
    for (auto _ : state) mivo_free(mivo_movie_pack(d.raw.data(), sectors, &size));
    bytes mov = packed(d.raw), cds = cds1(d.raw);
    size_t raw_z = deflated(d.raw), cds_z = deflated(cds), mov_z = deflated(mov);
    state.SetBytesProcessed(state.iterations() * (s64)d.raw.size());
    state.counters["raw"] = (double)d.raw.size();
    state.counters["deflate_raw"] = (double)raw_z;
    state.counters["cds1"] = (double)cds.size();
    state.counters["deflate_cds1"] = (double)cds_z;
    state.counters["mov1"] = (double)mov.size();
    state.counters["deflate_mov1"] = (double)mov_z;
    state.counters["mov1_over_deflate_cds1"] = (double)mov.size() / (double)cds_z;
    state.counters["mov1_over_deflate_raw"] = (double)mov.size() / (double)raw_z;
    state.counters["deflate_mov1_over_deflate_cds1"] = (double)mov_z / (double)cds_z;
}

void BM_MovieUnpack(benchmark::State &state) {
    const movie_data &d = data();
    size_t size = 0;
    bytes mov = packed(d.raw);
    for (auto _ : state) {
        u8 *out = mivo_movie_unpack(mov.data(), mov.size(), state.range(0) != 0, &size);
        benchmark::DoNotOptimize(out);
        mivo_free(out);
    }
    state.SetItemsProcessed(state.iterations() * FRAMES);
}

void BM_MovieStream(benchmark::State &state) {
    const movie_data &d = data();
    size_t size = 0;
    bytes mov = packed(d.raw);
    for (auto _ : state) {
        mivo_movie_fill *fill = nullptr;
        u8 *out = mivo_movie_unpack_begin(mov.data(), mov.size(), &size, &fill);
        u32 ready = 0;
        while (mivo_movie_fill_next(fill, out, &ready)) {
        }
        mivo_movie_fill_end(fill);
        mivo_free(out);
    }
    state.SetItemsProcessed(state.iterations() * FRAMES);
}

}  // namespace

BENCHMARK(BM_MdecDecode);
BENCHMARK(BM_FfmpegMdec)->Arg(0)->Arg(1)->UseManualTime()->Iterations(5);
BENCHMARK(BM_MoviePack)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MovieUnpack)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MovieStream)->Unit(benchmark::kMillisecond);
