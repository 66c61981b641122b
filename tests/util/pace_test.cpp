// Frame deadlines.
#include "util/pace.h"

#include <gtest/gtest.h>

TEST(Pace, NextDeadline) {
    struct pace_case {
        u64 next, now, period, expect;
    } cases[] = {
        {0, 1000, 16, 1016},      // no deadline yet
        {1000, 990, 16, 1016},    // on time: the previous deadline advances
        {1000, 5000, 16, 1016},   // late: deadlines keep their rhythm
        {2000, 1000, 16, 1016},   // a deadline too far ahead restarts from now
        {1016, 1000, 16, 1032},   // exactly now + period still advances
        {1017, 1000, 16, 1016},
    };
    for (const pace_case &c : cases)
        EXPECT_EQ(mivo_pace_next(c.next, c.now, c.period), c.expect)
            << "next " << c.next << " now " << c.now;
}
