// Actor posing: events with their queue limits and the restart flush, blend weights and the
// rotation blend, the tick pose's reuse, the node map rule, the plain hierarchy against a
// reference built from each node's ancestor chain, hand swaps, spins, the rig walk with its
// loops and hidden nodes, prop poses and root motion.
#include "model/pose.h"

#include <gtest/gtest.h>

#include <climits>

#include <cmath>
#include <memory>
#include <vector>

#include "fixtures/disc_mesh_file.h"
#include "model/dangle.h"
#include "model/stage.h"

namespace {

struct ev {
    u16 type, frame, arg;
};

// A clip of k keyframes animating `groups` (node ids); group g's euler at keyframe i is
// (angle(g, i), 0, 0) and the root moves by (i, 0, 0).
void make_clip(mivo_clip &c, int k, const std::vector<int> &groups, s16 step, const std::vector<ev> &events = {}) {
    memset(&c, 0, sizeof c);
    c.keyframes = (u16)k;
    c.rate = 1;
    c.ngroups = (u8)groups.size();
    for (size_t g = 0; g < groups.size(); g++) c.node_ids[g] = (u8)groups[g];
    c.nchannels = 3 + 3 * (int)groups.size();
    c.channels = (mivo_channel *)mivo_calloc((size_t)c.nchannels, sizeof(mivo_channel));
    for (int ch = 0; ch < c.nchannels; ch++) {
        c.channels[ch].count = k;
        c.channels[ch].values = (s32 *)mivo_calloc((size_t)k, sizeof(s32));
        for (int i = 0; i < k; i++) {
            if (ch == 0) c.channels[ch].values[i] = i;
            if (ch >= 3 && (ch - 3) % 3 == 0) c.channels[ch].values[i] = step * (i + 1) * ((ch - 3) / 3 + 1);
        }
    }
    for (const ev &e : events) c.events[c.nevents++] = {e.type, e.frame, e.arg};
}

// A chain of n nodes: node i's parent i - 1, translation (0, 10 i, 0) and, for node 2, scale 2.
void make_chain(mivo_mesh &m, int n) {
    m.node_count = n;
    for (int i = 0; i < n; i++) {
        mivo_node &nd = m.nodes[i];
        nd.index = i;
        nd.parent = i - 1;
        nd.child = i + 1 < n ? i + 1 : -1;
        nd.sibling = nd.root_link = -1;
        nd.trs.trans[2] = 10 * i;
        for (int k = 0; k < 3; k++) nd.trs.scale[k] = i == 2 ? 8192 : 4096;
        nd.trs.euler[2] = (s16)(100 * i);
        nd.world = mat_identity();
    }
}

struct actor_box {
    std::unique_ptr<mivo_actor> a{new mivo_actor()};
    actor_box(int nodes, int clips, int k, const std::vector<int> &groups, const std::vector<ev> &events = {}) {
        a->clip = a->ev_clip = -1;
        a->scale = 4096;
        make_chain(a->mesh, nodes);
        a->anim.clip_count = clips;
        for (int c = 0; c < clips; c++) make_clip(a->anim.clips[c], k, groups, (s16)(64 * (c + 1)), c == 0 ? events : std::vector<ev>{});
    }
    ~actor_box() {
        mivo_anim_free(&a->anim);
        mivo_mesh_free(&a->mesh);
    }
};

void expect_near(const mat4 &x, const mat4 &y, f32 tol, const std::string &what) {
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 4; j++) ASSERT_NEAR(x.m[i][j], y.m[i][j], tol) << what << " [" << i << "][" << j << "]";
}

