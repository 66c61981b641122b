// Menus from data files as row tables: actions and pictures, targets, labels, conditions (with
// their errors and the has_rows ring), the automatic back row and the row limit, the action
// words, and script rows answering words, tables and errors.
#include "script/menus.h"

#include <lua.hpp>

#include <cstring>
#include <string>

#include "engine_data.h"
#include "script/content_pipeline.h"
#include "script/script.h"

namespace {

using Menus = EngineData;

// The rows as a table: one "action art enabled label target script" line each.
std::string table(const mivo_fe_row *rows, int n) {
    // Empty fields print as '' and the numbers stay raw, so one string compare covers every field
    // listed here, and a failure shows the whole menu at once.
    std::string s;
    for (int i = 0; i < n; i++) {
        const mivo_fe_row &r = rows[i];
        s += std::to_string(r.action) + " " + std::to_string(r.art) + " " + (r.enabled ? "on" : "off") + " '" +
             r.label + "' '" + r.target + "' " + std::to_string(r.script) + "\n";
    }
    return s;
}

// Reads a menu through mivo_script_menu_rows and turns the answer into text: "missing" for a
// negative count, else the count, a colon and the table. An existing menu without rows is "0:\n",
// so the two cases stay apart. max must not exceed 32, the size of the local row array.
std::string read(const char *name, mivo_fe_menu_ctx ctx, int max = MIVO_FE_MENU_MAX, std::string *title = nullptr) {
    mivo_fe_row rows[32];
    char t[MIVO_FE_LABEL_MAX];
    int n = mivo_script_menu_rows(nullptr, name, &ctx, rows, max, t);
    if (title) *title = t;
    if (n < 0) return "missing";
    return std::to_string(n) + ":\n" + table(rows, n);
}

TEST_F(Menus, RowsAsATable) {
    // The file asks for back = Leave, yet the expected table ends at the seventh [row] with no
    // action 6 row. Compare sub in BackRowsAndTheLimit, where the same key adds one.
    engine("data/menus/main.mvdt",
           "[menu]\ntitle = \"MAIN MENU\"\nback = Leave\n"
           "[row]\naction = ladder\n"
           "[row]\naction = versus\nlabel = \"Two players\"\n"
           "[row]\naction = option\n"
           "[row]\naction = menu\nmenu = extras\nlabel = Extras\navailable = not all_unlocked\n"
           "[row]\naction = page\npage = sound\nlabel = Sound\nvisible = not two_pads\n"
           "[row]\naction = script\nscript = rows.pick\nlabel = Pick\n"
           "[row]\naction = option\nmenu = first\npage = second\n");
    std::string title;
    // A row without a label keeps its picture number (0 for ladder, 3 for option), and a label of
    // its own turns the picture to -1. An option row targets "options" unless told otherwise, and
    // page wins over menu when both are given. The script row's target is the menu it came from,
    // and 5 is its position among the [row] sections, counted from zero.
    EXPECT_EQ(read("main", {false, false}, 16, &title),
              "7:\n"
              "1 0 on '' '' -1\n"
              "2 -1 on 'Two players' '' -1\n"
              "5 3 on '' 'options' -1\n"
              "5 -1 on 'Extras' 'extras' -1\n"
              "12 -1 on 'Sound' 'sound' -1\n"
              "11 -1 on 'Pick' 'main' 5\n"
              "5 3 on '' 'second' -1\n");
    EXPECT_EQ(title, "MAIN MENU");
    EXPECT_EQ(read("main", {true, false}).substr(0, 2), "6:") << "not two_pads hides the row";
    EXPECT_EQ(read("absent", {}), "missing");
    mivo_fe_row rows[16];
    // main exists and was just read, so the -1 here comes from the null context and not from a
    // missing file.
    EXPECT_EQ(mivo_script_menu_rows(nullptr, "main", nullptr, rows, 16, nullptr), -1);
    EXPECT_EQ(mivo_script_menu_rows(nullptr, nullptr, nullptr, rows, 16, nullptr), -1);
}

TEST_F(Menus, BackRowsAndTheLimit) {
    engine("data/menus/sub.mvdt", "[menu]\nback = Return\n[row]\naction = sound\nlabel = S\n");
    engine("data/menus/own.mvdt", "[menu]\nback = Return\n[row]\naction = back\nlabel = Mine\n");
    engine("data/menus/none.mvdt", "[menu]\nback = false\n[row]\naction = game\nlabel = G\n");
    // The back text becomes a last row with action 6. A menu with a back row of its own gets no
    // second one, and back = false asks for none.
    EXPECT_EQ(read("sub", {}), "2:\n7 -1 on 'S' '' -1\n6 -1 on 'Return' '' -1\n");
    EXPECT_EQ(read("own", {}), "1:\n6 -1 on 'Mine' '' -1\n");
    EXPECT_EQ(read("none", {}), "1:\n8 -1 on 'G' '' -1\n");
    // Fifteen rows and the automatic back row make exactly 16, which still fits. With one more row
    // the total is 17, and the menu comes back empty instead of being cut short.
    std::string rows15 = "[menu]\nback = B\n";
    for (int i = 0; i < 15; i++) rows15 += "[row]\naction = saves\nlabel = r" + std::to_string(i) + "\n";
    engine("data/menus/r15.mvdt", rows15);
    engine("data/menus/r16.mvdt", rows15 + "[row]\naction = saves\nlabel = last\n");
    EXPECT_EQ(read("r15", {}).substr(0, 3), "16:");
    EXPECT_EQ(read("r16", {}), "0:\n");
    EXPECT_EQ(count("menu: r16: more than 16 rows"), 1) << logged();
    // Here the file's own rows already pass the limit, 17 before the back row is counted, and the
    // answer is the same empty menu.
    engine("data/menus/r17.mvdt", rows15 + "[row]\naction = saves\nlabel = a\n[row]\naction = saves\nlabel = b\n");
    EXPECT_EQ(read("r17", {}), "0:\n");
}

TEST_F(Menus, BadRowsAndConditionsYieldNoRowsWithFileAndLine) {
    struct {
        const char *body, *message;
    } cases[] = {
        {"[row]\naction = fly\nlabel = x\n", "a.mvdt:2: an unknown action"},
        {"[row]\nlabel = x\n", "a.mvdt:2: an unknown action"},
        {"[row]\naction = script\nlabel = x\n", "a.mvdt:2: a script row needs script = <module>"},
        {"[row]\naction = menu\nlabel = x\n", "a.mvdt:2: a menu row needs menu = <name>"},
        {"[row]\naction = page\nlabel = x\n", "a.mvdt:2: a page row needs page = <name>"},
        {"[row]\naction = sound\n", "a.mvdt:2: a label is required"},
        {"[row]\naction = sound\nlabel = x\nvisible = two_pads now\n", "a.mvdt:4: a condition: [not] two_pads"},
        {"[row]\naction = sound\nlabel = x\nvisible = has_rows\n", "a.mvdt:4: a condition"},
        {"[row]\naction = sound\nlabel = x\nvisible = not has_rows a b\n", "a.mvdt:4: a condition"},
        {"[row]\naction = sound\nlabel = x\navailable =\n", "a.mvdt:4: a condition"},
        {"[row]\naction = sound\nlabel = x\navailable = not\n", "a.mvdt:4: a condition"},
        {"[row]\naction = sound\nlabel = x\navailable = maybe\n", "a.mvdt:4: a condition"},
    };
    // Each case rewrites the same a.mvdt, so the cached parse of the case before must go first or
    // the new text would not be read.
    for (auto &c : cases) {
        mivo_menu_files_reset();
        // The good row ahead of the bad one, and the back text, show that a single bad row empties
        // the whole menu: neither of them survives in the expected "0:\n".
        engine("data/menus/a.mvdt", std::string("[menu]\nback = B\n[row]\naction = game\nlabel = ok\n") + c.body);
        // Several cases expect the same message, so the log is marked anew for each one; otherwise
        // an earlier case's line could satisfy a later case.
        mark = mivo_log_count();
        // The case's lines stand five lines further down.
        EXPECT_EQ(read("a", {}), "0:\n") << c.body;
        // Shifts the line number in the message by the five lines put before the body: "a.mvdt:2:"
        // becomes "a.mvdt:7:" and "a.mvdt:4:" becomes "a.mvdt:9:". stoi stops at the second colon,
        // and just one character is replaced, so the numbers in the table must have a single
        // digit. Row errors point at the line after [row], condition errors at the condition's own
        // line.
        std::string want = c.message;
        want.replace(want.find(':') + 1, 1, std::to_string(std::stoi(want.substr(want.find(':') + 1)) + 5));
        EXPECT_NE(logged().find(want), std::string::npos) << c.body << "\n" << logged();
    }
}

TEST_F(Menus, ConditionWords) {
    engine("data/menus/c.mvdt",
           "[row]\naction = game\nlabel = tp\nvisible = two_pads\n"
           "[row]\naction = game\nlabel = ac\nvisible = any_cleared\n"
           "[row]\naction = game\nlabel = au\nvisible = all_unlocked\n"
           "[row]\naction = game\nlabel = do\nvisible = disc_options\n"
           "[row]\naction = game\nlabel = tb\nvisible = tells_bluetooth\n"
           "[row]\naction = game\nlabel = bt\navailable = bluetooth\n"
           "[row]\naction = game\nlabel = hr\nvisible = not has_rows empty\n");
    // The only row here is shown but off without two pads, and a back row is added. has_rows must
    // count neither, which is why the hr row of c.mvdt appears in the first reading and goes once
    // two_pads turns this row on.
    engine("data/menus/empty.mvdt", "[menu]\nback = B\n[row]\naction = game\nlabel = off\navailable = two_pads\n");
    mivo_menu_set_bluetooth(false, false);
    // A false visible removes a row, while a false available keeps it and marks it off: bt stays
    // in the list as "off" where tp, ac and tb are gone.
    EXPECT_EQ(read("c", {}), "2:\n8 -1 off 'bt' '' -1\n8 -1 on 'hr' '' -1\n");
    mivo_menu_set_bluetooth(true, true);
    EXPECT_EQ(mivo_menu_bluetooth_state(), 3);
    // au and do are absent from both readings, since neither all_unlocked nor disc_options holds
    // in this set-up, whatever the two context flags say.
    EXPECT_EQ(read("c", {true, true}),
              "4:\n8 -1 on 'tp' '' -1\n8 -1 on 'ac' '' -1\n8 -1 on 'tb' '' -1\n8 -1 on 'bt' '' -1\n");
    // The flags are kept outside the menu context and outlast a reading, so they are cleared again
    // before the checks below.
    mivo_menu_set_bluetooth(false, false);
    EXPECT_EQ(mivo_menu_bluetooth_state(), 0);
    // Pages have no menu context: has_rows is false there, all_unlocked is the caller's.
    const mvdt *f = mivo_menu_file("c");
    // The first call finds the first [row] and the six further steps reach the seventh, the one
    // with "not has_rows empty".
    int hr = mvdt_section_next(f, -1, "row");
    for (int i = 0; i < 6; i++) hr = mvdt_section_next(f, hr, "row");
    bool ok = true;
    EXPECT_TRUE(mivo_menu_condition(f, hr, "visible", nullptr, false, &ok));
    // The file has no [menu] section, so section 2 is the third row, visible = all_unlocked. The
    // true passed after the null context is what makes it hold.
    EXPECT_TRUE(mivo_menu_condition(f, 2 + 0, "visible", nullptr, true, &ok));
    // A key that is not in the section counts as a condition that holds. ok starts true and must
    // still be true after all three calls, as none of them meets a malformed condition.
    EXPECT_TRUE(mivo_menu_condition(f, hr, "missing", nullptr, false, &ok));
    EXPECT_TRUE(ok);
}

TEST_F(Menus, HasRowsRingStopsAtFourReadings) {
    engine("data/menus/a.mvdt", "[row]\naction = game\nlabel = a\nvisible = has_rows b\n");
    engine("data/menus/b.mvdt", "[row]\naction = game\nlabel = b\nvisible = has_rows a\n");
    engine("data/menus/c.mvdt", "[row]\naction = game\nlabel = c\nvisible = has_rows c\n"
                                "[row]\naction = game\nlabel = d\n");
    // a -> b -> a -> b -> a: the fourth nested reading answers false, so every row of the ring
    // is hidden on the way back; a menu testing itself keeps its unconditional row.
    EXPECT_EQ(read("a", {}), "0:\n");
    // Row d needs no condition, so has_rows c is true at each level above the one that was cut
    // off, and row c is therefore shown too.
    EXPECT_EQ(read("c", {}), "2:\n8 -1 on 'c' '' -1\n8 -1 on 'd' '' -1\n");
    EXPECT_EQ(read("a", {}), "0:\n") << "the nesting count is back at zero";
}

// The installed source is the front end's (tests/frontend/menu_source_test.cpp).
TEST_F(Menus, ActionWords) {
    const char *words[] = {"ladder", "versus", "practice", "option", "dance_view", "menu", "back",
                           "sound", "game", "saves", "manual", "pc_settings", "page", "controls"};
    // Goes in step with words, entry by entry; the loop's 14 must change with both. option and
    // menu share code 5, as both open a menu.
    int codes[] = {1, 2, 3, 5, 4, 5, 6, 7, 8, 9, 14, 10, 12, 13};
    for (int i = 0; i < 14; i++) EXPECT_EQ(mivo_script_menu_action(words[i]), codes[i]) << words[i];
    // A script row has action 11 in a menu file, but "script" is not a word this lookup accepts,
    // so a script cannot answer with another script row.
    EXPECT_EQ(mivo_script_menu_action("script"), -1);
    EXPECT_EQ(mivo_script_menu_action(nullptr), -1);
}

TEST_F(Menus, ScriptRows) {
    engine("data/menus/m.mvdt",
           "[row]\naction = game\nlabel = g\n"
           "[row]\naction = script\nscript = pick\nlabel = p\n");
    engine("data/menus/sub.mvdt", "[row]\naction = game\nlabel = s\n");
    std::string root = t.file("scripts");
    const char *roots[] = {root.c_str()};
    mivo_script *s = mivo_script_create(roots, 1);
    ASSERT_TRUE(s);
    mivo_fe_row rows[16];
    mivo_fe_menu_ctx ctx{true, false};
    ASSERT_EQ(mivo_script_menu_rows(nullptr, "m", &ctx, rows, 16, nullptr), 2);
    const mivo_fe_row &row = rows[1];
    // A null log means that no message is checked, not that none is written. Words and tables give
    // an action, and a table's menu also fills the target; a number, nil, the word "script" or a
    // Lua error gives -1. In the versus case has_rows('none') is false because there is no such
    // menu.
    struct {
        const char *body;
        int action;
        const char *target, *log;
    } cases[] = {
        {"return function(ctx) return {menu = 'sub'} end", MIVO_FE_ACT_MENU, "sub", nullptr},
        {"return function(ctx) return 'ladder' end", MIVO_FE_ACT_LADDER, "", nullptr},
        {"return function(ctx) return 'script' end", -1, "", nullptr},
        {"return function(ctx) return {action = 'saves'} end", MIVO_FE_ACT_SAVES, "", nullptr},
        {"return function(ctx) return 7 end", -1, "", nullptr},
        {"return function(ctx) if ctx.two_pads and not ctx.any_cleared and ctx.has_rows('sub') "
         "and not ctx.has_rows('none') then return 'versus' end end",
         MIVO_FE_ACT_VERSUS, "", nullptr},
        {"return function(ctx) error('boom') end", -1, "", "menu: pick(): "},
        {"return 5", -1, "", "menu: pick: the module must return a function(ctx)"},
        {"return function(ctx) while true do end end", -1, "", "menu: pick(): "},
        // An answer whose reading fails or loops is no answer, never a Lua error unprotected.
        {"return function(ctx) return setmetatable({}, {__index = function(t, k) error('no ' .. k) end}) end", -1,
         "", "no menu"},
        {"return function(ctx) return setmetatable({}, {__index = function() while true do end end}) end", -1, "",
         "ran past its budget"},
    };
    lua_State *L = mivo_script_state(s);
    // Two of the cases loop forever, one in the function and one in the answer's __index, so the
    // test ends only because the budget stops them.
    mivo_script_set_budget(s, 1000000);
    for (auto &c : cases) {
        ASSERT_TRUE(write_text(t.file("scripts/pick.lua"), c.body));
        // require keeps a loaded module in package.loaded. Setting pick to nil there makes the
        // next run load the file just written instead of the function of the case before.
        lua_getglobal(L, "package");
        lua_getfield(L, -1, "loaded");
        lua_pushnil(L);
        lua_setfield(L, -2, "pick");
        lua_pop(L, 2);
        int top = lua_gettop(L);
        mark = mivo_log_count();
        // The junk shows that the target is written on failure too: cases that answer -1 still
        // expect an empty string.
        char target[24] = "junk";
        EXPECT_EQ(mivo_script_menu_run_in(s, &row, &ctx, target), c.action) << c.body;
        EXPECT_STREQ(target, c.target) << c.body;
        // The Lua stack must be back at its old height after errors and budget stops as well, or
        // repeated picks would slowly fill it.
        EXPECT_EQ(lua_gettop(L), top) << c.body;
        if (c.log) {
            EXPECT_NE(logged().find(c.log), std::string::npos) << c.body << logged();
        }
    }
    char target[24];
    EXPECT_EQ(mivo_script_menu_run_in(s, &rows[0], &ctx, target), -1) << "not a script row";
    EXPECT_EQ(mivo_script_menu_run_in(nullptr, &row, &ctx, target), -1);
    EXPECT_EQ(mivo_script_menu_run(&row, &ctx, target), -1) << "no content runtime";
    mivo_script_destroy(s);
}

// The has_rows handed to a script holds its own context: a script that keeps the function and
// calls it once the menu's call has ended (its caller's context gone) gets false, never a read
// of the ended call's memory.
TEST_F(Menus, KeptHasRowsAnswersFalseAfterItsCall) {
    engine("data/menus/m.mvdt", "[row]\naction = script\nscript = keep\nlabel = k\n");
    // sub has a row that is on, so has_rows('sub') is true while the call runs. A false afterwards
    // can then come only from the call having ended.
    engine("data/menus/sub.mvdt", "[row]\naction = game\nlabel = s\n");
    ASSERT_TRUE(write_text(t.file("scripts/keep.lua"),
                           "return function(ctx) KEPT = ctx.has_rows; DURING = ctx.has_rows('sub') return 'ladder' end"));
    std::string root = t.file("scripts");
    const char *roots[] = {root.c_str()};
    mivo_script *s = mivo_script_create(roots, 1);
    ASSERT_TRUE(s);
    mivo_fe_row rows[16];
    auto run = [&] {
        // The context lives in this call's frame only, as the shell's does.
        mivo_fe_menu_ctx ctx{true, true};
        // -2 means the menu itself could not be read, apart from the -1 that
        // mivo_script_menu_run_in gives for a failed script.
        if (mivo_script_menu_rows(nullptr, "m", &ctx, rows, 16, nullptr) < 1) return -2;
        char target[24];
        return mivo_script_menu_run_in(s, &rows[0], &ctx, target);
    };
    ASSERT_EQ(run(), MIVO_FE_ACT_LADDER) << logged();
    lua_State *L = mivo_script_state(s);
    // Runs in the same Lua state, where the script left the function in the global KEPT.
    ASSERT_TRUE(mivo_script_run_string(s, "AFTER = KEPT('sub')", nullptr)) << logged();
    lua_getglobal(L, "DURING");
    EXPECT_TRUE(lua_toboolean(L, -1)) << "during the call it answers";
    lua_getglobal(L, "AFTER");
    // nil would also pass as false in lua_toboolean, so the type is checked first to prove that
    // the kept function really answered.
    EXPECT_TRUE(lua_isboolean(L, -1));
    EXPECT_FALSE(lua_toboolean(L, -1)) << "after the call it answers false";
    lua_pop(L, 2);
    mivo_script_destroy(s);
}

}  // namespace

// The shipped options menu opens the shader effects' page.
TEST_F(Menus, TheShippedOptionsMenuOpensTheShadersPage) {
    // Set before the two resets, so that the lookups after them start from the source tree's
    // scripts and not from what was cached for the test's own folder.
    setenv("MIVO_ENGINE_SCRIPTS", MIVO_SOURCE_DIR "/scripts", 1);
    mivo_modfiles_reset();
    mivo_menu_files_reset();
    mivo_fe_row rows[MIVO_FE_MENU_MAX];
    mivo_fe_menu_ctx ctx{false, false};
    int n = mivo_script_menu_rows(nullptr, "options", &ctx, rows, MIVO_FE_MENU_MAX, nullptr);
    bool opens = false;  // action 12: a page opens
    // If the menu cannot be read, n is -1, the loop does not run and opens stays false, so the
    // check fails and prints "missing".
    for (int i = 0; i < n; i++) opens = opens || (rows[i].action == 12 && !strcmp(rows[i].target, "shaders"));
    EXPECT_TRUE(opens) << read("options", {});
}
