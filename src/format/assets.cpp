// assets.cpp -- the resolver object: opening over a disc folder and/or a pack, resolving and
// caching whole files, prefetching, the dancer and stage paths, and the list of open archives
// with its marks and keeps.
#include "format/assets_private.h"

#include "format/discimg.h"
#include "pack/mov.h"
#include "util/owned.h"

#include <atomic>
#include <cstdio>
#include <cstring>

namespace {

// Stored with release order and loaded with acquire order in detect, so an opening thread that
// sees the detector also sees what the installer wrote before it. Null means no detection is run.
std::atomic<mivo_assets_detector> g_detector{nullptr};

// A mapped path has at most 299 characters, so the longest name, "file/" in front of it or "arc/"
// and "/" around it, needs 305 bytes with its terminator.
constexpr size_t NAME_MAX_BYTES = 320;  // a pack entry name built on a mapped path
constexpr size_t FULL_PATH = MIVO_ASSETS_ROOT + 1 + MIVO_ASSETS_PATH;
constexpr size_t PATH_BUF = 256;        // the stage and dancer path buffers

// A path relative to the disc's root that cannot leave it: not empty, not absolute, no ".."
// component and no colon (a drive letter elsewhere), with either separator.
bool path_stays_inside(const char *p) {
    if (!p[0] || p[0] == '/' || p[0] == '\\') return false;
    if (strchr(p, ':')) return false;
    const char *part = p;
    for (const char *c = p;; c++) {
        if (*c == '/' || *c == '\\' || *c == 0) {
            // Only a component of exactly two dots is refused: in "A/../B" the part starting at
            // index 2 has length 2, while "..." and "a..b" pass.
            if (c - part == 2 && part[0] == '.' && part[1] == '.') return false;
            if (*c == 0) return true;
            part = c + 1;
        }
    }
}

// Relies on zeroed memory for an empty cache, no pack and no archives. An empty root is accepted
// and stands for having no disc folder.
mivo_assets *make(const char *root) {
    size_t len = strlen(root);
    if (len >= MIVO_ASSETS_ROOT) return nullptr;
    mivo_assets *a = (mivo_assets *)mivo_calloc(1, sizeof(mivo_assets));
    if (!a) return nullptr;
    // The cut that follows turns "disc//" into "disc" but leaves a lone "/" standing, since an
    // emptied root would read as no disc folder.
    memcpy(a->root, root, len + 1);
    while (len > 1 && a->root[len - 1] == '/') a->root[--len] = 0;
    return a;
}

// Called once the root and pack are in place, because the detector is handed the object and may
// read through it.
void detect(mivo_assets *a) {
    mivo_assets_detector d = g_detector.load(std::memory_order_acquire);
    if (d) d(a);
}

// The whole file of a mapped path: the disc folder, then "file/", then "cds/" rebuilt.
u8 *resolve(mivo_assets *a, const char *mapped, size_t *size) {
    blob b{};
    if (assets_read_disc(a, mapped, &b)) {
        *size = b.size;
        return b.data;
    }
    if (!a->pack) return nullptr;
    char name[NAME_MAX_BYTES];
    // A "file/" entry that exists settles the matter: when fetching it fails, null is returned and
    // "cds/" is not tried.
    if (mivo_fmt(name, sizeof name, "file/%s", mapped) && mivo_pack_find(a->pack, name) >= 0)
        return mivo_pack_get(a->pack, name, size);
    if (!mivo_fmt(name, sizeof name, "cds/%s", mapped) || mivo_pack_find(a->pack, name) < 0) return nullptr;
    size_t n = 0;
    // The packed bytes are only needed during the rebuild and are freed on return; the caller gets
    // the separate unpacked buffer.
    mivo_owned<u8> packed(mivo_pack_get(a->pack, name, &n));
    return packed.get() ? mivo_movie_unpack(packed.get(), n, a->exact, size) : nullptr;
}

}  // namespace

// ---- Shared helpers ------------------------------------------------------------------------

const char *assets_map_path(const mivo_assets *a, const char *rel_path, char *buf) {
    // The result may be rel_path itself (always so with literal set) or lie in buf, so both must
    // outlive its use. The checks run on the mapped path, so what the mapping produces is tested
    // too.
    if (!rel_path) return nullptr;
    const char *mapped = a->literal ? rel_path : mivo_lang_path(buf, MIVO_ASSETS_PATH, rel_path);
    if (strlen(mapped) >= MIVO_ASSETS_PATH || !path_stays_inside(mapped)) return nullptr;
    return mapped;
}

bool assets_read_disc(const mivo_assets *a, const char *mapped, blob *out) {
    // Without this test a pack opened alone would search the disc with an empty folder name.
    if (!a->root[0]) return false;
    char full[FULL_PATH];
    return mivo_discimg_find(a->root, mapped, full, sizeof full) && blob_read_file(out, full);
}

// ---- Opening -----------------------------------------------------------------------------

mivo_assets *mivo_assets_open(const char *disc_root) {
    if (!disc_root) return nullptr;
    mivo_assets *a = make(disc_root);
    if (a) detect(a);
    return a;
}

