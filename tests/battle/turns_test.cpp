// Player turns and the CPU: the miss penalty by kind of miss, the wind-up of an attack's victim
// over whole rounds, the CPU's answers to attacks by band, its attacks, its pace wrapping past
// the 32-bit product, and the autoplay's tiers.
#include "battle/turns.h"

#include "battle/chart_fixture.h"
#include "battle/judge_internal.h"
#include "battle/rules_round.h"
#include "util/input_codes.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// Tables where every dancer's free list has one record, up then cross, yielding move 1.
std::unique_ptr<mivo_data> tables() {
    auto d = std::make_unique<mivo_data>();
    *d = {};
    // The arrays are static so that the pointers stored in the returned tables outlive this call.
    // Every call refills the same two arrays with the same records, so a test that edited a list
    // in place would change it for any other tables still alive.
    static mivo_match_set lists[2][MIVO_DATA_DANCERS];
    for (auto &side : lists)
        for (mivo_match_set &set : side) {
            set = {};
            set.slot[0].present = true, set.slot[0].count = 1;
            set.slot[0].rec[0].steps.len = 2;
            set.slot[0].rec[0].steps.step[0] = 0x10, set.slot[0].rec[0].steps.step[1] = 4;
            set.slot[0].rec[0].code = 1;
        }
    d->free_lists = lists[0], d->turn_lists = lists[1];
    d->slot_mask[0] = 4;
    // The 10 is gauge gain, worth 10 * 256 = 2560 when the move lands, and the 100 is score; the
    // tests below expect these very numbers.
    for (int m = 0; m < MIVO_MOVES; m++) d->move[m] = {10, 100, 0};
    // Four consecutive steps share a score: steps 0 to 3 give 10, 4 to 7 give 20, 8 to 11 give 30.
    // The autoplay tests read these groups as the 5x, 6x and 7x tiers.
    for (int k = 0; k < MIVO_DATA_DANCERS; k++)
        for (int i = 0; i < MIVO_SET_MOVES; i++) d->set[k][i] = {1, (s16)(10 * (i / 4 + 1)), 0};
    return d;
}

// A context on a confirm tick of a free section (or the given turn).
struct turn {
    std::unique_ptr<mivo_data> d = tables();
    mivo_battle_ctx ctx{};
    explicit turn(int section_turn = 0) {
        mivo_ctx_init(&ctx, d.get(), nullptr);
        // The turn sits in the gate from bit 2 up, beside the confirm flag: 0 is a free section, 1
        // is player 0's own turn, 2 is the other player's.
        ctx.gate = MIVO_BG_CONFIRM | (u32)section_turn << 2;
        ctx.beat_countdown = 16;
        ctx.pad_match_param = 40;
        ctx.gauge[0] = ctx.gauge[1] = 10000;
        ctx.moveset[1] = 3;
    }
    void press(std::vector<u16> states) {
        // Each state is pushed twice, so a button is held over two samples. Callers put a 0
        // between two buttons to release the first before the second goes down.
        for (u16 s : states) mivo_pad_push(&ctx.pad[0], s), mivo_pad_push(&ctx.pad[0], s);
    }
};

}  // namespace

TEST(Turns, TheMissPenaltyByKindOfMiss) {
    struct { const char *what; int section; std::vector<u16> pad; s32 gauge; } cases[] = {
        {"no press in a free section", 0, {0, 0}, 10000 - 768},
        {"a wrong sequence", 0, {MIVO_PSX_DOWN, 0, MIVO_PSX_CROSS, 0}, 10000 - 2000},
        {"the right sequence", 0, {MIVO_PSX_UP, 0, MIVO_PSX_CROSS, 0}, 10000 + 10 * 256},
        {"nothing in the other's turn", 2, {0, 0}, 10000},
    };
    for (auto &c : cases) {
        // A new context for each row, so the gauge starts at 10000 and no presses carry over from
        // the row before.
        turn t(c.section);
        t.press(c.pad);
        mivo_turn_human_update(&t.ctx, 0);
        EXPECT_EQ(t.ctx.gauge[0], c.gauge) << c.what;
    }
}

