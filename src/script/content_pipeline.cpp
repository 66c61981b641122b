// content_pipeline.cpp -- the content directory's place, versions and edition, its four ways of
// being filled, the data problems, and the runtime state swapped in only after a good load.
#include "script/content_pipeline.h"

#include "format/lang.h"
#include "game/exe.h"
#include "game/region.h"
#include "pack/zip.h"
#include "script/content.h"
#include "script/mods.h"
#include "script/mvdt.h"
#include "script/roster.h"
#include "script/rules.h"
#include "script/custom_stages.h"
#include "script/dancer_defs.h"
#include "script/frontend_defs.h"
#include "script/mod_settings.h"
#include "script/module_tables.h"
#include "script/stage_layers.h"
#include "format/xa.h"
#include "util/env.h"
#include "util/runs.h"

#include <lua.hpp>

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The content pipeline's state, one record: one content is loaded at a time in a process, with
// its runtime, its folders and the hooks start-up installs.
struct pipeline_state {
    char shared_dir[MIVO_CONTENT_DIR_MAX];
    char content_dir[1100];
    bool have_dir;
    char data_dir[MIVO_CONTENT_DIR_MAX];
    int data_problems;
    char data_problem[MIVO_DATA_PROBLEMS_MAX][MIVO_DATA_PROBLEM_LEN];
    mivo_script *runtime;
    u32 runtime_gen;
    mivo_assets *load_assets;
    mivo_content_extractor extract_shared, extract_language;
    mivo_api_installer api_installers[3];  // effect, stage, ui
    mivo_content staging;  // the load's staging copy (here: it is large)
    // What the content lacks and the engine's defaults stand in for, beyond the files whose
    // absence the load reports itself (no executable to extract from, a dancer without a stage):
    // said in one line. What was said once is not said again when the same content loads again.
    std::vector<std::string> missing, missing_said;
    // The folders of the mods the content in force was loaded with: a mod enabled since, whose
    // load failed, is in the mods' list but not in what plays.
    std::vector<std::string> mods_in_force;
};
pipeline_state g_pipe;  // process-wide: one loaded content a process

void missing(const std::string &what) {
    if (std::find(g_pipe.missing_said.begin(), g_pipe.missing_said.end(), what) == g_pipe.missing_said.end() &&
        std::find(g_pipe.missing.begin(), g_pipe.missing.end(), what) == g_pipe.missing.end())
        g_pipe.missing.push_back(what);
}

void say_missing() {
    if (g_pipe.missing.empty()) return;
    std::string line;
    for (const std::string &m : g_pipe.missing) line += (line.empty() ? "" : "; ") + m;
    mivo_log_at(MIVO_LOG_INFO, "content: not in this content, the engine's own serves: %s\n", line.c_str());
    g_pipe.missing_said.insert(g_pipe.missing_said.end(), g_pipe.missing.begin(), g_pipe.missing.end());
    g_pipe.missing.clear();
}

// [sec] key of a parsed file as a number 0 .. INT32_MAX (a version), else -1: a value past the
// field is refused (never narrowed into it), said with the file, line and value.
int file_number(const mvdt *f, const char *sec_name, const char *key) {
    if (!f) return -1;
    const int sec = mvdt_section(f, sec_name);
    const s64 v = mvdt_int(f, sec, key, -1);
    char why[160], said[400] = "";
    if (v == -1 || mvdt_in_range(key, &v, 1, 0, INT32_MAX, "a version number", why, sizeof why)) return (int)v;
    mvdt_fail(f, mvdt_key_line(f, sec, key), said, sizeof said, why);
    mivo_log_at(MIVO_LOG_ERROR, "content: %s\n", said);
    return -1;
}

// [section] key of "<dir>/<file>" as a number 0 .. INT32_MAX, or -1.
int dir_int(const char *dir, const char *file, const char *sec, const char *key) {
    char path[1200], err[8];
    snprintf(path, sizeof path, "%s/%s", dir, file);
    mvdt *f = mvdt_load(path, err, sizeof err);
    int v = file_number(f, sec, key);
    mvdt_free(f);
    return v;
}

int dir_edition(const char *dir) {
    char path[1200], err[8], name[32] = "";
    snprintf(path, sizeof path, "%s/edition.mvdt", dir);
    mvdt *f = mvdt_load(path, err, sizeof err);
    bool got = f && mvdt_text(f, mvdt_section(f, "edition"), "region", name, sizeof name);
    mvdt_free(f);
    return got ? (int)mivo_region_by_name(name) : 3;
}

mivo_pack *pack_of(const mivo_assets *a) { return a ? mivo_assets_pack(a) : nullptr; }
bool has_disc(const mivo_assets *a) { return a && mivo_assets_root(a)[0]; }

// Whether nothing could be extracted: no disc and no game executable in the data (the engine's
// own content); a disc without its executable is still tried, and fails loudly.
bool nothing_to_extract(mivo_assets *a) { return !has_disc(a) && !mivo_exe_file(a, nullptr); }

void language_dir(const char *dir, char *out, size_t n) { mivo_content_language_dir(dir, out, n); }

// The fill of the edition-wide content into `into` (a staged folder that becomes `dir`): the
// pack's copy at this engine's version, else the extraction. Failures are logged under dir's
// name.
void shared_road(mivo_assets *a, const char *into, const char *dir) {
    if (mivo_content_unpack(a, into, false)) return;
    if (nothing_to_extract(a)) {
        missing("the game's executable (nothing extracted)");
        return;
    }
    // The extraction names its own failure (the step it stopped at, a file it could not write):
    // there is a disc or an executable here, so this line adds no cause of its own.
    if (!g_pipe.extract_shared || !g_pipe.extract_shared(a, into))
        mivo_log_at(MIVO_LOG_ERROR,
                    "content: cannot extract the content scripts into %s (the lines above say why): going on with "
                    "what is there\n",
                    dir);
}

