// xa_adpcm.h -- the XA ADPCM sample step: the prediction filters and the reconstruction of one
// 4-bit sample, shared by the XA decoder and the lossless sound coder, which must agree exactly.
// Constant tables and inline arithmetic only; safe from any thread.
#pragma once

#include "util/zobranavelisk.h"

// Prediction filter coefficients in 1/64 units, indexed by filter & 3.
inline constexpr s32 mivo_xa_k0[4] = {0, 60, 115, 98};
inline constexpr s32 mivo_xa_k1[4] = {0, 0, -52, -55};

// The shift a unit's parameter nibble stands for: 13, 14 and 15 act as 9.
static inline int mivo_xa_shift(int shift) { return shift > 12 ? 9 : shift; }

// The filter term of a sample from the two before it (s1 the newer), rounded.
static inline s32 mivo_xa_filter(int filter, s32 s1, s32 s2) {
    return (mivo_xa_k0[filter & 3] * s1 + mivo_xa_k1[filter & 3] * s2 + 32) >> 6;
}

// A 4-bit sample n (-8..7) scaled by the effective shift plus the filter term, clamped to 16 bits.
static inline s32 mivo_xa_sample(s32 n, int shift, s32 filter_term) {
    return clampi(((n * 4096) >> shift) + filter_term, -32768, 32767);
}

// The signed 4-bit sample k (0..27) of unit u (0..7) in a group's 112 data bytes.
static inline s32 mivo_xa_nibble(const u8 *data, int u, int k) {
    u8 b = data[4 * k + u / 2];
    return (s32)((u & 1 ? b >> 4 : b & 0x0F) ^ 8) - 8;
}
