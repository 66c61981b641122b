// Data languages, text choices and the mapping of disc paths by language and by an edition's
// alias table.
#include "format/lang.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The rows cover two kinds of match. A row ending in a slash replaces the leading folder and keeps
// the rest, so "STAGEE/ST_ZEFA.DFS" becomes "STAGE/ST_ZEFA.DFS"; a row with a file name must equal
// the whole path.
const mivo_path_alias JA[] = {
    {"PLAYER1E/", "PLAYER1/"},
    {"PLAYER3E/", "PLAYER3/"},
    {"STAGEE/", "STAGE/"},
    {"DFS1/G_COMM_E.DFS", "DFS1/G_COMMON.DFS"},
    {"DFS1/JOCYUS_E.DFS", "DFS1/JOCYUSEP.DFS"},
    {"DFS1/PRACTI_E.DFS", "DFS1/PRACTICE.DFS"},
    {"DFS1/SELECT_E.BPE", "DFS1/SELECT.BPE"},
};

// The language, text choice and alias table are set through calls that take no handle, so they
// outlive a test. Resetting on both sides keeps one test's choice out of the next.
struct Lang : ::testing::Test {
    void SetUp() override { reset(); }
    void TearDown() override { reset(); }
    static void reset() {
        mivo_lang_choose(0);
        mivo_lang_set_unlocalised(nullptr, 0);
    }
    // The mapped path, and whether the buffer was used.
    static std::string map(const char *path, bool *in_buf = nullptr, size_t n = 300) {
        // n is the size reported to the mapper. It may be smaller than buf, to act out a short
        // buffer, but must not exceed 300.
        char buf[300];
        const char *r = mivo_lang_path(buf, n, path);
        // The result may point into buf, so the return below copies it into a string before buf
        // goes out of scope.
        if (in_buf) *in_buf = r == buf;
        return r;
    }
};

TEST_F(Lang, ChoicesAndLanguages) {
    EXPECT_EQ(mivo_lang(), 0);
    EXPECT_EQ(mivo_lang_letter(), 'E');
    mivo_lang_choose(5);
    EXPECT_EQ(mivo_lang(), 0);
    EXPECT_EQ(mivo_lang_text(), 5);
    EXPECT_EQ(mivo_lang_text_letter(), 'J');
    mivo_lang_set(2);  // Japanese text keeps its choice; only the data changes
    EXPECT_EQ(mivo_lang(), 2);
    EXPECT_EQ(mivo_lang_letter(), 'G');
    EXPECT_EQ(mivo_lang_text(), 5);
    mivo_lang_choose(3);
    EXPECT_EQ(mivo_lang(), 3);
    EXPECT_EQ(mivo_lang_text(), 3);
    // Unlike the Japanese text above, text 3 follows the data language, here to 4.
    mivo_lang_set(4);
    EXPECT_EQ(mivo_lang_text(), 4);
    mivo_lang_set(9);
    EXPECT_EQ(mivo_lang(), 0);
    EXPECT_EQ(mivo_lang_text(), 0);
    // Choosing 4 first makes the fallback visible: without it, 0 would already be in place from
    // the check above.
    mivo_lang_choose(4);
    mivo_lang_choose(6);
    EXPECT_EQ(mivo_lang(), 0);
    EXPECT_EQ(mivo_lang_text(), 0);
}

TEST_F(Lang, DisplayNames) {
    EXPECT_STREQ(mivo_lang_name(0), "ENGLISH");
    EXPECT_STREQ(mivo_lang_name(1), "FRANC|AIS");
    EXPECT_STREQ(mivo_lang_name(4), "ESPAN{OL");
    EXPECT_STREQ(mivo_lang_name(5), "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E");
    EXPECT_STREQ(mivo_lang_name(6), "ENGLISH");
    EXPECT_STREQ(mivo_lang_name(-1), "ENGLISH");
}

