// The software renderer's frame time: console-style scenes of small textured sprites and large
// triangles in the console's 512 x 256 view space, drawn at 512 x 256, 1280 x 720 and
// 1920 x 1080 with 5k, 20k and 100k polygons on 1, 2, 4 and 8 threads. Counters: pixels per
// second of framebuffer, polygons per second, and the process's CPU time per frame (all threads:
// the wall time alone hides work moved to workers on a busy machine). Arguments: width, height, polygons, threads,
// kind (0 sprites 8-24 units, 1 large triangles 15-40 units in radius, 2 a battle-like mix of
// 4-12 unit textured sprites (two thirds) and 3-10 unit Gouraud triangles, half of them textured).
#include "gfx/gfx.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <sys/resource.h>
#include <random>
#include <string>
#include <vector>

namespace {

mivo_texture sprite_sheet() {
    mivo_texture t{};
    t.w = 256, t.h = 256, t.clut_count = 16;
    t.index = (u8 *)mivo_alloc(256 * 256);
    t.clut = (u16 *)mivo_alloc(16 * 256 * 2);
    std::mt19937 rng(3);
    for (int i = 0; i < 256 * 256; i++) t.index[i] = (u8)(((i >> 3) ^ (i >> 11)) & 15);
    for (int i = 0; i < 16 * 256; i++) t.clut[i] = (u16)(i % 16 == 0 ? 0 : (rng() & 0xFFFF));
    return t;
}

std::vector<mivo_poly> scene(int count, int kind, const mivo_view &v, u32 tex) {
    std::mt19937 rng(11);
    auto uni = [&](f32 a, f32 b) { return std::uniform_real_distribution<f32>(a, b)(rng); };
    std::vector<mivo_poly> out((size_t)count);
    for (int n = 0; n < count; n++) {
        mivo_poly &p = out[(size_t)n];
        p = mivo_poly{};
        bool sprite = kind == 0 || (kind == 2 && n % 3 != 0);
        f32 x = uni(0, (f32)v.view_w), y = uni(0, (f32)v.view_h);
        if (sprite) {
            f32 s = std::floor(kind == 2 ? uni(4, 12) : uni(8, 24));
            mivo_poly_quad(&p, std::floor(x), std::floor(y), std::floor(x) + s, std::floor(y) + s);
            f32 u0 = std::floor(uni(0, 200)), v0 = std::floor(uni(0, 200));  // texel centres on pixel centres
            p.u[0] = p.u[3] = u0, p.u[1] = p.u[2] = u0 + s;
            p.v[0] = p.v[1] = v0, p.v[2] = p.v[3] = v0 + s;
            mivo_poly_flat(&p, 128, 128, 128, (s32)(rng() % 4000));
            p.texture = tex;
            p.clut_row = rng() % 16;
            p.blend = n % 7 == 0 ? MIVO_BLEND_ADDITIVE : MIVO_BLEND_OPAQUE;
        } else {
            f32 s = kind == 1 ? uni(15, 40) : uni(3, 10);
            p.nverts = 3;
            for (int i = 0; i < 3; i++) {
                p.x[i] = x + s * std::cos((f32)i * 2.1f + (f32)n), p.y[i] = y + s * std::sin((f32)i * 2.1f + (f32)n);
                p.u[i] = uni(0, 255), p.v[i] = uni(0, 255);
                p.r[i] = (u8)rng(), p.g[i] = (u8)rng(), p.b[i] = (u8)rng();
                p.depth[i] = (s32)(rng() % 4000);
            }
            p.texture = n % 2 ? tex : 0;
            p.clut_row = rng() % 16;
        }
        p.double_sided = true;
    }
    return out;
}

double cpu_seconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return (double)(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + (double)(u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
}

void BM_Frame(benchmark::State &state) {
    int w = (int)state.range(0), h = (int)state.range(1), count = (int)state.range(2);
    int threads = (int)state.range(3), kind = (int)state.range(4);
    setenv("MIVO_RASTER_THREADS", std::to_string(threads).c_str(), 1);
    mivo_renderer *r = mivo_gfx_create(w, h);
    mivo_view v{};
    mivo_view_for(w, h, &v);
    mivo_gfx_set_view(r, v.view_w, v.view_h);
    mivo_gfx_set_view_y0(r, -v.y_shift);
    mivo_gfx_set_ps1_colour(r, true);
    mivo_texture t = sprite_sheet();
    u32 tex = mivo_gfx_upload_texture(r, &t);
    std::vector<mivo_poly> polys = scene(count, kind, v, tex);
    double cpu0 = cpu_seconds();
    for (auto _ : state) {
        mivo_gfx_begin(r, 0);
        for (const mivo_poly &p : polys) mivo_gfx_submit(r, &p);
        mivo_gfx_end(r);
        benchmark::DoNotOptimize(mivo_gfx_pixels(r)[0]);
    }
    state.counters["cpu_ms/frame"] = (cpu_seconds() - cpu0) * 1e3 / (double)state.iterations();
    state.counters["pixels/s"] =
        benchmark::Counter((double)w * h * (double)state.iterations(), benchmark::Counter::kIsRate);
    state.counters["polys/s"] = benchmark::Counter((double)count * (double)state.iterations(), benchmark::Counter::kIsRate);
    mivo_gfx_destroy(r);
    unsetenv("MIVO_RASTER_THREADS");
}

void sizes(benchmark::internal::Benchmark *b) {
    const int dims[3][2] = {{512, 256}, {1280, 720}, {1920, 1080}};
    // 100k large triangles would cover each pixel hundreds of times: sprites only at that count.
    for (int kind : {0, 1})
        for (const auto &d : dims)
            for (int count : {5000, 20000, 100000})
                for (int threads : {1, 2, 4, 8})
                    if (kind == 0 || count < 100000) b->Args({d[0], d[1], count, threads, kind});
}

void battle(benchmark::internal::Benchmark *b) {
    for (int threads : {1, 2, 4, 8}) b->Args({1920, 1080, 5000, threads, 2});
}

}  // namespace

BENCHMARK(BM_Frame)->Apply(battle)->Unit(benchmark::kMillisecond)->UseRealTime()->Name("battle_frame");
BENCHMARK(BM_Frame)->Apply(sizes)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.05);
