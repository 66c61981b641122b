// tick.cpp -- one game tick of a running battle: the beat clock and chart stream give the gate,
// the intro poses the dancers and starts the announcement, the players are judged in their
// mode's order, the rules' events become sounds, effects and crowd ambience, the dancer
// commands are applied, and the round walks from PLAY through SONG_END and RESULT (continue
// countdown, fever finale) to DONE with its result. Every phase ends with the effects step and
// the dancers' placement. Everything the tick wants of the shell (songs, fades, the crowd
// level, cues) is left in request fields or handed to the cue sink; nothing here calls upward.
#include "battle/tick.h"

#include "battle/dancer.h"
#include "battle/ladder.h"
#include "battle/state.h"
#include "battle/state_internal.h"
#include "battle/turns.h"
#include "game/region.h"
#include "model/anim.h"
#include "script/content.h"
#include "util/input_codes.h"

#include <algorithm>

namespace {

constexpr u32 FINALE_SKIP = 0x10F;     // square, circle, triangle, start, cross
constexpr int FINALE_SONG = 14;
// The continue countdown steps on even ticks alone, so 499 steps down to -1 take 500 steps, or
// 1000 ticks, when CROSS is not pressed.
constexpr int CONTINUE_STEPS = 499;
constexpr int EXPIRED_STEPS = 100;
// The unit depends on the user: practice_judge takes one off every tick, upkeep_step one off every
// even tick, so the same 30 lasts about twice as long in a round.
constexpr int MISS_TICKS = 30;
constexpr s32 FINALE_SCORE = 50000;
constexpr int FINALE_LEVEL = 6;
constexpr int PRACTICE_LEVEL_MAX = 8;
// The beats left in a section where a mode has no sections (the solo tutorial, practice): room
// enough for any move, a special's two bars too.
constexpr int TUTORIAL_COUNTDOWN = 64;
constexpr int RESULT_WAIT = 60;
// Ticks the winner's end voice is waited for at most: a sound device that stalls never ends it.
constexpr u32 END_VOICE_MOST = 600;

void cue(int slot, int id) {
    mivo_cue c = {slot, id, MIVO_CUE_VOLUME_DEFAULT, 0, false, 0};
    mivo_cue_play(&c);
}

s64 beat_time(const mivo_battle_state *b, u32 k) { return mivo_beat_time(&b->clock, k); }

// Work paced by this runs at half the tick rate: the intro, dancer commands, the MISS timer, the
// continue countdown and the effects.
bool even(const mivo_battle_state *b) { return !(b->clock.tick & 1); }

// Rounds whose result is decided by the two scores alone.
bool scored_mode(const mivo_battle_state *b) { return b->versus || b->practice || b->demo; }

// b->tutorial is not tested here, so a tutorial round with none of these flags set passes too;
// mods_in_force tests it itself.
bool story_round(const mivo_battle_state *b) {
    return b->rules && !b->versus && !b->free_play && !b->practice && !b->demo;
}

bool mods_in_force(const mivo_battle_state *b) {
    return b->rules && !b->versus && !b->practice && !b->demo && b->tutorial == MIVO_TUT_NONE &&
           mivo_mods_any(mivo_battle_mods());
}

// A looping clip counts as over; otherwise a dancer resting in a loop would hold up the result for
// good.
bool clip_over(const mivo_battle_dancer &d) { return d.finished || d.looping; }

// ---- Step 4: the gate ----------------------------------------------------------------------------

void gate_step(mivo_battle_state *b) {
    mivo_battle_ctx &c = b->ctx;
    // This call moves beat_seen and the chart stream forward, so it must run once per tick, before
    // anything reads the stream's level or countdown.
    u32 gate = mivo_battle_gate(&b->clock, &b->stream, b->chart, &b->beat_seen);
    bool edge = gate & MIVO_BG_CODE_EDGE;
    c.beat_counter = (s32)b->clock.phase;
    c.beat_countdown = b->stream.countdown;
    // A release asked for in the middle of a section waits for the next code edge or an empty
    // stretch of the chart. It is cleared ahead of the duel test below, so that the edge which
    // ends the free part still reaches the players.
    if (b->tut_free && b->tut_free_release && (edge || b->stream.level == 0)) b->tut_free = b->tut_free_release = false;
    // Practice plays the stage's song but not its sections: a chain's special, refused with fewer
    // than 5 beats left in a section, would otherwise be refused wherever the chain put it on the
    // section's second half, and the chain could never be finished.
    if (b->practice) c.beat_countdown = TUTORIAL_COUNTDOWN;
    // The solo tutorial keeps the beat and confirm bits alone. With STREAM_END removed,
    // upkeep_step does not end the song, and with the turn bits gone no section belongs to a side.
    if (b->tutorial == MIVO_TUT_SOLO) {
        c.beat_countdown = TUTORIAL_COUNTDOWN;
        gate &= ~((u32)MIVO_BG_TURN_MASK | MIVO_BG_CODE_EDGE | MIVO_BG_STREAM_END);
    } else if (b->tutorial == MIVO_TUT_DUEL && b->tut_free && (edge || b->stream.level != 0)) {
        c.beat_countdown = TUTORIAL_COUNTDOWN;
        gate &= ~((u32)MIVO_BG_TURN_MASK | MIVO_BG_CODE_EDGE);
    }
    // The gate is stored after the masking: judgement, the end-of-song test and the gate log all
    // read this field, not the raw value.
    c.gate = gate;
    c.snapshot = (s32)b->clock.tick;
}

// ---- Step 5: the intro ---------------------------------------------------------------------------

void intro_step(mivo_battle_state *b, int p) {
    // Each player walks states 0 to 5 at most one per call, and calls come on even ticks before
    // the first beat. The times are measured from `pre`, one beat before beat 0; `lead` is the
    // announcement's head start.
    mivo_battle_dancer &d = b->dancer[p];
    // Signed 64-bit values, because pre - lead can fall below zero and would compare wrongly with
    // an unsigned tick.
    s64 tick = b->clock.tick, pre = mivo_battle_intro_pre(b), lead = mivo_battle_intro_ticks(475);
    switch (b->intro[p]) {
    case 0:
        mivo_ambience_rise(&b->amb, 6, 45);
        b->intro[p] = 1;
        break;
    case 1:
        if (!(d.anim == ANIM_WAIT && d.looping)) battle::set_dancer(b, p, ANIM_WAIT, 0, true);
        b->intro[p] = 2;
        break;
    case 2: {
        // Both players pass through this state, so the test for player 0 and the intro_cue flag
        // keep the announcement to a single one.
        if (p == 0 && tick >= pre - lead && !b->intro_cue) {
            cue(MIVO_CUE_ANY_SLOT, MIVO_CUE_START);
            mivo_ambience_fall(&b->amb, 50, 15);
            b->intro_cue = true;
        }
        s64 n = battle::ready_ticks(b, p);
        // A ready clip longer than the lead starts early enough to end at pre + 5; a shorter one
        // starts with the announcement. When the start comes late the clip gets the ticks that are
        // left: with n = 300 at tick pre - 200, len is 205. A len outside 1..n - 1 becomes 0,
        // which asks for the natural length.
        if (lead < n ? tick >= pre + 5 - n : tick >= pre - lead) {
            s64 len = pre - tick + 5;
            battle::set_dancer(b, p, ANIM_READY, len >= 1 && len <= n - 1 ? (u32)len : 0, false);
            b->intro[p] = 3;
        }
        break;
    }
    case 3:
        // A stretched ready clip stays on its last frame once over: that counts as back too.
        if (d.anim == ANIM_WAIT || (d.anim == ANIM_READY && d.finished)) b->intro[p] = 4;
        break;
    case 4:
        // The clip that follows is given the first four beats as its length. The floor of 1
        // matters because a length of 0 would mean the natural length instead.
        if (tick > pre + 4) {
            battle::set_dancer(b, p, 0, (u32)std::max<s64>(1, beat_time(b, 4) - beat_time(b, 0)), false);
            mivo_ambience_fall(&b->amb, 50, 7);
            b->intro[p] = 5;
        }
        break;
    default:
        break;
    }
}

// ---- Step 7: judgement ---------------------------------------------------------------------------

void human_update(mivo_battle_state *b, int p) {
    // Versus calls mivo_turn_human_update directly, so autoplay has no effect there.
    if (b->autoplay)
        mivo_turn_scripted_update(&b->ctx, p, mivo_battle_autoplay_move(b, p));
    else
        mivo_turn_human_update(&b->ctx, p);
}

void practice_judge(mivo_battle_state *b) {
    mivo_battle_ctx &c = b->ctx;
    int h = b->human;
    mivo_player_state &P = c.ps[h];
    // A level choice still open when beat 0 arrives is closed with the level as it stands, and
    // both HUDs are rebuilt at once.
    if (mivo_practice_select_shown(b) && (s64)b->clock.tick >= beat_time(b, 0)) {
        b->practice_done = true;
        mivo_battle_refresh_hud(b, 0);
        mivo_battle_refresh_hud(b, 1);
    }
    P.level = (s16)std::clamp<int>(P.level, 0, PRACTICE_LEVEL_MAX);
    // The autoplay enters the prompt shown, as in a round.
    if (b->autoplay && (c.gate & MIVO_BG_CONFIRM)) {
        // A code of -1 means there is no move to enter; script_on then stays off for this confirm.
        c.script_code[h] = mivo_battle_autoplay_move(b, h);
        c.script_on[h] = c.script_code[h] != -1;
    }
    if (c.gate & MIVO_BG_CONFIRM) {
        // The score is cleared on each confirm so that after the update it holds this turn's
        // points alone, which practice_total then adds up.
        c.score[h] = 0;
        P.energy = 2;
        b->practice_turns++;
        // The flag is read before the practice update below, so it is the one left by earlier
        // ticks.
        if (P.flags & MIVO_PF_SPECIAL_DONE) {
            b->practice_hits++;
            b->practice_finish++;
            int need = mivo_move_level_info(P.last_move) & 0xFF;
            // Going up needs a combo of at least 7 and a last move rated at or above the current
            // level. At level 3 with combo 7 and a move rated 3, cue combo_effect[3] plays and the
            // level becomes 4; the cue has to be picked before the level changes.
            if (P.combo > 6 && need >= P.level && b->rules) {
                cue(MIVO_CUE_REACTION_SLOT, b->data.combo_effect[P.level % 10]);
                cue(MIVO_CUE_ANY_SLOT, MIVO_CUE_LEVEL_UP);
                b->levelup_timer = 60;
                P.level = (s16)std::min(PRACTICE_LEVEL_MAX, P.level + 1);
            }
        }
        mivo_turn_practice_update(&c, h);
        b->practice_total += c.score[h];
        if (P.flags & MIVO_PF_SCORED) b->practice_hits++;
    } else {
        mivo_turn_practice_update(&c, h);
    }
    // The shown flag is copied before the timer drops, so a timer set to 60 shows for 61 ticks,
    // counting the one that set it.
    b->levelup_shown = b->levelup_timer >= 0;
    if (b->levelup_timer >= 0) b->levelup_timer--;
    // RESET outranks SCORED when both flags are set. Message 2, with its cue, is for a reset with
    // a move armed; message 0 is for one without. Both last until the timer passes below zero, and
    // then -1 means no message.
    if (P.flags & MIVO_PF_RESET) {
        b->practice_msg_timer = MISS_TICKS;
        bool pressed = P.flags & MIVO_PF_MOVE_ARMED;
        b->practice_msg = pressed ? 2 : 0;
        if (pressed) cue(MIVO_CUE_ANY_SLOT, MIVO_CUE_MISS);
    } else if (P.flags & MIVO_PF_SCORED) {
        b->practice_msg = 1;
        b->practice_msg_timer = MISS_TICKS - 1;
    } else if (b->practice_msg >= 0 && --b->practice_msg_timer < 0) {
        b->practice_msg = -1;
    }
    b->practice_msg_show = b->practice_msg;
    mivo_battle_practice_step(b);
}

void judge_step(mivo_battle_state *b) {
    mivo_battle_ctx &c = b->ctx;
    int h = b->human, o = h ^ 1;
    // The pad is pushed before the rules test, so the ring moves on every play tick in every mode
    // and upkeep_step finds a current newest entry.
    mivo_pad_push(&c.pad[h], mivo_pad_to_psx(b->pad_held));
    if (!b->rules) return;
    if (b->versus) {
        mivo_pad_push(&c.pad[o], mivo_pad_to_psx(b->pad_held2));
        // The modes with two active sides keep this order: promote attacks, update both players,
        // then transfer steals. The transfer must come last so that it sees what both updates did
        // on this tick.
        mivo_attack_promote(&c);
        mivo_turn_human_update(&c, h);
        mivo_turn_human_update(&c, o);
        mivo_steal_transfer(&c);
    } else if (b->practice) {
        practice_judge(b);
    } else if (b->tutorial == MIVO_TUT_SOLO) {
        c.ps[0].energy = c.ps[1].energy = 0;
        // The pin holds the gauge one below the first level's threshold: with a threshold of 100,
        // 99 at most goes into the update. The floor is applied after the update, so a loss on
        // this tick cannot take the gauge below it.
        if (b->tut_level_pin) c.gauge[h] = std::min<s32>(c.gauge[h], b->data.level_thresh[1] - 1);
        human_update(b, h);
        c.gauge[h] = std::max(c.gauge[h], b->tut_gauge_floor);
        mivo_battle_practice_step(b);
    } else if (b->demo) {
        mivo_attack_promote(&c);
        mivo_turn_cpu_update(&c, 0);
        mivo_turn_cpu_update(&c, 1);
        mivo_steal_transfer(&c);
    } else {
        if (b->tutorial != MIVO_TUT_NONE)
            for (int p = 0; p < 2; p++)
                if (b->tut_attack_off[p]) c.ps[p].energy = 0;
        mivo_attack_promote(&c);
        human_update(b, h);
        mivo_turn_cpu_update(&c, o);
        mivo_steal_transfer(&c);
    }
}

void events_step(mivo_battle_state *b) {
    mivo_battle_ctx &c = b->ctx;
    int n = std::min(c.ev_count, (int)MIVO_EVENTS_MAX);
    for (int i = 0; i < n; i++) {
        const mivo_event &e = c.ev[i];
        switch (e.type) {
        case MIVO_EV_REACTION:
            // One reaction is kept at a time, and a later one replaces it. Practice drops them,
            // since it plays its own level-up cue.
            if (!b->practice) b->reaction_pending = e.arg;
            break;
        case MIVO_EV_COMBO_EXPR:
            mivo_battle_fx_start(b, e.player, e.arg);
            break;
        case MIVO_EV_HEAT:
            cue(MIVO_CUE_ANY_SLOT, MIVO_CUE_HEAT);
            break;
        case MIVO_EV_SPECIAL_VOICE: {
            const mivo_char_def *def = e.player >= 0 && e.player < 2 ? mivo_content_character_id(c.moveset[e.player]) : nullptr;
            // The draw comes from the battle's own generator, which also picks the result clips.
            // Adding or dropping a draw anywhere shifts all the picks after it for the same seed.
            if (def && def->special_voice.first && def->special_voice.count > 0)
                cue(MIVO_CUE_ANY_SLOT, def->special_voice.first + mivo_rand(&c.rng) % def->special_voice.count);
            break;
        }
        case MIVO_EV_LEAD_CUE:
            if (e.arg == 0)
                mivo_ambience_fall(&b->amb, 20, 7);
            else if (e.arg == 1)
                mivo_ambience_rise(&b->amb, 20, 20);
            break;
        case MIVO_EV_OVERTAKE:
            mivo_ambience_rise(&b->amb, 20, 20);
            break;
        default:
            break;
        }
    }
    // The list is emptied here so that the next tick's judgement starts a new one and no event
    // sounds twice.
    c.ev_count = 0;
    // A reaction waits for the third beat of a bar of four: one raised in beat 6 plays at once,
    // one raised in beat 7 waits for beat 10.
    if (b->reaction_pending != MIVO_REACTION_NONE && c.beat_counter % 4 == 2) {
        cue(MIVO_CUE_REACTION_SLOT, b->reaction_pending);
        b->reaction_pending = MIVO_REACTION_NONE;
    }
}

// ---- Step 8: story upkeep and commands ---------------------------------------------------------

// Ends the round through the ladder with the human's flag and score.
void ladder_end(mivo_battle_state *b) {
    mivo_battle_ctx &c = b->ctx;
    // During play the AI level lives in the context's ai_counter. It is copied to the ladder
    // before the ladder's rule runs and read back after, so a change made by the rule is not lost.
    b->ladder.ai_level = c.ai_counter;
    b->result = mivo_ladder_round_end(&b->ladder, c.ps[b->human].flags & MIVO_PF_AHEAD, c.score[b->human]);
    c.ai_counter = b->ladder.ai_level;
    b->phase = MIVO_PHASE_DONE;
}

void end_song(mivo_battle_state *b) {
    b->phase = MIVO_PHASE_SONG_END;
    // With no beats in the clock, beats - 1 would wrap round, so the length falls back to 0 and
    // the next line raises it to 1. With a last beat of 30 ticks the closing clip gets 120.
    s64 last = b->clock.beats ? beat_time(b, b->clock.beats) - beat_time(b, b->clock.beats - 1) : 0;
    u32 neutral = (u32)std::max<s64>(1, 4 * last);
    for (int p = 0; p < 2; p++) {
        mivo_player_reset(&b->ctx, p);
        b->hud_count[p] = 0;
        b->end_state[p] = 0;
        b->end_turn[p] = false;
        mivo_battle_dancer &d = b->dancer[p];
        // WAIT once through (not looping): the scored modes wait for both clips to finish.
        if (d.looping && scored_mode(b))
            battle::set_dancer(b, p, ANIM_WAIT, 0, false);
        else if (d.looping || (d.finished && !scored_mode(b)))
            battle::set_dancer(b, p, 0, neutral, false);
    }
    b->end_banner = false;
}

void upkeep_step(mivo_battle_state *b) {
    mivo_battle_ctx &c = b->ctx;
    int h = b->human;
    const mivo_pad_entry &newest = c.pad[h].ring[std::clamp<s32>(c.pad[h].cursor, 0, MIVO_PAD_RING_LEN - 1)];
    // With every record cleared, SELECT pressed while L2 is held wins the round at once. The AHEAD
    // flag is set first because ladder_end reads it as the result.
    if (story_round(b) && mivo_records_all_cleared(mivo_battle_records()) && (newest.held & MIVO_PSX_L2) &&
        (newest.rise & MIVO_PSX_SELECT)) {
        c.ps[h].flags |= MIVO_PF_AHEAD;
        ladder_end(b);
        return;
    }
    if (!b->demo) {
        b->ladder.ai_level = c.ai_counter;
        mivo_ladder_clamp(&b->ladder);
        c.ai_counter = b->ladder.ai_level;
    }
    // A command issued on an odd tick stays valid until the next even one. Clearing `valid` makes
    // each command apply once.
    if (even(b))
        for (int p = 0; p < 2; p++) {
            mivo_dancer_cmd &cmd = c.cmd[p];
            if (!cmd.valid) continue;
            cmd.valid = false;
            // A mask of 0 means no limit on the blend. Larger values are cut to what an int can
            // hold.
            b->dancer[p].blend_cap = cmd.mask ? (int)std::min<u32>(cmd.mask, 0x7FFFFFFF) : MIVO_BLEND_FULL;
            if (cmd.start) {
                u32 len = (u32)std::max<s32>(cmd.tick_off, 0);
                // Loops are for the two resting clips, and then just when no length is given; a
                // length always means one pass.
                bool loop = len == 0 && (cmd.anim == ANIM_WAIT || cmd.anim == 0);
                battle::set_dancer(b, p, cmd.anim, len, loop);
            }
        }
    if (!b->practice)
        for (s32 &g : c.gauge) g = std::clamp<s32>(g, 0, MIVO_GAUGE_MAX);
    mivo_battle_refresh_hud(b, 0);
    mivo_battle_refresh_hud(b, 1);
    if (!b->practice)
        for (int p = 0; p < 2; p++) {
            // Each tick with the RESET flag starts the MISS display again at its full time and
            // skips the countdown, so the time runs from the last such tick.
            if (c.ps[p].flags & MIVO_PF_RESET) {
                b->miss_on[p] = b->miss_show[p] = true;
                b->miss_timer[p] = MISS_TICKS;
                continue;
            }
            b->miss_show[p] = b->miss_on[p];
            if (even(b) && b->miss_on[p] && --b->miss_timer[p] < 0) b->miss_on[p] = b->miss_show[p] = false;
        }
    // This comes last because end_song resets both players, and the steps above still need this
    // tick's flags.
    if (c.gate & MIVO_BG_STREAM_END) end_song(b);
}

// ---- Step 9: the dancers' clips ------------------------------------------------------------------

void clips_step(mivo_battle_state *b) {
    for (int p = 0; p < 2; p++) {
        if (!battle::clip_step(b, p)) continue;
        mivo_battle_dancer &d = b->dancer[p];
        // In the scored modes the scores are compared as each closing clip finishes. A story round
        // leaves that to song_end_step, which also starts the voice.
        if (b->phase == MIVO_PHASE_SONG_END) {
            if (scored_mode(b)) mivo_battle_compare_scores(b, p);
            continue;
        }
        // In PLAY a finished clip goes back to WAIT if it is marked `direct`; in RESULT clips stay
        // where they ended, and once DONE they return to WAIT. Clips marked `hold` keep their last
        // frame.
        if (b->phase != MIVO_PHASE_DONE && !(b->phase == MIVO_PHASE_PLAY && d.direct)) continue;
        const mivo_clip *c = battle::clip_of(b, p, d.clip);
        if (c && c->hold) continue;
        // From state 4 the human is in the finale's own clip and is not pulled back to WAIT, so
        // the pose still stands when the round is DONE.
        if (p == b->human && b->fin_state >= 4 && b->fin_state != 7) continue;
        battle::set_dancer(b, p, ANIM_WAIT, 0, true);
    }
}

// ---- Step 10: song end, result, continue and finale -------------------------------------------

void result_clip(mivo_battle_state *b, int p, bool ambience) {
    // The AHEAD flag must be settled before this call: it picks one of clips 140 to 142 for the
    // leader, or 150 to 151 for the other.
    bool ahead = b->ctx.ps[p].flags & MIVO_PF_AHEAD;
    if (ahead) {
        battle::set_dancer(b, p, 140 + mivo_rand(&b->ctx.rng) % 3, 0, false);
        if (ambience) mivo_ambience_swell(&b->amb, 100, 85, 20);
    } else {
        battle::set_dancer(b, p, 150 + mivo_rand(&b->ctx.rng) % 2, 0, false);
        if (ambience) mivo_ambience_fall(&b->amb, 50, 7);
    }
    b->end_state[p] = 2;
}

void enter_result(mivo_battle_state *b) {
    b->phase = MIVO_PHASE_RESULT;
    b->result_tick = b->clock.tick;
    b->music_fade_request = 50;
    // The result's presses are edges against what is held as it begins: a button still down
    // from the song is not a press that skips the finale or counts in the continue.
    b->cd_prev_pad = b->pad_held;
}

void song_end_step(mivo_battle_state *b) {
    mivo_battle_ctx &c = b->ctx;
    int h = b->human;
    if (!b->rules || scored_mode(b)) {
        // These modes wait for both closing clips, so both compare_scores calls from clips_step
        // have been made by now.
        if (!b->dancer[0].finished || !b->dancer[1].finished) return;
        if (b->practice) {
            b->phase = MIVO_PHASE_DONE;
            return;
        }
        enter_result(b);
        if (!b->rules) return;
        if (c.score[0] == c.score[1]) {
            // A tie has no winner's voice and both dancers get a losing clip. The fade of 70
            // replaces the 50 that enter_result has just asked for.
            b->tie = true;
            b->music_fade_request = 70;
            mivo_ambience_fall(&b->amb, 50, 0);
            for (int p = 0; p < 2; p++) battle::set_dancer(b, p, 150 + mivo_rand(&c.rng) % 2, 0, false);
            return;
        }
        int win = c.score[0] > c.score[1] ? 0 : 1;
        mivo_ambience_swell(&b->amb, 100, 85, 20);
        int id = c.moveset[win];
        // An id outside the table uses entry 0 rather than reading past the array.
        cue(MIVO_CUE_REACTION_SLOT, b->data.win_reaction[id >= 0 && id < MIVO_DATA_DANCERS ? id : 0]);
        battle::set_dancer(b, win, 140 + mivo_rand(&c.rng) % 3, 0, false);
        battle::set_dancer(b, win ^ 1, 150 + mivo_rand(&c.rng) % 2, 0, false);
        return;
    }
    // In a story round each dancer is judged as his own clip finishes. end_state goes from 0 (clip
    // running) to 1 (judged, waiting) to 2 (result clip started), so each step happens once.
    for (int p = 0; p < 2; p++) {
        if (!b->dancer[p].finished || b->end_state[p] != 0) continue;
        mivo_battle_compare_scores(b, p);
        if (p == h) {
            cue(MIVO_CUE_REACTION_SLOT, (c.ps[p].flags & MIVO_PF_AHEAD) ? MIVO_CUE_WIN_VOICE : MIVO_CUE_LOSE_VOICE);
            b->voice_busy = true;
            b->voice_tick = b->clock.tick;
            b->end_turn[p] = true;
        }
        battle::set_dancer(b, p, ANIM_WAIT, 0, true);
        b->end_state[p] = 1;
    }
    if (b->end_state[h] != 1) return;
    b->end_banner = true;
    u32 since = b->clock.tick - b->voice_tick;
    // When the voice's state is reported, silence counts once more than 3 ticks have passed, and
    // the upper limit ends the wait regardless. Without reports a fixed wait of more than 75 ticks
    // stands in for the voice.
    bool over = b->voice_reported ? (!b->voice_busy && since > 3) || since > END_VOICE_MOST : since > 75;
    if (!over) return;
    result_clip(b, h, true);
    enter_result(b);
    // The other dancer whose song-end clip still runs is judged now too: the leader's flag must
    // stand as the result begins (the camera's result shot and the round's end read it), so it
    // is marked and its result clip starts the same way.
    const int o = h ^ 1;
    if (b->end_state[o] == 0) mivo_battle_compare_scores(b, o);
    result_clip(b, o, false);
}

bool finale_wanted(const mivo_battle_state *b) {
    const mivo_battle_ctx &c = b->ctx;
    return c.score[b->human] >= FINALE_SCORE && c.ps[b->human].level >= FINALE_LEVEL && !b->no_finale;
}

// The finale goes from 0 (waiting for the result clips) through the song request, a short pause,
// the run-up and the clip to 5 (waiting for the music), and 6 tells result_step it is over. State
// 7 is the short fade of a skipped finale, which also leads to 6.
void finale_step(mivo_battle_state *b, bool ended) {
    mivo_battle_ctx &c = b->ctx;
    int h = b->human;
    switch (b->fin_state) {
    case 0:
        // fin_due is worked out again each tick while the result clips run; result_step reads it
        // so as not to finish the round before the finale can begin.
        b->fin_due = finale_wanted(b);
        if (!b->fin_due || !ended) break;
        b->fin_state = 1;
        [[fallthrough]];
    case 1:
        b->fin_due = false;
        b->song_request = FINALE_SONG;
        mivo_ambience_fall(&b->amb, 50, 20);
        // Cleared with the song request, or the end of the previous song would let state 5 pass at
        // once.
        b->music_ended = false;
        b->fin_clock = 0;
        b->fin_state = 2;
        break;
    case 2:
        if (++b->fin_clock >= 3) {
            b->fin_clock = 0;
            b->fin_music_clock = 0;
            b->fin_state = 3;
        }
        break;
    case 3: {
        b->fin_music_clock++;
        bool pal = !mivo_region_is_ntsc();
        // The wait and the clip length are counted in ticks, so each video standard has its own
        // pair: 93 and 745 for PAL, 113 and 895 for NTSC.
        if (++b->fin_clock >= (pal ? 93 : 113)) {
            battle::set_dancer(b, h, 160 + mivo_rand(&c.rng) % 2, pal ? 745 : 895, false);
            b->dancer[h].blend_cap = MIVO_BLEND_FULL;
            b->fin_parked = true;
            b->fin_state = 4;
        }
        break;
    }
    case 4:
        b->fin_music_clock++;
        if (b->dancer[h].finished) {
            b->music_fade_request = 80;
            mivo_ambience_swell(&b->amb, 80, 85, 7);
            b->fin_state = 5;
        }
        break;
    case 5:
        b->fin_music_clock++;
        if (b->music_ended) b->fin_state = 6;
        break;
    case 7:
        if (++b->fin_clock >= MIVO_FIN_SKIP_TICKS) b->fin_state = 6;
        break;
    default:
        break;
    }
}

void continue_step(mivo_battle_state *b, bool ended, u32 edges) {
    if (b->cd_state == 0 && ended) {
        mivo_ambience_fall(&b->amb, 50, 0);
        // With a loss prompt there is no countdown: no branch here moves state 4 on, and
        // result_step keeps waiting until cd_state becomes 3.
        if (b->loss_prompt) {
            b->cd_state = 4;
        } else {
            b->cd_state = 1;
            b->cd_step = CONTINUE_STEPS;
            b->cd_edges = 0;
        }
        return;
    }
    if (b->cd_state == 1) {
        // Presses are gathered on every tick because the countdown acts on even ones; a press seen
        // on an odd tick would otherwise be missed.
        b->cd_edges |= edges;
        if (!even(b)) return;
        b->cd_step--;
        // The cue sounds at 450, 400 and so on down to 0. It is tested before CROSS takes off its
        // 50, so a jump from 459 to 409 passes 450 in silence.
        if (b->cd_step >= 0 && b->cd_step % 50 == 0) cue(MIVO_CUE_ANY_SLOT, MIVO_CUE_COUNTDOWN);
        if (b->cd_edges & MIVO_PAD_CROSS) b->cd_step -= 50;
        // START is tested before the expiry, so it still counts on the step where the countdown
        // runs out. It goes straight to state 3, while an expiry first waits through state 2.
        if (b->cd_edges & MIVO_PAD_START) {
            b->cd_quit = true;
            b->cd_state = 3;
        } else if (b->cd_step < 0) {
            b->cd_state = 2;
            b->cd_step = EXPIRED_STEPS;
        }
        b->cd_edges = 0;
    } else if (b->cd_state == 2 && even(b)) {
        if (--b->cd_step <= 0) b->cd_state = 3;
    }
}

void result_step(mivo_battle_state *b) {
    mivo_battle_ctx &c = b->ctx;
    int h = b->human;
    const mivo_battle_dancer &d0 = b->dancer[0], &d1 = b->dancer[1];
    bool ended = clip_over(d0) && clip_over(d1);
    // Newly pressed buttons are those held now and not on the last tick. enter_result sets the
    // first comparison value.
    u32 edges = b->pad_held & ~b->cd_prev_pad;
    b->cd_prev_pad = b->pad_held;
    bool ahead = c.ps[h].flags & MIVO_PF_AHEAD;
    bool lost_story = story_round(b) && !ahead;
    bool finale_mode = (story_round(b) && ahead) || b->free_play || b->demo;
    if (lost_story) continue_step(b, ended, edges);
    if (finale_mode) finale_step(b, ended);
    if (edges & FINALE_SKIP) mivo_battle_skip_finale(b);

    // The order of the tests matters: a lost story round waits for its continue alone, a tie for
    // its clips, and a finale that is due or running for state 6. The plain ending needs both
    // clips over and at least 60 ticks of result.
    bool done;
    if (lost_story)
        done = b->cd_state == 3;
    else if (b->tie)
        done = ended;
    else if (b->fin_state != 0 || b->fin_due)
        done = b->fin_state == 6;
    else
        done = ended && b->clock.tick - b->result_tick >= RESULT_WAIT;
    if (!done) return;
    // Versus and free play take the result from player 0's side, with equal scores counting as
    // LOST, and leave the ladder alone. So does START in the countdown, which gives RETRY; an
    // expired countdown goes on to ladder_end as a loss.
    if (b->versus || b->free_play)
        b->result = c.score[0] > c.score[1] ? MIVO_ROUND_NEXT : MIVO_ROUND_LOST;
    else if (b->cd_state == 3 && b->cd_quit)
        b->result = MIVO_ROUND_RETRY;
    if (b->versus || b->free_play || (b->cd_state == 3 && b->cd_quit)) {
        b->phase = MIVO_PHASE_DONE;
        return;
    }
    ladder_end(b);
}

}  // namespace

