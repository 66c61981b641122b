// host.cpp -- script instances and hook calls in the content runtime.
//
// Everything that may raise inside Lua (a lookup through a metatable, a table growing past the
// state's memory limit, a hook's own error or its spent budget) runs under lua_pcall, so the
// panic handler is never reached from here. A hook call is one protected call of a small C
// trampoline that looks the hook up, refills ctx and calls the hook: no traceback handler and
// no extra protected call per hook; a light message handler only puts an error object that is
// not a string into words, with the place it was raised.
#include "script/host.h"

#include <lua.hpp>

#include <cstring>

#include "game/battle.h"
#include "script/chart.h"
#include "script/content.h"
#include "script/content_pipeline.h"
#include "script/roster.h"
#include "script/script.h"
#include "util/math.h"

namespace {

constexpr const char *INSTANCES = "mivo_host_instances";
constexpr const char *CTX_NAME[MIVO_HOST_KINDS] = {"mivo_host_ctx_stage", "mivo_host_ctx_effect"};
constexpr int CTX_FIELDS = 24;  // room the ctx table is made with
constexpr const char *CTX_KEYS = "mivo_host_ctx_keys";
// Hooks the budget stopped, switched off for the runtime's life (one content load): a table
// keyed by module table whose values are sets of hook names. A hook that runs past its budget
// on one frame would on the next, and each call costs the whole budget.
constexpr const char *HOOKS_OFF = "mivo_host_hooks_off";

// The ctx fields' names, kept as Lua strings in one registry array so that a refill pushes
// each key by index instead of interning its text again.
enum ctx_key {
    K_TIER = 1, K_TICK, K_GATE, K_BEAT, K_DT, K_TURN, K_SECTION, K_SECTION_NAME, K_SECTION_BEAT, K_SCORES,
    K_HUMAN, K_CAMERA, K_PRACTICE, K_SMALL, K_DANCERS, K_CODES, K_COSTUMES, K_IDS, K_EMPTY, K_A, K_B, K_COUNT
};
constexpr const char *KEY_TEXT[K_COUNT] = {
    "", "tier", "tick", "gate", "beat", "dt", "turn", "section", "section_name", "section_beat", "scores",
    "human", "camera", "practice", "small", "dancers", "codes", "costumes", "ids", "", "A", "B",
};

u8 g_stage_slot[MIVO_HOST_STAGE_SLOTS];  // their addresses are the stage-script slots' keys
mivo_battle_setup *g_s;                  // the current battle; null outside a round
mivo_battle_state *g_b;
mivo_script *g_override;                 // a runtime in place of the content's
char g_no_hook;                          // its address marks "the module has no such hook"

mivo_script *runtime() { return g_override ? g_override : mivo_content_runtime(); }

// Pushes the registry's instance table, made when missing (may raise: protected callers only).
void push_instances(lua_State *L) {
    if (lua_getfield(L, LUA_REGISTRYINDEX, INSTANCES) == LUA_TTABLE) return;
    lua_pop(L, 1);
    lua_newtable(L);
    lua_pushvalue(L, -1);
    lua_setfield(L, LUA_REGISTRYINDEX, INSTANCES);
}

// [1] key, [2] module table, [3] params or nil, [4] name: stores the entry.
int store_entry(lua_State *L) {
    const void *key = lua_touserdata(L, 1);
    push_instances(L);
    lua_createtable(L, 3, 0);
    lua_pushvalue(L, 2);
    lua_rawseti(L, -2, 1);
    lua_createtable(L, 0, 1);
    lua_pushvalue(L, 3);
    lua_setfield(L, -2, "params");
    lua_rawseti(L, -2, 2);
    lua_pushvalue(L, 4);
    lua_rawseti(L, -2, 3);
    lua_rawsetp(L, -2, key);
    return 0;
}

// [1] key: removes the entry.
int remove_entry(lua_State *L) {
    const void *key = lua_touserdata(L, 1);
    if (lua_getfield(L, LUA_REGISTRYINDEX, INSTANCES) != LUA_TTABLE) return 0;
    lua_pushnil(L);
    lua_rawsetp(L, -2, key);
    return 0;
}

// The copy of value at index v (absolute): itself unless a table; a table is copied once per
// copy operation through the map `seen` at index 1, and queued in `work` at index 2.
void copy_value(lua_State *L, int v) {
    if (lua_type(L, v) != LUA_TTABLE) {
        lua_pushvalue(L, v);
        return;
    }
    lua_pushvalue(L, v);
    if (lua_rawget(L, 1) != LUA_TNIL) return;
    lua_pop(L, 1);
    lua_newtable(L);
    if (lua_getmetatable(L, v)) {
        // A finalizer added to the metatable after a script set it would be armed by this
        // setting from C, which the scripts' own setmetatable refuses: it would run with no
        // budget, at a moment no protected call chooses.
        lua_pushliteral(L, "__gc");
        if (lua_rawget(L, -2) != LUA_TNIL) luaL_error(L, "scripts cannot set finalizers (__gc)");
        lua_pop(L, 1);
        lua_setmetatable(L, -2);
    }
    lua_pushvalue(L, v);
    lua_pushvalue(L, -2);
    lua_rawset(L, 1);
    lua_pushvalue(L, v);
    lua_rawseti(L, 2, (lua_Integer)lua_rawlen(L, 2) + 1);
}

// [1] the source table: leaves its deep copy. Iterative, so nesting depth costs no C stack.
int deep_copy(lua_State *L) {
    lua_settop(L, 1);
    lua_newtable(L);
    lua_newtable(L);
    lua_rotate(L, 1, -1);  // 1 seen (source -> copy), 2 work (sources still to fill), 3 source
    copy_value(L, 3);  // 4: the root copy
    lua_Integer n;
    while ((n = (lua_Integer)lua_rawlen(L, 2)) > 0) {
        lua_rawgeti(L, 2, n);  // 5: a source table still to fill
        lua_pushnil(L);
        lua_rawseti(L, 2, n);
        lua_pushvalue(L, 5);
        lua_rawget(L, 1);  // 6: its copy
        lua_pushnil(L);    // 7: key
        while (lua_next(L, 5)) {
            // 7 key, 8 value
            copy_value(L, 7);  // 9
            copy_value(L, 8);  // 10
            lua_rawset(L, 6);
            lua_pop(L, 1);
        }
        lua_settop(L, 4);
    }
    return 1;
}

// [1] destination key, [2] the source entry: stores {module, deep copy of self, name}.
int store_copy(lua_State *L) {
    const void *key = lua_touserdata(L, 1);
    lua_pushcfunction(L, deep_copy);
    lua_rawgeti(L, 2, 2);
    lua_call(L, 1, 1);  // 3: the copy
    push_instances(L);  // 4
    lua_createtable(L, 3, 0);
    lua_rawgeti(L, 2, 1);
    lua_rawseti(L, -2, 1);
    lua_pushvalue(L, 3);
    lua_rawseti(L, -2, 2);
    lua_rawgeti(L, 2, 3);
    lua_rawseti(L, -2, 3);
    lua_rawsetp(L, 4, key);
    return 0;
}

// [1] module table, [2] hook name: whether module[hook] is a function.
int hook_is_function(lua_State *L) {
    lua_pushboolean(L, lua_getfield(L, 1, lua_tostring(L, 2)) == LUA_TFUNCTION);
    return 1;
}

struct call_frame {
    const char *hook;
    const mivo_host_how *how;
    int nargs, nres;
};

// Whether hook of the module table at index mod was switched off (may raise: protected only).
bool hook_off(lua_State *L, int mod, const char *hook) {
    int top = lua_gettop(L);
    bool off = false;
    if (lua_getfield(L, LUA_REGISTRYINDEX, HOOKS_OFF) == LUA_TTABLE) {
        lua_pushvalue(L, mod);
        if (lua_rawget(L, -2) == LUA_TTABLE) {
            lua_pushstring(L, hook);
            off = lua_rawget(L, -2) != LUA_TNIL;
        }
    }
    lua_settop(L, top);
    return off;
}

// [1] module table, [2] hook name: switches the hook off.
int switch_off(lua_State *L) {
    if (lua_getfield(L, LUA_REGISTRYINDEX, HOOKS_OFF) != LUA_TTABLE) {
        lua_pop(L, 1);
        lua_newtable(L);
        lua_pushvalue(L, -1);
        lua_setfield(L, LUA_REGISTRYINDEX, HOOKS_OFF);
    }
    lua_pushvalue(L, 1);
    if (lua_rawget(L, -2) != LUA_TTABLE) {
        lua_pop(L, 1);
        lua_newtable(L);
        lua_pushvalue(L, 1);
        lua_pushvalue(L, -2);
        lua_rawset(L, -4);
    }
    lua_pushvalue(L, 2);
    lua_pushboolean(L, 1);
    lua_rawset(L, -3);
    return 0;
}

// [1] call_frame, [2] module table, [3] self, [4..] the arguments: looks the hook up, refills
// ctx and calls module[hook](self, ctx, ...); a missing or switched-off hook answers the marker
// alone.
int call_trampoline(lua_State *L) {
    const call_frame *f = (const call_frame *)lua_touserdata(L, 1);
    if (hook_off(L, 2, f->hook) || lua_getfield(L, 2, f->hook) != LUA_TFUNCTION) {
        lua_pushlightuserdata(L, &g_no_hook);
        return 1;
    }
    lua_pushvalue(L, 3);
    mivo_host_push_ctx(L, f->how);
    for (int i = 0; i < f->nargs; i++) lua_pushvalue(L, 4 + i);
    lua_call(L, 2 + f->nargs, f->nres);
    return f->nres;
}

const char *error_text(lua_State *L) {
    const char *e = lua_tostring(L, -1);
    return e ? e : "(error object)";
}

// Writes fields of the ctx table at index t through the key array at index keys.
struct ctx_writer {
    lua_State *L;
    int keys, t;
    void key(ctx_key k) const { lua_rawgeti(L, keys, k); }
    void set_i(ctx_key k, s64 v) const {
        key(k);
        lua_pushinteger(L, (lua_Integer)v);
        lua_rawset(L, t);
    }
    void set_str(ctx_key k, const char *v) const {
        key(k);
        lua_pushstring(L, v);
        lua_rawset(L, t);
    }
    void set_text(ctx_key k, ctx_key v) const {
        key(k);
        key(v);
        lua_rawset(L, t);
    }
    void set_bool(ctx_key k, bool v) const {
        key(k);
        lua_pushboolean(L, v);
        lua_rawset(L, t);
    }
    void set_nil(ctx_key k) const {
        key(k);
        lua_pushnil(L);
        lua_rawset(L, t);
    }
    // Pushes the sub-table under k, made (room for n items) when missing.
    void sub(ctx_key k, int n) const {
        key(k);
        if (lua_rawget(L, t) == LUA_TTABLE) return;
        lua_pop(L, 1);
        lua_createtable(L, n, 0);
        key(k);
        lua_pushvalue(L, -2);
        lua_rawset(L, t);
    }
};

// Pushes the key array, made on first use (may raise: protected callers only).
void push_keys(lua_State *L) {
    if (lua_getfield(L, LUA_REGISTRYINDEX, CTX_KEYS) == LUA_TTABLE) return;
    lua_pop(L, 1);
    lua_createtable(L, K_COUNT, 0);
    for (int k = 1; k < K_COUNT; k++) {
        lua_pushstring(L, KEY_TEXT[k]);
        lua_rawseti(L, -2, k);
    }
    lua_pushvalue(L, -1);
    lua_setfield(L, LUA_REGISTRYINDEX, CTX_KEYS);
}

void set_items(lua_State *L, const s64 *v, int n) {
    for (int i = 0; i < n; i++) {
        lua_pushinteger(L, (lua_Integer)v[i]);
        lua_rawseti(L, -2, i + 1);
    }
}

// The common ctx fields from the current battle and staging, into the table at index t.
void fill_common(lua_State *L, int t, const mivo_host_how *how) {
    push_keys(L);
    const ctx_writer w{L, lua_gettop(L), t};
    const mivo_host_scene *read = how ? how->scene : nullptr;
    const mivo_scene *scene = g_s && read ? g_s->scene : nullptr;
    int tier = 0;
    if (how) tier = how->tier >= 0 ? how->tier : scene && read->tier ? read->tier(scene) : 0;
    w.set_i(K_TIER, tier);
    if (g_b) {
        u32 gate = g_b->ctx.gate;
        int section = mivo_chart_stream_section(&g_b->stream, g_b->chart);
        w.set_i(K_TICK, g_b->clock.tick);
        w.set_i(K_GATE, gate);
        w.set_i(K_BEAT, g_b->ctx.beat_counter);
        w.set_i(K_DT, 2);
        w.set_i(K_TURN, (gate >> 2) & 3);
        w.set_i(K_SECTION, section + 1);
        w.set_str(K_SECTION_NAME, mivo_chart_section_name(g_b->chart, section));
        w.set_i(K_SECTION_BEAT, mivo_chart_stream_section_beat(&g_b->stream, g_b->chart));
        w.sub(K_SCORES, 2);
        const s64 scores[2] = {g_b->ctx.score[0], g_b->ctx.score[1]};
        set_items(L, scores, 2);
        lua_pop(L, 1);
        w.set_i(K_HUMAN, g_b->human);
    } else {
        w.set_i(K_TICK, 0);
        w.set_i(K_GATE, 0);
        w.set_i(K_BEAT, 0);
        w.set_i(K_DT, 2);
        w.set_i(K_TURN, 0);
        w.set_i(K_SECTION, 1);
        w.set_text(K_SECTION_NAME, K_EMPTY);
        w.set_i(K_SECTION_BEAT, 0);
    }
    if (g_s) {
        const f32 cam[7] = {g_s->camera.eye.x,    g_s->camera.eye.y,    g_s->camera.eye.z, g_s->camera.target.x,
                            g_s->camera.target.y, g_s->camera.target.z, g_s->camera.roll};
        w.sub(K_CAMERA, 7);
        for (int i = 0; i < 7; i++) {
            lua_pushnumber(L, cam[i]);
            lua_rawseti(L, -2, i + 1);
        }
        lua_pop(L, 1);
    }
    w.set_bool(K_PRACTICE, g_b && g_b->practice);
    w.set_bool(K_SMALL, g_b && mivo_stage_world_div(g_b->stage) > 1);
    if (g_s) {
        w.sub(K_DANCERS, 2);
        for (int i = 0; i < 2; i++) {
            if (lua_rawgeti(L, -1, i + 1) != LUA_TTABLE) {
                lua_pop(L, 1);
                lua_createtable(L, 3, 0);
                lua_pushvalue(L, -1);
                lua_rawseti(L, -3, i + 1);
            }
            const vec3 p = scene && read->dancer_pos ? read->dancer_pos(scene, i) : vec3{0, 0, 0};
            const s64 xyz[3] = {mivo_trunc_s32(p.x), mivo_trunc_s32(p.y), mivo_trunc_s32(p.z)};
            set_items(L, xyz, 3);
            lua_pop(L, 1);
        }
        lua_pop(L, 1);
        w.sub(K_CODES, 2);
        for (int i = 0; i < 2; i++) {
            int id = g_s->dancer[i];
            if (id >= 0 && id < MIVO_ROSTER_IDS)
                lua_pushstring(L, mivo_roster_codes_store[id]);
            else
                w.key(K_EMPTY);
            lua_rawseti(L, -2, i + 1);
        }
        lua_pop(L, 1);
        w.sub(K_COSTUMES, 2);
        for (int i = 0; i < 2; i++) {
            w.key(g_s->costume_b[i] ? K_B : K_A);
            lua_rawseti(L, -2, i + 1);
        }
        lua_pop(L, 1);
    } else {
        w.set_nil(K_DANCERS);
        w.set_nil(K_CODES);
        w.set_nil(K_COSTUMES);
    }
    if (g_b) {
        w.sub(K_IDS, 2);
        s64 ids[2];
        for (int i = 0; i < 2; i++) ids[i] = g_b->practice && i != g_b->human ? -1 : g_b->ctx.moveset[i];
        set_items(L, ids, 2);
        lua_pop(L, 1);
    } else {
        w.set_nil(K_IDS);
    }
    lua_pop(L, 1);  // the key array
}

}  // namespace

