// The battle state: every mode started on made-up content (fourteen dancers and their stages,
// their charts, written rule tables read back through the rules loader) gives the expected
// stage, dancers, costumes and AI level; the intro waits an even number of ticks for a long
// ready clip; the queries, cues, ambience, music fade and clip map around the rules.
#include "battle/battle.h"
#include "battle/battle_content.h"
#include "battle/chart_fixture.h"
#include "fixtures/temp_dir.h"
#include "game/region.h"
#include "model/anim.h"
#include "script/mods.h"
#include "script/mvdt.h"
#include "script/roster.h"
#include "script/rules.h"
#include "util/input_codes.h"
#include "util/log.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// A clip set whose ready clip (slot 7) has `ready_keys` keyframes.
std::unique_ptr<mivo_anim> ready_anim(int ready_keys) {
    // The parentheses value-initialise the set, so what is not filled in below does not hold
    // leftover heap contents.
    std::unique_ptr<mivo_anim> a(new mivo_anim());
    a->clip_count = 64;
    // The other clips get one plain length, so that two sets made here differ in slot 7 alone and
    // a changed delay can come from nothing else.
    for (int i = 0; i < 64; i++) a->clips[i].keyframes = 30, a->clips[i].rate = 1;
    a->clips[7].keyframes = (u16)ready_keys;
    return a;
}

// Works out the opponent a story start should choose, by repeating its draw: a fresh generator,
// the first number modulo four for the ladder row, and a start three places further along the ring
// of twelve for each row. Row 2, for example, starts at ROW0[6]. It holds for content with four
// ladder rows, and a seed of 0 is replaced by 1 as in the battle itself.
int first_opponent(u32 seed) {
    mivo_rng r;
    mivo_rng_seed(&r, seed ? seed : 1);
    int row = mivo_rand(&r) % 4;
    return ROW0[(3 * row) % 12];
}

// The names the rules give the long combo's cue and the intro's clips.
static_assert(MIVO_CUE_HEAT == 15 && ANIM_READY == 105 && ANIM_WAIT == 106);

}  // namespace

// Starts the same battle state again and again, so each start must overwrite what the one before
// it left. The last argument is the forced stage, with -1 for none. The expectations follow the
// opponent from the ladder to the rules context, the stage and the chart, which all have to agree.
TEST(BattleStart, StoryRoundsTakeTheLadderAndAForcedStage) {
    battle_content c;
    mivo_battle_state *b = c.b.get();
    mivo_battle_start(b, nullptr, 0, 2, 1, -1);
    ASSERT_TRUE(b->rules);
    // The battle was started with seed 0, yet the expected draw uses 1, which is the seed that 0
    // is turned into.
    int opp = first_opponent(1);
    EXPECT_EQ(b->ladder.moveset[1], opp);
    EXPECT_EQ(b->ctx.moveset[1], opp);
    EXPECT_EQ(b->stage, opp) << "the opponent's home stage";
    EXPECT_EQ(b->chart, opp);
    EXPECT_EQ(b->ladder.ai_level, 20);
    EXPECT_EQ(b->ctx.ai_counter, 20);
    EXPECT_EQ(b->phase, MIVO_PHASE_PLAY);
    EXPECT_TRUE(b->running);
    EXPECT_EQ(b->clock.beats, 64u);
    EXPECT_EQ(b->dancer[0].anim, ANIM_WAIT);
    EXPECT_TRUE(b->dancer[1].looping);
    EXPECT_EQ(b->reaction_pending, (int)MIVO_REACTION_NONE);
    EXPECT_EQ(b->song_request, -1);
    EXPECT_EQ(b->amb_level, -1);
    EXPECT_STREQ(b->data.miss, "MISS") << "without an executable the missed step's banner keeps its word";
    EXPECT_EQ(b->data.miss_x, 108) << "and its place";
    // Equal generator states after both starts show that the seeds are the same and also that the
    // two starts drew equally many numbers.
    u32 rng0 = b->ctx.rng.state;
    mivo_battle_start(b, nullptr, 1, 2, 1, -1);
    EXPECT_EQ(b->ctx.rng.state, rng0) << "a seed of 0 plays as 1";

    // The argument before the stage sets the strength of the computer side: 1 gave an AI level of
    // 20 above, and 2 gives 50.
    mivo_battle_start(b, nullptr, 1, 2, 2, 5);
    EXPECT_EQ(b->stage, 5);
    EXPECT_EQ(b->ladder.moveset[1], 5) << "a forced stage brings its dancer";
    EXPECT_EQ(b->ladder.ai_level, 50);
    // The battle keeps the custom stage's own number, 20, while the ladder holds 3, the disc stage
    // it is built on. The opponent is found through that second number, so dancer 3 comes along.
    mivo_battle_start(b, nullptr, 1, 2, 0, 20);
    EXPECT_EQ(b->stage, 20) << "a custom stage on a disc stage's archive";
    EXPECT_EQ(b->ladder.stage_id, 3);
    EXPECT_EQ(b->ladder.moveset[1], 3);
    // With stage 40 ignored the start goes on as if nothing had been forced, and seed 1 leads to
    // the same opponent as before.
    mivo_battle_start(b, nullptr, 1, 2, 0, 40);
    EXPECT_EQ(b->stage, opp) << "a stage the content lacks is ignored";
    EXPECT_EQ(b->ladder.moveset[1], opp);

    // The alternative song is a switch outside the battle, as the call takes no battle state. It
    // shifts the chart by 20, so stage 4 plays chart 24, and it must be set back or the starts
    // after it would take the shifted charts too.
    mivo_battle_set_alt_song(true);
    mivo_battle_set_stage(b, 4);
    EXPECT_EQ(b->chart, 24);
    mivo_battle_set_alt_song(false);
    // The mirror dancer: the human's own dancer as opponent dresses in the other costume.
    mivo_battle_start(b, nullptr, 1, 5, 1, 5);
    EXPECT_EQ(b->ladder.alt_costume[1], 1);
    // Dressing the human in the other costume moves the opponent back to the first one, since two
    // copies of one dancer have to stay distinguishable.
    mivo_battle_set_human_costume(b, true);
    EXPECT_EQ(b->ladder.alt_costume[0], 1);
    EXPECT_EQ(b->ladder.alt_costume[1], 0);
}

