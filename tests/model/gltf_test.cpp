// The glTF binary reader: the sample dancer read field by field and against tinygltf, every
// message from a file broken in one place, the container cut at every length, accessor bounds
// that would overflow 32 bits, parent loops, and the channel sampling rules.
#include "model/gltf.h"

#include "fixtures/glb_writer.h"

#include <gtest/gtest.h>
#include <tiny_gltf.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Reads a file on construction and frees the record on destruction, so a test can stop at any
// failed ASSERT without leaking. It owns `g`: a copy would free it twice. Many callers pass a
// temporary vector that is gone once the constructor returns, so what they check afterwards must
// not point into the file's bytes.
struct read_result {
    mivo_gltf g{};
    bool ok;
    // Not initialised here, so it is worth printing only after a failed read; the tests stream it
    // behind `ASSERT_TRUE(r.ok)`, which evaluates it on failure alone.
    char err[128];
    explicit read_result(const std::vector<u8> &f) { ok = mivo_gltf_read(&g, f.data(), f.size(), err, sizeof err); }
    ~read_result() { mivo_gltf_free(&g); }
};

std::string n(int v) { return std::to_string(v); }

// Accepts every picture undecoded. The sample's image is 8 bytes marked image/png, too short to be
// a real picture, and a decoding loader would fail the whole tinygltf load over it.
bool image_loader(tinygltf::Image *, const int, std::string *, std::string *, int, int,
                  const unsigned char *, int, void *) {
    return true;
}

// An accessor of tinygltf's model decoded as floats (normalisation as the reader's table).
std::vector<f32> tg_floats(const tinygltf::Model &m, int a) {
    const tinygltf::Accessor &acc = m.accessors[(size_t)a];
    const tinygltf::BufferView &bv = m.bufferViews[(size_t)acc.bufferView];
    const int comps = tinygltf::GetNumComponentsInType((u32)acc.type);
    const int csize = tinygltf::GetComponentSizeInBytes((u32)acc.componentType);
    // ByteStride gives the view's stride, or the packed element size where the view states none,
    // so one loop serves packed and interleaved accessors. In packed_file it is 20, the size of a
    // whole vertex.
    const int stride = acc.ByteStride(bv);
    const u8 *base = m.buffers[0].data.data() + bv.byteOffset + acc.byteOffset;
    std::vector<f32> out;
    for (size_t i = 0; i < acc.count; i++)
        for (int k = 0; k < comps; k++) {
            const u8 *p = base + i * (size_t)stride + (size_t)(k * csize);
            f32 v = 0;
            // The codes are glTF's component types: 5126 float, 5121 unsigned byte, 5123 unsigned
            // short, 5122 signed short, 5125 unsigned int. Multi-byte values go through memcpy or
            // rd16 and rd32, as the address within the buffer need not suit a direct load.
            switch (acc.componentType) {
            case 5126: memcpy(&v, p, 4); break;
            case 5121: v = acc.normalized ? *p / 255.0f : *p; break;
            case 5123: v = acc.normalized ? rd16(p) / 65535.0f : rd16(p); break;
            // The signed range is lopsided: -32768 / 32767 is a little below -1, so it is raised
            // to -1. The second normal of packed_file holds that value.
            case 5122: v = acc.normalized ? std::fmax((s16)rd16(p) / 32767.0f, -1.0f) : (s16)rd16(p); break;
            // A float holds whole numbers exactly up to 2^24. The index lists compared here are
            // far smaller, so casting them back to u32 loses nothing.
            case 5125: v = (f32)rd32(p); break;
            }
            out.push_back(v);
        }
    return out;
}

// Compares element by element, each side with its own step: `want_comps` for ours, `their_comps`
// for theirs, over the components both have. With 1 and 1 it compares two flat arrays. The element
// count comes from `theirs`, so our array must be at least that long.
void expect_near_all(const f32 *ours, const std::vector<f32> &theirs, size_t want_comps,
                     size_t their_comps, const char *what) {
    // A failed ASSERT leaves this helper but not the test that called it, so the caller goes on
    // with its next comparison.
    ASSERT_NE(ours, nullptr) << what;
    const size_t count = theirs.size() / their_comps;
    for (size_t i = 0; i < count; i++)
        for (size_t k = 0; k < their_comps && k < want_comps; k++)
            EXPECT_FLOAT_EQ(ours[i * want_comps + k], theirs[i * their_comps + k]) << what << " " << i;
}

