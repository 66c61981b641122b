// program_script.h -- the real program run under an automation script in a folder of its own:
// SDL's offscreen window and dummy audio, a bare environment (but for the sanitizers' settings)
// whose home and XDG folders lie in that folder, the script written as "s.lua" there; the exit
// code and both outputs come back.
// MIVO_SHELL_EXE names the program.
#pragma once

#include "fixtures/temp_dir.h"

#include <cstdlib>
#include <string>
#include <sys/wait.h>

// The sanitizers' settings a child in a bare environment keeps: without the run's options the leak
// checker runs with its defaults (the suppressions unread, and its tracer can fault at exit on the
// display driver's threads after the Vulkan fallback), failing a run whose work passed.
inline constexpr const char *sanitizer_settings[] = {"ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS"};

// Those settings as NAME='value' words for a shell line (empty outside a sanitizer run).
inline std::string sanitizer_words() {
    std::string words;
    for (const char *name : sanitizer_settings) {
        const char *v = getenv(name);
        if (!v) continue;
        std::string quoted;
        for (const char *c = v; *c; c++) quoted += *c == '\'' ? std::string("'\\''") : std::string(1, *c);
        words += std::string(name) + "='" + quoted + "' ";
    }
    return words;
}

struct program_result {
    int rc;
    std::string out, err;
};

inline program_result run_program_script(const temp_dir &d, const std::string &words, const std::string &script) {
    write_text(d.file("s.lua"), script);
    const std::string cmd = "cd '" + d.path + "' && env -i PATH=\"$PATH\" HOME='" + d.path + "' XDG_CONFIG_HOME='" +
                            d.file("c") + "' XDG_DATA_HOME='" + d.file("d") + "' XDG_STATE_HOME='" + d.file("s") +
                            "' SDL_AUDIO_DRIVER=dummy SDL_VIDEODRIVER=offscreen " + sanitizer_words() + "'" MIVO_SHELL_EXE
                            "' " + words + " --auto s.lua > out.txt 2> err.txt";
    const int st = system(cmd.c_str());
    return {WIFEXITED(st) ? WEXITSTATUS(st) : -1, read_text(d.file("out.txt")), read_text(d.file("err.txt"))};
}
