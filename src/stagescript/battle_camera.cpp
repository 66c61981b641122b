// battle_camera.cpp -- the battle setup's camera over the director, the scene, the stage's
// camera path and the stage scripts.
#include "stagescript/battle_camera.h"

#include "battle/beat.h"
#include "battle/judge.h"
#include "format/assets.h"
#include "model/anim.h"
#include "model/scene.h"
#include "model/stage.h"
#include "script/content.h"
#include "script/rules.h"
#include "stagescript/stage_script.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// Offsets in world units from the midpoint between the dancers' homes, applied by
// camdir_rest_fill: UP and BACK move the eye along y and z, AIM moves the target along y.
enum { REST_UP = 1250, REST_BACK = 3400, REST_AIM = 50 };

// Placed first by every reset, so a round with no override, no director and no usable stage path
// still has a defined camera.
const vec3 FALLBACK_EYE = {0, 2000, -4000}, FALLBACK_TARGET = {0, 1000, 0};

const char *const COMMON_ARCHIVE = "DFS1/G_COMM_E.DFS";  // entry 0: the game's camera cuts

// The dancer view wins over practice. Kinds 3 and 4 both switch off the rest shot in
// camdir_rest_fill.
int scene_kind(const mivo_battle_setup *s) {
    if (s->dview) return 4;
    return s->battle && s->battle->practice ? 3 : 0;
}

// ---- The snapshot's operations -------------------------------------------------------------

int cd_rand(void *user) {
    mivo_battle_setup *s = (mivo_battle_setup *)user;
    return s->battle ? mivo_rand(&s->battle->ctx.rng) : 0;
}

// An index outside the loaded list gives an empty section, whose null data callers can test before
// they start a path.
mivo_camdir_section cd_cut(void *user, int i) {
    mivo_battle_setup *s = (mivo_battle_setup *)user;
    return i >= 0 && i < s->cut_count ? s->cut_sections[i] : mivo_camdir_section{};
}

mivo_camdir_section cd_stage(void *user, int i) {
    mivo_battle_setup *s = (mivo_battle_setup *)user;
    return i >= 0 && i < s->stage_count ? s->stage_sections[i] : mivo_camdir_section{};
}

// Root position at a clip's first or last keyframe, in the stage's units. out is zeroed first, so
// a missing battle, animation, clip or keyframe leaves the origin.
void cd_clip_root(void *user, int player, int last, s32 out[3]) {
    mivo_battle_setup *s = (mivo_battle_setup *)user;
    out[0] = out[1] = out[2] = 0;
    const mivo_battle_state *b = s->battle;
    if (!b || player < 0 || player > 1 || !b->anim[player]) return;
    const mivo_anim *a = b->anim[player];
    int clip = b->dancer[player].clip;
    if (clip < 0 || clip >= a->clip_count || a->clips[clip].keyframes == 0) return;
    mivo_anim_root(&a->clips[clip], last ? a->clips[clip].keyframes - 1 : 0, out);
    // k becomes the smallest shift with 1 << k at least div: a divisor of 4 gives 2, and 3 also
    // gives 2. Roots are halved for everyone, and only a dancer outside the giant slot is shifted
    // by k as well. A root of 800 with divisor 4 ends at 100, or at 400 in the giant slot.
    int div = mivo_stage_world_div(b->stage), k = 0;
    while (div > 1 && (1 << k) < div) k++;
    for (int i = 0; i < 3; i++) {
        out[i] >>= 1;
        if (!b->dancer[player].giant_slot) out[i] >>= k;
    }
}

// Reads special_stage and scene_kind from the environment, so the reset must set both before the
// first fill. When rest_on comes out false the rest points keep their old values and mean nothing.
void camdir_rest_fill(mivo_battle_setup *s) {
    mivo_camdir_env &e = s->cenv;
    const mivo_battle_state *b = s->battle;
    e.rest_on = b && e.special_stage && b->markers_on && !b->dancer[0].giant && !b->dancer[1].giant &&
                e.scene_kind != 3 && e.scene_kind != 4;
    if (!e.rest_on) return;
    for (int k = 0; k < 3; k++) e.rest_eye[k] = e.rest_target[k] = (b->dancer[0].home[k] + b->dancer[1].home[k]) / 2;
    e.rest_target[1] += REST_AIM;
    e.rest_eye[1] += REST_UP;
    e.rest_eye[2] += REST_BACK;
}

