// ui_style_test.cpp -- style modules: a replay draws what the direct primitive calls draw, node
// for node, with y moved and no Lua call; what makes a row be called again (tick, a shared
// slot, the content generation); false answers; the mivo.ui argument errors and the box table;
// loading failures and refused names; the strict check; op list overflow; units and gap.
#include "frontend/ui_style.h"

#include "text/ascifont.h"
#include "frontend/fe_art.h"
#include "ui/hit.h"
#include "ui/look.h"
#include "ui/ui_record.h"
#include "ui/ui_tree.h"
#include "fe_fixture.h"
#include "fixtures/log_lines.h"
#include "frontend/list.h"
#include "frontend/paint.h"
#include "gfx/gfx.h"
#include "script/script.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The module: every kind calls the global ROW (set per test), counting calls.
const char *MODULE = "local M = {gap = GAP}\n"
                     "CALLS = 0\n"
                     "local function row(t) CALLS = CALLS + 1 return ROW(t) end\n"
                     "M.button, M.value, M.heading, M.slider, M.choices = row, row, row, row, row\n"
                     "function M.units(c) return UNITS(c) end\n"
                     "return M\n";

// The fixture gives each test its own Lua state, a temporary script root holding styles/t.lua, a
// look with the one key bar, and a row to draw. A test defines the Lua global ROW through lua(),
// draws with picture(), then reads count and nodes, which hold the recording of the latest picture
// alone.
struct ui_style : ::testing::Test {
    mivo_fe_paint paint;
    fe_scripts scripts{"[list]\nx = 40 472 0\n"};
    temp_dir dir;
    mivo_script *s = nullptr;
    mivo_renderer *r = mivo_gfx_create(512, 256);
    mivo_fe_art art{};
    mivo_look look{};
    // Room for the largest picture here, the 300 fills of the overflow tests, so a short count can
    // never come from a full recorder.
    std::vector<mivo_ui_node> nodes = std::vector<mivo_ui_node>(800);
    int count = 0;
    mivo_fe_list_row lrow{"first", nullptr, true, false, false, nullptr};
    mivo_lst_row row{};

