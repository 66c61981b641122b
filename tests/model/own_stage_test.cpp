// glTF models in a round: the static mesh (node order, points nodes, unlit colours, limits),
// pictures by percent-decoded URI kept inside the model's folder, two glTF bodies in actors,
// and an own stage (glTF mesh, PNG pictures, camera, animation, WAV and FLAC sounds made by
// Python's wave and the flac tool) loaded without disc data. Drawing them through the scene pass
// is checked with that pass.
#include "model/gltf_static.h"
#include "model/own_stage.h"

#include "fixtures/glb_writer.h"
#include "fixtures/log_lines.h"
#include "fixtures/oracle.h"
#include "fixtures/temp_dir.h"
#include "format/sound.h"
#include "gfx/gfx.h"
#include "model/scene.h"
#include "pack/png.h"
#include "script/content.h"
#include "script/script.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

// base (a plain triangle) with children points_lamps (the same triangle as points) and lamp (a
// textured, half-red, blended triangle at y 2, moved by "sway" to y 3 over 0.5 s).
std::vector<u8> stage_glb(const std::string &uri, f32 sway_end = 0.5f) {
    // Both meshes share one position and one index accessor, and only the lamp's primitive adds
    // texture coordinates and a material. Vertex 2 is (0, 1, 0) with coordinates (0, 1), the
    // corner the tests follow through unit scale and picture size.
    glb_writer w;
    const int pos = w.floats({0, 0, 0, 1, 0, 0, 0, 1, 0}, "VEC3", ",\"min\":[0,0,0],\"max\":[1,1,0]");
    const int uv = w.floats({0, 0, 1, 0, 0, 1}, "VEC2");
    const int idx = w.u16s({0, 1, 2}, "SCALAR");
    // The last key time is also written as the accessor's max, so a longer sway_end keeps the two
    // in step: 150 gives times 0 and 150 and a max of 150.000000.
    const int t = w.floats({0, sway_end}, "SCALAR", ",\"min\":[0],\"max\":[" + std::to_string(sway_end) + "]");
    const int v = w.floats({0, 2, 0, 0, 3, 0}, "VEC3");
    const std::string p = std::to_string(pos), i = std::to_string(idx);
    return w.build(
        ",\"scene\":0,\"scenes\":[{\"nodes\":[0]}],\"nodes\":[{\"name\":\"base\",\"mesh\":0,\"children\":[1,2]},"
        "{\"name\":\"points_lamps\",\"mesh\":0},{\"name\":\"lamp\",\"mesh\":1,\"translation\":[0,2,0]}],"
        "\"meshes\":[{\"primitives\":[{\"attributes\":{\"POSITION\":" + p + "},\"indices\":" + i + "}]},"
        "{\"primitives\":[{\"attributes\":{\"POSITION\":" + p + ",\"TEXCOORD_0\":" + std::to_string(uv) +
        "},\"indices\":" + i + ",\"material\":0}]}],"
        "\"materials\":[{\"pbrMetallicRoughness\":{\"baseColorFactor\":[0.5,1,1,1],\"baseColorTexture\":{\"index\":0}},"
        "\"alphaMode\":\"BLEND\"}],\"textures\":[{\"source\":0}],\"images\":[{\"uri\":\"" + uri + "\"}],"
        "\"animations\":[{\"name\":\"sway\",\"channels\":[{\"sampler\":0,\"target\":{\"node\":2,\"path\":\"translation\"}}],"
        "\"samplers\":[{\"input\":" + std::to_string(t) + ",\"output\":" + std::to_string(v) + "}]}]");
}

// A chain of n nodes under one root (roots: node 0), or n roots when `flat`.
std::vector<u8> chain_glb(int n) {
    // Each node but the last names the next one as its child, so n = 3 gives n0, n1, n2 one below
    // the other. With node 0 as the only root, all n nodes belong to the scene.
    std::string nodes;
    for (int k = 0; k < n; k++)
        nodes += std::string(k ? "," : "") + "{\"name\":\"n" + std::to_string(k) + "\"" +
                 (k + 1 < n ? ",\"children\":[" + std::to_string(k + 1) + "]" : "") + "}";
    return glb_writer().build(",\"scene\":0,\"scenes\":[{\"nodes\":[0]}],\"nodes\":[" + nodes + "]");
}

