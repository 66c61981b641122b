// The one reading of UTF-8: well-formed sequences decode, every other byte stands for itself,
// and a cut never splits a character.
#include "util/utf8.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

std::vector<u32> decode(const char *s) {
    std::vector<u32> out;
    while (*s) out.push_back(mivo_utf8_next(s));
    return out;
}

}  // namespace

TEST(Utf8, WellFormedDecodesAndAnythingElseStandsForItsBytes) {
    struct row {
        const char *what;
        const char *s;
        std::vector<u32> cps;
    } rows[] = {
        {"ASCII", "Ab", {'A', 'b'}},
        {"two bytes", "\xC3\xA9", {0xE9}},
        {"three bytes", "\xE3\x81\x82", {0x3042}},
        {"four bytes", "\xF0\x9F\x98\x80", {0x1F600}},
        {"the last code point", "\xF4\x8F\xBF\xBF", {0x10FFFF}},
        {"an overlong slash", "\xC0\xAF", {0xC0, 0xAF}},
        {"an overlong three-byte form", "\xE0\x80\xAF", {0xE0, 0x80, 0xAF}},
        {"an overlong four-byte form", "\xF0\x80\x80\xAF", {0xF0, 0x80, 0x80, 0xAF}},
        {"a surrogate", "\xED\xA0\x80", {0xED, 0xA0, 0x80}},
        {"above U+10FFFF", "\xF4\x90\x80\x80", {0xF4, 0x90, 0x80, 0x80}},
        {"a lead byte never used", "\xF8\x88\x80\x80\x80", {0xF8, 0x88, 0x80, 0x80, 0x80}},
        {"a stray continuation", "\x80" "A", {0x80, 'A'}},
        {"cut short by a letter", "\xE3\x81" "A", {0xE3, 0x81, 'A'}},
        {"cut short by the end", "x\xE3\x81", {'x', 0xE3, 0x81}},
        {"a lone lead byte", "\xC3", {0xC3}},
    };
    for (const row &r : rows) EXPECT_EQ(decode(r.s), r.cps) << r.what;
}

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
