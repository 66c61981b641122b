// The tutorial's step machine over a fake battle whose flags, gates and counts are scripted tick
// by tick: the lesson to the duel, the duel to its end with both secret notes, and the answers.
#include "battle/beat.h"
#include "battle/judge.h"
#include "frontend/tutorial.h"
#include "game/battle.h"
#include "util/input_codes.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

struct fake {
    std::unique_ptr<mivo_battle_state> b{new mivo_battle_state{}};
    std::vector<mivo_match_set> sets = std::vector<mivo_match_set>(64);
    mivo_tutorial t{};

    fake() {
        b->tutorial = MIVO_TUT_SOLO;
        b->running = true;
        b->phase = MIVO_PHASE_PLAY;
        b->rules = true;
        mivo_beat_start(&b->clock, 256);
        b->clock.start_tick = 500;  // beat 0 well after the start
        for (int i = 0; i < MIVO_LEVELS; i++) b->data.level_thresh[i] = (s16)(1000 * i);
        b->tut_level_pin = true;
        b->tut_attack_kept[0] = b->tut_attack_kept[1] = -1;
        b->tut_hud = MIVO_TUT_HUD_BAR;
        // Dancer 0 dodges (170) with CIRCLE (nibble 2) and attacks (110) with SQUARE (nibble 8).
        b->data.slot_mask[0] = 2, b->data.slot_mask[1] = 8;
        sets[0].slot[0] = {true, 1, {}};
        sets[0].slot[0].rec[0].code = MIVO_CODE_STEAL;
        sets[0].slot[1] = {true, 1, {}};
        sets[0].slot[1].rec[0].code = MIVO_CODE_ATTACK;
        b->data.free_lists = sets.data();
    }
    ~fake() { b->data.free_lists = nullptr; }

    // One battle tick with the human's flags, the gate bits and the opponent's flags.
    void tick(u16 fl = 0, u32 gate = 0, u16 opp = 0) {
        b->clock.tick++;
        b->ctx.ps[0].flags = fl;
        b->ctx.ps[1].flags = opp;
        b->ctx.gate = gate;
        if (gate & MIVO_BG_CONFIRM) b->ctx.beat_counter += 4;
        mivo_tutorial_tick(&t, b.get());
    }
    // Frames until the page is answered with the given press and has faded out; the events seen.
    std::vector<int> answer(u32 pressed, bool confirm) {
        std::vector<int> ev;
        int page = t.page;
        for (int i = 0; i < 40 && t.page == page && t.fade_dir >= 0; i++)
            if (int e = mivo_tutorial_frame(&t, b.get(), 1, pressed, confirm)) ev.push_back(e);
        for (int i = 0; i < 40 && t.page == page; i++)
            if (int e = mivo_tutorial_frame(&t, b.get(), 1, 0, false)) ev.push_back(e);
        return ev;
    }
};

const u32 C = MIVO_BG_CONFIRM;
const u32 MINE = C | (1u << 2);  // a confirm in the human's (side 0) turn

