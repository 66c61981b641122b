// glTF dancers: the sample dancer's skeleton, rest pose, faces, blends and morphs; the build's
// messages (on files from the writer and on records made by hand, parent loops and vertex
// counts that overflow 32 bits included); the clip slots' fallbacks and the clips' timing,
// extras, channels and continuous angles.
#include "model/gltf_dancer.h"

#include "fixtures/glb_writer.h"
#include "fixtures/log_lines.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

struct dancer {
    mivo_gltf g{};
    std::unique_ptr<mivo_mesh> m{new mivo_mesh()};
    std::unique_ptr<mivo_anim> a{new mivo_anim()};
    bool read_ok = false, ok = false;
    char err[128] = "";
    dancer(const std::vector<u8> &file, const mivo_dancer_gltf_opts *o) {
        read_ok = mivo_gltf_read(&g, file.data(), file.size(), err, sizeof err);
        if (read_ok) ok = mivo_dancer_from_gltf(m.get(), a.get(), &g, o, err, sizeof err);
    }
    ~dancer() {
        mivo_mesh_free(m.get());
        mivo_anim_free(a.get());
        mivo_gltf_free(&g);
    }
};

mivo_dancer_gltf_opts options(f32 unit, bool smooth) {
    mivo_dancer_gltf_opts o{};
    o.unit = unit;
    o.smooth = smooth;
    for (int &s : o.slot_anim) s = -1;
    return o;
}

std::string n(int v) { return std::to_string(v); }

// A file of `count` nodes: node 0 the parent of all others, one mesh of one triangle on node 0
// unless `mesh` is false.
std::vector<u8> fan(int count, const std::string &anims = "", bool mesh = true) {
    glb_writer w;
    const int p = w.floats({0, 0, 0, 1, 0, 0, 0, 1, 0}, "VEC3");
    std::string nodes = "{\"name\":\"n0\"" + std::string(mesh ? ",\"mesh\":0" : "") + ",\"children\":[";
    for (int i = 1; i < count; i++) nodes += (i > 1 ? "," : "") + n(i);
    nodes += "]}";
    for (int i = 1; i < count; i++) nodes += ",{\"translation\":[0,1,0]}";
    return w.build(",\"nodes\":[" + nodes + "],\"meshes\":[{\"primitives\":[{\"attributes\":{\"POSITION\":" +
                   n(p) + "}}]}]" + anims);
}

} // namespace

