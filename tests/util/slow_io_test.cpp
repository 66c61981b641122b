// The slow-storage simulation; each case runs in a child, since the switch is read once a run.
#include "util/slow_io.h"

#include "fixtures/child.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

// The costs of a list of reads under a setting, as "a b c".
std::string costs(const char *setting, const std::vector<std::pair<u64, u64>> &reads,
                  const char *name = "disc.bin") {
    return run_in_child([&] {
        if (setting)
            setenv("MIVO_SLOW_IO", setting, 1);
        else
            unsetenv("MIVO_SLOW_IO");
        std::string out;
        for (auto [offset, n] : reads) {
            char buf[64];
            snprintf(buf, sizeof buf, "%s%.2f", out.empty() ? "" : " ", mivo_slow_io_cost(name, offset, n));
            out += buf;
        }
        return out;
    });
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
    std::string out = run_in_child([] {
        setenv("MIVO_SLOW_IO", "1", 1);
        char buf[64];
        snprintf(buf, sizeof buf, "%.0f %.0f %.0f", mivo_slow_io_cost("a", 0, 1000),
                 mivo_slow_io_cost("b", 0, 1000), mivo_slow_io_cost(nullptr, 0, 1000));
        return std::string(buf);
    });
    EXPECT_EQ(out, "1000 1000 0");
}
