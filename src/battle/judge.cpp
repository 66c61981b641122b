// judge.cpp -- the rules context: the generator, the move tree, the press scan, scoring in and
// out of a player's own turn, attacks and steals, and the dancer commands they leave.
#include "battle/judge.h"

#include <algorithm>
#include <cstdlib>

#include "battle/judge_internal.h"
#include "game/gauge.h"
#include "game/region.h"
#include "script/content.h"

// The rules reader checks level thresholds against the same whole the tick keeps gauges in.
static_assert((int)MIVO_GAUGE_MAX == (int)MIVO_GAUGE_WHOLE, "the gauge's whole is one number");

namespace battle {

int dancer_of(const mivo_battle_ctx *ctx, int p) {
    s32 id = ctx->moveset[p];
    return id >= 0 && id < MIVO_DATA_DANCERS ? id : 0;
}

const mivo_data &rules_of(const mivo_battle_ctx *ctx) {
    static const mivo_data none{};
    return ctx->data ? *ctx->data : none;
}

// A code outside the tree gives -1, whose low byte 255 lies above a level that mivo_refresh_level
// can set, so the level test in judge_move turns it away.
int move_need(int m) { return mivo_move_level_info(m) & 0xFF; }

int scan_press(mivo_battle_ctx *ctx, int p, const mivo_match_set *set) {
    if (ctx->pad_scan_frames <= 0) return -1;
    const mivo_pad_history &h = ctx->pad[p];
    // Past a whole ring the entries repeat, so the first press is always within 150.
    int frames = std::min(ctx->pad_scan_frames, (int)MIVO_PAD_RING_LEN);
    // Reducing the skip first keeps the index small. A C++ remainder takes the sign of its
    // dividend, so `at` may come out negative and is lifted by one ring length before use.
    int skip = (int)((s64)ctx->pad_scan_skip % MIVO_PAD_RING_LEN);
    // Entries are walked from newest to oldest and the first one with a rising face button ends
    // the scan, so the latest press in the window is judged and earlier ones are ignored.
    for (int i = 0; i < frames; i++) {
        int at = (h.cursor - skip - i) % MIVO_PAD_RING_LEN;
        const mivo_pad_entry &e = h.ring[at < 0 ? at + MIVO_PAD_RING_LEN : at];
        if (!(e.rise & MIVO_PSX_FACES)) continue;
        // Set even when the matcher then finds nothing: the scoring functions use this flag to
        // tell a wrong press, which gets a miss clip, from no press, which gets clip 0.
        ctx->ps[p].flags |= MIVO_PF_MOVE_ARMED;
        // The error is the distance in entries from the sixth one scanned: i = 5 gives 0, i = 0
        // gives 5 and i = 9 gives 4.
        ctx->ps[p].timing_err = (u16)std::abs(i - 5);
        s64 window = std::clamp<s64>((s64)ctx->pad_scan_skip + ctx->pad_match_param, -1, MIVO_PAD_RING_LEN);
        // The matcher gets the faces held at that entry, not just the one that rose, so a button
        // pressed slightly earlier and still down counts towards the match.
        return mivo_matcher_find(&h, set, ctx->data ? ctx->data->slot_mask : nullptr,
                                 (e.held & MIVO_PSX_FACES) >> 4, (int)window);
    }
    return -1;
}

}  // namespace battle

using namespace battle;

