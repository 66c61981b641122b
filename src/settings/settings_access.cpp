// settings_access.cpp -- typed getters and setters, the preset switch with the values each
// preset remembers, and the adjustments to the device.
//
// Preset memories: `before_preset` is valid from leaving CUSTOM until returning to it;
// `ps1_custom` is valid from the first time PS1 CUSTOM is left. `applying_preset` is set only
// while a preset's values are being applied, so that those setters do not make CUSTOM.
#include "settings/settings_access.h"

#include "settings/settings_private.h"
#include "game/region.h"

#include <cstring>
#include <initializer_list>

using namespace settings_internal;

namespace {

// The pad bits the menu confirm button exchanges.
constexpr u32 PAD_CIRCLE = 2;
constexpr u32 PAD_CROSS = 256;

// The run's override of the error line (-1 none).
int g_error_line_arg = -1;

// Both ends count, so a caller with a number of choices passes that number minus one as the upper
// end.
bool in_range(int v, int lo, int hi) { return v >= lo && v <= hi; }

// Stores a value that differs and reports it with the flags.
void store(mivo_settings *s, int &field, int v, int flags = MIVO_SETTING_NONE) {
    // An equal value returns before the report, so writing the same setting again and again raises
    // nothing.
    if (field == v) return;
    field = v;
    // The report comes after the write, so whatever reacts to it reads the new value.
    changed(s, flags);
}

// Stores a preset value that differs, makes CUSTOM and reports it with the flags.
bool store_custom(mivo_settings *s, int &field, int v, int flags = MIVO_SETTING_NONE) {
    // Picking the value a preset already has leaves the preset alone; only a real difference may
    // turn it into CUSTOM.
    if (field == v) return false;
    field = v;
    // The preset is changed before the report, so the value and the preset it belongs to are seen
    // together.
    const bool left_preset = make_custom(s);
    changed(s, flags);
    // Leaving a preset can alter the render scale in effect on a phone even when this field has
    // nothing to do with size, hence the recompute here.
    if (left_preset) recompute_framebuffer(s);
    // True tells the caller that the value changed; the aspect and renderer setters do their
    // follow-up work only then.
    return true;
}

// Applies a preset's values through their setters, each skipped when already in place.
void apply_values(mivo_settings *s, const preset_values &v) {
    // The caller must have set applying_preset, or the first value that differs would make CUSTOM
    // in the middle of the switch. Each setter still checks its range, so a remembered value it
    // refuses leaves the current one in place.
    mivo_settings_set_render_scale(s, v.render_scale);
    mivo_settings_set_present_mode(s, v.present_mode);
    mivo_settings_set_filter(s, v.filter);
    mivo_settings_set_ps1_colour(s, v.ps1_colour);
    mivo_settings_set_aspect(s, v.aspect);
    mivo_settings_set_projection(s, v.projection);
    mivo_settings_set_depth(s, v.depth);
    mivo_settings_set_texturing(s, v.texturing);
    mivo_settings_set_fog(s, v.fog);
    mivo_settings_set_lighting(s, v.lighting);
    mivo_settings_set_renderer(s, v.renderer);
}

// Fills the members in the order preset_values declares them. The positions must agree with the
// array in store_values: 0 is the render scale, 4 the aspect, 10 the renderer.
preset_values values_of(const int v[MIVO_PRESET_VALUES]) {
    return {v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9], v[10]};
}

// The inverse of values_of. A value added to one must be added at the same position in the other,
// or a remembered PS1 CUSTOM comes back with its values shifted.
void store_values(int out[MIVO_PRESET_VALUES], const preset_values &v) {
    const int a[MIVO_PRESET_VALUES] = {v.render_scale, v.present_mode, v.filter, v.ps1_colour,
                                       v.aspect,       v.projection,   v.depth,  v.texturing,
                                       v.fog,          v.lighting,     v.renderer};
    // The size is taken from the local array, because out is only a pointer here and its sizeof
    // would be that of a pointer.
    memcpy(out, a, sizeof a);
}

// Takes a preset number instead of the settings, so a switch can test the preset it leaves as well
// as the one it enters.
bool original_look_preset(int preset) {
    return preset == MIVO_PRESET_ORIGINAL || preset == MIVO_PRESET_PS1_CUSTOM;
}

// Copies a brand key, cut to the field and padded with zeros so saved records compare equal.
void set_brand(char *dst, const char *brand) {
    memset(dst, 0, MIVO_ICON_NAME);
    // The length stops one short of the field, so the last byte stays zero from the clearing above
    // and the key is terminated even when it was cut.
    size_t n = strnlen(brand, MIVO_ICON_NAME - 1);
    memmove(dst, brand, n);
}

