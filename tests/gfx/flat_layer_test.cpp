// The flat layer: the software layer (1920 x 1080 over a 512 x 256 scene, and sizes changing
// every frame) against a plain nearest-scaling reference of the finished scene with the layer's
// rectangles and polygons drawn over it; rectangles before the end under the polygons and after
// it over them; the picture kept out; begin after the end; the GPU flat stream; the HUD's rectangles
// on each GPU back end against software at window scales that are not whole.
#include "fixtures/gl_context.h"
#include "fixtures/vk_loader.h"
#include "gfx/gfx_gl.h"
#include "gfx/gfx_private.h"
#include "gfx/gfx_vk.h"
#include "gfx/gpu_draw.h"
#include "pack/png.h"
#include "util/pool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>
#include <unistd.h>

namespace {

struct renderer {
    mivo_renderer *r;
    renderer(int w, int h) : r(mivo_gfx_create(w, h)) {}
    ~renderer() { mivo_gfx_destroy(r); }
};

mivo_poly tri(f32 x, f32 y, f32 s, u8 c, s32 depth) {
    mivo_poly p{};
    p.nverts = 3;
    p.x[0] = x, p.y[0] = y, p.x[1] = x + s, p.y[1] = y + s / 3, p.x[2] = x + s / 4, p.y[2] = y + s;
    mivo_poly_flat(&p, c, (u8)(255 - c), (u8)(c / 2), depth);
    p.r[1] = 10;  // Gouraud, so the scene is not flat blocks
    p.double_sided = true;
    return p;
}

// The scene: a few overlapping triangles over a clear colour.
void draw_scene(mivo_renderer *r, int seed) {
    for (int i = 0; i < 12; i++) {
        mivo_poly p = tri((f32)((i * 41 + seed * 13) % 460), (f32)((i * 23 + seed * 7) % 200), 30 + (f32)(i % 5) * 9,
                          (u8)(i * 20), 100 + i);
        mivo_gfx_submit(r, &p);
    }
}

// What the layer must hold: the finished scene scaled by nearest sampling at pixel centres.
std::vector<u32> nearest(const u32 *scene, int W, int H, int fw, int fh) {
    std::vector<u32> out((size_t)fw * fh);
    for (int j = 0; j < fh; j++)
        for (int i = 0; i < fw; i++)
            out[(size_t)j * fw + i] = scene[(size_t)((2 * j + 1) * H / (2 * fh)) * W + (2 * i + 1) * W / (2 * fw)];
    return out;
}

// A scene frame with the layer open but empty, then a check against the reference.
void scene_frame_matches(mivo_renderer *r, int fw, int fh, int seed) {
    mivo_gfx_set_flat_layer(r, fw, fh);
    mivo_gfx_begin(r, 0xFF102030);
    draw_scene(r, seed);
    EXPECT_TRUE(mivo_gfx_flat_begin(r));
    mivo_gfx_flat_end(r);
    mivo_gfx_end(r);
    int w = 0, h = 0;
    const u32 *flat = mivo_gfx_present_pixels(r, &w, &h);
    ASSERT_EQ(w, fw);
    ASSERT_EQ(h, fh);
    std::vector<u32> want = nearest(mivo_gfx_pixels(r), r->width, r->height, fw, fh);
    for (size_t i = 0; i < want.size(); i++)
        ASSERT_EQ(flat[i], want[i]) << "pixel " << i % fw << "," << i / fw << " of " << fw << "x" << fh;
}

TEST(FlatLayer, FullHdLayerIsTheSceneScaledByNearestSampling) {
    renderer g(512, 256);
    scene_frame_matches(g.r, 1920, 1080, 1);
}

// The layer with its scene, rectangles and polygons, as a committed picture
// (MIVO_GOLDEN_REFRESH=1 rewrites it).
TEST(FlatLayer, FullHdLayerMatchesTheGoldenPicture) {
    renderer g(512, 256);
    mivo_renderer *r = g.r;
    mivo_gfx_set_flat_layer(r, 1920, 1080);
    mivo_gfx_begin(r, 0xFF203040);
    draw_scene(r, 5);
    mivo_gfx_flat_begin(r);
    mivo_gfx_draw_rect(r, 10, 10, 120, 20, 0x404040);
    for (int i = 0; i < 6; i++) {
        mivo_poly p = tri(20 + 70 * (f32)i, 150, 40, (u8)(40 * i), 0);
        mivo_gfx_submit(r, &p);
    }
    mivo_gfx_flat_end(r);
    mivo_gfx_end(r);
    mivo_gfx_draw_rect(r, 400, 200, 50, 30, 0xE0E0E0);
    int w, h;
    const u32 *f = mivo_gfx_present_pixels(r, &w, &h);
    ASSERT_EQ(w, 1920);
    std::vector<u8> rgb((size_t)w * h * 3);
    for (size_t i = 0; i < (size_t)w * h; i++)
        rgb[i * 3] = (u8)(f[i] >> 16), rgb[i * 3 + 1] = (u8)(f[i] >> 8), rgb[i * 3 + 2] = (u8)f[i];
    std::string path = std::string(MIVO_SOURCE_DIR) + "/tests/gfx/golden/flat_layer.png";
    const char *refresh = getenv("MIVO_GOLDEN_REFRESH");
    if (refresh && *refresh == '1') {
        size_t n = 0;
        u8 *png = mivo_png_encode(rgb.data(), (u32)w, (u32)h, 3, &n);
        ASSERT_NE(png, nullptr);
        std::ofstream(path, std::ios::binary).write((const char *)png, (std::streamsize)n);
        mivo_free(png);
        GTEST_SKIP() << "golden picture rewritten";
    }
    std::ifstream in(path, std::ios::binary);
    ASSERT_TRUE(in) << path;
    std::stringstream bytes;
    bytes << in.rdbuf();
    std::string data = bytes.str();
    mivo_image img{};
    ASSERT_TRUE(mivo_png_decode((const u8 *)data.data(), data.size(), &img));
    ASSERT_EQ(img.width, 1920u);
    ASSERT_EQ(img.channels, 3);
    EXPECT_EQ(memcmp(img.pixels, rgb.data(), rgb.size()), 0);
    mivo_free(img.pixels);
}

TEST(FlatLayer, ASizeChangingEveryFrame) {
    renderer g(512, 256);
    const int sizes[][2] = {{512, 256}, {640, 480}, {100, 37}, {1024, 512}, {513, 255}, {1, 1}};
    int seed = 0;
    for (auto &s : sizes) scene_frame_matches(g.r, s[0], s[1], seed++);
    // Turned off: the main framebuffer is presented again.
    mivo_gfx_set_flat_layer(g.r, 0, 5);
    EXPECT_FALSE(mivo_gfx_flat_layer(g.r));
    mivo_gfx_begin(g.r, 0);
    EXPECT_FALSE(mivo_gfx_flat_begin(g.r));
    mivo_gfx_end(g.r);
    int w, h;
    EXPECT_EQ(mivo_gfx_present_pixels(g.r, &w, &h), mivo_gfx_pixels(g.r));
    EXPECT_EQ(w, 512);
}

// Rectangles before the end lie under the layer's polygons, after it over them; the picture and
// a texture that does not exist are not drawn into the layer; a polygon in the layer is not
// drawn into the scene.
TEST(FlatLayer, RectanglesAroundThePolygons) {
    renderer g(64, 32);
    mivo_renderer *r = g.r;
    mivo_gfx_set_flat_layer(r, 128, 64);
    mivo_gfx_begin(r, 0xFF000000);
    ASSERT_TRUE(mivo_gfx_flat_begin(r));
    mivo_gfx_draw_rect(r, 0, 0, 32, 16, 0x0000FF);  // layer pixels 0..63 x 0..31
    mivo_poly p{};
    mivo_poly_quad(&p, 8, 4, 24, 12);
    mivo_poly_flat(&p, 0, 255, 0, 0);
    p.double_sided = true;
    mivo_gfx_submit(r, &p);
    mivo_poly pic = p;
    pic.texture = MIVO_TEX_PICTURE;
    mivo_gfx_submit(r, &pic);
    mivo_poly missing = p;
    missing.texture = 99;
    mivo_gfx_submit(r, &missing);
    mivo_gfx_flat_end(r);
    mivo_gfx_end(r);
    mivo_gfx_draw_rect(r, 20, 8, 8, 8, 0xFF0000);  // layer pixels 40..55 x 16..31
    int w, h;
    const u32 *f = mivo_gfx_present_pixels(r, &w, &h);
    ASSERT_EQ(w, 128);
    auto at = [&](int x, int y) { return f[(size_t)y * w + x] & 0xFFFFFF; };
    EXPECT_EQ(at(2, 2), 0x0000FFu);    // rectangle alone
    EXPECT_EQ(at(20, 10), 0x00FF00u);  // polygon over the early rectangle
    EXPECT_EQ(at(44, 20), 0xFF0000u);  // late rectangle over the polygon
    EXPECT_EQ(at(100, 50), 0u);        // the scene
    EXPECT_EQ(mivo_gfx_flat_begin(r), false) << "after the end";
    EXPECT_FALSE(r->flat_on);
    // Reading the main framebuffer bakes the layer at its size.
    const u32 *main = mivo_gfx_pixels(r);
    EXPECT_EQ(main[5 * 64 + 10] & 0xFFFFFF, 0x00FF00u);
    EXPECT_EQ(main[10 * 64 + 22] & 0xFFFFFF, 0xFF0000u);
    EXPECT_EQ(main[30 * 64 + 60] & 0xFFFFFF, 0u);
}

// The layer baked into the frame (by a read) leaves its masked polygons' marks to the next
// frame's begin to clear, whose masked polygons then draw as in any frame; and the bake draws the
// layer as it was presented: its masked polygons mark among themselves, not where the scene's
// masked polygons drew.
TEST(FlatLayer, ABakedLayersMaskMarksAreItsOwnAndGoWithTheFrame) {
    renderer g(16, 16);
    mivo_renderer *r = g.r;
    mivo_gfx_set_flat_layer(r, 32, 32);
    auto masked = [](u32 rgb) {
        mivo_poly p{};
        mivo_poly_quad(&p, 0, 0, 16, 16);
        mivo_poly_flat(&p, (u8)(rgb >> 16), (u8)(rgb >> 8), (u8)rgb, 10);
        p.double_sided = p.mask = true;
        return p;
    };
    // A frame's scene polygon (or none) and its layer's polygon (or none), both masked.
    auto frame = [&](u32 scene, u32 layer) {
        mivo_gfx_begin(r, 0);
        mivo_poly p = masked(scene), q = masked(layer);
        if (scene) mivo_gfx_submit(r, &p);
        if (layer) {
            EXPECT_TRUE(mivo_gfx_flat_begin(r));
            mivo_gfx_submit(r, &q);
            mivo_gfx_flat_end(r);
        }
        mivo_gfx_end(r);
        return mivo_gfx_pixels(r)[4 * 16 + 4] & 0xFFFFFF;  // the read bakes the layer
    };
    frame(0, 0xFF0000);
    EXPECT_EQ(frame(0x00FF00, 0), 0x00FF00u) << "the bake's marks held the next frame back";
    EXPECT_EQ(frame(0x0000FF, 0xFF0000), 0xFF0000u) << "the baked layer differs from the presented one";
}

TEST(FlatLayer, LayerOfTheFramebufferSizeCopiesTheScene) {
    renderer g(96, 40);
    scene_frame_matches(g.r, 96, 40, 3);
    EXPECT_EQ(memcmp(g.r->flat_fb, g.r->fb, 96 * 40 * 4), 0);
}

// The rasteriser's pool is sized for the larger of the scene and the layer, so that the scene's
// draw and the layer's do not each make a pool of their own size in every frame.
TEST(FlatLayer, OnePoolServesTheSceneAndTheLayer) {
    const char *env = getenv("MIVO_RASTER_THREADS");
    const std::string kept = env ? env : "";
    unsetenv("MIVO_RASTER_THREADS");
    const int procs = mivo_pool_processors();
    if (procs > 1) {
        renderer g(64, 32);
        mivo_gfx_set_flat_layer(g.r, 1920, 1080);
        mivo_poly p = tri(4, 4, 20, 200, 1);
        mivo_gfx_begin(g.r, 0);
        mivo_gfx_submit(g.r, &p);
        ASSERT_TRUE(mivo_gfx_flat_begin(g.r));
        mivo_gfx_submit(g.r, &p);
        mivo_gfx_flat_end(g.r);
        mivo_gfx_end(g.r);  // the layer's polygon drawn at 1920 x 1080
        ASSERT_NE(g.r->pool, nullptr);
        const int layer_threads = mivo_pool_threads(g.r->pool);
        EXPECT_EQ(layer_threads, std::min(procs, 16));  // 1920 x 1080 wants 16 threads of 131072 pixels
        mivo_pool *pool = g.r->pool;
        mivo_gfx_begin(g.r, 0);
        mivo_gfx_submit(g.r, &p);
        mivo_gfx_end(g.r);  // the scene alone: 2048 pixels
        EXPECT_NE(mivo_gfx_pixels(g.r)[10 * 64 + 8] & 0xFFFFFF, 0u) << "the scene was drawn";
        EXPECT_EQ(g.r->pool, pool) << "the scene's draw kept the pool";
        EXPECT_EQ(mivo_pool_threads(g.r->pool), layer_threads);
    }
    if (!kept.empty()) setenv("MIVO_RASTER_THREADS", kept.c_str(), 1);
    if (procs < 2) GTEST_SKIP() << "one processor: one thread for every size";
}

// With a GPU back end the kept rectangles and polygons go to the flat stream.
TEST(FlatLayer, GpuFlatStream) {
    renderer g(64, 32);
    mivo_renderer *r = g.r;
    mivo_gpu gpu{};
    gpu.f.w = 64, gpu.f.h = 32;
    r->gpu = &gpu;
    mivo_gfx_set_flat_layer(r, 128, 64);
    mivo_gfx_begin(r, 0);
    mivo_gpu_frame_begin(&gpu.f, 0);
    ASSERT_TRUE(mivo_gfx_flat_begin(r));
    mivo_gfx_draw_rect(r, 1, 2, 3, 4, 0x112233);
    mivo_poly p = tri(5, 5, 10, 200, 0);
    mivo_gfx_submit(r, &p);
    mivo_gfx_flat_end(r);
    mivo_gfx_end(r);
    // The stream is in the layer's pixels (two a view unit here), where the vertex programs snap
    // corners to the sixteenth of a pixel software's rasteriser does.
    EXPECT_EQ(gpu.f.flat_st.vtx_count, 7u);
    EXPECT_EQ(gpu.f.flat_st.vtx[0].x, 2.0f);
    EXPECT_EQ(gpu.f.flat_st.vtx[4].x, 10.0f);
    EXPECT_EQ(gpu.f.fu_w, 128);
    EXPECT_EQ(gpu.f.st.vtx_count, 0u);
    r->gpu = nullptr;
    mivo_gpu_frame_free(&gpu.f);
}

// The layer's polygons are drawn in key order (farthest first) in every depth mode, also where
// the depth-buffer split keeps opaque work in submission order.
TEST(FlatLayer, KeptPolygonsFollowTheirKeys) {
    for (mivo_depth_mode mode : {MIVO_DEPTH_SORT, MIVO_DEPTH_BUFFER}) {
        renderer g(32, 32);
        mivo_renderer *r = g.r;
        mivo_gfx_set_depth_mode(r, mode);
        mivo_gfx_set_flat_layer(r, 64, 64);
        mivo_gfx_begin(r, 0);
        mivo_poly scene3d{};  // a 3D polygon outside the layer, so the split has work
        mivo_poly_quad(&scene3d, 20, 20, 30, 30);
        mivo_poly_flat(&scene3d, 9, 9, 9, 50);
        scene3d.double_sided = true;
        mivo_gfx_submit(r, &scene3d);
        mivo_gfx_flat_begin(r);
        mivo_poly near{}, far{};
        mivo_poly_quad(&near, 0, 0, 16, 16);
        near.double_sided = far.double_sided = true;
        far = near;
        mivo_poly_flat(&near, 255, 0, 0, 10);
        mivo_poly_flat(&far, 0, 0, 255, 1000);
        mivo_gfx_submit(r, &near);
        mivo_gfx_submit(r, &far);
        mivo_gfx_flat_end(r);
        mivo_gfx_end(r);
        int w, h;
        const u32 *f = mivo_gfx_present_pixels(r, &w, &h);
        ASSERT_EQ(w, 64);
        EXPECT_EQ(f[10 * 64 + 10] & 0xFFFFFF, 0xFF0000u) << "mode " << mode;
        EXPECT_EQ(f[50 * 64 + 50] & 0xFFFFFF, 0x090909u) << "mode " << mode;
    }
}

}  // namespace

