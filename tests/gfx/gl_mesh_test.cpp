// The GPU mesh vertex program's arithmetic read back through transform feedback on llvmpipe and
// compared with the console's arithmetic written out on the CPU (the reference division,
// projection and lighting of the fixtures): screen positions and colours bit for bit in the
// integer mode, and the face tests (hidden node, back face, zero area, size limits, palette row).
#include "fixtures/gl_context.h"
#include "fixtures/gte_reference.h"
#include "gfx/gfx_gl.h"
#include "gfx/gfx_gl_private.h"
#include "gfx/gfx_private.h"
#include "gfx/gpu_draw.h"
#include "gfx/mesh_square.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

enum { NODES = 336, MESHES = 16, W = 1024, H = 512 };
enum : u32 { RASTERIZER_DISCARD = 0x8C89, TF_BUFFER = 0x8C8E, INTERLEAVED = 0x8C8C, POINTS = 0, MAP_READ = 1 };

struct tf_api {
    void (*TransformFeedbackVaryings)(gl::gluint, gl::glsizei, const char *const *, gl::glenum);
    void (*BeginTransformFeedback)(gl::glenum);
    void (*EndTransformFeedback)(void);
};

// One face record: 32 words in eight groups.
struct face {
    s32 w[32] = {};
    void corner(int c, s16 x, s16 y, s16 z) {
        int g = c / 2, o = (c % 2) * 2;
        w[g * 4 + o] = (u16)x | (s32)((u32)(u16)y << 16);
        w[g * 4 + o + 1] = (u16)z;
    }
    void normal(int c, s16 nx, s16 ny, s16 nz, s16 lnode) {
        int g = 2 + c / 2, o = (c % 2) * 2;
        w[g * 4 + o] = (u16)nx | (s32)((u32)(u16)ny << 16);
        w[g * 4 + o + 1] = (u16)nz | (s32)((u32)(u16)lnode << 16);
    }
    void base(int c, u32 rgb, int squarings) { w[16 + c] = (s32)(rgb | (u32)squarings << 24); }
    void texel(int c, s16 u, s16 v) { w[20 + c] = (u16)u | (s32)((u32)(u16)v << 16); }
    void palette(u16 first, u16 rows, u16 mode, u16 scene) {
        w[24] = 0, w[25] = 16 | (16 << 16);
        w[26] = first | (s32)((u32)rows << 16), w[27] = mode | (s32)((u32)scene << 16);
    }
    void head(s16 node, s16 row, int count, int flags) {
        w[28] = (u16)node | (s32)((u32)(u16)row << 16);
        w[29] = count | flags << 8;
    }
};

struct blocks {
    std::vector<s32> node_m = std::vector<s32>(NODES * 12), node_l = std::vector<s32>(NODES * 12);
    std::vector<s32> mesh_i = std::vector<s32>(MESHES * 16);
    std::vector<f32> mesh_f = std::vector<f32>(MESHES * 8);
    void matrix(int n, const s32 m[3][4]) {
        for (int r = 0; r < 3; r++)
            for (int k = 0; k < 4; k++) node_m[n * 12 + r * 4 + k] = m[r][k];
    }
    void light(int n, const s16 llm[3][3], s32 ir0, s32 hidden, s32 mesh) {
        for (int r = 0; r < 3; r++)
            for (int k = 0; k < 3; k++) node_l[n * 12 + r * 4 + k] = llm[r][k];
        node_l[n * 12 + 3] = ir0, node_l[n * 12 + 7] = hidden, node_l[n * 12 + 11] = mesh;
    }
    void mesh(int m, const s16 lcm[3][3], const u8 bk[3], s32 h, s32 lit, s32 model) {
        for (int j = 0; j < 3; j++) {
            for (int k = 0; k < 3; k++) mesh_i[m * 16 + j * 4 + k] = lcm[j][k];
            mesh_i[m * 16 + j * 4 + 3] = bk[j];
        }
        mesh_i[m * 16 + 12] = 1, mesh_i[m * 16 + 13] = h, mesh_i[m * 16 + 14] = lit, mesh_i[m * 16 + 15] = model;
        mesh_f[m * 8 + 0] = 1, mesh_f[m * 8 + 1] = 1;  // scale 1, y top 0, x shift 0
    }
    // Node 0 at the identity with mesh 0 unlit at h 256: at z 256 a unit is a pixel, corners
    // landing at screen (256 + x, 128 + y).
    static blocks identity() {
        blocks b;
        const s16 none[3][3] = {};
        const u8 bk[3] = {};
        b.matrix(0, IDENTITY);
        b.light(0, none, 0, 0, 0);
        b.mesh(0, none, bk, 256, 0, 0);
        return b;
    }
    static constexpr s32 IDENTITY[3][4] = {{4096, 0, 0, 0}, {0, 4096, 0, 0}, {0, 0, 4096, 0}};
};

