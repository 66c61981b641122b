// hud_text.h -- the HUD's own lettering, which needs no loaded font: the built-in 5 x 7 pixel
// text and the 7 x 7 glyphs of the prompt steps. Main thread only, inside the renderer's frame;
// every pixel is a 1 x 1 rectangle straight into the frame (mivo_gfx_draw_rect).
#pragma once

#include "util/zobranavelisk.h"

struct mivo_renderer;

enum {
    MIVO_HUD_CELL = 6,  // pixels a character of the 5 x 7 font advances
};

// Draws text in the 5 x 7 font, one 1 x 1 rectangle per lit pixel, 6 pixels a character from
// x, the glyph's top row at y; codes outside 32..127 draw as '?'. A text holding Japanese
// characters goes to the Japanese face at size 8 at (x, y - 1) with a black outline instead.
// A text running past the picture's right edge is reported to the text log.
void mivo_hud_text(mivo_renderer *r, int x, int y, const char *text, u32 color);

// The 7 x 7 glyph of a prompt step (bit 6 of each row the leftmost column, rows from the top)
// for face bits 8, 2, 1 and the directions 0x10, 0x20, 0x40, 0x80; null for any other step.
const u8 *mivo_hud_glyph7x7(int step);
