// fuzz_inflate.cpp -- hostile streams for the decompressor (its fast loop held to the checked
// path alone) and the zlib unwrapper, and the compressor's round trip over arbitrary bytes.
//
// Input: two bytes giving the output capacity in units of 8 bytes, then the stream.
#include "pack/deflate.h"
#include "pack/inflate.h"

#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 2) return 0;
    size_t cap = (size_t)rd16(data) * 8;
    const u8 *s = data + 2;
    size_t n = size - 2;
    std::vector<u8> out(cap), plain(cap);
    size_t len = 0, used = 0;
    bool ok = mivo_inflate(s, n, out.data(), cap, &len, &used);
    if (ok && (len > cap || used > n)) abort();
    // The fast loop and the checked path alone agree on every stream.
    size_t plain_len = 0, plain_used = 0;
    bool plain_ok = mivo_inflate_plain(s, n, plain.data(), cap, &plain_len, &plain_used);
    if (plain_ok != ok) abort();
    if (ok && (plain_len != len || plain_used != used || (len && memcmp(plain.data(), out.data(), len) != 0)))
        abort();
    if (mivo_zlib_decompress(s, n, out.data(), cap, &len) && len > cap) abort();

    // Whatever the bytes, the compressor's stream decodes back to them.
    size_t packed = 0;
    u8 *z = mivo_deflate(s, n, &packed);
    if (!z) abort();
    std::vector<u8> back(n);
    if (!mivo_inflate(z, packed, back.data(), n, &len, &used) || len != n || used != packed ||
        (n && memcmp(back.data(), s, n) != 0))
        abort();
    mivo_free(z);
    return 0;
}