struct corner_out {
    f32 pos[4], col[4], uv[2], info[4];
};

// Runs the mesh program over every corner of the faces and reads its outputs back.
std::vector<corner_out> run(mivo_gl *g, const std::vector<face> &faces, const blocks &b) {
    std::vector<s32> recs;
    for (const face &f : faces) recs.insert(recs.end(), f.w, f.w + 32);
    mivo_gl_mesh_records(g, recs.data(), 0, (u32)faces.size(), (u32)faces.size());
    mivo_gl_mesh_frame(g, b.node_m.data(), b.node_l.data(), b.mesh_i.data(), b.mesh_f.data(), true);
    tf_api tf;
    tf.TransformFeedbackVaryings = (decltype(tf.TransformFeedbackVaryings))gl_context::getproc("glTransformFeedbackVaryings");
    tf.BeginTransformFeedback = (decltype(tf.BeginTransformFeedback))gl_context::getproc("glBeginTransformFeedback");
    tf.EndTransformFeedback = (decltype(tf.EndTransformFeedback))gl_context::getproc("glEndTransformFeedback");
    const gl::api &f = g->f;
    std::string vs = std::string(gl_version_header(g)) + gl_scene_defines[0] + gl_mesh_vs(g);
    std::string fs = std::string(gl_version_header(g)) + "out vec4 o;\nvoid main() { o = vec4(1.0); }\n";
    auto compile = [&](gl::glenum kind, const std::string &src) {
        gl::gluint s = f.CreateShader(kind);
        const char *p = src.c_str();
        f.ShaderSource(s, 1, &p, nullptr);
        f.CompileShader(s);
        int ok = 0;
        f.GetShaderiv(s, gl::COMPILE_STATUS, &ok);
        char log[1024] = {};
        f.GetShaderInfoLog(s, 1023, nullptr, log);
        EXPECT_TRUE(ok) << log;
        return s;
    };
    gl::gluint prog = f.CreateProgram();
    gl::gluint v = compile(gl::VERTEX_SHADER, vs), fr = compile(gl::FRAGMENT_SHADER, fs);
    f.AttachShader(prog, v);
    f.AttachShader(prog, fr);
    const char *names[4] = {"gl_Position", "vCol", "vUV", "vInfo"};
    tf.TransformFeedbackVaryings(prog, 4, names, INTERLEAVED);
    f.LinkProgram(prog);
    int linked = 0;
    f.GetProgramiv(prog, gl::LINK_STATUS, &linked);
    EXPECT_TRUE(linked);
    const char *bn[3] = {"Nodes", "Lights", "Meshes"};
    for (int i = 0; i < 3; i++) f.UniformBlockBinding(prog, f.GetUniformBlockIndex(prog, bn[i]), (gl::gluint)i);
    f.UseProgram(prog);
    g->prog_now = prog;
    f.Uniform1i(f.GetUniformLocation(prog, "uFaces"), 3);
    f.Uniform2f(f.GetUniformLocation(prog, "uSize"), W, H);
    f.Uniform1f(f.GetUniformLocation(prog, "uGuard"), 1);
    gl_mesh_bind(g);
    gl::gluint vao = 0, buf = 0;
    f.GenVertexArrays(1, &vao);
    f.BindVertexArray(vao);
    size_t n = faces.size() * 4;
    f.GenBuffers(1, &buf);
    f.BindBuffer(TF_BUFFER, buf);
    f.BufferData(TF_BUFFER, (gl::glsizeiptr)(n * sizeof(corner_out)), nullptr, gl::STREAM_DRAW);
    f.BindBufferBase(TF_BUFFER, 0, buf);
    f.Enable(RASTERIZER_DISCARD);
    tf.BeginTransformFeedback(POINTS);
    f.DrawArrays(POINTS, 0, (gl::glsizei)n);
    tf.EndTransformFeedback();
    f.Disable(RASTERIZER_DISCARD);
    std::vector<corner_out> out(n);
    void *p = f.MapBufferRange(TF_BUFFER, 0, (gl::glsizeiptr)(n * sizeof(corner_out)), MAP_READ);
    EXPECT_TRUE(p);
    if (p) memcpy(out.data(), p, n * sizeof(corner_out));
    f.UnmapBuffer(TF_BUFFER);
    f.DeleteBuffers(1, &buf);
    f.DeleteVertexArrays(1, &vao);
    f.BindVertexArray(g->vao);
    f.DeleteShader(v), f.DeleteShader(fr), f.DeleteProgram(prog);
    g->prog_now = 0;
    EXPECT_EQ(f.GetError(), gl::NO_ERROR);
    return out;
}

