// JPEG decoding against libjpeg-turbo through its API on the same files in one run: pictures
// libjpeg-turbo encoded (photograph-like, 4:2:0 and 4:4:4, baseline and progressive, grey).
// Each picture's BM_Jpeg runs just before its BM_Libjpeg twin, which reports ours_x_faster
// (the library's time per picture over ours): once with a new picture buffer per call on both
// sides, once ("kept") with our decoder record and the library's output buffer kept across calls.
// The turn-about comparisons run again with our kernels capped at AVX2 where the processor has
// AVX-512, since many players' machines have only AVX2.
#include "pack/cpu_features.h"
#include "pack/jpeg.h"

#include "bench_ratio.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <jpeglib.h>

#include <random>
#include <string>
#include <vector>

namespace {

struct sample {
    const char *name;
    int w, h, channels, h_sampling, quality;
    bool progressive;
};

constexpr sample SAMPLES[] = {
    {"1280x720 4:2:0 q85", 1280, 720, 3, 2, 85, false},
    {"1280x720 4:4:4 q95", 1280, 720, 3, 1, 95, false},
    {"1280x720 4:2:0 q85 progressive", 1280, 720, 3, 2, 85, true},
    {"1280x720 grey q85", 1280, 720, 1, 1, 85, false},
    {"1024x768 4:2:0 q85 progressive", 1024, 768, 3, 2, 85, true},
    {"1024x768 4:4:4 q95", 1024, 768, 3, 1, 95, false},
};

std::vector<u8> photo(int w, int h, int channels) {
    std::vector<u8> px((size_t)w * h * channels);
    std::mt19937 rng(1);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            int dx = x - 600, dy = y - 330;
            int blob = dx * dx + dy * dy < 220 * 220 ? 60 : 0;
            for (int c = 0; c < channels; c++)
                px[((size_t)y * w + x) * channels + c] =
                    (u8)((x / 5 + y / 7 * (c + 1) + blob * c + ((x / 40 + y / 30) % 2) * 25) +
                         (int)(rng() % 9) - 4);
        }
    return px;
}

