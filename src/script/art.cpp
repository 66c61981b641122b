// art.cpp -- the art key table: a fixed array of keys, each an archive path and its entries.
#include "script/art.h"

#include "format/assets.h"
#include "format/texture.h"
#include "script/layout.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// A row is in use exactly when key[0] is nonzero, so assigning art_key{} frees it. Rows in use
// hold a count from 1 to MIVO_ART_PICTURES.
struct art_key {
    char key[MIVO_ART_KEY];         // empty: a free row
    char path[MIVO_ART_PATH];
    int entry[MIVO_ART_PICTURES];
    int count;
};

// Static storage starts zeroed, so every row begins free. A row here takes priority over the art
// files for its key.
art_key table[MIVO_ART_KEYS];

// Free rows are skipped, so an empty key finds nothing. The result points into the table, and
// mivo_art_set writes through it.
art_key *find(const char *key) {
    for (art_key &k : table)
        if (k.key[0] && strcmp(k.key, key) == 0) return &k;
    return nullptr;
}

// The art file and [art] section that define key: the Japanese file first on editions with that
// art set, then the international one; false when neither has it.
bool defining(const char *key, const mvdt **file, int *sec) {
    if (!key) return false;
    const char *sets[2] = {mivo_lay_ja() ? "art/ja" : nullptr, "art/intl"};
    for (const char *set : sets) {
        const mvdt *f = set ? mivo_asset_file(set) : nullptr;
        int s = mvdt_section(f, "art");
        // The choice is made per key: a Japanese file without this key falls through to the
        // international one.
        if (s >= 0 && mvdt_has(f, s, key)) {
            *file = f;
            *sec = s;
            return true;
        }
    }
    return false;
}

}  // namespace

int mivo_art_entries(const char *key, char *archive, size_t n, int *entries, int max) {
    if (archive && n) archive[0] = 0;
    const mvdt *f = nullptr;
    int sec = -1;
    if (!defining(key, &f, &sec)) return 0;
    char name[96] = "";
    mvdt_text(f, sec, key, name, sizeof name);
    // A lone "none" means no art and leaves archive empty; with further values after it, "none" is
    // taken as an archive name.
    if (strcmp(name, "none") == 0 && mvdt_count(f, sec, key) == 1) return 0;
    if (archive && n) snprintf(archive, n, "%s", name);
    int got = 0;
    // Value 0 is the archive name, so entries start at 1. With a null entries the name is still
    // copied but the result is 0.
    for (int i = 1; i < mvdt_count(f, sec, key) && got < max && entries; i++) {
        char word[MVDT_INT_CHARS + 1] = "";
        mvdt_text_at(f, sec, key, i, word, sizeof word);
        char *end = nullptr;
        long long v = strtoll(word, &end, 0);
        // Base 0 reads "0x10" as 16 and "010" as 8. The first bad word ends the list but keeps
        // what came before: 3, x, 5 yields one entry. The '-' test also stops "-0", which v < 0
        // lets through.
        if (end == word || *end || v < 0 || v > INT32_MAX || word[0] == '-') break;
        entries[got++] = (int)v;
    }
    return got;
}

// The archive name is copied before i is checked, so it can be filled even when this returns
// false.
bool mivo_art_entry(const char *key, int i, char *archive, size_t n, int *entry) {
    int entries[64];
    int got = mivo_art_entries(key, archive, n, entries, 64);
    if (i < 0 || i >= got) return false;
    if (entry) *entry = entries[i];
    return true;
}

namespace {
// Integer values of an art key from the art files.
int file_ints(const char *key, int *out, int max) {
    const mvdt *f = nullptr;
    int sec = -1;
    if (!out || max <= 0 || !defining(key, &f, &sec)) return 0;
    s64 v[16];
    int got = mvdt_ints(f, sec, key, v, 16);
    // All or nothing up to 16 values: a key with 5 needs all 5 read, one with 20 needs 16.
    if (got <= 0 || got < (mvdt_count(f, sec, key) < 16 ? mvdt_count(f, sec, key) : 16)) return 0;
    int k = got < max ? got : max;
    char why[160], said[400] = "";
    if (!mvdt_in_range(key, v, k, INT32_MIN, INT32_MAX, "32 bits", why, sizeof why)) {
        // Refused, never narrowed: the key reads as absent, said with its file and line.
        mvdt_fail(f, mvdt_key_line(f, sec, key), said, sizeof said, why);
        mivo_log_at(MIVO_LOG_ERROR, "art: %s\n", said);
        return 0;
    }
    for (int i = 0; i < k; i++) out[i] = (int)v[i];
    return k;
}
}  // namespace

bool mivo_art_set(const char *key, const char *path, const int *entry, int count) {
    if (!key || !key[0] || strlen(key) >= MIVO_ART_KEY) return false;
    art_key *k = find(key);
    // A count of zero or less removes the key, and succeeds even if it had no row; path and entry
    // are not looked at.
    if (count <= 0) {
        if (k) *k = art_key{};
        return true;
    }
    if (!path || strlen(path) >= MIVO_ART_PATH || !entry) return false;
    // An existing row is reused, which keeps each key in one row at most; otherwise the first free
    // row is taken.
    if (!k)
        for (art_key &f : table)
            if (!f.key[0]) {
                k = &f;
                break;
            }
    if (!k) return false;
    *k = art_key{};
    strcpy(k->key, key);
    strcpy(k->path, path);
    // Pictures past the limit are dropped and the call still returns true.
    k->count = count > MIVO_ART_PICTURES ? MIVO_ART_PICTURES : count;
    memcpy(k->entry, entry, (size_t)k->count * sizeof(int));
    return true;
}

void mivo_art_clear(void) {
    for (art_key &k : table) k = art_key{};
}

mivo_archive *mivo_art_archive(mivo_assets *a, const char *key, int i, int *entry) {
    if (!a || !key) return nullptr;
    // A table row hides the art files completely: an index outside it gives null instead of trying
    // them.
    if (const art_key *k = find(key)) {
        if (i < 0 || i >= k->count) return nullptr;
        mivo_archive *ar = mivo_assets_archive(a, k->path);
        if (ar && entry) *entry = k->entry[i];
        return ar;
    }
    char path[MIVO_ART_PATH];
    int e = 0;
    if (!mivo_art_entry(key, i, path, sizeof path, &e)) return nullptr;
    mivo_archive *ar = mivo_assets_archive(a, path);
    if (ar && entry) *entry = e;
    return ar;
}

int mivo_art_count(const char *key) {
    if (!key) return 0;
    if (const art_key *k = find(key)) return k->count;
    int entries[64];
    return mivo_art_entries(key, nullptr, 0, entries, 64);
}

int mivo_art_ints(const char *key, int *out, int max) {
    if (!key || !out || max <= 0) return 0;
    const art_key *k = find(key);
    // The file path converts the key's values as plain integers, without setting the first aside
    // as an archive name.
    if (!k) return file_ints(key, out, max);
    int n = k->count < max ? k->count : max;
    memcpy(out, k->entry, (size_t)n * sizeof(int));
    return n;
}

bool mivo_art_texture(mivo_assets *a, const char *key, int i, mivo_texture *out) {
    int entry = -1;
    mivo_archive *ar = mivo_art_archive(a, key, i, &entry);
    // mivo_art_set accepts negative entries, so the sign is tested before the cast, which would
    // turn -1 into 4294967295.
    return ar && entry >= 0 && mivo_archive_texture(ar, (u32)entry, out);
}