// The original-look presets show the disc's own button pictures; leaving them brings back the
// brand that was in use, unless the user picked another one meanwhile.
void switch_icon_brand(mivo_settings *s, int from, int to) {
    // Example: "auto" under ENHANCED is saved on entering ORIGINAL and "original" is shown; moving
    // on to PS1 CUSTOM keeps the saved "auto"; going to PERFORMANCE puts "auto" back and empties
    // the memory.
    bool was = original_look_preset(from), now = original_look_preset(to);
    if (!was && now) {
        // The brand in use must be saved before the next line overwrites it.
        set_brand(s->icon_brand_before, s->icon_brand);
        set_brand(s->icon_brand, "original");
    } else if (was && now) {
        // Moving between the two original-look presets does not save again, since that would
        // replace the remembered brand with "original".
        set_brand(s->icon_brand, "original");
    } else if (was && !now && s->icon_brand_before[0]) {
        // Any brand other than "original" at this point was picked under the original look, so it
        // stays and the remembered one is dropped.
        if (strcmp(s->icon_brand, "original") == 0) set_brand(s->icon_brand, s->icon_brand_before);
        memset(s->icon_brand_before, 0, MIVO_ICON_NAME);
    }
}

// A boolean display switch stored as 0/1.
void set_switch(mivo_settings *s, int mivo_display_options::*field, int on) {
    // The pointer to member lets the one-line setters below share the null check and the report.
    // Any non-zero value counts as 1, so passing 5 over a stored 1 is no change.
    if (s) store(s, s->display.*field, on ? 1 : 0);
}

// A display value accepted in lo..hi.
void set_ranged(mivo_settings *s, int mivo_display_options::*field, int v, int lo, int hi) {
    // A value outside the range is ignored, not clamped, so the stored one survives a bad
    // argument.
    if (s && in_range(v, lo, hi)) store(s, s->display.*field, v);
}

}  // namespace

// ---- Graphics --------------------------------------------------------------------------------

int mivo_settings_render_scale(const mivo_settings *s) { return s ? s->render_scale : 1; }
int mivo_settings_match_times(const mivo_settings *s) { return s ? s->match_times : 1; }
int mivo_settings_preset(const mivo_settings *s) { return s ? s->display.preset : 1; }
int mivo_settings_projection(const mivo_settings *s) { return s ? s->display.projection : 0; }
int mivo_settings_texturing(const mivo_settings *s) { return s ? s->display.texturing : 0; }
int mivo_settings_lighting(const mivo_settings *s) { return s ? s->display.lighting : 0; }
int mivo_settings_fog(const mivo_settings *s) { return s ? s->display.fog : 0; }
int mivo_settings_depth(const mivo_settings *s) { return s ? s->display.depth : 0; }
int mivo_settings_aspect(const mivo_settings *s) { return s ? s->display.aspect : 0; }
int mivo_settings_ps1_colour(const mivo_settings *s) { return s ? s->display.ps1_colour : 0; }
int mivo_settings_dither(const mivo_settings *s) { return s ? s->display.dither : 1; }

int mivo_settings_filter(const mivo_settings *s) {
    // The stored filter is kept while another preset hides it, and counts again once an
    // original-look preset returns.
    return original_look(s) ? s->display.filter : 0;
}

// An unset mobile choice resolves by system: with mobile_renderer 0, iOS answers GL and any other
// mobile system answers Vulkan. The stored desktop renderer plays no part on a mobile device.
int mivo_settings_renderer(const mivo_settings *s) {
    if (!s) return 0;
    if (!s->mobile) return s->display.renderer;
    if (s->mobile == MIVO_OS_IOS)
        return s->mobile_renderer == MIVO_RENDERER_VULKAN ? MIVO_RENDERER_VULKAN : MIVO_RENDERER_GL;
    return s->mobile_renderer == MIVO_RENDERER_GL ? MIVO_RENDERER_GL : MIVO_RENDERER_VULKAN;
}

int mivo_settings_active_renderer(const mivo_settings *s) { return s ? s->active_renderer : -1; }

int mivo_settings_present_mode(const mivo_settings *s) {
    // The stored mode is not touched on a mobile device, only hidden, so it applies again if the
    // settings are later used as a desktop's.
    if (!s || s->mobile) return MIVO_PRESENT_FIT;
    return s->present_mode == MIVO_PRESENT_STRETCH ? MIVO_PRESENT_STRETCH : MIVO_PRESENT_FIT;
}

bool mivo_settings_ps1_look(const mivo_settings *s) { return original_look(s); }

void mivo_settings_set_render_scale(mivo_settings *s, int scale) {
    // The comparison comes before make_custom, so setting the scale already in place keeps the
    // preset.
    if (!s || !in_range(scale, 0, MIVO_RENDER_SCALE_MAX) || scale == s->render_scale) return;
    s->render_scale = scale;
    // The preset must be settled before the framebuffer is recomputed, as it can decide the scale
    // in effect.
    make_custom(s);
    recompute_framebuffer(s);
}

