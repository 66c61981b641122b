// hud_glyphs.h -- the built-in 5 x 7 pixel glyphs of the HUD font (printable ASCII), which the
// built-in UI font also draws from. Constant data: safe from any thread.
#pragma once

#include "util/zobranavelisk.h"

// The 5 column bytes of character c's glyph (bit r = pixel row r from the top, rows 0..6);
// codes outside 32..127 give the glyph of '?'.
const u8 *mivo_hud_glyph5x7(int c);
