// Lights: the three lighting forms against the plain reference and the worked values, the node
// light matrix, light sets from the registry and the light animation's triggers and blends.
#include "model/light.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>

#include "fixtures/gte_reference.h"

namespace {

// Lights along x, y and z; colours given per test.
mivo_light axis_light(s16 r0, s16 r1, s16 r2, u8 bk) {
    // Zeroing the struct matters: green, blue and the two other back colours stay 0, so a test
    // only has to follow the red channel.
    mivo_light l{};
    // A diagonal of 4096, the fixed-point form of 1.0, makes light i see only component i of the
    // normal.
    for (int i = 0; i < 3; i++) l.dir[i][i] = 4096;
    l.lcm[0][0] = r0;
    l.lcm[0][1] = r1;
    l.lcm[0][2] = r2;
    l.bk[0] = bk;
    return l;
}

TEST(Light, WorkedValues) {
    const u8 base[3] = {128, 128, 128};
    struct row {
        const char *what;
        int form;  // 0 plain, 1 squared, 2 soft
        mivo_light l;
        s32 n[3];
        int sqr;
        u8 red;
    };
    // With base 128, a full light of 4096 gives 128. Three full lights add up to 384 and are
    // clamped to 255. A back colour counts in 256ths, so 16 gives 128 * 16 / 256 = 8 and 32 gives
    // 16. Squaring a half light once leaves a quarter, 32.
    const row rows[] = {
        {"fully lit keeps the base", 0, axis_light(4096, 0, 0, 0), {4096, 0, 0}, 0, 128},
        {"three lights saturate at 255", 0, axis_light(4096, 4096, 4096, 0), {4096, 4096, 4096}, 0, 255},
        {"facing away: back colour only", 0, axis_light(4096, 0, 0, 16), {-4096, 0, 0}, 0, 8},
        {"squared 0 times is plain", 1, axis_light(4096, 0, 0, 0), {4096, 0, 0}, 0, 128},
        {"squared half light", 1, axis_light(4096, 0, 0, 0), {2048, 0, 0}, 1, 32},
        {"soft at the terminator: a quarter", 2, axis_light(4096, 0, 0, 0), {0, 4096, 0}, 0, 32},
        {"soft, negative entry takes the plain term", 2, axis_light(-4096, 0, 0, 32), {0, 4096, 0}, 0, 16},
    };
    for (const row &r : rows) {
        s16 llm[3][3];
        // The directions serve directly as the node's light matrix, which is what an unrotated
        // node would give.
        std::memcpy(llm, r.l.dir, sizeof llm);
        u8 out[3];
        // Just one of the three calls runs for a row, as form is 0, 1 or 2; another value would
        // leave out unset.
        if (r.form == 0) mivo_light_ncd(llm, &r.l, r.n[0], r.n[1], r.n[2], base, out);
        if (r.form == 1) mivo_light_ncd_sqr(llm, &r.l, r.n[0], r.n[1], r.n[2], r.sqr, base, out);
        if (r.form == 2) mivo_light_ncd_soft(llm, &r.l, r.n[0], r.n[1], r.n[2], r.sqr, base, out);
        EXPECT_EQ(out[0], r.red) << r.what;
    }
}

TEST(Light, FormsMatchTheReference) {
    // The fixed seed repeats the same draws on each run with a given standard library, so the
    // iteration number in a failure message leads back to the failing input.
    std::mt19937 rng(102);
    std::uniform_int_distribution<int> s16d(-32768, 32767), unit(-4096, 4096), byte(0, 255), sq(0, 3);
    for (int iter = 0; iter < 20000; iter++) {
        mivo_light l{};
        s16 llm[3][3];
        for (int i = 0; i < 3; i++)
            for (int j = 0; j < 3; j++) {
                // Odd iterations take the whole s16 range to reach the saturating paths, even ones
                // stay within -1.0 to 1.0. The colour matrix switches on a period of three, so
                // within six iterations every pairing of narrow and wide input comes up.
                llm[i][j] = (s16)(iter % 2 ? s16d(rng) : unit(rng));
                l.lcm[i][j] = (s16)(iter % 3 ? unit(rng) * 2 : s16d(rng));
            }
        u8 base[3];
        for (int j = 0; j < 3; j++) {
            l.bk[j] = (u8)byte(rng);
            base[j] = (u8)byte(rng);
        }
        // The components are drawn independently, so the normal is usually not of unit length; the
        // forms must match the reference for such input too.
        s32 nx = unit(rng), ny = unit(rng), nz = unit(rng);
        int sqr = sq(rng);
        u8 got[3], want[3];
        mivo_light_ncd(llm, &l, nx, ny, nz, base, got);
        // The first argument picks the reference's form: 0 plain, 1 squared, 2 soft. The plain
        // form has no squaring count and gets 0.
        ref_light(0, llm, l.lcm, l.bk, nx, ny, nz, 0, base, want);
        ASSERT_EQ(memcmp(got, want, 3), 0) << "plain " << iter;
        mivo_light_ncd_sqr(llm, &l, nx, ny, nz, sqr, base, got);
        ref_light(1, llm, l.lcm, l.bk, nx, ny, nz, sqr, base, want);
        ASSERT_EQ(memcmp(got, want, 3), 0) << "squared " << iter;
        mivo_light_ncd_soft(llm, &l, nx, ny, nz, sqr, base, got);
        ref_light(2, llm, l.lcm, l.bk, nx, ny, nz, sqr, base, want);
        ASSERT_EQ(memcmp(got, want, 3), 0) << "soft " << iter;
    }
}

TEST(Light, NodeMatrix) {
    mivo_light l = axis_light(0, 0, 0, 0);
    l.dir[0][0] = 2048;
    l.dir[2][1] = -4096;
    const f32 id[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    s16 llm[3][3];
    // An identity node matrix must hand the directions through bit for bit, including the unused
    // zero entries.
    mivo_light_node_matrix(&l, id, llm);
    EXPECT_EQ(memcmp(llm, l.dir, sizeof llm), 0);
    // Half a unit rounds away from zero (lrintf would give 0 and -0).
    const f32 half[3][3] = {{0.5f / 4096, 0, 0}, {0, -0.5f / 4096, 0}, {0, 0, 8.0f}};
    l = axis_light(0, 0, 0, 0);
    l.dir[0][0] = 4096;
    l.dir[1][1] = 4096;
    l.dir[2][2] = 32767;
    // The entries come to 4096 * 0.5 / 4096 = 0.5, then -0.5, and 32767 * 8 = 262136, which does
    // not fit an s16 and has to clamp instead of wrapping.
    mivo_light_node_matrix(&l, half, llm);
    EXPECT_EQ(llm[0][0], 1);
    EXPECT_EQ(llm[1][1], -1);
    EXPECT_EQ(llm[2][2], 32767) << "saturated";
}

mivo_light_def euler_light(s16 red, s16 e0y) {
    // has_dir stays 0, so the directions are worked out from the angles in e0. A full turn is 4096
    // units, which makes 1024 a quarter turn.
    mivo_light_def d{};
    d.lcm[0] = red;
    d.bk[0] = 10;
    d.e0[1] = e0y;
    return d;
}

// A registry with two stages: "LIT" with light sets and retargets, "DIR" with explicit
// directions on side 0.
void commit_stages() {
    // The content is freed when this function returns, while the tests go on querying the
    // registry, so the commit must not depend on this object staying alive.
    std::unique_ptr<mivo_content> c(new mivo_content());
    c->stage_count = 2;
    mivo_stage_def &s = c->stage[0];
    std::strcpy(s.code, "LIT");
    s.lights.present = true;
    // Entries 0 and 1 are the two sides; entry 2 is the one mivo_stage_light0 and the animation's
    // l0 read.
    s.lights.light[0] = euler_light(4096, 0);
    s.lights.light[1] = euler_light(2048, 1024);
    s.lights.light[2] = euler_light(1000, 0);
    s.lights_alt.present = true;
    s.lights_alt.light[0] = euler_light(111, 0);
    s.lights_alt.light[1] = euler_light(222, 0);
    s.lights_alt.light[2] = mivo_light_def{};
    // The code is left null here and is filled in by the time the rows are fetched from the
    // registry. The fourth value is the blend length: the 10 and the 2 come back later as
    // int_eul[0] and int_col[0].
    mivo_light_retarget rows[] = {
        {nullptr, MIVO_LR_TIER2_EARLY, MIVO_LR_COLOUR, 4, {}, 2, 64},
        {nullptr, MIVO_LR_TIER2_LATE, MIVO_LR_MATRIX, 4, {}, 3, 0},
        {nullptr, MIVO_LR_FLICKER_A, MIVO_LR_EULER, 10, {}, 3, 0},
        {nullptr, MIVO_LR_PROP, MIVO_LR_COLOUR, 2, {}, 1, 0},
    };
    rows[0].key[0].bk[0] = 200;
    rows[1].key[0].lcm[0] = 0;
    rows[1].key[2].lcm[0] = 3000;
    rows[2].key[2].e0[0] = 100;
    rows[3].key[0].bk[0] = 50;
    std::memcpy(s.retargets, rows, sizeof rows);
    s.retarget_count = 4;
    mivo_stage_def &d = c->stage[1];
    std::strcpy(d.code, "DIR");
    d.lights.present = true;
    // Explicit directions on side 0 are enough to keep the animation off for this stage, though
    // entry 2 still uses angles.
    d.lights.light[0].has_dir = 1;
    d.lights.light[0].dir[0] = 4096;
    d.lights.light[2] = euler_light(1000, 0);
    mivo_content_commit(c.get());
}

TEST(Light, SetsFromTheRegistry) {
    commit_stages();
    mivo_light l{};
    ASSERT_TRUE(mivo_light_for_stage("LIT", 0, &l));
    EXPECT_EQ(l.lcm[0][0], 4096);
    EXPECT_EQ(l.dir[0][0], 4096) << "the first row of the rotation";
    EXPECT_EQ(l.dir[1][0], -4096) << "negated";
    ASSERT_TRUE(mivo_light_for_stage("LIT", 3, &l)) << "side 3 is side 1";
    EXPECT_EQ(l.lcm[0][0], 2048);
    EXPECT_EQ(l.dir[0][2], 4096) << "a quarter turn about y";
    // The alternate set answers 222 where the main set has 2048 for the same side.
    ASSERT_TRUE(mivo_light_for_stage_alt("LIT", true, 1, &l));
    EXPECT_EQ(l.lcm[0][0], 222);
    ASSERT_TRUE(mivo_light_for_stage("DIR", 0, &l));
    EXPECT_EQ(l.dir[0][0], 4096);
    EXPECT_EQ(l.dir[1][0], 0) << "explicit directions are copied";
    EXPECT_TRUE(mivo_stage_light0("LIT", &l));
    EXPECT_EQ(l.lcm[0][0], 1000);
    EXPECT_FALSE(mivo_light_for_stage("NONE", 0, &l));
    EXPECT_FALSE(mivo_light_for_stage(nullptr, 0, &l));
    const mivo_light_retarget *rows = nullptr;
    EXPECT_EQ(mivo_content_light_retargets("LIT", &rows), 4);
    EXPECT_STREQ(rows[0].code, "LIT") << "codes point into the registry in force";
}

TEST(Light, AnimationOffWithExplicitDirections) {
    commit_stages();
    mivo_light_anim a;
    mivo_light_anim_init(&a, "DIR");
    EXPECT_FALSE(a.on);
    EXPECT_TRUE(a.has_l0);
    EXPECT_EQ(a.l0.lcm[0][0], 1000);
    // The same object is initialised again on purpose: has_l0 was true and must be cleared for an
    // unknown stage.
    mivo_light_anim_init(&a, "NONE");
    EXPECT_FALSE(a.on);
    EXPECT_FALSE(a.has_l0);
}

TEST(Light, TierTriggersEarlyAndLate) {
    commit_stages();
    struct row {
        int tier;
        s32 beat;
        bool colour, matrix;
    };
    const row rows[] = {{2, 10, true, false}, {2, 64, false, true}, {1, 10, false, false}, {0, 10, false, false}};
    for (const row &r : rows) {
        mivo_light_anim a;
        // Each row starts from a fresh animation, so no tier or blend carries over from the row
        // before.
        mivo_light_anim_init(&a, "LIT");
        ASSERT_TRUE(a.on);
        a.int_mat[0] = 99;  // hold the flicker back
        a.cur_mat[0] = -1000;
        mivo_light out[2];
        // Advancing by 0 frames lets the triggers install their blends without using up any of
        // their length.
        mivo_light_anim_frame(&a, r.tier, r.beat, 0, out);
        EXPECT_EQ(a.int_col[0] != 0, r.colour) << r.tier << " " << r.beat;
        EXPECT_EQ(a.int_mat[2] != 0, r.matrix) << r.tier << " " << r.beat;
        EXPECT_EQ(a.tier_prev, r.tier);
    }
}

// A retarget while a blend runs (a second tier change, a prop trigger during a tier blend) moves
// the light on from what it shows toward the new target: it never jumps back to the running
// blend's start.
TEST(Light, ARetargetDuringABlendMovesOnFromTheShownValue) {
    commit_stages();
    mivo_light_anim a;
    mivo_light_anim_init(&a, "LIT");
    mivo_light out[2];
    // Starting from the current key keeps the fields that are not changed below equal on both ends
    // of the blend.
    mivo_light_key k = a.cur[2];
    k.lcm[0] = 0, k.bk[0] = 250;
    mivo_light_anim_retarget(&a, 2, &k, MIVO_LR_MATRIX | MIVO_LR_COLOUR, 8);
    mivo_light_anim_step(&a, 4, out);
    EXPECT_EQ(a.l0.lcm[0][0], 500) << "half way from 1000 to 0";
    EXPECT_EQ(a.l0.bk[0] + 0, 130) << "half way from 10 to 250";
    k.lcm[0] = 2000, k.bk[0] = 10;
    // Four of the first blend's eight frames are still to run here, so the shown value differs
    // from both its start and its target.
    mivo_light_anim_retarget(&a, 2, &k, MIVO_LR_MATRIX | MIVO_LR_COLOUR, 4);
    // A step of 0 only evaluates the light. Restarting from the old key would show 1000 and 10
    // here.
    mivo_light_anim_step(&a, 0, out);
    EXPECT_EQ(a.l0.lcm[0][0], 500) << "the new blend starts where the light stood";
    EXPECT_EQ(a.l0.bk[0] + 0, 130);
    mivo_light_anim_step(&a, 2, out);
    EXPECT_EQ(a.l0.lcm[0][0], 1250) << "half way from 500 to 2000";
    EXPECT_EQ(a.l0.bk[0] + 0, 70);
    mivo_light_anim_step(&a, 2, out);
    EXPECT_EQ(a.l0.lcm[0][0], 2000);
    EXPECT_EQ(a.l0.bk[0] + 0, 10);
}

TEST(Light, BlendsAndFlicker) {
    commit_stages();
    mivo_light_anim a;
    mivo_light_anim_init(&a, "LIT");
    mivo_light out[2];
    // A matrix blend running on side 0 holds the flicker back: nothing changes.
    mivo_light_key k = a.cur[0];
    k.lcm[0] = 0;
    mivo_light_anim_retarget(&a, 0, &k, MIVO_LR_MATRIX, 8);
    // Two of eight frames have passed: 4096 * 6 / 8 = 3072.
    mivo_light_anim_frame(&a, 0, 0, 2, out);
    EXPECT_EQ(a.heat_count, 0);
    EXPECT_EQ(a.int_eul[2], 0);
    EXPECT_EQ(out[0].lcm[0][0], 3072) << "a quarter of the way to 0";
    mivo_light_anim_step(&a, 2, out);
    EXPECT_EQ(out[0].lcm[0][0], 2048);
    // This step completes the eight frames; the target is then stored as the current key and the
    // length is cleared, which lets the flicker run again.
    mivo_light_anim_step(&a, 4, out);
    EXPECT_EQ(out[0].lcm[0][0], 0);
    EXPECT_EQ(a.int_mat[0], 0) << "the blend ended";
    EXPECT_EQ(a.cur[0].lcm[0], 0);
    // Now the flicker runs: sides 2, 0, 1 count 1, 2, 3; flicker A rows fire on even counts.
    mivo_light_anim_frame(&a, 0, 0, 0, out);
    EXPECT_EQ(a.heat_count, 3);
    EXPECT_EQ(a.int_eul[0], 10) << "side 0 drew an even count";
    EXPECT_EQ(a.int_eul[2], 0);
    // Without a matrix blend the angles stand at the target at once.
    EXPECT_EQ(a.tgt[0].e0[0], 0);
    mivo_light_key turn = a.cur[2];
    turn.e0[1] = 4000;  // wraps to -96 from 0
    mivo_light_anim_retarget(&a, 2, &turn, MIVO_LR_EULER | MIVO_LR_COLOUR, 4);
    turn.bk[0] = 30;
    // A second retarget for colour alone replaces the colour target and must leave the angle set
    // just before in place.
    mivo_light_anim_retarget(&a, 2, &turn, MIVO_LR_COLOUR, 4);
    mivo_light_anim_step(&a, 2, out);
    EXPECT_EQ(a.l0.bk[0], 20) << "half way from 10 to 30";
    EXPECT_EQ(a.l0.dir[0][2], mivo_sin(-96)) << "the angle stands at the target at once";
    mivo_light_key at = a.cur[2];
    at.e0[1] = -96;
    // Evaluating again without advancing must give the same direction as a matrix built separately
    // from the expected angle.
    mivo_light_anim_step(&a, 0, out);
    mivo_gte_matrix r{};
    mivo_rot_matrix_gte(at.e0, &r);
    EXPECT_EQ(a.l0.dir[0][2], r.r[0][2]);
    // The prop trigger fires on a change only.
    mivo_light_anim_prop(&a, true);
    EXPECT_EQ(a.int_col[0], 2);
    // Clearing the length by hand makes a second firing visible, as it would write the 2 again.
    a.int_col[0] = 0;
    mivo_light_anim_prop(&a, true);
    EXPECT_EQ(a.int_col[0], 0);
}

}  // namespace
