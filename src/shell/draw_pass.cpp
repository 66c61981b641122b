// draw_pass.cpp -- the drawing pass (see draw_pass.h): the screen choice, the round's loading,
// the battle pass with its song steering, tick loop, stage steps, ambience, round report and
// prompts, the input log and the frames-per-second count.
#include "shell/draw_pass.h"

#include "shell/console.h"
#include "shell/dance_view.h"
#include "shell/dispatch.h"
#include "shell/input_frame.h"
#include "shell/loop_state.h"
#include "shell/menu_screens.h"
#include "shell/escape.h"
#include "shell/present.h"
#include "shell/notices.h"
#include "shell/menu_help.h"
#include "shell/window.h"
#include "touch/touch_controls.h"

#include "text/ascifont.h"
#include "frontend/fe_art.h"
#include "round/hud_text.h"
#include "round/posing.h"
#include "saves/progress.h"
#include "settings/display_modes.h"
#include "settings/settings_access.h"
#include "saves/slot.h"
#include "saves/slots.h"
#include "text/translate.h"
#include "ui/ui_record.h"
#include "settings/settings.h"
#include "battle/beat.h"
#include "battle/ladder.h"
#include "battle/state.h"
#include "battle/tick.h"
#include "format/mixer.h"
#include "format/music.h"
#include "format/sfx.h"
#include "frontend/calibrate.h"
#include "frontend/draw.h"
#include "frontend/frontend.h"
#include "frontend/help_bar.h"
#include "frontend/list.h"
#include "frontend/logos_credits.h"
#include "frontend/manual.h"
#include "frontend/option_page.h"
#include "frontend/paint.h"
#include "frontend/paint_screens.h"
#include "frontend/paint_title.h"
#include "frontend/practice_screen.h"
#include "frontend/slot_screen.h"
#include "game/region.h"
#include "gfx/gfx.h"
#include "model/render_pass.h"
#include "model/scene.h"
#include "model/stage_anim.h"
#include "model/stage_behaviours.h"
#include "platform/sdl.h"
#include "script/layout.h"
#include "stagescript/battle_camera.h"
#include "util/env.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

bool shot_pending(const mivo_app *a, const mivo_loop *l) { return a->args.shot && !l->shot_done; }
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
    const char *path = mivo_env_nonempty("MIVO_INPUT_LOG");
    if (!path) return;
    char err[MIVO_PATH_MAX + 200];
    d->log = mivo_file_create(path, MIVO_FILE_FOLLOW, err, sizeof err);
    if (!d->log) {
        mivo_log_at(MIVO_LOG_WARNING, "input log: %s; no input log is written\n", err);
        return;
    }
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
        const bool latched = (rose & ~a->in.pad_held) != 0;
        fprintf(d->log, "\tlatched=%s\twait_us=%llu\n", latched ? "yes" : "no",
                a->in.bat_latch_us && us > a->in.bat_latch_us ? us - a->in.bat_latch_us : 0ULL);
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
        if (const char *v = mivo_env_nonempty("MIVO_FORCE_TIER")) forced = v;
    }
    const mivo_battle_state *b = a->battle;
    int tier = mivo_stage_tier(b->ctx.score[b->human & 1]);
    if (!forced.empty()) {
        int t = mivo_force_tier(forced.c_str(), b->clock.tick);
        if (t >= 0) tier = t;
    }
    if (a->dbg.tier >= 0) tier = a->dbg.tier;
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
        if (sfx && b->rules && !b->practice && !(a->dance.view.active) && !b->tutorial) {
            mivo_sfx_play_cue_ex(sfx, MIVO_AMBIENCE_CUE_L, -1, MIVO_AMBIENCE_SLOT_L, MIVO_AMBIENCE_BASE, 0);
            mivo_sfx_play_cue_ex(sfx, MIVO_AMBIENCE_CUE_R, -1, MIVO_AMBIENCE_SLOT_R, 0, MIVO_AMBIENCE_BASE);
        }
    }
    // A level the battle asks for is applied once; the fade at the round's end starts from it.
    if (b->amb_level >= 0) {
        d->amb_vol = b->amb_level * 128 / 127;
        mivo_ambience_volume(p, a->setup ? a->setup->sfx : nullptr, d->amb_vol);
        b->amb_level = -1;
    }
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
    mivo_shell_round_line(b, next, line, sizeof line);
    fputs(line, stdout);
    fflush(stdout);
    if (a->slot) mivo_progress_round(&a->slot->progress, b);
    if (a->slots && mivo_slots_changed(a->slots)) mivo_slots_autosave_begin(a->slots);
}

