// mod_check.cpp -- the mod checker, packer and installer. The checker walks the mod once, then
// sorts its files by where the engine reads them, follows every reference it can see (dancer
// files, the roster, custom stage definitions, script modules) and reports what nothing uses.
#include "script/mod_check.h"

#include "pack/zip.h"
#include "script/chart.h"
#include "script/content.h"
#include "script/dancer_defs.h"
#include "script/module_tables.h"
#include "script/mods.h"
#include "script/mvdt.h"
#include "script/rules.h"
#include "script/script.h"
#include "script/stage_layers.h"

#include <lua.hpp>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace {

constexpr int FOLD_PARTS = 64;
constexpr size_t LONG_PATH = 2048;


bool starts_with(const std::string &s, const char *p) { return s.compare(0, strlen(p), p) == 0; }
bool ends_with(const std::string &s, const char *p) {
    size_t n = strlen(p);
    return s.size() >= n && s.compare(s.size() - n, n, p) == 0;
}

bool is_file(const std::string &path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The base folder and the path joined, "." parts dropped and ".." removing the part before it
// (never below the start), at most 64 parts and 299 characters.
std::string fold(const std::string &base, const std::string &path) {
    std::vector<std::string> parts;
    std::string joined = base.empty() ? path : base + "/" + path;
    size_t i = 0;
    while (i <= joined.size()) {
        size_t j = joined.find('/', i);
        if (j == std::string::npos) j = joined.size();
        std::string part = joined.substr(i, j - i);
        i = j + 1;
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
            continue;
        }
        if (parts.size() >= FOLD_PARTS) break;
        parts.push_back(part);
    }
    std::string out;
    for (const std::string &p : parts) out += (out.empty() ? "" : "/") + p;
    if (out.size() > MIVO_MOD_CHECK_PATH - 1) out.resize(MIVO_MOD_CHECK_PATH - 1);
    return out;
}

// Whether the base folder and the path joined climb above the start by their ".." parts.
bool climbs_out(const std::string &base, const std::string &path) {
    int depth = 0;
    const std::string joined = base.empty() ? path : base + "/" + path;
    for (size_t i = 0; i <= joined.size();) {
        size_t j = joined.find('/', i);
        if (j == std::string::npos) j = joined.size();
        const std::string part = joined.substr(i, j - i);
        i = j + 1;
        if (part == "..") {
            if (--depth < 0) return true;
        } else if (!part.empty() && part != ".") {
            depth++;
        }
    }
    return false;
}

// Relative paths of the regular files below dir, in name order; dot entries skipped, links
// skipped with `link` told, paths of PATH characters or more with `too_long`, and the walk
// stops at `max` files with `full`. `skip` (device, inode) pairs are left out silently.
struct walker {
    std::string dir;
    size_t max;
    std::vector<std::pair<dev_t, ino_t>> skip;
    std::vector<std::string> files;
    std::vector<std::string> links, too_long, odd;  // odd: pipes, devices, sockets
    bool full = false;

    void walk(const std::string &rel, int depth) {
        std::string folder = rel.empty() ? dir : dir + "/" + rel;
        DIR *d = opendir(folder.c_str());
        if (!d) return;
        std::vector<std::string> names;
        while (dirent *e = readdir(d))
            if (e->d_name[0] != '.') names.emplace_back(e->d_name);
        closedir(d);
        std::sort(names.begin(), names.end());
        for (const std::string &name : names) {
            if (full) return;
            std::string r = rel.empty() ? name : rel + "/" + name;
            struct stat st;
            if (lstat((dir + "/" + r).c_str(), &st) != 0) continue;
            if (S_ISLNK(st.st_mode)) {
                links.push_back(r);
                continue;
            }
            if (r.size() >= MIVO_MOD_CHECK_PATH) {
                too_long.push_back(r);
                continue;
            }
            if (S_ISDIR(st.st_mode)) {
                if (depth < FOLD_PARTS) walk(r, depth + 1);
                continue;
            }
            if (!S_ISREG(st.st_mode)) {
                odd.push_back(r);
                continue;
            }
            if (std::find(skip.begin(), skip.end(), std::make_pair(st.st_dev, st.st_ino)) != skip.end()) continue;
            if (files.size() >= max) {
                full = true;
                return;
            }
            files.push_back(r);
        }
    }
};

struct check {
    std::string dir;
    std::string engine;
    mivo_mod_report *rep;
    mivo_say_fn say;
    void *user;
    mivo_mod_checkers checkers{};  // each null: its files are looked up, not read
    std::vector<std::string> file;
    std::vector<bool> used;
    bool roster = false;
    std::vector<std::string> behaviours;  // the mod's own behaviour modules named, in order

    void finding(int level, const char *fmt, ...) MIVO_PRINTF(3, 4) {
        char text[1024];
        va_list ap;
        va_start(ap, fmt);
        vsnprintf(text, sizeof text, fmt, ap);
        va_end(ap);
        if (level == MIVO_SAY_ERROR) rep->errors++;
        if (level == MIVO_SAY_WARNING) rep->warnings++;
        if (say) say(user, level, text);
    }

    int index_of(const std::string &rel) const {
        for (size_t i = 0; i < file.size(); i++)
            if (file[i] == rel) return (int)i;
        return -1;
    }
    bool has(const std::string &rel) const { return index_of(rel) >= 0; }
    void use(const std::string &rel) {
        int i = index_of(rel);
        if (i >= 0) used[(size_t)i] = true;
    }
    std::string path(const std::string &rel) const { return dir + "/" + rel; }