TEST(Turns, AVictimLosesTheConfirmOfTheHitAndTheNextTwo) {
    auto d = tables();
    content_builder().chart(0, 20, 2000, 80, 0, {0x0050}).commit();   // one free section
    rules_round r;
    rules_round_start(&r, d.get(), 0, 7, 0, 3, 10, ROUND_STORY);
    std::vector<int> judged;   // confirms on which the human's press counted
    int confirm = 0, hit = -1, voice = -1;
    for (int t = 0; t < 2200 && !r.ended; t++) {
        // The human presses up, cross on every bar's fourth beat.
        u32 fourth = mivo_beat_time(&r.clock, (r.clock.phase / 4) * 4 + 3);
        // The pad is chosen for the tick about to run, hence tick + 1. Up goes down 8 ticks before
        // the beat and cross on it, with nothing held in between. In phase 6 the beat aimed at is
        // 6 / 4 * 4 + 3 = 7, the last of that bar.
        u32 pad = r.clock.tick + 1 == fourth - 8 ? (u32)MIVO_PAD_UP : r.clock.tick + 1 == fourth ? (u32)MIVO_PAD_CROSS : 0u;
        // Three confirms counted means the next one has index 3. Until it comes, the flag and the
        // countdown are set again on every odd tick, so the attack is still queued when the
        // confirm arrives.
        if (confirm == 3 && (r.clock.tick & 1)) {   // the CPU attacks on the 4th confirm
            r.ctx.ps[1].flags |= MIVO_PF_ATTACK_QUEUED;
            r.ctx.ps[1].countdown = 3;
            r.ctx.ps[1].attack_param = 3;
        }
        rules_round_tick(&r, pad, 0);
        // Flags and events are read on confirm ticks alone, and the counter moves on only after
        // them, so judged, hit and voice all hold the same zero-based confirm index.
        if (!(r.ctx.gate & MIVO_BG_CONFIRM)) continue;
        if (r.ctx.ps[0].flags & MIVO_PF_SCORED) judged.push_back(confirm);
        for (int i = 0; i < r.ev_count; i++) {
            if (r.ev[i].type == MIVO_EV_REACTION && r.ev[i].arg == 22) hit = confirm;
            if (r.ev[i].type == MIVO_EV_SPECIAL_VOICE && r.ev[i].player == 0) voice = confirm;
        }
        confirm++;
    }
    // The hit is expected at 3 and its effect ends at 5, so ten confirms leave at least 6 to 9 to
    // show that presses count again.
    ASSERT_GE(confirm, 10);
    EXPECT_EQ(hit, 3) << "the attack queued before the 4th confirm lands on it";
    EXPECT_EQ(voice, hit + 2);
    // With the hit at 3 and ten confirms this gives 0, 1, 2, 6, 7, 8, 9.
    std::vector<int> want;
    for (int i = 0; i < confirm; i++)
        if (i < hit || i > hit + 2) want.push_back(i);
    EXPECT_EQ(judged, want);
    mivo_content_unload();
}