namespace {

// v += d, formed wide and stored as the field's two's-complement 32 bits.
void add_wrapping(s32 &v, s64 d) { v = (s32)(u32)((u64)(s64)v + (u64)d); }

bool confirm(const mivo_battle_ctx *ctx) { return ctx->gate & MIVO_BG_CONFIRM; }

void set_cmd(mivo_battle_ctx *ctx, int p, int clip, u32 mask, s32 len) {
    ctx->cmd[p] = {true, 1, clip, mask, len};
}

// Only the blend limit changes: a pending clip start keeps its clip.
void blend_only(mivo_battle_ctx *ctx, int p, u32 limit) {
    mivo_dancer_cmd &c = ctx->cmd[p];
    if (c.valid && c.start)
        c.mask = limit;
    else
        c = {true, 0, 0, limit, 0};
}

void blend_only(mivo_battle_ctx *ctx, int p) {
    blend_only(ctx, p, ctx->ps[p].flags & MIVO_PF_HOLD_CLIP ? MIVO_BLEND_HELD : MIVO_BLEND_FULL);
}

// The miss clip of the player's dancer, held at the low blend limit (one draw).
void start_miss_clip(mivo_battle_ctx *ctx, int p, s32 len) {
    ctx->ps[p].flags |= MIVO_PF_HOLD_CLIP;
    int clip = rules_of(ctx).idle_anim[dancer_of(ctx, p)][mivo_rand(&ctx->rng) & 7];
    set_cmd(ctx, p, clip, MIVO_BLEND_MISS, len);
}

// The reset comes first because it wipes the combo and last move, then the refusal is marked. The
// refused clip also needs MIVO_PF_MOVE_ARMED, so the edition switch decides whether a refusal
// shows it when no press was scanned.
void refuse(mivo_battle_ctx *ctx, int p) {
    mivo_player_reset(ctx, p);
    ctx->ps[p].flags |= MIVO_PF_REJECTED;
    if (mivo_edition_get()->late_move_armed) ctx->ps[p].flags |= MIVO_PF_MOVE_ARMED;
}

// A scored plain or special move (one draw, for the dancer's signature reaction).
void score_move(mivo_battle_ctx *ctx, int p, int code) {
    const mivo_data &d = rules_of(ctx);
    mivo_player_state &P = ctx->ps[p];
    // Drawn before the dancer's definition is looked at, so the generator advances by one for
    // every scored move, whichever dancer makes it. About one draw in ten passes the test below.
    int r = mivo_rand(&ctx->rng);
    const mivo_char_def *def = mivo_content_character_id(dancer_of(ctx, p));
    if (def && def->signature_row >= 0 && def->signature_row < MIVO_SIGNATURES && r % 10 == 0) {
        const u8 *row = d.signature[def->signature_row];
        if (code == row[0] || code == row[1] || code == row[2]) mivo_ctx_event(ctx, MIVO_EV_REACTION, p, 25);
    }
    P.flags |= MIVO_PF_SCORED;
    // The combo was already raised by judge_move. With combo 5, a move of score 100 and enth 2
    // adds 500 to the score and (5 / 2 + 1) * 2 * 256 = 1536 to the gauge; combos 0 and 1 both
    // count once.
    s64 mult = std::max<s64>(P.combo, 1);
    // Out of the player's own turn a move scores silently: passing the other player is
    // announced only for chains danced in the player's own turn.
    add_wrapping(ctx->score[p], (s64)d.move[code].score * mult);
    add_wrapping(ctx->gauge[p], (mult / 2 + 1) * d.move[code].enth * 256);
}

void combo_events(mivo_battle_ctx *ctx, int p, int need) {
    s16 combo = ctx->ps[p].combo;
    if (combo > 2) mivo_ctx_event(ctx, MIVO_EV_COMBO_EXPR, p, combo + 1);
    if (combo > 6) {
        mivo_ctx_event(ctx, MIVO_EV_HEAT, p, 0);
        mivo_ctx_event(ctx, MIVO_EV_REACTION, p, rules_of(ctx).combo_effect[need % MIVO_COMBO_EFFECTS]);
    }
}

// The combo wraps at 16 bits, from 32767 to -32768; score_move floors its multiplier at 1, so a
// wrapped combo still scores there.
void raise_combo(mivo_player_state &P) { P.combo = (s16)(P.combo + 1); }

// The judged code of a plain or special move (1..35); the code that stands, or -1.
int judge_move(mivo_battle_ctx *ctx, int p, int code) {
    // Judges a code against the last move in the tree. A move above the player's level, or a
    // special that does not follow from its own row 7 move, resets the chain and scores nothing. A
    // plain move that is not a child of the last one still scores, but with its combo back at 0.
    mivo_player_state &P = ctx->ps[p];
    int need = move_need(code);
    if (need > P.level) return mivo_player_reset(ctx, p), -1;
    int m = P.last_move, e = mivo_move_row_index(m);
    bool special = code >= MIVO_CODE_SPECIAL_FIRST;
    if (m >= 1 && m <= 21) {
        if (special) return mivo_player_reset(ctx, p), -1;
        // The two children in the next row continue the chain: after move 8, e is 12, so 12 and 13
        // raise the combo.
        if (code == e || code == e + 1) {
            raise_combo(P);
            combo_events(ctx, p, need);
        } else {
            P.combo = 0;
        }
    } else if (m >= 22 && m <= 28) {
        if (!special) {
            P.combo = 0;
        } else {
            // Each row 7 move leads to a single special, m + 7: 22 opens 29 and 28 opens 35.
            if (code != e) return mivo_player_reset(ctx, p), -1;
            raise_combo(P);
            // A special's clip runs to beat 7, so it is refused with fewer than 5 beats left. The
            // combo raised just above is wiped by the reset inside refuse.
            if (ctx->beat_countdown < 5) return refuse(ctx, p), -1;
            mivo_ctx_event(ctx, MIVO_EV_SPECIAL_VOICE, p, 0);
            // Set after mivo_score_move_result has tested the flag, so this special passes and the
            // next call is the one that goes unjudged.
            P.flags |= MIVO_PF_SPECIAL_DONE;
            combo_events(ctx, p, need);
        }
    } else {
        if (special) return mivo_player_reset(ctx, p), -1;
        P.combo = 0;
    }
    score_move(ctx, p, code);
    return code;
}

}  // namespace