// Goes through versus, free play, the tutorial and practice on a single battle state. Dancers meet
// themselves in several of these modes, which is the case where the costumes have to be forced
// apart.
TEST(BattleStart, EveryModeDressesItsDancers) {
    battle_content c;
    mivo_battle_state *b = c.b.get();
    mivo_battle_start_versus(b, nullptr, 9, 6, 6, false, false, 2);
    EXPECT_TRUE(b->versus);
    EXPECT_EQ(b->stage, 2);
    EXPECT_EQ(b->ctx.moveset[0], 6);
    EXPECT_EQ(b->ctx.moveset[1], 6);
    EXPECT_EQ(b->ladder.alt_costume[0], 0);
    EXPECT_EQ(b->ladder.alt_costume[1], 1) << "the same dancer twice: player 2 in the other costume";
    // Player 1 already asks for the other costume here, so player 2 can keep the first one and the
    // pair still differs.
    mivo_battle_start_versus(b, nullptr, 9, 6, 6, true, false, 2);
    EXPECT_EQ(b->ladder.alt_costume[1], 0);
    EXPECT_EQ(b->dancer[1].flag5, false) << "no CPU side in versus";

    // Dancer 3 against dancer 3 at strength 2: the stage is the dancer's own, and the AI level is
    // 50 as in a story round of that strength.
    mivo_battle_start_free(b, nullptr, 9, 3, 3, 2);
    EXPECT_TRUE(b->free_play);
    EXPECT_EQ(b->stage, 3);
    EXPECT_EQ(b->ctx.moveset[1], 3);
    EXPECT_EQ(b->ladder.alt_costume[1], 1);
    EXPECT_EQ(b->ladder.ai_level, 50);

    mivo_battle_start_tutorial(b, nullptr, 9, 8, 1);
    EXPECT_EQ(b->stage, 8);
    EXPECT_EQ(b->tutorial, MIVO_TUT_SOLO);
    EXPECT_TRUE(b->tut_level_pin);
    EXPECT_EQ(b->tut_hud, MIVO_TUT_HUD_BAR);
    EXPECT_EQ(b->tut_attack_kept[1], -1);
    EXPECT_EQ(b->tut_shade[2], 128);
    EXPECT_NE(b->clock.loop, 0u) << "the solo tutorial's clock loops";
    EXPECT_EQ(b->ctx.ai_counter, 0);
    // The duel is switched on inside the running tutorial and not by a new start. It has to undo
    // the solo part's settings: the pinned level goes, the beat bar gives way to the battle
    // displays, and the clock's loop is cleared so that the song can end.
    mivo_battle_tutorial_duel(b);
    EXPECT_EQ(b->tutorial, MIVO_TUT_DUEL);
    EXPECT_FALSE(b->tut_level_pin);
    EXPECT_EQ(b->tut_hud, MIVO_TUT_HUD_GAUGE | MIVO_TUT_HUD_STOCK | MIVO_TUT_HUD_ENEMY);
    EXPECT_EQ(b->clock.loop, 0u);

    // A last argument of 9 comes out as level 6, which is both returned and stored for player 1.
    EXPECT_EQ(mivo_battle_start_practice(b, nullptr, 9, 10, 9), 6);
    EXPECT_TRUE(b->practice && b->practice_select && !b->practice_done);
    EXPECT_EQ(b->stage, 10);
    EXPECT_EQ(b->ctx.ps[0].level, 6);
    // The input call returns the cue to be played, and 0 when nothing happened. Each press of left
    // takes one level off, here from 6 to 5.
    EXPECT_EQ(mivo_battle_practice_input(b, MIVO_PAD_LEFT), MIVO_CUE_MENU_MOVE);
    EXPECT_EQ(b->ctx.ps[0].level, 5);
    EXPECT_EQ(mivo_battle_practice_input(b, MIVO_PAD_RIGHT | MIVO_PAD_LEFT), 0) << "left then right: no change";
    // The confirm closes the level choice, after which left is no longer answered with a cue.
    EXPECT_EQ(mivo_battle_practice_input(b, MIVO_PAD_CROSS), MIVO_CUE_CONFIRM);
    EXPECT_FALSE(mivo_practice_select_shown(b));
    EXPECT_EQ(mivo_battle_practice_input(b, MIVO_PAD_LEFT), 0);
    // In a normal round a forced end hands one side a huge score, so a score still at 0 shows that
    // practice ignored the call.
    mivo_battle_force_end(b, true);
    EXPECT_EQ(b->ctx.score[0], 0) << "practice is not ended by force";
}

TEST(BattleStart, TheSoloTutorialLoopsOnAStageChangedAfterItsStart) {
    // The round's loading may put another stage in (the debug stage standing in for one that
    // does not load): the chart is bound again, and the tutorial's song must still never end.
    battle_content c;
    mivo_battle_state *b = c.b.get();
    mivo_battle_start_tutorial(b, nullptr, 9, 8, 1);
    mivo_battle_set_stage(b, 3);
    // Without a bound chart the checks on looping below would say nothing, so the test stops here
    // if the new stage brought no beats.
    ASSERT_GT(b->clock.beats, 0u);
    EXPECT_NE(b->clock.loop, 0u) << "the solo tutorial's chart loops on the new stage";
    // Runs 400 ticks beyond the chart's full length. The loop also stops as soon as the phase
    // changes, so that a song that ends is caught in the phase check right after it.
    for (u32 i = 0; i < b->clock.total_ticks + 400 && b->phase == MIVO_PHASE_PLAY; i++) mivo_battle_tick(b);
    EXPECT_EQ(b->phase, MIVO_PHASE_PLAY) << "the song never ends";
    // A beat counter beyond the chart's own number of beats proves that the clock really passed
    // the end, and did not just stand still in the play phase.
    EXPECT_GT(b->clock.phase, b->clock.beats);

    // The opposite case: binding a chart again must not bring the loop back once the duel has
    // begun, nor in free play, where the song has to end.
    mivo_battle_tutorial_duel(b);
    mivo_battle_set_stage(b, 4);
    EXPECT_EQ(b->clock.loop, 0u) << "the duel's chart ends";
    mivo_battle_start_free(b, nullptr, 9, 3, 3, 2);
    mivo_battle_set_stage(b, 4);
    EXPECT_EQ(b->clock.loop, 0u);
}

TEST(BattleStart, DemoPicksAnOpenDancerOtherThanTheOpponent) {
    battle_content c;
    mivo_battle_state *b = c.b.get();
    // Round 6 checks the wrap: 6 & 3 is 2, so it takes the same row as round 2 and starts at
    // ROW0[6].
    for (int demo_round : {0, 1, 2, 3, 6}) {
        mivo_battle_start_demo(b, nullptr, 77, demo_round);
        int opp = ROW0[(3 * (demo_round & 3)) % 12];
        EXPECT_TRUE(b->demo);
        EXPECT_EQ(b->ctx.moveset[1], opp);
        EXPECT_NE(b->ctx.moveset[0], opp);
        EXPECT_EQ(b->stage, opp);
        EXPECT_EQ(b->ctx.ai_counter, 50);
    }
    // Only one other dancer open: it is taken.
    for (int i = 0; i < 14; i++)
        if (i != 4 && i != 9) mivo_roster_set_code(i, nullptr);
    // Dancers 4 and 9 are the ones left open. Round 0 makes 4 the opponent, which leaves 9
    // whatever the seed draws.
    mivo_battle_start_demo(b, nullptr, 5, 0);
    EXPECT_EQ(b->ctx.moveset[1], 4);
    EXPECT_EQ(b->ctx.moveset[0], 9);
    // None: dancer 0.
    mivo_roster_set_code(9, nullptr);
    // Now the opponent is the one open dancer. Dancer 0 is taken as the fallback although its own
    // code was removed above.
    mivo_battle_start_demo(b, nullptr, 5, 0);
    EXPECT_EQ(b->ctx.moveset[0], 0);
}

