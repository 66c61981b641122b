// stage_script.h -- a stage's behaviours: the Lua instances made for a round's stage (64 slots,
// filled from 0 without gaps), their hooks at fixed points of the battle tick and of the
// picture, the context every stage script function reads while a hook runs, and the camera
// question the battle camera asks them.
//
// Guarantees: every hook runs protected under the runtime's instruction budget; a failed hook
// is one log line and the next instance runs. The bound context is set only for the length of
// one pass and cleared after it, so script functions called at any other time do nothing. A
// camera answer with a missing, non-number or non-finite value is no answer.
//
// Main thread only; passes never nest except that a draw hook runs inside its own slot's pass.
#pragma once

#include "game/battle.h"
#include "model/scene.h"
#include "stagescript/stage_bound.h"

struct lua_State;
struct mivo_stage_scripts;
struct mivo_host_scene;

enum {
    MIVO_STAGE_SLOTS = 64,
};

// The retained sets and panorama lists of a slot, kept by their own module and reached through
// these entry points (any may be null: nothing then happens).
struct mivo_stage_sets {
    void (*reset)(void);                                     // a new round: drop every set and list
    void (*bind)(mivo_battle_setup *s, mivo_battle_state *b, mivo_renderer *r, const mat4 *view,
                 f32 sub, int inst);                         // the context sets are made and drawn in
    void (*draw)(int inst, int phase);                       // draws slot inst's sets of one phase
    int (*pano_content)(void *user, int layer, int key, mivo_pano_quad *out, int max);
};
void mivo_stage_scripts_set_sets(const mivo_stage_sets *sets);

// Installs the stage script interface into a Lua state (adds only what is missing).
void mivo_stage_api_install(lua_State *L);

// How the script host reads the bound set-up's scene (its tier, the dancers' places) for the
// ctx tables of stage and effect hooks.
const mivo_host_scene *mivo_stage_scene_queries(void);
// mivo_stage_scripts_init and mivo_stage_scripts_run, for the set-up to hand down to the scene's
// stage behaviours.
const mivo_stage_scripts *mivo_stage_scripts_entries(void);
// Frees the previous round's instances and makes this round's, running each one's init.
void mivo_stage_scripts_init(mivo_battle_setup *s, mivo_battle_state *b);
// Calls one tick hook (MIVO_STAGE_HOOK_*) of every instance in slot order.
void mivo_stage_scripts_run(mivo_battle_setup *s, mivo_battle_state *b, mivo_renderer *r, int tier, int hook);
// The late pass: every slot's late sets, then its late_draw hook, in the scene camera's view.
void mivo_stage_scripts_draw_late(mivo_battle_setup *s, mivo_renderer *r);
// Asks the instances in slot order for a camera; true with out filled when one answered.
bool mivo_stage_scripts_camera(mivo_battle_setup *s, mivo_battle_state *b, int tier, mivo_camera_placement *out);

// Instances made for the round.
int mivo_stage_scripts_count(void);
