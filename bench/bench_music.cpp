// Song streaming and mixing: for every source of a 20-second XA song (the disc file read ahead,
// "XAC3", "XAC2", "XAC1" entries of a pack, a raw sector copy) the seconds of sound delivered per
// processor second of the whole process (read-ahead threads included): a multiple of real time ("x_realtime"); the same for a FLAC file played
// through the player against libFLAC decoding that file through its API; and the mixer's time
// for one 1024-frame buffer with 24 voices and a song, against SDL mixing 24 ready streams,
// with its share of the buffer's 23.2 ms ("pct_of_buffer"); and the first pull of a song prepared
// while its round loads (the mixer's first block, which fills the ring on the audio thread), with
// its share of that buffer ("pct_of_buffer").
#include "fixtures/temp_dir.h"
#include "fixtures/xa_encoder.h"
#include "format/assets.h"
#include "format/mixer.h"
#include "format/music.h"
#include "pack/flac.h"
#include "pack/song_entry.h"

#include <FLAC/stream_decoder.h>
#include <SDL3/SDL.h>
#include <benchmark/benchmark.h>

#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

using bytes = std::vector<u8>;
constexpr u32 SECTORS = 384;  // about 20 seconds of 37.8 kHz stereo

const mivo_xa_song one_song[1] = {{0, 0, 21}};

// The song's sectors, a disc folder holding them as an XA file, and one pack per entry form.
struct fixture {
    temp_dir tmp;
    bytes raw, iso, flac;
    std::vector<s16> pcm;
    fixture() {
        pcm = music_like((size_t)SECTORS * XA_STEREO_FRAMES, true, 11);
        std::vector<xa_channel> ch(1);
        ch[0].format = {true, 37800};
        ch[0].payloads = xa_encode(pcm.data(), pcm.size() / 2, true);
        bytes file = xa_interleave(ch, 8, 1, 0);
        for (size_t k = 0; k * CD_SECTOR < file.size() && raw.size() < (size_t)SECTORS * CD_SECTOR; k += 8)
            raw.insert(raw.end(), file.begin() + k * CD_SECTOR, file.begin() + (k + 1) * CD_SECTOR);
        for (size_t at = 0; at < raw.size(); at += CD_SECTOR)
            iso.insert(iso.end(), raw.begin() + at + 24, raw.begin() + at + 24 + 2048);
        std::filesystem::create_directories(tmp.file("disc/XA"));
        write_text(tmp.file("disc/XA/RADEROD1.XA"), std::string(file.begin(), file.end()));
        pack("xac3", "xa/song00.xac", entry(raw, true, true));
        pack("xac2", "xa/song00.xac", entry(raw, true, false));
        pack("xac1", "xa/song00.xac", entry(iso, false, false));
        pack("raw", "xa/song00.raw", raw);
        size_t size = 0;
        u8 *f = mivo_flac_encode(pcm.data(), (u32)(pcm.size() / 2), 2, 37800, &size);
        flac.assign(f, f + size);
        mivo_free(f);
        write_text(tmp.file("song.flac"), std::string(flac.begin(), flac.end()));
    }
    static bytes entry(const bytes &d, bool is_raw, bool coded) {
        size_t size = 0, ss = is_raw ? CD_SECTOR : 2048;
        u8 *e = mivo_music_song_entry(d.data(), (u32)(d.size() / ss), is_raw, coded, &size);
        bytes out(e, e + size);
        mivo_free(e);
        return out;
    }
    void pack(const char *name, const char *entry_name, const bytes &d) {
        mivo_pack_writer *w = mivo_pack_writer_create(tmp.file(std::string(name) + ".mivopak").c_str());
        mivo_pack_writer_add(w, entry_name, MIVO_PACK_DATA, d.data(), d.size(), false);
        mivo_pack_writer_finish(w);
    }
};

fixture &the_fixture() {
    static fixture f;
    return f;
}

// Processor seconds of the whole process (the read-ahead threads count) or of this thread.
double cpu_seconds(clockid_t which) {
    timespec t{};
    clock_gettime(which, &t);
    return (double)t.tv_sec + t.tv_nsec / 1e9;
}

// Audio seconds per processor second, so a loaded machine does not distort the figure.
void set_realtime(benchmark::State &state, u64 frames, double cpu) {
    state.counters["x_realtime"] = cpu > 0 ? (double)frames / 37800 / cpu : 0;
}