// A content whose rules have fewer ladder rows than the four the demo goes round (the engine's
// own has one): every demo round takes a row that is there, as a story run does, and so an
// opponent the content has.
TEST(BattleStart, TheDemoKeepsToTheLadderRowsTheContentHas) {
    // The fixture hands over the tables for editing. Rows 1 and up are emptied and the row count
    // is lowered to match, because a count still at four would let an empty row be chosen.
    battle_content c(true, [](mivo_data &d, std::vector<mivo_match_set> &) {
        for (int r = 1; r < MIVO_DATA_LADDERS; r++) {
            d.ladder_len[r] = 0;
            memset(d.ladder[r], 0, sizeof d.ladder[r]);
        }
        d.ladder_rows = 1;
    });
    mivo_battle_state *b = c.b.get();
    // With a single row each of the four rounds has to fall on row 0. On the full ladder rounds 1
    // to 3 would start at ROW0[3], ROW0[6] and ROW0[9].
    for (int demo_round = 0; demo_round < 4; demo_round++) {
        mivo_battle_start_demo(b, nullptr, 77, demo_round);
        EXPECT_EQ(b->ctx.moveset[1], ROW0[0]) << "demo round " << demo_round << " took an opponent of no ladder row";
    }
}

// A stage the content has without a dancer of its own (a mod's own stage, picked in versus or
// given on the command line) is played, against the ladder's opponent.
TEST(BattleStart, AStageWithoutItsOwnDancerIsPlayedAgainstTheLadder) {
    battle_content c;
    mivo_battle_state *b = c.b.get();
    // The current content is copied, changed and committed again as a whole. The copy is put on
    // the heap, as the structure holds every stage and character.
    std::unique_ptr<mivo_content> ct(new mivo_content(*mivo_content_get()));
    mivo_stage_def &own = ct->stage[15];  // an empty slot: no dancer has it as home
    // Copying stage 5 whole gives the new stage everything a playable one needs, its chart
    // included, which is why chart 5 is expected below. The identity fields have to be replaced
    // after the copy, or the slot would still present itself as stage 5.
    own = ct->stage[5];
    own.id = 15;
    snprintf(own.code, sizeof own.code, "OWNS");
    own.base = 15;
    own.own = true;
    mivo_content_commit(ct.get());
    // The premise of the test: if some dancer had stage 15 as home, the start would bring that
    // dancer and the ladder would not be asked.
    ASSERT_EQ(mivo_stage_dancer(15), -1);

    mivo_battle_start(b, nullptr, 1, 2, 1, 15);
    EXPECT_EQ(b->stage, 15) << "the content's own stage is played";
    EXPECT_EQ(b->ladder.moveset[1], first_opponent(1)) << "against the ladder's opponent";
    EXPECT_EQ(b->chart, 5);
    // In versus both dancers are chosen by the players, so the missing home dancer must not alter
    // either of them.
    mivo_battle_start_versus(b, nullptr, 9, 6, 7, false, false, 15);
    EXPECT_EQ(b->stage, 15);
    EXPECT_EQ(b->ctx.moveset[1], 7);
    mivo_battle_start(b, nullptr, 1, 2, 1, 30);
    EXPECT_EQ(b->stage, first_opponent(1)) << "a stage the content lacks is still ignored";
}

// The demo's chosen opponent dances also when it has no home stage to bring it.
TEST(BattleStart, TheDemoKeepsItsOpponentWithoutAHomeStage) {
    battle_content c;
    mivo_battle_state *b = c.b.get();
    std::unique_ptr<mivo_content> ct(new mivo_content(*mivo_content_get()));
    // A home stage of -1 means that going from the opponent to a stage and back to its dancer
    // cannot work, so the chosen opponent has to be kept by itself.
    ct->character[4].stage_id = -1;  // the demo's opponent of row 0
    mivo_content_commit(ct.get());
    // The seed decides which dancer faces the opponent, so several are tried: none of them may
    // draw dancer 4. As the two dancers differ, the opponent keeps the first costume.
    for (u32 seed = 1; seed <= 8; seed++) {
        mivo_battle_start_demo(b, nullptr, seed, 0);
        EXPECT_EQ(b->ctx.moveset[1], 4) << "seed " << seed;
        EXPECT_EQ(b->ladder.moveset[1], 4) << "seed " << seed;
        EXPECT_NE(b->ctx.moveset[0], 4) << "seed " << seed;
        EXPECT_EQ(b->ladder.alt_costume[1], 0) << "seed " << seed;
    }
}

// Passing false leaves the rule tables out. There is then no ladder to ask, so the forced stage 7
// decides the opponent, and the rules context carries a null data pointer that callers have to
// expect.
TEST(BattleStart, WithoutRuleTablesTheStageNamesTheOpponent) {
    battle_content c(false);
    mivo_battle_state *b = c.b.get();
    mivo_battle_start(b, nullptr, 3, 1, 1, 7);
    EXPECT_FALSE(b->rules);
    EXPECT_EQ(b->stage, 7);
    EXPECT_EQ(b->ctx.moveset[0], 1);
    EXPECT_EQ(b->ctx.moveset[1], 7);
    EXPECT_EQ(b->ctx.data, nullptr);
    // With neither a ladder nor a forced stage the battle falls back to stage 0.
    mivo_battle_start(b, nullptr, 3, 1, 1, -1);
    EXPECT_EQ(b->stage, 0);
    mivo_battle_refresh_hud(b, 0);
    EXPECT_EQ(b->hud_count[0], 0) << "no prompts without rules";
}

