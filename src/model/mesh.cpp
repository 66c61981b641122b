// mesh.cpp -- the disc mesh loader (node table, block walk, layouts, shade and seam tables,
// float and console rest matrices) and the mesh queries with their neutral answers.
//
// Invariants after a successful load: every visited node's block and trailer lie inside the
// data; every geometry layout's vertices, normal groups, exports, imports and primitive
// records lie inside its block; seam entries name a node below node_count or -1.
#include "model/mesh.h"

#include <atomic>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

// Loading and freeing both count up, so a holder of derived data can compare values to notice that
// some mesh changed; a failed load counts twice. The relaxed order synchronises no mesh data
// between threads.
std::atomic<u32> g_generation{0};

constexpr u32 TYPE1_HEADER = 240;
constexpr u32 TRAILER = 40;
constexpr int SHADE_FIRST = 4096;  // first capacity of the shade table
// One entry for every 16-bit id, so an id from the data indexes the table without a range test.
constexpr int SEAM_IDS = 65536;

// Record strides of the 24 primitive slots; slot i's count is at header offset 140 + 2i.
constexpr u32 SLOT_STRIDE[MIVO_MESH_SLOTS] = {8,  8,  16, 16, 20, 24, 12, 12, 24, 32, 16, 20,
                                              20, 24, 16, 20, 8,  8,  8,  8,  12, 16, 8,  8};

// Links come from the data unchecked, so this test guards their use; it also turns away a null
// mesh.
bool in_range(const mivo_mesh *m, int node) { return m && node >= 0 && node < m->node_count; }

mivo_trs read_trs(const u8 *p) {
    mivo_trs t{};
    for (int i = 0; i < 3; i++) t.euler[i] = rds16(p + 2 * i);
    for (int i = 0; i < 3; i++) t.scale[i] = rds32(p + 8 + 4 * i);
    for (int i = 0; i < 3; i++) t.trans[i] = rds32(p + 20 + 4 * i);
    for (int i = 0; i < 2; i++) t.extra[i] = rds32(p + 32 + 4 * i);
    return t;
}

// The block size of a node at `off`, checked against the data in 64 bits; false for a block
// that cannot be measured (header past the end, negative counts, unknown type).
bool block_size(const u8 *data, size_t size, u64 off, u32 *type, u64 *geom) {
    // Offsets are 64-bit, so the sums cannot wrap round. For types with arrays only the fields
    // read here are checked; load compares the whole block plus trailer with the size.
    if (off + 4 > size) return false;
    const u8 *b = data + off;
    *type = rd32(b);
    switch (*type) {
    case MIVO_NODE_EMPTY:
        *geom = 4;
        return true;
    case MIVO_NODE_INSTANCE:
        *geom = 8;
        return off + 8 <= size;
    case MIVO_NODE_POINTS: {
        if (off + 12 > size) return false;
        s32 n = rds32(b + 8);
        if (n < 0) return false;
        *geom = 12 + 8 * (u64)n;
        return true;
    }
    case MIVO_NODE_OTHER: {
        if (off + 24 > size) return false;
        s32 v = rds32(b + 16);
        s16 t = rds16(b + 20), q = rds16(b + 22);
        // A negative count would become huge when widened to unsigned, so it is refused here.
        if (v < 0 || t < 0 || q < 0) return false;
        *geom = 76 + 8 * ((u64)v + (u64)t + (u64)q);
        return true;
    }
    case MIVO_NODE_GEOMETRY: {
        if (off + TYPE1_HEADER > size) return false;
        // Vertices, two kinds of normal groups, exports, imports and the primitive slots follow
        // the header in this order; build_layout and build_shades walk the same order and must
        // change together with it.
        u64 v = rd32(b + 116), groups = (u64)rd32(b + 124) + rd32(b + 128);
        u64 pos = off + TYPE1_HEADER + 8 * v;
        // Each group says its own length, so the walk stops at the data's end.
        for (u64 g = 0; g < groups; g++) {
            if (pos + 8 > size) return false;
            s32 n = rds32(data + pos + 4);
            if (n < 0) return false;
            pos += 8 + 8 * (u64)n;
        }
        pos += 4 * ((u64)rd32(b + 132) + rd32(b + 136));
        for (int i = 0; i < MIVO_MESH_SLOTS; i++) {
            s16 c = rds16(b + 140 + 2 * i);
            if (c < 0) return false;
            pos += (u64)c * SLOT_STRIDE[i];
        }
        *geom = pos - off;
        return true;
    }
    default:
        return false;
    }
}

