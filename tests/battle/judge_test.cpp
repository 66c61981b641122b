// The rules context: the generator, the move tree, scoring out of and in a player's own turn
// with its refusals and combo events, the overtaking event (own turn only), the dancer
// commands, attacks crossing over, steals, the event cap, and the mended faults (wide sums
// stored wrapping, dancer ids outside 0..63).
#include "battle/judge.h"

#include "battle/judge_internal.h"
#include "game/region.h"

#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <string>
#include <vector>

namespace {

// A context over tables where move m scores 100 x m and adds m gauge units, and chain entry i
// of every dancer scores 1000 + i; dancer 0's miss clips are 40..47, dancer 9's 90..97.
struct judged {
    // Tests change these tables after the constructor has run and expect the next scoring call to
    // see the change.
    std::unique_ptr<mivo_data> data = std::make_unique<mivo_data>();
    mivo_beat_clock clock{};
    mivo_battle_ctx ctx{};

    judged() {
        mivo_data &d = *data;
        d = {};
        for (int m = 0; m < MIVO_MOVES; m++) d.move[m] = {(s16)m, (s16)(100 * m), 0};
        for (int k = 0; k < MIVO_DATA_DANCERS; k++)
            for (int i = 0; i < MIVO_SET_MOVES; i++) d.set[k][i] = {1, (s16)(1000 + i), 0};
        // The two dancers' ranges lie apart, so a clip number alone tells whose table was read.
        for (int i = 0; i < 8; i++) d.idle_anim[0][i] = (s8)(40 + i), d.idle_anim[9][i] = (s8)(90 + i);
        for (int i = 0; i < MIVO_COMBO_EFFECTS; i++) d.combo_effect[i] = (u16)(200 + i);
        // Each pair is the attack clip and its effect. Dancer 9's 119 and 3 come back in the steal
        // test as the victim's clip and the event's argument.
        d.attack_anim[0][0] = 111, d.attack_anim[0][1] = 0xFF;
        d.attack_anim[9][0] = 119, d.attack_anim[9][1] = 3;
        // Level i begins at 1000 x i: a gauge of 2500 is level 2, and only a negative gauge lies
        // below them all.
        for (int i = 0; i < MIVO_LEVELS; i++) d.level_thresh[i] = (s16)(i * 1000);
        mivo_chart_header h{0, 4000, 400, 0};   // 10 ticks a beat
        mivo_beat_start_stage(&clock, &h);
        mivo_ctx_init(&ctx, data.get(), &clock);
        ctx.moveset[0] = 0, ctx.moveset[1] = 9;
        ctx.beat_countdown = 16;
    }
    // Touches the one bit and keeps the rest of the gate, which also carries the turn code.
    void on_confirm(bool on) { ctx.gate = on ? (ctx.gate | MIVO_BG_CONFIRM) : (ctx.gate & ~MIVO_BG_CONFIRM); }
    // Writes each event as type:player:arg and empties the queue, so the next call reports only
    // what came later. Tests also call it just to drop events they don't check.
    std::string events() {
        std::string s;
        for (int i = 0; i < ctx.ev_count; i++)
            s += std::to_string(ctx.ev[i].type) + ":" + std::to_string(ctx.ev[i].player) + ":" +
                 std::to_string(ctx.ev[i].arg) + " ";
        ctx.ev_count = 0;
        return s;
    }
};

}  // namespace

