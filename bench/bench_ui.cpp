// bench_ui.cpp -- the UI toolkit's per-frame costs: a layout run of 64 and 264 boxes, linking
// and writing the JSON of 1,024 recorded nodes, a recording call with recording off, and a
// 40-character text in the game's ascii font (width and glyph quads).
#include "text/ascifont.h"
#include "ui/ui_record.h"
#include "ui/ui_tree.h"
#include "format/texture.h"
#include "gfx/gfx.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// A page: a column of rows, each a label, a filling value and a shared-width tag.
void layout(benchmark::State &state) {
    int rows = (int)state.range(0);
    // One column plus four boxes a row, the row itself and its three leaves: 16 rows take 65
    // boxes. The tree gets exactly this much room, so another leaf in the row needs a larger
    // factor here.
    std::vector<mivo_ui_box> buf((size_t)(1 + rows * 4));
    for (auto _ : state) {
        // The tree is begun again on the same buffer in each iteration, so the time covers
        // building the boxes as well as laying them out.
        mivo_ui_tree t;
        mivo_ui_tree_begin(&t, buf.data(), (int)buf.size());
        mivo_ui_box col{};
        col.dir = MIVO_UI_COLUMN;
        col.gap = 2;
        col.pad[0] = col.pad[1] = col.pad[2] = col.pad[3] = 4;
        mivo_ui_open(&t, &col);
        for (int i = 0; i < rows; i++) {
            mivo_ui_box row{};
            row.size = MIVO_UI_SIZE(MIVO_UI_FILL, MIVO_UI_CONTENT);
            row.gap = 3;
            row.align_y = MIVO_UI_MIDDLE;
            mivo_ui_open(&t, &row);
            mivo_ui_box label{};
            label.size = MIVO_UI_SIZE(MIVO_UI_SHARED, MIVO_UI_FIXED);
            // It is the labels that share a width. Their minimums differ, from 20 up to 36, so the
            // layout has unequal widths to reconcile.
            label.share = 1;
            label.min_w = (s16)(20 + i % 17);
            label.min_h = 9;
            mivo_ui_leaf(&t, &label);
            mivo_ui_box value{};
            value.size = MIVO_UI_SIZE(MIVO_UI_FILL, MIVO_UI_FIXED);
            value.min_w = (s16)(i % 5);
            value.min_h = 9;
            mivo_ui_leaf(&t, &value);
            mivo_ui_box tag{};
            tag.size = MIVO_UI_SIZE(MIVO_UI_FIXED, MIVO_UI_FIXED);
            tag.min_w = 12;
            tag.min_h = 9;
            mivo_ui_leaf(&t, &tag);
            mivo_ui_close(&t);
        }
        // Each open needs its own close, while leaves need none; this one ends the column.
        mivo_ui_close(&t);
        benchmark::DoNotOptimize(mivo_ui_tree_run(&t, 0, 0, 512, 256));
    }
    state.counters["boxes"] = 1 + rows * 4;
}
BENCHMARK(layout)->Arg(16)->Arg(66);

void link_json(benchmark::State &state) {
    constexpr int N = 1024;
    // The 64 spare places leave room for nodes added while linking, which is told the full
    // capacity of the array.
    std::vector<mivo_ui_node> rec(N + 64), nodes(N + 64);
    int count = 0;
    mivo_ui_record(rec.data(), N, &count);
    for (int i = 0;; i++) {
        if (count >= N) break;  // the recorder raises count through the pointer it was given
        // Rows repeat after 40, so names and row numbers recur in the recording: i = 45 is row 5
        // at y = 60 again.
        int row = i % 40, y = row * 12;
        mivo_ui_plate("row.plate", row, 0, y, 400, y + 11, false, 0);
        mivo_ui_add(MIVO_UI_TEXT, "row.label", row, 4, y, 120, y + 10, 0, 0, "Label text");
        mivo_ui_add(MIVO_UI_TEXT, "row.value", row, 200 + i % 7, y, 300, y + 10, 0, 2, "Value");
        mivo_ui_add(MIVO_UI_TARGET, "hit.option", -1, 0, y, 400, y + 11, 5, row, nullptr);
        mivo_ui_add(MIVO_UI_ICON, "tabs.tab", -1, i % 500, 0, i % 500 + 10, 8, 0, 0, nullptr);
    }
    // The recorder was given pointers to locals of this function, so it is detached before they go
    // out of scope, and also before the timing.
    mivo_ui_record(nullptr, 0, nullptr);
    FILE *sink = std::fopen("/dev/null", "w");
    for (auto _ : state) {
        // Linking works on the array in place, so each iteration starts from a fresh copy and a
        // fresh count. The copy is part of the measured time.
        std::memcpy(nodes.data(), rec.data(), sizeof(mivo_ui_node) * N);
        int n = N;
        int root = mivo_ui_link(nodes.data(), &n, (int)nodes.size());
        mivo_ui_write_json(sink, nodes.data(), n, root, 512, 256, nullptr);
    }
    std::fclose(sink);
}
BENCHMARK(link_json);

void record_off(benchmark::State &state) {
    // Recording is switched off here too, so the result does not depend on which benchmark ran
    // before.
    mivo_ui_record(nullptr, 0, nullptr);
    int y = 0;
    // The changing y, from 0 to 255 and round again, keeps the arguments from being constant.
    for (auto _ : state) benchmark::DoNotOptimize(mivo_ui_add(MIVO_UI_TEXT, "value", -1, 0, y++ & 255, 10, 10, 0, 0, "x"));
}
BENCHMARK(record_off);

void ascii_text(benchmark::State &state) {
    mivo_renderer *r = mivo_gfx_create(512, 256);
    mivo_texture t{};
    t.w = 256, t.h = 64, t.clut_count = 8;
    t.index = (u8 *)mivo_alloc(t.w * t.h);
    t.clut = (u16 *)mivo_alloc(8 * 256 * sizeof(u16));
    std::memset(t.index, 1, t.w * t.h);
    std::memset(t.clut, 0, 8 * 256 * sizeof(u16));
    mivo_ascifont f{mivo_gfx_upload_texture(r, &t)};
    mivo_ascifont_metrics m{};
    for (int s = 0; s < MIVO_ASCIFONT_SIZES; s++) {
        m.font_cell[s] = 9;
        for (int c = 0; c < MIVO_ASCIFONT_GLYPHS; c++) {
            m.font_glyph[s][c][0] = (u8)(c % 32 * 7);
            m.font_glyph[s][c][1] = (u8)(c / 32 * 9 % 54);
            m.font_glyph[s][c][2] = 6;
        }
    }
    mivo_ascifont_set_metrics(&m);
    const char *text = "PLAYER 1 READY - PRESS START TO DANCE!!^";
    mivo_gfx_begin(r, 0);
    // One open frame serves the whole loop, with measure-only on throughout and turned off again
    // before the frame ends.
    mivo_gfx_set_measure_only(r, true);
    for (auto _ : state) {
        benchmark::DoNotOptimize(mivo_ascifont_width(text, 1));
        mivo_ascifont_draw(&f, r, 0, 0, 10, 10, text, 1, 0);
    }
    mivo_gfx_set_measure_only(r, false);
    mivo_gfx_end(r);
    // The metrics were set from a local, so they are unset before it goes out of scope.
    mivo_ascifont_set_metrics(nullptr);
    mivo_gfx_destroy(r);
}
BENCHMARK(ascii_text);

}  // namespace
