// fuzz_style_state.h -- what the style fuzz targets share: font metrics of capital letters only
// a script state with the drawing rows installed, and one row drawn by style "fz". Header only.
#pragma once

#include "text/ascifont.h"
#include "frontend/fe_art.h"
#include "ui/hit.h"
#include "ui/look.h"
#include "frontend/list.h"
#include "gfx/gfx.h"
#include "frontend/paint.h"
#include "frontend/ui_style.h"
#include "script/script.h"

#include <lua.hpp>

#include <cstring>

// Installs metrics in which every size has the letters A..Z, 5 pixels wide, in 10-pixel cells;
// answers a state with the ui rows (memory limited to 16 MiB), or null.
inline mivo_script *fuzz_style_state(void) {
    static mivo_ascifont_metrics m = [] {
        mivo_ascifont_metrics mm{};
        std::memset(mm.font_glyph, MIVO_ASCIFONT_NO_GLYPH, sizeof mm.font_glyph);
        for (int s = 0; s < MIVO_ASCIFONT_SIZES; s++) {
            mm.font_cell[s] = 10;
            for (int c = 'A'; c <= 'Z'; c++) mm.font_glyph[s][c - 32][0] = 0, mm.font_glyph[s][c - 32][2] = 5;
        }
        return mm;
    }();
    mivo_ascifont_set_metrics(&m);
    mivo_script *s = mivo_script_create(nullptr, 0);
    if (!s) return nullptr;
    mivo_script_set_memory_limit(s, 16 << 20);
    mivo_ui_api_install(mivo_script_state(s));
    return s;
}

// One picture of row drawn by style "fz" on rd; the hits it records are dropped.
inline void fuzz_style_row(mivo_renderer *rd, const mivo_fe_art *art, const mivo_look *look, const mivo_lst_row *row) {
    mivo_fe_paint paint;
    mivo_gfx_begin(rd, 0);
    mivo_lst_set_context(art, &paint, rd, look, row, mivo_hit_mark());
    mivo_style_row("fz", row);
    mivo_lst_set_context(nullptr, nullptr, nullptr, nullptr, nullptr, 0);
    mivo_gfx_end(rd);
    mivo_hit_begin();
}
