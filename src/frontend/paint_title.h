// paint_title.h -- the title screen and the mode menu in both looks, the screen titles lettered
// from word pictures or the art font, and the per-frame setters of the title prompt (which also
// words the template look's prompt, drawn by draw.h's text pass).
//
// Main thread only: the setters write unguarded module state. The painters change nothing in the
// front-end record; they add pointer targets (hit.h), report elements to the recorder, and the
// mode menu's painter leaves the bar's top in the painter state for the menu's layout queries.
// w is the drawing width; the console screen is centred in it.
#pragma once

#include "util/zobranavelisk.h"

struct mivo_renderer;
struct mivo_fe_art;
struct mivo_frontend;
struct mivo_fe_paint;

// The title; with `prompt`, its blinking prompt in the game's lettering (the disc-art look: the
// template look letters its own, mivo_fe_draw_text, and the screen never shows two).
void mivo_fe_draw_title(const mivo_frontend *f, const mivo_fe_art *art, const mivo_fe_paint *paint, mivo_renderer *r,
                        int w, bool prompt);
void mivo_fe_draw_menu_art(const mivo_frontend *f, const mivo_fe_art *art, mivo_fe_paint *paint, mivo_renderer *r,
                           int w);
void mivo_fe_text_menu(const mivo_frontend *f, mivo_renderer *r, int w, int h);
// A screen title from word pictures, else in the art font; true when something was drawn.
bool mivo_fe_draw_title_words(const mivo_fe_art *art, mivo_fe_paint *paint, mivo_renderer *r, int hx, int hy,
                              const char *title);
bool mivo_fe_draw_title_font(const mivo_fe_art *art, mivo_fe_paint *paint, mivo_renderer *r, int hx, int hy,
                             const char *title);

// ---- Setters ---------------------------------------------------------------------------------
// 0 the push-start text, 1 "title.touch_screen", 2 "title.touch_or_start".
void mivo_fe_set_touch_title(int mode);
int mivo_fe_touch_title(void);
void mivo_fe_set_title_push(bool on);
bool mivo_fe_title_push_off(void);
