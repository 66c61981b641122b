// draw_pass.cpp -- the drawing pass (see draw_pass.h): the screen choice, the round's loading,
// the battle pass with its song steering, tick loop, stage steps, ambience, round report and
// prompts, the input log and the frames-per-second count.
#include "shell/draw_pass.h"

#include "shell/console.h"
#include "shell/dance_view.h"
#include "shell/input_frame.h"
#include "shell/loop.h"

#include "app/hud.h"
#include "app/posing.h"
#include "app/progress.h"
#include "app/settings_access.h"
#include "app/slot.h"
#include "app/slots.h"
#include "battle/beat.h"
#include "battle/ladder.h"
#include "battle/state.h"
#include "battle/tick.h"
#include "format/mixer.h"
#include "format/music.h"
#include "format/sfx.h"
#include "frontend/frontend.h"
#include "game/region.h"
#include "gfx/gfx.h"
#include "model/scene.h"
#include "model/stage_anim.h"
#include "model/stage_behaviours.h"
#include "platform/sdl.h"
#include "stagescript/battle_camera.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

mivo_draw_state g_draw;
bool g_draw_ready;

const char *env_set(const char *name) {
    const char *v = getenv(name);
    return v && *v ? v : nullptr;
}

int speed_of(const mivo_app *a) { return a->speed_arg < 0 ? 1 : a->speed_arg; }
bool shot_pending(const mivo_app *a, const mivo_loop *l) { return a->shot && !l->shot_done; }
bool song_exists(const mivo_app *a) { return a->music && !mivo_music_finished(a->music); }

// Reads a whole decimal number of at most `max` at *s (no sign); false when none is there or it
// is larger. *s moves past the digits.
bool bounded_number(const char **s, long long max, long long *out) {
    const char *p = *s;
    if (*p < '0' || *p > '9') return false;
    long long v = 0;
    while (*p >= '0' && *p <= '9') {
        v = v * 10 + (*p - '0');
        if (v > max) return false;
        p++;
    }
    *s = p, *out = v;
    return true;
}

// ---- The input log --------------------------------------------------------------------------

void input_log_open(mivo_draw_state *d) {
    if (d->log_state >= 0) return;
    d->log_state = 0;
    const char *path = env_set("MIVO_INPUT_LOG");
    if (!path) return;
    d->log = fopen(path, "w");
    if (!d->log) return;  // switched off silently
    d->log_state = 1;
    mivo_log_at(MIVO_LOG_INFO, "input log: %s\n", path);
}

void input_log_tick(mivo_app *a, mivo_draw_state *d, double music) {
    input_log_open(d);
    if (d->log_state != 1 || !a->battle) return;
    const mivo_battle_state *b = a->battle;
    const mivo_beat_clock &c = b->clock;
    const u32 onset = c.phase > 0 ? mivo_beat_time(&c, c.phase - 1) : c.start_tick;
    const u32 prev = c.phase > 1 ? mivo_beat_time(&c, c.phase - 2) : 0;
    const unsigned long long us = mivo_platform_micros();
    const int h = b->human & 1;
    const u32 pad = b->pad_held;
    const u32 rose = pad & ~d->log_prev_pad;
    static const struct {
        u32 bit;
        const char *name;
    } names[] = {{MIVO_PAD_UP, "up"},       {MIVO_PAD_DOWN, "down"},     {MIVO_PAD_LEFT, "left"},
                 {MIVO_PAD_RIGHT, "right"}, {MIVO_PAD_CROSS, "cross"},   {MIVO_PAD_CIRCLE, "circle"},
                 {MIVO_PAD_SQUARE, "square"}, {MIVO_PAD_TRIANGLE, "triangle"}, {MIVO_PAD_START, "start"},
                 {MIVO_PAD_SELECT, "select"}};
    if (rose) {
        fprintf(d->log, "press\tus=%llu\ttick=%u\tbeat=%d\tonset=%u\tprev=%u\tmusic=%.3f\tpress=", us, c.tick,
                (int)b->ctx.beat_counter, onset, prev, music);
        bool first = true;
        for (const auto &n : names) {
            if (!(rose & n.bit)) continue;
            fprintf(d->log, "%s%s", first ? "" : ",", n.name);
            first = false;
        }
        const bool latched = (rose & ~a->pad_held) != 0;
        fprintf(d->log, "\tlatched=%s\twait_us=%llu\n", latched ? "yes" : "no",
                a->bat_latch_us && us > a->bat_latch_us ? us - a->bat_latch_us : 0ULL);
    }
    d->log_prev_pad = pad;
    const mivo_player_state &ps = b->ctx.ps[h];
    static_assert(sizeof ps <= sizeof d->log_prev_ps, "player state fits the log's copy");
    if (memcmp(&ps, d->log_prev_ps, sizeof ps) != 0 || b->ctx.score[h] != d->log_prev_score) {
        fprintf(d->log,
                "judge\tus=%llu\ttick=%u\tbeat=%d\tonset=%u\tprev=%u\tcombo=%d\tscore=%d\ttiming_err=%u\tenergy=%d\tlevel=%d\t"
                "flags=0x%04x\tlast_move=0x%x\n",
                us, c.tick, (int)b->ctx.beat_counter, onset, prev, ps.combo, (int)b->ctx.score[h], ps.timing_err,
                ps.energy, ps.level, ps.flags, ps.last_move);
        memcpy(d->log_prev_ps, &ps, sizeof ps);
        d->log_prev_score = b->ctx.score[h];
    }
    fflush(d->log);
}