TEST(Pose, EventsAndQueueLimits) {
    std::vector<ev> events = {{MIVO_CLIP_COMMAND, 0, 7}, {MIVO_CLIP_SOUND, 0, 99}};
    for (int i = 0; i < 9; i++) events.push_back({MIVO_CLIP_SOUND, 3, (u16)(10 + i)});
    for (int i = 0; i < 5; i++) events.push_back({MIVO_CLIP_ATTACK, 4, (u16)(30 + i)});
    actor_box b(3, 2, 10, {0}, events);
    mivo_actor *a = b.a.get();
    mivo_actor_apply_clip(a, 0, 0);
    ASSERT_EQ(a->hand_cmd_count, 1) << "a command at frame 0 fires on the first pose";
    EXPECT_EQ(a->hand_cmds[0], 7);
    EXPECT_EQ(a->cue_count, 0) << "a cue at frame 0 never fires";
    mivo_actor_apply_clip(a, 0, 5);
    EXPECT_EQ(a->cue_count, 8) << "the ninth cue is dropped";
    EXPECT_EQ(a->cues[7], 17);
    EXPECT_EQ(a->attack_count, 4) << "the fifth attack is dropped";
    EXPECT_EQ(a->hand_cmd_count, 1) << "the command does not fire again";
    EXPECT_TRUE(a->posed);
    EXPECT_EQ(a->clip, 0);
    EXPECT_EQ(a->keyframe, 5);
}

TEST(Pose, RestartFlushesTheLastCuesAndKeepsHands) {
    actor_box b(3, 2, 10, {0}, {{MIVO_CLIP_SOUND, 3, 41}, {MIVO_CLIP_SOUND, 4, 42}});
    mivo_actor *a = b.a.get();
    mivo_actor_apply_clip(a, 0, 2);
    EXPECT_EQ(a->cue_count, 0);
    a->hand_alt[1] = 2;
    mivo_actor_apply_clip(a, 0, 1);  // the clip restarted before frame 3
    ASSERT_EQ(a->cue_count, 1) << "the cue within one frame of where the play stopped";
    EXPECT_EQ(a->cues[0], 41);
    EXPECT_EQ(a->hand_alt[1], 2) << "a restart keeps the hand swaps";
    mivo_actor_apply_clip(a, 1, 0);
    EXPECT_EQ(a->hand_alt[1], 0) << "a clip change clears them";
}

TEST(Pose, BlendWeights) {
    mivo_actor a{};
    EXPECT_FLOAT_EQ(mivo_actor_blend_weight(&a, 2048), 0.5f);
    EXPECT_FLOAT_EQ(mivo_actor_blend_weight(&a, -3), 0);
    EXPECT_FLOAT_EQ(mivo_actor_blend_weight(&a, 5000), 1);
    a.blend_clock = a.blend_per_tick = true;
    EXPECT_NEAR(mivo_actor_blend_weight(&a, 2048), 0.2929f, 1e-4f);
    // Rotation blend: halfway between no turn and a quarter turn about Y is an eighth turn.
    mat4 r = blend_rot(mat_rotate_ps1(0, 1024, 0), mat_identity(), 0.5f);
    expect_near(r, mat_rotate_ps1(0, 512, 0), 1e-5f, "blend_rot");
}

// The reference: each node's matrix as the product along its ancestor chain.
mat4 reference(const mivo_actor &a, int node, const std::vector<mat4> &rot, vec3 root) {
    std::vector<int> chain;
    for (int n = node; n >= 0; n = a.mesh.nodes[n].parent) chain.insert(chain.begin(), n);
    mat4 m = mat_identity();
    for (int n : chain) {
        if (n == 0) {
            m = mat_mul(m, mat_mul(mat_translate(root.x, root.y, root.z), rot[0]));
            continue;
        }
        const mivo_trs &t = a.mesh.nodes[n].trs;
        mat4 local = mat_mul(mat_translate((f32)t.trans[1], (f32)t.trans[2], (f32)t.extra[0]),
                             mat_mul(rot[(size_t)n], mat_scale(t.scale[0] / 4096.0f, t.scale[1] / 4096.0f,
                                                                t.scale[2] / 4096.0f)));
        m = mat_mul(m, local);
    }
    return m;
}

