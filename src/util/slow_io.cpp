// slow_io.cpp -- the slow-storage simulation: a rate, a cost per request and a table of the
// 1 MiB blocks already charged. The table is never cleared.
#include "util/slow_io.h"

#include "util/log.h"
#include "util/env.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <new>
#include <thread>

namespace {

constexpr u32 CACHED_MAX = 0x10000;  // slots of the charged-block table
constexpr int BLOCK_SHIFT = 20;      // 1 MiB blocks

}  // namespace

struct mivo_slow_io_sim {
    double bytes_per_us = 0;  // the rate: MB/s (10^6 bytes) equals bytes per microsecond
    double request_us = 0;    // the cost of one request
    u64 cached[CACHED_MAX] = {};  // keys of the blocks already charged, 0 empty
    std::atomic_flag lock;    // guards cached
};

namespace {

// Reads a setting "<MB/s>[,<ms>]" into s; false when it leaves the simulation off.
bool read_setting(const char *v, mivo_slow_io_sim *s) {
    if (!v) return false;
    char *end = nullptr;
    double rate = strtod(v, &end);
    if (!(rate > 0)) return false;
    double cost_ms = 0;
    if (*end == ',') cost_ms = strtod(end + 1, nullptr);
    s->bytes_per_us = rate;
    s->request_us = 1000.0 * cost_ms;
    mivo_log_at(MIVO_LOG_INFO, "slow io: %.1f MB/s, %.1f ms a request\n", rate, cost_ms);
    return true;
}

u64 name_hash(const char *name) {
    u64 h = 0x14650FB0739D0383ull;
    for (const u8 *p = (const u8 *)name; *p; p++) h = (h ^ *p) * 0x100000001B3ull;
    return h;
}

// Bytes charged for the blocks the read touches that no earlier read has touched.
u64 charge_blocks(mivo_slow_io_sim *s, u64 h, u64 offset, u64 n) {
    while (s->lock.test_and_set(std::memory_order_acquire)) {
    }
    u64 charged = 0;
    u64 end = n - 1 > UINT64_MAX - offset ? UINT64_MAX : offset + n - 1;
    u64 last = end >> BLOCK_SHIFT;
    for (u64 b = offset >> BLOCK_SHIFT; b <= last; b++) {
        u64 key = h ^ (b * 0x9E3779B97F4A7C15ull);
        if (key == 0) key = 1;
        u64 cost = (u64)1 << BLOCK_SHIFT;
        for (u32 i = 0, slot = (u32)key & (CACHED_MAX - 1); i < CACHED_MAX;
             i++, slot = (slot + 1) & (CACHED_MAX - 1)) {
            if (s->cached[slot] == key) {
                cost = 0;
                break;
            }
            if (s->cached[slot] == 0) {
                s->cached[slot] = key;
                break;
            }
        }
        charged += cost;
    }
    s->lock.clear(std::memory_order_release);
    return charged;
}

}  // namespace

mivo_slow_io_sim *mivo_slow_io_sim_create(const char *setting) {
    mivo_slow_io_sim *s = new (std::nothrow) mivo_slow_io_sim();
    if (s && !read_setting(setting, s)) {
        delete s;
        return nullptr;
    }
    return s;
}

void mivo_slow_io_sim_destroy(mivo_slow_io_sim *s) { delete s; }

double mivo_slow_io_sim_cost(mivo_slow_io_sim *s, const char *name, u64 offset, u64 n) {
    if (!s || !name || n == 0) return 0;
    u64 charged = charge_blocks(s, name_hash(name), offset, n);
    if (charged == 0) return 0;
    u64 bytes = charged < n ? charged : n;
    return (double)bytes / s->bytes_per_us + s->request_us;
}

double mivo_slow_io_cost(const char *name, u64 offset, u64 n) {
    // The run's simulation, read from the environment on the first charge and kept to the end:
    // process-wide by design, since every reader of files in the run charges the same table.
    static mivo_slow_io_sim *const run = mivo_slow_io_sim_create(mivo_env("MIVO_SLOW_IO"));
    return mivo_slow_io_sim_cost(run, name, offset, n);
}

void mivo_slow_io(const char *name, u64 offset, u64 n) {
    double us = mivo_slow_io_cost(name, offset, n);
    if (us > 0) std::this_thread::sleep_for(std::chrono::milliseconds((u64)(us / 1000)));
}
