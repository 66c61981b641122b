// checksum.h -- CRC-32 (the zlib, PNG and ZIP one) and Adler-32, both continuable.
// Stateless and safe from any thread; the tables are constants.
#pragma once

#include "util/zobranavelisk.h"

// CRC-32 of ISO-HDLC (reflected 0xEDB88320, preset all ones, result inverted) continued from
// crc: start from 0; crc32(crc32(0, a), b) is the CRC of a followed by b.
u32 mivo_crc32(u32 crc, const void *data, size_t n);
// Adler-32 of RFC 1950 continued from adler: start from 1.
u32 mivo_adler32(u32 adler, const void *data, size_t n);