    // A file reference; true when found. `folded` receives the path looked for. The engine
    // reads no file of a mod outside the mod's folder (by an absolute name or by ".."): such a
    // reference is an error, whatever the file.
    bool named(const char *who, const char *what, const char *base, const char *ref, bool optional,
               std::string *folded = nullptr) {
        if (!ref || !ref[0]) return false;
        if (ref[0] == '/') {
            finding(MIVO_SAY_ERROR, "%s: %s is an absolute path (%s): the engine reads no file outside the mod", who,
                    what, ref);
            if (folded) *folded = ref;
            return false;
        }
        if (climbs_out(base, ref)) {
            finding(MIVO_SAY_ERROR, "%s: %s %s leaves the mod's folder: the engine reads no file outside the mod", who,
                    what, ref);
            return false;
        }
        std::string f = fold(base, ref);
        if (folded) *folded = f;
        if (has(f)) {
            use(f);
            return true;
        }
        finding(optional ? MIVO_SAY_WARNING : MIVO_SAY_ERROR, "%s: %s %s is missing (looked for %s)", who, what, ref,
                f.c_str());
        return false;
    }

    void module_named(const char *who, const char *module) {
        std::string rel = module;
        std::replace(rel.begin(), rel.end(), '.', '/');
        rel += ".lua";
        if (has(rel)) {
            use(rel);
            if (std::find(behaviours.begin(), behaviours.end(), module) == behaviours.end() &&
                behaviours.size() < MIVO_MOD_CHECK_MODULES)
                behaviours.emplace_back(module);
            return;
        }
        if (!engine.empty() && is_file(engine + "/" + rel)) return;
        finding(MIVO_SAY_ERROR, "%s: the script %s is missing (%s in the mod, or the engine's)", who, module,
                rel.c_str());
    }

    // The charts of a stage file, read as the stage loader reads them, held to the loader's
    // rule on their length.
    void chart_notes(const char *who, mvdt *f) {
        static const char *const SECTIONS[2][2] = {{"chart", "sections"}, {"alt_chart", "alt_sections"}};
        for (const auto &sec : SECTIONS) {
            if (mvdt_section(f, sec[0]) < 0) continue;
            mivo_layers lay{};
            lay.f[0] = f;
            lay.n = 1;
            mivo_chart_slot slot;
            char note[160];
            if (lay_chart(&lay, sec[0], sec[1], &slot) && mivo_chart_bars_note(slot.chart.beats, note, sizeof note))
                finding(MIVO_SAY_WARNING, "%s: [%s] %s", who, sec[0], note);
        }
    }

    // A reader's message with this mod's folder left out of the paths it names.
    std::string shown(const char *text) const {
        std::string t = text;
        const std::string pre = dir + "/";
        for (size_t at; !dir.empty() && (at = t.find(pre)) != std::string::npos;) t.erase(at, pre.size());
        return t;
    }

    void check_dancer(const std::string &rel, bool own, const char *refused);
    void check_roster();
    void check_custom_stages();
    void check_stage(lua_State *L, int def, const char *code, const char *who);
    void check_own_stage_data(const char *code, const char *who, const std::string &data);
    void check_stage_modules(const std::string &rel, mvdt *f);
    void check_script(const std::string &rel);
    void check_hooks(const std::string &module);
};

void say_model(void *user, int level, const char *text) {
    // The per-slot table is the model checker's own listing; a mod's findings leave it out.
    if (!strncmp(text, "  slot ", 7)) return;
    check *c = (check *)user;
    c->finding(level, "%s", text);
}

// `refused`: what the engine does with the dancer when its reader refuses the file.
void check::check_dancer(const std::string &rel, bool own, const char *refused) {
    char err[512] = "";
    mvdt *f = mvdt_load(path(rel).c_str(), err, sizeof err);
    if (!f) {
        finding(MIVO_SAY_ERROR, "%s", err[0] ? err : (rel + ": cannot be read").c_str());
        return;
    }
    int sec = mvdt_section(f, "dancer");
    char model[256] = "", model_b[256] = "", stage[64] = "";
    if (sec >= 0) {
        mvdt_text(f, sec, "model", model, sizeof model);
        mvdt_text(f, sec, "model_b", model_b, sizeof model_b);
        mvdt_text(f, sec, "stage", stage, sizeof stage);
    }
    std::string folded;
    if (named(rel.c_str(), "the model", "data/dancers", model, false, &folded) && model[0] != '/' && checkers.model) {
        std::vector<mivo_clip_row> rows;
        int clips = mvdt_section(f, "clips");
        for (int r = 0, n = mvdt_rows(f, clips); r < n && rows.size() < MIVO_MODEL_CHECK_ROWS; r++) {
            mivo_clip_row row = {};
            if (mvdt_row_text(f, clips, r, 0, row.slot, sizeof row.slot) &&
                mvdt_row_text(f, clips, r, 1, row.anim, sizeof row.anim))
                rows.push_back(row);
        }
        checkers.model(path(folded).c_str(), rows.data(), (int)rows.size(), say_model, this, nullptr);
    }
    named(rel.c_str(), "costume B's model", "data/dancers", model_b, false);
    // The attack effect's module: a round of this dancer makes it by this name.
    char effect[128] = "";
    if (mvdt_text(f, mvdt_section(f, "effect"), "script", effect, sizeof effect) && effect[0])
        module_named(rel.c_str(), effect);
    for (int s = mvdt_section(f, "sounds"); s >= 0; s = mvdt_section_next(f, s, "sounds")) {
        char sound[256];
        for (int r = 0, n = mvdt_rows(f, s); r < n; r++)
            if (mvdt_row_text(f, s, r, 1, sound, sizeof sound))
                named(rel.c_str(), "the sound", "data/dancers", sound, true);
    }
    // The engine's own reader of the file, confined to this mod's folder as the load confines it.
    auto scratch = std::make_unique<mivo_char_def>();
    char why[MIVO_DANCER_ERR] = "";
    if (!read_gltf_dancer(f, path(rel).c_str(), dir.c_str(), scratch.get(), why, sizeof why)) {
        const std::string full = path(rel);  // the reader names the file by its whole path
        const char *said = strncmp(why, full.c_str(), full.size()) ? why : why + full.size();
        finding(MIVO_SAY_ERROR, "%s%s (%s)", said == why ? "" : rel.c_str(), said, refused);
    }
    // The load's reader of its behaviour settings: a wrong or empty value leaves the dancer out.
    std::string code = rel.substr(rel.rfind('/') + 1);
    code = code.substr(0, code.find('.'));
    for (char &ch : code) ch = (char)toupper((unsigned char)ch);
    char settings_why[600] = "";
    if (!mivo_module_tables_check_dancer(f, path(rel).c_str(), code.c_str(), settings_why, sizeof settings_why))
        finding(MIVO_SAY_ERROR, "%s (the engine leaves this dancer out)", shown(settings_why).c_str());
    if (own && !model[0]) finding(MIVO_SAY_ERROR, "%s: a dancer of its own (base -) needs a model", rel.c_str());
    if (own && !stage[0])
        finding(MIVO_SAY_WARNING, "%s: no stage: the dancer dances on the debug stage", rel.c_str());
    mvdt_free(f);
}