    // The order matters. The module reads the global GAP while it loads, and loading waits until a
    // style is first asked for, so GAP can still be set at the end. The mivo.ui table is installed
    // before the state is handed to the style code.
    void SetUp() override {
        mivo_ascifont_metrics m = fe_test_metrics();
        mivo_ascifont_set_metrics(&m);
        art.font.tex = 99;
        // The range stops at strlen, so the file gets the Lua source without the terminating zero
        // byte.
        write_file_bytes(dir.file("styles/t.lua"), {MODULE, MODULE + std::strlen(MODULE)});
        const char *roots[] = {dir.path.c_str()};
        s = mivo_script_create(roots, 1);
        ASSERT_NE(s, nullptr);
        mivo_ui_api_install(mivo_script_state(s));
        mivo_style_use(s);
        mivo_style_set_check(false);
        mivo_look_named(&look, "");
        look.count = 1;
        std::snprintf(look.own[0].key, sizeof look.own[0].key, "bar");
        look.own[0].v[0] = 7, look.own[0].v[1] = 8;
        // In the terms the scripts use, the row spans x0 = 40 to x1 = 472, starts at y = 60 and
        // has a pitch of 20, so it covers y 60 to 80. The expected coordinates in the tests are
        // worked out from these numbers. It points at lrow, which must live as long as it does.
        row = {&lrow, 0, 40, 472, 60, 20, 1, 100, 80, 50, 40, 30, 20, false, 0};
        lua("GAP = 3 function UNITS(c) return 1 end");
        mivo_hit_begin();
    }
    // The style code, the font metrics and the hit list are shared by the whole process, so each
    // is put back here or the next test would start with this one's state.
    void TearDown() override {
        // The style code is detached before the Lua state is destroyed, so it is not left holding
        // a dead state.
        mivo_style_use(nullptr);
        mivo_style_set_check(false);
        mivo_script_destroy(s);
        mivo_ascifont_set_metrics(nullptr);
        // Two calls are needed: the first makes the taps recorded last findable, the second
        // replaces them with an empty picture.
        mivo_hit_begin();
        mivo_hit_begin();
        mivo_gfx_destroy(r);
    }
    // A failed ASSERT leaves this helper alone, not the test that called it. The module looks up
    // ROW and UNITS at each call, so a new definition needs no reload, but a kept row may still be
    // replayed until mivo_style_reset.
    void lua(const std::string &src) { ASSERT_TRUE(mivo_script_run_string(s, src.c_str(), nullptr)) << src; }
    // Gives 0 when the global is missing or not a number. The value is popped again, so the Lua
    // stack is left as it was found.
    lua_Integer global(const char *name) {
        lua_State *L = mivo_script_state(s);
        lua_getglobal(L, name);
        lua_Integer v = lua_tointeger(L, -1);
        lua_pop(L, 1);
        return v;
    }
    // Nodes as text, y moved by -dy, and the hit found at each recorded target's top-left.
    std::vector<std::string> describe(int dy) {
        // Both y values are lowered by dy, so a row drawn 10 further down compares equal to the
        // first drawing through describe(10).
        std::vector<std::string> out;
        for (int i = 0; i < count; i++) {
            const mivo_ui_node &n = nodes[i];
            char line[256];
            std::snprintf(line, sizeof line, "%d %s %d %d %d %d %d %d %d %d %s", n.kind, n.role, n.x0, n.y0 - dy,
                          n.x1, n.y1 - dy, n.font, n.pal, n.flags, n.size, n.text);
            out.push_back(line);
        }
        return out;
    }
    // One picture of the row drawn by `draw` (the style by default); the hits become findable.
    bool picture(const std::string &style = "t") {
        // The recorder counts through this pointer, so it starts from zero for each picture and
        // the nodes of the one before are written over.
        count = 0;
        mivo_ui_record(nodes.data(), (int)nodes.size(), &count);
        mivo_gfx_begin(r, 0);
        // The primitives draw through this context. It is set just around the row call and cleared
        // afterwards, because it points at members of the fixture that die with the test.
        mivo_lst_set_context(&art, &paint, r, &look, &row, mivo_hit_mark());
        bool drawn = mivo_style_row(style.c_str(), &row);
        mivo_lst_set_context(nullptr, nullptr, nullptr, nullptr, nullptr, 0);
        mivo_gfx_end(r);
        mivo_ui_record(nullptr, 0, nullptr);
        // Taps recorded during a picture can be found only once the next one begins, so without
        // this call hit() would still answer for the picture before.
        mivo_hit_begin();
        return drawn;
    }
    std::string hit(int x, int y) {
        int kind = 0, index = 0;
        if (!mivo_hit_find(x, y, &kind, &index)) return "none";
        return std::to_string(kind) + ":" + std::to_string(index);
    }
};

// With the row of SetUp the fill lands at 40, 60 and is 7 wide. Its height is v2 + v3 = 8 + 0: the
// look holds two numbers for bar, and the third one asked for comes back as 0. The text goes to
// 60, 62 and the pill to 140, 60.
const char *DRAWS = "function ROW(t)\n"
                    "  local c = mivo.ui.cell(2)\n"
                    "  local v1, v2, v3 = mivo.ui.look('bar', 3)\n"
                    "  mivo.ui.fill(t.x0, t.y, v1, v2 + v3, 0xFF0000)\n"
                    "  mivo.ui.text(mivo.ui.fit(t.label, 400, 2), t.x0 + 20, t.y + 2, 2, 1)\n"
                    "  mivo.ui.pill(t.x0 + 100, t.y, 30, c)\n"
                    "  mivo.ui.section(t.x0 + 200, t.y + 1, 40)\n"
                    "  mivo.ui.tap_choice(2, t.x0 + 300, t.y, t.x0 + 330, t.y + t.pitch)\n"
                    "  mivo.ui.tap_row(t.x0, t.y, t.x1, t.y + t.pitch)\n"
                    "end\n";