TEST(GltfDancer, SampleSkeletonAndRestPose)
{
    mivo_dancer_gltf_opts o = options(100, false);
    dancer d(glb_sample_dancer(), &o);
    ASSERT_TRUE(d.ok) << d.err;
    const mivo_mesh &m = *d.m;
    EXPECT_TRUE(m.native);
    ASSERT_EQ(m.node_count, 3);
    EXPECT_EQ(m.nodes[0].parent, -1);
    EXPECT_EQ(m.nodes[1].parent, 0);
    EXPECT_EQ(m.nodes[2].parent, 1);
    EXPECT_EQ(m.nodes[0].child, 1);
    EXPECT_EQ(m.walk_count, 3);
    // The root: hips at y 1 scaled 2 in units of 100; below it lengths go by sigma = 200.
    EXPECT_EQ(m.nodes[0].trs.trans[2], 100) << "y where a disc trailer keeps it";
    EXPECT_EQ(m.nodes[0].trs.scale[0], 4096);
    EXPECT_EQ(m.nodes[1].trs.trans[2], 50);
    EXPECT_EQ(m.nodes[1].trs.euler[2], 1024);
    EXPECT_EQ(m.nodes[1].trs.scale[1], 4096);
    EXPECT_EQ(m.nodes[2].trs.trans[1], 50);
    EXPECT_EQ(m.nodes[2].trs.euler[2], -1024);
    EXPECT_NEAR(m.native_local[1].m[1][3], 50, 1e-4);
    EXPECT_NEAR(m.nodes[2].world.m[1][3], 100 + 50 + 50, 1e-3) << "world = parent world x local";
    // Faces: four skinned and one shadow; corners in the order i0, i2, i1.
    EXPECT_EQ(m.native_face_count, 5);
    EXPECT_EQ(m.native_shadow_count, 1);
    EXPECT_EQ(m.native_vert_count, 9);
    EXPECT_EQ(m.shade_count, 9);
    const mivo_native_face &f = m.native_faces[0];
    EXPECT_EQ(f.shade[0], 0);
    EXPECT_EQ(f.shade[1], 2);
    EXPECT_EQ(f.shade[2], 1);
    EXPECT_EQ(f.node, 0);
    EXPECT_EQ(f.abr, -1);
    EXPECT_TRUE(f.double_sided);
    EXPECT_EQ(f.tim, -1) << "no pictures without image arrays";
    // Vertex 0 at the origin, bound to the hips: (ibm p) x sigma = (0, -0.5, 0) x 200.
    EXPECT_NEAR(f.local[0].y, -100, 1e-3);
    // Colour: base factor (1, 0.5, 0.25) x 255 on a face drawn without its picture (none
    // uploaded), its own colour; x 128 on a textured face, which shows the texels as they are.
    EXPECT_EQ(m.shade[0].colour, 255u | 128u << 8 | 64u << 16);
    EXPECT_EQ(f.rgb[1], 128);
    {
        mivo_dancer_gltf_opts t = options(100, false);
        const int tim[] = {0}, iw[] = {16}, ih[] = {16};
        t.image_tim = tim, t.image_w = iw, t.image_h = ih;
        dancer textured(glb_sample_dancer(), &t);
        ASSERT_TRUE(textured.ok) << textured.err;
        EXPECT_EQ(textured.m->native_faces[0].tim, 0);
        EXPECT_EQ(textured.m->shade[0].colour, 128u | 64u << 8 | 32u << 16);
        EXPECT_EQ(textured.m->native_faces[0].rgb[1], 64);
    }
    // Without normals: the faces' cross products, here +z through the inverse bind.
    EXPECT_EQ(m.shade[0].nz, 4096);
    EXPECT_EQ(m.nodes[0].type, MIVO_NODE_GEOMETRY);
    EXPECT_EQ(m.nodes[0].trs.extra[0], 0);
    EXPECT_TRUE(m.native_faces[4].shadow);
    EXPECT_EQ(m.native_blend_count, 0) << "no blends without smoothing";
    // Morph slot 0, rest weight the mesh's 0.25; one delta (vertex 2) carried by the bind.
    EXPECT_EQ(m.native_morph_count, 1);
    EXPECT_FLOAT_EQ(m.native_morph_rest[0], 0.25f);
    ASSERT_EQ(m.native_morph_delta_count, 1);
    EXPECT_EQ(m.native_morph[0].vert, 2u);
    EXPECT_NEAR(m.native_morph[0].d.y, 0.25f * 200, 1e-3);
}

