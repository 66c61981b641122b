// The roster: codes by id, the count, lookups and selectors.
#include "script/roster.h"

#include "script/content.h"

#include <gtest/gtest.h>

namespace {

// The roster's codes are shared by the whole process, so the fixture clears the ids before and
// after a test; a code left behind would otherwise raise the next test's count. A null code
// empties an id, as the empty text does.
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
    // The count is the highest id in use plus one, holes included: a single code at id 5 gives 6.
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
    EXPECT_EQ(mivo_roster_id("LONGCOD"), 63);
    // Ids outside 0 .. 63 are ignored: once id 63 is cleared below, the count is back at 0.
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
    // The second argument counts as zero or not: 7 adds the same 16 as 1 does, and 21, which
    // already holds that 16, stays 21.
    EXPECT_EQ(mivo_roster_selector(21, 7), 16 | 5);
}

TEST_F(Roster, PathsComeFromTheLoadedContent) {
    char out[64] = "untouched";
    // This has to run before the commit below. The refused call leaves the buffer as it was.
    EXPECT_FALSE(mivo_roster_path(out, sizeof out, 0, 0, 0, true)) << "no content loaded yet";
    EXPECT_STREQ(out, "untouched");

    static mivo_content staged;  // large; kept off the stack
    staged = mivo_content{};
    mivo_char_def &d = staged.character[3];
    // Paths are indexed by costume, then side: texture[1][0] is what side 0 in costume 1 gets
    // below.
    snprintf(d.texture[1][0], sizeof d.texture[1][0], "PLAYER1E/ZEFA_B1.TIM");
    snprintf(d.mesh[0][1], sizeof d.mesh[0][1], "PLAYER1E/ZEFA_A2.TMD");
    u32 generation = mivo_content_generation();
    mivo_content_commit(&staged);
    EXPECT_EQ(mivo_content_generation(), generation + 1);

    struct path_case {
        int id, side, costume;
        bool texture;
        const char *expect;  // null: false
    } cases[] = {
        {3, 0, 1, true, "PLAYER1E/ZEFA_B1.TIM"},
        {3, 0, 7, true, "PLAYER1E/ZEFA_B1.TIM"},  // any costume but 0 is B
        {3, 1, 0, false, "PLAYER1E/ZEFA_A2.TMD"},
        {3, 5, 0, false, "PLAYER1E/ZEFA_A2.TMD"},  // any side but 0 is player 2
        {3, 0, 0, true, nullptr},                  // empty path
        {64, 0, 1, true, nullptr},
        {-1, 0, 1, true, nullptr},
    };
    for (const path_case &c : cases) {
        char buf[64] = "";
        bool ok = mivo_roster_path(buf, sizeof buf, c.id, c.side, c.costume, c.texture);
        EXPECT_EQ(ok, c.expect != nullptr) << c.id << " " << c.side << " " << c.costume;
        if (c.expect) {
            EXPECT_STREQ(buf, c.expect);
        }
    }
    // The path needs 20 characters and a terminator, so 8 bytes cannot hold it.
    char small[8];
    EXPECT_FALSE(mivo_roster_path(small, sizeof small, 3, 0, 1, true)) << "a path that does not fit";
    EXPECT_FALSE(mivo_roster_path(nullptr, 10, 3, 0, 1, true));
}

}  // namespace
