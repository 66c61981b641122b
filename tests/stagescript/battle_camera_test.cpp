// The battle setup's camera: the director off without rules and fixed under a command-line
// camera, the snapshot one director frame late with the turn bits current, the picture shown at
// once after a jump, the Dance View's random pick, and a stage script's camera answer.
#include "stagescript/battle_camera.h"

#include "battle/beat.h"
#include "fixtures/game_files.h"
#include "fixtures/oracle.h"
#include "fixtures/scripted_stage.h"
#include "fixtures/temp_dir.h"
#include "format/assets.h"
#include "model/scene.h"
#include "model/stage.h"
#include "script/content.h"
#include "script/host.h"
#include "script/script.h"
#include "stagescript/stage_script.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct round_fixture {
    std::unique_ptr<mivo_battle_state> b = std::make_unique<mivo_battle_state>();
    std::unique_ptr<mivo_scene> scene = std::make_unique<mivo_scene>();
    std::unique_ptr<mivo_battle_setup> s = std::make_unique<mivo_battle_setup>();

    explicit round_fixture(bool rules) {
        mivo_scene_init(scene.get());
        b->rules = rules;
        b->stage = -1;
        b->ctx.rng.state = 7;
        mivo_beat_start(&b->clock, 64);
        b->dancer[0].pos[0] = -784, b->dancer[1].pos[0] = 784;
        b->render_smooth = true;
        s->scene = scene.get();
        s->battle = b.get();
        s->dancer[0] = s->dancer[1] = -1;
    }
    ~round_fixture() { mivo_scene_free(scene.get()); }
};

bool same(vec3 a, vec3 b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

}  // namespace

TEST(BattleCamera, DirectorOffWithoutRulesAndFixedUnderACommandLineCamera) {
    round_fixture f(false);
    mivo_setup_reset_camera(f.s.get());
    EXPECT_FALSE(f.s->camdir_ok);
    EXPECT_TRUE(same(f.s->camera.eye, vec3{0, 2000, -4000}));
    EXPECT_TRUE(mivo_setup_camera_path_done(f.s.get()));

    round_fixture g(true);
    g.s->have_cam_override = true;
    const f32 o[6] = {1, 2, 3, 4, 5, 6};
    memcpy(g.s->cam_override, o, sizeof o);
    mivo_setup_reset_camera(g.s.get());
    for (int i = 0; i < 50; i++) mivo_setup_step_camera(g.s.get(), 1);
    EXPECT_FALSE(g.s->camdir_ok);
    EXPECT_TRUE(same(g.s->camera.eye, vec3{1, 2, 3}));
    EXPECT_TRUE(same(g.s->camera.target, vec3{4, 5, 6}));
}

// A stage's own camera path (no director) is sampled at each picture's own time: between two
// ticks it stands its fraction of a step on toward the next tick's place, at whole ticks and in
// the console's look on the tick's own.
TEST(BattleCamera, APathCameraIsPlacedAtEachPicturesTime) {
    round_fixture f(false);
    std::unique_ptr<mivo_stage> st(new mivo_stage());
    st->has_cam = true;
    st->cam.count = 1;
    mivo_cam_section &sec = st->cam.sections[0];
    sec.flags = 0x100;   // 256 of phase a tick: 16 ticks a record
    sec.record_count = 3;
    for (int k = 0; k < 3; k++) sec.records[k].eye[2] = (s16)(1600 * k);
    f.s->stage = st.get();
    mivo_setup_reset_camera(f.s.get());
    ASSERT_FALSE(f.s->camdir_ok);
    std::string res;
    for (f32 sub : {0.0f, 0.25f, 0.5f, 0.75f}) {
        f.b->render_sub = 0;
        mivo_setup_step_camera(f.s.get(), 1);   // a tick: 100 units further
        const f32 at_tick = f.s->camera.eye.z;
        f.b->render_sub = sub;
        mivo_setup_step_camera(f.s.get(), 0);   // a picture between ticks
        res += " " + std::to_string((int)std::lround(f.s->camera.eye.z - at_tick));
    }
    f.b->render_smooth = false;   // the console's look
    f.b->render_sub = 0.5f;
    const f32 before = f.s->camera.eye.z;
    mivo_setup_step_camera(f.s.get(), 0);
    res += f.s->camera.eye.z == before - 75 ? " stepped" : " moved";
    f.s->stage = nullptr;
    EXPECT_EQ(res, " 0 25 50 75 stepped");
}