TEST(Tutorial, LessonRunsFromTheHudPageToTheDuel) {
    fake f;
    mivo_tutorial_start(&f.t, f.b.get(), 0x35);
    u32 open_at = 2 * mivo_beat_time(&f.b->clock, 0) - mivo_beat_time(&f.b->clock, 4);
    ASSERT_GT(open_at, 100u);
    while (f.t.page < 0 && f.b->clock.tick < 100000) f.tick();
    EXPECT_EQ(f.b->clock.tick, open_at);
    EXPECT_EQ(f.t.page, MIVO_TUT_PAGE_HUD);
    EXPECT_TRUE(f.t.cam_fixed && f.t.frozen && f.b->tut_banner_off);
    // Held battle: a tick with a page up does nothing.
    f.tick(MIVO_PF_SPECIAL_DONE);
    EXPECT_EQ(f.t.step, MIVO_TUT_S_FIRST);
    // Not taken at fade 7, taken at 8.
    for (int i = 0; i < 7; i++) EXPECT_EQ(mivo_tutorial_frame(&f.t, f.b.get(), 1, 0, true), MIVO_TUT_EV_NONE);
    EXPECT_EQ(f.t.fade_dir, 1);
    EXPECT_EQ(mivo_tutorial_frame(&f.t, f.b.get(), 1, 0, true), MIVO_TUT_EV_RELEASE);
    EXPECT_EQ(f.answer(0, false), (std::vector<int>{MIVO_TUT_EV_RESUME}));
    EXPECT_FALSE(f.t.frozen || f.b->tut_banner_off);

    f.tick();
    f.tick(MIVO_PF_SPECIAL_DONE);  // the freeze
    EXPECT_EQ(f.t.step, MIVO_TUT_S_FIRST_DUE);
    EXPECT_FALSE(f.b->tut_level_pin);
    EXPECT_EQ(f.b->ctx.gauge[0], 1500);
    EXPECT_EQ(f.b->tut_gauge_floor, 1000);
    f.tick(MIVO_PF_SPECIAL_DONE, C);
    EXPECT_EQ(f.t.page, MIVO_TUT_PAGE_FREEZE);
    // FREEZE leads to GAUGE, which shows the gauge part from a shade of 0.
    EXPECT_EQ(f.answer(0, true), (std::vector<int>{}));
    EXPECT_EQ(f.t.page, MIVO_TUT_PAGE_GAUGE);
    EXPECT_TRUE(f.b->tut_hud & MIVO_TUT_HUD_GAUGE);
    EXPECT_EQ(f.answer(0, true), (std::vector<int>{MIVO_TUT_EV_RELEASE, MIVO_TUT_EV_RESUME}));

    // S_SECOND: the 12-tick count restarts on a windup; every 6th confirm lifts the gauge.
    f.b->hud_count[0] = 2;
    for (int i = 0; i < 11; i++) f.tick();
    f.tick(MIVO_PF_WINDUP);
    EXPECT_EQ(f.t.step, MIVO_TUT_S_SECOND);
    f.b->ctx.ps[0].level = 2;
    for (int i = 0; i < 5; i++) f.tick(0, C);
    EXPECT_EQ(f.b->ctx.gauge[0], 1500);
    f.tick(0, C);
    EXPECT_EQ(f.b->ctx.gauge[0], 3500);
    EXPECT_EQ(f.t.page, MIVO_TUT_PAGE_NONE);
    for (int i = 0; i < 6; i++) f.tick();
    EXPECT_EQ(f.t.page, MIVO_TUT_PAGE_SECOND);
    EXPECT_EQ(f.b->tut_gauge_floor, 0);
    f.answer(0, true);

    // S_FREE: a miss before six tries is ignored; after six, the ATTACKS page 24 ticks later.
    for (int i = 0; i < 5; i++) f.tick(MIVO_PF_SCORED, C);
    f.tick(MIVO_PF_RESET);
    EXPECT_EQ(f.t.step, MIVO_TUT_S_FREE);
    f.tick(MIVO_PF_MOVE_ARMED, C);
    f.tick(MIVO_PF_RESET);
    EXPECT_EQ(f.t.step, MIVO_TUT_S_FREE_MISS);
    for (int i = 0; i < 23; i++) f.tick();
    EXPECT_EQ(f.t.page, MIVO_TUT_PAGE_NONE);
    f.tick();
    EXPECT_EQ(f.t.page, MIVO_TUT_PAGE_ATTACKS);
    EXPECT_TRUE(f.b->tut_hud & MIVO_TUT_HUD_STOCK);
    EXPECT_EQ(f.t.step, MIVO_TUT_S_PAGES);

    // ATTACKS -> ENEMY (the opponent shown, a sample prompt row) -> RESET -> DUEL.
    f.b->hud_count[0] = 2, f.b->hud_count[1] = 0;
    EXPECT_EQ(f.answer(0, true), (std::vector<int>{MIVO_TUT_EV_ENEMY}));
    EXPECT_EQ(f.t.page, MIVO_TUT_PAGE_ENEMY);
    EXPECT_TRUE((f.b->tut_hud & MIVO_TUT_HUD_ENEMY) && f.b->tut_prompts_show && f.t.cam_pair);
    EXPECT_EQ(f.b->hud_count[1], 1);
    EXPECT_EQ(f.b->hud[1][0].code, -1);
    EXPECT_EQ(f.answer(0, true), (std::vector<int>{}));
    EXPECT_EQ(f.t.page, MIVO_TUT_PAGE_RESET);
    EXPECT_EQ(f.answer(0, true), (std::vector<int>{MIVO_TUT_EV_DUEL}));
    // HUD shades rose back to full while the frames ran.
    EXPECT_EQ(f.b->tut_shade[MIVO_TUT_SHADE_ENEMY], 128);
}

TEST(Tutorial, AttackGateComesFromTheSeed) {
    for (u32 seed : {0u, 16u, 32u, 48u, 0xFFFFFFFFu}) {
        fake f;
        f.t.seed = seed;
        mivo_tutorial_duel(&f.t, f.b.get());
        EXPECT_EQ(f.t.attack_gate, 4 + (int)((seed / 16) % 3));
        EXPECT_EQ(f.t.seed, seed);
        EXPECT_TRUE(f.b->tut_free);
        EXPECT_EQ(f.t.step, MIVO_TUT_D_WAIT);
    }
}

