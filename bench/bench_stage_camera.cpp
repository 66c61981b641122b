// The battle camera and the stage behaviours: one director frame (a round's mix of the
// opening, turn cuts, the scoring follow, the result and the finale), one picture's camera step
// through the battle setup, and a stage behaviour's tick hook per instance through the stage
// scripts' pass against a bare lua_pcall of the same function with its arguments at hand
// ("ours_x_faster" = bare time over ours; below 1 is the pass's overhead).
#include "battle/beat.h"
#include "game/camdir.h"
#include "model/scene.h"
#include "model/stage_behaviours.h"
#include "script/content.h"
#include "script/host.h"
#include "script/script.h"
#include "stagescript/battle_camera.h"
#include "stagescript/stage_script.h"

#include <benchmark/benchmark.h>
#include <lua.hpp>

#include <cstring>
#include <memory>
#include <string>

#include "bench_lua_dir.h"
#include "bench_ratio.h"

namespace {

// The stage's Lua list and its content record both get this many entries, and the time of one pass
// is divided by it to give the cost of one hook.
constexpr int INSTANCES = 8;

// A camera director with what it needs to run without a battle: section tables for cuts and
// stages, a random source and an environment. The environment stores a pointer to this object for
// its callbacks, so the object must stay where it was constructed.
struct director {
    mivo_camdir_section cuts[MIVO_CAM_MAX_SECTIONS], stages[MIVO_CAM_MAX_SECTIONS];
    int ncut = 0, nstage = 0;
    u32 seed = 1;
    std::unique_ptr<mivo_camdir> c = std::make_unique<mivo_camdir>();
    mivo_camdir_env e{};

    // A linear congruential step in wrapping 32-bit arithmetic, returning 15 bits from the upper
    // half, so each run sees the same sequence. From seed 1 the state becomes 1103527590 and the
    // result is 16838.
    static int rnd(void *u) {
        director *d = (director *)u;
        d->seed = d->seed * 1103515245u + 12345u;
        return (int)(d->seed >> 16 & 0x7fff);
    }
    // An index outside the loaded sections yields a zeroed section instead of reading past the
    // filled part of the table.
    static mivo_camdir_section cut(void *u, int i) {
        director *d = (director *)u;
        return i >= 0 && i < d->ncut ? d->cuts[i] : mivo_camdir_section{};
    }
    static mivo_camdir_section stage(void *u, int i) {
        director *d = (director *)u;
        return i >= 0 && i < d->nstage ? d->stages[i] : mivo_camdir_section{};
    }
    director() {
        size_t n;
        const u8 *g = mivo_camcuts_generic(&n);
        ncut = mivo_cam_sections(g, n, cuts, MIVO_CAM_MAX_SECTIONS);
        g = mivo_camcuts_intro(&n);
        nstage = mivo_cam_sections(g, n, stages, MIVO_CAM_MAX_SECTIONS);
        // The clearing has to come before the sine and timeline calls and the neutral camera
        // values, since it would wipe whatever they put into the struct.
        memset(c.get(), 0, sizeof *c);
        mivo_camdir_sine(c.get());
        mivo_camdir_beat_timeline(c.get(), 480);
        c->neutral_eye[1] = 752, c->neutral_eye[2] = 4000, c->neutral_target[1] = 752;
        e.dt = 2;
        e.beat_t16 = 120;
        for (int i = 0; i < 2; i++) {
            e.dancer[i].kind = i;
            e.dancer[i].aim_y = 782;
            // The two dancers stand mirrored about x = 0, and the camera's x for each matches its
            // root position.
            e.dancer[i].cam_x = i ? 784 : -784;
            e.dancer[i].root[0] = i ? 784 : -784;
            e.dancer[i].head_y[0] = 1199, e.dancer[i].head_y[1] = 1062;
            e.dancer[i].result_clip = -1;
        }
        // The three callbacks get this pointer back as their first argument and cast it to reach
        // the seed and the section tables, so it is set before the director is started.
        e.user = this;
        e.rand = rnd;
        e.cut_path = cut;
        e.stage_path = stage;
        mivo_camdir_start(c.get(), &e);
    }
    // Frame i of a 1,200-frame round.
    void frame(int i) {
        // The round repeats every 1,200 frames, so a long run keeps mixing all the phases.
        int k = i % 1200;
        // For the first 600 frames the gate steps through 0, 4, 8 and 12, holding each for 60
        // frames: k = 130 gives 2 << 2 = 8. Frames 600 to 699 use 0x100 and the rest 0x200.
        e.beat_gate = k < 600 ? (u32)((k / 60) % 4) << 2 : k < 700 ? 0x100 : 0x200;
        // The clock climbs by 2 a frame to 1398, then starts again from 0 at frame 700 and climbs
        // by 3, reaching 1497 on the last frame.
        e.music_clock = k < 700 ? 2 * k : (k - 700) * 3;
        // Every seventh frame scores 400, and as multiples of 7 alternate between odd and even,
        // the sides take turns: k = 7 adds to side 1, k = 14 to side 0.
        e.score[k & 1] += k % 7 == 0 ? 400 : 0;
        e.flags[0] = k >= 600 ? 512 : 0;
        // This follows the scoring line because k = 0 is also a multiple of 7; clearing afterwards
        // makes the new round start level at zero.
        if (k == 0) {
            e.score[0] = e.score[1] = 0;
            mivo_camdir_start(c.get(), &e);
        }
        mivo_camdir_frame(c.get(), &e);
    }
};

void BM_DirectorFrame(benchmark::State &state) {
    director d;
    int i = 0;
    for (auto _ : state) {
        d.frame(i++);
        benchmark::DoNotOptimize(d.c->eye[0]);
    }
}
BENCHMARK(BM_DirectorFrame);

void BM_CameraStep(benchmark::State &state) {
    auto b = std::make_unique<mivo_battle_state>();
    auto scene = std::make_unique<mivo_scene>();
    auto s = std::make_unique<mivo_battle_setup>();
    mivo_scene_init(scene.get());
    b->rules = true;
    b->stage = -1;
    b->render_smooth = true;
    b->render_sub = 0.25f;
    mivo_beat_start(&b->clock, 64);
    s->scene = scene.get();
    s->battle = b.get();
    s->dancer[0] = s->dancer[1] = -1;
    mivo_setup_reset_camera(s.get());
    int i = 0;
    for (auto _ : state) {
        // The gate moves on every 120 steps through 0, 4, 8 and 12, so the timing covers the
        // changes as well as the steady steps; step 250 gives 2 << 2 = 8.
        b->ctx.gate = (u32)((i++ / 120) % 4) << 2;
        mivo_setup_step_camera(s.get(), 1);
        benchmark::DoNotOptimize(s->camera.eye.x);
    }
    // The unique_ptr only deletes the struct, so the scene's own cleanup has to be called before
    // it goes.
    mivo_scene_free(scene.get());
}
BENCHMARK(BM_CameraStep);

// ---- Hook cost ---------------------------------------------------------------------------------

const char *MODULE = "local M = {}\nfunction M.tick(self, ctx) self.n = (self.n or 0) + ctx.tier end\nreturn M\n";

// The stage with scripted instances that both hook benchmarks use. The Lua state is the first
// member and so is destroyed last, after the scene and the battle state.
struct hooks {
    bench_lua_dir lua{MODULE};
    std::unique_ptr<mivo_battle_state> b = std::make_unique<mivo_battle_state>();
    std::unique_ptr<mivo_scene> scene = std::make_unique<mivo_scene>();
    mivo_battle_setup s{};

