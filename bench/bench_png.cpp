// PNG against libpng on the same pictures: decode time of files libpng wrote, the spread of
// fifteen decodes in a row, and the size of our encoding against libpng's default compression.
// The "bytes" counter is the file size.
#include "pack/png.h"

#include "bench_ratio.h"

#include <benchmark/benchmark.h>
#include <png.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <sys/resource.h>
#include <time.h>
#include <vector>

namespace {

struct picture {
    u32 w, h;
    int channels;
    std::vector<u8> px;
};

// A photograph-like RGB picture: gradients, soft shapes and sensor noise.
const picture &photo() {
    static picture p = [] {
        picture q{1024, 768, 3, {}};
        q.px.resize((size_t)q.w * q.h * 3);
        std::mt19937 rng(1);
        for (u32 y = 0; y < q.h; y++)
            for (u32 x = 0; x < q.w; x++) {
                int dx = (int)x - 500, dy = (int)y - 380;
                int blob = (dx * dx + dy * dy) < 200 * 200 ? 60 : 0;
                for (int c = 0; c < 3; c++)
                    q.px[((size_t)y * q.w + x) * 3 + c] =
                        (u8)((x / 5 + y / 7 * (c + 1) + blob * c) + (int)(rng() % 9) - 4);
            }
        return q;
    }();
    return p;
}

// A screenshot-like RGBA picture: flat panels, text-like strokes and a gradient band.
const picture &screen() {
    static picture p = [] {
        picture q{1280, 720, 4, {}};
        q.px.resize((size_t)q.w * q.h * 4);
        for (u32 y = 0; y < q.h; y++)
            for (u32 x = 0; x < q.w; x++) {
                u8 *d = &q.px[((size_t)y * q.w + x) * 4];
                bool panel = (x / 160 + y / 90) % 3 == 0, stroke = ((x * 7 + y * 3) % 23) < 2 && y % 40 < 12;
                d[0] = panel ? 40 : (u8)(x / 5);
                d[1] = stroke ? 250 : panel ? 60 : (u8)(y / 3);
                d[2] = panel ? 90 : 128;
                d[3] = 255;
            }
        return q;
    }();
    return p;
}

std::vector<u8> libpng_encode(const picture &p) {
    png_image img{};
    img.version = PNG_IMAGE_VERSION;
    img.width = p.w;
    img.height = p.h;
    img.format = p.channels == 4 ? PNG_FORMAT_RGBA : p.channels == 3 ? PNG_FORMAT_RGB : PNG_FORMAT_GRAY;
    png_alloc_size_t size = 0;
    png_image_write_to_memory(&img, nullptr, &size, 0, p.px.data(), 0, nullptr);
    std::vector<u8> out(size);
    png_image_write_to_memory(&img, out.data(), &size, 0, p.px.data(), 0, nullptr);
    out.resize(size);
    return out;
}

bool libpng_decode(const std::vector<u8> &file, std::vector<u8> &px, int channels) {
    png_image img{};
    img.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&img, file.data(), file.size())) return false;
    img.format = channels == 4 ? PNG_FORMAT_RGBA : channels == 3 ? PNG_FORMAT_RGB : PNG_FORMAT_GRAY;
    px.resize(PNG_IMAGE_SIZE(img));
    return png_image_finish_read(&img, nullptr, px.data(), 0, nullptr) != 0;
}

void decode_mivo(benchmark::State &state, const picture &p) {
    std::vector<u8> file = libpng_encode(p);
    iteration_clock clock;
    for (auto _ : state) {
        mivo_image img;
        if (!mivo_png_decode(file.data(), file.size(), &img)) state.SkipWithError("decode failed");
        mivo_free(img.pixels);
    }
    keep_ours("decode/" + std::to_string(p.channels), clock.per_iteration(state));
    state.SetBytesProcessed((s64)state.iterations() * (s64)p.px.size());
}

void decode_libpng(benchmark::State &state, const picture &p) {
    std::vector<u8> file = libpng_encode(p), px;
    iteration_clock clock;
    for (auto _ : state)
        if (!libpng_decode(file, px, p.channels)) state.SkipWithError("decode failed");
    report_ratio(state, "decode/" + std::to_string(p.channels), clock.per_iteration(state));
    state.SetBytesProcessed((s64)state.iterations() * (s64)p.px.size());
}

// Fifteen decodes of one picture in a row, each timed: the median, the worst, and the worst over
// the median (the page faults of fresh multi-megabyte buffers show in the worst). Ours through a
// decoder record that keeps its buffers, the library into one pixel buffer kept across calls,
// each after one decode that sizes its buffers. Each decode is timed on the thread's own clock
// (its processor time, page faults included), so a busy machine's preemptions do not count as
// the decoder's; the wall-clock worst is reported beside it. The page faults a decode takes are
// counted too.
constexpr int REPEATS = 15;

