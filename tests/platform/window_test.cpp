// The window on Xvfb with Mesa: opening and closing in the software, OpenGL and Vulkan modes and
// reopening between them; a presented software frame read back from the window equals the
// renderer's pixels at whole scale, through every slot of the texture ring and the sharp
// pre-scale, and through a frame texture in a GPU driver's byte order; a software window left
// to choose leaves an OpenGL driver that runs on the processor for SDL's software renderer;
// frames without a texture of their size are skipped; absurd window requests.
#include "gfx/gfx.h"
#include "gfx/gfx_vk.h"
#include "gfx/vk_private.h"
#include "platform/sdl.h"

#include "fixtures/child.h"
#include "fixtures/vk_loader.h"

#include <gtest/gtest.h>

#include <vulkan/vulkan.h>
#include <SDL3/SDL_vulkan.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <cstring>
#include <string>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#define MIVO_LEAK_CHECKER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define MIVO_LEAK_CHECKER 1
#endif
#endif
#ifdef MIVO_LEAK_CHECKER
#include <sanitizer/lsan_interface.h>

// The system's message bus library, which SDL uses when it starts video and audio, keeps a
// buffer for the process's life (this program's every test opens SDL).
extern "C" const char *__lsan_default_suppressions() { return "leak:libdbus-1.so\n"; }
#endif

namespace {

struct Window : ::testing::Test {
    mivo_platform p{};
    bool lsan_off = false;
    void SetUp() override {
        setenv("SDL_AUDIO_DRIVER", "dummy", 0);
        setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
        // The software renderer comes up fast and keeps its picture after the flip, so it can
        // be read back; the GPU renderers are SDL's business.
        setenv("SDL_RENDER_DRIVER", "software", 1);
        if (!getenv("DISPLAY") && !getenv("WAYLAND_DISPLAY")) GTEST_SKIP() << "no display (run under xvfb-run)";
#ifdef MIVO_LEAK_CHECKER
        // The system libraries behind a presented window (the message bus and what SDL loads
        // and unloads again) keep a few blocks for the process's life, in libraries that are
        // gone by the time the leak checker could name them; this thread's blocks are not
        // counted while a window is up. The pure tests keep the full check.
        __lsan_disable();
        lsan_off = true;
#endif
    }
    void TearDown() override {
        mivo_platform_close(&p);
#ifdef MIVO_LEAK_CHECKER
        if (lsan_off) __lsan_enable();
#endif
    }
};

// The window's picture as 0xRRGGBB values, read back from the window surface the software
// renderer presents into (the renderer's own read-back leaves a small cycle in SDL behind).
std::vector<u32> read_back(mivo_platform *p, int *w, int *h) {
    std::vector<u32> out;
    SDL_Surface *s = SDL_GetWindowSurface(p->window);
    if (!s) return out;
    *w = s->w, *h = s->h;
    out.resize((size_t)s->w * s->h);
    for (int y = 0; y < s->h; y++)
        for (int x = 0; x < s->w; x++) {
            Uint8 r = 0, g = 0, b = 0, a = 0;
            SDL_ReadSurfacePixel(s, x, y, &r, &g, &b, &a);
            out[(size_t)y * s->w + x] = (u32)r << 16 | (u32)g << 8 | b;
        }
    return out;
}

// Counts the window pixels that differ from the frame scaled by k.
int mismatches(const std::vector<u32> &win, int ww, int wh, const u32 *frame, int fw, int k) {
    int bad = 0;
    for (int y = 0; y < wh; y++)
        for (int x = 0; x < ww; x++)
            if (win[(size_t)y * ww + x] != (frame[(size_t)(y / k) * fw + x / k] & 0xFFFFFF)) bad++;
    return bad;
}

}  // namespace

TEST_F(Window, SoftwareOpensClosesAndReopensAtTheKeptSize) {
    ASSERT_TRUE(mivo_platform_open(&p, "software", 320, 240));
    EXPECT_TRUE(p.window && p.renderer && p.texture);
    EXPECT_EQ(p.window_width, 640);
    EXPECT_EQ(p.window_height, 480);
    EXPECT_EQ(p.fit, MIVO_FIT_INTEGER);
    SDL_LockAudioStream(p.audio);  // the device's callback writes it
    EXPECT_EQ(p.cb_music_pos, -1);
    SDL_UnlockAudioStream(p.audio);
    // A fullscreen record reopens at its stored size; one without a usable size at 1024 x 768.
    p.kind = MIVO_WINDOW_FULLSCREEN;
    p.window_width = 700, p.window_height = 300;
    ASSERT_TRUE(mivo_platform_reopen_video(&p, "kept", false));
    EXPECT_EQ(p.window_width, 700);
    EXPECT_EQ(p.kind, MIVO_WINDOW_WINDOWED);
    EXPECT_TRUE(p.mouse_settle);
    p.kind = MIVO_WINDOW_BORDERLESS;
    p.window_width = 0;
    ASSERT_TRUE(mivo_platform_reopen_video(&p, "default", false));
    EXPECT_EQ(p.window_width, 1024);
    EXPECT_EQ(p.window_height, 768);
    EXPECT_EQ(p.width, 320) << "the frame size stays";
    mivo_platform_close(&p);
    EXPECT_EQ(p.window, nullptr);
    EXPECT_EQ(p.width, 0) << "close zeroes the record";
}

