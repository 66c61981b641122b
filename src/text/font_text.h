// font_text.h -- TrueType text in four faces loaded on first use from the fonts folder:
// widths, and lines drawn by rendering the whole line once into an RGBA texture (at the
// output's pixel density, with an optional one-colour outline) kept in a least-recently-used
// cache of 96 entries, so that a text drawn every frame costs one quad.
//
// Main thread only; the faces and the cache are not locked. Cache entries are keyed by the
// renderer's serial number as well as its address, so a renderer created at a destroyed one's
// address never finds the old one's textures; the shell still calls mivo_font_text_release
// before destroying a renderer so that its textures are freed.
#pragma once

#include "util/zobranavelisk.h"

struct mivo_renderer;  // the renderer

enum mivo_typeface {
    MIVO_TF_DISPLAY = 0,   // large titles
    MIVO_TF_SMALL = 1,     // stands in for the game's font without font metrics
    MIVO_TF_PIXEL = 2,     // small interface texts
    MIVO_TF_JAPANESE = 3,  // every text holding kana or CJK characters
    MIVO_TF_COUNT = 4,
};

enum {
    MIVO_FONT_DIR_MAX = 1024,     // bytes of the remembered folder, terminator included
    MIVO_FONT_TEXT_MAX = 320,     // bytes of a drawn text, terminator included
    MIVO_FONT_TEXT_CACHE = 96,    // rendered lines kept (more while one frame draws more)
    MIVO_FONT_TEXT_CACHE_MAX = 96 * 64,  // distinct lines one frame may draw
};
constexpr u32 MIVO_FONT_NO_OUTLINE = 0xFF000000u;  // an outline value meaning none

// What the text drawer needs of a renderer, installed by the shell once the renderer exists
// (mivo_font_text_install_gfx); without it nothing is drawn, widths still work.
struct mivo_text_gfx {
    u64 (*serial)(const mivo_renderer *r);  // unique per renderer ever made, never reused
    void (*unit_pixels)(const mivo_renderer *r, f32 *sx, f32 *sy);  // output pixels per view unit
    // Takes an RGBA buffer of w x h over (freed by the renderer, also on failure); the new
    // texture id, or 0.
    u32 (*upload_rgba)(mivo_renderer *r, u8 *rgba, int w, int h);
    // Takes an 8-bit index buffer of w x h and a palette of one row (256 RGB555 colours) over.
    u32 (*upload_indexed)(mivo_renderer *r, u8 *index, int w, int h, u16 *clut);
    void (*free_texture)(mivo_renderer *r, u32 id);
    // One textured, opaque, double-sided quad: corners (x0, y0)-(x1, y1) in view units (top-left,
    // top-right, bottom-right, bottom-left), texels (u0, v0)-(u1, v1), every corner's colour
    // channels c[0..2] (128 = texel unchanged), palette row 0.
    void (*quad)(mivo_renderer *r, u32 tex, f32 x0, f32 y0, f32 x1, f32 y1, f32 u0, f32 v0, f32 u1, f32 v1,
                 const u8 c[3]);
    int (*view_width)(const mivo_renderer *r);  // the drawing width in view units
    // The renderer's frame serial (null: unknown): a text queued in the frame being built is
    // never evicted, since its quad still names its texture.
    u32 (*frame)(const mivo_renderer *r);
};
void mivo_font_text_install_gfx(const mivo_text_gfx *ops);
// The installed renderer operations, null before any (also used by the built-in UI font).
const mivo_text_gfx *mivo_font_text_gfx(void);

// Remembers dir (copied, at most 1023 characters; null as "") as the folder from which the
// TrueType faces are loaded when first needed. A face already attempted is not loaded again.
void mivo_font_text_set_dir(const char *dir);
// The folder set last ("" before any).
const char *mivo_font_text_dir(void);

// Whether the face is loaded (loading it now if not yet attempted).
bool mivo_font_text_available(int face);
// The width of UTF-8 text at pixel size `size`, in view units, rounded up; 0 without the face
// or text. The renderer is not used (null is allowed).
int mivo_font_text_width(mivo_renderer *r, int face, const char *text, int size);
// Where the face's capitals stand, in ems: *top from the top of the ascent down to a capital H's
// top, *height that capital's height (measured once per face); false without the face.
bool mivo_font_text_caps(int face, f32 *top, f32 *height);
// Draws text with the left end of its pen line at x and the top of its ascent at y (view
// units); false when nothing was drawn. `outline` is a colour 0xRRGGBB (0 = black) or any
// value with a bit of the top byte set for none.
bool mivo_font_text_draw(mivo_renderer *r, int face, const char *text, f32 x, f32 y, int size, u32 rgb,
                         u32 outline);
// The same, centred on cx (x = cx - width / 2, the half cut toward zero).
bool mivo_font_text_draw_centred(mivo_renderer *r, int face, const char *text, f32 cx, f32 y, int size,
                                 u32 rgb, u32 outline);
// Frees every cached texture of renderer r and empties those entries.
void mivo_font_text_release(mivo_renderer *r);
// Closes the faces, forgets the cache without freeing textures and clears the counters; the
// next use loads the faces again (start-up of a tool or a test).
void mivo_font_text_reset(void);

// True when s holds any byte 0xE3..0xEF (three-byte forms of U+3000..U+FFFF); false for null.
bool mivo_text_is_cjk(const char *s);

// One rendered line, as the cache uploads it.
struct mivo_text_image {
    int w, h;          // output pixels
    int pad_x, pad_y;  // output pixels of margin around the text
    u8 *rgba;          // w x h x 4, owned (mivo_free)
};
// Renders a line at `size` view units with sx, sy output pixels per view unit; false for the
// reasons mivo_font_text_draw gives.
bool mivo_font_text_image(int face, const char *text, int size, f32 sx, f32 sy, u32 rgb, u32 outline,
                          mivo_text_image *out);

struct mivo_font_text_counters {
    int renders;  // lines rendered and uploaded
    u64 hits;     // draws answered from the cache (every picture draws its texts again)
};
mivo_font_text_counters mivo_font_text_stats(void);
// Sets the cache's clock, which counts every draw (a test's way to a long run's late hours).
void mivo_font_text_set_clock(u64 clock);