// The prompts that follow a finished round: versus, free play, the loss prompt and practice.
void round_prompts(mivo_app *a, mivo_loop *l, mivo_draw_state *d) {
    mivo_battle_state *b = a->battle;
    if (a->dance.view.active) return;
    if (a->mode.versus == MIVO_ROUND_PLAY && b->phase == MIVO_PHASE_DONE) {
        a->mode.versus = MIVO_ROUND_PROMPT;
        const bool p1 = (b->ctx.ps[0].flags & MIVO_PF_AHEAD) != 0, p2 = (b->ctx.ps[1].flags & MIVO_PF_AHEAD) != 0;
        a->mode.pause_owner = !p1 && p2 ? 1 : 0;
        mivo_pause_open(&a->dialogs.versus);
    }
    b->result_hidden = a->mode.free == MIVO_ROUND_PROMPT || a->mode.versus == MIVO_ROUND_PROMPT;
    if (a->mode.free == MIVO_ROUND_PLAY && b->phase == MIVO_PHASE_DONE) {
        a->mode.free = MIVO_ROUND_PROMPT;
        mivo_pause_open(b->tutorial ? &a->dialogs.tut : &a->dialogs.free);
    }
    // The loss prompt opens once per countdown: after its answer (waiting for the next input
    // step, or carried out) it does not flash up again with its sound.
    const bool run_active = l->run_on && l->run.result.state == MIVO_RUN_ACTIVE;
    if (b->cd_state == 4) {
        if (!d->loss_opened && a->dialogs.choice == MIVO_PAUSE_NONE && run_active) {
            mivo_pause_open(&a->dialogs.loss);
            d->loss_opened = true;
        }
    } else {
        a->dialogs.loss.active = false;
        d->loss_opened = false;
    }
    if (a->practice.state == MIVO_PRACTICE_PLAY && b->phase == MIVO_PHASE_DONE) {
        const s32 total = mivo_practice_total(b);
        play_cue(a, total >= 270 ? 0x4C01 : total < 200 ? 0x4C00 : 0x4C02, MIVO_CUE_REACTION_SLOT);
        if (a->music) mivo_music_stop(a->music);
        a->practice.choice = MIVO_PRACTICE_RETRY;
        a->practice.state = MIVO_PRACTICE_RESULT;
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
int steer(mivo_app *a, mivo_loop *l, mivo_draw_state *d, int frames, bool stopped, bool lesson_wait) {
    mivo_flow *f = &l->flow;
    mivo_battle_state *b = a->battle;
    mivo_platform *p = a->window_open ? a->plat : nullptr;
    const double rate = mivo_region_vblank_hz();
    if (mivo_loop_speed(a, l) != 1) {
        if (song_exists(a) && !f->music_held && !f->music_sped) {
            f->music_sped = true;
            if (p) mivo_platform_set_music(p, nullptr);
        }
        return frames;
    }
    const double latency = p ? mivo_platform_input_latency(p) : 0;
    if (f->music_sped) {
        f->music_sped = false;
        attach_song(a, f, p);
        // Where the battle stands as the song is heard, its shift counted: with a device the
        // frames go a sound's lag ahead of the ear, so the round does not wait for them.
        if (b->phase == MIVO_PHASE_PLAY && a->music) {
            const double place = std::max(0.0, mivo_heard_place(rate, b->clock.tick, f->music_shift, latency, b->intro_delay));
            if (p)
                mivo_platform_music_skip(p, place);
            else
                mivo_music_skip_to(a->music, place);
        }
    }
    if (l->dbg_step > 0 || l->dbg_refreeze) return frames;
    const bool dview = a->dance.view.active;
    // A run with a window follows the song as its listener hears it; headless and --shot runs
    // follow the frames the song has delivered.
    const bool by_ear = p && !a->args.headless && !shot_pending(a, l);
    double heard = 0;
    bool heard_known = by_ear && mivo_platform_music_heard(p, &heard) && heard > 0;
    const bool playing = song_exists(a) && !f->music_held && b->phase == MIVO_PHASE_PLAY;
    if (!playing) d->song_stalled = false;
    if (by_ear && playing && !dview && !lesson_wait && !stopped && !l->end_dlg) {
        // A stalled device leaves the clock running alone; when it answers again its song goes
        // on from where it stopped, behind the battle, and the correction would hold the round
        // still until the song caught up. The song is moved on to the battle's place instead:
        // what is heard and what is judged meet again at once, the beats the stall swallowed
        // are not heard late, and the round does not stand. A dropout shorter than the stale age
        // is the same: the clock ran on by the answers' age, and the device's first answer
        // after it stands behind them by the sound it swallowed.
        if (mivo_platform_audio_stalled(p)) d->song_stalled = true;
        const double lost = heard_known ? mivo_platform_music_lost(p) : 0;
        if (heard_known && (d->song_stalled || lost > 0)) {
            d->song_stalled = false;
            const s32 ht = mivo_heard_ticks(rate, heard - lost, f->music_shift, latency, b->intro_delay);
            if ((s64)b->clock.tick - ht >= MIVO_HEARD_AHEAD_HOLD) {
                // Half a tick into the battle's tick, so that the song as heard counts that tick
                // whole and the next pass's correction finds the two in step.
                const double place = mivo_heard_place(rate, b->clock.tick, f->music_shift, latency, b->intro_delay);
                mivo_platform_music_skip(p, place + 0.5 / rate);
                heard_known = mivo_platform_music_heard(p, &heard) && heard > 0;
            }
        }
        if (heard_known) {
            const s32 ht = mivo_heard_ticks(rate, heard, f->music_shift, latency, b->intro_delay);
            frames = mivo_heard_correction(frames, b->clock.tick, ht, &d->heard_ahead);
        }
    }
    // The catch-up follows what is known of the song: by ear, the song as heard and nothing while
    // that is unknown (the frames delivered run ahead of the ear by the output's delay, and stand
    // still on a stalled device); else the frames delivered.
    if (song_exists(a) && !f->music_held && !f->music_sped && !dview && !lesson_wait && (heard_known || !by_ear)) {
        const double seconds = by_ear ? heard - latency : mivo_music_position(a->music);
        frames = mivo_catch_up(frames, mivo_battle_music_behind(b, seconds - f->music_shift));
    }
    return frames;
}

// The console look repeats the last battle picture instead of drawing this one (every second
// tick at 55 Hz and above, else about 30 new pictures a second at the render rate).
bool console_look_skips(const mivo_app *a, const mivo_loop *l, bool tick_second) {
    const bool ps1 = a->settings && mivo_settings_ps1_look(a->settings);
    if (!ps1 || a->args.headless || a->args.shot || !a->battle_drawn || l->end_dlg) return false;
    return mivo_ps1_second(ps1, tick_second, mivo_settings_render_hz(a->settings), a->frame);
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
    a->battle_drawn = false;
    mivo_gfx_begin(a->r, 0);
    mivo_end_frame(a, a->r);
}

// Leaving the Dance View: its dialog closed, the song stopped, both actors shown, the front
// end started at its Dance View screen.
void leave_dance_view(mivo_app *a) {
    a->dance.quit = false;
    a->dance.pad = a->dance.latch = 0;
    a->dance.view.active = false;
    a->dialogs.dview.active = false;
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

// ---- The front end's pass ---------------------------------------------------------------------

// The help box's slide: the last target (screen and key), its position 0..1, its last step.
std::string g_help_target;
f32 g_help_p;
u64 g_help_us;
bool g_help_moving;

mivo_pause *owning_dialog(mivo_app *a) {
    switch (mivo_prompt_up(a)) {
    case MIVO_PROMPT_IMPORT: return &a->dialogs.import;
    case MIVO_PROMPT_QUIT: return &a->dialogs.quit;
    case MIVO_PROMPT_END: return &a->dialogs.end;
    case MIVO_PROMPT_DVIEW: return &a->dialogs.dview;
    case MIVO_PROMPT_FREE: return a->battle && a->battle->tutorial ? &a->dialogs.tut : &a->dialogs.free;
    case MIVO_PROMPT_VERSUS: return &a->dialogs.versus;
    case MIVO_PROMPT_LOSS: return &a->dialogs.loss;
    case MIVO_PROMPT_PAUSE: return &a->dialogs.pause;
    default: return nullptr;
    }
}

// The help screen of what is up (null none), its key into key[n].
const char *help_of(mivo_app *a, const mivo_pause *dialog, char *key, size_t n) {
    mivo_help_ctx c{};
    c.page = a->pages.option_open ? a->pages.option : nullptr;
    c.slot_page = a->pages.slot_open ? a->pages.slot : nullptr;
    c.dialog = dialog;
    c.fe = a->fe;
    c.fe_active = a->fe_active;
    return mivo_help_target(&a->help, &c, key, n);
}

bool menu_help_on(const mivo_app *a) { return a->settings && mivo_settings_menu_help(a->settings); }

f32 smoothstep01(f32 t) { return t * t * (3 - 2 * t); }

// The front end's music: its fade, the wanted song started (the disc's, else a song file),
// played again once finished, its beat looked up; a failed play leaves the music stopped.
void fe_music(mivo_app *a, mivo_loop *l, int elapsed) {
    mivo_flow *f = &l->flow;
    mivo_platform *p = a->window_open ? a->plat : nullptr;
    const int want = a->fe ? mivo_fe_song(a->fe) : -1;
    if (a->fe && a->fe->music_fade_request > 0) {
        mivo_music_fade_start(&f->fade, a->fe->music_fade_request);
        a->fe->music_fade_request = 0;
        a->song.fe_fading = true;
    }
    for (int j = 0; j < elapsed && a->song.fe_fading; j++) {
        int volume = f->song_base;
        switch (mivo_music_fade_tick(&f->fade, f->song_base, &volume)) {
        case MIVO_FADE_RAMP:
            if (p) mivo_platform_set_music_volume(p, volume);
            break;
        case MIVO_FADE_HALT:
            if (a->music) mivo_music_stop(a->music);
            f->song_base = MIVO_SONG_BASE;
            if (p) mivo_platform_set_music_volume(p, f->song_base);
            a->song.fe_fading = false;
            a->song.fe_faded = a->song.fe;
            break;
        default: a->song.fe_fading = false; break;
        }
    }
    // The faded song stays silent only while it is still the one wanted: a screen that wants
    // another song forgets it, so coming back to the faded one plays it again.
    if (want == a->song.fe_faded) return;
    a->song.fe_faded = MIVO_FE_SONG_NOT_FADED;
    bool play = false;
    if (want != a->song.fe) {
        mivo_music_fade_reset(&f->fade);
        a->song.fe_fading = false;
        f->fe_beat_period = f->fe_beat_first = 0;
        a->song.fe = want;
        a->song.fe_failed = false;
        if (want < 0) {
            if (a->music) mivo_music_stop(a->music);
        } else {
            play = true;
        }
    } else if (want >= 0 && !a->song.fe_failed && a->music && mivo_music_finished(a->music)) {
        play = true;
    }
    if (!play || !a->music) return;
    const bool ok = (want < MIVO_SONGS && mivo_music_play(a->music, want)) || mivo_play_song_file(a->music, want);
    if (!ok) {
        mivo_music_stop(a->music);
        a->song.fe_failed = true;
        return;
    }
    mivo_song_beat(f, want);
    f->song_base = MIVO_SONG_BASE;
    attach_song(a, f, p);
}

// The title's name blinks on the heard beat of a song with beat data; -1 otherwise.
int name_blink(mivo_app *a, const mivo_flow *f) {
    mivo_platform *p = a->window_open ? a->plat : nullptr;
    double heard = 0;
    if (f->fe_beat_period <= 0 || !a->music || mivo_music_finished(a->music) || !p ||
        !mivo_platform_music_heard(p, &heard) || heard < f->fe_beat_first)
        return -1;
    return !((long long)((heard - f->fe_beat_first) / f->fe_beat_period) & 1);
}

// The help box's slide toward shown (1) or hidden (0) over 200 ms; answers the box's height and
// the part of it shown (0..1). The main menu slides its help in as every menu does (its room is
// kept whether shown or not): a main menu without the bar has nowhere else to show it.
f32 help_slide(const char *target, const char *key, bool shown) {
    const u64 now = mivo_platform_micros();
    const f32 goal = shown ? 1.0f : 0.0f;
    if (!target) {
        g_help_p = 0;
        g_help_target.clear();
    } else {
        const std::string t = std::string(target) + "\n" + key;
        if (t != g_help_target) {
            g_help_target = t;
            g_help_p = goal;
        } else {
            const f32 step = g_help_us ? (f32)(now - g_help_us) / 200000.0f : 1.0f;
            g_help_p = goal > g_help_p ? std::min(goal, g_help_p + step) : std::max(goal, g_help_p - step);
        }
    }
    g_help_us = now;
    g_help_moving = g_help_p > 0 && g_help_p < 1;
    return smoothstep01(std::clamp(g_help_p, 0.0f, 1.0f));
}

// The fraction of a tick past the front end's or the credits' tick that their picture stands at,
// their ticks of the iteration run before it: the game clock's when pictures are drawn between
// ticks, else 0. It never goes below the last picture's while the interface clock stands (a game
// clock started again keeps the last fraction until its own catches up), so no picture goes back.
bool ui_between(const mivo_app *a, const mivo_loop *l) {
    const bool ps1 = a->settings && mivo_settings_ps1_look(a->settings);
    return mivo_scene_between_ticks(ps1, a->args.headless, shot_pending(a, l), l->paused, mivo_loop_speed(a, l));
}
f32 forward_sub(mivo_loop *l, bool between) {
    mivo_draw_state *d = &l->draw;
    f32 sub = between ? mivo_platform_game_fraction() : 0;
    if (between && d->ui_posed_at == l->ui_ticks) sub = std::max(sub, d->ui_posed_sub);
    d->ui_posed_at = l->ui_ticks, d->ui_posed_sub = sub;
    return sub;
}

// The front end's notice that what was asked for cannot open here (the manual without the game's
// lettering): centred on the view at the key's offset, on a dark plate, for its game frames
// (counted by the interface clock: a picture rate above the game's does not shorten it).
void unavailable_notice(mivo_app *a, u32 frames) {
    if (a->fe_notice <= 0) return;
    a->fe_notice = frames >= (u32)a->fe_notice ? 0 : a->fe_notice - (int)frames;
    mivo_renderer *r = a->r;
    const char *t = mivo_tr_text(a->fe_notice_id ? a->fe_notice_id : MIVO_NOTICE_NO_DISC);
    const int w = MIVO_HUD_CELL * (int)strlen(t);
    const int x = mivo_gfx_width(r) / 2 + mivo_lay_i("notice.unavailable", 0) - w / 2;
    const int y = mivo_gfx_origin_y(r) + mivo_lay_i("notice.unavailable", 1);
    if (mivo_ui_plate("notice.unavailable", -1, x - 4, y - 3, x + w + 4, y + 10, true, 0))
        mivo_gfx_draw_rect(r, x - 4, y - 3, w + 8, 13, 0x101018);
    if (mivo_ui_add(MIVO_UI_TEXT, "notice.unavailable", -1, x, y, x + w, y + 7, 0, 0, t)) mivo_hud_text(r, x, y, t, 0x00A0FF);
}

// The versus screen, once it stands, while player 2 has no controller: that player 2 needs one
// and the keys player 2 has, one line each on a dark plate at the key's place.
void versus_p2_note(const mivo_app *a) {
    const mivo_frontend *fe = a->fe;
    if (!fe || fe->screen != MIVO_FE_VERSUS || fe->vs_intro.draw_sub < MIVO_VS_INTRO_DONE ||
        fe->vs_intro.draw_sub > MIVO_VS_EXIT_LAST)
        return;
    char lines[2][MIVO_P2_NOTE_LEN];
    const int n = mivo_input_p2_note(a, a->plat && mivo_platform_has_keyboard(), lines);
    mivo_renderer *r = a->r;
    const int pitch = MIVO_HUD_CELL + 4;
    for (int i = 0; i < n; i++) {
        const char *t = lines[i];
        const int w = MIVO_HUD_CELL * (int)strlen(t);
        const int x = mivo_gfx_width(r) / 2 + mivo_lay_i("versus.p2_note", 0) - w / 2;
        const int y = mivo_gfx_origin_y(r) + mivo_lay_i("versus.p2_note", 1) + i * pitch;
        if (mivo_ui_plate("versus.p2_note", i, x - 4, y - 3, x + w + 4, y + pitch - 1, true, 0))
            mivo_gfx_draw_rect(r, x - 4, y - 3, w + 8, pitch + 2, 0x101018);
        if (mivo_ui_add(MIVO_UI_TEXT, "versus.p2_note", i, x, y, x + w, y + 7, 0, 0, t)) mivo_hud_text(r, x, y, t, 0xFFFF00);
    }
}

void fe_pass(mivo_app *a, mivo_loop *l, int elapsed) {
    mivo_renderer *r = a->r;
    mivo_flow *f = &l->flow;
    mivo_fe_frames(a, l, elapsed);
    mivo_platform *p = a->window_open ? a->plat : nullptr;
    if (a->fe_art) mivo_fe_art_ensure_screens(a->fe_art, r);
    if (a->song.fe == MIVO_FE_SONG_AFRESH && p) mivo_platform_stop_slot(p, MIVO_AMB_LEFT), mivo_platform_stop_slot(p, MIVO_AMB_RIGHT);
    fe_music(a, l, elapsed);
    mivo_fe_set_name_blink(name_blink(a, f));
    // The platform's text keyboard stands in for the name grid while it shows.
    mivo_fe_set_name_grid_off(p && mivo_platform_name_keyboard_shown(p));
    mivo_gfx_begin(r, 0);
    mivo_gfx_flat_begin(r);
    const bool dumping = mivo_poly_dump_open(a, l);
    // The help box: its target, the slide and what the front end is told of the bar.
    mivo_pause *dialog = owning_dialog(a);
    char key[MIVO_HELP_TEXT];
    const char *target = help_of(a, dialog, key, sizeof key);
    const int box = mivo_fe_help_box_height() + 3;
    const bool capturing = a->pages.option_open && a->pages.option && a->pages.option->key_capture >= 0;
    const bool shown = menu_help_on(a) || capturing;
    const bool main_menu = a->fe && a->fe->screen == MIVO_FE_MENU && a->fe->menu_depth == 0 &&
                           a->fe->menu_intro.draw_sub != 4 && a->fe->menu_intro.draw_sub != 5;
    const f32 share = help_slide(target, key, shown);
    const int part = (int)std::lround(box * share);
    mivo_fe_set_help_reserve(target ? (main_menu ? box : part) : 0);
    mivo_fe_set_help_slide(box - part);
    mivo_fe_set_bar_busy(capturing);
    mivo_fe_set_help_button(target ? (shown ? 0 : 1) : -1);
    const bool phone = a->settings && mivo_settings_phone(a->settings);
    mivo_fe_set_touch_title(phone ? 1 + (a->touch.title_controller ? 1 : 0) : 0);
    mivo_fe_set_title_push(!a->dialogs.quit.active && !a->dialogs.end.active && !a->dialogs.import.active);
    mivo_touch_set_bar(&a->touch, false, mivo_shell_fe_at_root(a) && !dialog, a->fe_art != nullptr);
    mivo_fe_set_bar_hold(a->fe && a->fe->screen == MIVO_FE_VERSUS ? 10 * a->fe->v_exit_hold : 0);
    // The touch bar takes room at the bottom: lists and the select rows stop above it.
    mivo_fe_set_bar_room(mivo_touch_bar_on(&a->touch));
    // The disc-art select's rows that stand above the touch bar; the template select keeps its
    // own rows (its list ends above the bar).
    if (a->fe) {
        const bool art_select = a->fe->screen == MIVO_FE_SELECT && mivo_fe_screen_art(a->fe, a->fe_art);
        mivo_fe_set_sel_shown(a->fe, art_select ? mivo_fe_sel_rows_above_bar(r) : 0);
        a->fe->sel_end_gap = art_select ? mivo_fe_sel_end_gap(r) : 0;
    }
    // The front end's pictures between its ticks, as the scene's are.
    const f32 ui_sub = forward_sub(l, ui_between(a, l));
    if (a->fe) a->fe->draw_sub = ui_sub;
    mivo_fe_set_list_sub(ui_sub);
    // The screen, then the page over it.
    const bool font_ready = a->fe_art && mivo_ascifont_ready(&a->fe_art->font);
    const bool over = a->pages.slot_open || a->pages.option_open || a->pages.manual_open;
    const bool calibrating = a->pages.calib && a->pages.calib->open;
    // A page covers the whole view (the plain look goes over the screen below), and in a
    // window held upright it has a view of its own that the menu was not laid out in: the menu
    // shows under a plain page only while a dialog keeps the page from being drawn.
    const bool dialog_up = mivo_dialogs_over_pages(a->dialogs);
    if (a->fe && !calibrating && (!over || (!font_ready && dialog_up))) {
        mivo_fe_draw(a->fe, a->fe_art, &a->fe_paint, r);
        mivo_fe_draw_text(a->fe, &a->fe_paint, r, mivo_fe_screen_art(a->fe, a->fe_art));
    }
    const bool page = a->pages.option_open && a->pages.option;
    const bool slots = a->pages.slot_open && a->pages.slot;
    // The manual is the engine's own: it reads in the built-in font without the game's lettering.
    if (!slots && a->pages.manual_open && a->pages.manual)
        mivo_manual_draw(a->pages.manual, &a->fe_paint, r, a->fe_art, a->hud_art, a->fe, l->ui_ticks);
    else if (font_ready) {
        if (slots)
            mivo_slot_screen_draw_art(a->pages.slot, &a->fe_paint, r, a->fe_art, l->ui_ticks);
        else if (calibrating)
            mivo_calibrate_draw_art(a->pages.calib, &a->fe_paint, r, a->fe_art, l->ui_ticks,
                                    (double)mivo_platform_micros() / 1e6);
        else if (page)
            mivo_option_page_draw_art(a->pages.option, &a->fe_paint, r, a->fe_art, l->ui_ticks);
    }
    // The slot page's, the option page's and the calibration page's plain looks (unless a dialog
    // is up), each only when its art look did not draw: over the screen, under the touch bar, the
    // help and the help bar, their rectangles in order with their words' and icons' pictures.
    if (!dialog_up) {
        const rects_in_order in_order(r);
        if (slots) mivo_slot_screen_draw(a->pages.slot, r);
        // The calibration page covers its option page (whose plain look would be written over
        // the page's art); without the game's lettering it takes that plain look itself.
        if (calibrating && a->pages.calib->open) {
            if (!font_ready) mivo_calibrate_draw(a->pages.calib, r, (double)mivo_platform_micros() / 1e6);
        } else if (page) {
            mivo_option_page_draw(a->pages.option, r);
        }
    }
    mivo_shell_touch_bar(&a->touch, a->fe_art, &a->fe_paint, r);
    const bool bar = mivo_fe_bar_drawn();
    // The slot page's name box while a name is entered, else the screen's help while it is
    // shown, else the dancers of the slot page's chosen slot. The name box stands where the help
    // box rests, whatever the menu help's slide; the plain page (no game lettering) shows the name
    // itself.
    char name_box[96];
    const int icons = slots ? mivo_slot_screen_icons_slot(a->pages.slot) : -1;
    const bool help_up = target && ((bar && shown) || (!bar && share > 0));
    if (slots && font_ready && mivo_slot_screen_bar_text(a->pages.slot, name_box, sizeof name_box)) {
        mivo_fe_set_help_slide(0);
        mivo_fe_draw_help_box(&a->fe_paint, r, name_box, bar);
    } else if (help_up) {
        mivo_draw_menu_help(&a->help, &a->fe_paint, r, a->pages.manual_open ? nullptr : target, key, bar);
    } else if (icons >= 0 && a->pages.slot->slots) {
        mivo_fe_draw_dancer_icons(a->fe_art, r, &a->pages.slot->slots->slots[icons].progress.records);
    }
    // The notes over the screen and the page (unless a dialog is up), in order with the frame's
    // other 2D work; the frame's end draws the notice over them.
    if (!dialog_up) {
        const rects_in_order in_order(r);
        unavailable_notice(a, l->ui_frames);
        // Over the look's own layer, as the notice.
        if (!over) versus_p2_note(a);
    }
    mivo_gfx_flat_end(r);
    mivo_end_frame(a, r);
    if (dumping) mivo_poly_dump_close();
}

// A language reload is pending: the wait page in the front end's lettering.
void reload_wait_pass(mivo_app *a, mivo_loop *l) {
    mivo_renderer *r = a->r;
    const char *text = mivo_tr_text(mivo_ascifont_has(',', 2) ? "notice.loading_please_hold"
                                                              : "notice.loading_please_hold_dot");
    mivo_gfx_begin(r, 0);
    mivo_gfx_flat_begin(r);
    mivo_fe_draw_wait(a->fe_art, &a->fe_paint, r, a->fe_art ? &a->fe_art->font : nullptr, l->ui_ticks, text);
    mivo_gfx_flat_end(r);
    mivo_end_frame(a, r);
}

// ---- The tutorial in the battle pass ------------------------------------------------------------

void show_both(mivo_scene *sc) {
    if (!sc) return;
    sc->actor_count = std::max(sc->actor_count, 2);
    for (bool &h : sc->actor_hidden) h = false;
}

// The lesson's release waits for the heard song: whole bars are added until the battle's place
// in the song lies a quarter bar past what is heard now.
void tutorial_music_wait(mivo_app *a, mivo_flow *f, mivo_platform *p) {
    const mivo_battle_state *b = a->battle;
    double heard = 0;
    if (b->tutorial != MIVO_TUT_SOLO || !song_exists(a) || a->args.headless || !p || !mivo_platform_music_heard(p, &heard))
        return;
    const double bar = mivo_beat_bar_seconds_of(&b->clock);
    const double rate = mivo_region_vblank_hz();
    if (bar <= 0 || rate <= 0) return;
    double at = mivo_heard_place(rate, b->clock.tick, f->music_shift, mivo_platform_input_latency(p), b->intro_delay);
    int bars = 0;
    while (at < heard + bar / 4 && bars < 100000) at += bar, bars++;
    if (bars == 0) return;
    a->tut.wait = true;
    a->tut.wait_at = at;
    a->tut.wait_shift = bars * bar;
}

// The lesson's duel: the round restarted as the duel with its music, both dancers shown.
void tutorial_duel(mivo_app *a, mivo_flow *f, mivo_platform *p) {
    mivo_battle_state *b = a->battle;
    if (p) {
        mivo_platform_stop_voices(p);
        mivo_platform_stop_slot(p, MIVO_AMB_LEFT), mivo_platform_stop_slot(p, MIVO_AMB_RIGHT);
    }
    mivo_battle_tutorial_duel(b);
    mivo_flow_round_begun(f);
    if (a->setup) mivo_setup_reset_round(a->setup, b);
    mivo_flow_round_players(f);
    mivo_start_round_music(f, f->music_song, b->stage, &f->music_playing);
    mivo_tutorial_duel(&a->tut.steps, b);
    if (a->scene) a->scene->actor_dark[0] = a->scene->actor_dark[1] = 0;
    show_both(a->scene);
    a->tut.wait = false;
    a->in.held_block = ~0u;
}

// The lesson's frame: its answer carried out, the opponent's darkening faded.
void tutorial_frame(mivo_app *a, mivo_flow *f, mivo_platform *p, int elapsed) {
    mivo_battle_state *b = a->battle;
    mivo_scene *sc = a->scene;
    const bool lesson = mivo_tutorial_running(a, f);
    if (lesson) {
        const int ticks = a->dialogs.pause.active ? 0 : elapsed;
        switch (mivo_tutorial_frame(&a->tut.steps, b, ticks, a->tut.pressed, a->tut.confirm)) {
        case MIVO_TUT_EV_RELEASE: tutorial_music_wait(a, f, p); break;
        case MIVO_TUT_EV_RESUME: a->in.held_block = ~0u; break;
        case MIVO_TUT_EV_ENEMY:
            show_both(sc);
            if (sc) sc->actor_dark[(b->human & 1) ^ 1] = 128;
            break;
        case MIVO_TUT_EV_DUEL: tutorial_duel(a, f, p); break;
        default: break;
        }
    }
    a->tut.pressed = 0;
    a->tut.confirm = false;
    if (sc)
        for (int i = 0; i < 2; i++) sc->actor_dark[i] = lesson ? (u8)std::max(0, sc->actor_dark[i] - 5 * elapsed) : 0;
    mivo_tutorial_hold(a, f, mivo_prompt_up(a) != MIVO_PROMPT_NONE);
}

// The lesson's fixed camera: from wherever the camera was, it blends over 0.9 s (at once when
// headless) to a view of the human dancer's home (both dancers in the pair view), the roll to 0
// and the projection height to 384.
struct tutorial_camera_blend {
    bool on, pair;
    vec3 eye0, target0;
    f32 roll0;
    int h0;
    u64 start_us;
} g_tutorial_camera;

void tutorial_camera(mivo_app *a, mivo_flow *f) {
    const mivo_battle_state *b = a->battle;
    mivo_battle_setup *s = a->setup;
    mivo_scene *sc = a->scene;
    const int h = b->human & 1;
    const bool on = sc && mivo_tutorial_running(a, f) && a->tut.steps.cam_fixed && !a->dbg.freecam &&
                    (!b->markers_on || (b->dancer[h].giant && !a->tut.steps.cam_pair));
    if (!on) {
        g_tutorial_camera.on = false;
        return;
    }
    const bool pair = a->tut.steps.cam_pair;
    const u64 now = mivo_platform_micros();
    if (!g_tutorial_camera.on || g_tutorial_camera.pair != pair) {
        g_tutorial_camera = tutorial_camera_blend{true, pair, s->camera.eye, s->camera.target, s->camera.roll,
                               sc->projection.h ? sc->projection.h : MIVO_PROJ_H, now};
    }
    const f32 x = pair ? 0.0f : (f32)b->dancer[h].home[0], y = (f32)b->dancer[h].home[1] + 752.0f;
    const vec3 eye{x, y, pair ? 4000.0f : 3400.0f}, target{x, y, 0.0f};
    const f32 t = a->args.headless ? 1.0f : std::min(1.0f, (f32)(now - g_tutorial_camera.start_us) / 900000.0f);
    const f32 k = smoothstep01(t);
    auto mix = [k](vec3 p, vec3 q) { return vec3{p.x + (q.x - p.x) * k, p.y + (q.y - p.y) * k, p.z + (q.z - p.z) * k}; };
    s->camera.eye = mix(g_tutorial_camera.eye0, eye);
    s->camera.target = mix(g_tutorial_camera.target0, target);
    s->camera.roll = g_tutorial_camera.roll0 * (1 - k);
    sc->projection.h = sc->overlay_projection.h = (int)std::lround(g_tutorial_camera.h0 + (384 - g_tutorial_camera.h0) * k);
    const mivo_camera_placement pl{s->camera.eye, s->camera.target, s->camera.roll};
    mivo_camera_build(&sc->cam, &sc->camera, &pl);
}

// One battle pass: what its steps compute and hand on, in the order they run.
struct battle_iteration {
    mivo_app *a;
    mivo_loop *l;
    mivo_draw_state *d;
    mivo_flow *f;
    mivo_battle_state *b;
    mivo_battle_setup *s;
    mivo_scene *sc;
    mivo_platform *p;                // null without a window
    int elapsed;                     // the iteration's game frames
    bool hold;                       // the console holds the round
    bool stopped;                    // paused, the practice result shown or held: only the clock moves
    bool lesson;                     // a lesson runs
    bool lesson_holds;               // its page or its wait for the song holds the round
    bool between;                    // the picture is drawn between ticks
    u32 tick0;                       // the clock before the ticks
    int frames;                      // ticks to run, as the song steers them
    bool smooth;                     // props and the battle render smoothly
    bool mode_round;                 // practice, versus, free play, the demo or the Dance View
    int ran;                         // ticks run
    bool round_left;                 // the round ended inside the ticks: the next screen draws instead
};

// What the pass keeps of a round starts afresh with each round begun since the last pass (loaded,
// restarted, retried, the lesson's duel, a console battle): a hold that stays on finds the new
// round at its own tick, never at the last round's; nothing lingers, no loss prompt was opened
// and no picture was posed (the posed time starts over).
void round_state(battle_iteration &it) {
    mivo_draw_state *d = it.d;
    if (d->round_seen == it.f->rounds_begun) return;
    d->round_seen = it.f->rounds_begun;
    d->held_tick = it.b->clock.tick;
    d->lingered = 0;
    d->loss_opened = false;
    d->posed_sub = 0;
}

// The console hold: the round stands while the stage goes on; the audio is frozen, and on release
// the clock goes back to where the hold found it.
void console_hold(battle_iteration &it) {
    mivo_app *a = it.a;
    mivo_draw_state *d = it.d;
    mivo_battle_state *b = it.b;
    mivo_platform *p = it.p;
    const bool hold = g_con.hold && !a->dialogs.pause.active && a->practice.state != MIVO_PRACTICE_RESULT;
    if (hold && !d->held_was) {
        d->held_tick = b->clock.tick;
        if (p) mivo_platform_set_audio_hold(p, MIVO_MIXER_HOLD_FREEZE, 0);
        d->held_was = true;
    } else if (!hold && d->held_was) {
        b->clock.tick = d->held_tick;
        mivo_platform_reset_clock();
        // The round's pause holds the song itself until it closes.
        if (p) mivo_platform_set_audio_hold(p, a->dialogs.pause.active ? MIVO_MIXER_HOLD_FREEZE : MIVO_MIXER_HOLD_NONE, 0);
        d->held_was = false;
    }
    it.hold = hold;
    it.stopped = a->dialogs.pause.active || a->practice.state == MIVO_PRACTICE_RESULT || hold;
}

// Before the ticks: the lesson's frame step, the scene told what it hides, the dancers posed now
// when nothing is drawn between ticks, the ticks to run as the song steers them and the camera
// director told who holds the camera.
void prepare_ticks(battle_iteration &it) {
    mivo_app *a = it.a;
    mivo_flow *f = it.f;
    mivo_battle_state *b = it.b;
    mivo_battle_setup *s = it.s;
    mivo_scene *sc = it.sc;
    tutorial_frame(a, f, it.p, it.elapsed);
    it.lesson = mivo_tutorial_running(a, f);
    const bool lesson_block = it.lesson_holds = it.lesson && (a->tut.steps.frozen || a->tut.wait);
    if (sc) {
        sc->dancers_hidden = it.stopped && !it.hold;
        sc->broken = a->slot && a->slot->progress.mods.broken;
    }
    it.tick0 = b->clock.tick;
    const bool ps1 = a->settings && mivo_settings_ps1_look(a->settings);
    // Frames stepped in the debug freeze are looked at one by one: whole ticks, as when paused.
    it.between = mivo_scene_between_ticks(ps1, a->args.headless, shot_pending(a, it.l), it.l->paused || it.l->dbg_step > 0,
                                          mivo_loop_speed(a, it.l));
    if (!it.between && !it.stopped) pose(a, 0);

    // A round whose camera was never placed (eye and target at one point) starts the director.
    const auto &cam = s->camera;
    if (cam.eye.x == cam.target.x && cam.eye.y == cam.target.y && cam.eye.z == cam.target.z)
        mivo_setup_reset_camera(s);
    it.frames = lesson_block ? (steer(a, it.l, it.d, it.elapsed, it.stopped, true), 0)
                             : steer(a, it.l, it.d, it.elapsed, it.stopped, false);
    mivo_camera_held(a, f, a->dance.view.active && mivo_dview_places_camera(&a->dance.view));
    s->draws_between = it.between;

    it.smooth = !(ps1 && mivo_region_vblank_hz() >= 55.0);
    it.mode_round = a->mode.versus || a->mode.free || a->practice.state || a->mode.demo || (a->dance.view.active);
}

// One tick of the Dance View; false when it asked to leave (the round is left).
bool tick_dance_view(battle_iteration &it) {
    mivo_app *a = it.a;
    mivo_flow *f = it.f;
    mivo_battle_state *b = it.b;
    const u32 held = a->dance.pad | a->dance.latch;
    a->dance.latch = 0;
    if (mivo_dview_step(&a->dance.view, held, b, it.s)) {
        leave_dance_view(a);
        it.round_left = true;
        return false;
    }
    if (a->music && mivo_music_finished(a->music) && !f->music_held)
        mivo_start_round_music(f, f->music_song, b->stage, &f->music_playing);
    return true;
}

// The rules' tick: stopped only the clock moves; in the Dance View its own step; else the battle,
// the lesson's tick and the input log. False when the round is left.
bool tick_battle(battle_iteration &it) {
    mivo_app *a = it.a;
    mivo_battle_state *b = it.b;
    // A battle started since the settings were last pushed (a round restarted, the Dance View's)
    // takes the settings that shape it before its first tick.
    if (!b->settings_taken) mivo_push_settings(a, false);
    if (a->args.fx_debug >= 0 && b->clock.tick == MIVO_FX_DEBUG_TICK && b->ctx.ev_count < MIVO_EVENTS_MAX)
        b->ctx.ev[b->ctx.ev_count++] = mivo_event{MIVO_EV_COMBO_EXPR, 0, a->args.fx_debug};
    // A voice's end is waited for only where sound and ticks keep the clock's pace: headless, or
    // with the battle's clock running alone (a speed other than 1), the fixed wait stands in, so
    // that the result begins at the same tick whatever the machine or back end; so it does for
    // a device that has stopped calling back, which would never tell the voice's end.
    b->voice_reported = !a->args.headless && mivo_loop_speed(a, it.l) == 1 && !mivo_platform_audio_stalled(it.p);
    b->voice_busy = it.p && mivo_platform_slot_playing(it.p, MIVO_CUE_REACTION_SLOT);
    if (it.stopped) {
        b->clock.tick++;
    } else if (a->dance.view.active) {
        if (!tick_dance_view(it)) return false;
    } else {
        mivo_battle_tick(b);
        if (it.lesson) mivo_tutorial_tick(&a->tut.steps, b);
        if (!a->fe_active) input_log_tick(a, it.d, a->music ? mivo_music_position(a->music) : -1.0);
    }
    return true;
}

// The stage after a tick: its tier, effects, texture animation, the scene's tick and tier, and
// the stage behaviours.
void step_stage(battle_iteration &it) {
    mivo_app *a = it.a;
    mivo_battle_state *b = it.b;
    mivo_battle_setup *s = it.s;
    mivo_scene *sc = it.sc;
    const int tier = it.f->stage_tier = tier_now(a);
    mivo_stage_fx_tick(&it.f->stage_fx, b->stage, tier);
    if (s->anim && s->stage) mivo_stage_anim_frame(s->anim, s->stage, a->r, (int)(b->clock.tick / 2), tier);
    if (sc) {
        sc->pano.ticks = b->clock.tick;
        sc->tier = tier;
        sc->smooth_props = it.smooth;
    }
    b->render_smooth = it.smooth;
    mivo_stage_behaviours_tick(s, b, a->r, tier);
}

// A finished round: reported once, left to linger unless retried or its finale skipped, then the
// run told; true when the run moves on (the tick loop ends).
bool finish_round(battle_iteration &it) {
    mivo_app *a = it.a;
    mivo_loop *l = it.l;
    mivo_draw_state *d = it.d;
    mivo_flow *f = it.f;
    mivo_battle_state *b = it.b;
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
                f->music_playing = MIVO_MUSIC_NO_SONG;
                f->round_line = true;
                mivo_shell_round_load_begin_announced(f, b->ladder.cursor);
                it.round_left = true;
            }
            return true;
        }
    }
    return false;
}