// A second file for the oracle: normalised bytes and shorts, an interleaved view, u32 indices.
std::vector<u8> packed_file() {
    glb_writer w;
    // 12 bytes of position, 2 of coordinates and 6 of normal make 20 with no padding, which is why
    // the accessors below start at 0, 12 and 14. A field added or moved here needs those offsets
    // changed too.
    struct vtx { f32 p[3]; u8 uv[2]; s16 n[3]; };
    const vtx vs[4] = {{{0, 0, 0}, {0, 255}, {0, 32767, 0}}, {{1, 0, 0}, {128, 0}, {-32768, 0, 0}},
                       {{0, 1, 0}, {255, 7}, {0, 0, 32767}}, {{1, 1, 0.5f}, {3, 9}, {100, -200, 300}}};
    std::vector<u8> raw(sizeof vs);
    memcpy(raw.data(), vs, sizeof vs);
    const int v = w.view(raw.data(), raw.size(), sizeof(vtx));
    const std::string bv = ",\"bufferView\":" + n(v);
    // These three are added by hand and must stay ahead of the index accessor: the mesh names them
    // by position in the list, 0, 1 and 2, while the index list's number is taken from u32s.
    w.accessors.push_back("{\"componentType\":5126,\"count\":4,\"type\":\"VEC3\"" + bv + "}");
    w.accessors.push_back("{\"componentType\":5121,\"normalized\":true,\"count\":4,\"type\":\"VEC2\","
                          "\"byteOffset\":12" + bv + "}");
    w.accessors.push_back("{\"componentType\":5122,\"normalized\":true,\"count\":4,\"type\":\"VEC3\","
                          "\"byteOffset\":14" + bv + "}");
    const int idx = w.u32s({0, 1, 2, 2, 1, 3}, "SCALAR");
    // The node has a matrix and a rotation at once, and the matrix must win. It is stored by
    // columns: scales 1, 2, 3 on the diagonal and the translation 4, 5, 6 in elements 12 to 14.
    return w.build(",\"nodes\":[{\"mesh\":0,\"matrix\":[1,0,0,0,0,2,0,0,0,0,3,0,4,5,6,1],"
                   "\"rotation\":[0,1,0,0]}],\"meshes\":[{\"primitives\":[{\"attributes\":"
                   "{\"POSITION\":0,\"TEXCOORD_0\":1,\"NORMAL\":2},\"indices\":" + n(idx) + "}]}]");
}

} // namespace

// Checks the sample against values written out by hand, which also covers what the comparison with
// tinygltf leaves out: joints, skins, materials, images and extras. Array counts that later lines
// depend on are asserted, so that a short array ends the test instead of being read past its end.
TEST(Gltf, ReadsTheSampleDancer)
{
    read_result r(glb_sample_dancer());
    ASSERT_TRUE(r.ok) << r.err;
    const mivo_gltf &g = r.g;
    ASSERT_EQ(g.node_count, 7);
    EXPECT_STREQ(g.node[1].name, "hips");
    // Parents are stored on the child, with -1 for a root. A missing mesh is -1 as well, since 0
    // is a valid index.
    EXPECT_EQ(g.node[0].parent, -1);
    EXPECT_EQ(g.node[2].parent, 1);
    EXPECT_EQ(g.node[6].parent, 5);
    EXPECT_EQ(g.node[4].mesh, 0);
    EXPECT_EQ(g.node[4].skin, 0);
    EXPECT_EQ(g.node[0].mesh, -1);
    EXPECT_FLOAT_EQ(g.node[1].matrix[0], 2);
    EXPECT_FLOAT_EQ(g.node[1].matrix[13], 1);
    // 0.7071068 is the sine of 45 degrees, half the angle: a quarter turn about z, in x, y, z, w
    // order.
    EXPECT_FLOAT_EQ(g.node[2].r[2], 0.7071068f);
    ASSERT_EQ(g.mesh_count, 2);
    const mivo_gltf_primitive &p = g.mesh[0].primitive[0];
    EXPECT_EQ(p.vertex_count, 6);
    EXPECT_EQ(p.index_count, 12);
    // Joints and weights are flat arrays with four slots per vertex, so 4 * 4 + 1 is the second
    // slot of vertex 4, and 5 * 4 + 0 below is the first slot of vertex 5.
    EXPECT_EQ(p.joints[4 * 4 + 1], 2);
    EXPECT_FLOAT_EQ(p.weights[5 * 4 + 0], 0.75f);
    ASSERT_EQ(p.target_count, 1);
    // Target 0, vertex 2, y: the first index picks the morph target, the second runs over three
    // floats per vertex.
    EXPECT_FLOAT_EQ(p.target_pos[0][2 * 3 + 1], 0.5f);
    EXPECT_EQ(p.material, 0);
    EXPECT_EQ(p.normal, nullptr);
    EXPECT_EQ(g.mesh[0].weight_count, 1);
    EXPECT_EQ(g.mesh[1].primitive[0].index_count, 3) << "unindexed triangles get 0, 1, 2";
    EXPECT_FLOAT_EQ(g.material[0].colour[2], 0.25f);
    EXPECT_EQ(g.material[0].image, 0);
    EXPECT_TRUE(g.material[0].double_sided);
    ASSERT_EQ(g.image_count, 1);
    EXPECT_EQ(g.image[0].size, 8u);
    EXPECT_STREQ(g.image[0].mime, "image/png");
    EXPECT_EQ(g.skin[0].joint_count, 3);
    EXPECT_EQ(g.skin[0].skeleton, 1);
    // The inverse bind matrices lie one after another, 16 floats each. 16 + 12 is the x
    // translation of the second joint's matrix.
    EXPECT_FLOAT_EQ(g.skin[0].ibm[16 + 12], -0.75f);
    ASSERT_EQ(g.animation_count, 2);
    const mivo_gltf_animation &a = g.animation[0];
    EXPECT_EQ(a.channel_count, 3);
    EXPECT_FLOAT_EQ(a.duration, 2);
    EXPECT_EQ(a.rate, 2);
    EXPECT_EQ(a.hold, 1);
    // -1 stands for an extra the file does not give, which keeps it apart from a given 0.
    EXPECT_EQ(a.frames, -1);
    EXPECT_EQ(a.sync_count, 3);
    EXPECT_EQ(a.event_count, 2);
    EXPECT_EQ(a.event[1][0], 16);
    // `comps` counts the values per key: 3 for a translation, 4 for a rotation, and for morph
    // weights one per target, here a single one.
    EXPECT_EQ(a.channel[2].comps, 1);
    EXPECT_EQ(g.animation[1].channel[0].interp, MIVO_GLTF_CUBIC);
    ASSERT_EQ(g.scene_root_count, 1);
    EXPECT_EQ(g.scene_root[0], 0);
}

