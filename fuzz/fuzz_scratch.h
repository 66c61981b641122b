// fuzz_scratch.h -- a scratch folder for fuzz targets whose readers take files: made once per
// process under /tmp, and the input written to a file inside it. Header only.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

// The process's scratch folder, "/tmp/fuzz_<name>_XXXXXX" made on first use.
inline const std::string &fuzz_scratch(const char *name) {
    static std::string dir = [name] {
        std::string t = std::string("/tmp/fuzz_") + name + "_XXXXXX";
        const char *d = mkdtemp(t.data());
        return std::string(d ? d : "/tmp");
    }();
    return dir;
}

// Writes n bytes to path (replacing it); false when it cannot.
inline bool fuzz_write(const std::string &path, const uint8_t *data, size_t n) {
    FILE *f = fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = n == 0 || fwrite(data, 1, n, f) == n;
    return fclose(f) == 0 && ok;
}