// Needs a battle; mivo_camdir_env_fill checks that before calling. Works without a scene, mesh or
// character definition by using fixed fallback numbers.
void fill_dancer(mivo_battle_setup *s, int i) {
    const mivo_battle_state *b = s->battle;
    mivo_camdir_dancer &d = s->cenv.dancer[i];
    const mivo_battle_dancer &bd = b->dancer[i];
    d.kind = s->dancer[i];
    d.flag5 = bd.flag5;
    d.giant_slot = bd.giant_slot;
    d.side = i;
    // Where the stage scripts moved the dancer, as it is drawn.
    const f32 off[3] = {s->dancer_offset[i].x, s->dancer_offset[i].y, s->dancer_offset[i].z};
    for (int k = 0; k < 3; k++) d.root[k] = d.partner_root[k] = (s32)((f32)bd.pos[k] + off[k]);
    d.root[3] = 0;
    mivo_camdir_dancer_traits(&d);
    // Must follow the traits call, which overwrites special from the definition and would drop the
    // giant's flag.
    if (bd.giant) d.special = true;
    const mivo_char_def *def = mivo_content_character_id(d.kind);
    // The partner stands on the outer side along x: minus partner_x for side 0, plus for side 1.
    // Without a couple the partner root stays equal to the dancer's own root.
    if (def && d.couple) d.partner_root[0] = d.root[0] + (i == 0 ? -def->couple.partner_x : def->couple.partner_x);
    const mivo_mesh *mesh = s->scene && i < s->scene->actor_count ? &s->scene->actors[i].mesh : nullptr;
    bool node = mesh && mesh->node_count > 0;
    s32 side;
    if (def) {
        s32 sc = mivo_char_scale(def->code);
        // The aim height is the first node's third translation component times the character scale
        // over 4096: 24000 at scale 128 gives 750. The product is taken in 64 bits because it can
        // exceed 32.
        d.aim_y = node ? (s32)((s64)mesh->nodes[0].trs.trans[2] * sc / 4096) : 782;
        if (def->aim_plus_scale) d.aim_y += sc;
        side = def->stand.x;
    } else {
        d.aim_y = node ? (s32)((s64)mesh->nodes[0].trs.trans[2] * 128 / 4096) : 782;
        side = 784;
    }
    // Mirrors the stand distance so the two sides get opposite signs.
    d.cam_x = i == 0 ? -side : side;
    d.floor_y = 0;
    d.clip = bd.clip;
    d.head_y[0] = 1199, d.head_y[1] = 1062;
}

void set_placement(mivo_battle_setup::mivo_setup_camera *p, vec3 eye, vec3 target, f32 roll) {
    p->eye = eye, p->target = target, p->roll = roll;
}

// Hands s->camera to the scene, so the placement must be stored before this call. Without a scene
// only the stored placement changes.
void build(mivo_battle_setup *s) {
    if (!s->scene) return;
    mivo_camera_placement pl{s->camera.eye, s->camera.target, s->camera.roll};
    mivo_camera_build(&s->scene->cam, &s->scene->camera, &pl);
}

vec3 v3(const s32 v[3]) { return {(f32)v[0], (f32)v[1], (f32)v[2]}; }

// Converts the director's integer result for drawing. Roll counts 4096 to a turn, so 1024 becomes
// 90 degrees. The lens goes to both projections at once and is not interpolated, unlike eye,
// target and roll.
void camdir_publish(mivo_battle_setup *s) {
    s->cam_cur_eye = v3(s->camdir.eye);
    s->cam_cur_target = v3(s->camdir.target);
    s->cam_cur_roll = (f32)s->camdir.roll * 360.0f * (1.0f / 4096.0f);
    if (s->scene) s->scene->projection.h = s->scene->overlay_projection.h = s->camdir.gte_h;
}

f32 dist2(vec3 a, vec3 b) {
    f32 x = a.x - b.x, y = a.y - b.y, z = a.z - b.z;
    return x * x + y * y + z * z;
}