TEST_F(ui_style, ReplayDrawsWhatTheDirectCallsDrawWithYMoved) {
    lua(DRAWS);
    // The same primitives called directly.
    count = 0;
    mivo_ui_record(nodes.data(), (int)nodes.size(), &count);
    mivo_lst_set_context(&art, &paint, r, &look, &row, mivo_hit_mark());
    mivo_lst_fill(40, 60, 7, 8, 0xFF0000);
    char fit[48];
    mivo_lst_fit("first", 400, 2, fit, sizeof fit);
    mivo_lst_text(fit, 60, 62, 2, 1);
    // The script gives no last argument for the pill or the section, so the values written out
    // here, 0 and 128, are the ones mivo.ui has to fill in.
    mivo_lst_pill(140, 60, 30, mivo_lst_cell(2), 0);
    mivo_lst_section(240, 61, 40, 128);
    // Lua counts choices from 1 and this function from 0, so the script's choice 2 is 1 here.
    mivo_lst_tap_choice(1, 340, 60, 370, 80);
    mivo_lst_tap_row(40, 60, 472, 80);
    mivo_lst_clip_x(0, 0);
    mivo_lst_set_context(nullptr, nullptr, nullptr, nullptr, nullptr, 0);
    mivo_ui_record(nullptr, 0, nullptr);
    mivo_hit_begin();
    // Copied out as text now, since the next picture overwrites nodes.
    std::vector<std::string> direct = describe(0);
    // Guards the comparisons below: two empty recordings would also be equal.
    ASSERT_GE(direct.size(), 4u);

    EXPECT_TRUE(picture());
    // The path tells how the row came about: 1 means the Lua function was called, 2 that its kept
    // list was replayed, and 3, under the strict check, that it was called again and compared.
    EXPECT_EQ(mivo_style_last_path(), 1);
    EXPECT_EQ(describe(0), direct);
    EXPECT_EQ(hit(345, 65), "5:512");  // choice 2 counted from 1 on row 0
    EXPECT_TRUE(picture());
    EXPECT_EQ(mivo_style_last_path(), 2);
    EXPECT_EQ(describe(0), direct);
    // A new y alone does not call the function: the kept list is replayed 10 lower, taps included.
    row.y += 10;
    EXPECT_TRUE(picture());
    EXPECT_EQ(mivo_style_last_path(), 2);
    EXPECT_EQ(describe(10), direct);
    EXPECT_EQ(hit(345, 75), "5:512");
    // The row now covers y 70 to 90. A point at y 89 is inside the moved target but outside the
    // old one, which ended at 80, so a target left behind would be noticed here.
    EXPECT_EQ(hit(345, 89), "5:512");
    // Three pictures, one call: the other two were replays.
    EXPECT_EQ(global("CALLS"), 1);
    // A changed answer (the look's value) calls the function again.
    look.own[0].v[0] = 9;
    // The script asked for bar and was told 7. That answer is now 9, so the kept list no longer
    // holds although the row itself is unchanged.
    EXPECT_TRUE(picture());
    EXPECT_EQ(mivo_style_last_path(), 1);
    EXPECT_EQ(global("CALLS"), 2);
}

