// The dialogs in the real program, in a window of SDL's offscreen driver with dummy audio,
// driven by automation scripts: START and ESCAPE open the pause during play, its retry closes
// it; ESCAPE in the front end opens the quit dialog, CIRCLE answers NO, and YES ends the run
// before its frame count; Enter turns a tutorial page.
#include "fixtures/synthetic_disc.h"
#include "fixtures/temp_dir.h"
#include "program_script.h"

#include <gtest/gtest.h>

#include <string>

TEST(ShellDialogs, PauseInPlay) {
    temp_dir d;
    ASSERT_TRUE(write_disc_folder(make_synthetic_disc(), d.file("disc")));
    program_result r = run_program_script(d, "--battle --disc disc --frames 2000",
                          "expect(wait_until(function(s) return s.screen == 'battle' and s.battle and s.battle.phase == 0 "
                          "and s.battle.tick > 30 end, 1500), 'play')\n"
                          "press('start') wait(2)\n"
                          "expect(state().screen == 'pause', 'START opens the pause: ' .. state().screen)\n"
                          "wait(40) press('cross') wait(3)\n"
                          "expect(state().screen == 'battle', 'retry closes it: ' .. state().screen)\n"
                          "wait(10) key('\\27') wait(2)\n"
                          "expect(state().screen == 'pause', 'ESCAPE in play is START: ' .. state().screen)\n"
                          "quit()\n");
    EXPECT_EQ(r.rc, 0) << r.err;
    EXPECT_EQ(r.err.find("auto: FAIL"), std::string::npos) << r.err;
}

TEST(ShellDialogs, QuitDialogInTheFrontEnd) {
    temp_dir d;
    ASSERT_TRUE(write_disc_folder(make_synthetic_disc(), d.file("disc")));
    program_result r = run_program_script(d, "--disc disc --frames 600",
                          "wait(10) key('\\27') wait(2)\n"
                          "expect(state().screen == 'quit', 'ESCAPE opens the quit dialog: ' .. state().screen)\n"
                          "press('circle') wait(1) log('after circle ' .. state().screen) wait(1)\n"
                          "expect(state().screen ~= 'quit', 'CIRCLE answers no')\n"
                          "key('\\27') wait(2) press('up') wait(1) press('cross') wait(5)\n"
                          "expect(false, 'the program should have ended')\n");
    EXPECT_EQ(r.rc, 0) << r.err;
    EXPECT_EQ(r.err.find("auto: FAIL"), std::string::npos) << r.err;
}

// A tutorial page on the shipped demo pack: Enter (CONFIRM's key) turns it, as CROSS does.
TEST(ShellDialogs, EnterTurnsATutorialPage) {
    temp_dir d;
    std::string pack = MIVO_SHELL_EXE;
    pack = pack.substr(0, pack.rfind('/') + 1) + "game.mivopak";
    program_result r = run_program_script(d, "--pack '" + pack + "' --frames 6000",
                          "local function tap(b) press(b) wait(20) end\n"
                          "expect(wait_until(function(s) return s.screen == 'title' end, 600), 'title')\n"
                          "tap('start')\n"
                          "expect(wait_until(function(s) return s.menu and s.menu.name == 'main' end, 1200), 'menu')\n"
                          "wait(90)\n"
                          "for _ = 1, 6 do if state().menu.cursor == 3 then break end tap('down') end\n"
                          "tap('cross')\n"
                          "expect(wait_until(function(s) return s.select end, 900), 'select')\n"
                          "wait(120) tap('r1')\n"
                          "expect(wait_until(function(s) return s.select and s.select.tutorial end, 60), 'tutorial')\n"
                          "tap('cross')\n"
                          "expect(wait_until(function(s) return s.tutorial and s.tutorial.page >= 0 and "
                          "s.tutorial.fade >= 15 end, 3000), 'the first page')\n"
                          "local page = state().tutorial.page\n"
                          "key('\\13') wait(40)\n"
                          "local t = state().tutorial\n"
                          "expect(t.page ~= page or t.fade < 15, 'Enter turns the page: ' .. t.page .. ' ' .. t.fade)\n"
                          "quit()\n");
    EXPECT_EQ(r.rc, 0) << r.err;
    EXPECT_EQ(r.err.find("auto: FAIL"), std::string::npos) << r.err;
}
