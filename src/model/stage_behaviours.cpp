// The stage's own behaviour every battle tick.
#include "model/stage_behaviours.h"

#include <cmath>
#include <cstring>

#include "game/region.h"
#include "model/light.h"
#include "model/render_pass.h"
#include "model/stage.h"

namespace {

// The scripts run in the layer above; nothing they throw crosses into the tick.
void run_hook(mivo_battle_setup *s, mivo_battle_state *b, mivo_renderer *r, int tier, int hook) {
    if (!s->stage_scripts || !s->stage_scripts->run) return;
    try {
        s->stage_scripts->run(s, b, r, tier, hook);
    } catch (...) {
        mivo_log_at(MIVO_LOG_ERROR, "stage behaviours: hook %d failed\n", hook);
    }
}

struct fnv {
    u32 h = 0x811C9DC5u;
    void add(const void *p, size_t n) {
        const u8 *b = (const u8 *)p;
        for (size_t i = 0; i < n; i++) h = (h ^ b[i]) * 16777619u;
    }
    template <class T> void field(const T &v) { add(&v, sizeof v); }
};

// The lights one light step on, which the pictures until the next step blend toward so that
// they show each picture's own time: the light animation runs one frame further on a copy, so
// its own state stays exact frame by frame. A flicker, a blend or a retarget already under way
// is met on time; one that a hook or the next tier starts shows on its step, as it always did.
void note_lights_ahead(mivo_battle_setup *s, mivo_battle_state *b, int tier, const mivo_light *stepped) {
    mivo_scene *sc = s->scene;
    mivo_light_anim ahead = *s->lights;
    mivo_light next[MIVO_SCENE_ACTORS] = {stepped[0], stepped[1]};
    mivo_light_anim_frame(&ahead, tier, b->ctx.beat_counter, 2, next);
    const mivo_light stage_next = sc->stage_light_on ? ahead.l0 : sc->stage_light;
    mivo_scene_note_next_lights(sc, stepped, next, &stage_next);
}

}  // namespace

u32 poses_hash(const mivo_scene *sc) {
    if (!sc) return 0;
    int ops = sc->pose_op_count < 0 ? 0 : sc->pose_op_count > MIVO_POSE_OPS ? MIVO_POSE_OPS : sc->pose_op_count;
    int mats = sc->pose_mat_count < 0 ? 0 : sc->pose_mat_count > MIVO_POSE_MATS ? MIVO_POSE_MATS : sc->pose_mat_count;
    fnv f;
    // Field by field: the padding between them is not the scripts' and may hold anything.
    for (int i = 0; i < ops; i++) {
        const mivo_pose_op &o = sc->pose_ops[i];
        f.field(o.kind), f.field(o.node), f.field(o.parent), f.field(o.rot), f.field(o.t), f.field(o.scale);
        f.field(o.scale_div);
    }
    f.add(sc->pose_mats, sizeof sc->pose_mats[0] * (size_t)mats);
    return f.h ^ (u32)sc->pose_op_count;
}

void mivo_stage_behaviours_init(mivo_battle_setup *s, mivo_battle_state *b) {
    if (!s) return;
    if (mivo_scene *sc = s->scene) {
        std::memset(sc->pose_ops, 0, sizeof sc->pose_ops);
        std::memset(sc->pose_mats, 0, sizeof sc->pose_mats);
        sc->pose_op_count = sc->pose_mat_count = 0;
        sc->pose_tick = sc->pose_update_tick = 0;
        std::memset(sc->light_next, 0, sizeof sc->light_next);
        std::memset(sc->light_cur, 0, sizeof sc->light_cur);
        std::memset(&sc->stage_light_next, 0, sizeof sc->stage_light_next);
        std::memset(&sc->stage_light_cur, 0, sizeof sc->stage_light_cur);
        sc->light_tick = 0;
        sc->pano.ticks = 0;
    }
    s->stage_wind = false;
    for (int i = 0; i < 2; i++) {
        s->dancer_offset[i] = s->dancer_offset_prev[i] = vec3{0, 0, 0};
        s->dancer_offset_tick[i] = 0;
        s->dancer_offset_span[i] = 1;
    }
    if (s->stage_scripts && s->stage_scripts->init) {
        try {
            s->stage_scripts->init(s, b);
        } catch (...) {
            mivo_log_at(MIVO_LOG_ERROR, "stage behaviours: the stage scripts failed to start\n");
        }
    }
}

