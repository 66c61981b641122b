// The calls through a back end's table and the software back end: a null handle answers every
// question as the software back end presenting through nothing; a software back end made over a
// presenter hands it the uploaded frames, the presents, the window read-back and the shader
// effects, takes its effect code and window swap, owns it, and leaves a renderer it joins drawing
// in software as before; over OpenGL it shows an uploaded frame in the window.
#include "gfx/backend.h"
#include "gfx/gfx.h"
#include "gfx/gfx_gl.h"
#include "gfx/gfx_vk.h"
#include "fixtures/gl_context.h"

#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// A presenter that notes what it was asked: every entry a software back end may hand on.
struct presenter_log {
    // The handle that recorder() gives out. It points back at this object, so the log must stay
    // where it is for as long as the handle is in use.
    mivo_backend be;
    int destroyed = 0, presents = 0, params = 0;
    // The pointer as it was passed, not a copy of the pixels, so a test can check that the very
    // same buffer arrived.
    const u32 *uploaded = nullptr;
    int up_w = 0, up_h = 0;
    mivo_gfx_present_to to{};
    int effect_kind = -1;
    const mivo_gfx_effect *effect = nullptr;
    f64 time = 0;
};

// Takes a const pointer so that entries of either constness could use it. Casting const away is
// allowed because the logs themselves are not const objects.
presenter_log *log_of(const void *self) { return static_cast<presenter_log *>(const_cast<void *>(self)); }

// Frees nothing, as the log belongs to the test, which reads the count after the back end is gone.
void rec_destroy(void *self) { log_of(self)->destroyed++; }
mivo_gpu *rec_base(void *) { return nullptr; }
void rec_name(const void *, bool, char *out, size_t n) { snprintf(out, n, "recorder"); }
// This and the next three entries give answers the software back end must not repeat. A device
// name, true, or 7 and 9 in a result means that a question was wrongly handed on.
const char *rec_device(const void *) { return "the recorder's device"; }
bool rec_on_cpu(const void *) { return true; }
bool rec_lost(const void *) { return true; }
void rec_stats(void *, u32 *draws, u32 *vertices) { *draws = 7, *vertices = 9; }
void rec_upload(void *self, const u32 *px, int w, int h) {
    presenter_log *l = log_of(self);
    l->uploaded = px, l->up_w = w, l->up_h = h;
}
void rec_present(void *self, const mivo_gfx_present_to *to) {
    log_of(self)->presents++;
    log_of(self)->to = *to;
}
bool rec_window_pixels(void *, const mivo_gfx_present_to *to, u32 *out) {
    // The colour depends on the width, so the caller can tell that its own request came through: a
    // width of 40 gives 0xFF12347E.
    out[0] = 0xFF123456u + (u32)to->win_w;
    return true;
}
bool rec_effects_run(const void *) { return true; }
bool rec_set_effect(void *self, int kind, const mivo_gfx_effect *fx, char *, size_t) {
    log_of(self)->effect_kind = kind, log_of(self)->effect = fx;
    return true;
}
void rec_set_params(void *self, int, const f32 *, int n) { log_of(self)->params += n; }
bool rec_effect_on(const void *, int kind) { return kind == MIVO_GFX_EFFECT_SCREEN; }
void rec_set_time(void *self, f64 s) { log_of(self)->time = s; }

// Entries not named here are null, so calls that would need them must cope without. The kind is
// Vulkan so that a kind taken from the presenter would be noticed.
const mivo_gfx_backend_ops rec_ops = {
    .kind = MIVO_GFX_KIND_VULKAN,
    .api = "Recorder",
    .tag = "REC",
    .effect_code = MIVO_GFX_EFFECT_SPIRV,
    .window_swaps = true,
    .destroy = rec_destroy,
    .base = rec_base,
    .name = rec_name,
    .device_name = rec_device,
    .on_cpu = rec_on_cpu,
    .lost = rec_lost,
    .take_stats = rec_stats,
    .upload_frame = rec_upload,
    .present = rec_present,
    .window_pixels = rec_window_pixels,
    .effects_run = rec_effects_run,
    .set_effect = rec_set_effect,
    .set_effect_params = rec_set_params,
    .effect_on = rec_effect_on,
    .set_time = rec_set_time,
};

