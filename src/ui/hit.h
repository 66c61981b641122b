// hit.h -- the pointer hit list: while a frame is drawn, painters add the rectangles of what is
// clickable with a kind and an index; the next input step asks which rectangle lies under the
// pointer in the last finished frame, so that a click refers to what the user saw. Also the
// pointer's pending wheel and drag amounts and three mode flags shared by shell and painters.
//
// Main thread only: module-wide state, no locks, no allocation.
#pragma once

#include "util/zobranavelisk.h"

enum mivo_hit_kind {
    MIVO_HIT_NONE = 0, MIVO_HIT_MENU = 1, MIVO_HIT_SELECT = 2, MIVO_HIT_VERSUS = 3, MIVO_HIT_LIST = 4,
    MIVO_HIT_OPTION = 5, MIVO_HIT_PAUSE = 6, MIVO_HIT_PAD = 7, MIVO_HIT_CHOICE = 8, MIVO_HIT_DVIEW = 9,
    MIVO_HIT_SLIDER = 10, MIVO_HIT_STAGE = 11, MIVO_HIT_SWIPE = 12, MIVO_HIT_SCROLL = 13, MIVO_HIT_TAB = 14,
    MIVO_HIT_COSTUME = 15,
    MIVO_HIT_KINDS = 16,
};
enum { MIVO_HIT_MAX = 64 };  // rectangles a frame

// The recorder's role of a hit kind ("hit.menu" ...; "hit" above 15).
const char *mivo_hit_role(int kind);

// End of a drawn frame: the filled list becomes readable, the other is emptied for the next
// frame; wheel, drag and the clip band are reset. Answers the new drawing list's number.
int mivo_hit_begin(void);
void mivo_hit_drop(void);
void mivo_hit_set_clip_y(int y0, int y1);
void mivo_hit_add(int kind, int index, int x0, int y0, int x1, int y1);
void mivo_hit_add_bar(int bits, int x0, int y0, int x1, int y1);
int mivo_hit_mark(void);
// Adds a rectangle and places it at mark, under everything added after the mark.
void mivo_hit_insert(int mark, int kind, int index, int x0, int y0, int x1, int y1);
// The newest rectangle of the last finished frame holding (x, y); under a prompt only PAUSE
// rectangles and bar buttons count.
bool mivo_hit_find(int x, int y, int *kind, int *index);

void mivo_hit_set_cursor_hidden(bool on);
bool mivo_hit_cursor_hidden(void);
void mivo_hit_set_pointer_owns(bool on);
bool mivo_hit_pointer_owns(void);
void mivo_hit_set_under_prompt(bool on);
bool mivo_hit_under_prompt(void);

void mivo_hit_add_drag(int dy);
int mivo_hit_take_drag(void);
void mivo_hit_add_wheel(int notches);
int mivo_hit_take_wheel(void);
bool mivo_hit_points(int kind, bool down, bool click);
// Pending wheel and drag as list rows of pitch pixels; *part carries the remainder in pixels.
int mivo_hit_take_rows(int pitch, int *part);
