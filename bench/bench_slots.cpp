// Save slots and translations: the once-a-second change test of the slot set against hashing
// the same bytes with zlib's crc32, an autosave with its commits to disk (p50 and p99 latency as
// counters) against a plain write, commit and rename of the same files, a six-slot load against
// plain reads of the same files, and translation lookups (hit, miss, a full table) against
// std::unordered_map on the same keys. Compare the pairs by "ours_x_faster". A save on storage
// whose commits take 200 ms: the main thread's longest stand when the save is begun on the set's
// writer, against the save made at once.
#include "saves/save.h"
#include "saves/slot_internal.h"
#include "saves/slots.h"
#include "text/translate.h"
#include "format/lang.h"

#include "bench_ratio.h"
#include "settings/settings_access.h"
#include "settings/settings_file.h"

#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace {

std::string base() {
    static std::string b = [] {
        std::string d = "/tmp/bench_slots_" + std::to_string((unsigned long)getpid());
        mkdir(d.c_str(), 0777);
        return d;
    }();
    return b;
}

// A folder with all six slots used and saved.
std::string six_slot_folder() {
    static std::string dir = [] {
        std::string d = base() + "/six";
        mivo_slots *s = mivo_slots_create();
        mivo_slots_load(s, d.c_str());
        for (int i = 0; i < MIVO_SLOT_COUNT; i++) {
            mivo_slots_select(s, i);
            s->slots[i].progress.songs_played = 10 + i;
            mivo_slots_autosave(s);
        }
        mivo_slots_destroy(s);
        return d;
    }();
    return dir;
}

void BM_SlotsChanged(benchmark::State &state) {
    mivo_slots *s = mivo_slots_create();
    mivo_slots_load(s, six_slot_folder().c_str());
    iteration_clock clock;
    for (auto _ : state) benchmark::DoNotOptimize(mivo_slots_changed(s));
    keep_ours("changed", clock.per_iteration(state));
    mivo_slots_destroy(s);
}
BENCHMARK(BM_SlotsChanged);

// The bytes the change test hashes (settings text, record, keys), through zlib's crc32.
void BM_SlotsChangedZlibCrc(benchmark::State &state) {
    mivo_slots *s = mivo_slots_create();
    mivo_slots_load(s, six_slot_folder().c_str());
    std::string settings = base() + "/settings_copy.txt";
    mivo_settings_save(s->settings, settings.c_str());
    blob b{};
    blob_read_file(&b, settings.c_str());
    std::vector<u8> bytes(b.data, b.data + b.size);
    blob_free(&b);
    u8 record[MIVO_SAVE_PAYLOAD_SIZE];
    slot_pack(mivo_slots_current(s), record);
    bytes.insert(bytes.end(), record, record + sizeof record);
    bytes.resize(bytes.size() + 192);
    iteration_clock clock;
    for (auto _ : state) benchmark::DoNotOptimize(crc32(0, bytes.data(), (uInt)bytes.size()));
    report_ratio(state, "changed", clock.per_iteration(state));
    mivo_slots_destroy(s);
}
BENCHMARK(BM_SlotsChangedZlibCrc);

void set_percentiles(benchmark::State &state, std::vector<double> &us) {
    if (us.empty()) return;
    std::sort(us.begin(), us.end());
    state.counters["p50_us"] = us[us.size() / 2];
    state.counters["p99_us"] = us[std::min(us.size() - 1, us.size() * 99 / 100)];
}

void BM_Autosave(benchmark::State &state) {
    std::string d = base() + "/autosave";
    mivo_slots *s = mivo_slots_create();
    mivo_slots_load(s, d.c_str());
    mivo_slots_select(s, 0);
    std::vector<double> us;
    iteration_clock clock;
    for (auto _ : state) {
        s->slots[0].progress.songs_played++;
        auto t0 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(mivo_slots_autosave(s));
        us.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
    }
    keep_ours("autosave", clock.per_iteration(state));
    set_percentiles(state, us);
    mivo_slots_destroy(s);
}
BENCHMARK(BM_Autosave)->Iterations(200)->UseRealTime();