// After a tick: the dancers posed at it, in every round (stopped, nothing), or the finished
// round's end; true when the tick loop ends. The whole-tick pose is where a tick's clip events
// (cues, attacks, hand commands), the companion's placement and the attack effects' steps with
// their rolls of the rules' generator happen: once a tick, whatever the drawing rate, so that
// none is lost or late when several ticks run between two pictures and the round plays the same
// on a slow machine as on a fast one.
bool pose_or_finish(battle_iteration &it) {
    mivo_battle_state *b = it.b;
    if (it.stopped) {
        b->render_sub = 0;
        return false;
    }
    if (!it.mode_round && b->phase == MIVO_PHASE_DONE) return finish_round(it);
    if (!it.mode_round) it.d->lingered = 0;
    b->render_sub = 0;
    pose(it.a, 0);
    return false;
}

// One game frame: the tick, the pad latches handed over on the first, the stage, the ambience and
// the round's sound, the posing or the round's end, the camera one step. False ends the loop.
bool run_tick(battle_iteration &it, int j) {
    mivo_app *a = it.a;
    mivo_flow *f = it.f;
    mivo_input_tick_pads(a, j);
    if (!tick_battle(it)) return false;
    if (j == 0) mivo_input_latch_handover(a);
    step_stage(it);
    ambience(a, it.d);
    mivo_flow_after_tick(f);
    if (pose_or_finish(it)) {
        it.ran++;
        return false;
    }
    mivo_camera_held(a, f, a->dance.view.active && mivo_dview_places_camera(&a->dance.view));
    it.ran++;
    mivo_setup_step_camera(it.s, 1);
    mivo_tutorial_hold(a, f, mivo_prompt_up(a) != MIVO_PROMPT_NONE);
    return !(it.lesson && a->tut.steps.frozen);
}

