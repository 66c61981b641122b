// The front end's state machine as traces: screens, cursors, cues and banks, events and music
// fades for the title, the menus, the dancer select and the versus select.
#include "fe_fixture.h"
#include "game/region.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Menus by name: "main" holds one row of every kind; "subN" opens "sub(N+1)" and goes back;
// "bad" answers 40 rows with over-long texts; "none" answers -1; "pads" grows with two pads.
int test_source(void *, const char *name, const mivo_fe_menu_ctx *ctx, mivo_fe_row *rows, int max, char *title) {
    // Clears the whole row before filling it, so fields not set here stay zero. snprintf cuts
    // label and target to their arrays and ends them with a NUL.
    auto row = [&](int i, int action, bool enabled, const char *target) {
        rows[i] = {};
        rows[i].action = (u8)action;
        rows[i].enabled = enabled;
        snprintf(rows[i].label, sizeof rows[i].label, "row %d", i);
        snprintf(rows[i].target, sizeof rows[i].target, "%s", target);
    };
    std::string n = name;
    snprintf(title, MIVO_FE_LABEL_MAX, "%s", name);
    if (n == "main") {
        row(0, MIVO_FE_ACT_LADDER, true, "");
        row(1, MIVO_FE_ACT_MENU, true, "sub1");
        row(2, MIVO_FE_ACT_VERSUS, false, "");
        row(3, MIVO_FE_ACT_SOUND, true, "");
        row(4, MIVO_FE_ACT_PAGE, true, "");
        row(5, MIVO_FE_ACT_SCRIPT, true, "");
        row(6, MIVO_FE_ACT_PAGE, true, "video");
        row(7, MIVO_FE_ACT_NONE, false, "");
        return 8;
    }
    if (n.rfind("sub", 0) == 0) {
        // The number after "sub" is raised by one for the target, so "sub3" leads to "sub4". The
        // chain has no end of its own, which lets a test go deeper than the menu stack holds.
        row(0, MIVO_FE_ACT_MENU, true, ("sub" + std::to_string(std::stoi(n.substr(3)) + 1)).c_str());
        row(1, MIVO_FE_ACT_BACK, true, "");
        return 2;
    }
    if (n == "bad") {
        // Fills each label and target, and then the title, to the last byte with no closing NUL,
        // and claims 40 rows whatever max is. The caller has to clamp the count and end the
        // strings itself.
        for (int i = 0; i < max; i++) {
            row(i, MIVO_FE_ACT_PAGE, true, "");
            memset(rows[i].label, 'L', sizeof rows[i].label);
            memset(rows[i].target, 'T', sizeof rows[i].target);
        }
        memset(title, 'X', MIVO_FE_LABEL_MAX);
        return 40;
    }
    if (n == "pads") {
        // Writes all five rows even when it reports three, so max must be at least 5. Row 2 is
        // disabled, which leaves 0, 1, 3 and 4 selectable with two pads, and 0 and 1 without.
        for (int i = 0; i < 5; i++) row(i, MIVO_FE_ACT_SOUND, i != 2, "");
        return ctx->two_pads ? 5 : 3;
    }
    return -1;
}

