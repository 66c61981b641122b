// The dancer select and the versus select: orders from "select_order" (bad codes, duplicates,
// too many stages, a full roster), who may be picked, the list scroll, the tutorial roulette
// against an independent Python model, the versus rules and paging, and empty orders.
#include "fe_fixture.h"
#include "fixtures/oracle.h"
#include "game/region.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

// Drives the dancer and versus select screens headless, one tick at a time, and checks the fields
// of the shared frontend state after each step. The fixture builds the scripts and a fresh
// frontend. Each test then constructs its own content, which has to happen before a screen is
// opened or the orders are read. A screen is opened, its intro is ticked through, and button
// presses are fed for player 1 or player 2. Tests also write cursors, seeds and held buttons
// straight into the state to reach a case quickly. The roulette's spins are replayed by a Python
// model and compared tick by tick.
struct sel_test : ::testing::Test {
    fe_scripts scripts;
    mivo_records records{};
    mivo_frontend f{};
    explicit sel_test(const std::string &order = "") : scripts(fe_test_layout(), order) {}
    void SetUp() override {
        mivo_region_set(MIVO_REGION_PAL);
        mivo_fe_init(&f, &records, true);
    }
    mivo_fe_event tick(u32 pressed = 0, u32 pressed2 = 0) { return mivo_fe_tick2(&f, pressed, pressed2); }
    // Opening free play comes first and the wanted kind is written over it afterwards, so the same
    // intro serves ladder, practice and dance view.
    void select(mivo_scene_kind kind, bool free_play = false) {
        mivo_fe_open_free_play(&f);
        f.kind = kind;
        f.free_play = free_play;
        // The bound turns an intro that gets stuck into a failing check further on instead of an
        // endless loop.
        for (int t = 0; t < 500 && f.sel_intro.sub != MIVO_SEL_INTRO_DONE; t++) tick();
        tick();
    }
    // Each call reopens the screen, so one test can run several independent rounds. Content must
    // already exist.
    void versus() {
        mivo_fe_open_versus(&f);
        for (int t = 0; t < 1000 && f.vs_intro.sub != MIVO_VS_INTRO_DONE; t++) tick();
        tick();
    }
};

// Slot and cell lists mix good codes with repeated, unknown and overlong ones. The stage list
// names all 21 stages backwards, then adds an unknown code and a repeat that must not push the
// count past 21.
struct order_test : sel_test {
    order_test()
        : sel_test("[select]\nslots = D3 D3 ZZ D1LONGCODE D5 -4\nversus_cells = D2 D2\n"
                   "versus_stages = S20 S19 S18 S17 S16 S15 S14 S13 S12 S11 S10 S9 S8 S7 S6 S5 S4 S3 S2 S1 S0 XX "
                   "S0\nversus_same = D3 D4 D0\n") {}
};

}  // namespace