// The layout of a geometry block already measured to lie inside the data.
bool build_layout(mivo_mesh *m, u32 off, mivo_geom_layout *l) {
    // The measured end lies within 32 bits, so the positions here cannot overflow. Nothing is
    // checked again; calling this before block_size and the size test in load could read past the
    // data.
    const u8 *b = m->data + off;
    l->vert_off = off + TYPE1_HEADER;
    l->vert_count = rd32(b + 116);
    u32 pos = l->vert_off + 8 * l->vert_count;
    u32 groups = rd32(b + 124) + rd32(b + 128);
    for (u32 g = 0; g < groups; g++) pos += 8 + 8 * (u32)rds32(m->data + pos + 4);
    l->export_count = rd32(b + 132);
    l->import_count = rd32(b + 136);
    // At least one element is asked for, so a null result means failure and not an empty list.
    // After a failure the arrays remain in the layout for mivo_mesh_free to release.
    l->exports = (u32 *)mivo_calloc(l->export_count ? l->export_count : 1, sizeof(u32));
    l->imports = (u32 *)mivo_calloc(l->import_count ? l->import_count : 1, sizeof(u32));
    if (!l->exports || !l->imports) return false;
    for (u32 i = 0; i < l->export_count; i++, pos += 4) l->exports[i] = rd32(m->data + pos);
    for (u32 i = 0; i < l->import_count; i++, pos += 4) l->imports[i] = rd32(m->data + pos);
    for (int i = 0; i < MIVO_MESH_SLOTS; i++) {
        l->slots[i].off = pos;
        l->slots[i].count = rds16(b + 140 + 2 * i);
        l->slots[i].stride = SLOT_STRIDE[i];
        pos += (u32)l->slots[i].count * SLOT_STRIDE[i];
    }
    l->end = pos;
    return true;
}

// The shade table: every normal of every geometry node, in node-index order.
bool build_shades(mivo_mesh *m) {
    int cap = SHADE_FIRST;
    m->shade = (mivo_shade_entry *)mivo_alloc((size_t)cap * sizeof(mivo_shade_entry));
    if (!m->shade) return false;
    for (int n = 0; n < m->node_count; n++) {
        const mivo_node &node = m->nodes[n];
        if (node.type != MIVO_NODE_GEOMETRY) continue;
        const u8 *b = m->data + node.state_off;
        u32 plain = rd32(b + 124), groups = plain + rd32(b + 128);
        u32 pos = m->layouts[n].vert_off + 8 * m->layouts[n].vert_count;
        for (u32 g = 0; g < groups; g++) {
            u32 colour = rd32(m->data + pos);
            u32 count = (u32)rds32(m->data + pos + 4);
            pos += 8;
            for (u32 i = 0; i < count; i++, pos += 8) {
                if (m->shade_count == cap) {
                    void *grown = mivo_realloc(m->shade, (size_t)cap * 2 * sizeof(mivo_shade_entry));
                    // The old table is still in m->shade, so the free after a failed load releases
                    // it.
                    if (!grown) return false;
                    m->shade = (mivo_shade_entry *)grown;
                    cap *= 2;
                }
                mivo_shade_entry &e = m->shade[m->shade_count++];
                const u8 *p = m->data + pos;
                e.nx = rds16(p);
                e.ny = rds16(p + 2);
                e.nz = rds16(p + 4);
                // In groups after the plain ones the top byte is the number of squarings and the
                // low 24 bits are the colour: 0x02808080 gives sqr 2 and colour 0x808080. Plain
                // groups keep the whole word.
                e.colour = g < plain ? colour : colour & 0xFFFFFF;
                e.sqr = g < plain ? 0 : (u8)(colour >> 24);
                e.node = (s16)n;
            }
        }
    }
    return true;
}