// tinygltf is the second opinion: both readers get the same bytes and must agree on nodes, vertex
// data, indices and animation keys. The sample brings skinning and animation, packed_file the
// normalised integers and the interleaved view.
TEST(Gltf, AgreesWithTinygltf)
{
    for (const std::vector<u8> &file : {glb_sample_dancer(), packed_file()}) {
        read_result r(file);
        ASSERT_TRUE(r.ok) << r.err;
        tinygltf::TinyGLTF loader;
        loader.SetImageLoader(image_loader, nullptr);
        tinygltf::Model m;
        std::string err, warn;
        ASSERT_TRUE(loader.LoadBinaryFromMemory(&m, &err, &warn, file.data(), (unsigned)file.size()))
            << err;
        ASSERT_EQ((size_t)r.g.node_count, m.nodes.size());
        for (size_t i = 0; i < m.nodes.size(); i++) {
            const tinygltf::Node &tn = m.nodes[i];
            const mivo_gltf_node &on = r.g.node[i];
            EXPECT_EQ(on.mesh, tn.mesh);
            EXPECT_EQ(on.skin, tn.skin);
            EXPECT_EQ(std::string(on.name), tn.name);
            // tinygltf lists children on the parent while our record names the parent on the
            // child, so the relation is checked from the other side.
            for (int c : tn.children) EXPECT_EQ(r.g.node[c].parent, (int)i);
            // tinygltf leaves an array empty when it read no such member, so the matrix is
            // compared just where the file gives one. The loops below run zero times for missing
            // parts in the same way, and our defaults are tested in AccessorsAndNodes.
            if (tn.matrix.size() == 16) {
                for (int k = 0; k < 16; k++) EXPECT_FLOAT_EQ(on.matrix[k], (f32)tn.matrix[(size_t)k]);
            }
            for (size_t k = 0; k < tn.translation.size(); k++) EXPECT_FLOAT_EQ(on.t[k], (f32)tn.translation[k]);
            for (size_t k = 0; k < tn.rotation.size(); k++) EXPECT_FLOAT_EQ(on.r[k], (f32)tn.rotation[k]);
            for (size_t k = 0; k < tn.scale.size(); k++) EXPECT_FLOAT_EQ(on.s[k], (f32)tn.scale[k]);
        }
        for (size_t mi = 0; mi < m.meshes.size(); mi++)
            for (size_t pi = 0; pi < m.meshes[mi].primitives.size(); pi++) {
                const tinygltf::Primitive &tp = m.meshes[mi].primitives[pi];
                const mivo_gltf_primitive &op = r.g.mesh[mi].primitive[pi];
                // `at` throws for a missing attribute, which suits positions, as both files have
                // them throughout. The optional attributes are looked up with `count` first.
                expect_near_all(op.pos, tg_floats(m, tp.attributes.at("POSITION")), 3, 3, "positions");
                if (tp.attributes.count("TEXCOORD_0"))
                    expect_near_all(op.uv, tg_floats(m, tp.attributes.at("TEXCOORD_0")), 2, 2, "uv");
                if (tp.attributes.count("NORMAL"))
                    expect_near_all(op.normal, tg_floats(m, tp.attributes.at("NORMAL")), 3, 3, "normals");
                if (tp.attributes.count("WEIGHTS_0"))
                    expect_near_all(op.weights, tg_floats(m, tp.attributes.at("WEIGHTS_0")), 4, 4, "weights");
                // tinygltf gives -1 for a primitive without indices. Ours then holds a generated
                // 0, 1, 2 list, which has no counterpart to compare with.
                if (tp.indices >= 0) {
                    const std::vector<f32> ti = tg_floats(m, tp.indices);
                    ASSERT_EQ((size_t)op.index_count, ti.size());
                    for (size_t k = 0; k < ti.size(); k++) EXPECT_EQ(op.index[k], (u32)ti[k]);
                }
            }
        for (size_t ai = 0; ai < m.animations.size(); ai++) {
            const tinygltf::Animation &ta = m.animations[ai];
            const mivo_gltf_animation &oa = r.g.animation[ai];
            // Our reader drops some channels, for instance those without a node, so matching
            // channels by position works only while the counts are equal.
            ASSERT_EQ((size_t)oa.channel_count, ta.channels.size());
            for (size_t c = 0; c < ta.channels.size(); c++) {
                // tinygltf keeps samplers apart and channels point at them by index; our channel
                // carries its times and values itself.
                const tinygltf::AnimationSampler &s = ta.samplers[(size_t)ta.channels[c].sampler];
                const std::vector<f32> times = tg_floats(m, s.input), values = tg_floats(m, s.output);
                const mivo_gltf_channel &oc = oa.channel[c];
                EXPECT_EQ(oc.node, ta.channels[c].target_node);
                ASSERT_EQ((size_t)oc.key_count, times.size());
                expect_near_all(oc.time, times, 1, 1, "times");
                expect_near_all(oc.value, values, 1, 1, "values");
                // Samples at the key times are the keys themselves (the middle group if cubic).
                const size_t groups = s.interpolation == "CUBICSPLINE" ? 3 : 1;
                for (size_t k = 0; k < times.size(); k++) {
                    f32 out[16];
                    mivo_gltf_sample(&oc, times[k], out);
                    for (int q = 0; q < oc.comps; q++) {
                        // A cubic key stores in-tangent, value and out-tangent, so the value is
                        // group k * 3 + 1. For key 1 of a rotation that is (1 * 3 + 1) * 4 = 16,
                        // the first float of the fifth group.
                        const f32 want = values[(k * groups + (groups == 3 ? 1 : 0)) * (size_t)oc.comps + (size_t)q];
                        // A tolerance is needed because rotations come back normalised, which can
                        // change the last bits of a stored key.
                        EXPECT_NEAR(out[q], want, 1e-6) << ta.name << " key " << k;
                    }
                }
            }
        }
    }
}

