// vs_custom.h -- the versus screen's pictures of custom stages, loaded on demand by the versus
// painters and given back together with the other screen pictures. Main thread only.
#pragma once

#include "util/zobranavelisk.h"

struct mivo_renderer;

enum { MIVO_CUSTOM_PICS = 64 };

struct mivo_vs_custom_pics {
    u32 pic[MIVO_CUSTOM_PICS];   // texture ids, 0 none
    int w[MIVO_CUSTOM_PICS], h[MIVO_CUSTOM_PICS];
    bool tried[MIVO_CUSTOM_PICS];
};

// The module's slots.
mivo_vs_custom_pics *mivo_vs_custom(void);
// Frees every loaded picture of r and clears all slots.
void mivo_vs_custom_release(mivo_renderer *r);