void mivo_stage_world_at(mivo_battle_setup *s, f64 tick) {
    mivo_scene *sc = s ? s->scene : nullptr;
    if (!sc) return;
    const mivo_stage *st = s->stage ? s->stage : sc->stage;
    sc->stage_world_on = false;
    if (!st || !st->clip.local || st->clip.keys < 1 || st->clip.nodes < 1 || st->clip.nodes > MIVO_STAGE_NODES ||
        st->clip.nodes != st->mesh.node_count || !(st->clip.duration > 0) || !(st->clip.fps > 0))
        return;
    f64 hz = mivo_region_vblank_hz();
    if (!(hz > 0)) return;
    f64 t = std::fmod(tick / hz, (f64)st->clip.duration);
    if (!(t >= 0)) t = 0;  // a negative tick counts from the start
    f64 d = (f64)st->clip.fps * t;
    int keys = st->clip.keys, nodes = st->clip.nodes;
    int k0 = (int)d;
    if (k0 >= keys) k0 = keys - 1;  // a duration longer than the keys holds the last
    f32 u = (f32)(d - k0);
    if (u > 1) u = 1;
    int k1 = k0 + 1 < keys ? k0 + 1 : k0;
    const mat4 *a = st->clip.local + (size_t)k0 * (size_t)nodes, *b = st->clip.local + (size_t)k1 * (size_t)nodes;
    for (int n = 0; n < nodes; n++) {
        mat4 l;
        for (int i = 0; i < 4; i++)
            for (int j = 0; j < 4; j++) l.m[i][j] = a[n].m[i][j] + (b[n].m[i][j] - a[n].m[i][j]) * u;
        int p = st->mesh.nodes[n].parent;
        sc->stage_world[n] = p >= 0 && p < n ? mat_mul(sc->stage_world[p], l) : l;
    }
    sc->stage_world_on = true;
}

void mivo_stage_behaviours_tick(mivo_battle_setup *s, mivo_battle_state *b, mivo_renderer *r, int tier) {
    if (!s || !b || !s->scene) return;
    mivo_scene *sc = s->scene;
    u32 tick = b->clock.tick;
    mivo_stage_world_at(s, (f64)tick);
    // The scripts pose afresh every even tick, from its `tick` hook on: emptied later, between
    // the `tick` and the `frame` hooks, the list would lose what `tick` wrote on an even tick, and
    // a prop posed there would stand at rest every other tick. What an odd tick's hook writes is
    // added and lasts with the rest until the next even tick.
    if (!(tick & 1)) sc->pose_op_count = sc->pose_mat_count = 0;
    u32 before = poses_hash(sc);
    run_hook(s, b, r, tier, MIVO_STAGE_HOOK_TICK);
    if (tick & 1) {
        if (sc->stage_light_on && s->lights) sc->stage_light = s->lights->l0;
        if (poses_hash(sc) != before) sc->pose_update_tick = tick;
    } else {
        run_hook(s, b, r, tier, MIVO_STAGE_HOOK_FRAME);
        run_hook(s, b, r, tier, MIVO_STAGE_HOOK_BEFORE_LIGHTS);
        const bool animated = sc->light_on && s->lights && s->lights->on;
        if (sc->light_on && s->lights) mivo_light_anim_frame(s->lights, tier, b->ctx.beat_counter, 2, sc->light);
        const mivo_light stepped[MIVO_SCENE_ACTORS] = {sc->light[0], sc->light[1]};
        run_hook(s, b, r, tier, MIVO_STAGE_HOOK_AFTER_LIGHTS);
        if (sc->stage_light_on && s->lights) sc->stage_light = s->lights->l0;
        mivo_scene_note_lights(sc, tick);
        if (animated) note_lights_ahead(s, b, tier, stepped);
        sc->pose_update_tick = tick;
    }
    sc->pose_tick = tick;
}
