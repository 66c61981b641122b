// judge_internal.h -- steps the rules' modules share inside the battle library (not for callers
// outside it).
#pragma once

#include "battle/judge.h"

namespace battle {

// The player's dancer id for the tables: 0 for an id outside 0..63.
int dancer_of(const mivo_battle_ctx *ctx, int p);
// The rules tables, or a zeroed set when the context has none.
const mivo_data &rules_of(const mivo_battle_ctx *ctx);
// The level a move needs: the low byte of its level info (255 for a code outside 1..36).
int move_need(int m);
// The once-a-bar judgement of player p against a match set; -1 without a press or a match.
int scan_press(mivo_battle_ctx *ctx, int p, const mivo_match_set *set);
// The autoplay's code for player p at autoplay level `level`, given the codes of the player's
// HUD prompts in order (the battle state's, which it builds every tick).
int autoplay_code(const mivo_battle_ctx *ctx, int p, int level, const int *prompts, int prompt_count);

}  // namespace battle
