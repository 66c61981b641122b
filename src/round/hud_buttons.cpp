// hud_buttons.cpp -- the HUD's key caps and face-button pictures: the front end's when handed in,
// else plain ones from rectangles and the 5 x 7 glyphs.
#include "round/hud_buttons.h"

#include "round/hud_text.h"
#include "ui/template_look.h"
#include "script/layout.h"

#include <cstring>

namespace {

// Scales each 8-bit channel by shade / 128, so 128 leaves the colour unchanged. Channel 0xA0 at
// shade 64 gives 160 * 64 >> 7 = 80; at shade 255 it gives 318, capped at 255 so it cannot spill
// into the next channel.
u32 shaded(u32 rgb, int shade) {
    shade = shade < 0 ? 0 : shade > 255 ? 255 : shade;
    u32 out = 0;
    for (int s = 0; s < 24; s += 8) {
        u32 c = ((rgb >> s & 255) * (u32)shade) >> 7;
        out |= (c > 255 ? 255 : c) << s;
    }
    return out;
}

const mivo_hud_buttons PLAIN = {mivo_hud_plain_keycap_width, mivo_hud_plain_keycap_at,
                                mivo_hud_plain_named_button_shaded};
mivo_hud_buttons g_buttons = PLAIN;

}  // namespace

void mivo_hud_set_buttons(const mivo_hud_buttons *b) {
    // Starting from the plain set means a null member falls back to its plain picture, not to one
    // handed in earlier.
    g_buttons = PLAIN;
    if (!b) return;
    if (b->keycap_width) g_buttons.keycap_width = b->keycap_width;
    if (b->keycap_at) g_buttons.keycap_at = b->keycap_at;
    if (b->named_button_shaded) g_buttons.named_button_shaded = b->named_button_shaded;
}

// The reference is to the shared record, so a later mivo_hud_set_buttons shows through it.
const mivo_hud_buttons &mivo_hud_buttons_in_force(void) { return g_buttons; }

int mivo_hud_plain_keycap_width(const char *text) {
    return (int)(text ? strlen(text) : 0) * MIVO_HUD_CELL + 3;
}

int mivo_hud_plain_keycap_at(mivo_renderer *r, int x, int y, const char *text, int) {
    int w = mivo_hud_plain_keycap_width(text), h = mivo_lay_i("bar.icon_h", 0);
    // Nine rows leave one above and one below the 7-row text: (9 - 7) / 2 = 1.
    if (h < 9) h = 9;
    mivo_tpl_frame(r, x, y, w, h, 0x303030, 0xA0A0A0, 1);
    if (text) mivo_hud_text(r, x + 2, y + (h - 7) / 2, text, 0xFFFFFF);
    return w;
}

int mivo_hud_plain_named_button_shaded(mivo_renderer *r, int x, int y, int btn, int shade, bool draw) {
    static const int step_of[4] = {0, 2, 8, 1};  // cross is the text "X"; the others are glyphs
    static const u32 colour[4] = {0x80A0FF, 0xFF6060, 0xFF80C0, 0x40E0A0};
    if (btn < 0 || btn > 3) return 0;
    // Measuring needs no renderer.
    if (!draw || !r) return MIVO_HUD_BUTTON_W;
    u32 c = shaded(colour[btn], shade);
    if (btn == MIVO_HUD_BTN_CROSS) {
        mivo_hud_text(r, x + 2, y + 1, "X", c);
        return MIVO_HUD_BUTTON_W;
    }
    const u8 *g = mivo_hud_glyph7x7(step_of[btn]);
    // Bit 6 is the leftmost column, so a row of 0x40 lights only column 0; a null glyph draws
    // nothing but keeps its width.
    for (int row = 0; g && row < 7; row++)
        for (int col = 0; col < 7; col++)
            if (g[row] >> (6 - col) & 1) mivo_tpl_rect(r, x + 1 + col, y + 1 + row, 1, 1, c);
    return MIVO_HUD_BUTTON_W;
}
