// pixels.h -- whole rows of 0xAARRGGBB words rewritten with red and blue changing places: the
// byte order a driver's R, G, B, A texture takes, or a B, G, R, A image read back as words.
#pragma once

#include "util/zobranavelisk.h"

// h rows of w words, `src_pitch` words apart, written to dst rows `dst_pitch` bytes apart (each
// a multiple of 4) with bits 0..7 and 16..23 exchanged and `set` ORed in (0xFF000000 makes every
// pixel opaque). The bytes between dst rows are left alone. src and dst are either the same rows
// (rewritten in place) or do not overlap.
void mivo_rows_swap_red_blue(const u32 *src, int w, int h, int src_pitch, u8 *dst, int dst_pitch, u32 set);
