// attack.cpp -- attack records, dancer bodies with their point cache, the two-tick stepping with
// look-ahead, and the drawing of the effects' quads with sub-pixel corners.
#include "stagescript/attack.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include "battle/dancer.h"
#include "battle/tick.h"
#include "game/battle.h"
#include "gfx/gfx.h"
#include "model/scene.h"
#include "script/content.h"
#include "stagescript/effect.h"
#include "util/math.h"

namespace {

// Semi-transparency modes 0..3 to blends.
const mivo_blend ABR[4] = {MIVO_BLEND_AVG, MIVO_BLEND_ADDITIVE, MIVO_BLEND_SUBTRACTIVE, MIVO_BLEND_QUARTER};
// Quad corner of each polygon corner: quads are stored row by row, polygons go round.
const int CORNER[4] = {0, 1, 3, 2};

s32 round_s32(f32 v) { return mivo_trunc_s32(v < 0 ? v - 0.5f : v + 0.5f); }

// ---- Body operations ---------------------------------------------------------------------------

mivo_attack_point *cache_find(mivo_attack_stage *st, const mivo_attack_body_user *u, int node, const s16 v[3]) {
    // An entry is keyed by actor, companion flag, node and the exact offset, so two offsets on the
    // same node keep separate motion histories.
    for (mivo_attack_point &e : st->points)
        if (e.used && e.actor == u->actor && e.companion == u->companion && e.node == node && e.v[0] == v[0] &&
            e.v[1] == v[1] && e.v[2] == v[2])
            return &e;
    return nullptr;
}

// A free entry, else the one with the oldest frame.
mivo_attack_point *cache_take(mivo_attack_stage *st) {
    mivo_attack_point *old = &st->points[0];
    for (mivo_attack_point &e : st->points) {
        if (!e.used) return &e;
        // The strict comparison keeps the earliest entry among equally old ones. A reused entry
        // loses its motion history, as the caller overwrites it whole.
        if (e.frame < old->frame) old = &e;
    }
    return old;
}

// Finds a node's point in the scene, rounded to whole units. What happens next depends on the user
// record: frame 0 leaves the cache alone, a look-ahead only reads it, and a real step stores the
// point so that a following look-ahead can extend its motion.
bool body_point(void *user, int node, const s16 off[3], s32 out[3]) {
    mivo_attack_body_user *u = (mivo_attack_body_user *)user;
    if (!u || !u->sc) return false;
    vec3 p;
    vec3 m = v3(off[0], off[1], off[2]);
    bool ok = u->companion ? mivo_scene_companion_point(u->sc, u->actor, node, m, &p)
                           : mivo_scene_node_point(u->sc, u->actor, node, m, &p);
    if (!ok) return false;
    s32 now[3] = {round_s32(p.x), round_s32(p.y), round_s32(p.z)};
    memcpy(out, now, sizeof now);
    if (!u->frame || !u->st) return true;
    mivo_attack_point *e = cache_find(u->st, u, node, off);
    if (u->ahead) {
        // A skeleton not posed ahead stands still: one step of its last motion instead.
        if (!u->posed_ahead && e && e->frame == u->frame && e->has_prev)
            for (int k = 0; k < 3; k++) out[k] = (s32)((u32)e->now[k] * 2u - (u32)e->prev[k]);
        return true;
    }
    if (e) {
        // Only a point asked for in the directly preceding step has a usable previous position. A
        // second request within the same step takes neither branch and so keeps prev; after a gap
        // of a step or more prev is too old, and has_prev is dropped.
        if (e->frame + 1 == u->frame) {
            memcpy(e->prev, e->now, sizeof e->prev);
            e->has_prev = true;
        } else if (e->frame != u->frame) {
            e->has_prev = false;
        }
    } else {
        e = cache_take(u->st);
        *e = mivo_attack_point{};
        e->used = true;
        e->actor = (s8)u->actor;
        e->companion = u->companion;
        e->node = (s16)node;
        memcpy(e->v, off, sizeof e->v);
    }
    memcpy(e->now, now, sizeof now);
    e->frame = u->frame;
    return true;
}

// Looks up the node that stands for the hand under `parent`, from the actor's rig when that is on,
// else from hand_alt. The answer is 0 for a companion, an actor or parent out of range, or a rig
// entry with a negative child.
int body_hand(void *user, int parent) {
    const mivo_attack_body_user *u = (const mivo_attack_body_user *)user;
    if (!u || !u->sc || u->companion || u->actor < 0 || u->actor >= MIVO_SCENE_ACTORS || parent < 0 || parent > 127)
        return 0;
    const mivo_actor &a = u->sc->actors[u->actor];
    if (a.rig_on) return a.rig[parent].child < 0 ? 0 : a.rig[parent].child;
    return a.hand_alt[parent];
}

// Takes a world point into the camera's space with the scene's current view matrix, rounded to
// whole units; out is left untouched when there is no scene.
bool body_to_view(void *user, const s32 world[3], s32 out[3]) {
    const mivo_attack_body_user *u = (const mivo_attack_body_user *)user;
    if (!u || !u->sc) return false;
    vec3 v = mat_transform_point(u->sc->cam.view, v3((f32)world[0], (f32)world[1], (f32)world[2]));
    out[0] = round_s32(v.x), out[1] = round_s32(v.y), out[2] = round_s32(v.z);
    return true;
}

// ---- Projection for drawing --------------------------------------------------------------------

struct proj_user {
    mivo_scene *sc;
    mivo_attack_stage *st;
    // Taken off every projected x, so quads are held relative to this origin; submit adds it back.
    int ox;
};

// The point through the scene's chosen projection; its depth is its distance in front of the
// camera.
bool project_at(const proj_user *u, const mat4 *view, vec3 p, s32 *sx, s32 *sy, s32 *otz) {
    // Fails when the scene has no projection, when the point is behind the camera, or when its
    // quartered depth comes to 0. In that last case the outputs have been written already, so
    // callers must go by the result.
    const mivo_projection &pr = u->sc->projection;
    if (!pr.project) return false;
    mivo_projected o{};
    const f32 depth = mivo_projection_project_depth(&pr, view, p, &o);
    if (o.behind) return false;
    s32 rx = round_s32(o.x), ry = round_s32(o.y);
    // A point far off the view rounds to the end of the range; the origin must not wrap it round.
    *sx = (s32)std::clamp<s64>((s64)rx - u->ox, INT32_MIN, INT32_MAX);
    *sy = ry;
    // While recording, what rounding took away is kept beside the whole pixel it led to: 100.3 is
    // stored as pixel 100 (less the origin) with 0.3. quad_parts finds it again by that pixel.
    // Once the list is full, further points go unrecorded and their quads can only stay on whole
    // pixels or borrow another point's remainder.
    mivo_attack_stage *st = u->st;
    if (st->recording && st->part_count < MIVO_ATTACK_PARTS)
        st->parts[st->part_count++] = {(s16)*sx, (s16)*sy, o.x - (f32)rx, o.y - (f32)ry};
    *otz = mivo_trunc_s32(0.25f * depth);
    // Depths under 4 truncate to 0 here: 3.9 gives 0.975, hence 0, and the point counts as not
    // drawable.
    return *otz > 0;
}

bool attack_project(void *user, const s32 w[3], s32 *sx, s32 *sy, s32 *otz) {
    const proj_user *u = (const proj_user *)user;
    return project_at(u, &u->sc->cam.view, v3((f32)w[0], (f32)w[1], (f32)w[2]), sx, sy, otz);
}

// The point is in camera space already, so the identity stands in for the view matrix and the
// camera is not applied twice.
bool attack_project_view(void *user, const s32 v[3], s32 *sx, s32 *sy, s32 *otz) {
    const proj_user *u = (const proj_user *)user;
    mat4 id = mat_identity();
    return project_at(u, &id, v3((f32)v[0], (f32)v[1], (f32)v[2]), sx, sy, otz);
}

// The float corners of n quads from the recorded remainders.
void quad_parts(const mivo_attack_stage *st, const mivo_attack_quad *q, int n, f32 (*f)[4][2]) {
    // Must stay a power of two, since slot() masks with HASH - 1. The chains hold s16 indices with
    // -1 as their end, so MIVO_ATTACK_PARTS may not exceed 32768.
    enum { HASH = 2048 };
    s16 head[HASH];
    s16 next[MIVO_ATTACK_PARTS];
    std::fill(head, head + HASH, (s16)-1);
    auto slot = [](s16 x, s16 y) { return (unsigned)(((u16)x * 31u) ^ ((u16)y * 131u)) & (HASH - 1); };
    // Chains keep the first recorded point first.
    for (int i = st->part_count - 1; i >= 0; i--) {
        unsigned h = slot(st->parts[i].x, st->parts[i].y);
        next[i] = head[h];
        head[h] = (s16)i;
    }
    for (int i = 0; i < n; i++) {
        // Set when at least one corner sits exactly on a recorded point, even one with a remainder
        // of zero; that rules out the centre search below.
        bool any = false;
        for (int k = 0; k < 4; k++) {
            f32 dx = 0, dy = 0;
            // Different pixels can share a slot, so the coordinates are compared again along the
            // chain. A corner without a match keeps its whole pixel.
            for (int j = head[slot(q[i].x[k], q[i].y[k])]; j >= 0; j = next[j])
                if (st->parts[j].x == q[i].x[k] && st->parts[j].y == q[i].y[k]) {
                    dx = st->parts[j].dx, dy = st->parts[j].dy, any = true;
                    break;
                }
            f[i][k][0] = q[i].x[k] + dx;
            f[i][k][1] = q[i].y[k] + dy;
        }
        if (any) continue;
        // No corner was projected itself, as with a quad spread around one projected point. The
        // recorded point nearest the corners' mean, at most 1 pixel off on either axis, then moves
        // the quad as a whole: corners at x 90 and 110 have the mean 100, and a point recorded at
        // 100 with 0.3 shifts all four by 0.3, which keeps the shape.
        f32 cx = (q[i].x[0] + q[i].x[1] + q[i].x[2] + q[i].x[3]) / 4.0f;
        f32 cy = (q[i].y[0] + q[i].y[1] + q[i].y[2] + q[i].y[3]) / 4.0f;
        int best = -1;
        f32 bd = 0;
        for (int j = 0; j < st->part_count; j++) {
            f32 d = std::max(std::fabs(st->parts[j].x - cx), std::fabs(st->parts[j].y - cy));
            // On equal distances the later recorded point wins, unlike the corner search, where
            // the first one does.
            if (d <= 1.0f && (best < 0 || d <= bd)) best = j, bd = d;
        }
        if (best < 0) continue;
        for (int k = 0; k < 4; k++) f[i][k][0] += st->parts[best].dx, f[i][k][1] += st->parts[best].dy;
    }
}

// Two quads may be blended only if they agree in texture source, colour mode, blend and palette
// row; these cannot be interpolated, and a mixture would show one quad's texture at the other's
// place.
bool same_kind(const mivo_attack_quad &a, const mivo_attack_quad &b) {
    return a.flat == b.flat && a.rgb == b.rgb && a.atlas == b.atlas && a.common == b.common && a.frame == b.frame &&
           a.abr == b.abr && a.row == b.row;
}

s32 lerp_i(s32 a, s32 b, f32 t) { return round_s32((f32)a + ((f32)b - (f32)a) * t); }
f32 lerp_f(f32 a, f32 b, f32 t) { return a + (b - a) * t; }

// A body for the step being taken (`stepped`: its points go through the point cache under the
// step's frame) or for an event or hand command between steps (frame 0: points as posed now,
// so the step's cache keeps the last step's point as the previous one).
bool fill_body(const mivo_attack_world *w, mivo_attack_stage *st, int side, int slot, bool ahead, bool ghost,
               bool stepped, mivo_attack_body *out) {
    const mivo_battle_state *b = w->battle;
    // Without a battle the dancer is -1, which leaves the body with the default nodes and traits.
    int dancer = b ? (int)b->ctx.moveset[side] : -1;
    mivo_attack_body_user *u = &st->users[slot];
    *out = mivo_attack_body_of(w, side, dancer, u);
    // These fields are set after mivo_attack_body_of because that call resets the user record.
    u->st = st;
    u->ahead = ahead;
    u->posed_ahead = ghost;
    // The 1 added keeps a step at tick 0 from getting frame 0, which means uncached. Steps are two
    // ticks apart, so neighbouring steps get neighbouring frames: ticks 10 and 12 give 6 and 7, as
    // body_point's test for the preceding step needs.
    u->frame = stepped ? st->attack_tick / 2 + 1 : 0;
    return true;
}

// Null without a battle; callers hand it on as it is or test it first.
mivo_rng *battle_rng(const mivo_attack_world *w) { return w->battle ? &w->battle->ctx.rng : nullptr; }

// What a step's effect asks of the dancers: cues, props, deformation, pins and voices.
void apply(mivo_attack_stage *st, const mivo_attack_world *w, int side) {
    // Runs right after the side's mivo_attack_frame, which cleared the cues, voices and pins of
    // the step before, so each request is passed on once.
    mivo_attack *a = &st->attack[side];
    int other = 1 - side;
    for (int i = 0; i < a->cue_count; i++)
        if (w->cue) w->cue(w->user, a->cues[i], a->cue_slots[i]);
    mivo_scene *sc = w->scene;
    if (sc) {
        mivo_actor &me = sc->actors[side];
        me.prop_on = a->prop_on;
        memcpy(me.prop_pos, a->prop_pos, sizeof me.prop_pos);
        memcpy(me.prop_scale, a->prop_scale, sizeof me.prop_scale);
        memcpy(me.prop_rot, a->prop_rot, sizeof me.prop_rot);
        me.prop2_on = a->prop2_on;
        memcpy(me.prop2_pos, a->prop2_pos, sizeof me.prop2_pos);
        memcpy(me.prop2_scale, a->prop2_scale, sizeof me.prop2_scale);
        // The deformation goes to the scene's actor here and to the battle's dancer below, and
        // both are held back while the other dancer is not loaded.
        if (a->other_deformed && w->loaded[other]) {
            mivo_actor &v = sc->actors[other];
            v.deformed = true, v.scale_z = a->other_z, v.squash = a->other_squash;
        }
        if (a->other2_deformed && sc->companion[other].mesh.node_count > 0) {
            mivo_actor &v = sc->companion[other];
            v.deformed = true, v.scale_z = a->other2_z, v.squash = a->other2_squash;
        }
    }
    if (w->battle) {
        if (a->other_deformed && w->loaded[other]) mivo_battle_set_scale_z(w->battle, other, a->other_z, false);
        mivo_battle_dancer &d = w->battle->dancer[other];
        // Pin 1 lifts the follow radius to the largest integer and pin 2 puts it back from
        // follow_radius2; 0 means the step asked for nothing and leaves the radius as it was.
        if (a->pin[0] == 1) d.follow_radius = INT_MAX;
        if (a->pin[0] == 2) d.follow_radius = d.follow_radius2;
    }
    // pin[1] uses the same codes for the companion: 1 is handed on as true, 2 as false, and 0
    // makes no call.
    if ((a->pin[1] == 1 || a->pin[1] == 2) && w->comp_pin) w->comp_pin(w->user, other, a->pin[1] == 1);
    for (int i = 0; i < a->voice_op_count; i++)
        if (w->voice) w->voice(w->user, a->voice_ops[i].slot, a->voice_ops[i].vol_l, a->voice_ops[i].vol_r);
}

// Turns one quad into a polygon. Positions come from the float corners f, not from q.x and q.y;
// colours, texture coordinates and depth come from the quad.
void submit(const mivo_attack_world *w, mivo_renderer *r, int side, const mivo_attack_quad &q, const f32 (&f)[4][2],
            bool exact) {
    mivo_poly p{};
    p.nverts = 4;
    for (int j = 0; j < 4; j++) {
        int c = CORNER[j];
        f32 x = f[c][0], y = f[c][1];
        // Without exact corners the blended floats are put back on whole pixels.
        if (!exact) x = (f32)round_s32(x), y = (f32)round_s32(y);
        p.x[j] = x + (f32)w->x_origin;
        p.y[j] = y;
        // A frame quad samples the picture itself, so its u gets the same origin shift as its x;
        // the other quads' coordinates lie within a sheet and need none.
        if (q.frame) {
            p.u[j] = (f32)(q.fu[c] + w->x_origin);
            p.v[j] = (f32)q.fv[c];
        } else {
            p.u[j] = q.u[c];
            p.v[j] = q.v[c];
        }
        if (q.rgb)
            p.r[j] = q.col[c][0], p.g[j] = q.col[c][1], p.b[j] = q.col[c][2];
        else
            p.r[j] = p.g[j] = p.b[j] = q.shade[c];
        // All corners share the quad's one depth, so the polygon lies flat towards the camera.
        p.depth[j] = mivo_attack_depth(q.otz);
    }
    // The order matters when several flags are set: frame goes before flat, flat before atlas,
    // atlas before common, and the side's own sheet is the last resort.
    if (q.frame)
        p.texture = MIVO_TEX_PICTURE;
    else if (q.flat)
        p.texture = 0;
    else if (q.atlas)
        p.texture = w->atlas_tex[side];
    else if (q.common)
        p.texture = w->common_tex;
    else
        p.texture = w->attack_tex[side];
    if (!q.frame && !q.flat && !p.texture) return;  // its sheet is missing
    p.clut_row = q.row;
    // A negative mode is opaque. The mask keeps any other value inside ABR's four entries: 5
    // becomes 1, additive.
    p.blend = q.abr < 0 ? MIVO_BLEND_OPAQUE : ABR[q.abr & 3];
    p.double_sided = true;
    mivo_gfx_submit(r, &p);
}

}  // namespace

