// The beat clock and the chart stream: beat times inside, past and around a chart, the even-tick
// phase and the confirm it predicts, the default tempo per edition, loops, a chart with far more
// beats than ticks, the chart queries and the section walk.
#include "battle/beat.h"

#include "battle/chart_fixture.h"
#include "game/region.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

namespace {

mivo_beat_clock clock_of(u32 start, u32 total, u32 beats) {
    mivo_chart_header h{start, total, beats, 0};
    mivo_beat_clock c;
    mivo_beat_start_stage(&c, &h);
    return c;
}

// Ticks the clock until tick `to`, answering the ticks on which a confirm fired.
std::vector<u32> confirms_until(mivo_beat_clock &c, u32 to) {
    std::vector<u32> out;
    while (c.tick < to)
        if (mivo_beat_tick(&c), c.gate) out.push_back(c.tick);
    return out;
}

}  // namespace

TEST(BeatClock, TimesInsideThroughTheTailAndBeyond) {
    mivo_beat_clock c = clock_of(10, 100, 8);   // 12.5 ticks a beat
    struct { u32 k, want; } cases[] = {
        {0, 10}, {1, 23}, {2, 35}, {3, 48}, {8, 110},   // round half up
        {9, 123}, {14, 188},                              // the tail at the first beat's spacing
        {15, 0}, {1000, 0},
    };
    for (auto cs : cases) EXPECT_EQ(mivo_beat_time(&c, cs.k), cs.want) << "beat " << cs.k;
    mivo_beat_clock none = clock_of(10, 100, 0);
    none.tick = 77;
    EXPECT_EQ(mivo_beat_time(&none, 3), 77u) << "a clock without beats answers its tick";
    EXPECT_EQ(mivo_beat_time(nullptr, 3), 0u);
}

TEST(BeatClock, PhaseMovesOnEvenTicksOnly) {
    mivo_beat_clock c = clock_of(0, 40, 4);
    mivo_beat_tick(&c);
    EXPECT_EQ(c.phase, 0u) << "tick 1 is odd";
    mivo_beat_tick(&c);
    EXPECT_EQ(c.phase, 1u) << "beat 0 at tick 0 passes on tick 2";
    mivo_beat_clock eight = clock_of(0, 80, 8);
    while (eight.phase < 6 && eight.tick < 200) mivo_beat_tick(&eight);
    EXPECT_EQ(mivo_beat_in_bar(&eight), 2u);
    EXPECT_EQ(mivo_beat_bar(&eight), 1u);
    mivo_beat_clock z = clock_of(0, 0, 0);
    for (int i = 0; i < 50; i++) mivo_beat_tick(&z);
    EXPECT_EQ(z.phase, 0u);
    EXPECT_TRUE(confirms_until(z, 200).empty()) << "no beats, no confirm";
}

TEST(BeatClock, ConfirmFiresWhereTheNextConfirmIsPredicted) {
    // The 4th beat of bar n is beat 4n + 3; on an even tick t the confirm is t + 6, on an odd
    // one t + 5. A chart whose beats are not whole bars ends on a shorter last bar, confirmed
    // after the chart's last beat, which ends its song.
    struct { u32 start, total, beats; } charts[] = {{0, 400, 16}, {1, 400, 16}, {7, 333, 12}, {3, 1000, 32},
                                                    {0, 350, 14}, {5, 555, 19}, {2, 90, 3}, {4, 680, 17}};
    for (auto ch : charts) {
        mivo_beat_clock c = clock_of(ch.start, ch.total, ch.beats);
        std::vector<u32> want, got;
        for (u32 end = 4; end < ch.beats + 4; end += 4) {
            u32 t = mivo_beat_time(&c, std::min(end, ch.beats) - 1);
            want.push_back(t + (t & 1 ? 5 : 6));
        }
        while (c.tick < mivo_beat_time(&c, ch.beats) + 40) {
            u32 predicted = mivo_beat_next_confirm(&c);
            mivo_beat_tick(&c);
            EXPECT_EQ(mivo_beat_confirm(&c), c.gate);
            if (c.gate) {
                got.push_back(c.tick);
                EXPECT_EQ(c.tick, predicted) << "start " << ch.start;
            }
        }
        EXPECT_EQ(got, want) << "start " << ch.start << " total " << ch.total << " beats " << ch.beats;
        EXPECT_GE(c.phase, c.beats) << "the last confirm is at the chart's end: the song ends on it";
    }
}

