// Stage node pose operations and the tick smoothing of props, on a small hand-built stage mesh
// whose expected matrices are built here from the nodes' rest matrices.
#include "model/stage_pose.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

namespace {

// A chain 0 -> 1 -> 2 plus a second child 3 of node 0, unit scale, translations only.
void chain_mesh(mivo_mesh *m) {
    std::memset(m, 0, sizeof *m);
    m->node_count = 4;
    m->root_scale = 1;
    const int parent[4] = {-1, 0, 1, 0}, child[4] = {1, 2, -1, -1}, sibling[4] = {-1, 3, -1, -1};
    const s32 tr[4][3] = {{0, 0, 0}, {100, 0, 0}, {0, 50, 0}, {0, 0, 80}};
    for (int n = 0; n < 4; n++) {
        mivo_node &nd = m->nodes[n];
        nd.index = n, nd.parent = parent[n], nd.child = child[n], nd.sibling = sibling[n], nd.root_link = -1;
        nd.instance = -1;
        for (int i = 0; i < 3; i++) nd.trs.scale[i] = 4096;
        nd.trs.trans[1] = tr[n][0], nd.trs.trans[2] = tr[n][1], nd.trs.extra[0] = tr[n][2];
    }
    for (int n = 0; n < 4; n++) {
        mat4 l = mivo_mesh_local(m, n);
        m->nodes[n].world = parent[n] < 0 ? l : mat_mul(m->nodes[parent[n]].world, l);
    }
}

struct fixture {
    std::unique_ptr<mivo_scene> s{new mivo_scene};
    std::unique_ptr<mivo_mesh> mesh{new mivo_mesh};
    mat4 view = mat_translate(0, 0, 1000);
    mat4 world[MIVO_MESH_NODES];
    bool hide[MIVO_MESH_NODES] = {};
    fixture() {
        mivo_scene_init(s.get());
        chain_mesh(mesh.get());
        rest();
    }
    ~fixture() { mivo_scene_free(s.get()); }
    void rest() {
        for (int n = 0; n < mesh->node_count; n++) world[n] = mat_mul(view, mesh->nodes[n].world);
        std::memset(hide, 0, sizeof hide);
    }
    void op(mivo_pose_op o) { s->pose_ops[s->pose_op_count++] = o; }
    void run() { mivo_stage_pose_ops(s.get(), mesh.get(), view, world, hide); }
};

void expect_mat(const mat4 &a, const mat4 &b, const char *what) {
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 4; j++) EXPECT_NEAR(a.m[i][j], b.m[i][j], 1e-3f) << what << " [" << i << "][" << j << "]";
}

TEST(StagePose, OutOfRangeOperationsAreSkipped) {
    fixture f;
    f.s->pose_mat_count = 32;
    for (int i = 0; i < 32; i++) f.s->pose_mats[i] = mat_translate(1, 2, 3);
    f.op({3, 200, -1, {0, 0, 0}, {1, 2, 3}, {4096, 4096, 4096}, 0});
    f.op({0, 1, -1, {100, 0, 0}, {}, {}, 0});
    f.op({9, 1, -1, {100, 0, 0}, {}, {}, 0});
    f.op({4, 1, -1, {}, {}, {}, 40});
    f.op({7, 1, -1, {}, {}, {}, 32});
    f.op({8, 1, 9, {}, {}, {}, 0});  // a parent past the mesh
    f.run();
    for (int n = 0; n < 4; n++) expect_mat(f.world[n], mat_mul(f.view, f.mesh->nodes[n].world), "untouched");
    for (int n = 0; n < 4; n++) EXPECT_FALSE(f.hide[n]);
}

TEST(StagePose, SetScalesAndPlaces) {
    fixture f;
    f.op({3, 2, -1, {0, 0, 0}, {7, 8, 9}, {4096, 8192, 4096}, 0});
    f.run();
    mat4 want = mat_mul(f.view, mat_mul(mat_translate(7, 8, 9), mat_scale(1, 2, 1)));
    expect_mat(f.world[2], want, "set");
}

TEST(StagePose, UnderMovesWithoutTurningAndHingeCarriesTheSubtree) {
    fixture f;
    f.op({8, 2, 3, {0, 1024, 0}, {}, {}, 0});  // rotation ignored without scale_div 1
    f.run();
    expect_mat(f.world[2], mat_mul(f.view, mat_mul(f.mesh->nodes[3].world, mivo_mesh_local(f.mesh.get(), 2))), "under");

    fixture g;
    g.op({1, 1, -1, {0, 1024, 0}, {}, {}, 0});  // a quarter turn about y at node 1's own origin
    g.op({5, 3, -1, {}, {}, {}, 0});
    g.run();
    mat4 w1 = mat_mul(g.mesh->nodes[0].world, mat_mul(mat_translate(100, 0, 0), mat_rotate_ps1(0, 1024, 0)));
    expect_mat(g.world[1], mat_mul(g.view, w1), "hinge");
    expect_mat(g.world[2], mat_mul(g.view, mat_mul(w1, mivo_mesh_local(g.mesh.get(), 2))), "child follows");
    EXPECT_TRUE(g.hide[3]);
    EXPECT_FALSE(g.hide[1]);
}

