// fuzz_pattern.cpp -- the pattern functions on an arbitrary subject and pattern: the first byte
// picks the function (find, match, gmatch, gsub), the rest up to the first 0 byte is the pattern
// and what follows the subject (repeated to some length by the second byte). Whatever the
// pattern is, broken ones included, the call must end within the state's budget (the pricing
// refuses what would backtrack past it), leave the stack as it was and keep the state usable.
#include "script/script.h"

#include <lua.hpp>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

const char *const CALLS[] = {
    "local s, p = ... return string.find(s, p)",
    "local s, p = ... return s:match(p)",
    "local s, p = ... local n = 0 for w in s:gmatch(p) do n = n + 1 end return n",
    "local s, p = ... return s:gsub(p, '%0')",
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 2) return 0;
    mivo_script *s = mivo_script_create(nullptr, 0);
    if (!s) return 0;
    mivo_script_set_budget(s, 2000000);
    mivo_script_set_memory_limit(s, 8 << 20);
    lua_State *L = mivo_script_state(s);
    const char *call = CALLS[data[0] % (sizeof CALLS / sizeof CALLS[0])];
    const size_t repeat = 1 + data[1] % 64;
    const char *rest = (const char *)data + 2;
    const size_t left = size - 2;
    const char *zero = (const char *)memchr(rest, 0, left);
    const size_t plen = zero ? (size_t)(zero - rest) : left;
    if (luaL_loadbufferx(L, call, strlen(call), "=pattern", "t") == LUA_OK) {
        std::string subject;
        for (size_t i = 0; i < repeat && zero; i++) subject.append(zero + 1, left - plen - 1);
        lua_pushlstring(L, subject.data(), subject.size());
        lua_pushlstring(L, rest, plen);
        mivo_script_call(s, 2, 0);
    } else {
        lua_pop(L, 1);
    }
    if (lua_gettop(L) != 0 || !mivo_script_run_string(s, "local t = {} for i = 1, 10 do t[i] = i end", "=after")) {
        fprintf(stderr, "fuzz_pattern: the state was left unusable: %s\n", mivo_script_error(s));
        abort();
    }
    mivo_script_destroy(s);
    return 0;
}
