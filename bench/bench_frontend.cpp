// bench_frontend.cpp -- the tick cost of the dancer select with a full roster of 64 dancers,
// the cursor moving every few ticks and the list scrolling, against the C library's memcpy of
// the same front-end record (the copy a caller would make to keep a frame's state).
#include "bench_ratio.h"
#include "bench_scripts.h"

#include "frontend/frontend.h"
#include "script/content.h"
#include "script/layout.h"
#include "script/roster.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char *LAYOUT =
    "[menu_intro]\nheader = 300 -400\nrows = 260 40 -100\namp = 24\n[menu]\nrows_end = 120\n"
    "[select_intro]\nband = 512\nstart = 16 -80 300 -80 256 300\namp = 16\nnoise = 96 416 128 64\ntube = 100 128\n"
    "[select]\nbody_h = 160\nbody_top = 48\nfill_h = 176\nrows_shown = 8\nrow_pitch = 20\n";

struct scene {
    bench_scripts scripts{LAYOUT};
    mivo_records records{};
    mivo_frontend f{};
    scene() {
        static mivo_content c;
        memset(&c, 0, sizeof c);
        for (int id = 0; id < 64; id++) {
            snprintf(c.character[id].code, sizeof c.character[id].code, "D%d", id);
            c.character[id].needs_clear = c.character[id].needs_unlock = -1;
            c.character[id].stage_id = -1;
            mivo_roster_set_code(id, c.character[id].code);
        }
        mivo_content_commit(&c);
        mivo_fe_init(&f, &records, false);
        mivo_fe_open_free_play(&f);
        f.free_play = false;
        for (int t = 0; t < 200; t++) mivo_fe_tick(&f, 0);
    }
    ~scene() {
        mivo_content_unload();
    }
};

void BM_SelectTick64(benchmark::State &s) {
    scene sc;
    iteration_clock clock;
    u32 t = 0;
    for (auto _ : s) {
        u32 pressed = (t & 7) == 0 ? ((t >> 3) & 1 ? (u32)MIVO_PAD_DOWN : (u32)MIVO_PAD_UP) : 0u;
        sc.f.held = (t >> 6) & 1 ? (u32)MIVO_PAD_DOWN : 0u;
        benchmark::DoNotOptimize(mivo_fe_tick(&sc.f, pressed));
        t++;
    }
    keep_ours("tick", clock.per_iteration(s));
}
BENCHMARK(BM_SelectTick64);

void BM_RecordMemcpy(benchmark::State &s) {
    static mivo_frontend a, b;
    iteration_clock clock;
    for (auto _ : s) {
        memcpy(&b, &a, sizeof a);
        benchmark::DoNotOptimize(&b);
        benchmark::ClobberMemory();
    }
    report_ratio(s, "tick", clock.per_iteration(s));
}
BENCHMARK(BM_RecordMemcpy);

}  // namespace
