// window.cpp -- the window, its back end and the renderer benchmark (see window.h).
#include "shell/window.h"

#include "shell/console.h"
#include "shell/flow.h"

#include "settings/display_modes.h"
#include "frontend/calibrate.h"
#include "ui/padicons.h"
#include "settings/settings.h"
#include "settings/settings_access.h"
#include "effects/shaders.h"
#include "ui/sound_prep.h"
#include "ui/template_look.h"
#include "gfx/gfx.h"
#include "gfx/gfx_gl.h"
#include "gfx/gfx_vk.h"
#include "game/battle.h"
#include "battle/state.h"
#include "battle/tick.h"
#include "round/setup.h"
#include "script/chart.h"
#include "stagescript/battle_camera.h"
#include "stagescript/stage_script.h"
#include "model/projection.h"
#include "model/render_pass.h"
#include "model/scene.h"
#include "round/setup_attacks.h"
#include "pack/png.h"
#include "platform/sdl.h"
#include "util/env.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <utility>
#include <vector>

namespace {

void read_size(mivo_app *a) {
    int w = a->scr_w, h = a->scr_h;
    if (mivo_settings_resolution(a->settings, &w, &h) && w > 0 && h > 0) a->scr_w = w, a->scr_h = h;
}

// A windowed window opens at the size its first placement (mivo_apply_window) will ask: that
// placement then changes nothing and waits for no window manager, and the window is not seen
// resized.
void ask_open_size(mivo_app *a) {
    mivo_platform *p = a->plat;
    p->open_w = p->open_h = 0;
    p->open_placed = p->open_maximised = false;
    if (mivo_settings_window_type(a->settings) != MIVO_WINDOW_WINDOWED) return;
    // A desktop program reopens where and how the player left it: at its place, maximised or not.
    p->open_placed = mivo_settings_window_place(a->settings, &p->open_x, &p->open_y);
    p->open_maximised = mivo_settings_window_maximised(a->settings);
    int fw = a->scr_w, fh = a->scr_h, ww = 0, wh = 0;
    mivo_settings_resolution(a->settings, &fw, &fh);
    mivo_settings_window_size(a->settings, &ww, &wh);
    p->open_w = ww > 0 ? ww : fw, p->open_h = wh > 0 ? wh : fh;
}

// Closes the platform to open it again for another back end. Starting again may fork a helper
// (the message bus's), so the sound banks' worker started beside the first start ends first.
void close_to_reopen(mivo_app *a) {
    mivo_sound_prep_wait(a->sound_prep);
    mivo_platform_close(a->plat);
}

// ---- Making a back end ---------------------------------------------------------------------
//
// The one place that knows the back ends by name, as a renderer picks its driver: everything
// else holds the handle (gfx/backend.h) and calls through its table.

// A back end of `kind` for frames of w x h; null with a message in err. OpenGL on the current
// context (the window's, or the side window's); Vulkan beside the window only (side_vk: the side
// loader's vkGetInstanceProcAddr, an instance of its own without a window; on the window see
// vulkan_attach).
mivo_backend *backend_make(int kind, void *side_vk, int w, int h, char *err, size_t n) {
    if (n) err[0] = 0;
    switch (kind) {
    case MIVO_RENDERER_KIND_GL:
        return mivo_gl_backend(mivo_gl_create(mivo_platform_gl_getproc, w, h, err, n));
    case MIVO_RENDERER_KIND_VULKAN:
        if (side_vk) return mivo_vk_backend(mivo_vk_create(reinterpret_cast<mivo_vk_getproc>(side_vk), nullptr, 0, w, h, err, n));
        snprintf(err, n, "no side loader");
        return nullptr;
    default:
        snprintf(err, n, "no back end of kind %d", kind);
        return nullptr;
    }
}

// The OpenGL back end made on the window for the renderer's frame and attached; null with a
// message in err when it cannot be.
mivo_backend *gl_attach(mivo_app *a, char *err, size_t n) {
    mivo_backend *be = backend_make(MIVO_RENDERER_KIND_GL, nullptr, mivo_gfx_pixel_width(a->r), mivo_gfx_pixel_height(a->r),
                                    err, n);
    if (be) mivo_gfx_attach(a->r, be);
    return be;
}

// The Vulkan back end made on the window (the window system's instance extensions, a surface of
// the window, which it destroys with itself) for the renderer's frame and attached; null when it
// cannot be, the reason logged as a warning: the back end's own when it does not start, the
// surface's when it cannot take one of the window.
mivo_backend *vulkan_attach(mivo_app *a) {
    char err[256] = "", line[320];
    u32 ne = 0;
    const char *const *exts = mivo_platform_vk_extensions(&ne);
    mivo_vk *vk = mivo_vk_create(reinterpret_cast<mivo_vk_getproc>(mivo_platform_vk_getproc()), exts, (int)ne,
                                 mivo_gfx_pixel_width(a->r), mivo_gfx_pixel_height(a->r), err, sizeof err);
    if (!vk) {
        mivo_shell_vk_failure_line(false, err, line, sizeof line);
        mivo_log_at(MIVO_LOG_WARNING, "%s", line);
        return nullptr;
    }
    err[0] = 0;
    void *s = mivo_platform_vk_surface(a->plat, mivo_vk_instance(vk));
    if (!s || !mivo_vk_set_surface(vk, s, err, sizeof err)) {
        mivo_shell_vk_failure_line(true, err, line, sizeof line);
        mivo_log_at(MIVO_LOG_WARNING, "%s", line);
        mivo_vk_destroy(vk);
        return nullptr;
    }
    mivo_backend *be = mivo_vk_backend(vk);
    mivo_gfx_attach(a->r, be);
    return be;
}

// The line naming the back end that start-up opened.
void say_renderer(mivo_backend *be) {
    char name[320];
    mivo_backend_name(be, mivo_backend_kind(be) == MIVO_GFX_KIND_GL, name, sizeof name);
    printf("renderer: %s\n", name);
}

// The software back end presenting its picture through OpenGL made on the window.
mivo_backend *present_backend_make(int w, int h, char *err, size_t n) {
    return mivo_soft_backend(backend_make(MIVO_RENDERER_KIND_GL, nullptr, w, h, err, n));
}

// The kind of device Vulkan would draw on (MIVO_VK_PROBE_*), asked without a window when the
// start may yet give way to OpenGL: a CPU device's start then opens no Vulkan window and device
// only to drop them. NONE (Vulkan tried as ever, and its own failure followed) when the choice
// is the player's, or the loader cannot say.
int vk_probe(bool chosen, char *name, size_t n) {
    if (chosen) return MIVO_VK_PROBE_NONE;
    void *getproc = mivo_platform_side_vk_open();
    if (!getproc) return MIVO_VK_PROBE_NONE;
    const int kind = mivo_vk_probe(reinterpret_cast<mivo_vk_getproc>(getproc), name, n);
    mivo_platform_side_vk_close();
    return kind;
}

// The run's end for want of a window, with what to do about it when the platform can tell.
void say_no_window(const mivo_platform *p) { mivo_log_at(MIVO_LOG_ERROR, "cannot open a window%s\n", mivo_platform_open_hint(p)); }

void say_vk_on_cpu(const char *device) {
    mivo_log_at(MIVO_LOG_INFO, "Vulkan: %s is a CPU implementation: starting on OpenGL\n", device);
}

} // namespace

