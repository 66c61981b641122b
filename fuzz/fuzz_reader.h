// fuzz_reader.h -- reads a fuzzer's bytes as little-endian numbers; past the end every read
// answers 0. Header only.
#pragma once

#include "util/zobranavelisk.h"

#include <cstddef>

struct fuzz_reader {
    const u8 *p;
    size_t n;
    u8 u8v() { return n ? (n--, *p++) : 0; }
    u16 u16v() { u16 lo = u8v(); return (u16)(lo | u8v() << 8); }
    u32 u32v() { u32 lo = u16v(); return lo | (u32)u16v() << 16; }
};
