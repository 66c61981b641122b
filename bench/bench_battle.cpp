// The battle's rules: the worst judgement of a confirm tick (a press found at the far end of the
// 10-entry scan, then 10 slots x 32 records, each walking all 150 history entries without a
// match) in ns, rules ticks per second of a round of two CPU players, and the expected AI level
// of a weighted story over 256 orders (asked when free play starts) in us, and one effects step
// of both players with the look-ahead (an orbit and a star burst, started again when they
// end) in ns, and a whole battle tick of a story round (two dancers with clip sets, the rules
// judging a human and the CPU, effects kept running, placement) in ns. There is no peer library
// for these: the figures stand alone.
#include "battle/chart_fixture.h"
#include "battle/rules_round.h"
#include "model/anim.h"
#include "util/input_codes.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

namespace {

struct worst_case {
    std::unique_ptr<mivo_data> d = std::make_unique<mivo_data>();
    std::vector<mivo_match_set> lists = std::vector<mivo_match_set>(MIVO_DATA_DANCERS);
    mivo_battle_ctx ctx{};

    worst_case() {
        *d = {};
        // Every record: 23 ups then square. The history's ups complete the 23 at once and the
        // square never comes, so each record walks the whole window.
        mivo_match_set &set = lists[0];
        for (mivo_match_slot &slot : set.slot) {
            slot.present = true;
            slot.count = MIVO_MATCH_RECS;
            for (mivo_match_rec &rec : slot.rec) {
                rec.steps.len = MIVO_STEPS_MAX;
                for (int i = 0; i < MIVO_STEPS_MAX - 1; i++) rec.steps.step[i] = 0x10;
                rec.steps.step[MIVO_STEPS_MAX - 1] = 8;
                rec.code = 1;
            }
        }
        for (u8 &m : d->slot_mask) m = 0xF;
        d->free_lists = d->turn_lists = lists.data();
        mivo_ctx_init(&ctx, d.get(), nullptr);
        ctx.pad_match_param = MIVO_PAD_RING_LEN;
        ctx.gate = MIVO_BG_CONFIRM;
        for (int t = 0; t < MIVO_PAD_RING_LEN; t++) {
            bool press = t == MIVO_PAD_RING_LEN - 10;   // the scan's 10th entry back
            mivo_pad_push(&ctx.pad[0], (u16)((t & 1 ? MIVO_PSX_UP : 0) | (press ? MIVO_PSX_CROSS : 0)));
        }
    }
};

void BM_WorstConfirmJudgement(benchmark::State &state) {
    worst_case w;
    for (auto _ : state) {
        w.ctx.ps[0] = {};
        w.ctx.gauge[0] = 10000;
        mivo_turn_human_update(&w.ctx, 0);
        benchmark::DoNotOptimize(w.ctx.ps[0].flags);
    }
    if (!(w.ctx.ps[0].flags & MIVO_PF_MOVE_ARMED)) state.SkipWithError("the press was not found");
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_WorstConfirmJudgement)->Unit(benchmark::kNanosecond);

void BM_RulesTicksTwoCpus(benchmark::State &state) {
    content_builder().chart(0, 40, 64 * 24, 64, 4, {0x0010, 0x0110, 0x0010, 0x0210, 0x000C}).commit();
    worst_case w;   // tables with lists for dancer 0, plus moves and chain entries
    for (int m = 0; m < MIVO_MOVES; m++) w.d->move[m] = {20, 300, 0};
    for (int i = 0; i < MIVO_SET_MOVES; i++) w.d->set[0][i] = {10, 500, 0};
    for (int i = 0; i < MIVO_LEVELS; i++) w.d->level_thresh[i] = (s16)(i * 2000);
    static rules_round r;
    rules_round_start(&r, w.d.get(), 0, 12345, 0, 0, 60, ROUND_DEMO);
    u64 ticks = 0;
    for (auto _ : state) {
        if (r.ended) rules_round_start(&r, w.d.get(), 0, (u32)ticks, 0, 0, 60, ROUND_DEMO);
        rules_round_tick(&r, 0, 0);
        ticks++;
    }
    state.SetItemsProcessed((int64_t)ticks);
    state.counters["ticks_per_second"] = benchmark::Counter((double)ticks, benchmark::Counter::kIsRate);
    mivo_content_unload();
}
BENCHMARK(BM_RulesTicksTwoCpus);

// Four full ladder rows of twelve dancers among 14, the boss last in row 0.
void BM_StoryLevelWeighted256(benchmark::State &state) {
    mivo_data d{};
    for (int r = 0; r < MIVO_LADDER_ROWS_DRAWN; r++) {
        d.ladder_len[r] = MIVO_LADDER_LEN;
        for (int c = 0; c < MIVO_LADDER_LEN; c++) d.ladder[r][c] = (u8)((c * (r + 1) + r) % 13);
        d.ladder[r][MIVO_LADDER_LEN - 1] = 13;
    }
    f32 place[MIVO_DATA_DANCERS];
    for (int i = 0; i < MIVO_DATA_DANCERS; i++) place[i] = (f32)(i % 13);
    int dancer = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(mivo_ladder_story_level_weighted(&d, 1, dancer, 30000, place, 3.0f, 256));
        dancer = (dancer + 1) % 13;
    }
}
BENCHMARK(BM_StoryLevelWeighted256)->Unit(benchmark::kMicrosecond);

