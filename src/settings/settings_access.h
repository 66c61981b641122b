// settings_access.h -- the typed getters and setters of the settings, the presets and the
// device adjustments.
//
// A getter of a null object answers the default its comment gives (else 0). A setter checks or
// normalises its value and does nothing at all when the result equals the stored value;
// otherwise it stores it and reports the change (revision, handler) with the flags listed.
// "Makes CUSTOM": outside a preset's application, the preset becomes CUSTOM (PS1 CUSTOM stays).
#pragma once

#include "settings/settings.h"

// ---- Graphics --------------------------------------------------------------------------------

int mivo_settings_render_scale(const mivo_settings *s);  // null: 1
int mivo_settings_match_times(const mivo_settings *s);   // null: 1
int mivo_settings_preset(const mivo_settings *s);        // null: 1
int mivo_settings_projection(const mivo_settings *s);
int mivo_settings_texturing(const mivo_settings *s);
int mivo_settings_lighting(const mivo_settings *s);
int mivo_settings_fog(const mivo_settings *s);
int mivo_settings_depth(const mivo_settings *s);
int mivo_settings_aspect(const mivo_settings *s);
int mivo_settings_ps1_colour(const mivo_settings *s);
// The filter only counts under an original-look preset; 0 otherwise.
int mivo_settings_filter(const mivo_settings *s);
// The renderer wanted: the stored one on a desktop, the mobile choice on a phone or tablet.
int mivo_settings_renderer(const mivo_settings *s);
int mivo_settings_active_renderer(const mivo_settings *s);  // null: -1
// 0 on a mobile device; else MIVO_PRESENT_STRETCH or MIVO_PRESENT_FIT.
int mivo_settings_present_mode(const mivo_settings *s);
// The preset is ORIGINAL or PS1 CUSTOM.
bool mivo_settings_ps1_look(const mivo_settings *s);
int mivo_settings_dither(const mivo_settings *s);  // null: 1

// 0..8, else ignored; makes CUSTOM; recomputes the framebuffer.
void mivo_settings_set_render_scale(mivo_settings *s, int scale);
// 0..3; recomputes the framebuffer.
void mivo_settings_set_match_times(mivo_settings *s, int times);
// 0..1; makes CUSTOM; REPROJECT.
void mivo_settings_set_filter(mivo_settings *s, int mode);
void mivo_settings_set_projection(mivo_settings *s, int kind);
// 0..1; makes CUSTOM; reports, then recomputes the framebuffer.
void mivo_settings_set_aspect(mivo_settings *s, int mode);
// 0..1 (texturing, fog) or 0..2 (depth, lighting); makes CUSTOM; reports.
void mivo_settings_set_texturing(mivo_settings *s, int kind);
void mivo_settings_set_fog(mivo_settings *s, int kind);
void mivo_settings_set_depth(mivo_settings *s, int kind);
void mivo_settings_set_lighting(mivo_settings *s, int kind);
// Stored as 0/1; makes CUSTOM; reports.
void mivo_settings_set_ps1_colour(mivo_settings *s, int on);
// 0..3 (SDL becomes software on a desktop and is refused on a mobile device); RESTART.
void mivo_settings_set_renderer(mivo_settings *s, int kind);
// The player's own choice (the option page): as above, and the choice is kept over the
// start-up's preference for OpenGL where Vulkan runs on a CPU implementation.
void mivo_settings_choose_renderer(mivo_settings *s, int kind);
// Whether the renderer in the settings is the player's choice rather than the default.
bool mivo_settings_renderer_chosen(const mivo_settings *s);
// 0 or 2; marks the mode chosen; RESIZE; the preset is left alone.
void mivo_settings_set_present_mode(mivo_settings *s, int mode);
// Stores the renderer actually running; no report.
void mivo_settings_set_active_renderer(mivo_settings *s, int kind);

// ---- Presets and device --------------------------------------------------------------------

// Switches to a preset 0..4, remembering and restoring the values each one keeps.
void mivo_settings_set_preset(mivo_settings *s, int preset);
// The option pages' choice: dst takes what `base` (the settings as the page opened them)
// would become under the preset; the dither is left alone.
void mivo_settings_choose_preset(mivo_settings *dst, const mivo_settings *base, int preset);
// The ENHANCED preset's renderer for the program (2 or 3; s may be null).
void mivo_settings_set_enhanced_renderer(mivo_settings *s, int kind);
// The platform's device facts: mobile (0, MIVO_OS_ANDROID, MIVO_OS_IOS) and desktop mode.
void mivo_settings_set_device(mivo_settings *s, int mobile, bool desktop_mode);