// A glTF or script stage has no console matrices: with the console chain asked for, its hinge
// still turns through the float chain instead of collapsing the subtree onto a point.
TEST(StagePose, ANativeStageHingesThroughTheFloatChain) {
    fixture f;
    mat4 locals[4];
    for (int n = 0; n < 4; n++) locals[n] = mivo_mesh_local(f.mesh.get(), n);
    f.mesh->native = true;
    f.mesh->native_local = locals;
    f.s->gte_chain = true;
    f.op({1, 1, -1, {1024, 0, 0}, {}, {}, 0});  // a quarter turn about x, the console form's shape
    f.run();
    mat4 w1 = mat_mul(f.mesh->nodes[0].world, mat_mul(mat_translate(100, 0, 0), mat_rotate_ps1(1024, 0, 0)));
    expect_mat(f.world[1], mat_mul(f.view, w1), "hinge");
    expect_mat(f.world[2], mat_mul(f.view, mat_mul(w1, locals[2])), "child follows");
}

TEST(StagePose, TurnSpinAndScriptMatrices) {
    fixture f;
    f.s->pose_mat_count = 1;
    f.s->pose_mats[0] = mat_translate(0, 5, 0);
    f.op({2, 1, -1, {0, 1024, 0}, {}, {}, 0});
    f.op({7, 2, -1, {}, {}, {}, 0});
    f.run();
    // A quarter turn about y carries (100, 0, 0) to (0, 0, -100).
    expect_mat(f.world[1], mat_mul(f.view, mat_mul(mat_translate(0, 0, -100), mat_rotate_ps1(0, 1024, 0))), "turn");
    expect_mat(f.world[2], mat_mul(f.view, mat_mul(mat_translate(0, 5, 0), f.mesh->nodes[2].world)), "subtree");

    fixture g;
    g.op({6, 1, -1, {512, 0, 0}, {}, {}, 0});
    g.run();
    expect_mat(g.world[1], mat_mul(g.view, mat_mul(mat_translate(100, 0, 0), mat_rotate_ps1(512, 0, 0))), "spin");
}

// A prop that moves every second tick: frames drawn between ticks lie between its last two poses,
// by one rule on whole ticks and between them, so that pictures at twice the game's rate (a
// whole tick, then half a tick on) never step back.
TEST(StagePose, SmoothingBetweenTicks) {
    fixture f;
    int stage_a = 0, stage_b = 0;  // only their addresses tell stages apart
    f.s->stage = (mivo_stage *)&stage_a;
    f.s->smooth_props = true;
    auto frame = [&](u32 update, u32 tick, f32 sub, f32 x, bool hidden) {
        f.rest();
        f.world[1] = mat_mul(f.view, mat_translate(x, 0, 0));
        f.hide[1] = hidden;
        f.s->pose_update_tick = update, f.s->pose_tick = tick, f.s->draw_sub = sub;
        mivo_stage_smooth(f.s.get(), f.mesh.get(), f.view, f.world, f.hide);
        return f.world[1].m[0][3] - f.view.m[0][3];
    };
    EXPECT_FLOAT_EQ(frame(0, 0, 0, 110, false), 110);
    EXPECT_FLOAT_EQ(frame(2, 2, 0, 210, false), 110);       // at the change, no fraction: the pose before
    EXPECT_FLOAT_EQ(frame(2, 3, 0.25f, 210, false), 172.5f); // weight (1 + 0.25) / 2 = 0.625
    EXPECT_FLOAT_EQ(frame(2, 4, 0.25f, 210, false), 210);    // past the gap: as posed
    // A rewind restarts the history: nothing to blend from.
    EXPECT_FLOAT_EQ(frame(1, 1, 0, 310, false), 310);
    // A hidden node counts as at rest and is never blended.
    f.s->stage = (mivo_stage *)&stage_b;
    EXPECT_FLOAT_EQ(frame(0, 0, 0, 110, true), 110);
    EXPECT_FLOAT_EQ(frame(2, 2, 0, 210, true), 210);
    // Pictures every half tick, the prop 100 further every second tick.
    int stage_c = 0;
    f.s->stage = (mivo_stage *)&stage_c;
    std::string back;
    f32 last = -1;
    for (u32 half = 0; half < 40; half++) {
        const u32 tick = half / 2, update = tick / 2 * 2;
        const f32 x = frame(update, tick, half & 1 ? 0.5f : 0, 100.0f * (f32)(update / 2), false);
        if (x < last) back += " " + std::to_string(tick) + (half & 1 ? ".5" : "");
        last = x;
    }
    EXPECT_EQ(back, "") << "pictures that stepped back";
}