// Seams: exports publish (global id -> node, local), imports copy what is published so far,
// so an import sees exports of nodes earlier in the walk or of its own node only.
bool build_seams(mivo_mesh *m) {
    m->seam = (mivo_seam_ref *)mivo_alloc((size_t)m->node_count * MIVO_SEAM_LOCALS * sizeof(mivo_seam_ref));
    if (!m->seam) return false;
    for (int i = 0; i < m->node_count * MIVO_SEAM_LOCALS; i++) m->seam[i] = {-1, 0};
    bool any_export = false;
    for (int n = 0; n < m->node_count; n++) any_export = any_export || m->layouts[n].export_count > 0;
    if (!any_export) return true;  // every import would find nothing
    std::vector<mivo_seam_ref> ids(SEAM_IDS, mivo_seam_ref{-1, 0});
    // Goes in walk order, not index order, since what an import finds depends on it.
    for (int w = 0; w < m->walk_count; w++) {
        int n = m->walk[w];
        if (m->nodes[n].type != MIVO_NODE_GEOMETRY) continue;
        const mivo_geom_layout &l = m->layouts[n];
        // The high half is the global id, the low half the local vertex: 0x00120005 publishes
        // vertex 5 under id 0x12. A later export of the same id replaces the earlier one for
        // imports that follow.
        for (u32 i = 0; i < l.export_count; i++) ids[l.exports[i] >> 16] = {n, (s32)(l.exports[i] & 0xFFFF)};
        for (u32 i = 0; i < l.import_count; i++) {
            u32 word = l.imports[i];
            // The low half is the id, the third byte the local it fills: 0x00300012 puts id 0x12
            // at local 0x30. Words with a non-zero top byte are passed over. An id not published
            // yet copies the -1 entry.
            if (word >> 24) continue;
            m->seam[n * MIVO_SEAM_LOCALS + ((word >> 16) & 0xFF)] = ids[word & 0xFFFF];
        }
    }
    return true;
}

// Scale first, then rotation. The translation is left out because the callers multiply it in
// themselves, by 0.375 for a root.
mat4 local_rest(const mivo_trs &t, f32 scale_mul) {
    mat4 r = mat_rotate_ps1(t.euler[0], t.euler[1], t.euler[2]);
    mat4 s = mat_scale((f32)t.scale[0] / 4096.0f * scale_mul, (f32)t.scale[1] / 4096.0f * scale_mul,
                       (f32)t.scale[2] / 4096.0f * scale_mul);
    return mat_mul(r, s);
}

// One step of the console chain: the node's rotation (or rot) and translation scaled by the
// parent scale, composed onto the parent matrix.
void gte_step(const mivo_trs &t, const mivo_gte_matrix *pcomp, const s32 ps[3], const s16 (*rot)[3],
              bool root, mivo_gte_matrix *comp, s32 acc[3], mivo_gte_matrix *world) {
    mivo_gte_matrix local{};
    if (rot)
        std::memcpy(local.r, rot, sizeof local.r);
    else
        mivo_rot_matrix_gte(t.euler, &local);
    // A root's translation is already in the parent matrix, so it adds none here. A child's offset
    // is scaled by the parent's accumulated scale, not by its own.
    if (!root) {
        local.t[0] = (s32)(((s64)ps[0] * t.trans[1]) >> 12);
        local.t[1] = (s32)(((s64)ps[1] * t.trans[2]) >> 12);
        local.t[2] = (s32)(((s64)ps[2] * t.extra[0]) >> 12);
    }
    mivo_gte_comp(pcomp, &local, comp);
    // Scales multiply down the chain: 2048 under 2048 gives 1024. Children must be composed onto
    // comp, which stays without this scale; only the copy in world is scaled, and composing onto
    // that would apply the scale twice.
    for (int i = 0; i < 3; i++) acc[i] = (s32)(((s64)ps[i] * t.scale[i]) >> 12);
    *world = *comp;
    mivo_gte_scale(world, acc);
}