TEST_F(order_test, OrdersSkipUnknownDuplicateAndLongCodesAndKeepTheirLimits) {
    fe_content content(6, 21);
    std::vector<int> slots, cells, stages;
    for (int i = 0; i < mivo_fe_slot_count(); i++) slots.push_back(mivo_fe_slot_dancer(i));
    for (int i = 0; i < mivo_fe_vs_cell_count(); i++) cells.push_back(mivo_fe_vs_cell_dancer(i));
    for (int i = 0; i < mivo_fe_vs_stage_count(); i++) stages.push_back(mivo_fe_vs_stage_id(i));
    // D3 and D5 are the only entries that survive, in their written order; the dancers left
    // unnamed follow by id: 0, 1, 2, 4.
    EXPECT_EQ(slots, (std::vector<int>{3, 5, 0, 1, 2, 4}));
    EXPECT_EQ(cells, (std::vector<int>{2, 0, 1, 3, 4, 5}));
    ASSERT_EQ(stages.size(), 21u);
    for (int i = 0; i < 21; i++) EXPECT_EQ(stages[i], 20 - i);
    EXPECT_EQ(mivo_fe_slot_art(0), 0);
    // The picture number is the entry's place in the list as written, skipped entries included:
    // D3, D3, ZZ, D1LONGCODE, D5 puts D5 at 4, although it is slot 1.
    EXPECT_EQ(mivo_fe_slot_art(1), 4);
    EXPECT_EQ(mivo_fe_slot_art(2), -1) << "a dancer the list does not name has no picture";
    EXPECT_EQ(mivo_fe_vs_stage_art(0), 0);
    EXPECT_EQ(mivo_fe_vs_cell_art(0), 0);
    // Out of range answers 0, false or -1.
    EXPECT_EQ(mivo_fe_slot_dancer(6), 0);
    EXPECT_FALSE(mivo_fe_slot_open(&f, -1));
    EXPECT_EQ(mivo_fe_slot_art(99), -1);
    EXPECT_EQ(mivo_fe_vs_stage_id(21), 0);
    EXPECT_FALSE(mivo_fe_vs_cell_open(&f, 6));

    // versus_same pairs D3 with D4 (the odd D0 is ignored): the second confirm takes the other costume.
    versus();
    // These are cell numbers, not dancer ids. In the order 2 0 1 3 4 5 checked above, cells 3 and
    // 4 do hold dancers 3 and 4.
    f.v_cursor[0] = 3;  // D3
    f.v_cursor[1] = 4;  // D4
    tick(MIVO_PAD_CROSS);
    tick(0, MIVO_PAD_CROSS);
    EXPECT_EQ(f.v_costume[0], 0);
    EXPECT_EQ(f.v_costume[1], 1);
}

TEST_F(sel_test, WithoutTheFileOrdersFollowIdsAndAFullRosterFits) {
    fe_content content(64, 12);
    EXPECT_EQ(mivo_fe_slot_count(), 64);
    EXPECT_EQ(mivo_fe_vs_cell_count(), 64);
    EXPECT_EQ(mivo_fe_vs_stage_count(), 12);
    for (int i = 0; i < 64; i++) EXPECT_EQ(mivo_fe_slot_dancer(i), i);
    EXPECT_EQ(mivo_fe_slot_art(0), -1);
    // Sized for the full roster of 64, which is exactly what this case fills.
    int rows[64];
    EXPECT_EQ(mivo_fe_sel_rows(&f, rows), 64);
    select(MIVO_KIND_LADDER);
    for (int i = 0; i < 70; i++) tick(MIVO_PAD_UP);
    // 70 steps up from slot 0 go once round the 64 and 6 further: 64 - 6 = 58. The outer remainder
    // matters only for a whole number of rounds, where it turns 64 into 0.
    EXPECT_EQ(f.slot, (64 - 70 % 64) % 64);
}

// A direction held from the menu into the select waits its whole first repeat on the new
// list, not the rest of the menu's quick repeat.
TEST_F(sel_test, ADirectionHeldIntoTheSelectWaitsItsFirstRepeat) {
    fe_content content(12, 0);
    // Only the first step carries the press; the other 29 carry just the held direction, which
    // takes the repeat past its first wait.
    for (int t = 0; t < 30; t++) mivo_dir_repeat_step(&f.rep, t == 0 ? (u32)MIVO_PAD_DOWN : 0u, MIVO_PAD_DOWN);  // in the menu
    // The tick helper passes fresh presses only, so a held button has to be written here and
    // released by hand.
    f.held = MIVO_PAD_DOWN;
    // Opened by hand because the select helper ticks once more after the intro, and that tick
    // would be missing from the count of waited ticks.
    mivo_fe_open_free_play(&f);
    f.kind = MIVO_KIND_LADDER;
    f.free_play = false;
    for (int t = 0; t < 500 && f.sel_intro.sub != MIVO_SEL_INTRO_DONE; t++) tick();
    const int from = f.slot;
    int waited = 0;
    while (waited < 40 && f.slot == from) tick(), waited++;
    f.held = 0;
    EXPECT_EQ(waited, 18) << "the held direction moved the cursor before its first repeat";
}

