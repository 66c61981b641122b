// fuzz_settings.cpp -- the settings reader over arbitrary bytes. Besides never crashing, what it
// reads must settle at once: the file written from the object, read into a fresh object, gives
// an object that writes the very same text.
#include "settings/settings.h"
#include "settings/settings_file.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

// A scratch file in memory-backed storage when there is some, so saves stay cheap.
const std::string &scratch_path() {
    static const std::string path = [] {
        const char *dir = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
        return std::string(dir) + "/fuzz_settings." + std::to_string(getpid()) + ".txt";
    }();
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    mivo_settings *s = mivo_settings_create();
    if (!s) return 0;
    mivo_settings_load_text(s, (const char *)data, size);
    u64 first = mivo_settings_fingerprint(s, -1, 0);
    const std::string &path = scratch_path();
    if (mivo_settings_save(s, path.c_str())) {
        mivo_settings *again = mivo_settings_create();
        if (again && mivo_settings_load(again, path.c_str()) &&
            mivo_settings_fingerprint(again, -1, 0) != first) {
            fprintf(stderr, "fuzz_settings: the text read back writes differently\n");
            abort();
        }
        mivo_settings_destroy(again);
        remove(path.c_str());
    }
    mivo_settings_destroy(s);
    return 0;
}