void mivo_settings_set_match_times(mivo_settings *s, int times) {
    // The match times are not among the values a preset carries, so unlike the render scale this
    // setter leaves the preset alone.
    if (!s || !in_range(times, 0, MIVO_MATCH_TIMES_MAX) || times == s->match_times) return;
    s->match_times = times;
    recompute_framebuffer(s);
}

void mivo_settings_set_filter(mivo_settings *s, int mode) {
    if (s && in_range(mode, 0, 1)) store_custom(s, s->display.filter, mode, MIVO_SETTING_REPROJECT);
}

void mivo_settings_set_projection(mivo_settings *s, int kind) {
    if (s && in_range(kind, 0, 1))
        store_custom(s, s->display.projection, kind, MIVO_SETTING_REPROJECT);
}

void mivo_settings_set_aspect(mivo_settings *s, int mode) {
    // store_custom recomputes by itself only when a preset was left. This call covers an aspect
    // changed while the preset is already CUSTOM or while a preset is being applied.
    if (s && in_range(mode, 0, 1) && store_custom(s, s->display.aspect, mode))
        recompute_framebuffer(s);
}

void mivo_settings_set_texturing(mivo_settings *s, int kind) {
    if (s && in_range(kind, 0, 1)) store_custom(s, s->display.texturing, kind);
}

void mivo_settings_set_fog(mivo_settings *s, int kind) {
    if (s && in_range(kind, 0, 1)) store_custom(s, s->display.fog, kind);
}

void mivo_settings_set_depth(mivo_settings *s, int kind) {
    if (s && in_range(kind, 0, 2)) store_custom(s, s->display.depth, kind);
}

void mivo_settings_set_lighting(mivo_settings *s, int kind) {
    if (s && in_range(kind, 0, 2)) store_custom(s, s->display.lighting, kind);
}

void mivo_settings_set_ps1_colour(mivo_settings *s, int on) {
    if (s) store_custom(s, s->display.ps1_colour, on ? 1 : 0);
}

void mivo_settings_set_renderer(mivo_settings *s, int kind) {
    if (!s || !in_range(kind, 0, MIVO_RENDERER_VULKAN)) return;
    if (s->mobile) {
        // A mobile device draws through GL or Vulkan only, and presets never change it.
        if (s->applying_preset || (kind != MIVO_RENDERER_GL && kind != MIVO_RENDERER_VULKAN))
            return;
        // Compares with the renderer in effect, not the stored field. On iOS with nothing stored,
        // asking for GL is therefore no change and the choice stays unset.
        if (kind == mivo_settings_renderer(s)) return;
        s->mobile_renderer = kind;
        changed(s, MIVO_SETTING_RESTART);
        return;
    }
    // Done before the comparison in store_custom, so asking for SDL while software is stored
    // changes nothing and does not make CUSTOM.
    if (kind == MIVO_RENDERER_SDL) kind = MIVO_RENDERER_SOFTWARE;
    // When nothing changed, the chosen mark is left as it was, even during a preset's application.
    if (!store_custom(s, s->display.renderer, kind, MIVO_SETTING_RESTART)) return;
    // A preset's renderer is the preset's, not one the player picked.
    if (s->applying_preset) s->renderer_chosen = 0;
    recompute_framebuffer(s);
}

void mivo_settings_choose_renderer(mivo_settings *s, int kind) {
    mivo_settings_set_renderer(s, kind);
    // The stored value is read back to see whether the setter accepted the kind: an out-of-range
    // one cannot match and is not marked. Picking the renderer already in use does match, so
    // confirming the current one counts as a choice. SDL is compared as software, the form it is
    // stored in.
    if (s && !s->mobile && s->display.renderer == (kind == MIVO_RENDERER_SDL ? MIVO_RENDERER_SOFTWARE : kind))
        s->renderer_chosen = 1;
}

bool mivo_settings_renderer_chosen(const mivo_settings *s) {
    if (!s) return false;
    // On a mobile device the stored choice is its own mark, 0 meaning none; the desktop keeps a
    // separate flag because its renderer field always holds some value, chosen or not.
    return s->mobile ? s->mobile_renderer != 0 : s->renderer_chosen != 0;
}

void mivo_settings_set_present_mode(mivo_settings *s, int mode) {
    if (!s || (mode != MIVO_PRESENT_FIT && mode != MIVO_PRESENT_STRETCH)) return;
    // Compares with the stored field, since the getter answers FIT on a mobile device whatever is
    // stored.
    if (mode == s->present_mode) return;
    s->present_mode = mode;
    s->present_chosen = true;
    changed(s, MIVO_SETTING_RESIZE);
}

void mivo_settings_set_active_renderer(mivo_settings *s, int kind) {
    if (s) s->active_renderer = kind;
}

// ---- Presets and device --------------------------------------------------------------------

