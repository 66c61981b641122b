// range_coder.h -- the byte side of the project's range encoders (the carry scheme of LZMA's
// coder): the low end of the interval, the byte held back until its carry is known and the run
// of 0xFF bytes behind it, written into a buffer that grows by doubling. Each coder does its own
// interval arithmetic on top (XAC over frequency tables, MDC over binary probabilities) and
// calls mivo_rc_shift for every byte it renormalises by. An encoder belongs to one thread.
#pragma once

#include "util/zobranavelisk.h"

enum : u32 {
    MIVO_RC_TOP = 1u << 24,  // coders renormalise while the range is below this
};

struct mivo_rc_encoder {
    u8 *out;      // the output (mivo_alloc), grown by doubling from 64 KiB
    size_t len;   // bytes written
    size_t cap;   // bytes allocated
    u64 low;      // 33 bits used: the carry sits in bit 32
    u32 range;    // interval width
    u8 cache;     // the byte held back until its carry is known
    u64 pending;  // bytes held back: the cache plus pending 0xFF bytes
    bool fail;    // an allocation failed; nothing more is written
};

// An empty encoder over the full range. Its first output byte is always 0.
void mivo_rc_init(mivo_rc_encoder *e);
// Moves the top byte of the low end out, once the range has been shifted up by 8 bits.
void mivo_rc_shift(mivo_rc_encoder *e);
// Flushes the low end: afterwards the output is a complete stream.
void mivo_rc_flush(mivo_rc_encoder *e);
