// GPU meshes through OpenGL (Mesa's llvmpipe under Xvfb; skipped without a display): a two-node
// textured grid drawn by the mesh vertex program against the same mesh emitted on the CPU and
// drawn as polygons by the same back end, in console integers: unlit, pixel for pixel equal;
// lit, the same pixels covered and none more than one step apart (the CPU emission's lighting
// rounds a few vertex colours the other way).
#include "fixtures/gl_context.h"
#include "gfx/gfx_gl.h"
#include "model/emit_fixture.h"

#include <gtest/gtest.h>

#include <cstdlib>

#if defined(__SANITIZE_ADDRESS__)
#define MIVO_LEAK_CHECKER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define MIVO_LEAK_CHECKER 1
#endif
#endif
#ifdef MIVO_LEAK_CHECKER
#include <sanitizer/lsan_interface.h>
#endif

using namespace emit_fixture;

namespace {

// The grid drawn with the mesh program (gpu) or emitted on the CPU, through g.
std::vector<u32> draw_grid(mivo_gl *g, const mivo_mesh *m, bool gpu, bool lit, int *faces_drawn) {
    emitter e;
    mivo_gfx_attach_gl(e.r, g);
    e.pose_rest(m);
    mivo_texture t{};
    t.w = t.h = 128, t.direct = true;
    t.rgba = (u8 *)mivo_alloc(128 * 128 * 4);
    for (int i = 0; i < 128 * 128 * 4; i++) t.rgba[i] = i % 4 == 3 ? 255 : (u8)(i * 37 >> 3);
    mivo_face_texmap tm{};
    tm.char_texture = mivo_gfx_upload_texture(e.r, &t);
    bool was = mivo_emit.gpu_mesh;
    mivo_emit.gpu_mesh = gpu;
    mivo_gfx_begin(e.r, 0x102030);
    emit_mesh(e.r, m, e.pose.data(), &tm, &e.proj, false, lit ? &e.light : nullptr, e.llm, 0);
    mivo_gfx_end(e.r);
    mivo_emit.gpu_mesh = was;
    *faces_drawn = mivo_gfx_mesh_drawn(e.r);
    std::vector<u32> px(mivo_gfx_pixels(e.r), mivo_gfx_pixels(e.r) + 512 * 256);
    for (u32 &c : px) c &= 0xFFFFFF;
    mivo_gfx_attach_gl(e.r, nullptr);
    return px;
}

TEST(GpuMesh, FacesEqualTheCpuEmission) {
    loaded_mesh l(disc_mesh(grid_body(2)));
    ASSERT_TRUE(l.ok);
    for (int kind : {GL_KIND_CORE, GL_KIND_ES3}) {
        gl_context ctx(kind);
        if (!ctx.ok()) GTEST_SKIP() << "no OpenGL context";
        char err[256];
        mivo_gl *g = mivo_gl_create(gl_context::getproc, 512, 256, err, sizeof err);
        ASSERT_TRUE(g) << err;
        for (bool lit : {false, true}) {
            int cpu_faces = 0, gpu_faces = 0;
            std::vector<u32> cpu = draw_grid(g, l.m.get(), false, lit, &cpu_faces);
            std::vector<u32> gpu = draw_grid(g, l.m.get(), true, lit, &gpu_faces);
            EXPECT_EQ(cpu_faces, 0);
            EXPECT_GT(gpu_faces, 0);
            int diff = 0, far = 0, drawn = 0;
            for (size_t i = 0; i < cpu.size(); i++) {
                drawn += cpu[i] != 0x102030;
                if (cpu[i] == gpu[i]) continue;
                diff++;
                for (int sh = 0; sh < 24; sh += 8)
                    far += std::abs((int)((cpu[i] >> sh) & 255) - (int)((gpu[i] >> sh) & 255)) > 1;
            }
            EXPECT_GT(drawn, 1000);
            if (!lit) {
                EXPECT_EQ(diff, 0) << "kind " << kind;
            }
            EXPECT_EQ(far, 0) << "kind " << kind << (lit ? " lit" : "");
            if (lit) printf("kind %d, lit: %d of %d pixels one step apart\n", kind, diff, drawn);
        }
        mivo_gl_destroy(g);
    }
#ifdef MIVO_LEAK_CHECKER
    // The leak check now, while the display driver's threads run: at exit they end beside the
    // checker's stopping of the threads, which it does not survive.
    __lsan_do_leak_check();
#endif
}

}  // namespace
