// settings_pass.cpp -- the settings pass of every iteration: the once-a-second timing report, the
// language reload (always one pass after the change was seen, and only from the front end), the
// changed values handed to their owners (settings_push.h; no setter acts on a change itself), the
// scene's debug switches, the orientation of mobile devices, the change flags (the view, the
// window), the frame size, the flat layer for the HUD and menus, the help bar's pictures and the
// option page's clock (see loop.h). Main thread only.
#include "shell/settings_pass.h"

#include "shell/boot.h"
#include "shell/console.h"
#include "shell/dance_view.h"
#include "shell/draw_pass.h"
#include "shell/escape.h"
#include "shell/window.h"

#include "frontend/fe_art.h"
#include "round/hud.h"
#include "round/hud_art.h"
#include "settings/display_modes.h"
#include "settings/settings.h"
#include "settings/settings_access.h"
#include "text/ascifont.h"
#include "text/translate.h"
#include "format/assets.h"
#include "format/lang.h"
#include "format/music.h"
#include "frontend/button_icons.h"
#include "frontend/calibrate.h"
#include "frontend/option_page.h"
#include "game/region.h"
#include "gfx/backend.h"
#include "gfx/gfx.h"
#include "model/scene.h"
#include "platform/sdl.h"
#include "script/auto.h"
#include "script/content.h"
#include "script/content_pipeline.h"
#include "script/layout.h"
#include "util/env.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// Whether a page is up on its own: the option, slot, manual or calibration page, in either look,
// and no dialog over it. In a view at least twice the console screen's height (a window held
// upright) such a page is laid out in a view of half the size, so that it fills the window's
// width as the menus do: in the menus' view its letters and tab targets would be a fraction of a
// finger high. Every page's layout follows the view's width (the lists', the plain pages', the
// manual's text).
bool page_up(const mivo_app *a) {
    const bool page = a->pages.option_open || a->pages.slot_open || a->pages.manual_open ||
                      (a->pages.calib && a->pages.calib->open);
    // A dialog keeps the page from being drawn and shows over the menu in the menu's view.
    return page && !mivo_dialogs_over_pages(a->dialogs);
}

// The flat-layer mode from MIVO_FLAT_LAYER: unset or empty automatic (2), "0" off, else on.
int flat_mode_env() {
    const char *v = mivo_env_nonempty("MIVO_FLAT_LAYER");
    if (!v) return 2;
    return v[0] == '0' && !v[1] ? 0 : 1;
}

// The lead of the battle clock over the song as heard, in ticks (0 when the song is not heard):
// the heard position less the song's shift and the input latency, at the edition's tick rate,
// behind the intro's delay.
int heard_ahead(const mivo_app *a, const mivo_loop *l) {
    double heard = 0;
    if (!a->plat || !a->window_open || !a->battle || !mivo_platform_music_heard(a->plat, &heard) || heard <= 0) return 0;
    const s32 ticks = mivo_heard_ticks(mivo_region_vblank_hz(), heard, l->flow.music_shift,
                                       mivo_platform_input_latency(a->plat), a->battle->intro_delay);
    return (int)((s64)a->battle->clock.tick - ticks);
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
    mivo_log("timing: %u ms, %u game frames, %u draws, battle tick %u, music %.2f s",
             (unsigned)((now - l->t_second) / 1000), l->t_frames, l->t_draws, tick, music);
    mivo_platform *p = a->window_open ? a->plat : nullptr;
    if (p && a->battle && a->battle->running && !a->fe_active)
        mivo_log("timing: heard clock: output %.1f ms, input %.1f ms, picture %.1f ms; the clock %d ticks past it",
                 mivo_platform_output_latency(p) * 1000.0, mivo_platform_input_latency(p) * 1000.0,
                 mivo_platform_video_latency(p) * 1000.0, heard_ahead(a, l));
    const double draws = l->t_draws ? (double)l->t_draws : 0.0;
    auto avg_ms = [draws](u64 us) { return draws ? (double)us / draws / 1000.0 : 0.0; };
    mivo_log("timing: busy avg %.2f max %.2f ms, present avg %.2f max %.2f ms", avg_ms(l->tl_busy_us),
             (double)l->tl_busy_max / 1000.0, avg_ms(l->tl_present_us), (double)l->tl_present_max / 1000.0);
    mivo_backend *be = mivo_gfx_backend(a->r);
    const bool device = mivo_backend_kind(be) != MIVO_GFX_KIND_SOFTWARE;
    if (p && !device) {
        mivo_present_times t{};
        mivo_platform_present_times(p, &t);
        mivo_log("timing: present split: upload %.2f, copy %.2f, flip %.2f ms", avg_ms(t.upload), avg_ms(t.copy),
                 avg_ms(t.flip));
    }
    const int fw = mivo_gfx_pixel_width(a->r), fh = mivo_gfx_pixel_height(a->r);
    u32 calls = 0, verts = 0;
    if (device) {
        mivo_backend_take_stats(be, &calls, &verts);
        mivo_log("timing: %s %.1f draw calls and %.0f vertices a frame, frame %d x %d", mivo_backend_tag(be),
                 draws ? calls / draws : 0.0, draws ? verts / draws : 0.0, fw, fh);
    }
    if (const int faces = mivo_gfx_mesh_drawn(a->r)) mivo_log("timing: %d mesh faces on the GPU in the last frame", faces);
    l->t_frames = l->t_draws = 0;
    l->t_second = now;
    l->tl_busy_us = l->tl_busy_max = l->tl_present_us = l->tl_present_max = 0;
}

