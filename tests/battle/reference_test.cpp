// The rules against an independent transcription in Python (rules_reference.py), tick by tick:
// made-up rules tables, charts and dancers, generated pad histories (exact, early, late,
// wrong-button, noisy and missing presses) in story and versus rounds, and seeded CPU against
// CPU; every tick's phase, gate, generator, scores, gauges, combos, flags, moves, attacks,
// dancer commands and events must be equal.
#include "battle/chart_fixture.h"
#include "battle/rules_json.h"
#include "battle/rules_round.h"
#include "fixtures/oracle.h"
#include "fixtures/temp_dir.h"
#include "game/region.h"
#include "util/input_codes.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Plays forty generated rounds through the engine, writes one line per tick, and then has a Python
// program replay the same rounds from JSON and compares the lines in order. Tables, chart, dancers
// and presses all come from one seeded generator, so adding or moving a draw changes every round
// after it. The region and the loaded content are global: both are set before a round starts and
// put back before the comparison, which may end the test early.
struct gen {
    u32 s;
    u32 next() { return (s = s * 1664525u + 1013904223u) >> 8; }
    int in(int lo, int hi) { return lo + (int)(next() % (u32)(hi - lo + 1)); }
};

// Four single directions, then the diagonals down-right and up-left.
const u8 DIRS[] = {0x10, 0x20, 0x40, 0x80, 0x60, 0x90};
const u8 FACES[] = {1, 2, 4, 8};

mivo_steps random_steps(gen &g) {
    mivo_steps s{};
    s.len = (u8)g.in(1, 5);
    for (int i = 0; i + 1 < s.len; i++) s.step[i] = g.in(0, 4) ? DIRS[g.in(0, 5)] : FACES[g.in(0, 3)];
    // The last step is always a face, the button that completes the sequence on the beat.
    s.step[s.len - 1] = FACES[g.in(0, 3)];
    return s;
}

// Refills a set from nothing. About a quarter of the slots stay absent, and a present one may
// still have no records, so both kinds of empty slot occur.
void random_set(gen &g, mivo_match_set &set, bool turn) {
    set = {};
    for (int sl = 0; sl < MIVO_MATCH_SLOTS; sl++) {
        if (g.in(0, 3) == 0) continue;
        mivo_match_slot &slot = set.slot[sl];
        slot.present = true;
        slot.count = g.in(0, 4);
        for (int r = 0; r < slot.count; r++) {
            int pick = g.in(0, 19);
            // Turn lists get 50 to 53, 60 to 63 or 70 to 73. pick is drawn for them too, though it
            // only matters for free lists.
            s32 code = turn ? 50 + 10 * g.in(0, 2) + g.in(0, 3)
                     : pick <= 2 ? 110 + g.in(0, 2) : pick == 3 ? 170 : pick == 2 ? g.in(29, 35) : g.in(1, 28);
            if (r == 0 && g.in(0, 9) == 0) code = -1;   // a decoy at the head
            slot.rec[r] = {random_steps(g), code};
        }
    }
}

// d points into the two vectors, so a copy of this struct would still refer to the lists of the
// first one. Keep it in place for as long as a round uses d.
struct tables {
    mivo_data d{};
    std::vector<mivo_match_set> free_lists = std::vector<mivo_match_set>(MIVO_DATA_DANCERS);
    std::vector<mivo_match_set> turn_lists = std::vector<mivo_match_set>(MIVO_DATA_DANCERS);
};

std::unique_ptr<tables> make_tables(gen &g) {
    auto t = std::make_unique<tables>();
    mivo_data &d = t->d;
    // Each level draws its own factor, so the thresholds need not rise: level 1 can be at 3500 and
    // level 2 at 1000. Level 0 is always 0.
    for (int i = 0; i < MIVO_LEVELS; i++) d.level_thresh[i] = (s16)(i * g.in(500, 3500));
    // One face bit, and in one case of four a second, which may be the same bit.
    for (u8 &m : d.slot_mask) m = (u8)(1 << g.in(0, 3) | (g.in(0, 3) ? 0 : 1 << g.in(0, 3)));
    for (int m = 0; m < MIVO_MOVES; m++) d.move[m] = {(s16)g.in(-5, 60), (s16)g.in(0, 3000), 0};
    for (int k = 0; k < MIVO_DATA_DANCERS; k++) {
        for (int i = 0; i < MIVO_SET_MOVES; i++) d.set[k][i] = {(s16)g.in(-5, 40), (s16)g.in(0, 5000), 0};
        for (s8 &a : d.idle_anim[k]) a = (s8)g.in(-20, 100);
        d.attack_anim[k][0] = (u8)g.in(0, 200);
        d.attack_anim[k][1] = g.in(0, 1) ? 0xFF : (u8)g.in(0, 9);
        random_set(g, t->free_lists[k], false);
        random_set(g, t->turn_lists[k], true);
    }
    for (u16 &c : d.combo_effect) c = (u16)g.in(0, 999);
    for (auto &row : d.signature)
        for (u8 &m : row) m = (u8)g.in(1, 35);
    d.free_lists = t->free_lists.data();
    d.turn_lists = t->turn_lists.data();
    return t;
}

