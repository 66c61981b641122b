// bench_shell_dispatch.cpp -- the input step of a battle iteration in microseconds: the input
// frame built without a window (no events to pump), and the dispatch of a built frame (escape
// and the dialogs, the debug step with its autosave check, the modes, the pause and the battle's
// latch) over a running battle, with the pause opening and closing every few frames; beside a
// memset of the two players' key sets as the plainest peer of the frame's work.
#include "bench_ratio.h"

#include "../tests/battle/chart_fixture.h"

#include "shell/dispatch.h"
#include "shell/escape.h"
#include "shell/input_frame.h"
#include "shell/loop.h"

#include "settings/input_map.h"
#include "battle/battle.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace {

struct rig {
    content_builder cb;
    std::unique_ptr<mivo_app> app = std::make_unique<mivo_app>();
    std::unique_ptr<mivo_battle_state> battle = std::make_unique<mivo_battle_state>();
    mivo_loop loop;
    mivo_input_map map;
    rig() {
        cb.chart(0, 120, 24000, 400, 0, {1, 2, 3});
        cb.commit();
        mivo_loop_init(&loop);
        app->battle = battle.get();
        app->dbg.tier = -1;
        loop.flow.battle = battle.get();
        mivo_dialogs_init(app.get());
        mivo_input_map_default(&map);
        mivo_battle_start_free(battle.get(), nullptr, 7, 0, 1, 1);
        mivo_battle_set_stage(battle.get(), 0);
        app->mode.free = MIVO_ROUND_PLAY;
    }
    ~rig() {
        mivo_battle_free(battle.get());
        mivo_loop_close(&loop);
    }
};

void BM_InputFrame(benchmark::State &state) {
    rig r;
    iteration_clock clock;
    for (auto _ : state) {
        mivo_pass_input in{};
        benchmark::DoNotOptimize(mivo_input_read(r.app.get(), nullptr, &in, 1));
    }
    keep_ours("frame", clock.per_iteration(state));
    state.counters["us"] = clock.per_iteration(state) * 1e6;
}

void BM_Dispatch(benchmark::State &state) {
    rig r;
    u32 n = 0;
    iteration_clock clock;
    for (auto _ : state) {
        mivo_pass_input in{};
        in.map = &r.map;
        in.can_pause_now = true;
        in.scr = "battle";
        r.app->in.pad_mask = (n % 50 == 0) ? MIVO_PAD_START : (n % 50 == 35 ? MIVO_PAD_CROSS : MIVO_PAD_LEFT);
        r.app->in.pad_held = MIVO_PAD_LEFT;
        benchmark::DoNotOptimize(mivo_dispatch_frame(r.app.get(), &r.loop, &in, 1));
        mivo_input_latch_handover(r.app.get());
        n++;
    }
    keep_ours("dispatch", clock.per_iteration(state));
    state.counters["us"] = clock.per_iteration(state) * 1e6;
}

void BM_KeySetsMemsetPeer(benchmark::State &state) {
    static u8 sets[4][MIVO_KEY_BYTES];
    iteration_clock clock;
    for (auto _ : state) {
        std::memset(sets, 0, sizeof sets);
        benchmark::ClobberMemory();
    }
    report_ratio(state, "dispatch", clock.per_iteration(state));
}

} // namespace

BENCHMARK(BM_InputFrame);
BENCHMARK(BM_Dispatch);
BENCHMARK(BM_KeySetsMemsetPeer);
