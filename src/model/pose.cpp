// pose.cpp -- posing actors: events, blends, the tick and drawn poses, spins, the plain and the
// rig hierarchy, and the render pass's queries on posed actors.
//
// Invariants: every node index read from the content, a clip or a rig write is checked against
// the mesh's node count before it indexes a 128-entry array; the rig walk follows at most 512
// links and never enters a node twice, so a looped rig ends instead of spinning.
#include "model/pose.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "model/dangle.h"
#include "model/stage.h"

namespace {

constexpr int WAIT_CLIP = 60;         // the waiting clip the ground drop is measured in
constexpr f32 ROOT_SCALE = 0.375f;  // the translation factor of a node without a parent
constexpr int ROOT_UNITS = 16;      // root channel units per model unit

// Working arrays of the pose being built (posing is single-threaded).
mat4 g_rot[MIVO_MESH_NODES];
mat4 g_local[MIVO_MESH_NODES];
std::vector<vec3> g_morph;

int node_count(const mivo_actor *a) {
    return a->mesh.node_count < MIVO_MESH_NODES ? a->mesh.node_count : MIVO_MESH_NODES;
}

const mivo_char_def *def_of(const mivo_actor *a) { return a->code[0] ? mivo_content_character(a->code) : nullptr; }

void push_u16(u16 *q, int *count, int max, u16 v) {
    if (*count < max) q[(*count)++] = v;
}

s32 channel_at(const mivo_channel &c, int k) {
    if (!c.values || c.count <= 0) return 0;
    if (k < 0) k = 0;
    return c.values[k < c.count ? k : c.count - 1];
}

mat4 rest_rotation(const mivo_mesh &m, int n) {
    const s16 *e = m.nodes[n].trs.euler;
    return mat_rotate_ps1(e[0], e[1], e[2]);
}

// The channel group node n follows, or -1 for its rest rotation. A node hanging from a parent
// past the mesh's nodes is not part of the animated body: it keeps its rest rotation.
int group_of(const mivo_actor *a, int n) {
    if (n > 0 && a->mesh.nodes[n].parent >= a->mesh.node_count) return -1;
    if (a->node_map && n < a->node_map_count) {
        int g = a->node_map[n];
        return g < 0 ? (n == 0 ? 0 : -1) : g;
    }
    if (n == 0) return 0;
    return -1;
}

// Rotation of node n at keyframes f0, f1 with weight q; the euler of f0 into e when given.
mat4 clip_rotation(const mivo_actor *a, const mivo_clip *c, int n, int f0, int f1, f32 q, s16 *e) {
    const mivo_mesh &m = a->mesh;
    int g = group_of(a, n);
    s16 e0[3], e1[3];
    if (g < 0 || !mivo_anim_node_euler(c, g, f0, e0) || !mivo_anim_node_euler(c, g, f1, e1)) {
        memcpy(e0, m.nodes[n].trs.euler, sizeof e0);
        memcpy(e1, e0, sizeof e1);
    }
    if (e) memcpy(e, e0, sizeof e0);
    mat4 r0 = mat_rotate_ps1(e0[0], e0[1], e0[2]);
    if (q > 0) return blend_rot(mat_rotate_ps1(e1[0], e1[1], e1[2]), r0, q);
    return r0;
}

// The translation and scale of node n's rest transform, or of its glTF TRS channels.
void node_trs(const mivo_actor *a, const mivo_clip *c, int n, int trs_node, int f0, int f1, f32 q, bool parented,
              mat4 *t, mat4 *s) {
    const mivo_trs &r = a->mesh.nodes[trs_node].trs;
    int g = group_of(a, n);
    s32 t0[3], s0[3], t1[3], s1[3];
    if (c && c->trs_channels && g >= 0 && mivo_anim_node_trs(c, g, f0, t0, s0) && mivo_anim_node_trs(c, g, f1, t1, s1)) {
        f32 tv[3], sv[3];
        for (int k = 0; k < 3; k++) {
            tv[k] = (f32)t0[k] + ((f32)t1[k] - (f32)t0[k]) * q;
            sv[k] = ((f32)s0[k] + ((f32)s1[k] - (f32)s0[k]) * q) / 4096.0f;
        }
        *t = mat_translate(tv[0], tv[1], tv[2]);
        *s = mat_scale(sv[0], sv[1], sv[2]);
        return;
    }
    const vec3 tr = v3_scale(mivo_trs_translation(r), parented ? 1.0f : ROOT_SCALE);
    *t = mat_translate(tr.x, tr.y, tr.z);
    *s = mat_scale((f32)r.scale[0] / 4096.0f, (f32)r.scale[1] / 4096.0f, (f32)r.scale[2] / 4096.0f);
}

bool parent_in_range(const mivo_mesh &m, int n) {
    int p = m.nodes[n].parent;
    return p >= 0 && p < m.node_count && p < MIVO_MESH_NODES;
}

// Events of the clip between the last fired frame and v (see the header's order).
void fire_events(mivo_actor *a, const mivo_char_def *d, int clip, f32 v) {
    const mivo_anim &an = a->anim;
    bool restart = clip == a->ev_clip && v < a->ev_frame;
    if (restart || clip != a->ev_clip) {
        if (a->ev_clip >= 0 && a->ev_clip < an.clip_count && a->ev_frame > 0) {
            const mivo_clip &old = an.clips[a->ev_clip];
            for (int i = 0; i < old.nevents && i < MIVO_MAX_CLIP_EVENTS; i++) {
                const mivo_clip_event &e = old.events[i];
                if (e.type == MIVO_CLIP_SOUND && a->ev_frame < e.frame && e.frame <= a->ev_frame + 1)
                    push_u16(a->cues, &a->cue_count, MIVO_ACTOR_CUES, e.arg);
            }
        }
        if (clip != a->ev_clip) {
            memset(a->hand_alt, 0, sizeof a->hand_alt);
            if (a->shadow_count == 0)
                mivo_actor_reset_shadows(a);
            else
                mivo_shadow_clip_start(a->code, a->shadow_list);
            if (a->rig_on) {
                mivo_actor_rig_command(a, 1);
                mivo_actor_rig_command(a, 4);
            }
            for (int i = 0; d && i < d->clip_start_count && i < 4; i++) {
                mivo_actor_rig_command(a, d->clip_start[i]);
                mivo_shadow_apply(a->code, d->clip_start[i], a->shadow_list);
                push_u16(a->hand_cmds, &a->hand_cmd_count, MIVO_ACTOR_HAND_CMDS, (u16)d->clip_start[i]);
            }
        }
        a->ev_frame = -1;
        a->ev_clip = clip;
    }
    const mivo_clip &c = an.clips[clip];
    f32 low = a->ev_frame > 0 ? a->ev_frame : 0;
    for (int i = 0; i < c.nevents && i < MIVO_MAX_CLIP_EVENTS; i++) {
        const mivo_clip_event &e = c.events[i];
        f32 f = e.frame;
        if (e.type == MIVO_CLIP_COMMAND && a->ev_frame < f && f <= v) {
            push_u16(a->hand_cmds, &a->hand_cmd_count, MIVO_ACTOR_HAND_CMDS, e.arg);
            mivo_actor_rig_command(a, e.arg);
            for (int s = 0; d && s < d->spin.count && s < 2; s++) {
                if (e.arg == d->spin.node[s].on) {
                    a->spin_on[s] = true;
                    a->spin_next[s] = 0;
                    a->spin_node[s] = d->spin.node[s].node;
                } else if (e.arg == d->spin.node[s].off) {
                    a->spin_on[s] = false;
                }
            }
            mivo_shadow_apply(a->code, e.arg, a->shadow_list);
            int node, alt;
            if (mivo_hand_swap_lookup(a->code, e.arg, &node, &alt) && node >= 0 && node < MIVO_MESH_NODES)
                a->hand_alt[node] = alt == mivo_hand_default(a->code, node) ? 0 : (u8)alt;
        } else if (e.type == MIVO_CLIP_SOUND && low < f && f <= v) {
            push_u16(a->cues, &a->cue_count, MIVO_ACTOR_CUES, e.arg);
        } else if (e.type == MIVO_CLIP_ATTACK && low < f && f <= v) {
            push_u16(a->attacks, &a->attack_count, MIVO_ACTOR_ATTACKS, e.arg);
        }
    }
    a->ev_frame = v;
}

// Morph weights at (f0, f1, q), blended with the source by wa.
void pose_morphs(mivo_actor *a, const mivo_clip *c, int f0, int f1, f32 q, f32 wa, const f32 *source) {
    const mivo_mesh &m = a->mesh;
    int n = m.native_morph_count < MIVO_MESH_MORPHS ? m.native_morph_count : MIVO_MESH_MORPHS;
    if (!m.native || n <= 0) return;
    for (int t = 0; t < n; t++) {
        f32 w = m.native_morph_rest[t];
        if (c->morph_channels && t < c->nmorph) {
            f32 w0 = (f32)channel_at(c->morph_channels[t], f0), w1 = (f32)channel_at(c->morph_channels[t], f1);
            w = (w0 + (w1 - w0) * q) / 4096.0f;
        }
        if (wa < 1 && a->morph_valid) w = w * wa + (1 - wa) * source[t];
        a->morph[t] = w;
    }
    a->morph_valid = true;
}

// Rotations of every node at (f0, f1, frac) into out, each blended with the source by w when
// w < 1 and a previous output exists; the eulers of f0 into the actor when `store`.
void pose_rotations(mivo_actor *a, const mivo_clip *c, int f0, int f1, f32 frac, f32 w, bool had_out,
                    const mat4 *source, mat4 *out, bool store) {
    if (frac <= 0) f1 = f0;
    f32 q = f0 != f1 && frac > 0 ? frac : 0;
    int n = node_count(a);
    for (int i = 0; i < n; i++) {
        out[i] = clip_rotation(a, c, i, f0, f1, q, store ? a->euler[i] : nullptr);
        if (w < 1 && had_out) out[i] = blend_rot(out[i], source[i], w);
    }
}

void apply_spins(mivo_actor *a, const mivo_char_def *d, mat4 *rot) {
    if (a->dangle_frame != a->spin_frame) {
        for (int i = 0; i < 2; i++) {
            if (!a->spin_on[i]) continue;
            a->spin_angle[i] = (s16)a->spin_next[i];
            // Wraps round: only the low bits are drawn, and the rate is the dancer module's.
            const u32 rate = d && i < d->spin.count ? (u32)d->spin.node[i].rate : 0u;
            a->spin_next[i] = (s32)((u32)a->spin_next[i] + 2u * rate);
        }
        a->spin_frame = a->dangle_frame;
    }
    // Between two steps a spin turns on at its rate: a picture shows it at its place in the step
    // (the weight the loose parts take), so that it turns with every picture as the body moves;
    // the console's look steps it.
    const f64 w = a->dangle_w > 0 && a->dangle_w < 1 ? a->dangle_w : 0;
    for (int i = 0; i < 2; i++) {
        int node = a->spin_node[i];
        if (!a->spin_on[i] || node < 1 || node >= node_count(a)) continue;
        // Only the low 16 bits are drawn: the step is taken in them.
        const s32 step = (s16)(u16)((u32)a->spin_next[i] - (u32)(u16)a->spin_angle[i]);
        const s16 angle = (s16)(u16)((s32)a->spin_angle[i] + (s32)std::lround(w * step));
        rot[node] = mat_mul(mat_rotate_ps1(angle, 0, 0), rest_rotation(a->mesh, node));
    }
}

void plain_hierarchy(mivo_actor *a, const mivo_clip *c, int f0, int f1, f32 q, vec3 root, const mat4 *rot) {
    const mivo_mesh &m = a->mesh;
    int n = node_count(a);
    g_local[0] = mat_mul(mat_translate(root.x, root.y, root.z), rot[0]);
    for (int i = 1; i < n; i++) {
        mat4 t, s;
        node_trs(a, c, i, i, f0, f1, q, parent_in_range(m, i), &t, &s);
        g_local[i] = mat_mul(t, mat_mul(rot[i], s));
    }
    // The alternate hands take their default hand's local.
    static mat4 kept[MIVO_MESH_NODES];
    static int kept_of[MIVO_MESH_NODES];
    for (int i = 0; i < n; i++) {
        kept_of[i] = -1;
        if (!a->hand_alt[i]) continue;
        int h = mivo_hand_default(a->code, i);
        if (h >= 0 && h < n) {
            kept[i] = g_local[h];
            kept_of[i] = h;
        }
    }
    for (int i = 0; i < n; i++)
        a->pose[i] = parent_in_range(m, i) && i > 0 ? mat_mul(a->pose[m.nodes[i].parent], g_local[i]) : g_local[i];
    for (int i = 0; i < n; i++) {
        int alt = a->hand_alt[i];
        if (alt > 0 && alt < n && kept_of[i] >= 0) a->pose[alt] = mat_mul(a->pose[i], kept[i]);
    }
}

void rig_hierarchy(mivo_actor *a, const mivo_char_def *d, const mivo_clip *c, int f0, int f1, f32 q, vec3 root,
                   const mat4 *rot) {
    const mivo_mesh &m = a->mesh;
    int n = node_count(a);
    auto pick = [n](int v, int self) { return v >= 0 && v < n ? v : self; };
    for (int i = 0; i < n; i++) {
        int mat = pick(a->rig[i].mat, i), rest = pick(a->rig[i].rest, i);
        if (i == 0) {
            g_local[0] = mat_mul(mat_translate(root.x, root.y, root.z), rot[mat]);
            continue;
        }
        mat4 t, s;
        node_trs(a, c, i, rest, f0, f1, q, parent_in_range(m, rest), &t, &s);
        g_local[i] = mat_mul(t, mat_mul(rot[mat], s));
    }
    bool reached[MIVO_MESH_NODES] = {};
    a->pose[0] = g_local[0];
    reached[0] = true;
    struct step {
        int node, parent;
    } stack[MIVO_RIG_WALK_STEPS + 2];
    int top = 0, steps = 0;
    stack[top++] = {a->rig[0].child, 0};
    while (top > 0 && steps < MIVO_RIG_WALK_STEPS) {
        step st = stack[--top];
        steps++;
        if (st.node < 0 || st.node >= n || reached[st.node]) continue;
        reached[st.node] = true;
        a->pose[st.node] = mat_mul(a->pose[st.parent], g_local[st.node]);
        stack[top++] = {a->rig[st.node].sibling, st.parent};
        stack[top++] = {a->rig[st.node].child, st.node};
    }
    // Nodes the rig never reaches hang from their mesh parents and are hidden.
    for (int w = 0; w < m.walk_count || (m.walk_count == 0 && w < n); w++) {
        int i = m.walk_count ? m.walk[w] : w;
        if (i < 0 || i >= n) continue;
        a->rig_hide[i] = !reached[i];
        if (reached[i]) continue;
        mat4 t, s;
        bool parented = parent_in_range(m, i);
        node_trs(a, c, i, i, f0, f1, q, parented, &t, &s);
        mat4 local = mat_mul(t, mat_mul(rot[i], s));
        a->pose[i] = parented ? mat_mul(a->pose[m.nodes[i].parent], local) : local;
    }
    if (d && d->dangle.count > 0 && a->place_valid) mivo_actor_dangles(a, &d->dangle, reached, g_local);
}

}  // namespace

