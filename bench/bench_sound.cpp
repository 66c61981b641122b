// Disc sound recoding on a music-like song of XA sectors: the size of an XAC3 entry against
// XAC2, against deflate of the raw sectors (ours and zlib's level 9) and against `xz -9` of
// them, CDS1 plus deflate against deflate alone, and the XAC coder's speed in sectors per second
// (real time for a 37.8 kHz stereo song is 75 sectors a second).
#include "fixtures/oracle.h"
#include "fixtures/xa_encoder.h"
#include "pack/cds.h"
#include "pack/deflate.h"
#include "pack/song_entry.h"
#include "pack/xac.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

using bytes = std::vector<u8>;
constexpr u32 SECTORS = 384;  // about 10 seconds of 37.8 kHz stereo

// The song's raw sectors, its sound stream and stereo flags, built once.
struct song {
    bytes raw, sound, stereo;
    u32 coded = 0;
    song() {
        std::vector<s16> pcm = music_like((size_t)SECTORS * XA_STEREO_FRAMES, true, 7);
        bytes payload = xa_encode(pcm.data(), pcm.size() / 2, true);
        raw.resize((size_t)SECTORS * CD_SECTOR);
        for (u32 i = 0; i < SECTORS; i++)
            xa_audio_sector(raw.data() + (size_t)i * CD_SECTOR, 8 * i, 1, 0,
                            xa_stream_format{true, 37800}, payload.data() + (size_t)i * XA_PAYLOAD);
        sound.resize((size_t)SECTORS * MIVO_CDS_SOUND);
        stereo.resize(SECTORS);
        size_t size = 0;
        mivo_free(mivo_cds_pack_sound(raw.data(), SECTORS, &size, sound.data(), stereo.data(),
                                      &coded));
    }
};

const song &the_song() {
    static song s;
    return s;
}

size_t deflated(const u8 *p, size_t n) {
    size_t len = 0;
    mivo_free(mivo_deflate(p, n, &len));
    return len;
}

size_t zlib9(const bytes &b) {
    uLongf len = compressBound((uLong)b.size());
    bytes out(len);
    return compress2(out.data(), &len, b.data(), (uLong)b.size(), 9) == Z_OK ? len : 0;
}

size_t entry_size(bool coded) {
    size_t size = 0;
    mivo_free(mivo_music_song_entry(the_song().raw.data(), SECTORS, true, coded, &size));
    return size;
}

// The size of `xz -9` of the bytes; 0 when xz cannot run.
size_t xz_size(const bytes &b) {
    oracle_result r = run_tool({"xz", "-9", "-c"}, b);
    return r.ok ? r.out.size() : 0;
}

void BM_SongSizes(benchmark::State &state) {
    const song &s = the_song();
    size_t xac3 = 0;
    for (auto _ : state) xac3 = entry_size(true);
    size_t raw = s.raw.size(), xac2 = entry_size(false), def = deflated(s.raw.data(), raw);
    size_t cds_len = 0;
    u8 *cds = mivo_cds_pack(s.raw.data(), SECTORS, &cds_len);
    size_t cds_def = deflated(cds, cds_len);
    mivo_free(cds);
    size_t xz = xz_size(s.raw), z9 = zlib9(s.raw);
    state.counters["raw_bytes"] = (double)raw;
    state.counters["xac3_bytes"] = (double)xac3;
    state.counters["xac3_per_xac2"] = (double)xac3 / (double)xac2;
    state.counters["xac3_per_deflate"] = (double)xac3 / (double)def;
    state.counters["xac3_per_zlib9"] = z9 ? (double)xac3 / (double)z9 : 0.0;
    state.counters["xac3_per_xz9"] = xz ? (double)xac3 / (double)xz : 0.0;
    state.counters["cds_deflate_per_deflate"] = (double)cds_def / (double)def;
    state.counters["deflate_per_raw"] = (double)def / (double)raw;
    state.SetItemsProcessed(state.iterations() * SECTORS);
}
BENCHMARK(BM_SongSizes)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_XacEncode(benchmark::State &state) {
    const song &s = the_song();
    size_t len = 0;
    for (auto _ : state) {
        u8 *p = mivo_xac_encode(s.sound.data(), s.coded, s.stereo.data(), nullptr, &len);
        benchmark::DoNotOptimize(p);
        mivo_free(p);
    }
    state.counters["bytes_per_sector"] = (double)len / s.coded;
    state.SetItemsProcessed(state.iterations() * s.coded);
}
BENCHMARK(BM_XacEncode)->Unit(benchmark::kMillisecond);

void BM_XacDecode(benchmark::State &state) {
    const song &s = the_song();
    size_t len = 0;
    u8 *coded = mivo_xac_encode(s.sound.data(), s.coded, s.stereo.data(), nullptr, &len);
    auto d = std::make_unique<mivo_xac_decoder>();
    bytes out(MIVO_XAC_SECTOR);
    for (auto _ : state) {
        mivo_xac_decode_begin(d.get(), coded, len, nullptr);
        for (u32 i = 0; i < s.coded; i++) mivo_xac_decode_sector(d.get(), s.stereo[i], out.data());
        benchmark::DoNotOptimize(out.data());
    }
    mivo_free(coded);
    state.counters["x_realtime"] = benchmark::Counter(
        (double)s.coded / 75.0, benchmark::Counter::kIsIterationInvariantRate);
    state.SetItemsProcessed(state.iterations() * s.coded);
}
BENCHMARK(BM_XacDecode)->Unit(benchmark::kMillisecond);

// Reading an XAC3 entry back whole: inflation, CDS1 rebuilding with checksums, XAC, CRC-32.
void BM_SongEntryRead(benchmark::State &state) {
    size_t size = 0;
    u8 *e = mivo_music_song_entry(the_song().raw.data(), SECTORS, true, true, &size);
    for (auto _ : state) {
        u32 n = 0, ss = 0;
        u8 *p = mivo_song_entry_read(e, size, &n, &ss);
        benchmark::DoNotOptimize(p);
        mivo_free(p);
    }
    mivo_free(e);
    state.SetItemsProcessed(state.iterations() * SECTORS);
}
BENCHMARK(BM_SongEntryRead)->Unit(benchmark::kMillisecond);

}  // namespace