bool mivo_present_through_gl(void) {
    const char *v = mivo_env("MIVO_PRESENT_GL");
    return v && v[0] == '1';
}

void mivo_apply_view(mivo_renderer *r, mivo_scene *scene, bool perspective, bool enhanced) {
    mivo_view v{};
    mivo_view_for(mivo_gfx_pixel_width(r), mivo_gfx_pixel_height(r), &v);
    mivo_gfx_set_view(r, v.view_w, v.view_h);
    mivo_gfx_set_view_y0(r, -v.y_shift);
    if (!scene) return;
    // The projection-plane distance belongs to the camera (its zoom), not to the frame's shape.
    const int h = scene->projection.h, overlay_h = scene->overlay_projection.h;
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
    scene->projection.h = h, scene->overlay_projection.h = overlay_h;
    scene->gte_chain = !perspective && !enhanced;
    scene->camera.gte = scene->gte_chain;
}

void mivo_push_settings(mivo_app *a, bool all) {
    mivo_shell_settings_owners to{a->plat, a->window_open, a->r, a->scene, a->battle, {}};
    mivo_shell_settings_run &run = to.run;
    const bool battle_shown = a->battle && a->battle->running && !a->fe_active;
    run.skip_fade = battle_shown ? mivo_battle_skip_fade(a->battle) : 0;
    run.mute_music = g_con.mute_music, run.mute_sfx = g_con.mute_sfx;
    run.calibrating = a->pages.calib && a->pages.calib->open;
    run.background = a->plat && a->plat->background && !a->args.headless;
    run.no_light = g_con.no_light, run.no_fog = g_con.no_fog;
    run.gpu_mesh_env = a->gpu_mesh_env;
    run.flat_aspect = a->flat_aspect;
    mivo_shell_settings_push(&a->pushed, a->settings, &to, all);
}

