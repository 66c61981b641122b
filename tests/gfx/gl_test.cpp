// The OpenGL back end against the software rasteriser on Mesa's llvmpipe: the shared scenes drawn
// by both must agree exactly away from polygon edges, with few differences along them, on
// OpenGL 3.3 core, OpenGL ES 3.0 and OpenGL ES 2.0; ordered and painter's frames give the same
// picture; creation fails cleanly without entry points; software frames present the right way
// up; effects build, fail and bar ordering as they should. Tests skip when no context of a kind
// can be made (no display).
#include "gfx/gfx_gl.h"
#include "gfx/gl_api.h"
#include "gfx/gfx_gl_private.h"
#include "gfx/gfx_private.h"
#include "gfx/scenes.h"
#include "fixtures/gl_context.h"
#include "fixtures/log_lines.h"
#include "fixtures/vk_loader.h"

#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

using namespace gfx_scenes;

enum { KIND_CORE = GL_KIND_CORE, KIND_ES3 = GL_KIND_ES3, KIND_ES2 = GL_KIND_ES2 };
const char *const KIND_NAMES[3] = {"OpenGL 3.3", "OpenGL ES 3.0", "OpenGL ES 2.0"};

void *getproc(const char *name) { return gl_context::getproc(name); }

struct env_guard {
    std::string name;
    explicit env_guard(const char *n, const char *v) : name(n) {
        if (v) setenv(n, v, 1);
        else unsetenv(n);
    }
    ~env_guard() { unsetenv(name.c_str()); }
};

// The context for a kind, or a skip. ES 2.0 is taken through MIVO_GLES as the platform does.
#define NEED_CONTEXT(kind)                                                                                       \
    env_guard gles_env("MIVO_GLES", (kind) == KIND_ES2 ? "2" : nullptr);                                        \
    gl_context ctx(kind);                                                                                        \
    if (!ctx.ok()) GTEST_SKIP() << "no " << KIND_NAMES[kind] << " context: " << SDL_GetError();

// A scene through the renderer, in software (gl null) or with the back end attached.
std::vector<u32> draw_scene(const scene &s, mivo_gl *gl, std::vector<scene_poly> *polys_out) {
    return draw_scene_with(s, [gl](mivo_renderer *r, bool on) { mivo_gfx_attach_gl(r, on ? gl : nullptr); }, gl != nullptr,
                           polys_out);
}

mivo_gl *new_gl(int w, int h) {
    char err[256];
    mivo_gl *g = mivo_gl_create(getproc, w, h, err, sizeof err);
    EXPECT_TRUE(g) << err;
    return g;
}

// A back end attached to a renderer, both of w x h; both go at the end of the scope.
struct attached {
    mivo_gl *gl;
    mivo_renderer *r;
    attached(int w, int h) : gl(new_gl(w, h)), r(mivo_gfx_create(w, h)) { mivo_gfx_attach_gl(r, gl); }
    ~attached() {
        mivo_gfx_attach_gl(r, nullptr);
        mivo_gfx_destroy(r);
        mivo_gl_destroy(gl);
    }
};

// Polygons cover exactly the software rasteriser's pixels (opaque random scenes are equal pixel
// for pixel) and, where the programs can read the target, every pixel away from polygon edges
// equals the software's, but for pixels where a texel coordinate or a colour sits on its step
// (`tie_pixels`): there the GPU's own single-precision interpolation and the rasteriser's land
// on either side. Where the programs cannot read the target, the average blend, which a
// fixed-function blend cannot floor, gives floor(F / 2) + floor(B / 2), one step under where
// both are odd, and random scenes stack many averages. (Almost every pixel of a random scene
// lies within 1.5 pixels of some outline, so those differences count as edge pixels.)
void check_golden(int kind) {
    mivo_gl *gl = new_gl(64, 64);
    ASSERT_TRUE(gl);
    scene_bounds bound;
    if (mivo_gl_fetch_on(gl) || mivo_gl_barrier_on(gl)) {
        bound.exact_blends = bound.exact_inner = true;
        bound.edge = 200;  // at most 0.5 % of edge pixels
    } else {
        bound.inner = bound.ties = 150, bound.inner_large = 3000, bound.edge = 10;
    }
    check_scenes((std::string("gl_") + std::to_string(kind)).c_str(), KIND_NAMES[kind],
                 [gl](mivo_renderer *r, bool on) { mivo_gfx_attach_gl(r, on ? gl : nullptr); }, bound);
    mivo_gl_destroy(gl);
}

TEST(Gl, ScenesEqualTheSoftwarePictureOnCore) {
    NEED_CONTEXT(KIND_CORE);
    check_golden(KIND_CORE);
}

TEST(Gl, ScenesEqualTheSoftwarePictureOnEs3) {
    NEED_CONTEXT(KIND_ES3);
    check_golden(KIND_ES3);
}

TEST(Gl, ScenesEqualTheSoftwarePictureOnEs2) {
    NEED_CONTEXT(KIND_ES2);
    check_golden(KIND_ES2);
}

// Where the driver can read the target in a program, the fixed-function blend is still the path
// of drivers that can do neither that nor a texture barrier: it is taken here on the same driver.
TEST(Gl, ScenesWithFixedFunctionBlending) {
    NEED_CONTEXT(KIND_ES3);
    env_guard fetch("MIVO_GL_FETCH", "0"), barrier("MIVO_GL_BARRIER", "0");
    check_golden(KIND_ES3);
}

// Without fetch, averages read the target behind texture barriers and blend exactly.
TEST(Gl, ScenesReadingTheTargetBehindBarriers) {
    for (int kind : {KIND_CORE, KIND_ES3}) {
        NEED_CONTEXT(kind);
        env_guard fetch("MIVO_GL_FETCH", "0");
        mivo_gl *probe = new_gl(8, 8);
        ASSERT_TRUE(probe);
        bool on = mivo_gl_barrier_on(probe);
        mivo_gl_destroy(probe);
        if (!on) {
            printf("no texture barrier on %s\n", KIND_NAMES[kind]);
            continue;
        }
        check_golden(kind);
    }
}

TEST(Gl, OrderedAndPaintersFramesGiveTheSamePicture) {
    NEED_CONTEXT(KIND_ES3);
    mivo_gl *ordered, *painters;
    {
        env_guard e("MIVO_GL_ORDER", "1");
        ordered = new_gl(64, 64);
    }
    {
        env_guard e("MIVO_GL_ORDER", "0");
        painters = new_gl(64, 64);
    }
    ASSERT_TRUE(ordered && painters);
    for (const scene &s : scenes()) {
        SCOPED_TRACE(s.name);
        std::vector<u32> a = draw_scene(s, ordered, nullptr), b = draw_scene(s, painters, nullptr);
        expect_same((std::string("gl_order_") + s.name).c_str(), a, b, s.w, s.h);
    }
    mivo_gl_destroy(ordered);
    mivo_gl_destroy(painters);
}

TEST(Gl, OrderingFollowsTheContextAndTheSetting) {
    struct row {
        int kind;
        const char *order;
        bool on;
    } rows[] = {{KIND_CORE, nullptr, false}, {KIND_ES3, nullptr, true}, {KIND_CORE, "1", true},
                {KIND_ES3, "0", false},     {KIND_ES2, "1", false},    {KIND_ES2, nullptr, false}};
    for (const row &r : rows) {
        env_guard gles("MIVO_GLES", r.kind == KIND_ES2 ? "2" : nullptr);
        gl_context ctx(r.kind);
        if (!ctx.ok()) continue;
        env_guard e("MIVO_GL_ORDER", r.order);
        char err[256];
        mivo_gl *g = mivo_gl_create(getproc, 32, 32, err, sizeof err);
        ASSERT_TRUE(g) << err;
        EXPECT_EQ(mivo_gl_order_on(g), r.on) << KIND_NAMES[r.kind] << " MIVO_GL_ORDER=" << (r.order ? r.order : "unset");
        EXPECT_STREQ(mivo_gl_name(g), KIND_NAMES[r.kind]);
        EXPECT_EQ(mivo_gl_is_es2(g), r.kind == KIND_ES2);
        EXPECT_EQ(mivo_gl_is_es(g), r.kind != KIND_CORE);
        mivo_gl_destroy(g);
    }
}

