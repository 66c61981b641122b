// Whole rounds through the battle tick: the story win with the fever finale, the lost round's
// continue (running out, retried, asked), a versus tie, practice level-ups, the endless solo
// tutorial, each traced tick by tick and checked against the Python transcription of the round
// (tick_reference.py over rules_reference.py); the dancers' clip timing, fades, pairs, sync
// frames and placement; and hostile rounds (no stage, missing or empty clips, stray pad bits,
// a forced end in every phase).
#include "battle/battle_sim.h"
#include "battle/oracle_lines.h"
#include "util/input_codes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <sstream>

namespace {

// Every bar's move entered so that its cross lands on the bar's fourth beat: a lone cross, or
// the path from its start again every eight bars.
void presses_on_beats(const mivo_battle_state *b, sim_scenario &sc, bool path) {
    sc.pad0.assign(sc.ticks, 0);
    for (u32 bar = 0; bar * 4 + 3 < b->clock.beats + (b->clock.loop ? 400 : 0); bar++) {
        s64 target = mivo_beat_time(&b->clock, bar * 4 + 3);
        int i = path ? (int)(bar % 8) : 0;
        for (int j = 0; j < PATH_LEN[i]; j++) {
            s64 at = target - 3 * (PATH_LEN[i] - 1 - j);
            for (s64 t = at; t < at + 2; t++)
                if (t >= 1 && t - 1 < (s64)sc.ticks) sc.pad0[t - 1] |= rules_step_pad(PATH_STEPS[i][j]);
        }
    }
}

void human_presses(const mivo_battle_state *b, sim_scenario &sc) { presses_on_beats(b, sc, false); }
void human_path(const mivo_battle_state *b, sim_scenario &sc) { presses_on_beats(b, sc, true); }

// From the tick the countdown starts, the given pad for two ticks every 40 ticks.
struct press_in_countdown {
    u32 bits;
    void operator()(const mivo_battle_state *, sim_scenario &sc) const {
        sc.pad0.assign(sc.ticks, 0);
        for (u32 i = 1900; i + 1 < sc.ticks; i += 40) sc.pad0[i] = sc.pad0[i + 1] = bits;
    }
};

// A tick inside the perfect story win's song end: after its last judged bar, before its result.
constexpr u32 CROSS_HELD_FROM = 1600;

struct named_scenario {
    const char *name;
    sim_scenario sc;
};

std::vector<named_scenario> scenarios() {
    std::vector<named_scenario> v;
    sim_scenario s;
    s.ticks = 4000;
    s.plan = human_presses;
    v.push_back({"perfect story win with the finale", s});
    s.plan = nullptr;
    v.push_back({"no input: the countdown runs out", s});
    s.plan = press_in_countdown{MIVO_PAD_START};
    v.push_back({"start in the countdown", s});
    s.plan = press_in_countdown{MIVO_PAD_CROSS};
    v.push_back({"cross in the countdown", s});
    s.plan = nullptr;
    s.loss_prompt = true;
    s.ticks = 2200;
    v.push_back({"the loss prompt waits", s});
    s = {};
    s.mode = SIM_VERSUS;
    s.ticks = 2600;
    v.push_back({"versus tie", s});
    s.plan = human_presses;
    v.push_back({"versus won by player 1", s});
    s = {};
    s.mode = SIM_DEMO;
    s.ticks = 2600;
    v.push_back({"demo", s});
    s = {};
    s.mode = SIM_FREE;
    s.ticks = 3600;
    s.plan = human_presses;
    v.push_back({"free play", s});
    s = {};
    s.ticks = 3000;
    s.plan = [](const mivo_battle_state *b, sim_scenario &sc) {
        human_presses(b, sc);
        for (u32 i = 1850; i < 1853; i++) sc.pad0[i] = MIVO_PAD_CROSS;   // a skip once the finale runs
    };
    v.push_back({"finale skipped", s});
    s.plan = [](const mivo_battle_state *b, sim_scenario &sc) {
        human_presses(b, sc);
        for (u32 i = CROSS_HELD_FROM; i < sc.ticks; i++) sc.pad0[i] = MIVO_PAD_CROSS;   // from the song's end on
    };
    v.push_back({"cross held into the result", s});
    s = {};
    s.mode = SIM_PRACTICE;
    s.level = 6;
    s.ticks = 2600;
    s.plan = human_path;
    v.push_back({"practice level-ups", s});
    s = {};
    s.mode = SIM_TUTORIAL;
    s.ticks = 3000;
    s.plan = human_path;
    v.push_back({"endless solo tutorial", s});
    return v;
}

}  // namespace