TEST(BeatClock, ABarTooShortForItsConfirmIsSkippedAndTheNextConfirmed) {
    // 2 ticks a beat: the next bar's first beat passes before 5 ticks have gone by.
    mivo_beat_clock c = clock_of(0, 16, 8);
    std::vector<u32> got = confirms_until(c, 60);
    EXPECT_EQ(got, std::vector<u32>{20}) << "only the last bar, after which no beat passes";
    mivo_chart_header h{0, 0, 0, 0};
    // Bar 0 short (beats 0..4 at 0, 2, 4, 6, 8), then slow: beat 8 is the first confirmable.
    mivo_beat_clock d;
    mivo_beat_start_stage(&d, &h);
    d.beats = 12, d.total_ticks = 0;   // every beat at tick 0: all pass on tick 2
    mivo_beat_tick(&d), mivo_beat_tick(&d);
    EXPECT_EQ(d.phase, 12u);
    EXPECT_FALSE(d.gate) << "elapsed 2 < 5";
    confirms_until(d, 6);
    EXPECT_EQ(d.threshold, 16u) << "the due bar's confirm fired once 5 ticks passed";
}

TEST(BeatClock, DefaultTempoPerEdition) {
    struct { mivo_region r; u32 bar; } cases[] = {{MIVO_REGION_PAL, 85}, {MIVO_REGION_NTSC_U, 102}, {MIVO_REGION_JA, 102}};
    for (auto cs : cases) {
        mivo_region_set(cs.r);
        mivo_beat_clock a, b;
        mivo_beat_start(&a, 0);
        mivo_beat_start_stage(&b, nullptr);
        EXPECT_EQ(a.total_ticks, cs.bar) << mivo_region_name(cs.r);
        EXPECT_EQ(b.total_ticks, cs.bar);
        EXPECT_EQ(a.beats, 4u);
        EXPECT_NEAR(mivo_beat_bar_seconds() * mivo_region_vblank_hz(), cs.r ? 102.4 : 85.333, 0.01);
        EXPECT_DOUBLE_EQ(mivo_beat_bar_seconds_of(nullptr), mivo_beat_bar_seconds());
    }
    mivo_region_set(MIVO_REGION_PAL);
}

TEST(BeatClock, LoopRepeatsWholeBarsWithoutEnd) {
    mivo_beat_clock c = clock_of(20, 170, 18);   // loops 16 beats
    mivo_beat_set_loop(&c, true);
    EXPECT_EQ(c.loop, 16u);
    u32 lt = mivo_beat_loop_ticks(&c);
    EXPECT_EQ(lt, 151u);   // round(16 x 170 / 18)
    EXPECT_EQ(mivo_beat_time(&c, 16), mivo_beat_time(&c, 0) + lt);
    EXPECT_EQ(mivo_beat_time(&c, 37), mivo_beat_time(&c, 5) + 2 * lt);
    confirms_until(c, 20 + 5 * lt);
    EXPECT_GE(mivo_beat_bar(&c), 19u) << "bars count on past the chart's end";
    mivo_beat_clock z = clock_of(0, 0, 8);
    mivo_beat_set_loop(&z, true);
    EXPECT_EQ(z.loop, 0u) << "a loop of 0 ticks would pass every beat on one tick";
    mivo_beat_set_loop(&c, false);
    EXPECT_EQ(mivo_beat_loop_ticks(&c), 0u);
}

