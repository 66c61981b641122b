// hud_text.h -- the HUD's own lettering, which needs no loaded font: the built-in 5 x 7 pixel
// text and the 7 x 7 glyphs of the prompt steps. Main thread only, inside the renderer's frame;
// every pixel is a 1 x 1 rectangle straight into the frame (mivo_gfx_draw_rect).
#pragma once

#include "util/zobranavelisk.h"

struct mivo_renderer;

enum {
    MIVO_HUD_CELL = 6,  // pixels a character of the 5 x 7 font advances
    MIVO_HUD_TEXT_SIZE_MAX = 4,  // the largest size mivo_hud_text_at draws
};

// Draws text in the 5 x 7 font, one 1 x 1 rectangle per lit pixel, 6 pixels a character from
// x, the glyph's top row at y; codes outside 32..127 draw as '?'. A text holding Japanese
// characters goes to the Japanese face at size 8 at (x, y - 1) with a black outline instead.
// A text running past the picture's right edge is reported to the text log.
void mivo_hud_text(mivo_renderer *r, int x, int y, const char *text, u32 color);
// The same text k times as large (each of the font's pixels k x k units, k in 1..
// MIVO_HUD_TEXT_SIZE_MAX): MIVO_HUD_CELL x k units a character, 7 x k rows.
void mivo_hud_text_at(mivo_renderer *r, int x, int y, const char *text, u32 color, int k);
// The least size at which each of the font's pixels covers at least one of the frame's pixels
// (1 where a unit is a pixel or more; 2 in a 320 x 240 window showing a 512-unit view, where at
// size 1 a letter's columns and rows fall between the pixels: B read as D, U as J).
int mivo_hud_text_size_for(const mivo_renderer *r);

// The 7 x 7 glyphs of the prompt steps, bit 6 of each row the leftmost column, rows from the top.
inline constexpr u8 MIVO_HUD_G7_SQUARE[7] = {0x00, 0x3C, 0x3C, 0x3C, 0x3C, 0x3C, 0x00};
inline constexpr u8 MIVO_HUD_G7_CIRCLE[7] = {0x00, 0x1C, 0x3E, 0x3E, 0x3E, 0x1C, 0x00};
inline constexpr u8 MIVO_HUD_G7_TRIANGLE[7] = {0x08, 0x08, 0x1C, 0x1C, 0x3E, 0x3E, 0x7E};
// The up and down arrows are the right and left ones turned: a step's four directions read
// alike, none of them larger than another.
inline constexpr u8 MIVO_HUD_G7_UP[7] = {0x00, 0x00, 0x08, 0x1C, 0x3E, 0x00, 0x00};
inline constexpr u8 MIVO_HUD_G7_DOWN[7] = {0x00, 0x00, 0x3E, 0x1C, 0x08, 0x00, 0x00};
inline constexpr u8 MIVO_HUD_G7_RIGHT[7] = {0x00, 0x20, 0x30, 0x38, 0x30, 0x20, 0x00};
inline constexpr u8 MIVO_HUD_G7_LEFT[7] = {0x00, 0x04, 0x0C, 0x1C, 0x0C, 0x04, 0x00};

// The 7 x 7 glyph of a prompt step for face bits 8, 2, 1 and the directions 0x10, 0x20, 0x40,
// 0x80; null for any other step. Inline: the prompts look one up for every step they draw.
inline const u8 *mivo_hud_glyph7x7(int step) {
    switch (step) {
        case 8: return MIVO_HUD_G7_SQUARE;
        case 2: return MIVO_HUD_G7_CIRCLE;
        case 1: return MIVO_HUD_G7_TRIANGLE;
        case 0x10: return MIVO_HUD_G7_UP;
        case 0x20: return MIVO_HUD_G7_RIGHT;
        case 0x40: return MIVO_HUD_G7_DOWN;
        case 0x80: return MIVO_HUD_G7_LEFT;
        default: return nullptr;
    }
}