TEST(BattleTick, WholeRoundsOfEveryMode) {
    for (const named_scenario &n : scenarios()) {
        SCOPED_TRACE(n.name);
        battle_content c(true, generous_tables);
        mivo_battle_state *b = c.b.get();
        std::vector<std::string> lines = sim_run(b, n.sc);
        ASSERT_FALSE(lines.empty());
        std::string all;
        for (const std::string &l : lines) all += l + "\n";
        std::string name = n.name;
        if (name == "perfect story win with the finale") {
            EXPECT_EQ(b->phase, MIVO_PHASE_DONE);
            EXPECT_EQ(b->result, MIVO_ROUND_NEXT);
            EXPECT_GE(b->ctx.score[0], 50000);
            EXPECT_EQ(b->fin_state, 6);
            EXPECT_NE(all.find("| 14 "), std::string::npos) << "the finale song is asked for";
            EXPECT_NE(all.find("-1/12288"), std::string::npos) << "the start announcement";
            EXPECT_TRUE(b->fin_parked);
        } else if (name == "no input: the countdown runs out") {
            EXPECT_EQ(b->result, MIVO_ROUND_LOST);
            EXPECT_EQ(b->cd_state, 3);
            EXPECT_NE(all.find("-1/14"), std::string::npos) << "the countdown ticks";
        } else if (name == "start in the countdown") {
            EXPECT_EQ(b->result, MIVO_ROUND_RETRY);
            EXPECT_TRUE(b->cd_quit);
        } else if (name == "cross in the countdown") {
            EXPECT_EQ(b->result, MIVO_ROUND_LOST);
            EXPECT_LT(lines.size(), 2900u) << "crosses shorten the count";
        } else if (name == "the loss prompt waits") {
            EXPECT_EQ(b->phase, MIVO_PHASE_RESULT);
            EXPECT_EQ(b->cd_state, 4);
            mivo_battle_loss_answer(b, true);
            mivo_battle_tick(b);
            EXPECT_EQ(b->result, MIVO_ROUND_RETRY);
        } else if (name == "versus tie") {
            EXPECT_TRUE(b->tie);
            EXPECT_EQ(b->result, MIVO_ROUND_LOST) << "NEXT only when player 1 scored more";
            EXPECT_EQ(b->phase, MIVO_PHASE_DONE);
        } else if (name == "versus won by player 1") {
            EXPECT_GT(b->ctx.score[0], b->ctx.score[1]);
            EXPECT_EQ(b->result, MIVO_ROUND_NEXT);
            EXPECT_NE(all.find("23/302"), std::string::npos) << "the winner's reaction voice";
        } else if (name == "demo" || name == "free play") {
            EXPECT_EQ(b->phase, MIVO_PHASE_DONE);
        } else if (name == "finale skipped") {
            EXPECT_EQ(b->fin_state, 6);
            EXPECT_TRUE(b->fin_skipped);
            EXPECT_FALSE(b->fin_parked) << "skipped before the finale clip";
        } else if (name == "cross held into the result") {
            ASSERT_GT(lines.size(), CROSS_HELD_FROM);
            unsigned tick = 0;
            int phase = -1;
            ASSERT_EQ(sscanf(lines[CROSS_HELD_FROM].c_str(), "%u %d", &tick, &phase), 2);
            EXPECT_EQ(phase, MIVO_PHASE_SONG_END) << "the cross is down before the result begins";
            EXPECT_FALSE(b->fin_skipped) << "the cross held as the result begins is no new press";
            EXPECT_TRUE(b->fin_parked) << "the finale clip played";
            EXPECT_EQ(b->fin_state, 6);
        } else if (name == "practice level-ups") {
            EXPECT_EQ(b->phase, MIVO_PHASE_DONE);
            EXPECT_GT(b->ctx.ps[0].level, 6);
            EXPECT_NE(all.find("-1/32"), std::string::npos) << "the level-up cue";
        } else if (name == "endless solo tutorial") {
            EXPECT_EQ(b->phase, MIVO_PHASE_PLAY);
            EXPECT_GT(b->clock.phase, b->clock.beats) << "the chart loops";
        }
    }
}

namespace {

// A round 100 ticks in, then ended at once with the human ahead (win) or the CPU.
void end_round_early(mivo_battle_state *b, sim_anim &a0, sim_anim &a1, bool win) {
    sim_start(b, sim_scenario{});
    mivo_battle_bind_anims(b, &a0.a, &a1.a);
    for (int i = 0; i < 100; i++) mivo_battle_tick(b);
    mivo_battle_force_end(b, win);
}

}  // namespace

