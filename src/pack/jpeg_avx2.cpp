// jpeg_avx2.cpp -- the JPEG decoder's kernels in vector lanes, built for AVX2 alone (this file
// only) and called only when the processor has it. Each kernel gives exactly the bytes of its
// plain twin in jpeg_kernels.h: the same products and sums, in the same order, per lane. No
// inline function with outside linkage is used here, so no AVX2 code leaks into other files.
#include "pack/jpeg_kernels.h"

#if defined(__AVX2__)
#include <immintrin.h>

#include <type_traits>
#include <utility>

namespace {

// Samples of eight sums: plus 128.5, clamped to 0..255, truncated (as jpeg_to_sample).
inline void store_samples(__m256 acc, u8 *o) {
    __m256 v = _mm256_add_ps(acc, _mm256_set1_ps(128.5f));
    v = _mm256_min_ps(_mm256_max_ps(v, _mm256_setzero_ps()), _mm256_set1_ps(255.0f));
    __m256i i = _mm256_cvttps_epi32(v);
    __m128i w = _mm_packs_epi32(_mm256_castsi256_si128(i), _mm256_extracti128_si256(i, 1));
    _mm_storel_epi64((__m128i *)o, _mm_packus_epi16(w, w));
}

// Samples of two rows y and y + 1 from the sums of their first four (lo: lanes y, x = 0..3 and
// y + 1, x = 0..3) and last four (hi: the same rows, x = 7, 6, 5, 4): plus 128.5, clamped to 255
// and truncated; a negative sum (any, once truncated) saturates to 0 in the narrowing, as
// jpeg_to_sample clamps it.
inline void store_sample_pair(__m256 lo, __m256 hi, u8 *o, size_t stride) {
    const __m256 bias = _mm256_set1_ps(128.5f), top = _mm256_set1_ps(255.0f);
    const __m256i a = _mm256_cvttps_epi32(_mm256_min_ps(_mm256_add_ps(lo, bias), top));
    const __m256i b = _mm256_cvttps_epi32(_mm256_min_ps(_mm256_add_ps(hi, bias), top));
    // Per 128-bit half (a row): x = 0..3, then 7..4, as words, then bytes; the last four turned.
    const __m256i w = _mm256_packs_epi32(a, b);
    const __m256i turn = _mm256_setr_epi8(0, 1, 2, 3, 7, 6, 5, 4, 8, 9, 10, 11, 15, 14, 13, 12, 0, 1, 2, 3, 7, 6, 5, 4,
                                          8, 9, 10, 11, 15, 14, 13, 12);
    const __m256i bytes = _mm256_shuffle_epi8(_mm256_packus_epi16(w, w), turn);
    _mm_storel_epi64((__m128i *)o, _mm256_castsi256_si128(bytes));
    _mm_storel_epi64((__m128i *)(o + stride), _mm256_extracti128_si256(bytes, 1));
}

// The sums of the plain transform, each in its order: t[y][u] over the nonzero rows v of cv[v][y]
// times coefficient (v, u), then sample (y, x) over the nonzero columns u of cv[u][x] times
// t[y][u]. Zero rows and columns add only zeros, so skipping them changes no sum.
void idct_avx2(const s16 *blk, const u16 *qn, const jpeg_cosines &cv, u8 *out, size_t stride) {
    const __m128i zero = _mm_setzero_si128();
    __m128i row[8];
    u32 rows = 0, col_pairs = 0;  // nonzero rows; nonzero columns as pairs of bits
    for (int v = 0; v < 8; v++) {
        row[v] = _mm_loadu_si128((const __m128i *)(blk + v * 8));
        u32 m = (u32)_mm_movemask_epi8(_mm_cmpeq_epi16(row[v], zero)) ^ 0xFFFFu;
        col_pairs |= m;
        rows |= (u32)(m != 0) << v;
    }
    if ((col_pairs & ~3u) == 0 && rows <= 1) {
        float f = (float)(blk[0] * qn[0]);
        u8 one = jpeg_to_sample(cv[0][0] * (cv[0][0] * f));
        for (int y = 0; y < 8; y++) memset(out + y * stride, one, 8);
        return;
    }
    if (col_pairs == 3) {
        // Column 0 alone: every row of samples is one value (cv[0][x] is the same for every x),
        // its column's transform times cv[0][0].
        __m256 t0 = _mm256_setzero_ps();
        for (int v = 0; v < 8; v++)
            if (rows >> v & 1)
                t0 = _mm256_add_ps(t0, _mm256_mul_ps(_mm256_loadu_ps(cv[v]), _mm256_set1_ps((float)(blk[v * 8] * qn[v * 8]))));
        u8 one[8];
        store_samples(_mm256_mul_ps(_mm256_set1_ps(cv[0][0]), t0), one);
        for (int y = 0; y < 8; y++) memset(out + y * stride, one[y], 8);
        return;
    }
    if (rows == 1) {
        // Row 0 alone: every column's transform is one value (cv[0][y] is the same for every
        // y), so all eight rows of samples are the same.
        __m256i q = _mm256_cvtepu16_epi32(_mm_loadu_si128((const __m128i *)qn));
        __m256 d = _mm256_cvtepi32_ps(_mm256_mullo_epi32(_mm256_cvtepi16_epi32(row[0]), q));
        alignas(32) float t0[8];
        _mm256_store_ps(t0, _mm256_mul_ps(_mm256_set1_ps(cv[0][0]), d));
        __m256 acc = _mm256_setzero_ps();
        for (int u = 0; u < 8; u++)
            if (col_pairs >> (2 * u) & 3)
                acc = _mm256_add_ps(acc, _mm256_mul_ps(_mm256_loadu_ps(cv[u]), _mm256_broadcast_ss(&t0[u])));
        store_samples(acc, out);
        for (int y = 1; y < 8; y++) memcpy(out + y * stride, out, 8);
        return;
    }
    // The general case, lanes across the columns u in the first pass (t[y]) and across the
    // samples x in the second (acc[y]). Since cv[v][7 - y] is cv[v][y] negated for odd v, the
    // first pass's product for row 7 - y is the one for row y, added or taken away.
    __m256 t0 = _mm256_setzero_ps(), t1 = t0, t2 = t0, t3 = t0, t4 = t0, t5 = t0, t6 = t0, t7 = t0;
    // Rows by number, so each one's sign and addresses are fixed. A dequantised coefficient is
    // the product of two floats that hold the coefficient and its quantisation value exactly:
    // one rounding of the exact product, as converting the integer product (which fits 32 bits)
    // rounds it.
    auto row_of = [&](auto V) __attribute__((always_inline)) {
        constexpr int v = decltype(V)::value;
        if (!(rows >> v & 1)) return;
        const __m256 q = _mm256_cvtepi32_ps(_mm256_cvtepu16_epi32(_mm_loadu_si128((const __m128i *)(qn + v * 8))));
        const __m256 d = _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_cvtepi16_epi32(row[v])), q);
        const __m256 p0 = _mm256_mul_ps(_mm256_broadcast_ss(&cv[v][0]), d);
        const __m256 p1 = _mm256_mul_ps(_mm256_broadcast_ss(&cv[v][1]), d);
        const __m256 p2 = _mm256_mul_ps(_mm256_broadcast_ss(&cv[v][2]), d);
        const __m256 p3 = _mm256_mul_ps(_mm256_broadcast_ss(&cv[v][3]), d);
        t0 = _mm256_add_ps(t0, p0), t1 = _mm256_add_ps(t1, p1), t2 = _mm256_add_ps(t2, p2), t3 = _mm256_add_ps(t3, p3);
        if constexpr (v & 1)
            t7 = _mm256_sub_ps(t7, p0), t6 = _mm256_sub_ps(t6, p1), t5 = _mm256_sub_ps(t5, p2), t4 = _mm256_sub_ps(t4, p3);
        else
            t7 = _mm256_add_ps(t7, p0), t6 = _mm256_add_ps(t6, p1), t5 = _mm256_add_ps(t5, p2), t4 = _mm256_add_ps(t4, p3);
    };
    [&]<int... V>(std::integer_sequence<int, V...>) { (row_of(std::integral_constant<int, V>{}), ...); }(
        std::make_integer_sequence<int, 8>{});
    // The second pass with lanes (y, x < 4) and (y + 1, x < 4) for each even y: since cv[u][7 - x]
    // is cv[u][x] negated for odd u, the product for sample 7 - x is the one for sample x, added
    // into a second sum (hi, its lanes x = 7, 6, 5, 4) or taken away from it. Row y's t[y][u]
    // is spread over its four lanes from a register of t[y] and t[y + 1] (the columns u < 4 or
    // u >= 4 of each).
    const __m256 ty[8] = {t0, t1, t2, t3, t4, t5, t6, t7};
    __m256 low[4], high[4], lo[4], hi[4];