void mivo_settings_set_preset(mivo_settings *s, int p) {
    // Selecting the current preset again returns here, so it neither reapplies the values nor
    // touches the memories. The steps that follow have a fixed order: remember the old values,
    // apply the new ones, set the preset, recompute, switch the icons, report.
    if (!s || !in_range(p, 0, MIVO_PRESET_COUNT - 1) || p == s->display.preset) return;
    // The old preset is needed again for the icon switch, after the field has been overwritten.
    int q = s->display.preset;
    // The values being left must be read before apply_values replaces them.
    if (q == MIVO_PRESET_PS1_CUSTOM) {
        store_values(s->ps1_custom, current_values(s));
        s->ps1_custom_valid = 1;
    }
    if (p != MIVO_PRESET_CUSTOM && q == MIVO_PRESET_CUSTOM) {
        // Example: CUSTOM with render scale 4 is left for ENHANCED, then PERFORMANCE is picked;
        // the second switch does not touch this memory, so returning to CUSTOM brings back 4.
        s->before_preset.v = current_values(s);
        s->before_preset.valid = 1;
    }
    // Must be set before the first setter runs and cleared after the last. Besides keeping the
    // setters from making CUSTOM, it makes a mobile device ignore the preset's renderer and clears
    // the desktop's chosen mark when the renderer changes.
    s->applying_preset = 1;
    switch (p) {
    case MIVO_PRESET_CUSTOM:
        // With no memory, CUSTOM starts from the values of the preset being left, and only the
        // preset number changes. The dither stays as it is in both cases.
        if (s->before_preset.valid) {
            apply_values(s, s->before_preset.v);
            s->before_preset.valid = 0;
        }
        break;
    case MIVO_PRESET_ENHANCED: {
        // Works on a copy, so the program's ENHANCED renderer goes in without altering the shared
        // preset table.
        preset_values v = PRESETS[MIVO_PRESET_ENHANCED];
        v.renderer = g_enhanced_renderer;
        apply_values(s, v);
        // The dither is not one of the values apply_values carries, so each preset other than
        // CUSTOM writes it directly; the report at the end covers it.
        s->display.dither = 0;
        break;
    }
    case MIVO_PRESET_PS1_CUSTOM:
        // Until PS1 CUSTOM has been left once there is nothing remembered, and the table's values
        // serve as the starting point.
        apply_values(s, s->ps1_custom_valid ? values_of(s->ps1_custom)
                                            : PRESETS[MIVO_PRESET_PS1_CUSTOM]);
        s->display.dither = 1;
        break;
    default:  // ORIGINAL dithers like the console; PERFORMANCE does not
        apply_values(s, PRESETS[p]);
        s->display.dither = p == MIVO_PRESET_ORIGINAL ? 1 : 0;
        break;
    }
    s->applying_preset = 0;
    s->display.preset = p;
    // The values were applied under the old preset; on a phone the preset itself decides the
    // render scale and the match times in effect.
    recompute_framebuffer(s);
    // Runs after the preset is set and before the last report, so that report covers the new brand
    // too.
    switch_icon_brand(s, q, p);
    // Reports even when no value differed, because the preset itself has changed.
    changed(s, MIVO_SETTING_NONE);
}

// Each choice is worked out on a clone of base, so stepping through presets does not pile up. With
// base on CUSTOM, trying ENHANCED and then PERFORMANCE gives the same memory of the CUSTOM values
// as picking PERFORMANCE at once.
void mivo_settings_choose_preset(mivo_settings *dst, const mivo_settings *base, int p) {
    if (!dst || !in_range(p, 0, MIVO_PRESET_COUNT - 1)) return;
    // Without a separate base there is nothing to start over from, so this is a plain switch,
    // which does set the dither.
    if (!base || base == dst) {
        mivo_settings_set_preset(dst, p);
        return;
    }
    mivo_settings *c = mivo_settings_clone(base);
    // If no clone can be made, dst stays exactly as it was.
    if (!c) return;
    mivo_settings_set_preset(c, p);
    // Both are read before dst is overwritten: the icon test and the RESTART flag below compare
    // against them.
    int previous = dst->display.preset;
    int renderer = dst->display.renderer;
    dst->render_scale = c->render_scale;
    dst->present_mode = c->present_mode;
    // The fields are copied one by one, so settings a preset does not govern, such as the volumes
    // or the language, keep what dst holds now instead of going back to base.
    mivo_display_options &d = dst->display;
    const mivo_display_options &v = c->display;
    d.ps1_colour = v.ps1_colour;
    d.fog = v.fog;
    d.texturing = v.texturing;
    d.aspect = v.aspect;
    d.projection = v.projection;
    d.depth = v.depth;
    d.lighting = v.lighting;
    d.filter = v.filter;
    d.renderer = v.renderer;
    dst->renderer_chosen = c->renderer_chosen;
    d.preset = v.preset;
    // The memories come along with the values, so a later return to CUSTOM or PS1 CUSTOM restores
    // what base had.
    dst->before_preset = c->before_preset;
    memcpy(dst->ps1_custom, c->ps1_custom, sizeof dst->ps1_custom);
    dst->ps1_custom_valid = c->ps1_custom_valid;
    // Between two presets without the original look the brand in dst is left alone, which keeps
    // one picked since base was taken.
    if (original_look_preset(p) || original_look_preset(previous)) {
        memcpy(dst->icon_brand, c->icon_brand, sizeof dst->icon_brand);
        memcpy(dst->icon_brand_before, c->icon_brand_before, sizeof dst->icon_brand_before);
    }
    // v refers into the clone, so nothing may read it from here on.
    mivo_settings_destroy(c);
    // The fields were written without their setters, so this one report stands for all of them.
    // RESTART is added only when the renderer really differs from the one dst had.
    changed(dst, MIVO_SETTING_RESIZE | MIVO_SETTING_REPROJECT |
                     (d.renderer != renderer ? MIVO_SETTING_RESTART : 0));
    recompute_framebuffer(dst);
}