// Covers moving to the next round, a fixed order of opponents and a forced end. Phase and result
// are written by hand, which saves playing a song to its end.
TEST(BattleStart, RoundsMoveOnOnlyAfterAWin) {
    battle_content c;
    mivo_battle_state *b = c.b.get();
    mivo_battle_start(b, nullptr, 1, 2, 1, -1);
    b->phase = MIVO_PHASE_DONE;
    b->result = MIVO_ROUND_LOST;
    // A copy of the whole state is compared byte by byte, so a refused call that touched even one
    // field would show up here.
    mivo_battle_state before = *b;
    EXPECT_EQ(mivo_battle_next_round(b), -1);
    EXPECT_EQ(memcmp((const void *)&before, (const void *)b, sizeof before), 0) << "a lost round changes nothing";
    b->result = MIVO_ROUND_NEXT;
    // The cursor moves along the ring from the row's starting place. On row 2, cursor 1 gives (1 +
    // 6) % 12, so the next opponent is ROW0[7].
    b->ladder.cursor = 1;
    int opp = mivo_battle_next_round(b);
    EXPECT_EQ(opp, ROW0[(1 + 3 * b->ladder.row) % 12]);
    EXPECT_EQ(b->stage, opp);
    EXPECT_EQ(b->round_index, 1u);
    EXPECT_EQ(b->phase, MIVO_PHASE_PLAY);

    // The two arrays run in parallel, an opponent and its venue, with -1 for no special venue. The
    // first pair takes effect at once in the round already started, so dancer 12 appears on custom
    // stage 20, whose disc stage is 3.
    const int order[2] = {12, 0}, venue[2] = {20, -1};
    mivo_battle_start(b, nullptr, 1, 2, 1, -1);
    mivo_battle_set_order(b, order, venue, 2);
    EXPECT_EQ(b->ctx.moveset[1], 12);
    EXPECT_EQ(b->stage, 20);
    EXPECT_EQ(b->ladder.stage_id, 3);

    // An odd-looking tick is set so that it can be recognised: the forced end must cut both
    // dancers' clips short at the current tick, and dancer 0 shows it as a clip of length 1
    // starting at 500.
    b->clock.tick = 500;
    mivo_battle_force_end(b, false);
    EXPECT_EQ(b->phase, MIVO_PHASE_SONG_END);
    // The flag false gives the win to the other side, by a score too high to be passed in play.
    EXPECT_EQ(b->ctx.score[1], 999999);
    EXPECT_EQ(b->dancer[0].length, 1u);
    EXPECT_EQ(b->dancer[0].start_tick, 500u);
    EXPECT_FALSE(b->dancer[1].looping);
}

// Binds clip sets of different length to one battle, one after another. Each binding has to
// replace the delay of the one before it, so the original start tick is kept as the base for all
// comparisons.
TEST(BattleStart, TheFirstBeatWaitsForALongReadyClip) {
    battle_content c;
    mivo_battle_state *b = c.b.get();
    mivo_battle_start(b, nullptr, 1, 2, 1, 4);
    u32 start = b->clock.start_tick;
    // The sets stay owned here until the test ends, because the battle is handed plain pointers to
    // them.
    auto shortc = ready_anim(5), longc = ready_anim(60), huge = ready_anim(5000);
    mivo_battle_bind_anims(b, shortc.get(), shortc.get());
    EXPECT_EQ(b->intro_delay, 0) << "a short ready clip ends in the lead-in";
    mivo_battle_bind_anims(b, shortc.get(), longc.get());
    // 60 keys are 99 PAL ticks; the beat before beat 0 is 16 ticks ahead of it.
    s32 pre = 2 * (s32)mivo_beat_time(&b->clock, 0) - (s32)mivo_beat_time(&b->clock, 1);
    // One long clip on either side is enough to delay the start: here the second dancer has it,
    // and further down the first. The even delay leaves the start tick's parity as it was. The
    // value of pre is beat 0 less one beat's length, written as t0 - (t1 - t0).
    EXPECT_GT(b->intro_delay, 0);
    EXPECT_EQ(b->intro_delay % 2, 0);
    EXPECT_EQ(b->clock.start_tick, start + (u32)b->intro_delay);
    EXPECT_GE(pre, 99) << "the ready clip ends before the beat ahead of beat 0";
    mivo_battle_bind_anims(b, huge.get(), shortc.get());
    // 5000 keys would ask for far more, so the cap applies: 30 seconds at 50 ticks each are 1500
    // ticks.
    EXPECT_EQ(b->intro_delay, 30 * 50) << "at most 30 seconds";
    EXPECT_EQ(b->clock.start_tick, start + 1500u) << "the earlier delay was taken back first";
    // Going back to short clips must restore the exact first start tick, which fails if any part
    // of an earlier delay was left in.
    mivo_battle_bind_anims(b, shortc.get(), shortc.get());
    EXPECT_EQ(b->clock.start_tick, start);
    b->practice = true;
    mivo_battle_bind_anims(b, huge.get(), huge.get());
    EXPECT_EQ(b->intro_delay, 0) << "practice starts at once";
}

// The prompts depend on the gate, the last move, the level and the chain state. The test writes
// these fields directly and refreshes, so no steps need to be played to reach a given position.
TEST(BattleQueries, PromptsEnteredStepsAndTheAttackButton) {
    battle_content c;
    mivo_battle_state *b = c.b.get();
    mivo_battle_start(b, nullptr, 1, 2, 1, -1);
    mivo_player_state &P = b->ctx.ps[0];
    b->ctx.gate = 0;   // a free section
    P.last_move = 24;
    mivo_battle_refresh_hud(b, 0);
    ASSERT_EQ(b->hud_count[0], 1) << "after row 7 only the special";
    EXPECT_EQ(b->hud[0][0].code, 31);
    // From move 2 at level 6 there are two ways on, and the order of the prompts matters, as the
    // one at index 0 is the right child.
    P.last_move = 2;
    P.level = 6;
    mivo_battle_refresh_hud(b, 0);
    ASSERT_EQ(b->hud_count[0], 2);
    EXPECT_EQ(b->hud[0][0].code, mivo_move_row_index(2) + 1) << "the right child first";
    EXPECT_EQ(b->hud[0][1].code, mivo_move_row_index(2));
    // With no last move there is a single prompt, and its code of -1 stands for no numbered move.
    P.last_move = 0;
    mivo_battle_refresh_hud(b, 0);
    ASSERT_EQ(b->hud_count[0], 1);
    EXPECT_EQ(b->hud[0][0].code, -1);
    // In a turn other codes are offered: 70 and 60 to begin with, and once a chain has reached 61
    // just its continuation, 62.
    b->ctx.gate = 1 << 2;   // player 1's turn
    mivo_battle_refresh_hud(b, 0);
    ASSERT_EQ(b->hud_count[0], 2);
    EXPECT_EQ(b->hud[0][0].code, 70);
    EXPECT_EQ(b->hud[0][1].code, 60);
    P.chain_state = 61;
    mivo_battle_refresh_hud(b, 0);
    ASSERT_EQ(b->hud_count[0], 1);
    EXPECT_EQ(b->hud[0][0].code, 62);
    mivo_battle_refresh_hud(b, 1);
    EXPECT_EQ(b->hud_count[1], 0) << "nothing in the other's turn";

    // Every step of the prompt pressed: all but the finishing one are shown as entered.
    mivo_steps s{};
    // The steps are in the rules' form, with directions in the high nibble and faces in the low
    // one, while the pad below takes the console's bits. Steps 0x10, 0x20 and 0x01 (up, right and
    // triangle) therefore appear as 0x1000, 0x2000 and 0x0010.
    s.len = 3;
    s.step[0] = 0x10;
    s.step[1] = 0x20;
    s.step[2] = 0x01;
    b->hud[0][0].steps = s;
    b->ctx.pad_scan_skip = 3;
    // A 0 follows each button so that the pad history shows three separate presses with a release
    // after each.
    for (u16 held : {0x1000, 0, 0x2000, 0, 0x0010, 0}) mivo_pad_push(&b->ctx.pad[0], held);
    b->clock.tick = mivo_beat_next_confirm(&b->clock);
    EXPECT_EQ(mivo_battle_steps_entered(b, 0, 0), 2);
    // One prompt is shown, so index 2 lies beyond it and must count no steps.
    EXPECT_EQ(mivo_battle_steps_entered(b, 0, 2), 0);

    b->ctx.gate = 0;
    // The energy is the same in both checks and just the countdown changes, which shows that too
    // few beats left, 4 against 8, rule out an attack by themselves.
    P.energy = 1;
    b->ctx.beat_countdown = 8;
    EXPECT_TRUE(mivo_battle_attack_ready(b, 0));
    b->ctx.beat_countdown = 4;
    EXPECT_FALSE(mivo_battle_attack_ready(b, 0));
    EXPECT_EQ(mivo_battle_attack_button_side(b, 0), 1);
    EXPECT_EQ(mivo_battle_attack_button_side(b, 1), 0);
    // On equal scores the active side decides. Both sides are compared in turn, because each call
    // is expected to settle the flag of the side it is given.
    b->ctx.score[0] = b->ctx.score[1] = 10;
    b->ctx.active_player = 0;
    mivo_battle_compare_scores(b, 0);
    mivo_battle_compare_scores(b, 1);
    EXPECT_FALSE(P.flags & MIVO_PF_AHEAD);
    EXPECT_TRUE(b->ctx.ps[1].flags & MIVO_PF_AHEAD) << "on equal scores the side not active";
}