namespace {

// Attaches a GPU back end to a renderer (true) or takes it off (false).
using attach_fn = std::function<void(mivo_renderer *, bool)>;

// The windows the HUD is compared in: scales of 2.5 and 3.75 pixels a unit, neither whole.
const struct {
    int w, h;
} HUD_WINDOWS[] = {{1280, 720}, {1920, 1080}};

// A window of w x h over the console's screen with a HUD of rectangles in the layer, some edges
// falling on pixel centres, some between, one a unit wide, and flat triangles whose corners fall
// between whole units: the finished picture, in software or through the back end `attach` puts on.
std::vector<u32> hud_picture(int w, int h, const attach_fn &attach) {
    renderer g(w, h);
    mivo_renderer *r = g.r;
    mivo_view v{};
    mivo_view_for(w, h, &v);
    mivo_gfx_set_view(r, v.view_w, v.view_h);
    mivo_gfx_set_view_y0(r, -v.y_shift);
    if (attach) attach(r, true);
    mivo_gfx_set_flat_layer(r, w, h);
    mivo_gfx_begin(r, 0xFF203040);
    draw_scene(r, 3);
    mivo_gfx_flat_begin(r);
    const int y0 = mivo_gfx_view_top(r);
    for (int i = 0; i < 24; i++)
        mivo_gfx_draw_rect(r, 3 + 21 * i, y0 + 5 + 11 * (i % 7), 1 + i % 9, 1 + i % 4, 0x101010u * (u32)(i % 15 + 1));
    // Flat triangles with corners between whole units, as a glyph or a marker placed by a
    // fraction has them.
    for (int i = 0; i < 60; i++) {
        mivo_poly p = tri(3.0f + 8.13f * (f32)i, (f32)y0 + 90.0f + 3.37f * (f32)(i % 13), 4.0f + (f32)(i % 5) * 0.71f,
                          (u8)(i * 4), 0);
        p.r[1] = p.r[0], p.g[1] = p.g[0], p.b[1] = p.b[0];
        mivo_gfx_submit(r, &p);
    }
    mivo_gfx_flat_end(r);
    mivo_gfx_end(r);
    std::vector<u32> px(mivo_gfx_pixels(r), mivo_gfx_pixels(r) + (size_t)w * h);
    for (u32 &c : px) c &= 0xFFFFFF;
    if (attach) attach(r, false);
    return px;
}

// The pixels where the HUD in a w x h window differs between software and the back end by more
// than a step in a channel (the scene under it is Gouraud shaded, which Vulkan rounds a level
// apart here and there, within the polygons' tolerance; a rectangle a pixel off is far more), told.
int hud_apart(const char *name, int w, int h, const attach_fn &attach) {
    const std::vector<u32> soft = hud_picture(w, h, nullptr), gpu = hud_picture(w, h, attach);
    int apart = 0;
    for (size_t i = 0; i < soft.size(); i++)
        for (int sh = 0; sh < 24; sh += 8)
            if (std::abs((int)((soft[i] >> sh) & 255) - (int)((gpu[i] >> sh) & 255)) > 1) {
                apart++;
                break;
            }
    fprintf(stderr, "%s at %dx%d: %d pixels apart from software\n", name, w, h, apart);
    return apart;
}

}  // namespace