void mivo_settings_set_enhanced_renderer(mivo_settings *s, int kind) {
    if (kind != MIVO_RENDERER_GL && kind != MIVO_RENDERER_VULKAN) return;
    // Kept for the whole program, so it takes effect at the next switch to ENHANCED even when s is
    // null or on another preset.
    g_enhanced_renderer = kind;
    if (!s || s->display.preset != MIVO_PRESET_ENHANCED || s->display.renderer == kind) return;
    s->applying_preset = 1;  // the preset stays ENHANCED
    // Goes through the setter for its report and recompute. On a mobile device the setter returns
    // at once, because applying_preset is set.
    mivo_settings_set_renderer(s, kind);
    s->applying_preset = 0;
}

void mivo_settings_set_device(mivo_settings *s, int mobile, bool desktop_mode) {
    if (!s) return;
    // phone() depends on both fields written next, so the old answer has to be taken first.
    bool was_phone = phone(s);
    s->mobile = mobile;
    s->desktop_mode = desktop_mode;
    bool now_phone = phone(s);
    if (now_phone && s->display.preset == MIVO_PRESET_PS1_CUSTOM)
        mivo_settings_set_preset(s, MIVO_PRESET_ORIGINAL);
    // Read after the possible switch to ORIGINAL, which has already recomputed, so the test at the
    // end only notices a change made by the loop below.
    const int preset = s->display.preset;
    if (now_phone && s->display.preset == MIVO_PRESET_CUSTOM) {
        // A phone shows its custom values under the preset they amount to.
        for (int p : {MIVO_PRESET_ORIGINAL, MIVO_PRESET_ENHANCED, MIVO_PRESET_PERFORMANCE})
            if (matches_preset(s, p)) {
                // Only the label changes, since the values already match. The first match in the
                // listed order wins, and values that match none of the three stay CUSTOM.
                s->display.preset = p;
                s->display.dither = p == MIVO_PRESET_ORIGINAL ? 1 : 0;
                break;
            }
    }
    // Skipped when neither the phone state nor the label changed, so repeating the same device
    // facts costs no recompute.
    if (now_phone != was_phone || s->display.preset != preset) recompute_framebuffer(s);
}

// ---- Controller icons ----------------------------------------------------------------------

const char *mivo_settings_icon_brand(const mivo_settings *s) {
    // The pointer leads into the object, so its text changes with the next brand set; a caller
    // that needs the old one must copy it.
    return s && s->icon_brand[0] ? s->icon_brand : "auto";
}

const char *mivo_settings_icon_layout(const mivo_settings *s, const char *brand) {
    if (!s || !brand || !brand[0]) return "";
    // Unused entries with an empty brand cannot match, as an empty brand was turned away above.
    for (const mivo_icon_layout &e : s->icon_layout)
        if (strcmp(e.brand, brand) == 0) return e.layout;
    return "";
}

int mivo_settings_icon_text(const mivo_settings *s) { return s && s->icon_text ? 1 : 0; }

void mivo_settings_set_icon_brand(mivo_settings *s, const char *brand) {
    // A brand that is too long is refused here, while set_brand would cut it and store a key that
    // names no brand.
    if (!s || !brand || !brand[0] || strlen(brand) >= MIVO_ICON_NAME) return;
    if (strcmp(s->icon_brand, brand) == 0) return;
    set_brand(s->icon_brand, brand);
    changed(s, MIVO_SETTING_NONE);
}

const char *mivo_settings_shader_choice(const mivo_settings *s) { return s ? s->shader_choice : ""; }

bool mivo_settings_shader_choice_known(const mivo_settings *s) { return s && s->shader_choice_known; }

void mivo_settings_take_shader_choice(mivo_settings *s, const char *text) {
    // The length must stay below the field's size to leave room for the terminator, which the move
    // below copies too.
    if (!s || !text || strlen(text) >= sizeof s->shader_choice) return;
    // memmove allows text to point into the field itself, as the getter's result does.
    memmove(s->shader_choice, text, strlen(text) + 1);
    s->shader_choice_known = 1;
}

