// One hook call through the script host (entry lookup, the ctx table refilled with a battle's
// every field, the protected call under the budget, results moved into place) against a bare
// lua_pcall of the same Lua function with the same two arguments already at hand. The ratio is
// "ours_x_faster" (bare time over the host's: below 1, the host's overhead); "bytes_per_call"
// is what the script allocator gave out per host call (the ctx tables are refilled in place).
#include "script/host.h"

#include <benchmark/benchmark.h>
#include <lua.hpp>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "bench_lua_dir.h"
#include "bench_ratio.h"
#include "game/battle.h"
#include "model/scene.h"
#include "script/roster.h"
#include "script/script.h"

namespace {

constexpr mivo_host_scene QUERIES = {[](const mivo_scene *sc) { return sc->tier; },
                                     [](const mivo_scene *sc, int i) { return sc->dancer_pos[i]; }};

const char *MODULE = "local M = {}\nfunction M.tick(self, ctx) return ctx.tick + ctx.section end\nreturn M\n";

struct host_fixture {
    bench_lua_dir lua{MODULE};
    mivo_script *s = lua.s;
    mivo_scene *scene = nullptr;
    mivo_battle_state b{};
    mivo_battle_setup st{};
    int key = 0;

    host_fixture() {
        if (!s) return;
        scene = new mivo_scene();
        b.clock.tick = 100;
        b.ctx.gate = 4;
        b.stream.beat = 40;  // 40 beats into its second section
        b.stream.index = 2;
        b.practice = true;
        st.scene = scene;
        st.dancer[0] = 1;
        st.dancer[1] = 2;
        mivo_roster_set_code(1, "AAA");
        mivo_roster_set_code(2, "BBB");
        mivo_host_round(&st, &b);
        mivo_host_make(&key, "beh", 0);
    }
    ~host_fixture() {
        mivo_host_round_end(&st);
        delete scene;
    }
};

host_fixture &fixture() {
    static host_fixture f;
    return f;
}

void BM_HostCall(benchmark::State &state) {
    host_fixture &f = fixture();
    if (!f.s) {
        state.SkipWithError("no runtime");
        return;
    }
    lua_State *L = mivo_script_state(f.s);
    mivo_host_how how{MIVO_HOST_STAGE, 0, nullptr, nullptr, nullptr, &QUERIES};
    mivo_host_call(&f.key, "tick", 0, 1, &how);  // the ctx tables are made on the first call
    lua_pop(L, 1);
    u64 a0 = mivo_script_alloc_bytes();
    iteration_clock clock;
    for (auto _ : state) {
        if (!mivo_host_call(&f.key, "tick", 0, 1, &how)) {
            state.SkipWithError("call failed");
            break;
        }
        benchmark::DoNotOptimize(lua_tointeger(L, -1));
        lua_pop(L, 1);
    }
    keep_ours("host_call", clock.per_iteration(state));
    state.counters["bytes_per_call"] =
        state.iterations() ? (double)(mivo_script_alloc_bytes() - a0) / (double)state.iterations() : 0;
}
BENCHMARK(BM_HostCall);

void BM_BarePcall(benchmark::State &state) {
    host_fixture &f = fixture();
    if (!f.s) {
        state.SkipWithError("no runtime");
        return;
    }
    lua_State *L = mivo_script_state(f.s);
    int top = lua_gettop(L);
    if (!mivo_host_push_entry(L, &f.key)) {
        state.SkipWithError("no instance");
        return;
    }
    lua_rawgeti(L, -1, 1);
    lua_getfield(L, -1, "tick");     // top + 3: the function
    lua_rawgeti(L, top + 1, 2);      // top + 4: self
    mivo_host_push_ctx(L, nullptr);  // top + 5: a filled ctx
    iteration_clock clock;
    for (auto _ : state) {
        lua_pushvalue(L, top + 3);
        lua_pushvalue(L, top + 4);
        lua_pushvalue(L, top + 5);
        if (lua_pcall(L, 2, 1, 0) != LUA_OK) {
            state.SkipWithError("call failed");
            break;
        }
        benchmark::DoNotOptimize(lua_tointeger(L, -1));
        lua_pop(L, 1);
    }
    report_ratio(state, "host_call", clock.per_iteration(state));
    lua_settop(L, top);
}
BENCHMARK(BM_BarePcall);

}  // namespace