// Drives one front end tick by tick against test_source. Members are built in declaration order:
// the scripts folder is current before SetUp runs, and records, whose address goes to
// mivo_fe_init, outlives f.
struct fe_test : ::testing::Test {
    fe_scripts scripts;
    mivo_records records{};
    mivo_frontend f{};
    // The region is set anew for each test because tick counts depend on it and the title test
    // ends on NTSC-U. The title fade-out is on here, so a confirm on the title takes 16 more ticks
    // to reach the menu.
    void SetUp() override {
        mivo_region_set(MIVO_REGION_PAL);
        mivo_fe_set_menu_source(test_source, nullptr);
        mivo_fe_set_title_fade_out(true);
        mivo_fe_init(&f, &records, false);
    }
    void TearDown() override {
        mivo_fe_set_menu_source(nullptr, nullptr);
        mivo_fe_set_title_fade_out(false);
    }
    // Runs one tick with the buttons newly pressed on each pad. Buttons held down go through
    // f.held instead, which a test sets and clears by hand.
    mivo_fe_event tick(u32 pressed = 0, u32 pressed2 = 0) { return mivo_fe_tick2(&f, pressed, pressed2); }
    // Ticks without input until done holds and returns the ticks used, 0 if it held already. The
    // cap ends the wait when the state never comes but reports no failure, so the caller's own
    // checks must catch that.
    int idle_until(bool (*done)(const mivo_frontend &), int max = 3000) {
        int t = 0;
        while (!done(f) && t < max) tick(), t++;
        return t;
    }
    // Opens the root menu and sits out its intro, so that the next press meets a settled menu. A
    // test's fe_content must be built before this call.
    void menu_ready() {
        mivo_fe_open_menu(&f);
        idle_until([](const mivo_frontend &x) { return x.menu_intro.sub == MIVO_MENU_INTRO_DONE; });
        tick();
    }
    // Waits for the select's intro but does not open the screen: the caller opens it first.
    void select_ready() {
        idle_until([](const mivo_frontend &x) { return x.sel_intro.sub == MIVO_SEL_INTRO_DONE; });
        tick();
    }
    void versus_ready() {
        idle_until([](const mivo_frontend &x) { return x.vs_intro.sub == MIVO_VS_INTRO_DONE; });
        tick();
    }
};

}  // namespace

TEST_F(fe_test, TitleFadesInBlinksConfirmsAndRaisesTheDemo) {
    int t = 0;
    while (f.fade < MIVO_FE_FADE_FULL) tick(), t++;
    EXPECT_EQ(t, 32);
    bool blink = f.blink_on;
    // The prompt's state is read when the fade ends; 25 more ticks must leave it alone and the
    // 26th must flip it.
    for (int i = 0; i < 25; i++) tick();
    EXPECT_EQ(f.blink_on, blink);
    tick();
    EXPECT_NE(f.blink_on, blink) << "the prompt blinks every 26 ticks on PAL";
    tick(MIVO_PAD_CROSS);
    EXPECT_EQ(f.cue, MIVO_FE_CUE_CONFIRM);
    EXPECT_EQ(f.cue_bank, MIVO_FE_BANK_MENU);
    // The press is tick 0. Ticks 1 to 15 stay on the title with no cue, which also shows that a
    // cue lasts a single tick.
    for (int i = 1; i < 16; i++) {
        tick();
        ASSERT_EQ(f.screen, MIVO_FE_TITLE) << i;
        EXPECT_EQ(f.cue, 0);
    }
    tick();
    EXPECT_EQ(f.screen, MIVO_FE_MENU) << "the 16th tick after the confirm enters the menu";
    EXPECT_EQ(f.cue, 0) << "the cue came with the press";
    EXPECT_STREQ(f.menu_name, "main");

    // The idle title raises the demo after the same 30 seconds in both regions: 1500 ticks at 50 a
    // second, 1800 at 60. The fade and the tick count are back at 0 by then.
    for (int ntsc = 0; ntsc < 2; ntsc++) {
        mivo_region_set(ntsc ? MIVO_REGION_NTSC_U : MIVO_REGION_PAL);
        mivo_fe_init(&f, &records, false);
        int n = 0;
        while (!f.demo_due && n < 5000) tick(), n++;
        EXPECT_EQ(n, ntsc ? 1800 : 1500);
        EXPECT_EQ(f.fade, 0);
        EXPECT_EQ(f.ticks, 0u);
    }
    // With the fade-out off the press itself enters the menu, in the same tick as its cue. START
    // is given on the first tick, so the fade-in need not have finished.
    mivo_fe_set_title_fade_out(false);
    mivo_fe_init(&f, &records, false);
    tick(MIVO_PAD_START);
    EXPECT_EQ(f.screen, MIVO_FE_MENU);
    EXPECT_EQ(f.cue, MIVO_FE_CUE_CONFIRM);
}

