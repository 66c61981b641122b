// script.h -- sandboxed Lua 5.4 states: each with its own pooled allocator and memory limit, a
// panic handler, the generational collector and only the base, package, coroutine, table,
// string, math and utf8 libraries; `require` searches at most 20 module roots and nothing else;
// every call runs protected with a traceback and an instruction budget. Also the script API's
// documentation table with its `--dump-api` listing, the installer of API rows, and the script
// profiler.
//
// What a script cannot do in these states: open, read or run files (io, os, debug, dofile and
// loadfile are absent), load native code (no C searchers, no package.loadlib, cpath empty),
// load precompiled chunks (`load` and `require` read text only), reach files outside its roots
// by rewriting package.path (the module search keeps its own copy of the roots), run without
// end (a count hook raises an error once a call's budget of instructions or time is spent; long
// work in C is charged to the budget: string and table functions by their sizes, patterns by
// their cost, allocations by their bytes; finalizers, which run with hooks off, cannot be set;
// xpcall's handler is passed by once the budget is spent; a coroutine the budget stopped never
// runs its pending closes, which would run with hooks off), take memory without end (the
// allocator refuses growth past the state's limit; Lua raises its memory error), or probe the
// file system (no package.searchpath; a module file is used only when its real path, links
// resolved, lies inside its root).
//
// Main thread only: states, the process-wide allocation count and the profile are unlocked.
#pragma once

#include "util/zobranavelisk.h"

struct lua_State;

enum {
    MIVO_SCRIPT_MAX_ROOTS = 20,     // module roots a state searches
    MIVO_SCRIPT_SOURCE_MAX = 16 << 20,  // bytes of a module's file read
    MIVO_SCRIPT_ERROR = 1024,       // bytes of the last error text, terminator included
    MIVO_PROF_ENTRIES = 128,        // (module, hook) pairs the profiler keeps
    MIVO_PROF_MODULE = 48,          // bytes of a profiled module name, terminator included
    MIVO_PROF_HOOK = 16,            // bytes of a profiled hook name, terminator included
    MIVO_SCRIPT_OBJECT_TEXT = 160,  // bytes of mivo_script_error_object's text, terminator included
    MIVO_SCRIPT_WHERE_DEPTH = 8,    // stack levels looked through for where an error was raised
};

// A call's default instruction budget: far beyond any frame's or load's work, short of a hang.
constexpr u64 MIVO_SCRIPT_BUDGET = 500000000ull;
// A call's default time limit in microseconds: C work that runs few instructions is stopped too.
constexpr u64 MIVO_SCRIPT_TIME = 10000000ull;
// A state's default memory limit in bytes.
constexpr u64 MIVO_SCRIPT_MEMORY = 512ull << 20;

struct mivo_script;

// ---- States --------------------------------------------------------------------------------

// require as the engine's own loads use it, a Lua C function of [1] the module name: the
// loaded-modules table, else the state's module roots, never what a script put in the globals,
// package.path or package.searchers. Answers the module's value; raises require's errors.
int mivo_script_engine_require(lua_State *L);

// A new state whose `require` searches the first min(n, 20) roots (null and empty ones are
// skipped) as "<root>/?.lua" and "<root>/?/init.lua"; null when it cannot be made.
mivo_script *mivo_script_create(const char *const *roots, int n);
// Closes the state, then frees its memory; null accepted.
void mivo_script_destroy(mivo_script *s);
lua_State *mivo_script_state(mivo_script *s);
// The state object whose Lua state (or one of its threads) L is; null for a state made elsewhere.
mivo_script *mivo_script_of(lua_State *L);
// The last failed call's text, message and traceback ("" after a success; "" for null).
const char *mivo_script_error(const mivo_script *s);
// require(module), protected: true leaves the module's value on the stack; false leaves nothing.
bool mivo_script_require(mivo_script *s, const char *module);
// Compiles n bytes of Lua text as chunk `name` onto L, as luaL_loadbufferx in text mode does,
// after the start of the text is looked at as a file's from outside is (mivo_text_start): a
// UTF-8 byte-order mark is skipped, and a text in UTF-16 or UTF-32 is refused with a message
// naming its encoding; then a first line that begins with '#' is passed over (its line end
// kept). Answers the loader's status, with the chunk or the message pushed.
// Every Lua text the engine loads from a file comes through here.
int mivo_script_load(lua_State *L, const char *text, size_t n, const char *name);
// Compiles source (text only) as chunk `name` (null: "=string") and runs it protected.
bool mivo_script_run_string(mivo_script *s, const char *source, const char *name);
// The same for `size` bytes of source, leaving nresults results on success. The compiling is
// charged to the call's budget by the source's size before it starts, as a module's is; a
// compile error is stored and logged as the compiler's message alone.
bool mivo_script_run_chunk(mivo_script *s, const char *source, size_t size, const char *name, int nresults);
// package.loaded[module] is set, or a file for it exists under the state's roots.
bool mivo_script_has_module(mivo_script *s, const char *module);
// Bytes requested from every script allocator since the start; only grows.
u64 mivo_script_alloc_bytes(void);