TEST(Turns, TheCpuAnswersAttacksByBand) {
    struct { int level, combo, answers_of_1000; bool some; } cases[] = {
        {10, 0, 100, true}, {40, 0, 250, true}, {60, 0, 350, true}, {80, 0, 0, false}, {255, 0, 0, false},
        {10, 5, 0, false},
    };
    for (auto c : cases) {
        int answered = 0, raised = 0;
        turn t;
        for (u32 seed = 1; seed <= 1000; seed++) {
            // Seeding every trial from its number makes the counts below the same on each run. The
            // context is shared by all trials, so the fields the decision depends on are set again
            // each time.
            mivo_rng_seed(&t.ctx.rng, seed * 7919);
            t.ctx.ai_counter = (u8)c.level;
            t.ctx.ps[1].flags = MIVO_PF_STEAL_PENDING;
            t.ctx.ps[1].combo = (s16)c.combo;
            t.ctx.ps[1].energy = 0;
            // The cast matters for level 255, where one more wraps to 0 in the eight-bit counter.
            if (mivo_ai_decide_move(&t.ctx, 1) == MIVO_CODE_STEAL) answered++;
            else raised += t.ctx.ai_counter == (u8)(c.level + 1);
        }
        EXPECT_EQ(answered + raised, 1000) << "an unanswered attack raises the level by one";
        // At 350 in 1000 the standard deviation is about 15, so a margin of 45 is three of them.
        // Bands expected to give no answers are checked exactly.
        if (c.some)
            EXPECT_NEAR(answered, c.answers_of_1000, 45) << "level " << c.level;
        else
            EXPECT_EQ(answered, 0) << "level " << c.level << " combo " << c.combo;
    }
}

TEST(Turns, TheCpuAttacksOncePerRoundWhenEasyAndOnlyBehindWhenHard) {
    int easy = 0;
    turn t;
    t.ctx.ps[0].last_move = 7, t.ctx.ps[0].combo = 4;   // move 7 needs level 3
    // All 50 tries share one context, so the first attack must leave a mark there that holds back
    // the rest.
    for (int i = 0; i < 50; i++) easy += mivo_ai_try_attack_easy(&t.ctx, 1) == MIVO_CODE_ATTACK;
    EXPECT_EQ(easy, 1);
    int ahead = 0, behind = 0;
    for (int i = 0; i < 50; i++) {
        t.ctx.score[1] = 500, t.ctx.score[0] = 400;
        ahead += mivo_ai_try_attack_hard(&t.ctx, 1) == MIVO_CODE_ATTACK;
        t.ctx.score[1] = 300;
        behind += mivo_ai_try_attack_hard(&t.ctx, 1) == MIVO_CODE_ATTACK;
    }
    EXPECT_EQ(ahead, 0);
    EXPECT_GT(behind, 10);
    t.ctx.ps[1].energy = 0;
    // Taken just before the call, so that a single draw would show. A needless draw would shift
    // every later random decision of the round.
    u32 before = t.ctx.rng.state;
    EXPECT_EQ(mivo_ai_try_attack_hard(&t.ctx, 1), -1);
    EXPECT_EQ(t.ctx.rng.state, before) << "no stock, no draw";
}

TEST(Turns, TheChainMoveIsTheLeftChildWhenHardAndAllowed) {
    // After move 1 the left child is move 2, which needs level 1.
    struct { int last, level, hard, want; } cases[] = {
        {1, 1, 1, 2}, {1, 0, 1, 3}, {1, 5, 0, 3}, {-1, 0, 1, 1}, {-1, 0, 0, 2},
    };
    turn t;
    // After move 1 the right child, 3, is taken when the level is too low or the AI is not hard,
    // even at level 5. With no move before (-1), hard starts from 1 and easy from 2.
    for (auto c : cases) {
        t.ctx.ps[1].last_move = c.last, t.ctx.ps[1].level = c.level;
        EXPECT_EQ(mivo_ai_pick_chain_move(&t.ctx, 1, c.hard), c.want) << c.last << " " << c.level << " " << c.hard;
    }
    EXPECT_EQ(mivo_ai_pick_chain_move(&t.ctx, 2, 1), -1) << "no third player";
}