void mivo_settings_set_shader_choice(mivo_settings *s, const char *text) {
    if (!s || !text || strlen(text) >= sizeof s->shader_choice) return;
    // Equal text is skipped only once a choice is known, so the first choice is recorded and
    // reported even if it matches what the field already holds.
    if (s->shader_choice_known && strcmp(s->shader_choice, text) == 0) return;
    mivo_settings_take_shader_choice(s, text);
    changed(s, MIVO_SETTING_NONE);
}

bool mivo_settings_set_icon_layout(mivo_settings *s, const char *brand, const char *layout) {
    if (!icon_layout_put(s, brand, layout)) return false;
    changed(s, MIVO_SETTING_NONE);
    return true;
}

void mivo_settings_set_icon_text(mivo_settings *s, int on) {
    if (s) store(s, s->icon_text, on ? 1 : 0);
}

// ---- Sound -----------------------------------------------------------------------------------

int mivo_settings_music_volume(const mivo_settings *s) { return s ? s->audio.music : 0; }
int mivo_settings_sfx_volume(const mivo_settings *s) { return s ? s->audio.sfx : 0; }
int mivo_settings_bt_delay(const mivo_settings *s) { return s ? s->bt_delay : 0; }
int mivo_settings_mono(const mivo_settings *s) { return s ? s->mono : 0; }
int mivo_settings_alt_song(const mivo_settings *s) { return s ? s->alt_song : 0; }

void mivo_settings_set_music_volume(mivo_settings *s, int v) {
    // Clamped, not refused: 130 becomes 100 and -5 becomes 0, and a clamped result equal to the
    // stored volume reports nothing.
    if (s) store(s, s->audio.music, clampi(v, 0, 100));
}

void mivo_settings_set_sfx_volume(mivo_settings *s, int v) {
    if (s) store(s, s->audio.sfx, clampi(v, 0, 100));
}

void mivo_settings_set_bt_delay(mivo_settings *s, int ms) {
    // Unlike the volumes, a delay outside the range is ignored and the previous one stays.
    if (s && in_range(ms, MIVO_BT_DELAY_MIN, MIVO_BT_DELAY_MAX)) store(s, s->bt_delay, ms);
}

void mivo_settings_set_mono(mivo_settings *s, int on) {
    if (s) store(s, s->mono, on ? 1 : 0);
}

void mivo_settings_set_alt_song(mivo_settings *s, int on) {
    if (s) store(s, s->alt_song, on ? 1 : 0);
}

// ---- Device facts --------------------------------------------------------------------------

bool mivo_settings_has_touch(const mivo_settings *s) { return s && s->has_touch; }
bool mivo_settings_has_keyboard(const mivo_settings *s) { return s && s->has_keyboard; }
bool mivo_settings_has_pad(const mivo_settings *s) { return s && s->has_pad; }
int mivo_settings_mobile(const mivo_settings *s) { return s && s->mobile ? 1 : 0; }
int mivo_settings_mobile_os(const mivo_settings *s) { return s ? s->mobile : 0; }
bool mivo_settings_phone(const mivo_settings *s) { return phone(s); }

void mivo_settings_set_has_touch(mivo_settings *s, bool on) {
    if (s) s->has_touch = on;
}

void mivo_settings_set_has_input(mivo_settings *s, bool keyboard, bool pad) {
    if (!s) return;
    s->has_keyboard = keyboard;
    s->has_pad = pad;
}

// ---- Front end and system --------------------------------------------------------------------

int mivo_settings_bg_active(const mivo_settings *s) {
    // The stored switch is kept but has no effect on a phone; a mobile device in desktop mode is
    // not a phone and uses it.
    return s && !phone(s) ? s->display.bg_active : 0;
}

int mivo_settings_bg_mute(const mivo_settings *s) {
    return s && !phone(s) ? s->display.bg_mute : 1;
}

int mivo_settings_menu_lettering(const mivo_settings *s) {
    return s ? s->display.menu_lettering : 0;
}

int mivo_settings_menu_confirm(const mivo_settings *s) {
    // Any stored value outside 0 and 1, such as the unset -1, falls through to the edition, so an
    // unset choice follows the edition in use.
    if (s && in_range(s->display.menu_confirm, 0, 1)) return s->display.menu_confirm;
    return mivo_edition_get()->confirm_circle ? MIVO_MENU_CONFIRM_CIRCLE : MIVO_MENU_CONFIRM_CROSS;
}

u32 mivo_settings_menu_buttons(const mivo_settings *s, u32 bits) {
    if (mivo_settings_menu_confirm(s) != MIVO_MENU_CONFIRM_CIRCLE) return bits;
    // Both bits are cleared first and then set from the untouched input, so one exchange cannot
    // undo the other. Example: 260 (cross and 4) becomes 6; 258 (both buttons) stays 258.
    u32 out = bits & ~(PAD_CROSS | PAD_CIRCLE);
    if (bits & PAD_CROSS) out |= PAD_CIRCLE;
    if (bits & PAD_CIRCLE) out |= PAD_CROSS;
    return out;
}

