// ui_font.h -- the built-in UI font: the HUD's 5 x 7 glyphs trimmed to their inked columns, six
// accent marks and a dotless i, so that French, German, Italian, Spanish and Portuguese texts
// keep their accents; widths, cutting to a width with "...", wrapping, and the logs of texts
// that were cut or ran past the frame (MIVO_TEXT_LOG). Texts holding Japanese are measured in
// the Japanese TrueType face at size 9.
//
// Main thread only; the module's state (cut counter, log switch and remembered texts) is not
// locked. No allocation.
#pragma once

#include "util/zobranavelisk.h"

enum {
    MIVO_UI_LINE_MAX = 96,  // bytes of one line of mivo_ui_text_wrap
    MIVO_UI_ATLAS_W = 128,  // the atlas: 16 x 7 cells of 8 x 8 pixels, one byte (0 or 1) each
    MIVO_UI_ATLAS_H = 56,
    MIVO_UI_CELL_MARK = 96,     // cells 96..101: acute, grave, circumflex, diaeresis, tilde, cedilla
    MIVO_UI_CELL_DOTLESS = 102, // the dotless i
};

// One quad of a laid-out text, in pixels: drawn from the atlas cell's top-left (u, v), w x h,
// at (x, y), upside down when flip is set.
struct mivo_ui_quad {
    int x, y, w, h;
    int u, v;
    bool flip;
};

struct mivo_renderer;

// The atlas's texture id in renderer r, built and uploaded on first use (through the text
// drawer's renderer operations); 0 when it cannot be had. Another renderer gets its own.
u32 mivo_ui_font_texture(mivo_renderer *r);
// Frees the atlas when it belongs to r, and forgets it in any case.
void mivo_ui_font_free(mivo_renderer *r);
// Draws text s with its top-left corner at (x, y) in colour rgb and returns the width drawn;
// Japanese through the TrueType face at size 9. A null s only makes sure the atlas exists.
int mivo_ui_text(mivo_renderer *r, int x, int y, const char *s, u32 rgb);

// Fills `index` (128 x 56 bytes) with the atlas: 1 where a glyph, mark or the dotless i has a
// pixel, else 0.
void mivo_ui_font_atlas(u8 *index);
// The width in pixels of text s as drawn; 0 for null or empty. Japanese through the TrueType
// face at size 9 (0 without it).
int mivo_ui_text_width(const char *s);
// Lays out a text (not Japanese) with its top-left at (x, y): at most max quads into q, their
// count returned; *width (when given) receives the width drawn.
int mivo_ui_text_layout(const char *s, int x, int y, mivo_ui_quad *q, int max, int *width);
// Copies s into out (size bytes), cut with "..." to at most max_w pixels; true when cut.
// False and nothing written for a null out or size of 0 or less.
bool mivo_ui_text_fit(const char *s, int max_w, char *out, int size);
// Breaks s into at most max_lines lines of at most max_w pixels; returns the count and sets
// *overflow (when given) when text was left over (the last line then ends in "...").
int mivo_ui_text_wrap(const char *s, int max_w, char (*lines)[MIVO_UI_LINE_MAX], int max_lines,
                      bool *overflow);

// Records that `full` was shown as `shown` in `room` pixels (every drawer that cuts texts).
void mivo_text_log_cut(const char *full, const char *shown, int room);
// Logs text s drawn over x0..x1 when that runs out of 0..frame_w.
void mivo_text_log_edge(const char *s, int x0, int x1, int frame_w);
// Reads the log switch (MIVO_TEXT_LOG set, not empty and not beginning with '0') now and
// forgets the texts already logged; without this call the switch is read on first use.
void mivo_text_log_setup(void);
// Cut texts since the last reset; the last one copied into `last` when given.
int mivo_text_cuts(char *last, size_t size);
void mivo_text_cuts_reset(void);