TEST_F(sel_test, DanceViewListsClearedDancersAndLockedLateSlotsAreNotListed) {
    fe_content content(12, 0);
    records.cleared[0] = records.cleared[9] = 1;
    mivo_fe_open_dance_view(&f);
    int rows[64];
    int n = mivo_fe_sel_rows(&f, rows);
    // Slots 0 to 7 are listed whether cleared or not. Of 8 to 11 only the cleared 9 appears.
    EXPECT_EQ(std::vector<int>(rows, rows + n), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 9}));
    EXPECT_EQ(mivo_fe_sel_row_of(&f, 10), -1);
    EXPECT_TRUE(mivo_fe_slot_open(&f, 9));
    // Listed but not open: slot 3 has a row, yet the cursor passes over it.
    EXPECT_FALSE(mivo_fe_slot_open(&f, 3));
    EXPECT_TRUE(mivo_fe_slot_cleared(&f, 9));
    select(MIVO_KIND_DANCE_VIEW);
    tick(MIVO_PAD_DOWN);
    EXPECT_EQ(f.slot, 9) << "locked slots are skipped";
    mivo_fe_event ev = MIVO_FE_NONE;
    tick(MIVO_PAD_CROSS);
    // The start event comes only after the closing animation, so the loop ticks until the first
    // event arrives.
    for (int t = 0; t < 2000 && ev == MIVO_FE_NONE; t++) ev = tick();
    EXPECT_EQ(ev, MIVO_FE_START_DANCE_VIEW);
    EXPECT_EQ(f.chosen, 9);
    EXPECT_EQ(mivo_fe_song(&f), MIVO_FE_SONG_OPTION);
}

TEST_F(sel_test, ListScrollsAtMostSevenPixelsATick) {
    fe_content content(30, 0);
    select(MIVO_KIND_LADDER);
    for (int i = 0; i < 10; i++) tick(MIVO_PAD_DOWN);
    EXPECT_EQ(f.slot, 10);
    tick();  // the list follows the focus on the tick after it moved
    EXPECT_EQ(f.sel_top, 3);
    // Read after the tick that moved the list's top, so every comparison below spans exactly one
    // tick.
    int prev = f.sel_scroll, steps = 0;
    while (f.sel_scroll != 60 && steps < 50) {
        tick();
        EXPECT_LE(f.sel_scroll - prev, 7);
        prev = f.sel_scroll;
        steps++;
    }
    // Three rows of 20 pixels. From 0, at 7 a tick, that takes at least nine ticks.
    EXPECT_EQ(f.sel_scroll, 3 * 20);
    // Ten rows up from row 3 would be -7; the top stops at 0 and the focus stays on slot 10, out
    // of step with the list.
    f.sel_wheel = -10;
    tick();
    EXPECT_EQ(f.sel_top, 0) << "the wheel is clamped";
    mivo_fe_set_sel_shown(&f, 4);
    EXPECT_EQ(mivo_fe_sel_shown(&f), 4);
    EXPECT_EQ(f.sel_cursor_row, -1);
    tick();
    // Four rows from 7 are 7, 8, 9 and 10, so the focused slot 10 is the last one shown.
    EXPECT_EQ(f.sel_top, 7) << "the list scrolls to the focus again";
}