// Beats are caught up one at a time, so a tick that jumps from beat 4 to 6 advances the chart
// twice. An edge on either beat is kept, while the turn bits come from the final level: level 2
// gives 2 << 2 = 8.
u32 mivo_battle_gate(const mivo_beat_clock *clock, mivo_chart_stream *stream, int chart, int *beat_seen) {
    bool beat = false, edge = false;
    while ((u32)*beat_seen < clock->phase) {
        (*beat_seen)++;
        beat = true;
        mivo_chart_stream_advance(stream, chart);
        edge |= stream->edge;
    }
    u32 gate = (beat ? (u32)MIVO_BG_BEAT : 0u) | (edge ? (u32)MIVO_BG_CODE_EDGE : 0u) | (u32)(stream->level & 3) << 2;
    // STREAM_END comes only together with a CONFIRM, so the tick that ends the song still has its
    // judgement.
    if (clock->gate) gate |= MIVO_BG_CONFIRM | (clock->phase >= clock->beats ? (u32)MIVO_BG_STREAM_END : 0u);
    return gate;
}

void mivo_battle_tick(mivo_battle_state *b) {
    if (!b || !b->running) return;
    mivo_battle_ctx &c = b->ctx;
    if (mivo_beat_tick(&b->clock)) b->bar = (int)mivo_beat_bar(&b->clock);
    int level = mivo_ambience_update(&b->amb);
    // -1 means no new level on this tick, and the last one stands.
    if (level >= 0) b->amb_level = level;
    u32 tick = b->clock.tick;

    if (b->phase == MIVO_PHASE_PLAY) {
        // Without a stage there is no chart to read, so the gate is empty; judgement and upkeep
        // still run.
        if (b->stage < 0) {
            c.gate = 0;
            c.snapshot = (s32)tick;
        } else {
            gate_step(b);
            if (even(b) && b->clock.phase == 0)
                for (int p = 0; p < 2; p++) intro_step(b, p);
        }
        bool mods = mods_in_force(b);
        // The mods' round start runs once, before the gauges are saved below, so that its own
        // changes are not taken for gains or losses of this tick.
        if (mods && !b->mods_started) {
            mivo_mods_round_start(&c, mivo_battle_mods(), b->human);
            b->mods_started = true;
        }
        s32 before[2] = {c.gauge[0], c.gauge[1]};
        judge_step(b);
        events_step(b);
        // This follows judgement and comes before upkeep_step, which limits the gauges to their
        // range after the mods have changed them.
        if (mods) mivo_mods_after_rules(&c, mivo_battle_mods(), b->human, before);
        upkeep_step(b);
    } else {
        c.gate = 0;
        c.snapshot = (s32)tick;
    }

    // Clips advance before the end-of-round steps, which read `finished`. The phase is read again
    // below, so a song that ended in upkeep_step gets its first song_end_step on the same tick.
    clips_step(b);
    if (b->phase == MIVO_PHASE_SONG_END) song_end_step(b);
    else if (b->phase == MIVO_PHASE_RESULT) result_step(b);

    if (even(b)) mivo_battle_fx_step(b);
    battle::step_placement(b, 0);
    battle::step_placement(b, 1);
    const u32 k = tick % MIVO_GATE_LOG;
    // The tick is stored beside the gate, so that a reader can tell a current slot from one left
    // by an earlier pass round the log.
    b->gate_log[k] = c.gate, b->gate_log_tick[k] = tick;
}

// Covers the ticks after `from` up to and including `to`: 10 to 13 reads 11, 12 and 13. Event bits
// from all of them are joined, but the turn bits are a state, so the newest logged tick's are
// kept.
u32 mivo_battle_gate_over(const mivo_battle_state *b, u32 from, u32 to) {
    // The signed difference keeps the test right when the tick counter wraps; an empty or backward
    // span gives 0.
    if (!b || (s32)(to - from) <= 0) return 0;
    u32 events = 0, turn = 0;
    // A span longer than the log is cut to its newest MIVO_GATE_LOG ticks, because older slots
    // have been overwritten.
    for (u32 back = std::min<u32>(to - from, MIVO_GATE_LOG); back-- > 0;) {
        const u32 t = to - back, k = t % MIVO_GATE_LOG;
        if (b->gate_log_tick[k] != t) continue;
        events |= b->gate_log[k] & ~(u32)MIVO_BG_TURN_MASK;
        turn = b->gate_log[k] & MIVO_BG_TURN_MASK;
    }
    return events | turn;
}