// ---- Attack records ----------------------------------------------------------------------------

void mivo_attack_init(mivo_attack *a, int dancer, int side) {
    // The record is overwritten without being freed, so one that may hold an effect has to go
    // through mivo_attack_free first, as mivo_attack_stage_init sees to.
    if (!a) return;
    *a = mivo_attack{};
    a->dancer = dancer;
    a->side = side;
    const mivo_char_def *def = mivo_content_character_id(dancer);
    if (def && def->attack_effect.script[0]) mivo_effect_make(a, def->attack_effect.script, def->code);
}

void mivo_attack_free(mivo_attack *a) { mivo_effect_free(a); }

void mivo_attack_copy(mivo_attack *dst, const mivo_attack *src) {
    if (!dst || !src || dst == src) return;
    *dst = *src;
    mivo_effect_copy(dst, src);
}

bool mivo_attack_active(mivo_attack *a) { return a && a->scripted && mivo_effect_active(a); }

int mivo_attack_event(mivo_attack *a, const mivo_attack_layout *art, int code, int timer, const s32 *own,
                      const s32 *other, s32 other_scale, bool small_world, const mivo_attack_body *body,
                      const mivo_attack_body *other_body, mivo_rng *rng) {
    return mivo_effect_event(a, art, code, timer, own, other, other_scale, small_world, body, other_body, rng);
}

