// anim.cpp -- the menu, select and versus animations.
#include "frontend/anim.h"

#include "game/region.h"
#include "script/layout.h"
#include "util/math.h"

#include <algorithm>

namespace {

// Angles run 4096 to a full turn and the table's sine is scaled so that 4096 stands for 1.0, which
// is why products with it are shifted right by 12 further down.
int S(int p) { return mivo_sin(p); }
int C(int p) { return mivo_sin(p + 1024); }

// Works in 64 bits before narrowing, so a position that runs out of range sticks at the 16-bit
// limit instead of wrapping to the other side of the screen.
s16 sat(s64 v) { return (s16)std::clamp<s64>(v, -32768, 32767); }

// The mask forces a callback's answer into 0..32767, the range diagonal() relies on for picking
// one of four quadrants.
template <class R> int draw(R *s) { return s->rand ? (s->rand(s->rand_user) & 0x7FFF) : mivo_rand(&s->rng); }

// The top two bits of a 15-bit draw pick the middle of a quadrant: 512, 1536, 2560 or 3584. A draw
// of 20000 gives 20000 >> 13 = 2, so 2 * 1024 + 512 = 2560.
template <class R> s16 diagonal(R *s) { return (s16)((draw(s) >> 13) * 1024 + 512); }

// Takes two draws from the same source as diagonal(), so the number and order of calls decide
// every later direction. The mask 126 keeps u even, while v may be odd.
template <class R> void noise_offsets(R *s) {
    s->noise_u = draw(s) & 126;
    s->noise_v = draw(s) & 127;
}

// The ease: the phase grows by k a tick; its sine until a quarter turn, then 4096 for good.
int ease(s16 *phase, int k, int dt) {
    // Summed as int and tested before narrowing, so a large dt cannot wrap the phase. With k 48
    // and dt 1 the quarter turn is passed on the 22nd tick, after which ease_move() yields 4096 *
    // 3 >> 8 = 48 a tick.
    int p = *phase + k * dt;
    if (p >= 1024) {
        *phase = 1024;
        return 4096;
    }
    *phase = (s16)p;
    return S(p);
}

// The distance an ease of value e moves a position in dt ticks.
int ease_move(int e, int dt) { return e * 3 * dt >> 8; }

// Clears a record but its random callback and seeds its generator.
template <class R> void clear_keeping_rand(R *s, u32 seed) {
    // The callback pair lives inside the record, so it has to be copied out before the wipe and
    // put back after it.
    mivo_anim_rand cb = s->rand;
    void *user = s->rand_user;
    *s = {};
    s->rand = cb;
    s->rand_user = user;
    mivo_rng_seed(&s->rng, seed);
}

// The fade-in of an entry: 32 a tick up to 1024, then state 1.
template <class R> void fade_in(R *s, int dt) {
    // From 0 with dt 1 this takes 32 ticks. The phase is left alone, so the state that follows
    // starts its ease from rest.
    int f = s->fade + 32 * dt;
    if (f >= 1024) {
        f = 1024;
        s->sub = 1;
    }
    s->fade = (s16)f;
}

// Eases the header left with E(k) until `end`; true once it got there (placed there, phase 0).
template <class R> bool header_left(R *s, int k, int end, int dt) {
    int x = s->header_x - ease_move(ease(&s->phase, k, dt), dt);
    // Tested on the int, before sat() narrows it; the phase is cleared on arrival because the next
    // state eases with the same field.
    bool done = x <= end;
    if (done) {
        x = end;
        s->phase = 0;
    }
    s->header_x = sat(x);
    return done;
}

// The select's and the versus' shake wave: one full wave every 4 ticks, a new diagonal and a
// weaker amplitude at each turn. Answers true when the amplitude ran out at a turn; the wave
// is then zero. `floor` is the amplitude below which it runs out.
template <class R> bool shake_wave(R *s, bool versus, int dt) {
    bool ended = false;
    // With dt 1 the phase goes 1024, 2048, 3072, 0, so the wave reads 4096, 0, -4096, 0: a kick
    // one way, back, a kick the other way, back.
    int ph = s->phase + 1024 * dt;
    if (ph > 4095) {
        ph = 0;
        // The direction changes while the wave is at zero, so the picture doesn't jump.
        s->dir = diagonal(s);
        int a = s->amp - 4;
        // An amplitude below 5 ends the shake under either test. Starting at 12, the waves run at
        // 12, 8 and 4 and the shake ends on the 12th tick with dt 1.
        if (versus ? a < 1 : s->amp < 5) {
            a = 0;
            ended = true;
        }
        s->amp = (s16)a;
    }
    s->phase = (s16)ph;
    s64 w = ended ? 0 : S(ph);
    // The wave and the direction each carry 12 fraction bits, hence the shift by 24. A wave of
    // 4096 along direction 512 (sine 2896) with amplitude 8 gives 94896128 >> 24 = 5. The 64-bit
    // wave keeps the product from overflowing at larger amplitudes.
    s->shake_x = sat(w * S(s->dir) * s->amp >> 24);
    s->shake_y = sat(w * C(s->dir) * s->amp >> 24);
    return ended;
}

// The sway's half wave: 4 ticks of sine, then a restart; answers the wave (0 at a restart)
// and whether it restarted.
int sway_wave(s16 *sway_phase, int dt, bool *restarted) {
    // With dt 1 the phase goes 512, 1024, 1536 and restarts on the 4th tick. It stays within the
    // first half turn, so the wave isn't negative and the sway leans to one side only.
    int sp = *sway_phase + 512 * dt;
    *restarted = sp >= 2048;
    if (*restarted) {
        *sway_phase = 0;
        return 0;
    }
    *sway_phase = (s16)sp;
    return S(sp);
}

// Shared by the entry's shake and the confirm's slam. shake_wave() must run first: the sway then
// uses the amplitude already weakened this tick, and the last tick's amplitude of 0 brings the
// sway to rest as well.
bool select_shake(mivo_sel_intro *s, int dt) {
    bool ended = shake_wave(s, false, dt);
    bool restarted;
    s64 w = sway_wave(&s->sway_phase, dt, &restarted);
    s->sway[0] = sat(s->amp * w >> 11);
    s->sway[2] = sat(s->amp * w >> 12);
    // The minus sign goes before the shift, which rounds down, so this can be one larger in size
    // than sway[2]. Amplitude 8 and wave 2896 give 11, 5 and -6 for sway[0], sway[2] and sway[1].
    s->sway[1] = sat(s->amp * -w >> 12);
    return ended;
}

// Moves a fade towards 2048 and answers true when it got there (the tube's half).
bool tube_half(s16 *fade, s16 *tube, int step, int dt) {
    int f = *fade + step * dt;
    // On arrival the fade is left as it was; tube_step() then sets it for the next half.
    if (f > 2047) {
        *tube = 2048;
        return true;
    }
    *fade = (s16)f;
    *tube = (s16)f;
    return false;
}

// The tube's two halves: `state` runs `first` (the vertical half, 96 a tick) then first + 1 (the
// horizontal half, step_h a tick), the fade climbing from 1024 past 2047 in each; the state
// then moves on to first + 2 with the fade at 0.
void tube_step(s16 *fade, s16 *tube, int *state, int first, int step_h, int dt) {
    // Any state other than `first` counts as the horizontal half, so callers run this in those two
    // states only. The fade must be 1024 on entry to the first; 96 a tick then takes 11 ticks with
    // dt 1.
    bool horizontal = *state != first;
    if (tube_half(fade, tube, horizontal ? step_h : 96, dt)) {
        // Relies on the vertical, horizontal and following state having consecutive values in the
        // enum.
        ++*state;
        *fade = horizontal ? 0 : 1024;
    }
}

}  // namespace

