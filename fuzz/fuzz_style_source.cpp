// fuzz_style_source.cpp -- a style module of arbitrary Lua source: its gap, units and row
// functions asked for through the style interface (its table may be anything, metatables
// included, and its functions may do anything): never a crash or a Lua error reaching the
// panic handler, and the state's stack as it was after each.
#include "text/ascifont.h"
#include "frontend/fe_art.h"
#include "ui/hit.h"
#include "ui/look.h"
#include "frontend/list.h"
#include "frontend/ui_style.h"
#include "gfx/gfx.h"
#include "script/script.h"

#include "fuzz_style_state.h"

#include <lua.hpp>

#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1 || size > 16384) return 0;
    static mivo_renderer *rd = mivo_gfx_create(512, 256);
    mivo_script *s = fuzz_style_state();
    if (!s) return 0;
    lua_State *L = mivo_script_state(s);
    // The module's source is found by require through the preload table.
    if (luaL_loadbufferx(L, (const char *)data + 1, size - 1, "=styles/fz.lua", "t") == LUA_OK) {
        lua_getfield(L, LUA_REGISTRYINDEX, LUA_PRELOAD_TABLE);
        lua_insert(L, -2);
        lua_setfield(L, -2, "styles.fz");
    }
    lua_settop(L, 0);
    mivo_style_use(s);
    mivo_style_set_check(data[0] & 1);
    mivo_fe_art art{};
    art.font.tex = 99;
    mivo_look look;
    mivo_look_named(&look, "");
    const char choices[3][MIVO_FE_CHOICE_LEN] = {"ONE", "TWO", "THREE"};
    mivo_fe_widget w{};
    w.kind = (mivo_fe_widget_kind)((data[0] >> 1) % 8);
    w.choices = choices;
    w.choice_count = 3;
    w.permille = 500;
    mivo_fe_list_row lr{"LABEL", "VALUE", true, false, false, (data[0] & 16) ? &w : nullptr};
    int gap = 0;
    mivo_style_ready("fz");
    mivo_style_gap("fz", &gap);
    mivo_style_units("fz", 400, 8, 100, 80, 50, 30);
    for (int pic = 0; pic < 2; pic++) {
        mivo_lst_row row{&lr, pic, 40, 472, 60, 20, 1, 100, 80, 50, 40, 30, 20, false, 0};
        fuzz_style_row(rd, &art, &look, &row);
    }
    if (lua_gettop(L) != 0) abort();
    mivo_style_set_check(false);
    mivo_style_use(nullptr);
    mivo_style_reset();
    mivo_script_destroy(s);
    mivo_ascifont_set_metrics(nullptr);
    return 0;
}
