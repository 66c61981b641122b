// host.h -- script instances and host calls: one use of a Lua module in the content runtime
// (a stage behaviour in a stage-script slot, an attack effect of one side), found by an opaque
// key, with the module's table, a `self` table of its own and the module's name. Hooks run as
// module[hook](self, ctx, ...) protected and under the runtime's instruction budget, so a hook
// that runs too long is an ordinary failed call; a failure is one log line, never a stop.
//
// In the runtime's Lua registry: "mivo_host_instances", a table keyed by light userdata (the
// instance key) whose values are entries {module table, self, module name}; and one ctx table
// per kind ("mivo_host_ctx_stage", "mivo_host_ctx_effect"), made once and refilled in place
// before every call, sub-tables included, so a call allocates no table.
//
// Instances live in the runtime and die with it: a new content load makes a new runtime. Main
// thread only; the current battle is a pair of plain pointers set around rounds.
#pragma once

#include "util/zobranavelisk.h"

struct lua_State;
struct mivo_script;
struct mivo_battle_setup;
struct mivo_battle_state;
struct mivo_scene;

enum {
    MIVO_HOST_STAGE = 0,           // ctx kinds
    MIVO_HOST_EFFECT = 1,
    MIVO_HOST_KINDS = 2,
    MIVO_HOST_STAGE_SLOTS = 64,    // stage-script slots with keys of their own
};

// What the ctx table reads of the current battle's scene. The scene lives in a layer above the
// scripts, so the caller hands these in with each call; a null record or member answers 0.
struct mivo_host_scene {
    int (*tier)(const mivo_scene *scene);                 // the stage tier in use
    vec3 (*dancer_pos)(const mivo_scene *scene, int side);  // a dancer's world position
};

// How one call is made: which ctx table, which tier, the kind's own ctx fields, the binding
// of the script API to the caller's object for the call and how the scene is read.
struct mivo_host_how {
    int kind;                                   // MIVO_HOST_STAGE or MIVO_HOST_EFFECT
    int tier;                                   // below 0: the staging scene's tier
    void (*fields)(lua_State *L, void *user);   // adds fields to the ctx table on the stack
    void (*bind)(void *user, int on);           // 1 just before the call, 0 just after
    void *user;
    const mivo_host_scene *scene;               // the current battle's scene read through these
};

// Makes the instance of key from `module` (replacing any previous one), with
// self = {params = the value at stack index params (0: none)}. False without a runtime, for a
// null key, a null or empty module name, or a module that does not load or is not a table
// (logged "script <module>: <error>"). The stack is left as it was.
bool mivo_host_make(const void *key, const char *module, int params);
// Removes the instance of key; nothing for a key without one.
void mivo_host_free(const void *key);
// Gives dst a new instance with src's module and a deep copy of its self (shared and cyclic
// references stay shared and cyclic, metatables are kept, not copied). When src is null or
// has no instance, dst's instance is removed and the answer is false.
bool mivo_host_copy(const void *dst, const void *src);
// The instance exists and its module has a function `hook`.
bool mivo_host_has(const void *key, const char *hook);
// Calls the hook with the nargs values on top of the stack as extra arguments: true leaves
// exactly nres results in their place; false removes the arguments and leaves nothing (no
// runtime, no instance, no such function, an error or a spent budget; only the last two log).
bool mivo_host_call(const void *key, const char *hook, int nargs, int nres, const mivo_host_how *how);
// Pushes the instance's entry table; false (nothing pushed) for a null key or no instance.
bool mivo_host_push_entry(lua_State *L, const void *key);
// The content runtime's Lua state, or null; and the runtime itself.
lua_State *mivo_host_state(void);
mivo_script *mivo_host_runtime(void);
// The key of stage-script slot 0..63, null outside.
const void *mivo_host_stage_key(int slot);
// Makes setup and state the current battle; the round end clears it when setup is current.
void mivo_host_round(mivo_battle_setup *setup, mivo_battle_state *state);
void mivo_host_round_end(const mivo_battle_setup *setup);
// Sets the integer field `name` of the table on top of the stack.
void mivo_host_set_i(lua_State *L, const char *name, s64 v);
// Pushes field `name` of the table on top of the stack when it is a table, else makes one
// (room for n array items), stores it under `name` and pushes it.
void mivo_host_sub(lua_State *L, const char *name, int n);
// Pushes the kind's ctx table, refilled; null how: the stage table, tier 0, no own fields.
void mivo_host_push_ctx(lua_State *L, const mivo_host_how *how);

// The runtime the host uses in place of the content's (tools and tests; null: the content's).
void mivo_host_set_runtime(mivo_script *s);