TEST(GltfDancer, SmoothBlendsAndPictures)
{
    mivo_dancer_gltf_opts o = options(1, true);
    const int tim[1] = {3}, w[1] = {64}, h[1] = {32};
    o.image_tim = tim;
    o.image_w = w;
    o.image_h = h;
    dancer d(glb_sample_dancer(), &o);
    ASSERT_TRUE(d.ok) << d.err;
    const mivo_mesh &m = *d.m;
    // Vertex 4 (joints 1, 2 at 0.5 each) and vertex 5 (2 and 1 at 0.75, 0.25) differ.
    ASSERT_EQ(m.native_blend_count, 2);
    EXPECT_EQ(m.native_blend[0].count, 2);
    EXPECT_EQ(m.native_blend[0].joint[0], 1);
    EXPECT_EQ(m.native_blend[1].joint[0], 1) << "pairs sorted by joint number";
    EXPECT_FLOAT_EQ(m.native_blend[1].weight[0], 0.25f);
    EXPECT_NEAR(m.native_blend[0].bind[0].m[0][1], 0.5f * 2, 1e-5) << "S(sigma) x ibm";
    // The last face (3, 5, 4 gives corners 3, 4, 5 in the order i0, i2, i1).
    const mivo_native_face &f = m.native_faces[3];
    EXPECT_EQ(f.vnode[1], m.node_count + 0);
    EXPECT_EQ(f.vnode[2], m.node_count + 1);
    EXPECT_FLOAT_EQ(f.local[2].x, 1) << "a blended vertex keeps its bind position";
    EXPECT_FLOAT_EQ(f.local[2].y, 2);
    EXPECT_EQ(f.tim, 3);
    EXPECT_FLOAT_EQ(f.u[2], 1 * 64.0f);
    EXPECT_FLOAT_EQ(f.v[2], 0.5f * 32);
    EXPECT_EQ(m.shade[5].node, 2) << "the heaviest joint";
}

TEST(GltfDancer, BlendKeysMergeAndShare)
{
    glb_writer w;
    const int p = w.floats({0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0, 2, 1, 0, 2, 2, 0}, "VEC3");
    // v0 two slots on joint 1 (merged: no blend); v1 and v2 share one blend by quantised
    // weights; the others single.
    const int j = w.u16s({1, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1, 7, 0, 0}, "VEC4");
    const int wt = w.floats({0.5f, 0.5f, 0, 0, 0.6f, 0.4f, 0, 0, 0.5999f, 0.4001f, 0, 0, 1, 0, 0, 0,
                             1, 0, 0, 0, 0.4f, 0.6f, 0, 0}, "VEC4");
    const int idx = w.u16s({0, 1, 2, 3, 4, 5}, "SCALAR");
    const std::vector<u8> file = w.build(
        ",\"nodes\":[{\"children\":[1,2]},{\"translation\":[0,1,0]},{\"mesh\":0,\"skin\":0}],"
        "\"skins\":[{\"joints\":[0,1]}],\"meshes\":[{\"primitives\":[{\"attributes\":{\"POSITION\":" +
        n(p) + ",\"JOINTS_0\":" + n(j) + ",\"WEIGHTS_0\":" + n(wt) + "},\"indices\":" + n(idx) + "}]}]");
    mivo_dancer_gltf_opts o = options(1, true);
    dancer d(file, &o);
    ASSERT_TRUE(d.ok) << d.err;
    ASSERT_EQ(d.m->native_blend_count, 1);
    EXPECT_FLOAT_EQ(d.m->native_blend[0].weight[0], 0.6f) << "the first vertex's exact weights";
    EXPECT_EQ(d.m->native_faces[0].vnode[0], 1) << "merged pair: the single joint";
    EXPECT_EQ(d.m->native_faces[0].vnode[1], 2);  // corner i2 = v2
    EXPECT_EQ(d.m->native_faces[0].vnode[2], 2);
    // v5: joint 7 is past the skin, so its weight 0.6 on it is ignored; the heaviest slot names
    // joint 7 too, so the vertex stays on its owner joint.
    EXPECT_EQ(d.m->shade[5].node, 0);
}

