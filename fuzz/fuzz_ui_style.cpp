// fuzz_ui_style.cpp -- a style module generated from the input: each row kind's function and
// `units` call every mivo.ui row (with and without protection) with fuzzed values (extreme
// integers, NaN, infinities, fractions, text, tables, nil); a row is drawn for several pictures
// at moving y and ticks, with the strict check on or off. Nothing may crash or trap, and a
// failed module must leave the state usable.
#include <lua.hpp>

#include <cstring>
#include <string>

#include "text/ascifont.h"
#include "frontend/fe_art.h"
#include "ui/hit.h"
#include "ui/look.h"
#include "frontend/list.h"
#include "frontend/ui_style.h"
#include "gfx/gfx.h"
#include "script/script.h"
#include "fuzz_lua_calls.h"
#include "fuzz_style_state.h"

namespace {

const char *const ROWS[] = {
    "ui.look", "ui.has", "ui.cell", "ui.width", "ui.fit", "ui.tick", "ui.icon", "ui.sprite", "ui.pieces",
    "ui.picture", "ui.fill", "ui.pill", "ui.section", "ui.text", "ui.tap_choice", "ui.tap_button",
    "ui.tap_slider", "ui.tap_row", "ui.tap_swipe", "ui.clip", "ui.role", "ui.open", "ui.close", "ui.leaf",
    "ui.layout", "ui.box",
};
const int NROWS = (int)(sizeof ROWS / sizeof ROWS[0]);

// Unprotected calls, so that an argument error fails the module.
std::string bare_calls(fuzz_lua_reader &r) {
    std::string s;
    int calls = r.byte() % 4;
    for (int c = 0; c < calls && r.more(); c++) {
        s += "  mivo." + std::string(ROWS[r.byte() % NROWS]) + "(";
        int nargs = r.byte() % 8;
        for (int k = 0; k < nargs; k++) s += (k ? ", " : "") + fuzz_lua_value(r);
        s += ")\n";
    }
    return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static mivo_renderer *rd = mivo_gfx_create(512, 256);
    mivo_script *s = fuzz_style_state();
    if (!s) return 0;

    fuzz_lua_reader r{data, size};
    bool strict = r.byte() & 1;
    std::string src = "package.loaded['styles.fz'] = (function() local M = {gap = " + fuzz_lua_value(r) + "}\n";
    for (const char *kind : {"button", "value", "heading", "slider", "choices", "pick", "legend", "units"}) {
        src += std::string("function M.") + kind + "(t)\n  local self = {}\n" + fuzz_lua_body(r, ROWS, NROWS) +
               bare_calls(r) + "  return " + fuzz_lua_value(r) + "\nend\n";
    }
    src += "return M end)()\n";
    mivo_script_run_string(s, src.c_str(), "=fz");

    mivo_style_use(s);
    mivo_style_set_check(strict);
    mivo_fe_art art{};
    art.font.tex = 99;
    mivo_look look;
    mivo_look_named(&look, "");
    const char choices[3][MIVO_FE_CHOICE_LEN] = {"ONE", "TWO", "THREE"};
    const s16 badge[4] = {1, 2, 3, 4};
    mivo_fe_widget w{};
    w.kind = (mivo_fe_widget_kind)(r.byte() % 8);
    w.choices = choices;
    w.choice_count = r.byte() % 4;
    w.choice = w.choice_count - 1;
    w.badge = "B";
    w.badge_art = badge;
    w.permille = 500;
    mivo_fe_list_row lr{"LABEL", (r.byte() & 1) ? "VALUE" : nullptr, true, (r.byte() & 1) != 0, false,
                        (r.byte() & 1) ? &w : nullptr};
    int gap = 0;
    mivo_style_gap("fz", &gap);
    mivo_style_units("fz", 400, 8, 100, 80, 50, 30);
    for (int pic = 0; pic < 4; pic++) {
        mivo_lst_row row{&lr, r.byte() % 30, 40, 472, 60 + pic * (r.byte() % 3), 20, 1, 100, 80, 50, 40, 30, 20,
                         pic == 2, (u32)(pic / 2)};
        fuzz_style_row(rd, &art, &look, &row);
    }
    // The state stays usable.
    mivo_script_run_string(s, "local x = 1 + 1", "=after");
    mivo_style_set_check(false);
    mivo_style_use(nullptr);
    mivo_script_destroy(s);
    mivo_ascifont_set_metrics(nullptr);
    return 0;
}
