// The engine's own demo content as a player meets it without the disc: the slot page can tell
// how far a slot's game has come, and each demo dancer has a second costume of another colour,
// which it wears when it meets itself, so that the two are told apart; every move of the shipped
// rules can be entered, so each demo dancer's turns and free turns have moves to match.
#include "demo_content.h"

#include "fixtures/child.h"
#include "fixtures/temp_dir.h"

#include "battle/judge.h"
#include "battle/ladder.h"
#include "frontend/tutorial.h"
#include "game/battle.h"
#include "saves/completion.h"
#include "script/mvdt.h"
#include "shell/console.h"
#include "script/content.h"
#include "script/roster.h"
#include "script/rules.h"
#include "util/log.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// The base colour a demo model's material gives, as written in its JSON chunk ("" when none).
std::string base_colour(const std::string &path) {
    const std::vector<u8> glb = read_file_bytes(path);
    const std::string text(glb.begin(), glb.end());
    const char *key = "\"baseColorFactor\":";
    const size_t at = text.find(key);
    if (at == std::string::npos) return "";
    const size_t end = text.find(']', at);
    return end == std::string::npos ? "" : text.substr(at + strlen(key), end - at - strlen(key) + 1);
}

}  // namespace

TEST(DemoContent, SlotPageTellsHowFarTheGameHasCome) {
    temp_dir t;
    const std::string out = run_in_child([&] {
        if (!demo_content_ready(t)) return std::string("content");
        mivo_progress p;
        memset(&p, 0, sizeof p);
        std::string r = std::to_string(mivo_completion_percent(&p));
        p.records.cleared[mivo_roster_id("DEMA")] = 1;
        r += " " + std::to_string(mivo_completion_percent(&p));
        p.records.cleared[mivo_roster_id("DEMB")] = 1;
        r += " " + std::to_string(mivo_completion_percent(&p));
        return r;
    });
    // Two dancers open from the start: each cleared one is half of the game.
    EXPECT_EQ(out, "0 50 100");
}

TEST(DemoContent, EachDancerHasASecondCostumeOfAnotherColour) {
    temp_dir t;
    const std::string out = run_in_child([&] {
        if (!demo_content_ready(t)) return std::string("content");
        std::string r;
        std::vector<std::string> colours;
        for (const char *code : {"DEMA", "DEMB"}) {
            const mivo_char_def *def = mivo_content_character_id(mivo_roster_id(code));
            if (!def) return std::string("no ") + code;
            const std::string a = base_colour(def->model[0]), b = base_colour(def->model[1]);
            if (a.empty() || b.empty()) return std::string("no colour for ") + code;
            if (!strcmp(def->model[0], def->model[1])) r += std::string(code) + " has one model; ";
            colours.push_back(a), colours.push_back(b);
        }
        for (size_t i = 0; i < colours.size(); i++)
            for (size_t k = i + 1; k < colours.size(); k++)
                if (colours[i] == colours[k]) r += "costumes " + std::to_string(i) + " and " + std::to_string(k) + " alike; ";
        return r;
    });
    EXPECT_EQ(out, "");
}

TEST(DemoContent, EveryDancersMovesAreFiledForTheMatcher) {
    temp_dir t;
    const std::string out = run_in_child([&] {
        const u32 before = mivo_log_count();
        if (!demo_content_ready(t)) return std::string("content");
        std::string r;
        for (u32 n = before; n < mivo_log_count(); n++) {
            char line[MIVO_LOG_LINE];
            if (mivo_log_get(n, line, sizeof line, nullptr) && strstr(line, "can never be entered")) r += line;
        }
        mivo_data d;
        if (!mivo_rules_data(&d)) return r + "no rules";
        // The codes each list files, apart from the slots' decoys.
        auto codes = [](const mivo_match_set &set) {
            std::vector<int> got;
            for (const mivo_match_slot &slot : set.slot)
                for (int i = 0; slot.present && i < slot.count; i++)
                    if (slot.rec[i].code >= 0) got.push_back(slot.rec[i].code);
            std::sort(got.begin(), got.end());
            return got;
        };
        std::vector<int> turn, free_moves;
        for (int tier = 50; tier <= 70; tier += 10)
            for (int k = 0; k < 4; k++) turn.push_back(tier + k);
        for (int m = 1; m < MIVO_MOVES; m++) free_moves.push_back(m);
        free_moves.push_back(110), free_moves.push_back(170);
        for (const char *code : {"DEMA", "DEMB"}) {
            const int id = mivo_roster_id(code);
            if (id < 0 || !mivo_rules_dancer(id)) {
                r += std::string(code) + " has no rules; ";
                continue;
            }
            if (codes(d.turn_lists[id]) != turn) r += std::string(code) + "'s turn lists lack moves; ";
            if (codes(d.free_lists[id]) != free_moves) r += std::string(code) + "'s free lists lack moves; ";
        }
        mivo_data_free(&d);
        return r;
    });
    EXPECT_EQ(out, "");
}

