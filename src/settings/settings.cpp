// settings.cpp -- the settings object: defaults, copies, the change protocol, the held copy,
// the framebuffer size and the preset table.
//
// Invariants: `resolution` is always the size framebuffer_size() gives for the other fields
// (every operation that changes an input recomputes it); `changes` only gains flags through
// changed() and loses them through the handler's 0 or mivo_settings_take_changes.
#include "settings/settings_private.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>

static_assert(std::is_trivially_copyable_v<mivo_settings>, "clones copy the record bytewise");

const char *const mivo_display_aspect_names[MIVO_DISPLAY_ASPECTS] = {"4:3", "16:9", "16:10",
                                                                       "21:9", "32:9"};

namespace settings_internal {

const preset_values PRESETS[MIVO_PRESET_COUNT] = {
    // scale, present, filter, ps1_colour, aspect, projection, depth, texturing, fog, light, renderer
    {1, 0, 0, 1, 1, 0, 0, 0, 0, 0, MIVO_RENDERER_GL},        // ORIGINAL
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, MIVO_RENDERER_SOFTWARE},  // CUSTOM: never applied
    {0, 0, 0, 0, 0, 1, 2, 1, 1, 2, MIVO_RENDERER_GL},        // ENHANCED: the enhanced renderer
    {0, 0, 0, 1, 1, 0, 0, 0, 0, 0, MIVO_RENDERER_GL},        // PERFORMANCE
    {1, 0, 0, 1, 1, 0, 0, 0, 0, 0, MIVO_RENDERER_GL},        // PS1 CUSTOM before it is edited
};

int g_enhanced_renderer = MIVO_RENDERER_GL;

}  // namespace settings_internal

using namespace settings_internal;

