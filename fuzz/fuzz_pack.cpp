// fuzz_pack.cpp -- hostile pack files for the reader: opening, finding, checked gets, stored
// ranges and prefetching, over bytes in memory.
#include "pack/pack.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

struct bytes {
    const u8 *data;
    size_t size;
};

size_t read_bytes(void *user, u64 offset, void *buf, size_t n) {
    const bytes *b = (const bytes *)user;
    if (offset >= b->size) return 0;
    size_t got = n < b->size - offset ? n : (size_t)(b->size - offset);
    memcpy(buf, b->data + offset, got);
    return got;
}

void exercise(const u8 *data, size_t size) {
    bytes b{data, size};
    mivo_io io{&b, read_bytes, nullptr, size};
    mivo_pack *p = mivo_pack_open_io(&io);
    if (!p) return;
    u32 count = mivo_pack_count(p);
    for (u32 i = 0; i < count && i < 64; i++) {
        const char *name = mivo_pack_name(p, i);
        if (!name) abort();
        size_t n = 0;
        u8 *d = mivo_pack_get(p, name, &n);
        // Names need not be unique in a hostile table: the size is the found entry's.
        if (d && n != mivo_pack_size_at(p, (u32)mivo_pack_find(p, name))) abort();
        mivo_free(d);
        char *t = mivo_pack_get_text(p, name, &n);
        if (t && t[n] != '\0') abort();
        mivo_free(t);
        u64 off = 0, len = 0;
        if (mivo_pack_stored_range(p, name, &off, &len) && (off > size || len > size - off)) abort();
        mivo_pack_find(p, name);
    }
    mivo_pack_prefetch(p, "");
    if (count) {
        size_t n = 0;
        u8 *d = mivo_pack_get(p, mivo_pack_name(p, 0), &n);
        mivo_free(d);
    }
    mivo_pack_close(p);
}

}  // namespace

// The input as it is, and again with the table's CRC made right, so that mutations of the
// records get past the check and reach the entry reads.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    exercise(data, size);
    if (size < 32) return 0;
    std::vector<u8> fixed(data, data + size);
    u64 toc_off = (u64)rd32(data + 16) | (u64)rd32(data + 20) << 32;
    u32 toc_size = rd32(data + 24);
    if (toc_off > size || toc_size > size - toc_off) return 0;
    wr32(fixed.data() + 28, mivo_crc32(0, fixed.data() + toc_off, toc_size));
    exercise(fixed.data(), fixed.size());
    return 0;
}