TEST_F(sel_test, TutorialRouletteMatchesTheModelOverAThousandSeeds) {
    fe_content content(5, 3, 3);
    int cand[64];
    ASSERT_EQ(mivo_fe_tutorial_slots(cand), 3);
    std::string input;
    std::vector<std::vector<int>> spins;
    std::vector<int> opponents;
    for (u32 seed = 0; seed < 1000; seed++) {
        select(MIVO_KIND_PRACTICE);
        f.tutorial = true;
        tick(MIVO_PAD_DOWN);
        ASSERT_EQ(f.slot, 1);
        // Seed and tick count are spread by different factors so that both vary from one round to
        // the next. Seed 0 gives 17, seed 1 gives 2654452.
        f.sel_seed = seed * 2654435u + 17;
        f.ticks = seed * 7919u;
        tick(MIVO_PAD_CROSS);
        ASSERT_EQ(f.fp_phase, 2);
        // Written after the confirm tick, so the model starts from the values that stand once the
        // spin has begun. One line per seed lets a single Python run answer all of them.
        input += std::to_string(f.ticks) + " " + std::to_string(f.sel_seed) + " 1 1 0:0 1:1 2:2\n";
        // Starts with the slot shown right after the confirm, then gains one entry per tick until
        // the spin is over.
        std::vector<int> seq{f.fp_slot};
        int t = 0;
        while (f.sel_intro.confirm == 0 && t < 200) tick(), seq.push_back(f.fp_slot), t++;
        spins.push_back(seq);
        opponents.push_back(f.fp_opponent);
        EXPECT_NE(f.fp_opponent, 1) << "never the player's own dancer";
        EXPECT_EQ(mivo_fe_slot_dancer(f.fp_slot), f.fp_opponent);
        int moves = 0, run = 0;
        // A run is the number of ticks one slot stayed lit. In 0 0 0 2 2 the change at index 3
        // closes a run of 3, which is checked; the last run is cut off by the end of the spin and
        // is not.
        for (size_t i = 1; i < seq.size(); i++) {
            run++;
            if (seq[i] != seq[i - 1] || i + 1 == seq.size()) {
                if (i + 1 < seq.size()) {
                    EXPECT_TRUE(run >= 2 && run <= 10) << "seed " << seed << " step of " << run;
                }
                moves++;
                run = 0;
            }
        }
        EXPECT_GE(f.tut_total, 6);
        EXPECT_LE(f.tut_total, 8);
    }
    oracle_result r = python_oracle(read_text(std::string(MIVO_SOURCE_DIR) + "/tests/frontend/roulette_model.py"),
                                    {input.begin(), input.end()});
    ASSERT_TRUE(r.ok) << r.error;
    std::istringstream lines(r.out);
    // Output line i belongs to seed i: first the opponent, then the slot at every tick.
    for (size_t i = 0; i < spins.size(); i++) {
        std::string line;
        ASSERT_TRUE(std::getline(lines, line));
        std::istringstream words(line);
        int opp;
        words >> opp;
        std::vector<int> seq;
        for (int s; words >> s;) seq.push_back(s);
        EXPECT_EQ(opp, opponents[i]) << "seed " << i;
        EXPECT_EQ(seq, spins[i]) << "seed " << i;
    }

    // A confirm during the spin ends it at once on the opponent.
    select(MIVO_KIND_PRACTICE);
    f.tutorial = true;
    tick(MIVO_PAD_CROSS);
    tick();
    tick(MIVO_PAD_START);
    EXPECT_EQ(f.sel_intro.confirm, MIVO_SEL_CF_CURTAIN);
    EXPECT_EQ(mivo_fe_slot_dancer(f.fp_slot), f.fp_opponent);
    mivo_fe_event ev = MIVO_FE_NONE;
    for (int t = 0; t < 2000 && ev == MIVO_FE_NONE; t++) ev = tick();
    EXPECT_EQ(ev, MIVO_FE_START_TUTORIAL);
}

