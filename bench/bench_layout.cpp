// bench_layout.cpp -- layout key lookups after the first (the cache's steady state) against
// std::unordered_map<std::string, std::vector<s16>> holding the same keys, as a ratio; and the
// assembly of an option page of 60 rows with engine and mod extension files, in ms.
#include <benchmark/benchmark.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unordered_map>
#include <vector>

#include "bench_ratio.h"
#include "script/layout.h"
#include "script/mods.h"
#include "script/pages.h"

namespace {

constexpr int KEYS = 400;

void write(const std::string &path, const std::string &text) {
    FILE *f = fopen(path.c_str(), "wb");
    if (!f) return;
    fwrite(text.data(), 1, text.size(), f);
    fclose(f);
}

// An engine scripts folder with a layout file of KEYS keys in 20 sections and a page of 64 rows
// (60 rows: a base file with listed settings and rows, the engine's extension and one mod's).
const std::string &folder() {
    static std::string root = [] {
        char tmpl[] = "/tmp/bench_layout_XXXXXX";
        const char *d = mkdtemp(tmpl);
        std::string r = d ? d : "/tmp";
        for (const char *sub : {"/data", "/data/layout", "/data/menus", "/data/menus/extend", "/mods", "/mods/m",
                                "/mods/m/data", "/mods/m/data/menus", "/mods/m/data/menus/extend"})
            mkdir((r + sub).c_str(), 0777);
        std::string lay;
        for (int s = 0; s < 20; s++) {
            lay += "[sec" + std::to_string(s) + "]\n";
            for (int k = 0; k < KEYS / 20; k++) lay += "key" + std::to_string(k) + " = lt " + std::to_string(k) + " -8 0x10 12\n";
        }
        write(r + "/data/layout/intl.mvdt", lay);
        std::string page = "[menu]\ntitle = \"BENCH\"\nback = BACK\n[tab]\nlabel = Main\n[rows]\nheading = Listed\nrows =";
        for (int i = 0; i < 20; i++) page += " setting_" + std::to_string(i);
        page += "\n";
        for (int i = 0; i < 20; i++)
            page += "[row]\nlabel = \"Row " + std::to_string(i) + "\"\noption = opt" + std::to_string(i) +
                    "\nchoices = off on auto\nvisible = not two_pads\navailable = not all_unlocked\n";
        write(r + "/data/menus/bench.mvdt", page);
        std::string ext;
        for (int i = 0; i < 8; i++) ext += "[row]\nlabel = Ext\nrange = 0 100 5\noption = ext" + std::to_string(i) + "\n";
        write(r + "/data/menus/extend/bench.mvdt", ext);
        write(r + "/mods/m/mod.mvdt", "[mod]\nname = \"Bench Mod\"\n");
        write(r + "/mods/m/data/menus/extend/bench.mvdt", ext);
        setenv("MIVO_ENGINE_SCRIPTS", r.c_str(), 1);
        setenv("MIVO_MODS", (r + "/mods").c_str(), 1);
        mivo_modfiles_reset();
        return r;
    }();
    return root;
}

std::vector<std::string> names() {
    std::vector<std::string> n;
    for (int s = 0; s < 20; s++)
        for (int k = 0; k < KEYS / 20; k++) n.push_back("sec" + std::to_string(s) + ".key" + std::to_string(k));
    return n;
}

void BM_LayoutLookup(benchmark::State &state) {
    folder();
    std::vector<std::string> keys = names();
    for (const std::string &k : keys) mivo_lay(k.c_str(), nullptr);  // the first lookups fill the cache
    iteration_clock clock;
    long sum = 0;
    for (auto _ : state) {
        for (const std::string &k : keys) sum += mivo_layv(k.c_str())[1];
    }
    benchmark::DoNotOptimize(sum);
    keep_ours("lookup", clock.per_iteration(state));
    state.counters["ns_per_lookup"] = clock.per_iteration(state) * 1e9 / KEYS;
}
BENCHMARK(BM_LayoutLookup);

void BM_LayoutLookupUnorderedMap(benchmark::State &state) {
    std::vector<std::string> keys = names();
    std::unordered_map<std::string, std::vector<s16>> map;
    for (size_t i = 0; i < keys.size(); i++) map[keys[i]] = {(s16)i, -8, 16, 12};
    iteration_clock clock;
    long sum = 0;
    for (auto _ : state) {
        // The same work per lookup as a painter's: a name given as a C string.
        for (const std::string &k : keys) sum += map.find(k.c_str())->second[1];
    }
    benchmark::DoNotOptimize(sum);
    report_ratio(state, "lookup", clock.per_iteration(state));
    state.counters["ns_per_lookup"] = clock.per_iteration(state) * 1e9 / KEYS;
}
BENCHMARK(BM_LayoutLookupUnorderedMap);

void BM_PageAssembly(benchmark::State &state) {
    folder();
    static mivo_page_row rows[MIVO_PAGE_ROWS];
    mivo_page_ctx ctx{false};
    char title[40];
    int n = 0;
    for (auto _ : state) {
        n = mivo_script_page_rows("bench", &ctx, rows, title, sizeof title);
        benchmark::DoNotOptimize(rows);
    }
    state.counters["rows"] = n;
}
BENCHMARK(BM_PageAssembly)->Unit(benchmark::kMillisecond);

}  // namespace
