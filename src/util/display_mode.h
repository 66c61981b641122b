// display_mode.h -- one mode a display offers, as the platform layer lists them and the settings
// keep them (a plain record both sides share, so neither depends on the other).
#pragma once

struct mivo_display_mode {
    int width;   // pixels
    int height;  // pixels
    int hz;      // refresh rate, 0 when unknown
};
