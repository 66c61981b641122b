// progress.h -- one player's progress as the shell fills it after each round and the save slots
// store it: totals, the last choices, story wins, per-dancer figures by roster id, the story
// records, the difficulty and the gameplay mods. Plain data.
#pragma once

#include "battle/records.h"
#include "util/zobranavelisk.h"

enum { MIVO_PROGRESS_DANCERS = 64 };  // roster ids 0..63 (0..13 the disc's dancers)

struct mivo_dancer_progress {
    s32 played;       // rounds played with the dancer
    s32 cleared;      // rounds won
    s32 best_score;
    s32 best_combo;
    s32 total_score;  // sum of round scores
};

struct mivo_progress {
    s32 songs_played, songs_cleared, best_score, best_combo, total_score;  // over all rounds
    s32 last_dancer;      // roster id last chosen, -1 none; stored as read, so check it
    s32 last_stage;       // stage last chosen, -1 none; stored as read, so check it
    s32 story_wins;       // rounds won in the story ladder
    s32 story_win_score;  // sum of their scores
    mivo_dancer_progress dancer[MIVO_PROGRESS_DANCERS];
    mivo_records records;
    s32 difficulty;  // 0..2
    mivo_mods mods;
};

// A counter or sum of the progress grown by n: it saturates at the ends of s32 instead of
// wrapping, so a slot already at the top (an edited one, another version's) stays there.
static inline s32 mivo_progress_add(s32 v, s32 n) {
    const s64 sum = (s64)v + n;
    return sum > INT32_MAX ? INT32_MAX : sum < INT32_MIN ? INT32_MIN : (s32)sum;
}

// The stored last dancer when it names a roster id that has a code, else -1.
int mivo_progress_last_dancer(const mivo_progress *p);
// The stored last stage when it names one of the content's stages, else -1.
int mivo_progress_last_stage(const mivo_progress *p);