// Automatic weights give more combinations than the blend table holds: past it, a vertex shares
// the blend of its joints whose weights are nearest (no vertex turns rigid and cracks the
// skin), and the log says so once.
TEST(GltfDancer, WeightsPastTheBlendTableShareTheNearestBlend)
{
    const int joints = 11, verts = 10200;  // ten joint pairs, about 920 weights each
    std::vector<f32> pos;
    std::vector<u16> jn, idx;
    std::vector<f32> wt;
    for (int v = 0; v < verts; v++) {
        pos.insert(pos.end(), {(f32)(v % 100), (f32)(v / 100), 0});
        const int pair = v % 10;
        const f32 a = 0.05f + 0.9f * (f32)(v / 10 % 1000) / 1000;
        jn.insert(jn.end(), {(u16)pair, (u16)(pair + 1), 0, 0});
        wt.insert(wt.end(), {a, 1 - a, 0, 0});
        idx.push_back((u16)(v % 65536));
    }
    glb_writer w;
    const int p = w.floats(pos, "VEC3"), j = w.u16s(jn, "VEC4"), wa = w.floats(wt, "VEC4");
    const int ix = w.u32s(std::vector<u32>(idx.begin(), idx.end()), "SCALAR");
    std::string nodes = "\"nodes\":[{\"children\":[";
    for (int i = 1; i <= joints; i++) nodes += n(i) + (i < joints ? "," : "");
    nodes += "]}";
    for (int i = 1; i < joints; i++) nodes += ",{\"translation\":[0," + n(i) + ",0]}";
    nodes += ",{\"mesh\":0,\"skin\":0}]";
    std::string skin = "\"skins\":[{\"joints\":[";
    for (int i = 0; i < joints; i++) skin += n(i) + (i + 1 < joints ? "," : "");
    skin += "]}]";
    const std::vector<u8> file = w.build("," + nodes + "," + skin +
                                         ",\"meshes\":[{\"primitives\":[{\"attributes\":{\"POSITION\":" + n(p) +
                                         ",\"JOINTS_0\":" + n(j) + ",\"WEIGHTS_0\":" + n(wa) +
                                         "},\"indices\":" + n(ix) + "}]}]");
    mivo_dancer_gltf_opts o = options(1, true);
    const u32 first = mivo_log_count();
    dancer d(file, &o);
    ASSERT_TRUE(d.ok) << d.err;
    ASSERT_EQ(d.m->native_blend_count, (int)MIVO_DANCER_BLENDS);
    int rigid = 0;
    for (int f = 0; f < d.m->native_face_count; f++)
        for (int c = 0; c < 3; c++) rigid += d.m->native_faces[f].vnode[c] < d.m->node_count;
    EXPECT_EQ(rigid, 0) << "corners bound rigidly to one joint";
    const std::string log = logged_since(first);
    const size_t at = log.find("combinations of skin weights");
    EXPECT_NE(at, std::string::npos) << log;
    EXPECT_EQ(log.find("combinations of skin weights", at + 1), std::string::npos) << "said once: " << log;
}

TEST(GltfDancer, Messages)
{
    mivo_dancer_gltf_opts o = options(1, false);
    const struct { std::vector<u8> file; const char *msg; } cases[] = {
        {glb_container("{\"asset\":{}}", {}, false), "no nodes"},
        {glb_container("{\"nodes\":[{},{}]}", {}, false), "the joints have more than one root"},
        {fan(129), "more than 128 joints"},
        {fan(128), ""},
    };
    for (const auto &c : cases) {
        dancer d(c.file, &o);
        ASSERT_TRUE(d.read_ok) << d.err;
        EXPECT_EQ(d.ok, c.msg[0] == '\0') << c.msg;
        EXPECT_STREQ(d.err, c.msg);
        if (!d.ok) {
            EXPECT_EQ(d.m->node_count, 0);
            EXPECT_EQ(d.a->clip_count, 0);
        }
    }
    // Records made by hand: a loop of parents (which the reader refuses) ends the walks with
    // "no root joint"; vertex counts whose sum overflows 32 bits are refused before anything
    // is allocated (the positions are never read).
    mivo_gltf_node nodes[2] = {};
    nodes[0].parent = 1;
    nodes[1].parent = 0;
    for (auto &nd : nodes) {
        nd.mesh = nd.skin = -1;
        nd.matrix[0] = nd.matrix[5] = nd.matrix[10] = nd.matrix[15] = 1;
    }
    mivo_gltf g{};
    g.node_count = 2;
    g.node = nodes;
    std::unique_ptr<mivo_mesh> m(new mivo_mesh());
    std::unique_ptr<mivo_anim> a(new mivo_anim());
    char err[64];
    EXPECT_FALSE(mivo_dancer_from_gltf(m.get(), a.get(), &g, &o, err, sizeof err));
    EXPECT_STREQ(err, "no root joint");
    nodes[0].parent = -1;
    nodes[0].mesh = 0;
    mivo_gltf_primitive prims[2] = {};
    prims[0].vertex_count = prims[1].vertex_count = INT_MAX;
    mivo_gltf_mesh mesh{};
    mesh.primitive_count = 2;
    mesh.primitive = prims;
    g.mesh_count = 1;
    g.mesh = &mesh;
    EXPECT_FALSE(mivo_dancer_from_gltf(m.get(), a.get(), &g, &o, err, sizeof err));
    EXPECT_STREQ(err, "more than 65536 vertices");
    prims[0].vertex_count = 65536;
    prims[1].vertex_count = 1;
    EXPECT_FALSE(mivo_dancer_from_gltf(m.get(), a.get(), &g, &o, err, sizeof err));
    EXPECT_STREQ(err, "more than 65536 vertices");
    EXPECT_EQ(m->native_faces, nullptr);
}

