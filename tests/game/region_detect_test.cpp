// Detecting the edition: SYSTEM.CNF's BOOT line, boot executables in a disc folder or a pack
// (with ISO 9660 ";1" names), the path aliases that come with the Japanese edition and the
// languages each edition has.
#include "game/region.h"

#include "fixtures/synthetic_disc.h"
#include "fixtures/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

// The current edition and language are process-wide, so a test that opened a disc would leave its
// edition to the next one. Both are put back before and after each test. The detector is installed
// first because the tests expect mivo_assets_open to run it.
struct Detect : ::testing::Test {
    temp_dir tmp;
    void SetUp() override {
        mivo_region_install_detector();
        reset();
    }
    void TearDown() override { reset(); }
    static void reset() {
        // Detecting with no assets is the way back to PAL with nothing detected.
        mivo_region_detect(nullptr);
        mivo_lang_choose(0);
    }
    // A disc folder holding just these empty-bodied files.
    std::string folder_with(const std::vector<std::string> &names, const std::string &dir = "disc") {
        std::string root = tmp.file(dir);
        std::filesystem::create_directories(root);
        // EXPECT rather than ASSERT, since ASSERT returns without a value and cannot be used in a
        // function that returns a string.
        for (const std::string &n : names) EXPECT_TRUE(write_text(root + "/" + n, "x"));
        return root;
    }
};

TEST_F(Detect, SystemCnf) {
    // MIVO_REGION_COUNT means no edition. A good line allows blanks around the equals sign, at
    // most one backslash after cdrom: and nothing but blanks after ;1. The first BOOT line
    // decides: a bad one is not made up for by a good one below it, while BOOT2 is a different key
    // and is passed over.
    struct {
        const char *text;
        mivo_region want;
    } cases[] = {
        {"BOOT = cdrom:\\DISC_200.02;1\r\nTCB = 4\r\n", MIVO_REGION_NTSC_U},
        {"BOOT=cdrom:DISC_100.01;1   \t\n", MIVO_REGION_PAL},
        {"  \tBOOT\t=\tcdrom:\\DISC_300.03;1", MIVO_REGION_JA},
        {"BOOT = cdrom0:\\DISC_100.01;1\n", MIVO_REGION_COUNT},
        {"BOOT = cdrom:\\DISC_100.01\n", MIVO_REGION_COUNT},
        {"BOOT = cdrom:\\\\DISC_100.01;1\n", MIVO_REGION_COUNT},
        {"BOOT = cdrom:\\DISC_100.01;1x\n", MIVO_REGION_COUNT},
        {"BOOT = cdrom:\\DISC_400.04;1\n", MIVO_REGION_COUNT},
        {"BOOT = cdrom:\n", MIVO_REGION_COUNT},
        {"BOOT2 = cdrom:\\DISC_100.01;1\nBOOT = cdrom:\\DISC_300.03;1\n", MIVO_REGION_JA},
        {"BOOT = nonsense\nBOOT = cdrom:\\DISC_100.01;1\n", MIVO_REGION_COUNT},
        {"TCB = 4\nEVENT = 10\n", MIVO_REGION_COUNT},
        {"", MIVO_REGION_COUNT},
        {"\rBOOT = cdrom:\\DISC_300.03;1\r", MIVO_REGION_JA},
    };
    for (const auto &c : cases)
        EXPECT_EQ(mivo_region_from_system_cnf(c.text, strlen(c.text)), c.want) << c.text;
    EXPECT_EQ(mivo_region_from_system_cnf(nullptr, 10), MIVO_REGION_COUNT);
    // One byte short, the text ends in a semicolon, although the 1 is still there in memory. A
    // parser that ran on to the terminator would answer PAL.
    const char *cut = "BOOT = cdrom:\\DISC_100.01;1";
    EXPECT_EQ(mivo_region_from_system_cnf(cut, strlen(cut) - 1), MIVO_REGION_COUNT) << "the length bounds the text";
    EXPECT_EQ(mivo_region_from_system_cnf(system_cnf("DISC_300.03").c_str(), system_cnf("DISC_300.03").size()),
              MIVO_REGION_JA);
}