vec3 lerp(vec3 a, vec3 b, f32 w) { return {a.x + (b.x - a.x) * w, a.y + (b.y - a.y) * w, a.z + (b.z - a.z) * w}; }

// One director step of two ticks. The current pose must become the previous one before publishing
// overwrites it, since the drawing blends between the two.
void director_frame(mivo_battle_setup *s) {
    s->cam_prev_eye = s->cam_cur_eye;
    s->cam_prev_target = s->cam_cur_target;
    s->cam_prev_roll = s->cam_cur_roll;
    mivo_camdir_env_fill(s);
    mivo_camdir_frame(&s->camdir, &s->cenv);
    camdir_publish(s);
    // The distances are squared, so 1e6 means a jump of more than 1000 units by either eye or
    // target within one frame.
    s->cam_cut = dist2(s->cam_prev_eye, s->cam_cur_eye) > 1e6f || dist2(s->cam_prev_target, s->cam_cur_target) > 1e6f;
}

// The game's own cut list: raw entry 0 of the common archive; none when the archive or the entry
// is missing. The bytes stay the archive's: the round's loading opened it (for the common sheet
// too) and keeps it open until the next round's loading, which comes back here before the
// director runs again. A set-up staged without assets keeps the list it was handed.
void common_cut_list(mivo_battle_setup *s) {
    if (!s->assets) return;
    mivo_archive *ar = mivo_assets_archive(s->assets, COMMON_ARCHIVE);
    u32 size = 0;
    const u8 *raw = ar ? mivo_archive_raw(ar, 0, &size) : nullptr;
    s->common_cuts = raw;
    s->common_cuts_size = raw ? size : 0;
}

const mivo_cam_path *stage_path(const mivo_battle_setup *s) {
    return s->stage && s->stage->has_cam ? &s->stage->cam : nullptr;
}

}  // namespace

// An unknown character gets no couple, no special, a result clip of -1 and a swap of 0.
void mivo_camdir_dancer_traits(mivo_camdir_dancer *d) {
    if (!d) return;
    const mivo_char_def *def = mivo_content_character_id(d->kind);
    d->couple = def && def->couple.on;
    d->special = def && def->special.on;
    d->result_clip = def ? def->result_shot.clip : -1;
    d->result_swap = def ? def->result_shot.swap : 0;
}

// Call exactly once before each director frame, because every call also moves the delayed readings
// on by one. The one exception is the reset, where the director's start and its first frame share
// a fill.
void mivo_camdir_env_fill(mivo_battle_setup *s) {
    if (!s || !s->battle) return;
    const mivo_battle_state *b = s->battle;
    mivo_camdir_env &e = s->cenv;
    camdir_rest_fill(s);
    e.dt = 2;
    // The two low gate bits pass through undelayed. In the result phase one more bit is added:
    // 0x200 while fin_state is 2 to 5, otherwise 0x100.
    e.beat_gate = b->ctx.gate & 0xc;
    if (b->phase == MIVO_PHASE_RESULT) e.beat_gate |= b->fin_state >= 2 && b->fin_state <= 5 ? 0x200 : 0x100;
    // From fin_state 3 on the director follows the battle's separate finish clock instead of the
    // running tick.
    e.music_clock = b->fin_state < 3 ? (s32)b->clock.tick : b->fin_music_clock;
    for (int i = 0; i < 2; i++) {
        e.score[i] = b->ctx.score[i];
        e.flags[i] = b->ctx.ps[i].flags;
        fill_dancer(s, i);
    }
    e.active_player = b->human;
    e.beat_t0 = (s32)mivo_beat_time(&b->clock, 0);
    e.beat_t16 = (s32)mivo_beat_time(&b->clock, 16);
    // Scores, flags, roots, clips and the result bits reach the director one fill late. If three
    // fills read a score of 100, 140 and 150, the director sees 100, 100 and 140. The fresh values
    // are copied out first, since the environment is then overwritten with the old ones.
    auto &late = s->cam_late;
    u32 gate_now = e.beat_gate & 0x300;
    s32 score[2] = {e.score[0], e.score[1]};
    u16 flags[2] = {e.flags[0], e.flags[1]};
    s32 root[2][4], partner[2][3];
    int clip[2];
    for (int i = 0; i < 2; i++) {
        memcpy(root[i], e.dancer[i].root, sizeof root[i]);
        memcpy(partner[i], e.dancer[i].partner_root, sizeof partner[i]);
        clip[i] = e.dancer[i].clip;
    }
    if (late.have) {
        e.beat_gate = (e.beat_gate & ~0x300u) | late.gate;
        for (int i = 0; i < 2; i++) {
            e.score[i] = late.score[i];
            e.flags[i] = late.flags[i];
            memcpy(e.dancer[i].root, late.root[i], sizeof late.root[i]);
            memcpy(e.dancer[i].partner_root, late.partner_root[i], sizeof late.partner_root[i]);
            e.dancer[i].clip = late.clip[i];
        }
    }
    late.gate = gate_now;
    memcpy(late.score, score, sizeof score);
    memcpy(late.flags, flags, sizeof flags);
    memcpy(late.root, root, sizeof root);
    memcpy(late.partner_root, partner, sizeof partner);
    memcpy(late.clip, clip, sizeof clip);
    late.have = true;
}

