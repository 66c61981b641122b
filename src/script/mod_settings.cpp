// mod_settings.cpp -- mods' own settings, "mod_settings.txt", mivo.settings.get and the page
// scripts' calls.
#include "script/mod_settings.h"

#include <cerrno>
#include <lua.hpp>

#include <cctype>
#include <climits>
#include <cstring>
#include <functional>
#include <set>
#include <string>

#include "script/host.h"
#include "script/mods.h"
#include "script/mvdt.h"
#include "script/script.h"
#include "util/file_writer.h"
#include "util/utf8.h"

namespace {

constexpr const char *FILE_NAME = "mod_settings.txt";
constexpr const char *HEADER = "# the mods' own settings (a mod's data/settings.mvdt)\n";
constexpr const char *REFUSED =
    "a name (at most 31 characters, no dot or space), a label, and two choices or more, or range = LO HI STEP";
constexpr int VALUE_MIN = -999999, VALUE_MAX = 999999, RANGE_END = 1000000;
constexpr int LINE_MAX_TEXT = 128;  // a line of the values file: 127 characters and the end
constexpr int NAME_PART = 31;       // characters of the mod's and the setting's part of a full name

// The engine settings scripts may read.
constexpr const char *READABLE[] = {
    "language",   "graphics_type", "render_aspect", "lighting",       "depth_fog",     "show_hud",
    "show_score", "show_fps",      "difficulty",    "prompts",        "intro_poses",   "press_early",
    "dancer_roam", "fever_skip",   "loss_countdown", "entered_steps", "attack_button", "announce",
    "mono",       "alt_song",      "music_volume",  "sfx_volume",
};

struct kept_line {
    char name[MIVO_MODSETTING_NAME];
    int value;
};

// The settings, one record: the mods' settings, the values file's lines no mod claims (kept so
// that saving writes them back), and the page modules whose calls failed.
struct settings_state {
    mivo_mod_setting set[MIVO_MODSETTINGS_MAX];
    int count;
    kept_line kept[MIVO_MODSETTINGS_KEPT];
    int kept_count;
    bool loaded, dirty;
    bool told;    // a failed write was logged: quiet until a write succeeds
    bool unread;  // the values file is there and could not be read: this run never writes it
    bool writing;  // the values were handed to the writer thread and its answer is not taken yet
    bool write_failed;  // the last write that ended failed (`error` why): told until one succeeds
    int error;
    std::set<std::string, std::less<>> failed;  // page modules whose call failed, by whole name: asked no more
};
settings_state g_ms;
mivo_page_settings_fn g_page_settings;  // process-wide: the settings layer's hook, set once at start-up
mivo_page_value_fn g_page_value;        // process-wide: as g_page_settings
mivo_file_writer *g_writer;             // process-wide: the shell's writer thread, null: write at once
const char NO_FUNCTION = 0;             // its address marks "the module has no such function"

int snap(const mivo_mod_setting &s, int v) {
    int d = v < s.lo ? 0 : (v < s.hi ? v : s.hi) - s.lo;
    return s.lo + d - d % s.step;
}

mivo_mod_setting *find(const char *name) {
    for (int i = 0; i < g_ms.count; i++)
        if (!strcmp(g_ms.set[i].name, name)) return &g_ms.set[i];
    return nullptr;
}

void values_path(char *out, size_t n) { snprintf(out, n, "%s%s", mivo_modfiles_config_dir(), FILE_NAME); }

// One [setting] section into s; false when it is refused.
bool read_setting(const mvdt *f, int sec, const char *mod, mivo_mod_setting *s) {
    memset(s, 0, sizeof *s);
    char name[MIVO_MODSETTING_NAME];
    if (!mvdt_text(f, sec, "name", name, sizeof name) || !name[0] || strpbrk(name, ". \t") ||
        strlen(name) > NAME_PART)
        return false;
    if (!mvdt_text(f, sec, "label", s->label, sizeof s->label) || !s->label[0]) return false;
    int n = mvdt_count(f, sec, "choices");
    if (n > MIVO_MODSETTING_CHOICES) n = MIVO_MODSETTING_CHOICES;
    for (int i = 0; i < n; i++) mvdt_text_at(f, sec, "choices", i, s->choices[i], sizeof s->choices[i]);
    if (n >= 2) {
        s->choice_count = n;
        s->lo = 0;
        s->hi = n - 1;
        s->step = 1;
    } else {
        s64 r[3];
        if (mvdt_ints(f, sec, "range", r, 3) != 3) return false;
        if (!(r[0] >= VALUE_MIN && r[0] < r[1] && r[1] < RANGE_END && r[2] >= 1)) return false;
        memset(s->choices, 0, sizeof s->choices);
        s->lo = (int)r[0];
        s->hi = (int)r[1];
        s->step = (int)(r[2] < r[1] - r[0] ? r[2] : r[1] - r[0]);
    }
    s64 d;
    int def = mvdt_ints(f, sec, "default", &d, 1) == 1 && d >= VALUE_MIN && d <= VALUE_MAX ? (int)d : s->lo;
    if (def < s->lo) def = s->lo;
    s->def = s->value = snap(*s, def);
    snprintf(s->name, sizeof s->name, "%.*s.%.*s", NAME_PART, mod, NAME_PART, name);
    for (char *c = s->name; *c; c++) {
        if (*c >= 'A' && *c <= 'Z') *c = (char)(*c - 'A' + 'a');
        if (*c == ' ') *c = '_';
    }
    return true;
}

void read_mod(int m) {
    char path[MIVO_MOD_DIR + 32], err[300];
    snprintf(path, sizeof path, "%s/data/settings.mvdt", mivo_modfiles_dir(m));
    if (mivo_path_leads_out(mivo_modfiles_dir(m), path)) {
        mivo_log("mod settings: %s leads out of its mod's folder: not read", path);
        return;
    }
    mvdt *f = mvdt_load(path, err, sizeof err);
    if (!f) {
        if (err[0]) mivo_log("mod settings: %s", err);
        return;
    }
    for (int sec = mvdt_section(f, "setting"); sec >= 0 && g_ms.count < MIVO_MODSETTINGS_MAX;
         sec = mvdt_section_next(f, sec, "setting")) {
        mivo_mod_setting s;
        if (!read_setting(f, sec, mivo_modfiles_name(m), &s)) {
            char msg[300] = "";
            mvdt_fail(f, mvdt_item_line(f, sec, 0), msg, sizeof msg, REFUSED);
            mivo_log("mod settings: %s", msg);
            continue;
        }
        if (!find(s.name)) g_ms.set[g_ms.count++] = s;
        else mivo_log("mod settings: %s is declared twice (or by a mod whose name begins the same), in %s: "
                      "the first is kept", s.name, path);
    }
    mvdt_free(f);
}

void read_values() {
    char path[MIVO_MOD_DIR + 32];
    values_path(path, sizeof path);
    char err[MIVO_MOD_DIR + 200];
    FILE *fp = mivo_file_fopen(path, MIVO_FILE_TEXT_MAX, nullptr, err, sizeof err);
    if (!fp) {
        // What cannot be read is not written over: it may hold every mod's values.
        g_ms.unread = err[0] != 0;
        if (err[0]) mivo_log("mod settings: %s: the values of this run are not saved", err);
        return;
    }
    char line[LINE_MAX_TEXT];
    for (bool first = true; fgets(line, sizeof line, fp); first = false) {
        char name[MIVO_MODSETTING_NAME];
        int v;
        // An editor may have begun the file with a byte-order mark.
        const char *text = line + (first ? mivo_text_start(line, strlen(line), nullptr) : 0);
        if (text[0] == '#' || sscanf(text, "%63s %d", name, &v) != 2) continue;
        if (mivo_mod_setting *s = find(name)) {
            s->value = snap(*s, v);
        } else if (g_ms.kept_count < MIVO_MODSETTINGS_KEPT) {
            kept_line &k = g_ms.kept[g_ms.kept_count++];
            snprintf(k.name, sizeof k.name, "%s", name);
            k.value = v;
        }
    }
    if (ferror(fp)) {
        g_ms.unread = true;
        mivo_log("mod settings: %s cannot be read whole: the values of this run are not saved", path);
    }
    fclose(fp);
}

void load() {
    if (g_ms.loaded) return;
    g_ms.loaded = true;
    for (int m = 0; m < mivo_modfiles_count(); m++) read_mod(m);
    read_values();
}

// mivo.settings.get(name)
int api_get(lua_State *L) {
    const char *name = luaL_checkstring(L, 1);
    if (strchr(name, '.')) {
        if (const mivo_mod_setting *s = mivo_modsetting(name)) {
            lua_pushinteger(L, s->value);
            return 1;
        }
    }
    if (g_page_settings && g_page_value && g_page_settings()) {
        for (const char *r : READABLE) {
            if (strcmp(r, name)) continue;
            int v = g_page_value(nullptr, name, INT_MIN);
            if (v == INT_MIN) break;
            lua_pushinteger(L, v);
            return 1;
        }
    }
    lua_pushnil(L);
    return 1;
}

// [1] module name, [2] function name, [3] v: require(module)[function](v), one result; the
// marker alone when the module has no such function.
int ask_thunk(lua_State *L) {
    lua_pushcfunction(L, mivo_script_engine_require);
    lua_pushvalue(L, 1);
    lua_call(L, 1, 1);
    if (!lua_istable(L, -1)) {
        lua_pushstring(L, "the module must return a table");
        return lua_error(L);
    }
    if (lua_getfield(L, -1, lua_tostring(L, 2)) != LUA_TFUNCTION) {
        lua_pushlightuserdata(L, (void *)&NO_FUNCTION);
        return 1;
    }
    lua_pushvalue(L, 3);
    lua_call(L, 1, 1);
    return 1;
}

// Asks module's function fn with v; true leaves its one result on the stack. No answer (false,
// nothing pushed) without a runtime, for an empty or failed module, a missing function or a
// failure, which is logged and latches the module.
bool ask(const char *module, const char *fn, int v) {
    mivo_script *s = mivo_host_runtime();
    if (!s || !module || !module[0] || g_ms.failed.count(module)) return false;
    lua_State *L = mivo_script_state(s);
    int top = lua_gettop(L);
    lua_pushcfunction(L, mivo_script_message);
    lua_pushcfunction(L, ask_thunk);
    lua_pushstring(L, module);
    lua_pushstring(L, fn);
    lua_pushinteger(L, v);
    mivo_script_rearm(s, L);
    if (lua_pcall(L, 3, 1, top + 1) != LUA_OK) {
        const char *e = lua_type(L, -1) == LUA_TSTRING ? lua_tostring(L, -1) : "an error";
        mivo_log("page: %s.%s: %s", module, fn, e);
        try {
            g_ms.failed.emplace(module);
        } catch (...) {  // without memory the module is only asked (and logged) again
        }
        lua_settop(L, top);
        return false;
    }
    lua_remove(L, top + 1);  // the handler
    if (lua_touserdata(L, -1) == &NO_FUNCTION) {
        lua_settop(L, top);
        return false;
    }
    return true;
}

// A string answer copied into out.
bool ask_text(const char *module, const char *fn, int v, char *out, size_t size) {
    lua_State *L = mivo_host_state();
    if (!ask(module, fn, v)) return false;
    bool text = lua_type(L, -1) == LUA_TSTRING;
    if (text && out && size) snprintf(out, size, "%s", lua_tostring(L, -1));
    lua_pop(L, 1);
    return text;
}

}  // namespace