TEST(Rules, GeneratorAndMoveTree) {
    mivo_rng r;
    // These are the first values of the C standard's sample rand() seeded with 1: 1 x 1103515245 +
    // 12345 = 1103527590, and shifting that right by 16 bits gives 16838.
    mivo_rng_seed(&r, 1);
    EXPECT_EQ(mivo_rand(&r), 16838);
    EXPECT_EQ(mivo_rand(&r), 5758);
    mivo_rng_seed(&r, 0);
    EXPECT_EQ(r.state, 0u) << "stored as given";
    // info holds the row, counted from 0, in its high byte and the level needed in its low byte:
    // 0x606 is row 6, level 6. child is the left child, the move plus its row plus 1 (22 + 6 + 1 =
    // 29), and the right child is one higher. -10 means no child, -1 no such move.
    struct { int m, child, info; } cases[] = {
        {1, 2, 0x000}, {2, 4, 0x101}, {3, 5, 0x100}, {6, 9, 0x200}, {21, 27, 0x500},
        {22, 29, 0x606}, {28, 35, 0x600}, {29, -10, 0x706}, {35, -10, 0x700}, {36, -10, 0x6FF},
        {0, -10, -1}, {37, -10, -1},
    };
    for (auto c : cases) {
        EXPECT_EQ(mivo_move_row_index(c.m), c.child) << c.m;
        EXPECT_EQ(mivo_move_level_info(c.m), c.info) << c.m;
    }
    EXPECT_EQ(mivo_move_level_info(29) & 0xFF, 6) << "the first special needs level 6";
    EXPECT_EQ(mivo_move_level_info(35) & 0xFF, 0);
}

TEST(Rules, AttacksAndTheirRefusals) {
    // The region is global and decides how a refusal ends, so the test sets it rather than relying
    // on what ran before.
    mivo_region_set(MIVO_REGION_PAL);
    judged j;
    j.on_confirm(true);
    j.ctx.ps[0].last_move = 5;
    mivo_score_move_result(&j.ctx, 0, 112);
    EXPECT_EQ(j.ctx.ps[0].flags & (MIVO_PF_RESET | MIVO_PF_REJECTED), MIVO_PF_RESET) << "no stock: reset only";
    EXPECT_EQ(j.ctx.ps[0].last_move, 0);
    // With stock in hand, 4 beats are still too few and the attack is refused; 5 are enough
    // further down. The refusals must leave the energy alone, since it is not refilled before the
    // attack that spends it.
    j.ctx.ps[0].energy = 3;
    j.ctx.beat_countdown = 4;
    j.ctx.ps[0].flags = 0;
    mivo_score_move_result(&j.ctx, 0, 112);
    EXPECT_EQ(j.ctx.ps[0].flags, MIVO_PF_RESET | MIVO_PF_REJECTED | MIVO_PF_MOVE_ARMED) << "PAL arms the move";
    EXPECT_EQ(j.ctx.cmd[0].anim, MIVO_CLIP_REFUSED);
    mivo_region_set(MIVO_REGION_JA);
    j.ctx.ps[0].flags = 0;
    mivo_score_move_result(&j.ctx, 0, 112);
    EXPECT_EQ(j.ctx.ps[0].flags, MIVO_PF_RESET | MIVO_PF_REJECTED) << "the Japanese edition does not";
    EXPECT_EQ(j.ctx.cmd[0].anim, 0) << "unarmed: the neutral dance";
    // Back to PAL for the rest of the run. The checks above are EXPECTs, which carry on after a
    // failure, so this line is still reached.
    mivo_region_set(MIVO_REGION_PAL);
    j.ctx.beat_countdown = 5;
    mivo_score_move_result(&j.ctx, 0, 112);
    EXPECT_EQ(j.ctx.ps[0].energy, 0);
    EXPECT_EQ(j.ctx.ps[0].countdown, 3);
    EXPECT_TRUE(j.ctx.ps[0].flags & MIVO_PF_ATTACK_QUEUED);
    EXPECT_EQ(j.ctx.ps[0].last_move, 112) << "only 110 and 170 leave the last move";
}

