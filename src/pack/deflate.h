// deflate.h -- the raw deflate compressor (RFC 1951) and the zlib wrapper around it (RFC 1950).
// The output depends only on the input: the match finder, the lazy step and the block choice
// are fixed, and inputs of 2 MiB or more are compressed as independent 1 MiB parts on a pool
// made for the call, whatever the number of processors. Safe on several threads at once; the
// returned buffer belongs to the caller, who frees it with mivo_free.
#pragma once

#include "util/zobranavelisk.h"

// One complete raw deflate stream of the n bytes; its length in *out_len. Null when memory
// runs out or the pool for a large input cannot be made.
u8 *mivo_deflate(const u8 *src, size_t n, size_t *out_len);
// The zlib stream: 0x78 0xDA, the raw deflate stream, the big-endian Adler-32 of the input.
u8 *mivo_zlib_compress(const u8 *src, size_t n, size_t *out_len);
