// Body shadows: disc shadow pieces ordered by their blocks, flattened along the light, the
// facing test, bad blocks (vertex counts 0 and 300, face counts past the data) skipped, and a
// native model without marked faces casting all its faces; pictures against golden PNGs.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fixtures/disc_mesh_file.h"
#include "fixtures/glb_writer.h"
#include "fixtures/golden.h"
#include "model/emit.h"
#include "model/gltf_static.h"
#include "model/scene.h"

namespace {

// Node 0 carries three shadow pieces (children 1..3, blocks in that order) and a fourth
// block of `bad_verts` vertices.
std::string shadow_body(int bad_verts) {
    char head[64];
    std::snprintf(head, sizeof head, "BAD = %d\n", bad_verts);
    return std::string(head) + R"(
def sblock(verts, tris=(), quads=(), nverts=None):
    b = bytearray(76)
    struct.pack_into('<I', b, 0, 4)
    struct.pack_into('<ihh', b, 16, len(verts) if nverts is None else nverts, len(tris), len(quads))
    b += b''.join(struct.pack('<3hh', *v, 0) for v in verts)
    for t in tris:
        b += bytes([0, t[0], t[1], t[2], 0, 0, 0, 0])
    for q in quads:
        b += bytes([q[1], q[2], q[3], q[0], 0, 0, 0, 0])
    return bytes(b)
square = sblock([(-100, 0, -100), (100, 0, -100), (100, 0, 100), (-100, 0, 100)], quads=[(0, 1, 2, 3)])
raised = sblock([(200, -150, 0), (320, -150, 0), (260, -150, 120)], tris=[(0, 1, 2), (0, 2, 1)])
small = sblock([(-300, -40, 0), (-220, -40, 0), (-260, -40, 90), (-260, 0, 300)], tris=[(0, 1, 2), (0, 1, 9)])
bad = sblock([(0, 0, 0)] * BAD, tris=[(0, 1, 2)])
emit([Node(child=1), Node(parent=0, sibling=2, body=square), Node(parent=0, sibling=3, body=raised),
      Node(parent=0, sibling=4, body=small), Node(parent=0, body=bad)])
)";
}

struct counter {
    int polys = 0, marked = 0;
    static void sink(void *u, const mivo_poly *p) {
        auto *c = (counter *)u;
        c->polys++;
        c->marked += p->behind_eye;
        EXPECT_EQ(p->blend, MIVO_BLEND_SUBTRACTIVE);
        EXPECT_EQ(p->depth[0], 65504);
        EXPECT_TRUE(p->mask && p->double_sided && !p->texture);
    }
};

struct shadow_scene {
    std::unique_ptr<mivo_scene> s{new mivo_scene};
    std::vector<u8> bytes;
    mivo_renderer *r = mivo_gfx_create(512, 256);
    mat4 view = mat_mul(mat_translate(0, 250, 1100), mat_rotate_ps1(-350, 0, 0));
    explicit shadow_scene(std::vector<u8> b) : bytes(std::move(b)) {
        mivo_scene_init(s.get());
        EXPECT_TRUE(mivo_mesh_load(&s->actors[0].mesh, bytes.data(), bytes.size()));
    }
    ~shadow_scene() {
        mivo_gfx_destroy(r);
        mivo_scene_free(s.get());
    }
    mivo_actor &a() { return s->actors[0]; }
    int draw(f32 kx, f32 kz, int *marked = nullptr) {
        counter c;
        mivo_emit_set_sink(s->emitter, counter::sink, &c);
        mivo_gfx_begin(r, 0x808080);
        emit_body_shadow(r, s.get(), &a(), mat_identity(), view, kx, kz);
        mivo_gfx_end(r);
        mivo_emit_set_sink(s->emitter, nullptr, nullptr);
        if (marked) *marked = c.marked;
        return c.polys;
    }
};

