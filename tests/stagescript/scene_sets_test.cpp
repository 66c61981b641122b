// Stage behaviours' retained sets, their drawing and the stage script rows, run through real
// instances of a probe behaviour: the matrix, bin and clip pose rules against a Python
// transcription, set limits, billboard sizes, the ordering window and depths, blending between
// ticks, flares, cones, lines and quads, the scripted camera, texture blocks, the chart and its
// sections, clip sets, palette rows and textures from a small stage archive through the set-up,
// immediate drawing and panorama lists, and pictures of a synthetic behaviour.
#include "stagescript/scene_sets.h"

#include "round/setup.h"
#include "fixtures/console_files.h"
#include "fixtures/game_files.h"
#include "fixtures/golden.h"
#include "fixtures/oracle.h"
#include "fixtures/scripted_stage.h"
#include "fixtures/synthetic_dancer.h"
#include "fixtures/temp_dir.h"
#include "format/assets.h"
#include "gfx/gfx.h"
#include "model/anim.h"
#include "model/emit.h"
#include "model/scene_draw.h"
#include "model/stage.h"
#include "model/stage_anim.h"
#include "scene_sets_py.h"
#include "script/content.h"
#include "script/host.h"
#include "script/script.h"
#include "stagescript/immediate.h"
#include "stagescript/stage_api.h"
#include "stagescript/stage_script.h"
#include "stagescript/stagescript.h"
#include "model/stage_behaviours.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <cmath>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Each hook runs the global function of its name when a test has set one.
const char *PROBE = R"(
local M = {}
for _, h in ipairs({'init', 'tick', 'frame', 'draw', 'late_draw'}) do
  M[h] = function(self, ctx, ...) local f = _G['on_' .. h] if f then f(self, ctx, ...) end end
end
return M
)";

// A whole round held by one object: a script runtime whose one module is the probe, a scene, a
// stage, a battle state and a 512 by 256 renderer. A test sets hooks through Lua, runs tick passes
// with in_tick or ticks, then calls draw and reads the captured polygons from polys. The emitter
// keeps this object's address, so it has to stay in place until the destructor clears the sink.
struct fixture {
    temp_dir dir;
    mivo_script *rt = nullptr;
    lua_State *L = nullptr;
    std::unique_ptr<mivo_scene> sc = std::make_unique<mivo_scene>();
    std::unique_ptr<mivo_stage> st = std::make_unique<mivo_stage>();
    std::unique_ptr<mivo_battle_state> b = std::make_unique<mivo_battle_state>();
    mivo_battle_setup s{};
    mivo_renderer *r = mivo_gfx_create(512, 256);
    mat4 view = mat_identity();  // looks along z: a point's otz is its z / 4
    std::vector<mivo_poly> polys;
    // When false the sink ignores what it is handed, so polys stays empty after a draw; the
    // picture test works from pixels and turns it off.
    bool capture = true;
    // Static so that it can serve as a plain callback: u is the fixture given at registration. The
    // polygon is copied, so tests can read it after the pass has ended.
    static void sink(void *u, const mivo_poly *p) {
        fixture *f = (fixture *)u;
        if (f->capture) f->polys.push_back(*p);
    }

    // `init` is Lua run before the instance is made (it may set on_init).
    explicit fixture(const std::string &init = "") {
        // The module file is written before the runtime is given its directory, and the round is
        // joined before any instance is made, so when the scripts start they find both their code
        // and their stage.
        write_text(dir.file("probe.lua"), PROBE);
        const char *roots[] = {dir.path.c_str()};
        rt = mivo_script_create(roots, 1);
        // The host is given the runtime first because the Lua state is then asked of the host, not
        // of rt.
        mivo_host_set_runtime(rt);
        L = mivo_host_state();
        mivo_stagescript_wire();
        mivo_stage_api_install(L);
        commit_scripted_stage("S0");
        join_scripted_round(&s, sc.get(), st.get(), b.get(), r, 100);
        mivo_emit_set_sink(sc->emitter, sink, this);
        // An entry in package.loaded makes require return this table without looking for a file.
        // Its key has to be the name of the committed stage, S0. The test's init code runs in the
        // same chunk, so an on_init it defines exists when the next line makes the instance.
        lua("package.loaded.stage_modules = {S0 = {{script = 'probe'}}} " + init);
        mivo_stage_scripts_init(&s, b.get());
    }
    // Taken down in dependency order: the sink goes first so that no polygon reaches a dying
    // fixture, the instances are let go while their Lua state still exists, and then the runtime
    // is destroyed. The stage is owned by st, so the scene's pointer to it is cut before the scene
    // is freed. The renderer goes last.
    ~fixture() {
        mivo_emit_set_sink(sc->emitter, nullptr, nullptr);
        mivo_stage_scripts_init(&s, nullptr);
        mivo_host_set_runtime(nullptr);
        mivo_script_destroy(rt);
        s.stage = nullptr;
        sc->stage = nullptr;
        mivo_scene_free(sc.get());
        mivo_gfx_destroy(r);
    }
    // Runs a chunk and gives its first result as text: nil becomes an empty string, and a compile
    // or run error becomes text starting with "error: " instead of failing the test. Floats keep
    // their point, so 7.0 reads "7.0" while an integer 30 reads "30". The stack top is put back on
    // both paths, which also drops the copy luaL_tolstring pushes.
    std::string lua(const std::string &chunk) {
        int top = lua_gettop(L);
        std::string out;
        if (luaL_loadstring(L, chunk.c_str()) != LUA_OK || lua_pcall(L, 0, 1, 0) != LUA_OK)
            out = std::string("error: ") + lua_tostring(L, -1);
        else if (!lua_isnil(L, -1))
            out = luaL_tolstring(L, -1, nullptr);
        lua_settop(L, top);
        return out;
    }
    // Runs `body` (Lua, with `ctx` in scope) inside the instance's tick hook at a tick; the
    // value of the global `out` afterwards as text.
    std::string in_tick(u32 tick, const std::string &body) {
        // The global out is cleared first, so a value left by an earlier call cannot pass for this
        // one's, and on_tick is cleared after the pass so that later passes do not repeat the
        // body. An on_tick the test had set itself is replaced. The body is pasted into a
        // function, so it has to be statements.
        b->clock.tick = tick;
        lua("out = nil on_tick = function(self, ctx) " + body + " end");
        mivo_stage_scripts_run(&s, b.get(), r, 0, MIVO_STAGE_HOOK_TICK);
        lua("on_tick = nil");
        return lua("return out");
    }
    // The stage's one node, at (0, 0, 1000): where rigs are made.
    void one_node() {
        // A fresh fixture has no nodes and mivo.scene.rig(0) gives nil there, so this has to run
        // before a hook asks for a rig.
        st->mesh.node_count = 1;
        st->mesh.nodes[0].world = mat_translate(0, 0, 1000);
    }
    // A tick pass at each of the ticks, running the hooks the test set.
    void ticks(std::initializer_list<u32> at) {
        // The ticks need not follow one another: {100, 102} makes the second pass a move over two
        // ticks, which is what the blending tests draw part of the way through.
        for (u32 t : at) {
            b->clock.tick = t;
            mivo_stage_scripts_run(&s, b.get(), r, 0, MIVO_STAGE_HOOK_TICK);
        }
    }
    // The enhanced look's projection, which places points at fractions of a pixel.
    void fractional_projection() {
        // h is read before the old projection is destroyed and then written into the new one, so
        // the swap changes how points are placed but keeps the scene's own h.
        const int h = sc->overlay_projection.h;
        mivo_projection_destroy(&sc->overlay_projection);
        sc->overlay_projection = mivo_projection_enhanced_overlay();
        sc->overlay_projection.h = h;
    }
    // Draws the picture at the stage-draw point with the draw hook running `body`.
    void draw(u32 tick, f32 sub, const std::string &body = "") {
        // sub is how far the picture lies past the tick, 0.5 being half a tick. Smoothing is
        // switched on for each picture, and an empty body removes the draw hook of an earlier
        // call. polys is cleared just before drawing, so its indices count from the first polygon
        // of this picture.
        b->clock.tick = tick;
        b->render_sub = sub;
        sc->smooth_props = true;
        lua(body.empty() ? "on_draw = nil" : "on_draw = function(self, ctx) " + body + " end");
        polys.clear();
        sc->stage_draw(sc->stage_draw_user, r, &view);
    }
};

// Reading stops at the first word that is no number, so a short or failed answer gives fewer
// values; callers check the size before they index.
std::vector<f64> numbers(const std::string &line) {
    std::istringstream in(line);
    std::vector<f64> v;
    for (f64 x; in >> x;) v.push_back(x);
    return v;
}

}  // namespace

