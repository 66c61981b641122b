// The folders two runs of the program share: a staged folder is put in place with a user's
// data folder's mode, a step another run takes is known before a wait for it begins, and a start
// clears a step's partial folder only when no run is taking that step.
#include "util/runs.h"

#include "fixtures/child.h"
#include "fixtures/temp_dir.h"

#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>

namespace {

// The run holding a lock, stopped: what a run paused in a terminal (Ctrl-Z) is to the others.
stopping_run holding(const std::string &lock) {
    return stopping_run("", [lock] {
        const int fd = mivo_lock_take(lock.c_str(), "holding", false);
        mivo_stop_point_set("held");
        mivo_stop_point("held");
        mivo_lock_give(fd);
        return std::string(fd >= 0 ? "held" : "not held");
    });
}

}  // namespace

// A folder made whole and put in place is a user's data folder: 0755 under the usual umask, as
// every other folder the program makes, not the 0700 of a private temporary.
TEST(Runs, AStagedFolderHasTheUsualMode) {
    temp_dir t;
    const std::string got = run_in_child([&] {
        umask(022);
        mivo_staged st{};
        st.lock = -1;
        const std::string dest = t.file("made");
        const bool placed = mivo_staged_begin(&st, dest.c_str(), "making it") && mivo_staged_place(&st);
        mivo_staged_end(&st);
        struct stat s;
        if (!placed || stat(dest.c_str(), &s) != 0) return std::string("not placed");
        char mode[8];
        snprintf(mode, sizeof mode, "%03o", (unsigned)(s.st_mode & 0777));
        return std::string(mode);
    });
    EXPECT_EQ(got, "755");
}

// A run paused in a terminal holds its lock with no sign of it: a start asks, before it would
// wait, whether another run takes the step, and shows that wait.
TEST(Runs, AStepAnotherRunTakesIsKnownBeforeTheWait) {
    temp_dir t;
    const std::string discs = t.file("discs"), dest = discs + "/Dance Disc";
    ASSERT_TRUE(mivo_make_dirs(discs.c_str()));
    EXPECT_FALSE(mivo_staged_busy(dest.c_str()));
    EXPECT_FALSE(mivo_lock_busy(t.file("no lock yet").c_str()));
    EXPECT_FALSE(file_exists(t.file("no lock yet"))) << "the question made a lock file";
    stopping_run step = holding(discs);
    ASSERT_TRUE(step.stopped());
    EXPECT_TRUE(mivo_staged_busy(dest.c_str()));
    EXPECT_EQ(step.finish(), "held");
    EXPECT_FALSE(mivo_staged_busy(dest.c_str()));
}

// A start clears what a killed step left in a folder's partial folder (the folder itself too),
// but not while another run takes a step there.
TEST(Runs, PartialFoldersAreClearedOnlyWhenNoStepIsTaken) {
    temp_dir t;
    const std::string mods = t.file("mods");
    ASSERT_TRUE(write_text_made(mods + "/.partial/big.aB3dE9/mod.mvdt", "cut short"));
    stopping_run step = holding(mods);
    ASSERT_TRUE(step.stopped());
    EXPECT_FALSE(mivo_staged_clear(mods.c_str()));
    EXPECT_TRUE(file_exists(mods + "/.partial/big.aB3dE9/mod.mvdt")) << "another run's step was cleared";
    EXPECT_EQ(step.finish(), "held");
    EXPECT_TRUE(mivo_staged_clear(mods.c_str()));
    EXPECT_EQ(names_in(mods), "") << "the partial folder was left";
    EXPECT_TRUE(mivo_staged_clear(t.file("none").c_str())) << "a folder not there has nothing to clear";
}
