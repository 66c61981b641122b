// touch_edit.h -- the touch layout editor: a full-screen mode in which the player drags the d-pad,
// the face block, START and (in controller mode) SELECT, pinches the two blocks to resize them,
// with items snapping to each other's edges and centres and, with snapping on, never overlapping;
// four buttons at the top offer reset, undo, snapping on or off, and done. Items are placed by the
// touch controls' own rules (touch.h) with the editor's blocks in place of the installed ones.
//
// Main thread only; the record is the caller's. A button acts when its finger lifts on it; a
// finger that slides off first cancels it.
#pragma once

#include "touch/touch.h"

enum {
    MIVO_TOUCH_EDIT_DONE = 0,
    MIVO_TOUCH_EDIT_RESET = 1,
    MIVO_TOUCH_EDIT_SNAP = 2,
    MIVO_TOUCH_EDIT_UNDO = 3,
    MIVO_TOUCH_EDIT_BUTTONS = 4,
    MIVO_TOUCH_SNAP = 4,            // snapping distance in units
    MIVO_TOUCH_EDIT_BUTTON_W = 92,  // an editor button's width when there is room
};

struct mivo_touch_edit {
    bool open, done;
    int sel;                                    // the selected item 0..3, -1 none
    mivo_touch_block b[MIVO_TOUCH_ITEMS];       // the placement edited; size 0: default place
    s64 drag_id;                                // the finger dragging the selection, 0 none
    f32 grab_x, grab_y;                         // its offset from the item's centre
    bool pinching;
    f32 pinch0;                                 // finger distance when the pinch began, >= 1
    f32 side0;                                  // the block's side then
    f32 pc_x, pc_y;                             // the block's centre then
    f32 side_f;                                 // the smoothed side
    bool snap;                                  // snapping and overlap avoidance
    int snap_x, snap_y;                         // guide lines to draw, -1 none
    bool snap_size;                             // the pinched side snapped to the other block's
    mivo_touch_block saved[MIVO_TOUCH_ITEMS];   // the placement when opened, for undo
    int armed;                                  // the editor button pressed, -1 none
    s64 armed_id;                               // the finger that pressed it
};

// Clears the record and opens it on current[MIVO_TOUCH_ITEMS] (all default for null).
void mivo_touch_edit_open(mivo_touch_edit *e, const mivo_touch_block *current);
// The four button rectangles {x, y, w, h} in a space of w x h, indexed MIVO_TOUCH_EDIT_*.
void mivo_touch_edit_buttons(int w, int h, int out[MIVO_TOUCH_EDIT_BUTTONS][4]);
// Item k's rectangle as the editor's blocks place it.
void mivo_touch_edit_item(const mivo_touch_edit *e, int k, int w, int h, f32 out[4]);
// One input step with the frame's fingers (at most 10 read).
void mivo_touch_edit_update(mivo_touch_edit *e, const mivo_touch_finger *fingers, int n, int w, int h);
// Drawn before the touch controls (the darkened space, the game picture's outline) and after them
// (item outlines, guides, the buttons); each only when a screen layer of w x h opens.
void mivo_touch_edit_draw_under(const mivo_touch_edit *e, mivo_renderer *r, int w, int h, int gx, int gy, int gw,
                                int gh);
void mivo_touch_edit_draw_over(const mivo_touch_edit *e, mivo_renderer *r, const mivo_ascifont *font, int w, int h,
                               f32 text_xs);