// All questions are written first and sent to Python in one run. The answers are then read in
// three loops that must keep the order of the writing: matrices, bins, poses.
TEST(StageSets, YawScaleBinsAndClipPoseMatchPython) {
    // The yaw 40000 is past a signed 16-bit number: the transcription takes it as 40000 - 65536 =
    // -25536, the same angle, since 65536 is sixteen turns of 4096. A scale of 4096 is 1.0, so the
    // last case, with scale 1, shrinks the stage almost to a point while its translation stays
    // large.
    struct ys {
        f32 rx, ry, rz;
        s32 yaw, scale, dx, dz;
    } cases[] = {{0, 0, 0, 0, 4096, 0, 0}, {100, 50, -30, 1024, 8192, 0, 0}, {-7, 3, 9, -300, 2048, 12, -40},
                 {5, 5, 5, 40000, 4096, 1, 1}, {1e4f, 0, 2e3f, 2047, 1, -5, 5}};
    // The values sit around the rule's edges. 95, 96 and 97 all count as a distance of 1, and 99
    // as 3, where 3 * 1364 >> 12 is still 0 and the floor of 1 applies. 4191 gives 4095 * 1364 >>
    // 12 = 1363.
    const s32 bins[] = {0, 95, 96, 97, 99, 400, 4191, 5000};
    std::string input;
    for (const ys &c : cases)
        input += "ys " + std::to_string(c.rx) + " " + std::to_string(c.ry) + " " + std::to_string(c.rz) + " " +
                 std::to_string(c.yaw) + " " + std::to_string(c.scale) + " " + std::to_string(c.dx) + " " +
                 std::to_string(c.dz) + "\n";
    for (s32 t : bins) input += "bin " + std::to_string(t) + "\n";

    // A clip of two groups over a three-node chain; the third node names a group the clip lacks.
    std::unique_ptr<mivo_mesh> m = std::make_unique<mivo_mesh>();
    memset((void *)m.get(), 0, sizeof *m);
    m->node_count = 3;
    // The parents come out as -1, 0 and 1, a chain below one root. The x scales are 1.0, 1.125 and
    // 1.25 against a z scale of 0.75, so scaling and turning in the wrong order would give
    // different matrices.
    for (int n = 0; n < 3; n++) {
        m->nodes[n].parent = n - 1;
        m->nodes[n].trs.scale[0] = 4096 + 512 * n, m->nodes[n].trs.scale[1] = 4096, m->nodes[n].trs.scale[2] = 3072;
        m->nodes[n].trs.trans[1] = 30 * n, m->nodes[n].trs.trans[2] = -20 * n, m->nodes[n].trs.extra[0] = 7 * n;
        m->nodes[n].world = mat_translate(10, 20, 30);
    }
    std::unique_ptr<mivo_anim> a = std::make_unique<mivo_anim>();
    memset((void *)a.get(), 0, sizeof *a);
    a->clip_count = 1;
    mivo_clip &c = a->clips[0];
    // Nine channels are three for the root's motion and three angles for each of the two groups.
    // In vals a row is a channel and a column is a keyframe.
    c.keyframes = 3, c.rate = 1, c.ngroups = 2, c.nchannels = 9;
    mivo_channel ch[9];
    s32 vals[9][3] = {{-4000, 80, 160}, {400, 600, 640}, {0, -96, 96}, {0, 512, 1024}, {100, 1700, 300},
                      {-900, 0, 2048}, {2000, 100, 0}, {0, 3000, 0}, {50, -2000, 7}};
    for (int i = 0; i < 9; i++) ch[i] = mivo_channel{0, vals[i], 3};
    c.channels = ch;
    const int map[3] = {0, 1, 5};
    // The poses cover no blend, a half blend, a shift past 31, which the transcription clamps to
    // 31, and key 9, past the last key.
    struct cp {
        int key, shift;
        s32 frac;
    } poses[] = {{0, 0, 0}, {0, 3, 2048}, {1, 40, 1000}, {9, 2, 3000}};
    for (const cp &p : poses) {
        // The oracle takes values, not a key number, so the clamping is done here: key 9 reads key
        // 2, and as no key follows it the fraction 3000 is sent as 0 and nothing is blended.
        int k = std::min(p.key, 2);
        bool blend = p.frac > 0 && k + 1 < 3;
        input += "cp " + std::to_string(p.shift) + " " + std::to_string(blend ? p.frac : 0) + " 3 2";
        for (int i = 0; i < 3; i++) input += " " + std::to_string(vals[i][k]);
        for (int i = 0; i < 3; i++) input += " " + std::to_string(vals[i][std::min(k + 1, 2)]);
        for (int n = 0; n < 3; n++) {
            // The root's rest place is read from its world matrix and the other nodes' from their
            // local one. The translation column is all that is sent of it.
            mat4 rest = n == 0 ? m->nodes[0].world : mivo_mesh_local(m.get(), n);
            input += " " + std::to_string(n - 1);
            for (int i = 0; i < 3; i++) input += " " + std::to_string(m->nodes[n].trs.scale[i]);
            for (int i = 0; i < 3; i++) input += " " + std::to_string(rest.m[i][3]);
            // A group's angles start at channel 3 + 3 * group, so node 1 reads channels 6 to 8.
            // Node 2 names group 5, which would be row 18 of nine, so zeros are sent and the
            // transcription leaves that node unturned.
            for (int i = 0; i < 3; i++) input += " " + std::to_string(map[n] < 2 ? vals[3 + 3 * map[n] + i][k] : 0);
            for (int i = 0; i < 3; i++)
                input += " " + std::to_string(map[n] < 2 ? vals[3 + 3 * map[n] + i][std::min(k + 1, 2)] : 0);
            input += " " + std::to_string(map[n]);
        }
        input += "\n";
    }
    oracle_result res = python_oracle(SCENE_SETS_PY, std::vector<u8>(input.begin(), input.end()));
    ASSERT_TRUE(res.ok) << res.error;
    std::istringstream lines(res.out);
    std::string line;
    for (const ys &cs : cases) {
        std::getline(lines, line);
        std::vector<f64> want = numbers(line);
        ASSERT_EQ(want.size(), 12u);
        mat4 got;
        mivo_yaw_scale(&got, v3(cs.rx, cs.ry, cs.rz), cs.yaw, cs.scale, cs.dx, cs.dz);
        // The tolerance grows with the value: 0.001 near 0 and about 10 at 10000, where a fixed
        // one would ask more than a 32-bit float can hold. Entry 7 is row 1, column 3.
        for (int i = 0; i < 12; i++) EXPECT_NEAR(got.m[i / 4][i % 4], want[i], 1e-3 * (1 + std::fabs(want[i]))) << i;
    }
    for (s32 t : bins) {
        std::getline(lines, line);
        EXPECT_EQ(mivo_obj_ot_bin(t), (s32)numbers(line)[0]) << t;
    }
    // A fixed number beside the transcription: (400 - 96) * 1364 = 414656, and >> 12 gives 101.
    // The depth test below relies on the same value.
    EXPECT_EQ(mivo_obj_ot_bin(400), 101);
    for (const cp &p : poses) {
        std::getline(lines, line);
        std::vector<f64> want = numbers(line);
        ASSERT_EQ(want.size(), 36u);
        mat4 out[3];
        ASSERT_TRUE(mivo_stage_clip_pose(a.get(), m.get(), 0, p.key, map, 3, p.shift, p.frac, out));
        // Twelve entries belong to one node, so entry 23 is node 1, row 2, column 3: its z
        // translation.
        for (int i = 0; i < 36; i++)
            EXPECT_NEAR(out[i / 12].m[i % 12 / 4][i % 4], want[i], 2e-3 * (1 + std::fabs(want[i])))
                << "key " << p.key << " entry " << i;
    }
    // The clip only borrowed the local arrays, so its pointer is dropped before they go out of
    // scope.
    c.channels = nullptr;
}

