// gltf_dancer.cpp -- the glTF dancer's skeleton, rest pose, faces, skin blends and morph deltas,
// and the order of the whole build. The vertex limit is checked on 64-bit sums before any face
// or vertex array is allocated; every working array is released before the call returns.
#include "model/gltf_dancer.h"

#include "model/gltf_rig.h"

#include <cmath>
#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

namespace {

constexpr int WORLD_CHAIN = 256;   // nodes of a rest world chain
// Both chain limits fill the same buffer of WORLD_CHAIN entries in rig_joint_rel, so this one must
// not grow past WORLD_CHAIN.
constexpr int JOINT_CHAIN = 64;    // nodes between a joint and its parent joint
// Must stay a power of two: blend_of wraps its probes with BLEND_SLOTS - 1 as a bit mask.
constexpr int BLEND_SLOTS = 16384; // open-addressed table of blend keys
constexpr int MORPH_FIRST = 1024;  // first capacity of the morph delta array
constexpr f32 BLEND_MIN = 1.0f / 256;
// Radians to 4096ths of a turn: a quarter turn, 1.5708, becomes 1024.
constexpr f32 TURN_UNITS = 651.8986f;  // 4096 / 2 pi

// Thrown by the build steps and caught in mivo_dancer_from_gltf, which reads msg after the
// exception object is gone. Use string literals here, not a buffer that dies with the throwing
// function.
struct build_error {
    const char *msg;
};

// Turns glTF's column-major sixteen floats into the row-by-column mat4, so a[12..14], the
// translation, lands in m[0..2][3].
mat4 col_major(const f32 *a) {
    mat4 m;
    for (int r = 0; r < 4; r++)
        for (int c = 0; c < 4; c++) m.m[r][c] = a[c * 4 + r];
    return m;
}

// A node's local transform at time r->t. If an animation is set and drives any of the node's three
// parts, the matrix is rebuilt from the rest t, r and s with the driven parts replaced; otherwise
// the file's own matrix is used unchanged.
mat4 gl_local(const gltf_rig *r, int n) {
    const mivo_gltf_node &nd = r->g->node[n];
    if (r->an) {
        const int *ch = &r->chan[(size_t)n * 3];
        if (ch[0] >= 0 || ch[1] >= 0 || ch[2] >= 0) {
            f32 t[3], q[4], s[3], m[16];
            memcpy(t, nd.t, sizeof t);
            memcpy(q, nd.r, sizeof q);
            memcpy(s, nd.s, sizeof s);
            // The order must match MIVO_GLTF_TRANSLATION, ROTATION and SCALE (0, 1, 2), since p
            // picks both the channel slot and the destination.
            f32 *dst[3] = {t, q, s};
            for (int p = 0; p < 3; p++)
                if (ch[p] >= 0) mivo_gltf_sample(&r->an->channel[ch[p]], r->t, dst[p]);
            mivo_gltf_trs_matrix(m, t, q, s);
            return col_major(m);
        }
    }
    return col_major(nd.matrix);
}

// The nodes of a chain from n upwards (n first), stopping at `stop` or after `max` nodes.
int chain_up(const gltf_rig *r, int n, int stop, int max, int *out) {
    // An index outside the node array also ends the walk. The result runs from child to ancestor,
    // so callers multiply from the last entry back to the first.
    int k = 0;
    for (int x = n; x >= 0 && x != stop && k < max && x < r->g->node_count; x = r->g->node[x].parent)
        out[k++] = x;
    return k;
}

// The world matrix of the rest pose: it reads the nodes' matrices directly and not through
// gl_local, so a set animation has no effect on it. A negative index gives the identity.
mat4 gl_world(const gltf_rig *r, int n) {
    if (n < 0) return mat_identity();
    int chain[WORLD_CHAIN];
    const int k = chain_up(r, n, -1, WORLD_CHAIN, chain);
    mat4 w = mat_identity();
    for (int i = k - 1; i >= 0; i--) w = mat_mul(w, col_major(r->g->node[chain[i]].matrix));
    return w;
}

// Rounds and wraps an angle into -2048..2047, half a turn either way: 3000 becomes -1096, and -100
// masks to 3996 and comes back as -100.
int wrap_angle(f32 e) {
    const s32 v = rig_round(e) & 0xFFF;
    return v >= 2048 ? v - 4096 : v;
}

f32 det3(const mat4 &m) {
    const auto &a = m.m;
    return a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) -
           a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) +
           a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
}

mat4 with_translation(mat4 m, const f32 t[3]) {
    for (int a = 0; a < 3; a++) m.m[a][3] = t[a];
    return m;
}