// A hang-up (the run's terminal closed) is a quit a window's loop sees, as a termination is, so
// the run ends through its saves instead of at once: the program's signals, as its start sets
// them, while its loop answers them.
TEST_F(Window, AHangUpIsAQuit) {
    std::string got = run_in_child([&] {
        mivo_platform_signals_setup();
        mivo_platform_quit_arm(true);
        if (!mivo_platform_open(&p, "hang-up", 320, 240)) return std::string("no window");
        raise(SIGHUP);
        mivo_platform_poll_input(&p);
        std::string s = p.quit ? "quit" : "running";
        mivo_platform_close(&p);
        return s;
    });
    EXPECT_EQ(got, "quit");
}

// SDL started ahead of the window (so that a worker can start after its helper's fork) is the
// start the open then builds on; the close still quits all of it.
TEST_F(Window, APlatformStartedAheadOpensAndClosesWhole) {
    ASSERT_TRUE(mivo_platform_start());
    EXPECT_EQ(SDL_WasInit(SDL_INIT_VIDEO | SDL_INIT_AUDIO | SDL_INIT_GAMEPAD),
              (SDL_InitFlags)(SDL_INIT_VIDEO | SDL_INIT_AUDIO | SDL_INIT_GAMEPAD));
    ASSERT_TRUE(mivo_platform_open(&p, "started", 320, 240));
    EXPECT_TRUE(p.window && p.renderer && p.texture);
    mivo_platform_close(&p);
    EXPECT_EQ(SDL_WasInit(SDL_INIT_VIDEO | SDL_INIT_AUDIO | SDL_INIT_GAMEPAD), 0u);
}

// A window asked for a size opens at it (not at twice the frame), and its placement at that
// size finds it as it is.
TEST_F(Window, OpensAtTheAskedSizeItsPlacementKeeps) {
    for (bool gl : {false, true}) {
        p = mivo_platform{};
        p.open_w = 500, p.open_h = 300;
        const bool opened = gl ? mivo_platform_open_gl(&p, "asked", 320, 240) : mivo_platform_open(&p, "asked", 320, 240);
        if (!opened && gl) continue;  // no OpenGL window here
        ASSERT_TRUE(opened) << gl;
        int w = 0, h = 0;
        SDL_GetWindowSize(p.window, &w, &h);
        EXPECT_EQ(w, 500) << gl;
        EXPECT_EQ(h, 300) << gl;
        EXPECT_EQ(p.window_width, 500) << gl;
        EXPECT_EQ(p.width, 320) << "the frame is still the frame";
        mivo_platform_set_window(&p, 320, 240, MIVO_FIT_FIT, MIVO_WINDOW_WINDOWED, 500, 300);
        EXPECT_EQ(p.window_width, 500) << gl;
        EXPECT_EQ(p.window_height, 300) << gl;
        mivo_platform_close(&p);
    }
}

// A desktop program reopens where the player left it: a window asked for a place on a display
// opens there (a place on no display, from a display since unplugged, opens centred), a move of
// the windowed window is told with its place, and the desktop's maximising with its change.
TEST_F(Window, OpensWhereItWasLeftAndTellsAMoveAndAMaximise) {
    p.open_w = 400, p.open_h = 300;
    p.open_placed = true, p.open_x = 120, p.open_y = 90;
    ASSERT_TRUE(mivo_platform_open(&p, "placed", 320, 240));
    mivo_platform_set_window(&p, 320, 240, MIVO_FIT_FIT, MIVO_WINDOW_WINDOWED, 400, 300);
    int x = -1, y = -1;
    SDL_SyncWindow(p.window);
    ASSERT_TRUE(SDL_GetWindowPosition(p.window, &x, &y));
    EXPECT_EQ(x, 120);
    EXPECT_EQ(y, 90);
    mivo_platform_poll_input(&p);
    p.window_moved = false;
    SDL_SetWindowPosition(p.window, 200, 150);
    SDL_SyncWindow(p.window);
    mivo_platform_poll_input(&p);
    EXPECT_TRUE(p.window_moved);
    EXPECT_EQ(p.window_x, 200);
    EXPECT_EQ(p.window_y, 150);
    SDL_Event e{};
    e.type = SDL_EVENT_WINDOW_MAXIMIZED;
    e.window.windowID = SDL_GetWindowID(p.window);
    ASSERT_TRUE(SDL_PushEvent(&e));
    mivo_platform_poll_input(&p);
    EXPECT_TRUE(p.zoomed && p.zoom_changed);
    mivo_platform_close(&p);

    p = mivo_platform{};
    p.open_w = 400, p.open_h = 300;
    p.open_placed = true, p.open_x = 60000, p.open_y = 60000;
    ASSERT_TRUE(mivo_platform_open(&p, "lost", 320, 240));
    SDL_SyncWindow(p.window);
    ASSERT_TRUE(SDL_GetWindowPosition(p.window, &x, &y));
    EXPECT_LT(x, 1280) << "a place on no display opens centred";
    EXPECT_LT(y, 1024);
}

