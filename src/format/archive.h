// archive.h -- the game's archive formats as they lie on the disc: DFS archives (a table of
// entries at the front of the file) and block lists (a raw entry format of length-prefixed
// blocks). Pure functions over caller memory: no state, safe on several threads at once.
//
// DFS (little-endian): "DFS_", u32 entry count N, then N entries {u32 offset, u32 size} with
// offsets from the start of the archive. The table and every entry must lie inside the data,
// else the archive is refused whole.
#pragma once

#include "util/zobranavelisk.h"

// One DFS entry; it lies inside the archive (checked when opened).
struct dfs_entry {
    u32 off;   // from the start of the archive
    u32 size;  // bytes
};

struct dfs_archive {
    const u8 *data;      // the archive's bytes (borrowed; must outlive the archive)
    size_t size;         // their length
    dfs_entry *entries;  // `count` entries, owned (dfs_close frees them)
    u32 count;           // entries in the table
};

// Parses the table; false (nothing allocated, `a` cleared) for bytes that are not a DFS or
// whose table or entries do not fit.
bool dfs_open(dfs_archive *a, const u8 *data, size_t size);
// Frees the entry table and clears the archive; null is allowed.
void dfs_close(dfs_archive *a);
// A pointer to entry `index` inside the data and its size; null for an index out of range.
const u8 *dfs_entry_data(const dfs_archive *a, u32 index, u32 *size_out);

// Walks a block list -- consecutive blocks, each a u32 length L (at least 4) followed by
// L rounded down to a multiple of 4 bytes -- from the start while 4 bytes remain and fewer
// than `max` blocks were found. out[i] points at block i's length word (its bytes follow).
// A length below 4, or one whose rounded bytes exceed what is left, ends the walk. Answers the
// blocks found.
int block_list_ptrs(const u8 *data, size_t size, const u8 **out, int max);