// A core context with a back end whose meshes are set up; the back end goes first.
struct mesh_backend {
    gl_context ctx{GL_KIND_CORE};
    mivo_gl *g = nullptr;
    mesh_backend() {
        char err[256];
        if (ctx.ok()) g = mivo_gl_create(gl_context::getproc, 64, 64, err, sizeof err);
    }
    ~mesh_backend() { mivo_gl_destroy(g); }
};

bool dropped(const corner_out &c) { return c.pos[0] == 2 && c.pos[1] == 2 && c.pos[2] == 2 && c.pos[3] == 1; }

TEST(GlMesh, IntegerModeEqualsTheConsoleArithmetic) {
    mesh_backend mb;
    if (!mb.ctx.ok()) GTEST_SKIP() << "no OpenGL context";
    ASSERT_TRUE(mb.g && mivo_gl_mesh_capable(mb.g));
    mivo_gl *g = mb.g;
    std::mt19937 rng(5);
    auto rnd = [&](int lo, int hi) { return lo + (int)(rng() % (u32)(hi - lo + 1)); };
    blocks b;
    const int nodes = 12;
    s32 mats[nodes][3][4];
    s16 llms[nodes][3][3];
    for (int n = 0; n < nodes; n++) {
        for (int r = 0; r < 3; r++) {
            for (int k = 0; k < 3; k++) mats[n][r][k] = rnd(-5000, 5000), llms[n][r][k] = (s16)rnd(-4096, 4096);
            mats[n][r][3] = r == 2 ? rnd(-200000, 8000000) : rnd(-2000000, 2000000);
        }
        b.matrix(n, mats[n]);
        b.light(n, llms[n], 0, 0, n % 2);
    }
    s16 lcm[2][3][3];
    u8 bk[2][3];
    for (int m = 0; m < 2; m++) {
        for (int j = 0; j < 3; j++) {
            bk[m][j] = (u8)rnd(0, 40);
            for (int k = 0; k < 3; k++) lcm[m][j][k] = (s16)rnd(-3000, 6000);
        }
        b.mesh(m, lcm[m], bk[m], m ? 300 : 512, 1, m);  // mesh 1: the soft light model
    }
    std::vector<face> faces;
    for (int i = 0; i < 600; i++) {
        face f;
        int node = rnd(0, nodes - 1), count = rnd(3, 4);
        for (int c = 0; c < 4; c++) {
            f.corner(c, (s16)rnd(-1200, 1200), (s16)rnd(-1200, 1200), (s16)rnd(-1200, 1200));
            f.normal(c, (s16)rnd(-4096, 4096), (s16)rnd(-4096, 4096), (s16)rnd(-4096, 4096), (s16)node);
            f.base(c, (u32)rng() & 0xFFFFFF, rnd(0, 3));
            f.texel(c, (s16)rnd(-100, 100), (s16)rnd(-100, 100));
        }
        f.palette(0, 1, 1, 1);
        f.head((s16)node, 0, count, 2 | 1);  // lit, two-sided
        faces.push_back(f);
    }
    std::vector<corner_out> out = run(g, faces, b);
    int checked = 0, kept = 0;
    for (size_t i = 0; i < faces.size(); i++) {
        const face &f = faces[i];
        int node = f.w[28] & 0xFFFF, count = f.w[29] & 255, mesh = node % 2;
        u32 h = mesh ? 300 : 512;
        s64 xs[4], ys[4];
        int depth[4];
        for (int c = 0; c < count; c++) {
            s32 word = f.w[(c / 2) * 4 + (c % 2) * 2], zw = f.w[(c / 2) * 4 + (c % 2) * 2 + 1];
            ref_projected p = ref_project(mats[node], (s16)(word & 0xFFFF), (s16)(word >> 16), (s16)(zw & 0xFFFF), h, 0, 0);
            xs[c] = p.x, ys[c] = p.y, depth[c] = (p.sz * 341) >> 12;
        }
        s64 x0 = xs[0], x1 = xs[0], y0 = ys[0], y1 = ys[0];
        for (int c = 1; c < count; c++)
            x0 = std::min(x0, xs[c]), x1 = std::max(x1, xs[c]), y0 = std::min(y0, ys[c]), y1 = std::max(y1, ys[c]);
        bool drop = x1 - x0 > 1023 || y1 - y0 > 511;
        for (int c = 0; c < 4; c++) {
            const corner_out &o = out[i * 4 + c];
            if (drop || c >= count) {
                EXPECT_TRUE(dropped(o)) << "face " << i << " corner " << c;
                continue;
            }
            kept++;
            // uSize 1024 x 512, scale 1: the clip position holds the screen position exactly.
            EXPECT_EQ((s64)std::lround((o.pos[0] + 1) * 512), xs[c]) << "face " << i << " corner " << c;
            EXPECT_EQ((s64)std::lround((1 - o.pos[1]) * 256), ys[c]) << "face " << i << " corner " << c;
            EXPECT_NEAR((o.pos[2] + 1) / 2, mivo_gfx_mesh_depth(depth[c]), 1e-6);
            s32 n0 = f.w[8 + (c / 2) * 4 + (c % 2) * 2], n1 = f.w[8 + (c / 2) * 4 + (c % 2) * 2 + 1];
            u32 base = (u32)f.w[16 + c];
            int sqr = (int)(base >> 24);
            u8 rgb[3] = {(u8)base, (u8)(base >> 8), (u8)(base >> 16)}, want[3];
            int form = mesh ? 2 : sqr ? 1 : 0;
            ref_light(form, llms[node], lcm[mesh], bk[mesh], (s16)(n0 & 0xFFFF), (s16)(n0 >> 16), (s16)(n1 & 0xFFFF),
                      sqr, rgb, want);
            for (int j = 0; j < 3; j++)
                EXPECT_EQ((int)std::lround(o.col[j] * 255), want[j]) << "face " << i << " corner " << c << " channel " << j;
            EXPECT_EQ(o.uv[0], (f32)(s16)(f.w[20 + c] & 0xFFFF));
            checked++;
        }
        if (HasFailure()) break;
    }
    EXPECT_GT(kept, 500);
    EXPECT_GT(checked, 0);
}