TEST(Pose, PlainHierarchyAgainstTheReference) {
    actor_box b(4, 1, 6, {0, 2});
    mivo_actor *a = b.a.get();
    static const s8 map[4] = {0, -1, 2, 3};
    a->node_map = map;
    a->node_map_count = 4;
    mivo_actor_apply_pose(a, 0, 2, 3, 0.25f, 4096);
    // Node 0 and node 2 follow their groups (64 (k + 1) and 128 (k + 1) about x, blended a
    // quarter of the way to the next keyframe); nodes 1 and 3 keep their rest rotation (node
    // 3's group is not in the clip).
    std::vector<mat4> rot(4);
    rot[0] = blend_rot(mat_rotate_ps1(64 * 4, 0, 0), mat_rotate_ps1(64 * 3, 0, 0), 0.25f);
    rot[1] = mat_rotate_ps1(0, 0, 100);
    rot[2] = blend_rot(mat_rotate_ps1(128 * 4, 0, 0), mat_rotate_ps1(128 * 3, 0, 0), 0.25f);
    rot[3] = mat_rotate_ps1(0, 0, 300);
    vec3 root = v3(16 * 2.25f, 0, 0);
    for (int n = 0; n < 4; n++) expect_near(a->pose[n], reference(*a, n, rot, root), 1e-3f, "node " + std::to_string(n));
    EXPECT_EQ(a->euler[2][0], 128 * 3) << "the angles of f0 are kept";

    // A mapped node whose parent index lies past the mesh's nodes keeps its rest rotation.
    a->mesh.nodes[2].parent = 4;
    mivo_actor_apply_pose(a, 0, 2, 3, 0.25f, 4096);
    EXPECT_EQ(a->euler[2][0], 0) << "no clip angle for a node outside the body";
    EXPECT_EQ(a->euler[2][2], 200) << "its rest angle instead";
    a->mesh.nodes[2].parent = 1;

    // Without a node map only node 0 follows the clip.
    a->node_map = nullptr;
    a->node_map_count = 0;
    mivo_actor_apply_clip(a, 0, 2);
    rot[0] = mat_rotate_ps1(64 * 3, 0, 0);
    rot[2] = mat_rotate_ps1(0, 0, 200);
    for (int n = 0; n < 4; n++) expect_near(a->pose[n], reference(*a, n, rot, v3(32, 0, 0)), 1e-3f, "unmapped node");
    mat4 rm = root_motion(a);
    EXPECT_NEAR(rm.m[0][3], 32, 1e-4f);
}

// A disc mesh from the fixture writer: a root with two children, the second with a child of
// its own and a second root; rotations, scales and translations from the node trailers.
TEST(Pose, DiscMeshAgainstTheReference) {
    std::vector<u8> file = disc_mesh(R"(
emit([Node(child=1, root_link=4, rot=(0, 0, 0)),
      Node(parent=0, sibling=2, rot=(100, 0, 50), trans=(5, -30, 7)),
      Node(parent=0, child=3, rot=(0, 300, 0), scale=(4096, 8192, 4096), trans=(-12, 40, 3)),
      Node(parent=2, rot=(20, 40, 60), scale=(2048, 2048, 2048), trans=(0, 25, -9)),
      Node(rot=(0, 0, 512), trans=(64, 0, 0))]))");
    ASSERT_FALSE(file.empty());
    actor_box b(1, 1, 4, {0, 3});
    mivo_actor *a = b.a.get();
    mivo_mesh_free(&a->mesh);
    ASSERT_TRUE(mivo_mesh_load(&a->mesh, file.data(), file.size()));
    ASSERT_EQ(a->mesh.node_count, 5);
    static const s8 map[5] = {0, -1, -1, 3, -1};
    a->node_map = map;
    a->node_map_count = 5;
    mivo_actor_apply_pose(a, 0, 1, 2, 0.5f, 4096);
    std::vector<mat4> rot(5);
    for (int n = 0; n < 5; n++) {
        const s16 *e = a->mesh.nodes[n].trs.euler;
        rot[(size_t)n] = mat_rotate_ps1(e[0], e[1], e[2]);
    }
    rot[0] = blend_rot(mat_rotate_ps1(64 * 3, 0, 0), mat_rotate_ps1(64 * 2, 0, 0), 0.5f);
    rot[3] = blend_rot(mat_rotate_ps1(128 * 3, 0, 0), mat_rotate_ps1(128 * 2, 0, 0), 0.5f);
    vec3 root = v3(16 * 1.5f, 0, 0);
    for (int n = 0; n < 4; n++) expect_near(a->pose[n], reference(*a, n, rot, root), 1e-3f, "disc node " + std::to_string(n));
    // The second root has no parent: its translation is scaled by 0.375.
    const mivo_trs &t4 = a->mesh.nodes[4].trs;
    EXPECT_EQ(t4.trans[1], 64);
    expect_near(a->pose[4], mat_mul(mat_translate(64 * 0.375f, 0, 0), rot[4]), 1e-4f, "second root");
}

