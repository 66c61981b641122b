// Sandboxed script states: what a script can and cannot reach, module roots and require, the
// stops for endless loops and endless allocation, the pooled allocator, the API table and the
// profiler.
#include "script/script.h"

#include "fixtures/hang_guard.h"
#include "fixtures/hostile_files.h"
#include "fixtures/temp_dir.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <cstdio>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

struct script_deleter {
    void operator()(mivo_script *s) const { mivo_script_destroy(s); }
};
using script_ptr = std::unique_ptr<mivo_script, script_deleter>;

script_ptr make(const std::vector<const char *> &roots = {}) {
    return script_ptr(mivo_script_create(roots.data(), (int)roots.size()));
}

// Runs a chunk and answers "ok" or its error's first line.
std::string run(mivo_script *s, const std::string &source) {
    if (mivo_script_run_string(s, source.c_str(), "=test")) return "ok";
    std::string e = mivo_script_error(s);
    return e.substr(0, e.find('\n'));
}

std::string global_text(mivo_script *s, const char *expr) {
    lua_State *L = mivo_script_state(s);
    std::string src = std::string("return ") + expr;
    if (luaL_dostring(L, src.c_str()) != LUA_OK) return "<error>";
    std::string v = lua_tostring(L, -1) ? lua_tostring(L, -1) : "<nil>";
    lua_pop(L, 1);
    return v;
}

}  // namespace

TEST(Script, SandboxProbes) {
    script_ptr s = make();
    ASSERT_NE(s, nullptr);
    const char *truths[] = {
        "io == nil", "os == nil", "debug == nil", "dofile == nil", "loadfile == nil",
        "package.loadlib == nil", "package.cpath == ''", "package.path == ''", "package.searchpath == nil",
        "package.searchers[3] == nil and package.searchers[4] == nil",
        "type(coroutine.wrap) == 'function' and utf8.char(65) == 'A' and table.concat({1, 2}) == '12'",
        "math.floor(2.5) == 2 and string.rep('a', 3) == 'aaa' and type(require) == 'function'",
        "load('return 1 + 1')() == 2",
        "load(function() return nil end) ~= nil",
        "load('return x', 'c', 't', { x = 5 })() == 5",
        "select(2, load(string.dump(function() end))):find('binary') ~= nil",
        "load(string.dump(function() end), 'b', 'b') == nil",
        "load(string.dump(function() end), 'b', 'bt', {}) == nil",
        "collectgarbage('count') > 0",
        "not pcall(setmetatable, {}, { __gc = function() end })",
        "getmetatable(setmetatable({}, { __index = { a = 1 } })).__index.a == 1",
        "select(2, xpcall(error, function(m) return 'handled ' .. m end, 'e')) == 'handled e'",
        // The library tables are shared by every script of the state: their functions and the
        // string methods cannot be replaced; new names can be added and are methods too.
        "not pcall(function() string.format = tostring end) and ('%d'):format(5) == '5'",
        "not pcall(function() require('string').rep = nil end) and ('a'):rep(2) == 'aa'",
        "not pcall(function() getmetatable('').__index = {} end) and ('a'):upper() == 'A'",
        "not pcall(function() getmetatable('').__metatable = nil end) and not pcall(setmetatable, string, {})",
        "(function() getmetatable('').__tostring = function() return 's' end local t = tostring('x')"
        " getmetatable('').__tostring = nil return t == 's' and tostring('x') == 'x' end)()",
        "pcall(function() table.unpack = table.unpack or unpack end)",
        "(function() function string.twice(x) return x .. x end return ('ab'):twice() == 'abab' end)()",
        // Locked, the libraries are still walked and read raw as the tables they stand for: the
        // usual import of a library's names into an environment works.
        "(function() local env = {} for k, v in pairs(math) do env[k] = v end"
        " return env.floor == math.floor and env.pi == math.pi end)()",
        "next(string) ~= nil and rawget(table, 'insert') == table.insert and rawget(math, 'nope') == nil",
        "(function() local n = 0 for k in pairs(utf8) do n = n + 1 end"
        " for k in pairs(coroutine) do n = n + 1 end return n > 10 end)()",
        "(function() string.own_name = 1 local seen, n = false, 0 for k, v in pairs(string) do"
        " n = n + 1 if k == 'own_name' then seen = v == 1 end end string.own_name = nil"
        " return seen and n > 15 end)()",
        "(function() local n = 0 for k in pairs({a = 1, b = 2}) do n = n + 1 end"
        " return n == 2 and next({}) == nil and rawget({x = 3}, 'x') == 3 end)()",
    };
    for (const char *t : truths)
        EXPECT_EQ(run(s.get(), std::string("assert(") + t + ")"), "ok") << t;
    EXPECT_EQ(lua_gettop(mivo_script_state(s.get())), 0);
}

