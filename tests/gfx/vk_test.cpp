// The Vulkan back end against the software rasteriser on Mesa's lavapipe: the shared scenes drawn
// by both agree exactly away from polygon edges, with few differences along them; textures read
// back as sent; ordered frames give the painter's batches' picture; creation refuses what it must;
// the probe before a window answers the device (and its kind) the back end chooses; a lost
// device stops drawing, is reported once and frees nothing still in use;
// and the validation layer, when installed, has nothing to say. Tests skip without a loader or a
// Vulkan 1.3 device.
#include "gfx/gfx_private.h"
#include "gfx/gfx_vk.h"
#include "gfx/mesh_square.h"
#include "gfx/scenes.h"
#include "gfx/vk_private.h"
#include "gfx/vk_spv/scene_frag.h"
#include "fixtures/log_lines.h"
#include "fixtures/vk_loader.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace gfx_scenes;

// A frame's wait polls its fence first: the first signalled poll ends it; 256 polls that all
// find the frame still running make this wait and the next 63 block at once, and the wait after
// those polls again; a poll without a trustworthy answer leaves the rest to the blocking wait.
TEST(Vk, FrameWaitsPollThenBlock) {
    struct row {
        u32 skip;
        int ready_at;  // the poll (1-based) that finds the fence signalled; 0 never, -1 an error at once
        bool polled;
        int polls;
        u32 skip_after;
    } rows[] = {
        {0, 1, true, 1, 0},     {0, 3, true, 3, 0},      {0, 256, true, 256, 0}, {0, 257, false, 256, 63},
        {0, 0, false, 256, 63}, {0, -1, false, 1, 0},    {5, 1, false, 0, 4},    {1, 1, false, 0, 0},
    };
    for (const row &c : rows) {
        u32 skip = c.skip;
        int polls = 0;
        const bool polled = vk_fence_polled(&skip, [&] {
            polls++;
            return c.ready_at < 0 ? -1 : polls == c.ready_at ? 1 : 0;
        });
        EXPECT_EQ(polled, c.polled) << c.skip << " " << c.ready_at;
        EXPECT_EQ(polls, c.polls) << c.skip << " " << c.ready_at;
        EXPECT_EQ(skip, c.skip_after) << c.skip << " " << c.ready_at;
    }
    // A run of slow frames: one wait polls, 63 block at once, the next polls again.
    u32 skip = 0;
    int polls = 0;
    auto never = [&] { return polls++, 0; };
    EXPECT_FALSE(vk_fence_polled(&skip, never));
    for (int w = 0; w < VK_FENCE_RETRY - 1; w++) EXPECT_FALSE(vk_fence_polled(&skip, never));
    EXPECT_EQ(polls, VK_FENCE_POLLS);
    EXPECT_FALSE(vk_fence_polled(&skip, never));
    EXPECT_EQ(polls, 2 * VK_FENCE_POLLS);
}

TEST(Vk, ScenesEqualTheSoftwarePicture) {
    VK_NEED(v, 64, 64);
    // The same bounds as OpenGL's: coverage is exact, the average blend one step low where
    // both colours are odd.
    scene_bounds bound;
    bound.inner = bound.ties = 150, bound.inner_large = 3000, bound.edge = 10;
    check_scenes("vk", "Vulkan", [v](mivo_renderer *r, bool on) { mivo_gfx_attach_vk(r, on ? v : nullptr); }, bound);
    mivo_vk_destroy(v);
    VK_EXPECT_QUIET();
}

TEST(Vk, CreationRefusesAFramePastTheLargestAndResizeIgnoresIt) {
    VK_NEED(v, 16, 16);
    int lim = mivo_vk_max_frame(v);
    ASSERT_GT(lim, 0);
    mivo_vk_resize(v, lim + 1, 100);
    int w = 0, h = 0;
    mivo_vk_frame_size(v, &w, &h);
    EXPECT_EQ(w, 16);
    EXPECT_EQ(h, 16);
    mivo_vk_destroy(v);
    char err[256];
    EXPECT_FALSE(mivo_vk_create(vk_test_loader().getproc, nullptr, 0, lim + 1, 100, err, sizeof err));
    EXPECT_NE(std::string(err).find("is past the device's largest"), std::string::npos) << err;
    EXPECT_FALSE(mivo_vk_create(nullptr, nullptr, 0, 16, 16, err, sizeof err));
    EXPECT_STREQ(err, "no Vulkan loader");
    VK_EXPECT_QUIET();
}

// A loader that answers version 1.2: refused before an instance is made.
mivo_vk_fn old_version_proc(void *inst, const char *name) {
    if (!inst && !strcmp(name, "vkEnumerateInstanceVersion"))
        return reinterpret_cast<mivo_vk_fn>(+[](u32 *ver) -> vk::Result {
            *ver = (1u << 22) | (2u << 12);
            return vk::SUCCESS;
        });
    return vk_test_loader().getproc(inst, name);
}
mivo_vk_fn no_version_proc(void *inst, const char *name) {
    if (!inst && !strcmp(name, "vkEnumerateInstanceVersion")) return nullptr;
    return vk_test_loader().getproc(inst, name);
}

TEST(Vk, LoaderBelowOneThreeIsRefused) {
    VK_QUIET();
    if (!vk_test_loader().ok()) GTEST_SKIP() << "no Vulkan loader";
    char err[256];
    EXPECT_FALSE(mivo_vk_create(old_version_proc, nullptr, 0, 16, 16, err, sizeof err));
    EXPECT_STREQ(err, "the Vulkan loader is 1.2; 1.3 is needed");
    EXPECT_FALSE(mivo_vk_create(no_version_proc, nullptr, 0, 16, 16, err, sizeof err));
    EXPECT_STREQ(err, "the Vulkan loader is 1.0; 1.3 is needed");
}

// A loader whose devices say they are of type g_type (-1: what they are), for the probe before a
// window against the back end's own choice.
int g_type = -1;
mivo_vk_fn g_own_props;
void MIVO_VKAPI typed_props(vk::PhysicalDevice d, vk::PhysicalDeviceProperties *p) {
    reinterpret_cast<void(MIVO_VKAPI *)(vk::PhysicalDevice, vk::PhysicalDeviceProperties *)>(g_own_props)(d, p);
    if (g_type >= 0) p->deviceType = (u32)g_type;
}
mivo_vk_fn typed_proc(void *inst, const char *name) {
    mivo_vk_fn f = vk_test_loader().getproc(inst, name);
    if (!f || !inst || strcmp(name, "vkGetPhysicalDeviceProperties") != 0) return f;
    g_own_props = f;
    return reinterpret_cast<mivo_vk_fn>(&typed_props);
}

TEST(Vk, ProbeBeforeAWindowAnswersTheBackEndsDevice) {
    VK_QUIET();
    if (!vk_test_loader().ok()) GTEST_SKIP() << "no Vulkan loader";
    char name[256];
    EXPECT_EQ(mivo_vk_probe(nullptr, name, sizeof name), MIVO_VK_PROBE_NONE);
    EXPECT_STREQ(name, "");
    EXPECT_EQ(mivo_vk_probe(old_version_proc, name, sizeof name), MIVO_VK_PROBE_NONE);
    const struct {
        int type, kind;
    } rows[] = {{vk::PHYSICAL_DEVICE_TYPE_CPU, MIVO_VK_PROBE_CPU},
                {vk::PHYSICAL_DEVICE_TYPE_DISCRETE_GPU, MIVO_VK_PROBE_GPU},
                {vk::PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU, MIVO_VK_PROBE_GPU},
                {-1, -1}};
    for (const auto &r : rows) {
        g_type = r.type;
        const int kind = mivo_vk_probe(typed_proc, name, sizeof name);
        char err[256];
        mivo_vk *v = mivo_vk_create(typed_proc, nullptr, 0, 16, 16, err, sizeof err);
        if (!v && strstr(err, "no device")) {
            EXPECT_EQ(kind, MIVO_VK_PROBE_NONE) << r.type;
            continue;
        }
        ASSERT_TRUE(v) << err;
        if (r.kind >= 0) {
            EXPECT_EQ(kind, r.kind) << r.type;
        }
        EXPECT_EQ(kind, mivo_vk_cpu_device(v) ? MIVO_VK_PROBE_CPU : MIVO_VK_PROBE_GPU) << r.type;
        EXPECT_STREQ(name, mivo_vk_device_name(v)) << r.type;
        mivo_vk_destroy(v);
    }
    g_type = -1;
    char small[8];  // a name cut to its room
    mivo_vk_probe(vk_test_loader().getproc, small, sizeof small);
    EXPECT_LT(strlen(small), sizeof small);
    VK_EXPECT_QUIET();
}

