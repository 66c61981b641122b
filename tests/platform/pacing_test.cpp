// Frame pacing on an injected clock: sleeping to 2 ms before the deadline then yielding, late
// frames restarting the schedule instead of catching up, whole game frames capped at one
// second's worth, the fraction, and the reset.
#include "game/region.h"
#include "platform/sdl.h"
#include "util/pace.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

struct FakeClock {
    u64 t = 1000000;
    std::vector<u32> sleeps;  // non-zero delays asked for
    int yields = 0;
    static u64 now(void *u) { return ((FakeClock *)u)->t; }
    static void delay(void *u, u32 ms) {
        FakeClock *c = (FakeClock *)u;
        if (ms == 0) {
            c->yields++;
            c->t += 100;
        } else {
            c->sleeps.push_back(ms);
            c->t += (u64)ms * 1000;
        }
    }
};

struct Pacing : ::testing::Test {
    FakeClock clock;
    mivo_platform p{};
    void SetUp() override {
        mivo_time_source src{FakeClock::now, FakeClock::delay, &clock};
        mivo_platform_set_time_source(&src);
        mivo_platform_reset_clock();
        mivo_region_set(MIVO_REGION_PAL);
    }
    void TearDown() override {
        mivo_platform_set_time_source(nullptr);
        mivo_platform_reset_clock();
        mivo_region_set(MIVO_REGION_PAL);
    }
};

}  // namespace

TEST_F(Pacing, SleepsToTwoMillisecondsBeforeTheDeadlineThenYields) {
    p.render_rate = 60;
    EXPECT_EQ(mivo_platform_wait_frame(&p), 0) << "the first wait starts the game clock";
    // No deadline yet: now + 16,666; sleep (16,666 - 2,000) / 1,000 = 14 ms, then yield.
    ASSERT_EQ(clock.sleeps.size(), 1u);
    EXPECT_EQ(clock.sleeps[0], 14u);
    EXPECT_GE(clock.t, 1000000u + 16666);
    EXPECT_LT(clock.t, 1000000u + 16666 + 100);
    EXPECT_FALSE(p.frame_late);

    // The next deadline follows the last one, not the time the wait ended.
    u64 first_deadline = 1000000 + 16666;
    clock.t += 5000;  // the caller works 5 ms
    mivo_platform_wait_frame(&p);
    EXPECT_GE(clock.t, first_deadline + 16666);
    EXPECT_LT(clock.t, first_deadline + 16666 + 100);

    // Locked to the game rate: the picture follows the game clock, due a little after the end
    // of a game frame (PAL's 20,101.8 microseconds), the first such more than half a period
    // after the last deadline.
    p.lock_to_game_rate = true;
    u64 second_deadline = first_deadline + 16666;
    mivo_platform_wait_frame(&p);
    const double period = 1e6 / mivo_region_vblank_hz();
    EXPECT_GT((double)clock.t, (double)second_deadline + period / 2);
    EXPECT_LT((double)clock.t, (double)second_deadline + 1.5 * period + 100);
    EXPECT_GE(mivo_platform_game_fraction() * period, (double)MIVO_PACE_AFTER_TICK_US - 1);
    EXPECT_LT(mivo_platform_game_fraction() * period, (double)MIVO_PACE_AFTER_TICK_US + 100);
}

TEST_F(Pacing, ALateFrameRestartsTheScheduleWithoutCatchingUp) {
    p.render_rate = 60;
    mivo_platform_wait_frame(&p);
    clock.sleeps.clear();
    clock.t += 40000;  // the caller took 40 ms
    u64 now = clock.t;
    mivo_platform_wait_frame(&p);
    EXPECT_TRUE(p.frame_late);
    EXPECT_TRUE(clock.sleeps.empty()) << "no sleep when late";
    EXPECT_LT(clock.t, now + 1000);
    // The next deadline is 16,666 after that moment, not a burst of quick frames.
    mivo_platform_wait_frame(&p);
    EXPECT_FALSE(p.frame_late);
    EXPECT_GE(clock.t, now + 16666);
    EXPECT_LT(clock.t, now + 16666 + 200);

    // A caller just past its deadline but within a period is late without a restart.
    clock.t += 16666 + 3000;
    u64 at = clock.t;
    mivo_platform_wait_frame(&p);
    EXPECT_TRUE(p.frame_late);
    EXPECT_LT(clock.t, at + 200) << "the deadline had passed";
}

