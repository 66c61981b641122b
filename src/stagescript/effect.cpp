// effect.cpp -- attack-effect instances over the script host, their call context and the effect
// rows of the script interface (console integer math, generators, dancer bodies, props,
// deformation, pins, sound cues and voices) with the constants mivo.gate.
#include "stagescript/effect.h"

#include <lua.hpp>

#include <cmath>
#include <cstdio>
#include <cstring>

#include "battle/judge.h"
#include "script/content_pipeline.h"
#include "script/host.h"
#include "script/script.h"
#include "stagescript/draw_sets.h"
#include "stagescript/stage_script.h"
#include "util/math.h"

namespace {

// Registry key of the generators' metatable; luaL_checkudata compares against it, so a row given
// some other userdata raises a Lua error instead of reading foreign memory as an rng_ud.
const char RNG_META[] = "mivo.math.rng";
enum { ART_CACHE = 8, AHEAD_RNGS = 16 };

// The call context: valid only while one call runs, cleared after it.
struct call_ctx {
    mivo_attack *a;
    // Indexed by the script's `which` number: 0 body, 1 target, 2 companion, the same order as
    // NAMES. An entry is null when the call has no such body.
    const mivo_attack_body *body[3];
    mivo_rng *rng;
    mivo_attack_project_fn project, project_view;
    void *user;
    mivo_attack_quad *out;
    int max, n;
};

// The user of a host call.
struct fx_call {
    mivo_attack *a;
    const mivo_attack_layout *art;
    bool small;
};

// A script generator: its own state, or (shared) the battle's generator at call time.
struct rng_ud {
    mivo_rng own;
    // When set, `own` is seeded but not used: driven() looks up g_effect.shared at each use, so a
    // generator a script has kept follows a later change of the shared pointer.
    bool shared;
};

// Own generators advanced during a look-ahead: private copies, dropped when it ends.
struct ahead_rng {
    // The key is the userdata's address, so repeated uses of one generator within a look-ahead
    // find the same copy and continue its sequence.
    const rng_ud *g;
    mivo_rng copy;
};

struct art_entry {
    bool used;
    mivo_attack_layout art;
};

// The module's state, one record.
struct effect_state {
    // Rows reach the running attack through this record, since Lua gives them just the state.
    // hook_call and mivo_effect_draw reset it when they finish.
    call_ctx call;
    mivo_rng *shared;
    bool ahead;
    ahead_rng ahead_rngs[AHEAD_RNGS];
    int ahead_count;
    mivo_rng ahead_spare;  // when the table is full: a copy made fresh for each use
    // Entry i describes the table at index i + 1 of the registry table ART_TABLES; the two must
    // change together.
    art_entry art[ART_CACHE];
    int art_next;
    // The content generation the entries were built under; push_art drops them when it differs
    // from the current one.
    u32 art_gen;
};
effect_state g_effect;
const char ART_TABLES[] = "mivo_effect_art";  // registry field of the cached tables

const char *const NAMES[3] = {"body", "target", "companion"};

// ---- Integer conversions without undefined behaviour ------------------------------------------

s64 arg_i(lua_State *L, int i) { return (s64)luaL_checkinteger(L, i); }
// Keeps the low 32 bits through unsigned casts, so out-of-range script integers wrap instead of
// raising: 4294967295 becomes -1. A value with no integer form still raises a Lua error.
s32 arg_s32(lua_State *L, int i) { return (s32)(u32)(u64)luaL_checkinteger(L, i); }
// Same wrap at 16 bits: 40000 becomes -25536.
s16 arg_s16(lua_State *L, int i) { return (s16)(u16)(u64)luaL_checkinteger(L, i); }

// A float rounded to the nearest integer (halves away from zero), saturated; NaN gives 0.
lua_Integer round_int(double v) {
    // NaN is the one value unequal to itself. It must go first, because it would also pass both
    // range tests below and reach llround.
    if (!(v == v)) return 0;
    // The bound is 2^63 as a double, one above the largest lua_Integer, so equality must saturate
    // too. Below it, 2.5 gives 3 and -2.5 gives -3.
    if (v >= 9.2233720368547758e18) return LUA_MAXINTEGER;
    if (v <= -9.2233720368547758e18) return LUA_MININTEGER;
    return (lua_Integer)std::llround(v);
}

// ---- mivo.math ---------------------------------------------------------------------------------

int l_sin(lua_State *L) {
    lua_pushinteger(L, mivo_sin((s32)(u32)(u64)arg_i(L, 1)));
    return 1;
}
int l_cos(lua_State *L) {
    lua_pushinteger(L, mivo_cos((s32)(u32)(u64)arg_i(L, 1)));
    return 1;
}
int l_ratan2(lua_State *L) {
    lua_pushinteger(L, mivo_ratan2(arg_s32(L, 1), arg_s32(L, 2)));
    return 1;
}
int l_sqrt0(lua_State *L) {
    lua_pushinteger(L, mivo_square_root0(arg_s32(L, 1)));
    return 1;
}
// Truncated division; the smallest integer by -1 wraps to itself as Lua's own division does.
int l_idiv(lua_State *L) {
    s64 a = arg_i(L, 1), b = arg_i(L, 2);
    // Division by zero gives 0 rather than an error. The -1 case negates in unsigned arithmetic
    // because the smallest s64 divided by -1 overflows. Truncation differs from Lua's floor: -7 by
    // 2 gives -3 here, while -7 // 2 in Lua is -4.
    s64 q = b == 0 ? 0 : b == -1 ? (s64)(0 - (u64)a) : a / b;
    lua_pushinteger(L, q);
    return 1;
}
int l_imod(lua_State *L) {
    s64 a = arg_i(L, 1), b = arg_i(L, 2);
    // The remainder takes the dividend's sign, matching l_idiv: -7 by 3 gives -1, where Lua's %
    // gives 2. A divisor of -1 is answered directly since the smallest s64 % -1 is undefined in
    // C++.
    lua_pushinteger(L, b == 0 || b == -1 ? 0 : a % b);
    return 1;
}
// A negative count shifts by 0, a count of 64 or more by 63.
int l_asr(lua_State *L) {
    s64 v = arg_i(L, 1), n = arg_i(L, 2);
    if (n < 0) n = 0;
    if (n > 63) n = 63;
    // The shift keeps the sign and rounds down: -5 by 1 gives -3, while l_idiv of -5 by 2 gives
    // -2. The clamps above keep the count within what C++ defines for 64 bits.
    lua_pushinteger(L, v >> n);
    return 1;
}
int l_s16(lua_State *L) {
    lua_pushinteger(L, (s16)(u16)(u64)arg_i(L, 1));
    return 1;
}
int l_s32(lua_State *L) {
    lua_pushinteger(L, (s32)(u32)(u64)arg_i(L, 1));
    return 1;
}
int l_u8(lua_State *L) {
    // Keeps the low 8 bits: 300 gives 44 and -1 gives 255.
    lua_pushinteger(L, (u8)(u64)arg_i(L, 1));
    return 1;
}
int l_u16(lua_State *L) {
    lua_pushinteger(L, (u16)(u64)arg_i(L, 1));
    return 1;
}
int l_rand(lua_State *L) {
    // Draws from the generator that the caller of the current hook passed in, not from a script
    // generator, so driven() and its look-ahead copies play no part. Without one, as during
    // "init", the result is 0.
    lua_pushinteger(L, g_effect.call.rng ? mivo_rand(g_effect.call.rng) : 0);
    return 1;
}

// The generator a script generator drives now: the shared one (or none), or its own state,
// which a look-ahead replaces by a private copy.
mivo_rng *driven(rng_ud *g) {
    // The shared generator is not copied during a look-ahead; whatever g_effect.shared points to
    // is advanced directly.
    if (g->shared) return g_effect.shared;
    if (!g_effect.ahead) return &g->own;
    for (int i = 0; i < g_effect.ahead_count; i++)
        if (g_effect.ahead_rngs[i].g == g) return &g_effect.ahead_rngs[i].copy;
    if (g_effect.ahead_count < AHEAD_RNGS) {
        // The first use in this look-ahead: the copy starts from the generator's real state, which
        // then stays as it is until the look-ahead ends.
        g_effect.ahead_rngs[g_effect.ahead_count] = {g, g->own};
        return &g_effect.ahead_rngs[g_effect.ahead_count++].copy;
    }
    // Past AHEAD_RNGS distinct generators the copy restarts from `own` on each call, so draws from
    // such a generator do not build on one another during the look-ahead, but its real state is
    // still left alone.
    g_effect.ahead_spare = g->own;
    return &g_effect.ahead_spare;
}

rng_ud *push_rng(lua_State *L, bool shared, u32 seed) {
    // No user values, and plain data inside, so the garbage collector can drop a generator without
    // a finalizer.
    rng_ud *g = (rng_ud *)lua_newuserdatauv(L, sizeof(rng_ud), 0);
    g->shared = shared;
    mivo_rng_seed(&g->own, seed);
    luaL_setmetatable(L, RNG_META);
    return g;
}
int l_rng(lua_State *L) {
    push_rng(L, false, (u32)(u64)arg_i(L, 1));
    return 1;
}
int l_shared_rng(lua_State *L) {
    // Returning no values reads as nil in the script, which lets it test whether a shared
    // generator exists.
    if (!g_effect.shared) return 0;
    push_rng(L, true, 0);
    return 1;
}
int l_rng_next(lua_State *L) {
    mivo_rng *r = driven((rng_ud *)luaL_checkudata(L, 1, RNG_META));
    lua_pushinteger(L, r ? mivo_rand(r) : 0);
    return 1;
}
int l_rng_set(lua_State *L) {
    mivo_rng *r = driven((rng_ud *)luaL_checkudata(L, 1, RNG_META));
    u32 v = (u32)(u64)arg_i(L, 2);
    // Writes the raw state without going through mivo_rng_seed, so a value read with `state` can
    // be put back exactly. During a look-ahead an own generator's write lands in its private copy.
    if (r) r->state = v;
    return 0;
}
int l_rng_state(lua_State *L) {
    mivo_rng *r = driven((rng_ud *)luaL_checkudata(L, 1, RNG_META));
    lua_pushinteger(L, r ? r->state : 0);
    return 1;
}

// A double as a float without the undefined narrowing of values beyond the float range.
f32 to_f32(double v) {
    // The largest finite float. Infinities are clamped to it as well, while NaN fails both
    // comparisons and passes through, to be turned into 0 by round_int later.
    const double lim = 3.4028234663852886e38;
    return (f32)(v > lim ? lim : v < -lim ? -lim : v);
}

// Shared body of the two rotate rows, which differ just in the matrix builder and so in the order
// the angles are applied. Angles wrap to 16 bits; the rotated vector comes back as three rounded
// integers.
int rotate_with(lua_State *L, mat4 (*rot)(s16, s16, s16)) {
    s16 rx = arg_s16(L, 1), ry = arg_s16(L, 2), rz = arg_s16(L, 3);
    double x = (double)arg_i(L, 4), y = (double)arg_i(L, 5), z = (double)arg_i(L, 6);
    // Fixed point with 4096 as 1.0, also the default: 2048 halves the vector, so x = 100 enters
    // the rotation as 50. Scaling in double before the narrowing keeps large coordinates from
    // overflowing.
    double scale = (double)luaL_optinteger(L, 7, 4096) / 4096.0;
    mat4 m = rot(rx, ry, rz);
    vec3 v = mat_transform_dir(m, v3(to_f32(x * scale), to_f32(y * scale), to_f32(z * scale)));
    lua_pushinteger(L, round_int(v.x));
    lua_pushinteger(L, round_int(v.y));
    lua_pushinteger(L, round_int(v.z));
    return 3;
}
int l_rotate(lua_State *L) { return rotate_with(L, mat_rotate_ps1); }
int l_rotate_xyz(lua_State *L) { return rotate_with(L, mat_rotate_xyz); }

// ---- mivo.dancer -------------------------------------------------------------------------------

// Body `which` (argument 1) of the call, or null (which outside 0..2 included).
const mivo_attack_body *body_arg(lua_State *L) {
    s64 which = arg_i(L, 1);
    // The range test is made on the full 64-bit value, so a huge number cannot wrap into a valid
    // index.
    return which >= 0 && which <= 2 ? g_effect.call.body[which] : nullptr;
}
int push3(lua_State *L, const s32 v[3]) {
    for (int k = 0; k < 3; k++) lua_pushinteger(L, v[k]);
    return 3;
}
int l_point(lua_State *L) {
    const mivo_attack_body *b = body_arg(L);
    s64 node = arg_i(L, 2);
    s16 off[3] = {arg_s16(L, 3), arg_s16(L, 4), arg_s16(L, 5)};
    s32 out[3];
    // The arguments are converted above this test, so a wrongly typed one raises an error whether
    // or not the body exists. A missing body or callback, a node outside 0..0x7fff or a callback
    // that declines returns no values, seen as nil.
    if (!b || !b->point || node < 0 || node > 0x7fff || !b->point(b->user, (int)node, off, out)) return 0;
    return push3(L, out);
}
int l_hand(lua_State *L) {
    const mivo_attack_body *b = body_arg(L);
    s64 parent = arg_i(L, 2);
    // Unlike l_point and l_to_view, a failed lookup here answers 0 rather than nothing, so the
    // script gets a number in each case.
    int node = b && b->hand && parent >= 0 && parent <= 0x7fff ? b->hand(b->user, (int)parent) : 0;
    lua_pushinteger(L, node);
    return 1;
}
int l_to_view(lua_State *L) {
    const mivo_attack_body *b = body_arg(L);
    s32 p[3] = {arg_s32(L, 2), arg_s32(L, 3), arg_s32(L, 4)}, out[3];
    if (!b || !b->to_view || !b->to_view(b->user, p, out)) return 0;
    return push3(L, out);
}
// Each present argument from i on into the n values of out.
template <class T> void opt_into(lua_State *L, int i, T *out, int n) {
    for (int k = 0; k < n; k++)
        if (!lua_isnoneornil(L, i + k)) out[k] = (T)(u32)(u64)arg_i(L, i + k);
}
int l_prop(lua_State *L) {
    mivo_attack *a = g_effect.call.a;
    bool on = lua_toboolean(L, 1);
    s32 pos[3], scale[3];
    s16 rot[3];
    // Work on local copies: opt_into can raise a Lua error halfway through, and the attack must
    // not be left with part of the new position.
    if (a) memcpy(pos, a->prop_pos, sizeof pos), memcpy(scale, a->prop_scale, sizeof scale), memcpy(rot, a->prop_rot, sizeof rot);
    else memset(pos, 0, sizeof pos), memset(scale, 0, sizeof scale), memset(rot, 0, sizeof rot);
    opt_into(L, 2, pos, 3);
    opt_into(L, 5, scale, 3);
    opt_into(L, 8, rot, 3);
    if (!a) return 0;
    // From here nothing can raise, so the switch, position, scale and rotation change together. An
    // omitted first argument counts as false and turns the prop off.
    a->prop_on = on;
    memcpy(a->prop_pos, pos, sizeof pos);
    memcpy(a->prop_scale, scale, sizeof scale);
    memcpy(a->prop_rot, rot, sizeof rot);
    return 0;
}
// The second prop follows the same load, override and store steps as l_prop, but has no rotation.
int l_prop2(lua_State *L) {
    mivo_attack *a = g_effect.call.a;
    bool on = lua_toboolean(L, 1);
    s32 pos[3] = {}, scale[3] = {};
    if (a) memcpy(pos, a->prop2_pos, sizeof pos), memcpy(scale, a->prop2_scale, sizeof scale);
    opt_into(L, 2, pos, 3);
    opt_into(L, 5, scale, 3);
    if (!a) return 0;
    a->prop2_on = on;
    memcpy(a->prop2_pos, pos, sizeof pos);
    memcpy(a->prop2_scale, scale, sizeof scale);
    return 0;
}
int l_deform(lua_State *L) {
    s64 k = arg_i(L, 1);
    bool on = lua_toboolean(L, 2);
    bool has_z = !lua_isnoneornil(L, 3), has_s = !lua_isnoneornil(L, 4);
    s32 z = has_z ? arg_s32(L, 3) : 0, sq = has_s ? arg_s32(L, 4) : 0;
    mivo_attack *a = g_effect.call.a;
    if (!a) return 0;
    // 1 selects the `other` fields and 2 the `other2` fields. For another k the pointers on the
    // next line still aim at other2, so the null test on d must come before they are written
    // through.
    bool *d = k == 1 ? &a->other_deformed : k == 2 ? &a->other2_deformed : nullptr;
    s32 *pz = k == 1 ? &a->other_z : &a->other2_z, *ps = k == 1 ? &a->other_squash : &a->other2_squash;
    if (!d) return 0;
    *d = on;
    // An omitted depth or squash keeps its previous value, so a script can switch the deformation
    // on or off without restating them.
    if (has_z) *pz = z;
    if (has_s) *ps = sq;
    return 0;
}
int l_pin(lua_State *L) {
    s64 k = arg_i(L, 1), v = arg_i(L, 2);
    // Just the two pin slots can be written, and the value keeps its low 8 bits; another index is
    // ignored without an error.
    if (g_effect.call.a && (k == 0 || k == 1)) g_effect.call.a->pin[k] = (u8)(u64)v;
    return 0;
}

// ---- mivo.sound --------------------------------------------------------------------------------

int l_cue(lua_State *L) {
    s32 cue = arg_s32(L, 1), slot = (s32)(u32)(u64)luaL_optinteger(L, 2, -1);
    mivo_attack *a = g_effect.call.a;
    // A cue that finds the queue full is dropped silently. Cue and slot are parallel arrays under
    // one count, so the count moves after both are written. An omitted slot is stored as -1.
    if (a && a->cue_count < MIVO_ATTACK_QUEUE) {
        a->cues[a->cue_count] = cue;
        a->cue_slots[a->cue_count++] = slot;
    }
    return 0;
}
int l_voice(lua_State *L) {
    s32 slot = arg_s32(L, 1), l = arg_s32(L, 2), r = (s32)(u32)(u64)luaL_optinteger(L, 3, 0);
    mivo_attack *a = g_effect.call.a;
    // Same bound as the cue queue, with a count of its own; an omitted third argument is stored as
    // 0.
    if (a && a->voice_op_count < MIVO_ATTACK_QUEUE) a->voice_ops[a->voice_op_count++] = {slot, l, r};
    return 0;
}

// Each row is a table under `mivo`, a function name and its C function, so the first is called as
// mivo.math.sin. mivo_effect_api_install looks for "dancer", "point" to tell whether the rows are
// present, so renaming that row means changing the test too.
const mivo_api_reg ROWS[] = {
    {"math", "sin", l_sin},
    {"math", "cos", l_cos},
    {"math", "ratan2", l_ratan2},
    {"math", "sqrt0", l_sqrt0},
    {"math", "idiv", l_idiv},
    {"math", "imod", l_imod},
    {"math", "asr", l_asr},
    {"math", "s16", l_s16},
    {"math", "s32", l_s32},
    {"math", "u8", l_u8},
    {"math", "u16", l_u16},
    {"math", "rand", l_rand},
    {"math", "rng", l_rng},
    {"math", "rotate", l_rotate},
    {"math", "rotate_xyz", l_rotate_xyz},
    {"math", "shared_rng", l_shared_rng},
    {"dancer", "point", l_point},
    {"dancer", "hand", l_hand},
    {"dancer", "to_view", l_to_view},
    {"dancer", "prop", l_prop},
    {"dancer", "prop2", l_prop2},
    {"dancer", "deform", l_deform},
    {"dancer", "pin", l_pin},
    {"sound", "cue", l_cue},
    {"sound", "voice", l_voice},
};

// Bit masks for the context's `gate` field. turn_mask covers two bits, 4 and 8, and the others one
// bit each, with no overlap, so a script can test them with &.
const struct {
    const char *name;
    int value;
} GATE[] = {{"beat", 1}, {"confirm", 2}, {"turn_mask", 12}, {"bar", 16}, {"code_edge", 32}, {"stream_end", 64}};

// The registration, run protected (it allocates).
int install(lua_State *L) {
    // False when the state already has this metatable; the methods are then left as they are and
    // the existing table is simply popped below.
    if (luaL_newmetatable(L, RNG_META)) {
        lua_newtable(L);
        lua_pushcfunction(L, l_rng_next);
        lua_setfield(L, -2, "next");
        lua_pushcfunction(L, l_rng_set);
        lua_setfield(L, -2, "set");
        lua_pushcfunction(L, l_rng_state);
        lua_setfield(L, -2, "state");
        lua_setfield(L, -2, "__index");
        lua_pushliteral(L, "mivo.math.rng");
        // With __metatable set, a script's getmetatable returns this string and setmetatable
        // fails, so scripts cannot reach the table the C rows depend on.
        lua_setfield(L, -2, "__metatable");
    }
    lua_pop(L, 1);
    mivo_api_register(L, ROWS, (int)(sizeof ROWS / sizeof ROWS[0]));
    mivo_objects_register_draw(L);
    // mivo.gate, raw: a script's metatable on `mivo` runs no code here.
    lua_rawgeti(L, LUA_REGISTRYINDEX, LUA_RIDX_GLOBALS);
    lua_pushliteral(L, "mivo");
    // Without a `mivo` table there is nothing to hold the constants, so the function ends; the
    // values left on the stack are discarded by the return.
    if (lua_rawget(L, -2) != LUA_TTABLE) return 0;
    lua_pushliteral(L, "gate");
    lua_createtable(L, 0, 6);
    for (const auto &g : GATE) {
        lua_pushinteger(L, g.value);
        lua_setfield(L, -2, g.name);
    }
    lua_rawset(L, -3);
    lua_pop(L, 2);
    return 0;
}

// ---- The context table -------------------------------------------------------------------------

void set_vec(lua_State *L, const char *name, const s32 v[3]) {
    // The helper leaves the sub-table on top, already attached to its parent under this name,
    // which is why a pop follows rather than a setfield. Elements are numbered from 1.
    mivo_host_sub(L, name, 3);
    for (int k = 0; k < 3; k++) {
        lua_pushinteger(L, v[k]);
        lua_rawseti(L, -2, k + 1);
    }
    lua_pop(L, 1);
}
void set_b(lua_State *L, const char *name, bool v) {
    lua_pushboolean(L, v);
    lua_setfield(L, -2, name);
}

void push_body(lua_State *L, int which, const mivo_attack_body *b) {
    mivo_host_sub(L, NAMES[which], 0);
    // The number a script hands back as the first argument of the mivo.dancer rows to name this
    // body.
    mivo_host_set_i(L, "which", which);
    set_vec(L, "pos", b->pos);
    set_vec(L, "home", b->home);
    mivo_host_set_i(L, "flags", b->flags);
    mivo_host_set_i(L, "countdown", b->countdown);
    mivo_host_set_i(L, "scale", b->scale);
    mivo_host_set_i(L, "head", b->head);
    mivo_host_set_i(L, "chest", b->chest);
    mivo_host_set_i(L, "dancer", b->dancer);
    mivo_host_set_i(L, "pair_shift", b->pair_shift);
    set_b(L, "beam_ground", b->beam_ground);
    set_vec(L, "head_offset", b->head_offset);
    mivo_host_set_i(L, "prop_scale_add", b->prop_scale_add);
    set_b(L, "squash_companion", b->squash_companion);
    mivo_host_set_i(L, "companion_z", b->companion_z);
    mivo_host_set_i(L, "squash_floor", b->squash_floor);
    lua_pop(L, 1);
}

void push_ints(lua_State *L, const char *name, const s16 *v, int n) {
    lua_createtable(L, n, 0);
    for (int k = 0; k < n; k++) {
        lua_pushinteger(L, v[k]);
        lua_rawseti(L, -2, k + 1);
    }
    lua_setfield(L, -2, name);
}

// A new table for the art on the stack.
void build_art(lua_State *L, const mivo_attack_layout &art) {
    lua_createtable(L, 0, 9);
    lua_createtable(L, 14, 0);
    for (int i = 0; i < 14; i++) {
        lua_createtable(L, 2, 0);
        lua_pushinteger(L, art.uv[i][0]);
        lua_rawseti(L, -2, 1);
        lua_pushinteger(L, art.uv[i][1]);
        lua_rawseti(L, -2, 2);
        lua_rawseti(L, -2, i + 1);
    }
    lua_setfield(L, -2, "uv");
    mivo_host_set_i(L, "tex_u", art.tex_u);
    mivo_host_set_i(L, "tex_v", art.tex_v);
    lua_createtable(L, 2, 0);
    for (int i = 0; i < 2; i++) {
        lua_createtable(L, 3, 0);
        for (int k = 0; k < 3; k++) lua_pushinteger(L, art.vec[i][k]), lua_rawseti(L, -2, k + 1);
        lua_rawseti(L, -2, i + 1);
    }
    lua_setfield(L, -2, "vec");
    set_b(L, "common", art.common);
    lua_createtable(L, 4, 0);
    for (int k = 0; k < 4; k++) lua_pushinteger(L, art.rows[k]), lua_rawseti(L, -2, k + 1);
    lua_setfield(L, -2, "rows");
    push_ints(L, "tab", art.tab, 14);
    lua_createtable(L, 16, 0);
    for (int i = 0; i < 16; i++) {
        lua_createtable(L, 4, 0);
        for (int k = 0; k < 4; k++) lua_pushinteger(L, art.cells[i][k]), lua_rawseti(L, -2, k + 1);
        lua_rawseti(L, -2, i + 1);
    }
    lua_setfield(L, -2, "cells");
    lua_createtable(L, 4, 0);
    for (int i = 0; i < 4; i++) {
        lua_createtable(L, 3, 0);
        for (int k = 0; k < 3; k++) lua_pushinteger(L, art.points[i][k]), lua_rawseti(L, -2, k + 1);
        lua_rawseti(L, -2, i + 1);
    }
    lua_setfield(L, -2, "points");
}

// Pushes the art's table, from the cache when an entry holds the same bytes. The tables live in
// a registry table of the state; a state without it (a new content load, or any other state)
// has none of the cached tables, so the entries are forgotten.
void push_art(lua_State *L, const mivo_attack_layout &art) {
    // getfield pushes one value even when the field is missing, so the single pop is right for
    // either failed test. The fresh table replaces the old one in the registry before the entries
    // are forgotten.
    if (lua_getfield(L, LUA_REGISTRYINDEX, ART_TABLES) != LUA_TTABLE || g_effect.art_gen != mivo_content_runtime_gen()) {
        lua_pop(L, 1);
        lua_createtable(L, ART_CACHE, 0);
        lua_pushvalue(L, -1);
        lua_setfield(L, LUA_REGISTRYINDEX, ART_TABLES);
        for (art_entry &e : g_effect.art) e.used = false;
        g_effect.art_gen = mivo_content_runtime_gen();
        g_effect.art_next = 0;
    }
    int cache = lua_gettop(L);
    for (int i = 0; i < ART_CACHE; i++)
        if (g_effect.art[i].used && memcmp(&g_effect.art[i].art, &art, sizeof art) == 0) {
            lua_rawgeti(L, cache, i + 1);
            lua_remove(L, cache);
            return;
        }
    int slot = g_effect.art_next;
    // Entries are replaced in turn, regardless of how recently they were used: the ninth distinct
    // layout takes slot 0 again.
    g_effect.art_next = (g_effect.art_next + 1) % ART_CACHE;
    // Building allocates and may leave by a Lua error. Marking the slot unused first, and filling
    // in its bytes after the table is stored, keeps an interrupted build from matching a layout to
    // the wrong table.
    g_effect.art[slot].used = false;
    build_art(L, art);
    lua_pushvalue(L, -1);
    lua_rawseti(L, cache, slot + 1);  // replaces (and so releases) the entry's old table
    lua_remove(L, cache);
    g_effect.art[slot].art = art;
    g_effect.art[slot].used = true;
}

// Callback given to mivo_host_call: it fills the context table on top of the stack from the
// fx_call and from the bodies in g_effect.call, so set_bodies has to run before the call.
void effect_fields(lua_State *L, void *user) {
    const fx_call *u = (const fx_call *)user;
    mivo_host_set_i(L, "side", u->a ? u->a->side : 0);
    mivo_host_set_i(L, "gate", u->a ? u->a->gate : 0);
    set_b(L, "small", u->small);
    for (int w = 0; w < 3; w++) {
        if (g_effect.call.body[w]) {
            push_body(L, w, g_effect.call.body[w]);
        } else {
            // Cleared explicitly, so a body from an earlier call cannot linger if the host hands
            // over the same table again.
            lua_pushnil(L);
            lua_setfield(L, -2, NAMES[w]);
        }
    }
    if (u->art)
        push_art(L, *u->art);
    else
        lua_pushnil(L);
    lua_setfield(L, -2, "art");
}

// Makes the calling attack the owner of the draw sets its hook creates, and sets the owner back to
// null when switched off, after which the draw rows do nothing.
void effect_bind(void *user, int on) {
    const fx_call *u = (const fx_call *)user;
    mivo_objects_bind_fx(mivo_host_state(), on ? u->a : nullptr);
}

bool ready(const mivo_attack *a) { return a && a->scripted && mivo_host_state(); }

// Calls hook with the nargs values on the stack; the context is cleared afterwards.
bool hook_call(mivo_attack *a, const char *hook, int nargs, int nres, const mivo_attack_layout *art, bool small) {
    // Both records live in this stack frame, and the host gets pointers to them, so they must not
    // be kept beyond the call.
    fx_call u{a, art, small};
    mivo_host_how how{MIVO_HOST_EFFECT, -1, effect_fields, effect_bind, &u, mivo_stage_scene_queries()};
    bool ok = mivo_host_call(a, hook, nargs, nres, &how);
    // Cleared on failure as well: the body and generator pointers belong to the caller and may not
    // outlive this call.
    g_effect.call = call_ctx{};
    return ok;
}

// Starts from an empty context, so nothing carries over from a previous call. The companion is not
// a parameter; it comes from the attack itself while other2_on is set.
void set_bodies(mivo_attack *a, const mivo_attack_body *body, const mivo_attack_body *target, mivo_rng *rng) {
    call_ctx &c = g_effect.call;
    c = call_ctx{};
    c.a = a;
    c.body[0] = body;
    c.body[1] = target;
    c.body[2] = a->other2_on ? &a->other2 : nullptr;
    c.rng = rng;
}

// [1] the character modules table, [2] light userdata of the dancer code: pushes
// modules[code].attack_effect or nil, read raw so no script code runs.
int pick_params(lua_State *L) {
    const char *code = (const char *)lua_touserdata(L, 2);
    lua_pushstring(L, code);
    // An unknown dancer code yields nil rather than an error, so the effect is still made, without
    // parameters.
    if (lua_rawget(L, 1) != LUA_TTABLE) return lua_pushnil(L), 1;
    lua_pushliteral(L, "attack_effect");
    lua_rawget(L, -2);
    return 1;
}

int install_thunk(lua_State *L) { return install(L); }

struct event_info {
    const s32 *own, *other;
    s32 other_scale;
};
// [1] an event_info: the info table of an event hook.
int push_info(lua_State *L) {
    const event_info *e = (const event_info *)lua_touserdata(L, 1);
    lua_createtable(L, 0, 3);
    // A null vector leaves its field out, and the script reads nil.
    if (e->own) set_vec(L, "own", e->own);
    if (e->other) set_vec(L, "other", e->other);
    mivo_host_set_i(L, "other_scale", e->other_scale);
    return 1;
}

// [1] the attack: self.side = its side.
int set_side(lua_State *L) {
    const mivo_attack *a = (const mivo_attack *)lua_touserdata(L, 1);
    if (!mivo_host_push_entry(L, a)) return 0;
    // The host's entry for an attack holds the module at index 1 and the instance, `self`, at
    // index 2; call_active and call_chunk rely on the same layout.
    lua_rawgeti(L, -1, 2);
    if (!lua_istable(L, -1)) return 0;
    lua_pushinteger(L, a->side);
    lua_setfield(L, -2, "side");
    return 0;
}

struct data_text {
    const char *p;
    size_t n;
};
// [1] a data_text: pushes it as a string.
int push_data(lua_State *L) {
    const data_text *d = (const data_text *)lua_touserdata(L, 1);
    // The length is passed explicitly, so data with zero bytes inside arrives whole. The push may
    // run out of memory, hence a function run under lua_pcall.
    lua_pushlstring(L, d->p, d->n);
    return 1;
}

}  // namespace

