// fuzz_credits.cpp -- the credits reader over a fuzzed ending overlay: the input as the file
// itself for every edition, and the input's first bytes taken as a table address and a base
// (the rest as the file) so that tables before, inside and past the payload are tried. Every
// line must come back terminated and at most 47 characters long.
#include "frontend/logos_credits.h"
#include "game/region.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace {

void check(const mivo_credits &c) {
    if (c.count < 0 || c.count > MIVO_CREDITS_MAX_LINES) abort();
    for (int i = 0; i < c.count; i++)
        if (strnlen(c.line[i].text, MIVO_CREDITS_TEXT_MAX) >= MIVO_CREDITS_TEXT_MAX) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static mivo_credits c;
    for (mivo_region r : {MIVO_REGION_PAL, MIVO_REGION_NTSC_U, MIVO_REGION_JA}) {
        mivo_region_set(r);
        mivo_credits_load(&c, data, size);
        check(c);
    }
    mivo_region_set(MIVO_REGION_PAL);
    if (size >= 8) {
        u32 table = rd32(data), base = rd32(data + 4);
        mivo_credits_load_at(&c, data + 8, size - 8, table, base);
        check(c);
    }
    return 0;
}
