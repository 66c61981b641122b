// touch_controls.h -- the touch controls of the run: once per input step `mivo_touch_buttons`
// decides the touch space (touch_space.h), the context and mode of the controls, runs the layout
// editor, feeds the fingers to the overlay and adds the controls' pad bits to the frame; the
// drawing pass reads the record for the overlay, the editor and the help bar's switches; the
// controller drawn under movies on an upright phone.
//
// Main thread only. The record is the caller's (the app holds one for the run; a test makes a
// fresh one with `{}`); environment variables (MIVO_TOUCH_EDIT, MIVO_TOUCH_LOG) are read once
// into it. Every pointer handed in may be null and then that part is skipped.
#pragma once

#include "touch/touch.h"
#include "touch/touch_edit.h"
#include "touch/touch_space.h"
#include "util/zobranavelisk.h"

struct mivo_platform;
struct mivo_renderer;
struct mivo_settings;
struct mivo_ascifont;

enum {
    MIVO_GESTURE_RECTS = 8,  // rectangles handed to the platform's gesture exclusion
};

// The controls' state for the run.
struct mivo_touch_controls {
    mivo_touch_overlay overlay;  // the one overlay: the drawing pass draws it, the pointer asks what it covers
    mivo_touch_space space;      // the touch space of the last input step
    mivo_settings *settings;     // the settings of the last input step that had them
    mivo_settings *fallback;     // the start-up's, read until an input step hands settings in
    bool touch_first;            // the device was touch-first at the last input step
    bool seen;                   // the overlay was set up for a touch-first device
    mivo_touch_edit edit;        // the layout editor
    bool edit_upright;           // the editor edits the upright phone's placement
    bool swallow;                // the pointer is swallowed after the editor until its button is up
    int guide[4];                // the picture's rectangle {x, y, w, h} in touch units under the editor
    bool title_controller;       // the controls act as a game controller
    bool bar_off, bar_no_back;   // the drawing pass's switches of the help bar
    bool bar_art;                // the front end's art was handed in: the bar can be drawn
    bool pressed;                // a touch button was pressed or held in the last input step
    int env_edit = -1;           // MIVO_TOUCH_EDIT is "1" (-1: not read yet)
    int log = -1;                // MIVO_TOUCH_LOG starts with '1' (-1: not read yet)
    bool env_edit_done;          // the editor the environment asks for was opened once
};

// What the input step reads of the frame, filled by the dispatch.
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

// One input step of the controls: adds their bits to *pad_mask and *pad_held and answers whether
// a touch button was pressed or held (touch_btn). Runs the layout editor.
bool mivo_touch_buttons(mivo_touch_controls *tc, mivo_touch_frame *in, u32 *pad_mask, u32 *pad_held);
// The display mode of the controls, for the input step, the drawing pass and the pointer alike:
// SHOW while they act as a controller or the layout editor is open, else the settings'
// (MIVO_TOUCH_AUTO when unknown).
int mivo_touch_mode(const mivo_touch_controls *tc);
// A visible control, or a touch button pressed this frame, lies under drawing point (x, y).
bool mivo_touch_covers(const mivo_touch_controls *tc, int x, int y);
// The editor is open; the pointer is swallowed until its buttons are up (see mivo_touch_swallows).
bool mivo_touch_editing(const mivo_touch_controls *tc);
// The dispatch's check before the pointer: true while the pointer is swallowed (the caller then
// skips the pointer and marks its press fresh); the swallow ends once the left button is up and
// not pressed this frame.
bool mivo_touch_swallows(mivo_touch_controls *tc, u32 mouse_held, u32 mouse_pressed);
// The layout editor for the drawing pass (mivo_touch_edit_draw_under/over), null when closed;
// guide (may be null) receives the picture's rectangle {x, y, w, h} in touch units.
const mivo_touch_edit *mivo_touch_editor(const mivo_touch_controls *tc, int guide[4]);
// The scale of the on-screen controller: 1 on the desktop (no screen size).
float mivo_controller_scale(mivo_platform *p);
// Draws the touch controller under the picture while movies, logos or a round's loading run on
// an upright phone (font: the quit dialog's, may be null). A picture only: the overlay's held
// buttons stay as the last input step left them.
void mivo_controller_under(const mivo_touch_controls *tc, mivo_platform *p, mivo_renderer *r,
                           const mivo_ascifont *font);
// The size of the touch controls' own screen, 0 x 0 when they draw over the view: where the
// volume bar stands.
void mivo_touch_screen_size(const mivo_touch_controls *tc, int *w, int *h);
// The overlays of a round's first loading frame, drawn outside the loop: the controller under
// it as above, then the volume bar over the controller's screen when it was drawn, else as
// mivo_touch_screen_size says.
void mivo_picture_overlays(const mivo_touch_controls *tc, mivo_platform *p, mivo_renderer *r,
                           const mivo_ascifont *font);
// The drawing pass's and the escape logic's per-frame switches of the help bar; art: the front
// end's art is there to draw it with (once handed in, it stays).
void mivo_touch_set_bar(mivo_touch_controls *tc, bool off, bool no_back, bool art);
void mivo_touch_set_fallback_settings(mivo_touch_controls *tc, mivo_settings *s);  // the start-up settings
// No touch controls this frame (a frame that shows only the overlays).
void mivo_touch_set_no_context(mivo_touch_controls *tc);
// The help bar of the touch controls shows (a menu context with the controls or a touch-first device).
bool mivo_touch_bar_on(const mivo_touch_controls *tc);