// Puts the clock, the finale and the countdown into chosen states by hand and checks what the
// queries and answers make of them.
TEST(BattleQueries, MusicDriftFinaleAndContinue) {
    battle_content c;
    mivo_battle_state *b = c.b.get();
    mivo_battle_start(b, nullptr, 1, 2, 1, -1);
    b->clock.tick = 100;
    f64 hz = mivo_region_vblank_hz();
    // The music position is given in seconds. The extra half tick puts it in the middle of a tick,
    // so rounding in the division cannot move it to a neighbour. With the clock at 100, music at
    // tick 105 is tolerated and at 106 reports 6.
    EXPECT_EQ(mivo_battle_music_behind(b, (105 + 0.5) / hz), 0) << "a drift of 5 ticks";
    EXPECT_EQ(mivo_battle_music_behind(b, (106 + 0.5) / hz), 6);
    // Here the music is 100 ticks behind the clock and not ahead of it; the answer is 0 and no
    // negative number.
    EXPECT_EQ(mivo_battle_music_behind(b, 0), 0);

    b->fin_state = 3;
    EXPECT_TRUE(mivo_battle_in_finale(b));
    mivo_battle_skip_finale(b);
    EXPECT_EQ(b->fin_state, 7);
    EXPECT_TRUE(b->fin_skipped);
    EXPECT_EQ(b->music_fade_request, 12);
    EXPECT_EQ(b->amb.mode, 2);
    EXPECT_EQ(mivo_battle_skip_fade(b), 0);   // round(255 / 25^3)
    // Clock 24 is the last of 25 frames: (24 + 1) / 25 cubed is 1, so the fade is full at 255. The
    // cube keeps it faint at first and steep at the end.
    b->fin_clock = 24;
    EXPECT_EQ(mivo_battle_skip_fade(b), 255);
    // After the skip the picture stays fully covered even when the finale's state has gone back to
    // 0.
    b->fin_state = 0;
    EXPECT_EQ(mivo_battle_skip_fade(b), 255);
    // In free play the skip leads to state 6 with a fade of 8, where the story round went to state
    // 7 with 12.
    b->free_play = true;
    b->fin_state = 2;
    mivo_battle_skip_finale(b);
    EXPECT_EQ(b->fin_state, 6);
    EXPECT_EQ(b->music_fade_request, 8);

    // State 4 is the one that asks. The first answer leaves it, so the second one comes too late
    // and must not set the quit flag.
    b->cd_state = 4;
    mivo_battle_loss_answer(b, false);
    EXPECT_EQ(b->cd_state, 2);
    EXPECT_EQ(b->cd_step, 100);
    mivo_battle_loss_answer(b, true);
    EXPECT_FALSE(b->cd_quit) << "only while asking";
}

// The latch between ticks, frame by frame for either player. A frame is '.' (nothing), 'p' (a
// tap: pressed and let go inside the frame) or 'h' (pressed and held) or 'k' (kept held); 't' is a
// tick, which writes 'X' when it sees CROSS and '.' when not, and then hands the latch over.
TEST(BattlePads, TheLatchKeepsAPressUntilTheNextTickReadsIt) {
    struct row {
        const char *events;
        const char *seen;
        const char *why;
    };
    const row rows[] = {
        {"p.t.tt", "X..", "a tap between two ticks reaches exactly one tick"},
        {"ppt.t", "X.", "two taps before one tick arrive together"},
        {"htkt.t", "XX.", "a held press is seen while held, then no more"},
        {"kttt", "XXX", "without a latch the held bits stay as they were handed"},
        {"tptt", ".X.", "a tick before the press sees nothing"},
    };
    for (const row &r : rows) {
        for (int player = 0; player < 2; player++) {
            // A new zeroed battle for each row and player keeps held bits from one case out of the
            // next.
            std::unique_ptr<mivo_battle_state> b(new mivo_battle_state{});
            u32 latch[2] = {}, held[2] = {};
            std::string seen;
            for (const char *e = r.events; *e; e++) {
                if (*e == 't') {
                    // The tick reads the pad before the handover, and this order is what makes a
                    // tap visible. In "p.t.tt" the first tick sees the latched CROSS, then the
                    // handover leaves just the bits still held, which are none, so the later ticks
                    // see nothing.
                    seen += ((player ? b->pad_held2 : b->pad_held) & MIVO_PAD_CROSS) ? 'X' : '.';
                    mivo_battle_latch_handover(b.get(), &latch[0], &latch[1], held[0], held[1]);
                    continue;
                }
                // A tap counts as pressed but not as held, because it was let go within the frame.
                // A kept button is held but not pressed, so it adds nothing to the latch.
                const u32 pressed = *e == 'p' || *e == 'h' ? (u32)MIVO_PAD_CROSS : 0u;
                held[player] = *e == 'h' || *e == 'k' ? (u32)MIVO_PAD_CROSS : 0u;
                u32 press[2] = {};
                press[player] = pressed;
                mivo_battle_latch_pads(b.get(), &latch[0], &latch[1], press[0], press[1], held[0], held[1]);
                EXPECT_EQ(player ? b->pad_held : b->pad_held2, 0u) << r.events << ": the other player stays empty";
            }
            EXPECT_STREQ(seen.c_str(), r.seen) << r.events << " (player " << player + 1 << "): " << r.why;
        }
    }
    // Without a battle the handover still spends the latches.
    u32 l1 = MIVO_PAD_CROSS, l2 = MIVO_PAD_SQUARE;
    // The result tells whether a latch had anything in it: true for the first call, and false for
    // the second, which finds both already emptied.
    EXPECT_TRUE(mivo_battle_latch_handover(nullptr, &l1, &l2, 0, 0));
    EXPECT_EQ(l1 | l2, 0u);
    EXPECT_FALSE(mivo_battle_latch_handover(nullptr, &l1, &l2, 0, 0));
}