#pragma GCC unroll 4
    for (int p = 0; p < 4; p++) {
        low[p] = _mm256_permute2f128_ps(ty[2 * p], ty[2 * p + 1], 0x20);
        high[p] = _mm256_permute2f128_ps(ty[2 * p], ty[2 * p + 1], 0x31);
        lo[p] = hi[p] = _mm256_setzero_ps();
    }
    auto column = [&](auto U) __attribute__((always_inline)) {
        constexpr int u = decltype(U)::value;
        if (!(col_pairs >> (2 * u) & 3)) return;
        const __m256 c = _mm256_broadcast_ps((const __m128 *)cv[u]);
#pragma GCC unroll 4
        for (int p = 0; p < 4; p++) {
            const __m256 f = _mm256_permute_ps(u < 4 ? low[p] : high[p], (u & 3) * 0x55);
            const __m256 prod = _mm256_mul_ps(c, f);
            lo[p] = _mm256_add_ps(lo[p], prod);
            hi[p] = u & 1 ? _mm256_sub_ps(hi[p], prod) : _mm256_add_ps(hi[p], prod);
        }
    };
    [&]<int... U>(std::integer_sequence<int, U...>) { (column(std::integral_constant<int, U>{}), ...); }(
        std::make_integer_sequence<int, 8>{});
