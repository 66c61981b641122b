// fake_clock.h -- a time source for the pacing (mivo_platform_set_time_source) that moves only
// when told: each sleep advances it as a real sleep would, so a paced loop's waits end on their
// deadlines with no wall clock in the test.
#pragma once

#include "util/zobranavelisk.h"

struct fake_clock {
    u64 now = 1000000;
    static u64 read(void *u) { return static_cast<fake_clock *>(u)->now; }
    static void sleep(void *u, u32 ms) { static_cast<fake_clock *>(u)->now += ms ? ms * 1000u : 100u; }
};
