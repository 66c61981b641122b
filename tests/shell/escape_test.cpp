// Escape, back and the modal dialogs over a record with no window: escape in each phase, the
// dialogs' order when two are up at once, the stored answers, the end dialog's held block and
// audio freeze, the quit dialog's duck, the pause's lost-controller rule and the practice
// result's choice.
#include "shell/dispatch.h"
#include "shell/escape.h"
#include "shell/flow.h"
#include "shell/loop.h"

#include "settings/input_map.h"
#include "saves/progress.h"
#include "settings/settings.h"
#include "settings/settings_access.h"
#include "battle/state.h"
#include "format/mixer.h"
#include "frontend/frontend.h"
#include "frontend/option_page.h"
#include "frontend/slot_screen.h"
#include "game/region.h"
#include "platform/sdl.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <sys/wait.h>

namespace {

struct rig {
    std::unique_ptr<mivo_app> app = std::make_unique<mivo_app>();
    std::unique_ptr<mivo_platform> plat = std::make_unique<mivo_platform>();
    std::unique_ptr<mivo_battle_state> battle = std::make_unique<mivo_battle_state>();
    std::unique_ptr<mivo_frontend> fe = std::make_unique<mivo_frontend>();
    mivo_input_map map;
    mivo_pass_input in{};
    rig() {
        mivo_input_map_default(&map);
        in.map = &map;
        mivo_app *a = app.get();
        a->plat = plat.get();
        a->battle = battle.get();
        a->fe = fe.get();
        mivo_dialogs_init(a);
    }
    mivo_app *operator->() { return app.get(); }
    // One escape step after the keys were pressed.
    bool step(std::initializer_list<int> keys = {}) {
        memset(plat->keys_pressed, 0, sizeof plat->keys_pressed);
        for (int k : keys) mivo_key_set(plat->keys_pressed, k, true);
        in.menu_ctx = mivo_menus_up(app.get());
        return mivo_input_escape(app.get(), &in, false, 1);
    }
    void battle_in(mivo_battle_phase phase) {
        app->fe_active = false;
        battle->running = true;
        battle->phase = phase;
    }
};

} // namespace

TEST(ShellEscape, FrontEndOpensTheQuitDialogWithItsDuck) {
    for (int depth : {0, 2}) {
        rig r;
        r->fe_active = true;
        r.fe->screen = MIVO_FE_MENU;
        r.fe->menu_depth = depth;
        EXPECT_FALSE(r.step({MIVO_KEY_ESCAPE}));
        EXPECT_TRUE(r->dialogs.quit.active) << depth;
        EXPECT_TRUE(r->dialogs.quit_in_fe);
        EXPECT_EQ(r.plat->mix.hold, MIVO_MIXER_HOLD_DUCK);
        EXPECT_EQ(r.plat->mix.duck, MIVO_QUIT_DUCK_PERCENT);
        // ESCAPE again answers with CIRCLE: the dialog closes, the duck ends.
        EXPECT_FALSE(r.step({MIVO_KEY_ESCAPE}));
        EXPECT_FALSE(r->dialogs.quit.active);
        EXPECT_EQ(r.plat->mix.hold, MIVO_MIXER_HOLD_NONE);
    }
}

TEST(ShellEscape, QuitDialogYesEndsTheProgram) {
    rig r;
    r->fe_active = true;
    mivo_open_quit_dialog(r.app.get());
    ASSERT_TRUE(r->dialogs.quit.active);
    // The question opens on NO: up moves to YES, CROSS answers it (after the dialog's lock).
    for (int i = 0; i < MIVO_PAUSE_LOCK_FRAMES + 1; i++) {
        r->in.pad_mask = 0;
        r.step();
    }
    r->in.pad_mask = MIVO_PAD_UP;
    r.step();
    r->in.pad_mask = MIVO_PAD_CROSS;
    EXPECT_TRUE(r.step());
}