void mivo_apply_window(mivo_app *a) {
    int fw = a->scr_w, fh = a->scr_h, ww = 0, wh = 0;
    mivo_settings_resolution(a->settings, &fw, &fh);
    mivo_settings_window_size(a->settings, &ww, &wh);
    mivo_platform_set_window(a->plat, fw, fh, (mivo_fit_mode)mivo_settings_present_mode(a->settings),
                             (mivo_window_kind)mivo_settings_window_type(a->settings), ww, wh);

}

void mivo_give_display_modes(mivo_app *a) {
    mivo_settings *s = a->settings;
    mivo_display_mode ext[MIVO_EXTERNAL_MODES_MAX];
    int next = mivo_platform_external_modes(a->plat, ext, MIVO_EXTERNAL_MODES_MAX);
    mivo_settings_set_external(s, ext, next > 0 ? next : 0);
    mivo_settings_set_output(s, mivo_platform_output(a->plat));
    mivo_display_mode modes[MIVO_DISPLAY_MODES_MAX];
    int dw = 0, dh = 0;
    int n = mivo_platform_display_modes(a->plat, modes, MIVO_DISPLAY_MODES_MAX, &dw, &dh);
    if (n < 0) n = 0;
    if (mivo_platform_mobile()) {
        int pw = a->plat->drawable_w, ph = a->plat->drawable_h;
        if (pw > 0 && ph > 0 && dw > 0 && dh > 0 && (pw > ph) != (dw > dh)) {
            std::swap(dw, dh);
            for (int i = 0; i < n; i++) std::swap(modes[i].width, modes[i].height);
        }
    }
    mivo_settings_set_display_modes(s, modes, n, dw, dh);
    int rates[16];
    int nr = mivo_settings_rate_choices(s, rates, 16);
    char text[128] = "";
    size_t used = 0;
    for (int i = 0; i < nr && used < 120; i++) {
        int k = snprintf(text + used, sizeof text - used, " %d", rates[i]);
        if (k < 0) break;
        used += (size_t)k;
    }
    int ww = 0, wh = 0;
    mivo_settings_window_size(s, &ww, &wh);
    mivo_log("display: output %d, %d modes, desktop %dx%d, window %dx%d (type %d), rates%s (drawn at %d)",
             mivo_settings_output(s), n, dw, dh, ww, wh, mivo_settings_window_type(s), text,
             mivo_settings_render_hz(s));
}

