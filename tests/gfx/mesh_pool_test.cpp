// The GPU mesh pool below the back-end test: limits of meshes and nodes, node rebasing, records
// naming nodes outside their mesh, palette rows and the dirty range, queued faces as keyed items
// ordered like polygons, reset in the middle of a frame; records and blocks against golden bytes.
#include "gfx/mesh_pool.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "fixtures/golden.h"
#include "gfx/gfx_private.h"
#include "gfx/gpu_draw.h"

namespace {

struct pool_ptr {
    mivo_mesh_pool *p = (mivo_mesh_pool *)mivo_calloc(1, sizeof(mivo_mesh_pool));
    ~pool_ptr() { mivo_mesh_pool_free(p); }
};

// n records using nodes 0..nodes-1 in turn, with distinct positions and colours.
std::vector<mivo_mesh_rec> records(int n, int nodes) {
    std::vector<mivo_mesh_rec> v((size_t)n);
    for (int i = 0; i < n; i++) {
        mivo_mesh_rec &r = v[(size_t)i];
        std::memset(&r, 0, sizeof r);
        for (int k = 0; k < 4; k++) {
            r.pos[k][0] = (s16)(10 * i + k), r.pos[k][1] = (s16)(-5 * k), r.pos[k][2] = (s16)(100 + i);
            r.pos[k][3] = (s16)((i + k) % nodes);
            r.nrm[k][0] = 4096, r.nrm[k][3] = (s16)(i % nodes);
            r.base[k] = 0x00102030u + (u32)k;
            r.uv[k][0] = (s16)(8 * k), r.uv[k][1] = (s16)i;
        }
        r.node = (s16)(i % nodes);
        r.row = (s16)i;
        r.nverts = i % 2 ? 3 : 7;  // anything else than 3 becomes 4
        r.flags = MIVO_MVTX_DOUBLE | MIVO_MVTX_SHADED;
        std::memset(r.pad, 0xAB, sizeof r.pad);
    }
    return v;
}

std::vector<mivo_mesh_gface> gfaces(int n) {
    std::vector<mivo_mesh_gface> f((size_t)n);
    for (int i = 0; i < n; i++) f[(size_t)i] = {(u32)(i + 1), (u8)(i % 3), (u8)(i % 2 ? 3 : 4), i % 2 == 0};
    return f;
}

int add(mivo_mesh_pool *p, int faces, int nodes) {
    auto v = records(faces, nodes);
    auto f = gfaces(faces);
    return mivo_mesh_pool_add(p, v.data(), f.data(), faces, nodes);
}

TEST(MeshPool, LimitsOfMeshesAndNodes) {
    pool_ptr a;
    EXPECT_EQ(add(a.p, 2, 300), 1);
    EXPECT_EQ(add(a.p, 2, 37), 0) << "337 nodes";
    EXPECT_EQ(add(a.p, 2, 36), 2) << "336 nodes exactly";
    EXPECT_EQ(add(a.p, 1, 1), 0) << "no node left";
    pool_ptr b;
    for (int i = 1; i <= 16; i++) ASSERT_EQ(add(b.p, 3, 2), i);
    EXPECT_EQ(add(b.p, 3, 2), 0) << "the 17th mesh";
    EXPECT_EQ(add(b.p, 0, 2), 0);
    // Growth past the first 4096 faces keeps the earlier records.
    pool_ptr c;
    ASSERT_EQ(add(c.p, 4000, 4), 1);
    ASSERT_EQ(add(c.p, 5000, 4), 2);
    EXPECT_GE(c.p->face_cap, 9000);
    EXPECT_EQ(c.p->v[3999].pos[0][2], 100 + 3999);
    EXPECT_EQ(c.p->v[4000].pos[0][3], 4) << "rebased";
}

TEST(MeshPool, NodesRebasedAndRecordsNamingOtherMeshesRefused) {
    pool_ptr a;
    ASSERT_EQ(add(a.p, 4, 2), 1);
    ASSERT_EQ(add(a.p, 6, 3), 2);
    for (int i = 4; i < 10; i++) {
        const mivo_mesh_rec &r = a.p->v[i];
        for (int k = 0; k < 4; k++) {
            EXPECT_GE(r.pos[k][3], 2);
            EXPECT_LE(r.pos[k][3], 4);
            EXPECT_GE(r.nrm[k][3], 2);
        }
        EXPECT_EQ(r.node, 2 + (i - 4) % 3);
        EXPECT_EQ(r.nverts, (i - 4) % 2 ? 3 : 4);
        EXPECT_EQ(r.tex[0], 0xFFFF);
        EXPECT_EQ(r.pal[3], 1);
        for (u8 b : r.pad) EXPECT_EQ(b, 0);
        EXPECT_TRUE(a.p->f[i].dead) << "no back end places its texture";
        EXPECT_EQ(a.p->f[i].texture, (u32)(i - 4 + 1));
    }
    EXPECT_EQ(a.p->dirty0, 0);
    EXPECT_EQ(a.p->dirty1, 10);
    // A record whose node, corner node or lighting node lies outside its mesh's three nodes.
    for (int which = 0; which < 4; which++) {
        auto v = records(3, 3);
        auto f = gfaces(3);
        if (which == 0) v[1].node = 3;
        if (which == 1) v[2].pos[3][3] = 3;
        if (which == 2) v[0].nrm[1][3] = -1;
        if (which == 3) v[2].pos[0][3] = 200;
        EXPECT_EQ(mivo_mesh_pool_add(a.p, v.data(), f.data(), 3, 3), 0) << which;
    }
    EXPECT_EQ(a.p->meshes, 2);
    EXPECT_EQ(a.p->nodes, 5);
}

TEST(MeshPool, RowsWidenTheDirtyRange) {
    pool_ptr a;
    ASSERT_EQ(add(a.p, 5, 1), 1);
    ASSERT_EQ(add(a.p, 5, 1), 2);
    a.p->dirty0 = a.p->dirty1 = 0;
    for (int i = 0; i < 10; i++) a.p->f[i].texels_ver = 7;
    a.p->texels_seen = 9;
    const s16 rows[5] = {0, 1, 40, 3, 41};  // faces 5..9 had rows 0..4
    mivo_mesh_pool_rows(a.p, 2, rows);
    EXPECT_EQ(a.p->dirty0, 7);
    EXPECT_EQ(a.p->dirty1, 10);
    EXPECT_EQ(a.p->v[7].row, 40);
    EXPECT_EQ(a.p->f[7].texels_ver, 0u);
    EXPECT_EQ(a.p->f[8].texels_ver, 7u);
    EXPECT_EQ(a.p->texels_seen, 0u);
    mivo_mesh_pool_rows(a.p, 3, rows);  // no such mesh
    EXPECT_EQ(a.p->dirty0, 7);
}

// The pool inside a renderer, as a back end would have made it.
struct pooled_renderer {
    mivo_renderer *r = mivo_gfx_create(64, 64);
    pooled_renderer() {
        r->mesh_pool = (mivo_mesh_pool *)mivo_calloc(1, sizeof(mivo_mesh_pool));
        EXPECT_EQ(add(r->mesh_pool, 4, 2), 1);
    }
    ~pooled_renderer() { mivo_gfx_destroy(r); }
};

mivo_poly tri_at_depth(s32 d) {
    mivo_poly p{};
    p.nverts = 3;
    p.x[1] = 10, p.y[2] = 10;
    p.double_sided = true;
    mivo_poly_flat(&p, 10, 20, 30, d);
    return p;
}

TEST(MeshPool, QueuedFacesSortAmongPolygonsAndResetRemovesThem) {
    EXPECT_EQ(mivo_gfx_mesh_create(nullptr, nullptr, nullptr, 1, 1), 0);
    pooled_renderer g;
    auto v = records(2, 1);
    auto f = gfaces(2);
    EXPECT_EQ(mivo_gfx_mesh_create(g.r, v.data(), f.data(), 2, 1), 0) << "no back end draws meshes";

    mivo_gfx_begin(g.r, 0);
    mivo_poly p = tri_at_depth(100);
    mivo_gfx_submit(g.r, &p);
    const int face[4] = {0, 9, 3, 4};  // 9 and 4 lie past the mesh's four faces
    const f32 depth[4] = {100, 5, 300.5f, 7};
    const u8 zg[4] = {0, 1, 1, 1};
    mivo_gfx_mesh_faces(g.r, 1, face, depth, zg, 4);
    ASSERT_EQ(g.r->item_count, 3u);
    EXPECT_EQ(g.r->key_bits[1], g.r->key_bits[0]) << "depth 100 sorts as a polygon of mean depth 100";
    EXPECT_EQ(g.r->item_ref[1], 0x80000000u);
    EXPECT_EQ(g.r->item_ref[2], 0x80000003u);
    EXPECT_FALSE(g.r->mesh_pool->f[0].zgroup);
    EXPECT_TRUE(g.r->mesh_pool->f[3].zgroup);
    EXPECT_LT(g.r->key_bits[2], g.r->key_bits[0]) << "farther draws first";
    EXPECT_TRUE(g.r->mesh_pool->used);
    mivo_gfx_mesh_faces(g.r, 2, face, depth, nullptr, 4);  // no mesh 2
    EXPECT_EQ(g.r->item_count, 3u);
    mivo_gfx_set_flat_layer(g.r, 64, 64);
    ASSERT_TRUE(mivo_gfx_flat_begin(g.r));
    mivo_gfx_mesh_faces(g.r, 1, face, depth, nullptr, 1);
    mivo_gfx_flat_end(g.r);
    EXPECT_EQ(g.r->item_count, 3u) << "ignored while the flat layer is open";

    mivo_poly q = tri_at_depth(50);
    mivo_gfx_submit(g.r, &q);
    u32 epoch = mivo_gfx_mesh_epoch(g.r);
    mivo_gfx_mesh_reset(g.r);
    EXPECT_EQ(mivo_gfx_mesh_epoch(g.r), epoch + 1);
    ASSERT_EQ(g.r->item_count, 2u);
    EXPECT_EQ(g.r->item_ref[0], 0u);
    EXPECT_EQ(g.r->item_ref[1], 1u) << "the polygons keep their order";
    EXPECT_EQ(g.r->mesh_pool->meshes, 0);
    EXPECT_FALSE(g.r->mesh_pool->used);
    mivo_gfx_end(g.r);
    EXPECT_EQ(mivo_gfx_pixels(g.r)[2 * 64 + 2] & 0xFFFFFF, 0x0A141Eu);
}

// A back end holds the records it was sent: after a change of back end (or a return to software)
// the pool is empty and the raised epoch tells the scene pass to make its meshes again.
TEST(MeshPool, AttachingOrDetachingABackEndResetsThePool) {
    pooled_renderer g;
    mivo_gfx_begin(g.r, 0);
    const int face[1] = {1};
    const f32 depth[1] = {10};
    mivo_gfx_mesh_faces(g.r, 1, face, depth, nullptr, 1);
    mivo_poly p = tri_at_depth(20);
    mivo_gfx_submit(g.r, &p);
    ASSERT_EQ(g.r->item_count, 2u);
    const u32 epoch = mivo_gfx_mesh_epoch(g.r);
    mivo_gfx_attach(g.r, nullptr);
    EXPECT_EQ(mivo_gfx_mesh_epoch(g.r), epoch + 1);
    EXPECT_EQ(g.r->mesh_pool->meshes, 0);
    ASSERT_EQ(g.r->item_count, 1u) << "the queued face went with its mesh; the polygon stays";
    EXPECT_EQ(g.r->item_ref[0], 0u);
    mivo_gfx_attach(g.r, nullptr);
    EXPECT_EQ(mivo_gfx_mesh_epoch(g.r), epoch + 2);
    mivo_gfx_end(g.r);
}

// Without a flat layer, flat_begin only marks 2D drawing: mesh faces drawn then are queued as
// at any other time (only the flat and screen layers refuse them).
TEST(MeshPool, FacesQueuedWhileTwoDIsMarkedAreKept) {
    pooled_renderer g;
    mivo_gpu gpu{};
    mivo_gfx_begin(g.r, 0);
    g.r->gpu = &gpu;  // a back end's shared part: nothing of it is read while queuing
    EXPECT_FALSE(mivo_gfx_flat_begin(g.r));
    const int face[1] = {2};
    const f32 depth[1] = {30};
    mivo_gfx_mesh_faces(g.r, 1, face, depth, nullptr, 1);
    mivo_gfx_flat_end(g.r);
    g.r->gpu = nullptr;
    ASSERT_EQ(g.r->item_count, 1u);
    EXPECT_EQ(g.r->item_ref[0], 0x80000002u);
    mivo_gfx_end(g.r);
}

// The count of mesh faces drawn is the last frame's: a frame that drew none (in software, or
// with nothing queued) answers 0, not the count of an earlier frame.
TEST(MeshPool, AFrameWithoutMeshFacesDrewNone) {
    pooled_renderer g;
    g.r->mesh_drawn = 5;  // as a GPU frame before left it
    mivo_gfx_begin(g.r, 0);
    mivo_gfx_end(g.r);
    EXPECT_EQ(mivo_gfx_mesh_drawn(g.r), 0);
    g.r->mesh_drawn = 5;
    mivo_gfx_begin(g.r, 0);
    mivo_poly p = tri_at_depth(20);
    mivo_gfx_submit(g.r, &p);
    mivo_gfx_end(g.r);
    EXPECT_EQ(mivo_gfx_mesh_drawn(g.r), 0);
}

TEST(MeshPool, RecordsAndBlocksGoldenBytes) {
    pool_ptr a;
    ASSERT_EQ(add(a.p, 3, 2), 1);
    ASSERT_EQ(add(a.p, 2, 3), 2);
    for (int mesh = 1; mesh <= 2; mesh++) {
        mivo_mesh_frame f{};
        f.kind = mesh, f.h = 384 + mesh, f.x_shift = 32 * mesh, f.near = mesh == 2 ? 192.0f : 0.0f;
        f.lit = mesh == 1, f.light_model = mesh;
        for (int i = 0; i < 3; i++)
            for (int j = 0; j < 3; j++) f.lcm[i][j] = (s16)(1000 * i + 10 * j - 500);
        f.bk[0] = 1, f.bk[1] = 2, f.bk[2] = 3;
        f.colour[0] = 0x10, f.colour[1] = 0x20, f.colour[2] = 0x30;
        mivo_mesh_node nodes[3]{};
        for (int n = 0; n < 3; n++) {
            for (int i = 0; i < 3; i++)
                for (int j = 0; j < 4; j++) nodes[n].m[i][j] = 4096 * (i == j) + 100 * n + j - 7 * i;
            for (int i = 0; i < 3; i++)
                for (int j = 0; j < 3; j++) nodes[n].llm[i][j] = (s16)(-2048 + 512 * i + j + n);
            nodes[n].ir0 = 1000 * n, nodes[n].hide = n == 1;
        }
        ASSERT_TRUE(mivo_mesh_pool_frame(a.p, mesh, &f, nodes, {2.5f, 1.875f, -16}));
    }
    EXPECT_TRUE(a.p->floats) << "mesh 2 uses float matrices";
    EXPECT_FALSE(mivo_mesh_pool_frame(a.p, 3, nullptr, nullptr, {}));
    std::string bytes((const char *)a.p->v, sizeof(mivo_mesh_rec) * (size_t)a.p->faces);
    bytes.append((const char *)a.p->node_m, 5 * 48);
    bytes.append((const char *)a.p->node_l, 5 * 48);
    bytes.append((const char *)a.p->mesh_i, 2 * 64);
    bytes.append((const char *)a.p->mesh_f, 2 * 32);
    expect_golden_bytes("gfx/golden/mesh_pool.bin", bytes);
    EXPECT_EQ(a.p->node_l[3][2][3], 1) << "the node's mesh index";
    EXPECT_EQ(a.p->mesh_f[1][1][1], (f32)(0x10 + 0x20 * 256 + 0x30 * 65536));
}

}  // namespace
