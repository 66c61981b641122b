// display_modes.cpp -- window choices from the display's modes, the window kept to those
// choices, output modes, and the frame rates offered and run at.
#include "settings/display_modes.h"

#include "settings/settings_private.h"
#include "game/region.h"

#include <algorithm>
#include <cstdlib>

using namespace settings_internal;

namespace {

// The sizes offered when the display reports no modes, in the order they are considered.
constexpr mivo_resolution FALLBACK_MODES[] = {
    {3840, 2160}, {3440, 1440}, {2560, 1600}, {2560, 1440}, {2560, 1080}, {1920, 1200},
    {1920, 1080}, {1680, 1050}, {1600, 1200}, {1600, 900},  {1440, 1080}, {1440, 900},
    {1366, 768},  {1280, 1024}, {1280, 960},  {1280, 800},  {1280, 720},  {1024, 768},
    {800, 600},   {640, 480},   {3840, 1080},
};

// The standard refresh rates filled in below the display's highest.
constexpr int CAP_RATES[] = {60, 90, 120, 144, 165, 240};
// Offered when the display reports no rate.
constexpr int DEFAULT_RATES[] = {60, 90, 120, 144};
// Below this a display is a 50 Hz one; at or above, slower rates are not offered.
constexpr int SLOW_RATE = 55;

// A rate list being built: ascending, without repeats, at most `room` entries.
struct rate_list {
    int *out;   // the caller's array
    int n;      // entries so far
    int room;   // entries allowed (one place of the caller's is kept for the unlimited 0)

    void add(int rate) {
        if (n >= room) return;
        int i = 0;
        while (i < n && out[i] < rate) i++;
        if (i < n && out[i] == rate) return;
        std::copy_backward(out + i, out + n, out + n + 1);
        out[i] = rate;
        n++;
    }

    bool has(int rate) const { return std::find(out, out + n, rate) != out + n; }

    int top() const { return n > 0 ? out[n - 1] : 0; }

    void drop_below(int rate) {
        int *kept = std::remove_if(out, out + n, [rate](int r) { return r < rate; });
        n = (int)(kept - out);
    }
};

bool same_size(const mivo_resolution &a, const mivo_resolution &b) {
    return a.width == b.width && a.height == b.height;
}

s64 area(const mivo_resolution &r) { return (s64)r.width * r.height; }

// Whether a size of the display may be offered as a window size.
bool offered(const mivo_settings *s, const mivo_resolution &r) {
    if (s->output != MIVO_OUTPUT_PRESENTATION &&
        mivo_display_aspect_of(r.width, r.height) != s->display_aspect)
        return false;
    // A window on the desktop must fit inside it with room for its frame.
    if (s->output == MIVO_OUTPUT_DESKTOP && s->window_type == MIVO_WINDOW_TYPE_WINDOWED &&
        (r.width >= s->desktop.width || r.height >= s->desktop.height))
        return false;
    return true;
}

// The size the offered rates are for.
mivo_resolution rate_size(const mivo_settings *s) {
    if (s->output == MIVO_OUTPUT_DEVICE ||
        (s->output == MIVO_OUTPUT_DESKTOP && s->window_type != MIVO_WINDOW_TYPE_FULLSCREEN))
        return s->desktop;
    mivo_resolution r{};
    mivo_settings_window_size(s, &r.width, &r.height);
    return r;
}

void add_mode_rates(const mivo_settings *s, rate_list *list, const mivo_resolution *size) {
    for (int i = 0; i < s->mode_count; i++) {
        const mivo_display_mode &m = s->modes[i];
        if (m.hz <= 0) continue;
        if (size && size->width != 0 && (m.width != size->width || m.height != size->height))
            continue;
        list->add(m.hz);
    }
}

}  // namespace

void settings_internal::fit_window_to_choices(mivo_settings *s) {
    mivo_resolution choices[MIVO_DISPLAY_MODES_MAX];
    int n = mivo_settings_window_choices(s, choices, MIVO_DISPLAY_MODES_MAX);
    for (int i = 0; i < n; i++)
        if (same_size(choices[i], s->window)) return;
    if (n > 0) s->window = choices[0];
}

// ---- Display facts ---------------------------------------------------------------------------