// ---- The main menu -------------------------------------------------------------------------

void mivo_menu_intro_init(mivo_menu_intro *s, u32 seed) {
    if (!s) return;
    clear_keeping_rand(s, seed);
    s->header_x = (s16)mivo_lay_i("menu_intro.header", 0);
    s->rows_y = (s16)mivo_lay_i("menu_intro.rows", 0);
    s->amp = (s16)mivo_lay_i("menu_intro.amp", 0);
    // Drawn after the seeding, so the first direction follows from the seed unless a callback is
    // set.
    s->dir = diagonal(s);
}

// Runs one state per call. The exit isn't entered from here: the caller sets sub to
// MIVO_MENU_WAIT_SOUND once the entry is done, and wait_ticks is still 0 then because it counts
// only above state 4.
void mivo_menu_intro_step(mivo_menu_intro *s, int dt) {
    if (!s) return;
    s->frame = (s->frame + 1) % 4;
    // Cleared at every step, so the signal lasts one tick and has to be read before the next call.
    s->fade_now = false;
    if (s->sub > 4) s->wait_ticks += dt;
    noise_offsets(s);
    // Taken before the switch, so it keeps naming the state that produced this tick's positions
    // even when sub moves on.
    s->draw_sub = s->sub;
    switch (s->sub) {
    case 0:
        fade_in(s, dt);
        break;
    case 1:
        if (header_left(s, 48, 0, dt)) s->sub = 2;
        break;
    case 2: {
        int end = mivo_lay_i("menu.rows_end", 0);
        int y = s->rows_y + ease_move(ease(&s->phase, 48, dt), dt);
        // The target counts as reached at or past it, and the row position is then placed exactly
        // on it, so an overshoot of a fast tick doesn't show.
        if (y >= end) {
            y = end;
            s->sub = 3;
            s->phase = 0;
        }
        s->rows_y = (s16)y;
        break;
    }
    case 3: {
        s->count = (u16)(s->count + 1024 * dt);
        int ph = s->phase + 1024 * dt;
        if (ph > 4095) {
            ph = 0;
            s->dir = diagonal(s);
        }
        s->phase = (s16)ph;
        // The shake has its own decay here: with dt 1 the factor falls by 1 every 4 ticks, from 8
        // to 7 when count reaches 4096. The sway's amplitude, not this factor, decides when the
        // state ends.
        s64 m = (s64)S(ph) * (8 - s->count / 4096);
        s->shake_x = sat(S(s->dir) * m >> 24);
        s->shake_y = sat(C(s->dir) * m >> 24);
        bool restarted;
        s64 w = sway_wave(&s->sway_phase, dt, &restarted);
        // Both waves start at 0 and take 4 ticks, so the shake is also at zero on a restart and
        // the last step leaves the picture at rest.
        if (restarted) {
            if (s->amp < 5) {
                s->amp = 0;
                s->sub = MIVO_MENU_INTRO_DONE;
                s->phase = 0;
            } else {
                s->amp = (s16)(s->amp - 4);
            }
        }
        s->sway_y = sat(s->amp * w >> 12);
        s->sway_x = sat(s->amp * w >> 11);
        break;
    }
    case MIVO_MENU_WAIT_SOUND:
        if (s->wait_ticks >= MIVO_MENU_SOUND_TICKS) {
            s->sub = MIVO_MENU_LEAVE_ROWS;
            s->phase = 0;
            s->fade_now = true;
            // Restarted as the rows begin to leave, so from here wait_ticks measures the exit
            // itself rather than the sound.
            s->wait_ticks = 0;
        }
        break;
    case MIVO_MENU_LEAVE_ROWS: {
        int y = s->rows_y - ease_move(ease(&s->phase, 24, dt), dt);
        // Layout entry 1 is the line the rows must cross and entry 2 the place they are then
        // parked at.
        if (y < mivo_lay_i("menu_intro.rows", 1)) {
            y = mivo_lay_i("menu_intro.rows", 2);
            s->phase = 0;
            s->sub = MIVO_MENU_LEAVE_HEADER;
        }
        s->rows_y = sat(y);
        break;
    }
    case MIVO_MENU_LEAVE_HEADER:
        if (header_left(s, 48, mivo_lay_i("menu_intro.header", 1), dt)) {
            s->sub = MIVO_MENU_LEAVE_TUBE_V;
            // tube_step() climbs from 1024, a quarter turn, so the fade is set there before the
            // first tube tick.
            s->fade = 1024;
        }
        break;
    case MIVO_MENU_LEAVE_TUBE_V:
    case MIVO_MENU_LEAVE_TUBE_H:
        // The horizontal half takes 11 ticks at 96 and 10 at 112, with dt 1.
        tube_step(&s->fade, &s->tube, &s->sub, MIVO_MENU_LEAVE_TUBE_V, mivo_region_is_ntsc() ? 96 : 112, dt);
        break;
    default:
        break;  // idle, waiting for the screen change, done
    }
}