// The 31 line sets and the set of 4096 billboards fill the 32 places an instance round has, so the
// three requests after them give nil. A refused request raises no Lua error, which is why on_init
// runs to its end.
TEST(StageSets, MakingNeedsAnInstanceAndKeepsTheLimits) {
    fixture f("on_init = function() made = {} for i = 1, 31 do made[i] = mivo.scene.lines(1) end"
              " big = mivo.scene.billboards(4096) over = mivo.scene.billboards(4097) last = mivo.scene.quads(1, 5)"
              " extra = mivo.scene.flares(1) end");
    EXPECT_EQ(f.lua("return #made .. ' ' .. tostring(big) .. ' ' .. tostring(over) .. ' ' .. tostring(last) .. ' ' .. tostring(extra)"),
              "31 32 nil nil nil");
    EXPECT_EQ(f.lua("return tostring(mivo.scene.billboards(10))"), "nil") << "outside a hook";
    // The live count stays at 32 after the refused requests and the call from outside a hook: none
    // of them took a place.
    EXPECT_EQ(mivo_objects_live(), 32);
    // bad handles, indices and kinds do nothing
    EXPECT_EQ(f.in_tick(100, "mivo.scene.billboard(1, 1, 0, 0, 0, 0, 0, 1, 1, 1, 0, -1, 0, 0) "
                             "mivo.scene.line_off(99, 1) mivo.scene.line_off(1, 2) mivo.scene.quads_flip(1, 1, 1, 1) out = 'ok'"),
              "ok");
    EXPECT_EQ(f.in_tick(100, "out = tostring(mivo.scene.rig(0))"), "nil") << "no stage mesh";
}

// Record 1 is made with a 1 by 1 cell that billboard_cell replaces with 16 by 8. At scale 10 that
// is kx = 16 * 10 * 32 / 5 = 1024 and ky = 8 * 10 * 4 = 320, the same as record 2 is given
// directly. At z 512 the otz is 128, at z 640 it is 160.
TEST(StageSets, BillboardSizesWindowAndDepths) {
    fixture f("on_init = function()"
              " a = mivo.scene.billboards(2, {otz = 'int'})"
              " mivo.scene.billboard(a, 1, 0, 0, 512, 0, 0, 1, 1, 10, 0, -1, 0, 0) mivo.scene.billboard_cell(a, 1, 0, 0, 16, 8)"
              " mivo.scene.billboard(a, 2, 0, 0, 640, 0, 0, 16, 8, 10, 0, -1, 0, 0)"
              " w = mivo.scene.billboards(3) for i, z in ipairs({380, 384, 4 * 4192}) do"
              "   mivo.scene.billboard(w, i, 0, 0, z, 0, 0, 4, 4, 1, 0, -1, 0, 0) end"
              " o = mivo.scene.billboards(2, {depth = 'ot'}) mivo.scene.billboard(o, 1, 0, 0, 1600, 0, 0, 4, 4, 1, 0, -1, 0, 0)"
              " mivo.scene.billboard(o, 2, 0, 0, 1600, 0, 0, 4, 4, 1, 0, -1, 0, 0) mivo.scene.billboard_depth(o, 2, 200)"
              " n5 = mivo.scene.billboards(1, 5) t5 = mivo.scene.billboards(1, {bins = 5})"
              " mivo.scene.billboard(n5, 1, 0, 0, 1600, 0, 0, 4, 4, 1, 0, -1, 0, 0)"
              " mivo.scene.billboard(t5, 1, 0, 0, 1600, 0, 0, 4, 4, 1, 0, -1, 0, 0) end");
    f.draw(100, 0);
    // Of the three places in w, z 380 is otz 95 and 4 * 4192 is otz 4192, both outside the window
    // of 96 to 4191, and 384 is otz 96, just inside. That leaves one polygon from w, so the two of
    // set o are at 3 and 4 and the two single sets at 5 and 6.
    ASSERT_EQ(f.polys.size(), 2u + 1u + 2u + 2u);
    const mivo_poly &k1 = f.polys[0], &k2 = f.polys[1];
    // The half width is 1024 / 128 = 8. The half height 320 / 128 = 2.5 is cut to 2, and 320 / 160
    // is 2 as well, so both records come out 4 high.
    EXPECT_FLOAT_EQ(k1.x[1] - k1.x[0], 16) << "kx 1024 over otz 128";
    EXPECT_FLOAT_EQ(k1.y[2] - k1.y[0], 4) << "ky 320 over otz 128";
    EXPECT_FLOAT_EQ(k2.y[2] - k2.y[0], 4) << "ky 320 over otz 160";
    // Texture corners are inclusive: a cell 16 wide from u 0 ends at 15, and one 8 high ends at 7.
    EXPECT_FLOAT_EQ(k2.u[1], 15);
    EXPECT_FLOAT_EQ(k2.v[2], 7);
    EXPECT_EQ(f.polys[3].depth[0], 101) << "otz 400 in its bin";
    // 101 - 200 would be below the first bin, so the result stops at 1.
    EXPECT_EQ(f.polys[4].depth[0], 1) << "200 bins nearer";
    mivo_projected p;
    mivo_scene_project(f.sc.get(), &f.view, v3(0, 0, 1600), &p);
    // A shift of 5 bins comes out as one step of the scene's depth for this point, and the depth
    // does not fall below 0.
    EXPECT_EQ(f.polys[5].depth[0], std::max(0, p.depth - 1));
    EXPECT_EQ(f.polys[6].depth[0], f.polys[5].depth[0]) << "5 is { bins = 5 }";
}

// At half a tick past tick 102 a move spread over two ticks has gone 0.5 / 2 = 0.25 of its way, so
// a billboard sent from x 0 to 10 is drawn at 2.5.
TEST(StageSets, BillboardsBlendBetweenTheirTicks) {
    fixture f("on_init = function() s = mivo.scene.billboards(2)"
              " mivo.scene.billboard(s, 1, 0, 0, 1000, 0, 0, 2, 2, 1, 0, -1, 0, 0)"
              " mivo.scene.billboard(s, 2, 0, 0, 1000, 0, 0, 2, 2, 1, 0, -1, 0, 0) end");
    f.in_tick(102, "mivo.scene.billboard_at(s, 1, 10, 0, 1000) mivo.scene.billboard_at(s, 2, 5, 0, 1000)"
                   " mivo.scene.billboard_at(s, 2, 10, 0, 1000)");
    // The middle of the two top corners is the billboard's place whatever its width. The index is
    // the record's order in the picture, so both records have to be drawn for it to hold.
    auto centre = [&](int i) { return (f.polys[i].x[0] + f.polys[i].x[1]) / 2; };
    // The expected place goes through the scene's own projection, so the test compares world
    // positions without repeating the projection's arithmetic.
    auto screen_x = [&](f32 x) {
        mivo_projected p;
        mivo_scene_project(f.sc.get(), &f.view, v3(x, 0, 1000), &p);
        return p.x;
    };
    f.draw(102, 0.5f);
    ASSERT_EQ(f.polys.size(), 2u);
    EXPECT_NEAR(centre(0), screen_x(2.5f), 0.01) << "a quarter of the way";
    EXPECT_NEAR(centre(1), screen_x(10), 0.01) << "moved twice in a tick: no blend";
    // On the tick itself nothing is blended: the picture shows the place the tick gave, x 10,
    // although smoothing is on.
    f.draw(102, 0);
    EXPECT_NEAR(centre(0), screen_x(10), 0.01);
}

// Angles blended between two ticks reach the sine as they are: a swing and a cone's wobble move on
// between ticks, as the places of the records do.
TEST(StageSets, SwingsAndWobblesTurnBetweenTicks) {
    // The swing has a radius of 4096 about (0, 1000). The cone has no spin, so its wobble is the
    // one thing that can move it between ticks.
    fixture f("on_init = function() s = mivo.scene.billboards(1, {swing = true})"
              " mivo.scene.billboard(s, 1, 0, 0, 1000, 0, 0, 2, 2, 1, 0, -1, 0, 0)"
              " mivo.scene.billboard_swing(s, 1, 0, 1000, 4096, 0)"
              " c = mivo.scene.cones(1, {spin = 0, wobble = 1, wobble_div = 1, top = 300, step = 100}) end");
    // 1025 is chosen because a quarter of it, 256.25, is no whole number.
    f.in_tick(102, "mivo.scene.billboard_at(s, 1, 0, 0, 1000, 0, 1025, 0)");
    f.draw(102, 0.5f);  // a quarter of the way: the swing's angle is 256.25
    ASSERT_EQ(f.polys.size(), 1u);
    mivo_projected at;
    // The sine's product is rounded but its angle is not: 256.25 gives 1569, while an angle
    // rounded to 256 would give 1567 and another place on screen.
    const f64 swung = std::lround(std::sin(256.25 * 2 * M_PI / 4096) * 4096);
    mivo_scene_project(f.sc.get(), &f.view, v3((f32)swung, 0, 1000), &at);
    EXPECT_NEAR((f.polys[0].x[0] + f.polys[0].x[1]) / 2, at.x, 0.01) << "the swing's angle was rounded";

    // With no spin the wobble alone moves a cone: at half a tick it stands elsewhere.
    f.in_tick(102, "mivo.scene.billboard_off(s, 1) mivo.scene.cone_show(c, 1, true)");
    // Both pictures are of tick 100 and differ in sub alone. The x of all corners are gathered in
    // drawing order, so a change in one corner makes the lists differ. A polygon has nverts
    // corners in use and the rest of its array is skipped.
    auto cone_at = [&](f32 sub) {
        f.draw(100, sub);
        std::vector<f32> xs;
        for (const mivo_poly &p : f.polys) xs.insert(xs.end(), p.x, p.x + p.nverts);
        return xs;
    };
    const std::vector<f32> whole = cone_at(0), half = cone_at(0.5f);
    // Without this a cone missing from the whole tick and present at the half would also count as
    // a change.
    ASSERT_FALSE(whole.empty());
    EXPECT_NE(whole, half) << "the wobble stood still between ticks";
}

