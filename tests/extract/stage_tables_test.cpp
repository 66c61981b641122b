// Light retargets and named tables read from stage overlay files built byte by byte at the
// addresses the reader knows.
#include "extract/stage_tables.h"

#include "fixtures/synthetic_stage.h"
#include "game/region.h"

#include <gtest/gtest.h>

namespace {

// Stores each value low byte first in two's complement: -5 becomes FB FF and 0x1234 becomes 34 12.
// Taking int lets one list hold both negative values and 0xFFFF.
std::vector<u8> le16s(std::initializer_list<int> v) {
    std::vector<u8> out;
    for (int x : v) {
        out.push_back((u8)x);
        out.push_back((u8)(x >> 8));
    }
    return out;
}

// A DBI header of 16 bytes with no body; overlay_put then adds bytes at the addresses a test
// needs.
std::vector<u8> empty_overlay() { return {'D', 'B', 'I', '_', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}; }

TEST(StageTables, RetargetsOfTheStageCode) {
    mivo_region_set(MIVO_REGION_PAL);
    std::vector<u8> dbi = empty_overlay();
    overlay_put(dbi, 0x801E2F88, {0xF0, 0xFF, 0x02, 0x24});  // addiu v0, zero, -16: the beat
    // Tables run by source: 4 bytes a back colour, 32 a colour matrix and 24 a pair of e0 and e2,
    // with e2 16 bytes in. Source 1 comes out as key 0 and source 0 as key 2, so the offsets below
    // skip one source.
    overlay_put(dbi, 0x801E4518 + 4, {0x11, 0x22, 0x33});    // late: source 1's back colour
    overlay_put(dbi, 0x801E4524 + 32, le16s({-5, 6}));       // source 1's colour matrix
    overlay_put(dbi, 0x801E4584 + 24, le16s({7, 8, 9}));     // source 1's e0
    overlay_put(dbi, 0x801E4584 + 24 + 16, le16s({-7}));     // and e2
    overlay_put(dbi, 0x801E45D8, le16s({42}));               // early: source 0 = key 2
    mivo_light_retarget r[8];
    ASSERT_EQ(mivo_extract_light_retargets(dbi.data(), dbi.size(), "TUMI", r, 8), 2);
    EXPECT_EQ(r[0].trigger, MIVO_LR_TIER2_LATE);
    EXPECT_EQ(r[1].trigger, MIVO_LR_TIER2_EARLY);
    for (const mivo_light_retarget &t : {r[0], r[1]}) {
        EXPECT_EQ(t.beat, -16) << "both read the same instruction";
        EXPECT_EQ(t.blends, MIVO_LR_COLOUR | MIVO_LR_MATRIX | MIVO_LR_EULER);
        EXPECT_EQ(t.interval, 60);
        EXPECT_EQ(t.nkeys, 3);
    }
    EXPECT_EQ(r[0].key[0].bk[0], 0x11);
    EXPECT_EQ(r[0].key[0].bk[2], 0x33);
    EXPECT_EQ(r[0].key[0].lcm[0], -5);
    EXPECT_EQ(r[0].key[0].lcm[1], 6);
    EXPECT_EQ(r[0].key[0].e0[2], 9);
    EXPECT_EQ(r[0].key[0].e2[0], -7);
    EXPECT_EQ(r[1].key[2].lcm[0], 42);

    // The overlay is the same as for TUMI, so the different blends and interval come from the
    // stage code and not from the bytes.
    ASSERT_EQ(mivo_extract_light_retargets(dbi.data(), dbi.size(), "ORVO", r, 8), 2);
    for (const mivo_light_retarget &t : {r[0], r[1]}) {
        EXPECT_EQ(t.blends, MIVO_LR_MATRIX) << "only matrix keys";
        EXPECT_EQ(t.interval, 4);
    }
    EXPECT_EQ(mivo_extract_light_retargets(dbi.data(), dbi.size(), "TUMI", r, 1), 1) << "at most max";
    EXPECT_EQ(mivo_extract_light_retargets(dbi.data(), dbi.size(), "tumi", r, 8), 0) << "codes compare exactly";
    EXPECT_EQ(mivo_extract_light_retargets(dbi.data(), 15, "TUMI", r, 8), 0) << "shorter than a DBI header";
    // Spoils the magic in place, so any check that needs a readable overlay must come before this.
    dbi[0] = 'X';
    EXPECT_EQ(mivo_extract_light_retargets(dbi.data(), dbi.size(), "TUMI", r, 8), 0) << "not a DBI record";
    EXPECT_EQ(mivo_extract_light_retargets(nullptr, 0, "TUMI", r, 8), 0);
}

TEST(StageTables, NamedTablesOfTheStageCode) {
    mivo_region_set(MIVO_REGION_PAL);
    std::vector<u8> dbi = empty_overlay();
    // The second byte, 100 + k, is there to be ignored: a 16-bit read would give 0x6401 for k = 0
    // where 1 is expected.
    for (int k = 0; k < 12; k++) overlay_put(dbi, 0x801E5B6C + 4 * k, {(u8)(k + 1), (u8)(100 + k)});
    overlay_put(dbi, 0x801E5C1C, le16s({0x1234, 0xFFFF}));
    mivo_table_def t[24];
    ASSERT_EQ(mivo_extract_stage_tables(dbi.data(), dbi.size(), "QUEX", t, 24), 12);
    const mivo_table_def *node = nullptr, *row = nullptr, *cue = nullptr, *flash = nullptr;
    for (const mivo_table_def &d : t) {
        const std::string name = d.name;
        if (name == "walker_node") node = &d;
        if (name == "walker_row") row = &d;
        if (name == "walker_cue") cue = &d;
        if (name == "walker_flash_col") flash = &d;
        // Only the first 12 of the 24 slots were filled, so the loop stops before reading a name
        // from an unset one.
        if (&d == &t[11]) break;
    }
    ASSERT_TRUE(node && row && cue && flash);
    ASSERT_EQ(node->count, 12);
    for (int k = 0; k < 12; k++) {
        EXPECT_EQ(node->v16[k], k + 1) << "single bytes 4 apart";
        EXPECT_EQ(row->v16[k], 0) << "2 bytes on from each node byte";
    }
    EXPECT_EQ(cue->count, 5);
    EXPECT_EQ(cue->v16[0], 0x1234);
    EXPECT_EQ(cue->v16[1], 0xFFFF);
    // Indexed by value, like v16: the table's second byte is 0x12, while the second value's low
    // byte is 0xFF.
    EXPECT_EQ(cue->v8[1], 0xFF);
    EXPECT_EQ(flash->v16[15], 0) << "past the body reads 0";
    // The answer is the number of tables stored, so it stops at the room given.
    EXPECT_EQ(mivo_extract_stage_tables(dbi.data(), dbi.size(), "QUEX", t, 3), 3);
    EXPECT_EQ(mivo_extract_stage_tables(dbi.data(), dbi.size(), "NONE", t, 24), 0);
    EXPECT_EQ(mivo_extract_stage_tables(nullptr, 0, "QUEX", t, 24), 0);
}

}  // namespace
