// bench_fe_pages.cpp -- the slot page's input plus its plain drawing for one frame, and the
// height of a manual page (wrapping every block's text); each against the C library's memset of
// the 512 x 256 picture a frame fills, the least a frame would spend.
#include "bench_ratio.h"
#include "bench_scripts.h"

#include "saves/slots.h"
#include "frontend/manual.h"
#include "frontend/slot_screen.h"
#include "gfx/gfx.h"
#include "script/mvdt.h"
#include "util/input_codes.h"

#include <cstring>
#include <string>

namespace {

const char *LAYOUT = "[plain_list]\nline = 12 8\nslots = 8 16\n";

void BM_SlotPageFrame(benchmark::State &s) {
    bench_scripts sc{LAYOUT};
    mivo_slots *slots = mivo_slots_create();
    mivo_renderer *r = mivo_gfx_create(512, 256);
    mivo_slot_screen page{};
    mivo_slot_screen_open(&page, slots);
    const u32 pads[4] = {MIVO_PAD_DOWN, MIVO_PAD_DOWN, MIVO_PAD_UP, 0};
    iteration_clock clock;
    u32 k = 0;
    for (auto _ : s) {
        mivo_slot_screen_input(&page, pads[k++ & 3]);
        mivo_gfx_begin(r, 0);
        mivo_gfx_end(r);
        mivo_slot_screen_draw(&page, r);
        benchmark::ClobberMemory();
    }
    keep_ours("slot_page", clock.per_iteration(s));
    mivo_gfx_destroy(r);
    mivo_slots_destroy(slots);
}
BENCHMARK(BM_SlotPageFrame)->Unit(benchmark::kMicrosecond);

void BM_ManualPageHeight(benchmark::State &s) {
    std::string text = "[tabs]\nnames = A\n[manual: tab kind arg id text]\nA title - t \"A title\"\n";
    for (int i = 0; i < 8; i++)
        text += "A text - p" + std::to_string(i) +
                " \"A paragraph of the manual that runs over several lines of the page to be wrapped.\"\n";
    char err[256];
    mvdt *f = mvdt_parse(text.data(), text.size(), "manual.mvdt", err, sizeof err);
    mivo_manual_load(f);
    iteration_clock clock;
    for (auto _ : s) benchmark::DoNotOptimize(mivo_manual_page_height(0, 0, 512));
    keep_ours("manual_page", clock.per_iteration(s));
    mivo_manual_reset();
    mvdt_free(f);
}
BENCHMARK(BM_ManualPageHeight)->Unit(benchmark::kMicrosecond);


void BM_SlotPageFrameMemset(benchmark::State &s) { frame_memset_peer(s, "slot_page"); }
BENCHMARK(BM_SlotPageFrameMemset)->Unit(benchmark::kMicrosecond);
void BM_ManualPageFrameMemset(benchmark::State &s) { frame_memset_peer(s, "manual_page"); }
BENCHMARK(BM_ManualPageFrameMemset)->Unit(benchmark::kMicrosecond);

} // namespace
