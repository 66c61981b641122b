// fuzz_layout_keys.cpp -- the layout key reader over arbitrary bytes as the international layout
// file: every key the file names and a few fixed names are looked up plain and through their
// region variants; never a crash, counts within 160, anchors within the four bits.
#include "script/layout.h"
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
        char tmpl[] = "/tmp/fuzz_layout_XXXXXX";
        const char *d = mkdtemp(tmpl);
        std::string r = d ? d : "/tmp";
        mkdir((r + "/data").c_str(), 0777);
        mkdir((r + "/data/layout").c_str(), 0777);
        mkdir((r + "/mods").c_str(), 0777);
        setenv("MIVO_ENGINE_SCRIPTS", r.c_str(), 1);
        setenv("MIVO_MODS", (r + "/mods").c_str(), 1);
        return r;
    }();
    FILE *f = fopen((root + "/data/layout/intl.mvdt").c_str(), "wb");
    if (!f) return 0;
    if (size) fwrite(data, 1, size, f);
    fclose(f);
    mivo_menu_files_reset();
    mivo_lay_reset();
    const mvdt *file = mivo_data_file("layout/intl");
    mivo_lay_frame fr = mivo_lay_frame_make(682, 16, 240);
    auto check = [&](const char *name) {
        int n = -1;
        const s16 *v = mivo_lay_quiet(name, &n);
        if (n < 0 || n > MIVO_LAY_MAX || (!v && n != 0)) abort();
        if (mivo_lay_anchor(name) & ~15) abort();
        (void)mivo_lay_x(name, 0, fr);
        (void)mivo_lay_y(name, n - 1, fr);
        (void)mivo_lay_i(name, n);
        if (mivo_layv(name) == nullptr) abort();
    };
    for (int sec = 0; sec < mvdt_sections(file) && sec < 64; sec++) {
        char s[48], k[48];
        if (!mvdt_section_name(file, sec, s, sizeof s)) continue;
        for (int i = 0; i < mvdt_keys(file, sec) && i < 64; i++) {
            if (!mvdt_key_name(file, sec, i, k, sizeof k)) continue;
            char name[128];
            snprintf(name, sizeof name, "%s.%s", s, k);
            check(name);
        }
    }
    for (const char *name : {"hud.score", "a.b", "nodot", ".", "x.", ".y"}) check(name);
    mivo_menu_files_reset();  // the cache lives for the run; a fuzz input is a run
    return 0;
}