TEST(Pose, TickPoseIsReusedWhileItsArgumentsHold) {
    actor_box b(2, 1, 6, {0});
    mivo_actor *a = b.a.get();
    a->blend_clock = true;
    a->blend_tick = 10;
    mivo_actor_apply_pose(a, 0, 1, 2, 0.5f, 4096);
    mat4 first = a->pose[0];
    a->rot_out[0] = mat_rotate_ps1(0, 1024, 0);  // visible only when the tick pose is reused
    mivo_actor_apply_pose(a, 0, 1, 2, 0.5f, 4096);
    expect_near(a->pose[0], mat_mul(mat_translate(16 * 1.5f, 0, 0), mat_rotate_ps1(0, 1024, 0)), 1e-4f, "reused");
    a->blend_tick = 11;
    mivo_actor_apply_pose(a, 0, 1, 2, 0.5f, 4096);
    expect_near(a->pose[0], first, 1e-4f, "a new tick computes again");
    // Between ticks the drawn pose follows draw_f0..draw_f1 and leaves the tick pose alone.
    a->draw_sub = 0.5f;
    a->draw_f0 = a->draw_f1 = 4;
    mivo_actor_apply_pose(a, 0, 1, 2, 0.5f, 4096);
    expect_near(a->pose[0], mat_mul(mat_translate(64, 0, 0), mat_rotate_ps1(64 * 5, 0, 0)), 1e-3f, "drawn pose");
    EXPECT_FLOAT_EQ(a->dangle_w, (1 + 0.5f) / 2);
    EXPECT_EQ(a->draw_sub, 0);
}

TEST(Pose, BlendFromThePreviousPose) {
    actor_box b(2, 2, 6, {0});
    mivo_actor *a = b.a.get();
    mivo_actor_apply_clip(a, 0, 0);  // node 0 at 64 about x
    mivo_actor_apply_pose(a, 1, 0, 0, 0, 2048);  // clip 1 at 128, half way from the last output
    expect_near(a->rot_out[0], blend_rot(mat_rotate_ps1(128, 0, 0), mat_rotate_ps1(64, 0, 0), 0.5f), 1e-5f, "blend");
}

// A cross-fade blending every tick, drawn on each tick and at quarters between: node 0 turns
// from the old clip's angle toward the new one's in every picture, never back, and a picture on
// a tick shows no pose ahead of the pictures after it.
TEST(Pose, ACrossFadeGoesOnInEveryPictureOnAndBetweenTicks) {
    actor_box b(2, 2, 6, {0});
    mivo_actor *a = b.a.get();
    mivo_actor_apply_clip(a, 0, 0);  // node 0 at 64 about x
    a->blend_clock = true;
    a->blend_per_tick = true;
    f64 last = -1;
    int back = 0, stood = 0, pictures = 0;
    for (u32 tick = 10; tick < 22; tick++) {
        for (f32 sub : {0.0f, 0.25f, 0.5f, 0.75f}) {
            a->blend_tick = tick;
            a->draw_sub = sub;
            a->draw_f0 = a->draw_f1 = 0;
            a->draw_frac = 0;
            mivo_actor_apply_pose(a, 1, 0, 0, 0, 1024);  // toward clip 1's 128, a quarter a step
            const f64 angle = std::fabs(std::atan2((f64)a->pose[0].m[2][1], (f64)a->pose[0].m[1][1]));
            if (last >= 0) {
                back += angle < last - 1e-6;
                stood += std::fabs(angle - last) <= 1e-6;
            }
            last = angle;
            pictures++;
        }
    }
    EXPECT_EQ(back, 0) << "of " << pictures << " pictures";
    EXPECT_EQ(stood, 0) << "of " << pictures << " pictures";
    EXPECT_GT(last, 0.8 * 128 * 2 * M_PI / 4096) << "on toward the new clip's angle";
}