// Picks the first camera source that works: the fixed override, the director, the stage's path,
// then the fallback placement.
void mivo_setup_reset_camera(mivo_battle_setup *s) {
    if (!s) return;
    set_placement(&s->camera, FALLBACK_EYE, FALLBACK_TARGET, 0);
    // Returns before camdir_ok is cleared, so that flag may still be set from earlier; the step
    // therefore tests the override itself.
    if (s->have_cam_override) {
        const f32 *o = s->cam_override;
        set_placement(&s->camera, {o[0], o[1], o[2]}, {o[3], o[4], o[5]}, 0);
        build(s);
        return;
    }
    s->camdir_ok = false;
    mivo_battle_state *b = s->battle;
    bool have_tables = b && b->rules;
    if (have_tables) {
        mivo_rules_camdir(&s->camdir);
        // Scales the timeline to this song by the span between beat times 0 and 16.
        if (s->camdir.tl_from_beats)
            mivo_camdir_beat_timeline(&s->camdir, (s32)(mivo_beat_time(&b->clock, 16) - mivo_beat_time(&b->clock, 0)));
        common_cut_list(s);
        s->cut_count = mivo_cam_sections(s->common_cuts, s->common_cuts_size, s->cut_sections, MIVO_CAM_MAX_SECTIONS);
        // The built-in list replaces a short one as a whole; sections from the two are never
        // mixed.
        if (s->cut_count < MIVO_CAMCUTS_GENERIC) {
            size_t n = 0;
            const u8 *g = mivo_camcuts_generic(&n);
            s->cut_count = mivo_cam_sections(g, n, s->cut_sections, MIVO_CAM_MAX_SECTIONS);
        }
        s->stage_count = s->stage && s->stage->cam_raw
                             ? mivo_cam_sections(s->stage->cam_raw, s->stage->cam_raw_size, s->stage_sections, MIVO_CAM_MAX_SECTIONS)
                             : 0;
        if (s->stage_count == 0) {
            size_t n = 0;
            const u8 *g = mivo_camcuts_intro(&n);
            s->stage_count = mivo_cam_sections(g, n, s->stage_sections, MIVO_CAM_MAX_SECTIONS);
        }
    }
    if (have_tables && s->cut_count >= MIVO_CAMCUTS_GENERIC && s->stage_count >= 1) {
        // Clearing comes first, then the callbacks and the stage and scene kinds, which the fill
        // and the director read.
        s->cenv = {};
        s->cenv.user = s;
        s->cenv.rand = cd_rand;
        s->cenv.cut_path = cd_cut;
        s->cenv.stage_path = cd_stage;
        s->cenv.clip_root = cd_clip_root;
        s->cenv.stage_id = b->stage;
        s->cenv.special_stage = mivo_stage_camera_special(b->stage);
        s->cenv.scene_kind = scene_kind(s);
        // Without this the first fill would hand the director scores and positions left from the
        // previous round.
        s->cam_late.have = false;
        mivo_camdir_env_fill(s);
        mivo_camdir_start(&s->camdir, &s->cenv);
        mivo_camdir_frame(&s->camdir, &s->cenv);
        // Runs six more frames, twelve ticks of director time, before the first picture. The
        // dancer view skips them and shows the first frame.
        for (int i = 0; i < 6 && !s->dview; i++) {
            mivo_camdir_env_fill(s);
            mivo_camdir_frame(&s->camdir, &s->cenv);
        }
        camdir_publish(s);
        s->cam_phase = 0;
        s->camdir_ok = true;
        // Previous and current start equal, so the first blended picture does not glide in from an
        // old camera.
        s->cam_prev_eye = s->cam_cur_eye;
        s->cam_prev_target = s->cam_cur_target;
        s->cam_prev_roll = s->cam_cur_roll;
        set_placement(&s->camera, s->cam_cur_eye, s->cam_cur_target, s->cam_cur_roll);
        build(s);
        return;
    }
    const mivo_cam_path *path = stage_path(s);
    if (path) {
        mivo_cam_playhead p;
        // Only phase and section are kept between calls; the step rebuilds a playhead from them.
        mivo_cam_playhead_start(&p, 0);
        s->cam_playhead_phase = p.phase, s->cam_playhead_section = p.section;
        vec3 eye, target;
        f32 roll;
        if (mivo_cam_playhead_sample(&p, path, &eye, &target, &roll)) set_placement(&s->camera, eye, target, 0);
    }
    build(s);
}