// The language's extraction into `into` (a staged folder that becomes lang_dir).
void language_road(mivo_assets *a, const char *into, const char *lang_dir) {
    if (nothing_to_extract(a)) return;
    if (!g_pipe.extract_language || !g_pipe.extract_language(a, into))
        mivo_log_at(MIVO_LOG_ERROR, "content: cannot extract the language's content into %s: going on without it\n",
                    lang_dir);
}

// What an ensure must make of the content folder, from what stands there now.
struct fill_plan {
    bool shared;    // the edition-wide content, by the pack's copy or the extraction
    bool any;       // that, as the pack's copy of another version (the pack's content is older or newer)
    bool language;  // the language's folder
    bool again;     // the folder was extracted from another edition than the disc's
};

fill_plan plan_fill(mivo_assets *assets, const char *dir, const char *lang) {
    fill_plan f{};
    mivo_pack *p = pack_of(assets);
    const int pv = mivo_content_pack_version(p);
    const bool pack_road = p && !has_disc(assets) && pv >= 0;
    const int de = dir_edition(dir);
    f.again = mivo_region_detected() && de != 3 && de != (int)mivo_region_get();
    if (pack_road && pv != MIVO_CONTENT_VERSION) {
        // A pack of another version is unpacked as it is, once: a folder that holds that
        // version of this edition already is what the unpack would make.
        f.shared = f.any = f.again || mivo_content_dir_version(dir) != pv;
        f.language = mivo_lang() != 0 && (f.again || mivo_content_dir_version(lang) != MIVO_CONTENT_VERSION);
    } else if (f.again) {
        f.shared = f.language = true;
    } else {
        f.shared = mivo_content_dir_version(dir) != MIVO_CONTENT_VERSION;
        f.language = mivo_content_dir_version(lang) != MIVO_CONTENT_VERSION;
    }
    return f;
}

// Moves into `into` what stands in the folder `from` and the fill did not make (the languages'
// folders, and anything of the user's), so that the placed folder loses only what it replaced.
void carry_over(const char *from, const char *into) {
    DIR *d = opendir(from);
    if (!d) return;
    while (dirent *e = readdir(d)) {
        const char *n = e->d_name;
        if (strcmp(n, ".") == 0 || strcmp(n, "..") == 0 || strcmp(n, ".partial") == 0) continue;
        const std::string was = std::string(from) + "/" + n, now = std::string(into) + "/" + n;
        struct stat st;
        if (lstat(now.c_str(), &st) != 0) rename(was.c_str(), now.c_str());
    }
    closedir(d);
}

bool folder_empty(const char *dir) {
    DIR *d = opendir(dir);
    if (!d) return true;
    int entries = 0;
    while (dirent *e = readdir(d)) entries += strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0;
    closedir(d);
    return entries == 0;
}

// Fills the staged folder with `fill` and puts it in dest's place, carrying over what the old
// folder holds beside it; a fill that made nothing leaves dest as it was. The step is logged
// under dest's name when it cannot be placed.
template <class F>
void fill_staged(mivo_staged *st, F fill) {
    fill(st->tmp);
    mivo_stop_point("content fill");
    if (folder_empty(st->tmp)) return;
    carry_over(st->dest, st->tmp);
    if (!mivo_staged_place(st))
        mivo_log_at(MIVO_LOG_ERROR, "content: cannot put the new content in place of %s: going on with what is there\n",
                    st->dest);
}

// The folder a fill replaces: a link is followed, so that the content stays where it leads.
std::string fill_target(const char *dir) {
    struct stat st;
    char real[PATH_MAX];
    if (lstat(dir, &st) == 0 && S_ISLNK(st.st_mode) && realpath(dir, real)) return real;
    return dir;
}

// Makes what the plan asks of the content folder, one run at a time: the folder's parent is
// locked while another run fills it (that run is waited for, then what it made is looked at
// again), and each part is made in a staged folder that is put in place whole, so that no run
// ever loads a folder another is filling or that a killed run left half made.
void fill_content(mivo_assets *assets, const char *dir, const char *lang) {
    const std::string target = fill_target(dir);
    mivo_staged shared{};
    shared.lock = -1;
    if (!mivo_make_parents(target.c_str()) || !mivo_staged_begin(&shared, target.c_str(), "making the game's content")) {
        char why[128];
        mivo_log_at(MIVO_LOG_ERROR, "content: cannot make the content folder %s%s: going on with what is there\n", dir,
                    mivo_because(errno, why, sizeof why));
        return;
    }
    const fill_plan f = plan_fill(assets, dir, lang);  // again: another run may have made it meanwhile
    if (f.again)
        mivo_log_at(MIVO_LOG_INFO, "content: %s was extracted from the %s edition, the disc is %s: extracting again\n", dir,
                    mivo_region_name((mivo_region)dir_edition(dir)), mivo_region_name(mivo_region_get()));
    if (f.shared && f.any)
        fill_staged(&shared, [&](const char *into) {
            if (!mivo_content_unpack(assets, into, true))
                mivo_log_at(MIVO_LOG_ERROR, "content: cannot write the pack's content into %s: going on with what is there\n",
                            dir);
        });
    else if (f.shared)
        fill_staged(&shared, [&](const char *into) { shared_road(assets, into, dir); });
    if (f.language && mivo_make_dirs(target.c_str())) {
        mivo_staged language{};
        language.lock = -1;
        char lang_target[MIVO_PATH_MAX];
        if (mivo_fmt(lang_target, sizeof lang_target, "%s/%s", target.c_str(), strrchr(lang, '/') + 1) &&
            mivo_staged_begin(&language, lang_target, "making the game's content"))
            fill_staged(&language, [&](const char *into) { language_road(assets, into, lang); });
        else
            mivo_log_at(MIVO_LOG_ERROR, "content: cannot make the language's folder %s: going on without it\n", lang);
        mivo_staged_end(&language);
    }
    mivo_staged_end(&shared);
}

