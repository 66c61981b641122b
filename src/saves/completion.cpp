// completion.cpp -- the built-in completion formula and the call of the content's "completion"
// module, which gets a table of the slot's figures and answers a number.
#include "saves/completion.h"

#include "script/content.h"
#include "script/content_pipeline.h"
#include "script/roster.h"
#include "script/script.h"

#include <cmath>
#include <lua.hpp>

namespace {

enum { DISC_DANCERS = 14, DISC_STAGES = 12 };

bool g_reported;  // a script problem was logged this run

// The registry key (its address) marking a state whose "completion" module failed to load: the
// slot page asks for every used slot at each change, and a require tried again would add the
// same error each time. The mark lives and dies with its state, so content loaded again (a
// mended mod) is tried anew.
const char BROKEN_KEY = 0;

bool marked_broken(lua_State *L) {
    const bool broken = lua_rawgetp(L, LUA_REGISTRYINDEX, &BROKEN_KEY) != LUA_TNIL;
    lua_pop(L, 1);
    return broken;
}

void mark_broken(lua_State *L) {
    lua_pushboolean(L, 1);
    lua_rawsetp(L, LUA_REGISTRYINDEX, &BROKEN_KEY);
}

bool locked(int id) {
    const mivo_char_def *def = mivo_content_character_id(id);
    return def && (def->needs_clear >= 0 || def->needs_unlock >= 0);
}

void report(const char *fmt, const char *text) {
    if (!g_reported) mivo_log_at(MIVO_LOG_ERROR, fmt, text);
    g_reported = true;
}

void set_int(lua_State *L, const char *key, lua_Integer v) {
    lua_pushinteger(L, v);
    lua_setfield(L, -2, key);
}

void set_bool(lua_State *L, const char *key, bool v) {
    lua_pushboolean(L, v);
    lua_setfield(L, -2, key);
}

void push_figures(lua_State *L, const mivo_progress *p, int builtin) {
    lua_createtable(L, 0, 8);
    set_bool(L, "disc", mivo_completion_disc_set());
    if (builtin >= 0) set_int(L, "builtin", builtin);
    set_int(L, "stages", mivo_content_stage_count());
    set_int(L, "story_wins", p->story_wins);
    set_int(L, "songs_played", p->songs_played);
    set_int(L, "songs_cleared", p->songs_cleared);
    set_int(L, "best_score", p->best_score);
    lua_createtable(L, mivo_roster_count(), 0);
    int n = 0;
    for (int id = 0; id < mivo_roster_count(); id++) {
        if (!mivo_roster_has(id)) continue;
        lua_createtable(L, 0, 7);
        lua_pushstring(L, mivo_roster_codes_store[id]);
        lua_setfield(L, -2, "code");
        set_int(L, "id", id);
        set_bool(L, "open", mivo_records_dancer_open(&p->records, id));
        set_bool(L, "cleared", p->records.cleared[id] != 0);
        set_bool(L, "locked", locked(id));
        set_int(L, "played", p->dancer[id].played);
        set_int(L, "best_score", p->dancer[id].best_score);
        lua_rawseti(L, -2, ++n);
    }
    lua_setfield(L, -2, "dancers");
}

}  // namespace

bool mivo_completion_disc_set(void) {
    for (int id = 0; id < DISC_DANCERS; id++)
        if (!mivo_roster_has(id) || !mivo_content_character_id(id)) return false;
    for (int i = 0; i < DISC_STAGES; i++)
        if (!mivo_content_stage(i)) return false;
    return true;
}

int mivo_completion_builtin(const mivo_records *records) {
    if (!records) return -1;
    int earned = 0, have = 0;
    for (int id = 0; id < mivo_roster_count(); id++) {
        if (!mivo_roster_has(id)) continue;
        int c = records->cleared[id] ? 1 : 0;
        earned += c;
        if (locked(id)) {
            earned += c ? 1 : (mivo_records_dancer_open(records, id) ? 1 : 0);
            have += 2;
        } else {
            have += 1;
        }
    }
    return have ? earned * 100 / have : -1;
}

int mivo_completion_with(mivo_script *script, const mivo_progress *p) {
    if (!p) return -1;
    int builtin = mivo_completion_disc_set() ? mivo_completion_builtin(&p->records) : -1;
    if (!script || !mivo_script_has_module(script, "completion")) return builtin;
    lua_State *L = mivo_script_state(script);
    if (marked_broken(L)) return builtin;
    int top = lua_gettop(L);
    if (!mivo_script_require(script, "completion") || !lua_isfunction(L, -1)) {
        report("completion: %s does not return a function\n", "completion.lua");
        lua_settop(L, top);
        mark_broken(L);
        return builtin;
    }
    push_figures(L, p, builtin);
    mivo_script_rearm(script, L);
    int result = builtin;
    if (lua_pcall(L, 1, 1, 0) != LUA_OK) {
        const char *msg = lua_tostring(L, -1);
        report("completion: %s\n", msg ? msg : "error");
    } else if (lua_type(L, -1) == LUA_TNUMBER) {
        lua_Number v = lua_tonumber(L, -1);
        if (!std::isnan(v)) result = v <= 0 ? 0 : v >= 100 ? 100 : (int)v;
    }
    lua_settop(L, top);
    return result;
}

int mivo_completion_percent(const mivo_progress *progress) {
    return mivo_completion_with(mivo_content_runtime(), progress);
}