// A rig's blended yaw turns it between whole 4096ths too: a set carried far from the node moves
// smoothly between the rig's moves (seen through the enhanced look's fractional projection).
TEST(StageSets, ARigTurnsBetweenTicks) {
    fixture f;
    f.fractional_projection();
    // The node has to exist before the first pass, which is why the rig is made in on_tick and not
    // in on_init.
    f.one_node();
    // The first pass makes the rig and its set at yaw 0, and the next turns the rig to yaw 2. The
    // billboard lies 3000 from the node, so half of a 4096th of a turn moves it by 3000 * sin(0.5
    // * 2 pi / 4096), about 2.3 units.
    f.lua("on_tick = function() if not rig then rig = mivo.scene.rig(0) mivo.scene.rig_yaw_scale(rig, 0, 4096, 0, 0)"
          " s = mivo.scene.billboards(1, {rig = rig}) mivo.scene.billboard(s, 1, 0, 0, 3000, 0, 0, 2, 2, 1, 0, -1, 0, 0)"
          " else mivo.scene.rig_yaw_scale(rig, 2, 4096, 0, 0) end end");
    f.ticks({100, 102});
    f.draw(102, 0.5f);  // a quarter of the way: half a 4096th
    ASSERT_EQ(f.polys.size(), 1u);
    // The place is worked out directly: the node's (0, 1000) plus an arm of 3000 turned by the
    // yaw.
    auto screen_x = [&](f64 yaw) {
        const f64 a = yaw * 2 * M_PI / 4096;
        mivo_projected o;
        mivo_scene_project(f.sc.get(), &f.view, v3((f32)(3000 * std::sin(a)), 0, (f32)(1000 + 3000 * std::cos(a))), &o);
        return o.x;
    };
    // The half step has to move the point by more than the 0.01 the next check allows, or a
    // rounded yaw would pass unseen.
    ASSERT_GT(std::fabs(screen_x(0.5) - screen_x(0)), 0.05);
    EXPECT_NEAR((f.polys[0].x[0] + f.polys[0].x[1]) / 2, screen_x(0.5), 0.01) << "the rig's yaw was rounded";
}

// A triangle's edge line is drawn at any length above 0 on screen (a line alone needs half a
// pixel), and not when its two corners meet. The enhanced look projects to fractions of a pixel.
TEST(StageSets, ATrianglesEdgeIsDrawnAtAnyLengthAboveZero) {
    fixture f("on_init = function() t = mivo.scene.tris(2) end");
    // Swapped in before anything is projected, because both the measured scale and the drawn
    // triangles have to use it.
    f.fractional_projection();
    mivo_projected a, b;
    mivo_scene_project(f.sc.get(), &f.view, v3(0, 0, 1000), &a);
    mivo_scene_project(f.sc.get(), &f.view, v3(100, 0, 1000), &b);
    // The distance on screen of 100 units at this depth gives the scale. It is the divisor below,
    // so it must be well above 0.
    ASSERT_GT(b.x - a.x, 1);
    std::ostringstream quarter_pixel;
    // 17 digits carry a double through text without loss, so Lua gets the same number.
    quarter_pixel.precision(17);
    // If 100 units span P pixels, a quarter of a pixel is 25 / P units.
    quarter_pixel << 25 / (b.x - a.x);
    const std::string corners = " 0, 100, 1000, 0, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 0, 0) ";
    // The first triangle's first two corners are a quarter of a pixel apart and the second's are
    // the same point. The third corner and the colours are shared.
    f.in_tick(100, "mivo.scene.tri(t, 1, 0, 0, 1000, " + quarter_pixel.str() + ", 0, 1000," + corners +
                       "mivo.scene.tri(t, 2, 0, 0, 1000, 0, 0, 1000," + corners);
    f.draw(100, 0);
    EXPECT_EQ(f.polys.size(), 3u) << "two triangles and the edge a quarter of a pixel long";
}

// The two records differ in one thing, a move before the spawn. Record 2 is moved at tick 100,
// both are spawned at 101 and both are moved at 102.
TEST(StageSets, SpawnsContinueFromTheLastMoveNotFromAPlacement) {
    fixture f("on_init = function() s = mivo.scene.billboards(2)"
              " mivo.scene.billboard(s, 1, 0, 0, 1000, 0, 0, 2, 2, 1, 0, -1, 0, 0)"
              " mivo.scene.billboard(s, 2, 0, 0, 1000, 0, 0, 2, 2, 1, 0, -1, 0, 0) end");
    f.in_tick(100, "mivo.scene.billboard_at(s, 2, 0, 0, 1000)");
    f.in_tick(101, "mivo.scene.billboard_spawn(s, 1, 0, 0, 1000) mivo.scene.billboard_spawn(s, 2, 20, 0, 1000)");
    f.in_tick(102, "mivo.scene.billboard_at(s, 1, 10, 0, 1000) mivo.scene.billboard_at(s, 2, 40, 0, 1000)");
    auto centre = [&](int i) { return (f.polys[i].x[0] + f.polys[i].x[1]) / 2; };
    auto screen_x = [&](f32 x) {
        mivo_projected p;
        mivo_scene_project(f.sc.get(), &f.view, v3(x, 0, 1000), &p);
        return p.x;
    };
    f.draw(102, 0.5f);
    ASSERT_EQ(f.polys.size(), 2u);
    EXPECT_NEAR(centre(0), screen_x(10), 0.01) << "never moved before its spawn: nothing to blend from";
    // The two ticks are counted from the move at 100, so half a tick is a quarter: 20 + (40 - 20)
    // / 4 = 25. Counted from the spawn at 101 the move would span one tick and stand at 30.
    EXPECT_NEAR(centre(1), screen_x(25), 0.01) << "moved at 100: a quarter of the way from the spawn point";
}

TEST(StageSets, AnExtentTableSizesItsBillboards) {
    fixture f("on_init = function()"
              " e = mivo.scene.billboards(1, {extent = {0, 1, 0}}) mivo.scene.billboard(e, 1, 0, 0, 1000, 0, 0, 8, 8, 10, 0, -1, 0, 0)"
              " mivo.scene.billboard_extent(e, 1, 50, 50) end");
    // At z 1000 the otz is 250. The 8 by 8 cell at scale 10 would have a half width of 512 / 250 =
    // 2 and so draw 4 wide and 2 high; the zeros below show the extent is used in its place.
    f.draw(100, 0);
    ASSERT_EQ(f.polys.size(), 1u);
    EXPECT_FLOAT_EQ(f.polys[0].x[1] - f.polys[0].x[0], 0) << "a table of mx 0 gives no width, not the cell's";
    EXPECT_FLOAT_EQ(f.polys[0].y[2] - f.polys[0].y[0], 0);
}

// After each pass (a tick's hooks, a picture's drawing, the camera question, a round's scripts let
// go) nothing of the round stays bound: a menu script or the console asking for a rig finds no
// stage, not the round of the last pass, which may have been freed since.
TEST(StageSets, NothingOfTheRoundStaysBoundAfterAPass) {
    fixture f;
    f.one_node();
    // The same call answers 1 here, so the nil answers after the passes come from the missing
    // round and not from a missing node.
    EXPECT_EQ(f.in_tick(100, "out = tostring(mivo.scene.rig(0))"), "1") << "inside a hook";
    struct pass {
        const char *name;
        // Each step is run by itself and checked at once, so a failure names the pass that left
        // the round bound. Letting the scripts go comes last, since no instance is left to run
        // hooks after it.
        std::function<void()> run;
    } passes[] = {
        {"a tick", [&] { f.ticks({100}); }},
        {"a picture", [&] { f.draw(100, 0); }},
        {"the late pass", [&] { mivo_stage_scripts_draw_late(&f.s, f.r); }},
        {"the camera question", [&] {
             // The placement is an output the test does not read; asking is enough to bind and
             // release the round.
             mivo_camera_placement pl;
             mivo_stage_scripts_camera(&f.s, f.b.get(), 0, &pl);
         }},
        {"the scripts letting go", [&] { mivo_stage_scripts_init(nullptr, nullptr); }},
    };
    for (const pass &p : passes) {
        p.run();
        EXPECT_EQ(f.lua("return tostring(mivo.scene.rig(0))"), "nil") << "the round stayed bound after " << p.name;
    }
}