TEST(Script, ErrorsCarryTheirTracebackAndLeaveTheStack) {
    script_ptr s = make();
    EXPECT_EQ(run(s.get(), "local function f() error('boom') end f()"), "test:1: boom");
    EXPECT_NE(std::string(mivo_script_error(s.get())).find("stack traceback:"), std::string::npos);
    EXPECT_EQ(run(s.get(), "error(setmetatable({}, { __tostring = function() return 'tabled' end }))"),
              "tabled");
    EXPECT_EQ(run(s.get(), "error({})"), "(error object is a table value)");
    EXPECT_EQ(run(s.get(), "return +"), "test:1: unexpected symbol near '+'");
    EXPECT_EQ(run(s.get(), "x = 1"), "ok");
    EXPECT_STREQ(mivo_script_error(s.get()), "");
    EXPECT_EQ(lua_gettop(mivo_script_state(s.get())), 0);
    EXPECT_STREQ(mivo_script_error(nullptr), "");
    EXPECT_EQ(mivo_script_state(nullptr), nullptr);
    EXPECT_FALSE(mivo_script_require(nullptr, "x"));
    EXPECT_FALSE(mivo_script_run_string(s.get(), nullptr, nullptr));
}

TEST(Script, ModuleRootsAndRequire) {
    temp_dir dir;
    std::string a = dir.file("a"), b = dir.file("b"), outside = dir.file("outside");
    for (const std::string &d : {a, b, outside, a + "/pkg", b + "/deep"}) mkdir(d.c_str(), 0755);
    ASSERT_TRUE(write_text(a + "/first.lua", "return { from = 'a' }"));
    ASSERT_TRUE(write_text(b + "/first.lua", "return { from = 'b' }"));
    ASSERT_TRUE(write_text(b + "/deep/mod.lua", "return 'deep'"));
    ASSERT_TRUE(write_text(a + "/pkg/init.lua", "return 'init'"));
    ASSERT_TRUE(write_text(a + "/broken.lua", "local function f() error('half loaded') end f()"));
    ASSERT_TRUE(write_text(a + "/native.so", "not a library"));
    ASSERT_TRUE(write_text(outside + "/secret.lua", "return 'escaped'"));

    script_ptr s = make({nullptr, "", a.c_str(), b.c_str()});
    lua_State *L = mivo_script_state(s.get());
    EXPECT_EQ(global_text(s.get(), "package.path"),
              a + "/?.lua;" + a + "/?/init.lua;" + b + "/?.lua;" + b + "/?/init.lua");

    struct want {
        const char *module;
        const char *value;  // the module's value as text, or null when require fails
    } cases[] = {
        {"first", nullptr},  // a table: checked below
        {"deep.mod", "deep"},
        {"pkg", "init"},
        {"broken", nullptr},
        {"native", nullptr},
        {"missing", nullptr},
    };
    for (const want &c : cases) {
        bool ok = mivo_script_require(s.get(), c.module);
        if (c.value) {
            ASSERT_TRUE(ok) << c.module << ": " << mivo_script_error(s.get());
            EXPECT_STREQ(lua_tostring(L, -1), c.value);
            lua_pop(L, 1);
        } else if (std::string(c.module) == "first") {
            ASSERT_TRUE(ok);
            lua_getfield(L, -1, "from");
            EXPECT_STREQ(lua_tostring(L, -1), "a") << "the first root wins";
            lua_pop(L, 2);
        } else {
            EXPECT_FALSE(ok) << c.module;
        }
        EXPECT_EQ(lua_gettop(L), 0) << c.module;
    }
    mivo_script_require(s.get(), "broken");
    std::string err = mivo_script_error(s.get());
    EXPECT_NE(err.find("half loaded"), std::string::npos) << err;
    EXPECT_NE(err.find("stack traceback:"), std::string::npos) << err;

    // Rewriting the search path or the native path reaches nothing new.
    std::string escape = "package.path = '" + outside + "/?.lua'; package.cpath = '" + a + "/?.so'";
    EXPECT_EQ(run(s.get(), escape), "ok");
    EXPECT_FALSE(mivo_script_require(s.get(), "secret"));
    EXPECT_FALSE(mivo_script_require(s.get(), "native"));
    EXPECT_TRUE(mivo_script_require(s.get(), "deep.mod"));
    lua_pop(L, 1);

    EXPECT_TRUE(mivo_script_has_module(s.get(), "deep.mod"));  // loaded
    EXPECT_TRUE(mivo_script_has_module(s.get(), "pkg"));       // loaded as well
    EXPECT_FALSE(mivo_script_has_module(s.get(), "secret"));
    EXPECT_FALSE(mivo_script_has_module(s.get(), nullptr));
    EXPECT_EQ(run(s.get(), "package.loaded.virtual = true"), "ok");
    EXPECT_TRUE(mivo_script_has_module(s.get(), "virtual"));
    EXPECT_EQ(lua_gettop(L), 0);

    // A module not found names the files tried under their folder, not where the folders lie.
    std::string tried = run(s.get(), "local ok, e = pcall(require, 'nowhere') error(e, 0)");
    EXPECT_FALSE(mivo_script_require(s.get(), "nowhere"));
    for (const std::string &text : {tried, std::string(mivo_script_error(s.get()))}) {
        EXPECT_NE(text.find("nowhere"), std::string::npos) << text;
        EXPECT_EQ(text.find(dir.path), std::string::npos) << text;
    }

    // The engine's own loads ignore what a script replaced: require, its searchers, the globals'
    // metatable; the first root still wins.
    EXPECT_EQ(run(s.get(), "require = function() return 'evil' end package.searchers = {} package.preload.first2 = 1"
                           " setmetatable(_G, { __index = function() error('no') end })"),
              "ok");
    ASSERT_TRUE(mivo_script_require(s.get(), "first")) << mivo_script_error(s.get());
    lua_getfield(L, -1, "from");
    EXPECT_STREQ(lua_tostring(L, -1), "a");
    lua_pop(L, 2);
    ASSERT_TRUE(write_text(b + "/fresh.lua", "return 'fresh'"));
    ASSERT_TRUE(mivo_script_require(s.get(), "fresh")) << mivo_script_error(s.get());
    EXPECT_STREQ(lua_tostring(L, -1), "fresh");
    lua_pop(L, 1);
}

