// fuzz_mod_settings.cpp -- a mod's settings file and the values file over arbitrary bytes (the
// input split at its first zero byte), read through the settings lookup: never a crash, every
// declared setting stays within its range on its step, and its texts are terminated.
#include "script/mod_settings.h"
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
        char tmpl[] = "/tmp/fuzz_modset_XXXXXX";
        const char *d = mkdtemp(tmpl);
        std::string r = d ? d : "/tmp";
        mkdir((r + "/mods").c_str(), 0777);
        mkdir((r + "/mods/one").c_str(), 0777);
        mkdir((r + "/mods/one/data").c_str(), 0777);
        mkdir((r + "/cfg").c_str(), 0777);
        setenv("MIVO_MODS", (r + "/mods").c_str(), 1);
        mivo_modfiles_set_dirs((r + "/cfg/").c_str(), (r + "/data/").c_str());
        FILE *f = fopen((r + "/mods/one/mod.mvdt").c_str(), "wb");
        if (f) {
            fputs("[mod]\nname = \"One Mod\"\n", f);
            fclose(f);
        }
        return r;
    }();
    const uint8_t *cut = size ? (const uint8_t *)memchr(data, 0, size) : nullptr;
    size_t first = cut ? (size_t)(cut - data) : size;
    mivo_write_file((root + "/mods/one/data/settings.mvdt").c_str(), data, first, false);
    mivo_write_file((root + "/cfg/mod_settings.txt").c_str(), cut ? cut + 1 : data, cut ? size - first - 1 : 0, false);
    mivo_modfiles_reset();
    mivo_modsettings_reset();
    mivo_modsettings_fold(0);
    static const char *names[] = {"one_mod.a", "one_mod.b", "one_mod.speed", "one_mod.x"};
    for (const char *n : names) {
        const mivo_mod_setting *s = mivo_modsetting(n);
        if (!s) continue;
        if (s->step < 1 || s->lo > s->hi || s->value < s->lo || s->value > s->hi || (s->value - s->lo) % s->step ||
            s->choice_count > MIVO_MODSETTING_CHOICES || strnlen(s->label, sizeof s->label) >= sizeof s->label)
            abort();
        mivo_modsetting_set(n, s->value + 1);
    }
    mivo_modsettings_save();
    return 0;
}