namespace {

// Opens an OpenGL window with MIVO_GLES set to `gles` and checks the context's kind.
void open_gl_checked(mivo_platform *p, const char *gles, bool es) {
    setenv("MIVO_GLES", gles, 1);
    ASSERT_TRUE(mivo_platform_open_gl(p, "gl", 160, 120)) << gles;
    unsetenv("MIVO_GLES");
    ASSERT_NE(p->gl_context, nullptr);
    EXPECT_EQ(p->renderer, nullptr);
    using get_string_fn = const unsigned char *(*)(unsigned);
    auto get_string = (get_string_fn)mivo_platform_gl_getproc("glGetString");
    ASSERT_NE(get_string, nullptr);
    const char *version = (const char *)get_string(0x1F02);  // the version text
    ASSERT_NE(version, nullptr);
    int profile = 0;
    SDL_GL_GetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, &profile);
    EXPECT_EQ(profile == SDL_GL_CONTEXT_PROFILE_ES, es) << version;
    mivo_platform_present_gpu(p, nullptr);  // no back end yet: the window is cleared
    EXPECT_EQ(p->pic_w, 320);
}

}  // namespace

TEST_F(Window, OpenGlCoreFirstAndReopens) {
    open_gl_checked(&p, "0", false);
    ASSERT_TRUE(mivo_platform_reopen_video(&p, "software", false));
    EXPECT_TRUE(p.renderer && p.texture && !p.gl_context);
    EXPECT_EQ(p.window_width, 320);
    ASSERT_TRUE(mivo_platform_reopen_video(&p, "gl", true));
    EXPECT_TRUE(p.gl_context && !p.renderer);
}

// The Vulkan back end (64 x 32 frames) made for the open window and given its surface (*surface
// says whether it took it, err why not); null with err when no back end can be made. The
// driver stays mapped to the end: blocks it holds from its own globals would look leaked once
// the loader unmaps it with the instance.
mivo_vk *vk_on_window(mivo_platform *p, bool *surface, char *err, size_t n) {
    u32 ne = 0;
    const char *const *ext = mivo_platform_vk_extensions(&ne);
    mivo_vk *vk = mivo_vk_create((mivo_vk_getproc)mivo_platform_vk_getproc(), ext, (int)ne, 64, 32, err, n);
    if (!vk) return nullptr;
    dlopen("libvulkan_lvp.so", RTLD_NOW | RTLD_NOLOAD);
    void *s = mivo_platform_vk_surface(p, mivo_vk_instance(vk));
    if (!s) snprintf(err, n, "no surface on the window");
    *surface = s && mivo_vk_set_surface(vk, s, err, n);
    return vk;
}

TEST_F(Window, OpenGlEs2First) { open_gl_checked(&p, "2", true); }

TEST_F(Window, VulkanWindowAndSurfaceOnLavapipe) {
    VK_QUIET();
    if (!mivo_platform_open_vulkan(&p, "vulkan", 160, 120)) GTEST_SKIP() << "no Vulkan window here: " << SDL_GetError();
    EXPECT_EQ(p.renderer, nullptr);
    EXPECT_EQ(p.gl_context, nullptr);
    auto get_proc = (PFN_vkGetInstanceProcAddr)mivo_platform_vk_getproc();
    ASSERT_NE(get_proc, nullptr);
    u32 n = 0;
    const char *const *ext = mivo_platform_vk_extensions(&n);
    ASSERT_GT(n, 0u);
    auto create = (PFN_vkCreateInstance)get_proc(nullptr, "vkCreateInstance");
    ASSERT_NE(create, nullptr);
    VkApplicationInfo app{VK_STRUCTURE_TYPE_APPLICATION_INFO};
    app.apiVersion = VK_API_VERSION_1_0;
    VkInstanceCreateInfo info{VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO};
    info.pApplicationInfo = &app;
    info.enabledExtensionCount = n;
    info.ppEnabledExtensionNames = ext;
    VkInstance instance = VK_NULL_HANDLE;
    if (create(&info, nullptr, &instance) != VK_SUCCESS) GTEST_SKIP() << "no Vulkan instance (no driver for this display)";
    void *surface = mivo_platform_vk_surface(&p, instance);
    EXPECT_NE(surface, nullptr);
    if (surface) SDL_Vulkan_DestroySurface(instance, (VkSurfaceKHR)surface, nullptr);
    auto destroy = (PFN_vkDestroyInstance)get_proc(instance, "vkDestroyInstance");
    destroy(instance, nullptr);

    mivo_platform_present_gpu(&p, nullptr);  // no back end yet: nothing drawn, the rectangle placed
    EXPECT_EQ(p.pic_w, 320);
    int w = 0, h = 0;
    EXPECT_EQ(mivo_platform_read_window(&p, nullptr, &w, &h), nullptr);
    ASSERT_TRUE(mivo_platform_reopen_vulkan(&p, "again"));
    EXPECT_EQ(p.window_width, 320);
    ASSERT_TRUE(mivo_platform_reopen_video(&p, "software", false));
    EXPECT_NE(p.renderer, nullptr);
}

