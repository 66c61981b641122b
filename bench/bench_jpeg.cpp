// JPEG decoding against libjpeg-turbo through its API on the same files in one run: pictures
// libjpeg-turbo encoded (photograph-like, 4:2:0 and 4:4:4, baseline and progressive, grey).
// Each picture's BM_Jpeg runs just before its BM_Libjpeg twin, which reports ours_x_faster
// (the library's time per picture over ours).
#include "pack/jpeg.h"

#include "bench_ratio.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <jpeglib.h>

#include <random>
#include <vector>

namespace {

struct sample {
    const char *name;
    int channels, h_sampling, quality;
    bool progressive;
};

constexpr sample SAMPLES[] = {
    {"1280x720 4:2:0 q85", 3, 2, 85, false},
    {"1280x720 4:4:4 q95", 3, 1, 95, false},
    {"1280x720 4:2:0 q85 progressive", 3, 2, 85, true},
    {"1280x720 grey q85", 1, 1, 85, false},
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
    const int w = 1280, h = 720;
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

void BM_Jpeg(benchmark::State &state) {
    const std::vector<u8> &f = file((int)state.range(0));
    iteration_clock clock;
    for (auto _ : state) {
        mivo_image img;
        if (!mivo_jpeg_decode(f.data(), f.size(), &img)) state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(img.pixels);
        mivo_free(img.pixels);
    }
    keep_ours(SAMPLES[state.range(0)].name, clock.per_iteration(state));
    state.SetLabel(SAMPLES[state.range(0)].name);
    state.counters["bytes"] = (double)f.size();
}

// libjpeg-turbo's default decode (accurate integer transform, smooth upsampling) into a new RGB
// or grey buffer.
void BM_Libjpeg(benchmark::State &state) {
    const std::vector<u8> &f = file((int)state.range(0));
    iteration_clock clock;
    for (auto _ : state) {
        jpeg_decompress_struct d{};
        jpeg_error_mgr err{};
        d.err = jpeg_std_error(&err);
        jpeg_create_decompress(&d);
        jpeg_mem_src(&d, f.data(), f.size());
        jpeg_read_header(&d, TRUE);
        jpeg_start_decompress(&d);
        size_t stride = (size_t)d.output_width * d.output_components;
        // A new buffer per picture, as ours returns one.
        u8 *out = (u8 *)malloc(stride * d.output_height);
        while (d.output_scanline < d.output_height) {
            JSAMPROW row = out + d.output_scanline * stride;
            jpeg_read_scanlines(&d, &row, 1);
        }
        jpeg_finish_decompress(&d);
        jpeg_destroy_decompress(&d);
        benchmark::DoNotOptimize(out);
        free(out);
    }
    report_ratio(state, SAMPLES[state.range(0)].name, clock.per_iteration(state));
    state.SetLabel(SAMPLES[state.range(0)].name);
    state.counters["bytes"] = (double)f.size();
}
BENCHMARK(BM_Jpeg)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Libjpeg)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Jpeg)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Libjpeg)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Jpeg)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Libjpeg)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Jpeg)->Arg(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Libjpeg)->Arg(3)->Unit(benchmark::kMillisecond);

}  // namespace