TEST(Shadow, PiecesFacingAndPictures) {
    shadow_scene sc(disc_mesh(shadow_body(0)));
    sc.a().shadow_count = 5;  // more than the mesh's four blocks: four pieces
    // square 1, raised 1 of 2 (the other turns away), small 1 (the second names vertex 9),
    // the bad block (no vertices) none.
    EXPECT_EQ(sc.draw(0, 0), 3);
    expect_golden_png("model/golden/shadow_overhead.png", mivo_gfx_pixels(sc.r), 512, 256);
    EXPECT_EQ(sc.draw(0.6f, -0.3f), 3);
    expect_golden_png("model/golden/shadow_slanted.png", mivo_gfx_pixels(sc.r), 512, 256);
    sc.a().shadow_count = 0;
    EXPECT_EQ(sc.draw(0, 0), 0);
    sc.a().shadow_count = 2;
    sc.a().shadow_list[1] = 200;  // a body node outside the mesh: that piece is skipped
    EXPECT_EQ(sc.draw(0, 0), 1);
    sc.a().no_shadow = true;
    EXPECT_EQ(sc.draw(0, 0), 0);
}

// A shadow piece reaching behind the eye (under a camera close above the pieces) is
// marked, and the renderer holds it to the console's size limits; the pieces ahead are not.
TEST(Shadow, PiecesReachingBehindTheEyeAreMarked) {
    shadow_scene sc(disc_mesh(shadow_body(0)));
    sc.a().shadow_count = 4;
    int marked = -1;
    EXPECT_EQ(sc.draw(0, 0, &marked), 3);
    EXPECT_EQ(marked, 0) << "all in front";
    sc.view = mat_mul(mat_translate(0, 250, 20), mat_rotate_ps1(-350, 0, 0));
    EXPECT_EQ(sc.draw(0, 0, &marked), 3);
    EXPECT_EQ(marked, 1) << "one piece reaches behind the eye";
}

TEST(Shadow, BadBlocksAreSkipped) {
    shadow_scene sc(disc_mesh(shadow_body(300)));
    sc.a().shadow_count = 4;
    EXPECT_EQ(sc.draw(0, 0), 3) << "300 vertices";
    // Face counts past the data: read unsigned here, a triangle count of 65535 names records
    // far beyond the mesh.
    const mivo_mesh &m = sc.a().mesh;
    u32 off = m.nodes[1].state_off;
    ASSERT_LT(off + 24, sc.bytes.size());
    sc.bytes[off + 20] = 0xFF, sc.bytes[off + 21] = 0xFF;
    EXPECT_EQ(sc.draw(0, 0), 2) << "the square's piece is skipped";
}

TEST(Shadow, NativeModelWithoutMarkedFacesCastsAllFaces) {
    shadow_scene sc(disc_mesh(shadow_body(0)));
    mivo_mesh &m = sc.a().mesh;
    mivo_mesh_free(&m);
    std::memset(&m, 0, sizeof m);
    m.native = true;
    m.node_count = 1;
    m.nodes[0].world = mat_identity();
    m.nodes[0].parent = m.nodes[0].child = m.nodes[0].sibling = m.nodes[0].root_link = -1;
    std::vector<mivo_native_face> faces(2);
    const f32 tri[2][3][3] = {{{-100, 0, 0}, {100, 0, 0}, {0, 0, 150}}, {{150, -50, 0}, {300, -50, 0}, {200, -50, 80}}};
    for (int i = 0; i < 2; i++) {
        faces[(size_t)i].node = 0;
        for (int k = 0; k < 3; k++) {
            faces[(size_t)i].vnode[k] = 0;
            faces[(size_t)i].local[k] = v3(tri[i][k][0], tri[i][k][1], tri[i][k][2]);
            faces[(size_t)i].shade[k] = -1;
        }
    }
    m.native_faces = faces.data();
    m.native_face_count = 2;
    EXPECT_EQ(sc.draw(0, 0), 2);
    faces[1].shadow = true;
    m.native_shadow_count = 1;
    EXPECT_EQ(sc.draw(0, 0), 1) << "only the marked face";
    m.native_faces = nullptr;
    m.native_face_count = 0;
}


