// mesh_faces.cpp -- the face walk: disc meshes slot by slot in the character or stage order,
// with underlays and the texture choice, and native meshes face by face. The walk only reads
// the mesh, so several threads may walk one mesh at once.
#include <cstring>
#include <iterator>

#include "model/mesh.h"

namespace {

// Where the fields of a slot's records lie; -1 for a field the slot does not have.
struct slot_desc {
    // Zero corners marks a slot whose records are never decoded: neither draw order lists such a
    // slot, and mivo_mesh_slot_faces_mode returns 0 for it.
    u8 stride, corners;
    // Byte offsets from the start of a record. In the table idx is 1 for every triangle, whose
    // byte 0 is not read, and 0 for every quad; walk_record relies on this to pick the sort
    // corners.
    s8 idx, uv, flag, col2;
    // With rgb set, bytes 4 to 6 are a literal colour; otherwise shade indices start at byte 4,
    // one u16 per corner, or a single one shared by all corners when flat is set.
    bool rgb, flat;
    // Offset of a byte holding the blend mode plus one, so a stored 0 becomes -1, opaque.
    s8 mode;
};

// Entry i describes slot 140 + 2i, so entries cannot be moved or dropped. For example entry 4 is
// slot 148: a 20-byte triangle with indices at bytes 1 to 3, shade indices at 4 to 9, u,v pairs at
// 12 to 17 and the flag word at 18.
constexpr slot_desc SLOTS[MIVO_MESH_SLOTS] = {
    {8, 3, 1, -1, -1, -1, false, true, -1},    {8, 4, 0, -1, -1, -1, false, true, -1},
    {16, 3, 1, 8, 14, -1, false, true, -1},    {16, 4, 0, 6, 14, -1, false, true, -1},
    {20, 3, 1, 12, 18, -1, false, false, -1},  {24, 4, 0, 12, 20, -1, false, false, -1},
    {12, 3, 1, -1, -1, -1, false, false, -1},  {12, 4, 0, -1, -1, -1, false, false, -1},
    {24, 3, 1, 16, 22, 10, false, false, -1},  {32, 4, 0, 20, 28, 12, false, false, -1},
    {16, 3, 1, 8, 14, -1, true, false, -1},    {20, 4, 0, 8, 16, -1, true, false, -1},
    {20, 3, 1, 12, 18, -1, false, false, -1},  {24, 4, 0, 12, 20, -1, false, false, -1},
    {16, 0, -1, -1, -1, -1, false, false, -1}, {20, 0, -1, -1, -1, -1, false, false, -1},
    {8, 3, 1, -1, -1, -1, true, false, -1},    {8, 4, 0, -1, -1, -1, true, false, -1},
    {8, 0, -1, -1, -1, -1, false, false, -1},  {8, 0, -1, -1, -1, -1, false, false, -1},
    {12, 0, -1, -1, -1, -1, false, false, -1}, {16, 4, 0, -1, -1, -1, false, false, 12},
    {8, 3, 1, -1, -1, -1, true, false, 7},     {8, 4, 0, -1, -1, -1, true, false, 7},
};

// Differs from the stage order in drawing 156 and 158 before 152 and 154, and 164 and 166 before
// 160 and 162; it also includes 182, which stages leave out.
constexpr int CHAR_ORDER[] = {148, 150, 156, 158, 152, 154, 164, 166, 160, 162,
                              140, 142, 172, 174, 144, 146, 182, 184, 186};
constexpr int STAGE_ORDER[] = {148, 150, 152, 154, 156, 158, 160, 162, 164,
                               166, 140, 142, 172, 174, 144, 146, 184, 186};

// Maps 140 to 0 and 186 to 23. An odd slot would round down onto its neighbour, so callers must
// pass an even one within the range.
int slot_index(int slot) { return (slot - MIVO_MESH_SLOT_FIRST) / 2; }

// One record; four-corner records keep colours and u,v in the opposite corner order to their
// indices, so corner k takes what is stored for corner 3 - k.
mivo_face read_face(const u8 *p, const slot_desc &d) {
    // Zeroed first, so fields the slot lacks read as 0; a missing mode therefore ends up as
    // opaque.
    mivo_face f{};
    int n = d.corners;
    for (int k = 0; k < n; k++) f.idx[k] = p[d.idx + k];
    for (int k = 0; k < n; k++) {
        // For slot 150, corner 0 takes its shade index from byte 4 + 6 = 10 and its u,v from byte
        // 12 + 6 = 18, the last stored pair of each.
        int s = n == 4 ? 3 - k : k;
        if (!d.rgb) f.col[k] = rd16(p + 4 + (d.flat ? 0 : 2 * s));
        if (d.col2 >= 0) f.col2[k] = rd16(p + d.col2 + 2 * s);
        if (d.uv >= 0) {
            f.uv[2 * k] = p[d.uv + 2 * s];
            f.uv[2 * k + 1] = p[d.uv + 2 * s + 1];
        }
    }
    f.has_col2 = d.col2 >= 0;
    f.has_uv = d.uv >= 0;
    if (d.rgb) {
        f.literal_rgb = true;
        std::memcpy(f.rgb, p + 4, 3);
    }
    if (d.flag >= 0) f.flag = rd16(p + d.flag);
    if (d.mode >= 0) f.mode = p[d.mode];
    return f;
}

// State of a single walk, kept on the caller's stack so that concurrent walks share nothing
// writable. mivo_mesh_faces fills it by position, so the member order matters.
struct walk_ctx {
    const mivo_mesh *m;
    const mat4 *pose;
    const mivo_face_texmap *tm;
    mivo_mesh_face_fn fn;
    void *user;
    int count;
};

// The record handed over is a local of the walk; a callback that wants to keep it must copy it.
void emit(walk_ctx &w, const mivo_mesh_face &f) {
    if (w.fn) w.fn(&f, w.user);
    w.count++;
}

// One record of slot `slot` of geometry g, drawn for node n.
void walk_record(walk_ctx &w, int n, int g, int slot, int prim, const mivo_face &rf, const slot_desc &d) {
    const mivo_mesh *m = w.m;
    bool stage = w.tm && w.tm->is_stage;
    mivo_mesh_face f{};
    f.node = n;
    f.slot = slot;
    f.prim = prim;
    f.nverts = d.corners;
    f.sort_k[0] = f.sort_k[1] = -1;
    // The sort corners are those stored at record bytes 1 and 3 of a quad, or 1 and 2 of a
    // triangle. That gives corners 1 and 3 for quads (idx 0) and corners 0 and 1 for triangles
    // (idx 1).
    if (d.idx == 0 || d.idx == 1) {
        if (d.corners == 4) {
            f.sort_k[0] = (s8)(1 - d.idx);
            f.sort_k[1] = (s8)(3 - d.idx);
        } else if (1 - d.idx < 3 && 2 - d.idx < 3) {
            f.sort_k[0] = (s8)(1 - d.idx);
            f.sort_k[1] = (s8)(2 - d.idx);
        }
    }
    for (int k = 0; k < d.corners; k++) {
        int owner = 0, local = 0;
        if (!mivo_mesh_resolve(m, g, rf.idx[k], &owner, &local)) return;  // dropped, not counted
        // Depends only on where the vertex lies in the data, so an imported corner gets the same
        // number as in its owning node. With vert_off 244 and local 3 it is 268 / 8 = 33.
        f.vrec[k] = (s32)((m->layouts[owner].vert_off + 8 * (u32)local) / 8);
        // An instance borrows g's vertices but moves with its own node n, so g's own corners are
        // posed by n. Corners imported from other nodes stay with their owners.
        f.vnode[k] = owner == g ? n : owner;
        mivo_svector v = mivo_mesh_vert(m, owner, local);
        f.local[k] = v3(v.x, v.y, v.z);
        f.pos[k] = w.pose ? mat_transform_point(w.pose[f.vnode[k]], f.local[k]) : f.local[k];
    }
    f.tim = -1;
    f.abr = (int)rf.mode - 1;
    if (rf.literal_rgb) {
        f.colour = MIVO_FACE_RGB;
        std::memcpy(f.rgb, rf.rgb, 3);
    } else {
        f.colour = MIVO_FACE_SHADE;
        std::memcpy(f.col, rf.col, sizeof f.col);
    }
    if (!rf.has_uv) {
        emit(w, f);
        return;
    }
    f.textured = true;
    for (int k = 0; k < d.corners; k++) {
        f.u[k] = rf.uv[2 * k];
        f.v[k] = rf.uv[2 * k + 1];
    }
    // A flag of 0x0342 gives TIM 2 and CLUT row 3; on a stage bits 5 to 7 hold 2, which makes abr
    // 1.
    f.tim = rf.flag & 31;
    if (!stage) {
        f.clut_row = (rf.flag >> 8) & 31;
        if (w.tm) {
            u32 t = w.tm->char_texture;
            if (f.tim == 1 && w.tm->char_texture2) t = w.tm->char_texture2;
            if (f.tim == 2 && w.tm->char_texture3) t = w.tm->char_texture3;
            f.texture = t;
        }
    } else {
        // Replaces the value taken from the mode byte: stage textured faces carry their blend mode
        // in the flag, again stored plus one.
        f.abr = ((rf.flag >> 5) & 7) - 1;
        if (f.tim < w.tm->tim_count) {
            f.clut_row = rf.flag >> 8;
        } else {
            // An index past the stage's TIMs falls back to TIM 0, row 0, which keeps the table
            // lookups below in range once tim_count is above 0.
            f.tim = 0;
            f.clut_row = 0;
        }
        if (w.tm->tim_count > 0) {
            f.texture = w.tm->tim_texture ? w.tm->tim_texture[f.tim] : 0;
            if (w.tm->tim_uv0) {
                for (int k = 0; k < d.corners; k++) {
                    // Moves u,v from texture page texels to texels of the TIM itself: u 70 with
                    // origin 64 becomes 6.
                    f.u[k] -= w.tm->tim_uv0[f.tim][0];
                    f.v[k] -= w.tm->tim_uv0[f.tim][1];
                }
            }
        }
    }
    // These two slots, and those with a second colour set, yield two records: the untextured
    // underlay in the first colours, then the textured face. The underlay must go out first so
    // that the face lands on top of it.
    bool bright = slot == 164 || slot == 166;
    if (rf.has_col2 || bright) {
        mivo_mesh_face under = f;
        under.part = 1;
        under.textured = false;
        under.tim = -1;
        under.texture = 0;
        under.clut_row = 0;
        // On a stage the underlay is opaque even when the textured face over it blends.
        if (stage) under.abr = -1;
        emit(w, under);
        if (rf.has_col2) {
            std::memcpy(f.col, rf.col2, sizeof f.col);
        } else {
            // The first colours were spent on the underlay, so the textured face gets a flat mid
            // grey instead.
            f.colour = MIVO_FACE_RGB;
            f.rgb[0] = f.rgb[1] = f.rgb[2] = 128;
        }
    }
    emit(w, f);
}

void walk_disc(walk_ctx &w, const bool *hide) {
    const mivo_mesh *m = w.m;
    bool stage = w.tm && w.tm->is_stage;
    const int *order = stage ? STAGE_ORDER : CHAR_ORDER;
    int order_count = stage ? (int)std::size(STAGE_ORDER) : (int)std::size(CHAR_ORDER);
    for (int wi = 0; wi < m->walk_count; wi++) {
        int n = m->walk[wi];
        // An instance is walked with the geometry of the node it names; any node that does not
        // lead to a geometry node draws nothing.
        int g = m->nodes[n].type == MIVO_NODE_INSTANCE ? m->nodes[n].instance : n;
        if (g < 0 || g >= m->node_count || m->nodes[g].type != MIVO_NODE_GEOMETRY) continue;
        // Tested on the drawing node, not on the geometry's owner, so an instance still shows when
        // the node it borrows from is hidden.
        if (hide && hide[n]) continue;
        const mivo_geom_layout &l = m->layouts[g];
        for (int o = 0; o < order_count; o++) {
            int slot = order[o];
            const slot_desc &d = SLOTS[slot_index(slot)];
            const mivo_geom_slot &s = l.slots[slot_index(slot)];
            for (s32 i = 0; i < s.count; i++)
                walk_record(w, n, g, slot, i, read_face(m->data + s.off + (u32)i * s.stride, d), d);
        }
    }
}

void walk_native(walk_ctx &w, const bool *hide) {
    const mivo_mesh *m = w.m;
    if (!m->native_faces) return;
    // Corner nodes from node_count up to this limit are blend nodes, so a pose passed in needs
    // mivo_mesh_pose_count entries, with the blend part already filled by mivo_mesh_blend_poses.
    int limit = m->node_count + m->native_blend_count;
    for (int i = 0; i < m->native_face_count; i++) {
        const mivo_native_face &nf = m->native_faces[i];
        if (nf.node < 0 || nf.node >= m->node_count || (hide && hide[nf.node]) || nf.shadow) continue;
        bool ok = true;
        for (int k = 0; k < 3; k++) ok = ok && nf.vnode[k] >= 0 && nf.vnode[k] < limit;
        if (!ok) continue;
        mivo_mesh_face f{};
        f.node = nf.node;
        // The index into native_faces, which skipped faces also use up, so it stays the same
        // whatever is hidden.
        f.prim = i;
        f.nverts = 3;
        f.sort_k[0] = f.sort_k[1] = -1;
        for (int k = 0; k < 3; k++) {
            f.vnode[k] = nf.vnode[k];
            f.vert[k] = nf.shade[k];
            f.local[k] = nf.local[k];
            f.pos[k] = w.pose ? mivo_mesh_corner_point(m, w.pose, nf.vnode[k], nf.local[k]) : nf.local[k];
            f.u[k] = nf.u[k];
            f.v[k] = nf.v[k];
        }
        f.tim = -1;
        // Without a usable texture table or with an index outside it, the face is still emitted,
        // but untextured and with tim -1.
        if (nf.tim >= 0 && w.tm && nf.tim < w.tm->tim_count && w.tm->tim_texture) {
            f.textured = true;
            f.tim = nf.tim;
            f.texture = w.tm->tim_texture[nf.tim];
        }
        f.abr = nf.abr;
        f.alpha = nf.alpha;
        // Corner 0 decides for the whole face whether it is coloured through the shade table or by
        // its literal rgb.
        if (nf.shade[0] >= 0 && nf.shade[0] < m->shade_count && m->shade) {
            f.colour = MIVO_FACE_SHADE;
            for (int k = 0; k < 3; k++) f.col[k] = (u16)nf.shade[k];
        } else {
            f.colour = MIVO_FACE_RGB;
        }
        std::memcpy(f.rgb, nf.rgb, 3);
        f.double_sided = nf.double_sided;
        f.far = nf.far;
        emit(w, f);
    }
}

// Face callback for mivo_mesh_char_materials; user points to the running maximum. Underlays are
// untextured and so do not count.
void max_tim(const mivo_mesh_face *f, void *user) {
    int *best = (int *)user;
    if (f->textured && f->tim > *best) *best = f->tim;
}

}  // namespace