// A w x h picture with all four channels of each pixel at 200. The encoder hands back a buffer the
// caller owns, so the bytes are copied into the vector before mivo_free.
std::vector<u8> png(u32 w, u32 h) {
    std::vector<u8> px(w * h * 4, 200);
    size_t len = 0;
    u8 *p = mivo_png_encode(px.data(), w, h, 4, &len);
    std::vector<u8> out(p, p + len);
    mivo_free(p);
    return out;
}

// Keeps a parsed glTF for the length of a test and frees it even when the read failed. The tests
// pass a temporary vector that is gone once r is declared, so g is used without the file's bytes.
// Don't copy the struct: both copies would call mivo_gltf_free.
struct read_glb {
    mivo_gltf g{};
    bool ok;
    char err[160] = "";
    explicit read_glb(const std::vector<u8> &f) { ok = mivo_gltf_read(&g, f.data(), f.size(), err, sizeof err); }
    ~read_glb() { mivo_gltf_free(&g); }
};

// The mesh starts zeroed, so the destructor can hand it to mivo_mesh_free also after a refused
// conversion. The free runs before the unique_ptr deletes the struct itself.
struct mesh_box {
    std::unique_ptr<mivo_mesh> m{new mivo_mesh()};
    ~mesh_box() { mivo_mesh_free(m.get()); }
};

}  // namespace

// Follows one small scene through the conversion at 100 units to the glTF unit. Nodes keep their
// glTF order here: 0 is base, 1 points_lamps, 2 lamp.
TEST(GltfStatic, NodesPointsFacesAndColours) {
    read_glb r(stage_glb("a.png"));
    ASSERT_TRUE(r.ok) << r.err;
    mesh_box b;
    // One entry for each glTF image: image 0 becomes texture 7, 16 wide and 8 high. The size is
    // needed because a face's coordinates are stored in pixels, not in the file's 0 to 1.
    const int tim[] = {7}, w[] = {16}, h[] = {8};
    char err[128] = "";
    ASSERT_TRUE(mivo_mesh_from_gltf(b.m.get(), &r.g, 100, tim, w, h, err, sizeof err)) << err;
    const mivo_mesh &m = *b.m;
    ASSERT_EQ(m.node_count, 3);
    EXPECT_EQ(m.nodes[0].type, MIVO_NODE_GEOMETRY);
    EXPECT_EQ(m.nodes[1].type, MIVO_NODE_POINTS);
    EXPECT_EQ(m.nodes[2].parent, 0);
    // The lamp's translation of y 2 times the unit 100; column 3 of the matrix holds the
    // translation.
    EXPECT_FLOAT_EQ(m.nodes[2].world.m[1][3], 200.0f);
    ASSERT_EQ(m.native_face_count, 2);  // the points node's triangle is not a face
    EXPECT_EQ(m.native_point_count[1], 3);
    // Points of all nodes share one array, and a node's own run begins at native_point_first. The
    // third of this run is vertex (0, 1, 0), scaled to y 100.
    EXPECT_EQ(m.native_points[m.native_point_first[1] + 2].y, 100);
    // Faces come in node order, and the points node adds none, so face 1 belongs to node 2.
    const mivo_native_face &plain = m.native_faces[0], &lamp = m.native_faces[1];
    EXPECT_FLOAT_EQ(plain.local[1].y, 100.0f);  // corners i0, i2, i1
    EXPECT_EQ(plain.rgb[0], 255);               // no colours, no material, no picture: white
    EXPECT_EQ(plain.tim, -1);
    EXPECT_EQ(plain.abr, -1);
    EXPECT_EQ(plain.shade[0], -1);
    EXPECT_EQ(lamp.node, 2);
    // A textured face counts 128 as full colour, so the factors 0.5 and 1 become 64 and 128. The
    // untextured base above has 255 for white, and alpha below also runs to 255.
    EXPECT_EQ(lamp.rgb[0], 64);
    EXPECT_EQ(lamp.rgb[1], 128);
    EXPECT_EQ(lamp.abr, MIVO_ABR_COVER);  // BLEND: over what is behind, by the base colour's alpha
    EXPECT_EQ(lamp.alpha, 255);
    EXPECT_EQ(lamp.tim, 7);
    EXPECT_FLOAT_EQ(lamp.v[1], 8.0f);  // corner 1 is vertex 2 at t 1, times the height
}

