// setup_attacks.cpp -- the round's attack visuals driven from the set-up; see setup_attacks.h.
#include "round/setup_attacks.h"

#include "round/posing.h"
#include "round/setup_textures.h"
#include "battle/judge.h"
#include "battle/dancer.h"
#include "format/sfx.h"
#include "gfx/gfx.h"
#include "model/scene.h"
#include "script/content.h"
#include "stagescript/attack.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace {

// What the world's hooks reach: the set-up and the battle of this call.
struct hook_user {
    mivo_battle_setup *s;
    mivo_battle_state *b;
};

// Only one world is in use at a time (main thread only); its hooks find their set-up here.
hook_user g_user;

// Answers null for a side other than 0 or 1. The definition is looked up by the dancer id on every
// call, so it follows whichever dancer the set-up holds at that moment.
const mivo_char_def *side_def(const mivo_battle_setup *s, int side) {
    return side >= 0 && side < 2 ? mivo_content_character_id(s->dancer_id[side]) : nullptr;
}

// Describes the companion of a side as an attack body: the common body builder fills it from the
// side's dancer, then position, id and scale are replaced by the companion's. On false nothing has
// been written to out or bu, so the caller must not read them.
bool hook_companion(void *user, int side, mivo_attack_body *out, mivo_attack_body_user *bu) {
    const hook_user *u = (const hook_user *)user;
    mivo_battle_setup *s = u->s;
    mivo_scene *sc = s->scene;
    if (!sc || side < 0 || side > 1) return false;
    const mivo_char_def *d = side_def(s, side);
    if (!d || !d->companion.on || sc->companion[side].mesh.node_count <= 0 || sc->companion_hidden[side]) return false;
    const mivo_char_def *rig = mivo_content_character(d->companion.rig);
    // This short-lived world carries the scene and battle alone; its hooks, textures and tick stay
    // zero.
    mivo_attack_world w{};
    w.scene = sc;
    w.battle = u->b;
    *out = mivo_attack_body_of(&w, side, rig ? rig->id : -1, bu);
    bu->companion = true;
    // In mode 1 the companion has a place of its own, kept in the set-up. In other modes it stands
    // at a fixed sideways offset from its dancer, which needs a battle for the divisor; without
    // one it keeps the dancer's own place.
    if (d->companion.mode == 1) {
        memcpy(out->pos, s->comp_pos[side], sizeof out->pos);
        memcpy(out->home, s->comp_home[side], sizeof out->home);
    } else if (u->b) {
        // The offset is mirrored: side 0 shifts towards negative x, side 1 towards positive x.
        s32 dx = side == 0 ? -d->companion.offset : d->companion.offset;
        // Halves once for each power of two in the divisor, so an offset of 100 becomes 50 at 2
        // and 25 at 4; a divisor of 3 halves once, like 2. Division truncates towards zero, which
        // keeps both sides symmetric.
        for (int div = mivo_battle_dancer_div(u->b, side); div >= 2; div /= 2) dx /= 2;
        out->pos[0] += dx;
        out->home[0] += dx;
    }
    // The builder was given the rig's id, but the body must carry it too, or -1 when the rig has
    // no definition; the scale then comes from the rig index instead.
    out->dancer = rig ? rig->id : -1;
    out->scale = rig ? rig->scale : mivo_char_scale(d->companion.rig);
    return true;
}

void hook_blinks(void *user, int side) {
    const hook_user *u = (const hook_user *)user;
    mivo_setup_blink_step(u->s, u->b, side);
}

void hook_cue(void *user, int cue, int slot) {
    const hook_user *u = (const hook_user *)user;
    if (u->s->sfx) mivo_sfx_play_cue(u->s->sfx, (u16)cue, -1, slot, -1);
}

void hook_voice(void *user, int slot, int vol_l, int vol_r) {
    const hook_user *u = (const hook_user *)user;
    if (u->s->voice_ctl) u->s->voice_ctl(u->s->voice_user, slot, vol_l, vol_r);
}