mat4 blend_rot(mat4 a, mat4 b, f32 wa) {
    vec3 r1 = v3(wa * a.m[1][0] + (1 - wa) * b.m[1][0], wa * a.m[1][1] + (1 - wa) * b.m[1][1],
                 wa * a.m[1][2] + (1 - wa) * b.m[1][2]);
    vec3 r2 = v3(wa * a.m[2][0] + (1 - wa) * b.m[2][0], wa * a.m[2][1] + (1 - wa) * b.m[2][1],
                 wa * a.m[2][2] + (1 - wa) * b.m[2][2]);
    auto unit = [](vec3 v) {
        f32 l = v3_len(v);
        return l > 1e-6f ? v3_scale(v, 1 / l) : v;
    };
    vec3 row1 = unit(r1);
    vec3 nv = v3_cross(r1, r2);
    vec3 row0 = unit(nv);
    vec3 row2 = unit(v3_cross(nv, r1));
    mat4 o = mat_identity();
    const vec3 rows[3] = {row0, row1, row2};
    for (int i = 0; i < 3; i++) {
        o.m[i][0] = rows[i].x;
        o.m[i][1] = rows[i].y;
        o.m[i][2] = rows[i].z;
    }
    return o;
}

f32 mivo_actor_blend_weight(const mivo_actor *a, int blend) {
    f32 wa = blend < 0 ? 0 : blend > 4095 ? 1 : (f32)blend / 4096.0f;
    if (a && a->blend_clock && a->blend_per_tick) wa = 1 - std::sqrt(1 - wa);
    return wa;
}

