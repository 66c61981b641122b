// stage_behaviours.h -- the stage's own behaviour every battle tick: its node animation, the
// stage scripts' hooks in their fixed order and the light steps. The scripts live in the
// scripting layer above the scene; whoever makes the set-up hands their two entry points down
// in it (mivo_battle_setup's stage_scripts), and without them the hooks are skipped.
//
// Order of one tick: the own stage's animation is sampled, an even tick empties the scripts'
// pose operations and matrices (they pose afresh each even tick), the tick hook runs; on odd ticks
// the stage light follows the light animation and a pose change is recorded; on even ticks the
// frame and before-lights hooks run, the lights take one step of 2, the after-lights hook
// runs and the scene notes the tick's lights. A hook function that throws is logged and the
// tick goes on.
//
// Main thread only.
#pragma once

#include "game/battle.h"

struct mivo_scene;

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

// The stage scripts' entry points, as the set-up carries them (either may be null: skipped).
struct mivo_stage_scripts {
    mivo_stage_scripts_init_fn init;
    mivo_stage_scripts_run_fn run;
};

// The round-start reset: the scene's pose operations and matrices emptied, their ticks, the
// light tick copies and the panorama's ticks 0, no wind, both dancers' offsets 0; then the
// stage scripts are made. A null s (or a set-up without a scene) resets what there is.
void mivo_stage_behaviours_init(mivo_battle_setup *s, mivo_battle_state *b);
// Samples the own stage's animation at `tick` (ticks of the edition's vertical blank) into the
// scene's stage_world, looping over its duration; stage_world_on is cleared when the stage has
// no animation, or one whose node count differs from the mesh's.
void mivo_stage_world_at(mivo_battle_setup *s, f64 tick);
// One battle tick (the battle clock's tick) at stage tier `tier`.
void mivo_stage_behaviours_tick(mivo_battle_setup *s, mivo_battle_state *b, mivo_renderer *r, int tier);
// A 32-bit FNV-1a of the used pose operations (field by field) and matrices, XORed with the
// operation count: it changes when the scripts posed the stage differently.
u32 poses_hash(const mivo_scene *sc);