TEST_F(sel_test, EmptyOrdersNeverDivide) {
    {
        fe_content content(0, 0);
        mivo_fe_open_free_play(&f);
        for (int t = 0; t < 300; t++) {
            // The swipes cycle through -1, 0 and 1 in opposite directions, and the pointer names
            // rows of a list that has none.
            f.sel_swipe[0] = t % 3 - 1;
            f.sel_swipe[1] = 1 - t % 3;
            f.point = t % 5;
            tick(t % 2 ? MIVO_PAD_DOWN | MIVO_PAD_CROSS : MIVO_PAD_UP | MIVO_PAD_L1);
        }
        EXPECT_EQ(f.slot, 0);
        EXPECT_EQ(f.sel_intro.confirm, 0) << "nothing to confirm";
        versus();
        EXPECT_EQ(f.v_cursor[0], 0);
        // Each player presses one of four neighbouring button bits, player 2 one step ahead, with
        // player 1 also confirming every seventh tick.
        for (int t = 0; t < 200; t++) tick(16u << (t % 4) | (t % 7 == 0 ? (u32)MIVO_PAD_CROSS : 0u), 16u << ((t + 1) % 4));
        EXPECT_EQ(f.v_phase[0], 0);
        EXPECT_EQ(f.v_phase[1], 0);
    }
    // Dancers but none owns a stage: the roulette has no candidate and the opponent is the player.
    fe_content content(3, 0);
    select(MIVO_KIND_PRACTICE);
    f.tutorial = true;
    tick(MIVO_PAD_CROSS);
    EXPECT_EQ(f.fp_phase, 2);
    EXPECT_EQ(f.fp_opponent, f.chosen);
    tick();
    // With no candidate there is nothing to spin through, so the very next tick goes on to the
    // curtain.
    EXPECT_EQ(f.sel_intro.confirm, MIVO_SEL_CF_CURTAIN);
}

// Where the cursors start: cells 1 and 2, each moved to an open cell when its own is locked or
// missing (a grid of two cells has no cell 2).
TEST_F(sel_test, VersusCursorsStartOnOpenCells) {
    // One row of the table: how many dancers, which are locked, and the cell expected for each
    // player. With 1 and 2 locked out of 14 the answers are 0 and 3; in no row do both players
    // start on the same cell.
    struct start_case {
        int dancers;
        std::initializer_list<int> locked;
        int p1, p2;
    } cases[] = {
        {14, {}, 1, 2}, {2, {}, 1, 0}, {3, {2}, 1, 0}, {14, {1}, 0, 2}, {14, {1, 2}, 0, 3},
    };
    for (const start_case &c : cases) {
        fe_content content(c.dancers, 1, 0, c.locked);
        mivo_fe_open_versus(&f);
        EXPECT_EQ(f.v_cursor[0], c.p1) << c.dancers << " dancers";
        EXPECT_EQ(f.v_cursor[1], c.p2) << c.dancers << " dancers";
    }
}