#pragma GCC unroll 4
    for (int p = 0; p < 4; p++) store_sample_pair(lo[p], hi[p], out + 2 * p * stride, stride);
}

// One output pair of the doubling filters with the neighbours' indices clamped to the row.
inline void across_pair(const u8 *s, int w, int x, u8 *o) {
    int l = s[x > 0 ? x - 1 : 0], r = s[x + 1 < w ? x + 1 : w - 1], a = 3 * s[x];
    o[2 * x] = (u8)((a + l + 1) >> 2);
    o[2 * x + 1] = (u8)((a + r + 2) >> 2);
}

inline int both_sum(const u8 *own, const u8 *near, int x) { return 3 * own[x] + near[x]; }

inline void both_pair(const u8 *own, const u8 *near, int w, int x, u8 *o) {
    int l = both_sum(own, near, x > 0 ? x - 1 : 0), r = both_sum(own, near, x + 1 < w ? x + 1 : w - 1);
    int a = 3 * both_sum(own, near, x);
    o[2 * x] = (u8)((a + l + 8) >> 4);
    o[2 * x + 1] = (u8)((a + r + 7) >> 4);
}

inline __m128i widen8(const u8 *p) { return _mm_cvtepu8_epi16(_mm_loadl_epi64((const __m128i *)p)); }

// Eight samples' even and odd outputs interleaved into sixteen bytes.
inline void store_pairs(__m128i even, __m128i odd, u8 *o) {
    _mm_storeu_si128((__m128i *)o, _mm_unpacklo_epi8(_mm_packus_epi16(even, even), _mm_packus_epi16(odd, odd)));
}

// Edge samples are their own neighbours, so every output follows one formula: the middle of
// the row eight samples at a time, its two ends pair by pair.
void double_across_avx2(const u8 *s, int w, u8 *o) {
    across_pair(s, w, 0, o);
    int x = 1;
    const __m128i one = _mm_set1_epi16(1), two = _mm_set1_epi16(2);
    for (; x + 9 <= w; x += 8) {
        __m128i a = widen8(s + x), a3 = _mm_add_epi16(_mm_add_epi16(a, a), a);
        __m128i even = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(a3, widen8(s + x - 1)), one), 2);
        __m128i odd = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(a3, widen8(s + x + 1)), two), 2);
        store_pairs(even, odd, o + 2 * x);
    }
    for (; x < w; x++) across_pair(s, w, x, o);
}