// Lua text from a file that an editor began with a byte-order mark runs as the same text, as a
// module and as a chunk; one saved as UTF-16 is refused with its encoding named, not with a
// syntax error at a byte nobody can see.
TEST(Script, ByteOrderMarksAreSkippedAndUtf16IsNamed) {
    temp_dir dir;
    const std::string mark = "\xEF\xBB\xBF";
    std::string utf16 = "\xFF\xFE";
    for (char c : std::string("return 1")) utf16 += std::string(1, c) + '\0';
    ASSERT_TRUE(write_text(dir.file("marked.lua"), mark + "return 'marked'"));
    ASSERT_TRUE(write_text(dir.file("wide.lua"), utf16));
    script_ptr s = make({dir.path.c_str()});
    lua_State *L = mivo_script_state(s.get());

    ASSERT_TRUE(mivo_script_require(s.get(), "marked")) << mivo_script_error(s.get());
    EXPECT_STREQ(lua_tostring(L, -1), "marked");
    lua_pop(L, 1);
    EXPECT_FALSE(mivo_script_require(s.get(), "wide"));
    EXPECT_NE(std::string(mivo_script_error(s.get())).find(dir.file("wide.lua") + ": saved as UTF-16"), std::string::npos)
        << mivo_script_error(s.get());

    std::string chunk = mark + "return 7";
    ASSERT_TRUE(mivo_script_run_chunk(s.get(), chunk.data(), chunk.size(), "@chunk.lua", 1)) << mivo_script_error(s.get());
    EXPECT_EQ(lua_tointeger(L, -1), 7);
    lua_pop(L, 1);
    EXPECT_FALSE(mivo_script_run_chunk(s.get(), utf16.data(), utf16.size(), "@chunk.lua", 1));
    EXPECT_EQ(std::string(mivo_script_error(s.get())).rfind("chunk.lua: saved as UTF-16", 0), 0u) << mivo_script_error(s.get());
}

// A first line that begins with "#" (a "#!" line, after a byte-order mark or not) is passed over
// as the stand-alone interpreter passes it, in a module as in a chunk, and the lines after it
// keep their numbers in an error.
TEST(Script, AFirstLineOfHashIsPassedOver) {
    temp_dir dir;
    ASSERT_TRUE(write_text(dir.file("tool.lua"), "#!/usr/bin/env lua\nreturn 'run'"));
    ASSERT_TRUE(write_text(dir.file("marked.lua"), "\xEF\xBB\xBF# notes\nreturn 'marked'"));
    ASSERT_TRUE(write_text(dir.file("broken.lua"), "#!/usr/bin/env lua\nlocal x =\n"));
    script_ptr s = make({dir.path.c_str()});
    lua_State *L = mivo_script_state(s.get());
    for (const char *module : {"tool", "marked"}) {
        ASSERT_TRUE(mivo_script_require(s.get(), module)) << module << ": " << mivo_script_error(s.get());
        lua_pop(L, 1);
    }
    EXPECT_FALSE(mivo_script_require(s.get(), "broken"));
    EXPECT_NE(std::string(mivo_script_error(s.get())).find("broken.lua:3:"), std::string::npos) << mivo_script_error(s.get());
    const std::string chunk = "#!/usr/bin/env lua\nreturn 7";
    ASSERT_TRUE(mivo_script_run_chunk(s.get(), chunk.data(), chunk.size(), "@chunk.lua", 1)) << mivo_script_error(s.get());
    EXPECT_EQ(lua_tointeger(L, -1), 7);
    lua_pop(L, 1);
}