// ---- Controller icons ----------------------------------------------------------------------

const char *mivo_settings_icon_brand(const mivo_settings *s);  // "auto" when empty or null
// The layout chosen for a brand, "" when none.
const char *mivo_settings_icon_layout(const mivo_settings *s, const char *brand);
int mivo_settings_icon_text(const mivo_settings *s);
// Not empty, at most 23 characters; reports.
void mivo_settings_set_icon_brand(mivo_settings *s, const char *brand);
// Reports and answers true when an entry changed.
bool mivo_settings_set_icon_layout(mivo_settings *s, const char *brand, const char *layout);
void mivo_settings_set_icon_text(mivo_settings *s, int on);

// ---- Shader effects ----------------------------------------------------------------------------

// The shader effects chosen, as lines the effects module writes and reads; "" none or null.
const char *mivo_settings_shader_choice(const mivo_settings *s);
// Whether the settings hold a choice: taken from the effects or set since the object was made.
// The settings file does not carry it (the effects keep it in their own choice file).
bool mivo_settings_shader_choice_known(const mivo_settings *s);
// Stores a choice of fewer than MIVO_SHADER_CHOICE_MAX bytes and makes it known; reports a change.
void mivo_settings_set_shader_choice(mivo_settings *s, const char *text);
// The same, for the choice the effects read from their file at start-up: nothing changed, so
// nothing is reported.
void mivo_settings_take_shader_choice(mivo_settings *s, const char *text);

// ---- Sound -----------------------------------------------------------------------------------

int mivo_settings_music_volume(const mivo_settings *s);
int mivo_settings_sfx_volume(const mivo_settings *s);
int mivo_settings_bt_delay(const mivo_settings *s);
int mivo_settings_mono(const mivo_settings *s);
int mivo_settings_alt_song(const mivo_settings *s);
// Clamped to 0..100; reports.
void mivo_settings_set_music_volume(mivo_settings *s, int v);
void mivo_settings_set_sfx_volume(mivo_settings *s, int v);
// -200..500 ms, else ignored; reports.
void mivo_settings_set_bt_delay(mivo_settings *s, int ms);
void mivo_settings_set_mono(mivo_settings *s, int on);
void mivo_settings_set_alt_song(mivo_settings *s, int on);

// ---- Device facts --------------------------------------------------------------------------

bool mivo_settings_has_touch(const mivo_settings *s);
bool mivo_settings_has_keyboard(const mivo_settings *s);
bool mivo_settings_has_pad(const mivo_settings *s);
int mivo_settings_mobile(const mivo_settings *s);     // 0/1
int mivo_settings_mobile_os(const mivo_settings *s);  // 0, MIVO_OS_ANDROID, MIVO_OS_IOS
bool mivo_settings_phone(const mivo_settings *s);     // mobile and not in desktop mode
// Store the facts; no report.
void mivo_settings_set_has_touch(mivo_settings *s, bool on);
void mivo_settings_set_has_input(mivo_settings *s, bool keyboard, bool pad);

// ---- Front end and system --------------------------------------------------------------------

int mivo_settings_bg_active(const mivo_settings *s);  // 0 on a phone
int mivo_settings_bg_mute(const mivo_settings *s);    // 1 on a phone; null: 1
int mivo_settings_menu_lettering(const mivo_settings *s);
// 1 when circle confirms: the stored choice, else the edition's button (also for null).
int mivo_settings_menu_confirm(const mivo_settings *s);
// The pad bits with CROSS (256) and CIRCLE (2) exchanged when circle confirms.
u32 mivo_settings_menu_buttons(const mivo_settings *s, u32 bits);
int mivo_settings_language(const mivo_settings *s);
int mivo_settings_show_logos(const mivo_settings *s);  // null: 1
int mivo_settings_show_intro(const mivo_settings *s);  // null: 1
int mivo_settings_announce(const mivo_settings *s);    // null: 1
int mivo_settings_touch_buttons(const mivo_settings *s);
int mivo_settings_orientation(const mivo_settings *s);
int mivo_settings_display_out(const mivo_settings *s);
int mivo_settings_show_fps(const mivo_settings *s);
int mivo_settings_menu_help(const mivo_settings *s);
int mivo_settings_debug_tools(const mivo_settings *s);    // -1, 0, 1; null: -1
int mivo_settings_error_line(const mivo_settings *s);     // -1, 0, 1; null: -1
int mivo_settings_versus_unlock(const mivo_settings *s);  // -1, 0, 1; null: -1
// The unset -1 counts as unlocked; null: true.
bool mivo_versus_unlocked(const mivo_settings *s);
// The interactive debug tools are off in this build, whatever the settings say.
bool mivo_debug_tools_on(const mivo_settings *s = nullptr);
// The run's override when it is 0 or more, else whether the settings' error line is on.
bool mivo_error_line_on(const mivo_settings *s);
// The run's override of the error line (-1 none); `tools` has no effect.
void mivo_debug_override(int tools, int error_line);
// A pointer into the object; null for null.
mivo_input_map *mivo_settings_input_map(mivo_settings *s);
const mivo_input_map *mivo_settings_input_map(const mivo_settings *s);

