// The shared UTF-8 checks: the length of a well-formed sequence, and a cut that never splits a
// character.
#include "util/utf8.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

TEST(Utf8, ValidLengthCountsOnlyTheBytesGiven) {
    const u8 kana[] = {0xE3, 0x81, 0x82};
    EXPECT_EQ(mivo_utf8_valid_len(kana, 3), 3);
    EXPECT_EQ(mivo_utf8_valid_len(kana, 2), 0) << "a sequence past the bytes given is not whole";
    EXPECT_EQ(mivo_utf8_valid_len(kana, 0), 0);
    EXPECT_TRUE(mivo_utf8_continuation(0x80) && mivo_utf8_continuation(0xBF));
    EXPECT_FALSE(mivo_utf8_continuation(0x7F) || mivo_utf8_continuation(0xC0));
}

TEST(Utf8, CutNeverSplitsACharacter) {
    struct row {
        const char *s;
        size_t max, want;
    } rows[] = {
        {"abc", 2, 2},
        {"a\xC3\xA9", 2, 1},           // é would be split: left out whole
        {"a\xC3\xA9", 3, 3},
        {"\xE3\x81\x82\xE3\x81\x84", 5, 3},
        {"a\x80" "b", 2, 2},           // a stray continuation stands alone
        {"a\xFF" "b", 2, 1},           // a byte that may lead past the cut is left out
        {"a\xF0\x9F\x98\x80", 4, 1},
        {"ab", 9, 2},                  // stops at the terminator
    };
    for (const row &r : rows) EXPECT_EQ(mivo_utf8_cut(r.s, r.max), r.want) << r.s << " at " << r.max;
}
