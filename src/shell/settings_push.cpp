// settings_push.cpp -- the settings compared with the values last handed over, and each changed
// value handed to its owner.
#include "shell/settings_push.h"

#include "battle/state.h"
#include "gfx/gfx.h"
#include "platform/sdl.h"
#include "settings/display_modes.h"
#include "settings/settings.h"
#include "settings/settings_access.h"

int mivo_depth_mode_of(const mivo_settings *s) {
    switch (mivo_settings_depth(s)) {
    case MIVO_DEPTH_KIND_BUFFER:
        return MIVO_DEPTH_BUFFER;
    case MIVO_DEPTH_KIND_REFINED:
        return mivo_settings_projection(s) == MIVO_PROJECTION_ENHANCED ? MIVO_DEPTH_SCENE : MIVO_DEPTH_DANCERS;
    default:
        return MIVO_DEPTH_SORT;
    }
}

void mivo_settings_push(mivo_settings_pushed *pushed, const mivo_settings *s, const mivo_settings_owners *to,
                        bool all) {
    if (!pushed || !s || !to) return;
    mivo_settings_pushed &p = *pushed;
    // Records `now` in `kept` and answers whether the owner must be told: a new value, or an
    // owner that has not been handed its values yet.
    auto changed = [all](bool valid, int &kept, int now) {
        const bool tell = all || !valid || kept != now;
        kept = now;
        return tell;
    };
    // Another platform or renderer than the last one is new and takes every value.
    const bool same_plat = p.plat == to->plat, same_r = p.r == to->r;
    p.plat = to->plat, p.r = to->r;

    if (changed(p.battle_valid, p.alt_song, mivo_settings_alt_song(s) != 0)) mivo_battle_set_alt_song(p.alt_song != 0);
    p.battle_valid = true;

    if (mivo_platform *plat = to->plat) {
        const bool valid = p.audio_valid && same_plat;
        if (changed(valid, p.mono, mivo_settings_mono(s) != 0)) mivo_platform_set_mono(plat, p.mono != 0);
        if (changed(valid, p.bt_delay, mivo_settings_bt_delay(s))) mivo_platform_set_bluetooth_delay(plat, p.bt_delay);
        if (changed(valid, p.vsync, mivo_settings_vsync(s))) mivo_platform_set_vsync(plat, p.vsync != 0);
        if (changed(valid, p.render_rate, mivo_settings_render_rate(s)))
            mivo_platform_set_render_rate(plat, p.render_rate);
        if (changed(valid, p.lock_rate, mivo_settings_lock_rate(s)))
            mivo_platform_lock_to_game_rate(plat, p.lock_rate != 0);
    }
    p.audio_valid = to->plat != nullptr;

    if (to->plat && to->window_open) {
        if (changed(p.window_valid && same_plat, p.filter, mivo_settings_filter(s)))
            mivo_platform_set_scale_mode(to->plat, p.filter);
    }
    p.window_valid = to->plat && to->window_open;

    if (mivo_renderer *r = to->r) {
        const bool valid = p.renderer_valid && same_r;
        if (changed(valid, p.ps1_colour, mivo_settings_ps1_colour(s) != 0))
            mivo_gfx_set_ps1_colour(r, p.ps1_colour != 0);
        if (changed(valid, p.dither, mivo_settings_dither(s) != 0)) mivo_gfx_set_dither(r, p.dither != 0);
        if (changed(valid, p.depth, mivo_depth_mode_of(s))) mivo_gfx_set_depth_mode(r, (mivo_depth_mode)p.depth);
    }
    p.renderer_valid = to->r != nullptr;
}