void mivo_rng_seed(mivo_rng *r, u32 seed) {
    if (r) r->state = seed;
}

int mivo_rand(mivo_rng *r) {
    if (!r) return 0;
    // A linear congruential step modulo 2^32; the answer is taken from bits 16 to 30, as the low
    // bits of such a generator have short periods. From state 1 the first answer is 16838.
    r->state = r->state * 1103515245u + 12345u;
    return (int)(r->state >> 16 & 0x7FFF);
}

void mivo_ctx_init(mivo_battle_ctx *ctx, const mivo_data *data, const mivo_beat_clock *clock) {
    if (!ctx) return;
    *ctx = {};
    ctx->data = data;
    ctx->clock = clock;
    ctx->pad_scan_frames = 10;
    if (clock) ctx->pad_match_param = mivo_ctx_match_param(clock);
    ctx->rng.state = 1;
    mivo_pad_history_init(&ctx->pad[0]);
    mivo_pad_history_init(&ctx->pad[1]);
    ctx->ps[0].energy = ctx->ps[1].energy = 2;
}

void mivo_ctx_event(mivo_battle_ctx *ctx, int type, int player, int arg) {
    if (!ctx || ctx->ev_count < 0 || ctx->ev_count >= MIVO_EVENTS_MAX) return;
    ctx->ev[ctx->ev_count++] = {type, player, arg};
}

int mivo_ctx_match_param(const mivo_beat_clock *clock) {
    if (!clock) return 0;
    // With beats 30 ticks apart, t3 - t0 is 90 and half a beat adds 15, giving 105.
    s64 t0 = mivo_beat_time(clock, 0), t3 = mivo_beat_time(clock, 3), t4 = mivo_beat_time(clock, 4);
    return (int)(t3 + (t4 - t3) / 2 - t0);
}

s32 mivo_ctx_ticks_to_beat(const mivo_battle_ctx *ctx, int k) {
    if (!ctx) return 0;
    // The subtraction is done unsigned and read back as signed, so it survives a wrap of the tick
    // count and a beat already past gives a negative length. A beat at 1000 with a snapshot of 940
    // gives 65.
    u32 t = mivo_beat_time(ctx->clock, (u32)ctx->beat_counter + (u32)k);
    return (s32)(t - (u32)ctx->snapshot + MIVO_CONFIRM_DELAY_TICKS);
}

void mivo_player_reset(mivo_battle_ctx *ctx, int p) {
    if (!ctx || p < 0 || p > 1) return;
    mivo_player_state &P = ctx->ps[p];
    P.combo = 0;
    P.last_move = 0;
    P.chain_state = 0;
    // The other flags stay, so a queued attack, a pending steal or a wind-up outlives the reset;
    // callers that add their own flag do so afterwards.
    P.flags = (u16)((P.flags & ~MIVO_PF_CHAIN_ACTIVE) | MIVO_PF_RESET);
}