// Runs one stretch of dt ticks. The requests of the previous call are cleared first, even when dt
// is 0, or apply would play the same cues and voices again.
void mivo_attack_frame(mivo_attack *a, int dt, mivo_rng *rng, bool small_world, const mivo_attack_body *body,
                       const mivo_attack_body *other) {
    if (!a) return;
    a->cue_count = 0;
    a->voice_op_count = 0;
    a->pin[0] = a->pin[1] = 0;
    if (dt > 0) mivo_effect_frame(a, dt, rng, small_world, body, other);
}

int mivo_attack_draw(mivo_attack *a, const mivo_attack_layout *art, mivo_attack_project_fn project,
                     mivo_attack_project_fn project_view, void *user, mivo_attack_quad *out, int max) {
    // The layout is only checked for being there; the drawing itself works from the attack and the
    // two projections.
    if (!art || !project) return 0;
    return mivo_effect_draw(a, project, project_view, user, out, max);
}

void mivo_attack_hand_command(mivo_attack *a, const mivo_attack_layout *art, int cmd, const mivo_attack_body *body,
                              mivo_rng *rng) {
    mivo_effect_hand(a, art, cmd, body, rng);
}

// ---- Bodies ------------------------------------------------------------------------------------

void mivo_attack_body_traits(mivo_attack_body *body, int dancer) {
    // Every trait has a fallback of 0 or false, so an unknown or negative dancer gives a plain
    // body instead of one left over from an earlier use.
    const mivo_char_def *def = dancer >= 0 ? mivo_content_character_id(dancer) : nullptr;
    body->pair_shift = def && def->couple.on ? def->couple.pair_shift : 0;
    body->beam_ground = def && def->target.beam_ground;
    body->squash_companion = def && def->target.squash_companion;
    for (int k = 0; k < 3; k++) body->head_offset[k] = def ? def->target.head_offset[k] : 0;
    body->prop_scale_add = def ? def->target.prop_scale_add : 0;
    body->squash_floor = def ? def->target.squash_floor : 0;
    // The companion names its rig, which is a character entry of its own, and that entry's scale
    // becomes companion_z. It stays 0 when there is no companion or the rig is not found.
    const mivo_char_def *rig = def && def->companion.on ? mivo_content_character(def->companion.rig) : nullptr;
    body->companion_z = rig ? rig->scale : 0;
}