TEST(ShellEscape, EscapeByPhase) {
    struct row {
        mivo_battle_phase phase;
        int cd_state, fin_state;
        bool can_pause;
        u32 pad;          // what escape added
        bool end_opens, fever;
    };
    const row rows[] = {
        {MIVO_PHASE_PLAY, 0, 0, true, MIVO_PAD_START, false, false},
        {MIVO_PHASE_PLAY, 0, 0, false, 0, false, false},
        {MIVO_PHASE_SONG_END, 0, 0, false, 0, true, false},
        {MIVO_PHASE_SONG_END, 0, 2, false, 0, true, true},
        {MIVO_PHASE_RESULT, 1, 0, false, MIVO_PAD_CROSS, false, false},
        {MIVO_PHASE_RESULT, 2, 0, false, 0, false, false},
        {MIVO_PHASE_RESULT, 4, 0, false, 0, false, false},
        {MIVO_PHASE_DONE, 0, 0, false, 0, true, false},
    };
    for (const row &w : rows) {
        rig r;
        r.battle_in(w.phase);
        r.battle->cd_state = (u8)w.cd_state;
        r.battle->fin_state = (u8)w.fin_state;
        r.in.can_pause_now = w.can_pause;
        r->in.pad_mask = 0;
        r.step({MIVO_KEY_ESCAPE});
        EXPECT_EQ(r->dialogs.end.active, w.end_opens) << w.phase << " " << w.cd_state;
        if (w.end_opens) {
            EXPECT_EQ(r->dialogs.end.skip, w.fever);
            EXPECT_EQ(r.plat->mix.hold, MIVO_MIXER_HOLD_FREEZE);
            EXPECT_EQ(r->in.pad_mask, 0u);
        } else {
            EXPECT_EQ(r->in.pad_mask, w.pad) << w.phase << " " << w.cd_state;
        }
    }
}

TEST(ShellEscape, EndDialogBlocksWhatWasHeldAndStoresItsAnswer) {
    rig r;
    r.battle_in(MIVO_PHASE_DONE);
    r.step({MIVO_KEY_ESCAPE});
    ASSERT_TRUE(r->dialogs.end.active);
    for (int i = 0; i < MIVO_PAUSE_LOCK_FRAMES + 1 && r->dialogs.end.active; i++) {
        r->in.pad_mask = 0;
        r.step();
    }
    // The second row is "retry": DOWN, then CROSS.
    r->in.pad_mask = MIVO_PAD_DOWN;
    r.step();
    r->in.pad_mask = MIVO_PAD_CROSS;
    r->in.pad_held = MIVO_PAD_CROSS;
    r.step();
    EXPECT_FALSE(r->dialogs.end.active);
    EXPECT_EQ(r->in.held_block, ~0u);
    EXPECT_TRUE(r->dialogs.prompt_closed);
    EXPECT_EQ(r->dialogs.choice_from, MIVO_ROUND_DIALOG_END);
    EXPECT_EQ(r->dialogs.choice, MIVO_PAUSE_RETRY);
    EXPECT_EQ(r.plat->mix.hold, MIVO_MIXER_HOLD_NONE);
    EXPECT_EQ(r->in.pad_mask | r->in.pad_held, 0u);
}

// A tutorial lesson's hold of the audio stands while its page is up or it waits for the song;
// escape's step releases it only once neither is so.
TEST(ShellEscape, TheLessonsHoldStandsWhileFrozenOrWaiting) {
    const struct {
        bool frozen, waiting;
        int hold;
    } cases[] = {{true, false, MIVO_MIXER_HOLD_DUCK}, {false, true, MIVO_MIXER_HOLD_DUCK}, {false, false, MIVO_MIXER_HOLD_NONE}};
    for (const auto &k : cases) {
        rig r;
        r.battle_in(MIVO_PHASE_PLAY);
        r->tut.steps.frozen = k.frozen;
        r->tut.wait = k.waiting;
        mivo_platform_set_audio_hold(r.plat.get(), MIVO_MIXER_HOLD_DUCK, 70);
        r.step();
        EXPECT_EQ(r.plat->mix.hold, k.hold) << k.frozen << k.waiting;
    }
}

