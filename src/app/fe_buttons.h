// fe_buttons.h -- the front end's small button pictures that the HUD borrows: a key cap holding
// a text, and the game's own face-button pictures. Drawn from rectangles (the template look's),
// so they show whether the frame is open or has ended. Main thread only.
#pragma once

#include "util/zobranavelisk.h"

struct mivo_renderer;

enum {
    MIVO_FE_BTN_CROSS = 0,
    MIVO_FE_BTN_CIRCLE = 1,
    MIVO_FE_BTN_SQUARE = 2,
    MIVO_FE_BTN_TRIANGLE = 3,
    MIVO_FE_BUTTON_W = 9,  // width of a face-button picture
};

// The width of a key cap holding text: its 5 x 7 text and a 2-pixel border each side.
int mivo_fe_keycap_width(const char *text);
// A key cap h high (at least 9) with its top-left at (x, y), its grey scaled by shade
// (128 = unchanged); answers its width.
int mivo_fe_keycap_at(mivo_renderer *r, int x, int y, const char *text, int h, int shade);
// The game's own picture of button btn (MIVO_FE_BTN_*; others draw nothing and answer 0) with
// its top-left at (x, y) at shade (128 = unchanged); only its width when draw is false.
int mivo_fe_named_button_shaded(mivo_renderer *r, int x, int y, int btn, int shade, bool draw);
