// ascifont.h -- the game's own small lettering: one palette texture holding four bitmap fonts
// (sizes 0..3) whose glyph rectangles and cell heights come from the content's metrics. Accent
// marks ('^', '`', '{', '|', '}', '~') are drawn over (for '|' under) the glyph before them.
// The game's lettering needs both halves, the picture and the metrics: without either (the
// disc's metrics with no picture loaded, or a picture with no metrics) the small TrueType face
// stands in, and without that face the built-in UI font (text/ui_font.h), so that a word is
// always written; Japanese text always goes to the Japanese TrueType face. The stand-ins write
// the lettering's accent marks as the accented letters they spell. A glyph rectangle or
// palette row outside the font texture is skipped.
//
// Main thread only. The module keeps a copy of the content's metrics, a count of the font
// pictures mivo_ascifont_load has up, and the two drawing values below; every texture is the
// caller's mivo_ascifont record's.
#pragma once

#include "util/zobranavelisk.h"

struct mivo_renderer;
struct mivo_assets;

enum {
    MIVO_ASCIFONT_SIZES = 4,
    MIVO_ASCIFONT_GLYPHS = 160,    // codes 32..191
    MIVO_ASCIFONT_NO_GLYPH = 255,  // a glyph u offset meaning the size lacks the code
    MIVO_ASCIFONT_DRAW_MAX = 60,   // bytes of a string drawn from the texture
    MIVO_ASCIFONT_GAP = 9,         // advance of a space, a control byte or a missing glyph
};

struct mivo_ascifont {
    u32 tex;      // renderer texture id of the font texture; 0 when not loaded
    bool loaded;  // tex is the content's picture, put up by mivo_ascifont_load (counted by the module)
};

// The font metrics of the loaded content (its front-end "ui" data), indexed by size.
struct mivo_ascifont_metrics {
    u8 font_cell[MIVO_ASCIFONT_SIZES];      // cell height in pixels; 0 = no metrics for the size
    s16 font_face[MIVO_ASCIFONT_SIZES][3];  // texture origin u, v and base palette row
    u8 font_glyph[MIVO_ASCIFONT_SIZES][MIVO_ASCIFONT_GLYPHS][3];  // u, v offsets and width
};

// The font draws with the loaded content's metrics, followed after every commit or unload (none
// while nothing is loaded), while a picture of them is up (mivo_ascifont_load). A test or a tool
// may put its own copy over them, which then describes whatever texture its records hold; null
// returns to the content's.
void mivo_ascifont_set_metrics(const mivo_ascifont_metrics *m);
// The metrics in force, never null.
const mivo_ascifont_metrics *mivo_ascifont_get_metrics(void);

// The ordering depth of every glyph polygon (initially 0) and the colour of its corners
// (initially 128 = texel unchanged). Every painter draws at 0 and 128 unless it puts its own
// values in force with mivo_ascifont_style, which gives the ones it found back.
extern u16 mivo_ascifont_depth;
extern u8 mivo_ascifont_shade;

// A painter's depth and shade for its letters while the record lives; the values it found are
// restored when it goes out of scope, so no painter's setting reaches the next painter.
struct mivo_ascifont_style {
    u16 was_depth;
    u8 was_shade;
    mivo_ascifont_style(u16 depth, u8 shade) : was_depth(mivo_ascifont_depth), was_shade(mivo_ascifont_shade) {
        mivo_ascifont_depth = depth;
        mivo_ascifont_shade = shade;
    }
    ~mivo_ascifont_style() {
        mivo_ascifont_depth = was_depth;
        mivo_ascifont_shade = was_shade;
    }
    mivo_ascifont_style(const mivo_ascifont_style &) = delete;
    mivo_ascifont_style &operator=(const mivo_ascifont_style &) = delete;
};

// Uploads the art key "ascii_font" picture 0; false (tex 0) when missing or the upload fails.
bool mivo_ascifont_load(mivo_ascifont *f, mivo_assets *assets, mivo_renderer *r);
void mivo_ascifont_free(mivo_ascifont *f, mivo_renderer *r);
// Whether the art look's lettering is there: f holds the game's lettering (its texture and the
// metrics in force), or the TrueType stand-in is there. Without it the words are still drawn, in
// the built-in font: a painter never leaves its words out on this answer.
bool mivo_ascifont_ready(const mivo_ascifont *f);
// The measures below are the game's lettering's while its metrics are in force with a picture up,
// else the stand-in's (when the small TrueType face is there).
bool mivo_ascifont_has(int c, int font);
// Advance width in pixels (never scaled).
int mivo_ascifont_width(const char *s, int font);
int mivo_ascifont_cell(int font);
// Draws s with its top-left corner at (x + ox, y + oy) in palette pal, horizontally scaled by sx:
// from f's texture when f holds the game's lettering, else in the stand-in, else not at all.
void mivo_ascifont_draw_sx(const mivo_ascifont *f, mivo_renderer *r, int ox, int oy, int x, int y, const char *s,
                           int font, int pal, f32 sx);
void mivo_ascifont_draw(const mivo_ascifont *f, mivo_renderer *r, int ox, int oy, int x, int y, const char *s,
                        int font, int pal);
// The lettering's spelling of s (a letter followed by its accent mark: "FRANC|AIS") as UTF-8
// ("FRANÇAIS") into out (n bytes, always terminated when n > 0); a mark no letter takes is
// dropped, other bytes are copied, a UTF-8 sequence whole or not at all. The bytes written.
size_t mivo_ascifont_utf8(const char *s, char *out, size_t n);
// The colour (0xRRGGBB) the stand-in gives palette pal, for a caller writing the lettering's
// words in another face.
u32 mivo_ascifont_rgb(int pal);
