// Stage behaviours: instances made from a stage's module list and from a custom stage's
// behaviours (an entry without a script, 65 entries), the tick hooks with their arguments and
// the pose list's life, ctx.sub in draw hooks, the camera question (first answer wins, a
// missing roll, text, non-finite numbers), failing or endless hooks, and instances kept apart per
// runtime.
#include "stagescript/stage_script.h"

#include "fixtures/game_files.h"
#include "fixtures/log_lines.h"
#include "fixtures/temp_dir.h"
#include "format/assets.h"
#include "model/stage_behaviours.h"
#include "script/content.h"
#include "script/host.h"
#include "script/script.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

const char *BEH = R"(
local M = {}
local function log(s) trace[#trace + 1] = s end
function M.init(self, ctx) log('init ' .. self.params.name .. ' ' .. ctx.tier .. ' ' .. ctx.sub) end
function M.tick(self, ctx, extra) log('tick ' .. self.params.name .. ' ' .. tostring(extra) .. ' ' .. ctx.tier) end
function M.frame(self, ctx, dt) log('frame ' .. self.params.name .. ' ' .. tostring(dt)) end
function M.before_lights(self, ctx) log('before ' .. self.params.name) end
function M.draw(self, ctx) log(string.format('draw %s %.2f', self.params.name, ctx.sub)) end
function M.late_draw(self, ctx) log(string.format('late %s %.2f', self.params.name, ctx.sub)) end
function M.camera(self, ctx)
  local c = self.params.cam
  if c == 'nan' then return 0/0, 1, 2, 3, 4, 5, 6 end
  if c == 'inf' then return 1, 2, 3, 4, 5, 1/0, 6 end
  if c == 'text' then return 'x', 1, 2, 3, 4, 5, 6 end
  if c == 'boom' then error('no camera', 0) end
  if c then return table.unpack(c) end
end
return M
)";

const char *SPIN = R"(
local M = {}
function M.tick(self) while true do end end
return M
)";

struct fixture {
    temp_dir dir;
    mivo_script *rt = nullptr;
    lua_State *L = nullptr;
    std::unique_ptr<mivo_scene> scene = std::make_unique<mivo_scene>();
    std::unique_ptr<mivo_battle_state> b = std::make_unique<mivo_battle_state>();
    mivo_battle_setup s{};

    explicit fixture(const char *modules, const char *custom = nullptr) {
        write_text(dir.file("beh.lua"), BEH);
        write_text(dir.file("spin.lua"), SPIN);
        if (custom) {
            write_text(dir.file("custom_stages.lua"), custom);
            setenv("MIVO_CUSTOM_STAGES", dir.file("custom_stages.lua").c_str(), 1);
        }
        const char *roots[] = {dir.path.c_str()};
        rt = mivo_script_create(roots, 1);
        mivo_host_set_runtime(rt);
        L = mivo_host_state();
        mivo_script_run_string(rt, (std::string("trace = {} ") + modules).c_str(), "setup");
        static mivo_content c;
        memset(&c, 0, sizeof c);
        c.stage_count = 2;
        for (int i = 0; i < 2; i++) {
            c.stage[i].id = i;
            c.stage[i].base = -1;
            c.stage[i].code[0] = 'S', c.stage[i].code[1] = (char)('0' + i);
        }
        c.stage[0].script_count = 3;
        for (int i = 0; i < 3; i++) c.stage[0].script_entry[i] = i + 2;  // after a built-in module
        mivo_content_commit(&c);
        mivo_scene_init(scene.get());
        s.scene = scene.get();
        b->stage = 0;
    }
    ~fixture() {
        mivo_stage_scripts_init(&s, nullptr);  // frees the instances
        mivo_host_set_runtime(nullptr);
        mivo_script_destroy(rt);
        mivo_scene_free(scene.get());
        unsetenv("MIVO_CUSTOM_STAGES");
    }
    std::string trace() {
        mivo_script_run_string(rt, "_T = table.concat(trace, '|') trace = {}", "trace");
        lua_getglobal(L, "_T");
        std::string t = lua_tostring(L, -1) ? lua_tostring(L, -1) : "";
        lua_pop(L, 1);
        return t;
    }
};

