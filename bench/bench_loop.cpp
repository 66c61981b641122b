// bench_loop.cpp -- the main loop's pacing and a round's start. Pacing: ten seconds of the
// loop's pacing step at a 60 Hz picture rate (the game clock's edition at 60 Hz), the interval
// between iterations against the 1/60 s goal (mean absolute jitter, worst) and the CPU time the
// waits burn, beside SDL's own precise delay pacing the same rate on the same clock
// (sdl_jitter_over_ours: SDL's mean jitter over ours). Round start: the engine's demo round
// loaded in two halves (no disc) until its synthesised "@chart" song plays, in milliseconds: the
// first round, which makes the song (on the worker pool) and keeps it, and the later ones, which
// read it back; beside the time the song alone takes to make.
#include "shell/loop.h"

#include "round/setup.h"
#include "battle/chart_song.h"
#include "format/music.h"
#include "game/region.h"
#include "gfx/gfx.h"
#include "model/scene.h"
#include "platform/sdl.h"
#include "script/content.h"
#include "script/content_pipeline.h"
#include "script/mods.h"
#include "script/roster.h"

#include <SDL3/SDL.h>
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>
#include <thread>
#include <vector>

namespace {

const double GOAL_US = 1e6 / 60.0;
const int SECONDS = 10;

double cpu_ms() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return (double)t.tv_sec * 1e3 + (double)t.tv_nsec / 1e6;
}

struct jitter {
    double mean_us = 0, worst_us = 0;
};

jitter measure(const std::vector<u64> &at) {
    jitter j;
    for (size_t i = 1; i < at.size(); i++) {
        double d = std::fabs((double)(at[i] - at[i - 1]) - GOAL_US);
        j.mean_us += d;
        if (d > j.worst_us) j.worst_us = d;
    }
    if (at.size() > 1) j.mean_us /= (double)(at.size() - 1);
    return j;
}

void Pacing60Hz(benchmark::State &state) {
    mivo_region_set(MIVO_REGION_NTSC_U);
    for (auto _ : state) {
        mivo_platform plat{};
        plat.render_rate = 60;
        mivo_app app{};
        mivo_app_defaults(&app);
        app.plat = &plat;
        app.args.headless = true;  // no window is needed for the clock
        std::unique_ptr<mivo_loop> loop(new mivo_loop);
        mivo_loop_init(loop.get());
        mivo_platform_reset_clock();
        std::vector<u64> ours, sdl;
        const int n = SECONDS * 60;
        double c0 = cpu_ms();
        for (int i = 0; i < n; i++) {
            int elapsed = 0;
            mivo_loop_pace(&app, loop.get(), &elapsed);
            ours.push_back(mivo_platform_micros());
        }
        double ours_cpu = cpu_ms() - c0;
        mivo_loop_close(loop.get());
        c0 = cpu_ms();
        u64 next = SDL_GetTicksNS();
        for (int i = 0; i < n; i++) {
            next += (u64)(GOAL_US * 1000);
            u64 now = SDL_GetTicksNS();
            if (next > now) SDL_DelayPrecise(next - now);
            sdl.push_back(mivo_platform_micros());
        }
        double sdl_cpu = cpu_ms() - c0;
        jitter a = measure(ours), b = measure(sdl);
        state.counters["ours_jitter_us"] = a.mean_us;
        state.counters["ours_worst_us"] = a.worst_us;
        state.counters["ours_cpu_ms_per_s"] = ours_cpu / SECONDS;
        state.counters["sdl_jitter_us"] = b.mean_us;
        state.counters["sdl_worst_us"] = b.worst_us;
        state.counters["sdl_cpu_ms_per_s"] = sdl_cpu / SECONDS;
        state.counters["sdl_jitter_over_ours"] = a.mean_us > 0 ? b.mean_us / a.mean_us : 0;
        state.counters["sdl_cpu_over_ours"] = ours_cpu > 0 ? sdl_cpu / ours_cpu : 0;
    }
}
BENCHMARK(Pacing60Hz)->Iterations(1)->Unit(benchmark::kSecond);

void DemoRoundStart(benchmark::State &state) {
    const std::string tmp = std::filesystem::temp_directory_path() / "bench_loop_content";
    setenv("MIVO_ENGINE_SCRIPTS", MIVO_SCRIPTS_DIR, 1);
    setenv("MIVO_MODS", (tmp + "/nomods").c_str(), 1);
    mivo_modfiles_reset();
    if (!mivo_content_ensure(nullptr, MIVO_SCRIPTS_DIR, (tmp + "/content").c_str())) {
        state.SkipWithError("the engine's content did not load");
        return;
    }
    const int stage = mivo_debug_stage_id();
    // The song is made by the first round and kept for the others.
    const std::string songs = tmp + "/songs/";
    std::error_code gone;
    std::filesystem::remove_all(songs, gone);
    double load_ms = 0, music_ms = 0, first_ms = 0;
    int rounds = 0;
    for (auto _ : state) {
        mivo_renderer *r = mivo_gfx_create(320, 240);
        std::unique_ptr<mivo_scene> scene(new mivo_scene());
        std::unique_ptr<mivo_battle_state> b(new mivo_battle_state());
        std::unique_ptr<mivo_battle_setup> s(new mivo_battle_setup());
        mivo_scene_init(scene.get());
        mivo_setup_init(s.get(), nullptr, r, scene.get());
        b->stage = stage;
        b->ladder.moveset[0] = mivo_roster_id("DEMA");
        b->ladder.moveset[1] = mivo_roster_id("DEMB");
        mivo_music *m = mivo_music_create(tmp.c_str());
        std::unique_ptr<mivo_flow> f(new mivo_flow);
        mivo_flow_init(f.get());
        f->music = m, f->battle = b.get(), f->setup = s.get();
        f->r = r;
        snprintf(f->chart_dir, sizeof f->chart_dir, "%s", songs.c_str());
        u64 t0 = mivo_platform_micros();
        mivo_shell_round_load_begin(f.get(), -1);
        int done = 0;
        while ((done = mivo_shell_round_load_finish(f.get())) == 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
        u64 t2 = mivo_platform_micros();
        const bool ok = done > 0;
        int playing = f->music_playing;
        // The same song made again (not kept), for the share the overlap and the keeping save.
        mivo_chart_header h{};
        mivo_chart_header_get(mivo_content_stage(stage)->chart, &h);
        int frames = 0;
        u64 t3 = mivo_platform_micros();
        mivo_free(mivo_chart_song_make(&h, mivo_region_vblank_hz(), MIVO_CHART_SONG_RATE, &frames));
        u64 t1 = t0 + (mivo_platform_micros() - t3);  // load_ms below: the song alone
        if (!ok || playing != -1) state.SkipWithError("the demo round did not start with its chart song");
        if (rounds++ == 0) first_ms = (double)(t2 - t0) / 1000.0;
        else load_ms += (double)(t2 - t0) / 1000.0;
        music_ms += (double)(t1 - t0) / 1000.0;
        mivo_music_destroy(m);
        mivo_setup_free(s.get());
        mivo_scene_free(scene.get());
        mivo_gfx_destroy(r);
    }
    state.counters["first_round_start_ms"] = first_ms;
    state.counters["round_start_ms"] = rounds > 1 ? load_ms / (rounds - 1) : 0;
    state.counters["chart_song_alone_ms"] = rounds ? music_ms / rounds : 0;
}
BENCHMARK(DemoRoundStart)->Iterations(5)->Unit(benchmark::kMillisecond);

} // namespace