void double_both_avx2(const u8 *own, const u8 *near, int w, int *, u8 *o) {
    both_pair(own, near, w, 0, o);
    int x = 1;
    const __m128i seven = _mm_set1_epi16(7), eight = _mm_set1_epi16(8);
    auto sums = [&](int at) {
        __m128i a = widen8(own + at);
        return _mm_add_epi16(_mm_add_epi16(_mm_add_epi16(a, a), a), widen8(near + at));
    };
    for (; x + 9 <= w; x += 8) {
        __m128i a = sums(x), a3 = _mm_add_epi16(_mm_add_epi16(a, a), a);
        __m128i even = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(a3, sums(x - 1)), eight), 4);
        __m128i odd = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(a3, sums(x + 1)), seven), 4);
        store_pairs(even, odd, o + 2 * x);
    }
    for (; x < w; x++) both_pair(own, near, w, x, o);
}

inline __m256 floats8(__m128i bytes) { return _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(bytes)); }

// Byte shuffles that interleave sixteen R, G and B bytes into three 16-byte runs of RGB, the
// same in both 128-bit halves (a half's sixteen pixels each).
struct rgb_masks {
    alignas(32) u8 m[3][3][32];  // [output run][channel][byte]
    constexpr rgb_masks() : m() {
        for (int k = 0; k < 3; k++)
            for (int c = 0; c < 3; c++)
                for (int j = 0; j < 32; j++) {
                    int at = 16 * k + j % 16;
                    m[k][c][j] = at % 3 == c ? (u8)(at / 3) : 0x80;
                }
    }
};
constexpr rgb_masks RGB_MASKS;

// The colour sums of eight pixels (as jpeg_ycc_runs, with Cb and Cr already less 128).
struct rgb8 {
    __m256 r, g, b;
};
inline rgb8 ycc_sums(__m256 Y, __m256 cb, __m256 cr) {
    const __m256 half = _mm256_set1_ps(0.5f);
    const __m256 kr = _mm256_set1_ps(1.402f), kgb = _mm256_set1_ps(0.344136f), kgr = _mm256_set1_ps(0.714136f),
                 kb = _mm256_set1_ps(1.772f);
    return {_mm256_add_ps(_mm256_add_ps(Y, _mm256_mul_ps(kr, cr)), half),
            _mm256_add_ps(_mm256_sub_ps(_mm256_sub_ps(Y, _mm256_mul_ps(kgb, cb)), _mm256_mul_ps(kgr, cr)), half),
            _mm256_add_ps(_mm256_add_ps(Y, _mm256_mul_ps(kb, cb)), half)};
}

// Thirty-two floats (eight a register, in pixel order) to 32 bytes: truncated, then saturated
// (the values are far inside 16 bits, so saturating is clamping). The packs run within 128-bit
// halves, leaving groups of four pixels in the order 0, 2, 4, 6 | 1, 3, 5, 7, put back by one
// permutation.
inline __m256i to_bytes32(__m256 a, __m256 b, __m256 c, __m256 d) {
    const __m256i ab = _mm256_packs_epi32(_mm256_cvttps_epi32(a), _mm256_cvttps_epi32(b));
    const __m256i cd = _mm256_packs_epi32(_mm256_cvttps_epi32(c), _mm256_cvttps_epi32(d));
    return _mm256_permutevar8x32_epi32(_mm256_packus_epi16(ab, cd), _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7));
}

// The colour of 32 pixels from their Y and their Cb and Cr already less 128 (as floats, eight
// a register in pixel order), into 96 bytes of RGB: each 128-bit half interleaves its sixteen
// pixels, the first half's runs stored at o, the second's 48 bytes on.
inline void ycc32(const u8 *yr, const __m256 *cb, const __m256 *cr, u8 *o) {
    rgb8 s[4];
#pragma GCC unroll 4
    for (int h = 0; h < 4; h++) s[h] = ycc_sums(floats8(_mm_loadl_epi64((const __m128i *)(yr + 8 * h))), cb[h], cr[h]);
    const __m256i ch[3] = {to_bytes32(s[0].r, s[1].r, s[2].r, s[3].r), to_bytes32(s[0].g, s[1].g, s[2].g, s[3].g),
                           to_bytes32(s[0].b, s[1].b, s[2].b, s[3].b)};
#pragma GCC unroll 3
    for (int k = 0; k < 3; k++) {
        __m256i run = _mm256_setzero_si256();
        for (int c = 0; c < 3; c++)
            run = _mm256_or_si256(run, _mm256_shuffle_epi8(ch[c], _mm256_load_si256((const __m256i *)RGB_MASKS.m[k][c])));
        _mm_storeu_si128((__m128i *)(o + 16 * (size_t)k), _mm256_castsi256_si128(run));
        _mm_storeu_si128((__m128i *)(o + 48 + 16 * (size_t)k), _mm256_extracti128_si256(run, 1));
    }
}