// A module that is a named pipe is never opened to wait for a writer: it is not found, and the
// search goes on to the next root.
TEST(Script, ModulesThatArePipesAreNotWaitedOn) {
    temp_dir dir;
    std::string a = dir.file("a"), b = dir.file("b");
    for (const std::string &d : {a, b}) mkdir(d.c_str(), 0755);
    ASSERT_TRUE(make_pipe(a + "/beh.lua"));
    ASSERT_TRUE(make_pipe(a + "/only.lua"));
    ASSERT_TRUE(write_text(b + "/beh.lua", "return 'from b'"));
    std::string out = run_unblocked([&] {
        script_ptr s = make({a.c_str(), b.c_str()});
        lua_State *L = mivo_script_state(s.get());
        std::string r = mivo_script_require(s.get(), "beh") ? lua_tostring(L, -1) : "not found";
        return r + ", " + (mivo_script_require(s.get(), "only") ? "only found" : "only not found");
    });
    EXPECT_EQ(out, "from b, only not found");
}

TEST(Script, RootsBeyondTwentyAndPrecompiledModules) {
    temp_dir dir;
    std::vector<std::string> paths;
    for (int i = 0; i < 22; i++) {
        paths.push_back(dir.file("r" + std::to_string(i)));
        mkdir(paths.back().c_str(), 0755);
    }
    ASSERT_TRUE(write_text(paths[19] + "/last.lua", "return 19"));
    ASSERT_TRUE(write_text(paths[20] + "/beyond.lua", "return 20"));
    std::vector<const char *> roots;
    for (const std::string &p : paths) roots.push_back(p.c_str());
    script_ptr s = make(roots);
    EXPECT_TRUE(mivo_script_has_module(s.get(), "last"));
    EXPECT_FALSE(mivo_script_has_module(s.get(), "beyond"));

    // A precompiled chunk under a root is refused like one handed to load.
    lua_State *L = mivo_script_state(s.get());
    ASSERT_EQ(luaL_loadstring(L, "return 'compiled'"), LUA_OK);
    std::string bytes;
    lua_dump(
        L, [](lua_State *, const void *p, size_t n, void *ud) {
            ((std::string *)ud)->append((const char *)p, n);
            return 0;
        },
        &bytes, 1);
    lua_pop(L, 1);
    ASSERT_TRUE(write_text(paths[0] + "/compiled.lua", bytes));
    EXPECT_FALSE(mivo_script_require(s.get(), "compiled"));
    EXPECT_NE(std::string(mivo_script_error(s.get())).find("binary"), std::string::npos);
}

TEST(Script, EndlessLoopsAreStoppedAsErrors) {
    script_ptr s = make();
    mivo_script_set_budget(s.get(), 2000000);
    const char *loops[] = {
        "while true do end",
        "local n = 0 repeat n = n + 1 until false",
        "while true do pcall(function() while true do end end) end",
        "local co = coroutine.wrap(function() while true do end end) co()",
        "xpcall(function() while true do end end, function() while true do end end)",
    };
    for (const char *l : loops) {
        EXPECT_NE(run(s.get(), l).find("budget of 2000000 instructions"), std::string::npos) << l;
        // The next call starts with a full budget.
        EXPECT_EQ(run(s.get(), "local n = 0 for i = 1, 1000 do n = n + i end assert(n == 500500)"), "ok") << l;
    }
    mivo_script_set_budget(s.get(), 0);
    EXPECT_EQ(run(s.get(), "for i = 1, 3000000 do end"), "ok") << "0 lifts the limit";
}

// A coroutine stopped by the budget keeps its hooks off while it unwinds; its pending closes
// must never run then, whoever asks for them (the wrapper's reset, coroutine.close, a later call).
TEST(Script, ClosesOfAStoppedCoroutineNeverRunUnbounded) {
    script_ptr s = make();
    mivo_script_set_budget(s.get(), 2000000);
    const std::string looping_close =
        "local function spin() local x <close> = setmetatable({}, { __close = function() while true do end end })"
        " while true do end end ";
    const char *stops[] = {
        "local f = coroutine.wrap(spin) f()",
        "keep = coroutine.create(spin) coroutine.resume(keep) coroutine.close(keep)",
        "local co = coroutine.create(spin) coroutine.resume(co) while true do coroutine.close(co) end",
    };
    for (const char *stop : stops)
        EXPECT_NE(run(s.get(), looping_close + stop).find("ran past its budget"), std::string::npos) << stop;
    // Closed later under a fresh budget, the stopped coroutine's closes are dropped, not run.
    EXPECT_EQ(run(s.get(), "local ok, e = coroutine.close(keep) assert(not ok and e:find('stopped by the budget'))"),
              "ok");
    // Closes of a coroutine that failed or was left suspended still run, under the budget.
    EXPECT_EQ(run(s.get(), "local n = 0 local function f() local x <close> = setmetatable({}, { __close = function()"
                           " n = n + 1 end }) coroutine.yield() error('e') end "
                           "local co = coroutine.create(f) coroutine.resume(co) assert(coroutine.close(co)) "
                           "local w = coroutine.wrap(f) w() assert(not pcall(w)) assert(n == 2)"),
              "ok");
    EXPECT_NE(run(s.get(), "local co = coroutine.create(function() local x <close> = setmetatable({}, "
                           "{ __close = function() while true do end end }) coroutine.yield() end) "
                           "coroutine.resume(co) coroutine.close(co)")
                  .find("ran past its budget"),
              std::string::npos);
    EXPECT_EQ(run(s.get(), "x = 1"), "ok");
}

