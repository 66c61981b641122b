// loop.cpp -- the main loop's iteration, its pacing, finishing, presentation and trace file (see
// loop.h). The drawing pass and the input frame are here in their least forms: the battle's
// ticks with the sound glue and the scene and HUD drawn plainly; the event pump with the quit
// request and automation's pads.
#include "shell/loop.h"

#include "shell/console.h"
#include "shell/console_pump.h"
#include "shell/import_pass.h"
#include "shell/movies.h"
#include "shell/notices.h"
#include "shell/window.h"

#include "app/hud.h"
#include "app/page.h"
#include "app/template_look.h"
#include "app/settings.h"
#include "app/settings_access.h"
#include "app/slot.h"
#include "battle/tick.h"
#include "format/music.h"
#include "gfx/backend.h"
#include "gfx/gfx.h"
#include "gfx/gfx_gl.h"
#include "model/render_pass.h"
#include "model/scene.h"
#include "model/stage_behaviours.h"
#include "platform/sdl.h"
#include "script/auto.h"
#include "stagescript/battle_camera.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

namespace {

const char *env_set(const char *name) {
    const char *v = getenv(name);
    return v && *v ? v : nullptr;
}

bool battle_shown(const mivo_app *a) { return a->battle && a->battle->running && !a->fe_active; }

// The song's position as the listener hears it (the player's own position without a stream),
// -1 without a song.
double music_seconds(const mivo_app *a) {
    if (!a->music || mivo_music_finished(a->music)) return -1.0;
    if (!a->window_open || !a->plat) return mivo_music_position(a->music);
    double heard = 0;
    return mivo_platform_music_heard(a->plat, &heard) ? heard : -1.0;
}

// ---- The drawing pass and the input frame, least forms --------------------------------------------

// Runs the battle's ticks for the iteration's game frames with the sound glue after each, the
// stage behaviours and the camera; then draws the scene and the HUD and presents.
void loop_draw(mivo_app *a, mivo_loop *l, int elapsed) {
    mivo_flow *f = &l->flow;
    if (mivo_import_pass(a)) {
        l->held = false;
        if (a->window_open) mivo_present_frame(a, l);
        return;
    }
    if (f->round_pending && mivo_round_load_finish(f) < 0) {
        mivo_log_at(MIVO_LOG_ERROR, "cannot load the round: %s\n", a->setup->load_error);
        a->battle->running = false;
        a->fe_active = true;
    }
    a->music_playing = f->music_playing;
    l->held = elapsed == 0;
    if (battle_shown(a) && !f->round_pending) {
        mivo_battle_state *b = a->battle;
        for (int i = 0; i < elapsed && b->running; i++) {
            mivo_battle_tick(b);
            mivo_flow_after_tick(f);
            mivo_stage_behaviours_tick(a->setup, b, a->r, f->stage_tier);
        }
        if (a->setup->stage_id >= 0 && elapsed > 0) mivo_setup_step_camera(a->setup, elapsed);
        b->render_sub = mivo_platform_game_fraction();
        // The ladder: the next round (or the same again) loads in two halves; the run's end
        // runs its hook once.
        if (l->run_on && mivo_run_update(&l->run, b) == MIVO_RUN_STEP_NEXT_ROUND) {
            if (a->music) mivo_music_stop(a->music);
            f->music_playing = -1;
            f->round_line = true;
            mivo_round_load_begin(f, f->music_song);
        }
    }
    mivo_gfx_begin(a->r, 0);
    if (battle_shown(a) && !f->round_pending && a->setup->stage_id >= 0) {
        mivo_scene_render(a->scene, a->r);
        mivo_hud_draw(a->r, a->battle, a->settings);
    }
    mivo_end_frame(a->r);
    if (a->window_open) mivo_present_frame(a, l);
}

// Polls the events (the presentation polled already when a window is open), steps automation
// with this frame's view and hands its pads to the battle; writes the trace line. True ends.
bool loop_input(mivo_app *a, mivo_loop *l, int elapsed) {
    if (!a->window_open && a->plat) mivo_platform_poll_input(a->plat);
    const mivo_battle_state *b = battle_shown(a) ? a->battle : nullptr;
    if (mivo_auto_active()) {
        mivo_auto_battle ab{};
        if (b) {
            ab.tick = b->clock.tick;
            ab.phase = (int)b->phase, ab.stage = b->stage;
            ab.pad = b->pad_held;
        }
        mivo_auto_view view{};
        view.loop = (u32)a->frame;
        view.screen = b ? "battle" : "front";
        view.battle = b ? &ab : nullptr;
        mivo_auto_input in{};
        mivo_auto_step(&view, &in);
        if (in.console[0]) mivo_auto_console(&g_con, in.console, stdout);
        if (b) mivo_battle_set_pad(a->battle, in.held);
        if (in.quit) return true;
    }
    // While a round loads its loading page is the screen.
    const char *screen = l->flow.round_pending ? "loading" : b ? "battle" : "front";
    if (l->flow.round_pending) b = nullptr;
    mivo_trace_loop(l, a->frame, elapsed, screen, b, b ? a->setup : nullptr, music_seconds(a));
    return a->plat && a->window_open && mivo_platform_quit(a->plat);
}

} // namespace