// Textures read back as sent; unused ones keep their pixels in memory.
TEST(Vk, TexturesReadBackAsSent) {
    VK_NEED(v, 32, 32);
    frame_setup f;
    f.r = mivo_gfx_create(32, 32);
    mivo_gfx_attach_vk(f.r, v);
    make_textures(f);
    for (int slot : {T_4BIT, T_8BIT, T_DIRECT}) {
        SCOPED_TRACE(slot);
        const mivo_texture *want = mivo_gfx_texture(f.r, f.id[slot]);
        ASSERT_TRUE(want);
        mivo_texture got{};
        ASSERT_TRUE(mivo_gpu_texture_read(mivo_vk_base(v), f.id[slot], &got));
        size_t n = (size_t)want->w * want->h;
        if (want->direct) EXPECT_EQ(memcmp(got.rgba, want->rgba, n * 4), 0);
        else EXPECT_EQ(memcmp(got.index, want->index, n), 0);
        mivo_free(got.rgba);
        mivo_free(got.index);
    }
    // Pixels unused for frames are not given up to the device: it may be lost at any frame, and
    // all it holds with it.
    const mivo_texture &t8 = f.r->tex[f.id[T_8BIT] - 1], &td = f.r->tex[f.id[T_DIRECT] - 1];
    const std::vector<u8> index(t8.index, t8.index + (size_t)t8.w * t8.h);
    const std::vector<u8> rgba(td.rgba, td.rgba + (size_t)td.w * td.h * 4);
    for (int i = 0; i < 3; i++) {
        mivo_gfx_begin(f.r, 0);
        mivo_gfx_end(f.r);
    }
    EXPECT_NE(t8.index, nullptr);
    EXPECT_NE(td.rgba, nullptr);
    const mivo_texture *back = mivo_gfx_texture(f.r, f.id[T_8BIT]);
    ASSERT_TRUE(back && back->index);
    EXPECT_EQ(std::vector<u8>(back->index, back->index + index.size()), index);
    back = mivo_gfx_texture(f.r, f.id[T_DIRECT]);
    ASSERT_TRUE(back && back->rgba);
    EXPECT_EQ(std::vector<u8>(back->rgba, back->rgba + rgba.size()), rgba);
    mivo_gfx_attach_vk(f.r, nullptr);
    mivo_gfx_destroy(f.r);
    mivo_vk_destroy(v);
    VK_EXPECT_QUIET();
}

// Once the device is lost, textures left unused for frames keep their pixels (a lost device
// gives nothing back): after the switch to software they are all there.
TEST(Vk, TexturesUnusedAfterALossKeepTheirPixels) {
    VK_NEED(v, 32, 32);
    frame_setup f;
    f.r = mivo_gfx_create(32, 32);
    mivo_gfx_attach_vk(f.r, v);
    make_textures(f);
    for (int i = 0; i < 2; i++) {  // frames using every texture; the device is lost meanwhile
        mivo_gfx_begin(f.r, 0);
        for (int slot : {T_4BIT, T_8BIT, T_DIRECT}) ASSERT_TRUE(mivo_gfx_texture(f.r, f.id[slot]));
        mivo_gfx_end(f.r);
        if (i == 0) mivo_vk_fake_loss(v);
    }
    for (int i = 0; i < 4; i++) {  // then frames using none of them
        mivo_gfx_begin(f.r, 0);
        mivo_gfx_end(f.r);
    }
    ASSERT_TRUE(mivo_vk_lost(v));
    mivo_gfx_attach_vk(f.r, nullptr);
    for (int slot : {T_4BIT, T_8BIT, T_DIRECT}) {
        const mivo_texture *t = mivo_gfx_texture(f.r, f.id[slot]);
        ASSERT_TRUE(t) << slot;
        EXPECT_TRUE(t->direct ? t->rgba != nullptr : t->index != nullptr) << "texture " << slot << " lost its pixels";
    }
    mivo_gfx_destroy(f.r);
    mivo_vk_destroy(v);
}

// The frame's pixels from a target of another size: a warning, the target made again at the
// frame's size, the framebuffer left as it was; the next frame reads as usual.
TEST(Vk, PixelsFromATargetOfTheWrongSizeRebuildIt) {
    VK_NEED(v, 16, 8);
    mivo_renderer *r = mivo_gfx_create(16, 8);
    mivo_gfx_attach_vk(r, v);
    mivo_gfx_begin(r, 0x112233);
    mivo_gfx_end(r);
    const u32 before = mivo_gfx_pixels(r)[0];
    EXPECT_EQ(before, 0xFF112233u);
    mivo_vk_resize(v, 12, 6);  // behind the renderer's back
    mivo_gfx_begin(r, 0x445566);
    mivo_gfx_end(r);
    u32 first = mivo_log_count();
    EXPECT_EQ(mivo_gfx_pixels(r)[0], before);
    EXPECT_NE(logged_since(first).find("vulkan: the target is 12 x 6, the frame 16 x 8: made again at the frame's size"),
              std::string::npos)
        << logged_since(first);
    int w = 0, h = 0;
    mivo_vk_frame_size(v, &w, &h);
    EXPECT_EQ(w * 100 + h, 1608);
    mivo_gfx_begin(r, 0x445566);
    mivo_gfx_end(r);
    EXPECT_EQ(mivo_gfx_pixels(r)[0], 0xFF445566u);
    mivo_gfx_attach_vk(r, nullptr);
    mivo_gfx_destroy(r);
    mivo_vk_destroy(v);
    VK_EXPECT_QUIET();
}

TEST(Vk, ReadRectOutsideTheTargetLeavesTheOutputAlone) {
    VK_NEED(v, 16, 8);
    mivo_vk_begin(v, 0x112233);
    mivo_vk_end(v);
    u32 out[4] = {7, 7, 7, 7};
    EXPECT_FALSE(mivo_vk_read_rect(v, 15, 0, 2, 2, out));
    EXPECT_FALSE(mivo_vk_read_rect(v, 0, 7, 1, 2, out));
    EXPECT_EQ(out[0], 7u);
    ASSERT_TRUE(mivo_vk_read_rect(v, 14, 6, 2, 2, out));
    for (u32 c : out) EXPECT_EQ(c, 0xFF112233u);
    mivo_vk_destroy(v);
    VK_EXPECT_QUIET();
}

// A queue whose submissions report the device lost: logged once at error level, nothing more
// is submitted, and read-backs answer false instead of returning a stale picture.
vk::Result MIVO_VKAPI lost_submit(vk::Queue, u32, const vk::SubmitInfo *, vk::Fence) { return vk::ERROR_DEVICE_LOST; }
int lost_submits = 0;
vk::Result MIVO_VKAPI counting_lost_submit(vk::Queue q, u32 n, const vk::SubmitInfo *s, vk::Fence f) {
    lost_submits++;
    return lost_submit(q, n, s, f);
}

