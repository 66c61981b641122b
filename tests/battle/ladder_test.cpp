// The story ladder, the weighted order and its venues against the Python transcription; the
// records' unlock rules; the mods by name, their save bytes against a Python struct layout and
// their steps inside a round.
#include "battle/chart_fixture.h"
#include "battle/ladder.h"
#include "battle/oracle_lines.h"
#include "fixtures/temp_dir.h"
#include "script/roster.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Checks the ladder, record and mod rules in two ways: generated cases run through both the engine
// and Python, with the two texts compared line by line, and cases worked by hand whose numbers
// stand in the assertions. The generator starts from a fixed seed, so a failing case comes back on
// the next run. In the compared tests the engine's lines and Python's input grow side by side in
// one loop, and Python starts once, after it. The text helpers feed both, so their format is part
// of the comparison. Loaded content and roster codes outlast a test and are cleared by hand.
struct gen {
    u32 s;
    u32 next() { return (s = s * 1664525u + 1013904223u) >> 8; }
    // Both ends are included, and hi must not be below lo. in(0, 0) gives 0 but still takes a
    // draw, so the draws after it stay in step.
    int in(int lo, int hi) { return lo + (int)(next() % (u32)(hi - lo + 1)); }
};

template <class F> std::string list(int n, F f) {
    std::string o = "[";
    // A comma and a blank between items is how Python prints a list and is valid JSON as well; n
    // of 0 gives []. f must return a std::string, because two literals cannot be joined with a
    // plus.
    for (int i = 0; i < n; i++) o += (i ? ", " : "") + f(i);
    return o + "]";
}

std::string num(long v) { return std::to_string(v); }

std::string fnum(f32 v) {
    char b[64];
    // Nine significant digits are enough for any finite 32-bit float to come back unchanged when
    // the text is read.
    snprintf(b, sizeof b, "%.9g", (double)v);
    return b;
}

// Ladder rows of dancers 0..12, some short, some empty.
mivo_data random_ladders(gen &g) {
    mivo_data d{};
    for (int r = 0; r < MIVO_DATA_LADDERS; r++) {
        // Four rows in five get a length of 1 to 12, the others 0.
        d.ladder_len[r] = (u8)(g.in(0, 4) ? g.in(1, 12) : 0);
        // The whole row is filled whatever its length, so a read past the length finds a
        // believable dancer and shows up as a different line, not as a harmless 0.
        for (u8 &id : d.ladder[r]) id = (u8)g.in(0, 12);
    }
    return d;
}

}  // namespace

