// bench_renderer.cpp -- the renderer benchmark's frame on the test tree's synthetic scene (a
// stage mesh, floor, panorama, two lit dancers with shadows and a companion): the ENHANCED look
// (the float projection with perspective-correct texels, the soft light model, no fog, meshes
// handed to the GPU) drawn by OpenGL (Mesa's llvmpipe under Xvfb) and by Vulkan (lavapipe),
// each attached as the program's benchmark attaches it (depth mode SCENE after the attach), at
// the program's default size and at 1920 x 1080. Counters: ms per frame (each frame ends with a
// one-pixel read-back, so the GPU's work is counted), "gpu_mesh_faces" (the faces the mesh
// program drew in a frame; 0 means every mesh was emitted on the CPU) and, for Vulkan,
// "vk_over_gl" (its time over OpenGL's at the size). The label says which path drew the meshes.
// Needs a display (xvfb-run).
#include "bench_gpu_window.h"
#include "fixtures/scene_fixture.h"
#include "gfx/gfx_gl.h"
#include "gfx/gfx_vk.h"
#include "shell/window.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <utility>

namespace {

std::map<std::pair<int, int>, double> &gl_times() {
    static std::map<std::pair<int, int>, double> m;
    return m;
}

// Arguments: width, height, back end (0 OpenGL, 1 Vulkan).
void EnhancedFrame(benchmark::State &state) {
    const int w = (int)state.range(0), h = (int)state.range(1);
    const bool vulkan = state.range(2) == 1;
    scene_fixture f(w, h);
    if (!f.error.empty()) {
        state.SkipWithError(f.error.c_str());
        return;
    }
    mivo_scene *s = f.s.get();
    mivo_apply_view(f.r, s, false, true);
    s->light_model = 1;
    s->fog_enabled = false;
    s->persp_texture = true;
    s->gpu_mesh = true;
    char err[256] = "";
    mivo_gl *gl = nullptr;
    mivo_vk *vk = nullptr;
    if (vulkan && bench_vk_getproc()) vk = mivo_vk_create(bench_vk_getproc(), nullptr, 0, w, h, err, sizeof err);
    auto gl_proc = [](const char *name) { return (void *)SDL_GL_GetProcAddress(name); };
    if (!vulkan && bench_gl().ctx) gl = mivo_gl_create(gl_proc, w, h, err, sizeof err);
    if (!gl && !vk) {
        state.SkipWithError(err[0] ? err : vulkan ? "no Vulkan loader" : "no OpenGL context");
        return;
    }
    mivo_bench_attach(f.r, vk ? mivo_vk_backend(vk) : mivo_gl_backend(gl));
    u32 px[1];
    for (int i = 0; i < 4; i++) f.frame();
    mivo_gfx_read_rect(f.r, 0, 0, 1, 1, px, 1);
    int gpu_faces = 0;
    auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state) {
        f.frame();
        mivo_gfx_read_rect(f.r, 0, 0, 1, 1, px, 1);
        gpu_faces = mivo_gfx_mesh_drawn(f.r);
    }
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count() /
                      (double)std::max<benchmark::IterationCount>(state.iterations(), 1);
    mivo_bench_attach(f.r, nullptr);
    mivo_gl_destroy(gl);
    mivo_vk_destroy(vk);
    state.counters["frame_ms"] = ms;
    state.counters["gpu_mesh_faces"] = gpu_faces;
    if (!vulkan) gl_times()[{w, h}] = ms;
    else if (gl_times().count({w, h}) && ms > 0) state.counters["vk_over_gl"] = ms / gl_times()[{w, h}];
    state.SetLabel(gpu_faces > 0 ? "meshes on the GPU" : "meshes on the CPU");
}

}  // namespace

BENCHMARK(EnhancedFrame)
    ->ArgNames({"w", "h", "vk"})
    ->Args({910, 512, 0})
    ->Args({910, 512, 1})
    ->Args({1920, 1080, 0})
    ->Args({1920, 1080, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
