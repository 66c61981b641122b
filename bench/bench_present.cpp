// The platform's presentation and pacing. Present: a 1920 x 1080 frame through the streaming
// texture ring with the picture placed and scaled into the window (upload, draw, flip), in a
// 1920 x 1080 window (the picture fills it) and a 1280 x 720 one, against the bare SDL peer: the
// same frame put by SDL_UpdateTexture into an ARGB8888 streaming texture of its own, cleared,
// drawn over the whole window and presented on the same renderer (run first). Counters: ms per
// frame, "x_sdl" (our time over the peer's, below 1 is faster) and our upload, draw and flip
// times per frame; the renderer is SDL's own choice, named in the label. Pacing: 3 s of 60 Hz
// waits behind a caller whose work varies from 0 to 12 ms; counters are the spread of the
// wake-ups against their deadlines (mean, 99th percentile and largest lateness of the wake-up
// in microseconds) and the processor time the wait itself spends per frame. Needs a display
// (xvfb-run on a headless machine).
#include "platform/sdl.h"
#include "util/pace.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <map>
#include <random>
#include <vector>

namespace {

constexpr int W = 1920, H = 1080;

std::vector<u32> test_frame() {
    std::vector<u32> px((size_t)W * H);
    for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++) px[(size_t)y * W + x] = 0xFF000000u | (u32)(x * 255 / W) << 16 | (u32)(y * 255 / H) << 8;
    return px;
}

bool open_platform(mivo_platform *p, benchmark::State &state, int win_w, int win_h) {
    setenv("SDL_AUDIO_DRIVER", "dummy", 0);
    if (!mivo_platform_open(p, "bench", W, H)) {
        state.SkipWithError("no window (needs a display)");
        return false;
    }
    mivo_platform_set_window(p, W, H, MIVO_FIT_FIT, MIVO_WINDOW_WINDOWED, win_w, win_h);
    mivo_platform_set_vsync(p, false);
    state.SetLabel(SDL_GetRendererName(p->renderer));
    return true;
}

// The peer's seconds per frame, by window width and filter.
std::map<std::pair<int, int>, double> &peer_times() {
    static std::map<std::pair<int, int>, double> m;
    return m;
}

double now_s() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

// The same frame, uploaded into a texture of SDL's making and drawn over the whole window by
// SDL alone. Arguments: window width, height, filter.
void BM_PlainSdl(benchmark::State &state) {
    mivo_platform p{};
    const int ww = (int)state.range(0), wh = (int)state.range(1), filter = (int)state.range(2);
    if (!open_platform(&p, state, ww, wh)) return;
    std::vector<u32> px = test_frame();
    SDL_Texture *t = SDL_CreateTexture(p.renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, W, H);
    SDL_SetTextureScaleMode(t, filter ? SDL_SCALEMODE_LINEAR : SDL_SCALEMODE_NEAREST);
    SDL_SetTextureBlendMode(t, SDL_BLENDMODE_NONE);
    SDL_UpdateTexture(t, nullptr, px.data(), W * 4);  // as the ring's first frame
    SDL_RenderTexture(p.renderer, t, nullptr, nullptr);
    SDL_RenderPresent(p.renderer);
    double t0 = now_s();
    for (auto _ : state) {
        px[0]++;
        SDL_PumpEvents();
        SDL_UpdateTexture(t, nullptr, px.data(), W * 4);
        SDL_RenderClear(p.renderer);
        SDL_RenderTexture(p.renderer, t, nullptr, nullptr);
        SDL_RenderPresent(p.renderer);
    }
    peer_times()[{ww, filter}] = (now_s() - t0) / (double)std::max<s64>(state.iterations(), 1);
    SDL_DestroyTexture(t);
    mivo_platform_close(&p);
}

// Arguments: window width, height, filter.
void BM_PresentRing(benchmark::State &state) {
    mivo_platform p{};
    const int ww = (int)state.range(0), wh = (int)state.range(1), filter = (int)state.range(2);
    if (!open_platform(&p, state, ww, wh)) return;
    mivo_platform_set_scale_mode(&p, filter);
    std::vector<u32> px = test_frame();
    mivo_platform_present(&p, px.data());  // the ring's textures made
    mivo_platform_present_times(&p, nullptr);
    double t0 = now_s();
    for (auto _ : state) {
        px[0]++;  // a new frame each time
        mivo_platform_present(&p, px.data());
    }
    double per = (now_s() - t0) / (double)std::max<s64>(state.iterations(), 1);
    mivo_present_times t{};
    mivo_platform_present_times(&p, &t);
    double n = (double)std::max<s64>(state.iterations(), 1) * 1000.0;
    state.counters["upload_ms"] = (double)t.upload / n;
    state.counters["draw_ms"] = (double)t.copy / n;
    state.counters["flip_ms"] = (double)t.flip / n;
    if (peer_times().count({ww, filter})) state.counters["x_sdl"] = per / peer_times()[{ww, filter}];
    mivo_platform_close(&p);
}

void windows(benchmark::internal::Benchmark *b) {
    b->Args({1920, 1080, MIVO_SCALE_NEAREST})->Args({1280, 720, MIVO_SCALE_NEAREST})->Args({1280, 720, MIVO_SCALE_LINEAR});
}

}  // namespace

BENCHMARK(BM_PlainSdl)->Apply(windows)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PresentRing)->Apply(windows)->Unit(benchmark::kMillisecond)->UseRealTime();

namespace {

double thread_cpu_us() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e6 + ts.tv_nsec / 1e3;
}

void BM_PacingJitter(benchmark::State &state) {
    SDL_Init(0);
    mivo_platform p{};
    p.render_rate = 60;
    const int frames = 180;  // three seconds
    std::mt19937 rng(5);
    std::vector<double> late;
    double wait_cpu = 0;
    for (auto _ : state) {
        late.clear();
        wait_cpu = 0;
        mivo_platform_reset_clock();
        mivo_platform_wait_frame(&p);
        u64 deadline = mivo_platform_micros();
        for (int i = 0; i < frames; i++) {
            u64 work_until = mivo_platform_micros() + rng() % 12000;  // the caller's work
            while (mivo_platform_micros() < work_until) {
            }
            // The deadline this wait aims at, as the pacing reckons it.
            u64 now = mivo_platform_micros();
            deadline = mivo_pace_next(deadline, now, 16666);
            if (deadline + 16666 < now) deadline = now;
            double c0 = thread_cpu_us();
            mivo_platform_wait_frame(&p);
            wait_cpu += thread_cpu_us() - c0;
            late.push_back((double)mivo_platform_micros() - (double)deadline);
        }
    }
    std::vector<double> abs_late(late.size());
    std::transform(late.begin(), late.end(), abs_late.begin(), [](double v) { return v < 0 ? -v : v; });
    std::sort(abs_late.begin(), abs_late.end());
    double mean = 0;
    for (double v : abs_late) mean += v;
    state.counters["late_mean_us"] = mean / (double)abs_late.size();
    state.counters["late_p99_us"] = abs_late[abs_late.size() * 99 / 100];
    state.counters["late_max_us"] = abs_late.back();
    state.counters["wait_cpu_us_per_frame"] = wait_cpu / frames;
    SDL_Quit();
}
BENCHMARK(BM_PacingJitter)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
