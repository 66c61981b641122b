// chart_song.cpp -- the synthesised backing song: a few voices (plucked strings, detuned pads,
// filtered noise and a falling-pitch kick) mixed in float and saturated by tanh into 16 bits.
//
// Every voice is written from the chart's beat times in seconds, so the kicks land where the
// beat clock puts the beats. The noise generator is one state shared by every noise voice in
// the order they are written, which keeps the output reproducible. The song is written in bands
// of frames on the worker pool; a band needs the generator's state at its beats, which a first
// pass over the voices' lengths alone (no samples) finds, so every band's sums are exactly those
// of one pass over the whole song.
#include "battle/chart_song.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "util/pool.h"

namespace {

constexpr f64 TWO_PI = 6.283185307179586;

// The fixed four-bar progression (MIDI notes).
constexpr int CHORD[4][3] = {{57, 60, 64}, {53, 57, 60}, {55, 60, 64}, {55, 59, 62}};
constexpr int ROOT[4] = {45, 41, 48, 43};

constexpr u32 RNG_SEED = 2654435769u;  // the noise generator's first state
// Frames one job of the worker pool writes: enough that the voices it recomputes from their
// start (filters, the kick's phase) are a small share, small enough to spread over many cores.
constexpr s64 BAND_FRAMES = 1 << 15;

// The part of the song one job writes: frames lo..hi-1 of the whole buffer. Every voice is
// computed from its own start, whichever band it is written into, and the voices are added in
// the same order in every band, so each sample gets the same sum as if the song were written in
// one pass.
struct band {
    f32 *l, *r;
    s64 lo, hi;
    f64 rate;
};

f64 note_hz(int n) { return 440.0 * std::pow(2.0, (n - 69) / 12.0); }

// The span of a voice starting at t seconds lasting dur: its first index and its length (the
// voice's own u counts from its start, whatever part of it is written).
struct span {
    s64 start, count;
    // The voice's own indices that fall in the band: from..to-1.
    s64 from(const band &b) const { return std::max<s64>(b.lo - start, 0); }
    s64 to(const band &b) const { return std::clamp<s64>(b.hi - start, 0, count); }
};
span voice_span(const band &b, f64 t, f64 dur) {
    s64 start = (s64)(t * b.rate);
    s64 count = (s64)(dur * b.rate);
    return {start, count};
}

void pluck(const band &b, f64 t, f64 f, f64 dur, f64 tau, f64 amp, f64 pan) {
    span s = voice_span(b, t, dur);
    for (s64 i = s.from(b), end = s.to(b); i < end; i++) {
        f64 u = (f64)i / b.rate, a = TWO_PI * f * u;
        f64 v = std::exp(-u / tau) * amp *
                (std::sin(a) + std::exp(-u / (tau / 2)) * std::sin(3 * a) / 3 +
                 std::exp(-u / (tau / 4)) * std::sin(5 * a) / 6);
        if (u < 0.004) v *= u / 0.004;
        b.l[s.start + i] += (f32)(v * (1 - pan));
        b.r[s.start + i] += (f32)(v * (1 + pan));
    }
}

void pad(const band &b, f64 t, const int *notes, f64 dur, f64 amp) {
    span s = voice_span(b, t, dur);
    f64 f[3];
    for (int j = 0; j < 3; j++) f[j] = note_hz(notes[j]);
    for (s64 i = s.from(b), end = s.to(b); i < end; i++) {
        f64 u = (f64)i / b.rate, v = 0;
        for (f64 fj : f) v += std::sin(TWO_PI * fj * 1.003 * u) + std::sin(TWO_PI * fj * 0.997 * u);
        f64 x = std::min(u / 0.4, 1.0) * std::min((dur - u) / 0.4, 1.0) * amp * v / 6;
        b.l[s.start + i] += (f32)x;
        b.r[s.start + i] += (f32)x;
    }
}

constexpr u32 LCG_MUL = 1664525u, LCG_ADD = 1013904223u;

// The noise generator's state after `steps` more steps, by squaring the step's affine map.
u32 lcg_skip(u32 state, s64 steps) {
    u32 mul = 1, add = 0, m = LCG_MUL, c = LCG_ADD;
    for (u64 k = (u64)std::max<s64>(steps, 0); k; k >>= 1) {
        if (k & 1) mul *= m, add = add * m + c;
        c = c * m + c;
        m *= m;
    }
    return state * mul + add;
}

// The generator steps once per sample of the voice, also past the buffer's end, so a voice's
// noise does not depend on where the song is cut; `rng` is left after the voice's last step.
// The filter runs from the voice's start up to the band's last sample.
void noise(const band &b, u32 &rng, f64 t, f64 dur, f64 tau, f64 amp, f64 hp, f64 pan, int bursts) {
    span s = voice_span(b, t, dur);
    u32 state = rng;
    rng = lcg_skip(rng, s.count);
    f64 y = 0, prev = 0;
    for (s64 i = 0, from = s.from(b), end = s.to(b); i < end; i++) {
        state = state * LCG_MUL + LCG_ADD;
        f64 white = (f64)(state >> 8) * (1.0 / 8388608.0) - 1;
        y = (white + y - prev) * hp;
        prev = white;
        if (i < from) continue;
        f64 u = (f64)i / b.rate, env;
        if (bursts == 1) env = std::exp(-u / tau);
        else if (u < 0.03) env = std::exp(-std::fmod(u, 0.01) / 0.003);
        else env = std::exp(-(u - 0.03) / tau);
        f64 v = env * y * amp;
        b.l[s.start + i] += (f32)(v * (1 - pan));
        b.r[s.start + i] += (f32)(v * (1 + pan));
    }
}

void kick(const band &b, f64 t) {
    span s = voice_span(b, t, 0.32);
    s64 from = s.from(b), end = s.to(b);
    if (from >= end) return;
    f64 phase = 0;
    for (s64 i = 0; i < end; i++) {
        f64 u = (f64)i / b.rate;
        f64 v = 0.85 * std::sin(phase) * std::exp(-u / 0.09);
        if (u < 0.002) v *= u / 0.002;
        phase += (std::exp(-u / 0.035) * 105 + 45) * TWO_PI / b.rate;
        if (i < from) continue;
        b.l[s.start + i] += (f32)v;
        b.r[s.start + i] += (f32)v;
    }
}

struct song {
    f64 t0, beat;
    u32 beats;
    u32 *rng_at;  // the noise generator's state before each beat's voices
    f32 *l, *r;
    s16 *out;
    s64 n;
    f64 rate;
};

// The voices of beat k, in the order they are added.
void play_beat(const song &g, const band &b, u32 k, u32 &rng) {
    f64 t = g.t0 + k * g.beat, beat = g.beat;
    u32 bar = k / 4, in_bar = k % 4;
    f64 build = std::min(2.0 * k / g.beats, 1.0);
    const int *chord = CHORD[bar % 4];
    int root = ROOT[bar % 4];
    kick(b, t);
    if (k % 2 == 1) noise(b, rng, t, 0.25, 0.08, 0.3, 0.6, 0.1, 3);
    noise(b, rng, t + beat / 2, 0.06, 0.018, 0.16, 0.9, -0.3, 1);
    if (build > 0.4) {
        noise(b, rng, t + beat / 4, 0.04, 0.012, 0.07, 0.95, 0.3, 1);
        noise(b, rng, t + 3 * beat / 4, 0.04, 0.012, 0.07, 0.95, 0.3, 1);
    }
    pluck(b, t, note_hz(root - 12), 0.9 * beat, 0.22, 0.3, 0);
    pluck(b, t + beat / 2, note_hz(root), 0.45 * beat, 0.1, 0.18, 0);
    if (in_bar == 0) pad(b, t, chord, 4 * beat, 0.04 * build + 0.08);
    if (build >= 1) {
        static constexpr int ARP[4] = {0, 1, 2, 0};
        static constexpr f64 PAN[4] = {-0.4, 0.4, -0.4, 0.4};
        for (int q = 0; q < 4; q++)
            pluck(b, t + q * beat / 4, note_hz(chord[ARP[q]] + 12), beat / 4, 0.06, 0.07, PAN[q]);
    }
}

// The count-in and the lead-in pad, before the first beat; answers the generator's state after.
u32 play_intro(const song &g, const band &b) {
    u32 rng = RNG_SEED;
    for (int k = -4; k <= -1; k++)
        if (g.t0 + k * g.beat >= 0) noise(b, rng, g.t0 + k * g.beat, 0.05, 0.012, 0.35, 0.35, 0, 1);
    if (g.t0 > 0.5) pad(b, 0, CHORD[0], std::min(g.t0, 8.0), 0.1);
    return rng;
}

// Band i of the song: every voice that may reach it (a beat's voices end within four beats, a
// kick within 0.32 s; a beat and 10 ms of slack on either side cover rounding), then its output.
void play_band(void *ctx, int i) {
    const song &g = *static_cast<const song *>(ctx);
    band b{g.l, g.r, (s64)i * BAND_FRAMES, std::min<s64>(((s64)i + 1) * BAND_FRAMES, g.n), g.rate};
    play_intro(g, b);
    const f64 reach = std::max(4 * g.beat, 0.32) + g.beat + 0.01;
    const f64 first = std::floor(((f64)b.lo / g.rate - reach - g.t0) / g.beat);
    const f64 last = std::ceil(((f64)b.hi / g.rate + 0.01 - g.t0) / g.beat) + 1;
    const u32 k0 = first <= 0 ? 0 : first >= g.beats ? g.beats : (u32)first;
    const u32 k1 = last <= 0 ? 0 : last >= g.beats ? g.beats : (u32)last;
    for (u32 k = k0; k < k1; k++) {
        u32 rng = g.rng_at[k];
        play_beat(g, b, k, rng);
    }
    for (s64 j = b.lo; j < b.hi; j++) {
        g.out[2 * j] = (s16)std::lround(std::tanh(0.9 * g.l[j]) * (f64)MIVO_CHART_SONG_PEAK);
        g.out[2 * j + 1] = (s16)std::lround(std::tanh(0.9 * g.r[j]) * (f64)MIVO_CHART_SONG_PEAK);
    }
}

// The song's frame count, 0 for a refused chart. A mod's chart is outside input: more beats
// than ticks or an hour-long song is refused before anything is sized from it (the round then
// plays silent).
s64 song_frames(const mivo_chart_header *chart, f64 tick_hz, int rate) {
    if (!chart || chart->beats == 0 || chart->total_ticks < 1 || chart->beats > chart->total_ticks ||
        !(tick_hz > 0) || rate <= 0)
        return 0;
    f64 t0 = chart->start_tick / tick_hz;
    f64 beat = (f64)chart->total_ticks / chart->beats / tick_hz;
    f64 seconds = chart->beats * beat + t0 + (f64)MIVO_CHART_SONG_TAIL_SECONDS;
    if (!(seconds <= (f64)MIVO_CHART_SONG_MAX_SECONDS)) return 0;
    f64 nf = std::floor(seconds * rate);
    if (nf < 1 || nf > INT_MAX / 2) return 0;
    return (s64)nf;
}

s16 *make_song(const mivo_chart_header *chart, f64 tick_hz, int rate, s64 n) {
    f64 t0 = chart->start_tick / tick_hz;
    f64 beat = (f64)chart->total_ticks / chart->beats / tick_hz;
    const u32 beats = chart->beats;
    f32 *l = (f32 *)mivo_calloc((size_t)n, sizeof(f32));
    f32 *r = (f32 *)mivo_calloc((size_t)n, sizeof(f32));
    s16 *out = (s16 *)mivo_alloc((size_t)n * 2 * sizeof(s16));
    u32 *rng_at = (u32 *)mivo_alloc((size_t)beats * sizeof(u32));
    bool ok = l && r && out && rng_at;
    if (ok) {
        song g{t0, beat, beats, rng_at, l, r, out, n, (f64)rate};
        // The generator's state before each beat, from the voices' lengths alone.
        const band none{l, r, 0, 0, (f64)rate};
        u32 rng = play_intro(g, none);
        for (u32 k = 0; k < beats; k++) {
            rng_at[k] = rng;
            play_beat(g, none, k, rng);
        }
        const s64 bands = (n + BAND_FRAMES - 1) / BAND_FRAMES;
        mivo_pool *pool = bands > 1 ? mivo_pool_create(0) : nullptr;
        mivo_pool_run(pool, play_band, &g, (int)bands);
        mivo_pool_destroy(pool);
    }
    mivo_free(l);
    mivo_free(r);
    mivo_free(rng_at);
    if (!ok) {
        mivo_free(out);
        return nullptr;
    }
    return out;
}

// ---- Kept songs ---------------------------------------------------------------------------------
// A kept song's file: the 40-byte header (the magic, the version, the chart's start, length and
// beats, the sample rate, the frame count, the tick rate's bits, little-endian), then the
// frames' left and right samples as little-endian 16-bit words. A file is taken only when its
// header is the one this song would be written with and its length is exact; anything else
// (damaged, cut short, another version) is made again and written over.

constexpr u8 KEPT_MAGIC[8] = {'M', 'I', 'V', 'O', 'C', 'S', 'N', 'G'};
enum { KEPT_VERSION = 1, KEPT_HEADER = 40, KEPT_CHUNK = 4096 };

void kept_header(u8 *h, const mivo_chart_header *chart, f64 tick_hz, int rate, s64 n) {
    memcpy(h, KEPT_MAGIC, sizeof KEPT_MAGIC);
    wr32(h + 8, KEPT_VERSION);
    wr32(h + 12, chart->start_tick);
    wr32(h + 16, chart->total_ticks);
    wr32(h + 20, chart->beats);
    wr32(h + 24, (u32)rate);
    wr32(h + 28, (u32)n);
    wr64(h + 32, std::bit_cast<u64>(tick_hz));
}

s16 *kept_read(const char *path, const u8 *want, s64 n) {
    // Exactly the header and the song's frames, or the file is no cache of this song.
    char err[MIVO_PATH_MAX + 200];
    FILE *f = mivo_file_fopen(path, KEPT_HEADER + (u64)n * 4, nullptr, err, sizeof err);
    if (!f) {
        if (err[0]) mivo_log_at(MIVO_LOG_WARNING, "battle: the kept song is made again: %s\n", err);
        return nullptr;
    }
    u8 h[KEPT_HEADER];
    s16 *pcm = nullptr;
    if (fread(h, 1, sizeof h, f) == sizeof h && memcmp(h, want, sizeof h) == 0) {
        pcm = (s16 *)mivo_alloc((size_t)n * 4);
        if (pcm && (fread(pcm, 4, (size_t)n, f) != (size_t)n || fgetc(f) != EOF)) {
            mivo_free(pcm);
            pcm = nullptr;
        }
    }
    fclose(f);
    if (pcm && std::endian::native != std::endian::little)
        for (s64 i = 0; i < 2 * n; i++) pcm[i] = le16s((const u8 *)&pcm[i]);
    return pcm;
}

// A file that starts as a kept song does: a link to one may be written through.
bool kept_ours(const u8 *data, size_t size, const void *) {
    return size >= sizeof KEPT_MAGIC && memcmp(data, KEPT_MAGIC, sizeof KEPT_MAGIC) == 0;
}

// Written beside the file and renamed over it, so a reader never sees half a song. A link at
// the cache's name that leads to a file not a kept song is replaced, never written through.
void kept_write(const char *dir, const char *path, const u8 *header, const s16 *pcm, s64 n) {
    char tmp[PATH_MAX + MIVO_ATOMIC_TMP_EXTRA];
    if (!mivo_make_dirs(dir) || !mivo_release_foreign_link(path, kept_ours, nullptr, "a kept song")) return;
    FILE *f = mivo_atomic_open(path, tmp, sizeof tmp, "wb");
    if (!f) return;
    bool ok = fwrite(header, 1, KEPT_HEADER, f) == KEPT_HEADER;
    if (std::endian::native == std::endian::little) {
        ok = ok && fwrite(pcm, 4, (size_t)n, f) == (size_t)n;
    } else {
        u8 buf[KEPT_CHUNK * 2];
        for (s64 at = 0; ok && at < 2 * n; at += KEPT_CHUNK) {
            s64 count = std::min<s64>(KEPT_CHUNK, 2 * n - at);
            for (s64 i = 0; i < count; i++) wr16(buf + 2 * i, (u16)pcm[at + i]);
            ok = fwrite(buf, 2, (size_t)count, f) == (size_t)count;
        }
    }
    mivo_atomic_close(f, tmp, path, ok);
}

} // namespace

