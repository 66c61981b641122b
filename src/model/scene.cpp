// scene.cpp -- the scene record's life (with its emitter), the camera hand-over and the
// geometric queries on actors and stage nodes.
#include "model/scene.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "model/emit.h"

namespace {

void free_actor(mivo_actor *a, bool prop) {
    mivo_mesh_free(&a->mesh);
    if (prop) mivo_mesh_free(&a->prop);
    mivo_anim_free(&a->anim);
}

// The node matrix a point on the node is carried by: the pose when posed, else the rest.
bool actor_point(const mivo_actor *a, mat4 place, int node, vec3 model, vec3 *out) {
    // node_count is the mesh's own limit and MIVO_MESH_NODES the size of the pose array, so a node
    // has to pass both. A null out turns the call into a plain test of whether the node exists.
    if (node < 0 || node >= a->mesh.node_count || node >= MIVO_MESH_NODES) return false;
    mat4 m = a->posed ? a->pose[node] : a->mesh.nodes[node].world;
    vec3 p = mat_transform_point(mat_mul(place, m), model);
    if (out) *out = p;
    return true;
}

// Columns of the 3 x 3 part orthonormalised in order; false when one has no length left.
bool rotation_of(const mat4 &a, f32 q[3][3]) {
    // c[j] holds column j of the matrix, so the indices are swapped on the way in and again on the
    // way out. The work is in f64 to keep the subtractions below accurate.
    f64 c[3][3];
    for (int j = 0; j < 3; j++) {
        for (int i = 0; i < 3; i++) c[j][i] = a.m[i][j];
        // Takes away what column j shares with the columns already finished. Column 0 therefore
        // keeps its direction and the later ones give way.
        for (int k = 0; k < j; k++) {
            f64 d = c[j][0] * c[k][0] + c[j][1] * c[k][1] + c[j][2] * c[k][2];
            for (int i = 0; i < 3; i++) c[j][i] -= d * c[k][i];
        }
        f64 len = std::sqrt(c[j][0] * c[j][0] + c[j][1] * c[j][1] + c[j][2] * c[j][2]);
        // Written as a negated comparison so that a NaN length fails too. q is still unwritten
        // here.
        if (!(len > 1e-6)) return false;
        for (int i = 0; i < 3; i++) c[j][i] /= len;
    }
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++) q[i][j] = (f32)c[j][i];
    return true;
}

// The product is built in r first, so out may be one of the factors; screw_between relies on this
// when it multiplies m in place.
void mul3(const f32 a[3][3], const f32 b[3][3], f32 out[3][3]) {
    f32 r[3][3];
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++) r[i][j] = a[i][0] * b[0][j] + a[i][1] * b[1][j] + a[i][2] * b[2][j];
    memcpy(out, r, sizeof r);
}

void apply3(const f32 a[3][3], const f32 v[3], f32 out[3]) {
    f32 r[3];
    for (int i = 0; i < 3; i++) r[i] = a[i][0] * v[0] + a[i][1] * v[1] + a[i][2] * v[2];
    memcpy(out, r, sizeof r);
}