TEST(Rules, CombosOutOfTurn) {
    judged j;
    j.on_confirm(true);
    // Set by hand to the highest level a move asks for, so that the level refuses nothing until it
    // is put to 0 at the end.
    j.ctx.ps[0].level = 6;
    mivo_score_move_result(&j.ctx, 0, 1);
    EXPECT_EQ(j.ctx.score[0], 100) << "after a reset: multiplier 1";
    EXPECT_EQ(j.ctx.ps[0].combo, 0);
    EXPECT_EQ(j.ctx.cmd[0].anim, 1);
    EXPECT_EQ(j.ctx.cmd[0].tick_off, mivo_ctx_ticks_to_beat(&j.ctx, 3));
    mivo_score_move_result(&j.ctx, 0, 3);
    EXPECT_EQ(j.ctx.ps[0].combo, 1) << "the right child";
    // A move's gauge units count 256 each and are multiplied by combo / 2 + 1 in whole numbers. At
    // combo 1 that is still 1, so move 3 adds 768 to the 256 of move 1.
    EXPECT_EQ(j.ctx.gauge[0], 1 * 256 + 3 * 256);
    // A combo of 7 pushes COMBO_EXPR 8, HEAT and a REACTION, in that order.
    j.ctx.ps[0].combo = 6, j.ctx.ps[0].last_move = 3;
    j.events();
    mivo_score_move_result(&j.ctx, 0, 6);
    EXPECT_EQ(j.events(), "3:0:8 4:0:0 1:0:200 ") << "the reaction of the level move 6 needs, 0";
    // A special after row 7 needs 5 beats left in the section.
    j.ctx.ps[0].last_move = 22, j.ctx.ps[0].combo = 0, j.ctx.beat_countdown = 4;
    mivo_score_move_result(&j.ctx, 0, 29);
    EXPECT_TRUE(j.ctx.ps[0].flags & MIVO_PF_REJECTED);
    // The state is put back so that the two tries differ only in the beats left, 4 against 5.
    j.ctx.ps[0].flags = 0, j.ctx.ps[0].last_move = 22, j.ctx.beat_countdown = 5;
    mivo_score_move_result(&j.ctx, 0, 29);
    EXPECT_TRUE(j.ctx.ps[0].flags & MIVO_PF_SPECIAL_DONE);
    EXPECT_EQ(j.ctx.cmd[0].tick_off, mivo_ctx_ticks_to_beat(&j.ctx, 7)) << "a special lasts two bars";
    EXPECT_EQ(j.events(), "5:0:0 ");
    j.ctx.ps[0].level = 0;
    j.ctx.ps[0].flags = 0, j.ctx.ps[0].last_move = 0;
    mivo_score_move_result(&j.ctx, 0, 2);
    EXPECT_EQ(j.ctx.ps[0].flags, MIVO_PF_RESET) << "move 2 needs level 1";
}

TEST(Rules, MissClipsAndBlendLimits) {
    judged j;
    j.on_confirm(true);
    // An armed move with no code (-1) is a miss. The clip is one of eight, so the check below is a
    // bound, not a number.
    j.ctx.ps[1].flags = MIVO_PF_MOVE_ARMED;
    mivo_score_move_result(&j.ctx, 1, -1);
    EXPECT_GE(j.ctx.cmd[1].anim, 90) << "dancer 9's miss clip";
    EXPECT_EQ(j.ctx.cmd[1].mask, (u32)MIVO_BLEND_MISS);
    EXPECT_TRUE(j.ctx.ps[1].flags & MIVO_PF_HOLD_CLIP);
    // Without the confirm bit no new clip is chosen: a start still pending stays with a different
    // blend mask, and once the command is no longer valid the start is dropped.
    j.on_confirm(false);
    mivo_score_move_result(&j.ctx, 1, -1);
    EXPECT_TRUE(j.ctx.cmd[1].start) << "the pending start keeps its clip";
    EXPECT_EQ(j.ctx.cmd[1].mask, (u32)MIVO_BLEND_HELD);
    j.ctx.cmd[1].valid = false;
    mivo_score_move_result(&j.ctx, 1, -1);
    EXPECT_FALSE(j.ctx.cmd[1].start);
    // A dancer id outside 0..63 reads dancer 0's tables.
    j.ctx.moveset[1] = 200;
    j.on_confirm(true);
    mivo_score_move_result(&j.ctx, 1, -1);
    EXPECT_LT(j.ctx.cmd[1].anim, 48);
    EXPECT_GE(j.ctx.cmd[1].anim, 40);
}

