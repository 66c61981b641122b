// queries.cpp -- what the HUD, the shell and the scripts ask of a battle: the move prompts and
// their entered steps, the attack button, the intro banner, the music drift, the finale and
// continue controls, the practice screen, the sound-cue channel, the crowd ambience, the music
// fade, the clip map and the effects' step and interpolation.
#include "battle/state.h"

#include "battle/judge_internal.h"
#include "battle/state_internal.h"
#include "game/region.h"
#include "script/content.h"
#include "util/input_codes.h"

#include <algorithm>
#include <cmath>

bool mivo_cue_debug;

namespace {

mivo_cue_sink g_sink;
void *g_sink_user;

// A beat before the first answers tick 0; without the test the cast to u32 would turn it into a
// huge beat number.
s64 beat_time(const mivo_battle_state *b, s64 k) { return k < 0 ? 0 : mivo_beat_time(&b->clock, (u32)k); }

// 0 when the section belongs to neither player, else the player's index plus one.
int section_turn(const mivo_battle_state *b) { return (int)((b->ctx.gate & MIVO_BG_TURN_MASK) >> 2); }

// Must hold before the moveset id indexes the per-dancer tables, such as free_lists and set_steps.
bool dancer_ok(const mivo_battle_state *b, int p) {
    s32 id = b->ctx.moveset[p];
    return b->rules && id >= 0 && id < MIVO_DATA_DANCERS;
}

// Rows keep the order in which they are added, and a prompt beyond the array's room is dropped
// silently.
void add_prompt(mivo_battle_state *b, int p, int code, const mivo_steps &steps) {
    if (b->hud_count[p] >= MIVO_HUD_PROMPTS) return;
    b->hud[p][b->hud_count[p]++] = {code, steps};
}

void add_move(mivo_battle_state *b, int p, int code) {
    if (code >= 0 && code < MIVO_MOVES) add_prompt(b, p, code, b->data.move_steps[code]);
}

// The chain code's entry in the dancer's set: tiers 5..7, steps 0..3.
int chain_entry(int code) {
    // Four entries per tier: 62 is tier 6, step 2, so entry 6, and 70 is entry 8. A code such as
    // 74 has no entry and answers -1.
    int tier = code / 10, step = code % 10;
    return tier >= 5 && tier <= 7 && step <= 3 ? (tier - 5) * 4 + step : -1;
}

// The move the dummy prompt is: the code of the dancer's free-list record with its steps, so
// that the prompt names what entering it scores (-1 when no record has them).
int dummy_code(const mivo_battle_state *b, int p) {
    const mivo_steps &d = b->data.dummy_steps;
    if (!b->data.free_lists || d.len == 0) return -1;
    const mivo_match_set &set = b->data.free_lists[b->ctx.moveset[p]];
    const int len = std::min((int)d.len, (int)MIVO_STEPS_MAX);
    for (int s = 0; s < MIVO_MATCH_SLOTS; s++) {
        const mivo_match_slot &slot = set.slot[s];
        if (!slot.present) continue;
        for (int r = 0; r < std::min(slot.count, (int)MIVO_MATCH_RECS); r++) {
            const mivo_steps &rs = slot.rec[r].steps;
            // The full lengths must agree, while the steps are compared only up to the array's
            // limit.
            if (rs.len == d.len && std::equal(d.step, d.step + len, rs.step)) return slot.rec[r].code;
        }
    }
    return -1;
}

const mivo_moves_def *moves() {
    const mivo_content *c = mivo_content_get();
    return c->loaded && c->moves.present ? &c->moves : nullptr;
}

}  // namespace

// ---- HUD prompts and input queries ---------------------------------------------------------------