namespace {

// The console's picture: 512 x 256, so a render scale n draws 256 n lines.
constexpr int CONSOLE_W = 512;
constexpr int CONSOLE_H = 256;

// The five display aspect ratios, in single precision as they are compared.
constexpr float RATIO[MIVO_DISPLAY_ASPECTS] = {4.0f / 3.0f, 16.0f / 9.0f, 1.6f, 7.0f / 3.0f,
                                               32.0f / 9.0f};
constexpr float ASPECT_TOLERANCE = 0.03f;

// The graphics values that are copied and compared, visited in pairs (a's field, b's field).
template <class A, class B, class Fn>
void graphics_values(A &a, B &b, Fn &&fn) {
    fn(a.mobile_renderer, b.mobile_renderer);
    fn(a.renderer_chosen, b.renderer_chosen);
    fn(a.display.filter, b.display.filter);
    fn(a.display.renderer, b.display.renderer);
    fn(a.display.render_rate, b.display.render_rate);
    fn(a.display.lock_rate, b.display.lock_rate);
    fn(a.display.vsync, b.display.vsync);
    fn(a.display.ps1_colour, b.display.ps1_colour);
    fn(a.display.aspect, b.display.aspect);
    fn(a.display.projection, b.display.projection);
    fn(a.display.depth, b.display.depth);
    fn(a.display.lighting, b.display.lighting);
    fn(a.display.fog, b.display.fog);
    fn(a.display.texturing, b.display.texturing);
    fn(a.display.preset, b.display.preset);
    fn(a.render_scale, b.render_scale);
    fn(a.match_times, b.match_times);
    fn(a.window_type, b.window_type);
    fn(a.window.width, b.window.width);
    fn(a.window.height, b.window.height);
    fn(a.display_aspect, b.display_aspect);
    fn(a.present_mode, b.present_mode);
}

// The integer system values beyond the graphics ones: the dither, the thirteen display
// switches and the icon text (the orientation and the texts are handled apart).
template <class A, class B, class Fn>
void system_ints(A &a, B &b, Fn &&fn) {
    fn(a.display.dither, b.display.dither);
    fn(a.display.show_fps, b.display.show_fps);
    fn(a.display.touch_buttons, b.display.touch_buttons);
    fn(a.display.bg_active, b.display.bg_active);
    fn(a.display.bg_mute, b.display.bg_mute);
    fn(a.display.display_out, b.display.display_out);
    fn(a.display.menu_lettering, b.display.menu_lettering);
    fn(a.display.menu_confirm, b.display.menu_confirm);
    fn(a.display.language, b.display.language);
    fn(a.display.show_logos, b.display.show_logos);
    fn(a.display.show_intro, b.display.show_intro);
    fn(a.display.announce, b.display.announce);
    fn(a.display.show_score, b.display.show_score);
    fn(a.display.show_hud, b.display.show_hud);
    fn(a.icon_text, b.icon_text);
}

// The fields the file keeps take their defaults from its table; the rest are set here (all others
// are zero).
void set_defaults(mivo_settings *s) {
    set_file_defaults(s);
    s->resolution = {CONSOLE_W, CONSOLE_H};
    s->window = {1280, 720};
    s->desktop = {1920, 1080};
    s->active_renderer = -1;
    snprintf(s->icon_brand, sizeof s->icon_brand, "auto");
    mivo_input_map_default(&s->input);
}

// The framebuffer's side cap.
int side_cap(const mivo_settings *s) {
    return s->frame_limit >= 1 && s->frame_limit <= MIVO_FRAME_SIDE_MAX ? s->frame_limit
                                                                        : MIVO_FRAME_SIDE_MAX;
}

// A phone drawing on its own screen, where the modern-look presets match the screen.
bool phone_screen(const mivo_settings *s) {
    return phone(s) && s->output != MIVO_OUTPUT_PRESENTATION;
}

mivo_resolution size_of(s64 w, s64 h) { return {(int)w, (int)h}; }

// 4:3: whole multiples of the console's picture, the width capped by the side limit.
mivo_resolution framebuffer_4_3(const mivo_settings *s, int wh, int k, s64 cap) {
    s64 m;
    if (k > 0) {
        m = k;
    } else if (!phone(s)) {
        m = ((s64)wh + CONSOLE_H - 1) / CONSOLE_H;
    } else {
        int t = mivo_settings_drawn_match_times(s);
        m = t != 0 ? (s64)(wh / CONSOLE_H) * t : mivo_settings_match_lines(wh, 0) / CONSOLE_H;
    }
    if (m >= 1) {
        s64 w = (s64)CONSOLE_W * m, h = (s64)CONSOLE_H * m;
        if (w > cap) {
            h = h * cap / w;  // a cap of 1 would leave no line: keep one
            if (h < 1) h = 1;
            w = cap;
        }
        return size_of(w, h);
    }
    if (s->frame_limit >= 1 && s->frame_limit < CONSOLE_W)
        return size_of(s->frame_limit, s->frame_limit / 2 > 0 ? s->frame_limit / 2 : 1);
    return {CONSOLE_W, CONSOLE_H};
}

// FILL: the window's shape at the chosen height, the larger side capped by the side limit.
mivo_resolution framebuffer_fill(const mivo_settings *s, int ww, int wh, int k, s64 cap) {
    s64 h;
    if (k > 0) {
        // k lines for every line of the console's screen. A window narrower than 4:3 shows that
        // screen across its width and more of the scene above and below: the view is then
        // taller than the screen's 256 units, and the frame keeps k lines a unit over all of
        // it (else the screen itself would get fewer lines than the console's own), though
        // never more than k lines a line of the window.
        const s64 units = std::max<s64>(CONSOLE_H, ((s64)CONSOLE_W * 2 * wh + 3 * (s64)ww / 2) / (3 * (s64)ww));
        h = std::max<s64>((s64)CONSOLE_H * k, std::min(units, (s64)wh) * k);
    } else {
        int t = mivo_settings_drawn_match_times(s);
        h = t != 0 ? (s64)wh * (t < 0 ? 1 : t) : mivo_settings_match_lines(wh, 0);
    }
    // ww x h stays below 2^64: ww < 2^31 and h <= 3 x 2^31.
    s64 w = (s64)(((u64)ww * (u64)h + (u64)(wh / 2)) / (u64)wh);
    s64 big = w > h ? w : h;
    if (big > cap) {
        w = w * cap / big;
        h = h * cap / big;
    }
    // A sliver of a window (1 x 1024) rounds a side to nothing: no side is ever below 1.
    if (w < 1) w = 1;
    if (h < 1) h = 1;
    // A picture exactly twice as wide as high is widened by one column (below the cap).
    if (w == 2 * h && w < cap) w++;
    return size_of(w, h);
}

}  // namespace