void hook_pin(void *user, int side, bool on) {
    const hook_user *u = (const hook_user *)user;
    if (side >= 0 && side < 2) u->s->comp_pinned[side] = on;
}

void hook_ghost_save(void *user) { mivo_setup_ghost_save(((const hook_user *)user)->s); }
void hook_ghost_pose(void *user, int k) {
    const hook_user *u = (const hook_user *)user;
    mivo_setup_ghost_pose(u->s, u->b, k);
}
void hook_ghost_restore(void *user) { mivo_setup_ghost_restore(((const hook_user *)user)->s); }

// The attack layout of a side from its definition, when its attack sheet was uploaded.
bool side_layout(const mivo_battle_setup *s, int side, mivo_attack_layout *out) {
    // Without an attack texture there is no layout, and out is left untouched; the caller passes a
    // null layout for that side.
    const mivo_char_def *d = side_def(s, side);
    if (!d || !s->attack_tex[side]) return false;
    *out = mivo_attack_layout{};
    // Each copy is sized by the layout's array, so the definition's matching array must be at
    // least as large.
    memcpy(out->uv, d->attack_uv, sizeof out->uv);
    out->tex_u = d->attack_origin[0];
    out->tex_v = d->attack_origin[1];
    memcpy(out->vec, d->attack_vec, sizeof out->vec);
    out->common = d->attack_common;
    memcpy(out->rows, d->attack_rows, sizeof out->rows);
    memcpy(out->tab, d->attack_tab, sizeof out->tab);
    memcpy(out->cells, d->attack_cells, sizeof out->cells);
    memcpy(out->points, d->attack_points, sizeof out->points);
    return true;
}

bool shown(const mivo_battle_setup *s) { return s->scene && !s->scene->dancers_hidden; }

}  // namespace

// Can be called again for a later round: the existing stage is kept and initialised anew, so
// nothing is allocated twice. False means no set-up or no memory.
bool mivo_setup_attacks_start(mivo_battle_setup *s, const mivo_battle_state *b) {
    if (!s) return false;
    if (!s->attacks) s->attacks = new (std::nothrow) mivo_attack_stage();
    if (!s->attacks) return false;
    // Both layouts live on this stack frame, so the pointers in arts are valid only during the
    // init call.
    mivo_attack_layout art[2];
    const mivo_attack_layout *arts[2];
    for (int side = 0; side < 2; side++) arts[side] = side_layout(s, side, &art[side]) ? &art[side] : nullptr;
    const u32 tick = b ? b->clock.tick : 0;
    mivo_attack_stage_init(s->attacks, s->dancer_id, arts, tick);
    return true;
}

// Clearing the pointer makes a second call harmless and turns the step, draw and event functions
// into no-ops until the next start.
void mivo_setup_attacks_free(mivo_battle_setup *s) {
    if (!s || !s->attacks) return;
    mivo_attack_stage_free(s->attacks);
    delete s->attacks;
    s->attacks = nullptr;
}

// Builds a fresh world for one call into the attack stage. Unlike its callers it does not check s,
// so they must do so first.
void mivo_setup_attack_world(mivo_battle_setup *s, mivo_battle_state *b, bool between, f32 blend,
                             mivo_attack_world *w) {
    *w = mivo_attack_world{};
    // Overwrites the shared record, so hooks of a world built earlier now reach this set-up and
    // battle. Finish with one world before building the next.
    g_user = hook_user{s, b};
    mivo_scene *sc = s->scene;
    w->scene = sc;
    w->battle = b;
    w->tick = b ? b->clock.tick : 0;
    w->shown = shown(s);
    for (int side = 0; side < 2; side++) {
        w->loaded[side] = sc && side < sc->actor_count && sc->actors[side].mesh.node_count > 0;
        w->attack_tex[side] = s->attack_tex[side];
        w->atlas_tex[side] = sc ? sc->actors[side].texture : 0;
    }
    // The id is tested first because -1 means no stage, and the divisor must not be looked up for
    // it.
    w->small_world = s->stage_id >= 0 && mivo_stage_world_div(s->stage_id) > 1;
    w->smooth_props = sc && sc->smooth_props;
    w->between = between;
    w->blend = blend;
    w->x_origin = s->r ? mivo_gfx_origin_x(s->r) : 0;
    w->companion = hook_companion;
    w->blinks = hook_blinks;
    w->cue = hook_cue;
    w->voice = hook_voice;
    w->comp_pin = hook_pin;
    w->ghost_save = hook_ghost_save;
    w->ghost_pose = hook_ghost_pose;
    w->ghost_restore = hook_ghost_restore;
    w->common_tex = s->common_tex;
    w->user = &g_user;
}