// The screw path of the in-between; false when the rotation is absent, too small, at least a
// quarter turn or has no axis.
bool screw_between(const mat4 &a, const mat4 &b, f32 w, mat4 *out) {
    // r = qb * transpose(qa) is the turn that leads from a's rotation to b's. A mirror present in
    // both matrices cancels out in r; one present in only one gives cs <= 0 and is refused below.
    f32 qa[3][3], qb[3][3];
    if (!rotation_of(a, qa) || !rotation_of(b, qb)) return false;
    f32 qat[3][3], r[3][3];
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++) qat[i][j] = qa[j][i];
    mul3(qb, qat, r);
    f32 cs = (r[0][0] + r[1][1] + r[2][2] - 1) / 2;
    // The trace of a rotation is 1 + 2 cos(th), hence cs. The upper bound refuses turns below
    // about 0.57 degrees, where the divisions by sin(th) and tan(th / 2) would blow up rounding
    // errors.
    if (!(cs > 0 && cs < 0.99995f)) return false;
    f32 th = std::acos(cs);
    // The differences across the diagonal equal 2 sin(th) times the axis, so dividing by s2 leaves
    // a vector of about unit length.
    f32 u[3] = {r[2][1] - r[1][2], r[0][2] - r[2][0], r[1][0] - r[0][1]};
    f32 s2 = 2 * std::sin(th);
    for (f32 &x : u) x /= s2;
    f32 ul = std::sqrt(u[0] * u[0] + u[1] * u[1] + u[2] * u[2]);
    if (!(ul > 0.5f)) return false;
    for (f32 &x : u) x /= ul;

    f32 ta[3] = {a.m[0][3], a.m[1][3], a.m[2][3]}, tb[3] = {b.m[0][3], b.m[1][3], b.m[2][3]};
    f32 rta[3], t[3], tp[3], c[3];
    // t is the translation left once a's origin has been turned by r. It splits into a slide along
    // the axis and a part tp across it, which a shifted axis can account for.
    apply3(r, ta, rta);
    for (int i = 0; i < 3; i++) t[i] = tb[i] - rta[i];
    f32 along = t[0] * u[0] + t[1] * u[1] + t[2] * u[2];
    for (int i = 0; i < 3; i++) tp[i] = t[i] - along * u[i];
    f32 cot = 1 / std::tan(th / 2);
    f32 uxtp[3] = {u[1] * tp[2] - u[2] * tp[1], u[2] * tp[0] - u[0] * tp[2], u[0] * tp[1] - u[1] * tp[0]};
    // c is the point of the axis that the turn and tp together leave in place. With u = (0, 0, 1),
    // th = 60 degrees and tp = (1, 0, 0), cot is 1.732 and c = (0.5, 0.866, 0): turned it becomes
    // (-0.5, 0.866, 0), and adding tp brings it back.
    for (int i = 0; i < 3; i++) c[i] = (tp[i] + cot * uxtp[i]) / 2;

    f32 ang = w * th, co = std::cos(ang), si = std::sin(ang);
    // The rotation by w * th about u, from the axis-angle formula.
    f32 p[3][3] = {
        {co + (1 - co) * u[0] * u[0], (1 - co) * u[0] * u[1] - si * u[2], (1 - co) * u[0] * u[2] + si * u[1]},
        {(1 - co) * u[1] * u[0] + si * u[2], co + (1 - co) * u[1] * u[1], (1 - co) * u[1] * u[2] - si * u[0]},
        {(1 - co) * u[2] * u[0] - si * u[1], (1 - co) * u[2] * u[1] + si * u[0], co + (1 - co) * u[2] * u[2]},
    };
    f32 a3[3][3], b3[3][3], qbt[3][3], sa[3][3], sb[3][3], st[3][3], m[3][3];
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++) {
            a3[i][j] = a.m[i][j];
            b3[i][j] = b.m[i][j];
            qbt[i][j] = qb[j][i];
        }
    // Taking each matrix's own rotation off leaves its scale and shear, which can be blended entry
    // by entry without the turn distorting them.
    mul3(qat, a3, sa);
    mul3(qbt, b3, sb);
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++) st[i][j] = sa[i][j] + (sb[i][j] - sa[i][j]) * w;
    // At w = 0, p is the identity and m comes back as a; at w = 1, p * qa is qb and m is b.
    mul3(p, qa, m);
    mul3(m, st, m);

    // The origin circles c by the partial turn and slides w of the way along the axis, so it
    // follows an arc and ends exactly on b's translation, up to rounding.
    f32 d[3] = {ta[0] - c[0], ta[1] - c[1], ta[2] - c[2]}, pd[3];
    apply3(p, d, pd);
    mat4 o = mat_identity();
    for (int i = 0; i < 3; i++) {
        for (int j = 0; j < 3; j++) o.m[i][j] = m[i][j];
        o.m[i][3] = pd[i] + c[i] + u[i] * along * w;
    }
    *out = o;
    return true;
}

// Only the sign is used, to tell a mirrored basis (negative) from a proper rotation.
f32 det3(const f32 m[3][3]) {
    return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) - m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
           m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
}