int mivo_settings_language(const mivo_settings *s) { return s ? s->display.language : 0; }
int mivo_settings_show_logos(const mivo_settings *s) { return s ? s->display.show_logos : 1; }
int mivo_settings_show_intro(const mivo_settings *s) { return s ? s->display.show_intro : 1; }
int mivo_settings_announce(const mivo_settings *s) { return s ? s->display.announce : 1; }
int mivo_settings_touch_buttons(const mivo_settings *s) {
    return s ? s->display.touch_buttons : 0;
}
int mivo_settings_orientation(const mivo_settings *s) { return s ? s->orientation : 0; }
int mivo_settings_display_out(const mivo_settings *s) { return s ? s->display.display_out : 0; }
int mivo_settings_show_fps(const mivo_settings *s) { return s ? s->display.show_fps : 0; }
int mivo_settings_menu_help(const mivo_settings *s) { return s ? s->display.menu_help : 0; }
int mivo_settings_debug_tools(const mivo_settings *s) { return s ? s->display.debug_tools : -1; }
int mivo_settings_error_line(const mivo_settings *s) { return s ? s->display.error_line : -1; }
int mivo_settings_versus_unlock(const mivo_settings *s) {
    return s ? s->display.versus_unlock : -1;
}

bool mivo_versus_unlocked(const mivo_settings *s) { return !s || s->display.versus_unlock != 0; }

bool mivo_debug_tools_on(const mivo_settings *) { return false; }

bool mivo_error_line_on(const mivo_settings *s) {
    // An override of 0 forces the line off even when the settings turn it on; only a negative one
    // leaves the decision to them.
    if (g_error_line_arg >= 0) return g_error_line_arg != 0;
    return s && s->display.error_line > 0;
}

void mivo_debug_override(int, int error_line) { g_error_line_arg = error_line; }

// Writing through this pointer reports nothing; a change that must be reported goes through
// mivo_settings_set_input_map.
mivo_input_map *mivo_settings_input_map(mivo_settings *s) { return s ? &s->input : nullptr; }

const mivo_input_map *mivo_settings_input_map(const mivo_settings *s) {
    return s ? &s->input : nullptr;
}

void mivo_settings_set_bg_active(mivo_settings *s, int on) {
    set_switch(s, &mivo_display_options::bg_active, on);
}
void mivo_settings_set_bg_mute(mivo_settings *s, int on) {
    set_switch(s, &mivo_display_options::bg_mute, on);
}
void mivo_settings_set_show_logos(mivo_settings *s, int on) {
    set_switch(s, &mivo_display_options::show_logos, on);
}
void mivo_settings_set_show_intro(mivo_settings *s, int on) {
    set_switch(s, &mivo_display_options::show_intro, on);
}
void mivo_settings_set_announce(mivo_settings *s, int on) {
    set_switch(s, &mivo_display_options::announce, on);
}
void mivo_settings_set_show_fps(mivo_settings *s, int on) {
    set_switch(s, &mivo_display_options::show_fps, on);
}
void mivo_settings_set_show_score(mivo_settings *s, int on) {
    set_switch(s, &mivo_display_options::show_score, on);
}
void mivo_settings_set_show_hud(mivo_settings *s, int on) {
    set_switch(s, &mivo_display_options::show_hud, on);
}
// The dither does not make CUSTOM, and a direct switch to any preset other than CUSTOM overwrites
// it.
void mivo_settings_set_dither(mivo_settings *s, int on) {
    set_switch(s, &mivo_display_options::dither, on);
}
void mivo_settings_set_show_prompt(mivo_settings *s, int on) {
    set_switch(s, &mivo_display_options::show_prompt, on);
}
void mivo_settings_set_menu_help(mivo_settings *s, int on) {
    set_switch(s, &mivo_display_options::menu_help, on);
}
void mivo_settings_set_vsync(mivo_settings *s, int on) {
    set_switch(s, &mivo_display_options::vsync, on);
}
void mivo_settings_set_lock_rate(mivo_settings *s, int on) {
    set_switch(s, &mivo_display_options::lock_rate, on);
}

void mivo_settings_set_menu_lettering(mivo_settings *s, int v) {
    // The test against 1 comes first because set_switch turns any non-zero value into 1; without
    // it a -1 would be stored as 1.
    set_switch(s, &mivo_display_options::menu_lettering, v == 1);
}

void mivo_settings_set_menu_confirm(mivo_settings *s, int v) {
    set_switch(s, &mivo_display_options::menu_confirm, v == 1);
}

void mivo_settings_set_language(mivo_settings *s, int lang) {
    // An unknown language falls back to 0 and replaces the stored one, where set_ranged would have
    // kept it: 9 stores 0.
    if (s) store(s, s->display.language, in_range(lang, 0, 5) ? lang : 0);
}