// How far the drawn moment lies between the attack stage's current frame and the one computed
// ahead, from 0 to 1. On whole ticks it answers 0 unless smooth props are on.
f32 mivo_setup_attack_blend(const mivo_battle_setup *s, u32 tick, f32 sub) {
    if (!s || !s->attacks || (sub <= 0 && !(s->scene && s->scene->smooth_props))) return 0;
    const f32 span = s->attacks->ahead_span >= 1 ? (f32)s->attacks->ahead_span : 2.0f;
    // With frame_tick 100, tick 101, sub 0.5 and a span of 2 this gives 1.5 / 2 = 0.75. The signed
    // cast turns a tick before the frame into a small negative number, which clamps to 0, instead
    // of a huge one.
    const f32 c = (sub + (f32)(s32)(tick - s->attacks->frame_tick)) / span;
    return std::clamp(c, 0.0f, 1.0f);
}

// Turns the short way round a circle of 4096 units. From 4000 to 100 the difference is 196, so
// half way is 4098: the result is not wrapped back into one turn. An exact half turn goes
// backwards.
s32 mivo_prop_angle_lerp(s32 from, s32 to, f32 w) {
    s32 diff = (to - from) & 4095;
    if (diff >= 2048) diff -= 4096;
    return from + (s32)std::lround((f32)diff * w);
}

void mivo_setup_attack_props(mivo_battle_setup *s, const mivo_battle_state *b, f32 sub) {
    if (!s || !s->attacks || !s->scene) return;
    mivo_attack_stage *st = s->attacks;
    const f32 c = mivo_setup_attack_blend(s, b ? b->clock.tick : 0, sub);
    // The difference is taken in f64 so that two distant s32 values cannot overflow.
    auto move = [](s32 from, s32 to, f32 w) { return from + (s32)std::lround(((f64)to - from) * w); };
    for (int side = 0; side < 2 && side < s->scene->actor_count; side++) {
        const mivo_attack *from = &st->attack[side], *to = &st->next[side];
        f32 w = c;
        const mivo_attack &mid = st->mid[side];
        // The middle sample splits the span into two straight pieces: c 0.25 is half way from the
        // current frame to mid, c 0.75 half way from mid to next. It is used only when both props
        // are on or off as in the current frame; otherwise the blend runs straight to next.
        if (st->mid_ok && mid.prop_on == from->prop_on && mid.prop2_on == from->prop2_on) {
            if (c < 0.5f) {
                to = &mid;
                w = 2 * c;
            } else {
                from = &mid;
                w = 2 * c - 1;
            }
        }
        mivo_actor &a = s->scene->actors[side];
        // The starting values are written first on every call, so blends never build on an earlier
        // blend and a prop that is not blended still gets its frame's values.
        memcpy(a.prop_pos, from->prop_pos, sizeof a.prop_pos);
        memcpy(a.prop_scale, from->prop_scale, sizeof a.prop_scale);
        memcpy(a.prop_rot, from->prop_rot, sizeof a.prop_rot);
        memcpy(a.prop2_pos, from->prop2_pos, sizeof a.prop2_pos);
        memcpy(a.prop2_scale, from->prop2_scale, sizeof a.prop2_scale);
        if (!(c > 0) || !st->next_ok[side]) continue;
        // A prop missing at either end has no meaningful path between them, so it holds the
        // starting values.
        if (from->prop_on && to->prop_on)
            for (int k = 0; k < 3; k++) {
                a.prop_pos[k] = move(from->prop_pos[k], to->prop_pos[k], w);
                a.prop_scale[k] = move(from->prop_scale[k], to->prop_scale[k], w);
                a.prop_rot[k] = (s16)mivo_prop_angle_lerp(from->prop_rot[k], to->prop_rot[k], w);
            }
        if (from->prop2_on && to->prop2_on)
            for (int k = 0; k < 3; k++) {
                a.prop2_pos[k] = move(from->prop2_pos[k], to->prop2_pos[k], w);
                a.prop2_scale[k] = move(from->prop2_scale[k], to->prop2_scale[k], w);
            }
    }
}