void mivo_battle_refresh_hud(mivo_battle_state *b, int p) {
    if (!b || p < 0 || p > 1) return;
    // The list is emptied before the early returns below, so a player who gets no prompts shows
    // none instead of the rows of an earlier refresh.
    b->hud_count[p] = 0;
    if (!dancer_ok(b, p)) return;
    if ((b->practice || b->tutorial == MIVO_TUT_SOLO) && p != b->human) return;
    const mivo_player_state &P = b->ctx.ps[p];
    int last = P.last_move, dancer = b->ctx.moveset[p];
    bool plain = last >= 1 && last <= 28;
    // A last move of 1..28 leads to two follow-ups, codes left and left + 1. Any other last move
    // counts as no move yet and gets the dummy prompt.
    int left = plain ? mivo_move_row_index(last) : -1;
    bool special = last >= 22 && last <= 28;   // row 7 leads to its special alone
    if (b->practice) {
        // Until the level has been chosen on the practice screen there is nothing to enter, so the
        // list stays empty.
        if (b->practice_select && !b->practice_done) return;
        if (!plain)
            add_prompt(b, p, dummy_code(b, p), b->data.dummy_steps);
        else if (special)
            add_move(b, p, left);
        else
            add_move(b, p, P.level >= battle::move_need(left) ? left : left + 1);
        return;
    }
    int turn = section_turn(b);
    if (turn == p + 1) {
        // Inside a chain only its next code is offered: state 61 leads to 62. State 73 would lead
        // to 74, which has no entry, so a finished chain shows no row.
        int next = P.chain_state + 1;
        if (P.chain_state) {
            int e = chain_entry(next);
            if (e >= 0) add_prompt(b, p, next, b->data.set_steps[dancer][e]);
        } else {
            // At the start of the player's own section both openings are offered, 70 in the first
            // row and 60 in the second.
            add_prompt(b, p, 70, b->data.set_steps[dancer][chain_entry(70)]);
            add_prompt(b, p, 60, b->data.set_steps[dancer][chain_entry(60)]);
        }
    } else if (turn == 0) {
        if (!plain) {
            add_prompt(b, p, dummy_code(b, p), b->data.dummy_steps);
        } else if (special) {
            add_move(b, p, left);
        } else {
            // The left + 1 move is always open and takes the first row; the left move joins it
            // only when the level reaches its need. Practice above shows just one of the two.
            add_move(b, p, left + 1);
            if (P.level >= battle::move_need(left)) add_move(b, p, left);
        }
    }
}

int mivo_battle_steps_entered(const mivo_battle_state *b, int p, int row) {
    if (!b || p < 0 || p > 1 || row < 0 || row > 1 || row >= b->hud_count[p]) return 0;
    const mivo_battle_ctx &c = b->ctx;
    s64 reach = (s64)c.pad_scan_skip + c.pad_match_param;
    // The window shrinks by the ticks still to go until the next confirm: a reach of 100 with 30
    // ticks to go looks at the newest 70 entries. So only input that this confirm's window will
    // cover is shown as entered. With the confirm further away than the reach, nothing counts yet.
    s64 w = reach - ((s64)mivo_beat_next_confirm(&b->clock) - b->clock.tick);
    if (w <= 0) return 0;
    const mivo_steps &s = b->hud[p][row].steps;
    // A confirm tick already passed makes w larger than the reach, so the smaller of the two is
    // used.
    int got = mivo_match_progress(&c.pad[p], &s, (int)std::min(w, reach));
    // The last step is never reported as entered: a row of 4 steps answers at most 3, even when
    // the ring holds the whole sequence.
    return std::clamp(got, 0, std::max(0, s.len - 1));
}

int mivo_battle_code_face(const mivo_battle_state *b, int p, int code) {
    if (!b || p < 0 || p > 1 || !dancer_ok(b, p) || !b->data.free_lists) return 0;
    const mivo_match_set &set = b->data.free_lists[b->ctx.moveset[p]];
    for (int s = 0; s < MIVO_MATCH_SLOTS; s++) {
        const mivo_match_slot &slot = set.slot[s];
        if (!slot.present) continue;
        // A slot may accept several faces; x & -x keeps the lowest bit, so mask 6 (circle and
        // cross) answers 2, circle. The first slot holding the code decides.
        for (int r = 0; r < std::min(slot.count, (int)MIVO_MATCH_RECS); r++)
            if (slot.rec[r].code == code) return b->data.slot_mask[s] & -b->data.slot_mask[s];
    }
    return 0;
}

