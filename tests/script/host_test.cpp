// Script instances and hook calls: making, replacing and freeing instances; hook calls with
// their stack discipline, logged failures and the instruction budget; the deep copy against
// the same copy written in Lua and run by the stock lua5.4; the ctx table inside and outside a
// battle, refilled in place.
#include "script/host.h"

#include <gtest/gtest.h>

#include <lua.hpp>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fixtures/hang_guard.h"
#include "fixtures/oracle.h"
#include "fixtures/temp_dir.h"
#include "game/battle.h"
#include "model/scene.h"
#include "script/chart.h"
#include "script/content.h"
#include "script/roster.h"
#include "script/script.h"

namespace {

const char *BEH = R"(
local M = {}
function M.add(self, ctx, a, b) self.n = (self.n or 0) + 1; return a + b, self.n end
function M.boom(self) error("bad hook", 0) end
function M.object(self) error(setmetatable({}, {})) end
function M.spin(self) while true do end end
function M.ctx(self, ctx) return ctx end
function M.params(self) return self.params end
function M.mark(self, ctx, v) self.mark = v end
function M.get_mark(self) return self.mark end
return M
)";

// The same module serves the engine's copy and the reference copy run by lua5.4.
const char *COPY = R"(
local M = {}
local mt = {__index = function() return "meta" end}
function M.build()
  local shared = {1, 2, {deep = "x"}}
  local cyc = {name = "c"}
  cyc.self = cyc
  local a = {shared = shared, again = shared, cyc = cyc, n = 3.5, s = "str", b = true,
             list = {10, 20, 30, {40}}, obj = setmetatable({v = 1}, mt), [7] = shared}
  a.back = a
  local chain = a
  for i = 1, 100 do local t = {i = i}; chain.next = t; chain = t end
  return a
end
function M.copy(src)
  local seen = {}
  local function c(v)
    if type(v) ~= "table" then return v end
    if seen[v] then return seen[v] end
    local t = {}
    seen[v] = t
    setmetatable(t, getmetatable(v))
    for k, x in next, v do rawset(t, c(k), c(x)) end
    return t
  end
  return c(src)