// A face and whether the mesh program draws it.
struct face_row {
    const char *what;
    face f;
    bool drawn;
};

// Runs the rows' faces and checks that each is drawn or dropped whole; the outputs.
std::vector<corner_out> expect_drawn(mivo_gl *g, const std::vector<face_row> &rows, const blocks &b) {
    std::vector<face> faces;
    for (const face_row &r : rows) faces.push_back(r.f);
    std::vector<corner_out> out = run(g, faces, b);
    for (size_t i = 0; i < rows.size(); i++) EXPECT_EQ(!dropped(out[i * 4]), rows[i].drawn) << rows[i].what;
    return out;
}

TEST(GlMesh, FaceTestsDropWholeFaces) {
    mesh_backend mb;
    if (!mb.ctx.ok()) GTEST_SKIP() << "no OpenGL context";
    ASSERT_TRUE(mb.g && mivo_gl_mesh_capable(mb.g));
    mivo_gl *g = mb.g;
    blocks b = blocks::identity();
    const s16 none[3][3] = {};
    b.matrix(1, blocks::IDENTITY);
    b.light(1, none, 0, 1, 0);  // hidden
    auto quad = [](int node, int x0, int y0, int x1, int y1, int flags, int row = 0) {
        face f;
        f.corner(0, (s16)x0, (s16)y0, 256), f.corner(1, (s16)x1, (s16)y0, 256);
        f.corner(2, (s16)x1, (s16)y1, 256), f.corner(3, (s16)x0, (s16)y1, 256);
        f.palette(0, 2, 1, 0);
        f.head((s16)node, (s16)row, 4, flags);
        return f;
    };
    const std::vector<face_row> rows = {
        {"front-facing", quad(0, -10, -10, 10, 10, 0), true},
        {"back-facing, one-sided", quad(0, 10, -10, -10, 10, 0), false},
        {"back-facing, two-sided", quad(0, 10, -10, -10, 10, 1), true},
        {"zero area", quad(0, -10, 0, 10, 0, 0), false},
        {"hidden node", quad(1, -10, -10, 10, 10, 0), false},
        {"1023 wide", quad(0, -511, -10, 512, 10, 0), true},
        {"1024 wide", quad(0, -512, -10, 512, 10, 0), false},
        {"511 high", quad(0, -10, -255, 10, 256, 0), true},
        {"512 high", quad(0, -10, -256, 10, 256, 0), false},
        {"palette row past the rows", quad(0, -10, -10, 10, 10, 0, 2), false},
    };
    std::vector<corner_out> out = expect_drawn(g, rows, b);
    EXPECT_EQ((int)std::lround((out[0].pos[0] + 1) * 512), 246);
}

