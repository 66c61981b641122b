// layout.cpp -- the engine data-file cache (96 entries, each parse remembered, evicted files kept
// until the loop releases them between frames, or the reset) and the layout-key cache (1024
// open-addressed slots keyed by FNV-1a).
#include "script/layout.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "format/lang.h"
#include "game/region.h"
#include "script/content.h"
#include "script/mods.h"

// Every mod's extension file fits beside the base file and the engine's own.
static_assert(MIVO_MENU_FILES >= MIVO_MODS_MAX + 2, "a menu's sources hold every mod's extension");

namespace {

u32 g_files_generation = 0;  // raised by every reset and release: users keep caches keyed on it

// ---- Data files ------------------------------------------------------------------------------

enum { PATH_MAX_CHARS = 1199, REL_MAX_CHARS = 95 };

struct file_entry {
    std::string path;
    mvdt *f;
};

std::vector<file_entry> g_files;   // at most MIVO_DATA_FILES, oldest first
std::vector<mvdt *> g_retired;     // files whose entry was reused: still owned until released

// The cached parse of one resolved path.
const mvdt *open_path(const char *path) {
    if (strlen(path) > PATH_MAX_CHARS) return nullptr;
    for (const file_entry &e : g_files)
        if (e.path == path) return e.f;
    char err[512];
    mvdt *f = mvdt_load(path, err, sizeof err);
    if (!f && err[0]) mivo_log_at(MIVO_LOG_ERROR, "menu: %s\n", err);
    if ((int)g_files.size() < MIVO_DATA_FILES) {
        g_files.push_back({path, f});
    } else {
        // The last entry is reused; its file may still be held by a page or menu.
        file_entry &last = g_files.back();
        if (last.f) g_retired.push_back(last.f);
        last.path = path;
        last.f = f;
    }
    return f;
}

// A name inside a data folder: no backslash, no "..", not absolute; menus also refuse "/".
bool safe_name(const char *name, bool menu) {
    if (!name || !*name || name[0] == '/') return false;
    if (menu) return mivo_code_names_file(name);
    return !strchr(name, '\\') && !strstr(name, "..");
}

const mvdt *open_rel(const char *folder, const char *name) {
    char rel[REL_MAX_CHARS + 2];
    int k = snprintf(rel, sizeof rel, "%s/%s.mvdt", folder, name);
    if (k < 0 || k > REL_MAX_CHARS) return nullptr;
    char path[PATH_MAX_CHARS + 2];
    if (!mivo_engine_file(rel, path, sizeof path)) return nullptr;
    return open_path(path);
}

// "<dir>/data/<rel>.mvdt" of one folder (a mod's or the engine's), looked up directly rather
// than through the overlay; never a file that leads out of that folder.
const mvdt *open_in(const char *dir, const char *rel) {
    char path[PATH_MAX_CHARS + 2];
    int k = snprintf(path, sizeof path, "%s/data/%s.mvdt", dir, rel);
    if (k < 0 || k > PATH_MAX_CHARS) return nullptr;
    if (mivo_path_leads_out(dir, path)) {
        mivo_log_at(MIVO_LOG_ERROR, "menu: %s leads out of its folder: not read\n", path);
        return nullptr;
    }
    return open_path(path);
}

const mvdt *open_extend(const char *dir, const char *name) {
    char rel[REL_MAX_CHARS + 2];
    int k = snprintf(rel, sizeof rel, "menus/extend/%s", name);
    return k >= 0 && k <= REL_MAX_CHARS ? open_in(dir, rel) : nullptr;
}

// ---- Layout keys -----------------------------------------------------------------------------

struct lay_slot {
    char name[MIVO_LAY_NAME];
    s16 v[MIVO_LAY_MAX];
    u8 n;
    u8 anchor;
    bool found;
    bool used;
};

lay_slot g_slots[MIVO_LAY_SLOTS];
int g_stamp = -1;
const s16 g_zeros[MIVO_LAY_MAX] = {};

// Reads `key` of the [sec] blocks of one layout file into s; false when no block has it.
bool read_file(const mvdt *f, const char *file, const char *sec, const char *key, lay_slot *s) {
    if (!f) return false;
    char variant[MIVO_LAY_NAME + 16];
    snprintf(variant, sizeof variant, "%s@%s", key, mivo_region_name(mivo_region_get()));
    int at = -1;
    const char *found = nullptr;
    for (const char *k : {(const char *)variant, key}) {
        for (int i = mvdt_section_next(f, -1, sec); i >= 0; i = mvdt_section_next(f, i, sec))
            if (mvdt_has(f, i, k)) {
                at = i;
                found = k;
                break;
            }
        if (found) break;
    }
    if (!found) return false;
    // Painters index values at fixed positions: past the count they must read zeros.
    memset(s->v, 0, sizeof s->v);
    s->n = 0;
    s->anchor = 0;
    int count = mvdt_count(f, at, found);
    for (int i = 0; i < count && s->n < MIVO_LAY_MAX; i++) {
        char word[MVDT_INT_CHARS + 1] = "";
        mvdt_text_at(f, at, found, i, word, sizeof word);
        char *end = nullptr;
        errno = 0;
        long v = strtol(word, &end, 0);
        if (end != word && *end == 0) {
            // 16 bits, signed or not (0xFFFF is -1): a value past them is refused, never cut.
            if (errno == ERANGE || v < INT16_MIN || v > UINT16_MAX) {
                mivo_log_at(MIVO_LOG_ERROR, "layout: %s [%s] %s: \"%s\" is outside %d .. %d (16 bits)\n", file, sec, found,
                            word, INT16_MIN, UINT16_MAX);
                break;
            }
            s->v[s->n++] = (s16)(u16)(unsigned long)v;
            continue;
        }
        bool anchor = i == 0;
        u8 bits = 0;
        for (const char *p = word; anchor && *p; p++) {
            switch (*p) {
            case 'l': bits |= MIVO_LAY_X_L; break;
            case 'r': bits |= MIVO_LAY_X_R; break;
            case 't': bits |= MIVO_LAY_Y_T; break;
            case 'b': bits |= MIVO_LAY_Y_B; break;
            case 'c': break;
            default: anchor = false;
            }
        }
        if (anchor) {
            s->anchor = bits;
            continue;
        }
        mivo_log_at(MIVO_LOG_ERROR, "layout: %s [%s] %s: \"%s\" is not a number\n", file, sec, found, word);
        break;
    }
    return true;
}

// Reads `key` of [sec] from one set of layout files ("ja" or "intl"): every enabled mod's file of
// the set in load order, then the engine's own; the first that has the key fills s. A mod's file
// holds only the keys it changes or adds (the pictures' cells of the art it names, say): the
// rest still come from the engine's.
bool read_set(const char *set, const char *sec, const char *key, lay_slot *s) {
    char rel[32];
    snprintf(rel, sizeof rel, "layout/%s", set);
    for (int i = 0; i < mivo_modfiles_count(); i++)
        if (const char *dir = mivo_modfiles_dir(i))
            if (read_file(open_in(dir, rel), rel, sec, key, s)) return true;
    return read_file(open_in(mivo_content_engine_scripts(), rel), rel, sec, key, s);
}

const lay_slot *lookup(const char *name, bool quiet) {
    if (!name) return nullptr;
    int stamp = (int)((((u32)mivo_content_generation() << 8) & 0x0FFFFF00u) |
                      ((u32)mivo_region_get() << 4) | (u32)mivo_lang());
    if (stamp != g_stamp) {
        memset(g_slots, 0, sizeof g_slots);
        g_stamp = stamp;
    }
    size_t len = strlen(name);
    if (len >= MIVO_LAY_NAME) return nullptr;  // outside the cache's names: missing, silently
    u32 h = mivo_fnv(MIVO_FNV_BASIS, name, len);
    for (int probe = 0; probe < MIVO_LAY_SLOTS; probe++) {
        lay_slot *s = &g_slots[(h + (u32)probe) & (MIVO_LAY_SLOTS - 1)];
        if (s->used) {
            if (strcmp(s->name, name) == 0) return s;
            continue;
        }
        s->used = true;
        memcpy(s->name, name, len + 1);
        const char *dot = strchr(name, '.');
        if (!dot) return s;
        char sec[MIVO_LAY_NAME];
        memcpy(sec, name, (size_t)(dot - name));
        sec[dot - name] = 0;
        const char *key = dot + 1;
        s->found = (mivo_lay_ja() && read_set("ja", sec, key, s)) || read_set("intl", sec, key, s);
        if (!s->found && !quiet) mivo_log_at(MIVO_LOG_WARNING, "layout: no %s in scripts/data/layout\n", name);
        return s;
    }
    return nullptr;  // every slot holds another key
}

const s16 *values(const lay_slot *s, int *n) {
    if (n) *n = s && s->found ? s->n : 0;
    return s && s->found ? s->v : nullptr;
}

// The name of a format, or empty when it does not fit the cache's names.
bool format_name(char (&out)[MIVO_LAY_NAME + 1], const char *fmt, va_list ap) {
    int k = vsnprintf(out, sizeof out, fmt, ap);
    return k >= 0 && k < MIVO_LAY_NAME;
}

}  // namespace