bool mivo_battle_attack_ready(const mivo_battle_state *b, int p) {
    if (!b || p < 0 || p > 1 || b->practice) return false;
    const mivo_player_state &P = b->ctx.ps[p];
    // An attack needs a section that is neither player's, at least one stock, more than 4 beats
    // left in the section and no special done or winding up.
    return !b->tut_attack_off[p] && section_turn(b) == 0 && P.energy > 0 && b->ctx.beat_countdown > 4 &&
           !(P.flags & (MIVO_PF_SPECIAL_DONE | MIVO_PF_WINDUP));
}

int mivo_battle_attack_button_side(const mivo_battle_state *b, int p) {
    if (!b || !b->running || b->practice) return 0;
    if (p == b->human) return 1;
    return b->versus ? 1 : 0;
}

bool mivo_battle_hud_on(const mivo_battle_state *b) { return b && b->phase == MIVO_PHASE_PLAY && b->intro[0] > 1; }

bool mivo_battle_hud_part(const mivo_battle_state *b, int part, int p) {
    if (!b || b->tutorial == MIVO_TUT_NONE) return true;
    // In a lesson a part shows only when its own bit is set, and on the other side the enemy bit
    // must be set as well.
    return (p == b->human || (b->tut_hud & MIVO_TUT_HUD_ENEMY)) && (b->tut_hud & part);
}

int mivo_battle_hud_shade(const mivo_battle_state *b, int p, bool stock) {
    if (!b || b->tutorial == MIVO_TUT_NONE) return 128;
    if (p != b->human) return b->tut_shade[MIVO_TUT_SHADE_ENEMY];
    return b->tut_shade[stock ? MIVO_TUT_SHADE_STOCK : MIVO_TUT_SHADE_GAUGE];
}

bool mivo_battle_hud_player(const mivo_battle_state *b, int p) {
    return b && (b->tutorial == MIVO_TUT_NONE || p == b->human || (b->tut_hud & MIVO_TUT_HUD_ENEMY));
}

bool mivo_battle_hud_prompts(const mivo_battle_state *b, int p) {
    if (!b || p < 0 || p > 1 || !mivo_battle_hud_player(b, p) || b->hud_count[p] < 1) return false;
    if (b->practice || b->tut_prompts_show) return true;
    // On the section's last beat the face button of its last bar is still to come: the row
    // stays until that bar's confirm has judged it.
    const bool face_due = b->ctx.beat_countdown == 1 && b->clock.threshold <= b->clock.phase;
    return (b->ctx.beat_countdown >= 2 || face_due) && !(b->ctx.ps[p].flags & (MIVO_PF_SPECIAL_DONE | MIVO_PF_WINDUP));
}

// The stock the HUD draws can differ from the real energy: while a lesson has the attack switched
// off, it is the kept count, or 2 drawn dim when none was kept (a negative value).
int mivo_battle_hud_stock(const mivo_battle_state *b, int p, bool *dim) {
    if (dim) *dim = false;
    if (!b || p < 0 || p > 1) return 0;
    if (b->tutorial != MIVO_TUT_NONE && b->tut_attack_off[p]) {
        if (b->tut_attack_kept[p] >= 0) return b->tut_attack_kept[p];
        if (dim) *dim = true;
        return 2;
    }
    return b->ctx.ps[p].energy;
}

mivo_intro_banner mivo_battle_intro_banner(const mivo_battle_state *b, bool single_word) {
    if (!b || b->phase != MIVO_PHASE_PLAY || b->intro[b->human] < 3) return MIVO_INTRO_BANNER_NONE;
    s64 pre = mivo_battle_intro_pre(b), t = b->clock.tick;
    s64 early = pre - mivo_battle_intro_ticks(475), late = pre - mivo_battle_intro_ticks(235);
    // The stage or single-word banner fills early..late only for a story run or a free play that
    // asks for the single word. Every other mode falls through, so READY already starts at early
    // for them and lasts to pre + 4; GO then runs until beat 0.
    if (t >= early && t < late && !b->practice && !b->versus && b->tutorial != MIVO_TUT_SOLO) {
        if (!b->free_play) return MIVO_INTRO_BANNER_STAGE;
        if (single_word) return MIVO_INTRO_BANNER_SINGLE;
    }
    if (t < early) return MIVO_INTRO_BANNER_NONE;
    if (t <= pre + 4) return MIVO_INTRO_BANNER_READY;
    if (t < beat_time(b, 0)) return MIVO_INTRO_BANNER_GO;
    return MIVO_INTRO_BANNER_NONE;
}

