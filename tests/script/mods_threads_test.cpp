// The texture hook on loader threads while the main thread resets and installs the mods: a
// reset waits for the calls in flight and no call reads a list being rewritten.
#include "script/mods.h"

#include "fixtures/temp_dir.h"
#include "pack/png.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <cstdlib>
#include <thread>
#include <vector>

// Three loader threads call the texture hook in a loop while this thread runs ten rounds of reset
// and install over one mod on disk. The loaders share two atomics with it, and they are stopped
// and joined before the mod count is read.
TEST(ModsThreads, ResetWaitsForHookCalls) {
    temp_dir t;
    mkdir(t.file("mods").c_str(), 0777);
    mkdir(t.file("mods/m").c_str(), 0777);
    ASSERT_TRUE(write_text(t.file("mods/m/mod.mvdt"), "[mod]\n"));
    // A 4 by 4 picture at 4 bytes a pixel, so 64 bytes.
    std::vector<u8> px(4 * 4 * 4, 200);
    size_t len = 0;
    u8 *png = mivo_png_encode(px.data(), 4, 4, 4, &len);
    std::string pic = t.file("mods/m/textures/A.DFS/000.png");
    ASSERT_TRUE(mivo_make_parents(pic.c_str()));
    FILE *f = fopen(pic.c_str(), "wb");
    ASSERT_TRUE(f);
    fwrite(png, 1, len, f);
    fclose(f);
    mivo_free(png);
    setenv("MIVO_MODS", t.file("mods").c_str(), 1);
    mivo_modfiles_set_dirs("", (t.path + "/").c_str());
    mivo_modfiles_install();

    std::atomic<bool> stop{false};
    std::atomic<int> replaced{0};
    std::vector<std::thread> loaders;
    for (int i = 0; i < 3; i++)
        loaders.emplace_back([&] {
            mivo_texture orig{};
            orig.w = orig.h = 4;
            while (!stop.load()) {
                // Zeroed on each pass, because the free below runs whether or not the hook filled
                // it.
                mivo_texture out{};
                if (mivo_modfiles_texture("A.DFS", 0, &orig, &out)) replaced++;
                mivo_texture_free(&out);
            }
        });
    for (int round = 0; round < 10; round++) {
        mivo_modfiles_reset();
        mivo_modfiles_install();
    }
    stop = true;
    // The threads hold references to locals of this function, so they must end before it returns.
    for (std::thread &th : loaders) th.join();
    EXPECT_EQ(mivo_modfiles_count(), 1);
    mivo_modfiles_reset();
    unsetenv("MIVO_MODS");
}
