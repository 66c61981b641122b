// stage_behaviours.h -- the stage's own behaviour every battle tick: its node animation, the
// stage scripts' hooks in their fixed order and the light steps. The scripts live in the
// scripting layer above the scene, which hands its two entry points in at start-up
// (mivo_stage_behaviours_set_scripts); without them the hooks are skipped.
//
// Main thread only.
#pragma once

#include "game/battle.h"

// The tick hooks of the stage scripts, in the order a tick calls them.
enum {
    MIVO_STAGE_HOOK_TICK = 0,
    MIVO_STAGE_HOOK_FRAME = 1,
    MIVO_STAGE_HOOK_BEFORE_LIGHTS = 2,
    MIVO_STAGE_HOOK_AFTER_LIGHTS = 3,
};

// Makes the current stage's script instances (freeing the previous ones) and runs their init.
typedef void (*mivo_stage_scripts_init_fn)(mivo_battle_setup *s, mivo_battle_state *b);
// Calls one tick hook of every stage script instance in order.
typedef void (*mivo_stage_scripts_run_fn)(mivo_battle_setup *s, mivo_battle_state *b,
                                          mivo_renderer *r, int tier, int hook);

// Hands in the stage scripts' entry points (null: none).
void mivo_stage_behaviours_set_scripts(mivo_stage_scripts_init_fn init, mivo_stage_scripts_run_fn run);
