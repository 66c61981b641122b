// Mod settings and page scripts: declarations with their names, ranges, choices and refusals;
// the values file read, kept and written back atomically (a failed save keeps the file and the
// changes due); mivo.settings.get; page scripts with the failed-module latch and the budget.
#include "script/mod_settings.h"

#include <gtest/gtest.h>

#include <cerrno>

#include <lua.hpp>

#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "fixtures/hostile_files.h"
#include "fixtures/file_faults.h"
#include "fixtures/temp_dir.h"
#include "script/host.h"
#include "script/mods.h"
#include "script/script.h"
#include "util/file_writer.h"

namespace {

// Callers take mivo_log_count() as `first` before the step they test, so lines logged earlier stay
// out of the result. An index mivo_log_get refuses is skipped, so the result can be shorter than
// the range of indexes.
std::vector<std::string> logged_since(u32 first) {
    std::vector<std::string> out;
    for (u32 i = first; i < mivo_log_count(); i++) {
        char line[MIVO_LOG_LINE];
        if (mivo_log_get(i, line, sizeof line, nullptr)) out.push_back(line);
    }
    return out;
}

// A substring match, since log lines hold the temporary folder's path, which differs from run to
// run.
bool any_line(const std::vector<std::string> &lines, const std::string &part) {
    for (auto &l : lines)
        if (l.find(part) != std::string::npos) return true;
    return false;
}

// Mods in t/mods, the configuration folder t/cfg/.
class ModSettings : public ::testing::Test {
protected:
    // The test bodies write their mods after this has run and reset nothing more, so the scan and
    // the settings have to be read at the first lookup. A lookup made before mod() would read too
    // early.
    void SetUp() override {
        setenv("MIVO_MODS", t.file("mods").c_str(), 1);
        config = t.path + "/cfg/";
        mivo_modfiles_set_dirs(config.c_str(), (t.path + "/data/").c_str());
        mivo_modfiles_reset();
        mivo_modsettings_reset();
    }
    // The folders and the environment variable are process-wide and would otherwise carry t's
    // paths into the next test. This runs while t still exists, as members are destroyed after
    // TearDown.
    void TearDown() override {
        mivo_modsettings_reset();
        mivo_modfiles_reset();
        mivo_modfiles_set_dirs("", "");
        unsetenv("MIVO_MODS");
    }
    // An empty `settings` writes no settings file, which leaves that path free for a test to put a
    // link there. A failed ASSERT returns from this helper alone; the calling test goes on.
    void mod(const std::string &folder, const std::string &name, int order, const std::string &settings) {
        ASSERT_TRUE(write_file_bytes(t.file("mods/" + folder + "/mod.mvdt"), {}));
        write_text(t.file("mods/" + folder + "/mod.mvdt"),
                   "[mod]\nname = \"" + name + "\"\norder = " + std::to_string(order) + "\n");
        if (!settings.empty()) {
            ASSERT_TRUE(write_file_bytes(t.file("mods/" + folder + "/data/settings.mvdt"), {}));
            write_text(t.file("mods/" + folder + "/data/settings.mvdt"), settings);
        }
    }
    std::string values_file() const { return config + "mod_settings.txt"; }
    temp_dir t;
    std::string config;
};

const char *MAIN = R"([setting]
name = Speed
label = "Speed"
range = 0 100 30
default = 55

[setting]
name = wide
label = "Wide"
range = 0 10 50

[setting]
name = pick
label = "Pick"
choices = "a" "b" "c"
range = 0 100 5

[setting]
name = one
label = "One"
choices = "only"

[setting]
name = bad.name
label = "Dot"
range = 0 5 1

[setting]
name = many
label = "Many"
choices = a b c d e f g h i j
default = 99
)";