TEST(ShellEscape, TwoDialogsTheOrderDecides) {
    rig r;
    r->fe_active = true;
    mivo_pause_open(&r->dialogs.import);
    mivo_pause_open(&r->dialogs.quit);
    EXPECT_EQ(mivo_prompt_up(r.app.get()), MIVO_PROMPT_IMPORT);
    r.step({MIVO_KEY_ESCAPE});
    // ESCAPE answered the import dialog (NO); the quit dialog stays.
    EXPECT_FALSE(r->dialogs.import.active);
    EXPECT_TRUE(r->dialogs.quit.active);
    EXPECT_FALSE(r->pages.want_import);
}

TEST(ShellEscape, VersusPauseAnswersItsOwner) {
    rig r;
    r.battle_in(MIVO_PHASE_PLAY);
    r.battle->versus = true;
    r->mode.versus = MIVO_ROUND_PLAY;
    mivo_pause_open(&r->dialogs.pause);
    r->mode.pause_owner = 1;
    for (int i = 0; i < MIVO_PAUSE_LOCK_FRAMES + 1; i++) r.step();
    r->in.pad_mask = MIVO_PAD_CROSS;  // player 1's CROSS does nothing
    r.step();
    EXPECT_TRUE(r->dialogs.pause.active);
    EXPECT_EQ(r->dialogs.choice, MIVO_PAUSE_NONE);
    r->in.pad2_mask = MIVO_PAD_CROSS;
    r.step();
    EXPECT_EQ(r->dialogs.choice_from, MIVO_ROUND_DIALOG_PAUSE);
    EXPECT_EQ(r->dialogs.choice, MIVO_PAUSE_RETRY);
}

// The keyboard's ESCAPE and BACK keys leave the round's pause back into the round at once, as
// CIRCLE does: the clock goes back to the tick the pause found, the song held still plays on, and
// the buttons down as it closed wait to be let go. The song stands still while the pause is up.
TEST(ShellEscape, EscapeAndBackLeaveThePauseBackIntoTheRound) {
    for (int key : {(int)MIVO_KEY_ESCAPE, (int)MIVO_KEY_BACKSPACE}) {
        SCOPED_TRACE(key);
        rig r;
        r.battle_in(MIVO_PHASE_PLAY);
        r->dialogs.pause_tick = 400;
        r.battle->clock.tick = 460;  // a stopped round counts only its clock on
        mivo_pause_open(&r->dialogs.pause);
        mivo_platform_set_audio_hold(r.plat.get(), MIVO_MIXER_HOLD_FREEZE, 0);
        r.step();
        EXPECT_EQ(r.plat->mix.hold, MIVO_MIXER_HOLD_FREEZE) << "the song plays under the pause";
        r.step({key});
        EXPECT_FALSE(r->dialogs.pause.active);
        EXPECT_EQ(r->dialogs.choice, MIVO_PAUSE_NONE) << "closing back into the round is no answer to carry out";
        EXPECT_EQ(r.battle->clock.tick, 400u);
        EXPECT_EQ(r.plat->mix.hold, MIVO_MIXER_HOLD_NONE);
        EXPECT_EQ(r->in.held_block, ~0u);
    }
}

TEST(ShellDispatch, RulesOfTheModes) {
    EXPECT_EQ(mivo_practice_choice(0, MIVO_PAD_RIGHT), 1);
    EXPECT_EQ(mivo_practice_choice(1, MIVO_PAD_LEFT), 0);
    EXPECT_EQ(mivo_practice_choice(0, MIVO_PAD_LEFT | MIVO_PAD_RIGHT), 1);
    EXPECT_EQ(mivo_practice_choice(1, MIVO_PAD_CROSS), 1);
    mivo_region_set(MIVO_REGION_PAL);
    EXPECT_EQ(mivo_demo_ticks(), 1500u);
    mivo_region_set(MIVO_REGION_NTSC_U);
    EXPECT_EQ(mivo_demo_ticks(), 1800u);
    mivo_region_set(MIVO_REGION_PAL);

    rig r;
    EXPECT_FALSE(mivo_shell_pad_lost(r.app.get()));  // no controller was ever held
    snprintf(r.plat->pads.owner_key[0], sizeof r.plat->pads.owner_key[0], "s:1234");
    EXPECT_TRUE(mivo_shell_pad_lost(r.app.get()));
}

