// Cameras: the console view bit-exact against the plain reference on both editions, its
// rounding toward zero, and the float look-at's basis, roll, stretch and zoom.
#include "model/camera.h"

#include <gtest/gtest.h>

#include <random>

#include "fixtures/gte_reference.h"
#include "game/region.h"

namespace {

// Switches the edition for a scope. The old one is read by the member initialiser, before the
// constructor body sets the new one, and comes back even when an ASSERT leaves the test early.
struct region_guard {
    mivo_region old = mivo_region_get();
    explicit region_guard(mivo_region r) { mivo_region_set(r); }
    ~region_guard() { mivo_region_set(old); }
};

// Compares the two arrays one by one, so any padding between them in the struct does not count.
bool same(const mivo_gte_matrix &a, const mivo_gte_matrix &b) {
    return memcmp(a.r, b.r, sizeof a.r) == 0 && memcmp(a.t, b.t, sizeof a.t) == 0;
}

TEST(Camera, ConsoleViewMatchesTheReference) {
    // The fixed seed repeats the same views on each run, so the edition and index printed on a
    // failure lead back to the same case.
    std::mt19937 rng(107);
    std::uniform_int_distribution<s32> pos(-20000, 20000), roll(-4096, 4096);
    for (mivo_region r : {MIVO_REGION_PAL, MIVO_REGION_NTSC_U}) {
        region_guard g(r);
        // The reference takes the stretch as an argument while the camera gets it from the current
        // edition: 6150 / 4096 is about 1.50, 6554 / 4096 about 1.60.
        s32 stretch = r == MIVO_REGION_PAL ? 6150 : 6554;
        for (int i = 0; i < 5000; i++) {
            s32 eye[3] = {pos(rng), pos(rng), pos(rng)}, tgt[3] = {pos(rng), pos(rng), pos(rng)};
            // Every fourth view, i = 0, 4, 8 and so on, has no roll, a case the random range would
            // rarely give.
            s32 rl = i % 4 ? roll(rng) : 0;
            mivo_gte_matrix got;
            mivo_camera_gte_view(eye, tgt, rl, &got);
            ASSERT_TRUE(same(got, ref_camera_view(eye, tgt, rl, stretch))) << r << " " << i;
        }
    }
}

TEST(Camera, ConsoleTranslationRoundsTowardZero) {
    region_guard g(MIVO_REGION_PAL);
    // Looking along +z the view turns half a turn about z, so t[0] before the stretch is -1:
    // 6150 x -1 / 4096 is -1.5, which rounds to -1 (a floor would give -2).
    const s32 eye[3] = {-1, 0, 0}, tgt[3] = {-1, 0, 100};
    mivo_gte_matrix v;
    mivo_camera_gte_view(eye, tgt, 0, &v);
    EXPECT_EQ(v.t[0], -1);
    // 6150 x -4096 / 4096 is exactly -6150, so rounding plays no part in this element.
    EXPECT_EQ(v.r[0][0], (s16)((6150 * -4096) >> 12)) << "the first row stretched";
    EXPECT_EQ(v.r[1][1], -4096);
}

TEST(Camera, BuildsOnBothEditions) {
    mivo_camera_placement pl{v3(100, -300, -900), v3(0, -100, 0), 0};
    mivo_camera_impl c = mivo_camera_original();
    // Selects the fixed-point road through build. The second camera below leaves the flag alone
    // and takes the float one.
    c.gte = true;
    for (mivo_region r : {MIVO_REGION_PAL, MIVO_REGION_JA}) {
        region_guard g(r);
        mat4 view;
        c.build(&c, &pl, &view, c.user);
        // The placement's values are whole numbers, so the integer copy loses nothing and the rows
        // can be compared exactly.
        const s32 eye[3] = {100, -300, -900}, tgt[3] = {0, -100, 0};
        mivo_gte_matrix gv;
        mivo_camera_gte_view(eye, tgt, 0, &gv);
        mat4 want = mivo_gte_to_mat4(&gv);
        // On 60 Hz the second row grows by 16/15, so a value of 15 becomes 16.
        f32 zoom = r == MIVO_REGION_PAL ? 1.0f : 1.0666667f;
        EXPECT_EQ(mivo_orig_y_zoom(), zoom);
        for (int k = 0; k < 4; k++) {
            EXPECT_EQ(view.m[0][k], want.m[0][k]) << r << " first row as built";
            EXPECT_EQ(view.m[1][k], want.m[1][k] * zoom) << r << " second row zoomed on 60 Hz only";
        }
        // The float flavour: a look-at with the same stretch and zoom.
        mivo_camera_impl f = mivo_camera_original();
        mat4 fv, plain;
        f.build(&f, &pl, &fv, f.user);
        mivo_camera_impl l = mivo_camera_lookat();
        l.build(&l, &pl, &plain, l.user);
        for (int k = 0; k < 4; k++) {
            EXPECT_EQ(fv.m[0][k], plain.m[0][k] * mivo_orig_x_stretch());
            EXPECT_EQ(fv.m[1][k], plain.m[1][k] * zoom);
            // The third row gives the depth, which neither stretch nor zoom may change.
            EXPECT_EQ(fv.m[2][k], plain.m[2][k]);
        }
        // The console and float flavours agree on where the target lands, within the
        // fixed point's precision.
        vec3 a = mat_transform_point(view, pl.target), b = mat_transform_point(fv, pl.target);
        EXPECT_NEAR(a.x, b.x, 2.0f);
        EXPECT_NEAR(a.y, b.y, 2.0f);
        EXPECT_NEAR(a.z, b.z, 2.0f);
    }
    EXPECT_FLOAT_EQ(1.5014648f, 6150.0f / 4096.0f);
}

TEST(Camera, LookAtBasis) {
    mivo_camera_impl c = mivo_camera_lookat();
    struct row {
        const char *what;
        mivo_camera_placement pl;
        vec3 right, up, fwd;
    };
    // In the second row the view runs parallel to the up axis, where a plain cross product would
    // be zero, so the basis must come from a fallback. In the third, 90 degrees turn the first
    // row's axes: right becomes the old up negated, (0, 1, 0), and up becomes the old right, (-1,
    // 0, 0).
    const row rows[] = {
        {"along +z", {v3(0, 0, 0), v3(0, 0, 10), 0}, v3(-1, 0, 0), v3(0, -1, 0), v3(0, 0, 1)},
        {"straight down the up axis", {v3(0, 5, 0), v3(0, -5, 0), 0}, v3(1, 0, 0), v3(0, 0, 1), v3(0, -1, 0)},
        {"a quarter roll", {v3(0, 0, 0), v3(0, 0, 10), 90}, v3(0, 1, 0), v3(-1, 0, 0), v3(0, 0, 1)},
    };
    for (const row &r : rows) {
        mat4 v;
        c.build(&c, &r.pl, &v, c.user);
        const vec3 want[3] = {r.right, r.up, r.fwd};
        for (int i = 0; i < 3; i++) {
            EXPECT_NEAR(v.m[i][0], want[i].x, 1e-5f) << r.what << " row " << i;
            EXPECT_NEAR(v.m[i][1], want[i].y, 1e-5f) << r.what << " row " << i;
            EXPECT_NEAR(v.m[i][2], want[i].z, 1e-5f) << r.what << " row " << i;
        }
        // The rows above cover only the rotation. The eye landing on the origin checks the
        // translation column.
        vec3 at_eye = mat_transform_point(v, r.pl.eye);
        EXPECT_NEAR(v3_len(at_eye), 0.0f, 1e-4f) << r.what;
        vec3 fwd;
        c.forward(&c, &r.pl, &fwd, c.user);
        EXPECT_NEAR(fwd.z, r.fwd.z, 1e-6f) << r.what;
    }
    // Destroying clears the function pointer, and a null camera is accepted.
    mivo_camera_destroy(&c);
    EXPECT_EQ(c.build, nullptr);
    mivo_camera_destroy(nullptr);
}

}  // namespace