void ycc_row_avx2(const u8 *yr, const u8 *cbr, const u8 *crr, size_t w, u8 *o) {
    const __m256 mid = _mm256_set1_ps(128.0f);
    size_t x = 0;
    for (; x + 32 <= w; x += 32) {
        __m256 cb[4], cr[4];
#pragma GCC unroll 4
        for (int h = 0; h < 4; h++) {
            const size_t at = x + 8 * (size_t)h;
            cb[h] = _mm256_sub_ps(floats8(_mm_loadl_epi64((const __m128i *)(cbr + at))), mid);
            cr[h] = _mm256_sub_ps(floats8(_mm_loadl_epi64((const __m128i *)(crr + at))), mid);
        }
        ycc32(yr + x, cb, cr, o + 3 * x);
    }
    if (x < w) jpeg_ycc_row_plain(yr + x, cbr + x, crr + x, w - x, o + 3 * x);
}

// The doubled chroma of 32 pixels 2c .. 2c + 31 (chroma c - 1 .. c + 16 exist), less 128, as
// floats, eight pixels a register in pixel order: the even outputs (3 t[c] + t[c - 1] + 8) >> 4,
// the odd ones (3 t[c] + t[c + 1] + 7) >> 4 (as double_both_avx2 gives them), interleaved.
inline void doubled_chroma(const u8 *own, const u8 *near, size_t c, __m256 *four) {
    __m256i even, odd;
    jpeg_doubled_chroma_words(own, near, c, &even, &odd);
    // Interleaving runs within each 128-bit half: pixels 0-7 and 16-23, then 8-15 and 24-31.
    const __m256i lo = _mm256_unpacklo_epi16(even, odd), hi = _mm256_unpackhi_epi16(even, odd);
    four[0] = _mm256_cvtepi32_ps(_mm256_cvtepi16_epi32(_mm256_castsi256_si128(lo)));
    four[1] = _mm256_cvtepi32_ps(_mm256_cvtepi16_epi32(_mm256_castsi256_si128(hi)));
    four[2] = _mm256_cvtepi32_ps(_mm256_cvtepi16_epi32(_mm256_extracti128_si256(lo, 1)));
    four[3] = _mm256_cvtepi32_ps(_mm256_cvtepi16_epi32(_mm256_extracti128_si256(hi, 1)));
}

// 32 pixels (yr, o at their first) with their doubled chroma from chroma c - 1 .. c + 16 of the
// four rows.
inline void doubled_chunk(const u8 *yr, const u8 *cbo, const u8 *cbn, const u8 *cro, const u8 *crn, size_t c, u8 *o) {
    __m256 cb[4], cr[4];
    doubled_chroma(cbo, cbn, c, cb);
    doubled_chroma(cro, crn, c, cr);
    ycc32(yr, cb, cr, o);
}

// The chroma doubling and the colour conversion in one pass (jpeg_ycc_row_doubled_by).
void ycc_row_doubled_avx2(const u8 *yr, const u8 *cbo, const u8 *cbn, const u8 *cro, const u8 *crn, int cw, size_t w,
                          u8 *o) {
    jpeg_ycc_row_doubled_by(yr, cbo, cbn, cro, crn, cw, w, o, [](auto... a) { doubled_chunk(a...); });
}

constexpr jpeg_kernels KERNELS = {idct_avx2,        nullptr, double_across_avx2, double_both_avx2, ycc_row_avx2,
                                  ycc_row_doubled_avx2};

}  // namespace

const jpeg_kernels *mivo_jpeg_avx2_kernels() { return &KERNELS; }

#else

const jpeg_kernels *mivo_jpeg_avx2_kernels() { return nullptr; }

#endif
