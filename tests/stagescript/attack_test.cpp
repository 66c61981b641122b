// Attack visuals: stepping behind the battle tick (a backlog of 200 ticks), the battle generator
// untouched by look-ahead, body points with their cache and extrapolation, what a step hands the
// dancers, interpolation toward the look-ahead state, the depth and blend maps, and software
// pictures of a scripted attack at a tick and half a tick later.
#include "stagescript/attack.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "battle/judge.h"
#include "fixtures/golden.h"
#include "fixtures/player_projections.h"
#include "game/battle.h"
#include "gfx/gfx.h"
#include "model/scene.h"
#include "stagescript/effect.h"
#include "stagescript_fixture.h"

namespace {

// Moves a disc and a flat quad across the screen, rolls the battle generator every step,
// deforms the victim, pins it and queues a cue and a voice.
const char *STEPPER = R"(
local M = {}
function M.init(self) self.steps = 0; self.t = 0; self.ahead = true end
function M.frame(self, ctx, dt)
  self.steps = self.steps + 1
  self.t = self.t + dt
  self.r = mivo.math.rand()
  local g = mivo.math.shared_rng()
  if g then self.s = g:next() end
  if not self.d then
    self.d = mivo.draw.discs(1, {radius = 30000})
    self.q = mivo.draw.quads(1)
  end
  mivo.draw.disc(self.d, 1, self.t * 60 - 600, 0, 2000, 255, 200, 0, 40, 0, 120, 1)
  local y = self.t * 8
  mivo.draw.quad(self.q, 1, -700, y - 400, 1500, -300, y - 400, 1500, -700, y - 150, 1500, -300, y - 150, 1500,
                 0, 0, 0, 0, 160, 0, -1, true, true)
  mivo.dancer.deform(1, true, 3000, 4000)
  mivo.dancer.pin(0, self.steps == 1 and 1 or 0)
  mivo.sound.cue(60 + self.steps)
  mivo.sound.voice(2, 100, 50)
end
function M.active(self) return self.ahead end
return M
)";

struct counts {
    int blinks = 0, cues = 0, voices = 0, last_cue = -1;
};

class AttackVisuals : public ScriptFixture {
protected:
    std::unique_ptr<mivo_battle_state> b{new mivo_battle_state()};
    std::unique_ptr<mivo_attack_stage> st{new mivo_attack_stage()};
    mivo_attack_layout art{};
    counts c;
    mivo_attack_world w{};

    void SetUp() override {
        ScriptFixture::SetUp();
        module("stepper", STEPPER);
        b->ctx.rng.state = 777;
        b->dancer[1].follow_radius2 = 900;
        const mivo_attack_layout *arts[2] = {&art, nullptr};
        int dancers[2] = {-1, -1};
        mivo_attack_stage_init(st.get(), dancers, arts, 0);
        ASSERT_TRUE(mivo_effect_make(&st->attack[0], "stepper", ""));
        w.battle = b.get();
        w.shown = true;
        w.loaded[0] = w.loaded[1] = true;
        w.user = &c;
        w.blinks = [](void *u, int) { ((counts *)u)->blinks++; };
        w.cue = [](void *u, int cue, int) { ((counts *)u)->cues++, ((counts *)u)->last_cue = cue; };
        w.voice = [](void *u, int, int, int) { ((counts *)u)->voices++; };
        mivo_effect_set_shared_rng(&b->ctx.rng);
    }
    void TearDown() override {
        mivo_effect_set_shared_rng(nullptr);
        mivo_attack_stage_free(st.get());
        ScriptFixture::TearDown();
    }
    long self_of(const char *expr) { return mivo_effect_eval(&st->attack[0], expr, -1); }
    // The attacks begun afresh at tick 0, side 0's effect made from `module`.
    void begin_with(const char *module) {
        const mivo_attack_layout *arts[2] = {&art, nullptr};
        int dancers[2] = {-1, -1};
        mivo_attack_stage_free(st.get());
        mivo_attack_stage_init(st.get(), dancers, arts, 0);
        ASSERT_TRUE(mivo_effect_make(&st->attack[0], module, ""));
    }
};

