// list_rows.h -- what the list widget (list.h) and its Lua row styles (ui_style.h) share: the
// rows and widgets a page hands the list, the row a style is given, and the primitives styles
// draw with (mivo_lst_*, list_script.cpp). Main thread only, as the list.
#pragma once

#include "util/zobranavelisk.h"

#include <cstddef>

struct mivo_fe_art;
struct mivo_look;
struct mivo_opt_prim;
struct mivo_renderer;
struct mivo_fe_paint;

enum {
    MIVO_FE_CHOICE_LEN = 16,  // bytes of a widget's choice name, terminator included
};

enum mivo_fe_widget_kind {
    MIVO_FE_WIDGET_TEXT = 0, MIVO_FE_WIDGET_SLIDER = 1, MIVO_FE_WIDGET_CHOICES = 2, MIVO_FE_WIDGET_PICK = 3,
    MIVO_FE_WIDGET_LEGEND = 4, MIVO_FE_WIDGET_LINE = 5, MIVO_FE_WIDGET_ANSWER = 6, MIVO_FE_WIDGET_KEYS = 7,
};

// How a row's value is shown. badge, text, badge_art, colour and art serve styles only.
struct mivo_fe_widget {
    mivo_fe_widget_kind kind;
    int gap;                  // extra pixels above the row
    const char *badge;
    const char *text;
    const s16 *badge_art;     // 4 values or null
    int permille;             // slider position 0..1000
    u32 colour;               // 0xRRGGBB
    const char (*choices)[MIVO_FE_CHOICE_LEN];
    int choice_count;
    int choice;               // the chosen one, -1 none
    const mivo_opt_prim *art;
    int art_count;
    const char *play, *stop;  // a legend's texts
    bool playing;
};

// One row. A value may open with byte 1 and a capital letter: the pad button (letter - 'A')
// whose picture stands before the rest of the text.
struct mivo_fe_list_row {
    const char *label;
    const char *value;
    bool enabled, heading, marked;
    const mivo_fe_widget *widget;
};

// The row handed to a style.
struct mivo_lst_row {
    const mivo_fe_list_row *row;
    int index;
    int x0, x1;  // the list's horizontal extent
    int y;       // the row's top
    int pitch;   // one unit's height
    int units;
    int label_w, label_w1, value_w, value_w1, slide_w, slide_w1;  // sizes 2 and 1
    bool selected;
    u32 ticks;
};

// ---- Primitives for styles ---------------------------------------------------------------------
// The context the widget sets before each style call (row null: no style call in progress);
// the primitives draw with its painter state, and the clip window is set on it.
void mivo_lst_set_context(const mivo_fe_art *art, mivo_fe_paint *paint, mivo_renderer *r, const mivo_look *look,
                          const mivo_lst_row *row, int mark);
bool mivo_lst_row_hit(void);

// The role ("<widget>.<name>") and size rules the recorder gives the following pieces instead
// of their own names; a null or empty name ends it.
void mivo_lst_role(const char *widget, const char *name, bool centred, u8 size);
bool mivo_lst_has(int texels, int palette);
bool mivo_lst_sprite(int texels, int palette, int pal_row, int x, int y, int u, int v, int w, int h, int shade);
bool mivo_lst_pieces(const char *key, int x, int y);
bool mivo_lst_picture(int texels, int palette, int x, int y);
void mivo_lst_fill(int x, int y, int w, int h, u32 rgb);
void mivo_lst_pill(int x, int y, int w, int h, u32 rgb);
void mivo_lst_section(int x, int y, int w, int shade);
void mivo_lst_text(const char *s, int x, int y, int font, int pal);
int mivo_lst_width(const char *s, int font);
int mivo_lst_cell(int font);
void mivo_lst_fit(const char *s, int room, int font, char *out, size_t size);
int mivo_lst_icon(int icon, int x, int y);
const s16 *mivo_lst_look(const char *key);
void mivo_lst_tap_choice(int k, int x0, int y0, int x1, int y1);
void mivo_lst_tap_button(u32 pad, int x0, int y0, int x1, int y1);
void mivo_lst_tap_slider(int x, int w, int y0, int y1, int reach);
void mivo_lst_tap_row(int x0, int y0, int x1, int y1);
void mivo_lst_clip_x(int x0, int x1);
void mivo_lst_tap_swipe(int x0, int y0, int x1, int y1);