// A settings file, or a description file, that is a link out of its mod is not read.
TEST_F(ModSettings, FilesLinkedOutOfTheModAreNotRead) {
    write_text(t.file("outside/settings.mvdt"), "[setting]\nname = secret\nlabel = \"S\"\nrange = 0 5 1\n");
    write_text(t.file("outside/mod.mvdt"), "[mod]\nname = \"Outside\"\n");
    mod("a", "Linked", 1, "");
    mivo_make_dirs(t.file("mods/a/data").c_str());
    ASSERT_EQ(symlink(t.file("outside/settings.mvdt").c_str(), t.file("mods/a/data/settings.mvdt").c_str()), 0);
    mivo_make_dirs(t.file("mods/b").c_str());
    ASSERT_EQ(symlink(t.file("outside/mod.mvdt").c_str(), t.file("mods/b/mod.mvdt").c_str()), 0);
    // Mod a's own description is a real file, so the mod loads and just its setting is absent. Mod
    // b's description is itself the link, so the whole mod is left out and the count below is 1.
    EXPECT_EQ(mivo_modsetting("linked.secret"), nullptr);
    ASSERT_EQ(mivo_modfiles_count(), 1);
    EXPECT_STREQ(mivo_modfiles_name(0), "Linked");
}

// One lookup reads all three mods, so the log is marked before it and examined at the end. The
// values between follow from MAIN: `speed` steps by 30 from 0, so its default 55 becomes 30.
TEST_F(ModSettings, Declarations) {
    mod("a", "Cool Mod", 10, MAIN);
    // A second mod of the same name declares speed again; a name of 32 characters would be cut
    // onto another's.
    mod("b", "Cool Mod", 5,
        "[setting]\nname = speed\nlabel = \"Second\"\nrange = 0 5 1\n"
        "[setting]\nname = " + std::string(32, 'n') + "\nlabel = \"Long\"\nrange = 0 5 1\n");
    mod("c", "Broken", 1, "[setting\nname = \"x\n");
    u32 first = mivo_log_count();
    const mivo_mod_setting *s = mivo_modsetting("cool_mod.speed");
    ASSERT_NE(s, nullptr) << "lower case, the space as an underscore";
    EXPECT_STREQ(s->label, "Speed") << "the first declaration in load order wins";
    EXPECT_EQ(s->def, 30) << "a default snaps down to lo plus a multiple of the step";
    EXPECT_EQ(s->value, 30);
    // The rows run in order on one setting, and `changed` compares with the value the row before
    // left. Above the range, 100 lands on 90, the last multiple of 30 that fits; 59 snaps to the
    // 30 already stored and so reports no change.
    struct {
        int set, stored;
        bool changed;
    } snaps[] = {{100, 90, true}, {-5, 0, true}, {45, 30, true}, {59, 30, false}, {60, 60, true}};
    for (auto c : snaps) {
        EXPECT_EQ(mivo_modsetting_set("cool_mod.speed", c.set), c.changed) << c.set;
        EXPECT_EQ(mivo_modsetting("cool_mod.speed")->value, c.stored) << c.set;
    }
    const mivo_mod_setting *w = mivo_modsetting("cool_mod.wide");
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->step, 10) << "the step is cut to HI - LO";
    // With a step of 10 over 0 to 10 just the two ends are possible, so 9 snaps down to 0, where
    // the value already was. `w` is read after the call, so the pointer from a lookup has to show
    // later changes.
    EXPECT_TRUE(mivo_modsetting_set("cool_mod.wide", 9) == false && w->value == 0);
    const mivo_mod_setting *p = mivo_modsetting("cool_mod.pick");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->choice_count, 3);
    // Three choices are stored as the numbers 0 to 2, and the range of 0 to 100 in the same
    // section is ignored.
    EXPECT_EQ(p->hi, 2) << "choices win over a range";
    EXPECT_EQ(p->step, 1);
    const mivo_mod_setting *m = mivo_modsetting("cool_mod.many");
    ASSERT_NE(m, nullptr);
    // Ten choices are declared and the first eight kept, so hi is 7 and the default of 99 comes
    // down to it.
    EXPECT_EQ(m->choice_count, 8);
    EXPECT_EQ(m->value, 7) << "a default past hi is clamped";
    EXPECT_EQ(mivo_modsetting("cool_mod.one"), nullptr) << "one choice and no range is refused";
    // `bad.name` must not be registered under the part before its second dot.
    EXPECT_EQ(mivo_modsetting("cool_mod.bad"), nullptr);
    EXPECT_EQ(mivo_modsetting("cool_mod"), nullptr);
    EXPECT_EQ(mivo_modsetting(nullptr), nullptr);

    auto lines = logged_since(first);
    std::string refused =
        "a name (at most 31 characters, no dot or space), a label, and two choices or more, or range = LO HI STEP";
    int refusals = 0;
    for (auto &l : lines) refusals += l.find(refused) != std::string::npos && l.rfind("mod settings: ", 0) == 0;
    // The three are `one`, `bad.name` and the name of 32 characters. The repeated speed and the
    // file that does not parse are logged in other words and do not count here.
    EXPECT_EQ(refusals, 3);
    // The long name cut to 31 characters must not exist either: a cut name could answer for
    // another setting.
    EXPECT_EQ(mivo_modsetting(("cool_mod." + std::string(31, 'n')).c_str()), nullptr);
    EXPECT_TRUE(any_line(lines, "cool_mod.speed is declared twice")) << "the second is left out, and said";
    EXPECT_TRUE(any_line(lines, "settings.mvdt:19: " + refused)) << "the line of the section's first item";
    EXPECT_TRUE(any_line(lines, "mod settings: ")) << "a file that does not parse is logged";
    EXPECT_TRUE(any_line(lines, "mods/c/data/settings.mvdt:"));
}

