// battle.cpp -- the stage tier.
#include "game/battle.h"

int mivo_stage_tier(s32 lead_score) {
    if (lead_score > 44999) return 2;
    if (lead_score > 14999) return 1;
    return 0;
}