TEST(Vk, LostDeviceIsReportedOnceAndStopsSubmitting) {
    VK_NEED(v, 16, 16);
    auto real = v->f.vkQueueSubmit;
    v->f.vkQueueSubmit = counting_lost_submit;
    lost_submits = 0;
    u32 log_from = mivo_log_count();
    for (int i = 0; i < 3; i++) {
        mivo_vk_begin(v, 0);
        mivo_vk_end(v);
    }
    u32 px[256];
    EXPECT_FALSE(mivo_vk_read(v, px));
    std::string logged;
    int errors = 0;
    for (u32 n = log_from; n < mivo_log_count(); n++) {
        char line[MIVO_LOG_LINE];
        int level = 0;
        if (!mivo_log_get(n, line, sizeof line, &level)) continue;
        logged += line;
        if (level == MIVO_LOG_ERROR) errors++;
    }
    EXPECT_EQ(errors, 1) << logged;
    EXPECT_TRUE(mivo_vk_lost(v));
    EXPECT_EQ(lost_submits, 1);
    size_t first = logged.find("VK_ERROR_DEVICE_LOST");
    EXPECT_NE(first, std::string::npos) << logged;
    EXPECT_EQ(logged.find("VK_ERROR_DEVICE_LOST", first + 1), std::string::npos) << logged;
    v->f.vkQueueSubmit = real;
    mivo_vk_destroy(v);
}

// A device lost while frames are still running (the hook answers the next fence wait with
// VK_ERROR_DEVICE_LOST without asking the driver, so the validation layer never sees those frames
// end): drawing stops and read-backs answer false, and what the frames used is freed only once the
// device is idle, so the resize, the textures replaced and the destruction that follow leave the
// layer nothing to say.
TEST(Vk, LostDeviceFreesNothingStillInUse) {
    VK_NEED(v, 32, 32);
    frame_setup f;
    f.r = mivo_gfx_create(32, 32);
    mivo_gfx_attach_vk(f.r, v);
    make_textures(f);
    auto frame = [&f] {
        mivo_gfx_begin(f.r, 0x203040);
        for (int slot : {T_4BIT, T_8BIT, T_DIRECT}) {
            mivo_poly p{};
            mivo_poly_quad(&p, 2.0f + 9 * slot, 2, 10.0f + 9 * slot, 30);
            mivo_poly_flat(&p, 128, 128, 128, 10);
            const f32 us[4] = {0, 4, 4, 0}, vs[4] = {0, 0, 4, 4};
            for (int i = 0; i < 4; i++) p.u[i] = us[i], p.v[i] = vs[i];
            p.texture = f.id[slot];
            mivo_gfx_submit_front(f.r, &p);
        }
        mivo_gfx_end(f.r);
    };
    for (int i = 0; i < 3; i++) frame();
    u32 log_from = mivo_log_count();
    mivo_vk_fake_loss(v);
    frame();
    frame();
    EXPECT_TRUE(mivo_vk_lost(v));
    u32 px[32 * 32];
    EXPECT_FALSE(mivo_vk_read(v, px));
    int errors = 0;
    for (u32 n = log_from; n < mivo_log_count(); n++) {
        char line[MIVO_LOG_LINE];
        int level = 0;
        if (mivo_log_get(n, line, sizeof line, &level) && level == MIVO_LOG_ERROR) errors++;
    }
    EXPECT_EQ(errors, 1);
    mivo_vk_resize(v, 48, 40);
    mivo_texture t{};
    t.w = t.h = 16, t.direct = true;
    std::vector<u8> rgba(16 * 16 * 4, 200);
    t.rgba = rgba.data();
    for (int slot : {T_4BIT, T_DIRECT}) mivo_gpu_texture(mivo_vk_base(v), f.id[slot], &t);
    mivo_gpu_texture(mivo_vk_base(v), f.id[T_8BIT], nullptr);
    mivo_vk_release_readback(v);
    EXPECT_FALSE(mivo_vk_present_read(v, 16, 16, false, 0, 0, 0, 0, px));
    mivo_gfx_attach_vk(f.r, nullptr);
    mivo_gfx_destroy(f.r);
    mivo_vk_destroy(v);
    VK_EXPECT_QUIET();
}

// A device whose uniform blocks cannot hold the nodes' 16128 bytes: the back end works without
// GPU meshes, and the renderer then refuses meshes (the scene pass draws them on the CPU).
using props_fn = void(MIVO_VKAPI *)(vk::PhysicalDevice, vk::PhysicalDeviceProperties *);
props_fn real_props = nullptr;
void MIVO_VKAPI narrow_props(vk::PhysicalDevice d, vk::PhysicalDeviceProperties *p) {
    real_props(d, p);
    p->limits.maxUniformBufferRange = 16127;
}
mivo_vk_fn narrow_proc(void *inst, const char *name) {
    if (inst && !strcmp(name, "vkGetPhysicalDeviceProperties")) {
        real_props = reinterpret_cast<props_fn>(vk_test_loader().getproc(inst, name));
        return reinterpret_cast<mivo_vk_fn>(narrow_props);
    }
    return vk_test_loader().getproc(inst, name);
}

TEST(Vk, NarrowUniformBlocksLeaveMeshesOff) {
    VK_NEED(v, 16, 16);
    EXPECT_TRUE(mivo_vk_mesh_capable(v));
    mivo_vk_destroy(v);
    char err[256];
    v = mivo_vk_create(narrow_proc, nullptr, 0, 16, 16, err, sizeof err);
    ASSERT_TRUE(v) << err;
    EXPECT_FALSE(mivo_vk_mesh_capable(v));
    mivo_renderer *r = mivo_gfx_create(16, 16);
    mivo_gfx_attach_vk(r, v);
    EXPECT_FALSE(mivo_gfx_mesh_capable(r));
    mivo_vk_warm_begin(v);  // nothing to make
    EXPECT_TRUE(mivo_vk_warm_done(v));
    mivo_gfx_begin(r, 0x102030);
    mivo_gfx_end(r);
    u32 px[256];
    ASSERT_TRUE(mivo_vk_read(v, px));
    EXPECT_EQ(px[0], 0xFF102030u);
    mivo_gfx_attach_vk(r, nullptr);
    mivo_gfx_destroy(r);
    mivo_vk_destroy(v);
    VK_EXPECT_QUIET();
}

// Face records handed twice before one frame's end: the pending range covers both (faces 10..19
// then 0..4 send 0..19), and the end takes them.
TEST(Vk, MeshRecordRangesWidenUntilTheEnd) {
    VK_NEED(v, 16, 16);
    ASSERT_TRUE(mivo_vk_mesh_capable(v));
    std::vector<s32> recs(32 * 20);
    for (size_t i = 0; i < recs.size(); i++) recs[i] = (s32)i;
    mivo_vk_mesh_records(v, recs.data(), 10, 10, 20);
    mivo_vk_mesh_records(v, recs.data(), 0, 5, 20);
    EXPECT_EQ(v->mesh_first, 0u);
    EXPECT_EQ(v->mesh_count, 20u);
    mivo_vk_mesh_records(v, recs.data(), 25, 1, 20);  // past the records: ignored
    EXPECT_EQ(v->mesh_count, 20u);
    mivo_vk_begin(v, 0);
    mivo_vk_end(v);
    EXPECT_FALSE(v->mesh_v);
    ASSERT_GE(v->mbuf.size, 20u * 128);
    EXPECT_EQ(memcmp(v->mbuf.map, recs.data(), 20 * 128), 0);
    // Null records drop what is pending.
    mivo_vk_mesh_records(v, recs.data(), 3, 1, 20);
    mivo_vk_mesh_records(v, nullptr, 0, 0, 0);
    EXPECT_FALSE(v->mesh_v);
    mivo_vk_destroy(v);
    VK_EXPECT_QUIET();
}

// Vulkan uploads the pool's records at its frame's end from where the pool holds them: a reset
// of the pool, and the renderer's going, leave it nothing to read there.
TEST(Vk, PendingMeshRecordsAreForgottenWithThePool) {
    VK_NEED(v, 16, 16);
    ASSERT_TRUE(mivo_vk_mesh_capable(v));
    mivo_renderer *r = mivo_gfx_create(16, 16);
    mivo_gfx_attach_vk(r, v);
    std::vector<s32> recs(32 * 4);
    mivo_vk_mesh_records(v, recs.data(), 0, 4, 4);
    mivo_gfx_mesh_reset(r);
    EXPECT_FALSE(v->mesh_v) << "a reset";
    mivo_vk_mesh_records(v, recs.data(), 0, 4, 4);
    mivo_gfx_destroy(r);  // destroyed while still attached: its owner destroys the back end next
    EXPECT_FALSE(v->mesh_v) << "the renderer's end";
    mivo_vk_destroy(v);
    VK_EXPECT_QUIET();
}