TEST_F(ModSettings, ValuesFileKeptLinesAndTheAtomicSave) {
    mod("a", "M", 0, "[setting]\nname = x\nlabel = \"X\"\nrange = 0 100 10\n");
    ASSERT_TRUE(write_file_bytes(values_file(), {}));
    std::string text = "# comment\nm.x 47\n";
    // Two lines more than the 64 that are kept for settings no installed mod declares.
    for (int i = 0; i < 66; i++) text += "gone.s" + std::to_string(i) + " " + std::to_string(i) + "\n";
    write_text(values_file(), text);
    ASSERT_EQ(mivo_modsetting("m.x")->value, 40) << "a stored value is snapped";
    // The fold depends on its seed and the values: the same seed gives the same result until a
    // value changes, and another one after the set to 70.
    u32 fold = mivo_modsettings_fold(2166136261u);
    EXPECT_EQ(mivo_modsettings_fold(2166136261u), fold);
    EXPECT_TRUE(mivo_modsettings_save()) << "nothing due";
    // The file still says 47 though the value in use is 40: snapping a value on reading does not
    // make a save due.
    EXPECT_EQ(read_text(values_file()), text) << "nothing due: nothing written";

    ASSERT_TRUE(mivo_modsetting_set("m.x", 70));
    EXPECT_NE(mivo_modsettings_fold(2166136261u), fold);
    // A save writes the file anew: its own heading, the declared settings, then the kept lines in
    // their old order. The `# comment` line of the old file is not carried over.
    std::string expect = "# the mods' own settings (a mod's data/settings.mvdt)\nm.x 70\n";
    for (int i = 0; i < 64; i++) expect += "gone.s" + std::to_string(i) + " " + std::to_string(i) + "\n";

    // A save that cannot write (a full disk: not a byte fits) keeps the old file whole and the
    // change due.
    {
        full_disk none;
        EXPECT_FALSE(mivo_modsettings_save());
    }
    EXPECT_EQ(read_text(values_file()), text);
    // No value was set since the failed save, so this writes just because the failure left the
    // change due.
    EXPECT_TRUE(mivo_modsettings_save()) << "the change is still due";
    EXPECT_EQ(read_text(values_file()), expect) << "the 65th and 66th kept lines are dropped";

    // A reset forgets unsaved changes.
    ASSERT_TRUE(mivo_modsetting_set("m.x", 10));
    mivo_modsettings_reset();
    // The lookup after the reset reads the file again and finds the 70 saved above, not the 10.
    EXPECT_EQ(mivo_modsetting("m.x")->value, 70);
}