void run_ticks(battle_iteration &it) {
    it.ran = 0;
    it.round_left = false;
    for (int j = 0; j < it.frames; j++)
        if (!run_tick(it, j)) break;
}

// Between ticks the dancers and the stage's world are placed at the tick plus the game clock's
// fraction in every picture, also in one whose iteration ran no tick (the picture rate above the
// game's), which stands between the same two ticks as the picture before it. The posed time
// never goes back: a fraction below the last picture's on the same tick (the heard-music
// correction held the clock while the game clock went on, or the game clock was reset) keeps the
// last picture's. A lesson standing on its page or waiting for the song, and the end dialog,
// keep the posed picture as it is, and the camera and the lights stay with it.
void pose_between_ticks(battle_iteration &it) {
    mivo_app *a = it.a;
    mivo_battle_state *b = it.b;
    mivo_scene *sc = it.sc;
    mivo_draw_state *d = it.d;
    const bool same_tick = b->clock.tick == d->posed_tick;
    const bool lesson_holds = mivo_tutorial_running(a, it.f) && (a->tut.steps.frozen || a->tut.wait);
    if (it.l->end_dlg || lesson_holds) {
        b->render_sub = same_tick ? d->posed_sub : 0;
        if (sc) sc->draw_sub = b->render_sub;
        return;
    }
    f32 sub = it.between ? mivo_platform_game_fraction() : 0;
    if (it.between && same_tick) sub = std::max(sub, d->posed_sub);
    b->render_sub = sub;
    d->posed_tick = b->clock.tick, d->posed_sub = sub;
    if (!it.stopped) pose(a, sub);
    if (sc) {
        sc->draw_sub = sub;
        if (sc->draw_sub > 0 && sc->stage_world_on) mivo_stage_world_at(it.s, (f64)b->clock.tick + sc->draw_sub);
    }
}

