// effect.h -- attack-effect scripts: one instance of a dancer's Lua effect module per attack,
// its hooks called with a call context (the attack, the bodies, the generator) that exists only
// while a hook runs, and the effect rows of mivo.math, mivo.dancer and mivo.sound with the
// constants mivo.gate. All in the content's one Lua state, main thread only.
//
// Integer rows never trap or reach undefined behaviour: division of the smallest integer by -1
// answers as Lua's own integer division does, shifts are clamped, and every number read as an
// integer follows Lua's conversion rule (a non-integral, infinite or NaN value is an argument
// error). Generators used by a look-ahead call work on copies: neither the shared generator nor
// a script's own generator advances while an effect is looked ahead.
#pragma once

#include "stagescript/attack_types.h"

struct lua_State;
struct mivo_rng;

// Creates the instance of attack a from module `script` with the dancer's parameters
// (character_modules[dancer_code].attack_effect); false without a runtime, without a module
// name or when the module does not load.
bool mivo_effect_make(mivo_attack *a, const char *script, const char *dancer_code);
// Frees the attack's draw sets and its instance; scripted becomes false. Null accepted.
void mivo_effect_free(mivo_attack *a);
// dst's draw sets and instance become copies of src's; without a runtime or an unscripted src,
// dst is emptied. The attack records themselves are not copied.
bool mivo_effect_copy(mivo_attack *dst, const mivo_attack *src);
// The event hook: the cue it returns, or -1. own and other may be null.
int mivo_effect_event(mivo_attack *a, const mivo_attack_layout *art, int arg, int timer, const s32 *own,
                      const s32 *other, s32 other_scale, bool small, const mivo_attack_body *body,
                      const mivo_attack_body *target, mivo_rng *rng);
void mivo_effect_frame(mivo_attack *a, int dt, mivo_rng *rng, bool small, const mivo_attack_body *body,
                       const mivo_attack_body *target);
void mivo_effect_hand(mivo_attack *a, const mivo_attack_layout *art, int cmd, const mivo_attack_body *body,
                      mivo_rng *rng);
// Renders the attack's draw sets into out[0 .. max); the count written. No hook runs.
int mivo_effect_draw(mivo_attack *a, mivo_attack_project_fn project, mivo_attack_project_fn project_view,
                     void *user, mivo_attack_quad *out, int max);
bool mivo_effect_active(mivo_attack *a);
// Tests and tools only: evaluates `expr` with `self` bound to the instance; an integer result,
// 1 or 0 for a boolean, else def.
long mivo_effect_eval(mivo_attack *a, const char *expr, long def);
// Tests and tools only: runs the text chunk with (self, data); true when it returns nil or
// true; a text result is copied into out; an error writes "error: <message>" and gives false.
bool mivo_effect_run(mivo_attack *a, const char *chunk, const char *name, const char *data, size_t len,
                     char *out, size_t out_len);
// The generator mivo.math.shared_rng drives (null: none).
void mivo_effect_set_shared_rng(mivo_rng *rng);
mivo_rng *mivo_effect_shared_rng(void);
// Marks the calls that follow as a look-ahead (true) or real (false): while on, scripts' own
// generators advance private copies that are dropped when it is switched off.
void mivo_effect_set_ahead(bool on);
// Installs the interface into L once (when mivo.dancer.point is missing).
void mivo_effect_api_install(lua_State *L);