void mivo_beat_housekeeping(mivo_battle_ctx *ctx, int p) {
    if (!ctx || p < 0 || p > 1) return;
    mivo_player_state &P = ctx->ps[p];
    P.flags &= (u16)~(MIVO_PF_RESET | MIVO_PF_SCORED | MIVO_PF_REJECTED);
    // A new section closes an open chain and its combo. last_move is left alone here, so the next
    // move is still judged against the one before the edge.
    if (ctx->gate & MIVO_BG_CODE_EDGE) {
        P.combo = 0;
        P.chain_state = 0;
        P.flags &= (u16)~MIVO_PF_CHAIN_ACTIVE;
    }
}

void mivo_refresh_level(mivo_battle_ctx *ctx, int p) {
    if (!ctx || p < 0 || p > 1) return;
    const mivo_data &d = rules_of(ctx);
    // Searching from the top finds the highest level whose threshold the gauge reaches. If it
    // reaches none, the old level stands.
    for (int i = MIVO_LEVELS - 1; i >= 0; i--)
        if (ctx->gauge[p] >= d.level_thresh[i]) {
            ctx->ps[p].level = (s16)i;
            return;
        }
}

int mivo_move_row_index(int m) {
    if (m < 1 || m > 28) return -10;
    // Row 7 holds 22..28 and has no plain row below it; adding 7 lands on the specials 29..35.
    if (m >= 22) return m + 7;
    // Row r ends at r(r + 1) / 2, so the loop finds the row holding m. Move 8 is in row 4 (7..10),
    // and 8 + 4 = 12 is its left child in row 5.
    int row = 1;
    while (row * (row + 1) / 2 < m) row++;
    return m + row;
}

int mivo_move_level_info(int m) {
    if (m >= 1 && m <= 28) {
        int row = 1;
        while (row * (row + 1) / 2 < m) row++;
        // Move 8 gives 3 * 256 + (10 - 8) = 770, so it needs level 2, while the last move of a row
        // needs level 0.
        return (row - 1) * 256 + (row * (row + 1) / 2 - m);
    }
    if (m >= 29 && m <= 36) return 0x723 - m;
    return -1;
}

// Judges the code first, changing score, flags and stock, then picks one dancer command. Judging
// happens on each call, but a clip starts just on a confirm. A pending attack outranks the
// player's own move in the choice of clip, even if that move scored.
void mivo_score_move_result(mivo_battle_ctx *ctx, int p, int code) {
    if (!ctx || p < 0 || p > 1) return;
    mivo_player_state &P = ctx->ps[p];
    if ((P.flags & (MIVO_PF_SPECIAL_DONE | MIVO_PF_WINDUP)) || code == -1) {
        code = -1;
    } else if (code >= MIVO_CODE_ATTACK && code <= MIVO_CODE_ATTACK + 9) {
        int cost = code - (MIVO_CODE_ATTACK - 1);
        if (P.energy < cost) {
            mivo_player_reset(ctx, p);
            code = -1;
        } else if (ctx->beat_countdown >= 5) {
            P.energy = (s16)(P.energy - cost);
            P.countdown = 3;
            P.flags |= MIVO_PF_SCORED | MIVO_PF_ATTACK_QUEUED;
            P.attack_param = (s16)ctx->moveset[p];
        } else {
            refuse(ctx, p);
            code = -1;
        }
    } else if (code == MIVO_CODE_STEAL) {
        P.flags |= MIVO_PF_SCORED;
    } else if (code >= 1 && code < MIVO_CODE_SPECIAL_FIRST + MIVO_CODE_SPECIAL_COUNT) {
        code = judge_move(ctx, p, code);
    } else {
        mivo_player_reset(ctx, p);
        code = -1;
    }

    if (!confirm(ctx)) return blend_only(ctx, p);
    const mivo_data &d = rules_of(ctx);
    if (P.flags & MIVO_PF_STEAL_PENDING) {
        // attack_param holds the attacker's id as stored, without a range check, so it is checked
        // here before it indexes the tables.
        int a = P.attack_param >= 0 && P.attack_param < MIVO_DATA_DANCERS ? P.attack_param : 0;
        const mivo_char_def *def = mivo_content_character_id(a);
        int clip = def && def->steal_clip >= 0 ? def->steal_clip : d.attack_anim[a][0];
        if (d.attack_anim[a][1] != 0xFF) mivo_ctx_event(ctx, MIVO_EV_COMBO_EXPR, p, d.attack_anim[a][1]);
        set_cmd(ctx, p, clip, MIVO_BLEND_FULL, mivo_ctx_ticks_to_beat(ctx, 7));
        P.last_move = (u16)clip;
    } else if (code != -1) {
        // A set SPECIAL_DONE can only come from this very call, since an older one has already
        // turned the code into -1. It lengthens the clip to beat 7.
        set_cmd(ctx, p, code, MIVO_BLEND_FULL, mivo_ctx_ticks_to_beat(ctx, P.flags & MIVO_PF_SPECIAL_DONE ? 7 : 3));
        // After a steal or a plain 110 attack the last dance move is kept, so the chain can go on
        // from it.
        if (code != MIVO_CODE_STEAL && code != MIVO_CODE_ATTACK) P.last_move = (u16)code;
    } else if (P.flags & MIVO_PF_SPECIAL_DONE) {
        // This is the unjudged bar after a special: the flag is used up here and the special's
        // clip runs on.
        P.flags &= (u16)~MIVO_PF_SPECIAL_DONE;
        blend_only(ctx, p);
    } else if (!(P.flags & MIVO_PF_WINDUP)) {
        s32 len = mivo_ctx_ticks_to_beat(ctx, 3);
        if (!(P.flags & MIVO_PF_MOVE_ARMED))
            set_cmd(ctx, p, 0, MIVO_BLEND_FULL, len);
        else if (P.flags & MIVO_PF_REJECTED)
            set_cmd(ctx, p, MIVO_CLIP_REFUSED, MIVO_BLEND_FULL, len);
        else
            start_miss_clip(ctx, p, len);
    } else {
        blend_only(ctx, p);
    }
}