const mvdt *mivo_data_file(const char *name) { return safe_name(name, false) ? open_rel("data", name) : nullptr; }

const mvdt *mivo_asset_file(const char *name) { return safe_name(name, false) ? open_rel("assets", name) : nullptr; }

const mvdt *mivo_menu_file(const char *name) {
    if (!safe_name(name, true)) return nullptr;
    char menu[REL_MAX_CHARS + 2];
    int k = snprintf(menu, sizeof menu, "menus/%s", name);
    return k >= 0 && k <= REL_MAX_CHARS ? open_rel("data", menu) : nullptr;
}

int mivo_menu_files(const char *name, mivo_menu_source *out) {
    const mvdt *base = mivo_menu_file(name);
    if (!base || !out) return 0;
    int n = 0;
    out[n++] = {base, nullptr};
    if (const mvdt *f = open_extend(mivo_content_engine_scripts(), name)) out[n++] = {f, nullptr};
    // Taken from the first mod in load order, so that were the room ever short the mods that
    // matter most would be kept; handed out lowest priority first.
    const int first = n;
    for (int i = 0; i < mivo_modfiles_count() && n < MIVO_MENU_FILES; i++) {
        const char *dir = mivo_modfiles_dir(i);
        if (!dir) continue;
        if (const mvdt *f = open_extend(dir, name)) out[n++] = {f, mivo_modfiles_name(i)};
    }
    std::reverse(out + first, out + n);
    return n;
}

