// The scene's frame in its measure groups, and the lights between ticks.
#include "model/render_pass.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "model/actor_emit.h"
#include "model/floor.h"
#include "model/pano_emit.h"
#include "model/stage.h"
#include "model/stage_pose.h"

namespace {

// Draws one frame of a scene in a fixed order: panorama, stage, floor, the stage's own callback,
// body shadows, dancers, then companions, each under a measure group that is also passed to an
// optional observer. It also lets lights move smoothly between ticks. A tick's lights are noted
// first, the lights expected next are added if the prediction still holds, a blend then overwrites
// the scene's lights for drawing, and unblending puts the noted ones back. The group observer and
// the stage's working arrays are process-wide, so frames must not be drawn at the same time.
mivo_scene_group_fn g_group_fn;
void *g_group_user;

void set_group(mivo_renderer *r, int group) {
    mivo_gfx_set_group(r, group);
    if (g_group_fn) g_group_fn(g_group_user, group);
}

// Per-node working data of the stage mesh, too large for the stack of every caller.
struct stage_work {
    // Node-to-view matrices: the view is already multiplied in before poses and smoothing change
    // them.
    mat4 world[MIVO_STAGE_NODES];
    bool hide[MIVO_STAGE_NODES];
    // Filled only while the stage light is on; otherwise it keeps old values and the emitter is
    // given null instead.
    s16 sllm[MIVO_STAGE_NODES][3][3];
};
stage_work g_work;

// Builds the node matrices, lets the pose operations and then the smoothing alter them and the
// hide flags, and only then derives the light matrices, so lighting follows the nodes as they are
// drawn.
void draw_stage_mesh(mivo_renderer *r, mivo_scene *s, mat4 view) {
    const mivo_stage *st = s->stage;
    const mivo_mesh *mesh = &st->mesh;
    int nn = std::min(mesh->node_count, (int)MIVO_STAGE_NODES);
    mivo_face_texmap tm{};
    mivo_stage_face_texmap(st, &tm);
    stage_work &w = g_work;
    if (mivo_stage_console_chain(s, mesh)) {
        // The console chain: the same integer matrices the console composed.
        mivo_gte_matrix gv = mivo_gte_from_mat4(view);
        for (int n = 0; n < nn; n++) {
            mivo_gte_matrix c;
            mivo_gte_comp(&gv, &mesh->gworld[n], &c);
            w.world[n] = mivo_gte_to_mat4(&c);
        }
    } else {
        for (int n = 0; n < nn; n++) w.world[n] = mat_mul(view, s->stage_world_on ? s->stage_world[n] : mesh->nodes[n].world);
    }
    // The working arrays keep the previous frame's contents, so a node hidden then would stay
    // hidden without this.
    std::memset(w.hide, 0, sizeof w.hide);
    mivo_stage_pose_ops(s, mesh, view, w.world, w.hide);
    mivo_stage_smooth(s, mesh, view, w.world, w.hide);
    bool any_hidden = std::any_of(w.hide, w.hide + nn, [](bool h) { return h; });
    // A copy: the hide list, layers and stage depth set below apply to this mesh alone and do not
    // stay in the emitter's own settings.
    mivo_emit_settings es = *mivo_emitter_switches(s->emitter);
    es.hide_node = any_hidden ? w.hide : nullptr;

    const mivo_light *light = nullptr;
    if (s->stage_light_on && s->light_enabled) {
        // The node matrices include the view, so its inverse takes them back to world space before
        // the light matrices are made.
        mat4 inv = mat_inverse_affine(view);
        for (int n = 0; n < nn; n++) {
            f32 q[3][3];
            mivo_unit_columns(mat_mul(inv, w.world[n]), q);
            mivo_light_node_matrix(&s->stage_light, q, w.sllm[n]);
        }
        light = &s->stage_light;
    }

    mivo_depth_mode mode = mivo_gfx_depth_mode(r);
    if (mode == MIVO_DEPTH_DANCERS || mode == MIVO_DEPTH_SCENE) {
        es.layer_count = std::clamp(s->layers.count, 0, (int)MIVO_DRAW_LAYERS);
        es.layer_of = s->layers.of;
        es.layer_node = s->layers.under;
        // Needs both view-space operations, which the integer projection leaves null.
        es.stage_depth = mode == MIVO_DEPTH_SCENE && s->projection.to_view && s->projection.project_view;
    }
    if (!s->debug_no_stage)
        mivo_emit_mesh_with(s->emitter, r, &es, mesh, w.world, &tm, &s->projection, s->persp_texture, light,
                            light ? w.sllm : nullptr, s->stage_depth_shift);
}

bool has_nodes(const mivo_actor &a) { return a.mesh.node_count > 0; }

// Draws nothing unless the eye is above height 0. A companion's shadow shares its dancer's light
// slope and group, and is skipped whenever the dancer's is.
void draw_shadows(mivo_renderer *r, mivo_scene *s, mat4 view, int actors) {
    if (!s->shadow_on || s->debug_no_shadow || !(s->cam.eye.y > 0)) return;
    for (int i = 0; i < actors && !s->dancers_hidden; i++) {
        const s16 *d = s->light_on ? s->light[i].dir[0] : s->shadow_dir;
        if (d[1] <= 0 || s->actor_hidden[i] || s->debug_hidden[i]) continue;
        // Sideways shift per unit of height. A direction of (1024, 4096, -2048) gives kx 0.25 and
        // kz -0.5; the test above keeps the divisor positive.
        f32 kx = (f32)d[0] / (f32)d[1], kz = (f32)d[2] / (f32)d[1];
        set_group(r, MIVO_GROUP_SHADOW1 + i);
        emit_body_shadow(r, s, &s->actors[i], mivo_actor_placement(&s->actors[i], s->player_pos[i], s->player_yaw[i]),
                         view, kx, kz);
        const mivo_actor &c = s->companion[i];
        if (has_nodes(c) && !s->companion_hidden[i])
            emit_body_shadow(r, s, &c, mivo_actor_placement(&c, s->companion_pos[i], s->companion_yaw[i]), view, kx, kz);
    }
    mivo_gfx_dump_tag = -1;
    for (int &f : mivo_gfx_dump_face) f = -1;
}

}  // namespace

