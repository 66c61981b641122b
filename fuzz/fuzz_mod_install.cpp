// fuzz_mod_install.cpp -- a mod archive of arbitrary bytes installed into a mods folder, and the
// same archive unpacked by the scan of a mods folder holding it: never a crash, nothing written
// outside the scratch folder, and an installed mod's name terminated within its field.
#include "script/mod_check.h"
#include "script/mods.h"

#include "fuzz_scratch.h"

#include <cstring>
#include <filesystem>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > 1 << 18) return 0;
    const std::string &dir = fuzz_scratch("install");
    static bool made = [&] {
        setenv("MIVO_MODS", (dir + "/scan").c_str(), 1);
        mivo_modfiles_set_dirs((dir + "/cfg/").c_str(), (dir + "/data/").c_str());
        return true;
    }();
    (void)made;
    std::error_code ec;
    for (const char *sub : {"/installed", "/scan", "/data"}) std::filesystem::remove_all(dir + sub, ec);
    mivo_make_dirs((dir + "/installed").c_str());
    mivo_make_dirs((dir + "/scan").c_str());
    std::string zip = dir + "/scan/fz.zip";
    if (!fuzz_write(zip, data, size)) return 0;
    char name[128], err[400];
    memset(name, 'x', sizeof name);
    memset(err, 'x', sizeof err);
    bool ok = mivo_mod_install(zip.c_str(), (dir + "/installed").c_str(), name, sizeof name, err, sizeof err);
    if (ok ? !memchr(name, 0, sizeof name) : !memchr(err, 0, sizeof err)) abort();
    mivo_modfiles_reset();
    for (int i = 0; i < mivo_modfiles_count(); i++)
        if (!mivo_modfiles_owner(mivo_modfiles_dir(i))) abort();
    mivo_modfiles_reset();
    return 0;
}
