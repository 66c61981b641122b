// bench_pointer.cpp -- one step of the menu pointer over a full hit list (64 rectangles) fed a
// stream of moves, presses, drags and releases, in microseconds, beside SDL's own point-in-
// rectangle test over the same 64 rectangles (the least a hit lookup per step costs).
#include "bench_ratio.h"

#include "ui/hit.h"
#include "frontend/frontend.h"
#include "shell/pointer.h"

#include <SDL3/SDL.h>
#include <benchmark/benchmark.h>

#include <memory>

namespace {

SDL_Rect g_rects[MIVO_HIT_MAX];

void fill_hits() {
    mivo_hit_begin();
    for (int i = 0; i < MIVO_HIT_MAX; i++) {
        int x = (i % 8) * 60, y = (i / 8) * 30;
        g_rects[i] = {x, y, 50, 20};
        mivo_hit_add(i % 2 ? MIVO_HIT_MENU : MIVO_HIT_PAD, i, x, y, x + 50, y + 20);
    }
    mivo_hit_begin();
}

// The stream: a press, a drag in steps, a release, a move.
void event(int k, mivo_pointer_in *in) {
    int phase = k % 16;
    in->x = 10 + (k * 37) % 480, in->y = 10 + (k * 11) % 230;
    in->moved = true;
    in->pressed = phase == 0 ? MIVO_POINTER_LEFT : 0;
    in->released = phase == 8 ? MIVO_POINTER_LEFT : 0;
    in->held = phase > 0 && phase < 8 ? MIVO_POINTER_LEFT : 0;
}

void BM_PointerStep(benchmark::State &s) {
    auto fe = std::make_unique<mivo_frontend>();
    *fe = {};
    fe->screen = MIVO_FE_MENU;
    fe->menu_count = 16;
    fill_hits();
    mivo_pointer st;
    mivo_pointer_init(&st);
    mivo_pointer_ctx c{};
    c.menus_up = true;
    c.fe = fe.get();
    c.elapsed = 1;
    mivo_pointer_in in{};
    iteration_clock clock;
    int k = 0;
    for (auto _ : s) {
        event(k++, &in);
        u32 pad = 0;
        mivo_input_pointer(&st, &in, &c, &pad);
        mivo_hit_take_drag();
        benchmark::DoNotOptimize(pad);
    }
    keep_ours("pointer", clock.per_iteration(s));
    mivo_hit_begin();
    mivo_hit_begin();
}
BENCHMARK(BM_PointerStep);

void BM_SdlPointInRects(benchmark::State &s) {
    iteration_clock clock;
    int k = 0;
    mivo_pointer_in in{};
    for (auto _ : s) {
        event(k++, &in);
        SDL_Point p{in.x, in.y};
        int found = -1;
        for (int i = MIVO_HIT_MAX - 1; i >= 0 && found < 0; i--)
            if (SDL_PointInRect(&p, &g_rects[i])) found = i;
        benchmark::DoNotOptimize(found);
    }
    report_ratio(s, "pointer", clock.per_iteration(s));
}
BENCHMARK(BM_SdlPointInRects);

}  // namespace