void mivo_scene_set_group_observer(mivo_scene_group_fn fn, void *user) {
    g_group_fn = fn;
    g_group_user = user;
}

// Scales the colour matrix and back colour by (128 - dark) / 128 and leaves the directions alone.
// With dark 32, k is 96, so an entry of 4096 becomes 3072 and a back colour of 200 becomes 150;
// from 128 up both are zero.
mivo_light mivo_light_darkened(const mivo_light &l, u8 dark) {
    if (!dark) return l;
    int k = dark < 128 ? 128 - dark : 0;
    mivo_light out = l;
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++) out.lcm[i][j] = (s16)((int)l.lcm[i][j] * k / 128);
    for (int i = 0; i < 3; i++) out.bk[i] = (u8)((l.bk[i] * k) >> 7);
    return out;
}

void mivo_scene_render(mivo_scene *s, mivo_renderer *r) {
    if (!s || !r || !s->emitter) return;
    mat4 view = s->cam.view;
    // A reference, unlike the stage's copy: these switches stay in the emitter and hold for
    // everything drawn after them.
    mivo_emit_settings &frame = *mivo_emitter_switches(s->emitter);
    frame.fog = s->fog_enabled;
    frame.light_model = s->light_model;
    frame.gpu_mesh = s->gpu_mesh;
    frame.measure_meshes = s->measure_meshes;
    mivo_gfx_set_scene(r, true);
    set_group(r, MIVO_GROUP_STAGE);
    const mivo_stage *st = s->stage;
    if (st) {
        // The panorama is the sky, not the stage: the stage switch leaves it.
        if (s->pano_def && !s->pano_hold) mivo_scene_emit_panorama(r, s, &view);
        if (st->mesh.node_count > 0) draw_stage_mesh(r, s, view);
        // Floors marked eye_above are left out while the eye is below height 0.
        bool below = st->floor_tiles && st->floor_tiles->eye_above && s->cam.eye.y < 0;
        if (!s->debug_no_stage && !below) {
            set_group(r, MIVO_GROUP_FLOOR);
            mivo_scene_emit_floor(r, s, view);
        }
    }
    set_group(r, MIVO_GROUP_STAGE);
    if (st && s->stage_draw && !s->debug_no_stage) s->stage_draw(s->stage_draw_user, r, &view);

    int actors = std::clamp(s->actor_count, 0, (int)MIVO_SCENE_ACTORS);
    if (!s->dancers_hidden) {
        draw_shadows(r, s, view, actors);
        for (int i = 0; i < actors && !s->dancers_hidden; i++) {
            if (s->actor_hidden[i] || s->debug_hidden[i]) continue;
            set_group(r, MIVO_GROUP_DANCER1 + i);
            // Darkening goes into a local copy, so the scene's light is unchanged and the
            // companion below is lit without it.
            mivo_light lit = mivo_light_darkened(s->light[i], s->actor_dark[i]);
            const mivo_actor *a = &s->actors[i];
            emit_actor(r, s, a, mivo_actor_placement(a, s->player_pos[i], s->player_yaw[i]), &lit, view);
        }
        for (int i = 0; i < actors && !s->dancers_hidden; i++) {
            const mivo_actor *c = &s->companion[i];
            if (!has_nodes(*c) || s->companion_hidden[i] || s->actor_hidden[i] || s->debug_hidden[i]) continue;
            set_group(r, MIVO_GROUP_COMPANION1 + i);
            emit_actor(r, s, c, mivo_actor_placement(c, s->companion_pos[i], s->companion_yaw[i]), &s->light[i], view);
        }
    }
    set_group(r, MIVO_GROUP_NONE);
    mivo_gfx_set_scene(r, false);
}

