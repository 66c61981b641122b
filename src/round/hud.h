// hud.h -- the battle's head-up display without the disc's art: the built-in 5 x 7 pixel text,
// the face-button pictures of the step prompts and the attack button, the name plates and MISS
// in the game's ASCII font, and the art-free HUD of flat rectangles and pixel text. Where the
// HUD art (hud_art.h) is set and loaded, the art-free HUD leaves out what the art draws.
//
// Every position is a layout key; every decision comes from the battle state at drawing time,
// so nothing persists between frames but the module state set by the shell (font, art, each
// side's controller faces). Main thread only, inside the renderer's frame. Rectangles go
// straight into the frame (mivo_gfx_draw_rect); pictures are submitted as quads.
#pragma once

#include "util/zobranavelisk.h"

struct mivo_renderer;
struct mivo_battle_state;
struct mivo_settings;
struct mivo_ascifont;
struct mivo_hud_art;
struct mivo_icons_scheme;

enum {
    MIVO_HUD_DIM_SHADE = 48,   // shade of a dimmed picture
    MIVO_HUD_DIM_FLASH = 96,   // shade of a dimmed picture while its beat flashes
    MIVO_HUD_DIM_CAP = 144,    // grey of the darkening cap over a dimmed keycap
    MIVO_HUD_ATTACK_SIZE = 13, // the attack button's box
    MIVO_HUD_ATTACK_GAP = 3,   // its distance from the stock
    MIVO_HUD_KEY_NAME = 16,    // bytes of a key name, terminator included
    MIVO_HUD_CELL = 6,         // pixels a character of the 5 x 7 font advances
};

// Draws text in the 5 x 7 font, one 1 x 1 rectangle per lit pixel, 6 pixels a character from
// x, the glyph's top row at y; codes outside 32..127 draw as '?'. A text holding Japanese
// characters goes to the Japanese face at size 8 at (x, y - 1) with a black outline instead.
// A text running past the picture's right edge is reported to the text log.
void mivo_hud_text(mivo_renderer *r, int x, int y, const char *text, u32 color);
// Without an ASCII font set and with the pixel face available, the pixel face at size 6;
// otherwise (or when that drew nothing) the 5 x 7 font.
void mivo_hud_word(mivo_renderer *r, int x, int y, const char *text, u32 color);
// "<n> FPS" in grey, right-aligned to layout key notice.fps.
void mivo_hud_fps(mivo_renderer *r, int frames_per_second);

// Module state: the ASCII font (null or one without a texture: none) and the HUD art (null:
// none); set again after every load or reload of either.
void mivo_hud_set_font(const mivo_ascifont *font);
void mivo_hud_set_art(const mivo_hud_art *a);
// Side 0 or 1's controller: its icon scheme (null: ignored), the button shown for each face
// bit (null: 3, 1, 0, 2) and the four key names (cut to 15 characters; null names empty).
void mivo_hud_set_faces(int side, const mivo_icons_scheme *sc, const int *btn, const char *const *key);
// Forgets the module state (tests, shut-down).
void mivo_hud_reset(void);

// The picture of face bit `nib` (its lowest of 1, 2, 4, 8) centred in the box; shade 128 lit,
// else 80. False when the game's own glyphs are in force, so that the caller draws its own.
bool mivo_hud_face(mivo_renderer *r, int side, int x, int y, int w, int h, int nib, bool lit);
// The same at shade 96 (flash) or 48, a keycap darkened by a grey cap.
bool mivo_hud_face_dimmed(mivo_renderer *r, int side, int x, int y, int w, int h, int nib, bool flash);
// The button that fires player p's attack, beside the stock whose edge is `edge` (the box
// stands to the right of it for player 2, to the left for player 1), centred in h.
void mivo_hud_attack_button(mivo_renderer *r, const mivo_battle_state *b, int p, int edge, int y, int h);

// Name plates and MISS in the ASCII font (only with one set).
void mivo_hud_draw_text(mivo_renderer *r, const mivo_battle_state *b, const mivo_settings *settings);
// The art-free HUD: banners, scores, name plates, lead bar, stock, combos, gauge, prompts.
void mivo_hud_draw(mivo_renderer *r, const mivo_battle_state *b, const mivo_settings *settings);

// The 7 x 7 glyph of a prompt step (bit 6 of each row the leftmost column, rows from the top)
// for face bits 8, 2, 1 and the directions 0x10, 0x20, 0x40, 0x80; null for any other step.
const u8 *mivo_hud_glyph7x7(int step);
