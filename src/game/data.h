// data.h -- the game's rules tables, loaded from its executable into one record: the story
// ladders, level thresholds, the moves with their step sequences, each dancer's move set and
// match lists, animation numbers, names and the MISS text.
//
// Pure loaders over a mivo_exe view: no module state. The record's match lists are owned
// (mivo_data_free); everything else is inline. The content extraction loads one per disc;
// at run time the script runtime fills one from the content.
#pragma once

#include "game/exe.h"

enum {
    MIVO_DATA_DANCERS = 64,     // dancer entries of the record
    MIVO_DATA_EXE_DANCERS = 14, // dancers the executable holds
    MIVO_DATA_LADDERS = 7,      // ladder rows of the record
    MIVO_DATA_EXE_LADDERS = 4,  // ladder rows the executable holds
    MIVO_LADDER_LEN = 12,       // stages of a ladder row
    MIVO_LEVELS = 7,            // level thresholds
    MIVO_SLOT_MASKS = 10,
    MIVO_MOVES = 36,            // moves of the common table
    MIVO_SET_MOVES = 12,        // moves of a dancer's set
    MIVO_STEPS_MAX = 24,        // steps of a sequence before its 0xFF
    MIVO_MATCH_SLOTS = 10,      // slots of a match set
    MIVO_MATCH_RECS = 32,       // records of a match slot
    MIVO_IDLE_ANIMS = 8,
    MIVO_COMBO_EFFECTS = 10,
    MIVO_NAME_LEN = 16,         // bytes of a dancer name, terminator included
    MIVO_MISS_LEN = 16,         // bytes of the MISS text, terminator included
    MIVO_SIGNATURES = 5,
};

// A step sequence as the game stores it: n, the steps, then 0xFF.
struct mivo_steps {
    u8 n;                       // the sequence's first byte
    u8 step[MIVO_STEPS_MAX];    // the steps
    u8 len;                     // how many there are
};

// A move: its gauge and score values and the PAL address of its step sequence.
struct mivo_move_entry {
    s16 enth;     // gauge change
    s16 score;    // score change
    u32 prompt;   // PAL address of the step sequence (0 for none)
};

struct mivo_match_rec {
    mivo_steps steps;  // the sequence to match
    s32 code;          // what it yields
};

struct mivo_match_slot {
    bool present;                         // the slot exists (absent slots are 0xFFFFFFFF)
    int count;                            // records used
    mivo_match_rec rec[MIVO_MATCH_RECS];
};

// One dancer's list of step sequences with the code each yields.
struct mivo_match_set {
    mivo_match_slot slot[MIVO_MATCH_SLOTS];
};

// The rules tables. The executable fills dancers 0..13 and ladder rows 0..3; the rest stays 0.
struct mivo_data {
    u8 ladder[MIVO_DATA_LADDERS][MIVO_LADDER_LEN];            // stage ids of the story ladders
    u8 ladder_len[MIVO_DATA_LADDERS];                         // stages of each row
    u8 ladder_rows;                                           // rows used
    s16 level_thresh[MIVO_LEVELS];                            // level thresholds
    u8 slot_mask[MIVO_SLOT_MASKS];
    mivo_move_entry move[MIVO_MOVES];                         // the common moves
    mivo_move_entry set[MIVO_DATA_DANCERS][MIVO_SET_MOVES];   // each dancer's moves
    mivo_steps move_steps[MIVO_MOVES];                        // sequences of `move`
    mivo_steps dummy_steps;                                   // the dummy move's sequence
    mivo_steps set_steps[MIVO_DATA_DANCERS][MIVO_SET_MOVES];  // sequences of `set`
    mivo_match_set *free_lists;                               // 64 match sets (owned), or null
    mivo_match_set *turn_lists;                               // 64 match sets (owned), or null
    s8 idle_anim[MIVO_DATA_DANCERS][MIVO_IDLE_ANIMS];
    u8 attack_anim[MIVO_DATA_DANCERS][2];
    u16 combo_effect[MIVO_COMBO_EFFECTS];
    u16 win_reaction[MIVO_DATA_DANCERS];
    char name[MIVO_DATA_DANCERS][MIVO_NAME_LEN];              // dancer names
    s8 name_x_p1[MIVO_DATA_DANCERS];
    u16 miss_x;                                               // the MISS banner's x
    char miss[MIVO_MISS_LEN];                                 // the MISS text of the data language
    u8 signature[MIVO_SIGNATURES][3];
};

// Reads the step sequence at a PAL address into out (cleared first, and again on failure):
// false when a byte is unreadable or no 0xFF ends it within 24 steps.
bool mivo_steps_read(const mivo_exe *exe, u32 vaddr, mivo_steps *out);
// Zeroes d and loads every table. False without an executable, without the move-set table or
// a dancer's move set, or on a match set that does not read (a slot of more than 32 records, a
// sequence that does not read); the tables read so far stay, the match sets are freed.
bool mivo_data_load(mivo_data *d, const mivo_exe *exe);
// miss_x and miss for the current data language ("MISS" at 108 when the executable has none).
void mivo_data_load_lang(mivo_data *d, const mivo_exe *exe);
// Frees the match sets and nulls them; null is allowed.
void mivo_data_free(mivo_data *d);