int mivo_battle_music_behind(const mivo_battle_state *b, f64 seconds) {
    // Written as a negated comparison so that a NaN position is refused along with zero and
    // negative ones.
    if (!b || !b->running || b->phase != MIVO_PHASE_PLAY || !(seconds > 0)) return 0;
    // The song position becomes ticks and is set against the clock: at 60 Hz, 10 seconds with a
    // delay of 30 stand for tick 630, so a clock at 600 is 30 behind. A drift within the
    // tolerance, or a clock that is ahead, answers 0.
    s64 d = (s64)(mivo_region_vblank_hz() * seconds) + b->intro_delay - (s64)b->clock.tick;
    return d > MIVO_MUSIC_DRIFT_TICKS ? (int)d : 0;
}

bool mivo_battle_in_finale(const mivo_battle_state *b) {
    // A finale that is due counts from the result phase on, before its first state has begun.
    return b && ((b->fin_state >= 1 && b->fin_state <= 5) || (b->fin_due && b->phase == MIVO_PHASE_RESULT));
}

// Both branches leave the states that count as a finale and fin_due is cleared, so a second call
// does nothing. Modes outside a story run go to state 6 with an 8-frame fade; a story run goes to
// state 7, where fin_clock restarts from 0 for the skip fade, and fades over 12. Music and crowd
// get the same frame count so that they die away together.
void mivo_battle_skip_finale(mivo_battle_state *b) {
    if (!mivo_battle_in_finale(b)) return;
    b->fin_due = false;
    b->song_request = -1;
    int frames;
    if (b->free_play || b->versus || b->practice || b->demo) {
        b->fin_state = 6;
        frames = 8;
    } else {
        b->fin_state = 7;
        b->fin_skipped = true;
        b->fin_clock = 0;
        frames = 12;
    }
    b->music_fade_request = frames;
    mivo_ambience_fall(&b->amb, frames, 0);
}

int mivo_battle_skip_fade(const mivo_battle_state *b) {
    if (!b || !b->fin_skipped) return 0;
    // After a skip, leaving state 7 keeps the fade at full instead of letting the picture come
    // back.
    if (b->fin_state != 7) return 255;
    // The cube makes the fade start slowly: halfway through, 255 * 0.125 rounds to 32. The + 1
    // brings it to the full 255 on tick MIVO_FIN_SKIP_TICKS - 1.
    f64 x = (b->fin_clock + 1) / (f64)MIVO_FIN_SKIP_TICKS;
    return (int)std::min<f64>(255, std::round(255 * x * x * x));
}

void mivo_battle_loss_answer(mivo_battle_state *b, bool retry) {
    // Only state 4 takes an answer, and both answers leave it, so a repeated press changes
    // nothing.
    if (!b || b->cd_state != 4) return;
    if (retry) {
        b->cd_quit = true;
        b->cd_state = 3;
    } else {
        b->cd_state = 2;
        b->cd_step = 100;
    }
}

int mivo_battle_vs_stage(int dancer) { return mivo_dancer_stage(dancer); }

void mivo_battle_compare_scores(mivo_battle_state *b, int p) {
    if (!b || p < 0 || p > 1) return;
    s32 mine = b->ctx.score[p], theirs = b->ctx.score[p ^ 1];
    // A tie goes to the player who is not the active one, so equal scores never put both ahead.
    // The flag is only set here; a player who is behind keeps whatever the flag was.
    if (mine > theirs || (mine == theirs && p != b->ctx.active_player)) b->ctx.ps[p].flags |= MIVO_PF_AHEAD;
}

int mivo_battle_autoplay_move(mivo_battle_state *b, int p) {
    if (!b || p < 0 || p > 1) return -1;
    int codes[MIVO_HUD_PROMPTS];
    int n = std::clamp(b->hud_count[p], 0, (int)MIVO_HUD_PROMPTS);
    // Autoplay chooses with the codes of the prompts on show, so the HUD list has to be refreshed
    // before this is asked.
    for (int i = 0; i < n; i++) codes[i] = b->hud[p][i].code;
    return battle::autoplay_code(&b->ctx, p, b->autoplay, codes, n);
}

// ---- Practice --------------------------------------------------------------------------------------