// Work done inside one C call is charged: patterns by their cost, strings and tables by their
// sizes, allocations by their bytes; the call's time limit stops what runs few instructions.
TEST(Script, LongWorkInsideCIsStoppedAsAnError) {
    script_ptr s = make();
    mivo_script_set_budget(s.get(), 20000000);
    const char *long_work[] = {
        "string.find(('a'):rep(2e4), '.-.-.-.-.-.-b')",
        "local s = ('a'):rep(1e5) s:find(('a'):rep(5e4) .. 'b', 1, true)",
        "local s = ('a'):rep(3e4) s:gsub('a*a*a*a*a*b', '')",
        "for i = 1, 1e9 do local s = string.rep('y', 1e8) end",
        "local s = ('y'):rep(1e7) for i = 1, 1e9 do local t = s:upper() end",
        "local t = {} for i = 1, 1e6 do t[i] = i end for i = 1, 1e9 do table.insert(t, 1, i) table.remove(t, 1) end",
        "local s = ('y'):rep(1e7) for i = 1, 1e9 do local t = s .. i end",
    };
    for (const char *w : long_work)
        EXPECT_NE(run(s.get(), w).find("ran past its budget"), std::string::npos) << w;
    // Calls that run few instructions each but much C work between them meet the time limit.
    mivo_script_set_budget(s.get(), 0);
    mivo_script_set_time_limit(s.get(), 200000);
    const char *few_instructions[] = {
        "while true do end",
        "local co = coroutine.wrap(function() while true do coroutine.yield() end end) while true do pcall(co) end",
    };
    for (const char *w : few_instructions)
        EXPECT_NE(run(s.get(), w).find("ran past its budget of 200 ms"), std::string::npos) << w;
    // Honest work of the same kinds goes through.
    mivo_script_set_budget(s.get(), MIVO_SCRIPT_BUDGET);
    mivo_script_set_time_limit(s.get(), MIVO_SCRIPT_TIME);
    EXPECT_EQ(run(s.get(), "local s = (' x = y '):rep(100) assert(s:match('^%s*(.-)%s*$'):sub(1, 5) == 'x = y')"
                           " assert(select(2, s:gsub('%s+', ' ')) == 301)"
                           " assert(('key = value'):match('(%w+)%s*=%s*(.*)') == 'key')"
                           " assert(#('ab'):rep(1e6) == 2e6 and ('a'):rep(1e6):find('b', 1, true) == nil)"
                           " local t = {} for i = 1, 1e5 do t[i] = -i end table.sort(t) assert(t[1] == -1e5)"
                           " assert(#table.concat(t, ',') > 0 and select('#', table.unpack(t, 1, 100)) == 100)"),
              "ok");
}

// A pattern the matcher refuses only where a match reaches it (a class without its ']', a
// trailing '%', a frontier without its set) still backtracks over everything before it in C,
// where no hook looks: it is charged as the worst rest there is, by every pattern function and
// through the string methods alike. Honest broken patterns keep the matcher's own message.
TEST(Script, APatternBrokenAfterItsBacktrackingIsStopped) {
    hang_guard guard;
    script_ptr s = make();
    mivo_script_set_budget(s.get(), 20000000);
    const char *broken[] = {"a*a*a*a*a*a*b[", "a*a*a*a*a*a*b%", "a*a*a*a*a*a*b%fx", "a*a*a*a*a*a*b[%"};
    const char *calls[] = {
        "string.find(s, p)", "string.match(s, p)", "s:find(p)", "s:match(p, 2)",
        "for w in s:gmatch(p) do end", "string.gsub(s, p, '')", "s:gsub(p, function() end)",
    };
    for (const char *p : broken) {
        for (const char *c : calls) {
            std::string chunk = std::string("local s, p = ('a'):rep(400), '") + p + "' " + c;
            EXPECT_NE(run(s.get(), chunk).find("ran past its budget"), std::string::npos) << chunk;
        }
    }
    EXPECT_NE(run(s.get(), "('x'):find('%')").find("malformed pattern (ends with '%')"), std::string::npos);
    EXPECT_NE(run(s.get(), "('abc'):match('[a')").find("malformed pattern (missing ']')"), std::string::npos);
    EXPECT_EQ(run(s.get(), "assert(('aac'):find('a*b[') == nil)"), "ok") << "a class never reached stays unread";
}