TEST(StageSets, ScreenSizeIsTheBoundRenderers) {
    fixture f;
    mivo_renderer *wide = mivo_gfx_create(640, 480);
    // The setup already names the wide renderer when the instance is made again below, so the 512
    // 256 answer cannot have come from it.
    f.s.r = wide;
    f.lua("on_init = function() iw, ih = mivo.view.screen_size() end");
    // The fixture made its instance before this on_init existed, so the instance is made again to
    // run it.
    mivo_stage_scripts_init(&f.s, f.b.get());
    EXPECT_EQ(f.lua("return iw .. ' ' .. ih"), "512 256") << "init binds no renderer";
    f.lua("out = nil on_tick = function() out = table.concat({mivo.view.screen_size()}, ' ') end");
    mivo_stage_scripts_run(&f.s, f.b.get(), wide, 0, MIVO_STAGE_HOOK_TICK);
    EXPECT_EQ(f.lua("return out"), "640 480") << "a tick pass binds the caller's";
    // The fixture's own renderer is put back before the wide one is destroyed, so the setup does
    // not keep a pointer to a freed renderer during teardown.
    f.s.r = f.r;
    mivo_gfx_destroy(wide);
}

// The sets draw in the order they are made, and the checks walk the list by that order: three
// flare polygons, the cone's, one line, then the quads. A set added in between would move the
// indices.
TEST(StageSets, FlaresConesLinesAndQuads) {
    fixture f("on_init = function()"
              " fl = mivo.scene.flares(1, {light = {0, 0, 4096}, threshold = 3840}) mivo.scene.flare_point(fl, 1, 0, 0, 2000)"
              " c0 = mivo.scene.cones(1, {wobble_div = 0, top = 300, step = 100}) mivo.scene.cone_show(c0, 1, true)"
              " c2 = mivo.scene.cones(1, {tier = 2}) mivo.scene.cone_show(c2, 1, true)"
              " ln = mivo.scene.lines(2) mivo.scene.line(ln, 1, 0, 0, 1000, 0.01, 0, 1000, 0, 255, 255, 255)"
              " mivo.scene.line(ln, 2, 0, 0, 1000, 100, 0, 1000, 'quarter', 255, 255, 255)"
              " q = mivo.scene.quads(2, {cull = true}) qb = mivo.scene.quads(1)"
              " local A, B, C, D = {0, 0, 1000}, {100, 0, 1000}, {0, 100, 1000}, {100, 100, 1000}"
              " mivo.scene.quad(q, 1, A, B, C, D, 0, 15, 0, 15, -1, 0, 0, 0)"
              " mivo.scene.quad(q, 2, B, A, D, C, 0, 15, 0, 15, -1, 0, 0, 0)"
              " mivo.scene.quad(qb, 1, B, A, D, C, 0, 15, 0, 15, -1, 0, 0, 6, 20, 30) end");
    // Set before the picture, as it decides which cones are drawn: c0 names no tier and c2 asks
    // for 2.
    f.sc->tier = 1;
    f.draw(100, 0);
    ASSERT_GE(f.polys.size(), 3u);
    EXPECT_EQ(f.polys[0].r[0], 128) << "the flash";
    EXPECT_EQ(f.polys[0].depth[0], 16);
    EXPECT_EQ(f.polys[1].r[0], 64) << "a sparkle";
    EXPECT_EQ(f.polys[2].r[0], 64);
    size_t cone_polys = 0, i = 3;
    // The cone's polygons are counted as the run of additive ones after the flare. The run ends at
    // the line, which blends by a quarter, and i stays there for the checks that follow.
    for (; i < f.polys.size() && f.polys[i].blend == MIVO_BLEND_ADDITIVE; i++) cone_polys++;
    EXPECT_GE(cone_polys, 16u) << "wobble_div 0 reads 1; the tier-2 cone draws nothing at tier 1";
    // The cone stands around the eye, its spot's centre at the eye's depth: every polygon of it
    // has a corner behind the eye and is marked (the renderer holds it to the console's limits).
    size_t marked = 0;
    for (size_t k = 3; k < i; k++) marked += f.polys[k].behind_eye;
    EXPECT_EQ(marked, cone_polys);
    for (size_t k = i; k < f.polys.size(); k++) EXPECT_FALSE(f.polys[k].behind_eye) << "lines and quads refuse such corners";
    // The first line is 0.01 units long, under half a pixel, and is dropped. The culled set keeps
    // the quad given as A, B, C, D and drops its mirror B, A, D, C. Set qb has no culling and
    // draws the same mirrored order with its back texture range, 20 to 30.
    ASSERT_EQ(f.polys.size() - i, 3u) << "one line, one culled quad kept, the back-u quad";
    EXPECT_EQ(f.polys[i].nverts, 4);
    EXPECT_EQ(f.polys[i].blend, MIVO_BLEND_QUARTER) << "blend names";
    const mivo_poly &kept = f.polys[i + 1], &back = f.polys[i + 2];
    EXPECT_FLOAT_EQ(kept.u[0], 0);
    EXPECT_FLOAT_EQ(back.u[0], 20);
    EXPECT_FLOAT_EQ(back.u[1], 30);
    EXPECT_EQ(back.blend, MIVO_BLEND_OPAQUE) << "a mode number past the console's is opaque";
}