// ---- Pieces of the battle pass ----------------------------------------------------------------

void pose(mivo_app *a, f32 sub) {
    if (a->setup && a->setup->stage_id >= 0) mivo_pose_dancers(a->setup, a->battle, sub);
}

// The stage tier of this tick: the human's score, MIVO_FORCE_TIER (read once), the debug tier.
int tier_now(const mivo_app *a) {
    static int env_read = 0;
    static std::string forced;
    if (!env_read) {
        env_read = 1;
        if (const char *v = env_set("MIVO_FORCE_TIER")) forced = v;
    }
    const mivo_battle_state *b = a->battle;
    int tier = mivo_stage_tier(b->ctx.score[b->human & 1]);
    if (!forced.empty()) {
        int t = mivo_force_tier(forced.c_str(), b->clock.tick);
        if (t >= 0) tier = t;
    }
    if (a->dbg_tier >= 0) tier = a->dbg_tier;
    return tier;
}

void play_cue(mivo_app *a, int cue, int slot) {
    if (a->setup && a->setup->sfx) mivo_sfx_play_cue(a->setup->sfx, (u16)cue, -1, slot, MIVO_CUE_VOLUME_DEFAULT);
}

// The crowd ambience: started on the battle's request, faded or stopped once the round is done.
void ambience(mivo_app *a, mivo_draw_state *d) {
    mivo_battle_state *b = a->battle;
    mivo_platform *p = a->window_open ? a->plat : nullptr;
    if (b->amb_start) {
        b->amb_start = false;
        d->amb_vol = MIVO_AMBIENCE_BASE, d->amb_fade = -1;
        if (p) mivo_platform_stop_slot(p, MIVO_AMBIENCE_SLOT_L), mivo_platform_stop_slot(p, MIVO_AMBIENCE_SLOT_R);
        mivo_sfx *sfx = a->setup ? a->setup->sfx : nullptr;
        if (sfx && b->rules && !b->practice && !(a->dview.active) && !b->tutorial) {
            mivo_sfx_play_cue_ex(sfx, MIVO_AMBIENCE_CUE_L, -1, MIVO_AMBIENCE_SLOT_L, MIVO_AMBIENCE_BASE, 0);
            mivo_sfx_play_cue_ex(sfx, MIVO_AMBIENCE_CUE_R, -1, MIVO_AMBIENCE_SLOT_R, 0, MIVO_AMBIENCE_BASE);
        }
    }
    if (b->amb_level >= 0) d->amb_vol = b->amb_level * 128 / 127;
    if (b->phase != MIVO_PHASE_DONE) return;
    if (b->no_finale) {
        if (d->amb_fade < 0) d->amb_fade = MIVO_AMB_FADE_STEPS - 1;
        if (d->amb_fade > 0) {
            d->amb_fade--;
            mivo_ambience_volume(p, a->setup ? a->setup->sfx : nullptr, d->amb_fade * d->amb_vol / MIVO_AMB_FADE_STEPS);
        }
        if (d->amb_fade == 0 && p) mivo_platform_stop_slot(p, MIVO_AMBIENCE_SLOT_L), mivo_platform_stop_slot(p, MIVO_AMBIENCE_SLOT_R);
    } else if (p) {
        mivo_platform_stop_slot(p, MIVO_AMBIENCE_SLOT_L);
        mivo_platform_stop_slot(p, MIVO_AMBIENCE_SLOT_R);
    }
}