TEST_F(AttackVisuals, ABacklogSteps64TimesThenJumps) {
    w.tick = 201;
    mivo_attack_step(st.get(), &w);
    EXPECT_EQ(self_of("self.steps"), 64);
    EXPECT_EQ(self_of("self.t"), 128);
    EXPECT_EQ(st->attack_tick, 200u);
    EXPECT_EQ(c.blinks, 128);
    EXPECT_EQ(c.cues, 64);
    EXPECT_EQ(c.last_cue, 124);
    EXPECT_EQ(c.voices, 64);
    EXPECT_TRUE(st->next_ok[0]);
    EXPECT_FALSE(st->next_ok[1]);
    // The victim was deformed and pinned once, then let go.
    EXPECT_EQ(b->dancer[1].scale_z, 3000);
    EXPECT_EQ(b->dancer[1].follow_radius, INT_MAX);
    w.tick = 203;
    mivo_attack_step(st.get(), &w);
    EXPECT_EQ(self_of("self.steps"), 65);
    // Hidden dancers step nothing but the tick still follows.
    w.shown = false;
    w.tick = 300;
    mivo_attack_step(st.get(), &w);
    EXPECT_EQ(self_of("self.steps"), 65);
    EXPECT_EQ(st->attack_tick, 300u);
}

TEST_F(AttackVisuals, LookAheadLeavesTheBattleGeneratorAlone) {
    std::vector<u32> with, without;
    for (bool ahead : {true, false}) {
        b->ctx.rng.state = 777;
        const mivo_attack_layout *arts[2] = {&art, nullptr};
        int dancers[2] = {-1, -1};
        mivo_attack_stage_init(st.get(), dancers, arts, 0);
        ASSERT_TRUE(mivo_effect_make(&st->attack[0], "stepper", ""));
        mivo_effect_run(&st->attack[0], ahead ? "(...).ahead = true" : "(...).ahead = false", "=t", nullptr, 0,
                        nullptr, 0);
        w.smooth_props = true;
        std::vector<u32> &out = ahead ? with : without;
        for (u32 tick = 2; tick <= 40; tick += 2) {
            w.tick = tick;
            w.between = tick % 4 == 0;
            mivo_attack_step(st.get(), &w);
            out.push_back(b->ctx.rng.state);
            out.push_back((u32)self_of("self.s"));
        }
        EXPECT_EQ(st->next_ok[0], ahead);
        // The look-ahead state is a step further on.
        if (ahead) {
            EXPECT_EQ(mivo_effect_eval(&st->next[0], "self.t", -1), self_of("self.t") + 2);
        }
    }
    EXPECT_EQ(with, without);
}

TEST_F(AttackVisuals, DepthBlendAndSameQuad) {
    EXPECT_EQ(mivo_attack_depth(2), 1);
    EXPECT_EQ(mivo_attack_depth(3000), 999);
    EXPECT_EQ(mivo_attack_depth(-50), 1);
    mivo_attack_quad a{}, n{};
    for (int k = 0; k < 4; k++) a.x[k] = (s16)(k & 1 ? 20 : 0), a.y[k] = (s16)(k & 2 ? 10 : 0);
    n = a;
    n.x[0] = 84;  // 84 = 20 + 64
    EXPECT_TRUE(mivo_attack_same_quad(&a, &n));
    n.x[0] = 85;
    EXPECT_FALSE(mivo_attack_same_quad(&a, &n));
    n = a;
    n.abr = 2;
    EXPECT_FALSE(mivo_attack_same_quad(&a, &n));
}

