// fuzz_menu_answer.cpp -- a menu's script row whose module is arbitrary Lua source: loaded and
// asked for its answer (a word, a table read through its metatable, anything), which gives an
// action or -1; never a crash or a Lua error reaching the panic handler, and the target it
// names is terminated within its field.
#include "script/layout.h"
#include "script/menus.h"
#include "script/mods.h"
#include "script/script.h"

#include "fuzz_scratch.h"

#include <lua.hpp>

#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > 16384) return 0;
    const std::string &dir = fuzz_scratch("menu");
    static bool made = [&] {
        mivo_make_dirs((dir + "/scripts/data/menus").c_str());
        setenv("MIVO_ENGINE_SCRIPTS", (dir + "/scripts").c_str(), 1);
        setenv("MIVO_MODS", (dir + "/mods").c_str(), 1);
        const char menu[] = "[row]\naction = script\nscript = pick\nlabel = p\n";
        mivo_modfiles_reset();
        return fuzz_write(dir + "/scripts/data/menus/m.mvdt", (const uint8_t *)menu, sizeof menu - 1);
    }();
    (void)made;
    if (!fuzz_write(dir + "/scripts/pick.lua", data, size)) return 0;
    mivo_fe_row rows[4];
    mivo_fe_menu_ctx ctx{true, false};
    int n = mivo_script_menu_rows(nullptr, "m", &ctx, rows, 4, nullptr);
    if (n < 1 || rows[0].action != MIVO_FE_ACT_SCRIPT) abort();
    std::string root = dir + "/scripts";
    const char *roots[] = {root.c_str()};
    mivo_script *s = mivo_script_create(roots, 1);
    if (!s) return 0;
    mivo_script_set_budget(s, 1000000);
    mivo_script_set_memory_limit(s, 32 << 20);
    char target[24];
    memset(target, 'x', sizeof target);
    mivo_script_menu_run_in(s, &rows[0], &ctx, target);
    if (!memchr(target, 0, sizeof target)) abort();
    if (lua_gettop(mivo_script_state(s)) != 0) abort();
    mivo_script_destroy(s);
    mivo_menu_files_reset();  // the data files' cache lives for a run; a fuzz input is a run
    return 0;
}