// Every polygon program, and with ordered drawing every program of the opaque pass, is built
// with the back end: a driver that cannot build one fails the creation instead of a draw.
TEST(Gl, EveryPolygonProgramIsBuiltAtCreation) {
    for (int kind : {KIND_CORE, KIND_ES3, KIND_ES2}) {
        NEED_CONTEXT(kind);
        char err[256];
        mivo_gl *g = mivo_gl_create(getproc, 16, 16, err, sizeof err);
        ASSERT_TRUE(g) << err;
        for (int k = 0; k < gl_set_slots(g, false); k++) EXPECT_NE(g->scene[k].prog, 0u) << KIND_NAMES[kind] << " slot " << k;
        for (int k = 0; mivo_gl_order_on(g) && k < gl_set_slots(g, true); k++)
            EXPECT_NE(g->solid[k].prog, 0u) << KIND_NAMES[kind] << " opaque slot " << k;
        mivo_gl_destroy(g);
    }
}

// getproc that hides one entry point.
const char *g_hidden;
void *hiding_getproc(const char *name) { return strcmp(name, g_hidden) ? getproc(name) : nullptr; }
void *no_getproc(const char *) { return nullptr; }

TEST(Gl, MissingEntryPointsFailCreation) {
    char err[256];
    EXPECT_FALSE(mivo_gl_create(no_getproc, 32, 32, err, sizeof err));
    EXPECT_STREQ(err, "missing GL function glActiveTexture");
    NEED_CONTEXT(KIND_CORE);
    for (const char *name : {"glViewport", "glVertexAttribIPointer", "glClearDepth"}) {
        g_hidden = name;
        EXPECT_FALSE(mivo_gl_create(hiding_getproc, 32, 32, err, sizeof err));
        EXPECT_EQ(std::string(err), std::string("missing GL function ") + name);
    }
    g_hidden = "glInvalidateFramebuffer";  // optional
    mivo_gl *g = mivo_gl_create(hiding_getproc, 32, 32, err, sizeof err);
    EXPECT_TRUE(g) << err;
    mivo_gl_destroy(g);
}

TEST(Gl, FramePastTheLargestIsRefused) {
    NEED_CONTEXT(KIND_CORE);
    char err[256];
    mivo_gl *g = mivo_gl_create(getproc, 32, 32, err, sizeof err);
    ASSERT_TRUE(g) << err;
    int max = mivo_gl_max_frame(g);
    mivo_gl_destroy(g);
    EXPECT_FALSE(mivo_gl_create(getproc, max + 1, 8, err, sizeof err));
    EXPECT_EQ(std::string(err), "a frame of " + std::to_string(max + 1) + " x 8 is past the device's largest (" +
                                    std::to_string(max) + " a side)");
    g = mivo_gl_create(getproc, 32, 32, err, sizeof err);
    mivo_gl_resize(g, max + 1, 8);  // ignored: the old target stays
    EXPECT_EQ(mivo_gl_base(g)->f.w, 32);
    mivo_gl_destroy(g);
}

// A framebuffer of the test's own as the window; its pixels top row first.
struct window_fbo {
    gl::api f{};
    gl::gluint fbo = 0, tex = 0;
    int w, h;
    window_fbo(int w_, int h_) : w(w_), h(h_) {
        gl::load(&f, getproc);
        f.GenTextures(1, &tex);
        f.BindTexture(gl::TEXTURE_2D, tex);
        f.TexImage2D(gl::TEXTURE_2D, 0, (int)gl::RGBA8, w, h, 0, gl::RGBA, gl::UNSIGNED_BYTE, nullptr);
        f.GenFramebuffers(1, &fbo);
        f.BindFramebuffer(gl::FRAMEBUFFER, fbo);
        f.FramebufferTexture2D(gl::FRAMEBUFFER, gl::COLOR_ATTACHMENT0, gl::TEXTURE_2D, tex, 0);
    }
    ~window_fbo() {
        f.DeleteFramebuffers(1, &fbo);
        f.DeleteTextures(1, &tex);
    }
    u32 at(int x, int y) {
        u8 px[4];
        f.BindFramebuffer(gl::FRAMEBUFFER, fbo);
        f.ReadPixels(x, h - 1 - y, 1, 1, gl::RGBA, gl::UNSIGNED_BYTE, px);
        return (u32)px[0] << 16 | (u32)px[1] << 8 | px[2];
    }
};

TEST(Gl, SoftwareFramePresentsWithTheRightColoursAndWayUp) {
    for (int kind : {KIND_CORE, KIND_ES2}) {
        NEED_CONTEXT(kind);
        char err[256];
        mivo_gl *g = mivo_gl_create(getproc, 8, 8, err, sizeof err);
        ASSERT_TRUE(g) << err;
        std::vector<u32> px(16 * 4);
        for (int y = 0; y < 4; y++)
            for (int x = 0; x < 16; x++) px[y * 16 + x] = y == 0 ? 0xFFFF0000u : x < 8 ? 0xFF00FF00u : 0xFF0000FFu;
        mivo_gl_upload_frame(g, px.data(), 16, 4);
        std::vector<u32> back(16 * 4);
        ASSERT_TRUE(mivo_gl_read(g, back.data()));
        EXPECT_EQ(back, px);
        window_fbo win(32, 16);
        mivo_gl_set_window_framebuffer(g, win.fbo, 0);
        mivo_gl_present(g, 32, 16, false, 0, 0, 0, 0);  // width 0: the whole window
        EXPECT_EQ(win.at(5, 1), 0xFF0000u) << KIND_NAMES[kind];
        EXPECT_EQ(win.at(5, 10), 0x00FF00u);
        EXPECT_EQ(win.at(28, 10), 0x0000FFu);
        mivo_gl_present(g, 32, 16, false, 16, 8, 16, 8);  // the bottom right quarter
        EXPECT_EQ(win.at(2, 2), 0x000000u);
        EXPECT_EQ(win.at(17, 8), 0xFF0000u);
        EXPECT_EQ(win.at(30, 14), 0x0000FFu);
        mivo_gl_destroy(g);
    }
}

// A stored picture (a still of the debug freeze) presented through Vulkan is the picture OpenGL
// presents, pixel for pixel: placed in its rectangle with black around it, scaled, the right way
// up under every quarter turn of the surface, and without the flat layer of the live frame before
// it.
TEST(Gl, StillsPresentAsOnVulkan) {
    NEED_CONTEXT(KIND_CORE);
    VK_NEED(vk, 8, 8);
    const int W = 40, H = 20, sw = 16, sh = 8;
    std::vector<u32> still((size_t)sw * sh);
    for (int i = 0; i < sw * sh; i++) still[i] = 0x80000000u | (u32)(i * 2) << 16 | (u32)(255 - i) << 8 | (u32)(i * 37 % 256);
    mivo_gl *g = new_gl(8, 8);
    ASSERT_TRUE(g);
    mivo_gl_upload_frame(g, still.data(), sw, sh);
    window_fbo win(W, H);
    mivo_gl_set_window_framebuffer(g, win.fbo, 0);
    mivo_gl_present(g, W, H, false, 4, 2, 32, 16);
    std::vector<u32> want((size_t)W * H);
    for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++) want[(size_t)y * W + x] = 0xFF000000u | win.at(x, y);
    EXPECT_EQ(want[0], 0xFF000000u);
    EXPECT_EQ(want[(size_t)2 * W + 4], 0xFF000000u | (still[0] & 0xFFFFFF));
    mivo_gl_destroy(g);
    // A live frame with a flat layer first, then the still over it.
    mivo_renderer *r = mivo_gfx_create(8, 8);
    mivo_gfx_attach_vk(r, vk);
    mivo_gfx_set_flat_layer(r, 16, 8);
    mivo_gfx_begin(r, 0x0000FF);
    ASSERT_TRUE(mivo_gfx_flat_begin(r));
    mivo_poly p{};
    mivo_poly_quad(&p, 0, 0, 16, 8);
    mivo_poly_flat(&p, 255, 0, 0, 10);
    mivo_gfx_submit_front(r, &p);
    mivo_gfx_flat_end(r);
    mivo_gfx_end(r);
    mivo_vk_upload_frame(vk, still.data(), sw, sh);
    for (int turns = 0; turns < 4; turns++) {
        SCOPED_TRACE(turns);
        std::vector<u32> got((size_t)W * H);
        ASSERT_TRUE(mivo_vk_present_read_turned(vk, turns, W, H, false, 4, 2, 32, 16, got.data()));
        EXPECT_EQ(got, want);
    }
    mivo_gfx_attach_vk(r, nullptr);
    mivo_gfx_destroy(r);
    mivo_vk_destroy(vk);
    VK_EXPECT_QUIET();
}

