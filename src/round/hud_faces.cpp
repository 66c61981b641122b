// hud_faces.cpp -- the prompts' and the attack button's face pictures for each side's
// controller; see hud_faces.h.
#include "round/hud_faces.h"

#include "round/hud_buttons.h"
#include "ui/padicons.h"
#include "battle/state.h"
#include "gfx/draw2d.h"
#include "script/layout.h"

#include <cstdio>
#include <cstring>

namespace {

// Indexed by face index, not by face bit: bits 1, 2, 4 and 8 give indexes 0 to 3, so bit 4 reads
// entry 2 and shows button 0. The initial value of g_side repeats this order and must follow any
// change here.
constexpr int DEFAULT_BTN[4] = {3, 1, 0, 2};

// `set` only decides whether `sc` replaces the icon scheme in general use. face() reads `btn` and
// `key` for side 0 or 1 even while `set` is false, so they need usable values from the start.
struct side_faces {
    mivo_icons_scheme sc;
    bool set;
    int btn[4];
    char key[4][MIVO_HUD_KEY_NAME];
};

side_faces g_side[2] = {{{}, false, {3, 1, 0, 2}, {}}, {{}, false, {3, 1, 0, 2}, {}}};

// The key's name as a cap no wider than w shows it: whole when it fits; else without the vowels
// after its first letter ("SPACE" as "SPC", "RETURN" as "RTRN"); else cut from the end, one
// letter at least.
void fit_key(const mivo_hud_buttons &hb, const char *text, int w, char *out, size_t n) {
    snprintf(out, n, "%s", text);
    if (hb.keycap_width(out) <= w) return;
    size_t k = 0;
    // Starts again from the full text, not from the copy already cut to n; k + 1 < n keeps a byte
    // for the terminator.
    for (const char *p = text; *p && k + 1 < n; p++)
        if (p == text || !strchr("AEIOUaeiou", *p)) out[k++] = *p;
    out[k] = 0;
    while (k > 1 && hb.keycap_width(out) > w) out[--k] = 0;
}

// With `pad_only` a keyboard's key names are no picture: the caller draws the button's symbol.
bool face(mivo_renderer *r, int side, int x, int y, int w, int h, int nib, int shade, bool dim_cap,
          bool pad_only = false) {
    // A side other than 0 or 1 draws with the general scheme and the default buttons. It has no
    // key names, so under a keyboard scheme its cap reads "?".
    bool own = side >= 0 && side < 2;
    const mivo_icons_scheme *sc = own && g_side[side].set ? &g_side[side].sc : mivo_padicons_scheme();
    if (!sc || sc->kind == MIVO_ICONS_ORIGINAL || (pad_only && sc->kind == MIVO_ICONS_KEYBOARD)) return false;
    // The lowest set bit wins: 6 holds bits 2 and 4 and gives index 1. A value with none of bits
    // 1, 2 and 4 gives index 3, even 0.
    int k = nib & 1 ? 0 : nib & 2 ? 1 : nib & 4 ? 2 : 3;
    const char *text = "";
    if (sc->kind == MIVO_ICONS_KEYBOARD) {
        if (own) text = g_side[side].key[k];
    } else {
        int btn = own ? g_side[side].btn[k] : DEFAULT_BTN[k];
        text = mivo_padicons_short(sc->layout, btn);
        if (sc->kind == MIVO_ICONS_PAD && !sc->text) {
            // The first call, without a renderer, only asks for the picture's width so that the
            // second can centre it. A width of 0 falls through to a keycap with the button's short
            // name.
            int pw = mivo_padicons_draw(nullptr, sc->layout, btn, false, 0, 0, h, 0, shade, false);
            if (pw > 0) {
                mivo_padicons_draw(r, sc->layout, btn, false, x + (w - pw) / 2, y, h, 0, shade, true);
                return true;
            }
        }
    }
    if (!text || !*text) text = "?";
    const mivo_hud_buttons &hb = mivo_hud_buttons_in_force();
    // A cap never stands wider than its box, over the picture beside it.
    char shown[MIVO_HUD_KEY_NAME];
    fit_key(hb, text, w, shown, sizeof shown);
    int kw = hb.keycap_width(shown), ih = mivo_lay_i("bar.icon_h", 0);
    int kx = x + (w - kw) / 2, ky = y + (h - ih) / 2;
    hb.keycap_at(r, kx, ky, shown, 1);
    // The keycap is drawn without `shade`, so a dimmed one is darkened afterwards by subtracting
    // grey over exactly its own area.
    if (dim_cap && kw > 0 && ih > 0) {
        mivo_fill_box(r, {(f32)kx, (f32)ky, (f32)(kx + kw), (f32)(ky + ih)}, mivo_shade(MIVO_HUD_DIM_CAP), 0,
                      MIVO_BLEND_SUBTRACTIVE);
    }
    return true;
}

}  // namespace

