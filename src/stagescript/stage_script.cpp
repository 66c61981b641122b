// stage_script.cpp -- stage behaviour instances, their hook passes, the bound context and the
// camera question.
#include "stagescript/stage_script.h"

#include "model/scene.h"
#include "model/stage_behaviours.h"
#include "script/content.h"
#include "script/custom_stages.h"
#include "script/disc_params.h"
#include "script/host.h"
#include "script/script.h"
#include "stagescript/immediate.h"
#include "stagescript/scene_sets.h"
#include "stagescript/stage_api.h"

#include <lua.hpp>

#include <cmath>
#include <cstring>

namespace {

// The stage scripts' state, one record per Lua state: a full userdata in the registry under the
// address of STATE_KEY, made with the interface and freed with the state. Its bound context is
// what the script functions read while a hook runs.
struct stage_state {
    mivo_stage_bound bound;
    bool in_draw;
    // Slots 0 to inst_count - 1 are live, and each loop over the instances stops here. It grows
    // only once a slot's instance is made and its draw flags are filled.
    int inst_count;
    // Asked of the host once, after init, so that a draw pass need not look the hooks up by name.
    // The first index is draw_pass's late flag used as a number.
    bool inst_draws[2][MIVO_STAGE_SLOTS];  // [0] the module has draw, [1] late_draw
    // Sum of the true flags above, so a module with both hooks adds 2. At zero a draw pass skips
    // handing the round to the host.
    int draw_hooks;
    // Kept here because the bound context holds only a pointer to the matrix, which has to stay
    // valid while the hooks run.
    mat4 view;                  // the view matrix of the current pass
    mivo_battle_state *round_b;  // the battle of the round the instances were made for
};
const char STATE_KEY = 0;
const mivo_stage_bound NO_BOUND{nullptr, nullptr, nullptr, nullptr, -1};

// The per-call record handed to the host.
struct stage_user {
    stage_state *st;
    mivo_renderer *r;
    const mat4 *view;
    int inst;
    f32 sub;
};

mivo_stage_sets g_sets;  // process-wide: the wiring's hooks into the sets module, set once at start-up

// L's state; null when L is null or its interface was never installed.
stage_state *state_of(lua_State *L) {
    if (!L) return nullptr;
    // A missing record comes back as nil, for which lua_touserdata gives null. The pointer
    // outlives the pop because the registry still holds the userdata.
    lua_rawgetp(L, LUA_REGISTRYINDEX, &STATE_KEY);
    stage_state *st = (stage_state *)lua_touserdata(L, -1);
    lua_pop(L, 1);
    return st;
}

// L's state, made when missing.
stage_state *make_state(lua_State *L) {
    if (stage_state *st = state_of(L)) return st;
    stage_state *st = (stage_state *)lua_newuserdatauv(L, sizeof(stage_state), 0);
    *st = stage_state{};
    st->bound = NO_BOUND;
    lua_rawsetp(L, LUA_REGISTRYINDEX, &STATE_KEY);
    return st;
}

// Indexed directly by the hook number in mivo_stage_scripts_run, so the order must follow the
// MIVO_STAGE_HOOK_* values.
const char *const TICK_HOOKS[] = {"tick", "frame", "before_lights", "after_lights"};

// The round comes from st->bound, so bound.s and bound.b must be set before this is called.
void sets_bind(const stage_state *st, mivo_renderer *r, const mat4 *view, f32 sub, int inst) {
    if (g_sets.bind) g_sets.bind(st->bound.s, st->bound.b, r, view, sub, inst);
}

// The end of a pass: nothing of the round stays bound, so that a script function called outside
// one (a menu script, the console) finds no round, which may have been freed since.
void pass_end(stage_state *st) {
    st->bound = NO_BOUND;
    if (g_sets.bind) g_sets.bind(nullptr, nullptr, nullptr, nullptr, 0, -1);
}

void fields(lua_State *L, void *user) {
    lua_pushnumber(L, ((stage_user *)user)->sub);
    lua_setfield(L, -2, "sub");
}

// Switching off clears the slot but leaves bound.s and bound.b for the next slot. It also takes
// the renderer and view from the sets module, so draw_pass must bind again after a hook.
void bind(void *user, int on) {
    stage_user *u = (stage_user *)user;
    if (on) {
        u->st->bound.inst = u->inst;
        sets_bind(u->st, u->r, u->view, u->sub, u->inst);
    } else {
        u->st->bound.inst = -1;
        sets_bind(u->st, nullptr, nullptr, 0, -1);
    }
}

// Calls hook of slot k with the nargs values on top of the stack.
bool call(int k, const char *hook, int nargs, int nres, int tier, stage_user *u) {
    u->inst = k;
    mivo_host_how how{MIVO_HOST_STAGE, tier, fields, bind, u, mivo_stage_scene_queries()};
    return mivo_host_call(mivo_host_stage_key(k), hook, nargs, nres, &how);
}

void free_instances(stage_state *st) {
    for (int k = 0; k < st->inst_count; k++) mivo_host_free(mivo_host_stage_key(k));
    st->inst_count = 0;
    st->draw_hooks = 0;
    memset(st->inst_draws, 0, sizeof st->inst_draws);
}

// Pushes the round's entries as one new sequence (empty when the stage has none). Descriptors
// in them read the base stage's patch bytes, then its overlay through the round's assets.
void push_entries(lua_State *L, mivo_script *rt, const mivo_stage_def *st, mivo_assets *assets) {
    const char *code = st->code;
    bool base_ok = st->base >= 0 && st->base < MIVO_STAGES_MAX;
    const mivo_stage_def *base = base_ok ? mivo_content_stage(st->base) : nullptr;
    const mivo_disc_bytes *disc = base ? &base->disc : nullptr;
    lua_newtable(L);
    // An absolute index, since add runs with other values stacked above the result. Counting n
    // apart from the source index keeps the sequence free of holes.
    int out = lua_gettop(L), n = 0;
    auto add = [&](int idx) {
        mivo_disc_params_push(L, idx, assets, code, st->base, disc);
        lua_rawseti(L, out, ++n);
    };
    mivo_custom_stage cs;
    // A custom stage that has behaviours uses only those: this branch returns even when its list
    // turns out empty, and stage_modules is not consulted.
    if (code[0] && mivo_custom_stage_get_in(L, code, &cs) && cs.behaviours) {
        mivo_custom_stage_push_behaviours(L, code);
        for (int i = 1; lua_istable(L, -1); i++) {
            if (lua_rawgeti(L, -1, i) == LUA_TNIL) {
                lua_pop(L, 1);
                break;
            }
            add(-1);
            lua_pop(L, 1);
        }
        lua_pop(L, 1);
        return;
    }
    if (st->script_count <= 0 || !mivo_script_require(rt, "stage_modules")) return;
    // The module's table is keyed by stage code, and the comma expression pushes the code and
    // swaps it for that stage's own table. Each script_entry value then picks one element of it.
    if (lua_istable(L, -1) && (lua_pushstring(L, code), lua_rawget(L, -2)) == LUA_TTABLE) {
        int count = st->script_count < MIVO_STAGE_SCRIPTS ? st->script_count : (int)MIVO_STAGE_SCRIPTS;
        for (int i = 0; i < count; i++) {
            lua_rawgeti(L, -1, st->script_entry[i]);
            add(-1);
            lua_pop(L, 1);
        }
    }
    lua_settop(L, out);
}

void make_instances(lua_State *L, stage_state *st, int entries) {
    stage_user u{st, nullptr, nullptr, -1, 0};
    int n = (int)lua_rawlen(L, entries);
    // The slot limit tests instances made, not entries read, so entries that fail do not use up
    // slots.
    for (int i = 1; i <= n && st->inst_count < MIVO_STAGE_SLOTS; i++) {
        lua_rawgeti(L, entries, i);
        char name[64] = "";
        if (lua_istable(L, -1)) {
            lua_pushliteral(L, "script");
            if (lua_rawget(L, -2) == LUA_TSTRING) snprintf(name, sizeof name, "%s", lua_tostring(L, -1));
            lua_pop(L, 1);
        }
        // The slot is claimed only if mivo_host_make succeeds. With three entries whose second
        // fails, the first gets slot 0, the second leaves inst_count at 1, and the third gets slot
        // 1.
        int f = st->inst_count;
        if (!name[0]) {
            mivo_log_at(MIVO_LOG_ERROR, "stage script: an entry without a script\n");
        } else if (mivo_host_make(mivo_host_stage_key(f), name, -1)) {
            // The result is ignored, so an instance whose init fails keeps its slot and its later
            // hooks are still called.
            call(f, "init", 0, 0, 0, &u);
            st->inst_draws[0][f] = mivo_host_has(mivo_host_stage_key(f), "draw");
            st->inst_draws[1][f] = mivo_host_has(mivo_host_stage_key(f), "late_draw");
            st->draw_hooks += st->inst_draws[0][f] + st->inst_draws[1][f];
            st->inst_count = f + 1;
        }
        lua_pop(L, 1);
    }
}

// The normal (stage-draw) and the late pass.
void draw_pass(stage_state *st, mivo_battle_setup *s, mivo_renderer *r, const mat4 *view, bool late) {
    if (!st || !s || !s->scene) return;
    // The scene's draw callback carries only the set-up, so the battle is the one remembered by
    // mivo_stage_scripts_init.
    mivo_battle_state *b = st->round_b;
    f32 sub = 0;
    // Only a fraction strictly between 0 and 1 passes through: 0.5 stays 0.5, while 0 and 1 both
    // give 0, as does a scene without smooth_props.
    if (s->scene->smooth_props && b && b->render_sub > 0 && b->render_sub < 1) sub = b->render_sub;
    if (st->draw_hooks > 0) mivo_host_round(s, b);
    mivo_stage_bound &bound = st->bound;
    bound.s = s;
    bound.b = b;
    stage_user u{st, r, view, -1, sub};
    for (int k = 0; k < st->inst_count; k++) {
        bound.inst = k;
        sets_bind(st, r, view, sub, k);
        if (!late && g_sets.draw) g_sets.draw(k, MIVO_OBJ_BEFORE);
        if (late && g_sets.draw) g_sets.draw(k, MIVO_OBJ_LATE);
        if (st->inst_draws[late][k]) {
            // The renderer and view are in the script context only around the hook itself. The
            // retained sets get theirs through sets_bind instead.
            bound.r = r;
            bound.view = view;
            st->in_draw = true;
            call(k, late ? "late_draw" : "draw", 0, 0, -1, &u);
            st->in_draw = false;
            bound.r = nullptr;
            bound.view = nullptr;
            // The host's closing call to bind has set the slot to -1 and unbound the sets. Without
            // restoring both, the AFTER sets below would be drawn with no renderer or view.
            bound.inst = k;
            sets_bind(st, r, view, sub, k);
        }
        if (!late && g_sets.draw) g_sets.draw(k, MIVO_OBJ_AFTER);
        sets_bind(st, nullptr, nullptr, 0, -1);
        bound.inst = -1;
    }
    pass_end(st);
}

}  // namespace