// The option page's events land in the shell's flags; a change goes to the battle and the autosave.
TEST(ShellDispatch, OptionPageEvents) {
    struct {
        int event;
        bool mivo_app_pages::*flag;
    } cases[] = {
        {MIVO_PAGE_EV_TOUCH_LAYOUT, &mivo_app_pages::want_touch_layout},
        {MIVO_PAGE_EV_IMPORT, &mivo_app_pages::want_import},
        {MIVO_PAGE_EV_DISC, &mivo_app_pages::change_disc},
        {MIVO_PAGE_EV_STOP_SONG, nullptr},
    };
    for (const auto &c : cases) {
        rig r;
        auto page = std::make_unique<mivo_option_page>();
        auto loop = std::make_unique<mivo_loop>();
        page->open = true;
        page->key_capture = -1;
        page->event = c.event;
        page->changed = true;
        r->pages.option = page.get();
        r->fe_active = true;
        r->song.fe = 3;
        r->in.pad_mask = r->in.pad_held = MIVO_PAD_CROSS;
        EXPECT_FALSE(mivo_dispatch_frame(r.app.get(), loop.get(), &r.in, 0));
        EXPECT_EQ(page->event, MIVO_PAGE_EV_NONE) << c.event;
        EXPECT_FALSE(page->changed);
        EXPECT_TRUE(r->pages.option_open);
        if (c.flag) EXPECT_TRUE(r->pages.*c.flag) << c.event;
        else EXPECT_EQ(r->song.fe, MIVO_FE_SONG_STOPPED);
    }
}

