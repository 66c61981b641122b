// art_words.h -- the art font's word lists: which word pictures of the disc the letters are cut
// from, read from the engine's assets data file "assets/art/intl.mvdt" (sections "font_header"
// and "font_row", one word a row: archive, entry, u, v, w, h, text). No state between calls.
#pragma once

#include "format/art_font.h"
#include "script/mvdt.h"

// The words of one section of a parsed file (rows without an archive or a text, or with an entry
// that is not a non-negative 32-bit integer, are passed over); how many, 0 when none.
int mivo_art_font_words_from(const mvdt *f, const char *section, mivo_art_words *out);
// Both lists (lists[0] header, lists[1] row) from the engine's file, found through the enabled
// mods like every engine file; false when the file cannot be read or lists no word at all.
bool mivo_art_font_words(mivo_art_words lists[2]);
