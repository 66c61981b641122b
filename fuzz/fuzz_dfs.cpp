// fuzz_dfs.cpp -- hostile DFS archives: the table, every entry, the kind of each entry as the
// resolver tells them apart, and block lists read from the entries and the whole file.
#include "format/assets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const u8 *blocks[64];
    block_list_ptrs(data, size, blocks, 64);
    dfs_archive a;
    if (!dfs_open(&a, data, size)) return 0;
    for (u32 i = 0; i < a.count && i < 256; i++) {
        u32 n = 0;
        const u8 *e = dfs_entry_data(&a, i, &n);
        if (!e) __builtin_trap();
        mivo_entry_classify(e, n);
        u32 flags;
        u16 rect[4];
        mivo_tim_place(e, n, &flags, rect);
        block_list_ptrs(e, n, blocks, 64);
    }
    if (dfs_entry_data(&a, a.count, nullptr)) __builtin_trap();
    dfs_close(&a);
    return 0;
}
