// checksum.cpp -- CRC-32 eight bytes at a time over eight derived tables, or on x86 processors
// with carry-less multiplication 64 bytes at a time by folding; Adler-32 sixteen bytes at a
// time (with SSSE3 where present), the modulus deferred over runs short enough that the sums
// cannot overflow. All give exactly the byte-at-a-time results; the processor's features are
// read once, behind the guard of a function-local static.
#include "pack/checksum.h"

#include <array>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define X86_KERNELS 1
#endif

namespace {

constexpr u32 CRC_POLY = 0xEDB88320u;
constexpr u32 ADLER_MOD = 65521;
// The longest run for which b cannot pass 2^32 - 1 before the modulus: 255 n (n + 1) / 2 +
// (n + 1) (ADLER_MOD - 1) < 2^32.
constexpr size_t ADLER_RUN = 5552;  // also a multiple of 16, the block of the inner loop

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

#ifdef X86_KERNELS
constexpr size_t FOLD_MIN = 64;  // the folding needs one block of 64 bytes to start

// One lane folded forward by the distance its constants k stand for, and the next bytes added.
__attribute__((target("pclmul,sse4.1"))) inline __m128i fold(__m128i x, __m128i k, __m128i next) {
    __m128i lo = _mm_clmulepi64_si128(x, k, 0x00);
    __m128i hi = _mm_clmulepi64_si128(x, k, 0x11);
    return _mm_xor_si128(_mm_xor_si128(hi, lo), next);
}

// Folds the register c over n bytes (n at least 64, a multiple of 16) with carry-less
// multiplication: four 128-bit lanes are folded forward 64 bytes at a time, then into one
// lane, which is reduced to 32 bits by Barrett reduction. The constants are powers of x
// modulo the bit-reflected polynomial (x^(4*128+32), x^(4*128-32), x^(128+32), x^(128-32),
// x^64), the polynomial itself and its Barrett quotient.
__attribute__((target("pclmul,sse4.1"))) u32 crc_fold(u32 c, const u8 *p, size_t n) {
    alignas(16) static const u64 k1k2[2] = {0x0154442bd4, 0x01c6e41596};
    alignas(16) static const u64 k3k4[2] = {0x01751997d0, 0x00ccaa009e};
    alignas(16) static const u64 k5k0[2] = {0x0163cd6124, 0x0000000000};
    alignas(16) static const u64 poly[2] = {0x01db710641, 0x01f7011641};
    __m128i x1 = _mm_loadu_si128((const __m128i *)(p + 0x00));
    __m128i x2 = _mm_loadu_si128((const __m128i *)(p + 0x10));
    __m128i x3 = _mm_loadu_si128((const __m128i *)(p + 0x20));
    __m128i x4 = _mm_loadu_si128((const __m128i *)(p + 0x30));
    x1 = _mm_xor_si128(x1, _mm_cvtsi32_si128((int)c));
    __m128i k = _mm_load_si128((const __m128i *)k1k2);
    p += 64;
    n -= 64;
    while (n >= 64) {
        x1 = fold(x1, k, _mm_loadu_si128((const __m128i *)(p + 0x00)));
        x2 = fold(x2, k, _mm_loadu_si128((const __m128i *)(p + 0x10)));
        x3 = fold(x3, k, _mm_loadu_si128((const __m128i *)(p + 0x20)));
        x4 = fold(x4, k, _mm_loadu_si128((const __m128i *)(p + 0x30)));
        p += 64;
        n -= 64;
    }
    k = _mm_load_si128((const __m128i *)k3k4);
    x1 = fold(x1, k, x2);
    x1 = fold(x1, k, x3);
    x1 = fold(x1, k, x4);
    while (n >= 16) {
        x1 = fold(x1, k, _mm_loadu_si128((const __m128i *)p));
        p += 16;
        n -= 16;
    }
    // 128 bits to 64.
    __m128i low32 = _mm_setr_epi32(~0, 0, ~0, 0);
    x2 = _mm_clmulepi64_si128(x1, k, 0x10);
    x1 = _mm_xor_si128(_mm_srli_si128(x1, 8), x2);
    k = _mm_loadl_epi64((const __m128i *)k5k0);
    x2 = _mm_srli_si128(x1, 4);
    x1 = _mm_xor_si128(_mm_clmulepi64_si128(_mm_and_si128(x1, low32), k, 0x00), x2);
    // Barrett reduction to 32 bits.
    k = _mm_load_si128((const __m128i *)poly);
    x2 = _mm_clmulepi64_si128(_mm_and_si128(x1, low32), k, 0x10);
    x2 = _mm_clmulepi64_si128(_mm_and_si128(x2, low32), k, 0x00);
    x1 = _mm_xor_si128(x1, x2);
    return (u32)_mm_extract_epi32(x1, 1);
}

bool crc_fold_available() {
    static const bool yes = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
    }();
    return yes;
}

