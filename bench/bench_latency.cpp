// bench_latency.cpp -- the chain from the beat to the player's eye and from the player's thumb to
// the judge, timed on the engine's demo round in a window, paced at 60 and at 144 pictures a
// second on the real clock, each iteration as the main loop runs it: the pacing wait, the
// drawing pass (the round's ticks and its picture), the input step (the picture presented, the
// events pumped) and the battle's latch and queue.
//
// - beat_to_shown_ms: from a beat on the battle clock (the end of the game frame whose tick took
//   it, on the pacing clock: the clock takes beats on even ticks, so a beat timed on an odd tick
//   is taken a game frame later by the rules themselves) to the return of the present of the
//   first picture that shows its flash (mean, median, 95th percentile, worst). One frame's worth
//   (1000 / pictures a second) is what the picture's part should stay within on a quiet machine.
// - press_to_judged_ms: from a controller's press (its event's time) to the start of the drawing
//   pass whose ticks judge it: how long the program takes to judge (mean, worst).
// - judged_late_ms: the judged tick's game frame end less the press's moment: where on the game
//   clock the press is judged (0 .. one game frame when judged at its own time; negative when
//   judged before it was made, as a press read after a stall once was).
// - beat_to_its_wait_ms: of beat_to_shown, the part from the beat to the end of the pacing wait
//   whose iteration runs the beat's tick (the rest is the drawing and the present); mean, median
//   and worst. Pictures near a multiple of the game's rate (60 a second on NTSC's 59.83 ticks)
//   follow the game clock and come just after the tick; at 144 the wait is within a picture.
// - after_stall_beat_to_shown_ms: the same for the beats the stalls below delay (apart).
// - game_frame_ms: the game clock's frame, for scale.
//
// The presses fall at a moment drawn anew each iteration inside the time the iteration runs,
// one every few game frames; every 50th iteration stalls 100 ms in its drawing, as a slow frame
// on a loaded machine does. Run it beside `stress-ng --cpu N` (N = three times the processors)
// for the loaded figures; tools/bench runs it quiet.
#include "bench_demo_round.h"

#include "battle/beat.h"
#include "battle/pad_match.h"
#include "game/region.h"
#include "platform/sdl.h"

#include "../tests/fixtures/virtual_pad.h"

#include <SDL3/SDL.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int SECONDS = 20;  // a few sweeps of a schedule that beats against the game clock
constexpr int STALL_EVERY = 50;   // iterations between two stalls
constexpr int STALL_MS = 100;
constexpr int PRESS_EVERY = 7;    // iterations between two presses (a button needs a rest to rise)

struct figures {
    std::vector<double> shown, shown_stalled, judged, late;
    std::vector<double> to_wait;  // of beat_to_shown: from the beat to the end of the wait that runs its tick
    int lost = 0;
};

double mean(const std::vector<double> &v) {
    double s = 0;
    for (double x : v) s += x;
    return v.empty() ? 0 : s / (double)v.size();
}
double quantile(std::vector<double> v, double q) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, (size_t)(q * (double)v.size()))];
}
double worst(const std::vector<double> &v) { return v.empty() ? 0 : *std::max_element(v.begin(), v.end()); }
double least(const std::vector<double> &v) { return v.empty() ? 0 : *std::min_element(v.begin(), v.end()); }

bool content_ready() { return bench_demo_content_ready("bench_latency_content"); }

