// GPU meshes through OpenGL (Mesa's llvmpipe under Xvfb; skipped without a display): a two-node
// textured grid drawn by the mesh vertex program against the same mesh emitted on the CPU and
// drawn as polygons by the same back end, in console integers: unlit and lit, pixel for pixel
// equal.
#include "fixtures/gl_context.h"
#include "gfx/gfx_gl.h"
#include "model/emit_fixture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>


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

// The comparison itself: the number of failed checks (reported on the error stream); no
// OpenGL context counts as none.
int compare_cpu_and_gpu(const loaded_mesh &l) {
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
        for (bool lit : {false, true}) {
            int cpu_faces = 0, gpu_faces = 0;
            std::vector<u32> cpu = draw_grid(g, l.m.get(), false, lit, &cpu_faces);
            std::vector<u32> gpu = draw_grid(g, l.m.get(), true, lit, &gpu_faces);
            int diff = 0, far = 0, drawn = 0;
            for (size_t i = 0; i < cpu.size(); i++) {
                drawn += cpu[i] != 0x102030;
                if (cpu[i] == gpu[i]) continue;
                diff++;
                for (int sh = 0; sh < 24; sh += 8)
                    far += std::abs((int)((cpu[i] >> sh) & 255) - (int)((gpu[i] >> sh) & 255)) > 1;
            }
            bool ok = cpu_faces == 0 && gpu_faces > 0 && drawn > 1000 && far == 0 && diff == 0;
            fprintf(stderr, "kind %d%s: cpu faces %d, gpu faces %d, %d of %d pixels differ (%d by more than a step)\n",
                    kind, lit ? " lit" : "", cpu_faces, gpu_faces, diff, drawn, far);
            failed += !ok;
        }
        mivo_gl_destroy(g);
    }
    return failed;
}

TEST(GpuMesh, FacesEqualTheCpuEmission) {
    loaded_mesh l(disc_mesh(grid_body(2)));
    ASSERT_TRUE(l.ok);
    // The GPU's faces equal the CPU's bit for bit, lit or not. The drawing runs in a child that leaves without the exit-time leak check: the
    // checker does not survive stopping the display driver's threads under load.
    EXPECT_EXIT(_exit(compare_cpu_and_gpu(l) ? 1 : 0), ::testing::ExitedWithCode(0), "");
}

}  // namespace
