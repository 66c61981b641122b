// mesh_pool.cpp -- the GPU mesh pool: adding meshes with their nodes rebased into the pool's
// node space, placing faces, the per-frame node and mesh blocks, palette rows, queued faces as
// keyed items, reset and epoch, and the renderer's mivo_gfx_mesh_* calls over them.
#include <algorithm>
#include <cstring>

#include "gfx/gfx_private.h"
#include "gfx/mesh_pool.h"

namespace {

bool grow_faces(mivo_mesh_pool *p, int need) {
    if (need <= p->face_cap) return true;
    s64 cap = p->face_cap > 0 ? p->face_cap : MIVO_MESH_FACES_FIRST;
    while (cap < need) cap *= 2;
    // The doubling is done in 64 bits so that it cannot wrap. At 128 bytes a record this refuses
    // 16777216 faces, so doubling from 4096 ends at 8388608.
    if (cap > 0x7FFFFFFF / (s64)sizeof(mivo_mesh_rec)) return false;
    auto *v = (mivo_mesh_rec *)mivo_realloc(p->v, (size_t)cap * sizeof(mivo_mesh_rec));
    if (!v) return false;
    // Stored at once, because the old block is gone after a successful realloc even if the next
    // one fails.
    p->v = v;
    auto *f = (mivo_mesh_pface *)mivo_realloc(p->f, (size_t)cap * sizeof(mivo_mesh_pface));
    if (!f) return false;  // v is larger but still valid; the capacity stays the old one
    p->f = f;
    p->face_cap = (int)cap;
    return true;
}

// Every node a record names lies in 0..nodes-1: its corners' placing and lighting nodes (the
// fourth corner too, which repeats corner 0 on a triangle) and the face's own.
bool nodes_inside(const mivo_mesh_rec &r, int nodes) {
    for (int k = 0; k < 4; k++)
        if (r.pos[k][3] < 0 || r.pos[k][3] >= nodes || r.nrm[k][3] < 0 || r.nrm[k][3] >= nodes) return false;
    return r.node >= 0 && r.node < nodes;
}

// One range covers all changes: touching face 3 and then face 900 leaves 3 to 901, and the records
// between are sent again. An empty range is replaced, not merged, or its old start of 0 would
// survive the minimum.
void widen_dirty(mivo_mesh_pool *p, int first, int end) {
    if (p->dirty0 >= p->dirty1) {
        p->dirty0 = first, p->dirty1 = end;
        return;
    }
    p->dirty0 = std::min(p->dirty0, first);
    p->dirty1 = std::max(p->dirty1, end);
}

bool valid_mesh(const mivo_mesh_pool *p, int mesh) { return p && mesh >= 1 && mesh <= p->meshes; }

}  // namespace

int mivo_mesh_pool_add(mivo_mesh_pool *p, const mivo_mesh_rec *v, const mivo_mesh_gface *faces, int nfaces, int nodes) {
    if (!p || !v || !faces || nfaces <= 0 || nodes <= 0) return 0;
    // Subtracting on the right avoids an overflowing sum: with 300 nodes in use, 36 more fit and
    // 37 are refused.
    if (p->meshes >= MIVO_MESH_MAX || nodes > MIVO_MESH_NODES_MAX - p->nodes) return 0;
    if (nfaces > 0x7FFFFFFF - p->faces) return 0;
    // Every record is checked before the first is copied, so a refused mesh leaves the pool's
    // counts and contents as they were.
    for (int i = 0; i < nfaces; i++)
        if (!nodes_inside(v[i], nodes)) return 0;
    if (!grow_faces(p, p->faces + nfaces)) return 0;
    mivo_mesh_entry &e = p->m[p->meshes];
    e = {p->faces, nfaces, p->nodes, nodes};
    s16 base = (s16)p->nodes;
    for (int i = 0; i < nfaces; i++) {
        mivo_mesh_pface &pf = p->f[e.face0 + i];
        // After a clear the slot may still hold an older mesh's face; zeroing it also sets
        // texels_ver to its stale value.
        pf = {};
        pf.texture = faces[i].texture;
        pf.blend = faces[i].blend;
        pf.nverts = faces[i].nverts == 3 ? 3 : 4;
        pf.zgroup = faces[i].zgroup;
        mivo_mesh_rec &r = p->v[e.face0 + i];
        r = v[i];
        // With 40 nodes already in the pool, the mesh's node 2 becomes 42. The limit of 336 nodes
        // keeps these sums within s16.
        for (int k = 0; k < 4; k++) r.pos[k][3] = (s16)(r.pos[k][3] + base), r.nrm[k][3] = (s16)(r.nrm[k][3] + base);
        r.node = (s16)(r.node + base);
        r.nverts = pf.nverts;
        std::memset(r.pad, 0, sizeof r.pad);
        for (u16 &t : r.tex) t = 0xFFFF;
    }
    // The count must rise before mivo_mesh_pool_place_none runs, since that call stops at
    // p->faces.
    p->faces += nfaces;
    p->nodes += nodes;
    p->texels_seen = 0;
    mivo_mesh_pool_place_none(p, e.face0, p->faces);
    // Needed besides the call above, which widens the range only for records whose scene flag was
    // not yet 1; a record that arrived with it set would not be sent.
    widen_dirty(p, e.face0, p->faces);
    return ++p->meshes;
}