void mivo_host_set_runtime(mivo_script *s) { g_override = s; }

mivo_script *mivo_host_runtime(void) { return runtime(); }

lua_State *mivo_host_state(void) {
    mivo_script *s = runtime();
    return s ? mivo_script_state(s) : nullptr;
}

const void *mivo_host_stage_key(int slot) {
    return slot >= 0 && slot < MIVO_HOST_STAGE_SLOTS ? &g_stage_slot[slot] : nullptr;
}

void mivo_host_round(mivo_battle_setup *setup, mivo_battle_state *state) {
    g_s = setup;
    g_b = state;
}

void mivo_host_round_end(const mivo_battle_setup *setup) {
    if (setup && setup == g_s) {
        g_s = nullptr;
        g_b = nullptr;
    }
}

bool mivo_host_make(const void *key, const char *module, int params) {
    mivo_script *s = runtime();
    if (!s || !key || !module || !module[0]) return false;
    mivo_host_free(key);
    lua_State *L = mivo_script_state(s);
    int top = lua_gettop(L);
    if (params) params = lua_absindex(L, params);
    if (!mivo_script_require(s, module)) {
        mivo_log_at(MIVO_LOG_ERROR, "script %s: %s\n", module, mivo_script_error(s));
        return false;
    }
    if (!lua_istable(L, -1)) {
        mivo_log_at(MIVO_LOG_ERROR, "script %s: %s\n", module, mivo_script_error(s));
        lua_settop(L, top);
        return false;
    }
    int mod = lua_gettop(L);
    lua_pushcfunction(L, store_entry);
    lua_pushlightuserdata(L, (void *)key);
    lua_pushvalue(L, mod);
    if (params)
        lua_pushvalue(L, params);
    else
        lua_pushnil(L);
    lua_pushstring(L, module);
    bool ok = lua_pcall(L, 4, 0, 0) == LUA_OK;
    if (!ok) mivo_log_at(MIVO_LOG_ERROR, "script %s: %s\n", module, error_text(L));
    lua_settop(L, top);
    return ok;
}