// The camera after the ticks: the frames not run stepped, the lesson's fixed view, the autoplay
// level, and the Dance View's camera where it places one.
void place_camera(battle_iteration &it) {
    mivo_app *a = it.a;
    mivo_battle_setup *s = it.s;
    mivo_setup_step_camera(s, it.frames > it.ran ? it.frames - it.ran : 0);
    tutorial_camera(a, it.f);
    it.b->autoplay = a->dbg.autoplay ? a->dbg.autoplay_level : 0;
    if (a->dance.view.active && !a->dbg.freecam) mivo_dview_camera(&a->dance.view, s);
}

// The round's song, held back for the battle's intro, is attached once the tick reaches it.
void attach_held_song(battle_iteration &it) {
    mivo_flow *f = it.f;
    if (f->music_held && song_exists(it.a) && (s64)it.b->clock.tick >= (s64)it.b->intro_delay) {
        f->music_held = false;
        attach_song(it.a, f, it.p);
    }
}

// The round was left inside this pass (the next round's loading begun, the Dance View left): the
// screen now up draws this picture, so that no empty frame flashes between the two.
void draw_after_round(mivo_app *a, mivo_loop *l) {
    if (a->fe_active || a->credits.active || l->flow.round_pending)
        mivo_draw_pass(a, l, 0);
    else
        plain_frame(a);
}