// The Vulkan back end on the window's surface: frames presented through the swapchain (its
// present mode logged once), a resize remaking it, and the presented picture read back. A device
// on the processor presents through the window's memory instead; the swapchain is asked for here.
TEST_F(Window, VulkanBackEndPresentsOnTheSurface) {
    VK_QUIET();
    if (!mivo_platform_open_vulkan(&p, "vulkan", 160, 120)) GTEST_SKIP() << "no Vulkan window here: " << SDL_GetError();
    // Presentation on this thread, whose driver allocations the leak checker does not count here.
    setenv("MIVO_VK_THREAD", "0", 1);
    setenv("MIVO_VK_SWAPCHAIN", "1", 1);
    char err[256];
    bool surface = false;
    mivo_vk *vk = vk_on_window(&p, &surface, err, sizeof err);
    if (!vk) GTEST_SKIP() << err;
    ASSERT_TRUE(surface) << err;
    mivo_renderer *r = mivo_gfx_create(64, 32);
    mivo_gfx_attach_vk(r, vk);
    p.vsync = 0;
    u32 log_from = mivo_log_count();
    for (int i = 0; i < 4; i++) {
        mivo_gfx_begin(r, 0x336699);
        mivo_gfx_end(r);
        mivo_platform_present_gpu(&p, mivo_vk_backend(vk));
    }
    SDL_SetWindowSize(p.window, 200, 100);
    SDL_SyncWindow(p.window);
    mivo_gfx_begin(r, 0x336699);
    mivo_gfx_end(r);
    mivo_platform_present_gpu(&p, mivo_vk_backend(vk));
    EXPECT_FALSE(mivo_vk_lost(vk));
    int modes = 0;
    for (u32 k = log_from; k < mivo_log_count(); k++) {
        char line[MIVO_LOG_LINE];
        int level = 0;
        if (mivo_log_get(k, line, sizeof line, &level) && strstr(line, "vulkan: present mode ")) modes++;
    }
    EXPECT_EQ(modes, 1);
    int w = 0, h = 0;
    u32 *px = mivo_platform_read_window(&p, mivo_vk_backend(vk), &w, &h);
    ASSERT_NE(px, nullptr);
    EXPECT_EQ(px[(size_t)(h / 2) * (size_t)w + (size_t)(w / 2)], 0xFF336699u);
    mivo_free(px);
    mivo_gfx_attach_vk(r, nullptr);
    mivo_gfx_destroy(r);
    mivo_vk_destroy(vk);
    unsetenv("MIVO_VK_THREAD");
    unsetenv("MIVO_VK_SWAPCHAIN");
}

// A surface that offers FIFO and IMMEDIATE alone: with vsync off the back end takes IMMEDIATE and
// says so once, although IMMEDIATE is the first mode in the list of modes.
PFN_vkGetInstanceProcAddr g_own_getproc;
VkResult VKAPI_CALL fifo_immediate_modes(VkPhysicalDevice, VkSurfaceKHR, uint32_t *n, VkPresentModeKHR *modes) {
    static const VkPresentModeKHR offered[2] = {VK_PRESENT_MODE_FIFO_KHR, VK_PRESENT_MODE_IMMEDIATE_KHR};
    if (!modes) {
        *n = 2;
        return VK_SUCCESS;
    }
    const uint32_t k = *n < 2 ? *n : 2;
    for (uint32_t i = 0; i < k; i++) modes[i] = offered[i];
    *n = k;
    return k < 2 ? VK_INCOMPLETE : VK_SUCCESS;
}
PFN_vkVoidFunction VKAPI_CALL fifo_immediate_getproc(VkInstance inst, const char *name) {
    if (!strcmp(name, "vkGetPhysicalDeviceSurfacePresentModesKHR")) return (PFN_vkVoidFunction)&fifo_immediate_modes;
    return g_own_getproc(inst, name);
}

TEST_F(Window, VulkanLogsTheImmediatePresentMode) {
    VK_QUIET();
    if (!mivo_platform_open_vulkan(&p, "vulkan", 160, 120)) GTEST_SKIP() << "no Vulkan window here: " << SDL_GetError();
    setenv("MIVO_VK_THREAD", "0", 1);
    setenv("MIVO_VK_SWAPCHAIN", "1", 1);
    g_own_getproc = (PFN_vkGetInstanceProcAddr)mivo_platform_vk_getproc();
    u32 ne = 0;
    const char *const *ext = mivo_platform_vk_extensions(&ne);
    char err[256];
    mivo_vk *vk = mivo_vk_create((mivo_vk_getproc)&fifo_immediate_getproc, ext, (int)ne, 64, 32, err, sizeof err);
    if (!vk) GTEST_SKIP() << err;
    dlopen("libvulkan_lvp.so", RTLD_NOW | RTLD_NOLOAD);
    void *s = mivo_platform_vk_surface(&p, mivo_vk_instance(vk));
    ASSERT_TRUE(s && mivo_vk_set_surface(vk, s, err, sizeof err)) << err;
    mivo_renderer *r = mivo_gfx_create(64, 32);
    mivo_gfx_attach_vk(r, vk);
    p.vsync = 0;
    u32 log_from = mivo_log_count();
    for (int i = 0; i < 3; i++) {
        mivo_gfx_begin(r, 0x336699);
        mivo_gfx_end(r);
        mivo_platform_present_gpu(&p, mivo_vk_backend(vk));
    }
    std::vector<std::string> modes;
    for (u32 k = log_from; k < mivo_log_count(); k++) {
        char line[MIVO_LOG_LINE];
        int level = 0;
        if (mivo_log_get(k, line, sizeof line, &level) && strstr(line, "vulkan: present mode ")) modes.push_back(line);
    }
    ASSERT_EQ(modes.size(), 1u);
    EXPECT_NE(modes[0].find("IMMEDIATE"), std::string::npos) << modes[0];
    EXPECT_FALSE(mivo_vk_lost(vk));
    mivo_gfx_attach_vk(r, nullptr);
    mivo_gfx_destroy(r);
    mivo_vk_destroy(vk);
    unsetenv("MIVO_VK_THREAD");
    unsetenv("MIVO_VK_SWAPCHAIN");
}

