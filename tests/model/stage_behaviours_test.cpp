// Stage behaviours per tick: the round-start reset, the hooks' order on odd and even ticks, the
// pose and light ticks, a hook that throws, and the own stage's animation sampled over its
// duration (the last key held, a node count unlike the mesh's).
#include "model/stage_behaviours.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <vector>

#include "fixtures/log_lines.h"
#include "game/region.h"
#include "model/render_pass.h"
#include "model/stage.h"
#include "script/content.h"

namespace {

struct hook_call {
    u32 tick;
    int hook;
};

std::vector<hook_call> g_calls;
int g_inits;
int g_throw_hook = -1;     // the hook that throws
bool g_pose_on_tick;       // the tick hook queues a new pose operation
int g_hook_light = -1;     // the hook after the lights sets side 0's red to this (-1 not)

void fake_init(mivo_battle_setup *, mivo_battle_state *) { g_inits++; }
void fake_run(mivo_battle_setup *s, mivo_battle_state *b, mivo_renderer *, int tier, int hook) {
    EXPECT_EQ(tier, 1);
    g_calls.push_back({b->clock.tick, hook});
    if (hook == g_throw_hook) throw std::runtime_error("script error");
    if (hook == MIVO_STAGE_HOOK_AFTER_LIGHTS && g_hook_light >= 0) s->scene->light[0].bk[0] = (u8)g_hook_light;
    if (hook == MIVO_STAGE_HOOK_TICK && g_pose_on_tick) {
        mivo_scene *sc = s->scene;
        sc->pose_ops[sc->pose_op_count % MIVO_POSE_OPS] = {};
        sc->pose_ops[sc->pose_op_count % MIVO_POSE_OPS].node = (s16)b->clock.tick;
        sc->pose_op_count = sc->pose_op_count % MIVO_POSE_OPS + 1;
    }
}

const mivo_stage_scripts FAKE_SCRIPTS{fake_init, fake_run};

struct behaviour_fixture {
    std::unique_ptr<mivo_scene> sc{new mivo_scene};
    std::unique_ptr<mivo_battle_state> b{new mivo_battle_state{}};
    std::unique_ptr<mivo_stage> st{new mivo_stage{}};
    mivo_light_anim lights{};
    mivo_battle_setup s{};
    behaviour_fixture() {
        mivo_scene_init(sc.get());
        s.scene = sc.get();
        s.stage = st.get();
        s.lights = &lights;
        g_calls.clear();
        g_inits = 0;
        g_throw_hook = -1;
        g_hook_light = -1;
        g_pose_on_tick = false;
        s.stage_scripts = &FAKE_SCRIPTS;
    }
    ~behaviour_fixture() {
        st->clip.local = nullptr;
        mivo_scene_free(sc.get());
    }
    void tick(u32 t) {
        b->clock.tick = t;
        mivo_stage_behaviours_tick(&s, b.get(), nullptr, 1);
    }
};

TEST(StageBehaviours, RoundResetAndScriptsStart) {
    behaviour_fixture f;
    f.sc->pose_op_count = 7, f.sc->pose_mat_count = 3, f.sc->pose_tick = f.sc->pose_update_tick = 9;
    f.sc->light_cur[1].bk[0] = 5, f.sc->light_next[0].bk[1] = 6, f.sc->light_tick = 40, f.sc->pano.ticks = 99;
    f.s.stage_wind = true;
    f.s.dancer_offset[1] = v3(1, 2, 3), f.s.dancer_offset_tick[0] = 8;
    mivo_stage_behaviours_init(&f.s, f.b.get());
    EXPECT_EQ(g_inits, 1);
    EXPECT_EQ(f.sc->pose_op_count + f.sc->pose_mat_count, 0);
    EXPECT_EQ(f.sc->pose_tick + f.sc->pose_update_tick + f.sc->light_tick + f.sc->pano.ticks, 0u);
    EXPECT_EQ(f.sc->light_next[0].bk[1], 0);
    EXPECT_EQ(f.sc->light_cur[1].bk[0], 0);
    EXPECT_FALSE(f.s.stage_wind);
    EXPECT_EQ(f.s.dancer_offset[1].z, 0.0f);
    EXPECT_EQ(f.s.dancer_offset_tick[0], 0u);
    mivo_stage_behaviours_init(nullptr, f.b.get());
    f.s.stage_scripts = nullptr;
    mivo_stage_behaviours_init(&f.s, f.b.get());
    EXPECT_EQ(g_inits, 1) << "without scripts nothing starts";
}

TEST(StageBehaviours, HookOrderAndTicks) {
    behaviour_fixture f;
    f.sc->stage_light_on = true;
    f.lights.l0.bk[2] = 77;
    // A colour blend is running: the light animation steps on even ticks only, by 2.
    f.sc->light_on = f.lights.on = true;
    f.lights.int_col[0] = 100;
    f.lights.tier_prev = 1;
    f.tick(5);
    EXPECT_EQ(f.lights.cur_col[0], 0);
    ASSERT_EQ(g_calls.size(), 1u) << "odd: the tick hook alone";
    EXPECT_EQ(g_calls[0].hook, MIVO_STAGE_HOOK_TICK);
    EXPECT_EQ(f.sc->stage_light.bk[2], 77) << "the stage light follows on odd ticks too";
    EXPECT_EQ(f.sc->pose_update_tick, 0u) << "no pose changed";
    EXPECT_EQ(f.sc->pose_tick, 5u);
    EXPECT_EQ(f.sc->light_tick, 0u) << "lights are noted on even ticks";
    g_calls.clear();
    f.tick(6);
    const int even[] = {MIVO_STAGE_HOOK_TICK, MIVO_STAGE_HOOK_FRAME, MIVO_STAGE_HOOK_BEFORE_LIGHTS,
                        MIVO_STAGE_HOOK_AFTER_LIGHTS};
    ASSERT_EQ(g_calls.size(), 4u);
    for (int i = 0; i < 4; i++) EXPECT_EQ(g_calls[(size_t)i].hook, even[i]);
    EXPECT_EQ(f.sc->pose_update_tick, 6u) << "even ticks always count as a change";
    EXPECT_EQ(f.sc->light_tick, 6u);
    EXPECT_EQ(f.lights.cur_col[0], 2);
    // A pose operation queued on an odd tick is a change; the same queue again is not.
    g_pose_on_tick = true;
    f.tick(7);
    EXPECT_EQ(f.sc->pose_update_tick, 7u);
    g_pose_on_tick = false;
    f.tick(9);
    EXPECT_EQ(f.sc->pose_update_tick, 7u);
    EXPECT_EQ(f.sc->pose_tick, 9u);
}

// Pictures drawn faster and slower than the game's ticks, each lit as the drawing pass lights
// it: a light the animation blends stands at each picture's own time, the dancers' time (the
// lights noted for the step it lies in blended toward those of the next), never at the step
// before's; on whole ticks too. A light a hook sets after the animation holds until the next
// step; the console's look keeps the stepped lights.
TEST(StageBehaviours, LightsArePicturedAtThePicturesOwnTime) {
    struct {
        const char *name;
        int rate;         // pictures a second against the game's 60 ticks
        bool hook_sets;   // the hook after the lights sets side 0's light itself
        bool smooth;      // not the console's look
    } cases[] = {{"144 Hz", 144, false, true}, {"60 Hz", 60, false, true}, {"40 Hz", 40, false, true},
                 {"144 Hz, a hook's light", 144, true, true}, {"the console's look", 60, false, false}};
    std::string res;
    for (const auto &c : cases) {
        behaviour_fixture f;
        g_hook_light = c.hook_sets ? 250 : -1;   // a red the animation never gives
        f.sc->smooth_props = c.smooth;
        f.sc->light_on = f.lights.on = true;
        f.lights.tier_prev = 1;
        f.lights.cur[0].bk[0] = 0, f.lights.tgt[0].bk[0] = 240, f.lights.int_col[0] = 120;   // 4 a step
        std::vector<int> noted(400, -1);   // side 0's red as noted on each even tick
        struct picture {
            u32 tick, step;
            f32 sub;
            int shown;
        };
        std::vector<picture> drawn;
        u32 ticked = 0;
        for (int i = 1; i < 240; i++) {
            const f64 at = 2 + (f64)i * 60.0 / c.rate;   // the picture's time in ticks
            const u32 tick = (u32)at;
            for (; ticked < tick; ticked++) {
                f.tick(ticked + 1);
                if (!(f.b->clock.tick & 1)) noted[f.b->clock.tick] = f.sc->light[0].bk[0];
            }
            const f32 sub = (f32)(at - tick);
            mivo_scene_light_picture(f.sc.get(), tick, sub);
            const int shown = f.sc->light[0].bk[0];
            mivo_scene_unblend_lights(f.sc.get());
            drawn.push_back({tick, f.sc->light_tick, sub, shown});
        }
        int off = 0, pictures = 0;
        for (const picture &p : drawn) {
            if (p.step + 2 >= noted.size() || noted[p.step + 2] < 0) continue;
            pictures++;
            const f64 w = c.smooth && !c.hook_sets ? ((f64)(p.tick - p.step) + p.sub) / 2 : 0;
            off += std::abs(p.shown - (int)std::lround(noted[p.step] + (noted[p.step + 2] - noted[p.step]) * w)) > 1;
        }
        res += std::string(res.empty() ? "" : "; ") + c.name + ": " +
               (pictures < 40 ? "too few pictures"
                : off        ? std::to_string(off) + " of " + std::to_string(pictures) + " off"
                             : "at their time");
    }
    g_hook_light = -1;
    EXPECT_EQ(res, "144 Hz: at their time; 60 Hz: at their time; 40 Hz: at their time; 144 Hz, a hook's light: at "
                   "their time; the console's look: at their time");
}

// The tier-2 light rows are chosen by the rules' beat counter, which stands still outside the
// play phase while the clock's beats run on.
TEST(StageBehaviours, TierLightsFollowTheBeatCounter) {
    std::unique_ptr<mivo_content> c(new mivo_content());
    c->stage_count = 1;
    mivo_stage_def &d = c->stage[0];
    std::strcpy(d.code, "TRB");
    d.lights.present = true;
    d.lights.light[0].lcm[0] = d.lights.light[1].lcm[0] = 4096;
    const mivo_light_retarget rows[] = {
        {nullptr, MIVO_LR_TIER2_EARLY, MIVO_LR_COLOUR, 4, {}, 2, 64},
        {nullptr, MIVO_LR_TIER2_LATE, MIVO_LR_MATRIX, 4, {}, 3, 0},
    };
    std::memcpy(d.retargets, rows, sizeof rows);
    d.retarget_count = 2;
    mivo_content_commit(c.get());
    behaviour_fixture f;
    f.s.stage_scripts = nullptr;
    mivo_light_anim_init(&f.lights, "TRB");
    ASSERT_TRUE(f.lights.on);
    f.lights.tier_prev = 1;
    f.sc->light_on = true;
    f.b->clock.tick = 8;
    f.b->clock.phase = 70;
    f.b->ctx.beat_counter = 10;
    mivo_stage_behaviours_tick(&f.s, f.b.get(), nullptr, 2);
    EXPECT_NE(f.lights.int_col[0], 0) << "beat 10 is before the row's beat 64: the early rows";
    EXPECT_EQ(f.lights.int_mat[2], 0) << "not the late rows of beat 70";
}

TEST(StageBehaviours, AThrowingHookIsLoggedAndTheTickGoesOn) {
    behaviour_fixture f;
    g_throw_hook = MIVO_STAGE_HOOK_TICK;
    u32 first = mivo_log_count();
    f.tick(2);
    EXPECT_EQ(g_calls.size(), 4u);
    EXPECT_NE(logged_since(first).find("stage behaviours: hook 0 failed"), std::string::npos);
    EXPECT_EQ(f.sc->light_tick, 2u);
}

TEST(StageBehaviours, PoseHash) {
    std::unique_ptr<mivo_scene> sc(new mivo_scene);
    mivo_scene_init(sc.get());
    EXPECT_EQ(poses_hash(sc.get()), 0x811C9DC5u) << "nothing used: the offset basis";
    sc->pose_ops[0].node = 3;
    EXPECT_EQ(poses_hash(sc.get()), 0x811C9DC5u) << "unused operations do not count";
    sc->pose_op_count = 1;
    u32 one = poses_hash(sc.get());
    EXPECT_NE(one, 0x811C9DC5u);
    // The padding after `kind` is not part of an operation.
    reinterpret_cast<u8 *>(&sc->pose_ops[0])[1] = 0xAB;
    EXPECT_EQ(poses_hash(sc.get()), one);
    sc->pose_mat_count = 1;
    sc->pose_mats[0].m[2][3] = 5;
    EXPECT_NE(poses_hash(sc.get()), one);
    sc->pose_op_count = 500;  // past the queue: taken at its size
    poses_hash(sc.get());
    mivo_scene_free(sc.get());
}

// Node 0's key k moves to x 10 k; node 1 (a child of node 0) has y 100 + k.
struct own_clip {
    std::vector<mat4> local;
    own_clip(mivo_stage &st, int keys, int nodes) : local((size_t)keys * (size_t)nodes) {
        for (int k = 0; k < keys; k++)
            for (int n = 0; n < nodes; n++)
                local[(size_t)(k * nodes + n)] = n == 0 ? mat_translate(10.0f * (f32)k, 0, 0) : mat_translate(0, 100.0f + (f32)k, 0);
        st.clip.local = local.data();
        st.clip.keys = keys, st.clip.nodes = nodes;
        st.clip.fps = 30, st.clip.duration = 0.5f;
        st.mesh.node_count = 2;
        st.mesh.nodes[0].parent = -1;
        st.mesh.nodes[1].parent = 0;
    }
};

TEST(StageBehaviours, OwnStageAnimation) {
    behaviour_fixture f;
    own_clip c(*f.st, 10, 2);
    f64 hz = mivo_region_vblank_hz();
    const struct {
        f64 d;       // keys into the animation
        f32 x, y;    // node 1's world translation
    } cases[] = {
        {2.25, 22.5f, 102.25f},  // between keys 2 and 3
        {9.5, 90.0f, 109.0f},    // past the last key: held
        {12.0, 90.0f, 109.0f},   // a duration longer than the keys: the last key, not past it
        {15.0 + 2.0, 20.0f, 102.0f},  // 0.5 s later: looped
    };
    for (const auto &k : cases) {
        mivo_stage_world_at(&f.s, k.d / 30.0 * hz);
        ASSERT_TRUE(f.sc->stage_world_on) << k.d;
        EXPECT_NEAR(f.sc->stage_world[1].m[0][3], k.x, 1e-3) << k.d;
        EXPECT_NEAR(f.sc->stage_world[1].m[1][3], k.y, 1e-3) << k.d;
    }
    f.st->mesh.node_count = 3;
    mivo_stage_world_at(&f.s, 10);
    EXPECT_FALSE(f.sc->stage_world_on) << "a node count unlike the mesh's";
    f.st->mesh.node_count = 2;
    f.st->clip.duration = 0;
    mivo_stage_world_at(&f.s, 10);
    EXPECT_FALSE(f.sc->stage_world_on) << "no duration";
    f.st->clip.duration = 0.5f;
    f.tick(4);
    EXPECT_TRUE(f.sc->stage_world_on) << "each tick samples it";
    f.s.stage = nullptr, f.sc->stage = nullptr;
    f.tick(5);
    EXPECT_FALSE(f.sc->stage_world_on) << "no stage";
}

}  // namespace