void data_problem(const char *fmt, ...) MIVO_PRINTF(1, 2);
void data_problem(const char *fmt, ...) {
    if (g_pipe.data_problems >= MIVO_DATA_PROBLEMS_MAX) return;
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(g_pipe.data_problem[g_pipe.data_problems++], MIVO_DATA_PROBLEM_LEN, fmt, ap);
    va_end(ap);
}

// Files of "<dir>/<sub>" ending ".mvdt" (but `skip`) without a line that begins with `mark`.
void check_folder(const char *dir, const char *sub, const char *skip, const char *mark, const char *what) {
    char folder[1200];
    snprintf(folder, sizeof folder, "%s/%s", dir, sub);
    DIR *d = opendir(folder);
    if (!d) return;
    int files = 0, lacking = 0;
    char first[64] = "";  // the first lacking file's name, without ".mvdt"
    while (dirent *e = readdir(d)) {
        size_t len = strlen(e->d_name);
        if (len < 6 || strcmp(e->d_name + len - 5, ".mvdt") != 0 || strcmp(e->d_name, skip) == 0) continue;
        files++;
        char path[1500], line[512];
        snprintf(path, sizeof path, "%s/%s", folder, e->d_name);
        bool found = false, at_start = true;
        if (FILE *f = mivo_file_fopen(path, MVDT_FILE_MAX, nullptr, nullptr, 0)) {
            while (!found && fgets(line, sizeof line, f)) {
                if (at_start && strncmp(line, mark, strlen(mark)) == 0) found = true;
                at_start = strchr(line, '\n') != nullptr;
            }
            fclose(f);
        }
        if (found) continue;
        if (lacking++ == 0) snprintf(first, sizeof first, "%.*s", (int)(len - 5), e->d_name);
    }
    closedir(d);
    if (lacking)
        data_problem("%d of the %d %s' content files have no %s (the first: %.63s): the content is not whole",
                     lacking, files, what, mark[1] == 'r' ? "rig" : "floor", first);
}

int roster_code_id(const char *code, void *user) {
    const mivo_content *c = (const mivo_content *)user;
    for (int i = 0; code && i < MIVO_CHARACTERS; i++)
        if (c->character[i].code[0] && strcmp(c->character[i].code, code) == 0) return i;
    return -1;
}

// A list row's id (its text as atoi reads it, at most 7 characters) and code.
void list_row(const mvdt *f, int sec, int r, int *id, char *code, size_t n) {
    char text[64] = "";
    mvdt_row_text(f, sec, r, 0, text, sizeof text);
    text[7] = 0;
    *id = atoi(text);
    char c[64] = "";
    mvdt_row_text(f, sec, r, 1, c, sizeof c);
    snprintf(code, n, "%.7s", c);
}

// A content file parsed, or null with err saying why: empty only when no file is there, else
// the parse error, or "<path>: cannot be read" for a file that is there but does not read - an
// unreadable file is not a missing one, whose absence the engine's own data may stand in for.
mvdt *load_file(const char *path, char *err, size_t n) {
    mvdt *f = mvdt_load(path, err, n);
    struct stat st;
    // A path too long for err is cut, and the cut shows.
    if (!f && !err[0] && lstat(path, &st) == 0 && snprintf(err, n, "%s: cannot be read", path) >= (int)n && n > 4)
        memcpy(err + n - 4, "...", 4);
    return f;
}

// Opens and parses the layers of stage `code` into slot id (see parse_stage_layers). When a
// mod's stage file breaks them, the engine's own is parsed instead, with a line saying so: a
// broken override never costs the engine's stage, which may be the only one there is.
void open_and_parse(mivo_layers *lay, const char *base_file, const char *code, lua_State *L, mivo_content *c, int id,
                    int chart, int alt_chart, int base, bool own) {
    if (lay_open(lay, base_file, code, L)) parse_stage_layers(lay, c, id, chart, alt_chart, base, own);
    if (!lay->err[0] || !lay->mod_overlay) return;
    mivo_log_at(MIVO_LOG_ERROR, "content: stage %s: the mod's stage file is not used, the engine's is: %s\n", code,
                lay->err);
    lay_close(lay);
    if (lay_open(lay, base_file, code, L, false)) parse_stage_layers(lay, c, id, chart, alt_chart, base, own);
}

void load_disc_stages(mivo_content *c, lua_State *L) {
    char path[1200], err[300] = "";
    snprintf(path, sizeof path, "%s/stages/stages.mvdt", g_pipe.shared_dir);
    mvdt *f = load_file(path, err, sizeof err);
    if (!f) {
        mivo_log_at(MIVO_LOG_WARNING, "content: %s: no stages\n", err[0] ? err : "no stages/stages.mvdt");
        return;
    }
    int sec = mvdt_section(f, "stages");
    if (sec < 0 || mvdt_columns(f, sec) != 2) {
        mivo_log_at(MIVO_LOG_ERROR, "content: %s: [stages: id code] is required\n", path);
        mvdt_free(f);
        return;
    }
    bool used[MIVO_CONTENT_STAGES] = {};
    for (int r = 0; r < mvdt_rows(f, sec); r++) {
        int id;
        char code[MIVO_STAGE_CODE];
        list_row(f, sec, r, &id, code, sizeof code);
        if (id < 0 || id >= MIVO_CONTENT_STAGES || used[id] || !mivo_code_names_file(code)) {
            mivo_log_at(MIVO_LOG_ERROR, "content: %s:%d: a new id 0 .. 11 is required (the row is left out)\n", path,
                        mvdt_row_line(f, sec, r));
            continue;
        }
        used[id] = true;
        char lower[16], file[1300];
        mivo_code_lower(code, lower, sizeof lower);
        snprintf(file, sizeof file, "%s/stages/%s.mvdt", g_pipe.shared_dir, lower);
        mivo_layers lay;
        open_and_parse(&lay, file, code, L, c, id, id, id + MIVO_CONTENT_STAGES, id, false);
        if (lay.err[0]) {
            mivo_log_at(MIVO_LOG_ERROR, "content: stage %s is left out: %s\n", code, lay.err);
            memset(&c->stage[id], 0, sizeof c->stage[id]);
        }
        lay_close(&lay);
    }
    mvdt_free(f);
}

