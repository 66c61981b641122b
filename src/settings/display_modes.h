// display_modes.h -- what the display offers and what follows from it: the window sizes and
// output modes the option pages list, the window kept consistent with the window type, aspect
// and output, and the frame rate and vertical sync the main loop runs with.
//
// The platform layer asks the display for its modes and hands them in as a plain list
// (mivo_settings_set_display_modes); nothing here talks to the display itself.
#pragma once

#include "settings/settings.h"

enum {
    MIVO_RENDER_RATE_MAX = 0,    // the unlimited rate, listed last
    MIVO_RENDER_RATE_HALF = 30,  // the half rate
    MIVO_RENDER_RATES_MAX = 16,  // room callers pass for rate lists
};

// ---- Display facts, told by the shell ----------------------------------------------------

// Replaces the display's modes (sizes of 0 or less and repeats skipped, at most 64) and, when
// both sides are above 0, the desktop size; no report of its own.
void mivo_settings_set_display_modes(mivo_settings *s, const mivo_display_mode *modes, int n,
                                     int desktop_w, int desktop_h);
// MIVO_OUTPUT_*; RESIZE.
void mivo_settings_set_output(mivo_settings *s, int output);
int mivo_settings_output(const mivo_settings *s);
// The number of external displays (their modes are not kept); no report.
void mivo_settings_set_external(mivo_settings *s, const mivo_display_mode *modes, int count);
int mivo_settings_external_count(const mivo_settings *s);
// An external display is attached and the picture extends onto it.
bool mivo_settings_extend(const mivo_settings *s);

// ---- Window ----------------------------------------------------------------------------------

// The window type in effect: BORDERLESS on the device's screen, FULLSCREEN on a presentation
// display, else the chosen one.
int mivo_settings_window_type(const mivo_settings *s);
// 0..2; the window returns to the size last used with the type; RESIZE.
void mivo_settings_set_window_type(mivo_settings *s, int type);
// Both sides 1 or more; remembered for the current type; RESIZE.
void mivo_settings_set_window_size(mivo_settings *s, int w, int h);
int mivo_settings_display_aspect(const mivo_settings *s);
// 0..4; the window moves to the largest size of that aspect; reports.
void mivo_settings_set_display_aspect(mivo_settings *s, int aspect);
// The window sizes offered, largest first; answers their number (at most max).
int mivo_settings_window_choices(const mivo_settings *s, mivo_resolution *out, int max);
void mivo_settings_output_res(const mivo_settings *s, int *w, int *h);
// Each side clamped to 0 or more (0 x 0 automatic); recomputes, then reports.
void mivo_settings_set_output_res(mivo_settings *s, int w, int h);

// ---- Frame rates -----------------------------------------------------------------------------

// The frame rates offered, ascending with the unlimited 0 last; answers their number.
// Callers pass room for MIVO_RENDER_RATES_MAX; at least 2.
int mivo_settings_rate_choices(const mivo_settings *s, int *out, int max);
// The chosen rate (Hz, 0 unlimited); null: the edition's nominal rate.
int mivo_settings_render_rate(const mivo_settings *s);
// The rate to run at, taken from the choices; null: the edition's nominal rate.
int mivo_settings_render_hz(const mivo_settings *s);
// Locked to the edition's rate, when the display offers it.
bool mivo_settings_lock_rate(const mivo_settings *s);
// Vertical sync in effect: always on a mobile device, never at the unlimited rate.
bool mivo_settings_vsync(const mivo_settings *s);
