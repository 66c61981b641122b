// stage_pose.cpp -- stage node pose operations (hinge, turn, set, world, hide, spin, subtree,
// re-parenting) and the tick smoothing of stage props.
#include "model/stage_pose.h"

#include <cstring>

namespace {

enum {
    OP_HINGE = MIVO_POSE_HINGE,
    OP_TURN_Y = MIVO_POSE_TURN_Y,
    OP_SET = MIVO_POSE_SET,
    OP_WORLD = MIVO_POSE_WORLD,
    OP_HIDE = MIVO_POSE_HIDE,
    OP_SPIN = MIVO_POSE_SPIN,
    OP_SUBTREE = MIVO_POSE_SUBTREE,
    OP_UNDER = MIVO_POSE_UNDER,
};

mat4 without_translation(mat4 m) {
    m.m[0][3] = m.m[1][3] = m.m[2][3] = 0;
    return m;
}

vec3 translation_of(const mat4 &m) { return v3(m.m[0][3], m.m[1][3], m.m[2][3]); }

// Calls fn for n's descendants, parents before children, through a bounded work stack.
template <class F> void each_descendant(const mivo_mesh *mesh, int n, int nn, F fn) {
    int stack[MIVO_MESH_NODES];
    int top = 0;
    int c = mesh->nodes[n].child;
    if (c >= 0 && c < nn) stack[top++] = c;
    int steps = 0;
    while (top > 0 && steps++ < 4 * MIVO_MESH_NODES) {
        int q = stack[--top];
        fn(q);
        int sib = mesh->nodes[q].sibling, ch = mesh->nodes[q].child;
        if (sib >= 0 && sib < nn && top < MIVO_MESH_NODES) stack[top++] = sib;
        if (ch >= 0 && ch < nn && top < MIVO_MESH_NODES) stack[top++] = ch;
    }
}

void console_hinge(mivo_stage_pose_state &ps, const mivo_mesh *mesh, int n, int nn, s32 angle, mat4 view, mat4 *world) {
    std::memset(ps.hset, 0, sizeof ps.hset);
    mivo_mesh_gte_hinge_x(mesh, n, angle, ps.hw, ps.hset);
    mivo_gte_matrix gv = mivo_gte_from_mat4(view);
    for (int q = 0; q < nn; q++) {
        if (!ps.hset[q]) continue;
        mivo_gte_matrix c;
        mivo_gte_comp(&gv, &ps.hw[q], &c);
        world[q] = mivo_gte_to_mat4(&c);
        ps.opw[q] = mivo_gte_to_mat4(&ps.hw[q]);
        ps.opw_on[q] = true;
    }
}

void apply_op(mivo_scene *s, const mivo_mesh *mesh, const mivo_pose_op &op, int nn, mat4 view, mat4 *world,
              bool *hide) {
    mivo_stage_pose_state &ps = s->stage_pose;
    int n = op.node;
    if (n < 0 || n >= nn || op.kind < OP_HINGE || op.kind > OP_UNDER) return;
    const mivo_node &node = mesh->nodes[n];
    mat4 R = mat_rotate_ps1(op.rot[0], op.rot[1], op.rot[2]);
    int par = op.parent >= 0 ? op.parent : node.parent;
    bool mat_ok = op.scale_div >= 0 && op.scale_div < s->pose_mat_count && op.scale_div < MIVO_POSE_MATS;
    switch (op.kind) {
    case OP_HINGE: {
        if (par < 0 || par >= nn) return;
        if (mivo_stage_console_chain(s, mesh) && op.parent < 0 && op.rot[1] == 0 && op.rot[2] == 0 &&
            !ps.opw_on[par]) {
            console_hinge(ps, mesh, n, nn, op.rot[0], view, world);
            return;
        }
        mat4 l = mivo_mesh_local(mesh, n);
        vec3 t = translation_of(l);
        mat4 w = mat_mul(mesh->nodes[par].world,
                         mat_mul(mat_translate(t.x, t.y, t.z), mat_mul(R, mat_mul(mat_translate(-t.x, -t.y, -t.z), l))));
        ps.opw[n] = w, ps.opw_on[n] = true;
        world[n] = mat_mul(view, w);
        each_descendant(mesh, n, nn, [&](int q) {
            int p = mesh->nodes[q].parent;
            if (p < 0 || p >= nn || !ps.opw_on[p]) return;
            ps.opw[q] = mat_mul(ps.opw[p], mivo_mesh_local(mesh, q));
            ps.opw_on[q] = true;
            world[q] = mat_mul(view, ps.opw[q]);
        });
        return;
    }
    case OP_TURN_Y: {
        mat4 st = node.world;
        world[n] = mat_mul(view, mat_mul(mivo_scene_turn_y(op.rot[1], translation_of(st)), without_translation(st)));
        return;
    }
    case OP_SET: {
        f32 d = op.scale_div != 0 ? (f32)op.scale_div : 4096.0f;
        mat4 S = mat_scale((f32)op.scale[0] / d, (f32)op.scale[1] / d, (f32)op.scale[2] / d);
        mat4 w = mat_mul(R, mat_mul(S, without_translation(node.world)));
        w.m[0][3] = (f32)op.t[0], w.m[1][3] = (f32)op.t[1], w.m[2][3] = (f32)op.t[2];
        ps.opw[n] = w, ps.opw_on[n] = true;
        world[n] = mat_mul(view, w);
        return;
    }
    case OP_WORLD:
        if (!mat_ok) return;
        world[n] = mat_mul(view, s->pose_mats[op.scale_div]);
        return;
    case OP_HIDE:
        hide[n] = true;
        return;
    case OP_SPIN: {
        mat4 w = mat_mul(R, without_translation(node.world));
        for (int i = 0; i < 3; i++) w.m[i][3] = node.world.m[i][3];
        world[n] = mat_mul(view, w);
        return;
    }
    case OP_SUBTREE: {
        if (!mat_ok) return;
        mat4 pm = s->pose_mats[op.scale_div];
        world[n] = mat_mul(view, mat_mul(pm, node.world));
        each_descendant(mesh, n, nn,
                        [&](int q) { world[q] = mat_mul(view, mat_mul(pm, mesh->nodes[q].world)); });
        return;
    }
    case OP_UNDER: {
        if (par < 0 || par >= nn) return;
        if (!ps.opw_on[par]) ps.opw[par] = mesh->nodes[par].world;
        mat4 l = mivo_mesh_local(mesh, n);
        if (op.scale_div == 1) {
            mat4 turned = mat_mul(R, without_translation(l));
            for (int i = 0; i < 3; i++) turned.m[i][3] = l.m[i][3];
            l = turned;
        }
        mat4 w = mat_mul(ps.opw[par], l);
        ps.opw[n] = w, ps.opw_on[n] = true;
        world[n] = mat_mul(view, w);
        return;
    }
    default:
        return;
    }
}

}  // namespace