s16 *mivo_chart_song_make(const mivo_chart_header *chart, f64 tick_hz, int rate, int *frames) {
    if (frames) *frames = 0;
    const s64 n = frames ? song_frames(chart, tick_hz, rate) : 0;
    s16 *out = n ? make_song(chart, tick_hz, rate, n) : nullptr;
    if (out) *frames = (int)n;
    return out;
}

s16 *mivo_chart_song_kept(const char *dir, const mivo_chart_header *chart, f64 tick_hz, int rate, int *frames) {
    if (frames) *frames = 0;
    const s64 n = frames ? song_frames(chart, tick_hz, rate) : 0;
    if (!n) return nullptr;
    char path[MIVO_PATH_MAX];
    if (!dir || !*dir ||
        snprintf(path, sizeof path, "%schart-%u-%u-%u-%d-%016llx.pcm", dir, chart->start_tick, chart->total_ticks,
                 chart->beats, rate, (unsigned long long)std::bit_cast<u64>(tick_hz)) >= (int)sizeof path)
        return mivo_chart_song_make(chart, tick_hz, rate, frames);
    u8 header[KEPT_HEADER];
    kept_header(header, chart, tick_hz, rate, n);
    s16 *pcm = kept_read(path, header, n);
    if (!pcm) {
        pcm = make_song(chart, tick_hz, rate, n);
        if (pcm) kept_write(dir, path, header, pcm, n);
    }
    if (pcm) *frames = (int)n;
    return pcm;
}
