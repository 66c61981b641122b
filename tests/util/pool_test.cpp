// The worker pool: thread counts, every index exactly once, nesting, quick successive runs.
#include "util/pool.h"

#include <gtest/gtest.h>

#include <atomic>
#ifdef __linux__
#include <sched.h>
#endif
#include <memory>
#include <thread>
#include <vector>

namespace {

// One counter per job index, reached through ctx because the pool takes a plain function pointer.
// The counters are atomic since workers may call count at the same time.
struct tally {
    std::vector<std::atomic<int>> hits;
    explicit tally(int n) : hits(n) {}
    static void count(void *ctx, int i) { ((tally *)ctx)->hits[i].fetch_add(1); }
    int misses() const {
        int bad = 0;
        // An index run twice is as bad as one never run: hits of 1, 0 and 2 give two misses.
        for (const auto &h : hits) bad += h.load() != 1;
        return bad;
    }
};

}  // namespace

TEST(Pool, ThreadCounts) {
    // A request of zero or less is expected to give one thread per processor, up to MIVO_POOL_MAX.
    int expect_default = std::min(mivo_pool_processors(), (int)MIVO_POOL_MAX);
    struct count_case {
        int asked, expect;
    } cases[] = {{0, expect_default}, {-3, expect_default}, {1, 1}, {4, 4}, {16, 16}, {100, 16}};
    for (const count_case &c : cases) {
        mivo_pool *p = mivo_pool_create(c.asked);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(mivo_pool_threads(p), c.expect) << "asked " << c.asked;
        mivo_pool_destroy(p);
    }
    // A null pool counts as one thread, the caller, which matches the null run in
    // WithoutWorkersRunsInOrderOnTheCaller.
    EXPECT_EQ(mivo_pool_threads(nullptr), 1);
    mivo_pool_destroy(nullptr);
    EXPECT_GE(mivo_pool_processors(), 1);
}

// The usable processors follow the affinity the process runs with (a pinned run sees its own).
TEST(Pool, UsableProcessorsFollowTheAffinity) {
    const int all = mivo_pool_usable_processors();
    EXPECT_GE(all, 1);
    EXPECT_LE(all, mivo_pool_processors());
#ifdef __linux__
    cpu_set_t kept, one;
    ASSERT_EQ(sched_getaffinity(0, sizeof kept, &kept), 0);
    // Pinning to the processor the thread is on now picks one its affinity already allows.
    const int cpu = sched_getcpu();
    ASSERT_GE(cpu, 0);
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    // An EXPECT, not an ASSERT: a wrong count must not leave the test before the affinity is put
    // back.
    EXPECT_EQ(mivo_pool_usable_processors(), 1);
    ASSERT_EQ(sched_setaffinity(0, sizeof kept, &kept), 0);
    // The count goes from all to 1 and back, so a value cached at the first call would fail here.
    EXPECT_EQ(mivo_pool_usable_processors(), all);
#endif
}

TEST(Pool, WithoutWorkersRunsInOrderOnTheCaller) {
    struct order {
        std::vector<int> seen;
        std::thread::id caller = std::this_thread::get_id();
        bool foreign = false;
    } o;
    auto record = [](void *ctx, int i) {
        order *r = (order *)ctx;
        // The push needs no lock only because the calls are expected one after another on the
        // caller; foreign catches a call from elsewhere.
        r->seen.push_back(i);
        if (std::this_thread::get_id() != r->caller) r->foreign = true;
    };
    mivo_pool *one = mivo_pool_create(1);
    mivo_pool_run(one, record, &o, 5);
    mivo_pool_run(nullptr, record, &o, 3);
    EXPECT_EQ(o.seen, (std::vector<int>{0, 1, 2, 3, 4, 0, 1, 2}));
    EXPECT_FALSE(o.foreign);
    mivo_pool_destroy(one);
}

TEST(Pool, NothingToDo) {
    mivo_pool *p = mivo_pool_create(4);
    int calls = 0;
    auto count = [](void *ctx, int) { ++*(int *)ctx; };
    mivo_pool_run(p, count, &calls, 0);
    mivo_pool_run(p, count, &calls, -7);
    EXPECT_EQ(calls, 0);
    mivo_pool_run(p, count, &calls, 1);
    EXPECT_EQ(calls, 1);
    mivo_pool_destroy(p);
}

TEST(Pool, EveryIndexExactlyOnce) {
    for (int threads : {2, 3, 8, 16}) {
        mivo_pool *p = mivo_pool_create(threads);
        for (int run = 0; run < 20; run++) {
            // A new tally each run, gone at the end of the iteration: mivo_pool_run must not
            // return while a job can still touch it.
            tally t(1000 + run);
            mivo_pool_run(p, tally::count, &t, (int)t.hits.size());
            ASSERT_EQ(t.misses(), 0) << threads << " threads, run " << run;
        }
        mivo_pool_destroy(p);
    }
}

// Runs so short that workers are still asleep from one when the next starts.
TEST(Pool, QuickSuccessiveRuns) {
    mivo_pool *p = mivo_pool_create(8);
    for (int run = 0; run < 2000; run++) {
        // One to seven indices for eight threads, so in each run at least one thread has nothing
        // to take.
        tally t(1 + run % 7);
        mivo_pool_run(p, tally::count, &t, (int)t.hits.size());
        ASSERT_EQ(t.misses(), 0) << "run " << run;
    }
    mivo_pool_destroy(p);
}

// A job that makes, runs and destroys a pool of its own, as a large deflate does.
TEST(Pool, NestedPools) {
    struct outer {
        std::vector<std::unique_ptr<tally>> inner;
    } o;
    for (int i = 0; i < 6; i++) o.inner.push_back(std::make_unique<tally>(300));
    auto job = [](void *ctx, int i) {
        // Each outer index has a tally of its own, so a miss in one inner pool can't be hidden by
        // another's extra calls.
        tally *t = ((outer *)ctx)->inner[i].get();
        mivo_pool *mine = mivo_pool_create(3);
        mivo_pool_run(mine, tally::count, t, (int)t->hits.size());
        // The inner pool ends inside the job, on whichever thread of the outer pool ran it.
        mivo_pool_destroy(mine);
    };
    mivo_pool *p = mivo_pool_create(4);
    mivo_pool_run(p, job, &o, (int)o.inner.size());
    mivo_pool_destroy(p);
    for (const auto &t : o.inner) EXPECT_EQ(t->misses(), 0);
}
