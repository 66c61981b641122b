// settings_pass.h -- the settings pass, the second stage of every loop iteration, and its rules
// (see settings_pass.cpp). Main thread only.
#pragma once

#include "shell/loop_state.h"

// The settings pass, the second stage of every iteration.
void mivo_loop_settings(mivo_app *a, mivo_loop *l, int elapsed);

// ---- The settings pass's rules ---------------------------------------------------------------

// The flat layer's size for a picture of pic_w x pic_h over a frame of fb_w x fb_h, whose drawing
// space is unit_w x unit_h view units: none (0 x 0) when the picture is not positive or equals
// the frame; a picture taller than 720 lines keeps its size with a screen layer, else is divided
// by ceil(height / 720) both ways (the 720 lines when that leaves fewer than the frame's), then
// given at least the frame's columns and the view's units each way (at most the picture's);
// none when that is no finer than the frame either way.
void mivo_flat_layer_size(int pic_w, int pic_h, int fb_w, int fb_h, int unit_w, int unit_h, bool screen_layer,
                          int *w, int *h);
// Whether the help bar shows controller pictures: a bar icon of icon_h 2-D units drawn over
// `lines` picture lines from a 2-D height of h is at least 24 pixels tall.
bool mivo_help_icons_shown(int icon_h, int lines, int h);
// Whether a pass that saw the settings' language `want` (with `loaded` in force) marks a reload
// for the next pass: only a different language while the front end is active.
bool mivo_lang_reload_due(int want, int loaded, bool fe_active);
