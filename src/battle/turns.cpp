// turns.cpp -- the turn updates, the CPU opponent and the autoplay's choice.
#include "battle/turns.h"

#include <algorithm>

#include "battle/judge_internal.h"

using namespace battle;

namespace {

constexpr u16 CONFIRM_CLEARED = MIVO_PF_HOLD_CLIP | MIVO_PF_MOVE_ARMED;
constexpr u16 SPECIAL_CLEARED = MIVO_PF_HOLD_CLIP | MIVO_PF_STEAL_PENDING | MIVO_PF_MOVE_ARMED;

int turn_of(const mivo_battle_ctx *ctx) { return (int)(ctx->gate >> 2 & 3); }
bool own_turn(const mivo_battle_ctx *ctx, int p) { return turn_of(ctx) == p + 1; }
bool free_section(const mivo_battle_ctx *ctx) { return turn_of(ctx) == 0; }
bool confirm(const mivo_battle_ctx *ctx) { return ctx->gate & MIVO_BG_CONFIRM; }
void clear(mivo_player_state &P, u16 flags) { P.flags &= (u16)~flags; }
bool valid(const mivo_battle_ctx *ctx, int p) { return ctx && p >= 0 && p <= 1; }

// The CPU's pace: its score against what its level would have made, 4096 = on pace. Formed in
// 32 bits as the console forms it: past a score of 524,287 the product wraps (negative from
// 524,288, so such a CPU plays as one far behind its pace). The product is taken unsigned so
// the wrap is defined; the level is a byte, so the divisor is 1,000..256,000 and never 0.
s32 pace(const mivo_battle_ctx *ctx, int p, int level) {
    const s32 product = (s32)((u32)ctx->score[p] * 4096u);
    return product / ((level + 1) * 1000);
}

// An injected code (the tutorial's), used once.
bool take_script(mivo_battle_ctx *ctx, int p, int *code) {
    if (!ctx->script_on[p]) return false;
    ctx->script_on[p] = false;
    *code = ctx->script_code[p];
    return true;
}

int steal_resolve(mivo_battle_ctx *ctx, int p, int code, int reaction) {
    mivo_player_state &P = ctx->ps[p];
    if (!(P.flags & MIVO_PF_STEAL_PENDING)) return code;
    if (code == MIVO_CODE_STEAL) {
        clear(P, MIVO_PF_STEAL_PENDING);
        P.countdown = 0;
        return code;
    }
    // Unanswered: the pending flag stays, so the attack's clip plays and the gauge is taken.
    P.countdown = (s16)(P.countdown - 1);
    P.flags |= MIVO_PF_WINDUP;
    mivo_ctx_event(ctx, MIVO_EV_REACTION, p, reaction);
    return -1;
}

void windup_tick(mivo_battle_ctx *ctx, int p, bool voice) {
    mivo_player_state &P = ctx->ps[p];
    if (voice && P.countdown == 1) mivo_ctx_event(ctx, MIVO_EV_SPECIAL_VOICE, p, 0);
    if (P.countdown - 1 > 0) {
        P.countdown = (s16)(P.countdown - 1);
    } else {
        clear(P, MIVO_PF_WINDUP);
        P.countdown = 0;
    }
}

void turn_result(mivo_battle_ctx *ctx, int p, int code, bool voice) {
    if (own_turn(ctx, p)) {
        mivo_score_active_turn(ctx, p, code);
        if (voice && (ctx->gate & MIVO_BG_CODE_EDGE)) mivo_ctx_event(ctx, MIVO_EV_SPECIAL_VOICE, p, 0);
    } else {
        mivo_score_move_result(ctx, p, code);
    }
}

void miss_penalty(mivo_battle_ctx *ctx, int p) {
    mivo_player_reset(ctx, p);
    s32 &g = ctx->gauge[p];
    g = ctx->ps[p].flags & MIVO_PF_MOVE_ARMED ? g - g / 5 : (s32)(u32)((u32)g - 768u);
}

// Steps 1..3 shared by the human and the given-code updates, up to the code of a judged bar;
// false when this bar is not the player's to judge (no confirm, a special's second bar, the
// wind-up).
bool human_prelude(mivo_battle_ctx *ctx, int p) {
    mivo_player_state &P = ctx->ps[p];
    mivo_beat_housekeeping(ctx, p);
    mivo_refresh_level(ctx, p);
    if (own_turn(ctx, p)) clear(P, MIVO_PF_STEAL_PENDING);   // never attacked in its own turn
    if (!confirm(ctx)) return false;
    clear(P, CONFIRM_CLEARED);
    P.timing_err = 0;
    if (P.flags & MIVO_PF_SPECIAL_DONE) {
        clear(P, SPECIAL_CLEARED);
        return false;
    }
    if (P.flags & MIVO_PF_WINDUP) {
        windup_tick(ctx, p, true);
        return false;
    }
    return true;
}

int need_of(int m) { return move_need(m); }

}  // namespace