// Points the log's handle back at the log. The caller keeps ownership of both.
mivo_backend *recorder(presenter_log *l) {
    l->be = mivo_backend{&rec_ops, l};
    return &l->be;
}

// What the questions of the table answer for a handle, side by side.
struct answers {
    mivo_gfx_kind kind;
    std::string api, tag, name, device;
    mivo_gfx_effect_code code;
    bool swaps, on_cpu, lost, effects, effect_on, to_host;
    u32 draws, vertices;
};

answers ask(mivo_backend *b) {
    answers a{};
    a.kind = mivo_backend_kind(b);
    a.api = mivo_backend_api(b), a.tag = mivo_backend_tag(b), a.device = mivo_backend_device_name(b);
    // Filled in beforehand, as the two counts below are with 99, so that an output nobody wrote is
    // not mistaken for a real answer.
    char name[128] = "unset";
    mivo_backend_name(b, true, name, sizeof name);
    a.name = name;
    a.code = mivo_backend_effect_code(b);
    a.swaps = mivo_backend_window_swaps(b), a.on_cpu = mivo_backend_on_cpu(b), a.lost = mivo_backend_lost(b);
    a.effects = mivo_backend_effects_run(b), a.effect_on = mivo_backend_effect_on(b, MIVO_GFX_EFFECT_SCREEN);
    a.to_host = mivo_backend_presents_to_host(b);
    a.draws = a.vertices = 99;
    mivo_backend_take_stats(b, &a.draws, &a.vertices);
    return a;
}

}  // namespace

TEST(SoftwareBackEnd, ANullHandleAnswersAsTheSoftwareBackEnd) {
    const answers a = ask(nullptr);
    EXPECT_EQ(a.kind, MIVO_GFX_KIND_SOFTWARE);
    EXPECT_EQ(a.api, "software");
    EXPECT_EQ(a.tag, "");
    EXPECT_EQ(a.name, "software");
    EXPECT_EQ(a.device, "");
    EXPECT_EQ(a.code, MIVO_GFX_EFFECT_GLSL);
    EXPECT_FALSE(a.swaps || a.on_cpu || a.lost || a.effects || a.effect_on || a.to_host);
    EXPECT_EQ(a.draws, 0u);
    EXPECT_EQ(a.vertices, 0u);
    // What it is told to do it does not do, and answers so.
    u32 px[4] = {1, 2, 3, 4};
    const mivo_gfx_present_to to{4, 1, false, false, 0, 0, 0, 0};
    // Text that must survive: a refused effect leaves the error buffer alone.
    char err[16] = "kept";
    mivo_gfx_effect fx{};
    mivo_backend_upload_frame(nullptr, px, 4, 1);
    mivo_backend_present(nullptr, &to);
    EXPECT_FALSE(mivo_backend_window_pixels(nullptr, &to, px));
    EXPECT_FALSE(mivo_backend_present_host(nullptr, &to, px, 16));
    EXPECT_FALSE(mivo_backend_set_effect(nullptr, MIVO_GFX_EFFECT_SCENE, &fx, err, sizeof err));
    EXPECT_STREQ(err, "kept");
    mivo_backend_set_effect_params(nullptr, MIVO_GFX_EFFECT_SCENE, fx.param, 2);
    mivo_backend_set_time(nullptr, 1.5);
    mivo_backend_set_late(nullptr, true);
    mivo_backend_fake_loss(nullptr);
    mivo_backend_memory_report(nullptr);
    mivo_backend_destroy(nullptr);
    // The buffer was offered as the output of both read-backs, so its first pixel shows that
    // neither wrote to it.
    EXPECT_EQ(px[0], 1u);
    EXPECT_EQ(mivo_soft_backend(nullptr), nullptr) << "no presenter: the null handle is that back end";
}

