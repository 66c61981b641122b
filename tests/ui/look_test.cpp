// List looks: overrides from a menu's base file, the engine's extension and a mod's, a hidden
// extension, and the lookup order override, family key, list default.
#include "ui/look.h"
#include "fixtures/log_lines.h"
#include "fixtures/temp_dir.h"
#include "gfx/gfx.h"
#include "script/content.h"
#include "script/layout.h"
#include "script/mods.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Checks how a menu's look is gathered from its base file and its extensions, and how a key's
// values are then found. Each test builds a world, whose temp folder holds the engine's data and a
// mods folder, writes menu files into it and has mivo_look_of_menu fill a mivo_look, which
// mivo_look_opt and mivo_look_v then read. The folders are set for the whole process, so the
// destructor clears them for the next test. A menu file rewritten after it was read needs
// world::reset() before the next read.
struct world {
    temp_dir t;
    world() {
        setenv("MIVO_MODS", t.file("mods").c_str(), 1);
        mivo_modfiles_set_dirs("", (t.path + "/unpacked/").c_str());
        mivo_content_set_engine_scripts(t.file("engine").c_str());
        // The two pitches tell the lookup steps apart: a look named plates finds 30 28 in its own
        // section, others fall back to 18 16. rows_max stands in [list] alone, so it can be
        // reached just by the last step.
        put("engine/data/layout/intl.mvdt", "[list]\npitch = 18 16\nrows_max = 9\ntext = 4\n"
                                            "[look_plates]\npitch = 30 28\nplates = 200\n");
        put("mods/m/mod.mvdt", "[mod]\n");
        reset();
    }
    ~world() {
        unsetenv("MIVO_MODS");
        mivo_modfiles_reset();
        mivo_menu_files_reset();
        mivo_content_set_engine_scripts(nullptr);
    }
    void put(const std::string &rel, const std::string &text) {
        write_file_bytes(t.file(rel), std::vector<u8>(text.begin(), text.end()));
    }
    static void reset() {
        mivo_modfiles_reset();
        mivo_menu_files_reset();
    }
};

TEST(Look, LookupOrderOverrideFamilyDefault) {
    world w;
    w.put("engine/data/menus/opts.mvdt", "[menu]\nlook = plates\nstyle = rows\n[look]\ntext = 7 8\n");
    mivo_look l;
    mivo_look_of_menu(&l, "opts");
    EXPECT_STREQ(l.name, "plates");
    EXPECT_STREQ(l.style, "rows");
    int n = -1;
    const s16 *v = mivo_look_opt(&l, "text", &n);  // override
    ASSERT_TRUE(v);
    // An override reports 40 values though two were written, and the one after them reads 0; the
    // family's pitch below reports the 2 in its file.
    EXPECT_EQ(n, 40);
    EXPECT_EQ(v[0], 7);
    EXPECT_EQ(v[1], 8);
    EXPECT_EQ(v[2], 0);
    v = mivo_look_opt(&l, "pitch", &n);  // family
    ASSERT_TRUE(v);
    EXPECT_EQ(n, 2);
    EXPECT_EQ(v[0], 30);
    // mivo_look_opt stops before the list default. It also sets n to 0 on a miss, so the 2 left by
    // the pitch lookup does not linger.
    EXPECT_EQ(mivo_look_opt(&l, "rows_max", &n), nullptr);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(mivo_look_v(&l, "rows_max")[0], 9);  // list default
    // A key found nowhere still gives a readable row, so callers may index the result of
    // mivo_look_v without a null check.
    EXPECT_EQ(mivo_look_v(&l, "nothing")[0], 0);

    mivo_look plain;
    mivo_look_named(&plain, nullptr);
    EXPECT_EQ(mivo_look_opt(&plain, "pitch", nullptr), nullptr);
    EXPECT_EQ(mivo_look_v(&plain, "pitch")[0], 18);
    EXPECT_EQ(mivo_look_opt(nullptr, "pitch", nullptr), nullptr);
    mivo_look_named(&plain, "plates");
    EXPECT_EQ(mivo_look_v(&plain, "pitch")[1], 28);
}

