// turns.h -- one player's turn update per play tick (a human on the pad, the CPU, the practice
// screen's player, or a given code), and the CPU opponent's choices, whose strength follows the
// AI level in four bands.
//
// Each update keeps the player's flags and level current and, on the bar's confirm tick,
// produces the player's judged code, answers or suffers a pending attack, applies the miss
// penalty and hands the code to the scoring (battle/judge.h). Main thread, no allocation; the
// order of generator draws is part of the behaviour.
#pragma once

#include "battle/judge.h"

enum {
    MIVO_AUTO_OFF = 0,
    MIVO_AUTO_LOW = 1,
    MIVO_AUTO_GOOD = 2,
    MIVO_AUTO_BEST = 3,
};

void mivo_turn_human_update(mivo_battle_ctx *ctx, int p);
void mivo_turn_cpu_update(mivo_battle_ctx *ctx, int p);
void mivo_turn_practice_update(mivo_battle_ctx *ctx, int p);
void mivo_turn_scripted_update(mivo_battle_ctx *ctx, int p, int given);

// The CPU's move in a free section and in its own turn (-1: a miss).
int mivo_ai_decide_move(mivo_battle_ctx *ctx, int p);
int mivo_ai_continue_move(mivo_battle_ctx *ctx, int p);
// 110 when the CPU attacks, else -1.
int mivo_ai_try_attack_easy(mivo_battle_ctx *ctx, int p);
int mivo_ai_try_attack_hard(mivo_battle_ctx *ctx, int p);
int mivo_ai_pick_chain_move(mivo_battle_ctx *ctx, int p, int hard);
// The band of an AI level: 0 below 30, 1 for 30..49, 2 for 50..79, 3 from 80.
int mivo_ai_segment(int level);
