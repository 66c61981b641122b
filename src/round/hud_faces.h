// hud_faces.h -- the face-button pictures of the HUD's step prompts and attack button, drawn
// for each side's controller: its icon scheme (pad pictures, key caps of the keyboard's key
// names or of the buttons' short names), set by the shell. Both the art-free HUD (hud.h) and
// the HUD art (hud_art.h) draw them. The only state is each side's controller. Main thread
// only, inside the renderer's frame.
#pragma once

#include "util/zobranavelisk.h"

struct mivo_renderer;
struct mivo_battle_state;
struct mivo_icons_scheme;

enum {
    MIVO_HUD_DIM_SHADE = 48,   // shade of a dimmed picture
    MIVO_HUD_DIM_FLASH = 96,   // shade of a dimmed picture while its beat flashes
    MIVO_HUD_DIM_CAP = 144,    // grey of the darkening cap over a dimmed keycap
    MIVO_HUD_ATTACK_SIZE = 13, // the attack button's box
    MIVO_HUD_ATTACK_GAP = 3,   // its distance from the stock
    MIVO_HUD_KEY_NAME = 16,    // bytes of a key name, terminator included
};

// Side 0 or 1's controller: its icon scheme (null: ignored), the button shown for each face
// bit (null: 3, 1, 0, 2) and the four key names (cut to 15 characters; null names empty).
void mivo_hud_set_faces(int side, const mivo_icons_scheme *sc, const int *btn, const char *const *key);
// Forgets both sides' controllers.
void mivo_hud_reset_faces(void);

// The picture of face bit `nib` (its lowest of 1, 2, 4, 8) centred in the box; shade 128 lit,
// else 80. False when the game's own glyphs are in force, so that the caller draws its own. A
// key's name too long for the box is shortened (vowels left out, then cut) to fit it.
bool mivo_hud_face(mivo_renderer *r, int side, int x, int y, int w, int h, int nib, bool lit);
// The pad's picture of face bit `nib` for a button a finger presses (the touch controls): as
// mivo_hud_face lit, but false for a keyboard too, whose key names mean nothing there.
bool mivo_hud_face_pad(mivo_renderer *r, int side, int x, int y, int w, int h, int nib);
// The same at shade 96 (flash) or 48, a keycap darkened by a grey cap.
bool mivo_hud_face_dimmed(mivo_renderer *r, int side, int x, int y, int w, int h, int nib, bool flash);
// The button that fires player p's attack, beside the stock whose edge is `edge` (the box
// stands to the right of it for player 2, to the left for player 1), centred in h.
void mivo_hud_attack_button(mivo_renderer *r, const mivo_battle_state *b, int p, int edge, int y, int h);
