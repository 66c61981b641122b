// placement.h -- where the picture goes in the output, as pure functions of sizes: the fit
// (largest rectangle of the aspect, whole multiples of the frame height, or the whole output),
// the forced aspect, top placement, a simulated fold hinge read from a text, the window-size
// clamp, the present ring's length and the display-mode list. No SDL state is touched.
#pragma once

#include "util/display_mode.h"
#include "util/zobranavelisk.h"

enum {
    MIVO_WINDOW_SIDE_MAX = 16384,  // largest window side asked for
    MIVO_PRESENT_RING_MAX = 3,     // streaming textures of the present ring
};

enum mivo_fit_mode : int {
    MIVO_FIT_FIT = 0,      // largest rectangle of the aspect
    MIVO_FIT_INTEGER = 1,  // largest whole multiple of the frame height that fits
    MIVO_FIT_STRETCH = 2,  // the whole output
};

struct mivo_rect {
    int x, y, w, h;
};

// What the picture rectangle depends on besides the output size.
struct mivo_picture_ask {
    int frame_w, frame_h;  // the frame
    int full_height;       // the height integer fitting steps by; below 1: frame_h
    float aspect;          // forced width / height, 0: the frame's own
    mivo_fit_mode fit;
    bool top;              // place the picture at the top
    bool mobile;           // the mobile simulation (portrait outputs place at the top)
    int safe_top;          // top safe inset in output pixels
    const char *hinge;     // the hinge text, null or "" for none
};

struct mivo_picture {
    mivo_rect pic;         // the picture rectangle in output pixels
    int hinge[4];          // the hinge x, y, w, h, all 0 for none
    bool across;           // the hinge runs across (a horizontal band)
};

// The picture rectangle for an output of ow x oh pixels; an empty frame, an empty output or
// the stretch fit give the whole output.
mivo_picture mivo_picture_place(const mivo_picture_ask *ask, int ow, int oh);

// A hinge text ("across F[,T]", "along F[,T]" or "x,y,w,h") for an output of ow x oh; false and
// an all-zero hinge when the text is malformed, its numbers are out of range, or the band does
// not cross nine tenths of the output and lie inside it.
bool mivo_hinge_parse(const char *text, int ow, int oh, int rect[4], bool *across);
// The same check for a band given as numbers (`in` x, y, w, h).
bool mivo_hinge_take(const int in[4], int ow, int oh, int rect[4], bool *across);
// The picture fitted to the part of the output before the hinge.
mivo_rect mivo_hinge_fit(const int hinge[4], bool across, float aspect, int ow, int oh, int safe_top);

// Clamps a window request: each side at least 1, the larger at most MIVO_WINDOW_SIDE_MAX with
// the other scaled alike.
void mivo_window_size_fit(int *w, int *h);
// Shrinks a windowed size (aspect kept) to at most 95% of the display's usable area of uw x uh;
// an unknown area (a side below 1) leaves it as it is.
void mivo_window_fit_usable(int *w, int *h, int uw, int uh);

// The ring length from its variable's text: its integer clamped to 1..3, 3 when unset or empty.
int mivo_present_ring_length(const char *text);

// Appends the display's modes scaled by `scale` (sides rounded, refresh rounded), leaving out
// repeats of one already listed; answers the new count, at most max.
int mivo_display_modes_add(mivo_display_mode *out, int n, int max, int w, int h, float hz, float scale);