TEST(BattleTick, ACpuWinningAfterTheHumansEndVoiceIsMarkedAhead) {
    // The CPU's song-end clip outlasts the human's end voice: the result begins while it runs,
    // and the CPU must still carry the leader's flag and play a win clip.
    battle_content c(true, generous_tables);
    mivo_battle_state *b = c.b.get();
    sim_anim a0(0), a1(5);
    end_round_early(b, a0, a1, false);  // the CPU leads
    b->dancer[1].length = 300;
    b->dancer[1].direct = false;
    for (int i = 0; i < 250 && b->phase == MIVO_PHASE_SONG_END; i++) mivo_battle_tick(b);
    ASSERT_EQ(b->phase, MIVO_PHASE_RESULT);
    EXPECT_FALSE(b->ctx.ps[0].flags & MIVO_PF_AHEAD);
    EXPECT_TRUE(b->ctx.ps[1].flags & MIVO_PF_AHEAD) << "the winning CPU is marked as the result begins";
    EXPECT_GE(b->dancer[1].anim, 140);
    EXPECT_LE(b->dancer[1].anim, 142);
    EXPECT_EQ(b->end_state[1], 2);
    b->anim[0] = b->anim[1] = nullptr;
}

// The winner's end voice is waited for while the shell reports it playing, but not for ever: a
// sound device that stalls reports it busy from then on, and the result still begins.
TEST(BattleTick, TheEndVoiceOfAStalledDeviceIsWaitedForABoundedTime) {
    battle_content c(true, generous_tables);
    mivo_battle_state *b = c.b.get();
    sim_anim a0(0), a1(5);
    end_round_early(b, a0, a1, true);
    int ticks = 0;
    for (; ticks < 5000 && b->phase == MIVO_PHASE_SONG_END; ticks++) {
        b->voice_reported = true;
        b->voice_busy = true;  // what a stalled device answers about the voice it never finishes
        mivo_battle_tick(b);
    }
    EXPECT_EQ(b->phase, MIVO_PHASE_RESULT) << "the round goes on to its result";
    EXPECT_GT(ticks, 75) << "a voice still playing is waited for";
    b->anim[0] = b->anim[1] = nullptr;
}

// A song whose chart's beats are not whole bars ends on its shorter last bar's confirm, after
// the chart's last beat, as one of whole bars ends on its last bar's.
TEST(BattleTick, ASongOfBeatsNotWholeBarsEnds) {
    std::string res;
    for (int beats : {64, 62, 63, 65}) {
        battle_content c(true, generous_tables);
        static mivo_content ct;
        ct = *mivo_content_get();
        for (int chart : {5, 25}) ct.chart[chart].chart.beats = beats, ct.chart[chart].chart.total_ticks = 24 * beats;
        mivo_content_commit(&ct);
        mivo_battle_state *b = c.b.get();
        sim_scenario sc;
        sc.mode = SIM_VERSUS;
        sc.ticks = 2600;
        std::vector<std::string> lines = sim_run(b, sc);
        u32 ended = 0;
        for (const std::string &l : lines) {
            unsigned tick = 0;
            int phase = -1;
            if (sscanf(l.c_str(), "%u %d", &tick, &phase) == 2 && phase != MIVO_PHASE_PLAY) {
                ended = tick;
                break;
            }
        }
        const u32 last = mivo_beat_time(&b->clock, (u32)beats - 1);
        res += std::to_string(beats) + (ended == 0 ? ": plays on; " : ended == ((last + 6) & ~1u) ? ": ends; " : ": ends elsewhere; ");
    }
    EXPECT_EQ(res, "64: ends; 62: ends; 63: ends; 65: ends; ");
}

TEST(BattleTick, TracesEqualThePythonTranscription) {
    std::string rules = read_text(std::string(MIVO_SOURCE_DIR) + "/tests/battle/rules_reference.py");
    std::string tick = read_text(std::string(MIVO_SOURCE_DIR) + "/tests/battle/tick_reference.py");
    ASSERT_NE(rules, "<missing>");
    ASSERT_NE(tick, "<missing>");
    size_t main_call = rules.rfind("\nmain()");
    ASSERT_NE(main_call, std::string::npos);
    std::string program = rules.substr(0, main_call + 1) + tick;
    std::string json = "[";
    std::vector<std::string> mine;
    int i = 0;
    for (const named_scenario &n : scenarios()) {
        battle_content c(true, generous_tables);
        std::string start;
        std::vector<std::string> lines = sim_run(c.b.get(), n.sc, &start);
        json += (i ? "," : "") + start;
        mine.push_back("round " + std::to_string(i++));
        mine.insert(mine.end(), lines.begin(), lines.end());
    }
    json += "]";
    expect_oracle_lines(program, json, mine);
}