int mivo_open_window(mivo_app *a) {
    mivo_platform *p = a->plat;
    bool vk_ready = false;
    if (!a->args.headless) {
        ask_open_size(a);
        bool vk_on_cpu = false;  // Vulkan works, on a CPU device: OpenGL is tried first
        if (a->use_vk) {
            char probed[256] = "";
            if (!mivo_shell_vk_start_kept(a->vk_chosen, vk_probe(a->vk_chosen, probed, sizeof probed))) {
                say_vk_on_cpu(probed);
                vk_on_cpu = true;
            } else if (mivo_platform_open_vulkan(p, MIVO_TITLE, a->scr_w, a->scr_h)) {
                a->phase_us[MIVO_PHASE_WINDOW] = mivo_platform_steady_us();
                if (mivo_backend *be = vulkan_attach(a)) {
                    if (mivo_shell_vk_start_kept(a->vk_chosen, mivo_backend_on_cpu(be) ? MIVO_VK_PROBE_CPU
                                                                                 : MIVO_VK_PROBE_GPU)) {
                        say_renderer(be);
                        mivo_give_display_modes(a);
                        mivo_settings_set_active_renderer(a->settings, MIVO_RENDERER_KIND_VULKAN);
                        read_size(a);
                        vk_ready = true;
                    } else {
                        say_vk_on_cpu(mivo_backend_device_name(be));
                        vk_on_cpu = true;
                        mivo_renderer_close(a);
                        close_to_reopen(a);
                    }
                } else {
                    close_to_reopen(a);
                }
            }
            if (vk_on_cpu) {
                // The player's choice of Vulkan stays in the settings; only this run draws with OpenGL.
                a->use_vk = false;
                a->use_gl = true;
            } else if (!vk_ready) {
                a->use_vk = false;
                a->use_gl = true;
                if (mivo_settings_renderer(a->settings) == MIVO_RENDERER_KIND_VULKAN)
                    mivo_settings_set_renderer(a->settings, MIVO_RENDERER_KIND_GL);
            }
        }
        if (!vk_ready) {
            ask_open_size(a);  // a platform closed after Vulkan forgot it
            bool want_gl = a->use_gl || mivo_present_through_gl();
            bool opened = want_gl ? mivo_platform_open_gl(p, MIVO_TITLE, a->scr_w, a->scr_h)
                                  : mivo_platform_open(p, MIVO_TITLE, a->scr_w, a->scr_h);
            if (!opened && vk_on_cpu) {
                mivo_sound_prep_wait(a->sound_prep);  // the failed open closed the platform
                a->use_gl = false;
                a->use_vk = a->vk_chosen = true;
                return mivo_open_window(a);
            }
            if (!opened) {
                say_no_window(p);
                return 1;
            }
            a->phase_us[MIVO_PHASE_WINDOW] = mivo_platform_steady_us();
            if (a->use_gl) {
                char err[256] = "";
                if (mivo_backend *be = gl_attach(a, err, sizeof err)) {
                    say_renderer(be);
                } else if (vk_on_cpu) {
                    // No OpenGL here: Vulkan on its CPU device after all.
                    mivo_log_at(MIVO_LOG_WARNING, "OpenGL back end: %s; drawing with Vulkan\n", err);
                    close_to_reopen(a);
                    a->use_gl = false;
                    a->use_vk = a->vk_chosen = true;
                    return mivo_open_window(a);
                } else {
                    mivo_log_at(MIVO_LOG_WARNING, "OpenGL back end: %s; drawing in software\n", err);
                    close_to_reopen(a);
                    ask_open_size(a);
                    if (!mivo_platform_open(p, MIVO_TITLE, a->scr_w, a->scr_h)) {
                        say_no_window(p);
                        return 1;
                    }
                    a->use_gl = false;
                }
            }
            if (!a->use_gl && mivo_present_through_gl()) {
                char err[256] = "";
                mivo_backend *be = present_backend_make(a->scr_w, a->scr_h, err, sizeof err);
                if (!be) {
                    mivo_log_at(MIVO_LOG_ERROR, "the present through GL: %s\n", err);
                    close_to_reopen(a);
                    return 1;
                }
                mivo_gfx_attach(a->r, be);
                say_renderer(be);
            }
            mivo_give_display_modes(a);
            mivo_settings_set_active_renderer(a->settings, a->use_gl ? MIVO_RENDERER_KIND_GL : 0);
            read_size(a);
        }
        a->window_open = true;
    }
    // The tail: window, filter, vertical sync, drawing rate and the lock to the game's rate.
    if (a->window_open) {
        mivo_apply_window(a);
        mivo_push_settings(a, true);
    }
    return -1;
}

void mivo_renderer_close(mivo_app *a) {
    if (mivo_backend *be = mivo_gfx_backend(a->r)) {
        mivo_gfx_attach(a->r, nullptr);
        mivo_backend_destroy(be);
    }
    mivo_shaders_forget_backend();
}

bool mivo_renderer_open(mivo_app *a, int kind) {
    mivo_platform *p = a->plat;
    char err[256] = "";
    switch (kind) {
    case MIVO_RENDERER_KIND_VULKAN:
        if (!mivo_platform_reopen_vulkan(p, MIVO_TITLE)) return false;
        return vulkan_attach(a) != nullptr;
    case MIVO_RENDERER_KIND_GL:
        if (!mivo_platform_reopen_video(p, MIVO_TITLE, true)) return false;
        if (!gl_attach(a, err, sizeof err)) {
            mivo_log_at(MIVO_LOG_ERROR, "OpenGL back end: %s\n", err);
            return false;
        }
        return true;
    default: {
        const bool through = mivo_present_through_gl();
        if (!mivo_platform_reopen_video(p, MIVO_TITLE, through)) return false;
        if (through) {
            mivo_backend *be = present_backend_make(mivo_gfx_pixel_width(a->r), mivo_gfx_pixel_height(a->r), err, sizeof err);
            if (be) mivo_gfx_attach(a->r, be);
            else mivo_log_at(MIVO_LOG_ERROR, "the present through GL: %s\n", err);
        }
        return true;
    }
    }
}

bool mivo_shell_vk_start_kept(bool chosen, int device) { return chosen || device != MIVO_VK_PROBE_CPU; }

bool mivo_shell_names_vulkan(const char *name) { return strcmp(name, "vulkan") == 0 || strcmp(name, "vk") == 0; }

