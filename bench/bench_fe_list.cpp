// bench_fe_list.cpp -- one frame of a 64-row list drawn by the list widget, with its built-in
// rows and with a style module drawing every row through mivo.ui; each against the C
// library's memset of the 512 x 256 picture the frame fills, the least a frame would spend.
// The styled list is measured twice: replaying kept rows, and with the strict check calling
// Lua for every row; the second's ratio against the first is what the replay saves.
#include "bench_lua_dir.h"
#include "bench_ratio.h"
#include "bench_scripts.h"

#include "text/ascifont.h"
#include "frontend/fe_art.h"
#include "ui/hit.h"
#include "ui/look.h"
#include "frontend/help_bar.h"
#include "frontend/list.h"
#include "frontend/paint.h"
#include "frontend/ui_style.h"
#include "gfx/gfx.h"

#include <cstring>
#include <vector>

namespace {

const char *LAYOUT = "[list]\nx = 40 472 0\ntop = 40 40\npitch = 20 20\npitch_min = 10 10\nrows_max = 40\n"
                     "bottom = 0 0 0\nvalue_gap = 10\nview = 30\nheading = 8\nslider = 100 10 4 8 6\n"
                     "scroll = 6 4 20 12 64 8\ntitle = 12 200\n[bar]\nh = 24\nicon_h = 12\nbutton = 8 6 16 40\n";

const char *STYLE = "local M = {}\n"
                    "function M.units() return 1 end\n"
                    "local function row(t)\n"
                    "  mivo.ui.pill(t.x0, t.y, t.x1 - t.x0, t.pitch - 2, 0)\n"
                    "  mivo.ui.text(t.label, t.x0 + 8, t.y + 4, 2, t.selected and 0 or 1)\n"
                    "  if t.value then mivo.ui.text(t.value, t.x0 + 200, t.y + 4, 1, 1) end\n"
                    "  mivo.ui.tap_row(t.x0, t.y, t.x1, t.y + t.pitch)\n"
                    "  return true\n"
                    "end\n"
                    "M.button, M.heading, M.value = row, row, row\n"
                    "return M\n";

mivo_ascifont_metrics metrics() {
    mivo_ascifont_metrics m{};
    std::memset(m.font_glyph, MIVO_ASCIFONT_NO_GLYPH, sizeof m.font_glyph);
    for (int s = 0; s < MIVO_ASCIFONT_SIZES; s++) {
        m.font_cell[s] = 10;
        for (int c = 'A'; c <= 'Z'; c++) m.font_glyph[s][c - 32][0] = 0, m.font_glyph[s][c - 32][2] = 5;
    }
    return m;
}

void run(benchmark::State &s, const mivo_look *look, const char *key) {
    bench_scripts sc{LAYOUT};
    mivo_ascifont_metrics m = metrics();
    mivo_ascifont_set_metrics(&m);
    mivo_renderer *r = mivo_gfx_create(512, 256);
    mivo_fe_art art{};
    art.font.tex = 99;
    std::vector<mivo_fe_list_row> rows(64);
    for (int i = 0; i < 64; i++) rows[i] = {"option", (i & 1) ? "value" : nullptr, true, i % 16 == 0, false, nullptr};
    mivo_fe_list_reset();
    mivo_fe_paint paint;
    iteration_clock clock;
    u32 ticks = 0;
    for (auto _ : s) {
        mivo_gfx_begin(r, 0);
        mivo_fe_draw_list_look(&art, &paint, r, ticks, "options", look, rows.data(), 64, (int)(ticks / 4 % 64), 0);
        mivo_fe_frame_end(&paint, r);
        mivo_hit_begin();
        ticks++;
        benchmark::ClobberMemory();
    }
    keep_ours(key, clock.per_iteration(s));
    mivo_gfx_destroy(r);
    mivo_ascifont_set_metrics(nullptr);
}

void BM_ListBuiltIn(benchmark::State &s) { run(s, nullptr, "list"); }
BENCHMARK(BM_ListBuiltIn)->Unit(benchmark::kMicrosecond);


void BM_ListFrameMemset(benchmark::State &s) { frame_memset_peer(s, "list"); }
BENCHMARK(BM_ListFrameMemset)->Unit(benchmark::kMicrosecond);

void styled(benchmark::State &s, bool check, const char *key) {
    bench_lua_dir lua{STYLE};
    if (!lua.s || !mivo_script_run_string(lua.s, "package.loaded['styles.beh'] = require('beh')", nullptr)) {
        s.SkipWithError("no script runtime");
        return;
    }
    mivo_ui_api_install(mivo_script_state(lua.s));
    mivo_style_use(lua.s);
    mivo_style_set_check(check);
    mivo_look look;
    mivo_look_named(&look, "");
    std::strcpy(look.style, "beh");
    run(s, &look, key);
    mivo_style_set_check(false);
    mivo_style_use(nullptr);
}

void BM_ListStyled(benchmark::State &s) { styled(s, false, "styled"); }
BENCHMARK(BM_ListStyled)->Unit(benchmark::kMicrosecond);

// The same page calling Lua for every row (the strict check's call, then the replay), its time
// reported as the ratio over the replaying page's.
void BM_ListStyledCallingLua(benchmark::State &s) {
    styled(s, true, "styled_lua");
    auto it = ours_per_iteration().find("styled_lua");
    if (it != ours_per_iteration().end()) report_ratio(s, "styled", it->second);
}
BENCHMARK(BM_ListStyledCallingLua)->Unit(benchmark::kMicrosecond);

void BM_StyledFrameMemset(benchmark::State &s) { frame_memset_peer(s, "styled"); }
BENCHMARK(BM_StyledFrameMemset)->Unit(benchmark::kMicrosecond);

}  // namespace