void mivo_menu_files_reset(void) {
    for (file_entry &e : g_files) mvdt_free(e.f);
    for (mvdt *f : g_retired) mvdt_free(f);
    g_files.clear();
    g_retired.clear();
    g_files_generation++;
    mivo_lay_reset();
}

int mivo_data_files_release(void) {
    int freed = (int)g_retired.size();
    for (mvdt *f : g_retired) mvdt_free(f);
    g_retired.clear();
    if (freed) g_files_generation++;
    return freed;
}

u32 mivo_data_files_generation(void) { return g_files_generation; }

const s16 *mivo_lay(const char *name, int *n) { return values(lookup(name, false), n); }

const s16 *mivo_lay_quiet(const char *name, int *n) { return values(lookup(name, true), n); }

const s16 *mivo_layv(const char *name) {
    const s16 *v = mivo_lay(name, nullptr);
    return v ? v : g_zeros;
}

const s16 *mivo_layvf(const char *fmt, ...) {
    char name[MIVO_LAY_NAME + 1];
    va_list ap;
    va_start(ap, fmt);
    bool ok = format_name(name, fmt, ap);
    va_end(ap);
    return ok ? mivo_layv(name) : g_zeros;
}

const s16 *mivo_layf(int *n, const char *fmt, ...) {
    char name[MIVO_LAY_NAME + 1];
    va_list ap;
    va_start(ap, fmt);
    bool ok = format_name(name, fmt, ap);
    va_end(ap);
    if (ok) return mivo_lay(name, n);
    if (n) *n = 0;
    return nullptr;
}

int mivo_lay_i(const char *name, int i) {
    int n = 0;
    const s16 *v = mivo_lay(name, &n);
    return v && i >= 0 && i < n ? v[i] : 0;
}

int mivo_lay_anchor(const char *name) {
    const lay_slot *s = lookup(name, false);
    return s && s->found ? s->anchor : 0;
}

bool mivo_lay_ja(void) { return mivo_edition_get()->art == MIVO_ART_JA; }

void mivo_lay_reset(void) {
    memset(g_slots, 0, sizeof g_slots);
    g_stamp = -1;
}

mivo_lay_frame mivo_lay_frame_make(int w, int top, int bottom) {
    mivo_lay_frame f{};
    f.w = w;
    f.top = top;
    f.bottom = bottom;
    f.x[0] = (w - 512) / 2;
    f.x[1] = 0;
    f.x[2] = w - 512;
    f.y[0] = 0;
    f.y[1] = top;
    f.y[2] = bottom - 256;
    return f;
}

int mivo_lay_ax(int anchor, int x, mivo_lay_frame f) {
    if (anchor & MIVO_LAY_X_L) return x + f.x[1];
    if (anchor & MIVO_LAY_X_R) return x + f.x[2];
    return x + f.x[0];
}

int mivo_lay_ay(int anchor, int y, mivo_lay_frame f) {
    if (anchor & MIVO_LAY_Y_T) return y + f.y[1];
    if (anchor & MIVO_LAY_Y_B) return y + f.y[2];
    return y + f.y[0];
}

int mivo_lay_x(const char *name, int i, mivo_lay_frame f) {
    const lay_slot *s = lookup(name, false);
    if (!s || !s->found) return f.x[0];
    return mivo_lay_ax(s->anchor, i >= 0 && i < s->n ? s->v[i] : 0, f);
}

int mivo_lay_y(const char *name, int i, mivo_lay_frame f) {
    const lay_slot *s = lookup(name, false);
    if (!s || !s->found) return f.y[0];
    return mivo_lay_ay(s->anchor, i >= 0 && i < s->n ? s->v[i] : 0, f);
}
