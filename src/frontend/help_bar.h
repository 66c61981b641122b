// help_bar.h -- the bottom help bar every front-end page ends in (a confirm button, a back or
// stop button and an optional help button, each showing its control and a label; tapping one
// acts as its pad button), drawn at most once a frame by the first painter that asks; the bar's
// help texts, the floating help box and the "?" help button; and the frame's end, which keeps
// the bar's buttons so that the next frame's pointer input can hit them.
//
// Main thread only: module state set by the main loop's setters before the painters run.
#pragma once

#include "util/zobranavelisk.h"

struct mivo_renderer;
struct mivo_fe_art;
struct mivo_records;
struct mivo_fe_paint;

enum {
    MIVO_FE_BAR_BUTTONS = 4,  // confirm or play, back or stop, help, the list's apply button
    MIVO_FE_HELP_LINES = 2,   // lines of the floating help box
    MIVO_FE_BAR_BUTTON_H = 16,
};
// Pad bits the bar's buttons send.
enum : u32 { MIVO_FE_BAR_CONFIRM = 256, MIVO_FE_BAR_BACK = 2, MIVO_FE_BAR_STOP = 4, MIVO_FE_BAR_HELP = 4096 };

struct mivo_fe_bar_button {
    const char *name;  // "confirm", "play", "back", "stop", "help"; null for an empty entry
    int x, y, w, h;
};

// The bar with confirm label `left` (null: the interface text "bar.confirm") and the back
// button; nothing when the bar was already drawn this frame.
void mivo_fe_draw_bar(const mivo_fe_art *art, mivo_fe_paint *paint, mivo_renderer *r, const char *left);
// right null: "bar.back" with icon 0; right_icon 4 makes the right button the stop button.
void mivo_fe_draw_bar_ex(const mivo_fe_art *art, mivo_fe_paint *paint, mivo_renderer *r, const char *left,
                         const char *right, int right_icon);
bool mivo_fe_bar_drawn(void);
// A bar button's plate (the art's option plate, else the template's pill), 16 high at (x, y).
void mivo_fe_bar_plate(const mivo_fe_art *art, const mivo_fe_paint *paint, mivo_renderer *r, int x, int y, int w,
                       bool dimmed);
// Registers the list's apply button ("apply") with this frame's bar buttons (kept only when
// the bar was drawn this frame).
void mivo_fe_bar_set_apply(int x, int y, int w, int h);
// The previous frame's buttons with a name, in slot order; their count.
int mivo_fe_bar_buttons(mivo_fe_bar_button *out);
// The back button's x in this frame.
int mivo_fe_bar_right_x(void);

void mivo_fe_set_bar_busy(bool busy);
void mivo_fe_set_bar_confirm(u32 bits);
void mivo_fe_set_bar_hold(int permille);
void mivo_fe_set_safe_x(int left, int right);
// -1 no help, 0 a help button in the bar, above 0 the "?" button and the bar's whole middle.
void mivo_fe_set_help_button(int state);
void mivo_fe_set_help_slide(int px);
void mivo_fe_set_name_blink(int lit);
void mivo_fe_set_name_grid_off(bool off);
int mivo_fe_name_blink(void);
bool mivo_fe_name_grid_off(void);

// The list area of the current page (written by the list widget).
void mivo_fe_set_list_area(int top, int bottom);
// -1 above the list area, 1 at or below its bottom, 0 inside or without an area.
int mivo_fe_list_area_side(int y);

// Requests the "?" help button at (x, y) for this frame; the frame's end draws it.
void mivo_fe_draw_help_button(const mivo_fe_art *art, mivo_renderer *r, int x, int y);
int mivo_fe_help_box_height(void);
// The lowest y a page's words may reach and stand clear of the floating help box while its
// reserve is taken (the box rests above the bar, lifted by the layout's gap): the view's bottom
// when no help shows.
int mivo_fe_help_clear_bottom(mivo_renderer *r);
// A help text in the bar's middle (bar true and the bar drawn) or in the floating box; true
// when the text did not fit.
bool mivo_fe_draw_help_box(mivo_fe_paint *paint, mivo_renderer *r, const char *text, bool bar);
// The versus cells' dancers as icons in the bar's middle: cleared ones at full colour, open
// ones at half, others left out (only after the bar was drawn this frame).
void mivo_fe_draw_dancer_icons(const mivo_fe_art *art, mivo_renderer *r, const mivo_records *records);
// Ends the front end's frame: the "?" button, the bar's buttons kept for the next frame's input.
void mivo_fe_frame_end(mivo_fe_paint *paint, mivo_renderer *r);
