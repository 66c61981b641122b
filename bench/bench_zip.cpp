// ZIP writing against an archive of the same entries deflated by zlib at level 6 (what the usual
// zip tool's default makes), written in the same record layout, in one run. Compare BM_ZipWrite
// with BM_ZlibZip6: time per archive, and the "bytes" counter for the archive's size.
#include "pack/checksum.h"
#include "pack/zip.h"

#include "fixtures/corpus.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <unistd.h>
#include <string>
#include <vector>

namespace {

struct entry {
    std::string name;
    std::vector<u8> data;
};

// A mod-like folder: scripts and data tables (text and records), a few packed assets (random),
// repetitive level data and small files.
const std::vector<entry> &mod() {
    static std::vector<entry> m = [] {
        std::vector<entry> e;
        for (int i = 0; i < 24; i++)
            e.push_back({"mod/scripts/s" + std::to_string(i) + ".lua", text_bytes(4000 + i * 900, (u32)i)});
        for (int i = 0; i < 8; i++)
            e.push_back({"mod/data/t" + std::to_string(i) + ".mvdt", record_bytes(60000, (u32)i)});
        for (int i = 0; i < 4; i++)
            e.push_back({"mod/art/p" + std::to_string(i) + ".png", random_bytes(150000, (u32)i)});
        for (int i = 0; i < 4; i++)
            e.push_back({"mod/stages/l" + std::to_string(i) + ".bin", repetitive_bytes(200000, (u32)i)});
        e.push_back({"mod/empty", {}});
        return e;
    }();
    return m;
}

const std::string &out_path() {
    static std::string p = "/tmp/bench_zip_" + std::to_string((unsigned long)getpid()) + ".zip";
    return p;
}

long file_size(const std::string &p) {
    FILE *f = fopen(p.c_str(), "rb");
    if (!f) return -1;
    fseek(f, 0, SEEK_END);
    long n = ftell(f);
    fclose(f);
    return n;
}

void BM_ZipWrite(benchmark::State &state) {
    for (auto _ : state) {
        mivo_zip_writer *z = mivo_zip_create(out_path().c_str());
        for (const entry &e : mod()) mivo_zip_add(z, e.name.c_str(), e.data.data(), e.data.size());
        if (!mivo_zip_finish(z)) state.SkipWithError("zip write failed");
    }
    state.counters["bytes"] = (double)file_size(out_path());
    remove(out_path().c_str());
}
BENCHMARK(BM_ZipWrite)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same records with zlib's raw deflate at level 6 (stored when that is not smaller).
void BM_ZlibZip6(benchmark::State &state) {
    for (auto _ : state) {
        FILE *f = fopen(out_path().c_str(), "wb");
        std::vector<u8> dir;
        u32 at = 0;
        for (const entry &e : mod()) {
            std::vector<u8> packed(deflateBound(nullptr, e.data.size()) + 64);
            z_stream s{};
            deflateInit2(&s, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
            s.next_in = const_cast<u8 *>(e.data.data());
            s.avail_in = (uInt)e.data.size();
            s.next_out = packed.data();
            s.avail_out = (uInt)packed.size();
            deflate(&s, Z_FINISH);
            size_t n = s.total_out;
            deflateEnd(&s);
            bool deflated = !e.data.empty() && n < e.data.size();
            const u8 *stored = deflated ? packed.data() : e.data.data();
            size_t stored_len = deflated ? n : e.data.size();
            u32 crc = (u32)crc32(0, e.data.data(), (uInt)e.data.size());
            u8 h[30] = {};
            wr32(h, 0x04034B50);
            wr16(h + 4, 20);
            wr16(h + 8, deflated ? 8 : 0);
            wr16(h + 12, 0x0021);
            wr32(h + 14, crc);
            wr32(h + 18, (u32)stored_len);
            wr32(h + 22, (u32)e.data.size());
            wr16(h + 26, (u16)e.name.size());
            fwrite(h, 1, 30, f);
            fwrite(e.name.data(), 1, e.name.size(), f);
            fwrite(stored, 1, stored_len, f);
            u8 r[46] = {};
            wr32(r, 0x02014B50);
            memcpy(r + 6, h + 4, 26);
            wr16(r + 4, 20);
            wr32(r + 42, at);
            dir.insert(dir.end(), r, r + 46);
            dir.insert(dir.end(), e.name.begin(), e.name.end());
            at += (u32)(30 + e.name.size() + stored_len);
        }
        fwrite(dir.data(), 1, dir.size(), f);
        u8 end[22] = {};
        wr32(end, 0x06054B50);
        wr16(end + 8, (u16)mod().size());
        wr16(end + 10, (u16)mod().size());
        wr32(end + 12, (u32)dir.size());
        wr32(end + 16, at);
        fwrite(end, 1, 22, f);
        fclose(f);
    }
    state.counters["bytes"] = (double)file_size(out_path());
    remove(out_path().c_str());
}
BENCHMARK(BM_ZlibZip6)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