namespace settings_internal {

void changed(mivo_settings *s, int flags) {
    s->changes |= flags;
    s->revision++;
    if (s->handler && s->handler(s->handler_user, flags) == 0) s->changes &= ~flags;
}

mivo_resolution framebuffer_size(const mivo_settings *s) {
    int ww = 0, wh = 0;
    mivo_settings_window_size(s, &ww, &wh);
    if (ww <= 0) ww = CONSOLE_W;
    if (wh <= 0) wh = CONSOLE_H;
    // Upright: a landscape band, at least one line high (a 1 x 2 window gives 0 otherwise).
    if (phone_screen(s) && wh > ww) wh = std::max(1, (int)((s64)ww * 3 / 4));
    int k = mivo_settings_drawn_render_scale(s);
    s64 cap = side_cap(s);
    if (s->display.aspect == MIVO_ASPECT_4_3) return framebuffer_4_3(s, wh, k, cap);
    return framebuffer_fill(s, ww, wh, k, cap);
}

void recompute_framebuffer(mivo_settings *s) {
    mivo_resolution r = framebuffer_size(s);
    if (r.width == s->resolution.width && r.height == s->resolution.height) return;
    s->resolution = r;
    changed(s, MIVO_SETTING_RESIZE | MIVO_SETTING_REPROJECT);
}

bool make_custom(mivo_settings *s) {
    if (s->display.preset == MIVO_PRESET_PS1_CUSTOM || s->applying_preset || s->display.preset == MIVO_PRESET_CUSTOM)
        return false;
    s->display.preset = MIVO_PRESET_CUSTOM;
    return true;
}

bool phone(const mivo_settings *s) { return s && s->mobile != 0 && !s->desktop_mode; }

bool original_look(const mivo_settings *s) {
    return s && (s->display.preset == MIVO_PRESET_ORIGINAL ||
                 s->display.preset == MIVO_PRESET_PS1_CUSTOM);
}

preset_values current_values(const mivo_settings *s) {
    const mivo_display_options &d = s->display;
    return {s->render_scale, s->present_mode, d.filter,   d.ps1_colour, d.aspect,  d.projection,
            d.depth,         d.texturing,     d.fog,      d.lighting,   d.renderer};
}

bool matches_preset(const mivo_settings *s, int preset) {
    if (!s || (preset != MIVO_PRESET_ORIGINAL && preset != MIVO_PRESET_ENHANCED &&
               preset != MIVO_PRESET_PERFORMANCE))
        return false;
    const preset_values &row = PRESETS[preset];
    preset_values v = current_values(s);
    int renderer = preset == MIVO_PRESET_ENHANCED ? g_enhanced_renderer : row.renderer;
    // Only ORIGINAL fixes the filter; the modern presets leave it to the user.
    return v.render_scale == row.render_scale && v.present_mode == row.present_mode &&
           (preset != MIVO_PRESET_ORIGINAL || v.filter == row.filter) &&
           v.ps1_colour == row.ps1_colour && v.aspect == row.aspect &&
           v.projection == row.projection && v.depth == row.depth &&
           v.texturing == row.texturing && v.fog == row.fog && v.lighting == row.lighting &&
           v.renderer == renderer;
}

bool icon_layout_put(mivo_settings *s, const char *brand, const char *layout) {
    if (!s || !brand || !layout || !brand[0]) return false;
    if (strlen(brand) >= MIVO_ICON_NAME || strlen(layout) >= MIVO_ICON_NAME) return false;
    mivo_icon_layout *entry = nullptr;
    for (mivo_icon_layout &e : s->icon_layout)
        if (strcmp(e.brand, brand) == 0) {
            entry = &e;
            break;
        }
    if (!entry)
        for (mivo_icon_layout &e : s->icon_layout)
            if (!e.brand[0]) {
                entry = &e;
                break;
            }
    if (!entry) entry = &s->icon_layout[MIVO_ICON_LAYOUTS - 1];
    if (strcmp(entry->brand, brand) == 0 && strcmp(entry->layout, layout) == 0) return false;
    memset(entry, 0, sizeof *entry);
    memcpy(entry->brand, brand, strlen(brand));
    memcpy(entry->layout, layout, strlen(layout));
    return true;
}

}  // namespace settings_internal