void check::check_roster() {
    const std::string rel = "data/roster.mvdt";
    use(rel);
    char err[512] = "";
    mvdt *f = mvdt_load(path(rel).c_str(), err, sizeof err);
    if (!f) {
        finding(MIVO_SAY_ERROR, "%s", err[0] ? err : "data/roster.mvdt: cannot be read");
        return;
    }
    int sec = mvdt_section(f, "dancers");
    if (sec >= 0 && mvdt_columns(f, sec) != 2) {
        finding(MIVO_SAY_ERROR, "data/roster.mvdt: [dancers: code base] is required (the engine leaves every dancer of it out)");
        mvdt_free(f);
        return;
    }
    for (int r = 0, n = mvdt_rows(f, sec); r < n; r++) {
        char code[64], base[64], lower[16];
        if (!mvdt_row_text(f, sec, r, 0, code, sizeof code) || !mvdt_row_text(f, sec, r, 1, base, sizeof base))
            continue;
        rep->dancers++;
        if (const char *why = mivo_code_refusal(code, true)) {
            finding(MIVO_SAY_ERROR, "data/roster.mvdt: %s: %s (the engine leaves this dancer out)", code, why);
            continue;
        }
        bool own = !strcmp(base, "-");
        if (!own && mivo_code_refusal(base, false)) {
            finding(MIVO_SAY_ERROR,
                    "data/roster.mvdt: %s: its base is not a code of at most 7 characters (the engine leaves "
                    "this dancer out)",
                    code);
            continue;
        }
        mivo_code_lower(code, lower, sizeof lower);
        std::string file_rel = std::string("data/dancers/") + lower + ".mvdt";
        if (has(file_rel)) {
            use(file_rel);
            check_dancer(file_rel, own, "the engine leaves this dancer out");
        } else if (!engine.empty() && is_file((engine + "/" + file_rel).c_str())) {
            // A roster that keeps the engine's own dancers lists them: their files are the engine's.
            finding(MIVO_SAY_NOTE, "data/roster.mvdt: %s is the engine's own dancer (%s from the engine's scripts)", code,
                    file_rel.c_str());
        } else if (!own) {
            finding(MIVO_SAY_NOTE, "data/roster.mvdt: %s is %s under another code (no %s)", code, base,
                    file_rel.c_str());
        } else {
            finding(MIVO_SAY_ERROR, "data/roster.mvdt: %s has no base and no %s", code, file_rel.c_str());
        }
    }
    mvdt_free(f);
}

// Raw reads only: a metatable's code must not run outside the budgeted call.
bool field_string(lua_State *L, int t, const char *key, std::string *out) {
    lua_pushstring(L, key);
    lua_rawget(L, t);
    bool ok = lua_type(L, -1) == LUA_TSTRING;
    if (ok) *out = lua_tostring(L, -1);
    lua_pop(L, 1);
    return ok;
}

int field_type(lua_State *L, int t, const char *key) {
    lua_pushstring(L, key);
    lua_rawget(L, t);
    int type = lua_type(L, -1);
    lua_pop(L, 1);
    return type;
}

// Calls fn(i) with entry i (1, 2, ... up to the first nil) of the list def[key] on the stack top.
template <typename Fn>
void each_entry(lua_State *L, int def, const char *key, Fn fn) {
    int top = lua_gettop(L);
    lua_pushstring(L, key);
    lua_rawget(L, def);
    if (lua_istable(L, -1))
        for (lua_Integer i = 1; lua_rawgeti(L, top + 1, i) != LUA_TNIL; i++) {
            fn(i);
            lua_settop(L, top + 1);
        }
    lua_settop(L, top);
}

