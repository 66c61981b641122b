// bench_draw_pass.cpp -- the shell's own cost of a battle picture. The engine's demo round (no
// disc) on the software renderer at 640 x 480 and 1920 x 1080: one iteration of the drawing pass
// (a battle tick with its stage steps, the posing, the battle picture with HUD and effects)
// beside the bare scene render of the same round on the same renderer (begin, scene, end), as
// battle_over_bare. Headless ticks per second: iterations of the drawing pass at one game frame
// each, as `--speed max` runs them.
#include "bench_demo_round.h"

#include "model/render_pass.h"
#include "platform/sdl.h"

#include <benchmark/benchmark.h>

namespace {

// The demo round on a w x h software renderer, run as the program runs a battle at one game
// frame an iteration.
struct round_world : bench_demo_round {
    round_world(int w, int h) : bench_demo_round(w, h) {}
    // One iteration of the program at one game frame: the drawing pass and the latches.
    void iteration() {
        mivo_draw_pass(a, loop.get(), 1);
        mivo_input_battle(a);
        if (b->phase == MIVO_PHASE_DONE) mivo_restart_round(&loop->flow, -1);
    }
};

bool content_ready() { return bench_demo_content_ready("bench_draw_pass_content"); }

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