// ---- Object ----------------------------------------------------------------------------------

mivo_settings *mivo_settings_create(void) {
    mivo_settings *s = (mivo_settings *)mivo_calloc(1, sizeof *s);
    if (!s) return nullptr;
    set_defaults(s);
    s->resolution = framebuffer_size(s);  // a fresh object has nothing pending
    return s;
}

void mivo_settings_destroy(mivo_settings *s) {
    if (!s) return;
    mivo_settings_destroy(s->held);
    mivo_free(s);
}

mivo_settings *mivo_settings_clone(const mivo_settings *s) {
    if (!s) return nullptr;
    mivo_settings *c = (mivo_settings *)mivo_alloc(sizeof *c);
    if (!c) return nullptr;
    memcpy(c, s, sizeof *c);
    c->held = nullptr;
    c->handler = nullptr;
    c->handler_user = nullptr;
    c->changes = 0;
    return c;
}

mivo_settings *mivo_settings_defaults(const mivo_settings *like) {
    if (!like) return nullptr;
    mivo_settings *fresh = mivo_settings_create();
    mivo_settings *c = fresh ? mivo_settings_clone(like) : nullptr;
    if (!c) {
        mivo_settings_destroy(fresh);
        return nullptr;
    }
    copy_file_fields(c, fresh);
    mivo_settings_copy_system(c, fresh);
    c->display.dither = original_look(c) ? 1 : 0;
    if (like->mobile) c->mobile_renderer = fresh->mobile_renderer;
    mivo_settings_destroy(fresh);
    return c;
}

// ---- Change protocol -------------------------------------------------------------------------

void mivo_settings_set_change_handler(mivo_settings *s, mivo_settings_handler handler, void *user) {
    if (!s) return;
    s->handler = handler;
    s->handler_user = handler ? user : nullptr;
}

int mivo_settings_take_changes(mivo_settings *s) {
    if (!s) return 0;
    int c = s->changes;
    s->changes = 0;
    return c;
}

u32 mivo_settings_revision(const mivo_settings *s) { return s ? s->revision : 0; }

// ---- Held copy -------------------------------------------------------------------------------

void mivo_settings_hold(mivo_settings *s) {
    if (s && !s->held) s->held = mivo_settings_clone(s);
}

bool mivo_settings_held(const mivo_settings *s) { return s && s->held; }

mivo_settings *mivo_settings_commit_held(mivo_settings *s) {
    if (!s) return nullptr;
    mivo_settings_destroy(s->held);
    s->held = nullptr;
    return s;
}

void mivo_settings_revert_held(mivo_settings *s) {
    if (!s || !s->held) return;
    mivo_settings *held = s->held;
    s->held = nullptr;
    mivo_settings_copy_system(s, held);
    mivo_settings_destroy(held);
}

mivo_settings *mivo_settings_saved_view(const mivo_settings *s) {
    if (!s || !s->held) return nullptr;
    mivo_settings *view = mivo_settings_clone(s);
    if (view) mivo_settings_copy_system(view, s->held);
    return view;
}

// ---- Copies and comparisons --------------------------------------------------------------------