const char *THREE = "package.loaded.stage_modules = {S0 = {'panorama', {script = 'beh', name = 'a', cam = {1, 2, 3, 4, 5, 6}},"
                    " {name = 'b'}, {script = 'beh', name = 'c', cam = {7, 8, 9, 10, 11, 12, 13}}}}";

}  // namespace

TEST(StageScripts, EntriesHooksAndArguments) {
    fixture f(THREE);
    u32 first = mivo_log_count();
    mivo_stage_scripts_init(&f.s, f.b.get());
    EXPECT_EQ(mivo_stage_scripts_count(), 2);
    EXPECT_NE(logged_since(first).find("stage script: an entry without a script"), std::string::npos);
    EXPECT_EQ(f.trace(), "init a 0 0.0|init c 0 0.0");
    EXPECT_EQ(f.s.scene->stage_draw_user, &f.s);
    EXPECT_EQ(mivo_stage_bound_ctx(f.L)->s, nullptr) << "the context is cleared after the pass";

    f.scene->pose_op_count = 3;  // written by a hook on an odd tick
    mivo_stage_scripts_run(&f.s, f.b.get(), nullptr, 2, MIVO_STAGE_HOOK_TICK);
    EXPECT_EQ(f.scene->pose_op_count, 3);
    mivo_stage_scripts_run(&f.s, f.b.get(), nullptr, 2, MIVO_STAGE_HOOK_FRAME);
    EXPECT_EQ(f.scene->pose_op_count, 3) << "the behaviours' even tick empties the pose list, not the frame pass";
    mivo_stage_scripts_run(&f.s, f.b.get(), nullptr, 1, MIVO_STAGE_HOOK_BEFORE_LIGHTS);
    mivo_stage_scripts_run(&f.s, f.b.get(), nullptr, 1, MIVO_STAGE_HOOK_AFTER_LIGHTS);  // no such hook
    mivo_stage_scripts_run(&f.s, f.b.get(), nullptr, 1, 9);                             // no such number
    EXPECT_EQ(f.trace(), "tick a nil 2|tick c nil 2|frame a 2|frame c 2|before a|before c");

    // ctx.sub: 0 without smooth props, the tick fraction with them; 0 again outside draw hooks.
    mat4 view = mat_identity();
    f.b->render_sub = 1.0f / 3;
    f.s.scene->stage_draw(f.s.scene->stage_draw_user, nullptr, &view);
    f.scene->smooth_props = true;
    f.s.scene->stage_draw(f.s.scene->stage_draw_user, nullptr, &view);
    mivo_stage_scripts_draw_late(&f.s, nullptr);
    mivo_stage_scripts_run(&f.s, f.b.get(), nullptr, 0, MIVO_STAGE_HOOK_FRAME);
    EXPECT_EQ(f.trace(), "draw a 0.00|draw c 0.00|draw a 0.33|draw c 0.33|late a 0.33|late c 0.33|frame a 2|frame c 2");
    EXPECT_FALSE(mivo_stage_in_draw(f.L));
}

