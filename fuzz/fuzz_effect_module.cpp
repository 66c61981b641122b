// fuzz_effect_module.cpp -- an attack-effect module generated from the input: its hooks call the
// effect rows (mivo.math, mivo.dancer, mivo.sound) and every mivo.draw row with fuzzed values
// (extreme integers, NaN, infinities, fractions, text, tables, nil); the attack is stepped with
// its look-ahead, copied and drawn for 200 ticks. Nothing may crash, trap or leak past the
// state's limits, and the state must stay usable.
#include <lua.hpp>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "game/battle.h"
#include "model/scene.h"
#include "script/host.h"
#include "script/script.h"
#include "stagescript/attack.h"
#include "stagescript/effect.h"
#include "util/math.h"
#include "fuzz_lua_calls.h"

namespace {

// Row names in "module.function" form. The whole table goes to fuzz_lua_body for each of the four
// hooks, so a row is exercised only if it is listed here.
const char *const ROWS[] = {
    "math.sin", "math.cos", "math.ratan2", "math.sqrt0", "math.idiv", "math.imod", "math.asr", "math.s16",
    "math.s32", "math.u8", "math.u16", "math.rand", "math.rng", "math.rotate", "math.rotate_xyz",
    "math.shared_rng", "dancer.point", "dancer.hand", "dancer.to_view", "dancer.prop", "dancer.prop2",
    "dancer.deform", "dancer.pin", "sound.cue", "sound.voice", "draw.billboards", "draw.billboard",
    "draw.billboard_at", "draw.billboard_look", "draw.billboard_turn", "draw.billboard_off", "draw.sprites",
    "draw.sprite", "draw.sprite_shades", "draw.sprite_off", "draw.quads", "draw.quad", "draw.quad_screen",
    "draw.quad_back", "draw.quad_off", "draw.bands", "draw.band", "draw.band_off", "draw.discs", "draw.disc",
    "draw.disc_off", "draw.ripples", "draw.ripple", "draw.ripple_off",
};
const int NROWS = (int)(sizeof ROWS / sizeof ROWS[0]);

bool identity_point(void *, int node, const s16 off[3], s32 out[3]) {
    out[0] = node * 7 + off[0], out[1] = off[1], out[2] = off[2] + 1500;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static mivo_scene *sc = [] {
        mivo_scene *s = new mivo_scene();
        mivo_scene_init(s);
        s->cam.view = mat_identity();
        return s;
    }();
    static std::unique_ptr<mivo_attack_stage> st(new mivo_attack_stage());  // zeroed, freed after each input
    std::unique_ptr<mivo_battle_state> b(new mivo_battle_state());
    // The same start state for every input, so that a failing input draws the same random numbers
    // when it is replayed.
    b->ctx.rng.state = 1;

    mivo_script *s = mivo_script_create(nullptr, 0);
    if (!s) return 0;
    // Both limits are set before any generated code runs: an instruction budget, and a heap of 16
    // MiB (16 << 20).
    mivo_script_set_budget(s, 300000);
    mivo_script_set_memory_limit(s, 16 << 20);
    mivo_host_set_runtime(s);
    lua_State *L = mivo_script_state(s);
    mivo_effect_api_install(L);

    fuzz_lua_reader r{data, size};
    // The module is stored straight in package.loaded, where require looks first, so "fz" needs no
    // file on disk.
    std::string src = "package.loaded.fz = (function() local M = {}\n";
    for (const char *hook : {"init(self, ctx)", "frame(self, ctx, dt)", "event(self, ctx, arg, timer, info)",
                             "hand(self, ctx, cmd)"})
        src += std::string("function M.") + hook + "\n" + fuzz_lua_body(r, ROWS, NROWS, true) + "  return 3\nend\n";
    src += "function M.active(self) return true end\nreturn M end)()\n";
    // The result is ignored on purpose: if the chunk fails, package.loaded.fz stays unset and the
    // attack is still stepped without its module.
    mivo_script_run_string(s, src.c_str(), "=fz");

    mivo_attack_layout art{};
    const mivo_attack_layout *arts[2] = {&art, &art};
    int dancers[2] = {-1, -1};
    mivo_attack_stage_init(st.get(), dancers, arts, 0);
    mivo_effect_make(&st->attack[0], "fz", "");
    mivo_effect_make(&st->attack[1], "fz", "");
    // This points into b, which dies when the function returns, so it is cleared after the loop.
    mivo_effect_set_shared_rng(&b->ctx.rng);

    mivo_attack_world w{};
    w.scene = sc;
    w.battle = b.get();
    w.shown = true;
    w.loaded[0] = w.loaded[1] = true;
    w.smooth_props = true;
    mivo_attack_body extra{};
    extra.point = identity_point;
    for (u32 tick = 1; tick <= 200; tick++) {
        w.tick = tick;
        // Odd ticks count as in-between ones, while blend runs 0.25, 0.5, 0.75, 0 over every four
        // ticks; tick 5 is in between with blend 0.25.
        w.between = tick & 1;
        w.blend = (f32)(tick % 4) / 4.0f;
        mivo_attack_step(st.get(), &w);
        // Runs at ticks 50, 100, 150 and 200. The copy crosses sides, from attack 0 to the mid
        // state of side 1, and later ticks go on with the result.
        if (tick % 50 == 0) {
            mivo_attack_stage_event(st.get(), &w, 0, (int)tick, 3);
            mivo_attack_hand_command(&st->attack[1], &art, 7, &extra, &b->ctx.rng);
            mivo_attack_copy(&st->mid[1], &st->attack[0]);
        }
        for (int side = 0; side < 2; side++) mivo_attack_stage_quads(st.get(), &w, side);
    }
    // Freed while the Lua state still exists, because st is static and outlives it.
    mivo_attack_stage_free(st.get());
    mivo_effect_set_shared_rng(nullptr);
    // A leftover stack value means some call was unbalanced; the small loop then proves that the
    // state still runs code after whatever errors the hooks raised.
    if (lua_gettop(L) != 0 || !mivo_script_run_string(s, "local t = {} for i = 1, 10 do t[i] = i end", "=after")) {
        fprintf(stderr, "fuzz_effect_module: the state was left unusable\n");
        abort();
    }
    // Unset before the destroy, so that the host never holds a dead state.
    mivo_host_set_runtime(nullptr);
    mivo_script_destroy(s);
    return 0;
}
