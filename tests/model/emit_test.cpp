// Mesh emission: the worked values of fog, pieces and splitting; a 3,000-face disc mesh emitted
// with 1, 4 and 64 threads gives one polygon stream, equal to the golden dump; a shade index
// past the shade table takes the neutral colour; the view-space path clips at the near plane.
#include "model/actor_emit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fixtures/golden.h"
#include "model/emit_fixture.h"

using namespace emit_fixture;

namespace {

TEST(Emit, WorkedValues) {
    // 200 x 2048 / 4096 = 100.
    EXPECT_EQ(mivo_fog_channel(200, 2048), 100);
    EXPECT_EQ(mivo_fog_ir0(384, 0), 0) << "the division saturates: no fog at the eye";
    EXPECT_EQ(mivo_fog_ir0(384, 65535), 4096 - 0) << "clamped at 4096";
    // Steps of 97 sample 676 depths from 0 to 65475; the fog amount must stay within 0 to 4096 at
    // each.
    for (int sz = 0; sz < 65536; sz += 97) {
        s32 v = mivo_fog_ir0(384, sz);
        ASSERT_GE(v, 0);
        ASSERT_LE(v, 4096);
    }
    // Starts true so that the first check shows the call itself writes false.
    bool forced = true;
    // With no setting, 8 processors give only 4 threads. A setting wins over that but is held to
    // 16, and text that is no number gives one thread.
    EXPECT_EQ(mivo_emit_threads_for(nullptr, 8, &forced), 4);
    EXPECT_FALSE(forced);
    EXPECT_EQ(mivo_emit_threads_for("", 2, &forced), 2);
    EXPECT_FALSE(forced);
    EXPECT_EQ(mivo_emit_threads_for("1", 8, &forced), 1);
    EXPECT_TRUE(forced);
    EXPECT_EQ(mivo_emit_threads_for("64", 8, &forced), 16);
    EXPECT_EQ(mivo_emit_threads_for("x", 8, &forced), 1);
    // These values agree with one piece for every 96 whole faces, at least up to a limit of 16:
    // 191 / 96 gives 1, 192 / 96 gives 2, 1631 / 96 gives 16, and 3000 would give 31.
    EXPECT_EQ(mivo_emit_piece_count(191), 1);
    EXPECT_EQ(mivo_emit_piece_count(192), 2);
    EXPECT_EQ(mivo_emit_piece_count(1631), 16);
    EXPECT_EQ(mivo_emit_piece_count(3000), 16);
}

// Every face in exactly one piece, in the single-thread order, underlays with their faces.
TEST(Emit, SplitKeepsUnderlaysWithTheirFaces) {
    for (int count : {192, 193, 500, 1631, 3000}) {
        // A 1 marks an underlay, and its face is the 0 one index above it. In phase 0 the
        // underlays are at 1, 4, 7 and so on; the other phases shift them, so that the cuts
        // between pieces meet the pairs at every offset.
        for (int phase = 0; phase < 3; phase++) {
            std::vector<int> part((size_t)count);
            for (int i = 0; i < count; i++) part[(size_t)i] = (i + phase) % 3 == 1 ? 1 : 0;
            int first[MIVO_MESH_PIECES], last[MIVO_MESH_PIECES];
            int pieces = mivo_emit_piece_count(count);
            mivo_emit_split(part.data(), count, pieces, first, last);
            // Pieces run downward from the last index. With 192 faces the first must begin at 191,
            // and if it ended at 96 the next would have to begin at 95.
            int next = count - 1;
            for (int j = 0; j < pieces; j++) {
                // A piece with first below last is empty and takes no faces, so next stays where
                // it is.
                if (first[j] < last[j]) continue;
                ASSERT_EQ(first[j], next) << count;
                // A piece that ends at 0 has nothing below it, and reading last - 1 would leave
                // the array.
                if (last[j] > 0) {
                    ASSERT_FALSE(part[(size_t)last[j]] == 0 && part[(size_t)last[j] - 1] == 1)
                        << "piece " << j << " of " << count << " parts an underlay from its face";
                }
                next = last[j] - 1;
            }
            // Reaching -1 means index 0 was covered; with the start check on each piece, no face
            // is skipped or taken twice.
            EXPECT_EQ(next, -1) << count;
        }
    }
}

TEST(Emit, ThreadCountsGiveTheGoldenStream) {
    loaded_mesh l(disc_mesh(grid_body(8)));
    ASSERT_TRUE(l.ok);
    emitter e;
    e.pose_rest(l.m.get());
    mivo_emitter_switches(e.em)->fog = true;
    std::string out[3];
    const int threads[3] = {1, 4, 64};
    // One emitter and one pose serve all three runs, so the thread count is the only thing that
    // changes between them.
    for (int i = 0; i < 3; i++) {
        mivo_emitter_set_threads(e.em, threads[i]);
        out[i] = e.run(l.m.get());
    }
    // Guards against three empty streams passing as equal.
    EXPECT_GT(std::count(out[0].begin(), out[0].end(), '\n'), 1000);
    // EXPECT_TRUE on the comparison keeps a failure from printing both whole streams.
    EXPECT_TRUE(out[0] == out[1]) << "4 threads";
    EXPECT_TRUE(out[0] == out[2]) << "64 threads";
    expect_golden_bytes("model/golden/emit_threads.txt", out[0]);
}

// A shade index past the table (here 999 of 24 entries) is drawn in the neutral colour.
TEST(Emit, ShadeIndexPastTheTable) {
    // The extra triangle joins corners of the grid's first two rows, which are 16 vertices wide.
    // Indices 999 and 998 are past the table, while 5 is inside it.
    loaded_mesh l(disc_mesh(grid_body(1, "prim(152, [0, 17, 16], col=[999, 998, 5])")));
    ASSERT_TRUE(l.ok);
    // 12 plain and 12 sharp normals make 24 entries; the grid's own indices are taken modulo 24
    // and so stay inside.
    ASSERT_EQ(l.m->shade_count, 24);
    emitter e;
    e.pose_rest(l.m.get());
    mivo_emitter_set_threads(e.em, 1);
    std::string s = e.run(l.m.get());
    // Only the extra face has two neutral corners; its third corner is lit.
    size_t at = s.find(" 127,127,127 ");
    ASSERT_NE(at, std::string::npos);
    // Cuts out the whole line around the match. If it is the first line, rfind gives npos, and
    // npos + 1 wraps to 0, the start of the text.
    std::string line = s.substr(s.rfind('\n', at) + 1);
    line = line.substr(0, line.find('\n'));
    size_t second = line.find(" 127,127,127 ", line.find(" 127,127,127 ") + 1);
    EXPECT_NE(second, std::string::npos) << line;
    // A third neutral corner would mean the valid index 5 had lost its light.
    EXPECT_EQ(line.find(" 127,127,127 ", second + 1), std::string::npos) << line;
}

TEST(Emit, ViewPolygonsAreClippedAtTheNearPlane) {
    mivo_renderer *r = mivo_gfx_create(512, 256);
    mivo_projection proj = mivo_projection_enhanced();
    mivo_emitter *em = mivo_emitter_create();
    capture c;
    mivo_emit_set_sink(em, capture::sink, &c);
    mivo_gfx_begin(r, 0);
    mivo_poly t{};
    t.double_sided = true;
    // A quad with one corner behind the near plane: five corners after clipping, a fan of three.
    mivo_clip_vtx v[4] = {};
    // Both edges that meet at the corner with z = -100 come from z = 400, so each crosses the near
    // plane. The cut replaces that corner with two: 4 - 1 + 2 = 5 corners, and a fan has 5 - 2 = 3
    // triangles.
    const f32 p[4][3] = {{-50, -50, 400}, {50, -50, 400}, {50, 50, 400}, {-50, 50, -100}};
    // Only the first colour channel is set, which is why the searches below expect 0,0 after it.
    // Rounding gives 100 where truncation would give 99.
    for (int k = 0; k < 4; k++) v[k].p = v3(p[k][0], p[k][1], p[k][2]), v[k].c[0] = 99.6f;
    emit_view_poly(em, r, &proj, &t, v, 4, true);
    EXPECT_EQ(std::count(c.text.begin(), c.text.end(), '\n'), 3);
    EXPECT_EQ(c.text.substr(0, 2), "3 ");
    EXPECT_NE(c.text.find(",0,0 "), std::string::npos) << "colour rounded: 100";
    // The sink appends, so the old lines must go before the next check reads the start of the
    // text.
    c.text.clear();
    // The override must show up as the depth of the corners. With the fourth corner moved to z =
    // 400 nothing is cut, and the quad goes out as one polygon of four corners.
    mivo_emitter_switches(em)->depth_override = 65520;
    v[3].p.z = 400;
    emit_view_poly(em, r, &proj, &t, v, 4, false);
    EXPECT_EQ(c.text.substr(0, 2), "4 ");
    EXPECT_NE(c.text.find(" 65520 100,0,0 "), std::string::npos) << c.text;
    mivo_gfx_end(r);
    mivo_emitter_destroy(em);
    mivo_projection_destroy(&proj);
    mivo_gfx_destroy(r);
}

}  // namespace