TEST_F(Pacing, GameFramesAreCappedAndTheRestIsDropped) {
    struct {
        mivo_region region;
        int cap;
    } editions[] = {{MIVO_REGION_PAL, 49}, {MIVO_REGION_NTSC_U, 59}, {MIVO_REGION_JA, 59}};
    for (const auto &e : editions) {
        mivo_region_set(e.region);
        mivo_platform_reset_clock();
        p.render_rate = MIVO_RENDER_UNLIMITED;
        EXPECT_EQ(mivo_platform_wait_frame(&p), 0) << "a wait right after the reset";
        EXPECT_EQ(mivo_platform_game_fraction(), 0.0f);
        double period = 1e6 / mivo_region_vblank_hz();
        clock.t += 2000000;  // two seconds without a wait
        EXPECT_EQ(mivo_platform_wait_frame(&p), e.cap) << mivo_region_name(e.region);
        double elapsed = 2000000 + 100;  // the one yield of the unlimited wait
        double frac = (elapsed - std::floor(elapsed / period) * period) / period;
        EXPECT_NEAR(mivo_platform_game_fraction(), frac, 1e-4) << "the sub-frame remainder is kept";
        // The frames beyond the cap are not returned later.
        clock.t += 1000;
        EXPECT_LE(mivo_platform_wait_frame(&p), 1);
        // Three and a half periods give three frames and a fraction of about one half.
        clock.t += (u64)(3.5 * period);
        int n = mivo_platform_wait_frame(&p);
        EXPECT_GE(n, 3);
        EXPECT_LE(n, 4);
    }
    EXPECT_EQ(mivo_platform_wait_frame(nullptr), 1);
}

TEST_F(Pacing, UnlimitedAndAbsurdRatesOnlyYield) {
    for (int rate : {(int)MIVO_RENDER_UNLIMITED, 2000000}) {
        p.render_rate = rate;
        clock.sleeps.clear();
        clock.yields = 0;
        mivo_platform_wait_frame(&p);
        EXPECT_TRUE(clock.sleeps.empty()) << rate;
        EXPECT_EQ(clock.yields, 1) << rate;
        EXPECT_FALSE(p.frame_late);
    }
    mivo_platform_set_render_rate(&p, -5);
    EXPECT_EQ(mivo_platform_render_rate(&p), 0);
    mivo_region_set(MIVO_REGION_NTSC_U);
    EXPECT_EQ(mivo_platform_render_rate(nullptr), 60);
}

TEST_F(Pacing, AStartedClockDoesNotHoldTheFirstPicture) {
    p.render_rate = 60;
    mivo_platform_start_clock();
    const u64 start = clock.t;
    EXPECT_EQ(mivo_platform_wait_frame(&p), 0) << "the first wait starts the game clock";
    EXPECT_TRUE(clock.sleeps.empty()) << "the first picture goes out at once";
    EXPECT_LT(clock.t, start + 200);
    EXPECT_FALSE(p.frame_late) << "on time, not late";
    // The deadlines after it follow from that moment, a period apart.
    mivo_platform_wait_frame(&p);
    EXPECT_GE(clock.t, start + 16666);
    EXPECT_LT(clock.t, start + 16666 + 200);
    // A plain reset holds the next picture a period again.
    mivo_platform_reset_clock();
    const u64 again = clock.t;
    mivo_platform_wait_frame(&p);
    EXPECT_GE(clock.t, again + 16666);
}