// In a view larger than the console screen the frame's limits grow (the mesh block's third and
// fourth floats), but a face with a corner behind the eye, which the division throws to the
// screen's clamp, keeps the console's 1023 x 511; a face as large with every corner in front is
// drawn.
TEST(GlMesh, CornersBehindTheEyeKeepTheConsoleLimits) {
    mesh_backend mb;
    if (!mb.ctx.ok()) GTEST_SKIP() << "no OpenGL context";
    ASSERT_TRUE(mb.g && mivo_gl_mesh_capable(mb.g));
    blocks b = blocks::identity();
    b.mesh_f[6] = 1023.0f * 910 / 256, b.mesh_f[7] = 511.0f * 910 / 256;  // a 512 x 910 view's limits
    // A corner at z 0 lies behind the eye.
    auto tri = [](const s16 (&c)[3][3]) {
        face f;
        for (int k = 0; k < 3; k++) f.corner(k, c[k][0], c[k][1], c[k][2]);
        f.palette(0, 1, 1, 0);
        f.head(0, 0, 3, 1);  // two-sided
        return f;
    };
    const std::vector<face_row> rows = {
        {"1568 wide, in front", tri({{-1280, 0, 256}, {288, -192, 256}, {288, 192, 256}}), true},
        {"1568 wide, a corner behind", tri({{-640, 0, 0}, {288, -192, 256}, {288, 192, 256}}), false},
        {"900 tall, a corner behind", tri({{0, -400, 0}, {288, -100, 256}, {288, 100, 256}}), false},
        {"small, a corner behind at the centre", tri({{0, 0, 0}, {100, -10, 256}, {100, 10, 256}}), true},
    };
    std::vector<corner_out> out = expect_drawn(mb.g, rows, b);
    // The in-front face's first corner lies at the clamp, where the thrown corner lands.
    EXPECT_EQ((int)std::lround((out[0].pos[0] + 1) * 512), -1024);
}

}  // namespace

namespace {

// The float mode: the clip position of the float projection, and the face test on the points
// that remain after the cut at the near plane.
TEST(GlMesh, FloatModeProjectsAndCutsAtTheNearPlane) {
    mesh_backend mb;
    if (!mb.ctx.ok()) GTEST_SKIP() << "no OpenGL context";
    ASSERT_TRUE(mb.g && mivo_gl_mesh_capable(mb.g));
    mivo_gl *g = mb.g;
    blocks b;
    const f32 m[3][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};
    s32 bits[3][4];
    memcpy(bits, m, sizeof bits);
    b.matrix(0, bits);
    const s16 none[3][3] = {};
    const u8 bk[3] = {};
    b.light(0, none, 0, 0, 0);
    b.mesh(0, none, bk, 256, 0, 0);
    b.mesh_i[12] = 2;       // float transform
    b.mesh_f[4] = 100.0f;   // near plane
    auto tri = [](s16 z0, s16 z1, s16 z2) {
        face f;
        f.corner(0, -50, -50, z0), f.corner(1, 50, -50, z1), f.corner(2, 0, 50, z2);
        f.palette(0, 1, 1, 0);
        f.head(0, 0, 3, 0);
        return f;
    };
    std::vector<face> faces = {tri(400, 400, 400), tri(400, 50, 50), tri(50, 50, 50)};
    std::vector<corner_out> out = run(g, faces, b);
    // All in front: x_clip / w = ((256 + x h / z) x 2 / W - 1), y the same downwards.
    const corner_out &c0 = out[0];
    EXPECT_NEAR(c0.pos[0] / c0.pos[3], (256 + -50 * 256.0 / 400) * 2 / (double)W - 1, 1e-5);
    EXPECT_NEAR(c0.pos[1] / c0.pos[3], 1 - (128 + -50 * 256.0 / 400) * 2 / (double)H, 1e-5);
    EXPECT_NEAR(c0.pos[3], 400, 1e-4);
    EXPECT_FALSE(dropped(out[4]));  // one corner in front: the crossings keep the face
    EXPECT_TRUE(dropped(out[8]));   // all behind the near plane
}

}  // namespace