mivo_gte_matrix gte_identity() {
    mivo_gte_matrix g{};
    for (int i = 0; i < 3; i++) g.r[i][i] = 4096;
    return g;
}

// Float and console rest matrices, in walk order. The working flags are process-wide, as the
// loader runs on the main thread only.
bool g_done[MIVO_MESH_NODES];

void rest_matrices(mivo_mesh *m) {
    std::memset(g_done, 0, sizeof g_done);
    s32 seed = (s32)lrintf(m->root_scale * 4096.0f);
    for (int w = 0; w < m->walk_count; w++) {
        int n = m->walk[w];
        mivo_node &node = m->nodes[n];
        const mivo_trs &t = node.trs;
        int p = node.parent;
        bool root = !in_range(m, p);
        // A parent that comes later in the walk has no matrix yet; the node is then composed as if
        // at the origin, with unit scale.
        bool parent_done = !root && g_done[p];
        vec3 tr = mivo_trs_translation(t);
        if (root) {
            // The translation factor stays 0.375 whatever root_scale is; the console branch below
            // does the same with 1536 / 4096, rounding toward zero where a child's shift rounds
            // down.
            node.world = mat_mul(mat_translate(0.375f * tr.x, 0.375f * tr.y, 0.375f * tr.z),
                                 local_rest(t, m->root_scale));
        } else {
            mat4 l = mat_mul(mat_translate(tr.x, tr.y, tr.z), local_rest(t, 1.0f));
            node.world = parent_done ? mat_mul(m->nodes[p].world, l) : l;
        }
        mivo_gte_matrix parent = gte_identity();
        s32 ps[3] = {4096, 4096, 4096};
        if (root) {
            parent.t[0] = (s32)((s64)t.trans[1] * 1536 / 4096);
            parent.t[1] = (s32)((s64)t.trans[2] * 1536 / 4096);
            parent.t[2] = (s32)((s64)t.extra[0] * 1536 / 4096);
            ps[0] = ps[1] = ps[2] = seed;
        } else if (parent_done) {
            parent = m->gcomp[p];
            std::memcpy(ps, m->gacc[p], sizeof ps);
        }
        gte_step(t, &parent, ps, nullptr, root, &m->gcomp[n], m->gacc[n], &m->gworld[n]);
        g_done[n] = true;
    }
}