const mivo_mod_setting *mivo_modsetting(const char *name) {
    if (!name || !strchr(name, '.')) return nullptr;
    load();
    return find(name);
}

bool mivo_modsetting_set(const char *name, int value) {
    if (!name || !strchr(name, '.')) return false;
    load();
    mivo_mod_setting *s = find(name);
    if (!s) return false;
    int v = snap(*s, value);
    if (v == s->value) return false;
    s->value = v;
    g_ms.dirty = true;
    return true;
}

namespace {

// A write that failed (error e): the values stay due, told once until a write succeeds.
void values_failed(const char *path, int e) {
    if (!g_ms.told) {
        char why[128];
        mivo_log_at(MIVO_LOG_WARNING, "mod settings: %s could not be written%s: it is tried again\n", path,
                    mivo_because(e, why, sizeof why));
    }
    g_ms.told = g_ms.write_failed = true;
    g_ms.error = e;
}

// The values handed to the writer thread: its last answer taken, the latest values asked for.
bool save_on_writer(const char *dir, const char *path) {
    if (g_ms.writing) {
        int e = 0;
        const int state = mivo_file_writer_state(g_writer, path, &e);
        if (state != MIVO_FILE_WRITING) g_ms.writing = false;
        if (state == MIVO_FILE_WRITTEN) g_ms.write_failed = g_ms.told = false;
        if (state == MIVO_FILE_NOT_WRITTEN) {
            values_failed(path, e);
            g_ms.dirty = true;  // tried again
        }
    }
    if (g_ms.dirty) {
        std::string text = HEADER;
        char line[MIVO_MODSETTING_NAME + 16];
        for (int i = 0; i < g_ms.count; i++) {
            snprintf(line, sizeof line, "%s %d\n", g_ms.set[i].name, g_ms.set[i].value);
            text += line;
        }
        for (int i = 0; i < g_ms.kept_count; i++) {
            snprintf(line, sizeof line, "%s %d\n", g_ms.kept[i].name, g_ms.kept[i].value);
            text += line;
        }
        if (mivo_file_writer_put(g_writer, dir, path, text.data(), text.size())) g_ms.dirty = false, g_ms.writing = true;
    }
    errno = g_ms.write_failed ? g_ms.error : 0;
    return !g_ms.write_failed;
}

}  // namespace

