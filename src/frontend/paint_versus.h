// paint_versus.h -- the versus screen in both looks, and the custom stages' select pictures read
// once per stage id from the mod's folder with a size bound.
//
// Main thread only (the pictures read are kept in vs_custom.h's record). Nothing here changes the
// front-end record; the painters add pointer targets (hit.h) and report elements to the
// recorder. w is the drawing width; the console screen is centred in it.
#pragma once

#include "util/zobranavelisk.h"

struct mivo_renderer;
struct mivo_fe_art;
struct mivo_frontend;
struct mivo_vs_intro;
struct mivo_fe_paint;

enum {
    MIVO_FE_CUSTOM_PIC_MAX = 8 * 1024 * 1024,  // bytes of a custom stage's select picture read at most
};

void mivo_fe_draw_versus_art(const mivo_frontend *f, const mivo_fe_art *art, mivo_fe_paint *paint, mivo_renderer *r,
                             int w);
void mivo_fe_text_versus(const mivo_frontend *f, mivo_renderer *r, int w);
// Cell c's animated x, stretched so that cells enter from a wide view's edges.
int mivo_fe_vs_cell_wide_x(const mivo_vs_intro *drawn, int ox, int c);
// A 2-pixel frame around (x .. x + w) from y0 to y1 inclusive.
void mivo_fe_vs_bars(const mivo_fe_paint *paint, mivo_renderer *r, int x, int w, int y0, int y1, u32 rgb);
// Reads a custom stage's picture file whole into b: regular files of at most
// MIVO_FE_CUSTOM_PIC_MAX bytes only (a FIFO or a device would stall the frame); false, logged,
// otherwise.
bool mivo_fe_read_stage_picture(const char *code, const char *path, blob *b);
// The select picture of a custom stage (loaded once until the screen pictures are released);
// 0 when it has none or it cannot be read.
u32 mivo_fe_vs_custom_pic(mivo_renderer *r, int stage_id, const char *code, int *w, int *h);
