// The disc mesh loader and face walk over files written by the Python fixture writer: walk
// order, instances, seams, underlays, the texture choice, rest matrices, refusals of broken
// and crafted files, and the native walk with blend poses.
#include "model/mesh.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "fixtures/disc_mesh_file.h"
#include "fixtures/oracle.h"
#include "fixtures/temp_dir.h"

namespace {

bool same(const mivo_gte_matrix &a, const mivo_gte_matrix &b) {
    // The comparison is exact, bit for bit. Rotation and translation are compared apart so that
    // padding between them cannot make equal matrices differ.
    return memcmp(a.r, b.r, sizeof a.r) == 0 && memcmp(a.t, b.t, sizeof a.t) == 0;
}

// Loads a file and keeps its bytes alive as long as the mesh. Members are built in declaration
// order, so bytes and m are ready when the constructor body loads. The unique_ptr member rules out
// copies, which would otherwise free the mesh's contents twice.
struct loaded {
    std::vector<u8> bytes;
    std::unique_ptr<mivo_mesh> m{new mivo_mesh()};
    bool ok = false;
    explicit loaded(std::vector<u8> b, f32 scale = 0.375f) : bytes(std::move(b)) {
        ok = mivo_mesh_load_scaled(m.get(), bytes.data(), bytes.size(), scale);
    }
    // This runs before the members go away, so the bytes still exist during the free. It also runs
    // after a refused load and after a test's own free, so freeing must work on an empty mesh.
    ~loaded() { mivo_mesh_free(m.get()); }
};

std::vector<mivo_mesh_face> walk(const mivo_mesh *m, const mivo_face_texmap *tm = nullptr,
                                 const mat4 *pose = nullptr, const bool *hide = nullptr) {
    std::vector<mivo_mesh_face> faces;
    // A lambda without captures converts to a plain function pointer, so the vector travels
    // through the user pointer. Each face is copied, and nothing here relies on the walk's own
    // face after the callback returns.
    int n = mivo_mesh_faces(m, pose, tm, hide, [](const mivo_mesh_face *f, void *u) {
        ((std::vector<mivo_mesh_face> *)u)->push_back(*f);
    }, &faces);
    EXPECT_EQ(n, (int)faces.size());
    // Counting and emitting must agree, or a caller that sizes a buffer from the count would get
    // it wrong.
    EXPECT_EQ(mivo_mesh_faces(m, pose, tm, hide, nullptr, nullptr), n) << "counted without a callback";
    return faces;
}

// Node 0: a geometry root with a child (node 1, an instance of node 0) and a sibling (node 2,
// geometry whose imports reach node 0's export and node 3's); node 3 comes last in the walk.
const char *FAMILY = R"(
quad = [(0, 0, 0), (100, 0, 0), (100, 100, 0), (0, 100, 0)]
g0 = geometry(quad,
    plain=[(0x11223344, [(0, 0, 4096), (0, 4096, 0)])],
    sharp=[(0x05AABBCC, [(4096, 0, 0)])],
    exports=[(7, 2)],
    prims={
        148: [prim(148, [0, 1, 2], col=[1, 2, 0], uv=[(1, 2), (3, 4), (5, 6)], flag=0x0301)],
        150: [prim(150, [0, 1, 2, 3], col=[10, 11, 12, 13], uv=[(1, 1), (2, 2), (3, 3), (4, 4)], flag=2)],
        156: [prim(156, [0, 1, 3], col=[0, 1, 2], col2=[2, 1, 0], uv=[(0, 0), (9, 9), (8, 8)], flag=0)],
        164: [prim(164, [1, 2, 3], col=[2, 2, 2], uv=[(0, 0), (0, 0), (0, 0)], flag=0)],
        160: [prim(160, [0, 2, 3], rgb=(9, 8, 7), uv=[(0, 0), (1, 1), (2, 2)], flag=0)],
        184: [prim(184, [0, 1, 2], rgb=(1, 2, 3), mode=3)],
        140: [prim(140, [0, 1, 200], col=[1])],
    })
g2 = geometry([(5, 6, 7)], imports=[(1, 7), (2, 8), 0x01000007],
    prims={152: [prim(152, [0, 1, 0], col=[0, 0, 0]), prim(152, [0, 2, 0], col=[0, 0, 0])]})
g3 = geometry([(1, 1, 1)], exports=[(8, 0)])
nodes = [Node(child=1, sibling=2, body=g0, trans=(0, 4096, 0, )),
         Node(parent=0, body=instance(-1)),
         Node(sibling=3, body=g2),
         Node(body=g3)]
emit(nodes)
)";