TEST(StageScripts, CameraQuestion) {
    struct row {
        const char *first, *second;
        bool answered;
        f32 x, roll;
    } rows[] = {
        {"{1, 2, 3, 4, 5, 6}", "{7, 8, 9, 10, 11, 12, 13}", true, 1, 0},  // the first answer wins; no roll reads 0
        {"nil", "{7, 8, 9, 10, 11, 12, 13}", true, 7, 13},
        {"'nan'", "{7, 8, 9, 10, 11, 12, 13}", true, 7, 13},              // non-finite: no answer
        {"'inf'", "'text'", false, 0, 0},
        {"'boom'", "{1, 2, 3, 4, 5}", false, 0, 0},                       // fewer than six numbers
        {"{1, 2, 3, 4, 5, 6, 'x'}", "nil", true, 1, 0},
    };
    for (const row &r : rows) {
        std::string mods = std::string("package.loaded.stage_modules = {S0 = {'p', {script = 'beh', name = 'a', cam = ") +
                           r.first + "}, {script = 'beh', name = 'b', cam = " + r.second + "}}}";
        fixture f(mods.c_str());
        mivo_stage_scripts_init(&f.s, f.b.get());
        mivo_camera_placement p{};
        EXPECT_EQ(mivo_stage_scripts_camera(&f.s, f.b.get(), 1, &p), r.answered) << r.first;
        EXPECT_EQ(p.eye.x, r.x) << r.first;
        EXPECT_EQ(p.roll, r.roll) << r.first;
        EXPECT_EQ(mivo_stage_bound_ctx(f.L)->s, nullptr);
    }
}

TEST(StageScripts, DescriptorsReadTheBaseStagesOverlay) {
    // The entry's name is a byte of the stage's overlay, which no patch byte covers.
    fixture f("package.loaded.stage_modules = {S0 = {'p', {script = 'beh', name = {disc = 'u8', at = 0x801E1831}}}}");
    std::vector<u8> dbi = {'D', 'B', 'I', '_'};
    dbi.resize(16, 0);
    for (int i = 0; i < 16; i++) dbi.push_back((u8)(40 + i));
    write_file_bytes(f.dir.file("disc/STAGEE/ST_S0.DFS"), dfs_file({dbi}));
    write_file_bytes(f.dir.file("disc/SYSTEM.CNF"), std::vector<u8>{'x'});
    mivo_assets *a = mivo_assets_open(f.dir.file("disc").c_str());
    ASSERT_TRUE(a);
    static mivo_content c;
    memset(&c, 0, sizeof c);
    c.stage_count = 1;
    c.stage[0].code[0] = 'S', c.stage[0].code[1] = '0';
    c.stage[0].script_count = 1;
    c.stage[0].script_entry[0] = 2;
    mivo_content_commit(&c);
    f.s.assets = a;
    mivo_stage_scripts_init(&f.s, f.b.get());
    EXPECT_EQ(f.trace(), "init 45 0 0.0");
    mivo_stage_scripts_init(&f.s, nullptr);
    f.s.assets = nullptr;
    mivo_assets_close(a);
}

TEST(StageScripts, CustomBehavioursAndLimits) {
    // 65 entries, the 30th without a script: 64 slots are used, the last entry is ignored.
    std::string custom = "local b = {} for i = 1, 66 do b[i] = {script = 'beh', name = 'n' .. i} end b[30] = {name = 'none'}"
                         " return {S1 = {base = 'S0', behaviours = b}}";
    fixture f("", custom.c_str());
    f.b->stage = 1;
    u32 first = mivo_log_count();
    mivo_stage_scripts_init(&f.s, f.b.get());
    EXPECT_EQ(mivo_stage_scripts_count(), MIVO_STAGE_SLOTS);
    std::string t = f.trace();
    EXPECT_NE(t.find("init n65 0"), std::string::npos);
    EXPECT_EQ(t.find("init n66"), std::string::npos);
    EXPECT_NE(logged_since(first).find("an entry without a script"), std::string::npos);

    // A stage without entries frees the previous instances.
    f.b->stage = 0;
    mivo_stage_scripts_init(&f.s, f.b.get());
    EXPECT_EQ(mivo_stage_scripts_count(), 0);
}

