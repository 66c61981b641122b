// A stage's light sets from a synthetic stage's routines (compiled for the R3000; they prove the
// machinery, not the game's addresses): the tables handed to the light routine, the CPU set, the
// light blocks written by a stage that never calls it, and the cases with no set.
#include "extract/stage_lights.h"

#include "fixtures/synthetic_stage.h"
#include "game/region.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

#define NEED_STAGE() \
    if (!synthetic_stage_programs().error.empty()) GTEST_SKIP() << synthetic_stage_programs().error

struct lights_run {
    bool ok;
    mivo_lights_def set, alt;
};

lights_run extract(const std::vector<u8> &dbi, const std::vector<u8> &exe = synthetic_stage_programs().exe) {
    mivo_region_set(MIVO_REGION_PAL);
    lights_run r;
    memset(&r.alt, 0x55, sizeof r.alt);
    r.ok = mivo_extract_stage_lights(exe.data(), exe.size(), dbi.empty() ? nullptr : dbi.data(), dbi.size(), 0, &r.set,
                                     &r.alt);
    return r;
}

// What the synthetic setup hands the light routine for source s (cpu: its second tables).
struct source_tables {
    u32 bk;
    s16 lcm0, e0_0, e2_0;
};
source_tables expected(int s, bool cpu) {
    static const u32 BK[2][3] = {{0x102030, 0x405060, 0x708090}, {0x112131, 0x415161, 0x718191}};
    const int lcm = 16 * s, e = 12 * s;
    return cpu ? source_tables{BK[1][s], (s16)(lcm * 41 - 900), (s16)(e * 7 - 90), (s16)((e + 8) * 7 - 90)}
               : source_tables{BK[0][s], (s16)(lcm * 37 - 700), (s16)(e * 5 - 60), (s16)((e + 8) * 5 - 60)};
}

void expect_set(const mivo_lights_def &set, bool cpu) {
    ASSERT_TRUE(set.present);
    static const int SOURCE[3] = {1, 2, 0};
    for (int l = 0; l < 3; l++) {
        const source_tables t = expected(SOURCE[l], cpu);
        const mivo_light_def &d = set.light[l];
        EXPECT_EQ(d.has_dir, 0);
        EXPECT_EQ(d.bk[0] | d.bk[1] << 8 | d.bk[2] << 16, (int)t.bk) << "light " << l;
        EXPECT_EQ(d.lcm[0], t.lcm0) << "light " << l;
        EXPECT_EQ(d.e0[0], t.e0_0) << "light " << l;
        EXPECT_EQ(d.e2[0], t.e2_0) << "light " << l;
    }
}

TEST(StageLights, TakesTheTablesHandedToTheLightRoutine) {
    NEED_STAGE();
    const synthetic_stage &s = synthetic_stage_programs();
    lights_run r = extract(s.overlay());
    ASSERT_TRUE(r.ok);
    expect_set(r.set, false);
    expect_set(r.alt, true);

    stage_plan same;
    same.alt_same = 1;
    r = extract(s.overlay(same));
    ASSERT_TRUE(r.ok);
    expect_set(r.set, false);
    EXPECT_FALSE(r.alt.present) << "a CPU set equal to the normal one is no alternate";
}

TEST(StageLights, FallsBackToTheBlocksTheRoutinesWrite) {
    NEED_STAGE();
    const synthetic_stage &s = synthetic_stage_programs();
    stage_plan blocks;
    blocks.lights = 1;
    lights_run r = extract(s.overlay(blocks));
    ASSERT_TRUE(r.ok);
    ASSERT_TRUE(r.set.present);
    EXPECT_FALSE(r.alt.present) << "both runs see the same blocks";
    const mivo_light_def &p1 = r.set.light[0], &p2 = r.set.light[1], &stage = r.set.light[2];
    for (const mivo_light_def *d : {&p1, &p2, &stage}) EXPECT_EQ(d->has_dir, 1);
    // The stage's block: defaults, then the frame routine's two words.
    EXPECT_EQ(stage.dir[0], 1);
    EXPECT_EQ(stage.dir[1], 2);
    EXPECT_EQ(stage.dir[4], 4096) << "the default direction matrix";
    EXPECT_EQ(stage.lcm[0], 0x0BBB);
    EXPECT_EQ(stage.lcm[1], 0x0AAA);
    EXPECT_EQ(stage.lcm[2], 13) << "the stage's default colour matrix";
    EXPECT_EQ(stage.bk[0], 0x30);
    EXPECT_EQ(stage.bk[2], 0x30);
    // Player 1's block is light 1 of the set, player 2's light 2.
    EXPECT_EQ(p1.lcm[2], 0x0DDD);
    EXPECT_EQ(p1.lcm[3], 0x0CCC);
    EXPECT_EQ(p1.lcm[0], 1) << "the dancers' default colour matrix";
    EXPECT_EQ(p1.bk[1], 0x48);
    EXPECT_EQ(p2.dir[2], 3);
    EXPECT_EQ(p2.dir[3], -2);
    EXPECT_EQ(p2.lcm[8], 9);
    EXPECT_EQ(p2.bk[0], 0x48);

    // Without the back colours' addiu the blocks are not trusted; a stage that does neither has none.
    std::vector<u8> exe = s.exe;
    exe_put32(exe, 0x8003A7DC, 0x3C040030);  // lui, not addiu
    stage_plan neither;
    neither.lights = 2;
    for (const stage_plan &p : {blocks, neither}) {
        r = extract(s.overlay(p), exe);
        EXPECT_FALSE(r.ok);
        EXPECT_FALSE(r.set.present);
        EXPECT_FALSE(r.alt.present);
    }
    r = extract({});
    EXPECT_FALSE(r.ok) << "no overlay";
    EXPECT_FALSE(r.alt.present);
}

}  // namespace
