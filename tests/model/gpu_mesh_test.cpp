// GPU meshes through OpenGL (Mesa's llvmpipe under Xvfb; skipped without a display) and Vulkan
// (Mesa's lavapipe with the validation layer; skipped without a loader): a two-node textured grid
// drawn by the mesh vertex program against the same mesh emitted on the CPU and drawn as
// polygons by the same back end, in console integers and through the enhanced float projection
// with perspective-correct texels: unlit, pixel for pixel equal; lit, equal on OpenGL and on
// Vulkan the same pixels covered with none more than one step apart.
#include "fixtures/vk_loader.h"
#include "gfx/gfx_vk.h"
#include "model/back_ends.h"
#include "model/emit_fixture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <unistd.h>

using namespace emit_fixture;

namespace {

// The projection the grid is seen through: the console's integers, the enhanced look's float
// projection with perspective-correct texels, or the float projection with texels interpolated
// on the screen.
enum class look { console, enhanced, enhanced_affine };

// The grid drawn with the mesh program (gpu) or emitted on the CPU, through the attached back end,
// in a depth mode.
std::vector<u32> draw_grid(const attach_fn &attach, const mivo_mesh *m, mat4 view, bool gpu, bool lit, int depth_mode,
                           look seen,
                           int *faces_drawn, int fw = 512, int fh = 256) {
    emitter e;
    const bool persp = seen == look::enhanced;
    if (seen != look::console) e.proj = mivo_projection_enhanced();
    if (fw != 512 || fh != 256) {
        // A window of another size: the console's screen stretched over it as the window's view
        // puts it, at a scale that need not be whole.
        mivo_gfx_destroy(e.r);
        e.r = mivo_gfx_create(fw, fh);
        mivo_view v{};
        mivo_view_for(fw, fh, &v);
        mivo_gfx_set_view(e.r, v.view_w, v.view_h);
        mivo_gfx_set_view_y0(e.r, -v.y_shift);
    }
    attach(e.r, true);
    mivo_gfx_set_depth_mode(e.r, (mivo_depth_mode)depth_mode);
    e.pose_under(m, view);
    mivo_texture t{};
    t.w = t.h = 128, t.direct = true;
    t.rgba = (u8 *)mivo_alloc(128 * 128 * 4);
    for (int i = 0; i < 128 * 128 * 4; i++) t.rgba[i] = i % 4 == 3 ? 255 : (u8)(i * 37 >> 3);
    mivo_face_texmap tm{};
    tm.char_texture = mivo_gfx_upload_texture(e.r, &t);
    mivo_emitter_switches(e.em)->gpu_mesh = gpu;
    mivo_gfx_begin(e.r, 0x102030);
    mivo_emit_mesh(e.em, e.r, m, e.pose.data(), &tm, &e.proj, persp, lit ? &e.light : nullptr, e.llm, 0);
    mivo_gfx_end(e.r);
    *faces_drawn = mivo_gfx_mesh_drawn(e.r);
    std::vector<u32> px(mivo_gfx_pixels(e.r), mivo_gfx_pixels(e.r) + (size_t)fw * fh);
    for (u32 &c : px) c &= 0xFFFFFF;
    attach(e.r, false);
    return px;
}

// The views the grid is drawn under: 1500 units ahead, and close with its lower rows behind the
// eye, where corners divide by a depth of 0 and land far out (faces that stay within the size
// limit are drawn, on the CPU and the GPU alike). In the scene depth mode the corners behind the
// eye all stand at depth 0, where the two paths may settle a tie apart: that view is compared in
// the painter's order only. The float projections cut faces across the near plane on the CPU and
// in the GPU's clipper, whose edges may fall a pixel apart: they take the first view only.
struct grid_view {
    const char *name;
    mat4 view;
    bool scene_depth, float_look;
};
const grid_view VIEWS[] = {
    {"ahead", mat_mul(mat_translate(0, 0, 1500), mat_rotate_ps1(200, 100, 0)), true, true},
    {"across the eye", mat_mul(mat_translate(0, 60, 150), mat_rotate_ps1(700, 100, 0)), false, false},
};

// The grid unlit and lit, on the CPU and the GPU, through one back end: the number of failed
// checks (reported on the error stream). Lit pictures may differ by one step unless lit_exact.
int compare_on(const char *what, const attach_fn &attach, const loaded_mesh &l, int depth_mode, bool lit_exact,
               look seen = look::console) {
    int failed = 0;
    for (const grid_view &v : VIEWS)
    for (bool lit : {false, true}) {
        if ((depth_mode == MIVO_DEPTH_SCENE && !v.scene_depth) || (seen != look::console && !v.float_look)) continue;
        int cpu_faces = 0, gpu_faces = 0;
        std::vector<u32> cpu = draw_grid(attach, l.m.get(), v.view, false, lit, depth_mode, seen, &cpu_faces);
        std::vector<u32> gpu = draw_grid(attach, l.m.get(), v.view, true, lit, depth_mode, seen, &gpu_faces);
        int diff = 0, far = 0, drawn = 0;
        for (size_t i = 0; i < cpu.size(); i++) {
            drawn += cpu[i] != 0x102030;
            if (cpu[i] == gpu[i]) continue;
            diff++;
            for (int sh = 0; sh < 24; sh += 8)
                far += std::abs((int)((cpu[i] >> sh) & 255) - (int)((gpu[i] >> sh) & 255)) > 1;
        }
        bool ok = cpu_faces == 0 && gpu_faces > 0 && drawn > 1000 && far == 0 && (diff == 0 || (lit && !lit_exact));
        fprintf(stderr,
                "%s%s, %s, depth mode %d%s: cpu faces %d, gpu faces %d, %d of %d pixels differ (%d by more than a step)\n",
                what, seen == look::enhanced ? " enhanced" : "", v.name, depth_mode, lit ? " lit" : "", cpu_faces,
                gpu_faces, diff, drawn, far);
        failed += !ok;
    }
    return failed;
}

// The comparison through OpenGL 3.3 and ES 3.0; no OpenGL context counts as none.
int compare_cpu_and_gpu(const loaded_mesh &l, look seen) {
    int failed = 0;
    for (int kind : {GL_KIND_CORE, GL_KIND_ES3}) {
        gl_context ctx(kind);
        if (!ctx.ok()) {
            fprintf(stderr, "no OpenGL context: nothing compared\n");
            return 0;
        }
        char err[256];
        mivo_gl *g = mivo_gl_create(gl_context::getproc, 512, 256, err, sizeof err);
        if (!g) {
            fprintf(stderr, "no back end: %s\n", err);
            return failed + 1;
        }
        char what[32];
        snprintf(what, sizeof what, "OpenGL kind %d", kind);
        failed += compare_on(what, [g](mivo_renderer *r, bool on) { mivo_gfx_attach_gl(r, on ? g : nullptr); }, l,
                             MIVO_DEPTH_SORT, true, seen);
        mivo_gl_destroy(g);
    }
    return failed;
}

TEST(GpuMesh, FacesEqualTheCpuEmission) {
    loaded_mesh l(disc_mesh(grid_body(2)));
    ASSERT_TRUE(l.ok);
    // Unlit the GPU's faces equal the CPU's bit for bit; lit, a few vertex colours round one
    // step apart. The drawing runs in a child that leaves without the exit-time leak check: the
    // checker does not survive stopping the display driver's threads under load.
    EXPECT_EXIT(_exit(compare_cpu_and_gpu(l, look::console) ? 1 : 0), ::testing::ExitedWithCode(0), "");
}

// The enhanced look's meshes go to the GPU too, and its float transform with perspective-correct
// texels gives the CPU path's pixels.
TEST(GpuMesh, EnhancedFacesEqualTheCpuEmission) {
    loaded_mesh l(disc_mesh(grid_body(2)));
    ASSERT_TRUE(l.ok);
    EXPECT_EXIT(_exit(compare_cpu_and_gpu(l, look::enhanced) ? 1 : 0), ::testing::ExitedWithCode(0), "");
}

// The same through Vulkan, in the painter's batches and in the depth mode that ranks a group's
// faces through order values, with nothing for the validation layer to say. In the enhanced
// look, texels interpolated on the screen keep the meshes on the CPU.
void compare_on_vulkan(look seen) {
    VK_NEED(v, 512, 256);
    ASSERT_TRUE(mivo_vk_mesh_capable(v));
    loaded_mesh l(disc_mesh(grid_body(2)));
    ASSERT_TRUE(l.ok);
    attach_fn attach = [v](mivo_renderer *r, bool on) { mivo_gfx_attach_vk(r, on ? v : nullptr); };
    for (int depth : {MIVO_DEPTH_SORT, MIVO_DEPTH_SCENE})
        EXPECT_EQ(compare_on("Vulkan", attach, l, depth, false, seen), 0);
    if (seen == look::enhanced) {
        int gpu_faces = -1;
        draw_grid(attach, l.m.get(), VIEWS[0].view, true, false, MIVO_DEPTH_SORT, look::enhanced_affine, &gpu_faces);
        EXPECT_EQ(gpu_faces, 0);
    }
    mivo_vk_destroy(v);
    VK_EXPECT_QUIET();
}

TEST(GpuMesh, VulkanFacesEqualTheCpuEmission) { compare_on_vulkan(look::console); }

TEST(GpuMesh, VulkanEnhancedFacesEqualTheCpuEmission) { compare_on_vulkan(look::enhanced); }


// The window sizes whose scale over the console's screen is not whole.
struct window_size {
    int w, h;
};
const window_size SCALED[] = {{1280, 720}, {1920, 1080}};

// The grid in the console's integers in a window of a size that is not a whole multiple of the
// console's screen: the mesh program's faces on the polygons' sixteenth-of-a-pixel grid, so that
// unlit they equal the CPU's polygons through the same back end pixel for pixel, and both stand
// within what the back end's polygons meet against the software rasteriser's (the pixels its
// polygons differ by, at most one step each). The number of failed checks.
int scaled_on(const char *what, const attach_fn &attach, const loaded_mesh &l, window_size ws) {
    int failed = 0;
    const grid_view &v = VIEWS[0];
    int soft_faces = 0, cpu_faces = 0, gpu_faces = 0;
    const std::vector<u32> soft = draw_grid([](mivo_renderer *, bool) {}, l.m.get(), v.view, false, false,
                                            MIVO_DEPTH_SORT, look::console, &soft_faces, ws.w, ws.h);
    const std::vector<u32> cpu = draw_grid(attach, l.m.get(), v.view, false, false, MIVO_DEPTH_SORT, look::console,
                                           &cpu_faces, ws.w, ws.h);
    const std::vector<u32> gpu = draw_grid(attach, l.m.get(), v.view, true, false, MIVO_DEPTH_SORT, look::console,
                                           &gpu_faces, ws.w, ws.h);
    int drawn = 0, mesh_off = 0, poly_soft = 0, mesh_soft = 0, far = 0;
    for (size_t i = 0; i < soft.size(); i++) {
        drawn += soft[i] != 0x102030;
        mesh_off += cpu[i] != gpu[i];
        poly_soft += cpu[i] != soft[i];
        mesh_soft += gpu[i] != soft[i];
        for (int sh = 0; sh < 24; sh += 8)
            far += std::abs((int)((gpu[i] >> sh) & 255) - (int)((soft[i] >> sh) & 255)) > 1;
    }
    fprintf(stderr,
            "%s at %dx%d: %d pixels drawn, mesh program against the CPU's polygons %d apart; against software "
            "the polygons %d, the mesh program %d (%d by more than a step)\n",
            what, ws.w, ws.h, drawn, mesh_off, poly_soft, mesh_soft, far);
    failed += !(gpu_faces > 0 && cpu_faces == 0 && drawn > 10000);
    failed += mesh_off != 0;
    failed += mesh_soft > poly_soft || far != 0;
    return failed;
}

TEST(GpuMesh, ScaledWindowFacesStayOnThePolygonsGridOnOpenGL) {
    loaded_mesh l(disc_mesh(grid_body(2)));
    ASSERT_TRUE(l.ok);
    auto run = [&l] {
        gl_context ctx(GL_KIND_CORE);
        if (!ctx.ok()) return 0;
        int failed = 0;
        for (window_size ws : SCALED) {
            char err[256];
            mivo_gl *g = mivo_gl_create(gl_context::getproc, ws.w, ws.h, err, sizeof err);
            if (!g) return fprintf(stderr, "no back end: %s\n", err), failed + 1;
            failed += scaled_on("OpenGL", [g](mivo_renderer *r, bool on) { mivo_gfx_attach_gl(r, on ? g : nullptr); }, l, ws);
            mivo_gl_destroy(g);
        }
        return failed;
    };
    EXPECT_EXIT(_exit(run() ? 1 : 0), ::testing::ExitedWithCode(0), "");
}

TEST(GpuMesh, ScaledWindowFacesStayOnThePolygonsGridOnVulkan) {
    loaded_mesh l(disc_mesh(grid_body(2)));
    ASSERT_TRUE(l.ok);
    for (window_size ws : SCALED) {
        VK_NEED(v, ws.w, ws.h);
        ASSERT_TRUE(mivo_vk_mesh_capable(v));
        EXPECT_EQ(scaled_on("Vulkan", [v](mivo_renderer *r, bool on) { mivo_gfx_attach_vk(r, on ? v : nullptr); }, l, ws),
                  0);
        mivo_vk_destroy(v);
        VK_EXPECT_QUIET();
    }
}

// One triangle in both windings (one of them drawn) seen through an identity view in the
// console's integers, where corners at z 384 land at screen (256 + x, 128 + y): its first corner
// at z `z0`, in front at 384 landing at (-1024, 128), or behind the eye at -100, thrown by the
// division to the same place at the screen's clamp. Either way the box is 1568 x 384 units:
// within the limits of a tall view, past the console's.
std::string wedge_body(int z0) {
    char b[512];
    snprintf(b, sizeof b, R"(
verts = [(-1280, 0, %d), (288, -192, 384), (288, 192, 384)]
tris = [prim(152, [0, 1, 2], col=[0, 0, 0]), prim(152, [0, 2, 1], col=[0, 0, 0])]
emit([Node(body=geometry(verts, plain=[(0xC0C0C0, [(0, 0, 4096)])], prims={152: tris}))])
)",
             z0);
    return b;
}

