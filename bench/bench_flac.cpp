// FLAC against libFLAC level 5 on a set of synthetic signals standing for what the disc import
// meets (10 seconds of stereo at 44.1 kHz each): encode time and size, then decode time of
// both encoders' streams. Each pair runs turn about on the same data in one process; the
// counters give the speed ratio (ours_x_faster: the median rounds; best_x_faster: the fastest)
// and, for encoding, size_ratio (our bytes over libFLAC's; below 1 means ours is smaller).
#include "pack/flac.h"

#include <FLAC/stream_decoder.h>
#include <FLAC/stream_encoder.h>
#include "bench_ratio.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

namespace {

constexpr u32 RATE = 44100;
constexpr u32 FRAMES = RATE * 10;

using pcm_vec = std::vector<s16>;

s16 clip(double v) { return (s16)(v > 32767 ? 32767 : v < -32768 ? -32768 : lrint(v)); }

// Four-note chords with vibrato over a 55 Hz beat, under a per-beat envelope, with Gaussian
// noise of sigma 150 in each channel and the notes spread across the stereo field.
pcm_vec chords() {
    pcm_vec v((size_t)FRAMES * 2);
    std::mt19937 rng(1);
    std::normal_distribution<double> hiss(0, 150);
    const double notes[3][4] = {{220.0, 277.2, 329.6, 440.0}, {196.0, 246.9, 293.7, 392.0},
                                {174.6, 220.0, 261.6, 349.2}};
    double phase[4] = {};
    for (u32 i = 0; i < FRAMES; i++) {
        double t = (double)i / RATE, beat = fmod(t, 0.5);
        const double *chord = notes[(int)(t / 2) % 3];
        double env = (1 - exp(-beat * 80)) * exp(-beat * 2.5), l = 0, r = 0;
        for (int k = 0; k < 4; k++) {
            double f = chord[k] * (1 + 0.004 * sin(2 * M_PI * 5.5 * t + k));
            phase[k] += 2 * M_PI * f / RATE;
            double s = sin(phase[k]) + 0.35 * sin(2 * phase[k]) + 0.12 * sin(3 * phase[k]);
            l += s * (1.0 - 0.2 * k);
            r += s * (0.4 + 0.2 * k);
        }
        double bass = 1.2 * sin(2 * M_PI * 55 * t) * exp(-fmod(t, 0.25) * 8);
        v[2 * i] = clip(3000 * (env * l + bass) + hiss(rng));
        v[2 * i + 1] = clip(3000 * (env * r + bass) + hiss(rng));
    }
    return v;
}

// Broadband noise, gently low-passed, half shared between the channels, over a quiet tone.
pcm_vec noisy() {
    pcm_vec v((size_t)FRAMES * 2);
    std::mt19937 rng(2);
    std::normal_distribution<double> g(0, 3000);
    double a = 0, b = 0;
    for (u32 i = 0; i < FRAMES; i++) {
        double shared = g(rng), tone = 800 * sin(2 * M_PI * 440 * i / RATE);
        a = 0.6 * a + 0.4 * (shared + g(rng));
        b = 0.6 * b + 0.4 * (shared + g(rng));
        v[2 * i] = clip(a + tone);
        v[2 * i + 1] = clip(b + tone);
    }
    return v;
}

// Near silence: a fading tone of a few steps under triangular dither of one step.
pcm_vec hush() {
    pcm_vec v((size_t)FRAMES * 2);
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> d(-0.5, 0.5);
    for (u32 i = 0; i < FRAMES; i++) {
        double t = (double)i / RATE, tone = 4 * exp(-t * 0.3) * sin(2 * M_PI * 330 * t);
        v[2 * i] = clip(tone + d(rng) + d(rng));
        v[2 * i + 1] = clip(0.7 * tone + d(rng) + d(rng));
    }
    return v;
}

// Sharp transients: a drum hit (a click, then a fast-decaying noise burst and a falling tone)
// every 250 ms over a low hum.
pcm_vec hits() {
    pcm_vec v((size_t)FRAMES * 2);
    std::mt19937 rng(4);
    std::normal_distribution<double> g(0, 1);
    const u32 every = RATE / 4;
    for (u32 i = 0; i < FRAMES; i++) {
        u32 since = i % every;
        double t = (double)since / RATE, hum = 300 * sin(2 * M_PI * 60 * i / RATE);
        double burst = 14000 * exp(-t * 60) * g(rng);
        double body = 12000 * exp(-t * 18) * sin(2 * M_PI * (180 - 600 * t) * t);
        double click = since < 2 ? 25000 : 0;
        double pan = (i / every) % 2 ? 0.8 : 0.5;
        v[2 * i] = clip(hum + click + burst * pan + body);
        v[2 * i + 1] = clip(hum + click + burst * (1.3 - pan) + body * 0.9);
    }
    return v;
}

// Speech-like bands: a glottal pulse train of gliding pitch through three formant resonators,
// in syllables with pauses, nearly centred, with a little room noise.
pcm_vec speech() {
    pcm_vec v((size_t)FRAMES * 2);
    std::mt19937 rng(5);
    std::normal_distribution<double> g(0, 20);
    const double formants[3][2] = {{700, 110}, {1220, 120}, {2600, 160}};
    double y1[3] = {}, y2[3] = {}, pulse_phase = 0;
    for (u32 i = 0; i < FRAMES; i++) {
        double t = (double)i / RATE, syll = fmod(t, 0.3);
        bool voiced = fmod(t, 2.4) < 1.8 && syll < 0.22;
        double pitch = 120 + 40 * sin(2 * M_PI * 0.7 * t);
        pulse_phase += pitch / RATE;
        double src = 0;
        if (pulse_phase >= 1) {
            pulse_phase -= 1;
            src = voiced ? 6000 : 0;
        }
        double shift = 1 + 0.15 * sin(2 * M_PI * 3.3 * t), out = 0;
        for (int f = 0; f < 3; f++) {
            double fc = formants[f][0] * shift, bw = formants[f][1];
            double rr = exp(-M_PI * bw / RATE), c = 2 * rr * cos(2 * M_PI * fc / RATE);
            double y = src + c * y1[f] - rr * rr * y2[f];
            y2[f] = y1[f];
            y1[f] = y;
            out += y / (f + 1);
        }
        out *= 0.08;
        v[2 * i] = clip(out + g(rng));
        v[2 * i + 1] = clip(0.9 * out + g(rng));
    }
    return v;
}

// The chords folded to mono and carried on both channels.
pcm_vec mono() {
    pcm_vec v = chords();
    for (u32 i = 0; i < FRAMES; i++) v[2 * i + 1] = v[2 * i] = (s16)((v[2 * i] + v[2 * i + 1]) / 2);
    return v;
}

enum { CHORDS, NOISY, HUSH, HITS, SPEECH, MONO, SIGNALS };

const pcm_vec &signal(int which) {
    static const std::vector<pcm_vec> all = {chords(), noisy(), hush(), hits(), speech(), mono()};
    return all[(size_t)which];
}

FLAC__StreamEncoderWriteStatus enc_write(const FLAC__StreamEncoder *, const FLAC__byte buffer[],
                                         size_t bytes, uint32_t, uint32_t, void *user) {
    std::vector<u8> *out = (std::vector<u8> *)user;
    out->insert(out->end(), buffer, buffer + bytes);
    return FLAC__STREAM_ENCODER_WRITE_STATUS_OK;
}

// libFLAC at level 5 with its defaults otherwise, fed 4096 frames at a time.
std::vector<u8> libflac_encode(const pcm_vec &pcm) {
    std::vector<u8> out;
    out.reserve(pcm.size() * 2);
    FLAC__StreamEncoder *e = FLAC__stream_encoder_new();
    FLAC__stream_encoder_set_channels(e, 2);
    FLAC__stream_encoder_set_bits_per_sample(e, 16);
    FLAC__stream_encoder_set_sample_rate(e, RATE);
    FLAC__stream_encoder_set_compression_level(e, 5);
    FLAC__stream_encoder_set_total_samples_estimate(e, pcm.size() / 2);
    FLAC__stream_encoder_init_stream(e, enc_write, nullptr, nullptr, nullptr, &out);
    std::vector<FLAC__int32> chunk;
    const size_t step = 4096;
    for (size_t at = 0; at < pcm.size() / 2; at += step) {
        size_t n = std::min(step, pcm.size() / 2 - at);
        chunk.assign(pcm.begin() + (long)at * 2, pcm.begin() + (long)(at + n) * 2);
        FLAC__stream_encoder_process_interleaved(e, chunk.data(), (uint32_t)n);
    }
    FLAC__stream_encoder_finish(e);
    FLAC__stream_encoder_delete(e);
    return out;
}

std::vector<u8> mivo_encode(const pcm_vec &pcm) {
    size_t len = 0;
    u8 *p = mivo_flac_encode(pcm.data(), (u32)(pcm.size() / 2), 2, RATE, &len);
    std::vector<u8> v(p, p + len);
    mivo_free(p);
    return v;
}

struct mem_reader {
    const std::vector<u8> *data;
    size_t pos;
    pcm_vec pcm;
};

FLAC__StreamDecoderReadStatus dec_read(const FLAC__StreamDecoder *, FLAC__byte buffer[],
                                       size_t *bytes, void *user) {
    mem_reader *m = (mem_reader *)user;
    size_t n = std::min(*bytes, m->data->size() - m->pos);
    memcpy(buffer, m->data->data() + m->pos, n);
    m->pos += n;
    *bytes = n;
    return n ? FLAC__STREAM_DECODER_READ_STATUS_CONTINUE : FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM;
}

FLAC__StreamDecoderWriteStatus dec_write(const FLAC__StreamDecoder *, const FLAC__Frame *frame,
                                         const FLAC__int32 *const buffer[], void *user) {
    mem_reader *m = (mem_reader *)user;
    u32 n = frame->header.blocksize, ch = frame->header.channels;
    size_t at = m->pcm.size();
    m->pcm.resize(at + (size_t)n * ch);
    for (u32 i = 0; i < n; i++)
        for (u32 c = 0; c < ch; c++) m->pcm[at + (size_t)i * ch + c] = (s16)buffer[c][i];
    return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}

void dec_error(const FLAC__StreamDecoder *, FLAC__StreamDecoderErrorStatus, void *) {}

pcm_vec libflac_decode(const std::vector<u8> &data) {
    mem_reader m{&data, 0, {}};
    m.pcm.reserve(FRAMES * 2);
    FLAC__StreamDecoder *d = FLAC__stream_decoder_new();
    FLAC__stream_decoder_set_md5_checking(d, false);
    FLAC__stream_decoder_init_stream(d, dec_read, nullptr, nullptr, nullptr, nullptr, dec_write,
                                     nullptr, dec_error, &m);
    FLAC__stream_decoder_process_until_end_of_stream(d);
    FLAC__stream_decoder_finish(d);
    FLAC__stream_decoder_delete(d);
    return m.pcm;
}

// Both encoders' streams of one signal, made once before any clock starts and checked to
// decode (by libFLAC) to the signal.
struct streams {
    std::vector<u8> ours, level5;
    bool ok;
};

const streams &streams_of(int which) {
    static std::vector<streams> all(SIGNALS);
    streams &s = all[(size_t)which];
    if (s.ours.empty()) {
        s.ours = mivo_encode(signal(which));
        s.level5 = libflac_encode(signal(which));
        s.ok = libflac_decode(s.ours) == signal(which);
    }
    return s;
}

void BM_FlacEncode(benchmark::State &state, int which) {
    const pcm_vec &pcm = signal(which);
    const streams &st = streams_of(which);
    if (!st.ok) {
        state.SkipWithError("our stream does not decode to the signal");
        return;
    }
    turn_about(
        state,
        [&] {
            size_t len = 0;
            u8 *p = mivo_flac_encode(pcm.data(), FRAMES, 2, RATE, &len);
            benchmark::DoNotOptimize(p);
            mivo_free(p);
        },
        [&] { benchmark::DoNotOptimize(libflac_encode(pcm).size()); });
    state.counters["size_ratio"] = (double)st.ours.size() / (double)st.level5.size();
    state.counters["ours_kB"] = (double)st.ours.size() / 1000;
    state.counters["level5_kB"] = (double)st.level5.size() / 1000;
    state.SetBytesProcessed((s64)state.iterations() * FRAMES * 4);
}

// Our decoder against libFLAC's on one stream of the signal: libFLAC's own, or ours.
void BM_FlacDecode(benchmark::State &state, int which, bool of_level5) {
    const streams &st = streams_of(which);
    const std::vector<u8> &f = of_level5 ? st.level5 : st.ours;
    turn_about(
        state,
        [&] {
            mivo_flac_audio a;
            if (!mivo_flac_decode(f.data(), f.size(), &a)) state.SkipWithError("decode failed");
            mivo_free(a.pcm);
        },
        [&] { benchmark::DoNotOptimize(libflac_decode(f).size()); });
    state.SetBytesProcessed((s64)state.iterations() * FRAMES * 4);
}

BENCHMARK_CAPTURE(BM_FlacEncode, chords, CHORDS)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FlacEncode, noisy, NOISY)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FlacEncode, hush, HUSH)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FlacEncode, hits, HITS)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FlacEncode, speech, SPEECH)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FlacEncode, mono, MONO)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FlacDecode, chords_level5, CHORDS, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FlacDecode, chords_ours, CHORDS, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FlacDecode, noisy_level5, NOISY, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FlacDecode, noisy_ours, NOISY, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FlacDecode, hush_level5, HUSH, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FlacDecode, hush_ours, HUSH, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FlacDecode, hits_level5, HITS, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FlacDecode, hits_ours, HITS, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FlacDecode, speech_level5, SPEECH, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FlacDecode, speech_ours, SPEECH, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FlacDecode, mono_level5, MONO, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FlacDecode, mono_ours, MONO, false)->Unit(benchmark::kMillisecond);

}  // namespace
