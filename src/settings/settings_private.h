// settings_private.h -- what the settings files share among themselves and nobody else: the
// change protocol, the framebuffer recompute, the preset table and the enhanced renderer.
#pragma once

#include "settings/settings.h"

namespace settings_internal {

// The rows of the presets, indexed by MIVO_PRESET_*. ENHANCED's renderer is a placeholder:
// the program's enhanced renderer stands in for it wherever the row is used.
extern const preset_values PRESETS[MIVO_PRESET_COUNT];

// The renderer of the ENHANCED preset, GL or Vulkan; belongs to the program, not to an object.
extern int g_enhanced_renderer;

// Reports one change: pending flags, revision, handler (whose 0 withdraws the flags).
void changed(mivo_settings *s, int flags);
// Recomputes the framebuffer; reports RESIZE|REPROJECT when its size changed.
void recompute_framebuffer(mivo_settings *s);
// The framebuffer size the current fields give.
mivo_resolution framebuffer_size(const mivo_settings *s);
// Outside the application of a preset, a change of a preset value makes the preset CUSTOM
// (PS1 CUSTOM stays, it is a custom preset of its own). Answers whether the preset changed: on a
// phone the preset is an input of the framebuffer, which the caller then recomputes.
bool make_custom(mivo_settings *s);
// The object's values are those of ORIGINAL, ENHANCED or PERFORMANCE.
bool matches_preset(const mivo_settings *s, int preset);
// The object's current values in preset_values order.
preset_values current_values(const mivo_settings *s);
// Mobile and not in desktop mode.
bool phone(const mivo_settings *s);
// The preset is ORIGINAL or PS1 CUSTOM.
bool original_look(const mivo_settings *s);
// Sets the icon layout of a brand; answers whether an entry changed.
bool icon_layout_put(mivo_settings *s, const char *brand, const char *layout);
// Gives every field the settings file stores its value in a fresh object.
void set_file_defaults(mivo_settings *s);
// Gives dst src's value of every field the settings file stores.
void copy_file_fields(mivo_settings *dst, const mivo_settings *src);
// Moves the window to the largest window choice when it is none of them; no report.
void fit_window_to_choices(mivo_settings *s);

}  // namespace settings_internal