void place_custom_stages(mivo_content *c, lua_State *L) {
    int top = lua_gettop(L);
    mivo_custom_stage_push_defs(L);
    int defs = lua_gettop(L);
    std::vector<std::string> codes;
    lua_pushnil(L);
    while (lua_next(L, defs)) {
        if (lua_type(L, -2) == LUA_TSTRING && lua_istable(L, -1) && codes.size() < 64) {
            const char *why = mivo_code_refusal(lua_tostring(L, -2), false);
            if (why) mivo_log_at(MIVO_LOG_ERROR, "custom stages: %.60s is left out: %s\n", lua_tostring(L, -2), why);
            else codes.emplace_back(lua_tostring(L, -2));
        }
        lua_pop(L, 1);
    }
    std::sort(codes.begin(), codes.end(), [](const std::string &a, const std::string &b) {
        if ((a == "DEBUG") != (b == "DEBUG")) return a == "DEBUG";
        return a < b;
    });
    for (const std::string &code : codes) {
        bool taken = false;
        for (const mivo_stage_def &st : c->stage) taken = taken || (st.code[0] && code == st.code);
        if (taken) continue;
        lua_pushstring(L, code.c_str());
        lua_rawget(L, defs);
        int def = lua_gettop(L);
        lua_pushliteral(L, "base");
        std::string base;
        bool has_base = lua_rawget(L, def) == LUA_TSTRING;
        if (has_base) base = lua_tostring(L, -1);
        lua_pop(L, 1);
        lua_pushliteral(L, "name");
        std::string name = lua_rawget(L, def) == LUA_TSTRING ? lua_tostring(L, -1) : code;
        lua_settop(L, defs);
        int base_slot = -1;
        for (int i = 0; has_base && i < MIVO_CONTENT_STAGES; i++)
            if (c->stage[i].code[0] && base == c->stage[i].code) base_slot = i;
        if (has_base && base_slot < 0) {
            mivo_log_at(MIVO_LOG_ERROR, "custom stages: %s: its `base` %s is not a disc stage of this content\n",
                        code.c_str(), base.c_str());
            continue;
        }
        if (c->stage_count >= MIVO_STAGES_MAX) {
            mivo_log_at(MIVO_LOG_WARNING, "custom stages: more than %d new slots\n", MIVO_CUSTOM_SLOTS);
            break;
        }
        int slot = c->stage_count;
        mivo_stage_def &st = c->stage[slot];
        mivo_layers lay;
        if (has_base) {
            char lower[16], file[1300];
            mivo_code_lower(c->stage[base_slot].code, lower, sizeof lower);
            snprintf(file, sizeof file, "%s/stages/%s.mvdt", g_pipe.shared_dir, lower);
            open_and_parse(&lay, file, code.c_str(), L, c, slot, 2 * slot, 2 * slot + 1, base_slot, false);
        } else {
            snprintf(st.code, sizeof st.code, "%.7s", code.c_str());
            open_and_parse(&lay, nullptr, code.c_str(), L, c, slot, 2 * slot, 2 * slot + 1, slot, true);
        }
        if (lay.err[0]) mivo_log_at(MIVO_LOG_ERROR, "content: custom stage %s: %s\n", code.c_str(), lay.err);
        lay_close(&lay);
        st.fallback = code == "DEBUG";
        snprintf(st.code, sizeof st.code, "%.7s", code.c_str());
        snprintf(st.name, sizeof st.name, "%.31s", name.c_str());
        if (lay.err[0]) memset(&st, 0, sizeof st);
        else c->stage_count++;
    }
    lua_settop(L, top);
}

// The songs of "music.mvdt": present false when the file is missing or broken (the built-in
// table then stays), else the rows taken while their numbers run 0, 1, 2 ...
struct song_table {
    bool present;
    int count;
    mivo_xa_song song[40];
};

song_table read_songs() {
    song_table t{};
    char path[1200], err[300] = "";
    snprintf(path, sizeof path, "%s/music.mvdt", g_pipe.shared_dir);
    mvdt *f = mvdt_load(path, err, sizeof err);
    if (!f) return t;
    t.present = true;
    int sec = mvdt_section(f, "songs");
    for (int r = 0; sec >= 0 && r < mvdt_rows(f, sec) && r < 40; r++) {
        char cell[4][32] = {};
        for (int k = 0; k < 4; k++) mvdt_row_text(f, sec, r, k, cell[k], sizeof cell[k]);
        if (atoi(cell[0]) != r) break;
        t.song[r] = {(u8)atoi(cell[1]), (u8)atoi(cell[2]), (u16)atoi(cell[3])};
        t.count = r + 1;
    }
    mvdt_free(f);
    return t;
}