void mivo_effect_api_install(lua_State *L) {
    if (!L || mivo_api_installed(L, "dancer", "point")) return;
    int top = lua_gettop(L);
    lua_pushcfunction(L, install_thunk);
    // A failure is logged and not returned; the stack is restored in both cases. The test above
    // makes repeated calls harmless.
    if (lua_pcall(L, 0, 0, 0) != LUA_OK) mivo_log_at(MIVO_LOG_ERROR, "script: effect interface: %s\n", lua_tostring(L, -1));
    lua_settop(L, top);
}

// Builds the script instance for an attack: install the rows, drop the attack's old draw sets,
// find the dancer's parameters, make the instance, set self.side, then run "init". Each failure
// restores the Lua stack and returns false.
bool mivo_effect_make(mivo_attack *a, const char *script, const char *dancer_code) {
    if (!a) return false;
    lua_State *L = mivo_host_state();
    if (!L) {
        a->scripted = false;
        return false;
    }
    if (!script || !*script) return false;
    mivo_effect_api_install(L);
    mivo_objects_fx_free(a);
    int top = lua_gettop(L);
    // The parameters through the runtime's own require, not a global a script may replace;
    // whatever goes wrong leaves nil.
    bool found = false;
    if (mivo_script_require(mivo_host_runtime(), "character_modules")) {
        if (lua_istable(L, -1)) {
            lua_pushcfunction(L, pick_params);
            // Puts pick_params beneath the modules table, giving the order lua_pcall wants:
            // function, table, code.
            lua_insert(L, -2);
            lua_pushlightuserdata(L, (void *)(dancer_code ? dancer_code : ""));
            found = lua_pcall(L, 2, 1, 0) == LUA_OK;
        }
    }
    if (!found) {
        lua_settop(L, top);
        lua_pushnil(L);
    }
    // The parameters, or nil, are on top of the stack and are passed by index.
    bool ok = mivo_host_make(a, script, lua_gettop(L));
    lua_settop(L, top);
    if (!ok) {
        a->scripted = false;
        return false;
    }
    // Done before "init" so that hook can already read self.side. It runs protected and its result
    // is ignored, so a failure does not undo the instance.
    lua_pushcfunction(L, set_side);
    lua_pushlightuserdata(L, a);
    lua_pcall(L, 1, 0, 0);
    lua_settop(L, top);
    a->scripted = true;
    g_effect.call = call_ctx{};
    // The call context is empty here, so mivo.dancer and mivo.sound rows find no attack and change
    // nothing; the side and gate still arrive through fx_call. An error in "init" does not alter
    // the result, which stays true.
    hook_call(a, "init", 0, 0, nullptr, false);
    return true;
}

