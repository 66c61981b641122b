// bench_fe_paint.cpp -- the front end's per-frame painting costs: the bottom help bar laid out and
// submitted (with the hold outline), a list's placement and the mode menu's fitted placement;
// each against the C library's memset of the data it stands for (the bar's band of a 512 x 256
// picture, and a list of 64 row records), the least a frame would spend on the same bytes.
#include "bench_ratio.h"
#include "bench_scripts.h"

#include "frontend/frontend.h"
#include "frontend/help_bar.h"
#include "frontend/paint.h"
#include "ui/look.h"

#include <cstring>

namespace {

const char *LAYOUT = "[bar]\nh = 24\ngap = 4\nbutton = 8 6 16 40\nicon_h = 12\n"
                     "[list]\nx = 16 496 8\ntop = 40 20\nbottom = 4 4 6\npitch_min = 12 20\npitch = 16 24\n"
                     "rows_max = 10\n"
                     "[band]\nquarter = 128 10 4\n"
                     "[menu]\nrows_max = 7\nrows_last = 200\nrow0_y = 60\nrow_pitch = 40\npitch_min = 30\n"
                     "header_dy = 6\nframe = 8 2 14\n";

void BM_BarDraw(benchmark::State &s) {
    bench_scripts sc{LAYOUT};
    mivo_renderer *r = mivo_gfx_create(512, 256);
    mivo_fe_set_bar_hold(500);
    mivo_fe_paint paint;
    iteration_clock clock;
    for (auto _ : s) {
        mivo_gfx_begin(r, 0);
        mivo_fe_draw_bar(nullptr, &paint, r, nullptr);
        mivo_fe_frame_end(&paint, r);
        benchmark::ClobberMemory();
    }
    keep_ours("bar", clock.per_iteration(s));
    mivo_fe_set_bar_hold(0);
    mivo_gfx_destroy(r);
}
BENCHMARK(BM_BarDraw);

// The frame's begin alone (clearing the picture), the part of BM_BarDraw that is not the bar.
void BM_FrameBeginOnly(benchmark::State &s) {
    mivo_renderer *r = mivo_gfx_create(512, 256);
    for (auto _ : s) {
        mivo_gfx_begin(r, 0);
        benchmark::ClobberMemory();
    }
    mivo_gfx_destroy(r);
}
BENCHMARK(BM_FrameBeginOnly);

void BM_BarBandMemset(benchmark::State &s) {
    static u32 band[512 * 24];
    iteration_clock clock;
    for (auto _ : s) {
        memset(band, 0, sizeof band);
        benchmark::DoNotOptimize(band);
        benchmark::ClobberMemory();
    }
    report_ratio(s, "bar", clock.per_iteration(s));
}
BENCHMARK(BM_BarBandMemset);

void BM_ListLayout(benchmark::State &s) {
    bench_scripts sc{LAYOUT};
    mivo_look look;
    mivo_look_named(&look, "");
    mivo_fe_list_layout_t l;
    iteration_clock clock;
    int cursor = 0;
    for (auto _ : s) {
        mivo_fe_list_layout(&look, 640, 256, 64, cursor & 63, (cursor & 1) != 0, &l);
        cursor++;
        benchmark::DoNotOptimize(l);
    }
    keep_ours("list", clock.per_iteration(s));
}
BENCHMARK(BM_ListLayout);

void BM_MenuLayout(benchmark::State &s) {
    bench_scripts sc{LAYOUT};
    static mivo_frontend f;
    memset(&f, 0, sizeof f);
    f.menu_count = 12;
    f.menu_depth = 1;
    int first, shown, row0;
    mivo_fe_paint paint;
    iteration_clock clock;
    for (auto _ : s) {
        f.menu_cursor = (f.menu_cursor + 1) % 12;
        benchmark::DoNotOptimize(mivo_fe_menu_layout_of(&f, &paint, &first, &shown, &row0));
    }
    keep_ours("menu", clock.per_iteration(s));
}
BENCHMARK(BM_MenuLayout);

void BM_RowsMemset(benchmark::State &s, const char *key) {
    static mivo_fe_row rows[64];
    iteration_clock clock;
    for (auto _ : s) {
        memset(rows, 0, sizeof rows);
        benchmark::DoNotOptimize(rows);
        benchmark::ClobberMemory();
    }
    report_ratio(s, key, clock.per_iteration(s));
}
BENCHMARK_CAPTURE(BM_RowsMemset, list, "list");
BENCHMARK_CAPTURE(BM_RowsMemset, menu, "menu");

}  // namespace
