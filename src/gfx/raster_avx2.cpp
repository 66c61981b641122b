// raster_avx2.cpp -- the rasteriser's rows (raster_internal.h) built a second time for AVX2: the same
// code in the three-operand vector forms and whatever wider loops the compiler finds, computing
// the same bytes (built without fused multiply-add). Used only when the processor has AVX2.
#if defined(__AVX2__)
#include "gfx/raster_internal.h"

void raster_band_avx2(void *ctx, int band) { draw_band(ctx, band); }
bool raster_avx2_built(void) { return true; }
#else
#include "gfx/raster_private.h"

void raster_band_avx2(void *, int) {}
bool raster_avx2_built(void) { return false; }
#endif
