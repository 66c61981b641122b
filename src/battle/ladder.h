// ladder.h -- the story ladder (the opponents of a story run, the CPU's AI level after every won
// round and its band per difficulty), the weighted story order with its venues and expected
// level, and the gameplay mods' steps inside a round.
//
// Integer code on the main thread, no allocation. Every random choice draws from the battle's
// generator in the order written here; the weighted order's expected level uses a generator of
// its own so that asking it changes nothing.
#pragma once

#include "battle/records.h"
#include "battle/judge.h"

// The ladder's record and its limits are in game/battle_records.h.

// The ladder row that serves `row`: an empty one, or one outside the table, falls back to row 0
// (so a content of fewer rows than the four drawn from still has one).
int mivo_ladder_row(const mivo_data *data, int row);
// Draws the row (one generator draw) and starts the run at its first round.
void mivo_ladder_init(mivo_ladder *l, mivo_rng *rng, int difficulty, int human, int human_dancer);
// The opponent at the cursor without moving; -1 past the order's end.
int mivo_ladder_peek(const mivo_ladder *l, const mivo_data *data);
// The opponent at the cursor (or -1); sets the venue's base stage, the order's length and the
// other side's dancer and costume.
int mivo_ladder_opponent(mivo_ladder *l, const mivo_data *data);
// The custom venue at the cursor when set, else the opponent's home stage.
int mivo_ladder_stage(const mivo_ladder *l, int opponent);
// Keeps the AI level in the difficulty's band.
void mivo_ladder_clamp(mivo_ladder *l);
// After a round: LOST unless ahead; else the cursor advances, the level moves by the score and
// the pattern of the round won, and the answer is NEXT or CLEARED.
mivo_round_result mivo_ladder_round_end(mivo_ladder *l, bool ahead, s32 score);
// Puts the cursor on the opponent's first column (not for custom orders) with the level a run
// reaches there when every round scored round_score; true when found.
bool mivo_ladder_seek(mivo_ladder *l, const mivo_data *data, int opponent, s32 round_score);
// The average level of the dancer's columns in rows 0..3, rounded half up and clamped; the
// difficulty's start level when it never occurs.
int mivo_ladder_story_level(const mivo_data *data, int difficulty, int dancer, s32 round_score);
// A custom order of min(len, 12) dancers and venues (null venues: -1 each).
void mivo_ladder_set_order(mivo_ladder *l, const int *order, const int *venue, int len);

// A weighted story order into order[12] (-1 past its length): the boss (the last of row 0) is
// held back for the end, every other dancer of rows 0..3 is keyed by place[id] (64 entries)
// spread by one draw, and the eleven lowest keys lead. Answers the length.
int mivo_ladder_weighted_order(const mivo_data *data, const f32 *place, f32 spread, mivo_rng *rng, s8 *order);
// Venues for a weighted order of len dancers among ncustom custom stages (at most 21) weighed
// by weight (above 0) into venue[12]; the boss keeps its home stage. An empty order assigns
// nothing and draws nothing.
void mivo_ladder_weighted_venues(const s8 *order, int len, const int *custom, int ncustom, f32 weight,
                                 mivo_rng *rng, s8 *venue);
// The dancer's expected AI level over `samples` weighted orders of a generator of its own.
int mivo_ladder_story_level_weighted(const mivo_data *data, int difficulty, int dancer, s32 round_score,
                                     const f32 *place, f32 spread, int samples);

// ---- Gameplay mods inside a round (`human` is the side the player mods apply to) ---------------

// The first play tick: self-aimed attacks, stock, a full start gauge and the limit.
void mivo_mods_round_start(mivo_battle_ctx *ctx, const mivo_mods *m, int human);
// After every play tick's rules: stock, frozen gauges back to gauge_before, the limit.
void mivo_mods_after_rules(mivo_battle_ctx *ctx, const mivo_mods *m, int human, const s32 *gauge_before);