void mivo_turn_human_update(mivo_battle_ctx *ctx, int p) {
    if (!valid(ctx, p)) return;
    int code = -1;
    if (human_prelude(ctx, p)) {
        const mivo_data *d = ctx->data;
        const mivo_match_set *set = nullptr;
        if (d && free_section(ctx) && d->free_lists) set = &d->free_lists[dancer_of(ctx, p)];
        if (d && own_turn(ctx, p) && d->turn_lists) set = &d->turn_lists[dancer_of(ctx, p)];
        if (set) {
            code = scan_press(ctx, p, set);
            if (take_script(ctx, p, &code)) ctx->ps[p].flags |= MIVO_PF_MOVE_ARMED;
            code = steal_resolve(ctx, p, code, 22);
            if (code == -1) {
                miss_penalty(ctx, p);
                u16 f = ctx->ps[p].flags;
                if ((f & MIVO_PF_MOVE_ARMED) && !(f & MIVO_PF_WINDUP) && mivo_rand(&ctx->rng) % 3 == 0)
                    mivo_ctx_event(ctx, MIVO_EV_REACTION, p, 21);
            }
        }
    }
    turn_result(ctx, p, code, true);
}

void mivo_turn_scripted_update(mivo_battle_ctx *ctx, int p, int given) {
    if (!valid(ctx, p)) return;
    int code = -1;
    if (human_prelude(ctx, p) && (free_section(ctx) || own_turn(ctx, p))) {
        code = given;
        take_script(ctx, p, &code);
        if (code != -1) ctx->ps[p].flags |= MIVO_PF_MOVE_ARMED;
        code = steal_resolve(ctx, p, code, 22);
        if (code == -1) mivo_player_reset(ctx, p);
    }
    turn_result(ctx, p, code, true);
}

void mivo_turn_cpu_update(mivo_battle_ctx *ctx, int p) {
    if (!valid(ctx, p)) return;
    mivo_player_state &P = ctx->ps[p];
    mivo_beat_housekeeping(ctx, p);
    mivo_refresh_level(ctx, p);
    int code = -1;
    if (confirm(ctx)) {
        P.timing_err = 0;
        clear(P, CONFIRM_CLEARED);
        if (P.flags & MIVO_PF_SPECIAL_DONE) {
            clear(P, SPECIAL_CLEARED);
        } else if (P.flags & MIVO_PF_WINDUP) {
            if (P.countdown - 1 > 0) {
                P.countdown = (s16)(P.countdown - 1);
            } else {
                P.countdown = 0;
                clear(P, (u16)(MIVO_PF_WINDUP | CONFIRM_CLEARED));
            }
        } else if (ctx->script_on[p]) {
            if (free_section(ctx) || own_turn(ctx, p)) take_script(ctx, p, &code);
        } else if (!free_section(ctx) && !own_turn(ctx, p)) {
            return mivo_score_move_result(ctx, p, -1);
        } else {
            code = own_turn(ctx, p) ? mivo_ai_continue_move(ctx, p) : mivo_ai_decide_move(ctx, p);
            code = steal_resolve(ctx, p, code, 33);
            if (code == -1) miss_penalty(ctx, p);
        }
    }
    if (own_turn(ctx, p))
        mivo_score_active_turn(ctx, p, code);
    else
        mivo_score_move_result(ctx, p, code);
}

void mivo_turn_practice_update(mivo_battle_ctx *ctx, int p) {
    if (!valid(ctx, p)) return;
    mivo_player_state &P = ctx->ps[p];
    if (!confirm(ctx)) {
        clear(P, MIVO_PF_RESET | MIVO_PF_SCORED);
        return mivo_score_move_result(ctx, p, -1);
    }
    clear(P, (u16)(MIVO_PF_RESET | MIVO_PF_SCORED | CONFIRM_CLEARED));
    P.timing_err = 0;
    int code = -1;
    if (!(P.flags & MIVO_PF_SPECIAL_DONE)) {
        const mivo_data *d = ctx->data;
        code = scan_press(ctx, p, d && d->free_lists ? &d->free_lists[dancer_of(ctx, p)] : nullptr);
        if (take_script(ctx, p, &code)) ctx->ps[p].flags |= MIVO_PF_MOVE_ARMED;
        if (code == -1) mivo_player_reset(ctx, p);
    }
    mivo_score_move_result(ctx, p, code);
}

int mivo_ai_segment(int level) { return level < 30 ? 0 : level < 50 ? 1 : level < 80 ? 2 : 3; }

