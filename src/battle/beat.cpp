// beat.cpp -- the beat clock.
//
// Beat times are u32 ticks and wrap as such. A tick may pass many beats at once (a chart with
// far more beats than ticks, or the first tick after a late start): the passed beats are found
// by bisection over stretches where the time cannot fall, never one by one, so a hostile chart
// costs a few dozen steps per tick.
#include "battle/beat.h"

#include <algorithm>
#include <cstring>

#include "game/region.h"

namespace {

// round(x / n) for n > 0, the clock's one rounding.
u64 rdiv(u64 x, u64 n) { return (x + n / 2) / n; }

// Ticks of 4 beats at the default tempo, integer and exact.
u32 default_ticks(u32 beats) { return mivo_region_is_ntsc() ? beats * 128u / 5u : beats * 64u / 3u; }
f64 default_bar_ticks() { return mivo_region_is_ntsc() ? 512.0 / 5.0 : 256.0 / 3.0; }

// Beat k of the chart's own span (k <= beats, beats > 0) before wrapping, plus `base`: never
// falls as k grows, so each wrap of 2^32 is one step up.
u64 unwrapped(const mivo_beat_clock *c, u32 k, u64 base) {
    return base + c->start_tick + rdiv((u64)k * c->total_ticks, c->beats);
}

// The first k in [lo, hi) whose time (u32 of unwrapped(k, base)) lies after tick, hi when none.
u32 first_late(const mivo_beat_clock *c, u32 lo, u32 hi, u64 base, u32 tick) {
    u32 k = lo;
    while (k < hi) {
        u64 u = unwrapped(c, k, base);
        u64 limit = ((u >> 32) << 32) + tick;   // the highest value of this wrap that is not late
        if (u > limit) return k;
        u32 a = k + 1, b = hi;                   // the first beyond limit, by bisection
        while (a < b) {
            u32 mid = a + (b - a) / 2;
            if (unwrapped(c, mid, base) > limit) b = mid; else a = mid + 1;
        }
        k = a;
    }
    return hi;
}

// The beat whose passing ends the bar due for a confirm: the threshold, or the chart's last
// beat when that comes first, which ends the shorter last bar of a chart whose beats are not
// whole bars (without it that bar is never confirmed and the song never ends).
u32 due_beat(const mivo_beat_clock *c) {
    if (!c->loop && c->beats && c->threshold > c->beats && c->threshold - c->beats < 4) return c->beats;
    return c->threshold;
}

}  // namespace

// ---- Beat clock ---------------------------------------------------------------------------

void mivo_beat_start(mivo_beat_clock *c, u32 beats) {
    if (!c) return;
    *c = {};
    c->beats = beats ? beats : 4;
    c->total_ticks = default_ticks(c->beats);
    c->threshold = 4;
}

void mivo_beat_start_stage(mivo_beat_clock *c, const mivo_chart_header *chart) {
    if (!c) return;
    *c = {};
    c->threshold = 4;
    if (chart) {
        c->start_tick = chart->start_tick;
        c->total_ticks = chart->total_ticks;
        c->beats = chart->beats;
    } else {
        c->beats = 4;
        c->total_ticks = default_ticks(4);
    }
}

u32 mivo_beat_time(const mivo_beat_clock *c, u32 k) {
    if (!c) return 0;
    if (!c->beats) return c->tick;
    if (c->loop && k >= c->loop) return mivo_beat_time(c, k % c->loop) + (k / c->loop) * mivo_beat_loop_ticks(c);
    if (k <= c->beats) return (u32)unwrapped(c, k, 0);
    if ((u64)k <= (u64)c->beats + MIVO_BEAT_TABLE_TAIL)
        return mivo_beat_time(c, c->beats) + (k - c->beats) * (mivo_beat_time(c, 1) - mivo_beat_time(c, 0));
    return 0;
}

void mivo_beat_set_loop(mivo_beat_clock *c, bool on) {
    if (!c) return;
    c->loop = on ? c->beats / 4 * 4 : 0;
    if (c->loop && !mivo_beat_loop_ticks(c)) c->loop = 0;
}

u32 mivo_beat_loop_ticks(const mivo_beat_clock *c) {
    if (!c || !c->loop || !c->beats) return 0;
    return (u32)rdiv((u64)c->loop * c->total_ticks, c->beats);
}

bool mivo_beat_tick(mivo_beat_clock *c) {
    if (!c) return false;
    c->gate = false;
    c->tick++;
    if (c->tick & 1) return false;
    u32 old = c->phase, beat = c->phase;
    if (c->beats) {
        if (c->loop) {
            // Pass by pass: inside one the times are the first pass's, shifted.
            u32 lt = mivo_beat_loop_ticks(c);
            for (;;) {
                u32 n = beat / c->loop, j = beat % c->loop;
                u32 e = first_late(c, j, c->loop, (u32)(n * lt), c->tick);
                beat = n * c->loop + e;
                if (e < c->loop) break;
            }
        } else if (beat < c->beats) {
            beat = first_late(c, beat, c->beats, 0, c->tick);
        }
    }
    c->phase = beat;
    const bool ends_bar = beat % 4 == 0 || (!c->loop && beat == c->beats);
    if (ends_bar && beat >= due_beat(c)) {
        u32 elapsed = beat ? c->tick - mivo_beat_time(c, beat - 1) : c->tick;
        if (elapsed >= MIVO_CONFIRM_DELAY_TICKS) {
            c->gate = true;
            c->threshold = beat + 4;
        }
    }
    return beat / 4 != old / 4;
}

u32 mivo_beat_bar(const mivo_beat_clock *c) { return c ? c->phase / 4 : 0; }
u32 mivo_beat_in_bar(const mivo_beat_clock *c) { return c ? c->phase % 4 : 0; }

u32 mivo_beat_sub_tick(const mivo_beat_clock *c) {
    if (!c) return 0;
    return c->phase ? c->tick - mivo_beat_time(c, c->phase - 1) : c->tick;
}

u32 mivo_beat_next_confirm(const mivo_beat_clock *c) {
    if (!c || !c->threshold) return 0;
    return (mivo_beat_time(c, due_beat(c) - 1) + 6) & ~1u;
}

bool mivo_beat_confirm(const mivo_beat_clock *c) { return c && c->gate; }

f64 mivo_beat_bar_seconds(void) { return default_bar_ticks() / mivo_region_vblank_hz(); }

f64 mivo_beat_bar_seconds_of(const mivo_beat_clock *c) {
    if (!c || !c->beats) return mivo_beat_bar_seconds();
    return (f64)c->total_ticks * 4.0 / c->beats / mivo_region_vblank_hz();
}
