// bench_draw_pass.cpp -- the shell's own cost of a battle picture. The engine's demo round (no
// disc) on the software renderer at 640 x 480 and 1920 x 1080: one iteration of the drawing pass
// (a battle tick with its stage steps, the posing, the battle picture with HUD and effects)
// beside the bare scene render of the same round on the same renderer (begin, scene, end), as
// battle_over_bare. Headless ticks per second: iterations of the drawing pass at one game frame
// each, as `--speed max` runs them.
#include "shell/draw_pass.h"
#include "shell/input_frame.h"
#include "shell/loop.h"

#include "round/posing.h"
#include "round/setup.h"
#include "battle/state.h"
#include "gfx/gfx.h"
#include "model/render_pass.h"
#include "model/scene.h"
#include "platform/sdl.h"
#include "script/content.h"
#include "script/content_pipeline.h"
#include "script/mods.h"
#include "script/roster.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

namespace {

bool content_ready() {
    static int ready = -1;
    if (ready < 0) {
        const std::string tmp = std::filesystem::temp_directory_path() / "bench_draw_pass_content";
        setenv("MIVO_ENGINE_SCRIPTS", MIVO_SCRIPTS_DIR, 1);
        setenv("MIVO_MODS", (tmp + "/nomods").c_str(), 1);
        mivo_modfiles_reset();
        ready = mivo_content_ensure(nullptr, MIVO_SCRIPTS_DIR, (tmp + "/content").c_str()) ? 1 : 0;
    }
    return ready == 1;
}

// The demo round loaded on a w x h software renderer, driven by an app record and a loop as the
// program's.
struct round_world {
    mivo_app *a = nullptr;
    std::unique_ptr<mivo_app> app{new mivo_app{}};
    std::unique_ptr<mivo_loop> loop{new mivo_loop};
    std::unique_ptr<mivo_scene> scene{new mivo_scene()};
    std::unique_ptr<mivo_battle_state> b{new mivo_battle_state()};
    std::unique_ptr<mivo_battle_setup> s{new mivo_battle_setup()};
    bool ok = false;
    round_world(int w, int h) {
        a = app.get();
        mivo_app_defaults(a);
        a->args.headless = true;
        a->r = mivo_gfx_create(w, h);
        mivo_view v{};
        mivo_view_for(w, h, &v);
        mivo_gfx_set_view(a->r, v.view_w, v.view_h);
        mivo_gfx_set_view_y0(a->r, -v.y_shift);
        mivo_scene_init(scene.get());
        mivo_setup_init(s.get(), nullptr, a->r, scene.get());
        mivo_battle_start(b.get(), nullptr, 12345, mivo_roster_id("DEMA"), 1, mivo_debug_stage_id());
        a->scene = scene.get(), a->battle = b.get(), a->setup = s.get();
        mivo_loop_init(loop.get());
        mivo_flow *f = &loop->flow;
        f->battle = b.get(), f->setup = s.get(), f->r = a->r;
        mivo_shell_round_load_begin(f, -1);
        int done = 0;
        while ((done = mivo_shell_round_load_finish(f)) == 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
        ok = done > 0 && b->running;
    }
    ~round_world() {
        mivo_loop_close(loop.get());
        mivo_setup_free(s.get());
        mivo_battle_free(b.get());
        mivo_scene_free(scene.get());
        mivo_gfx_destroy(a->r);
    }
    // One iteration of the program at one game frame: the drawing pass and the latches.
    void iteration() {
        mivo_draw_pass(a, loop.get(), 1);
        mivo_input_battle(a);
        if (b->phase == MIVO_PHASE_DONE) mivo_restart_round(&loop->flow, -1);
    }
};

void BattleFrameOverBareScene(benchmark::State &state) {
    if (!content_ready()) {
        state.SkipWithError("the engine's content did not load");
        return;
    }
    round_world w((int)state.range(0), (int)state.range(1));
    if (!w.ok) {
        state.SkipWithError("the demo round did not load");
        return;
    }
    double battle_us = 0, bare_us = 0;
    int n = 0;
    for (auto _ : state) {
        u64 t0 = mivo_platform_micros();
        w.iteration();
        u64 t1 = mivo_platform_micros();
        mivo_gfx_begin(w.a->r, 0);
        mivo_scene_render(w.a->scene, w.a->r);
        mivo_gfx_end(w.a->r);
        u64 t2 = mivo_platform_micros();
        battle_us += (double)(t1 - t0), bare_us += (double)(t2 - t1);
        n++;
    }
    state.counters["battle_ms"] = n ? battle_us / n / 1000.0 : 0;
    state.counters["bare_scene_ms"] = n ? bare_us / n / 1000.0 : 0;
    state.counters["battle_over_bare"] = bare_us > 0 ? battle_us / bare_us : 0;
}
BENCHMARK(BattleFrameOverBareScene)->Args({640, 480})->Args({1920, 1080})->Iterations(300)->Unit(benchmark::kMillisecond);

void HeadlessTicksPerSecond(benchmark::State &state) {
    if (!content_ready()) {
        state.SkipWithError("the engine's content did not load");
        return;
    }
    round_world w(640, 480);
    if (!w.ok) {
        state.SkipWithError("the demo round did not load");
        return;
    }
    u64 t0 = mivo_platform_micros();
    u32 ticks = 0;
    for (auto _ : state) {
        const u32 before = w.b->clock.tick;
        w.iteration();
        ticks += w.b->clock.tick > before ? w.b->clock.tick - before : 1;
    }
    const double s = (double)(mivo_platform_micros() - t0) / 1e6;
    state.counters["ticks_per_s"] = s > 0 ? ticks / s : 0;
}
BENCHMARK(HeadlessTicksPerSecond)->Iterations(2000)->Unit(benchmark::kMicrosecond);

} // namespace