// The skin and the joints, their nearest joint ancestors, the single root and the depth-first
// numbering.
void find_joints(gltf_rig *r) {
    const mivo_gltf *g = r->g;
    const size_t n = (size_t)g->node_count;
    r->skin = -1;
    // The first node with both a valid mesh and a valid skin decides the rig's skin; meshes on
    // other skins are judged against its joints in included_nodes.
    for (int i = 0; i < g->node_count && r->skin < 0; i++) {
        const mivo_gltf_node &nd = g->node[i];
        if (nd.mesh >= 0 && nd.mesh < g->mesh_count && nd.skin >= 0 && nd.skin < g->skin_count)
            r->skin = nd.skin;
    }
    // Without a skin every node counts as a joint, so a file of plain animated nodes still gets a
    // skeleton.
    r->joint.assign(n, r->skin < 0 ? 1 : 0);
    if (r->skin >= 0)
        for (int k = 0; k < g->skin[r->skin].joint_count; k++) r->joint[(size_t)g->skin[r->skin].joint[k]] = 1;
    r->jparent.assign(n, -1);
    r->eng.assign(n, -1);
    r->chan.assign(n * 3, -1);
    r->wchan.assign(n, -1);
    r->morph_base.assign(n, -1);
    int root = -1, roots = 0;
    // The joint ancestor is found for nodes that are not joints too: build_node_faces uses it to
    // hang an unskinned mesh on the nearest joint above it.
    for (size_t i = 0; i < n; i++) {
        // At most node_count steps: a looped tree (refused by the reader) cannot hang the walk.
        int x = g->node[i].parent;
        for (size_t steps = 0; x >= 0 && x < (int)n && steps < n; steps++, x = g->node[x].parent)
            if (r->joint[(size_t)x]) break;
        // The flag is tested again because the walk may also have ended on its step limit, at a
        // node that is no joint.
        r->jparent[i] = x >= 0 && x < (int)n && r->joint[(size_t)x] ? x : -1;
        if (r->joint[i] && r->jparent[i] < 0) {
            roots++;
            if (root < 0) root = (int)i;
        }
    }
    if (roots == 0) throw build_error{"no root joint"};
    if (roots > 1) throw build_error{"the joints have more than one root"};
    // Pre-order: a joint, then its child joints in glTF index order.
    std::vector<std::vector<int>> kids(n);
    for (size_t i = 0; i < n; i++)
        if (r->joint[i] && r->jparent[i] >= 0) kids[(size_t)r->jparent[i]].push_back((int)i);
    // Each entry is a joint and the index of its next child to visit. An explicit stack keeps a
    // deep skeleton off the call stack.
    std::vector<std::pair<int, size_t>> stack{{root, 0}};
    r->count = 0;
    r->eng[(size_t)root] = 0;
    r->gnode[r->count++] = root;
    while (!stack.empty()) {
        auto &[j, next] = stack.back();
        if (next == kids[(size_t)j].size()) {
            stack.pop_back();
            continue;
        }
        // j and next refer into the top stack entry, and push_back below may move the stack's
        // storage. The child is therefore copied out and next advanced first.
        const int c = kids[(size_t)j][next++];
        if (r->count == MIVO_DANCER_JOINTS) throw build_error{"more than 128 joints"};
        // Numbers are given on the first visit, so a parent's number is lower than its children's.
        // rest_nodes relies on this when it multiplies by the parent's world matrix.
        r->eng[(size_t)c] = r->count;
        r->gnode[r->count++] = c;
        stack.push_back({c, 0});
    }
}

// Fills the mesh's nodes from the rest pose, in fixed point (trs) and in floats (native_local,
// world). The root's own scale is taken off the root and carried by r->sigma, which multiplies the
// other joints' translations and, in the face build, the vertices.
void rest_nodes(gltf_rig *r, mivo_mesh *m) {
    const f32 root_det = det3(rig_joint_rel(r, r->gnode[0]));
    // The cube root of the determinant is the mean scale of the root: a uniform scale of 2 has
    // determinant 8 and gives sigma = 2 x unit. A collapsed root, with a determinant near zero,
    // falls back to the unit alone.
    r->sigma = std::fabs(root_det) > 1e-12f ? r->unit * std::cbrt(std::fabs(root_det)) : r->unit;
    m->node_count = r->count;
    int last_root = -1;
    for (int i = 0; i < r->count; i++) {
        mivo_node &nd = m->nodes[i];
        nd.index = i;
        const int jp = r->jparent[(size_t)r->gnode[i]];
        nd.parent = jp >= 0 ? r->eng[(size_t)jp] : -1;
        nd.sibling = nd.child = nd.root_link = nd.instance = -1;
        mivo_mesh_link_node(m, i, &last_root);
        m->walk[m->walk_count++] = i;
    }
    for (int i = 0; i < r->count; i++) {
        f32 t[3], s[3], e[3];
        mat4 R;
        rig_split(rig_joint_rel(r, r->gnode[i]), t, s, &R);
        mivo_euler_from_matrix(R, e);
        mivo_node &nd = m->nodes[i];
        // The root's translation lies outside its own scale, so it takes only the unit. The joints
        // below lie inside that scale, which the root no longer applies, so they take sigma.
        const f32 k = i == 0 ? r->unit : r->sigma;
        f32 kt[3];
        for (int a = 0; a < 3; a++) {
            nd.trs.euler[a] = (s16)wrap_angle(e[a]);
            kt[a] = t[a] * k;
            // 4096 stands for a scale of 1, so 1.5 is stored as 6144. The root gets exactly 1
            // because its scale is already in sigma.
            nd.trs.scale[a] = i == 0 ? 4096 : rig_round(s[a] * 4096.0);
        }
        mivo_trs_set_translation(&nd.trs, rig_round(kt[0]), rig_round(kt[1]), rig_round(kt[2]));
        mat4 local = with_translation(R, kt);
        if (i > 0) local = mat_mul(local, mat_scale(s[0], s[1], s[2]));
        m->native_local[i] = local;
        nd.world = nd.parent >= 0 ? mat_mul(m->nodes[nd.parent].world, local) : local;
    }
}

