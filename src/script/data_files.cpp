// data_files.cpp -- the data-file cache and the layout keys. A file's parse result, "none"
// included, is kept for the run, so a file is read at most once per path; a layout key, found
// or missing, is kept in a fixed open-addressing table cleared whenever the content
// generation, the edition or the data language changes, so a lookup after the first is one
// hash and a short probe without allocation.
#include "script/data_files.h"

#include "format/lang.h"
#include "game/region.h"
#include "script/content.h"
#include "script/mods.h"
#include "script/mvdt.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

enum { PATH_MAX_BYTES = 1200 };

// An entry with used set and f null is a remembered miss: the file was absent or failed to parse,
// and it is not tried again until a reset or until this entry is reused.
struct file_entry {
    std::string path;
    mvdt *f = nullptr;
    bool used = false;
};
file_entry g_files[MIVO_DATA_FILES];
u32 g_files_generation;

// The whole path is the key, so the same file name under two mod folders takes two entries. A hit
// returns the stored pointer even when it is null.
const mvdt *open_path(const char *path) {
    for (file_entry &e : g_files)
        if (e.used && e.path == path) return e.f;
    file_entry *slot = nullptr;
    for (file_entry &e : g_files)
        if (!e.used) {
            slot = &e;
            break;
        }
    // Entries fill from the front, so once the table is full each new path replaces the same last
    // entry while the others stay. The old parse is freed here, and raising the generation tells
    // holders of its pointer to drop it.
    if (!slot) {  // all taken: the last entry makes room
        slot = &g_files[MIVO_DATA_FILES - 1];
        mvdt_free(slot->f);
        g_files_generation++;
        *slot = file_entry{};
    }
    char err[256] = "";
    mvdt *f = nullptr;
    // The probe separates a missing file from a broken one: a missing file is stored as null
    // without a message, while a file that opens but does not parse is logged.
    if (FILE *probe = fopen(path, "rb")) {
        fclose(probe);
        f = mvdt_load(path, err, sizeof err);
        if (!f && err[0]) mivo_log_at(MIVO_LOG_ERROR, "menu: %s\n", err);
    }
    slot->path = path;
    slot->f = f;
    slot->used = true;
    return f;
}

const mvdt *open_rel(const char *folder, const char *name) {
    if (!name) return nullptr;
    char rel[96], path[PATH_MAX_BYTES];
    int k = snprintf(rel, sizeof rel, "%s/%s.mvdt", folder, name);
    // A name that does not fit is refused rather than cut, since a cut path could name another
    // file. Nothing is cached for it.
    if (k < 0 || k >= (int)sizeof rel) return nullptr;
    if (!mivo_engine_file(rel, path, sizeof path)) return nullptr;
    return open_path(path);
}

// ---- Layout keys -----------------------------------------------------------------------------

struct lay_slot {
    // A slot with used set and found clear records a missing key, so later lookups neither read
    // the files nor log again.
    char name[MIVO_LAY_NAME];
    s16 v[MIVO_LAY_MAX];
    u8 n;
    bool found, used;
};
lay_slot g_slots[MIVO_LAY_SLOTS];
int g_stamp = -1;
const s16 ZEROS[MIVO_LAY_MAX] = {};