void mivo_settings_follow_system(mivo_settings *opened, mivo_settings *staged, const mivo_settings *live) {
    if (!opened || !staged || !live || opened == staged) return;
    // The live field at the place `o` stands in `opened`: the three are records of one type.
    const char *const base = (const char *)opened;
    auto follow = [&](void *o, void *st, size_t n) {
        const void *l = (const char *)live + ((const char *)o - base);
        if (memcmp(st, o, n) == 0) memcpy(st, l, n);  // a value the player left: the live one
        memcpy(o, l, n);
    };
    auto one = [&](int &o, int &st) { follow(&o, &st, sizeof o); };
    graphics_values(*opened, *staged, one);
    system_ints(*opened, *staged, one);
    follow(opened->window_by_type, staged->window_by_type, sizeof opened->window_by_type);
    follow(&opened->before_preset, &staged->before_preset, sizeof opened->before_preset);
    follow(opened->ps1_custom, staged->ps1_custom, sizeof opened->ps1_custom);
    follow(&opened->ps1_custom_valid, &staged->ps1_custom_valid, sizeof opened->ps1_custom_valid);
    follow(opened->icon_brand, staged->icon_brand, sizeof opened->icon_brand);
    follow(opened->icon_brand_before, staged->icon_brand_before, sizeof opened->icon_brand_before);
    follow(opened->icon_layout, staged->icon_layout, sizeof opened->icon_layout);
    follow(&opened->present_chosen, &staged->present_chosen, sizeof opened->present_chosen);
    follow(&opened->orientation, &staged->orientation, sizeof opened->orientation);
    recompute_framebuffer(opened);
    recompute_framebuffer(staged);
}

void mivo_settings_copy_graphics(mivo_settings *dst, const mivo_settings *src) {
    if (!dst || !src || dst == src) return;
    bool restart = dst->display.renderer != src->display.renderer ||
                   dst->mobile_renderer != src->mobile_renderer;
    graphics_values(*dst, *src, [](int &d, const int &v) { d = v; });
    memcpy(dst->window_by_type, src->window_by_type, sizeof dst->window_by_type);
    dst->before_preset = src->before_preset;
    memcpy(dst->ps1_custom, src->ps1_custom, sizeof dst->ps1_custom);
    dst->ps1_custom_valid = src->ps1_custom_valid;
    changed(dst, MIVO_SETTING_RESIZE | MIVO_SETTING_REPROJECT | (restart ? MIVO_SETTING_RESTART : 0));
    recompute_framebuffer(dst);
}

void mivo_settings_copy_system(mivo_settings *dst, const mivo_settings *src) {
    if (!dst || !src || dst == src) return;
    system_ints(*dst, *src, [](int &d, const int &v) { d = v; });
    memcpy(dst->icon_brand, src->icon_brand, sizeof dst->icon_brand);
    memcpy(dst->icon_brand_before, src->icon_brand_before, sizeof dst->icon_brand_before);
    memcpy(dst->icon_layout, src->icon_layout, sizeof dst->icon_layout);
    dst->present_chosen = src->present_chosen;
    mivo_settings_set_orientation(dst, src->orientation);
    mivo_settings_copy_graphics(dst, src);
}

bool mivo_settings_graphics_equal(const mivo_settings *a, const mivo_settings *b) {
    if (!a || !b) return !a && !b;
    bool equal = true;
    graphics_values(*a, *b, [&](const int &x, const int &y) { equal = equal && x == y; });
    return equal;
}

bool mivo_settings_system_equal(const mivo_settings *a, const mivo_settings *b) {
    if (!a || !b) return !a && !b;
    bool equal = mivo_settings_graphics_equal(a, b);
    system_ints(*a, *b, [&](const int &x, const int &y) { equal = equal && x == y; });
    return equal && strcmp(a->icon_brand, b->icon_brand) == 0 &&
           memcmp(a->icon_layout, b->icon_layout, sizeof a->icon_layout) == 0 &&
           a->orientation == b->orientation;
}

u32 mivo_settings_fold(const mivo_settings *s, u32 h) {
    return s ? mivo_fnv(h, s, sizeof *s) : h;
}

// ---- Orientation and touch blocks ------------------------------------------------------------

void mivo_settings_set_orientation(mivo_settings *s, int o) {
    if (!s || o < MIVO_ORIENT_LANDSCAPE || o > MIVO_ORIENT_PORTRAIT || o == s->orientation) return;
    s->orientation = o;
    // Upright, the controls cannot be hidden: they are the only input.
    if (o == MIVO_ORIENT_PORTRAIT && s->display.touch_buttons == MIVO_TOUCH_HIDE)
        s->display.touch_buttons = MIVO_TOUCH_SHOW;
    changed(s, MIVO_SETTING_ORIENT);
}