TEST(Turns, TheCpuPaceWrapsAsThirtyTwoBits) {
    // Level 0, last move 1 (left child 2, needing level 1; the CPU has level 0). Past a score
    // of 524,287 the product wraps: 600,000 reads as far behind the pace, so the CPU never
    // misses on purpose there.
    struct { s32 score; } cases[] = {{0}, {45000}, {46000}, {524287}, {600000}, {2000000000}, {-2000000000}};
    turn t;
    for (auto c : cases) {
        for (u32 seed = 1; seed < 40; seed++) {
            t.ctx.ai_counter = 60;   // hard AI; never fumbles at combo 0
            t.ctx.ps[1].energy = 0;
            t.ctx.ps[1].last_move = 1;
            t.ctx.score[1] = c.score;
            mivo_rng_seed(&t.ctx.rng, seed);
            // Copied after seeding and before the decision, so the test can repeat the draw that
            // the decision makes.
            mivo_rng copy = t.ctx.rng;
            int got = mivo_ai_decide_move(&t.ctx, 1);
            int r = mivo_rand(&copy);
            // The product is taken unsigned so that it wraps without signed overflow. A score of
            // 45,000 gives 3021, behind the pace; 524,287 gives 35,204, ahead of it; 600,000 wraps
            // negative and gives -30,120, behind again.
            s32 x = (s32)((u32)c.score * 4096u) / (61 * 1000);
            int want = x <= 4095 ? 3 : r % 10 == 0 ? -1 : 3;   // behind the pace: the right child
            EXPECT_EQ(got, want) << c.score << " seed " << seed;
        }
    }
}

TEST(Turns, AutoplayTakesTheFiveTierOnBestOnly) {
    turn t(1);   // player 0's own turn
    t.d->set[0][0] = {0, 900, 0};   // the 5x tier's first step outscores the others
    int prompts[2] = {70, 60};
    // Summed over four steps the tiers give 930, 80 and 120. Best takes 50 although the prompts
    // offer only 70 and 60; good takes the higher prompt and low the lower one.
    EXPECT_EQ(battle::autoplay_code(&t.ctx, 0, MIVO_AUTO_BEST, prompts, 2), 50);
    EXPECT_EQ(battle::autoplay_code(&t.ctx, 0, MIVO_AUTO_GOOD, prompts, 2), 70);
    EXPECT_EQ(battle::autoplay_code(&t.ctx, 0, MIVO_AUTO_LOW, prompts, 2), 60);
    // With this moveset the 5x tier is passed over even on the best level, though its 930 is still
    // the highest sum.
    t.ctx.moveset[0] = 64;
    EXPECT_EQ(battle::autoplay_code(&t.ctx, 0, MIVO_AUTO_BEST, prompts, 2), 70);
    t.ctx.ps[0].flags = MIVO_PF_CHAIN_ACTIVE;
    EXPECT_EQ(battle::autoplay_code(&t.ctx, 0, MIVO_AUTO_LOW, prompts, 2), 70) << "during a chain: the prompt";
    t.ctx.ps[0].flags = MIVO_PF_STEAL_PENDING;
    EXPECT_EQ(battle::autoplay_code(&t.ctx, 0, MIVO_AUTO_LOW, prompts, 2), MIVO_CODE_STEAL);
    t.ctx.gate = 2 << 2;
    // The pending steal is cleared so that the -1 comes from the turn alone.
    t.ctx.ps[0].flags = 0;
    EXPECT_EQ(battle::autoplay_code(&t.ctx, 0, MIVO_AUTO_LOW, prompts, 2), -1) << "the other's turn";
    EXPECT_EQ(mivo_ai_segment(29), 0);
    EXPECT_EQ(mivo_ai_segment(30), 1);
    EXPECT_EQ(mivo_ai_segment(79), 2);
    EXPECT_EQ(mivo_ai_segment(80), 3);
}