// The language of the settings: marked on one pass (from the front end only), reloaded on the
// next. Only a change of the data or text language reloads anything.
void language_pass(mivo_app *a, mivo_loop *l) {
    const int want = mivo_settings_language(a->settings);
    if (l->lang_loaded < 0) l->lang_loaded = want;
    if (!l->lang_reload) {
        l->lang_reload = mivo_lang_reload_due(want, l->lang_loaded, a->fe_active);
        return;
    }
    l->lang_reload = false;
    l->lang_loaded = want;
    const int data0 = mivo_lang(), text0 = mivo_lang_text();
    mivo_lang_choose(want);
    if (!mivo_region_has_lang(mivo_lang())) mivo_lang_choose(0);
    if (mivo_lang() == data0 && mivo_lang_text() == text0) return;
    const u64 t0 = mivo_platform_micros();
    if (!mivo_reload_content(a))
        mivo_log_at(MIVO_LOG_ERROR, "language %c: the content did not load\n", mivo_lang_text_letter());
    // The old language's tables go (its menu strings stay readable): a key the new language
    // lacks, or English, must not keep the old text.
    const int translations = mivo_tr_reload(mivo_content_engine_scripts());
    mivo_reload_art(a);
    // The dialogs and the practice screens copied their words when prepared: prepared again.
    mivo_dialogs_init(a);
    if (a->plat && a->window_open) mivo_platform_stop_voices(a->plat);
    if (a->setup) mivo_setup_reload_announcer(a->setup);
    mivo_load_select_sounds(&l->flow);
    mivo_load_fe_sounds(&l->flow);
    mivo_log("language %c: loaded in %u ms, %d translations", mivo_lang_text_letter(),
             (unsigned)((mivo_platform_micros() - t0) / 1000), translations);
}

// Mobile devices turn the picture once no finger touches and the left button is up; the back
// end is reopened for the new shape. Elsewhere the flag does nothing.
int orientation_pass(mivo_app *a, mivo_loop *l, int flags) {
    if (!(flags & MIVO_SETTING_ORIENT) && !l->orient_pending) return flags;
    flags &= ~MIVO_SETTING_ORIENT;
    if (!mivo_platform_mobile() || a->args.headless || !a->window_open) {
        l->orient_pending = false;
        return flags;
    }
    l->orient_pending = true;
    mivo_platform *p = a->plat;
    if (p->finger_count > 0 || (p->mouse_held & 1)) return flags;
    l->orient_pending = false;
    mivo_platform_set_orientation(mivo_settings_orientation(a->settings) == MIVO_ORIENT_PORTRAIT);
    const int kind = (int)mivo_gfx_backend_kind(a->r);
    mivo_renderer_close(a);
    if (!mivo_renderer_open(a, kind)) {
        mivo_log_at(MIVO_LOG_ERROR, "cannot reopen the window\n");
        p->quit = true;
        return flags;
    }
    mivo_push_settings(a, true);
    p->displays_changed = true;
    p->finger_count = 0;
    return flags | MIVO_SETTING_RESIZE;
}

// The settings ask for another back end: the one that draws for it is start-up's choice (Vulkan
// not chosen outright gives way to OpenGL on a CPU device, so a setting put back after a trial
// brings back the back end that ran before it). Only the active renderer is updated when that is
// the one attached; otherwise the window is reopened for it, else for the one that was attached
// (whose kind the settings take back). Both failing ends the run in order.
void restart_renderer(mivo_app *a) {
    mivo_settings *s = a->settings;
    const int had = (int)mivo_gfx_backend_kind(a->r);
    // MIVO_RENDERER stands over the settings here as at start: a preset, the page or the file
    // asks for another back end in vain.
    const int forced = mivo_shell_forced_renderer();
    const int wanted = forced >= 0 ? forced : mivo_settings_renderer(s);
    if (wanted == mivo_settings_active_renderer(s)) return;
    const int want = mivo_renderer_kind_for(a, wanted);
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
    mivo_renderer_reopened(a, (int)mivo_gfx_backend_kind(a->r));
}