bool load(mivo_mesh *m) {
    const u8 *data = m->data;
    size_t size = m->size;
    // Offsets are kept in 32 bits; no mesh comes near that size.
    if (size > 0xFFFFFFFFu) return false;
    u32 count = rd32(data);
    // The count must fit the fixed node arrays, and the size must cover the count word plus 16
    // bytes of links per node.
    if (count < 1 || count > MIVO_MESH_NODES || size < 16 * (u64)count + 4) return false;
    m->node_count = (int)count;
    for (int k = 0; k < m->node_count; k++) {
        const u8 *p = data + 4 + 16 * k;
        mivo_node &n = m->nodes[k];
        n.index = k;
        n.parent = rds32(p);
        n.sibling = rds32(p + 4);
        n.child = rds32(p + 8);
        n.root_link = rds32(p + 12);
        n.type = MIVO_NODE_EMPTY;
        n.instance = -1;
        n.world = mat_identity();
    }
    int roots[MIVO_MESH_NODES];
    int root_count = 0;
    // A root chain that loops ends when the array is full; repeated roots are dropped by the
    // visited test below.
    for (int r = 0; r >= 0 && r < m->node_count && root_count < MIVO_MESH_NODES; r = m->nodes[r].root_link)
        roots[root_count++] = r;
    // Each visit pushes at most two nodes, so the stack never holds more than this.
    int stack[MIVO_MESH_NODES * 3];
    int top = 0;
    for (int i = root_count - 1; i >= 0; i--) stack[top++] = roots[i];
    u64 off = 4 + 16 * (u64)count;
    while (top > 0) {
        int k = stack[--top];
        // A non-zero state_off marks a visited node. That works because blocks start at offset 20
        // or later, after the count word and at least one table entry.
        if (k < 0 || k >= m->node_count || m->nodes[k].state_off != 0) continue;
        u32 type = 0;
        u64 geom = 0;
        // Blocks carry no node number: they lie one after another in visit order, so the order of
        // this walk decides which block belongs to which node.
        if (!block_size(data, size, off, &type, &geom)) return false;
        if (off + geom + TRAILER > size) return false;
        mivo_node &n = m->nodes[k];
        n.type = (int)type;
        if (type == MIVO_NODE_INSTANCE) {
            // The target is relative to this node: -2 in node 5 means node 3. The sum is 64-bit so
            // that an extreme value cannot overflow.
            s64 target = (s64)k + rds32(data + off + 4);
            n.instance = target >= 0 && target < m->node_count ? (int)target : -1;
        }
        n.state_off = (u32)off;
        n.geom_size = (u32)geom;
        n.matrix_off = (u32)(off + geom);
        n.trs = read_trs(data + n.matrix_off);
        if (type == MIVO_NODE_GEOMETRY) {
            m->type1_count++;
            if (!build_layout(m, (u32)off, &m->layouts[k])) return false;
        }
        m->walk[m->walk_count++] = k;
        off = n.matrix_off + TRAILER;
        // The sibling is pushed last and so visited first, with all that hangs from it, before the
        // child. Swapping these lines would give nodes each other's blocks.
        if (n.child >= 0) stack[top++] = n.child;
        if (n.sibling >= 0) stack[top++] = n.sibling;
    }
    if (!build_shades(m) || !build_seams(m)) return false;
    rest_matrices(m);
    return true;
}

}  // namespace

u32 mivo_mesh_generation(void) { return g_generation.load(std::memory_order_relaxed); }

bool mivo_mesh_load_scaled(mivo_mesh *m, const u8 *data, size_t size, f32 root_scale) {
    if (!m) return false;
    g_generation.fetch_add(1, std::memory_order_relaxed);
    // Wipes the record without releasing anything, so a mesh that is already loaded must be freed
    // first. The data is not copied and has to outlive the mesh.
    std::memset((void *)m, 0, sizeof *m);
    m->root_scale = root_scale;
    m->data = data;
    m->size = size;
    if (data && size >= 4 && load(m)) return true;
    mivo_mesh_free(m);  // nothing half-built stays: callers take a node count as a loaded mesh
    return false;
}

bool mivo_mesh_load(mivo_mesh *m, const u8 *data, size_t size) {
    return mivo_mesh_load_scaled(m, data, size, 0.375f);
}

void mivo_mesh_free(mivo_mesh *m) {
    if (!m) return;
    g_generation.fetch_add(1, std::memory_order_relaxed);
    // The mesh data itself stays with the caller. Releasing goes over all layouts, as a load that
    // stopped half-way may have filled only some.
    for (mivo_geom_layout &l : m->layouts) {
        mivo_free(l.exports);
        mivo_free(l.imports);
    }
    mivo_free(m->shade);
    mivo_free(m->seam);
    mivo_free(m->native_faces);
    mivo_free(m->native_local);
    mivo_free(m->native_points);
    mivo_free(m->native_blend);
    mivo_free(m->native_morph);
    // An empty record: a mesh whose load stopped half-way reads as no mesh (no nodes, no walk).
    std::memset((void *)m, 0, sizeof *m);
}