// A glTF stage whose ground is one large quad at y 0 (untextured grey, 600 units a side), seen from
// above: its faces are floor, drawn at the back of the order, so the dancer's shadow darkens them
// as it darkens a geometry stage's floor; the faces of a table off the ground are not floor.
TEST(Shadow, AGltfStagesGroundLiesUnderTheShadow) {
    shadow_scene sc(disc_mesh(shadow_body(0)));
    sc.a().shadow_count = 1;
    glb_writer w;
    const int pos = w.floats({-300, 0, -300, 300, 0, -300, 300, 0, 300, -300, 0, 300,  // the ground
                              200, 60, -40, 280, 60, -40, 280, 60, 40, 200, 60, 40},   // a table aside
                             "VEC3", ",\"min\":[-300,0,-300],\"max\":[300,60,300]");
    const int idx = w.u16s({0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7}, "SCALAR");
    const std::vector<u8> file =
        w.build(",\"scene\":0,\"scenes\":[{\"nodes\":[0]}],\"nodes\":[{\"name\":\"ground\",\"mesh\":0}],"
                "\"meshes\":[{\"primitives\":[{\"attributes\":{\"POSITION\":" + std::to_string(pos) +
                "},\"indices\":" + std::to_string(idx) + ",\"material\":0}]}],\"materials\":[{\"pbrMetallicRoughness\":"
                "{\"baseColorFactor\":[0.6,0.6,0.6,1]},\"doubleSided\":true}]");
    mivo_gltf g{};
    char err[160] = "";
    ASSERT_TRUE(mivo_gltf_read(&g, file.data(), file.size(), err, sizeof err)) << err;
    std::unique_ptr<mivo_mesh> m(new mivo_mesh{});
    const bool built = mivo_mesh_from_gltf(m.get(), &g, 1, nullptr, nullptr, nullptr, err, sizeof err);
    mivo_gltf_free(&g);
    ASSERT_TRUE(built) << err;
    ASSERT_EQ(m->native_face_count, 4);
    sc.view = mat_mul(mat_translate(0, 0, 1200), mat_rotate_ps1(-1024, 0, 0));  // looking down on the ground
    EXPECT_TRUE(m->native_faces[0].far && m->native_faces[1].far) << "the ground";
    EXPECT_FALSE(m->native_faces[2].far || m->native_faces[3].far) << "the table";
    std::vector<mat4> pose((size_t)mivo_mesh_pose_count(m.get()), mat_identity());
    for (int n = 0; n < m->node_count; n++) pose[(size_t)n] = mat_mul(sc.view, m->nodes[n].world);
    mivo_face_texmap tm{};
    tm.is_stage = true;
    std::vector<u32> pic[2];
    for (int shadow = 0; shadow < 2; shadow++) {
        mivo_gfx_begin(sc.r, 0x808080);
        mivo_emit_mesh(sc.s->emitter, sc.r, m.get(), pose.data(), &tm, &sc.s->projection, false, nullptr, nullptr, 0);
        if (shadow) emit_body_shadow(sc.r, sc.s.get(), &sc.a(), mat_identity(), sc.view, 0, 0);
        mivo_gfx_end(sc.r);
        pic[shadow].assign(mivo_gfx_pixels(sc.r), mivo_gfx_pixels(sc.r) + 512 * 256);
    }
    int darker = 0;
    for (size_t i = 0; i < pic[0].size(); i++) darker += (pic[1][i] & 0xFF) < (pic[0][i] & 0xFF);
    // The shadow alone on the background: the pixels it darkens there it darkens on the ground.
    ASSERT_EQ(sc.draw(0, 0), 1);
    int alone = 0;
    for (int i = 0; i < 512 * 256; i++) alone += (mivo_gfx_pixels(sc.r)[i] & 0xFFFFFF) != 0x808080;
    EXPECT_GT(alone, 400);
    EXPECT_EQ(darker, alone) << "the shadow on the ground";
    mivo_mesh_free(m.get());
}

}  // namespace