// The end of a round, reported once: the round line, the progress record, the autosave.
void report_round(mivo_app *a) {
    const mivo_battle_state *b = a->battle;
    const int next = b->rules && b->result == MIVO_ROUND_NEXT && !b->versus && !b->free_play && !b->practice && !b->demo
                         ? mivo_ladder_peek(&b->ladder, &b->data)
                         : -1;
    char line[256];
    mivo_round_line(b, next, line, sizeof line);
    fputs(line, stdout);
    fflush(stdout);
    if (a->slot) mivo_progress_round(&a->slot->progress, b);
    if (a->slots && mivo_slots_changed(a->slots)) mivo_slots_autosave(a->slots);
}

// The prompts that follow a finished round: versus, free play, the loss prompt and practice.
void round_prompts(mivo_app *a) {
    mivo_battle_state *b = a->battle;
    if (a->dview.active) return;
    if (a->versus_state == 1 && b->phase == MIVO_PHASE_DONE) {
        a->versus_state = 2;
        const bool p1 = (b->ctx.ps[0].flags & MIVO_PF_AHEAD) != 0, p2 = (b->ctx.ps[1].flags & MIVO_PF_AHEAD) != 0;
        a->pause_owner = !p1 && p2 ? 1 : 0;
        mivo_pause_open(&a->versus_dlg);
    }
    b->result_hidden = a->free_state == 2 || a->versus_state == 2;
    if (a->free_state == 1 && b->phase == MIVO_PHASE_DONE) {
        a->free_state = 2;
        mivo_pause_open(b->tutorial ? &a->tut_dlg : &a->free_dlg);
    }
    if (b->cd_state == 4) {
        if (!a->loss_dlg.active) mivo_pause_open(&a->loss_dlg);
    } else {
        a->loss_dlg.active = false;
    }
    if (a->prac_state == 2 && b->phase == MIVO_PHASE_DONE) {
        const s32 total = mivo_practice_total(b);
        play_cue(a, total >= 270 ? 0x4C01 : total < 200 ? 0x4C00 : 0x4C02, MIVO_CUE_REACTION_SLOT);
        if (a->music) mivo_music_stop(a->music);
        a->prac_state = 3;
    }
}

// The round's song heard again at its base volume.
void attach_song(mivo_app *a, const mivo_flow *f, mivo_platform *p) {
    if (!p) return;
    mivo_platform_set_music(p, a->music);
    mivo_platform_set_music_volume(p, f->song_base);
}