// The limits are tried on both sides: 128 nodes pass and 129 are refused. 1025 nodes give the
// message about the file's nodes, not the one about the scene, so that limit is reported first.
TEST(GltfStatic, Limits) {
    struct row {
        int nodes;
        const char *err;
    };
    // An empty err stands for a conversion that must succeed; the same field gives the expected
    // result and the expected text.
    for (const row &c : {row{128, ""}, row{129, "more than 128 nodes in the scene"}, row{1025, "more than 1024 glTF nodes"}}) {
        read_glb r(chain_glb(c.nodes));
        ASSERT_TRUE(r.ok) << r.err;
        mesh_box b;
        char err[128] = "";
        // No picture tables are needed, as these chains have no images.
        EXPECT_EQ(mivo_mesh_from_gltf(b.m.get(), &r.g, 1, nullptr, nullptr, nullptr, err, sizeof err), !c.err[0]);
        EXPECT_STREQ(err, c.err) << c.nodes;
        int ord[200];
        // The order stops at 128 entries for all three chains, although ord has room for 200 and
        // two of the chains are longer. In a chain the parent comes before its child, so entry 127
        // is node 127.
        EXPECT_EQ(mivo_mesh_gltf_order(&r.g, ord, 200), 128);
        EXPECT_EQ(ord[127], 127);
    }
    // The scene's root is node 5 but the file has only node 0. Such a file still reads; the
    // conversion is what refuses it, because no root is left to start from.
    read_glb none(glb_writer().build(",\"scene\":0,\"scenes\":[{\"nodes\":[5]}],\"nodes\":[{\"name\":\"a\"}]"));
    ASSERT_TRUE(none.ok) << none.err;
    mesh_box b;
    char err[128] = "";
    EXPECT_FALSE(mivo_mesh_from_gltf(b.m.get(), &none.g, 1, nullptr, nullptr, nullptr, err, sizeof err));
    EXPECT_STREQ(err, "no nodes in the scene");
}

// The model's folder is model/, and secret.png lies one level above it. The file does exist, so
// the rows that climb to it with dots can't pass just because nothing was there to read.
TEST(GltfStatic, PicturesByUriStayInTheModelsFolder) {
    temp_dir t;
    ASSERT_TRUE(write_text_made(t.file("model/a b.png"), "spaced"));
    ASSERT_TRUE(write_text_made(t.file("model/sub/c.png"), "below"));
    ASSERT_TRUE(write_text_made(t.file("secret.png"), "outside"));
    struct row {
        const char *uri, *bytes;
    };
    // Dots are allowed while the path stays inside: sub/../sub/c.png goes down, back and down
    // again. sub/../../secret.png goes one level above the start and is refused. %2e%2e is two
    // dots once decoded, so the folder rule must hold for the decoded path. A scheme and a cut-off
    // escape are refused as well.
    const row rows[] = {{"a%20b.png", "spaced"}, {"sub/../sub/c.png", "below"}, {"../secret.png", nullptr},
                        {"%2e%2e/secret.png", nullptr}, {"sub/../../secret.png", nullptr},
                        {"file:secret.png", nullptr}, {"bad%2", nullptr}};
    for (const row &c : rows) {
        read_glb r(stage_glb(c.uri));
        ASSERT_TRUE(r.ok) << r.err;
        blob b{};
        bool got = mivo_gltf_image_bytes(&r.g, 0, t.file("model").c_str(), &b);
        EXPECT_EQ(got, c.bytes != nullptr) << c.uri;
        if (got && c.bytes) {
            // The string is built from pointer and size, as the picture's bytes are not a C
            // string.
            EXPECT_EQ(std::string((const char *)b.data, b.size), c.bytes) << c.uri;
        }
        // Runs for refused rows too; b was zeroed before the call.
        blob_free(&b);
    }
}

