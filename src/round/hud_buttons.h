// hud_buttons.h -- the HUD's key caps and face-button pictures. The front end's own (which sit
// above this library) are handed in at start-up with mivo_hud_set_buttons; until then these
// plain ones stand in, drawn from rectangles (the template look's) so that they show whether the
// frame is open or has ended. Main thread only.
#pragma once

#include "util/zobranavelisk.h"

struct mivo_renderer;

enum {
    MIVO_HUD_BTN_CROSS = 0,
    MIVO_HUD_BTN_CIRCLE = 1,
    MIVO_HUD_BTN_SQUARE = 2,
    MIVO_HUD_BTN_TRIANGLE = 3,
    MIVO_HUD_BUTTON_W = 9,  // width of a plain face-button picture
};

// The front end's button pictures as the HUD calls them.
struct mivo_hud_buttons {
    // The width of a key cap holding text.
    int (*keycap_width)(const char *text);
    // A key cap "bar.icon_h" high with its top-left at (x, y), at ordering depth `depth`; its width.
    int (*keycap_at)(mivo_renderer *r, int x, int y, const char *text, int depth);
    // The picture of button btn (MIVO_HUD_BTN_*) at (x, y) at shade (128 = unchanged); only its
    // width when draw is false.
    int (*named_button_shaded)(mivo_renderer *r, int x, int y, int btn, int shade, bool draw);
};

// Hands in the front end's pictures (null, or a null member: the plain one below).
void mivo_hud_set_buttons(const mivo_hud_buttons *b);
// The pictures in force.
const mivo_hud_buttons &mivo_hud_buttons_in_force(void);

// The plain pictures: a key cap of 5 x 7 text with a 2-pixel border each side, and the face
// buttons' 7 x 7 symbols.
int mivo_hud_plain_keycap_width(const char *text);
int mivo_hud_plain_keycap_at(mivo_renderer *r, int x, int y, const char *text, int depth);
int mivo_hud_plain_named_button_shaded(mivo_renderer *r, int x, int y, int btn, int shade, bool draw);
