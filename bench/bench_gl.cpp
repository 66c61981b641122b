// bench_gl.cpp -- the OpenGL back end on the display's driver (Mesa's llvmpipe under Xvfb) against
// the software rasteriser, the same frame of textured, Gouraud and blended polygons at 512 x 256
// and 1920 x 1080: frame time (each frame ends with a one-pixel read-back, so the GPU's work is
// counted), draw calls and indices per frame for painter's batches and ordered frames. The
// software twin, run last, reports "gl_x_faster" (its time over the painter's GL frame's). The
// Vulkan back end (Mesa's lavapipe) draws the same frames and reports "vk_over_gl" (its time over
// the painter's GL frame's), for painter's batches and ordered frames ("vk_ordered_over_painters");
// the software twin also "vk_x_faster" (over Vulkan's painter's batches) and "gl_ordered_x_faster"
// (over the ordered GL frame's).
#include "gfx/gfx.h"
#include "gfx/gfx_gl.h"
#include "gfx/gfx_vk.h"

#include <SDL3/SDL.h>
#include <SDL3/SDL_vulkan.h>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <map>
#include <random>
#include <vector>

namespace {

struct textures {
    u32 indexed = 0, direct = 0;
};

textures make_textures(mivo_renderer *r) {
    textures t;
    mivo_texture a{};
    a.w = 64, a.h = 64, a.clut_count = 4;
    a.index = (u8 *)mivo_alloc(64 * 64);
    a.clut = (u16 *)mivo_alloc(4 * 256 * 2);
    std::mt19937 rng(3);
    for (int i = 0; i < 64 * 64; i++) a.index[i] = (u8)rng();
    for (int i = 0; i < 4 * 256; i++) a.clut[i] = (u16)(i % 31 == 0 ? 0 : i % 13 == 0 ? 0x8000 | rng() : rng() & 0x7FFF);
    t.indexed = mivo_gfx_upload_texture(r, &a);
    mivo_texture d{};
    d.w = d.h = 32, d.direct = true;
    d.rgba = (u8 *)mivo_alloc(32 * 32 * 4);
    for (int i = 0; i < 32 * 32 * 4; i++) d.rgba[i] = (u8)rng();
    for (int i = 0; i < 32 * 32; i++) d.rgba[i * 4 + 3] = i % 9 == 0 ? 0 : i % 5 == 0 ? 254 : 255;
    t.direct = mivo_gfx_upload_texture(r, &d);
    return t;
}

// 3000 polygons a frame across the view (a scene's worth at the console's scale).
std::vector<mivo_poly> scene(int w, int h, const textures &t) {
    std::mt19937 rng(11);
    auto uni = [&](f32 a, f32 b) { return std::uniform_real_distribution<f32>(a, b)(rng); };
    std::vector<mivo_poly> v;
    for (int n = 0; n < 3000; n++) {
        mivo_poly p{};
        p.nverts = rng() % 3 ? 4 : 3;
        f32 cx = uni(0, (f32)w), cy = uni(0, (f32)h), sz = uni(4, (f32)w / 16);
        for (int i = 0; i < p.nverts; i++) {
            f32 a = (f32)i * 1.57f + uni(-0.3f, 0.3f);
            p.x[i] = cx + sz * std::cos(a), p.y[i] = cy + sz * std::sin(a);
            p.u[i] = uni(0, 64), p.v[i] = uni(0, 64);
            p.r[i] = (u8)rng(), p.g[i] = (u8)rng(), p.b[i] = (u8)rng();
            p.depth[i] = (s32)(rng() % 4000);
        }
        int k = (int)(rng() % 4);
        p.texture = k == 0 ? 0 : k == 3 ? t.direct : t.indexed;
        p.clut_row = rng() % 4;
        p.blend = rng() % 5 == 0 ? MIVO_BLEND_ADDITIVE : MIVO_BLEND_OPAQUE;
        v.push_back(p);
    }
    return v;
}

struct gl_window {
    SDL_Window *win = nullptr;
    SDL_GLContext ctx = nullptr;
    gl_window() {
        if (!SDL_Init(SDL_INIT_VIDEO)) return;
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
        win = SDL_CreateWindow("bench", 64, 64, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        if (win) ctx = SDL_GL_CreateContext(win);
    }
};

gl_window &window() {
    static gl_window w;
    return w;
}

std::map<std::pair<int, int>, double> &gl_times() {
    static std::map<std::pair<int, int>, double> m;
    return m;
}
std::map<std::pair<int, int>, double> &gl_ordered_times() {
    static std::map<std::pair<int, int>, double> m;
    return m;
}
std::map<std::pair<int, int>, double> &vk_times() {
    static std::map<std::pair<int, int>, double> m;
    return m;
}

mivo_vk_getproc vk_getproc() {
    static mivo_vk_getproc p = [] {
        if (!SDL_WasInit(SDL_INIT_VIDEO) && !SDL_Init(SDL_INIT_VIDEO)) return (mivo_vk_getproc) nullptr;
        if (!SDL_Vulkan_LoadLibrary(nullptr)) return (mivo_vk_getproc) nullptr;
        return reinterpret_cast<mivo_vk_getproc>(SDL_Vulkan_GetVkGetInstanceProcAddr());
    }();
    return p;
}

// mode: 0 software, 1 GL painter's batches, 2 GL ordered frames, 3 Vulkan painter's batches, 4
// Vulkan ordered frames.
void run(benchmark::State &state, int mode) {
    int w = (int)state.range(0), h = (int)state.range(1);
    mivo_renderer *r = mivo_gfx_create(w, h);
    mivo_gl *gl = nullptr;
    mivo_vk *vk = nullptr;
    if (mode >= 3) {
        char err[256] = "no Vulkan loader";
        setenv("MIVO_VK_ORDER", mode == 4 ? "1" : "0", 1);
        if (vk_getproc()) vk = mivo_vk_create(vk_getproc(), nullptr, 0, w, h, err, sizeof err);
        unsetenv("MIVO_VK_ORDER");
        if (!vk) {
            state.SkipWithError(err);
            mivo_gfx_destroy(r);
            return;
        }
        mivo_gfx_attach_vk(r, vk);
    } else if (mode) {
        if (!window().ctx) {
            state.SkipWithError("no OpenGL context");
            mivo_gfx_destroy(r);
            return;
        }
        setenv("MIVO_GL_ORDER", mode == 2 ? "1" : "0", 1);
        char err[256];
        gl = mivo_gl_create([](const char *n) { return (void *)SDL_GL_GetProcAddress(n); }, w, h, err, sizeof err);
        unsetenv("MIVO_GL_ORDER");
        if (!gl) {
            state.SkipWithError(err);
            mivo_gfx_destroy(r);
            return;
        }
        mivo_gfx_attach_gl(r, gl);
    }
    textures t = make_textures(r);
    std::vector<mivo_poly> polys = scene(w, h, t);
    u32 px[1];
    auto frame = [&] {
        mivo_gfx_begin(r, 0x102030);
        for (const mivo_poly &p : polys) mivo_gfx_submit_front(r, &p);
        mivo_gfx_end(r);
        mivo_gfx_read_rect(r, 0, 0, 1, 1, px);
    };
    // Two frames first: the driver compiles its pipeline variants on first use.
    frame();
    frame();
    if (gl) mivo_gl_take_stats(gl, nullptr, nullptr);
    if (vk) mivo_vk_take_stats(vk, nullptr, nullptr);
    u32 draws = 0, verts = 0, frames = 0;
    auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state) {
        frame();
        benchmark::DoNotOptimize(px[0]);
        if (gl) {
            u32 d, v;
            mivo_gl_take_stats(gl, &d, &v);
            draws += d, verts += v;
        }
        if (vk) {
            u32 d, v;
            mivo_vk_take_stats(vk, &d, &v);
            draws += d, verts += v;
        }
        frames++;
    }
    double per = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() / std::max(frames, 1u);
    if (mode == 1) gl_times()[{w, h}] = per;
    if (mode == 2) gl_ordered_times()[{w, h}] = per;
    if (mode == 3) vk_times()[{w, h}] = per;
    if (mode >= 3 && gl_times().count({w, h})) state.counters["vk_over_gl"] = per / gl_times()[{w, h}];
    if (mode == 4 && vk_times().count({w, h})) state.counters["vk_ordered_over_painters"] = per / vk_times()[{w, h}];
    if (mode == 0 && gl_times().count({w, h})) state.counters["gl_x_faster"] = per / gl_times()[{w, h}];
    if (mode == 0 && vk_times().count({w, h})) state.counters["vk_x_faster"] = per / vk_times()[{w, h}];
    if (mode == 0 && gl_ordered_times().count({w, h}))
        state.counters["gl_ordered_x_faster"] = per / gl_ordered_times()[{w, h}];
    if (gl || vk) {
        state.counters["draws"] = (double)draws / std::max(frames, 1u);
        state.counters["indices"] = (double)verts / std::max(frames, 1u);
    }
    mivo_gfx_attach_gl(r, nullptr);
    mivo_gl_destroy(gl);
    mivo_vk_destroy(vk);
    mivo_gfx_destroy(r);
}

void BM_GlPainters(benchmark::State &s) { run(s, 1); }
void BM_GlOrdered(benchmark::State &s) { run(s, 2); }
void BM_Vulkan(benchmark::State &s) { run(s, 3); }
void BM_VulkanOrdered(benchmark::State &s) { run(s, 4); }
void BM_Software(benchmark::State &s) { run(s, 0); }

}  // namespace

BENCHMARK(BM_GlPainters)->Args({512, 256})->Args({1920, 1080})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GlOrdered)->Args({512, 256})->Args({1920, 1080})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Vulkan)->Args({512, 256})->Args({1920, 1080})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_VulkanOrdered)->Args({512, 256})->Args({1920, 1080})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Software)->Args({512, 256})->Args({1920, 1080})->Unit(benchmark::kMillisecond)->UseRealTime();