namespace {

// Its address also serves as a mark: mivo_stage_scripts_draw_late goes on only if the scene's
// stage_draw is this function.
void stage_draw(void *user, mivo_renderer *r, const mat4 *view) {
    draw_pass(state_of(mivo_host_state()), (mivo_battle_setup *)user, r, view, false);
}

}  // namespace

const mivo_host_scene *mivo_stage_scene_queries(void) {
    static constexpr mivo_host_scene queries{
        [](const mivo_scene *s) { return s->tier; },
        [](const mivo_scene *s, int side) { return s->dancer_pos[side]; },
    };
    return &queries;
}

const mivo_stage_scripts *mivo_stage_scripts_entries(void) {
    static constexpr mivo_stage_scripts entries{mivo_stage_scripts_init, mivo_stage_scripts_run};
    return &entries;
}

// The table is copied, so the caller's may be a local. Null clears every entry, and each use tests
// its entry first.
void mivo_stage_scripts_set_sets(const mivo_stage_sets *sets) { g_sets = sets ? *sets : mivo_stage_sets{}; }

void mivo_stage_api_install(lua_State *L) {
    // One known row stands for the whole interface: if mesh.node_count is present, nothing is
    // registered again.
    if (!L || mivo_api_installed(L, "mesh", "node_count")) return;
    mivo_stage_api_register(L);
    mivo_objects_register(L);
    mivo_immediate_register(L);
}

