// bench_gl.cpp -- the OpenGL back end on the display's driver (Mesa's llvmpipe under Xvfb) against
// the software rasteriser, the same frame of textured, Gouraud and blended polygons at 512 x 256
// and 1920 x 1080: frame time (each frame ends with a one-pixel read-back, so the GPU's work is
// counted), draw calls and indices per frame for painter's batches and ordered frames. The
// software twin, run last, reports "gl_x_faster" (its time over the painter's GL frame's). The
// Vulkan back end (Mesa's lavapipe) draws the same frames and reports "vk_over_gl" (its time over
// the painter's GL frame's), for painter's batches and ordered frames ("vk_ordered_over_painters");
// the software twin also "vk_x_faster" (over Vulkan's painter's batches) and "gl_ordered_x_faster"
// (over the ordered GL frame's). Presented frames: a
// frame of a battle picture's weight (300 polygons) drawn and put on a window of the program's
// default size (910 x 512) and of 1920 x 1080 through the platform layer as the program presents
// it (vertical sync off), OpenGL first, then Vulkan with "vk_over_gl" (its time a frame over
// OpenGL's), then Vulkan through its swapchain even on a CPU device (MIVO_VK_SWAPCHAIN=1, the way
// such a device presented before it went through the window's framebuffer surface). The battle's
// picture as the program shows it ("ScaledWindow"): a frame of the default size scaled up to a
// 1920 x 1080 window with a flat layer (the HUD) over it, OpenGL then Vulkan ("vk_over_gl"). Needs a
// display (xvfb-run). On a busy machine the load moves between two benchmarks run one after the
// other, so "VulkanTurnAbout" also draws the painter's frames on both back ends turn about, one
// frame each a round: "ours_x_faster" is OpenGL's median frame over Vulkan's (above 1, Vulkan is
// faster), "best_x_faster" the same of the fastest rounds.
#include "bench_gpu_window.h"
#include "bench_ratio.h"

#include "gfx/gfx.h"
#include "gfx/gfx_gl.h"
#include "gfx/gfx_vk.h"
#include "platform/sdl.h"

#include <SDL3/SDL.h>
#include <SDL3/SDL_vulkan.h>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <tuple>
#include <vector>

#include <sys/resource.h>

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