TEST(Ladder, WalksWeightedOrdersAndLevelsEqualThePythonTranscription) {
    std::string program = read_text(std::string(MIVO_SOURCE_DIR) + "/tests/battle/rules_reference.py");
    ASSERT_NE(program, "<missing>");
    mivo_content_unload();
    gen g{37105};
    std::string json = "{\"ladder\":[";
    std::vector<std::string> mine;
    for (int c = 0; c < 60; c++) {
        mivo_data d = random_ladders(g);
        if (c % 10 == 3) d.ladder_len[0] = 0;   // an empty first row: no boss
        // The low bit is set so that the seed is never 0.
        u32 seed = g.next() | 1;
        int diff = g.in(0, 2), dancer = g.in(0, 12);
        s32 score = g.in(0, 70000);
        std::vector<std::pair<bool, s32>> rounds;
        // Seven results in eight are ahead, which lets many walks get several rounds deep before a
        // lost one ends them. Inside the braces the draws run left to right, so the result is
        // drawn before the score.
        for (int i = 0; i < 14; i++) rounds.push_back({g.in(0, 7) != 0, g.in(0, 60000)});
        f32 place[64];
        // Places are quarter steps from 0 to 10, and spread and weight are half steps. Binary
        // floats hold these exactly, so engine and reference start from equal values.
        for (f32 &p : place) p = (f32)g.in(0, 40) * 0.25f;
        f32 spread = (f32)g.in(0, 16) * 0.5f, weight = (f32)g.in(1, 8) * 0.5f;
        std::vector<int> custom;
        // In every seventh case the upper bound is 0, which covers an empty list of custom stages;
        // otherwise there are up to 23, more than the twelve venue slots.
        for (int i = g.in(0, c % 7 == 0 ? 0 : 23); i > 0; i--) custom.push_back(g.in(0, 14));

        mivo_rng rng;
        mivo_rng_seed(&rng, seed);
        mivo_ladder l{};
        mivo_ladder_init(&l, &rng, diff, 0, dancer);
        mine.push_back("walk row " + num(l.row) + " ai " + num(l.ai_level));
        for (auto [ahead, s] : rounds) {
            // Both calls change the ladder, so each gets its own statement before the line is
            // built: the operands of a plus have no fixed order. The opponent comes first because
            // it also sets the stage printed for this round.
            int opp = mivo_ladder_opponent(&l, &d);
            int res = mivo_ladder_round_end(&l, ahead, s);
            mine.push_back("round " + num(opp) + " stage " + num(l.stage_id) + " len " + num(l.len) + " res " +
                           num(res) + " cursor " + num(l.cursor) + " ai " + num(l.ai_level));
            // A lost or cleared round ends the walk. The JSON still carries all fourteen results,
            // so the reference has to stop at the same round to print as many lines.
            if (res != MIVO_ROUND_NEXT) break;
        }
        s8 order[12], venue[12];
        int len = mivo_ladder_weighted_order(&d, place, spread, &rng, order);
        // The order and the venues go on drawing from the generator that the ladder was started
        // with. One draw too many or too few therefore shows in the rng state at the end of this
        // line, even if the order happens to agree.
        mivo_ladder_weighted_venues(order, len, custom.data(), (int)custom.size(), weight, &rng, venue);
        mine.push_back("order " + list(len, [&](int i) { return num(order[i]); }) + " venue " +
                       list(12, [&](int i) { return num(venue[i]); }) + " rng " + num(rng.state));
        // Every id a row can hold is asked for, including dancers that are on no row of this case.
        for (int k = 0; k < 13; k++)
            mine.push_back("level " + num(k) + " story " + num(mivo_ladder_story_level(&d, diff, k, score)) +
                           " weighted " + num(mivo_ladder_story_level_weighted(&d, diff, k, score, place, spread, 16)));

        // Whole rows are written, with the entries past their length, so the reference must apply
        // the lengths itself.
        json += std::string(c ? "," : "") + "{\"data\":{\"rows\":" +
                list(MIVO_DATA_LADDERS, [&](int r) { return list(12, [&](int i) { return num(d.ladder[r][i]); }); }) +
                ",\"len\":" + list(MIVO_DATA_LADDERS, [&](int r) { return num(d.ladder_len[r]); }) +
                "},\"seed\":" + num(seed) + ",\"difficulty\":" + num(diff) + ",\"dancer\":" + num(dancer) +
                ",\"score\":" + num(score) + ",\"rounds\":" +
                list((int)rounds.size(), [&](int i) {
                    // The first piece has to be a std::string: a bare literal plus the chosen
                    // literal would add two pointers.
                    return std::string("[") + (rounds[i].first ? "true" : "false") + "," + num(rounds[i].second) + "]";
                }) +
                ",\"place\":" + list(64, [&](int i) { return fnum(place[i]); }) + ",\"spread\":" + fnum(spread) +
                ",\"weight\":" + fnum(weight) + ",\"custom\":" +
                list((int)custom.size(), [&](int i) { return num(custom[i]); }) + "}";
    }
    json += "]}";
    expect_oracle_lines(program, json, mine);
}

TEST(Ladder, EmptyWeightedOrderAssignsNoVenueAndDrawsNothing) {
    const int custom[3] = {2, 5, 7};
    // Only order is zeroed by the braces. venue starts unset, so each -1 found below was written
    // by the call.
    s8 venue[12], order[12] = {};
    mivo_rng rng;
    mivo_rng_seed(&rng, 99);
    mivo_ladder_weighted_venues(order, 0, custom, 3, 2.0f, &rng, venue);
    EXPECT_EQ(rng.state, 99u) << "nothing is drawn";
    for (s8 v : venue) EXPECT_EQ(v, -1);
    // An order of only the boss draws the custom stages' keys but gives no round.
    mivo_ladder_weighted_venues(order, 1, custom, 3, 2.0f, &rng, venue);
    EXPECT_NE(rng.state, 99u);
    for (s8 v : venue) EXPECT_EQ(v, -1);
    // A data set without ladder rows gives an empty order.
    mivo_data d{};
    EXPECT_EQ(mivo_ladder_weighted_order(&d, nullptr, 1.0f, &rng, order), 0);
}

