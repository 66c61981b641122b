// state_internal.h -- the battle state's steps the battle library's files share (not for callers
// outside it): a dancer's clip requests, its per-tick clip step, its placement and its ready
// clip's ticks.
#pragma once

#include "battle/state.h"

struct mivo_clip;

namespace battle {

// A clip's natural length in ticks on this edition (at least 1).
u32 natural_ticks(const mivo_clip &c);
// The clip of slot `slot` in player p's clip set, or null.
const mivo_clip *clip_of(const mivo_battle_state *b, int p, int slot);
void start_clip(mivo_battle_state *b, int p, int anim, int slot, u32 length, bool looping, bool slow_fade);
// Requests clip id `anim` for player p (length 0: its natural length).
void set_dancer(mivo_battle_state *b, int p, int anim, u32 length, bool looping);
void place_dancer(mivo_battle_state *b, int p);
// One tick of player p's clip: the pair's second clip, the blend and the end of the clip;
// true when the clip finished on this tick.
bool clip_step(mivo_battle_state *b, int p);
// One placement step of player p (every tick; odd ticks only until the first anchor).
void step_placement(mivo_battle_state *b, int p);
// Ticks of the dancer's ready clip (0 without a clip set).
int ready_ticks(const mivo_battle_state *b, int p);

}  // namespace battle