void mivo_score_active_turn(mivo_battle_ctx *ctx, int p, int code) {
    if (!ctx || p < 0 || p > 1) return;
    mivo_player_state &P = ctx->ps[p];
    const mivo_data &d = rules_of(ctx);
    // The tens digit picks one of three chains and the units digit the step: 62 gives t = 1 and s
    // = 2, entry 6 of the dancer's set. A code of -1 fits neither branch below.
    int t = code / 10 - 5, s = code % 10;
    bool accepted = false;
    s64 mult = 1;
    if (P.flags & MIVO_PF_CHAIN_ACTIVE) {
        // A chain advances one step at a time, 60, 61, 62, 63; a skipped, repeated or fifth step
        // fails and falls through to the miss handling.
        if (code == P.chain_state + 1 && t >= 0 && t <= 2 && s <= 3) {
            accepted = true;
            P.chain_state = (u16)code;
            P.flags |= MIVO_PF_SCORED;
            raise_combo(P);
            if (P.combo >= 3) {
                mivo_ctx_event(ctx, MIVO_EV_REACTION, p, d.combo_effect[2 * (9 - code / 10)]);
                mivo_ctx_event(ctx, MIVO_EV_COMBO_EXPR, p, P.combo + 5);
                mivo_ctx_event(ctx, MIVO_EV_HEAT, p, 0);
            } else if (P.combo == 2) {
                mivo_ctx_event(ctx, MIVO_EV_COMBO_EXPR, p, 7);
            }
            mult = P.combo;
        }
    } else if (s == 0 && t >= 0 && t <= 2) {
        accepted = true;
        P.chain_state = (u16)code;
        P.flags |= MIVO_PF_SCORED | MIVO_PF_CHAIN_ACTIVE;
        // The opening step does not raise the combo. From combo 0, steps 60 to 63 are multiplied
        // by 1, 1, 2 and 3.
        mult = std::max<s64>(P.combo, 1);
    }

    if (accepted) {
        const mivo_move_entry &entry = d.set[dancer_of(ctx, p)][t * 4 + s];
        const s32 before = ctx->score[p], other = ctx->score[1 - p];
        add_wrapping(ctx->score[p], mult * entry.score);
        // Announced when one move goes from strictly behind to strictly ahead; drawing level first
        // and leading on the next move raises no event.
        if (before < other && ctx->score[p] > other) mivo_ctx_event(ctx, MIVO_EV_OVERTAKE, p, 0);
        add_wrapping(ctx->gauge[p], (s64)entry.enth * (mult / 2 + 1) * 256);
        if (!confirm(ctx) || (P.flags & MIVO_PF_WINDUP)) return blend_only(ctx, p);
        if (s == 0) {
            // The opening clip depends on the beats left. For code 60, a countdown of 13 gives
            // room 16 and clip 62 up to beat 15; a countdown of 5 gives room 8 and clip 61 up to
            // beat 7. Room 12..15 takes the short clip, as does room below 8.
            s64 room = (s64)ctx->beat_countdown + 3;
            int clip = code, to = 3;
            if (room >= 16)
                clip = code + 2, to = 15;
            else if (room >= 8 && room <= 11)
                clip = code + 1, to = 7;
            set_cmd(ctx, p, clip, MIVO_BLEND_FULL, mivo_ctx_ticks_to_beat(ctx, to));
            P.last_move = (u16)clip;
        } else if (s == 1 && P.last_move % 10 == 0) {
            set_cmd(ctx, p, code, MIVO_BLEND_FULL, mivo_ctx_ticks_to_beat(ctx, 7));
            P.last_move = (u16)code;
        } else {
            blend_only(ctx, p);
        }
        return;
    }
    if (!confirm(ctx)) return blend_only(ctx, p);
    if (P.flags & MIVO_PF_WINDUP) return blend_only(ctx, p, MIVO_BLEND_FULL);
    // A miss closes the chain as well, so the next accepted code must be an opening step.
    mivo_player_reset(ctx, p);
    s32 len = mivo_ctx_ticks_to_beat(ctx, 3);
    if (P.flags & MIVO_PF_MOVE_ARMED)
        start_miss_clip(ctx, p, len);
    else
        set_cmd(ctx, p, 0, MIVO_BLEND_FULL, len);
}