TEST(Ladder, LevelPatternBandsAndOrderLengths) {
    mivo_content_unload();
    mivo_ladder l{};
    l.difficulty = 1;
    l.ai_level = 30;
    l.cursor = 0;
    l.len = 12;
    EXPECT_EQ(mivo_ladder_round_end(&l, true, 45000), MIVO_ROUND_NEXT);
    // Round 0 leaves only the score: 30 + 3 = 33. The next round scores 0 and adds the pattern
    // step 5, giving 38.
    EXPECT_EQ(l.ai_level, 33) << "45,000 points raise the level by 3; round 0 has no pattern step";
    EXPECT_EQ(mivo_ladder_round_end(&l, true, 0), MIVO_ROUND_NEXT);
    EXPECT_EQ(l.ai_level, 38);
    EXPECT_EQ(mivo_ladder_round_end(&l, false, 90000), MIVO_ROUND_LOST);
    EXPECT_EQ(l.cursor, 2) << "a lost round leaves the ladder";

    // The bands are 0..40, 20..70 and 50..99 for difficulties 0, 1 and 2. Difficulty 0 is tried
    // above its band, 1 on both sides, 2 on both sides, and two rows inside a band must come back
    // unchanged.
    const struct {
        int difficulty, in, out;
    } bands[] = {{0, 45, 40}, {0, 3, 3}, {1, 10, 20}, {1, 80, 70}, {2, 0, 50}, {2, 120, 99}, {2, 60, 60}};
    for (auto b : bands) {
        l.difficulty = (s8)b.difficulty;
        l.ai_level = (u8)b.in;
        mivo_ladder_clamp(&l);
        EXPECT_EQ(l.ai_level, b.out) << "difficulty " << b.difficulty << " level " << b.in;
    }

    // A length of 0: endless after rounds 1..4 and 10, twelve rounds otherwise.
    l = {};
    l.difficulty = 2;
    l.ai_level = 50;
    // The cursor counts from 0, so 11 is the twelfth and last round, while 10 still has one to
    // follow.
    l.cursor = 11;
    EXPECT_EQ(mivo_ladder_round_end(&l, true, 0), MIVO_ROUND_CLEARED);
    l.cursor = 10;
    EXPECT_EQ(mivo_ladder_round_end(&l, true, 0), MIVO_ROUND_NEXT);

    // Custom orders: entries past the length are none; venues come from the order.
    const int order[3] = {4, 7, 9}, venue[3] = {-1, 15, 2};
    mivo_ladder_set_order(&l, order, venue, 3);
    l.cursor = 0;
    // The data pointer may be null here, because a custom order answers without looking at the
    // ladder rows.
    EXPECT_EQ(mivo_ladder_opponent(&l, nullptr), 4);
    EXPECT_EQ(l.stage_id, 4) << "no custom venue: the dancer's home stage";
    l.cursor = 2;
    EXPECT_EQ(mivo_ladder_opponent(&l, nullptr), 9);
    EXPECT_EQ(l.stage_id, 2);
    // A cursor equal to the length is already past the end, so peeking gives -1.
    l.cursor = 3;
    EXPECT_EQ(mivo_ladder_peek(&l, nullptr), -1);
    EXPECT_FALSE(mivo_ladder_seek(&l, nullptr, 4, 0)) << "custom orders are not sought";
}

TEST(Ladder, SeekFindsTheFirstColumnWithTheLevelOfEveryEarlierRound) {
    mivo_data d{};
    d.ladder_len[0] = 6;
    const u8 row[6] = {3, 5, 8, 5, 1, 0};
    memcpy(d.ladder[0], row, 6);
    mivo_ladder l{};
    l.row = 2;   // an empty row: row 0 is used
    l.difficulty = 2;
    // Dancer 5 stands in columns 1 and 3; the search stops at the first.
    ASSERT_TRUE(mivo_ladder_seek(&l, &d, 5, 30000));
    EXPECT_EQ(l.cursor, 1);
    EXPECT_EQ(l.len, 6);
    EXPECT_EQ(l.ai_level, 52) << "50 + 2 for the first round's score";
    EXPECT_EQ(l.ai_level_saved, 52);
    // Each seek works the level out again from the difficulty's start of 50. Had it gone on from
    // the 52 left by the call before, column 4 would give 60 instead of 58.
    ASSERT_TRUE(mivo_ladder_seek(&l, &d, 1, 0));
    EXPECT_EQ(l.ai_level, 58) << "50 + 5 - 4 + 7: the steps of the rounds before column 4";
    EXPECT_FALSE(mivo_ladder_seek(&l, &d, 11, 0));
    // Difficulty 0 wraps below 0 before its band: 0 + 5 - 4 ... never leaves 0..40.
    l.difficulty = 0;
    ASSERT_TRUE(mivo_ladder_seek(&l, &d, 0, 0));
    EXPECT_LE(l.ai_level, 40);
}