std::string repeat(const std::string &piece, int n) {
    std::string out;
    // Reserving once keeps the 300000-entry and longer texts below from being copied again and
    // again as they grow.
    out.reserve(piece.size() * (size_t)n);
    for (int i = 0; i < n; i++) out += piece;
    return out;
}

// Each case spoils one thing in an otherwise readable file and expects the exact message for it.
// The accessors added first are shared by the cases, which refer to them by the numbers noted
// beside them, so a new one belongs at the end.
TEST(Gltf, EveryMessage)
{
    // Left without the primitive's closing brace on purpose: a case appends further members and
    // closes it, as in `,"mode":1}`.
    const std::string tri_pos = "{\"attributes\":{\"POSITION\":0}";
    glb_writer w;
    w.floats({0, 0, 0, 1, 0, 0, 0, 1, 0}, "VEC3");   // 0: three positions
    w.floats({0, 0, 1, 0}, "VEC2");                  // 1: two coordinates
    w.floats({0, 1, 2}, "SCALAR");                   // 2: three floats
    w.floats({2, 1, 0}, "SCALAR");                   // 3: times out of order
    w.u16s({0, 1, 5}, "SCALAR");                     // 4: an index past three vertices
    w.floats({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}, "MAT4");  // 5: one matrix
    w.floats({0, 0, 0, 1, 0, 0, 0, 1}, "VEC4");      // 6: two quaternions
    w.floats({0, 1}, "SCALAR");                      // 7: two times
    w.floats({0, NAN}, "SCALAR");                    // 8: a time that is not a number
    w.floats({NAN, 1}, "SCALAR");                    // 9: the same first
    const std::string nodes = ",\"nodes\":[{},{}]";
    auto mesh = [&](const std::string &prim) {
        return nodes + ",\"meshes\":[{\"primitives\":[" + prim + "]}]";
    };
    // Two empty nodes come first, so nodes 0 and 1 are valid targets and 2 is the first number
    // past them.
    auto anim = [&](const std::string &body) { return nodes + ",\"animations\":[{" + body + "}]"; };
    // A sound sampler, two times with two quaternions, so that a case using it can fail only by
    // its channel.
    const std::string samp = ",\"samplers\":[{\"input\":7,\"output\":6}]";
    // Counts are matched where another fault is meant: times 2, 1, 0 go with three values, so
    // their order is what is refused. NaN stands once last and once first, since a plain
    // comparison with it is false on either side. The huge indices would pass if cut to 32 bits:
    // 4294967297 becomes node 1 and 4294967296 sampler 0, both valid.
    const struct { std::string members; const char *msg; } cases[] = {
        {",\"nodes\":[{\"children\":[0]}]", "a bad node hierarchy"},
        {",\"nodes\":[{\"children\":[1]},{\"children\":[0]}]", "a bad node hierarchy"},
        {",\"nodes\":[{\"children\":[2]},{\"children\":[2]},{}]", "a bad node hierarchy"},
        {",\"nodes\":[{\"children\":[5]}]", "a bad node hierarchy"},
        {",\"nodes\":[{\"children\":[\"1\"]},{}]", "a bad node hierarchy"},
        {",\"nodes\":[{\"children\":{\"a\":1}},{}]", "a bad node hierarchy"},
        {",\"nodes\":[{\"children\":[1]},{\"children\":[2]},{\"children\":[1]}]", "a bad node hierarchy"},
        {mesh(tri_pos + ",\"mode\":1}"), "only triangle (and point) primitives are read"},
        {mesh("{\"attributes\":{}}"), "a primitive without readable positions"},
        {mesh("{\"attributes\":{\"POSITION\":0,\"TEXCOORD_0\":1}}"), "texture coordinates of another count"},
        {mesh("{\"attributes\":{\"POSITION\":0,\"COLOR_0\":1}}"), "vertex colours of another count"},
        {mesh("{\"attributes\":{\"POSITION\":0,\"NORMAL\":1}}"), "normals of another count"},
        {mesh("{\"attributes\":{\"POSITION\":0,\"JOINTS_0\":6,\"WEIGHTS_0\":6}}"), "joints or weights of another count"},
        {mesh("{\"attributes\":{\"POSITION\":0,\"JOINTS_0\":0}}"), "joints or weights of another count"},
        {mesh(tri_pos + ",\"targets\":[{\"POSITION\":1}]}"), "a morph target of another count"},
        {mesh(tri_pos + ",\"indices\":7}"), "bad indices"},
        {mesh(tri_pos + ",\"indices\":99}"), "bad indices"},
        {mesh(tri_pos + ",\"indices\":4}"), "an index past the vertices"},
        {mesh("{\"attributes\":{\"POSITION\":1}"), "malformed JSON"},
        {mesh("{\"attributes\":{\"POSITION\":6}}"), "an unindexed primitive not in triangles"},
        {nodes + ",\"images\":[{\"bufferView\":99}]", "an image's bufferView"},
        {nodes + ",\"images\":[{\"mimeType\":\"image/png\"}]", "an image without data"},
        {nodes + ",\"images\":[{\"uri\":\"data:image/png;base64\"}]", "a bad data uri"},
        {nodes + ",\"skins\":[{\"joints\":[]}]", "a skin without joints"},
        {nodes + ",\"skins\":[{}]", "a skin without joints"},
        {nodes + ",\"skins\":[{\"joints\":[2]}]", "a skin joint that is not a node"},
        {nodes + ",\"skins\":[{\"joints\":[null]}]", "a skin joint that is not a node"},
        {nodes + ",\"skins\":[{\"joints\":[0,1],\"inverseBindMatrices\":5}]", "inverse bind matrices of another count"},
        {anim("\"extras\":{\"events\":[[1,2]]}"), "an animation event that is not [type, frame, arg]"},
        {anim("\"extras\":{\"events\":{}}"), "an animation event that is not [type, frame, arg]"},
        {anim("\"channels\":[{\"sampler\":0,\"target\":{\"node\":2,\"path\":\"rotation\"}}]" + samp), "an animation channel on no node"},
        {anim("\"channels\":[{\"sampler\":0,\"target\":{\"node\":1,\"path\":\"rotation\"}}]"), "an animation channel without its sampler"},
        {anim("\"channels\":[{\"sampler\":0,\"target\":{\"node\":1,\"path\":\"rotation\"}}],\"samplers\":[{\"output\":6}]"), "an animation sampler without times"},
        {anim("\"channels\":[{\"sampler\":0,\"target\":{\"node\":1,\"path\":\"weights\"}}],\"samplers\":[{\"input\":7,\"output\":0}]"), "morph weights of another count"},
        {anim("\"channels\":[{\"sampler\":0,\"target\":{\"node\":1,\"path\":\"rotation\"}}],\"samplers\":[{\"input\":7,\"output\":0}]"), "an animation sampler's values of another count"},
        {anim("\"channels\":[{\"sampler\":0,\"target\":{\"node\":1,\"path\":\"translation\"}}],\"samplers\":[{\"input\":3,\"output\":0}]"), "an animation's times out of order"},
        {anim("\"channels\":[{\"sampler\":0,\"target\":{\"node\":1,\"path\":\"rotation\"}}],\"samplers\":[{\"input\":8,\"output\":6}]"), "an animation's times out of order"},
        {anim("\"channels\":[{\"sampler\":0,\"target\":{\"node\":1,\"path\":\"rotation\"}}],\"samplers\":[{\"input\":9,\"output\":6}]"), "an animation's times out of order"},
        // indices past the int range are indices all the same, of nothing
        {mesh(tri_pos + ",\"indices\":4294967296}"), "bad indices"},
        {anim("\"channels\":[{\"sampler\":0,\"target\":{\"node\":4294967297,\"path\":\"rotation\"}}]" + samp), "an animation channel on no node"},
        {anim("\"channels\":[{\"sampler\":4294967296,\"target\":{\"node\":1,\"path\":\"rotation\"}}]" + samp), "an animation channel without its sampler"},
    };
    for (const auto &c : cases) {
        // The writer is built from again for every case, with the same accessors and other
        // members.
        read_result r(w.build(c.members));
        EXPECT_FALSE(r.ok) << c.members;
        EXPECT_STREQ(r.err, c.msg) << c.members;
        // The destructor still frees the record after a failed read, so it must be left in a state
        // that can be freed.
        EXPECT_EQ(r.g.node_count, 0) << "the record is left zeroed";
        EXPECT_EQ(r.g.node, nullptr);
    }
    // Messages of the container and of a buffer not in the file.
    struct { std::vector<u8> file; const char *msg; } files[] = {
        {{}, ""},
        {glb_container("{\"buffers\":[{\"uri\":\"a.bin\"}]}", {}), "an external buffer: only the .glb's own binary chunk is read"},
        // Refusals that name their true reason: a buffer inside the file's JSON, an extension
        // the file requires, a sparse accessor (which read as its base alone would draw wrong).
        {glb_container("{\"buffers\":[{\"uri\":\"data:application/octet-stream;base64,AAAA\"}]}", {}),
         "a buffer in a data: URI: only the .glb's own binary chunk is read"},
        {glb_container("{\"extensionsRequired\":[\"KHR_texture_transform\"],\"extensionsUsed\":[\"KHR_texture_transform\"]}", {}),
         "it requires the extension KHR_texture_transform, which is not read"},
        {glb_container("{\"accessors\":[{\"count\":3,\"type\":\"VEC3\",\"componentType\":5126,\"sparse\":{\"count\":1}}],"
                       "\"meshes\":[{\"primitives\":[{\"attributes\":{\"POSITION\":0}}]}]}", {}),
         "a sparse accessor (0): sparse accessors are not read"},
        {glb_container("{\"buffers\":[{},{}]}", {}), "more than one buffer"},
        {glb_container("[1]", {}), "malformed JSON"},
        {glb_container("{\"a\":[1,]}", {}), "malformed JSON"},
        {std::vector<u8>(19, 0), "not a glTF 2.0 binary"},
        // Entries of a few bytes of text each that would take a hundred times the file in memory.
        {glb_container("{\"images\":[" + repeat("{},", 300000) + "{}]}", {}),
         "a model that needs more memory than its file's size allows"},
        {glb_container("{\"a\":[" + repeat("0,", MIVO_GLTF_MAX_VALUES) + "0]}", {}),
         "a JSON chunk of more values than a model holds"},
    };
    // Replaces the empty first entry of the table. 19 bytes is one short of the 12-byte header
    // plus the 8-byte head of the first chunk.
    std::vector<u8> short_file = glb_container("{}", {});
    short_file.resize(19);
    files[0] = {short_file, "not a glTF 2.0 binary"};
    for (const auto &f : files) {
        read_result r(f.file);
        EXPECT_FALSE(r.ok);
        EXPECT_STREQ(r.err, f.msg);
    }
}