std::vector<u8> encode(const sample &s) {
    const int w = s.w, h = s.h;
    std::vector<u8> px = photo(w, h, s.channels);
    jpeg_compress_struct c{};
    jpeg_error_mgr err{};
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char *mem = nullptr;
    unsigned long len = 0;
    jpeg_mem_dest(&c, &mem, &len);
    c.image_width = w;
    c.image_height = h;
    c.input_components = s.channels;
    c.in_color_space = s.channels == 1 ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, s.quality, TRUE);
    if (s.channels == 3) {
        c.comp_info[0].h_samp_factor = s.h_sampling;
        c.comp_info[0].v_samp_factor = s.h_sampling;
    }
    if (s.progressive) jpeg_simple_progression(&c);
    jpeg_start_compress(&c, TRUE);
    while (c.next_scanline < c.image_height) {
        JSAMPROW row = &px[(size_t)c.next_scanline * w * s.channels];
        jpeg_write_scanlines(&c, &row, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    std::vector<u8> out(mem, mem + len);
    free(mem);
    return out;
}

const std::vector<u8> &file(int i) {
    static std::vector<u8> files[std::size(SAMPLES)];
    if (files[i].empty()) files[i] = encode(SAMPLES[i]);
    return files[i];
}

// The picture's name, and with "kept" the key of the decodes that reuse their buffers.
std::string key(const benchmark::State &state, bool kept) {
    return std::string(SAMPLES[state.range(0)].name) + (kept ? " kept" : "");
}

// Range 1: 0 a new picture each call, 1 through a decoder record that keeps its buffers.
void BM_Jpeg(benchmark::State &state) {
    const std::vector<u8> &f = file((int)state.range(0));
    const bool kept = state.range(1) != 0;
    mivo_image_decoder *d = kept ? mivo_image_decoder_create() : nullptr;
    iteration_clock clock;
    for (auto _ : state) {
        mivo_image img;
        if (!mivo_jpeg_decode_with(d, f.data(), f.size(), &img)) state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(img.pixels);
        if (!kept) mivo_free(img.pixels);
    }
    keep_ours(key(state, kept), clock.per_iteration(state));
    mivo_image_decoder_destroy(d);
    state.SetLabel(SAMPLES[state.range(0)].name);
    state.counters["bytes"] = (double)f.size();
}

// libjpeg-turbo's default decode (accurate integer transform, smooth upsampling) of f into a
// new RGB or grey buffer (freed by the caller), or into *kept when that is given.
u8 *libjpeg_decode(const std::vector<u8> &f, std::vector<u8> *kept) {
    jpeg_decompress_struct d{};
    jpeg_error_mgr err{};
    d.err = jpeg_std_error(&err);
    jpeg_create_decompress(&d);
    jpeg_mem_src(&d, f.data(), f.size());
    jpeg_read_header(&d, TRUE);
    jpeg_start_decompress(&d);
    size_t stride = (size_t)d.output_width * d.output_components;
    if (kept) kept->resize(stride * d.output_height);
    u8 *out = kept ? kept->data() : (u8 *)malloc(stride * d.output_height);
    while (d.output_scanline < d.output_height) {
        JSAMPROW row = out + d.output_scanline * stride;
        jpeg_read_scanlines(&d, &row, 1);
    }
    jpeg_finish_decompress(&d);
    jpeg_destroy_decompress(&d);
    return out;
}

// The library into a new buffer per picture, as ours returns one, or (range 1 set) into one
// buffer kept across the calls.
void BM_Libjpeg(benchmark::State &state) {
    const std::vector<u8> &f = file((int)state.range(0));
    const bool kept = state.range(1) != 0;
    std::vector<u8> reused;
    iteration_clock clock;
    for (auto _ : state) {
        u8 *out = libjpeg_decode(f, kept ? &reused : nullptr);
        benchmark::DoNotOptimize(out);
        if (!kept) free(out);
    }
    report_ratio(state, key(state, kept), clock.per_iteration(state));
    state.SetLabel(SAMPLES[state.range(0)].name);
    state.counters["bytes"] = (double)f.size();
}
// Ours (kept decoder) and the library (kept buffer) turn about on the same picture, each
// round timing one decode of each: the ratio of the medians holds on a busy machine. Range 1
// set: our kernels capped at AVX2.
void BM_JpegTurnAbout(benchmark::State &state) {
    const std::vector<u8> &f = file((int)state.range(0));
    const bool capped = state.range(1) != 0;
    mivo_cpu_cap_avx2(capped);
    mivo_image_decoder *d = mivo_image_decoder_create();
    std::vector<u8> reused;
    auto ours = [&] {
        mivo_image img;
        if (!mivo_jpeg_decode_with(d, f.data(), f.size(), &img)) state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(img.pixels);
    };
    auto library = [&] { benchmark::DoNotOptimize(libjpeg_decode(f, &reused)); };
    ours(), library();  // sizes the kept buffers
    turn_about(state, ours, library);
    mivo_cpu_cap_avx2(false);
    mivo_image_decoder_destroy(d);
    state.SetLabel(std::string(SAMPLES[state.range(0)].name) + (capped ? " AVX2" : ""));
}
}  // namespace

// Registered in pairs by hand, so that each of ours runs just before its twin.
int main(int argc, char **argv) {
    for (int i = 0; i < (int)std::size(SAMPLES); i++)
        for (int kept = 0; kept < 2; kept++) {
            benchmark::RegisterBenchmark("BM_Jpeg", BM_Jpeg)->Args({i, kept})->Unit(benchmark::kMillisecond);
            benchmark::RegisterBenchmark("BM_Libjpeg", BM_Libjpeg)->Args({i, kept})->Unit(benchmark::kMillisecond);
        }
    for (int capped = 0; capped < (mivo_cpu_has_avx512() ? 2 : 1); capped++)
        for (int i = 0; i < (int)std::size(SAMPLES); i++)
            benchmark::RegisterBenchmark("BM_JpegTurnAbout", BM_JpegTurnAbout)
                ->Args({i, capped})
                ->Iterations(60)
                ->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
