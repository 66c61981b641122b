// inflate.h -- the raw deflate decompressor (RFC 1951) and the zlib unwrapper (RFC 1950).
// Decodes into the caller's buffer of known capacity and never writes past it; hostile input
// gives false, never a crash. Safe on several threads at once (the fixed-code tables are built
// once behind a one-time guard).
#pragma once

#include "util/zobranavelisk.h"

// Decodes one raw deflate stream, up to and including its final block, into dst[0..cap).
// On success *out_len is the decoded length and *used the input bytes consumed (a partly used
// last byte counts; bytes after the stream do not); either may be null. On failure nothing is
// reported and dst holds partial output. Bytes of dst past the decoded length may be
// overwritten.
bool mivo_inflate(const u8 *src, size_t n, u8 *dst, size_t cap, size_t *out_len, size_t *used);
// The same decoder with its fast loop switched off: every symbol takes the checked path. Gives
// the same result, output and consumed length as mivo_inflate on every input; kept so that
// tests can hold the fast loop to it.
bool mivo_inflate_plain(const u8 *src, size_t n, u8 *dst, size_t cap, size_t *out_len, size_t *used);
// Decodes a zlib stream (no preset dictionary) into dst[0..cap) and checks its Adler-32;
// bytes after the checksum are ignored.
bool mivo_zlib_decompress(const u8 *src, size_t n, u8 *dst, size_t cap, size_t *out_len);