// Reads key (or its region variant) of section sec from one file into s; false when absent.
bool read_key(const mvdt *f, const char *file, const char *sec, const char *key, lay_slot *s) {
    if (!f) return false;
    char variant[MIVO_LAY_NAME + 16];
    snprintf(variant, sizeof variant, "%s@%s", key, mivo_region_name(mivo_region_get()));
    const char *names[2] = {variant, key};
    // The whole file is searched for the region variant before the plain key, so a variant in a
    // later section of the same name still beats a plain key in an earlier one. Within one pass
    // the first match wins.
    for (const char *want : names) {
        for (int sc = mvdt_section(f, sec); sc >= 0; sc = mvdt_section_next(f, sc, sec)) {
            int keys = mvdt_keys(f, sc);
            for (int i = 0; i < keys; i++) {
                char kn[MIVO_LAY_NAME + 16];
                if (!mvdt_key_name(f, sc, i, kn, sizeof kn) || strcmp(kn, want) != 0) continue;
                s->n = 0;
                int words = mvdt_key_count(f, sc, i);
                for (int j = 0; j < words && s->n < MIVO_LAY_MAX; j++) {
                    s64 num = 0;
                    char w[32] = "";
                    int kind = mvdt_key_value(f, sc, i, j, &num, w, sizeof w);
                    if (kind != MVDT_INT) {
                        char *end = nullptr;
                        num = strtoll(w, &end, 0);
                        if (!w[0] || *end) {
                            // A first word made only of the letters l, r, t, b and c is skipped
                            // without being stored: "lt 10 20" gives n = 2 and the values 10, 20.
                            // The same word in a later position is an error.
                            bool anchor = j == 0 && strspn(w, "lrtbc") == strlen(w);
                            if (!anchor) {
                                mivo_log_at(MIVO_LOG_ERROR, "layout: %s [%s] %s: \"%s\" is not a number\n", file, sec,
                                            want, w);
                                // The key exists, so this still answers true: the values before
                                // the bad word are kept and neither the plain key nor the other
                                // layout file is tried.
                                return true;
                            }
                            continue;
                        }
                    }
                    // Only the low 16 bits are kept, so 65535 is stored as -1.
                    s->v[s->n++] = (s16)(u16)num;
                }
                return true;
            }
        }
    }
    return false;
}

lay_slot *lookup(const char *name, bool quiet) {
    if (!name) return nullptr;
    // The generation sits above bit 8, the region from bit 4 and the language at the bottom:
    // generation 3, region 1, language 2 give 0x312. A change in one of them empties the table,
    // because the stored values depend on all three.
    int stamp = (int)(((mivo_content_generation() << 8) & 0x0FFFFF00u) | ((u32)mivo_region_get() << 4) | (u32)mivo_lang());
    if (stamp != g_stamp) {
        memset(g_slots, 0, sizeof g_slots);
        g_stamp = stamp;
    }
    size_t len = strlen(name);
    u32 h = mivo_fnv(MIVO_FNV_BASIS, name, len);
    for (int probe = 0; probe < MIVO_LAY_SLOTS; probe++) {
        // The mask works as a modulo only while MIVO_LAY_SLOTS is a power of two. A hash ending at
        // slot 1023 goes on to slots 0, 1 and so on; the first unused slot proves that the name is
        // not stored.
        lay_slot &s = g_slots[(h + (u32)probe) & (MIVO_LAY_SLOTS - 1)];
        if (s.used) {
            if (strcmp(s.name, name) == 0) return &s;
            continue;
        }
        if (len >= MIVO_LAY_NAME) return nullptr;  // no room to remember it: missing, silently
        // The slot is claimed before the files are read, so a failed lookup is remembered too. The
        // warning belongs to this first lookup: if it was a quiet one, later lookups of the same
        // name find the slot and log nothing.
        s.used = true;
        memcpy(s.name, name, len + 1);
        const char *dot = strchr(name, '.');
        if (!dot || dot - name > 47) return &s;
        // The split is at the first dot, so "title.logo.x" is key "logo.x" of section "title".
        std::string sec(name, (size_t)(dot - name));
        if (mivo_edition_get()->art == MIVO_ART_JA)
            s.found = read_key(mivo_data_file("layout/ja"), "layout/ja", sec.c_str(), dot + 1, &s);
        if (!s.found) s.found = read_key(mivo_data_file("layout/intl"), "layout/intl", sec.c_str(), dot + 1, &s);
        if (!s.found && !quiet) mivo_log_at(MIVO_LOG_WARNING, "layout: no %s in scripts/data/layout\n", name);
        return &s;
    }
    return nullptr;
}

// The pointer leads into the cache slot itself, so it must not be kept across a cache clear. A
// found key without values gives a non-null pointer and count 0.
const s16 *values(const char *name, int *n, bool quiet) {
    const lay_slot *s = lookup(name, quiet);
    bool found = s && s->found;
    if (n) *n = found ? s->n : 0;
    return found ? s->v : nullptr;
}

}  // namespace

const mvdt *mivo_data_file(const char *name) { return open_rel("data", name); }

const mvdt *mivo_menu_file(const char *name) {
    if (!name) return nullptr;
    char rel[96];
    int k = snprintf(rel, sizeof rel, "menus/%s", name);
    return k < 0 || k >= (int)sizeof rel ? nullptr : open_rel("data", rel);
}

int mivo_menu_files(const char *name, mivo_menu_source *out) {
    const mvdt *base = mivo_menu_file(name);
    if (!base || !out) return 0;
    int n = 0;
    out[n++] = {base, nullptr};
    std::string rel = std::string("data/menus/extend/") + name + ".mvdt";
    // The path is built from the engine's own folder and skips the overlay, so a mod's file of the
    // same name does not replace this one but joins as a source of its own below.
    if (const mvdt *f = open_path((std::string(mivo_content_engine_scripts()) + "/" + rel).c_str()))
        out[n++] = {f, nullptr};
    // Counting down puts the first mod in load order last, where it has the highest priority. The
    // caller's array must hold MIVO_MENU_FILES entries.
    for (int i = mivo_modfiles_count() - 1; i >= 0 && n < MIVO_MENU_FILES; i--) {
        const char *dir = mivo_modfiles_dir(i);
        if (!dir) continue;
        if (const mvdt *f = open_path((std::string(dir) + "/" + rel).c_str())) out[n++] = {f, mivo_modfiles_name(i)};
    }
    return n;
}

void mivo_menu_files_reset(void) {
    for (file_entry &e : g_files) {
        mvdt_free(e.f);
        e = file_entry{};
    }
    g_files_generation++;
    mivo_lay_reset();
}

u32 mivo_data_files_generation(void) { return g_files_generation; }

bool mivo_menu_condition(const mvdt *f, int sec, const char *key, bool all_unlocked, bool *ok) {
    int words = mvdt_count(f, sec, key);
    if (words < 0) return true;
    char w[3][24] = {"", "", ""};
    for (int i = 0; i < words && i < 3; i++) mvdt_text_at(f, sec, key, i, w[i], sizeof w[i]);
    bool invert = strcmp(w[0], "not") == 0;
    const char *cond = invert ? w[1] : w[0];
    bool rows = strcmp(cond, "has_rows") == 0;  // needs a menu list: false here
    // The exact word count is part of the check: "all_unlocked" needs 1, "not all_unlocked" 2 and
    // "not has_rows x" 3.
    int need = (invert ? 2 : 1) + (rows ? 1 : 0);
    static const char *const KNOWN[] = {"two_pads", "any_cleared", "all_unlocked", "disc_options",
                                        "tells_bluetooth", "bluetooth"};
    bool known = rows;
    for (const char *k : KNOWN) known = known || strcmp(cond, k) == 0;
    if (!known || words != need) {
        mivo_log_at(MIVO_LOG_ERROR, "menu: condition %s: a condition: [not] two_pads, any_cleared, all_unlocked, "
                                    "disc_options, tells_bluetooth, bluetooth or has_rows <list>\n", key);
        if (ok) *ok = false;
        return false;
    }
    // The other known conditions count as false before the inversion, so "not two_pads" answers
    // true here.
    bool v = strcmp(cond, "all_unlocked") == 0 && all_unlocked;
    return invert ? !v : v;
}

const s16 *mivo_lay(const char *name, int *n) { return values(name, n, false); }
const s16 *mivo_lay_quiet(const char *name, int *n) { return values(name, n, true); }

const s16 *mivo_layv(const char *name) {
    // A found key can also be read up to MIVO_LAY_MAX: its slot was zeroed before filling, so
    // entries past its count are 0.
    const s16 *v = values(name, nullptr, false);
    return v ? v : ZEROS;
}

int mivo_lay_i(const char *name, int i) {
    int n = 0;
    const s16 *v = values(name, &n, false);
    return v && i >= 0 && i < n ? v[i] : 0;
}

void mivo_lay_reset(void) {
    memset(g_slots, 0, sizeof g_slots);
    g_stamp = -1;
}