bool mivo_stage_console_chain(const mivo_scene *s, const mivo_mesh *mesh) {
    return s && mesh && s->gte_chain && !mesh->native;
}

void mivo_stage_pose_ops(mivo_scene *s, const mivo_mesh *mesh, mat4 view, mat4 *world, bool *hide) {
    if (!s) return;
    std::memset(s->stage_pose.opw_on, 0, sizeof s->stage_pose.opw_on);
    if (!mesh || !world || !hide) return;
    int nn = mesh->node_count < MIVO_MESH_NODES ? mesh->node_count : MIVO_MESH_NODES;
    int count = s->pose_op_count < MIVO_POSE_OPS ? s->pose_op_count : MIVO_POSE_OPS;
    for (int k = 0; k < count; k++) apply_op(s, mesh, s->pose_ops[k], nn, view, world, hide);
}

void mivo_stage_smooth(mivo_scene *s, const mivo_mesh *mesh, mat4 view, mat4 *world, const bool *hide) {
    // A stage of the engine's or a mod's own is smoothed as a disc's is: its scripts pose it
    // once a tick too.
    if (!s || !mesh || !world || !hide || !s->smooth_props) return;
    mivo_stage_pose_state &ps = s->stage_pose;
    mat4 iv = mat_invert(view);
    int nn = mesh->node_count < MIVO_MESH_NODES ? mesh->node_count : MIVO_MESH_NODES;
    u32 upd = s->pose_update_tick;
    if (s->stage != ps.cur_stage || (ps.cur_tick != 0xFFFFFFFFu && upd < ps.cur_tick)) {
        std::memset(ps.cur_on, 0, sizeof ps.cur_on);
        std::memset(ps.prev_on, 0, sizeof ps.prev_on);
        std::memset(ps.cur_shown, 0, sizeof ps.cur_shown);
        std::memset(ps.prev_shown, 0, sizeof ps.prev_shown);
        std::memset(ps.node_gap, 0, sizeof ps.node_gap);
        ps.cur_tick = 0xFFFFFFFFu;
        ps.cur_stage = s->stage;
    }
    if (upd != ps.cur_tick) {
        bool first = ps.cur_tick == 0xFFFFFFFFu;
        for (int n = 0; n < nn; n++) {
            mat4 w = mat_mul(iv, world[n]);
            mat4 rest = s->stage_world_on ? s->stage_world[n] : mesh->nodes[n].world;
            bool on = mivo_scene_world_same(w, rest) ? false : !hide[n];
            if (!first && on == ps.cur_on[n] && !hide[n] == ps.cur_shown[n] && mivo_scene_world_same(w, ps.cur_w[n]))
                continue;
            // The pose before this one was held up to the last update, however long it stood.
            ps.node_gap[n] = first ? 0 : (int)(upd - ps.cur_tick);
            ps.prev_w[n] = ps.cur_w[n];
            ps.prev_on[n] = ps.cur_on[n];
            ps.prev_shown[n] = ps.cur_shown[n];
            ps.cur_w[n] = w;
            ps.cur_on[n] = on;
            ps.cur_shown[n] = !hide[n];
            ps.node_tick[n] = upd;
        }
        ps.cur_tick = upd;
    }
    // A picture on a whole tick takes the rule of one between ticks: on the tick of a change it
    // shows the pose before, a tick later the way between, so that a picture just after a tick
    // never shows the prop behind the one on it.
    f32 f = s->draw_sub > 0 && s->draw_sub < 1 ? s->draw_sub : 0;
    // A prop that leaves, comes back to or swings through its rest pose is eased to and from the
    // rest as from any other pose; a node at rest on both sides follows the stage's own motion.
    for (int n = 0; n < nn; n++) {
        if (!(ps.cur_on[n] || ps.prev_on[n]) || !ps.cur_shown[n] || !ps.prev_shown[n]) continue;
        int gap = ps.node_gap[n];
        u32 since = s->pose_tick - ps.node_tick[n];
        if ((gap != 1 && gap != 2) || since >= (u32)gap) continue;
        const f32 weight = ((f32)since + f) / (f32)gap;
        mat4 m;
        if (mivo_scene_stage_node_between(ps.prev_w[n], ps.cur_w[n], weight, &m)) world[n] = mat_mul(view, m);
    }
}
