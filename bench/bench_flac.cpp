// FLAC against libFLAC on the same 20 seconds of synthetic stereo music: encode time and size
// against libFLAC's level 5, decode time against libFLAC on streams of both encoders.
// The "bytes" counter is the encoded size, so the size ratio reads off the same run.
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
constexpr u32 FRAMES = RATE * 20;

// Chords of decaying plucked harmonics over a bass line, with a little noise and stereo spread.
const std::vector<s16> &music() {
    static std::vector<s16> pcm = [] {
        std::vector<s16> v((size_t)FRAMES * 2);
        std::mt19937 rng(1);
        std::normal_distribution<double> hiss(0, 40);
        const double notes[] = {220.0, 277.2, 329.6, 440.0, 246.9, 311.1, 370.0, 493.9};
        for (u32 i = 0; i < FRAMES; i++) {
            double t = (double)i / RATE, beat = fmod(t, 0.5), l = 0, r = 0;
            int chord = (int)(t / 2) % 2;
            for (int k = 0; k < 4; k++) {
                double f = notes[chord * 4 + k], env = exp(-beat * (3 + k));
                double s = env * (sin(2 * M_PI * f * t) + 0.3 * sin(4 * M_PI * f * t));
                l += s * (1.0 - 0.2 * k);
                r += s * (0.4 + 0.2 * k);
            }
            double bass = 0.8 * sin(2 * M_PI * 55 * t) * exp(-fmod(t, 1.0));
            v[2 * i] = (s16)(3500 * (l + bass) + hiss(rng));
            v[2 * i + 1] = (s16)(3500 * (r + bass) + hiss(rng));
        }
        return v;
    }();
    return pcm;
}

FLAC__StreamEncoderWriteStatus enc_write(const FLAC__StreamEncoder *, const FLAC__byte buffer[],
                                         size_t bytes, uint32_t, uint32_t, void *user) {
    std::vector<u8> *out = (std::vector<u8> *)user;
    out->insert(out->end(), buffer, buffer + bytes);
    return FLAC__STREAM_ENCODER_WRITE_STATUS_OK;
}

std::vector<u8> libflac_encode(const std::vector<s16> &pcm, int level) {
    std::vector<u8> out;
    FLAC__StreamEncoder *e = FLAC__stream_encoder_new();
    FLAC__stream_encoder_set_channels(e, 2);
    FLAC__stream_encoder_set_bits_per_sample(e, 16);
    FLAC__stream_encoder_set_sample_rate(e, RATE);
    FLAC__stream_encoder_set_compression_level(e, (uint32_t)level);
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

struct mem_reader {
    const std::vector<u8> *data;
    size_t pos;
    std::vector<s16> pcm;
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

size_t libflac_decode(const std::vector<u8> &data) {
    mem_reader m{&data, 0, {}};
    m.pcm.reserve(FRAMES * 2);
    FLAC__StreamDecoder *d = FLAC__stream_decoder_new();
    FLAC__stream_decoder_set_md5_checking(d, false);
    FLAC__stream_decoder_init_stream(d, dec_read, nullptr, nullptr, nullptr, nullptr, dec_write,
                                     nullptr, dec_error, &m);
    FLAC__stream_decoder_process_until_end_of_stream(d);
    FLAC__stream_decoder_finish(d);
    FLAC__stream_decoder_delete(d);
    return m.pcm.size();
}

const std::vector<u8> &ours() {
    static std::vector<u8> f = [] {
        size_t len = 0;
        u8 *p = mivo_flac_encode(music().data(), FRAMES, 2, RATE, &len);
        std::vector<u8> v(p, p + len);
        mivo_free(p);
        return v;
    }();
    return f;
}

const std::vector<u8> &theirs() {
    static std::vector<u8> f = libflac_encode(music(), 5);
    return f;
}

void BM_FlacEncode_Mivo(benchmark::State &state) {
    size_t len = 0;
    const std::vector<s16> &pcm = music();  // made once, before the clock starts
    iteration_clock clock;
    for (auto _ : state) {
        u8 *p = mivo_flac_encode(pcm.data(), FRAMES, 2, RATE, &len);
        benchmark::DoNotOptimize(p);
        mivo_free(p);
    }
    keep_ours("encode", clock.per_iteration(state));
    state.counters["bytes"] = (double)len;
    state.SetBytesProcessed((s64)state.iterations() * FRAMES * 4);
}
BENCHMARK(BM_FlacEncode_Mivo)->Unit(benchmark::kMillisecond);

void BM_FlacEncode_LibFLAC5(benchmark::State &state) {
    size_t len = 0;
    const std::vector<s16> &pcm = music();
    iteration_clock clock;
    for (auto _ : state) len = libflac_encode(pcm, 5).size();
    report_ratio(state, "encode", clock.per_iteration(state));
    state.counters["bytes"] = (double)len;
    state.SetBytesProcessed((s64)state.iterations() * FRAMES * 4);
}
BENCHMARK(BM_FlacEncode_LibFLAC5)->Unit(benchmark::kMillisecond);

void decode_mivo(benchmark::State &state, const std::vector<u8> &f, const char *key) {
    iteration_clock clock;
    for (auto _ : state) {
        mivo_flac_audio a;
        if (!mivo_flac_decode(f.data(), f.size(), &a)) state.SkipWithError("decode failed");
        mivo_free(a.pcm);
    }
    keep_ours(key, clock.per_iteration(state));
    state.SetBytesProcessed((s64)state.iterations() * FRAMES * 4);
}

void decode_libflac(benchmark::State &state, const std::vector<u8> &f, const char *key) {
    iteration_clock clock;
    for (auto _ : state)
        if (libflac_decode(f) != FRAMES * 2) state.SkipWithError("decode failed");
    report_ratio(state, key, clock.per_iteration(state));
    state.SetBytesProcessed((s64)state.iterations() * FRAMES * 4);
}

void BM_FlacDecodeLevel5_Mivo(benchmark::State &state) { decode_mivo(state, theirs(), "level5"); }
void BM_FlacDecodeLevel5_LibFLAC(benchmark::State &state) { decode_libflac(state, theirs(), "level5"); }
void BM_FlacDecodeOurs_Mivo(benchmark::State &state) { decode_mivo(state, ours(), "ours"); }
void BM_FlacDecodeOurs_LibFLAC(benchmark::State &state) { decode_libflac(state, ours(), "ours"); }
BENCHMARK(BM_FlacDecodeLevel5_Mivo)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FlacDecodeLevel5_LibFLAC)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FlacDecodeOurs_Mivo)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FlacDecodeOurs_LibFLAC)->Unit(benchmark::kMillisecond);

}  // namespace
