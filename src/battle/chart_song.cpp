// chart_song.cpp -- the synthesised backing song: a few voices (plucked strings, detuned pads,
// filtered noise and a falling-pitch kick) mixed in float and saturated by tanh into 16 bits.
//
// Every voice is written from the chart's beat times in seconds, so the kicks land where the
// beat clock puts the beats. The noise generator is one state shared by every noise voice in
// the order they are written, which keeps the output reproducible.
#include "battle/chart_song.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace {

constexpr f64 TWO_PI = 6.283185307179586;

// The fixed four-bar progression (MIDI notes).
constexpr int CHORD[4][3] = {{57, 60, 64}, {53, 57, 60}, {55, 60, 64}, {55, 59, 62}};
constexpr int ROOT[4] = {45, 41, 48, 43};

struct mixbuf {
    f32 *l, *r;
    s64 n;
    f64 rate;
    u32 rng;
};

f64 note_hz(int n) { return 440.0 * std::pow(2.0, (n - 69) / 12.0); }

// The span of a voice starting at t seconds lasting dur: its first index and its length, cut at
// the buffer's end (the voice's own u still counts from its start).
struct span {
    s64 start, count;
};
span voice_span(const mixbuf &m, f64 t, f64 dur) {
    s64 start = (s64)(t * m.rate);
    s64 count = (s64)(dur * m.rate);
    return {start, count};
}

void pluck(mixbuf &m, f64 t, f64 f, f64 dur, f64 tau, f64 amp, f64 pan) {
    span s = voice_span(m, t, dur);
    for (s64 i = 0; i < s.count && s.start + i < m.n; i++) {
        if (s.start + i < 0) continue;
        f64 u = (f64)i / m.rate, a = TWO_PI * f * u;
        f64 v = std::exp(-u / tau) * amp *
                (std::sin(a) + std::exp(-u / (tau / 2)) * std::sin(3 * a) / 3 +
                 std::exp(-u / (tau / 4)) * std::sin(5 * a) / 6);
        if (u < 0.004) v *= u / 0.004;
        m.l[s.start + i] += (f32)(v * (1 - pan));
        m.r[s.start + i] += (f32)(v * (1 + pan));
    }
}

void pad(mixbuf &m, f64 t, const int *notes, f64 dur, f64 amp) {
    span s = voice_span(m, t, dur);
    f64 f[3];
    for (int j = 0; j < 3; j++) f[j] = note_hz(notes[j]);
    for (s64 i = 0; i < s.count && s.start + i < m.n; i++) {
        if (s.start + i < 0) continue;
        f64 u = (f64)i / m.rate, v = 0;
        for (f64 fj : f) v += std::sin(TWO_PI * fj * 1.003 * u) + std::sin(TWO_PI * fj * 0.997 * u);
        f64 x = std::min(u / 0.4, 1.0) * std::min((dur - u) / 0.4, 1.0) * amp * v / 6;
        m.l[s.start + i] += (f32)x;
        m.r[s.start + i] += (f32)x;
    }
}

// The generator steps once per sample of the voice, also past the buffer's end, so a voice's
// noise does not depend on where the song is cut.
void noise(mixbuf &m, f64 t, f64 dur, f64 tau, f64 amp, f64 hp, f64 pan, int bursts) {
    span s = voice_span(m, t, dur);
    f64 y = 0, prev = 0;
    for (s64 i = 0; i < s.count; i++) {
        m.rng = m.rng * 1664525u + 1013904223u;
        f64 white = (f64)(m.rng >> 8) * (1.0 / 8388608.0) - 1;
        y = (white + y - prev) * hp;
        prev = white;
        s64 at = s.start + i;
        if (at < 0 || at >= m.n) continue;
        f64 u = (f64)i / m.rate, env;
        if (bursts == 1) env = std::exp(-u / tau);
        else if (u < 0.03) env = std::exp(-std::fmod(u, 0.01) / 0.003);
        else env = std::exp(-(u - 0.03) / tau);
        f64 v = env * y * amp;
        m.l[at] += (f32)(v * (1 - pan));
        m.r[at] += (f32)(v * (1 + pan));
    }
}