int mivo_shell_forced_renderer(void) {
    const char *r = mivo_env_nonempty("MIVO_RENDERER");
    if (!r) return -1;
    if (strcmp(r, "gl") == 0 || strcmp(r, "opengl") == 0 || strcmp(r, "GL") == 0) return MIVO_RENDERER_KIND_GL;
    if (mivo_shell_names_vulkan(r)) return MIVO_RENDERER_KIND_VULKAN;
    if (strcmp(r, "software") == 0) return MIVO_RENDERER_KIND_SOFTWARE;
    return MIVO_RENDERER_UNKNOWN;
}

bool mivo_shell_vk_chosen(const mivo_settings *s) {
    const char *env = mivo_env_nonempty("MIVO_RENDERER");
    return env ? mivo_shell_names_vulkan(env) : mivo_settings_renderer_chosen(s);
}

int mivo_renderer_kind_for(const mivo_app *a, int want) {
    if (want != MIVO_RENDERER_KIND_VULKAN) return want;
    const bool chosen = mivo_shell_vk_chosen(a->settings);
    char device[256] = "";
    if (mivo_shell_vk_start_kept(chosen, vk_probe(chosen, device, sizeof device))) return want;
    mivo_log_at(MIVO_LOG_INFO, "Vulkan: %s is a CPU implementation: drawing with OpenGL\n", device);
    return MIVO_RENDERER_KIND_GL;
}

void mivo_shell_vk_failure_line(bool surface, const char *err, char *out, size_t n) {
    if (!out || !n) return;
    if (surface)
        snprintf(out, n, "Vulkan: %s\n", err && *err ? err : "no surface on the window");
    else
        snprintf(out, n, "Vulkan back end: %s\n", err ? err : "");
}

bool mivo_vulkan_watch(mivo_app *a) {
    mivo_backend *be = mivo_gfx_backend(a->r);
    if (!be || !a->window_open) return false;
    // MIVO_VK_FAKE_LOSS=N: from loop N on, the device reports itself lost at its next wait.
    if (const char *e = mivo_env_nonempty("MIVO_VK_FAKE_LOSS"); e && a->frame >= atoi(e) && !mivo_backend_lost(be))
        mivo_backend_fake_loss(be);
    if (!mivo_backend_lost(be)) return false;
    // As at start-up: OpenGL, else software; the settings follow the back end in use.
    mivo_renderer_close(a);
    int now = MIVO_RENDERER_KIND_GL;
    if (!mivo_renderer_open(a, now)) {
        mivo_renderer_close(a);
        now = MIVO_RENDERER_KIND_SOFTWARE;
        if (!mivo_renderer_open(a, now)) {
            mivo_log_at(MIVO_LOG_ERROR, "cannot reopen the window\n");
            a->plat->quit = true;
            return false;
        }
    }
    mivo_log_at(MIVO_LOG_WARNING, "Vulkan: the device was lost; drawing with %s\n",
                mivo_backend_api(mivo_gfx_backend(a->r)));
    if (mivo_settings_renderer(a->settings) == MIVO_RENDERER_KIND_VULKAN) mivo_settings_set_renderer(a->settings, now);
    mivo_renderer_reopened(a, now);
    return true;
}

void mivo_renderer_reopened(mivo_app *a, int now) {
    mivo_settings_set_active_renderer(a->settings, now);
    // A reopened back end is named alone (the start-up's line also gives OpenGL's driver).
    char name[320];
    mivo_backend_name(mivo_gfx_backend(a->r), false, name, sizeof name);
    printf("renderer: %s\n", name);
    mivo_push_settings(a, true);
}

void mivo_close_window(mivo_app *a) {
    if (a->args.headless || !a->window_open) return;
    if (a->r) {
        mivo_tpl_release(a->r);
        mivo_padicons_release(a->r);
        mivo_renderer_close(a);
    }
    mivo_platform_close_controllers(a->plat);
    mivo_platform_close(a->plat);
    a->window_open = false;
}

// ---- The renderer benchmark --------------------------------------------------------------------

bool mivo_bench_enabled(const mivo_bench_gate *g) {
    if (g->headless) return false;
    return !(g->bench_env && g->bench_env[0] == '0');
}

bool mivo_bench_forced(const mivo_bench_gate *g) { return g->bench_env && *g->bench_env && g->bench_env[0] != '0'; }

bool mivo_bench_keep(const mivo_bench_gate *g) { return (g->renderer_env && *g->renderer_env) || g->gl_arg; }

bool mivo_bench_should_measure(const mivo_bench_gate *g) {
    if (!mivo_bench_enabled(g)) return false;
    if (mivo_bench_forced(g)) return true;
    const char *d = g->video_driver ? g->video_driver : "";
    return g->enhanced && !g->shot && g->frames == 0 && !g->auto_script && !mivo_bench_keep(g) &&
           strcmp(d, "offscreen") != 0 && strcmp(d, "dummy") != 0;
}