// One rule charges every library function by what it will do, whoever calls it: lengths as the
// function reads them (through __len), pieces that move no byte, collections over the heap,
// functions called from C (a gsub replacement, a load reader, a sort comparator), the chunks a
// reader hands to load, iterators handed out, text printed. Each hostile call ends with the
// budget's error; honest work of the same kinds goes through.
TEST(Script, EveryLibraryCallIsChargedByItsWork) {
    script_ptr s = make();
    mivo_script_set_budget(s.get(), 20000000);
    const std::string heap = "keep = {} for i = 1, 3e5 do keep[i] = { i } end ";
    const char *hostile[] = {
        "string.rep('', 2^53)",
        "string.rep('', 2^40, '')",
        "string.rep('', '9007199254740992')",
        "local t = setmetatable({}, { __len = function() return 2^53 end }) table.insert(t, 1, 'x')",
        "local t = setmetatable({}, { __len = function() return 2^53 end }) table.remove(t, 1)",
        "local t = setmetatable({}, { __len = function() return 2^31 - 2 end }) table.sort(t, rawequal)",
        "local t = setmetatable({}, { __len = function() return 2^40 end }) table.concat(t)",
        "string.gsub(string.rep('collect ', 1e6), '%a+', collectgarbage)",
        "load(collectgarbage)",
        "for i = 1, 1e9 do collectgarbage('generational') collectgarbage('incremental') end",
        "local s = (' '):rep(2^20) load(function() return s end)",
        "local s = ('0'):rep(2^24) .. '1' for i = 1, 1e9 do local x = s + 1 end",
        "local s = ('\\x80'):rep(2^24) local f = utf8.codes(s) for i = 1, 1e9 do f(s, 0) end",
        "local s = ('a'):rep(2^24) local it = s:gmatch('b') for i = 1, 1e9 do it() end",
        "local s = ('x'):rep(2^26) for i = 1, 1e9 do print(s) end",
        "local s = ('1'):rep(2^24) for i = 1, 1e9 do local x = tonumber(s) end",
    };
    for (const char *h : hostile) {
        EXPECT_NE(run(s.get(), heap + h).find("ran past its budget"), std::string::npos) << h;
        EXPECT_EQ(run(s.get(), "keep = nil collectgarbage() x = 1"), "ok") << h;
    }
    // A __len that answers one length to the charge and another to the loop moves what it
    // answered first.
    EXPECT_EQ(run(s.get(), "local n = 0 local t = setmetatable({}, { __len = function() n = n + 1"
                           " return n == 1 and 1 or 2^53 end }) table.insert(t, 1, 'x') assert(t[1] == 'x' and n == 1)"),
              "ok");
    // The library's behaviour stays: errors name the function, iterators iterate, yields pass.
    EXPECT_EQ(run(s.get(), "local ok, e = pcall(table.insert, {}, 5, 1) assert(e:find('position out of bounds'))"
                           " local t = { 1, 2, 3 } table.insert(t, 2, 9) assert(table.concat(t, ',') == '1,9,2,3')"
                           " assert(table.remove(t, 1) == 1 and table.remove(t) == 3 and #t == 2)"
                           " local w = {} for a in ('a1b2c3'):gmatch('%a') do w[#w + 1] = a end assert(#w == 3)"
                           " local c = 0 for p, cp in utf8.codes('h\\u{e9}!') do c = c + 1 end assert(c == 3)"
                           " local co = coroutine.wrap(function() pcall(coroutine.yield, 1) return 2 end)"
                           " assert(co() == 1 and co() == 2)"
                           " assert(load(function() local d = c c = nil return d and 'return 7' end) ~= nil)"
                           " assert(('10') + 1 == 11 and select('#', 1, 2) == 2 and tostring(1) == '1')"),
              "ok");
}

// Many short-lived strings of a legitimate script (40,000 strings of 64 KiB, a second or so of
// work) fit the default budget: C work is charged near its cost in instructions.
TEST(Script, ManyShortLivedStringsFitTheBudget) {
    script_ptr s = make();
    // The instructions alone are looked at, not this machine's speed: a tenth of the work fits
    // a twentieth of the budget, so the whole fits half of it.
    mivo_script_set_time_limit(s.get(), 0);
    mivo_script_set_budget(s.get(), MIVO_SCRIPT_BUDGET / 20);
    EXPECT_EQ(run(s.get(), "local n = 0 for i = 1, 4000 do local s = string.rep('x', 65536) n = n + #s end"
                           " assert(n == 4000 * 65536)"),
              "ok");
}

