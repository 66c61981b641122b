// The touch controls' input step with ten fingers on the block layout (time per update; nothing
// to compare it with), and the icon set's pictures rendered and encoded: ours against the same
// renders encoded by libpng ("ours_x_faster" on the reference's line).
#include "ui/icons.h"
#include "touch/touch.h"
#include "pack/png.h"

#include "bench_ratio.h"

#include <benchmark/benchmark.h>
#include <png.h>

#include <vector>

namespace {

// One picture to make: its size in pixels, whether it comes from the title or the logo, and the
// fill passed to the renderer.
struct job {
    int w, h;
    bool title;
    f32 fill;
};

// The set's sizes and fills, from a 64 x 48 logo and a 512 x 256 title.
const std::vector<job> JOBS = {{16, 16, false, 1.0f},    {32, 32, false, 0.92f},   {184, 184, false, 0.92f},
                               {256, 256, false, 0.92f}, {48, 48, false, 0.66f},   {192, 192, false, 0.66f},
                               {432, 432, false, 0.58f}, {180, 180, false, 0.88f}, {1438, 810, true, 1.0f},
                               {920, 430, true, 1.0f}};

// The caller owns the pixels and releases them with mivo_icon_free.
mivo_icon_image source(int w, int h) {
    mivo_icon_image im{w, h, (u8 *)mivo_alloc((size_t)w * h * 4)};
    for (int i = 0; i < w * h; i++) {
        u8 *p = im.rgba + 4 * i;
        // A repeatable pattern with every fifth pixel fully transparent, so that alpha varies too.
        // In a 64-wide image pixel 64 gets red 448 - 256 = 192, green 3, blue 0 and alpha 255.
        p[0] = (u8)(i * 7), p[1] = (u8)(i / w * 3), p[2] = (u8)(i % w), p[3] = (u8)(i % 5 ? 255 : 0);
    }
    return im;
}

// Both encoders go through this loop, and rendering is inside the timed part, so the ratio
// compares render plus encode and not encoding alone.
template <typename Encode>
void icon_set(benchmark::State &state, Encode encode) {
    mivo_icon_image logo = source(64, 48), title = source(512, 256);
    for (auto _ : state)
        for (const job &j : JOBS) {
            mivo_icon_image out{};
            mivo_icon_render_wh(j.title ? &title : &logo, j.w, j.h, j.fill, false, !j.title, &out);
            size_t n = encode(out);
            benchmark::DoNotOptimize(n);
            // The picture is released before the next job, so an encoder may use its pixels only
            // during the call.
            mivo_icon_free(&out);
        }
    mivo_icon_free(&logo);
    mivo_icon_free(&title);
}

void BM_IconSet_Mivo(benchmark::State &state) {
    iteration_clock clock;
    icon_set(state, [](const mivo_icon_image &im) {
        size_t n = 0;
        u8 *png = mivo_png_encode(im.rgba, (u32)im.w, (u32)im.h, 4, &n);
        mivo_free(png);
        return n;
    });
    keep_ours("icon_set", clock.per_iteration(state));
}

void BM_IconSet_Libpng(benchmark::State &state) {
    iteration_clock clock;
    std::vector<u8> buf;
    icon_set(state, [&buf](const mivo_icon_image &im) {
        png_image img{};
        img.version = PNG_IMAGE_VERSION;
        img.width = (png_uint_32)im.w, img.height = (png_uint_32)im.h;
        img.format = PNG_FORMAT_RGBA;
        png_alloc_size_t size = 0;
        // With no buffer given, libpng only reports the size needed; the second call writes the
        // file. The row stride of 0 tells it that the rows are tightly packed.
        png_image_write_to_memory(&img, nullptr, &size, 0, im.rgba, 0, nullptr);
        buf.resize(size);
        png_image_write_to_memory(&img, buf.data(), &size, 0, im.rgba, 0, nullptr);
        return (size_t)size;
    });
    report_ratio(state, "icon_set", clock.per_iteration(state));
}

void BM_TouchUpdate(benchmark::State &state) {
    mivo_touch_block blocks[MIVO_TOUCH_ITEMS] = {{0.2f, 0.7f, 0.3f}, {0.8f, 0.7f, 0.3f}, {}, {}};
    mivo_touch_overlay_set_blocks(blocks);
    mivo_touch_overlay ov;
    mivo_touch_overlay_init(&ov, true);
    mivo_touch_finger f[10];
    // Ids run from 1 to 10 and the fingers spread over the 1280 x 720 window: i = 4 gives id 5 at
    // x = 520, y = 240.
    for (int i = 0; i < 10; i++) f[i] = {i + 1, 40 + i * 120, 200 + (i % 3) * 40, false};
    for (auto _ : state) {
        mivo_touch_overlay_update(&ov, 1, f, 10, true, false, 2, true, 1280, 720);
        benchmark::DoNotOptimize(ov.held);
    }
    // The blocks were set without naming an overlay, so they outlive this one and are reset here.
    mivo_touch_overlay_reset();
}

}  // namespace

// Benchmarks run in the order they are registered, and the libpng one needs the time this one
// keeps.
BENCHMARK(BM_IconSet_Mivo)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IconSet_Libpng)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TouchUpdate);