TEST_F(Lang, PathsByLanguage) {
    EXPECT_EQ(mivo_lang_path(nullptr, 0, nullptr), nullptr);
    // Starts as the opposite of what is expected, so the check proves that map wrote it.
    bool in_buf = true;
    EXPECT_EQ(map("STAGEE/ST_ZEFA.DFS", &in_buf), "STAGEE/ST_ZEFA.DFS");
    EXPECT_FALSE(in_buf) << "English maps nothing";

    mivo_lang_set(1);
    struct {
        const char *path, *want;
    } cases[] = {
        {"STAGEE/ST_ZEFA.DFS", "STAGEF/ST_ZEFA.DFS"},
        {"DFS1/G_COMM_E.DFS", "DFS1/G_COMM_F.DFS"},
        {"DFS1/SELECT_E.BPE", "DFS1/SELECT_F.BPE"},
        {"DFS1/E.DFS", "DFS1/E.DFS"},          // shorter than 12
        {"DFS1/X_E.DFS", "DFS1/X_F.DFS"},      // exactly 12
        {"DFS1/G_COMM.DFS", "DFS1/G_COMM.DFS"},
        {"PLAYER1E/P_ZEFAA1.DFS", "PLAYER1F/P_ZEFAA1.DFS"},
        {"PLAYER3E/P_X.DFS", "PLAYER3F/P_X.DFS"},
        {"PLAYER2/P_X.DFS", "PLAYER2/P_X.DFS"},
        {"SYSTEM.CNF", "SYSTEM.CNF"},
    };
    for (const auto &c : cases) EXPECT_EQ(map(c.path), c.want) << c.path;
    // The path has 18 characters and needs 19 bytes with its terminator, so 18 is the largest size
    // that fails.
    EXPECT_EQ(map("STAGEE/ST_ZEFA.DFS", &in_buf, 18), "STAGEE/ST_ZEFA.DFS") << "a buffer too small maps nothing";
    EXPECT_FALSE(in_buf);
    EXPECT_EQ(map("STAGEE/ST_ZEFA.DFS", &in_buf, 19), "STAGEF/ST_ZEFA.DFS");
    EXPECT_TRUE(in_buf);
}

TEST_F(Lang, PathsByAlias) {
    mivo_lang_set(2);  // no part while aliases are installed
    mivo_lang_set_unlocalised(JA, 7);
    bool in_buf = false;
    struct {
        const char *path, *want;
    } cases[] = {
        {"PLAYER1E/P_X.DFS", "PLAYER1/P_X.DFS"},
        {"DFS1/SELECT_E.BPE", "DFS1/SELECT.BPE"},
        {"DFS1/G_COMM_E.DFS", "DFS1/G_COMMON.DFS"},
        {"STAGEE/ST_ZEFA.DFS", "STAGE/ST_ZEFA.DFS"},
        {"dfs1/x.dfs", "DFS1/X.DFS"},
        {"DFS1/G_COMM_E.DFS.BAK", "DFS1/G_COMM_E.DFS.BAK"},  // whole-path rows match whole paths only
        {"PLAYER1E/p_x.dfs", "PLAYER1/p_x.dfs"},              // the rest after an alias stays as it is
    };
    for (const auto &c : cases) EXPECT_EQ(map(c.path), c.want) << c.path;
    EXPECT_EQ(map("SYSTEM.CNF", &in_buf), "SYSTEM.CNF");
    EXPECT_FALSE(in_buf) << "an upper-case path is not copied";
    // The size that counts is the mapped path's: "PLAYER1/P_X.DFS" has 15 characters and fits in
    // 16 bytes, although the longer original would not.
    EXPECT_EQ(map("PLAYER1E/P_X.DFS", &in_buf, 15), "PLAYER1E/P_X.DFS") << "an alias that does not fit";
    EXPECT_FALSE(in_buf);
    EXPECT_EQ(map("PLAYER1E/P_X.DFS", &in_buf, 16), "PLAYER1/P_X.DFS");
    EXPECT_TRUE(in_buf);

    // A null table clears the aliases whatever the count says. Language 2, set at the top, is
    // still in force and gives the G.
    mivo_lang_set_unlocalised(nullptr, 7);
    EXPECT_EQ(map("STAGEE/ST_ZEFA.DFS"), "STAGEG/ST_ZEFA.DFS") << "cleared: the language maps again";
}

}  // namespace