// Loads the same file into two actors with one setup and one definition, and expects each actor to
// get its own mesh, node map and animations, which are then freed one by one.
TEST(GltfBody, TwoBodiesInActors) {
    temp_dir t;
    ASSERT_TRUE(write_file_bytes(t.file("d.glb"), glb_sample_dancer()));
    mivo_renderer *r = mivo_gfx_create(64, 64);
    ASSERT_TRUE(r);
    mivo_battle_setup s{};
    s.r = r;
    std::unique_ptr<mivo_char_def> d(new mivo_char_def());
    snprintf(d->code, sizeof d->code, "DEE");
    d->model_unit = 100;
    // The sample's animation is clip05_x in lower case, so this name finds nothing and must be
    // logged. Clip 60 below names walk exactly and gives no such line.
    snprintf(d->clip_anim[5], sizeof d->clip_anim[5], "CLIP05_x");  // exact names only
    snprintf(d->clip_anim[60], sizeof d->clip_anim[60], "walk");
    std::unique_ptr<mivo_actor> a[2] = {std::unique_ptr<mivo_actor>(new mivo_actor()),
                                        std::unique_ptr<mivo_actor>(new mivo_actor())};
    // Marks the place in the log, so that logged_since returns only what the loads below write.
    u32 first = mivo_log_count();
    char err[160];
    for (auto &actor : a) {
        ASSERT_TRUE(mivo_setup_load_gltf_body(&s, actor.get(), d.get(), t.file("d.glb").c_str(), err, sizeof err)) << err;
        EXPECT_EQ(actor->mesh.node_count, 3);
        EXPECT_EQ(actor->node_map_count, 3);
        ASSERT_TRUE(actor->node_map);
        EXPECT_EQ(actor->node_map[2], 2);
        EXPECT_GT(actor->anim.clip_count, 0);
        EXPECT_EQ(actor->gltf_tex_count, 0);  // the sample's picture is a bare signature: no size
    }
    std::string log = logged_since(first);
    EXPECT_NE(log.find("glTF dancer DEE: no animation CLIP05_x for clip 5"), std::string::npos) << log;
    EXPECT_NE(log.find("d.glb image 0: a picture whose size cannot be told: not used"), std::string::npos) << log;
    // a[0] still holds its first body when this load fails; the loop below then frees it once,
    // like the other actor.
    EXPECT_FALSE(mivo_setup_load_gltf_body(&s, a[0].get(), d.get(), t.file("none.glb").c_str(), err, sizeof err));
    EXPECT_EQ(std::string(err), "cannot read " + t.file("none.glb"));
    // The glTF part, the mesh and the animations have a free function each. All of it is done
    // while the renderer in s still exists.
    for (auto &actor : a) {
        mivo_setup_free_gltf_body(&s, actor.get());
        mivo_mesh_free(&actor->mesh);
        mivo_anim_free(&actor->anim);
    }
    mivo_gfx_destroy(r);
}

namespace {

// A one-triangle glTF body (its mesh on node "hips") with `count` textures, texture i showing
// image i of `images` (the images array's entries, their views made with w).
std::vector<u8> body_glb(glb_writer &w, const std::string &images, int count) {
    // The accessors go into the same writer that already holds the pictures' views, so the view
    // numbers inside `images` stay right; build comes last. count has to equal the number of
    // entries in `images`, since texture i names source i.
    const int pos = w.floats({0, 0, 0, 1, 0, 0, 0, 1, 0}, "VEC3", ",\"min\":[0,0,0],\"max\":[1,1,0]");
    const int idx = w.u16s({0, 1, 2}, "SCALAR");
    std::string textures;
    for (int i = 0; i < count; i++) textures += std::string(i ? "," : "") + "{\"source\":" + std::to_string(i) + "}";
    return w.build(
        ",\"scene\":0,\"scenes\":[{\"nodes\":[0]}],\"nodes\":[{\"name\":\"hips\",\"mesh\":0}],"
        "\"meshes\":[{\"primitives\":[{\"attributes\":{\"POSITION\":" + std::to_string(pos) + "},\"indices\":" +
        std::to_string(idx) + "}]}],\"textures\":[" + textures + "],\"images\":[" + images + "]");
}

// A glTF body of dancer `code` loaded into one actor on a renderer of its own.
struct body_load {
    // The renderer is made first because the constructor puts it into s. Definition and actor
    // start zeroed, so a test sets no more than it needs.
    mivo_renderer *r = mivo_gfx_create(64, 64);
    mivo_battle_setup s{};
    std::unique_ptr<mivo_char_def> d{new mivo_char_def()};
    std::unique_ptr<mivo_actor> a{new mivo_actor()};
    char err[160] = "";
    explicit body_load(const char *code) {
        s.r = r;
        snprintf(d->code, sizeof d->code, "%s", code);
    }
    bool load(const std::string &path) {
        return mivo_setup_load_gltf_body(&s, a.get(), d.get(), path.c_str(), err, sizeof err);
    }
    // Also runs after a test has freed the body itself, so mivo_setup_free_gltf_body gets called
    // twice on one actor there. The renderer goes last, after the body that was loaded with it.
    ~body_load() {
        mivo_setup_free_gltf_body(&s, a.get());
        mivo_mesh_free(&a->mesh);
        mivo_anim_free(&a->anim);
        mivo_gfx_destroy(r);
    }
};

}  // namespace