// ---- The dancer select ---------------------------------------------------------------------

void mivo_sel_intro_init(mivo_sel_intro *s, u32 seed) {
    if (!s) return;
    *s = {};
    // The wipe above drops the callback too, so the first direction comes from this generator; a
    // caller that wants its own random source must set it after this call.
    mivo_rng_seed(&s->rng, seed);
    s->band_w = (s16)mivo_lay_i("select_intro.band", 0);
    const s16 *st = mivo_layv("select_intro.start");
    s->list_x[0] = st[0];
    s->list_y[0] = st[1];
    s->list_x[1] = st[2];
    s->list_y[1] = st[3];
    s->centre_x = st[4];
    s->centre_y = st[5];
    s->amp = (s16)mivo_lay_i("select_intro.amp", 0);
    s->noise = 1;
    s->dir = diagonal(s);
    // A quarter turn is full brightness for a lit television, so both sides start fully on instead
    // of fading up.
    s->tv_angle[0] = s->tv_angle[1] = 1024;
    s->tv_draw_angle[0] = s->tv_draw_angle[1] = 1024;
    // The right curtain starts fully closed, while the left one stays open at 0 from the wipe.
    s->curtain[1] = (s16)mivo_lay_i("select.body_h", 0);
}

void mivo_sel_intro_step(mivo_sel_intro *s, int dt) {
    if (!s) return;
    s->noise ^= 1;
    // Runs beside whatever state is active. The drawing functions use the cosine of this value, so
    // the brightness falls from 4096 to 0 as it climbs to 1024.
    if (s->leaving) s->exit_fade = (s16)std::min(1024, s->exit_fade + 32 * dt);
    noise_offsets(s);
    s->draw_sub = s->sub;
    switch (s->sub) {
    case 0:
        fade_in(s, dt);
        break;
    case 1: {
        int e = ease(&s->phase, 48, dt);
        // The subtraction is done with 12 fraction bits and rounded down once, so each tick with a
        // positive ease takes off at least 1 and the band is sure to close. A width of 512 with an
        // ease of 301 gives 2082704 >> 12 = 508.
        int w = (int)(((s64)s->band_w * 4096 - (s64)e * 48 * dt) >> 12);
        if (w < 1) {
            w = 0;
            s->phase = 0;
            s->sub = 2;
        }
        s->band_w = (s16)w;
        break;
    }
    case 2: {
        int top = mivo_lay_i("select.body_top", 0);
        int d = ease_move(ease(&s->phase, 48, dt), dt);
        int y = s->list_y[0] + d;
        int cy = s->centre_y - d;
        // Only the first list is tested. The second copies its position, and the centre, moving up
        // by the same distance, is placed at the same line when they arrive.
        if (y >= top) {
            y = cy = top;
            s->sub = 3;
            s->phase = 0;
        }
        s->list_y[0] = s->list_y[1] = (s16)y;
        s->centre_y = sat(cy);
        break;
    }
    case 3:
        if (select_shake(s, dt)) s->sub = MIVO_SEL_INTRO_DONE;
        break;
    default:
        break;
    }
}