bool mivo_practice_select_shown(const mivo_battle_state *b) {
    return b && b->practice && b->practice_select && !b->practice_done;
}

int mivo_battle_practice_input(mivo_battle_state *b, u32 pressed) {
    if (!mivo_practice_select_shown(b)) return 0;
    s16 &level = b->ctx.ps[b->human].level;
    s16 before = level;
    // Left is applied before right, so both together from level 5 go to 4 and back to 5 and make
    // no sound.
    if (pressed & MIVO_PAD_LEFT) level = (s16)std::max(0, level - 1);
    if (pressed & MIVO_PAD_RIGHT) level = (s16)std::min(MIVO_LEVELS - 1, level + 1);
    // The confirm cue replaces the move cue, but a level change from the same press is kept.
    if (pressed & MIVO_PAD_CROSS) {
        b->practice_done = true;
        return MIVO_CUE_CONFIRM;
    }
    return level != before ? MIVO_CUE_MENU_MOVE : 0;
}

void mivo_battle_practice_step(mivo_battle_state *b) {
    // Practice and the lesson's solo page both show the beat bar: its playhead and the press's
    // mark move in both.
    if (!b || (!b->practice && b->tutorial != MIVO_TUT_SOLO)) return;
    if (!mivo_practice_select_shown(b)) {
        // The cursor is the beat that ends the current bar and moves by one bar of 4 beats per
        // call at most. It has to move before the mark is taken, because the playhead is measured
        // from cursor - 4 to cursor.
        if ((s64)b->clock.tick >= beat_time(b, b->practice_cursor)) b->practice_cursor += 4;
        u16 now = mivo_pad_to_psx(b->pad_held), before = mivo_pad_to_psx(b->practice_pad_prev);
        if (now & ~before & MIVO_PSX_FACES) b->practice_mark = mivo_practice_playhead(b);
    }
    // Stored also while the level selection is up, so a button already held there is not taken for
    // a fresh press afterwards.
    b->practice_pad_prev = b->pad_held;
}

int mivo_practice_playhead_at(const mivo_battle_state *b, f32 sub) {
    if (!b) return 0;
    s64 t0 = beat_time(b, b->practice_cursor - 4), t1 = beat_time(b, b->practice_cursor);
    // Beats before the first clamp to tick 0, so both ends can coincide; this also keeps the
    // divisions below off zero.
    if (t1 <= t0) return 0;
    s64 t = b->clock.tick;
    if (sub <= 0) {
        // The position along the bar is a 4096th share scaled to 170: tick 150 in a bar from 100
        // to 200 gives 2048, then 85.
        s16 part = (s16)((t - t0) * 4096 / (t1 - t0));   // the console keeps this in 16 bits
        return part * 170 / 4096;
    }
    // Between ticks the share is computed in floating point, without the 4096 steps or the 16-bit
    // cut.
    return (int)((t + sub - t0) / (f64)(t1 - t0) * 170);
}

int mivo_practice_playhead(const mivo_battle_state *b) { return mivo_practice_playhead_at(b, 0); }

int mivo_practice_rate(const mivo_battle_state *b) {
    if (!b || b->practice_turns == 0) return 0;
    return b->practice_hits * 100 / b->practice_turns;
}

int mivo_practice_total(const mivo_battle_state *b) {
    if (!b) return 0;
    int rate = mivo_practice_rate(b);
    // Bonuses are averaged over groups of 9 turns; with fewer than 9 the hit rate stands alone and
    // nothing is divided by zero. Example: 18 turns and 9 hits give rate 50 and t = 2; a total of
    // 48000 adds 200 / 2 = 100 and one finish adds 50, for 200.
    s16 t = (s16)(b->practice_turns / 9);
    if (t <= 0) return rate;
    return rate + (b->practice_total / 24000) * 100 / t + b->practice_finish * 100 / t;
}

// ---- Sound cues --------------------------------------------------------------------------------------

void mivo_cue_set_sink(mivo_cue_sink fn, void *user) {
    // One sink serves the whole program: a later call replaces the earlier one, and a null
    // function silences all cues.
    g_sink = fn;
    g_sink_user = user;
}

void mivo_cue_sink_dispatch(const mivo_cue *c) {
    if (g_sink && c) g_sink(g_sink_user, c);
}

