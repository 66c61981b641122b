// The interpreter's speed on a compute-heavy routine compiled for the R3000 (multiplies, shifts,
// table work and branches): interpreted instructions per second (the goal is 150 million or
// more on one core), and the same work's speed as a ratio to qemu-mipsel running the routine as
// a Linux program. qemu's start-up is taken out by timing two iteration counts.
#include "emu/mips.h"
#include "fixtures/mips_program.h"
#include "fixtures/oracle.h"
#include "fixtures/temp_dir.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>

namespace {

constexpr u32 RETURN = 0xFFFFFFF0;

struct compiled {
    temp_dir dir;
    mips_program prog;
    compiled() { prog = mips_build(dir.path, "routines", {mips_source("emu/routines.c")}, {"-O2"}); }
};

const compiled &routine() {
    static compiled c;
    return c;
}

// Runs crunch(n) in the interpreter; answers the instructions counted (0 on failure).
u64 interpret(mivo_mips *m, u32 n, u32 *result) {
    m->pc = routine().prog.sym("crunch");
    m->r[4] = n;
    m->r[29] = 0x7FFF0000;
    m->r[31] = RETURN;
    bool ok = true;
    u64 count = mivo_mips_run(m, 0x00400000, 0x10000000, 0xFFFFFFFF, &ok);
    *result = m->r[2];
    return ok && m->pc == RETURN ? count : 0;
}

bool load(mivo_mips *m) {
    mivo_mips_init(m, MIVO_GTE_TAG);
    for (const mips_segment &s : routine().prog.segments)
        if (!mivo_mips_load(m, s.vaddr, s.bytes.data(), s.bytes.size())) return false;
    return true;
}

bool usable(benchmark::State &state) {
    if (!mips_tools_missing().empty()) {
        state.SkipWithError((mips_tools_missing() + " is not installed").c_str());
        return false;
    }
    if (!routine().prog.ok) {
        state.SkipWithError(routine().prog.error.c_str());
        return false;
    }
    return true;
}

void BM_Interpret(benchmark::State &state) {
    if (!usable(state)) return;
    mivo_mips m;
    load(&m);
    u64 total = 0;
    u32 result = 0;
    for (auto _ : state) total += interpret(&m, 1000000, &result);
    benchmark::DoNotOptimize(result);
    state.counters["instructions/s"] = benchmark::Counter((double)total, benchmark::Counter::kIsRate);
    mivo_mips_free(&m);
}
BENCHMARK(BM_Interpret)->Unit(benchmark::kMillisecond);

// Wall-clock seconds of one qemu run of crunch(n), the best of three.
double qemu_seconds(u32 n, std::string *out) {
    double best = 1e9;
    for (int i = 0; i < 3; i++) {
        auto t0 = std::chrono::steady_clock::now();
        oracle_result r = mips_qemu(routine().prog, {std::to_string(n)});
        double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        if (!r.ok) return -1;
        *out = r.out;
        best = std::min(best, s);
    }
    return best;
}

void BM_RatioToQemu(benchmark::State &state) {
    if (!usable(state)) return;
    constexpr u32 N1 = 1000000, N2 = 41000000;
    mivo_mips m;
    load(&m);
    u32 r1 = 0, r2 = 0;
    const u64 per_extra = interpret(&m, N2, &r2) - interpret(&m, N1, &r1);
    double ours = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        interpret(&m, N2, &r2);
        double t2 = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        t0 = std::chrono::steady_clock::now();
        interpret(&m, N1, &r1);
        double t1 = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        ours = (double)per_extra / (t2 - t1);
    }
    std::string q1, q2;
    const double s1 = qemu_seconds(N1, &q1), s2 = qemu_seconds(N2, &q2);
    char want[16];
    snprintf(want, sizeof want, "%08x\n", r2);
    if (s1 < 0 || s2 < 0 || q2 != want) {
        state.SkipWithError("qemu-mipsel did not run the routine or disagrees with the interpreter");
        mivo_mips_free(&m);
        return;
    }
    const double theirs = (double)per_extra / (s2 - s1);
    state.counters["ours Minstr/s"] = ours / 1e6;
    state.counters["qemu Minstr/s"] = theirs / 1e6;
    state.counters["ratio to qemu"] = ours / theirs;
    mivo_mips_free(&m);
}
BENCHMARK(BM_RatioToQemu)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