long minor_faults() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_minflt;
}

double thread_ms() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return (double)t.tv_sec * 1e3 + (double)t.tv_nsec * 1e-6;
}

template <class F>
void repeats(benchmark::State &state, F decode) {
    double median = 0, worst = 0, wall_median = 0, wall_worst = 0;
    decode();  // the first decode grows the kept buffers; the repetitions follow it
    const long faults = minor_faults();
    for (auto _ : state) {
        std::vector<double> ms, wall;
        for (int i = 0; i < REPEATS; i++) {
            iteration_clock one;
            double t0 = thread_ms();
            if (!decode()) state.SkipWithError("decode failed");
            ms.push_back(thread_ms() - t0);
            wall.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - one.start).count());
        }
        std::sort(ms.begin(), ms.end());
        std::sort(wall.begin(), wall.end());
        median = ms[REPEATS / 2];
        worst = ms.back();
        wall_median = wall[REPEATS / 2];
        wall_worst = wall.back();
    }
    state.counters["median_ms"] = median;
    state.counters["worst_ms"] = worst;
    state.counters["worst_over_median"] = median > 0 ? worst / median : 0;
    state.counters["wall_worst_over_median"] = wall_median > 0 ? wall_worst / wall_median : 0;
    state.counters["faults_per_decode"] = (double)(minor_faults() - faults) / REPEATS / (double)state.iterations();
}

void repeats_mivo(benchmark::State &state, const picture &p) {
    std::vector<u8> file = libpng_encode(p);
    mivo_image_decoder *d = mivo_image_decoder_create();
    repeats(state, [&] {
        mivo_image img;
        return mivo_png_decode_with(d, file.data(), file.size(), &img);
    });
    mivo_image_decoder_destroy(d);
}

void repeats_libpng(benchmark::State &state, const picture &p) {
    std::vector<u8> file = libpng_encode(p), px;
    repeats(state, [&] { return libpng_decode(file, px, p.channels); });
}

void encode_mivo(benchmark::State &state, const picture &p) {
    size_t len = 0;
    for (auto _ : state) {
        u8 *f = mivo_png_encode(p.px.data(), p.w, p.h, p.channels, &len);
        mivo_free(f);
    }
    state.counters["bytes"] = (double)len;
}

void encode_libpng(benchmark::State &state, const picture &p) {
    size_t len = 0;
    for (auto _ : state) len = libpng_encode(p).size();
    state.counters["bytes"] = (double)len;
}

void BM_PngDecodePhoto_Mivo(benchmark::State &s) { decode_mivo(s, photo()); }
void BM_PngDecodePhoto_Libpng(benchmark::State &s) { decode_libpng(s, photo()); }
void BM_PngDecodeScreen_Mivo(benchmark::State &s) { decode_mivo(s, screen()); }
void BM_PngDecodeScreen_Libpng(benchmark::State &s) { decode_libpng(s, screen()); }
void BM_PngRepeatsPhoto_Mivo(benchmark::State &s) { repeats_mivo(s, photo()); }
void BM_PngRepeatsPhoto_Libpng(benchmark::State &s) { repeats_libpng(s, photo()); }
void BM_PngRepeatsScreen_Mivo(benchmark::State &s) { repeats_mivo(s, screen()); }
void BM_PngRepeatsScreen_Libpng(benchmark::State &s) { repeats_libpng(s, screen()); }
void BM_PngEncodePhoto_Mivo(benchmark::State &s) { encode_mivo(s, photo()); }
void BM_PngEncodePhoto_Libpng(benchmark::State &s) { encode_libpng(s, photo()); }
void BM_PngEncodeScreen_Mivo(benchmark::State &s) { encode_mivo(s, screen()); }
void BM_PngEncodeScreen_Libpng(benchmark::State &s) { encode_libpng(s, screen()); }
BENCHMARK(BM_PngDecodePhoto_Mivo)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PngDecodePhoto_Libpng)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PngDecodeScreen_Mivo)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PngDecodeScreen_Libpng)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PngRepeatsPhoto_Mivo)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PngRepeatsPhoto_Libpng)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PngRepeatsScreen_Mivo)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PngRepeatsScreen_Libpng)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PngEncodePhoto_Mivo)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PngEncodePhoto_Libpng)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PngEncodeScreen_Mivo)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PngEncodeScreen_Libpng)->Unit(benchmark::kMillisecond);

}  // namespace