TEST_F(AttackVisuals, BodyPointsAreCachedAndExtrapolated) {
    std::unique_ptr<mivo_scene> sc(new mivo_scene());
    mivo_scene_init(sc.get());
    // No mesh: no point, for steps and look-aheads alike.
    mivo_attack_world ww = w;
    ww.scene = sc.get();
    mivo_attack_body_user u;
    mivo_attack_body body = mivo_attack_body_of(&ww, 0, -1, &u);
    EXPECT_EQ(body.head, 12);
    EXPECT_EQ(body.chest, 8);
    s16 off[3] = {1, 2, 3};
    s32 out[3];
    EXPECT_FALSE(body.point(body.user, 4, off, out));
    EXPECT_EQ(body.hand(body.user, 200), 0);
    sc->cam.view = mat_translate(0, 0, 100);
    s32 p[3] = {1, 2, 3};
    ASSERT_TRUE(body.to_view(body.user, p, out));
    EXPECT_EQ(out[2], 103);

    // One posed node that moves 10 units a step: the cache keeps the last two points and a
    // look-ahead without ghost posing goes one step further along the same line.
    sc->actor_count = 1;
    sc->actors[0].mesh.node_count = 1;
    sc->actors[0].posed = true;
    u.st = st.get();
    auto at = [&](u32 frame, f32 x, bool ahead, bool posed_ahead) {
        sc->actors[0].pose[0] = mat_translate(x, 5, 7);
        u.frame = frame, u.ahead = ahead, u.posed_ahead = posed_ahead;
        s32 o[3] = {};
        EXPECT_TRUE(body.point(body.user, 0, off, o));
        return o[0];
    };
    s32 x1 = at(2, 100, false, false);
    s32 x2 = at(3, 110, false, false);
    ASSERT_NE(x1, x2);
    EXPECT_EQ(at(3, 110, true, false), 2 * x2 - x1);
    EXPECT_EQ(at(3, 140, true, true), at(3, 140, false, false));  // posed ahead: as computed
    at(5, 150, false, false);                                          // a gap: no previous point
    EXPECT_EQ(at(5, 150, true, false), at(5, 150, false, false));
    sc->actors[0].mesh.node_count = 0;
    mivo_scene_free(sc.get());
}

// Reads the attacker's node 0 at every step and at every event.
const char *POINTER = R"(
local M = {}
function M.frame(self, ctx, dt) self.x = mivo.dancer.point(0, 0, 0, 0, 0) end
function M.event(self, ctx, arg, timer, info) self.ex = mivo.dancer.point(0, 0, 0, 0, 0) end
function M.hand(self, ctx, cmd) self.hx = mivo.dancer.point(0, 0, 0, 0, 0) end
function M.active(self) return true end
return M
)";

// An attack event or a hand command between two steps reads the skeleton as posed now and
// leaves the point cache alone: the next step still finds the last step's point as the
// previous one, so a look-ahead goes on along the dancer's motion instead of standing still.
TEST_F(AttackVisuals, EventsBetweenStepsLeaveThePointCacheToTheSteps) {
    module("pointer", POINTER);
    std::unique_ptr<mivo_scene> sc(new mivo_scene());
    mivo_scene_init(sc.get());
    sc->actor_count = 1;
    sc->actors[0].mesh.node_count = 1;
    sc->actors[0].posed = true;
    w.scene = sc.get();
    for (bool hand : {false, true}) {
        mivo_attack_stage_free(st.get());
        const mivo_attack_layout *arts[2] = {&art, nullptr};
        int dancers[2] = {-1, -1};
        mivo_attack_stage_init(st.get(), dancers, arts, 0);
        ASSERT_TRUE(mivo_effect_make(&st->attack[0], "pointer", ""));
        sc->actors[0].pose[0] = mat_translate(100, 5, 7);
        w.tick = 2;
        mivo_attack_step(st.get(), &w);
        const long x1 = self_of("self.x");
        sc->actors[0].pose[0] = mat_translate(110, 5, 7);
        if (hand) {
            mivo_attack_stage_hand(st.get(), &w, 0, 3);
        } else {
            ASSERT_TRUE(mivo_attack_stage_event(st.get(), &w, 0, 1, 10));
        }
        w.tick = 4;
        mivo_attack_step(st.get(), &w);
        const long x2 = self_of("self.x");
        ASSERT_NE(x1, x2);
        EXPECT_EQ(self_of(hand ? "self.hx" : "self.ex"), x2) << "the point as posed now";
        const mivo_attack_point *e = nullptr;
        for (const mivo_attack_point &p : st->points)
            if (p.used && p.actor == 0 && p.node == 0) e = &p;
        ASSERT_NE(e, nullptr);
        EXPECT_TRUE(e->has_prev) << (hand ? "hand" : "event");
        EXPECT_EQ(e->prev[0], x1) << (hand ? "hand" : "event");
        EXPECT_EQ(e->now[0], x2) << (hand ? "hand" : "event");
    }
    sc->actors[0].mesh.node_count = 0;
    mivo_scene_free(sc.get());
}

// Draws the stepped attack at a blend into a 512 x 256 software picture.
struct picture {
    mivo_renderer *r = mivo_gfx_create(512, 256);
    ~picture() { mivo_gfx_destroy(r); }
};

