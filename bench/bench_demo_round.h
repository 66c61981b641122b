// bench_demo_round.h -- the engine's demo round (no disc) for the benchmarks that drive the
// shell's drawing pass: its content made once a process in a temporary folder of the benchmark's
// own, and the round loaded on a software renderer as the program loads it. The program compiles
// MIVO_SCRIPTS_DIR in (bench_<name>.cmake).
#pragma once

#include "shell/draw_pass.h"
#include "shell/input_frame.h"
#include "shell/loop.h"

#include "battle/state.h"
#include "gfx/gfx.h"
#include "model/scene.h"
#include "round/setup.h"
#include "script/content.h"
#include "script/content_pipeline.h"
#include "script/mods.h"
#include "script/roster.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

// Whether the engine's content is ready: made on the first call, under <temp>/<folder>, with no
// player mods.
inline bool bench_demo_content_ready(const char *folder) {
    static int ready = -1;
    if (ready < 0) {
        const std::string tmp = std::filesystem::temp_directory_path() / folder;
        setenv("MIVO_ENGINE_SCRIPTS", MIVO_SCRIPTS_DIR, 1);
        setenv("MIVO_MODS", (tmp + "/nomods").c_str(), 1);
        mivo_modfiles_reset();
        ready = mivo_content_ensure(nullptr, MIVO_SCRIPTS_DIR, (tmp + "/content").c_str()) ? 1 : 0;
    }
    return ready == 1;
}

// The demo round loaded on a w x h software renderer, driven by an app record and a loop as the
// program's: loaded headless, the caller then decides how it runs. With a platform (opened by the
// caller, closed after this record) the app draws through it; with `story` the round is the first
// of a story run, as the menu's story starts it.
struct bench_demo_round {
    mivo_app *a = nullptr;
    std::unique_ptr<mivo_app> app{new mivo_app{}};
    std::unique_ptr<mivo_loop> loop{new mivo_loop};
    std::unique_ptr<mivo_scene> scene{new mivo_scene()};
    std::unique_ptr<mivo_battle_state> b{new mivo_battle_state()};
    std::unique_ptr<mivo_battle_setup> s{new mivo_battle_setup()};
    bool ok = false;  // the round loaded and runs
    bench_demo_round(int w, int h, mivo_platform *plat = nullptr, bool story = false) {
        a = app.get();
        mivo_app_defaults(a);
        a->args.headless = true;
        a->plat = plat;
        a->r = mivo_gfx_create(w, h);
        mivo_view v{};
        mivo_view_for(w, h, &v);
        mivo_gfx_set_view(a->r, v.view_w, v.view_h);
        mivo_gfx_set_view_y0(a->r, -v.y_shift);
        mivo_scene_init(scene.get());
        mivo_setup_init(s.get(), nullptr, a->r, scene.get());
        mivo_battle_start(b.get(), nullptr, 12345, mivo_roster_id("DEMA"), 1, mivo_debug_stage_id());
        a->scene = scene.get(), a->battle = b.get(), a->setup = s.get();
        mivo_loop_init(loop.get());
        mivo_flow *f = &loop->flow;
        f->battle = b.get(), f->setup = s.get(), f->r = a->r;
        if (story) {
            mivo_run_start(&loop->run, mivo_roster_id("DEMA"), 1, nullptr);
            loop->run_on = true;
        }
        mivo_shell_round_load_begin(f, -1);
        int done = 0;
        while ((done = mivo_shell_round_load_finish(f)) == 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
        ok = done > 0 && b->running;
    }
    ~bench_demo_round() {
        mivo_loop_close(loop.get());
        mivo_setup_free(s.get());
        mivo_battle_free(b.get());
        mivo_scene_free(scene.get());
        mivo_gfx_destroy(a->r);
    }
    bench_demo_round(const bench_demo_round &) = delete;
    bench_demo_round &operator=(const bench_demo_round &) = delete;
};
