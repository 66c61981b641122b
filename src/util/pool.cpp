// pool.cpp -- the worker pool.
//
// Indices are handed out through one atomic word whose high half is the run's generation and
// low half the next index, so a participant holding an old run's snapshot can never take an
// index of a newer run: its compare-and-swap sees another generation and it stops.
//
// States: idle -> running (run published under the lock, `go` broadcast) -> every index
// handed out -> every index finished (the last finisher signals `done`) -> idle.
#include "util/pool.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <unistd.h>
#ifdef __linux__
#include <sched.h>
#endif

struct mivo_pool {
    int threads = 1;                     // threads that work on a run: workers + the caller
    std::thread worker[MIVO_POOL_MAX];   // the started workers
    int started = 0;                     // workers actually started (at most 15)
    std::mutex lock;                     // guards the fields below but the two atomics
    std::condition_variable go;          // workers wait here for a new run
    std::condition_variable done;        // the caller waits here for the end of a run
    u32 generation = 0;                  // the current run's number (0 before the first)
    bool quit = false;                   // set once at destruction
    mivo_pool_fn fn = nullptr;           // the current run
    void *ctx = nullptr;
    int n = 0;
    std::atomic<u64> state{0};           // generation << 32 | next index to hand out
    std::atomic<int> finished{0};        // indices of the current run that have completed
};

namespace {

// What one participant knows of a run; never read from the pool without the lock.
struct pool_run {
    u32 gen;
    mivo_pool_fn fn;
    void *ctx;
    int n;
};

void take_jobs(mivo_pool *p, const pool_run &run) {
    u64 s = p->state.load();
    for (;;) {
        if ((u32)(s >> 32) != run.gen || (s32)(u32)s >= run.n) return;
        if (!p->state.compare_exchange_weak(s, s + 1)) continue;
        run.fn(run.ctx, (s32)(u32)s);
        if (p->finished.fetch_add(1) + 1 == run.n) {
            std::lock_guard<std::mutex> guard(p->lock);
            p->done.notify_one();
        }
        s = p->state.load();
    }
}

void worker_loop(mivo_pool *p) {
    std::unique_lock<std::mutex> guard(p->lock);
    u32 served = 0;
    while (!p->quit) {
        if (p->generation == served) {
            p->go.wait(guard);
            continue;
        }
        pool_run run{p->generation, p->fn, p->ctx, p->n};
        guard.unlock();
        take_jobs(p, run);
        guard.lock();
        served = run.gen;
    }
}

}  // namespace

int mivo_pool_processors(void) {
    long n = sysconf(_SC_NPROCESSORS_ONLN);
    return n < 1 ? 1 : n > INT32_MAX ? INT32_MAX : (int)n;
}

int mivo_pool_usable_processors(void) {
#ifdef __linux__
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) >= 1) return CPU_COUNT(&set);
#endif
    return mivo_pool_processors();
}

mivo_pool *mivo_pool_create(int threads) {
    if (threads < 1) threads = mivo_pool_processors();
    if (threads > MIVO_POOL_MAX) threads = MIVO_POOL_MAX;
    mivo_pool *p = new (std::nothrow) mivo_pool;
    if (!p) return nullptr;
    for (int i = 0; i < threads - 1; i++) {
        try {
            p->worker[i] = std::thread(worker_loop, p);
        } catch (const std::system_error &) {
            break;
        }
        p->started++;
    }
    p->threads = p->started + 1;
    return p;
}

int mivo_pool_threads(const mivo_pool *p) { return p ? p->threads : 1; }

void mivo_pool_run(mivo_pool *p, mivo_pool_fn fn, void *ctx, int n) {
    if (n < 1 || !fn) return;
    if (!p || p->started == 0 || n == 1) {
        for (int i = 0; i < n; i++) fn(ctx, i);
        return;
    }
    pool_run run;
    {
        std::lock_guard<std::mutex> guard(p->lock);
        p->fn = fn;
        p->ctx = ctx;
        p->n = n;
        run = pool_run{++p->generation, fn, ctx, n};
        p->finished.store(0);
        p->state.store((u64)run.gen << 32);
        p->go.notify_all();
    }
    take_jobs(p, run);
    std::unique_lock<std::mutex> guard(p->lock);
    p->done.wait(guard, [&] { return p->finished.load() >= n; });
}

void mivo_pool_destroy(mivo_pool *p) {
    if (!p) return;
    {
        std::lock_guard<std::mutex> guard(p->lock);
        p->quit = true;
        p->go.notify_all();
    }
    for (int i = 0; i < p->started; i++) p->worker[i].join();
    delete p;
}