void mivo_actor_apply_pose(mivo_actor *a, int clip, int f0, int f1, f32 frac, int blend) {
    if (!a || clip < 0 || clip >= a->anim.clip_count || clip >= MIVO_MAX_CLIPS) return;
    const mivo_clip *c = &a->anim.clips[clip];
    const mivo_char_def *d = def_of(a);
    f32 v = (f32)(f1 - f0) * (frac > 0 ? frac : 0) + (f32)f0;
    if (c->rate) v *= (f32)c->rate;
    fire_events(a, d, clip, v);

    f32 wa = mivo_actor_blend_weight(a, blend);
    const mat4 *source = a->rot_out;
    const f32 *morph_source = a->morph;
    if (a->blend_clock) {
        u32 frame = a->blend_per_tick ? a->blend_tick : a->blend_tick / 2;
        if (!a->base_valid || frame != a->blend_frame) {
            // Blending once a frame, as the console poses once a frame, the frame blends from the
            // frame before's own pose: an odd tick posed between (a picture the console's look
            // skips) is not the chain's, or the chain would run a tick ahead at some picture rates.
            const bool framed = !a->blend_per_tick && a->frame_valid && a->frame_of + 1 == frame;
            memcpy(a->rot_base, framed ? a->rot_frame : a->rot_out, sizeof a->rot_base);
            memcpy(a->morph_base, framed ? a->morph_frame : a->morph, sizeof a->morph_base);
            a->blend_frame = frame;
            a->base_valid = true;
        }
        source = a->rot_base;
        morph_source = a->morph_base;
    }

    // The tick pose, reused while its arguments hold.
    bool same = a->tk_valid && a->tk_frame == a->blend_tick && a->tk_clip == clip && a->tk_f0 == f0 &&
                a->tk_f1 == f1 && a->tk_frac == frac && a->tk_blend == blend;
    int tf1 = frac <= 0 ? f0 : f1;
    f32 q = f0 != tf1 && frac > 0 ? frac : 0;
    if (!same) {
        bool had_out = a->rot_valid;
        pose_rotations(a, c, f0, f1, frac, wa, had_out, source, g_rot, true);
        memcpy(a->rot_out, g_rot, sizeof(mat4) * (size_t)node_count(a));
        a->rot_valid = true;
        pose_morphs(a, c, f0, tf1, q, wa, morph_source);
        a->tk_valid = a->blend_clock;
        a->tk_had_out = had_out;
        a->tk_frame = a->blend_tick;
        a->tk_clip = clip;
        a->tk_f0 = f0;
        a->tk_f1 = f1;
        a->tk_frac = frac;
        a->tk_blend = blend;
        if (a->blend_clock && !a->blend_per_tick && !(a->blend_tick & 1)) {
            memcpy(a->rot_frame, a->rot_out, sizeof a->rot_frame);
            memcpy(a->morph_frame, a->morph, sizeof a->morph_frame);
            a->frame_of = a->blend_tick / 2;
            a->frame_valid = true;
        }
    } else {
        memcpy(g_rot, a->rot_out, sizeof(mat4) * (size_t)node_count(a));
    }

    // The drawn pose between ticks.
    int hf0 = f0, hf1 = tf1;
    f32 hq = q;
    if (a->blend_clock && a->draw_sub > 0 && a->draw_sub < 1) {
        // Blending every tick, a picture a fraction past the tick goes on from the tick's pose
        // (the next tick blends from it), not from the tick before: a picture on the tick shows
        // no pose ahead of the pictures after it.
        f32 wd = wa < 1 && a->tk_had_out ? 1 - std::pow(1 - wa, a->draw_sub) : 1;
        const mat4 *from = a->blend_per_tick ? a->rot_out : source;
        pose_rotations(a, c, a->draw_f0, a->draw_f1, a->draw_frac, wd, a->tk_had_out, from, g_rot, false);
        a->dangle_w = ((f32)(a->blend_tick & 1) + a->draw_sub) / 2;
        hf0 = a->draw_f0;
        hf1 = a->draw_frac > 0 ? a->draw_f1 : a->draw_f0;
        hq = a->draw_f1 != a->draw_f0 && a->draw_frac > 0 ? a->draw_frac : 0;
    } else {
        // A picture on a whole tick stands where the pictures between ticks lead: the loose
        // parts' aims of the last two steps blended by the tick's place in its step (its first
        // tick on the older, its second half way), so that they move on every tick as the body
        // does and no picture just after a tick shows them behind the one on it. The console's
        // look keeps the stepped aims.
        a->dangle_w = a->blend_clock && a->blend_per_tick ? (f32)(a->blend_tick & 1) / 2 : -1;
    }
    a->draw_sub = 0;

    apply_spins(a, d, g_rot);
    s32 r0[3], r1[3];
    mivo_anim_root(c, hf0, r0);
    mivo_anim_root(c, hf1, r1);
    vec3 root = v3(ROOT_UNITS * ((f32)r0[0] + ((f32)r1[0] - (f32)r0[0]) * hq),
                   ROOT_UNITS * ((f32)r0[1] + ((f32)r1[1] - (f32)r0[1]) * hq),
                   ROOT_UNITS * ((f32)r0[2] + ((f32)r1[2] - (f32)r0[2]) * hq));
    if (node_count(a) > 0) {
        if (a->rig_on)
            rig_hierarchy(a, d, c, hf0, hf1, hq, root, g_rot);
        else
            plain_hierarchy(a, c, hf0, hf1, hq, root, g_rot);
    }
    a->posed = true;
    a->clip = clip;
    a->keyframe = f0;
}