TEST_F(AttackVisuals, PicturesAtATickAndHalfATickLater) {
    std::unique_ptr<mivo_scene> sc(new mivo_scene());
    mivo_scene_init(sc.get());
    sc->cam.view = mat_identity();
    w.scene = sc.get();
    w.between = true;
    w.tick = 10;
    mivo_attack_step(st.get(), &w);
    ASSERT_TRUE(st->next_ok[0]);
    ASSERT_EQ(st->ahead_span, 2);

    // Quads at blend 0, 1 and 0.5: the middle lies half way.
    int n0 = mivo_attack_stage_quads(st.get(), &w, 0);
    ASSERT_EQ(n0, 17);
    std::vector<mivo_attack_quad> q0(st->cur_q, st->cur_q + n0);
    w.blend = 1;
    mivo_attack_stage_quads(st.get(), &w, 0);
    std::vector<mivo_attack_quad> q1(st->cur_q, st->cur_q + n0);
    w.blend = 0.5f;
    mivo_attack_stage_quads(st.get(), &w, 0);
    for (int i = 0; i < n0; i++)
        for (int k = 0; k < 4; k++) {
            EXPECT_NEAR(st->cur_q[i].x[k], (q0[i].x[k] + q1[i].x[k]) / 2.0, 0.51) << i;
            EXPECT_NEAR(st->cur_q[i].y[k], (q0[i].y[k] + q1[i].y[k]) / 2.0, 0.51) << i;
        }
    EXPECT_GT(q1[16].y[0], q0[16].y[0]);  // the view-space quad moves down
    EXPECT_EQ(mivo_attack_draw(&st->attack[0], nullptr, [](void *, const s32 *, s32 *, s32 *, s32 *) { return true; },
                               nullptr, nullptr, st->mid_q, MIVO_ATTACK_QUADS),
              0);  // without art nothing draws

    picture pic;
    w.attack_tex[0] = 1;
    w.x_origin = mivo_gfx_origin_x(pic.r);
    for (f32 blend : {0.0f, 0.5f}) {
        w.blend = blend;
        mivo_gfx_begin(pic.r, 0xFF000000u);
        mivo_attack_stage_draw(st.get(), &w, pic.r);
        mivo_gfx_end(pic.r);
        expect_golden_png(blend == 0 ? "stagescript/golden/attack_tick.png" : "stagescript/golden/attack_half.png",
                          mivo_gfx_pixels(pic.r), 512, 256);
    }
    mivo_scene_free(sc.get());
}

TEST_F(AttackVisuals, FloatProjectionsKeepSubPixelCorners) {
    std::unique_ptr<mivo_scene> sc(new mivo_scene());
    mivo_scene_init(sc.get());
    mivo_projection_destroy(&sc->projection);
    sc->projection = mivo_projection_enhanced();
    ASSERT_NE(sc->projection.project_view, nullptr);
    sc->cam.view = mat_identity();
    w.scene = sc.get();
    w.tick = 6;
    mivo_attack_step(st.get(), &w);
    int n = mivo_attack_stage_quads(st.get(), &w, 0);
    ASSERT_GT(n, 0);
    int fractional = 0;
    for (int i = 0; i < n; i++)
        for (int k = 0; k < 4; k++) {
            f32 dx = st->cur_f[i][k][0] - st->cur_q[i].x[k], dy = st->cur_f[i][k][1] - st->cur_q[i].y[k];
            EXPECT_LE(std::fabs(dx), 0.5f);
            EXPECT_LE(std::fabs(dy), 0.5f);
            fractional += dx != 0 || dy != 0;
        }
    EXPECT_GT(fractional, n);
    mivo_scene_free(sc.get());
}

// A world quad and a view-space quad at the depth `self.z` (the script sets it).
const char *FACING = R"(
local M = {}
function M.init(self) self.z = 1500 end
function M.frame(self, ctx, dt)
  if not self.q then self.q = mivo.draw.quads(2) end
  local z = self.z
  for i, view in ipairs({false, true}) do
    mivo.draw.quad(self.q, i, -300, -200, z, 300, -200, z, -300, 200, z, 300, 200, z,
                   0, 0, 0, 0, 160, 0, -1, true, view)
  end
end
function M.active(self) return true end
return M
)";