void mivo_bench_mode_of(const mivo_bench_gate *g, int width, int height, char *out, size_t n) {
    // A measurement holds for the display it was made on, whatever rate the game is set to.
    mivo_bench_mode(out, n, width, height, g->display_hz > 0 ? g->display_hz : g->render_rate);
}

void mivo_bench_file(const char *slot_dir, char *out, size_t n) {
    const char *d = slot_dir ? slot_dir : "";
    size_t len = strlen(d);
    snprintf(out, n, "%s%srenderer_bench.txt", d, len && d[len - 1] != '/' ? "/" : "");
}

namespace {

// The benchmark's own battle, apart from the play scene: the round of the code "ZEFA" staged on
// the measuring renderer in the ENHANCED look and run to the middle of a round, so that what is
// measured is a battle in progress.
struct bench_battle {
    mivo_scene scene;
    mivo_battle_state battle;
    mivo_battle_setup setup;
};

// The stage scripts and the effects' shared randomness serve one round at a time, and the
// benchmark's round took them: a play round loaded at start-up (none of it has run yet) is
// loaded again; without one, the scripts let go of the benchmark's round.
void replay_round(mivo_app *a) {
    if (!a->setup || !a->battle || a->setup->stage_id < 0) {
        mivo_stage_scripts_init(nullptr, nullptr);
        return;
    }
    mivo_gfx_load_begin(a->r);
    mivo_gfx_load_wait(a->r);
    if (!mivo_setup_load_round(a->setup, a->battle))
        mivo_log_at(MIVO_LOG_ERROR, "cannot load the first round: %s\n", a->setup->load_error);
}

void bench_battle_free(bench_battle *bb) {
    if (!bb) return;
    mivo_setup_free(&bb->setup);
    mivo_battle_free(&bb->battle);
    mivo_scene_free(&bb->scene);
    delete bb;
}

bench_battle *bench_battle_start(mivo_app *a, mivo_renderer *r) {
    bench_battle *bb = new (std::nothrow) bench_battle{};
    if (!bb) return nullptr;
    mivo_scene *sc = &bb->scene;
    mivo_scene_init(sc);
    mivo_apply_view(r, sc, false, true);
    sc->light_model = 1;
    sc->fog_enabled = false;
    sc->persp_texture = true;
    sc->gpu_mesh = true;
    const int stage = std::max(mivo_chart_stage_of("ZEFA"), 0);
    mivo_battle_start(&bb->battle, a->assets, 7, mivo_dancer_of_code("ZEFA"), 1, stage);
    mivo_setup_init(&bb->setup, a->assets, r, sc);
    mivo_gfx_load_begin(r);
    mivo_gfx_load_wait(r);
    if (!mivo_setup_load_round(&bb->setup, &bb->battle)) {
        bench_battle_free(bb);
        return nullptr;
    }
    bb->battle.autoplay = 1;
    for (int i = 0; i < MIVO_BENCH_TICKS; i++) {
        mivo_battle_tick(&bb->battle);
        mivo_pose_dancers(&bb->setup, &bb->battle, 0);
        mivo_setup_step_camera(&bb->setup, 1);
    }
    return bb;
}

} // namespace

void mivo_bench_attach(mivo_renderer *r, mivo_backend *side) {
    mivo_gfx_attach(r, side);
    // After the attach: without a GPU back end the renderer turns SCENE into DANCERS, and so
    // does every detach.
    if (side) mivo_gfx_set_depth_mode(r, MIVO_DEPTH_SCENE);
}

f32 mivo_bench_time(mivo_renderer *r, mivo_scene *scene, mivo_battle_setup *setup, mivo_battle_state *b) {
    auto frame = [&] {
        mivo_gfx_begin(r, 0);
        mivo_scene_render(scene, r);
        mivo_setup_draw_attacks(setup, r, b);
        mivo_gfx_end(r);
    };
    u32 px[1];
    u64 start = mivo_platform_micros();
    for (int i = 0; i < MIVO_BENCH_WARM; i++) {
        if (i >= 4 && mivo_platform_micros() - start >= MIVO_BENCH_ROUND_US) break;
        frame();
    }
    mivo_gfx_read_rect(r, 0, 0, 1, 1, px, 1);
    f32 best = 0;
    for (int round = 0; round < MIVO_BENCH_ROUNDS; round++) {
        u64 t0 = mivo_platform_micros();
        int frames = 0;
        while (frames < MIVO_BENCH_FRAMES && (frames < 4 || mivo_platform_micros() - t0 < MIVO_BENCH_ROUND_US)) {
            frame();
            frames++;
        }
        mivo_gfx_read_rect(r, 0, 0, 1, 1, px, 1);
        f32 ms = (f32)(mivo_platform_micros() - t0) / 1000.0f / (f32)frames;
        if (round == 0 || ms < best) best = ms;
    }
    if (mivo_backend_lost(mivo_gfx_backend(r))) return 0;
    return best > 0 ? best : 0.001f;
}

