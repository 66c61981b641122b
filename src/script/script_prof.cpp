// script_prof.cpp -- the script profiler: calls, time and allocated bytes per (module, hook)
// pair, at most 128 pairs. Off until switched on; while off a timed call costs one flag test.
// Main thread only.
#include "script/script.h"

#include <algorithm>
#include <chrono>
#include <cstdarg>
#include <cstring>

namespace {

struct entry {
    char module[MIVO_PROF_MODULE];
    char hook[MIVO_PROF_HOOK];
    u64 calls;
    u64 us;     // total microseconds
    u64 bytes;  // total bytes allocated
};

bool g_on;
int g_n;
entry g_e[MIVO_PROF_ENTRIES];

// Microseconds on a steady clock; only differences are used.
u64 now_micros() {
    using namespace std::chrono;
    return (u64)duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

// Appends to out[n] at `at`, cut to the room left; answers the new length.
size_t append(char *out, size_t n, size_t at, const char *fmt, ...) MIVO_PRINTF(4, 5);
size_t append(char *out, size_t n, size_t at, const char *fmt, ...) {
    if (at + 1 >= n) return at;
    va_list ap;
    va_start(ap, fmt);
    int w = vsnprintf(out + at, n - at, fmt, ap);
    va_end(ap);
    if (w < 0) return at;
    return std::min(at + (size_t)w, n - 1);
}

}  // namespace

void mivo_script_prof_set(bool on) { g_on = on; }

bool mivo_script_prof_on(void) { return g_on; }

void mivo_script_prof_reset(void) { g_n = 0; }

void mivo_script_prof_begin(mivo_prof_mark *mark) {
    if (!mark) return;
    mark->on = g_on;
    if (!g_on) return;
    mark->t0 = now_micros();
    mark->a0 = mivo_script_alloc_bytes();
}

void mivo_script_prof_end(const mivo_prof_mark *mark, const char *module, const char *hook) {
    if (!mark || !mark->on) return;
    u64 us = now_micros() - mark->t0;
    u64 bytes = mivo_script_alloc_bytes() - mark->a0;
    char m[MIVO_PROF_MODULE], h[MIVO_PROF_HOOK];
    snprintf(m, sizeof m, "%s", module ? module : "?");
    snprintf(h, sizeof h, "%s", hook ? hook : "");
    entry *e = nullptr;
    for (int i = 0; i < g_n && !e; i++)
        if (!strcmp(g_e[i].module, m) && !strcmp(g_e[i].hook, h)) e = &g_e[i];
    if (!e) {
        if (g_n == MIVO_PROF_ENTRIES) return;
        e = &g_e[g_n++];
        *e = {};
        memcpy(e->module, m, sizeof m);
        memcpy(e->hook, h, sizeof h);
    }
    e->calls++;
    e->us += us;
    e->bytes += bytes;
}

size_t mivo_script_prof_report(char *out, size_t n) {
    if (!out || n == 0) return 0;
    out[0] = 0;
    entry sorted[MIVO_PROF_ENTRIES];
    std::copy(g_e, g_e + g_n, sorted);
    std::sort(sorted, sorted + g_n, [](const entry &a, const entry &b) { return a.us > b.us; });
    size_t at = append(out, n, 0, "%-28s %-13s %8s %10s %9s %10s", "module", "hook", "calls", "ms",
                       "us/call", "bytes/call");
    for (int i = 0; i < g_n && at + 1 < n; i++) {
        const entry &e = sorted[i];
        double per = e.calls ? (double)e.us / (double)e.calls : 0.0;
        at = append(out, n, at, "\n%-28s %-13s %8llu %10.2f %9.2f %10llu", e.module, e.hook,
                    (unsigned long long)e.calls, (double)e.us / 1000.0, per,
                    (unsigned long long)(e.calls ? e.bytes / e.calls : 0));
    }
    return at;
}