// The body keeps a pointer to `user`, which must therefore outlive it; fill_body passes records
// held in the stage. Until its frame is set, a body reads points as posed and leaves the cache
// alone.
mivo_attack_body mivo_attack_body_of(const mivo_attack_world *w, int side, int dancer, mivo_attack_body_user *user) {
    mivo_attack_body b{};
    *user = mivo_attack_body_user{};
    user->sc = w->scene;
    user->actor = side;
    b.point = body_point;
    b.hand = body_hand;
    b.to_view = body_to_view;
    b.user = user;
    const mivo_char_def *def = dancer >= 0 ? mivo_content_character_id(dancer) : nullptr;
    // A node of 0 in the definition counts as not given, so the head falls back to 12 and the
    // chest to 8.
    b.head = def && def->head_nodes[0] ? def->head_nodes[0] : 12;
    b.chest = def && def->head_nodes[1] ? def->head_nodes[1] : 8;
    // Without a battle the position, home, scale, flags and countdown stay zero.
    if (w->battle && side >= 0 && side < 2) {
        const mivo_battle_dancer &d = w->battle->dancer[side];
        memcpy(b.pos, d.pos, sizeof b.pos);
        memcpy(b.home, d.home, sizeof b.home);
        b.scale = d.scale;
        b.flags = w->battle->ctx.ps[side].flags;
        b.countdown = w->battle->ctx.ps[side].countdown;
    }
    b.dancer = dancer;
    mivo_attack_body_traits(&b, dancer);
    return b;
}