// Overlapping textured semi-transparent polygons of one texture and blend are drawn as one run in
// one pass: each polygon's opaque texels replace and its semi-transparent texels blend, in the
// polygons' order, as software draws them (the average may round one step lower). That is the
// painter's batches' way (ordered frames split the texels between the cut and blended lists).
TEST(Vk, SemiTransparentRunsDrawInOnePassInOrder) {
    setenv("MIVO_VK_ORDER", "0", 1);
    VK_NEED(v, 32, 16);
    unsetenv("MIVO_VK_ORDER");
    mivo_renderer *r = mivo_gfx_create(32, 16);
    mivo_texture t{};
    t.w = t.h = 8, t.clut_count = 1;
    t.index = (u8 *)mivo_alloc(64);
    t.clut = (u16 *)mivo_calloc(256, 2);
    t.clut[1] = 0x8000 | 10 | 20 << 5 | 6 << 10;  // semi-transparent
    t.clut[2] = 24 | 4 << 5 | 16 << 10;           // opaque
    for (int i = 0; i < 64; i++) t.index[i] = i % 8 < 3 ? 1 : i % 8 < 6 ? 2 : 0;
    u32 tex = mivo_gfx_upload_texture(r, &t);
    ASSERT_NE(tex, 0u);
    for (mivo_blend blend : {MIVO_BLEND_ADDITIVE, MIVO_BLEND_QUARTER, MIVO_BLEND_AVG}) {
        SCOPED_TRACE((int)blend);
        std::vector<u32> pic[2];
        for (int gpu = 0; gpu < 2; gpu++) {
            mivo_gfx_attach_vk(r, gpu ? v : nullptr);
            mivo_gfx_begin(r, 0x305070);
            for (int k = 0; k < 3; k++) {  // each 16 x 8 pixels, texels 2 x 1, 5 pixels apart
                mivo_poly p{};
                f32 x = 2 + 5 * (f32)k;
                mivo_poly_quad(&p, x, 4, x + 16, 12);
                mivo_poly_flat(&p, 128, 128, 128, 10);
                const f32 us[4] = {0, 8, 8, 0}, vs[4] = {0, 0, 8, 8};
                for (int i = 0; i < 4; i++) p.u[i] = us[i], p.v[i] = vs[i];
                p.texture = tex;
                p.blend = blend;
                mivo_gfx_submit_front(r, &p);
            }
            mivo_vk_take_stats(v, nullptr, nullptr);
            mivo_gfx_end(r);
            pic[gpu].assign(mivo_gfx_pixels(r), mivo_gfx_pixels(r) + 32 * 16);
            if (gpu) {
                u32 draws = 0;
                mivo_vk_take_stats(v, &draws, nullptr);
                EXPECT_EQ(draws, 1u);
            }
        }
        int far = 0, diff = 0;
        for (int i = 0; i < 32 * 16; i++) {
            u32 a = pic[0][i] & 0xFFFFFF, b = pic[1][i] & 0xFFFFFF;
            diff += a != b;
            for (int sh = 0; sh < 24; sh += 8) far += std::abs((int)((a >> sh) & 255) - (int)((b >> sh) & 255)) > 1;
        }
        EXPECT_EQ(far, 0);
        EXPECT_EQ(blend == MIVO_BLEND_AVG ? 0 : diff, 0);
    }
    mivo_gfx_attach_vk(r, nullptr);
    mivo_gfx_destroy(r);
    mivo_vk_destroy(v);
    VK_EXPECT_QUIET();
}

// A back end made with MIVO_VK_ORDER set to `order` (null: unset).
mivo_vk *vk_with_order(const char *order, int w, int h) {
    if (order) setenv("MIVO_VK_ORDER", order, 1);
    else unsetenv("MIVO_VK_ORDER");
    mivo_vk *v = mivo_vk_create(vk_test_loader().getproc, nullptr, 0, w, h, nullptr, 0);
    unsetenv("MIVO_VK_ORDER");
    return v;
}

std::vector<u32> vk_scene(const scene &s, mivo_vk *v) {
    return draw_scene_with(s, [v](mivo_renderer *r, bool on) { mivo_gfx_attach_vk(r, on ? v : nullptr); }, true,
                           nullptr);
}

// Ordered frames (opaque work front to back through the depth buffer, then the blended list)
// give the painter's batches' picture exactly, scene by scene; MIVO_VK_ORDER=0 keeps
// submission order.
TEST(Vk, OrderedAndPaintersFramesGiveTheSamePicture) {
    VK_NEED(probe, 64, 64);
    bool meshes = mivo_vk_mesh_capable(probe);
    mivo_vk_destroy(probe);
    if (!meshes) GTEST_SKIP() << "no GPU meshes: no ordered frames";
    mivo_vk *ordered = vk_with_order(nullptr, 64, 64), *painters = vk_with_order("0", 64, 64);
    ASSERT_TRUE(ordered && painters);
    EXPECT_TRUE(ordered->gpu.f.order_on);
    EXPECT_FALSE(painters->gpu.f.order_on);
    int ordered_frames = 0;
    for (const scene &s : scenes()) {
        SCOPED_TRACE(s.name);
        std::vector<u32> a = vk_scene(s, ordered);
        ordered_frames += ordered->gpu.f.order_state == 1;
        EXPECT_EQ(ordered->gpu.f.order_state, s.depth == MIVO_DEPTH_SORT ? 1 : 2);
        std::vector<u32> b = vk_scene(s, painters);
        EXPECT_NE(painters->gpu.f.order_state, 1);
        expect_same((std::string("vk_order_") + s.name).c_str(), a, b, s.w, s.h);
    }
    EXPECT_GT(ordered_frames, 0);
    // GPU mesh faces on whole pixels are ordered too: they draw from their order values.
    std::vector<u32> pic[2];
    for (int k = 0; k < 2; k++) {
        mivo_vk *v = k ? painters : ordered;
        mivo_renderer *r = mivo_gfx_create(512, 256);
        mivo_gfx_attach_vk(r, v);
        int mesh = mesh_square(r);
        ASSERT_EQ(mesh, 1);
        mesh_square_frame(r, mesh);
        EXPECT_EQ(v->gpu.f.order_state, k ? 2 : 1);
        pic[k].assign(mivo_gfx_pixels(r), mivo_gfx_pixels(r) + 512 * 256);
        EXPECT_EQ(pic[k][128 * 512 + 256] & 0xFFFFFF, 0xFF0000u);
        mivo_gfx_attach_vk(r, nullptr);
        mivo_gfx_destroy(r);
    }
    expect_same("vk_order_mesh", pic[0], pic[1], 512, 256);
    mivo_vk_destroy(ordered);
    mivo_vk_destroy(painters);
    VK_EXPECT_QUIET();
}