const std::vector<u8> &family() {
    // The fixture writer runs once, on the first call. Each loaded then takes its own copy of the
    // bytes.
    static const std::vector<u8> bytes = disc_mesh(FAMILY);
    return bytes;
}

TEST(Mesh, WalkOrderSiblingBeforeChild) {
    loaded l(family());
    ASSERT_TRUE(l.ok);
    const mivo_mesh *m = l.m.get();
    ASSERT_EQ(m->walk_count, 4);
    // From node 0 the walk takes sibling 2, then 2's sibling 3, and only then child 1.
    EXPECT_EQ(std::vector<int>(m->walk, m->walk + 4), (std::vector<int>{0, 2, 3, 1}));
    EXPECT_LT(m->nodes[2].state_off, m->nodes[1].state_off) << "the sibling's block comes first";
    // Nodes 0, 2 and 3 carry geometry; the instance in node 1 is not counted.
    EXPECT_EQ(m->type1_count, 3);
    EXPECT_EQ(m->nodes[1].type, MIVO_NODE_INSTANCE);
    EXPECT_EQ(m->nodes[1].instance, 0);
    EXPECT_EQ(mivo_mesh_root_node(m, 0), 0) << "node 0 is the first root without a link";
    EXPECT_EQ(mivo_mesh_root_node(m, 1), -1);
    EXPECT_EQ(mivo_mesh_root_node(nullptr, 0), -1);
}

TEST(Mesh, ShadeTableAndQueries) {
    loaded l(family());
    ASSERT_TRUE(l.ok);
    const mivo_mesh *m = l.m.get();
    // Shades are numbered through the groups, plain ones first: the plain group's two normals are
    // 0 and 1, the sharp group's one is 2.
    ASSERT_EQ(m->shade_count, 3);
    EXPECT_EQ(mivo_mesh_shade_colour(m, 0), 0x11223344u) << "plain groups keep the whole word";
    // A plain group's top byte, 0x11 here, belongs to the colour and is not taken as a squaring
    // count. In the sharp word 0x05AABBCC the same byte is the count, 5.
    EXPECT_EQ(mivo_mesh_shade_sqr(m, 0), 0);
    EXPECT_EQ(mivo_mesh_shade_colour(m, 2), 0xAABBCCu) << "sharp groups: low 24 bits";
    EXPECT_EQ(mivo_mesh_shade_sqr(m, 2), 5);
    EXPECT_EQ(mivo_mesh_shade_node(m, 1), 0);
    vec3 n;
    mivo_mesh_shade_normal(m, 1, &n);
    // The stored normal component 4096 becomes 1.0.
    EXPECT_EQ(n.y, 1.0f);
    // Neutral answers.
    EXPECT_EQ(mivo_mesh_shade_colour(m, -1), 0x7F7F7Fu);
    // The table holds shades 0 to 2, so 3 is the first index out of range. Out-of-range queries
    // answer with a grey, no node and a normal along z instead of failing.
    EXPECT_EQ(mivo_mesh_shade_node(m, 3), -1);
    s32 raw[3];
    mivo_mesh_shade_raw(m, 99, raw);
    EXPECT_EQ(raw[2], 4096);
    mivo_mesh_shade_normal(m, -5, &n);
    EXPECT_EQ(n.z, 1.0f);
    mivo_svector v = mivo_mesh_vert(m, 0, 2);
    EXPECT_EQ(v.x, 100);
    EXPECT_EQ(v.y, 100);
    // The quad has vertices 0 to 3; index 4 reads as a zero vertex.
    v = mivo_mesh_vert(m, 0, 4);
    EXPECT_EQ(v.x, 0);
    // A geometry node has no points, so the null buffer with capacity 0 is never written.
    EXPECT_EQ(mivo_mesh_points(m, 0, nullptr, 0), 0);
}

