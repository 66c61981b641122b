// dangle.cpp -- the dangle step: tips, wind, lean, the three kinds, aiming with the rig
// re-pose and the sub-tick blend.
#include "model/dangle.h"

#include <cmath>
#include <cstring>


namespace {

// Moves a tip point for each piece and bends the piece's node after it, working on a pose the rig
// has already filled. Each tip yields an aim, a direction with a side axis, which dangle_set turns
// the node to before re-posing what hangs from it. Pieces go in index order, so a later one reads
// the pose that earlier ones have bent. Tips move once per dangle_frame: a repeated call for the
// same frame replays the stored aims. A last pass can blend the aims with those of the step
// before.
constexpr f32 PI = 3.14159265358979f;
constexpr f32 ANGLE = 2048.0f / PI;       // radians to 4096ths of a turn
constexpr f32 SPRING_COS = 0.7301569f;     // a spring's aim this close to its x axis is left
constexpr f32 AIM_MIN = 0.001f;

vec3 col(const mat4 &m, int c) { return v3(m.m[0][c], m.m[1][c], m.m[2][c]); }

vec3 unit(vec3 v) {
    f32 l = v3_len(v);
    return l > 0 ? v3_scale(v, 1 / l) : v;
}

struct step_ctx {
    mivo_actor *a;
    const mivo_dangle_def *d;
    const mat4 *local;
    mat4 inv;
    int nodes;
};

mat4 world(const step_ctx &c, int n) { return mat_mul(c.a->place, c.a->pose[n]); }

// Re-poses the rig subtree under n from the rig's locals, at most 512 links.
void repose_subtree(const step_ctx &c, int n) {
    mivo_actor *a = c.a;
    // Each step pops one entry and pushes two, so the stack grows by at most one a step and stays
    // within its two spare entries. The step limit also ends the walk if the child or sibling
    // links form a loop.
    struct link {
        int node, parent;
    } stack[MIVO_RIG_WALK_STEPS + 2];
    int top = 0;
    stack[top++] = {a->rig[n].child, n};
    for (int steps = 0; top > 0 && steps < MIVO_RIG_WALK_STEPS; steps++) {
        link l = stack[--top];
        if (l.node < 0 || l.node >= c.nodes) continue;
        a->pose[l.node] = mat_mul(a->pose[l.parent], c.local[l.node]);
        stack[top++] = {a->rig[l.node].sibling, l.parent};
        stack[top++] = {a->rig[l.node].child, l.node};
    }
}

// Turns node n so that its y axis runs along v with x0 as the side reference; the axes keep
// their lengths and the node its place.
void dangle_set(const step_ctx &c, vec3 v, vec3 x0, int n) {
    vec3 y = unit(v);
    // x0 need not be square to v: z is square to both, and y cross z leaves the part of x0 that is
    // square to y. An x0 of (1,0,0) with y (0,1,0) gives z (0,0,1) and x (1,0,0). When x0 and v
    // are parallel there is no such plane and the node keeps its pose.
    vec3 z = v3_cross(x0, y);
    if (v3_len(z) < 1e-6f) return;
    z = unit(z);
    vec3 x = unit(v3_cross(y, z));
    mat4 w = world(c, n);
    const vec3 axes[3] = {x, y, z};
    for (int k = 0; k < 3; k++) {
        f32 len = v3_len(col(w, k));
        w.m[0][k] = axes[k].x * len;
        w.m[1][k] = axes[k].y * len;
        w.m[2][k] = axes[k].z * len;
    }
    c.a->pose[n] = mat_mul(c.inv, w);
    repose_subtree(c, n);
}

// A wave lasts 16 ticks, 256 phase units each. The table is read as one quarter: bit 1024 mirrors
// it and bit 2048 negates it. Tick 4 is phase 1024, the peak, given as 4096 directly; tick 6 is
// 1536 and reads entry 512; tick 12 gives -4096.
f32 wind_sway(const mivo_actor *a, const mivo_dangle_def *d) {
    if (!a->dangle_wind || !d->wind) return 0;
    u32 phase = (a->dangle_ticks & 31) << 8;
    u32 i = phase & 1023;
    s32 s = (phase & 1024) ? (i == 0 ? 4096 : mivo_sin_tab[1024 - i]) : mivo_sin_tab[i];
    if (phase & 2048) s = -s;
    int shift = d->wind_shift < 0 ? 0 : d->wind_shift > 31 ? 31 : d->wind_shift;
    return (f32)((s64)(s >> shift) + d->wind_push);
}

bool piece_usable(const step_ctx &c, const bool *reached, int n) { return n > 0 && n < c.nodes && reached[n]; }

}  // namespace

