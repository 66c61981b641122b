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

// A picture rate near a whole multiple or a whole fraction of the game's follows the game clock,
// each picture a slot of the game period; another rate keeps a schedule of its own (0).
TEST(Pace, PictureSlotsOnTheGameClock) {
    const double ntsc = 16717.56, pal = 20101.79;  // the game periods, microseconds
    struct slot_case {
        int rate;
        double period, expect;
    } cases[] = {
        {60, ntsc, ntsc},     {120, ntsc, ntsc / 2}, {240, ntsc, ntsc / 4}, {30, ntsc, 2 * ntsc},
        {50, pal, pal},       {100, pal, pal / 2},   {144, ntsc, 0},        {165, ntsc, 0},
        {90, ntsc, 0},        {60, pal, 0},          {75, pal, 0},          {0, ntsc, 0},
        {-60, ntsc, 0},       {2000000, ntsc, 0},
    };
    for (const slot_case &c : cases)
        EXPECT_DOUBLE_EQ(mivo_pace_slot(c.rate, c.period), c.expect) << c.rate << " a second, period " << c.period;
}

// The deadlines on the game clock: the slot after the previous deadline, whatever the time now
// (a late caller restarts its schedule itself); without one, or with one too far ahead, the
// first slot after now. Moments are rounded up to whole microseconds.
TEST(Pace, NextDeadlineOnTheGameClock) {
    struct clock_case {
        u64 next, now, expect;
    } cases[] = {
        {0, 1230, 1302},     // none yet: the first slot after now
        {1302, 1310, 1402},  // the slot after the last deadline
        {1302, 1700, 1402},  // late: still the slot after it
        {5000, 1310, 1402},  // a deadline too far ahead: from now
        {1402, 1400, 1503},  // a deadline on a slot moment takes the next
        {1301, 1250, 1402},  // a deadline a hair before a slot moment takes the one after it
    };
    for (const clock_case &c : cases)
        EXPECT_EQ(mivo_pace_on_clock(c.next, c.now, 1000.0, 100.5), c.expect) << "next " << c.next << " now " << c.now;
}