TEST(Records, ClearsUnlocksAndOpenDancers) {
    content_builder cb;
    for (int id = 0; id < 6; id++) {
        cb.dancer(id, -1, -1);
        mivo_char_def &c = cb.ct->character[id];
        // -1 stands for none in all three fields, so a dancer left like this gives no unlock and
        // needs nothing to be open.
        c.sets_unlock = c.needs_unlock = c.needs_clear = -1;
    }
    cb.ct->character[1].sets_unlock = 1;
    cb.ct->character[2].sets_unlock = 0;
    cb.ct->character[3].needs_clear = 0;
    // Unlock 1 is the one that dancer 1 gives, so dancer 4 opens only once unlock3 is set.
    cb.ct->character[4].needs_unlock = 1;
    cb.ct->character[5].needs_unlock = 7;
    cb.commit();
    for (int id = 0; id < 6; id++) mivo_roster_set_code(id, cb.ct->character[id].code);

    mivo_records r;
    mivo_records_init(&r);
    mivo_records_mark_clear(&r, 1, 0);
    // The dancer's own cleared mark is set at any difficulty; the two shared flags need difficulty
    // 1 and 2.
    EXPECT_EQ(r.cleared[1], 1);
    EXPECT_EQ(r.clear_a + r.clear_b, 0) << "a clear at difficulty 0 sets no flag";
    EXPECT_FALSE(mivo_records_dancer_open(&r, 3));
    mivo_records_mark_clear(&r, 1, 1);
    EXPECT_EQ(r.clear_a, 1);
    EXPECT_TRUE(mivo_records_dancer_open(&r, 3));
    mivo_records_mark_clear(&r, 1, 2);
    EXPECT_EQ(r.clear_b, 1);
    // This clear completes the pair of flags but earns nothing yet. The unlock looks at the flags
    // as they stood before the clear, so it takes the repeated call below.
    EXPECT_EQ(r.unlock3 + r.unlock5, 0);
    EXPECT_FALSE(mivo_records_dancer_open(&r, 4));
    mivo_records_mark_clear(&r, 1, 2);
    EXPECT_EQ(r.unlock3, 1) << "after both flags the dancer's sets_unlock 1 earns unlock3";
    EXPECT_EQ(r.unlock5, 0);
    EXPECT_TRUE(mivo_records_dancer_open(&r, 4));
    EXPECT_FALSE(mivo_records_all_cleared(&r));
    for (int id = 0; id < 6; id++) mivo_records_mark_clear(&r, id, 0);
    EXPECT_EQ(r.unlock5, 1);
    EXPECT_TRUE(mivo_records_all_cleared(&r));
    mivo_records_mark_clear(&r, 70, 2);   // outside the flags: nothing breaks

    // Null records: a dancer that needs nothing is open, one that names an unlock is not.
    EXPECT_TRUE(mivo_records_dancer_open(nullptr, 0));
    EXPECT_FALSE(mivo_records_dancer_open(nullptr, 3));
    EXPECT_FALSE(mivo_records_dancer_open(nullptr, 5));
    EXPECT_TRUE(mivo_records_dancer_open(nullptr, 40)) << "no definition: open";
    // The two questions differ on null records: dancer 5 counts as unlocked here, yet is not open
    // above.
    EXPECT_TRUE(mivo_records_dancer_unlocked(nullptr, 5));
    EXPECT_FALSE(mivo_records_dancer_unlocked(&r, 64));
    // The roster and the content are shared by the whole process, so the codes and definitions set
    // here are taken out again.
    for (int id = 0; id < 6; id++) mivo_roster_set_code(id, nullptr);
    mivo_content_unload();
}

