// program_script.h -- the real program run under an automation script in a folder of its own:
// SDL's offscreen window and dummy audio, a bare environment whose home and XDG folders lie in
// that folder, the script written as "s.lua" there; the exit code and both outputs come back.
// MIVO_SHELL_EXE names the program.
#pragma once

#include "fixtures/temp_dir.h"

#include <cstdlib>
#include <string>
#include <sys/wait.h>

struct program_result {
    int rc;
    std::string out, err;
};

inline program_result run_program_script(const temp_dir &d, const std::string &words, const std::string &script) {
    write_text(d.file("s.lua"), script);
    const std::string cmd = "cd '" + d.path + "' && env -i PATH=\"$PATH\" HOME='" + d.path + "' XDG_CONFIG_HOME='" +
                            d.file("c") + "' XDG_DATA_HOME='" + d.file("d") + "' XDG_STATE_HOME='" + d.file("s") +
                            "' SDL_AUDIO_DRIVER=dummy SDL_VIDEODRIVER=offscreen '" MIVO_SHELL_EXE
                            "' " + words + " --auto s.lua > out.txt 2> err.txt";
    const int st = system(cmd.c_str());
    return {WIFEXITED(st) ? WEXITSTATUS(st) : -1, read_text(d.file("out.txt")), read_text(d.file("err.txt"))};
}
