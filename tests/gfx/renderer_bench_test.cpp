// The renderer benchmark record: the file written and read back, the holds rule for mode, build
// and device names, invalid files, and the pick's 5 % margin.
#include "gfx/renderer_bench.h"
#include "fixtures/temp_dir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Checks that a benchmark record survives a save and load, that it holds only for the device name
// and mode it was measured with, how damaged text is read, and which renderer the two frame times
// pick. The round-trip and line-feed tests start from one filled record and work in their own
// temporary directory; the remaining tests build their inputs in place. The mode string carries
// the build stamp, so it is made by the same call a later comparison uses.
mivo_bench_result sample() {
    mivo_bench_result r{};
    strcpy(r.gl_name, "4.5 (Core Profile) Mesa, llvmpipe");
    strcpy(r.vk_name, "llvmpipe (Vulkan 1.3)");
    mivo_bench_mode(r.mode, sizeof r.mode, 1280, 720, 60);
    r.renderer = MIVO_BENCH_VULKAN;
    r.gl_ms = 10.0f, r.vk_ms = 9.5f;
    return r;
}

TEST(RendererBench, SavedFileLoadsBackAndHolds) {
    temp_dir d;
    std::string path = d.file("renderer_bench.txt");
    mivo_bench_result r = sample();
    ASSERT_TRUE(mivo_bench_save(path.c_str(), &r));
    std::string text = read_text(path);
    // A reverse search from position 0 can match only at the very start, so this tests the prefix.
    EXPECT_EQ(text.rfind("# ", 0), 0u);
    EXPECT_NE(text.find("measured again when a renderer, the mode or the build changes"), std::string::npos);
    EXPECT_NE(text.find("\nrenderer 3\nopengl_ms 10.0000\nvulkan_ms 9.5000\n"), std::string::npos) << text;
    EXPECT_EQ(names_in(d.path), "renderer_bench.txt\n") << "a temporary was left";
    mivo_bench_result got{};
    ASSERT_TRUE(mivo_bench_load(path.c_str(), &got));
    EXPECT_STREQ(got.gl_name, r.gl_name);
    EXPECT_STREQ(got.vk_name, r.vk_name);
    EXPECT_STREQ(got.mode, r.mode);
    EXPECT_EQ(got.renderer, 3);
    EXPECT_FLOAT_EQ(got.vk_ms, 9.5f);
    // The flag selects the stored name to compare: true the Vulkan one, false the OpenGL one.
    EXPECT_TRUE(mivo_bench_holds(&got, true, "llvmpipe (Vulkan 1.3)", r.mode));
    EXPECT_TRUE(mivo_bench_holds(&got, false, r.gl_name, r.mode));
    EXPECT_FALSE(mivo_bench_holds(&got, true, "other (Vulkan 1.3)", r.mode));
    EXPECT_FALSE(mivo_bench_holds(&got, true, "", r.mode));
    EXPECT_FALSE(mivo_bench_holds(nullptr, true, "x", r.mode));
    // Another size, refresh rate or build stamp does not hold.
    char other[160];
    mivo_bench_mode(other, sizeof other, 1280, 720, 75);
    EXPECT_FALSE(mivo_bench_holds(&got, true, got.vk_name, other));
    mivo_bench_mode(other, sizeof other, 1920, 1080, 60);
    EXPECT_FALSE(mivo_bench_holds(&got, true, got.vk_name, other));
    // Size and rate match the record here, so only the build stamp can make it fail.
    snprintf(other, sizeof other, "1280 x 720 at 60 Hz, build Jan  1 2000 00:00:00");
    EXPECT_FALSE(mivo_bench_holds(&got, true, got.vk_name, other));
}

