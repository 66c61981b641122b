// checksum.cpp -- CRC-32 eight bytes at a time over eight derived tables, and Adler-32 with the
// modulus deferred over runs short enough that the sums cannot overflow. Both give exactly the
// byte-at-a-time results.
#include "pack/checksum.h"

#include <array>

namespace {

constexpr u32 CRC_POLY = 0xEDB88320u;
constexpr u32 ADLER_MOD = 65521;
// The longest run for which b cannot pass 2^32 - 1 before the modulus: 255 n (n + 1) / 2 +
// (n + 1) (ADLER_MOD - 1) < 2^32.
constexpr size_t ADLER_RUN = 5552;

using crc_tables = std::array<std::array<u32, 256>, 8>;

// Table 0 is the classic byte table; table k advances a byte that lies k bytes further back.
constexpr crc_tables build_crc_tables() {
    crc_tables t{};
    for (u32 i = 0; i < 256; i++) {
        u32 c = i;
        for (int k = 0; k < 8; k++) c = c & 1 ? (c >> 1) ^ CRC_POLY : c >> 1;
        t[0][i] = c;
    }
    for (int k = 1; k < 8; k++)
        for (u32 i = 0; i < 256; i++) t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF];
    return t;
}

constexpr crc_tables CRC = build_crc_tables();

}  // namespace

u32 mivo_crc32(u32 crc, const void *data, size_t n) {
    if (!data || n == 0) return crc;
    const u8 *p = (const u8 *)data;
    u32 c = ~crc;
    while (n >= 8) {
        u32 lo = c ^ rd32(p);
        u32 hi = rd32(p + 4);
        c = CRC[7][lo & 0xFF] ^ CRC[6][(lo >> 8) & 0xFF] ^ CRC[5][(lo >> 16) & 0xFF] ^
            CRC[4][lo >> 24] ^ CRC[3][hi & 0xFF] ^ CRC[2][(hi >> 8) & 0xFF] ^
            CRC[1][(hi >> 16) & 0xFF] ^ CRC[0][hi >> 24];
        p += 8;
        n -= 8;
    }
    while (n--) c = CRC[0][(c ^ *p++) & 0xFF] ^ (c >> 8);
    return ~c;
}

u32 mivo_adler32(u32 adler, const void *data, size_t n) {
    if (!data) return adler;
    const u8 *p = (const u8 *)data;
    u32 a = adler & 0xFFFF, b = adler >> 16;
    while (n > 0) {
        size_t run = n < ADLER_RUN ? n : ADLER_RUN;
        n -= run;
        while (run--) {
            a += *p++;
            b += a;
        }
        a %= ADLER_MOD;
        b %= ADLER_MOD;
    }
    return b << 16 | a;
}
