// paint_select.h -- the dancer select in the template look (paint_select_art.h draws it in the
// disc-art look), and the costume preview both looks show.
//
// Main thread only. Nothing here changes the front-end record; the painter adds pointer targets
// (hit.h) and reports elements to the recorder. w is the drawing width; the console screen is
// centred in it.
#pragma once

struct mivo_renderer;
struct mivo_frontend;
struct mivo_fe_paint;

void mivo_fe_text_select(const mivo_frontend *f, const mivo_fe_paint *paint, mivo_renderer *r, int w);
// SELECT held during the first pick: the costume shown is the other one.
bool mivo_fe_sel_costume_preview(const mivo_frontend *f);