// An environment switch read once: -1 unset or empty, 0 for "0", else 1.
int env_switch(const char *name) {
    const char *v = mivo_env_nonempty(name);
    if (!v) return -1;
    return strcmp(v, "0") == 0 ? 0 : 1;
}

// The first integer of the layout key "bar.icon_h" (0 when the layout has none).
int icon_h_key() {
    int n = 0;
    const s16 *v = mivo_lay_quiet("bar.icon_h", &n);
    return v && n > 0 ? v[0] : 0;
}

} // namespace

bool mivo_help_icons_shown(int icon_h, int lines, int h) {
    return h > 0 && (s64)icon_h * lines >= (s64)MIVO_FE_ICON_PICTURE_PX * h;
}

bool mivo_lang_reload_due(int want, int loaded, bool fe_active) { return fe_active && want != loaded; }

void mivo_flat_layer_size(int pic_w, int pic_h, int fb_w, int fb_h, int unit_w, int unit_h, bool screen_layer, int *w,
                          int *h) {
    *w = *h = 0;
    if (pic_w <= 0 || pic_h <= 0 || (pic_w == fb_w && pic_h == fb_h)) return;
    if (pic_h > MIVO_FLAT_SOFTWARE_LINES && !screen_layer) {
        const int whole_w = pic_w, whole_h = pic_h;
        int k = (pic_h + MIVO_FLAT_SOFTWARE_LINES - 1) / MIVO_FLAT_SOFTWARE_LINES;
        if (pic_h / k < fb_h) {
            // Divided evenly the layer would have fewer lines than the frame under it (a tall
            // window a little past the budget): its letters would be coarser than the frame's.
            // The whole budget then, in the picture's shape.
            pic_w = (int)((s64)pic_w * MIVO_FLAT_SOFTWARE_LINES / pic_h), pic_h = MIVO_FLAT_SOFTWARE_LINES;
        } else {
            pic_w /= k, pic_h /= k;
        }
        if (pic_w <= 0) return;
        // Nor fewer columns than the frame, nor fewer columns or lines than the view has units:
        // the HUD and the menus are composed in view units, and a letter drawn on fewer pixels
        // than its units loses some of its own (a G its bar, an M its middle, a Q its tail). The
        // layer is scaled onto the picture, so it need not keep the picture's shape.
        const int need_w = std::max(fb_w, unit_w), need_h = std::max(0, unit_h);
        if (pic_w < need_w) pic_w = std::min(need_w, whole_w);
        if (pic_h < need_h) pic_h = std::min(need_h, whole_h);
        // A layer no finer than the frame either way would only scale the scene down into it.
        if (pic_w <= fb_w && pic_h <= fb_h) return;
    }
    *w = pic_w, *h = pic_h;
}

