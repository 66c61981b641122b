// rules_extract.cpp -- the rules file's writer (its generator line so far).
#include "script/rules_extract.h"

#include <string>

bool mivo_rules_extract(const mivo_exe *exe, const mivo_data *data, const char *dir, const char (*codes)[8],
                        int ncodes) {
    if (!exe || !data || !dir || (ncodes > 0 && !codes)) return false;
    const std::string path = std::string(dir) + "/rules.mvdt";
    char tmp[1100];
    FILE *f = mivo_atomic_open(path.c_str(), tmp, sizeof tmp, "w");
    if (!f) return false;
    const bool ok =
        fputs("# Generated from the disc's EXE by mivo_content_extract: game data, never commit.\n\n", f) >= 0;
    return mivo_atomic_close(f, tmp, path.c_str(), ok);
}

bool mivo_rules_extract_dancer(FILE *f, const mivo_data *data, int id) {
    // The dancer's rule sections come with the full rules writer.
    return f && data && id >= 0 && id < 14;
}
