// font.h -- a small OpenType reader and glyph rasteriser of the system's own: it opens a font
// file held in memory, maps Unicode code points to glyphs, gives metrics, advances and pair
// kerning, and renders one glyph (TrueType or CFF outlines) into an 8-bit coverage bitmap by
// exact area accumulation, unhinted.
//
// Reads exactly what a horizontal, left-to-right text renderer needs: no hinting, no vertical
// metrics, no substitution, no collections, no variable fonts, no bitmap or colour glyphs.
// Every read of the file is bounds-checked; a malformed part answers 0 (glyph, advance,
// kerning) or fails the one glyph. An opened font is immutable and may be read from any
// thread; the module keeps no state of its own. Returned bitmaps and edge arrays belong to
// the caller.
#pragma once

#include "util/zobranavelisk.h"

struct mivo_font;

struct mivo_font_metrics {
    int units_per_em;  // font units per em (16..16384)
    int ascender;      // hhea ascender, font units, upward positive
    int descender;     // hhea descender, usually negative
    int line_gap;      // hhea line gap
    int glyph_count;   // numGlyphs of maxp
};

// One glyph's coverage: w x h bytes 0..255, rows top to bottom. (left, top) is the position of
// the top-left pixel relative to the glyph origin on the baseline, y downward.
struct mivo_font_bitmap {
    int w, h;
    int left, top;
    u8 *pixels;  // owned; mivo_font_bitmap_free
};

enum {
    MIVO_FONT_MAX_PX = 2048,        // largest pixel size per em a glyph is built at
    MIVO_FONT_MAX_BITMAP = 4096,    // largest width or height of a glyph bitmap
};

// Opens a font from `size` bytes at `data` (copied). Null on failure, with the reason written
// into err (at most es bytes) when err is given and es is not 0; err is emptied on success.
mivo_font *mivo_font_open(const void *data, size_t size, char *err, size_t es);
// Reads the whole file and opens it; "cannot read the file" when it cannot be read.
mivo_font *mivo_font_load(const char *path, char *err, size_t es);
// Frees everything the font holds; null is accepted.
void mivo_font_close(mivo_font *f);

// The font's metrics (all 0 for a null font).
mivo_font_metrics mivo_font_get_metrics(const mivo_font *f);
// The glyph of Unicode code point c; 0 (the missing glyph) when the font has none.
int mivo_font_glyph(const mivo_font *f, u32 c);
// The advance width of a glyph in font units (the last hmtx entry's for glyphs beyond it);
// 0 for a null font or a glyph outside 0..glyph_count - 1.
int mivo_font_advance(const mivo_font *f, int glyph);
// The kerning between glyph `left` and the glyph `right` after it, in font units: from the
// GPOS "kern" lookups when the font has any, else from the kern table; 0 for none.
int mivo_font_kerning(const mivo_font *f, int left, int right);

// Renders a glyph at px_per_em pixels per em (above 0, at most 2048), moved right by shift_x
// (0..1 pixel), into *out (cleared first). A glyph without outline gives true with an empty
// bitmap; false for a null font, a bad shift or size, a glyph that cannot be built, a side
// above 4096 or no memory.
bool mivo_font_render(const mivo_font *f, int glyph, f32 px_per_em, f32 shift_x,
                      mivo_font_bitmap *out);
// Frees the pixels and clears the record; null is accepted.
void mivo_font_bitmap_free(mivo_font_bitmap *b);
// The glyph's flattened edges at a size without shift, four floats an edge (x0, y0, x1, y1 in
// pixels, y downward, in the direction the outline runs); *out is freed with mivo_free. Null
// and 0 on failure.
bool mivo_font_edges(const mivo_font *f, int glyph, f32 px_per_em, f32 **out, int *count);