// Adler-32's sums over whole 16-byte blocks of one run (no modulus due inside it): per block
// a gains the byte sum, b gains 16 a and the bytes weighted 16 down to 1.
__attribute__((target("ssse3"))) void adler_blocks(u32 *a, u32 *b, const u8 *p, size_t blocks) {
    const __m128i weights = _mm_setr_epi8(16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1);
    const __m128i ones = _mm_set1_epi16(1), zero = _mm_setzero_si128();
    __m128i sums = zero;      // byte sums so far (two 64-bit lanes)
    __m128i earlier = zero;   // the sum of `sums` before each block
    __m128i weighted = zero;  // weighted sums (four 32-bit lanes)
    for (size_t k = 0; k < blocks; k++, p += 16) {
        __m128i x = _mm_loadu_si128((const __m128i *)p);
        earlier = _mm_add_epi32(earlier, sums);
        sums = _mm_add_epi32(sums, _mm_sad_epu8(x, zero));
        weighted = _mm_add_epi32(weighted, _mm_madd_epi16(_mm_maddubs_epi16(x, weights), ones));
    }
    auto total = [](__m128i v) {
        v = _mm_add_epi32(v, _mm_shuffle_epi32(v, 0x4E));
        v = _mm_add_epi32(v, _mm_shuffle_epi32(v, 0xB1));
        return (u32)_mm_cvtsi128_si32(v);
    };
    *b += 16 * (u32)blocks * *a + 16 * total(earlier) + total(weighted);
    *a += total(sums);
}

bool adler_blocks_available() {
    static const bool yes = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("ssse3") != 0;
    }();
    return yes;
}
#endif

}  // namespace

u32 mivo_crc32(u32 crc, const void *data, size_t n) {
    if (!data || n == 0) return crc;
    const u8 *p = (const u8 *)data;
    u32 c = ~crc;
#ifdef X86_KERNELS
    if (n >= FOLD_MIN && crc_fold_available()) {
        size_t whole = n & ~(size_t)15;
        c = crc_fold(c, p, whole);
        p += whole;
        n -= whole;
    }
#endif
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
        // Sixteen bytes at once: b gains 16 a plus each byte weighted by the sums it enters,
        // which leaves a and b exactly where the byte loop would.
#ifdef X86_KERNELS
        if (run >= 16 && adler_blocks_available()) {
            adler_blocks(&a, &b, p, run / 16);
            p += run & ~(size_t)15;
            run &= 15;
        }
#endif
        for (; run >= 16; run -= 16, p += 16) {
            u32 sum = 0, weighted = 0;
            for (int i = 0; i < 16; i++) {
                sum += p[i];
                weighted += (u32)(16 - i) * p[i];
            }
            b += 16 * a + weighted;
            a += sum;
        }
        while (run--) {
            a += *p++;
            b += a;
        }
        a %= ADLER_MOD;
        b %= ADLER_MOD;
    }
    return b << 16 | a;
}
