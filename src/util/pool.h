// pool.h -- a worker pool for data-parallel jobs: fn(ctx, i) once for every i in 0..n-1,
// spread over the workers and the calling thread, returning when all have finished.
//
// One run per pool at a time, started by one thread; fn must not run the same pool, but may
// make and run a pool of its own. fn runs concurrently on different indices.
#pragma once

#include "util/zobranavelisk.h"

enum { MIVO_POOL_MAX = 16 };  // threads that take part in a run, the caller included

typedef void (*mivo_pool_fn)(void *ctx, int i);

struct mivo_pool;

// The processors the system reports, at least 1.
int mivo_pool_processors(void);
// The processors this process may run on (its affinity where the system keeps one), at least 1.
int mivo_pool_usable_processors(void);
// A pool of min(threads, 16) threads counting the caller; threads below 1 means the processor
// count. Workers that cannot be started are left out. Null when the record cannot be made.
mivo_pool *mivo_pool_create(int threads);
// Workers + 1; 1 for a null pool.
int mivo_pool_threads(const mivo_pool *p);
// Calls fn(ctx, i) for every i in 0..n-1. Without workers, or for n of 1, the calls run on
// the caller in order; otherwise indices go out in increasing order to whoever asks first.
void mivo_pool_run(mivo_pool *p, mivo_pool_fn fn, void *ctx, int n);
// Stops and joins the workers; accepts null; not during a run.
void mivo_pool_destroy(mivo_pool *p);
