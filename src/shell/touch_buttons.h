// touch_buttons.h -- the shell's side of the on-screen touch controls and the small menu helpers
// beside them: once per input step `mivo_touch_buttons` decides the touch space (the whole output
// at 256 units on its shorter side when the renderer has a screen layer, else the renderer's
// size), the context and mode of the controls, runs the layout editor, feeds the fingers and
// adds the controls' pad bits to the frame; the touch help bar, the controller drawn under movies
// on an upright phone, the conversions between touch units, picture pixels and drawing units,
// the menu-help lookup and drawing with its overflow list, and the opening of option pages and
// menu screens for the front end's events.
//
// Main thread only. The overlay, the editor and the last touch space are module state kept for
// the run; environment variables (MIVO_TOUCH_EDIT, MIVO_TOUCH_LOG) are read once. Functions take
// the records they act on explicitly; every pointer may be null and then that part is skipped.
#pragma once

#include "util/zobranavelisk.h"

#include <cstddef>

struct mivo_platform;
struct mivo_renderer;
struct mivo_settings;
struct mivo_ascifont;
struct mivo_fe_art;
struct mivo_frontend;
struct mivo_option_page;
struct mivo_slot_screen;
struct mivo_slots;
struct mivo_manual;
struct mivo_pause;
struct mivo_records;
struct mivo_touch_overlay;
struct mivo_fe_paint;

enum {
    MIVO_HELP_REPORTED = 64,  // overflowing help names remembered
    MIVO_HELP_NAME = 48,      // bytes of one such name and of a page's help screen name
    MIVO_HELP_TEXT = 512,     // bytes of a help text with its terminator
    MIVO_HELP_BOX_LINES = 2,  // lines of the help box
    MIVO_GESTURE_RECTS = 8,   // rectangles handed to the platform's gesture exclusion
    MIVO_TOUCH_UNITS = 256,   // touch units on the output's shorter side
};

// Where the touch space lies: everything the conversions read, so that tests can make one.
struct mivo_touch_space {
    bool screen;           // the touch space is the whole output
    bool upright;          // a phone held upright (the picture at the top)
    int w, h;              // the touch space in units
    int out_w, out_h;      // the output in pixels
    int pic_x, pic_y, pic_w, pic_h;  // the picture in the output
    int fb_w, fb_h;        // the frame in pixels (the platform's pointer space)
    int r_w, r_h;          // the renderer's drawing size
    int view_top;          // the renderer view's top, added to drawing y
    int area;              // top rows of the touch space the controls leave free
};

// What touch_buttons reads of the frame, filled by the dispatch.
struct mivo_touch_frame {
    mivo_platform *plat;
    mivo_renderer *r;
    mivo_settings *settings;
    const char *scr;          // the screen's name (the touch log)
    bool menu_ctx;            // a menu-like screen reads the pad
    bool can_pause_now;       // the controls may offer their pause button
    bool fe_active;           // the front end is active
    bool fe_title;            // ... and shows its title screen
    bool quit_open;           // the quit dialog is open
    bool pick;                // the practice selection shows with no dialog and no manual
    bool credits_or_loading;  // the credits or the loading page run
    bool no_touch_script;     // an automation script runs without simulated touches
    bool *want_touch_layout;  // an option page asked for the editor (cleared here)
    int human_side;           // the side the human plays
};

// ---- Touch space and conversions ----------------------------------------------------------

// The touch space of the platform's output over the renderer (settings: phone mode; may be null).
void mivo_touch_space_of(const mivo_platform *p, const mivo_renderer *r, const mivo_settings *s,
                         mivo_touch_space *out);
// Touch units to drawing units, and picture pixels to touch units, over a given space.
void mivo_touch_space_to_draw(const mivo_touch_space *t, int tx, int ty, int *x, int *y);
void mivo_touch_space_from_frame(const mivo_touch_space *t, int fx, int fy, int *tx, int *ty);
// The touch space of the last mivo_touch_buttons.
const mivo_touch_space *mivo_touch_space_last(void);

// ---- Controls -------------------------------------------------------------------------------