// Plays the song from its start and reads every frame; answers the frames.
u64 drain(mivo_music *m) {
    static s16 buf[4096 * 2];
    u64 n = 0;
    for (u32 got; (got = mivo_music_read(m, buf, 4096)) > 0;) n += got;
    return n;
}

void run_source(benchmark::State &state, const char *pack) {
    fixture &f = the_fixture();
    mivo_xa_set_songs(one_song, 1);
    mivo_assets *a = nullptr;
    mivo_music *m;
    if (pack) {
        a = mivo_assets_open_pack_file(f.tmp.file(std::string(pack) + ".mivopak").c_str());
        m = mivo_music_create_assets(a);
    } else {
        m = mivo_music_create(f.tmp.file("disc").c_str());
    }
    u64 frames = 0;
    double cpu = cpu_seconds(CLOCK_PROCESS_CPUTIME_ID);
    for (auto _ : state) {
        if (!mivo_music_play(m, 0)) {
            state.SkipWithError("the song does not play");
            break;
        }
        frames += drain(m);
    }
    set_realtime(state, frames, cpu_seconds(CLOCK_PROCESS_CPUTIME_ID) - cpu);
    mivo_music_destroy(m);
    mivo_assets_close(a);
    mivo_xa_set_songs(nullptr, -1);
}

void BM_MusicDiscFile(benchmark::State &state) { run_source(state, nullptr); }
void BM_MusicXac3(benchmark::State &state) { run_source(state, "xac3"); }
void BM_MusicXac2(benchmark::State &state) { run_source(state, "xac2"); }
void BM_MusicXac1(benchmark::State &state) { run_source(state, "xac1"); }
void BM_MusicRawCopy(benchmark::State &state) { run_source(state, "raw"); }

