// The renderer benchmark's gates as pure functions of what they read: never headless, "0..."
// switches it off, a forced measurement ignores every other gate, and otherwise only an
// ENHANCED interactive run without --gl, MIVO_RENDERER, --shot, --frames, --auto or a dummy
// video driver measures; the mode key follows the display's refresh; and the file's place beside
// the slots. Start-up keeps Vulkan on a CPU device only when it was chosen outright. Each back
// end measured draws the enhanced look's frame.
#include "shell/window.h"

#include "fixtures/vk_loader.h"
#include "gfx/gfx.h"
#include "gfx/gfx_vk.h"

#include <gtest/gtest.h>

#include <string>

TEST(ShellWindow, BenchmarkGates) {
    const mivo_bench_gate base{false, false, false, false, true, 0, nullptr, nullptr, "x11", 144, 60};
    struct row {
        const char *what;
        mivo_bench_gate g;
        bool measure;
    };
    auto with = [&](auto change) {
        mivo_bench_gate g = base;
        change(g);
        return g;
    };
    const row rows[] = {
        {"enhanced, interactive", base, true},
        {"headless", with([](mivo_bench_gate &g) { g.headless = true; }), false},
        {"headless, forced", with([](mivo_bench_gate &g) { g.headless = true, g.bench_env = "1"; }), false},
        {"switched off", with([](mivo_bench_gate &g) { g.bench_env = "0"; }), false},
        {"--gl", with([](mivo_bench_gate &g) { g.gl_arg = true; }), false},
        {"MIVO_RENDERER", with([](mivo_bench_gate &g) { g.renderer_env = "gl"; }), false},
        {"--shot", with([](mivo_bench_gate &g) { g.shot = true; }), false},
        {"--frames", with([](mivo_bench_gate &g) { g.frames = 60; }), false},
        {"--auto", with([](mivo_bench_gate &g) { g.auto_script = true; }), false},
        {"original preset", with([](mivo_bench_gate &g) { g.enhanced = false; }), false},
        {"dummy driver", with([](mivo_bench_gate &g) { g.video_driver = "dummy"; }), false},
        {"offscreen driver", with([](mivo_bench_gate &g) { g.video_driver = "offscreen"; }), false},
        {"forced over all", with([](mivo_bench_gate &g) {
             g.bench_env = "yes", g.gl_arg = true, g.frames = 5, g.enhanced = false, g.video_driver = "dummy";
         }), true},
    };
    for (const row &r : rows) EXPECT_EQ(mivo_bench_should_measure(&r.g), r.measure) << r.what;
    mivo_bench_gate keep = with([](mivo_bench_gate &g) { g.renderer_env = "vk"; });
    EXPECT_TRUE(mivo_bench_keep(&keep));
    EXPECT_FALSE(mivo_bench_keep(&base));

    // The mode key follows the display's refresh, not the frame-rate setting: a result measured
    // on a 144 Hz display does not hold on a 60 Hz one set to the same rate. The setting stands
    // in only where the system does not tell the display's rate.
    const struct {
        int display_hz, render_rate;
        const char *key;
    } keys[] = {{144, 60, "1280 x 720 at 144 Hz"}, {60, 60, "1280 x 720 at 60 Hz"}, {60, 120, "1280 x 720 at 60 Hz"},
                {0, 120, "1280 x 720 at 120 Hz"}};
    for (const auto &k : keys) {
        mivo_bench_gate g = base;
        g.display_hz = k.display_hz, g.render_rate = k.render_rate;
        char mode[160];
        mivo_bench_mode_of(&g, 1280, 720, mode, sizeof mode);
        EXPECT_EQ(std::string(mode).rfind(std::string(k.key) + ", build ", 0), 0u) << mode;
    }

    char path[64];
    mivo_bench_file("/cfg", path, sizeof path);
    EXPECT_STREQ(path, "/cfg/renderer_bench.txt");
    mivo_bench_file("/cfg/", path, sizeof path);
    EXPECT_STREQ(path, "/cfg/renderer_bench.txt");
    mivo_bench_file("", path, sizeof path);
    EXPECT_STREQ(path, "renderer_bench.txt");
}

// Each back end the benchmark measures draws the enhanced look's frame (depth mode SCENE), also
// the one measured after another was detached from the fresh renderer.
TEST(ShellWindow, BenchmarkDrawsTheEnhancedFrameOnEachBackEnd) {
    VK_QUIET();
    if (!vk_test_loader().ok()) GTEST_SKIP() << "no Vulkan loader";
    mivo_renderer *r = mivo_gfx_create(32, 32);
    for (int round = 0; round < 2; round++) {
        char err[256];
        mivo_vk *v = mivo_vk_create(vk_test_loader().getproc, nullptr, 0, 32, 32, err, sizeof err);
        if (!v) {
            mivo_gfx_destroy(r);
            GTEST_SKIP() << err;
        }
        mivo_bench_attach(r, mivo_vk_backend(v));
        EXPECT_EQ(mivo_gfx_depth_mode(r), MIVO_DEPTH_SCENE) << "round " << round;
        mivo_bench_attach(r, nullptr);
        mivo_vk_destroy(v);
    }
    mivo_gfx_destroy(r);
}

// A device lost while the benchmark measures it drew nothing: no time is taken from it, so the
// pick falls to the back end in use as when a side cannot be made.
TEST(ShellWindow, ABenchmarkOfALostDeviceMeasuresNothing) {
    VK_NEED(v, 32, 32);
    mivo_renderer *r = mivo_gfx_create(32, 32);
    mivo_bench_attach(r, mivo_vk_backend(v));
    EXPECT_GT(mivo_bench_time(r, nullptr, nullptr, nullptr), 0.0f);
    mivo_vk_fake_loss(v);
    EXPECT_EQ(mivo_bench_time(r, nullptr, nullptr, nullptr), 0.0f);
    mivo_bench_attach(r, nullptr);
    mivo_gfx_destroy(r);
    mivo_vk_destroy(v);
}

TEST(ShellWindow, VulkanOnACpuDeviceGivesWayUnlessChosen) {
    // A probe that could not ask (no loader, no device) leaves Vulkan to try and fail as ever.
    const struct {
        bool chosen;
        int device;
        bool kept;
    } rows[] = {{false, MIVO_VK_PROBE_GPU, true},  {false, MIVO_VK_PROBE_CPU, false}, {false, MIVO_VK_PROBE_NONE, true},
                {true, MIVO_VK_PROBE_CPU, true},   {true, MIVO_VK_PROBE_GPU, true},   {true, MIVO_VK_PROBE_NONE, true}};
    for (const auto &r : rows) EXPECT_EQ(mivo_shell_vk_start_kept(r.chosen, r.device), r.kept) << r.chosen << r.device;
}

// A Vulkan back end the window cannot have is told by its step: the back end's own start, or the
// surface of the window (which may give no reason).
TEST(ShellWindow, VulkanFailureLines) {
    char line[128];
    mivo_shell_vk_failure_line(false, "no device", line, sizeof line);
    EXPECT_STREQ(line, "Vulkan back end: no device\n");
    mivo_shell_vk_failure_line(true, "VK_ERROR_SURFACE_LOST_KHR", line, sizeof line);
    EXPECT_STREQ(line, "Vulkan: VK_ERROR_SURFACE_LOST_KHR\n");
    mivo_shell_vk_failure_line(true, "", line, sizeof line);
    EXPECT_STREQ(line, "Vulkan: no surface on the window\n");
}