// The unit quaternion (w, x, y, z) of a rotation matrix.
void quat_of(const f32 r[3][3], f64 q[4]) {
    // Each branch divides by four times a component that is large for that matrix, so k stays at 2
    // or more. A half turn about y has the diagonal (-1, 1, -1) and trace -1; it takes the third
    // branch with k = 4 and gives (0, 0, 1, 0).
    const f64 tr = (f64)r[0][0] + r[1][1] + r[2][2];
    if (tr > 0) {
        const f64 k = 2 * std::sqrt(tr + 1);
        q[0] = k / 4, q[1] = (r[2][1] - r[1][2]) / k, q[2] = (r[0][2] - r[2][0]) / k, q[3] = (r[1][0] - r[0][1]) / k;
    } else if (r[0][0] > r[1][1] && r[0][0] > r[2][2]) {
        const f64 k = 2 * std::sqrt(1.0 + r[0][0] - r[1][1] - r[2][2]);
        q[0] = (r[2][1] - r[1][2]) / k, q[1] = k / 4, q[2] = (r[0][1] + r[1][0]) / k, q[3] = (r[0][2] + r[2][0]) / k;
    } else if (r[1][1] > r[2][2]) {
        const f64 k = 2 * std::sqrt(1.0 + r[1][1] - r[0][0] - r[2][2]);
        q[0] = (r[0][2] - r[2][0]) / k, q[1] = (r[0][1] + r[1][0]) / k, q[2] = k / 4, q[3] = (r[1][2] + r[2][1]) / k;
    } else {
        const f64 k = 2 * std::sqrt(1.0 + r[2][2] - r[0][0] - r[1][1]);
        q[0] = (r[1][0] - r[0][1]) / k, q[1] = (r[0][2] + r[2][0]) / k, q[2] = (r[1][2] + r[2][1]) / k, q[3] = k / 4;
    }
}

// The in-between of two matrices by their parts: the rotation turned along the shorter arc, the
// scale and shear beside it and the translation blended, so that a prop turning a quarter turn
// or more between two poses keeps its size (a blend of the entries would shrink it, to nothing
// at a half turn). False when a matrix has no rotation.
bool turn_between(const mat4 &a, const mat4 &b, f32 w, mat4 *out) {
    f32 qa[3][3], qb[3][3];
    if (!rotation_of(a, qa) || !rotation_of(b, qb)) return false;
    // A mirrored prop: the mirror goes with the scale, the rotation stays proper.
    for (f32(*q)[3] : {qa, qb})
        if (det3(q) < 0)
            for (int i = 0; i < 3; i++)
                for (int j = 0; j < 3; j++) q[i][j] = -q[i][j];
    f32 a3[3][3], b3[3][3], qat[3][3], qbt[3][3], sa[3][3], sb[3][3], st[3][3];
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++) {
            a3[i][j] = a.m[i][j], b3[i][j] = b.m[i][j];
            qat[i][j] = qa[j][i], qbt[i][j] = qb[j][i];
        }
    // Because a mirrored q was negated above, the minus sign ends up in sa or sb, and rotation
    // times scale still rebuilds the matrix.
    mul3(qat, a3, sa);
    mul3(qbt, b3, sb);
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++) st[i][j] = sa[i][j] + (sb[i][j] - sa[i][j]) * w;
    f64 p[4], q[4];
    quat_of(qa, p);
    quat_of(qb, q);
    f64 dot = p[0] * q[0] + p[1] * q[1] + p[2] * q[2] + p[3] * q[3];
    // q and -q stand for the same rotation; choosing the sign with a positive dot makes the blend
    // take the shorter way round.
    if (dot < 0) {
        dot = -dot;
        for (f64 &x : q) x = -x;
    }
    f64 ka = 1 - w, kb = w;
    // th is half the angle between the two rotations. For a quarter turn at w = 0.5 it is 45
    // degrees and both weights are 0.541. Nearly equal rotations keep the linear weights, since sn
    // would approach zero.
    if (dot < 0.9999) {
        const f64 th = std::acos(std::min(dot, 1.0)), sn = std::sin(th);
        ka = std::sin((1 - w) * th) / sn, kb = std::sin(w * th) / sn;
    }
    f64 r[4], len = 0;
    for (int i = 0; i < 4; i++) r[i] = ka * p[i] + kb * q[i], len += r[i] * r[i];
    // The linear weights leave the sum slightly short of unit length, and the matrix formula below
    // needs a unit quaternion.
    len = std::sqrt(len);
    if (!(len > 1e-9)) return false;
    for (f64 &x : r) x /= len;
    const f64 W = r[0], X = r[1], Y = r[2], Z = r[3];
    const f32 rot[3][3] = {{(f32)(1 - 2 * (Y * Y + Z * Z)), (f32)(2 * (X * Y - Z * W)), (f32)(2 * (X * Z + Y * W))},
                           {(f32)(2 * (X * Y + Z * W)), (f32)(1 - 2 * (X * X + Z * Z)), (f32)(2 * (Y * Z - X * W))},
                           {(f32)(2 * (X * Z - Y * W)), (f32)(2 * (Y * Z + X * W)), (f32)(1 - 2 * (X * X + Y * Y))}};
    f32 m[3][3];
    mul3(rot, st, m);
    mat4 o = mat_identity();
    for (int i = 0; i < 3; i++) {
        for (int j = 0; j < 3; j++) o.m[i][j] = m[i][j];
        // The translation goes in a straight line here, unlike the arc of screw_between.
        o.m[i][3] = a.m[i][3] + (b.m[i][3] - a.m[i][3]) * w;
    }
    *out = o;
    return true;
}

}  // namespace