void mivo_actor_apply_clip(mivo_actor *a, int clip, int keyframe) {
    mivo_actor_apply_pose(a, clip, keyframe, keyframe, 0, 4096);
}

void mivo_actor_rig_command(mivo_actor *a, u32 cmd) {
    if (!a || !a->rig_on) return;
    const mivo_char_def *d = def_of(a);
    for (int i = 0; d && i < d->rig_write_count && i < MIVO_RIG_WRITES; i++) {
        const mivo_rig_write &w = d->rig_writes[i];
        if (w.cmd != cmd || w.node >= MIVO_MESH_NODES) continue;
        mivo_rig_node &r = a->rig[w.node];
        s8 *field = w.field == 0 ? &r.child : w.field == 1 ? &r.sibling : w.field == 2 ? &r.mat : &r.rest;
        *field = w.value;
    }
}

void mivo_actor_rig_reset(mivo_actor *a) {
    if (!a) return;
    const mivo_char_def *d = def_of(a);
    a->rig_on = false;
    memset(a->rig_hide, 0, sizeof a->rig_hide);
    if (!d || d->rig_count < 1 || d->rig_count > MIVO_RIG_NODES || d->rig_count != a->mesh.node_count) return;
    for (int i = 0; i < MIVO_MESH_NODES; i++) a->rig[i] = {-1, -1, -1, -1};
    memcpy(a->rig, d->rig, sizeof(mivo_rig_node) * (size_t)d->rig_count);
    a->rig_on = true;
}