// Ways of submitting a frame that leave its picture as it is: painter's and ordered frames in
// parts (here a part every draw, up to the most parts: colour, depth and stencil kept from one
// part to the next) and a painter's frame with its batches regrouped by drawing state (only
// polygons that share no pixel change places). Every scene, and dense small polygons in each
// depth mode, give the plain picture.
TEST(Vk, FramesInPartsAndRegroupedGiveThePlainPicture) {
    VK_QUIET();
    if (!vk_test_loader().ok()) GTEST_SKIP() << "no Vulkan loader";
    std::vector<scene> all = scenes();
    const mivo_depth_mode modes[] = {MIVO_DEPTH_SORT, MIVO_DEPTH_BUFFER, MIVO_DEPTH_DANCERS};
    static const char *dense[] = {"dense_m0", "dense_m1", "dense_m2"};
    for (u32 m = 0; m < 3; m++)
        all.push_back({dense[m], 192, 128, m == 1, true, modes[m], [m] { return random_polys(200 + m, 500, 192, 128, true); }});
    struct way {
        const char *env, *plain, *changed, *order;
    };
    for (const way &w : {way{"MIVO_VK_PART_DRAWS", "0", "1", "0"}, way{"MIVO_VK_PART_DRAWS", "0", "1", nullptr},
                         way{"MIVO_VK_REGROUP", "0", "1", "0"}}) {
        SCOPED_TRACE(std::string(w.env) + (w.order ? " painter's" : " ordered"));
        mivo_vk *v[2];
        for (int k = 0; k < 2; k++) {
            setenv(w.env, k ? w.changed : w.plain, 1);
            v[k] = vk_with_order(w.order, 64, 64);
            unsetenv(w.env);
        }
        if (!v[0] || !v[1]) {
            mivo_vk_destroy(v[0]);
            mivo_vk_destroy(v[1]);
            GTEST_SKIP() << "no Vulkan device";
        }
        u32 draws[2] = {};
        int split = 0;
        for (const scene &s : all) {
            SCOPED_TRACE(s.name);
            std::vector<u32> pic[2];
            for (int k = 0; k < 2; k++) {
                mivo_vk_take_stats(v[k], nullptr, nullptr);
                pic[k] = vk_scene(s, v[k]);
                u32 d = 0;
                mivo_vk_take_stats(v[k], &d, nullptr);
                draws[k] += d;
            }
            split += v[1]->parts > 0;
            expect_same((std::string("vk_way_") + s.name).c_str(), pic[1], pic[0], s.w, s.h);
        }
        if (!strcmp(w.env, "MIVO_VK_PART_DRAWS")) EXPECT_GT(split, 0);
        else EXPECT_LT(draws[1], draws[0]);  // regrouped runs draw as one
        mivo_vk_destroy(v[0]);
        mivo_vk_destroy(v[1]);
    }
    VK_EXPECT_QUIET();
}

// A shade stage bars ordering: its frames are painter's batches (here drawn with a stage that is
// the built-in program, so the picture stays the same), and ordering returns with the stage off.
TEST(Vk, ShadeEffectFallsBackToPaintersBatches) {
    VK_NEED(v, 64, 64);
    if (!mivo_vk_mesh_capable(v)) {
        mivo_vk_destroy(v);
        GTEST_SKIP() << "no GPU meshes: no ordered frames";
    }
    const scene *pick = nullptr;
    std::vector<scene> all = scenes();
    for (const scene &s : all)
        if (s.depth == MIVO_DEPTH_SORT && s.w <= 64 && s.h <= 64 && !pick) pick = &s;
    ASSERT_TRUE(pick);
    std::vector<u32> want = vk_scene(*pick, v);
    EXPECT_EQ(v->gpu.f.order_state, 1);
    mivo_vk_effect fx{};
    fx.shade = mivo_vk_spv_scene_frag;
    fx.shade_words = (u32)(sizeof mivo_vk_spv_scene_frag / 4);
    char err[256];
    ASSERT_TRUE(mivo_vk_set_effect(v, &fx, err, sizeof err)) << err;
    std::vector<u32> got = vk_scene(*pick, v);
    EXPECT_EQ(v->gpu.f.order_state, 2);
    expect_same("vk_shade_fallback", got, want, pick->w, pick->h);
    ASSERT_TRUE(mivo_vk_set_effect(v, nullptr, err, sizeof err)) << err;
    vk_scene(*pick, v);
    EXPECT_EQ(v->gpu.f.order_state, 1);
    mivo_vk_destroy(v);
    VK_EXPECT_QUIET();
}

// A 4 x 2 frame of eight colours, one a pixel.
const u32 kCells[8] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00, 0xFF00FF, 0x00FFFF, 0x808080, 0xFFFFFF};

mivo_renderer *cells_frame(mivo_vk *v) {
    mivo_renderer *r = mivo_gfx_create(4, 2);
    mivo_gfx_attach_vk(r, v);
    mivo_gfx_begin(r, 0);
    mivo_gfx_end(r);
    for (int i = 0; i < 8; i++) mivo_gfx_draw_rect(r, i % 4, i / 4, 1, 1, kCells[i]);
    return r;
}

// Presented into memory, the picture is the frame scaled into its rectangle with opaque black
// around it, upright for every quarter turn of the surface (the turned image is turned back).
TEST(Vk, PresentedPictureScalesIntoItsRectangleAtEveryTurn) {
    VK_NEED(v, 4, 2);
    mivo_renderer *r = cells_frame(v);
    const int W = 13, H = 9, rx = 2, ry = 3, rw = 8, rh = 4;  // each cell 2 x 2 window pixels
    std::vector<u32> want((size_t)W * H, 0xFF000000u);
    for (int y = 0; y < rh; y++)
        for (int x = 0; x < rw; x++) want[(size_t)(ry + y) * W + rx + x] = 0xFF000000u | kCells[(y / 2) * 4 + x / 2];
    for (int turns = 0; turns < 4; turns++) {
        SCOPED_TRACE(turns);
        std::vector<u32> got((size_t)W * H, 7);
        ASSERT_TRUE(mivo_vk_present_read_turned(v, turns, W, H, false, rx, ry, rw, rh, got.data()));
        EXPECT_EQ(got, want);
    }
    // A side below 1 means the whole window; linear filtering keeps a flat area's colour.
    std::vector<u32> whole(8 * 4);
    ASSERT_TRUE(mivo_vk_present_read(v, 8, 4, true, 0, 0, 0, 0, whole.data()));
    EXPECT_EQ(whole[0], 0xFF000000u | kCells[0]);
    EXPECT_EQ(whole[8 * 4 - 1], 0xFF000000u | kCells[7]);
    u32 none[4];
    EXPECT_FALSE(mivo_vk_present_read(v, 0, 4, false, 0, 0, 0, 0, none));
    EXPECT_FALSE(mivo_vk_present_read(v, 4, 4, false, 0, 0, 0, 0, nullptr));
    // The picture kept between reads is drawn anew: a later frame reads as itself.
    mivo_gfx_begin(r, 0);
    mivo_gfx_end(r);
    mivo_gfx_draw_rect(r, 0, 0, 4, 2, 0x123456);
    std::vector<u32> again((size_t)W * H, 7);
    ASSERT_TRUE(mivo_vk_present_read(v, W, H, false, rx, ry, rw, rh, again.data()));
    EXPECT_EQ(again[(size_t)ry * W + rx], 0xFF123456u);
    EXPECT_EQ(again[0], 0xFF000000u);
    mivo_gfx_attach_vk(r, nullptr);
    mivo_gfx_destroy(r);
    mivo_vk_destroy(v);
    VK_EXPECT_QUIET();
}

// A CPU device draws even an upright picture with the picture program rather than a blit (whose
// programs the driver compiles at first use, on every start): the same picture, and the picture
// program's pipeline made by the first presentation.
TEST(Vk, ACpuDeviceDrawsTheUprightPictureWithThePictureProgram) {
    VK_NEED(v, 4, 2);
    if (!mivo_vk_cpu_device(v)) {
        mivo_vk_destroy(v);
        GTEST_SKIP() << "not a CPU device";
    }
    mivo_renderer *r = cells_frame(v);
    EXPECT_EQ(v->picture_pipe[0], 0u) << "nothing presented yet";
    const int W = 12, H = 6;  // each cell 3 x 3 window pixels
    std::vector<u32> got((size_t)W * H, 7), want((size_t)W * H);
    for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++) want[(size_t)y * W + x] = 0xFF000000u | kCells[(y / 3) * 4 + x / 3];
    ASSERT_TRUE(mivo_vk_present_read(v, W, H, false, 0, 0, 0, 0, got.data()));
    EXPECT_EQ(got, want);
    EXPECT_NE(v->picture_pipe[0], 0u);
    EXPECT_EQ(v->picture_pipe[1], 0u) << "the weighted sampling's pipeline is made only for a linear picture";
    mivo_gfx_attach_vk(r, nullptr);
    mivo_gfx_destroy(r);
    mivo_vk_destroy(v);
    VK_EXPECT_QUIET();
}