// Working state of the faces: one entry a vertex, the blend table when smoothing.
struct face_work {
    std::vector<int> vjoint;     // per vertex its joint (mesh node)
    std::vector<int> vnode;      // per vertex its node or node_count + blend
    std::vector<vec3> vlocal;    // per vertex its position in that node's space
    std::vector<u32> table;      // blend number + 1 per slot, 0 empty
    // Four skin joint indices plus one (0 for an unused place), then their four weights in
    // 1024ths.
    std::vector<u32> keys;       // eight words a blend
    // Capacity, in deltas, of m->native_morph; the array itself belongs to the mesh.
    int morph_cap = 0;
    bool blends_full = false;    // said once: later blends share the nearest of the same joints
};

// With every blend taken, the blend of the same joints whose weights lie nearest to key's, so
// that a smoothly skinned vertex stays smooth (and its neighbours' seams closed); -1 when no
// blend holds those joints.
int nearest_blend(const mivo_mesh *m, const face_work &w, const u32 key[8]) {
    int best = -1;
    u32 best_d = ~0u;
    for (int b = 0; b < m->native_blend_count; b++) {
        const u32 *k = &w.keys[(size_t)b * 8];
        // The first four words are the joints and must match exactly; only the weights may differ.
        if (memcmp(k, key, 4 * sizeof(u32)) != 0) continue;
        u32 d = 0;
        // Subtracts the smaller from the larger because the words are unsigned. Weights 512, 512
        // against 600, 424 give 88 + 88 = 176; on a tie the earlier blend stays.
        for (int i = 4; i < 8; i++) d += k[i] > key[i] ? k[i] - key[i] : key[i] - k[i];
        if (d < best_d) best = b, best_d = d;
    }
    return best;
}

