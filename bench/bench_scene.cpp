// Scene frame in software: the whole synthetic scene (stage mesh, floor, panorama, stage
// drawing, two posed dancers with shadows, a companion) at 512 x 256 and 1920 x 1080. Counters:
// the pass's emission time and the rasteriser's time (ordering and drawing) per frame, and for
// each measure group its share of the frame: its emission time plus the time the rasteriser
// takes for its polygons alone.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "fixtures/scene_fixture.h"

namespace {

using clock_type = std::chrono::steady_clock;

struct group_timer {
    int group = MIVO_GROUP_NONE;
    clock_type::time_point since;
    double emit_s[MIVO_GROUP_COUNT] = {};
    std::vector<mivo_poly> polys[MIVO_GROUP_COUNT];
    bool keep = false;
    void switch_to(int g) {
        clock_type::time_point now = clock_type::now();
        if (group >= 0) emit_s[group] += std::chrono::duration<double>(now - since).count();
        group = g, since = now;
    }
    static void on_group(void *u, int g) { ((group_timer *)u)->switch_to(g); }
    static void on_poly(void *u, const mivo_poly *p) {
        group_timer *t = (group_timer *)u;
        if (t->keep && t->group >= 0) t->polys[t->group].push_back(*p);
    }
};

double seconds_since(clock_type::time_point t0) {
    return std::chrono::duration<double>(clock_type::now() - t0).count();
}

void BM_SceneFrame(benchmark::State &state) {
    int w = (int)state.range(0), h = (int)state.range(1);
    scene_fixture f(w, h);
    if (!f.error.empty()) {
        state.SkipWithError(f.error.c_str());
        return;
    }
    group_timer t;
    // One frame with the polygons kept by group, for the rasteriser's share of each.
    t.keep = true;
    mivo_emit_set_sink(f.s->emitter, group_timer::on_poly, &t);
    mivo_scene_set_group_observer(group_timer::on_group, &t);
    f.frame();
    mivo_emit_set_sink(f.s->emitter, nullptr, nullptr);
    t.keep = false;
    for (double &e : t.emit_s) e = 0;

    double pass_s = 0, raster_s = 0;
    for (auto _ : state) {
        mivo_gfx_begin(f.r, 0x203040);
        clock_type::time_point t0 = clock_type::now();
        mivo_scene_render(f.s.get(), f.r);
        clock_type::time_point t1 = clock_type::now();
        mivo_gfx_end(f.r);
        pass_s += std::chrono::duration<double>(t1 - t0).count();
        raster_s += seconds_since(t1);
        benchmark::DoNotOptimize(mivo_gfx_pixels(f.r)[0]);
    }
    mivo_scene_set_group_observer(nullptr, nullptr);
    double n = (double)state.iterations();

    // Each group's polygons drawn alone, as often as the frame was.
    double group_raster_s[MIVO_GROUP_COUNT] = {};
    int reps = (int)std::min(n, 50.0);
    for (int g = 0; g < MIVO_GROUP_COUNT; g++) {
        if (t.polys[g].empty()) continue;
        clock_type::time_point t0 = clock_type::now();
        for (int k = 0; k < reps; k++) {
            mivo_gfx_begin(f.r, 0x203040);
            for (const mivo_poly &p : t.polys[g]) mivo_gfx_submit(f.r, &p);
            mivo_gfx_end(f.r);
        }
        group_raster_s[g] = seconds_since(t0) / reps;
    }
    double frame_s = (pass_s + raster_s) / n, parts = 0;
    for (int g = 0; g < MIVO_GROUP_COUNT; g++) parts += t.emit_s[g] / n + group_raster_s[g];
    state.counters["frame_ms"] = frame_s * 1e3;
    state.counters["pass_ms"] = pass_s / n * 1e3;
    state.counters["raster_ms"] = raster_s / n * 1e3;
    for (int g = MIVO_GROUP_STAGE; g <= MIVO_GROUP_COMPANION2; g++) {
        double part = t.emit_s[g] / n + group_raster_s[g];
        if (part > 0 && parts > 0) state.counters[std::string("share_") + mivo_gfx_group_names[g]] = part / parts;
    }
}

}  // namespace

BENCHMARK(BM_SceneFrame)->Args({512, 256})->Args({1920, 1080})->Unit(benchmark::kMillisecond);