// One fixture serves all the rows in turn, so what a step leaves behind, such as the held camera
// or a dancer's last move, is what the next one starts from.
TEST(StageSets, InterfaceRows) {
    fixture f;
    // the scripted camera: held by six numbers, not by a non-finite one, released by five
    f.in_tick(100, "mivo.stage.set_camera(1, 2, 3, 4, 5, 6)");
    EXPECT_TRUE(f.s.script_cam_on);
    // Six numbers leave the seventh, the roll, at 0.
    EXPECT_EQ(f.s.script_cam.roll, 0);
    // In Lua 0/0 is not a number. The call is refused whole: the camera stays held and keeps the
    // eye given before, x 1 and not 9.
    f.in_tick(100, "mivo.stage.set_camera(9, 9, 9, 9, 0/0, 9, 1)");
    EXPECT_EQ(f.s.script_cam.eye.x, 1) << "a non-finite placement does not hold";
    f.in_tick(100, "mivo.stage.set_camera(1, 2, 3, 4, 5)");
    EXPECT_FALSE(f.s.script_cam_on);
    // lights: a column of light 1, nothing for light 3 or column 4
    f.in_tick(100, "mivo.light.column(1, 2, 11, 12, 13) mivo.light.column(3, 1, 9, 9, 9) mivo.light.column(1, 4, 9, 9, 9)");
    // Lua counts lights and columns from 1, so light 1, column 2 is light[0], second column, and
    // the three values run down the rows.
    EXPECT_EQ(f.sc->light[0].lcm[0][1], 11);
    EXPECT_EQ(f.sc->light[0].lcm[2][1], 13);
    // The other columns' first row and light 2 are still 0, so the two calls with numbers out of
    // range wrote nothing there.
    EXPECT_EQ(f.sc->light[0].lcm[0][0] + f.sc->light[0].lcm[0][2] + f.sc->light[1].lcm[0][0], 0);
    // the light keys turn while no euler blend runs
    mivo_light_anim la{};
    la.on = true;
    f.s.lights = &la;
    f.in_tick(100, "mivo.light.turn_y(100)");
    // Key 2's last set of angles is looked at here and key 0's first set below, so the turn has to
    // have reached the keys from end to end.
    EXPECT_EQ(la.cur[2].e2[1], 100);
    // A step that is not 0 means a blend is running. The second turn is then left out, so the
    // angle below is 100 and not 200.
    la.int_eul[0] = 5;
    f.in_tick(100, "mivo.light.turn_y(100)");
    EXPECT_EQ(la.cur[0].e0[1], 100);
    // The light animation is a local that goes before the fixture does, so the setup's pointer is
    // cleared.
    f.s.lights = nullptr;
    // a dancer's offset: several writes in a tick keep the previous one of the tick before
    f.in_tick(100, "mivo.dancer.offset(1, 1, 2, 3)");
    // Two writes in one tick: the later one, 7, 8, 9, is what counts, and the previous offset
    // stays the 1, 2, 3 of tick 100 instead of becoming the 4, 5, 6 written moments before.
    f.in_tick(102, "mivo.dancer.offset(1, 4, 5, 6) mivo.dancer.offset(1, 7, 8, 9)");
    EXPECT_EQ(f.s.dancer_offset_prev[0].x, 1);
    EXPECT_EQ(f.s.dancer_offset[0].z, 9);
    EXPECT_EQ(f.s.dancer_offset_span[0], 2u) << "moved two ticks after the last move: drawn over both";
    f.in_tick(103, "mivo.dancer.offset(1, 1, 1, 1)");
    EXPECT_EQ(f.s.dancer_offset_span[0], 1u) << "moved the next tick: drawn over the tick";
    // 97 ticks after the last move the dancer counts as having stood still. Spreading the move
    // over the whole gap would make it crawl, so it takes one tick.
    f.in_tick(200, "mivo.dancer.offset(1, 2, 2, 2)");
    EXPECT_EQ(f.s.dancer_offset_span[0], 1u) << "moved after standing: drawn over the tick";
    // pose operations: a full list drops the rest; matrices count against their own list
    f.in_tick(100, "for i = 1, 40 do mivo.mesh.world(i, {1,0,0,0, 0,1,0,0, 0,0,1,0}) end"
                   " for i = 1, 70 do mivo.mesh.turn_y(i, 5) end");
    // Of the 40 matrices 32 fit and the other 8 calls add no operation. That leaves 96 - 32 = 64
    // places for the turns, so the last 6 of 70 are dropped.
    EXPECT_EQ(f.sc->pose_mat_count, 32);
    EXPECT_EQ(f.sc->pose_op_count, 96);
    EXPECT_EQ(f.sc->pose_ops[95].kind, MIVO_POSE_TURN_Y);
    // For a matrix operation scale_div holds the place of its matrix: the 32nd operation has
    // matrix 31.
    EXPECT_EQ(f.sc->pose_ops[31].scale_div, 31);
    // the chart
    f.b->clock.beats = 96, f.b->clock.total_ticks = 2880;
    // 2880 ticks over 96 beats is 30. The text has no decimal point, so Lua was given an integer.
    EXPECT_EQ(f.in_tick(100, "out = mivo.stage.chart().ticks_per_beat"), "30");
    // matrices
    EXPECT_EQ(f.lua("local o = {} local r = mivo.math.mat_mul({2,0,0,1, 0,2,0,0, 0,0,2,0}, {1,0,0,3, 0,1,0,0, 0,0,1,0}, o)"
                    " return tostring(r == o) .. ' ' .. o[4] .. ' ' .. #mivo.math.mat_inv({1,0,0,0, 0,1,0,0, 0,0,1,0})"),
              "true 7.0 12");
    // immediate drawing only from a draw hook; a two-corner polygon draws nothing
    EXPECT_EQ(f.in_tick(100, "out = tostring(pcall(mivo.scene.billboards, 2, {bins = 'x'}))"), "false");
    // The call comes from outside any hook and raises a Lua error, which pcall turns into the
    // message compared here.
    EXPECT_EQ(f.lua("local ok, e = pcall(mivo.immediate.screen_poly, {x = {0, 1, 2}}) return e"),
              "mivo.immediate draws from a draw or late_draw hook alone");
    // The first polygon has two corners and adds nothing, so the frame polygon is at 0 and the
    // coloured quad at 1. The quad's red 300 and green -4 are outside a colour byte and are held
    // to 255 and 0.
    f.draw(100, 0, "mivo.immediate.screen_poly({x = {0, 10}, y = {0, 10}})"
                   " mivo.immediate.screen_poly({x = {0, 10, 10, 0}, y = {0, 0, 10, 10}, frame = true})"
                   " mivo.immediate.colour_quad({0,0,1000}, {10,0,1000}, {10,10,1000}, {0,10,1000}, 300, -4, 7, 'additive')");
    ASSERT_EQ(f.polys.size(), 2u);
    EXPECT_EQ(f.polys[0].texture, (u32)-16) << "the previous frame's picture";
    EXPECT_EQ(f.polys[1].r[0], 255);
    EXPECT_EQ(f.polys[1].g[0], 0);
    EXPECT_EQ(f.polys[1].blend, MIVO_BLEND_ADDITIVE);
}

// Numbers a mod script gives beyond what the drawing can hold: an offset that is not finite or
// past the world's range leaves the dancer where it was; huge extents and fades draw without
// an overflow (the sanitizer build stops on one).
TEST(StageSets, ScriptNumbersPastTheirRangeAreHeld) {
    fixture f;
    f.in_tick(100, "mivo.dancer.offset(1, 1, 2, 3)");
    // Each case has a single bad coordinate, on a different axis in turn, and the checks want all
    // three old values back: the offset is refused whole, not axis by axis.
    for (const char *bad : {"0/0, 0, 0", "1/0, 0, 0", "0, -1/0, 0", "1e12, 0, 0", "0, 0, -2^40"}) {
        f.in_tick(101, std::string("mivo.dancer.offset(1, ") + bad + ")");
        EXPECT_EQ(f.s.dancer_offset[0].x, 1) << bad;
        EXPECT_EQ(f.s.dancer_offset[0].y, 2) << bad;
        EXPECT_EQ(f.s.dancer_offset[0].z, 3) << bad;
    }
    // 16777216 is 2 to the 24th, and the range includes both ends.
    f.in_tick(102, "mivo.dancer.offset(1, -16777216, 0, 16777216)");
    EXPECT_EQ(f.s.dancer_offset[0].x, -16777216.0f) << "the bounds themselves are taken";

    // The host has one runtime at a time and this fixture takes it over, so f runs no more Lua
    // after this line.
    fixture g("on_init = function()"
              " e = mivo.scene.billboards(1, {extent = {0x7fffffff, 1, 0x7fffffff}})"
              " mivo.scene.billboard(e, 1, 0, 0, 1000, 0, 0, 8, 8, 10, 0, -1, 0, 0)"
              " mivo.scene.billboard_extent(e, 1, math.maxinteger, math.mininteger)"
              " c = mivo.scene.cones(1, {fade = -0x80000000, top = 300, step = 100}) mivo.scene.cone_show(c, 1, true) end");
    // Set before the picture, as in the cone test above.
    g.sc->tier = 1;
    g.draw(100, 0);
    // Something has to be drawn, or the loop over the polygons would check nothing.
    EXPECT_FALSE(g.polys.empty());
    for (const mivo_poly &p : g.polys)
        for (int k = 0; k < p.nverts; k++) EXPECT_TRUE(std::isfinite(p.x[k]) && std::isfinite(p.y[k]));
}

TEST(StageSets, RigsCarryTheirSets) {
    fixture f;
    f.one_node();
    // The first pass makes the rig and finds no second node for rig(1). The next pass gives it a
    // quarter turn and twice the size, so the rig has two moves to blend between.
    f.lua("on_tick = function() if not rig then rig = mivo.scene.rig(0) bad = mivo.scene.rig(1)"
          " mivo.scene.rig_yaw_scale(rig, 0, 4096, 0, 0) s = mivo.scene.billboards(1, {rig = rig}) mivo.scene.billboard(s, 1, 10, 0, 0, 0, 0, 2, 2, 1, 0, -1, 0, 0)"
          " else mivo.scene.rig_yaw_scale(rig, 1024, 8192, 0, 0) end end");
    f.ticks({100, 102});
    EXPECT_EQ(f.lua("return tostring(bad)"), "nil");
    auto screen = [&](vec3 p) {
        mivo_projected o;
        mivo_scene_project(f.sc.get(), &f.view, p, &o);
        return o;
    };
    f.draw(102, 0);
    ASSERT_EQ(f.polys.size(), 1u);
    // a quarter turn and twice the size about the node's rest point: (10, 0, 0) lands 20 nearer
    EXPECT_NEAR((f.polys[0].x[0] + f.polys[0].x[1]) / 2, screen(v3(0, 0, 980)).x, 0.01);
    // The depth is checked too, because the x alone, straight ahead in the middle, would be the
    // same at any distance.
    EXPECT_EQ(f.polys[0].depth[0], screen(v3(0, 0, 980)).depth);
    f.draw(102, 0.5f);
    mat4 m;
    // A quarter of the way from yaw 0 to 1024 is 256, and from scale 4096 to 8192 it is 5120. The
    // point goes in as (10, 0, 1000) because the matrix turns about the node's rest point in world
    // coordinates.
    mivo_yaw_scale(&m, v3(0, 0, 1000), 256, 5120, 0, 0);
    EXPECT_NEAR((f.polys[0].x[0] + f.polys[0].x[1]) / 2, screen(mat_transform_point(m, v3(10, 0, 1000))).x, 0.05)
        << "a quarter of the way between its two moves";
}