TEST(Turns, AutoplayKeepsTheSevenTierWithoutABetterOne) {
    // The first steps' scores of tiers 5x, 6x and 7x (four steps are summed: 16 beats left).
    struct { const char *what; s16 score[3]; int best, good, low; } cases[] = {
        {"nothing scores (a mod dancer)", {0, 0, 0}, 70, 70, 70},
        {"the fixture's rising tiers", {10, 20, 30}, 70, 70, 60},
        {"a tie goes to the first visited", {10, 30, 30}, 60, 60, 60},
        {"a scoreless tier is never chosen", {0, 0, 30}, 70, 70, 70},
        {"the 5x tier only on the best level", {40, 20, 30}, 50, 70, 60},
    };
    int prompts[2] = {70, 60};
    for (auto &c : cases) {
        turn t(1);   // player 0's own turn
        // Tier t fills steps t * 4 to t * 4 + 3, so scores of 10, 20 and 30 are compared as 40, 80
        // and 120.
        for (int tier = 0; tier < 3; tier++)
            for (int i = 0; i < 4; i++) t.d->set[0][tier * 4 + i].score = c.score[tier];
        EXPECT_EQ(battle::autoplay_code(&t.ctx, 0, MIVO_AUTO_BEST, prompts, 2), c.best) << c.what;
        EXPECT_EQ(battle::autoplay_code(&t.ctx, 0, MIVO_AUTO_GOOD, prompts, 2), c.good) << c.what;
        EXPECT_EQ(battle::autoplay_code(&t.ctx, 0, MIVO_AUTO_LOW, prompts, 2), c.low) << c.what;
    }
}

TEST(Turns, GivenCodesPracticeAndNullLists) {
    {
        turn t;
        mivo_turn_scripted_update(&t.ctx, 0, 1);
        EXPECT_EQ(t.ctx.score[0], 100) << "a given move scores";
        EXPECT_TRUE(t.ctx.ps[0].flags & MIVO_PF_MOVE_ARMED);
        mivo_turn_scripted_update(&t.ctx, 0, -1);
        EXPECT_EQ(t.ctx.gauge[0], 10000 + 10 * 256) << "a given miss resets the chain without a penalty";
        EXPECT_TRUE(t.ctx.ps[0].flags & MIVO_PF_RESET);
        t.ctx.script_on[0] = true, t.ctx.script_code[0] = 2;
        // Move 2 needs level 1, so without this the injected code could not land.
        t.ctx.ps[0].level = 1;
        mivo_turn_scripted_update(&t.ctx, 0, 1);
        EXPECT_EQ(t.ctx.ps[0].last_move, 2) << "the injected code wins once";
        EXPECT_FALSE(t.ctx.script_on[0]);
    }
    {
        turn t;
        mivo_turn_practice_update(&t.ctx, 0);
        EXPECT_EQ(t.ctx.gauge[0], 10000) << "practice: no gauge penalty";
        EXPECT_TRUE(t.ctx.ps[0].flags & MIVO_PF_RESET);
        t.ctx.gate = 0;
        mivo_turn_practice_update(&t.ctx, 0);
        EXPECT_FALSE(t.ctx.ps[0].flags & MIVO_PF_RESET) << "cleared off the confirm";
    }
    {
        turn t;
        // The context points at these same tables, so it sees the lists go. The presses that
        // follow would otherwise earn 2560.
        t.d->free_lists = t.d->turn_lists = nullptr;
        t.press({MIVO_PSX_UP, 0, MIVO_PSX_CROSS, 0});
        mivo_turn_human_update(&t.ctx, 0);
        mivo_turn_practice_update(&t.ctx, 0);
        EXPECT_EQ(t.ctx.gauge[0], 10000) << "without match lists nothing is judged";
        mivo_ctx_init(&t.ctx, nullptr, nullptr);
        // The context has just been initialised again, this time without tables, so the confirm
        // has to be raised anew.
        t.ctx.gate = MIVO_BG_CONFIRM;
        t.ctx.ps[1].flags = MIVO_PF_MOVE_ARMED;
        mivo_turn_cpu_update(&t.ctx, 1);
        mivo_turn_human_update(&t.ctx, 0);
        EXPECT_EQ(t.ctx.ps[0].level, 6) << "without tables the rules still run (every threshold 0)";
    }
}
