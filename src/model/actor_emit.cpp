// actor_emit.cpp -- dancers and companions emitted with their props: each actor's drawn poses,
// node lights and hidden nodes, through the scene's emitter (model/emit.h), whose room holds the
// working buffers. Main thread only, as the emission.
#include "model/actor_emit.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "model/pose.h"
#include "model/stage.h"

// Poses an actor and hands its mesh and props to the scene's emitter. emit_actor drives the work:
// mivo_actor_poses fills the room's pose buffer, mivo_actor_node_lights fills room.llm when the
// actor is lit, the hidden nodes go to room.hide, and emit_prop draws the props under the same
// base matrix. The room is shared through the emitter and refilled for the next actor.
// mivo_actor_native_corner answers a point query from a local pose vector and leaves the room
// untouched.
bool mivo_actor_native_corner(vec3 *out, const mivo_actor *a, int face, int k) {
    if (!out || !a || !a->mesh.native || face < 0 || face >= a->mesh.native_face_count || k < 0 || k > 2) return false;
    const mivo_native_face &f = a->mesh.native_faces[face];
    std::vector<mat4> pose((size_t)mivo_mesh_pose_count(&a->mesh));
    const mat4 rm = root_motion(a);
    for (int n = 0; n < a->mesh.node_count; n++) pose[(size_t)n] = node_local(nullptr, a, n, rm);
    // Blend nodes are derived from the plain ones, so the loop above must have filled those first.
    mivo_mesh_blend_poses(&a->mesh, pose.data());
    if (f.vnode[k] < 0 || f.vnode[k] >= (int)pose.size()) return false;
    vec3 lp = f.local[k];
    const vec3 *morph = actor_morph(a);
    // The morph offset is found by the corner's shade index, not its node, and is added in node
    // space before the node's matrix places the point.
    if (morph && f.shade[k] >= 0 && f.shade[k] < a->mesh.native_vert_count) lp = v3_add(lp, morph[f.shade[k]]);
    *out = mivo_mesh_corner_point(&a->mesh, pose.data(), f.vnode[k], lp);
    return true;
}

void mivo_actor_node_lights(const mivo_actor *a, const mivo_light *light, s16 (*llm)[3][3]) {
    if (!a || !light || !llm) return;
    int nn = std::min(a->mesh.node_count, (int)MIVO_MESH_NODES);
    std::vector<mat4> R((size_t)std::max(nn, 1));
    for (int n = 0; n < nn; n++) {
        f32 q[3][3];
        if (a->posed) {
            mat4 loc = a->rot_valid ? a->rot_out[n] : mat_rotate_ps1(a->euler[n][0], a->euler[n][1], a->euler[n][2]);
            int p = a->mesh.nodes[n].parent;
            // Rotations accumulate from parent to child in one pass, so a parent must have a lower
            // index than its child; a node whose parent is -1 or not below it starts a chain of
            // its own.
            R[(size_t)n] = p >= 0 && p < n ? mat_mul(R[(size_t)p], loc) : loc;
            for (int i = 0; i < 3; i++)
                for (int j = 0; j < 3; j++) q[i][j] = R[(size_t)n].m[i][j];
        } else {
            mivo_unit_columns(a->mesh.nodes[n].world, q);
        }
        mivo_light_node_matrix(light, q, llm[n]);
    }
    // Runs after the loop above because it copies finished matrices: an alternate hand node takes
    // the light matrix of the default hand it replaces. A hand_alt of 0 means no swap.
    for (int p = 0; p < nn; p++) {
        int ch = a->hand_alt[p];
        if (ch == 0) continue;
        int d = mivo_hand_default(a->code, p);
        if (d >= 0 && d < nn && ch < nn) std::memcpy(llm[ch], llm[d], sizeof llm[0]);
    }
}