// In the fever finale (its states 1..5, or a finale due in the result phase) CONFIRM is taken as
// CROSS; outside it, or without CONFIRM, the pressed bits pass unchanged.
TEST(BattlePads, InTheFinaleConfirmCountsAsCross) {
    struct row {
        int fin_state;
        bool fin_due;
        mivo_battle_phase phase;
        u32 pressed;
        bool confirm;
        u32 want;
        const char *why;
    };
    // The rows take both ends of the finale's range, states 1 and 5, and the values just outside
    // it, 0 and 6. Rows with SQUARE check that other presses are neither lost nor replaced.
    const u32 SQ = MIVO_PAD_SQUARE, X = MIVO_PAD_CROSS;
    const row rows[] = {
        {0, false, MIVO_PHASE_PLAY, 0, true, 0, "outside the finale CONFIRM is no CROSS"},
        {6, false, MIVO_PHASE_RESULT, SQ, true, SQ, "the finale's fade-out is past it"},
        {0, true, MIVO_PHASE_PLAY, 0, true, 0, "a finale due is not running before the result"},
        {1, false, MIVO_PHASE_RESULT, 0, true, X, "the finale's first state"},
        {5, false, MIVO_PHASE_RESULT, SQ, true, SQ | X, "its last state, other presses kept"},
        {0, true, MIVO_PHASE_RESULT, 0, true, X, "a finale due in the result phase"},
        {3, false, MIVO_PHASE_RESULT, SQ, false, SQ, "no CONFIRM, nothing added"},
    };
    for (const row &r : rows) {
        std::unique_ptr<mivo_battle_state> b(new mivo_battle_state{});
        b->fin_state = (u8)r.fin_state, b->fin_due = r.fin_due, b->phase = r.phase;
        EXPECT_EQ(mivo_battle_finale_confirm(b.get(), r.pressed, r.confirm), r.want) << r.why;
    }
    EXPECT_EQ(mivo_battle_finale_confirm(nullptr, SQ, true), SQ) << "no battle, no finale";
}

namespace {
// Collects the cues that reach the sink, each copied since the pointer belongs to the caller. The
// list is shared by the tests below, so one that counts cues after an earlier use has to clear it
// first.
std::vector<mivo_cue> g_heard;
void hear(void *, const mivo_cue *c) { g_heard.push_back(*c); }
}  // namespace

TEST(BattleQueries, CuesAmbienceFadeAndClipMap) {
    mivo_cue c = {MIVO_CUE_ANY_SLOT, 0x21, -1, 3, false, 0};
    mivo_cue_set_sink(nullptr, nullptr);
    // With no sink set a cue, and even a null one, must pass without effect. The size of 1 checked
    // further down confirms that neither was kept for later.
    mivo_cue_play(&c);   // silent
    mivo_cue_play(nullptr);
    mivo_cue_set_sink(hear, nullptr);
    temp_dir dir;
    const std::string log = dir.file("cues.log");
    mivo_log_to_file(log.c_str());
    mivo_cue_debug = true;
    mivo_cue_play(&c);
    mivo_cue_debug = false;
    // The debug switch and the log file are both given up before the file is read, so the text
    // compared is complete and holds the one cue.
    mivo_log_to_file(nullptr);
    EXPECT_EQ(read_text(log), "cue: slot -1 id 0x21 vol -1 +3 ticks\n") << "one line per cue";
    ASSERT_EQ(g_heard.size(), 1u);
    EXPECT_EQ(g_heard[0].sfx_id, 0x21);
    // The sink is set for the whole program, so it is taken out again before the rest of the test.
    mivo_cue_set_sink(nullptr, nullptr);

    mivo_music_fade f;
    mivo_music_fade_start(&f, 0);
    int vol = -1;
    EXPECT_EQ(mivo_music_fade_tick(&f, 200, &vol), MIVO_FADE_HALT) << "a fade of 0 frames ends at once";
    EXPECT_EQ(mivo_music_fade_tick(&f, 200, &vol), MIVO_FADE_IDLE);
    mivo_music_fade_start(&f, 4);
    std::vector<int> vols;
    while (mivo_music_fade_tick(&f, 200, &vol) == MIVO_FADE_RAMP) vols.push_back(vol);
    // Each tick takes a quarter of 200 away, and 0 still counts as part of the ramp. The tick
    // after it returns another state and so ends the loop.
    EXPECT_EQ(vols, (std::vector<int>{150, 100, 50, 0}));

    mivo_ambience a;
    mivo_ambience_init(&a);
    // A result of -1 means that there is no new level to set, which is also what each of the
    // movements below returns once it is over.
    EXPECT_EQ(mivo_ambience_update(&a), -1);
    mivo_ambience_rise(&a, 4, 107);
    std::vector<int> lv;
    for (int i = 0; i < 6; i++) lv.push_back(mivo_ambience_update(&a));
    // The rise goes up by 25 a step and lands on its target of 107 exactly at the fourth.
    EXPECT_EQ(lv, (std::vector<int>{32, 57, 82, 107, -1, -1}));
    mivo_ambience_fall(&a, 4, 0);
    lv.clear();
    for (int i = 0; i < 5; i++) lv.push_back(mivo_ambience_update(&a));
    // The fall starts from the 107 reached above, and fractions are dropped: three quarters of it
    // are 80.25, giving 80, then 53, 26 and 0.
    EXPECT_EQ(lv, (std::vector<int>{80, 53, 26, 0, -1}));
    mivo_ambience_swell(&a, 8, 40, 10);
    lv.clear();
    for (int i = 0; i < 9; i++) lv.push_back(mivo_ambience_update(&a));
    // The swell reaches its peak of 40 half-way through its 8 steps. The second half falls to 10
    // by 7.5 a step with fractions dropped: 32, 25, 17, 10.
    EXPECT_EQ(lv, (std::vector<int>{5, 10, 15, 40, 32, 25, 17, 10, -1}));

    // This has to come before the fixture below, which loads the moves that the later lookups
    // need.
    EXPECT_EQ(mivo_anim_clip_for_move(3), -1) << "no moves loaded";
    battle_content bc;
    EXPECT_EQ(mivo_anim_clip_for_move(3), 4);
    EXPECT_EQ(mivo_anim_clip_for_move(61), 44);
    EXPECT_EQ(mivo_anim_clip_for_move(63), -1);
    EXPECT_EQ(mivo_anim_clip_for_id(105), 7);
    EXPECT_EQ(mivo_anim_clip_for_state(104), -1);
    // The same first argument gives different clips: 12 selects a special one, 50, while 11 falls
    // back to the ordinary clip 5.
    EXPECT_EQ(mivo_anim_clip_in_context(4, 12), 50);
    EXPECT_EQ(mivo_anim_clip_in_context(4, 11), 5);
    EXPECT_EQ(mivo_anim_pair_first(202), 70);
    EXPECT_EQ(mivo_anim_pair_second(202), 71);
    EXPECT_EQ(mivo_anim_pair_second(203), -1);
}