// Expects the node's parent to be set already. Children join at the end of their parent's sibling
// chain and keep the order of the calls. The first root linked should be node 0, where
// mivo_mesh_root_node starts.
void mivo_mesh_link_node(mivo_mesh *m, int k, int *last_root) {
    if (!in_range(m, k)) return;
    mivo_node &n = m->nodes[k];
    if (in_range(m, n.parent)) {
        int *link = &m->nodes[n.parent].child;
        // Bounded by the node count, so a looped chain cannot hang the builder.
        for (int steps = 0; *link >= 0 && in_range(m, *link) && steps <= m->node_count; steps++)
            link = &m->nodes[*link].sibling;
        *link = k;
    } else if (last_root) {
        if (in_range(m, *last_root)) m->nodes[*last_root].root_link = k;
        *last_root = k;
    }
}

mivo_svector mivo_mesh_vert(const mivo_mesh *m, int node, int i) {
    if (!in_range(m, node) || !m->data || m->nodes[node].type != MIVO_NODE_GEOMETRY) return {0, 0, 0};
    const mivo_geom_layout &l = m->layouts[node];
    if (i < 0 || (u32)i >= l.vert_count) return {0, 0, 0};
    const u8 *p = m->data + l.vert_off + 8 * (u32)i;
    return {rds16(p), rds16(p + 2), rds16(p + 4)};
}

bool mivo_mesh_resolve(const mivo_mesh *m, int node, int i, int *vnode, int *vlocal) {
    if (!in_range(m, node) || i < 0) return false;
    u32 own = m->nodes[node].type == MIVO_NODE_GEOMETRY ? m->layouts[node].vert_count : 0;
    int rn = node, rl = i;
    // A local at or past the node's own vertices is looked up as a seam: with 20 vertices, 5 is
    // the node's own and 25 comes from the table. There is no second lookup.
    if ((u32)i >= own) {
        if (i >= MIVO_SEAM_LOCALS || !m->seam) return false;
        mivo_seam_ref s = m->seam[node * MIVO_SEAM_LOCALS + i];
        // build_seams stores the exported local unchecked, so it is compared with the target's
        // vertex count here.
        if (!in_range(m, s.node) || m->nodes[s.node].type != MIVO_NODE_GEOMETRY || s.local < 0 ||
            (u32)s.local >= m->layouts[s.node].vert_count)
            return false;
        rn = s.node;
        rl = s.local;
    }
    if (vnode) *vnode = rn;
    if (vlocal) *vlocal = rl;
    return true;
}

// The one bounds test behind the shade queries; null makes each of them give its neutral answer.
static const mivo_shade_entry *shade_at(const mivo_mesh *m, int k) {
    return m && m->shade && k >= 0 && k < m->shade_count ? &m->shade[k] : nullptr;
}

u32 mivo_mesh_shade_colour(const mivo_mesh *m, int k) {
    const mivo_shade_entry *e = shade_at(m, k);
    return e ? e->colour : 0x7F7F7F;
}

void mivo_mesh_shade_raw(const mivo_mesh *m, int k, s32 out[3]) {
    const mivo_shade_entry *e = shade_at(m, k);
    out[0] = e ? e->nx : 0;
    out[1] = e ? e->ny : 0;
    out[2] = e ? e->nz : 4096;
}

int mivo_mesh_shade_node(const mivo_mesh *m, int k) {
    const mivo_shade_entry *e = shade_at(m, k);
    return e ? e->node : -1;
}

int mivo_mesh_shade_sqr(const mivo_mesh *m, int k) {
    const mivo_shade_entry *e = shade_at(m, k);
    return e ? e->sqr : 0;
}

void mivo_mesh_shade_normal(const mivo_mesh *m, int k, vec3 *out) {
    const mivo_shade_entry *e = shade_at(m, k);
    *out = e ? v3_norm(v3(e->nx, e->ny, e->nz)) : v3(0, 0, 1);
}

