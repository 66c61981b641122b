// stage_lights.h -- a stage's light set (the colour matrix, back colour and directions of its
// three lights: 1 and 2 for the dancers, 0 for the stage) found by running the stage's setup
// routine in the interpreter: directly from the tables it hands the executable's light routine,
// or, for a stage that never calls it, from the light blocks its setup and frame routines write.
// A second run with dancer slot 0 played by the CPU gives the alternate set.
//
// Runs on the calling thread; each call makes and frees its own interpreters.
#pragma once

#include "script/content_stage.h"

// The set into out (cleared first) and, when alt is given, the CPU set into alt when it differs
// from out (else alt is cleared). False, both cleared, when the overlay is missing or does not
// load, or neither way finds the set.
bool mivo_extract_stage_lights(const u8 *exe, size_t exe_size, const u8 *dbi, size_t dbi_size, int stage_id,
                               mivo_lights_def *out, mivo_lights_def *alt);