TEST(BattleCamera, SnapshotOneFrameLateTurnBitsCurrent) {
    round_fixture f(true);
    mivo_battle_setup *s = f.s.get();
    f.b->ctx.score[1] = 100;
    mivo_camdir_env_fill(s);
    EXPECT_EQ(s->cenv.score[1], 100) << "the first fill has nothing earlier";
    f.b->ctx.score[1] = 900;
    f.b->ctx.gate = 4;
    f.b->phase = MIVO_PHASE_RESULT;
    f.b->dancer[0].pos[0] = -500;
    mivo_camdir_env_fill(s);
    EXPECT_EQ(s->cenv.score[1], 100);
    EXPECT_EQ(s->cenv.dancer[0].root[0], -784);
    EXPECT_EQ(s->cenv.beat_gate, 4u) << "turn bits current, the result bit late";
    mivo_camdir_env_fill(s);
    EXPECT_EQ(s->cenv.score[1], 900);
    EXPECT_EQ(s->cenv.dancer[0].root[0], -500);
    EXPECT_EQ(s->cenv.beat_gate, 0x104u);
    EXPECT_EQ(s->cenv.dancer[1].aim_y, 782);
    EXPECT_EQ(s->cenv.dancer[1].cam_x, 784);
}

TEST(BattleCamera, DirectorStepsAndJumps) {
    round_fixture f(true);
    mivo_battle_setup *s = f.s.get();
    size_t n = 0, in = 0;
    const u8 *generic = mivo_camcuts_generic(&n), *intro = mivo_camcuts_intro(&in);
    s->common_cuts = intro;  // one section: fewer than 21, the generated cuts stand in
    s->common_cuts_size = in;
    mivo_setup_reset_camera(s);
    ASSERT_TRUE(s->camdir_ok) << "generated cuts and the opening path";
    EXPECT_EQ(s->cut_count, 21);
    EXPECT_EQ(s->cut_sections[0].data, generic + 4);
    EXPECT_EQ(s->stage_count, 1);
    std::vector<u8> common(generic, generic + n);  // 21 sections of the common archive are taken
    s->common_cuts = common.data();
    s->common_cuts_size = common.size();
    mivo_setup_reset_camera(s);
    EXPECT_EQ(s->cut_sections[0].data, common.data() + 4);
    EXPECT_FALSE(mivo_setup_camera_path_done(s)) << "the opening path plays";
    // Let the opening settle, then a turn cuts to dancer 0.
    f.b->render_sub = 0.5f;
    for (int i = 0; i < 400; i++) mivo_setup_step_camera(s, 1);
    f.b->ctx.gate = 4;
    mivo_setup_step_camera(s, 1);
    mivo_setup_step_camera(s, 1);
    ASSERT_TRUE(s->cam_cut) << "a turn cut jumps";
    EXPECT_TRUE(same(s->camera.eye, s->cam_cur_eye)) << "shown at once once the fraction is above 0";
    // A whole-tick picture a tick after the jump (a paused round, a shot, another speed) shows
    // the new shot too, never a point half way through the jump.
    f.b->render_sub = 0;
    mivo_setup_step_camera(s, 1);
    ASSERT_TRUE(s->cam_cut);
    EXPECT_TRUE(same(s->camera.eye, s->cam_cur_eye)) << "shown at once with one tick carried and no fraction";
    // The console look shows every director frame as it is made, each under its own lens.
    f.b->render_smooth = false;
    std::string late;
    for (int i = 0; i < 120; i++) {
        f.b->ctx.gate = i < 60 ? 8 : 0;
        mivo_setup_step_camera(s, 1);
        if (!same(s->camera.eye, s->cam_cur_eye) || !same(s->camera.target, s->cam_cur_target))
            late += " " + std::to_string(i);
        if (f.scene->projection.h != s->camdir.gte_h) late += " lens " + std::to_string(i);
    }
    EXPECT_EQ(late, "") << "console-look pictures off the director's frame";
}