// The console's look blends a cross-fade once a game frame (every second tick), as the console
// poses once a frame: the pose shown on a frame's tick is the same whether or not the odd tick
// between (a picture the look skips, or none where a loop ran two ticks) was posed, and the chain
// of blends runs through the frames' own poses, not a tick ahead of them.
TEST(Pose, TheConsoleLooksCrossFadeIsTheSameWhateverOddTicksWerePosed) {
    actor_box every(2, 2, 24, {0}), frames(2, 2, 24, {0});
    int apart = 0, compared = 0;
    for (mivo_actor *a : {every.a.get(), frames.a.get()}) {
        mivo_actor_apply_clip(a, 0, 0);
        a->blend_clock = true;
        a->blend_per_tick = false;
    }
    for (u32 tick = 10; tick < 40; tick++) {
        // Clip 1 runs a keyframe a frame: half way between two on an odd tick.
        const int f0 = (int)(tick - 10) / 2;
        const f32 frac = (tick & 1) ? 0.5f : 0.0f;
        for (mivo_actor *a : {every.a.get(), frames.a.get()}) {
            if (a == frames.a.get() && (tick & 1)) continue;
            a->blend_tick = tick;
            a->draw_sub = 0;
            mivo_actor_apply_pose(a, 1, f0, f0 + 1, frac, 1024);
        }
        if (tick & 1) continue;
        compared++;
        for (int r = 0; r < 3; r++)
            for (int c = 0; c < 3; c++)
                apart += std::fabs(every.a->pose[0].m[r][c] - frames.a->pose[0].m[r][c]) > 1e-5f;
    }
    EXPECT_EQ(apart, 0) << "entries apart over " << compared << " frames";
}

// A registry with one dancer: hand rows, spins and a rig of 4 nodes.
struct dancer_registry {
    std::unique_ptr<mivo_content> c{new mivo_content()};
    explicit dancer_registry(void (*fill)(mivo_char_def &)) {
        c->loaded = true;
        mivo_char_def &d = c->character[0];
        snprintf(d.code, sizeof d.code, "RIG");
        fill(d);
        mivo_content_commit(c.get());
    }
    ~dancer_registry() { mivo_content_unload(); }
};

TEST(Pose, HandSwapsAndSpins) {
    dancer_registry r([](mivo_char_def &d) {
        d.hands[0] = {1, 1, 2};  // node 1's default hand is node 2
        d.hands[1] = {9, 1, 3};  // command 9 shows node 3 instead
        d.hand_count = 2;
        d.spin.count = 1;
        d.spin.node[0] = {5, 6, 2, 100};
    });
    actor_box b(4, 1, 10, {0}, {{MIVO_CLIP_COMMAND, 1, 9}, {MIVO_CLIP_COMMAND, 2, 5}});
    mivo_actor *a = b.a.get();
    snprintf(a->code, sizeof a->code, "RIG");
    mivo_actor_apply_clip(a, 0, 1);
    EXPECT_EQ(a->hand_alt[1], 3);
    // The alternate hand takes the default hand's local under node 1.
    const mivo_trs &t2 = a->mesh.nodes[2].trs;
    mat4 local2 = mat_mul(mat_translate(0, (f32)t2.trans[2], 0), mat_mul(mat_rotate_ps1(0, 0, 200), mat_scale(2, 2, 2)));
    expect_near(a->pose[3], mat_mul(a->pose[1], local2), 1e-3f, "alternate hand");
    a->dangle_frame = 1;
    mivo_actor_apply_clip(a, 0, 2);
    ASSERT_TRUE(a->spin_on[0]);
    EXPECT_EQ(a->spin_angle[0], 0);
    EXPECT_EQ(a->spin_next[0], 200);
    a->dangle_frame = 2;
    mivo_actor_apply_clip(a, 0, 3);
    EXPECT_EQ(a->spin_angle[0], 200);
    mat4 spun = mat_mul(mat_rotate_ps1(200, 0, 0), mat_rotate_ps1(0, 0, 200));
    mat4 local = mat_mul(mat_translate(0, 20, 0), mat_mul(spun, mat_scale(2, 2, 2)));
    expect_near(a->pose[2], mat_mul(a->pose[1], local), 1e-3f, "spun node");
    // A spin that has run long (or fast) wraps round instead of overflowing: only the angle's
    // low bits are ever drawn.
    a->spin_next[0] = INT32_MAX - 50;
    a->dangle_frame = 3;
    mivo_actor_apply_clip(a, 0, 3);
    EXPECT_EQ(a->spin_angle[0], (s16)(INT32_MAX - 50));
    EXPECT_EQ(a->spin_next[0], (s32)((u32)INT32_MAX - 50u + 200u));
}