TEST(Mods, NamesCountsAndWhatCounts) {
    mivo_mods m;
    mivo_mods_default(&m);
    EXPECT_EQ(mivo_mods_get(&m, "free_play_curve"), 1);
    // The curve's default is 1, so being changed is not the same as being nonzero.
    EXPECT_FALSE(mivo_mods_any(&m));
    // A count of 7 means the values 0 to 6, so 7 is the first one refused.
    EXPECT_FALSE(mivo_mods_set(&m, "limit", 7));
    EXPECT_TRUE(mivo_mods_set(&m, "limit", 6));
    EXPECT_EQ(m.limit, 6);
    EXPECT_TRUE(mivo_mods_any(&m));
    EXPECT_FALSE(mivo_mods_set(&m, "cpu_attacks", 3));
    EXPECT_TRUE(mivo_mods_set(&m, "cpu_attacks", 2));
    EXPECT_EQ(m.attacks[1], 2);
    EXPECT_EQ(mivo_mods_get(&m, "nothing"), -1);
    EXPECT_EQ(mivo_mods_get(nullptr, "limit"), -1);
    EXPECT_EQ(mivo_mods_count("nothing"), 0);
    EXPECT_FALSE(mivo_mods_set(&m, "broken", -1));
    // The limit and the attacks set above would keep the answer true, so the mods go back to their
    // defaults first.
    mivo_mods_default(&m);
    for (const char *n : {"broken", "giant", "stage_order"}) EXPECT_TRUE(mivo_mods_set(&m, n, 1));
    EXPECT_FALSE(mivo_mods_any(&m)) << "looks and orders do not change the rules";
    const char *names[12] = {"player_attacks", "cpu_attacks", "player_start", "cpu_start", "player_growth", "cpu_growth",
                             "limit", "broken", "self_attack", "giant", "free_play_curve", "stage_order"};
    const int counts[12] = {3, 3, 2, 2, 2, 2, 7, 2, 2, 2, 3, 2};
    for (int i = 0; i < 12; i++) EXPECT_EQ(mivo_mods_count(names[i]), counts[i]) << names[i];
}

TEST(Mods, SaveBytesMatchAPythonStructLayout) {
    // Python packs the same values with struct and unpacks hostile records the same way.
    const char *program = R"(
import struct, sys
for line in sys.stdin:
    v = [int(x) for x in line.split()]
    rec = bytes(v[:256])
    a = rec[16:34]
    core = struct.pack('<8B', 77, *v[256:263])
    goofs = struct.pack('<4B', 71, v[263], 2 * v[265] + v[264], v[266] + 1)
    m = rec[40:48]; g = rec[48:52]
    if m[0] == 77:
        um = [x if x < 3 else 0 for x in m[1:3]] + [1 if x else 0 for x in m[3:7]] + [m[7] if m[7] < 7 else 0]
    else:
        um = [0] * 7
    ug = [1 if g[0] == 71 and g[1] else 0, g[2] & 1 if g[0] == 71 else 0, g[2] >> 1 & 1 if g[0] == 71 else 0,
          g[3] - 1 if 1 <= g[3] <= 3 else 1]
    print(' '.join(str(x) for x in list(core) + list(goofs) + [1 if x else 0 for x in a] + um + ug))
)";
    gen g{88};
    std::string input;
    std::vector<std::string> mine;
    for (int c = 0; c < 200; c++) {
        u8 rec[256];
        // Three bytes in four are 0 to 3, around the edge of what the small fields accept, and the
        // rest are anything. Left to chance the tag bytes would rarely match, so the next two
        // lines force them in some cases.
        for (u8 &b : rec) b = (u8)(g.in(0, 3) ? g.in(0, 3) : g.in(0, 255));
        if (c % 3 == 0) rec[40] = 77;
        if (c % 4 == 0) rec[48] = 71;
        mivo_mods m;
        mivo_mods_default(&m);
        const char *names[7] = {"player_attacks", "cpu_attacks", "player_start", "cpu_start", "player_growth",
                                "cpu_growth", "limit"};
        for (const char *n : names) mivo_mods_set(&m, n, g.in(0, mivo_mods_count(n) - 1));
        m.broken = (u8)g.in(0, 1);
        m.self_attack = (u8)g.in(0, 1);
        m.giant = (u8)g.in(0, 1);
        m.free_play_curve = (u8)g.in(0, 2);
        u8 out[12];
        mivo_mods_pack(&m, out);
        // The four bytes follow the eight of the core. Self attack and giant share one byte as
        // bits 0 and 1, and the curve is stored plus 1: giant alone with curve 2 packs as 71, 0,
        // 2, 3. A stored curve of 0 can then be told from a real one and reads as the default 1.
        mivo_mods_pack_goofs(&m, out + 8);
        mivo_records r;
        // The filler makes bytes that unpacking leaves alone visible.
        memset(&r, 0xAB, sizeof r);
        mivo_records_unpack(&r, rec);
        u8 packed[256] = {};
        mivo_records_pack(&r, packed);
        mivo_mods um, ug;
        // um is not set up beforehand, so the seven values must be written even when the tag is
        // wrong; they are then 0. ug gets its defaults first.
        mivo_mods_unpack(&um, rec + 40);
        mivo_mods_default(&ug);
        mivo_mods_unpack_goofs(&ug, rec + 48);
        EXPECT_EQ(r.cleared[20], 0xAB) << "flags beyond the save record stay";
        std::string l;
        for (int i = 0; i < 12; i++) l += (l.empty() ? "" : " ") + num(out[i]);
        for (int i = 16; i < 34; i++) l += " " + num(packed[i]);
        for (int v : {um.attacks[0], um.attacks[1], um.start_max[0], um.start_max[1], um.frozen[0], um.frozen[1], um.limit,
                      ug.broken, ug.self_attack, ug.giant, ug.free_play_curve})
            l += " " + num(v);
        mine.push_back(l);
        // The 256 record bytes and eleven mod values make one input line. Python picks them by
        // position, so the order here and its indexes must change together.
        for (int i = 0; i < 256; i++) input += num(rec[i]) + " ";
        for (int v : {m.attacks[0], m.attacks[1], m.start_max[0], m.start_max[1], m.frozen[0], m.frozen[1], m.limit,
                      m.broken, m.self_attack, m.giant, m.free_play_curve})
            input += num(v) + " ";
        input += "\n";
    }
    expect_oracle_lines(program, input, mine);
}

