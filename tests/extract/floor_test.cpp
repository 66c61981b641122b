// The floor grid read back from a synthetic stage's setup and frame routines (compiled for the
// R3000; they prove the machinery, not the game's addresses): the grid and its tiles, a lit
// colour, a tile taken from the second copy, the largest grid, the camera test, and one case per
// reason a floor is refused.
#include "extract/floor.h"

#include "fixtures/synthetic_stage.h"
#include "game/region.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

#define NEED_STAGE() \
    if (!synthetic_stage_programs().error.empty()) GTEST_SKIP() << synthetic_stage_programs().error

struct floor_run {
    bool ok;
    std::string why;
    std::unique_ptr<mivo_floor_def> floor = std::make_unique<mivo_floor_def>();
};

floor_run extract(const std::vector<u8> &dbi, const std::vector<u8> &exe = synthetic_stage_programs().exe) {
    mivo_region_set(MIVO_REGION_PAL);
    floor_run r;
    char why[MIVO_FLOOR_ERR];
    r.ok = mivo_extract_floor(exe.data(), exe.size(), dbi.empty() ? nullptr : dbi.data(), dbi.size(), 0,
                              r.floor.get(), why, sizeof why);
    r.why = why;
    return r;
}

floor_run extract(const stage_plan &p) { return extract(synthetic_stage_programs().overlay(p)); }

// The corner a packet's vertex k lands on, and the synthetic routine's texture coordinates.
constexpr int CORNER[4] = {2, 3, 0, 1};
u8 u_of(int tile, int k, int copy) { return (u8)(tile * 4 + k + 100 * copy); }
u8 v_of(int tile, int k) { return (u8)(tile + 16 * k); }

TEST(Floor, ReadsTheGridAndEveryTile) {
    NEED_STAGE();
    floor_run r = extract(stage_plan{});
    ASSERT_TRUE(r.ok) << r.why;
    const mivo_floor_def &f = *r.floor;
    EXPECT_TRUE(f.present);
    EXPECT_EQ(f.x0, -96);
    EXPECT_EQ(f.z0, -64);
    EXPECT_EQ(f.step, 64);
    EXPECT_EQ(f.cols, 3);
    EXPECT_EQ(f.rows, 2);
    EXPECT_EQ(f.tim, 3) << "the texture record the tiles use";
    EXPECT_EQ(f.colour, 0) << "plain colour";
    EXPECT_EQ(f.rgb[0], 0x80);
    EXPECT_EQ(f.rgb[1], 0x60);
    EXPECT_EQ(f.rgb[2], 0x40);
    EXPECT_EQ(f.normal[1], 0);
    EXPECT_TRUE(f.eye_above);
    for (int t = 0; t < 6; t++) {
        EXPECT_EQ(f.clut_rows[t], 2 + (t & 1)) << "tile " << t << ": palette word 256 + 3 + row * 64";
        EXPECT_EQ(f.bins[t], 10 + t % 16) << "tile " << t;
        for (int k = 0; k < 4; k++) {
            EXPECT_EQ(f.uv[t * 8 + CORNER[k] * 2], u_of(t, k, 0)) << "tile " << t << " vertex " << k;
            EXPECT_EQ(f.uv[t * 8 + CORNER[k] * 2 + 1], v_of(t, k)) << "tile " << t << " vertex " << k;
        }
    }
    EXPECT_EQ(f.clut_rows[6], MIVO_CONTENT_FLOOR_SKIP) << "past the grid nothing is drawn";
}

TEST(Floor, LitColourSecondCopyLargestGridAndNoCameraTest) {
    NEED_STAGE();
    stage_plan lit;
    lit.lit = 1;
    floor_run r = extract(lit);
    ASSERT_TRUE(r.ok) << r.why;
    EXPECT_EQ(r.floor->colour, 1) << "lit through the lighting command";
    EXPECT_EQ(r.floor->rgb[0], 0x80);
    EXPECT_EQ(r.floor->rgb[2], 0x40);
    EXPECT_EQ(r.floor->normal[0], 100);
    EXPECT_EQ(r.floor->normal[1], -4096);
    EXPECT_EQ(r.floor->normal[2], 200);

    stage_plan hole;
    hole.hole = 2;  // tile 1 is flat in the second copy only
    r = extract(hole);
    ASSERT_TRUE(r.ok) << r.why;
    EXPECT_EQ(r.floor->uv[1 * 8 + CORNER[0] * 2], u_of(1, 0, 1)) << "tile 1 comes from the second copy";
    EXPECT_EQ(r.floor->uv[0 * 8 + CORNER[0] * 2], u_of(0, 0, 0)) << "tile 0 from the first";

    stage_plan big;
    big.cols = big.rows = 32;
    big.step = 16;
    r = extract(big);
    ASSERT_TRUE(r.ok) << r.why;
    EXPECT_EQ(r.floor->cols * r.floor->rows, MIVO_CONTENT_FLOOR_TILES);
    EXPECT_EQ(r.floor->bins[1023], 10 + 1023 % 16);
    EXPECT_EQ(r.floor->clut_rows[1023], 3);

    const synthetic_stage &s = synthetic_stage_programs();
    std::vector<u8> dbi = s.overlay();
    overlay_put(dbi, s.dbi_prog.sym("camera_probe"), {0, 0, 0, 0});  // the load's first half gone
    r = extract(dbi);
    ASSERT_TRUE(r.ok) << r.why;
    EXPECT_FALSE(r.floor->eye_above) << "without the camera test";
}

TEST(Floor, EachBadFloorNamesItsReason) {
    NEED_STAGE();
    for (const bad_floor &c : bad_floors()) {
        floor_run r = extract(c.plan);
        EXPECT_FALSE(r.ok) << c.why;
        EXPECT_EQ(r.why, c.why);
        EXPECT_FALSE(r.floor->present) << c.why;
        EXPECT_TRUE(r.floor->eye_above) << c.why << ": the camera test is found before the floor fails";
    }
    // A fault of the interpreter is the reason as it words it.
    stage_plan bad;
    bad.bad_op = 1;
    floor_run r = extract(bad);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.why.rfind("op 0x3f", 0), 0u) << "the interpreter's fault: " << r.why;
    mivo_extract_set_budget(50);
    r = extract(stage_plan{});
    mivo_extract_set_budget(0);
    EXPECT_EQ(r.why.rfind("instruction budget exceeded", 0), 0u) << r.why;
    std::vector<u8> not_dbi = synthetic_stage_programs().overlay();
    not_dbi[0] = 'X';
    for (const std::vector<u8> &dbi : {std::vector<u8>{}, std::vector<u8>{'D', 'B', 'I', '_'}, not_dbi}) {
        r = extract(dbi);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.why, "no overlay");
    }
}

}  // namespace
