// settings_push.cpp -- the settings compared with the values last handed over, and each changed
// value handed to its owner.
#include "shell/settings_push.h"

#include "battle/state.h"
#include "effects/shaders.h"
#include "gfx/gfx.h"
#include "model/scene.h"
#include "platform/sdl.h"
#include "settings/display_modes.h"
#include "settings/settings.h"
#include "settings/settings_access.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

const f32 ASPECT_4_3 = 4.0f / 3.0f;

} // namespace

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

void mivo_shell_settings_push(mivo_shell_settings_pushed *pushed, const mivo_settings *s, const mivo_shell_settings_owners *to,
                        bool all) {
    if (!pushed || !s || !to) return;
    mivo_shell_settings_pushed &p = *pushed;
    // Records `now` in `kept` and answers whether the owner must be told: a new value, or an
    // owner that has not been handed its values yet.
    auto changed = [all](bool valid, int &kept, int now) {
        const bool tell = all || !valid || kept != now;
        kept = now;
        return tell;
    };
    // Another platform, renderer, scene or battle than the last one is new and takes every value.
    const bool same_plat = p.plat == to->plat, same_r = p.r == to->r, same_scene = p.scene == to->scene;
    const bool same_battle = p.battle == to->battle && to->battle && to->battle->settings_taken;
    p.plat = to->plat, p.r = to->r, p.scene = to->scene, p.battle = to->battle;
    const mivo_shell_settings_run &run = to->run;

    if (changed(p.battle_valid, p.alt_song, mivo_settings_alt_song(s) != 0)) mivo_battle_set_alt_song(p.alt_song != 0);
    if (changed(p.battle_valid, p.intro_poses, mivo_settings_intro_poses(s)))
        mivo_battle_set_intro_poses(p.intro_poses);
    p.battle_valid = true;

    // The shader effects take their choice as a text; one the catalogue lacks chooses nothing.
    // They live for the run and are never made anew with a window or a back end, so even `all`
    // hands the choice only when it changed: an effect whose build failed stays dropped for the
    // run until the player chooses again.
    // Settings that hold no choice leave the effects the one their file gave.
    const char *choice = mivo_settings_shader_choice(s);
    if (mivo_settings_shader_choice_known(s)) {
        if (!p.shaders_valid || strcmp(p.shader_choice, choice) != 0) {
            snprintf(p.shader_choice, sizeof p.shader_choice, "%s", choice);
            mivo_shaders_read_choice(p.shader_choice, strlen(p.shader_choice));
        }
        p.shaders_valid = true;
    }

    if (mivo_battle_state *b = to->battle) {
        if (changed(same_battle, p.press_early, std::clamp(mivo_settings_press_early(s), 0, 5)))
            b->ctx.pad_scan_skip = p.press_early;
        if (changed(same_battle, p.roam, mivo_settings_dancer_roam(s))) b->roam = p.roam;
        if (changed(same_battle, p.no_finale, mivo_settings_fever_skip(s) != 0)) b->no_finale = p.no_finale != 0;
        if (changed(same_battle, p.loss_prompt, mivo_settings_loss_countdown(s) == 0))
            b->loss_prompt = p.loss_prompt != 0;
        b->settings_taken = true;
    }

    if (mivo_platform *plat = to->plat) {
        const bool valid = p.audio_valid && same_plat;
        if (changed(valid, p.mono, mivo_settings_mono(s) != 0)) mivo_platform_set_mono(plat, p.mono != 0);
        if (changed(valid, p.bt_delay, mivo_settings_bt_delay(s))) mivo_platform_set_bluetooth_delay(plat, p.bt_delay);
        if (changed(valid, p.vsync, mivo_settings_vsync(s))) mivo_platform_set_vsync(plat, p.vsync != 0);
        // The loop runs at an offered rate, not at whatever number the file holds.
        if (changed(valid, p.render_rate, mivo_settings_render_hz(s)))
            mivo_platform_set_render_rate(plat, p.render_rate);
        if (changed(valid, p.lock_rate, mivo_settings_lock_rate(s)))
            mivo_platform_lock_to_game_rate(plat, p.lock_rate != 0);
        // The gains: the skip fade over both, the console muting either, the calibration page
        // silencing the music under its claps.
        const int keep = 255 - run.skip_fade;
        const int music = run.mute_music || run.calibrating ? 0 : keep * mivo_settings_music_volume(s) / 255;
        const int sfx = run.mute_sfx ? 0 : keep * mivo_settings_sfx_volume(s) / 255;
        const bool gains = changed(valid, p.music_gain, music);
        if (changed(valid, p.sfx_gain, sfx) || gains) mivo_platform_set_gains(plat, p.music_gain, p.sfx_gain);
        if (changed(valid, p.hush, run.background && mivo_settings_bg_mute(s)))
            mivo_platform_set_hush(plat, p.hush != 0);
    }
    p.audio_valid = to->plat != nullptr;

    if (to->plat && to->window_open) {
        const bool valid = p.window_valid && same_plat;
        if (changed(valid, p.filter, mivo_settings_filter(s))) mivo_platform_set_scale_mode(to->plat, p.filter);
        // The picture's aspect: a flat screen's own, else 4:3 or the whole window (0).
        const f32 aspect = run.flat_aspect > 0     ? run.flat_aspect
                           : mivo_settings_aspect(s) == MIVO_ASPECT_4_3 ? ASPECT_4_3
                                                                        : 0.0f;
        if (all || !valid || p.aspect != aspect) mivo_platform_set_aspect(to->plat, aspect);
        p.aspect = aspect;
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

    if (mivo_scene *sc = to->scene) {
        const bool valid = p.scene_valid && same_scene;
        const bool enhanced = mivo_settings_projection(s) == MIVO_PROJECTION_ENHANCED;
        const int lighting = mivo_settings_lighting(s);
        if (changed(valid, p.persp_texture, mivo_settings_texturing(s) == MIVO_TEXTURING_PERSPECTIVE && enhanced))
            sc->persp_texture = p.persp_texture != 0;
        if (changed(valid, p.light_enabled, lighting != MIVO_LIGHTING_OFF && !run.no_light))
            sc->light_enabled = p.light_enabled != 0;
        if (changed(valid, p.light_model, lighting == MIVO_LIGHTING_SOFT ? 1 : 0)) sc->light_model = p.light_model;
        const bool gpu = run.gpu_mesh_env ? run.gpu_mesh_env == MIVO_GPU_MESH_ON : !mivo_settings_ps1_look(s);
        if (changed(valid, p.gpu_mesh, gpu)) sc->gpu_mesh = p.gpu_mesh != 0;
        if (changed(valid, p.fog, mivo_settings_fog(s) == MIVO_FOG_ORIGINAL && !run.no_fog))
            sc->fog_enabled = p.fog != 0;
    }
    p.scene_valid = to->scene != nullptr;
}