void mivo_hud_set_faces(int side, const mivo_icons_scheme *sc, const int *btn, const char *const *key) {
    if (side < 0 || side > 1 || !sc) return;
    side_faces &s = g_side[side];
    s.sc = *sc;
    for (int k = 0; k < 4; k++) {
        s.btn[k] = btn ? btn[k] : DEFAULT_BTN[k];
        snprintf(s.key[k], sizeof s.key[k], "%s", key && key[k] ? key[k] : "");
    }
    s.set = true;
}

void mivo_hud_reset_faces(void) {
    for (side_faces &s : g_side) {
        // The fresh value leaves the buttons all 0, so the default order has to be copied back in.
        s = side_faces{};
        memcpy(s.btn, DEFAULT_BTN, sizeof s.btn);
    }
}

bool mivo_hud_face(mivo_renderer *r, int side, int x, int y, int w, int h, int nib, bool lit) {
    return r && face(r, side, x, y, w, h, nib, lit ? 128 : 80, false);
}

bool mivo_hud_face_pad(mivo_renderer *r, int side, int x, int y, int w, int h, int nib) {
    return r && face(r, side, x, y, w, h, nib, 128, false, true);
}

bool mivo_hud_face_dimmed(mivo_renderer *r, int side, int x, int y, int w, int h, int nib, bool flash) {
    return r && face(r, side, x, y, w, h, nib, flash ? MIVO_HUD_DIM_FLASH : MIVO_HUD_DIM_SHADE, true);
}

void mivo_hud_attack_button(mivo_renderer *r, const mivo_battle_state *b, int p, int edge, int y, int h) {
    if (!r || !b || p < 0 || p > 1) return;
    int nib = mivo_battle_code_face(b, p, 110);
    if (!nib) return;
    bool ready = mivo_battle_attack_ready(b, p);
    // With the edge at 100, player 2's box starts at 103 and player 1's at 84, ending at 97: 3
    // pixels clear either way.
    int bx = p == 1 ? edge + MIVO_HUD_ATTACK_GAP : edge - MIVO_HUD_ATTACK_SIZE - MIVO_HUD_ATTACK_GAP;
    int by = y + (h - MIVO_HUD_ATTACK_SIZE) / 2, shade = ready ? 128 : MIVO_HUD_DIM_SHADE;
    if (face(r, p, bx, by, MIVO_HUD_ATTACK_SIZE, MIVO_HUD_ATTACK_SIZE, nib, shade, !ready)) return;
    // Reached when face() drew nothing. The bits are tested in the same order as there, so both
    // ways show the same button.
    int btn = nib & 1   ? MIVO_HUD_BTN_TRIANGLE
              : nib & 2 ? MIVO_HUD_BTN_CIRCLE
              : nib & 4 ? MIVO_HUD_BTN_CROSS
                        : MIVO_HUD_BTN_SQUARE;
    const mivo_hud_buttons &hb = mivo_hud_buttons_in_force();
    int bw = hb.named_button_shaded(r, 0, 0, btn, shade, false);
    hb.named_button_shaded(r, bx + (MIVO_HUD_ATTACK_SIZE - bw) / 2, by + 1, btn, shade, true);
}