void mivo_host_free(const void *key) {
    lua_State *L = mivo_host_state();
    if (!L || !key) return;
    int top = lua_gettop(L);
    lua_pushcfunction(L, remove_entry);
    lua_pushlightuserdata(L, (void *)key);
    lua_pcall(L, 1, 0, 0);
    lua_settop(L, top);
}

bool mivo_host_copy(const void *dst, const void *src) {
    lua_State *L = mivo_host_state();
    if (!L || !dst) return false;
    int top = lua_gettop(L);
    if (!mivo_host_push_entry(L, src)) {
        mivo_host_free(dst);
        return false;
    }
    int entry = lua_gettop(L);
    lua_pushcfunction(L, store_copy);
    lua_pushlightuserdata(L, (void *)dst);
    lua_pushvalue(L, entry);
    bool ok = lua_pcall(L, 2, 0, 0) == LUA_OK;
    if (!ok) {
        const char *err = error_text(L);
        lua_rawgeti(L, entry, 3);
        const char *name = lua_tostring(L, -1);
        mivo_log_at(MIVO_LOG_ERROR, "script %s: copy: %s\n", name ? name : "?", err);
        lua_settop(L, top);
        mivo_host_free(dst);
        return false;
    }
    lua_settop(L, top);
    return true;
}