// `n` one-point cuts, eye and target per point: cut i stands at (0, 0, 6000 + i) looking at the
// origin, so the eye's depth names the cut that plays. A zero word ends the list.
std::vector<u8> disc_cuts(int n) {
    std::vector<std::vector<u8>> blocks;
    for (int i = 0; i < n; i++) {
        std::vector<u8> b(16, 0);
        b[0] = 1;                          // one point
        b[3] = 0x40;                       // eye and target per point
        const u16 z = (u16)(6000 + i);
        b[8] = (u8)z, b[9] = (u8)(z >> 8);
        blocks.push_back(b);
    }
    std::vector<u8> list = block_list(blocks);
    list.insert(list.end(), 4, 0);
    return list;
}

TEST(BattleCamera, TheDiscsCutsPlayAtATurn) {
    size_t n = 0;
    const u8 *generic = mivo_camcuts_generic(&n);
    struct row {
        const char *what;
        bool archive;
        int cuts;
        bool disc;   // the disc's cuts are taken
    };
    const row rows[] = {
        {"21 cuts in the common archive", true, 21, true},
        {"24 cuts: all taken", true, 24, true},
        {"20 cuts: the generated ones stand in", true, 20, false},
        {"no common archive", false, 0, false},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.what);
        temp_dir t;
        if (r.archive) write_file_bytes(t.file("disc/DFS1/G_COMM_E.DFS"), dfs_file({disc_cuts(r.cuts), {0}}));
        else write_file_bytes(t.file("disc/DFS1/OTHER.DFS"), dfs_file({{0}}));
        mivo_assets *assets = mivo_assets_open(t.file("disc").c_str());
        ASSERT_NE(assets, nullptr);
        {
            round_fixture f(true);
            mivo_battle_setup *s = f.s.get();
            s->assets = assets;
            mivo_setup_reset_camera(s);
            ASSERT_TRUE(s->camdir_ok);
            EXPECT_EQ(s->cut_count, r.disc ? r.cuts : 21);
            if (!r.disc) {
                EXPECT_EQ(s->cut_sections[0].data, generic + 4);
            }
            // Past the opening, a turn of player 1 cuts to one of cuts 13..20.
            for (int i = 0; i < 400; i++) mivo_setup_step_camera(s, 1);
            f.b->ctx.gate = 4;
            mivo_setup_step_camera(s, 2);
            EXPECT_EQ(s->camdir.mode, MIVO_CAM_PATH);
            if (r.disc) {
                EXPECT_GE(s->camdir.eye[2], 6013);
                EXPECT_LE(s->camdir.eye[2], 6020);
                EXPECT_EQ(s->cam_cur_eye.z, (f32)s->camdir.eye[2]) << "the picture's camera";
            } else {
                EXPECT_LT(s->camdir.eye[2], 6000);
            }
        }
        mivo_assets_close(assets);
    }
}

