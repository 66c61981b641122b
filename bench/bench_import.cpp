// The import of a disc image (cue sheet and raw Mode 2 image, extracted into a tree and packed)
// against chdman's lossless CD image of the same cue sheet: throughput in MB of raw image per
// second with the process confined to n processors (both tools get n), and the sizes of the
// pack, the CHD and the raw image, reported as counters (pack_vs_raw, pack_vs_chd, speed_vs_chd).
//
// The disc: archives of textures and table records, a boot executable, plain BIN1 files,
// STR movies of the moving test scene with music, and the five XA files with eight channels of
// music each; about MIVO_BENCH_DISC_MB megabytes (650 unless set), three fifths of it music.
#include "import/disc_pack.h"

#include "fixtures/corpus.h"
#include "fixtures/disc_image.h"
#include "fixtures/oracle.h"
#include "fixtures/str_muxer.h"
#include "fixtures/console_files.h"
#include "fixtures/game_files.h"
#include "fixtures/temp_dir.h"
#include "game/region.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <sched.h>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// A channel's music: `pattern` encoded sectors repeated to `sectors` (the pattern is long
// enough that no compressor here sees the repeat).
std::vector<u8> tiled_payloads(u32 sectors, u32 pattern, u32 seed) {
    std::vector<s16> pcm = music_like((size_t)pattern * XA_STEREO_FRAMES, true, seed);
    std::vector<u8> one = xa_encode(pcm.data(), pcm.size() / 2, true);
    std::vector<u8> out;
    out.reserve((size_t)sectors * XA_PAYLOAD);
    while (out.size() < (size_t)sectors * XA_PAYLOAD)
        out.insert(out.end(), one.begin(), one.begin() + (long)std::min(one.size(), (size_t)sectors * XA_PAYLOAD - out.size()));
    return out;
}

struct bench_disc {
    temp_dir tmp;
    disc_image_files img;
    u64 raw_bytes = 0;
    std::string error;

    bench_disc() {
        const char *mb_env = getenv("MIVO_BENCH_DISC_MB");
        u64 mb = mb_env ? strtoull(mb_env, nullptr, 10) : 650;
        u64 total = mb << 20;
        std::string tree = tmp.file("tree");
        std::string cnf = system_cnf("DISC_100.01");
        write_file_bytes(tree + "/SYSTEM.CNF", std::vector<u8>(cnf.begin(), cnf.end()));
        write_file_bytes(tree + "/DISC_100.01", exe_image().build());
        // Archives: a twentieth, each of textures and table records.
        for (u32 a = 0; (u64)a * (256 << 10) < total / 20; a++) {
            std::vector<std::vector<u8>> entries;
            for (u32 e = 0; e < 8; e++) {
                std::vector<u16> colours(64 * 64);
                for (size_t i = 0; i < colours.size(); i++) colours[i] = (u16)((i * (a + 3) + e * 977) & 0x7FFF);
                entries.push_back(e % 2 ? record_bytes(24 << 10, a * 8 + e) : tim_file(tim_direct16(64, 64, colours)));
            }
            static const char *const DIRS[4] = {"DFS1", "PLAYER1E", "PLAYER2", "STAGEE"};
            write_file_bytes(tree + "/" + DIRS[a % 4] + "/A" + std::to_string(a) + ".DFS", dfs_file(entries));
        }
        std::vector<raw_disc_file> raw;
        // Music: three fifths.
        u32 per_channel = (u32)(total * 3 / 5 / 2352 / 40);
        static const char *const XA[5] = {"XA/RADEROD1.XA", "XA/DANCEXA2.XA", "XA/DANCEXA3.XA", "XA/DANCEXA4.XA",
                                          "XA/DANCEXA5.XA"};
        for (u32 f = 0; f < 5; f++) {
            std::vector<xa_channel> ch;
            for (u32 c = 0; c < 8; c++) ch.push_back({{true, 37800}, tiled_payloads(per_channel, 400, f * 8 + c + 1)});
            raw.push_back({XA[f], xa_interleave(ch, 8, 1, 0)});
        }
        // Movies: three tenths, in movies of differing quality.
        u64 movie_bytes = 0;
        for (int m = 0; movie_bytes < total * 3 / 10; m++) {
            std::vector<u8> s = str_mux(str_test_movie(320, 240, 150, 3 + m % 6));
            movie_bytes += s.size();
            raw.push_back({"STR/MOV" + std::to_string(m) + ".STR", std::move(s)});
        }
        // Plain files: a twentieth.
        for (u32 i = 0; (u64)i * (1 << 20) < total / 20; i++)
            write_file_bytes(tree + "/BIN1/TAB" + std::to_string(i) + ".BIN", record_bytes(1 << 20, i + 1));
        img = make_disc_images(tree, raw, tmp.path, "bench disc");
        error = img.error;
        std::error_code ec;
        raw_bytes = fs::file_size(img.bin, ec);
        fs::remove_all(tree, ec);
    }
};

