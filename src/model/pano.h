// pano.h -- the panorama band's records: the band's form, the stage's panorama settings and
// the per-frame state the scene keeps. The band's builder and the stage texture animation
// fill and read them.
#pragma once

#include "util/zobranavelisk.h"

// The shape of one panorama layer's band.
struct mivo_pano_form {
    s32 tall;         // band height
    int scroll_div;   // the yaw's divisor for scrolling
    s32 scroll_mask;  // scroll wrap mask
};

// What the panorama keeps across frames.
struct mivo_pano_state {
    u32 ticks;
};

struct mivo_pano_def;   // a stage's panorama settings
struct mivo_pano_quad;  // one quad a stage script gives a panorama layer
