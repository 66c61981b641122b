// jpeg_avx512.cpp -- the JPEG decoder's transform and colour conversion in 16 float lanes, built
// for AVX-512 (F, BW, DQ, VL, VBMI) alone (this file only) and called only when the processor has
// it; the doubling filters stay the AVX2 ones. As with the AVX2 kernels, each gives exactly the
// bytes of its plain twin in jpeg_kernels.h: the same products and sums in the same order, per
// lane, and no fused multiply-add (the file is built with contraction off).
#include "pack/jpeg_kernels.h"

#if defined(__AVX512F__) && defined(__AVX512BW__) && defined(__AVX512DQ__) && defined(__AVX512VL__) && \
    defined(__AVX512VBMI__)
#include <immintrin.h>

// Some compilers take the "undefined register" placeholders inside their own AVX-512 intrinsics
// for uninitialised values once the intrinsics are inlined here.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

namespace {

// The two passes with two rows of eight per register (the cosines' pair and twice layouts).
// First pass, lanes (y = 2p + half, u): t[y][u] is the sum over the nonzero rows v in order of
// cv[v][y] times coefficient (v, u).
// Second pass, lanes (y = 2p + half, x): the sum over the nonzero columns u in order of
// cv[u][x] times t[y][u], t[y][u] spread to the eight lanes of its half by a permutation.
// Zero rows and columns add only exact zeros, so skipping them changes no sum.
void idct_avx512(const s16 *blk, const u16 *qn, const jpeg_cosines &cv, u8 *out, size_t stride) {
    const __m128i zero = _mm_setzero_si128();
    __m128i row[8];
    __m128i any = zero;
    u32 rows = 0;  // nonzero rows
    for (int v = 0; v < 8; v++) {
        row[v] = _mm_loadu_si128((const __m128i *)(blk + v * 8));
        any = _mm_or_si128(any, row[v]);
        rows |= (u32)(_mm_cmpneq_epi16_mask(row[v], zero) != 0) << v;
    }
    const u32 cols = _mm_cmpneq_epi16_mask(any, zero);  // nonzero columns
    if ((cols & ~1u) == 0 && rows <= 1) {
        float f = (float)(blk[0] * qn[0]);
        u8 one = jpeg_to_sample(cv[0][0] * (cv[0][0] * f));
        for (int y = 0; y < 8; y++) memset(out + y * stride, one, 8);
        return;
    }
    __m512 t[4] = {_mm512_setzero_ps(), _mm512_setzero_ps(), _mm512_setzero_ps(), _mm512_setzero_ps()};
    for (u32 m = rows; m; m &= m - 1) {
        int v = __builtin_ctz(m);
        __m256i q = _mm256_cvtepu16_epi32(_mm_loadu_si128((const __m128i *)(qn + v * 8)));
        __m256 d = _mm256_cvtepi32_ps(_mm256_mullo_epi32(_mm256_cvtepi16_epi32(row[v]), q));
        __m512 dd = _mm512_insertf32x8(_mm512_castps256_ps512(d), d, 1);
#pragma GCC unroll 4
        for (int p = 0; p < 4; p++) t[p] = _mm512_add_ps(t[p], _mm512_mul_ps(_mm512_load_ps(cv.pair[v][p]), dd));
    }
    __m512 acc[4] = {_mm512_setzero_ps(), _mm512_setzero_ps(), _mm512_setzero_ps(), _mm512_setzero_ps()};
    const __m512i spread = _mm512_setr_epi32(0, 0, 0, 0, 0, 0, 0, 0, 8, 8, 8, 8, 8, 8, 8, 8);
    for (u32 m = cols; m; m &= m - 1) {
        int u = __builtin_ctz(m);
        __m512 c = _mm512_load_ps(cv.twice[u]);
        __m512i idx = _mm512_add_epi32(spread, _mm512_set1_epi32(u));
#pragma GCC unroll 4
        for (int p = 0; p < 4; p++) acc[p] = _mm512_add_ps(acc[p], _mm512_mul_ps(c, _mm512_permutexvar_ps(idx, t[p])));
    }
    const __m512 bias = _mm512_set1_ps(128.5f), top = _mm512_set1_ps(255.0f);
#pragma GCC unroll 4
    for (int p = 0; p < 4; p++) {
        __m512 v = _mm512_min_ps(_mm512_max_ps(_mm512_add_ps(acc[p], bias), _mm512_setzero_ps()), top);
        __m128i b = _mm512_cvtepi32_epi8(_mm512_cvttps_epi32(v));
        _mm_storel_epi64((__m128i *)(out + (2 * p) * stride), b);
        _mm_storel_epi64((__m128i *)(out + (2 * p + 1) * stride), _mm_unpackhi_epi64(b, b));
    }
}

// Y, Cb and Cr of sixteen pixels as floats.
inline __m512 floats16(const u8 *p) { return _mm512_cvtepi32_ps(_mm512_cvtepu8_epi32(_mm_loadu_si128((const __m128i *)p))); }

// Sixteen sums to bytes: truncated, then clamped (as jpeg_clamp_byte of the truncated value:
// raised to 0, then narrowed with unsigned saturation at 255).
inline __m128i to_bytes(__m512 v) {
    return _mm512_cvtusepi32_epi8(_mm512_max_epi32(_mm512_cvttps_epi32(v), _mm512_setzero_si512()));
}

// The byte permutation that interleaves R (bytes 0..15), G (16..31) and B (32..47) of one
// register into 48 bytes of RGB.
struct rgb_order {
    alignas(64) u8 m[64];
    constexpr rgb_order() : m() {
        for (int j = 0; j < 64; j++) m[j] = j < 48 ? (u8)(16 * (j % 3) + j / 3) : 0;
    }
};
constexpr rgb_order RGB_ORDER;

void ycc_row_avx512(const u8 *yr, const u8 *cbr, const u8 *crr, size_t w, u8 *o) {
    const __m512 half = _mm512_set1_ps(0.5f), mid = _mm512_set1_ps(128.0f);
    const __m512 kr = _mm512_set1_ps(1.402f), kgb = _mm512_set1_ps(0.344136f), kgr = _mm512_set1_ps(0.714136f),
                 kb = _mm512_set1_ps(1.772f);
    const __m512i order = _mm512_load_si512(RGB_ORDER.m);
    size_t x = 0;
    for (; x + 16 <= w; x += 16) {
        __m512 Y = floats16(yr + x);
        __m512 cb = _mm512_sub_ps(floats16(cbr + x), mid);
        __m512 cr = _mm512_sub_ps(floats16(crr + x), mid);
        __m512 r = _mm512_add_ps(_mm512_add_ps(Y, _mm512_mul_ps(kr, cr)), half);
        __m512 g = _mm512_add_ps(_mm512_sub_ps(_mm512_sub_ps(Y, _mm512_mul_ps(kgb, cb)), _mm512_mul_ps(kgr, cr)), half);
        __m512 b = _mm512_add_ps(_mm512_add_ps(Y, _mm512_mul_ps(kb, cb)), half);
        __m512i rgb = _mm512_castsi128_si512(to_bytes(r));
        rgb = _mm512_inserti32x4(rgb, to_bytes(g), 1);
        rgb = _mm512_inserti32x4(rgb, to_bytes(b), 2);
        _mm512_mask_storeu_epi8(o + 3 * x, 0xFFFFFFFFFFFFull, _mm512_permutexvar_epi8(order, rgb));
    }
    if (x < w) jpeg_ycc_row_plain(yr + x, cbr + x, crr + x, w - x, o + 3 * x);
}

}  // namespace

bool mivo_jpeg_avx512_kernels(jpeg_kernels *k) {
    k->idct = idct_avx512;
    k->ycc_row = ycc_row_avx512;
    return true;
}

#else

bool mivo_jpeg_avx512_kernels(jpeg_kernels *) { return false; }

#endif
