// art_font.h -- the menus' art font for the front end: built from the disc or loaded from its
// pair of files (the "-custom" pair in the configuration folder first), its atlas uploaded to a
// renderer. The cutting, composing and files are the format layer's (format/art_font.h); these
// calls add the word lists, the configuration folder and the texture.
// Builds and loads may run while the content extraction cuts the same letters on the import
// worker: neither keeps anything module-wide.
#pragma once

#include "format/art_font.h"
#include "gfx/gfx.h"

// Builds the style's font from the disc (the word lists of the engine's "assets/art/intl.mvdt")
// into f (cleared first: free an earlier font first) and uploads the atlas when a renderer is
// given (tex stays 0 otherwise, the atlas then stays in f). True when at least one word was cut.
bool mivo_art_font_build(mivo_art_font *f, mivo_assets *assets, mivo_renderer *r, int style);
// Loads the style's font from a pair: "<config>/fonts/<name>-custom", then "<dir>/fonts/
// <name>-custom", then "<dir>/fonts/<name>" (name "header", "row" or "font"); uploads as above.
bool mivo_art_font_load(mivo_art_font *f, mivo_renderer *r, const char *dir, int style);
// Frees the texture (when both are given) and any atlas still held; tex becomes 0. Null is fine.
void mivo_art_font_free(mivo_art_font *f, mivo_renderer *r);
