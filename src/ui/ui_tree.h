// ui_tree.h -- a small flex-like box layout rebuilt every frame: rows and columns with padding,
// gaps, minimum sizes, size modes, alignment, floating boxes and scrolling. The module keeps no
// state and allocates nothing: the tree record and its box array belong to the caller.
// Sizes are stored as 16-bit values and clamp to their range instead of wrapping.
#pragma once

#include "util/zobranavelisk.h"

enum {
    MIVO_UI_UNSET = 0, MIVO_UI_FIXED = 1, MIVO_UI_CONTENT = 2, MIVO_UI_SHARED = 3, MIVO_UI_FILL = 4,
    MIVO_UI_SIZES = 5,
};
enum { MIVO_UI_ROW = 0, MIVO_UI_COLUMN = 1 };
enum { MIVO_UI_START = 0, MIVO_UI_CENTRE = 1, MIVO_UI_CENTRE_UP = 2, MIVO_UI_MIDDLE = 3, MIVO_UI_END = 4 };
enum { MIVO_UI_IN_FLOW = 0, MIVO_UI_ON_PARENT = 1, MIVO_UI_ON_ROOT = 2 };

// Width mode in the low four bits, height mode in the high four.
#define MIVO_UI_SIZE(wmode, hmode) ((u8)(((wmode) & 15) | (((hmode) & 15) << 4)))

struct mivo_ui_box {
    s16 x, y;          // placed top-left corner (written by the layout)
    s16 w, h;          // measured, then final size (written by the layout)
    s16 min_w, min_h;  // minimum size; in a FIXED dimension the size itself
    s16 pad[4];        // inner padding: left, right, top, bottom
    s16 gap;           // space between consecutive in-flow children
    s16 fx, fy;        // offset of a floating box from its anchor point
    s16 dx, dy;        // offset added to the placed position
    s16 scroll;        // subtracted from the start of the in-flow children along the direction
    s16 parent, child, next, last;  // box indices, -1 for none
    u8 size;           // size modes (MIVO_UI_SIZE)
    u8 dir;            // MIVO_UI_ROW, anything else a column
    u8 align_x, align_y;
    u8 floating;       // MIVO_UI_IN_FLOW, ON_PARENT (or any other non-zero), ON_ROOT
    u8 anchor;         // horizontal + 3 x vertical (0 left/top, 1 centre/middle, 2 right/bottom)
    u8 share;          // share id 1..255 of a SHARED width; 0 none
    u8 flags;          // the caller's own marks, never read by the layout
    const char *role;  // the caller's name for the box, never read by the layout
};

struct mivo_ui_tree {
    mivo_ui_box *box;  // the caller's array
    int max;           // its capacity
    int count;         // boxes stored
    int open;          // the box new boxes become children of; -1 before the first
    int lost;          // levels opened inside a box that found no room
    bool full;         // set once any box found no room
};

void mivo_ui_tree_begin(mivo_ui_tree *t, mivo_ui_box *buf, int max);
// Stores a copy of cfg as the next box, child of the open box, and opens it; -1 when full.
int mivo_ui_open(mivo_ui_tree *t, const mivo_ui_box *cfg);
void mivo_ui_close(mivo_ui_tree *t);
int mivo_ui_leaf(mivo_ui_tree *t, const mivo_ui_box *cfg);
// Measures and places every box with the root filling (x, y, w, h); false when full or empty.
bool mivo_ui_tree_run(mivo_ui_tree *t, int x, int y, int w, int h);