// With one frame slot at a time (MIVO_VK_FRAMES=1) a presentation waits for the other slot's last
// one too: after each present no presentation of either slot is left outstanding.
TEST_F(Window, OneFrameAtATimeWaitsForBothSlotsPresentations) {
    VK_QUIET();
    if (!mivo_platform_open_vulkan(&p, "vulkan", 160, 120)) GTEST_SKIP() << "no Vulkan window here: " << SDL_GetError();
    setenv("MIVO_VK_THREAD", "0", 1);
    setenv("MIVO_VK_SWAPCHAIN", "1", 1);
    setenv("MIVO_VK_FRAMES", "1", 1);
    char err[256];
    bool surface = false;
    mivo_vk *vk = vk_on_window(&p, &surface, err, sizeof err);
    unsetenv("MIVO_VK_FRAMES");
    if (!vk) GTEST_SKIP() << err;
    ASSERT_TRUE(surface) << err;
    mivo_renderer *r = mivo_gfx_create(64, 32);
    mivo_gfx_attach_vk(r, vk);
    for (int i = 0; i < 3; i++) {
        mivo_gfx_begin(r, 0x336699);
        mivo_gfx_end(r);
        mivo_platform_present_gpu(&p, mivo_vk_backend(vk));
        EXPECT_FALSE(vk->other.present_used) << "frame " << i;
    }
    EXPECT_FALSE(mivo_vk_lost(vk));
    mivo_gfx_attach_vk(r, nullptr);
    mivo_gfx_destroy(r);
    mivo_vk_destroy(vk);
    unsetenv("MIVO_VK_THREAD");
    unsetenv("MIVO_VK_SWAPCHAIN");
}

// A device on the processor presents through the window's memory: drawn into it directly where
// the device's rows are the memory's, copied into it by the device where only the memory's size
// is on the device's alignment, read into it otherwise; a picture the frame's own size is the
// target copied in as it is, with the rectangle queued after the frame filled in after it. Each
// way the window shows the picture the back end reads back.
TEST_F(Window, VulkanOnTheProcessorPresentsThroughTheWindowsMemory) {
    VK_QUIET();
    if (!mivo_platform_open_vulkan(&p, "vulkan", 256, 128)) GTEST_SKIP() << "no Vulkan window here: " << SDL_GetError();
    setenv("MIVO_VK_THREAD", "0", 1);
    char err[256];
    bool surface = false;
    mivo_vk *vk = vk_on_window(&p, &surface, err, sizeof err);
    if (!vk) GTEST_SKIP() << err;
    if (!mivo_platform_host_present(mivo_vk_backend(vk))) {
        mivo_vk_destroy(vk);
        GTEST_SKIP() << "not a device on the processor";
    }
    ASSERT_TRUE(surface) << err;
    mivo_renderer *r = mivo_gfx_create(64, 32);
    mivo_gfx_attach_vk(r, vk);
    p.vsync = 0;
    const int sizes[][2] = {{256, 128}, {202, 512}, {202, 128}, {64, 32}};
    for (const auto &size : sizes) {
        SCOPED_TRACE(testing::Message() << size[0] << " x " << size[1]);
        SDL_SetWindowSize(p.window, size[0], size[1]);
        SDL_SyncWindow(p.window);
        mivo_gfx_begin(r, 0x336699);
        mivo_gfx_tile(r, 5, 3, 20, 9, 0xF08040, 1, MIVO_BLEND_OPAQUE);
        mivo_gfx_tile(r, 40, 10, 7, 20, 0x20C060, 2, MIVO_BLEND_OPAQUE);
        mivo_gfx_end(r);
        mivo_gfx_draw_rect(r, 50, 2, 6, 4, 0xC0A030);
        mivo_platform_present_gpu(&p, mivo_vk_backend(vk));
        int sw = 0, sh = 0, w = 0, h = 0;
        std::vector<u32> shown = read_back(&p, &sw, &sh);
        u32 *px = mivo_platform_read_window(&p, mivo_vk_backend(vk), &w, &h);
        ASSERT_NE(px, nullptr);
        ASSERT_EQ(sw, w);
        ASSERT_EQ(sh, h);
        for (size_t i = 0; i < shown.size(); i++) ASSERT_EQ(shown[i] | 0xFF000000u, px[i]) << "pixel " << i;
        EXPECT_EQ(px[(size_t)(h / 2) * (size_t)w + 2], 0xFF336699u);
        if (w == 2 * h) {  // the picture fills the window
            EXPECT_EQ(px[(size_t)(h * 3 / 32) * (size_t)w + (size_t)(w * 51 / 64)], 0xFFC0A030u) << "the rectangle";
        }
        mivo_free(px);
    }
    EXPECT_FALSE(mivo_vk_lost(vk));
    mivo_gfx_attach_vk(r, nullptr);
    mivo_gfx_destroy(r);
    mivo_vk_destroy(vk);
    unsetenv("MIVO_VK_THREAD");
}