// A song prepared while its round loads (given 50 ms, far less than a load takes), then started:
// the wall time of the audio thread's first pull of one mixer block.
void run_first_pull(benchmark::State &state, const char *pack) {
    fixture &f = the_fixture();
    mivo_xa_set_songs(one_song, 1);
    mivo_assets *a = pack ? mivo_assets_open_pack_file(f.tmp.file(std::string(pack) + ".mivopak").c_str()) : nullptr;
    double total = 0;
    for (auto _ : state) {
        mivo_music *m = pack ? mivo_music_create_assets(a) : mivo_music_create(f.tmp.file("disc").c_str());
        if (!mivo_music_prepare(m, 0) || !mivo_music_play(m, 0)) {
            state.SkipWithError("the song does not play");
            mivo_music_destroy(m);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        static s16 block[MIVO_MIXER_MUSIC_BLOCK * 2];
        auto t0 = std::chrono::steady_clock::now();
        mivo_music_read(m, block, MIVO_MIXER_MUSIC_BLOCK);
        double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        state.SetIterationTime(secs);
        total += secs;
        mivo_music_destroy(m);
    }
    if (state.iterations()) state.counters["pct_of_buffer"] = total / (double)state.iterations() / (1024.0 / 44100) * 100;
    mivo_assets_close(a);
    mivo_xa_set_songs(nullptr, -1);
}

void BM_MusicFirstPullDiscFile(benchmark::State &state) { run_first_pull(state, nullptr); }
void BM_MusicFirstPullXac3(benchmark::State &state) { run_first_pull(state, "xac3"); }

void BM_MusicFlacFile(benchmark::State &state) {
    fixture &f = the_fixture();
    mivo_music *m = mivo_music_create("");
    std::string path = f.tmp.file("song.flac");
    u64 frames = 0;
    double cpu = cpu_seconds(CLOCK_PROCESS_CPUTIME_ID);
    for (auto _ : state) {
        mivo_music_play_file(m, path.c_str());
        frames += drain(m);
    }
    set_realtime(state, frames, cpu_seconds(CLOCK_PROCESS_CPUTIME_ID) - cpu);
    mivo_music_destroy(m);
}

struct flac_reader {
    const bytes *data;
    size_t pos = 0;
    std::vector<s16> pcm;
};

FLAC__StreamDecoderReadStatus flac_read(const FLAC__StreamDecoder *, FLAC__byte buffer[], size_t *n, void *user) {
    flac_reader *r = (flac_reader *)user;
    size_t left = r->data->size() - r->pos;
    if (!left) {
        *n = 0;
        return FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM;
    }
    if (*n > left) *n = left;
    memcpy(buffer, r->data->data() + r->pos, *n);
    r->pos += *n;
    return FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
}

FLAC__StreamDecoderWriteStatus flac_write(const FLAC__StreamDecoder *, const FLAC__Frame *frame,
                                          const FLAC__int32 *const buffer[], void *user) {
    flac_reader *r = (flac_reader *)user;
    for (u32 i = 0; i < frame->header.blocksize; i++)
        for (u32 c = 0; c < frame->header.channels; c++) r->pcm.push_back((s16)buffer[c][i]);
    return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}

void flac_error(const FLAC__StreamDecoder *, FLAC__StreamDecoderErrorStatus, void *) {}

// libFLAC decoding the same file from memory into interleaved samples: the reference.
void BM_LibflacFile(benchmark::State &state) {
    fixture &f = the_fixture();
    u64 frames = 0;
    double cpu = cpu_seconds(CLOCK_PROCESS_CPUTIME_ID);
    for (auto _ : state) {
        flac_reader r{&f.flac};
        r.pcm.reserve(f.pcm.size());
        FLAC__StreamDecoder *d = FLAC__stream_decoder_new();
        FLAC__stream_decoder_init_stream(d, flac_read, nullptr, nullptr, nullptr, nullptr, flac_write, nullptr,
                                         flac_error, &r);
        FLAC__stream_decoder_process_until_end_of_stream(d);
        FLAC__stream_decoder_delete(d);
        frames += r.pcm.size() / 2;
        benchmark::DoNotOptimize(r.pcm.data());
    }
    set_realtime(state, frames, cpu_seconds(CLOCK_PROCESS_CPUTIME_ID) - cpu);
}

// 24 voices (mono and stereo, looping, at 22,050, 44,100 and 11,025 Hz) and a song.
void BM_Mixer24Voices(benchmark::State &state) {
    std::vector<s16> tone = music_like(44100, true, 5);
    mivo_mixer m;
    mivo_mixer_init(&m, 0);
    for (int v = 0; v < MIVO_MIXER_VOICES; v++) {
        bool stereo = v % 3 == 0;
        u32 frames = stereo ? 22050 : 44100;
        s16 *clip = (s16 *)mivo_alloc(tone.size() * sizeof(s16));
        memcpy(clip, tone.data(), tone.size() * sizeof(s16));
        const u32 rates[] = {22050, 44100, 11025};
        mivo_free(mivo_mixer_play(&m, v, clip, frames, rates[v % 3], stereo, 0, 100, 90));
    }
    s16 *song = (s16 *)mivo_alloc((size_t)37800 * 60 * 4);
    for (size_t i = 0; i < (size_t)37800 * 60 * 2; i++) song[i] = tone[i % tone.size()];
    mivo_music *music = mivo_music_create("");
    mivo_music_play_pcm(music, song, 37800 * 60, 37800);
    mivo_mixer_set_music(&m, music);
    s16 out[1024 * 2];
    double start = cpu_seconds(CLOCK_THREAD_CPUTIME_ID);
    for (auto _ : state) {
        mivo_mixer_mix(&m, out, 1024);
        benchmark::DoNotOptimize(out);
    }
    double per = (cpu_seconds(CLOCK_THREAD_CPUTIME_ID) - start) / (double)state.iterations();
    state.counters["pct_of_buffer"] = per / (1024.0 / 44100) * 100;
    mivo_mixer_free(&m);
    mivo_music_destroy(music);
}

// SDL adding 24 ready 16-bit stereo streams into one buffer at a volume: the reference.
void BM_SdlMix24Streams(benchmark::State &state) {
    std::vector<s16> tone = music_like(44100, true, 5);
    std::vector<s16> out(1024 * 2);
    size_t at = 0;
    for (auto _ : state) {
        memset(out.data(), 0, out.size() * 2);
        for (int v = 0; v < MIVO_MIXER_VOICES; v++)
            SDL_MixAudio((Uint8 *)out.data(), (const Uint8 *)(tone.data() + (at + 2048 * v) % (tone.size() - 2048)),
                         SDL_AUDIO_S16LE, 4096, 0.75f);
        at = (at + 2048) % (tone.size() - 2048);
        benchmark::DoNotOptimize(out.data());
    }
}

}  // namespace

BENCHMARK(BM_MusicDiscFile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MusicXac3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MusicXac2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MusicXac1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MusicRawCopy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MusicFirstPullDiscFile)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MusicFirstPullXac3)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MusicFlacFile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibflacFile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Mixer24Voices)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SdlMix24Streams)->Unit(benchmark::kMicrosecond);