TEST(Gl, TexturesReadBackExceptOnEs2) {
    for (int kind : {KIND_CORE, KIND_ES3, KIND_ES2}) {
        NEED_CONTEXT(kind);
        char err[256];
        mivo_gl *g = mivo_gl_create(getproc, 8, 8, err, sizeof err);
        ASSERT_TRUE(g) << err;
        frame_setup f;
        f.r = mivo_gfx_create(8, 8);
        mivo_gfx_attach_gl(f.r, g);
        make_textures(f);
        for (int slot : {T_4BIT, T_8BIT, T_DIRECT}) {
            const mivo_texture *t = mivo_gfx_texture(f.r, f.id[slot]);
            mivo_texture back{};
            bool ok = mivo_gpu_texture_read(mivo_gl_base(g), f.id[slot], &back);
            EXPECT_EQ(ok, kind != KIND_ES2) << KIND_NAMES[kind] << " slot " << slot;
            if (ok && t->direct) {
                EXPECT_EQ(0, memcmp(back.rgba, t->rgba, (size_t)t->w * t->h * 4));
            } else if (ok) {
                EXPECT_EQ(0, memcmp(back.index, t->index, (size_t)t->w * t->h));
            }
            mivo_texture_free(&back);
        }
        mivo_gfx_attach_gl(f.r, nullptr);
        mivo_gfx_destroy(f.r);
        mivo_gl_destroy(g);
    }
}

// With a back end that can give texels back, pixels unused for two frames live on the GPU alone
// and come back, equal, when asked for; a texture read back twice keeps them for good. OpenGL ES
// 2.0 cannot read textures back, and MIVO_TEX_KEEP keeps every texture's pixels.
TEST(Gl, UnusedTexturePixelsLiveOnTheGpuAndComeBack) {
    struct row {
        int kind;
        const char *keep;
        bool given_up;
    } rows[] = {{KIND_CORE, nullptr, true}, {KIND_CORE, "0", true}, {KIND_CORE, "1", false}, {KIND_ES2, nullptr, false}};
    for (const row &w : rows) {
        NEED_CONTEXT(w.kind);
        env_guard keep("MIVO_TEX_KEEP", w.keep);
        attached a(8, 8);
        ASSERT_TRUE(a.gl);
        frame_setup f;
        f.r = a.r;
        make_textures(f);
        const char *name = KIND_NAMES[w.kind];
        auto pixels = [&](int slot) {
            const mivo_texture &t = f.r->tex[f.id[slot] - 1];
            const u8 *px = t.direct ? t.rgba : t.index;
            return px ? std::vector<u8>(px, px + (size_t)t.w * t.h * (t.direct ? 4 : 1)) : std::vector<u8>{};
        };
        auto idle_frames = [&] {
            for (int i = 0; i < 3; i++) {
                mivo_gfx_begin(f.r, 0);
                mivo_gfx_end(f.r);
            }
        };
        const int slots[2] = {T_4BIT, T_DIRECT};
        const std::vector<u8> before[2] = {pixels(T_4BIT), pixels(T_DIRECT)};
        for (int round = 0; round < 3; round++) {
            idle_frames();
            for (int k = 0; k < 2; k++) {
                // Given up after no read-back and after one; kept once read back twice.
                const bool out = w.given_up && round < 2;
                EXPECT_EQ(pixels(slots[k]).empty(), out) << name << " slot " << slots[k] << " round " << round;
                ASSERT_TRUE(mivo_gfx_texture(f.r, f.id[slots[k]])) << name << " slot " << slots[k];
                EXPECT_EQ(pixels(slots[k]), before[k]) << name << " slot " << slots[k] << " round " << round;
            }
        }
    }
}

// Vulkan's device is lost in the middle of a run after the textures went unused for frames:
// the back end the shell falls back to (OpenGL, or software where OpenGL cannot start) draws
// them with their pixels, as a renderer that never had Vulkan does, and nothing is said about
// read-backs.
TEST(Gl, TexturesUnusedBeforeAVulkanLossDrawAfterTheFallBack) {
    NEED_CONTEXT(KIND_CORE);
    const scene *s = nullptr;
    const std::vector<scene> all = scenes();
    for (const scene &c : all)
        if (std::string(c.name) == "blends_textures") s = &c;
    ASSERT_TRUE(s);
    for (bool gl : {true, false}) {
        SCOPED_TRACE(gl ? "OpenGL" : "software");
        VK_NEED(v, s->w, s->h);
        mivo_gl *g = gl ? new_gl(s->w, s->h) : nullptr;
        const std::vector<u32> want = draw_scene(*s, g, nullptr);
        frame_setup f;
        f.r = mivo_gfx_create(s->w, s->h);
        mivo_gfx_attach_vk(f.r, v);
        make_textures(f);
        for (int i = 0; i < 4; i++) {  // frames that use none of them; the device goes in the third
            mivo_gfx_begin(f.r, 0);
            mivo_gfx_end(f.r);
            if (i == 2) mivo_vk_fake_loss(v);
        }
        ASSERT_TRUE(mivo_vk_lost(v));
        const u32 first = mivo_log_count();
        mivo_gfx_attach_vk(f.r, nullptr);  // as the shell closes the lost back end
        mivo_vk_destroy(v);
        if (g) mivo_gfx_attach_gl(f.r, g);
        EXPECT_EQ(draw_scene_on(f, *s, nullptr), want);
        EXPECT_EQ(logged_since(first).find("read back"), std::string::npos) << logged_since(first);
        if (g) mivo_gfx_attach_gl(f.r, nullptr);
        mivo_gfx_destroy(f.r);
        mivo_gl_destroy(g);
    }
}

// When a detach cannot read a given-up texture back, the texture is dropped with one line: the
// next back end is not handed a record without pixels, and later frames neither draw it nor
// ask for it again. The other textures come back whole.
TEST(Gl, ATextureADetachCannotReadBackIsDroppedOnce) {
    NEED_CONTEXT(KIND_CORE);
    attached a(8, 8);
    ASSERT_TRUE(a.gl);
    frame_setup f;
    f.r = a.r;
    make_textures(f);
    const mivo_texture &t4 = f.r->tex[f.id[T_4BIT] - 1];
    const std::vector<u8> index4(t4.index, t4.index + (size_t)t4.w * t4.h);
    for (int i = 0; i < 3; i++) {
        mivo_gfx_begin(f.r, 0);
        mivo_gfx_end(f.r);
    }
    ASSERT_EQ(t4.index, nullptr);  // given up to OpenGL
    // The direct texture's texels can no longer be read from the device.
    mivo_gpu *gpu = mivo_gl_base(a.gl);
    static mivo_gpu_tex_ops failing;
    static const mivo_gpu_tex_ops *own;
    own = gpu->ops;
    failing = *gpu->ops;
    failing.read = [](void *user, mivo_gpu_tex *e, int x, int y, int w, int h, u8 *px) {
        return e->mode != 2 && own->read(user, e, x, y, w, h, px);
    };
    gpu->ops = &failing;
    const u32 first = mivo_log_count();
    mivo_gfx_attach_gl(f.r, nullptr);
    gpu->ops = own;
    for (int i = 0; i < 3; i++) {
        mivo_gfx_begin(f.r, 0);
        EXPECT_EQ(mivo_gfx_texture(f.r, f.id[T_DIRECT]), nullptr);
        const mivo_texture *back = mivo_gfx_texture(f.r, f.id[T_4BIT]);
        ASSERT_TRUE(back && back->index);
        EXPECT_EQ(std::vector<u8>(back->index, back->index + index4.size()), index4);
        mivo_gfx_end(f.r);
    }
    EXPECT_EQ(logged_since(first),
              "gfx: texture " + std::to_string(f.id[T_DIRECT]) + "'s pixels could not be read back"
              "gfx: textures dropped (their pixels could not be read back): 1");
}