TEST(Mesh, SeamsSeeOnlyEarlierExports) {
    loaded l(family());
    ASSERT_TRUE(l.ok);
    int vn = -1, vl = -1;
    // Node 2 owns a single vertex, so index 0 is its own and higher indices go through its
    // imports. Index 1 is imported under id 7, which node 0 exports as its vertex 2.
    EXPECT_TRUE(mivo_mesh_resolve(l.m.get(), 2, 0, &vn, &vl));
    EXPECT_EQ(vn, 2);
    ASSERT_TRUE(mivo_mesh_resolve(l.m.get(), 2, 1, &vn, &vl)) << "node 0's export, earlier in the walk";
    EXPECT_EQ(vn, 0);
    EXPECT_EQ(vl, 2);
    // Index 2 asks for id 8. Node 3 does export it, but it is walked after node 2, so the lookup
    // fails.
    EXPECT_FALSE(mivo_mesh_resolve(l.m.get(), 2, 2, &vn, &vl)) << "node 3 exports later in the walk";
    EXPECT_FALSE(mivo_mesh_resolve(l.m.get(), 2, 3, &vn, &vl));
    // Node 2's faces: the one through node 0's export survives, the later export's is dropped.
    int from2 = 0;
    for (const mivo_mesh_face &f : walk(l.m.get()))
        if (f.node == 2) {
            from2++;
            EXPECT_EQ(f.vnode[1], 0);
            // The corner keeps its coordinates in the exporting node's space: vertex 2 of the
            // quad, x = 100.
            EXPECT_EQ(f.local[1].x, 100.0f);
            // Vertex records are 8 bytes long, so vertex 2 lies 16 bytes past the start of node
            // 0's vertices; vrec is that file offset counted in records.
            EXPECT_EQ(f.vrec[1], (s32)((l.m->layouts[0].vert_off + 16) / 8));
        }
    EXPECT_EQ(from2, 1);
}