// Song steering: the song detached at speeds other than 1 and attached again (at the battle's
// place) at speed 1; then the heard-music correction and the catch-up. Answers the frames.
int steer(mivo_app *a, mivo_loop *l, mivo_draw_state *d, int frames, bool stopped) {
    mivo_flow *f = &l->flow;
    mivo_battle_state *b = a->battle;
    mivo_platform *p = a->window_open ? a->plat : nullptr;
    const double rate = mivo_region_vblank_hz();
    if (speed_of(a) != 1) {
        if (song_exists(a) && !f->music_held && !f->music_sped) {
            f->music_sped = true;
            if (p) mivo_platform_set_music(p, nullptr);
        }
        return frames;
    }
    if (f->music_sped) {
        f->music_sped = false;
        if (b->phase == MIVO_PHASE_PLAY && a->music)
            mivo_music_skip_to(a->music, std::max(0.0, ((double)b->clock.tick - b->intro_delay) / rate));
        attach_song(a, f, p);
    }
    if (l->dbg_step > 0 || l->dbg_refreeze) return frames;
    const bool dview = a->dview.active;
    double heard = 0;
    const bool heard_known = p && mivo_platform_music_heard(p, &heard) && heard > 0;
    const double latency = p ? mivo_platform_input_latency(p) : 0;
    if (!dview && !a->headless && !shot_pending(a, l) && !stopped && song_exists(a) && !f->music_held &&
        !l->end_dlg && b->phase == MIVO_PHASE_PLAY && heard_known) {
        const s32 ht = mivo_heard_ticks(rate, heard, f->music_shift, latency, b->intro_delay);
        frames = mivo_heard_correction(frames, b->clock.tick, ht, &d->heard_ahead);
    }
    if (song_exists(a) && !f->music_held && !f->music_sped && !dview) {
        const double seconds =
            !a->headless && !shot_pending(a, l) && heard_known ? heard - latency : mivo_music_position(a->music);
        frames = mivo_catch_up(frames, mivo_battle_music_behind(b, seconds - f->music_shift));
    }
    return frames;
}

// The settings that shape a battle, written in before each tick.
void battle_settings(mivo_app *a) {
    mivo_battle_state *b = a->battle;
    const mivo_settings *s = a->settings;
    if (!s) return;
    mivo_battle_set_intro_poses(mivo_settings_intro_poses(s));
    b->ctx.pad_scan_skip = std::clamp(mivo_settings_press_early(s), 0, 5);
    b->roam = mivo_settings_dancer_roam(s);
    b->no_finale = mivo_settings_fever_skip(s) != 0;
    b->loss_prompt = mivo_settings_loss_countdown(s) == 0;
}

// Frames per second, counted over whole seconds while the setting asks for them.
void count_fps(mivo_app *a, mivo_draw_state *d) {
    if (!a->settings || !mivo_settings_show_fps(a->settings)) {
        d->fps_shown = -1, d->fps_count = 0, d->fps_since_ms = 0;
        return;
    }
    const u64 now = mivo_platform_micros() / 1000;
    if (!d->fps_since_ms) d->fps_since_ms = now;
    d->fps_count++;
    const u64 ms = now - d->fps_since_ms;
    if (ms >= 1000) {
        d->fps_shown = (int)(((u64)d->fps_count * 1000 + ms / 2) / ms);
        d->fps_count = 0;
        d->fps_since_ms = now;
    }
}

// A frame with nothing of the game on it (screens whose painters live elsewhere).
void plain_frame(mivo_app *a) {
    mivo_gfx_begin(a->r, 0);
    mivo_end_frame(a->r);
}

// Leaving the Dance View: its dialog closed, the song stopped, both actors shown, the front
// end started at its Dance View screen.
void leave_dview(mivo_app *a) {
    a->dview.active = false;
    a->dview_dlg.active = false;
    if (a->setup) a->setup->dview = 0;
    if (a->music) mivo_music_stop(a->music);
    if (a->scene)
        for (bool &h : a->scene->actor_hidden) h = false;
    if (a->fe) {
        mivo_fe_init(a->fe, a->slot ? &a->slot->progress.records : nullptr, true);
        mivo_fe_open_dance_view(a->fe);
    }
    a->fe_active = true;
}

