// extract_ui.h -- the front end's disc geometry for the language's front-end file: the four
// interface fonts (by running the executable's font set-up routine in the interpreter), the
// Dance View's moves, labels, presets and positions (from the view overlay) and the credits
// font (from the ending overlay), in the current edition and language.
//
// The option pages are drawn state by state by the attract overlay's routines in the interpreter
// and kept as sprites, rectangles and texts (with the test tracks' labels and the sound names).
// Runs on the calling thread; no state between calls.
#pragma once

#include "format/assets.h"
#include "script/content.h"

// Clears out and fills it; false (logged) when the executable or a mode overlay is missing or
// not an overlay, or the font routine faults.
bool mivo_extract_ui(mivo_assets *assets, mivo_ui_def *out);
// Writes "<dir>/frontend.mvdt" from a gathered record; false (logged) when a text holds a quote
// or a control character (the rest is still written) or the file cannot be written.
bool mivo_write_frontend(const mivo_ui_def *ui, const char *dir);
// Cuts the menu-style art font from the disc's word pictures (the word lists of the engine's
// "assets/art/intl.mvdt") and writes the pair "<dir>/fonts/font.png" and "<dir>/fonts/font.txt";
// false when no letter can be cut or a file cannot be written. Safe beside a front-end build on
// another thread: the cut keeps nothing module-wide.
bool mivo_art_font_extract(mivo_assets *assets, const char *dir);
