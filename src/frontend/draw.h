// draw.h -- the front end's frame: the dispatch that paints the current screen in the disc-art
// look when its pictures are loaded and in the template look otherwise, the template texts
// drawn after it, the layout facts the main loop needs for pointer input and the touch bar, and
// the manual's dancer card. The screen painters it dispatches to have their own headers
// (paint_title.h, paint_select.h, paint_select_art.h, paint_versus.h) and never call back here.
//
// Main thread only. Nothing here changes the front-end record; drawing adds pointer targets
// (hit.h) and reports elements to the recorder, with the painter state (mivo_fe_paint, paint.h)
// it is handed; the mode menu's painter leaves the bar's top there for the menu's layout queries.
#pragma once

#include "util/zobranavelisk.h"

struct mivo_renderer;
struct mivo_fe_art;
struct mivo_frontend;
struct mivo_fe_paint;

enum mivo_fe_sel_zone { MIVO_FE_ZONE_NONE = 0, MIVO_FE_ZONE_LEFT = 1, MIVO_FE_ZONE_LIST = 2, MIVO_FE_ZONE_RIGHT = 3 };

// ---- The frame ---------------------------------------------------------------------------------
void mivo_fe_draw(const mivo_frontend *f, const mivo_fe_art *art, mivo_fe_paint *paint, mivo_renderer *r);
void mivo_fe_draw_text(const mivo_frontend *f, const mivo_fe_paint *paint, mivo_renderer *r, bool art_sheet_on);
// Whether the current screen has its pictures (the disc-art look).
bool mivo_fe_screen_art(const mivo_frontend *f, const mivo_fe_art *art);
// Whether the menu art's sheet is loaded.
bool mivo_fe_menu_art(const mivo_fe_art *art);

// ---- Layout queries (view units of r) -------------------------------------------------------
int mivo_fe_menu_layout(const mivo_frontend *f, const mivo_fe_paint *paint, int *first, int *shown);
int mivo_fe_menu_row0(const mivo_frontend *f, const mivo_fe_paint *paint);
int mivo_fe_menu_bottom(const mivo_frontend *f, const mivo_fe_paint *paint);
int mivo_fe_sel_end_gap(const mivo_renderer *r);
// The select screen's zone under (x, y): the list's between its edges, the sides' beside them;
// `art` when the disc-art select draws (its list "select.list"), else the template's names
// column ("tpl_select.list" 0 either side of the composition's middle).
int mivo_fe_sel_zone_at(const mivo_renderer *r, int x, int y, bool art);

// ---- The manual's dancer card ----------------------------------------------------------------
bool mivo_fe_dancer_card_open(const mivo_frontend *f, int index);
void mivo_fe_draw_dancer_card(const mivo_fe_art *art, mivo_fe_paint *paint, mivo_renderer *r, const mivo_frontend *f,
                              int index, int x, int y, int w, int h);
