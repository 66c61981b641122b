// game_import.h -- the import run from inside the game on a thread of its own: a pack file copied
// into place, the shipped pack copied, or a disc image extracted and packed; its phase, progress
// and failure reason published for the main loop to poll.
//
// Threads: one worker per process. mivo_import_start, mivo_import_status and mivo_import_reset are
// called from the main thread. The phase, progress and reason are atomics written by the worker;
// the reason is stored before the phase becomes FAILED, so a reader that sees FAILED sees it.
// The arguments are written only while no worker runs. The import itself is the process's one
// import (it waits for one the setup window may be running) and never overlaps another
// extraction or edition detection.
// Ownership: the reasons are fixed texts (text identifiers the front end translates), each naming
// the side that failed: "import.cannot_read" (the picked file cannot be read whole),
// "import.cannot_write" (the pack or its work folder cannot be written), "import.pick_bin",
// "import.not_a_disc" (no image of the game, or its data does not convert) and
// "import.no_memory".
#pragma once

#include "util/zobranavelisk.h"

enum mivo_import_phase : int {
    MIVO_IMPORT_PHASE_IDLE = 0,
    MIVO_IMPORT_PHASE_CHECKING = 1,
    MIVO_IMPORT_PHASE_COPYING = 2,
    MIVO_IMPORT_PHASE_EXTRACTING = 3,
    MIVO_IMPORT_PHASE_PACKING = 4,
    MIVO_IMPORT_PHASE_DONE = 5,
    MIVO_IMPORT_PHASE_FAILED = 6,
};

enum {
    MIVO_IMPORT_PATH = 1100,  // bytes of the source, destination and work paths
    MIVO_IMPORT_NAME = 256,   // bytes of the picked file's display name
};

// Starts the worker: `source` is "bundled:" (the shipped pack), "fd:<n>" (a descriptor the
// platform's picker handed over) or a file; `name` the picked file's display name (null as "");
// `dest` the pack's final path; `work` a folder for the extracted tree; `fd` the handed-over
// descriptor or -1. False while a worker is active, for arguments that do not fit, or when the
// thread cannot start (then the phase is FAILED with "import.cannot_read").
bool mivo_import_start(const char *source, int fd, const char *name, const char *dest, const char *work);
// The phase; each non-null out-parameter receives the current progress (done of total: MiB while
// copying, thousandths while packing) or the failure reason (null when none).
mivo_import_phase mivo_import_status(int *done, int *total, const char **reason);
// Closes a descriptor handed over by the platform's picker; nothing to do on the desktop.
void mivo_import_close_fd(int fd);
// Waits for the worker to end, joins it and returns the phase to IDLE.
void mivo_import_reset(void);
