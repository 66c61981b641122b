// volume_bar.cpp -- the volume overlay.
#include "ui/volume_bar.h"

#include "gfx/draw2d.h"
#include "platform/sdl.h"

#include <algorithm>

namespace {

// Shows a volume level as a bar that slides in from the top, stays for a while and slides out
// again. Showing a level records it with its time in one shared state, and each draw derives the
// bar's height from that state and the current time, so no separate animation step is needed. A
// draw that comes after the display time has run out clears the state.
struct volume_state {
    int level = 0;  // the level shown, 0..max
    int max = 0;    // the number of steps
    u64 at = 0;     // the last change; 0 = not shown
    u64 in_at = 0;  // the start of the current slide-in
};

volume_state g_vol;

constexpr u64 SHOWN = MIVO_VOLUME_BAR_US, SLIDE = MIVO_VOLUME_SLIDE_US;
constexpr f32 SLIDE_F = (f32)MIVO_VOLUME_SLIDE_US, RISE = (f32)MIVO_VOLUME_SLIDE_PX;

}  // namespace

// Returns how far the bar is raised: 0 is fully in place, 1 is fully withdrawn. The slide-in is
// tested first and runs from in_at, while the slide-out fills the last SLIDE of the time since the
// last change.
f32 mivo_volume_bar_offset(u64 now) {
    if (!g_vol.at || now < g_vol.at) return g_vol.at ? 0.0f : 1.0f;
    u64 age = now - g_vol.at, in_age = now >= g_vol.in_at ? now - g_vol.in_at : 0;
    if (age >= SHOWN) return 1.0f;
    if (in_age < SLIDE) return 1.0f - (f32)in_age / SLIDE_F;
    const u64 out_from = SHOWN - SLIDE;
    if (age > out_from) return (f32)(age - out_from) / SLIDE_F;
    return 0.0f;
}

void mivo_volume_bar_show_at(int level, int max, u64 now) {
    bool showing = g_vol.at && now >= g_vol.at && now - g_vol.at < SHOWN;
    if (showing) {
        // Keep the current height: a new slide-in starts where the bar is.
        f32 o = mivo_volume_bar_offset(now);
        // Backdating the start reproduces the current offset: at 0.25 the slide counts as three
        // quarters done. A bar already in place gets a full SLIDE and does not move.
        u64 back = (u64)((1.0f - o) * SLIDE_F);
        g_vol.in_at = now >= back ? now - back : 0;
    } else {
        g_vol.in_at = now;
    }
    // The maximum is settled first because it is the upper bound of the clamp below, which must
    // not be under 0.
    g_vol.max = std::max(max, 0);
    g_vol.level = std::clamp(level, 0, g_vol.max);
    g_vol.at = now ? now : 1;  // 0 means hidden
}

void mivo_volume_bar_show(int level, int max) { mivo_volume_bar_show_at(level, max, mivo_platform_micros()); }

void mivo_volume_bar_reset(void) { g_vol = volume_state{}; }

void mivo_volume_bar_draw_at(mivo_renderer *r, int layer_w, int layer_h, u64 now) {
    if (!r || !g_vol.at || g_vol.max <= 0) return;
    if (now >= g_vol.at && now - g_vol.at >= SHOWN) {
        g_vol.at = 0;
        return;
    }
    // Without a layer size, or when the layer cannot be started, the bar is drawn straight to the
    // view, and the closing call is skipped.
    bool layer = layer_w > 0 && mivo_gfx_screen_begin(r, layer_w, layer_h);
    f32 E = (f32)(layer ? layer_w : mivo_gfx_width(r));
    f32 Y = (f32)((layer ? 0 : mivo_gfx_view_top(r)) + 6);
    Y -= RISE * mivo_volume_bar_offset(now);
    f32 pw = std::min(E / 3, 150.0f), x = (E - pw) / 2;
    mivo_fill_box(r, {x, Y, x + pw, Y + 14}, mivo_rgb(0x101018), 0, MIVO_BLEND_AVG);
    // The speaker: its magnet, its cone and, when silent, the stroke through it.
    mivo_fill_box(r, {x + 6, Y + 5, x + 9, Y + 9}, mivo_rgb(0xE0E0E0));
    f32 cx[4] = {x + 9, x + 14, x + 14, x + 9}, cy[4] = {Y + 5, Y + 2, Y + 12, Y + 9};
    mivo_fill_poly(r, 4, cx, cy, mivo_rgb(0xE0E0E0));
    if (g_vol.level == 0) {
        f32 sx[4] = {x + 5, x + 6, x + 16, x + 15}, sy[4] = {Y + 1, Y, Y + 13, Y + 14};
        mivo_fill_poly(r, 4, sx, sy, mivo_rgb(0xFF4040));
    }
    // The track leaves 20 on the left for the speaker and 6 on the right, so a bar 150 wide has a
    // track of 124.
    f32 tw = pw - 26, step = tw / (f32)g_vol.max;
    mivo_fill_box(r, {x + 20, Y + 5, x + 20 + tw, Y + 9}, mivo_rgb(0x404050));
    if (g_vol.level > 0)
        mivo_fill_box(r, {x + 20, Y + 5, x + 20 + g_vol.level * tw / g_vol.max, Y + 9}, mivo_rgb(0xF0F0F0));
    // Marks are drawn over the filled part to split it into steps, but only where a step is at
    // least 4 wide: on a track of 124, 16 steps are 7.75 each and get marks, 32 steps are 3.875
    // and get none.
    if (step >= 4 && g_vol.max > 1)
        for (int k = 1; k < g_vol.max; k++) {
            f32 mx = x + 20 + k * step - 0.5f;
            mivo_fill_box(r, {mx, Y + 5, mx + 1, Y + 9}, mivo_rgb(0x101018));
        }
    if (layer) mivo_gfx_screen_end(r);
}

void mivo_volume_bar_draw(mivo_renderer *r, int layer_w, int layer_h) {
    mivo_volume_bar_draw_at(r, layer_w, layer_h, mivo_platform_micros());
}
