// draw.h -- the front end's frame: the dispatch that paints the current screen in the disc-art
// look when its pictures are loaded and in the template look otherwise, the template texts
// drawn after it, the screen painters themselves (title, mode menu, dancer select, versus), the
// layout facts the main loop needs for pointer input and the touch bar, the manual's dancer
// card and the per-frame setters of the title prompt and the help box's reserve.
//
// Main thread only: the setters write unguarded module state. The painters change nothing in
// the front-end record; they add pointer targets (hit.h) and report elements to the recorder.
// Each is handed the painter state (mivo_fe_paint, paint.h) it draws with; the mode menu's
// painter leaves the bar's top there for the menu's layout queries.
#pragma once

#include "util/zobranavelisk.h"

struct mivo_renderer;
struct mivo_fe_art;
struct mivo_frontend;
struct mivo_vs_intro;
struct mivo_fe_paint;

enum { MIVO_FE_ZONE_NONE = 0, MIVO_FE_ZONE_LEFT = 1, MIVO_FE_ZONE_LIST = 2, MIVO_FE_ZONE_RIGHT = 3 };
enum {
    MIVO_FE_SEL_CUT_HIT_MIN = 8,            // pixels of a bar-cut select row that keep its target
    MIVO_FE_CUSTOM_PIC_MAX = 8 * 1024 * 1024,  // bytes of a custom stage's select picture read at most
};

// ---- The frame ---------------------------------------------------------------------------------
void mivo_fe_draw(const mivo_frontend *f, const mivo_fe_art *art, mivo_fe_paint *paint, mivo_renderer *r);
void mivo_fe_draw_text(const mivo_frontend *f, const mivo_fe_paint *paint, mivo_renderer *r, bool art_sheet_on);
// Whether the current screen has its pictures (the disc-art look).
bool mivo_fe_screen_art(const mivo_frontend *f, const mivo_fe_art *art);

// ---- Screen painters (w: the drawing width; the console screen is centred in it) -----------
void mivo_fe_draw_title(const mivo_frontend *f, const mivo_fe_art *art, const mivo_fe_paint *paint, mivo_renderer *r,
                        int w);
void mivo_fe_draw_menu_art(const mivo_frontend *f, const mivo_fe_art *art, mivo_fe_paint *paint, mivo_renderer *r,
                           int w);
void mivo_fe_text_menu(const mivo_frontend *f, mivo_renderer *r, int w, int h);
// A screen title from word pictures, else in the art font; true when something was drawn.
bool mivo_fe_draw_title_words(const mivo_fe_art *art, mivo_fe_paint *paint, mivo_renderer *r, int hx, int hy,
                              const char *title);
bool mivo_fe_draw_title_font(const mivo_fe_art *art, mivo_fe_paint *paint, mivo_renderer *r, int hx, int hy,
                             const char *title);
// The disc-art select; the side frames are lifted above the bar when the bar takes room.
void mivo_fe_draw_select_art(const mivo_frontend *f, const mivo_fe_art *art, mivo_fe_paint *paint, mivo_renderer *r,
                             int w);
void mivo_fe_text_select(const mivo_frontend *f, const mivo_fe_paint *paint, mivo_renderer *r, int w);
void mivo_fe_draw_versus_art(const mivo_frontend *f, const mivo_fe_art *art, mivo_fe_paint *paint, mivo_renderer *r,
                             int w);
void mivo_fe_text_versus(const mivo_frontend *f, mivo_renderer *r, int w);
// Cell c's animated x, stretched so that cells enter from a wide view's edges.
int mivo_fe_vs_cell_wide_x(const mivo_vs_intro *drawn, int ox, int c);
// A 2-pixel frame around (x .. x + w) from y0 to y1 inclusive.
void mivo_fe_vs_bars(const mivo_fe_paint *paint, mivo_renderer *r, int x, int w, int y0, int y1, u32 rgb);
// The select picture of a custom stage (loaded once until the screen pictures are released);
// 0 when it has none or it cannot be read.
// Reads a custom stage's picture file whole into b: regular files of at most
// MIVO_FE_CUSTOM_PIC_MAX bytes only (a FIFO or a device would stall the frame); false, logged,
// otherwise.
bool mivo_fe_read_stage_picture(const char *code, const char *path, blob *b);
u32 mivo_fe_vs_custom_pic(mivo_renderer *r, int stage_id, const char *code, int *w, int *h);

// ---- Layout queries (view units of r) -------------------------------------------------------
int mivo_fe_menu_layout(const mivo_frontend *f, const mivo_fe_paint *paint, int *first, int *shown);
int mivo_fe_menu_row0(const mivo_frontend *f, const mivo_fe_paint *paint);
int mivo_fe_menu_bottom(const mivo_frontend *f, const mivo_fe_paint *paint);
int mivo_fe_sel_end_gap(const mivo_renderer *r);
int mivo_fe_sel_zone_at(const mivo_renderer *r, int x, int y);

// ---- The manual's dancer card ----------------------------------------------------------------
bool mivo_fe_dancer_card_open(const mivo_frontend *f, int index);
void mivo_fe_draw_dancer_card(const mivo_fe_art *art, mivo_fe_paint *paint, mivo_renderer *r, const mivo_frontend *f,
                              int index, int x, int y, int w, int h);

// ---- Setters ---------------------------------------------------------------------------------
// 0 the push-start text, 1 "title.touch_screen", 2 "title.touch_or_start".
void mivo_fe_set_touch_title(int mode);
int mivo_fe_touch_title(void);
void mivo_fe_set_title_push(bool on);
bool mivo_fe_title_push_off(void);
// The dancer-author credit the template pass draws this frame for side 0 or 1.
void mivo_fe_set_author_mark(int side, bool on, int id, int x, int y);
// SELECT held during the first pick: the costume shown is the other one.
bool mivo_fe_sel_costume_preview(const mivo_frontend *f);