void mivo_modsettings_set_writer(mivo_file_writer *w) { g_writer = w; }

bool mivo_modsettings_save(void) {
    if (g_ms.unread || (!g_ms.dirty && !g_ms.writing)) return !g_ms.write_failed || g_ms.unread;
    const char *dir = mivo_modfiles_config_dir();
    char path[MIVO_MOD_DIR + 32], tmp[PATH_MAX + MIVO_ATOMIC_TMP_EXTRA];
    values_path(path, sizeof path);
    if (g_writer && save_on_writer(dir, path)) return true;
    if (g_writer && !g_ms.dirty) return false;
    errno = 0;
    FILE *f = !dir[0] || mivo_make_dirs(dir) ? mivo_atomic_open(path, tmp, sizeof tmp, "w") : nullptr;
    bool ok = f && fputs(HEADER, f) >= 0;
    for (int i = 0; i < g_ms.count && ok; i++) ok = fprintf(f, "%s %d\n", g_ms.set[i].name, g_ms.set[i].value) > 0;
    for (int i = 0; i < g_ms.kept_count && ok; i++)
        ok = fprintf(f, "%s %d\n", g_ms.kept[i].name, g_ms.kept[i].value) > 0;
    if (!f || !mivo_atomic_close(f, tmp, path, ok)) {
        // The values stay due: told once, tried again until written (the shell retries).
        const int e = errno;
        values_failed(path, e);
        errno = e;
        return false;
    }
    g_ms.dirty = g_ms.told = g_ms.write_failed = false;
    return true;
}

