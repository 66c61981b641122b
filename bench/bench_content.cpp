// Mods and the content directory: 16 zipped mods scanned cold (every zip unpacked) against the
// `unzip` tool unpacking the same zips, the same scan with every stamp in place, and the
// content unpack from a pack against a plain copy of the same files. Compare the pairs by
// "ours_x_faster"; the unpack's "bytes_per_second" is its MB/s.
#include "pack/pack.h"
#include "pack/zip.h"
#include "format/assets.h"
#include "script/content_pipeline.h"
#include "script/mods.h"

#include "fixtures/corpus.h"
#include "bench_ratio.h"

#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// The name is a relative path with forward slashes, used as a zip entry, below content/ in the
// pack and below a directory on disk.
struct file {
    std::string name;
    std::vector<u8> data;
};

// The process id keeps two runs at the same time out of each other's files. All the benchmarks
// here work below this one directory.
std::string base() {
    static std::string b = "/tmp/bench_content_" + std::to_string((unsigned long)getpid());
    return b;
}

// One mod: a description, scripts, data tables and a few pictures (about 400 KB).
std::vector<file> mod_files(u32 seed) {
    std::vector<file> f;
    // The order cycles through 0, 1 and 2, so the 16 mods share three values; mod 5 gets 2.
    std::string d = "[mod]\nname = \"m" + std::to_string(seed) + "\"\norder = " + std::to_string(seed % 3) + "\n";
    f.push_back({"mod.mvdt", std::vector<u8>(d.begin(), d.end())});
    for (u32 i = 0; i < 12; i++) f.push_back({"scripts/s" + std::to_string(i) + ".lua", text_bytes(6000, seed * 31 + i)});
    for (u32 i = 0; i < 6; i++) f.push_back({"data/t" + std::to_string(i) + ".mvdt", record_bytes(30000, seed * 17 + i)});
    // Random bytes hardly compress, much like the already compressed data of a real PNG.
    for (u32 i = 0; i < 3; i++) f.push_back({"textures/A.DFS/00" + std::to_string(i) + ".png", random_bytes(40000, seed + i)});
    return f;
}

// The first call writes the zips and also points the mod code at them, so the scan benchmarks call
// this even where they ignore the list.
const std::vector<std::string> &zips() {
    static std::vector<std::string> z = [] {
        std::vector<std::string> out;
        // mkdir makes one level at a time, so the base comes before mods/. A directory that
        // already exists does no harm.
        mkdir(base().c_str(), 0777);
        mkdir((base() + "/mods").c_str(), 0777);
        for (u32 m = 0; m < 16; m++) {
            std::string path = base() + "/mods/mod" + std::to_string(m) + ".zip";
            mivo_zip_writer *w = mivo_zip_create(path.c_str());
            for (const file &f : mod_files(m)) mivo_zip_add(w, f.name.c_str(), f.data.data(), f.data.size());
            mivo_zip_finish(w);
            out.push_back(path);
        }
        setenv("MIVO_MODS", (base() + "/mods").c_str(), 1);
        mivo_modfiles_set_dirs("", (base() + "/data/").c_str());
        return out;
    }();
    return z;
}

void BM_ModsScanCold(benchmark::State &state) {
    zips();
    iteration_clock clock;
    for (auto _ : state) {
        // Removes what the last pass unpacked, stamps included; without this, only the first pass
        // would be cold.
        mivo_remove_tree((base() + "/data").c_str());
        mivo_modfiles_reset();
        // Asking for the count after a reset is what makes the scan happen, and 16 is the number
        // of zips written.
        if (mivo_modfiles_count() != 16) state.SkipWithError("not 16 mods");
    }
    keep_ours("scan", clock.per_iteration(state));
}

void BM_UnzipTool(benchmark::State &state) {
    const std::vector<std::string> &z = zips();
    iteration_clock clock;
    for (auto _ : state) {
        // Clearing the old output is timed here as it is in the cold scan, so both sides pay for
        // it.
        mivo_remove_tree((base() + "/unzip").c_str());
        mkdir((base() + "/unzip").c_str(), 0777);
        for (size_t i = 0; i < z.size(); i++) {
            // Each zip gets its own directory because the mods share entry names. With -o unzip
            // never stops to ask about overwriting. The time includes starting a shell and the
            // tool for each zip.
            std::string cmd = "unzip -qq -o " + z[i] + " -d " + base() + "/unzip/m" + std::to_string(i);
            if (system(cmd.c_str()) != 0) state.SkipWithError("unzip failed");
        }
    }
    report_ratio(state, "scan", clock.per_iteration(state));
}