// Calls the function below nargs arguments on the stack, protected with a traceback and a
// fresh instruction budget; on failure stores and logs "script: <text>" and leaves nothing.
bool mivo_script_call(mivo_script *s, int nargs, int nresults);
// A message handler for lua_pcall where the host calls script code: a string error passes as
// it is; any other error object becomes its __tostring, else the text mivo_script_error_object
// gives, so a log line says what was raised and where instead of nothing.
int mivo_script_message(lua_State *L);
// Writes into out[n] what the error object at index of L is, without running script code:
// "(error object is a <type> value, raised at <chunk>:<line>)", the place being the first Lua function on
// the stack of `at` (a coroutine that failed, or L inside a message handler) from `level`;
// "(error object is a <type> value)" when at is null or shows no such function.
void mivo_script_error_object(lua_State *L, int index, lua_State *at, int level, char *out, size_t n);
// Whether the budget or the time limit stopped the running call, or the last one, until the
// next call starts: such a call would most likely be stopped again every time it is made.
bool mivo_script_stopped(const mivo_script *s);
// Instructions one call may run before it is stopped with an error (0: no limit).
void mivo_script_set_budget(mivo_script *s, u64 instructions);
// Microseconds one call may take before it is stopped with the same error (0: no limit).
void mivo_script_set_time_limit(mivo_script *s, u64 micros);
// Calls fn protected like mivo_script_call, with a light userdata arg before the nargs values
// below it on the stack: the way the host reads a script-made value, whose metamethods may fail
// or loop, without an error reaching the panic handler.
bool mivo_script_call_c(mivo_script *s, int (*fn)(lua_State *L), void *arg, int nargs, int nresults);
// Pushes t[key] for the value at index, read protected; on failure pushes nil and answers false
// with the error stored.
bool mivo_script_getfield(mivo_script *s, int index, const char *key);
// Pushes the value at index as text (its __tostring honoured), protected; on failure pushes
// nothing and answers false with the error stored.
bool mivo_script_tostring(mivo_script *s, int index);
// Runs the pending __close handlers of a dead or suspended coroutine of the state under a fresh
// budget; one the budget stopped keeps them (they would run without a hook). False with the
// error stored when a handler failed.
bool mivo_script_close_thread(mivo_script *s, lua_State *co);
// Bytes the state may hold at once (0: no limit); growth past it fails as Lua's memory error.
void mivo_script_set_memory_limit(mivo_script *s, u64 bytes);
// Bytes the state holds now.
u64 mivo_script_memory(const mivo_script *s);
// Counts bytes the host keeps for the state's scripts outside Lua (positive: taken, refused
// with false when the limit would be passed; negative: given back) into the state's holding,
// so Lua and the host share one limit. False for null.
bool mivo_script_charge(mivo_script *s, s64 bytes);
// Gives thread L of the state (the state itself or a coroutine about to be resumed from C) a
// fresh instruction budget. Protected calls do this themselves.
void mivo_script_rearm(mivo_script *s, lua_State *L);

// ---- The script API table ------------------------------------------------------------------

typedef int (*mivo_api_cfn)(lua_State *L);

// One documented function.
struct mivo_api_fn {
    const char *table;  // module path, e.g. "mivo.math"
    const char *name;
    const char *args;   // signature, e.g. "(y, x)"
    const char *doc;    // one line
};

// One function to install: mivo[table][name] = fn.
struct mivo_api_reg {
    const char *table;  // sub-table name without the prefix, e.g. "math"
    const char *name;
    mivo_api_cfn fn;
};

// Installs n rows, making the global table `mivo` and its sub-tables when they are not tables.
void mivo_api_register(lua_State *L, const mivo_api_reg *regs, int n);
// mivo[table][name] is a function in L.
bool mivo_api_installed(lua_State *L, const char *table, const char *name);
int mivo_api_count(void);
const mivo_api_fn *mivo_api_at(int i);
bool mivo_api_has(const char *table, const char *name);
bool mivo_api_table(const char *table);
// Writes every row as "<table>.<name><args>\t<doc>\n" in table order.
void mivo_api_dump(FILE *out);

// ---- Profiler ------------------------------------------------------------------------------

// What a caller keeps across one timed call.
struct mivo_prof_mark {
    bool on;  // profiling was on at the begin
    u64 t0;   // microseconds at the begin
    u64 a0;   // mivo_script_alloc_bytes() at the begin
};

void mivo_script_prof_set(bool on);
bool mivo_script_prof_on(void);
void mivo_script_prof_reset(void);
void mivo_script_prof_begin(mivo_prof_mark *mark);
// Adds one call, its time and its allocated bytes to (module, hook); null module counts as "?".
void mivo_script_prof_end(const mivo_prof_mark *mark, const char *module, const char *hook);
// The profile, slowest first, into out[n]; answers the length written (0 for n 0).
size_t mivo_script_prof_report(char *out, size_t n);