void battle_pass(mivo_app *a, mivo_loop *l, int elapsed) {
    mivo_draw_state *d = &g_draw;
    mivo_flow *f = &l->flow;
    mivo_battle_state *b = a->battle;
    mivo_battle_setup *s = a->setup;
    mivo_scene *sc = a->scene;
    mivo_platform *p = a->window_open ? a->plat : nullptr;
    if (!b || !b->running || !s || s->stage_id < 0) {
        plain_frame(a);
        return;
    }
    a->music_playing = f->music_playing;
    // The console hold: the round stands while the stage goes on; the audio is frozen.
    const bool hold = g_con.hold && !a->pause_dlg.active && a->prac_state != 3;
    if (hold && !d->held_was) {
        d->held_tick = b->clock.tick;
        if (p) mivo_platform_set_audio_hold(p, MIVO_MIXER_HOLD_FREEZE, 0);
        d->held_was = true;
    } else if (!hold && d->held_was) {
        b->clock.tick = d->held_tick;
        mivo_platform_reset_clock();
        if (p) mivo_platform_set_audio_hold(p, MIVO_MIXER_HOLD_NONE, 0);
        d->held_was = false;
    }
    const bool stopped = a->pause_dlg.active || a->prac_state == 3 || hold;
    if (sc) {
        sc->dancers_hidden = stopped && !hold;
        sc->broken = false;
    }
    const u32 tick0 = b->clock.tick;
    const bool ps1 = a->settings && mivo_settings_ps1_look(a->settings);
    const bool between = mivo_scene_between_ticks(ps1, a->headless, shot_pending(a, l), a->paused, speed_of(a));
    if (!between && !stopped) pose(a, 0);

    // A round whose camera was never placed (eye and target at one point) starts the director.
    const auto &cam = s->camera;
    if (cam.eye.x == cam.target.x && cam.eye.y == cam.target.y && cam.eye.z == cam.target.z)
        mivo_setup_reset_camera(s);
    const int frames = steer(a, l, d, elapsed, stopped);
    s->cam_owned = a->dbg_freecam;
    s->draws_between = between;

    const bool smooth = !(ps1 && mivo_region_vblank_hz() >= 55.0);
    const bool mode_round = a->versus_state || a->free_state || a->prac_state || a->demo_state ||
                            (a->dview.active);
    int ran = 0;
    bool round_left = false;
    for (int j = 0; j < frames; j++) {
        if (a->fx_debug >= 0 && b->clock.tick == MIVO_FX_DEBUG_TICK && b->ctx.ev_count < MIVO_EVENTS_MAX)
            b->ctx.ev[b->ctx.ev_count++] = mivo_event{MIVO_EV_COMBO_EXPR, 0, a->fx_debug};
        b->voice_reported = !a->headless;
        b->voice_busy = p && mivo_platform_slot_playing(p, MIVO_CUE_REACTION_SLOT);
        if (stopped) {
            b->clock.tick++;
        } else if (a->dview.active) {
            if (a->settings) b->roam = mivo_settings_dancer_roam(a->settings);
            if (mivo_dview_step(&a->dview, a->pad_held, b, s)) {
                leave_dview(a);
                round_left = true;
                break;
            }
            if (a->music && mivo_music_finished(a->music) && !f->music_held)
                mivo_start_round_music(f, f->music_song, b->stage, &f->music_playing);
        } else {
            battle_settings(a);
            mivo_battle_tick(b);
            if (!a->fe_active) input_log_tick(a, d, a->music ? mivo_music_position(a->music) : -1.0);
        }
        if (j == 0) mivo_input_latch_handover(a);
        d->stage_tier = tier_now(a);
        f->stage_tier = d->stage_tier;
        mivo_stage_fx_tick(&d->stage_fx, b->stage, d->stage_tier);
        if (s->anim && s->stage) mivo_stage_anim_frame(s->anim, s->stage, a->r, (int)(b->clock.tick / 2), d->stage_tier);
        if (sc) {
            sc->pano.ticks = b->clock.tick;
            sc->tier = d->stage_tier;
            sc->smooth_props = smooth;
        }
        b->render_smooth = smooth;
        mivo_stage_behaviours_tick(s, b, a->r, d->stage_tier);
        ambience(a, d);
        mivo_flow_after_tick(f);
        a->music_playing = f->music_playing;
        if (stopped) {
            b->render_sub = 0;
        } else if (mode_round) {
            b->render_sub = 0;
            pose(a, 0);
        } else if (b->phase == MIVO_PHASE_DONE) {
            if (!a->round_reported) {
                a->round_reported = true;
                report_round(a);
            }
            const bool retry = b->result == MIVO_ROUND_RETRY;
            if (!retry && !b->fin_skipped && d->lingered < MIVO_LINGER_LOOPS) {
                d->lingered++;
                b->render_sub = 0;
                pose(a, 0);
            } else if (l->run_on) {
                if (mivo_run_update(&l->run, b) == MIVO_RUN_STEP_NEXT_ROUND) {
                    a->round_reported = false;
                    d->lingered = 0;
                    if (retry) {
                        mivo_restart_round(f, f->music_song);
                    } else {
                        if (a->music) mivo_music_stop(a->music);
                        f->music_playing = a->music_playing = -1;
                        f->round_line = true;
                        mivo_round_load_begin(f, f->music_song);
                        round_left = true;
                    }
                    ran++;
                    break;
                }
            }
        } else {
            d->lingered = 0;
        }
        s->cam_owned = a->dbg_freecam;
        ran++;
        mivo_setup_step_camera(s, 1);
    }
    if (round_left) {
        plain_frame(a);
        return;
    }
    d->clock_moving = b->clock.tick != tick0;
    if (!l->end_dlg) {
        b->render_sub = between && d->clock_moving ? mivo_platform_game_fraction() : 0;
        if (!stopped) pose(a, b->render_sub);
        if (sc) {
            sc->draw_sub = b->render_sub;
            if (sc->draw_sub > 0 && sc->stage_world_on) mivo_stage_world_at(s, (f64)b->clock.tick + sc->draw_sub);
        }
    }
    round_prompts(a);
    mivo_setup_step_camera(s, frames > ran ? frames - ran : 0);
    b->autoplay = a->dbg_auto ? a->dbg_auto_level : 0;
    if (f->music_held && song_exists(a) && (s64)b->clock.tick >= (s64)b->intro_delay) {
        f->music_held = false;
        attach_song(a, f, p);
    }
    // The console look redraws on even ticks only at 55 Hz and above.
    if (ps1 && mivo_region_vblank_hz() >= 55.0 && (b->clock.tick & 1) && d->clock_moving && !a->headless &&
        !a->shot && a->battle_drawn && !l->end_dlg) {
        a->held = true;
        return;
    }
    a->battle_drawn = true;
    mivo_battle_picture(a, l, stopped, hold);
    if (a->fe_active || a->credits_active || f->round_pending) a->battle_drawn = false;
    count_fps(a, d);
}

