// template_look.h -- the art-free look of the front end: flat rectangles, frames and pills in a
// small palette, blocky pixel text, yellow headers, a softly flickering grey noise backdrop
// and a generated dancer card that stands in for a portrait. Coordinates are view units,
// colours 0xRRGGBB.
//
// Main thread only. The backdrop's four pictures belong to one renderer, recognised by its
// address and its serial number, so a renderer made at a destroyed one's address never draws
// with the old ids; the shell frees them with mivo_tpl_release before destroying a renderer.
#pragma once

#include "util/zobranavelisk.h"

struct mivo_renderer;

constexpr u32 MIVO_TPL_BACKDROP = 0x0A0E1C;
constexpr u32 MIVO_TPL_PANEL = 0x182440;
constexpr u32 MIVO_TPL_YELLOW = 0xFFD600;
// Secondary words that stand over the backdrop's noise (the darker 0x606878 reads only on a panel).
constexpr u32 MIVO_TPL_QUIET = 0xA8B0C8;

enum {
    MIVO_TPL_STATIC = 4,        // backdrop pictures
    MIVO_TPL_STATIC_SIZE = 128, // their side in pixels
    MIVO_TPL_TEXT_MAX = 127,    // characters of a text handed to the TrueType pixel face
};

// A filled rectangle: submitted while the frame is open, drawn into the finished frame after
// it ended. Nothing for w or h not above 0.
void mivo_tpl_rect(mivo_renderer *r, int x, int y, int w, int h, u32 rgb);
// The rectangle in `stroke` with its inside (inset by thick) in `fill`; solid `stroke` when the
// inside has no room, a plain `fill` for thick not above 0.
void mivo_tpl_frame(mivo_renderer *r, int x, int y, int w, int h, u32 fill, u32 stroke, int thick);
// A pill of height h (rounded ends) from x to x + max(w, h).
void mivo_tpl_pill(mivo_renderer *r, int x, int y, int w, int h, u32 rgb);

// True for the accent characters of the game's texts, which the template text skips.
bool mivo_tpl_is_accent(int c);
// 6 x scale per non-accent character.
int mivo_tpl_text_width(const char *text, int scale);
// Pixel text: the TrueType pixel face while the frame is open and the face exists, else the
// built-in 5 x 7 glyphs at scale max(scale, 1).
void mivo_tpl_text(mivo_renderer *r, int x, int y, const char *text, int scale, u32 rgb);
// Text centred on cx, its scale lowered by whole steps (not below 1) until it fits in room
// (room 0: never lowered).
void mivo_tpl_text_centred(mivo_renderer *r, int cx, int y, const char *text, int scale, u32 rgb, int room);
// The scale mivo_tpl_text_centred draws text at when asked for `scale` in `room`.
int mivo_tpl_text_scale(const char *text, int scale, int room);
// Template text at (x, y) and `scale` reported to the UI recorder (role `role`, list row `row`),
// boxed to its letters' cells (6 x scale a character, the last gap left out, 7 x scale rows); the
// recorder's answer, whether to draw it.
bool mivo_tpl_text_report(const char *role, int row, int x, int y, const char *text, int scale);

// A screen header at the view's top placed by the layout key "template.header", shifted by dx;
// nothing for |dx| >= w.
void mivo_tpl_header_at(mivo_renderer *r, int w, int dx, const char *title);
void mivo_tpl_header(mivo_renderer *r, int w, const char *title);

// The noise backdrop over w x h below the view's top.
void mivo_tpl_backdrop(mivo_renderer *r, int w, int h);
// The frame counter that chooses the backdrop picture (it changes every second frame).
void mivo_tpl_set_clock(u32 frames);
// Frees the backdrop pictures when they belong to r, and forgets them in any case.
void mivo_tpl_release(mivo_renderer *r);
// The grey levels of the four backdrop pictures as generated, picture after picture, row by row
// (4 x 128 x 128 bytes; tests and benchmarks).
void mivo_tpl_static_pixels(u8 *grey);

// The card's colour for a dancer code (dimmed toward the panel colour when dim).
u32 mivo_tpl_card_colour(const char *code, bool dim);
// A generated dancer card: a frame of `stroke`, a 16-band gradient and a silhouette.
void mivo_tpl_card(mivo_renderer *r, int x, int y, int w, int h, const char *code, u32 stroke, bool dim);