// ---- Lights between ticks ---------------------------------------------------------------------

namespace {

// Field by field: a light's padding byte is not part of it.
bool same_light(const mivo_light &a, const mivo_light &b) {
    return !std::memcmp(a.dir, b.dir, sizeof a.dir) && !std::memcmp(a.lcm, b.lcm, sizeof a.lcm) &&
           !std::memcmp(a.bk, b.bk, sizeof a.bk);
}

}  // namespace

// Next starts equal to current, so a blend changes nothing until a prediction is accepted. Call it
// with unblended lights, or the blended values become the noted ones.
void mivo_scene_note_lights(mivo_scene *s, u32 tick) {
    if (!s) return;
    for (int k = 0; k < MIVO_SCENE_ACTORS; k++) s->light_cur[k] = s->light_next[k] = s->light[k];
    s->stage_light_cur = s->stage_light_next = s->stage_light;
    s->light_tick = tick;
}

// The prediction is taken only if its starting lights match the noted ones for every actor;
// otherwise the earlier next lights stay.
void mivo_scene_note_next_lights(mivo_scene *s, const mivo_light stepped[MIVO_SCENE_ACTORS],
                                 const mivo_light next[MIVO_SCENE_ACTORS], const mivo_light *stage_next) {
    if (!s || !stepped || !next || !stage_next) return;
    for (int k = 0; k < MIVO_SCENE_ACTORS; k++)
        if (!same_light(stepped[k], s->light_cur[k])) return;
    for (int k = 0; k < MIVO_SCENE_ACTORS; k++) s->light_next[k] = next[k];
    s->stage_light_next = *stage_next;
}

// The negated range test also rejects NaN. Lights changed since they were noted are left as they
// are, and for the same reason a second blend needs an unblend first.
void mivo_scene_blend_lights(mivo_scene *s, f32 w) {
    if (!s || !(w >= 0 && w < 1)) return;
    for (int k = 0; k < MIVO_SCENE_ACTORS; k++)
        if (!same_light(s->light[k], s->light_cur[k])) return;
    if (!same_light(s->stage_light, s->stage_light_cur)) return;
    for (int k = 0; k < MIVO_SCENE_ACTORS; k++) light_lerp(&s->light[k], &s->light_cur[k], &s->light_next[k], w);
    light_lerp(&s->stage_light, &s->stage_light_cur, &s->stage_light_next, w);
    s->lights_blended = true;
}

void mivo_scene_light_picture(mivo_scene *s, u32 tick, f32 sub) {
    // The blend spans two ticks: noted at tick 10, a picture at tick 11 with sub 0.5 gets weight
    // 0.75. From tick 12 on the weight reaches 1 and the blend is refused, as it is for an earlier
    // tick, whose unsigned difference wraps to a huge value.
    if (s && s->smooth_props) mivo_scene_blend_lights(s, ((f32)(tick - s->light_tick) + sub) * 0.5f);
}

// Does nothing without a blend in force. Changes made to the lights while blended are overwritten,
// so make them afterwards.
void mivo_scene_unblend_lights(mivo_scene *s) {
    if (!s || !s->lights_blended) return;
    s->lights_blended = false;
    for (int k = 0; k < MIVO_SCENE_ACTORS; k++) s->light[k] = s->light_cur[k];
    s->stage_light = s->stage_light_cur;
}

// Differences are taken in int, so opposite s16 extremes do not overflow, and w within 0..1 keeps
// results between the two ends. From 100 to 50 at 0.25 gives 87.5, rounded to 88.
void light_lerp(mivo_light *out, const mivo_light *a, const mivo_light *b, f32 w) {
    if (!out || !a || !b) return;
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++) {
            out->dir[i][j] = (s16)std::lroundf((f32)(b->dir[i][j] - a->dir[i][j]) * w + (f32)a->dir[i][j]);
            out->lcm[i][j] = (s16)std::lroundf((f32)(b->lcm[i][j] - a->lcm[i][j]) * w + (f32)a->lcm[i][j]);
        }
    for (int i = 0; i < 3; i++) out->bk[i] = (u8)std::lroundf((f32)(b->bk[i] - a->bk[i]) * w + (f32)a->bk[i]);
}