TEST(GltfDancer, LeftOutMeshesAndIndices)
{
    // Out-of-range mesh and skin indices are ignored; a mesh on a skin whose joints are not the
    // rig's is left out; a mesh whose targets pass 128 slots gets no morphs.
    glb_writer w;
    const int p = w.floats({0, 0, 0, 1, 0, 0, 0, 1, 0}, "VEC3");
    const int t = w.floats({0, 0, 0, 0, 0, 0, 0, 1, 0}, "VEC3");
    auto targets = [&](int count) {
        std::string s;
        for (int i = 0; i < count; i++) s += std::string(i ? "," : "") + "{\"POSITION\":" + n(t) + "}";
        return s;
    };
    const std::string t40 = targets(40), t100 = targets(100);
    const std::vector<u8> file = w.build(
        ",\"nodes\":[{\"children\":[1,2,3,4,5,6]},{\"mesh\":0,\"skin\":0},{\"mesh\":99},{\"mesh\":0,\"skin\":1},"
        "{\"skin\":99,\"mesh\":1},{\"mesh\":2},{\"name\":\"x\"}],"
        "\"skins\":[{\"joints\":[0,1,2,3,4,5]},{\"joints\":[6]}],"
        "\"meshes\":[{\"primitives\":[{\"attributes\":{\"POSITION\":" + n(p) + "}}]},"
        "{\"primitives\":[{\"attributes\":{\"POSITION\":" + n(p) + "},\"targets\":[" + t40 + "]}]},"
        "{\"primitives\":[{\"attributes\":{\"POSITION\":" + n(p) + "},\"targets\":[" + t100 + "]}]}]");
    mivo_dancer_gltf_opts o = options(1, false);
    const u32 before = mivo_log_count();
    dancer d(file, &o);
    ASSERT_TRUE(d.ok) << d.err;
    EXPECT_EQ(d.m->native_face_count, 3) << "nodes 1, 4, 5 (node 3's skin is not the rig's)";
    EXPECT_EQ(d.m->native_morph_count, 40);
    std::string logged;
    for (u32 i = before; i < mivo_log_count(); i++) {
        char line[MIVO_LOG_LINE];
        int level;
        if (mivo_log_get(i, line, sizeof line, &level)) logged += line;
    }
    EXPECT_NE(logged.find("glTF dancer: mesh 0's skin is not the rig's; left out"), std::string::npos) << logged;
    EXPECT_NE(logged.find("glTF dancer: mesh 2's morph targets past 128 left out"), std::string::npos) << logged;
}

