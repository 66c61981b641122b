// art.cpp -- the art key table: a fixed array of keys, each an archive path and its entries.
#include "script/art.h"

#include "format/assets.h"
#include "format/texture.h"

#include <cstring>

namespace {

struct art_key {
    char key[MIVO_ART_KEY];         // empty: a free row
    char path[MIVO_ART_PATH];
    int entry[MIVO_ART_PICTURES];
    int count;
};

art_key table[MIVO_ART_KEYS];

art_key *find(const char *key) {
    for (art_key &k : table)
        if (k.key[0] && strcmp(k.key, key) == 0) return &k;
    return nullptr;
}

}  // namespace

bool mivo_art_set(const char *key, const char *path, const int *entry, int count) {
    if (!key || !key[0] || strlen(key) >= MIVO_ART_KEY) return false;
    art_key *k = find(key);
    if (count <= 0) {
        if (k) *k = art_key{};
        return true;
    }
    if (!path || strlen(path) >= MIVO_ART_PATH || !entry) return false;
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
    k->count = count > MIVO_ART_PICTURES ? MIVO_ART_PICTURES : count;
    memcpy(k->entry, entry, (size_t)k->count * sizeof(int));
    return true;
}

void mivo_art_clear(void) {
    for (art_key &k : table) k = art_key{};
}

mivo_archive *mivo_art_archive(mivo_assets *a, const char *key, int i, int *entry) {
    if (!a || !key) return nullptr;
    const art_key *k = find(key);
    if (!k || i < 0 || i >= k->count) return nullptr;
    mivo_archive *ar = mivo_assets_archive(a, k->path);
    if (ar && entry) *entry = k->entry[i];
    return ar;
}

int mivo_art_count(const char *key) {
    const art_key *k = key ? find(key) : nullptr;
    return k ? k->count : 0;
}

int mivo_art_ints(const char *key, int *out, int max) {
    const art_key *k = key ? find(key) : nullptr;
    if (!k || !out || max <= 0) return 0;
    int n = k->count < max ? k->count : max;
    memcpy(out, k->entry, (size_t)n * sizeof(int));
    return n;
}

bool mivo_art_texture(mivo_assets *a, const char *key, int i, mivo_texture *out) {
    int entry = -1;
    mivo_archive *ar = mivo_art_archive(a, key, i, &entry);
    return ar && entry >= 0 && mivo_archive_texture(ar, (u32)entry, out);
}