// Between two of its steps a spin turns on at its rate in every picture, at the picture's place
// in the step (on whole ticks too); the console's look steps it.
TEST(Pose, ASpinTurnsOnBetweenItsSteps) {
    dancer_registry r([](mivo_char_def &d) {
        d.spin.count = 1;
        d.spin.node[0] = {5, 6, 2, 100};
    });
    actor_box b(4, 1, 10, {0}, {{MIVO_CLIP_COMMAND, 2, 5}});
    mivo_actor *a = b.a.get();
    snprintf(a->code, sizeof a->code, "RIG");
    a->dangle_frame = 1;
    mivo_actor_apply_clip(a, 0, 2);
    a->dangle_frame = 2;
    mivo_actor_apply_clip(a, 0, 3);
    ASSERT_EQ(a->spin_angle[0], 200);
    ASSERT_EQ(a->spin_next[0], 400);
    struct {
        u32 tick;
        f32 sub;
        bool smooth;
        int angle;
    } cases[] = {{4, 0, true, 200}, {4, 0.5f, true, 250}, {5, 0, true, 300}, {5, 0.5f, true, 350}, {5, 0, false, 200}};
    for (const auto &c : cases) {
        a->blend_clock = true;
        a->blend_per_tick = c.smooth;
        a->blend_tick = c.tick;
        a->draw_sub = c.sub;
        a->draw_f0 = a->draw_f1 = 3;
        a->draw_frac = 0;
        mivo_actor_apply_pose(a, 0, 3, 3, 0, 4096);
        const mat4 spun = mat_mul(mat_rotate_ps1((s16)c.angle, 0, 0), mat_rotate_ps1(0, 0, 200));
        const mat4 local = mat_mul(mat_translate(0, 20, 0), mat_mul(spun, mat_scale(2, 2, 2)));
        expect_near(a->pose[2], mat_mul(a->pose[1], local), 1e-3f,
                    "tick " + std::to_string(c.tick) + " + " + std::to_string(c.sub) + (c.smooth ? "" : " console"));
    }
}