void mivo_sel_confirm(mivo_sel_intro *s) {
    if (!s) return;
    // The entry's shake runs the amplitude down to 0, so it has to be loaded again before the slam
    // can shake.
    s->amp = (s16)mivo_lay_i("select_intro.amp", 0);
    s->dir = diagonal(s);
    s->view[0] = 1;
    // The right curtain is started only if it isn't fully closed already.
    if (s->curtain[1] < mivo_lay_i("select.body_h", 0)) s->view[1] = 1;
    s->sway_phase = 0;
    s->phase = 0;
    s->confirm = MIVO_SEL_CF_CURTAIN;
}

int mivo_sel_confirm_step(mivo_sel_intro *s, int dt) {
    if (!s) return 0;
    // Kept at 0 or more because std::clamp needs its lower bound not to exceed the upper one.
    int body_h = std::max(0, mivo_lay_i("select.body_h", 0));
    // Both curtains move in every confirm state, MIVO_SEL_CF_NONE included, so a view of -1 or 1
    // takes effect outside the confirm as well.
    for (int i = 0; i < 2; i++)
        s->curtain[i] = (s16)std::clamp(s->curtain[i] + 8 * s->view[i] * dt, 0, body_h);
    // Counted before the switch, so the tick of the slam itself is 0 and the shake's ticks are
    // part of the 50 awaited below.
    if (s->slam_played) s->slam_ticks += dt;
    if (s->confirm > MIVO_SEL_CF_VOICE) s->exit_ticks += dt;
    s->draw_confirm = s->confirm;
    int cue = 0;
    switch (s->confirm) {
    case MIVO_SEL_CF_CURTAIN:
        // Only the left curtain holds back the slam; the shake starts on the same tick as the cue.
        if (s->curtain[0] >= body_h) {
            if (!s->slam_played) {
                s->slam_played = true;
                cue = MIVO_FE_SEL_CUE_SLAM;
            }
            if (select_shake(s, dt)) s->confirm = MIVO_SEL_CF_VOICE;
        }
        break;
    case MIVO_SEL_CF_VOICE:
        if (s->slam_ticks >= 50) {
            s->confirm = MIVO_SEL_CF_COLUMNS;
            // The next two states use the falling half of the sine, from 1024 (4096) to 2048 (0).
            s->phase = 1024;
            s->exit_ticks = 0;
        }
        break;
    case MIVO_SEL_CF_COLUMNS: {
        int c = mivo_lay_i("select_intro.noise", 0);
        int ph = s->phase + 64 * dt;
        s64 sn;
        if (ph >= 2048) {
            sn = 0;
            s->confirm = MIVO_SEL_CF_HEADER;
            s->phase = 1024;
        } else {
            sn = S(ph);
            s->phase = (s16)ph;
        }
        // As the sine falls, the first list goes from 0 to -c, the second from 512 - c to 512 and
        // the centre down to 256. With c 200 and a sine of 2896 the product is 141, giving -59 and
        // 371.
        s->list_x[0] = sat((c * sn >> 12) - c);
        s->list_x[1] = sat(512 - (c * sn >> 12));
        s->centre_y = sat(256 - (sn * mivo_lay_i("select.fill_h", 0) >> 12));
        break;
    }
    case MIVO_SEL_CF_HEADER: {
        int ph = std::min(2048, s->phase + 32 * dt);
        s->phase = (s16)ph;
        // The header slides from (4096 >> 3) - 512 = 0 to -512 in 32 ticks with dt 1. band_w holds
        // a negative offset here, not the width it held during the entry.
        s->band_w = (s16)((S(ph) >> 3) - 512);
        if (ph >= 2048) {
            s->confirm = MIVO_SEL_CF_TUBE_V;
            s->fade = 1024;
            s->phase = 0;
            s->tube = 0;
        }
        break;
    }
    case MIVO_SEL_CF_TUBE_V:
    case MIVO_SEL_CF_TUBE_H:
        tube_step(&s->fade, &s->tube, &s->confirm, MIVO_SEL_CF_TUBE_V, 96, dt);
        break;
    case MIVO_SEL_CF_WAIT:
        // exit_ticks started at 0 with the columns. With dt 1 those take 16 ticks, the header 32
        // and the tube 22, so this state fills ticks 71 to 82.
        if (s->exit_ticks > 81) s->confirm = MIVO_SEL_CF_DONE;
        break;
    default:
        break;
    }
    return cue;
}