end
function M.dump(root)
  local id, n, out = {}, 0, {}
  local function order(a, b)
    local ta, tb = type(a), type(b)
    if ta ~= tb then return ta < tb end
    return a < b
  end
  local function d(v)
    if type(v) ~= "table" then out[#out + 1] = type(v) .. ":" .. tostring(v); return end
    if id[v] then out[#out + 1] = "@" .. id[v]; return end
    n = n + 1; id[v] = n
    out[#out + 1] = "{" .. n .. (getmetatable(v) and " meta" or "")
    local keys = {}
    for k in next, v do keys[#keys + 1] = k end
    table.sort(keys, order)
    for _, k in ipairs(keys) do out[#out + 1] = tostring(k) .. "="; d(rawget(v, k)) end
    out[#out + 1] = "}"
  end
  d(root)
  return table.concat(out, " ")
end
function M.fill(self) self.data = M.build() end
function M.show(self) return M.dump(self) end
function M.poke(self) self.data.shared[1] = 99; self.data.cyc.name = "changed" end
function M.peek(self) return self.data.again[1], self.data.cyc.self.name, self.data.obj.missing end
return M
)";

// Log lines written since the mark.
struct log_mark {
    // Taken when the object is made, so a log_mark has to be declared just before the calls whose
    // lines it should hold.
    u32 first = mivo_log_count();
    std::vector<std::string> lines() const {
        std::vector<std::string> out;
        for (u32 n = first; n < mivo_log_count(); n++) {
            char line[MIVO_LOG_LINE];
            int level;
            // A line that can no longer be fetched is left out, so the result may be shorter than
            // the range of numbers.
            if (mivo_log_get(n, line, sizeof line, &level)) out.push_back(line);
        }
        return out;
    }
};

// Gives each test a new runtime over a temporary folder of small modules, installed as the host's
// runtime. Tests work directly on its Lua stack L, pushing arguments before a hook call and
// popping the results after it.
class Host : public ::testing::Test {
protected:
    void SetUp() override {
        write_text(dir.file("beh.lua"), BEH);
        write_text(dir.file("cc.lua"), COPY);
        write_text(dir.file("num.lua"), "return 42\n");
        // The metatable gets its __gc only after setmetatable. Lua marks an object for
        // finalization only if __gc is there when the metatable is set, so the original object
        // never runs the endless function, while a copy that sets the same metatable again would.
        write_text(dir.file("fin.lua"), "return { arm = function(self) local mt = {} self.x = setmetatable({}, mt)"
                                        " mt.__gc = function() while true do end end end }\n");
        // An unfinished table, so loading this module is a syntax error.
        write_text(dir.file("broken.lua"), "return {\n");
        const char *roots[] = {dir.path.c_str()};
        s = mivo_script_create(roots, 1);
        ASSERT_NE(s, nullptr);
        // The host calls take no runtime argument, so the runtime has to be installed before any
        // of them, and L is fetched only after that.
        mivo_host_set_runtime(s);
        L = mivo_host_state();
    }
    void TearDown() override {
        // The host lets go of the runtime before it is destroyed, so it never holds a dead one.
        mivo_host_set_runtime(nullptr);
        mivo_script_destroy(s);
    }
    // Calls a hook with no arguments expecting one string.
    std::string call_text(const void *key, const char *hook) {
        // A failed call leaves no result on the stack, so there is nothing to pop on this path.
        if (!mivo_host_call(key, hook, 0, 1, nullptr)) return "<failed>";
        // The text is copied before the pop, after which Lua may collect the string. A number is
        // turned into text too, so 7 comes back as "7".
        std::string out = lua_tostring(L, -1) ? lua_tostring(L, -1) : "<not text>";
        lua_pop(L, 1);
        return out;
    }
    temp_dir dir;
    mivo_script *s = nullptr;
    lua_State *L = nullptr;
    // Only the addresses of these serve as instance keys; their values are not used.
    int key_a = 0, key_b = 0;
};

TEST_F(Host, MakeCallHasAndFree) {
    // A value at the bottom of the stack, so that the depth checks start from a stack that is not
    // empty. The last line of the test removes it.
    lua_pushstring(L, "sentinel");
    int top = lua_gettop(L);
    lua_newtable(L);
    lua_pushinteger(L, 5);
    lua_setfield(L, -2, "speed");
    // The -1 is the stack index of the parameter table. Making the instance does not pop it, so
    // the test does that itself.
    ASSERT_TRUE(mivo_host_make(&key_a, "beh", -1));
    lua_pop(L, 1);
    EXPECT_EQ(lua_gettop(L), top) << "make leaves the stack as it was";
    EXPECT_TRUE(mivo_host_has(&key_a, "add"));
    EXPECT_FALSE(mivo_host_has(&key_a, "nothing"));
    EXPECT_FALSE(mivo_host_has(&key_b, "add"));

    lua_pushinteger(L, 2);
    lua_pushinteger(L, 3);
    // Only a and b are pushed; the host puts self and ctx before them. The results are 2 + 3 = 5
    // and then self.n, which is 1 on the first call.
    ASSERT_TRUE(mivo_host_call(&key_a, "add", 2, 2, nullptr));
    ASSERT_EQ(lua_gettop(L), top + 2) << "exactly nres results replace the arguments";
    EXPECT_EQ(lua_tointeger(L, -2), 5);
    EXPECT_EQ(lua_tointeger(L, -1), 1);
    lua_pop(L, 2);

    ASSERT_TRUE(mivo_host_call(&key_a, "params", 0, 1, nullptr));
    lua_getfield(L, -1, "speed");
    EXPECT_EQ(lua_tointeger(L, -1), 5) << "self.params is the value handed to make";
    lua_pop(L, 2);

    log_mark m;
    lua_pushinteger(L, 1);
    EXPECT_FALSE(mivo_host_call(&key_a, "nothing", 1, 1, nullptr));
    EXPECT_EQ(lua_gettop(L), top) << "a missing hook consumes the arguments";
    EXPECT_TRUE(m.lines().empty()) << "a missing hook logs nothing";
    lua_pushinteger(L, 1);
    // A key with no instance behaves like a missing hook: the call fails and the pushed argument
    // is taken off.
    EXPECT_FALSE(mivo_host_call(&key_b, "add", 1, 0, nullptr));
    EXPECT_EQ(lua_gettop(L), top);

    // An instance's entry is a table whose slot 3 is the module name; the deep copy test reads the
    // self table from slot 2.
    ASSERT_TRUE(mivo_host_push_entry(L, &key_a));
    lua_rawgeti(L, -1, 3);
    EXPECT_STREQ(lua_tostring(L, -1), "beh");
    lua_pop(L, 2);
    // A null key pushes nothing, so there is nothing to pop here.
    EXPECT_FALSE(mivo_host_push_entry(L, nullptr));
    EXPECT_EQ(lua_gettop(L), top);

    mivo_host_free(&key_a);
    EXPECT_FALSE(mivo_host_has(&key_a, "add"));
    // Freeing a key that no longer has an instance must do no harm.
    mivo_host_free(&key_a);
    // One below the starting height, which takes the sentinel off as well.
    lua_settop(L, top - 1);
}

TEST_F(Host, FailuresAreLoggedAndTheInstanceStays) {
    ASSERT_TRUE(mivo_host_make(&key_a, "beh", 0));
    int top = lua_gettop(L);
    // The second round shows that the first failure neither removed the instance nor stopped the
    // hook from being called.
    for (int round = 0; round < 2; round++) {
        log_mark m;
        EXPECT_FALSE(mivo_host_call(&key_a, "boom", 0, 1, nullptr));
        EXPECT_EQ(lua_gettop(L), top);
        auto lines = m.lines();
        ASSERT_EQ(lines.size(), 1u) << "one line per failed call";
        EXPECT_EQ(lines[0], "script beh: boom: bad hook");
    }
    // A hook that never ends is stopped by the budget: an ordinary failed call.
    mivo_script_set_budget(s, 200000);
    log_mark m;
    EXPECT_FALSE(mivo_host_call(&key_a, "spin", 0, 0, nullptr));
    auto lines = m.lines();
    ASSERT_EQ(lines.size(), 1u);
    // Only the start of the line and the word budget are compared, as the rest of the wording is
    // not this test's concern.
    EXPECT_NE(lines[0].find("script beh: spin: "), std::string::npos);
    EXPECT_NE(lines[0].find("budget"), std::string::npos) << lines[0];
    lua_pushinteger(L, 1);
    lua_pushinteger(L, 1);
    EXPECT_TRUE(mivo_host_call(&key_a, "add", 2, 1, nullptr)) << "the next call has a fresh budget";
    lua_pop(L, 1);
    EXPECT_EQ(lua_gettop(L), top);
}

// A hook stopped by its budget would be stopped again on every frame, each call costing the
// whole budget: it is switched off for the runtime's life, with one line, for every instance of
// its module; its other hooks go on, and a hook that only fails is still called every time.
TEST_F(Host, AHookStoppedByItsBudgetIsSwitchedOff) {
    hang_guard guard;
    ASSERT_TRUE(mivo_host_make(&key_a, "beh", 0));
    int top = lua_gettop(L);
    mivo_script_set_budget(s, 200000);
    {
        log_mark m;
        EXPECT_FALSE(mivo_host_call(&key_a, "spin", 0, 0, nullptr));
        auto lines = m.lines();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_NE(lines[0].find("budget"), std::string::npos) << lines[0];
        EXPECT_NE(lines[0].find("switched off until the content is loaded again"), std::string::npos) << lines[0];
    }
    // This instance is made after the hook was switched off and is affected all the same, because
    // the switch belongs to the module and not to the instance.
    ASSERT_TRUE(mivo_host_make(&key_b, "beh", 0));
    for (const void *key : {(const void *)&key_a, (const void *)&key_b}) {
        log_mark m;
        // The call still reports failure, so a caller sees no difference; only the log stays
        // quiet.
        for (int frame = 0; frame < 3; frame++) EXPECT_FALSE(mivo_host_call(key, "spin", 0, 0, nullptr));
        EXPECT_TRUE(m.lines().empty()) << "a switched-off hook is not called again";
    }
    lua_pushinteger(L, 1);
    lua_pushinteger(L, 2);
    EXPECT_TRUE(mivo_host_call(&key_b, "add", 2, 1, nullptr)) << "the module's other hooks go on";
    lua_pop(L, 1);
    for (int frame = 0; frame < 2; frame++) {
        log_mark m;
        EXPECT_FALSE(mivo_host_call(&key_a, "boom", 0, 0, nullptr));
        // Each round has a mark of its own, so this asks for one line per call, not one in total.
        EXPECT_EQ(m.lines().size(), 1u) << "a hook that fails is called again";
    }
    EXPECT_EQ(lua_gettop(L), top);
}

// An error object that is not a string is told by its type and the place it was raised.
TEST_F(Host, AnErrorObjectIsToldByItsTypeAndPlace) {
    ASSERT_TRUE(mivo_host_make(&key_a, "beh", 0));
    log_mark m;
    EXPECT_FALSE(mivo_host_call(&key_a, "object", 0, 0, nullptr));
    auto lines = m.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("script beh: object: (error object is a table value, raised at "), std::string::npos)
        << lines[0];
    EXPECT_NE(lines[0].find("beh.lua:5)"), std::string::npos) << lines[0];
}

TEST_F(Host, MakeRefusals) {
    int top = lua_gettop(L);
    {
        // The file loads without an error but returns 42, so the refusal comes from the type of
        // its result.
        log_mark m;
        EXPECT_FALSE(mivo_host_make(&key_a, "num", 0));
        auto lines = m.lines();
        ASSERT_FALSE(lines.empty());
        // Only the last line is compared, since loading may log others before it.
        EXPECT_EQ(lines.back(), "script num: ") << "a module that is not a table: an empty reason";
        EXPECT_FALSE(mivo_host_has(&key_a, "add"));
    }
    {
        log_mark m;
        EXPECT_FALSE(mivo_host_make(&key_a, "", 0));
        EXPECT_FALSE(mivo_host_make(&key_a, nullptr, 0));
        EXPECT_FALSE(mivo_host_make(nullptr, "beh", 0));
        EXPECT_TRUE(m.lines().empty()) << "an empty name is refused silently";
    }
    {
        log_mark m;
        EXPECT_FALSE(mivo_host_make(&key_a, "broken", 0));
        bool named = false;
        // The syntax error may come with other lines, so any one that names the module will do.
        for (auto &l : m.lines()) named |= l.rfind("script broken: ", 0) == 0;
        EXPECT_TRUE(named);
    }
    // No refusal, whatever its cause, may leave anything on the stack.
    EXPECT_EQ(lua_gettop(L), top);
    EXPECT_FALSE(mivo_host_call(&key_a, "add", 0, 0, nullptr));
    // Only the host forgets the runtime here; s itself lives on, so it can be installed again
    // below.
    mivo_host_set_runtime(nullptr);
    EXPECT_FALSE(mivo_host_make(&key_a, "beh", 0)) << "no runtime";
    mivo_host_set_runtime(s);
}

TEST_F(Host, MakingAgainReplacesTheInstance) {
    ASSERT_TRUE(mivo_host_make(&key_a, "beh", 0));
    lua_pushinteger(L, 7);
    ASSERT_TRUE(mivo_host_call(&key_a, "mark", 1, 0, nullptr));
    EXPECT_EQ(call_text(&key_a, "get_mark"), "7");
    ASSERT_TRUE(mivo_host_make(&key_a, "beh", 0));
    // Called directly and not through call_text, which would give the same "<not text>" for nil
    // and for a table.
    ASSERT_TRUE(mivo_host_call(&key_a, "get_mark", 0, 1, nullptr));
    EXPECT_TRUE(lua_isnil(L, -1)) << "the old self is gone";
    lua_pop(L, 1);
}

// Compares shapes as text. The dump numbers tables in the order it meets them and sorts the keys,
// so equal shapes give equal text whatever the table addresses or the order of next.
TEST_F(Host, DeepCopyMatchesTheReferenceCopy) {
    ASSERT_TRUE(mivo_host_make(&key_a, "cc", 0));
    ASSERT_TRUE(mivo_host_call(&key_a, "fill", 0, 0, nullptr));
    // The destination key comes first and the source second.
    ASSERT_TRUE(mivo_host_copy(&key_b, &key_a));
    std::string source = call_text(&key_a, "show"), copy = call_text(&key_b, "show");
    EXPECT_EQ(copy, source);

    // A missing interpreter fails the test rather than skipping it, since the comparison would
    // otherwise go unnoticed.
    ASSERT_TRUE(tool_available("lua5.4")) << "lua5.4 (the stock interpreter) is the oracle";
    std::string driver = "local M = dofile(arg[1]); local self = {}; M.fill(self); io.write(M.show(M.copy(self)))";
    // The "-" makes lua5.4 read the driver from its standard input, and the path after it becomes
    // arg[1], the module to load.
    oracle_result r = run_tool({"lua5.4", "-", dir.file("cc.lua")},
                               std::vector<u8>(driver.begin(), driver.end()));
    ASSERT_TRUE(r.ok) << r.error;
    // The stock run starts from an empty self, so this also requires the engine's self to hold
    // nothing besides data.
    EXPECT_EQ(copy, r.out) << "the engine's copy has the reference copy's shape";
    // The dump writes "@" and a number for a table it has met before, so its presence shows that
    // the data really exercised sharing.
    EXPECT_NE(copy.find("@"), std::string::npos) << "shared and cyclic tables come out shared";

    // Changing the copy leaves the source; shared stays shared; the metatable is the same one.
    ASSERT_TRUE(mivo_host_call(&key_b, "poke", 0, 0, nullptr));
    EXPECT_EQ(call_text(&key_a, "show"), source);
    // poke wrote 99 through shared, and peek reads it through again, so both names must still lead
    // to one table. The name is read through the cycle, and the missing field is answered by the
    // metatable's __index.
    ASSERT_TRUE(mivo_host_call(&key_b, "peek", 0, 3, nullptr));
    EXPECT_EQ(lua_tointeger(L, -3), 99);
    EXPECT_STREQ(lua_tostring(L, -2), "changed");
    EXPECT_STREQ(lua_tostring(L, -1), "meta");
    lua_pop(L, 3);
    int top = lua_gettop(L);
    for (const int *key : {&key_a, &key_b}) {
        ASSERT_TRUE(mivo_host_push_entry(L, key));
        lua_rawgeti(L, -1, 2);
        lua_getfield(L, -1, "data");
        lua_getfield(L, -1, "obj");
        ASSERT_TRUE(lua_getmetatable(L, -1));
        // Five values lie above the saved height: entry, self, data, obj and metatable. The
        // metatable is moved down to top + 1 for the source or top + 2 for the copy, and the rest
        // is cut off, so the loop ends with just the two metatables side by side.
        lua_replace(L, top + (key == &key_a ? 1 : 2));
        lua_settop(L, top + (key == &key_a ? 1 : 2));
    }
    EXPECT_TRUE(lua_rawequal(L, -1, -2)) << "the metatable is kept, not copied";
    lua_settop(L, top);

    EXPECT_FALSE(mivo_host_copy(&key_b, nullptr));
    EXPECT_FALSE(mivo_host_has(&key_b, "show")) << "a copy from nothing removes the instance";
    int none = 0;
    // Puts an instance back under key_b, so that the next copy, from a key that has none, has
    // something to remove.
    ASSERT_TRUE(mivo_host_copy(&key_b, &key_a));
    EXPECT_FALSE(mivo_host_copy(&key_b, &none));
    EXPECT_FALSE(mivo_host_has(&key_b, "show"));
}

// A finalizer added to a metatable after the script set it is not armed by the copy: the copy
// is refused, and no collection runs an endless finalizer.
TEST_F(Host, CopyingArmsNoFinalizer) {
    ASSERT_TRUE(mivo_host_make(&key_a, "fin", 0));
    ASSERT_TRUE(mivo_host_call(&key_a, "arm", 0, 0, nullptr));
    // Refused as a whole: the destination is left without an instance, not with part of one.
    EXPECT_FALSE(mivo_host_copy(&key_b, &key_a));
    EXPECT_FALSE(mivo_host_has(&key_b, "arm"));
    mivo_host_free(&key_a);
    // Two full collections, because Lua keeps an object with a finalizer alive through the pass
    // that finalizes it and frees it in a later one. An armed copy would hang here.
    lua_gc(L, LUA_GCCOLLECT);
    lua_gc(L, LUA_GCCOLLECT);
    EXPECT_TRUE(mivo_host_make(&key_a, "beh", 0)) << "the runtime goes on";
}

// The ctx table: read through a hook that returns it.
struct ctx_view {
    // Each reader looks at the table on top of the stack and leaves the stack as it found it, so
    // one view serves whichever ctx was pushed last.
    lua_State *L;
    s64 i(const char *k) {
        lua_getfield(L, -1, k);
        // A field that is absent also reads as 0 here, so absence has to be tested with nil().
        s64 v = lua_tointeger(L, -1);
        lua_pop(L, 1);
        return v;
    }
    std::string str(const char *k) {
        lua_getfield(L, -1, k);
        // An absent field gives "<nil>", which tells it apart from one that holds an empty string.
        std::string v = lua_tostring(L, -1) ? lua_tostring(L, -1) : "<nil>";
        lua_pop(L, 1);
        return v;
    }
    bool nil(const char *k) {
        bool v = lua_getfield(L, -1, k) == LUA_TNIL;
        lua_pop(L, 1);
        return v;
    }
    // Reads k[n], or k[n][m] when m is not 0. Lua counts from 1, so 0 is free to mean no second
    // index: at("dancers", 1, 2) is the second coordinate of the first dancer.
    s64 at(const char *k, int n, int m = 0) {
        lua_getfield(L, -1, k);
        lua_rawgeti(L, -1, n);
        if (m) lua_rawgeti(L, -1, m);
        s64 v = lua_tointeger(L, -1);
        // One value is popped for each table or number pushed: the field and its element, and the
        // inner element when there is one.
        lua_pop(L, m ? 3 : 2);
        return v;
    }
    std::string at_str(const char *k, int n) {
        lua_getfield(L, -1, k);
        lua_rawgeti(L, -1, n);
        std::string v = lua_tostring(L, -1) ? lua_tostring(L, -1) : "<nil>";
        lua_pop(L, 2);
        return v;
    }
};

TEST_F(Host, CtxOutsideABattle) {
    ASSERT_TRUE(mivo_host_make(&key_a, "beh", 0));
    ASSERT_TRUE(mivo_host_call(&key_a, "ctx", 0, 1, nullptr));
    ctx_view c{L};
    EXPECT_EQ(c.i("tick"), 0);
    EXPECT_EQ(c.i("section"), 1);
    EXPECT_EQ(c.i("dt"), 2);
    EXPECT_EQ(c.i("tier"), 0);
    // Outside a battle the section name is empty rather than absent, unlike the battle tables
    // checked next.
    EXPECT_EQ(c.str("section_name"), "");
    for (const char *k : {"dancers", "codes", "costumes", "ids"}) EXPECT_TRUE(c.nil(k)) << k;
    // The first ctx is still on the stack, so the two results can be compared by identity.
    ASSERT_TRUE(mivo_host_call(&key_a, "ctx", 0, 1, nullptr));
    EXPECT_TRUE(lua_rawequal(L, -1, -2)) << "one ctx table, refilled in place";
    lua_pop(L, 2);
    // The effect kind has a table of its own.
    mivo_host_how how{MIVO_HOST_EFFECT, 3, nullptr, nullptr, nullptr};
    ASSERT_TRUE(mivo_host_call(&key_a, "ctx", 0, 1, &how));
    EXPECT_EQ(c.i("tier"), 3);
    // Pushes the plain ctx directly, next to the one the effect call returned.
    mivo_host_push_ctx(L, nullptr);
    EXPECT_FALSE(lua_rawequal(L, -1, -2));
    lua_pop(L, 2);
}

struct bind_log {
    // The values passed to the bind function, in the order of the calls.
    std::vector<int> calls;
};

TEST_F(Host, CtxInABattle) {
    std::unique_ptr<mivo_scene> scene(new mivo_scene());
    scene->tier = 2;
    // The fractions show how positions become integers: 10.7 gives 10, -3.2 gives -3 and -1.5
    // gives -1, so they are cut toward zero and not rounded down.
    scene->dancer_pos[0] = v3(10.7f, -3.2f, 5);
    scene->dancer_pos[1] = v3(-1.5f, 0, 9.9f);
    // Chart 3: a lead-in of 14 beats, then sections of 16; 40 beats in, the stream is 9 beats
    // into its second section, which began at beat 30.
    std::unique_ptr<mivo_content> content(new mivo_content());
    mivo_chart_def &chart = content->chart[3].chart;
    // The low byte of a section word is its length in beats: (2 << 8) | 16 is 528, whose low byte
    // is 16.
    chart = {0, 400, 100, 14, {(1 << 8) | 16, (2 << 8) | 16, (1 << 8) | 16}, 3};
    strcpy(content->chart[3].names[2], "verse");
    // Has to come before the stream is started, since the stream is given only the chart's number,
    // 3, and not the chart.
    mivo_content_commit(content.get());
    mivo_chart_stream stream;
    mivo_chart_stream_start(&stream, 3);
    for (int i = 0; i < 40; i++) mivo_chart_stream_advance(&stream, 3);
    mivo_battle_state b{};
    b.clock.tick = 77;
    // 0x0C has bits 2 and 3 set, and the ctx is expected to give it as turn 3.
    b.ctx.gate = 0x0C;
    b.ctx.beat_counter = 12;
    b.ctx.score[0] = 100;
    b.ctx.score[1] = 250;
    b.ctx.moveset[0] = 4;
    b.ctx.moveset[1] = 9;
    // The human is side 1, which Lua sees as index 2. Together with practice this makes ids[1]
    // read -1, while ids[2] is the moveset 9.
    b.human = 1;
    b.practice = true;
    b.chart = 3;
    b.stream = stream;
    mivo_battle_setup st{};
    st.scene = scene.get();
    st.dancer[0] = 5;
    // Above 63 on purpose, to show that such a dancer gets an empty code and not a read past the
    // roster.
    st.dancer[1] = 70;
    st.costume_b[1] = true;
    st.camera.eye = v3(1, 2, 3);
    st.camera.roll = 4;
    mivo_roster_set_code(5, "KIX");
    // The host asks for the tier and the dancers' positions through these two functions. The call
    // setup holds a pointer to them, so they have to live as long as it is used.
    const mivo_host_scene queries = {[](const mivo_scene *sc) { return sc->tier; },
                                     [](const mivo_scene *sc, int i) { return sc->dancer_pos[i]; }};
    // From here on ctx describes this battle, until the round is ended with the same setup.
    mivo_host_round(&st, &b);

    ASSERT_TRUE(mivo_host_make(&key_a, "beh", 0));
    bind_log bl;
    // The -1 leaves the tier to the scene. The first function adds a field of the caller's own to
    // ctx, and the second records each bind and unbind in bl.
    mivo_host_how how{MIVO_HOST_STAGE, -1, [](lua_State *Ls, void *) { mivo_host_set_i(Ls, "own", 42); },
                      [](void *u, int on) { static_cast<bind_log *>(u)->calls.push_back(on); }, &bl, &queries};
    ASSERT_TRUE(mivo_host_call(&key_a, "ctx", 0, 1, &how));
    EXPECT_EQ(bl.calls, (std::vector<int>{1, 0})) << "bound just before the call, unbound after";
    ctx_view c{L};
    EXPECT_EQ(c.i("tier"), 2) << "a tier below 0 is the scene's";
    EXPECT_EQ(c.i("tick"), 77);
    EXPECT_EQ(c.i("turn"), 3);
    EXPECT_EQ(c.i("beat"), 12);
    EXPECT_EQ(c.i("section"), 3);
    EXPECT_EQ(c.i("section_beat"), 9);
    EXPECT_EQ(c.str("section_name"), "verse");
    EXPECT_EQ(c.at("scores", 2), 250);
    EXPECT_EQ(c.i("human"), 1);
    EXPECT_EQ(c.at("dancers", 1, 1), 10);
    EXPECT_EQ(c.at("dancers", 1, 2), -3);
    EXPECT_EQ(c.at("dancers", 2, 1), -1);
    EXPECT_EQ(c.at_str("codes", 1), "KIX");
    EXPECT_EQ(c.at_str("codes", 2), "") << "an id of 64 or more has no code";
    EXPECT_EQ(c.at_str("costumes", 1), "A");
    EXPECT_EQ(c.at_str("costumes", 2), "B");
    EXPECT_EQ(c.at("ids", 1), -1) << "in a practice the side that is not the human's is -1";
    EXPECT_EQ(c.at("ids", 2), 9);
    EXPECT_EQ(c.at("camera", 3), 3);
    EXPECT_EQ(c.i("own"), 42);
    // Read by hand, because the view's integer reader would give 0 for a boolean.
    lua_getfield(L, -1, "practice");
    EXPECT_TRUE(lua_toboolean(L, -1));
    // Takes off both the boolean and the ctx itself.
    lua_pop(L, 2);

    // Another setup's end leaves the battle; this one's clears it.
    mivo_battle_setup other{};
    mivo_host_round_end(&other);
    ASSERT_TRUE(mivo_host_call(&key_a, "ctx", 0, 1, nullptr));
    EXPECT_EQ(c.i("tick"), 77);
    lua_pop(L, 1);
    mivo_host_round_end(&st);
    ASSERT_TRUE(mivo_host_call(&key_a, "ctx", 0, 1, nullptr));
    EXPECT_EQ(c.i("tick"), 0);
    // The table is reused, so the battle's fields have to be removed from it, or a script would go
    // on seeing the ended battle.
    EXPECT_TRUE(c.nil("ids"));
    EXPECT_TRUE(c.nil("dancers"));
    lua_pop(L, 1);
    // The roster code and the content are not part of the fixture, so they are undone here to keep
    // them from reaching later tests.
    mivo_roster_set_code(5, nullptr);
    mivo_content_unload();
}

TEST(HostKeys, StageSlots) {
    EXPECT_NE(mivo_host_stage_key(0), nullptr);
    EXPECT_NE(mivo_host_stage_key(0), mivo_host_stage_key(1));
    // Slots 0 to 63 have distinct keys that are not null; a number outside that range gives null
    // instead of a key.
    EXPECT_NE(mivo_host_stage_key(63), nullptr);
    EXPECT_EQ(mivo_host_stage_key(64), nullptr);
    EXPECT_EQ(mivo_host_stage_key(-1), nullptr);
    EXPECT_EQ(mivo_stage_tier(14999), 0);
    // The limits belong to the higher tier: 14999 is still tier 0, 15000 is already tier 1, and
    // 45000 is tier 2.
    EXPECT_EQ(mivo_stage_tier(15000), 1);
    EXPECT_EQ(mivo_stage_tier(45000), 2);
}

}  // namespace
