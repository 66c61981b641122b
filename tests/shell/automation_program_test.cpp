// Automation in the real program, in a window of SDL's offscreen driver with dummy audio: the
// script is the user's own, so it reads the user's variables and runs Lua and mod commands on
// the console; a battle it starts ends whatever dialog stood over the last one; a mod that
// changes what can be unlocked moves progress to slots of its own once the mods load again; and
// a run without a window gives a script the same view and takes its input the same way.
#include "fixtures/synthetic_disc.h"
#include "fixtures/temp_dir.h"
#include "program_script.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

bool has(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

// The lines a script logged ("auto: " lines of the error output), in order.
std::vector<std::string> logged(const std::string &err) {
    std::vector<std::string> out;
    for (size_t at = 0, nl; at < err.size(); at = nl + 1) {
        nl = err.find('\n', at);
        if (nl == std::string::npos) nl = err.size();
        const std::string line = err.substr(at, nl - at);
        if (line.rfind("auto: ", 0) == 0) out.push_back(line);
    }
    return out;
}

} // namespace

// Under an open pause a script asks for a new battle: the pause is gone and the new battle plays.
// The program's bare environment still holds the run's sanitizer settings.
TEST(ShellAutomation, ReadsVariablesRunsLuaAndStartsABattleOverThePause) {
    temp_dir d;
    ASSERT_TRUE(write_disc_folder(make_synthetic_disc(), d.file("disc")));
    const char *asan = getenv("ASAN_OPTIONS");
    const std::string asan_seen = asan && asan[0] ? "[==[" + std::string(asan) + "]==]" : "nil";
    program_result r = run_program_script(d, "--battle --disc disc --frames 3000",
                          "expect(env('HOME') == '" + d.path + "', 'HOME: ' .. tostring(env('HOME')))\n"
                          "expect(env('ASAN_OPTIONS') == " + asan_seen + ", 'ASAN_OPTIONS: ' .. tostring(env('ASAN_OPTIONS')))\n"
                          "console('lua return 6 * 7')\n"
                          "expect(wait_until(function(s) return s.screen == 'battle' and s.battle and s.battle.phase == 0 "
                          "and s.battle.tick > 30 end, 1500), 'play')\n"
                          "press('start') wait(2)\n"
                          "expect(state().screen == 'pause', 'START opens the pause: ' .. state().screen)\n"
                          "console('battle single') wait(2)\n"
                          "expect(wait_until(function(s) return s.screen == 'battle' and s.battle and s.battle.tick > 30 "
                          "end, 2000), 'the new battle plays: ' .. state().screen)\n"
                          "quit()\n");
    EXPECT_EQ(r.rc, 0) << r.err;
    EXPECT_FALSE(has(r.err, "auto: FAIL")) << r.err;
    EXPECT_TRUE(has(r.out, "console: lua return 6 * 7: 42\n")) << r.out;
    EXPECT_TRUE(has(r.out, " (single)\n")) << r.out;
}

