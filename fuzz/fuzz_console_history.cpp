// fuzz_console_history.cpp -- the console's history file of arbitrary bytes: loaded, its newest
// entries kept and written back. At most 64 entries stay, each terminated inside its line and
// never empty; the file written back reads again to the same entries.
#include "shell/console.h"

#include "fuzz_scratch.h"

#include <cstdlib>
#include <cstring>

namespace {

// The kept entries, each checked; abort on any broken one.
std::string entries(const mivo_console &c) {
    if (c.history_count < 0 || c.history_count > MIVO_CONSOLE_HISTORY) abort();
    std::string all;
    for (int i = 0; i < c.history_count; i++) {
        size_t n = strnlen(c.history[i], MIVO_CONSOLE_LINE);
        if (n == 0 || n >= MIVO_CONSOLE_LINE) abort();
        all.append(c.history[i], n).push_back('\n');
    }
    return all;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > 65536) return 0;
    const std::string path = fuzz_scratch("console_history") + "/console_history";
    if (!fuzz_write(path, data, size)) return 0;
    static mivo_console c, again;
    mivo_console_init(&c);
    mivo_console_history_file(&c, path.c_str());
    const std::string first = entries(c);
    mivo_console_init(&again);
    mivo_console_history_file(&again, path.c_str());
    if (entries(again) != first) abort();
    return 0;
}