TEST(SoftwareBackEnd, HandsPresentingAndEffectsToItsPresenter) {
    presenter_log log;
    mivo_backend *soft = mivo_soft_backend(recorder(&log));
    ASSERT_TRUE(soft);
    // The answers are split by who does the work. Effect code, window swap and effect state come
    // from the presenter, while kind, device, CPU flag, loss and counts describe the rasteriser,
    // even though the recorder has answers for those too.
    const answers a = ask(soft);
    EXPECT_EQ(a.kind, MIVO_GFX_KIND_SOFTWARE);
    EXPECT_EQ(a.api, "software");
    EXPECT_EQ(a.tag, "");
    EXPECT_EQ(a.name, "software (presented through REC)");
    EXPECT_EQ(a.device, "") << "the rasteriser has no device of its own";
    EXPECT_EQ(a.code, MIVO_GFX_EFFECT_SPIRV) << "effects are built for the presenter";
    EXPECT_TRUE(a.swaps) << "the picture reaches the window as the presenter's does";
    EXPECT_FALSE(a.on_cpu || a.lost || a.to_host) << "the presenter's device is not the rasteriser";
    EXPECT_TRUE(a.effects);
    EXPECT_TRUE(a.effect_on);
    EXPECT_EQ(a.draws, 0u);
    EXPECT_EQ(a.vertices, 0u);

    const u32 frame[2] = {0xFF0000FFu, 0xFFFF0000u};
    mivo_backend_upload_frame(soft, frame, 2, 1);
    // The same address, so the frame is handed on without being copied.
    EXPECT_EQ(log.uploaded, frame);
    EXPECT_EQ(log.up_w, 2);
    EXPECT_EQ(log.up_h, 1);
    const mivo_gfx_present_to to{40, 30, true, true, 1, 2, 3, 4};
    mivo_backend_present(soft, &to);
    EXPECT_EQ(log.presents, 1);
    // The first and last members stand for the whole request: 40 is the window's width and 4 the
    // height of the rectangle.
    EXPECT_EQ(log.to.win_w, 40);
    EXPECT_EQ(log.to.h, 4);
    u32 out[1] = {0};
    EXPECT_TRUE(mivo_backend_window_pixels(soft, &to, out));
    EXPECT_EQ(out[0], 0xFF123456u + 40);
    mivo_gfx_effect fx{};
    char err[16] = "";
    EXPECT_TRUE(mivo_backend_set_effect(soft, MIVO_GFX_EFFECT_SCREEN, &fx, err, sizeof err));
    EXPECT_EQ(log.effect_kind, MIVO_GFX_EFFECT_SCREEN);
    EXPECT_EQ(log.effect, &fx);
    mivo_backend_set_effect_params(soft, MIVO_GFX_EFFECT_SCREEN, fx.param, 3);
    // The recorder adds up the counts it is given, so 3 also means that the call arrived once.
    EXPECT_EQ(log.params, 3);
    mivo_backend_set_time(soft, 2.25);
    EXPECT_EQ(log.time, 2.25);

    mivo_backend_destroy(soft);
    EXPECT_EQ(log.destroyed, 1) << "the presenter goes with the software back end";
}

