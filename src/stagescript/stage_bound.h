// stage_bound.h -- the context a stage script function reads while a stage's hook runs (bound
// by stage_script.cpp for the length of one pass, cleared after it, and kept with the stage
// scripts' state in the Lua state the function is called with), apart from the behaviours
// themselves so that the modules their functions live in (immediate drawing, retained sets, the
// stage interface) need not include the module that calls them. Main thread only.
#pragma once

#include "game/battle.h"
#include "model/scene.h"

struct lua_State;

enum {
    MIVO_OBJ_BEFORE = 0,  // drawing phases of a slot's retained sets
    MIVO_OBJ_AFTER = 1,
    MIVO_OBJ_LATE = 2,
};

// The context script functions read; s is null outside a pass.
struct mivo_stage_bound {
    mivo_battle_setup *s;
    mivo_battle_state *b;
    mivo_renderer *r;      // null outside hooks that may draw
    const mat4 *view;      // null outside
    int inst;              // the slot whose hook runs, -1 none
};

// L's bound context (never null: an empty one when L has no stage scripts) and whether one of
// its draw hooks runs.
const mivo_stage_bound *mivo_stage_bound_ctx(lua_State *L);
bool mivo_stage_in_draw(lua_State *L);