void battle_pass(mivo_app *a, mivo_loop *l, int elapsed) {
    mivo_draw_state *d = &l->draw;
    mivo_flow *f = &l->flow;
    mivo_battle_state *b = a->battle;
    mivo_battle_setup *s = a->setup;
    if (!b || !b->running || !s || s->stage_id < 0) {
        plain_frame(a);
        return;
    }
    // The Dance View's dialog asked to leave it.
    if (a->dance.view.active && a->dance.quit) {
        leave_dance_view(a);
        draw_after_round(a, l);
        return;
    }
    battle_iteration it{};
    it.a = a, it.l = l, it.d = d, it.f = f, it.b = b, it.s = s, it.sc = a->scene;
    it.p = a->window_open ? a->plat : nullptr;
    it.elapsed = elapsed;
    round_state(it);
    console_hold(it);
    prepare_ticks(it);
    run_ticks(it);
    // What the game ran is the round's ticks, not the frames the clock passed: one a single step,
    // and fewer while the song holds the round back (a device starved on a busy machine). A
    // lesson's page and the end dialog hold the round while the interface goes on.
    if (!it.lesson_holds && !l->end_dlg) l->game_frames = (u32)it.ran;
    if (it.round_left) {
        draw_after_round(a, l);
        return;
    }
    d->clock_moving = b->clock.tick != it.tick0;
    pose_between_ticks(it);
    round_prompts(a, l, d);
    place_camera(it);
    attach_held_song(it);
    if (console_look_skips(a, l, (b->clock.tick & 1) && d->clock_moving)) {
        a->held = true;
        return;
    }
    a->battle_drawn = true;
    mivo_shell_battle_picture(a, l, it.stopped, it.hold);
    if (a->fe_active || a->credits.active || f->round_pending) a->battle_drawn = false;
    count_fps(a, d);
}