void mivo_setup_step_camera(mivo_battle_setup *s, int ticks) {
    if (!s) return;
    const mivo_battle_state *b = s->battle;
    if (s->camdir_ok && !s->have_cam_override) {
        // Ticks are collected into two-tick director frames and an odd one stays over: 3 ticks
        // from phase 0 run one frame and leave phase 1.
        s->cam_phase += ticks;
        while (s->cam_phase > 1) {
            s->cam_phase -= 2;
            director_frame(s);
        }
        // The director has already advanced, so while something else owns the camera its shot runs
        // on and is up to date when the camera comes back.
        if (!s->cam_owned) {
            // A jump shows the new shot at once, whatever the picture's time, so that its new lens
            // (set with the frame) never frames the old shot. The console look shows each director
            // frame as made, as the console did, not the frame before it.
            f32 w, f = b ? b->render_sub : 0;
            if (s->cam_cut || (b && !b->render_smooth))
                w = 1;
            else if (!b || f < 0 || f >= 1)
                w = (f32)s->cam_phase * 0.5f;
            else
                w = (f + (f32)s->cam_phase) * 0.5f;
            // The blend weight covers a two-tick frame: phase 1 with a tick fraction of 0.5 gives
            // 0.75 of the way from the previous pose to the current one.
            set_placement(&s->camera, lerp(s->cam_prev_eye, s->cam_cur_eye, w), lerp(s->cam_prev_target, s->cam_cur_target, w),
                          s->cam_prev_roll + (s->cam_cur_roll - s->cam_prev_roll) * w);
            build(s);
        }
    } else if (const mivo_cam_path *path = stage_path(s)) {
        mivo_cam_playhead p{s->cam_playhead_phase, s->cam_playhead_section};
        for (int i = 0; i < ticks; i++) mivo_cam_playhead_advance(&p, path);
        s->cam_playhead_phase = p.phase, s->cam_playhead_section = p.section;
        vec3 eye, target;
        f32 roll;
        // A picture between two ticks samples the path on by its fraction of a step.
        const f32 f = b && b->render_smooth ? b->render_sub : 0;
        if (!s->cam_owned && mivo_cam_playhead_sample_at(&p, path, f, &eye, &target, &roll)) {
            set_placement(&s->camera, eye, target, roll);
            build(s);
        }
    }
    // The stage's record outlives a failed load: what counts is a stage loaded.
    // The scripts answer once a tick; a picture between two ticks stands between their last two
    // answers by its fraction, as the director's frames are drawn, unless the answer jumped.
    if (ticks > 0 && s->battle && s->stage_loaded && !s->have_cam_override) {
        mivo_camera_placement pl{};
        const bool was_on = s->hook_cam_on;
        s->hook_cam_on = mivo_stage_scripts_camera(s, s->battle, mivo_stage_tier(s->battle->ctx.score[s->battle->human & 1]), &pl);
        if (s->hook_cam_on) {
            // When the scripts have just taken the camera there is no earlier answer to blend
            // from, so both ends are the new pose and no jump is measured.
            s->hook_cam_prev = was_on ? s->hook_cam : mivo_battle_setup::mivo_setup_camera{pl.eye, pl.target, pl.roll};
            set_placement(&s->hook_cam, pl.eye, pl.target, pl.roll);
            s->hook_cam_cut = dist2(s->hook_cam_prev.eye, pl.eye) > 1e6f || dist2(s->hook_cam_prev.target, pl.target) > 1e6f;
        }
    }
    // Runs last so that it replaces the director's or path's placement built above. A script
    // camera wins over the stage scripts' answer and is taken without blending.
    if (!s->have_cam_override && !s->cam_owned && (s->script_cam_on || s->hook_cam_on)) {
        if (s->script_cam_on) {
            s->camera = s->script_cam;
        } else {
            f32 f = 1;
            // A fraction outside 0 to 1 shows the previous answer; a jump or the console look
            // shows the newest one.
            if (b && b->render_smooth && !s->hook_cam_cut) f = b->render_sub > 0 && b->render_sub < 1 ? b->render_sub : 0;
            const mivo_battle_setup::mivo_setup_camera &p = s->hook_cam_prev, &c = s->hook_cam;
            set_placement(&s->camera, lerp(p.eye, c.eye, f), lerp(p.target, c.target, f), p.roll + (c.roll - p.roll) * f);
        }
        build(s);
    }
}