// Finds or creates the blend for one vertex's joints and weights and returns its number. The
// answer is -1 when fewer than two joints remain, and the caller then keeps the vertex rigid on
// its strongest joint.
int blend_of(gltf_rig *r, mivo_mesh *m, face_work &w, const mivo_gltf_skin &sk, const u16 *jn,
             const f32 *wt) {
    int pj[4];
    f32 pw[4];
    int n = 0;
    for (int q = 0; q < 4; q++) {
        // Written as a negated test so that a NaN weight is dropped along with the tiny ones.
        if (!(wt[q] > BLEND_MIN) || jn[q] >= sk.joint_count) continue;
        int k = 0;
        while (k < n && pj[k] != jn[q]) k++;
        // A joint listed twice is merged: joints 5, 5, 7 with weights 0.3, 0.2, 0.5 become 5 and 7
        // at 0.5 each.
        if (k < n) {
            pw[k] += wt[q];
        } else {
            pj[n] = jn[q];
            pw[n++] = wt[q];
        }
    }
    f32 sum = 0;
    for (int k = 0; k < n; k++) sum += pw[k];
    if (n < 2 || !(sum > 0)) return -1;
    // Sorting by joint index makes the key independent of the order in which the file lists the
    // influences.
    for (int a = 1; a < n; a++)
        for (int b = a; b > 0 && pj[b - 1] > pj[b]; b--) {
            std::swap(pj[b - 1], pj[b]);
            std::swap(pw[b - 1], pw[b]);
        }
    u32 key[8] = {};
    // Joints 3 and 7 at 0.25 and 0.75 give the key 4, 8, 0, 0, 256, 768, 0, 0. Rounding to 1024ths
    // lets nearly equal vertices share a blend.
    for (int k = 0; k < n; k++) {
        pw[k] /= sum;
        key[k] = (u32)pj[k] + 1;
        key[4 + k] = (u32)std::lround(pw[k] * 1024);
    }
    u32 h = 2166136261u;
    for (u32 word : key) h = (h ^ word) * 16777619u;
    // Linear probing: the hash only picks the first slot, and the memcmp below decides equality.
    // Entries are not removed, so an empty slot proves the key is new.
    for (u32 probe = 0; probe < BLEND_SLOTS; probe++) {
        u32 &slot = w.table[(h + probe) & (BLEND_SLOTS - 1)];
        if (slot == 0) {
            if (m->native_blend_count >= MIVO_DANCER_BLENDS) {
                if (!w.blends_full)
                    mivo_log_at(MIVO_LOG_WARNING,
                                "glTF dancer: more than %d combinations of skin weights: later ones share the "
                                "nearest of the same joints\n",
                                (int)MIVO_DANCER_BLENDS);
                w.blends_full = true;
                // The key is not entered in the table, so each later vertex with it ends here
                // again and searches all the blends.
                return nearest_blend(m, w, key);
            }
            const int b = m->native_blend_count++;
            slot = (u32)b + 1;
            memcpy(&w.keys[(size_t)b * 8], key, sizeof key);
            // The exact weights come from the first vertex with this key; later vertices that
            // round to the same key use them too.
            mivo_blend_node &bn = m->native_blend[b];
            bn.count = n;
            for (int k = 0; k < n; k++) {
                // The key holds indices into the skin's joint list, while the blend stores the
                // mesh's own node numbers, looked up through the glTF node.
                bn.joint[k] = r->eng[(size_t)sk.joint[pj[k]]];
                bn.weight[k] = pw[k];
                // Sigma goes into the bind matrix because a blended vertex keeps its unscaled
                // mesh-space position. A rigid vertex has sigma multiplied into its position
                // instead.
                bn.bind[k] = mat_mul(mat_scale(r->sigma, r->sigma, r->sigma), col_major(sk.ibm + pj[k] * 16));
            }
            return b;
        }
        if (memcmp(&w.keys[(size_t)(slot - 1) * 8], key, sizeof key) == 0) return (int)slot - 1;
    }
    return -1;
}

// Appends one morph delta, growing the array by doubling from MORPH_FIRST: 1024, 2048, 4096. The
// mesh's pointer is replaced only after the null test, so it still holds the old block when
// bad_alloc is thrown.
void add_delta(mivo_mesh *m, face_work &w, u32 vert, int target, vec3 d) {
    if (m->native_morph_delta_count == w.morph_cap) {
        const int cap = w.morph_cap ? w.morph_cap * 2 : MORPH_FIRST;
        void *p = mivo_realloc(m->native_morph, (size_t)cap * sizeof(mivo_morph_delta));
        if (!p) throw std::bad_alloc();
        m->native_morph = (mivo_morph_delta *)p;
        w.morph_cap = cap;
    }
    m->native_morph[m->native_morph_delta_count++] = {vert, (u16)target, d};
}

// The nodes whose faces are built: a mesh within the file and no skin other than the rig's.
std::vector<u8> included_nodes(const gltf_rig *r) {
    const mivo_gltf *g = r->g;
    std::vector<u8> in((size_t)g->node_count, 0);
    for (int i = 0; i < g->node_count; i++) {
        const mivo_gltf_node &nd = g->node[i];
        if (nd.mesh < 0 || nd.mesh >= g->mesh_count) continue;
        bool ok = true;
        // A skin passes when all its joints belong to the rig, even if it is not the rig's chosen
        // skin. A node whose skin index is out of range is kept and built as unskinned.
        if (nd.skin >= 0 && nd.skin < g->skin_count) {
            const mivo_gltf_skin &sk = g->skin[nd.skin];
            for (int k = 0; k < sk.joint_count && ok; k++) ok = r->joint[(size_t)sk.joint[k]] != 0;
        }
        if (!ok) mivo_log_at(MIVO_LOG_WARNING, "glTF dancer: mesh %d's skin is not the rig's; left out\n", nd.mesh);
        in[(size_t)i] = ok;
    }
    return in;
}

