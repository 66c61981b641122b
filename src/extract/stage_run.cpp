// stage_run.cpp -- the settings of a stage routine's call, with the budget shared by every run.
#include "extract/stage_run.h"

#include <atomic>

namespace {

std::atomic<u32> g_budget{MIVO_EXTRACT_BUDGET};

}  // namespace

void mivo_extract_set_budget(u32 instructions) {
    g_budget.store(instructions ? instructions : MIVO_EXTRACT_BUDGET, std::memory_order_relaxed);
}

mivo_ovl_run stage_run::settings(u32 code_size) {
    mivo_ovl_run run{};
    run.code_lo = mivo_ra(OVERLAY);
    run.code_hi = run.code_lo + code_size;
    run.max_instructions = g_budget.load(std::memory_order_relaxed);
    return run;
}
