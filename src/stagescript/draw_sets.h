// draw_sets.h -- the draw sets of attack effects: billboards, ripples, sprites, quads, bands and
// discs that a script makes through mivo.draw while one of its attack's hooks runs, kept in one
// pool per process and owned, copied and freed per attack, then projected into attack quads.
//
// Records and pool growth are charged to the bound script state's memory limit, and an attack
// holds at most MIVO_FX_OWNER_SETS sets of MIVO_FX_OWNER_RECORDS records in all, so a runaway
// effect gets nil from its constructors instead of exhausting the process or making every
// tick's look-ahead copy and drawing walk longer. Arithmetic on record
// values wraps at 32 bits as on the console. Main thread only.
#pragma once

#include "stagescript/attack_types.h"

struct lua_State;

enum {
    MIVO_FX_SETS_FIRST = 32,      // the pool's first capacity; it doubles
    MIVO_FX_RECORDS_MAX = 4096,   // records of a billboard, sprite, quad or band set
    MIVO_FX_ROUND_MAX = 64,       // records of a disc or ripple set
    MIVO_FX_OWNER_SETS = 64,      // live sets of one attack
    MIVO_FX_OWNER_RECORDS = 65536,  // records of one attack's live sets together
};

// The owner the mivo.draw rows called with L act on (null: none, every row does nothing); kept
// in L's registry. A null L does nothing.
void mivo_objects_bind_fx(lua_State *L, const void *owner);
void mivo_objects_fx_free(const void *owner);
// dst's sets become equal to src's.
void mivo_objects_fx_copy(const void *dst, const void *src);
// Renders owner's sets into out[n .. max); the new count.
int mivo_objects_fx_draw(const void *owner, mivo_attack_project_fn project, mivo_attack_project_fn project_view,
                         void *user, mivo_attack_quad *out, int n, int max);
// Registers the mivo.draw rows.
void mivo_objects_register_draw(lua_State *L);
// Sets alive in the pool (all owners) and the pool's capacity.
int mivo_objects_fx_live(void);
int mivo_objects_fx_capacity(void);