// A values file that is there and cannot be read (a failing disk) is never written over with
// what this run has: it may hold every mod's values.
TEST_F(ModSettings, AValuesFileThatCannotBeReadIsNotWrittenOver) {
    mod("a", "M", 0, "[setting]\nname = x\nlabel = \"X\"\nrange = 0 100 10\n");
    const std::string text = "m.x 40\nother.y 3\n";
    ASSERT_TRUE(write_text_made(values_file(), text));
    {
        // The fault covers just the first lookup, which is when the values file is read. By the
        // time of the save the file is readable again, so what protects it is the memory of the
        // failed read.
        file_faults faults;
        faults.fail(MIVO_FILE_CALL_READ, "/mod_settings.txt", EIO);
        ASSERT_TRUE(mivo_modsetting("m.x"));
    }
    ASSERT_TRUE(mivo_modsetting_set("m.x", 70));
    // The answer is true though nothing was written, so a caller cannot take true to mean that the
    // new value is on the disk.
    EXPECT_TRUE(mivo_modsettings_save());
    EXPECT_EQ(read_text(values_file()), text);
}

// On the shell's writer thread the values follow the same rule, and the thread that draws never
// writes them: handed over, a failure answered (with its reason, logged once) from the writer's
// answer until a write succeeds, tried again at every call.
TEST_F(ModSettings, OnTheWriterThreadAFailureIsToldUntilAWriteSucceeds) {
    mod("a", "M", 0, "[setting]\nname = x\nlabel = \"X\"\nrange = 0 100 10\n");
    ASSERT_TRUE(mivo_modsetting("m.x"));
    mivo_file_writer *w = mivo_file_writer_create();
    ASSERT_NE(w, nullptr);
    mivo_modsettings_set_writer(w);
    const u32 first = mivo_log_count();
    ASSERT_TRUE(mivo_modsetting_set("m.x", 70));
    {
        file_faults faults;
        faults.fail(MIVO_FILE_CALL_WRITE, "/mod_settings.txt", ENOSPC);
        EXPECT_TRUE(mivo_modsettings_save()) << "handed to the writer: nothing failed yet";
        for (int i = 0; i < 3; i++) {
            // The wait lets the writer finish, so that the next save sees its answer. That save
            // reports the failure and also hands the values over again, which gives the next round
            // a new failure to see.
            ASSERT_TRUE(mivo_file_writer_wait(w, -1));
            // Cleared so that the ENOSPC below can come from this save and not from an earlier
            // call.
            errno = 0;
            EXPECT_FALSE(mivo_modsettings_save()) << i;
            EXPECT_EQ(errno, ENOSPC) << i;
        }
        // The last save of the loop handed over one more write. It has to fail while the fault is
        // still in place, or it could succeed later and the file would exist at the check below.
        ASSERT_TRUE(mivo_file_writer_wait(w, -1));
    }
    int told = 0;
    for (const std::string &line : logged_since(first)) told += line.find("could not be written") != std::string::npos;
    EXPECT_EQ(told, 1) << "told once";
    EXPECT_FALSE(file_exists(values_file())) << "nothing written yet";
    EXPECT_FALSE(mivo_modsettings_save()) << "the failure stands while the values are written again";
    ASSERT_TRUE(mivo_file_writer_wait(w, -1));
    // The write handed over by the save before has succeeded by now, and that clears the failure.
    EXPECT_TRUE(mivo_modsettings_save());
    EXPECT_EQ(read_text(values_file()), "# the mods' own settings (a mod's data/settings.mvdt)\nm.x 70\n");
    EXPECT_TRUE(mivo_modsettings_save()) << "nothing due any more";
    // The settings let go of the writer before it is destroyed, since TearDown still calls into
    // them.
    mivo_modsettings_set_writer(nullptr);
    mivo_file_writer_destroy(w);
}

TEST_F(ModSettings, SaveMakesTheConfigurationFolder) {
    mod("a", "M", 0, "[setting]\nname = x\nlabel = \"X\"\nchoices = on off\n");
    // The value is the index of the choice, so 1 is `off`, and the file stores the number and not
    // the word. SetUp just names the cfg folder, so the save has to make it.
    ASSERT_TRUE(mivo_modsetting_set("m.x", 1));
    EXPECT_TRUE(mivo_modsettings_save());
    EXPECT_EQ(read_text(values_file()), "# the mods' own settings (a mod's data/settings.mvdt)\nm.x 1\n");
}

