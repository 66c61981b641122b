// The worker pool's cost per run against a plain loop over the same work, and the console's
// fixed-point rotation and composition per call against the float kit's equivalents.
#include "util/math.h"
#include "util/pool.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

// Times each routine in its own Google Benchmark loop, with setup such as pool creation and input
// matrices kept outside the timed part. The loop and pool cases pass the same callback and a
// sum_job as context, so their items per second compare directly. The matrix cases change an input
// every pass and hand the result to DoNotOptimize, so the work cannot be folded away.
struct sum_job {
    std::vector<u32> out;
};

// Each index writes only its own slot, so concurrent calls need no lock as long as out holds more
// than i elements. The 64 unsigned steps wrap by design.
void touch(void *ctx, int i) {
    sum_job *j = (sum_job *)ctx;
    u32 h = (u32)i;
    for (int k = 0; k < 64; k++) h = h * 2654435761u + 1;
    j->out[i] = h;
}

void BM_PlainLoop(benchmark::State &state) {
    sum_job job{std::vector<u32>(state.range(0))};
    for (auto _ : state) {
        for (int i = 0; i < (int)state.range(0); i++) touch(&job, i);
        benchmark::DoNotOptimize(job.out.data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_PlainLoop)->Arg(1)->Arg(16)->Arg(1024);

void BM_PoolRun(benchmark::State &state) {
    mivo_pool *pool = mivo_pool_create((int)state.range(1));
    sum_job job{std::vector<u32>(state.range(0))};
    for (auto _ : state) {
        mivo_pool_run(pool, touch, &job, (int)state.range(0));
        benchmark::DoNotOptimize(job.out.data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    mivo_pool_destroy(pool);
}
// Nine runs, each count with each pool argument. Wall time is used because the calling thread's
// CPU time would miss work done on other threads.
BENCHMARK(BM_PoolRun)->ArgsProduct({{1, 16, 1024}, {1, 2, 4}})->UseRealTime();

void BM_RotMatrixGte(benchmark::State &state) {
    s16 r[3] = {100, 200, 300};
    mivo_gte_matrix m{};
    for (auto _ : state) {
        // The cast wraps the angle: 32762 + 7 = 32769 becomes -32767.
        r[0] = (s16)(r[0] + 7);
        mivo_rot_matrix_gte(r, &m);
        benchmark::DoNotOptimize(m);
    }
}
BENCHMARK(BM_RotMatrixGte);

void BM_RotateFloat(benchmark::State &state) {
    s16 r[3] = {100, 200, 300};
    for (auto _ : state) {
        r[0] = (s16)(r[0] + 7);
        mat4 m = mat_rotate_ps1(r[0], r[1], r[2]);
        benchmark::DoNotOptimize(m);
    }
}
BENCHMARK(BM_RotateFloat);

void BM_GteComp(benchmark::State &state) {
    mivo_gte_matrix a{}, b{}, out{};
    const s16 ra[3] = {100, 200, 300}, rb[3] = {-50, 900, 1400};
    mivo_rot_matrix_gte(ra, &a);
    mivo_rot_matrix_gte(rb, &b);
    for (auto _ : state) {
        mivo_gte_comp(&a, &b, &out);
        benchmark::DoNotOptimize(out);
        a.t[0]++;
    }
}
BENCHMARK(BM_GteComp);

void BM_MatMulFloat(benchmark::State &state) {
    // Same angles as in BM_GteComp, so both compose the same pair of rotations.
    mat4 a = mat_rotate_ps1(100, 200, 300), b = mat_rotate_ps1(-50, 900, 1400);
    for (auto _ : state) {
        mat4 out = mat_mul(a, b);
        benchmark::DoNotOptimize(out);
        a.m[0][3] += 1.0f;
    }
}
BENCHMARK(BM_MatMulFloat);

}  // namespace