// Every projection a player can pick draws the attack's world and view-space quads in front of
// the camera and none behind it.
TEST_F(AttackVisuals, QuadsInFrontDrawThroughEveryProjection) {
    module("facing", FACING);
    std::unique_ptr<mivo_scene> sc(new mivo_scene());
    mivo_scene_init(sc.get());
    sc->cam.view = mat_identity();
    w.scene = sc.get();
    for (const player_projection &pc : PLAYER_PROJECTIONS) {
        mivo_projection_destroy(&sc->projection);
        sc->projection = pc.make();
        for (int side : {1, -1}) {
            begin_with("facing");
            const std::string set = "(...).z = " + std::to_string(side * 1500);
            mivo_effect_run(&st->attack[0], set.c_str(), "=t", nullptr, 0, nullptr, 0);
            w.tick = 2;
            mivo_attack_step(st.get(), &w);
            EXPECT_EQ(mivo_attack_stage_quads(st.get(), &w, 0), side > 0 ? 2 : 0)
                << pc.name << (side > 0 ? ": in front" : ": behind");
        }
    }
    mivo_scene_free(sc.get());
}

// A quad with one corner just in front of the camera and 2^31 units to the left: that corner's
// screen x lies beyond what 32 bits hold.
const char *FAR_CORNER = R"(
local M = {}
function M.frame(self, ctx, dt)
  if not self.q then self.q = mivo.draw.quads(1) end
  mivo.draw.quad(self.q, 1, -2147483000, 0, 200, 300, -200, 2000, -300, 200, 2000, 300, 200, 2000,
                 0, 0, 0, 0, 160, 0, -1, true, false)
end
function M.active(self) return true end
return M
)";

// The far corner's screen x is taken from the renderer's x origin without wrapping round, through
// every projection a player can pick: the quad is drawn and nothing overflows on the way.
TEST_F(AttackVisuals, AFarCornerIsPlacedWithoutWrapping) {
    module("far_corner", FAR_CORNER);
    std::unique_ptr<mivo_scene> sc(new mivo_scene());
    mivo_scene_init(sc.get());
    sc->cam.view = mat_identity();
    w.scene = sc.get();
    w.x_origin = 64;
    std::string drawn;
    for (const player_projection &pc : PLAYER_PROJECTIONS) {
        mivo_projection_destroy(&sc->projection);
        sc->projection = pc.make();
        begin_with("far_corner");
        w.tick = 2;
        mivo_attack_step(st.get(), &w);
        drawn += std::string(drawn.empty() ? "" : ", ") + pc.name + " " +
                 std::to_string(mivo_attack_stage_quads(st.get(), &w, 0));
    }
    EXPECT_EQ(drawn, "original 1, enhanced 1, perspective 1");
    mivo_scene_free(sc.get());
}

// Writes down the gate bits each step is handed.
const char *GATE_READER = R"(
local M = {}
function M.init(self) self.seen = "" end
function M.frame(self, ctx, dt) self.seen = self.seen .. ctx.gate .. " " end
function M.active(self) return false end
return M
)";

// A call that catches up five steps hands each step the gate bits of its own two ticks (the
// first also those of the tick the attacks began at) from the battle's log, not only those of
// the tick the call is made at: a confirm, the beats and a turn all arrive, a turn changing
// inside a step as its later tick has it.
TEST_F(AttackVisuals, EachStepIsHandedTheGateOfItsTicks) {
    module("gate_reader", GATE_READER);
    begin_with("gate_reader");
    auto logged = [&](u32 tick, u32 gate) {
        b->gate_log[tick % MIVO_GATE_LOG] = gate, b->gate_log_tick[tick % MIVO_GATE_LOG] = tick;
    };
    logged(0, MIVO_BG_BEAT);
    logged(3, MIVO_BG_CONFIRM | 1 << 2);
    logged(4, 2 << 2);
    logged(5, MIVO_BG_BEAT | 2 << 2);
    logged(9, MIVO_BG_BEAT);
    b->ctx.gate = 0;  // the call's own tick has none
    w.tick = 10;
    mivo_attack_step(st.get(), &w);
    char seen[64] = "";
    mivo_effect_run(&st->attack[0], "return (...).seen", "=seen", nullptr, 0, seen, sizeof seen);
    EXPECT_EQ(std::string(seen), "1 10 9 0 1 ");
}

}  // namespace