// The module list of a stage's data file as the load reads it, and the scripts its [behaviour]
// sections name.
void check::check_stage_modules(const std::string &rel, mvdt *f) {
    char list_why[600] = "";
    if (!mivo_module_tables_check_stage(f, list_why, sizeof list_why)) {
        std::string said = shown(list_why);
        if (!starts_with(said, rel.c_str())) said = rel + ": " + said;
        finding(MIVO_SAY_ERROR, "%s (the stage's behaviours are left out)", said.c_str());
    }
    for (int s = mvdt_section(f, "behaviour"); s >= 0; s = mvdt_section_next(f, s, "behaviour")) {
        char script[128];
        if (mvdt_text(f, s, "script", script, sizeof script)) module_named(rel.c_str(), script);
    }
}

// A stage of its own read as the content load reads it: the stage file of its code (the mod's,
// else the engine's) under its `data` file (`data`: the path inside the mod), every value held
// to the load's rule. A stage the load refuses is left out of the content.
void check::check_own_stage_data(const char *code, const char *who, const std::string &data) {
    char lower[16];
    mivo_code_lower(code, lower, sizeof lower);
    const std::string stage_rel = std::string("data/stages/") + lower + ".mvdt";
    std::vector<std::string> files;
    if (has(stage_rel)) files.push_back(path(stage_rel));
    else if (!engine.empty() && is_file(engine + "/" + stage_rel)) files.push_back(engine + "/" + stage_rel);
    files.push_back(path(data));
    const char *names[MIVO_LAYERS];
    int n = 0;
    for (const std::string &f : files) names[n++] = f.c_str();
    char why[MIVO_LAYERS_ERR + 100] = "";
    if (!mivo_stage_layers_check(names, n, why, sizeof why))
        finding(MIVO_SAY_ERROR, "%s (the engine leaves %s out)", shown(why).c_str(), who);
}

void check::check_stage(lua_State *L, int def, const char *code, const char *who) {
    std::string base, data, mesh, music, select, folded;
    bool own = !field_string(L, def, "base", &base);
    if (field_string(L, def, "data", &data) && named(who, "the data", "", data.c_str(), false, &folded) &&
        data[0] != '/') {
        mvdt *f = mvdt_load(path(folded).c_str(), nullptr, 0);
        if (f && own && mvdt_section(f, "chart") < 0)
            finding(MIVO_SAY_ERROR, "%s: %s has no [chart]: there is no round without one", who, data.c_str());
        if (f && own && mvdt_section(f, "lights") < 0) finding(MIVO_SAY_WARNING, "%s: %s has no [lights]", who, data.c_str());
        if (f && own) chart_notes((std::string(who) + ": " + data).c_str(), f);
        // The load takes the stage's modules from this file before its stage file's.
        if (f && !starts_with(folded, "data/stages/")) check_stage_modules(folded, f);
        // Its values, once the chart the error above asks for is there.
        const bool charted = f && mvdt_section(f, "chart") >= 0;
        mvdt_free(f);
        if (own && charted && mivo_code_refusal(code, false) == nullptr) check_own_stage_data(code, who, folded);
    }
    if (own && data.empty())
        finding(MIVO_SAY_ERROR, "%s: a stage of its own needs `data` (a .mvdt with its [chart])", who);
    if (field_string(L, def, "mesh", &mesh) && named(who, "the mesh", "", mesh.c_str(), false, &folded) &&
        mesh[0] != '/' && checkers.stage_mesh) {
        // The mesh read and built as the round builds it, at the definition's unit.
        lua_pushliteral(L, "unit");
        const f32 unit = lua_rawget(L, def) == LUA_TNUMBER ? (f32)lua_tonumber(L, -1) : 1000.0f;
        lua_pop(L, 1);
        char why[MIVO_PATH_MAX + 400] = "";
        if (!checkers.stage_mesh(path(folded).c_str(), unit, why, sizeof why))
            finding(MIVO_SAY_ERROR, "%s: %s (%s)", who, shown(why).c_str(),
                    own ? "the stage does not load" : "the stage plays without its scenery");
    }
    if (own && mesh.empty() && field_type(L, def, "geometry") != LUA_TFUNCTION)
        finding(MIVO_SAY_ERROR, "%s: a stage of its own needs a `mesh` or a `geometry` function", who);
    if (field_string(L, def, "music", &music) && music[0] != '@') named(who, "the music", "", music.c_str(), true);
    if (own && music.empty())
        finding(MIVO_SAY_WARNING, "%s: no music: the round plays silent (\"@chart\" is the engine's own)", who);
    if (field_string(L, def, "select_image", &select)) named(who, "the select picture", "", select.c_str(), true);
    if (own && field_type(L, def, "camera") != LUA_TTABLE)
        finding(MIVO_SAY_WARNING,
                "%s: no camera path: without the disc's director only a behaviour's camera hook moves the camera",
                who);
    each_entry(L, def, "images", [&](lua_Integer) {
        if (lua_type(L, -1) == LUA_TSTRING) named(who, "the image", "", lua_tostring(L, -1), false);
    });
    each_entry(L, def, "sounds", [&](lua_Integer) {
        std::string sound;
        if (lua_istable(L, -1) && field_string(L, lua_gettop(L), "file", &sound))
            named(who, "the sound", "", sound.c_str(), true);
    });
    each_entry(L, def, "behaviours", [&](lua_Integer i) {
        std::string script;
        if (lua_istable(L, -1) && field_string(L, lua_gettop(L), "script", &script))
            module_named(who, script.c_str());
        else
            finding(MIVO_SAY_ERROR, "%s: behaviour %d names no script", who, (int)i);
    });
}

