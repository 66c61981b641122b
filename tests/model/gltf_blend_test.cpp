// A glTF face whose material blends (alphaMode BLEND) drawn over a known background in software,
// through OpenGL (Mesa's llvmpipe under Xvfb; skipped without a display) and through Vulkan
// (Mesa's lavapipe with the validation layer; skipped without a loader), in every depth mode:
// each covered pixel is the face's colour over the background by the base colour's alpha; an
// opaque material's face covers whole.
#include "fixtures/glb_writer.h"
#include "fixtures/vk_loader.h"
#include "gfx/gfx_vk.h"
#include "model/back_ends.h"
#include "model/emit_fixture.h"
#include "model/gltf_dancer.h"
#include "model/gltf_static.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

using namespace emit_fixture;

namespace {

constexpr u32 BACKGROUND = 0x102030;
constexpr u8 TEXEL[3] = {198, 41, 123};  // red, green, blue

// A textured double-sided square 200 units wide at depth 384, where an identity view puts it on
// the screen's middle from (156, 28) to (356, 228), with one material of the given alpha mode and
// base colour alpha.
std::vector<u8> square_glb(const char *mode, f32 alpha) {
    glb_writer w;
    const int pos = w.floats({-100, -100, 384, 100, -100, 384, 100, 100, 384, -100, 100, 384}, "VEC3",
                             ",\"min\":[-100,-100,384],\"max\":[100,100,384]");
    const int uv = w.floats({0, 0, 1, 0, 1, 1, 0, 1}, "VEC2");
    const int idx = w.u16s({0, 1, 2, 0, 2, 3}, "SCALAR");
    char factor[64];
    snprintf(factor, sizeof factor, "[1,1,1,%g]", (double)alpha);
    return w.build(",\"scene\":0,\"scenes\":[{\"nodes\":[0]}],\"nodes\":[{\"name\":\"square\",\"mesh\":0}],"
                   "\"meshes\":[{\"primitives\":[{\"attributes\":{\"POSITION\":" + std::to_string(pos) +
                   ",\"TEXCOORD_0\":" + std::to_string(uv) + "},\"indices\":" + std::to_string(idx) +
                   ",\"material\":0}]}],\"materials\":[{\"pbrMetallicRoughness\":{\"baseColorFactor\":" + factor +
                   ",\"baseColorTexture\":{\"index\":0}},\"alphaMode\":\"" + mode +
                   "\",\"doubleSided\":true}],\"textures\":[{\"source\":0}],\"images\":[{\"uri\":\"a.png\"}]");
}

struct square_case {
    const char *mode;
    f32 alpha;
    int cover;  // the coverage out of 255
};
const square_case CASES[] = {{"BLEND", 0.5f, 128}, {"BLEND", 0.25f, 64}, {"OPAQUE", 0.5f, 255}};

// The background's channel under the texel's by cover, rounded.
int expected(int sh, int cover) {
    const int b = (int)(BACKGROUND >> sh) & 255, f = TEXEL[2 - sh / 8];
    return (b * (255 - cover) + f * cover + 127) / 255;
}

// Pixels inside the square (x + 512 y), away from its edges.
const int SAMPLED[] = {128 * 512 + 200, 128 * 512 + 312, 60 * 512 + 300, 200 * 512 + 210};

// The mesh, posed by the emitter, drawn unlit over the background: the picture's pixels.
const u32 *drawn(emitter &e, const mivo_mesh *m, const mivo_face_texmap &tm) {
    mivo_gfx_begin(e.r, BACKGROUND);
    mivo_emit_mesh(e.em, e.r, m, e.pose.data(), &tm, &e.proj, false, nullptr, e.llm, 0);
    mivo_gfx_end(e.r);
    return mivo_gfx_pixels(e.r);
}

// Each case drawn through the attached back end in each depth mode: the number of failed checks,
// reported on the error stream.
int squares_on(const char *what, const attach_fn &attach) {
    int failed = 0;
    for (const square_case &c : CASES) {
        const std::vector<u8> file = square_glb(c.mode, c.alpha);
        mivo_gltf g{};
        char err[160] = "";
        if (!mivo_gltf_read(&g, file.data(), file.size(), err, sizeof err)) return fprintf(stderr, "%s\n", err), 1;
        std::unique_ptr<mivo_mesh> m(new mivo_mesh{});
        const int tim[] = {0}, tw[] = {4}, th[] = {4};
        const bool built = mivo_mesh_from_gltf(m.get(), &g, 1, tim, tw, th, err, sizeof err);
        mivo_gltf_free(&g);
        if (!built) return fprintf(stderr, "%s\n", err), 1;
        for (int depth : {MIVO_DEPTH_SORT, MIVO_DEPTH_BUFFER, MIVO_DEPTH_DANCERS, MIVO_DEPTH_SCENE}) {
            emitter e;
            attach(e.r, true);
            mivo_gfx_set_depth_mode(e.r, (mivo_depth_mode)depth);
            e.pose_under(m.get(), mat_identity());
            mivo_texture t{};
            t.w = t.h = 4, t.direct = true;
            t.rgba = (u8 *)mivo_alloc(4 * 4 * 4);
            for (int i = 0; i < 16; i++) {
                for (int k = 0; k < 3; k++) t.rgba[i * 4 + k] = TEXEL[k];
                t.rgba[i * 4 + 3] = 255;
            }
            const u32 id = mivo_gfx_upload_texture(e.r, &t);
            mivo_texture_free(&t);
            mivo_face_texmap tm{};
            tm.tim_count = 1, tm.tim_texture = &id;
            const u32 *px = drawn(e, m.get(), tm);
            int off = 0;
            for (int xy : SAMPLED)
                for (int sh = 0; sh < 24; sh += 8)
                    off = std::max(off, std::abs((int)((px[xy] >> sh) & 255) - expected(sh, c.cover)));
            const bool outside = (px[20 * 512 + 20] & 0xFFFFFF) == BACKGROUND;
            fprintf(stderr, "%s, %s %.2f, depth mode %d: %06x, off by %d%s\n", what, c.mode, (double)c.alpha, depth,
                    px[128 * 512 + 200] & 0xFFFFFF, off, outside ? "" : ", the background changed");
            failed += !(off <= 2 && outside);
            mivo_gfx_free_texture(e.r, id);
            attach(e.r, false);
        }
        mivo_mesh_free(m.get());
    }
    return failed;
}

// An untextured square of base colour rgb (0..1) in the same place, opaque.
std::vector<u8> plain_square_glb(const f32 rgb[3]) {
    glb_writer w;
    const int pos = w.floats({-100, -100, 384, 100, -100, 384, 100, 100, 384, -100, 100, 384}, "VEC3",
                             ",\"min\":[-100,-100,384],\"max\":[100,100,384]");
    const int idx = w.u16s({0, 1, 2, 0, 2, 3}, "SCALAR");
    char factor[96];
    snprintf(factor, sizeof factor, "[%g,%g,%g,1]", (double)rgb[0], (double)rgb[1], (double)rgb[2]);
    return w.build(",\"scene\":0,\"scenes\":[{\"nodes\":[0]}],\"nodes\":[{\"name\":\"square\",\"mesh\":0}],"
                   "\"meshes\":[{\"primitives\":[{\"attributes\":{\"POSITION\":" + std::to_string(pos) +
                   "},\"indices\":" + std::to_string(idx) + ",\"material\":0}]}],\"materials\":[{\"pbrMetallicRoughness\":"
                   "{\"baseColorFactor\":" + factor + "},\"doubleSided\":true}]");
}

// The untextured square drawn through the attached back end: the number of its sampled pixels
// more than a step off the authored colour (0..1 over 0..255), reported on the error stream.
int plain_square_on(const char *what, const attach_fn &attach) {
    const f32 rgb[3] = {0.3f, 0.55f, 0.95f};  // the demo dancer's blue
    const std::vector<u8> file = plain_square_glb(rgb);
    mivo_gltf g{};
    char err[160] = "";
    if (!mivo_gltf_read(&g, file.data(), file.size(), err, sizeof err)) return fprintf(stderr, "%s\n", err), 1;
    std::unique_ptr<mivo_mesh> m(new mivo_mesh{});
    const bool built = mivo_mesh_from_gltf(m.get(), &g, 1, nullptr, nullptr, nullptr, err, sizeof err);
    mivo_gltf_free(&g);
    if (!built) return fprintf(stderr, "%s\n", err), 1;
    emitter e;
    attach(e.r, true);
    e.pose_under(m.get(), mat_identity());
    const u32 *px = drawn(e, m.get(), mivo_face_texmap{});
    int off = 0;
    for (int xy : SAMPLED)
        for (int k = 0; k < 3; k++)
            off += std::abs((int)((px[xy] >> (8 * k)) & 255) - (int)std::lround(rgb[2 - k] * 255.0f)) > 1;
    fprintf(stderr, "%s: the untextured square %06x for the authored %02lx%02lx%02lx\n", what, px[128 * 512 + 200] & 0xFFFFFF,
            std::lround(rgb[0] * 255.0f), std::lround(rgb[1] * 255.0f), std::lround(rgb[2] * 255.0f));
    attach(e.r, false);
    mivo_mesh_free(m.get());
    return off;
}

}  // namespace

