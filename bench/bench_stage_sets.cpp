// bench_stage_sets.cpp -- a stage behaviour's 32 retained sets of 4,096 billboards each, drawn
// between ticks into a frame of the software renderer and of the OpenGL back end (Mesa's
// llvmpipe under Xvfb; each frame ends with a one-pixel read-back), against a frame submitting
// the same polygons directly (captured once from the sets): "ours_x_faster" is the direct
// frame's time over the sets' frame, so 1 - it is about the sets' own share.
#include <benchmark/benchmark.h>

#include <lua.hpp>

#include <cstring>
#include <memory>
#include <vector>

#include "bench_ratio.h"
#include "fixtures/scripted_stage.h"
#include "game/battle.h"
#define MIVO_GL_CONTEXT_NO_GTEST  // a benchmark: no test framework
#include "fixtures/gl_context.h"
#include "gfx/gfx.h"
#include "gfx/gfx_gl.h"
#include "model/emit.h"
#include "model/scene.h"
#include "model/stage.h"
#include "model/stage_behaviours.h"
#include "script/content.h"
#include "script/host.h"
#include "script/script.h"
#include "stagescript/stage_script.h"
#include "stagescript/stagescript.h"
#include "util/math.h"

namespace {

const char *MODULE = R"(
package.loaded.stage_modules = {BS = {{script = 'crowd'}}}
package.loaded.crowd = (function()
  local M = {}
  function M.init(self, ctx)
    self.sets = {}
    for s = 1, 32 do
      local h = mivo.scene.billboards(4096, {otz = 'int'})
      self.sets[s] = h
      for i = 1, 4096 do
        local x, y = (i % 64) * 8 - 256 + s, (i // 64) * 4 - 128
        mivo.scene.billboard(h, i, x, y, 1200 + s * 8, 0, 0, 8, 8, 3, 0, -1, 0, 0)
      end
    end
  end
  function M.frame(self, ctx)
    for s = 1, 32 do
      local h = self.sets[s]
      for i = 1, 4096 do
        mivo.scene.billboard_at(h, i, (i % 64) * 8 - 256 + s + ctx.tick % 3, (i // 64) * 4 - 128, 1200 + s * 8)
      end
    end
  end
  return M
end)()
)";

struct env {
    mivo_script *rt = nullptr;
    std::unique_ptr<mivo_scene> sc{new mivo_scene()};
    std::unique_ptr<mivo_stage> st{new mivo_stage()};
    std::unique_ptr<mivo_battle_state> b{new mivo_battle_state()};
    mivo_battle_setup s{};
    mivo_renderer *r = mivo_gfx_create(512, 256);
    mat4 view = mat_identity();
    std::vector<mivo_poly> captured;

    static void capture(void *u, const mivo_poly *p) { ((env *)u)->captured.push_back(*p); }

    env() {
        rt = mivo_script_create(nullptr, 0);
        mivo_script_set_memory_limit(rt, 512 << 20);
        mivo_host_set_runtime(rt);
        mivo_stagescript_wire();
        mivo_stage_api_install(mivo_script_state(rt));
        mivo_script_run_string(rt, MODULE, "=bench");
        commit_scripted_stage("BS");
        join_scripted_round(&s, sc.get(), st.get(), b.get(), r, 100);
        sc->smooth_props = true;
        mivo_stage_scripts_init(&s, b.get());
        for (u32 t : {100u, 102u}) {
            b->clock.tick = t;
            mivo_stage_scripts_run(&s, b.get(), r, 0, MIVO_STAGE_HOOK_FRAME);
        }
        b->render_sub = 0.5f;
        mivo_emit_set_sink(sc->emitter, capture, this);
        draw_sets();
        mivo_emit_set_sink(sc->emitter, nullptr, nullptr);
        // One frame first, so that neither benchmark pays for the renderer's buffers growing.
        mivo_gfx_begin(r, 0xFF000000u);
        draw_sets();
        mivo_gfx_end(r);
    }
    ~env() {
        mivo_stage_scripts_init(&s, nullptr);
        mivo_host_set_runtime(nullptr);
        mivo_script_destroy(rt);
        s.stage = nullptr;
        sc->stage = nullptr;
        mivo_scene_free(sc.get());
        mivo_gfx_destroy(r);
    }
    void draw_sets() { sc->stage_draw(sc->stage_draw_user, r, &view); }
};

env &E() {
    static env e;
    return e;
}

// Attaches the OpenGL back end to the renderer (true) or leaves the software one; false when
// no context or back end can be made.
bool use_gl(benchmark::State &state, bool on) {
    env &e = E();
    static mivo_gl *gl = nullptr;
    if (!on) {
        mivo_gfx_attach_gl(e.r, nullptr);
        return true;
    }
    static gl_context ctx(GL_KIND_CORE);
    char err[256] = "no OpenGL context";
    if (ctx.ctx && !gl) gl = mivo_gl_create([](const char *n) { return (void *)SDL_GL_GetProcAddress(n); }, 512, 256, err, sizeof err);
    if (!gl) {
        state.SkipWithError(err);
        return false;
    }
    mivo_gfx_attach_gl(e.r, gl);
    return true;
}

void frame(env &e, bool direct) {
    u32 px[1];
    mivo_gfx_begin(e.r, 0xFF000000u);
    if (direct)
        for (const mivo_poly &p : e.captured) mivo_emit_submit(e.sc->emitter, e.r, &p, false);
    else
        e.draw_sets();
    mivo_gfx_end(e.r);
    mivo_gfx_read_rect(e.r, 0, 0, 1, 1, px);
    benchmark::DoNotOptimize(px[0]);
}

void through_sets(benchmark::State &state, bool gl, const char *key) {
    env &e = E();
    if (!use_gl(state, gl)) return;
    frame(e, false);  // the back end's first frame compiles what it needs
    iteration_clock clock;
    for (auto _ : state) frame(e, false);
    keep_ours(key, clock.per_iteration(state));
    state.counters["polygons"] = (double)e.captured.size();
    use_gl(state, false);
}
void direct(benchmark::State &state, bool gl, const char *key) {
    env &e = E();
    if (!use_gl(state, gl)) return;
    frame(e, true);
    iteration_clock clock;
    for (auto _ : state) frame(e, true);
    report_ratio(state, key, clock.per_iteration(state));
    use_gl(state, false);
}

void BM_SoftwareFrameThroughSets(benchmark::State &s) { through_sets(s, false, "software"); }
void BM_SoftwareFrameDirect(benchmark::State &s) { direct(s, false, "software"); }
void BM_LlvmpipeFrameThroughSets(benchmark::State &s) { through_sets(s, true, "gl"); }
void BM_LlvmpipeFrameDirect(benchmark::State &s) { direct(s, true, "gl"); }
BENCHMARK(BM_SoftwareFrameThroughSets)->Unit(benchmark::kMillisecond)->Iterations(8);
BENCHMARK(BM_SoftwareFrameDirect)->Unit(benchmark::kMillisecond)->Iterations(8);
BENCHMARK(BM_LlvmpipeFrameThroughSets)->Unit(benchmark::kMillisecond)->Iterations(8);
BENCHMARK(BM_LlvmpipeFrameDirect)->Unit(benchmark::kMillisecond)->Iterations(8);

}  // namespace