TEST_F(fe_test, MenuCursorCuesEventsAndLockedVersus) {
    fe_content content(4, 0);
    menu_ready();
    EXPECT_EQ(f.menu_cursor, 0);
    tick(MIVO_PAD_UP | MIVO_PAD_DOWN);
    EXPECT_EQ(f.menu_cursor, 1) << "DOWN wins";
    EXPECT_EQ(f.cue, MIVO_FE_SEL_CUE_MOVE);
    EXPECT_EQ(f.cue_bank, MIVO_FE_BANK_SELECT);
    // f.point is the row under the pointer. It moves the cursor on the next tick, yet does not
    // hold it there: the UP that follows goes from 3 to 2.
    f.point = 3;
    tick();
    EXPECT_EQ(f.menu_cursor, 3);
    EXPECT_EQ(f.cue, 0) << "a pointer hover on the menu plays nothing";
    tick(MIVO_PAD_UP);
    EXPECT_EQ(f.menu_cursor, 2) << "the locked versus row can be focused";
    EXPECT_EQ(tick(MIVO_PAD_CROSS), MIVO_FE_NONE);
    EXPECT_TRUE(f.versus_locked);
    EXPECT_EQ(f.cue, MIVO_FE_CUE_BACK);

    // What a press gives on each row: SOUND opens the page "sound" though its target is empty,
    // PAGE with an empty target does nothing, and SCRIPT raises its event without a cue.
    struct { int row; mivo_fe_event ev; int cue; const char *page; } rows[] = {
        {3, MIVO_FE_OPEN_PAGE, MIVO_FE_SEL_CUE_CONFIRM, "sound"},
        {4, MIVO_FE_NONE, 0, nullptr},
        {5, MIVO_FE_RUN_SCRIPT, 0, nullptr},
        {6, MIVO_FE_OPEN_PAGE, MIVO_FE_SEL_CUE_CONFIRM, "video"},
    };
    for (auto r : rows) {
        // Pointer and press arrive in the same tick, so the cursor must move before the press is
        // handled, or the press would act on the row of the previous case.
        f.point = r.row;
        EXPECT_EQ(tick(MIVO_PAD_CROSS), r.ev) << r.row;
        EXPECT_EQ(f.cue, r.cue) << r.row;
        if (r.page) { EXPECT_STREQ(f.page, r.page); }
    }
    // The script row is still known after row 6 was pressed, so a later press elsewhere does not
    // lose it.
    ASSERT_NE(mivo_fe_script_row(&f), nullptr);
    EXPECT_EQ(mivo_fe_script_row(&f)->action, MIVO_FE_ACT_SCRIPT);
    EXPECT_EQ(mivo_fe_perform(&f, MIVO_FE_ACT_SAVES, ""), MIVO_FE_OPEN_SAVES);
    // Performing the script action directly gives no event, unlike the press on row 5 above.
    EXPECT_EQ(mivo_fe_perform(&f, MIVO_FE_ACT_SCRIPT, ""), MIVO_FE_NONE);
    // An index past the menu's 8 rows must give null rather than a row outside the array.
    f.script_row = 99;
    EXPECT_EQ(mivo_fe_script_row(&f), nullptr);
}