TEST_F(sel_test, VersusPickerReadyAndStart) {
    fe_content content(14, 3, 0, {}, {2});
    versus();
    EXPECT_EQ(f.v_cursor[0], 1);
    EXPECT_EQ(f.v_cursor[1], 2);
    EXPECT_EQ(mivo_fe_vs_stage_frame_rgb(&f), 0x0000FFu);
    tick(MIVO_PAD_CROSS);
    // Phase 0 is choosing a dancer, 1 is picking the stage and 2 is ready, waiting for the other
    // player's pick.
    EXPECT_EQ(f.v_phase[0], 1);
    EXPECT_EQ(f.v_picker, 0);
    EXPECT_EQ(f.cue, MIVO_FE_SEL_CUE_CONFIRM);
    tick(0, MIVO_PAD_CROSS);
    EXPECT_EQ(f.v_phase[1], 2);
    tick(MIVO_PAD_CIRCLE);
    EXPECT_EQ(f.v_phase[0], 0);
    EXPECT_EQ(f.v_picker, 1) << "the ready player becomes the picker";
    EXPECT_EQ(f.v_phase[1], 1);
    EXPECT_EQ(f.cue, MIVO_FE_CUE_BACK);
    tick(MIVO_PAD_CROSS);
    // Player 2 kept the stage pick, so player 1 confirming again becomes ready instead of taking
    // it back.
    EXPECT_EQ(f.v_phase[0], 2);
    // The mask drops the red byte, so this holds at any strength of red as long as green and blue
    // are 0.
    EXPECT_EQ(mivo_fe_vs_stage_frame_rgb(&f) & 0x00FFFFu, 0u) << "player 2 picks in red";
    tick(0, MIVO_PAD_RIGHT);
    EXPECT_EQ(f.v_stage, 1) << "stage 2 needs the second clear";
    // From stage 1 the next is the closed 2, so the cursor skips it and wraps to 0. LEFT from 0
    // skips it the other way and lands on 1.
    tick(0, MIVO_PAD_RIGHT);
    EXPECT_EQ(f.v_stage, 0);
    tick(0, MIVO_PAD_LEFT);
    EXPECT_EQ(f.v_stage, 1);
    tick(0, MIVO_PAD_CROSS);
    EXPECT_EQ(f.vs_intro.sub, MIVO_VS_EXIT_SHAKE);
    EXPECT_EQ(f.v_dancer[0], 1);
    EXPECT_EQ(f.v_dancer[1], 2);
    EXPECT_EQ(f.v_stage_id, 1);
    mivo_fe_event ev = MIVO_FE_NONE;
    int slams = 0, fades = 0;
    for (int t = 0; t < 2000 && ev == MIVO_FE_NONE; t++) {
        ev = tick();
        slams += f.cue == MIVO_FE_VS_CUE_SLAM;
        // The request is taken and cleared here, so one that stays set is not counted again on
        // later ticks.
        if (f.music_fade_request) fades++, f.music_fade_request = 0;
    }
    EXPECT_EQ(ev, MIVO_FE_START_VERSUS);
    EXPECT_EQ(f.vs_intro.sub, MIVO_VS_EXIT_DONE);
    EXPECT_EQ(slams, 1);
    EXPECT_EQ(fades, 1);
}

TEST_F(sel_test, VersusSameDancerCostumeHoldToLeaveAndSteppingOut) {
    fe_content content(14, 1);
    versus();
    tick(0, MIVO_PAD_LEFT);
    EXPECT_EQ(f.v_cursor[1], 1);
    // SELECT must be held before the confirm tick, since the costume is chosen on that tick.
    f.held = MIVO_PAD_SELECT;
    tick(MIVO_PAD_CROSS);
    f.held = 0;
    EXPECT_EQ(f.v_costume[0], 1);
    tick(0, MIVO_PAD_CROSS);
    EXPECT_EQ(f.v_costume[1], 0) << "the same dancer takes the other costume";
    EXPECT_EQ(mivo_fe_vs_cursor_shade(&f, 0), 255);

    versus();
    f.held = MIVO_PAD_CIRCLE;
    int t = 0;
    for (; t < 200 && !f.vs_intro.leaving; t++) tick();
    f.held = 0;
    // The loop tests before each tick, so t is the number of ticks CIRCLE was held when leaving
    // began.
    EXPECT_EQ(t, MIVO_VS_EXIT_HOLD);
    EXPECT_EQ(f.cue, MIVO_FE_CUE_SELECT_EXIT);
    EXPECT_EQ(f.music_fade_request, MIVO_FE_MUSIC_FADE);
    for (t = 0; t < 200 && f.screen == MIVO_FE_VERSUS; t++) tick();
    EXPECT_EQ(f.screen, MIVO_FE_MENU);

    versus();
    tick(MIVO_PAD_CIRCLE, MIVO_PAD_CIRCLE);
    EXPECT_TRUE(f.v_leave[0] && f.v_leave[1]);
    // The order lists players by who stepped out first. Both pressed on one tick, so player 1
    // comes first.
    EXPECT_EQ(f.v_leave_order[0], 0);
    EXPECT_EQ(f.v_leave_order[1], 1);
    tick(MIVO_PAD_CIRCLE);
    EXPECT_FALSE(f.v_leave[0]) << "CIRCLE steps back in";
    // Once player 1 is back in, player 2 moves up to first place and the second place empties to
    // -1.
    EXPECT_EQ(f.v_leave_order[0], 1);
    EXPECT_EQ(f.v_leave_order[1], -1);
    tick(MIVO_PAD_CIRCLE);
    tick(0, MIVO_PAD_CROSS);
    EXPECT_TRUE(f.vs_intro.leaving) << "both out: CROSS from either leaves";

    // Player 1's LEAVE confirmed leaves alone; player 2's alone waits for player 1.
    versus();
    tick(0, MIVO_PAD_CIRCLE);
    tick(0, MIVO_PAD_CROSS);
    EXPECT_FALSE(f.vs_intro.leaving) << "player 2 left alone";
    versus();
    tick(MIVO_PAD_CIRCLE);
    ASSERT_TRUE(f.v_leave[0] && !f.v_leave[1]);
    tick(MIVO_PAD_CROSS);
    EXPECT_TRUE(f.vs_intro.leaving) << "player 1's LEAVE confirmed does not leave";
}