void check::check_custom_stages() {
    blob text{};
    if (!blob_read_file(&text, path("custom_stages.lua").c_str())) {
        finding(MIVO_SAY_ERROR, "custom_stages.lua: cannot be read");
        return;
    }
    const char *roots[] = {dir.c_str(), engine.empty() ? nullptr : engine.c_str()};
    mivo_script *s = mivo_script_create(roots, 2);
    if (!s) {
        blob_free(&text);
        finding(MIVO_SAY_ERROR, "custom_stages.lua: no script state");
        return;
    }
    mivo_script_set_budget(s, MIVO_MOD_CHECK_BUDGET);
    lua_State *L = mivo_script_state(s);
    int top = lua_gettop(L);
    if (!mivo_script_run_chunk(s, (const char *)text.data, text.size, "@custom_stages.lua", 1)) {
        finding(MIVO_SAY_ERROR, "custom_stages.lua: %s", mivo_script_error(s));
    } else if (!lua_istable(L, -1)) {
        finding(MIVO_SAY_ERROR, "custom_stages.lua: it returns no table of definitions");
    } else {
        int defs = lua_gettop(L);
        lua_pushnil(L);
        while (lua_next(L, defs)) {
            if (lua_type(L, -2) == LUA_TSTRING && lua_istable(L, -1)) {
                char who[64];
                snprintf(who, sizeof who, "stage %.40s", lua_tostring(L, -2));
                rep->stages++;
                if (const char *why = mivo_code_refusal(lua_tostring(L, -2), false))
                    finding(MIVO_SAY_ERROR, "%s: %s (the engine leaves this stage out)", who, why);
                check_stage(L, lua_gettop(L), lua_tostring(L, -2), who);
            }
            lua_pop(L, 1);
        }
    }
    lua_settop(L, top);
    mivo_script_destroy(s);
    blob_free(&text);
}

// The engine's API in a checker's state: every name a callable stand-in answering 0, so a hook
// runs as far as its own code takes it.
const char *const API_STAND_IN =
    "local stand_in = setmetatable({}, { __index = function(t) return t end, __call = function() return 0 end })\n"
    "mivo = stand_in\n";

// [1] a hook: called once as (self, ctx). Its errors are not the checker's business (the API is
// a stand-in) and pass; a budget stop cannot be caught and ends the call.
const char *const RUN_HOOK = "local hook = ... pcall(hook, { params = {} }, { tier = 0, tick = 0, gate = 0, beat = 0, dt = 1 })";

bool ident_char(char c) { return isalnum((unsigned char)c) || c == '_'; }

// A behaviour module of the mod loaded and each of its hooks run once under the engine's own
// budget for a call: a hook the budget stops would be stopped on every frame of a round, and
// the engine switches it off. Only such stops are findings.
void check::check_hooks(const std::string &module) {
    const char *roots[] = {dir.c_str(), engine.empty() ? nullptr : engine.c_str()};
    mivo_script *s = mivo_script_create(roots, 2);
    if (!s) return;
    lua_State *L = mivo_script_state(s);
    int top = lua_gettop(L);
    auto stopped = [&](const char *hook) {
        const char *e = mivo_script_error(s);
        const char *nl = strchr(e, '\n');
        finding(MIVO_SAY_ERROR, "%s: %s ran past the engine's budget for one call, so the engine would switch it off: %.*s",
                module.c_str(), hook, nl ? (int)(nl - e) : (int)strlen(e), e);
    };
    if (!mivo_script_run_string(s, API_STAND_IN, "=checker")) {
        mivo_script_destroy(s);
        return;
    }
    if (!mivo_script_require(s, module.c_str())) {
        if (mivo_script_stopped(s)) stopped("loading it");
    } else if (lua_istable(L, -1) && luaL_loadbufferx(L, RUN_HOOK, strlen(RUN_HOOK), "=checker", "t") == LUA_OK) {
        int mod = top + 1, runner = top + 2;
        std::vector<std::string> hooks;
        lua_pushnil(L);
        while (lua_next(L, mod)) {  // raw: no metamethod of the script's runs here
            if (lua_type(L, -2) == LUA_TSTRING && lua_type(L, -1) == LUA_TFUNCTION) hooks.emplace_back(lua_tostring(L, -2));
            lua_pop(L, 1);
        }
        std::sort(hooks.begin(), hooks.end());
        if (hooks.size() > MIVO_MOD_CHECK_HOOKS) hooks.resize(MIVO_MOD_CHECK_HOOKS);
        for (const std::string &hook : hooks) {
            lua_pushvalue(L, runner);
            lua_pushstring(L, hook.c_str());
            lua_rawget(L, mod);
            if (!mivo_script_call(s, 1, 0) && mivo_script_stopped(s)) stopped(hook.c_str());
        }
    }
    lua_settop(L, top);
    mivo_script_destroy(s);
}