void mivo_effect_free(mivo_attack *a) {
    if (!a) return;
    // Draw sets live in a process-wide pool outside Lua, so they are released even when no script
    // state exists.
    mivo_objects_fx_free(a);
    if (mivo_host_state()) mivo_host_free(a);
    a->scripted = false;
}

bool mivo_effect_copy(mivo_attack *dst, const mivo_attack *src) {
    // Copying an attack onto itself succeeds at once, before the branch below could free its
    // instance. A null destination gives false.
    if (!dst || dst == src) return dst != nullptr;
    if (!mivo_host_state() || !src || !src->scripted) {
        // A source without a script must leave the destination without one too, or it would go on
        // running its old effect.
        mivo_effect_free(dst);
        return false;
    }
    mivo_objects_fx_copy(dst, src);
    bool ok = mivo_host_copy(dst, src);
    dst->scripted = ok;
    return ok;
}

int mivo_effect_event(mivo_attack *a, const mivo_attack_layout *art, int arg, int timer, const s32 *own,
                      const s32 *other, s32 other_scale, bool small, const mivo_attack_body *body,
                      const mivo_attack_body *target, mivo_rng *rng) {
    if (!ready(a)) return -1;
    lua_State *L = mivo_host_state();
    // Room for the deepest point before the call: the two integers, the function and its light
    // userdata.
    if (!lua_checkstack(L, 4)) return -1;
    int top = lua_gettop(L);
    lua_pushinteger(L, arg);
    lua_pushinteger(L, timer);
    event_info info{own, other, other_scale};
    lua_pushcfunction(L, push_info);
    lua_pushlightuserdata(L, &info);
    if (lua_pcall(L, 1, 1, 0) != LUA_OK) {
        lua_settop(L, top);
        return -1;
    }
    set_bodies(a, body, target, rng);
    int cue = -1;
    if (hook_call(a, "event", 3, 1, art, small)) {
        int isint = 0;
        lua_Integer v = lua_tointegerx(L, -1, &isint);
        // A float with an integer value, such as 3.0, is accepted and wrapped to 32 bits. The type
        // test rejects strings like "3", which lua_tointegerx would convert. Other results, and a
        // failed hook, leave -1.
        if (isint && lua_type(L, -1) == LUA_TNUMBER) cue = (int)(s32)(u32)(u64)v;
    }
    lua_settop(L, top);
    return cue;
}