TEST(BeatClock, FarMoreBeatsThanTicksPassInFewSteps) {
    // A hostile chart: a billion beats over 3 ticks, and one whose times wrap past 2^32. A clock
    // that walked the beats one by one would take minutes here and meet the test's time-out.
    mivo_beat_clock c = clock_of(0, 3, 1000000000);
    for (int i = 0; i < 10; i++) mivo_beat_tick(&c);
    EXPECT_EQ(c.phase, 1000000000u);
    mivo_beat_clock w = clock_of(0xFFFFFFF0u, 40, 8);   // beat 4 wraps to tick 4
    u32 linear = 0;
    for (int i = 0; i < 6; i++) mivo_beat_tick(&w);
    while (linear < 8 && 6 >= mivo_beat_time(&w, linear)) linear++;
    EXPECT_EQ(w.phase, 0u) << "beat 0 lies at the end of time, so nothing passes";
    EXPECT_EQ(linear, 0u);
    mivo_beat_clock l = clock_of(0, 1, 400000000);
    mivo_beat_set_loop(&l, true);
    for (int i = 0; i < 4; i++) mivo_beat_tick(&l);
    EXPECT_EQ(l.phase, 1800000000u) << "by tick 4: four and a half passes of a loop of 1 tick";
}

TEST(ChartQueries, SectionsOfAChart) {
    // Lead-in 2, sections: free 4, p1 8, p2 0 (lasts one beat, as the stream plays it), then a
    // tail.
    commit_chart(5, 30, 800, 20, 2, {0x0004, 0x0108, 0x0200});
    EXPECT_EQ(mivo_chart_section_count(5), 5);
    struct { int s, start, beats, turn; } cases[] = {
        {0, 0, 2, 0}, {1, 2, 4, 0}, {2, 6, 8, 1}, {3, 14, 1, 2}, {4, 15, 5, 0}, {5, 15, 0, 0}, {-1, 0, 0, 0},
    };
    for (auto cs : cases) {
        EXPECT_EQ(mivo_chart_section_start(5, cs.s), cs.start) << cs.s;
        EXPECT_EQ(mivo_chart_section_beats(5, cs.s), cs.beats) << cs.s;
        EXPECT_EQ(mivo_chart_section_turn(5, cs.s), cs.turn) << cs.s;
    }
    EXPECT_STREQ(mivo_chart_section_name(5, 4), "part 4");
    EXPECT_STREQ(mivo_chart_section_name(5, 5), "");
    EXPECT_EQ(mivo_chart_stream_level(5, 1), 1);
    EXPECT_EQ(mivo_chart_stream_countdown(5, 1), 8);
    EXPECT_EQ(mivo_chart_stream_bars(5, 3), -1);
    EXPECT_EQ(mivo_chart_stream_length(5), 3);
    EXPECT_EQ(mivo_chart_bars(5), 5);
    EXPECT_DOUBLE_EQ(mivo_chart_ticks_per_beat(5), 40.0);
    const f64 hz = mivo_region_vblank_hz();
    EXPECT_DOUBLE_EQ(mivo_chart_bpm(5), 60.0 * hz / 40.0);
    EXPECT_DOUBLE_EQ(mivo_chart_music_bpm(5), mivo_chart_bpm(5));
    EXPECT_DOUBLE_EQ(mivo_chart_bar_seconds(5), 160.0 / hz) << "four beats of 40 ticks";
    mivo_chart_header h{};
    ASSERT_TRUE(mivo_chart_header_get(5, &h));
    EXPECT_EQ(h.start_tick, 30u);
    EXPECT_EQ(h.packed, 2u);
    EXPECT_FALSE(mivo_chart_header_get(42, &h));
    EXPECT_EQ(mivo_chart_section_count(6), 0) << "an empty slot has 0 beats";
    EXPECT_EQ(mivo_chart_bpm(6), 0.0);
    EXPECT_EQ(mivo_chart_bar_seconds(6), 0.0);
    // A chart whose sections cover every beat has no tail.
    commit_chart(7, 0, 100, 6, 2, {0x0104});
    EXPECT_EQ(mivo_chart_section_count(7), 2);
    EXPECT_EQ(mivo_chart_section_beats(7, 2), 0);
    // 64 codes: the tail is section 65, the last name.
    content_builder cb;
    cb.chart(9, 0, 6400, 300, 1, {});
    for (int i = 0; i < MIVO_CHART_CODES; i++) cb.ct->chart[9].chart.codes[i] = (u16)(i % 3 << 8 | 4);
    cb.ct->chart[9].chart.code_count = MIVO_CHART_CODES;
    cb.commit();
    EXPECT_EQ(mivo_chart_section_count(9), 66);
    EXPECT_EQ(mivo_chart_section_beats(9, 65), 300 - 1 - 256);
    EXPECT_STREQ(mivo_chart_section_name(9, 65), "part 65");
    EXPECT_EQ(mivo_chart_section_start(9, 200), 257);
    EXPECT_EQ(mivo_chart_music_channel(23), 23);
    EXPECT_EQ(mivo_chart_music_channel(24), -1);
    mivo_content_unload();
    EXPECT_EQ(mivo_chart_section_count(5), 0) << "nothing without content";
    EXPECT_EQ(mivo_chart_stream_level(5, 0), -1);
}