void mivo_attack_promote(mivo_battle_ctx *ctx) {
    if (!ctx) return;
    if (confirm(ctx)) {
        // Both attackers' values are read first: two attacks on one confirm cross over.
        mivo_player_state before[2] = {ctx->ps[0], ctx->ps[1]};
        for (int p = 0; p < 2; p++) {
            if (!(before[p].flags & MIVO_PF_ATTACK_QUEUED)) continue;
            ctx->ps[p].flags &= (u16)~MIVO_PF_ATTACK_QUEUED;
            mivo_player_state &target = ctx->ps[ctx->self_attack ? p : 1 - p];
            target.flags |= MIVO_PF_STEAL_PENDING;
            target.countdown = before[p].countdown;
            target.attack_param = before[p].attack_param;
        }
    }
    if (ctx->gate & MIVO_BG_CODE_EDGE) {
        int turn = (int)(ctx->gate >> 2 & 3);
        // Turns 1 and 2 map to scores 0 and 1, with 2 - turn as the rival; a tie or a free section
        // reports 0. The event carries the turn number, not a player index.
        int leads = (turn == 1 || turn == 2) && ctx->score[turn - 1] > ctx->score[2 - turn];
        mivo_ctx_event(ctx, MIVO_EV_LEAD_CUE, turn, leads);
    }
}

void mivo_steal_transfer(mivo_battle_ctx *ctx) {
    if (!ctx) return;
    // Player 2's share is taken from the gauge held before player 1's loss is added to it. With
    // both attacked at 1000 and 500, 800 and 400 change hands, leaving 600 and 900.
    s32 before1 = ctx->gauge[1];
    for (int p = 0; p < 2; p++) {
        mivo_player_state &P = ctx->ps[p];
        if (!(P.flags & MIVO_PF_STEAL_PENDING)) continue;
        // Cleared before the gauge is checked, so an attack on a gauge too small to share is still
        // used up.
        P.flags &= (u16)~MIVO_PF_STEAL_PENDING;
        s32 g = p == 0 ? ctx->gauge[0] : before1;
        if (g < 2) continue;
        s64 share = (s64)g * 4 / 5;
        add_wrapping(ctx->gauge[p], -share);
        add_wrapping(ctx->gauge[1 - p], share);
    }
}