void mivo_loop_settings(mivo_app *a, mivo_loop *l, int elapsed) {
    mivo_settings *s = a->settings;
    if (!s || !a->r) return;
    if (l->timing) timing_report(a, l, elapsed);
    language_pass(a, l);
    mivo_renderer *r = a->r;
    const bool enhanced = mivo_settings_projection(s) == MIVO_PROJECTION_ENHANCED;
    mivo_settings_set_frame_limit(s, mivo_gfx_max_frame(r));
    if (l->trace_draw < 0) l->trace_draw = env_switch("MIVO_TRACE_DRAW") == 1 ? 1 : 0;
    l->trace_fb_w = mivo_gfx_pixel_width(r), l->trace_fb_h = mivo_gfx_pixel_height(r);
    if (mivo_scene *sc = a->scene) {
        // The debug switches that are no settings (the settings' switches came with the push).
        sc->measure_meshes = mivo_auto_active() || l->trace_draw == 1;
        for (int i = 0; i < 2 && i < MIVO_SCENE_ACTORS; i++) sc->debug_hidden[i] = g_con.hide_dancer[i];
        sc->debug_no_shadow = g_con.no_shadow;
        sc->debug_no_stage = g_con.hide_stage;
        sc->depth_window_off = a->dbg.freecam;
    }
    mivo_platform *p = a->window_open ? a->plat : nullptr;
    // A window given another size from outside keeps it: the settings take its size, so that
    // the frame and the view are made for it as a start at that size makes them.
    if (p && p->window_resized) {
        p->window_resized = false;
        if (mivo_settings_window_type(s) == MIVO_WINDOW_WINDOWED)
            mivo_settings_set_window_size(s, p->window_width, p->window_height);
    }
    // Where the player moved the window, and whether the desktop maximised it: the next start
    // opens it so.
    if (p && p->window_moved) {
        p->window_moved = false;
        if (mivo_settings_window_type(s) == MIVO_WINDOW_WINDOWED) mivo_settings_set_window_place(s, p->window_x, p->window_y);
    }
    if (p && p->zoom_changed) {
        p->zoom_changed = false;
        if (mivo_settings_window_type(s) == MIVO_WINDOW_WINDOWED) mivo_settings_set_window_maximised(s, p->zoomed);
    }
    // Change flags: the frame, the view and the window follow them here.
    int flags = orientation_pass(a, l, mivo_settings_take_changes(s));
    if (mivo_vulkan_watch(a)) flags |= MIVO_SETTING_RESIZE;
    if ((flags & MIVO_SETTING_RESTART) && a->window_open) {
        restart_renderer(a);
        flags |= MIVO_SETTING_RESIZE;
    }
    l->settings_seen = mivo_settings_revision(s);
    if (flags & (MIVO_SETTING_RESIZE | MIVO_SETTING_REPROJECT)) {
        mivo_settings_resolution(s, &a->scr_w, &a->scr_h);
        if (a->window_open) mivo_apply_window(a);
    }
    // Frame size: the front end, the loading page and the credits are flat; the battle and the
    // Dance View are not. A flat screen's picture has the view's aspect, the others the settings'.
    const bool dview = a->dance.view.active;
    const bool flat = !dview && (a->fe_active || l->flow.round_pending || a->credits.active);
    int res_w = a->scr_w, res_h = a->scr_h;
    mivo_settings_resolution(s, &res_w, &res_h);
    mivo_view v{};
    mivo_view_for(res_w, res_h, &v);
    a->flat_aspect = flat ? v.picture_aspect : 0.0f;
    // A page in a view at least twice the console screen's height: a frame and a view of half
    // the size, so that a frame pixel stays a view unit (the pointer and touches count so).
    if (flat && page_up(a) && v.view_h >= 2 * MIVO_GFX_HEIGHT) {
        v.view_w /= 2, v.view_h /= 2;
        v.y_shift = (v.view_h >> 1) - MIVO_GFX_HEIGHT / 2;
    }
    // Each changed value to its owner (the window, the renderer, the scene, the battle), once the
    // flags above have placed the window and its back end.
    mivo_push_settings(a, false);
    if (p) mivo_platform_set_flat(p, flat);
    const int want_w = flat ? v.view_w : res_w, want_h = flat ? v.view_h : res_h;
    // A renderer made at the frame's size is never resized, yet needs its view and projections
    // once: without them the scene is drawn in console pixels from the frame's top-left corner.
    // A changed projection setting rebuilds them at the same size.
    if (mivo_gfx_pixel_width(r) != want_w || mivo_gfx_pixel_height(r) != want_h || !l->view_placed ||
        (flags & MIVO_SETTING_REPROJECT)) {
        mivo_gfx_resize(r, want_w, want_h);
        mivo_apply_view(r, a->scene, a->perspective, enhanced);
        l->view_placed = true;
    }
    if (flat) {
        mivo_gfx_set_view(r, v.view_w, v.view_h);
        mivo_gfx_set_view_y0(r, -v.y_shift);
    }
    if (p) mivo_platform_set_frame_size(p, mivo_gfx_pixel_width(r), mivo_gfx_pixel_height(r));
    // The flat layer: the HUD and menus at the picture's size over a smaller frame.
    if (l->flat_mode < 0) l->flat_mode = flat_mode_env();
    const bool on = l->flat_mode == 1 ||
                    (l->flat_mode == 2 && !mivo_settings_ps1_look(s) && !mivo_gfx_ps1_colour(r));
    int fw = 0, fh = 0;
    if (on && p)
        mivo_flat_layer_size(p->pic_w, p->pic_h, mivo_gfx_pixel_width(r), mivo_gfx_pixel_height(r),
                             mivo_gfx_width(r), mivo_gfx_height(r), mivo_gfx_screen_layer(r), &fw, &fh);
    if (fw != l->flat_w || fh != l->flat_h) {
        if (fw)
            mivo_log("flat layer: the HUD and the menus at %d x %d over a %d x %d frame", fw, fh,
                     mivo_gfx_pixel_width(r), mivo_gfx_pixel_height(r));
        else
            mivo_log("flat layer: off");
        l->flat_w = fw, l->flat_h = fh;
    }
    mivo_gfx_set_flat_layer(r, fw, fh);
    // The help bar's controller pictures once a bar icon is 24 pixels tall on the screen.
    const int lines = fh > 0 ? fh : mivo_gfx_pixel_height(r);
    mivo_fe_set_icon_pictures(mivo_help_icons_shown(icon_h_key(), lines, mivo_gfx_height(r)));
    // The option page's clock.
    const u64 now_ms = mivo_platform_micros() / 1000;
    if (a->pages.option) mivo_option_page_tick(a->pages.option, l->opage_ms ? (int)std::min<u64>(now_ms - l->opage_ms, 1u << 30) : 0);
    l->opage_ms = now_ms;
}