void kick(mixbuf &m, f64 t) {
    span s = voice_span(m, t, 0.32);
    f64 phase = 0;
    for (s64 i = 0; i < s.count && s.start + i < m.n; i++) {
        f64 u = (f64)i / m.rate;
        f64 v = 0.85 * std::sin(phase) * std::exp(-u / 0.09);
        if (u < 0.002) v *= u / 0.002;
        phase += (std::exp(-u / 0.035) * 105 + 45) * TWO_PI / m.rate;
        if (s.start + i < 0) continue;
        m.l[s.start + i] += (f32)v;
        m.r[s.start + i] += (f32)v;
    }
}

} // namespace

s16 *mivo_chart_song_make(const mivo_chart_header *chart, f64 tick_hz, int rate, int *frames) {
    if (frames) *frames = 0;
    // A mod's chart is outside input: more beats than ticks or an hour-long song is refused
    // before anything is sized from it (the round then plays silent).
    if (!chart || !frames || chart->beats == 0 || chart->total_ticks < 1 || chart->beats > chart->total_ticks ||
        !(tick_hz > 0) || rate <= 0)
        return nullptr;
    f64 t0 = chart->start_tick / tick_hz;
    f64 beat = (f64)chart->total_ticks / chart->beats / tick_hz;
    f64 seconds = chart->beats * beat + t0 + (f64)MIVO_CHART_SONG_TAIL_SECONDS;
    if (!(seconds <= (f64)MIVO_CHART_SONG_MAX_SECONDS)) return nullptr;
    f64 nf = std::floor(seconds * rate);
    if (nf < 1 || nf > INT_MAX / 2) return nullptr;
    s64 n = (s64)nf;

    f32 *l = (f32 *)mivo_calloc((size_t)n, sizeof(f32));
    f32 *r = (f32 *)mivo_calloc((size_t)n, sizeof(f32));
    s16 *out = (s16 *)mivo_alloc((size_t)n * 2 * sizeof(s16));
    if (!l || !r || !out) {
        mivo_free(l);
        mivo_free(r);
        mivo_free(out);
        return nullptr;
    }
    mixbuf m{l, r, n, (f64)rate, 2654435769u};

    for (int k = -4; k <= -1; k++)
        if (t0 + k * beat >= 0) noise(m, t0 + k * beat, 0.05, 0.012, 0.35, 0.35, 0, 1);
    if (t0 > 0.5) pad(m, 0, CHORD[0], std::min(t0, 8.0), 0.1);
    u32 beats = chart->beats;
    for (u32 k = 0; k < beats; k++) {
        f64 t = t0 + k * beat;
        u32 bar = k / 4, in_bar = k % 4;
        f64 build = std::min(2.0 * k / beats, 1.0);
        const int *chord = CHORD[bar % 4];
        int root = ROOT[bar % 4];
        kick(m, t);
        if (k % 2 == 1) noise(m, t, 0.25, 0.08, 0.3, 0.6, 0.1, 3);
        noise(m, t + beat / 2, 0.06, 0.018, 0.16, 0.9, -0.3, 1);
        if (build > 0.4) {
            noise(m, t + beat / 4, 0.04, 0.012, 0.07, 0.95, 0.3, 1);
            noise(m, t + 3 * beat / 4, 0.04, 0.012, 0.07, 0.95, 0.3, 1);
        }
        pluck(m, t, note_hz(root - 12), 0.9 * beat, 0.22, 0.3, 0);
        pluck(m, t + beat / 2, note_hz(root), 0.45 * beat, 0.1, 0.18, 0);
        if (in_bar == 0) pad(m, t, chord, 4 * beat, 0.04 * build + 0.08);
        if (build >= 1) {
            static constexpr int ARP[4] = {0, 1, 2, 0};
            static constexpr f64 PAN[4] = {-0.4, 0.4, -0.4, 0.4};
            for (int q = 0; q < 4; q++)
                pluck(m, t + q * beat / 4, note_hz(chord[ARP[q]] + 12), beat / 4, 0.06, 0.07, PAN[q]);
        }
    }

    for (s64 i = 0; i < n; i++) {
        out[2 * i] = (s16)std::lround(std::tanh(0.9 * l[i]) * (f64)MIVO_CHART_SONG_PEAK);
        out[2 * i + 1] = (s16)std::lround(std::tanh(0.9 * r[i]) * (f64)MIVO_CHART_SONG_PEAK);
    }
    mivo_free(l);
    mivo_free(r);
    *frames = (int)n;
    return out;
}
