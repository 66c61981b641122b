// floor.h -- a stage's floor grid found by running the stage's own setup and frame routines in
// the interpreter (tag model) and reading back the polygon packets they build: the grid's
// origin, step and size, each tile's texture coordinates, palette row and depth bin, and the one
// colour every tile shares (plain, or lit through the console's NCDS lighting).
//
// Runs on the calling thread; each call makes and frees its own interpreter and work records,
// so calls on different threads share nothing (addresses map through the calling thread's
// edition and stage overlay state, game/region.h).
#pragma once

#include "extract/stage_budget.h"
#include "script/content_stage.h"

enum {
    MIVO_FLOOR_ERR = 64,      // bytes of a failure reason, terminator included
    MIVO_FLOOR_PRIMS = 4096,  // primitives read from each routine's run at most
    MIVO_FLOOR_NCDS = 4096,   // lighting calculations logged at most
};


// Runs stage `stage_id`'s routines from the raw executable file and its overlay file (entry 0 of
// the stage archive, a DBI record). True with out->present set; false with out cleared apart
// from what was found before the failure (eye_above among it) and the reason in err: "no
// memory", "no overlay", the interpreter's fault, "no floor tiles", "a degenerate grid", "an
// uneven x step", "an uneven z step", "too many tiles", "a tile out of the grid's order", "the
// grid overruns the packets", "a tile's corners are not in the packet order", "a tile the setup
// did not build", "a CLUT row out of range", "more than one TIM", "a tile's bin word out of
// range", "more than one colour" or "no drawn tile".
bool mivo_extract_floor(const u8 *exe, size_t exe_size, const u8 *dbi, size_t dbi_size, int stage_id,
                        mivo_floor_def *out, char *err, size_t err_size);
