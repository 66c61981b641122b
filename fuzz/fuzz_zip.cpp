// Fuzz target: the ZIP reader on arbitrary bytes (through a file, as mods are read); every name
// it hands over must be one that cannot leave the folder it is unpacked into.
#include "pack/zip.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const std::string path = "/tmp/fuzz_zip_" + std::to_string(getpid()) + ".zip";
    FILE *f = fopen(path.c_str(), "wb");
    if (!f) return 0;
    if (size) fwrite(data, 1, size, f);
    fclose(f);
    auto put = [](void *, const char *name, const u8 *bytes, size_t n) {
        if (!mivo_zip_safe_name(name, strlen(name)) || (n && !bytes)) __builtin_trap();
        return true;
    };
    char top[64], err[256];
    mivo_zip_read(path.c_str(), put, nullptr, top, sizeof top, err, sizeof err);
    remove(path.c_str());
    return 0;
}