void BM_ModsScanStamped(benchmark::State &state) {
    zips();
    mivo_modfiles_reset();
    // An untimed scan first, so the files and stamps are in place even when this benchmark is run
    // alone. The loop then resets only the state in memory.
    mivo_modfiles_count();
    for (auto _ : state) {
        mivo_modfiles_reset();
        benchmark::DoNotOptimize(mivo_modfiles_count());
    }
}

// A content directory's worth of files: 300 files, about 12 MB.
const std::vector<file> &content() {
    static std::vector<file> c = [] {
        std::vector<file> out;
        std::string v = "[content]\nversion = 97\n";
        out.push_back({"version.mvdt", std::vector<u8>(v.begin(), v.end())});
        // Odd numbers go to stages/ and even ones to dancers/: s1, d2, s3 and so on. 300 tables of
        // 40,000 bytes make the 12 MB.
        for (u32 i = 0; i < 300; i++)
            out.push_back({(i % 2 ? "stages/s" : "dancers/d") + std::to_string(i) + ".mvdt", record_bytes(40000, i)});
        return out;
    }();
    return c;
}

size_t content_bytes() {
    size_t n = 0;
    for (const file &f : content()) n += f.data.size();
    return n;
}

void BM_ContentUnpack(benchmark::State &state) {
    std::string pack = base() + "/content.pack";
    // Needed when this benchmark runs alone, since zips() has then not made the directory.
    mkdir(base().c_str(), 0777);
    mivo_pack_writer *w = mivo_pack_writer_create(pack.c_str());
    for (const file &f : content())
        mivo_pack_writer_add(w, ("content/" + f.name).c_str(), 0, f.data.data(), f.data.size(), true);
    // The pack has to be finished before it is opened for reading. Building it stays outside the
    // timed part.
    mivo_pack_writer_finish(w);
    mivo_assets *a = mivo_assets_open_pack_file(pack.c_str());
    std::string dir = base() + "/unpacked";
    iteration_clock clock;
    for (auto _ : state)
        if (!mivo_content_unpack(a, dir.c_str(), false)) state.SkipWithError("unpack failed");
    keep_ours("unpack", clock.per_iteration(state));
    state.SetBytesProcessed((int64_t)(state.iterations() * content_bytes()));
    mivo_assets_close(a);
}

void BM_PlainCopy(benchmark::State &state) {
    std::string src = base() + "/source", dst = base() + "/copied";
    // The source is written anew on each call, because the end of the previous call removed it.
    // The clock starts only afterwards.
    for (const file &f : content()) {
        std::string p = src + "/" + f.name;
        mivo_make_parents(p.c_str());
        FILE *o = fopen(p.c_str(), "wb");
        fwrite(f.data.data(), 1, f.data.size(), o);
        fclose(o);
    }
    std::vector<u8> buf;
    iteration_clock clock;
    for (auto _ : state) {
        for (const file &f : content()) {
            std::string from = src + "/" + f.name, to = dst + "/" + f.name;
            FILE *i = fopen(from.c_str(), "rb");
            buf.resize(f.data.size());
            size_t n = fread(buf.data(), 1, buf.size(), i);
            fclose(i);
            mivo_make_parents(to.c_str());
            FILE *o = fopen(to.c_str(), "wb");
            // Writes the number of bytes actually read, not the size expected.
            fwrite(buf.data(), 1, n, o);
            fclose(o);
        }
    }
    state.SetBytesProcessed((int64_t)(state.iterations() * content_bytes()));
    report_ratio(state, "unpack", clock.per_iteration(state));
    // Removes the whole base directory, the zips included. zips() would not write them again, so
    // no benchmark that needs them may run after this one.
    mivo_remove_tree(base().c_str());
}

}  // namespace

// Benchmarks run in the order registered here: each of ours comes before the twin that reports a
// ratio to it, and the plain copy stays last because it deletes the files.
BENCHMARK(BM_ModsScanCold)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UnzipTool)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ModsScanStamped)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ContentUnpack)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainCopy)->Unit(benchmark::kMillisecond);
