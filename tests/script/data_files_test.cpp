// Engine data files and layout keys: the words of a key (anchors, bases, bad words), region
// variants, missing keys logged once, and a menu's sources in priority order.
#include "fixtures/temp_dir.h"
#include "game/region.h"
#include "script/content.h"
#include "script/layout.h"
#include "script/mvdt.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Writes a text file, making its folders.
void put_text(const std::string &path, const std::string &text) {
    write_file_bytes(path, std::vector<u8>(text.begin(), text.end()));
}

// Counts the log lines from index since onward that contain needle. Taking the index before the
// calls under test keeps older lines out.
int logged(const std::string &needle, u32 since) {
    int n = 0;
    for (u32 i = since; i < mivo_log_count(); i++) {
        char line[MIVO_LOG_LINE];
        if (mivo_log_get(i, line, sizeof line, nullptr) && std::string(line).find(needle) != std::string::npos) n++;
    }
    return n;
}

struct engine {
    temp_dir t;
    explicit engine(const std::string &layout) {
        put_text(t.file("data/layout/intl.mvdt"), layout);
        mivo_content_set_engine_scripts(t.path.c_str());
        mivo_menu_files_reset();
    }
    // Region and script folder are global, so they go back to PAL and none for the next test,
    // which may count on PAL as its start.
    ~engine() {
        mivo_menu_files_reset();
        mivo_content_set_engine_scripts(nullptr);
        mivo_region_set(MIVO_REGION_PAL);
    }
};

TEST(LayoutWords, WordsAnchorsAndBadWords) {
    // The anchor r is not counted as a value, and numbers follow C bases, so 0x10 is 16 and 010 is
    // 8. The second [hud] adds its keys to the first.
    engine e("[hud]\nbar = r -40 20\nbases = 0x10 010 -5\nbad = 3 x 4\nlead = q 4\n"
             "[hud]\nlate = 7\nlate@PAL = 8\n");
    int n = -1;
    const s16 *v = mivo_lay("hud.bar", &n);
    ASSERT_TRUE(v);
    EXPECT_EQ(n, 2);
    EXPECT_EQ(v[0], -40);
    EXPECT_EQ(v[1], 20);
    v = mivo_lay("hud.bases", &n);
    ASSERT_EQ(n, 3);
    EXPECT_EQ(v[0], 16);
    EXPECT_EQ(v[1], 8);
    EXPECT_EQ(v[2], -5);
    u32 since = mivo_log_count();
    // A bad word ends the values: x leaves only the 3, so index 1 answers 0 and not the 4 behind
    // it.
    EXPECT_EQ(mivo_lay_i("hud.bad", 0), 3);
    EXPECT_EQ(mivo_lay_i("hud.bad", 1), 0);
    EXPECT_TRUE(mivo_lay("hud.lead", &n));  // present without values
    EXPECT_EQ(n, 0);
    // One line for x and one for q, though hud.bad was asked for twice.
    EXPECT_EQ(logged("is not a number", since), 2);
    EXPECT_EQ(mivo_lay_i("hud.late", 0), 8);  // the PAL variant wins
    mivo_region_set(MIVO_REGION_NTSC_U);
    EXPECT_EQ(mivo_lay_i("hud.late", 0), 7);
    EXPECT_EQ(mivo_lay_i("hud.bases", 5), 0);
    EXPECT_EQ(mivo_lay_i("hud.bases", -1), 0);
}

TEST(LayoutWords, MissingKeysAreLoggedOnceAndAnswerZeros) {
    engine e("[hud]\nbar = 1\n");
    u32 since = mivo_log_count();
    EXPECT_EQ(mivo_lay("hud.none", nullptr), nullptr);
    // Unlike mivo_lay, this answers a full array of zeros for a missing key, so callers can index
    // it without a null check. The repeated miss adds no second log line.
    EXPECT_EQ(mivo_layv("hud.none")[MIVO_LAY_MAX - 1], 0);
    EXPECT_EQ(logged("layout: no hud.none", since), 1);
    EXPECT_EQ(mivo_lay_quiet("hud.quiet", nullptr), nullptr);
    EXPECT_EQ(mivo_lay("nodot", nullptr), nullptr);
    std::string far(50, 'a');
    EXPECT_EQ(mivo_lay((far + ".x").c_str(), nullptr), nullptr);
    // Still one: the quiet lookup, the key without a dot and the 50-letter section all answer null
    // without a line.
    EXPECT_EQ(logged("layout: no", since), 1);
}

TEST(DataFiles, MenuSourcesAndMissingBase) {
    engine e("");
    put_text(e.t.file("data/menus/extend/opts.mvdt"), "[menu]\n");
    mivo_menu_source src[MIVO_MENU_FILES];
    // An extension alone makes no menu; without the base file there are no sources.
    EXPECT_EQ(mivo_menu_files("opts", src), 0);  // no base file
    put_text(e.t.file("data/menus/opts.mvdt"), "[menu]\ntitle = X\n");
    // Needed so that the earlier answer of no sources is not reused after the base file appears.
    mivo_menu_files_reset();
    ASSERT_EQ(mivo_menu_files("opts", src), 2);
    // The base comes first and is the same parsed file that mivo_menu_file answers. The extension
    // follows, with a null mod because it is the engine's.
    EXPECT_EQ(src[0].f, mivo_menu_file("opts"));
    EXPECT_EQ(src[1].mod, nullptr);
    EXPECT_EQ(mivo_data_file("absent"), nullptr);
}

}  // namespace