void mivo_cue_play(const mivo_cue *c) {
    if (!c) return;
    // The log line comes before the sink is asked, so cues can be traced even when no sink is set.
    if (mivo_cue_debug)
        mivo_log("cue: slot %d id 0x%x vol %d +%d ticks", c->voice_slot, (unsigned)c->sfx_id, c->volume, c->tick_offset);
    mivo_cue_sink_dispatch(c);
}

// ---- Crowd ambience ----------------------------------------------------------------------------------

void mivo_ambience_init(mivo_ambience *a) {
    if (!a) return;
    *a = {};
    // Mode -1 is idle: updates answer -1 until a ramp is started. All four levels begin at the
    // base, so the first ramp starts from there.
    a->mode = -1;
    a->target = a->cur = a->from = a->floor = MIVO_AMBIENCE_BASE;
}

namespace {

void ramp(mivo_ambience *a, int mode, int frames, int target, int floor) {
    if (!a) return;
    a->mode = (s16)mode;
    a->target = (u8)target;
    a->floor = (u8)floor;
    a->tick = 0;
    a->len = (s16)frames;
    // The ramp starts from the level reached so far, so one that interrupts another takes over
    // without a jump. cur itself must stay untouched here.
    a->from = a->cur;
}

// The ramp's share of the way, 0..4096, after `tick` of `len` ticks.
int share(int tick, int len) { return tick * 4096 / len; }

}  // namespace

void mivo_ambience_swell(mivo_ambience *a, int frames, int target, int floor) { ramp(a, 0, frames, target, floor); }
void mivo_ambience_rise(mivo_ambience *a, int frames, int target) { ramp(a, 1, frames, target, 0); }
void mivo_ambience_fall(mivo_ambience *a, int frames, int target) { ramp(a, 2, frames, target, 0); }

// Call once per tick. An answer of 0 or more is a new level to apply; -1 means leave the level as
// it is, either because the ramp is over or because a swell is waiting at its top.
int mivo_ambience_update(mivo_ambience *a) {
    if (!a || a->mode < 0) return -1;
    a->tick++;
    // A length of 0 or less ends the ramp on its first update, before share() could divide by it.
    // The level stays where it was.
    if (a->len <= 0 || a->tick > a->len) {
        a->mode = -1;
        return -1;
    }
    int tick = a->tick, len = a->len, half = len / 2;
    switch (a->mode) {
    case 1:
        // Already at the target: the ramp ends below and does not pull the level down.
        if (a->cur >= a->target) break;
        a->cur = (u8)(a->from + share(tick, len) * (a->target - a->from) / 4096);
        return a->cur;
    case 2:
        if (a->target >= a->cur) break;
        // The slope runs from the start level to the floor over the whole length, and the target
        // only says where to stop. From 100 with floor 0, target 40 and 10 ticks, tick 6 gives 40
        // and the next update ends the ramp.
        a->cur = (u8)(a->floor + (4096 - share(tick, len)) * (a->from - a->floor) / 4096);
        return a->cur;
    default:
        if (half > 0 && tick >= half) {
            // The second half runs from the target down to the floor: target 100, floor 40 and 20
            // ticks give 70 at tick 15.
            a->cur = (u8)(a->floor + (a->target - a->floor) * (4096 - share(tick - half, half)) / 4096);
            return a->cur;
        }
        if (a->cur >= a->target) return -1;   // at the top it waits for the second half
        a->cur = (u8)(a->from + share(tick, len) * (a->target - a->from) / 4096);
        return a->cur;
    }
    // Reached by a rise or a fall that has met its target; going idle here lets later updates
    // return at once.
    a->mode = -1;
    return -1;
}

// ---- Music fade ----------------------------------------------------------------------------------------

void mivo_music_fade_start(mivo_music_fade *f, int frames) {
    if (!f) return;
    // Both counters are cut to 8 bits, so a fade holds at most 255 frames.
    f->total = f->left = (u8)frames;
    f->fading = true;
}

void mivo_music_fade_reset(mivo_music_fade *f) {
    if (f) *f = {};
}

