// in_process.h -- the real program's start-up and loop run inside a test's child process
// (mivo_shell_main, so that the test can hand the pacing a clock of its own): the environment
// such a run starts in and the demo pack the build writes beside the program. MIVO_SHELL_EXE
// names the program.
#pragma once

#include "fixtures/temp_dir.h"

#include <cstdlib>
#include <string>

// A home and XDG folders in t, SDL's offscreen window and dummy audio, and none of the user's
// script, pack or mod folders.
inline void in_process_home(const temp_dir &t) {
    setenv("HOME", t.path.c_str(), 1);
    setenv("XDG_CONFIG_HOME", t.file("config").c_str(), 1);
    setenv("XDG_DATA_HOME", t.file("data").c_str(), 1);
    setenv("XDG_STATE_HOME", t.file("state").c_str(), 1);
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    setenv("SDL_AUDIO_DRIVER", "dummy", 1);
    unsetenv("MIVO_SCRIPTS");
    unsetenv("MIVO_ENGINE_SCRIPTS");
    unsetenv("MIVO_PACK");
    setenv("MIVO_MODS", t.file("nomods").c_str(), 1);
}

// The demo pack beside the program.
inline std::string in_process_pack() {
    const std::string exe = MIVO_SHELL_EXE;
    return exe.substr(0, exe.rfind('/')) + "/game.mivopak";
}
