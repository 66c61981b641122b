// pose_pass.h -- one picture's posing of both dancers: each placed and posed (posing.h), then
// what its clip raised handed on: the sound cues, the attack effects' events and hand commands
// (setup_attacks.h) and what the dancer's definition ties to a hand command; the attacks are
// stepped along. It sits above both the posing and the attacks, which ask the posing for ghost
// poses and blinks in turn. Main thread only.
#pragma once

#include "game/battle.h"

// Poses both dancers from the battle at `at` ticks past the last tick: positions eased over a
// placement step, WAIT for a clip the actor lacks, the pose with its collected events, the root
// locked on the dancer's spot, then the dancer's events (mivo_setup_dancer_events). A null
// battle poses WAIT at frame 0.
void mivo_setup_pose_actors(mivo_battle_setup *s, mivo_battle_state *b, f32 at, bool between);
// A side's collected events after a pose: the early cue scan and the clip cues (every collected
// cue rolls its chances once, audible only when the early scan does not hold the clip), the hand
// commands' palette swaps; then the collected cues, attacks and commands are cleared.
void mivo_setup_dancer_events(mivo_battle_setup *s, mivo_battle_state *b, int side);
// One picture's posing: the whole-tick pose once per tick (tick_posed), then the picture's own
// pose between ticks when the scene poses smoothly and sub > 0.
void mivo_setup_pose_dancers(mivo_battle_setup *s, mivo_battle_state *b, f32 sub);
