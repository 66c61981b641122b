// fuzz_style_state.h -- what the style fuzz targets share: font metrics of capital letters only
// and a script state with the drawing rows installed. Header only.
#pragma once

#include "app/ascifont.h"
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