// Texel rectangles written during a frame reach the GPU copy at the frame's end, one box per
// texture (the texels between two writes go along unchanged); a seventeenth texture sends
// the sixteen pending early. Every copy ends equal to the renderer's.
TEST(Gl, TexelRectanglesReachTheGpuAtTheFrameEnd) {
    NEED_CONTEXT(KIND_CORE);
    attached a(8, 8);
    ASSERT_TRUE(a.gl);
    mivo_gl *g = a.gl;
    mivo_renderer *r = a.r;
    u32 id[17];
    for (u32 &i : id) {
        mivo_texture t{};
        t.w = t.h = 4, t.clut_count = 1;
        t.index = (u8 *)mivo_calloc(16, 1);
        t.clut = (u16 *)mivo_calloc(256, 2);
        i = mivo_gfx_upload_texture(r, &t);
        ASSERT_NE(i, 0u);
    }
    auto gpu_index = [g](u32 n) {
        mivo_texture back{};
        EXPECT_TRUE(mivo_gpu_texture_read(mivo_gl_base(g), n, &back));
        std::vector<u8> v(back.index ? back.index : nullptr, back.index ? back.index + 16 : nullptr);
        mivo_texture_free(&back);
        return v;
    };
    mivo_gfx_begin(r, 0);
    const u8 one[1] = {5}, two[1] = {9};
    ASSERT_TRUE(mivo_gfx_texture_write_block(r, id[0], 0, 0, one, 1, 1, 1));
    ASSERT_TRUE(mivo_gfx_texture_write_block(r, id[0], 3, 3, two, 1, 1, 1));
    EXPECT_EQ(gpu_index(id[0]), std::vector<u8>(16, 0));  // not yet
    for (int k = 1; k < 17; k++) ASSERT_TRUE(mivo_gfx_texture_write_block(r, id[k], 1, 1, one, 1, 1, 1));
    EXPECT_EQ(gpu_index(id[0])[15], 9) << "sixteen pending are sent before a seventeenth";
    EXPECT_EQ(gpu_index(id[16])[5], 0);
    mivo_gfx_end(r);
    for (u32 n : id) {
        const mivo_texture *t = mivo_gfx_texture(r, n);
        EXPECT_EQ(gpu_index(n), std::vector<u8>(t->index, t->index + 16)) << "texture " << n;
    }
}

TEST(Gl, TextureResentInPlaceOrAnew) {
    NEED_CONTEXT(KIND_CORE);
    char err[256];
    mivo_gl *g = mivo_gl_create(getproc, 8, 8, err, sizeof err);
    ASSERT_TRUE(g) << err;
    auto make = [](int rows) {
        mivo_texture t{};
        t.w = 16, t.h = 8, t.clut_count = (u32)rows;
        t.index = (u8 *)mivo_calloc(16 * 8, 1);
        t.clut = (u16 *)mivo_calloc((size_t)rows * 256, 2);
        return t;
    };
    mivo_texture a = make(2), b = make(1), c = make(3);
    mivo_gpu_texture(mivo_gl_base(g), 1, &a);
    const mivo_gpu_tex *e = mivo_gpu_tex_of(mivo_gl_base(g), 1);
    ASSERT_TRUE(e && e->atlas);
    int ax = e->ax, ay = e->ay, pbase = e->pbase;
    mivo_gpu_texture(mivo_gl_base(g), 1, &b);  // fewer rows: stays
    EXPECT_TRUE(e->atlas && e->ax == ax && e->ay == ay && e->pbase == pbase && e->rows == 1);
    mivo_gpu_texture(mivo_gl_base(g), 1, &c);  // more rows than reserved: placed anew
    EXPECT_TRUE(e->atlas);
    EXPECT_NE(e->pbase, pbase);
    mivo_texture_free(&a), mivo_texture_free(&b), mivo_texture_free(&c);
    mivo_gl_destroy(g);
}

// The auxiliary target is made at the frame's size on first use, kept while the size holds and
// made again when it changes; frames draw into it while it is on.
TEST(Gl, AuxiliaryTargetFollowsTheFrameSize) {
    NEED_CONTEXT(KIND_CORE);
    char err[256];
    mivo_gl *g = mivo_gl_create(getproc, 16, 16, err, sizeof err);
    ASSERT_TRUE(g) << err;
    mivo_renderer *r = mivo_gfx_create(16, 16);
    mivo_gfx_attach_gl(r, g);
    mivo_gl_use_aux(nullptr, true);
    EXPECT_FALSE(g->aux);
    mivo_gfx_begin(r, 0x102030);
    mivo_gfx_end(r);
    mivo_gl_use_aux(g, true);
    ASSERT_TRUE(g->aux) << "a complete framebuffer";
    EXPECT_NE(g->aux_fbo, 0u);
    EXPECT_EQ(g->aux_w, 16);
    EXPECT_EQ(g->aux_h, 16);
    const u32 fbo = g->aux_fbo;
    mivo_gfx_begin(r, 0x405060);
    mivo_gfx_end(r);
    mivo_gl_use_aux(g, true);
    EXPECT_EQ(g->aux_fbo, fbo) << "the same size keeps the target";
    mivo_gl_use_aux(g, false);
    EXPECT_FALSE(g->aux);
    mivo_gfx_begin(r, 0x708090);
    mivo_gfx_end(r);
    EXPECT_EQ(mivo_gfx_pixels(r)[5 * 16 + 5] & 0xFFFFFF, 0x708090u) << "off: the picture's own target again";
    mivo_gfx_attach_gl(r, nullptr);
    mivo_gfx_destroy(r);
    mivo_gl_destroy(g);
}

TEST(Gl, PictureIsThePreviousFrameAndIsFreedWhenIdle) {
    NEED_CONTEXT(KIND_CORE);
    char err[256];
    mivo_gl *g = mivo_gl_create(getproc, 16, 16, err, sizeof err);
    ASSERT_TRUE(g) << err;
    mivo_renderer *r = mivo_gfx_create(16, 16);
    mivo_gfx_attach_gl(r, g);
    auto frame = [&](u32 clear, bool sample) {
        mivo_gfx_begin(r, clear);
        if (sample) {
            mivo_poly p{};
            mivo_poly_quad(&p, 0, 0, 16, 16);
            mivo_poly_flat(&p, 128, 128, 128, 10);
            p.u[0] = p.u[3] = 0, p.u[1] = p.u[2] = 16, p.v[0] = p.v[1] = 0, p.v[2] = p.v[3] = 16;
            p.texture = MIVO_TEX_PICTURE;
            mivo_gfx_submit_front(r, &p);
        }
        mivo_gfx_end(r);
        return mivo_gfx_pixels(r)[5 * 16 + 5] & 0xFFFFFF;
    };
    frame(0x102030, false);
    EXPECT_EQ(frame(0x405060, true), 0x102030u);  // the frame before
    EXPECT_EQ(frame(0x708090, true), 0x102030u);  // which drew that one
    frame(0x333333, false);
    // The frame after the last use still keeps it; then 120 frames without use free it.
    for (int i = 0; i < MIVO_GPU_PICTURE_IDLE_FREE - 1; i++) frame(0x111111, false);
    EXPECT_NE(g->frame.direct, 0u);
    frame(0x111111, false);
    EXPECT_EQ(g->frame.direct, 0u);
    frame(0x222222, true);  // made again at the next use
    EXPECT_NE(g->frame.direct, 0u);
    mivo_gfx_attach_gl(r, nullptr);
    mivo_gfx_destroy(r);
    mivo_gl_destroy(g);
}

