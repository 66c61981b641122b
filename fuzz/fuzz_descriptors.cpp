// fuzz_descriptors.cpp -- sections converted to Lua tables (dotted keys, appends, descriptors)
// and resolved against patch bytes taken from the input's first 64 bytes: conversion answers
// with a message or a table, resolution always pushes exactly one value.
#include "script/disc_params.h"
#include "script/mvdt.h"
#include "script/script.h"

#include <lua.hpp>

#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 64 || size > 65536) return 0;
    static mivo_script *s = mivo_script_create(nullptr, 0);
    lua_State *L = mivo_script_state(s);
    mivo_disc_bytes disc{};
    memcpy(disc.bytes, data, 64);
    disc.span[0] = {0, 32, 0};
    disc.span[1] = {data[0] * 4u, 32, 32};
    disc.count = 2;
    char err[300] = "";
    mvdt *f = mvdt_parse((const char *)data + 64, size - 64, "d.mvdt", err, sizeof err);
    if (!f) return 0;
    for (int sec = 0; sec < mvdt_sections(f) && sec < 8; sec++) {
        int top = lua_gettop(L);
        err[0] = 0;
        if (!mvdt_push_section(L, f, sec, err, sizeof err)) {
            if (!err[0] || lua_gettop(L) != top) abort();
            continue;
        }
        mivo_disc_params_push(L, -1, nullptr, "FUZZ", 0, &disc);
        if (lua_gettop(L) != top + 2) abort();
        lua_settop(L, top);
    }
    mvdt_free(f);
    lua_gc(L, LUA_GCCOLLECT, 0);
    return 0;
}