// A target that fills the window texel for texel is the picture: it is copied out as it is, with
// either sampling, and no picture pass is drawn (no picture pipeline is made).
TEST(Vk, AWindowSizedTargetIsCopiedOutWithoutThePicturePass) {
    for (const bool linear : {false, true}) {
        SCOPED_TRACE(linear ? "linear" : "nearest");
        VK_NEED(v, 4, 2);
        mivo_renderer *r = cells_frame(v);
        const int W = 4, H = 2;
        std::vector<u32> got((size_t)W * H, 7), want((size_t)W * H);
        for (size_t i = 0; i < want.size(); i++) want[i] = 0xFF000000u | kCells[i];
        ASSERT_TRUE(mivo_vk_present_read(v, W, H, linear, 0, 0, 0, 0, got.data()));
        EXPECT_EQ(got, want);
        EXPECT_EQ(v->picture_pipe[0], 0u);
        EXPECT_EQ(v->picture_pipe[1], 0u);
        mivo_gfx_attach_vk(r, nullptr);
        mivo_gfx_destroy(r);
        mivo_vk_destroy(v);
        VK_EXPECT_QUIET();
    }
}

// The flat layer is drawn at presentation at the window's resolution (its edges fall inside
// scene pixels), and covers the same pixels for every quarter turn of the surface, also where an
// edge runs through pixel centres.
// A quad over the whole 8 x 8 target showing the picture (the frame before) unchanged.
void picture_quad(mivo_renderer *r) {
    mivo_poly p{};
    mivo_poly_quad(&p, 0, 0, 8, 8);
    mivo_poly_flat(&p, 128, 128, 128, 10);
    p.texture = MIVO_TEX_PICTURE;
    p.u[1] = p.u[2] = 8, p.v[2] = p.v[3] = 8;
    mivo_gfx_submit_front(r, &p);
}

// A frame whose flat layer is one red quad over the whole 8 x 8 target cleared blue; a picture
// quad under it when `picture` (so that the next frame's begin bakes the layer for the copy).
void flat_red_frame(mivo_renderer *r, bool picture) {
    mivo_gfx_begin(r, 0x0000FF);
    if (picture) picture_quad(r);
    ASSERT_TRUE(mivo_gfx_flat_begin(r));
    mivo_poly q{};
    mivo_poly_quad(&q, 0, 0, 8, 8);
    mivo_poly_flat(&q, 255, 0, 0, 10);
    mivo_gfx_submit_front(r, &q);
    mivo_gfx_flat_end(r);
    mivo_gfx_end(r);
}

// A renderer of w x h drawing through v with a flat layer of its size; at the end of the scope
// both are detached and destroyed and the validation layer must have been quiet.
struct flat_vk {
    mivo_vk *v;
    mivo_renderer *r;
    flat_vk(mivo_vk *vk, int w, int h) : v(vk), r(mivo_gfx_create(w, h)) {
        mivo_gfx_attach_vk(r, v);
        mivo_gfx_set_flat_layer(r, w, h);
    }
    ~flat_vk() {
        mivo_gfx_attach_vk(r, nullptr);
        mivo_gfx_destroy(r);
        mivo_vk_destroy(v);
        VK_EXPECT_QUIET();
    }
};

// Reading a rectangle bakes the flat layer inside it alone; a layer baked for the picture goes
// into the target with the next frame, before that frame samples it.
TEST(Vk, FlatBakesKeepToTheirBoxAndTheLaterOneReachesThePicture) {
    VK_NEED(vk, 8, 8);
    flat_vk f(vk, 8, 8);
    mivo_renderer *r = f.r;
    flat_red_frame(r, false);
    u32 box[4] = {};
    ASSERT_TRUE(mivo_gfx_read_rect(r, 2, 2, 2, 2, box));
    for (u32 c : box) EXPECT_EQ(c, 0xFFFF0000u);
    const u32 *px = mivo_gfx_pixels(r);
    EXPECT_EQ(px[3 * 8 + 3], 0xFFFF0000u);  // inside the box
    EXPECT_EQ(px[6 * 8 + 6], 0xFF0000FFu);  // outside it: the scene alone

    // Frame 1 samples the picture (the frame before it) and leaves its own red layer; frame 2's
    // picture is frame 1's, layer included.
    flat_red_frame(r, true);
    mivo_gfx_begin(r, 0x00FF00);
    picture_quad(r);
    mivo_gfx_end(r);
    px = mivo_gfx_pixels(r);
    EXPECT_EQ(px[6 * 8 + 6], 0xFFFF0000u);
}

// The descriptor sets freed through the back end's table while a counter is installed.
decltype(vk_fns::vkFreeDescriptorSets) g_real_free_sets;
int g_sets_freed = 0;
vk::Result MIVO_VKAPI counting_free_sets(vk::Device d, vk::DescriptorPool p, u32 n, const vk::DescriptorSet *s) {
    g_sets_freed += (int)n;
    return g_real_free_sets(d, p, n, s);
}
void count_set_frees(mivo_vk *v) {
    g_real_free_sets = v->f.vkFreeDescriptorSets;
    v->f.vkFreeDescriptorSets = counting_free_sets;
    g_sets_freed = 0;
}

// A frame cleared to c whose left half shows the right half of the frame before it.
void picture_half_frame(mivo_renderer *r, u32 c) {
    mivo_gfx_begin(r, c);
    mivo_poly p{};
    mivo_poly_quad(&p, 0, 0, 4, 8);
    mivo_poly_flat(&p, 128, 128, 128, 10);
    p.texture = MIVO_TEX_PICTURE;
    const f32 us[4] = {4, 8, 8, 4}, vs[4] = {0, 0, 8, 8};
    for (int i = 0; i < 4; i++) p.u[i] = us[i], p.v[i] = vs[i];
    mivo_gfx_submit_front(r, &p);
    mivo_gfx_end(r);
}

// Frames that sample the last picture, some of them presented through the picture program, while
// the frame before is still in flight: the target and the picture exchange their images together
// with their sets, so no set is freed or made again (a set the frame in flight binds stays valid)
// and each frame shows the one before it.
TEST(Vk, FramesSamplingThePictureKeepTheirSets) {
    VK_NEED(v, 8, 8);
    mivo_renderer *r = mivo_gfx_create(8, 8);
    mivo_gfx_attach_vk(r, v);
    picture_half_frame(r, 0x000001);
    picture_half_frame(r, 0x000002);  // the pair and its sets exist from here on
    count_set_frees(v);
    std::vector<u32> got(64);
    for (u32 i = 3; i < 13; i++) {
        picture_half_frame(r, i);
        if (i % 3 == 0) {
            ASSERT_TRUE(mivo_vk_present_read(v, 8, 8, false, 0, 0, 0, 0, got.data()));
            EXPECT_EQ(got[3 * 8 + 1], 0xFF000000u | (i - 1)) << "frame " << i << ": the picture shows the frame before";
            EXPECT_EQ(got[3 * 8 + 6], 0xFF000000u | i) << "frame " << i;
        }
    }
    EXPECT_EQ(g_sets_freed, 0);
    v->f.vkFreeDescriptorSets = g_real_free_sets;
    mivo_gfx_attach_vk(r, nullptr);
    mivo_gfx_destroy(r);
    mivo_vk_destroy(v);
    VK_EXPECT_QUIET();
}

TEST(Vk, ThePictureIsTheFrameBeforeWhicheverSampledIt) {
    VK_NEED(v, 16, 8);
    mivo_renderer *r = mivo_gfx_create(16, 8);
    mivo_gfx_attach_vk(r, v);
    check_picture_is_the_frame_before(r);
    mivo_gfx_attach_vk(r, nullptr);
    mivo_gfx_destroy(r);
    mivo_vk_destroy(v);
    VK_EXPECT_QUIET();
}

