// hud.h -- the battle's head-up display without the disc's art: the name plates and MISS in the
// game's ASCII font (or its TrueType stand-in), and the art-free HUD of flat rectangles, pixel
// text (hud_text.h) and face pictures (hud_faces.h), which writes the names and MISS itself when
// neither lettering is there. Where the HUD art (hud_art.h) is set and loaded, the art-free HUD
// leaves out what the art draws.
//
// Every position is a layout key; every decision comes from the battle state at drawing time,
// so nothing persists between frames but the module state set by the shell (font, art, and
// through hud_faces.h each side's controller faces). Main thread only, inside the renderer's
// frame. Rectangles go straight into the frame (mivo_gfx_draw_rect); pictures are submitted as
// quads.
#pragma once

#include "util/zobranavelisk.h"

struct mivo_renderer;
struct mivo_battle_state;
struct mivo_settings;
struct mivo_ascifont;
struct mivo_hud_art;

// Words in the HUD's face: without an ASCII font set and with the pixel face available, the
// pixel face at size 6; otherwise (or when that drew nothing) the 5 x 7 font (hud_text.h).
void mivo_hud_word(mivo_renderer *r, int x, int y, const char *text, u32 color);
// A text in the 5 x 7 font at (x, y) reported to the UI recorder (role `role`, list row `row`),
// boxed to the font's cells (MIVO_HUD_CELL a character, the last one's gap left out, 7 rows); the
// recorder's answer, whether to draw it.
bool mivo_hud_text_report(const char *role, int row, int x, int y, const char *text);
// The same words reported to the UI recorder first, as a text of role `role` and list row `row`
// boxed to the 5 x 7 font's cells (MIVO_HUD_CELL a character, the last one's gap left out, 7
// rows), and drawn only when the recorder answers true.
void mivo_hud_word_shown(mivo_renderer *r, const char *role, int row, int x, int y, const char *text, u32 color);
// "<n> FPS" in grey, right-aligned to layout key notice.fps.
void mivo_hud_fps(mivo_renderer *r, int frames_per_second);

// Module state: the ASCII font (null, or one that cannot draw: none; see mivo_ascifont_ready) and
// the HUD art (null: none); set again after every load or reload of either.
void mivo_hud_set_font(const mivo_ascifont *font);
void mivo_hud_set_art(const mivo_hud_art *a);
// Forgets the module state, the faces' and the rectangles to keep clear of too (tests, shut-down).
void mivo_hud_reset(void);

// Name plates and MISS in the ASCII font (only with one set).
void mivo_hud_draw_text(mivo_renderer *r, const mivo_battle_state *b, const mivo_settings *settings);
// The boxes (x0, y0, x1, y1 in view units) of the HUD's parts along the console screen's top this
// picture: the dancers' names, their level boxes and attack stock, as mivo_hud_draw_text and
// mivo_hud_draw place them. Words put over the battle (the lesson's pages) stand clear of them.
// Their count, at most max.
enum { MIVO_HUD_TOP_MAX = 6 };  // the most boxes mivo_hud_top_boxes gives: a name, a level and a stock each side
int mivo_hud_top_boxes(const mivo_renderer *r, const mivo_battle_state *b, const mivo_settings *settings, int (*boxes)[4],
                       int max);
// The art-free HUD: banners, scores, name plates and MISS (without the ASCII font), lead bar,
// stock, combos, gauge, prompts.
void mivo_hud_draw(mivo_renderer *r, const mivo_battle_state *b, const mivo_settings *settings);
