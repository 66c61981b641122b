// jpeg_avx512.cpp -- the JPEG decoder's transform (one block or two at once) and colour
// conversion (also from chroma doubled both ways, in one pass) in 16 float lanes, built for
// AVX-512 (F, BW, DQ, VL, VBMI) alone (this file only) and called only when the processor has
// it; the doubling filters stay the AVX2 ones. As with the AVX2 kernels, each gives exactly the
// bytes of its plain twin (or twins, one after the other) in jpeg_kernels.h: the same products
// and sums in the same order, per lane, and no fused multiply-add (the file is built with
// contraction off).
#include "pack/jpeg_kernels.h"

#if defined(__AVX512F__) && defined(__AVX512BW__) && defined(__AVX512DQ__) && defined(__AVX512VL__) && \
    defined(__AVX512VBMI__)
#include <immintrin.h>

// Some compilers take the "undefined register" placeholders inside their own AVX-512 intrinsics
// for uninitialised values once the intrinsics are inlined here.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#endif

namespace {

// The two passes with two rows of eight per register (the cosines' pair and twice layouts).
// First pass, lanes (y = 2p + half, u): t[y][u] is the sum over the nonzero rows v in order of
// cv[v][y] times coefficient (v, u).
// Second pass, lanes (y = 2p + half, x): the sum over the nonzero columns u in order of
// cv[u][x] times t[y][u], t[y][u] spread to the eight lanes of its half by a permutation.
// Zero rows and columns add only exact zeros, so skipping them changes no sum.
// A dequantised coefficient is the product of two floats that hold the coefficient and its
// quantisation value exactly: one rounding of the exact product, as converting the integer
// product (which fits 32 bits) rounds it.
// Two rows at once, as a register of sixteen.
inline __m512 dequantised_pair(const s16 *rows, const u16 *q) {
    __m512 c = _mm512_cvtepi32_ps(_mm512_cvtepi16_epi32(_mm256_loadu_si256((const __m256i *)rows)));
    return _mm512_mul_ps(c, _mm512_cvtepi32_ps(_mm512_cvtepu16_epi32(_mm256_loadu_si256((const __m256i *)q))));
}

// A block's nonzero rows and columns (bit v, bit u).
struct block_shape {
    u32 rows, cols;
};

inline block_shape shape_of(const s16 *blk) {
    // The nonzero coefficients as 64 bits in natural order, folded into rows and columns.
    const __m512i lo = _mm512_loadu_si512(blk), hi = _mm512_loadu_si512(blk + 32);
    const u64 nz = (u64)_mm512_test_epi16_mask(lo, lo) | (u64)_mm512_test_epi16_mask(hi, hi) << 32;
    u64 by_row = nz | nz >> 4;
    by_row |= by_row >> 2;
    by_row |= by_row >> 1;
    u64 by_col = nz | nz >> 32;
    by_col |= by_col >> 16;
    by_col |= by_col >> 8;
    // Bit 8 v of by_row to bit v of the top byte.
    return {(u32)(((by_row & 0x0101010101010101ull) * 0x0102040810204080ull) >> 56), (u32)(by_col & 0xFF)};
}

// Blocks of column 0 alone (or nothing at all) take shortcuts.
inline bool column_zero_only(block_shape sh) { return (sh.cols & ~1u) == 0; }

void idct_shortcut(const s16 *blk, const u16 *qn, const jpeg_cosines &cv, u8 *out, size_t stride, block_shape sh) {
    if (sh.rows <= 1) {
        float f = (float)(blk[0] * qn[0]);
        u8 one = jpeg_to_sample(cv[0][0] * (cv[0][0] * f));
        for (int y = 0; y < 8; y++) memset(out + y * stride, one, 8);
        return;
    }
    // Column 0 alone: every row of samples is one value (cv[0][x] is the same for every x),
    // its column's transform times cv[0][0]; the column's transform has the rows in lanes.
    __m256 t0 = _mm256_setzero_ps();
    for (u32 m = sh.rows; m; m &= m - 1) {
        int v = __builtin_ctz(m);
        float f = (float)(blk[v * 8] * qn[v * 8]);
        t0 = _mm256_add_ps(t0, _mm256_mul_ps(_mm256_loadu_ps(cv[v]), _mm256_set1_ps(f)));
    }
    __m256 v = _mm256_mul_ps(_mm256_set1_ps(cv[0][0]), t0);
    v = _mm256_min_ps(_mm256_max_ps(_mm256_add_ps(v, _mm256_set1_ps(128.5f)), _mm256_setzero_ps()),
                      _mm256_set1_ps(255.0f));
    // Each sample spread to the eight bytes of its row.
    const __m512i spread = _mm512_set1_epi64(0x0101010101010101ll);
    __m512i rows8 = _mm512_mullo_epi64(_mm512_cvtepu32_epi64(_mm256_cvttps_epi32(v)), spread);
    alignas(64) u64 r[8];
    _mm512_store_si512(r, rows8);
    for (int y = 0; y < 8; y++) memcpy(out + y * stride, &r[y], 8);
}

// The general transform of N blocks at once over the rows and columns any of them has nonzero
// (the others' zero ones add exact zeros), their sums interleaved.
template <int N>
inline __attribute__((always_inline)) void idct_general(const s16 *const *blk, const u16 *const *qn, u8 *const *out,
                                                        const size_t *stride, const jpeg_cosines &cv, block_shape sh) {
    // The dequantised coefficients of the rows in pairs of rows any nonzero one is in, two rows
    // a register; each row is then read back twice over into the sixteen lanes.
    alignas(64) float dq[N][64];
    for (int j = 0; j < 4; j++) {
        if (!(sh.rows >> (2 * j) & 3)) continue;
        for (int n = 0; n < N; n++)
            _mm512_store_ps(dq[n] + 16 * j, dequantised_pair(blk[n] + 16 * j, qn[n] + 16 * j));
    }
    __m512 t[N][4];
    for (int n = 0; n < N; n++)
        for (int p = 0; p < 4; p++) t[n][p] = _mm512_setzero_ps();
    for (u32 m = sh.rows; m; m &= m - 1) {
        int v = __builtin_ctz(m);
        for (int n = 0; n < N; n++) {
            __m512 dd = _mm512_broadcast_f32x8(_mm256_load_ps(dq[n] + 8 * v));
#pragma GCC unroll 4
            for (int p = 0; p < 4; p++) t[n][p] = _mm512_add_ps(t[n][p], _mm512_mul_ps(_mm512_load_ps(cv.pair[v][p]), dd));
        }
    }
    __m512 acc[N][4];
    for (int n = 0; n < N; n++)
        for (int p = 0; p < 4; p++) acc[n][p] = _mm512_setzero_ps();
    const __m512i spread = _mm512_setr_epi32(0, 0, 0, 0, 0, 0, 0, 0, 8, 8, 8, 8, 8, 8, 8, 8);
    for (u32 m = sh.cols; m; m &= m - 1) {
        int u = __builtin_ctz(m);
        __m512 c = _mm512_load_ps(cv.twice[u]);
        __m512i idx = _mm512_add_epi32(spread, _mm512_set1_epi32(u));
        for (int n = 0; n < N; n++)
#pragma GCC unroll 4
            for (int p = 0; p < 4; p++)
                acc[n][p] = _mm512_add_ps(acc[n][p], _mm512_mul_ps(c, _mm512_permutexvar_ps(idx, t[n][p])));
    }
    const __m512 bias = _mm512_set1_ps(128.5f), top = _mm512_set1_ps(255.0f);
    for (int n = 0; n < N; n++)
#pragma GCC unroll 4
        for (int p = 0; p < 4; p++) {
            __m512 v = _mm512_min_ps(_mm512_max_ps(_mm512_add_ps(acc[n][p], bias), _mm512_setzero_ps()), top);
            __m128i b = _mm512_cvtepi32_epi8(_mm512_cvttps_epi32(v));
            _mm_storel_epi64((__m128i *)(out[n] + (2 * p) * stride[n]), b);
            _mm_storel_epi64((__m128i *)(out[n] + (2 * p + 1) * stride[n]), _mm_unpackhi_epi64(b, b));
        }
}

void idct_avx512(const s16 *blk, const u16 *qn, const jpeg_cosines &cv, u8 *out, size_t stride) {
    const block_shape sh = shape_of(blk);
    if (column_zero_only(sh)) {
        idct_shortcut(blk, qn, cv, out, stride, sh);
        return;
    }
    idct_general<1>(&blk, &qn, &out, &stride, cv, sh);
}

void idct2_avx512(const s16 *a, const u16 *qa, u8 *oa, size_t sa, const s16 *b, const u16 *qb, u8 *ob, size_t sb,
                  const jpeg_cosines &cv) {
    const block_shape sha = shape_of(a), shb = shape_of(b);
    if (column_zero_only(sha) || column_zero_only(shb)) {
        idct_avx512(a, qa, cv, oa, sa);
        idct_avx512(b, qb, cv, ob, sb);
        return;
    }
    const s16 *blk[2] = {a, b};
    const u16 *qn[2] = {qa, qb};
    u8 *out[2] = {oa, ob};
    const size_t stride[2] = {sa, sb};
    idct_general<2>(blk, qn, out, stride, cv, {sha.rows | shb.rows, sha.cols | shb.cols});
}

// Sixteen samples (bytes) as floats.
inline __m512 floats16(const u8 *p) { return _mm512_cvtepi32_ps(_mm512_cvtepu8_epi32(_mm_loadu_si128((const __m128i *)p))); }

// The byte permutation that interleaves the R, G and B of 32 pixels into 96 bytes of RGB, from
// the two registers packed by store_rgb32: 16-bit saturating packs run within 128-bit lanes, so
// pixel p (half h = p / 16, i = p % 16) has R at 16 (i / 4) + 4 h + i % 4 of the first, G eight
// bytes after it, and B at the same place as R in the second (its index plus 64 here).
struct rgb_order {
    alignas(64) u8 m[128];
    constexpr rgb_order() : m() {
        for (int q = 0; q < 96; q++) {
            const int p = q / 3, c = q % 3, at = 16 * (p % 16 / 4) + 4 * (p / 16) + p % 4;
            m[q] = (u8)(c == 0 ? at : c == 1 ? at + 8 : 64 + at);
        }
    }
};
constexpr rgb_order RGB_ORDER;

// The RGB of 32 pixels from their sums (two registers of sixteen each per channel): truncated,
// then narrowed with saturation to 16 bits (the sums are far inside) and to unsigned bytes
// (which clamps to 0..255, as jpeg_clamp_byte of the truncated value), then interleaved.
inline void store_rgb32(__m512 r0, __m512 r1, __m512 g0, __m512 g1, __m512 b0, __m512 b1, u8 *o) {
    const __m512i rr = _mm512_packs_epi32(_mm512_cvttps_epi32(r0), _mm512_cvttps_epi32(r1));
    const __m512i gg = _mm512_packs_epi32(_mm512_cvttps_epi32(g0), _mm512_cvttps_epi32(g1));
    const __m512i bb = _mm512_packs_epi32(_mm512_cvttps_epi32(b0), _mm512_cvttps_epi32(b1));
    const __m512i rg = _mm512_packus_epi16(rr, gg), b = _mm512_packus_epi16(bb, bb);
    const __m512i lo = _mm512_permutex2var_epi8(rg, _mm512_load_si512(RGB_ORDER.m), b);
    const __m512i hi = _mm512_permutex2var_epi8(rg, _mm512_load_si512(RGB_ORDER.m + 64), b);
    _mm512_storeu_si512(o, lo);
    _mm256_storeu_si256((__m256i *)(o + 64), _mm512_castsi512_si256(hi));
}

// The colour sums of sixteen pixels (as jpeg_ycc_runs, with Cb and Cr already less 128).
struct rgb_sums {
    __m512 r, g, b;
};
inline rgb_sums ycc_sums(__m512 Y, __m512 cb, __m512 cr) {
    const __m512 half = _mm512_set1_ps(0.5f);
    return {_mm512_add_ps(_mm512_add_ps(Y, _mm512_mul_ps(_mm512_set1_ps(1.402f), cr)), half),
            _mm512_add_ps(_mm512_sub_ps(_mm512_sub_ps(Y, _mm512_mul_ps(_mm512_set1_ps(0.344136f), cb)),
                                        _mm512_mul_ps(_mm512_set1_ps(0.714136f), cr)),
                          half),
            _mm512_add_ps(_mm512_add_ps(Y, _mm512_mul_ps(_mm512_set1_ps(1.772f), cb)), half)};
}

void ycc_row_avx512(const u8 *yr, const u8 *cbr, const u8 *crr, size_t w, u8 *o) {
    const __m512 mid = _mm512_set1_ps(128.0f);
    size_t x = 0;
    for (; x + 32 <= w; x += 32) {
        rgb_sums s[2];
        for (int h = 0; h < 2; h++) {
            const size_t at = x + 16 * (size_t)h;
            s[h] = ycc_sums(floats16(yr + at), _mm512_sub_ps(floats16(cbr + at), mid),
                            _mm512_sub_ps(floats16(crr + at), mid));
        }
        store_rgb32(s[0].r, s[1].r, s[0].g, s[1].g, s[0].b, s[1].b, o + 3 * x);
    }
    if (x < w) jpeg_ycc_row_plain(yr + x, cbr + x, crr + x, w - x, o + 3 * x);
}

// The doubled chroma of 32 pixels 2c .. 2c + 31 (chroma c - 1 .. c + 16 exist), less 128, as
// floats: the even outputs (3 t[c] + t[c - 1] + 8) >> 4, the odd ones (3 t[c] + t[c + 1] + 7) >> 4,
// interleaved into pixel order.
inline void doubled_chroma(const u8 *own, const u8 *near, size_t c, __m512 *first, __m512 *second) {
    __m256i even, odd;
    jpeg_doubled_chroma_words(own, near, c, &even, &odd);
    const __m512i e = _mm512_cvtepi16_epi32(even), d = _mm512_cvtepi16_epi32(odd);
    const __m512i lo_order = _mm512_setr_epi32(0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23);
    const __m512i hi_order = _mm512_setr_epi32(8, 24, 9, 25, 10, 26, 11, 27, 12, 28, 13, 29, 14, 30, 15, 31);
    *first = _mm512_cvtepi32_ps(_mm512_permutex2var_epi32(e, lo_order, d));
    *second = _mm512_cvtepi32_ps(_mm512_permutex2var_epi32(e, hi_order, d));
}

// 32 pixels (yr, o at their first) with their doubled chroma from chroma c - 1 .. c + 16 of the
// four rows.
inline void doubled_chunk(const u8 *yr, const u8 *cbo, const u8 *cbn, const u8 *cro, const u8 *crn, size_t c, u8 *o) {
    __m512 cb[2], cr[2];
    doubled_chroma(cbo, cbn, c, &cb[0], &cb[1]);
    doubled_chroma(cro, crn, c, &cr[0], &cr[1]);
    const rgb_sums s0 = ycc_sums(floats16(yr), cb[0], cr[0]);
    const rgb_sums s1 = ycc_sums(floats16(yr + 16), cb[1], cr[1]);
    store_rgb32(s0.r, s1.r, s0.g, s1.g, s0.b, s1.b, o);
}

// The chroma doubling and the colour conversion in one pass (jpeg_ycc_row_doubled_by).
void ycc_row_doubled_avx512(const u8 *yr, const u8 *cbo, const u8 *cbn, const u8 *cro, const u8 *crn, int cw,
                            size_t w, u8 *o) {
    jpeg_ycc_row_doubled_by(yr, cbo, cbn, cro, crn, cw, w, o, [](auto... a) { doubled_chunk(a...); });
}

}  // namespace

bool mivo_jpeg_avx512_kernels(jpeg_kernels *k) {
    k->idct = idct_avx512;
    k->idct2 = idct2_avx512;
    k->ycc_row = ycc_row_avx512;
    k->ycc_row_doubled = ycc_row_doubled_avx512;
    return true;
}

#else

bool mivo_jpeg_avx512_kernels(jpeg_kernels *) { return false; }

#endif
