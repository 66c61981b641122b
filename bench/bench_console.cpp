// The console's costs: one command line through the interpreter (a mix of switch, request and
// refusal lines) against Lua 5.4 matching the same lines into a command and its first word and
// answering with string.format; and an open console composed on a 640 x 360 picture against
// SDL3 filling the same top half (the darkened band's bare fill). "us_per_command" is the
// interpreter's time a line; "ours_x_faster" the reference's time over ours.
#include "shell/console.h"

#include "bench_ratio.h"

#include <SDL3/SDL.h>
#include <benchmark/benchmark.h>
#include <lua.hpp>

#include <vector>

namespace {

const char *const LINES[] = {"speed 4", "step 10", "audio music off", "hud", "battle 13", "step 0",
                             "speed max", "live on", "pause", "frob"};
const int N = sizeof LINES / sizeof *LINES;

void BM_ConsoleExec(benchmark::State &state) {
    mivo_console c;
    mivo_console_init(&c);
    char out[256];
    iteration_clock clock;
    for (auto _ : state)
        for (const char *l : LINES) benchmark::DoNotOptimize(mivo_console_exec(&c, l, out, sizeof out));
    double per = clock.per_iteration(state);
    keep_ours("exec", per);
    state.counters["us_per_command"] = per / N * 1e6;
}
BENCHMARK(BM_ConsoleExec);

void BM_LuaMatchLines(benchmark::State &state) {
    lua_State *L = luaL_newstate();
    luaL_openlibs(L);
    luaL_dostring(L, "return function(line) local cmd, w = line:match('^(%S+)%s*(%S*)') "
                     "return string.format('%s %s', cmd, w) end");
    lua_setglobal(L, "run");
    iteration_clock clock;
    for (auto _ : state)
        for (const char *l : LINES) {
            lua_getglobal(L, "run");
            lua_pushstring(L, l);
            lua_pcall(L, 1, 1, 0);
            benchmark::DoNotOptimize(lua_tostring(L, -1));
            lua_pop(L, 1);
        }
    report_ratio(state, "exec", clock.per_iteration(state));
    lua_close(L);
}
BENCHMARK(BM_LuaMatchLines);

void BM_ConsoleCompose(benchmark::State &state) {
    mivo_console c;
    mivo_console_init(&c);
    for (int i = 0; i < 64; i++) mivo_console_log(&c, "> speed 4 and a line of the log that fills some of the band");
    std::vector<u32> px(640 * 360, 0x406080);
    iteration_clock clock;
    for (auto _ : state) {
        mivo_console_compose(&c, px.data(), 640, 360);
        benchmark::DoNotOptimize(px.data());
    }
    keep_ours("compose", clock.per_iteration(state));
}
BENCHMARK(BM_ConsoleCompose);

void BM_SdlFillBand(benchmark::State &state) {
    std::vector<u32> px(640 * 360, 0x406080);
    SDL_Surface *s = SDL_CreateSurfaceFrom(640, 360, SDL_PIXELFORMAT_XRGB8888, px.data(), 640 * 4);
    SDL_Rect band{0, 0, 640, 180};
    iteration_clock clock;
    for (auto _ : state) {
        SDL_FillSurfaceRect(s, &band, 0x182030);
        benchmark::DoNotOptimize(px.data());
    }
    report_ratio(state, "compose", clock.per_iteration(state));
    SDL_DestroySurface(s);
}
BENCHMARK(BM_SdlFillBand);

} // namespace