// A non-null address that stands for a settings object. It may be compared and passed on but not
// read through; fake_value ignores it.
mivo_settings *fake_settings() { return reinterpret_cast<mivo_settings *>(&fake_settings); }
mivo_settings *no_settings() { return nullptr; }
// `not_readable` has a value here on purpose: a nil from the script then shows that the name was
// refused, not that nothing was held. For other names the caller's own `none` comes back.
int fake_value(const void *, const char *name, int none) {
    return std::string(name) == "show_hud" || std::string(name) == "not_readable" ? 1 : none;
}

TEST_F(ModSettings, ScriptsReadSettings) {
    mod("a", "M", 0, "[setting]\nname = x\nlabel = \"X\"\nrange = 0 100 10\ndefault = 20\n");
    mivo_script *s = mivo_script_create(nullptr, 0);
    ASSERT_NE(s, nullptr);
    lua_State *L = mivo_script_state(s);
    mivo_settings_api_install(L);
    // The result goes through the global `r`, and `<error>` keeps a script that failed apart from
    // one that got nil. The pop leaves the Lua stack as it was.
    auto get = [&](const char *name) -> std::string {
        std::string code = std::string("r = mivo.settings.get('") + name + "')";
        if (!mivo_script_run_string(s, code.c_str(), nullptr)) return "<error>";
        lua_getglobal(L, "r");
        std::string v = lua_isnil(L, -1) ? "nil" : std::to_string(lua_tointeger(L, -1));
        lua_pop(L, 1);
        return v;
    };
    EXPECT_EQ(get("m.x"), "20");
    EXPECT_EQ(get("show_hud"), "nil") << "no page values";
    mivo_modsettings_set_page_values(no_settings, fake_value);
    EXPECT_EQ(get("show_hud"), "nil") << "no settings object yet";
    mivo_modsettings_set_page_values(fake_settings, fake_value);
    EXPECT_EQ(get("show_hud"), "1");
    EXPECT_EQ(get("not_readable"), "nil") << "only the 22 readable names";
    EXPECT_EQ(get("sfx_volume"), "nil") << "a readable name nothing holds";
    // The two functions are registered outside the script, so they are taken back here for the
    // tests that follow.
    mivo_modsettings_set_page_values(nullptr, nullptr);
    mivo_script_destroy(s);
}

// `changed` leaves its argument in a global so that the test can see the call from C++. `listed`
// refuses just 2, so a true answer for 2 means that the module was not asked.
const char *PAGE = R"(
local M = {}
function M.listed(v) return v ~= 2 end
function M.locked(v) if v == 1 then return "needs the key" end return nil end
function M.text(v) return "T" .. v end
function M.changed(v) CHANGED = v end
return M
)";

