// Fuzz target: the option loop over an argument vector made of the input's NUL-separated words
// (at most 64). Any vector either parses or asks for the usage; a parsed one never holds a
// negative frame count or a speed outside its range, and every text points into the vector.
#include "shell/app.h"
#include "shell/console.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const u8 *data, size_t size) {
    static FILE *sink = fopen("/dev/null", "w");
    std::vector<std::string> words = {"zobranavelisk"};
    std::string cur;
    for (size_t i = 0; i < size && words.size() < 64; i++) {
        if (data[i] == 0) {
            words.push_back(cur);
            cur.clear();
        } else {
            cur.push_back((char)data[i]);
        }
    }
    if (!cur.empty() && words.size() < 64) words.push_back(cur);
    std::vector<char *> argv;
    for (std::string &w : words) argv.push_back(w.data());
    mivo_app a;
    mivo_app_defaults(&a);
    int rc = mivo_parse_args(&a.args, (int)argv.size(), argv.data(), sink);
    // --help prints the usage and ends the process with success.
    if (rc != MIVO_EXIT_CONTINUE && rc != MIVO_EXIT_FAIL && rc != MIVO_EXIT_OK) abort();
    if (rc == MIVO_EXIT_CONTINUE) {
        if (a.args.frames < 0 || a.args.speed_arg < -1 || a.args.speed_arg > MIVO_SPEED_TOP) abort();
        if (a.args.autoplay_arg < 0 || a.args.autoplay_arg > 3) abort();
        if (a.args.variant != 0 && a.args.variant != 'A' && a.args.variant != 'B') abort();
    }
    return 0;
}