namespace {

// A mesh face drawn through a whole frame (painter's batches on 3.3, an ordered frame on ES 3.0)
// covers the pixels the same square covers as a polygon in software.
// The pixels of `got` that differ from r's software picture of the red 20-pixel square at
// (x, y) that a test face covers.
int square_differs(mivo_renderer *r, int x, int y, const std::vector<u32> &got) {
    mivo_gfx_begin(r, 0x102030);
    mivo_poly p{};
    mivo_poly_quad(&p, (f32)x, (f32)y, (f32)x + 20, (f32)y + 20);
    mivo_poly_flat(&p, 255, 0, 0, 10);
    mivo_gfx_submit_front(r, &p);
    mivo_gfx_end(r);
    const u32 *want = mivo_gfx_pixels(r);
    int diff = 0;
    for (size_t i = 0; i < got.size(); i++) diff += (got[i] & 0xFFFFFF) != (want[i] & 0xFFFFFF);
    return diff;
}

TEST(GlMesh, FacesDrawInFramesLikePolygons) {
    for (int kind : {GL_KIND_CORE, GL_KIND_ES3}) {
        gl_context ctx(kind);
        if (!ctx.ok()) GTEST_SKIP() << "no OpenGL context";
        char err[256];
        mivo_gl *g = mivo_gl_create(gl_context::getproc, 64, 64, err, sizeof err);
        ASSERT_TRUE(g) << err;
        ASSERT_TRUE(mivo_gl_mesh_capable(g));
        mivo_renderer *r = mivo_gfx_create(64, 64);
        mivo_gfx_attach_gl(r, g);
        mivo_gpu_frame &f = mivo_gl_base(g)->f;
        mivo_mesh_pface pool[1] = {};
        pool[0].nverts = 4;
        u16 tex[4], pal[4];
        ASSERT_TRUE(mivo_gpu_frame_mesh_place(&f, nullptr, &pool[0], tex, pal));
        face fc;
        fc.corner(0, -10, -10, 256), fc.corner(1, 10, -10, 256), fc.corner(2, 10, 10, 256), fc.corner(3, -10, 10, 256);
        for (int c = 0; c < 4; c++) fc.base(c, 0x0000FF, 0);  // red, green, blue bytes: red
        fc.w[24] = tex[0] | tex[1] << 16, fc.w[25] = tex[2] | tex[3] << 16;
        fc.w[26] = pal[0] | pal[1] << 16, fc.w[27] = pal[2] | pal[3] << 16;
        fc.head(0, 0, 4, 0);
        blocks b = blocks::identity();
        b.mesh_f[2] = 96, b.mesh_f[3] = -224;  // screen (246..266, 118..138) to pixels 22..42
        mivo_gl_mesh_records(g, fc.w, 0, 1, 1);
        mivo_gfx_begin(r, 0x102030);
        mivo_gl_mesh_frame(g, b.node_m.data(), b.node_l.data(), b.mesh_i.data(), b.mesh_f.data(), true);
        u32 which = 0;
        mivo_gpu_frame_mesh_faces(&f, pool, 1, &which, 1);
        mivo_gfx_end(r);
        EXPECT_EQ(mivo_gl_frame_ordered(g), kind == GL_KIND_ES3);
        std::vector<u32> got(mivo_gfx_pixels(r), mivo_gfx_pixels(r) + 64 * 64);
        mivo_gfx_attach_gl(r, nullptr);
        EXPECT_EQ(square_differs(r, 22, 22, got), 0) << "kind " << kind << ": pixel (30, 30) " << std::hex << got[30 * 64 + 30];
        mivo_gfx_destroy(r);
        mivo_gl_destroy(g);
    }
}

// Where the driver offers a texture barrier but programs cannot read the framebuffer
// (MIVO_GL_FETCH=0), average draws read the target as a texture on a unit of its own: an average
// mesh face between two average polygons averages with what lies under it, and the polygon after
// the mesh batch with what lies under it too, as the same squares do in software.
TEST(GlMesh, AverageFacesAndPolygonsOnTheBarrierPath) {
    setenv("MIVO_GL_FETCH", "0", 1);
    gl_context ctx(GL_KIND_CORE);
    if (!ctx.ok()) {
        unsetenv("MIVO_GL_FETCH");
        GTEST_SKIP() << "no OpenGL context";
    }
    char err[256];
    mivo_gl *g = mivo_gl_create(gl_context::getproc, 512, 256, err, sizeof err);
    unsetenv("MIVO_GL_FETCH");
    ASSERT_TRUE(g) << err;
    if (!mivo_gl_barrier_on(g)) {
        mivo_gl_destroy(g);
        GTEST_SKIP() << "no texture barrier";
    }
    mivo_renderer *r = mivo_gfx_create(512, 256);
    mivo_gfx_attach_gl(r, g);
    const int mesh = mesh_square(r, MIVO_BLEND_AVG);
    ASSERT_EQ(mesh, 1);
    // The average squares around the face's (246..266, 118..138): one drawn before it, one after.
    auto square = [r](f32 x, s32 depth) {
        mivo_poly p{};
        mivo_poly_quad(&p, x, 118, x + 20, 138);
        mivo_poly_flat(&p, 14, 0, 0, depth);
        p.blend = MIVO_BLEND_AVG;
        mivo_gfx_submit_front(r, &p);
    };
    std::vector<u32> got;
    for (int frame = 0; frame < 2; frame++) {  // the second from the records the first sent
        mivo_gfx_begin(r, 0x0E2030);
        square(200, 100);
        mesh_square_queue(r, mesh);
        square(300, 1);
        mivo_gfx_end(r);
        EXPECT_EQ(mivo_gfx_mesh_drawn(r), 1);
        got.assign(mivo_gfx_pixels(r), mivo_gfx_pixels(r) + 512 * 256);
    }
    mivo_gfx_attach_gl(r, nullptr);
    mivo_gfx_begin(r, 0x0E2030);
    square(200, 100);
    mivo_poly p{};
    mivo_poly_quad(&p, 246, 118, 266, 138);
    mivo_poly_flat(&p, 255, 0, 0, 10);
    p.blend = MIVO_BLEND_AVG;
    mivo_gfx_submit_front(r, &p);
    square(300, 1);
    mivo_gfx_end(r);
    const u32 *want = mivo_gfx_pixels(r);
    for (int x : {210, 256, 310}) {
        const size_t at = (size_t)128 * 512 + (size_t)x;
        EXPECT_EQ(got[at] & 0xFFFFFF, want[at] & 0xFFFFFF) << "pixel (" << x << ", 128): " << std::hex << got[at];
    }
    int diff = 0;
    for (size_t i = 0; i < got.size(); i++) diff += (got[i] & 0xFFFFFF) != (want[i] & 0xFFFFFF);
    EXPECT_EQ(diff, 0);
    mivo_gfx_destroy(r);
    mivo_gl_destroy(g);
}

// Through the renderer: with OpenGL attached, meshes go to the GPU; a face queued in a frame is
// placed, sent with the frame's blocks and drawn where a polygon of its screen square is.
TEST(GlMesh, RendererHandsQueuedFacesToTheBackEnd) {
    for (int kind : {GL_KIND_CORE, GL_KIND_ES3}) {
        gl_context ctx(kind);
        if (!ctx.ok()) GTEST_SKIP() << "no OpenGL context";
        char err[256];
        mivo_gl *g = mivo_gl_create(gl_context::getproc, 512, 256, err, sizeof err);
        ASSERT_TRUE(g) << err;
        mivo_renderer *r = mivo_gfx_create(512, 256);
        EXPECT_FALSE(mivo_gfx_mesh_capable(r));
        mivo_gfx_attach_gl(r, g);
        ASSERT_TRUE(mivo_gfx_mesh_capable(r));
        int mesh = mesh_square(r);
        ASSERT_EQ(mesh, 1);
        std::vector<u32> got;
        for (int frame = 0; frame < 2; frame++) {  // the second from the records the first sent
            mesh_square_frame(r, mesh);
            EXPECT_EQ(mivo_gfx_mesh_drawn(r), 1);
            got.assign(mivo_gfx_pixels(r), mivo_gfx_pixels(r) + 512 * 256);
        }
        mivo_gfx_attach_gl(r, nullptr);
        EXPECT_FALSE(mivo_gfx_mesh_capable(r));
        EXPECT_EQ(square_differs(r, 246, 118, got), 0) << "kind " << kind << ": pixel (256, 128) " << std::hex
                                                  << got[128 * 512 + 256];
        mivo_gfx_destroy(r);
        mivo_gl_destroy(g);
    }
}

// A face's four vertices read their order values from the order buffer in every frame, also in
// one that wrote none: the buffer has room for every face the records hold.
TEST(GlMesh, TheOrderBufferHoldsEveryFacesVertices) {
    mesh_backend mb;
    if (!mb.g) GTEST_SKIP() << "no OpenGL context";
    ASSERT_TRUE(mivo_gl_mesh_capable(mb.g));
    const u32 faces = 40;
    std::vector<s32> recs(faces * 32);
    ASSERT_TRUE(mivo_gl_mesh_records(mb.g, recs.data(), 0, faces, faces));
    auto get_size = (void (*)(gl::glenum, gl::glenum, int *))gl_context::getproc("glGetBufferParameteriv");
    ASSERT_TRUE(get_size);
    mb.g->f.BindBuffer(gl::ARRAY_BUFFER, mb.g->mesh_obuf);
    int bytes = 0;
    get_size(gl::ARRAY_BUFFER, 0x8764 /* GL_BUFFER_SIZE */, &bytes);
    mb.g->f.BindBuffer(gl::ARRAY_BUFFER, 0);
    EXPECT_GE(bytes, (int)(faces * 4 * sizeof(f32))) << "the order buffer is shorter than the faces' vertices";
}

// Records sent while the back end cannot draw meshes (a shade effect whose mesh programs did not
// build) are not taken, and the renderer keeps them changed: once the effect is gone the face
// draws from them.
TEST(GlMesh, RecordsRefusedWhileMeshesAreOffAreSentAgain) {
    gl_context ctx(GL_KIND_CORE);
    if (!ctx.ok()) GTEST_SKIP() << "no OpenGL context";
    char err[256];
    mivo_gl *g = mivo_gl_create(gl_context::getproc, 512, 256, err, sizeof err);
    ASSERT_TRUE(g) << err;
    mivo_renderer *r = mivo_gfx_create(512, 256);
    mivo_gfx_attach_gl(r, g);
    const int mesh = mesh_square(r);
    ASSERT_EQ(mesh, 1);
    g->fx_shade_on = true;  // a shade effect without its mesh programs
    ASSERT_FALSE(mivo_gfx_mesh_capable(r));
    {
        mivo_gfx_begin(r, 0x102030);
        mesh_square_queue(r, mesh);
        mivo_poly p{};  // a polygon beside it: the frame is dispatched
        mivo_poly_quad(&p, 0, 0, 4, 4);
        mivo_poly_flat(&p, 255, 255, 255, 10);
        mivo_gfx_submit_front(r, &p);
        mivo_gfx_end(r);
    }
    g->fx_shade_on = false;
    std::vector<u32> got;
    for (int frame = 0; frame < 2; frame++) {
        mesh_square_frame(r, mesh);
        EXPECT_EQ(mivo_gfx_mesh_drawn(r), 1);
        got.assign(mivo_gfx_pixels(r), mivo_gfx_pixels(r) + 512 * 256);
    }
    mivo_gfx_attach_gl(r, nullptr);
    EXPECT_EQ(square_differs(r, 246, 118, got), 0) << "pixel (256, 128) " << std::hex << got[128 * 512 + 256];
    mivo_gfx_destroy(r);
    mivo_gl_destroy(g);
}

// A mesh face knows the kinds of texels in its box: one over opaque texels alone joins the solid
// work, one whose box holds a clear texel does not, and an edit that clears a texel is followed.
TEST(GlMesh, FacesKnowTheTexelKindsOfTheirBox) {
    gl_context ctx(GL_KIND_ES3);  // keeps the painter's order through the depth buffer
    if (!ctx.ok()) GTEST_SKIP() << "no OpenGL ES 3.0 context";
    char err[256];
    mivo_gl *g = mivo_gl_create(gl_context::getproc, 64, 64, err, sizeof err);
    ASSERT_TRUE(g) << err;
    mivo_renderer *r = mivo_gfx_create(64, 64);
    mivo_gfx_attach_gl(r, g);
    mivo_texture t{};
    t.w = 8, t.h = 8, t.clut_count = 1;
    t.index = (u8 *)mivo_alloc(64);
    t.clut = (u16 *)mivo_alloc(256 * sizeof(u16));
    std::memset(t.index, 1, 64);
    std::memset(t.clut, 0, 256 * sizeof(u16));
    t.clut[1] = 0x001F;  // opaque red; 0 stays clear
    t.index[7 * 8 + 7] = 0;
    const u32 id = mivo_gfx_upload_texture(r, &t);
    ASSERT_NE(id, 0u);
    mivo_mesh_rec rec[2]{};
    const mivo_mesh_gface gf[2] = {{id, MIVO_BLEND_OPAQUE, 4, false}, {id, MIVO_BLEND_OPAQUE, 4, false}};
    const s16 xy[4][2] = {{-10, -10}, {10, -10}, {10, 10}, {-10, 10}};
    for (int f = 0; f < 2; f++) {
        for (int c = 0; c < 4; c++) {
            rec[f].pos[c][0] = xy[c][0], rec[f].pos[c][1] = xy[c][1], rec[f].pos[c][2] = 256;
            rec[f].base[c] = 0x808080;
            rec[f].uv[c][0] = (s16)(4 * f + (c == 1 || c == 2 ? 3 : 0));  // face 0: texels 0..3, face 1: 4..7
            rec[f].uv[c][1] = (s16)(4 * f + (c >= 2 ? 3 : 0));
        }
        rec[f].nverts = 4;
    }
    const int mesh = mivo_gfx_mesh_create(r, rec, gf, 2, 1);
    ASSERT_EQ(mesh, 1);
    auto frame = [&] {
        mivo_mesh_frame mf{};
        mf.kind = 1, mf.h = 256;
        mivo_mesh_node node{};
        for (int i = 0; i < 3; i++) node.m[i][i] = 4096;
        mivo_gfx_begin(r, 0);
        mivo_gfx_mesh_frame(r, mesh, &mf, &node);
        const int which[2] = {0, 1};
        const f32 depth[2] = {10, 20};
        mivo_gfx_mesh_faces(r, mesh, which, depth, nullptr, 2);
        mivo_gfx_end(r);
    };
    frame();
    EXPECT_EQ(r->mesh_pool->f[0].texels, MIVO_TEXELS_OPAQUE);
    EXPECT_EQ(r->mesh_pool->f[1].texels, MIVO_TEXELS_OPAQUE | MIVO_TEXELS_CLEAR);
    const u8 clear = 0;
    ASSERT_TRUE(mivo_gfx_texture_write_block(r, id, 1, 1, &clear, 1, 1, 1));
    frame();
    EXPECT_EQ(r->mesh_pool->f[0].texels, MIVO_TEXELS_OPAQUE | MIVO_TEXELS_CLEAR);
    mivo_gfx_attach_gl(r, nullptr);
    mivo_gfx_destroy(r);
    mivo_gl_destroy(g);
}

}  // namespace
