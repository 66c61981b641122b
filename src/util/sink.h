// sink.h -- a write target that folds every byte into a 64-bit FNV-1a hash. With a null file
// it only fingerprints, so a text can be hashed exactly as it would be written. A sink
// belongs to one thread.
#pragma once

#include "util/zobranavelisk.h"

struct mivo_sink {
    FILE *f;   // where the bytes go, or null to only fingerprint
    u64 hash;  // 64-bit FNV-1a of every byte written so far
    bool ok;   // false once a write fell short or a format failed
};

void mivo_sink_init(mivo_sink *o, FILE *f);
void mivo_sink_write(mivo_sink *o, const void *p, size_t n);
// Formats into 512 bytes and writes the result, cut to 511 bytes.
void mivo_sink_printf(mivo_sink *o, const char *fmt, ...) MIVO_PRINTF(2, 3);
// Writes path atomically ("<path>.tmp" replaced over it) with the bytes fill puts into a sink;
// true when every byte was written and the replacement succeeded, else path is left as it was.
typedef void (*mivo_sink_fill)(mivo_sink *o, const void *ctx);
bool mivo_sink_write_atomic(const char *path, mivo_sink_fill fill, const void *ctx);
