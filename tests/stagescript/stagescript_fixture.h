// A script runtime of the tests' own modules for the effect tests, and a body whose points are
// easy to predict.
#pragma once

#include <gtest/gtest.h>

#include <lua.hpp>

#include <string>

#include "fixtures/temp_dir.h"
#include "script/host.h"
#include "script/script.h"
#include "stagescript/effect.h"

class ScriptFixture : public ::testing::Test {
protected:
    temp_dir dir;
    mivo_script *s = nullptr;
    lua_State *L = nullptr;

    void SetUp() override {
        const char *roots[] = {dir.path.c_str()};
        s = mivo_script_create(roots, 1);
        ASSERT_NE(s, nullptr);
        mivo_host_set_runtime(s);
        L = mivo_script_state(s);
        mivo_effect_api_install(L);
    }
    void TearDown() override {
        mivo_host_set_runtime(nullptr);
        mivo_script_destroy(s);
    }
    void module(const std::string &name, const std::string &text) { write_text(dir.file(name + ".lua"), text); }
    // Runs a chunk in the runtime and answers tostring of its result (or "error: ...").
    std::string eval_text(const std::string &chunk) {
        int top = lua_gettop(L);
        std::string out;
        if (luaL_loadstring(L, chunk.c_str()) != LUA_OK || lua_pcall(L, 0, 1, 0) != LUA_OK)
            out = std::string("error: ") + lua_tostring(L, -1);
        else
            out = luaL_tolstring(L, -1, nullptr);
        lua_settop(L, top);
        return out;
    }
};

// A body whose point of (node, x, y, z) is (100 node + x, y, z) and whose hand of p is 1000 + p.
struct test_body {
    static bool point(void *, int node, const s16 off[3], s32 out[3]) {
        out[0] = 100 * node + off[0], out[1] = off[1], out[2] = off[2];
        return true;
    }
    static int hand(void *, int parent) { return 1000 + parent; }
    static bool to_view(void *, const s32 w[3], s32 out[3]) {
        out[0] = w[0], out[1] = w[1], out[2] = w[2] + 1000;
        return true;
    }
    mivo_attack_body body() {
        mivo_attack_body b{};
        b.point = point, b.hand = hand, b.to_view = to_view, b.dancer = -1;
        return b;
    }
};