void BM_FxStepBothPlayers(benchmark::State &state) {
    auto b = std::make_unique<mivo_battle_state>();
    *b = {};
    mivo_rng_seed(&b->ctx.rng, 7);
    for (int p = 0; p < 2; p++) {
        b->dancer[p].pos[0] = p ? 784 : -784;
        b->dancer[p].pos_prev[0] = b->dancer[p].pos[0] - 6;
        b->dancer[p].scale = 128;
    }
    const int kinds[2] = {MIVO_FX_ORBIT, MIVO_FX_BURST_STARS};
    for (auto _ : state) {
        for (int p = 0; p < 2; p++)
            if (!mivo_fx_active(&b->fx[p])) mivo_battle_fx_start(b.get(), p, kinds[p]);
        mivo_battle_fx_step(b.get());   // this step and the next one's look-ahead
        benchmark::DoNotOptimize(b->fx_sprite_count[0] + b->fx_next_count[1]);
    }
}
BENCHMARK(BM_FxStepBothPlayers)->Unit(benchmark::kNanosecond);

// A story round on stage 0: a 128-beat chart of free and turn sections, a clip map onto 72 clips
// of 10..40 keys with sync frames and a walking root, rule tables in which every dancer enters
// move 1 with a cross; the human presses it on every fourth beat, the CPU plays at level 60 and
// both dancers keep an effect running. The round starts again when it is done.
void BM_BattleTickStoryRound(benchmark::State &state) {
    content_builder cb;
    cb.chart(0, 40, 128 * 24, 128, 4, {0x0010, 0x0110, 0x0010, 0x0210, 0x0010, 0x0110, 0x0010, 0x0210});
    mivo_moves_def &m = cb.ct->moves;
    m.present = true;
    memset(m.state, 255, sizeof m.state);
    memset(m.pair_a, 255, sizeof m.pair_a);
    memset(m.pair_b, 255, sizeof m.pair_b);
    for (int i = 0; i < MIVO_MOVE_COMMANDS; i++) m.command[i] = (u8)(i + 1);
    for (int i = 0; i < 9; i++) m.solo[i] = (u8)(40 + i);
    for (int i = 0; i < 80; i++) m.state[i] = (u8)(50 + i % 20);
    m.state[ANIM_WAIT - 100] = MIVO_CLIP_WAIT;
    cb.commit();
    auto anim = std::make_unique<mivo_anim>();
    std::vector<s32> root(40);
    for (int k = 0; k < 40; k++) root[k] = k * 37 % 900;
    mivo_channel ch[3] = {{0, root.data(), 40}, {0, root.data(), 40}, {0, root.data(), 40}};
    anim->clip_count = 72;
    for (int i = 0; i < 72; i++) {
        mivo_clip &c = anim->clips[i];
        c.keyframes = (u16)(10 + i % 31);
        c.rate = (u8)(1 + i % 2);
        c.nsync = i % 3 ? 0 : 3;
        c.sync[0] = (u16)(c.keyframes / 3);
        c.sync[1] = (u16)(2 * c.keyframes / 3);
        c.channels = ch;
        c.nchannels = 3;
    }
    auto t = std::make_unique<mivo_data>();
    *t = {};
    std::vector<mivo_match_set> lists(2 * MIVO_DATA_DANCERS);
    for (int k = 0; k < MIVO_DATA_DANCERS; k++)
        for (int l = 0; l < 2; l++) {
            mivo_match_slot &slot = lists[k + l * MIVO_DATA_DANCERS].slot[0];
            slot.present = true;
            slot.count = 1;
            slot.rec[0].steps.len = 1;
            slot.rec[0].steps.step[0] = 4;
            slot.rec[0].code = l ? 50 : 1;
        }
    for (int i = 0; i < MIVO_LEVELS; i++) t->level_thresh[i] = (s16)(i * 600);
    t->slot_mask[0] = 4;
    for (mivo_move_entry &e : t->move) e = {40, 700, 0};
    for (int k = 0; k < MIVO_DATA_DANCERS; k++) {
        for (mivo_move_entry &e : t->set[k]) e = {40, 900, 0};
        for (int i = 0; i < 8; i++) t->idle_anim[k][i] = (s8)(3 + i);
        t->attack_anim[k][0] = 110;
        t->attack_anim[k][1] = MIVO_FX_BURST_STARS;
    }
    auto b = std::make_unique<mivo_battle_state>();
    memset((void *)b.get(), 0, sizeof *b);
    mivo_battle_start(b.get(), nullptr, 7, 2, 1, 0);
    b->data = *t;
    b->data.free_lists = lists.data();
    b->data.turn_lists = lists.data() + MIVO_DATA_DANCERS;
    b->rules = true;
    mivo_battle_restart(b.get());
    mivo_battle_set_ai_level(b.get(), 60);
    mivo_battle_bind_anims(b.get(), anim.get(), anim.get());
    const int kinds[2] = {MIVO_FX_ORBIT, MIVO_FX_BURST_STARS};
    u64 ticks = 0;
    for (auto _ : state) {
        if (b->phase == MIVO_PHASE_DONE) {
            mivo_battle_restart(b.get());
            mivo_battle_bind_anims(b.get(), anim.get(), anim.get());
        }
        u32 tick = b->clock.tick + 1;
        bool press = false;
        for (u32 k = b->clock.phase; k < b->clock.phase + 2 && !press; k++)
            press = k % 4 == 3 && tick >= mivo_beat_time(&b->clock, k) && tick < mivo_beat_time(&b->clock, k) + 2;
        mivo_battle_set_pad(b.get(), press ? (u32)MIVO_PAD_CROSS : 0u);
        for (int p = 0; p < 2; p++)
            if (!mivo_fx_active(&b->fx[p])) mivo_battle_fx_start(b.get(), p, kinds[p]);
        mivo_battle_tick(b.get());
        b->music_ended = b->fin_state == 5;
        ticks++;
        benchmark::DoNotOptimize(b->dancer[0].pos[0] + b->dancer[1].pos[0]);
    }
    state.counters["ticks_per_s"] = benchmark::Counter((double)ticks, benchmark::Counter::kIsRate);
    b->anim[0] = b->anim[1] = nullptr;
    b->data.free_lists = b->data.turn_lists = nullptr;
    b->rules = false;
    mivo_content_unload();
}
BENCHMARK(BM_BattleTickStoryRound)->Unit(benchmark::kNanosecond);

}  // namespace