// A mod installed from a script while the title shows: the mods load again there, and the mod's
// own stages give the content a key of its own, whose slots become the current ones.
TEST(ShellAutomation, AModThatChangesTheRulesSwitchesTheSlots) {
    temp_dir d;
    ASSERT_TRUE(write_disc_folder(make_synthetic_disc(), d.file("disc")));
    ASSERT_TRUE(write_text_made(d.file("park/mod.mvdt"), "[mod]\nname = \"Park\"\nauthor = \"Ann\"\nlicense = \"CC0\"\n"));
    ASSERT_TRUE(write_text_made(d.file("park/custom_stages.lua"), "return { PARK = { base = \"S1\" } }\n"));
    program_result r = run_program_script(d, "--disc disc --frames 1500",
                          "console('mod install " + d.file("park") + "')\n"
                          "wait(60)\n"
                          "quit()\n");
    EXPECT_EQ(r.rc, 0) << r.err;
    EXPECT_TRUE(has(r.out, "installed park.zip into ")) << r.out << r.err;
    EXPECT_TRUE(has(r.out + r.err, "slots: the content's own (modded)")) << r.out << r.err;
    // The modded content's slot folder holds its current slot.
    bool found = false;
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(d.file("c"), ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
        found = found || (it->path().filename() == "last" && it->path().parent_path().parent_path().filename() == "content");
    EXPECT_TRUE(found) << "no slots of the modded content";
}

// One script, with a window and without: it waits for the battle's step prompts, logs every
// field of the battle and camera view it is given, and opens the pause with the pause key (a
// typed key, as a player's). Both runs pass and log the same fields.
TEST(ShellAutomation, AWindowAndNoWindowGiveOneViewAndOneInput) {
    const std::string script =
        "-- type() is the script's typing here: a table is what next() accepts.\n"
        "local function fields(t, pre, out)\n"
        "  for k, v in pairs(t) do\n"
        "    local key, tab = pre .. tostring(k), pcall(next, v)\n"
        "    if tab and not key:match('rows$') then fields(v, key .. '.', out)\n"
        "    else out[#out + 1] = key .. ':' .. (tab and 'table' or math.type(v) or tostring(v)) end\n"
        "  end\n"
        "  return out\n"
        "end\n"
        "expect(wait_until(function(s) return s.battle and s.battle.phase == 0 and #s.battle.players[1].rows > 0 "
        "end, 3000), 'the step prompts are shown')\n"
        "local s = state()\n"
        "local seen = fields({battle = s.battle, camera = s.camera}, '', {})\n"
        "table.sort(seen)\n"
        "log('view ' .. table.concat(seen, ' '))\n"
        "log('steps ' .. tostring(#s.battle.players[1].rows[1] > 0))\n"
        "key('p') wait(2)\n"
        "expect(state().screen == 'pause', 'the pause key opens the pause: ' .. state().screen)\n"

        "quit()\n";
    std::vector<std::string> views[2];
    for (int headless = 0; headless < 2; headless++) {
        temp_dir d;
        ASSERT_TRUE(write_disc_folder(make_synthetic_disc(), d.file("disc")));
        program_result r =
            run_program_script(d, std::string("--battle --disc disc --frames 4000") + (headless ? " --headless" : ""), script);
        EXPECT_EQ(r.rc, 0) << (headless ? "headless: " : "window: ") << r.err;
        EXPECT_FALSE(has(r.err, "auto: FAIL")) << (headless ? "headless: " : "window: ") << r.err;
        views[headless] = logged(r.err);
    }
    ASSERT_EQ(views[0].size(), 2u) << testing::PrintToString(views[0]);
    EXPECT_TRUE(has(views[0][0], " battle.players.1.fx:integer ")) << views[0][0];
    EXPECT_TRUE(has(views[0][0], " camera.eye.1:integer ")) << views[0][0];
    EXPECT_EQ(views[0][1], "auto: steps true");
    EXPECT_EQ(views[1], views[0]);
}

// One script's touch, with a window and without: a tap on the title's prompt opens the main
// menu in both runs, as a player's click does.
TEST(ShellAutomation, AWindowAndNoWindowTakeOneTouch) {
    const std::string script =
        "expect(wait_until(function(s) return s.screen == 'title' and s.title_prompt end, 3000), 'the title: ' .. "
        "state().screen)\n"
        "local v = state().view\n"
        "touch(v.w // 2, v.h // 2) wait(2) lift()\n"
        "expect(wait_until(function(s) return s.screen == 'menu' and s.menu and s.menu.name == 'main' end, 300), "
        "'the tap opens the main menu: ' .. state().screen)\n"
        "log('menu ' .. state().menu.name)\n"
        "quit()\n";
    for (int headless = 0; headless < 2; headless++) {
        temp_dir d;
        ASSERT_TRUE(write_disc_folder(make_synthetic_disc(), d.file("disc")));
        program_result r = run_program_script(d, std::string("--disc disc --frames 4000") + (headless ? " --headless" : ""), script);
        const char *run = headless ? "headless: " : "window: ";
        EXPECT_EQ(r.rc, 0) << run << r.err;
        EXPECT_FALSE(has(r.err, "auto: FAIL")) << run << r.err;
        EXPECT_EQ(logged(r.err), std::vector<std::string>{"auto: menu main"}) << run << r.err;
    }
}

// A mod whose load fails, installed while the title shows: the content that was playing stays
// whole (its dancers and stages, its slots), the player is told which mod failed, the mods' list
// names it as not loaded, and a round still plays.
TEST(ShellAutomation, AFailedReloadKeepsTheContentThatWasPlaying) {
    temp_dir d;
    const std::string exe = MIVO_SHELL_EXE;
    const std::string pack = exe.substr(0, exe.rfind('/')) + "/game.mivopak";
    ASSERT_TRUE(write_text_made(d.file("broken/mod.mvdt"), "[mod]\nname = \"Broken\"\nauthor = \"Ann\"\nlicense = \"CC0\"\n"));
    // Rules the load cannot take: the whole content load fails on them.
    ASSERT_TRUE(write_text_made(d.file("broken/data/rules_default.mvdt"), "[rules]\nlevel_thresh = 1\n"));
    program_result r = run_program_script(d, "--pack '" + pack + "' --frames 4000",
                          "console('mod install " + d.file("broken") + "')\n"
                          "wait(60)\n"
                          "console('mod list') wait(2)\n"
                          "console('battle single') wait(2)\n"
                          "expect(wait_until(function(s) return s.screen == 'battle' and s.battle and s.battle.tick > 30 "
                          "end, 2000), 'a round plays after the failed reload: ' .. state().screen)\n"
                          "quit()\n");
    EXPECT_EQ(r.rc, 0) << r.out << r.err;
    EXPECT_FALSE(has(r.err, "auto: FAIL")) << r.err;
    EXPECT_TRUE(has(r.out, "installed broken.zip into ")) << r.out << r.err;
    EXPECT_TRUE(has(r.out + r.err, "mods: the content did not load again: the mod Broken: the content that was playing stays"))
        << r.out << r.err;
    EXPECT_FALSE(has(r.out + r.err, "slots: the content's own")) << "the slots moved: " << r.out << r.err;
    EXPECT_FALSE(has(r.out + r.err, "HAS NO STAGE")) << r.out << r.err;
    // The mods' list names the failed mod as not loaded: it is in the folder, not in what plays.
    EXPECT_TRUE(has(r.out, "Broken by Ann, CC0 (not loaded: the content did not load with it)")) << r.out;
}