mat4 mivo_mesh_world(const mivo_mesh *m, int node) {
    return in_range(m, node) ? m->nodes[node].world : mat_identity();
}

// Uses the same formulas as rest_matrices for the float matrix, so a change in one must be made in
// the other; for a root the 0.375 and the root scale are part of the local matrix.
mat4 mivo_mesh_local(const mivo_mesh *m, int node) {
    if (!in_range(m, node)) return mat_identity();
    if (m->native) return m->native_local ? m->native_local[node] : mat_identity();
    const mivo_node &n = m->nodes[node];
    if (!in_range(m, n.parent)) {
        vec3 tr = mivo_trs_translation(n.trs);
        return mat_mul(mat_translate(0.375f * tr.x, 0.375f * tr.y, 0.375f * tr.z),
                       local_rest(n.trs, m->root_scale));
    }
    vec3 tr = mivo_trs_translation(n.trs);
    return mat_mul(mat_translate(tr.x, tr.y, tr.z), local_rest(n.trs, 1.0f));
}

int mivo_mesh_root_node(const mivo_mesh *m, int k) {
    if (!m || k < 0 || m->node_count < 1) return -1;
    int n = 0;
    for (int step = 0; step < k; step++) {
        if (step > m->node_count) return -1;
        n = m->nodes[n].root_link;
        if (!in_range(m, n)) return -1;
    }
    return n;
}

// Returns the full count even when max or a null out cut the copying short, so a caller can ask
// for the size first.
int mivo_mesh_points(const mivo_mesh *m, int node, s16 (*out)[4], int max) {
    if (!in_range(m, node)) return 0;
    if (m->native) {
        if (!m->native_points) return 0;
        int first = m->native_point_first[node], count = m->native_point_count[node];
        for (int i = 0; i < count && i < max && out; i++) {
            const mivo_svector &p = m->native_points[first + i];
            out[i][0] = p.x;
            out[i][1] = p.y;
            out[i][2] = p.z;
            out[i][3] = 0;
        }
        return count;
    }
    const mivo_node &n = m->nodes[node];
    if (n.type != MIVO_NODE_POINTS || !m->data) return 0;
    const u8 *b = m->data + n.state_off;
    int count = rds32(b + 8);  // checked non-negative and inside the block by the loader
    for (int i = 0; i < count && i < max && out; i++)
        for (int c = 0; c < 4; c++) out[i][c] = rds16(b + 12 + 8 * i + 2 * c);
    return count;
}

int mivo_mesh_pose_count(const mivo_mesh *m) {
    if (!m) return 0;
    return m->node_count + (m->native ? m->native_blend_count : 0);
}

// The first node_count entries of pose must be ready; the blended ones are written behind them, so
// the array needs mivo_mesh_pose_count entries.
void mivo_mesh_blend_poses(const mivo_mesh *m, mat4 *pose) {
    if (!m || !pose || !m->native || !m->native_blend) return;
    for (int k = 0; k < m->native_blend_count; k++) {
        const mivo_blend_node &b = m->native_blend[k];
        mat4 sum{};
        for (int j = 0; j < b.count && j < 4; j++) {
            // A joint outside the mesh adds nothing, and the other weights are not scaled up to
            // make good for it.
            if (!in_range(m, b.joint[j])) continue;
            mat4 part = mat_mul(pose[b.joint[j]], b.bind[j]);
            for (int r = 0; r < 4; r++)
                for (int c = 0; c < 4; c++) sum.m[r][c] += b.weight[j] * part.m[r][c];
        }
        pose[m->node_count + k] = sum;
    }
}

vec3 mivo_mesh_corner_point(const mivo_mesh *m, const mat4 *pose, int vnode, vec3 local) {
    if (!m || !pose || vnode < 0) return local;
    // Indices from node_count on name the blended poses of a native mesh, which
    // mivo_mesh_blend_poses must have filled.
    if (vnode < m->node_count) return mat_transform_point(pose[vnode], local);
    if (m->native && vnode < m->node_count + m->native_blend_count)
        return mat_transform_point(pose[vnode], local);
    return local;
}