// Appends one node's vertices and faces to the mesh. The arrays were sized by build_faces over the
// same nodes, so both must take the same set of primitives. Each vertex is moved into the space of
// its joint, or left in mesh space when it gets a blend.
void build_node_faces(gltf_rig *r, mivo_mesh *m, face_work &w, const mivo_dancer_gltf_opts *o,
                      bool smooth, int n) {
    const mivo_gltf *g = r->g;
    const mivo_gltf_node &nd = g->node[n];
    const mivo_gltf_mesh &me = g->mesh[nd.mesh];
    const mivo_gltf_skin *sk = nd.skin >= 0 && nd.skin < g->skin_count ? &g->skin[nd.skin] : nullptr;
    // The joint that carries the node's rigid vertices: the node itself if it is a joint, else its
    // nearest joint ancestor, else the root joint.
    const int owner = r->joint[(size_t)n] ? n : r->jparent[(size_t)n] >= 0 ? r->jparent[(size_t)n] : r->gnode[0];
    // Takes a point from the node's space to the owner's space in the rest pose; when the node is
    // its own owner this is the identity up to rounding.
    const mat4 rigid = mat_mul(mat_invert(gl_world(r, owner)), gl_world(r, n));
    const bool shadow = strncmp(nd.name, "shadow", 6) == 0;
    int mt = 0;
    for (int p = 0; p < me.primitive_count; p++) mt = std::max(mt, me.primitive[p].target_count);
    int base = -1;
    // The node's targets are taken all together or not at all. When they do not fit, base stays -1
    // and the vertex loop skips their deltas.
    if (mt > 0 && m->native_morph_count + mt <= MIVO_MESH_MORPHS) {
        base = m->native_morph_count;
        // Chosen target by target: with one weight on the node and three on the mesh, target 0
        // takes the node's and targets 1 and 2 the mesh's; beyond both it is 0.
        for (int q = 0; q < mt; q++)
            m->native_morph_rest[base + q] = q < nd.weight_count ? nd.weights[q] : q < me.weight_count ? me.weights[q] : 0;
        m->native_morph_count += mt;
    } else if (mt > 0) {
        mivo_log_at(MIVO_LOG_WARNING, "glTF dancer: mesh %d's morph targets past %d left out\n", nd.mesh, MIVO_MESH_MORPHS);
    }
    r->morph_base[(size_t)n] = base;
    for (int p = 0; p < me.primitive_count; p++) {
        const mivo_gltf_primitive &pr = me.primitive[p];
        const mivo_gltf_material *mat = pr.material >= 0 && pr.material < g->material_count ? &g->material[pr.material] : nullptr;
        int tim = -1, iw = 1, ih = 1;
        if (mat && mat->image >= 0 && mat->image < g->image_count && o) {
            if (o->image_tim) tim = o->image_tim[mat->image];
            if (o->image_w) iw = o->image_w[mat->image];
            if (o->image_h) ih = o->image_h[mat->image];
        }
        // The primitive's indices count from its own vertex 0, so first is added to turn them into
        // positions in the mesh-wide arrays.
        const int first = m->shade_count;
        const size_t vc = (size_t)pr.vertex_count;
        std::vector<vec3> normal(vc, vec3{0, 0, 0});
        if (pr.normal) {
            for (size_t v = 0; v < vc; v++) normal[v] = {pr.normal[v * 3], pr.normal[v * 3 + 1], pr.normal[v * 3 + 2]};
        } else {
            for (int f = 0; f + 2 < pr.index_count; f += 3) {
                const u32 *ix = pr.index + f;
                auto P = [&](u32 v) { return vec3{pr.pos[v * 3], pr.pos[v * 3 + 1], pr.pos[v * 3 + 2]}; };
                // The cross product is left unnormalised, so larger triangles weigh more in a
                // shared vertex's normal and degenerate ones add nothing.
                const vec3 c = v3_cross(v3_sub(P(ix[1]), P(ix[0])), v3_sub(P(ix[2]), P(ix[0])));
                for (int k = 0; k < 3; k++) normal[ix[k]] = v3_add(normal[ix[k]], c);
            }
        }
        for (size_t v = 0; v < vc; v++) {
            const vec3 pos{pr.pos[v * 3], pr.pos[v * 3 + 1], pr.pos[v * 3 + 2]};
            mat4 B = rigid;
            int joint = r->eng[(size_t)owner] >= 0 ? r->eng[(size_t)owner] : 0;
            const bool skinned = sk && pr.joints && pr.weights;
            if (skinned) {
                // The rigid choice is the joint of the largest weight, the earlier one on a tie.
                // If its index is outside the skin, the vertex stays on the owner joint with the
                // rigid matrix.
                int best = 0;
                for (int q = 1; q < 4; q++)
                    if (pr.weights[v * 4 + q] > pr.weights[v * 4 + best]) best = q;
                const int jn = pr.joints[v * 4 + best];
                if (jn < sk->joint_count) {
                    joint = r->eng[(size_t)sk->joint[jn]];
                    B = col_major(sk->ibm + jn * 16);
                }
            }
            const size_t s = (size_t)m->shade_count++;
            w.vjoint[s] = joint;
            w.vnode[s] = joint;
            w.vlocal[s] = v3_scale(mat_transform_point(B, pos), r->sigma);
            int blend = -1;
            if (smooth && skinned) blend = blend_of(r, m, w, *sk, pr.joints + v * 4, pr.weights + v * 4);
            if (blend >= 0) {
                // Blends are numbered after the nodes: with 40 nodes, blend 3 is stored as 43.
                // se.node and the face's node still use the strongest joint.
                w.vnode[s] = m->node_count + blend;
                w.vlocal[s] = pos;
            }
            const mat4 NT = mat_invert(B);  // normals go through the inverse transpose
            // Indexing NT column by column applies its transpose. Any scale left in the result
            // goes when the normal is brought to unit length below.
            vec3 nn{NT.m[0][0] * normal[v].x + NT.m[1][0] * normal[v].y + NT.m[2][0] * normal[v].z,
                    NT.m[0][1] * normal[v].x + NT.m[1][1] * normal[v].y + NT.m[2][1] * normal[v].z,
                    NT.m[0][2] * normal[v].x + NT.m[1][2] * normal[v].y + NT.m[2][2] * normal[v].z};
            const f32 len = v3_len(nn);
            // A vertex without a usable normal, such as one no triangle touches, gets straight up
            // instead of a division by zero.
            nn = len > 0 ? v3_scale(nn, 1 / len) : vec3{0, 1, 0};
            mivo_shade_entry &se = m->shade[s];
            se.nx = (s16)rig_round(nn.x * 4096.0);
            se.ny = (s16)rig_round(nn.y * 4096.0);
            se.nz = (s16)rig_round(nn.z * 4096.0);
            u32 col = 0;
            for (int c = 0; c < 3; c++) {
                const f32 f = (mat ? mat->colour[c] : 1) * (pr.colour ? pr.colour[v * 4 + (size_t)c] : 1) *
                              mivo_gltf_colour_scale(tim >= 0);
                // Packed with red in the lowest byte, then green, then blue.
                col |= (u32)mivo_gltf_c255(f) << (8 * c);
            }
            se.colour = col;
            se.sqr = 0;
            se.node = (s16)joint;
            if (base < 0) continue;
            for (int q = 0; q < pr.target_count; q++) {
                if (!pr.target_pos[q]) continue;
                const f32 *d = pr.target_pos[q] + v * 3;
                if (d[0] == 0 && d[1] == 0 && d[2] == 0) continue;
                vec3 dv{d[0], d[1], d[2]};
                // The delta must be in the same space as the vertex's position. It is a direction,
                // so the matrix's translation is left out; a blended vertex keeps the raw
                // mesh-space delta.
                if (blend < 0) dv = v3_scale(mat_transform_dir(B, dv), r->sigma);
                add_delta(m, w, (u32)s, base + q, dv);
            }
        }
        for (int f = 0; f + 2 < pr.index_count; f += 3) {
            // The second and third corners are swapped, which reverses the winding: 0, 1, 2 is
            // stored as 0, 2, 1. Positions, shades and texture coordinates all follow the swapped
            // order.
            const u32 corner[3] = {pr.index[f], pr.index[f + 2], pr.index[f + 1]};
            mivo_native_face &fc = m->native_faces[m->native_face_count++];
            f32 rgb[3] = {0, 0, 0};
            for (int k = 0; k < 3; k++) {
                const size_t s = (size_t)first + corner[k];
                fc.vnode[k] = w.vnode[s];
                fc.local[k] = w.vlocal[s];
                fc.shade[k] = (s32)s;
                if (pr.uv && tim >= 0) {
                    // Scales the coordinate to the picture's size: 0.5 on a width of 64 becomes
                    // 32. Untextured faces keep the zeroes of the calloc.
                    fc.u[k] = pr.uv[corner[k] * 2] * (f32)iw;
                    fc.v[k] = pr.uv[corner[k] * 2 + 1] * (f32)ih;
                }
                for (int c = 0; c < 3; c++) rgb[c] += (f32)((m->shade[s].colour >> (8 * c)) & 0xFF) / 3;
            }
            // The whole face belongs to its first corner's joint, even when the other corners move
            // with other joints.
            fc.node = w.vjoint[(size_t)first + corner[0]];
            fc.tim = tim;
            for (int c = 0; c < 3; c++) fc.rgb[c] = mivo_gltf_c255(rgb[c]);
            mivo_gltf_face_blend(mat, &fc);
            fc.double_sided = mat && mat->double_sided;
            fc.shadow = shadow;
            fc.far = false;
            // Shadow faces are counted apart and do not mark their node as geometry.
            if (shadow) m->native_shadow_count++;
            else m->nodes[fc.node].type = MIVO_NODE_GEOMETRY;
        }
    }
}