void mivo_stage_scripts_init(mivo_battle_setup *s, mivo_battle_state *b) {
    mivo_script *rt = mivo_host_runtime();
    lua_State *L = mivo_host_state();
    if (!rt || !L) return;
    mivo_stage_api_install(L);
    stage_state *state = make_state(L);
    // The old instances go first, while inst_count still describes them. The sets and clip sets
    // are dropped next, before any new init can create its own.
    free_instances(state);
    mivo_host_round(s, b);
    state->round_b = b;
    if (g_sets.reset) g_sets.reset();
    mivo_stage_api_reset();
    // Cleared before the early return below, so a stage without behaviours does not keep the
    // previous round's panorama source.
    if (s && s->scene) s->scene->pano_content = nullptr;
    const mivo_stage_def *st = b ? mivo_content_stage(b->stage) : nullptr;
    if (!st) return;
    int top = lua_gettop(L);
    push_entries(L, rt, st, s ? s->assets : nullptr);
    if (lua_rawlen(L, -1) > 0) {
        if (s && s->scene) {
            s->scene->stage_draw = stage_draw;
            s->scene->stage_draw_user = s;
            s->scene->pano_content = g_sets.pano_content;
        }
        // Bound before the instances are made, so that their init hooks can already reach the
        // round.
        state->bound.s = s;
        state->bound.b = b;
        make_instances(L, state, lua_gettop(L));
    }
    lua_settop(L, top);
    pass_end(state);
}