TEST(Mesh, CharacterWalk) {
    loaded l(family());
    ASSERT_TRUE(l.ok);
    mivo_face_texmap tm{};
    // In this walk only TIM 1 draws with the second texture: the table expects 51 for TIM 1 and 50
    // for TIMs 0 and 2.
    tm.char_texture = 50;
    tm.char_texture2 = 51;
    std::vector<mivo_mesh_face> faces = walk(l.m.get(), &tm);
    // Node 0: 148, 150, 156 (underlay + face), 164 (underlay + face), 160, 184; the 140 face
    // names vertex 200, which nothing supplies, and is dropped. Node 2: one; node 1 repeats
    // node 0's eight records as the instance.
    ASSERT_EQ(faces.size(), 8u + 1u + 8u);
    struct want {
        int node, slot, part;
        bool textured;
        int colour;
        int tim;
        u32 texture;
    };
    // The table covers node 0's eight records and node 2's one; the instance's eight are checked
    // by the loop from index 9. A TIM of -1 marks a face without a texture.
    const want table[] = {
        {0, 148, 0, true, MIVO_FACE_SHADE, 1, 51}, {0, 150, 0, true, MIVO_FACE_SHADE, 2, 50},
        {0, 156, 1, false, MIVO_FACE_SHADE, -1, 0}, {0, 156, 0, true, MIVO_FACE_SHADE, 0, 50},
        {0, 164, 1, false, MIVO_FACE_SHADE, -1, 0}, {0, 164, 0, true, MIVO_FACE_RGB, 0, 50},
        {0, 160, 0, true, MIVO_FACE_RGB, 0, 50},    {0, 184, 0, false, MIVO_FACE_RGB, -1, 0},
        {2, 152, 0, false, MIVO_FACE_SHADE, -1, 0},
    };
    for (size_t i = 0; i < std::size(table); i++) {
        const mivo_mesh_face &f = faces[i];
        const want &w = table[i];
        EXPECT_EQ(f.node, w.node) << i;
        EXPECT_EQ(f.slot, w.slot) << i;
        EXPECT_EQ(f.part, w.part) << i;
        EXPECT_EQ(f.textured, w.textured) << i;
        EXPECT_EQ((int)f.colour, w.colour) << i;
        EXPECT_EQ(f.tim, w.tim) << i;
        EXPECT_EQ(f.texture, w.texture) << i;
    }
    // Flag 0x0301 holds the TIM in its low bits and the colour table row in its high byte: TIM 1,
    // row 3.
    EXPECT_EQ(faces[0].clut_row, 3u);
    EXPECT_EQ(faces[0].sort_k[0], 0);
    EXPECT_EQ(faces[0].sort_k[1], 1);
    // The quad: colours and u,v stored in the opposite corner order to the indices.
    EXPECT_EQ(faces[1].col[0], 13);
    EXPECT_EQ(faces[1].col[3], 10);
    EXPECT_EQ(faces[1].u[0], 4.0f);
    EXPECT_EQ(faces[1].sort_k[0], 1);
    EXPECT_EQ(faces[1].sort_k[1], 3);
    // Underlays keep the first colours; the faces take the second list or rgb 128.
    EXPECT_EQ(faces[2].col[0], 0);
    EXPECT_EQ(faces[3].col[0], 2);
    EXPECT_EQ(faces[5].rgb[0], 128);
    EXPECT_EQ(faces[6].rgb[0], 9);
    // The stored value is one higher than the blend mode, so 3 gives mode 2 and -1 is left to mean
    // opaque.
    EXPECT_EQ(faces[7].abr, 2) << "mode byte 3";
    // The instance draws node 0's geometry as node 1.
    for (size_t i = 9; i < faces.size(); i++) {
        // Both the face and its corners must name the instance's node, because the corner's node
        // picks the pose that moves it.
        EXPECT_EQ(faces[i].node, 1);
        EXPECT_EQ(faces[i].vnode[0], 1);
    }
    EXPECT_EQ(mivo_mesh_char_materials(l.m.get()), 2);
    // Hidden nodes and poses.
    bool hide[4] = {true, false, false, false};
    // Hiding node 0 removes its own eight faces and leaves 17 - 8 = 9. The instance stays, as
    // hiding goes by the drawing node, not by the owner of the geometry.
    EXPECT_EQ(walk(l.m.get(), &tm, nullptr, hide).size(), 9u);
    mat4 pose[4] = {mat_translate(1000, 0, 0), mat_translate(0, 2000, 0), mat_identity(), mat_identity()};
    std::vector<mivo_mesh_face> posed = walk(l.m.get(), &tm, pose);
    // Vertex 1 lies at x = 100 and node 0's pose adds 1000. The instance's first face moves with
    // pose[1] instead, which gives y = 2000.
    EXPECT_EQ(posed[0].pos[1].x, 1100.0f);
    EXPECT_EQ(posed[9].pos[1].y, 2000.0f);
    // Raw records.
    mivo_face raw[2];
    // Raw records come straight from the file, so the record whose seam cannot be resolved is
    // returned here although the walk drops it.
    EXPECT_EQ(mivo_mesh_slot_faces(l.m.get(), 2, 152, raw, 2), 2);
    EXPECT_EQ(raw[1].idx[1], 2);
    // The result is cut to the capacity. mivo_mesh_points differs: it returns the full count even
    // when the buffer is smaller.
    EXPECT_EQ(mivo_mesh_slot_faces(l.m.get(), 2, 152, raw, 1), 1);
    EXPECT_EQ(mivo_mesh_slot_faces(l.m.get(), 0, 168, raw, 2), 0) << "a slot without corners";
    EXPECT_EQ(mivo_mesh_slot_faces(l.m.get(), 0, 188, raw, 2), 0);
    EXPECT_EQ(mivo_mesh_slot_faces(l.m.get(), 1, 148, raw, 2), 0) << "not a geometry node";
}