bench_disc &disc() {
    static bench_disc *d = new bench_disc;
    return *d;
}

// Confines the process to the first n processors it may use; false when it has fewer.
bool confine(int n, cpu_set_t *all) {
    cpu_set_t some;
    sched_getaffinity(0, sizeof *all, all);
    CPU_ZERO(&some);
    for (int c = 0, taken = 0; c < CPU_SETSIZE && taken < n; c++)
        if (CPU_ISSET(c, all)) CPU_SET(c, &some), taken++;
    if (CPU_COUNT(&some) < n) return false;
    return sched_setaffinity(0, sizeof some, &some) == 0;
}

void BM_Import(benchmark::State &state) {
    bench_disc &d = disc();
    if (!d.error.empty()) {
        state.SkipWithError(d.error.c_str());
        return;
    }
    int cpus = (int)state.range(0);
    cpu_set_t all;
    if (!confine(cpus, &all)) {
        state.SkipWithError("fewer processors");
        return;
    }
    mivo_region_install_detector();
    std::string out = d.tmp.file("game.mivopak");
    std::string chd = d.tmp.file("disc.chd");
    double ours = 0, theirs = 0;
    u64 pack_size = 0, chd_size = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        mivo_disc_tree *t = nullptr;
        const char *folder = mivo_disc_resolve(d.img.cue.c_str(), out.c_str(), &t, nullptr);
        bool ok = folder && mivo_disc_pack(folder, out.c_str(), 0, nullptr, nullptr, nullptr) == 0;
        mivo_disc_tree_remove(t);
        auto t1 = std::chrono::steady_clock::now();
        if (!ok) {
            state.SkipWithError("the import failed");
            break;
        }
        ours += std::chrono::duration<double>(t1 - t0).count();
        pack_size = fs::file_size(out);
        state.PauseTiming();
        fs::remove(chd);
        auto c0 = std::chrono::steady_clock::now();
        oracle_result r = run_tool({"chdman", "createcd", "-np", std::to_string(cpus), "-i", d.img.cue, "-o", chd});
        auto c1 = std::chrono::steady_clock::now();
        if (r.ok) {
            theirs += std::chrono::duration<double>(c1 - c0).count();
            chd_size = fs::file_size(chd);
        }
        state.ResumeTiming();
    }
    sched_setaffinity(0, sizeof all, &all);
    double mb = (double)d.raw_bytes / (1 << 20);
    double n = (double)state.iterations();
    state.counters["image_MB"] = mb;
    state.counters["import_MBps"] = ours > 0 ? mb * n / ours : 0;
    state.counters["pack_vs_raw"] = (double)pack_size / (double)d.raw_bytes;
    if (chd_size) {
        state.counters["chdman_MBps"] = mb * n / theirs;
        state.counters["speed_vs_chd"] = theirs / ours;
        state.counters["pack_vs_chd"] = (double)pack_size / (double)chd_size;
    }
    state.SetBytesProcessed((int64_t)(n * (double)d.raw_bytes));
}
BENCHMARK(BM_Import)->Arg(2)->Arg(8)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
