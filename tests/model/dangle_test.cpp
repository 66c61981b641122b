// Dangles on a hand-posed rig chain: the first call only places the tips; a pendulum bends its
// node toward the tip and re-poses the rig subtree; a second call in the same frame re-applies
// the stored aims; a spring's lean builds to 6 while the dancer turns and falls back; unusable
// pieces are left; a drawn picture between frames blends the two aims.
#include "model/dangle.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <memory>

#include "model/pose.h"

namespace {

vec3 col(const mat4 &m, int c) { return v3(m.m[0][c], m.m[1][c], m.m[2][c]); }

// Nodes 0..3 in a rig chain 0 -> 1 -> 2 -> 3, node n at height 100 - 20 n.
struct chain {
    std::unique_ptr<mivo_actor> a{new mivo_actor()};
    mivo_dangle_def d{};
    bool reached[MIVO_MESH_NODES] = {};
    mat4 local[MIVO_MESH_NODES];
    mat4 rest[4];
    explicit chain(int kind) {
        a->mesh.node_count = 4;
        for (int n = 0; n < 4; n++) {
            a->mesh.nodes[n].parent = n - 1;
            rest[n] = mat_translate(0, 100 - 20.0f * n, 0);
            local[n] = n ? mat_translate(0, -20, 0) : rest[0];
            a->rig[n] = {(s8)(n < 3 ? n + 1 : -1), -1, -1, -1};
            reached[n] = true;
        }
        a->place = mat_identity();
        a->place_valid = true;
        a->dangle_w = -1;
        d.kind = kind;
        d.count = 1;
        d.piece[0] = {2, -1, 1};
        d.tip = 6281;
        d.chain = 4;
        reset_pose();
    }
    void reset_pose() {
        for (int n = 0; n < 4; n++) a->pose[n] = rest[n];
    }
    void step(bool new_frame) {
        if (new_frame) a->dangle_frame++;
        reset_pose();
        mivo_actor_dangles(a.get(), &d, reached, local);
    }
};

void expect_mat(const mat4 &x, const mat4 &y, f32 tol, const char *what) {
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 4; j++) ASSERT_NEAR(x.m[i][j], y.m[i][j], tol) << what << " [" << i << "][" << j << "]";
}

TEST(Dangle, FirstCallPlacesTipsOnly) {
    chain c(MIVO_DANGLE_PENDULUM);
    c.step(true);
    for (int n = 0; n < 4; n++) expect_mat(c.a->pose[n], c.rest[n], 0, "the first call changes no node");
    EXPECT_TRUE(c.a->dangle_valid);
    EXPECT_EQ(c.a->dangle_tip[0][1], 0) << "the rest tip 196 below the node, raised to the floor";
    EXPECT_FALSE(c.a->dangle_aimed[0]);
    EXPECT_EQ(c.a->dangle_w, -1);
}

TEST(Dangle, PendulumBendsAndReposesTheSubtree) {
    chain c(MIVO_DANGLE_PENDULUM);
    c.step(true);
    c.a->dangle_tip[0][0] = 30;  // the tip swung sideways
    c.step(true);
    ASSERT_TRUE(c.a->dangle_aimed[0]);
    // v = (P - tip) with y raised by 32: (-30, 60 + 32, 0); y axis = unit(v) + up / (chain x 0 + 4).
    vec3 v = v3(-30, 92, 0);
    vec3 y = v3_norm(v3_add(v3_norm(v), v3(0, 0.25f, 0)));
    vec3 got = v3_norm(col(c.a->pose[2], 1));
    EXPECT_NEAR(got.x, y.x, 1e-5f);
    EXPECT_NEAR(got.y, y.y, 1e-5f);
    EXPECT_NEAR(c.a->pose[2].m[1][3], 60, 1e-5f) << "the node keeps its place";
    expect_mat(c.a->pose[3], mat_mul(c.a->pose[2], c.local[3]), 1e-5f, "the subtree follows");
    expect_mat(c.a->pose[1], c.rest[1], 0, "nodes above stay");
    // The tip goes to the bent node's rest tip (below the floor: raised to 0).
    EXPECT_NEAR(c.a->dangle_tip[0][0], -196.28f * got.x, 1e-2f);

    // A second call in the same frame re-applies the stored aim.
    mat4 bent = c.a->pose[2];
    c.step(false);
    expect_mat(c.a->pose[2], bent, 1e-6f, "same frame, same pose");
}

