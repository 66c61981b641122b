// records.h -- the story records (which stories are cleared, which unlocks earned, which
// dancers have cleared the story) and the gameplay mods a save slot stores, with their bytes in
// the save record and the rules that open a locked dancer. Plain data; main thread only.
#pragma once

#include "util/zobranavelisk.h"

enum {
    MIVO_RECORDS_DANCERS = 64,     // roster ids with a cleared flag
    MIVO_RECORDS_DISC_DANCERS = 14,// flags stored in the save record's fixed part
    MIVO_RECORDS_OFFSET = 16,      // the four story flags, then cleared[0..13]
    MIVO_RECORDS_SIZE = 18,        // bytes of the records in the save record
    MIVO_MODS_BYTES = 8,           // bytes of mivo_mods_pack
    MIVO_MODS_MARK = 77,           // first byte of the packed mods
    MIVO_GOOFS_BYTES = 4,          // bytes of mivo_mods_pack_goofs
    MIVO_GOOFS_MARK = 71,          // first byte of the packed goofs
};

// Story records; a zeroed record stands for nothing cleared. Every byte is 0 or 1 once read.
struct mivo_records {
    u8 clear_a;                          // the first story is cleared
    u8 clear_b;                          // the second story is cleared
    u8 unlock5;                          // the five-dancer unlock is earned
    u8 unlock3;                          // the three-dancer unlock is earned
    u8 cleared[MIVO_RECORDS_DANCERS];    // per roster id: the story was cleared with it
};

enum {
    MIVO_MOD_ATTACKS_NORMAL = 0,
    MIVO_MOD_ATTACKS_INFINITE = 1,
    MIVO_MOD_ATTACKS_NONE = 2,
    MIVO_FP_CURVE_OFF = 0,
    MIVO_FP_CURVE_STORY = 1,
    MIVO_FP_CURVE_PAST = 2,
    MIVO_STAGE_ORDER_ORIGINAL = 0,
    MIVO_STAGE_ORDER_WEIGHTED = 1,
    MIVO_MODS_NAMED = 12,          // mods with a name
};

// Gameplay mods of a slot (12 bytes). "Player" is the human's side, "CPU" the other.
struct mivo_mods {
    u8 attacks[2];       // per side: 0..2
    u8 start_max[2];     // per side: start with a full gauge, 0/1
    u8 frozen[2];        // per side: the gauge never moves, 0/1
    u8 limit;            // 0..6
    u8 broken;           // 0/1
    u8 self_attack;      // 0/1
    u8 free_play_curve;  // 0..2, default 1
    u8 stage_order;      // 0/1
    u8 giant;            // 0/1
};

void mivo_records_init(mivo_records *r);
// A story cleared with `dancer` at `difficulty`: the dancer's flag (0..63), then the first or
// second clear flag (difficulty above 0), or once both are set the unlock its definition names.
void mivo_records_mark_clear(mivo_records *r, int dancer, int difficulty);
// Every dancer of the roster has cleared the story (false for null records).
bool mivo_records_all_cleared(const mivo_records *r);
// Some dancer of the roster has cleared the story (false for null records).
bool mivo_records_any_cleared(const mivo_records *r);
// Writes bytes 16..19 (the four flags) and 20..33 (cleared[0..13]) of a 256-byte record.
void mivo_records_pack(const mivo_records *r, u8 *payload);
// Reads them back, each as 0/1; the other cleared flags are left as they are.
void mivo_records_unpack(mivo_records *r, const u8 *payload);
// need 0 needs clear_a, need 1 needs clear_b (false with null records); any other need is met.
bool mivo_records_clear_met(const mivo_records *r, int need);
// True for a dancer without a content definition; otherwise its needs_clear (0: clear_a,
// 1: clear_b) and needs_unlock (0: unlock5, 1: unlock3) must be met. Null records meet nothing.
bool mivo_records_dancer_open(const mivo_records *r, int id);
// The unlock part alone: needs_unlock 0 needs unlock5, 1 needs unlock3 (ids outside 0..63: false).
bool mivo_records_dancer_unlocked(const mivo_records *r, int id);

// The named mods: "player_attacks", "cpu_attacks", "player_start", "cpu_start",
// "player_growth", "cpu_growth", "limit", "broken", "self_attack", "giant", "free_play_curve",
// "stage_order". The value, -1 for an unknown name or null mods.
int mivo_mods_get(const mivo_mods *m, const char *name);
// False unless 0 <= value < the mod's count.
bool mivo_mods_set(mivo_mods *m, const char *name, int value);
// The number of values a named mod takes, 0 for an unknown name.
int mivo_mods_count(const char *name);
// A mod that changes the rules is set (broken, giant, the curve and the order do not count).
bool mivo_mods_any(const mivo_mods *m);

// Everything zero except free_play_curve 1.
void mivo_mods_default(mivo_mods *m);
// 8 bytes: 77, attacks[0], attacks[1], start_max[0], start_max[1], frozen[0], frozen[1], limit.
void mivo_mods_pack(const mivo_mods *m, u8 *out);
// Resets to the defaults; with the mark 77 reads attacks (below 3, else 0), start_max and
// frozen as 0/1 and limit (below 7, else 0).
void mivo_mods_unpack(mivo_mods *m, const u8 *in);
// 4 bytes: 71, broken, 2 x giant + self_attack, free_play_curve + 1.
void mivo_mods_pack_goofs(const mivo_mods *m, u8 *out);
// With the mark 71: broken, self_attack (bit 0) and giant (bit 1), else 0 each; the curve is
// the fourth byte - 1 when that is below 3, else 1.
void mivo_mods_unpack_goofs(mivo_mods *m, const u8 *in);