TEST(Pose, RigWalkLoopsAndHiddenNodes) {
    dancer_registry r([](mivo_char_def &d) {
        // 0 -> 2 -> 1 (node 1 hangs from 2 in the rig), node 3 unreached; 1's child loops to 2.
        d.rig[0] = {2, -1, -1, -1};
        d.rig[1] = {2, -1, -1, -1};
        d.rig[2] = {1, -1, -1, -1};
        d.rig[3] = {-1, -1, -1, -1};
        d.rig_count = 4;
        d.rig_writes[0] = {7, 130, 0, 3};  // past the nodes: skipped
        d.rig_writes[1] = {8, 1, 2, 0};    // node 1 takes node 0's rotation
        d.rig_write_count = 2;
    });
    actor_box b(4, 1, 6, {0});
    mivo_actor *a = b.a.get();
    snprintf(a->code, sizeof a->code, "RIG");
    mivo_actor_rig_reset(a);
    ASSERT_TRUE(a->rig_on);
    mivo_actor_rig_command(a, 7);
    mivo_actor_apply_clip(a, 0, 0);
    auto local = [&](int n, mat4 rot) {
        const mivo_trs &t = a->mesh.nodes[n].trs;
        return mat_mul(mat_translate(0, (f32)t.trans[2], 0),
                       mat_mul(rot, mat_scale(t.scale[0] / 4096.0f, t.scale[1] / 4096.0f, t.scale[2] / 4096.0f)));
    };
    mat4 p0 = mat_rotate_ps1(64, 0, 0);
    expect_near(a->pose[0], p0, 1e-4f, "root");
    mat4 p2 = mat_mul(p0, local(2, mat_rotate_ps1(0, 0, 200)));
    expect_near(a->pose[2], p2, 1e-3f, "node 2 under the root");
    expect_near(a->pose[1], mat_mul(p2, local(1, mat_rotate_ps1(0, 0, 100))), 1e-3f, "node 1 under node 2");
    EXPECT_FALSE(a->rig_hide[1]);
    EXPECT_TRUE(a->rig_hide[3]) << "a node the rig never reaches is hidden";
    // Node 3 hangs from its mesh parent, node 2.
    expect_near(a->pose[3], mat_mul(a->pose[2], local(3, mat_rotate_ps1(0, 0, 300))), 1e-3f, "unreached node");
    mivo_actor_rig_command(a, 8);
    EXPECT_EQ(a->rig[1].mat, 0);
    mivo_actor_apply_clip(a, 0, 0);
    expect_near(a->pose[1], mat_mul(p2, local(1, p0)), 1e-3f, "a rig write swaps the rotation");
    // A rig whose mesh has another node count stays off.
    a->mesh.node_count = 3;
    mivo_actor_rig_reset(a);
    EXPECT_FALSE(a->rig_on);
    a->mesh.node_count = 4;
}

// The ground drop measures the dancer in the waiting pose at no placement: that pose must not
// leave dangle tips behind, or the first pose at the dancer's real place would aim its loose
// parts at tips far from it and swing them in from there.
TEST(Pose, GroundDropLeavesNoDangleTips) {
    dancer_registry r([](mivo_char_def &d) {
        for (int n = 0; n < 4; n++) d.rig[n] = {(s8)(n < 3 ? n + 1 : -1), -1, -1, -1};
        d.rig_count = 4;
        d.dangle.kind = MIVO_DANGLE_SPRING;
        d.dangle.count = 1;
        d.dangle.piece[0] = {2, -1, 1};
        d.dangle.tip = 6281;
    });
    actor_box b(4, 61, 4, {0});
    mivo_actor *a = b.a.get();
    snprintf(a->code, sizeof a->code, "RIG");
    mivo_actor_rig_reset(a);
    ASSERT_TRUE(a->rig_on);
    mivo_actor_ground_drop(a, 0);
    EXPECT_FALSE(a->place_valid);
    EXPECT_FALSE(a->dangle_valid) << "the next pose starts the tips at the dancer's real place";
}