// A fresh start (a dancer placed anew) forgets the aims: a drawn picture in the frame of the
// first call shows the piece as posed, not bent to where it pointed before.
TEST(Dangle, AFreshStartForgetsTheOldAims) {
    chain c(MIVO_DANGLE_PENDULUM);
    c.step(true);
    c.a->dangle_tip[0][0] = 30;
    c.step(true);
    ASSERT_TRUE(c.a->dangle_aimed[0]);
    c.a->dangle_valid = false;
    c.step(true);
    EXPECT_FALSE(c.a->dangle_aimed[0]);
    c.step(false);
    for (int n = 0; n < 4; n++) expect_mat(c.a->pose[n], c.rest[n], 0, "the picture after the fresh start");
}

TEST(Dangle, UnusablePiecesAreLeft) {
    for (int node : {0, 2, 7}) {
        chain c(MIVO_DANGLE_PENDULUM);
        c.d.piece[0].node = node;
        c.reached[2] = false;
        c.step(true);
        c.a->dangle_tip[0][0] = 30;
        c.step(true);
        for (int n = 0; n < 4; n++) expect_mat(c.a->pose[n], c.rest[n], 0, "left as posed");
    }
}

TEST(Dangle, SpringLeanBuildsAndFallsBack) {
    chain c(MIVO_DANGLE_SPRING);
    c.d.ref = 0;
    std::vector<int> lean;
    for (int f = 0; f < 16; f++) {
        int turn = f < 9 ? f : 8;  // turning 200 units a frame, then standing
        c.a->place = mat_rotate_ps1(0, (s16)(200 * turn), 0);
        c.step(true);
        lean.push_back(c.a->dangle_lean);
    }
    EXPECT_EQ(lean, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 6, 6, 5, 4, 3, 2, 1, 0, 0}));
}

TEST(Dangle, DrawnPictureBlendsTheTwoAims) {
    chain c(MIVO_DANGLE_PENDULUM);
    c.step(true);
    c.a->dangle_tip[0][0] = 30;
    c.step(true);
    vec3 first = c.a->dangle_aim[0][0];
    c.a->dangle_tip[0][0] = -40;
    c.a->dangle_tip[0][2] = 25;
    c.step(true);
    vec3 second = c.a->dangle_aim[0][0];
    c.a->dangle_w = 0.25f;
    c.step(false);
    vec3 want = v3_norm(v3_add(v3_scale(v3_norm(second), 0.25f), v3_scale(v3_norm(first), 0.75f)));
    vec3 got = v3_norm(col(c.a->pose[2], 1));
    EXPECT_NEAR(got.x, want.x, 1e-5f);
    EXPECT_NEAR(got.z, want.z, 1e-5f);
    EXPECT_EQ(c.a->dangle_w, -1);
    EXPECT_NEAR(c.a->dangle_aim[0][0].x, second.x, 1e-6f) << "the stored aims stay";
}


// The dancer's module may push the wind as far as an integer goes: the sway is the sum taken
// wide, not an overflow.
TEST(Dangle, AHugeWindPushSwaysWithoutOverflow) {
    chain c(MIVO_DANGLE_PENDULUM);
    c.d.wind = true;
    c.a->dangle_wind = true;
    c.d.wind_push = INT32_MAX;
    c.d.wind_shift = 0;
    c.a->dangle_ticks = 4;  // a positive sine
    c.step(true);
    c.step(true);
    vec3 y = col(c.a->pose[2], 1);
    y = v3_scale(y, 1 / v3_len(y));
    EXPECT_TRUE(std::isfinite(y.x) && std::isfinite(c.a->dangle_tip[0][0]));
    EXPECT_GT(std::fabs(y.x), 0.9f) << "blown sideways by a push of about 2^31";
}

}  // namespace
