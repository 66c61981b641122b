// fuzz_archive_index.cpp -- hostile archive indexes and sound-bank texts of a pack. The input,
// cut at its first NUL, gives the index text of archive "X" and the text of its entries
// (used as entry 0's sound bank and as the raw entries 0 and 1); the pack, built in memory,
// also holds two ADPCM clips. Every entry is then read in every way the resolver offers.
#include "format/assets.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct bytes {
    std::vector<u8> data;
};

size_t read_bytes(void *user, u64 offset, void *buf, size_t n) {
    const std::vector<u8> &b = ((const bytes *)user)->data;
    if (offset >= b.size()) return 0;
    size_t got = std::min(n, (size_t)(b.size() - offset));
    memcpy(buf, b.data() + offset, got);
    return got;
}

void put32(std::vector<u8> &v, u32 x) {
    u8 b[4];
    wr32(b, x);
    v.insert(v.end(), b, b + 4);
}

void put64(std::vector<u8> &v, u64 x) {
    put32(v, (u32)x);
    put32(v, (u32)(x >> 32));
}

// A pack file of stored entries (names sorted).
std::vector<u8> pack_file(std::vector<std::pair<std::string, std::string>> entries) {
    std::sort(entries.begin(), entries.end());
    std::vector<u8> f(32, 0), toc;
    put32(toc, (u32)entries.size());
    for (const auto &[name, body] : entries) {
        while (f.size() % 8) f.push_back(0);
        u64 off = f.size();
        f.insert(f.end(), body.begin(), body.end());
        toc.push_back((u8)name.size());
        toc.push_back((u8)(name.size() >> 8));
        toc.insert(toc.end(), name.begin(), name.end());
        toc.insert(toc.end(), {3, 0, 0, 0});  // data, stored, reserved
        put64(toc, off);
        put64(toc, body.size());
        put64(toc, body.size());
        put32(toc, mivo_crc32(0, (const u8 *)body.data(), body.size()));
    }
    while (f.size() % 8) f.push_back(0);
    u64 toc_off = f.size();
    f.insert(f.end(), toc.begin(), toc.end());
    memcpy(f.data(), "MIVOPAK1", 8);
    wr32(f.data() + 8, 1);
    wr32(f.data() + 16, (u32)toc_off);
    wr32(f.data() + 20, (u32)(toc_off >> 32));
    wr32(f.data() + 24, (u32)toc.size());
    wr32(f.data() + 28, mivo_crc32(0, toc.data(), toc.size()));
    return f;
}

std::string vag_clip() {
    std::string v(64, '\0');
    for (int b = 0; b < 4; b++) {
        v[b * 16] = 0x12;
        v[b * 16 + 1] = b == 3 ? 1 : 0;
        for (int i = 2; i < 16; i++) v[b * 16 + i] = (char)(i * 17 + b);
    }
    return v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const u8 *cut = size ? (const u8 *)memchr(data, 0, size) : nullptr;
    std::string index(size ? (const char *)data : "", cut ? (size_t)(cut - data) : size);
    std::string rest = cut ? std::string((const char *)cut + 1, size - (size_t)(cut - data) - 1) : std::string();
    static bytes file;
    file.data = pack_file({{"arc/X/index", index},
                           {"arc/X/000.snd", rest},
                           {"arc/X/000.raw", rest},
                           {"arc/X/001.raw", rest},
                           {"arc/X/000.0.vag", vag_clip()},
                           {"arc/X/000.1.vag", vag_clip()}});
    mivo_io io{&file, read_bytes, nullptr, file.data.size()};
    mivo_assets *a = mivo_assets_open_pack(mivo_pack_open_io(&io));
    if (!a) return 0;
    mivo_archive *ar = mivo_assets_archive(a, "X");
    for (u32 i = 0; ar && i < mivo_archive_count(ar) && i < 64; i++) {
        mivo_archive_kind(ar, i);
        u32 n = 0, flags = 0;
        u16 rect[4];
        const u8 *raw = mivo_archive_raw(ar, i, &n);
        if (raw && n) {
            volatile u8 last = raw[n - 1];
            (void)last;
        }
        mivo_archive_tim_place(ar, i, &flags, rect);
        mivo_texture t;
        if (mivo_archive_texture(ar, i, &t)) mivo_texture_free(&t);
        mivo_sound_bank b;
        if (mivo_archive_sounds(ar, i, &b)) {
            for (int k = 0; k < b.count; k++) {
                s16 *owned = nullptr;
                mivo_sound_samples(&b.sounds[k], &owned);
                mivo_free(owned);
            }
            mivo_sound_bank_free(&b);
        }
    }
    mivo_assets_close(a);
    return 0;
}