TEST(GltfDancer, EulerAndSplit)
{
    mat4 R = mat_identity();
    R.m[0][0] = 0, R.m[2][0] = -1, R.m[0][2] = 1, R.m[2][2] = 0;  // a = -1 exactly
    f32 e[3];
    mivo_euler_from_matrix(R, e);
    EXPECT_FLOAT_EQ(e[1], 1.57079632679f * 651.8986f);
    EXPECT_EQ(e[0], 0);
    // Rz(30) Ry(20) Rx(10) round trip.
    const f32 d2r = 3.14159265f / 180;
    const f32 x = 10 * d2r, y = 20 * d2r, z = 30 * d2r;
    mat4 Rx = mat_identity(), Ry = mat_identity(), Rz = mat_identity();
    Rx.m[1][1] = cosf(x), Rx.m[1][2] = -sinf(x), Rx.m[2][1] = sinf(x), Rx.m[2][2] = cosf(x);
    Ry.m[0][0] = cosf(y), Ry.m[0][2] = sinf(y), Ry.m[2][0] = -sinf(y), Ry.m[2][2] = cosf(y);
    Rz.m[0][0] = cosf(z), Rz.m[0][1] = -sinf(z), Rz.m[1][0] = sinf(z), Rz.m[1][1] = cosf(z);
    mivo_euler_from_matrix(mat_mul(Rz, mat_mul(Ry, Rx)), e);
    EXPECT_NEAR(e[0], 4096.0 / 36, 0.01);
    EXPECT_NEAR(e[1], 4096.0 / 18, 0.01);
    EXPECT_NEAR(e[2], 4096.0 / 12, 0.01);
    // A mirrored joint: a negative first scale and a rotation without reflection.
    dancer d(glb_container("{\"nodes\":[{\"children\":[1]},{\"scale\":[-1,2,1],\"translation\":[1,0,0]}]}", {}, false), nullptr);
    ASSERT_TRUE(d.ok) << d.err;
    EXPECT_EQ(d.m->nodes[1].trs.scale[0], -4096);
    EXPECT_EQ(d.m->nodes[1].trs.scale[1], 8192);
    EXPECT_EQ(d.m->nodes[1].trs.euler[0], 0);
    EXPECT_EQ(d.m->nodes[1].trs.euler[2], 0);
}