// Four pictures more than an actor has places for must not fail the load: the first sixteen are
// kept and the rest cost a single log line.
TEST(GltfBody, TwentyPicturesGiveSixteenTextures) {
    glb_writer w;
    std::string images;
    for (int i = 0; i < 20; i++) {
        std::vector<u8> p = png(2, 2);
        // w.view stores the encoded picture in the glb's own binary data and returns the number
        // the image entry refers to, so this model needs no files beside it.
        images += std::string(i ? "," : "") + "{\"bufferView\":" + std::to_string(w.view(p.data(), p.size())) +
                  ",\"mimeType\":\"image/png\"}";
    }
    temp_dir t;
    ASSERT_TRUE(write_file_bytes(t.file("many.glb"), body_glb(w, images, 20)));
    body_load b("MANY");
    u32 first = mivo_log_count();
    ASSERT_TRUE(b.load(t.file("many.glb"))) << b.err;
    EXPECT_EQ(b.a->gltf_tex_count, MIVO_ACTOR_GLTF_TEX);
    std::string log = logged_since(first);
    size_t at = log.find("glTF dancer MANY: more than 16 images");
    EXPECT_NE(at, std::string::npos) << log;
    // The words searched for begin 18 characters into the line found above, after "glTF dancer
    // MANY: ". Starting 20 in skips that first match, so a hit would mean a second line.
    EXPECT_EQ(log.find("more than 16 images", at + 20), std::string::npos) << log;  // once
    mivo_setup_free_gltf_body(&b.s, b.a.get());
    EXPECT_EQ(b.a->gltf_tex_count, 0);
}

// One picture named sixteen times by a dancer, past the largest side the renderer takes: each is
// refused by its header, before it is decoded, with a line naming the file.
TEST(GltfBody, PicturesPastTheRenderersSideAreRefusedUndecoded) {
    glb_writer w;
    std::string images;
    // All sixteen entries name one file, looked up beside the glb. Each is still judged by itself,
    // which is why the log line checked below is for image 15, the last.
    for (int i = 0; i < 16; i++) images += std::string(i ? "," : "") + "{\"uri\":\"wide.png\"}";
    temp_dir t;
    ASSERT_TRUE(write_file_bytes(t.file("wide.glb"), body_glb(w, images, 16)));
    // One pixel over the limit on one side only, 4097 x 1, so the refusal comes from the side and
    // not from the number of pixels.
    ASSERT_TRUE(write_file_bytes(t.file("wide.png"), png(MIVO_GFX_PICTURE_SIDE + 1, 1)));
    body_load b("WIDE");
    u32 first = mivo_log_count();
    ASSERT_TRUE(b.load(t.file("wide.glb"))) << b.err;
    EXPECT_EQ(b.a->gltf_tex_count, 0);
    // A picture refused for its side takes nothing from the round's budget of pixels.
    EXPECT_EQ(b.s.picture_pixels, 0u);
    std::string log = logged_since(first);
    EXPECT_NE(log.find("glTF dancer WIDE: " + t.file("wide.glb") + " image 15: a picture of 4097 x 1 is past the "
                       "largest the renderer takes (4096 a side): not used"),
              std::string::npos)
        << log;
    // This text would come from a failed decode; its absence shows the pictures were turned away
    // before that step.
    EXPECT_EQ(log.find("not a readable"), std::string::npos) << log;
}

