// slow_io.cpp -- the slow-storage simulation: a rate, a cost per request and a table of the
// 1 MiB blocks already charged. The table is never cleared.
#include "util/slow_io.h"

#include "util/log.h"
#include "util/env.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace {

constexpr u32 CACHED_MAX = 0x10000;  // slots of the charged-block table
constexpr int BLOCK_SHIFT = 20;      // 1 MiB blocks

struct slow_io_state {
    int state = -1;           // -1 unread, 0 off, 1 on
    double bytes_per_us = 0;  // the rate: MB/s (10^6 bytes) equals bytes per microsecond
    double request_us = 0;    // the cost of one request
    u64 cached[CACHED_MAX] = {};  // keys of the blocks already charged, 0 empty
    std::atomic_flag lock;    // guards cached
};

slow_io_state g_slow;
std::once_flag g_slow_once;

void slow_io_read_env() {
    g_slow.state = 0;
    const char *v = mivo_env("MIVO_SLOW_IO");
    if (!v) return;
    char *end = nullptr;
    double rate = strtod(v, &end);
    if (!(rate > 0)) return;
    double cost_ms = 0;
    if (*end == ',') cost_ms = strtod(end + 1, nullptr);
    g_slow.bytes_per_us = rate;
    g_slow.request_us = 1000.0 * cost_ms;
    g_slow.state = 1;
    mivo_log_at(MIVO_LOG_INFO, "slow io: %.1f MB/s, %.1f ms a request\n", rate, cost_ms);
}

u64 name_hash(const char *name) {
    u64 h = 0x14650FB0739D0383ull;
    for (const u8 *p = (const u8 *)name; *p; p++) h = (h ^ *p) * 0x100000001B3ull;
    return h;
}

// Bytes charged for the blocks the read touches that no earlier read has touched.
u64 charge_blocks(u64 h, u64 offset, u64 n) {
    while (g_slow.lock.test_and_set(std::memory_order_acquire)) {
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
            if (g_slow.cached[slot] == key) {
                cost = 0;
                break;
            }
            if (g_slow.cached[slot] == 0) {
                g_slow.cached[slot] = key;
                break;
            }
        }
        charged += cost;
    }
    g_slow.lock.clear(std::memory_order_release);
    return charged;
}

}  // namespace

double mivo_slow_io_cost(const char *name, u64 offset, u64 n) {
    std::call_once(g_slow_once, slow_io_read_env);
    if (g_slow.state != 1 || !name || n == 0) return 0;
    u64 charged = charge_blocks(name_hash(name), offset, n);
    if (charged == 0) return 0;
    u64 bytes = charged < n ? charged : n;
    return (double)bytes / g_slow.bytes_per_us + g_slow.request_us;
}

void mivo_slow_io(const char *name, u64 offset, u64 n) {
    double us = mivo_slow_io_cost(name, offset, n);
    if (us > 0) std::this_thread::sleep_for(std::chrono::milliseconds((u64)(us / 1000)));
}