// The frame's pixels from a target that stayed at another size (the renderer's size is past the
// device's largest frame, so the target was not remade): a warning, nothing read into the
// framebuffer, which is of the renderer's size and not the target's.
TEST(Gl, PixelsFromATargetOfAnotherSizeAreNotRead) {
    NEED_CONTEXT(KIND_CORE);
    attached a(256, 128);
    const int past = mivo_gfx_max_frame(a.r) + 1;
    ASSERT_LT(past, 256 * 128) << "a framebuffer smaller than the target";
    mivo_gfx_resize(a.r, past, 1);
    mivo_gfx_begin(a.r, 0x445566);
    mivo_gfx_end(a.r);
    const u32 first = mivo_log_count();
    const u32 *px = mivo_gfx_pixels(a.r);
    EXPECT_EQ(px[past - 1], 0u) << "pixels read from the target";
    const std::string line = "gl: the target is 256 x 128, the frame " + std::to_string(past) + " x 1: not read";
    EXPECT_NE(logged_since(first).find(line), std::string::npos) << logged_since(first);
}

TEST(Gl, ThePictureIsTheFrameBeforeWhicheverSampledIt) {
    NEED_CONTEXT(KIND_CORE);
    attached a(16, 8);
    check_picture_is_the_frame_before(a.r);
}

// Back to software after frames on the back end: the first software frame's picture is the last
// frame the back end drew, not a frame software drew before it.
TEST(Gl, TheFirstSoftwareFrameShowsTheBackEndsLastFrame) {
    NEED_CONTEXT(KIND_CORE);
    mivo_gl *g = new_gl(16, 8);
    mivo_renderer *r = mivo_gfx_create(16, 8);
    picture_frame(r, 0x100000, true);
    picture_frame(r, 0x200000, true);
    mivo_gfx_attach_gl(r, g);
    picture_frame(r, 0x300000, false);  // never read back here
    mivo_gfx_attach_gl(r, nullptr);
    picture_frame(r, 0x400000, true);
    EXPECT_EQ(picture_right(r), 0x300000u) << "the picture is not the back end's last frame";
    mivo_gfx_destroy(r);
    mivo_gl_destroy(g);
}

// Giving up read-back memory (leaving a freeze) under a GPU back end leaves a zeroed framebuffer
// in place of the one that held the read pixels; the next read fills it again.
TEST(Gl, ReleasingReadBackMemoryDropsTheReadPixels) {
    NEED_CONTEXT(KIND_CORE);
    attached a(16, 8);
    mivo_gfx_begin(a.r, 0x336699);
    mivo_gfx_end(a.r);
    ASSERT_EQ(mivo_gfx_pixels(a.r)[3 * 16 + 7], 0xFF336699u);
    mivo_gfx_release_readback(a.r);
    for (int i = 0; i < 16 * 8; i++) ASSERT_EQ(a.r->fb[i], 0u) << "pixel " << i;
    EXPECT_EQ(mivo_gfx_pixels(a.r)[3 * 16 + 7], 0xFF336699u);
}

// Loading pixels into the frame is for software frames: under a GPU back end it is refused (the
// next read of the target would replace them) and the frame's pixels stay the target's.
TEST(Gl, LoadingPixelsIsRefusedUnderTheBackEnd) {
    NEED_CONTEXT(KIND_CORE);
    attached a(16, 8);
    mivo_gfx_begin(a.r, 0x336699);
    mivo_gfx_end(a.r);
    std::vector<u32> px(16 * 8, 0xFF00FF00u);
    EXPECT_FALSE(mivo_gfx_load_pixels(a.r, px.data(), px.size()));
    EXPECT_EQ(mivo_gfx_pixels(a.r)[3 * 16 + 7], 0xFF336699u);
}

// A rectangle drawn after the frame's flat layer was baked into the picture (a read) reaches the
// picture too, not the layer alone.
TEST(Gl, RectangleAfterTheFlatBakeReachesThePicture) {
    NEED_CONTEXT(KIND_CORE);
    attached a(16, 8);
    mivo_gfx_set_flat_layer(a.r, 32, 16);
    mivo_gfx_begin(a.r, 0x0000FF);
    ASSERT_TRUE(mivo_gfx_flat_begin(a.r));
    mivo_gfx_draw_rect(a.r, 0, 0, 4, 4, 0x00FF00);
    mivo_gfx_flat_end(a.r);
    mivo_gfx_end(a.r);
    EXPECT_EQ(mivo_gfx_pixels(a.r)[1 * 16 + 1], 0xFF00FF00u);  // baked by the read
    mivo_gfx_draw_rect(a.r, 8, 4, 4, 2, 0xFF0000);
    const u32 *px = mivo_gfx_pixels(a.r);
    EXPECT_EQ(px[5 * 16 + 9], 0xFFFF0000u);
    EXPECT_EQ(px[1 * 16 + 1], 0xFF00FF00u);
    EXPECT_EQ(px[7 * 16 + 15], 0xFF0000FFu);
}

TEST(Gl, EffectsBuildFailAndBarOrdering) {
    NEED_CONTEXT(KIND_ES3);
    char err[512];
    mivo_gl *g = mivo_gl_create(getproc, 16, 16, err, sizeof err);
    ASSERT_TRUE(g) << err;
    mivo_gl_effect fx{};
    fx.params = 9;
    fx.shade = "vec3 fx_shade(vec3 c, vec3 sh, vec3 t) { return c; }\n";
    EXPECT_FALSE(mivo_gl_set_effect(g, &fx, err, sizeof err));
    EXPECT_STREQ(err, "too many parameters");
    fx.params = 1;
    fx.param_name[0] = "amount";
    fx.param[0] = 0.5f;
    fx.shade = "vec3 fx_shade(vec3 c, vec3 sh, vec3 t) { return 255.0 - c * fx_amount * 0.0; }\n";
    ASSERT_TRUE(mivo_gl_set_effect(g, &fx, err, sizeof err)) << err;
    EXPECT_TRUE(mivo_gl_effect_on(g));
    mivo_renderer *r = mivo_gfx_create(16, 16);
    mivo_gfx_attach_gl(r, g);
    mivo_gfx_begin(r, 0);
    mivo_gfx_set_scene(r, true);
    mivo_poly p{};
    mivo_poly_quad(&p, 0, 0, 16, 16);
    mivo_poly_flat(&p, 10, 20, 30, 10);
    mivo_gfx_submit_front(r, &p);
    mivo_gfx_end(r);
    EXPECT_FALSE(mivo_gl_frame_ordered(g));  // a shade effect bars ordering
    mivo_gl_effect bad{};
    bad.post = "vec3 fx_post(vec2 uv) { return syntax error; }\n";
    EXPECT_FALSE(mivo_gl_set_effect(g, &bad, err, sizeof err));
    EXPECT_EQ(std::string(err).rfind("shader compile: ", 0), 0u) << err;
    EXPECT_FALSE(mivo_gl_effect_on(g));
    // A post stage that inverts the picture, seen through presentation.
    mivo_gl_effect post{};
    post.post = "vec3 fx_post(vec2 uv) { return 1.0 - fx_src(uv); }\n";
    ASSERT_TRUE(mivo_gl_set_effect(g, &post, err, sizeof err)) << err;
    mivo_gfx_begin(r, 0);
    mivo_gfx_submit_front(r, &p);
    mivo_gfx_end(r);
    window_fbo win(16, 16);
    mivo_gl_set_window_framebuffer(g, win.fbo, 0);
    mivo_gl_present(g, 16, 16, false, 0, 0, 0, 0);
    u32 c = win.at(4, 4);
    EXPECT_EQ(c, 0xFFFFFFu - 0x0A141Eu) << std::hex << c;
    mivo_gl_set_effect(g, nullptr, err, sizeof err);
    mivo_gfx_attach_gl(r, nullptr);
    mivo_gfx_destroy(r);
    mivo_gl_destroy(g);
}