// The pictures of one round's load share one budget of pixels, judged by their headers: what
// passes it is refused with a line naming the file, and so is a picture whose header tells no
// size.
TEST(GltfStatic, PicturesOfARoundShareOneBudgetOfPixels) {
    // Rewrites the size in a real 1 x 1 PNG. Width stands at bytes 16 to 19 and height at 20 to
    // 23, high byte first: 4096 is written as 00 00 10 00. The checksum is left as it was, so the
    // result serves only code that reads the header.
    auto header = [](u32 w, u32 h) {
        std::vector<u8> p = png(1, 1);
        for (int k = 0; k < 4; k++) p[16 + k] = (u8)(w >> (24 - 8 * k)), p[20 + k] = (u8)(h >> (24 - 8 * k));
        return p;
    };
    mivo_battle_setup s{};
    const std::vector<u8> side = header(MIVO_GFX_PICTURE_SIDE, MIVO_GFX_PICTURE_SIDE), small = header(2, 2);
    // 67108864 / (4096 * 4096) = 4 pictures of the largest size, with no remainder. The loop
    // therefore fills the budget exactly.
    const u64 fit = MIVO_SETUP_PICTURE_PIXELS / ((u64)MIVO_GFX_PICTURE_SIDE * MIVO_GFX_PICTURE_SIDE);
    for (u64 i = 0; i < fit; i++) EXPECT_TRUE(mivo_setup_picture_allowed(&s, side.data(), side.size(), "big.png")) << i;
    u32 first = mivo_log_count();
    EXPECT_FALSE(mivo_setup_picture_allowed(&s, side.data(), side.size(), "big.png"));
    // Even 4 more pixels are too many once the budget is full.
    EXPECT_FALSE(mivo_setup_picture_allowed(&s, small.data(), small.size(), "small.png"));
    std::string log = logged_since(first);
    EXPECT_NE(log.find("small.png: a picture of 2 x 2 would pass the 67108864 pixels a round's pictures may take"),
              std::string::npos)
        << log;
    // The two refused pictures were not counted; the total stays at what the four accepted ones
    // took.
    EXPECT_EQ(s.picture_pixels, MIVO_SETUP_PICTURE_PIXELS);
    const u8 junk[] = {1, 2, 3};
    s.picture_pixels = 0;
    first = mivo_log_count();
    EXPECT_FALSE(mivo_setup_picture_allowed(&s, junk, sizeof junk, "junk")) << "a size that cannot be told";
    EXPECT_NE(logged_since(first).find("junk: a picture whose size cannot be told: not used"), std::string::npos);
    EXPECT_EQ(s.picture_pixels, 0u);
    s.picture_pixels = 0;  // the next round's load
    EXPECT_TRUE(mivo_setup_picture_allowed(&s, small.data(), small.size(), "small.png"));
}