void mivo_stage_scripts_run(mivo_battle_setup *s, mivo_battle_state *b, mivo_renderer *r, int tier, int hook) {
    lua_State *L = mivo_host_state();
    stage_state *st = state_of(L);
    if (!st || st->inst_count == 0 || hook < 0 || hook > MIVO_STAGE_HOOK_AFTER_LIGHTS) return;
    mivo_host_round(s, b);
    st->bound = {s, b, r, nullptr, -1};
    stage_user u{st, r, nullptr, -1, 0};
    if (hook == MIVO_STAGE_HOOK_FRAME && s && s->scene) {
        // Only the frame hook gets a view. The other tick hooks run with bound.view null.
        st->view = mivo_scene_view(s->scene);
        st->bound.view = u.view = &st->view;
    }
    for (int k = 0; k < st->inst_count; k++) {
        int nargs = 0;
        // Pushed afresh for each slot, because each call uses up its arguments.
        if (hook == MIVO_STAGE_HOOK_FRAME) lua_pushinteger(L, 2), nargs = 1;
        call(k, TICK_HOOKS[hook], nargs, 0, tier, &u);
    }
    pass_end(st);
}

void mivo_stage_scripts_draw_late(mivo_battle_setup *s, mivo_renderer *r) {
    stage_state *st = state_of(mivo_host_state());
    if (!st || !s || !s->scene || s->scene->stage_draw != stage_draw || st->inst_count == 0) return;
    st->view = mivo_scene_view(s->scene);
    draw_pass(st, s, r, &st->view, true);
}

bool mivo_stage_scripts_camera(mivo_battle_setup *s, mivo_battle_state *b, int tier, mivo_camera_placement *out) {
    lua_State *L = mivo_host_state();
    stage_state *st = state_of(L);
    if (!st) return false;
    mivo_host_round(s, b);
    st->bound = {s, b, nullptr, nullptr, -1};
    stage_user u{st, nullptr, nullptr, -1, 0};
    bool answered = false;
    for (int k = 0; k < st->inst_count && !answered; k++) {
        // The first valid answer ends the loop, so a lower slot takes precedence over a higher
        // one.
        if (!call(k, "camera", 0, 7, tier, &u)) continue;
        f32 v[7];
        // The seven results sit at -7 to -1: eye, target, then roll. Lua pads short returns with
        // nil at the end, so a number at -2 means at least six values came back. A missing roll
        // reads as 0 and the answer still counts.
        bool ok = lua_type(L, -7) == LUA_TNUMBER && lua_type(L, -2) == LUA_TNUMBER;
        for (int i = 0; i < 7; i++) {
            v[i] = lua_type(L, i - 7) == LUA_TNUMBER ? (f32)lua_tonumber(L, i - 7) : 0.0f;
            // Tested after narrowing to f32, so a double such as 1e300, finite in Lua, is refused
            // too.
            ok = ok && std::isfinite(v[i]);
        }
        lua_pop(L, 7);
        if (!ok || !out) continue;
        out->eye = {v[0], v[1], v[2]};
        out->target = {v[3], v[4], v[5]};
        out->roll = v[6];
        answered = true;
    }
    pass_end(st);
    return answered;
}

const mivo_stage_bound *mivo_stage_bound_ctx(lua_State *L) {
    const stage_state *st = state_of(L);
    return st ? &st->bound : &NO_BOUND;
}
// A bound renderer does not identify a draw hook, since mivo_stage_scripts_run binds one for tick
// hooks as well. Hence the separate flag.
bool mivo_stage_in_draw(lua_State *L) {
    const stage_state *st = state_of(L);
    return st && st->in_draw;
}
int mivo_stage_scripts_count(void) {
    const stage_state *st = state_of(mivo_host_state());
    return st ? st->inst_count : 0;
}