TEST(GltfBlend, AnUntexturedFaceShowsItsBaseColourInSoftware) {
    EXPECT_EQ(plain_square_on("software", [](mivo_renderer *, bool) {}), 0);
}

TEST(GltfBlend, AnUntexturedFaceShowsItsBaseColourOnOpenGL) {
    auto run = [] { return on_opengl([](const attach_fn &attach) { return plain_square_on("OpenGL", attach); }); };
    EXPECT_EXIT(_exit(run() ? 1 : 0), ::testing::ExitedWithCode(0), "");
}

TEST(GltfBlend, CoversByTheBaseColourAlphaInSoftware) {
    EXPECT_EQ(squares_on("software", [](mivo_renderer *, bool) {}), 0);
}

TEST(GltfBlend, CoversByTheBaseColourAlphaOnOpenGL) {
    // In a child that leaves without the exit-time leak check: the checker does not survive
    // stopping the display driver's threads under load.
    auto run = [] { return on_opengl([](const attach_fn &attach) { return squares_on("OpenGL", attach); }); };
    EXPECT_EXIT(_exit(run() ? 1 : 0), ::testing::ExitedWithCode(0), "");
}

TEST(GltfBlend, CoversByTheBaseColourAlphaOnVulkan) {
    // In a child too: a loader made in this process would hold a display connection that later
    // tests' OpenGL children inherit, and the second of them would find it out of step.
    auto run = [] {
        VK_QUIET();
        if (!vk_test_loader().ok()) return 0;
        char err[256];
        mivo_vk *v = mivo_vk_create(vk_test_loader().getproc, nullptr, 0, 512, 256, err, sizeof err);
        if (!v) return strstr(err, "no device") ? 0 : (fprintf(stderr, "%s\n", err), 1);
        int failed = squares_on("Vulkan", [v](mivo_renderer *r, bool on) { mivo_gfx_attach_vk(r, on ? v : nullptr); });
        mivo_vk_destroy(v);
        const std::string m = vk_layer_log_of_program().messages();
        if (!m.empty()) fprintf(stderr, "the validation layer: %s\n", m.substr(0, 4000).c_str());
        return failed + !m.empty();
    };
    EXPECT_EXIT(_exit(run() ? 1 : 0), ::testing::ExitedWithCode(0), "");
}