// `count` polygons a frame across the view (3000: a scene's worth at the console's scale).
std::vector<mivo_poly> scene(int w, int h, const textures &t, int count = 3000) {
    std::mt19937 rng(11);
    auto uni = [&](f32 a, f32 b) { return std::uniform_real_distribution<f32>(a, b)(rng); };
    std::vector<mivo_poly> v;
    for (int n = 0; n < count; n++) {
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

long minor_faults() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_minflt;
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
        if (bench_vk_getproc()) vk = mivo_vk_create(bench_vk_getproc(), nullptr, 0, w, h, err, sizeof err);
        unsetenv("MIVO_VK_ORDER");
        if (!vk) {
            state.SkipWithError(err);
            mivo_gfx_destroy(r);
            return;
        }
        mivo_gfx_attach_vk(r, vk);
    } else if (mode) {
        if (!bench_gl().ctx) {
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

// One back end drawing the painter's frame of bench_gl's scene, for the turn-about.
struct painter {
    mivo_renderer *r = nullptr;
    mivo_gl *gl = nullptr;
    mivo_vk *vk = nullptr;
    std::vector<mivo_poly> polys;
    u32 px[1] = {};

    painter(bool vulkan, int w, int h, char *err, size_t n) {
        r = mivo_gfx_create(w, h);
        setenv(vulkan ? "MIVO_VK_ORDER" : "MIVO_GL_ORDER", "0", 1);
        if (vulkan && bench_vk_getproc()) vk = mivo_vk_create(bench_vk_getproc(), nullptr, 0, w, h, err, n);
        if (!vulkan && bench_gl().ctx)
            gl = mivo_gl_create([](const char *name) { return (void *)SDL_GL_GetProcAddress(name); }, w, h, err, n);
        unsetenv(vulkan ? "MIVO_VK_ORDER" : "MIVO_GL_ORDER");
        if (vk) mivo_gfx_attach_vk(r, vk);
        if (gl) mivo_gfx_attach_gl(r, gl);
        if (!vk && !gl) return;
        polys = scene(w, h, make_textures(r));
        frame();
        frame();
    }
    bool ready() const { return vk || gl; }
    void frame() {
        mivo_gfx_begin(r, 0x102030);
        for (const mivo_poly &p : polys) mivo_gfx_submit_front(r, &p);
        mivo_gfx_end(r);
        mivo_gfx_read_rect(r, 0, 0, 1, 1, px);
    }
    ~painter() {
        mivo_gfx_attach_gl(r, nullptr);
        mivo_gfx_attach_vk(r, nullptr);
        mivo_gl_destroy(gl);
        mivo_vk_destroy(vk);
        mivo_gfx_destroy(r);
    }
};

void run_turn_about(benchmark::State &state) {
    const int w = (int)state.range(0), h = (int)state.range(1);
    char err[256] = "no OpenGL context";
    painter gl(false, w, h, err, sizeof err);
    if (!gl.ready()) {
        state.SkipWithError(err);
        return;
    }
    snprintf(err, sizeof err, "no Vulkan loader");
    painter vk(true, w, h, err, sizeof err);
    if (!vk.ready()) {
        state.SkipWithError(err);
        return;
    }
    // The GL context stays current for the OpenGL frames; Vulkan needs none. The page faults of
    // each side's frames (every thread of the process: the drivers' too) are counted beside the
    // times, as memory a driver takes fresh each frame costs the kernel's time.
    long vk_faults = 0, gl_faults = 0;
    turn_about(
        state,
        [&] {
            long f0 = minor_faults();
            vk.frame();
            vk_faults += minor_faults() - f0;
        },
        [&] {
            long f0 = minor_faults();
            gl.frame();
            gl_faults += minor_faults() - f0;
        });
    if (state.iterations()) {
        state.counters["ours_faults"] = (double)vk_faults / (double)state.iterations();
        state.counters["peer_faults"] = (double)gl_faults / (double)state.iterations();
    }
}

constexpr int WINDOW_POLYGONS = 300;

// OpenGL's time a frame by window size and kind, for the Vulkan run's ratio.
std::map<std::tuple<int, int, bool>, double> &gl_window_times() {
    static std::map<std::tuple<int, int, bool>, double> m;
    return m;
}

// The back end (Vulkan or OpenGL) on a window of its own, as the program opens and presents it.
struct presenter {
    mivo_platform p{};
    mivo_gl *gl = nullptr;
    mivo_vk *vk = nullptr;
    bool open = false;

    // A frame of fw x fh (the window's size when not given) on a window of w x h.
    presenter(mivo_renderer *r, bool vulkan, int w, int h, char *err, size_t n, int fw = 0, int fh = 0) {
        setenv("SDL_AUDIO_DRIVER", "dummy", 0);
        snprintf(err, n, "no window (needs a display)");
        if (fw < 1 || fh < 1) fw = w, fh = h;
        open = vulkan ? mivo_platform_open_vulkan(&p, "bench", w, h) : mivo_platform_open_gl(&p, "bench", w, h);
        if (!open) return;
        mivo_platform_set_window(&p, fw, fh, MIVO_FIT_FIT, MIVO_WINDOW_WINDOWED, w, h);
        mivo_platform_set_vsync(&p, false);
        if (vulkan) {
            u32 ne = 0;
            const char *const *exts = mivo_platform_vk_extensions(&ne);
            vk = mivo_vk_create(reinterpret_cast<mivo_vk_getproc>(mivo_platform_vk_getproc()), exts, (int)ne, fw, fh,
                                err, n);
            void *surface = vk ? mivo_platform_vk_surface(&p, mivo_vk_instance(vk)) : nullptr;
            if (vk && (!surface || !mivo_vk_set_surface(vk, surface, err, n))) {
                mivo_vk_destroy(vk);
                vk = nullptr;
            }
            if (vk) mivo_gfx_attach_vk(r, vk);
        } else {
            gl = mivo_gl_create(mivo_platform_gl_getproc, fw, fh, err, n);
            if (gl) mivo_gfx_attach_gl(r, gl);
        }
    }

    void present() {
        mivo_platform_present_gpu(&p, vk ? mivo_vk_backend(vk) : mivo_gl_backend(gl));
    }

    void close(mivo_renderer *r) {
        mivo_gfx_attach_gl(r, nullptr);
        mivo_gfx_attach_vk(r, nullptr);
        mivo_gl_destroy(gl);
        mivo_vk_destroy(vk);
        if (open) mivo_platform_close(&p);
    }
};

// A frame on a window of w x h presented as the program presents it: the frame the window's own
// size, or with `scaled` the program's battle picture, a frame of the default size (910 x 512)
// scaled up to the window with a flat layer (the HUD) drawn over it at the window's size.
void run_window(benchmark::State &state, bool vulkan, bool scaled = false) {
    const int w = (int)state.range(0), h = (int)state.range(1);
    const int fw = scaled ? 910 : w, fh = scaled ? 512 : h;
    mivo_renderer *r = mivo_gfx_create(fw, fh);
    char err[256];
    presenter out(r, vulkan, w, h, err, sizeof err, fw, fh);
    if (!out.gl && !out.vk) {
        state.SkipWithError(err);
        out.close(r);
        mivo_gfx_destroy(r);
        return;
    }
    if (scaled) mivo_gfx_set_flat_layer(r, w, h);
    textures t = make_textures(r);
    // A battle's picture is a thousand-odd triangles in a few draws: the presentation weighs.
    std::vector<mivo_poly> polys = scene(fw, fh, t, WINDOW_POLYGONS);
    std::vector<mivo_poly> hud;
    for (int i = 0; scaled && i < 24; i++) {
        mivo_poly q{};
        const f32 x = (f32)(20 + (i % 8) * 110) + 0.25f, y = (f32)(10 + (i / 8) * 170) + 0.5f;
        mivo_poly_quad(&q, x, y, x + 90, y + 30);  // frame units, drawn at the window's size
        mivo_poly_flat(&q, (u8)(40 * i), 200, 90, 0);
        q.blend = i % 3 ? MIVO_BLEND_OPAQUE : MIVO_BLEND_ADDITIVE;
        hud.push_back(q);
    }
    auto frame = [&] {
        mivo_gfx_begin(r, 0x102030);
        for (const mivo_poly &p : polys) mivo_gfx_submit_front(r, &p);
        if (!hud.empty() && mivo_gfx_flat_begin(r)) {
            for (const mivo_poly &p : hud) mivo_gfx_submit_front(r, &p);
            mivo_gfx_flat_end(r);
        }
        mivo_gfx_end(r);
        out.present();
    };
    frame();
    frame();
    u32 frames = 0;
    auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state) {
        frame();
        frames++;
    }
    double per = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() / std::max(frames, 1u);
    const std::tuple<int, int, bool> key{w, h, scaled};
    if (!vulkan) gl_window_times()[key] = per;
    else if (gl_window_times().count(key)) state.counters["vk_over_gl"] = per / gl_window_times()[key];
    out.close(r);
    mivo_gfx_destroy(r);
}

void BM_GlPainters(benchmark::State &s) { run(s, 1); }
void BM_GlOrdered(benchmark::State &s) { run(s, 2); }
void BM_Vulkan(benchmark::State &s) { run(s, 3); }
void BM_VulkanOrdered(benchmark::State &s) { run(s, 4); }
void BM_Software(benchmark::State &s) { run(s, 0); }
void BM_VulkanTurnAbout(benchmark::State &s) { run_turn_about(s); }
void BM_GlWindow(benchmark::State &s) { run_window(s, false); }
void BM_VulkanWindow(benchmark::State &s) { run_window(s, true); }
void BM_GlScaledWindow(benchmark::State &s) { run_window(s, false, true); }
void BM_VulkanScaledWindow(benchmark::State &s) { run_window(s, true, true); }
void BM_VulkanSwapchainWindow(benchmark::State &s) {
    setenv("MIVO_VK_SWAPCHAIN", "1", 1);
    run_window(s, true);
    unsetenv("MIVO_VK_SWAPCHAIN");
}

}  // namespace

BENCHMARK(BM_GlPainters)->Args({512, 256})->Args({1920, 1080})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GlOrdered)->Args({512, 256})->Args({1920, 1080})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Vulkan)->Args({512, 256})->Args({1920, 1080})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_VulkanOrdered)->Args({512, 256})->Args({1920, 1080})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Software)->Args({512, 256})->Args({1920, 1080})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_VulkanTurnAbout)->Args({512, 256})->Args({1920, 1080})->MinTime(4.0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GlWindow)->Args({910, 512})->Args({1920, 1080})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_VulkanWindow)->Args({910, 512})->Args({1920, 1080})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_VulkanSwapchainWindow)->Args({910, 512})->Args({1920, 1080})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GlScaledWindow)->Args({1920, 1080})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_VulkanScaledWindow)->Args({1920, 1080})->Unit(benchmark::kMillisecond)->UseRealTime();