u32 mivo_modsettings_fold(u32 h) {
    load();
    s32 n = g_ms.count;
    h = mivo_fnv(h, &n, sizeof n);
    return mivo_fnv(h, g_ms.set, sizeof g_ms.set[0] * (size_t)g_ms.count);
}

void mivo_modsettings_reset(void) {
    g_ms = settings_state{};
}

void mivo_settings_api_install(lua_State *L) {
    static const mivo_api_reg reg = {"settings", "get", api_get};
    if (L) mivo_api_register(L, &reg, 1);
}

void mivo_modsettings_set_page_values(mivo_page_settings_fn settings, mivo_page_value_fn value) {
    g_page_settings = settings;
    g_page_value = value;
}

bool mivo_page_script_listed(const char *module, int v) {
    lua_State *L = mivo_host_state();
    if (!ask(module, "listed", v)) return true;
    bool listed = lua_toboolean(L, -1);
    lua_pop(L, 1);
    return listed;
}

bool mivo_page_script_locked(const char *module, int v, char *why, size_t size) {
    return ask_text(module, "locked", v, why, size);
}

bool mivo_page_script_text(const char *module, int v, char *out, size_t size) {
    return ask_text(module, "text", v, out, size);
}

void mivo_page_script_changed(const char *module, int v) {
    if (ask(module, "changed", v)) lua_pop(mivo_host_state(), 1);
}