    hooks() {
        mivo_scene_init(scene.get());
        if (!lua.s) return;
        // Builds a list of the form S0 = {{script = 'beh'},...}, one item per instance; Lua
        // accepts the comma after the last one.
        std::string list = "package.loaded.stage_modules = {S0 = {";
        for (int i = 0; i < INSTANCES; i++) list += "{script = 'beh'},";
        list += "}}";
        mivo_script_run_string(lua.s, list.c_str(), "list");
        static mivo_content c;
        c.stage_count = 1;
        c.stage[0].base = -1;
        c.stage[0].code[0] = 'S', c.stage[0].code[1] = '0';
        c.stage[0].script_count = INSTANCES;
        // Entries are numbered from 1 to 8, as the items of the Lua list are.
        for (int i = 0; i < INSTANCES; i++) c.stage[0].script_entry[i] = i + 1;
        mivo_content_commit(&c);
        s.scene = scene.get();
        // Stage 0 is the record committed above, so the content and the Lua list must both be in
        // place before the scripts are initialised.
        b->stage = 0;
        mivo_stage_scripts_init(&s, b.get());
    }
    // The scripts are initialised again with no stage selected while the scene and the Lua state
    // still exist; the scene is freed only after that.
    ~hooks() {
        b->stage = -1;
        mivo_stage_scripts_init(&s, b.get());
        mivo_scene_free(scene.get());
    }
};

// Built on the first call and kept until the program exits, so either benchmark can run alone or
// after the other.
hooks &hook_fixture() {
    static hooks h;
    return h;
}

void BM_StageHookPerInstance(benchmark::State &state) {
    hooks &h = hook_fixture();
    if (mivo_stage_scripts_count() != INSTANCES) {
        state.SkipWithError("instances not made");
        return;
    }
    iteration_clock clock;
    for (auto _ : state) mivo_stage_scripts_run(&h.s, h.b.get(), nullptr, 1, MIVO_STAGE_HOOK_TICK);
    // One pass runs the hook of all eight instances, so a pass of 800 ns is kept as 100 ns. The
    // bare call below looks it up under the same key and therefore has to run later.
    keep_ours("stage_hook", clock.per_iteration(state) / INSTANCES);
    state.SetItemsProcessed(state.iterations() * INSTANCES);
}
BENCHMARK(BM_StageHookPerInstance);

void BM_BarePcall(benchmark::State &state) {
    hooks &h = hook_fixture();
    lua_State *L = mivo_host_state();
    if (!L || !mivo_host_push_entry(L, mivo_host_stage_key(0))) {
        state.SkipWithError("no instance");
        return;
    }
    // This is the stack height without the entry just pushed, which puts the entry at top + 1 and
    // its first item, the table holding tick, at top + 2.
    int top = lua_gettop(L) - 1;
    lua_rawgeti(L, -1, 1);
    lua_getfield(L, -1, "tick");     // top + 3
    lua_rawgeti(L, top + 1, 2);      // top + 4: self
    mivo_host_push_ctx(L, nullptr);  // top + 5
    iteration_clock clock;
    for (auto _ : state) {
        // lua_pcall removes the function and its arguments, so copies are pushed for each call.
        // With no results asked for, the stack goes from top + 8 back to top + 5 and does not grow
        // over the run.
        lua_pushvalue(L, top + 3);
        lua_pushvalue(L, top + 4);
        lua_pushvalue(L, top + 5);
        if (lua_pcall(L, 2, 0, 0) != LUA_OK) {
            state.SkipWithError("call failed");
            break;
        }
    }
    report_ratio(state, "stage_hook", clock.per_iteration(state));
    // Drops the values prepared before the loop, and the error message too if a call failed.
    lua_settop(L, top);
    (void)h;
}
BENCHMARK(BM_BarePcall);

}  // namespace