TEST_F(fe_test, LadderWaitsForTheMenuExitThenEntersTheSelect) {
    fe_content content(4, 0);
    menu_ready();
    EXPECT_EQ(tick(MIVO_PAD_CROSS), MIVO_FE_NONE);
    EXPECT_EQ(f.cue, MIVO_FE_SEL_CUE_CONFIRM);
    EXPECT_EQ(f.cue_bank, MIVO_FE_BANK_SELECT);
    EXPECT_EQ(f.menu_intro.sub, MIVO_MENU_WAIT_SOUND);
    int fades = 0, t = 0;
    while (f.screen == MIVO_FE_MENU && t < 1000) {
        // The screen changes inside tick, so the state it left from can be read only from a copy
        // taken before.
        mivo_menu_intro before = f.menu_intro;
        tick();
        t++;
        // A fade request stays set until its reader clears it. Without the reset one request would
        // be counted on every later tick.
        if (f.music_fade_request) fades++, f.music_fade_request = 0;
        if (f.screen != MIVO_FE_MENU) {
            EXPECT_EQ(before.sub, MIVO_MENU_LEAVE_WAIT);
            EXPECT_EQ(f.menu_intro.wait_ticks, MIVO_MENU_LEAVE_TICKS);
        }
    }
    EXPECT_EQ(f.screen, MIVO_FE_SELECT);
    EXPECT_EQ(f.kind, MIVO_KIND_LADDER);
    EXPECT_EQ(fades, 1);
    // The ticks are counted from the one after the press, and the two waits follow each other with
    // no tick between them.
    EXPECT_EQ(t, MIVO_MENU_SOUND_TICKS + MIVO_MENU_LEAVE_TICKS);
}

TEST_F(fe_test, SubMenusNestAndTheSeventhReturnsToTheSixth) {
    fe_content content(4, 0);
    menu_ready();
    f.point = 1;
    tick(MIVO_PAD_CROSS);
    EXPECT_STREQ(f.menu_name, "sub1");
    EXPECT_EQ(f.cue, MIVO_FE_SEL_CUE_CONFIRM);
    EXPECT_EQ(f.cue_bank, MIVO_FE_BANK_SELECT);
    tick(MIVO_PAD_CIRCLE);
    EXPECT_STREQ(f.menu_name, "main");
    EXPECT_EQ(f.menu_cursor, 1) << "the saved cursor comes back";
    EXPECT_EQ(f.cue, MIVO_FE_CUE_BACK);
    EXPECT_EQ(f.cue_bank, MIVO_FE_BANK_MENU);
    // The cursor came back to row 1, so this press opens sub1 again without pointing at it.
    tick(MIVO_PAD_CROSS);  // sub1: the second menu
    // Each submenu opens with the cursor on row 0, which leads to the next, so six presses go from
    // sub1 to sub7.
    for (int i = 0; i < 6; i++) tick(MIVO_PAD_CROSS);  // sub2 .. sub7
    EXPECT_STREQ(f.menu_name, "sub7");
    EXPECT_EQ(f.menu_depth, MIVO_FE_MENU_DEPTH);
    f.point = 1;
    tick(MIVO_PAD_CROSS);  // BACK
    // The stack holds main and sub1 to sub5. It was full when sub7 opened, so sub6 was not kept
    // and BACK skips it.
    EXPECT_STREQ(f.menu_name, "sub5") << "the sixth stacked menu";
}

TEST_F(fe_test, BadMenuSourcesAndTwoPadsReload) {
    fe_content content(4, 0);
    menu_ready();
    mivo_fe_perform(&f, MIVO_FE_ACT_MENU, "bad");
    // The 40 rows claimed by "bad" are clamped to the array, and every text is cut one short of
    // its size to make room for the NUL.
    EXPECT_EQ(f.menu_count, MIVO_FE_MENU_MAX);
    EXPECT_EQ(strlen(f.menu_title), (size_t)MIVO_FE_LABEL_MAX - 1);
    for (int i = 0; i < f.menu_count; i++) {
        EXPECT_EQ(strlen(f.menu_row[i].label), (size_t)MIVO_FE_LABEL_MAX - 1);
        EXPECT_EQ(strlen(f.menu_row[i].target), (size_t)MIVO_FE_NAME_MAX - 1);
    }
    mivo_fe_perform(&f, MIVO_FE_ACT_MENU, "none");
    // An answer of -1 counts as a menu without rows. It still opens and stacks: the presses below
    // must not touch a row, and CIRCLE leads back to "bad".
    EXPECT_EQ(f.menu_count, 0);
    tick(MIVO_PAD_CROSS | MIVO_PAD_DOWN);
    tick(MIVO_PAD_CIRCLE);
    EXPECT_STREQ(f.menu_name, "bad");

    mivo_fe_perform(&f, MIVO_FE_ACT_MENU, "pads");
    f.point = 1;
    tick();
    // A change in the number of pads asks the source again at once, without a tick, and keeps the
    // cursor while its row still exists.
    mivo_fe_set_two_pads(&f, true);
    EXPECT_EQ(f.menu_count, 5);
    EXPECT_EQ(f.menu_cursor, 1);
    f.point = 4;
    tick();
    mivo_fe_set_two_pads(&f, false);
    EXPECT_EQ(f.menu_count, 3);
    EXPECT_EQ(f.menu_cursor, 0) << "past the rows: back to 0, the first selectable from there";
}