// Each side cycles 0, 1, 2, 3 and back to 0. The draw fields are written before the mode changes,
// so mivo_sel_side_rect() shows a new mode from the next step on.
void mivo_sel_side_step(mivo_sel_intro *s, int side, bool sliding_out, bool resting, int dt) {
    if (!s || side < 0 || side > 1) return;
    s16 &angle = s->tv_angle[side];
    switch (s->tv_mode[side]) {
    case 0: {
        s->tv_draw_mode[side] = 0;
        angle = (s16)std::min(1024, angle + 32 * dt);
        s->tv_draw_angle[side] = angle;
        if (sliding_out) {
            s64 bright = (s64)C(s->exit_fade) * (S(angle) >> 5);
            // 135167 is 33 * 4096 - 1, so the collapse plays only when the shade drawn for mode 0
            // is above 32 of 128. A darker picture goes straight off, with the angle cleared so
            // that it later brightens from black.
            if (bright > 135167) {
                s->tv_mode[side] = 1;
            } else {
                s->tv_mode[side] = 3;
                angle = 0;
            }
        }
        break;
    }
    case 1:
    case 2: {
        // The picture collapses vertically (96 a tick), then horizontally (128 a tick).
        int mode = s->tv_mode[side];
        s->tv_draw_mode[side] = (u8)mode;
        int a = angle + (mode == 1 ? 96 : 128) * dt;
        if (a >= 2048) {
            s->tv_draw_angle[side] = 2048;
            s->tv_mode[side] = (u8)(mode + 1);
            // The horizontal half starts again from a quarter turn, full width; after it the angle
            // is 0, from which mode 0 fades up.
            angle = mode == 1 ? 1024 : 0;
        } else {
            angle = (s16)a;
            s->tv_draw_angle[side] = angle;
        }
        break;
    }
    default:
        // Modes above 3 end up here too and are brought back to 3.
        s->tv_mode[side] = 3;
        s->tv_draw_mode[side] = 3;
        s->tv_draw_angle[side] = angle;
        // The count must be unbroken: a single tick without rest starts it again. Without tv_hold
        // the television turns on at the first resting tick.
        if (!resting) {
            s->tv_rest[side] = 0;
        } else if (!s->tv_hold) {
            s->tv_mode[side] = 0;
        } else {
            // Capped at 255 so that a large dt cannot wrap the 8-bit counter back below the limit.
            s->tv_rest[side] = (u8)std::min(255, s->tv_rest[side] + dt);
            if (s->tv_rest[side] >= MIVO_SEL_TV_REST) {
                s->tv_mode[side] = 0;
                s->tv_rest[side] = 0;
            }
        }
        break;
    }
}

bool mivo_sel_side_rect(const mivo_sel_intro *s, int side, int panel_w, int fill_h, int curtain,
                        mivo_sel_rect *rect, int *shade) {
    // A bad side or null record leaves rect and shade untouched. In all other cases both are
    // written, even when the answer is false.
    if (!s || side < 0 || side > 1) return false;
    s64 e = C(s->exit_fade);
    int a = s->tv_draw_angle[side];
    int x = 0, y = 0, w = 0, h = 0, sh = 0;
    bool drawn = false;
    switch (s->tv_draw_mode[side]) {
    case 0:
        x = 0, y = curtain, w = panel_w, h = fill_h - curtain;
        sh = (int)(e * (S(a) >> 5) >> 12);
        drawn = curtain < fill_h;
        break;
    case 1:
        // The height runs from fill_h down to 1 as the angle goes from 1024 to 2048. With fill_h
        // 200 and a sine of 2048 it is 100 at y 50; a curtain at 70 then cuts it to 80 at y 70.
        h = (int)(((s64)(fill_h - 1) * S(a) >> 12) + 1);
        y = (fill_h - h) / 2;
        if (y < curtain) {
            h -= curtain - y;
            y = curtain;
        }
        w = panel_w;
        // The cosine goes from 0 to -4096 here, so the shade climbs from 128 to 255: the picture
        // gets brighter as it shrinks.
        sh = (int)(e * (128 + (-C(a) * 127 >> 12)) >> 12);
        drawn = h > 0;
        break;
    case 2:
        w = (int)(((s64)(panel_w - 1) * S(a) >> 12) + 1);
        x = (panel_w - w) / 2, y = fill_h / 2, h = 1;
        sh = (int)(e * 255 >> 12);
        // Only the single middle row is left in this mode, so it disappears once the curtain
        // reaches it.
        drawn = curtain < fill_h / 2;
        break;
    default:
        break;
    }
    if (rect) *rect = {sat(x), sat(y), sat(w), sat(h)};
    if (shade) *shade = sh;
    return drawn;
}