TEST_F(ModSettings, PageScripts) {
    write_text(t.file("pg.lua"), PAGE);
    // The level 0 given to error() keeps Lua from adding the file and line, so the logged text can
    // be compared whole. `listed` returns false so that a true answer shows the module was
    // skipped.
    write_text(t.file("bad.lua"), "return {text = function(v) error('no text', 0) end, listed = function() return false end}\n");
    write_text(t.file("num.lua"), "return 5\n");
    write_text(t.file("spin.lua"), "return {listed = function() while true do end end}\n");
    EXPECT_TRUE(mivo_page_script_listed("pg", 2)) << "no runtime: listed";
    const char *roots[] = {t.path.c_str()};
    mivo_script *s = mivo_script_create(roots, 1);
    ASSERT_NE(s, nullptr);
    mivo_host_set_runtime(s);
    lua_State *L = mivo_script_state(s);
    int top = lua_gettop(L);

    EXPECT_TRUE(mivo_page_script_listed("pg", 1));
    EXPECT_FALSE(mivo_page_script_listed("pg", 2));
    // Eight bytes hold seven characters and the end mark, so "needs the key" becomes "needs t".
    char why[8] = "";
    EXPECT_TRUE(mivo_page_script_locked("pg", 1, why, sizeof why));
    EXPECT_STREQ(why, "needs t") << "cut to the buffer";
    EXPECT_FALSE(mivo_page_script_locked("pg", 0, why, sizeof why));
    char text[16];
    EXPECT_TRUE(mivo_page_script_text("pg", 7, text, sizeof text));
    EXPECT_STREQ(text, "T7");
    mivo_page_script_changed("pg", 9);
    lua_getglobal(L, "CHANGED");
    EXPECT_EQ(lua_tointeger(L, -1), 9);
    lua_pop(L, 1);
    EXPECT_TRUE(mivo_page_script_listed("", 2));
    // Compared again at the end, after the failures, as a value left behind by an error path would
    // pile up on the Lua stack with each call.
    EXPECT_EQ(lua_gettop(L), top);

    // A failing function is logged once; the module is then not asked until a reset.
    u32 first = mivo_log_count();
    EXPECT_FALSE(mivo_page_script_text("bad", 1, text, sizeof text));
    EXPECT_FALSE(mivo_page_script_text("bad", 2, text, sizeof text));
    EXPECT_TRUE(mivo_page_script_listed("bad", 2)) << "a failed module counts as absent";
    auto lines = logged_since(first);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "page: bad.text: no text");
    mivo_modsettings_reset();
    EXPECT_FALSE(mivo_page_script_listed("bad", 2)) << "after a reset the module is asked again";

    first = mivo_log_count();
    EXPECT_TRUE(mivo_page_script_listed("num", 0));
    EXPECT_EQ(logged_since(first), std::vector<std::string>{"page: num.listed: the module must return a table"});
    first = mivo_log_count();
    EXPECT_TRUE(mivo_page_script_listed("pg_missing_module", 0));
    EXPECT_TRUE(any_line(logged_since(first), "page: pg_missing_module.listed: "));

    // A page script that never ends is stopped by the budget and latched like any failure.
    mivo_script_set_budget(s, 200000);
    first = mivo_log_count();
    EXPECT_TRUE(mivo_page_script_listed("spin", 0));
    lines = logged_since(first);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("page: spin.listed: "), std::string::npos);
    EXPECT_NE(lines[0].find("budget"), std::string::npos) << lines[0];
    EXPECT_FALSE(mivo_page_script_listed("pg", 2)) << "other modules still answer";
    EXPECT_EQ(lua_gettop(L), top);
    // The host has to drop the runtime before it is destroyed, or later page calls would reach a
    // dead one.
    mivo_host_set_runtime(nullptr);
    mivo_script_destroy(s);
}

// The functions count their calls in a Lua global, so asking and logging are checked apart: ten
// pictures of four modules make 40 questions, of which four reach a script. The two long names
// differ after character 60, so a latch comparing shortened names would take them for one.
TEST_F(ModSettings, EveryFailedPageModuleIsLoggedOnceByItsWholeName) {
    // Two broken modules on one page, asked every picture, and two whose names share their
    // first 60 characters: each is asked and logged once, and neither latches another.
    const std::string stem(60, 'p');
    const std::string names[] = {"broken_a", "broken_b", stem + "_one", stem + "_two"};
    for (const std::string &n : names)
        write_text(t.file(n + ".lua"), "return {listed = function() CALLS = (CALLS or 0) + 1 error('no', 0) end}\n");
    write_text(t.file(stem + "_ok.lua"), "return {listed = function() return false end}\n");
    const char *roots[] = {t.path.c_str()};
    mivo_script *s = mivo_script_create(roots, 1);
    ASSERT_NE(s, nullptr);
    mivo_host_set_runtime(s);
    u32 first = mivo_log_count();
    for (int picture = 0; picture < 10; picture++)
        for (const std::string &n : names) EXPECT_TRUE(mivo_page_script_listed(n.c_str(), 0)) << n;
    EXPECT_EQ(logged_since(first).size(), 4u);
    lua_State *L = mivo_script_state(s);
    lua_getglobal(L, "CALLS");
    EXPECT_EQ(lua_tointeger(L, -1), 4) << "each failed module is asked once";
    lua_pop(L, 1);
    // This module answers false, while a latched one would count as listed, so false proves that
    // it was asked.
    EXPECT_FALSE(mivo_page_script_listed((stem + "_ok").c_str(), 0)) << "a module sharing a failed one's first characters";
    mivo_host_set_runtime(nullptr);
    mivo_script_destroy(s);
}

}  // namespace
