// art_font_private.h -- what the art font's cutting and composing share inside the module.
#pragma once

#include "format/art_font.h"

// Composes the capitals and digits a header font lacks from the letters it has, placing each at
// *next_col (moved on past it) while the atlas has room.
void art_font_compose(mivo_art_font *f, int *next_col);