// A tick's game frame ends; the wait of the picture that runs it ends some time after: that time
// is the picture's part of the beat's way to the eye before its drawing. Pictures at a rate near
// a whole multiple or a whole fraction of the game's follow the game clock and come just after
// the frame's end, in every picture; any other rate keeps a schedule of its own and a tick waits
// at most a picture (one that drifts against the game clock, as 60 a second against NTSC's 59.83
// ticks once did, drifts through waits of a whole picture every few seconds). The pictures come
// at the rate asked, or at the multiple of the game's; every game frame is counted once. Under
// vertical sync the display's refresh paces the pictures, which keep the rate asked.
TEST_F(Pacing, PicturesNearTheGameRateComeJustAfterTheTick) {
    struct {
        const char *name;
        mivo_region region;
        int rate;
        bool lock, vsync;
    } cases[] = {
        {"60 on NTSC", MIVO_REGION_NTSC_U, 60, false, false},
        {"120 on NTSC", MIVO_REGION_NTSC_U, 120, false, false},
        {"240 on NTSC", MIVO_REGION_NTSC_U, 240, false, false},
        {"the half rate", MIVO_REGION_NTSC_U, 30, false, false},
        {"50 on PAL", MIVO_REGION_PAL, 50, false, false},
        {"locked on NTSC", MIVO_REGION_NTSC_U, 144, true, false},
        {"144 on NTSC", MIVO_REGION_NTSC_U, 144, false, false},
        {"60 on PAL", MIVO_REGION_PAL, 60, false, false},
        {"60 on NTSC under vertical sync", MIVO_REGION_NTSC_U, 60, false, true},
    };
    std::string res;
    for (const auto &c : cases) {
        mivo_region_set(c.region);
        mivo_platform_reset_clock();
        p.render_rate = c.rate, p.lock_to_game_rate = c.lock, p.vsync = c.vsync;
        const double period = 1e6 / mivo_region_vblank_hz();
        mivo_platform_wait_frame(&p);
        const u64 from = clock.t;
        double most = 0;
        long pictures = 0, frames = 0;
        while (clock.t - from < 12000000) {  // twelve seconds
            clock.t += 3000;                  // the caller's work
            const int n = mivo_platform_wait_frame(&p);
            pictures++, frames += n;
            if (n > 0) most = std::max(most, mivo_platform_game_fraction() * period);
        }
        const double seconds = (double)(clock.t - from) / 1e6;
        const double picture = c.lock ? period : 1e6 / c.rate;
        const std::string wait = most <= (double)MIVO_PACE_AFTER_TICK_US + 200 ? "just after the tick"
                                 : most <= picture + 200               ? "within a picture"
                                                                       : "later by " + std::to_string((int)most);
        const bool counted = std::abs((double)frames - seconds * 1e6 / period) <= 2;
        res += std::string(res.empty() ? "" : "; ") + c.name + ": " + wait + ", " +
               std::to_string(std::lround((double)pictures / seconds)) + " a second" + (counted ? "" : ", frames lost");
    }
    EXPECT_EQ(res, "60 on NTSC: just after the tick, 60 a second; 120 on NTSC: just after the tick, 120 a second; "
                   "240 on NTSC: just after the tick, 239 a second; the half rate: just after the tick, 30 a second; "
                   "50 on PAL: just after the tick, 50 a second; locked on NTSC: just after the tick, 60 a second; "
                   "144 on NTSC: within a picture, 144 a second; 60 on PAL: within a picture, 60 a second; "
                   "60 on NTSC under vertical sync: within a picture, 60 a second");
    p.vsync = false;
}

// The microsecond ticks are SDL's monotonic clock, the clock mivo_platform_micros reads: a reading
// taken between two of the one lies between them, and readings never step back.
TEST(Clocks, MicrosecondTicksFollowTheMonotonicClock) {
    u64 last = mivo_platform_ticks_us();
    for (int i = 0; i < 100; i++) {
        const u64 before = mivo_platform_micros();
        const u64 t = mivo_platform_ticks_us();
        const u64 after = mivo_platform_micros();
        EXPECT_LE(before, t);
        EXPECT_LE(t, after);
        EXPECT_GE(t, last);
        last = t;
    }
}