TEST(BattleTick, HostileRoundsEndCleanly) {
    // No stage: no beat passes, nothing is judged.
    {
        battle_content c(true, generous_tables);
        mivo_battle_state *b = c.b.get();
        sim_scenario sc;
        sc.ticks = 1500;
        sc.plan = human_presses;
        sim_start(b, sc);
        mivo_battle_set_stage(b, -1);
        for (int i = 0; i < 1500; i++) {
            mivo_battle_set_pad(b, 0xFFFFFFFFu);
            mivo_battle_tick(b);
        }
        EXPECT_EQ(b->phase, MIVO_PHASE_PLAY);
        EXPECT_EQ(b->ctx.score[0] + b->ctx.score[1], 0);
        EXPECT_EQ(b->ctx.gate, 0u);
    }
    // Clips of one keyframe, and of sixteen sync frames out of order and past the end, under
    // every pad bit held: the round still reaches its end.
    for (int kind = 0; kind < 2; kind++) {
        battle_content c(true, generous_tables);
        mivo_battle_state *b = c.b.get();
        sim_start(b, sim_scenario{});
        sim_anim a0(0), a1(3);
        for (sim_anim *s : {&a0, &a1})
            for (int i = 0; i < 72; i++) {
                mivo_clip &cl = s->a.clips[i];
                if (kind == 0) {
                    cl.keyframes = 1;
                } else {
                    cl.nsync = 16;
                    for (int k = 0; k < 16; k++) cl.sync[k] = (u16)((k * 7919 + i) % 70);
                    cl.rate = (u8)(i * 37);
                }
            }
        mivo_battle_bind_anims(b, &a0.a, &a1.a);
        for (int i = 0; i < 6000 && b->phase != MIVO_PHASE_DONE; i++) {
            mivo_battle_set_pad(b, i % 3 ? 0xFFFFFFFFu : 0);
            mivo_battle_tick(b);
        }
        EXPECT_EQ(b->phase, MIVO_PHASE_DONE) << "kind " << kind;
        b->anim[0] = b->anim[1] = nullptr;
    }
}

TEST(BattleTick, ForcedEndsInEveryPhaseAndTheStoryInstantWin) {
    for (int phase = MIVO_PHASE_PLAY; phase <= MIVO_PHASE_DONE; phase++)
        for (bool win : {false, true}) {
            battle_content c(true, generous_tables);
            mivo_battle_state *b = c.b.get();
            sim_start(b, sim_scenario{});
            int i = 0;
            for (; i < 3000 && (int)b->phase < phase; i++) mivo_battle_tick(b);
            mivo_battle_force_end(b, win);
            for (; i < 6000 && b->phase != MIVO_PHASE_DONE; i++) {
                mivo_battle_set_pad(b, win ? (u32)MIVO_PAD_CROSS : 0u);
                mivo_battle_tick(b);
            }
            EXPECT_EQ(b->phase, MIVO_PHASE_DONE) << "phase " << phase << " win " << win;
            if (phase == MIVO_PHASE_PLAY) {
                EXPECT_EQ(b->result, win ? MIVO_ROUND_NEXT : MIVO_ROUND_LOST);
            }
        }

    mivo_records all{};
    all.clear_a = all.clear_b = 1;
    for (u8 &x : all.cleared) x = 1;
    battle_content c(true, generous_tables);
    mivo_battle_state *b = c.b.get();
    sim_start(b, sim_scenario{});
    mivo_battle_set_records(&all);
    ASSERT_TRUE(mivo_records_all_cleared(&all));
    for (int i = 0; i < 40; i++) {
        mivo_battle_set_pad(b, MIVO_PAD_L2 | (i == 30 ? (u32)MIVO_PAD_SELECT : 0u));
        mivo_battle_tick(b);
    }
    mivo_battle_set_records(nullptr);
    EXPECT_EQ(b->phase, MIVO_PHASE_DONE) << "L2 held with SELECT wins at once";
    EXPECT_EQ(b->result, MIVO_ROUND_NEXT);
}

// A won round at the top level plays the fever finale; a win below it goes to the result alone.
// The level is the gauge's: a round ended at level 6 stays there through the finale.
TEST(BattleTick, AWinAtTheTopLevelPlaysTheFinale) {
    for (int level : {MIVO_LEVELS - 1, MIVO_LEVELS - 2}) {
        SCOPED_TRACE(level);
        battle_content c(true, generous_tables);
        mivo_battle_state *b = c.b.get();
        sim_anim a0(0), a1(5);
        end_round_early(b, a0, a1, true);
        mivo_battle_set_level(b, b->human & 1, level);
        bool finale = false;
        for (int i = 0; i < 3000 && b->phase != MIVO_PHASE_DONE && !finale; i++) {
            mivo_battle_tick(b);
            finale = b->fin_state >= 3;
        }
        EXPECT_EQ(finale, level == MIVO_LEVELS - 1);
        EXPECT_EQ(b->ctx.ps[b->human & 1].level, level);
        b->anim[0] = b->anim[1] = nullptr;
    }
}