void load_disc_dancers(mivo_content *c) {
    char path[1200], err[300] = "";
    snprintf(path, sizeof path, "%s/dancers/dancers.mvdt", g_pipe.shared_dir);
    mvdt *f = load_file(path, err, sizeof err);
    if (!f) {
        mivo_log_at(MIVO_LOG_WARNING, "content: %s: no dancers\n", err[0] ? err : "no dancers/dancers.mvdt");
        return;
    }
    int sec = mvdt_section(f, "dancers");
    if (sec < 0 || mvdt_columns(f, sec) != 2) {
        mivo_log_at(MIVO_LOG_ERROR, "content: %s: [dancers: id code] is required\n", path);
        mvdt_free(f);
        return;
    }
    static mivo_char_def staged;  // large: kept off the stack
    for (int r = 0; r < mvdt_rows(f, sec); r++) {
        int id;
        char code[MIVO_CHAR_CODE];
        list_row(f, sec, r, &id, code, sizeof code);
        if (id < 0 || id >= MIVO_ROSTER_DISC || c->character[id].code[0] || !mivo_code_names_file(code)) {
            mivo_log_at(MIVO_LOG_ERROR, "content: %s:%d: a new id 0 .. 13 is required (the row is left out)\n", path,
                        mvdt_row_line(f, sec, r));
            continue;
        }
        char lower[16], file[1300], derr[300] = "";
        mivo_code_lower(code, lower, sizeof lower);
        snprintf(file, sizeof file, "%s/dancers/%.7s.mvdt", g_pipe.shared_dir, lower);
        mvdt *d = load_file(file, derr, sizeof derr);
        if (!d) {
            mivo_log_at(MIVO_LOG_ERROR, "content: dancer %s is left out: %s\n", code, derr[0] ? derr : "its file is missing");
            continue;
        }
        bool ok = read_disc_dancer(d, code, id, &staged, derr, sizeof derr);
        mvdt_free(d);
        if (!ok) {
            mivo_log_at(MIVO_LOG_ERROR, "content: dancer %s is left out: %s\n", code, derr);
            continue;
        }
        c->character[id] = staged;
    }
    mvdt_free(f);
}

bool load_moves(mivo_content *c) {
    char path[1200], err[300] = "";
    snprintf(path, sizeof path, "%s/moves.mvdt", g_pipe.shared_dir);
    mvdt *f = load_file(path, err, sizeof err);
    if (!f && !err[0]) {
        builtin_moves(&c->moves);
        mivo_log_at(MIVO_LOG_WARNING, "content: no moves.mvdt: the engine's move table (each move to the clip slot of its name)\n");
        return true;
    }
    bool ok = f && read_moves(f, &c->moves, err, sizeof err);
    mvdt_free(f);
    if (!ok) mivo_log_at(MIVO_LOG_ERROR, "content: %s\n", err);
    return ok;
}

bool load_frontend(mivo_content *c) {
    memset(&c->ui, 0, sizeof c->ui);
    char path[1200], err[300] = "";
    snprintf(path, sizeof path, "%s/frontend.mvdt", g_pipe.content_dir);
    mvdt *f = load_file(path, err, sizeof err);
    if (!f && !err[0]) {
        mivo_log_at(MIVO_LOG_ERROR, "content: no frontend (the language's content is missing: the menus use the built-in font)\n");
        return true;
    }
    bool ok = f && read_ui(f, &c->ui, err, sizeof err);
    mvdt_free(f);
    if (!ok) {
        mivo_log_at(MIVO_LOG_ERROR, "content: %s\n", err);
        memset(&c->ui, 0, sizeof c->ui);
        return false;
    }
    c->ui.present = true;
    return true;
}

}  // namespace

void mivo_content_set_extractors(mivo_content_extractor shared, mivo_content_extractor language) {
    g_pipe.extract_shared = shared;
    g_pipe.extract_language = language;
}

void mivo_content_set_data_dir(const char *dir) {
    snprintf(g_pipe.data_dir, sizeof g_pipe.data_dir, "%s", dir ? dir : "");
}

void mivo_content_default_dir(const mivo_assets *assets, char *out, size_t n) {
    if (!out || n == 0) return;
    out[0] = 0;
    const char *env = mivo_env_nonempty("MIVO_SCRIPTS");
    int len = 0;
    if (env) {
        len = snprintf(out, n, "%s", env);
    } else if (has_disc(assets)) {
        std::string root = mivo_assets_root(assets);
        while (root.size() > 1 && root.back() == '/') root.pop_back();
        size_t slash = root.rfind('/');
        std::string parent = slash == std::string::npos ? "." : root.substr(0, slash);
        std::string last = slash == std::string::npos ? root : root.substr(slash + 1);
        size_t ps = parent.rfind('/');
        std::string parent_last = ps == std::string::npos ? parent : parent.substr(ps + 1);
        if ((parent_last == "disc" || parent_last == "discs") && !last.empty())
            len = snprintf(out, n, "%s/../scripts/%s", parent.c_str(), last.c_str());
        else
            len = snprintf(out, n, "%s/../scripts", root.c_str());
    } else {
        const char *edition = "";
        mivo_pack *p = pack_of(assets);
        for (int r = 0; p && r < 3 && !*edition; r++) {
            char name[64];
            snprintf(name, sizeof name, "file/%s", mivo_region_exe_name((mivo_region)r));
            if (mivo_pack_find(p, name) >= 0) edition = mivo_region_exe_name((mivo_region)r);
        }
        // No data folder (its path did not fit) is no content folder, never "scripts" here.
        len = g_pipe.data_dir[0] ? snprintf(out, n, "%sscripts%s%s", g_pipe.data_dir, *edition ? "/" : "", edition) : -1;
    }
    if (len < 0 || (size_t)len >= n || len >= MIVO_CONTENT_DIR_MAX) out[0] = 0;
}