void mivo_sel_intro_noise(const mivo_sel_intro *s, mivo_sel_noise *out) {
    if (!out) return;
    *out = {};
    if (!s) return;
    out->u = s->noise_u;
    out->v = s->noise_v;
    out->noise = s->noise;
    s64 e = C(s->exit_fade);
    out->shade = (int)(e >> 5);
    int B = mivo_lay_i("select.body_top", 0), F = mivo_lay_i("select.fill_h", 0);
    const s16 *N = mivo_layv("select_intro.noise");
    // There is no bounds check, and the record holds three rectangles. The fullest cases, the
    // lists coming in and the columns, add at most three, so a case with more needs a larger
    // array.
    auto add = [out](s64 x, s64 y, s64 w, s64 h) { out->r[out->count++] = {sat(x), sat(y), sat(w), sat(h)}; };
    // Once a confirm is running its state alone decides the noise, whatever sub holds.
    if (s->confirm == MIVO_SEL_CF_NONE) {
        switch (s->sub) {
        case 0:
            add(0, 0, 512, 256);
            out->shade = (int)(e * (S(s->fade) >> 5) >> 12);
            break;
        case 1:
            if (s->band_w > 0) add(0, 0, s->band_w, B);
            add(0, B, 512, F);
            break;
        case 2:
            // Fills what a list still on its way leaves bare, from its lower edge to the bottom of
            // the body. With B 40, F 200 and a list at -160 the strip starts at 40 and is 200
            // high.
            for (int i = 0; i < 2; i++)
                if (s->list_y[i] < B) add(s->list_x[i], s->list_y[i] + F, N[0], B - s->list_y[i]);
            if (s->centre_y > B) add(s->centre_x, B, N[3], s->centre_y - B);
            break;
        default:
            break;
        }
        return;
    }
    switch (s->confirm) {
    case MIVO_SEL_CF_COLUMNS:
        // list_x[0] is 0 or negative here, so its negation is the width bared so far. The first
        // strip grows leftwards from N[0] and the second rightwards from N[1].
        add(N[0] + s->list_x[0], B, -s->list_x[0], F);
        add(N[1], B, -s->list_x[0], F);
        if (s->centre_y > B) add(N[0], B, N[2], s->centre_y - B);
        break;
    case MIVO_SEL_CF_HEADER:
        // band_w is the header's negative offset here, so the strip ends at 512 and widens
        // leftwards as the header leaves.
        if (s->band_w < 0) add(s->band_w + 512, 0, -s->band_w, B);
        add(0, B, 512, F);
        break;
    case MIVO_SEL_CF_TUBE_V: {
        // The height is 256 at a tube angle of 1024 and 1 at 2048, where the sine is 0.
        s64 h = ((s64)S(s->tube) * 255 >> 12) + 1;
        add(0, mivo_lay_i("select_intro.tube", 0) + (256 - h) / 2, 512, h);
        out->shade = (int)(e * (128 + (-C(s->tube) * 127 >> 12)) >> 12);
        break;
    }
    case MIVO_SEL_CF_TUBE_H: {
        s64 w = ((s64)S(s->tube) * 511 >> 12) + 1;
        add((512 - w) / 2, mivo_lay_i("select_intro.tube", 1), w, 1);
        out->shade = (int)(e * 255 >> 12);
        break;
    }
    default:
        break;
    }
}

// ---- Portrait slides -----------------------------------------------------------------------

void mivo_sel_slide_init(mivo_sel_slide *s, int slot) {
    if (!s) return;
    *s = {};
    s->shown = slot;
    s->step = MIVO_SEL_SLIDE_STEP;
}

void mivo_sel_slide_step(mivo_sel_slide *s, int cursor, int dir) {
    if (!s) return;
    int step = s->step ? (int)s->step : (int)MIVO_SEL_SLIDE_STEP;
    // Leaves `shown` alone: the old portrait has to slide out before the new one replaces it.
    auto go_out = [&] {
        s->phase = MIVO_SLIDE_OUT;
        s->dir = dir != 0;
        s->angle = (u16)step;
    };
    switch (s->phase) {
    case MIVO_SLIDE_OUT:
        // Tested before the angle is advanced, so the end position is held for a tick. A step of
        // 96 gives 96, 192 and so on to 960, then 1024, and the change comes on the 12th tick.
        if (s->angle >= 1024) {
            s->phase = MIVO_SLIDE_IN;
            // The cursor is read only now, so slots it passed over during the slide out are not
            // shown.
            s->shown = cursor;
            s->dir = dir != 0;
            s->angle = (u16)step;
        } else {
            s->angle = (u16)std::min(1024, s->angle + step);
        }
        break;
    case MIVO_SLIDE_IN:
        if (s->angle >= 1024) {
            s->phase = MIVO_SLIDE_IDLE;
            // A cursor that moved during the slide in starts the next slide at once, without an
            // idle tick between.
            if (cursor != s->shown) go_out();
        } else {
            s->angle = (u16)std::min(1024, s->angle + step);
        }
        break;
    default:
        s->phase = MIVO_SLIDE_IDLE;
        if (cursor != s->shown) go_out();
        break;
    }
}