TEST(Tutorial, DuelRunsToTheEndWithBothSecretNotes) {
    fake f;
    f.b->tutorial = MIVO_TUT_DUEL;
    f.t.seed = 16;  // attack_gate 5: the opponent is armed on the 4th confirm
    mivo_tutorial_duel(&f.t, f.b.get());
    f.b->tut_attack_off[0] = f.b->tut_attack_off[1] = true;
    for (int i = 0; i < 3; i++) f.tick(0, C);
    EXPECT_EQ(f.t.step, MIVO_TUT_D_WAIT);
    f.tick(0, C, MIVO_PF_WINDUP);  // the opponent busy: not yet
    EXPECT_EQ(f.t.step, MIVO_TUT_D_WAIT);
    f.tick();
    EXPECT_EQ(f.t.step, MIVO_TUT_D_ARMED);
    EXPECT_FALSE(f.b->tut_attack_off[1]);
    EXPECT_EQ(f.b->ctx.ps[1].energy, 2);
    EXPECT_TRUE(f.b->ctx.script_on[1] && f.b->ctx.script_code[1] == MIVO_CODE_ATTACK);

    f.tick(0, C);  // not queued: the command is given again
    EXPECT_TRUE(f.b->ctx.script_on[1]);
    f.tick(0, C, MIVO_PF_ATTACK_QUEUED);
    EXPECT_EQ(f.t.step, MIVO_TUT_D_DODGE_DUE);
    EXPECT_FALSE(f.b->ctx.script_on[1]);
    EXPECT_EQ(f.t.due_tick, mivo_beat_time(&f.b->clock, (u32)f.b->ctx.beat_counter + 3));
    while (f.t.page < 0 && f.b->clock.tick < f.t.due_tick + 2) f.tick();
    EXPECT_EQ(f.b->clock.tick, f.t.due_tick);
    EXPECT_EQ(f.t.page, MIVO_TUT_PAGE_DODGE);

    // The DODGE page ignores confirm and the attack button; CIRCLE answers and scripts 170.
    for (int i = 0; i < 15; i++) mivo_tutorial_frame(&f.t, f.b.get(), 1, MIVO_PAD_SQUARE, true);
    EXPECT_EQ(f.t.fade_dir, 0);
    EXPECT_EQ(mivo_tutorial_frame(&f.t, f.b.get(), 1, MIVO_PAD_CIRCLE, false), MIVO_TUT_EV_RELEASE);
    EXPECT_TRUE(f.b->ctx.script_on[0] && f.b->ctx.script_code[0] == MIVO_CODE_STEAL);
    f.answer(0, false);

    f.b->ctx.ps[1].energy = 1;
    f.tick(0, C);
    EXPECT_EQ(f.t.step, MIVO_TUT_D_ATTACK_DUE);
    EXPECT_FALSE(f.b->ctx.script_on[0]);
    EXPECT_TRUE(f.b->tut_attack_off[1] && !f.b->tut_attack_off[0]);
    EXPECT_EQ(f.b->tut_attack_kept[1], 1);
    // Due while winding up: postponed to the fourth beat of the next bar.
    while (f.b->clock.tick < f.t.due_tick - 1) f.tick();
    f.tick(MIVO_PF_WINDUP);
    EXPECT_EQ(f.t.page, MIVO_TUT_PAGE_NONE);
    s32 k = f.b->ctx.beat_counter;
    EXPECT_EQ(f.t.due_tick, mivo_beat_time(&f.b->clock, (u32)(k - k % 4 + 7)));
    while (f.t.page < 0 && f.b->clock.tick < f.t.due_tick + 2) f.tick();
    EXPECT_EQ(f.t.page, MIVO_TUT_PAGE_ATTACK);
    mivo_tutorial_frame(&f.t, f.b.get(), 8, 0, false);
    EXPECT_EQ(mivo_tutorial_frame(&f.t, f.b.get(), 1, MIVO_PAD_SQUARE, false), MIVO_TUT_EV_RELEASE);
    EXPECT_EQ(f.b->ctx.script_code[0], MIVO_CODE_ATTACK);
    f.answer(0, false);
    f.tick(MIVO_PF_ATTACK_QUEUED, C);
    EXPECT_EQ(f.t.step, MIVO_TUT_D_HIT);
    EXPECT_TRUE(f.b->ctx.script_on[1] && f.b->ctx.script_code[1] == -1);
    f.tick(0, C);
    EXPECT_EQ(f.t.step, MIVO_TUT_D_SOLO);
    EXPECT_TRUE(f.b->tut_free_release && f.b->tut_attack_off[0]);

    // Ten ticks of the human's turn: SOLO, locks lifted with the kept stocks back.
    for (int i = 0; i < 10; i++) f.tick(0, 1u << 2);
    EXPECT_EQ(f.t.page, MIVO_TUT_PAGE_SOLO);
    EXPECT_FALSE(f.b->tut_attack_off[0] || f.b->tut_attack_off[1]);
    EXPECT_EQ(f.b->ctx.ps[1].energy, 1);
    EXPECT_EQ(f.b->tut_attack_kept[0], -1);
    EXPECT_EQ(f.answer(0, true), (std::vector<int>{}));
    EXPECT_EQ(f.t.page, MIVO_TUT_PAGE_FINAL);
    EXPECT_EQ(f.answer(0, true), (std::vector<int>{MIVO_TUT_EV_RELEASE, MIVO_TUT_EV_RESUME}));
    EXPECT_EQ(f.t.step, MIVO_TUT_D_END);

    // Turns: one other bar shows nothing; three secret bars SECRET once; two SECRET_SHORT once.
    const u16 secret = MIVO_PF_SCORED | MIVO_PF_CHAIN_ACTIVE;
    auto turn = [&](std::vector<int> chains) {
        f.tick();  // the previous turn's end
        for (int ch : chains) {
            f.b->ctx.ps[0].chain_state = (u16)ch;
            f.tick(secret, MINE);
        }
        f.tick();
        int page = f.t.page;
        f.answer(0, true);
        return page;
    };
    EXPECT_EQ(turn({50, 51, 12}), MIVO_TUT_PAGE_NONE);
    EXPECT_EQ(turn({50, 59, 55}), MIVO_TUT_PAGE_SECRET);
    EXPECT_EQ(turn({50, 51, 52}), MIVO_TUT_PAGE_NONE);
    EXPECT_EQ(turn({50, 51}), MIVO_TUT_PAGE_SECRET_SHORT);
    EXPECT_EQ(turn({50, 51}), MIVO_TUT_PAGE_NONE);
}