// The loading page of a round being prepared: drawn, its frames counted and the announcer's call
// played; then the round's second half. 1 loaded, 0 still loading, -1 failed.
int loading_pass(mivo_app *a, mivo_loop *l, int elapsed) {
    mivo_flow *f = &l->flow;
    mivo_renderer *r = a->r;
    mivo_gfx_begin(r, 0);
    mivo_gfx_flat_begin(r);
    mivo_loading_page_draw(&f->page, &a->fe_paint, r, a->fe_art ? &a->fe_art->font : nullptr);
    {
        // The template's letters over the page's pictures.
        const rects_in_order in_order(r);
        mivo_loading_page_draw_text(&f->page, r);
    }
    mivo_gfx_flat_end(r);
    mivo_end_frame(a, r);
    mivo_loading_page_step(f, elapsed);
    const int done = mivo_shell_round_load_finish(f);
    if (done < 0) {
        mivo_log_at(MIVO_LOG_ERROR, "cannot load the round: %s\n", a->setup->load_error);
        const bool demo = a->mode.demo;
        a->battle->running = false;
        f->round_line = false;
        // Nothing of the round stays: no mode (nor the set-up's mark of a Dance View), no dancers
        // on a stage that is not there, the run over.
        mivo_shell_modes_end(a, f);
        mivo_run_abandon(&l->run, &l->run_on);
        if (a->scene) a->scene->actor_count = 0;
        if (a->music) mivo_music_stop(a->music);
        if (a->window_open && a->plat) mivo_platform_stop_voices(a->plat);
        if (a->fe) mivo_fe_init(a->fe, a->slot ? &a->slot->progress.records : nullptr, true);
        // Unless it was the attract demo, the menu opens with the reason on the notice.
        if (!demo) {
            if (a->fe) mivo_fe_open_menu(a->fe);
            const char *why = a->setup->load_error;
            if (a->setup->no_stage) {
                char line[sizeof a->setup->load_error + 128];
                snprintf(line, sizeof line, "%s %s", why, mivo_tr_text("notice.has_no_stage"));
                mivo_notice_set4(line, nullptr, nullptr, nullptr);
            } else {
                mivo_notice_set4(mivo_tr_text("notice.this_round_cannot_be_loaded"), why,
                                 mivo_tr_text("notice.its_files_are_missing_or_broken"), nullptr);
            }
        }
        a->fe_active = true;
    }
    return done;
}