// ---- The round's attacks -----------------------------------------------------------------------

void mivo_attack_stage_init(mivo_attack_stage *st, const int dancer[2], const mivo_attack_layout *art[2], u32 tick) {
    if (!st) return;
    // The old effects are freed before the memset wipes the records that hold them. The stage must
    // therefore be zeroed or initialised before its first call here, because the free reads it.
    mivo_attack_stage_free(st);
    memset((void *)st, 0, sizeof *st);
    for (int side = 0; side < 2; side++) {
        if (art && art[side]) st->art[side] = *art[side], st->has_art[side] = true;
        mivo_attack_init(&st->attack[side], dancer ? dancer[side] : -1, side);
        // The look-ahead records get only their side; mivo_attack_ahead fills the rest by copying
        // the real attack.
        st->next[side].side = st->mid[side].side = side;
    }
    // Steps are two ticks long and stand on even ticks: a start at 7 is set to 6.
    st->attack_tick = tick & ~1u;
    // gate_tick marks how far the gate bits have been gathered, so one tick before the start
    // leaves the starting tick to the first step.
    st->gate_tick = tick - 1;
}

void mivo_attack_stage_free(mivo_attack_stage *st) {
    if (!st) return;
    for (int side = 0; side < 2; side++) {
        mivo_attack_free(&st->attack[side]);
        mivo_attack_free(&st->next[side]);
        mivo_attack_free(&st->mid[side]);
    }
    // With these cleared, drawing does not blend towards records that have just been freed.
    st->next_ok[0] = st->next_ok[1] = st->mid_ok = false;
}

