// stage_file.h -- one disc stage's content file, "<dir>/stages/<code>.mvdt" (the code in lower
// case): its archive, songs and volumes, sound banks, two charts, the dancers' cues it plays as
// its own, floor grid, light sets and retargets, the overlay bytes that the engine's own stage
// data reads through disc descriptors, and named overlay tables. Everything comes from the
// executable and the stage's archive; the floor and lights from running the overlay's routines.
//
// Runs on the calling thread with the stage's overlay selected (mivo_region_set_stage). The
// file is written whole or not at all (a temporary file replaces it when complete).
#pragma once

#include "game/exe.h"

enum {
    MIVO_STAGE_CODE_MAX = 7,      // characters of a stage code
    MIVO_STAGE_PATH_MAX = 47,     // characters of a stage archive path that are used
    MIVO_STAGE_OK = 0,            // the answers of mivo_extract_stage_file
    MIVO_STAGE_BAD_NAME = 882,    // the code or the archive path cannot be written
    MIVO_STAGE_NO_FILE = 900,     // the file cannot be created
    MIVO_STAGE_NOT_CLOSED = 1023, // the file does not close cleanly
};

// Writes stage `stage`'s file (0..11) from the executable view and the stage archive at
// archive_path (as the disc folder spells it) read through the assets. A missing overlay, floor,
// light set or sound bank leaves its sections out (a missing floor logs the warning
// "content: <code>: no floor (<reason>)"). Refused before anything is written, with an error
// logged: a code that is not 1 to 7 letters and digits, and an archive path holding a double
// quote or a line break. Answers one of MIVO_STAGE_OK, _BAD_NAME, _NO_FILE, _NOT_CLOSED.
int mivo_extract_stage_file(mivo_assets *assets, const mivo_exe *exe, const char *dir, int stage, const char *code,
                            const char *archive_path);

// Marks the bytes of an overlay body of `size` bytes (loaded at the stage overlay's address)
// that one disc descriptor "@kind(args)" reads: marks[i] = 1 for each. Nested descriptors are
// marked too. Anything malformed marks nothing.
void mivo_stage_mark_descriptor(u8 *marks, size_t size, const char *text);