// With no dancers loaded the ladder row raises the notice flag and the menu stays where it is: its
// exit is not started.
TEST_F(fe_test, NoDancersAsksForTheNotice) {
    fe_content content(0, 0);
    menu_ready();
    EXPECT_EQ(tick(MIVO_PAD_CROSS), MIVO_FE_NONE);
    EXPECT_TRUE(f.no_dancers);
    EXPECT_EQ(f.menu_intro.sub, MIVO_MENU_INTRO_DONE);
}

TEST_F(fe_test, DrawnValuesBlendHalvesAwayFromZero) {
    fe_content content(4, 0);
    mivo_fe_open_menu(&f);
    tick();
    // Both states are made equal first, so that the values set below are all that differs between
    // them and blending applies.
    f.menu_prev = f.menu_intro;
    f.menu_prev.header_x = 100;
    f.menu_intro.header_x = 120;
    f.menu_prev.rows_y = -3;
    f.menu_intro.rows_y = -4;
    mivo_menu_intro out;
    // At weight 0.5, -3 and -4 meet at -3.5, which rounds to -4; at 0.25 they give -3.25, hence
    // -3. Weight 0 draws the current values just as 1 does, not the previous ones.
    struct { f32 w; int header, rows; } cases[] = {{0.5f, 110, -4}, {0.0f, 120, -4}, {1.0f, 120, -4}, {0.25f, 105, -3}};
    for (auto c : cases) {
        f.draw_sub = c.w;
        mivo_fe_drawn_menu(&f, &out);
        EXPECT_EQ(out.header_x, c.header) << c.w;
        EXPECT_EQ(out.rows_y, c.rows) << c.w;
    }
    f.draw_sub = 0.5f;
    // This draw_sub belongs to the intro state and is compared between the two states; f.draw_sub
    // above is the blend weight.
    f.menu_prev.draw_sub = f.menu_intro.draw_sub + 1;
    mivo_fe_drawn_menu(&f, &out);
    EXPECT_EQ(out.header_x, 120) << "a changed state draws the current values";
}