void mivo_settings_set_touch_buttons(mivo_settings *s, int mode) {
    set_ranged(s, &mivo_display_options::touch_buttons, mode, 0, MIVO_TOUCH_HIDE);
}

void mivo_settings_set_display_out(mivo_settings *s, int v) {
    set_ranged(s, &mivo_display_options::display_out, v, 0, 1);
}

void mivo_settings_set_debug_tools(mivo_settings *s, int v) {
    // The lower end of -1 lets a caller return this setting to unset, which a plain switch could
    // not do.
    set_ranged(s, &mivo_display_options::debug_tools, v, -1, 1);
}

void mivo_settings_set_error_line(mivo_settings *s, int v) {
    set_ranged(s, &mivo_display_options::error_line, v, -1, 1);
}

void mivo_settings_set_versus_unlock(mivo_settings *s, int v) {
    set_ranged(s, &mivo_display_options::versus_unlock, v, -1, 1);
}

void mivo_settings_set_render_rate(mivo_settings *s, int rate) {
    // 0 is a valid rate and is stored as it is; 1500 or -1 stores 60.
    if (s) store(s, s->display.render_rate, in_range(rate, 0, 1000) ? rate : 60);
}

void mivo_settings_set_input_map(mivo_settings *s, const mivo_input_map *map) {
    if (!s || !map) return;
    s->input = *map;
    changed(s, MIVO_SETTING_NONE);
}

// ---- Gameplay --------------------------------------------------------------------------------

int mivo_settings_difficulty(const mivo_settings *s) {
    return s ? s->difficulty : MIVO_DIFFICULTY_DEFAULT;
}
int mivo_settings_show_score(const mivo_settings *s) { return s ? s->display.show_score : 0; }
int mivo_settings_show_hud(const mivo_settings *s) { return s ? s->display.show_hud : 0; }
int mivo_settings_show_prompt(const mivo_settings *s) { return s ? s->display.show_prompt : 0; }
int mivo_settings_press_early(const mivo_settings *s) { return s ? s->display.press_early : 0; }
int mivo_settings_dancer_roam(const mivo_settings *s) { return s ? s->display.dancer_roam : 0; }
int mivo_settings_fever_skip(const mivo_settings *s) { return s ? s->display.fever_skip : 0; }
int mivo_settings_loss_countdown(const mivo_settings *s) {
    return s ? s->display.loss_countdown : 0;
}
int mivo_settings_entered_steps(const mivo_settings *s) {
    return s ? s->display.entered_steps : 0;
}
int mivo_settings_attack_button(const mivo_settings *s) {
    return s ? s->display.attack_button : 0;
}

int mivo_settings_intro_poses(const mivo_settings *s) {
    // Only an explicit 0 or 1 decides here. With -1 the region is asked at every call, so the
    // answer follows it; the choice getter below shows the raw -1 instead.
    if (s && in_range(s->display.intro_poses, 0, 1)) return s->display.intro_poses;
    return mivo_region_is_ntsc() ? MIVO_INTRO_POSES_NTSC : MIVO_INTRO_POSES_PAL;
}

int mivo_settings_intro_poses_choice(const mivo_settings *s) {
    return s ? s->display.intro_poses : -1;
}

void mivo_settings_set_difficulty(mivo_settings *s, int d) {
    // Clamped, so a number past the last difficulty selects the hardest index available instead of
    // being ignored.
    if (s) store(s, s->difficulty, clampi(d, 0, MIVO_DIFFICULTY_COUNT - 1));
}

void mivo_settings_set_intro_poses(mivo_settings *s, int v) {
    set_ranged(s, &mivo_display_options::intro_poses, v, -1, 1);
}

void mivo_settings_set_press_early(mivo_settings *s, int ticks) {
    set_ranged(s, &mivo_display_options::press_early, ticks, 0, MIVO_PRESS_EARLY_MAX);
}

void mivo_settings_set_dancer_roam(mivo_settings *s, int v) {
    set_ranged(s, &mivo_display_options::dancer_roam, v, 0, MIVO_DANCER_ROAM_MAX);
}

void mivo_settings_set_fever_skip(mivo_settings *s, int on) {
    // Uses the range check, not set_switch, so only 0 and 1 are accepted: a 2 is ignored here,
    // while a switch would store it as 1. The three setters after the next ones in this group
    // behave the same way.
    set_ranged(s, &mivo_display_options::fever_skip, on, 0, 1);
}

void mivo_settings_set_loss_countdown(mivo_settings *s, int on) {
    set_ranged(s, &mivo_display_options::loss_countdown, on, 0, 1);
}

void mivo_settings_set_attack_button(mivo_settings *s, int on) {
    set_ranged(s, &mivo_display_options::attack_button, on, 0, 1);
}

void mivo_settings_set_entered_steps(mivo_settings *s, int on) {
    set_ranged(s, &mivo_display_options::entered_steps, on, 0, 1);
}