TEST(Mesh, StageWalkTexturesAndOrder) {
    loaded l(disc_mesh(R"(
g = geometry([(0, 0, 0), (1, 0, 0), (0, 1, 0)], prims={
    144: [prim(144, [0, 1, 2], col=[4], uv=[(40, 50), (41, 51), (42, 52)], flag=0x0500 | 0x40 | 1)],
    148: [prim(148, [0, 1, 2], col=[0, 0, 0], uv=[(40, 50), (0, 0), (0, 0)], flag=0x0700 | 3)],
    164: [prim(164, [0, 1, 2], col=[0, 0, 0], uv=[(0, 0), (0, 0), (0, 0)], flag=0)],
    182: [prim(182, [0, 1, 2, 0], col=[1, 2, 3, 4], mode=1)],
})
emit([Node(body=g)])
)"));
    ASSERT_TRUE(l.ok);
    const u32 tex[2] = {70, 71};
    // Each TIM has an origin that is taken off the stored coordinates. For TIM 1 at (32, 48), u is
    // 40 - 32 = 8 and the third corner's v is 52 - 48 = 4.
    const s16 uv0[2][2] = {{0, 0}, {32, 48}};
    mivo_face_texmap tm{};
    tm.is_stage = true;
    tm.tim_count = 2;
    tm.tim_texture = tex;
    tm.tim_uv0 = uv0;
    std::vector<mivo_mesh_face> f = walk(l.m.get(), &tm);
    // Stage order: 148, 164 (underlay + face), 144; slot 182 is only in the character order.
    ASSERT_EQ(f.size(), 4u);
    EXPECT_EQ(f[0].slot, 148);
    // A TIM number out of range falls back to TIM 0, and the row falls back with it: the flag's
    // high byte says 7, yet row 0 is expected.
    EXPECT_EQ(f[0].tim, 0) << "TIM 3 is not below tim_count";
    EXPECT_EQ(f[0].clut_row, 0u);
    EXPECT_EQ(f[0].texture, 70u);
    EXPECT_EQ(f[1].abr, -1) << "stage underlays are opaque";
    EXPECT_EQ(f[1].part, 1);
    EXPECT_EQ(f[3].slot, 144);
    EXPECT_EQ(f[3].tim, 1);
    EXPECT_EQ(f[3].clut_row, 5u);
    EXPECT_EQ(f[3].texture, 71u);
    // 0x40 shifted down by 5 is 2, and one less gives blend mode 1.
    EXPECT_EQ(f[3].abr, 1) << "blend bits 5..7 of the flag";
    EXPECT_EQ(f[3].u[0], 8.0f) << "reduced by the TIM's origin";
    EXPECT_EQ(f[3].v[2], 4.0f);
    EXPECT_EQ(f[3].col[2], 4) << "flat colour on every corner";
    // The character order draws slot 182 too.
    EXPECT_EQ(walk(l.m.get()).size(), 5u);
    // With no TIMs at all the face still reports itself as textured, but with texture 0, so a
    // drawer must not take the flag as proof of a usable texture.
    tm.tim_count = 0;
    std::vector<mivo_mesh_face> none = walk(l.m.get(), &tm);
    EXPECT_EQ(none[0].texture, 0u);
    EXPECT_TRUE(none[0].textured);
}

TEST(Mesh, RestMatricesFloatAndConsole) {
    loaded l(disc_mesh(R"(
nodes = [Node(child=1, trans=(0, 4096, 0, 0)[1:], body=geometry([(0, 0, 0)])),
         Node(parent=0, trans=(4096, 0, 0), rot=(1024, 0, 0), scale=(8192, 4096, 4096))]
emit(nodes)
)"));
    ASSERT_TRUE(l.ok);
    const mivo_mesh *m = l.m.get();
    // The root: translation 4096 x 0.375 and scale 0.375; the console's parent t is 1536.
    EXPECT_FLOAT_EQ(m->nodes[0].world.m[0][3], 1536.0f);
    // The loader's default scale of 0.375 is applied at the root, so nodes below inherit it
    // through the parent's matrix.
    EXPECT_FLOAT_EQ(m->nodes[0].world.m[0][0], 0.375f);
    EXPECT_EQ(m->gcomp[0].t[0], 1536);
    // gacc holds the scale gathered down the chain, in units of 4096: 0.375 * 4096 = 1536. That it
    // equals the translation checked above comes only from the numbers chosen for this file.
    EXPECT_EQ(m->gacc[0][0], 1536);
    EXPECT_EQ(m->gworld[0].r[0][0], 1536);
    // The child: the parent's matrix times its own; its translation through the parent scale.
    EXPECT_FLOAT_EQ(m->nodes[1].world.m[0][3], 1536.0f + 0.375f * 4096.0f);
    // The child's 4096 shrinks to 1536 under the parent's scale and is added to the parent's 1536.
    EXPECT_EQ(m->gcomp[1].t[0], 3072);
    // The child scales x by 8192 / 4096 = 2, so 1536 doubles to 3072; y has scale 1 and keeps
    // 1536.
    EXPECT_EQ(m->gacc[1][0], 3072);
    EXPECT_EQ(m->gacc[1][1], 1536);
    mat4 g = mivo_gte_to_mat4(&m->gworld[1]);
    // The fixed-point chain rounds at its steps, so it is held to the float chain within a
    // tolerance, over rotation and translation alike.
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 4; j++) EXPECT_NEAR(g.m[i][j], m->nodes[1].world.m[i][j], 0.01f) << i << j;
    // The local matrix leaves the parent out, so the translation is the unscaled 4096.
    mat4 local = mivo_mesh_local(m, 1);
    EXPECT_FLOAT_EQ(local.m[0][3], 4096.0f);
    // Node 7 does not exist; the answer must still be a usable matrix, here with zero translation.
    EXPECT_EQ(mivo_mesh_world(m, 7).m[0][3], 0.0f);
    // A child step with the node's own rotation repeats the loader's chain.
    mivo_gte_matrix comp, world;
    s32 acc[3];
    // Passing null for the rotation makes the step use the one stored in the node. The parent's
    // composed matrix and gathered scale have to come from the same node, here node 0.
    mivo_mesh_gte_child(m, 1, &m->gcomp[0], m->gacc[0], nullptr, &comp, acc, &world);
    EXPECT_TRUE(same(world, m->gworld[1]));
    // The hinge turns node 1 and writes it alone (it has no children).
    mivo_gte_matrix hw[2] = {};
    bool set[2] = {};
    // The hinge marks in set the nodes whose matrices it wrote, so the parent's flag must stay
    // false and its entry in hw is not valid.
    mivo_mesh_gte_hinge_x(m, 1, 0, hw, set);
    EXPECT_FALSE(set[0]);
    EXPECT_TRUE(set[1]);
    EXPECT_TRUE(same(hw[1], m->gworld[1])) << "a zero turn changes nothing";
    mivo_mesh_gte_hinge_x(m, 0, 512, hw, set);  // the root has no parent: nothing happens
}

TEST(Mesh, HiddenNodesUnderTheSecondRoot) {
    loaded l(disc_mesh(R"(
nodes = [Node(child=1, root_link=2), Node(parent=0), Node(child=3), Node(parent=2)]
emit(nodes)
)"));
    ASSERT_TRUE(l.ok);
    // All entries start as true, so the two false results show that the call clears the nodes it
    // keeps visible as well as marking the hidden ones.
    bool hide[4] = {true, true, true, true};
    // The return value is the number of hidden nodes: the second root, node 2, and its child, node
    // 3.
    EXPECT_EQ(mivo_char_hidden_nodes(l.m.get(), "X", hide), 2);
    EXPECT_FALSE(hide[0]);
    EXPECT_FALSE(hide[1]);
    EXPECT_TRUE(hide[2]);
    EXPECT_TRUE(hide[3]);
    EXPECT_EQ(mivo_mesh_root_node(l.m.get(), 1), 2);
    EXPECT_EQ(mivo_char_hidden_nodes(nullptr, "X", hide), 0);
}

// Broken and crafted files: each refused without a read outside the data.
TEST(Mesh, RefusesBrokenFiles) {
    struct row {
        const char *what;
        const char *body;
        bool ok;
    };
    // The bodies are scripts for the fixture writer. The limit is tested on both sides, 128 nodes
    // and 129. The wrapping vertex count is 0x20000000 records of 8 bytes, exactly 2^32, which
    // would look like 0 bytes in 32-bit arithmetic and slip past a size check. Rows marked true
    // are odd but loadable.
    const row rows[] = {
        {"no nodes", "raw(struct.pack('<I', 0))", false},
        {"129 nodes", "emit([Node() for _ in range(129)])", false},
        {"128 nodes", "emit([Node(sibling=i + 1 if i < 127 else -1) for i in range(128)])", true},
        {"block type 5", "emit([Node(body=struct.pack('<I', 5))])", false},
        {"looping root links", "emit([Node(root_link=1), Node(root_link=0)])", true},
        {"root link to itself", "emit([Node(root_link=0)])", true},
        {"vertex count wrapping 32 bits",
         "emit([Node(body=geometry([], counts={116: ('<I', 0x20000000)}))])", false},
        {"export count wrapping 32 bits",
         "emit([Node(body=geometry([], counts={132: ('<I', 0x40000000), 136: ('<I', 0x40000000)}))])", false},
        {"group count past the end", "emit([Node(body=geometry([], counts={124: ('<I', 0xFFFFFFFF)}))])", false},
        {"negative normal count",
         "g = geometry([], plain=[(0, [])]); g = g[:244] + struct.pack('<i', -1) + g[248:]\n"
         "emit([Node(body=g)])", false},
        {"negative primitive count", "emit([Node(body=geometry([], counts={148: ('<h', -1)}))])", false},
        {"negative points count", "emit([Node(body=struct.pack('<Iii', 3, 0, -1))])", false},
        {"points", "emit([Node(body=points([(1, 2, 3, 4)]))])", true},
        {"negative shadow counts", "emit([Node(body=shadow(0, 0, 0)[:20] + struct.pack('<hh', -1, 0) + bytes(52))])", false},
        {"shadow piece", "emit([Node(body=shadow(2, 1, 1)), Node()])", true},
        {"instance out of range", "emit([Node(body=instance(5))])", true},
    };
    std::vector<std::string> bodies;
    for (const row &r : rows) bodies.push_back(r.body);
    // All files are written in one call, and they come back in the order of the rows, so index i
    // pairs file and expectation.
    std::vector<std::vector<u8>> files = disc_meshes(bodies);
    for (size_t i = 0; i < std::size(rows); i++) {
        loaded l(files[i]);
        EXPECT_EQ(l.ok, rows[i].ok) << rows[i].what;
        if (!l.ok) {
            EXPECT_EQ(l.m->node_count, 0) << rows[i].what << ": a refused mesh has no nodes";
        }
        // The walk runs for refused meshes too, where it must find nothing, and for accepted ones
        // such as looping root links or an instance out of range, where it must still come to an
        // end.
        walk(l.m.get());
    }
}

TEST(Mesh, TruncatedAtEveryLength) {
    std::vector<u8> full = family();
    // Every proper prefix is tried, from the empty file to one byte short, so a cut falls inside
    // each header, table and record in turn.
    for (size_t n = 0; n < full.size(); n++) {
        std::vector<u8> part(full.begin(), full.begin() + (long)n);  // exact size, so ASan sees overreads
        loaded l(part);
        EXPECT_FALSE(l.ok) << n;
        EXPECT_EQ(l.m->node_count + l.m->walk_count, 0) << n << ": nothing half-built stays";
        walk(l.m.get());
    }
    loaded l(full);
    EXPECT_TRUE(l.ok);
    // Freeing a mesh must change the generation, so a holder of derived data can compare the
    // number and notice that its mesh may be gone.
    u32 gen = mivo_mesh_generation();
    mivo_mesh_free(l.m.get());
    EXPECT_NE(mivo_mesh_generation(), gen);
    mivo_mesh_free(nullptr);
}

TEST(Mesh, PointsNode) {
    loaded l(disc_mesh("emit([Node(body=points([(1, 2, 3, 4), (-5, 6, 7, 8)]))])"));
    ASSERT_TRUE(l.ok);
    s16 pts[1][4];
    // Only one point fits the buffer, yet the return value is the node's total of 2; a caller must
    // not read that many entries from a shorter buffer.
    EXPECT_EQ(mivo_mesh_points(l.m.get(), 0, pts, 1), 2);
    EXPECT_EQ(pts[0][3], 4);
}

// A native mesh built by hand: a blend node, a shadow face and a corner past the blend nodes.
TEST(Mesh, NativeWalkAndBlendPoses) {
    std::unique_ptr<mivo_mesh> m(new mivo_mesh());
    m->native = true;
    m->node_count = 2;
    m->native_blend_count = 1;
    // The arrays are allocated by hand and passed to the mesh, whose free at the end of the test
    // has to release them.
    m->native_blend = (mivo_blend_node *)mivo_calloc(1, sizeof(mivo_blend_node));
    mivo_blend_node &b = m->native_blend[0];
    b.count = 2;
    b.joint[0] = 0;
    b.joint[1] = 1;
    b.weight[0] = 0.25f;
    b.weight[1] = 0.75f;
    b.bind[0] = b.bind[1] = mat_identity();
    m->native_face_count = 3;
    m->native_faces = (mivo_native_face *)mivo_calloc(3, sizeof(mivo_native_face));
    for (int i = 0; i < 3; i++) {
        mivo_native_face &f = m->native_faces[i];
        // Corner numbers run on past the nodes: 0 and 1 are the mesh's nodes, and 2 is node_count
        // + 0, the first blend node.
        f.vnode[0] = 0;
        f.vnode[1] = 1;
        f.vnode[2] = 2;  // the blend node
        f.local[2] = v3(0, 0, 0);
        // With no shade on the corner, the face is expected to take its own rgb as colour.
        f.shade[0] = -1;
        f.tim = 0;
        f.rgb[0] = 33;
    }
    m->native_faces[1].shadow = true;
    // Two nodes and one blend node make 3 poses, so 3 is the first corner number without a pose.
    m->native_faces[2].vnode[2] = 3;
    ASSERT_EQ(mivo_mesh_pose_count(m.get()), 3);
    // The array needs room for mivo_mesh_pose_count entries: the node poses go in first, and the
    // blend call fills the entries after them.
    mat4 pose[3] = {mat_translate(100, 0, 0), mat_translate(200, 0, 0), mat_identity()};
    mivo_mesh_blend_poses(m.get(), pose);
    // The weights blend the joint translations: 0.25 * 100 + 0.75 * 200 = 175. They add up to 1,
    // which is why the diagonal stays at 1.
    EXPECT_FLOAT_EQ(pose[2].m[0][3], 175.0f);
    EXPECT_FLOAT_EQ(pose[2].m[0][0], 1.0f);
    u32 tex = 9;
    mivo_face_texmap tm{};
    tm.tim_count = 1;
    tm.tim_texture = &tex;
    std::vector<mivo_mesh_face> f = walk(m.get(), &tm, pose);
    ASSERT_EQ(f.size(), 1u) << "the shadow face and the corner past the blend nodes are left out";
    EXPECT_FLOAT_EQ(f[0].pos[2].x, 175.0f);
    EXPECT_EQ(f[0].texture, 9u);
    EXPECT_EQ((int)f[0].colour, MIVO_FACE_RGB);
    EXPECT_EQ(f[0].rgb[0], 33);
    EXPECT_EQ(mivo_mesh_char_materials(m.get()), 0);
    // A corner naming a node without a pose gets its point back unmoved, so no matrix past the
    // array is read.
    vec3 p = mivo_mesh_corner_point(m.get(), pose, 7, v3(1, 2, 3));
    EXPECT_EQ(p.x, 1.0f);
    // This mesh is not held by loaded, so its contents have to be released by hand before the
    // unique_ptr deletes the struct.
    mivo_mesh_free(m.get());
}

}  // namespace

namespace {

TEST(Mesh, LinkNodesForBuilders) {
    std::unique_ptr<mivo_mesh> m(new mivo_mesh());
    m->node_count = 4;
    const int parents[4] = {-1, 0, 0, -1};
    for (int k = 0; k < 4; k++) {
        m->nodes[k].parent = parents[k];
        // The links need -1 for none; the zeros from the initialisation would all point at node 0.
        m->nodes[k].child = m->nodes[k].sibling = m->nodes[k].root_link = -1;
    }
    int last = -1;
    // Parents must be set before linking, and the order of the calls decides the order of the
    // lists. Node 0 becomes the first root, 1 its child, 2 follows 1 as sibling, and 3 is chained
    // to root 0, with last carrying the latest root from call to call.
    for (int k = 0; k < 4; k++) mivo_mesh_link_node(m.get(), k, &last);
    EXPECT_EQ(m->nodes[0].child, 1);
    EXPECT_EQ(m->nodes[1].sibling, 2) << "appended at the end of the children";
    EXPECT_EQ(m->nodes[0].root_link, 3);
    EXPECT_EQ(last, 3);
    EXPECT_EQ(mivo_mesh_root_node(m.get(), 1), 3);
    mivo_mesh_link_node(m.get(), 9, &last);  // out of range: nothing
    EXPECT_EQ(last, 3);
}

}  // namespace
