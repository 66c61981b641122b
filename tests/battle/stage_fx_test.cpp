// The stage clear colour: the fade's three colours at 0 and both caps, caps whose spans are not
// 4096, the tier's drop, a stage change, a short colour table, the tier colour; and the tiers.
#include "battle/stage_fx.h"

#include "fixtures/child.h"
#include "game/battle.h"
#include "script/content.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Colours 0x00BBGGRR as the table holds them: low word first.
void colours(mivo_stage_def &s, int n, const u32 *c) {
    s.table_count = 1;
    strcpy(s.tables[0].name, "clear_colours");
    s.tables[0].count = n;
    for (int i = 0; i < n; i++) s.tables[0].v16[i] = (u16)(c[i / 2] >> (16 * (i & 1)));
}

void commit() {
    static mivo_content c;
    c.stage_count = 5;
    for (int i = 0; i < 5; i++) {
        c.stage[i].id = i;
        c.stage[i].code[0] = 'S', c.stage[i].code[1] = (char)('0' + i);
    }
    const u32 rgb[3] = {0x000000ff, 0x0000ff00, 0x00ff0000};  // red, green, blue
    colours(c.stage[0], 6, rgb);
    c.stage[0].modules = 1u << MIVO_MOD_CLEAR_FADE;
    colours(c.stage[1], 6, rgb);
    c.stage[1].modules = 1u << MIVO_MOD_CLEAR_FADE;
    c.stage[1].param_count = 2;
    c.stage[1].param[0] = {MIVO_MOD_CLEAR_FADE, 1, "step", {1000}};
    c.stage[1].param[1] = {MIVO_MOD_CLEAR_FADE, 2, "cap", {2048, 10240}};
    c.stage[2].modules = 1u << MIVO_MOD_CLEAR_TIER;
    c.stage[2].param_count = 2;
    c.stage[2].param[0] = {MIVO_MOD_CLEAR_TIER, 1, "tier", {1}};
    c.stage[2].param[1] = {MIVO_MOD_CLEAR_TIER, 1, "colour", {0x123456}};
    colours(c.stage[3], 5, rgb);
    c.stage[3].modules = 1u << MIVO_MOD_CLEAR_FADE | 1u << MIVO_MOD_CLEAR_TIER;
    mivo_content_commit(&c);
}

std::string hexs(u32 v) {
    char b[16];
    snprintf(b, sizeof b, "%06x ", v);
    return b;
}

}  // namespace

TEST(StageFx, FadeTierAndStageChanges) {
    std::string out = run_in_child([] {
        commit();
        std::string s;
        mivo_stage_fx fx;
        mivo_stage_fx_init(&fx);
        s += hexs(mivo_stage_fx_clear(&fx, 0, 0));            // colour 0, swapped to 0xRRGGBB
        for (int i = 0; i < 256; i++) mivo_stage_fx_tick(&fx, 0, 1);
        s += std::to_string(fx.progress) + " " + hexs(mivo_stage_fx_clear(&fx, 0, 1));  // capped at cap 0
        for (int i = 0; i < 512; i++) mivo_stage_fx_tick(&fx, 0, 2);
        s += std::to_string(fx.progress) + " " + hexs(mivo_stage_fx_clear(&fx, 0, 2));
        mivo_stage_fx_tick(&fx, 0, 1);                        // the tier drops: back to cap 0 at once
        s += std::to_string(fx.progress) + " ";
        mivo_stage_fx_tick(&fx, 0, 0);
        s += std::to_string(fx.progress) + "|";
        mivo_stage_fx_tick(&fx, 1, 2);                        // another stage starts again from 0 (one step of 1000)
        s += std::to_string(fx.progress) + " ";
        mivo_stage_fx_tick(&fx, 1, 2);                        // 2000 with cap 2048: mix scaled by span / 4096
        s += hexs(mivo_stage_fx_clear(&fx, 1, 2));
        for (int i = 0; i < 20; i++) mivo_stage_fx_tick(&fx, 1, 2);
        s += std::to_string(fx.progress) + " " + hexs(mivo_stage_fx_clear(&fx, 1, 2)) + "|";
        s += hexs(mivo_stage_fx_clear(&fx, 2, 0)) + hexs(mivo_stage_fx_clear(&fx, 2, 1));
        s += hexs(mivo_stage_fx_clear(&fx, 3, 2)) + hexs(mivo_stage_fx_clear(&fx, 3, 1)) + std::to_string(fx.fade);
        s += hexs(mivo_stage_fx_clear(&fx, 4, 2)) + hexs(mivo_stage_fx_clear(&fx, 99, 2));
        return s;
    });
    // Stage 1: p = 2000 <= 2048: red (2048 - 2000) x 255 >> 12 = 2, green 2000 x 255 >> 12 = 124;
    // p = 10240: green x 0 + blue x 8192 x 255 >> 12 = 510 -> low byte 0xfe, in the low byte once swapped.
    EXPECT_EQ(out, "ff0000 4096 00ff00 8192 0000ff 4096 4096|1000 027c00 10240 0000fe |000000 123456 000000 000000 0"
                   "000000 000000 ");
}

TEST(StageFx, Tiers) {
    const struct { s32 score; int tier; } rows[] = {{0, 0}, {14999, 0}, {15000, 1}, {44999, 1}, {45000, 2}, {-5, 0}};
    for (auto r : rows) EXPECT_EQ(mivo_stage_tier(r.score), r.tier) << r.score;
}