namespace {

// The shipped rules as the engine reads them (the battle's copy), or a word on why not.
std::string shipped_rules(const temp_dir &t, mivo_data *d) {
    if (!demo_content_ready(t)) return "content";
    if (!mivo_rules_data(d)) return "no rules";
    return "";
}

// The level a gauge gives with the rules d.
int level_at(const mivo_data &d, s32 gauge) {
    mivo_battle_ctx c;
    mivo_ctx_init(&c, &d, nullptr);
    c.gauge[0] = gauge;
    mivo_refresh_level(&c, 0);
    return c.ps[0].level;
}

}  // namespace

// The shipped rules, read through the engine's reader, hold every value as the file gives it, and
// each inside the range play gives it meaning: the level thresholds rise inside the gauge, so each
// level can be stood at, and no value of the rules or a demo dancer's file lies outside its field.
TEST(DemoContent, ShippedRulesFitTheirFields) {
    temp_dir t;
    const std::string out = run_in_child([&] {
        mivo_data d;
        std::string r = shipped_rules(t, &d);
        if (!r.empty()) return r;
        char err[300] = "";
        const std::string path = std::string(MIVO_SCRIPTS_DIR) + "/data/rules_default.mvdt";
        mvdt *f = mvdt_load(path.c_str(), err, sizeof err);
        if (!f) return std::string(err);
        const auto say = [](void *u, const char *text) { *static_cast<std::string *>(u) += std::string(text) + "\n"; };
        mivo_rules_range_faults(f, say, &r);
        for (const char *dancer : {"dema", "demb"}) {
            mvdt *df = mvdt_load((std::string(MIVO_SCRIPTS_DIR) + "/data/dancers/" + dancer + ".mvdt").c_str(), err, sizeof err);
            if (!df) return std::string(err);
            mivo_rules_range_faults(df, say, &r);
            mvdt_free(df);
        }
        // What the file says is what the battle holds: nothing narrowed on the way.
        s64 v[MIVO_LEVELS + 1];
        const int rs = mvdt_section(f, "rules");
        if (mvdt_ints(f, rs, "level_thresh", v, MIVO_LEVELS + 1) != MIVO_LEVELS) r += "level_thresh: not 7 values\n";
        for (int i = 0; i < MIVO_LEVELS; i++) {
            if (d.level_thresh[i] != v[i])
                r += "level_thresh[" + std::to_string(i) + "] " + std::to_string(v[i]) + " is held as " +
                     std::to_string(d.level_thresh[i]) + "\n";
            if (d.level_thresh[i] < 0 || d.level_thresh[i] > MIVO_GAUGE_MAX || (i > 0 && d.level_thresh[i] <= d.level_thresh[i - 1]))
                r += "level_thresh[" + std::to_string(i) + "] " + std::to_string(d.level_thresh[i]) +
                     " is not a rising threshold inside the gauge\n";
            // Each level is stood at from its threshold on, and not below it.
            if (level_at(d, d.level_thresh[i]) != i) r += "the gauge at threshold " + std::to_string(i) + " is another level\n";
        }
        const int mv = mvdt_section(f, "moves");
        for (int k = 0; k < mvdt_keys(f, mv); k++) {
            s64 m[40];
            if (mvdt_key_ints(f, mv, k, m, 40) < 3) continue;
            if (d.move[m[0]].enth != m[1] || d.move[m[0]].score != m[2])
                r += "move " + std::to_string(m[0]) + " is held as other values\n";
            if (m[1] < 0 || m[1] * 256 > MIVO_GAUGE_MAX) r += "move " + std::to_string(m[0]) + ": its enth is not a gain of the gauge\n";
        }
        mvdt_free(f);
        mivo_data_free(&d);
        return r;
    });
    EXPECT_EQ(out, "");
}