// The same files (settings, record and keys twice, last) written, committed and renamed with
// plain libc calls.
void BM_AutosavePlainLibc(benchmark::State &state) {
    std::string d = base() + "/plain";
    mkdir(d.c_str(), 0777);
    std::vector<u8> settings(840, 'x'), record(264, 1), keys(192, 2);
    auto put = [&](const std::string &name, const std::vector<u8> &bytes) {
        std::string path = d + "/" + name, tmp = path + ".tmp";
        FILE *f = fopen(tmp.c_str(), "wb");
        fwrite(bytes.data(), 1, bytes.size(), f);
        fflush(f);
        fsync(fileno(f));
        fclose(f);
        rename(tmp.c_str(), path.c_str());
    };
    std::vector<double> us;
    iteration_clock clock;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        put("settings.txt", settings);
        put("slot0.bin", record);
        put("slot0.bin.keys", keys);
        put("slot0.bin.autosave", record);
        put("slot0.bin.autosave.keys", keys);
        put("last", {'0', '\n'});
        us.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
    }
    report_ratio(state, "autosave", clock.per_iteration(state));
    set_percentiles(state, us);
}
BENCHMARK(BM_AutosavePlainLibc)->Iterations(200)->UseRealTime();

// Slow storage: each durable write's commit takes `ms` (a cheap USB stick, a busy share), and
// the commits are counted.
struct slow_commits {
    int ms;
    std::atomic<int> commits{0};
    static int answer(void *user, mivo_file_call call, const char *) {
        slow_commits *c = (slow_commits *)user;
        if (call != MIVO_FILE_CALL_SYNC) return 0;
        c->commits++;
        std::this_thread::sleep_for(std::chrono::milliseconds(c->ms));
        return 0;
    }
    explicit slow_commits(int m) : ms(m) { mivo_file_fault_set(answer, this); }
    ~slow_commits() { mivo_file_fault_set(nullptr, nullptr); }
};

// A set of its own in folder `name` with slot 1 current.
mivo_slots *slow_set(const char *name) {
    mivo_slots *s = mivo_slots_create();
    mivo_slots_load(s, (base() + "/" + name).c_str());
    mivo_slots_select(s, 0);
    return s;
}

// What a round's end changes: the progress, and a setting (the difficulty) now and then.
void round_end(mivo_slots *s, int n) {
    s->slots[0].progress.songs_played++;
    mivo_settings_set_difficulty(s->settings, n % 3);
}

double ms_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