TEST_F(Window, PresentedFramesReadBackAsTheRenderersPixels) {
    setenv("MIVO_PRESENT_TEXTURES", "3", 1);
    const int fw = 64, fh = 32;
    ASSERT_TRUE(mivo_platform_open(&p, "frames", fw, fh));
    mivo_renderer *r = mivo_gfx_create(fw, fh);
    ASSERT_NE(r, nullptr);
    struct {
        int filter;
        u32 clear, tile;
    } frames[] = {{MIVO_SCALE_NEAREST, 0x102030, 0xF08040}, {MIVO_SCALE_NEAREST, 0x000000, 0x00FF00},
                  {MIVO_SCALE_NEAREST, 0xFFFFFF, 0x0000FF}, {MIVO_SCALE_LINEAR, 0x405060, 0xFF0000},
                  {MIVO_SCALE_LINEAR, 0x808080, 0x123456}};
    int i = 0;
    for (const auto &f : frames) {
        mivo_platform_set_scale_mode(&p, f.filter);
        mivo_gfx_begin(r, f.clear);
        mivo_gfx_tile(r, 3 + i, 5, 20, 9, f.tile, 1, MIVO_BLEND_OPAQUE);
        mivo_gfx_tile(r, 40, 1 + i, 7, 30, f.tile ^ 0xFFFFFF, 2, MIVO_BLEND_OPAQUE);
        mivo_gfx_end(r);
        const u32 *px = mivo_gfx_pixels(r);
        mivo_platform_present(&p, px);
        int ww = 0, wh = 0;
        std::vector<u32> win = read_back(&p, &ww, &wh);
        ASSERT_EQ(ww, 2 * fw);
        ASSERT_EQ(wh, 2 * fh);
        EXPECT_EQ(p.pic_w, 2 * fw);
        EXPECT_EQ(mismatches(win, ww, wh, px, fw, 2), 0) << "frame " << i << ", ring slot " << i % 3;
        i++;
    }
    EXPECT_EQ(p.ring_size, 3);
    EXPECT_TRUE(p.ring[0] && p.ring[1]);
    EXPECT_EQ(p.sharp_w, 2 * fw) << "linear filtering went through the sharp pre-scale";
    mivo_present_times t{};
    mivo_platform_present_times(&p, &t);
    EXPECT_GT(t.upload + t.copy + t.flip, 0u);
    mivo_platform_present_times(&p, &t);
    EXPECT_EQ(t.upload + t.copy + t.flip, 0u);

    // An odd-sized frame is drawn into the same picture through its own texture.
    std::vector<u32> odd(32 * 16, 0xFF00FF00u);
    mivo_platform_present_sized(&p, odd.data(), 32, 16);
    int ww = 0, wh = 0;
    std::vector<u32> win = read_back(&p, &ww, &wh);
    ASSERT_FALSE(win.empty());
    EXPECT_EQ(mismatches(win, ww, wh, odd.data(), 32, 4), 0);
    mivo_gfx_destroy(r);
    unsetenv("MIVO_PRESENT_TEXTURES");
}