void mivo_settings_set_display_modes(mivo_settings *s, const mivo_display_mode *modes, int n,
                                     int desktop_w, int desktop_h) {
    if (!s) return;
    s->mode_count = 0;
    for (int i = 0; modes && i < n && s->mode_count < MIVO_DISPLAY_MODES_MAX; i++) {
        const mivo_display_mode &m = modes[i];
        if (m.width <= 0 || m.height <= 0) continue;
        auto same = [&](const mivo_display_mode &k) {
            return k.width == m.width && k.height == m.height && k.hz == m.hz;
        };
        if (std::any_of(s->modes, s->modes + s->mode_count, same)) continue;
        s->modes[s->mode_count++] = m;
    }
    if (desktop_w > 0 && desktop_h > 0) s->desktop = {desktop_w, desktop_h};
    // On the desktop a window size of the player's own stays, unless the display cannot hold it
    // (a damaged or foreign settings file): then it takes the largest size offered.
    const bool beyond = s->desktop.width > 0 && s->desktop.height > 0 &&
                        (s->window.width > s->desktop.width || s->window.height > s->desktop.height);
    if (s->output != MIVO_OUTPUT_DESKTOP || beyond) fit_window_to_choices(s);
    mivo_resolution choices[MIVO_DISPLAY_MODES_MAX];
    if (beyond && mivo_settings_window_choices(s, choices, MIVO_DISPLAY_MODES_MAX) == 0) {
        s->window.width = std::min(s->window.width, s->desktop.width);
        s->window.height = std::min(s->window.height, s->desktop.height);
    }
    recompute_framebuffer(s);
}

void mivo_settings_set_output(mivo_settings *s, int output) {
    if (!s || output < MIVO_OUTPUT_DESKTOP || output > MIVO_OUTPUT_PRESENTATION ||
        output == s->output)
        return;
    s->output = output;
    fit_window_to_choices(s);
    changed(s, MIVO_SETTING_RESIZE);
    recompute_framebuffer(s);
}

int mivo_settings_output(const mivo_settings *s) { return s ? s->output : 0; }

void mivo_settings_set_external(mivo_settings *s, const mivo_display_mode *, int count) {
    if (s) s->external_count = count > 0 ? count : 0;
}

int mivo_settings_external_count(const mivo_settings *s) { return s ? s->external_count : 0; }

bool mivo_settings_extend(const mivo_settings *s) {
    return s && s->external_count > 0 && s->display.display_out == MIVO_DISPLAY_OUT_EXTEND;
}

// ---- Window ----------------------------------------------------------------------------------

int mivo_settings_window_type(const mivo_settings *s) {
    if (!s) return 0;
    if (s->output == MIVO_OUTPUT_DEVICE) return MIVO_WINDOW_TYPE_BORDERLESS;
    if (s->output == MIVO_OUTPUT_PRESENTATION) return MIVO_WINDOW_TYPE_FULLSCREEN;
    return s->window_type;
}

void mivo_settings_set_window_type(mivo_settings *s, int type) {
    if (!s || type < 0 || type > MIVO_WINDOW_TYPE_FULLSCREEN || type == s->window_type) return;
    s->window_by_type[s->window_type] = s->window;
    s->window_type = type;
    const mivo_resolution &remembered = s->window_by_type[type];
    if (remembered.width > 0 && remembered.height > 0) s->window = remembered;
    fit_window_to_choices(s);
    s->window_by_type[type] = s->window;
    changed(s, MIVO_SETTING_RESIZE);
    recompute_framebuffer(s);
}

void mivo_settings_set_window_size(mivo_settings *s, int w, int h) {
    if (!s || w < 1 || h < 1 || (w == s->window.width && h == s->window.height)) return;
    s->window = {w, h};
    if (s->window_type >= 0 && s->window_type <= MIVO_WINDOW_TYPE_FULLSCREEN)
        s->window_by_type[s->window_type] = s->window;
    changed(s, MIVO_SETTING_RESIZE);
    recompute_framebuffer(s);
}

bool mivo_settings_window_place(const mivo_settings *s, int *x, int *y) {
    if (!s || !s->window_placed) return false;
    if (x) *x = s->window_x;
    if (y) *y = s->window_y;
    return true;
}

void mivo_settings_set_window_place(mivo_settings *s, int x, int y) {
    if (!s || std::abs(x) > MIVO_WINDOW_PLACE_MAX || std::abs(y) > MIVO_WINDOW_PLACE_MAX) return;
    if (s->window_placed && x == s->window_x && y == s->window_y) return;
    s->window_x = x, s->window_y = y, s->window_placed = true;
    changed(s, MIVO_SETTING_NONE);
}

bool mivo_settings_window_maximised(const mivo_settings *s) { return s && s->window_maximised; }

void mivo_settings_set_window_maximised(mivo_settings *s, bool on) {
    if (!s || s->window_maximised == on) return;
    s->window_maximised = on;
    changed(s, MIVO_SETTING_NONE);
}

int mivo_settings_display_aspect(const mivo_settings *s) { return s ? s->display_aspect : 0; }

void mivo_settings_set_display_aspect(mivo_settings *s, int aspect) {
    if (!s || aspect < 0 || aspect >= MIVO_DISPLAY_ASPECTS || aspect == s->display_aspect) return;
    s->display_aspect = aspect;
    // All choices are gathered: the largest is known only once they are sorted.
    mivo_resolution choices[MIVO_DISPLAY_MODES_MAX];
    if (mivo_settings_window_choices(s, choices, MIVO_DISPLAY_MODES_MAX) > 0)
        mivo_settings_set_window_size(s, choices[0].width, choices[0].height);
    changed(s, MIVO_SETTING_NONE);
}

