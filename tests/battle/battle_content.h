// battle_content.h -- made-up content for whole battles: fourteen dancers each on its own stage
// (charts 0..13, the alternative songs 20..33), a custom stage 20 on stage 3's archive, a moves
// definition, and rule tables written by the rules writer and read back through the loader
// (the caller may fill the tables further). Header only; the content is unloaded at the end.
#pragma once

#include "battle/battle.h"
#include "battle/chart_fixture.h"
#include "fixtures/temp_dir.h"
#include "game/region.h"
#include "script/mods.h"
#include "script/mvdt.h"
#include "script/roster.h"
#include "script/rules.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

const char CODES[14][8] = {"ZEFA", "BOLO", "CARA", "DUNE", "EMMA", "FINN", "GORO",
                           "HANA", "IVO",  "JUNO", "KATA", "LUMI", "MORA", "NIKO"};
const u8 ROW0[12] = {4, 7, 2, 9, 1, 11, 3, 8, 5, 10, 6, 13};

int code_id(const char *code, void *) {
    for (int i = 0; i < 14; i++)
        if (!strcmp(CODES[i], code)) return i;
    return -1;
}

// Content of fourteen dancers each on its own stage (charts 0..13, the alternative songs
// 20..33) and a custom stage 20 on stage 3's archive; with rule tables when asked.
struct battle_content {
    temp_dir t;
    std::unique_ptr<mivo_battle_state> b{new mivo_battle_state()};

    // Fills the rule tables further before they are written (the free lists, then the turn lists).
    using tables_fn = std::function<void(mivo_data &, std::vector<mivo_match_set> &)>;
    tables_fn fill;

    explicit battle_content(bool rules = true, tables_fn fill_tables = nullptr) : fill(std::move(fill_tables)) {
        mivo_region_set(MIVO_REGION_PAL);
        content_builder cb;
        for (int i = 0; i < 14; i++) {
            cb.dancer(i, -1, -1);
            mivo_char_def &c = cb.ct->character[i];
            snprintf(c.code, sizeof c.code, "%s", CODES[i]);
            c.stage_id = i;
            c.sets_unlock = c.needs_unlock = c.needs_clear = -1;
            c.stand.x = 784;
            mivo_roster_set_code(i, CODES[i]);
            mivo_stage_def &s = cb.ct->stage[i];
            s.id = i;
            snprintf(s.code, sizeof s.code, "%s", CODES[i]);
            s.base = i;
            s.world_div = 1;
            s.chart = i;
            s.alt_chart = 20 + i;
            cb.chart(i, 40, 64 * 24, 64, 4, {0x0010, 0x0110, 0x0010, 0x0210, 0x0010});
            cb.chart(20 + i, 60, 64 * 30, 64, 4, {0x0010, 0x0110});
        }
        mivo_stage_def &x = cb.ct->stage[20];
        x.id = 20;
        snprintf(x.code, sizeof x.code, "XTRA");
        x.base = 3;
        x.world_div = 1;
        x.chart = 3;
        cb.ct->stage_count = 21;
        mivo_moves_def &m = cb.ct->moves;
        m.present = true;
        memset(m.state, 255, sizeof m.state);
        m.state[ANIM_READY - 100] = 7;
        m.state[ANIM_WAIT - 100] = MIVO_CLIP_WAIT;
        const int result_ids[] = {140, 141, 142, 150, 151, 160, 161};   // win, lose and finale: slots 62..68
        for (int i = 0; i < 7; i++) m.state[result_ids[i] - 100] = (u8)(62 + i);
        for (int i = 0; i < MIVO_MOVE_COMMANDS; i++) m.command[i] = (u8)(i + 1);
        for (int i = 0; i < 9; i++) m.solo[i] = (u8)(40 + i);
        m.alt[0][0] = 5;   // move 4's clip 5 becomes 50 while clip 9 or 12 plays
        m.alt[0][1] = 50;
        m.alt[0][2] = 9;
        m.alt[0][3] = 12;
        memset(m.pair_a, 255, sizeof m.pair_a);
        memset(m.pair_b, 255, sizeof m.pair_b);
        m.pair_a[2] = 70;
        m.pair_b[2] = 71;
        cb.commit();
        setenv("MIVO_ENGINE_SCRIPTS", t.file("engine").c_str(), 1);
        setenv("MIVO_MODS", t.file("nomods").c_str(), 1);
        mivo_modfiles_reset();
        mivo_rules_begin();
        if (rules) load_rules();
        mivo_rules_commit();
        mivo_battle_set_records(nullptr);
        mivo_battle_set_alt_song(false);
        mivo_battle_set_intro_poses(-1);
    }
    ~battle_content() {
        mivo_battle_free(b.get());
        mivo_rules_begin();
        mivo_rules_commit();
        for (int i = 0; i < 14; i++) mivo_roster_set_code(i, nullptr);
        mivo_content_unload();
        mivo_battle_set_alt_song(false);
    }

    void load_rules() {
        mivo_data d{};
        std::vector<mivo_match_set> lists(2 * MIVO_DATA_DANCERS);   // the free lists, then the turn lists
        d.free_lists = lists.data();
        d.turn_lists = lists.data() + MIVO_DATA_DANCERS;
        for (int r = 0; r < 4; r++) {
            d.ladder_len[r] = 12;
            for (int c = 0; c < 12; c++) d.ladder[r][c] = ROW0[(c + 3 * r) % 12];
            d.ladder[r][11] = 13;
        }
        d.ladder_rows = 4;
        for (int i = 0; i < MIVO_LEVELS; i++) d.level_thresh[i] = (s16)(i * 1000);
        for (int k = 0; k < 14; k++) snprintf(d.name[k], sizeof d.name[k], "%s", CODES[k]);
        if (fill) fill(d, lists);
        ASSERT_TRUE(mivo_rules_write(t.path.c_str(), &d, nullptr, nullptr, CODES, 14));
        mivo_rules_begin();
        for (int k = 0; k < 14; k++) {
            std::string path = t.file("d" + std::to_string(k) + ".mvdt");
            FILE *f = fopen(path.c_str(), "w");
            ASSERT_TRUE(f);
            ASSERT_TRUE(mivo_rules_extract_dancer(f, &d, k));
            fclose(f);
            char err[300];
            mvdt *m = mvdt_load(path.c_str(), err, sizeof err);
            ASSERT_TRUE(m) << err;
            ASSERT_TRUE(mivo_rules_load_dancer(m, k, err, sizeof err)) << err;
            mvdt_free(m);
        }
        char err[300];
        ASSERT_TRUE(mivo_rules_load_shared(t.path.c_str(), code_id, nullptr, err, sizeof err)) << err;
    }
};

}  // namespace