bool mivo_host_has(const void *key, const char *hook) {
    lua_State *L = mivo_host_state();
    if (!L || !hook) return false;
    int top = lua_gettop(L);
    if (!mivo_host_push_entry(L, key)) return false;
    lua_pushcfunction(L, hook_is_function);
    lua_rawgeti(L, -2, 1);
    lua_pushstring(L, hook);
    bool has = lua_pcall(L, 2, 1, 0) == LUA_OK && lua_toboolean(L, -1);
    lua_settop(L, top);
    return has;
}

bool mivo_host_push_entry(lua_State *L, const void *key) {
    if (!L || !key) return false;
    if (lua_getfield(L, LUA_REGISTRYINDEX, INSTANCES) != LUA_TTABLE) {
        lua_pop(L, 1);
        return false;
    }
    if (lua_rawgetp(L, -1, key) != LUA_TTABLE) {
        lua_pop(L, 2);
        return false;
    }
    lua_remove(L, -2);
    return true;
}

bool mivo_host_call(const void *key, const char *hook, int nargs, int nres, const mivo_host_how *how) {
    mivo_script *s = runtime();
    if (!s) return false;
    lua_State *L = mivo_script_state(s);
    int base = lua_gettop(L) - nargs;
    if (!hook || !mivo_host_push_entry(L, key)) {
        lua_settop(L, base);
        return false;
    }
    int entry = lua_gettop(L);
    call_frame f{hook, how, nargs, nres};
    lua_pushcfunction(L, mivo_script_message);
    int handler = lua_gettop(L);
    lua_pushcfunction(L, call_trampoline);
    lua_pushlightuserdata(L, &f);
    lua_rawgeti(L, entry, 1);
    lua_rawgeti(L, entry, 2);
    for (int i = 1; i <= nargs; i++) lua_pushvalue(L, base + i);

    mivo_prof_mark mark;
    mivo_script_prof_begin(&mark);
    if (how && how->bind) how->bind(how->user, 1);
    mivo_script_rearm(s, L);
    int status = lua_pcall(L, 3 + nargs, LUA_MULTRET, handler);
    if (how && how->bind) how->bind(how->user, 0);

    if (status != LUA_OK) {
        const char *err = error_text(L);
        lua_rawgeti(L, entry, 3);
        const char *name = lua_tostring(L, -1);
        // An error is the hook's own and it is called again; a budget stop would come back on
        // every call, each costing the whole budget: that hook is switched off.
        bool off = false;
        if (mivo_script_stopped(s)) {
            lua_pushcfunction(L, switch_off);
            lua_rawgeti(L, entry, 1);
            lua_pushstring(L, hook);
            off = lua_pcall(L, 2, 0, 0) == LUA_OK;
        }
        mivo_log_at(MIVO_LOG_ERROR, "script %s: %s: %s%s\n", name ? name : "?", hook, err,
                    off ? " (switched off until the content is loaded again)" : "");
        lua_settop(L, base);
        return false;
    }
    int got = lua_gettop(L) - handler;
    if (got == 1 && lua_touserdata(L, -1) == &g_no_hook) {
        lua_settop(L, base);
        return false;
    }
    if (mark.on) {
        lua_rawgeti(L, entry, 3);
        mivo_script_prof_end(&mark, lua_tostring(L, -1), hook);
        lua_pop(L, 1);
    }
    for (int i = 0; i < nres; i++) lua_copy(L, handler + 1 + i, base + 1 + i);
    lua_settop(L, base + nres);
    return true;
}