void check::check_script(const std::string &rel) {
    blob text{};
    if (!blob_read_file(&text, path(rel).c_str())) {
        finding(MIVO_SAY_ERROR, "%s: cannot be read", rel.c_str());
        return;
    }
    if (lua_State *L = luaL_newstate()) {
        std::string chunk = "@" + rel;
        if (mivo_script_load(L, (const char *)text.data, text.size, chunk.c_str()) != LUA_OK)
            finding(MIVO_SAY_ERROR, "%s", lua_tostring(L, -1));
        lua_close(L);
    }
    const char *p = (const char *)text.data;
    size_t n = std::min(text.size, (size_t)MIVO_MOD_CHECK_SCAN);
    int warnings = 0;
    for (size_t i = 0; i < n && warnings < MIVO_MOD_CHECK_API_WARNINGS; i++) {
        if (p[i] == '-' && i + 1 < n && p[i + 1] == '-') {
            while (i < n && p[i] != '\n') i++;
            continue;
        }
        if (n - i < 5 || memcmp(p + i, "mivo.", 5) != 0) continue;
        if (i > 0 && (ident_char(p[i - 1]) || p[i - 1] == '.')) continue;
        size_t j = i + 5;
        std::string module, fn;
        while (j < n && ident_char(p[j])) {
            if (module.size() < 47) module += p[j];
            j++;
        }
        if (j < n && p[j] == '.') {
            j++;
            while (j < n && ident_char(p[j])) {
                if (fn.size() < 47) fn += p[j];
                j++;
            }
        }
        i = j - 1;
        if (module.empty() || module == "gate") continue;
        std::string table = "mivo." + module;
        if (fn.empty()) {
            if (!mivo_api_table(table.c_str())) {
                finding(MIVO_SAY_WARNING, "%s: %s is not in the engine's API (--dump-api lists it)", rel.c_str(),
                        table.c_str());
                warnings++;
            }
        } else if (!mivo_api_has(table.c_str(), fn.c_str())) {
            finding(MIVO_SAY_WARNING, "%s: %s.%s is not in the engine's API (--dump-api lists it)", rel.c_str(),
                    table.c_str(), fn.c_str());
            warnings++;
        }
    }
    blob_free(&text);
}

// A rules fault the engine's reader refuses or a move it can never take: an error.
void say_rules_fault(void *user, const char *text) { static_cast<check *>(user)->finding(MIVO_SAY_ERROR, "%s", text); }

bool under_any(const std::string &rel, std::initializer_list<const char *> folders) {
    for (const char *f : folders)
        if (starts_with(rel, f)) return true;
    return false;
}

}  // namespace

bool mivo_mod_check_with(const char *dir, const char *engine_scripts, const mivo_mod_checkers *checkers,
                         mivo_mod_report *report, mivo_say_fn say, void *user) {
    mivo_mod_report scratch{};
    mivo_mod_report *rep = report ? report : &scratch;
    // What the caller found before (a zip's own name) is counted on in the summary.
    const int errors = rep->errors, warnings = rep->warnings;
    *rep = {};
    rep->errors = errors, rep->warnings = warnings;
    check c;
    c.dir = dir ? dir : "";
    c.engine = engine_scripts ? engine_scripts : "";
    c.rep = rep;
    c.say = say;
    c.user = user;
    if (checkers) c.checkers = *checkers;

    char path[LONG_PATH], err[512] = "";
    if (!mivo_fmt(path, sizeof path, "%s/mod.mvdt", c.dir.c_str())) {
        c.finding(MIVO_SAY_ERROR, "the mod's path is too long");
        return false;
    }
    struct stat st;
    if (stat(path, &st) == 0 && !S_ISREG(st.st_mode)) {
        // Opened for reading, a pipe would wait for a writer that never comes.
        c.finding(MIVO_SAY_ERROR, "mod.mvdt: not a regular file: the engine refuses to read it");
        return false;
    }
    mvdt *mod = mvdt_load(path, err, sizeof err);
    if (!mod) {
        c.finding(MIVO_SAY_ERROR, "%s", err[0] ? err : "no mod.mvdt: not a mod");
        return false;
    }
    int sec = mvdt_section(mod, "mod");
    if (sec < 0 || !mvdt_has(mod, sec, "name"))
        c.finding(MIVO_SAY_WARNING, "mod.mvdt: no [mod] name: the directory's name is used");
    if (sec < 0 || !mvdt_has(mod, sec, "author")) c.finding(MIVO_SAY_WARNING, "mod.mvdt: no author");
    if (sec < 0 || !mvdt_has(mod, sec, "license"))
        c.finding(MIVO_SAY_WARNING, "mod.mvdt: no license: say under which terms the mod is shared");
    if (mvdt_rows(mod, mvdt_section(mod, "credits")) == 0)
        c.finding(MIVO_SAY_WARNING,
                  "mod.mvdt: no [credits: what who license] rows: name the author of each work in the mod");
    mvdt_text(mod, sec, "name", rep->name, sizeof rep->name);
    mvdt_free(mod);

    walker w{c.dir, MIVO_MOD_CHECK_FILES, {}, {}, {}, {}, {}};
    w.walk("", 0);
    for (const std::string &o : w.odd)
        c.finding(MIVO_SAY_ERROR, "%s/%s: not a regular file (a pipe, a device or a socket): the engine refuses to read it",
                  c.dir.c_str(), o.c_str());
    for (const std::string &l : w.links)
        c.finding(MIVO_SAY_WARNING, "%s/%s: a symbolic link, not followed", c.dir.c_str(), l.c_str());
    for (const std::string &l : w.too_long)
        c.finding(MIVO_SAY_WARNING, "%.1000s/%s: the path is too long, not read", c.dir.c_str(), l.c_str());
    if (w.full) c.finding(MIVO_SAY_WARNING, "more than %d files: the rest are not checked", MIVO_MOD_CHECK_FILES);
    c.file = std::move(w.files);
    c.used.assign(c.file.size(), false);
    rep->files = (int)c.file.size();
    c.roster = c.has("data/roster.mvdt");

    for (size_t i = 0; i < c.file.size(); i++) {
        const std::string rel = c.file[i];
        if (rel == "mod.mvdt" || rel == "custom_stages.lua" || rel == "completion.lua") {
            c.used[i] = true;
        } else if (starts_with(rel, "data/") && ends_with(rel, ".mvdt")) {
            c.used[i] = true;
            rep->data++;
            err[0] = 0;
            mvdt *f = mvdt_load(c.path(rel).c_str(), err, sizeof err);
            if (!f) c.finding(MIVO_SAY_ERROR, "%s", err[0] ? err : (rel + ": cannot be read").c_str());
            // The rules and a dancer's rule blocks: each value the reader refuses and each move that
            // can never be entered.
            if (f && (rel == "data/rules_default.mvdt" || starts_with(rel, "data/dancers/"))) {
                mivo_rules_dead_moves(f, say_rules_fault, &c);
                mivo_rules_range_faults(f, say_rules_fault, &c);
            }
            if (f && starts_with(rel, "data/stages/")) {
                // The load's reader of the stage's module list.
                c.check_stage_modules(rel, f);
                c.chart_notes(rel.c_str(), f);
            }
            mvdt_free(f);
            // With a roster, the roster names the dancers and decides which are of their own.
            // Without one every file here is a dancer, counted whether it parses or not; one
            // that does not parse has had its error and is not loaded a second time.
            bool dancer = starts_with(rel, "data/dancers/") && rel.find('/', 13) == std::string::npos;
            if (dancer && !c.roster) {
                rep->dancers++;
                if (f) c.check_dancer(rel, false, "a disc dancer of this code keeps its disc body");
            }
        } else if (ends_with(rel, ".lua") && under_any(rel, {"stages/", "effects/", "styles/", "auto/", "mods/"})) {
            c.used[i] = true;
            rep->scripts++;
        } else if (ends_with(rel, ".png") && starts_with(rel, "textures/")) {
            c.used[i] = true;
            rep->textures++;
        } else if (under_any(rel, {"assets/", "lang/", "shaders/"})) {
            c.used[i] = true;
        }
    }
    if (c.roster) c.check_roster();
    if (c.has("custom_stages.lua")) c.check_custom_stages();
    for (const std::string &module : c.behaviours) c.check_hooks(module);
    for (const std::string &rel : c.file)
        if (ends_with(rel, ".lua")) c.check_script(rel);
    for (size_t i = 0; i < c.file.size(); i++)
        if (!c.used[i]) {
            rep->other++;
            c.finding(MIVO_SAY_NOTE, "%s: at no path the engine reads and named by none of the mod's files (carried, not used)",
                      c.file[i].c_str());
        }
    c.finding(MIVO_SAY_NOTE,
              "%s: %d files: %d stages, %d dancers, %d data files, %d scripts, %d textures, %d unused; %d errors, %d "
              "warnings",
              rep->name[0] ? rep->name : "(unnamed)", rep->files, rep->stages, rep->dancers, rep->data, rep->scripts,
              rep->textures, rep->other, rep->errors, rep->warnings);
    return true;
}

