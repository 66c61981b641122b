// stage_budget.h -- the instruction budget of the stage routines the extraction runs in the
// interpreter, shared by every run on any thread (kept in stage_run.cpp).
#pragma once

#include "util/zobranavelisk.h"

enum : u32 {
    MIVO_EXTRACT_BUDGET = 20000000,  // instructions one routine of a stage may take
};

// Sets the instruction budget of every later stage routine run on any thread (0: the default,
// MIVO_EXTRACT_BUDGET). Fuzzing lowers it so that looping inputs end quickly.
void mivo_extract_set_budget(u32 instructions);