// The pixels the mesh covers in a 512 x 910 view over the 512 x 256 frame (a window held
// upright), drawn by the mesh program (gpu) or emitted on the CPU through the attached back end.
int tall_view_pixels(const attach_fn &attach, const mivo_mesh *m, bool gpu, int *faces_drawn) {
    emitter e;
    attach(e.r, true);
    mivo_gfx_set_view(e.r, 512, 910);
    mivo_gfx_set_view_y0(e.r, -327);
    e.pose_under(m, mat_identity());
    mivo_face_texmap tm{};
    mivo_emitter_switches(e.em)->gpu_mesh = gpu;
    mivo_gfx_begin(e.r, 0x102030);
    mivo_emit_mesh(e.em, e.r, m, e.pose.data(), &tm, &e.proj, false, nullptr, e.llm, 0);
    mivo_gfx_end(e.r);
    *faces_drawn = mivo_gfx_mesh_drawn(e.r);
    const u32 *px = mivo_gfx_pixels(e.r);
    int n = 0;
    for (int i = 0; i < 512 * 256; i++) n += (px[i] & 0xFFFFFF) != 0x102030;
    attach(e.r, false);
    return n;
}

// In a tall view the triangle with a corner behind the eye keeps the console's limits and is
// dropped, the one of the same box in front is drawn, emitted on the CPU and (gpu) through the
// mesh program: the number of failed checks, reported on the error stream.
int behind_the_eye_on(const char *what, const attach_fn &attach, bool gpu) {
    loaded_mesh front(disc_mesh(wedge_body(384))), behind(disc_mesh(wedge_body(-100)));
    if (!front.ok || !behind.ok) return 1;
    int failed = 0;
    for (bool on_gpu : {false, true}) {
        if (on_gpu && !gpu) continue;
        int front_faces = 0, behind_faces = 0;
        int front_px = tall_view_pixels(attach, front.m.get(), on_gpu, &front_faces);
        int behind_px = tall_view_pixels(attach, behind.m.get(), on_gpu, &behind_faces);
        bool ok = front_px > 10000 && behind_px == 0 && (front_faces > 0) == on_gpu && (behind_faces > 0) == on_gpu;
        fprintf(stderr, "%s, %s: in front %d pixels (%d mesh faces), a corner behind %d pixels (%d mesh faces)\n", what,
                on_gpu ? "mesh program" : "CPU emission", front_px, front_faces, behind_px, behind_faces);
        failed += !ok;
    }
    return failed;
}

TEST(GpuMesh, CornersBehindTheEyeKeepTheConsoleLimitsInSoftware) {
    EXPECT_EQ(behind_the_eye_on("software", [](mivo_renderer *, bool) {}, false), 0);
}

TEST(GpuMesh, CornersBehindTheEyeKeepTheConsoleLimitsOnOpenGL) {
    auto run = [] {
        return on_opengl([](const attach_fn &attach) { return behind_the_eye_on("OpenGL", attach, true); });
    };
    EXPECT_EXIT(_exit(run() ? 1 : 0), ::testing::ExitedWithCode(0), "");
}

TEST(GpuMesh, CornersBehindTheEyeKeepTheConsoleLimitsOnVulkan) {
    VK_NEED(v, 512, 256);
    ASSERT_TRUE(mivo_vk_mesh_capable(v));
    EXPECT_EQ(behind_the_eye_on("Vulkan", [v](mivo_renderer *r, bool on) { mivo_gfx_attach_vk(r, on ? v : nullptr); },
                                true),
              0);
    mivo_vk_destroy(v);
    VK_EXPECT_QUIET();
}

}  // namespace