TEST(Mods, RoundStartAndAfterRulesShapeStockAndGauges) {
    mivo_data d{};
    for (int i = 0; i < MIVO_LEVELS; i++) d.level_thresh[i] = (s16)(i * 1000);
    mivo_battle_ctx ctx;
    mivo_ctx_init(&ctx, &d, nullptr);
    mivo_mods m;
    mivo_mods_default(&m);
    m.attacks[0] = MIVO_MOD_ATTACKS_INFINITE;
    m.attacks[1] = MIVO_MOD_ATTACKS_NONE;
    m.start_max[1] = 1;
    m.frozen[0] = 1;
    m.limit = 4;
    m.self_attack = 1;
    ctx.ps[1].energy = 2;
    ctx.gauge[0] = 1500;
    // Index 0 of a mod pair is the player and index 1 the CPU, while stock and gauges go by side.
    // With the human on side 1 the pairs are crossed: start_max[1] fills gauge 0, and attacks[0]
    // governs the stock of side 1.
    mivo_mods_round_start(&ctx, &m, 1);   // the human plays side 1: its mods are the player's
    EXPECT_TRUE(ctx.self_attack);
    EXPECT_EQ(ctx.ps[1].energy, 2);
    EXPECT_EQ(ctx.ps[0].energy, 0);
    EXPECT_EQ(ctx.gauge[0], 4000) << "the CPU starts full, held at the limit";
    EXPECT_EQ(ctx.gauge[1], 0);
    ctx.gauge[0] = 6000;
    ctx.gauge[1] = 6000;
    // Also indexed by side. Only the 3000 is used, since the player on side 1 is frozen; the CPU's
    // 2500 is ignored and its 6000 is cut to 4000.
    s32 before[2] = {2500, 3000};
    mivo_mods_after_rules(&ctx, &m, 1, before);
    EXPECT_EQ(ctx.gauge[1], 3000) << "the player's frozen gauge returns";
    EXPECT_EQ(ctx.gauge[0], 4000) << "the limit holds the CPU below level 4's threshold";
    EXPECT_EQ(ctx.ps[0].level, 4);
    EXPECT_EQ(ctx.ps[1].level, 3);
    m = {};
    // Everything else is 0 now, and a limit of 0 means none, so the full start is no longer cut to
    // 4000.
    m.start_max[0] = 1;
    mivo_mods_round_start(&ctx, &m, 0);
    EXPECT_EQ(ctx.gauge[0], 6000) << "a full start is level 6's threshold";
    EXPECT_FALSE(ctx.self_attack);
}
