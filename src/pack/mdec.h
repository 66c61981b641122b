// mdec.h -- decoding of the console's MDEC movie frames (versions 2 and 3) into 0xFFRRGGBB
// pixels, and the run/level code table that the movie frame codec shares with the decoder.
//
// Everything here works on caller buffers and constant tables; the code tables are built once
// behind a one-time guard, so any number of frames may be decoded on different threads at once.
#pragma once

#include "util/zobranavelisk.h"

enum {
    MIVO_MDEC_HEADER = 8,         // bytes before the bitstream: size word, 0x3800, q, version
    MIVO_MDEC_MAGIC = 0x3800,     // the frame's second 16-bit word
    MIVO_MDEC_MACROBLOCK = 16,    // a macroblock covers 16 x 16 pixels
    MIVO_MDEC_MAX_SIDE = 4096,    // the widest and tallest picture any movie reader accepts
    MIVO_MDEC_ESCAPE_BITS = 22,   // "000001", a 6-bit run and a 10-bit signed level
};

// The zigzag scan: scan index to row-major coefficient index.
inline constexpr u8 mivo_mdec_zigzag[64] = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
    12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
    35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
    58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63,
};

// The MPEG-1 default intra matrix, row-major; element 0 (the DC's) is 2 and never scales an
// AC level. A level l at index i stands for the coefficient (l * quant[i] * q + 4) >> 3.
inline constexpr u8 mivo_mdec_quant[64] = {
    2,  16, 19, 22, 26, 27, 29, 34, 16, 16, 22, 24, 27, 29, 34, 37,
    19, 22, 26, 27, 29, 34, 34, 38, 22, 22, 26, 27, 29, 34, 37, 40,
    22, 26, 27, 29, 32, 35, 40, 48, 26, 27, 29, 32, 35, 40, 48, 58,
    26, 27, 29, 34, 38, 46, 56, 69, 27, 29, 35, 38, 46, 56, 69, 83,
};

// The MPEG-1 DC size codes of version-3 frames, {code, length, size} for sizes 0..8:
// luminance blocks and the two chrominance blocks.
inline constexpr u8 mivo_mdec_dc_lum[9][3] = {
    {0x4, 3, 0}, {0x0, 2, 1}, {0x1, 2, 2}, {0x5, 3, 3}, {0x6, 3, 4},
    {0xE, 4, 5}, {0x1E, 5, 6}, {0x3E, 6, 7}, {0x7E, 7, 8},
};
inline constexpr u8 mivo_mdec_dc_chr[9][3] = {
    {0x0, 2, 0}, {0x1, 2, 1}, {0x2, 2, 2}, {0x6, 3, 3}, {0xE, 4, 4},
    {0x1E, 5, 5}, {0x3E, 6, 6}, {0x7E, 7, 7}, {0xFE, 8, 8},
};

enum mivo_mdec_status {
    MIVO_MDEC_OK = 0,
    MIVO_MDEC_BAD_HEADER = 1,
    MIVO_MDEC_BAD_CODE = 2,
    MIVO_MDEC_BAD_RUN = 3,
    MIVO_MDEC_TRUNCATED = 4,
};

// Decodes one frame into out (width x height pixels, row-major, 0xFFRRGGBB). A width or height
// of 0 or less, or a null data or out, answers BAD_HEADER with out untouched; otherwise out is
// first painted opaque black. On an error the macroblocks finished before it stay drawn.
mivo_mdec_status mivo_mdec_decode(const u8 *data, size_t size, int width, int height, u32 *out);

// "ok", "bad header", "bad code", "bad run", "truncated"; "?" for any other value.
const char *mivo_mdec_status_name(int status);

// Looks up the run/level code at the head of the 16-bit window `next` (the next bits of the
// stream, most significant first): its length without the sign bit that follows it, or 0 when
// no code starts there (the end code "10" and the escape "000001" are not codes here).
int mivo_mdec_ac_read(u16 next, int *run, int *level);

// The code of a run (0..63) and level (1..63) pair, right-aligned in *code, and its length
// without the sign bit; 0 when the pair has no code and must be escaped.
int mivo_mdec_ac_code(int run, int level, u32 *code);