TEST(Gl, SixteenBitIndicesLoseWhatLiesPastThem) {
    NEED_CONTEXT(KIND_ES2);
    char err[256];
    mivo_gl *g = mivo_gl_create(getproc, 8, 8, err, sizeof err);
    ASSERT_TRUE(g) << err;
    g->idx32 = false;  // as a driver without 32-bit indices
    mivo_renderer *r = mivo_gfx_create(8, 8);
    mivo_gfx_attach_gl(r, g);
    mivo_gfx_begin(r, 0);
    mivo_poly p{};
    mivo_poly_quad(&p, 0, 0, 1, 1);  // filler in the corner
    mivo_poly_flat(&p, 0, 0, 0, 10);
    for (int i = 0; i < 16400; i++) mivo_gfx_submit_front(r, &p);
    mivo_poly_quad(&p, 0, 0, 8, 8);
    mivo_poly_flat(&p, 200, 0, 0, 10);
    mivo_gfx_submit_front(r, &p);  // past vertex 65535
    mivo_gfx_end(r);
    EXPECT_TRUE(g->idx_lost);
    EXPECT_EQ(mivo_gfx_pixels(r)[5 * 8 + 5] & 0xFFFFFF, 0u);
    mivo_gfx_attach_gl(r, nullptr);
    mivo_gfx_destroy(r);
    mivo_gl_destroy(g);
}

}  // namespace

namespace {

// The programs' header names the flavour's version and how a program reads the target: through
// the framebuffer (fetch), as a texture behind a barrier (on OpenGL ES 3.0 as on core), or not.
TEST(Gl, VersionHeaderReadsTheTargetAsTheContextAllows) {
    const struct {
        bool es, fetch, barrier;
        const char *version;
        bool fetch_on, target_tex;
    } rows[] = {
        {false, false, false, "#version 330 core\n", false, false}, {false, true, false, "#version 330 core\n", true, false},
        {false, false, true, "#version 330 core\n", false, true},   {true, false, false, "#version 300 es\n", false, false},
        {true, true, false, "#version 300 es\n", true, false},      {true, false, true, "#version 300 es\n", false, true},
    };
    for (const auto &c : rows) {
        mivo_gl g{};
        g.es = c.es, g.fetch = c.fetch, g.barrier = c.barrier;
        const std::string h = gl_version_header(&g);
        SCOPED_TRACE(h);
        EXPECT_EQ(h.rfind(c.version, 0), 0u);
        EXPECT_EQ(h.find("#define FETCH 1") != std::string::npos, c.fetch_on);
        EXPECT_EQ(h.find("#define TARGET_TEX 1") != std::string::npos, c.target_tex);
        EXPECT_EQ(h.find("precision highp usampler2D;") != std::string::npos, c.es);
    }
}

// Every program text of each flavour, compiled offline by the reference GLSL compiler.
TEST(Gl, ProgramSourcesCompileOffline) {
    if (std::system("command -v glslangValidator >/dev/null 2>&1") != 0) GTEST_SKIP() << "no glslangValidator";
    temp_dir dir;
    const char *shade = "uniform float fx_time;\nuniform float fx_amount;\n"
                        "vec3 fx_shade(vec3 c, vec3 sh, vec3 t) { return c * fx_amount + sh * 0.0 + t * 0.0; }\n";
    const char *post = "uniform float fx_time;\nvec3 fx_post(vec2 uv) { return fx_src(uv) * fx_scene(uv); }\n"
                       "void main() {\n    oColor = vec4(clamp(fx_post(vec2(vUV.x, 1.0 - vUV.y)), 0.0, 1.0).rgb, 1.0);\n}\n";
    int files = 0;
    for (int kind : {KIND_CORE, KIND_ES3, KIND_ES2}) {
        mivo_gl g{};
        g.es = kind != KIND_CORE, g.es2 = kind == KIND_ES2;
        struct piece {
            const char *stage;
            std::string text;
        };
        std::vector<piece> pieces;
        const char *hdr = gl_version_header(&g);
        for (int v = 0; v < GL_PROG_SETS; v++) {
            pieces.push_back({"vert", std::string(hdr) + gl_scene_defines[v] + gl_scene_vs(&g)});
            pieces.push_back({"frag", std::string(hdr) + gl_scene_defines[v] + gl_scene_fs(&g)});
            if (kind == KIND_ES2) continue;  // no solid, effect or mesh programs, nor clip control, there
            pieces.push_back({"vert", std::string(hdr) + gl_scene_defines[v] + "#define CLIP_UPPER 1\n" + gl_scene_vs(&g)});
            for (const char *clip : {"", "#define CLIP_UPPER 1\n"})
                pieces.push_back({"vert", std::string(hdr) + gl_scene_defines[v] + clip + gl_mesh_vs(&g)});
            pieces.push_back({"frag", std::string(hdr) + gl_scene_defines[v] + "#define SOLID 1\n" + gl_scene_fs(&g)});
            pieces.push_back(
                {"frag", std::string(hdr) + gl_scene_defines[v] + "#define FX_SHADE 1\n" + shade + gl_scene_fs(&g)});
        }
        pieces.push_back({"vert", std::string(hdr) + gl_blit_vs(&g)});
        pieces.push_back({"frag", std::string(hdr) + gl_blit_fs(&g)});
        if (kind != KIND_ES2) {
            pieces.push_back({"frag", std::string(hdr) + gl_fx_post_fs(&g) + post});
            pieces.push_back({"frag", std::string(hdr) + "#define FX_SCREEN 1\n" + gl_fx_post_fs(&g) + post});
        }
        // One run of the compiler for the flavour: each file is compiled on its own.
        std::string cmd = "glslangValidator";
        for (const piece &p : pieces) {
            std::string path = dir.file("p" + std::to_string(files++) + "." + p.stage);
            write_text(path, p.text);
            cmd += " '" + path + "'";
        }
        std::string log = dir.file(std::to_string(kind) + ".log");
        cmd += " > '" + log + "' 2>&1";
        EXPECT_EQ(std::system(cmd.c_str()), 0) << KIND_NAMES[kind] << ":\n" << read_text(log);
    }
}

}  // namespace