mivo_assets *mivo_assets_open_both(const char *disc_root, const char *pack_path) {
    if (!disc_root) return nullptr;
    mivo_assets *a = make(disc_root);
    if (!a) return nullptr;
    if (pack_path) {
        // The folder still serves without the pack, but a pack the user named is never dropped
        // unsaid: its entries would be missing with no word of why.
        char why[600] = "";
        a->pack = mivo_pack_open(pack_path, why, sizeof why);
        if (!a->pack) mivo_log_at(MIVO_LOG_WARNING, "cannot open the pack %s: the folder %s serves alone\n", why, a->root);
    }
    detect(a);
    return a;
}

mivo_assets *mivo_assets_open_pack(mivo_pack *pack) {
    if (!pack) return nullptr;
    mivo_assets *a = make("");
    if (!a) {
        mivo_pack_close(pack);
        return nullptr;
    }
    a->pack = pack;
    detect(a);
    return a;
}

mivo_assets *mivo_assets_open_pack_file(const char *pack_path, char *why, size_t why_size) {
    // Cleared first so that a null path does not leave the caller's old text in place.
    mivo_put_text(why, why_size, "%s", "");
    if (!pack_path) return nullptr;
    mivo_pack *p = mivo_pack_open(pack_path, why, why_size);
    return p ? mivo_assets_open_pack(p) : nullptr;
}

void mivo_assets_close(mivo_assets *a) {
    if (!a) return;
    mivo_assets_drop_archives(a);
    // Unfilled slots are still zeroed from make, so every slot can be freed without looking at its
    // used mark.
    for (assets_cached &c : a->cache) blob_free(&c.b);
    mivo_pack_close(a->pack);
    mivo_free(a);
}

const char *mivo_assets_root(const mivo_assets *a) { return a ? a->root : ""; }

mivo_pack *mivo_assets_pack(const mivo_assets *a) { return a ? a->pack : nullptr; }

// Affects later rebuilds only: a file already in the cache keeps the bytes it has.
void mivo_assets_set_exact(mivo_assets *a, bool exact) {
    if (a) a->exact = exact;
}

// May change between reads, since the cache and the archive list are keyed by the mapped path, not
// by the name the caller gave.
void mivo_assets_set_literal(mivo_assets *a, bool literal) {
    if (a) a->literal = literal;
}

void mivo_assets_set_detector(mivo_assets_detector detect_fn) {
    g_detector.store(detect_fn, std::memory_order_release);
}

// ---- Files -------------------------------------------------------------------------------

u8 *mivo_assets_read(mivo_assets *a, const char *rel_path, size_t *size_out) {
    if (size_out) *size_out = 0;
    char buf[MIVO_ASSETS_PATH];
    const char *mapped = a ? assets_map_path(a, rel_path, buf) : nullptr;
    if (!mapped) return nullptr;
    size_t size = 0;
    u8 *data = resolve(a, mapped, &size);
    if (data && size_out) *size_out = size;
    return data;
}

const u8 *mivo_assets_file(mivo_assets *a, const char *rel_path, size_t *size_out) {
    if (size_out) *size_out = 0;
    char buf[MIVO_ASSETS_PATH];
    const char *mapped = a ? assets_map_path(a, rel_path, buf) : nullptr;
    // The key limit is tighter than the path limit: a mapped path of 256 to 299 characters can be
    // read by mivo_assets_read but not through the cache.
    if (!mapped || strlen(mapped) >= MIVO_ASSETS_CACHE_KEY) return nullptr;
    for (const assets_cached &c : a->cache) {
        if (c.used && strcmp(c.path, mapped) == 0) {
            if (size_out) *size_out = c.b.size;
            return c.b.data;
        }
    }
    size_t size = 0;
    // Resolved before a slot is chosen, so a failed read pushes nothing out of the cache.
    u8 *data = resolve(a, mapped, &size);
    if (!data) return nullptr;
    // Round robin: a hit does not protect a slot.
    assets_cached &slot = a->cache[a->cache_next];
    a->cache_next = (a->cache_next + 1) % MIVO_ASSETS_CACHED;
    // Pointers handed out earlier for this slot end here. With 64 slots, the file stored in slot 0
    // is replaced when the 65th one enters.
    blob_free(&slot.b);
    slot.b.data = data;
    slot.b.size = size;
    slot.used = true;
    strcpy(slot.path, mapped);
    if (size_out) *size_out = size;
    return data;
}

u8 *mivo_assets_read_movie(mivo_assets *a, const char *rel_path, size_t *size_out, bool *entry) {
    if (entry) *entry = false;
    if (size_out) *size_out = 0;
    char buf[MIVO_ASSETS_PATH];
    const char *mapped = a ? assets_map_path(a, rel_path, buf) : nullptr;
    if (!mapped) return nullptr;
    char name[NAME_MAX_BYTES];
    // With a disc folder set this branch is skipped even if the folder lacks the movie; the plain
    // read below then rebuilds the "cds/" entry.
    if (!a->root[0] && a->pack && mivo_fmt(name, sizeof name, "cds/%s", mapped) &&
        mivo_pack_find(a->pack, name) >= 0) {
        size_t size = 0;
        u8 *data = mivo_pack_get(a->pack, name, &size);
        if (!data) return nullptr;
        if (entry) *entry = true;
        if (size_out) *size_out = size;
        return data;
    }
    // Passes rel_path and not mapped, because mivo_assets_read does the mapping itself and a
    // second mapping could change the name.
    return mivo_assets_read(a, rel_path, size_out);
}