TEST(Rules, ChainsInTheOwnTurn) {
    judged j;
    j.on_confirm(true);
    // The room is the countdown plus 3, and it picks the clip: 16 gives the code plus 2 (60 plays
    // 62), 9 gives the code plus 1 (50 plays 51).
    j.ctx.beat_countdown = 13;   // room 16: the long clip
    mivo_score_active_turn(&j.ctx, 0, 60);
    EXPECT_EQ(j.ctx.cmd[0].anim, 62);
    EXPECT_EQ(j.ctx.ps[0].last_move, 62);
    EXPECT_EQ(j.ctx.score[0], 1004);
    mivo_score_active_turn(&j.ctx, 0, 61);
    mivo_score_active_turn(&j.ctx, 0, 62);
    j.events();
    mivo_score_active_turn(&j.ctx, 0, 63);
    EXPECT_EQ(j.ctx.ps[0].combo, 3);
    // The reaction comes first here, while for a combo out of turn it comes last. Its 206 is entry
    // 6 of the effect table.
    EXPECT_EQ(j.events(), "1:0:206 3:0:8 4:0:0 ");
    // The combos are 0, 1, 2 and 3, and a combo of 0 still scores once, so the multipliers are 1,
    // 1, 2 and 3.
    EXPECT_EQ(j.ctx.score[0], 1004 + 1005 + 2 * 1006 + 3 * 1007);
    mivo_score_active_turn(&j.ctx, 0, 70);
    EXPECT_EQ(j.ctx.ps[0].flags & MIVO_PF_RESET, MIVO_PF_RESET) << "a chain step out of order";
    j.ctx.beat_countdown = 6;   // room 9: the middle clip
    mivo_score_active_turn(&j.ctx, 0, 50);
    EXPECT_EQ(j.ctx.cmd[0].anim, 51);
    EXPECT_EQ(j.ctx.cmd[0].tick_off, mivo_ctx_ticks_to_beat(&j.ctx, 7));
}

TEST(Rules, OnlyChainsOfTheOwnTurnAnnounceOvertaking) {
    // Player 0 has 100 against 300; each code below carries it past 300.
    struct {
        const char *what;
        bool own_turn;
        u16 last_move;
        int code;
        const char *events;
    } cases[] = {
        {"a plain move out of turn", false, 0, 5, ""},
        {"a special move out of turn", false, 22, 29, "5:0:0 "},
        {"a chain's first step in the own turn", true, 0, 60, "2:0:0 "},
    };
    for (auto c : cases) {
        judged j;
        j.on_confirm(true);
        j.ctx.ps[0].level = 6, j.ctx.ps[0].last_move = c.last_move;
        j.ctx.score[0] = 100, j.ctx.score[1] = 300;
        if (c.own_turn)
            mivo_score_active_turn(&j.ctx, 0, c.code);
        else
            mivo_score_move_result(&j.ctx, 0, c.code);
        // Proves that the lead really changed, so a missing event 2 means it was withheld, not
        // that nobody was overtaken. Code 5, for one, takes 100 to 600.
        EXPECT_GT(j.ctx.score[0], 300) << c.what;
        EXPECT_EQ(j.events(), c.events) << c.what;
    }
}

TEST(Rules, WideSumsWrapInsteadOfOverflowing) {
    // A combo without end (the looping tutorial) times a mod's large move values.
    judged j;
    j.data->move[2] = {32767, 32767, 0};
    j.ctx.ps[0] = {1, 32000, 0, 0, 0, 0, 2, 6, 0};   // 2 is move 1's left child: combo 32001
    // Five below the limit, so even a small gain would overflow a signed sum.
    j.ctx.score[0] = INT_MAX - 5;
    j.ctx.gauge[0] = INT_MAX - 5;
    mivo_score_move_result(&j.ctx, 0, 2);
    EXPECT_EQ(j.ctx.ps[0].combo, 32001);
    // The product, 1048576767, fits in 32 bits but the sum, 3196060409, does not; stored wrapping
    // it is -1098906887. For the gauge the product alone is already too wide, so it has to be
    // formed in 64 bits.
    EXPECT_EQ(j.ctx.score[0], (s32)(u32)((u64)(INT_MAX - 5) + (u64)32767 * 32001));
    EXPECT_EQ(j.ctx.gauge[0], (s32)(u32)((u64)(INT_MAX - 5) + (u64)32767 * (32001 / 2 + 1) * 256));
}

