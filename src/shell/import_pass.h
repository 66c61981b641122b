// import_pass.h -- the in-game import of the game data, once per main-loop iteration: the
// import-failed test switch, the shipped pack offered on mobile devices, the picker the option
// pages ask for, the worker's progress as a notice, its failure as the import dialog and the
// restart once it is done. The worker itself runs on its own thread (import/game_import.h); this
// pass only reads its published status. Main thread only.
#pragma once

#include "shell/app.h"

constexpr u64 MIVO_IMPORT_RESTART_US = 1500000;  // from the import's end to the restart

// One iteration's pass: true when it drew the frame itself (the drawing pass then draws
// nothing else), which is the case while an import runs.
bool mivo_shell_import_pass(mivo_app *a);
// An import runs (set by the pass, read by the input step).
bool mivo_importing(void);
// A file the picker handed over: without a descriptor (fd < 0) the notice says the import needs
// one; with one and the two folders (dest, work; null when the platform gave none) the worker
// imports it as "fd:<fd>" under its name. The descriptor is handed back (mivo_import_close_fd) when no worker takes it.
void mivo_shell_import_picked(int fd, const char *name, const char *dest, const char *work);
// Opens the import-failed dialog with the reason's text id (null: none).
void mivo_shell_import_failed(mivo_app *a, const char *reason);
// Forgets the pass's once-a-run steps (tests).
void mivo_shell_import_pass_reset(void);
