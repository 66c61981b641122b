// paint_select_art.h -- the dancer select in the disc-art look, and the dancer-author credits it
// places for the template pass to letter after it.
//
// Main thread only: the lift and the credits are unguarded module state, written while the
// select is painted. Nothing here changes the front-end record; the painter adds pointer targets
// (hit.h) and reports elements to the recorder. w is the drawing width; the console screen is
// centred in it.
#pragma once

struct mivo_renderer;
struct mivo_fe_art;
struct mivo_frontend;
struct mivo_fe_paint;

enum {
    MIVO_FE_SEL_CUT_HIT_MIN = 8,  // pixels of a bar-cut select row that keep its target
};

// The disc-art select; the side frames are lifted above the bar when the bar takes room.
void mivo_fe_draw_select_art(const mivo_frontend *f, const mivo_fe_art *art, mivo_fe_paint *paint, mivo_renderer *r,
                             int w);
// The dancer-author credit the template pass draws this frame for side 0 or 1.
void mivo_fe_set_author_mark(int side, bool on, int id, int x, int y);
// The template pass's end of the select: letters the credits set this frame when `draw`, and
// forgets them either way.
void mivo_fe_take_author_marks(mivo_renderer *r, bool draw);