void mivo_renderer_benchmark(mivo_app *a) {
    mivo_bench_gate g{};
    g.headless = a->args.headless;
    g.gl_arg = a->args.gl_arg;
    g.shot = a->args.shot != nullptr;
    g.auto_script = a->args.auto_path && *a->args.auto_path;
    g.frames = a->args.frames;
    g.enhanced = mivo_settings_preset(a->settings) == MIVO_PRESET_ENHANCED;
    g.renderer_env = mivo_env_nonempty("MIVO_RENDERER");
    g.bench_env = mivo_env_nonempty("MIVO_RENDERER_BENCH");
    g.video_driver = mivo_env("SDL_VIDEODRIVER");
    g.display_hz = mivo_platform_refresh_hz(a->plat);
    g.render_rate = mivo_settings_render_rate(a->settings);
    if (!mivo_bench_enabled(&g)) return;
    const bool keep = mivo_bench_keep(&g);
    mivo_backend *be = mivo_gfx_backend(a->r);
    if (mivo_backend_kind(be) == MIVO_GFX_KIND_SOFTWARE) return;
    const bool on_vk = mivo_backend_kind(be) == MIVO_GFX_KIND_VULKAN;
    char running[256];
    mivo_backend_name(be, true, running, sizeof running);
    int w = 0, h = 0;
    mivo_settings_window_size(a->settings, &w, &h);
    if (g.enhanced) w = mivo_gfx_pixel_width(a->r), h = mivo_gfx_pixel_height(a->r);
    char mode[160], file[MIVO_PATH_MAX];
    mivo_bench_mode_of(&g, w, h, mode, sizeof mode);
    mivo_bench_file(a->slot_dir, file, sizeof file);
    mivo_bench_result res{};
    int pick = -1;
    if (mivo_bench_load(file, &res) && mivo_bench_holds(&res, on_vk, running, mode) && !mivo_bench_forced(&g)) {
        pick = res.renderer;
    } else {
        if (!mivo_bench_should_measure(&g) || w < MIVO_BENCH_MIN_SIDE || h < MIVO_BENCH_MIN_SIDE) return;
        // Each back end that can be made beside the window draws the same battle frame at the
        // size. Both sides must be there to be compared: a side OpenGL window and a side Vulkan
        // instance, else nothing is decided.
        res = mivo_bench_result{};
        snprintf(res.mode, sizeof res.mode, "%s", mode);
        u64 t0 = mivo_platform_ticks();
        if (!mivo_platform_side_gl_open(a->plat)) return;
        mivo_platform_side_gl_close(a->plat);
        void *getproc = mivo_platform_side_vk_open();
        if (!getproc) return;
        mivo_renderer *r = mivo_gfx_create(w, h);
        bench_battle *bb = r ? bench_battle_start(a, r) : nullptr;
        if (!bb) {
            mivo_platform_side_vk_close();
            mivo_gfx_destroy(r);
            replay_round(a);
            return;
        }
        // One back end measured beside the window: its name into `name`, its frame time.
        auto measure = [&](int kind, void *side_vk, char *name, size_t n) -> f32 {
            char err[256];
            mivo_backend *side = backend_make(kind, side_vk, w, h, err, sizeof err);
            if (!side) return 0;
            mivo_backend_name(side, true, name, n);
            mivo_bench_attach(r, side);
            const f32 ms = mivo_bench_time(r, &bb->scene, &bb->setup, &bb->battle);
            mivo_bench_attach(r, nullptr);
            mivo_backend_destroy(side);
            return ms;
        };
        if (mivo_platform_side_gl_open(a->plat)) {
            res.gl_ms = measure(MIVO_RENDERER_KIND_GL, nullptr, res.gl_name, sizeof res.gl_name);
            mivo_platform_side_gl_close(a->plat);
        }
        res.vk_ms = measure(MIVO_RENDERER_KIND_VULKAN, getproc, res.vk_name, sizeof res.vk_name);
        mivo_platform_side_vk_close();
        bench_battle_free(bb);
        mivo_gfx_destroy(r);
        replay_round(a);
        res.renderer = res.gl_ms > 0 && res.vk_ms > 0 ? mivo_bench_pick(res.gl_ms, res.vk_ms)
                                                      : (on_vk ? MIVO_BENCH_VULKAN : MIVO_BENCH_OPENGL);
        mivo_log("renderer benchmark: a battle frame at %d x %d takes %.3f ms under OpenGL and %.3f ms under "
                 "Vulkan: ENHANCED draws with %s (measured in %u ms, kept in %s)",
                 w, h, (double)res.gl_ms, (double)res.vk_ms, res.renderer == MIVO_BENCH_VULKAN ? "Vulkan" : "OpenGL",
                 (unsigned)(mivo_platform_ticks() - t0), file);
        if (!mivo_bench_save(file, &res))
            mivo_log_at(MIVO_LOG_WARNING, "renderer benchmark: %s could not be written\n", file);
        pick = res.renderer;
    }
    // With the keep flag only the choice is recorded; the renderer in use stays.
    mivo_settings_set_enhanced_renderer(keep ? nullptr : a->settings, pick);
}

