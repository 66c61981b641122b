// Floor tiles: the per-tile depth and its window, the GPU floor switch, a grid too large for
// the corner cache, and floors drawn by the software rasteriser against golden pictures in
// the console projection and in the float projection with near-plane clipping.
#include "model/floor.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <unistd.h>
#include <vector>

#include "fixtures/gl_context.h"
#include "fixtures/golden.h"
#include "fixtures/scene_fixture.h"
#include "gfx/gfx_gl.h"
#include "model/emit.h"
#include "model/stage.h"

namespace {

struct floor_fixture {
    std::unique_ptr<mivo_floor_table> t{new mivo_floor_table{}};
    std::unique_ptr<mivo_stage> st{new mivo_stage{}};
    std::unique_ptr<mivo_scene> s{new mivo_scene};
    std::vector<u8> uv, rows;
    floor_fixture(int cols, int nrows, s16 step) {
        mivo_scene_init(s.get());
        t->x0 = (s16)(-cols * step / 2), t->z0 = 0, t->step = step;
        t->cols = (u8)cols, t->rows = (u8)nrows;
        t->rgb[0] = 128, t->rgb[1] = 128, t->rgb[2] = 128;
        int n = cols * nrows;
        uv.resize((size_t)n * 8);
        rows.assign((size_t)n, 0);
        for (int k = 0; k < n; k++) {
            // Each tile shows one 16 x 16 cell of the texture, chosen by its place.
            u8 u0 = (u8)(16 * (k % 4)), v0 = (u8)(16 * ((k / cols) % 4));
            const u8 c[8] = {u0, v0, (u8)(u0 + 15), v0, u0, (u8)(v0 + 15), (u8)(u0 + 15), (u8)(v0 + 15)};
            std::memcpy(&uv[(size_t)k * 8], c, 8);
            if (k % 7 == 3) rows[(size_t)k] = 255;  // tiles the stage never draws
        }
        t->uv = uv.data();
        t->clut_rows = rows.data();
        st->floor_tiles = t.get();
        st->tim_count = 1;
        st->floor_tex_tim = 0;
        s->stage = st.get();
    }
    ~floor_fixture() {
        s->stage = nullptr;
        mivo_scene_free(s.get());
    }
};

TEST(Floor, TileDepthAndWindow) {
    floor_fixture f(4, 4, 100);
    f.t->x0 = 0;
    mat4 view = mat_translate(0, 0, 1200);
    s32 d = -1;
    f.st->floor_sort = 0;
    ASSERT_TRUE(floor_tile_depth(f.st.get(), view, 0, false, &d));
    EXPECT_EQ(d, 99) << "(300 x 1364) >> 12";
    f.st->floor_sort = -1;
    ASSERT_TRUE(floor_tile_depth(f.st.get(), view, 0, false, &d));
    EXPECT_EQ(d, 65520);
    // Rows 0 and 1 share the sample row 0 (the row number rounded down to even after + 1).
    f.st->floor_sort = 10;
    s32 d1 = -1, d2 = -1;
    ASSERT_TRUE(floor_tile_depth(f.st.get(), view, 4, false, &d1));
    ASSERT_TRUE(floor_tile_depth(f.st.get(), view, 8, false, &d2));
    EXPECT_EQ(d1, ((10 + (1400 >> 2)) * 1364) >> 12);
    EXPECT_EQ(d2, d1);
    mat4 near = mat_translate(0, 0, 300), behind = mat_translate(0, 0, -5), far = mat_translate(0, 0, 70000);
    EXPECT_FALSE(floor_tile_depth(f.st.get(), near, 0, false, &d));
    EXPECT_TRUE(floor_tile_depth(f.st.get(), near, 0, true, &d));
    EXPECT_FALSE(floor_tile_depth(f.st.get(), behind, 0, true, &d));
    EXPECT_FALSE(floor_tile_depth(f.st.get(), far, 0, false, &d));
    ASSERT_TRUE(floor_tile_depth(f.st.get(), far, 0, true, &d));
    EXPECT_EQ(d, ((10 + (65535 >> 2)) * 1364) >> 12);
}

TEST(Floor, GpuFloorSwitch) {
    for (const char *v : {"0", "00", "0yes"}) EXPECT_FALSE(mivo_model_gpu_floor_allowed_by(v)) << v;
    for (const char *v : {"1", "yes", ""}) EXPECT_TRUE(mivo_model_gpu_floor_allowed_by(v)) << v;
    EXPECT_TRUE(mivo_model_gpu_floor_allowed_by(nullptr));
}

struct counter {
    int polys = 0;
    static void sink(void *u, const mivo_poly *) { ((counter *)u)->polys++; }
};

// The floor of a scene under a camera above it, drawn by the software rasteriser.
void draw_floor(floor_fixture &f, mivo_renderer *r, int *polys) {
    counter c;
    mivo_emit_set_sink(f.s->emitter, counter::sink, &c);
    f.st->tim_texture[0] = scene_fixture_texture(r, 0);
    mat4 view = mat_mul(mat_translate(0, 350, 1100), mat_rotate_ps1(-300, 150, 0));
    mivo_gfx_begin(r, 0x102030);
    mivo_scene_emit_floor(r, f.s.get(), view);
    mivo_gfx_end(r);
    mivo_emit_set_sink(f.s->emitter, nullptr, nullptr);
    *polys = c.polys;
}

// The floor's picture against its golden PNG.
void expect_picture(floor_fixture &f, const char *rel) {
    mivo_renderer *r = mivo_gfx_create(512, 256);
    int polys = 0;
    draw_floor(f, r, &polys);
    EXPECT_GT(polys, 40);
    EXPECT_EQ(mivo_emitter_switches(f.s->emitter)->depth_override, -1);
    expect_golden_png(rel, mivo_gfx_pixels(r), 512, 256);
    mivo_gfx_destroy(r);
}

TEST(Floor, ConsoleProjectionPicture) {
    floor_fixture f(10, 8, 128);
    f.t->z0 = -512;
    expect_picture(f, "model/golden/floor_console.png");
}

TEST(Floor, FloatProjectionPictureClipsAtTheNearPlane) {
    floor_fixture f(10, 8, 128);
    f.t->z0 = -1100;  // the nearest rows pass under the camera
    mivo_projection_destroy(&f.s->projection);
    f.s->projection = mivo_projection_enhanced();
    f.s->persp_texture = true;
    f.s->depth_window_off = true;
    f.st->floor_sort = -1;
    expect_picture(f, "model/golden/floor_float.png");
}

// Tiles that pass under the camera have corners behind the eye: in the console projection they
// are marked (the renderer holds them to the console's size limits), the tiles ahead are not; the
// float projection cuts them at the near plane instead and marks none.
TEST(Floor, TilesReachingBehindTheEyeAreMarked) {
    for (bool console : {true, false}) {
        floor_fixture f(10, 8, 128);
        f.t->z0 = -1600;  // the nearest rows pass under the camera
        f.s->depth_window_off = true;
        f.st->floor_sort = -1;
        if (!console) {
            mivo_projection_destroy(&f.s->projection);
            f.s->projection = mivo_projection_enhanced();
        }
        struct marks {
            int on = 0, off = 0;
            static void sink(void *u, const mivo_poly *p) { (p->behind_eye ? ((marks *)u)->on : ((marks *)u)->off)++; }
        } m;
        mivo_renderer *r = mivo_gfx_create(512, 256);
        mivo_emit_set_sink(f.s->emitter, marks::sink, &m);
        f.st->tim_texture[0] = scene_fixture_texture(r, 0);
        mivo_gfx_begin(r, 0x102030);
        mivo_scene_emit_floor(r, f.s.get(), mat_mul(mat_translate(0, 350, 1100), mat_rotate_ps1(-300, 150, 0)));
        mivo_gfx_end(r);
        mivo_emit_set_sink(f.s->emitter, nullptr, nullptr);
        mivo_gfx_destroy(r);
        EXPECT_GT(m.off, 10) << "console " << console;
        if (console)
            EXPECT_GT(m.on, 0) << m.off;
        else
            EXPECT_EQ(m.on, 0);
    }
}

// 65 x 65 corners pass the cache: every tile is projected on its own, and tiles past the
// content's 1,024 are not drawn.
TEST(Floor, GridLargerThanTheCornerCache) {
    floor_fixture f(64, 64, 16);
    f.t->z0 = -512;
    mivo_renderer *r = mivo_gfx_create(512, 256);
    int polys = 0;
    draw_floor(f, r, &polys);
    EXPECT_GT(polys, 0);
    EXPECT_LE(polys, 1024);
    mivo_gfx_destroy(r);
}


// Two scenes, each with its own emitter, drawing one floor table with one texture through the
// same OpenGL back end by turns: each time the floor is the GPU floor made for the emitter that
// draws it (the other's reset the renderer's meshes), and both pictures are the same.
TEST(Floor, TheGpuFloorIsMadeAgainForAnotherEmitter) {
    auto run = [] {
        gl_context ctx(GL_KIND_CORE);
        if (!ctx.ok()) return 0;
        char err[256];
        mivo_gl *g = mivo_gl_create(gl_context::getproc, 512, 256, err, sizeof err);
        if (!g) return 1;
        mivo_renderer *r = mivo_gfx_create(512, 256);
        mivo_gfx_attach_gl(r, g);
        floor_fixture a(10, 8, 128), b(10, 8, 128);
        a.t->z0 = -512;
        b.st->floor_tiles = a.t.get();
        const u32 tex = scene_fixture_texture(r, 0);
        int failed = 0;
        std::vector<u32> first;
        for (int turn = 0; turn < 4; turn++) {
            floor_fixture &f = turn % 2 ? b : a;
            f.s->gpu_mesh = true;
            f.st->tim_texture[0] = tex;
            mat4 view = mat_mul(mat_translate(0, 350, 1100), mat_rotate_ps1(-300, 150, 0));
            mivo_gfx_begin(r, 0x102030);
            mivo_scene_emit_floor(r, f.s.get(), view);
            mivo_gfx_end(r);
            const int meshes = mivo_gfx_mesh_drawn(r);
            std::vector<u32> px(mivo_gfx_pixels(r), mivo_gfx_pixels(r) + 512 * 256);
            int floor_px = 0;
            for (u32 &c : px) floor_px += (c &= 0xFFFFFF) != 0x102030;
            if (first.empty()) first = px;
            const bool same = px == first;
            fprintf(stderr, "turn %d: %d mesh faces, %d floor pixels%s\n", turn, meshes, floor_px,
                    same ? "" : ", not the first picture");
            failed += meshes == 0 || floor_px < 10000 || !same;
        }
        mivo_gfx_attach_gl(r, nullptr);
        mivo_gfx_destroy(r);
        mivo_gl_destroy(g);
        return failed;
    };
    EXPECT_EXIT(_exit(run() ? 1 : 0), ::testing::ExitedWithCode(0), "");
}

}  // namespace