// The path after each picture shows whether the function ran. Three things are varied in turn: the
// clock, the row held in a slot, and the selection.
TEST_F(ui_style, WhatCallsTheFunctionAgain) {
    lua("function ROW(t) mivo.ui.fill(0, t.y, 1, 1, 0) if TICK then mivo.ui.tick() end end");
    struct step {
        const char *what;
        int path;
    };
    // Without tick the moving clock replays; with it each new tick calls.
    for (bool tick : {false, true}) {
        SCOPED_TRACE(tick);
        lua(tick ? "TICK = true" : "TICK = false");
        // Drops what the pass before kept. Without it the first picture could be a replay, and a
        // new value of TICK would not be seen.
        mivo_style_reset();
        row.ticks = 0;
        picture();
        EXPECT_EQ(mivo_style_last_path(), 1);
        row.ticks = 1;
        picture();
        EXPECT_EQ(mivo_style_last_path(), tick ? 1 : 2);
        picture();
        // The same tick drawn twice is a replay in both passes, so even a row that uses tick is
        // called once per tick and not once per picture.
        EXPECT_EQ(mivo_style_last_path(), 2);
    }
    // Rows 3 and 27 share a slot: drawn in turn they are called every time.
    mivo_fe_list_row other{"other", nullptr, true, false, false, nullptr};
    for (int i = 0; i < 4; i++) {
        // A slot keeps one row's list, so each of the two pushes the other out and no drawing
        // finds its own list. Rows this far apart, 24, are thus never both kept.
        row.index = i % 2 ? 27 : 3;
        row.row = i % 2 ? &other : &lrow;
        picture();
        EXPECT_EQ(mivo_style_last_path(), 1) << i;
    }
    // Another selection is another key.
    row.selected = true;
    picture();
    EXPECT_EQ(mivo_style_last_path(), 1);
}

TEST_F(ui_style, FalseDrawsNothingAndIsReplayedAsNothing) {
    lua("function ROW(t) mivo.ui.fill(0, t.y, 5, 5, 0) return false end");
    // The fill was issued before the function answered false, yet no node appears: operations are
    // held back until the answer is known.
    EXPECT_FALSE(picture());
    EXPECT_EQ(count, 0);
    EXPECT_FALSE(picture());
    // The refusal is kept like a drawn row, so the second picture gets false without calling Lua.
    EXPECT_EQ(mivo_style_last_path(), 2);
    EXPECT_EQ(count, 0);
    lua("function ROW(t) end");  // no answer counts as drawn
    // Redefining ROW does not touch the kept answer, so without the reset the old false would be
    // replayed.
    mivo_style_reset();
    EXPECT_TRUE(picture());
}

TEST_F(ui_style, ArgumentErrorsFailTheModule) {
    // Each pair is the body of a row function and a piece of the message it must log. The limits
    // are tried one past their end: 41 numbers from a look, and a loop that adds 65 boxes where 64
    // are allowed. After layout the tree is finished, so a close that follows finds no open box.
    const char *cases[][2] = {
        {"mivo.ui.look('x', 41)", "too many numbers"},
        {"mivo.ui.look('x', 0)", "too many numbers"},
        {"mivo.ui.text('a', 0, 0, 4)", "a font is 0 to 3"},
        {"mivo.ui.cell(-1)", "a font is 0 to 3"},
        {"mivo.ui.fill(0/0, 0, 1, 1, 0)", "number has no integer representation"},
        {"mivo.ui.fill(math.huge, 0, 1, 1, 0)", "number has no integer representation"},
        {"mivo.ui.fill(0, -1e300, 1, 1, 0)", "number has no integer representation"},
        {"mivo.ui.fill(0, 0, 1, 1)", "number expected"},
        {"mivo.ui.icon('start')", "invalid option 'start'"},
        {"for i = 1, 65 do mivo.ui.leaf({}) end", "ui.open: more than 64 boxes"},
        {"mivo.ui.open({}) mivo.ui.layout(0, 0, 10, 10)", "a box is still open"},
        {"mivo.ui.close()", "no box open"},
        {"mivo.ui.leaf({}) mivo.ui.layout(0, 0, 9, 9) mivo.ui.close()", "no box open"},
        {"mivo.ui.box(0)", "no such box laid out"},
        {"mivo.ui.leaf({bogus = 1})", "ui box: no field bogus"},
        {"mivo.ui.leaf({[1] = 2})", "ui box: no field that is not a name"},
        {"mivo.ui.leaf({w = 1.5})", "ui box: w is not a whole number"},
        {"mivo.ui.leaf({gap = 'x'})", "ui box: gap is not a whole number"},
        {"mivo.ui.leaf({pad = {1, 0.5}})", "ui box: pad is not a whole number"},
        {"mivo.ui.leaf({dir = 'diagonal'})", "ui box: dir = diagonal is not one of its names"},
        {"mivo.ui.leaf({width = 5})", "ui box: width = 5 is not one of its names"},
        {"while true do end", "budget"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c[0]);
        lua(std::string("function ROW(t) ") + c[0] + " end");
        // Lifts the refusal left by the case before. Without it the new body would never run and
        // the log would stay empty.
        mivo_style_reset();
        u32 first = mivo_log_count();
        EXPECT_FALSE(picture());
        std::string log = logged_since(first);
        EXPECT_NE(log.find("styles/t.lua: "), std::string::npos) << log;
        EXPECT_NE(log.find(c[1]), std::string::npos) << log;
        // The module stays refused: no call, nothing logged.
        first = mivo_log_count();
        EXPECT_FALSE(picture());
        EXPECT_FALSE(mivo_style_ready("t"));
        EXPECT_EQ(logged_since(first), "");
    }
    // Outside a row function.
    EXPECT_FALSE(mivo_script_run_string(s, "mivo.ui.fill(0, 0, 1, 1, 0)", nullptr));
    EXPECT_NE(std::string(mivo_script_error(s)).find("mivo.ui draws in a style's functions alone"), std::string::npos);
}