int mivo_content_pack_version(mivo_pack *p) {
    if (!p) return -1;
    size_t n = 0;
    if (mivo_pack_find(p, "content/version.mvdt") >= 0) {
        char *text = mivo_pack_get_text(p, "content/version.mvdt", &n);
        char err[8];
        mvdt *f = text ? mvdt_parse(text, n, "version.mvdt", err, sizeof err) : nullptr;
        int v = file_number(f, "content", "version");
        mvdt_free(f);
        mivo_free(text);
        return v;
    }
    char *text = mivo_pack_get_text(p, "content/version.lua", &n);
    int v = -1;
    if (text && n >= 8) {
        for (size_t i = 0; i + 7 < n; i++) {
            if ((i == 0 || text[i - 1] == '\n') && memcmp(text + i, "return ", 7) == 0) {
                // A number past the field reads as no version (atoi's overflow is undefined).
                const long long n7 = strtoll(text + i + 7, nullptr, 10);
                v = n7 >= 0 && n7 <= INT32_MAX ? (int)n7 : -1;
                break;
            }
        }
    }
    mivo_free(text);
    return v;
}

int mivo_content_dir_version(const char *dir) {
    return dir ? dir_int(dir, "version.mvdt", "content", "version") : -1;
}

bool mivo_content_up_to_date(mivo_assets *assets) {
    if (mivo_content_get()->loaded) return true;
    char dir[MIVO_CONTENT_DIR_MAX], lang[1100];
    mivo_content_default_dir(assets, dir, sizeof dir);
    language_dir(dir, lang, sizeof lang);
    int p = mivo_content_pack_version(pack_of(assets));
    // A pack with no content and no disc or executable beside it: nothing is ever unpacked or
    // extracted, the engine's own content serves as it is.
    if (p < 0 && nothing_to_extract(assets)) return true;
    bool l = mivo_content_dir_version(lang) == MIVO_CONTENT_VERSION;
    if (l && (mivo_content_dir_version(dir) == MIVO_CONTENT_VERSION || p == MIVO_CONTENT_VERSION)) return true;
    return p == MIVO_CONTENT_VERSION && mivo_lang() == 0;
}

bool mivo_content_fill_busy(const mivo_assets *assets) {
    char dir[MIVO_CONTENT_DIR_MAX];
    mivo_content_default_dir(assets, dir, sizeof dir);
    return dir[0] && mivo_staged_busy(fill_target(dir).c_str());
}

bool mivo_content_unpack(mivo_assets *assets, const char *dir, bool any) {
    mivo_pack *p = pack_of(assets);
    if (!p || !dir) return false;
    int v = mivo_content_pack_version(p);
    if (v < 0 || (!any && v != MIVO_CONTENT_VERSION)) return false;
    char version_path[1300];
    snprintf(version_path, sizeof version_path, "%s/version.mvdt", dir);
    remove(version_path);  // until the refill ends, the folder does not claim a version
    int written = 0, version_entry = -1;
    const u32 count = mivo_pack_count(p);
    // Two passes: every other entry, then the version file, so a cut refill is redone.
    for (int pass = 0; pass < 2; pass++) {
        for (u32 i = 0; i < count; i++) {
            const char *name = mivo_pack_name(p, i);
            if (!name || strncmp(name, "content/", 8) != 0) continue;
            const char *rel = name + 8;
            bool is_version = strcmp(rel, "version.mvdt") == 0;
            if (pass == 0 && is_version) {
                version_entry = (int)i;
                continue;
            }
            if (pass == 1 && (int)i != version_entry) continue;
            size_t len = strlen(rel);
            if (!mivo_zip_safe_name(rel, len) || rel[len - 1] == '/') {
                mivo_log_at(MIVO_LOG_ERROR, "content: the pack's entry %.200s would leave %s: not unpacked\n", name, dir);
                return false;
            }
            char path[1300];
            int pl = snprintf(path, sizeof path, "%s/%s", dir, rel);
            if (pl < 0 || pl >= 1200) return false;
            size_t n = 0;
            u8 *data = mivo_pack_get(p, name, &n);
            bool ok = data && mivo_write_file(path, data, n, true);
            mivo_free(data);
            if (!ok) return false;
            written++;
        }
    }
    return written > 0;
}

namespace {

// Whether a pack entry's name is of a kind the game data holds.
bool is_game_entry(const char *name) {
    static const char *const known[] = {"arc/", "cds/", "content/", "file/", "xa/", "audio/", "entries"};
    for (const char *k : known)
        if (strncmp(name, k, strlen(k)) == 0) return true;
    return false;
}

}  // namespace

bool mivo_script_pack_holds_game_data(mivo_pack *p) {
    for (u32 i = 0; p && i < mivo_pack_count(p); i++)
        if (is_game_entry(mivo_pack_name(p, i))) return true;
    return false;
}

