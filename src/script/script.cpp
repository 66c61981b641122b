// script.cpp -- making, running and closing sandboxed Lua states, and their pooled allocator.
//
// The allocator serves blocks of 1..512 bytes from 32 size classes of 16-byte steps: free lists
// first, else cut from 64 KiB slabs; larger blocks go to the general allocator. Pooled blocks
// return to their lists, never to the system, until the state is destroyed. Invariants:
//   1. a pooled block of class k is 16 x (k + 1) bytes and lies inside one slab;
//   2. `live` is the sum of the sizes Lua holds, so the limit compares what the state keeps.
#include "script/script.h"

#include "script/script_limits.h"
#include "util/utf8.h"

#include <lua.hpp>

#include <chrono>
#include <climits>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>

namespace {

constexpr size_t POOL_STEP = 16;
constexpr size_t POOL_MAX = 512;
constexpr int POOL_CLASSES = 32;
constexpr size_t POOL_SLAB = 0x10000;
constexpr size_t SLAB_HEAD = 16;  // the link to the previous slab, padded to a block's alignment
constexpr int HOOK_STEP = 1000;   // instructions between two looks at the budget
constexpr size_t PATH_BYTES = 4096;  // the longest module file name tried, terminator included
constexpr u64 ALLOC_STEP = 128;   // bytes allocated that count as one instruction (script_limits.cpp's unit)
constexpr size_t BIG_BLOCK = 1 << 20;  // growth refused once the budget is spent

// Marks a coroutine in which the count hook raised: Lua leaves that thread's hooks off while
// the error unwinds it, so once dead its pending __close handlers would run unbounded.
char g_stopped_tag;
char g_no_close_error;  // marks the top of a coroutine whose closes are run

static_assert(POOL_MAX / POOL_STEP == POOL_CLASSES);

u64 g_alloc_bytes;  // bytes requested from every script allocator; only grows

struct pool_slab {
    pool_slab *next;  // the previous slab
};

struct free_block {
    free_block *next;
};

struct lua_pool {
    free_block *free[POOL_CLASSES];  // one free list per size class
    pool_slab *slabs;                 // newest first
    u8 *cur;                          // first free byte of the newest slab
    size_t left;                      // bytes left behind cur
    u64 live;                         // bytes Lua holds now
    u64 limit;                        // the most it may hold; 0 for no limit
};

bool is_large(size_t size) { return size == 0 || size > POOL_MAX; }
int class_of(size_t size) { return (int)((size - 1) / POOL_STEP); }

void *take_block(lua_pool *p, int cls) {
    if (free_block *b = p->free[cls]) {
        p->free[cls] = b->next;
        return b;
    }
    size_t block = POOL_STEP * (size_t)(cls + 1);
    if (p->left < block) {
        pool_slab *slab = (pool_slab *)mivo_alloc(POOL_SLAB);
        if (!slab) return nullptr;
        slab->next = p->slabs;
        p->slabs = slab;
        p->cur = (u8 *)slab + SLAB_HEAD;
        p->left = POOL_SLAB - SLAB_HEAD;
    }
    void *b = p->cur;
    p->cur += block;
    p->left -= block;
    return b;
}

void release_block(lua_pool *p, void *ptr, size_t size) {
    if (is_large(size)) {
        mivo_free(ptr);
        return;
    }
    free_block *b = (free_block *)ptr;
    int cls = class_of(size);
    b->next = p->free[cls];
    p->free[cls] = b;
}

bool charge_growth(lua_pool *p, size_t grown);

// Lua's allocation function over one state's pool.
void *pool_alloc(void *ud, void *ptr, size_t osize, size_t nsize) {
    lua_pool *p = (lua_pool *)ud;
    if (!ptr) osize = 0;  // without a block Lua passes the object's type here
    if (nsize == 0) {
        if (ptr) release_block(p, ptr, osize);
        p->live -= osize;
        return nullptr;
    }
    if (nsize > osize && p->limit && p->live - osize + nsize > p->limit) return nullptr;
    if (nsize > osize && !charge_growth(p, nsize - osize)) return nullptr;
    void *q;
    if (!ptr) {
        q = is_large(nsize) ? mivo_alloc(nsize) : take_block(p, class_of(nsize));
    } else if (is_large(osize) && is_large(nsize)) {
        q = mivo_realloc(ptr, nsize);
    } else if (!is_large(osize) && !is_large(nsize) && class_of(osize) == class_of(nsize)) {
        q = ptr;
    } else {
        q = is_large(nsize) ? mivo_alloc(nsize) : take_block(p, class_of(nsize));
        if (q) {
            memcpy(q, ptr, osize < nsize ? osize : nsize);
            release_block(p, ptr, osize);
        }
    }
    if (!q) return nullptr;
    if (nsize > osize) g_alloc_bytes += nsize - osize;
    p->live += nsize - osize;  // wraps back when shrinking: live stays the true sum
    return q;
}

void free_slabs(lua_pool *p) {
    for (pool_slab *s = p->slabs; s;) {
        pool_slab *next = s->next;
        mivo_free(s);
        s = next;
    }
    *p = {};
}

}  // namespace

struct mivo_script {
    lua_pool pool;                   // first, so the allocator's user data is the record
    lua_State *L;                    // the state
    u64 budget;                      // instructions a call may run; 0 for no limit
    u64 spent;                       // instructions of the current call so far
    u64 time_limit;                  // microseconds a call may take; 0 for no limit
    u64 deadline;                    // when the current call must end, steady clock microseconds
    int depth;                       // protected calls of the host under way (nested ones share a budget)
    bool stopped;                    // the budget or the time limit ended the current or last call
    char *path;                      // the module search path over the roots, fixed at creation
    char error[MIVO_SCRIPT_ERROR];   // the last failed call's text
};