void mivo_effect_frame(mivo_attack *a, int dt, mivo_rng *rng, bool small, const mivo_attack_body *body,
                       const mivo_attack_body *target) {
    if (!ready(a)) return;
    lua_State *L = mivo_host_state();
    int top = lua_gettop(L);
    lua_pushinteger(L, dt);
    set_bodies(a, body, target, rng);
    // This hook gets no art, so the script's context holds nil there.
    hook_call(a, "frame", 1, 0, nullptr, small);
    lua_settop(L, top);
}

void mivo_effect_hand(mivo_attack *a, const mivo_attack_layout *art, int cmd, const mivo_attack_body *body,
                      mivo_rng *rng) {
    if (!ready(a)) return;
    lua_State *L = mivo_host_state();
    int top = lua_gettop(L);
    lua_pushinteger(L, cmd);
    // This hook has no target body, and its context reports `small` as false.
    set_bodies(a, body, nullptr, rng);
    hook_call(a, "hand", 1, 0, art, false);
    lua_settop(L, top);
}

int mivo_effect_draw(mivo_attack *a, mivo_attack_project_fn project, mivo_attack_project_fn project_view,
                     void *user, mivo_attack_quad *out, int max) {
    if (!ready(a) || !out || max <= 0) return 0;
    call_ctx &c = g_effect.call;
    c = call_ctx{};
    c.out = out, c.max = max, c.project = project, c.project_view = project_view, c.user = user;
    // No hook runs here: the draw sets made by earlier hooks are projected into out from index 0,
    // up to max quads.
    int n = mivo_objects_fx_draw(a, project, project_view, user, out, 0, max);
    g_effect.call = call_ctx{};
    return n;
}

