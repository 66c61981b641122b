// What a killed run's durable writes leave in the engine's folders is removed at start, by its
// exact names only: a user's file beside them, of any other name, stays.
#include "shell/boot.h"

#include "fixtures/temp_dir.h"
#include "util/runs.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

TEST(ShellTemporaries, OnlyTheEnginesOwnNamesAreCleared) {
    temp_dir d;
    const std::string config = d.file("config") + "/", data = d.file("data") + "/", state = d.file("state") + "/",
                      slots = d.file("slots");
    setenv("MIVO_PACKS_DIR", d.file("packs").c_str(), 1);
    const std::vector<std::string> ours = {"config/shaders.txt.tmp", "slots/renderer_bench.txt.tmp",
                                           "data/last_disc.tmp", "state/console_history.tmp",
                                           "packs/DISC_100.01.mivopak.part"};
    const std::vector<std::string> theirs = {"config/shaders.txt",   "config/notes.tmp",        "slots/renderer_bench.txt",
                                             "data/last_disc",       "data/mine.tmp",          "state/last_run.log",
                                             "packs/DISC_100.01.mivopak", "packs/other.mivopak.part"};
    for (const std::string &n : ours) ASSERT_TRUE(write_text_made(d.file(n), "cut short")) << n;
    for (const std::string &n : theirs) ASSERT_TRUE(write_text_made(d.file(n), "kept")) << n;
    // This run is marked live, alone: what stopped runs left is cleared.
    ASSERT_TRUE(mivo_run_mark(state.c_str()));
    EXPECT_TRUE(mivo_clear_temporaries(config.c_str(), data.c_str(), state.c_str(), slots.c_str()));
    for (const std::string &n : ours) EXPECT_FALSE(file_exists(d.file(n))) << n << " was left";
    for (const std::string &n : theirs) EXPECT_TRUE(file_exists(d.file(n))) << n << " was removed";
    // Folders that are not known are left alone.
    mivo_clear_temporaries(nullptr, "", nullptr, nullptr);
    unsetenv("MIVO_PACKS_DIR");
}
