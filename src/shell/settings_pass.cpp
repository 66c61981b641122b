// settings_pass.cpp -- the settings' change handler and the settings pass of every iteration:
// the once-a-second timing report, the values pushed into the renderer and scene, the view, the
// frame size and the flat layer for the HUD and menus (see loop.h). Main thread only.
#include "shell/loop.h"

#include "shell/window.h"

#include "app/settings.h"
#include "app/settings_access.h"
#include "gfx/gfx.h"
#include "gfx/gfx_gl.h"
#include "gfx/gfx_vk.h"
#include "model/projection.h"
#include "model/scene.h"
#include "platform/sdl.h"

#include <cmath>
#include <cstdlib>

namespace {

const f32 ASPECT_4_3 = 4.0f / 3.0f;

// Places the view in the renderer's frame and rebuilds the scene's projections.
void apply_view(mivo_renderer *r, mivo_scene *scene, bool perspective, bool enhanced) {
    mivo_view v{};
    mivo_view_for(mivo_gfx_pixel_width(r), mivo_gfx_pixel_height(r), &v);
    mivo_gfx_set_view(r, v.view_w, v.view_h);
    mivo_gfx_set_view_y0(r, -v.y_shift);
    if (!scene) return;
    mivo_projection_destroy(&scene->overlay_projection);
    scene->overlay_projection = enhanced ? mivo_projection_enhanced_overlay() : mivo_projection_overlay();
    scene->overlay_projection.x_shift = v.x_shift;
    mivo_projection_destroy(&scene->projection);
    if (perspective) {
        scene->projection = mivo_projection_perspective_view(0.9f, 1.0f, v.view_w, 256, v.unit_aspect);
    } else {
        scene->projection = enhanced ? mivo_projection_enhanced() : mivo_projection_original();
        scene->projection.x_shift = v.x_shift;
    }
    scene->gte_chain = !perspective && !enhanced;
    scene->camera.gte = scene->gte_chain;
}

// The flat-layer mode from MIVO_FLAT_LAYER: unset or empty automatic (2), "0" off, else on.
int flat_mode_env() {
    const char *v = getenv("MIVO_FLAT_LAYER");
    if (!v || !*v) return 2;
    return v[0] == '0' && !v[1] ? 0 : 1;
}

void timing_report(mivo_app *a, mivo_loop *l, int elapsed) {
    l->t_frames += (u32)(elapsed > 0 ? elapsed : 0);
    if (!l->held) l->t_draws++;
    const double music = a->music ? mivo_music_position(a->music) : -1.0;
    const u32 tick = a->battle ? a->battle->clock.tick : 0;
    if (elapsed > 2)
        mivo_log_at(MIVO_LOG_WARNING, "timing: a stall of %d game frames (battle tick %u, music %.2f s)\n", elapsed,
                    tick, music);
    const u64 now = mivo_platform_micros();
    if (!l->t_second) l->t_second = now;
    if (now - l->t_second < 1000000) return;
    mivo_log("timing: %u ms, %u game frames, %u draws, battle tick %u, music %.2f s\n",
             (unsigned)((now - l->t_second) / 1000), l->t_frames, l->t_draws, tick, music);
    const double draws = l->t_draws ? (double)l->t_draws : 0.0;
    mivo_log("timing: busy avg %.2f max %.2f ms, present avg %.2f max %.2f ms\n",
             draws ? (double)l->tl_busy_us / draws / 1000.0 : 0.0, (double)l->tl_busy_max / 1000.0,
             draws ? (double)l->tl_present_us / draws / 1000.0 : 0.0, (double)l->tl_present_max / 1000.0);
    l->t_frames = l->t_draws = 0;
    l->t_second = now;
    l->tl_busy_us = l->tl_busy_max = l->tl_present_us = l->tl_present_max = 0;
}

// The kind of back end attached to the renderer.
int attached_kind(const mivo_renderer *r) {
    if (mivo_gfx_vk(r)) return MIVO_RENDERER_KIND_VULKAN;
    return mivo_gfx_gl(r) ? MIVO_RENDERER_KIND_GL : MIVO_RENDERER_KIND_SOFTWARE;
}

// The settings ask for another back end: only the active renderer is updated when it is the one
// attached; otherwise the window is reopened for it, else for the one that was attached (whose
// kind the settings take back). Both failing ends the run in order.
void restart_renderer(mivo_app *a) {
    mivo_settings *s = a->settings;
    const int want = mivo_settings_renderer(s), had = attached_kind(a->r);
    if (want == mivo_settings_active_renderer(s)) return;
    if (want == had) {
        mivo_settings_set_active_renderer(s, had);
        return;
    }
    mivo_renderer_close(a);
    if (!mivo_renderer_open(a, want)) {
        mivo_renderer_close(a);
        if (!mivo_renderer_open(a, had)) {
            mivo_log_at(MIVO_LOG_ERROR, "cannot reopen the window\n");
            a->plat->quit = true;
            return;
        }
        mivo_settings_set_renderer(s, had);
    }
    const int now = attached_kind(a->r);
    mivo_settings_set_active_renderer(s, now);
    if (mivo_vk *vk = mivo_gfx_vk(a->r))
        printf("renderer: Vulkan, %s\n", mivo_vk_device_name(vk));
    else
        printf("renderer: %s%s\n", now == MIVO_RENDERER_KIND_GL ? mivo_gl_name(mivo_gfx_gl(a->r)) : "software",
               mivo_present_gl() ? " (presented through GL)" : "");
    mivo_platform_set_scale_mode(a->plat, mivo_settings_filter(s));
}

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

void mivo_flat_layer_size(int pic_w, int pic_h, int fb_w, int fb_h, bool screen_layer, int *w, int *h) {
    *w = *h = 0;
    if (pic_w <= 0 || pic_h <= 0 || (pic_w == fb_w && pic_h == fb_h)) return;
    if (pic_h > MIVO_FLAT_SOFTWARE_LINES && !screen_layer) {
        int k = (pic_h + MIVO_FLAT_SOFTWARE_LINES - 1) / MIVO_FLAT_SOFTWARE_LINES;
        pic_w /= k, pic_h /= k;
        if (pic_w <= 0) return;
    }
    *w = pic_w, *h = pic_h;
}

int mivo_apply_settings(void *user, int flags) {
    mivo_app *a = static_cast<mivo_app *>(user);
    if (!a || !a->settings) return 0;
    const bool enhanced = mivo_settings_projection(a->settings) == MIVO_PROJECTION_ENHANCED;
    if (flags & MIVO_SETTING_RESIZE) {
        int w = a->scr_w, h = a->scr_h;
        mivo_settings_resolution(a->settings, &w, &h);
        mivo_gfx_resize(a->r, w, h);
        apply_view(a->r, a->scene, a->perspective, enhanced);
    } else if (flags & MIVO_SETTING_REPROJECT) {
        apply_view(a->r, a->scene, a->perspective, enhanced);
    }
    return 1;
}

void mivo_loop_settings(mivo_app *a, mivo_loop *l, int elapsed) {
    mivo_settings *s = a->settings;
    if (!s || !a->r) return;
    if (l->timing) timing_report(a, l, elapsed);
    if (l->lang_loaded < 0) l->lang_loaded = mivo_settings_language(s);
    // Values pushed every pass.
    mivo_renderer *r = a->r;
    mivo_gfx_set_ps1_colour(r, mivo_settings_ps1_colour(s) != 0);
    mivo_gfx_set_dither(r, mivo_settings_dither(s) != 0);
    const bool enhanced = mivo_settings_projection(s) == MIVO_PROJECTION_ENHANCED;
    if (mivo_scene *sc = a->scene) {
        sc->persp_texture = mivo_settings_texturing(s) == MIVO_TEXTURING_PERSPECTIVE && enhanced;
        sc->light_enabled = mivo_settings_lighting(s) != MIVO_LIGHTING_OFF;
        sc->light_model = mivo_settings_lighting(s) == MIVO_LIGHTING_SOFT ? 1 : 0;
        sc->gpu_mesh = !mivo_settings_ps1_look(s);
        sc->fog_enabled = mivo_settings_fog(s) == MIVO_FOG_ORIGINAL;
    }
    mivo_settings_set_frame_limit(s, mivo_gfx_max_frame(r));
    mivo_gfx_set_depth_mode(r, (mivo_depth_mode)mivo_depth_mode_of(s));
    mivo_platform *p = a->window_open ? a->plat : nullptr;
    if (p) {
        mivo_platform_set_aspect(p, mivo_settings_aspect(s) == MIVO_ASPECT_4_3 ? ASPECT_4_3 : 0.0f);
        mivo_platform_set_scale_mode(p, mivo_settings_filter(s));
    }
    // Change flags: the handler acted on the resize at once; the window follows here. The
    // orientation of mobile devices has no effect on this platform.
    int flags = mivo_settings_take_changes(s);
    if ((flags & MIVO_SETTING_RESTART) && a->window_open) {
        restart_renderer(a);
        flags |= MIVO_SETTING_RESIZE;
    }
    l->settings_seen = mivo_settings_revision(s);
    if (flags & (MIVO_SETTING_RESIZE | MIVO_SETTING_REPROJECT)) {
        mivo_settings_resolution(s, &a->scr_w, &a->scr_h);
        if (a->window_open) mivo_apply_window(a);
    }
    // Frame size: the front end is flat; the battle is not.
    const bool flat = a->fe_active || l->flow.round_pending;
    if (p) mivo_platform_set_flat(p, flat);
    int res_w = a->scr_w, res_h = a->scr_h;
    mivo_settings_resolution(s, &res_w, &res_h);
    mivo_view v{};
    mivo_view_for(res_w, res_h, &v);
    const int want_w = flat ? v.view_w : res_w, want_h = flat ? v.view_h : res_h;
    if (mivo_gfx_pixel_width(r) != want_w || mivo_gfx_pixel_height(r) != want_h) {
        mivo_gfx_resize(r, want_w, want_h);
        apply_view(r, a->scene, a->perspective, enhanced);
    }
    if (flat) {
        mivo_gfx_set_view(r, v.view_w, v.view_h);
        mivo_gfx_set_view_y0(r, -v.y_shift);
        if (p) mivo_platform_set_aspect(p, v.picture_aspect);
    }
    if (p) mivo_platform_set_frame_size(p, mivo_gfx_pixel_width(r), mivo_gfx_pixel_height(r));
    // The flat layer: the HUD and menus at the picture's size over a smaller frame.
    if (l->flat_mode < 0) l->flat_mode = flat_mode_env();
    const bool on = l->flat_mode == 1 ||
                    (l->flat_mode == 2 && !mivo_settings_ps1_look(s) && !mivo_gfx_ps1_colour(r));
    int fw = 0, fh = 0;
    if (on && p)
        mivo_flat_layer_size(p->pic_w, p->pic_h, mivo_gfx_pixel_width(r), mivo_gfx_pixel_height(r),
                             mivo_gfx_screen_layer(r), &fw, &fh);
    if (fw != l->flat_w || fh != l->flat_h) {
        if (fw)
            mivo_log("flat layer: the HUD and the menus at %d x %d over a %d x %d frame", fw, fh,
                     mivo_gfx_pixel_width(r), mivo_gfx_pixel_height(r));
        else
            mivo_log("flat layer: off");
        l->flat_w = fw, l->flat_h = fh;
    }
    mivo_gfx_set_flat_layer(r, fw, fh);
}