// Runs a copy of the side's attack dt ticks on from the last real step, into dst. Bodies use slots
// 2, 3 and 6 of the stage's users, apart from 0, 1, 4 and 5 of the real step, whose records the
// attacks may still point to.
void mivo_attack_ahead(mivo_attack_stage *st, const mivo_attack_world *w, int side, mivo_attack *dst, int dt,
                       bool ghost) {
    int victim = w->battle && w->battle->ctx.self_attack ? side : 1 - side;
    mivo_attack_body body, target;
    fill_body(w, st, side, 2, true, ghost, true, &body);
    fill_body(w, st, victim, 3, true, ghost, true, &target);
    mivo_attack_copy(dst, &st->attack[side]);
    // Set after the copy, which would otherwise bring back the real step's companion body.
    dst->other2_on = w->companion && w->companion(w->user, victim, &dst->other2, &st->users[6]);
    // The look-ahead runs on copies: the battle's generator and the scripts' own stay put.
    mivo_rng copy{};
    if (mivo_rng *real = battle_rng(w)) copy = *real;
    mivo_rng *shared = mivo_effect_shared_rng();
    // Both the battle's and the shared generator are stood in for by one local copy. The shared
    // pointer has to be put back before returning, since the copy ends with this function; a null
    // one stays null.
    mivo_effect_set_shared_rng(shared ? &copy : nullptr);
    mivo_effect_set_ahead(true);
    mivo_attack_frame(dst, dt, &copy, w->small_world, &body, &target);
    mivo_effect_set_ahead(false);
    mivo_effect_set_shared_rng(shared);
}

void mivo_attack_step(mivo_attack_stage *st, const mivo_attack_world *w) {
    if (!st || !w) return;
    // An odd tick waits for its partner: with attack_tick at 10 and the clock at 15 the target is
    // 14, so steps are taken to 12 and 14, and tick 15 belongs to the step reaching 16.
    u32 target = w->tick & ~1u;
    for (int steps = 0; w->shown && st->attack_tick < target && steps < MIVO_ATTACK_STEPS; steps++) {
        st->attack_tick += 2;
        // The bits of every tick this step covers: steps run once a picture, and a beat or a
        // confirm on a tick run between two pictures reaches the effect all the same.
        const u32 gate = w->battle ? mivo_battle_gate_over(w->battle, st->gate_tick, st->attack_tick) : 0;
        st->gate_tick = st->attack_tick;
        for (int side = 0; side < 2; side++)
            if (w->blinks) w->blinks(w->user, side);
        // Each side's bodies are filled just before its own frame, so side 1 already sees what
        // side 0's apply changed in the battle. Filling them all beforehand would alter the
        // result.
        for (int side = 0; side < 2; side++) {
            int victim = w->battle && w->battle->ctx.self_attack ? side : 1 - side;
            mivo_attack_body body, other;
            fill_body(w, st, side, 0, false, false, true, &body);
            fill_body(w, st, victim, 1, false, false, true, &other);
            mivo_attack *a = &st->attack[side];
            a->gate = gate;
            a->other2_on = w->companion && w->companion(w->user, victim, &a->other2, &st->users[4 + side]);
            mivo_attack_frame(a, 2, battle_rng(w), w->small_world, &body, &other);
            apply(st, w, side);
        }
        // Asked once both sides have stepped; a side whose attack has ended gets no look-ahead and
        // is drawn without blending.
        for (int side = 0; side < 2; side++) st->next_ok[side] = mivo_attack_active(&st->attack[side]);
        st->mid_ok = false;
        st->frame_tick = st->attack_tick;
        // The look-ahead reaches two ticks on, or one when smooth_props is set and between is not.
        st->ahead_span = w->between ? 2 : 2 - (w->smooth_props ? 1 : 0);
        // Only the last step's look-ahead is ever drawn, and a look-ahead changes nothing real,
        // so a backlog looks ahead once.
        bool last = st->attack_tick >= target || steps == MIVO_ATTACK_STEPS - 1;
        if (last && (st->next_ok[0] || st->next_ok[1])) {
            // Posing ahead needs both dancers loaded and all three callbacks, since a pose that
            // cannot be restored would stay in the scene.
            bool ghost = w->smooth_props && w->loaded[0] && w->loaded[1] && w->ghost_save && w->ghost_pose &&
                         w->ghost_restore;
            if (ghost) w->ghost_save(w->user);
            // With a span of 2 and posing, k = 1 fills mid one tick on and k = 2 fills next two
            // ticks on, both starting from the real record. Without posing only next is made, and
            // mid_ok stays false.
            for (int k = 1; k <= st->ahead_span; k++) {
                if (ghost) w->ghost_pose(w->user, k);
                for (int side = 0; side < 2; side++) {
                    if (!st->next_ok[side]) continue;
                    if (k == st->ahead_span) {
                        mivo_attack_ahead(st, w, side, &st->next[side], st->ahead_span, ghost);
                    } else if (ghost) {
                        mivo_attack_ahead(st, w, side, &st->mid[side], k, ghost);
                        st->mid_ok = true;
                    }
                }
            }
            if (ghost) w->ghost_restore(w->user);
        }
    }
    // Ticks skipped (a backlog beyond the steps' limit, hidden dancers) hand their bits to no
    // step; a clock put back (the console hold's end) is followed from where it stands.
    if (st->attack_tick != target) st->gate_tick = target;
    // Ticks that were not stepped are dropped here, not made up on a later call.
    st->attack_tick = target;
}