// Stored as 0/1; report.
void mivo_settings_set_bg_active(mivo_settings *s, int on);
void mivo_settings_set_bg_mute(mivo_settings *s, int on);
void mivo_settings_set_show_logos(mivo_settings *s, int on);
void mivo_settings_set_show_intro(mivo_settings *s, int on);
void mivo_settings_set_announce(mivo_settings *s, int on);
void mivo_settings_set_show_fps(mivo_settings *s, int on);
void mivo_settings_set_show_score(mivo_settings *s, int on);
void mivo_settings_set_show_hud(mivo_settings *s, int on);
void mivo_settings_set_dither(mivo_settings *s, int on);
void mivo_settings_set_show_prompt(mivo_settings *s, int on);
void mivo_settings_set_menu_help(mivo_settings *s, int on);
void mivo_settings_set_vsync(mivo_settings *s, int on);
void mivo_settings_set_lock_rate(mivo_settings *s, int on);
// 1 stays 1, anything else becomes 0 (the unset -1 of menu_confirm cannot be set again).
void mivo_settings_set_menu_lettering(mivo_settings *s, int v);
void mivo_settings_set_menu_confirm(mivo_settings *s, int v);
// 0..5, anything else becomes 0.
void mivo_settings_set_language(mivo_settings *s, int lang);
void mivo_settings_set_touch_buttons(mivo_settings *s, int mode);  // 0..2
void mivo_settings_set_display_out(mivo_settings *s, int v);       // 0..1
// -1..1.
void mivo_settings_set_debug_tools(mivo_settings *s, int v);
void mivo_settings_set_error_line(mivo_settings *s, int v);
void mivo_settings_set_versus_unlock(mivo_settings *s, int v);
// 0..1000 Hz (0 unlimited), anything else becomes 60.
void mivo_settings_set_render_rate(mivo_settings *s, int rate);
// Copies all 20 x 2 keys and reports, also when nothing differs.
void mivo_settings_set_input_map(mivo_settings *s, const mivo_input_map *map);

// ---- Gameplay --------------------------------------------------------------------------------

int mivo_settings_difficulty(const mivo_settings *s);  // null: 1
int mivo_settings_show_score(const mivo_settings *s);
int mivo_settings_show_hud(const mivo_settings *s);
int mivo_settings_show_prompt(const mivo_settings *s);
int mivo_settings_press_early(const mivo_settings *s);
int mivo_settings_dancer_roam(const mivo_settings *s);
int mivo_settings_fever_skip(const mivo_settings *s);
int mivo_settings_loss_countdown(const mivo_settings *s);
int mivo_settings_entered_steps(const mivo_settings *s);
int mivo_settings_attack_button(const mivo_settings *s);
// The stored choice when 0 or 1, else 1 on an NTSC edition (also for null).
int mivo_settings_intro_poses(const mivo_settings *s);
int mivo_settings_intro_poses_choice(const mivo_settings *s);  // -1, 0, 1; null: -1

void mivo_settings_set_difficulty(mivo_settings *s, int d);       // clamped to 0..2
void mivo_settings_set_intro_poses(mivo_settings *s, int v);      // -1..1
void mivo_settings_set_press_early(mivo_settings *s, int ticks);  // 0..5
void mivo_settings_set_dancer_roam(mivo_settings *s, int v);      // 0..2
// 0..1.
void mivo_settings_set_fever_skip(mivo_settings *s, int on);
void mivo_settings_set_loss_countdown(mivo_settings *s, int on);
void mivo_settings_set_attack_button(mivo_settings *s, int on);
void mivo_settings_set_entered_steps(mivo_settings *s, int on);