// The credits: their ticks of the iteration, then their picture at the credits' ticks and the
// lines scrolled up between ticks.
void credits_pass(mivo_app *a, mivo_loop *l, int elapsed) {
    mivo_renderer *r = a->r;
    mivo_credits_frames(a, elapsed);
    if (a->fe_art) mivo_fe_art_ensure_screens(a->fe_art, r);
    mivo_gfx_begin(r, 0);
    mivo_gfx_flat_begin(r);
    const mivo_credits *c = a->credits.data;
    if (c) {
        mivo_fe_draw_credit_picture(a->fe_art, r, c->ticks);
        const u32 pace = (u32)std::max<int>(1, mivo_edition_get()->credits_tick_div);
        const bool between = ui_between(a, l);
        const f32 sub = forward_sub(l, between);
        const f32 off = between && !c->done ? mivo_credits_offset(c->ticks, pace, sub) : 0.0f;
        const int ox = mivo_gfx_origin_x(r);
        for (int i = 0; i < c->count; i++) {
            const int y = mivo_credits_line_y(c, i);
            if (y + 10 > 266) continue;
            mivo_fe_draw_credit_text(a->fe_art, r, ox + 162 + c->line[i].x, (f32)y - off, c->line[i].text);
        }
    }
    mivo_gfx_flat_end(r);
    mivo_end_frame(a, r);
}

// The practice level page over the posed dancers; pictures repeat as the console look asks.
int g_practice_steps, g_practice_still;
void practice_page_pass(mivo_app *a, mivo_loop *l, int elapsed) {
    bool flag;
    if (elapsed > 0) {
        g_practice_steps += elapsed;
        flag = g_practice_steps & 1;
        g_practice_still = 0;
    } else {
        g_practice_still++;
        flag = g_practice_still <= 3 && (g_practice_steps & 1);
    }
    if (console_look_skips(a, l, flag)) {
        a->held = true;
        return;
    }
    a->battle_drawn = true;
    pose(a, 0);
    mivo_renderer *r = a->r;
    mivo_gfx_begin(r, mivo_shell_battle_clear_colour(a, l));
    if (a->scene) mivo_scene_render(a->scene, r);
    mivo_gfx_flat_begin(r);
    if (!a->dialogs.pause.active && a->battle)
        mivo_practice_screen_draw_level(&a->practice.screen, r, a->fe_art ? &a->fe_art->font : nullptr, a->hud_art,
                                        a->battle->ctx.ps[a->battle->human & 1].level);
    mivo_gfx_flat_end(r);
    mivo_end_frame(a, r);
}

} // namespace

// ---- State --------------------------------------------------------------------------------------

void mivo_draw_state_init(mivo_draw_state *d) {
    *d = mivo_draw_state{};
    d->amb_vol = MIVO_AMBIENCE_BASE;
    d->amb_fade = -1;
    d->log_state = -1;
    d->fps_shown = -1;
}

void mivo_draw_state_close(mivo_draw_state *d) {
    if (d->log) fclose(d->log);
    d->log = nullptr;
    d->log_state = -1;
}


// ---- Rules ----------------------------------------------------------------------------------------

s32 mivo_heard_ticks(double rate, double heard, double shift, double input_latency, s32 intro_delay) {
    const double t = std::trunc(rate * (heard - shift - input_latency));
    const double clamped = std::clamp(t, -1e9, 1e9);
    return (s32)clamped + intro_delay;
}

f32 mivo_credits_offset(u32 ticks, u32 pace, f32 sub) {
    if (pace < 1) pace = 1;
    return ((f32)(ticks % pace) + sub) / (f32)pace;
}

double mivo_heard_place(double rate, u32 tick, double shift, double input_latency, s32 intro_delay) {
    return ((double)tick - intro_delay) / rate + shift + input_latency;
}

int mivo_heard_correction(int elapsed, u32 tick, s32 heard_ticks, s32 *ahead) {
    const s64 lead = (s64)tick + elapsed - heard_ticks;
    const s32 clamped = (s32)std::clamp<s64>(lead, INT_MIN, INT_MAX);
    if (ahead) *ahead = clamped;
    if (lead >= MIVO_HEARD_AHEAD_HOLD) return (s64)elapsed < lead ? 0 : (int)(elapsed - (lead - 1));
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

const char *mivo_shell_round_verdict(int result) {
    switch (result) {
    case MIVO_ROUND_NEXT: return "won";
    case MIVO_ROUND_CLEARED: return "won the last round: the run is cleared";
    case MIVO_ROUND_RETRY: return "lost, retried (Start in the countdown)";
    default: return "lost";
    }
}

int mivo_shell_round_line(const mivo_battle_state *b, int next_opponent, char *out, size_t n) {
    const int h = b->human & 1;
    return snprintf(out, n, "round %s: score %d against %d, ladder cursor %d, next opponent %d, AI counter %d\n",
                    mivo_shell_round_verdict((int)b->result), (int)b->ctx.score[h], (int)b->ctx.score[h ^ 1],
                    (int)b->ladder.cursor, next_opponent, (int)b->ctx.ai_counter);
}

void mivo_progress_round(mivo_progress *p, const mivo_battle_state *b) {
    const int h = b->human & 1;
    const s32 score = b->ctx.score[h], combo = b->ctx.ps[h].combo;
    const bool cleared = b->result != MIVO_ROUND_LOST && b->result != MIVO_ROUND_RETRY;
    p->songs_played = mivo_progress_add(p->songs_played, 1);
    if (cleared) p->songs_cleared = mivo_progress_add(p->songs_cleared, 1);
    p->best_score = std::max(p->best_score, score);
    p->total_score = mivo_progress_add(p->total_score, score);
    if (b->rules && !b->versus && !b->free_play && !b->practice && !b->demo &&
        (b->result == MIVO_ROUND_NEXT || b->result == MIVO_ROUND_CLEARED)) {
        p->story_wins = mivo_progress_add(p->story_wins, 1);
        p->story_win_score = mivo_progress_add(p->story_win_score, score);
    }
    p->best_combo = std::max(p->best_combo, combo);
    if (p->last_dancer >= 0 && p->last_dancer < MIVO_PROGRESS_DANCERS) {
        mivo_dancer_progress &dp = p->dancer[p->last_dancer];
        dp.played = mivo_progress_add(dp.played, 1);
        if (cleared) dp.cleared = mivo_progress_add(dp.cleared, 1);
        dp.best_score = std::max(dp.best_score, score);
        dp.total_score = mivo_progress_add(dp.total_score, score);
        dp.best_combo = std::max(dp.best_combo, combo);
    }
}

// ---- The pass -------------------------------------------------------------------------------------

void mivo_draw_pass(mivo_app *a, mivo_loop *l, int elapsed) {
    a->held = false;
    if (!a->fe_active) a->song.fe = MIVO_FE_SONG_AFRESH, a->song.fe_faded = MIVO_FE_SONG_NOT_FADED, a->song.fe_fading = false;
    if (a->battle) a->battle->render_sub = 0;
    if (a->scene) a->scene->draw_sub = 0;
    // The manual's dancer cards need the portraits while the screen pictures are away.
    if (a->fe_art) {
        if (a->pages.manual_open && !a->fe_active)
            mivo_fe_art_ensure_portraits(a->fe_art, a->r);
        else
            mivo_fe_art_release_portraits(a->fe_art, a->r);
    }
    // The last picture is a battle picture only while the battle's pass draws (the console look
    // repeats it, never another screen's).
    if (l->lang_reload || a->fe_active || a->credits.active || l->flow.round_pending) a->battle_drawn = false;
    if (l->lang_reload) {
        reload_wait_pass(a, l);
        return;
    }
    if (a->fe_active) {
        fe_pass(a, l, elapsed);
    } else if (a->credits.active) {
        credits_pass(a, l, elapsed);
    } else if (l->flow.round_pending) {
        if (loading_pass(a, l, elapsed) == 0 || a->fe_active) return;
        return;
    } else if (a->practice.state == MIVO_PRACTICE_LEVELS) {
        practice_page_pass(a, l, elapsed);
        return;
    } else {
        battle_pass(a, l, elapsed);
        return;
    }
    count_fps(a, &l->draw);
}

// ---- What the battle picture asks of the pass ----------------------------------------------------

bool mivo_help_slide_moving(void) { return g_help_moving; }
const char *mivo_pass_help_target(mivo_app *a, const mivo_pause *dialog, char *key, size_t n) {
    return help_of(a, dialog, key, n);
}