namespace {

// The pack of mivo_mod_pack. The writer and its temporary are handed out as soon as they exist
// (*z, *made), so that the caller can take them away when memory runs out half-way.
int pack_into(const char *dir, const char *zip, char *tmp, size_t tmp_size, mivo_zip_writer **z, bool *made,
              char *err, size_t err_size) {
    char path[LONG_PATH];
    if (!mivo_fmt(path, sizeof path, "%s/mod.mvdt", dir)) {
        mivo_put_text(err, err_size, "the mod's path is too long");
        return -1;
    }
    if (!is_file(path)) {
        mivo_put_text(err, err_size, "%s: no mod.mvdt: not a mod", dir);
        return -1;
    }
    // Written beside the target under a temporary name of its own and renamed over it at the
    // end: a failed pack keeps an earlier zip, and two packs of one zip never write one file.
    char why[128];
    FILE *f = mivo_atomic_open(zip, tmp, tmp_size, "wb");
    *made = f != nullptr;
    *z = mivo_zip_create_on(f);
    if (!*z) {
        mivo_put_text(err, err_size, "%s: cannot be written%s", zip, mivo_because(errno, why, sizeof why));
        if (*made) remove(tmp);
        *made = false;
        return -1;
    }
    // The zip may lie inside the folder it packs: neither it nor its temporary file goes in.
    walker w{dir, (size_t)-1, {}, {}, {}, {}};
    struct stat st;
    if (stat(tmp, &st) == 0) w.skip.push_back({st.st_dev, st.st_ino});
    if (stat(zip, &st) == 0) w.skip.push_back({st.st_dev, st.st_ino});
    w.walk("", 0);
    for (const std::string &l : w.links) mivo_log_at(MIVO_LOG_WARNING, "%s/%s: a symbolic link, not packed\n", dir, l.c_str());
    bool failed = false;
    int files = 0, e = 0;  // e: the system's reason of a failed write
    std::string unread;    // a file of the mod that could not be read
    for (const std::string &rel : w.files) {
        blob b{};
        const std::string file = std::string(dir) + "/" + rel;
        if (!blob_read_file(&b, file.c_str())) {
            failed = true, e = errno, unread = file;
            break;
        }
        errno = 0;
        bool ok = mivo_zip_add(*z, rel.c_str(), b.data, b.size);
        e = errno;
        blob_free(&b);
        if (!ok) {
            failed = true;
            break;
        }
        files++;
    }
    errno = 0;
    mivo_zip_writer *writer = *z;
    *z = nullptr;
    bool finished = mivo_zip_finish(writer);
    if (failed || !finished || !mivo_replace_file(tmp, zip)) {
        if (!failed) e = errno;
        remove(tmp);
        *made = false;
        if (!unread.empty())
            mivo_put_text(err, err_size, "%s: not written: %s cannot be read%s", zip, unread.c_str(),
                          mivo_because(e, why, sizeof why));
        else
            mivo_put_text(err, err_size, "%s: writing failed%s", zip, mivo_because(e, why, sizeof why));
        return -1;
    }
    *made = false;
    return files;
}

}  // namespace