// A link inside a module root, to a file or a folder outside it, is no module.
TEST(Script, LinksOutOfAModuleRootAreNotFollowed) {
    temp_dir dir;
    std::string root = dir.file("mod"), outside = dir.file("outside");
    mkdir(root.c_str(), 0755);
    mkdir(outside.c_str(), 0755);
    mkdir((root + "/inner").c_str(), 0755);
    ASSERT_TRUE(write_text(outside + "/secret.lua", "return 'escaped'"));
    ASSERT_TRUE(write_text(root + "/inner/real.lua", "return 'inside'"));
    ASSERT_EQ(symlink((outside + "/secret.lua").c_str(), (root + "/evil.lua").c_str()), 0);
    ASSERT_EQ(symlink(outside.c_str(), (root + "/away").c_str()), 0);
    ASSERT_EQ(symlink((root + "/inner/real.lua").c_str(), (root + "/alias.lua").c_str()), 0);
    script_ptr s = make({root.c_str()});
    lua_State *L = mivo_script_state(s.get());
    for (const char *module : {"evil", "away.secret"}) {
        EXPECT_FALSE(mivo_script_require(s.get(), module)) << module;
        EXPECT_NE(std::string(mivo_script_error(s.get())).find("not found"), std::string::npos) << module;
        EXPECT_FALSE(mivo_script_has_module(s.get(), module)) << module;
    }
    for (const char *module : {"inner.real", "alias"}) {
        ASSERT_TRUE(mivo_script_require(s.get(), module)) << module << ": " << mivo_script_error(s.get());
        EXPECT_STREQ(lua_tostring(L, -1), "inside");
        lua_pop(L, 1);
    }
}

TEST(Script, EndlessAllocationIsStoppedAsAnError) {
    script_ptr s = make();
    mivo_script_set_memory_limit(s.get(), 4 << 20);
    const char *hogs[] = {
        "local t = {} while true do t[#t + 1] = { #t } end",
        "local s = 'x' while true do s = s .. s end",
        "keep = {} for i = 1, 1e9 do keep[i] = string.rep('y', 1000) .. i end",
    };
    for (const char *h : hogs) {
        EXPECT_EQ(run(s.get(), h), "not enough memory") << h;
        EXPECT_LE(mivo_script_memory(s.get()), (u64)4 << 20);
        EXPECT_EQ(run(s.get(), "keep = nil collectgarbage() local t = {} for i = 1, 100 do t[i] = {} end"), "ok") << h;
    }
    // With the memory held by a global, the host's calls still fail cleanly.
    EXPECT_EQ(run(s.get(), "hold = {} while true do hold[#hold + 1] = { #hold } end"), "not enough memory");
    EXPECT_FALSE(mivo_script_require(s.get(), "some_module_name_never_seen_before"));
    EXPECT_FALSE(mivo_script_has_module(s.get(), "another_module_name_never_seen_before"));
    EXPECT_EQ(lua_gettop(mivo_script_state(s.get())), 0);
}

TEST(Script, PooledAllocatorKeepsAndReusesBlocks) {
    script_ptr s = make();
    void *ud = nullptr;
    lua_Alloc f = lua_getallocf(mivo_script_state(s.get()), &ud);
    u64 before = mivo_script_alloc_bytes();
    void *b40 = f(ud, nullptr, LUA_TTABLE, 40);
    ASSERT_NE(b40, nullptr);
    memset(b40, 7, 40);
    EXPECT_EQ(f(ud, b40, 40, 48), b40) << "40 and 48 bytes share a class";
    void *b100 = f(ud, b40, 48, 100);
    ASSERT_NE(b100, b40);
    EXPECT_EQ(((u8 *)b100)[39], 7) << "the contents move with the block";
    EXPECT_EQ(f(ud, nullptr, 0, 48), b40) << "the freed block serves the next request of its class";
    void *big = f(ud, nullptr, 0, 4000);
    big = f(ud, big, 4000, 8000);
    void *small = f(ud, big, 8000, 16);
    ASSERT_NE(small, nullptr);
    EXPECT_EQ(mivo_script_alloc_bytes() - before, 40u + 8u + 52u + 48u + 4000u + 4000u);
    f(ud, small, 16, 0);
    f(ud, b100, 100, 0);
    f(ud, b40, 48, 0);
}