TEST(BattleQueries, EffectsStepPredictsTheNextStepWithoutDrawing) {
    battle_content c;
    mivo_battle_state *b = c.b.get();
    mivo_battle_start(b, nullptr, 1, 2, 1, -1);
    mivo_cue_set_sink(hear, nullptr);
    // Cues collected by an earlier test are dropped, as the count below must cover this step
    // alone.
    g_heard.clear();
    mivo_battle_fx_start(b, 0, MIVO_FX_ORBIT);
    mivo_battle_fx_start(b, 1, MIVO_FX_BURST_STARS);
    // The current and the previous position are made equal, so the dancer stands still and any
    // movement between steps comes from the effect.
    for (int i = 0; i < 3; i++) b->dancer[0].pos[i] = b->dancer[0].pos_prev[i] = 10 * i;
    mivo_battle_fx_step(b);
    EXPECT_EQ(g_heard.size(), 1u) << "the orbit's cue";
    EXPECT_GT(b->fx_sprite_count[0], 0);
    EXPECT_TRUE(b->fx_ring_on[1][0]);
    // The prediction draws from a copy: stepping the battle's own generator again gives it.
    mivo_fx next = b->fx[0];
    // The generator is copied as well as the effect. Had the prediction advanced the battle's own
    // generator, this repeated frame would draw other numbers and its sprites would not match.
    mivo_rng r = b->ctx.rng;
    mivo_fx_sprite out[MIVO_FX_SPRITES];
    int n = mivo_fx_frame(&next, 2, &r, out);
    EXPECT_EQ(n, b->fx_next_count[0]);
    EXPECT_EQ(out[0].x, b->fx_next[0][0].x);
    mivo_fx_sprite s;
    b->render_sub = 0;
    b->render_smooth = false;
    ASSERT_TRUE(mivo_battle_fx_sprite_at(&s, b, 0, 0));
    EXPECT_EQ(s.x, b->fx_sprites[0][0].x);
    // A render_sub of 1 is one tick, and an effect step lasts two, so the sprite is expected at
    // half of the way. With a at 10 and z at 20 that is 15.
    b->render_sub = 1.0f;
    ASSERT_TRUE(mivo_battle_fx_sprite_at(&s, b, 0, 0));
    s32 a = b->fx_sprites[0][0].x, z = b->fx_next[0][0].x;
    EXPECT_EQ(s.x, (s32)std::lround(a + (z - a) * 0.5)) << "half a step on, half-way to the predicted sprite";
    // MIVO_FX_SPRITES is one past the last possible index, so the call must refuse it and not read
    // beyond the array.
    EXPECT_FALSE(mivo_battle_fx_sprite_at(&s, b, 0, MIVO_FX_SPRITES));
    mivo_cue_set_sink(nullptr, nullptr);
}

// The orbit's sparkles change their texture cell every few steps: between two steps each one
// still moves on toward where the next step puts it, wearing this step's cell, instead of
// standing for the step and jumping at the next.
TEST(BattleQueries, ASpriteWhoseCellChangesMovesOnBetweenSteps) {
    battle_content c;
    mivo_battle_state *b = c.b.get();
    mivo_battle_start(b, nullptr, 1, 2, 1, -1);
    mivo_cue_set_sink(hear, nullptr);
    mivo_battle_fx_start(b, 0, MIVO_FX_ORBIT);
    for (int i = 0; i < 3; i++) b->dancer[0].pos[i] = b->dancer[0].pos_prev[i] = 10 * i;
    // Counts the sprites that change their cell while moving, and how many of those did not move
    // at the half step.
    int changed = 0, stood = 0;
    for (int step = 0; step < 40; step++) {
        mivo_battle_fx_step(b);
        // Sprites are paired by index between this step and the next, which makes sense just when
        // both have the same number of them.
        if (b->fx_next_count[0] != b->fx_sprite_count[0]) continue;
        for (int i = 0; i < b->fx_sprite_count[0]; i++) {
            const mivo_fx_sprite &now = b->fx_sprites[0][i], &next = b->fx_next[0][i];
            if (now.u == next.u && now.v == next.v && now.clut_row == next.clut_row && now.blend == next.blend) continue;
            // A sprite that the next step leaves in place is rightly still at the half step, so it
            // must not be counted as standing.
            if (now.x == next.x && now.y == next.y && now.z == next.z) continue;
            changed++;
            mivo_fx_sprite half;
            b->render_sub = 1.0f;  // half a step on
            b->render_smooth = false;
            ASSERT_TRUE(mivo_battle_fx_sprite_at(&half, b, 0, i));
            stood += half.x == now.x && half.y == now.y && half.z == now.z;
            EXPECT_EQ(half.u, now.u) << "this step's cell until the next step";
            EXPECT_EQ(half.v, now.v);
        }
    }
    b->render_sub = 0;
    // Without this check the test would also pass if no sprite had changed its cell at all.
    EXPECT_GT(changed, 0) << "the orbit changes cells";
    EXPECT_EQ(stood, 0) << "of " << changed << " sprites changing cell, some stood between the steps";
    mivo_cue_set_sink(nullptr, nullptr);
}