TEST(BattleCamera, ShotsFollowADancerTheStageScriptMoved) {
    struct row {
        vec3 offset;
        s32 root[3];   // the snapshot's root of dancer 0 at (-784, 10, 0)
    };
    const row rows[] = {
        {{0, 0, 0}, {-784, 10, 0}},
        {{300, 0, -200}, {-484, 10, -200}},
        {{100.9f, -0.5f, -50.5f}, {-683, 9, -50}},   // float sums converted toward zero
    };
    s32 eye0[3] = {};
    for (const row &r : rows) {
        round_fixture f(true);
        mivo_battle_setup *s = f.s.get();
        f.b->dancer[0].pos[1] = 10;
        s->dancer_offset[0] = r.offset;
        mivo_setup_reset_camera(s);
        ASSERT_TRUE(s->camdir_ok);
        for (int k = 0; k < 3; k++) EXPECT_EQ(s->cenv.dancer[0].root[k], r.root[k]) << "component " << k;
        // Past the opening, player 1's turn cut stands on the moved dancer.
        for (int i = 0; i < 400; i++) mivo_setup_step_camera(s, 1);
        f.b->ctx.gate = 4;
        mivo_setup_step_camera(s, 2);
        if (r.offset.x == 0) {
            memcpy(eye0, s->camdir.eye, sizeof eye0);
        } else if (r.root[0] == -484) {
            EXPECT_EQ(s->camdir.eye[0] - eye0[0], 300);
            EXPECT_EQ(s->camdir.eye[2] - eye0[2], -200);
        }
    }
}

TEST(BattleCamera, DanceViewChoicesEqualTheTranscription) {
    static mivo_content c;
    memset(&c, 0, sizeof c);
    c.stage_count = 1;
    c.stage[0].base = -1;
    c.stage[0].code[0] = 'S', c.stage[0].code[1] = '0';
    c.stage[0].dview_cameras = {0, 3};  // stage sections 1 and 2 do not exist: nothing happens
    mivo_content_commit(&c);
    round_fixture f(true);
    mivo_battle_setup *s = f.s.get();
    f.b->stage = 0;
    s->dview = 1;
    mivo_setup_reset_camera(s);
    ASSERT_TRUE(s->camdir_ok);
    std::vector<int> sels = {3, 21, 22, 23, 24, 25, 0};
    for (int i = 0; i < 150; i++) sels.push_back(i % 40 == 39 ? 0 : 99);
    u32 seed = f.b->ctx.rng.state;
    std::string doc = "{\"mode\":\"dview\",\"seed\":" + std::to_string(seed) + ",\"count\":3,\"first\":0,\"cuts\":" +
                      std::to_string(s->cut_count) + ",\"stages\":" + std::to_string(s->stage_count) + ",\"sels\":[";
    for (size_t i = 0; i < sels.size(); i++) doc += (i ? "," : "") + std::to_string(sels[i]);
    doc += "]}";
    oracle_result res = python_oracle(read_text(std::string(MIVO_SOURCE_DIR) + "/tests/game/camdir_reference.py"),
                                      std::vector<u8>(doc.begin(), doc.end()));
    ASSERT_TRUE(res.ok) << res.error;
    std::istringstream in(res.out);
    int last = -1, prev = -1;
    for (int sel : sels) {
        s->camdir.mode = MIVO_CAM_IDLE;
        s->camdir.section = {};
        mivo_setup_dview_camera(s, sel, &last);
        std::string got = "none";
        if (sel == 0)
            got = "default";
        for (int i = 0; i < s->cut_count && s->camdir.section.data; i++)
            if (s->camdir.section.data == s->cut_sections[i].data) got = "c" + std::to_string(i);
        for (int i = 0; i < s->stage_count && s->camdir.section.data; i++)
            if (s->camdir.section.data == s->stage_sections[i].data) got = "s" + std::to_string(i);
        std::string line;
        ASSERT_TRUE(std::getline(in, line));
        EXPECT_EQ(std::to_string(last) + " " + got, line) << "sel " << sel;
        if (sel == 99) {
            EXPECT_NE(last, prev) << "never the previous pick";
            prev = last;
        } else if (sel == 0) {
            prev = -1;
        }
    }
}

