// judge.h -- the rules context of a round and the operations that turn one player's judged code
// into score, gauge, combo, level, attacks and steals: the generator every random choice
// draws from, the player records and their flags, the move codes and the move tree, the gate
// bits of a tick, the tick's event queue and one dancer command per player.
//
// Integer code on the main thread, no allocation. Sums that multiply content values by a combo
// are formed in 64 bits and stored wrapping in their 32-bit fields (a looping round's combo
// has no end). Tables indexed by a dancer id read dancer 0 for an id outside 0..63. The order
// of generator draws is part of the behaviour: every draw named here is made exactly there.
#pragma once

#include "battle/beat.h"
#include "battle/pad_match.h"
#include "game/battle_records.h"

// The one generator of a battle (its record is in game/battle_records.h).
void mivo_rng_seed(mivo_rng *r, u32 seed);   // stored as given
int mivo_rand(mivo_rng *r);                  // 0..32767

// Player flags.
enum : u16 {
    MIVO_PF_SPECIAL_DONE = 1,     // a special move was danced; the next bar is not judged
    MIVO_PF_RESET = 2,            // the chain was reset this bar (the HUD shows MISS)
    MIVO_PF_SCORED = 4,           // this bar scored
    MIVO_PF_ATTACK_QUEUED = 8,    // an attack lands on the next confirm
    MIVO_PF_STEAL_PENDING = 16,   // attacked; may answer with the steal code
    MIVO_PF_CHAIN_ACTIVE = 32,    // a chain of the player's own turn is under way
    MIVO_PF_HOLD_CLIP = 64,       // a miss clip runs; later blends use the low limit
    MIVO_PF_WINDUP = 128,         // hit by an attack: the wind-up's bars are lost
    MIVO_PF_REJECTED = 256,       // a move refused for lack of beats left in the section
    MIVO_PF_AHEAD = 512,          // the higher score at the song's end
    MIVO_PF_TURN_DANCER = 1024,   // never set by the battle
    MIVO_PF_MOVE_ARMED = 2048,    // a face-button press was seen in this bar's window
};

// Move codes.
enum {
    MIVO_CODE_SPECIAL_FIRST = 29,
    MIVO_CODE_SPECIAL_COUNT = 7,
    MIVO_CODE_ATTACK = 110,       // 110..119 spend code - 109 stock
    MIVO_CODE_STEAL = 170,
    MIVO_CLIP_REFUSED = 124,
};

// Gate bits of a tick.
enum : u32 {
    MIVO_BG_BEAT = 1,
    MIVO_BG_CONFIRM = 2,
    MIVO_BG_TURN_MASK = 12,       // the section's turn << 2: 0 free, 1 player 1's, 2 player 2's
    MIVO_BG_BAR = 16,             // for scripts; the tick does not set it
    MIVO_BG_CODE_EDGE = 32,       // a section began (or the stream reported its end)
    MIVO_BG_STREAM_END = 64,      // a confirm at or past the chart's last beat
};


enum {
    MIVO_GAUGE_MAX = 25600,       // gauge units are 1/256; the tick keeps gauges in 0..this
    MIVO_BLEND_FULL = 4096,
    MIVO_BLEND_MISS = 512,
    MIVO_BLEND_HELD = 256,
};


void mivo_ctx_init(mivo_battle_ctx *ctx, const mivo_data *data, const mivo_beat_clock *clock);
// Appends an event; the 33rd of a tick is dropped.
void mivo_ctx_event(mivo_battle_ctx *ctx, int type, int player, int arg);
// Ticks from the first beat to half-way between the fourth and the fifth.
int mivo_ctx_match_param(const mivo_beat_clock *clock);
// time(beat_counter + k) - snapshot + 5: ticks to the confirm delay after beat k from now.
s32 mivo_ctx_ticks_to_beat(const mivo_battle_ctx *ctx, int k);
void mivo_player_reset(mivo_battle_ctx *ctx, int p);
void mivo_beat_housekeeping(mivo_battle_ctx *ctx, int p);
void mivo_refresh_level(mivo_battle_ctx *ctx, int p);
// The left child of plain move m in the next row (row 7 leads to its special); -10 outside 1..28.
int mivo_move_row_index(int m);
// (row - 1) x 256 + place from the row's end for 1..28, 0x723 - m for 29..36, -1 outside; the
// low byte is the level the move needs.
int mivo_move_level_info(int m);
void mivo_score_move_result(mivo_battle_ctx *ctx, int p, int code);
void mivo_score_active_turn(mivo_battle_ctx *ctx, int p, int code);
void mivo_attack_promote(mivo_battle_ctx *ctx);
void mivo_steal_transfer(mivo_battle_ctx *ctx);