namespace {

// Edges through pixel centres: a centre on a horizontal edge goes to the polygon above it, one
// on a vertical or sloping edge to the polygon on its right, as in software. (The driver's own
// rule gives horizontal ties to the lower polygon when the window's origin is at its bottom;
// polygons are drawn with it at the top where the context allows, as llvmpipe's do.)
TEST(Gl, EdgesThroughPixelCentresCoverAsInSoftware) {
    scene s{"centres", 48, 32, false, false, MIVO_DEPTH_SORT, [] {
                return std::vector<scene_poly>{
                    rect(2.5f, 2.5f, 20.5f, 8.5f, 0xFF0000, 10), rect(2.5f, 8.5f, 20.5f, 14.5f, 0x00FF00, 10),
                    rect(20.5f, 2.5f, 22.5f, 14.5f, 0x0000FF, 10),
                    tri(24.5f, 2.5f, 40.5f, 18.5f, 24.5f, 18.5f, 0xFFFF00, 10),
                    tri(24.5f, 2.5f, 40.5f, 2.5f, 40.5f, 18.5f, 0x00FFFF, 10),
                    tri(3.5f, 30.5f, 11.5f, 16.5f, 19.5f, 30.5f, 0xFF00FF, 10),
                };
            }};
    for (int kind : {KIND_CORE, KIND_ES3}) {
        NEED_CONTEXT(kind);
        mivo_gl *gl = new_gl(64, 64);
        ASSERT_TRUE(gl);
        std::vector<u32> want = draw_scene(s, nullptr, nullptr), got = draw_scene(s, gl, nullptr);
        expect_same((std::string("gl_centres_") + std::to_string(kind)).c_str(), got, want, s.w, s.h);
        mivo_gl_destroy(gl);
    }
}

// Polygons reaching past the target's sides cover the pixels they do in software: the driver's
// cuts at the sides would make corners a hair off the polygon's edges. This triangle's long edge
// passes 1/100,000 of its height inside the centre of pixel (95, 19).
TEST(Gl, PolygonsPastTheSidesCoverAsInSoftware) {
    scene s{"sides", 96, 72, false, false, MIVO_DEPTH_SORT, [] {
                auto t = tri(115.226891f, 7.187877f, 80.078453f, 29.131956f, 54.716309f, -11.639626f, 0xFFFFFF, 10);
                f32 vz[3] = {33.3005f, 13.1846f, 6.12944f};
                for (int i = 0; i < 3; i++) t.p.vz[i] = vz[i];
                return std::vector<scene_poly>{t};
            }};
    for (int kind : {KIND_CORE, KIND_ES3, KIND_ES2}) {
        NEED_CONTEXT(kind);
        mivo_gl *gl = new_gl(128, 128);
        ASSERT_TRUE(gl);
        std::vector<u32> want = draw_scene(s, nullptr, nullptr), got = draw_scene(s, gl, nullptr);
        ASSERT_EQ(want[19 * 96 + 95], 0xFFFFFFu);
        expect_same((std::string("gl_sides_") + std::to_string(kind)).c_str(), got, want, s.w, s.h);
        mivo_gl_destroy(gl);
    }
}

// Two overlapping textured semi-transparent polygons of one texture: the later one's opaque
// texels cover the earlier one's STP texels, as in software (they are not merged into one
// two-pass batch).
TEST(Gl, OverlappingSemiTransparentPolygonsKeepTheirOrder) {
    NEED_CONTEXT(KIND_CORE);
    mivo_gl *gl = new_gl(64, 64);
    ASSERT_TRUE(gl);
    scene s{"overlap", 48, 32, false, false, MIVO_DEPTH_SORT, [] {
                auto a = textured(rect(2, 2, 34, 18, 0x808080, 20), T_8BIT, 0.5f, 0.5f, 32.5f, 16.5f, 1);
                auto b = textured(rect(12, 10, 44, 26, 0x808080, 10), T_8BIT, 0.5f, 0.5f, 32.5f, 16.5f, 1);
                a.p.blend = b.p.blend = MIVO_BLEND_QUARTER;
                return std::vector<scene_poly>{a, b};
            }};
    std::vector<u32> want = draw_scene(s, nullptr, nullptr), got = draw_scene(s, gl, nullptr);
    expect_same("gl_overlap", got, want, s.w, s.h);
    mivo_gl_destroy(gl);
}

}  // namespace

namespace {

// The flat layer is drawn at the window's resolution over the scaled scene; a software frame
// (whose pixels already hold its layer) is shown without drawing the layer again.
TEST(Gl, FlatLayerPresentsAtWindowSizeAndNotOverSoftwareFrames) {
    NEED_CONTEXT(KIND_CORE);
    attached a(16, 8);
    ASSERT_TRUE(a.gl);
    mivo_gl *gl = a.gl;
    mivo_renderer *r = a.r;
    mivo_gfx_set_flat_layer(r, 64, 32);
    mivo_gfx_begin(r, 0x0000FF);
    ASSERT_TRUE(mivo_gfx_flat_begin(r));
    mivo_poly p{};
    mivo_poly_quad(&p, 0, 0, 3, 3);  // view units: 3 x 3 of 16 x 8
    mivo_poly_flat(&p, 255, 0, 0, 10);
    mivo_gfx_submit_front(r, &p);
    mivo_gfx_flat_end(r);
    mivo_gfx_end(r);
    window_fbo win(64, 32);
    mivo_gl_set_window_framebuffer(gl, win.fbo, 0);
    mivo_gl_present(gl, 64, 32, false, 0, 0, 0, 0);
    EXPECT_EQ(win.at(1, 1), 0xFF0000u);
    EXPECT_EQ(win.at(11, 11), 0xFF0000u);  // 3 units are 12 window pixels
    EXPECT_EQ(win.at(12, 12), 0x0000FFu);
    EXPECT_EQ(win.at(40, 20), 0x0000FFu);
    std::vector<u32> soft(16 * 8, 0xFF00FF00u);
    mivo_gl_upload_frame(gl, soft.data(), 16, 8);
    mivo_gl_present(gl, 64, 32, false, 0, 0, 0, 0);
    EXPECT_EQ(win.at(1, 1), 0x00FF00u);
}

// The screen layer is drawn over the presented picture at the window's resolution, from its
// own size (not the frame's), and outside the picture rectangle too; polygons drawn while it is
// open leave the frame alone. Without a GPU back end it does not open.
TEST(Gl, ScreenLayerPresentsAtWindowSize) {
    mivo_renderer *soft = mivo_gfx_create(16, 8);
    EXPECT_FALSE(mivo_gfx_screen_layer(soft));
    EXPECT_FALSE(mivo_gfx_screen_begin(soft, 64, 32));
    mivo_gfx_destroy(soft);
    NEED_CONTEXT(KIND_CORE);
    attached a(16, 8);
    ASSERT_TRUE(a.gl);
    mivo_gl *gl = a.gl;
    mivo_renderer *r = a.r;
    EXPECT_TRUE(mivo_gfx_screen_layer(r));
    EXPECT_FALSE(mivo_gfx_screen_begin(r, 0, 32));
    mivo_gfx_begin(r, 0x0000FF);
    ASSERT_TRUE(mivo_gfx_screen_begin(r, 32, 16));
    mivo_poly p{};
    mivo_poly_quad(&p, 0, 0, 3, 3);  // layer units: 3 x 3 of 32 x 16, 6 x 6 window pixels
    mivo_poly_flat(&p, 255, 0, 0, 10);
    mivo_gfx_submit_front(r, &p);
    mivo_gfx_screen_end(r);
    mivo_gfx_end(r);
    std::vector<u32> frame(16 * 8);
    ASSERT_TRUE(mivo_gl_read(gl, frame.data()));
    EXPECT_EQ(frame[0], 0xFF0000FFu);  // the frame itself is untouched
    window_fbo win(64, 32);
    mivo_gl_set_window_framebuffer(gl, win.fbo, 0);
    mivo_gl_present(gl, 64, 32, false, 32, 0, 32, 16);  // the picture in the top right quarter
    EXPECT_EQ(win.at(0, 0), 0xFF0000u);  // the layer covers the window, not the rectangle
    EXPECT_EQ(win.at(5, 5), 0xFF0000u);
    EXPECT_EQ(win.at(6, 6), 0x000000u);
    EXPECT_EQ(win.at(40, 8), 0x0000FFu);
    mivo_gfx_begin(r, 0x0000FF);  // a new frame empties the layer
    mivo_gfx_end(r);
    mivo_gl_present(gl, 64, 32, false, 0, 0, 0, 0);
    EXPECT_EQ(win.at(1, 1), 0x0000FFu);
}

}  // namespace