TEST(Gltf, Container)
{
    const std::vector<u8> good = glb_sample_dancer();
    // Cut at every length: a clean failure or (past the last chunk) a success, never a crash.
    for (size_t len = 0; len < good.size(); len++) {
        // A copy of exactly `len` bytes, so that a read past the cut leaves the allocation, where
        // a memory checker can see it. The header still states the full length. The complete file
        // is not among the lengths tried, so each one must fail with a message.
        std::vector<u8> cut(good.begin(), good.begin() + (long)len);
        read_result r(cut);
        EXPECT_FALSE(r.ok) << len;
        EXPECT_NE(r.err[0], '\0') << len;
    }
    std::vector<u8> f = glb_container("{}", {});
    // Byte 4 is the low byte of the version, after the four bytes of magic. The total length is at
    // 8, the first chunk's length at 12, its type at 16 and its data at 20; the edits below aim at
    // these offsets.
    f[4] = 1;
    EXPECT_STREQ(read_result(f).err, "not a glTF 2.0 binary");
    f = glb_container("{}", {});
    wr32(&f[8], 16);  // a walked length under 20
    EXPECT_STREQ(read_result(f).err, "no JSON chunk");
    f = glb_container("{}", {});
    f[16] = 'X';  // the only chunk is of another type
    EXPECT_STREQ(read_result(f).err, "no JSON chunk");
    f = glb_container("{}", {});
    // The JSON text padded to 4 bytes and the empty BIN chunk's 8 leave 12 bytes after the chunk's
    // head, so 13 is the smallest length that runs over.
    wr32(&f[12], 13);  // a chunk longer than what follows (the empty BIN chunk is 8 bytes)
    EXPECT_STREQ(read_result(f).err, "a truncated chunk");
    f = glb_container("{}", {});
    wr32(&f[8], 1u << 30);  // a header length past the file: walked to the file's end
    EXPECT_TRUE(read_result(f).ok);

    // The BIN chunk before the JSON one, and a second JSON chunk after, which is ignored.
    glb_writer w;
    const int p = w.floats({0, 0, 0, 1, 0, 0, 0, 1, 0}, "VEC3");
    const std::vector<u8> normal = w.build(",\"meshes\":[{\"primitives\":[{\"attributes\":{\"POSITION\":" + n(p) + "}}]}]");
    const u32 json_len = rd32(&normal[12]);
    // The 12-byte header is kept, then the two chunks are copied in reverse. The JSON chunk spans
    // bytes 12 to 20 + json_len, its own head included, and the BIN chunk is the rest.
    std::vector<u8> swapped(normal.begin(), normal.begin() + 12);
    swapped.insert(swapped.end(), normal.begin() + 20 + json_len, normal.end());
    swapped.insert(swapped.end(), normal.begin() + 12, normal.begin() + 20 + json_len);
    // The extra chunk holds `[]`, whose root is not an object. Were it read in place of the first
    // JSON chunk, the file would be refused as malformed.
    swapped.insert(swapped.end(), {4, 0, 0, 0, 'J', 'S', 'O', 'N', '[', ']', ' ', ' '});
    // Twelve bytes were added, so the header's length is rewritten; with the old one the last
    // chunk would lie outside the stated file.
    wr32(&swapped[8], (u32)swapped.size());
    read_result r(swapped);
    ASSERT_TRUE(r.ok) << r.err;
    // x of the second vertex. It is 1 only if both chunks were found by type, not by place.
    EXPECT_FLOAT_EQ(r.g.mesh[0].primitive[0].pos[3], 1);
}