void build_faces(gltf_rig *r, mivo_mesh *m, const mivo_dancer_gltf_opts *o) {
    const mivo_gltf *g = r->g;
    const std::vector<u8> in = included_nodes(r);
    // Room, counted in 64 bits before anything is allocated.
    u64 faces = 0, verts = 0;
    for (int i = 0; i < g->node_count; i++) {
        if (!in[(size_t)i]) continue;
        const mivo_gltf_mesh &me = g->mesh[g->node[i].mesh];
        for (int p = 0; p < me.primitive_count; p++) {
            // Rounds down as the face loop does: 7 indices make 2 faces in both places.
            faces += (u64)me.primitive[p].index_count / 3;
            verts += (u64)me.primitive[p].vertex_count;
        }
    }
    if (verts > MIVO_DANCER_VERTICES) throw build_error{"more than 65536 vertices"};
    const bool smooth = o && o->smooth;
    face_work w;
    w.vjoint.resize(verts ? verts : 1);
    w.vnode.resize(verts ? verts : 1);
    w.vlocal.resize(verts ? verts : 1);
    m->native_faces = (mivo_native_face *)mivo_calloc(faces ? faces : 1, sizeof(mivo_native_face));
    m->shade = (mivo_shade_entry *)mivo_calloc(verts ? verts : 1, sizeof(mivo_shade_entry));
    if (!m->native_faces || !m->shade) throw std::bad_alloc();
    if (smooth) {
        w.table.assign(BLEND_SLOTS, 0);
        // blend_of writes to the table and keys without checking their size, and it is called only
        // when smooth is set, so both conditions must stay in step.
        w.keys.assign((size_t)MIVO_DANCER_BLENDS * 8, 0);
        m->native_blend = (mivo_blend_node *)mivo_calloc(MIVO_DANCER_BLENDS, sizeof(mivo_blend_node));
        if (!m->native_blend) throw std::bad_alloc();
    }
    for (int i = 0; i < g->node_count; i++)
        if (in[(size_t)i]) build_node_faces(r, m, w, o, smooth, i);
    m->native_vert_count = m->shade_count;
}

} // namespace

