// The edition tables, the exact vertical-blank rates and the current edition.
#include "game/region.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Every test starts and ends on PAL, the process default.
struct Region : ::testing::Test {
    void SetUp() override { mivo_region_set(MIVO_REGION_PAL); }
    void TearDown() override { mivo_region_set(MIVO_REGION_PAL); }
};

}  // namespace

TEST_F(Region, EditionTables) {
    // The name and the executable both serve as keys for mivo_region_by_name, so each row is
    // checked in both directions.
    struct edition_case {
        mivo_region r;
        const char *name;
        const char *exe;
        double vblank;  // the rate as the console's video clock gives it
        int hz;
        bool ntsc;
    } cases[] = {
        {MIVO_REGION_PAL, "PAL", "DISC_100.01", 49.746817156684905, 50, false},
        {MIVO_REGION_NTSC_U, "NTSC-U", "DISC_200.02", 59.81733341206013, 60, true},
        {MIVO_REGION_JA, "JA", "DISC_300.03", 59.81733341206013, 60, true},
    };
    for (const edition_case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_STREQ(mivo_region_name(c.r), c.name);
        EXPECT_STREQ(mivo_region_exe_name(c.r), c.exe);
        EXPECT_EQ(mivo_region_by_name(c.name), c.r);
        EXPECT_EQ(mivo_region_by_name(c.exe), c.r);
        // A tolerance, because the expected rate is a decimal literal. The comparisons without one
        // below set a computed rate against the same computation.
        EXPECT_NEAR(mivo_region_vblank_hz_of(c.r), c.vblank, 1e-12);
        mivo_region_set(c.r);
        EXPECT_EQ(mivo_region_get(), c.r);
        // The whole number is the nominal rate, 50 or 60. Timing that has to keep step with the
        // console needs the exact one.
        EXPECT_EQ(mivo_region_hz(), c.hz);
        EXPECT_EQ(mivo_region_is_ntsc(), c.ntsc);
        EXPECT_EQ(mivo_region_vblank_hz(), mivo_region_vblank_hz_of(c.r));
    }
    // A frame is 3406 * 314 = 1069484 clocks, which gives about 49.7468 Hz. Any step done in
    // single precision would break the equality.
    EXPECT_EQ(mivo_region_vblank_hz_of(MIVO_REGION_PAL), 53203425.0 / (3406.0 * 314.0))
        << "the rate is the clock over the frame's clocks, in double precision";
}

TEST_F(Region, UnknownEditionsReadAsPal) {
    for (mivo_region r : {3, 7, -1}) {
        SCOPED_TRACE(r);
        EXPECT_STREQ(mivo_region_name(r), "PAL");
        EXPECT_STREQ(mivo_region_exe_name(r), "DISC_100.01");
        EXPECT_EQ(mivo_region_vblank_hz_of(r), mivo_region_vblank_hz_of(MIVO_REGION_PAL));
        // Starting from JA shows that an unknown edition really switches to PAL and is not just
        // ignored, which would leave JA in place.
        mivo_region_set(MIVO_REGION_JA);
        mivo_region_set(r);
        EXPECT_EQ(mivo_region_get(), MIVO_REGION_PAL);
    }
    // The case must match, and the ;1 suffix is not stripped here, although detection on a disc
    // accepts names that carry it.
    for (const char *name : {"pal", "DISC_100.01;1", "", "NTSC"})
        EXPECT_EQ(mivo_region_by_name(name), MIVO_REGION_COUNT) << name << ": exact names only";
    EXPECT_EQ(mivo_region_by_name(nullptr), MIVO_REGION_COUNT);
}

TEST_F(Region, TraitsFollowTheCurrentEdition) {
    // This pointer is used again at the end, after two changes of edition, so it must go on
    // pointing at PAL's traits.
    const mivo_edition *pal = mivo_edition_get();
    EXPECT_EQ(pal->art, MIVO_ART_INTL);
    EXPECT_TRUE(pal->lang_tables);
    EXPECT_EQ(pal->logos, 5);
    EXPECT_EQ(pal->menu_song, 30);
    EXPECT_EQ(pal->select_song, 31);
    EXPECT_FALSE(pal->confirm_circle);
    EXPECT_TRUE(pal->late_move_armed);
    EXPECT_EQ(pal->xa_songs, 40);
    EXPECT_EQ(pal->path_alias, nullptr);
    EXPECT_EQ(pal->path_alias_count, 0);

    mivo_region_set(MIVO_REGION_JA);
    const mivo_edition *ja = mivo_edition_get();
    EXPECT_EQ(ja->art, MIVO_ART_JA);
    EXPECT_FALSE(ja->lang_tables);
    EXPECT_EQ(ja->miss_x, 108);
    EXPECT_EQ(ja->logos, 4);
    EXPECT_EQ(ja->menu_song, 28);
    EXPECT_EQ(ja->select_song, 29);
    EXPECT_TRUE(ja->confirm_circle);
    EXPECT_FALSE(ja->late_move_armed);
    EXPECT_EQ(ja->credits_tick_div, 2);
    EXPECT_EQ(ja->option_page0_rows, 3);
    EXPECT_EQ(ja->xa_songs, 32);
    // ASSERT, because the lines below index the table up to entry 6.
    ASSERT_EQ(ja->path_alias_count, 7);
    // The trailing slash makes this an alias for a directory, so it covers the files below it;
    // entry 3 stands for a single file.
    EXPECT_STREQ(ja->path_alias[0].english, "PLAYER1E/");
    EXPECT_STREQ(ja->path_alias[0].name, "PLAYER1/");
    EXPECT_STREQ(ja->path_alias[3].english, "DFS1/G_COMM_E.DFS");
    EXPECT_STREQ(ja->path_alias[3].name, "DFS1/G_COMMON.DFS");
    EXPECT_STREQ(ja->path_alias[6].name, "DFS1/SELECT.BPE");

    mivo_region_set(MIVO_REGION_NTSC_U);
    // A comparison of raw bytes, so pointer members must hold the same address; equal text behind
    // different pointers would not pass.
    EXPECT_EQ(memcmp(mivo_edition_get(), pal, sizeof *pal), 0) << "NTSC-U has PAL's traits";
}