// Gives an event to the side's attack at once, between steps; false means the arguments were
// unusable or the attack has no script. The bodies are unstepped, so the point cache keeps the
// history the next step relies on.
bool mivo_attack_stage_event(mivo_attack_stage *st, const mivo_attack_world *w, int side, int arg, int timer) {
    if (!st || !w || side < 0 || side > 1 || !st->attack[side].scripted) return false;
    int victim = w->battle && w->battle->ctx.self_attack ? side : 1 - side;
    mivo_attack_body body, other;
    fill_body(w, st, side, 0, false, false, false, &body);
    fill_body(w, st, victim, 1, false, false, false, &other);
    mivo_attack *a = &st->attack[side];
    a->other2_on = w->companion && w->companion(w->user, victim, &a->other2, &st->users[4 + side]);
    // A scale of 0, as in a body without a battle, is replaced by 132. The result is a cue to
    // play, or negative for none.
    int cue = mivo_attack_event(a, st->has_art[side] ? &st->art[side] : nullptr, arg, timer, body.pos, other.pos,
                                other.scale ? other.scale : 132, w->small_world, &body, &other, battle_rng(w));
    if (cue >= 0 && w->cue) w->cue(w->user, cue, -1);
    for (int i = 0; i < a->voice_op_count; i++)
        if (w->voice) w->voice(w->user, a->voice_ops[i].slot, a->voice_ops[i].vol_l, a->voice_ops[i].vol_r);
    // The voice requests have just been delivered; clearing them keeps another event before the
    // next step from sending them again.
    a->voice_op_count = 0;
    return true;
}

// Hands a hand command to the effect with the body as posed now. Unlike an event it does not ask
// first whether the attack is scripted.
void mivo_attack_stage_hand(mivo_attack_stage *st, const mivo_attack_world *w, int side, int cmd) {
    if (!st || !w || side < 0 || side > 1) return;
    mivo_attack_body body;
    fill_body(w, st, side, 0, false, false, false, &body);
    mivo_attack_hand_command(&st->attack[side], st->has_art[side] ? &st->art[side] : nullptr, cmd, &body,
                             battle_rng(w));
}

// ---- Drawing -----------------------------------------------------------------------------------

s32 mivo_attack_depth(s32 otz) {
    // 1364 / 4096 is about a third: 300 gives 99. The product is 64-bit so that large depths do
    // not overflow, and the result is at least 1, as small values would shift to 0 (3 gives 4092
    // >> 12).
    s64 d = ((s64)std::max<s32>(otz, 1) * 1364) >> 12;
    return (s32)std::max<s64>(1, d);
}

bool mivo_attack_same_quad(const mivo_attack_quad *a, const mivo_attack_quad *n) {
    if (a->flat != n->flat || a->atlas != n->atlas || a->common != n->common || a->frame != n->frame ||
        a->row != n->row || a->abr != n->abr || a->rgb != n->rgb)
        return false;
    s64 w = (s64)*std::max_element(a->x, a->x + 4) - *std::min_element(a->x, a->x + 4);
    s64 h = (s64)*std::max_element(a->y, a->y + 4) - *std::min_element(a->y, a->y + 4);
    // Corner 0 may move by the quad's larger side plus 64 pixels. A 20 by 30 quad has the limit
    // 94, so a move of (60, 70), squared 8500 against 8836, still counts as the same quad, while
    // (70, 70) with 9800 does not.
    s64 lim = std::max(w, h) + 64;
    s64 dx = (s64)n->x[0] - a->x[0], dy = (s64)n->y[0] - a->y[0];
    return dx * dx + dy * dy <= lim * lim;
}

