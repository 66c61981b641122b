// shaders.cpp -- the shader effects' catalogue, choice, back-end synchronisation, option rows and
// Vulkan builds (see shaders.h for the build file's layout).
//
// Invariants: g_current[k] is -1 or an index below g_count whose effect has kind k; g_param[k][i]
// lies inside the chosen effect's value count for i below its parameter count, else 0. Every
// change of catalogue or choice raises g_gen; every change of choice writes the choice file. The
// settings record carries the choice's text for the option page (it stores a choice it changed
// there, and the settings push hands it back here); the choice file is where it is kept.
#include "effects/shaders.h"

#include "script/content.h"
#include "script/mods.h"
#include "script/page_rows.h"
#include "script/script.h"
#include "util/file_writer.h"
#include "util/utf8.h"

#include <climits>
#include <lua.hpp>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstring>
#include <dirent.h>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <vector>

extern char **environ;

namespace {

const char CHOICE_HEADER[] = "# shader effects (EXTRA > SHADERS): the scene shader, the screen shader";
const char *const STAGE_NAMES[3] = {"shade", "post", "screen"};
enum { SPV_HEADER = 16, SPV_ID = 32, SPIRV_FRAGMENT = 4 };

mivo_shader_def g_def[MIVO_SHADERS_MAX];
int g_count;
int g_current[MIVO_SHADER_KINDS] = {-1, -1};
int g_param[MIVO_SHADER_KINDS][MIVO_SHADER_PARAMS];
u32 g_gen = 1;
int g_compiled[MIVO_SHADER_KINDS] = {-1, -1};
const mivo_backend *g_applied;  // the back end the choice was last handed to
u32 g_applied_gen;
bool g_available, g_es2, g_spirv;  // effects can run; the device cannot; they go as SPIR-V
std::string g_config_dir;  // the folder of the choice file ("" none: no file is read or written)
bool g_choice_unread;  // process-wide, as the choice file: there but unread, so this run never writes it
// A change to the choice not yet in the file (a write failed: it is tried again by
// mivo_shaders_save_due), and whether that failure was logged (once, until a write succeeds).
bool g_choice_due, g_choice_told;
int g_choice_error;  // why the last write failed (an error number, 0 for none given)
bool g_choice_failed;  // the last write that ended failed: told until one succeeds
mivo_file_writer *g_writer;  // process-wide, as the choice: the shell's writer thread, null: write at once

void def_free(mivo_shader_def *d) {
    mivo_free(d->shade);
    mivo_free(d->post);
    mivo_free(d->screen);
    for (u32 *&w : d->spv) mivo_free(w), w = nullptr;
    *d = mivo_shader_def{};
}

char **stage_slot(mivo_shader_def *d, int k) { return k == 0 ? &d->shade : k == 1 ? &d->post : &d->screen; }

int kind_of(const mivo_shader_def &d) { return d.screen ? MIVO_SHADER_SCREEN : MIVO_SHADER_SCENE; }

void copy_text(char *dst, size_t n, const char *src) {
    size_t len = src ? strnlen(src, n - 1) : 0;
    if (len) memcpy(dst, src, len);
    dst[len] = 0;
}

bool valid_id(const char *s) {
    if (!s || !*s) return false;
    for (const char *p = s; *p; p++)
        if (!((*p >= 'a' && *p <= 'z') || (*p >= 'A' && *p <= 'Z') || (*p >= '0' && *p <= '9') || *p == '_'))
            return false;
    return true;
}

// The index of the value nearest to v (the first of equal distances).
int nearest(const mivo_shader_param &p, f64 v) {
    int best = 0;
    for (int i = 1; i < p.count; i++)
        if (std::fabs((f64)p.value[i] - v) < std::fabs((f64)p.value[best] - v)) best = i;
    return best;
}

// ---- Descriptors -----------------------------------------------------------------------------

struct desc_name {
    const char *folder, *id;
};

void log_desc(const desc_name &n, const char *fmt, ...) MIVO_PRINTF(2, 3);
void log_desc(const desc_name &n, const char *fmt, ...) {
    char msg[512];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(msg, sizeof msg, fmt, ap);
    va_end(ap);
    mivo_log_at(MIVO_LOG_ERROR, "shaders: %s/%s.lua: %s\n", n.folder, n.id, msg);
}

// The text of a stage file in the folder: refused for ".." and for 1 MiB or more.
char *stage_file(const char *folder, const char *name) {
    if (!name || !*name || strstr(name, "..")) return nullptr;
    char path[MIVO_PATH_MAX];
    if (snprintf(path, sizeof path, "%s/%s", folder, name) >= (int)sizeof path) return nullptr;
    if (mivo_path_leads_out(folder, path)) return nullptr;
    struct stat st;
    if (stat(path, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size >= MIVO_SHADER_STAGE_MAX) return nullptr;
    blob b{};
    if (!blob_read_file(&b, path)) return nullptr;
    if (b.size >= (size_t)MIVO_SHADER_STAGE_MAX) {
        blob_free(&b);
        return nullptr;
    }
    // A shader compiler takes no byte-order mark, which an editor may have put first; text in
    // another encoding is named, not handed to the compiler. The Vulkan build tool reads stage
    // files by this same rule, so that the text it hashes is the text read here.
    const char *encoding = nullptr;
    if (size_t skip = mivo_text_start(b.data, b.size, &encoding)) memmove(b.data, b.data + skip, b.size - skip + 1);
    if (encoding) {
        mivo_log_at(MIVO_LOG_ERROR, "shaders: %s: saved as %s: the engine reads UTF-8 text (save it again as UTF-8)\n",
                    path, encoding);
        blob_free(&b);
        return nullptr;
    }
    return (char *)b.data;  // NUL-terminated by the reader
}

char *dup_text(const char *s, size_t n) {
    char *p = (char *)mivo_alloc(n + 1);
    if (!p) return nullptr;
    memcpy(p, s, n);
    p[n] = 0;
    return p;
}

void read_params(lua_State *L, int t, mivo_shader_def *d, const desc_name &n) {
    lua_getfield(L, t, "params");
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        return;
    }
    int list = lua_gettop(L);
    for (int i = 1; d->params < MIVO_SHADER_PARAMS; i++) {
        lua_rawgeti(L, list, i);
        if (!lua_istable(L, -1)) {
            lua_pop(L, 1);
            break;
        }
        int e = lua_gettop(L);
        mivo_shader_param p{};
        lua_getfield(L, e, "id");
        const char *id = lua_type(L, -1) == LUA_TSTRING ? lua_tostring(L, -1) : nullptr;
        bool id_ok = valid_id(id) && strlen(id) < sizeof p.id;
        if (id_ok) copy_text(p.id, sizeof p.id, id);
        lua_pop(L, 1);
        lua_getfield(L, e, "values");
        if (lua_istable(L, -1))
            for (int v = 1; v <= MIVO_SHADER_VALUES; v++) {
                lua_rawgeti(L, -1, v);
                bool num = lua_type(L, -1) == LUA_TNUMBER;
                if (num) p.value[p.count++] = (f32)lua_tonumber(L, -1);
                lua_pop(L, 1);
                if (!num) break;
            }
        lua_pop(L, 1);
        if (!id_ok || p.count == 0) {
            log_desc(n, "parameter %d needs an id (letters, digits, _) and values", i);
            lua_pop(L, 1);
            continue;
        }
        lua_getfield(L, e, "label");
        copy_text(p.label, sizeof p.label, lua_type(L, -1) == LUA_TSTRING ? lua_tostring(L, -1) : p.id);
        lua_pop(L, 1);
        lua_getfield(L, e, "labels");
        bool labels = lua_istable(L, -1);
        for (int v = 0; v < p.count; v++) {
            const char *label = nullptr;
            if (labels) {
                lua_rawgeti(L, -1, v + 1);
                if (lua_type(L, -1) == LUA_TSTRING) label = lua_tostring(L, -1);
            }
            if (label) copy_text(p.text[v], sizeof p.text[v], label);
            else snprintf(p.text[v], sizeof p.text[v], "%g", (f64)p.value[v]);
            if (labels) lua_pop(L, 1);
        }
        lua_pop(L, 1);
        lua_getfield(L, e, "default");
        if (lua_type(L, -1) == LUA_TNUMBER) p.def = nearest(p, lua_tonumber(L, -1));
        lua_pop(L, 1);
        d->param[d->params++] = p;
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
}

// Reads the descriptor's table at the top of L into d; false (logged) when it is dropped.
bool read_descriptor(lua_State *L, mivo_shader_def *d, const desc_name &n) {
    int t = lua_gettop(L);
    lua_getfield(L, t, "name");
    copy_text(d->name, sizeof d->name, lua_type(L, -1) == LUA_TSTRING ? lua_tostring(L, -1) : d->id);
    lua_pop(L, 1);
    lua_getfield(L, t, "description");
    if (lua_type(L, -1) == LUA_TSTRING) copy_text(d->description, sizeof d->description, lua_tostring(L, -1));
    lua_pop(L, 1);
    read_params(L, t, d, n);
    for (int k = 0; k < 3; k++) {
        char **slot = stage_slot(d, k);
        lua_getfield(L, t, STAGE_NAMES[k]);
        if (lua_type(L, -1) == LUA_TSTRING) {
            size_t len = 0;
            const char *s = lua_tolstring(L, -1, &len);
            *slot = dup_text(s, len);
        }
        lua_pop(L, 1);
        if (*slot) continue;
        char key[16];
        snprintf(key, sizeof key, "%s_file", STAGE_NAMES[k]);
        lua_getfield(L, t, key);
        if (lua_type(L, -1) == LUA_TSTRING) *slot = stage_file(n.folder, lua_tostring(L, -1));
        lua_pop(L, 1);
    }
    if (d->screen && (d->shade || d->post)) {
        log_desc(n, "a screen shader has the screen stage alone (shade and post are a scene shader's)");
        return false;
    }
    if (!d->screen && !d->shade && !d->post) {
        log_desc(n, "no stage (shade, post or screen)");
        return false;
    }
    return true;
}

struct read_job {
    mivo_shader_def *d;
    const desc_name *n;
    bool ok;
};

// read_descriptor inside a protected call: the light userdata job, then the table.
int read_thunk(lua_State *L) {
    read_job *job = (read_job *)lua_touserdata(L, 1);
    job->ok = read_descriptor(L, job->d, *job->n);
    return 0;
}

void add_def(mivo_shader_def *d) {
    for (int i = 0; i < g_count; i++)
        if (!strcmp(g_def[i].id, d->id)) {
            def_free(&g_def[i]);
            g_def[i] = *d;
            *d = mivo_shader_def{};
            return;
        }
    if (g_count >= MIVO_SHADERS_MAX) {
        def_free(d);
        return;
    }
    g_def[g_count++] = *d;
    *d = mivo_shader_def{};
}

// The ".lua" names of 5 to 63 characters in the folder, at most 48, in byte order.
std::vector<std::string> list_descriptors(const char *folder) {
    std::vector<std::string> names;
    DIR *dir = opendir(folder);
    if (!dir) return names;
    while (struct dirent *e = readdir(dir)) {
        size_t len = strlen(e->d_name);
        if (len < 5 || len > 63 || strcmp(e->d_name + len - 4, ".lua") != 0) continue;
        names.emplace_back(e->d_name);
        if (names.size() >= MIVO_SHADER_FILES) break;
    }
    closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

// The descriptors of a shaders folder of root (the engine scripts folder or a mod's); a folder
// or file that leads out of root is not read.
void scan_folder(const char *root, const char *folder) {
    if (mivo_path_leads_out(root, folder)) {
        mivo_log_at(MIVO_LOG_ERROR, "shaders: %s leads out of its folder: not read\n", folder);
        return;
    }
    for (const std::string &file : list_descriptors(folder)) {
        std::string id = file.substr(0, file.size() - 4);
        desc_name n{folder, id.c_str()};
        // The id names the module and the build file: letters, digits and '_' only.
        if (!valid_id(id.c_str()) || id.size() >= sizeof(mivo_shader_def{}.id)) continue;
        const char *roots[1] = {folder};
        mivo_script *s = mivo_script_create(roots, 1);
        if (!s) continue;
        mivo_shader_def d{};
        copy_text(d.id, sizeof d.id, id.c_str());
        bool ok = false;
        if (!mivo_script_require(s, id.c_str())) {
            log_desc(n, "%s", mivo_script_error(s));
        } else if (!lua_istable(mivo_script_state(s), -1)) {
            log_desc(n, "does not return a table");
        } else {
            // The table is the script's: its metamethods may fail or loop, so it is read protected.
            read_job job{&d, &n, false};
            if (!mivo_script_call_c(s, read_thunk, &job, 1, 0)) log_desc(n, "%s", mivo_script_error(s));
            ok = job.ok;
        }
        mivo_script_destroy(s);
        if (!ok) {
            def_free(&d);
            continue;
        }
        char path[MIVO_PATH_MAX + 128];
        snprintf(path, sizeof path, "%.1200s/%.100s.spv", folder, d.id);
        struct stat st;
        if (stat(path, &st) == 0 && !mivo_path_leads_out(folder, path)) {
            blob b{};
            bool valid = S_ISREG(st.st_mode) && st.st_size <= MIVO_SHADER_SPV_MAX && blob_read_file(&b, path) &&
                         mivo_shaders_read_build(&d, b.data, b.size);
            blob_free(&b);
            if (!valid)
                mivo_log_at(MIVO_LOG_ERROR,
                            "shaders: %s is not %s.lua's build: run tools/vk_effect.py on it (the effect is OpenGL's "
                            "alone until then)\n",
                            path, d.id);
        }
        add_def(&d);
    }
}

// ---- The choice ------------------------------------------------------------------------------

// Appends the choice's lines to out (n bytes, at least 1): for a chosen scene effect "effect ID",
// then "param ID PARAM VALUE" for each of its parameters, then the same with "screen" for a
// chosen screen effect. Answers the length written; 0 and "" when the text does not fit.
size_t choice_lines(char *out, size_t n) {
    size_t at = 0;
    out[0] = 0;
    auto put = [&](const char *fmt, auto... args) {
        if (at >= n) return;
        const int k = snprintf(out + at, n - at, fmt, args...);
        at = k < 0 ? n : at + (size_t)k;
    };
    for (int k = 0; k < MIVO_SHADER_KINDS; k++) {
        int c = g_current[k];
        if (c < 0) continue;
        const mivo_shader_def &d = g_def[c];
        put("%s %s\n", k == 0 ? "effect" : "screen", d.id);
        for (int i = 0; i < d.params; i++)
            put("param %s %s %g\n", d.id, d.param[i].id, (f64)d.param[i].value[g_param[k][i]]);
    }
    if (at >= n) {
        out[0] = 0;
        return 0;
    }
    return at;
}

void set_defaults(int kind) {
    int c = g_current[kind];
    for (int i = 0; i < MIVO_SHADER_PARAMS; i++) g_param[kind][i] = c >= 0 && i < g_def[c].params ? g_def[c].param[i].def : 0;
}

// The choice file's path; "" while no folder is set (tests and tools that keep no choice).
std::string choice_path() {
    if (g_config_dir.empty()) return "";
    std::string dir = g_config_dir;
    if (dir.back() != '/') dir += '/';
    return dir + "shaders.txt";
}

// The choice file is replaced whole (a temporary renamed over it), so a failed write leaves the
// last choice, never half of one.
// A write that fails leaves the change due: it is told once and tried again (every second and at
// the exit, by the shell) until it is written.
void choice_failed(const std::string &path, int e);

void save_choice() {
    const std::string path = choice_path();
    if (path.empty() || g_choice_unread) {
        g_choice_due = false;
        return;
    }
    g_choice_due = true;
    // On the writer's thread when the shell gave one: the drawing thread never waits on the file.
    if (g_writer) {
        char text[4096];
        int at = snprintf(text, sizeof text, "%s\n", CHOICE_HEADER);
        if (at > 0 && (size_t)at < sizeof text) at += (int)choice_lines(text + at, sizeof text - (size_t)at);
        if (at > 0 && (size_t)at < sizeof text &&
            mivo_file_writer_put(g_writer, g_config_dir.c_str(), path.c_str(), text, (size_t)at))
            return;
    }
    errno = 0;
    bool written = false;
    if (mivo_make_dirs(g_config_dir.c_str())) {
        char text[4096];
        const size_t n = choice_lines(text, sizeof text);
        char tmp[PATH_MAX + MIVO_ATOMIC_TMP_EXTRA];
        FILE *f = mivo_atomic_open(path.c_str(), tmp, sizeof tmp, "wb");
        const bool ok = f && fprintf(f, "%s\n", CHOICE_HEADER) > 0 && fwrite(text, 1, n, f) == n;
        written = f && mivo_atomic_close(f, tmp, path.c_str(), ok);
    }
    if (written) {
        g_choice_due = g_choice_told = g_choice_failed = false;
        g_choice_error = 0;
        return;
    }
    choice_failed(path, errno);
}

// The choice's write failed (error e): due still, logged once until a write succeeds.
void choice_failed(const std::string &path, int e) {
    g_choice_error = e;
    g_choice_failed = true;
    if (g_choice_told) return;
    g_choice_told = true;
    char why[128];
    mivo_log_at(MIVO_LOG_WARNING, "shaders: the choice cannot be written to %s%s: it is tried again\n", path.c_str(),
                mivo_because(g_choice_error, why, sizeof why));
}

void changed(bool write) {
    g_gen++;
    if (write) save_choice();
}

// ---- Build files -----------------------------------------------------------------------------

struct reader {
    const u8 *p;
    size_t n, at;
    bool u32_at(u32 *v) {
        if (n - at < 4 || at > n) return false;
        *v = (u32)p[at] | (u32)p[at + 1] << 8 | (u32)p[at + 2] << 16 | (u32)p[at + 3] << 24;
        at += 4;
        return true;
    }
};

}  // namespace

u32 mivo_shaders_text_hash(const char *text) {
    u32 h = 0x811C9DC5u;
    for (const char *p = text; p && *p; p++)
        if (*p != '\r') h = (h ^ (u8)*p) * 16777619u;
    return h;
}

bool mivo_shaders_read_build(mivo_shader_def *def, const u8 *data, size_t size) {
    if (!def || !data || size < SPV_HEADER || size > MIVO_SHADER_SPV_MAX || memcmp(data, "MVFX", 4) != 0) return false;
    reader r{data, size, 4};
    u32 version, params, stages;
    if (!r.u32_at(&version) || !r.u32_at(&params) || !r.u32_at(&stages)) return false;
    if (version != MIVO_SHADER_SPV_VERSION || params != (u32)def->params || stages > 3) return false;
    for (u32 i = 0; i < params; i++) {
        if (size - r.at < SPV_ID) return false;
        char id[SPV_ID + 1] = {};
        memcpy(id, data + r.at, SPV_ID);
        if (strncmp(id, def->param[i].id, SPV_ID) != 0) return false;
        r.at += SPV_ID;
    }
    u32 *spv[3] = {};
    u32 words[3] = {};
    bool ok = true;
    for (u32 s = 0; s < stages && ok; s++) {
        u32 kind, hash, n;
        ok = r.u32_at(&kind) && r.u32_at(&hash) && r.u32_at(&n) && kind <= 2 && !spv[kind];
        const char *text = ok ? *stage_slot(def, (int)kind) : nullptr;
        ok = ok && text && hash == mivo_shaders_text_hash(text) && n <= (size - r.at) / 4;
        if (!ok) break;
        spv[kind] = (u32 *)mivo_alloc((size_t)n * 4 + 4);
        ok = spv[kind] != nullptr;
        if (!ok) break;
        for (u32 k = 0; k < n; k++) r.u32_at(&spv[kind][k]);
        words[kind] = n;
        ok = mivo_spirv_check(spv[kind], n, SPIRV_FRAGMENT);
    }
    for (int k = 0; k < 3 && ok; k++)
        if (*stage_slot(def, k) && !spv[k]) ok = false;
    if (!ok) {
        for (u32 *w : spv) mivo_free(w);
        return false;
    }
    for (int k = 0; k < 3; k++) {
        mivo_free(def->spv[k]);
        def->spv[k] = spv[k], def->spv_words[k] = words[k];
    }
    return true;
}

namespace {

void read_lines(const char *text, size_t size) {
    for (int k = 0; k < MIVO_SHADER_KINDS; k++) g_current[k] = -1;
    memset(g_param, 0, sizeof g_param);
    if (!text) return;
    size_t at = 0;
    while (at < size) {
        size_t end = at;
        while (end < size && text[end] != '\n') end++;
        char line[256];
        size_t len = std::min(end - at, sizeof line - 1);
        memcpy(line, text + at, len);
        line[len] = 0;
        at = end + 1;
        char word[16], a[64], b[64];
        double v;
        if (sscanf(line, "%15s %63s", word, a) == 2 && (!strcmp(word, "effect") || !strcmp(word, "screen"))) {
            int i = mivo_shaders_find(a);
            if (i < 0) continue;
            int kind = kind_of(g_def[i]);  // the effect decides the kind, not the word
            g_current[kind] = i;
            set_defaults(kind);
        } else if (sscanf(line, "param %63s %63s %lf", a, b, &v) == 3) {
            for (int k = 0; k < MIVO_SHADER_KINDS; k++) {
                int c = g_current[k];
                if (c < 0 || strcmp(g_def[c].id, a) != 0) continue;
                for (int i = 0; i < g_def[c].params; i++)
                    if (!strcmp(g_def[c].param[i].id, b)) g_param[k][i] = nearest(g_def[c].param[i], v);
            }
        }
    }
}

}  // namespace

void mivo_shaders_read_choice(const char *text, size_t size) {
    int was[MIVO_SHADER_KINDS], was_param[MIVO_SHADER_KINDS][MIVO_SHADER_PARAMS];
    memcpy(was, g_current, sizeof was);
    memcpy(was_param, g_param, sizeof was_param);
    read_lines(text, size);
    if (memcmp(was, g_current, sizeof was) != 0 || memcmp(was_param, g_param, sizeof was_param) != 0) changed(true);
}

bool mivo_shaders_save_due(int *error) {
    if (g_choice_due && g_writer) {
        // A write being made after none failed is nothing to tell yet; one that failed stays told
        // while it is made again.
        int e = 0;
        const std::string path = choice_path();
        const int state = mivo_file_writer_state(g_writer, path.c_str(), &e);
        if (state == MIVO_FILE_WRITTEN) {
            g_choice_due = g_choice_told = g_choice_failed = false;
            g_choice_error = 0;
        } else if (state == MIVO_FILE_NOT_WRITTEN) {
            choice_failed(path, e);
            save_choice();
        }
    } else if (g_choice_due) {
        save_choice();
    }
    if (error) *error = g_choice_failed ? g_choice_error : 0;
    return !g_choice_failed;
}

void mivo_shaders_set_writer(mivo_file_writer *w) { g_writer = w; }

size_t mivo_shaders_choice_text(char *out, size_t n) { return out && n ? choice_lines(out, n) : 0; }

void mivo_shaders_set_config_dir(const char *dir) { g_config_dir = dir ? dir : ""; }

void mivo_shaders_reset(void) {
    for (int i = 0; i < g_count; i++) def_free(&g_def[i]);
    g_count = 0;
    g_current[0] = g_current[1] = -1;
    memset(g_param, 0, sizeof g_param);
    g_compiled[0] = g_compiled[1] = -1;
    g_applied = nullptr;
    g_gen++;
}

int mivo_shaders_scan(void) {
    for (int i = 0; i < g_count; i++) def_free(&g_def[i]);
    g_count = 0;
    std::string engine = std::string(mivo_content_engine_scripts()) + "/shaders";
    scan_folder(mivo_content_engine_scripts(), engine.c_str());
    for (int i = 0; i < mivo_modfiles_count(); i++) {
        const char *dir = mivo_modfiles_dir(i);
        if (dir) scan_folder(dir, (std::string(dir) + "/shaders").c_str());
    }
    blob b{};
    const std::string path = choice_path();
    char err[MIVO_PATH_MAX + 200] = "";
    g_choice_unread = false;
    g_choice_due = g_choice_told = g_choice_failed = false;
    if (!path.empty() && blob_read_file_max(&b, path.c_str(), MIVO_FILE_READ_MAX, err, sizeof err)) {
        const size_t skip = mivo_text_start(b.data, b.size, nullptr);
        read_lines((const char *)b.data + skip, b.size - skip);
        blob_free(&b);
    } else {
        // A choice file that is there and cannot be read is left as it is for a later run.
        if (err[0]) {
            g_choice_unread = true;
            mivo_log_at(MIVO_LOG_WARNING, "shaders: %s: no effect is chosen, and this run's choice is not saved\n", err);
        }
        read_lines(nullptr, 0);
    }
    g_gen++;
    return g_count;
}

int mivo_shaders_count(void) { return g_count; }
const mivo_shader_def *mivo_shaders_get(int i) { return i >= 0 && i < g_count ? &g_def[i] : nullptr; }
int mivo_shaders_find(const char *id) {
    for (int i = 0; id && i < g_count; i++)
        if (!strcmp(g_def[i].id, id)) return i;
    return -1;
}
int mivo_shaders_current_of(int kind) { return kind >= 0 && kind < MIVO_SHADER_KINDS ? g_current[kind] : -1; }
int mivo_shaders_current(void) { return g_current[MIVO_SHADER_SCENE]; }

void mivo_shaders_choose(int i) {
    if (i < 0 || i >= g_count) {
        if (g_current[MIVO_SHADER_SCENE] < 0) return;
        mivo_shaders_choose_off(MIVO_SHADER_SCENE);
        return;
    }
    int kind = kind_of(g_def[i]);
    if (g_current[kind] == i) return;
    g_current[kind] = i;
    set_defaults(kind);
    changed(true);
}

void mivo_shaders_choose_off(int kind) {
    if (kind < 0 || kind >= MIVO_SHADER_KINDS) return;
    g_current[kind] = -1;
    memset(g_param[kind], 0, sizeof g_param[kind]);
    changed(true);
}

int mivo_shaders_param_of(int kind, int k) {
    return kind >= 0 && kind < MIVO_SHADER_KINDS && k >= 0 && k < MIVO_SHADER_PARAMS ? g_param[kind][k] : 0;
}

void mivo_shaders_set_param_of(int kind, int k, int v) {
    if (kind < 0 || kind >= MIVO_SHADER_KINDS || g_current[kind] < 0) return;
    const mivo_shader_def &d = g_def[g_current[kind]];
    if (k < 0 || k >= d.params) return;
    int count = d.param[k].count;
    int w = (count + v % count) % count;
    if (g_param[kind][k] == w) return;
    g_param[kind][k] = w;
    changed(true);
}

int mivo_shaders_param(int k) { return mivo_shaders_param_of(MIVO_SHADER_SCENE, k); }
void mivo_shaders_set_param(int k, int v) { mivo_shaders_set_param_of(MIVO_SHADER_SCENE, k, v); }
void mivo_shaders_forget_backend(void) { g_applied = nullptr; }
bool mivo_shaders_available(void) { return g_available; }

bool mivo_shaders_runs(int i) {
    if (!g_available || i < 0 || i >= g_count) return false;
    if (!g_spirv) return true;
    for (u32 *w : g_def[i].spv)
        if (w) return true;
    return false;
}

// ---- Applying the choice ---------------------------------------------------------------------

namespace {

// The chosen effect of a kind: its parameter values, the count returned.
int values_of(int kind, f32 *values) {
    const mivo_shader_def &d = g_def[g_current[kind]];
    for (int i = 0; i < d.params; i++) values[i] = d.param[i].value[g_param[kind][i]];
    return d.params;
}

// Effect c (null: none) as the kind's on the back end, in the code it takes; false with the back
// end's message.
bool set_effect(mivo_backend *be, int kind, const mivo_shader_def *d, const f32 *values, char *err, size_t n) {
    mivo_gfx_effect fx{};
    if (d) {
        fx.shade = d->shade, fx.post = d->post, fx.screen = d->screen;
        for (int k = 0; k < 3; k++) fx.spv[k] = d->spv[k], fx.spv_words[k] = d->spv_words[k];
        fx.params = d->params;
        for (int i = 0; i < d->params; i++) fx.param_name[i] = d->param[i].id, fx.param[i] = values[i];
    }
    return mivo_backend_set_effect(be, kind, d ? &fx : nullptr, err, n);
}

bool has_spirv(const mivo_shader_def &d) { return d.spv[0] || d.spv[1] || d.spv[2]; }

}  // namespace

void mivo_shaders_sync(mivo_backend *be, f64 seconds) {
    g_es2 = false;
    if (!be) {
        g_available = false;
        return;
    }
    g_spirv = mivo_backend_effect_code(be) == MIVO_GFX_EFFECT_SPIRV;
    if (!mivo_backend_effects_run(be)) {
        g_available = false, g_es2 = true;
        return;
    }
    g_available = true;
    if (g_applied == be && g_applied_gen == g_gen) {
        mivo_backend_set_time(be, seconds);
        return;
    }
    bool same = g_applied == be;
    for (int kind = 0; kind < MIVO_SHADER_KINDS; kind++) {
        char err[512] = "";
        int c = g_current[kind];
        if (c < 0) {
            set_effect(be, kind, nullptr, nullptr, err, sizeof err);
            g_compiled[kind] = -1;
            continue;
        }
        f32 values[MIVO_SHADER_PARAMS] = {};
        int n = values_of(kind, values);
        if (same && mivo_backend_effect_on(be, kind) && g_compiled[kind] == c) {
            mivo_backend_set_effect_params(be, kind, values, n);
            continue;
        }
        if (g_spirv && !has_spirv(g_def[c])) {
            set_effect(be, kind, nullptr, nullptr, err, sizeof err);
            g_compiled[kind] = -1;
            printf("shaders: %s has no Vulkan build (tools/vk_effect.py): off under Vulkan\n", g_def[c].id);
            continue;
        }
        if (set_effect(be, kind, &g_def[c], values, err, sizeof err)) {
            printf("shaders: %s on (%s shader)\n", g_def[c].id, kind == MIVO_SHADER_SCENE ? "scene" : "screen");
            g_compiled[kind] = c;
        } else {
            mivo_log_at(MIVO_LOG_ERROR, "shaders: %s: %s\n", g_def[c].id, err);
            g_current[kind] = -1;
            memset(g_param[kind], 0, sizeof g_param[kind]);
            g_compiled[kind] = -1;
            g_gen++;
        }
    }
    g_applied = be;
    g_applied_gen = g_gen;
    mivo_backend_set_time(be, seconds);
}

u32 mivo_shaders_fold(u32 h) {
    for (int i = 0; i < g_count; i++) h = mivo_fnv(h, g_def[i].id, strlen(g_def[i].id) + 1);
    h = mivo_fnv(h, g_current, sizeof g_current);
    h = mivo_fnv(h, g_param, sizeof g_param);
    u8 flags[3] = {g_available, g_es2, g_spirv};
    return mivo_fnv(h, flags, sizeof flags);
}

int mivo_shaders_page_rows(mivo_page_row *rows, int max, char *title, size_t title_size) {
    if (title && title_size) snprintf(title, title_size, "SHADERS");
    int n = 0;
    auto row = [&]() -> mivo_page_row * {
        if (!rows || n >= max) return nullptr;
        mivo_page_row *r = &rows[n++];
        memset(r, 0, sizeof *r);
        r->setting = -1;
        return r;
    };
    if (!g_available)
        if (mivo_page_row *r = row()) {
            r->kind = MIVO_PAGE_HEADER;
            copy_text(r->label, sizeof r->label,
                      g_es2 ? "NEEDS OPENGL ES 3.0, OPENGL 3.3 OR VULKAN" : "NEEDS THE OPENGL OR VULKAN RENDERER");
        }
    // With nothing installed the page says so, rather than offering OFF alone.
    if (g_count == 0)
        if (mivo_page_row *r = row()) r->kind = MIVO_PAGE_HEADER, copy_text(r->label, sizeof r->label, "NO EFFECT IS INSTALLED: MODS BRING THEM");
    for (int kind = 0; kind < MIVO_SHADER_KINDS; kind++) {
        if (mivo_page_row *r = row()) r->kind = MIVO_PAGE_HEADER, copy_text(r->label, sizeof r->label, kind ? "SCREEN" : "SCENE");
        if (mivo_page_row *r = row()) {
            r->kind = MIVO_PAGE_ACTION, r->choice = true, r->enabled = true, r->marked = g_current[kind] < 0;
            copy_text(r->label, sizeof r->label, "OFF");
            copy_text(r->action, sizeof r->action, kind ? "shader_soff" : "shader_off");
            copy_text(r->help, sizeof r->help, kind ? "SCREEN OFF" : "SCENE OFF");
        }
        for (int i = 0; i < g_count; i++) {
            if (kind_of(g_def[i]) != kind) continue;
            mivo_page_row *r = row();
            if (!r) break;
            r->kind = MIVO_PAGE_ACTION, r->choice = true, r->marked = g_current[kind] == i;
            r->enabled = !g_spirv || mivo_shaders_runs(i);
            copy_text(r->label, sizeof r->label, g_def[i].name);
            snprintf(r->action, sizeof r->action, "shader_%d", i % MIVO_SHADERS_MAX);
        }
    }
    for (int kind = 0; kind < MIVO_SHADER_KINDS; kind++) {
        int c = g_current[kind];
        if (c < 0 || g_def[c].params == 0) continue;
        if (mivo_page_row *r = row()) r->kind = MIVO_PAGE_HEADER, copy_text(r->label, sizeof r->label, g_def[c].name);
        for (int i = 0; i < g_def[c].params; i++) {
            mivo_page_row *r = row();
            if (!r) break;
            const mivo_shader_param &p = g_def[c].param[i];
            r->kind = MIVO_PAGE_OPTION, r->enabled = true;
            copy_text(r->label, sizeof r->label, p.label);
            snprintf(r->option, sizeof r->option, "shader_%c%d", kind ? 'q' : 'p', i);
            r->choice_count = p.count;
            for (int v = 0; v < p.count; v++) copy_text(r->choices[v], sizeof r->choices[v], p.text[v]);
        }
    }
    return n;
}

// ---- Building for Vulkan ---------------------------------------------------------------------

namespace {

// Runs argv[0] from the search path with the argument vector, no shell; the exit status, or -1
// when it could not start or did not exit normally.
int run_tool(const char *const *argv) {
    fflush(stdout);
    pid_t pid;
    int rc = posix_spawnp(&pid, argv[0], nullptr, nullptr, const_cast<char *const *>(argv), environ);
    if (rc != 0) return -1;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void report_to(mivo_shaders_report report, void *user, const char *fmt, ...) MIVO_PRINTF(3, 4);
void report_to(mivo_shaders_report report, void *user, const char *fmt, ...) {
    char msg[1400];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(msg, sizeof msg, fmt, ap);
    va_end(ap);
    if (report) report(user, 0, msg);
}

// A path the tool reads as a path, never as an option.
std::string as_operand(const char *p) { return p[0] == '-' ? std::string("./") + p : std::string(p); }

}  // namespace

int mivo_shaders_build_vulkan(const char *tool, const char *mod_dir, mivo_shaders_report report, void *user) {
    if (!mod_dir) return 0;
    char folder[MIVO_PATH_MAX];
    if (!mivo_fmt(folder, sizeof folder, "%s/shaders", mod_dir)) return 0;
    std::vector<std::string> names = list_descriptors(folder);
    if (names.empty()) return 0;
    struct stat st;
    if (!tool || !*tool || stat(tool, &st) != 0) {
        report_to(report, user, "the effects are not built for Vulkan (OpenGL alone): %.1000s is not there",
                  tool && *tool ? tool : "tools/vk_effect.py");
        return -1;
    }
    if (strpbrk(tool, "\"%") || strpbrk(folder, "\"%")) {
        report_to(report, user, "the effects are not built for Vulkan (OpenGL alone): a path holds a quote or a shell character");
        return -1;
    }
    std::string tool_arg = as_operand(tool);
    int built = 0;
    for (const std::string &file : names) {
        std::string id = file.substr(0, file.size() - 4);
        if (!valid_id(id.c_str())) {
            report_to(report, user, "shaders/%.63s is not built for Vulkan (OpenGL alone): its name is not an effect id",
                      file.c_str());
            continue;
        }
        std::string desc = as_operand((std::string(folder).substr(0, 1100) + "/" + file).c_str());
        const char *argv[4] = {"python3", tool_arg.c_str(), desc.c_str(), nullptr};
        if (run_tool(argv) != 0) {
            report_to(report, user, "shaders/%.63s is not built for Vulkan (OpenGL alone): the tool failed (it needs python3 and glslc)",
                      file.c_str());
            continue;
        }
        built++;
    }
    return built;
}
