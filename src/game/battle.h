// battle.h -- what the battle shows its neighbours: the battle state the script host and the
// stage behaviours read, the round's set-up record and the stage tier. The battle itself fills
// these records; here they are its plain data and queries. Main thread only.
#pragma once

#include "util/zobranavelisk.h"

enum {
    MIVO_BATTLE_CHARTS = 42,      // chart ids 0..41
    MIVO_BATTLE_LOAD_ERROR = 96,  // bytes of the set-up's load error text
};

struct mivo_renderer;
struct mivo_stage;
struct mivo_scene;

struct mivo_chart_stream;  // script/chart.h

struct mivo_battle_state {
    struct {
        u32 tick;          // the beat clock's tick
    } clock;
    struct {
        u32 gate;          // turn gate bits; bits 2-3 give the turn
        s32 beat_counter;
        s32 score[2];
        s32 moveset[2];    // dancer ids whose move sets are in force
    } ctx;
    int human;             // the human player's index, 0 or 1
    bool practice;
    int stage;             // stage id
    int chart;             // chart id
    mivo_chart_stream *stream;
};

// The round's set-up: what a round is staged with.
struct mivo_battle_setup {
    mivo_renderer *r;
    mivo_stage *stage;
    mivo_scene *scene;     // the staging's scene; null before the round is staged
    void *sound_bank;
    int dancer[2];         // roster ids of the two dancers
    bool costume_b[2];     // a dancer in its second costume
    struct {
        vec3 eye, target;
        f32 roll;
    } camera;              // the staging's camera placement
    char load_error[MIVO_BATTLE_LOAD_ERROR];
};

// The stage tier of the leading score: 0, 1 above 14,999, 2 above 44,999.
int mivo_stage_tier(s32 lead_score);