// Presses for every bar of a round: each bar one of exact, early, late, wrong button, noise or
// nothing, entering a record of the player's dancer's lists.
std::vector<u32> plan_pads(gen &g, const tables &t, const mivo_beat_clock &clock, int dancer, u32 ticks) {
    std::vector<u32> pads(ticks + 2, 0);
    // A dancer id may lie outside the tables on purpose; its presses are then taken from dancer
    // 0's lists.
    int k = dancer >= 0 && dancer < MIVO_DATA_DANCERS ? dancer : 0;
    auto hold = [&](u32 at, u32 bits) {
        // A press lasts two ticks, is merged with what is already held and is cut off at the end
        // of the plan.
        for (u32 i = at; i < at + 2 && i < pads.size(); i++) pads[i] |= bits;
    };
    // Bars have four beats and the target is the last of them. The condition leaves out a final
    // bar that is not complete.
    for (u32 bar = 0; bar * 4 + 3 < clock.beats; bar++) {
        int kind = g.in(0, 5);
        // Kind 1 is one to four ticks early and kind 2 as much late. The time is signed because
        // steps counted back from it can fall before tick 0.
        s64 target = (s64)mivo_beat_time(&clock, bar * 4 + 3) + (kind == 1 ? -g.in(1, 4) : kind == 2 ? g.in(1, 4) : 0);
        if (kind == 5) continue;
        if (kind == 4) {
            for (int i = 0; i < 6; i++) hold((u32)std::max<s64>(target - g.in(0, 30), 0), 1u << g.in(0, 15));
            continue;
        }
        const mivo_match_set &set = (g.in(0, 1) ? t.free_lists : t.turn_lists)[k];
        const mivo_match_slot &slot = set.slot[g.in(0, 9)];
        if (!slot.present || slot.count == 0) continue;
        mivo_steps s = slot.rec[g.in(0, slot.count - 1)].steps;
        // One draw in four can pick the right face again, so such a bar is not sure to fail.
        if (kind == 3) s.step[s.len - 1] = FACES[g.in(0, 3)];
        for (int j = 0; j < s.len; j++) {
            // Steps are three ticks apart and end on the target: three steps for tick 100 go to
            // 94, 97 and 100. As each is held for two ticks, one free tick separates them and
            // every step has its own edge.
            s64 at = target - 3 * (s.len - 1 - j);
            if (at < 1) continue;
            hold((u32)at, rules_step_pad(s.step[j]));
        }
    }
    return pads;
}

}  // namespace