// A stage script's camera that moves 100 units a tick, drawn four pictures a tick: every picture
// goes 25 units on, none stands between ticks and none steps back; a jump of the answer is
// shown at once.
TEST(BattleCamera, AScriptedCameraMovesInEveryPicture) {
    temp_dir dir;
    write_text(dir.file("cam.lua"), "local n = 0\n"
                                    "return {camera = function() n = n + 1\n"
                                    "  local x = n < 20 and 100 * n or 100000 + 100 * n\n"
                                    "  return x, 20, 30, x, 50, 60, 0 end}\n");
    const char *roots[] = {dir.path.c_str()};
    mivo_script *rt = mivo_script_create(roots, 1);
    mivo_host_set_runtime(rt);
    mivo_script_run_string(rt, "package.loaded.stage_modules = {S0 = {{script = 'cam'}}}", "m");
    commit_scripted_stage("S0");
    std::string steps;
    {
        round_fixture f(false);
        auto stage = std::make_unique<mivo_stage>();
        f.b->stage = 0;
        f.s->stage = stage.get();
        f.s->stage_loaded = true;
        mivo_stage_scripts_init(f.s.get(), f.b.get());
        mivo_setup_reset_camera(f.s.get());
        f32 last = 0;
        for (int tick = 1; tick < 22; tick++)
            for (f32 at : {0.0f, 0.25f, 0.5f, 0.75f}) {
                f.b->render_sub = at;
                mivo_setup_step_camera(f.s.get(), at == 0 ? 1 : 0);
                const f32 x = f.s->camera.eye.x, moved = x - last;
                if (tick > 2 && tick < 19 && std::fabs(moved - 25) > 0.01f) steps += " " + std::to_string(moved);
                if (tick == 20 && at == 0 && x < 100000) steps += " the jump glides";
                last = x;
            }
        f.b->stage = -1;
        mivo_stage_scripts_init(f.s.get(), f.b.get());
        mivo_host_round_end(f.s.get());
    }
    mivo_host_set_runtime(nullptr);
    mivo_script_destroy(rt);
    EXPECT_EQ(steps, "") << "pictures that did not move 25 units";
}

TEST(BattleCamera, StageScriptAnswersTheCamera) {
    temp_dir dir;
    write_text(dir.file("cam.lua"), "return {camera = function() return 10, 20, 30, 40, 50, 60, 5 end}\n");
    const char *roots[] = {dir.path.c_str()};
    mivo_script *rt = mivo_script_create(roots, 1);
    mivo_host_set_runtime(rt);
    mivo_script_run_string(rt, "package.loaded.stage_modules = {S0 = {{script = 'cam'}}}", "m");
    commit_scripted_stage("S0");
    {
        round_fixture f(false);
        auto stage = std::make_unique<mivo_stage>();
        f.b->stage = 0;
        f.s->stage = stage.get();
        mivo_stage_scripts_init(f.s.get(), f.b.get());
        mivo_setup_reset_camera(f.s.get());
        mivo_setup_step_camera(f.s.get(), 1);
        EXPECT_FALSE(f.s->hook_cam_on) << "asked only with a stage loaded, not for the stage's empty record";
        f.s->stage_loaded = true;
        mivo_setup_step_camera(f.s.get(), 0);
        EXPECT_FALSE(f.s->hook_cam_on) << "asked only when ticks ran";
        mivo_setup_step_camera(f.s.get(), 1);
        EXPECT_TRUE(f.s->hook_cam_on);
        EXPECT_TRUE(same(f.s->camera.eye, vec3{10, 20, 30}));
        EXPECT_EQ(f.s->camera.roll, 5);
        f.s->script_cam_on = true;
        f.s->script_cam = {{1, 1, 1}, {2, 2, 2}, 0};
        mivo_setup_step_camera(f.s.get(), 1);
        EXPECT_TRUE(same(f.s->camera.eye, vec3{1, 1, 1})) << "a held script camera wins";
        f.b->stage = -1;
        mivo_stage_scripts_init(f.s.get(), f.b.get());
        mivo_host_round_end(f.s.get());  // the round's records go with this scope
    }
    mivo_host_set_runtime(nullptr);
    mivo_script_destroy(rt);
}