// Advances the attacks by one step; the blend is 0 because stepping works on whole frames, not on
// a drawn moment between them.
void mivo_setup_step_attacks(mivo_battle_setup *s, mivo_battle_state *b, bool between) {
    if (!s || !s->attacks || !s->scene) return;
    mivo_attack_world w;
    mivo_setup_attack_world(s, b, between, 0, &w);
    mivo_attack_step(s->attacks, &w);
}

void mivo_setup_draw_attacks(mivo_battle_setup *s, mivo_renderer *r, mivo_battle_state *b) {
    if (!s || !s->attacks || !r || !shown(s)) return;
    const f32 sub = b ? b->render_sub : 0;
    mivo_attack_world w;
    mivo_setup_attack_world(s, b, s->draws_between, mivo_setup_attack_blend(s, b ? b->clock.tick : 0, sub), &w);
    // The common sheet is uploaded the first time an attack that may draw from it is running.
    for (int side = 0; side < 2 && !w.common_tex; side++)
        if (s->attack_tex[side] && mivo_attack_active(&s->attacks->attack[side]))
            w.common_tex = mivo_setup_attack_common_texture(s);
    mivo_attack_stage_draw(s->attacks, &w, r);
}

bool mivo_setup_attack_event(mivo_battle_setup *s, mivo_battle_state *b, int side, int arg, int timer) {
    if (!s || !s->attacks || !s->scene) return false;
    mivo_attack_world w;
    mivo_setup_attack_world(s, b, s->draws_between, 0, &w);
    return mivo_attack_stage_event(s->attacks, &w, side, arg, timer);
}

// Hands a clip's attack events and then its hand commands to the attack stage. The hand commands
// go through even when the attack events are held back, as in practice or with the dancers hidden.
void mivo_setup_attack_clip_events(mivo_battle_setup *s, mivo_battle_state *b, int side) {
    if (!s || !s->attacks || !s->scene || side < 0 || side > 1) return;
    mivo_actor &a = s->scene->actors[side];
    mivo_attack_world w;
    mivo_setup_attack_world(s, b, s->draws_between, 0, &w);
    if (a.attack_count > 0 && b && !b->practice && !s->dview && w.shown) {
        const mivo_battle_dancer &d = b->dancer[side];
        // The ticks left in the clip from the next even tick, at least 1.
        const s64 left = (s64)d.start_tick + d.length - (s64)((b->clock.tick + 1) & ~1u);
        // A clip starting at 100 with length 30 has 18 ticks left at tick 111, counted from 112. A
        // clip already over gives 1, and the 64-bit sum is cut to what an int holds.
        const int timer = (int)std::clamp<s64>(left, 1, 0x7FFFFFFF);
        for (int i = 0; i < a.attack_count && i < MIVO_ACTOR_ATTACKS; i++)
            mivo_attack_stage_event(s->attacks, &w, side, a.attacks[i], timer);
    }
    for (int i = 0; i < a.hand_cmd_count && i < MIVO_ACTOR_HAND_CMDS; i++)
        mivo_attack_stage_hand(s->attacks, &w, side, a.hand_cmds[i]);
}