TEST_F(fe_test, SelectLeavesConfirmsAndFlipsTheCostume) {
    fe_content content(6, 0);
    records = {};
    mivo_fe_open_menu(&f);
    // START with SELECT held leaves without a confirm and fades the music.
    mivo_fe_open_free_play(&f);
    // Opening free play is used as a short way to the select screen. Clearing the flag makes it a
    // ladder select, which ends in MIVO_FE_START_LADDER below.
    f.free_play = false;
    select_ready();
    f.held = MIVO_PAD_SELECT;
    tick(MIVO_PAD_START);
    EXPECT_TRUE(f.sel_intro.leaving);
    EXPECT_EQ(f.music_fade_request, MIVO_FE_MUSIC_FADE);
    EXPECT_EQ(f.sel_intro.confirm, 0);
    f.music_fade_request = 0;
    f.held = 0;
    idle_until([](const mivo_frontend &x) { return x.screen == MIVO_FE_MENU; });
    EXPECT_EQ(f.screen, MIVO_FE_MENU);

    mivo_fe_open_free_play(&f);
    f.free_play = false;
    select_ready();
    tick(MIVO_PAD_DOWN);
    EXPECT_EQ(f.slot, 1);
    EXPECT_EQ(f.cue, MIVO_FE_SEL_CUE_MOVE);
    // SELECT held changes what a confirm button does: with CROSS it picks the other costume, while
    // with START, as above, it leaves the screen.
    f.held = MIVO_PAD_SELECT;
    tick(MIVO_PAD_CROSS);
    f.held = 0;
    EXPECT_TRUE(f.costume_b);
    EXPECT_EQ(f.chosen, 1);
    EXPECT_EQ(f.cue, MIVO_FE_SEL_CUE_CONFIRM);
    EXPECT_EQ(f.sel_intro.confirm, MIVO_SEL_CF_CURTAIN);
    mivo_fe_event ev = MIVO_FE_NONE;
    int slams = 0, fades = 0;
    for (int t = 0; t < 2000 && ev == MIVO_FE_NONE; t++) {
        ev = tick();
        // A cue lasts one tick and can simply be summed, while the fade request has to be cleared
        // once it is counted.
        slams += f.cue == MIVO_FE_SEL_CUE_SLAM;
        if (f.music_fade_request) fades++, f.music_fade_request = 0;
    }
    EXPECT_EQ(ev, MIVO_FE_START_LADDER);
    EXPECT_EQ(slams, 1);
    EXPECT_EQ(fades, 1);
    // The event leaves the front end on the select screen; starting the round is up to whoever
    // receives it.
    EXPECT_EQ(f.screen, MIVO_FE_SELECT);
}

TEST_F(fe_test, FreePlayPicksAnOpponentAndL1Toggles) {
    fe_content content(6, 0);
    mivo_fe_open_menu(&f);
    mivo_fe_open_free_play(&f);
    select_ready();
    EXPECT_EQ(f.sel_intro.view[1], -1) << "the opponent's curtain opens";
    tick(MIVO_PAD_CROSS);
    EXPECT_EQ(f.cue, MIVO_FE_SEL_CUE_CONFIRM);
    EXPECT_EQ(f.fp_phase, 1);
    // The opponent's cursor starts on the player's own slot. In phase 1 the pad moves fp_slot
    // alone, so two DOWN presses below take it from 0 to 2 while slot stays 0.
    EXPECT_EQ(f.fp_slot, f.slot);
    tick(MIVO_PAD_CIRCLE);
    EXPECT_EQ(f.fp_phase, 0);
    EXPECT_EQ(f.cue, MIVO_FE_CUE_BACK);
    tick(MIVO_PAD_CROSS);
    tick(MIVO_PAD_DOWN);
    tick(MIVO_PAD_DOWN);
    EXPECT_EQ(f.fp_slot, 2);
    EXPECT_EQ(f.slot, 0);
    tick(MIVO_PAD_START);
    EXPECT_EQ(f.fp_opponent, 2);
    mivo_fe_event ev = MIVO_FE_NONE;
    for (int t = 0; t < 2000 && ev == MIVO_FE_NONE; t++) ev = tick();
    EXPECT_EQ(ev, MIVO_FE_START_FREE_PLAY);

    // L1 flips free play on a ladder select, the tutorial on practice, nothing on the dance view.
    struct { mivo_scene_kind kind; bool fp, tut; } kinds[] = {
        {MIVO_KIND_LADDER, true, false}, {MIVO_KIND_PRACTICE, false, true}, {MIVO_KIND_DANCE_VIEW, false, false}};
    for (auto k : kinds) {
        mivo_fe_open_menu(&f);
        if (k.kind == MIVO_KIND_DANCE_VIEW) {
            records.cleared[0] = 1;
            mivo_fe_open_dance_view(&f);
        } else {
            mivo_fe_open_free_play(&f);
            // Both are set by hand after opening, so that L1 starts from free play off and the
            // kind under test.
            f.free_play = false;
            f.kind = k.kind;
        }
        select_ready();
        tick(MIVO_PAD_L1);
        EXPECT_EQ(f.free_play, k.fp) << k.kind;
        EXPECT_EQ(f.tutorial, k.tut) << k.kind;
    }
}