// Joining a renderer that draws in software, the software back end becomes its handle and
// nothing else moves: the same frame is drawn to the same pixels, the meshes stay, and neither
// GPU back end is reported attached.
TEST(SoftwareBackEnd, JoinsARendererThatKeepsDrawingInSoftware) {
    // Draws one fixed frame and returns its pixels, so that two runs on the same renderer can be
    // compared.
    auto draw = [](mivo_renderer *r) {
        mivo_gfx_begin(r, 0x203040);
        mivo_poly p{};
        mivo_poly_quad(&p, 2, 1, 9, 5);
        mivo_poly_flat(&p, 200, 100, 50, 10);
        mivo_gfx_submit(r, &p);
        mivo_gfx_end(r);
        const u32 *fb = mivo_gfx_pixels(r);
        // A copy of all 16 by 8 pixels, since the next frame is drawn into the renderer's own
        // buffer.
        return std::vector<u32>(fb, fb + 16 * 8);
    };
    mivo_renderer *r = mivo_gfx_create(16, 8);
    ASSERT_TRUE(r);
    // The picture before anything is attached, as the reference for the one drawn afterwards.
    const std::vector<u32> alone = draw(r);
    const u32 epoch = mivo_gfx_mesh_epoch(r);
    presenter_log log;
    mivo_backend *soft = mivo_soft_backend(recorder(&log));
    mivo_gfx_attach(r, soft);
    EXPECT_EQ(mivo_gfx_backend(r), soft);
    EXPECT_EQ(mivo_gfx_backend_kind(r), MIVO_GFX_KIND_SOFTWARE);
    EXPECT_EQ(mivo_gfx_gl(r), nullptr);
    EXPECT_EQ(mivo_gfx_vk(r), nullptr);
    EXPECT_EQ(mivo_gfx_mesh_epoch(r), epoch);
    EXPECT_EQ(draw(r), alone);
    // Drawing sends nothing to the presenter by itself; uploading and presenting are separate
    // calls.
    EXPECT_EQ(log.presents, 0);
    EXPECT_EQ(log.uploaded, nullptr);
    // Detached before the back end is destroyed, so the renderer is never left holding a dead
    // handle. The count of 1 further down shows that detaching did not destroy it: the renderer
    // does not own what it is given.
    mivo_gfx_attach(r, nullptr);
    EXPECT_EQ(mivo_gfx_backend(r), nullptr);
    mivo_backend_destroy(soft);
    EXPECT_EQ(log.destroyed, 1);
    mivo_gfx_destroy(r);
}

// Over OpenGL on a window, a frame uploaded to the software back end is what the window shows.
TEST(SoftwareBackEnd, PresentsAnUploadedFrameThroughOpenGl) {
    // Declared before the back end so that it outlives it, as OpenGL objects can only be used and
    // deleted while their context exists.
    gl_context ctx(GL_KIND_CORE);
    if (!ctx.ok()) GTEST_SKIP() << "no OpenGL context: " << SDL_GetError();
    char err[256] = "";
    // The handles are nested, and the outer one owns the inner one, so destroying soft at the end
    // is enough.
    mivo_backend *soft = mivo_soft_backend(mivo_gl_backend(mivo_gl_create(gl_context::getproc, 8, 8, err, sizeof err)));
    ASSERT_TRUE(soft) << err;
    EXPECT_EQ(mivo_backend_effect_code(soft), MIVO_GFX_EFFECT_GLSL);
    EXPECT_TRUE(mivo_backend_window_swaps(soft));
    char name[64];
    mivo_backend_name(soft, true, name, sizeof name);
    EXPECT_STREQ(name, "software (presented through GL)");
    std::vector<u32> frame(16 * 8);
    // Three colours laid out unevenly: one across the upper half, two side by side below. A
    // picture that is flipped, mirrored or has its channels swapped fails at one of the probes.
    for (int y = 0; y < 8; y++)
        for (int x = 0; x < 16; x++) frame[y * 16 + x] = y < 4 ? 0xFFFF0000u : x < 8 ? 0xFF00FF00u : 0xFF0000FFu;
    mivo_backend_upload_frame(soft, frame.data(), 16, 8);
    const mivo_gfx_present_to to{64, 64, false, false, 0, 0, 0, 0};  // the whole window
    mivo_backend_present(soft, &to);
    std::vector<u32> win(64 * 64);
    ASSERT_TRUE(mivo_backend_window_pixels(soft, &to, win.data()));
    // Masks off the top byte, so whatever alpha the window holds does not matter.
    auto at = [&](int x, int y) { return win[y * 64 + x] & 0xFFFFFFu; };
    // A frame pixel covers 4 by 8 window pixels. The probe (5, 10) falls in column 1, row 1, in
    // the upper half; (5, 50) in column 1, row 6, lower left; (60, 50) in column 15, row 6, lower
    // right. All three stay clear of the colour borders, where filtering could mix them.
    EXPECT_EQ(at(5, 10), 0xFF0000u);
    EXPECT_EQ(at(5, 50), 0x00FF00u);
    EXPECT_EQ(at(60, 50), 0x0000FFu);
    // Destroyed by hand while the context is still alive.
    mivo_backend_destroy(soft);
}