// The HUD's rectangles and polygons cover the same pixels in software and on each GPU back end at
// window scales that are not whole: an edge on a pixel's centre takes that pixel on all of them,
// as the polygons' rule does, and a corner between whole units lands on the same sixteenth of a
// pixel.
TEST(FlatLayer, HudRectanglesCoverTheSamePixelsInSoftwareAndOnOpenGL) {
    auto run = [] {
        gl_context ctx(GL_KIND_CORE);
        if (!ctx.ok()) return 0;
        int apart = 0;
        for (const auto &ws : HUD_WINDOWS) {
            char err[256];
            mivo_gl *g = mivo_gl_create(gl_context::getproc, ws.w, ws.h, err, sizeof err);
            if (!g) return fprintf(stderr, "no back end: %s\n", err), 1;
            apart += hud_apart("OpenGL", ws.w, ws.h, [g](mivo_renderer *r, bool on) { mivo_gfx_attach_gl(r, on ? g : nullptr); });
            mivo_gl_destroy(g);
        }
        return apart;
    };
    EXPECT_EXIT(_exit(run() ? 1 : 0), ::testing::ExitedWithCode(0), "");
}

TEST(FlatLayer, HudRectanglesCoverTheSamePixelsInSoftwareAndOnVulkan) {
    for (const auto &ws : HUD_WINDOWS) {
        VK_NEED(v, ws.w, ws.h);
        EXPECT_EQ(hud_apart("Vulkan", ws.w, ws.h, [v](mivo_renderer *r, bool on) { mivo_gfx_attach_vk(r, on ? v : nullptr); }), 0)
            << ws.w << "x" << ws.h;
        mivo_vk_destroy(v);
        VK_EXPECT_QUIET();
    }
}

