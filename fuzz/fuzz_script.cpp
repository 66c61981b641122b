// fuzz_script.cpp -- arbitrary bytes run as a chunk in a sandboxed state with a small instruction
// budget and memory limit. Whatever the chunk does (loops, deep recursion, huge strings,
// coroutines, errors of any kind), the call must return, leave the stack as it was, and the
// state must stay usable for the next call.
#include "script/script.h"

#include <lua.hpp>

#include <cstdio>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    mivo_script *s = mivo_script_create(nullptr, 0);
    if (!s) return 0;
    mivo_script_set_budget(s, 200000);
    mivo_script_set_memory_limit(s, 8 << 20);
    lua_State *L = mivo_script_state(s);
    lua_pushcfunction(L, [](lua_State *) { return 0; });
    lua_setglobal(L, "print");  // no output from the inputs
    std::string source((const char *)data, size);
    mivo_script_run_string(s, source.c_str(), "=fuzz");
    if (lua_gettop(L) != 0 || !mivo_script_run_string(s, "local t = {} for i = 1, 10 do t[i] = i end", "=after")) {
        fprintf(stderr, "fuzz_script: the state was left unusable: %s\n", mivo_script_error(s));
        abort();
    }
    mivo_script_destroy(s);
    return 0;
}