// The round's second half while its loading page shows; 1 loaded, 0 still loading, -1 failed.
int loading_pass(mivo_app *a, mivo_loop *l) {
    mivo_flow *f = &l->flow;
    const int done = mivo_round_load_finish(f);
    if (done < 0) {
        mivo_log_at(MIVO_LOG_ERROR, "cannot load the round: %s\n", a->setup->load_error);
        a->battle->running = false;
        a->versus_state = a->prac_state = a->demo_state = a->free_state = 0;
        f->round_line = false;
        if (a->music) mivo_music_stop(a->music);
        if (a->window_open && a->plat) mivo_platform_stop_voices(a->plat);
        if (a->fe) mivo_fe_init(a->fe, a->slot ? &a->slot->progress.records : nullptr, true);
        a->fe_active = true;
    }
    if (done <= 0) plain_frame(a);
    if (done > 0) g_draw.stage_tier = 0;
    return done;
}

} // namespace

// ---- State --------------------------------------------------------------------------------------

void mivo_draw_state_init(mivo_draw_state *d) {
    *d = mivo_draw_state{};
    d->amb_vol = MIVO_AMBIENCE_BASE;
    d->amb_fade = -1;
    d->log_state = -1;
    d->fps_shown = -1;
    mivo_stage_fx_init(&d->stage_fx);
}

void mivo_draw_state_close(mivo_draw_state *d) {
    if (d->log) fclose(d->log);
    d->log = nullptr;
    d->log_state = -1;
}

mivo_draw_state *mivo_draw_state_of_run(void) {
    if (!g_draw_ready) {
        mivo_draw_state_init(&g_draw);
        g_draw_ready = true;
    }
    return &g_draw;
}

// ---- Rules ----------------------------------------------------------------------------------------

s32 mivo_heard_ticks(double rate, double heard, double shift, double input_latency, s32 intro_delay) {
    const double t = std::trunc(rate * (heard - shift - input_latency));
    const double clamped = std::clamp(t, -1e9, 1e9);
    return (s32)clamped + intro_delay;
}

