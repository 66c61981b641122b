// module_tables.cpp -- building `character_modules` and `stage_modules` from data files, and
// reading them back into the dancer and stage records field by field.
#include "script/module_tables.h"

#include "format/assets.h"
#include "script/custom_stages.h"
#include "script/dancer_defs.h"
#include "script/disc_params.h"
#include "script/mods.h"
#include "script/mvdt.h"
#include "script/script.h"

#include <lua.hpp>

#include <cctype>
#include <cstdarg>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

namespace {

constexpr s64 DANGLE_CHAIN_MAX = 4096;  // a dangle's chain falloff, 0..this

// The overlay's file of a folder ("data/dancers", "data/stages") for a code.
bool data_file(const char *folder, const char *code, char *path, size_t n) {
    char lc[16], rel[64];
    mivo_code_lower(code, lc, sizeof lc);
    snprintf(rel, sizeof rel, "%s/%s.mvdt", folder, lc);
    return mivo_code_names_file(code) && mivo_engine_file(rel, path, n);
}

// "path:line" of the key a field at fault was read from (the dancer's own file first, then its
// base's): the section of the field's first name below the dancer ([effect] for attack_effect)
// and its key, else the [dancer] key of that name. False when no file holds it.
bool field_origin(const mivo_module_reader *r, const char *field, char *out, size_t n) {
    // r->where is "character_modules.CODE" with the nested names after it.
    const char *below = strchr(r->where, '.');
    below = below ? strchr(below + 1, '.') : nullptr;
    std::string path = below ? std::string(below + 1) + "." + field : std::string(field);
    const size_t dot = path.find('.');
    const std::string top = path.substr(0, dot);
    std::string sub = dot == std::string::npos ? "" : path.substr(dot + 1);
    sub = sub.substr(0, sub.find('.'));
    for (const char *file : r->files) {
        if (!file || !*file) continue;
        char err[300] = "";
        mvdt *f = mvdt_load(file, err, sizeof err);
        if (!f) continue;
        int line = 0;
        const int sec = mvdt_section(f, top == "attack_effect" ? "effect" : top.c_str());
        if (sec >= 0) {
            line = sub.empty() ? 0 : mvdt_key_line(f, sec, sub.c_str());
            if (line <= 0) line = mvdt_item_line(f, sec, 0);
        } else if (const int ds = mvdt_section(f, "dancer"); ds >= 0) {
            line = mvdt_key_line(f, ds, top.c_str());
        }
        mvdt_free(f);
        if (line > 0) {
            snprintf(out, n, "%s:%d", file, line);
            return true;
        }
    }
    return false;
}

void complain(mivo_module_reader *r, const char *field, const char *msg) {
    if (!r->ok) return;
    char origin[MIVO_ENGINE_DIR_MAX + 96], line[MIVO_ENGINE_DIR_MAX + 400];
    if (field_origin(r, field, origin, sizeof origin))
        snprintf(line, sizeof line, "%s: %s.%s: %s", origin, r->where, field, msg);
    else
        snprintf(line, sizeof line, "%s.%s: %s", r->where, field, msg);
    if (r->said) snprintf(r->said, r->said_size, "%s", line);
    else mivo_log_at(MIVO_LOG_ERROR, "content: %s\n", line);
    r->ok = false;
}

// "an integer from lo to hi is required (not v)": a value outside the field it is read into.
void say_range(mivo_module_reader *r, const char *field, s64 v, s64 lo, s64 hi) {
    char msg[120];
    snprintf(msg, sizeof msg, "an integer from %lld to %lld is required (not %lld)", (long long)lo, (long long)hi,
             (long long)v);
    complain(r, field, msg);
}

int raw_field(lua_State *L, int t, const char *field) {
    lua_pushstring(L, field);
    return lua_rawget(L, t < 0 && t > LUA_REGISTRYINDEX ? t - 1 : t);
}

// A required integer of field `field` in lo..hi; 0 (said) when missing or of another kind, lo
// (said) when outside.
s64 read_int(mivo_module_reader *r, int t, const char *field, s64 lo, s64 hi) {
    raw_field(r->L, t, field);
    int exact = 0;
    lua_Integer v = lua_tointegerx(r->L, -1, &exact);
    bool ok = exact && lua_type(r->L, -1) == LUA_TNUMBER;
    lua_pop(r->L, 1);
    if (!ok) {
        complain(r, field, "an integer is required");
        return 0;
    }
    if (v < lo || v > hi) {
        say_range(r, field, v, lo, hi);
        return lo;
    }
    return v;
}

bool has(lua_State *L, int t, const char *field) {
    bool present = raw_field(L, t, field) != LUA_TNIL;
    lua_pop(L, 1);
    return present;
}

// An optional integer: def when absent; an error when present but not an integer.
s64 opt_int(mivo_module_reader *r, int t, const char *field, s64 def) {
    return has(r->L, t, field) ? get_int(r, t, field) : def;
}

// Pushes the table field and answers true; false (nothing pushed) when absent; an error when
// present and not a table.
bool push_table(mivo_module_reader *r, int t, const char *field, bool required) {
    int type = raw_field(r->L, t, field);
    if (type == LUA_TTABLE) return true;
    lua_pop(r->L, 1);
    if (type != LUA_TNIL || required) complain(r, field, "a table is required");
    return false;
}

// A nested where-text for the table field `field` while it is read.
struct nested {
    mivo_module_reader *r;
    char saved[96];
    nested(mivo_module_reader *rr, const char *field) : r(rr) {
        memcpy(saved, r->where, sizeof saved);
        char w[96];
        snprintf(w, sizeof w, "%.60s.%.30s", saved, field);
        memcpy(r->where, w, sizeof w);
    }
    ~nested() { memcpy(r->where, saved, sizeof saved); }
};

// Applies one data file to the table on top: its [dancer] keys on the table itself, every other
// section as a field ([effect] as attack_effect). False with the message in err.
bool apply_file(lua_State *L, const mvdt *f, char *err, size_t err_size) {
    int t = lua_gettop(L);
    for (int sec = 0; sec < mvdt_sections(f); sec++) {
        char name[64];
        mvdt_section_name(f, sec, name, sizeof name);
        bool ok;
        if (!strcmp(name, "dancer")) {
            ok = mvdt_set_section(L, t, f, sec, err, err_size);
        } else {
            ok = mvdt_push_section(L, f, sec, err, err_size);
            if (ok) lua_setfield(L, t, !strcmp(name, "effect") ? "attack_effect" : name);
        }
        if (!ok) {
            lua_settop(L, t);
            return false;
        }
    }
    return true;
}

// Empties a dancer's slot: the dancer is left out of the content, and that is said.
void leave_dancer_out(mivo_content *c, int id, const char *why) {
    mivo_log_at(MIVO_LOG_ERROR, "content: dancer %s is left out: %s\n", c->character[id].code, why);
    memset(&c->character[id], 0, sizeof c->character[id]);
}

// The dancer's data files as the tables are built from them: its own, then its base's ("" none).
void dancer_files(const mivo_char_def &d, char own[MIVO_ENGINE_DIR_MAX + 64], char base[MIVO_ENGINE_DIR_MAX + 64]) {
    if (!data_file("data/dancers", d.code, own, MIVO_ENGINE_DIR_MAX + 64)) own[0] = 0;
    if (!d.base[0] || !data_file("data/dancers", d.base, base, MIVO_ENGINE_DIR_MAX + 64)) base[0] = 0;
}

bool build_dancers(lua_State *L, mivo_content *c) {
    lua_newtable(L);
    int all = lua_gettop(L);
    static const char *const stripped[] = {"name",  "select_name", "author", "needs_unlock", "needs_clear",
                                           "sets_unlock", "stage", "rules", "scale", "costumes",
                                           "model", "model_b", "unit", "skinning", "clips"};
    static const char *const gltf_stripped[] = {"dangle", "spin", "palette_swap", "companion", "props", "couple"};
    for (int id = 0; id < MIVO_CHARACTERS; id++) {
        const mivo_char_def &d = c->character[id];
        if (!d.code[0]) continue;
        lua_newtable(L);
        int t = lua_gettop(L);
        bool have = false, ok = true;
        char path[MIVO_ENGINE_DIR_MAX + 64], err[300] = "";
        if (d.base[0]) {
            if (data_file("data/dancers", d.base, path, sizeof path)) {
                mvdt *f = mvdt_load(path, err, sizeof err);
                if (!f && err[0]) mivo_log_at(MIVO_LOG_ERROR, "content: %s\n", err);
                if (f) {
                    ok = apply_file(L, f, err, sizeof err);
                    if (!ok) mivo_log_at(MIVO_LOG_ERROR, "content: %s\n", err);
                    mvdt_free(f);
                    have = true;
                }
            }
            for (const char *k : stripped) {
                lua_pushnil(L);
                lua_setfield(L, t, k);
            }
            for (const char *k : gltf_stripped) {
                if (!d.model[0][0]) break;
                lua_pushnil(L);
                lua_setfield(L, t, k);
            }
            if (raw_field(L, t, "mirror_as") == LUA_TNIL) {
                lua_pushstring(L, d.base);
                lua_setfield(L, t, "mirror_as");
            }
            lua_pop(L, 1);
        }
        err[0] = 0;
        if (ok && data_file("data/dancers", d.code, path, sizeof path)) {
            mvdt *f = mvdt_load(path, err, sizeof err);
            if (!f && err[0]) {
                mivo_log_at(MIVO_LOG_ERROR, "content: %s\n", err);
                ok = false;
            }
            if (f) {
                ok = apply_file(L, f, err, sizeof err);
                if (!ok) mivo_log_at(MIVO_LOG_ERROR, "content: %s\n", err);
                mvdt_free(f);
                have = true;
            }
        }
        if (!ok) {
            lua_pop(L, 1);
            leave_dancer_out(c, id, "its data file has an error (above)");
            continue;
        }
        if (have) lua_setfield(L, all, d.code);
        else lua_pop(L, 1);
    }
    return true;
}

// Whether a stage's data file names the stage's modules: a file with neither a [module] nor a
// [behaviour] section only changes the stage's other sections and leaves its list as it was.
bool names_modules(const mvdt *f) { return mvdt_section(f, "module") >= 0 || mvdt_section(f, "behaviour") >= 0; }

// The built-in modules a stage's own tables call for. The extraction writes a module's tables
// only for the stages whose code runs that module, so a stage that holds them runs it, with the
// module's defaults for what the tables do not carry, unless a data file names its modules.
struct implied_module {
    const char *table;  // a table's name, or with `group` the start of the names of a group
    bool group;
    const char *module;
};
constexpr implied_module IMPLIED_MODULES[] = {
    {"pano_", true, "panorama"},
    {"clear_colours", false, "clear_fade"},
};

// Pushes the list of modules the stage's tables imply and answers true; false (nothing pushed)
// when they imply none.
bool push_implied_modules(lua_State *L, const mivo_stage_def &st) {
    int n = 0;
    for (const implied_module &m : IMPLIED_MODULES) {
        const std::string_view want(m.table);
        bool held = false;
        for (int i = 0; !held && i < st.table_count && i < MIVO_CONTENT_TABLES; i++) {
            const char *name = st.tables[i].name;
            const std::string_view have(name, strnlen(name, sizeof st.tables[i].name));
            held = m.group ? have.substr(0, want.size()) == want : have == want;
        }
        if (!held) continue;
        if (n == 0) lua_newtable(L);
        lua_pushstring(L, m.module);
        lua_rawseti(L, -2, ++n);
    }
    return n > 0;
}

// The custom definition's data file of a stage when it parses and has module sections.
mvdt *custom_source(lua_State *L, const char *code) {
    int top = lua_gettop(L);
    mivo_custom_stage_push_defs(L);
    lua_pushstring(L, code);
    lua_rawget(L, -2);
    std::string data;
    if (lua_istable(L, -1) && raw_field(L, -1, "data") == LUA_TSTRING) data = lua_tostring(L, -1);
    lua_settop(L, top);
    if (data.empty()) return nullptr;
    char path[MIVO_CUSTOM_PATH], err[300] = "";
    if (!mivo_custom_resolve(mivo_custom_stage_dir_in(L, code), data.c_str(), 600, path, sizeof path)) return nullptr;
    mvdt *f = mvdt_load(path, err, sizeof err);
    if (f && !names_modules(f)) {
        mvdt_free(f);
        f = nullptr;
    }
    return f;
}

const char *const MODULE_NAMES[MIVO_MODULES] = {"panorama", "clear_fade", "clear_tier"};
const char *const MODULE_CHOICES = "panorama, clear_fade or clear_tier";
const char *const PARAM_KINDS = "an integer, a boolean or a list of integers is required";

bool known_module(const char *name) {
    for (const char *m : MODULE_NAMES)
        if (!strcmp(name, m)) return true;
    return false;
}

// The first parameter of a [module] section's table (at t, its name taken out) that is no
// integer, boolean or table (a list, or a disc descriptor the load resolves); null when none.
const char *wrong_param(lua_State *L, int t) {
    const char *wrong = nullptr;
    lua_pushnil(L);
    while (!wrong && lua_next(L, t)) {
        const int type = lua_type(L, -1);
        if (lua_type(L, -2) == LUA_TSTRING && !lua_isinteger(L, -1) && type != LUA_TBOOLEAN && type != LUA_TTABLE)
            wrong = lua_tostring(L, -2);  // a key of the table: it lives on in the table
        lua_pop(L, 1);
    }
    if (wrong) lua_pop(L, 1);
    return wrong;
}

// Pushes the module list a stage's data file names (its [module] and [behaviour] sections in
// order); false with the message in err and the stack as it was.
bool push_stage_list(lua_State *L, const mvdt *f, char *err, size_t err_size) {
    const int top = lua_gettop(L);
    lua_newtable(L);
    int list = lua_gettop(L), n = 0;
    for (int sec = 0; sec < mvdt_sections(f); sec++) {
        char name[64];
        mvdt_section_name(f, sec, name, sizeof name);
        bool module = !strcmp(name, "module");
        if (!module && strcmp(name, "behaviour") != 0) continue;
        if (!mvdt_push_section(L, f, sec, err, err_size)) {
            lua_settop(L, top);
            return false;
        }
        if (module) {
            if (raw_field(L, -1, "name") != LUA_TSTRING) {
                mvdt_fail(f, mvdt_item_line(f, sec, 0), err, err_size, "[module] without its name");
                lua_settop(L, top);
                return false;
            }
            // The module's name and its parameters' kinds are the file's to get right: a mistake
            // is said with the line that made it, as every other of the file's mistakes.
            if (!known_module(lua_tostring(L, -1))) {
                mvdt_failf(f, mvdt_key_line(f, sec, "name"), err, err_size, "[module] %.40s: an unknown module (%s)",
                           lua_tostring(L, -1), MODULE_CHOICES);
                lua_settop(L, top);
                return false;
            }
            lua_rawseti(L, -2, 1);
            lua_pushnil(L);
            lua_setfield(L, -2, "name");
            if (const char *key = wrong_param(L, lua_gettop(L))) {
                mvdt_failf(f, mvdt_key_line(f, sec, key), err, err_size, "[module] %.40s: %s", key, PARAM_KINDS);
                lua_settop(L, top);
                return false;
            }
        }
        lua_rawseti(L, list, ++n);
    }
    return true;
}

bool build_stages(lua_State *L, mivo_content *c) {
    lua_newtable(L);
    int all = lua_gettop(L);
    int count = c->stage_count < MIVO_STAGES_MAX ? c->stage_count : MIVO_STAGES_MAX;
    for (int s = 0; s < count; s++) {
        const mivo_stage_def &st = c->stage[s];
        if (!st.code[0]) continue;
        mvdt *f = custom_source(L, st.code);
        char path[MIVO_ENGINE_DIR_MAX + 64], err[300] = "";
        if (!f && data_file("data/stages", st.code, path, sizeof path)) {
            f = mvdt_load(path, err, sizeof err);
            if (!f && err[0]) {
                mivo_log_at(MIVO_LOG_ERROR, "content: %s\n", err);
                mivo_log_at(MIVO_LOG_ERROR, "content: stage %s: its behaviours are left out\n", st.code);
                continue;
            }
            if (f && !names_modules(f)) {
                mvdt_free(f);
                f = nullptr;
            }
        }
        if (!f) {
            if (push_implied_modules(L, st)) lua_setfield(L, all, st.code);
            continue;
        }
        const bool ok = push_stage_list(L, f, err, sizeof err);
        mvdt_free(f);
        if (!ok) {
            // The stage plays, without the behaviours its file names: the file's mistake is said.
            mivo_log_at(MIVO_LOG_ERROR, "content: %s\n", err);
            mivo_log_at(MIVO_LOG_ERROR, "content: stage %s: its behaviours are left out\n", st.code);
            lua_settop(L, all);
            continue;
        }
        lua_setfield(L, all, st.code);
    }
    return true;
}

// A list field of tables: calls fn for each of the first max entries (each a table, else
// "tables are required"); the count read.
template <class F>
int each_table(mivo_module_reader *r, int t, const char *field, int max, F fn) {
    lua_State *L = r->L;
    if (!push_table(r, t, field, false)) return 0;
    int list = lua_gettop(L), count = 0;
    for (int i = 1; i <= max && r->ok; i++) {
        int type = lua_rawgeti(L, list, i);
        if (type == LUA_TNIL) {
            lua_pop(L, 1);
            break;
        }
        if (type != LUA_TTABLE) complain(r, field, "tables are required");
        else fn(lua_gettop(L), i - 1), count = i;
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
    return count;
}

void read_dangle(mivo_module_reader *r, int t, mivo_dangle_def *g) {
    lua_State *L = r->L;
    if (!push_table(r, t, "dangle", false)) return;
    int dt = lua_gettop(L);
    nested n(r, "dangle");
    g->count = 0;
    int type = raw_field(L, dt, "pieces");
    if (type != LUA_TNIL && type != LUA_TTABLE) complain(r, "pieces", "a table is required");
    if (type == LUA_TTABLE) {
        int pt = lua_gettop(L);
        int rows = (int)lua_rawlen(L, pt);
        if (rows > 6) complain(r, "pieces", "too many rows");
        for (int i = 1; i <= rows && i <= 6 && r->ok; i++) {
            lua_rawgeti(L, pt, i);
            bool ok = lua_istable(L, -1) && lua_rawlen(L, -1) == 3;
            s64 v[3] = {};
            for (int k = 0; ok && k < 3; k++) {
                lua_rawgeti(L, -1, k + 1);
                int exact = 0;
                v[k] = lua_tointegerx(L, -1, &exact);
                ok = exact != 0;
                lua_pop(L, 1);
            }
            lua_pop(L, 1);
            if (!ok) {
                complain(r, "pieces", "a row of the wrong size");
                break;
            }
            g->piece[i - 1] = {(int)v[0], (int)v[1], v[2] ? (int)v[2] : 1};
            g->count = i;
        }
    }
    lua_pop(L, 1);
    char text[32] = "";
    if (has(L, dt, "floor")) get_str(r, dt, "floor", text, sizeof text);
    g->floor_first = !strcmp(text, "first");
    if (raw_field(L, dt, "wind") == LUA_TBOOLEAN) g->wind = lua_toboolean(L, -1);
    lua_pop(L, 1);
    g->kind = 1;
    if (has(L, dt, "kind")) {
        get_str(r, dt, "kind", text, sizeof text);
        g->kind = !strcmp(text, "pendulum") ? 1 : !strcmp(text, "tail") ? 2 : !strcmp(text, "spring") ? 3 : 0;
        if (!g->kind) complain(r, "kind", "\"pendulum\", \"tail\" or \"spring\" is required");
    }
    g->tip = (s32)opt_int(r, dt, "tip", 6281);
    // The falloff divides the pull toward the parent's axis by chain x piece + 4: below 0 it
    // reaches 0 (a NaN pose) or pushes; past 4096 the pull is nothing already.
    const s64 chain = opt_int(r, dt, "chain", 4);
    if (chain < 0 || chain > DANGLE_CHAIN_MAX) complain(r, "chain", "an integer from 0 to 4096 is required");
    g->chain = chain < 0 || chain > DANGLE_CHAIN_MAX ? 4 : (int)chain;
    g->ref = (int)opt_int(r, dt, "ref", 0);
    g->wind_push = (s32)opt_int(r, dt, "wind_push", 60);
    g->wind_shift = (int)opt_int(r, dt, "wind_shift", 8);
    if (!r->ok) g->count = 0;
    lua_pop(L, 1);
}

void read_companion(mivo_module_reader *r, int t, mivo_char_def *d) {
    lua_State *L = r->L;
    if (!push_table(r, t, "companion", false)) return;
    int ct = lua_gettop(L);
    nested n(r, "companion");
    mivo_companion_def &m = d->companion;
    get_str(r, ct, "rig", m.rig, sizeof m.rig);
    char mode[32] = "";
    get_str(r, ct, "mode", mode, sizeof mode);
    m.mode = !strcmp(mode, "follow") ? 1 : !strcmp(mode, "mirror") ? 2 : 0;
    if (!m.mode) complain(r, "mode", "\"follow\" or \"mirror\" is required");
    m.entry = (int)get_int(r, ct, "entry");
    if (raw_field(L, ct, "home") == LUA_TTABLE) {
        s64 v[2];
        lua_pop(L, 1);
        if (get_ints(r, ct, "home", v, 2) == 2) m.home[0] = (s32)v[0], m.home[1] = (s32)v[1];
        else complain(r, "home", "too many");
    } else {
        lua_pop(L, 1);
    }
    m.offset = (s32)opt_int(r, ct, "offset", 0);
    m.pair_turn = (s32)opt_int(r, ct, "pair_turn", 0);
    m.pair_clip = (int)opt_int(r, ct, "pair_clip", -1);
    if (push_table(r, ct, "release", false)) {
        int rt = lua_gettop(L);
        nested rn(r, "release");
        m.carried = true;
        m.release_cmd = (u32)get_int(r, rt, "cmd");
        m.release_rig = (u32)get_int(r, rt, "rig");
        m.release_combo = (int)get_int(r, rt, "combo");
        m.release_node = (int)get_int(r, rt, "node");
        m.release_cue = (int)get_int(r, rt, "cue");
        m.slide_lift = (s32)get_int(r, rt, "lift");
        m.slide_x = (s32)get_int(r, rt, "slide_x");
        lua_pop(L, 1);
    }
    m.on = r->ok;
    lua_pop(L, 1);
}

// A required integer that must fit lo..hi (the field it is narrowed into): out of range it is
// an error, never a wrapped value.
s64 get_int_in(mivo_module_reader *r, int t, const char *field, s64 lo, s64 hi) { return read_int(r, t, field, lo, hi); }

// A dancer's spinning nodes, palette swaps and clip starts.
void read_dancer_motion(mivo_module_reader *r, int t, mivo_char_def *d) {
    lua_State *L = r->L;
    d->spin.count = each_table(r, t, "spin", 2, [&](int e, int i) {
        nested n(r, "spin");
        d->spin.node[i] = {(u32)get_int_in(r, e, "on", 0, UINT32_MAX), (u32)get_int_in(r, e, "off", 0, UINT32_MAX),
                           (int)get_int(r, e, "node"),
                           (s32)get_int(r, e, "rate")};
    });
    d->palette_swap.count = each_table(r, t, "palette_swap", 8, [&](int e, int i) {
        nested n(r, "palette_swap");
        d->palette_swap.row[i] = {(u32)get_int_in(r, e, "cmd", 0, UINT32_MAX), (u8)get_int_in(r, e, "source", 0, 255),
                                  (u8)get_int_in(r, e, "target", 0, 255)};
    });
    if (raw_field(L, t, "clip_start") == LUA_TTABLE) {
        d->clip_start_count = 0;
        for (int i = 1; i <= 4; i++) {
            lua_rawgeti(L, -1, i);
            int exact = 0;
            lua_Integer v = lua_tointegerx(L, -1, &exact);
            if (exact && lua_type(L, -1) == LUA_TNUMBER) d->clip_start[d->clip_start_count++] = (u32)v;
            lua_pop(L, 1);
        }
    }
    lua_pop(L, 1);
}

// A dancer's staging: the camera shake, where it stands, the couple's places, its special's
// ready pose and its result shot.
void read_dancer_staging(mivo_module_reader *r, int t, mivo_char_def *d) {
    lua_State *L = r->L;
    if (push_table(r, t, "camera_shake", false)) {
        nested n(r, "camera_shake");
        int e = lua_gettop(L);
        d->camera_shake.cmd = (u32)get_int(r, e, "cmd");
        d->camera_shake.amount = (s32)get_int(r, e, "amount");
        d->camera_shake.on = r->ok;
        lua_pop(L, 1);
    }
    d->stand.x = 784;
    d->stand.y = 0;
    if (push_table(r, t, "stand", false)) {
        int e = lua_gettop(L);
        nested n(r, "stand");
        d->stand.x = (s32)opt_int(r, e, "x", 784);
        d->stand.y = (s32)opt_int(r, e, "y", 0);
        lua_pop(L, 1);
    }
    if (push_table(r, t, "couple", false)) {
        int e = lua_gettop(L);
        nested n(r, "couple");
        d->couple.marker_x = (s32)get_int(r, e, "marker_x");
        d->couple.dance_view_x = (s32)get_int(r, e, "dance_view_x");
        d->couple.partner_x = (s32)get_int(r, e, "partner_x");
        d->couple.pair_shift = (s32)get_int(r, e, "pair_shift");
        d->couple.on = r->ok;
        lua_pop(L, 1);
    }
    if (push_table(r, t, "special", false)) {
        int e = lua_gettop(L);
        nested n(r, "special");
        d->special.ready_anim = (int)get_int(r, e, "ready_anim");
        d->special.ready_clip = (int)get_int(r, e, "ready_clip");
        d->special.raise = (s32)get_int(r, e, "raise");
        d->special.on = r->ok;
        lua_pop(L, 1);
    }
    if (push_table(r, t, "result_shot", false)) {
        int e = lua_gettop(L);
        nested n(r, "result_shot");
        d->result_shot.clip = (int)get_int(r, e, "clip");
        char swap[16] = "";
        get_str(r, e, "swap", swap, sizeof swap);
        d->result_shot.swap = !strcmp(swap, "none") ? 0 : !strcmp(swap, "far") ? 1 : !strcmp(swap, "both") ? 2 : -1;
        if (d->result_shot.swap < 0) complain(r, "swap", "\"none\", \"far\" or \"both\" is required");
        lua_pop(L, 1);
    }
}

// A dancer's names and texts; without an author, the author of the mod file it came from.
void read_dancer_names(mivo_module_reader *r, int t, mivo_char_def *d) {
    lua_State *L = r->L;
    struct {
        const char *field;
        char *out;
        size_t n;
    } strings[] = {{"stage", d->stage, 8},         {"rules", d->rules, 8},     {"select_name", d->select_name, 24},
                   {"name", d->name, 24},          {"ending", d->ending, 16},  {"mirror_as", d->mirror_as, 8}};
    for (const auto &s : strings)
        if (has(L, t, s.field)) get_str(r, t, s.field, s.out, s.n);
    if (has(L, t, "author")) {
        get_str(r, t, "author", d->author, sizeof d->author);
    } else {
        char lc[16], rel[64];
        mivo_code_lower(d->code, lc, sizeof lc);
        snprintf(rel, sizeof rel, "data/dancers/%s.mvdt", lc);
        snprintf(d->author, sizeof d->author, "%.47s", mivo_modfiles_author_of(rel));
    }
}

// A dancer's unlocks, its signature row, stolen clip, aim scale and player 2's announcement.
void read_dancer_numbers(mivo_module_reader *r, int t, mivo_char_def *d) {
    lua_State *L = r->L;
    d->sets_unlock = (int)opt_int(r, t, "sets_unlock", -1);
    d->needs_unlock = (int)opt_int(r, t, "needs_unlock", -1);
    d->needs_clear = (int)opt_int(r, t, "needs_clear", -1);
    d->signature_row = (int)opt_int(r, t, "signature_row", -1);
    d->steal_clip = (int)opt_int(r, t, "steal_clip", -1);
    d->aim_plus_scale = (int)opt_int(r, t, "aim_plus_scale", 0);
    {
        raw_field(L, t, "announce_p2");
        int exact = 0;
        lua_Integer v = lua_tointegerx(L, -1, &exact);
        d->announce_p2 = exact && lua_type(L, -1) == LUA_TNUMBER ? (int)(v & 1) : 1;
        lua_pop(L, 1);
    }
}

// A dancer's attack effect module and how its attacks hit it.
void read_dancer_attack(mivo_module_reader *r, int t, mivo_char_def *d) {
    lua_State *L = r->L;
    if (push_table(r, t, "attack_effect", false)) {
        int e = lua_gettop(L);
        nested n(r, "attack_effect");
        if (raw_field(L, e, "script") != LUA_TSTRING) complain(r, "script", "the effect's module name is required");
        else snprintf(d->attack_effect.script, sizeof d->attack_effect.script, "%.47s", lua_tostring(L, -1));
        lua_pop(L, 2);
    }
    if (push_table(r, t, "target", false)) {
        int e = lua_gettop(L);
        nested n(r, "target");
        d->target.beam_ground = raw_field(L, e, "beam_ground") == LUA_TBOOLEAN && lua_toboolean(L, -1);
        lua_pop(L, 1);
        d->target.squash_companion = raw_field(L, e, "squash_companion") == LUA_TBOOLEAN && lua_toboolean(L, -1);
        lua_pop(L, 1);
        for (const char *f : {"prop_scale_add", "squash_floor"}) {
            raw_field(L, e, f);
            int exact = 0;
            lua_Integer v = lua_tointegerx(L, -1, &exact);
            (!strcmp(f, "squash_floor") ? d->target.squash_floor : d->target.prop_scale_add) = exact ? (s32)v : 0;
            lua_pop(L, 1);
        }
        if (raw_field(L, e, "head_offset") == LUA_TTABLE) {
            lua_pop(L, 1);
            s64 v[3];
            if (get_ints(r, e, "head_offset", v, 3) == 3)
                for (int i = 0; i < 3; i++) d->target.head_offset[i] = (s32)v[i];
            else complain(r, "head_offset", "3 integers are required");
        } else {
            lua_pop(L, 1);
        }
        lua_pop(L, 1);
    }
}

// The cues a dancer silences in the Dance View, its names' places on the loading page, its
// special's voices and whether it carries props.
void read_dancer_cues(mivo_module_reader *r, int t, mivo_char_def *d) {
    lua_State *L = r->L;
    if (raw_field(L, t, "cue_dview_off") == LUA_TTABLE) {
        lua_pop(L, 1);
        s64 v[4];
        int n = get_ints(r, t, "cue_dview_off", v, 4);
        for (int i = 0; i < n; i++)
            if (v[i] < 0 || v[i] > UINT16_MAX) {  // a 16-bit cue
                say_range(r, "cue_dview_off", v[i], 0, UINT16_MAX);
                n = -1;
            }
        for (int i = 0; i < n; i++) d->cue_dview_off[i] = (u16)v[i];
        if (n >= 0) d->cue_dview_off_count = n;
    } else {
        lua_pop(L, 1);
    }
    if (raw_field(L, t, "loading_name_x") == LUA_TTABLE) {
        bool ok = lua_rawlen(L, -1) == 2;
        lua_pop(L, 1);
        s64 v[2];
        if (ok && get_ints(r, t, "loading_name_x", v, 2) == 2) d->loading_name_x[0] = (int)v[0], d->loading_name_x[1] = (int)v[1];
        else complain(r, "loading_name_x", "player 1's and player 2's centres are required");
    } else {
        lua_pop(L, 1);
    }
    if (raw_field(L, t, "special_voice") == LUA_TTABLE) {
        bool ok = lua_rawlen(L, -1) == 2;
        lua_pop(L, 1);
        s64 v[2];
        if (!ok || get_ints(r, t, "special_voice", v, 2) != 2 || v[1] <= 0)
            complain(r, "special_voice", "the first cue and the count are required");
        // The voices are the 16-bit cues first .. first + count - 1.
        else if (v[0] > UINT16_MAX || v[0] < 0) say_range(r, "special_voice", v[0], 0, UINT16_MAX);
        else if (v[1] > UINT16_MAX + 1 - v[0]) say_range(r, "special_voice", v[1], 1, UINT16_MAX + 1 - v[0]);
        else d->special_voice = {(u16)v[0], (int)v[1]};
    } else {
        lua_pop(L, 1);
    }
    if (raw_field(L, t, "props") == LUA_TBOOLEAN) d->props = lua_toboolean(L, -1);
    lua_pop(L, 1);
}

// Reads one dancer's table (at t) into d.
void read_dancer(mivo_module_reader *r, int t, mivo_char_def *d) {
    read_dangle(r, t, &d->dangle);
    read_dancer_motion(r, t, d);
    read_dancer_staging(r, t, d);
    read_dancer_names(r, t, d);
    read_dancer_numbers(r, t, d);
    read_dancer_attack(r, t, d);
    read_dancer_cues(r, t, d);
    read_companion(r, t, d);
}

// A module parameter value (resolved, on top) into p; false with the message in *why.
bool param_values(lua_State *L, mivo_module_param *p, const char **why) {
    p->n = 0;
    if (lua_isinteger(L, -1)) {
        const lua_Integer v = lua_tointeger(L, -1);
        if (v < INT32_MIN || v > INT32_MAX) {
            *why = "a value of 32 bits is required";  // refused, never wrapped into the parameter
            return false;
        }
        p->v[p->n++] = (s32)v;
        return true;
    }
    if (lua_isboolean(L, -1)) {
        p->v[p->n++] = lua_toboolean(L, -1);
        return true;
    }
    if (!lua_istable(L, -1)) {
        *why = "an integer, a boolean or a list of integers is required";
        return false;
    }
    lua_Integer len = (lua_Integer)lua_rawlen(L, -1);
    if (len > 12) {
        *why = "at most 12 values";
        return false;
    }
    for (lua_Integer i = 1; i <= len; i++) {
        lua_rawgeti(L, -1, i);
        int exact = 0;
        lua_Integer v = lua_tointegerx(L, -1, &exact);
        const bool number = exact && lua_type(L, -1) == LUA_TNUMBER;
        lua_pop(L, 1);
        if (number && (v < INT32_MIN || v > INT32_MAX)) {
            *why = "values of 32 bits are required";
            return false;
        }
        p->v[p->n++] = number ? (s32)v : 0;
    }
    return true;
}

// One stage's list (on top) into st; false with the name and message of its first error.
bool read_stage_list(lua_State *L, mivo_content *c, mivo_stage_def *st, mivo_assets *assets, char *what, size_t wn,
                     const char **why) {
    int list = lua_gettop(L);
    for (lua_Integer i = 1;; i++) {
        int type = lua_rawgeti(L, list, i);
        if (type == LUA_TNIL) {
            lua_pop(L, 1);
            return true;
        }
        int e = lua_gettop(L);
        if (type == LUA_TTABLE && raw_field(L, e, "script") == LUA_TSTRING) {
            if (st->script_count < MIVO_STAGE_SCRIPTS) {
                snprintf(st->scripts[st->script_count], sizeof st->scripts[0], "%.47s", lua_tostring(L, -1));
                st->script_entry[st->script_count++] = (int)i;
            }
            lua_settop(L, list);
            continue;
        }
        lua_settop(L, e);
        const char *name = nullptr;
        if (type == LUA_TSTRING) name = lua_tostring(L, e);
        else if (type == LUA_TTABLE && lua_rawgeti(L, e, 1) == LUA_TSTRING) name = lua_tostring(L, -1);
        int m = -1;
        for (int k = 0; name && k < MIVO_MODULES; k++)
            if (!strcmp(name, MODULE_NAMES[k])) m = k;
        if (m < 0) {
            snprintf(what, wn, "%.40s", name ? name : "?");
            *why = "an unknown module";
            lua_settop(L, list);
            return false;
        }
        st->modules |= 1u << m;
        lua_settop(L, e);
        if (type == LUA_TTABLE) {
            lua_pushnil(L);
            while (lua_next(L, e)) {
                if (lua_type(L, -2) != LUA_TSTRING) {
                    lua_pop(L, 1);
                    continue;
                }
                snprintf(what, wn, "%.40s", lua_tostring(L, -2));
                if (st->param_count >= MIVO_CONTENT_MODULE_PARAMS) {
                    *why = "too many parameters";
                    lua_settop(L, list);
                    return false;
                }
                mivo_module_param &p = st->param[st->param_count];
                memset(&p, 0, sizeof p);
                p.module = (u8)m;
                snprintf(p.key, sizeof p.key, "%.19s", lua_tostring(L, -2));
                bool base_ok = st->base >= 0 && st->base < MIVO_STAGES_MAX;
                mivo_disc_params_push(L, -1, assets, st->code, st->base, base_ok ? &c->stage[st->base].disc : nullptr);
                bool ok = param_values(L, &p, why);
                lua_pop(L, 2);
                if (!ok) {
                    lua_settop(L, list);
                    return false;
                }
                st->param_count++;
            }
        }
        lua_settop(L, list);
    }
}

}  // namespace

s64 get_int(mivo_module_reader *r, int t, const char *field) { return read_int(r, t, field, INT32_MIN, INT32_MAX); }

bool get_str(mivo_module_reader *r, int t, const char *field, char *out, size_t n) {
    bool ok = raw_field(r->L, t, field) == LUA_TSTRING;
    if (n) snprintf(out, n, "%s", ok ? lua_tostring(r->L, -1) : "");
    lua_pop(r->L, 1);
    if (!ok) complain(r, field, "a string is required");
    return ok;
}

int get_ints(mivo_module_reader *r, int t, const char *field, s64 *out, int max) {
    lua_State *L = r->L;
    if (raw_field(L, t, field) != LUA_TTABLE) {
        lua_pop(L, 1);
        complain(r, field, "a table is required");
        return -1;
    }
    lua_Integer len = (lua_Integer)lua_rawlen(L, -1);
    if (len > max) {
        lua_pop(L, 1);
        complain(r, field, "too many");
        return -1;
    }
    for (lua_Integer i = 1; i <= len; i++) {
        lua_rawgeti(L, -1, i);
        int exact = 0;
        lua_Integer v = lua_tointegerx(L, -1, &exact);
        bool ok = exact && lua_type(L, -1) == LUA_TNUMBER;
        lua_pop(L, 1);
        if (!ok) {
            lua_pop(L, 1);
            complain(r, field, "an integer is required");
            return -1;
        }
        if (v < INT32_MIN || v > INT32_MAX) {
            lua_pop(L, 1);
            say_range(r, field, v, INT32_MIN, INT32_MAX);
            return -1;
        }
        out[i - 1] = v;
    }
    lua_pop(L, 1);
    return (int)len;
}

bool install_module_tables(lua_State *L, mivo_content *c) {
    if (!L || !c) return false;
    int top = lua_gettop(L);
    luaL_getsubtable(L, LUA_REGISTRYINDEX, LUA_LOADED_TABLE);
    int loaded = lua_gettop(L);
    bool ok = build_dancers(L, c);
    if (ok) {
        lua_setfield(L, loaded, "character_modules");
        ok = build_stages(L, c);
        if (ok) lua_setfield(L, loaded, "stage_modules");
    }
    lua_settop(L, top);
    return ok;
}

bool load_character_modules(mivo_script *s, mivo_content *c) {
    if (!s || !c || !mivo_script_require(s, "character_modules")) return false;
    lua_State *L = mivo_script_state(s);
    int all = lua_gettop(L);
    bool ok = lua_istable(L, all);
    for (int id = 0; ok && id < MIVO_CHARACTERS; id++) {
        mivo_char_def &d = c->character[id];
        if (!d.code[0]) continue;
        lua_pushstring(L, d.code);
        if (lua_rawget(L, all) != LUA_TTABLE) {
            lua_pop(L, 1);
            continue;
        }
        char own[MIVO_ENGINE_DIR_MAX + 64], base[MIVO_ENGINE_DIR_MAX + 64];
        dancer_files(d, own, base);
        mivo_module_reader r{L, "", true, {own, base}};
        snprintf(r.where, sizeof r.where, "character_modules.%s", d.code);
        // Read into a copy (large: on the heap): a dancer with an error is left out whole, never
        // half-read.
        auto read = std::make_unique<mivo_char_def>(d);
        read_dancer(&r, lua_gettop(L), read.get());
        lua_settop(L, all);
        if (r.ok) d = *read;
        else leave_dancer_out(c, id, "its behaviour settings have an error (above)");
    }
    lua_settop(L, all - 1);
    return ok;
}

bool load_stage_modules(mivo_script *s, mivo_content *c, mivo_assets *assets) {
    if (!s || !c || !mivo_script_require(s, "stage_modules")) return false;
    lua_State *L = mivo_script_state(s);
    int all = lua_gettop(L);
    int count = c->stage_count < MIVO_STAGES_MAX ? c->stage_count : MIVO_STAGES_MAX;
    for (int i = 0; lua_istable(L, all) && i < count; i++) {
        mivo_stage_def &st = c->stage[i];
        if (!st.code[0]) continue;
        lua_pushstring(L, st.code);
        if (lua_rawget(L, all) != LUA_TTABLE) {
            lua_settop(L, all);
            continue;
        }
        int mark = assets ? mivo_assets_mark(assets) : 0;
        mivo_disc_params_hold(true);
        mivo_disc_params_registry(c);
        char what[48] = "";
        const char *why = "";
        bool ok = read_stage_list(L, c, &st, assets, what, sizeof what, &why);
        mivo_disc_params_registry(nullptr);
        mivo_disc_params_hold(false);
        if (assets) mivo_assets_release_since(assets, mark);
        if (!ok) {
            mivo_log_at(MIVO_LOG_ERROR, "content: stage_modules.%s.%s: %s\n", st.code, what, why);
            mivo_log_at(MIVO_LOG_ERROR, "content: stage %s: its behaviours are left out\n", st.code);
            st.modules = 0;
            st.param_count = 0;
            st.script_count = 0;
        }
        lua_settop(L, all);
    }
    lua_settop(L, all - 1);
    return true;
}

namespace {

// A script state of its own for the mod check's reading of one file, freed with it.
struct scratch_state {
    mivo_script *s = mivo_script_create(nullptr, 0);
    lua_State *L = s ? mivo_script_state(s) : nullptr;
    ~scratch_state() { mivo_script_destroy(s); }
};

}  // namespace

bool mivo_module_tables_check_dancer(const mvdt *f, const char *path, const char *code, char *why, size_t n) {
    if (n) why[0] = 0;
    scratch_state st;
    lua_State *L = st.L;
    if (!f || !L) return true;  // nothing to read it with: said by whoever could not make the state
    lua_newtable(L);
    char err[300] = "";
    bool ok = apply_file(L, f, err, sizeof err);
    if (!ok) {
        snprintf(why, n, "%s", err);
    } else {
        // The dancer's own file on no base: read as the load reads it, into a scratch record.
        auto d = std::make_unique<mivo_char_def>();
        mivo_dancer_defaults(d.get());
        mivo_module_reader r{L, "", true, {path, nullptr}, why, n};
        snprintf(r.where, sizeof r.where, "character_modules.%.60s", code ? code : "?");
        read_dancer(&r, lua_gettop(L), d.get());
        ok = r.ok;
    }
    return ok;
}

bool mivo_module_tables_check_stage(const mvdt *f, char *why, size_t n) {
    if (n) why[0] = 0;
    if (!f || !names_modules(f)) return true;
    scratch_state scratch;
    lua_State *L = scratch.L;
    if (!L) return true;
    char err[300] = "";
    bool ok = push_stage_list(L, f, err, sizeof err);
    if (!ok) {
        snprintf(why, n, "%s", err);
    } else {
        auto c = std::make_unique<mivo_content>();
        mivo_stage_def &st = c->stage[0];
        st.base = -1;
        char what[48] = "";
        const char *reason = "";
        ok = read_stage_list(L, c.get(), &st, nullptr, what, sizeof what, &reason);
        if (!ok) snprintf(why, n, "%s: %s", what, reason);
    }
    return ok;
}