// ---- State ----------------------------------------------------------------------------------------

void mivo_loop_init(mivo_loop *l) {
    // Rebuilt in place: the round loader's flag cannot be assigned.
    l->~mivo_loop();
    new (l) mivo_loop{};
    mivo_flow_init(&l->flow);
    l->lang_loaded = -1;
    l->trace_state = -1;
    l->flat_mode = -1;
    l->timing = l->flow.timing;
}

void mivo_loop_close(mivo_loop *l) {
    if (l->trace) fclose(l->trace);
    l->trace = nullptr;
    mivo_flow_close(&l->flow);
}

// ---- Pacing -------------------------------------------------------------------------------------------

int mivo_loop_game_frames(int waited, int speed, bool shot_pending) {
    if (shot_pending || speed == 0) return 1;
    if (waited < 0) waited = 0;
    return speed > 1 ? waited * speed : waited;
}

int mivo_loop_pace(mivo_app *a, mivo_loop *l, int *elapsed) {
    *elapsed = 0;
    mivo_platform *p = a->plat;
    mivo_settings *s = a->settings;
    if (s) {
        mivo_battle_set_alt_song(mivo_settings_alt_song(s) != 0);
        if (p) mivo_platform_set_mono(p, mivo_settings_mono(s) != 0);
    }
    const bool shot_pending = a->shot && !l->shot_done;
    // The background park. An automation script keeps running behind other windows: it is the
    // one that would notice the park, and its --frames count must go on to end the run.
    const bool background = p && p->background && !a->headless;
    const bool park = background && !(s && mivo_settings_bg_active(s)) && !shot_pending &&
                      !mivo_platform_input_pending(p) && !mivo_auto_active();
    if (park) {
        if (!l->bg_frozen) {
            l->bg_frozen = true;
            mivo_platform_set_audio_paused(p, true);
        }
        mivo_platform_drop_motion();
        mivo_platform_poll_input(p);
        mivo_platform_delay(MIVO_PARK_SLEEP_MS);
        return mivo_platform_quit(p) ? MIVO_LOOP_QUIT : MIVO_LOOP_SKIP;
    }
    if (l->bg_frozen) {
        l->bg_frozen = false;
        if (!l->paused && p) mivo_platform_set_audio_paused(p, false);
        mivo_platform_reset_clock();
    }
    // Volumes: the battle's skip fade over both, the console's mutes not in this build.
    const int fade = battle_shown(a) ? mivo_battle_skip_fade(a->battle) : 0;
    if (s && p) {
        mivo_platform_set_gains(p, (255 - fade) * mivo_settings_music_volume(s) / 255,
                                (255 - fade) * mivo_settings_sfx_volume(s) / 255);
        mivo_platform_set_hush(p, background && mivo_settings_bg_mute(s));
        mivo_platform_set_bluetooth_delay(p, mivo_settings_bt_delay(s));
    }
    if (l->tl_loop_start) {
        u64 busy = mivo_platform_micros() - l->tl_loop_start;
        l->tl_busy_us += busy;
        if (busy > l->tl_busy_max) l->tl_busy_max = busy;
    }
    const int waited = mivo_platform_wait_frame(p);
    l->tl_loop_start = mivo_platform_micros();
    int frames = mivo_loop_game_frames(waited, a->speed_arg < 0 ? 1 : a->speed_arg, shot_pending && a->shot_frame >= 0);
    l->ui_ticks += (u32)(frames > 0 ? frames : 0);
    mivo_tpl_set_clock(l->ui_ticks);
    if (l->end_dlg) frames = 0;
    if (l->dbg_step > 0) {
        l->dbg_step--;
        frames = 1;
        if (l->dbg_step == 0) l->dbg_refreeze = true;
    } else if (l->dbg_refreeze) {
        l->dbg_refreeze = false;
        frames = 0;
        l->paused = true;
        mivo_platform_reset_clock();
    }
    if (a->headless) {
        *elapsed = frames;
        return MIVO_LOOP_RUN;
    }
    if (p && mivo_platform_quit(p)) return MIVO_LOOP_QUIT;
    // With nothing to advance an iteration only runs to draw between ticks (or for input).
    const int speed = a->speed_arg < 0 ? 1 : a->speed_arg;
    const bool between = mivo_scene_between_ticks(s && mivo_settings_ps1_look(s), a->headless, shot_pending,
                                                  l->paused, speed);
    bool run = shot_pending || frames != 0 || (p && (p->any_event || mivo_platform_input_pending(p))) ||
               mivo_auto_active() || l->flow.round_pending || (between && (battle_shown(a) || a->fe_active));
    if (l->paused) {
        // The debug freeze is not in this build: a paused loop keeps its picture.
        if (s && mivo_settings_revision(s) != l->settings_seen) mivo_loop_settings(a, l, 0);
        return MIVO_LOOP_SKIP;
    }
    if (!run) return MIVO_LOOP_SKIP;
    *elapsed = frames;
    return MIVO_LOOP_RUN;
}