namespace {

// A screen effect runs over the presented picture in the picture rectangle; off again, the
// picture is blitted as it is.
TEST(Gl, ScreenEffectRunsOverThePresentedPicture) {
    NEED_CONTEXT(KIND_ES3);
    mivo_gl *g = new_gl(8, 8);
    ASSERT_TRUE(g);
    char err[512];
    mivo_gl_effect fx{};
    fx.params = 1;
    fx.param_name[0] = "gain";
    fx.param[0] = 0.0f;
    fx.screen = "vec3 fx_screen(vec2 uv) { return vec3(1.0) - fx_src(uv) + vec3(fx_gain); }\n";
    ASSERT_TRUE(mivo_gl_set_screen_effect(g, &fx, err, sizeof err)) << err;
    EXPECT_TRUE(mivo_gl_screen_effect_on(g));
    std::vector<u32> px(8 * 8, 0xFF204060u);
    mivo_gl_upload_frame(g, px.data(), 8, 8);
    window_fbo win(32, 16);
    mivo_gl_set_window_framebuffer(g, win.fbo, 0);
    mivo_gl_present(g, 32, 16, false, 8, 4, 16, 8);
    EXPECT_EQ(win.at(16, 8), 0xDFBF9Fu);
    EXPECT_EQ(win.at(2, 2), 0x000000u);  // outside the rectangle
    f32 gain = 1.0f;
    mivo_gl_set_screen_effect_params(g, &gain, 1);
    mivo_gl_present(g, 32, 16, false, 8, 4, 16, 8);
    EXPECT_EQ(win.at(16, 8), 0xFFFFFFu);
    mivo_gl_set_screen_effect(g, nullptr, err, sizeof err);
    mivo_gl_present(g, 32, 16, false, 8, 4, 16, 8);
    EXPECT_EQ(win.at(16, 8), 0x204060u);
    mivo_gl_destroy(g);
}

// The screen stage reads the presented picture, whose alpha says nothing of the scene: there
// fx_scene answers 1 everywhere, under the flat layer's polygons too (an opaque one leaves the
// polygons' own alpha, a subtractive one takes it from what lay beneath).
TEST(Gl, ScreenStageSeesSceneEverywhere) {
    NEED_CONTEXT(KIND_CORE);
    attached a(16, 8);
    ASSERT_TRUE(a.gl);
    char err[512];
    mivo_gl_effect fx{};
    fx.screen = "vec3 fx_screen(vec2 uv) { return vec3(fx_scene(uv)); }\n";
    ASSERT_TRUE(mivo_gl_set_screen_effect(a.gl, &fx, err, sizeof err)) << err;
    mivo_gfx_set_flat_layer(a.r, 16, 8);
    mivo_gfx_begin(a.r, 0x0000FF);
    ASSERT_TRUE(mivo_gfx_flat_begin(a.r));
    const struct {
        mivo_blend blend;
        f32 x;
    } layer[] = {{MIVO_BLEND_OPAQUE, 0}, {MIVO_BLEND_SUBTRACTIVE, 4}, {MIVO_BLEND_ADDITIVE, 8}};
    for (const auto &l : layer) {
        mivo_poly p{};
        mivo_poly_quad(&p, l.x, 0, l.x + 4, 8);
        mivo_poly_flat(&p, 40, 40, 40, 10);
        p.blend = l.blend;
        mivo_gfx_submit_front(a.r, &p);
    }
    mivo_gfx_flat_end(a.r);
    mivo_gfx_end(a.r);
    window_fbo win(16, 8);
    mivo_gl_set_window_framebuffer(a.gl, win.fbo, 0);
    mivo_gl_present(a.gl, 16, 8, false, 0, 0, 0, 0);
    for (int x : {2, 6, 10, 14}) EXPECT_EQ(win.at(x, 4), 0xFFFFFFu) << "x " << x;
    mivo_gl_set_screen_effect(a.gl, nullptr, err, sizeof err);
}

// The first present says what the window's framebuffer is, as information: only a framebuffer
// that is not whole, or an error GL reports, is said as an error.
TEST(Gl, AWholeFirstPresentIsNoError) {
    NEED_CONTEXT(KIND_ES3);
    mivo_gl *g = new_gl(8, 8);
    ASSERT_TRUE(g);
    window_fbo win(32, 16);
    mivo_gl_set_window_framebuffer(g, win.fbo, 0);
    std::vector<u32> px(8 * 8, 0xFF204060u);
    const u32 first = mivo_log_count();
    mivo_gl_upload_frame(g, px.data(), 8, 8);
    mivo_gl_present(g, 32, 16, false, 0, 0, 32, 16);
    bool said = false;
    for (u32 n = first; n < mivo_log_count(); n++) {
        char line[MIVO_LOG_LINE];
        int level = 0;
        if (!mivo_log_get(n, line, sizeof line, &level) || !strstr(line, "first present")) continue;
        said = true;
        EXPECT_LT(level, MIVO_LOG_ERROR) << line;
    }
    EXPECT_TRUE(said);
    mivo_gl_destroy(g);
}

// Every present runs the screen effect afresh: each frame is drawn into the intermediate picture
// made at the first present (not that first picture shown again); and a rectangle the
// intermediate picture cannot be made for (wider than any texture) shows the frame without the
// effect at every present, not only the first.
TEST(Gl, ScreenEffectRunsAtEveryPresent) {
    NEED_CONTEXT(KIND_ES3);
    mivo_gl *g = new_gl(8, 8);
    ASSERT_TRUE(g);
    char err[512];
    mivo_gl_effect fx{};
    fx.screen = "vec3 fx_screen(vec2 uv) { return vec3(1.0) - fx_src(uv); }\n";
    ASSERT_TRUE(mivo_gl_set_screen_effect(g, &fx, err, sizeof err)) << err;
    window_fbo win(32, 16);
    mivo_gl_set_window_framebuffer(g, win.fbo, 0);
    const struct {
        u32 frame, shown;
    } frames[] = {{0xFF204060u, 0xDFBF9Fu}, {0xFF608020u, 0x9F7FDFu}, {0xFF000000u, 0xFFFFFFu}};
    std::vector<u32> px(8 * 8);
    for (const auto &c : frames) {
        std::fill(px.begin(), px.end(), c.frame);
        mivo_gl_upload_frame(g, px.data(), 8, 8);
        mivo_gl_present(g, 32, 16, false, 8, 4, 16, 8);
        EXPECT_EQ(win.at(16, 8), c.shown) << std::hex << c.frame;
        EXPECT_EQ(win.at(2, 13), 0x000000u) << "outside the rectangle, frame " << std::hex << c.frame;
    }
    std::fill(px.begin(), px.end(), 0xFF204060u);
    mivo_gl_upload_frame(g, px.data(), 8, 8);
    int max_tex = 0;
    win.f.GetIntegerv(gl::MAX_TEXTURE_SIZE, &max_tex);
    ASSERT_GT(max_tex, 0);
    for (int present = 0; present < 2; present++) {
        mivo_gl_present(g, 32, 16, false, 0, 4, max_tex + 1, 8);
        EXPECT_EQ(win.at(4, 8), 0x204060u) << "too wide a picture, present " << present;
    }
    while (win.f.GetError() != 0) {
    }
    mivo_gl_destroy(g);
}

}  // namespace
namespace {

// A masked polygon's pixel the mask keeps still takes its depth in the depth buffer, as in
// software: a later polygon behind it is hidden there although the mask kept the colour, and
// two masked polygons of one batch see each other in order.
TEST(Gl, MaskedPolygonsWriteDepthAsInSoftware) {
    NEED_CONTEXT(KIND_CORE);
    mivo_gl *gl = new_gl(32, 16);
    ASSERT_TRUE(gl);
    for (mivo_depth_mode mode : {MIVO_DEPTH_BUFFER, MIVO_DEPTH_DANCERS}) {
        scene s{"masked_depth", 32, 16, false, false, mode, [] {
                    auto a = rect(0, 0, 20, 16, 0xFF0000, 500), b = rect(4, 0, 24, 16, 0x00FF00, 100);
                    auto c = rect(8, 0, 32, 16, 0x0000FF, 300);
                    a.p.mask = b.p.mask = true;
                    scene_poly *order[3] = {&a, &b, &c};
                    for (int i = 0; i < 3; i++) {
                        order[i]->p.zgroup = true;
                        order[i]->p.sort_set = true, order[i]->p.sort_depth = (f32)(30 - 10 * i);  // a, b, c
                    }
                    return std::vector<scene_poly>{a, b, c};
                }};
        std::vector<u32> want = draw_scene(s, nullptr, nullptr), got = draw_scene(s, gl, nullptr);
        EXPECT_EQ(want[16 * 0 + 10] & 0xFFFFFF, 0xFF0000u) << "the software picture keeps a's colour";
        EXPECT_EQ(got, want) << "depth mode " << (int)mode;
    }
    mivo_gl_destroy(gl);
}

}  // namespace
