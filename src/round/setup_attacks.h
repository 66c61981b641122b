// setup_attacks.h -- the round's attack visuals seen from the set-up: the attack records made
// at each load and reset, the world the attacks are handed (scene, battle, the dancers' blinks,
// companions, ghost poses, cues and voices), their two-tick stepping, the events and hand
// commands of the dancers' clips, and their drawing. A picture's posing (pose_pass.h) steps
// them and hands them the clips' events; they ask the posing (posing.h) for blinks and ghost
// poses. The records themselves are stagescript/attack.h's; the set-up owns them (s->attacks)
// and frees them. Main thread only.
#pragma once

#include "game/battle.h"

struct mivo_attack_world;

// Makes the set-up's attack records when it has none yet and starts both sides' attacks for
// the loaded dancers: their effects, their art when the attack sheet was uploaded, the attack
// tick at the battle tick rounded down to even, the gate tick unset. False when out of memory.
bool mivo_setup_attacks_start(mivo_battle_setup *s, const mivo_battle_state *b);
// Ends the round's attacks and frees the records.
void mivo_setup_attacks_free(mivo_battle_setup *s);
// The world the attacks are handed for this picture; `between` says pictures are drawn between
// ticks, `blend` is the tick fraction the attacks are drawn at.
void mivo_setup_attack_world(mivo_battle_setup *s, mivo_battle_state *b, bool between, f32 blend,
                             mivo_attack_world *w);
// The fraction of the way from the attacks' state to their look-ahead for a picture at `sub`
// past `tick`: 0 without sub and smooth props, else (sub + tick - frame tick) / span in 0..1.
f32 mivo_setup_attack_blend(const mivo_battle_setup *s, u32 tick, f32 sub);
// The attack props of each posed side for a picture at `sub` past the tick: the current state
// moved toward the look-ahead (through the middle state when it has the same props on), each
// component rounded half away from zero, rotations the short way round.
void mivo_setup_attack_props(mivo_battle_setup *s, const mivo_battle_state *b, f32 sub);
// A prop angle (4096 units a turn) w of the way from `from` to `to` the short way round.
s32 mivo_prop_angle_lerp(s32 from, s32 to, f32 w);
// Catches the attacks up with the battle tick (from posing).
void mivo_setup_step_attacks(mivo_battle_setup *s, mivo_battle_state *b, bool between);
// Draws both sides' attack quads (nothing while the dancers are hidden).
void mivo_setup_draw_attacks(mivo_battle_setup *s, mivo_renderer *r, mivo_battle_state *b);
// One attack event to a scripted side's effect outside the clip events; false when it has none.
bool mivo_setup_attack_event(mivo_battle_setup *s, mivo_battle_state *b, int side, int arg, int timer);
// A side's collected clip attack events and hand commands handed to its effect (from posing).
void mivo_setup_attack_clip_events(mivo_battle_setup *s, mivo_battle_state *b, int side);
