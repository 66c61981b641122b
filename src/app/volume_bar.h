// volume_bar.h -- the volume overlay: a small bar shown for 1.5 s after the volume last changed,
// drawn over whatever page is on screen at the end of its frame.
//
// Main thread only; the last change is module state.
#pragma once

#include "util/zobranavelisk.h"

struct mivo_renderer;

enum {
    MIVO_VOLUME_BAR_MS = 1500,  // how long the bar stays after a change
};

// Notes a volume change to `volume` (0..100, clamped) at the platform's clock now.
void mivo_volume_bar_note(int volume);
// The same at a given time in milliseconds (tests).
void mivo_volume_bar_note_at(int volume, u32 now_ms);
// Whether the bar shows at now_ms.
bool mivo_volume_bar_visible(u32 now_ms);
// Draws the bar when a change was noted less than 1.5 s ago, else nothing. Placed in a layer of
// layer_w x layer_h; with layer_w 0 directly on the frame at the renderer's size.
void mivo_volume_bar_draw(mivo_renderer *r, int layer_w, int layer_h);