// A software window keeps one frame texture unless asked for more, and takes frames in their own
// order; a frame texture in a GPU driver's order (ABGR8888) gets the frame converted and shows
// the same picture.
TEST_F(Window, FrameTexturesInEitherByteOrderShowTheFrame) {
    unsetenv("MIVO_PRESENT_TEXTURES");
    const int fw = 37, fh = 21;  // a width that ends inside a group of four pixels
    ASSERT_TRUE(mivo_platform_open(&p, "orders", fw, fh));
    EXPECT_EQ(mivo_platform_frame_format(p.renderer), SDL_PIXELFORMAT_ARGB8888);
    std::vector<u32> px((size_t)fw * fh);
    for (size_t i = 0; i < px.size(); i++) px[i] = 0xFF000000u | ((u32)(i * 0x10204) ^ (u32)(i * 977));
    mivo_platform_present(&p, px.data());
    mivo_platform_present(&p, px.data());
    EXPECT_EQ(p.ring_size, 1);
    EXPECT_FALSE(p.ring[0] || p.ring[1]);
    int ww = 0, wh = 0;
    std::vector<u32> win = read_back(&p, &ww, &wh);
    ASSERT_EQ(ww, 2 * fw);
    EXPECT_EQ(mismatches(win, ww, wh, px.data(), fw, 2), 0);

    SDL_Texture *abgr = SDL_CreateTexture(p.renderer, SDL_PIXELFORMAT_ABGR8888, SDL_TEXTUREACCESS_STREAMING, fw, fh);
    ASSERT_NE(abgr, nullptr) << SDL_GetError();
    SDL_SetTextureScaleMode(abgr, SDL_SCALEMODE_NEAREST);
    SDL_SetTextureBlendMode(abgr, SDL_BLENDMODE_NONE);
    for (u32 &c : px) c ^= 0x00FF00FFu;  // a new picture, so nothing of the last one can pass
    ASSERT_TRUE(mivo_platform_upload_frame(abgr, px.data(), fw, fh));
    SDL_RenderClear(p.renderer);
    SDL_RenderTexture(p.renderer, abgr, nullptr, nullptr);
    SDL_RenderPresent(p.renderer);
    win = read_back(&p, &ww, &wh);
    EXPECT_EQ(mismatches(win, ww, wh, px.data(), fw, 2), 0);
    SDL_DestroyTexture(abgr);
}

// Left to choose, a software window takes SDL's own renderer, unless that one would draw
// through an OpenGL driver that runs on the processor: then SDL's software renderer.
TEST_F(Window, SoftwareWindowsLeaveProcessorOpenGlDrivers) {
    if (!mivo_platform_open_gl(&p, "gl", 160, 120)) GTEST_SKIP() << "no OpenGL window here";
    using get_string_fn = const unsigned char *(*)(unsigned);
    auto get_string = (get_string_fn)mivo_platform_gl_getproc("glGetString");
    ASSERT_NE(get_string, nullptr);
    const char *driver = (const char *)get_string(0x1F01);  // GL_RENDERER
    const bool cpu = mivo_platform_gl_renderer_on_cpu(driver);
    std::string named = driver ? driver : "";
    mivo_platform_close(&p);
    unsetenv("SDL_RENDER_DRIVER");
    bool opened = mivo_platform_open(&p, "choice", 64, 32);
    setenv("SDL_RENDER_DRIVER", "software", 1);
    ASSERT_TRUE(opened);
    const char *name = SDL_GetRendererName(p.renderer);
    ASSERT_NE(name, nullptr);
    if (cpu) EXPECT_STREQ(name, SDL_SOFTWARE_RENDERER) << named;
    else EXPECT_STRNE(name, SDL_SOFTWARE_RENDERER) << named << ": SDL's own choice is kept";
}

TEST_F(Window, FramesWithoutATextureOfTheirSizeAreSkipped) {
    for (const char *ring : {"-5", "0", "9"}) {
        setenv("MIVO_PRESENT_TEXTURES", ring, 1);
        ASSERT_TRUE(mivo_platform_open(&p, "skip", 16, 8));
        std::vector<u32> grey(16 * 8, 0xFF777777u);
        mivo_platform_present(&p, grey.data());
        EXPECT_EQ(p.ring_size, ring[0] == '9' ? 3 : 1) << ring;

        // A texture this large cannot be made: the size changes, the old texture stays, and
        // frames of the new size are skipped rather than uploaded into the smaller texture
        // (the sanitizer would see the upload run past the small texture's rows).
        mivo_platform_set_frame_size(&p, 100000, 8);
        EXPECT_EQ(p.width, 100000);
        EXPECT_EQ(p.texture_w, 16);
        std::vector<u32> huge((size_t)100000 * 8, 0xFFFF0000u);
        mivo_platform_present_times(&p, nullptr);
        for (int k = 0; k < 3; k++) mivo_platform_present(&p, huge.data());
        EXPECT_EQ(p.t_upload + p.t_copy + p.t_flip, 0u) << "nothing was uploaded or drawn";
        mivo_platform_present_sized(&p, huge.data(), 100000, 4);
        EXPECT_EQ(p.sized, nullptr);
        EXPECT_EQ(p.sized_w, 100000);
        EXPECT_EQ(p.t_upload + p.t_copy + p.t_flip, 0u);
        // Back to a size that fits: presents work again.
        mivo_platform_set_frame_size(&p, 16, 8);
        mivo_platform_present(&p, grey.data());
        int ww = 0, wh = 0;
        std::vector<u32> win = read_back(&p, &ww, &wh);
        EXPECT_EQ(mismatches(win, ww, wh, grey.data(), 16, 2), 0);
        mivo_platform_close(&p);
    }
    unsetenv("MIVO_PRESENT_TEXTURES");
}