// A prop a script moves every second tick, drawn every half tick, on a disc's stage and on a
// stage of the engine's own (a native mesh): every picture stands where the poses, eased over
// their two ticks, put it at that moment, when the prop leaves its rest pose after resting a
// while, comes back to it, swings through it or starts again after holding still. Node 1 rests
// at x 100.
TEST(StagePose, APropIsEasedThroughItsRestPose) {
    const struct {
        const char *name;
        std::vector<f32> poses;  // one every second tick
    } cases[] = {{"leaving its rest", {100, 100, 100, 150, 200, 250, 250}},
                 {"coming back to its rest", {250, 200, 150, 100, 100}},
                 {"swinging through its rest", {200, 150, 100, 50, 0, 0}},
                 {"moving again after holding still", {300, 300, 300, 350, 400, 400}}};
    for (bool native : {false, true})
        for (const auto &c : cases) {
            fixture f;
            f.mesh->native = native;
            f.s->stage = (mivo_stage *)f.mesh.get();
            f.s->smooth_props = true;
            const u32 ticks = 2 * (u32)c.poses.size();
            // Where the eased poses stand at tick t: each reached two ticks after it was posed.
            auto eased = [&](f32 t) {
                const f32 k = std::max(0.0f, t - 2) / 2;
                const size_t i = std::min((size_t)k, c.poses.size() - 1), j = std::min(i + 1, c.poses.size() - 1);
                return c.poses[i] + (c.poses[j] - c.poses[i]) * std::min(1.0f, k - (f32)i);
            };
            std::string off;
            for (u32 half = 0; half < 2 * ticks; half++) {
                const u32 tick = half / 2, update = tick / 2 * 2;
                const f32 sub = half & 1 ? 0.5f : 0.0f;
                f.rest();
                f.world[1] = mat_mul(f.view, mat_translate(c.poses[std::min<size_t>(update / 2, c.poses.size() - 1)], 0, 0));
                f.s->pose_update_tick = update, f.s->pose_tick = tick, f.s->draw_sub = sub;
                mivo_stage_smooth(f.s.get(), f.mesh.get(), f.view, f.world, f.hide);
                const f32 x = f.world[1].m[0][3] - f.view.m[0][3], want = eased((f32)tick + sub);
                if (std::fabs(x - want) > 0.01f && off.empty())
                    off = "at tick " + std::to_string((f32)tick + sub) + " " + std::to_string(x) + " for " + std::to_string(want);
            }
            EXPECT_EQ(off, "") << c.name << (native ? " on a native stage" : " on a disc's stage");
        }
}

// Between two poses a quarter turn or more apart (a mirrored prop among them), the in-between
// keeps the prop's size and turns it half way.
TEST(StagePose, AnInBetweenOfALargeTurnKeepsTheSize) {
    for (s16 turn : {(s16)1024, (s16)1536, (s16)2000, (s16)2048})
        for (f32 mirror : {1.0f, -1.0f}) {
            const mat4 s = mat_scale(2 * mirror, 2, 2);
            const mat4 a = mat_mul(mat_translate(10, 0, 0), s);
            const mat4 b = mat_mul(mat_translate(30, 0, 0), mat_mul(mat_rotate_ps1(0, turn, 0), s));
            mat4 m;
            ASSERT_TRUE(mivo_scene_stage_node_between(a, b, 0.5f, &m));
            for (int j = 0; j < 3; j++) {
                const f32 len = std::sqrt(m.m[0][j] * m.m[0][j] + m.m[1][j] * m.m[1][j] + m.m[2][j] * m.m[2][j]);
                EXPECT_NEAR(len, 2.0f, 1e-3f) << "a turn of " << turn << " mirrored " << (mirror < 0) << " axis " << j;
            }
            EXPECT_NEAR(m.m[0][3], 20.0f, 1e-3f) << "a turn of " << turn;
            if (turn == 2048) continue;  // either way round is half way
            const mat4 want = mat_mul(mat_translate(20, 0, 0), mat_mul(mat_rotate_ps1(0, (s16)(turn / 2), 0), s));
            for (int i = 0; i < 3; i++)
                for (int j = 0; j < 3; j++)
                    EXPECT_NEAR(m.m[i][j], want.m[i][j], 1e-3f) << "a turn of " << turn << " mirrored " << (mirror < 0) << " [" << i << "][" << j << "]";
        }
}

}  // namespace
