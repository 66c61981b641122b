// volume_bar.h -- the volume overlay: a dark panel at the top centre of the view with a speaker
// sign and a level track, sliding down into view after the volume changes, staying 1.5 s after the
// last change and sliding back up. Drawn every frame by the overlays that end the frame.
//
// Main thread only; the last change is module state. Times are platform microseconds; the _at
// forms take the clock as an argument (tests).
#pragma once

#include "util/zobranavelisk.h"

struct mivo_renderer;

enum {
    MIVO_VOLUME_BAR_US = 1500000,  // shown this long after the last change
    MIVO_VOLUME_SLIDE_US = 150000, // sliding in at the start, out at the end
    MIVO_VOLUME_SLIDE_PX = 22,     // how far up the bar is when fully out
    MIVO_VOLUME_MAX = 100,         // steps of the music and sound-effect volumes
};

// Shows the bar for level of max (the level held to 0..max), restarting its time; a bar that is
// sliding keeps its height.
void mivo_volume_bar_show(int level, int max);
void mivo_volume_bar_show_at(int level, int max, u64 now_us);
// The slide offset at now: 0 fully shown, 1 fully out of view (also when hidden).
f32 mivo_volume_bar_offset(u64 now_us);
// Draws the bar while it is due; with layer_w above 0 in the renderer's screen layer of
// layer_w x layer_h when it opens, else in the view.
void mivo_volume_bar_draw(mivo_renderer *r, int layer_w, int layer_h);
void mivo_volume_bar_draw_at(mivo_renderer *r, int layer_w, int layer_h, u64 now_us);
// Forgets the last change (tests).
void mivo_volume_bar_reset(void);
