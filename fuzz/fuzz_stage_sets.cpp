// fuzz_stage_sets.cpp -- a stage behaviour generated from the input: its init, tick, frame and
// draw hooks call every mivo.scene, mivo.mesh, mivo.vram, mivo.stage and mivo.immediate row
// with fuzzed values while the hook is bound, and the sets are drawn between ticks for 40
// ticks. Nothing may crash, trap or leave the state unusable.
#include <lua.hpp>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "../tests/fixtures/scripted_stage.h"
#include "fuzz_lua_calls.h"
#include "game/battle.h"
#include "gfx/gfx.h"
#include "model/emit.h"
#include "model/scene.h"
#include "model/stage.h"
#include "model/stage_anim.h"
#include "model/stage_behaviours.h"
#include "script/content.h"
#include "script/host.h"
#include "script/script.h"
#include "stagescript/stage_api.h"
#include "stagescript/stage_script.h"
#include "stagescript/stagescript.h"
#include "util/math.h"

namespace {

// Names of the script functions that the generated hook bodies may call, each written as
// module.function.
const char *const ROWS[] = {
    "scene.billboards", "scene.quads", "scene.lines", "scene.tris", "scene.flares", "scene.cones",
    "scene.billboard", "scene.billboard_at", "scene.billboard_spawn", "scene.billboard_extent",
    "scene.billboard_turn", "scene.billboard_swing", "scene.billboard_scale", "scene.billboard_cell",
    "scene.billboard_depth", "scene.billboard_size", "scene.billboard_colour", "scene.billboard_row",
    "scene.billboard_texture", "scene.billboard_show", "scene.billboard_off", "scene.quad", "scene.quad_at",
    "scene.quad_row", "scene.quad_cell", "scene.quad_shade", "scene.quads_flip", "scene.quad_colours",
    "scene.quad_face", "scene.quad_show", "scene.quad_off", "scene.line", "scene.line_at", "scene.line_off",
    "scene.tri", "scene.tri_off", "scene.flare_point", "scene.cone_show", "scene.rig", "scene.rig_yaw_scale",
    "mesh.node_count", "mesh.node_parent", "mesh.node_world", "mesh.node_translation", "mesh.root_node",
    "mesh.node_vertices", "mesh.hinge", "mesh.turn_y", "mesh.set", "mesh.hide", "mesh.spin", "mesh.under",
    "mesh.world", "mesh.subtree", "mesh.clips_load", "mesh.clip_count", "mesh.clip_length", "mesh.clip_pose",
    "vram.move_image", "vram.copy_block", "vram.clut_copy", "vram.clut_cyclers", "vram.texture",
    "vram.composed_texture", "stage.floor_grid", "stage.floor_row", "stage.hold_panorama",
    "stage.release_panorama", "stage.pano_form", "stage.hold_clear", "stage.release_clear", "stage.smooth",
    "stage.wind", "stage.chart", "stage.camera", "stage.set_camera", "stage.pano", "math.yaw_scale",
    "math.mat_mul", "math.mat_inv", "math.transform", "math.rot_xyz", "math.rotate_f", "view.project",
    "view.project_camera", "dancer.offset", "immediate.world_quad", "immediate.colour_quad",
    "immediate.sprite", "immediate.screen_poly",
};
// Derived from the array, so a row added above needs no second edit.
const int NROWS = (int)(sizeof ROWS / sizeof ROWS[0]);

// Swallows the emitted polygons; the target checks behaviour, not pictures.
void no_sink(void *, const mivo_poly *) {}

// Texture services standing in for the set-up's: they check what they are handed and answer
// small ids, and palette rows 0..3 of TIM 0.
u32 fake_common(mivo_battle_setup *s) { return s ? 1 : 0; }
// Indices 0 to 7 with a path give id 2; anything else gives 0.
u32 fake_archive(mivo_battle_setup *s, const char *path, int index) { return s && path && index >= 0 && index < 8 ? 2 : 0; }
u32 fake_composed(mivo_battle_setup *s, int image, int clut) { return s && image == 0 && clut == 0 ? 3 : 0; }
// Fills a row with values that tell rows apart: row 2 gives 32 to 47. A refused row leaves out
// untouched.
bool fake_clut_row(mivo_battle_setup *s, int tim, int row, u16 out[16]) {
    if (!s || tim != 0 || row < 0 || row > 3) return false;
    for (int i = 0; i < 16; i++) out[i] = (u16)(row * 16 + i);
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // The renderer and the stage are built once and reused by all inputs, while the scene, battle
    // state and script state are made anew each time. The renderer must come first, because the
    // stage's initialiser uploads a texture through it.
    static mivo_renderer *r = mivo_gfx_create(64, 64);
    static mivo_stage *st = [] {
        mivo_stage *s = new mivo_stage();
        s->mesh.node_count = 4;
        // The nodes form a single chain: node 0 has parent -1, node 3 has parent 2, and their
        // world positions run along x at 0, 100, 200 and 300.
        for (int n = 0; n < 4; n++) {
            s->mesh.nodes[n].parent = n - 1;
            s->mesh.nodes[n].trs.scale[0] = s->mesh.nodes[n].trs.scale[1] = s->mesh.nodes[n].trs.scale[2] = 4096;
            s->mesh.nodes[n].world = mat_translate((f32)n * 100, 0, 500);
        }
        mivo_texture t{};
        t.w = 32, t.h = 8, t.clut_count = 1;
        t.index = (u8 *)mivo_calloc(32 * 8, 1);
        t.clut = (u16 *)mivo_calloc(256, 2);
        s->tim_count = 1;
        s->tims[0].px_per_hw = 4;
        s->tim_texture[0] = mivo_gfx_upload_texture(r, &t);
        return s;
    }();
    static const mivo_stage_textures services{fake_common, fake_archive, fake_composed, fake_clut_row};
    // The comma expression makes the wiring call part of a static initialiser, so it runs once per
    // process.
    static bool wired = (mivo_stagescript_wire(), true);
    (void)wired;
    std::unique_ptr<mivo_scene> sc(new mivo_scene());
    std::unique_ptr<mivo_battle_state> b(new mivo_battle_state());
    mivo_battle_setup s{};
    join_scripted_round(&s, sc.get(), st, b.get(), r, 0);
    // The set-up keeps plain pointers to the services and to the local anim below, so both have to
    // outlive the last hook call.
    s.stage_textures = &services;
    mivo_emit_set_sink(sc->emitter, no_sink, nullptr);
    mivo_stage_anim anim{};
    s.anim = &anim;
    sc->smooth_props = true;
    sc->tier = 1;
    b->clock.beats = 8, b->clock.total_ticks = 240;

    mivo_script *rt = mivo_script_create(nullptr, 0);
    if (!rt) {
        mivo_scene_free(sc.get());
        return 0;
    }
    // The budget and the memory limit are set before any generated code runs, since that code is
    // arbitrary.
    mivo_script_set_budget(rt, 300000);
    mivo_script_set_memory_limit(rt, 32 << 20);
    mivo_host_set_runtime(rt);
    lua_State *L = mivo_script_state(rt);
    mivo_stage_api_install(L);
    commit_scripted_stage("FZ");

    fuzz_lua_reader rd{data, size};
    // The module is placed straight into package.loaded, so a require of 'fz' finds it without a
    // file. The key FZ matches the code given to commit_scripted_stage above.
    std::string src = "package.loaded.stage_modules = {FZ = {{script = 'fz'}}}\npackage.loaded.fz = (function() local M = {}\n";
    // All four bodies draw from the same reader in this order, so bytes used by init are no longer
    // there for tick, frame or draw.
    for (const char *hook : {"init(self, ctx)", "tick(self, ctx)", "frame(self, ctx, dt)", "draw(self, ctx)"})
        src += std::string("function M.") + hook + "\n" + fuzz_lua_body(rd, ROWS, NROWS) + "end\n";
    src += "return M end)()\n";
    // The result is not checked: a chunk that fails to compile or run still goes through the whole
    // round below.
    mivo_script_run_string(rt, src.c_str(), "=fz");

    mivo_stage_scripts_init(&s, b.get());
    mat4 view = mat_translate(0, 0, 200);
    // The tick hook is run on all 40 ticks and the frame hook on the even ones, 20 times. The
    // drawing calls follow on every tick, so they see the sets both with and without a frame step
    // since the last tick.
    for (u32 tick = 1; tick <= 40; tick++) {
        b->clock.tick = tick;
        mivo_stage_scripts_run(&s, b.get(), r, 1, MIVO_STAGE_HOOK_TICK);
        if (tick % 2 == 0) mivo_stage_scripts_run(&s, b.get(), r, 1, MIVO_STAGE_HOOK_FRAME);
        // Cycles through 0.25, 0.5, 0.75 and 0, so drawing happens at different points between two
        // ticks.
        b->render_sub = (f32)(tick % 4) / 4.0f;
        // This callback and pano_content below can be unset, hence the null tests.
        if (sc->stage_draw) sc->stage_draw(sc->stage_draw_user, r, &view);
        mivo_stage_scripts_draw_late(&s, r);
        mivo_pano_quad q[48];
        // The last argument has to match the length of q.
        if (sc->pano_content) sc->pano_content(&s, 0, tick & 1, q, 48);
    }
    // Called with no battle state after the last tick, while the script state still exists.
    mivo_stage_scripts_init(&s, nullptr);
    // The stack must be level again and a plain chunk must still run, whatever the hooks did,
    // including errors and exhausted limits.
    if (lua_gettop(L) != 0 || !mivo_script_run_string(rt, "local t = {} for i = 1, 10 do t[i] = i end", "=after")) {
        fprintf(stderr, "fuzz_stage_sets: the state was left unusable\n");
        abort();
    }
    // The host's pointer is cleared before the state is destroyed, so it does not go on naming a
    // dead runtime.
    mivo_host_set_runtime(nullptr);
    mivo_script_destroy(rt);
    // The stage is static and serves later inputs, so the scene is detached from it before being
    // freed.
    sc->stage = nullptr;
    mivo_scene_free(sc.get());
    return 0;
}