TEST(Rules, AttacksLandCrossingOverAndStealsTakeFourFifths) {
    judged j;
    j.on_confirm(true);
    // Different countdowns and dancer ids on each side show that the two attacks change places.
    // Moving one before the other was read would leave both players with the same values.
    j.ctx.ps[0].flags = MIVO_PF_ATTACK_QUEUED, j.ctx.ps[0].countdown = 3, j.ctx.ps[0].attack_param = 0;
    j.ctx.ps[1].flags = MIVO_PF_ATTACK_QUEUED, j.ctx.ps[1].countdown = 2, j.ctx.ps[1].attack_param = 9;
    mivo_attack_promote(&j.ctx);
    EXPECT_EQ(j.ctx.ps[0].attack_param, 9);
    EXPECT_EQ(j.ctx.ps[0].countdown, 2);
    EXPECT_EQ(j.ctx.ps[1].attack_param, 0);
    EXPECT_EQ(j.ctx.ps[1].countdown, 3);
    EXPECT_EQ(j.ctx.ps[0].flags, MIVO_PF_STEAL_PENDING);
    judged s;
    s.on_confirm(true);
    s.ctx.self_attack = true;
    // Only player 1 has an attack queued, and with self_attack it lands on player 1 instead of
    // crossing over.
    s.ctx.ps[1].flags = MIVO_PF_ATTACK_QUEUED, s.ctx.ps[1].attack_param = 9;
    mivo_attack_promote(&s.ctx);
    EXPECT_EQ(s.ctx.ps[1].flags, MIVO_PF_STEAL_PENDING) << "self_attack";
    EXPECT_EQ(s.ctx.ps[0].flags, 0);
    // The victim's clip is the attacker's attack clip, with its effect.
    mivo_score_move_result(&s.ctx, 1, -1);
    EXPECT_EQ(s.ctx.cmd[1].anim, 119);
    EXPECT_EQ(s.events(), "3:1:3 ");
    // The flagged player is the one who loses. Four fifths are rounded down: 25600 gives up 20480,
    // 2 gives up 1, and 1 gives up nothing. When both are flagged, both amounts come from the
    // gauges as they stood before: 800 one way and 1600 the other.
    struct { s32 g0, g1; bool p0, p1; s32 w0, w1; } cases[] = {
        {25600, 0, true, false, 5120, 20480},
        {1, 100, true, false, 1, 100},
        {1000, 2000, true, true, 1000 - 800 + 1600, 2000 + 800 - 1600},
        {0, 2, false, true, 1, 1},
    };
    for (auto c : cases) {
        judged t;
        t.ctx.gauge[0] = c.g0, t.ctx.gauge[1] = c.g1;
        t.ctx.ps[0].flags = c.p0 ? MIVO_PF_STEAL_PENDING : 0;
        t.ctx.ps[1].flags = c.p1 ? MIVO_PF_STEAL_PENDING : 0;
        mivo_steal_transfer(&t.ctx);
        EXPECT_EQ(t.ctx.gauge[0], c.w0) << c.g0 << " " << c.g1;
        EXPECT_EQ(t.ctx.gauge[1], c.w1) << c.g0 << " " << c.g1;
        // The flags go even when the amount rounds to nothing, so a steal is settled once.
        EXPECT_EQ(t.ctx.ps[0].flags | t.ctx.ps[1].flags, 0);
    }
}