// With the shipped rules a dancer's level climbs with the gauge as moves score, one level at a
// time, and falls back when the gauge does (an attack not answered takes four fifths of it); the
// gameplay mods "player_start" and "limit" do what their names say; the console's `level N`
// stands the human at level N; and the tutorial's words on the level its gauge page points at
// agree with the plate (which reads the level plus one).
TEST(DemoContent, LevelsClimbWithTheGaugeAndFallBack) {
    temp_dir t;
    const std::string out = run_in_child([&] {
        auto b = std::make_unique<mivo_battle_state>();
        std::string r = shipped_rules(t, &b->data);
        if (!r.empty()) return r;
        const mivo_data &d = b->data;
        mivo_battle_ctx &c = b->ctx;
        mivo_ctx_init(&c, &d, nullptr);
        // Move 1 needs level 0; scored again and again, without a combo.
        std::string seen = std::to_string(c.ps[0].level);
        for (int i = 0; i < 40 && c.gauge[0] < MIVO_GAUGE_MAX; i++) {
            mivo_score_move_result(&c, 0, 1);
            mivo_refresh_level(&c, 0);
            if (c.ps[0].level != seen.back() - '0') seen += std::to_string(c.ps[0].level);
        }
        if (seen != "0123456") r += "levels seen as the gauge rose: " + seen + "\n";
        c.ps[0].flags |= MIVO_PF_STEAL_PENDING;
        mivo_steal_transfer(&c);
        mivo_refresh_level(&c, 0);
        mivo_refresh_level(&c, 1);
        if (c.ps[0].level >= 6 || c.ps[0].level != level_at(d, c.gauge[0]))
            r += "after four fifths of the gauge were taken the level is " + std::to_string(c.ps[0].level) + "\n";
        if (c.ps[1].level < 1) r += "the gauge taken did not lift the taker's level\n";

        mivo_mods m{};
        m.start_max[0] = 1;
        mivo_ctx_init(&c, &d, nullptr);
        mivo_mods_round_start(&c, &m, 0);
        if (c.ps[0].level != 6 || c.ps[1].level != 0)
            r += "player_start: levels " + std::to_string(c.ps[0].level) + " and " + std::to_string(c.ps[1].level) + "\n";
        m = {};
        m.limit = 3;
        mivo_ctx_init(&c, &d, nullptr);
        mivo_mods_round_start(&c, &m, 0);
        for (int i = 0; i < 40; i++) {
            s32 before[2] = {c.gauge[0], c.gauge[1]};
            mivo_score_move_result(&c, 0, 1);
            mivo_mods_after_rules(&c, &m, 0, before);
        }
        if (c.ps[0].level != 3 || c.gauge[0] != d.level_thresh[3])
            r += "limit 3: level " + std::to_string(c.ps[0].level) + " at gauge " + std::to_string(c.gauge[0]) + "\n";

        mivo_ctx_init(&c, &d, nullptr);
        b->rules = true;
        mivo_console con;
        mivo_console_init(&con);
        con.battle = b.get();
        con.in_battle = true;
        for (int n = 0; n <= 6; n++) {
            char said[128];
            const std::string cmd = "level " + std::to_string(n);
            mivo_console_exec(&con, cmd.c_str(), said, sizeof said);
            if (said != "level " + std::to_string(n) || c.ps[0].level != n) r += cmd + " answered " + said + "\n";
        }

        // The tutorial's freeze sets the gauge its gauge page then points at.
        mivo_tutorial tut{};
        b->tutorial = MIVO_TUT_SOLO;
        b->running = true;
        b->phase = MIVO_PHASE_PLAY;
        mivo_ctx_init(&c, &d, nullptr);
        mivo_beat_start(&b->clock, 256);
        mivo_tutorial_start(&tut, b.get(), 1);
        tut.step = MIVO_TUT_S_FIRST;
        c.ps[0].flags = MIVO_PF_SPECIAL_DONE;
        mivo_tutorial_tick(&tut, b.get());
        mivo_refresh_level(&c, 0);
        const std::string plate = "level " + std::to_string(c.ps[0].level + 1) + ".";
        const char *words = mivo_tutorial_text(MIVO_TUT_PAGE_GAUGE, 0);
        if (tut.step != MIVO_TUT_S_FIRST_DUE || !words || !strstr(words, plate.c_str()))
            r += std::string("the gauge page says \"") + (words ? words : "") + "\" of a plate at " + plate + "\n";
        mivo_data_free(&b->data);
        return r;
    });
    EXPECT_EQ(out, "");
}
