// shadow.cpp -- body shadows: a dancer's shadow pieces (or a glTF model's faces) flattened onto
// the floor plane along the light and drawn as subtractive grey at the back of the order.
// Shadow blocks come from the disc: every count is checked against the data before a face
// record is read, and a piece whose records would pass the data is skipped.
#include <algorithm>

#include "model/actor_emit.h"
#include "model/pose.h"

namespace {

enum {
    SHADOW_DEPTH = 65504,
    SHADOW_GREY = 48,
    SHADOW_HEAD = 76,      // bytes before the vertices
    SHADOW_VERTS_MAX = 256,
};

constexpr int TRI_AT[3] = {1, 2, 3};
constexpr int QUAD_AT[4] = {3, 0, 1, 2};

struct flattener {
    const mivo_projection *proj;
    mat4 view;
    f32 kx, kz;
    mivo_projected at(mat4 m, vec3 v) const {
        vec3 w = mat_transform_point(m, v);
        w.x -= w.y * kx;
        w.z -= w.y * kz;
        w.y = 0;
        mivo_projected p{};
        if (proj->project) proj->project(proj, &view, w, &p, proj->user);
        return p;
    }
};

bool facing(const mivo_projected &a, const mivo_projected &b, const mivo_projected &c) {
    return (c.y - a.y) * (b.x - a.x) > (b.y - a.y) * (c.x - a.x);
}

void submit_shadow(const mivo_emitter *em, mivo_renderer *r, const mivo_projected *pt, int n) {
    mivo_poly p{};
    p.nverts = n;
    for (int k = 0; k < n; k++) {
        p.x[k] = pt[k].x, p.y[k] = pt[k].y;
        p.behind_eye = p.behind_eye || pt[k].behind;
    }
    mivo_poly_flat(&p, SHADOW_GREY, SHADOW_GREY, SHADOW_GREY, SHADOW_DEPTH);
    p.blend = MIVO_BLEND_SUBTRACTIVE;
    p.double_sided = true;
    p.mask = true;
    mivo_emit_submit(em, r, &p, false);
}

// One shadow piece whose block starts at `off` in the mesh data, placed by M.
void disc_piece(const mivo_emitter *em, mivo_renderer *r, const mivo_mesh *m, u32 off, mat4 M, const flattener &fl) {
    if (!m->data || (u64)off + SHADOW_HEAD > m->size) return;
    const u8 *b = m->data + off;
    u32 verts = rd32(b + 16);
    u32 tris = rd16(b + 20), quads = rd16(b + 22);
    if (verts < 1 || verts > SHADOW_VERTS_MAX) return;
    // The face records must lie inside the data, else the piece is skipped.
    u64 end = (u64)off + SHADOW_HEAD + 8ull * verts + 8ull * ((u64)tris + quads);
    if (end > m->size) return;
    mivo_projected pt[SHADOW_VERTS_MAX];
    for (u32 i = 0; i < verts; i++) {
        const u8 *v = b + SHADOW_HEAD + 8 * i;
        pt[i] = fl.at(M, v3((s16)rd16(v), (s16)rd16(v + 2), (s16)rd16(v + 4)));
    }
    const u8 *rec = b + SHADOW_HEAD + 8 * verts;
    for (u32 f = 0; f < tris + quads; f++, rec += 8) {
        bool quad = f >= tris;
        int n = quad ? 4 : 3;
        const int *at = quad ? QUAD_AT : TRI_AT;
        bool ok = true;
        for (int k = 0; k < n; k++) ok = ok && rec[at[k]] < verts;  // bytes 1..3 are among them
        if (!ok) continue;
        if (!facing(pt[rec[1]], pt[rec[2]], pt[rec[3]])) continue;
        mivo_projected c[4];
        for (int k = 0; k < n; k++) c[k] = pt[rec[at[k]]];
        submit_shadow(em, r, c, n);
    }
}

void disc_shadow(mivo_renderer *r, const mivo_scene *s, const mivo_actor *a, mat4 P, const flattener &fl) {
    const mivo_mesh *m = &a->mesh;
    int order[MIVO_MESH_NODES], count = 0;
    int nn = std::min(m->node_count, (int)MIVO_MESH_NODES);
    for (int n = 0; n < nn; n++)
        if (m->nodes[n].type == MIVO_NODE_OTHER) order[count++] = n;
    std::stable_sort(order, order + count, [&](int x, int y) { return m->nodes[x].state_off < m->nodes[y].state_off; });
    int pieces = std::min(std::min(a->shadow_count, count), (int)MIVO_ACTOR_SHADOWS);
    if (pieces <= 0) return;
    mat4 rm = root_motion(a);
    for (int k = 0; k < pieces; k++) {
        mivo_gfx_dump_tag = 200 + k;
        int body = a->shadow_list[k];
        if (body >= nn) continue;
        disc_piece(s->emitter, r, m, m->nodes[order[k]].state_off, mat_mul(P, node_local(s, a, body, rm)), fl);
    }
}

void native_shadow(mivo_renderer *r, const mivo_scene *s, const mivo_actor *a, mat4 P, const flattener &fl) {
    const mivo_mesh *m = &a->mesh;
    int count = mivo_mesh_pose_count(m);
    const mat4 *W = mivo_actor_poses(s, a, P);
    if (!W) return;
    const vec3 *morph = actor_morph(a);
    mivo_gfx_dump_tag = 200;
    bool marked = m->native_shadow_count > 0;
    for (int i = 0; i < m->native_face_count && m->native_faces; i++) {
        const mivo_native_face &f = m->native_faces[i];
        if (marked && !f.shadow) continue;
        mivo_projected c[3];
        bool ok = true;
        for (int k = 0; k < 3 && ok; k++) {
            int e = f.vnode[k];
            if (e < 0 || e >= count) {
                ok = false;
                break;
            }
            vec3 lp = f.local[k];
            if (morph && f.shade[k] >= 0 && f.shade[k] < m->native_vert_count) lp = v3_add(lp, morph[f.shade[k]]);
            c[k] = fl.at(W[e], lp);
        }
        if (!ok || !facing(c[0], c[1], c[2])) continue;
        submit_shadow(s->emitter, r, c, 3);
    }
}

}  // namespace

void emit_body_shadow(mivo_renderer *r, const mivo_scene *s, const mivo_actor *a, mat4 P, mat4 view, f32 kx, f32 kz) {
    if (!r || !s || !a || a->no_shadow || a->mesh.node_count < 1) return;
    flattener fl{&s->projection, view, kx, kz};
    if (a->mesh.native)
        native_shadow(r, s, a, P, fl);
    else if (a->mesh.data)
        disc_shadow(r, s, a, P, fl);
    mivo_gfx_dump_tag = -1;
}