// Pictures faster and slower than the game's ticks, posed as the drawing pass poses them (each
// tick's pose, then the picture's at its fraction) on a dancer turning every tick: the loose
// parts show the aims of their last two steps blended by the picture's place in its step, on
// whole ticks too, so they move on with every picture as the body does and never step back from
// a picture just after a tick to the one on it. The console's look keeps the stepped aims.
TEST(Pose, DanglesArePosedAtEachPicturesTime) {
    dancer_registry r([](mivo_char_def &d) {
        for (int n = 0; n < 4; n++) d.rig[n] = {(s8)(n < 3 ? n + 1 : -1), -1, -1, -1};
        d.rig_count = 4;
        d.dangle.kind = MIVO_DANGLE_PENDULUM;
        d.dangle.count = 1;
        d.dangle.piece[0] = {2, -1, 1};
        d.dangle.tip = 6281;
        d.dangle.chain = 4;
    });
    struct {
        const char *name;
        int rate;      // pictures a second against the game's 60 ticks
        bool smooth;   // not the console's look
    } cases[] = {{"144 Hz", 144, true}, {"60 Hz", 60, true}, {"40 Hz", 40, true}, {"the console's look", 60, false}};
    auto unit = [](vec3 v) { return v3_scale(v, 1 / v3_len(v)); };
    std::string res;
    for (const auto &c : cases) {
        actor_box b(4, 61, 4, {0});
        mivo_actor *a = b.a.get();
        snprintf(a->code, sizeof a->code, "RIG");
        mivo_actor_rig_reset(a);
        a->place_valid = true;
        a->blend_clock = true;
        a->blend_per_tick = c.smooth;
        auto pose = [&](u32 tick, f32 sub) {
            a->place = mat_rotate_ps1(0, (s16)(tick * 48), 0);
            a->dangle_frame = tick / 2;
            a->blend_tick = tick;
            a->draw_sub = sub;
            a->draw_f0 = a->draw_f1 = 0;
            a->draw_frac = 0;
            mivo_actor_apply_pose(a, 0, 0, 0, 0, 4096);
        };
        int pictures = 0, off = 0;
        u32 ticked = 1;
        for (int i = 1; i < 150; i++) {
            const f64 at = 2 + (f64)i * 60.0 / c.rate;
            const u32 tick = (u32)at;
            while (ticked < tick) pose(++ticked, 0);
            const f32 sub = (f32)(at - tick);
            pose(tick, sub);
            if (!a->dangle_aimed[0] || !a->dangle_aimed_prev[0]) continue;
            pictures++;
            const f32 w = c.smooth ? ((f32)(tick & 1) + sub) / 2 : 1;
            const vec3 want = unit(v3_add(v3_scale(unit(a->dangle_aim[0][0]), w), v3_scale(unit(a->dangle_aim_prev[0][0]), 1 - w)));
            const mat4 world = mat_mul(a->place, a->pose[2]);
            const vec3 got = unit(v3(world.m[0][1], world.m[1][1], world.m[2][1]));
            off += v3_len(v3_sub(got, want)) > 1e-3f;
        }
        res += std::string(res.empty() ? "" : "; ") + c.name + ": " +
               (pictures < 40 ? "too few pictures" : off ? std::to_string(off) + " of " + std::to_string(pictures) + " off" : "at their time");
    }
    EXPECT_EQ(res, "144 Hz: at their time; 60 Hz: at their time; 40 Hz: at their time; the console's look: at their time");
}

TEST(Pose, PropPoseAndNodeLocal) {
    std::unique_ptr<mivo_mesh> m(new mivo_mesh());
    make_chain(*m, 3);
    m->nodes[1].sibling = -1;
    mat4 out[MIVO_MESH_NODES];
    const f32 s[3] = {2, 1, 1};
    prop_pose(m.get(), 0, mat_translate(5, 0, 0), s, out, 0);
    mat4 p1 = mat_mul(mat_translate(5, 0, 0), mat_mul(mat_translate(0, 10, 0), mat_rotate_ps1(0, 0, 100)));
    expect_near(out[1], mat_mul(p1, mat_scale(2, 1, 1)), 1e-4f, "prop node 1");
    mat4 p2 = mat_mul(p1, mat_mul(mat_translate(0, 20, 0), mat_rotate_ps1(0, 0, 200)));
    expect_near(out[2], mat_mul(p2, mat_scale(4, 2, 2)), 1e-3f, "scales multiply down the chain");
    actor_box b(2, 1, 2, {0});
    std::unique_ptr<mivo_scene> sc(new mivo_scene());
    b.a->mesh.nodes[1].world = mat_translate(1, 2, 3);
    expect_near(node_local(sc.get(), b.a.get(), 1, mat_identity()), mat_translate(1, 2, 3), 0, "rest");
    sc->broken = true;
    expect_near(node_local(sc.get(), b.a.get(), 1, mat_scale(2, 2, 2)),
                mat_mul(mat_scale(2, 2, 2), mat_translate(1, 2, 3)), 0, "broken");
    EXPECT_EQ(actor_morph(b.a.get()), nullptr);
    mivo_mesh_free(m.get());
}

}  // namespace