int mivo_music_fade_tick(mivo_music_fade *f, int base, int *volume) {
    if (!f || !f->fading) return MIVO_FADE_IDLE;
    // The count drops before the volume is computed, so the first tick is already quieter: 8
    // frames from base 96 give 84 first and 0 last. HALT follows on the next call, exactly once,
    // because the reset makes later calls answer IDLE. A fade of 0 frames halts at once and never
    // reaches the division by total.
    if (f->left > 0) {
        f->left--;
        u32 v = (u32)((s64)f->left * base * 4096 / f->total / 4096);
        if (volume) *volume = (int)(v & 255u);
        return MIVO_FADE_RAMP;
    }
    mivo_music_fade_reset(f);
    return MIVO_FADE_HALT;
}

// ---- Clip map ------------------------------------------------------------------------------------------

int mivo_anim_clip_for_move(int id) {
    const mivo_moves_def *m = moves();
    if (!m) return -1;
    if (id >= 0 && id < MIVO_MOVE_COMMANDS) return m->command[id];
    int tier = id / 10 - 5, step = id % 10;
    // Chain codes keep three clips per tier, so 61 is solo[4]. Step 3 is a valid chain step for
    // the prompts but has no clip here.
    if (id >= 50 && id <= 79 && step <= 2) return m->solo[step + 3 * tier];
    return -1;
}

int mivo_anim_clip_for_state(int id) {
    const mivo_moves_def *m = moves();
    if (!m || id < 100 || id > 179) return -1;
    // The table marks a state without a clip by 255, which callers see as -1.
    return m->state[id - 100] == 255 ? -1 : m->state[id - 100];
}

int mivo_anim_clip_for_id(int id) {
    int c = mivo_anim_clip_for_move(id);
    // The move table is asked first, and the state table only when it has no clip.
    return c >= 0 ? c : mivo_anim_clip_for_state(id);
}

int mivo_anim_clip_in_context(int id, int current_clip) {
    int c = mivo_anim_clip_for_id(id);
    const mivo_moves_def *m = moves();
    if (!m || id < 0 || id >= MIVO_MOVE_COMMANDS) return c;
    int found = c;
    // A row reads: base clip, replacement, then two current clips that call for it. Each row is
    // compared with the base clip c and not with found, so replacements do not chain, and the last
    // row that fits wins.
    for (const auto &row : m->alt)
        if (row[0] == c && (row[2] == current_clip || row[3] == current_clip)) found = row[1];
    return found;
}

int mivo_anim_pair_first(int id) {
    const mivo_moves_def *m = moves();
    if (!m || id < 200 || id > 207) return -1;
    return m->pair_a[id - 200] == 255 ? -1 : m->pair_a[id - 200];
}

int mivo_anim_pair_second(int id) {
    const mivo_moves_def *m = moves();
    if (!m || id < 200 || id > 207) return -1;
    return m->pair_b[id - 200] == 255 ? -1 : m->pair_b[id - 200];
}

// ---- Effects glue ----------------------------------------------------------------------------------------

void mivo_battle_fx_start(mivo_battle_state *b, int p, int kind) {
    if (!b || p < 0 || p > 1) return;
    const mivo_battle_dancer &d = b->dancer[p];
    const mivo_char_def *def = mivo_content_character_id(b->ctx.moveset[p]);
    // 0 means no couple; otherwise the side counted from 1, so that player 0 differs from none.
    int couple = def && def->couple.on ? p + 1 : 0;
    bool special = b->markers_on && !d.giant && mivo_stage_world_div(b->stage) > 1;
    // The effect draws from the battle's own generator, so starting one, or starting it at another
    // point, shifts every later draw of the battle. A scale that is not above 0 falls back to the
    // default intensity.
    mivo_fx_start(&b->fx[p], kind, d.pos, d.scale > 0 ? d.scale : MIVO_FX_INTENSITY, couple, special, &b->ctx.rng);
}

