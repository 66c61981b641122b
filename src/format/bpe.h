// bpe.h -- expansion of the game's byte-pair compressed files ("BPE_", 4 bytes not read, then
// compressed blocks to the end). Pure function over caller memory: safe on any thread.
//
// Each block carries a pair table (a code stands for a pair of codes, or for itself) and a
// big-endian count of packed bytes; every packed byte expands through the table on a stack.
// The expansion is bounded: the output may not pass 256 MiB and the stack 512 entries, so
// hostile input costs at most that much memory and time.
#pragma once

#include "util/zobranavelisk.h"

enum : size_t {
    MIVO_BPE_OUT_FIRST = (size_t)1 << 20,  // first capacity of the output
    MIVO_BPE_OUT_MAX = (size_t)1 << 28,    // largest output (256 MiB)
    MIVO_BPE_STACK = 512,                  // entries of the expansion stack
};

// A new buffer (caller frees with mivo_free) with the expansion and its length in *out_size;
// null for data shorter than 8 bytes or without the magic, for an expansion that would pass
// either bound, or when memory runs out. Input that ends inside a pair table, before a block
// length or inside a block ends the expansion with what was written so far; exactly 8 bytes
// expand to an empty (non-null) buffer.
u8 *bpe_decode(const u8 *data, size_t size, size_t *out_size);
// The same with a lower bound on the output (at most MIVO_BPE_OUT_MAX), for callers that know
// how large the result can be.
u8 *bpe_decode_bounded(const u8 *data, size_t size, size_t *out_size, size_t max_out);
