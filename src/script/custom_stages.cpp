// custom_stages.cpp -- the merge of the custom stage definition files into one table per script
// state, and the questions asked about one definition. Tables written by scripts are read with
// raw accesses only, so no metamethod of a definition runs outside a budgeted call.
#include "script/custom_stages.h"

#include "script/content.h"
#include "script/mods.h"
#include "script/script.h"
#include "util/env.h"

#include <lua.hpp>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

const char *const REGISTRY_KEY = "mivo.custom_stages";
// Beside the merged table in the same registry: the folders of the files it was merged from,
// the definitions folder first. They belong to the state as the definitions do, so that a
// state still in use after another state's merge (a content reload that failed) resolves its
// files in its own folders.
const char *const FOLDERS_KEY = "mivo.custom_stages.folders";

char g_defs_dir[MIVO_CUSTOM_PATH] = ".";  // the definitions folder of the last merge (no state asked)
char g_dir_result[MIVO_CUSTOM_PATH];

std::string folder_of(const std::string &path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The largest definitions file read: a table of stages is kilobytes of text.
constexpr u64 DEFINITIONS_FILE_MAX = 4 << 20;

// Whether a mod has a definitions file: anything by that name counts, so that one the merge
// cannot read (a pipe, a folder, a file too large) is named in the log when it is read.
bool is_file(const std::string &path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// Compiles and runs one file's chunk with one result left on L, under the state's budget when L
// is a script state's main thread. False with the message in err, nothing left.
bool run_chunk(lua_State *L, const blob &b, const char *name, std::string &err) {
    mivo_script *s = mivo_script_of(L);
    if (s && mivo_script_state(s) == L) {
        if (mivo_script_run_chunk(s, (const char *)b.data, b.size, name, 1)) return true;
        err = mivo_script_error(s);
        return false;
    }
    if (mivo_script_load(L, (const char *)b.data, b.size, name) == LUA_OK && lua_pcall(L, 0, 1, 0) == LUA_OK)
        return true;
    char text[MIVO_SCRIPT_OBJECT_TEXT];
    if (lua_type(L, -1) != LUA_TSTRING) mivo_script_error_object(L, -1, nullptr, 0, text, sizeof text);
    err = lua_type(L, -1) == LUA_TSTRING ? lua_tostring(L, -1) : text;
    lua_pop(L, 1);
    return false;
}

// Pushes the table a definitions file returns; an empty table on any failure (a missing file,
// a load or run error, a result that is not a table).
void push_file(lua_State *L, const std::string &path) {
    blob b{};
    char why[MIVO_PATH_MAX + 200];
    if (!blob_read_file_max(&b, path.c_str(), DEFINITIONS_FILE_MAX, why, sizeof why)) {
        if (why[0]) mivo_log_at(MIVO_LOG_ERROR, "custom stages: %s\n", why);
        lua_newtable(L);
        return;
    }
    std::string chunk = "@" + path, err;
    bool ok = run_chunk(L, b, chunk.c_str(), err);
    blob_free(&b);
    if (!ok) {
        mivo_log_at(MIVO_LOG_ERROR, "custom stages: %s: %s\n", path.c_str(), err.c_str());
        lua_newtable(L);
        return;
    }
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        lua_newtable(L);
    }
}

std::vector<std::string> definition_files() {
    std::vector<std::string> files;
    if (const char *env = mivo_env_nonempty("MIVO_CUSTOM_STAGES")) {
        files.emplace_back(env);
        return files;
    }
    for (int i = 0; i < mivo_modfiles_count() && (int)files.size() < MIVO_CUSTOM_FILES; i++) {
        std::string path = std::string(mivo_modfiles_dir(i)) + "/custom_stages.lua";
        if (mivo_path_leads_out(mivo_modfiles_dir(i), path.c_str()))
            mivo_log_at(MIVO_LOG_ERROR, "custom stages: %s leads out of its mod's folder: not run\n", path.c_str());
        else if (is_file(path))
            files.push_back(path);
    }
    files.push_back(std::string(mivo_content_engine_scripts()) + "/custom_stages.lua");
    return files;
}

void set_string(lua_State *L, int t, const char *key, const char *value) {
    lua_pushstring(L, key);
    lua_pushstring(L, value);
    lua_rawset(L, t);
}

// Stores the folders of a merge in L's registry, the definitions folder first.
void store_folders(lua_State *L, const std::vector<std::string> &folders) {
    lua_createtable(L, (int)folders.size(), 0);
    for (size_t i = 0; i < folders.size(); i++) {
        lua_pushlstring(L, folders[i].data(), folders[i].size());
        lua_rawseti(L, -2, (lua_Integer)i + 1);
    }
    lua_setfield(L, LUA_REGISTRYINDEX, FOLDERS_KEY);
}

// The folders of L's merge, the definitions folder first; empty before L's first merge.
std::vector<std::string> state_folders(lua_State *L) {
    std::vector<std::string> folders;
    if (!L) return folders;
    if (lua_getfield(L, LUA_REGISTRYINDEX, FOLDERS_KEY) == LUA_TTABLE) {
        for (lua_Integer i = 1; lua_rawgeti(L, -1, i) == LUA_TSTRING; i++) {
            folders.emplace_back(lua_tostring(L, -1), lua_rawlen(L, -1));
            lua_pop(L, 1);
        }
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
    return folders;
}

// Builds the merged table and leaves it on the stack.
void build(lua_State *L) {
    std::vector<std::string> files = definition_files();
    snprintf(g_defs_dir, sizeof g_defs_dir, "%s", folder_of(files[0]).c_str());
    std::vector<std::string> folders;
    for (const std::string &path : files) folders.push_back(folder_of(path));
    lua_newtable(L);
    int merged = lua_gettop(L);
    for (const std::string &path : files) {
        push_file(L, path);
        int t = lua_gettop(L);
        std::string dir = folder_of(path);
        lua_pushnil(L);
        while (lua_next(L, t)) {
            lua_pushvalue(L, -2);
            lua_rawget(L, merged);
            bool taken = !lua_isnil(L, -1);
            lua_pop(L, 1);
            if (!taken) {
                // A definition's folder is its file's, whatever the script wrote there: its
                // files are looked up from it.
                if (lua_istable(L, -1)) set_string(L, lua_gettop(L), "_dir", dir.c_str());
                lua_pushvalue(L, -2);
                lua_pushvalue(L, -2);
                lua_rawset(L, merged);
            }
            lua_pop(L, 1);
        }
        lua_pop(L, 1);
    }
    lua_pushliteral(L, "DEBUG");
    lua_rawget(L, merged);
    bool has_debug = !lua_isnil(L, -1);
    lua_pop(L, 1);
    if (has_debug) {
        store_folders(L, folders);
        return;
    }
    char path[MIVO_CUSTOM_PATH];
    mivo_engine_file("stages/debug/stage.lua", path, sizeof path);
    push_file(L, path);
    lua_pushnil(L);
    bool empty = lua_next(L, -2) == 0;
    if (!empty) lua_pop(L, 2);
    if (empty) {
        mivo_log_at(MIVO_LOG_ERROR, "custom stages: %s: no definition\n", path);
        lua_pop(L, 1);
        store_folders(L, folders);
        return;
    }
    int t = lua_gettop(L);
    folders.push_back(folder_of(path));
    store_folders(L, folders);
    set_string(L, t, "_dir", folder_of(path).c_str());
    lua_pushliteral(L, "_builtin");
    lua_pushboolean(L, 1);
    lua_rawset(L, t);
    lua_pushliteral(L, "DEBUG");
    lua_insert(L, -2);
    lua_rawset(L, merged);
}

// Pushes code's definition when it is a table and answers true; else pushes nothing.
bool push_def(lua_State *L, const char *code) {
    if (!L || !code) return false;
    mivo_custom_stage_push_defs(L);
    lua_pushstring(L, code);
    lua_rawget(L, -2);
    lua_remove(L, -2);
    if (lua_istable(L, -1)) return true;
    lua_pop(L, 1);
    return false;
}

// The raw field `key` of the table at t pushed; its Lua type answered.
int raw_field(lua_State *L, int t, const char *key) {
    lua_pushstring(L, key);
    return lua_rawget(L, t < 0 ? t - 1 : t);
}

// The definitions folder of a state's merge (its folders), else of the last merge.
std::string defs_dir_of(const std::vector<std::string> &folders) {
    return folders.empty() ? std::string(mivo_custom_stage_defs_dir()) : folders[0];
}

// The definition's folder (the table at t): its `_dir` when that is the folder of one of L's
// definition files, else L's definitions folder. A script keeps its definitions and may change
// `_dir` later.
std::string def_dir(lua_State *L, int t) {
    const int at = lua_absindex(L, t);
    std::vector<std::string> folders = state_folders(L);
    std::string dir = defs_dir_of(folders);
    if (raw_field(L, at, "_dir") == LUA_TSTRING) {
        std::string named(lua_tostring(L, -1), lua_rawlen(L, -1));
        for (const std::string &folder : folders)
            if (folder == named) dir = named;
    }
    lua_pop(L, 1);
    return dir;
}

// The string field `key` when present and not empty.
bool text_field(lua_State *L, int t, const char *key, std::string &out) {
    bool ok = raw_field(L, t, key) == LUA_TSTRING && lua_rawlen(L, -1) > 0;
    if (ok) out.assign(lua_tostring(L, -1), lua_rawlen(L, -1));
    lua_pop(L, 1);
    return ok;
}

bool resolve_item(const char *code, const std::string &dir, const std::string &name, const char *what, char *out) {
    if (mivo_custom_resolve(dir.c_str(), name.c_str(), 500, out, MIVO_CUSTOM_PATH)) return true;
    mivo_log_at(MIVO_LOG_ERROR, "custom stages: %s: %s %.200s leaves its mod's folder or is too long\n", code, what,
                name.c_str());
    out[0] = 0;
    return false;
}

// A number of a Lua value taken as the stage's geometry takes its numbers: an integer as it is,
// a fraction rounded half away from zero (a computed 1500 * math.cos(a) is meant, not 0), held
// inside lo..hi; NaN and a value that is no number are 0. *held is set when a value was moved to
// a bound.
lua_Integer rounded_of(lua_State *L, int idx, lua_Integer lo, lua_Integer hi, bool *held) {
    if (lua_type(L, idx) != LUA_TNUMBER) return 0;
    lua_Integer v = 0;
    if (lua_isinteger(L, idx)) {
        v = lua_tointeger(L, idx);
    } else {
        const lua_Number f = lua_tonumber(L, idx);
        if (std::isnan(f)) return 0;
        v = f <= (lua_Number)lo ? lo - 1 : f >= (lua_Number)hi ? hi + 1 : (lua_Integer)std::llround(f);
    }
    if (v < lo || v > hi) {
        *held = true;
        return v < lo ? lo : hi;
    }
    return v;
}

// An integer of a Lua value: exact integers only, else 0.
lua_Integer int_of(lua_State *L, int idx) {
    int exact = 0;
    lua_Integer v = lua_tointegerx(L, idx, &exact);
    return exact ? v : 0;
}

}  // namespace

bool mivo_custom_resolve(const char *dir, const char *name, int part, char *out, size_t n) {
    if (!dir || !name || !out || n == 0) return false;
    int len = name[0] == '/' ? snprintf(out, n, "%s", name) : snprintf(out, n, "%.*s/%.*s", part, dir, part, name);
    if (len < 0 || (size_t)len >= n || !mivo_modfiles_confined(dir, out)) {
        out[0] = 0;
        return false;
    }
    return true;
}

void mivo_custom_stage_push_defs(lua_State *L) {
    if (!L) return;
    lua_getfield(L, LUA_REGISTRYINDEX, REGISTRY_KEY);
    if (lua_istable(L, -1)) return;
    lua_pop(L, 1);
    build(L);
    lua_pushvalue(L, -1);
    lua_setfield(L, LUA_REGISTRYINDEX, REGISTRY_KEY);
}

const char *mivo_custom_stage_defs_dir(void) { return g_defs_dir[0] ? g_defs_dir : "."; }

const char *mivo_custom_stage_dir_in(lua_State *L, const char *code) {
    snprintf(g_dir_result, sizeof g_dir_result, "%s", mivo_custom_stage_defs_dir());
    if (!push_def(L, code)) {
        if (L) snprintf(g_dir_result, sizeof g_dir_result, "%s", defs_dir_of(state_folders(L)).c_str());
        return g_dir_result;
    }
    snprintf(g_dir_result, sizeof g_dir_result, "%s", def_dir(L, -1).c_str());
    lua_pop(L, 1);
    return g_dir_result;
}

void mivo_custom_stage_push_behaviours(lua_State *L, const char *code) {
    if (!L) return;
    if (!push_def(L, code)) {
        lua_pushnil(L);
        return;
    }
    raw_field(L, -1, "behaviours");
    lua_remove(L, -2);
}

bool mivo_custom_stage_get_in(lua_State *L, const char *code, mivo_custom_stage *out) {
    if (!out) return false;
    memset(out, 0, sizeof *out);
    if (!push_def(L, code)) return false;
    std::string dir = def_dir(L, -1), text;
    snprintf(out->dir, sizeof out->dir, "%s", dir.c_str());
    out->own = raw_field(L, -1, "base") != LUA_TSTRING;
    lua_pop(L, 1);
    out->geometry = raw_field(L, -1, "geometry") == LUA_TFUNCTION;
    lua_pop(L, 1);
    out->builtin = raw_field(L, -1, "_builtin") == LUA_TBOOLEAN && lua_toboolean(L, -1);
    lua_pop(L, 1);
    if (raw_field(L, -1, "animation") == LUA_TSTRING) snprintf(out->animation, sizeof out->animation, "%s", lua_tostring(L, -1));
    lua_pop(L, 1);
    if (text_field(L, -1, "mesh", text) && resolve_item(code, dir, text, "mesh", out->mesh))
        snprintf(out->dir, sizeof out->dir, "%s", folder_of(out->mesh).c_str());
    if (text_field(L, -1, "music", text)) {
        if (text[0] == '@')
            snprintf(out->music, sizeof out->music, "%s", text.c_str());
        else
            resolve_item(code, dir, text, "music", out->music);
    }
    if (text_field(L, -1, "select_image", text)) resolve_item(code, dir, text, "select_image", out->select_image);
    out->unit = raw_field(L, -1, "unit") == LUA_TNUMBER ? (f32)lua_tonumber(L, -1) : 1000.0f;
    lua_pop(L, 1);
    out->behaviours = raw_field(L, -1, "behaviours") == LUA_TTABLE;
    lua_pop(L, 2);
    return true;
}

u8 *mivo_custom_stage_camera_in(lua_State *L, const char *code, size_t *size) {
    if (size) *size = 0;
    if (!push_def(L, code)) return nullptr;
    int top = lua_gettop(L) - 1;
    std::vector<u8> blob;
    int sections = 0;
    if (raw_field(L, -1, "camera") == LUA_TTABLE) {
        int cam = lua_gettop(L);
        for (int i = 1; i <= MIVO_CUSTOM_CAMERA_SECTIONS; i++) {
            if (lua_rawgeti(L, cam, i) == LUA_TNIL) {
                lua_pop(L, 1);
                break;
            }
            int sec = lua_gettop(L);
            if (!lua_istable(L, sec) || raw_field(L, sec, "records") != LUA_TTABLE) {
                lua_settop(L, cam);
                continue;
            }
            int recs = lua_gettop(L);
            lua_Integer n = (lua_Integer)lua_rawlen(L, recs);
            if (n < 1 || n > MIVO_CUSTOM_CAMERA_RECORDS) {
                lua_settop(L, cam);
                continue;
            }
            bool roll = false;
            for (lua_Integer r = 1; r <= n; r++) {
                if (lua_rawgeti(L, recs, r) == LUA_TTABLE && lua_rawlen(L, -1) > 6) roll = true;
                lua_pop(L, 1);
            }
            int values = roll ? 7 : 6;
            lua_Integer count = roll ? (n + 1) & ~(lua_Integer)1 : n;
            size_t at = blob.size();
            blob.resize(at + 8 + (size_t)count * (size_t)values * 2);
            wr32(&blob[at], (u32)(count * values * 2 + 4));
            wr16(&blob[at + 4], (u16)count);
            blob[at + 6] = 0;
            blob[at + 7] = roll ? 0xC0 : 0x40;
            u8 *p = &blob[at + 8];
            for (lua_Integer r = 1; r <= count; r++) {
                lua_rawgeti(L, recs, r <= n ? r : n);  // an odd roll section repeats its last record
                bool rec = lua_istable(L, -1), held = false;
                for (int v = 1; v <= values; v++, p += 2) {
                    lua_Integer x = 0;
                    if (rec) {
                        lua_rawgeti(L, -1, v);
                        x = rounded_of(L, -1, -32768, 32767, &held);
                        lua_pop(L, 1);
                    }
                    wr16(p, (u16)x);
                }
                if (held && r <= n)
                    mivo_log_at(MIVO_LOG_WARNING,
                                "custom stages: %s: camera[%d] record %lld: a value outside -32768..32767 is held at the bound\n",
                                code, i, (long long)r);
                lua_pop(L, 1);
            }
            sections++;
            lua_settop(L, cam);
        }
    }
    lua_settop(L, top);
    if (!sections) return nullptr;
    blob.resize(blob.size() + 4, 0);
    u8 *out = (u8 *)mivo_alloc(blob.size());
    if (!out) return nullptr;
    memcpy(out, blob.data(), blob.size());
    if (size) *size = blob.size();
    return out;
}

int mivo_custom_stage_images_in(lua_State *L, const char *code, char (*paths)[MIVO_CUSTOM_PATH], int max) {
    if (!paths || max <= 0 || !push_def(L, code)) return 0;
    int top = lua_gettop(L) - 1, count = 0;
    std::string dir = def_dir(L, -1);
    if (raw_field(L, -1, "images") == LUA_TTABLE) {
        int t = lua_gettop(L);
        for (lua_Integer i = 1; count < max; i++) {
            int type = lua_rawgeti(L, t, i);
            if (type == LUA_TNIL) break;
            if (type == LUA_TSTRING && lua_rawlen(L, -1) > 0 &&
                resolve_item(code, dir, lua_tostring(L, -1), "image", paths[count]))
                count++;
            lua_pop(L, 1);
        }
    }
    lua_settop(L, top);
    return count;
}

int mivo_custom_stage_sounds_in(lua_State *L, const char *code, u16 *cues, char (*paths)[MIVO_CUSTOM_PATH],
                                int *volumes, int max) {
    if (!cues || !paths || !volumes || max <= 0 || !push_def(L, code)) return 0;
    int top = lua_gettop(L) - 1, count = 0;
    std::string dir = def_dir(L, -1);
    if (raw_field(L, -1, "sounds") == LUA_TTABLE) {
        int t = lua_gettop(L);
        for (lua_Integer i = 1; count < max; i++) {
            int type = lua_rawgeti(L, t, i);
            if (type == LUA_TNIL) break;
            if (type == LUA_TTABLE) {
                int e = lua_gettop(L);
                raw_field(L, e, "cue");
                lua_Integer cue = int_of(L, -1);
                std::string file;
                if (raw_field(L, e, "file") == LUA_TSTRING) file = lua_tostring(L, -1);
                lua_Number vol = raw_field(L, e, "volume") == LUA_TNUMBER ? lua_tonumber(L, -1) : 100;
                lua_settop(L, e);
                if (!file.empty() && cue >= 1 && cue <= 65535) {
                    if (resolve_item(code, dir, file, "sound", paths[count])) {
                        cues[count] = (u16)cue;
                        volumes[count] = !(vol > 0) ? 0 : vol >= 127 ? 127 : (int)vol;
                        count++;
                    }
                } else {
                    mivo_log_at(MIVO_LOG_ERROR, "stage %s: sounds[%d] needs a cue and a file\n", code, (int)i);
                }
            }
            lua_pop(L, 1);
        }
    }
    lua_settop(L, top);
    return count;
}

