// bench_attack.cpp -- attack effects: drawing 700 quads a side (current state interpolated toward
// the look-ahead), catching up a 64-step backlog, one look-ahead copy, and a software frame
// with both attacks against the same frame without them ("with_over_without").
#include <benchmark/benchmark.h>

#include <lua.hpp>

#include <chrono>
#include <memory>

#include "game/battle.h"
#include "gfx/gfx.h"
#include "model/scene.h"
#include "script/host.h"
#include "script/script.h"
#include "stagescript/attack.h"
#include "stagescript/effect.h"
#include "util/math.h"

namespace {

// 700 billboards a side (flat-shaded discs would be 16 quads each) circling on the screen.
const char *MODULE = R"(
package.loaded.bench_fx = (function()
  local M = {}
  function M.frame(self, ctx, dt)
    self.t = (self.t or 0) + dt
    if not self.h then self.h = mivo.draw.quads(700) end
    for i = 1, 700 do
      local a = i * 37 + self.t * 8
      local x = mivo.math.cos(a) // 8 + (i % 20) * 20 - 200
      local y = mivo.math.sin(a) // 10 + (i // 20) * 6 - 100
      mivo.draw.quad(self.h, i, x, y, 2000, x + 30, y, 2000, x, y + 30, 2000, x + 30, y + 30, 2000,
                     0, 15, 0, 15, 128, 0, i % 4, true, true)
    end
  end
  function M.active(self) return true end
  return M
end)()
)";

// Everything the attack benchmarks share. The world and the effects hold pointers into these
// members, so they have to live as long as the benchmarks run.
struct env {
    mivo_script *s = nullptr;
    std::unique_ptr<mivo_scene> sc{new mivo_scene()};
    std::unique_ptr<mivo_battle_state> b{new mivo_battle_state()};
    std::unique_ptr<mivo_attack_stage> st{new mivo_attack_stage()};
    mivo_attack_layout art{};
    mivo_attack_world w{};
    mivo_renderer *r = mivo_gfx_create(512, 256);

    env() {
        s = mivo_script_create(nullptr, 0);
        mivo_host_set_runtime(s);
        mivo_effect_api_install(mivo_script_state(s));
        // Puts the module's table in package.loaded, where a require of bench_fx finds it without
        // a file. It has to run before the effects are made by that name below.
        mivo_script_run_string(s, MODULE, "=bench");
        mivo_scene_init(sc.get());
        sc->cam.view = mat_identity();
        // A fixed state, so that each run of the program starts from the same random sequence.
        b->ctx.rng.state = 1;
        const mivo_attack_layout *arts[2] = {&art, &art};
        int dancers[2] = {-1, -1};
        mivo_attack_stage_init(st.get(), dancers, arts, 0);
        mivo_effect_make(&st->attack[0], "bench_fx", "");
        mivo_effect_make(&st->attack[1], "bench_fx", "");
        mivo_effect_set_shared_rng(&b->ctx.rng);
        w.scene = sc.get();
        w.battle = b.get();
        w.shown = true;
        w.loaded[0] = w.loaded[1] = true;
        w.between = true;
        // Halfway between the current state and the look-ahead, so drawing has to interpolate.
        w.blend = 0.5f;
        w.attack_tex[0] = w.attack_tex[1] = 1;
        w.tick = 2;
        // One step before any timing, so the drawing benchmarks start with effects that have
        // already run.
        mivo_attack_step(st.get(), &w);
    }
};

// Built on first use and then shared, so a benchmark that changes the world must put it back for
// the next one.
env &the_env() {
    static env e;
    return e;
}

void BM_Draw700QuadsASide(benchmark::State &state) {
    env &e = the_env();
    int n = 0;
    for (auto _ : state) {
        n = mivo_attack_stage_quads(e.st.get(), &e.w, 0);
        benchmark::DoNotOptimize(n);
    }
    // The count of the last pass, shown so that a time taken while few or no quads were drawn can
    // be recognised.
    state.counters["quads"] = n;
}
BENCHMARK(BM_Draw700QuadsASide)->Unit(benchmark::kMicrosecond);

void BM_Backlog64Steps(benchmark::State &state) {
    env &e = the_env();
    for (auto _ : state) {
        // Winds the stage back on every pass; otherwise only the first pass would have a backlog.
        // From 0 to 128 at two ticks a step makes the 64 steps.
        e.st->attack_tick = 0;
        e.w.tick = 128;
        mivo_attack_step(e.st.get(), &e.w);
    }
    // Restores the tick that the constructor set, which the later benchmarks share.
    e.w.tick = 2;
}
BENCHMARK(BM_Backlog64Steps)->Unit(benchmark::kMicrosecond);

void BM_OneLookAheadCopy(benchmark::State &state) {
    env &e = the_env();
    // Each pass overwrites the same look-ahead slot, next[0].
    for (auto _ : state) mivo_attack_ahead(e.st.get(), &e.w, 0, &e.st->next[0], 2, false);
}
BENCHMARK(BM_OneLookAheadCopy)->Unit(benchmark::kMicrosecond);

// A software frame (clear and finish) alone, then with both attacks drawn.
double frame_seconds(env &e, bool attacks, int frames) {
    auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < frames; i++) {
        mivo_gfx_begin(e.r, 0xFF000000u);
        // Drawn between begin and end, so the two kinds of frame differ by this call alone.
        if (attacks) mivo_attack_stage_draw(e.st.get(), &e.w, e.r);
        mivo_gfx_end(e.r);
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() / frames;
}

void BM_SoftwareFrameWithAttacks(benchmark::State &state) {
    env &e = the_env();
    double with = 0, without = 0;
    for (auto _ : state) {
        // Both kinds are timed in the same pass, so a change in the machine's speed tends to
        // affect both. The benchmark's own time covers all ten frames; the counters give the time
        // of one frame, from the last pass.
        without = frame_seconds(e, false, 5);
        with = frame_seconds(e, true, 5);
    }
    state.counters["with_us"] = with * 1e6;
    state.counters["without_us"] = without * 1e6;
    // A ratio of 1.5 means the attacks add half the cost of a bare frame. The test avoids dividing
    // by zero.
    state.counters["with_over_without"] = without > 0 ? with / without : 0;
}
BENCHMARK(BM_SoftwareFrameWithAttacks)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace
