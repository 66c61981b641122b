// layout.cpp -- data files by name and the layout key cache.
#include "script/layout.h"

#include "game/region.h"
#include "script/content.h"
#include "script/mvdt.h"

#include <cstdio>
#include <cstring>

namespace {

struct data_slot {
    char name[64];
    mvdt *file;   // null: absent (remembered so that it is not looked for again)
};
data_slot g_files[MIVO_DATA_FILES_MAX];
int g_file_count;

struct lay_slot {
    char key[MIVO_LAY_KEY_CHARS];
    s16 v[MIVO_LAY_VALUES_MAX];
    int n;           // -1: the key is missing
    bool reported;   // the missing key was logged
};
lay_slot g_lay[MIVO_LAY_KEYS_MAX];
int g_lay_count;
const s16 g_zero[MIVO_LAY_VALUES_MAX] = {};

const char *region_suffix() {
    switch (mivo_region_get()) {
    case 1: return "ntsc";
    case 2: return "ja";
    default: return "pal";
    }
}

// Reads the key's values: the edition's variant first, then the key itself.
int read_key(const char *key, s16 *out) {
    const char *dot = strchr(key, '.');
    if (!dot || dot == key || !dot[1]) return -1;
    const mvdt *f = mivo_data_file("layout");
    char section[MIVO_LAY_KEY_CHARS];
    size_t sl = (size_t)(dot - key);
    if (sl >= sizeof section) return -1;
    memcpy(section, key, sl);
    section[sl] = 0;
    int sec = mvdt_section(f, section);
    if (sec < 0) return -1;
    char variant[MIVO_LAY_KEY_CHARS + 8];
    snprintf(variant, sizeof variant, "%s@%s", dot + 1, region_suffix());
    const char *names[2] = {variant, dot + 1};
    for (const char *name : names) {
        s64 v[MIVO_LAY_VALUES_MAX];
        int n = mvdt_ints(f, sec, name, v, MIVO_LAY_VALUES_MAX);
        if (n < 0) continue;
        for (int i = 0; i < n; i++) out[i] = (s16)(v[i] < -32768 ? -32768 : v[i] > 32767 ? 32767 : v[i]);
        return n;
    }
    return -1;
}

lay_slot *find(const char *key, bool report) {
    if (!key || strlen(key) >= MIVO_LAY_KEY_CHARS) return nullptr;
    lay_slot *s = nullptr;
    for (int i = 0; i < g_lay_count; i++)
        if (strcmp(g_lay[i].key, key) == 0) { s = &g_lay[i]; break; }
    static lay_slot spill;  // a key past the table's room is read afresh each time
    if (!s) {
        s = g_lay_count < MIVO_LAY_KEYS_MAX ? &g_lay[g_lay_count++] : &spill;
        *s = {};
        snprintf(s->key, sizeof s->key, "%s", key);
        s->n = read_key(key, s->v);
    }
    if (s->n < 0 && report && !s->reported) {
        s->reported = true;
        mivo_log_at(MIVO_LOG_WARNING, "layout: the key %s is missing\n", key);
    }
    return s;
}

const s16 *lay(const char *key, int *n, bool report) {
    lay_slot *s = find(key, report);
    int c = s && s->n > 0 ? s->n : 0;
    if (n) *n = c;
    return s && s->n >= 0 ? s->v : nullptr;
}

}  // namespace

const mvdt *mivo_data_file(const char *name) {
    if (!name || !*name || strlen(name) >= sizeof g_files[0].name) return nullptr;
    for (int i = 0; i < g_file_count; i++)
        if (strcmp(g_files[i].name, name) == 0) return g_files[i].file;
    char rel[96], path[1024];
    snprintf(rel, sizeof rel, "data/%s.mvdt", name);
    mvdt *f = nullptr;
    if (mivo_engine_file(rel, path, sizeof path)) {
        char err[256];
        f = mvdt_load(path, err, sizeof err);
        if (!f && err[0]) mivo_log_at(MIVO_LOG_WARNING, "layout: %s\n", err);
    }
    if (g_file_count == MIVO_DATA_FILES_MAX) {  // a file that cannot be kept is not handed out
        mivo_log_at(MIVO_LOG_WARNING, "layout: too many data files to keep %s\n", name);
        mvdt_free(f);
        return nullptr;
    }
    data_slot &s = g_files[g_file_count++];
    snprintf(s.name, sizeof s.name, "%s", name);
    s.file = f;
    return f;
}

void mivo_data_files_reset(void) {
    for (int i = 0; i < g_file_count; i++) mvdt_free(g_files[i].file);
    g_file_count = 0;
    g_lay_count = 0;
}

const s16 *mivo_lay(const char *key, int *n) { return lay(key, n, true); }
const s16 *mivo_lay_quiet(const char *key, int *n) { return lay(key, n, false); }

const s16 *mivo_layv(const char *key) {
    const s16 *v = lay(key, nullptr, true);
    return v ? v : g_zero;
}

int mivo_lay_i(const char *key, int i) {
    int n = 0;
    const s16 *v = lay(key, &n, true);
    return v && i >= 0 && i < n ? v[i] : 0;
}