// Leaves the side's quads in cur_q and their float corners in cur_f, blended towards the
// look-ahead by w->blend, and returns their number. Both buffers are shared by the two sides, so
// they must be used up before the next call.
int mivo_attack_stage_quads(mivo_attack_stage *st, const mivo_attack_world *w, int side) {
    if (!st || !w || !w->scene || !w->shown || side < 0 || side > 1) return 0;
    mivo_attack *a = &st->attack[side];
    if (!st->has_art[side] || !mivo_attack_active(a)) return 0;
    const mivo_attack_layout *art = &st->art[side];
    proj_user pu{w->scene, st, w->x_origin};
    // Remainders are recorded under the same condition that makes mivo_attack_stage_draw keep
    // exact corners; otherwise the list stays empty and the corners stay whole.
    st->recording = w->scene->projection.project_view != nullptr;
    st->part_count = 0;
    int n = mivo_attack_draw(a, art, attack_project, attack_project_view, &pu, st->cur_q, MIVO_ATTACK_QUADS);
    quad_parts(st, st->cur_q, n, st->cur_f);
    f32 t = w->blend;
    // Written as a negation so that a NaN blend also returns the unblended quads.
    if (!(t > 0) || !st->next_ok[side]) return n;
    if (t > 1) t = 1;
    int nm = 0;
    if (st->mid_ok) {
        st->part_count = 0;
        nm = mivo_attack_draw(&st->mid[side], art, attack_project, attack_project_view, &pu, st->mid_q,
                              MIVO_ATTACK_QUADS);
        quad_parts(st, st->mid_q, nm, st->mid_f);
        for (int i = 0; i < std::min(n, nm); i++)
            st->mid_use[i] = nm == n || mivo_attack_same_quad(&st->cur_q[i], &st->mid_q[i]);
    }
    // The list is emptied before each draw, as a remainder from another moment could match a pixel
    // of this one.
    st->part_count = 0;
    int nn = mivo_attack_draw(&st->next[side], art, attack_project, attack_project_view, &pu, st->next_q,
                              MIVO_ATTACK_QUADS);
    quad_parts(st, st->next_q, nn, st->next_f);
    for (int i = 0; i < std::min(n, nn); i++) {
        mivo_attack_quad &c = st->cur_q[i];
        const mivo_attack_quad &x = st->next_q[i];
        // Equal counts do not prove equal kinds, so that is tested in any case. A quad without a
        // partner is drawn as the real step left it, and look-ahead quads beyond n are not drawn.
        if (!(nn == n || mivo_attack_same_quad(&c, &x)) || !same_kind(c, x)) continue;
        for (int k = 0; k < 4; k++) {
            c.x[k] = (s16)lerp_i(c.x[k], x.x[k], t);
            c.y[k] = (s16)lerp_i(c.y[k], x.y[k], t);
            c.shade[k] = (u8)lerp_i(c.shade[k], x.shade[k], t);
            for (int ch = 0; ch < 3; ch++) c.col[k][ch] = (u8)lerp_i(c.col[k][ch], x.col[k][ch], t);
            if (c.frame) {
                c.fu[k] = (s16)lerp_i(c.fu[k], x.fu[k], t);
                c.fv[k] = (s16)lerp_i(c.fv[k], x.fv[k], t);
            }
            for (int e = 0; e < 2; e++) {
                f32 &f = st->cur_f[i][k][e];
                // With a middle picture the corner follows two straight pieces: t = 0.25 is
                // halfway from current to mid, t = 0.75 halfway from mid to next. Whole pixels,
                // colours and depth go straight from current to next.
                if (st->mid_ok && i < nm && st->mid_use[i])
                    f = t < 0.5f ? lerp_f(f, st->mid_f[i][k][e], 2 * t)
                                 : lerp_f(st->mid_f[i][k][e], st->next_f[i][k][e], 2 * t - 1);
                else
                    f = lerp_f(f, st->next_f[i][k][e], t);
            }
        }
        // A depth of 0 on either side is not blended, and the current value stands.
        if (c.otz && x.otz) c.otz = lerp_i(c.otz, x.otz, t);
    }
    return n;
}

void mivo_attack_stage_draw(mivo_attack_stage *st, const mivo_attack_world *w, mivo_renderer *r) {
    if (!st || !w || !r || !w->shown) return;
    bool exact = w->scene && w->scene->projection.project_view;
    for (int side = 0; side < 2; side++) {
        // A side without its own sheet is skipped entirely, even if its quads would draw from the
        // atlas, the common sheet or the picture.
        if (!w->attack_tex[side]) continue;
        int n = mivo_attack_stage_quads(st, w, side);
        for (int i = 0; i < n; i++) submit(w, r, side, st->cur_q[i], st->cur_f[i], exact);
    }
}