// Remaking the target (a resize, twice between presentations) frees the sets of the colour pair
// with its images; the presentation after it samples the new target through a set of its own.
TEST(Vk, TheTargetsSetsGoWithItsImages) {
    VK_NEED(v, 8, 8);
    std::vector<u32> got(64);
    for (u32 c : {0x102030u, 0x405060u}) {
        mivo_vk_begin(v, 0x111111);
        mivo_gpu_picture_want(mivo_vk_base(v));
        mivo_vk_end(v);
        ASSERT_TRUE(mivo_vk_present_read(v, 8, 8, false, 0, 0, 0, 0, got.data()));
        ASSERT_TRUE(v->color_set);
        mivo_vk_resize(v, 12, 6);
        EXPECT_FALSE(v->color_set) << "the colour set outlives its image";
        EXPECT_FALSE(v->frame_set);
        mivo_vk_resize(v, 8, 8);
        mivo_vk_begin(v, c);
        mivo_vk_end(v);
        ASSERT_TRUE(mivo_vk_present_read(v, 8, 8, false, 0, 0, 0, 0, got.data()));
        for (u32 px : got) ASSERT_EQ(px, 0xFF000000u | c);
    }
    mivo_vk_destroy(v);
    VK_EXPECT_QUIET();
}

// A flat layer waiting to be baked into the picture belongs to the target it was drawn for: a
// still uploaded in its place (at the target's size, or at another that remakes the target)
// shows without it.
TEST(Vk, AStillDropsThePendingBake) {
    VK_NEED(vk, 8, 8);
    flat_vk f(vk, 8, 8);
    for (int size : {8, 4}) {
        flat_red_frame(f.r, true);
        mivo_gfx_begin(f.r, 0x00FF00);  // the picture is sampled: the red layer waits for this frame's end
        ASSERT_TRUE(f.v->bake_pending);
        std::vector<u32> still((size_t)size * size, 0xFFFFFFFFu);
        mivo_vk_upload_frame(f.v, still.data(), size, size);
        std::vector<u32> got((size_t)size * size, 7);
        ASSERT_TRUE(mivo_vk_read(f.v, got.data()));
        for (u32 px : got) ASSERT_EQ(px, 0xFFFFFFFFu) << size << " x " << size;
        mivo_gfx_end(f.r);
    }
}

// A turned layer is moved by one step of the device's sub-pixel grid (at most 12 bits of it).
TEST(Vk, TurnedLayersMoveByOneStepOfTheDevicesGrid) {
    const struct {
        u32 bits;
        f32 step;
    } rows[] = {{0, 1.0f}, {4, 1.0f / 16}, {8, 1.0f / 256}, {12, 1.0f / 4096}, {16, 1.0f / 4096}, {40, 1.0f / 4096}};
    for (const auto &c : rows) EXPECT_EQ(vk_subpixel(c.bits), c.step) << c.bits << " bits";
    VK_NEED(v, 8, 8);
    vk::PhysicalDeviceProperties p{};
    v->f.vkGetPhysicalDeviceProperties(v->phys, &p);
    EXPECT_EQ(v->subpixel, vk_subpixel(p.limits.subPixelPrecisionBits));
    mivo_vk_destroy(v);
}

// A rectangle read that is refused (past the frame's edge) bakes nothing: the whole picture read
// after it still gets the layer everywhere.
TEST(Vk, ARefusedRectangleReadBakesNothing) {
    VK_NEED(vk, 8, 8);
    flat_vk f(vk, 8, 8);
    mivo_renderer *r = f.r;
    flat_red_frame(r, false);
    u32 box[4] = {};
    EXPECT_FALSE(mivo_gfx_read_rect(r, 7, 6, 2, 2, box));
    const u32 *px = mivo_gfx_pixels(r);
    EXPECT_EQ(px[0], 0xFFFF0000u);
    EXPECT_EQ(px[7 * 8 + 7], 0xFFFF0000u);
}

// Giving up read-back memory (leaving a freeze) frees the read-back buffer and both slots'
// staging, polygon and layer buffers; the next frame and presentation make them again.
TEST(Vk, ReleasingReadBackMemoryFreesBothSlotsBuffers) {
    VK_NEED(vk, 8, 8);
    flat_vk f(vk, 8, 8);
    mivo_vk *v = f.v;
    mivo_renderer *r = f.r;
    std::vector<u32> got(64, 7);
    for (int i = 0; i < 2; i++) {  // one frame and presentation in each slot
        flat_red_frame(r, false);
        ASSERT_TRUE(mivo_vk_present_read(v, 8, 8, false, 0, 0, 0, 0, got.data()));
        EXPECT_EQ(mivo_gfx_pixels(r)[0], 0xFFFF0000u);
    }
    mivo_gfx_release_readback(r);
    int i = 0;
    for (const vk_buffer *b : {&v->rbuf, &v->read_buf, &v->stage, &v->other.stage, &v->vbuf, &v->ibuf, &v->lvbuf,
                               &v->libuf, &v->other.vbuf, &v->other.ibuf, &v->other.lvbuf, &v->other.libuf})
        EXPECT_FALSE(b->buf) << "buffer " << i++;
    EXPECT_FALSE(v->read_img.image);
    flat_red_frame(r, false);
    got.assign(64, 7);
    ASSERT_TRUE(mivo_vk_present_read(v, 8, 8, false, 0, 0, 0, 0, got.data()));
    EXPECT_EQ(got[7 * 8 + 7], 0xFFFF0000u);
    EXPECT_EQ(mivo_gfx_pixels(r)[7 * 8 + 7], 0xFFFF0000u);
}

// A rectangle drawn after the flat layer was baked into the picture (a read) is in the picture
// and in what the window shows (the baked layer is not drawn again at presentation).
TEST(Vk, RectangleAfterTheFlatBakeReachesThePictureAndTheWindow) {
    VK_NEED(vk, 8, 8);
    flat_vk f(vk, 8, 8);
    mivo_vk *v = f.v;
    mivo_renderer *r = f.r;
    flat_red_frame(r, false);
    EXPECT_EQ(mivo_gfx_pixels(r)[0], 0xFFFF0000u);
    mivo_gfx_draw_rect(r, 4, 4, 2, 2, 0x00FF00);
    EXPECT_EQ(mivo_gfx_pixels(r)[5 * 8 + 5], 0xFF00FF00u);
    std::vector<u32> got(64, 7);
    ASSERT_TRUE(mivo_vk_present_read(v, 8, 8, false, 0, 0, 0, 0, got.data()));
    EXPECT_EQ(got[5 * 8 + 5], 0xFF00FF00u);
    EXPECT_EQ(got[0], 0xFFFF0000u);
}

// The memory report sums both frame slots' buffers and names the layers' buffers too.
TEST(Vk, MemoryReportCountsBothSlots) {
    VK_NEED(vk, 8, 8);
    flat_vk f(vk, 8, 8);
    mivo_vk *v = f.v;
    mivo_renderer *r = f.r;
    std::vector<u32> got(64);
    for (int i = 0; i < 2; i++) {
        flat_red_frame(r, false);
        ASSERT_TRUE(mivo_vk_present_read(v, 8, 8, false, 0, 0, 0, 0, got.data()));
    }
    const vk_slot &o = v->other;
    ASSERT_TRUE(o.vbuf.size && v->vbuf.size && v->lvbuf.size);
    auto mb = [](u64 bytes) {
        char s[32];
        snprintf(s, sizeof s, "%8.2f MB", (double)bytes / 1048576.0);
        return std::string(s);
    };
    const u32 first = mivo_log_count();
    mivo_vk_memory_report(v);
    const std::string log = logged_since(first);
    EXPECT_NE(log.find("vulkan memory: scene vertices+indices " +
                       mb(v->vbuf.size + v->ibuf.size + o.vbuf.size + o.ibuf.size)),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("vulkan memory: layer vertices+indices " +
                       mb(v->lvbuf.size + v->libuf.size + o.lvbuf.size + o.libuf.size)),
              std::string::npos)
        << log;
}