TEST(RendererBench, ModeKeyNamesSizeRateAndBuild) {
    char m[160];
    mivo_bench_mode(m, sizeof m, 640, 480, 60);
    EXPECT_EQ(std::string(m), std::string("640 x 480 at 60 Hz, build ") + mivo_bench_build());
    std::string b = mivo_bench_build();
    // Eleven characters of date, a blank and eight of time make 20, which puts the first colon at
    // index 14.
    ASSERT_EQ(b.size(), 20u);  // "Mmm dd yyyy hh:mm:ss"
    EXPECT_EQ(b[3], ' ');
    EXPECT_EQ(b[14], ':');
    m[0] = 'x';
    // A size of zero must leave the buffer alone, and a null buffer must be accepted even with a
    // nonzero size.
    mivo_bench_mode(m, 0, 1, 1, 1);
    EXPECT_EQ(m[0], 'x');
    mivo_bench_mode(nullptr, 10, 1, 1, 1);
}

TEST(RendererBench, DeviceNameWithALineFeedIsStoredAndComparedAsABlank) {
    temp_dir d;
    std::string path = d.file("renderer_bench.txt");
    mivo_bench_result r = sample();
    strcpy(r.vk_name, "odd\ndevice");
    ASSERT_TRUE(mivo_bench_save(path.c_str(), &r));
    mivo_bench_result got{};
    ASSERT_TRUE(mivo_bench_load(path.c_str(), &got));
    EXPECT_STREQ(got.vk_name, "odd device");
    // The driver still reports the raw name on a later run, so it has to match its stored form or
    // the record would never hold.
    EXPECT_TRUE(mivo_bench_holds(&got, true, "odd\ndevice", r.mode));
    EXPECT_TRUE(mivo_bench_holds(&got, true, "odd device", r.mode));
}

TEST(RendererBench, InvalidFilesDoNotLoad) {
    temp_dir d;
    struct {
        const char *text;
        bool ok;
        // The renderer expected after the load, checked for refused files too: a value that was
        // read stays, and -1 means no renderer line, since the record starts at 0.
        int renderer;
    } cases[] = {
        {"mode 1 x 1 at 60 Hz, build x\nrenderer 1\n", false, 1},
        {"mode 1 x 1 at 60 Hz, build x\n", false, -1},
        {"renderer 2\n", false, 2},
        {"mode \r\nrenderer 2\n", false, 2},
        {"mode m\r\nrenderer 2\r\nopengl_ms 3.5\r\njunk\n", true, 2},
        {"mode m\nrenderer 3", true, 3},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        std::string path = d.file("b.txt");
        ASSERT_TRUE(write_text(path, c.text));
        mivo_bench_result got{};
        EXPECT_EQ(mivo_bench_load(path.c_str(), &got), c.ok);
        EXPECT_EQ(got.renderer, c.renderer);
    }
    mivo_bench_result untouched{};
    untouched.renderer = 42;
    // Unlike a file that is read and refused, one that cannot be opened leaves the caller's record
    // as it was.
    EXPECT_FALSE(mivo_bench_load(d.file("missing.txt").c_str(), &untouched));
    EXPECT_EQ(untouched.renderer, 42);
    // A long name is cut to its field.
    std::string longname = "vulkan " + std::string(1000, 'a') + "\nmode m\nrenderer 3\n";
    mivo_bench_result got{};
    EXPECT_TRUE(mivo_bench_parse(longname.data(), longname.size(), &got));
    EXPECT_EQ(strlen(got.vk_name), 255u);
}

TEST(RendererBench, PickKeepsOpenGlUnlessMoreThanFivePercentSlower) {
    // 10.0 is about 4.2 % above 9.6, within the margin, but about 5.3 % above 9.5.
    EXPECT_EQ(mivo_bench_pick(10.0f, 9.6f), MIVO_BENCH_OPENGL);
    EXPECT_EQ(mivo_bench_pick(10.0f, 9.5f), MIVO_BENCH_VULKAN);
    // A time of zero or less counts as no measurement: the other renderer wins, and OpenGL when
    // neither has one.
    EXPECT_EQ(mivo_bench_pick(0.0f, 9.5f), MIVO_BENCH_VULKAN);
    EXPECT_EQ(mivo_bench_pick(10.0f, 0.0f), MIVO_BENCH_OPENGL);
    EXPECT_EQ(mivo_bench_pick(-1.0f, -1.0f), MIVO_BENCH_OPENGL);
}

}  // namespace
