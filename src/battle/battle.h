// battle.h -- the battle's chief header: the beat clock and chart stream, the pad history and
// step matching, the rules context with judging and scoring, and the player turns with the CPU
// opponent, the story ladder and the gameplay mods, the spark and ring effects. Main thread only;
// nothing here allocates.
#pragma once

#include "battle/beat.h"
#include "battle/fx.h"
#include "battle/judge.h"
#include "battle/ladder.h"
#include "battle/pad_match.h"
#include "battle/dancer.h"
#include "battle/state.h"
#include "battle/tick.h"
#include "battle/turns.h"