void mivo_assets_prefetch(mivo_assets *a, const char *rel_path) {
    char buf[MIVO_ASSETS_PATH];
    const char *mapped = a ? assets_map_path(a, rel_path, buf) : nullptr;
    if (!mapped) return;
    blob b{};
    // The bytes are thrown away at once: the read is done for its effect on the system's file
    // cache, and the object's own cache is left alone so another thread may run this.
    if (assets_read_disc(a, mapped, &b)) {
        blob_free(&b);
        return;
    }
    if (!a->pack) return;
    char name[NAME_MAX_BYTES];
    if (mivo_fmt(name, sizeof name, "arc/%s/", mapped)) mivo_pack_prefetch(a->pack, name);
    if (mivo_fmt(name, sizeof name, "file/%s", mapped)) mivo_pack_prefetch(a->pack, name);
    if (mivo_fmt(name, sizeof name, "cds/%s", mapped)) mivo_pack_prefetch(a->pack, name);
}

const char *mivo_assets_stage_path(const mivo_assets *a, const char *code) {
    static thread_local char path[PATH_BUF];
    if (!a || !code) return nullptr;
    snprintf(path, sizeof path, "STAGEE/ST_%s.DFS", code);
    return path;
}

const char *mivo_assets_char_path(const mivo_assets *a, const char *code, int variant, int which,
                                  int player) {
    static thread_local char path[PATH_BUF];
    if (!a || !code) return nullptr;
    const char *folder = player == 1 ? "PLAYER1E" : player == 3 ? "PLAYER3E" : player == 4 ? "PLAYER4" : "PLAYER2";
    // Variant 'A' and which 0 give "P_ABCDA0.DFS" for the code "ABCD" and "P_ABC_A0.DFS" for
    // "ABC".
    const char *fmt = strlen(code) == 4 ? "%s/P_%s%c%d.DFS" : "%s/P_%s_%c%d.DFS";
    snprintf(path, sizeof path, fmt, folder, code, (char)variant, which);
    return path;
}

// ---- The archive list ------------------------------------------------------------------------

mivo_archive *mivo_assets_archive(mivo_assets *a, const char *rel_path) {
    char buf[MIVO_ASSETS_PATH];
    const char *mapped = a ? assets_map_path(a, rel_path, buf) : nullptr;
    if (!mapped || strlen(mapped) >= MIVO_ARCHIVE_PATH) return nullptr;
    // A repeated request returns the same object without raising its keep count or moving it, so
    // an archive opened before a mark survives that mark's release even if asked for again later.
    for (int i = 0; i < a->archive_count; i++)
        if (strcmp(a->archives[i]->path, mapped) == 0) return a->archives[i];
    if (a->archive_count >= MIVO_ASSETS_ARCHIVES) {
        mivo_log("assets: more than %d archives open; %s not opened", MIVO_ASSETS_ARCHIVES, mapped);
        return nullptr;
    }
    mivo_archive *ar = archive_open(a, mapped);
    if (!ar) return nullptr;
    // Reading pack entries needs both fields: names are built from the path and looked up in the
    // owner's pack.
    ar->owner = a;
    strcpy(ar->path, mapped);
    // Appending keeps the list in opening order, which is what lets a plain count serve as a mark.
    a->archives[a->archive_count++] = ar;
    return ar;
}

int mivo_assets_mark(const mivo_assets *a) { return a ? a->archive_count : 0; }

void mivo_assets_release_since(mivo_assets *a, int mark) {
    if (!a || mark < 0 || mark >= a->archive_count) return;
    int to = mark;
    // Kept archives slide down over the freed ones. With mark 2 and five archives of which only
    // index 3 is kept, 2 and 4 are freed, 3 moves to index 2 and the count becomes 3.
    for (int i = mark; i < a->archive_count; i++) {
        mivo_archive *ar = a->archives[i];
        if (ar->keeps > 0)
            a->archives[to++] = ar;
        else
            archive_free(ar);
    }
    a->archive_count = to;
}

void mivo_assets_drop_archives(mivo_assets *a) {
    if (!a) return;
    for (int i = 0; i < a->archive_count; i++) archive_free(a->archives[i]);
    a->archive_count = 0;
}

void mivo_archive_keep(mivo_archive *ar) {
    if (ar) ar->keeps++;
}

void mivo_archive_unkeep(mivo_archive *ar) {
    // Reaching 0 frees nothing by itself; the archive stays open until a release whose mark covers
    // it, or until all are dropped.
    if (ar && ar->keeps > 0) ar->keeps--;
}