void mivo_host_set_i(lua_State *L, const char *name, s64 v) {
    lua_pushstring(L, name);
    lua_pushinteger(L, (lua_Integer)v);
    lua_rawset(L, -3);
}

void mivo_host_sub(lua_State *L, const char *name, int n) {
    lua_pushstring(L, name);
    if (lua_rawget(L, -2) == LUA_TTABLE) return;
    lua_pop(L, 1);
    lua_createtable(L, n > 0 ? n : 0, 0);
    lua_pushstring(L, name);
    lua_pushvalue(L, -2);
    lua_rawset(L, -4);
}

void mivo_host_push_ctx(lua_State *L, const mivo_host_how *how) {
    int kind = how && how->kind == MIVO_HOST_EFFECT ? MIVO_HOST_EFFECT : MIVO_HOST_STAGE;
    if (lua_getfield(L, LUA_REGISTRYINDEX, CTX_NAME[kind]) != LUA_TTABLE) {
        lua_pop(L, 1);
        lua_createtable(L, 0, CTX_FIELDS);
        lua_pushvalue(L, -1);
        lua_setfield(L, LUA_REGISTRYINDEX, CTX_NAME[kind]);
    }
    fill_common(L, lua_gettop(L), how);
    if (how && how->fields) how->fields(L, how->user);
}