void mivo_settings_touch_block(const mivo_settings *s, int upright, int block, float v[3]) {
    if (!v) return;
    if (!s || block < 0 || block >= MIVO_TOUCH_BLOCKS) {
        v[0] = v[1] = v[2] = 0.0f;
        return;
    }
    const float *b = s->touch_block[upright ? 1 : 0][block];
    for (int i = 0; i < 3; i++) v[i] = b[i];
}

void mivo_settings_set_touch_block(mivo_settings *s, int upright, int block, const float v[3]) {
    if (!s || !v || block < 0 || block >= MIVO_TOUCH_BLOCKS) return;
    float *b = s->touch_block[upright ? 1 : 0][block];
    // A block with a non-finite value reads as not placed (all zero), not as a clamped corner.
    bool finite = std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]);
    for (int i = 0; i < 3; i++) b[i] = !finite ? 0.0f : v[i] > 1.0f ? 1.0f : v[i] > 0.0f ? v[i] : 0.0f;
}

// ---- Framebuffer -----------------------------------------------------------------------------

bool mivo_settings_resolution(const mivo_settings *s, int *w, int *h) {
    if (!s) return false;
    if (w) *w = s->resolution.width;
    if (h) *h = s->resolution.height;
    return true;
}

void mivo_settings_window_size(const mivo_settings *s, int *w, int *h) {
    if (!s) return;
    mivo_resolution r = s->window;
    if (s->output == MIVO_OUTPUT_DEVICE) {
        r = s->desktop;
    } else if (s->output == MIVO_OUTPUT_PRESENTATION) {
        if (s->mobile) {
            r = s->desktop;
            for (int i = 0; i < s->mode_count; i++)
                if (s->modes[i].width == s->output_res.width &&
                    s->modes[i].height == s->output_res.height) {
                    r = s->output_res;
                    break;
                }
        }
    } else if (s->window_type == MIVO_WINDOW_TYPE_BORDERLESS) {
        r = s->desktop;
    }
    if (w) *w = r.width;
    if (h) *h = r.height;
}

int mivo_settings_frame_limit(const mivo_settings *s) {
    return s ? side_cap(s) : MIVO_FRAME_SIDE_MAX;
}

void mivo_settings_set_frame_limit(mivo_settings *s, int side) {
    if (!s || side < 0 || side == s->frame_limit) return;
    s->frame_limit = side;
    recompute_framebuffer(s);
}

int mivo_settings_drawn_render_scale(const mivo_settings *s) {
    if (!s) return 1;
    if (phone_screen(s) && !original_look(s)) return 0;
    int scale = s->render_scale;
    if (s->display.renderer == MIVO_RENDERER_GL || s->display.renderer == MIVO_RENDERER_VULKAN)
        return scale;
    // The software renderers draw at most twice the console's lines.
    if (scale != 0) return scale < 2 ? scale : 2;
    int h = 0;
    mivo_settings_window_size(s, nullptr, &h);
    return h > 2 * CONSOLE_H ? 2 : 0;
}

int mivo_settings_drawn_match_times(const mivo_settings *s) {
    return phone(s) && !original_look(s) ? s->match_times : 1;
}

int mivo_settings_match_lines(int screen, int times) {
    if (screen <= 0) return 1;
    s64 lines;
    if (times != 0) {
        lines = (s64)screen * (times < 0 ? 1 : times);
    } else {
        lines = std::min<s64>(2 * (s64)screen, MIVO_MATCH_AUTO_LINES);
        if (lines < screen) lines = screen;
    }
    return lines > std::numeric_limits<int>::max() ? std::numeric_limits<int>::max() : (int)lines;
}

int mivo_display_aspect_of(int w, int h) {
    if (w <= 0 || h <= 0) return -1;
    float r = (float)w / (float)h;
    float best = ASPECT_TOLERANCE;
    int found = -1;
    for (int i = 0; i < MIVO_DISPLAY_ASPECTS; i++) {
        float d = std::fabs(r / RATIO[i] - 1.0f);
        if (d <= best) {
            best = d;
            found = i;
        }
    }
    return found;
}

int mivo_settings_enhanced_renderer(void) { return g_enhanced_renderer; }