TEST(StageSets, TextureBlocksStayInside) {
    fixture f;
    mivo_texture t{};
    t.w = 64, t.h = 16, t.clut_count = 1;
    t.index = (u8 *)mivo_alloc(64 * 16);
    t.clut = (u16 *)mivo_calloc(256, 2);
    // Neighbouring pixels differ by 7, and the 16 rows hold different values in the same column,
    // so a copy from a wrong place shows.
    for (int i = 0; i < 64 * 16; i++) t.index[i] = (u8)(i * 7 + i / 64);
    f.st->tim_count = 1;
    // Four pixels to a unit make the 64 pixels 16 units wide for move_image, while copy_block
    // counts pixels.
    f.st->tims[0].px_per_hw = 4;
    f.st->tim_texture[0] = mivo_gfx_upload_texture(f.r, &t);
    ASSERT_NE(f.st->tim_texture[0], 0u);
    const mivo_texture *tex = mivo_gfx_texture(f.r, f.st->tim_texture[0]);
    // A copy, since tex points at the live pixels that the calls below would change.
    std::vector<u8> before(tex->index, tex->index + 64 * 16);
    // 14 + 3 ends past the 16 units, and a target of 60 + 8 past the 64 pixels. The huge values
    // test the sums themselves: 4611686018427387904 is 2 to the 62nd, and times four pixels it
    // would wrap to 0 in 64 bits and look as if it fitted.
    for (const char *bad : {"mivo.vram.move_image(0, -1, 0, 3, 1, 0, 4)", "mivo.vram.move_image(0, 14, 0, 3, 1, 0, 4)",
                            "mivo.vram.copy_block(0, 0, 0, 60, 0, 8, 1)", "mivo.vram.copy_block(0, 0, 0, 0, 0, 0x7fffffff, 1)",
                            "mivo.vram.copy_block(0, 9223372036854775807, 0, 0, 0, 2, 1)",
                            "mivo.vram.move_image(0, 0, 0, 4611686018427387904, 1, 0, 4)"})
        f.in_tick(100, bad);
    EXPECT_EQ(std::vector<u8>(tex->index, tex->index + 64 * 16), before) << "blocks not wholly inside do nothing";
    // 3 units from unit 2 are the 12 pixels from pixel 8, copied to the start of row 4. Pixels 12
    // to 15 of that row have to stay as they were.
    f.in_tick(100, "mivo.vram.move_image(0, 2, 0, 3, 1, 0, 4)");
    for (int x = 0; x < 16; x++) EXPECT_EQ(tex->index[4 * 64 + x], x < 12 ? before[8 + x] : before[4 * 64 + x]) << x;
}

TEST(StageSets, PanoramaListsBlendJumpAndScroll) {
    fixture f;
    f.sc->smooth_props = true;
    // Forty-nine quads, one more than the answer can hold. The second is a number in place of a
    // table, and the third scrolls. X is set just before, so the same text can write the list at
    // several places.
    const char *write = "local q = {} for j = 1, 49 do q[j] = {bx = {X, 0, 0, 0}, by = {0, 0, 0, 0}, tex = 1} end"
                        " q[2] = 7 q[3] = {bx = {0.5, 0, 0, 0}, scroll = 4} mivo.stage.pano(0, 0, q)";
    f.in_tick(100, std::string("X = 0 ") + write);
    f.in_tick(102, std::string("X = 40 ") + write);
    f.b->clock.tick = 102, f.b->render_sub = 0.5f;
    mivo_pano_quad out[48];
    ASSERT_EQ(f.sc->pano_content, mivo_stage_pano_content);
    ASSERT_EQ(mivo_stage_pano_content(&f.s, 0, 0, out, 48), 48) << "49 quads keep 48";
    // 0 + (40 - 0) / 4 = 10: half a tick into a move from tick 100 to 102.
    EXPECT_EQ(out[0].bx[0], 10) << "w = 0.25";
    EXPECT_EQ(out[1].tex, 0) << "a non-table element is an all-zero quad";
    // The move from 40 to 105 is 65 and is taken as a jump, while the 40 above was blended.
    f.in_tick(104, std::string("X = 105 ") + write);
    f.b->clock.tick = 104, f.b->render_sub = 0.5f;
    mivo_stage_pano_content(&f.s, 0, 0, out, 48);
    EXPECT_EQ(out[0].bx[0], 105) << "a jump of 65 is not blended";
    f.sc->smooth_props = false;
    // The clock is moved without a tick pass: the scroll is worked out from the clock when the
    // list is asked for, not stored by the script.
    f.b->clock.tick = 1030;
    mivo_stage_pano_content(&f.s, 0, 0, out, 48);
    // 0.5 + 257 = 257.5, modulo 256 is 1.5, and the whole part is 1.
    EXPECT_EQ(out[2].bx[0], 1) << "1030 / 4 = 257, modulo 256";
    EXPECT_EQ(mivo_stage_pano_content(&f.s, 0, 1, out, 48), 0);
    // One list exists already from the first part, so these sixteen make 17. The fifteenth fills
    // the last place and the sixteenth is dropped.
    f.in_tick(104, "for k = 1, 16 do mivo.stage.pano(1, k, {{}}) end");
    EXPECT_EQ(mivo_stage_pano_content(&f.s, 1, 15, out, 48), 1);
    EXPECT_EQ(mivo_stage_pano_content(&f.s, 1, 16, out, 48), 0) << "the 17th list is ignored";
}

// on_init places all the records and on_frame moves the billboards by 40 in x and the lines' first
// ends by -40 in y, so the half-tick picture has moves to blend and the tick picture shows their
// ends.
TEST(StageSets, PicturesAtATickAndHalfATickLater) {
    fixture f("on_init = function()"
              " bb = mivo.scene.billboards(64) ln = mivo.scene.lines(8, {f32 = true}) cn = mivo.scene.cones(1, {top = 400, step = 60, base = 300})"
              " fl = mivo.scene.flares(4, {light = {0, 0, 4096}, threshold = 3900, radius = 30000})"
              " for i = 1, 64 do mivo.scene.billboard(bb, i, (i % 8) * 60 - 210, (i // 8) * 30 - 100, 1200, 0, 0, 4, 4, 20 + i, 0, -1, 0, 0, 60 + i * 3) end"
              " for i = 1, 8 do mivo.scene.line(ln, i, -200, 120, 900, i * 50 - 225, -120, 900, 1, 255, i * 30, 0, 0, 0, 255) end"
              " mivo.scene.cone_show(cn, 1, true) for i = 1, 4 do mivo.scene.flare_point(fl, i, i * 80 - 200, -90, 1500) end end"
              " on_frame = function(self, ctx) for i = 1, 64 do mivo.scene.billboard_at(bb, i, (i % 8) * 60 - 210 + 40, (i // 8) * 30 - 100, 1200) end"
              "   for i = 1, 8 do mivo.scene.line_at(ln, i, -200, 120 - 40, 900, i * 50 - 225, -120, 900) end end");
    f.b->clock.tick = 102;
    // A frame pass and not a tick pass: this moves the records once, before both pictures, and
    // neither draw repeats it.
    mivo_stage_scripts_run(&f.s, f.b.get(), f.r, 0, MIVO_STAGE_HOOK_FRAME);
    f.capture = false;
    for (f32 sub : {0.0f, 0.5f}) {
        // The renderer's frame is opened before the draw and closed before its pixels are read,
        // and clearing to opaque black keeps the first picture out of the second.
        mivo_gfx_begin(f.r, 0xFF000000u);
        f.draw(102, sub, "mivo.immediate.colour_quad({-250,-120,1000}, {-150,-120,1000}, {-150,-60,1000}, {-250,-60,1000}, 0, 90, 200)");
        mivo_gfx_end(f.r);
        expect_golden_png(sub == 0 ? "stagescript/golden/sets_tick.png" : "stagescript/golden/sets_half.png",
                          mivo_gfx_pixels(f.r), 512, 256);
    }
}

// A stage archive of its own: entry 0 a 4-bit TIM of two 16-colour palette rows (colour k of
// row n is 100 (n + 1) + k), entry 1 bytes that are no animation, entry 2 an animation set.
struct archive_round {
    // The file lives in this directory and assets reads from it. The destructor's body closes
    // assets before the members go, so the directory outlasts its reader. The fixture must be made
    // first, as the constructor writes into it.
    temp_dir disc;
    mivo_assets *assets = nullptr;
    mivo_stage_anim anim{};