TEST_F(ui_style, FloatsAreTruncated) {
    // The width and height are cut before they are added: x1 is 1 + 2 = 3 and y1 is 60 + 1 = 61.
    // Rounding to the nearest number would give a left edge of 2 and a right edge of 5.
    lua("function ROW(t) mivo.ui.fill(1.7, t.y + 0.9, 2.9, -1.5 + 3, 0) end");
    EXPECT_TRUE(picture());
    ASSERT_EQ(count, 1);
    EXPECT_EQ(nodes[0].x0, 1);
    EXPECT_EQ(nodes[0].y0, 60);
    EXPECT_EQ(nodes[0].x1, 3);
    EXPECT_EQ(nodes[0].y1, 61);
}

TEST_F(ui_style, LoadingFailuresAndRefusedNames) {
    write_text(dir.file("styles/broken.lua"), "return 5\n");
    write_text(dir.file("styles/syntax.lua"), "return {\n");
    // This is a working module in the script root, one level above styles. A name that could climb
    // out of styles would find it and load it, so the refusals below are not mere missing files.
    write_text(dir.file("outside.lua"), "return {button = function() return true end}\n");
    const char *names[][2] = {
        {"missing", "module 'styles.missing' not found"},
        {"broken", "the module must return a table"},
        {"syntax", "syntax.lua:"},
        {"../outside", "\"..\""},
        {"x/../../outside", "\"/\""},
        {"a\\b", "\"\\\""},
    };
    for (const auto &n : names) {
        SCOPED_TRACE(n[0]);
        mivo_style_reset();
        u32 first = mivo_log_count();
        // Asking whether a style is ready is what loads it, so the failure is logged here and the
        // picture below has nothing left to report.
        EXPECT_FALSE(mivo_style_ready(n[0]));
        std::string log = logged_since(first);
        EXPECT_NE(log.find("styles/" + std::string(n[0]) + ".lua: "), std::string::npos) << log;
        EXPECT_NE(log.find(n[1]), std::string::npos) << log;
        first = mivo_log_count();
        EXPECT_FALSE(picture(n[0]));
        EXPECT_EQ(logged_since(first), "");  // not tried again
    }
    // A reset tries again; an empty name loads nothing, silently.
    mivo_style_reset();
    u32 first = mivo_log_count();
    EXPECT_FALSE(mivo_style_ready("missing"));
    EXPECT_NE(logged_since(first), "");
    first = mivo_log_count();
    EXPECT_FALSE(mivo_style_ready(""));
    EXPECT_EQ(logged_since(first), "");
}

