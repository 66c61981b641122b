// The slow-storage simulation; each case charges a simulation of its own, so the run's switch
// (read once a process, by whichever test reads a file first) plays no part.
#include "util/slow_io.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

// The costs of a list of reads under a setting, as "a b c".
std::string costs(const char *setting, const std::vector<std::pair<u64, u64>> &reads,
                  const char *name = "disc.bin") {
    mivo_slow_io_sim *sim = mivo_slow_io_sim_create(setting);
    std::string out;
    for (auto [offset, n] : reads) {
        char buf[64];
        snprintf(buf, sizeof buf, "%s%.2f", out.empty() ? "" : " ", mivo_slow_io_sim_cost(sim, name, offset, n));
        out += buf;
    }
    mivo_slow_io_sim_destroy(sim);
    return out;
}

}  // namespace

TEST(SlowIo, ChargesEachBlockOnce) {
    const u64 MiB = 1 << 20;
    struct slow_case {
        const char *setting;
        std::vector<std::pair<u64, u64>> reads;
        const char *expect;
    } cases[] = {
        {nullptr, {{0, 3 * MiB}}, "0.00"},
        {"0", {{0, 3 * MiB}}, "0.00"},
        {"fast", {{0, 3 * MiB}}, "0.00"},
        // 3,145,728 / 50 + 2,000 microseconds, then the same blocks again for free.
        {"50,2", {{0, 3 * MiB}, {0, 3 * MiB}}, "64914.56 0.00"},
        // A small read of a new block costs its own length, not the block's.
        {"50,2", {{0, 100}, {50, 100}}, "2002.00 0.00"},
        // A read across a charged and a new block costs at most its length.
        {"100", {{0, 10}, {MiB - 10, 20}}, "0.10 0.20"},
        {"50", {{0, 0}}, "0.00"},
    };
    for (const slow_case &c : cases)
        EXPECT_EQ(costs(c.setting, c.reads), c.expect) << (c.setting ? c.setting : "(unset)");
}

TEST(SlowIo, NamesAreChargedApart) {
    mivo_slow_io_sim *sim = mivo_slow_io_sim_create("1");
    char out[64];
    snprintf(out, sizeof out, "%.0f %.0f %.0f", mivo_slow_io_sim_cost(sim, "a", 0, 1000),
             mivo_slow_io_sim_cost(sim, "b", 0, 1000), mivo_slow_io_sim_cost(sim, nullptr, 0, 1000));
    mivo_slow_io_sim_destroy(sim);
    EXPECT_STREQ(out, "1000 1000 0");
}

// The run's own simulation reads MIVO_SLOW_IO once, on the first charge of the process. Whether
// that first charge is still ahead depends on the tests before, so the check runs in a new run of
// this program that holds only the test below, with the switch set.
TEST(SlowIo, RunReadsTheSwitchOnItsFirstCharge) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        setenv("MIVO_SLOW_IO", "50,2", 1);
        unsetenv("GTEST_OUTPUT");  // the new run must not write over this run's report
        execl("/proc/self/exe", "test_util", "--gtest_filter=SlowIoRun.ChargesFromTheSwitch", (char *)nullptr);
        _exit(127);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the new run did not charge by MIVO_SLOW_IO=50,2";
}

// Runs for real only in the new run above; elsewhere the process's switch is whatever it was.
TEST(SlowIoRun, ChargesFromTheSwitch) {
    const char *v = getenv("MIVO_SLOW_IO");
    if (!v || strcmp(v, "50,2") != 0) GTEST_SKIP() << "runs in a new process with MIVO_SLOW_IO=50,2";
    const u64 MiB = 1 << 20;
    EXPECT_DOUBLE_EQ(mivo_slow_io_cost("run/only.bin", 0, 3 * MiB), 3.0 * MiB / 50 + 2000);
    EXPECT_EQ(mivo_slow_io_cost("run/only.bin", 0, 3 * MiB), 0);
}