TEST(GltfDancer, SlotsAndClips)
{
    mivo_dancer_gltf_opts o = options(16, false);
    dancer d(glb_sample_dancer(), &o);
    ASSERT_TRUE(d.ok) << d.err;
    const mivo_anim &a = *d.a;
    ASSERT_EQ(a.clip_count, MIVO_DANCER_CLIP_SLOTS);
    // walk: 2 s at rate 2 gives 31 keys and 60 frames; its extras come along.
    const mivo_clip &walk = a.clips[mivo_dancer_clip_slot("WALK")];
    EXPECT_EQ(walk.keyframes, 60);
    EXPECT_EQ(walk.rate, 2);
    EXPECT_EQ(walk.channels[0].count, 31);
    EXPECT_EQ(walk.nchannels, 3 + 3 * 3);
    EXPECT_EQ(walk.ngroups, 3);
    EXPECT_EQ(walk.nsync, 4);
    EXPECT_EQ(walk.sync[2], 30);
    EXPECT_EQ(walk.nevents, 2);
    EXPECT_EQ(walk.events[1].type, 16);
    EXPECT_TRUE(walk.hold);
    EXPECT_FALSE(walk.no_wrap);
    EXPECT_EQ(walk.trs_channels, nullptr) << "only the root joint is translated";
    ASSERT_EQ(walk.nmorph, 1);
    EXPECT_EQ(walk.morph_channels[0].values[0], 0);
    EXPECT_EQ(walk.morph_channels[0].values[15], 4096);
    // Root translation: hips y 1 (unit 16) / 16 = 1; at 1 s x 0.5 x 16 / 16 -> lround 0.5 = 1.
    EXPECT_EQ(walk.channels[1].values[0], 1);
    EXPECT_EQ(walk.channels[0].values[15], 1);
    EXPECT_EQ(walk.channels[1].seed, 1);
    // The spine turns from 90 to 180 degrees about z and back: continuous, no wrap.
    const s32 *sz = walk.channels[3 + 3 * 1 + 2].values;
    EXPECT_EQ(sz[0], 1024);
    EXPECT_EQ(std::abs(sz[15]), 2048);
    for (int k = 1; k < 31; k++) EXPECT_LE(std::abs(sz[k] - sz[k - 1]), 200) << k;
    // Fallbacks: clip05_x is E (5) and E_alt; WAIT and the rest play the first animation.
    const s32 *e_arm = a.clips[5].channels[3 + 3 * 2 + 2].values;
    EXPECT_EQ(a.clips[5].keyframes, 30);
    EXPECT_EQ(a.clips[6].keyframes, 30);
    EXPECT_EQ(a.clips[6].channels[3 + 3 * 2 + 2].values[0], e_arm[0]);
    EXPECT_EQ(a.clips[MIVO_SLOT_WAIT].keyframes, 60);
    EXPECT_EQ(a.clips[0].keyframes, 60);
    EXPECT_EQ(a.clips[72].keyframes, 60);
    // Slots playing one animation share its sampled channels (a long dance is sampled once), and
    // the set is released once (the sanitizer watches the free).
    EXPECT_EQ(a.clips[6].channels, a.clips[5].channels);
    EXPECT_EQ(a.clips[72].channels, a.clips[0].channels);
    EXPECT_EQ(a.clips[MIVO_SLOT_WAIT].channels, a.clips[0].channels);
    EXPECT_NE(a.clips[5].channels, a.clips[0].channels);
    int owners = 0;
    for (int s = 0; s < a.clip_count; s++) owners += !a.clips[s].shared;
    EXPECT_LE(owners, 4) << "one sampled clip per animation of the file, and the empty clip";

    // The slot table alone.
    mivo_gltf g{};
    mivo_gltf_animation anims[3] = {};
    strcpy(anims[0].name, "E");
    strcpy(anims[1].name, "DOWN2");
    strcpy(anims[2].name, "walk");
    g.animation = anims;
    g.animation_count = 3;
    int slots[MIVO_DANCER_CLIP_SLOTS];
    for (int &s : slots) s = -1;
    slots[1] = 2;  // the caller's choice stays
    bool stand_in[MIVO_DANCER_CLIP_SLOTS];
    mivo_dancer_gltf_slots(&g, slots, stand_in);
    EXPECT_EQ(slots[1], 2);
    EXPECT_EQ(slots[5], 0);
    EXPECT_EQ(slots[6], 0) << "E_alt plays E";
    EXPECT_EQ(slots[74], 1) << "DOWN2b plays DOWN2";
    EXPECT_EQ(slots[72], 0) << "DOWN1b with DOWN1 idle";
    EXPECT_EQ(slots[MIVO_SLOT_WAIT], 0) << "idle: the file's first";
    EXPECT_EQ(slots[61], 2);
    // Which slots only play the idle in their place: those without an animation of their own or
    // of their base slot (the idle itself is WAIT's own).
    for (int s : {1, 5, 6, 74, 61, (int)MIVO_SLOT_WAIT}) EXPECT_FALSE(stand_in[s]) << "slot " << s;
    for (int s : {2, 71, 72}) EXPECT_TRUE(stand_in[s]) << "slot " << s;
    g.animation_count = 0;
    for (int &s : slots) s = -1;
    mivo_dancer_gltf_slots(&g, slots, nullptr);
    for (int s : slots) EXPECT_EQ(s, -1);
}

