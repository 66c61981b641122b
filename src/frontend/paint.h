// paint.h -- the front end's painting primitives and text layout: textured quads cut from the
// game's pictures, flat fills, outlines, key caps, tiled noise, header bands, pill plates, the
// select screen's curtain cover, art-font lettering, the scroll and menu cues, the ascii-font
// text cutters and wrappers, and the two shared layout computations (the mode menu's rows and
// how many rows of a list fit). Every primitive ends in mivo_gfx_submit calls; nothing is drawn
// directly. Coordinates are view units; layout keys are read on every call, never cached, and a
// missing key reads as zeros (a zero divisor from one never divides: see each computation).
//
// Main thread only: the layout switches below are unguarded module state. A painter that changes
// the painter state it is handed puts the defaults back before it returns. Nothing allocates.
#pragma once

#include "gfx/draw2d.h"
#include "util/zobranavelisk.h"

struct mivo_art_font;
struct mivo_ascifont;
struct mivo_fe_art;
struct mivo_frontend;
struct mivo_look;

enum {
    MIVO_FE_CLIP_NONE_X0 = -32768,
    MIVO_FE_CLIP_NONE_X1 = 32768,
    MIVO_FE_DEPTH_REST = 65533,  // the painters' ordering depth at rest
    MIVO_FE_WRAP_LINE = 48,      // bytes of one wrapped line, terminator included
    MIVO_FE_TEXT_MAX = 96,       // bytes of a converted label, terminator included
    MIVO_FE_NOISE = 128,         // side of a noise tile in texels
};

// ---- Painter state -----------------------------------------------------------------------------
// What the painters read besides their arguments, handed to each painter that reads or writes
// it. A fresh record holds the defaults; the draw pass keeps one for the whole run.
struct mivo_fe_paint {
    int shade = 128;                      // 128 = unchanged; fills and part quads are scaled by it / 128
    mivo_blend blend = MIVO_BLEND_OPAQUE; // blend of part quads
    u16 depth = MIVO_FE_DEPTH_REST;       // ordering depth of fills, part quads and cue bands
    int clip_x0 = MIVO_FE_CLIP_NONE_X0;   // horizontal clip window of fills and part quads
    int clip_x1 = MIVO_FE_CLIP_NONE_X1;
    int title_left = -1;                  // leftmost x of this frame's lettered title, -1 none
    int menu_bar_top = 0;                 // y where the bottom bar begins (0: 256 - "bar.h")
};

// Puts the painter values back to their defaults (the title's left edge and the bar's top stay).
void mivo_fe_paint_reset(mivo_fe_paint *paint);

// ---- Drawing -----------------------------------------------------------------------------------
// Clips a horizontal run and its texel run to the clip window; false when nothing is left.
bool mivo_fe_clip_run(const mivo_fe_paint *paint, f32 *x0, f32 *x1, f32 *ul, f32 *ur);
// A whole picture as one opaque quad at depth 65534, not clipped; nothing for texture 0.
void mivo_fe_sprite(mivo_renderer *r, u32 tex, int x, int y, int w, int h, int tw, int th, int shade);
// A part of a picture: texels u .. u + w across and v .. v + th down, over w x h pixels at (x, y).
struct mivo_fe_part {
    u32 tex;      // 0 draws nothing
    int row;      // palette row
    int x, y;     // the top-left corner, view units
    int u, v;     // the first texel
    int w, h;     // the size drawn; w texels across
    int th;       // texel rows stretched over the h pixels
    bool mirror;  // flipped left to right
    int shade;    // 128 = unchanged; scaled again by the painter's shade
};
// The part, clipped to the painter's window, in the painter's blend and at its depth.
void mivo_fe_sprite_uvs_th(const mivo_fe_paint *paint, mivo_renderer *r, const mivo_fe_part &p);
// A textured box as given, not clipped; nothing for texture 0 (a picture that is not there).
void mivo_fe_quad_tex(mivo_renderer *r, const mivo_tex_quad &q);
void mivo_fe_fill_blend(const mivo_fe_paint *paint, mivo_renderer *r, int x, int y, int w, int h, u32 rgb,
                        mivo_blend blend);
inline void mivo_fe_fill(const mivo_fe_paint *paint, mivo_renderer *r, int x, int y, int w, int h, u32 rgb) {
    mivo_fe_fill_blend(paint, r, x, y, w, h, rgb, MIVO_BLEND_OPAQUE);
}
// A one-pixel outline, corners inclusive.
void mivo_fe_outline(const mivo_fe_paint *paint, mivo_renderer *r, int x0, int y0, int x1, int y1, u32 rgb);
// A line in the UI font with its top-left at (x, y), reported to the UI recorder first (a text
// of role `role` and list row `row`, boxed to the font's lit cells: 7 rows from y, one more each
// way for Japanese) and drawn only when the recorder lets texts draw; the width drawn, or when
// hidden the width it would take.
int mivo_fe_ui_text(mivo_renderer *r, const char *role, int row, int x, int y, const char *text, u32 rgb);
// A text of the game's lettering `font` (size and palette as mivo_ascifont_draw takes them) at
// (x, y) in the console screen's units, reported to the UI recorder first (role `role`, no row,
// boxed to its cells in view units) and drawn only when the recorder lets texts draw.
void mivo_fe_screen_text(mivo_renderer *r, const mivo_ascifont *font, const char *role, int x, int y, const char *text,
                         int size, int pal);
