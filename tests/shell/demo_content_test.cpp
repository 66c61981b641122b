// The engine's own demo content as a player meets it without the disc: the slot page can tell
// how far a slot's game has come, and each demo dancer has a second costume of another colour,
// which it wears when it meets itself, so that the two are told apart; every move of the shipped
// rules can be entered, so each demo dancer's turns and free turns have moves to match.
#include "demo_content.h"

#include "fixtures/child.h"
#include "fixtures/temp_dir.h"

#include "saves/completion.h"
#include "script/content.h"
#include "script/roster.h"
#include "script/rules.h"
#include "util/log.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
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
