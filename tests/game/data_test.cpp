// The rules tables: every table planted in a synthetic executable is read back, in the PAL
// layout and in executables laid out through the NTSC-U and Japanese maps; the MISS text of
// each language; the arc tangent table; and the loads that must fail (and free what they made).
#include "game/data.h"
#include "game/region.h"

#include "fixtures/log_lines.h"
#include "fixtures/synthetic_disc.h"
#include "fixtures/temp_dir.h"
#include "util/math.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

namespace {

std::vector<exe_range> map_of(const mivo_region_range *t, int n) {
    std::vector<exe_range> m;
    for (int i = 0; i < n; i++) m.push_back({t[i].pal_lo, t[i].pal_hi, t[i].lo});
    return m;
}

std::vector<exe_range> edition_map(int edition) {
    if (edition == MIVO_REGION_NTSC_U) return map_of(mivo_region_ntsc_exe, mivo_region_ntsc_exe_count);
    if (edition == MIVO_REGION_JA) return map_of(mivo_region_ja_exe, mivo_region_ja_exe_count);
    return {};
}

std::vector<u8> exe_of(const synthetic_rules &r, int edition = MIVO_REGION_PAL) {
    exe_image img;
    plant_rules(img, r);
    return edition == MIVO_REGION_PAL ? img.build() : img.build_shifted(edition_map(edition));
}

void expect_steps(const mivo_steps &got, const synthetic_steps &want, const std::string &what) {
    EXPECT_EQ(got.n, want.n) << what;
    ASSERT_EQ(got.len, want.steps.size()) << what;
    for (size_t i = 0; i < want.steps.size(); i++) EXPECT_EQ(got.step[i], want.steps[i]) << what << " step " << i;
}

void expect_move(const mivo_move_entry &m, const mivo_steps &s, const synthetic_move &want, const std::string &what) {
    EXPECT_EQ(m.enth, want.enth) << what;
    EXPECT_EQ(m.score, want.score) << what;
    if (want.has_steps) {
        EXPECT_NE(m.prompt, 0u) << what;
        expect_steps(s, want.steps, what);
    } else {
        EXPECT_EQ(m.prompt, 0u) << what;
        EXPECT_EQ(s.n, 0) << what << ": no sequence, left empty";
    }
}

void expect_set(const mivo_match_set &got, const std::array<synthetic_slot, SYN_SLOTS> &want, const std::string &what) {
    for (int s = 0; s < SYN_SLOTS; s++) {
        std::string at = what + " slot " + std::to_string(s);
        EXPECT_EQ(got.slot[s].present, want[s].present) << at;
        ASSERT_EQ(got.slot[s].count, (int)want[s].recs.size()) << at;
        for (size_t i = 0; i < want[s].recs.size(); i++) {
            EXPECT_EQ(got.slot[s].rec[i].code, want[s].recs[i].code) << at;
            expect_steps(got.slot[s].rec[i].steps, want[s].recs[i].steps, at);
        }
    }
}

// Every table of d against what was planted.
void expect_rules(const mivo_data &d, const synthetic_rules &r) {
    EXPECT_EQ(d.ladder_rows, 4);
    for (int row = 0; row < 7; row++) {
        EXPECT_EQ(d.ladder_len[row], row < 4 ? 12 : 0);
        for (int i = 0; i < 12; i++) EXPECT_EQ(d.ladder[row][i], row < 4 ? r.ladder[row][i] : 0) << row << " " << i;
    }
    for (int i = 0; i < 7; i++) EXPECT_EQ(d.level_thresh[i], r.level_thresh[i]);
    for (int i = 0; i < 10; i++) EXPECT_EQ(d.slot_mask[i], r.slot_mask[i]);
    for (int i = 0; i < SYN_MOVES; i++) expect_move(d.move[i], d.move_steps[i], r.moves[i], "move " + std::to_string(i));
    expect_steps(d.dummy_steps, r.dummy, "dummy");
    for (int k = 0; k < SYN_DANCERS; k++) {
        const synthetic_dancer &w = r.dancers[k];
        std::string what = "dancer " + std::to_string(k);
        for (int i = 0; i < SYN_SET; i++) expect_move(d.set[k][i], d.set_steps[k][i], w.set[i], what + " move " + std::to_string(i));
        for (int i = 0; i < 8; i++) EXPECT_EQ(d.idle_anim[k][i], w.idle_anim[i]) << what;
        EXPECT_EQ(d.attack_anim[k][0], w.attack_anim[0]) << what;
        EXPECT_EQ(d.attack_anim[k][1], w.attack_anim[1]) << what;
        EXPECT_EQ(d.win_reaction[k], w.win_reaction) << what;
        EXPECT_EQ(std::string(d.name[k]), w.name.substr(0, 15)) << what;
        EXPECT_EQ(d.name_x_p1[k], w.name_x_p1) << what;
        ASSERT_NE(d.free_lists, nullptr);
        expect_set(d.free_lists[k], w.free_lists, what + " free");
        expect_set(d.turn_lists[k], w.turn_lists, what + " turn");
    }
    for (int k = SYN_DANCERS; k < MIVO_DATA_DANCERS; k++) {
        EXPECT_EQ(d.name[k][0], 0) << k;
        EXPECT_EQ(d.set[k][0].prompt, 0u) << k;
        EXPECT_FALSE(d.free_lists[k].slot[0].present) << k;
    }
    for (int i = 0; i < 10; i++) EXPECT_EQ(d.combo_effect[i], r.combo_effect[i]);
    for (int i = 0; i < 15; i++) EXPECT_EQ(d.signature[i / 3][i % 3], r.signature[i]);
}

struct Data : ::testing::Test {
    synthetic_rules rules = make_synthetic_rules(7);
    mivo_data d{};
    void SetUp() override {
        mivo_region_set(MIVO_REGION_PAL);
        mivo_lang_choose(0);
    }
    void TearDown() override {
        mivo_data_free(&d);
        mivo_region_set(MIVO_REGION_PAL);
        mivo_lang_choose(0);
    }
    bool load(const std::vector<u8> &f) {
        mivo_exe e;
        if (!mivo_exe_from_bytes(&e, f.data(), f.size())) return false;
        return mivo_data_load(&d, &e);
    }
};

TEST_F(Data, EveryPlantedTableReadsBack) {
    std::vector<u8> f = exe_of(rules);
    ASSERT_TRUE(load(f));
    expect_rules(d, rules);
    EXPECT_EQ(d.miss_x, rules.miss_x[0]);
    EXPECT_STREQ(d.miss, "MISS");
    // A sequence pointer leads back to the sequence that was read.
    mivo_exe e;
    mivo_exe_from_bytes(&e, f.data(), f.size());
    mivo_steps again;
    ASSERT_TRUE(mivo_steps_read(&e, d.move[0].prompt, &again));
    EXPECT_EQ(0, memcmp(&again, &d.move_steps[0], sizeof again));
    // The arc tangent table planted is the one the console math now uses: the planted table
    // rounds down, so where the float path would round up the answer tells them apart.
    int i = 1;
    while (rules.ratan[i] == (s16)std::lround(std::atan(i / 1024.0) * 2048.0 / M_PI)) i++;
    EXPECT_EQ(mivo_ratan2(i, 1024), rules.ratan[i]) << "index " << i;
}

// The maps of the NTSC-U and Japanese editions hold only some rows: a table they do not reach is
// not read at its PAL address (whatever lies there), the load is refused with a line saying so,
// and the engine's default rules serve; the Japanese MISS text is the engine's word.
TEST_F(Data, TablesOutsideAnEditionsMapAreNotReadAsPal) {
    struct row {
        int edition;
        bool loads;
        const char *miss;
    } rows[] = {{MIVO_REGION_PAL, true, nullptr}, {MIVO_REGION_NTSC_U, false, nullptr}, {MIVO_REGION_JA, false, "MISS"}};
    for (const row &r : rows) {
        SCOPED_TRACE(mivo_region_name(r.edition));
        mivo_region_set(r.edition);
        mivo_data_free(&d);
        std::vector<u8> f = exe_of(rules, r.edition);
        u32 first = mivo_log_count();
        EXPECT_EQ(load(f), r.loads);
        if (r.loads) {
            expect_rules(d, rules);
        } else {
            EXPECT_EQ(d.free_lists, nullptr);
            EXPECT_NE(logged_since(first).find("the engine's default rules serve"), std::string::npos) << logged_since(first);
        }
        mivo_exe e;
        ASSERT_TRUE(mivo_exe_from_bytes(&e, f.data(), f.size()));
        mivo_data_load_lang(&d, &e);
        EXPECT_STREQ(d.miss, r.miss ? r.miss : rules.miss[0].c_str());
        // What the player is told of the edition, on one line of the notices and the chooser.
        char line[MIVO_REGION_SUPPORT_LINE + 1];
        EXPECT_EQ(mivo_region_support_line(r.edition, line, sizeof line), !r.loads) << line;
        if (!r.loads) {
            EXPECT_NE(std::string(line).find("partly supported"), std::string::npos) << line;
        }
    }
}

TEST_F(Data, MissTextOfTheDataLanguage) {
    std::vector<u8> f = exe_of(rules);
    mivo_exe e;
    ASSERT_TRUE(mivo_exe_from_bytes(&e, f.data(), f.size()));
    for (int lang = 0; lang < SYN_LANGS; lang++) {
        mivo_lang_set(lang);
        mivo_data_load_lang(&d, &e);
        EXPECT_EQ(d.miss_x, rules.miss_x[lang]) << lang;
        EXPECT_EQ(std::string(d.miss), rules.miss[lang]) << lang;
    }
    mivo_data_load_lang(&d, nullptr);
    EXPECT_EQ(d.miss_x, 108);
    EXPECT_STREQ(d.miss, "MISS");
    exe_image tiny;
    tiny.put8(0x80010000, 1);
    std::vector<u8> t = tiny.build();
    ASSERT_TRUE(mivo_exe_from_bytes(&e, t.data(), t.size()));
    mivo_lang_set(2);
    mivo_data_load_lang(&d, &e);
    EXPECT_STREQ(d.miss, "MISS") << "no MISS table: the defaults";
    mivo_data_load_lang(nullptr, &e);
}

TEST_F(Data, LoadsThatFail) {
    EXPECT_FALSE(mivo_data_load(&d, nullptr));
    EXPECT_FALSE(mivo_data_load(nullptr, nullptr));
    mivo_data_free(nullptr);
    {
        exe_image img;  // an executable that ends before the move-set table
        img.put8(0x80054CE8, 9);
        std::vector<u8> f = img.build();
        EXPECT_FALSE(load(f));
        EXPECT_EQ(d.free_lists, nullptr);
    }
    {
        exe_image img;  // dancer 5 without a move set
        plant_rules(img, rules);
        img.put32(rules_at::MOVE_SETS + 4 * 5, 0);
        EXPECT_FALSE(load(img.build()));
        EXPECT_EQ(d.name[4][0], rules.dancers[4].name[0]) << "the tables read so far stay";
        EXPECT_EQ(d.free_lists, nullptr);
    }
    {
        synthetic_rules r = rules;  // a match slot of 33 records
        r.dancers[9].turn_lists[2].present = true;
        r.dancers[9].turn_lists[2].recs.assign(33, {synthetic_steps{1, {2, 3}, true}, 5});
        EXPECT_FALSE(load(exe_of(r)));
        EXPECT_EQ(d.free_lists, nullptr) << "the match sets are freed";
        EXPECT_EQ(d.turn_lists, nullptr);
        r.dancers[9].turn_lists[2].recs.resize(32);
        EXPECT_TRUE(load(exe_of(r))) << "32 records fit";
        EXPECT_EQ(d.turn_lists[9].slot[2].count, 32);
        mivo_data_free(&d);
    }
    {
        synthetic_rules r = rules;  // a match sequence without its end
        r.dancers[0].free_lists[0].present = true;
        r.dancers[0].free_lists[0].recs = {{synthetic_steps{1, {}, false}, 1}};
        EXPECT_FALSE(load(exe_of(r)));
        EXPECT_EQ(d.free_lists, nullptr);
    }
    {
        synthetic_rules r = rules;  // a move sequence without its end: left empty, no failure
        r.moves[7].steps = synthetic_steps{4, {}, false};
        r.dummy = synthetic_steps{4, {}, false};
        ASSERT_TRUE(load(exe_of(r)));
        EXPECT_EQ(d.move_steps[7].n, 0);
        EXPECT_NE(d.move[7].prompt, 0u);
        EXPECT_EQ(d.dummy_steps.n, 0);
    }
}

}  // namespace