// Loads one definition with every kind of content and some entries that can't be used, then reuses
// the setup for a long animation, for definitions that must fail, and for a stage whose picture
// table is full.
TEST(OwnStage, LoadsMeshPicturesCameraAnimationAndSounds) {
    temp_dir t;
    ASSERT_TRUE(write_file_bytes(t.file("st/stage.glb"), stage_glb("tex%20a.png")));
    ASSERT_TRUE(write_file_bytes(t.file("st/tex a.png"), png(4, 4)));
    ASSERT_TRUE(write_file_bytes(t.file("st/p1.png"), png(8, 2)));
    ASSERT_TRUE(write_file_bytes(t.file("st/p2.png"), png(2, 8)));
    ASSERT_TRUE(write_file_bytes(t.file("st/long.glb"), stage_glb("tex%20a.png", 150)));
    // Sounds: a stereo 16-bit WAVE, a mono one the flac tool encodes, an 8-bit and a 0 Hz WAVE.
    const char *py = R"PY(
import sys, wave, struct
d = sys.argv[1]
def put(name, ch, width, rate, frames):
    w = wave.open(d + '/' + name, 'wb'); w.setnchannels(ch); w.setsampwidth(width); w.setframerate(rate)
    w.writeframes(frames); w.close()
put('a.wav', 2, 2, 22050, struct.pack('<6h', 100, 301, -5, -6, 7, 8))
put('m.wav', 1, 2, 11025, struct.pack('<4h', 1, -2, 3, -4))
put('b8.wav', 1, 1, 8000, bytes([1, 2, 3]))
data = bytearray(open(d + '/m.wav', 'rb').read()); data[24:28] = struct.pack('<I', 0)
open(d + '/zero.wav', 'wb').write(data)
)PY";
    // The script must run before flac, which encodes its m.wav. zero.wav is m.wav with the sample
    // rate, bytes 24 to 27 of the header, set to 0.
    oracle_result made = run_tool({"python3", "-c", py, t.file("st")});
    ASSERT_TRUE(made.ok) << made.error;
    oracle_result fl = run_tool({"flac", "-s", "-f", "-o", t.file("st/b.flac"), t.file("st/m.wav")});
    ASSERT_TRUE(fl.ok) << fl.error;
    // none.png is not on disk, and b8.wav and zero.wav are in forms the loader refuses. The stage
    // still has to load with the two pictures and two sounds that remain.
    ASSERT_TRUE(write_text_made(
        t.file("st/defs.lua"),
        "return {\n"
        " OWN = { mesh = 'stage.glb', unit = 100, animation = 'sway', images = { 'p1.png', 'p2.png', 'none.png' },\n"
        "   camera = { { records = { {0, 100, 200, 0, 0, 0}, {0, 100, 300, 0, 0, 0} } } },\n"
        "   sounds = { { cue = 1, file = 'a.wav' }, { cue = 2, file = 'b.flac', volume = 64 },\n"
        "              { cue = 3, file = 'b8.wav' }, { cue = 4, file = 'zero.wav' } } },\n"
        " LONG = { mesh = 'long.glb' },\n"
        " BARE = { images = { 'p1.png' } },\n"
        "}\n"));
    // Points the loader at this definition file, so it has to be set before the first load.
    setenv("MIVO_CUSTOM_STAGES", t.file("st/defs.lua").c_str(), 1);
    mivo_script *sc = mivo_script_create(nullptr, 0);
    lua_State *L = mivo_script_state(sc);
    mivo_renderer *r = mivo_gfx_create(64, 64);
    std::unique_ptr<mivo_stage> st(new mivo_stage());
    mivo_sound_bank bank{};
    mivo_battle_setup s{};
    s.r = r;
    s.stage = st.get();
    s.sound_bank = &bank;

    u32 first = mivo_log_count();
    ASSERT_TRUE(mivo_setup_load_own_stage_in(&s, L, "OWN")) << s.load_error << logged_since(first);
    EXPECT_EQ(st->tim_count, 3);  // two of the definition's pictures, then the glTF's own
    EXPECT_EQ(st->custom_tim0, 0);
    EXPECT_EQ(st->mesh.node_count, 3);
    // p1.png and p2.png take places 0 and 1, so the glTF's image 0 becomes texture 2. Its picture
    // is 4 high, which makes t 1 a coordinate of 4 below.
    EXPECT_EQ(st->mesh.native_faces[1].tim, 2);
    EXPECT_FLOAT_EQ(st->mesh.native_faces[1].v[1], 4.0f);
    EXPECT_TRUE(st->has_cam);
    // The animation is sampled at 30 keys a second, plus one for the end.
    EXPECT_EQ(st->clip.keys, 16);  // 0.5 s: 15 + 1
    EXPECT_EQ(st->clip.nodes, 3);
    // Matrices are stored key by key with all nodes of a key together: key * 3 nodes + node. Key
    // 15 of the lamp is entry 47, at the end of the sway, y 3 times 100.
    EXPECT_FLOAT_EQ(st->clip.local[15 * 3 + 2].m[1][3], 300.0f);
    EXPECT_FLOAT_EQ(st->clip.local[0 * 3 + 2].m[1][3], 200.0f);
    ASSERT_EQ(bank.count, 2);
    EXPECT_EQ(bank.sounds[0].frames, 3u);
    EXPECT_EQ(bank.sounds[0].pcm[0], 200);   // (100 + 301) / 2
    EXPECT_EQ(bank.sounds[0].pcm[1], -5);    // (-5 + -6) / 2 truncates toward zero
    EXPECT_EQ(bank.sounds[0].rate, 22050u);
    EXPECT_STREQ(bank.sounds[1].name, "b.flac");
    EXPECT_EQ(bank.sounds[1].pcm[1], -2);    // mono duplicated, mixed back
    EXPECT_EQ(bank.cues[1].cue, 2);
    EXPECT_EQ(bank.cues[1].volume, 64);
    std::string log = logged_since(first);
    EXPECT_NE(log.find("stage OWN: image " + t.file("st/none.png") + " is not a readable PNG or JPEG"), std::string::npos) << log;
    EXPECT_NE(log.find("OWN: sound " + t.file("st/b8.wav") + " is neither"), std::string::npos) << log;
    EXPECT_NE(log.find("OWN: sound " + t.file("st/zero.wav") + " is neither"), std::string::npos) << log;

    // A 150 s animation is cut to 120 s.
    mivo_stage_free(st.get());
    EXPECT_TRUE(mivo_setup_load_own_stage_in(&s, L, "LONG"));
    // 120 s * 30 + 1 keys.
    EXPECT_EQ(st->clip.keys, 3601);
    EXPECT_FLOAT_EQ(st->clip.duration, 120.0f);

    mivo_stage_free(st.get());
    first = mivo_log_count();
    EXPECT_FALSE(mivo_setup_load_own_stage_in(&s, L, "BARE"));
    // load_error holds only the short message; the reason is in the log. A name with no definition
    // at all gets a different message below.
    EXPECT_STREQ(s.load_error, "STAGE BARE DOES NOT LOAD");
    EXPECT_NE(logged_since(first).find("stage BARE: neither a mesh nor a geometry function"), std::string::npos);
    EXPECT_FALSE(mivo_setup_load_own_stage_in(&s, L, "GONE"));
    EXPECT_STREQ(s.load_error, "NO DEFINITION OF STAGE GONE");

    // Over a disc stage that already has all its pictures: the glTF's own picture is left out.
    std::unique_ptr<mivo_stage> disc(new mivo_stage());
    // Only the count is set, which is enough to leave no free place for another picture.
    disc->tim_count = MIVO_STAGE_TIMS;
    s.stage = disc.get();
    first = mivo_log_count();
    EXPECT_TRUE(mivo_setup_apply_custom_stage_in(&s, L, "OWN"));
    EXPECT_EQ(disc->custom_tim0, MIVO_STAGE_TIMS);
    // A picture that finds no place does not fail the stage: the lamp's face stays and is left
    // without a texture.
    EXPECT_EQ(disc->mesh.native_faces[1].tim, -1);
    EXPECT_NE(logged_since(first).find("custom stage OWN: more than 32 TIMs"), std::string::npos);
    mivo_stage_free(disc.get());

    // The textures go back through the renderer, so this comes before the stage is freed and the
    // renderer destroyed.
    for (int i = 0; i < st->tim_count; i++) mivo_gfx_free_texture(r, st->tim_texture[i]);
    mivo_stage_free(st.get());
    mivo_sound_bank_free(&bank);
    mivo_gfx_destroy(r);
    mivo_script_destroy(sc);
}

