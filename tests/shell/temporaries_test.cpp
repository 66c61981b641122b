// What a killed run's durable writes leave in the engine's folders is removed at start, by its
// exact names only: a user's file beside them, of any other name, stays.
#include "shell/boot.h"

#include "fixtures/child.h"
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
                                           "packs/DISC_100.01.mivopak.part", "packs/DISC_100.01.mivopak.Ab12Cd.tmp",
                                           // this version's temporaries, each a writer's own
                                           "config/shaders.txt.aB3dE9.tmp", "config/mod_settings.txt.000000.tmp",
                                           "slots/renderer_bench.txt.Zz9Zz9.tmp", "data/last_disc.x1y2z3.tmp",
                                           "state/console_history.QWERTY.tmp",
                                           "data/songs/chart-1-2-3-44100-0000000000000000.pcm.tmp",
                                           "data/songs/chart-1-2-3-44100-0000000000000000.pcm.q1w2e3.tmp",
                                           // a staged step killed (a mod's new folder put in place,
                                           // a disc half extracted)
                                           "data/mods/.partial/big.aB3dE9/mod.mvdt",
                                           "data/discs/.partial/Dance Disc.aB3dE9/SYSTEM.CNF"};
    const std::vector<std::string> theirs = {"config/shaders.txt",   "config/notes.tmp",        "slots/renderer_bench.txt",
                                             "data/last_disc",       "data/mine.tmp",          "state/last_run.log",
                                             "packs/DISC_100.01.mivopak", "packs/other.mivopak.part",
                                             "config/notes.txt.aB3dE9.tmp", "data/songs/chart-1-2-3-44100-0000000000000000.pcm",
                                             "data/mods/big/mod.mvdt"};
    for (const std::string &n : ours) ASSERT_TRUE(write_text_made(d.file(n), "cut short")) << n;
    for (const std::string &n : theirs) ASSERT_TRUE(write_text_made(d.file(n), "kept")) << n;
    // A run marked live, alone: what stopped runs left is cleared. (The mark is the process's for
    // its life: a child of its own, so that no later test's runs find this one's.)
    const std::string cleared = run_in_child([&] {
        if (!mivo_run_mark(state.c_str())) return std::string("not marked");
        return std::string(mivo_clear_temporaries(config.c_str(), data.c_str(), state.c_str(), slots.c_str()) ? "cleared"
                                                                                                                  : "left");
    });
    EXPECT_EQ(cleared, "cleared");
    for (const std::string &n : ours) EXPECT_FALSE(file_exists(d.file(n))) << n << " was left";
    for (const std::string &n : theirs) EXPECT_TRUE(file_exists(d.file(n))) << n << " was removed";
    for (const char *partial : {"data/mods/.partial", "data/discs/.partial"})
        EXPECT_FALSE(file_exists(d.file(partial))) << partial << " was left";
    // Folders that are not known are left alone.
    mivo_clear_temporaries(nullptr, "", nullptr, nullptr);
    unsetenv("MIVO_PACKS_DIR");
}