namespace {

void emit_prop(mivo_emitter *em, mivo_actor_room &room, mivo_renderer *r, const mivo_scene *s, const mivo_actor *a,
               mat4 base, const s32 pos[3], const s16 rot[3], const s32 scale[3], const mivo_face_texmap *tm) {
    if (a->prop.node_count < 1) return;
    mat4 parent = mat_mul(base, mat_mul(mat_translate((f32)pos[0], (f32)pos[1], (f32)pos[2]),
                                        rot ? mat_rotate_ps1(rot[0], rot[1], rot[2]) : mat_identity()));
    f32 sc[3];
    // Scales are 4.12 fixed point with 0 read as unscaled: 2048 gives 0.5, while 4096 and 0 both
    // give 1.0.
    for (int i = 0; i < 3; i++) sc[i] = scale[i] ? (f32)scale[i] / 4096.0f : 1.0f;
    // Prefilled so that an entry the prop's own walk does not write holds the parent matrix, not
    // one left by an earlier prop.
    for (int n = 0; n < MIVO_MESH_NODES; n++) room.prop_pose[n] = parent;
    prop_pose(&a->prop, 0, parent, sc, room.prop_pose, 0);
    mivo_emit_mesh(em, r, &a->prop, room.prop_pose, tm, &s->projection, s->persp_texture, nullptr, nullptr, 0);
}
}  // namespace

const mat4 *mivo_actor_poses(const mivo_scene *s, const mivo_actor *a, mat4 base) {
    if (!s || !s->emitter || !a) return nullptr;
    std::vector<mat4> &poses = mivo_emitter_actor_room(s->emitter)->pose;
    const mivo_mesh *m = &a->mesh;
    int count = mivo_mesh_pose_count(m);
    try {
        // The buffer only grows here; a failed allocation becomes null, on which emit_actor draws
        // nothing.
        if ((int)poses.size() < count) poses.resize((size_t)count);
    } catch (...) {
        return nullptr;
    }
    mat4 rm = root_motion(a);
    for (int n = 0; n < m->node_count && n < MIVO_MESH_NODES; n++)
        poses[(size_t)n] = mat_mul(base, node_local(s, a, n, rm));
    mivo_mesh_blend_poses(m, poses.data());
    return poses.data();
}

void emit_actor(mivo_renderer *r, const mivo_scene *s, const mivo_actor *a, mat4 placement, const mivo_light *light,
                mat4 view) {
    if (!r || !s || !s->emitter || !a || a->mesh.node_count < 1) return;
    mivo_emitter *em = s->emitter;
    mivo_actor_room &room = *mivo_emitter_actor_room(em);
    const mivo_mesh *m = &a->mesh;
    mat4 vp = mat_mul(view, placement);
    const mat4 *pose = mivo_actor_poses(s, a, vp);
    if (!pose) return;
    int nn = std::min(m->node_count, (int)MIVO_MESH_NODES);
    mivo_face_texmap tm{};
    tm.char_texture = a->texture, tm.char_texture2 = a->texture2, tm.char_texture3 = a->texture3;
    if (a->gltf_tex_count > 0) tm.tim_count = std::min(a->gltf_tex_count, 16), tm.tim_texture = a->gltf_tex;
    bool lit = light && s->light_on && s->light_enabled && !s->broken;
    if (lit) mivo_actor_node_lights(a, light, room.llm);
    if (a->rig_on && a->posed && !s->broken) {
        std::memcpy(room.hide, a->rig_hide, sizeof room.hide);
    } else {
        mivo_char_hidden_nodes(m, a->code, room.hide);
        for (int p = 0; p < nn; p++) {
            int alt = a->hand_alt[p];
            int d = alt ? mivo_hand_default(a->code, p) : -1;
            // With default node 12 and alternate 20, node 20 is shown and node 12 hidden. No
            // alternate leaves d at -1 and changes nothing.
            if (d >= 0 && d < nn && alt < nn) room.hide[alt] = false, room.hide[d] = true;
        }
    }
    // A copy, so this actor's hide list and morph offsets do not stay in the emitter's shared
    // switches.
    mivo_emit_settings es = *mivo_emitter_switches(em);
    es.hide_node = room.hide;
    es.morph_off = actor_morph(a);
    mivo_emit_mesh_with(em, r, &es, m, pose, &tm, &s->projection, s->persp_texture, lit ? light : nullptr,
                        lit ? room.llm : nullptr, 0);
    if (a->prop_on) emit_prop(em, room, r, s, a, vp, a->prop_pos, a->prop_rot, a->prop_scale, &tm);
    if (a->prop2_on) emit_prop(em, room, r, s, a, vp, a->prop2_pos, nullptr, a->prop2_scale, &tm);
}