// One run at `hz` pictures a second; false when the round or the window did not come up.
bool run(int hz, figures *out, std::string *why) {
    static mivo_platform plat;
    plat = mivo_platform{};
    if (!mivo_platform_open(&plat, "latency", 512, 256)) return *why = "no window", false;
    mivo_platform_open_controllers(&plat);
    const SDL_JoystickID pad_id = attach_virtual_pad(0x1111, "bench pad");
    SDL_Joystick *pad = pad_id ? SDL_OpenJoystick(pad_id) : nullptr;
    // The first round of a story run, loaded as a run without a window.
    std::unique_ptr<bench_demo_round> round(new bench_demo_round(512, 256, &plat, true));
    mivo_app *a = round->a;
    std::unique_ptr<mivo_loop> &l = round->loop;
    std::unique_ptr<mivo_battle_state> &b = round->b;
    bool ok = round->ok && pad;
    if (!ok) *why = pad ? "the demo round did not load" : "no virtual controller";
    // From here a windowed run: pictures presented, events pumped.
    a->args.headless = false;
    a->window_open = true;
    plat.render_rate = hz;
    mivo_platform_start_clock();
    const double period_us = 1e6 / mivo_region_vblank_hz();
    std::mt19937 rng(7);
    u64 pressed_at = 0;     // the press on its way to the judge (SDL's clock, us), 0 none
    u32 beat_seen = b->clock.phase, flash_pending = 0;
    u64 beat_at = 0;        // the pacing clock's moment of the beat whose flash waits to be shown
    const int iterations = ok ? SECONDS * hz : 0;
    for (int i = 0; i < iterations; i++) {
        const int frames = mivo_platform_wait_frame(&plat);
        const u64 waited = mivo_platform_clock_us();
        const double frac = mivo_platform_game_fraction();
        const u32 first = b->clock.tick + 1;
        const mivo_pad_history &h = b->ctx.pad[b->human & 1];
        mivo_draw_pass(a, l.get(), frames);
        // A beat shown by the picture of a stalled iteration, or of the one after it (whose
        // ticks the stall made), is counted apart from the figures of a steady loop.
        const bool stalled = i % STALL_EVERY >= STALL_EVERY - 2;
        if (i % STALL_EVERY == STALL_EVERY - 2) SDL_Delay(STALL_MS);
        // The end of tick k's game frame on the pacing clock (the last counted frame ended
        // `frac` frames before the wait returned).
        auto frame_end = [&](u32 k) {
            return (double)waited - frac * period_us - (double)(first + (u32)frames - 1 - k) * period_us;
        };
        if (frames > 0 && b->clock.phase != beat_seen) {
            beat_seen = b->clock.phase;
            // The clock takes a beat on its next even tick (the rules step every second tick):
            // the flash is due from there.
            const u32 beat_tick = mivo_beat_time(&b->clock, b->clock.phase - 1);
            beat_at = (u64)frame_end(beat_tick + (beat_tick & 1));
            flash_pending = 1;
            if (!stalled) out->to_wait.push_back(((double)waited - (double)beat_at) / 1000.0);
        }
        // The press judged by this pass: the tick at which CROSS rose.
        if (pressed_at && frames > 0) {
            for (int j = 0; j < frames; j++) {
                const int at = ((h.cursor - (frames - 1) + j) % MIVO_PAD_RING_LEN + MIVO_PAD_RING_LEN) % MIVO_PAD_RING_LEN;
                if (!(h.ring[at].rise & MIVO_PSX_CROSS)) continue;
                out->judged.push_back((double)(waited - pressed_at) / 1000.0);
                out->late.push_back((frame_end(first + (u32)j) - (double)pressed_at) / 1000.0);
                pressed_at = 0;
                break;
            }
        }
        // A press not judged within a second is lost (counted apart).
        if (pressed_at && mivo_platform_clock_us() - pressed_at > 1000000) pressed_at = 0, out->lost++;
        // A press at a moment inside this iteration: the button goes down and up on the pad.
        if (!pressed_at && i % PRESS_EVERY == 0 && mivo_platform_controller_count(&plat) > 0 &&
            b->phase == MIVO_PHASE_PLAY) {
            std::this_thread::sleep_for(std::chrono::microseconds(rng() % 4000));
            pressed_at = mivo_platform_clock_us();
            SDL_SetJoystickVirtualButton(pad, SDL_GAMEPAD_BUTTON_SOUTH, true);
            SDL_UpdateJoysticks();
            SDL_SetJoystickVirtualButton(pad, SDL_GAMEPAD_BUTTON_SOUTH, false);
            SDL_UpdateJoysticks();
        }
        // The input step: the picture presented, the events pumped, the battle's presses queued.
        const bool drew = !a->held;
        mivo_pass_input in{};
        mivo_input_read(a, l.get(), &in, frames);
        mivo_input_battle(a);
        if (flash_pending && drew && beat_at) {
            (stalled ? out->shown_stalled : out->shown).push_back((double)(mivo_platform_clock_us() - beat_at) / 1000.0);
            flash_pending = 0;
        }
    }
    if (pad) SDL_CloseJoystick(pad);
    if (pad_id) SDL_DetachVirtualJoystick(pad_id);
    round.reset();
    mivo_platform_close(&plat);
    return ok;
}

void Latency(benchmark::State &state) {
    const int hz = (int)state.range(0);
    mivo_region_set(MIVO_REGION_NTSC_U);
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    if (!content_ready()) {
        state.SkipWithError("the engine's content did not load");
        return;
    }
    for (auto _ : state) {
        figures f;
        std::string why;
        if (!run(hz, &f, &why)) {
            state.SkipWithError(why.c_str());
            return;
        }
        state.counters["beat_to_shown_ms"] = mean(f.shown);
        state.counters["beat_to_shown_p50_ms"] = quantile(f.shown, 0.5);
        state.counters["beat_to_shown_p95_ms"] = quantile(f.shown, 0.95);
        state.counters["beat_to_shown_worst_ms"] = worst(f.shown);
        state.counters["picture_frame_ms"] = 1000.0 / hz;
        state.counters["press_to_judged_ms"] = mean(f.judged);
        state.counters["press_to_judged_worst_ms"] = worst(f.judged);
        state.counters["judged_late_ms"] = mean(f.late);
        state.counters["judged_late_least_ms"] = least(f.late);
        state.counters["judged_late_worst_ms"] = worst(f.late);
        state.counters["game_frame_ms"] = 1000.0 / mivo_region_vblank_hz();
        state.counters["beats"] = (double)f.shown.size();
        state.counters["presses"] = (double)f.judged.size();
        state.counters["presses_lost"] = f.lost;
        state.counters["after_stall_beat_to_shown_ms"] = mean(f.shown_stalled);
        state.counters["beat_to_its_wait_ms"] = mean(f.to_wait);
        state.counters["beat_to_its_wait_p50_ms"] = quantile(f.to_wait, 0.5);
        state.counters["beat_to_its_wait_worst_ms"] = worst(f.to_wait);
    }
}
BENCHMARK(Latency)->Arg(60)->Arg(144)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