// A stage mesh the round refuses is named by its file, and the mod check's reading of the same
// file gives the same file and reason: a scene past the nodes a stage holds, a file no glTF.
TEST(OwnStage, ARefusedMeshIsNamedByItsFileAsTheCheckNamesIt) {
    temp_dir t;
    // One node more than a stage mesh may have; ok.glb below has exactly 128 and passes.
    ASSERT_TRUE(write_file_bytes(t.file("st/big.glb"), chain_glb(129)));
    ASSERT_TRUE(write_text_made(t.file("st/text.glb"), "not a model\n"));
    ASSERT_TRUE(write_text_made(t.file("st/defs.lua"), "return { BIG = { mesh = 'big.glb' }, TEXT = { mesh = 'text.glb' } }\n"));
    setenv("MIVO_CUSTOM_STAGES", t.file("st/defs.lua").c_str(), 1);
    mivo_script *sc = mivo_script_create(nullptr, 0);
    mivo_renderer *r = mivo_gfx_create(64, 64);
    std::unique_ptr<mivo_stage> st(new mivo_stage());
    mivo_battle_setup s{};
    s.r = r;
    s.stage = st.get();
    const struct {
        const char *code, *file, *reason;
    } rows[] = {{"BIG", "st/big.glb", "more than 128 nodes in the scene"}, {"TEXT", "st/text.glb", "not a glTF 2.0 binary"}};
    for (const auto &row : rows) {
        const std::string said = t.file(row.file) + ": ";
        const u32 first = mivo_log_count();
        EXPECT_FALSE(mivo_setup_load_own_stage_in(&s, mivo_script_state(sc), row.code));
        const std::string log = logged_since(first);
        EXPECT_NE(log.find(std::string("custom stage ") + row.code + ": " + said), std::string::npos) << log;
        char why[1200] = "";
        EXPECT_FALSE(mivo_stage_mesh_check(t.file(row.file).c_str(), 1000, why, sizeof why));
        // The text must begin with the path, then the reason. As the log has to contain this same
        // text whole, any change of wording must reach both the check and the load.
        EXPECT_EQ(std::string(why).rfind(said, 0), 0u) << why;
        EXPECT_NE(std::string(why).find(row.reason), std::string::npos) << why;
        EXPECT_NE(log.find(why), std::string::npos) << "the check and the round differ: " << why << "\n" << log;
        // The same stage serves the next row, so whatever the refused load left in it is released
        // first.
        mivo_stage_free(st.get());
    }
    char why[1200] = "";
    ASSERT_TRUE(write_file_bytes(t.file("st/ok.glb"), chain_glb(128)));
    EXPECT_TRUE(mivo_stage_mesh_check(t.file("st/ok.glb").c_str(), 1000, why, sizeof why)) << why;
    // Keeps this test's definitions from being picked up by tests that run later in the same
    // process.
    unsetenv("MIVO_CUSTOM_STAGES");
    mivo_gfx_destroy(r);
    mivo_script_destroy(sc);
}