TEST(RulesReference, EveryTickEqualsThePythonTranscription) {
    std::string program = read_text(std::string(MIVO_SOURCE_DIR) + "/tests/battle/rules_reference.py");
    ASSERT_NE(program, "<missing>");
    gen g{20261215};
    std::string json = "[";
    std::vector<std::string> mine;
    int bars = 0;
    const int ROUNDS = 40;
    for (int round = 0; round < ROUNDS; round++) {
        auto t = make_tables(g);
        bool late = round % 6 != 5;
        mivo_region_set(late ? MIVO_REGION_PAL : MIVO_REGION_JA);
        // A chart of a few sections of each kind, sometimes a tail.
        content_builder cb;
        std::vector<u16> codes;
        int lead = g.in(1, 4), covered = lead;
        for (int i = g.in(8, 14); i > 0; i--) {
            int len = 4 * g.in(1, 4) + (g.in(0, 5) ? 0 : g.in(0, 3));
            // The kind is in the high byte and the length in beats in the low one: kind 1 with 8
            // beats is 0x0108.
            codes.push_back((u16)(g.in(0, 2) << 8 | len));
            covered += len;
        }
        int beats = covered + g.in(0, 6), per_beat = g.in(14, 30);
        auto &c = cb.ct->chart[2];
        cb.chart(2, g.in(10, 90), beats * per_beat + g.in(0, 9), beats, lead, {});
        for (u16 code : codes) c.chart.codes[c.chart.code_count++] = code;
        std::string chars = "{";
        for (int k = 0; k < MIVO_DATA_DANCERS; k++) {
            int row = g.in(-1, 4), clip = g.in(0, 2) ? -1 : g.in(0, 150);
            cb.dancer(k, row, clip);
            chars += (k ? ",\"" : "\"") + std::to_string(k) + "\":{\"signature_row\":" + std::to_string(row) +
                     ",\"steal_clip\":" + std::to_string(clip) + "}";
        }
        chars += "}";
        cb.commit();

        // Modes repeat every three rounds and the other region comes at rounds 5, 11, 17 and so
        // on, so those rounds are all versus.
        rules_mode mode = round % 3 == 0 ? ROUND_DEMO : round % 3 == 1 ? ROUND_STORY : ROUND_VERSUS;
        // One round in ten gives side 0 an id beyond the tables, and the next line does the same
        // for the CPU level.
        int d0 = g.in(0, 9) ? g.in(0, 63) : g.in(64, 200), d1 = g.in(0, 63);
        int ai = g.in(0, 9) ? g.in(0, 99) : g.in(200, 255);
        u32 seed = g.next();
        int skip = g.in(0, 5);
        rules_round r;
        rules_round_start(&r, &t->d, 2, seed, d0, d1, ai, mode);
        // Set after the start and before the first tick, and passed on in the JSON, so both sides
        // skip alike.
        r.ctx.pad_scan_skip = skip;
        u32 ticks = mivo_beat_time(&r.clock, (u32)beats) + 40;
        std::vector<u32> p0 = plan_pads(g, *t, r.clock, d0, ticks), p1 = plan_pads(g, *t, r.clock, d1, ticks);
        // Plans are drawn for both sides in every mode and blanked afterwards, so the number of
        // draws does not depend on this choice.
        if (mode == ROUND_DEMO) std::fill(p0.begin(), p0.end(), 0);
        if (mode != ROUND_VERSUS) std::fill(p1.begin(), p1.end(), 0);
        std::string pads = "[";
        mine.push_back("round " + std::to_string(round));
        // Ticks count from 1, so entry 0 of a plan is never played.
        for (u32 i = 1; i <= ticks; i++) {
            rules_round_tick(&r, p0[i], p1[i]);
            mine.push_back(rules_round_line(&r));
            pads += (i > 1 ? ",[" : "[") + std::to_string(p0[i]) + "," + std::to_string(p1[i]) + "]";
        }
        pads += "]";
        bars += (int)r.clock.phase / 4;
        std::string chart = "{\"start\":" + std::to_string(c.chart.start_tick) + ",\"total\":" +
                            std::to_string(c.chart.total_ticks) + ",\"beats\":" + std::to_string(beats) +
                            ",\"packed\":" + std::to_string(lead) + ",\"codes\":" +
                            arr((int)codes.size(), [&](int i) { return std::to_string(codes[i]); }) + "}";
        json += std::string(round ? "," : "") + "{\"late\":" + (late ? "true" : "false") + ",\"chart\":" + chart +
                ",\"data\":" + data_json(t->d) + ",\"chars\":" + chars + ",\"seed\":" + std::to_string(seed) +
                ",\"dancers\":[" + std::to_string(d0) + "," + std::to_string(d1) + "],\"ai\":" + std::to_string(ai) +
                ",\"mode\":\"" + (mode == ROUND_DEMO ? "demo" : mode == ROUND_STORY ? "story" : "versus") +
                "\",\"skip\":" + std::to_string(skip) + ",\"pads\":" + pads + "}";
    }
    json += "]";
    mivo_region_set(MIVO_REGION_PAL);
    mivo_content_unload();
    // About 25 bars per round on average; rounds that stop early would otherwise agree without
    // testing much.
    EXPECT_GT(bars, 1000);
    oracle_result res = python_oracle(program, std::vector<u8>(json.begin(), json.end()));
    ASSERT_TRUE(res.ok) << res.error;
    std::istringstream in(res.out);
    std::string line;
    size_t i = 0;
    int reactions = 0, steals = 0;
    while (std::getline(in, line)) {
        ASSERT_LT(i, mine.size()) << "the reference wrote more lines";
        ASSERT_EQ(mine[i], line) << "line " << i << " (previous: " << (i ? mine[i - 1] : "") << ")";
        // These counts search the line text, so they depend on how a round line is written. A line
        // adds at most one to each, and they show that the compared rounds did contain reactions
        // and steals.
        reactions += line.find(" 1:") != std::string::npos;
        steals += line.find(":22") != std::string::npos || line.find(":33") != std::string::npos;
        i++;
    }
    EXPECT_EQ(i, mine.size());
    EXPECT_GT(reactions, 50) << "the rounds should see reactions";
    EXPECT_GT(steals, 3) << "and unanswered attacks";
}
