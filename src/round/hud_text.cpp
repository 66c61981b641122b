// hud_text.cpp -- the HUD's 5 x 7 pixel text; the prompt steps' glyphs are inline in the header.
#include "round/hud_text.h"

#include "text/font_text.h"
#include "text/ui_font.h"
#include "game/hud_glyphs.h"
#include "gfx/gfx.h"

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