static_assert(offsetof(mivo_script, pool) == 0);

namespace {

mivo_script *script_of(lua_State *L) {
    void *ud = nullptr;
    lua_getallocf(L, &ud);
    return (mivo_script *)ud;
}

void count_hook(lua_State *L, lua_Debug *);

int panic(lua_State *L) {
    const char *msg = lua_type(L, -1) == LUA_TSTRING ? lua_tostring(L, -1) : nullptr;
    mivo_log_at(MIVO_LOG_ERROR, "PANIC: unprotected error in call to Lua API (%s)\n",
                msg ? msg : "error object is not a string");
    return 0;
}

u64 now_us() {
    using namespace std::chrono;
    return (u64)duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

bool over_budget(const mivo_script *s) { return s->budget && s->spent > s->budget; }
bool over_time(const mivo_script *s) { return s->deadline && now_us() > s->deadline; }

// Raises the budget error in L; from then on every instruction of L raises it again, so a
// script that catches the error with pcall cannot go on looping. A coroutine the error leaves
// is marked: its hooks stay off while it unwinds (see g_stopped_tag).
// The budget error's text.
void budget_text(const mivo_script *s, char *out, size_t n) {
    if (!s->budget)
        snprintf(out, n, "the script ran past its budget of %llu ms", (unsigned long long)(s->time_limit / 1000));
    else if (!s->time_limit)
        snprintf(out, n, "the script ran past its budget of %llu instructions", (unsigned long long)s->budget);
    else
        snprintf(out, n, "the script ran past its budget of %llu instructions or %llu ms",
                 (unsigned long long)s->budget, (unsigned long long)(s->time_limit / 1000));
}

int budget_error(lua_State *L, mivo_script *s) {
    lua_sethook(L, count_hook, LUA_MASKCOUNT, 1);
    if (L != s->L) *(void **)lua_getextraspace(L) = &g_stopped_tag;
    if (s->budget) s->spent = s->budget + 1;
    s->stopped = true;
    s->deadline = 1;  // stays passed until the next call, also for nested ones
    char text[128];
    budget_text(s, text, sizeof text);
    return luaL_error(L, "%s", text);
}

// Counts instructions and looks at the clock; past either limit the call ends.
void count_hook(lua_State *L, lua_Debug *) {
    mivo_script *s = script_of(L);
    s->spent += (u64)lua_gethookcount(L);
    if (over_budget(s) || over_time(s)) budget_error(L, s);
}

// A Lua allocation grows by `grown` bytes: it counts toward the call's budget (work done in one
// long C call, such as a concatenation, is paid for), and once the budget is spent a large block
// is refused so no loop of such calls goes on between two looks of the count hook.
bool charge_growth(lua_pool *p, size_t grown) {
    mivo_script *s = (mivo_script *)p;  // the pool is the record's first member
    s->spent += grown / ALLOC_STEP;
    return !(s->depth > 0 && grown >= BIG_BLOCK && over_budget(s));
}

// The error object at [1] as text, left on top: a string as it is, else its __tostring, else
// what mivo_script_error_object says of it; with `where`, the place it was raised as L's stack
// shows it from level 1.
const char *message_text(lua_State *L, bool where) {
    if (const char *msg = lua_type(L, 1) == LUA_TSTRING ? lua_tostring(L, 1) : nullptr) {
        lua_pushvalue(L, 1);
        return msg;
    }
    if (luaL_callmeta(L, 1, "__tostring") && lua_type(L, -1) == LUA_TSTRING) return lua_tostring(L, -1);
    char text[MIVO_SCRIPT_OBJECT_TEXT];
    mivo_script_error_object(L, 1, where ? L : nullptr, 1, text, sizeof text);
    return lua_pushstring(L, text);
}

// The message handler: the error as text with the traceback of the running state.
int traceback(lua_State *L) {
    luaL_traceback(L, L, message_text(L, false), 1);
    return 1;
}

void set_error(mivo_script *s, const char *text) {
    snprintf(s->error, sizeof s->error, "%s", text);
    mivo_log_at(MIVO_LOG_ERROR, "script: %s\n", s->error);
}

// Calls the wrapped original (upvalue 1) with every argument; answers its results' count.
int call_original(lua_State *L, int nresults) {
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_call(L, lua_gettop(L) - 1, nresults);
    return lua_gettop(L);
}

// `load` that reads text chunks only: a precompiled chunk is not checked by the interpreter and
// could break its memory safety.
int text_load(lua_State *L) {
    if (lua_gettop(L) < 3) lua_settop(L, 3);
    lua_pushliteral(L, "t");
    lua_replace(L, 3);
    return call_original(L, LUA_MULTRET);
}

// The message handler a script hands to xpcall, guarded: an error raised by the spent budget
// comes from the count hook, and Lua runs the handler of such an error with hooks off, so a
// handler that loops would never be stopped. Once the budget is spent the message passes as is.
int guarded_handler(lua_State *L) {
    mivo_script *s = script_of(L);
    if (s->budget && s->spent > s->budget) return 1;
    return call_original(L, 1);
}

// xpcall(f, handler, ...) with the handler guarded.
int guarded_xpcall(lua_State *L) {
    luaL_checktype(L, 2, LUA_TFUNCTION);
    lua_pushvalue(L, 2);
    lua_pushcclosure(L, guarded_handler, 1);
    lua_replace(L, 2);
    return call_original(L, LUA_MULTRET);
}

// setmetatable that refuses finalizers: Lua runs __gc with hooks off, where no budget reaches a
// loop, at a moment no protected call of the host chooses.
int no_gc_setmetatable(lua_State *L) {
    if (lua_type(L, 2) == LUA_TTABLE) {
        lua_pushliteral(L, "__gc");
        if (lua_rawget(L, 2) != LUA_TNIL) return luaL_error(L, "scripts cannot set finalizers (__gc)");
        lua_pop(L, 1);
    }
    return call_original(L, 1);
}

// Whether the count hook stopped coroutine co (its hooks may be off; see g_stopped_tag).
bool stopped(lua_State *co) { return *(void **)lua_getextraspace(co) == &g_stopped_tag; }

// Resumes co with the n values on top of L; answers the count of results moved to L, or -1
// with the error on L. The coroutine's count hook is set again first.
int resume_thread(lua_State *L, lua_State *co, int n) {
    if (!lua_checkstack(co, n)) {
        lua_pushliteral(L, "too many arguments to resume");
        return -1;
    }
    if (lua_status(co) == LUA_OK && lua_gettop(co) == 0) {
        lua_pushliteral(L, "cannot resume dead coroutine");
        return -1;
    }
    lua_xmove(L, co, n);
    mivo_script *s = script_of(L);
    lua_sethook(co, count_hook, LUA_MASKCOUNT, over_budget(s) ? 1 : HOOK_STEP);
    int results = 0;
    int status = lua_resume(co, L, n, &results);
    if (status == LUA_OK || status == LUA_YIELD) {
        if (!lua_checkstack(L, results + 1)) {
            lua_pop(co, results);
            lua_pushliteral(L, "too many results to resume");
            return -1;
        }
        lua_xmove(co, L, results);
        return results;
    }
    lua_xmove(co, L, 1);
    return -1;
}

// Runs the pending __close handlers of dead or suspended coroutine co under the running call's
// budget, unless the budget stopped it: then they are dropped, since they would run with no
// hook, and co is left as it is. Answers the status; on an error its object is on top of L.
int close_thread(lua_State *L, lua_State *co) {
    if (stopped(co)) {
        lua_pushliteral(L, "the coroutine was stopped by the budget: its pending closes are dropped");
        return LUA_ERRRUN;
    }
    mivo_script *s = script_of(co);
    lua_sethook(co, count_hook, LUA_MASKCOUNT, over_budget(s) ? 1 : HOOK_STEP);
    int status = lua_resetthread(co);
    if (status != LUA_OK) lua_xmove(co, L, 1);
    return status;
}

// The body of a coroutine.wrap function: like the library's, but a coroutine that fails is
// closed through close_thread.
int wrapped_call(lua_State *L) {
    lua_State *co = lua_tothread(L, lua_upvalueindex(1));
    int r = resume_thread(L, co, lua_gettop(L));
    mivo_script *s = script_of(L);
    if (over_budget(s) || over_time(s)) return budget_error(L, s);
    if (r >= 0) return r;
    int status = lua_status(co);
    if (status != LUA_OK && status != LUA_YIELD && lua_checkstack(co, 1)) {
        // The reset answers the error on top of co, or the one a close raised.
        lua_pushvalue(L, -1);
        lua_xmove(L, co, 1);
        status = close_thread(L, co);
    }
    if (status != LUA_ERRMEM && lua_type(L, -1) == LUA_TSTRING) {
        luaL_where(L, 1);
        lua_insert(L, -2);
        lua_concat(L, 2);
    }
    return lua_error(L);
}

// coroutine.resume; a budget spent inside the coroutine ends the resumer too, at once.
int safe_resume(lua_State *L) {
    lua_State *co = lua_tothread(L, 1);
    luaL_argexpected(L, co, 1, "coroutine");
    int r = resume_thread(L, co, lua_gettop(L) - 1);
    mivo_script *s = script_of(L);
    if (over_budget(s) || over_time(s)) return budget_error(L, s);
    if (r < 0) {
        lua_pushboolean(L, 0);
        lua_insert(L, -2);
        return 2;
    }
    lua_pushboolean(L, 1);
    lua_insert(L, -(r + 1));
    return r + 1;
}

int safe_wrap(lua_State *L) {
    luaL_checktype(L, 1, LUA_TFUNCTION);
    lua_State *co = lua_newthread(L);
    lua_pushvalue(L, 1);
    lua_xmove(L, co, 1);
    lua_pushcclosure(L, wrapped_call, 1);
    return 1;
}

// coroutine.close through close_thread; the library's checks of the argument and its status.
int safe_close(lua_State *L) {
    lua_State *co = lua_tothread(L, 1);
    luaL_argexpected(L, co, 1, "coroutine");
    lua_Debug ar;
    bool closable = co != L && (lua_status(co) != LUA_OK || !lua_getstack(co, 0, &ar));
    if (!closable) return luaL_error(L, "cannot close a %s coroutine", co == L ? "running" : "normal");
    int status = close_thread(L, co);
    mivo_script *s = script_of(L);
    if (over_budget(s) || over_time(s)) return budget_error(L, s);
    if (status == LUA_OK) {
        lua_pushboolean(L, 1);
        return 1;
    }
    lua_pushboolean(L, 0);
    lua_insert(L, -2);
    return 2;
}

// Replaces global `name` with fn holding the original as its upvalue.
void wrap_global(lua_State *L, const char *name, lua_CFunction fn) {
    lua_getglobal(L, name);
    lua_pushcclosure(L, fn, 1);
    lua_setglobal(L, name);
}

// Whether file can be read and, every link resolved, lies inside the root of template (the
// template up to its '/?'): a link inside a module root never reaches a file outside it. A file
// that resolves outside is treated as absent, so its existence is not told either.
bool inside_root(const char *templ, const char *file) {
    const char *q = strstr(templ, "/?");
    size_t n = q ? (size_t)(q - templ) : 0;
    char root[PATH_BYTES];
    if (n == 0 || n >= sizeof root) return false;
    memcpy(root, templ, n);
    root[n] = 0;
    return mivo_path_inside_real(root, file) && mivo_file_readable(file);
}

// Writes into out[n] the first file for `name` under the fixed path that can be opened (each
// '?' of a template replaced by the name with its dots made slashes); false when there is none.
// With `tried` every file tried is added as "\n\tno file '<file under its root>' in a module
// folder". No C++ object lives here:
// a Lua error from the buffer unwinds through it.
bool find_module(const char *path, const char *name, char *out, size_t n, luaL_Buffer *tried) {
    for (const char *t = path; *t;) {
        const char *t0 = t;
        size_t k = 0;
        bool fits = true;
        for (; *t && *t != ';'; t++) {
            const char *piece = *t == '?' ? name : t;
            size_t len = *t == '?' ? strlen(name) : 1;
            if (k + len >= n) {
                fits = false;
                continue;
            }
            for (size_t i = 0; i < len; i++) out[k++] = *t == '?' && piece[i] == '.' ? '/' : piece[i];
        }
        if (*t == ';') t++;
        out[k] = 0;
        if (!fits || k == 0) continue;
        if (inside_root(t0, out)) return true;
        if (tried) {
            // The name under its root only: where the folders lie is none of a script's business.
            const char *q = strstr(t0, "/?");
            size_t root = q && q < t ? (size_t)(q - t0) + 1 : 0;
            luaL_addstring(tried, "\n\tno file '");
            luaL_addstring(tried, out + (root <= k ? root : 0));
            luaL_addstring(tried, "' in a module folder");
        }
    }
    return false;
}

// The Lua-file searcher over the state's own roots, reading text only. It ignores package.path,
// which a script may rewrite.
int search_roots(lua_State *L) {
    const char *name = luaL_checkstring(L, 1);
    mivo_script *s = script_of(L);
    char file[PATH_BYTES];
    luaL_Buffer tried;
    luaL_buffinit(L, &tried);
    if (!find_module(s->path, name, file, sizeof file, &tried)) {
        luaL_pushresult(&tried);
        return 1;
    }
    lua_settop(L, 1);
    // Read whole first (a regular file of a sane size, never a pipe that would block the open),
    // then compiled as every file's text is.
    blob b{};
    char why[PATH_BYTES + 200] = "";
    if (!blob_read_file_max(&b, file, MIVO_SCRIPT_SOURCE_MAX, why, sizeof why))
        return luaL_error(L, "error loading module '%s' from file '%s':\n\t%s", name, file,
                          why[0] ? why : "cannot be read");
    mivo_script_charge_source(L, b.size);
    char chunk[PATH_BYTES + 1];
    snprintf(chunk, sizeof chunk, "@%s", file);
    int status = mivo_script_load(L, (const char *)b.data, b.size, chunk);
    blob_free(&b);
    if (status != LUA_OK)
        return luaL_error(L, "error loading module '%s' from file '%s':\n\t%s", name, file,
                          lua_tostring(L, -1));
    lua_pushstring(L, file);
    return 2;
}

// Runs fn with one light userdata argument, protected; leaves nresults values or the error.
// Used wherever the host would otherwise allocate inside the state unprotected, which at the
// memory limit would end in the panic handler.
int protect(lua_State *L, lua_CFunction fn, void *arg, int nresults) {
    lua_pushcfunction(L, fn);
    lua_pushlightuserdata(L, arg);
    return lua_pcall(L, 1, nresults, 0);
}

}  // namespace

int mivo_script_engine_require(lua_State *L) {
    const char *name = luaL_checkstring(L, 1);
    lua_settop(L, 1);
    lua_getfield(L, LUA_REGISTRYINDEX, LUA_LOADED_TABLE);  // 2
    lua_pushvalue(L, 1);
    if (lua_rawget(L, 2) != LUA_TNIL && lua_toboolean(L, -1)) return 1;
    lua_settop(L, 2);
    lua_pushcfunction(L, search_roots);
    lua_pushvalue(L, 1);
    lua_call(L, 1, 2);  // 3 the loader or the files tried, 4 the file
    if (!lua_isfunction(L, 3)) return luaL_error(L, "module '%s' not found:%s", name, lua_tostring(L, 3));
    lua_pushvalue(L, 1);
    lua_insert(L, 4);
    lua_call(L, 2, 1);  // 3 the loader's result, as require stores it
    if (!lua_isnil(L, -1)) {
        lua_pushvalue(L, 1);
        lua_pushvalue(L, -2);
        lua_rawset(L, 2);
    }
    lua_pushvalue(L, 1);
    if (lua_rawget(L, 2) == LUA_TNIL) {
        lua_pushvalue(L, 1);
        lua_pushboolean(L, 1);
        lua_rawset(L, 2);
        lua_pushboolean(L, 1);
    }
    return 1;
}

namespace {

// The engine's require of <the C string argument>.
int require_thunk(lua_State *L) {
    const char *module = (const char *)lua_touserdata(L, 1);
    lua_settop(L, 0);
    lua_pushcfunction(L, mivo_script_engine_require);
    lua_pushstring(L, module);
    lua_call(L, 1, 1);
    return 1;
}

// Whether the loaded-modules table that `require` fills holds the module.
int loaded_thunk(lua_State *L) {
    const char *module = (const char *)lua_touserdata(L, 1);
    lua_getfield(L, LUA_REGISTRYINDEX, LUA_LOADED_TABLE);
    lua_pushstring(L, module);
    lua_rawget(L, -2);
    lua_pushboolean(L, lua_toboolean(L, -1));
    return 1;
}

void restrict_package(lua_State *L, const char *path) {
    lua_getglobal(L, "package");
    lua_pushstring(L, path);
    lua_setfield(L, -2, "path");
    lua_pushliteral(L, "");
    lua_setfield(L, -2, "cpath");
    lua_pushnil(L);
    lua_setfield(L, -2, "loadlib");
    lua_pushnil(L);
    lua_setfield(L, -2, "searchpath");  // it would tell a script whether any path exists
    lua_getfield(L, -1, "searchers");
    lua_pushnil(L);
    lua_rawseti(L, -2, 4);
    lua_pushnil(L);
    lua_rawseti(L, -2, 3);
    lua_pushcfunction(L, search_roots);
    lua_rawseti(L, -2, 2);
    lua_pop(L, 2);
}

// __newindex of a locked table's proxy (upvalue 1 the names the library set, with their values;
// upvalue 2 where new names go, the proxy itself when nil): a new name is stored; one of the
// library's is refused unless the value is the same.
int library_newindex(lua_State *L) {
    lua_settop(L, 3);
    lua_pushvalue(L, 2);
    if (lua_rawget(L, lua_upvalueindex(1)) != LUA_TNIL && !lua_rawequal(L, -1, 3))
        return luaL_error(L, "the library's own %s cannot be replaced", luaL_tolstring(L, 2, nullptr));
    lua_pop(L, 1);
    lua_rawset(L, lua_istable(L, lua_upvalueindex(2)) ? lua_upvalueindex(2) : 1);
    return 0;
}

// The registry's table of every library proxy, each keyed by itself with the table it reads.
constexpr const char *PROXIES = "mivo.library_proxies";

// Whether the value at idx is a library proxy; if so, pushes the table it reads.
bool push_proxy_source(lua_State *L, int idx) {
    if (!lua_istable(L, idx)) return false;
    idx = lua_absindex(L, idx);
    if (lua_getfield(L, LUA_REGISTRYINDEX, PROXIES) != LUA_TTABLE) {
        lua_pop(L, 1);
        return false;
    }
    lua_pushvalue(L, idx);
    if (lua_rawget(L, -2) != LUA_TTABLE) {
        lua_pop(L, 2);
        return false;
    }
    lua_remove(L, -2);
    return true;
}

// next that also walks a library proxy, which holds none of the library's names itself (so that
// every write reaches library_newindex): first the library's names, then those the proxy took
// of its own. Any other table is walked as the base library's next walks it.
int library_next(lua_State *L) {
    luaL_checktype(L, 1, LUA_TTABLE);
    lua_settop(L, 2);
    if (!push_proxy_source(L, 1)) {
        if (lua_next(L, 1)) return 2;
        lua_pushnil(L);
        return 1;
    }
    const int source = 3;
    bool own = false;  // the key is one of the proxy's own names: the library was walked already
    if (!lua_isnil(L, 2)) {
        lua_pushvalue(L, 2);
        own = lua_rawget(L, source) == LUA_TNIL;
        lua_pop(L, 1);
    }
    if (!own) {
        lua_pushvalue(L, 2);
        if (lua_next(L, source)) return 2;
        lua_pushnil(L);
    } else {
        lua_pushvalue(L, 2);
    }
    while (lua_next(L, 1)) {
        lua_pushvalue(L, -2);
        if (lua_rawget(L, source) == LUA_TNIL) {  // a name the library lacks: not given yet
            lua_pop(L, 1);
            return 2;
        }
        lua_pop(L, 2);
    }
    lua_pushnil(L);
    return 1;
}

// __pairs of a proxy: walks it with library_next.
int library_pairs(lua_State *L) {
    lua_pushcfunction(L, library_next);
    lua_pushvalue(L, 1);
    lua_pushnil(L);
    return 3;
}

// rawget that reads a library proxy as the table it stands for.
int library_rawget(lua_State *L) {
    luaL_checktype(L, 1, LUA_TTABLE);
    luaL_checkany(L, 2);
    lua_settop(L, 2);
    lua_pushvalue(L, 2);
    if (lua_rawget(L, 1) == LUA_TNIL && push_proxy_source(L, 1)) {
        lua_pushvalue(L, 2);
        lua_rawget(L, -2);
    }
    return 1;
}

// Pushes a proxy of the table at `source` (absolute index): reads reach the table, writes go
// through library_newindex with the names at `names` and new names stored at `target` (0: in
// the proxy); its own metatable cannot be read, and pairs, next and rawget walk and read it as
// the table it stands for.
void push_proxy(lua_State *L, int source, int names, int target) {
    lua_newtable(L);
    lua_getfield(L, LUA_REGISTRYINDEX, PROXIES);
    lua_pushvalue(L, -2);
    lua_pushvalue(L, source);
    lua_rawset(L, -3);
    lua_pop(L, 1);
    lua_createtable(L, 0, 4);
    lua_pushcfunction(L, library_pairs);
    lua_setfield(L, -2, "__pairs");
    lua_pushvalue(L, source);
    lua_setfield(L, -2, "__index");
    lua_pushvalue(L, names);
    if (target) lua_pushvalue(L, target);
    else lua_pushnil(L);
    lua_pushcclosure(L, library_newindex, 2);
    lua_setfield(L, -2, "__newindex");
    lua_pushboolean(L, 0);
    lua_setfield(L, -2, "__metatable");
    lua_setmetatable(L, -2);
}

// The string metatable (the string library's proxy on top): its __index becomes the proxy, and
// scripts reach the metatable only through a proxy of its own, which adds new fields (such as
// __tostring) to it but refuses to replace the library's.
void lock_string_metatable(lua_State *L) {
    int proxy = lua_gettop(L);
    lua_pushliteral(L, "");
    lua_getmetatable(L, -1);
    int mt = lua_gettop(L);
    lua_pushvalue(L, proxy);
    lua_setfield(L, mt, "__index");
    lua_newtable(L);  // the library's fields, __metatable among them
    int own = lua_gettop(L);
    lua_pushnil(L);
    while (lua_next(L, mt)) {
        lua_pushvalue(L, -2);
        lua_insert(L, -2);
        lua_rawset(L, own);
    }
    push_proxy(L, mt, own, mt);  // what getmetatable('') answers
    lua_pushvalue(L, -1);
    lua_setfield(L, own, "__metatable");
    lua_setfield(L, mt, "__metatable");
    lua_settop(L, proxy);
}

// The state is shared by the engine's scripts and every mod: the functions of the library
// tables and the string methods are locked, so what one script changes there no other sees.
// Each library table is reached through a proxy (also from require and the string methods)
// that reads the library's functions and takes new names of its own; the string metatable's
// own fields cannot be replaced either.
void lock_libraries(lua_State *L) {
    lua_newtable(L);
    lua_setfield(L, LUA_REGISTRYINDEX, PROXIES);
    lua_pushcfunction(L, library_next);
    lua_setglobal(L, "next");
    lua_pushcfunction(L, library_rawget);
    lua_setglobal(L, "rawget");
    lua_rawgeti(L, LUA_REGISTRYINDEX, LUA_RIDX_GLOBALS);
    lua_getfield(L, LUA_REGISTRYINDEX, LUA_LOADED_TABLE);
    for (const char *lib : {LUA_STRLIBNAME, LUA_TABLIBNAME, LUA_MATHLIBNAME, LUA_UTF8LIBNAME, LUA_COLIBNAME}) {
        lua_getfield(L, -2, lib);  // the library's table
        int table = lua_gettop(L);
        push_proxy(L, table, table, 0);
        lua_pushvalue(L, -1);
        lua_setfield(L, -5, lib);  // the global
        lua_pushvalue(L, -1);
        lua_setfield(L, -4, lib);  // what require answers
        if (!strcmp(lib, LUA_STRLIBNAME)) lock_string_metatable(L);
        lua_pop(L, 2);
    }
    lua_pop(L, 2);
}

void open_libraries(lua_State *L) {
    static const luaL_Reg libs[] = {
        {LUA_GNAME, luaopen_base},         {LUA_LOADLIBNAME, luaopen_package},
        {LUA_COLIBNAME, luaopen_coroutine}, {LUA_TABLIBNAME, luaopen_table},
        {LUA_STRLIBNAME, luaopen_string},   {LUA_MATHLIBNAME, luaopen_math},
        {LUA_UTF8LIBNAME, luaopen_utf8},
    };
    for (const luaL_Reg &lib : libs) {
        luaL_requiref(L, lib.name, lib.func, 1);
        lua_pop(L, 1);
    }
    lua_pushnil(L);
    lua_setglobal(L, "dofile");
    lua_pushnil(L);
    lua_setglobal(L, "loadfile");
    wrap_global(L, "load", text_load);
    wrap_global(L, "xpcall", guarded_xpcall);
    wrap_global(L, "setmetatable", no_gc_setmetatable);
    lua_getglobal(L, "coroutine");
    lua_pushcfunction(L, safe_wrap);
    lua_setfield(L, -2, "wrap");
    lua_pushcfunction(L, safe_close);
    lua_setfield(L, -2, "close");
    lua_pushcfunction(L, safe_resume);
    lua_setfield(L, -2, "resume");
    lua_pop(L, 1);
    mivo_script_limit_libraries(L);
    lock_libraries(L);
}

}  // namespace

mivo_script *mivo_script_create(const char *const *roots, int n) {
    // The search path is made before anything is owned: memory running out there is a null
    // answer like any other.
    std::string path;
    try {
        for (int i = 0; roots && i < n && i < MIVO_SCRIPT_MAX_ROOTS; i++) {
            if (!roots[i] || !roots[i][0]) continue;
            if (!path.empty()) path += ";";
            path += std::string(roots[i]) + "/?.lua;" + roots[i] + "/?/init.lua";
        }
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
    mivo_script *s = (mivo_script *)mivo_calloc(1, sizeof(mivo_script));
    if (!s) return nullptr;
    s->budget = MIVO_SCRIPT_BUDGET;
    s->time_limit = MIVO_SCRIPT_TIME;
    s->pool.limit = MIVO_SCRIPT_MEMORY;
    s->path = (char *)mivo_alloc(path.size() + 1);
    if (s->path) memcpy(s->path, path.c_str(), path.size() + 1);
    s->L = s->path ? lua_newstate(pool_alloc, &s->pool) : nullptr;
    if (!s->L) {
        mivo_free(s->path);
        free_slabs(&s->pool);
        mivo_free(s);
        return nullptr;
    }
    lua_atpanic(s->L, panic);
    lua_gc(s->L, LUA_GCGEN, 0, 0);
    lua_sethook(s->L, count_hook, LUA_MASKCOUNT, HOOK_STEP);
    open_libraries(s->L);
    restrict_package(s->L, s->path);
    return s;
}

void mivo_script_destroy(mivo_script *s) {
    if (!s) return;
    lua_close(s->L);
    free_slabs(&s->pool);
    mivo_free(s->path);
    mivo_free(s);
}

lua_State *mivo_script_state(mivo_script *s) { return s ? s->L : nullptr; }

mivo_script *mivo_script_of(lua_State *L) {
    void *ud = nullptr;
    return L && lua_getallocf(L, &ud) == pool_alloc ? (mivo_script *)ud : nullptr;
}

const char *mivo_script_error(const mivo_script *s) { return s ? s->error : ""; }

u64 mivo_script_alloc_bytes(void) { return g_alloc_bytes; }

void mivo_script_set_budget(mivo_script *s, u64 instructions) {
    if (s) s->budget = instructions;
}

void mivo_script_set_memory_limit(mivo_script *s, u64 bytes) {
    if (s) s->pool.limit = bytes;
}

u64 mivo_script_memory(const mivo_script *s) { return s ? s->pool.live : 0; }

bool mivo_script_charge(mivo_script *s, s64 bytes) {
    if (!s) return false;
    lua_pool *p = &s->pool;
    if (bytes >= 0) {
        u64 b = (u64)bytes;
        if (p->limit && (b > p->limit || p->live > p->limit - b)) return false;
        p->live += b;
    } else {
        u64 b = (u64)(-(bytes + 1)) + 1;
        p->live = b > p->live ? 0 : p->live - b;
    }
    return true;
}

void mivo_script_rearm(mivo_script *s, lua_State *L) {
    if (!s || !L) return;
    // A call the host makes from inside a running call (an API function calling back into the
    // script) goes on with the outer call's budget and time, or a script could renew its own.
    if (s->depth == 0) {
        s->spent = 0;
        s->stopped = false;
        s->deadline = s->time_limit ? now_us() + s->time_limit : 0;
    }
    lua_sethook(L, count_hook, LUA_MASKCOUNT, over_budget(s) ? 1 : HOOK_STEP);
}

void mivo_script_set_time_limit(mivo_script *s, u64 micros) {
    if (s) s->time_limit = micros;
}

void mivo_script_error_object(lua_State *L, int index, lua_State *at, int level, char *out, size_t n) {
    if (!out || !n) return;
    const char *type = L ? luaL_typename(L, index) : "no";
    lua_Debug ar;
    for (int depth = 0; at && depth < MIVO_SCRIPT_WHERE_DEPTH && lua_getstack(at, level + depth, &ar); depth++) {
        if (!lua_getinfo(at, "Sl", &ar) || ar.currentline <= 0) continue;
        snprintf(out, n, "(error object is a %s value, raised at %s:%d)", type, ar.short_src, ar.currentline);
        return;
    }
    snprintf(out, n, "(error object is a %s value)", type);
}

int mivo_script_message(lua_State *L) {
    message_text(L, true);
    return 1;
}

bool mivo_script_stopped(const mivo_script *s) { return s && (s->stopped || over_budget(s)); }

void mivo_script_spend(lua_State *L, u64 instructions) {
    mivo_script *s = mivo_script_of(L);
    if (!s) return;
    s->spent = instructions > ~0ull - s->spent ? ~0ull : s->spent + instructions;
    if (over_budget(s) || over_time(s)) budget_error(L, s);
}

bool mivo_script_call(mivo_script *s, int nargs, int nresults) {
    if (!s) return false;
    lua_State *L = s->L;
    int base = lua_gettop(L) - nargs;
    lua_pushcfunction(L, traceback);
    lua_insert(L, base);
    mivo_script_rearm(s, L);
    s->depth++;
    int status = lua_pcall(L, nargs, nresults, base);
    // A large block refused once the budget was spent ends the call as Lua's memory error:
    // it is told as the budget's.
    char text[MIVO_SCRIPT_OBJECT_TEXT] = "";
    if (status == LUA_ERRMEM && over_budget(s)) {
        budget_text(s, text, sizeof text);
        s->stopped = true;
    }
    // Past the outermost call the spent budget refuses nothing the host allocates.
    if (--s->depth == 0) s->spent = 0;
    lua_remove(L, base);
    if (status != LUA_OK) {
        if (!text[0] && lua_type(L, -1) != LUA_TSTRING) mivo_script_error_object(L, -1, nullptr, 0, text, sizeof text);
        set_error(s, text[0] ? text : lua_tostring(L, -1));
        lua_pop(L, 1);
        return false;
    }
    s->error[0] = 0;
    return true;
}

bool mivo_script_call_c(mivo_script *s, lua_CFunction fn, void *arg, int nargs, int nresults) {
    if (!s || !fn || !lua_checkstack(s->L, 2)) return false;
    lua_State *L = s->L;
    lua_pushcfunction(L, fn);
    lua_insert(L, -nargs - 1);
    lua_pushlightuserdata(L, arg);
    lua_insert(L, -nargs - 1);
    return mivo_script_call(s, nargs + 1, nresults);
}

namespace {

int getfield_thunk(lua_State *L) {
    lua_getfield(L, 2, (const char *)lua_touserdata(L, 1));
    return 1;
}

int tostring_thunk(lua_State *L) {
    luaL_tolstring(L, 2, nullptr);
    return 1;
}

}  // namespace

bool mivo_script_getfield(mivo_script *s, int index, const char *key) {
    if (!s || !key) return false;
    lua_State *L = s->L;
    index = lua_absindex(L, index);
    if (!lua_checkstack(L, 4)) return false;
    lua_pushvalue(L, index);
    if (mivo_script_call_c(s, getfield_thunk, (void *)key, 1, 1)) return true;
    lua_pushnil(L);
    return false;
}

bool mivo_script_tostring(mivo_script *s, int index) {
    if (!s) return false;
    lua_State *L = s->L;
    index = lua_absindex(L, index);
    if (!lua_checkstack(L, 4)) return false;
    lua_pushvalue(L, index);
    return mivo_script_call_c(s, tostring_thunk, nullptr, 1, 1);
}

bool mivo_script_close_thread(mivo_script *s, lua_State *co) {
    if (!s || !co || co == s->L) return false;
    if (stopped(co)) return true;  // the closes are dropped: they would run with no hook
    mivo_script_rearm(s, co);
    if (!lua_checkstack(co, 1) || !lua_checkstack(s->L, 1)) return false;
    // The reset answers a dead coroutine's error as the value on top of it, unless a close
    // raised its own: a marker there tells the two apart. A coroutine dead of a memory error
    // is answered with Lua's own memory message instead.
    int was = lua_status(co);
    lua_pushlightuserdata(co, &g_no_close_error);
    int status = close_thread(s->L, co);
    if (status == LUA_OK) return true;
    bool failed =
        lua_touserdata(s->L, -1) != &g_no_close_error && !(status == LUA_ERRMEM && was == LUA_ERRMEM);
    if (failed && lua_type(s->L, -1) == LUA_TSTRING)
        snprintf(s->error, sizeof s->error, "%s", lua_tostring(s->L, -1));
    else if (failed)
        mivo_script_error_object(s->L, -1, nullptr, 0, s->error, sizeof s->error);
    lua_pop(s->L, 1);
    return !failed;
}

bool mivo_script_require(mivo_script *s, const char *module) {
    if (!s || !module) return false;
    lua_pushcfunction(s->L, require_thunk);
    lua_pushlightuserdata(s->L, (void *)module);
    return mivo_script_call(s, 1, 1);
}

namespace {

struct source_job {
    const char *source;
    size_t size;
    const char *name;
};

// [1] the source_job: its compiling charged to the budget by the source's size, as a module's
// is (the compiler runs in C, where no hook looks); answers the chunk, or false and the
// compiler's message.
int compile_thunk(lua_State *L) {
    const source_job *job = (const source_job *)lua_touserdata(L, 1);
    mivo_script_charge_source(L, job->size);
    if (mivo_script_load(L, job->source, job->size, job->name) == LUA_OK) return 1;
    lua_pushboolean(L, 0);
    lua_insert(L, -2);
    return 2;
}

}  // namespace

int mivo_script_load(lua_State *L, const char *text, size_t n, const char *name) {
    const char *encoding = nullptr;
    size_t skip = mivo_text_start(text, n, &encoding);
    if (encoding) {
        const char *shown = name && (*name == '@' || *name == '=') ? name + 1 : name ? name : "?";
        lua_pushfstring(L, "%s: saved as %s: the engine reads UTF-8 text (save it again as UTF-8)", shown, encoding);
        return LUA_ERRSYNTAX;
    }
    // A first line that begins with '#' (a "#!" line) is passed over, as the stand-alone
    // interpreter and a file loaded by name pass it; its line end stays, so that the lines after
    // it keep their numbers.
    if (skip < n && text[skip] == '#') {
        const void *end = memchr(text + skip, '\n', n - skip);
        skip = end ? (size_t)((const char *)end - text) : n;
    }
    return luaL_loadbufferx(L, text + skip, n - skip, name, "t");
}

bool mivo_script_run_chunk(mivo_script *s, const char *source, size_t size, const char *name, int nresults) {
    if (!s || !source) return false;
    source_job job{source, size, name ? name : "=string"};
    if (!mivo_script_call_c(s, compile_thunk, &job, 0, 2)) return false;
    lua_State *L = s->L;
    if (!lua_isfunction(L, -2)) {
        set_error(s, lua_tostring(L, -1));  // the compiler's message: always a string
        lua_pop(L, 2);
        return false;
    }
    lua_pop(L, 1);
    return mivo_script_call(s, 0, nresults);
}

bool mivo_script_run_string(mivo_script *s, const char *source, const char *name) {
    return source && mivo_script_run_chunk(s, source, strlen(source), name, 0);
}

bool mivo_script_has_module(mivo_script *s, const char *module) {
    if (!s || !module) return false;
    bool loaded = protect(s->L, loaded_thunk, (void *)module, 1) == LUA_OK && lua_toboolean(s->L, -1);
    lua_pop(s->L, 1);
    char file[PATH_BYTES];
    return loaded || find_module(s->path, module, file, sizeof file, nullptr);
}