void mivo_actor_reset_shadows(mivo_actor *a) {
    if (!a) return;
    int n = 0;
    const u8 *nodes = mivo_shadow_nodes(a->code, &n);
    memset(a->shadow_list, 0, sizeof a->shadow_list);
    if (nodes) memcpy(a->shadow_list, nodes, (size_t)n);
    a->shadow_count = nodes ? n : 0;
}

mat4 node_local(const mivo_scene *s, const mivo_actor *a, int n, mat4 rm) {
    if (!a || n < 0 || n >= node_count(a)) return mat_identity();
    if (s && s->broken) return mat_mul(rm, a->mesh.nodes[n].world);
    return a->posed ? a->pose[n] : a->mesh.nodes[n].world;
}

void prop_pose(const mivo_mesh *m, int n, mat4 parent, const f32 s[3], mat4 *out, int depth) {
    if (!m || !out || !s) return;
    int limit = m->node_count < MIVO_MESH_NODES ? m->node_count : MIVO_MESH_NODES;
    // The sibling chain is walked here, each child chain one level deeper; both are bounded.
    for (int steps = 0; n >= 0 && n < limit && depth < MIVO_MESH_NODES && steps < MIVO_MESH_NODES; steps++) {
        const mivo_trs &r = m->nodes[n].trs;
        mat4 rot = mat_rotate_ps1(r.euler[0], r.euler[1], r.euler[2]);
        const vec3 tr = mivo_trs_translation(r);
        mat4 t = mat_translate(tr.x * s[0], tr.y * s[1], tr.z * s[2]);
        const f32 sc[3] = {(f32)r.scale[0] * s[0] / 4096.0f, (f32)r.scale[1] * s[1] / 4096.0f,
                           (f32)r.scale[2] * s[2] / 4096.0f};
        mat4 ptr = mat_mul(parent, mat_mul(t, rot));
        out[n] = mat_mul(ptr, mat_scale(sc[0], sc[1], sc[2]));
        prop_pose(m, m->nodes[n].child, ptr, sc, out, depth + 1);
        n = m->nodes[n].sibling;
    }
}

