// The stage's own behaviour every battle tick.
#include "model/stage_behaviours.h"

namespace {
mivo_stage_scripts_init_fn g_scripts_init;
mivo_stage_scripts_run_fn g_scripts_run;
}  // namespace

void mivo_stage_behaviours_set_scripts(mivo_stage_scripts_init_fn init, mivo_stage_scripts_run_fn run) {
    g_scripts_init = init;
    g_scripts_run = run;
}
