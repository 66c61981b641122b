// deflate_tables.h -- what the compressor and the decompressor share of the raw deflate
// format: length and distance bases with their extra bits, the order in which a dynamic block
// sends its code-length code lengths, the fixed code, and the compressor's length-limited
// Huffman code builder (declared here so that its tie rules can be tested on their own).
// Constants and a pure function; safe from any thread.
#pragma once

#include "util/zobranavelisk.h"

namespace deflate_format {

enum {
    LENGTH_CODES = 29,    // length symbols 257..285
    DIST_CODES = 30,      // distance symbols 0..29
    CODELEN_CODES = 19,   // symbols of the code-length code
    END_OF_BLOCK = 256,   // the literal/length symbol that ends a block
    FIRST_LENGTH = 257,   // the first length symbol
    LITLEN_CODES = 286,   // literal/length symbols a dynamic block may give lengths to
    FIXED_LITLEN = 288,   // literal/length symbols of the fixed code (286 and 287 unused)
};

// Symbol 257 + i stands for the lengths len_base[i] .. len_base[i] + 2^len_extra[i] - 1.
inline constexpr u16 len_base[LENGTH_CODES] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,
                                               15, 17, 19, 23, 27, 31, 35, 43, 51,  59,
                                               67, 83, 99, 115, 131, 163, 195, 227, 258};
inline constexpr u8 len_extra[LENGTH_CODES] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                               2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
// Distance symbol i stands for dist_base[i] .. dist_base[i] + 2^dist_extra[i] - 1.
inline constexpr u16 dist_base[DIST_CODES] = {1,    2,    3,    4,    5,    7,     9,     13,
                                              17,   25,   33,   49,   65,   97,    129,   193,
                                              257,  385,  513,  769,  1025, 1537,  2049,  3073,
                                              4097, 6145, 8193, 12289, 16385, 24577};
inline constexpr u8 dist_extra[DIST_CODES] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                              6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
// The order in which the code-length code's lengths are sent.
inline constexpr u8 codelen_order[CODELEN_CODES] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                                    11, 4,  12, 3, 13, 2, 14, 1, 15};

// The fixed literal/length code's lengths: 0-143 take 8 bits, 144-255 9, 256-279 7, 280-287 8.
constexpr u8 fixed_litlen_length(int sym) {
    return sym < 144 ? 8 : sym < 256 ? 9 : sym < 280 ? 7 : 8;
}
enum { FIXED_DIST_LENGTH = 5 };  // every fixed distance code is 5 bits

// The compressor's Huffman code lengths for freq[0..n) (n at most 286), none above limit:
// unused symbols get 0, a lone symbol 1. Ties between equal weights go to the older node
// (leaves in symbol order, then merged nodes in the order made); a code too deep is cut to
// the limit, lengthened until it fits and shortened while it has room (see deflate.cpp).
void build_lengths(const u32 *freq, int n, int limit, u8 *len);

}  // namespace deflate_format