TEST(Gltf, AccessorsAndNodes)
{
    // An accessor whose bound overflows 32 bits (a stride of 2^30 times 5 elements) reads as
    // absent, and so does one of an unknown type; a sparse one is refused by name.
    glb_writer w;
    const f32 nine[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    w.view(nine, sizeof nine);
    // The last of 5 elements starts at 4 * 2^30 = 2^32, which wraps to 0 in 32 bits. The end would
    // then come out as 12 and seem to fit the view's 36 bytes.
    w.views.push_back("{\"buffer\":0,\"byteLength\":36,\"byteStride\":1073741824}");
    w.accessors.push_back("{\"bufferView\":1,\"componentType\":5126,\"count\":5,\"type\":\"VEC3\"}");
    w.accessors.push_back("{\"bufferView\":0,\"componentType\":5126,\"count\":3,\"type\":\"VEC3\",\"sparse\":{}}");
    w.accessors.push_back("{\"bufferView\":0,\"componentType\":5126,\"count\":3,\"type\":\"MAT3\"}");
    // 4 + 36 = 40 bytes, past the 36 of the view. The next accessor has no view at all, and the
    // last, number 5, is sound and used further down.
    w.accessors.push_back("{\"bufferView\":0,\"componentType\":5126,\"count\":3,\"type\":\"VEC3\",\"byteOffset\":4}");
    w.accessors.push_back("{\"componentType\":5126,\"count\":3,\"type\":\"VEC3\"}");
    w.accessors.push_back("{\"bufferView\":0,\"componentType\":5126,\"count\":3,\"type\":\"VEC3\"}");
    // Each build contains all six accessors, the sparse one included, yet it is named only when
    // the primitive uses it; accessor 5 reads well beside it later.
    for (int a = 0; a < 5; a++) {
        read_result r(w.build(",\"meshes\":[{\"primitives\":[{\"attributes\":{\"POSITION\":" + n(a) + "}}]}]"));
        EXPECT_STREQ(r.err, a == 1 ? "a sparse accessor (1): sparse accessors are not read"
                                   : "a primitive without readable positions") << a;
    }
    // Names cut to 63 bytes with escapes decoded; the matrix wins over TRS; rotation defaults.
    const std::string long_name(80, 'x');
    // One file for many lenient rules: short, mistyped or surplus members are filled with
    // defaults, cut or dropped, and the read still succeeds.
    read_result r(w.build(",\"nodes\":[{\"name\":\"" + long_name + "\"},{\"name\":\"a\\u00e9b\","
                          "\"matrix\":[1,0,0,0,0,1,0,0,0,0,1,0,7,8,9,1],\"rotation\":[0,1,0,0]},"
                          "{\"rotation\":[0.5],\"scale\":[3],\"weights\":[0.5,\"x\"]},{\"rotation\":7}],"
                          "\"meshes\":[{\"primitives\":[{\"attributes\":{\"POSITION\":5},\"mode\":0}]}],"
                          "\"animations\":[{\"extras\":{\"hold\":0,\"sync\":[1,2,3,4,5,6,7,8,9,10,11,12,"
                          "13,14,15,16,17,18,19,20],\"events\":[" + [] {
                              std::string e;
                              // Forty events of the form [i, 1, 70000], more than the 32 that are
                              // kept, with an argument too large for 16 bits.
                              for (int i = 0; i < 40; i++) e += (i ? ",[" : "[") + n(i) + ",1,70000]";
                              return e;
                          }() + "]},\"channels\":[{\"target\":{\"path\":\"rotation\"}},"
                          "{\"target\":{\"node\":-1,\"path\":\"rotation\"}},{\"target\":{\"node\":0,\"path\":\"bend\"}},"
                          "{\"target\":{\"node\":-3e9,\"path\":\"rotation\"}}]}]"));
    ASSERT_TRUE(r.ok) << r.err;
    EXPECT_EQ(strlen(r.g.node[0].name), 63u);
    // The escaped character is outside ASCII and becomes a single question mark.
    EXPECT_STREQ(r.g.node[1].name, "a?b");
    // Taken from element 14 of the matrix. The rotation given beside it is ignored, so r reads as
    // the identity 0, 0, 0, 1.
    EXPECT_FLOAT_EQ(r.g.node[1].t[2], 9);
    EXPECT_FLOAT_EQ(r.g.node[1].r[1], 0);
    EXPECT_FLOAT_EQ(r.g.node[1].r[3], 1);
    const f32 *q = r.g.node[2].r;
    // An array that is too short fills its front and keeps the defaults behind: [0.5] gives 0.5,
    // 0, 0, 1, and the scale [3] gives 3, 1, 1.
    EXPECT_EQ(q[0], 0.5f);
    EXPECT_EQ(q[3], 1);
    EXPECT_EQ(r.g.node[2].s[1], 1);
    EXPECT_EQ(r.g.node[2].s[0], 3);
    EXPECT_EQ(r.g.node[2].weights[1], 0);
    EXPECT_EQ(r.g.node[3].r[3], 1);
    EXPECT_EQ(r.g.mesh[0].primitive[0].index_count, 0) << "points have no index list";
    const mivo_gltf_animation &a = r.g.animation[0];
    EXPECT_EQ(a.hold, 0);
    EXPECT_EQ(a.no_wrap, -1);
    EXPECT_EQ(a.sync_count, 16);
    EXPECT_EQ(a.event_count, 32);
    // The argument keeps its low 16 bits: 70000 - 65536 = 4464.
    EXPECT_EQ(a.event[31][2], 70000 & 0xFFFF);
    // None of these channels has a sampler either, so they must be dropped before the sampler is
    // looked for, or the read would fail. A node number past the last node is an error instead, as
    // EveryMessage shows.
    EXPECT_EQ(a.channel_count, 0) << "channels without a node, on a negative one or on another path are dropped";
    EXPECT_EQ(a.duration, 0);
    ASSERT_EQ(r.g.scene_root_count, 4) << "without scenes every parentless node is a root";

    // Scene roots are taken as listed, out of range or not numbers (-1) included: their users
    // check them.
    read_result sc(w.build(",\"nodes\":[{}],\"scene\":1,\"scenes\":[{},{\"nodes\":[0,99,\"x\"]}]"));
    ASSERT_TRUE(sc.ok) << sc.err;
    ASSERT_EQ(sc.g.scene_root_count, 3);
    EXPECT_EQ(sc.g.scene_root[1], 99);
    EXPECT_EQ(sc.g.scene_root[2], -1);

    // A data URI decoded; an external URI kept.
    read_result im(w.build(",\"images\":[{\"uri\":\"data:application/octet-stream;base64,SGVs bG8=\"},"
                           "{\"uri\":\"tex\\/a.png\"}]"));
    ASSERT_TRUE(im.ok) << im.err;
    // The space inside the base64 text is skipped: eight characters with one of padding give five
    // bytes.
    ASSERT_EQ(im.g.image[0].size, 5u);
    EXPECT_EQ(memcmp(im.g.image[0].data, "Hello", 5), 0);
    EXPECT_STREQ(im.g.image[1].uri, "tex/a.png");
    // An external picture is not loaded: the record has its path, with the escaped slash decoded,
    // and no data.
    EXPECT_EQ(im.g.image[1].data, nullptr);
}

TEST(Gltf, Sampling)
{
    // The last two keys share the time 1, a span of length zero. The sample at 5 lies past both
    // and must give the last key, 50.
    f32 times[3] = {0, 1, 1};
    f32 vals[9] = {0, 0, 0, 10, 20, 30, 50, 50, 50};
    // The fields are node, path, interpolation, number of keys, values per key, times and values.
    // The channel borrows the local arrays, which must outlive it.
    mivo_gltf_channel c{0, MIVO_GLTF_TRANSLATION, MIVO_GLTF_LINEAR, 3, 3, times, vals};
    f32 out[4];
    mivo_gltf_sample(&c, 0.5f, out);
    EXPECT_FLOAT_EQ(out[1], 10);
    mivo_gltf_sample(&c, -1, out);
    EXPECT_FLOAT_EQ(out[2], 0);
    mivo_gltf_sample(&c, 5, out);
    EXPECT_FLOAT_EQ(out[0], 50);
    // A step holds the earlier key right up to the next one, so 0.99 still gives 0.
    c.interp = MIVO_GLTF_STEP;
    mivo_gltf_sample(&c, 0.99f, out);
    EXPECT_FLOAT_EQ(out[0], 0);
    // Rotations: before the first key the first key normalised; between keys of a negative
    // dot product the shorter way (towards the negated second key).
    f32 qt[2] = {0, 1};
    // The first key has length 2, so a result of 1 shows that the sample was normalised even
    // though nothing was interpolated.
    f32 qv[8] = {0, 0, 0, 2, 0, 0, 0, -1};
    mivo_gltf_channel rc{0, MIVO_GLTF_ROTATION, MIVO_GLTF_LINEAR, 2, 4, qt, qv};
    mivo_gltf_sample(&rc, -1, out);
    EXPECT_FLOAT_EQ(out[3], 1);
    // A quaternion and its negative are the same turn. Blended without the flip, the halfway point
    // would be 135 degrees the other way; with it, z is sin 22.5 and w is cos 22.5 degrees.
    f32 qv2[8] = {0, 0, 0, 1, 0, 0, -0.7071068f, -0.7071068f};  // +90 degrees about z, negated
    rc.value = qv2;
    mivo_gltf_sample(&rc, 0.5f, out);
    EXPECT_NEAR(out[2], 0.3826834f, 1e-5) << "45 degrees the short way";
    EXPECT_NEAR(out[3], 0.9238795f, 1e-5);
    // Cubic: the middle group at the keys, Hermite between.
    f32 ct[2] = {0, 2};
    // Key 0 has value 1 and out-tangent 3, key 1 has in-tangent 0 and value 5. The unused outer
    // tangents are zero.
    f32 cv[18] = {0, 0, 0, 1, 1, 1, 3, 3, 3, 0, 0, 0, 5, 5, 5, 0, 0, 0};
    mivo_gltf_channel cc{0, MIVO_GLTF_SCALE, MIVO_GLTF_CUBIC, 2, 3, ct, cv};
    mivo_gltf_sample(&cc, 0, out);
    EXPECT_FLOAT_EQ(out[0], 1);
    mivo_gltf_sample(&cc, 1, out);
    // u 0.5: h00 0.5, h10 0.125, h01 0.5, h11 -0.125; dt 2.
    EXPECT_FLOAT_EQ(out[0], 0.5f * 1 + 0.125f * 2 * 3 + 0.5f * 5);
    f32 m[16];
    const f32 t[3] = {1, 2, 3}, s[3] = {2, 2, 2}, qz[4] = {0, 0, 0.7071068f, 0.7071068f};
    mivo_gltf_trs_matrix(m, t, qz, s);
    // Columns hold the turned and scaled axes: x now points along y, and y along negative x at
    // element 4. The translation in 12 to 14 comes after both and stays unscaled.
    EXPECT_NEAR(m[1], 2, 1e-5);   // x axis to y, scaled 2
    EXPECT_NEAR(m[4], -2, 1e-5);
    EXPECT_EQ(m[14], 3);
    EXPECT_EQ(m[15], 1);
}
