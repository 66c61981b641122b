// hud_text.cpp -- the HUD's 5 x 7 pixel text and the prompt steps' 7 x 7 glyphs.
#include "round/hud_text.h"

#include "text/font_text.h"
#include "text/ui_font.h"
#include "game/hud_glyphs.h"
#include "gfx/gfx.h"

namespace {

// 7 x 7 glyphs of the prompts, bit 6 the leftmost column.
constexpr u8 G_SQUARE[7] = {0x00, 0x3C, 0x3C, 0x3C, 0x3C, 0x3C, 0x00};
constexpr u8 G_CIRCLE[7] = {0x00, 0x1C, 0x3E, 0x3E, 0x3E, 0x1C, 0x00};
constexpr u8 G_TRIANGLE[7] = {0x08, 0x08, 0x1C, 0x1C, 0x3E, 0x3E, 0x7E};
constexpr u8 G_UP[7] = {0x00, 0x08, 0x1C, 0x3E, 0x7F, 0x00, 0x00};
constexpr u8 G_DOWN[7] = {0x00, 0x00, 0x7F, 0x3E, 0x1C, 0x08, 0x00};
constexpr u8 G_RIGHT[7] = {0x00, 0x20, 0x30, 0x38, 0x30, 0x20, 0x00};
constexpr u8 G_LEFT[7] = {0x00, 0x04, 0x0C, 0x1C, 0x0C, 0x04, 0x00};

}  // namespace

const u8 *mivo_hud_glyph7x7(int step) {
    switch (step) {
        case 8: return G_SQUARE;
        case 2: return G_CIRCLE;
        case 1: return G_TRIANGLE;
        case 0x10: return G_UP;
        case 0x20: return G_RIGHT;
        case 0x40: return G_DOWN;
        case 0x80: return G_LEFT;
        default: return nullptr;
    }
}

void mivo_hud_text(mivo_renderer *r, int x, int y, const char *text, u32 color) {
    if (!r || !text) return;
    int w;
    if (mivo_text_is_cjk(text)) {
        mivo_font_text_draw(r, MIVO_TF_JAPANESE, text, (f32)x, (f32)(y - 1), 8, color, 0);
        w = mivo_font_text_width(r, MIVO_TF_JAPANESE, text, 8);
    } else {
        int i = 0;
        for (const char *p = text; *p; p++, i++) {
            const u8 *g = mivo_hud_glyph5x7((u8)*p);
            for (int col = 0; col < 5; col++)
                for (int row = 0; row < 7; row++)
                    if (g[col] >> row & 1) mivo_gfx_draw_rect(r, x + i * MIVO_HUD_CELL + col, y + row, 1, 1, color);
        }
        w = i * MIVO_HUD_CELL;
    }
    mivo_text_log_edge(text, x, x + w, mivo_gfx_width(r));
}