TEST_F(ui_style, EveryFailedModuleIsLoggedOnceByItsWholeName) {
    // Two broken modules asked in turn every picture: each is logged once, neither unlatches
    // the other. A name too long for the module path is refused, not cut to another module's.
    write_text(dir.file("styles/broken_a.lua"), "return 5\n");
    write_text(dir.file("styles/broken_b.lua"), "return {\n");
    const std::string long_name(40, 'n');
    // The file exists and would load, so the refusal can only come from the length of its name.
    write_text(dir.file("styles/" + long_name + ".lua"), "return {button = function() return true end}\n");
    u32 first = mivo_log_count();
    for (int i = 0; i < 10; i++)
        for (const char *n : {"broken_a", "broken_b"}) EXPECT_FALSE(mivo_style_ready(n)) << n;
    std::string log = logged_since(first);
    for (const char *n : {"styles/broken_a.lua: ", "styles/broken_b.lua: "}) {
        size_t at = log.find(n);
        EXPECT_NE(at, std::string::npos) << log;
        // The search starts again just after the first match. If there was none, npos + 1 wraps to
        // 0 and the search simply fails once more.
        EXPECT_EQ(log.find(n, at + 1), std::string::npos) << "logged more than once: " << log;
    }
    first = mivo_log_count();
    EXPECT_FALSE(mivo_style_ready(long_name.c_str()));
    EXPECT_NE(logged_since(first).find("a style's name is too long"), std::string::npos);
}

TEST_F(ui_style, StrictCheckFailsAModuleThatDrawsDifferently) {
    // With the check on, a row that could be replayed is called again and its new list is compared
    // with the kept one, which shows scripts whose drawing depends on something the key does not
    // hold.
    mivo_style_set_check(true);
    lua("function ROW(t) for i = 1, 3 do mivo.ui.fill(i * 3, t.y, 1, 1, 0) end end");
    EXPECT_TRUE(picture());
    EXPECT_TRUE(picture());
    EXPECT_EQ(mivo_style_last_path(), 3);
    row.y += 4;  // the check compares with both records' y
    EXPECT_TRUE(picture());
    EXPECT_EQ(mivo_style_last_path(), 3);
    EXPECT_EQ(count, 3);

    // The seed is fixed so that each run of the test gets the same two counts. With a free seed,
    // one run in a hundred would draw equal counts and the check would find nothing.
    lua("math.randomseed(7) function ROW(t) for i = 1, math.random(1, 100) do mivo.ui.fill(i * 3, t.y, 1, 1, 0) end end");
    mivo_style_reset();
    // The first picture has no kept list to be compared with, so it passes whatever it draws.
    EXPECT_TRUE(picture());
    u32 first = mivo_log_count();
    EXPECT_FALSE(picture());
    EXPECT_NE(logged_since(first).find("styles/t.lua: button drew a row differently for the same row and the same "
                                       "answers"),
              std::string::npos);
    // The difference fails the module as a Lua error would, so it stays refused.
    EXPECT_FALSE(picture());
}

