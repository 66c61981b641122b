// assets_private.h -- the records behind mivo_assets and mivo_archive, shared by the files of
// the resolver (assets.cpp: the object, files and the archive list; assets_archive.cpp:
// opening archives and reading their entries). Nothing outside src/format includes it.
#pragma once

#include "format/assets.h"

// One entry of a pack-form archive, from its index line.
struct pack_entry {
    u8 kind;         // mivo_entry_kind
    u32 size;        // the index line's size (used for raw entries)
    u8 *raw;         // a raw entry's bytes once loaded (owned), null until then
    u32 tim_flags;   // a texture's TIM flags, when tim_have
    u16 tim_rect[4]; // its x, y, w, h in video memory, when tim_have
    bool tim_have;   // the index line gave the placement
};

struct mivo_archive {
    mivo_assets *owner;             // the assets that opened it
    char path[MIVO_ARCHIVE_PATH];   // the mapped path: the key it is found again by
    bool on_disc;                   // disc form (file and dfs) or pack form (entries)
    blob file;                      // disc form: the file, or its byte-pair expansion
    dfs_archive dfs;                // disc form: the table over file
    pack_entry *entries;            // pack form: `count` entries (owned)
    u32 count;                      // entries of either form
    int keeps;                      // keep count: release_since spares it while above 0
};

struct assets_cached {
    char path[MIVO_ASSETS_CACHE_KEY];  // the mapped path
    blob b;                            // the whole file
    bool used;                         // the slot holds a file
};

// Invariant: archives[0 .. archive_count-1] are open and distinct by path, in opening order
// (apart from kept archives moved down by a release).
struct mivo_assets {
    char root[MIVO_ASSETS_ROOT];                  // the disc folder, "" for a pack alone
    assets_cached cache[MIVO_ASSETS_CACHED];      // the file cache, filled round robin
    int cache_next;                               // insertion counter: slot = counter % 64
    mivo_pack *pack;                              // owned, or null
    mivo_archive *archives[MIVO_ASSETS_ARCHIVES]; // the open archives
    int archive_count;                            // entries used in archives
    bool exact;                                   // rebuild "cds/" sectors with EDC and ECC
    bool literal;                                 // paths are used as given, not mapped
};

// Maps rel_path into buf (MIVO_ASSETS_PATH bytes) unless the assets take paths literally, and
// checks the result; null for a path that may not be used (null, empty, absolute, with "..", a
// colon, or too long).
const char *assets_map_path(const mivo_assets *a, const char *rel_path, char *buf);
// Reads root + "/" + mapped path whole; false when there is no disc folder or no such file.
bool assets_read_disc(const mivo_assets *a, const char *mapped, blob *out);

// Opens the archive of a mapped path from the disc folder, then the pack; null when neither
// has it. It is not yet in the list.
mivo_archive *archive_open(mivo_assets *a, const char *mapped);
void archive_free(mivo_archive *ar);