// ---- The GPU mesh check ----------------------------------------------------------------------

void mivo_mesh_diff(const u32 *a, const u32 *b, size_t n, u32 over[3]) {
    over[0] = over[1] = over[2] = 0;
    for (size_t i = 0; i < n; i++) {
        int d = 0;
        for (int sh = 0; sh < 24; sh += 8) d = std::max(d, std::abs((int)((a[i] >> sh) & 255) - (int)((b[i] >> sh) & 255)));
        over[0] += d > 1, over[1] += d > 12, over[2] += d > 48;
    }
}

void mivo_shell_gpu_mesh_check(mivo_app *a) {
    static int on = -1;           // read once
    static const char *prefix;    // the pictures' file prefix, or none
    static u32 next_tick;
    static bool written;
    if (on < 0) {
        const char *v = mivo_env_nonempty("MIVO_GPU_MESH_CHECK");
        on = v && v[0] != '0';
        prefix = on && strlen(v) > 1 ? v : nullptr;
    }
    mivo_battle_state *b = a->battle;
    mivo_scene *sc = a->scene;
    if (!on || a->fe_active || !b || !b->running || !sc || b->clock.tick < next_tick) return;
    next_tick = b->clock.tick + 250;
    mivo_renderer *r = a->r;
    const bool gpu_was = sc->gpu_mesh, measure_was = sc->measure_meshes;
    sc->gpu_mesh = true;
    if (!mivo_gfx_mesh_capable(r)) {
        mivo_log_at(MIVO_LOG_INFO, "mesh check: this renderer has no GPU meshes\n");
        sc->gpu_mesh = gpu_was;
        return;
    }
    const int w = mivo_gfx_pixel_width(r), h = mivo_gfx_pixel_height(r);
    std::vector<u32> cpu;
    try {
        cpu.resize((size_t)w * h);
    } catch (...) {
        sc->gpu_mesh = gpu_was;
        return;
    }
    sc->measure_meshes = false;
    auto draw = [&](bool gpu) {
        sc->gpu_mesh = gpu;
        mivo_gfx_begin(r, 0);
        mivo_scene_render(sc, r);
        mivo_setup_draw_attacks(a->setup, r, b);
        mivo_gfx_end(r);
    };
    draw(false);  // the first CPU pass settles what the meshes cache
    draw(false);
    const u32 *px = mivo_gfx_pixels(r);
    if (px) std::copy(px, px + cpu.size(), cpu.begin());
    draw(true);
    px = mivo_gfx_pixels(r);
    if (px) {
        u32 over[3];
        mivo_mesh_diff(px, cpu.data(), cpu.size(), over);
        mivo_log_at(MIVO_LOG_INFO,
                    "mesh check: tick %u, %d faces on the GPU: %u of %u pixels differ from the CPU's mesh pass by more "
                    "than 1, %u by more than 12, %u by more than 48\n",
                    b->clock.tick, mivo_gfx_mesh_drawn(r), over[0], (unsigned)cpu.size(), over[1], over[2]);
        if (prefix && !written && (u64)over[0] * 1000 > cpu.size()) {
            written = true;
            std::string cpu_name = std::string(prefix) + "_cpu.png", gpu_name = std::string(prefix) + "_gpu.png";
            mivo_png_write_argb(cpu_name.c_str(), cpu.data(), w, h);
            mivo_png_write_argb(gpu_name.c_str(), px, w, h);
        }
    }
    sc->gpu_mesh = gpu_was;
    sc->measure_meshes = measure_was;
}