void mivo_actor_dangles(mivo_actor *a, const mivo_dangle_def *d, const bool *reached, const mat4 *local) {
    if (!a || !d || !reached || !local || d->count <= 0 || !a->place_valid) return;
    step_ctx c{a, d, local, mat_inverse_affine(a->place), a->mesh.node_count < MIVO_MESH_NODES ? a->mesh.node_count : MIVO_MESH_NODES};
    if (c.nodes <= 0) return;
    const bool valid = a->dangle_valid;
    bool stepped = !(valid && a->dangle_frame == a->dangle_last);
    if (stepped) {
        a->dangle_last = a->dangle_frame;
        memcpy(a->dangle_aim_prev, a->dangle_aim, sizeof a->dangle_aim);
        memcpy(a->dangle_aimed_prev, a->dangle_aimed, sizeof a->dangle_aimed);
    }
    const f32 sway = wind_sway(a, d);
    int rn = d->ref >= 0 && d->ref < c.nodes ? d->ref : 0;
    vec3 ref = unit(col(world(c, rn), 2));
    f32 refyaw = std::atan2(ref.z, ref.x) * ANGLE;

    if (d->kind == MIVO_DANGLE_SPRING && valid && stepped) {
        f32 diff = refyaw - a->dangle_yaw;
        s32 dv = (s32)std::lround(diff);
        // Wraps the difference into -2048..2047, the short way round. From 2040 to -2040 the raw
        // difference is -4080, whose low 12 bits are 16, so the turn counts as 16 and not as most
        // of a circle.
        dv = ((dv & 0xFFF) ^ 0x800) - 0x800;
        if (dv < -149 || dv > 149) {
            if (a->dangle_lean < MIVO_DANGLE_LEAN_MAX) a->dangle_lean++;
        } else if (a->dangle_lean > 0) {
            a->dangle_lean--;
        }
    }
    const f32 lean = (f32)(a->dangle_lean * a->dangle_lean * 64);
    const int pieces = d->count < MIVO_DANGLES ? d->count : MIVO_DANGLES;

    for (int k = 0; k < pieces; k++) {
        int n = d->piece[k].node;
        if (!piece_usable(c, reached, n)) continue;
        // The node before n in index order serves as the chain's previous link; piece_usable
        // refuses n = 0, which keeps n - 1 in range.
        mat4 w = world(c, n), wp = world(c, n - 1);
        vec3 p = col(w, 3);
        vec3 rest_tip = v3_add(p, v3_scale(unit(col(w, 1)), -(f32)d->tip / 32));
        f32 *tip = a->dangle_tip[k], *vel = a->dangle_vel[k];
        if (!stepped && valid && a->dangle_aimed[k]) {
            dangle_set(c, a->dangle_aim[k][0], a->dangle_aim[k][1], n);
            continue;
        }
        if (!valid) {
            tip[0] = rest_tip.x, tip[1] = rest_tip.y, tip[2] = rest_tip.z;
            if (!d->floor_first && d->kind != MIVO_DANGLE_SPRING && tip[1] < 0) tip[1] = 0;
            vel[0] = vel[1] = vel[2] = 0;
            // An aim kept from before the fresh start belongs to another placement: a drawn
            // picture later in this frame must not bend the piece back to it.
            a->dangle_aimed[k] = false;
            continue;
        }
        // Cleared first, so that a piece leaving early below stays at the rig's pose and out of
        // the blend pass.
        a->dangle_aimed[k] = false;
        if (d->kind == MIVO_DANGLE_SPRING) {
            if (stepped) {
                const f32 rt[3] = {rest_tip.x, rest_tip.y, rest_tip.z};
                for (int i = 0; i < 3; i++) vel[i] += (rt[i] - tip[i]) / 32;
                f32 len2 = vel[0] * vel[0] + vel[1] * vel[1] + vel[2] * vel[2];
                if (len2 > 1024) {
                    f32 s = 32 / std::sqrt(len2);
                    for (int i = 0; i < 3; i++) vel[i] *= s;
                }
                for (int i = 0; i < 3; i++) tip[i] += vel[i];
                if (tip[1] < 0) tip[1] = 0;
            }
            vec3 dd = v3(tip[0] - p.x - sway, tip[1] - p.y, tip[2] - p.z);
            vec3 v = v3(lean * ref.x - dd.x, -dd.y, lean * ref.z - dd.z);
            if (v3_len(v) < AIM_MIN) continue;
            vec3 x0 = unit(col(w, 0));
            if (std::fabs(v3_dot(unit(v), x0)) >= SPRING_COS) continue;
            dangle_set(c, v, x0, n);
            a->dangle_aim[k][0] = v;
            a->dangle_aim[k][1] = x0;
            a->dangle_aimed[k] = true;
        } else if (d->kind == MIVO_DANGLE_PENDULUM || d->kind == MIVO_DANGLE_TAIL) {
            if (sway != 0 && stepped) tip[0] -= sway;
            if (stepped) {
                if (d->floor_first && tip[1] < 0) tip[1] = 0;
                int plane = d->piece[k].plane;
                if (plane >= 0 && plane < c.nodes) {
                    mat4 wpl = world(c, plane);
                    vec3 nz = unit(col(wpl, 2));
                    int div = d->piece[k].div ? d->piece[k].div : 1;
                    vec3 q = v3_sub(col(wpl, 3), v3_scale(nz, 4096.0f / (f32)div));
                    // The plane lies 4096/div behind the plane node's origin along its z axis.
                    // With the origin at 0, z as normal and div 1024 it is at -4: a tip at -1
                    // gives e = -3 and is moved back to -4.
                    f32 e = v3_dot(nz, v3_sub(q, v3(tip[0], tip[1], tip[2])));
                    if (e < 0)
                        for (int i = 0; i < 3; i++) tip[i] += (i == 0 ? nz.x : i == 1 ? nz.y : nz.z) * e;
                }
            }
            vec3 v;
            if (d->kind == MIVO_DANGLE_TAIL) {
                if (stepped) {
                    vec3 cz = unit(col(w, 2));
                    // For a tail vel[0] holds an angle in 4096ths of a turn, not a speed.
                    vel[0] = std::fabs(std::atan2(cz.z, cz.x) * ANGLE - a->dangle_yaw);
                }
                f32 t = vel[0];
                v = v3((p.x - tip[0]) * 0.5f + t * ref.x / 32, (32 - (tip[1] - p.y)) * 0.5f,
                       (p.z - tip[2]) * 0.5f + t * ref.z / 32);
                if (v.y < 0) v = v3(2 * v.x, 0, 6 * v.z);
            } else {
                f32 vy = p.y - tip[1] + 32;
                v = v3(p.x - tip[0], vy > 0 ? vy : 0, p.z - tip[2]);
            }
            if (v3_len(v) < AIM_MIN) continue;
            // The previous link's y axis is mixed in with a weight that shrinks along the chain:
            // with chain 2 it is 1/4, 1/6, 1/8.
            vec3 y = v3_add(unit(v), v3_scale(unit(col(wp, 1)), 1.0f / (f32)(d->chain * k + 4)));
            vec3 x0 = unit(col(wp, 0));
            dangle_set(c, y, x0, n);
            a->dangle_aim[k][0] = y;
            a->dangle_aim[k][1] = x0;
            a->dangle_aimed[k] = true;
            if (stepped) {
                // The tip is put back at its fixed distance along the node's new axis, so the
                // piece cannot stretch; this must follow dangle_set.
                vec3 t2 = v3_add(p, v3_scale(unit(col(world(c, n), 1)), -(f32)d->tip / 32));
                tip[0] = t2.x, tip[1] = t2.y, tip[2] = t2.z;
                if (!d->floor_first && tip[1] < 0) tip[1] = 0;
            }
        }
    }

    const f32 sw = a->dangle_w;
    // dangle_w is the share of the current aim: 0.25 takes a quarter of it and three quarters of
    // the previous one. It is reset to -1 afterwards, so the caller sets it before each call that
    // should blend.
    if (valid && sw >= 0 && sw < 1) {
        for (int k = 0; k < pieces; k++) {
            int n = d->piece[k].node;
            if (!piece_usable(c, reached, n) || !a->dangle_aimed[k] || !a->dangle_aimed_prev[k]) continue;
            vec3 y = v3_add(v3_scale(unit(a->dangle_aim[k][0]), sw), v3_scale(unit(a->dangle_aim_prev[k][0]), 1 - sw));
            vec3 x = v3_add(v3_scale(a->dangle_aim[k][1], sw), v3_scale(a->dangle_aim_prev[k][1], 1 - sw));
            if (v3_len(y) < AIM_MIN || v3_len(x) < AIM_MIN) continue;
            dangle_set(c, y, unit(x), n);
        }
    }
    a->dangle_w = -1;
    if (!valid || (stepped && d->kind == MIVO_DANGLE_SPRING)) a->dangle_yaw = refyaw;
    a->dangle_valid = true;
}