mat4 root_motion(const mivo_actor *a) {
    if (!a || !a->posed || a->mesh.node_count < 1) return mat_identity();
    return mat_mul(mat_inverse_affine(a->mesh.nodes[0].world), a->pose[0]);
}

const vec3 *actor_morph(const mivo_actor *a) {
    if (!a || !a->mesh.native || !a->mesh.native_morph || a->mesh.native_morph_delta_count <= 0 || !a->morph_valid)
        return nullptr;
    const mivo_mesh &m = a->mesh;
    g_morph.assign((size_t)(m.native_vert_count > 0 ? m.native_vert_count : 0), v3(0, 0, 0));
    for (int i = 0; i < m.native_morph_delta_count; i++) {
        const mivo_morph_delta &d = m.native_morph[i];
        if (d.target >= MIVO_MESH_MORPHS || d.vert >= g_morph.size()) continue;
        f32 w = a->morph[d.target];
        if (w == 0) continue;
        g_morph[d.vert] = v3_add(g_morph[d.vert], v3_scale(d.d, w));
    }
    return g_morph.empty() ? nullptr : g_morph.data();
}

f32 mivo_actor_ground_drop(mivo_actor *a, f32 stand_y) {
    if (!a || a->mesh.node_count <= 0 || a->anim.clip_count <= WAIT_CLIP) return 0;
    const mivo_mesh *m = &a->mesh;
    bool hide[MIVO_MESH_NODES];
    mivo_char_hidden_nodes(m, a->code, hide);
    a->place = mat_identity();
    a->place_valid = true;
    mivo_actor_apply_pose(a, WAIT_CLIP, 0, 0, 0, 4096);
    bool found = false;
    f32 lo = 0;
    auto take = [&](f32 y) {
        if (!found || y < lo) lo = y;
        found = true;
    };
    if (m->native) {
        // Native faces may hang on blend nodes past the node count: their matrices follow.
        std::vector<mat4> pose((size_t)mivo_mesh_pose_count(m));
        for (int i = 0; i < m->node_count && i < MIVO_MESH_NODES; i++) pose[(size_t)i] = a->pose[i];
        mivo_mesh_blend_poses(m, pose.data());
        struct lowest {
            f32 lo;
            bool found;
        } low{0, false};
        mivo_mesh_faces(m, pose.data(), nullptr, hide,
                        [](const mivo_mesh_face *f, void *user) {
                            auto *l = static_cast<lowest *>(user);
                            for (int c = 0; c < f->nverts; c++)
                                if (!l->found || f->pos[c].y < l->lo) l->lo = f->pos[c].y, l->found = true;
                        },
                        &low);
        if (low.found) take(low.lo);
    } else {
        for (int n = 0; n < m->node_count && n < MIVO_MESH_NODES; n++) {
            if (hide[n] || m->nodes[n].type != MIVO_NODE_GEOMETRY) continue;
            for (u32 i = 0; i < m->layouts[n].vert_count; i++) {
                mivo_svector v = mivo_mesh_vert(m, n, (int)i);
                take(mat_transform_point(a->pose[n], v3(v.x, v.y, v.z)).y);
            }
        }
    }
    // The measure is no placement: tips the dangles kept in it would lie far from the dancer's
    // real place, so the first pose there starts them afresh.
    a->place_valid = false;
    a->dangle_valid = false;
    if (!found) return 0;
    f32 d = (f32)mivo_char_scale(a->code) * lo / 4096.0f + stand_y;
    return d > 8 ? d : 0;
}