void mivo_battle_fx_step(mivo_battle_state *b) {
    if (!b) return;
    for (int p = 0; p < 2; p++) {
        mivo_fx &fx = b->fx[p];
        if (!mivo_fx_active(&fx)) {
            // Both the current and the next step are cleared, so the sprite and ring queries below
            // stop answering for a finished effect.
            b->fx_sprite_count[p] = b->fx_next_count[p] = 0;
            b->fx_ring_on[p][0] = b->fx_ring_on[p][1] = false;
            continue;
        }
        const mivo_battle_dancer &d = b->dancer[p];
        // The effect follows the dancer, so the root must be refreshed before the frame is built
        // from it.
        std::copy(d.pos, d.pos + 3, fx.root);
        b->fx_sprite_count[p] = mivo_fx_frame(&fx, 2, &b->ctx.rng, b->fx_sprites[p]);
        b->fx_ring_on[p][0] = mivo_fx_ring_get(&fx, &b->fx_ring[p][0]);
        // The next step on copies: the root carried on by its last move, the generator untouched.
        mivo_fx ahead = fx;
        mivo_rng rng = b->ctx.rng;
        // A dancer who went from 100 to 120 is expected at 140.
        for (int i = 0; i < 3; i++) ahead.root[i] = 2 * d.pos[i] - d.pos_prev[i];
        b->fx_next_count[p] = mivo_fx_frame(&ahead, 2, &rng, b->fx_next[p]);
        b->fx_ring_on[p][1] = mivo_fx_ring_get(&ahead, &b->fx_ring[p][1]);
        // The cue is cleared once played, so it sounds a single time. A cue raised in the
        // look-ahead copy is never played; it sounds when the real step gets there.
        if (fx.cue) {
            mivo_cue c = {MIVO_CUE_ANY_SLOT, fx.cue, MIVO_CUE_VOLUME_DEFAULT, 0, false, 0};
            mivo_cue_play(&c);
            fx.cue = 0;
        }
    }
    // The blend weight is measured from this tick, so it has to be stamped with every step.
    b->fx_tick = b->clock.tick;
}

namespace {

f64 between_weight(const mivo_battle_state *b) {
    // Without a sub-tick position or smooth rendering, the step's own values are shown exactly.
    if (b->render_sub == 0 && !b->render_smooth) return 0;
    // A step spans 2 ticks: one tick and a half after it gives 0.75. The clamp holds the picture
    // at the predicted step when the real one is late, instead of running past it.
    f64 w = ((f64)b->clock.tick - b->fx_tick + b->render_sub) / 2;
    return std::clamp(w, 0.0, 1.0);
}

// Rounds to the nearest, halves away from zero: 10 towards 20 at 0.75 gives 18.
s32 mix(s32 a, s32 c, f64 w) { return (s32)std::lround(a + (c - a) * w); }

}  // namespace

bool mivo_battle_fx_sprite_at(mivo_fx_sprite *out, const mivo_battle_state *b, int p, int i) {
    if (!out || !b || p < 0 || p > 1 || i < 0 || i >= b->fx_sprite_count[p]) return false;
    *out = b->fx_sprites[p][i];
    // Sprites are paired by index, which means nothing once the counts differ, so the current step
    // is shown unmoved.
    if (b->fx_next_count[p] != b->fx_sprite_count[p]) return true;
    // The same sprite a step on: it moves on between the steps also when its texture cell, palette
    // row or blend change there (an orbit turning its sparkle's cell), showing this step's look
    // until the next step shows the next one.
    const mivo_fx_sprite &n = b->fx_next[p][i];
    f64 w = between_weight(b);
    out->x = mix(out->x, n.x, w);
    out->y = mix(out->y, n.y, w);
    out->z = mix(out->z, n.z, w);
    out->bright = mix(out->bright, n.bright, w);
    out->scale = mix(out->scale, n.scale, w);
    return true;
}

bool mivo_battle_fx_ring_at(const mivo_battle_state *b, int p, mivo_fx_ring *out) {
    if (!b || !out || p < 0 || p > 1 || !b->fx_ring_on[p][0]) return false;
    *out = b->fx_ring[p][0];
    // A ring that is gone in the next step has nothing to move towards and stays as it is until
    // then.
    if (!b->fx_ring_on[p][1]) return true;
    const mivo_fx_ring &n = b->fx_ring[p][1];
    f64 w = between_weight(b);
    *out = {mix(out->x, n.x, w), mix(out->y, n.y, w),  mix(out->z, n.z, w), mix(out->radius, n.radius, w),
            mix(out->r, n.r, w), mix(out->g, n.g, w), mix(out->b, n.b, w)};
    return true;
}
