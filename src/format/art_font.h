// art_font.h -- the menus' art font cut from the disc's art into the content's language folder
// ("<dir>/fonts/font.png" and "<dir>/fonts/font.txt").
//
// The cutting is not done at extraction yet: the answer is false and the menus cut the letters
// from the disc's art at run time, as they do for any disc whose letters the extraction cannot
// cut.
#pragma once

#include "format/assets.h"

// Writes the current language's art font into the folder dir; false when the letters cannot be
// cut (nothing is written then).
bool mivo_art_font_extract(mivo_assets *assets, const char *dir);
