// list.h -- the front end's list widget: option pages, the slot page, the calibration page and
// the manual's lists hand it rows, a title and a cursor; it lays the rows out over the art frame,
// scrolls smoothly to the cursor, draws each row through a Lua list style or its own built-in
// look, records pointer targets and UI nodes, and ends with the bottom bar. The rows and the
// primitives style modules draw with are list_rows.h; the modules themselves are ui_style.h.
//
// Main thread only: the tabs, widths, slider table, scroll memory, translated row copies and the
// primitives' context are module state. Drawing a list allocates nothing on the C side.
#pragma once

#include "frontend/list_rows.h"
#include "util/zobranavelisk.h"

#include <cstddef>

struct lua_State;
struct mivo_fe_art;
struct mivo_look;
struct mivo_opt_prim;
struct mivo_renderer;
struct mivo_script;
struct mivo_fe_paint;

enum {
    MIVO_FE_LIST_ROWS = 64,     // rows laid out and drawn
    MIVO_FE_LIST_COPIES = 128,  // rows translated into copies
    MIVO_FE_TABS_MAX = 8,       // tab names in the strip
};

// APPLY: the apply band shows (changes wait); APPLY_FOCUS: the cursor stands on its entry.
enum : u32 { MIVO_FE_LIST_APPLY = 2, MIVO_FE_LIST_NO_BACK = 4, MIVO_FE_LIST_APPLY_FOCUS = 8 };

// ---- Widget ------------------------------------------------------------------------------------
// Tabs for the next draw (count below 2: no strip); reset with null after the draw. Also sets
// the placement's switch mivo_fe_set_list_tabs(bool) of paint.h.
void mivo_fe_set_list_tabs(const char *const *names, int count, int current);
// Tab names stored (0 without a strip).
int mivo_fe_list_tab_count(void);
// A row's value as the list lays it out: its width (a KEYS widget's caps at the page's key cap
// width, else the value text with its inline button), whether it goes under the label (the
// label would need more than 2 lines beside it; never for headings or rows without a value),
// and the room left for the label. Null rows measure 0.
int mivo_fe_row_value_w(const mivo_fe_list_row *row);
bool mivo_fe_row_under(const mivo_fe_list_row *row, int room, int gap);
int mivo_fe_row_label_room(const mivo_fe_list_row *row, int room, int gap);

// The page's widest label, value and slider texts (sizes 2 and 1); null: zero.
void mivo_fe_set_list_widths(const int *label_w, const int *value_w, const int *slide_w);
// Copies {row, x, y, w, h} of each slider of the last drawn list in row order; the count.
int mivo_fe_list_sliders(int (*out)[5], int max);
// Permille of pointer x on row's slider, clamped; -1 for no slider, a row outside 0..63 or a
// slider without width.
int mivo_fe_list_slider_at(int row, int x);
// Forgets the scroll memory and the sliders (a new page or a test).
void mivo_fe_list_reset(void);
// The shown scroll offset in pixels (rounded) of the last draw.
int mivo_fe_list_scroll(void);
// The fraction of a tick (0..1) past the ticks it is handed that the next list picture stands at:
// the scroll's glide is drawn that far on. The shell sets it before each front-end picture.
void mivo_fe_set_list_sub(f32 sub);

bool mivo_fe_draw_list_look(const mivo_fe_art *art, mivo_fe_paint *paint, mivo_renderer *r, u32 ticks,
                            const char *title, const mivo_look *look, const mivo_fe_list_row *rows, int n, int cursor,
                            u32 flags);
bool mivo_fe_draw_list_flags(const mivo_fe_art *art, mivo_fe_paint *paint, mivo_renderer *r, u32 ticks,
                             const char *title, const mivo_fe_list_row *rows, int n, int cursor, u32 flags);
bool mivo_fe_draw_list(const mivo_fe_art *art, mivo_fe_paint *paint, mivo_renderer *r, u32 ticks, const char *title,
                       const mivo_fe_list_row *rows, int n, int cursor);

// Internal: the widget's slider table entry for a style's slider.
void mivo_fe_list_set_slider(int row, int x, int w, int y0, int y1);
// Empties the slider and value tables: a page drawn without the widget (the plain look) fills
// them itself.
void mivo_fe_list_clear_sliders(void);
// Internal: row's value text as drawn, from x0 to x1.
void mivo_fe_list_set_value(int row, int x0, int x1);
// The side of row's value at pointer x: -1 left of its middle (from a little before the text),
// 1 right of it, 0 for no value drawn or x nearer the label.
int mivo_fe_list_value_side(int row, int x);
