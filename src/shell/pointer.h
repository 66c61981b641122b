// pointer.h -- the menu pointer: on menu-like screens the mouse, or a finger acting as the mouse,
// becomes pad bits and direct actions through the hit list the previous frame's drawing filled:
// pointing and clicking rows and buttons, dragging lists (a move of more than 6 units) and
// sliders, swiping the select screen's sides (more than 23 units) and option rows (24 or more),
// the right (CIRCLE) and middle (TRIANGLE) buttons and the wheel. It also decides who owns the
// menu cursor, the pad or the pointer, and holds the pointer still for 8 game frames after a
// pointer confirm.
//
// Main thread only. The state record and everything acted on are the caller's, handed in
// explicitly; a null screen pointer means that screen is not open.
#pragma once

#include "util/zobranavelisk.h"

struct mivo_platform;
struct mivo_renderer;
struct mivo_frontend;
struct mivo_option_page;
struct mivo_slot_screen;
struct mivo_calibrate;
struct mivo_manual;
struct mivo_pause;
struct mivo_dance_view;

enum {
    MIVO_POINTER_DRAG = 6,          // units a press moves before it drags
    MIVO_POINTER_SWIPE = 23,        // units beyond which a select-side press is a swipe
    MIVO_POINTER_ROW_SWIPE = 24,    // units from which an option row's press is a swipe
    MIVO_POINTER_CLICK_HOLD = 8,    // game frames the pointer rests after a confirm
    MIVO_POINTER_EXIT_HOLD = 16,    // versus exit-hold frames from which clicks stop
    MIVO_POINTER_MOUSE_KEYS = 256,  // first of the eight mouse-button key codes
    MIVO_POINTER_LEFT = 1, MIVO_POINTER_RIGHT = 2, MIVO_POINTER_MIDDLE = 4,
};

// The pointer's state, kept between iterations (zero it once; slider_row and swipe_row -1).
struct mivo_pointer {
    bool fresh_press;      // the next iteration starts a new press
    bool pressed_here;     // the left button went down in a menu
    bool dragging;
    int drag_x0, drag_y0;  // where the press began
    int drag_last;         // the y the drag last scrolled from
    int zone;              // the select screen's zone of the press (MIVO_FE_ZONE_*)
    bool swiped;           // the press was used (a swipe, or over the touch controls)
    int slider_row;        // the slider grabbed, -1 none
    bool exit_press, stage_press;
    bool swipe_spent;      // the option row's swipe stepped it: the press is no click
    int swipe_row;         // the option row under the press, -1 none
    int swipe_x;           // where the row's next swipe step is counted from
    int held_row;          // the option row the press may change (a slider, a swipe), -1 none
    int held_value;        // that row's value, or the calibration's, before the press
    bool pointer_last;     // the pointer, not the pad, moved the cursor last
    bool click_hold;       // resting after a confirm
    bool hold_left;        // ... until the screen has started leaving
    int hold_wait;         // game frames left of the rest
    bool sel_drag;         // a select-list drag is under way
    int sel_part;          // the select list's drag not yet a whole row, in drawing units (carried)
    int press_kind, press_index;  // the hit under the press
};

// The frame's pointer in drawing units.
struct mivo_pointer_in {
    int x, y;
    bool moved;       // the pointer moved this frame
    bool touch;       // a finger acts as the mouse
    u32 held, pressed, released;  // MIVO_POINTER_LEFT, RIGHT, MIDDLE
    int wheel;        // notches, positive away from the user
    bool back;        // the platform's back request
    bool cancel;      // the system cancelled the touch that held the left button: no release comes
};

// What the pointer reads and acts on this frame.
struct mivo_pointer_ctx {
    bool menus_up;         // a menu-like screen reads the pad, or the Dance View shows its menu
    bool no_touch_script;  // an automation script runs without simulated touches
    mivo_platform *plat;   // hides the mouse pointer on pad use (may be null)
    const mivo_renderer *r;
    mivo_frontend *fe;     // the front end when it is active, else null
    bool on_select;        // the front end shows the dancer select screen with no overlay
    bool select_art;       // that screen is the disc-art select (else the template's)
    bool typing_name;      // the slot page takes a typed name
    mivo_option_page *page;
    mivo_slot_screen *slot_page;
    mivo_calibrate *calib;
    mivo_manual *manual;
    mivo_pause *dialog;    // the dialog that owns the pad
    mivo_dance_view *dview;  // the Dance View with its menu shown, else null
    bool dview_dialog;     // the Dance View's dialog is up
    u32 *dview_latch;      // the Dance View's latched buttons
    bool prac_result;      // the practice result shows
    int *prac_choice;
    bool touch_btn;        // a touch button took a touch this frame
    bool over_controls;    // the touch controls lie under the pointer
    u8 *keys_pressed;      // the frame's pressed key set (264 bits); mouse keys may be removed
    u32 pad_pressed;       // pad bits pressed this frame before the pointer
    int elapsed;           // game frames this iteration advanced
    u64 now_us;            // for the slider release sound
    int select_pitch;      // the select list's row pitch ("select.row_pitch")
    void (*cue)(void *user, int cue);  // plays a page's or screen's cue (may be null)
    void *user;
};

void mivo_pointer_init(mivo_pointer *st);
// The platform's mouse (or the finger acting as it) scaled from picture pixels to drawing units.
void mivo_pointer_read(const mivo_platform *p, const mivo_renderer *r, mivo_pointer_in *out);
// One step: adds to *pad_mask and acts on the screens directly.
void mivo_input_pointer(mivo_pointer *st, const mivo_pointer_in *in, mivo_pointer_ctx *c, u32 *pad_mask);