void mivo_scene_init(mivo_scene *s) {
    if (!s) return;
    // Clears the record without releasing anything, so a scene already in use must go through
    // mivo_scene_free first. The defaults that are not zero have to come after it.
    memset(s, 0, sizeof *s);
    s->light_enabled = true;
    for (int i = 0; i < MIVO_SCENE_ACTORS; i++) {
        s->actors[i].clip = s->actors[i].ev_clip = -1;
        s->companion[i].clip = s->companion[i].ev_clip = -1;
    }
    s->projection = mivo_projection_original();
    s->overlay_projection = mivo_projection_overlay();
    s->camera = mivo_camera_original();
    // The cleared value would read as tick 0, so "none yet" needs its own mark.
    s->stage_pose.cur_tick = 0xFFFFFFFFu;
    s->emitter = mivo_emitter_create();
}

void mivo_scene_free(mivo_scene *s) {
    if (!s) return;
    mivo_projection_destroy(&s->projection);
    mivo_projection_destroy(&s->overlay_projection);
    mivo_camera_destroy(&s->camera);
    mivo_emitter_destroy(s->emitter);
    s->emitter = nullptr;
    // Runs over all the slots whatever actor_count says. The stage and the record itself stay with
    // their owner.
    for (int i = 0; i < MIVO_SCENE_ACTORS; i++) {
        free_actor(&s->actors[i], true);
        free_actor(&s->companion[i], false);
    }
}

void mivo_camera_build(mivo_camera *c, const mivo_camera_impl *impl,
                       const mivo_camera_placement *placement) {
    if (!c || !placement) return;
    c->eye = placement->eye;
    c->target = placement->target;
    c->roll = placement->roll;
    // Without a build function the view keeps its earlier value, although eye, target and roll are
    // already the new ones.
    if (impl && impl->build) impl->build(impl, placement, &c->view, impl->user);
}

mat4 mivo_camera_view(const mivo_camera *c) { return c->view; }
mat4 mivo_scene_view(const mivo_scene *s) { return s->cam.view; }

mat4 mivo_actor_placement(const mivo_actor *a, vec3 pos, f32 yaw_deg) {
    f32 s = (f32)(a->scale ? a->scale : mivo_char_scale(a->code)) / 4096.0f;
    // Degrees become 4096ths of a turn, so 90 gives 1024. Narrowing to s16 drops multiples of
    // 65536, which are whole turns.
    mat4 r = mat_rotate_ps1(0, (s16)mivo_trunc_s32(yaw_deg * 4096.0f / 360.0f), 0);
    mat4 sc = mat_scale(s, s, a->deformed ? (f32)a->scale_z / 4096.0f : s);
    mat4 t = mat_translate(pos.x, pos.y - a->ground_drop, pos.z);
    // Applied from the right: scale, then turn, then move, so the actor grows and turns about its
    // own origin.
    mat4 p = mat_mul(t, mat_mul(r, sc));
    // The squash comes last and acts on world y, so it shrinks the height of the position too: at
    // 2048, a y of -100 becomes -50.
    if (a->deformed) p = mat_mul(mat_scale(1, (f32)a->squash / 4096.0f, 1), p);
    return p;
}

