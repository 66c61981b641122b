// Reading data files and running scripts.
//  - The .mvdt reader on a 5 MB file of key sections and table sections, against two references
//    on the same content: the floor of any one-pass reader (splitting the same bytes into lines
//    and blank-separated fields, building nothing) and Lua's own reader compiling and running the
//    same content written as one table constructor (what a data file in Lua would cost).
//  - A state's pooled allocator against the system allocator inside Lua (the same interpreter,
//    generational collector in both): a script that makes many small tables and strings, and a
//    full collection of a heap of small tables.
#include "script/mvdt.h"
#include "script/script.h"

#include <benchmark/benchmark.h>
#include <lua.hpp>

#include <cstring>
#include <string>

namespace {

constexpr size_t FILE_BYTES = 5 << 20;

struct data_files {
    std::string mvdt;  // the .mvdt text
    std::string lua;   // the same content as a Lua table constructor
};

// Sections alike the engine's: a key section of mixed values, then a table of moves.
const data_files &files() {
    static const data_files f = [] {
        data_files d;
        d.lua = "return {\n";
        for (int s = 0; d.mvdt.size() < FILE_BYTES; s++) {
            std::string n = std::to_string(s);
            d.mvdt += "[stage" + n + "]\ncode = ST" + n + "\nname = \"Stage number " + n + "\" # a comment\n" +
                      "floor = 0x10 -3 " + n + " 17 word\nlight1 = 128 64 32\n[moves" + n + ": id steps name score]\n";
            d.lua += "{ name = 'stage" + n + "', keys = { code = { 'ST" + n + "' }, name = { 'Stage number " + n +
                     "' }, floor = { 0x10, -3, " + n + ", 17, 'word' }, light1 = { 128, 64, 32 } },\n  moves = {";
            for (int r = 0; r < 24; r++) {
                std::string id = std::to_string(r), score = std::to_string(r * 150 + s);
                d.mvdt += id + " \"U D L R X\" move_" + id + " " + score + "\n";
                d.lua += " { " + id + ", 'U D L R X', 'move_" + id + "', " + score + " },";
            }
            d.lua += " } },\n";
        }
        d.lua += "}\n";
        return d;
    }();
    return f;
}

void BM_MvdtParse(benchmark::State &state) {
    const std::string &t = files().mvdt;
    char err[256];
    for (auto _ : state) {
        mvdt *f = mvdt_parse(t.data(), t.size(), "bench", err, sizeof err);
        if (!f) state.SkipWithError(err);
        benchmark::DoNotOptimize(f);
        mvdt_free(f);
    }
    state.SetBytesProcessed((int64_t)(state.iterations() * t.size()));
}
BENCHMARK(BM_MvdtParse)->Unit(benchmark::kMillisecond);

// Lines split at LF, fields at blanks; counts them and keeps nothing.
void BM_LineSplit(benchmark::State &state) {
    const std::string &t = files().mvdt;
    for (auto _ : state) {
        size_t lines = 0, fields = 0;
        const char *p = t.data(), *end = p + t.size();
        while (p < end) {
            const char *lf = (const char *)memchr(p, '\n', (size_t)(end - p));
            const char *e = lf ? lf : end;
            bool in = false;
            for (const char *q = p; q < e; q++) {
                bool blank = *q == ' ' || *q == '\t' || *q == '\r';
                fields += !blank && !in;
                in = !blank;
            }
            lines++;
            p = e + 1;
        }
        benchmark::DoNotOptimize(lines);
        benchmark::DoNotOptimize(fields);
    }
    state.SetBytesProcessed((int64_t)(state.iterations() * t.size()));
}
BENCHMARK(BM_LineSplit)->Unit(benchmark::kMillisecond);

// Lua compiles the constructor and runs it into tables. Its size is reported, not the .mvdt's.
void BM_LuaTableConstructor(benchmark::State &state) {
    const std::string &t = files().lua;
    for (auto _ : state) {
        lua_State *L = luaL_newstate();
        if (luaL_loadbuffer(L, t.data(), t.size(), "=bench") != LUA_OK || lua_pcall(L, 0, 1, 0) != LUA_OK)
            state.SkipWithError(lua_tostring(L, -1));
        benchmark::DoNotOptimize(lua_topointer(L, -1));
        lua_close(L);
    }
    state.SetBytesProcessed((int64_t)(state.iterations() * t.size()));
    state.counters["mvdt_bytes"] = (double)files().mvdt.size();
}
BENCHMARK(BM_LuaTableConstructor)->Unit(benchmark::kMillisecond);

// Makes 100,000 small tables and 20,000 strings a run, keeping a window of the latest.
constexpr const char *CHURN =
    "local keep = {}\n"
    "for i = 1, 100000 do\n"
    "  keep[i % 512 + 1] = { x = i, y = i * 2, z = -i }\n"
    "  if i % 5 == 0 then keep[i % 256 + 600] = 'name' .. i end\n"
    "end\n";

constexpr const char *HEAP = "heap = {} for i = 1, 200000 do heap[i] = { i, tostring(i) } end";

lua_State *system_state() {
    lua_State *L = luaL_newstate();
    luaL_openlibs(L);
    lua_gc(L, LUA_GCGEN, 0, 0);
    return L;
}

void churn(benchmark::State &state, lua_State *L) {
    for (auto _ : state)
        if (luaL_dostring(L, CHURN) != LUA_OK) state.SkipWithError(lua_tostring(L, -1));
    state.SetItemsProcessed(state.iterations() * 120000);  // tables and strings made
}

void BM_ChurnPooled(benchmark::State &state) {
    mivo_script *s = mivo_script_create(nullptr, 0);
    mivo_script_set_budget(s, 0);
    churn(state, mivo_script_state(s));
    mivo_script_destroy(s);
}
BENCHMARK(BM_ChurnPooled)->Unit(benchmark::kMillisecond);

void BM_ChurnSystem(benchmark::State &state) {
    lua_State *L = system_state();
    churn(state, L);
    lua_close(L);
}
BENCHMARK(BM_ChurnSystem)->Unit(benchmark::kMillisecond);

// A full collection over a heap of 200,000 live tables and strings.
void collect(benchmark::State &state, lua_State *L) {
    if (luaL_dostring(L, HEAP) != LUA_OK) state.SkipWithError(lua_tostring(L, -1));
    for (auto _ : state) lua_gc(L, LUA_GCCOLLECT);
}

void BM_CollectPooled(benchmark::State &state) {
    mivo_script *s = mivo_script_create(nullptr, 0);
    mivo_script_set_budget(s, 0);
    collect(state, mivo_script_state(s));
    mivo_script_destroy(s);
}
BENCHMARK(BM_CollectPooled)->Unit(benchmark::kMillisecond);

void BM_CollectSystem(benchmark::State &state) {
    lua_State *L = system_state();
    collect(state, L);
    lua_close(L);
}
BENCHMARK(BM_CollectSystem)->Unit(benchmark::kMillisecond);

}  // namespace
