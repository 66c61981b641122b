// The Vulkan back end's two threads on Mesa's lavapipe (also run under ThreadSanitizer): the
// pipeline warm-up makes the six mesh pipelines while the caller goes on, hands them over when
// polled, waited for or needed by a drawing, and stops when the back end goes; the submission
// ring runs frames posted faster than the pacing in order. Tests skip without a loader or a
// Vulkan 1.3 device.
#include "gfx/gfx_vk.h"
#include "gfx/mesh_pool.h"
#include "gfx/mesh_square.h"
#include "gfx/vk_private.h"
#include "fixtures/vk_loader.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define VK_THREADS_TSAN 1
#endif
#endif
#if defined(__SANITIZE_THREAD__) || defined(VK_THREADS_TSAN)
// Lavapipe's own threads synchronise through code the sanitizer does not see (it reports the
// driver's fence and queue internals against themselves); the program's threads are still checked.
extern "C" const char *__tsan_default_suppressions() { return "race:libvulkan_lvp.so\n"; }
#endif

namespace {

int mesh_pipes(const mivo_vk *v, int ps1) {
    int n = 0;
    for (int i = 0; i < VK_PIPES; i++) n += v->mpipes[0][ps1][i] != 0;
    return n;
}

TEST(VkThreads, WarmUpMakesTheMeshPipelinesWhileLoading) {
    VK_NEED(v, 64, 64);
    mivo_renderer *r = mivo_gfx_create(64, 64);
    mivo_gfx_attach_vk(r, v);
    ASSERT_TRUE(mivo_gfx_mesh_capable(r));
    EXPECT_TRUE(mivo_gfx_load_done(r));  // nothing runs yet
    mivo_gfx_load_begin(r);
    mivo_gfx_load_wait(r);
    EXPECT_TRUE(mivo_gfx_load_done(r));
    EXPECT_EQ(mesh_pipes(v, 0), VK_PIPES);
    EXPECT_EQ(mesh_pipes(v, 1), 0);
    // With every pipeline made, loading again starts nothing.
    mivo_gfx_load_begin(r);
    EXPECT_FALSE(vk_warm_running(v));
    // The console colour needs the other six.
    mivo_gfx_set_ps1_colour(r, true);
    mivo_gfx_load_begin(r);
    EXPECT_TRUE(vk_warm_running(v));
    mivo_gfx_load_wait(r);
    EXPECT_FALSE(vk_warm_running(v));
    EXPECT_EQ(mesh_pipes(v, 1), VK_PIPES);
    mivo_gfx_attach_vk(r, nullptr);
    mivo_gfx_destroy(r);
    mivo_vk_destroy(v);
    VK_EXPECT_QUIET();
}

// A frame that draws mesh faces while the warm-up is making their pipeline waits for it and takes
// its pipelines instead of making its own; the square is drawn where the face lies.
TEST(VkThreads, DrawingTakesThePipelinesTheWarmUpMade) {
    VK_NEED(v, 512, 256);
    mivo_renderer *r = mivo_gfx_create(512, 256);
    mivo_gfx_attach_vk(r, v);
    int mesh = mesh_square(r);
    ASSERT_EQ(mesh, 1);
    mivo_gfx_load_begin(r);
    ASSERT_TRUE(vk_warm_running(v));
    mesh_square_frame(r, mesh);
    EXPECT_FALSE(vk_warm_running(v));
    EXPECT_EQ(mesh_pipes(v, 0), VK_PIPES);
    const u32 *px = mivo_gfx_pixels(r);
    EXPECT_EQ(px[128 * 512 + 256] & 0xFFFFFF, 0xFF0000u);
    EXPECT_EQ(px[100 * 512 + 256] & 0xFFFFFF, 0x102030u);
    mivo_gfx_attach_vk(r, nullptr);
    mivo_gfx_destroy(r);
    mivo_vk_destroy(v);
    VK_EXPECT_QUIET();
}

// Destroying the back end while the warm-up works stops it after the pipeline in hand, and frees
// nothing the warm-up thread still uses.
TEST(VkThreads, DestructionStopsTheWarmUp) {
    VK_NEED(v, 16, 16);
    mivo_vk_warm_begin(v);
    ASSERT_TRUE(vk_warm_running(v));
    mivo_vk_destroy(v);
    VK_EXPECT_QUIET();
}

// Frames posted while late go through the submission thread, alternating slots, mesh faces and
// all; each read-back shows its own frame.
TEST(VkThreads, LateFramesGoThroughTheRingInOrder) {
    VK_NEED(v, 512, 256);
    mivo_vk_set_late(v, true);
    mivo_renderer *r = mivo_gfx_create(512, 256);
    mivo_gfx_attach_vk(r, v);
    int mesh = mesh_square(r);
    ASSERT_EQ(mesh, 1);
    for (u32 i = 0; i < 8; i++) {
        u32 c = 0x010203u * (i + 1);
        mivo_gfx_begin(r, c);
        mivo_gfx_end(r);
        u32 px[4];
        ASSERT_TRUE(mivo_vk_read_rect(v, 0, 0, 2, 2, px));
        EXPECT_EQ(px[3], 0xFF000000u | c) << i;
        mesh_square_frame(r, mesh);
    }
    EXPECT_EQ(mivo_gfx_pixels(r)[128 * 512 + 256] & 0xFFFFFF, 0xFF0000u);
    mivo_gfx_attach_vk(r, nullptr);
    mivo_gfx_destroy(r);
    mivo_vk_destroy(v);
    VK_EXPECT_QUIET();
}

}  // namespace
