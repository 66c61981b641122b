// The pack writer's throughput (raw bytes per second, entries deflated) against the number of
// processors it may use: the process is confined to the first n processors while it writes, so
// the writer's pool (one thread per processor reported) shares n. Also a reader's gets of the
// finished pack. Data: 48 entries of 512 KiB, text-like and table records in turn.
#include "pack/pack.h"

#include "fixtures/corpus.h"

#include <benchmark/benchmark.h>

#include <sched.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

const std::vector<std::vector<u8>> &entries() {
    static const std::vector<std::vector<u8>> e = [] {
        std::vector<std::vector<u8>> v;
        for (u32 i = 0; i < 48; i++) v.push_back(i % 2 ? record_bytes(512 << 10, i) : text_bytes(512 << 10, i));
        return v;
    }();
    return e;
}

std::string pack_path() { return "/tmp/mivo-bench-" + std::to_string(getpid()) + ".mivopak"; }

bool write_pack(const std::string &path) {
    mivo_pack_writer *w = mivo_pack_writer_create(path.c_str());
    bool ok = w != nullptr;
    for (size_t i = 0; ok && i < entries().size(); i++) {
        std::string name = "file/" + std::to_string(i);
        ok = mivo_pack_writer_add(w, name.c_str(), MIVO_PACK_DATA, entries()[i].data(), entries()[i].size(), true);
    }
    return mivo_pack_writer_finish(w) && ok;
}

void BM_PackWriter(benchmark::State &state) {
    cpu_set_t all, some;
    sched_getaffinity(0, sizeof all, &all);
    CPU_ZERO(&some);
    int cpus = (int)state.range(0);
    for (int c = 0, taken = 0; c < CPU_SETSIZE && taken < cpus; c++)
        if (CPU_ISSET(c, &all)) CPU_SET(c, &some), taken++;
    if (CPU_COUNT(&some) < cpus) {
        state.SkipWithError("fewer processors");
        return;
    }
    sched_setaffinity(0, sizeof some, &some);
    std::string path = pack_path();
    size_t raw = 0;
    for (const std::vector<u8> &e : entries()) raw += e.size();
    for (auto _ : state)
        if (!write_pack(path)) state.SkipWithError("the pack was not written");
    sched_setaffinity(0, sizeof all, &all);
    remove(path.c_str());
    state.SetBytesProcessed((int64_t)(state.iterations() * raw));
}
BENCHMARK(BM_PackWriter)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PackGet(benchmark::State &state) {
    std::string path = pack_path();
    if (!write_pack(path)) {
        state.SkipWithError("the pack was not written");
        return;
    }
    mivo_pack *p = mivo_pack_open(path.c_str());
    size_t raw = 0;
    for (auto _ : state) {
        for (u32 i = 0; i < mivo_pack_count(p); i++) {
            size_t n = 0;
            u8 *d = mivo_pack_get(p, mivo_pack_name(p, i), &n);
            raw += n;
            mivo_free(d);
        }
    }
    mivo_pack_close(p);
    remove(path.c_str());
    state.SetBytesProcessed((int64_t)raw);
}
BENCHMARK(BM_PackGet)->Unit(benchmark::kMillisecond);

}  // namespace