int mivo_heard_correction(int elapsed, u32 tick, s32 heard_ticks, s32 *ahead) {
    const s64 lead = (s64)tick + elapsed - heard_ticks;
    const s32 clamped = (s32)std::clamp<s64>(lead, INT_MIN, INT_MAX);
    if (ahead) *ahead = clamped;
    if (lead >= 2) return (s64)elapsed < lead ? 0 : (int)(elapsed - (lead - 1));
    if (lead < -1) return elapsed + 1;
    return elapsed;
}

int mivo_catch_up(int frames, int behind) { return behind > frames ? behind : frames; }

int mivo_force_tier(const char *text, u32 tick) {
    if (!text) return -1;
    const char *s = text;
    long long v = 0;
    if (!bounded_number(&s, MIVO_FORCE_TIER_MAX, &v)) return -1;
    int tier = (int)v;
    while (*s == ',') {
        s++;
        long long at = 0, t = 0;
        if (!bounded_number(&s, 0xFFFFFFFFLL, &at) || *s != ':') break;
        s++;
        if (!bounded_number(&s, MIVO_FORCE_TIER_MAX, &t)) break;
        if ((u64)at <= tick) tier = (int)t;
    }
    return tier;
}

const char *mivo_round_verdict(int result) {
    switch (result) {
    case MIVO_ROUND_NEXT: return "won";
    case MIVO_ROUND_CLEARED: return "won the last round: the run is cleared";
    case MIVO_ROUND_RETRY: return "lost, retried (Start in the countdown)";
    default: return "lost";
    }
}

int mivo_round_line(const mivo_battle_state *b, int next_opponent, char *out, size_t n) {
    const int h = b->human & 1;
    return snprintf(out, n, "round %s: score %d against %d, ladder cursor %d, next opponent %d, AI counter %d\n",
                    mivo_round_verdict((int)b->result), (int)b->ctx.score[h], (int)b->ctx.score[h ^ 1],
                    (int)b->ladder.cursor, next_opponent, (int)b->ctx.ai_counter);
}

void mivo_progress_round(mivo_progress *p, const mivo_battle_state *b) {
    const int h = b->human & 1;
    const s32 score = b->ctx.score[h], combo = b->ctx.ps[h].combo;
    const bool cleared = b->result != MIVO_ROUND_LOST && b->result != MIVO_ROUND_RETRY;
    p->songs_played++;
    if (cleared) p->songs_cleared++;
    p->best_score = std::max(p->best_score, score);
    p->total_score += score;
    if (b->rules && !b->versus && !b->free_play && !b->practice && !b->demo &&
        (b->result == MIVO_ROUND_NEXT || b->result == MIVO_ROUND_CLEARED)) {
        p->story_wins++;
        p->story_win_score += score;
    }
    p->best_combo = std::max(p->best_combo, combo);
    if (p->last_dancer >= 0 && p->last_dancer < MIVO_PROGRESS_DANCERS) {
        mivo_dancer_progress &dp = p->dancer[p->last_dancer];
        dp.played++;
        if (cleared) dp.cleared++;
        dp.best_score = std::max(dp.best_score, score);
        dp.total_score += score;
        dp.best_combo = std::max(dp.best_combo, combo);
    }
}

// ---- The pass -------------------------------------------------------------------------------------

void mivo_draw_pass(mivo_app *a, mivo_loop *l, int elapsed) {
    mivo_draw_state_of_run();
    a->held = false;
    if (!a->fe_active) a->fe_song = -2, a->fe_faded_song = -3, a->fe_fading = false;
    if (a->battle) a->battle->render_sub = 0;
    if (a->scene) a->scene->draw_sub = 0;
    if (a->fe_active || a->credits_active) {
        // The front end's and the credits' painters are the front end's; their frame here.
        plain_frame(a);
        count_fps(a, &g_draw);
        return;
    }
    if (l->flow.round_pending && loading_pass(a, l) <= 0) return;
    if (a->prac_state == 1) {
        a->battle_drawn = true;
        pose(a, 0);
        plain_frame(a);
        return;
    }
    battle_pass(a, l, elapsed);
}
