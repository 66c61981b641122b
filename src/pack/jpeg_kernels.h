// jpeg_kernels.h -- the JPEG decoder's per-block and per-row kernels: the inverse transform,
// the doubling filters and the colour conversion. The plain forms here are the reference; the
// vector forms (jpeg_avx2.cpp) give exactly the same bytes, since they do the same float and
// integer operations in the same order, lane by lane. Included by jpeg.cpp and the vector
// files; everything here has internal linkage, so each file compiles its own copy for its own
// target, and the AVX2 helpers at the end exist only where that target has AVX2.
#pragma once

#include "util/zobranavelisk.h"

#include <cmath>
#include <cstring>

#if defined(__AVX2__)
#include <immintrin.h>
#endif

// The inverse transform's factors: cv[u][x] = c(u) cos((2x + 1) u pi / 16), row u holding the
// eight samples' factors, and the same values laid out for kernels that hold two rows of eight
// per register: pair[v][p] has cv[v][2p] in its first eight entries and cv[v][2p + 1] in the
// next eight, twice[u] has row u twice. Made once by the decoder (jpeg_make_cosines).
struct jpeg_cosines {
    alignas(64) float c[8][8];
    alignas(64) float pair[8][4][16];
    alignas(64) float twice[8][16];
    const float *operator[](int u) const { return c[u]; }
};

struct jpeg_kernels {
    // One block's samples into out (stride bytes apart) from its natural-order coefficients and
    // quantisation values.
    void (*idct)(const s16 *blk, const u16 *qn, const jpeg_cosines &cv, u8 *out, size_t stride);
    // Two blocks at once, each as idct gives it (their sums interleaved, so one waits on the
    // other less). Null in a set without it.
    void (*idct2)(const s16 *a, const u16 *qa, u8 *oa, size_t sa, const s16 *b, const u16 *qb, u8 *ob, size_t sb,
                  const jpeg_cosines &cv);
    // A row of w samples doubled across into 2w.
    void (*double_across)(const u8 *s, int w, u8 *o);
    // Rows own and near weighted 3:1 (into t, w ints, where a kernel needs them), then doubled
    // across into 2w.
    void (*double_both)(const u8 *own, const u8 *near, int w, int *t, u8 *o);
    // Y, Cb and Cr rows of w samples into w RGB pixels.
    void (*ycc_row)(const u8 *y, const u8 *cb, const u8 *cr, size_t w, u8 *o);
    // The same from chroma rows of cw samples doubled both ways: each chroma row the doubled
    // filter of its own row and the near one (double_both), taken as far as the w pixels need
    // (w <= 2 cw). Null in a set without it: the caller doubles the rows first.
    void (*ycc_row_doubled)(const u8 *y, const u8 *cb_own, const u8 *cb_near, const u8 *cr_own,
                            const u8 *cr_near, int cw, size_t w, u8 *o);
};

// The vector kernels, or null when this build has none (the caller checks the processor).
const jpeg_kernels *mivo_jpeg_avx2_kernels();
// Puts this build's AVX-512 kernels into *k over the ones it has (those it has none of stay);
// false when the build has none.
bool mivo_jpeg_avx512_kernels(jpeg_kernels *k);

