// fuzz_mod_mvdt.cpp -- a mod's description file over arbitrary bytes, read by a full scan of a
// mods folder holding that one mod: never a crash, and every text it keeps is terminated
// within its field.
#include "script/mods.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > 65536) return 0;
    static std::string root = [] {
        char tmpl[] = "/tmp/fuzz_mod_XXXXXX";
        const char *d = mkdtemp(tmpl);
        std::string r = std::string(d ? d : "/tmp") + "/mods";
        mkdir(r.c_str(), 0777);
        mkdir((r + "/one").c_str(), 0777);
        setenv("MIVO_MODS", r.c_str(), 1);
        return r;
    }();
    FILE *f = fopen((root + "/one/mod.mvdt").c_str(), "wb");
    if (!f) return 0;
    if (size) fwrite(data, 1, size, f);
    fclose(f);
    mivo_modfiles_reset();
    for (int i = 0; i < mivo_modfiles_count(); i++) {
        const mivo_mod_info *info = mivo_modfiles_info(i);
        if (strnlen(mivo_modfiles_name(i), MIVO_MOD_NAME) >= MIVO_MOD_NAME || info->credit_count > MIVO_MOD_CREDITS ||
            strnlen(info->url, sizeof info->url) >= sizeof info->url)
            abort();
    }
    return 0;
}