TEST(Vk, FlatLayerPresentsAtWindowSizeAtEveryTurn) {
    VK_NEED(v, 4, 2);
    mivo_renderer *r = mivo_gfx_create(4, 2);
    mivo_gfx_attach_vk(r, v);
    mivo_gfx_set_flat_layer(r, 16, 8);
    mivo_gfx_begin(r, 0x0000FF);
    ASSERT_TRUE(mivo_gfx_flat_begin(r));
    mivo_poly p{};
    mivo_poly_quad(&p, 0.625f, 0.625f, 1.5f, 2);  // left and top edges through pixel centres
    mivo_poly_flat(&p, 255, 0, 0, 10);
    mivo_gfx_submit_front(r, &p);
    mivo_gfx_flat_end(r);
    mivo_gfx_end(r);
    const int W = 16, H = 8;
    std::vector<u32> want((size_t)W * H, 0xFF0000FFu);
    for (int y = 2; y < H; y++)
        for (int x = 2; x < 6; x++) want[(size_t)y * W + x] = 0xFFFF0000u;
    for (int turns = 0; turns < 4; turns++) {
        SCOPED_TRACE(turns);
        std::vector<u32> got((size_t)W * H, 7);
        ASSERT_TRUE(mivo_vk_present_read_turned(v, turns, W, H, false, 0, 0, 0, 0, got.data()));
        EXPECT_EQ(got, want);
    }
    mivo_gfx_attach_vk(r, nullptr);
    mivo_gfx_destroy(r);
    mivo_vk_destroy(v);
    VK_EXPECT_QUIET();
}

// A CPU device that imports host memory draws the presented picture straight into memory of the
// caller's (a window surface's): the picture read back, scaled into its rectangle with a flat
// layer over it and a rectangle queued after the frame, with either sampling, in B, G, R order.
// Rows of another pitch than the device's own get the picture copied in, the bytes between rows
// left alone. Memory off the device's alignment, or a pitch of part of a pixel, is refused and
// left untouched, the queued rectangle left to the next presentation.
TEST(Vk, PresentIntoHostMemoryDrawsThePictureReadBack) {
    VK_NEED(v, 4, 2);
    if (!v->host_align) {
        mivo_vk_destroy(v);
        GTEST_SKIP() << "the device imports no host memory";
    }
    const int W = 64, H = 32;
    const size_t pitch = W * 4, align = (size_t)v->host_align;
    if ((pitch * H) % align || align % H) {
        mivo_vk_destroy(v);
        GTEST_SKIP() << "an import alignment past the picture's size";
    }
    mivo_renderer *r = mivo_gfx_create(4, 2);
    mivo_gfx_attach_vk(r, v);
    mivo_gfx_set_flat_layer(r, W, H);
    // Cells, the last of them drawn after the frame ended: with the flat layer over them it joins
    // the layer, without it is queued for the target and drawn at presentation.
    auto frame = [&](bool layer) {
        mivo_gfx_begin(r, 0);
        for (int i = 0; i < 7; i++) mivo_gfx_draw_rect(r, i % 4, i / 4, 1, 1, kCells[i]);
        if (layer) {
            if (!mivo_gfx_flat_begin(r)) return false;
            mivo_poly q{};
            mivo_poly_quad(&q, 1.3f, 0.4f, 2.6f, 1.2f);  // frame units, drawn at the layer's finer size
            mivo_poly_flat(&q, 10, 200, 30, 0);
            mivo_gfx_submit_front(r, &q);
            mivo_gfx_flat_end(r);
        }
        mivo_gfx_end(r);
        mivo_gfx_draw_rect(r, 3, 1, 1, 1, kCells[7]);
        return true;
    };
    // Room for the picture at either pitch with memory on both sides that must stay as it was.
    const size_t wide = pitch + align / H, at = wide * H, room = 3 * at;
    u8 *mem = (u8 *)aligned_alloc(align, room);
    ASSERT_NE(mem, nullptr);
    // A frame the window's size with nothing over it is the picture itself: copied in as it is.
    const struct {
        size_t pitch;
        bool linear, layer, full;
    } cases[] = {{pitch, false, true, false}, {pitch, true, true, false}, {pitch, false, false, false},
                 {wide, false, true, false},  {wide, true, false, false},  {pitch, true, false, true},
                 {wide, false, false, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "pitch " << c.pitch << (c.linear ? " linear" : " nearest")
                                        << (c.layer ? ", a layer" : ", no layer") << (c.full ? ", full size" : ""));
        mivo_gfx_resize(r, c.full ? W : 4, c.full ? H : 2);
        ASSERT_TRUE(frame(c.layer));
        const int rx = c.full ? 0 : 6, ry = c.full ? 0 : 3, rw = c.full ? W : 52, rh = c.full ? H : 26;
        memset(mem, 0x5A, room);
        ASSERT_TRUE(mivo_vk_present_host(v, W, H, c.linear, rx, ry, rw, rh, mem + at, c.pitch));
        std::vector<u32> want((size_t)W * H);
        ASSERT_TRUE(mivo_vk_present_read(v, W, H, c.linear, rx, ry, rw, rh, want.data()));
        if (c.layer) {
            EXPECT_EQ(want[(size_t)10 * W + 30], 0xFF0AC81Eu) << "the layer drawn over the picture";
        }
        EXPECT_EQ(want[c.full ? (size_t)W + 3 : (size_t)22 * W + 51], 0xFF000000u | kCells[7])
            << "the rectangle drawn after the frame";
        std::vector<u32> got((size_t)W * H);
        for (int y = 0; y < H; y++) memcpy(&got[(size_t)y * W], mem + at + y * c.pitch, pitch);
        for (u32 &w : got) w |= 0xFF000000u;
        EXPECT_EQ(got, want);
        for (size_t i = 0; i < room; i++) {
            const bool pic = i >= at && i < at + c.pitch * H && (i - at) % c.pitch < pitch;
            if (!pic) {
                ASSERT_EQ(mem[i], 0x5A) << "outside the picture, byte " << i;
            }
        }
    }
    mivo_gfx_resize(r, 4, 2);
    ASSERT_TRUE(frame(false));
    memset(mem, 0x5A, room);
    EXPECT_FALSE(mivo_vk_present_host(v, W, H, false, 0, 0, 0, 0, mem + 4, pitch)) << "off the alignment";
    EXPECT_FALSE(mivo_vk_present_host(v, W, H, false, 0, 0, 0, 0, mem, pitch + align / H + 2)) << "part of a pixel";
    EXPECT_FALSE(mivo_vk_present_host(v, W, H, false, 0, 0, 0, 0, nullptr, pitch));
    for (size_t i = 0; i < room; i++) ASSERT_EQ(mem[i], 0x5A) << "refused memory written, byte " << i;
    // A refusal leaves the queued rectangle to the presentation that follows.
    std::vector<u32> after((size_t)W * H);
    ASSERT_TRUE(mivo_vk_present_read(v, W, H, false, 6, 3, 52, 26, after.data()));
    EXPECT_EQ(after[(size_t)22 * W + 51], 0xFF000000u | kCells[7]);
    free(mem);
    mivo_gfx_attach_vk(r, nullptr);
    mivo_gfx_destroy(r);
    mivo_vk_destroy(v);
    VK_EXPECT_QUIET();
}

// Frames that come faster than the pacing go through the submission thread and alternate
// between the two frame slots, and still end up in order: each frame's read-back shows that
// frame, not an earlier one. The same holds inline and with one slot at a time.
TEST(Vk, QueuedFramesRunInOrder) {
    const char *modes[3][2] = {{nullptr, nullptr}, {"MIVO_VK_THREAD", "0"}, {"MIVO_VK_FRAMES", "1"}};
    for (auto &m : modes) {
        SCOPED_TRACE(m[0] ? m[0] : "default");
        if (m[0]) setenv(m[0], m[1], 1);
        VK_NEED(v, 8, 8);
        if (m[0]) unsetenv(m[0]);
        for (u32 i = 0; i < 12; i++) {
            u32 c = 0x010203u * (i + 1);
            mivo_vk_begin(v, c);
            mivo_vk_end(v);
            u32 px[64];
            ASSERT_TRUE(mivo_vk_read(v, px));
            EXPECT_EQ(px[63], 0xFF000000u | c) << i;
        }
        mivo_vk_destroy(v);
    }
    VK_EXPECT_QUIET();
}

}  // namespace