namespace {
// [1] the entry: module.active(self) when it is a function, its truth as a boolean.
int call_active(lua_State *L) {
    lua_rawgeti(L, 1, 1);
    if (!lua_istable(L, -1)) return lua_pushboolean(L, 0), 1;
    // A normal field read, so a module may inherit `active` through its metatable. That lookup and
    // the call can raise, which run_on_entry catches. A missing module or function counts as
    // inactive.
    lua_getfield(L, -1, "active");
    if (!lua_isfunction(L, -1)) return lua_pushboolean(L, 0), 1;
    lua_rawgeti(L, 1, 2);
    lua_call(L, 1, 1);
    // Lua truth applies: 0 and the empty string count as active, just nil and false do not.
    lua_pushboolean(L, lua_toboolean(L, -1));
    return 1;
}

// Runs fn(entry, ...) protected under a fresh budget with the nargs values on the stack above;
// leaves nres results, or false with the error message on top.
bool run_on_entry(mivo_attack *a, lua_CFunction fn, int nargs, int nres) {
    mivo_script *s = mivo_host_runtime();
    lua_State *L = mivo_host_state();
    int base = lua_gettop(L) - nargs;
    if (!mivo_host_push_entry(L, a)) {
        lua_settop(L, base);
        lua_pushliteral(L, "no instance");
        return false;
    }
    lua_pushcfunction(L, fn);
    // With one argument the stack goes from arg, entry, fn to fn, arg, entry, and the next insert
    // gives fn, entry, arg. The message handler then goes beneath them at base + 1, the index
    // passed to lua_pcall.
    lua_insert(L, base + 1);
    lua_insert(L, base + 2);
    lua_pushcfunction(L, mivo_script_message);
    lua_insert(L, base + 1);
    // Renews the script's budget just before the call, so what earlier hooks used up does not
    // count against it.
    mivo_script_rearm(s, L);
    // On failure the message is on top; either way the handler below is removed.
    bool ok = lua_pcall(L, nargs + 1, nres, base + 1) == LUA_OK;
    lua_remove(L, base + 1);
    return ok;
}
}  // namespace