TEST(Tutorial, WithoutTheDancersFaceButtonConfirmAnswers) {
    fake f;
    f.b->tutorial = MIVO_TUT_DUEL;
    f.b->data.free_lists = nullptr;  // no face for 170 nor 110
    EXPECT_EQ(mivo_tutorial_face(f.b.get(), MIVO_CODE_STEAL), 0);
    mivo_tutorial_start(&f.t, f.b.get(), 0);
    f.t.page = MIVO_TUT_PAGE_DODGE, f.t.need = MIVO_TUT_NEED_DODGE, f.t.fade = 15;
    EXPECT_EQ(mivo_tutorial_frame(&f.t, f.b.get(), 1, MIVO_PAD_CIRCLE, false), MIVO_TUT_EV_NONE);
    EXPECT_EQ(mivo_tutorial_frame(&f.t, f.b.get(), 1, 0, true), MIVO_TUT_EV_RELEASE);
    EXPECT_EQ(f.b->ctx.script_code[0], MIVO_CODE_STEAL);
    // Face pictures and the page order.
    EXPECT_EQ(mivo_tutorial_face_pad(1), (u32)MIVO_PAD_TRIANGLE);
    EXPECT_EQ(mivo_tutorial_face_pad(4), (u32)MIVO_PAD_CROSS);
    EXPECT_EQ(mivo_tutorial_face_pad(3), 0u);
    EXPECT_EQ(mivo_tutorial_page_after(MIVO_TUT_PAGE_SOLO), MIVO_TUT_PAGE_FINAL);
    EXPECT_EQ(mivo_tutorial_page_after(MIVO_TUT_PAGE_HUD), MIVO_TUT_PAGE_NONE);
    // A human side out of range is held to 0..1 and never indexes past the players.
    f.b->human = 9;
    f.t.page = MIVO_TUT_PAGE_ATTACK, f.t.need = MIVO_TUT_NEED_ATTACK, f.t.fade = 15, f.t.fade_dir = 0;
    EXPECT_EQ(mivo_tutorial_frame(&f.t, f.b.get(), 1, 0, true), MIVO_TUT_EV_RELEASE);
    EXPECT_EQ(f.b->ctx.script_code[1], MIVO_CODE_ATTACK);
    // Outside a tutorial battle nothing moves.
    f.b->tutorial = MIVO_TUT_NONE;
    EXPECT_EQ(mivo_tutorial_frame(&f.t, f.b.get(), 1, 0, true), MIVO_TUT_EV_NONE);
}

}  // namespace
