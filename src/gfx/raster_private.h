// raster_private.h -- what the rasteriser's two builds of its rows share with its driver
// (raster.cpp): the band job, the colour tables and the entry of each build. Not for callers
// outside src/gfx.
//
// The rows (raster_internal.h) are compiled once for the base x86-64 (SSE2) in raster.cpp and once
// for AVX2 in raster_avx2.cpp; both compute the same bytes, and the second is used only when
// the processor has AVX2 and the codecs' extensions are not switched off.
#pragma once

#include "gfx/gfx_private.h"

#if defined(__AVX__)
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

// One draw of the frame's entries, band by band (rows per band, the lists of bin_entries).
struct band_job {
    mivo_renderer *r;
    int rows;     // rows per band
    bool binned;  // bin_first and bin_ent list each band's entries
    bool clear;   // the band's rows are cleared first (the frame's pending clear)
    const u8 *order;  // the n-th task draws band order[n] (the busiest first), or null: band n
};

#if defined(__SSE2__)
// The dither offsets of four neighbouring pixels from a first column of phase p (x & 3), as
// [0][p] no dither, [1 + (y & 3)][p] the dither of row y. A group of four pixels drawn at x + 4k
// keeps the phase of x, so that a row's loop holds one record.
struct dither_phase {
    __m128i lo, hi;    // 16-bit lanes blue, green, red, 0 for each pixel, two pixels a register
    __m128i up, down;  // bytes blue, green, red, 0 of four pixels: the positive offsets, and
                       // the negated negative ones (texels drawn unmodulated)
};
extern dither_phase raster_dither_sse[5][4];  // process-wide: filled once by ps1_tab_init
#endif

// Row d + 4 (d = -4..4) maps a channel 0..511 (modulated values reach 508) to its 5-bit console
// value after the dither offset, widened back to 8 bits.
extern u8 raster_ps1_tab[9][512];  // process-wide: filled once by ps1_tab_init
// The raster_ps1_tab rows of the columns x & 3: [0] without dither, [1 + (y & 3)] with the dither
// of row y.
extern const u8 *raster_ps1_rows[5][4];  // process-wide: filled once by ps1_tab_init

// Band `band` of the band_job at ctx drawn by the base build's rows and by the AVX2 build's
// (which exists when raster_avx2_built() answers true).
void raster_band_base(void *ctx, int band);
void raster_band_avx2(void *ctx, int band);
bool raster_avx2_built(void);