// The first half steps the clock over the edges of the intro banners, the second checks practice's
// beat bar and its final figures. All ticks are measured from beats, so they do not depend on the
// chart's tempo.
TEST(BattleQueries, IntroBannersAndThePracticeBar) {
    battle_content c;
    mivo_battle_state *b = c.b.get();
    mivo_battle_start(b, nullptr, 1, 2, 1, -1);
    // The late start leaves room in front of the song: the cases go back 476 ticks from the beat
    // ahead of beat 0, and the clock's tick is unsigned.
    b->clock.start_tick = 1000;
    b->intro[0] = 3;
    s64 pre = mivo_battle_intro_pre(b), zero = mivo_beat_time(&b->clock, 0);
    ASSERT_GT(pre - 475, 0);
    // The cases sit on both sides of each edge. The stage banner covers pre - 475 to pre - 236 and
    // the ready banner pre - 235 to pre + 4, which is 240 ticks each; the go banner then lasts
    // until beat 0. Free play and versus show no stage banner, so at pre - 300 they already have
    // the single or the ready one.
    struct {
        s64 tick;
        bool free_play, versus, single;
        mivo_intro_banner want;
    } cases[] = {
        {pre - 476, false, false, false, MIVO_INTRO_BANNER_NONE},
        {pre - 475, false, false, false, MIVO_INTRO_BANNER_STAGE},
        {pre - 236, false, false, false, MIVO_INTRO_BANNER_STAGE},
        {pre - 235, false, false, false, MIVO_INTRO_BANNER_READY},
        {pre - 300, true, false, true, MIVO_INTRO_BANNER_SINGLE},
        {pre - 300, true, false, false, MIVO_INTRO_BANNER_READY},
        {pre - 300, false, true, false, MIVO_INTRO_BANNER_READY},
        {pre + 4, false, false, false, MIVO_INTRO_BANNER_READY},
        {pre + 5, false, false, false, MIVO_INTRO_BANNER_GO},
        {zero, false, false, false, MIVO_INTRO_BANNER_NONE},
    };
    for (auto k : cases) {
        b->clock.tick = (u32)k.tick;
        b->free_play = k.free_play;
        b->versus = k.versus;
        EXPECT_EQ(mivo_battle_intro_banner(b, k.single), k.want) << "tick " << k.tick - pre << " after the beat ahead";
    }
    b->intro[0] = 2;
    EXPECT_EQ(mivo_battle_intro_banner(b, false), MIVO_INTRO_BANNER_NONE) << "not before the human's third intro step";

    mivo_battle_start_practice(b, nullptr, 1, 2, 3);
    s64 t0 = mivo_beat_time(&b->clock, 0), t1 = mivo_beat_time(&b->clock, 4);
    // The bar spans beats 0 to 4 and is 170 wide, so half of its time puts the playhead at 85.
    b->clock.tick = (u32)(t0 + (t1 - t0) / 2);
    EXPECT_EQ(mivo_practice_playhead(b), 85);
    EXPECT_EQ(mivo_practice_playhead_at(b, 0.5f), (int)((b->clock.tick + 0.5 - t0) / (f64)(t1 - t0) * 170));
    b->pad_held = MIVO_PAD_CROSS;
    mivo_battle_practice_step(b);
    EXPECT_EQ(b->practice_mark, 0) << "while the level is chosen only the pad is remembered";
    b->practice_done = true;
    // An empty pad is stepped in between because a mark needs a new press: CROSS was already
    // remembered as held during the level choice.
    b->pad_held = 0;
    mivo_battle_practice_step(b);
    b->pad_held = MIVO_PAD_CROSS;
    mivo_battle_practice_step(b);
    EXPECT_EQ(b->practice_mark, 85);
    b->clock.tick = (u32)t1;
    mivo_battle_practice_step(b);
    EXPECT_EQ(b->practice_cursor, 8) << "the playhead moves on a bar";
    // 9 hits in 18 turns give the rate of 50, which is also one of the three parts of the total.
    b->practice_turns = 18;
    b->practice_hits = 9;
    b->practice_total = 48000;
    b->practice_finish = 1;
    EXPECT_EQ(mivo_practice_rate(b), 50);
    EXPECT_EQ(mivo_practice_total(b), 50 + 100 + 50);
}

// The lesson's solo page draws practice's beat bar: its playhead moves a bar on and a press
// leaves its white line where the playhead stood, as in practice.
TEST(BattleQueries, TheLessonsBeatBarMarksThePress) {
    battle_content c;
    mivo_battle_state *b = c.b.get();
    mivo_battle_start(b, nullptr, 1, 2, 1, -1);
    b->clock.start_tick = 1000;
    // The lesson is set by hand on a story round, and the check after it confirms that practice is
    // off, so the bar can be driven by the tutorial state alone.
    b->tutorial = MIVO_TUT_SOLO;
    ASSERT_FALSE(b->practice);
    const s64 t0 = mivo_beat_time(&b->clock, 0), t1 = mivo_beat_time(&b->clock, 4);
    b->clock.tick = (u32)(t0 + (t1 - t0) / 2);
    // One step with an empty pad comes first, so that the CROSS after it counts as a new press.
    b->pad_held = 0;
    mivo_battle_practice_step(b);
    b->pad_held = MIVO_PAD_CROSS;
    mivo_battle_practice_step(b);
    EXPECT_EQ(b->practice_mark, mivo_practice_playhead(b)) << "the press leaves no mark on the lesson's bar";
    // The mark is 0 when nothing has been pressed, so equality with the playhead is not enough and
    // the value must be above it.
    EXPECT_GT(b->practice_mark, 0);
    b->clock.tick = (u32)t1;
    mivo_battle_practice_step(b);
    EXPECT_EQ(b->practice_cursor, 8) << "the lesson's playhead does not move on a bar";
}

// Practice's first prompt is the dummy move: its prompt names the free-list move its steps
// enter, and the autoplay, which enters the prompt shown, scores practice's bars from the first.
TEST(BattlePractice, TheAutoplayScoresFromTheFirstPrompt) {
    const u8 steps[4] = {0x20, 0x40, 0x80, 0x02};
    battle_content c(true, [&](mivo_data &d, std::vector<mivo_match_set> &lists) {
        // The dummy move gets four steps, and each dancer's slot 9 gets a record with the same
        // steps and code 1. That match is how the prompt can find the move's number. Move 1 is
        // worth 300, so entering it counts as a hit.
        d.dummy_steps.n = d.dummy_steps.len = 4;
        memcpy(d.dummy_steps.step, steps, 4);
        d.slot_mask[9] = 0x2;
        d.move[1].score = 300;
        for (int k = 0; k < 14; k++) {
            mivo_match_slot &slot = lists[k].slot[9];
            slot.present = true;
            slot.count = 1;
            slot.rec[0].code = 1;
            slot.rec[0].steps = d.dummy_steps;
        }
    });
    mivo_battle_state *b = c.b.get();
    mivo_battle_start_practice(b, nullptr, 9, 2, 0);
    b->autoplay = MIVO_AUTO_BEST;
    int first = 0;
    // The limit of 4000 ticks makes a practice that gets stuck fail at the check on the turns,
    // where it would otherwise run forever.
    for (int t = 0; t < 4000 && b->practice_turns < 4; t++) {
        mivo_battle_tick(b);
        // The code is taken again on each tick until the first turn is counted, so it ends up as
        // the last prompt shown within the first bar.
        if (b->practice_turns == 0 && b->hud_count[0] > 0) first = b->hud[0][0].code;
    }
    EXPECT_EQ(first, 1) << "the first prompt names the move its steps enter";
    // All four turns must have been played before the hits are compared, so that a short run is
    // not mistaken for a missed bar.
    ASSERT_EQ(b->practice_turns, 4);
    EXPECT_EQ(b->practice_hits, 4) << "a bar the autoplay entered did not score";
}