// "Change disc" on an option page waits for the page to close (its changes applied): then the
// program starts again on the disc choice and this run ends.
TEST(ShellDispatch, ChangeDiscActsWhenThePageCloses) {
    rig r;
    auto page = std::make_unique<mivo_option_page>();
    auto loop = std::make_unique<mivo_loop>();
    page->open = true;
    page->key_capture = -1;
    r->pages.option = page.get();
    r->fe_active = true;
    r->pages.change_disc = true;
    EXPECT_FALSE(mivo_dispatch_frame(r.app.get(), loop.get(), &r.in, 0)) << "the page is still open";
    EXPECT_TRUE(r->pages.change_disc);
    page->open = false;
    // The program started again is this test program: it is told to run none of its tests.
    const char *had = getenv("GTEST_FILTER");
    const std::string kept = had ? had : "";
    setenv("GTEST_FILTER", "-*", 1);
    const bool quit = mivo_dispatch_frame(r.app.get(), loop.get(), &r.in, 0);
    if (had) setenv("GTEST_FILTER", kept.c_str(), 1);
    else unsetenv("GTEST_FILTER");
    EXPECT_TRUE(quit) << "the run ends";
    EXPECT_FALSE(r->pages.change_disc);
    int status = -1;
    ASSERT_GT(wait(&status), 0) << "nothing was started";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// While the Dance View's dialog is open the view gets no buttons: not even those held (and
// latched) from before START opened it.
TEST(ShellDispatch, TheDanceViewsDialogTakesItsHeldButtons) {
    rig r;
    auto loop = std::make_unique<mivo_loop>();
    r->fe_active = false;
    r.battle->running = true;
    r->dance.view.active = true;
    r->dance.pad = r->dance.latch = MIVO_PAD_LEFT;
    r->in.pad_mask = MIVO_PAD_START;
    r->in.pad_held = MIVO_PAD_START | MIVO_PAD_LEFT;
    mivo_dispatch_frame(r.app.get(), loop.get(), &r.in, 1);
    EXPECT_TRUE(r->dialogs.dview.active);
    EXPECT_EQ(r->dance.pad, 0u);
    EXPECT_EQ(r->dance.latch, 0u);
}

// A name entry that starts on the slot page after a touch asks for the platform's text keyboard
// once, and lets it go when the entry ends.
TEST(ShellDispatch, ANameEntryStartedByTouchAsksForTheKeyboard) {
    rig r;
    auto loop = std::make_unique<mivo_loop>();
    auto sp = std::make_unique<mivo_slot_screen>();
    sp->open = true;
    sp->mode = MIVO_SLOT_PICK;
    r->pages.slot = sp.get();
    r->fe_active = true;
    r.plat->mouse_touch = true;
    std::string seen;
    for (mivo_slot_screen_mode mode : {MIVO_SLOT_PICK, MIVO_SLOT_RENAME, MIVO_SLOT_RENAME, MIVO_SLOT_PICK}) {
        sp->mode = mode;  // as the page's input left it in the last step
        mivo_dispatch_frame(r.app.get(), loop.get(), &r.in, 1);
        seen += r->pages.name_keyboard ? "asked " : "- ";
    }
    EXPECT_EQ(seen, "- asked asked - ");
}

// Nobody idles at the title under a page: closing the slot page after longer than the attract
// demo's wait neither starts the demo nor leaves a request for it, and the wait starts over.
TEST(ShellDispatch, NoAttractDemoWaitsUnderThePage) {
    rig r;
    auto loop = std::make_unique<mivo_loop>();
    auto sp = std::make_unique<mivo_slot_screen>();
    mivo_fe_init(r.fe.get(), nullptr, true);
    sp->open = true;
    sp->mode = MIVO_SLOT_PICK;
    r->pages.slot = sp.get();
    r->fe_active = true;
    // Each second: the drawing pass's 60 front-end ticks, then the input step.
    for (int s = 0; s < 40; s++) {
        mivo_fe_frames(r.app.get(), loop.get(), 60);
        mivo_dispatch_frame(r.app.get(), loop.get(), &r.in, 60);
    }
    EXPECT_FALSE(r.fe->demo_due) << "the title asked for its demo under the page";
    sp->open = false;
    mivo_fe_frames(r.app.get(), loop.get(), 1);
    mivo_dispatch_frame(r.app.get(), loop.get(), &r.in, 1);
    EXPECT_FALSE(r->mode.demo || r->mode.demo_refused) << "the attract demo was asked for as the page closed";
    EXPECT_EQ(r.fe->screen, MIVO_FE_TITLE);
    EXPECT_LE(r.fe->ticks, 2u) << "the title's idle count did not start over";
}

// SELECT switches the menu help only where the screen has help, and not while a key is captured.
TEST(ShellDispatch, SelectSwitchesTheMenuHelp) {
    struct {
        bool covered;
        int capture;
        bool toggles;
    } cases[] = {{false, -1, true}, {true, -1, false}, {false, 3, false}};
    for (const auto &c : cases) {
        rig r;
        std::unique_ptr<mivo_settings, void (*)(mivo_settings *)> s(mivo_settings_create(), mivo_settings_destroy);
        auto page = std::make_unique<mivo_option_page>();
        auto loop = std::make_unique<mivo_loop>();
        page->open = true;
        page->count = 1;
        page->covered = c.covered;
        page->key_capture = c.capture;
        snprintf(page->name, sizeof page->name, "sound");
        r->pages.option = page.get();
        r->settings = s.get();
        r->fe_active = true;
        const int was = mivo_settings_menu_help(s.get());
        r->in.pad_mask = MIVO_PAD_SELECT;
        mivo_dispatch_frame(r.app.get(), loop.get(), &r.in, 0);
        EXPECT_EQ(mivo_settings_menu_help(s.get()) != was, c.toggles) << c.covered << c.capture;
    }
}

// Free play's CPU level is judged on the typical win, or on the player's mean story win with
// the steep curve; the flat curve keeps the battle's own level.
TEST(ShellDispatch, FreePlayScore) {
    struct {
        int curve, wins, win_score;
        s32 want;
    } cases[] = {
        {0, 3, 90000, -1}, {1, 3, 90000, MIVO_FREE_PLAY_TYPICAL_WIN}, {2, 0, 0, MIVO_FREE_PLAY_TYPICAL_WIN},
        {2, 3, 90000, 30000},
    };
    for (const auto &c : cases) {
        mivo_progress pr{};
        pr.mods.free_play_curve = (u8)c.curve;
        pr.story_wins = c.wins, pr.story_win_score = c.win_score;
        EXPECT_EQ(mivo_free_play_score(&pr), c.want) << c.curve << " " << c.wins;
    }
    EXPECT_EQ(mivo_free_play_score(nullptr), MIVO_FREE_PLAY_TYPICAL_WIN);
}
