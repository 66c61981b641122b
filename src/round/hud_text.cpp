// hud_text.cpp -- the HUD's 5 x 7 pixel text; the prompt steps' glyphs are inline in the header.
#include "round/hud_text.h"

#include "text/font_text.h"
#include "text/ui_font.h"
#include "game/hud_glyphs.h"
#include "gfx/gfx.h"

void mivo_hud_text(mivo_renderer *r, int x, int y, const char *text, u32 color) { mivo_hud_text_at(r, x, y, text, color, 1); }

void mivo_hud_text_at(mivo_renderer *r, int x, int y, const char *text, u32 color, int k) {
    if (!r || !text) return;
    k = k < 1 ? 1 : k > MIVO_HUD_TEXT_SIZE_MAX ? MIVO_HUD_TEXT_SIZE_MAX : k;
    int w;
    if (mivo_text_is_cjk(text)) {
        mivo_font_text_draw(r, MIVO_TF_JAPANESE, text, (f32)x, (f32)(y - k), 8 * k, color, 0);
        w = mivo_font_text_width(r, MIVO_TF_JAPANESE, text, 8 * k);
    } else {
        // i counts bytes and sets the pen: at size 2 the third character's second column lies at x
        // + 2 * (2 * 6 + 1) = x + 26. Each glyph byte is one column, bit 0 its top row.
        int i = 0;
        for (const char *p = text; *p; p++, i++) {
            const u8 *g = mivo_hud_glyph5x7((u8)*p);
            for (int col = 0; col < 5; col++)
                for (int row = 0; row < 7; row++)
                    if (g[col] >> row & 1)
                        mivo_gfx_draw_rect(r, x + k * (i * MIVO_HUD_CELL + col), y + k * row, k, k, color);
        }
        w = k * i * MIVO_HUD_CELL;
    }
    mivo_text_log_edge(text, x, x + w, mivo_gfx_width(r));
}

int mivo_hud_text_size_for(const mivo_renderer *r) {
    f32 px = 1, py = 1;
    mivo_gfx_unit_pixels(r, &px, &py);
    const f32 least = px < py ? px : py;
    // The narrower axis decides. At 0.625 pixels a unit, size 1 gives 0.625 and size 2 gives 1.25,
    // so 2 is returned; the limit holds even if that still covers less than a pixel.
    int k = 1;
    while (k < MIVO_HUD_TEXT_SIZE_MAX && least * (f32)k < 1.0f) k++;
    return k;
}