int mivo_mesh_slot_faces_mode(const mivo_mesh *m, int node, int slot, mivo_quad_mode, mivo_face *out,
                              int max) {
    // Native meshes have no disc bytes and so give 0 here.
    if (!m || node < 0 || node >= m->node_count || !m->data) return 0;
    if (slot < MIVO_MESH_SLOT_FIRST || slot > MIVO_MESH_SLOT_LAST || (slot & 1)) return 0;
    if (m->nodes[node].type != MIVO_NODE_GEOMETRY) return 0;
    const slot_desc &d = SLOTS[slot_index(slot)];
    if (d.corners == 0) return 0;
    const mivo_geom_slot &s = m->layouts[node].slots[slot_index(slot)];
    int n = 0;
    // Records come in stored order with raw indices: nothing is resolved or dropped as in the face
    // walk. A null out or a max of 0 gives 0.
    for (; n < s.count && n < max && out; n++) out[n] = read_face(m->data + s.off + (u32)n * s.stride, d);
    return n;
}

int mivo_mesh_slot_faces(const mivo_mesh *m, int node, int slot, mivo_face *out, int max) {
    return mivo_mesh_slot_faces_mode(m, node, slot, MIVO_QUAD_CHAR, out, max);
}

int mivo_mesh_faces(const mivo_mesh *m, const mat4 *pose, const mivo_face_texmap *tm, const bool *hide,
                    mivo_mesh_face_fn fn, void *user) {
    if (!m) return 0;
    walk_ctx w{m, pose, tm, fn, user, 0};
    // Checked before data, so a native mesh is walked by its explicit triangles alone.
    if (m->native)
        walk_native(w, hide);
    else if (m->data)
        walk_disc(w, hide);
    return w.count;
}

int mivo_mesh_char_materials(const mivo_mesh *m) {
    if (!m || m->native) return 0;
    int best = 0;
    // Passing no texture map selects the character path, which reports the TIM number straight
    // from the flag, 0 to 31, without the stage's fallback to 0. A result of 0 can also mean that
    // no face is textured.
    mivo_mesh_faces(m, nullptr, nullptr, nullptr, max_tim, &best);
    return best;
}