void mivo_sel_slide_place(const mivo_sel_slide *s, int rest, int half, int edge, int *x, int *width) {
    s64 px = rest;
    if (s && s->phase == MIVO_SLIDE_OUT) {
        s64 c = C(s->angle);
        // At angle 0 both forms give the rest position. At 1024 dir 1 ends at -half and dir 0 at
        // `edge`. The slide in mirrors this with the sine, entering from the side opposite to the
        // one that dir leaves by.
        px = s->dir ? (c * (rest + half) - (s64)half * 4096) >> 12 : ((s64)edge * 4096 - (s64)(edge - rest) * c) >> 12;
    } else if (s && s->phase == MIVO_SLIDE_IN) {
        s64 sn = S(s->angle);
        px = s->dir ? ((s64)edge * 4096 - (s64)(edge - rest) * sn) >> 12 : (sn * (rest + half) - (s64)half * 4096) >> 12;
    }
    s64 w = 2 * (s64)half;
    // The width is cut at the far edge: with half 64 and edge 240, an x of 200 leaves 40 of the
    // 128.
    if (px + w > edge) w = edge - px;
    if (w < 0) w = 0;
    if (x) *x = (int)px;
    if (width) *width = (int)w;
}

// ---- The versus select ---------------------------------------------------------------------

namespace {

int cell_place(int col) { return mivo_lay_i("versus.cell_x", 0) + col * mivo_lay_i("versus.cell_x", 1); }

// The shake of the versus: the amplitude drops at every wave and is restored at its end.
bool vs_shake(mivo_vs_intro *s, int dt) {
    bool ended = shake_wave(s, true, dt);
    bool restarted;
    s64 w = sway_wave(&s->sway_phase, dt, &restarted);
    s->sway = ended ? 0 : sat(s->amp * w >> 12);
    // The exit shakes with the same field, so it would have no strength left without this reload.
    if (ended) s->amp = (s16)mivo_lay_i("vs_intro.amp", 0);
    return ended;
}

// The flying speed in whole pixels a tick: (base - C(phase)) x 64 in 4.12.
int fly_speed(mivo_vs_intro *s, int step, int cap, int base, int dt) {
    // With base 6144 the speed rises to 6144 * 64 >> 12 = 96 a tick at the cap of 1024, and with
    // 5632 to 88. Both bases exceed the cosine's 4096, so the speed stays above 0 and every flight
    // arrives.
    s->phase = (s16)std::min(cap, s->phase + step * dt);
    return (int)(((s64)(base - C(s->phase)) * 64 >> 12) * dt);
}

}  // namespace

void mivo_vs_intro_init(mivo_vs_intro *s, u32 seed) {
    if (!s) return;
    clear_keeping_rand(s, seed);
    const s16 *st = mivo_layv("vs_intro.start");
    s->header_x = st[0];
    s->names_l_x = st[1];
    s->names_r_x = st[2];
    s->stage_y = st[3];
    for (int i = 0; i < MIVO_VS_GRID_CELLS; i++) s->cell_x[i] = i < 7 ? st[4] : st[5];
    // The entry works down from column 6 to 0.
    s->col = 6;
    s->amp = (s16)mivo_lay_i("vs_intro.amp", 0);
    s->dir = diagonal(s);
    s->bright = 0;
}