int mivo_settings_window_choices(const mivo_settings *s, mivo_resolution *out, int max) {
    if (!s || !out || max <= 0) return 0;
    if (s->output == MIVO_OUTPUT_DEVICE ||
        (s->output == MIVO_OUTPUT_DESKTOP && s->window_type == MIVO_WINDOW_TYPE_BORDERLESS)) {
        out[0] = s->desktop;
        return 1;
    }
    int n = 0;
    auto take = [&](const mivo_resolution &r) {
        if (n >= max || !offered(s, r)) return;
        if (std::any_of(out, out + n, [&](const mivo_resolution &k) { return same_size(k, r); }))
            return;
        out[n++] = r;
    };
    // A display that reports no mode, or only modes no framed window on its desktop can take
    // (its native one alone), is offered the common sizes.
    bool windows_fit = false;
    for (int i = 0; i < s->mode_count; i++) {
        take({s->modes[i].width, s->modes[i].height});
        windows_fit = windows_fit || (s->modes[i].width < s->desktop.width && s->modes[i].height < s->desktop.height);
    }
    if (n == 0 && !windows_fit)
        for (const mivo_resolution &r : FALLBACK_MODES) take(r);
    std::stable_sort(out, out + n, [](const mivo_resolution &a, const mivo_resolution &b) {
        return area(a) > area(b);
    });
    return n;
}

void mivo_settings_output_res(const mivo_settings *s, int *w, int *h) {
    if (w) *w = s ? s->output_res.width : 0;
    if (h) *h = s ? s->output_res.height : 0;
}

void mivo_settings_set_output_res(mivo_settings *s, int w, int h) {
    if (!s) return;
    mivo_resolution r{w > 0 ? w : 0, h > 0 ? h : 0};
    if (same_size(r, s->output_res)) return;
    s->output_res = r;
    recompute_framebuffer(s);
    changed(s, MIVO_SETTING_NONE);
}

// ---- Frame rates -----------------------------------------------------------------------------

int mivo_settings_rate_choices(const mivo_settings *s, int *out, int max) {
    if (!s || !out || max <= 0) return 0;
    rate_list list{out, 0, max - 1};
    if (s->mode_count > 0) {
        mivo_resolution size = rate_size(s);
        add_mode_rates(s, &list, &size);
        if (list.n == 0) add_mode_rates(s, &list, nullptr);
    }
    if (list.n == 0)
        for (int r : DEFAULT_RATES) list.add(r);
    int top = list.top();
    for (int r : CAP_RATES)
        if (r < top) list.add(r);
    if (top >= SLOW_RATE) list.drop_below(SLOW_RATE);
    if (s->display.preset == MIVO_PRESET_ORIGINAL) {
        // The console's look runs at the console's rate.
        out[0] = list.has(60) ? 60 : top;
        return 1;
    }
    if (top >= SLOW_RATE) list.add(MIVO_RENDER_RATE_HALF);
    int full = list.n - (list.has(MIVO_RENDER_RATE_HALF) ? 1 : 0);
    if (full >= 2 && !s->mobile) out[list.n++] = MIVO_RENDER_RATE_MAX;
    return list.n;
}

int mivo_settings_render_rate(const mivo_settings *s) {
    return s ? s->display.render_rate : mivo_region_hz();
}

int mivo_settings_render_hz(const mivo_settings *s) {
    if (!s) return mivo_region_hz();
    int choices[MIVO_RENDER_RATES_MAX];
    int n = mivo_settings_rate_choices(s, choices, MIVO_RENDER_RATES_MAX);
    if (n <= 0) return s->display.render_rate;
    if (n == 1) return choices[0];
    int want = s->display.render_rate;
    if (want == MIVO_RENDER_RATE_MAX) return choices[n - 1];
    if (choices[n - 1] == MIVO_RENDER_RATE_MAX) n--;  // the unlimited entry is set aside
    int best = -1, lowest = -1;
    for (int i = 0; i < n; i++) {
        int c = choices[i];
        // The half rate is run only when it is asked for by name.
        if (c == MIVO_RENDER_RATE_HALF && want != MIVO_RENDER_RATE_HALF) continue;
        if (lowest < 0) lowest = c;
        if (c <= want) best = c;
    }
    return best >= 0 ? best : lowest >= 0 ? lowest : choices[0];
}

bool mivo_settings_lock_rate(const mivo_settings *s) {
    if (!s || !s->display.lock_rate) return false;
    int choices[MIVO_RENDER_RATES_MAX];
    int n = mivo_settings_rate_choices(s, choices, MIVO_RENDER_RATES_MAX);
    return std::find(choices, choices + n, mivo_region_hz()) != choices + n;
}

bool mivo_settings_vsync(const mivo_settings *s) {
    if (!s) return false;
    if (s->mobile) return true;
    if (mivo_settings_render_hz(s) == MIVO_RENDER_RATE_MAX) return false;
    return s->display.vsync != 0;
}