// The section and its beat the stage scripts are told, beat by beat, against the stream's own
// walk: each section starts where the stream began it, also after a section of 0 beats (which
// the stream plays as one beat), and its first beat is beat 0 of it.
TEST(ChartStream, SectionStartsAndBeatsFollowTheWalk) {
    commit_chart(3, 0, 400, 30, 2, {0x0103, 0x0200, 0x0102, 0x0000, 0x0203});
    mivo_chart_stream st;
    mivo_chart_stream_start(&st, 3);
    std::string wrong;
    int since = -1;
    for (int i = 0; i < 20; i++) {
        const bool began = mivo_chart_stream_advance(&st, 3);
        since = began ? 0 : since + 1;
        const int s = mivo_chart_stream_section(&st, 3);
        if (began && mivo_chart_section_start(3, s) != st.beat - 1)
            wrong += " section " + std::to_string(s) + " starts at " + std::to_string(mivo_chart_section_start(3, s)) +
                     ", begun on beat " + std::to_string(st.beat - 1) + ";";
        if (since >= 0 && !st.ended && mivo_chart_stream_section_beat(&st, 3) != since)
            wrong += " beat " + std::to_string(st.beat - 1) + " is " + std::to_string(mivo_chart_stream_section_beat(&st, 3)) +
                     " of section " + std::to_string(s) + ";";
    }
    EXPECT_EQ(wrong, "");
    EXPECT_EQ(mivo_chart_section_beats(3, 4), 1) << "the 0-beat section lasts one beat";
    mivo_content_unload();
}

TEST(ChartStream, WalksTheSectionsBeatByBeat) {
    commit_chart(3, 0, 400, 16, 2, {0x0103, 0x0200, 0x0002});
    mivo_chart_stream st;
    mivo_chart_stream_start(&st, 3);
    std::string walk;
    for (int i = 0; i < 12; i++) {
        bool began = mivo_chart_stream_advance(&st, 3);
        walk += std::to_string(st.level) + (began ? "+" : st.edge ? "!" : " ") + std::to_string(st.countdown) + " ";
    }
    // Lead-in 2 + 1: the first section begins on advance 3 (beat 2, its section start); the
    // 0-beat section lasts one beat; after the last, the countdown is the chart's beats left
    // and runs down to the next report of the end.
    EXPECT_EQ(walk, "0 2 0 1 1+3 1 2 1 1 2+1 0+2 0 1 0!7 0 6 0 5 0 4 ");
    EXPECT_EQ(mivo_chart_section_start(3, 1), 2);
    EXPECT_TRUE(st.ended);
    EXPECT_EQ(mivo_chart_stream_section(&st, 3), 4);
    mivo_chart_stream_start(&st, 3);
    for (int i = 0; i < 5; i++) mivo_chart_stream_advance(&st, 3);
    EXPECT_EQ(mivo_chart_stream_section(&st, 3), 1);
    EXPECT_EQ(mivo_chart_stream_section_beat(&st, 3), 2);
    mivo_chart_stream_start(&st, 41);   // an empty slot: the end at once
    EXPECT_EQ(st.countdown, 1);
    mivo_chart_stream_advance(&st, 41);
    EXPECT_TRUE(st.ended && st.edge);
    mivo_content_unload();
}