void mivo_content_check_data(mivo_assets *assets, const char *dir) {
    g_pipe.data_problems = 0;
    memset(g_pipe.data_problem, 0, sizeof g_pipe.data_problem);
    mivo_pack *p = pack_of(assets);
    // A pack with no game data at all (the engine's demo pack) is checked as an empty disc
    // folder is: the engine's own content plays and nothing is amiss.
    if (p && !mivo_script_pack_holds_game_data(p) && !has_disc(assets) && !mivo_region_detected() && mivo_content_dir_version(dir) < 0)
        return;
    if (p) {
        int v = mivo_content_pack_version(p);
        if (v < 0)
            data_problem("the game data pack holds no content scripts (not made by this engine's disc import, or cut short)");
        else if (v != MIVO_CONTENT_VERSION)
            data_problem("the game data pack was made by %s version of the engine (its content is version %d, this engine's is %d)",
                         v <= 96 ? "an older" : "a newer", v, MIVO_CONTENT_VERSION);
        unsigned odd = 0;
        char first[64] = "";
        for (u32 i = 0; i < mivo_pack_count(p); i++) {
            const char *name = mivo_pack_name(p, i);
            if (!is_game_entry(name) && odd++ == 0) snprintf(first, sizeof first, "%s", name);
        }
        if (odd)
            data_problem("the game data pack holds %u entries of a kind this engine does not know (the first: %s): another pack layout",
                         odd, first);
        int stored = 0;
        for (int s = 0; s < 40; s++) {
            char name[32];
            u64 off = 0, size = 0;
            snprintf(name, sizeof name, "xa/song%02d.xac", s);
            if (mivo_pack_stored_range(p, name, &off, &size)) stored++;
        }
        if (!has_disc(assets) && stored < 40)
            data_problem("the game data pack holds %d of the %d songs in this engine's form: an older pack layout, or a pack cut short",
                         stored, 40);
    }
    int dv = mivo_content_dir_version(dir);
    if (!p && !mivo_region_detected() && dv < 0) return;
    if (dv != MIVO_CONTENT_VERSION)
        data_problem("the content scripts in %s are version %d, this engine's is %d", dir, dv, MIVO_CONTENT_VERSION);
    if (mivo_lang() != 0) {
        char lang[1100];
        language_dir(dir, lang, sizeof lang);
        int lv = mivo_content_dir_version(lang);
        if (lv != MIVO_CONTENT_VERSION)
            data_problem("the language's content scripts are version %d, this engine's is %d", lv, MIVO_CONTENT_VERSION);
    }
    check_folder(dir, "dancers", "dancers.mvdt", "[rig:", "dancers");
    check_folder(dir, "stages", "stages.mvdt", "[floor", "stages");
}

int mivo_content_check_entries(mivo_assets *assets) {
    mivo_pack *p = pack_of(assets);
    u32 damaged = 0;
    char first[64] = "";
    for (u32 i = 0; p && i < mivo_pack_count(p); i++) {
        const char *name = mivo_pack_name(p, i);
        size_t size = 0;
        u8 *data = name ? mivo_pack_get(p, name, &size) : nullptr;
        if (!data && damaged++ == 0) snprintf(first, sizeof first, "%s", name ? name : "");
        mivo_free(data);
    }
    if (!damaged) return 0;
    char text[MIVO_DATA_PROBLEM_LEN + 64];  // room for the whole sentence; the problem keeps what fits
    snprintf(text, sizeof text, "the game data pack holds %u damaged entries (the first: %s): their bytes do not match their CRC-32",
             damaged, first);
    data_problem("%s", text);
    mivo_log_at(MIVO_LOG_ERROR, "DATA PROBLEM: %s\n", text);
    return (int)damaged;
}

static bool ensure_content(mivo_assets *assets, const char *engine_scripts, const char *dir) {
    if (!dir) return false;
    // "" stands for a folder whose path did not fit: the content is never rooted at "/".
    if (!*dir) {
        mivo_log_at(MIVO_LOG_ERROR, "content: no content folder: its path is too long\n");
        return false;
    }
    char lang[1100];
    language_dir(dir, lang, sizeof lang);
    snprintf(g_pipe.content_dir, sizeof g_pipe.content_dir, "%s", lang);
    g_pipe.have_dir = true;
    const fill_plan want = plan_fill(assets, dir, lang);
    const int pv = mivo_content_pack_version(pack_of(assets));
    // With no content in the data and nothing to extract it from, no run ever fills the folder.
    if (pv < 0 && nothing_to_extract(assets)) {
        if (want.shared) missing("the game's executable (nothing extracted)");
    } else if (want.shared || want.language) {
        fill_content(assets, dir, lang);
    }
    if (pack_of(assets) && !has_disc(assets) && pv >= 0 && pv != MIVO_CONTENT_VERSION)
        mivo_log_at(MIVO_LOG_ERROR,
                    "content: the game data pack holds content of version %d and this engine's is %d: it was made by another version of the engine; import or pack the game data again\n",
                    pv, MIVO_CONTENT_VERSION);
    mivo_content_check_data(assets, dir);
    if (g_pipe.data_problems) {
        mivo_log_at(MIVO_LOG_ERROR, "DATA PROBLEM: ==== the game data is not what this engine expects: the picture or the game may be wrong ====\n");
        for (int i = 0; i < g_pipe.data_problems; i++) mivo_log_at(MIVO_LOG_ERROR, "DATA PROBLEM: %s\n", g_pipe.data_problem[i]);
        mivo_log_at(MIVO_LOG_ERROR, "DATA PROBLEM: ==== %d found: import the game data again with this version (give the disc "
                                    "once, or --choose-disc) ====\n",
                    g_pipe.data_problems);
    }
    const int de = dir_edition(dir);
    if (!mivo_region_detected() && de != 3) mivo_region_set((mivo_region)de);
    snprintf(g_pipe.shared_dir, sizeof g_pipe.shared_dir, "%s", dir);
    const char *roots[MIVO_MODS_MAX + 3];
    int n = 0;
    for (int i = 0; i < mivo_modfiles_count() && n < MIVO_MODS_MAX; i++) roots[n++] = mivo_modfiles_dir(i);
    roots[n++] = engine_scripts ? engine_scripts : mivo_content_engine_scripts();
    roots[n++] = g_pipe.content_dir;
    roots[n++] = g_pipe.shared_dir;
    mivo_script *s = mivo_script_create(roots, n);
    g_pipe.load_assets = assets;
    bool ok = s && mivo_content_load(s);
    g_pipe.load_assets = nullptr;
    if (!ok) {
        mivo_script_destroy(s);
        return false;
    }
    mivo_script_destroy(g_pipe.runtime);
    g_pipe.runtime_gen++;
    g_pipe.runtime = s;
    g_pipe.mods_in_force.assign(roots, roots + (n - 3));
    return true;
}