// A round's end on storage whose commits take 200 ms: the progress and a setting changed, the
// save begun, and the frames that follow asking once each 5 ms whether it is done. The main
// thread's longest stand per save (the begin, or the collect that takes the outcome in) against
// the writer's whole time; "writer_x_stand" is how many times longer the writer works than the
// main thread stands (goal: the stand under a frame, 16.7 ms).
void BM_SaveBegunSlowCommits(benchmark::State &state) {
    mivo_slots *s = slow_set("slow");
    slow_commits slow(200);
    double stand_ms = 0, writer_ms = 0;
    int saves = 0;
    for (auto _ : state) {
        round_end(s, saves);
        auto t0 = std::chrono::steady_clock::now();
        mivo_slots_autosave_begin(s);
        stand_ms = std::max(stand_ms, ms_since(t0));
        bool ok = false;
        for (;;) {
            auto c0 = std::chrono::steady_clock::now();
            const bool done = mivo_slots_collect(s, false, &ok);
            stand_ms = std::max(stand_ms, ms_since(c0));
            if (done) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        writer_ms += ms_since(t0);
        saves++;
        if (!ok) state.SkipWithError("the save failed");
    }
    state.counters["main_stand_ms"] = stand_ms;
    state.counters["writer_ms"] = saves ? writer_ms / saves : 0;
    state.counters["writer_x_stand"] = stand_ms > 0 && saves ? writer_ms / saves / stand_ms : 0;
    state.counters["commits"] = saves ? (double)slow.commits / saves : 0;
    mivo_slots_destroy(s);
}
BENCHMARK(BM_SaveBegunSlowCommits)->Iterations(5)->UseRealTime()->Unit(benchmark::kMillisecond);

// The same save made at once on the same storage: the main thread stands for all of it.
void BM_SaveAtOnceSlowCommits(benchmark::State &state) {
    mivo_slots *s = slow_set("slow_at_once");
    slow_commits slow(200);
    double stand_ms = 0;
    int saves = 0;
    for (auto _ : state) {
        round_end(s, saves);
        auto t0 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(mivo_slots_autosave(s));
        stand_ms = std::max(stand_ms, ms_since(t0));
        saves++;
    }
    state.counters["main_stand_ms"] = stand_ms;
    state.counters["commits"] = saves ? (double)slow.commits / saves : 0;
    mivo_slots_destroy(s);
}
BENCHMARK(BM_SaveAtOnceSlowCommits)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_SixSlotLoad(benchmark::State &state) {
    std::string d = six_slot_folder();
    iteration_clock clock;
    for (auto _ : state) {
        mivo_slots *s = mivo_slots_create();
        mivo_slots_load(s, d.c_str());
        benchmark::DoNotOptimize(s->current);
        mivo_slots_destroy(s);
    }
    keep_ours("load", clock.per_iteration(state));
}
BENCHMARK(BM_SixSlotLoad);

void BM_SixSlotPlainReads(benchmark::State &state) {
    std::string d = six_slot_folder();
    std::vector<std::string> files = {d + "/settings.txt", d + "/last"};
    for (int i = 0; i < MIVO_SLOT_COUNT; i++)
        for (const char *suffix : {"", ".keys", ".autosave", ".autosave.keys"})
            files.push_back(d + "/slot" + std::to_string(i) + ".bin" + suffix);
    std::vector<u8> buf(4096);
    iteration_clock clock;
    for (auto _ : state) {
        size_t total = 0;
        for (const std::string &f : files) {
            FILE *fp = fopen(f.c_str(), "rb");
            if (!fp) continue;
            total += fread(buf.data(), 1, buf.size(), fp);
            fclose(fp);
        }
        benchmark::DoNotOptimize(total);
    }
    report_ratio(state, "load", clock.per_iteration(state));
}
BENCHMARK(BM_SixSlotPlainReads);

// Menu files of n keys ("LABEL <i>") for French, loaded into the translation tables.
std::vector<std::string> tr_keys(int n) {
    std::vector<std::string> k;
    for (int i = 0; i < n; i++) k.push_back("LABEL NUMBER " + std::to_string(i));
    return k;
}

void load_tables(int n) {
    std::string d = base() + "/tr" + std::to_string(n);
    mkdir(d.c_str(), 0777);
    mkdir((d + "/lang").c_str(), 0777);
    std::string text;
    for (const std::string &k : tr_keys(n)) text += k + "=traduction de " + k + "\n";
    mivo_write_file((d + "/lang/f.txt").c_str(), text.data(), text.size(), false);
    mivo_lang_choose(1);
    mivo_tr_free();
    mivo_tr_load(d.c_str());
}

// Arg 0: hits in a table of 600 keys; 1: misses; 2: misses in a full table of 4096 keys.
void BM_TrLookup(benchmark::State &state) {
    int kind = (int)state.range(0);
    load_tables(kind == 2 ? MIVO_TR_SLOTS : 600);
    std::vector<std::string> probe = kind == 0 ? tr_keys(600) : std::vector<std::string>{"NO SUCH LABEL", "ANOTHER MISS"};
    size_t i = 0;
    iteration_clock clock;
    for (auto _ : state) benchmark::DoNotOptimize(mivo_tr(probe[i++ % probe.size()].c_str()));
    keep_ours("tr" + std::to_string(kind), clock.per_iteration(state));
    mivo_tr_free();
    mivo_lang_choose(0);
}
BENCHMARK(BM_TrLookup)->Arg(0)->Arg(1)->Arg(2);

void BM_TrUnorderedMap(benchmark::State &state) {
    int kind = (int)state.range(0);
    std::unordered_map<std::string, std::string> m;
    for (const std::string &k : tr_keys(kind == 2 ? MIVO_TR_SLOTS : 600)) m[k] = "TRADUCTION DE " + k;
    std::vector<std::string> probe = kind == 0 ? tr_keys(600) : std::vector<std::string>{"NO SUCH LABEL", "ANOTHER MISS"};
    size_t i = 0;
    iteration_clock clock;
    for (auto _ : state) {
        // The key arrives as a C string, as it does for the tables.
        const char *key = probe[i++ % probe.size()].c_str();
        auto it = m.find(key);
        benchmark::DoNotOptimize(it == m.end() ? key : it->second.c_str());
    }
    report_ratio(state, "tr" + std::to_string(kind), clock.per_iteration(state));
}
BENCHMARK(BM_TrUnorderedMap)->Arg(0)->Arg(1)->Arg(2);

}  // namespace