// Checks nothing itself; player must be a valid side, which mivo_scene_node_point makes sure of
// before calling.
mat4 mivo_scene_placement(const mivo_scene *s, int player) {
    return mivo_actor_placement(&s->actors[player], s->player_pos[player], s->player_yaw[player]);
}

bool mivo_scene_node_point(const mivo_scene *s, int actor, int node, vec3 model, vec3 *out) {
    if (!s || actor < 0 || actor >= s->actor_count || actor >= MIVO_SCENE_ACTORS) return false;
    return actor_point(&s->actors[actor], mivo_scene_placement(s, actor), node, model, out);
}

bool mivo_scene_companion_point(const mivo_scene *s, int side, int node, vec3 model, vec3 *out) {
    if (!s || side < 0 || side >= MIVO_SCENE_ACTORS) return false;
    const mivo_actor *a = &s->companion[side];
    return actor_point(a, mivo_actor_placement(a, s->companion_pos[side], s->companion_yaw[side]),
                       node, model, out);
}

bool mivo_scene_world_same(mat4 a, mat4 b) {
    for (int i = 0; i < 3; i++) {
        for (int j = 0; j < 3; j++)
            if (std::fabs(a.m[i][j] - b.m[i][j]) > 0.00001f) return false;
        if (std::fabs(a.m[i][3] - b.m[i][3]) > 0.05f) return false;
    }
    return true;
}

mat4 mivo_scene_turn_y(s32 angle, vec3 rest) {
    const f64 pi = 3.14159265358979323846;
    // The cosine is the sine a quarter turn (1024) further on. Both are rounded to whole 4096ths,
    // and the mask also brings negative angles into range.
    s32 c = (s32)std::lround(std::sin((f64)((angle + 1024) & 4095) * pi / 2048) * 4096);
    s32 s = (s32)std::lround(std::sin((f64)(angle & 4095) * pi / 2048) * 4096);
    s32 x = mivo_trunc_s32(rest.x), y = mivo_trunc_s32(rest.y), z = mivo_trunc_s32(rest.z);
    mat4 m = mat_identity();
    m.m[0][0] = (f32)c / 4096;
    m.m[0][2] = (f32)s / 4096;
    // The products are s64 so that large translations do not overflow, and the shift rounds
    // downwards. For angle 1024, c = 0 and s = 4096, so rest (100, 0, 0) turns to (0, 0, -100).
    m.m[0][3] = (f32)(((s64)z * s + (s64)c * x) >> 12);
    m.m[1][3] = (f32)y;
    m.m[2][0] = (f32)-s / 4096;
    m.m[2][2] = (f32)c / 4096;
    m.m[2][3] = (f32)(((s64)z * c - (s64)s * x) >> 12);
    return m;
}

bool mivo_scene_stage_node_between(mat4 a, mat4 b, f32 w, mat4 *out) {
    if (!out) return false;
    if (screw_between(a, b, w, out)) return true;
    f32 dx = b.m[0][3] - a.m[0][3], dy = b.m[1][3] - a.m[1][3], dz = b.m[2][3] - a.m[2][3];
    // 4000000 is 2000 squared. The test comes after the screw, so a move that has a usable screw
    // is blended however long it is.
    if (dx * dx + dy * dy + dz * dz > 4000000.0f) return false;
    if (turn_between(a, b, w, out)) return true;
    // Reached when a matrix has no rotation, such as a node scaled to nothing: growing from 0 to
    // 1, it stands at 0.25 for w = 0.25.
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 4; j++) out->m[i][j] = a.m[i][j] + (b.m[i][j] - a.m[i][j]) * w;
    return true;
}