TEST(Look, ExtensionsOverrideInPriorityAndHiddenOnesAddNothing) {
    world w;
    w.put("engine/data/menus/main.mvdt", "[menu]\nlook = plates\nstyle = base\n[look]\npitch = 1 2 3\n");
    w.put("engine/data/menus/extend/main.mvdt", "[menu]\nstyle = engine_ext\n[look]\npitch = 11\nrow_gap = 4\n");
    w.put("mods/m/data/menus/extend/main.mvdt", "[menu]\n[look]\nrow_gap = 6\n");
    world::reset();
    mivo_look l;
    mivo_look_of_menu(&l, "main");
    EXPECT_STREQ(l.style, "engine_ext");  // the mod's extension sets no style: kept
    const s16 *p = mivo_look_opt(&l, "pitch", nullptr);
    ASSERT_TRUE(p);
    EXPECT_EQ(p[0], 11);
    EXPECT_EQ(p[1], 0);  // cleared when replaced
    // Extensions apply in turn, the engine's 4 first and the mod's 6 over it.
    EXPECT_EQ(mivo_look_opt(&l, "row_gap", nullptr)[0], 6);
    // Replacing a key reuses its entry: pitch and row_gap were each set twice but count once.
    EXPECT_EQ(l.count, 2);

    w.put("mods/m/data/menus/extend/main.mvdt",
          "[menu]\nvisible = all_unlocked\nstyle = hidden\n[look]\nrow_gap = 99\nextra = 1\n");
    // The mod's extension was already read above, so the caches must go before the rewritten file
    // can be seen.
    world::reset();
    mivo_look_of_menu(&l, "main");
    EXPECT_STREQ(l.style, "engine_ext");
    // The hidden extension is dropped whole, so row_gap falls back to the engine extension's 4,
    // not to 99.
    EXPECT_EQ(mivo_look_opt(&l, "row_gap", nullptr)[0], 4);
    EXPECT_EQ(mivo_look_opt(&l, "extra", nullptr), nullptr);
}

TEST(Look, TwentyFifthKeyAndLongNamesAreLeftOut) {
    world w;
    std::string menu = "[menu]\nlook = a_look_name_longer_than_23_chars\n[look]\n";
    // Values are one above their key's number: k23, the last of the 24 kept, holds 24.
    for (int i = 0; i < 25; i++) menu += "k" + std::to_string(i) + " = " + std::to_string(i + 1) + "\n";
    menu += "a_key_of_sixteen = 5\nempty =\n";
    w.put("engine/data/menus/big.mvdt", menu);
    mivo_look l;
    mivo_look_of_menu(&l, "big");
    EXPECT_EQ(l.count, 24);
    EXPECT_STREQ(l.name, "a_look_name_longer_than");
    EXPECT_EQ(mivo_look_opt(&l, "k23", nullptr)[0], 24);
    EXPECT_EQ(mivo_look_opt(&l, "k24", nullptr), nullptr);
    EXPECT_EQ(mivo_look_opt(&l, "a_key_of_sixteen", nullptr), nullptr);
    mivo_look missing;
    // missing starts uninitialised, so the zero count and blank name must come from the call
    // itself.
    mivo_look_of_menu(&missing, "no_such_menu");
    EXPECT_EQ(missing.count, 0);
    EXPECT_STREQ(missing.name, "");
}

// A look value past 16 bits is refused with its file, key and value, never cut into its field
// (70000 would be 4464): that key is left out, the other keys stay.
TEST(Look, AValuePastSixteenBitsIsRefusedWithItsFileKeyAndValue) {
    world w;
    w.put("engine/data/menus/wide.mvdt", "[menu]\n[look]\npitch = 1 70000\nrow_gap = 0xFFFF\n");
    world::reset();
    // Taken before the look is read, so the search below sees just the lines this read logs.
    const u32 from = mivo_log_count();
    mivo_look l;
    mivo_look_of_menu(&l, "wide");
    // One value out of range drops the whole key, the valid 1 before it included.
    EXPECT_EQ(mivo_look_opt(&l, "pitch", nullptr), nullptr);
    ASSERT_TRUE(mivo_look_opt(&l, "row_gap", nullptr));
    EXPECT_EQ(mivo_look_opt(&l, "row_gap", nullptr)[0], -1);  // 16 bits unsigned: read as its signed twin
    EXPECT_NE(logged_since(from).find("wide.mvdt:3: pitch: 70000 is outside -32768 .. 65535 (16 bits)"),
              std::string::npos)
        << logged_since(from);
}

}  // namespace

// A renderer's layout frame is its width and its view's visible band, as made by hand.
TEST(LayFrame, ARenderersFrameIsItsWidthAndViewBand) {
    mivo_renderer *r = mivo_gfx_create(512, 256);
    ASSERT_NE(r, nullptr);
    // The second pass moves the view down by 16 rows, which would expose a frame built from the
    // buffer's height or from a top fixed at 0.
    for (int y0 : {0, 16}) {
        mivo_gfx_set_view(r, 320, 224);
        mivo_gfx_set_view_y0(r, y0);
        const mivo_lay_frame a = mivo_lay_frame_of(r);
        const mivo_lay_frame b = mivo_lay_frame_make(mivo_gfx_width(r), mivo_gfx_view_top(r), mivo_gfx_view_bottom(r));
        for (int i = 0; i < 3; i++) {
            EXPECT_EQ(a.x[i], b.x[i]);
            EXPECT_EQ(a.y[i], b.y[i]);
        }
    }
    mivo_gfx_destroy(r);
}