// A key cap with text in the UI font, "bar.icon_h" high; its width (text width + 7) either way.
int mivo_fe_keycap(const mivo_fe_paint *paint, mivo_renderer *r, int x, int y, const char *text, bool draw);
// The list's scroll cue at y (a darkening band, a chevron recorded as a mark of role
// "list.scroll", and a MIVO_HIT_SCROLL target `rows`).
void mivo_fe_scroll_cue(const mivo_fe_paint *paint, mivo_renderer *r, int y, bool up, int rows, int past);
// The strip a scroll cue's chevron takes inside the list's edge, in units: no row is drawn there.
int mivo_fe_scroll_cue_room(void);
// The mode menu's cue over the first or last shown row y0 .. y1 with a target (kind, index).
void mivo_fe_menu_cue(const mivo_fe_paint *paint, mivo_renderer *r, int y0, int y1, bool up, bool faded, int kind,
                      int index);
// Which noise a noise painter lays: the tile, its scroll and its colours.
struct mivo_fe_noise {
    u32 tex;     // a MIVO_FE_NOISE x MIVO_FE_NOISE tile; 0 draws nothing
    int u0, v0;  // the scroll in texels, any sign
    int row;     // palette row
    int shade;   // 128 = unchanged
};
// Noise over (x, y) w x h.
void mivo_fe_draw_noise(const mivo_fe_noise &n, const mivo_fe_paint *paint, mivo_renderer *r, int x, int y, int w,
                        int h);
// Noise across the console screen at origin ox, or across the whole view w wide when the view is
// wider (the scroll kept aligned to the screen).
void mivo_fe_draw_noise_wide(const mivo_fe_noise &n, const mivo_fe_paint *paint, mivo_renderer *r, int w, int ox, int y,
                             int h);
// Noise over screen columns x .. x + w at origin ox, run out to the view's edges (0 and fw) when
// it touches the screen's.
void mivo_fe_draw_noise_edge(const mivo_fe_noise &n, const mivo_fe_paint *paint, mivo_renderer *r, int fw, int ox,
                             int x, int y, int w, int h);
// The pill plate of "plate.pill" from the plate picture, and an icon button centred on y.
void mivo_fe_plate_pill(const mivo_fe_art *art, const mivo_fe_paint *paint, mivo_renderer *r, int x, int y, int w,
                        int shade);
void mivo_fe_icon_button(const mivo_fe_art *art, const mivo_fe_paint *paint, mivo_renderer *r, int x, int y, int w,
                         int h, bool live, bool pressed);
// The header band of "band.quarter" / "band.pattern" hanging from (hx, hy) in a view w wide;
// nothing for texture 0.
void mivo_fe_draw_band_n(u32 tex, const mivo_fe_paint *paint, mivo_renderer *r, int w, int hx, int hy,
                         bool quarters_only);
// The select screen's curtain: pieces hw wide, c high, from x0 to x1.
void mivo_fe_curtain_cover(const mivo_fe_paint *paint, mivo_renderer *r, u32 tex, int base, int y, int c, int hw,
                           int x0, int x1);
// Text in an art font, glyph tops at y.
void mivo_fe_art_text(const mivo_art_font *f, const mivo_fe_paint *paint, mivo_renderer *r, int x, int y, const char *s,
                      int row, int shade);
// A dancer's author credit right-aligned to x in the template's small text.
void mivo_fe_dancer_author(mivo_renderer *r, int id, int x, int y);

// ---- Text for the ascii font (sizes 0..3) ------------------------------------------------------
// s upper-cased; '&' becomes the "list.and" text when the size has no '&' glyph.
void mivo_fe_font_text(const char *s, int font, char *out, size_t size);
// font_text cut from the end to room pixels (the cut is logged).
void mivo_fe_fit_text(const char *s, int room, int font, char *out, size_t size);
// Lines the label needs at size 2 in room pixels; 99 when one word alone is wider.
int mivo_fe_label_lines(const char *label, int room);
// Wraps s at size 2 into at most max lines of out; the number written.
int mivo_fe_wrap_text(const char *s, int room, int font, char (*out)[MIVO_FE_WRAP_LINE], int max);
// The key "<name>_<language letter>" when it exists, else the plain key; count into *n.
const s16 *mivo_fe_lay_lang(const char *name, int *n);

// ---- Layout ------------------------------------------------------------------------------------
struct mivo_fe_list_layout_t {
    int first;    // index of the first row shown
    int shown;    // rows shown
    int pitch;    // row spacing
    int top;      // y of the first row
    int x0, x1;   // left and right edges
    bool stacked; // rows with a second line
};

// Whether the list widget shows tabs (it adds "list.tabs" [2] to a list's top margin).
void mivo_fe_set_list_tabs(bool on);
// The bottom bar takes room and the help box's reserve (the frame's layout queries set them).
void mivo_fe_set_bar_room(bool on);
void mivo_fe_set_help_reserve(int px);
int mivo_fe_help_reserve(void);
bool mivo_fe_bar_room(void);
void mivo_fe_list_layout(const mivo_look *look, int w, int h, int n, int cursor, bool want_stacked,
                         mivo_fe_list_layout_t *l);
// The mode menu's rows: first shown, count and y of the first; answers the pitch.
int mivo_fe_menu_layout_of(const mivo_frontend *f, const mivo_fe_paint *paint, int *first, int *shown, int *row0);
// Select rows that fit above the bar in renderer r's view (0 while the bar takes no room).
int mivo_fe_sel_rows_above_bar(const mivo_renderer *r);