// Rounds halves away from zero (2.5 to 3, -2.5 to -3). NaN becomes 0 and values out of range are
// clamped first, because lround has no defined result for them.
s32 rig_round(f64 v) {
    if (!(v == v)) return 0;
    if (v >= 2147483647.0) return 2147483647;
    if (v <= -2147483648.0) return -2147483647 - 1;
    return (s32)std::lround(v);
}

// The joint's transform relative to its parent joint, with any plain nodes between the two
// multiplied in. The root joint has no parent joint, so its chain runs to the top of the tree and
// takes the longer limit.
mat4 rig_joint_rel(const gltf_rig *r, int j) {
    int chain[WORLD_CHAIN];
    const int jp = r->jparent[(size_t)j];
    const int k = chain_up(r, j, jp, jp >= 0 ? JOINT_CHAIN : WORLD_CHAIN, chain);
    mat4 m = mat_identity();
    for (int i = k - 1; i >= 0; i--) m = mat_mul(m, gl_local(r, chain[i]));
    return m;
}

// Splits a matrix into translation, column lengths as scale, and the remaining rotation. A column
// of zero length gets the identity's axis, so R has no division by zero; shear is not separated
// and stays in R.
void rig_split(mat4 L, f32 t[3], f32 s[3], mat4 *R) {
    *R = mat_identity();
    for (int c = 0; c < 3; c++) {
        s[c] = std::sqrt(L.m[0][c] * L.m[0][c] + L.m[1][c] * L.m[1][c] + L.m[2][c] * L.m[2][c]);
        for (int a = 0; a < 3; a++) R->m[a][c] = s[c] != 0 ? L.m[a][c] / s[c] : (a == c ? 1.0f : 0.0f);
        t[c] = L.m[c][3];
    }
    // A mirrored matrix cannot be a pure rotation, so the x column and its scale both change sign
    // and their product stays the same: scale (-1, 1, 1) gives s[0] = -1 and an identity R.
    if (det3(*R) < 0) {
        s[0] = -s[0];
        for (int a = 0; a < 3; a++) R->m[a][0] = -R->m[a][0];
    }
}

// Angles in 4096ths of a turn for R = Rz x Ry x Rx, where r[2][0] is -sin y. Columns are
// normalised first, so a scaled matrix works too. The results are not wrapped; rest_nodes does
// that with wrap_angle.
void mivo_euler_from_matrix(mat4 R, f32 out[3]) {
    f32 r[3][3];
    for (int c = 0; c < 3; c++) {
        const f32 len = std::sqrt(R.m[0][c] * R.m[0][c] + R.m[1][c] * R.m[1][c] + R.m[2][c] * R.m[2][c]);
        for (int a = 0; a < 3; a++) r[a][c] = len > 0 ? R.m[a][c] / len : (a == c ? 1.0f : 0.0f);
    }
    const f32 a = r[2][0];
    const f32 half_pi = 1.57079632679f;
    // Rounding can push the element slightly past 1 in size, where asin would return NaN.
    const f32 y = a < -1 ? half_pi : a > 1 ? -half_pi : std::asin(-a);
    f32 x, z;
    if (std::fabs(a) < 0.99999f) {
        x = std::atan2(r[2][1], r[2][2]);
        z = std::atan2(r[1][0], r[0][0]);
    } else {
        // With y at a quarter turn, x and z turn about the same axis and cannot be told apart, so
        // x is set to 0 and z takes the whole turn.
        x = 0;
        z = std::atan2(-r[0][1], r[1][1]);
    }
    out[0] = x * TURN_UNITS;
    out[1] = y * TURN_UNITS;
    out[2] = z * TURN_UNITS;
}

