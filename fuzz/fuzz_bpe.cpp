// fuzz_bpe.cpp -- hostile byte-pair compressed files: the expansion stays inside its bounds and
// what it gives is read as the DFS archive it should be. The output bound is lowered to 256 KiB
// so that runaway tables end quickly; the paths are those of the full bound.
#include "format/archive.h"
#include "format/bpe.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    size_t n = 0;
    const size_t bound = (size_t)256 << 10;
    u8 *out = bpe_decode_bounded(data, size, &n, bound);
    if (!out) return 0;
    if (n > bound) __builtin_trap();
    dfs_archive a;
    if (dfs_open(&a, out, n)) dfs_close(&a);
    mivo_free(out);
    return 0;
}