void mivo_mesh_gte_child(const mivo_mesh *m, int node, const mivo_gte_matrix *pcomp, const s32 pacc[3],
                         const s16 (*rot)[3], mivo_gte_matrix *comp, s32 acc[3], mivo_gte_matrix *world) {
    if (!in_range(m, node) || !pcomp || !pacc || !comp || !acc || !world) return;
    // Passing false for root makes the node apply its own translation, scaled by pacc. A non-null
    // rot replaces the rotation from the node's angles.
    gte_step(m->nodes[node].trs, pcomp, pacc, rot, false, comp, acc, world);
}

int mivo_char_hidden_nodes(const mivo_mesh *m, const char *, bool *hide) {
    if (!m || !hide) return 0;
    for (int i = 0; i < m->node_count; i++) hide[i] = false;
    if (m->node_count < 1) return 0;
    // Node 0 is the first root, so a link of 0 or less means there is no second root and nothing
    // is hidden.
    int second = m->nodes[0].root_link;
    if (second <= 0 || second >= m->node_count) return 0;
    int marked = 0;
    for (int i = 0; i < m->node_count; i++) {
        // Climbs from each node toward its root and marks it on meeting the second root; the step
        // limit ends a looped parent chain.
        int n = i;
        for (int step = 0; step <= MIVO_MESH_NODES && in_range(m, n); step++) {
            if (n == second) {
                hide[i] = true;
                marked++;
                break;
            }
            n = m->nodes[n].parent;
        }
    }
    return marked;
}

void mivo_mesh_gte_hinge_x(const mivo_mesh *m, int node, s32 angle, mivo_gte_matrix *world, bool *set) {
    if (!in_range(m, node) || !world || !set) return;
    int parent = m->nodes[node].parent;
    // The turn starts from the parent's rest state, so a node without a parent is left alone, and
    // turns made to nodes above are not carried in.
    if (!in_range(m, parent)) return;
    // The recomposed chain, process-wide as the posing runs on the main thread.
    static mivo_gte_matrix comp[MIVO_MESH_NODES];
    // Entries from earlier calls remain here but are not read: a node's values are written before
    // its children are pushed.
    static s32 acc[MIVO_MESH_NODES][3];
    mivo_gte_matrix turned{};
    mivo_rot_matrix_gte(m->nodes[node].trs.euler, &turned);
    mivo_rot_matrix_x_apply(angle, &turned);
    mivo_mesh_gte_child(m, node, &m->gcomp[parent], m->gacc[parent], turned.r, &comp[node], acc[node],
                        &world[node]);
    // Nodes outside the turned branch keep their world and set entries, so clearing set is up to
    // the caller.
    set[node] = true;
    // Depth first from the turned node; each node is recomposed once from the node it was
    // reached from, so a looped child chain cannot run on.
    struct item {
        int node, from;
    };
    item stack[MIVO_MESH_NODES];
    bool seen[MIVO_MESH_NODES] = {};
    seen[node] = true;
    int top = 0;
    auto push_children = [&](int p) {
        for (int c = m->nodes[p].child, steps = 0; in_range(m, c) && steps < m->node_count;
             c = m->nodes[c].sibling, steps++) {
            if (top == MIVO_MESH_NODES) return;  // children past a full stack are not visited
            if (!seen[c]) stack[top++] = {c, p};
        }
    };
    push_children(node);
    while (top > 0) {
        item it = stack[--top];
        // A node can be on the stack twice when chains meet; the first pop counts.
        if (seen[it.node]) continue;
        seen[it.node] = true;
        mivo_mesh_gte_child(m, it.node, &comp[it.from], acc[it.from], nullptr, &comp[it.node],
                            acc[it.node], &world[it.node]);
        set[it.node] = true;
        push_children(it.node);
    }
}