    explicit archive_round(fixture &f) {
        std::vector<u16> colours(32);
        // Colour 17 is the second row's colour 1, 100 * 2 + 1 = 201, so a value tells both its row
        // and its place.
        for (int k = 0; k < 32; k++) colours[k] = (u16)(100 * (k / 16 + 1) + k % 16);
        tim_desc d = tim_indexed(4, 8, 4, std::vector<u8>(8 * 4, 1), colours, 16, 2);
        write_file_bytes(disc.file("STAGEE/ST_T.DFS"),
                         dfs_file({tim_file(d), {1, 2, 3, 4, 5, 6, 7, 8}, synthetic_dancer_overlay::animation()}));
        assets = mivo_assets_open(disc.path.c_str());
        mivo_archive *ar = assets ? mivo_assets_archive(assets, "STAGEE/ST_T.DFS") : nullptr;
        // On failure the fixture is left without an archive, which is why the tests assert the
        // archive or the texture before anything else.
        if (!ar) return;
        f.st->archive = ar;
        f.st->tim_count = 1;
        f.st->tims[0] = {};
        f.st->tims[0].px_per_hw = 4;
        f.st->tim_texture[0] = mivo_upload_entry(f.r, ar, 0, nullptr, nullptr);
        // The setup gets the services a loaded stage has: the assets for entries by path, the
        // animation whose palette cyclers can be held, and the texture functions the palette rows
        // need.
        f.s.assets = assets;
        f.s.stage_loaded = true;
        f.s.anim = &anim;
        f.s.stage_textures = mivo_setup_stage_textures();
    }
    ~archive_round() {
        // The stage rows let go of what they hold while the assets are still open.
        mivo_stage_api_reset();
        mivo_assets_close(assets);
    }
};

TEST(StageSets, ClipSetsFromTheStageArchive) {
    fixture f;
    archive_round a(f);
    ASSERT_NE(f.st->archive, nullptr);
    // Starts the clip sets from none, so the first two that load are numbered 0 and 1. The four
    // refused requests before them use up no number.
    mivo_stage_api_reset();
    // The archive has three entries and a negative number counts from the end: -1 is entry 2, the
    // animation, and -4 falls before the first. Entry 2 loaded by either number makes a new set,
    // so the second load gives 1.
    EXPECT_EQ(f.in_tick(100, "out = table.concat({tostring(mivo.mesh.clips_load(1)), tostring(mivo.mesh.clips_load(3)),"
                             " tostring(mivo.mesh.clips_load(-4)), tostring(mivo.mesh.clips_load(math.mininteger)),"
                             " mivo.mesh.clips_load(-1), mivo.mesh.clip_count(0), mivo.mesh.clips_load(2),"
                             " tostring(mivo.mesh.clips_load(-1))}, ' ')"),
              "nil nil nil nil 0 1 1 nil")
        << "bytes that do not load and entries out of range give nil; the last entry loads; a third set does not";
    f.st->archive = nullptr;
    // The reset empties the two places filled above, so the nil below comes from the missing
    // archive and not from a full table.
    mivo_stage_api_reset();
    EXPECT_EQ(f.in_tick(100, "out = tostring(mivo.mesh.clips_load(-1))"), "nil") << "no archive";
}

TEST(StageSets, PaletteRowsAndTexturesFromTheSetUp) {
    fixture f;
    archive_round a(f);
    ASSERT_NE(f.st->tim_texture[0], 0u);
    const mivo_texture *tex = mivo_gfx_texture(f.r, f.st->tim_texture[0]);
    ASSERT_TRUE(tex && tex->clut && tex->clut_count == 2);
    // Rows of the palette lie 256 entries apart, though the picture's have 16 colours, so row 1
    // starts at entry 256.
    auto row = [&](int n, int k) { return (int)tex->clut[256 * n + k]; };
    f.in_tick(100, "mivo.vram.clut_copy(0, 1, 0, 0)");
    EXPECT_EQ(row(0, 0), 200);
    EXPECT_EQ(row(0, 15), 215);
    // Row 0 was just overwritten with row 1's colours, yet copying row 0 onto itself brings 103
    // back: the source is the palette as loaded, not what the texture now holds.
    f.in_tick(100, "mivo.vram.clut_copy(0, 0, 0)");
    EXPECT_EQ(row(0, 3), 103) << "the target row defaults to the source row";
    // rows and TIMs outside, and numbers that only wrap into range, do nothing
    for (const char *bad : {"mivo.vram.clut_copy(0, 2, 0, 0)", "mivo.vram.clut_copy(0, 0, 0, 2)",
                            "mivo.vram.clut_copy(0, 4294967297, 0, 0)", "mivo.vram.clut_copy(4294967296, 1, 0, 0)",
                            "mivo.vram.clut_copy(0, 1, 0, 4294967296)", "mivo.vram.clut_copy(0, 1, 1, 0)"})
        f.in_tick(100, bad);
    // Row 0 still has its own colours, so none of the calls took effect: 4294967297 did not pass
    // for row 1, nor 4294967296 for 0.
    EXPECT_EQ(row(0, 0), 100);
    EXPECT_EQ(row(1, 0), 200);
    // textures: an archive entry once per path and entry, a composed one, none for wrapped numbers
    std::string ids = f.in_tick(100, "local t = mivo.vram.texture('STAGEE/ST_T.DFS', 0)"
                                     " out = table.concat({t, mivo.vram.texture('STAGEE/ST_T.DFS', 0) == t and 1 or 0,"
                                     " mivo.vram.texture('STAGEE/ST_T.DFS', 4294967296), mivo.vram.texture('../ST_T.DFS', 0),"
                                     " mivo.vram.texture('common'), mivo.vram.composed_texture(4294967296, 0),"
                                     " mivo.vram.composed_texture(0, 0) > 0 and 1 or 0}, ' ')");
    // The first id may be any number but 0, so it is checked apart and the rest of the text is
    // compared exactly: the second request gives the same id, the wrapped numbers and the unknown
    // paths give 0, and the composed texture exists.
    EXPECT_NE(ids.substr(0, 2), "0 ");
    EXPECT_EQ(ids.substr(ids.find(' ')), " 1 0 0 0 0 1") << ids;
    // the palette cyclers stop and run again
    f.in_tick(100, "mivo.vram.clut_cyclers(false)");
    // The script's call sets a flag in the animation the setup points to.
    EXPECT_TRUE(a.anim.clut_held);
    f.in_tick(100, "mivo.vram.clut_cyclers(true)");
    EXPECT_FALSE(a.anim.clut_held);
    // without the set-up's services the rows answer nothing
    f.s.stage_textures = nullptr;
    EXPECT_EQ(f.in_tick(100, "mivo.vram.clut_copy(0, 1, 0, 0) out = mivo.vram.texture('STAGEE/ST_T.DFS', 1)"), "0");
    // Row 0 would start at 200 had the copy run.
    EXPECT_EQ(row(0, 0), 100);
}

// A code's high byte is the turn and its low byte the length in beats: 0x0110 is turn 1 for 16
// beats, 0x0220 turn 2 for 32. The opening takes the 4 beats of packed, so the sections start at
// 0, 4, 20 and 52, and the last gets what is left of 96 beats, 44.
TEST(StageSets, ChartSections) {
    fixture f;
    // A copy of the content in force is changed and then committed whole, so the rest of the
    // content stays as it was.
    std::unique_ptr<mivo_content> c = std::make_unique<mivo_content>(*mivo_content_get());
    mivo_chart_slot &slot = c->chart[3];
    slot.chart = {};
    slot.chart.start_tick = 40, slot.chart.total_ticks = 2880, slot.chart.beats = 96, slot.chart.packed = 4;
    slot.chart.codes[0] = 0x0110, slot.chart.codes[1] = 0x0220, slot.chart.code_count = 2;
    const char *names[] = {"in", "one", "two", "out"};
    for (int i = 0; i < 4; i++) snprintf(slot.names[i], sizeof slot.names[i], "%s", names[i]);
    mivo_content_commit(c.get());
    // The battle picks slot 3, the one filled above; the sections are read through this number.
    f.b->chart = 3;
    f.b->clock.beats = 96, f.b->clock.total_ticks = 2880;
    EXPECT_EQ(f.in_tick(100, "local t = {} for _, s in ipairs(mivo.stage.chart().sections) do"
                             " t[#t + 1] = s.name .. ',' .. s.turn .. ',' .. s.start .. ',' .. s.beats end"
                             " out = table.concat(t, ' ')"),
              "in,0,0,4 one,1,4,16 two,2,20,32 out,0,52,44");
}