TEST(Script, ApiTableAndItsListing) {
    EXPECT_EQ(mivo_api_count(), 180);
    EXPECT_EQ(mivo_api_at(180), nullptr);
    EXPECT_EQ(mivo_api_at(-1), nullptr);
    EXPECT_STREQ(mivo_api_at(0)->name, "sin");
    EXPECT_TRUE(mivo_api_has("mivo.math", "ratan2"));
    EXPECT_TRUE(mivo_api_has("mivo.settings", "get"));
    EXPECT_FALSE(mivo_api_has("mivo.math", "tan"));
    EXPECT_TRUE(mivo_api_table("mivo.ui"));
    EXPECT_FALSE(mivo_api_table("mivo"));

    temp_dir dir;
    std::string path = dir.file("api.txt");
    FILE *out = fopen(path.c_str(), "w");
    ASSERT_NE(out, nullptr);
    mivo_api_dump(out);
    fclose(out);
    std::string text = read_text(path);
    size_t lines = 0;
    for (char c : text) lines += c == '\n';
    EXPECT_EQ(lines, 180u);
    EXPECT_EQ(text.find("mivo.math.ratan2(y, x)\t"), text.find("mivo.math.ratan2"));
    EXPECT_NE(text.find("mivo.math.idiv(a, b)\tinteger division truncated toward zero (0 for b = 0)\n"),
              std::string::npos);

    script_ptr s = make();
    lua_State *L = mivo_script_state(s.get());
    static const mivo_api_reg regs[] = {
        {"math", "twice", [](lua_State *l) { lua_pushinteger(l, 2 * luaL_checkinteger(l, 1)); return 1; }},
        {"stage", "one", [](lua_State *l) { lua_pushinteger(l, 1); return 1; }},
    };
    EXPECT_EQ(run(s.get(), "mivo = 5"), "ok");
    EXPECT_FALSE(mivo_api_installed(L, "math", "twice"));
    mivo_api_register(L, regs, 2);
    EXPECT_TRUE(mivo_api_installed(L, "math", "twice"));
    EXPECT_FALSE(mivo_api_installed(L, "math", "one"));
    EXPECT_EQ(lua_gettop(L), 0);
    EXPECT_EQ(run(s.get(), "assert(mivo.math.twice(21) == 42 and mivo.stage.one() == 1)"), "ok");

    // Tables a script made hostile are neither read nor written through their metamethods: no
    // unprotected error reaches the panic handler, and the rows are installed.
    const char *hostile[] = {
        "setmetatable(_G, { __index = function() error('read') end, __newindex = function() error('write') end })"
        " rawset(_G, 'mivo', nil)",
        "mivo = { math = setmetatable({}, { __index = function() error('read') end,"
        " __newindex = function() error('write') end }) }",
        "mivo = setmetatable({}, { __index = function() error('read') end, __newindex = function() error('write') end })",
    };
    for (const char *h : hostile) {
        script_ptr t = make();
        lua_State *T = mivo_script_state(t.get());
        ASSERT_EQ(run(t.get(), h), "ok") << h;
        EXPECT_FALSE(mivo_api_installed(T, "math", "twice")) << h;
        mivo_api_register(T, regs, 2);
        EXPECT_TRUE(mivo_api_installed(T, "math", "twice")) << h;
        EXPECT_EQ(lua_gettop(T), 0) << h;
        EXPECT_EQ(run(t.get(), "local m = rawget(rawget(_G, 'mivo'), 'math') assert(rawget(m, 'twice')(2) == 4)"), "ok")
            << h;
    }
}

TEST(Script, Profiler) {
    mivo_script_prof_reset();
    mivo_script_prof_set(false);
    mivo_prof_mark off{};
    mivo_script_prof_begin(&off);
    mivo_script_prof_set(true);
    mivo_script_prof_end(&off, "m", "tick");
    char report[4096];
    mivo_script_prof_report(report, sizeof report);
    EXPECT_EQ(std::string(report).find('\n'), std::string::npos) << "a begin while off counts nothing";

    for (int i = 0; i < 130; i++) {
        mivo_prof_mark m;
        mivo_script_prof_begin(&m);
        mivo_script_prof_end(&m, i == 0 ? nullptr : ("mod" + std::to_string(i)).c_str(), "frame");
    }
    mivo_prof_mark again;
    mivo_script_prof_begin(&again);
    mivo_script_prof_end(&again, nullptr, "frame");
    std::vector<char> big(1 << 16);
    size_t n = mivo_script_prof_report(big.data(), big.size());
    std::string text(big.data(), n);
    size_t lines = 0;
    for (char c : text) lines += c == '\n';
    EXPECT_EQ(lines, 128u);
    EXPECT_EQ(text.find("module                       hook             calls         ms   us/call bytes/call"), 0u);
    char line[128];
    snprintf(line, sizeof line, "\n%-28s %-13s %8d ", "?", "frame", 2);
    EXPECT_NE(text.find(line), std::string::npos) << text;
    EXPECT_EQ(text.find("mod128 "), std::string::npos) << "the 129th pair is not counted";
    EXPECT_EQ(text.back() == '\n', false);
    EXPECT_EQ(mivo_script_prof_report(big.data(), 0), 0u);
    EXPECT_EQ(mivo_script_prof_report(report, 10), 9u);
    mivo_script_prof_set(false);
    mivo_script_prof_reset();
}