bool mivo_effect_active(mivo_attack *a) {
    if (!ready(a)) return false;
    lua_State *L = mivo_host_state();
    int top = lua_gettop(L);
    // An error in the script counts as inactive.
    bool on = run_on_entry(a, call_active, 0, 1) && lua_toboolean(L, -1);
    lua_settop(L, top);
    return on;
}

namespace {
// [1] entry, [2] the compiled chunk, [3..] its arguments after self: calls chunk(self, ...).
int call_chunk(lua_State *L) {
    // The values after the entry and the chunk. With one extra value n is 1; self is inserted
    // before it, so lua_call gets 2 arguments.
    int n = lua_gettop(L) - 2;
    lua_rawgeti(L, 1, 2);
    lua_insert(L, 3);
    lua_call(L, n + 1, 1);
    return 1;
}
}  // namespace

long mivo_effect_eval(mivo_attack *a, const char *expr, long def) {
    if (!ready(a) || !expr) return def;
    char text[512];
    // The expression becomes the body of a small chunk in which `self` is the instance. The
    // wrapper takes 25 characters, so an expression longer than 486 does not fit and gives def
    // rather than being cut short.
    int len = snprintf(text, sizeof text, "local self = ...; return %s", expr);
    if (len < 0 || len >= (int)sizeof text) return def;
    lua_State *L = mivo_host_state();
    int top = lua_gettop(L);
    long out = def;
    // Mode "t" accepts source text alone and refuses precompiled chunks. A syntax error, a runtime
    // error or a missing instance falls through to def.
    if (luaL_loadbufferx(L, text, (size_t)len, "=eval", "t") == LUA_OK && run_on_entry(a, call_chunk, 1, 1)) {
        int isint = 0;
        lua_Integer v = lua_tointegerx(L, -1, &isint);
        // Booleans become 1 or 0. A number counts if it has an exact integer value; strings, nil
        // and fractions such as 1.5 leave def.
        if (lua_type(L, -1) == LUA_TBOOLEAN)
            out = lua_toboolean(L, -1);
        else if (isint && lua_type(L, -1) == LUA_TNUMBER)
            out = (long)v;
    }
    lua_settop(L, top);
    return out;
}