namespace {

// GPU records of a small mesh in drawing order against golden bytes; a texel coordinate off the
// whole numbers, or a far face, leaves the whole mesh to the CPU.
TEST(Emit, GpuRecords) {
    loaded_mesh l(disc_mesh(R"(
normals = [(0, -4096, 0), (4096, 0, 0), (0, 0, 4096)]
g = geometry([(0, 0, 0), (100, 0, 0), (0, 100, 0), (100, 100, 5)], plain=[(0x102030, normals)], prims={
    152: [prim(152, [0, 1, 2], col=[0, 1, 2])],
    164: [prim(164, [1, 3, 2], col=[0, 0, 0], uv=[(0, 0), (16, 0), (0, 16)], flag=(3 << 8) | 0x20)],
})
emit([Node(child=1, body=g), Node(parent=0, body=g, trans=(0, 50, 0))])
)"));
    ASSERT_TRUE(l.ok);
    mivo_mesh_rec v[16];
    mivo_mesh_gface g[16];
    mivo_face_texmap tm{};
    tm.char_texture = 9;
    int n = mivo_emit_gpu_build(l.m.get(), &tm, v, g, 16);
    ASSERT_EQ(n, 6) << "per node a shaded triangle and a textured one with its underlay";
    EXPECT_EQ(mivo_emit_gpu_build(l.m.get(), &tm, v, g, 5), -1) << "no room";
    std::string bytes((const char *)v, sizeof(mivo_mesh_rec) * (size_t)n);
    for (int i = 0; i < n; i++) {
        // The texture number is split into bytes by hand, lowest first, so neither the struct's
        // padding nor the machine's byte order for this field reaches the golden file. All vertex
        // records come first, then 8 bytes for each face.
        const u8 gb[8] = {(u8)g[i].texture, (u8)(g[i].texture >> 8), (u8)(g[i].texture >> 16),
                          (u8)(g[i].texture >> 24), g[i].blend, g[i].nverts, (u8)g[i].zgroup, 0};
        bytes.append((const char *)gb, 8);
        EXPECT_TRUE(g[i].zgroup) << "not a stage";
        for (int k = 0; k < 4; k++) EXPECT_EQ(v[i].tex[k], 0xFFFF);
    }
    expect_golden_bytes("model/golden/emit_gpu_records.bin", bytes);

    std::vector<mivo_mesh_face> faces;
    // The lambda captures nothing, so it can serve as a plain function pointer; the vector reaches
    // it through the user argument.
    mivo_mesh_faces(l.m.get(), nullptr, &tm, nullptr,
                    [](const mivo_mesh_face *f, void *u) { ((std::vector<mivo_mesh_face> *)u)->push_back(*f); }, &faces);
    ASSERT_EQ(mivo_emit_gpu_records(l.m.get(), faces.data(), (int)faces.size(), false, v, g, 16), 6);
    for (mivo_mesh_face &f : faces)
        if (f.textured) f.u[1] = 0.5f;
    // One texel coordinate of 0.5 refuses the whole mesh with -1, not just the face that has it.
    EXPECT_EQ(mivo_emit_gpu_records(l.m.get(), faces.data(), (int)faces.size(), false, v, g, 16), -1);
    faces[0].far = true;
    EXPECT_EQ(mivo_emit_gpu_records(l.m.get(), faces.data(), 1, false, v, g, 16), -1) << "a far face";
}

}  // namespace

namespace {

// A dancer through emit_actor: lit and drawn whole, then with a node hidden by its rig.
TEST(Emit, ActorHiddenNodesAndLights) {
    std::unique_ptr<mivo_scene> s(new mivo_scene);
    mivo_scene_init(s.get());
    // These bytes stay in scope until the scene is freed at the end of the test.
    std::vector<u8> bytes = disc_mesh(grid_body(3));
    mivo_actor &a = s->actors[0];
    ASSERT_TRUE(mivo_mesh_load(&a.mesh, bytes.data(), bytes.size()));
    mivo_light l = test_light();
    mivo_renderer *r = mivo_gfx_create(512, 256);
    mat4 view = mat_mul(mat_translate(0, 0, 1500), mat_rotate_ps1(200, 100, 0));
    mivo_emitter_set_threads(s->emitter, 1);
    // Returns the number of polygons emitted. It holds the actor by reference, so flags changed
    // between calls take effect in the next one.
    auto count = [&]() {
        capture c;
        mivo_emit_set_sink(s->emitter, capture::sink, &c);
        mivo_gfx_begin(r, 0);
        emit_actor(r, s.get(), &a, mat_identity(), &l, view);
        mivo_gfx_end(r);
        mivo_emit_set_sink(s->emitter, nullptr, nullptr);
        return std::count(c.text.begin(), c.text.end(), '\n');
    };
    long all = count();
    EXPECT_GT(all, 600);
    a.posed = true;
    // The pose is filled with the rest matrices, so the actor stands as it did before and the
    // hidden node accounts for the drop in polygons.
    for (int n = 0; n < a.mesh.node_count; n++) a.pose[n] = a.mesh.nodes[n].world;
    a.rig_on = true;
    a.rig_hide[1] = true;
    long some = count();
    EXPECT_LT(some, all);
    // One of three nodes of equal grids is hidden, so about two thirds should remain; falling to
    // half would mean more was lost than that node.
    EXPECT_GT(some, all / 2);
    EXPECT_EQ(mivo_emitter_switches(s->emitter)->hide_node, nullptr) << "the actor's hidden nodes are set only around its emission";
    // Unposed node lights: each world column normalised, here the identity.
    a.posed = false;
    s16 llm[MIVO_MESH_NODES][3][3], want[3][3];
    mivo_actor_node_lights(&a, &l, llm);
    const f32 I[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    mivo_light_node_matrix(&l, I, want);
    // Only node 0 is compared, because the grid mesh turns its other nodes by 300 x k.
    EXPECT_EQ(std::memcmp(llm[0], want, sizeof want), 0);
    mivo_gfx_destroy(r);
    mivo_scene_free(s.get());
}

}  // namespace