// ---- Finishing --------------------------------------------------------------------------------------

bool mivo_loop_finish(mivo_app *a, mivo_loop *l) {
    if (!a->shot || l->shot_done) return false;
    int at = a->shot_frame >= 0 ? a->shot_frame : (a->fe_active ? (a->frames > 1 ? a->frames : 1) - 1 : 0);
    if (a->frame != at) return false;
    l->shot_done = true;
    if (mivo_write_png(a->shot, mivo_gfx_pixels(a->r), mivo_gfx_pixel_width(a->r), mivo_gfx_pixel_height(a->r)))
        printf("wrote %s\n", a->shot);
    return a->shot_frame >= 0;
}

// ---- Presentation -----------------------------------------------------------------------------------

u64 mivo_present_frame(mivo_app *a, mivo_loop *l) {
    const u64 t0 = mivo_platform_micros();
    if (mivo_vk *vk = mivo_gfx_vk(a->r)) {
        mivo_platform_present_vk(a->plat, vk);
    } else if (mivo_gl *gl = mivo_gfx_gl(a->r)) {
        mivo_platform_present_gl(a->plat, gl);
    } else {
        mivo_present_still(a, mivo_gfx_pixels(a->r), mivo_gfx_pixel_width(a->r), mivo_gfx_pixel_height(a->r));
    }
    const u64 took = mivo_platform_micros() - t0;
    if (l) {
        l->tl_present_us += took;
        if (took > l->tl_present_max) l->tl_present_max = took;
    }
    return took;
}

void mivo_present_still(mivo_app *a, const u32 *pixels, int w, int h) {
    // A stored picture through Vulkan is not in this build: the renderer's frame goes instead.
    if (mivo_vk *vk = mivo_gfx_vk(a->r)) {
        mivo_platform_present_vk(a->plat, vk);
    } else if (mivo_gl *gl = mivo_gfx_gl(a->r) ? mivo_gfx_gl(a->r) : mivo_present_gl()) {
        mivo_gl_upload_frame(gl, pixels, w, h);
        mivo_platform_present_gl(a->plat, gl);
    } else {
        mivo_platform_present_sized(a->plat, pixels, w, h);
    }
}

void mivo_end_frame(mivo_renderer *r) {
    // The console, dialogs and touch controls that close a picture are not in this build.
    mivo_gfx_flat_begin(r);
    mivo_notices_end_frame(r);
    mivo_gfx_flat_end(r);
    mivo_gfx_end(r);
}

// ---- Trace --------------------------------------------------------------------------------------------

