// Engine data files and layout keys: the cache through the mods overlay (evicted files kept
// alive, path-escaping names refused), extension file sets, key words against strtol base 0,
// anchors, region variants and the Japanese file, warnings once, and the screen frames.
#include "script/layout.h"

#include <cstdlib>
#include <cstring>

#include "engine_data.h"
#include "game/region.h"
#include "script/content.h"

namespace {

using Layout = EngineData;

TEST_F(Layout, WordsReadAsStrtolBaseZeroLowSixteenBits) {
    const char *words[] = {"0", "7", "-5", "+12", "0x10", "0X1f", "010", "-010", "-0x8000", "32767", "65535", "0777", "-1"};
    std::string text = "[t]\n";
    for (size_t i = 0; i < sizeof words / sizeof *words; i++) text += "k" + std::to_string(i) + " = " + words[i] + "\n";
    engine("data/layout/intl.mvdt", text);
    for (size_t i = 0; i < sizeof words / sizeof *words; i++) {
        int n = 0;
        const s16 *v = mivo_lay(("t.k" + std::to_string(i)).c_str(), &n);
        ASSERT_TRUE(v) << words[i];
        ASSERT_EQ(n, 1) << words[i];
        char *end = nullptr;
        long want = strtol(words[i], &end, 0);
        ASSERT_EQ(*end, 0);
        EXPECT_EQ(v[0], (s16)(u16)want) << words[i];
    }
}

TEST_F(Layout, AnchorsValuesAndBadWords) {
    engine("data/layout/intl.mvdt",
           "[hud]\nright = r -40 20\nlt = lt 4\nlr = lr 1\ntb = tb 2\nc = c 9\n"
           "mixed = 0x10 010 -5\nbadlater = 3 x 4\nbadfirst = q 4\nempty =\n");
    int n = 0;
    const s16 *v = mivo_lay("hud.right", &n);
    ASSERT_TRUE(v);
    EXPECT_EQ(n, 2);
    EXPECT_EQ(v[0], -40);
    EXPECT_EQ(v[1], 20);
    EXPECT_EQ(mivo_lay_anchor("hud.right"), MIVO_LAY_X_R);
    mivo_lay_frame f = mivo_lay_frame_make(682, 16, 240);
    EXPECT_EQ(mivo_lay_x("hud.right", 0, f), 682 - 552);
    EXPECT_EQ(mivo_lay_anchor("hud.lt"), 5);
    EXPECT_EQ(mivo_lay_i("hud.lt", 0), 4);
    EXPECT_EQ(mivo_lay_x("hud.lr", 0, f), 1) << "left wins";
    EXPECT_EQ(mivo_lay_y("hud.tb", 0, f), 18) << "top wins";
    EXPECT_EQ(mivo_lay_anchor("hud.c"), 0);
    EXPECT_EQ(mivo_lay_x("hud.c", 0, f), 85 + 9);
    v = mivo_lay("hud.mixed", &n);
    ASSERT_EQ(n, 3);
    EXPECT_EQ(v[0], 16);
    EXPECT_EQ(v[1], 8);
    EXPECT_EQ(v[2], -5);
    EXPECT_EQ(mivo_lay_i("hud.badlater", 0), 3);
    mivo_lay("hud.badlater", &n);
    EXPECT_EQ(n, 1);
    EXPECT_NE(mivo_lay("hud.badfirst", &n), nullptr) << "present with no values";
    EXPECT_EQ(n, 0);
    EXPECT_NE(mivo_lay("hud.empty", &n), nullptr);
    EXPECT_EQ(n, 0);
    std::string log = logged();
    EXPECT_NE(log.find("layout: layout/intl [hud] badlater: \"x\" is not a number"), std::string::npos) << log;
    EXPECT_NE(log.find("layout: layout/intl [hud] badfirst: \"q\" is not a number"), std::string::npos) << log;
    EXPECT_EQ(log.find("no hud."), std::string::npos) << log;
    EXPECT_EQ(mivo_lay_i("hud.mixed", 3), 0);
    EXPECT_EQ(mivo_lay_i("hud.mixed", -1), 0);
    EXPECT_EQ(mivo_lay_i("hud.mixed", 2), -5);
}

TEST_F(Layout, MissingKeysWarnOncePerCacheLifetime) {
    engine("data/layout/intl.mvdt", "[a]\nk = 1\n");
    EXPECT_EQ(mivo_lay("a.none", nullptr), nullptr);
    EXPECT_EQ(mivo_lay("a.none", nullptr), nullptr);
    EXPECT_EQ(mivo_layv("a.none")[159], 0);
    EXPECT_EQ(count("layout: no a.none in scripts/data/layout"), 1);
    EXPECT_EQ(mivo_lay_quiet("a.quiet", nullptr), nullptr);
    EXPECT_EQ(count("a.quiet"), 0);
    mivo_lang_set(2);  // a language change clears the cache
    mivo_lay("a.none", nullptr);
    EXPECT_EQ(count("layout: no a.none in scripts/data/layout"), 2);
    mivo_lang_set(0);
    // No dot, a dot past character 47, and a 48-character name: missing, silently.
    std::string far(47, 's');
    far += ".k";
    EXPECT_EQ(mivo_lay("nodot", nullptr), nullptr);
    EXPECT_EQ(mivo_lay(far.c_str(), nullptr), nullptr);
    EXPECT_EQ(mivo_layvf("%s.%d", "a", 7)[0], 0);
    EXPECT_EQ(count("nodot"), 0);
    EXPECT_EQ(count(far.substr(0, 20)), 0);
    EXPECT_EQ(mivo_layvf("%s.%s", "a", "k")[0], 1);
    int n = 0;
    EXPECT_EQ(mivo_layf(&n, "a.%s", "k")[0], 1);
    EXPECT_EQ(n, 1);
    mivo_lay_frame f = mivo_lay_frame_make(682, 16, 240);
    EXPECT_EQ(mivo_lay_x("a.gone", 0, f), 85);
    EXPECT_EQ(mivo_lay_y("a.gone", 0, f), 0);
}

TEST_F(Layout, RegionVariantsAndTheJapaneseFile) {
    engine("data/layout/intl.mvdt", "[s]\nk = 1\nj@JA = 9\n[s]\nk@PAL = 2\nk@NTSC-U = 3\n");
    engine("data/layout/ja.mvdt", "[s]\nj = 5\n");
    EXPECT_EQ(mivo_lay_i("s.k", 0), 2) << "PAL variant in a later block wins";
    mivo_region_set(MIVO_REGION_NTSC_U);
    EXPECT_EQ(mivo_lay_i("s.k", 0), 3);
    mivo_region_set(MIVO_REGION_JA);
    ASSERT_EQ(mivo_edition_get()->art, MIVO_ART_JA);
    EXPECT_EQ(mivo_lay_i("s.j", 0), 5) << "the plain key in the Japanese file wins";
    EXPECT_EQ(mivo_lay_i("s.k", 0), 1) << "the international file after it";
    mivo_region_set(MIVO_REGION_PAL);
    EXPECT_EQ(mivo_lay_i("s.j", 0), 0) << "the Japanese file is not read for other art";
}

// A mod's layout file holds only the keys it changes or adds: each key is taken from the first
// mod in load order that has it, else from the engine's file; the Japanese set still comes first.
TEST_F(Layout, ModsLayoutKeysComeBeforeTheEnginesKeyByKey) {
    engine("data/layout/intl.mvdt", "[s]\na = 1\nb = 2\nj = 1\n");
    engine("data/layout/ja.mvdt", "[s]\nj = 5\n");
    mod("m", "M", 2);  // the higher order is searched first
    mod("n", "N", 1);
    mod_file("m", "data/layout/intl.mvdt", "[s]\na = 7\n");
    mod_file("n", "data/layout/intl.mvdt", "[s]\na = 8\nc = 3\nj = 9\n");
    const struct {
        const char *key;
        int region, want;
    } cases[] = {
        {"s.a", MIVO_REGION_PAL, 7},  // the first mod in load order
        {"s.b", MIVO_REGION_PAL, 2},  // no mod has it: the engine's
        {"s.c", MIVO_REGION_PAL, 3},  // added by the second mod
        {"s.j", MIVO_REGION_PAL, 9},
        {"s.j", MIVO_REGION_JA, 5},   // the engine's Japanese file before any international one
    };
    for (const auto &c : cases) {
        mivo_region_set(c.region);
        EXPECT_EQ(mivo_lay_i(c.key, 0), c.want) << c.key << " on edition " << c.region;
    }
    EXPECT_EQ(count("layout: no"), 0) << logged();
}

TEST_F(Layout, Frames) {
    struct {
        int w, top, bottom, x[3], y[3];
    } cases[] = {{512, 0, 256, {0, 0, 0}, {0, 0, 0}}, {682, 16, 240, {85, 0, 170}, {0, 16, -16}},
                 {511, 0, 256, {0, 0, -1}, {0, 0, 0}}, {640, 8, 248, {64, 0, 128}, {0, 8, -8}}};
    for (auto &c : cases) {
        mivo_lay_frame f = mivo_lay_frame_make(c.w, c.top, c.bottom);
        EXPECT_EQ(f.w, c.w);
        EXPECT_EQ(f.top, c.top);
        EXPECT_EQ(f.bottom, c.bottom);
        for (int i = 0; i < 3; i++) {
            EXPECT_EQ(f.x[i], c.x[i]) << c.w << " x" << i;
            EXPECT_EQ(f.y[i], c.y[i]) << c.w << " y" << i;
        }
    }
    mivo_lay_frame f = mivo_lay_frame_make(682, 16, 240);
    EXPECT_EQ(mivo_lay_ay(MIVO_LAY_Y_B, 10, f), -6);
    EXPECT_EQ(mivo_lay_ay(0, 10, f), 10);
}

TEST_F(Layout, CacheRemembersParsesAndKeepsEvictedFilesAlive) {
    for (int i = 0; i <= MIVO_DATA_FILES; i++) engine("data/f" + std::to_string(i) + ".mvdt", "[s]\nv = " + std::to_string(i) + "\n");
    const mvdt *first[MIVO_DATA_FILES + 1];
    for (int i = 0; i <= MIVO_DATA_FILES; i++) {
        first[i] = mivo_data_file(("f" + std::to_string(i)).c_str());
        ASSERT_TRUE(first[i]);
    }
    // The 97th took the 96th entry: asking again for the 96th loads it again...
    EXPECT_EQ(mivo_data_file("f0"), first[0]);
    const mvdt *again = mivo_data_file("f95");
    ASSERT_TRUE(again);
    // ...while the evicted parse handed out before stays readable until the reset.
    EXPECT_EQ(mvdt_int(first[95], mvdt_section(first[95], "s"), "v", -1), 95);
    EXPECT_EQ(mvdt_int(first[96], mvdt_section(first[96], "s"), "v", -1), 96);
    // An unparsable file is logged once and remembered as nothing; a missing one is silent.
    engine("data/bad.mvdt", "[s\nk = \"open\n");
    EXPECT_EQ(mivo_data_file("bad"), nullptr);
    EXPECT_EQ(mivo_data_file("bad"), nullptr);
    EXPECT_EQ(count("menu: "), 1) << logged();
    EXPECT_EQ(mivo_data_file("absent"), nullptr);
    EXPECT_EQ(count("menu: "), 1);
}

// Files whose entries newer paths took are freed by the release between frames, not kept for
// the run: round after round over more paths than the cache holds, nothing piles up. A release
// raises the generation so that a reader keeping a file across calls looks it up again.
TEST_F(Layout, RetiredFilesAreFreedByTheRelease) {
    const int PATHS = 2 * (int)MIVO_DATA_FILES;
    for (int i = 0; i < PATHS; i++) engine("data/r" + std::to_string(i) + ".mvdt", "[s]\nv = " + std::to_string(i) + "\n");
    mivo_data_files_release();
    for (int round = 0; round < 3; round++) {
        for (int i = 0; i < PATHS; i++) ASSERT_TRUE(mivo_data_file(("r" + std::to_string(i)).c_str()));
        u32 gen = mivo_data_files_generation();
        EXPECT_GE(mivo_data_files_release(), PATHS - (int)MIVO_DATA_FILES) << round;
        EXPECT_EQ(mivo_data_files_generation(), gen + 1) << round;
        EXPECT_EQ(mivo_data_files_release(), 0) << round;
        EXPECT_EQ(mivo_data_files_generation(), gen + 1) << round;
        // The entries still cached stay readable.
        const mvdt *f = mivo_data_file("r0");
        EXPECT_EQ(mvdt_int(f, mvdt_section(f, "s"), "v", -1), 0);
    }
}

TEST_F(Layout, NamesThatLeaveTheFolderAreRefused) {
    engine("data/menus/ok.mvdt", "[menu]\n");
    engine("data/menus/sub/x.mvdt", "[menu]\n");
    engine("data/secret.mvdt", "[s]\n");
    engine("data/menus/extend/ok.mvdt", "[menu]\n");
    EXPECT_TRUE(mivo_menu_file("ok"));
    for (const char *bad : {"sub/x", "..", "../secret", "sub\\x", "", "/etc/x"}) EXPECT_EQ(mivo_menu_file(bad), nullptr) << bad;
    mivo_menu_source src[MIVO_MENU_FILES];
    EXPECT_EQ(mivo_menu_files("../menus/ok", src), 0);
    EXPECT_EQ(mivo_data_file("menus/../secret"), nullptr);
    EXPECT_EQ(mivo_data_file("/secret"), nullptr);
    EXPECT_TRUE(mivo_data_file("secret"));
    EXPECT_EQ(mivo_menu_file(nullptr), nullptr);
}

TEST_F(Layout, MenuFileSetsLowestPriorityFirst) {
    engine("data/menus/page.mvdt", "[menu]\ntitle = base\n");
    engine("data/menus/extend/page.mvdt", "[menu]\ntitle = engine\n");
    engine("data/menus/extend/lonely.mvdt", "[menu]\n");
    mod("a", "Alpha", 1);
    mod("b", "Beta", 2);
    mod("c", "Gamma", 3);
    mod_file("a", "data/menus/extend/page.mvdt", "[menu]\n");
    mod_file("c", "data/menus/extend/page.mvdt", "[menu]\n");
    ASSERT_EQ(mivo_modfiles_count(), 3);
    mivo_menu_source src[MIVO_MENU_FILES];
    int n = mivo_menu_files("page", src);
    ASSERT_EQ(n, 4);
    EXPECT_EQ(src[0].mod, nullptr);
    EXPECT_EQ(src[1].mod, nullptr);
    char title[16] = "";
    mvdt_text(src[1].f, 0, "title", title, sizeof title);
    EXPECT_STREQ(title, "engine");
    // Mods from the last in load order to the first; Beta has no extension file.
    EXPECT_STREQ(src[2].mod, mivo_modfiles_name(2));
    EXPECT_STREQ(src[3].mod, mivo_modfiles_name(0));
    EXPECT_EQ(mivo_menu_files("lonely", src), 0) << "no base file, no set";
}

}  // namespace
