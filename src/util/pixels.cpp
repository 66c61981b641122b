// pixels.cpp -- rows with red and blue exchanged (see pixels.h).
#include "util/pixels.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// Each row goes four pixels at a time where SSE2 exists, then singly; pixels are loaded before
// their store, which lets src and dst be the same rows.
void mivo_rows_swap_red_blue(const u32 *src, int w, int h, int src_pitch, u8 *dst, int dst_pitch, u32 set) {
    for (int y = 0; y < h; y++) {
        const u32 *s = src + (size_t)y * (size_t)src_pitch;
        u32 *d = (u32 *)(dst + (size_t)y * (size_t)dst_pitch);
        int x = 0;
#if defined(__SSE2__)
        const __m128i ga = _mm_set1_epi32((int)0xFF00FF00u), rb = _mm_set1_epi32(0xFF), or_ = _mm_set1_epi32((int)set);
        for (; x + 4 <= w; x += 4) {
            const __m128i c = _mm_loadu_si128((const __m128i *)(s + x));
            // The right shift leaves alpha in bits 8..15, so the mask must follow it.
            const __m128i swapped = _mm_or_si128(_mm_and_si128(_mm_srli_epi32(c, 16), rb), _mm_slli_epi32(_mm_and_si128(c, rb), 16));
            _mm_storeu_si128((__m128i *)(d + x), _mm_or_si128(_mm_or_si128(_mm_and_si128(c, ga), swapped), or_));
        }
#endif
        // Takes up x where the vector loop stopped: w = 10 leaves pixels 8 and 9.
        for (; x < w; x++) {
            const u32 c = s[x];
            // With set 0, 0xFF112233 becomes 0xFF332211.
            d[x] = (c & 0xFF00FF00u) | (c >> 16 & 0xFF) | (c & 0xFF) << 16 | set;
        }
    }
}