void mivo_trace_loop(mivo_loop *l, int loop, int elapsed, const char *screen, const mivo_battle_state *b,
                     const mivo_battle_setup *s, double music) {
    if (l->trace_state < 0) {
        l->trace_state = 0;
        if (const char *path = env_set("MIVO_TRACE")) {
            l->trace = fopen(path, "w");
            if (l->trace) {
                l->trace_state = 1;
                mivo_log_at(MIVO_LOG_INFO, "trace: %s\n", path);
            }
        }
    }
    if (l->trace_state != 1) return;
    FILE *f = l->trace;
    fprintf(f, "loop=%d\tus=%llu\tframes=%d\theld=%d\tscreen=%s\tmusic=%.3f", loop,
            (unsigned long long)mivo_platform_micros(), elapsed, l->held ? 1 : 0, screen ? screen : "", music);
    if (b) {
        fprintf(f, "\tstage=%d\tladder=%d/%d\tphase=%d\ttick=%u\tbeat=%d\tintro=%d,%d\thud=%d\tfin=%d\tresult=%d\tfree=%d",
                b->stage, b->ladder.row, b->ladder.cursor, (int)b->phase, b->clock.tick, b->stream.beat, b->intro[0],
                b->intro[1], mivo_battle_hud_on(b) ? 1 : 0, b->fin_state, (int)b->result, b->free_play ? 1 : 0);
        fprintf(f, "\tscore=%d,%d\ttier=%d\trng=%08x", (int)b->ctx.score[0], (int)b->ctx.score[1],
                mivo_stage_tier(b->ctx.score[b->human]), (unsigned)b->ctx.rng.state);
        for (int p = 0; p < 2; p++) {
            const mivo_battle_dancer &d = b->dancer[p];
            fprintf(f, "\tp%d=anim:%d,clip:%d,t:%d/%u,fin:%d,loop:%d,pos:%d/%d/%d,xf:%d/%d/%d,bl:%d/%d", p, d.anim,
                    d.clip, (int)(b->clock.tick - d.start_tick), (unsigned)d.length, d.finished ? 1 : 0,
                    d.looping ? 1 : 0, (int)d.pos[0], (int)d.pos[1], (int)d.pos[2], (int)d.xform_t[0],
                    (int)d.xform_t[1], (int)d.xform_t[2], d.blend, d.blend_cap);
        }
    }
    if (s && s->scene) {
        const auto &c = s->camera;
        fprintf(f, "\tcam=%.0f/%.0f/%.0f>%.0f/%.0f/%.0f", c.eye.x, c.eye.y, c.eye.z, c.target.x, c.target.y,
                c.target.z);
    }
    fputc('\n', f);
    fflush(f);
}

// ---- The loop ---------------------------------------------------------------------------------------

int mivo_run_loop(mivo_app *a) {
    static mivo_loop loop;
    mivo_loop *l = &loop;
    mivo_loop_init(l);
    mivo_flow *f = &l->flow;
    f->plat = a->window_open ? a->plat : nullptr;
    f->music = a->music;
    f->assets = a->assets;
    f->r = a->r;
    f->battle = a->battle;
    f->setup = a->setup;
    f->music_song = a->music_song;
    mivo_cue_set_sink(mivo_battle_cue, &f->sfx_ctx);
    mivo_load_select_sounds(f);
    mivo_load_fe_sounds(f);
    if (a->settings) {
        mivo_settings_set_change_handler(a->settings, mivo_apply_settings, a);
        l->settings_seen = mivo_settings_revision(a->settings);
    }
    // A round loaded at start-up gets its players and music now; a direct battle whose round
    // was left to the loop is loaded in two halves.
    if (a->battle && a->battle->running && a->setup && a->setup->stage_id >= 0) {
        f->sfx_ctx.sfx = a->setup->sfx;
        mivo_set_sfx_players(a->setup->sfx, f->plat, a->battle->stage);
        mivo_start_round_music(f, f->music_song, a->battle->stage, &f->music_playing);
    } else if (a->battle && a->battle->running && !a->fe_active) {
        f->round_line = true;
        mivo_round_load_begin(f, f->music_song);
    }
    // A story battle given on the command line is a ladder run of its own.
    if (a->skip_flow && a->battle && a->battle->running && !a->battle->demo) {
        mivo_run_start(&l->run, a->human_id, a->difficulty, a->slot ? &a->slot->progress.records : nullptr);
        mivo_run_set_hook(&l->run, mivo_run_ended, nullptr);
        l->run_on = true;
    }
    mivo_error_line_set(mivo_error_line_on(a->settings));
    g_con.error_line = &mivo_error_line_state()->on;
    mivo_platform_reset_clock();
    int rc = MIVO_EXIT_OK;
    for (a->frame = 0;;) {
        int elapsed = 0;
        int pace = mivo_loop_pace(a, l, &elapsed);
        if (pace == MIVO_LOOP_SKIP) continue;
        if (pace == MIVO_LOOP_QUIT) break;
        mivo_loop_settings(a, l, elapsed);
        loop_draw(a, l, elapsed);
        if (a->frame == 0) a->phase_us[MIVO_PHASE_FIRST_FRAME] = mivo_platform_micros();
        if (mivo_loop_finish(a, l)) break;
        if (loop_input(a, l, elapsed)) break;
        a->frame++;
        if (a->frames != 0 && a->frame >= a->frames) break;
    }
    if (a->plat) {
        mivo_platform_set_music(a->plat, nullptr);
        mivo_platform_stop_voices(a->plat);
    }
    mivo_cue_set_sink(nullptr, nullptr);
    if (a->settings) mivo_settings_set_change_handler(a->settings, nullptr, nullptr);
    mivo_loop_close(l);
    if (mivo_auto_failures()) rc = MIVO_EXIT_FAIL;
    return rc;
}