void mivo_mesh_pool_touch(mivo_mesh_pool *p, int first, int end) {
    if (p && first < end) widen_dirty(p, first, end);
}

void mivo_mesh_pool_place_none(mivo_mesh_pool *p, int first, int end) {
    if (!p) return;
    first = std::max(first, 0), end = std::min(end, p->faces);
    for (int i = first; i < end; i++) {
        p->f[i].dead = true;
        if (p->v[i].pal[3] != 1) {
            p->v[i].pal[3] = 1;
            widen_dirty(p, i, i + 1);
        }
    }
}

bool mivo_mesh_pool_frame(mivo_mesh_pool *p, int mesh, const mivo_mesh_frame *f, const mivo_mesh_node *node,
                          mivo_mesh_view view) {
    if (!valid_mesh(p, mesh) || !f || !node) return false;
    const mivo_mesh_entry &e = p->m[mesh - 1];
    // The caller's node array must have one element for each node the mesh was added with. The
    // fourth column of the three light rows carries ir0, the hide flag and the 0-based mesh index,
    // which leads from a node to its mesh's blocks.
    for (int n = 0; n < e.nodes; n++) {
        const mivo_mesh_node &nd = node[n];
        int q = e.node0 + n;
        std::memcpy(p->node_m[q], nd.m, sizeof nd.m);
        for (int i = 0; i < 3; i++) {
            for (int j = 0; j < 3; j++) p->node_l[q][i][j] = nd.llm[i][j];
        }
        p->node_l[q][0][3] = nd.ir0;
        p->node_l[q][1][3] = nd.hide ? 1 : 0;
        p->node_l[q][2][3] = mesh - 1;
    }
    s32(*mi)[4] = p->mesh_i[mesh - 1];
    for (int i = 0; i < 3; i++) {
        for (int j = 0; j < 3; j++) mi[i][j] = f->lcm[i][j];
        mi[i][3] = f->bk[i];
    }
    mi[3][0] = f->kind, mi[3][1] = f->h, mi[3][2] = f->lit ? 1 : 0, mi[3][3] = f->light_model;
    f32(*mf)[4] = p->mesh_f[mesh - 1];
    mf[0][0] = view.sx, mf[0][1] = view.sy, mf[0][2] = view.top, mf[0][3] = (f32)f->x_shift;
    mf[1][0] = f->near;
    // Packs the colour into one float: 255, 128, 0 becomes 255 + 32768 = 33023. The largest
    // result, 16777215, is still exact in a 32-bit float.
    mf[1][1] = (f32)(f->colour[0] + f->colour[1] * 256 + f->colour[2] * 65536);
    mf[1][2] = view.max_w, mf[1][3] = view.max_h;
    if (f->kind != 1) p->floats = true;
    return true;
}

void mivo_mesh_pool_rows(mivo_mesh_pool *p, int mesh, const s16 *row) {
    if (!valid_mesh(p, mesh) || !row) return;
    const mivo_mesh_entry &e = p->m[mesh - 1];
    for (int i = 0; i < e.faces; i++) {
        int k = e.face0 + i;
        // Skipping equal rows keeps the dirty range small when few palettes change. A changed row
        // makes the face's texel kinds stale, because they were computed for the old one.
        if (p->v[k].row == row[i]) continue;
        p->v[k].row = row[i];
        p->f[k].texels_ver = 0;
        p->texels_seen = 0;
        widen_dirty(p, k, k + 1);
    }
}

// Face numbers outside the mesh are skipped and the output stays packed, so fewer than n items may
// be written, though key and ref need room for n. A zgroup value is stored in the pool face and
// still holds for later calls that pass null.
int mivo_mesh_pool_queue(mivo_mesh_pool *p, int mesh, const int *face, const f32 *depth, const u8 *zgroup, int n,
                         u32 *key, u32 *ref) {
    if (!valid_mesh(p, mesh) || !face || !depth || n <= 0 || !key || !ref) return 0;
    const mivo_mesh_entry &e = p->m[mesh - 1];
    int k = 0;
    for (int i = 0; i < n; i++) {
        if (face[i] < 0 || face[i] >= e.faces) continue;
        int pf = e.face0 + face[i];
        if (zgroup) p->f[pf].zgroup = zgroup[i] != 0;
        // Turns the depth round so that a farther face gets the smaller number: depth 100 gives
        // 65436 and depth 200 gives 65336.
        key[k] = gfx_order_bits(65536.0f - depth[i]);
        ref[k] = (u32)pf | MIVO_MESH_REF;
        k++;
    }
    if (k) p->used = true;
    return k;
}

