// archive.cpp -- DFS tables and block lists. Every bound is checked by subtracting from what
// remains after a size test, so no check can wrap, whatever the table claims.
#include "format/archive.h"

#include <cstring>

namespace {

constexpr size_t DFS_HEAD = 8;   // magic and entry count
constexpr size_t DFS_ENTRY = 8;  // offset and size
constexpr size_t BLOCK_HEAD = 4; // a block's length word

}  // namespace

bool dfs_open(dfs_archive *a, const u8 *data, size_t size) {
    if (!a) return false;
    *a = dfs_archive{};
    // Anything shorter than the head is refused before the table bound is computed: that
    // bound subtracts from size / 8.
    if (!data || size < DFS_HEAD || memcmp(data, "DFS_", 4) != 0) return false;
    u32 n = rd32(data + 4);
    if ((u64)n > size / DFS_ENTRY - 1) return false;
    dfs_entry *e = (dfs_entry *)mivo_alloc((size_t)n * sizeof(dfs_entry));
    if (!e) return false;
    for (u32 i = 0; i < n; i++) {
        const u8 *p = data + DFS_HEAD + (size_t)i * DFS_ENTRY;
        e[i].off = rd32(p);
        e[i].size = rd32(p + 4);
        if (e[i].off > size || e[i].size > size - e[i].off) {
            mivo_free(e);
            return false;
        }
    }
    a->data = data;
    a->size = size;
    a->entries = e;
    a->count = n;
    return true;
}

void dfs_close(dfs_archive *a) {
    if (!a) return;
    mivo_free(a->entries);
    *a = dfs_archive{};
}

const u8 *dfs_entry_data(const dfs_archive *a, u32 index, u32 *size_out) {
    if (size_out) *size_out = 0;
    if (!a || !a->entries || index >= a->count) return nullptr;
    if (size_out) *size_out = a->entries[index].size;
    return a->data + a->entries[index].off;
}

int block_list_ptrs(const u8 *data, size_t size, const u8 **out, int max) {
    if (!data || !out) return 0;
    int found = 0;
    size_t at = 0;
    while (found < max && size - at >= BLOCK_HEAD) {
        u32 len = rd32(data + at);
        if (len < BLOCK_HEAD) break;
        size_t body = len & ~(u32)3;
        if (body > size - at - BLOCK_HEAD) break;
        out[found++] = data + at;
        at += BLOCK_HEAD + body;
    }
    return found;
}