bool mivo_content_ensure(mivo_assets *assets, const char *engine_scripts, const char *dir) {
    // Memory running out on the way (a name, a list, the search path) fails the content as any
    // other step does; the content in force stays until a load puts another in place.
    try {
        return ensure_content(assets, engine_scripts, dir);
    } catch (const std::bad_alloc &) {
        mivo_log_at(MIVO_LOG_ERROR, "content: memory ran out while making the content ready\n");
        return false;
    }
}

bool mivo_content_ensure_default(mivo_assets *assets) {
    if (mivo_content_get()->loaded) return true;
    char dir[MIVO_CONTENT_DIR_MAX];
    mivo_content_default_dir(assets, dir, sizeof dir);
    return mivo_content_ensure(assets, mivo_content_engine_scripts(), dir);
}

bool mivo_content_reload(mivo_assets *assets) {
    // The new content is built beside the one in force and takes its place only whole: a reload
    // that fails keeps the content that was playing, loaded.
    char dir[MIVO_CONTENT_DIR_MAX];
    mivo_content_default_dir(assets, dir, sizeof dir);
    return mivo_content_ensure(assets, mivo_content_engine_scripts(), dir);
}

namespace {

// The load itself; mivo_content_load says what it found missing after it, whatever its end.
bool load_content(mivo_script *s) {
    if (!s) return false;
    lua_State *L = mivo_script_state(s);
    mivo_content *c = &g_pipe.staging;
    memset(c, 0, sizeof *c);
    load_disc_stages(c, L);
    c->stage_count = MIVO_CONTENT_STAGES;
    place_custom_stages(c, L);
    if (!mivo_rules_begin()) return false;
    song_table songs = read_songs();
    load_disc_dancers(c);
    read_roster(c);
    // The module tables before the rules: a dancer whose settings are wrong is left out here,
    // so that the ladder, the orders and the rules never name it.
    if (!install_module_tables(L, c) || !load_character_modules(s, c)) return false;
    char err[300] = "";
    if (!mivo_rules_load_shared(g_pipe.shared_dir, roster_code_id, c, err, sizeof err)) {
        mivo_log_at(MIVO_LOG_ERROR, "content: %s\n", err);
        return false;
    }
    if (!load_moves(c) || !load_frontend(c)) return false;
    if (!load_stage_modules(s, c, g_pipe.load_assets)) return false;
    std::string homeless;
    resolve_dancers(c, &homeless);
    if (!homeless.empty()) missing("a stage of " + homeless + " (the debug stage)");
    int ids[MIVO_CHARACTERS], n = 0;
    for (int id = 0; id < MIVO_CHARACTERS; id++) {
        if (!c->character[id].code[0]) continue;
        if (!mivo_rules_staged_dancer(id)) mivo_rules_default_dancer(id);
        ids[n++] = id;
    }
    mivo_rules_default_ladder(ids, n);
    apply_names(c);
    view_defaults(&c->ui);
    for (int id = 0; id < MIVO_CHARACTERS; id++) {
        const mivo_char_def &d = c->character[id];
        mivo_rules_set_name(id, d.name[0] ? d.name : d.base[0] ? d.code : nullptr);
    }
    // The commit: nothing above changed what the running game reads.
    c->loaded = true;
    mivo_content_commit(c);
    mivo_rules_commit();
    const mivo_content *in_force = mivo_content_get();
    for (int id = 0; id < MIVO_CHARACTERS; id++) mivo_roster_set_code(id, in_force->character[id].code);
    for (mivo_api_installer install : g_pipe.api_installers)
        if (install) install(L);
    mivo_settings_api_install(L);
    mivo_xa_set_songs(songs.present ? songs.song : nullptr, songs.present ? songs.count : -1);
    return true;
}

}  // namespace

bool mivo_content_load(mivo_script *s) {
    // The load fills the staging record and puts it in place only at its end: memory running out
    // half-way leaves the content that was there, and the load failed.
    bool ok = false;
    try {
        ok = load_content(s);
        say_missing();
    } catch (const std::bad_alloc &) {
        mivo_log_at(MIVO_LOG_ERROR, "content: memory ran out while loading the content\n");
    }
    return ok;
}

const char *mivo_content_dir(void) { return g_pipe.have_dir ? g_pipe.content_dir : nullptr; }

int mivo_content_data_problems(void) { return g_pipe.data_problems; }

const char *mivo_content_data_problem(int i) {
    return i >= 0 && i < g_pipe.data_problems ? g_pipe.data_problem[i] : "";
}

mivo_script *mivo_content_runtime(void) { return g_pipe.runtime; }

u32 mivo_content_runtime_gen(void) { return g_pipe.runtime_gen; }

bool mivo_content_has_mod(const char *dir) {
    return dir && std::find(g_pipe.mods_in_force.begin(), g_pipe.mods_in_force.end(), dir) != g_pipe.mods_in_force.end();
}

void mivo_content_set_api_installers(mivo_api_installer effect, mivo_api_installer stage,
                                     mivo_api_installer ui) {
    g_pipe.api_installers[0] = effect;
    g_pipe.api_installers[1] = stage;
    g_pipe.api_installers[2] = ui;
}

void mivo_content_set_ui_installer(mivo_api_installer ui) { g_pipe.api_installers[2] = ui; }

// ---- Custom stages in the content's runtime state ---------------------------------------------

namespace {

lua_State *runtime_state(void) { return mivo_script_state(mivo_content_runtime()); }

}  // namespace

bool mivo_custom_stage_get(const char *code, mivo_custom_stage *out) {
    return mivo_custom_stage_get_in(runtime_state(), code, out);
}
