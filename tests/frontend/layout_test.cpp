// Layout keys as the front end reads them: values by index, the edition's variant first, missing
// keys as zeros (or null), over-long keys and values cut to their limits.
#include "fe_fixture.h"
#include "game/region.h"

#include <gtest/gtest.h>

TEST(Layout, KeysVariantsAndMissingKeys) {
    fe_scripts scripts("[menu]\nrows_end = 120\nrows_end@ntsc = 140\nwide = 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 "
                       "18\nbig = 99999 -99999\n[odd]\nword = abc\n");
    mivo_region_set(MIVO_REGION_PAL);
    EXPECT_EQ(mivo_lay_i("menu.rows_end", 0), 120);
    mivo_data_files_reset();
    mivo_region_set(MIVO_REGION_NTSC_U);
    EXPECT_EQ(mivo_lay_i("menu.rows_end", 0), 140) << "the edition's variant wins";
    mivo_region_set(MIVO_REGION_PAL);
    int n = -1;
    const s16 *v = mivo_lay("menu.wide", &n);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(n, MIVO_LAY_VALUES_MAX);
    EXPECT_EQ(v[15], 16);
    EXPECT_EQ(mivo_lay_i("menu.wide", 16), 0);
    EXPECT_EQ(mivo_lay_i("menu.big", 0), 32767);
    EXPECT_EQ(mivo_lay_i("menu.big", 1), -32768);
    for (const char *key : {"menu.none", "none.key", "nodot", "odd.word", ".x", "menu.", ""}) {
        EXPECT_EQ(mivo_lay_quiet(key, &n), nullptr) << key;
        EXPECT_EQ(n, 0);
        const s16 *z = mivo_layv(key);
        for (int i = 0; i < MIVO_LAY_VALUES_MAX; i++) EXPECT_EQ(z[i], 0);
    }
    std::string longkey(80, 'k');
    EXPECT_EQ(mivo_lay_i(longkey.c_str(), 0), 0);
    EXPECT_EQ(mivo_lay_i(nullptr, 0), 0);
    EXPECT_EQ(mivo_data_file("no_such_file"), nullptr);
    EXPECT_NE(mivo_data_file("layout"), nullptr);
}