namespace {

// The factors c(u) cos((2x + 1) u pi / 16) and their wide layouts. The samples x and 7 - x of
// row u are made the same value, negated for odd u, whatever the library's cosine gives: the
// kernels may then take a product for sample 7 - x as the (negated) product for sample x.
inline void jpeg_make_cosines(jpeg_cosines &cv) {
    for (int u = 0; u < 8; u++)
        for (int x = 0; x < 4; x++) {
            const float f = (u == 0 ? 0.35355338f : 0.5f) * (float)std::cos((2 * x + 1) * u * 3.14159265358979323846 / 16);
            cv.c[u][x] = f;
            cv.c[u][7 - x] = u % 2 ? -f : f;
        }
    for (int v = 0; v < 8; v++)
        for (int l = 0; l < 16; l++) {
            for (int p = 0; p < 4; p++) cv.pair[v][p][l] = cv.c[v][2 * p + l / 8];
            cv.twice[v][l] = cv.c[v][l % 8];
        }
}

// The sample plus 128.5, truncated and clamped (clamped first, so any float converts).
inline u8 jpeg_to_sample(float f) {
    float v = f + 128.5f;
    return (u8)(v < 0 ? 0 : v >= 255 ? 255 : (int)v);
}

inline u8 jpeg_clamp_byte(int v) { return (u8)(v < 0 ? 0 : v > 255 ? 255 : v); }

// The separable transform: columns first (tmp[u][y], the sum over v in order), then rows (the
// sum over u in order). Columns with no nonzero coefficient, and rows below the last nonzero
// one, add only exact zeros to the sums, so they are skipped; a block of DC alone is one value.
inline void jpeg_idct_plain(const s16 *blk, const u16 *qn, const jpeg_cosines &cv, u8 *out, size_t stride) {
    u32 cols = 0;
    int rows = 0;
    for (int v = 0; v < 8; v++) {
        u32 m = 0;
        for (int u = 0; u < 8; u++) m |= (u32)(blk[v * 8 + u] != 0) << u;
        cols |= m;
        if (m) rows = v + 1;
    }
    if ((cols & ~1u) == 0 && rows <= 1) {
        float f = (float)(blk[0] * qn[0]);
        u8 one = jpeg_to_sample(cv[0][0] * (cv[0][0] * f));
        for (int y = 0; y < 8; y++) memset(out + y * stride, one, 8);
        return;
    }
    float tmp[8][8];  // tmp[u][y]: the vertical transform of column u
    int used[8], nu = 0;
    for (int u = 0; u < 8; u++) {
        if (!(cols >> u & 1)) continue;
        float t[8] = {};
        for (int v = 0; v < rows; v++) {
            float f = (float)(blk[v * 8 + u] * qn[v * 8 + u]);
            for (int y = 0; y < 8; y++) t[y] += cv[v][y] * f;
        }
        memcpy(tmp[u], t, sizeof t);
        used[nu++] = u;
    }
    for (int y = 0; y < 8; y++) {
        float acc[8] = {};
        for (int i = 0; i < nu; i++) {
            float f = tmp[used[i]][y];
            for (int x = 0; x < 8; x++) acc[x] += cv[used[i]][x] * f;
        }
        u8 *o = out + y * stride;
        for (int x = 0; x < 8; x++) o[x] = jpeg_to_sample(acc[x]);
    }
}

// Triangle filter across one row of w samples into 2w: each output is 3/4 of its own sample and
// 1/4 of the neighbour on its side (the edge samples are their own neighbours).
inline void jpeg_double_across_plain(const u8 *s, int w, u8 *o) {
    o[0] = s[0];
    for (int x = 0; x < w - 1; x++) {
        o[2 * x + 1] = (u8)((3 * s[x] + s[x + 1] + 2) >> 2);
        o[2 * x + 2] = (u8)((3 * s[x + 1] + s[x] + 1) >> 2);
    }
    o[2 * w - 1] = s[w - 1];
}

// The same in both directions: the column sums t of own and near weighted 3:1, then across as
// above in sixteenths.
inline void jpeg_double_both_plain(const u8 *own, const u8 *near, int w, int *t, u8 *o) {
    for (int x = 0; x < w; x++) t[x] = 3 * own[x] + near[x];
    o[0] = (u8)((4 * t[0] + 8) >> 4);
    for (int x = 0; x < w - 1; x++) {
        o[2 * x + 1] = (u8)((3 * t[x] + t[x + 1] + 7) >> 4);
        o[2 * x + 2] = (u8)((3 * t[x + 1] + t[x] + 8) >> 4);
    }
    o[2 * w - 1] = (u8)((4 * t[w - 1] + 7) >> 4);
}

// Output sample X of the doubled filter in both directions (jpeg_double_both_plain) of rows own
// and near, cw samples wide: 3/4 of its own column sum and 1/4 of the neighbour's on its side,
// in sixteenths, the edge columns their own neighbours.
inline u8 jpeg_doubled_sample(const u8 *own, const u8 *near, int cw, int X) {
    auto t = [&](int i) {
        i = i < 0 ? 0 : i >= cw ? cw - 1 : i;
        return 3 * own[i] + near[i];
    };
    const int c = X / 2;
    return X % 2 ? (u8)((3 * t(c) + t(c + 1) + 7) >> 4) : (u8)((3 * t(c) + t(c - 1) + 8) >> 4);
}

// YCbCr to RGB of n pixels into three runs, in floating point; clamping then adding 0.5 and
// truncating equals truncating v + 0.5 and clamping, since every value here is far inside int's
// range. Written as independent lanes, so a vectorising compiler keeps each lane's arithmetic.
inline void jpeg_ycc_runs(const u8 *yr, const u8 *cbr, const u8 *crr, size_t n, u8 *r, u8 *g, u8 *b) {
    for (size_t x = 0; x < n; x++) {
        float Y = yr[x], cb = (float)cbr[x] - 128, cr = (float)crr[x] - 128;
        r[x] = jpeg_clamp_byte((int)(Y + 1.402f * cr + 0.5f));
        g[x] = jpeg_clamp_byte((int)(Y - 0.344136f * cb - 0.714136f * cr + 0.5f));
        b[x] = jpeg_clamp_byte((int)(Y + 1.772f * cb + 0.5f));
    }
}

inline void jpeg_ycc_row_plain(const u8 *yr, const u8 *cbr, const u8 *crr, size_t w, u8 *o) {
    constexpr size_t RUN = 64;
    u8 r[RUN], g[RUN], b[RUN];
    for (size_t at = 0; at < w; at += RUN) {
        size_t n = w - at < RUN ? w - at : RUN;
        jpeg_ycc_runs(yr + at, cbr + at, crr + at, n, r, g, b);
        for (size_t x = 0; x < n; x++) {
            o[3 * (at + x)] = r[x];
            o[3 * (at + x) + 1] = g[x];
            o[3 * (at + x) + 2] = b[x];
        }
    }
}

// Pixels from..to - 1 of a row whose chroma is doubled both ways (as jpeg_doubled_sample makes
// it): the doubled chroma through the plain filter, then the plain conversion. The vector
// kernels make the pixels near the row's ends this way.
inline void jpeg_ycc_doubled_part_plain(const u8 *yr, const u8 *cbo, const u8 *cbn, const u8 *cro, const u8 *crn,
                                        int cw, size_t from, size_t to, u8 *o) {
    constexpr size_t RUN = 64;
    u8 cb[RUN], cr[RUN];
    for (size_t at = from; at < to; at += RUN) {
        const size_t n = to - at < RUN ? to - at : RUN;
        for (size_t i = 0; i < n; i++) {
            cb[i] = jpeg_doubled_sample(cbo, cbn, cw, (int)(at + i));
            cr[i] = jpeg_doubled_sample(cro, crn, cw, (int)(at + i));
        }
        jpeg_ycc_row_plain(yr + at, cb, cr, n, o + 3 * at);
    }
}

// A vector kernel's colour conversion from chroma doubled both ways, 32 pixels a step, none of
// the doubled rows stored: chunk(y, cb_own, cb_near, cr_own, cr_near, c, out) makes the 32
// pixels at y and out from chroma c - 1 .. c + 16 of its four rows, with the same sums and float
// operations as the doubling and the conversion one by one. The first and last 32 pixels take
// their chroma from copies whose columns past the row repeat its edge one; the last 32 start at
// an even pixel, again over some already made (to the same bytes), and an odd last pixel goes
// the plain way, as does a row of fewer than 64.
template <class Chunk>
inline void jpeg_ycc_row_doubled_by(const u8 *yr, const u8 *cbo, const u8 *cbn, const u8 *cro, const u8 *crn, int cw,
                                    size_t w, u8 *o, Chunk chunk) {
    if (w < 64) {
        jpeg_ycc_doubled_part_plain(yr, cbo, cbn, cro, crn, cw, 0, w, o);
        return;
    }
    auto at_edge = [&](size_t x) {
        // Columns from .. from + 17: those before the row, those read, those past it (each
        // count masked to its bound, which the copies' room then shows the compiler).
        u8 pad[4][96];
        const u8 *rows[4] = {cbo, cbn, cro, crn};
        const int from = (int)(x / 2) - 1, lo = from < 0 ? 0 : from, hi = from + 18 < cw ? from + 18 : cw;
        const size_t before = (size_t)(lo - from) & 31, count = (size_t)(hi - lo) & 31,
                     after = (size_t)(from + 18 - hi) & 31;
        for (int r = 0; r < 4; r++) {
            memset(pad[r], rows[r][0], before);
            memcpy(pad[r] + before, rows[r] + lo, count);
            memset(pad[r] + before + count, rows[r][cw - 1], after);
        }
        chunk(yr + x, pad[0], pad[1], pad[2], pad[3], (size_t)1, o + 3 * x);
    };
    at_edge(0);
    size_t x = 32;
    // Chroma x / 2 + 16 is the right neighbour of the last pair: it must be inside the row.
    for (; x + 32 <= w && x / 2 + 16 < (size_t)cw; x += 32) chunk(yr + x, cbo, cbn, cro, crn, x / 2, o + 3 * x);
    const size_t last = (w - 32) & ~(size_t)1;
    at_edge(last);
    if (last + 32 < w) jpeg_ycc_doubled_part_plain(yr, cbo, cbn, cro, crn, cw, last + 32, w, o);
}

#if defined(__AVX2__)
// Sixteen column sums 3 own + near of chroma samples c .. c + 15, as words.
inline __m256i jpeg_column_sums(const u8 *own, const u8 *near, size_t c) {
    const __m256i a = _mm256_cvtepu8_epi16(_mm_loadu_si128((const __m128i *)(own + c)));
    const __m256i b = _mm256_cvtepu8_epi16(_mm_loadu_si128((const __m128i *)(near + c)));
    return _mm256_add_epi16(_mm256_add_epi16(_mm256_add_epi16(a, a), a), b);
}

// The doubled chroma of pixels 2c .. 2c + 31 (chroma c - 1 .. c + 16 exist), less 128, as words
// in two halves: *even the even outputs (3 t[c] + t[c - 1] + 8) >> 4, *odd the odd ones
// (3 t[c] + t[c + 1] + 7) >> 4 (as double_both gives them); each vector set interleaves them.
inline void jpeg_doubled_chroma_words(const u8 *own, const u8 *near, size_t c, __m256i *even, __m256i *odd) {
    const __m256i left = jpeg_column_sums(own, near, c - 1), mid = jpeg_column_sums(own, near, c),
                  right = jpeg_column_sums(own, near, c + 1);
    const __m256i m3 = _mm256_add_epi16(_mm256_add_epi16(mid, mid), mid), mid128 = _mm256_set1_epi16(128);
    *even = _mm256_sub_epi16(
        _mm256_srli_epi16(_mm256_add_epi16(_mm256_add_epi16(m3, left), _mm256_set1_epi16(8)), 4), mid128);
    *odd = _mm256_sub_epi16(
        _mm256_srli_epi16(_mm256_add_epi16(_mm256_add_epi16(m3, right), _mm256_set1_epi16(7)), 4), mid128);
}
#endif

}  // namespace