// sel 0 returns to the default camera, 1 to 21 choose a cut, the next count values choose a stage
// camera, and anything else picks at random. last holds the previous random pick, -1 for none.
void mivo_setup_dview_camera(mivo_battle_setup *s, int sel, int *last) {
    if (!s || !s->camdir_ok) return;
    if (sel == 0) {
        mivo_camdir_reset_default(&s->camdir);
        if (last) *last = -1;
        return;
    }
    const mivo_battle_state *b = s->battle;
    int stage = b ? b->stage : -1;
    const mivo_stage_def *def = mivo_content_stage(stage);
    int first = def ? def->dview_cameras.first : 0, count = def ? def->dview_cameras.count : 0;
    bool other = b && b->ctx.active_player != 0;
    bool special = mivo_stage_camera_special(stage);
    mivo_cam_offset off{};
    if (s->scene) {
        off.v[0] = (s32)s->scene->dancer_pos[0].x;
        off.v[1] = (s32)s->scene->dancer_pos[0].y;
        off.v[2] = (s32)s->scene->dancer_pos[0].z;
    }
    off.flags = other && special ? 5 : 1;
    int prev = last ? *last : -1;
    mivo_camdir_section sec{};
    if (sel >= 1 && sel <= 21) {
        sec = cd_cut(s, sel - 1);
    } else if (sel >= 22 && sel <= count + 21) {
        off.flags = other ? 5 : 1;
        sec = cd_stage(s, first + sel - 22);
    } else {
        int c;
        if (prev < 0) {
            c = cd_rand(s) % (count + 21);
        } else {
            // Avoids an immediate repeat with a single draw by choosing among one fewer and
            // stepping over the previous pick. With count 3 there are 24 choices; after pick 5 the
            // draw is 0 to 22, where 5 becomes 6 and 22 becomes 23.
            c = cd_rand(s) % (count + 20);
            if (c >= prev) c++;
        }
        if (last) *last = c;
        // Picks 0 to 20 are cuts, and 21 is the stage's first view camera.
        sec = c <= 20 ? cd_cut(s, c) : cd_stage(s, first + c - 21);
    }
    // An empty section leaves the director on its present shot.
    if (sec.data) mivo_camdir_path_start(&s->camdir, sec, -2048, &off);
}

// Also true without a setup or a running director, so a caller waiting for the path's end is not
// held up when there is none.
bool mivo_setup_camera_path_done(const mivo_battle_setup *s) {
    return !s || !s->camdir_ok || s->camdir.mode != MIVO_CAM_PATH;
}