int mivo_mod_pack(const char *dir, const char *zip, char *err, size_t err_size) {
    if (!dir || !zip) {
        mivo_put_text(err, err_size, "no mod or zip named");
        return -1;
    }
    char tmp[PATH_MAX + MIVO_ATOMIC_TMP_EXTRA] = "";
    mivo_zip_writer *z = nullptr;
    bool made = false;
    // The walk and the paths live in memory: memory running out ends the pack with its sentence
    // and takes its temporary away, like any other failure.
    try {
        return pack_into(dir, zip, tmp, sizeof tmp, &z, &made, err, err_size);
    } catch (const std::bad_alloc &) {
        mivo_zip_finish(z);
        if (made) remove(tmp);
        mivo_put_text(err, err_size, "%s: not written: out of memory", zip);
        return -1;
    }
}

namespace {

// A zip's mod.mvdt at its top: whether it is there and why it does not read ("" when it does).
struct top_mod {
    bool found;
    char err[400];
};

bool note_top_mod(void *user, const char *name, const u8 *data, size_t n) {
    if (strcmp(name, "mod.mvdt") != 0) return true;
    top_mod *t = static_cast<top_mod *>(user);
    t->found = true;
    t->err[0] = 0;
    if (mvdt *f = mvdt_parse(reinterpret_cast<const char *>(data), n, "mod.mvdt", t->err, sizeof t->err)) mvdt_free(f);
    else if (!t->err[0]) mivo_put_text(t->err, sizeof t->err, "mod.mvdt does not read");
    return true;
}

// A mod whose mod.mvdt does not parse is left out by every start's scan: it is not installed.
bool refuse_unreadable(const char *path, const char *why, char *err, size_t err_size) {
    if (!why[0]) return false;
    mivo_put_text(err, err_size, "%s: %s: the mods folder would leave it out at every start (not installed)", path, why);
    return true;
}

}  // namespace

bool mivo_mod_install(const char *path, const char *mods_dir, char *name, size_t name_size, char *err,
                      size_t err_size) {
    if (name && name_size) name[0] = 0;
    if (!path || !mods_dir) {
        mivo_put_text(err, err_size, "no mod or mods folder named");
        return false;
    }
    std::string p = path;
    while (p.size() > 1 && (p.back() == '/' || p.back() == '\\')) p.pop_back();
    size_t slash = p.find_last_of("/\\");
    std::string base = slash == std::string::npos ? p : p.substr(slash + 1);
    if (!mivo_make_dirs(mods_dir)) {
        mivo_put_text(err, err_size, "%s: cannot be made", mods_dir);
        return false;
    }
    char target[LONG_PATH], file[128];
    struct stat st;
    const bool folder = stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    // The installed zip's name whole, never cut: the scan takes zips of names up to its limit,
    // and a cut name would install a file that never loads (or lose its ".zip").
    if (base.size() + (folder ? 4 : 0) > MIVO_MOD_ZIP_NAME) {
        mivo_put_text(err, err_size, "%s: the name is longer than %d characters with its .zip: the mods folder would not load it",
                  path, (int)MIVO_MOD_ZIP_NAME);
        return false;
    }
    snprintf(file, sizeof file, "%s%s", base.c_str(), folder ? ".zip" : "");
    if (!mivo_fmt(target, sizeof target, "%s/%s", mods_dir, file)) {
        mivo_put_text(err, err_size, "%.200s: the mods folder's path is too long", mods_dir);
        return false;
    }
    if (folder) {
        char mod_file[LONG_PATH], why[400] = "";
        if (mivo_fmt(mod_file, sizeof mod_file, "%s/mod.mvdt", p.c_str()))
            if (mvdt *f = mvdt_load(mod_file, why, sizeof why)) mvdt_free(f);
        if (refuse_unreadable(path, why, err, err_size)) return false;
        if (mivo_mod_pack(p.c_str(), target, err, err_size) < 0) return false;
    } else {
        if (!ends_with(p, ".zip") || stat(p.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
            mivo_put_text(err, err_size, "%s: not a .zip or a mod's directory", path);
            return false;
        }
        top_mod top{};
        char zerr[512] = "";
        if (mivo_zip_read(p.c_str(), note_top_mod, &top, nullptr, 0, zerr, sizeof zerr) < 0 || !top.found) {
            mivo_put_text(err, err_size, "%s: no mod.mvdt at its top: not a mod", path);
            return false;
        }
        if (refuse_unreadable(path, top.err, err, err_size)) return false;
        blob b{};
        if (!blob_read_file(&b, p.c_str())) {
            mivo_put_text(err, err_size, "%s: cannot be read", path);
            return false;
        }
        // A temporary name, then a rename: a failed copy keeps a same-named mod already there.
        const bool ok = mivo_write_file_durable(target, b.data, b.size);
        const int e = errno;
        blob_free(&b);
        errno = e;
        if (!ok) {
            char why[128];
            mivo_put_text(err, err_size, "%s: cannot be written%s", target, mivo_because(errno, why, sizeof why));
            return false;
        }
    }
    if (name && name_size) snprintf(name, name_size, "%s", file);
    return true;
}