// One input step of the controls: adds their bits to *pad_mask and *pad_held and answers whether
// a touch button was pressed or held (touch_btn). Runs the layout editor.
bool mivo_touch_buttons(mivo_touch_frame *in, u32 *pad_mask, u32 *pad_held);
// The one overlay (the drawing pass draws it; the pointer asks what it covers).
mivo_touch_overlay *mivo_touch_overlay_get(void);
// The settings' display mode of the controls (MIVO_TOUCH_AUTO when unknown).
int mivo_touch_mode(void);
// A visible control, or a touch button pressed this frame, lies under drawing point (x, y).
bool mivo_touch_covers(int x, int y);
// The editor is open; the pointer is swallowed until its buttons are up (see mivo_touch_swallows).
bool mivo_touch_editing(void);
// The dispatch's check before the pointer: true while the pointer is swallowed (the caller then
// skips the pointer and marks its press fresh); the swallow ends once the left button is up and
// not pressed this frame.
bool mivo_touch_swallows(u32 mouse_held, u32 mouse_pressed);
// The layout editor for the drawing pass (mivo_touch_edit_draw_under/over), null when closed;
// guide (may be null) receives the picture's rectangle {x, y, w, h} in touch units.
const struct mivo_touch_edit *mivo_touch_editor(int guide[4]);
// The controls act as a game controller (read by the drawing pass).
bool mivo_touch_title_controller(void);
// The scale of the on-screen controller: 1 on the desktop (no screen size).
float mivo_controller_scale(mivo_platform *p);
// Draws the touch controller under the picture while movies, logos or a round's loading run on
// an upright phone (font: the quit dialog's, may be null).
void mivo_controller_under(mivo_platform *p, mivo_renderer *r, const mivo_ascifont *font);
// The size of the touch controls' own screen, 0 x 0 when they draw over the view: where the
// volume bar stands.
void mivo_touch_screen_size(int *w, int *h);
// The overlays of a round's first loading frame, drawn outside the loop: the controller under
// it as above, then the volume bar (mivo_touch_screen_size).
void mivo_picture_overlays(mivo_platform *p, mivo_renderer *r, const mivo_ascifont *font);
// The drawing pass's and the escape logic's per-frame switches of the help bar.
void mivo_touch_set_bar(bool off, bool no_back, const mivo_fe_art *art);
void mivo_touch_set_fallback_settings(mivo_settings *s);  // the start-up settings
// No touch controls this frame (a frame that shows only the overlays).
void mivo_touch_set_no_context(void);
bool mivo_touch_bar_on(void);
void mivo_touch_bar(mivo_fe_paint *paint, mivo_renderer *r);
// Forgets the module state (tests).
void mivo_touch_buttons_reset(void);

// ---- Help -----------------------------------------------------------------------------------

// What help_target looks at (null: not open).
struct mivo_help_ctx {
    const mivo_option_page *page;
    const mivo_slot_screen *slot_page;
    const mivo_pause *dialog;  // the open dialog that owns the pad
    const mivo_frontend *fe;
    bool fe_active;
};
// The help screen name of the current screen (null: no help) and its key into key[size].
const char *mivo_help_target(const mivo_help_ctx *c, char *key, size_t size);
// Draws the help text of screen and key in the help box (bar: the help bar is under it); an
// overflowing text's name is logged once while fewer than 64 are listed. True when drawn.
bool mivo_draw_menu_help(mivo_fe_paint *paint, mivo_renderer *r, const char *screen, const char *key, bool bar);
// Switching the menu help on restarts the list of overflows.
void mivo_help_restart(void);

// ---- Pages and menu screens -----------------------------------------------------------------

// The screens an event may open, and what opening a page touches.
struct mivo_menu_screens {
    mivo_slots *slots;
    mivo_option_page *page;
    mivo_slot_screen *slot_page;
    mivo_manual *manual;
    mivo_frontend *fe;
    const mivo_fe_art *art;         // its ascii font opens the manual
    int *fe_notice;                 // frames of the front end's notice
    const mivo_records **run_records;  // the ladder run's records, pointed at the slot's
};
// Opens an option page: "system" and "controls" without a slot; others select slot 0 first when
// there is no current slot. True when the page opened.
bool mivo_open_page(mivo_menu_screens *m, const char *name);
// Opens the screen a front-end event asks for (saves, pages, manual); others do nothing.
void mivo_open_menu_screen(mivo_menu_screens *m, int ev);
