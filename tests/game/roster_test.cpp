// The roster: codes by id, the count, lookups and selectors.
#include "game/roster.h"

#include <gtest/gtest.h>

namespace {

// The codes live in one process-wide table. Setting a null code empties an id, so clearing walks
// through all of them.
struct Roster : ::testing::Test {
    void SetUp() override { clear(); }
    void TearDown() override { clear(); }
    static void clear() {
        for (int i = 0; i < MIVO_ROSTER_IDS; i++) mivo_roster_set_code(i, nullptr);
    }
};

TEST_F(Roster, CodesAndTheCount) {
    EXPECT_EQ(mivo_roster_count(), 0);
    mivo_roster_set_code(5, "ZEFA");
    // The count is the highest id in use plus one, not the number of codes: id 5 alone gives 6,
    // and gaps such as id 3 are included.
    EXPECT_EQ(mivo_roster_count(), 6);
    EXPECT_FALSE(mivo_roster_has(3));
    EXPECT_TRUE(mivo_roster_has(5));
    EXPECT_EQ(mivo_roster_id("ZEFA"), 5);
    EXPECT_EQ(mivo_roster_id("KID"), -1);
    EXPECT_EQ(mivo_roster_id(nullptr), -1);
    mivo_roster_set_code(2, "ZEFA");
    EXPECT_EQ(mivo_roster_id("ZEFA"), 2) << "the lowest id";
    mivo_roster_set_code(2, "");
    mivo_roster_set_code(5, "");
    EXPECT_EQ(mivo_roster_count(), 0) << "the empty text again";
    mivo_roster_set_code(63, "LONGCODE9");
    EXPECT_STREQ(mivo_roster_codes_store[63], "LONGCOD") << "cut to 7 characters";
    EXPECT_EQ(mivo_roster_count(), 64);
    // Lookups compare with the code as stored, after the cut.
    EXPECT_EQ(mivo_roster_id("LONGCOD"), 63);
    // Ids outside 0 to 63 are ignored.
    mivo_roster_set_code(64, "X");
    mivo_roster_set_code(-1, "X");
    EXPECT_FALSE(mivo_roster_has(64));
    EXPECT_FALSE(mivo_roster_has(-1));
    mivo_roster_set_code(63, nullptr);
    EXPECT_EQ(mivo_roster_count(), 0);
}

TEST_F(Roster, Selectors) {
    EXPECT_EQ(mivo_roster_selector(3, 0), 3);
    EXPECT_EQ(mivo_roster_selector(3, 1), 19);
    // The second argument sets one flag worth 16, whether it is 1 or 7. The result is 21, not 21 +
    // 16 = 37.
    EXPECT_EQ(mivo_roster_selector(21, 7), 16 | 5);
}

}  // namespace