// A window the player moved or dragged to another size is placed again at that size (the settings
// took it): it stays where it is, as large as it is, also past the share of the display a new
// size is fitted into; a new size is fitted and centred.
TEST_F(Window, AWindowAtTheAskedSizeKeepsItsPlaceAndSize) {
    ASSERT_TRUE(mivo_platform_open(&p, "kept", 320, 240));
    mivo_platform_set_window(&p, 320, 240, MIVO_FIT_FIT, MIVO_WINDOW_WINDOWED, 400, 300);
    SDL_SetWindowPosition(p.window, 10, 20);
    SDL_SyncWindow(p.window);
    int x0 = 0, y0 = 0;
    SDL_GetWindowPosition(p.window, &x0, &y0);
    if (x0 != 10 || y0 != 20) GTEST_SKIP() << "the window system places windows itself";
    mivo_platform_set_window(&p, 320, 240, MIVO_FIT_FIT, MIVO_WINDOW_WINDOWED, 400, 300);
    int x = 0, y = 0;
    SDL_GetWindowPosition(p.window, &x, &y);
    EXPECT_EQ(x, 10);
    EXPECT_EQ(y, 20);
    SDL_Rect usable{};
    ASSERT_TRUE(SDL_GetDisplayUsableBounds(SDL_GetDisplayForWindow(p.window), &usable));
    SDL_SetWindowSize(p.window, usable.w * 99 / 100, usable.h * 99 / 100);
    SDL_SyncWindow(p.window);
    int w = 0, h = 0;
    SDL_GetWindowSize(p.window, &w, &h);
    mivo_platform_set_window(&p, 320, 240, MIVO_FIT_FIT, MIVO_WINDOW_WINDOWED, w, h);
    EXPECT_EQ(p.window_width, w);
    EXPECT_EQ(p.window_height, h);
    // Another size: fitted into the display and centred.
    mivo_platform_set_window(&p, 320, 240, MIVO_FIT_FIT, MIVO_WINDOW_WINDOWED, 400, 300);
    SDL_GetWindowPosition(p.window, &x, &y);
    EXPECT_EQ(p.window_width, 400);
    EXPECT_NE(x, 10);
}

TEST_F(Window, WindowKindsAndAbsurdRequests) {
    ASSERT_TRUE(mivo_platform_open(&p, "kinds", 64, 32));
    mivo_platform_set_window(&p, 64, 32, MIVO_FIT_FIT, MIVO_WINDOW_WINDOWED, 300, 200);
    EXPECT_EQ(p.window_width, 300);
    EXPECT_EQ(p.window_height, 200);
    EXPECT_EQ(p.full_height, 32);
    EXPECT_EQ(p.fit, MIVO_FIT_FIT);
    // A request far beyond any display is scaled into the usable bounds.
    mivo_platform_set_window(&p, 64, 32, MIVO_FIT_FIT, MIVO_WINDOW_WINDOWED, 40000, 10000);
    EXPECT_LE(p.window_width, MIVO_WINDOW_SIDE_MAX);
    EXPECT_GT(p.window_width, 0);
    // (The fullscreen kinds need a window manager to take effect; Xvfb has none.)
    mivo_display_mode modes[8];
    int dw = 0, dh = 0;
    EXPECT_GE(mivo_platform_display_modes(&p, modes, 8, &dw, &dh), 1);
    EXPECT_GT(dw, 0);
    EXPECT_EQ(mivo_platform_display_modes(&p, nullptr, 8, nullptr, nullptr), 0);

    // Without a window the request is only remembered (clamped).
    mivo_platform rec{};
    mivo_platform_set_window(&rec, 320, 240, MIVO_FIT_FIT, MIVO_WINDOW_FULLSCREEN, 40000, 10000);
    EXPECT_EQ(rec.window_width, 16384);
    EXPECT_EQ(rec.window_height, 4096);
    EXPECT_EQ(rec.kind, MIVO_WINDOW_FULLSCREEN);
    mivo_platform_close(&p);
    // A frame of no size opens (the texture is 1 x 1) and its presents are skipped.
    ASSERT_TRUE(mivo_platform_open(&p, "empty", 0, -3));
    u32 px = 0;
    mivo_platform_present(&p, &px);
    EXPECT_EQ(p.t_upload + p.t_copy + p.t_flip, 0u);
}

TEST_F(Window, IconLanguageAndInertHooks) {
    ASSERT_TRUE(mivo_platform_open(&p, "icon", 32, 32));
    std::vector<u8> icon(16 * 16 * 4, 0x80);
    mivo_platform_set_icon(&p, icon.data(), 16, 16);
    mivo_platform_set_icon(&p, icon.data(), 0, 16);   // ignored
    mivo_platform_set_icon(&p, nullptr, 16, 16);      // ignored
    ASSERT_TRUE(mivo_platform_reopen_video(&p, "icon again", false));  // gets the stored icon
    char lang[3] = "xx";
    if (mivo_platform_system_language(lang)) {
        EXPECT_EQ(strlen(lang), 2u);
    }
    EXPECT_FALSE(mivo_platform_screen_size(&p, nullptr, nullptr));
    EXPECT_FALSE(mivo_platform_extended());
    EXPECT_FALSE(mivo_platform_present_gl_external(&p, nullptr));
    mivo_platform_set_extend(&p);
    EXPECT_FALSE(mivo_platform_extended());
    EXPECT_EQ(mivo_platform_output(&p), 0);
    EXPECT_FALSE(p.desktop_mode);
    mivo_platform_show_cursor(&p, false);
    mivo_platform_show_cursor(&p, true);
}