TEST_F(ui_style, RoleRecordsItsSizeRules) {
    lua("function ROW(t) mivo.ui.role('value', true, 'content') mivo.ui.pill(0, t.y, 4, 4)"
        " mivo.ui.role('plain') mivo.ui.text('A', 0, t.y, 1) end");
    // The first pass calls the function and the second replays it, so role, flags and size rules
    // must survive in the kept list. The recorded role is the kind of row and the given name
    // joined by a dot.
    for (int i = 0; i < 2; i++) {
        EXPECT_TRUE(picture());
        ASSERT_EQ(count, 2);
        EXPECT_STREQ(nodes[0].role, "button.value");
        EXPECT_EQ(nodes[0].flags & MIVO_UI_FLAG_CENTRED, MIVO_UI_FLAG_CENTRED);
        EXPECT_EQ(nodes[0].size, MIVO_UI_SIZE(MIVO_UI_CONTENT, MIVO_UI_FIXED));
        EXPECT_STREQ(nodes[1].role, "button.plain");
        EXPECT_EQ(nodes[1].size, MIVO_UI_SIZE(MIVO_UI_CONTENT, MIVO_UI_FIXED));  // a text's own
    }
}

TEST_F(ui_style, OverflowDrawsEverythingAndKeepsNothing) {
    // More fills than the kept list holds. The picture is still complete, but a partial list must
    // not be replayed, so the function is called each time.
    lua("function ROW(t) for i = 1, 300 do mivo.ui.fill(i * 3, t.y, 1, 1, 0) end end");
    for (int i = 0; i < 2; i++) {
        EXPECT_TRUE(picture());
        EXPECT_EQ(count, 300);
        EXPECT_EQ(mivo_style_last_path(), 1);
    }
}

TEST_F(ui_style, ARowThatOverflowedIsTheStylesWhateverItAnswers) {
    // Part of the row was drawn at once when the list overflowed: the plain row must not be
    // drawn over it as well.
    lua("function ROW(t) for i = 1, 300 do mivo.ui.fill(i * 3, t.y, 1, 1, 0) end return false end");
    // Compare the test of a false answer with a single fill, where nothing was drawn and the
    // result was false. Once the list has overflowed, the answer comes too late to take the row
    // back.
    EXPECT_TRUE(picture());
    EXPECT_GT(count, 0);
}

TEST_F(ui_style, ARowThatOverflowedThenFailedIsNotDrawnTwice) {
    // The same for a call that fails after its list overflowed (a Lua error): what was drawn
    // stays the row, and the plain row is not drawn over it.
    lua("function ROW(t) for i = 1, 300 do mivo.ui.fill(i * 3, t.y, 1, 1, 0) end error('late') end");
    // An error normally makes the row function's result false. Here it is true because nodes are
    // already in the picture.
    EXPECT_TRUE(picture());
    EXPECT_GT(count, 0);
}

TEST_F(ui_style, BoxLayoutPlacesBoxes) {
    // The outer box is 100 by 20 at 40, 60, with padding 2 left and right and 1 above and below.
    // Box a starts at 42, 61, is 10 wide and fills the height left, 20 - 2 = 18. Box b follows
    // after the gap at 52 + 4 = 56. Its width is the 20 passed after the table, not w = 3, while
    // its height comes from h = 6.
    lua("function ROW(t)\n"
        "  mivo.ui.open({dir = 'row', width = 'fixed', height = 'fixed', pad = {2, 2, 1, 1}, gap = 4}, 100, 20)\n"
        "  local a = mivo.ui.leaf({width = 'fixed', height = 'fill'}, 10)\n"
        "  local b = mivo.ui.leaf({width = 'fixed', height = 'fixed', h = 6, w = 3}, 20)\n"
        "  mivo.ui.close()\n"
        "  assert(mivo.ui.layout(t.x0, t.y, 100, 20))\n"
        "  local x, y, w, h = mivo.ui.box(b)\n"
        "  mivo.ui.fill(x, y, w, h, 0)\n"
        "  x, y, w, h = mivo.ui.box(a)\n"
        "  mivo.ui.fill(x, y, w, h, 0)\n"
        "  assert(mivo.ui.open({}) == 0)\n"  // a new tree after the layout
        "end\n");
    EXPECT_TRUE(picture());
    ASSERT_EQ(count, 2);
    // Twenty characters take in the kind, the role, the four edges and the first digit of the
    // font. The script draws b before a, so b is the first node.
    EXPECT_EQ(describe(0)[0].substr(0, 20), "3 fill 56 61 76 67 0");
    EXPECT_EQ(describe(0)[1].substr(0, 20), "3 fill 42 61 52 79 0");
}