// Mesh numbers start again at 1 after this, so a number handed out earlier may come to name a
// different mesh.
void mivo_mesh_pool_clear(mivo_mesh_pool *p) {
    if (!p) return;
    p->faces = p->meshes = p->nodes = 0;
    p->dirty0 = p->dirty1 = 0;
    p->used = false;
}

void mivo_mesh_pool_free(mivo_mesh_pool *p) {
    if (!p) return;
    mivo_free(p->v);
    mivo_free(p->f);
    mivo_free(p);
}

// ---- The renderer's calls ----------------------------------------------------------------------

bool mivo_gfx_mesh_capable(const mivo_renderer *r) {
    // A GPU back end runs the mesh program; in software every mesh is drawn on the CPU.
    return r && r->be && r->be->ops->mesh_capable(r->be->self);
}

// Packs the remaining items in place and in their old order; k never passes i, so no item is
// overwritten before it is read.
void mesh_items_drop(mivo_renderer *r) {
    u32 k = 0;
    for (u32 i = 0; i < r->item_count; i++) {
        if (r->item_ref[i] & MIVO_MESH_REF) continue;
        r->key_bits[k] = r->key_bits[i];
        r->item_ref[k] = r->item_ref[i];
        k++;
    }
    r->item_count = k;
}

int mivo_gfx_mesh_create(mivo_renderer *r, const mivo_mesh_rec *v, const mivo_mesh_gface *faces, int nfaces,
                         int nodes) {
    if (!r || !v || !faces || nfaces <= 0 || !mivo_gfx_mesh_capable(r)) return 0;
    if (!r->mesh_pool) {
        // The zeroed pool has capacity 0, which makes grow_faces start at MIVO_MESH_FACES_FIRST.
        // It is kept for the next try if adding the mesh fails.
        r->mesh_pool = (mivo_mesh_pool *)mivo_calloc(1, sizeof(mivo_mesh_pool));
        if (!r->mesh_pool) return 0;
    }
    return mivo_mesh_pool_add(r->mesh_pool, v, faces, nfaces, nodes);
}

void mivo_gfx_mesh_frame(mivo_renderer *r, int mesh, const mivo_mesh_frame *f, const mivo_mesh_node *node) {
    if (!r) return;
    mivo_mesh_view view{r->viewed ? r->vsx : 1.0f, r->viewed ? r->vsy : 1.0f, (f32)r->view_y0, 0, 0};
    mivo_gfx_poly_limits(r, &view.max_w, &view.max_h);
    mivo_mesh_pool_frame(r->mesh_pool, mesh, f, node, view);
}

void mivo_gfx_mesh_rows(mivo_renderer *r, int mesh, const s16 *row) {
    if (r) mivo_mesh_pool_rows(r->mesh_pool, mesh, row);
}

void mivo_gfx_mesh_faces(mivo_renderer *r, int mesh, const int *face, const f32 *depth, const u8 *zgroup, int n) {
    if (!r || !valid_mesh(r->mesh_pool, mesh) || !face || !depth || n <= 0) return;
    if (r->flat_on || r->screen) return;  // layers take polygons alone
    // Room is reserved for all n faces, but item_count then rises only by the number the queue
    // call wrote.
    if (!items_reserve(r, r->item_count + (u32)n)) return;
    r->item_count += (u32)mivo_mesh_pool_queue(r->mesh_pool, mesh, face, depth, zgroup, n, r->key_bits + r->item_count,
                                               r->item_ref + r->item_count);
}

// Queued mesh items hold pool face numbers, so they have to go together with the pool's faces. The
// raised epoch lets a holder of mesh numbers notice that they no longer count.
void mivo_gfx_mesh_reset(mivo_renderer *r) {
    if (!r) return;
    r->mesh_epoch++;
    // A back end may keep the pool's records to upload at its frame's end (Vulkan does): they are
    // not its to read now.
    gpu_mesh_records_drop(r);
    mivo_mesh_pool_clear(r->mesh_pool);
    mesh_items_drop(r);
}

u32 mivo_gfx_mesh_epoch(const mivo_renderer *r) { return r ? r->mesh_epoch : 0; }
int mivo_gfx_mesh_drawn(const mivo_renderer *r) { return r ? r->mesh_drawn : 0; }
