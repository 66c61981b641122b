// Option pages as row tables (rows, headers, legends, tabs, listed settings, mod settings, the
// back row, 64 rows), interface texts, art keys per art set, help lines and the story order.
#include "script/pages.h"

#include <string>
#include <unistd.h>

#include "engine_data.h"
#include "script/art.h"
#include "script/mod_settings.h"
#include "script/roster.h"
#include "script/text.h"

namespace {

using Pages = EngineData;

// Indexed by a row's kind, so the letters must stand in the order of the kind values: header,
// option, action, legend, tab.
const char *KINDS = "HOALT";

// One line a row: kind, flags, setting, label, option, action and the kind's own fields.
std::string table(const mivo_page_row *rows, int n) {
    // Flags that are off print as "-", so each keeps its place: "e--r3-" is an enabled row,
    // neither listed nor keep, that resets to 3 and is no pick. Choices, slider ranges and legend
    // texts are added only where the row has them. Gap, unit, colour, confirm texts and badge art
    // are not printed, so tests check those fields directly.
    std::string s;
    for (int i = 0; i < n; i++) {
        const mivo_page_row &r = rows[i];
        s += KINDS[r.kind];
        s += std::string(" ") + (r.enabled ? "e" : "-") + (r.listed ? "l" : "-") + (r.keep ? "k" : "-") +
             (r.resets ? "r" + std::to_string(r.reset) : "-") + (r.pick ? "p" : "-") + " " + std::to_string(r.setting) +
             " '" + r.label + "' '" + r.option + "' '" + r.action + "'";
        if (r.choice_count) {
            s += " [";
            for (int c = 0; c < r.choice_count; c++) s += std::string(c ? " " : "") + r.choices[c];
            s += "]";
        }
        if (r.slider) s += " " + std::to_string(r.lo) + ".." + std::to_string(r.hi) + "/" + std::to_string(r.step);
        if (r.kind == MIVO_PAGE_LEGEND) s += std::string(" ") + r.play + "/" + r.stop;
        s += "\n";
    }
    return s;
}

// Keeps two failures apart: a negative count gives "missing", while a page that exists but yields
// no rows gives "0:".
std::string page(const char *name, bool unlocked = false, std::string *title = nullptr) {
    mivo_page_row rows[MIVO_PAGE_ROWS];
    char t[40];
    mivo_page_ctx ctx{unlocked};
    int n = mivo_script_page_rows(name, &ctx, rows, t, sizeof t);
    if (title) *title = t;
    return n < 0 ? "missing" : std::to_string(n) + ":\n" + table(rows, n);
}

TEST_F(Pages, RowsAsATable) {
    // The text table has no settings.mobile_os, so the heading that uses this id below must appear
    // as the id itself.
    engine("data/text.mvdt", "[text: id text]\nsettings.sound \"Sound settings\"\nsettings.vol Volume\nsettings.yes Yes\n");
    // Twelve rows come out. The row and the [rows] section that need all_unlocked are left out,
    // and so is the unknown section [other]. "available" works differently from "visible": Grey
    // stays on the page but is not enabled. A row with both an option and an action becomes an
    // option row with the pick flag. "reset = false" sets keep, where "reset = 3" stores a value.
    engine("data/menus/sound.mvdt",
           "[menu]\ntitle = settings.sound\nback = Done\n"
           "[header]\nlabel = settings.vol\ngap = 4\n"
           "[row]\nlabel = Music\noption = music_volume\nrange = 0 10 1\nunit = dB\nreset = 3\n"
           "[row]\nlabel = Mode\noption = mode\nchoices = off on auto\nreset = false\ncolour = 300 0 0\n"
           "[row]\nlabel = Test\naction = test\nconfirm = settings.yes b c\nbadge_art = 1 2 3 4\n"
           "[row]\nlabel = Both\noption = pickme\naction = run\n"
           "[row]\nlabel = Shown\naction = x\nvisible = not all_unlocked\n"
           "[row]\nlabel = Hidden\naction = z\nvisible = all_unlocked\n"
           "[row]\nlabel = Grey\naction = y\navailable = all_unlocked\n"
           "[legend]\nplay = Play\nstop = Stop\nlabel = L\n"
           "[rows]\nheading = settings.mobile_os\nrows = a b\n"
           "[rows]\nvisible = all_unlocked\nrows = never\n"
           "[other]\nlabel = skipped\n");
    std::string title;
    // Called for the title alone; the rows are fetched again below, because the checks need the
    // fields that the printed table leaves out.
    page("sound", false, &title);
    EXPECT_EQ(title, "Sound settings");
    mivo_page_row rows[MIVO_PAGE_ROWS];
    mivo_page_ctx ctx{false};
    // The title buffer may be null when the title is not wanted.
    int n = mivo_script_page_rows("sound", &ctx, rows, nullptr, 0);
    ASSERT_EQ(n, 12) << table(rows, n);
    EXPECT_EQ(table(rows, n),
              "H ----- -1 'Volume' '' ''\n"
              "O e--r3- -1 'Music' 'music_volume' '' 0..10/1\n"
              "O e-k-- -1 'Mode' 'mode' '' [off on auto]\n"
              "A e---- -1 'Test' '' 'test'\n"
              "O e---p -1 'Both' 'pickme' 'run'\n"
              "A e---- -1 'Shown' '' 'x'\n"
              "A ----- -1 'Grey' '' 'y'\n"
              "L ----- -1 'L' '' '' Play/Stop\n"
              "H -l--- -1 'settings.mobile_os' '' ''\n"
              "O el--- -1 '' 'a' ''\n"
              "O el--- -1 '' 'b' ''\n"
              "A e---- -1 'Done' '' 'back'\n");
    EXPECT_EQ(rows[0].gap, 4);
    EXPECT_STREQ(rows[1].unit, "dB");
    // 300 is 0x12C; its low 8 bits, 0x2C, become the red part, with green and blue 0.
    EXPECT_EQ(rows[2].colour, 0x2C0000u) << "300 keeps its low 8 bits";
    // The colour of a row that names none.
    EXPECT_EQ(rows[1].colour, 0xFFFF00u);
    // Confirm texts go through the text table one by one: settings.yes becomes "Yes", while "c" is
    // no id and stays as written.
    EXPECT_STREQ(rows[3].confirm[0], "Yes");
    EXPECT_STREQ(rows[3].confirm[2], "c");
    EXPECT_EQ(rows[3].badge_art[3], 4);
    EXPECT_EQ(page("nothing"), "missing");
    // A null name gets the same negative answer as a page that does not exist.
    EXPECT_EQ(mivo_script_page_rows(nullptr, &ctx, rows, nullptr, 0), -1);
}

// Text ids longer than a label (40..47 characters) are looked up whole; one longer than any id
// is shown as written, cut to the label, and never looked up cut.
TEST_F(Pages, LongTextIdsAreLookedUpWhole) {
    // id40 and id47 have entries in the text table; id60 has none and serves as the id that is too
    // long.
    const std::string id40 = "settings.a_label_id_of_forty_characters_", id47 = id40 + "seven__";
    const std::string id60 = id47 + "_and_beyond_";
    ASSERT_EQ(id40.size(), 40u);
    ASSERT_EQ(id47.size(), 47u);
    engine("data/text.mvdt", "[text: id text]\n" + id40 + " Forty\n" + id47 + " \"Forty-seven\"\n");
    // The long ids are used in each place that takes a text: title, header label, row label,
    // confirm and the heading of listed rows.
    engine("data/menus/long.mvdt", "[menu]\ntitle = " + id47 + "\n[header]\nlabel = " + id40 +
                                      "\n[row]\nlabel = " + id60 + "\naction = a\nconfirm = " + id47 + " b c\n"
                                      "[rows]\nheading = " + id40 + "\nrows = x\n");
    std::string title;
    // Notes where the log stands before the page is read, so that the last check concerns the
    // messages of this page.
    mark = mivo_log_count();
    // A label holds 39 characters and its end, so id60 shows its first 39. A lookup with an id
    // already cut to that length would miss id40 and print it raw instead of "Forty".
    EXPECT_EQ(page("long", false, &title), "4:\nH ----- -1 'Forty' '' ''\nA e---- -1 '" + id60.substr(0, 39) +
                                               "' '' 'a'\nH -l--- -1 'Forty' '' ''\nO el--- -1 '' 'x' ''\n");
    EXPECT_EQ(title, "Forty-seven");
    mivo_page_row rows[MIVO_PAGE_ROWS];
    mivo_page_ctx ctx{false};
    ASSERT_EQ(mivo_script_page_rows("long", &ctx, rows, nullptr, 0), 4);
    EXPECT_STREQ(rows[1].confirm[0], "Forty-seven");
    // A lookup of the too-long id would have logged a missing text, so silence here shows that
    // none was tried.
    EXPECT_EQ(logged().find("text: no"), std::string::npos) << logged();
}

TEST_F(Pages, BackOnlyRangesAndErrors) {
    engine("data/menus/back.mvdt", "[menu]\nback = Leave\n");
    // The back row comes from the [menu] section alone and is an action row whose action is
    // "back".
    EXPECT_EQ(page("back"), "1:\nA e---- -1 'Leave' '' 'back'\n");
    // Each refused body has one mistake: low end above high end, a step of 0, no label, neither
    // option nor action, a header without a label, an unknown condition, and a known condition
    // with a word too many. The last body is correct and shows that the frame around them is not
    // what fails.
    struct {
        const char *body;
        bool error;
    } cases[] = {
        {"[row]\nlabel = R\noption = o\nrange = 10 5 1\n", true},
        {"[row]\nlabel = R\noption = o\nrange = 0 10 0\n", true},
        {"[row]\noption = o\nchoices = a b\n", true},
        {"[row]\nlabel = R\n", true},
        {"[header]\ngap = 1\n", true},
        {"[row]\nlabel = R\naction = a\nvisible = sometimes\n", true},
        {"[rows]\nvisible = two_pads x\nrows = a\n", true},
        {"[row]\nlabel = R\noption = o\nrange = 0 10 2\n", false},
    };
    for (auto &c : cases) {
        // Each turn writes the same path again, so the menu files are reset first and no earlier
        // body can answer for the new one.
        mivo_menu_files_reset();
        engine("data/menus/p.mvdt", std::string("[menu]\nback = B\n") + c.body);
        mark = mivo_log_count();
        std::string got = page("p");
        if (c.error) {
            // One mistake empties the whole page, the back row included, and the answer is 0 rows,
            // not "missing".
            EXPECT_EQ(got, "0:\n") << c.body;
            EXPECT_NE(logged().find("p.mvdt:"), std::string::npos) << c.body << logged();
        } else {
            EXPECT_EQ(got, "2:\nO e---- -1 'R' 'o' '' 0..10/2\nA e---- -1 'B' '' 'back'\n") << c.body;
        }
    }
}

// Extensions are added after the base rows. The engine's own joins the base without a tab, while a
// mod's gets a tab with the mod's name, but only if the base file has a [tab] itself.
TEST_F(Pages, TabsForModsAndBrokenExtensions) {
    engine("data/menus/game.mvdt", "[menu]\nback = B\n[tab]\nlabel = Main\n[row]\nlabel = A\naction = a\n");
    engine("data/menus/extend/game.mvdt", "[row]\nlabel = Engine\naction = e\n");
    engine("data/menus/flat.mvdt", "[row]\nlabel = A\naction = a\n");
    engine("data/menus/extend/flat.mvdt", "[row]\nlabel = Engine\naction = e\n");
    mod("m1", "First Mod With A Very Long Name Beyond Forty", 1);
    mod("m2", "Broken", 2);
    mod_file("m1", "data/menus/extend/game.mvdt", "[row]\nlabel = M1\naction = m\n");
    mod_file("m1", "data/menus/extend/flat.mvdt", "[row]\nlabel = M1\naction = m\n");
    // A row without a label spoils this extension; it must vanish with its tab and leave the base
    // page and the other mod's rows intact.
    mod_file("m2", "data/menus/extend/game.mvdt", "[row]\naction = nolabel\n");
    ASSERT_EQ(mivo_modfiles_count(), 2);
    std::string got = page("game");
    std::string tab = "T ----- -1 'First Mod With A Very Long Name Beyond ' '' ''\n";  // cut to 39
    // The back row comes from the base file but is placed after the mods' rows, so it stays last
    // however many extensions there are.
    EXPECT_EQ(got, "6:\nT ----- -1 'Main' '' ''\nA e---- -1 'A' '' 'a'\nA e---- -1 'Engine' '' 'e'\n" + tab +
                       "A e---- -1 'M1' '' 'm'\nA e---- -1 'B' '' 'back'\n");
    EXPECT_EQ(page("flat"), "3:\nA e---- -1 'A' '' 'a'\nA e---- -1 'Engine' '' 'e'\nA e---- -1 'M1' '' 'm'\n")
        << "no tabs without a tab in the base file";

    // An extension that is a link out of its mod is not read.
    mivo_menu_files_reset();
    engine("outside.mvdt", "[row]\nlabel = Outside\naction = o\n");
    std::string ext = t.file("mods/m1/data/menus/extend/flat.mvdt");
    // The regular file has to go first, since symlink fails if the path exists. The target is a
    // valid extension, so its absence from the page can only come from where the link leads.
    remove(ext.c_str());
    ASSERT_EQ(symlink(t.file("scripts/outside.mvdt").c_str(), ext.c_str()), 0);
    // The engine's extension is still read; just the mod's row is gone.
    EXPECT_EQ(page("flat"), "2:\nA e---- -1 'A' '' 'a'\nA e---- -1 'Engine' '' 'e'\n");
}

TEST_F(Pages, SixtyFourRowsAtMost) {
    // Each id starts with a space, so the string can follow "rows =" directly.
    std::string rows;
    for (int i = 0; i < 70; i++) rows += " s" + std::to_string(i);
    engine("data/menus/many.mvdt", "[menu]\nback = B\n[rows]\nrows =" + rows + "\n[rows]\nrows = more\n[row]\nlabel = R\naction = r\n");
    mivo_page_row out[MIVO_PAGE_ROWS];
    mivo_page_ctx ctx{};
    // The first section offers 70 settings and is cut at 64, s0 to s63. What comes later finds no
    // room: the second section, the row and also the back row, which has no reserved place.
    EXPECT_EQ(mivo_script_page_rows("many", &ctx, out, nullptr, 0), 64);
    EXPECT_STREQ(out[63].option, "s63");
    EXPECT_EQ(count("page: many: more than 64 rows"), 3) << "once a [rows] section, once for the row: " << logged();
}

TEST_F(Pages, ModSettingRows) {
    // Options name a mod's setting by the mod's name in lower case with an underscore for the
    // space: "Cool Mod" gives cool_mod.speed.
    mod("m", "Cool Mod", 1);
    mod_file("m", "data/settings.mvdt",
             "[setting]\nname = speed\nlabel = \"Speed\"\nrange = 0 100 5\n"
             "[setting]\nname = look\nlabel = \"Look\"\nchoices = a b\n");
    // Settings are reset after the mod's file is written, so that they are read from it.
    mivo_modsettings_reset();
    engine("data/menus/mods.mvdt",
           "[row]\noption = cool_mod.speed\n[row]\noption = cool_mod.look\nlabel = Mine\n[row]\noption = cool_mod.gone\n");
    // The two good rows are lost as well: the unknown setting leaves its row without a label, and
    // that refuses the whole page.
    EXPECT_EQ(page("mods"), "0:\n") << "an unknown mod setting has no label";
    engine("data/menus/mods2.mvdt", "[row]\noption = cool_mod.speed\n[row]\noption = cool_mod.look\nlabel = Mine\n");
    mivo_page_row out[MIVO_PAGE_ROWS];
    mivo_page_ctx ctx{};
    ASSERT_EQ(mivo_script_page_rows("mods2", &ctx, out, nullptr, 0), 2);
    // The row gives just the option; label, range and step come from the mod's setting.
    EXPECT_STREQ(out[0].label, "Speed");
    EXPECT_TRUE(out[0].slider);
    EXPECT_EQ(out[0].hi, 100);
    EXPECT_EQ(out[0].step, 5);
    // A label in the row itself wins over the setting's "Look", while the choices still come from
    // the setting.
    EXPECT_STREQ(out[1].label, "Mine");
    EXPECT_FALSE(out[1].slider);
    EXPECT_EQ(out[1].choice_count, 2);
    // Drops this mod's settings so that they do not reach the tests that follow.
    mivo_modsettings_reset();
}

TEST_F(Pages, InterfaceTexts) {
    engine("data/text.mvdt", "[text: id text]\nt.a Alpha\nt.a Later\n");
    // The first of two rows with the same id wins.
    EXPECT_STREQ(mivo_text("t.a"), "Alpha") << logged();
    // A missing id is shown as itself, which keeps a menu readable. It is asked for twice to show
    // that the complaint is logged once.
    EXPECT_STREQ(mivo_text("t.b"), "t.b") << "missing";
    EXPECT_STREQ(mivo_text("t.b"), "t.b");
    EXPECT_EQ(count("text: no t.b in scripts/data/text.mvdt"), 1);
    EXPECT_STREQ(mivo_text(nullptr), "");
    const char *again = mivo_text("t.a");
    engine("data/text.mvdt", "[text: id text]\nt.a Changed\n");
    mivo_menu_files_reset();
    // Compares pointers, not texts: neither the changed file nor the reset of the menu files may
    // move or replace a text already handed out, so callers can hold on to it.
    EXPECT_EQ(mivo_text("t.a"), again) << "kept for the run";
}

TEST_F(Pages, ArtKeys) {
    // The first value of an art key is the archive and the rest are entry numbers; keys read as
    // plain integers, such as nums, have no archive.
    engine("assets/art/intl.mvdt", "[art]\nlogo = TITLE/ART.DFS 3 0x10 5\nmixed = ARC 3 x 5\nhidden = INTL 7\n"
                                   "nums = 1 2 -3\nwords = 1 b\n");
    engine("assets/art/ja.mvdt", "[art]\nhidden = none\n");
    char arc[64];
    int e[8];
    EXPECT_EQ(mivo_art_entries("logo", arc, sizeof arc, e, 8), 3);
    EXPECT_STREQ(arc, "TITLE/ART.DFS");
    EXPECT_EQ(e[1], 16);
    // The count is limited by the caller's array: 3 entries exist, but 2 are stored and 2 is the
    // answer.
    EXPECT_EQ(mivo_art_entries("logo", arc, sizeof arc, e, 2), 2);
    // Reading stops at the first value that is no integer: of 3, x and 5 only the 3 is kept, and
    // what came before is not thrown away.
    EXPECT_EQ(mivo_art_entries("mixed", arc, sizeof arc, e, 8), 1);
    EXPECT_EQ(e[0], 3);
    EXPECT_EQ(mivo_art_entries("hidden", arc, sizeof arc, e, 8), 1) << "the Japanese file is not read here";
    int entry = -1;
    // Entries count from 0, so index 2 is the third, 5, and index 3 is past the end.
    EXPECT_TRUE(mivo_art_entry("logo", 2, arc, sizeof arc, &entry));
    EXPECT_EQ(entry, 5);
    EXPECT_FALSE(mivo_art_entry("logo", 3, arc, sizeof arc, &entry));
    EXPECT_FALSE(mivo_art_entry("gone", 0, arc, sizeof arc, &entry));
    int v[4];
    EXPECT_EQ(mivo_art_ints("nums", v, 4), 3);
    EXPECT_EQ(v[2], -3);
    // Unlike the entries above, plain integers are all or nothing: the word b makes the 1 before
    // it worthless too.
    EXPECT_EQ(mivo_art_ints("words", v, 4), 0);
    EXPECT_EQ(mivo_art_ints("gone", v, 4), 0);
    EXPECT_EQ(mivo_art_archive(nullptr, "logo", 0, &entry), nullptr);
    mivo_region_set(2);  // an edition with the Japanese art set
    // The Japanese file is now looked at first. Its "none" gives 0 entries instead of falling
    // through to the international key, whereas logo, which it does not name, still comes from the
    // international file.
    EXPECT_EQ(mivo_art_entries("hidden", arc, sizeof arc, e, 8), 0) << "none hides the international key";
    EXPECT_EQ(mivo_art_entries("logo", arc, sizeof arc, e, 8), 3);
}

TEST_F(Pages, HelpLines) {
    // The rows are placed so that order matters: the exact key lies between two fallbacks of the
    // same screen.
    engine("data/menus/help.mvdt", "[help: screen key text]\nmenu * \"First fallback\"\nmenu row1 \"Row one\"\n"
                                   "menu * \"Later fallback\"\nsel * \"Pick\"\n");
    char out[64];
    // An exact key beats the fallback even though another * row follows it.
    EXPECT_TRUE(mivo_script_help("menu", "row1", out, sizeof out));
    EXPECT_STREQ(out, "Row one");
    EXPECT_TRUE(mivo_script_help("menu", "other", out, sizeof out));
    // Among several * rows of a screen the last one counts for a key without a row of its own.
    EXPECT_STREQ(out, "Later fallback");
    EXPECT_TRUE(mivo_script_help("menu", nullptr, out, sizeof out));
    EXPECT_STREQ(out, "First fallback") << "no key: the screen's first row";
    EXPECT_FALSE(mivo_script_help("none", "x", out, sizeof out));
    EXPECT_FALSE(mivo_script_help(nullptr, "x", out, sizeof out));
    // With no room for even the terminator the call fails, although a fallback exists.
    EXPECT_FALSE(mivo_script_help("menu", "x", out, 0));
}

TEST_F(Pages, StoryOrder) {
    float place[64], spread = 1, weight = 2;
    // -1 marks the places the file does not set; spread and weight likewise start with values that
    // show whether they were written.
    for (float &p : place) p = -1;
    // Without a file the answer is false and the caller's defaults are to be used.
    EXPECT_FALSE(mivo_script_story_order(place, &spread, &weight));
    // Places are stored by roster number, so the codes in the file need an owner: ABC goes to
    // place[3] and XY to place[5].
    mivo_roster_set_code(3, "ABC");
    mivo_roster_set_code(5, "XY");
    engine("data/story_order.mvdt", "[order]\nspread = 0.25\n[place: code place]\nABC 4.5\nXY nope\nZZZ 9\n");
    // The call above found no file; after the reset the new one is looked for.
    mivo_menu_files_reset();
    EXPECT_TRUE(mivo_script_story_order(place, &spread, &weight));
    EXPECT_FLOAT_EQ(spread, 0.25f);
    // The file has no weight, so the caller's 2 stays, while spread was overwritten.
    EXPECT_FLOAT_EQ(weight, 2);
    EXPECT_FLOAT_EQ(place[3], 4.5f);
    // "nope" is no number, so this place keeps its -1 without failing the rest; the code ZZZ,
    // which the test gives to nobody, does no harm either.
    EXPECT_FLOAT_EQ(place[5], -1);
    // The codes are taken back, as the roster would otherwise carry them into later tests.
    mivo_roster_set_code(3, nullptr);
    mivo_roster_set_code(5, nullptr);
}

}  // namespace