TEST_F(Detect, BootExecutablesInAFolder) {
    // With two executables present the answer follows the edition, not the order of the names: PAL
    // wins over JA even when listed second, and NTSC-U wins over JA. The SYSTEM.CNF here holds
    // just an x and names no disc, so PAL is a fallback, which the detected flag tells apart from
    // a PAL disc that was found.
    struct {
        std::vector<std::string> names;
        mivo_region want;
        bool detected;
    } cases[] = {
        {{"DISC_100.01"}, MIVO_REGION_PAL, true},
        {{"DISC_200.02"}, MIVO_REGION_NTSC_U, true},
        {{"DISC_300.03;1"}, MIVO_REGION_JA, true},
        {{"DISC_200.02;1", "DISC_300.03"}, MIVO_REGION_NTSC_U, true},
        {{"DISC_300.03", "DISC_100.01;1"}, MIVO_REGION_PAL, true},
        {{"SYSTEM.CNF"}, MIVO_REGION_PAL, false},
        // A disc mounted without its Rock Ridge names reads in lower case.
        {{"disc_200.02"}, MIVO_REGION_NTSC_U, true},
        {{"disc_300.03;1"}, MIVO_REGION_JA, true},
    };
    int n = 0;
    for (const auto &c : cases) {
        // A new folder for each case, d0, d1 and so on, keeps the executables of earlier cases out
        // of the search.
        std::string root = folder_with(c.names, "d" + std::to_string(n++));
        mivo_assets *a = mivo_assets_open(root.c_str());
        ASSERT_NE(a, nullptr);
        // No detection is asked for here: opening the assets has already set the edition.
        EXPECT_EQ(mivo_region_get(), c.want) << c.names[0];
        EXPECT_EQ(mivo_region_detected(), c.detected) << c.names[0];
        EXPECT_EQ(mivo_region_detect(a), c.want) << "detecting again";
        mivo_assets_close(a);
    }
    // The last case left JA detected, so this shows both the edition and the flag being cleared.
    EXPECT_EQ(mivo_region_detect(nullptr), MIVO_REGION_PAL);
    EXPECT_FALSE(mivo_region_detected());
}

TEST_F(Detect, TheJapaneseDiscBringsItsSpellings) {
    synthetic_disc d = make_synthetic_disc({.edition = MIVO_REGION_JA, .version_suffix = true});
    std::string root = tmp.file("ja");
    ASSERT_TRUE(write_disc_folder(d, root));
    mivo_lang_set(2);  // the Japanese disc has one language: its spellings win
    mivo_assets *a = mivo_assets_open(root.c_str());
    ASSERT_EQ(mivo_region_get(), MIVO_REGION_JA);
    EXPECT_TRUE(mivo_region_detected());
    EXPECT_EQ(mivo_edition_get()->path_alias_count, 7);
    // P_ZEFAA1.DFS is reached through an alias for its directory, PLAYER1E/ to PLAYER1/, and
    // G_COMM_E.DFS through an alias for the whole path.
    for (const char *pal : {"DFS1/G_COMM_E.DFS", "DFS1/SELECT_E.BPE", "STAGEE/ST_ZEFA.DFS", "PLAYER1E/P_ZEFAA1.DFS"})
        EXPECT_NE(mivo_assets_archive(a, pal), nullptr) << pal;
    EXPECT_NE(mivo_assets_file(a, "system.cnf", nullptr), nullptr) << "names are upper case on that disc";
    mivo_assets_close(a);

    // The same disc in a pack.
    std::string pack = tmp.file("ja.mivopak");
    ASSERT_TRUE(write_disc_pack(d, pack));
    // Without this the JA read below could be left over from the folder opened before.
    mivo_region_set(MIVO_REGION_PAL);
    a = mivo_assets_open_pack_file(pack.c_str());
    EXPECT_EQ(mivo_region_get(), MIVO_REGION_JA);
    EXPECT_NE(mivo_assets_archive(a, "DFS1/G_COMM_E.DFS"), nullptr);
    mivo_assets_close(a);

    // Back on a PAL disc the aliases are gone and the language maps again.
    synthetic_disc pal = make_synthetic_disc({.langs = "EG"});
    ASSERT_TRUE(write_disc_folder(pal, tmp.file("pal")));
    a = mivo_assets_open(tmp.file("pal").c_str());
    EXPECT_EQ(mivo_region_get(), MIVO_REGION_PAL);
    // Language 2 from the start of the test is still in force, so the English path now leads to
    // the G archive, whose entry 7 names its language.
    mivo_archive *ar = mivo_assets_archive(a, "DFS1/G_COMM_E.DFS");
    u32 n = 0;
    const u8 *raw = mivo_archive_raw(ar, 7, &n);
    ASSERT_NE(raw, nullptr);
    EXPECT_EQ(std::string((const char *)raw, n), "LANGUAGE G");
    mivo_assets_close(a);
}

TEST_F(Detect, LanguagesOfEachEdition) {
    for (int r = 0; r < MIVO_REGION_COUNT; r++) {
        mivo_region_set(r);
        // The values -1 and 5 lie just outside the languages 0 to 4, so both bounds are tried.
        for (int l = -1; l <= 5; l++) {
            bool want = l >= 0 && l <= 4 && (r != MIVO_REGION_JA || l == 0);
            EXPECT_EQ(mivo_region_has_lang(l), want) << "edition " << r << " language " << l;
        }
    }
    EXPECT_EQ(mivo_region_vblank_hz_of(7), mivo_region_vblank_hz_of(MIVO_REGION_PAL));
}

}  // namespace