// Rounds into 0..255; the negated test sends NaN to 0 as well as negative values.
u8 mivo_gltf_c255(f32 v) {
    if (!(v > 0)) return 0;
    return v >= 255 ? 255 : (u8)std::lround(v);
}

f32 mivo_gltf_colour_scale(bool textured) { return textured ? 128.0f : 255.0f; }

void mivo_gltf_face_blend(const mivo_gltf_material *mat, mivo_native_face *fc) {
    // Only alpha mode 2 blends; mask materials and a null material come out opaque. A base alpha
    // of 0.5 gives 127.5, stored as 128.
    const bool blend = mat && mat->alpha == 2;
    fc->abr = blend ? (s8)MIVO_ABR_COVER : (s8)-1;
    fc->alpha = blend ? mivo_gltf_c255(mat->colour[3] * 255.0f) : 255;
}

// Builds the mesh and its clips from a read file. Null arguments return false with an empty
// message; later failures fill err and release both outputs. The memsets discard old pointers
// without freeing them, so the caller must have released any earlier contents of m and a.
bool mivo_dancer_from_gltf(mivo_mesh *m, mivo_anim *a, const mivo_gltf *g,
                           const mivo_dancer_gltf_opts *o, char *err, size_t err_size) {
    if (err && err_size) err[0] = '\0';
    if (!m || !a || !g) return false;
    memset((void *)m, 0, sizeof *m);
    mivo_mesh_free(m);  // raises the mesh generation: caches of the old mesh see a new one
    memset((void *)a, 0, sizeof *a);
    const char *msg = nullptr;
    try {
        if (g->node_count <= 0) throw build_error{"no nodes"};
        gltf_rig r{};
        r.g = g;
        r.unit = o && o->unit > 0 ? o->unit : 1;
        // The steps depend on this order: find_joints gives the numbering and count, rest_nodes
        // needs them and sets sigma, and the faces and blends need both.
        find_joints(&r);
        m->native = true;
        m->root_scale = 1;
        m->native_local = (mat4 *)mivo_calloc((size_t)r.count, sizeof(mat4));
        if (!m->native_local) throw std::bad_alloc();
        rest_nodes(&r, m);
        build_faces(&r, m, o);
        int slots[MIVO_DANCER_CLIP_SLOTS];
        for (int s = 0; s < MIVO_DANCER_CLIP_SLOTS; s++) slots[s] = o ? o->slot_anim[s] : -1;
        bool stand_in[MIVO_DANCER_CLIP_SLOTS];
        mivo_dancer_gltf_slots(g, slots, stand_in);
        const mivo_gltf_animation empty{"", 0, nullptr, 0, 1, 1, 0, 0, 0, 0, {}, 0, {}};
        // Turning every bad index into the same -1 also lets those slots share one empty clip
        // below.
        for (int &an : slots)
            if (an < 0 || an >= g->animation_count) an = -1;  // the empty clip
        for (int s = 0; s < MIVO_DANCER_CLIP_SLOTS; s++) {
            const int an = slots[s];
            const mivo_gltf_animation *src = an >= 0 ? &g->animation[an] : &empty;
            a->clip_count = s + 1;  // a half-built clip is released with the set
            // Slots playing one animation share its sampled channels: a long dance is sampled
            // once, not once for every slot it stands in.
            int first = 0;
            while (first < s && slots[first] != an) first++;
            if (first < s) {
                // first is the earliest slot with this animation, so the copy is taken from the
                // clip that was really built. Both then hold the same pointers, and shared marks
                // the copy.
                a->clips[s] = a->clips[first];
                a->clips[s].shared = true;
            } else if (!rig_build_clip(&r, m, &a->clips[s], src)) {
                throw std::bad_alloc();
            }
            // Set after the copy above, which would otherwise carry over the first slot's flag.
            a->clips[s].stand_in = stand_in[s];
        }
    } catch (const build_error &e) {
        msg = e.msg;
    } catch (const std::bad_alloc &) {
        msg = "out of memory";
    }
    if (!msg) return true;
    if (err && err_size) snprintf(err, err_size, "%s", msg);
    mivo_mesh_free(m);
    mivo_anim_free(a);
    return false;
}