// Each versus confirm chooses its costume: SELECT held gives the other one, a plain confirm after
// stepping back gives the plain one again.
TEST_F(sel_test, EachVersusConfirmChoosesItsCostume) {
    fe_content content(14, 1);
    // Two confirms in a row hold SELECT, and both expect 1: the button sets the costume and does
    // not flip the one kept from before.
    struct {
        bool select;  // SELECT held on the confirm
        int costume;
    } confirms[] = {{true, 1}, {false, 0}, {true, 1}, {true, 1}, {false, 0}};
    versus();
    int k = 0;
    for (const auto &c : confirms) {
        f.held = c.select ? (u32)MIVO_PAD_SELECT : 0u;
        tick(MIVO_PAD_CROSS);
        f.held = 0;
        EXPECT_EQ(f.v_phase[0], 1);
        EXPECT_EQ(f.v_costume[0], c.costume) << "confirm " << k++;
        tick(MIVO_PAD_CIRCLE);  // back to the dancers
        ASSERT_EQ(f.v_phase[0], 0);
    }
}

TEST_F(sel_test, VersusPagesOverTwentyCells) {
    fe_content content(20, 0);
    versus();
    f.v_cursor[0] = 6;
    tick(MIVO_PAD_RIGHT);
    // A page holds two rows of seven. Cell 6 ends the top row of page 0, so RIGHT goes to the top
    // row of page 1, which begins at 14.
    EXPECT_EQ(f.v_cursor[0], 14);
    EXPECT_EQ(f.v_page, 1);
    EXPECT_EQ(f.cue, MIVO_FE_SEL_CUE_MOVE);
    tick(MIVO_PAD_LEFT);
    EXPECT_EQ(f.v_cursor[0], 6);
    f.v_cursor[0] = 14;
    tick(MIVO_PAD_DOWN);
    // Down a row would be 14 + 7 = 21, beyond the last cell, 19, so the cursor stays.
    EXPECT_EQ(f.v_cursor[0], 14) << "cell 21 does not exist";
    f.v_cursor[0] = 19;
    tick(MIVO_PAD_RIGHT);
    EXPECT_EQ(f.v_cursor[0], 0) << "past the 20th cell round to the first page";
    // A fixed start value makes the same 500 presses on every run. The directions come from bits
    // 16 and up because the low bits of such a generator repeat quickly.
    u32 x = 7;
    for (int t = 0; t < 500; t++) {
        x = x * 1103515245u + 12345u;
        tick(16u << ((x >> 16) % 4), 16u << ((x >> 20) % 4));
        ASSERT_LT(f.v_cursor[0], 20);
        ASSERT_LT(f.v_cursor[1], 20);
        // Twenty cells in pages of 14 make two pages; a page of 2 or more is compared with -1 and
        // fails.
        ASSERT_EQ(f.v_page, f.v_page < 2 ? f.v_page : -1);
    }
}