TEST(StageScripts, FailedAndEndlessHooksPassToTheNext) {
    fixture f("package.loaded.stage_modules = {S0 = {'p', {script = 'spin'}, {script = 'beh', name = 'b'}, {script = 'missing'}}}");
    u32 first = mivo_log_count();
    mivo_stage_scripts_init(&f.s, f.b.get());
    EXPECT_EQ(mivo_stage_scripts_count(), 2) << "a module that does not load is skipped";
    mivo_script_set_budget(f.rt, 100000);
    mivo_stage_scripts_run(&f.s, f.b.get(), nullptr, 0, MIVO_STAGE_HOOK_TICK);
    EXPECT_EQ(f.trace(), "init b 0 0.0|tick b nil 0");
    std::string log = logged_since(first);
    EXPECT_NE(log.find("script spin: tick:"), std::string::npos) << log;
}

TEST(StageScripts, EachRuntimeKeepsItsOwnInstances) {
    fixture f(THREE);
    mivo_stage_scripts_init(&f.s, f.b.get());
    ASSERT_EQ(mivo_stage_scripts_count(), 2);
    const char *roots[] = {f.dir.path.c_str()};
    mivo_script *fresh = mivo_script_create(roots, 1);
    ASSERT_TRUE(fresh);
    mivo_host_set_runtime(fresh);
    EXPECT_EQ(mivo_stage_scripts_count(), 0) << "a fresh runtime has made no instances";
    mivo_stage_scripts_run(&f.s, f.b.get(), nullptr, 0, MIVO_STAGE_HOOK_TICK);
    EXPECT_EQ(mivo_stage_bound_ctx(mivo_host_state())->s, nullptr);
    mivo_host_set_runtime(f.rt);
    mivo_script_destroy(fresh);
    EXPECT_EQ(mivo_stage_scripts_count(), 2);
    mivo_stage_scripts_run(&f.s, f.b.get(), nullptr, 0, MIVO_STAGE_HOOK_TICK);
    EXPECT_EQ(f.trace(), "init a 0 0.0|init c 0 0.0|tick a nil 0|tick c nil 0");
}

// Outside a round the texture question answers 0 for the common sheet as for an archive's entry.
TEST(StageScripts, TexturesAskedOutsideARoundAnswerZero) {
    fixture f(THREE);
    mivo_stage_api_install(f.L);
    EXPECT_TRUE(mivo_script_run_string(
        f.rt, "trace = {tostring(mivo.vram.texture('common')), tostring(mivo.vram.texture('STAGEE/ST_T.DFS', 0))}",
        "outside"));
    EXPECT_EQ(f.trace(), "0|0");
}

// A script that poses a prop in its `tick` hook poses it on every tick, the even ticks too: what
// the hook writes on an even tick is kept with what the `frame` hook writes after it (a frame
// pass that emptied the list dropped it, and the prop stood at rest every other tick), and both
// last through the odd tick, whose poses are added; an even tick starts the list afresh.
TEST(StageScripts, TheTickHooksPosesLastOnEveryTick) {
    fixture f("package.loaded.stage_modules = {S0 = {'p', {script = 'poser'}, {}, {}}}");
    write_text(f.dir.file("poser.lua"), "return {tick = function(self, ctx) mivo.mesh.turn_y(ctx.tick, 0) end,"
                                        " frame = function(self, ctx) mivo.mesh.turn_y(1000 + ctx.tick, 0) end}");
    f.s.stage_scripts = mivo_stage_scripts_entries();
    mivo_stage_behaviours_init(&f.s, f.b.get());
    ASSERT_EQ(mivo_stage_scripts_count(), 1);
    std::string posed;
    for (u32 tick = 10; tick < 14; tick++) {
        f.b->clock.tick = tick;
        mivo_stage_behaviours_tick(&f.s, f.b.get(), nullptr, 0);
        posed += tick == 10 ? "" : " |";
        for (int k = 0; k < f.scene->pose_op_count; k++) posed += " " + std::to_string(f.scene->pose_ops[k].node);
    }
    EXPECT_EQ(posed, " 10 1010 | 10 1010 11 | 12 1012 | 12 1012 13");
}