int mivo_ai_decide_move(mivo_battle_ctx *ctx, int p) {
    if (!valid(ctx, p)) return -1;
    mivo_player_state &P = ctx->ps[p];
    int L = ctx->ai_counter;
    if (P.flags & MIVO_PF_STEAL_PENDING) {
        static const int ANSWER[4] = {10, 25, 35, 0};   // chance in 100 per band
        if (P.combo > 4) {
            ctx->ai_counter = (u8)(L + 1);
        } else {
            if (mivo_rand(&ctx->rng) % 100 < ANSWER[mivo_ai_segment(L)]) return MIVO_CODE_STEAL;
            ctx->ai_counter = (u8)(ctx->ai_counter + 1);
        }
    }
    int attack = L < 50 ? mivo_ai_try_attack_easy(ctx, p) : mivo_ai_try_attack_hard(ctx, p);
    if (attack == MIVO_CODE_ATTACK) return attack;
    if (L / 10 < P.combo) {   // a fumble: mostly a wrong press, else a plain first-row move
        if (mivo_rand(&ctx->rng) % 3 != 0) {
            P.flags |= MIVO_PF_MOVE_ARMED;
            return -1;
        }
        return mivo_rand(&ctx->rng) % 3 + 1;
    }
    s32 x = pace(ctx, p, L);
    int e = mivo_move_row_index(P.last_move);
    if (e < 0) e = 1;
    int best = need_of(e) > P.level ? e + 1 : e;   // the left child when the level allows
    int r = mivo_rand(&ctx->rng);
    if (x <= 3071) return best;
    if (x <= 4095) return r & 1 ? best : e + 1;
    return r % 10 == 0 ? -1 : std::max(e, 0) + 1;
}

int mivo_ai_continue_move(mivo_battle_ctx *ctx, int p) {
    if (!valid(ctx, p)) return -1;
    const mivo_player_state &P = ctx->ps[p];
    int L = ctx->ai_counter;
    int code = pace(ctx, p, L) <= 2047 ? 60 : 70;
    if (mivo_rand(&ctx->rng) % 20 == 0) code = 50;
    if (P.flags & MIVO_PF_CHAIN_ACTIVE) code = P.chain_state + 1;
    if (L > 50) return code;
    return mivo_rand(&ctx->rng) % 20 == 0 ? -1 : code;
}

int mivo_ai_try_attack_easy(mivo_battle_ctx *ctx, int p) {
    if (!valid(ctx, p) || (ctx->ai_used[p] & 1) || ctx->ps[p].energy <= 0) return -1;
    int r = mivo_rand(&ctx->rng);
    const mivo_player_state &A = ctx->ps[ctx->active_player & 1];
    if (r % 2 != 0 || need_of(A.last_move) <= 1 || A.combo <= 3) return -1;
    ctx->ai_used[p] |= 1;
    return MIVO_CODE_ATTACK;
}

int mivo_ai_try_attack_hard(mivo_battle_ctx *ctx, int p) {
    if (!valid(ctx, p) || ctx->ps[p].energy <= 0) return -1;
    int r = mivo_rand(&ctx->rng);
    int a = ctx->active_player & 1;
    if (need_of(ctx->ps[a].last_move) <= 2 || r % 2 != 0 || ctx->score[p] >= ctx->score[a]) return -1;
    return MIVO_CODE_ATTACK;
}

int mivo_ai_pick_chain_move(mivo_battle_ctx *ctx, int p, int hard) {
    if (!valid(ctx, p)) return -1;
    int e = mivo_move_row_index(ctx->ps[p].last_move);
    if (e < 0) e = 1;
    return hard == 1 && need_of(e) <= ctx->ps[p].level ? e : e + 1;
}

int battle::autoplay_code(const mivo_battle_ctx *ctx, int p, int level, const int *prompts, int prompt_count) {
    if (!valid(ctx, p)) return -1;
    const mivo_player_state &P = ctx->ps[p];
    if (P.flags & MIVO_PF_STEAL_PENDING) return MIVO_CODE_STEAL;
    if (!free_section(ctx) && !own_turn(ctx, p)) return -1;
    if (free_section(ctx) || !ctx->data || (P.flags & MIVO_PF_CHAIN_ACTIVE)) {
        if (!prompts || prompt_count <= 0) return -1;
        int code = prompts[level == MIVO_AUTO_LOW ? 0 : prompt_count - 1];
        return code < 0 ? 1 : code;
    }
    if (ctx->moveset[p] < 0 || ctx->moveset[p] >= MIVO_DATA_DANCERS) return 70;
    s32 left = ctx->beat_countdown;
    int k = left < 4 ? 1 : left < 20 ? left / 4 : 4;
    const mivo_move_entry *set = ctx->data->set[ctx->moveset[p]];
    // Only a tier that scores can be chosen: one whose first steps sum to nothing (a dancer
    // whose chain set is empty or scoreless, as a mod's may be) is no better than the 7x tier,
    // which stands when no tier is better. Among scoring tiers the first visited wins ties.
    int best = 2;
    s32 best_sum = 0;
    for (int t = level == MIVO_AUTO_BEST ? 0 : 1; t <= 2; t++) {
        s32 sum = 0;
        for (int i = 0; i < k; i++) sum += set[t * 4 + i].score;
        if (sum <= 0) continue;
        bool better = best_sum == 0 || (level == MIVO_AUTO_LOW ? sum < best_sum : sum > best_sum);
        if (better) best = t, best_sum = sum;
    }
    return best * 10 + 50;
}