int mivo_vs_intro_step(mivo_vs_intro *s, int dt) {
    if (!s) return 0;
    s->fade_now = false;
    if (s->sub > MIVO_VS_EXIT_SHAKE) s->exit_ticks += dt;
    if (s->leaving) s->leave_fade = (s16)std::min(1024, s->leave_fade + 32 * dt);
    s->noise ^= 1;
    noise_offsets(s);
    s->draw_sub = s->sub;
    int cue = 0;
    switch (s->sub) {
    case 0: {
        int f = s->fade + 32 * dt;
        if (f < 1024) {
            s->fade = (s16)f;
            s->bright = (s16)(S(f) >> 5);
        } else {
            s->sub = 1;
            // The exit's tube climbs from 0 with the same field, so the fade is cleared instead of
            // being left at 1024.
            s->fade = 0;
            s->bright = 128;
        }
        break;
    }
    case 1:
        if (header_left(s, 48, 0, dt)) s->sub = 2;
        break;
    case 2: {
        // Keeps both col and 13 - col inside the grid even if col holds something else.
        int col = std::clamp(s->col, 1, 6);
        int v = fly_speed(s, 256, 1024, 6144, dt);
        int top = s->cell_x[col] + v;
        s->cell_x[13 - col] = sat(s->cell_x[13 - col] - v);
        if (top >= cell_place(col)) {
            s->cell_x[col] = sat(cell_place(col));
            // Bottom cell 13 - col belongs in column 6 - col: for col 6 the pair is cells 6 and 7,
            // bound for columns 6 and 0.
            s->cell_x[13 - col] = sat(cell_place(6 - col));
            s->col = col - 1;
            // Each pair gathers speed afresh.
            s->phase = 0;
            if (s->col == 0) s->sub = 3;
        } else {
            s->cell_x[col] = sat(top);
        }
        break;
    }
    case 3: {
        int v = fly_speed(s, 256, 1024, 6144, dt);
        int names = s->names_l_x + v;
        s->cell_x[0] = sat(s->cell_x[0] + v);
        s->cell_x[13] = sat(s->cell_x[13] - v);
        s->names_l_x = sat(names);
        s->names_r_x = sat(s->names_r_x - v);
        s->stage_y = sat(s->stage_y - v);
        // The left names alone decide the arrival; the last pair, the right names and the stage
        // are placed along with them.
        if (names >= mivo_lay_i("vs_intro.snap", 0)) {
            s->cell_x[0] = sat(cell_place(0));
            s->cell_x[13] = sat(cell_place(6));
            s->col = 0;
            s->phase = 0;
            s->sub = 4;
            s->names_l_x = (s16)mivo_lay_i("versus.names_x", 0);
            s->names_r_x = (s16)mivo_lay_i("versus.names_x", 1);
            s->stage_y = (s16)mivo_lay_i("versus.stage", 1);
        }
        break;
    }
    case 4:
    case MIVO_VS_EXIT_SHAKE:
        if (!s->slam_played) {
            s->slam_played = true;
            cue = MIVO_FE_VS_CUE_SLAM;
        }
        if (vs_shake(s, dt)) {
            if (s->sub == 4) {
                s->sub = MIVO_VS_INTRO_DONE;
                // Cleared so that the exit's shake can give its own cue. The caller starts that
                // exit by setting sub to MIVO_VS_EXIT_SHAKE.
                s->slam_played = false;
            } else {
                s->sub = MIVO_VS_EXIT_PAIRS;
                s->fade_now = true;
                s->exit_ticks = 0;
            }
        }
        break;
    case MIVO_VS_EXIT_PAIRS: {
        // Four cells leave at a time, outer columns first: col 0 moves cells 0 and 7 left and 6
        // and 13 right, col 2 moves 2 and 9 left and 4 and 11 right. Cells 3 and 10 remain for
        // MIVO_VS_EXIT_LAST.
        int col = std::clamp(s->col, 0, 2);
        int v = fly_speed(s, 64, 1024, 5632, dt);
        int left = s->cell_x[col] - v;
        s->cell_x[7 + col] = sat(s->cell_x[7 + col] - v);
        s->cell_x[6 - col] = sat(s->cell_x[6 - col] + v);
        s->cell_x[13 - col] = sat(s->cell_x[13 - col] + v);
        int names = s->names_l_x - v;
        s->names_l_x = sat(names);
        s->stage_y = sat(s->stage_y + v);
        s->names_r_x = sat(s->names_r_x + v);
        // The names and stage have their own limit and do not affect when the state changes; the
        // cells do that.
        if (names < mivo_lay_i("vs_intro.leave", 0)) {
            s->names_l_x = (s16)mivo_lay_i("vs_intro.leave", 1);
            s->names_r_x = (s16)mivo_lay_i("vs_intro.leave", 2);
            s->stage_y = (s16)mivo_lay_i("vs_intro.leave", 3);
        }
        if (left < mivo_lay_i("vs_intro.cells_leave", 0)) {
            s->cell_x[col] = (s16)mivo_lay_i("vs_intro.cells_leave", 1);
            s->cell_x[6 - col] = (s16)mivo_lay_i("vs_intro.cells_leave", 2);
            s->col = col + 1;
            s->phase = 0;
            if (s->col == 3) s->sub = MIVO_VS_EXIT_LAST;
        } else {
            s->cell_x[col] = sat(left);
        }
        break;
    }
    case MIVO_VS_EXIT_LAST: {
        int v = fly_speed(s, 64, 1024, 5632, dt);
        int left = s->cell_x[3] - v;
        s->cell_x[10] = sat(s->cell_x[10] + v);
        if (left < mivo_lay_i("vs_intro.cells_leave", 0)) {
            s->cell_x[3] = (s16)mivo_lay_i("vs_intro.cells_leave", 1);
            s->cell_x[10] = (s16)mivo_lay_i("vs_intro.cells_leave", 2);
            s->col = 0;
            s->phase = 0;
            s->sub = MIVO_VS_EXIT_HEADER;
        } else {
            s->cell_x[3] = sat(left);
        }
        break;
    }
    case MIVO_VS_EXIT_HEADER:
        if (header_left(s, 48, -mivo_lay_i("vs_intro.start", 0), dt)) s->sub = MIVO_VS_EXIT_TUBE_V;
        break;
    case MIVO_VS_EXIT_TUBE_V:
    case MIVO_VS_EXIT_TUBE_H: {
        // This tube runs from 0 to 1024, not from 1024 to 2048 as in tube_step(), so the two
        // ranges cannot be drawn by the same formula. Each half takes 11 ticks with dt 1.
        int f = s->fade + 96 * dt;
        if (f > 1023) {
            s->tube = 1024;
            s->fade = 0;
            s->sub++;
        } else {
            s->fade = (s16)f;
            s->tube = (s16)f;
        }
        break;
    }
    case MIVO_VS_EXIT_WAIT:
        if (s->exit_ticks > 81) s->sub = MIVO_VS_EXIT_DONE;
        break;
    default:
        break;
    }
    return cue;
}