bool mivo_effect_run(mivo_attack *a, const char *chunk, const char *name, const char *data, size_t len, char *out,
                     size_t out_len) {
    if (out && out_len) out[0] = '\0';
    if (!ready(a) || !chunk) return false;
    lua_State *L = mivo_host_state();
    int top = lua_gettop(L);
    bool ok = false;
    if (luaL_loadbufferx(L, chunk, strlen(chunk), name ? name : "=run", "t") != LUA_OK) {
        if (out && out_len) snprintf(out, out_len, "error: %s", lua_tostring(L, -1) ? lua_tostring(L, -1) : "?");
        lua_settop(L, top);
        return false;
    }
    // Without data the chunk receives an empty string, whatever len says, so its second argument
    // is a string in each case.
    data_text text{data ? data : "", data ? len : 0};
    lua_pushcfunction(L, push_data);
    lua_pushlightuserdata(L, &text);
    if (lua_pcall(L, 1, 1, 0) != LUA_OK) {
        if (out && out_len) snprintf(out, out_len, "error: %s", lua_tostring(L, -1) ? lua_tostring(L, -1) : "?");
        lua_settop(L, top);
        return false;
    }
    // The chunk, then data: run_on_entry inserts the entry and the caller under them.
    if (run_on_entry(a, call_chunk, 2, 1)) {
        // Success means the chunk returned nil or true. A string is copied to out, cut to fit, but
        // the result is still false, so a chunk reports a failure by returning its message.
        // Another value gives false with out empty.
        if (lua_isnil(L, -1) || (lua_isboolean(L, -1) && lua_toboolean(L, -1))) ok = true;
        if (lua_type(L, -1) == LUA_TSTRING && out && out_len) snprintf(out, out_len, "%s", lua_tostring(L, -1));
    } else {
        const char *msg = lua_tostring(L, -1);
        if (out && out_len) snprintf(out, out_len, "error: %s", msg ? msg : "?");
    }
    lua_settop(L, top);
    return ok;
}

// Keeps the pointer, not a copy: the generator has to stay alive until another one or null is set
// here.
void mivo_effect_set_shared_rng(mivo_rng *rng) { g_effect.shared = rng; }
mivo_rng *mivo_effect_shared_rng(void) { return g_effect.shared; }

void mivo_effect_set_ahead(bool on) {
    g_effect.ahead = on;
    // Emptied on entry and on exit alike. The private copies vanish, and the script generators go
    // on from the state they had before the look-ahead; switching on again also starts from that
    // state.
    g_effect.ahead_count = 0;
}