TEST(GltfDancer, ClipTiming)
{
    // No animations: 84 one-key rest clips. A last key at 1e6 s is capped at 65536 keys;
    // "frames" keeps the key count; a full turn between keys is stored one turn on.
    glb_writer w;
    const int t_long = w.floats({0, 1e6f}, "SCALAR");
    const int t_two = w.floats({0, 2}, "SCALAR");
    const int t_one = w.floats({0, 1.0f / 30}, "SCALAR");
    const int tr = w.floats({0, 0, 0, 0, 0, 0}, "VEC3");
    // About z from 170 to 190 degrees (which reads back as -170) over 1/30 s.
    const f32 h = 3.14159265f / 360;
    const int rot = w.floats({0, 0, sinf(170 * h), cosf(170 * h), 0, 0, sinf(190 * h), cosf(190 * h)}, "VEC4");
    const std::string anims =
        ",\"animations\":[{\"name\":\"wait\",\"channels\":[{\"sampler\":0,\"target\":{\"node\":0,\"path\":\"rotation\"}}],"
        "\"samplers\":[{\"input\":" + n(t_one) + ",\"output\":" + n(rot) + "}]},"
        "{\"name\":\"long\",\"channels\":[{\"sampler\":0,\"target\":{\"node\":0,\"path\":\"translation\"}}],"
        "\"samplers\":[{\"input\":" + n(t_long) + ",\"output\":" + n(tr) + "}]},"
        "{\"name\":\"A\",\"extras\":{\"rate\":2,\"frames\":48,\"phase\":-3,\"sync\":[1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16]},"
        "\"channels\":[{\"sampler\":0,\"target\":{\"node\":1,\"path\":\"translation\"}}],"
        "\"samplers\":[{\"input\":" + n(t_two) + ",\"output\":" + n(tr) + "}]}]";
    glb_writer w2 = w;
    const int p = w2.floats({0, 0, 0, 1, 0, 0, 0, 1, 0}, "VEC3");
    const std::vector<u8> file = w2.build(",\"nodes\":[{\"children\":[1],\"mesh\":0},{\"translation\":[0,1,0]}],"
                                          "\"meshes\":[{\"primitives\":[{\"attributes\":{\"POSITION\":" + n(p) + "}}]}]" + anims);
    mivo_dancer_gltf_opts o = options(1, false);
    o.slot_anim[3] = 1;  // D plays "long"
    dancer d(file, &o);
    ASSERT_TRUE(d.ok) << d.err;
    const mivo_clip &lng = d.a->clips[3];
    EXPECT_EQ(lng.channels[0].count, MIVO_DANCER_KEYS);
    EXPECT_EQ(lng.keyframes, 65535);
    const mivo_clip &ca = d.a->clips[1];
    EXPECT_EQ(ca.channels[0].count, 31);
    EXPECT_EQ(ca.keyframes, 48);
    EXPECT_EQ(ca.phase, 0);
    EXPECT_EQ(ca.nsync, 16);
    EXPECT_EQ(ca.sync[14], 15);
    ASSERT_NE(ca.trs_channels, nullptr) << "a non-root joint is translated";
    EXPECT_EQ(ca.trs_channels[6 + 1].values[0], 0);
    EXPECT_EQ(ca.trs_channels[6 + 4].values[0], 4096);
    const mivo_clip &wait = d.a->clips[MIVO_SLOT_WAIT];
    ASSERT_EQ(wait.channels[5].count, 2);
    EXPECT_NEAR(wait.channels[5].values[0], 4096 * 170 / 360, 1);
    EXPECT_NEAR(wait.channels[5].values[1], 4096 * 190 / 360, 1) << "one turn on, not wrapped back";

    // Without animations every clip is one key of the rest pose.
    dancer still(fan(2), &o);
    ASSERT_TRUE(still.ok) << still.err;
    for (int sl = 0; sl < MIVO_DANCER_CLIP_SLOTS; sl++) {
        EXPECT_EQ(still.a->clips[sl].keyframes, 1);
        EXPECT_EQ(still.a->clips[sl].channels[0].count, 1);
        EXPECT_EQ(still.a->clips[sl].nsync, 1);
    }
}