// A module whose table fails or loops when read fails alone, with its message; no Lua error
// reaches the panic handler.
TEST_F(ui_style, AModuleWhoseTableFailsWhenReadIsLeftOut) {
    const char *metas[][2] = {
        {"fails", "__index = function(t, k) error('read ' .. k) end"},
        {"loops", "__index = function() while true do end end"},
    };
    for (const auto &m : metas) {
        SCOPED_TRACE(m[0]);
        write_text(dir.file(std::string("styles/") + m[0] + ".lua"),
                   std::string("return setmetatable({}, { ") + m[1] + " })\n");
        const char *reads[] = {"gap", "units", "row"};
        // Each way into the module is tried on its own after a reset, so each one is the first to
        // meet the failing table and must catch the error itself.
        for (const char *read : reads) {
            SCOPED_TRACE(read);
            mivo_style_reset();
            u32 first = mivo_log_count();
            int gap = 0;
            // The three calls report failure differently: no gap is false, a failed units call
            // answers 1, and an undrawn row is false. Each is turned into false when it failed.
            bool answer = !strcmp(read, "gap")     ? mivo_style_gap(m[0], &gap)
                          : !strcmp(read, "units") ? mivo_style_units(m[0], 400, 7, 1, 2, 3, 4) != 1
                                                   : picture(m[0]);
            EXPECT_FALSE(answer) << "no gap, one unit, no row drawn";
            std::string log = logged_since(first);
            EXPECT_NE(log.find(std::string("styles/") + m[0] + ".lua: "), std::string::npos) << log;
            EXPECT_NE(log.find(m[0][0] == 'f' ? "read " : "ran past its budget"), std::string::npos) << log;
            EXPECT_FALSE(mivo_style_ready(m[0])) << "the module is left out";
        }
    }
    // The loaded-modules table itself is the scripts' too.
    mivo_style_reset();
    // From here on, looking up a module that is not loaded raises an error inside the lookup
    // itself. The state belongs to this test alone, so nothing has to be put back.
    lua("setmetatable(package.loaded, { __index = function() error('no modules') end })");
    u32 first = mivo_log_count();
    EXPECT_FALSE(mivo_style_ready("never_loaded"));
    EXPECT_NE(logged_since(first).find("no modules"), std::string::npos) << logged_since(first);
    // A caught error must leave nothing on the Lua stack, or repeated failures would fill it.
    EXPECT_EQ(lua_gettop(mivo_script_state(s)), 0);
}

TEST_F(ui_style, UnitsAndGap) {
    // Each field is compared with a different number, so two arguments passed in the wrong order
    // would give 1 and not 2.
    lua("function UNITS(c) return (c.span == 400 and c.dx == 7 and c.label_w == 1 and c.label_w1 == 2"
        " and c.value_w == 3 and c.slide_w == 4) and 2 or 1 end");
    EXPECT_EQ(mivo_style_units("t", 400, 7, 1, 2, 3, 4), 2);
    EXPECT_EQ(mivo_style_units("t", 401, 7, 1, 2, 3, 4), 1);
    EXPECT_EQ(mivo_style_units("missing", 400, 7, 1, 2, 3, 4), 1);
    int gap = 0;
    EXPECT_TRUE(mivo_style_gap("t", &gap));
    EXPECT_EQ(gap, 3);
    lua("function UNITS(c) error('no') end");
    // The same arguments gave 2 above, so the answer is not kept: the function runs on each call,
    // and its error becomes the fallback of one unit.
    EXPECT_EQ(mivo_style_units("t", 400, 7, 1, 2, 3, 4), 1);
    EXPECT_FALSE(mivo_style_ready("t"));  // the failing call failed the module
}

}  // namespace
