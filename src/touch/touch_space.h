// touch_space.h -- the space the touch controls are laid out in: the whole output at 256 units on
// its shorter side when the renderer has a screen layer, else the renderer's drawing size; and
// the conversions between touch units, picture (frame) pixels and drawing units over it.
//
// Pure functions over the records handed in; main thread only (they read the platform record).
#pragma once

#include "util/zobranavelisk.h"

struct mivo_platform;
struct mivo_renderer;
struct mivo_settings;

enum {
    MIVO_TOUCH_UNITS = 256,  // touch units on the output's shorter side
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

// The touch space of the platform's output over the renderer (settings: phone mode; may be null).
void mivo_touch_space_of(const mivo_platform *p, const mivo_renderer *r, const mivo_settings *s,
                         mivo_touch_space *out);
// Touch units to drawing units, and picture pixels to touch units, over a given space.
void mivo_touch_space_to_draw(const mivo_touch_space *t, int tx, int ty, int *x, int *y);
void mivo_touch_space_from_frame(const mivo_touch_space *t, int fx, int fy, int *tx, int *ty);
// v * num / den without overflow, v itself when den is not above 0 (touch units from pixels).
int mivo_touch_scale(int v, int num, int den);
