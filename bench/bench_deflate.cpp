// Deflate, inflate, CRC-32 and Adler-32 against zlib on the same data in one run, and inflate
// against libdeflate too (the fastest whole-buffer decompressor). Compare each of our
// benchmarks with its twins of the same data argument: bytes_per_second for speed (a twin's
// "ours_x_faster" gives the ratio of the one run), the "packed" counter for the compressed size
// (zlib at level 6, raw deflate).
// Data: 0 text-like lines, 1 binary table records, 2 random bytes; 1 MiB each (below the
// 2 MiB at which our deflate splits into parallel parts), and 8 MiB of text (argument 3) to
// show the parallel parts.
#include "pack/checksum.h"
#include "pack/deflate.h"
#include "pack/inflate.h"

#include "fixtures/corpus.h"

#include "bench_ratio.h"

#include <benchmark/benchmark.h>
#include <libdeflate.h>
#include <zlib.h>

#include <cstring>
#include <vector>

namespace {

const std::vector<u8> &data(int kind) {
    static const std::vector<u8> sets[4] = {text_bytes(1 << 20, 1), record_bytes(1 << 20, 2),
                                            random_bytes(1 << 20, 3), text_bytes(8 << 20, 4)};
    return sets[kind];
}

std::vector<u8> zlib_raw(const std::vector<u8> &d, int level) {
    z_stream z{};
    deflateInit2(&z, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    std::vector<u8> out(deflateBound(&z, d.size()));
    z.next_in = (Bytef *)d.data();
    z.avail_in = (uInt)d.size();
    z.next_out = out.data();
    z.avail_out = (uInt)out.size();
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// The stream both inflaters decode: zlib's level 6 of the data.
const std::vector<u8> &stream(int kind) {
    static std::vector<u8> s[4];
    if (s[kind].empty()) s[kind] = zlib_raw(data(kind), 6);
    return s[kind];
}

void BM_Deflate(benchmark::State &state) {
    const std::vector<u8> &d = data((int)state.range(0));
    size_t n = 0;
    iteration_clock clock;
    for (auto _ : state) {
        u8 *p = mivo_deflate(d.data(), d.size(), &n);
        benchmark::DoNotOptimize(p);
        mivo_free(p);
    }
    keep_ours("deflate/" + std::to_string(state.range(0)), clock.per_iteration(state));
    state.SetBytesProcessed((int64_t)(state.iterations() * d.size()));
    state.counters["packed"] = (double)n;
    state.counters["ratio"] = (double)n / (double)d.size();
}
BENCHMARK(BM_Deflate)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ZlibDeflate6(benchmark::State &state) {
    const std::vector<u8> &d = data((int)state.range(0));
    size_t n = 0;
    iteration_clock clock;
    for (auto _ : state) {
        std::vector<u8> out = zlib_raw(d, 6);
        n = out.size();
        benchmark::DoNotOptimize(out.data());
    }
    report_ratio(state, "deflate/" + std::to_string(state.range(0)), clock.per_iteration(state));
    state.SetBytesProcessed((int64_t)(state.iterations() * d.size()));
    state.counters["packed"] = (double)n;
    state.counters["ratio"] = (double)n / (double)d.size();
}
BENCHMARK(BM_ZlibDeflate6)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->UseRealTime();

// Our inflate of the stream into out, which it must fill.
void our_inflate(benchmark::State &state, const std::vector<u8> &s, std::vector<u8> &out) {
    size_t len = 0;
    if (!mivo_inflate(s.data(), s.size(), out.data(), out.size(), &len, nullptr) || len != out.size())
        state.SkipWithError("inflate failed");
    benchmark::DoNotOptimize(out.data());
}

void BM_Inflate(benchmark::State &state) {
    const std::vector<u8> &d = data((int)state.range(0));
    const std::vector<u8> &s = stream((int)state.range(0));
    std::vector<u8> out(d.size());
    iteration_clock clock;
    for (auto _ : state) our_inflate(state, s, out);
    keep_ours("inflate/" + std::to_string(state.range(0)), clock.per_iteration(state));
    state.SetBytesProcessed((int64_t)(state.iterations() * d.size()));
}
BENCHMARK(BM_Inflate)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

void BM_ZlibInflate(benchmark::State &state) {
    const std::vector<u8> &d = data((int)state.range(0));
    const std::vector<u8> &s = stream((int)state.range(0));
    std::vector<u8> out(d.size());
    iteration_clock clock;
    for (auto _ : state) {
        z_stream z{};
        inflateInit2(&z, -15);
        z.next_in = (Bytef *)s.data();
        z.avail_in = (uInt)s.size();
        z.next_out = out.data();
        z.avail_out = (uInt)out.size();
        if (inflate(&z, Z_FINISH) != Z_STREAM_END) state.SkipWithError("zlib inflate failed");
        inflateEnd(&z);
        benchmark::DoNotOptimize(out.data());
    }
    report_ratio(state, "inflate/" + std::to_string(state.range(0)), clock.per_iteration(state));
    state.SetBytesProcessed((int64_t)(state.iterations() * d.size()));
}
BENCHMARK(BM_ZlibInflate)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

// The stream through libdeflate's whole-buffer decompressor into out, which it must fill.
void libdeflate_inflate(benchmark::State &state, libdeflate_decompressor *z, const std::vector<u8> &s,
                        std::vector<u8> &out) {
    size_t len = 0;
    if (libdeflate_deflate_decompress(z, s.data(), s.size(), out.data(), out.size(), &len) != LIBDEFLATE_SUCCESS ||
        len != out.size())
        state.SkipWithError("libdeflate inflate failed");
    benchmark::DoNotOptimize(out.data());
}

// The same stream through libdeflate (its decompressor made once, as a caller decoding many
// buffers keeps it).
void BM_LibdeflateInflate(benchmark::State &state) {
    const std::vector<u8> &d = data((int)state.range(0));
    const std::vector<u8> &s = stream((int)state.range(0));
    std::vector<u8> out(d.size());
    libdeflate_decompressor *z = libdeflate_alloc_decompressor();
    iteration_clock clock;
    for (auto _ : state) libdeflate_inflate(state, z, s, out);
    report_ratio(state, "inflate/" + std::to_string(state.range(0)), clock.per_iteration(state));
    libdeflate_free_decompressor(z);
    state.SetBytesProcessed((int64_t)(state.iterations() * d.size()));
}
BENCHMARK(BM_LibdeflateInflate)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

// Ours and libdeflate turn about on the same stream (bench_ratio.h): the ratio of the medians.
void BM_InflateTurnAbout(benchmark::State &state) {
    const std::vector<u8> &d = data((int)state.range(0));
    const std::vector<u8> &s = stream((int)state.range(0));
    std::vector<u8> out(d.size());
    libdeflate_decompressor *z = libdeflate_alloc_decompressor();
    auto ours = [&] { our_inflate(state, s, out); };
    auto library = [&] { libdeflate_inflate(state, z, s, out); };
    turn_about(state, ours, library);
    libdeflate_free_decompressor(z);
}
BENCHMARK(BM_InflateTurnAbout)->DenseRange(0, 3)->Iterations(200)->Unit(benchmark::kMillisecond);

void BM_Crc32(benchmark::State &state) {
    const std::vector<u8> &d = data(2);
    u32 c = 0;
    for (auto _ : state) benchmark::DoNotOptimize(c = mivo_crc32(c, d.data(), d.size()));
    state.SetBytesProcessed((int64_t)(state.iterations() * d.size()));
}
BENCHMARK(BM_Crc32);

void BM_ZlibCrc32(benchmark::State &state) {
    const std::vector<u8> &d = data(2);
    uLong c = 0;
    for (auto _ : state) benchmark::DoNotOptimize(c = crc32(c, d.data(), (uInt)d.size()));
    state.SetBytesProcessed((int64_t)(state.iterations() * d.size()));
}
BENCHMARK(BM_ZlibCrc32);

void BM_Adler32(benchmark::State &state) {
    const std::vector<u8> &d = data(2);
    u32 a = 1;
    for (auto _ : state) benchmark::DoNotOptimize(a = mivo_adler32(a, d.data(), d.size()));
    state.SetBytesProcessed((int64_t)(state.iterations() * d.size()));
}
BENCHMARK(BM_Adler32);

void BM_ZlibAdler32(benchmark::State &state) {
    const std::vector<u8> &d = data(2);
    uLong a = 1;
    for (auto _ : state) benchmark::DoNotOptimize(a = adler32(a, d.data(), (uInt)d.size()));
    state.SetBytesProcessed((int64_t)(state.iterations() * d.size()));
}
BENCHMARK(BM_ZlibAdler32);

}  // namespace