TEST(Rules, EventsLeadCuesAndHousekeeping) {
    judged j;
    for (int i = 0; i < 40; i++) mivo_ctx_event(&j.ctx, MIVO_EV_HEAT, 0, i);
    EXPECT_EQ(j.ctx.ev_count, MIVO_EVENTS_MAX) << "the 33rd event is dropped";
    // The last slot holds the 32nd push: a full queue keeps its oldest events and does not
    // overwrite them.
    EXPECT_EQ(j.ctx.ev[31].arg, 31);
    j.ctx.ev_count = 0;
    // The turn code sits in the gate from bit 2 up, and the event reports it in the player's
    // place. Its argument is 1 only when player 1 is strictly ahead; the tie at 10 gives 0.
    j.ctx.gate = MIVO_BG_CODE_EDGE | 2 << 2;
    j.ctx.score[0] = 10, j.ctx.score[1] = 10;
    mivo_attack_promote(&j.ctx);
    j.ctx.score[1] = 11;
    mivo_attack_promote(&j.ctx);
    j.ctx.gate = MIVO_BG_CODE_EDGE | 3 << 2;   // a turn code 3 has nobody to lead
    mivo_attack_promote(&j.ctx);
    EXPECT_EQ(j.events(), "6:2:0 6:2:1 6:3:0 ");
    // All flag bits are set, so the check shows both the four that are cleared and that the others
    // stay.
    j.ctx.ps[0] = {7, 3, 0xFFFF, 61, 0, 0, 2, 0, 0};
    mivo_beat_housekeeping(&j.ctx, 0);
    EXPECT_EQ(j.ctx.ps[0].flags, 0xFFFF & ~(MIVO_PF_RESET | MIVO_PF_SCORED | MIVO_PF_REJECTED | MIVO_PF_CHAIN_ACTIVE));
    EXPECT_EQ(j.ctx.ps[0].combo, 0);
    j.ctx.gauge[0] = 2500;
    mivo_refresh_level(&j.ctx, 0);
    EXPECT_EQ(j.ctx.ps[0].level, 2);
    j.ctx.gauge[0] = -5;
    mivo_refresh_level(&j.ctx, 0);
    EXPECT_EQ(j.ctx.ps[0].level, 2) << "below every threshold: unchanged";
    EXPECT_EQ(mivo_ctx_match_param(&j.clock), 35) << "beat 3 + half a beat";
}

TEST(Rules, PressScanFindsTheNewestPressAndItsTimingError) {
    judged j;
    static mivo_match_set set{};
    j.data->slot_mask[0] = 4;
    set.slot[0].present = true, set.slot[0].count = 1;
    set.slot[0].rec[0].steps.len = 2, set.slot[0].rec[0].steps.step[0] = 0x10, set.slot[0].rec[0].steps.step[1] = 4;
    set.slot[0].rec[0].code = 12;
    auto run = [&](int press_back, int skip) {
        // Each case gets a fresh history, and 99 marks a timing error that was never written.
        mivo_pad_history_init(&j.ctx.pad[0]);
        j.ctx.ps[0].flags = 0, j.ctx.ps[0].timing_err = 99;
        // t is the age of a sample and the oldest is pushed first, so the cross ends up press_back
        // samples before the newest, with up 8 samples before it.
        for (int t = 40; t >= 0; t--)
            mivo_pad_push(&j.ctx.pad[0], t == press_back + 8 ? MIVO_PSX_UP : t == press_back ? MIVO_PSX_CROSS : 0);
        j.ctx.pad_scan_skip = skip;
        return battle::scan_press(&j.ctx, 0, &set);
    };
    // The age that counts is back minus skip. Ages 0 to 9 are found, and the error is the distance
    // from 5: 12 with skip 3 is age 9, error 4. Age 10 is too old, and 2 with skip 3 is too new.
    struct { int back, skip, code, err; bool armed; } cases[] = {
        {5, 0, 12, 0, true}, {6, 0, 12, 1, true}, {0, 0, 12, 5, true}, {9, 0, 12, 4, true},
        {10, 0, -1, 99, false}, {12, 3, 12, 4, true}, {2, 3, -1, 99, false},
    };
    for (auto c : cases) {
        EXPECT_EQ(run(c.back, c.skip), c.code) << c.back << " skip " << c.skip;
        EXPECT_EQ(j.ctx.ps[0].timing_err, c.err) << c.back;
        EXPECT_EQ(!!(j.ctx.ps[0].flags & MIVO_PF_MOVE_ARMED), c.armed) << c.back;
    }
    // With no frames to scan, even the press that had no timing error is not found.
    j.ctx.pad_scan_frames = 0;
    EXPECT_EQ(run(5, 0), -1);
}
