// fuzz_padicons.cpp -- the pad-icon store over arbitrary bytes: the input is split into the
// icons file, the pads file and one picture "p.png" (two 16-bit little-endian lengths first);
// every layout's slots are measured and drawn, a pad is matched, and the textures released.
// Never a crash, widths never negative, and no picture read from outside assets/icons.
#include "ui/padicons.h"
#include "gfx/gfx.h"
#include "platform/pad.h"
#include "script/layout.h"
#include "script/mods.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 4 || size > 262144) return 0;
    static std::string root = [] {
        char tmpl[] = "/tmp/fuzz_padicons_XXXXXX";
        const char *d = mkdtemp(tmpl);
        std::string r = d ? d : "/tmp";
        mkdir((r + "/assets").c_str(), 0777);
        mkdir((r + "/assets/icons").c_str(), 0777);
        mkdir((r + "/mods").c_str(), 0777);
        setenv("MIVO_ENGINE_SCRIPTS", r.c_str(), 1);
        setenv("MIVO_MODS", (r + "/mods").c_str(), 1);
        return r;
    }();
    static mivo_renderer *r = mivo_gfx_create(64, 32);
    size_t a = (size_t)(data[0] | data[1] << 8), b = (size_t)(data[2] | data[3] << 8);
    data += 4, size -= 4;
    if (a > size) a = size;
    if (b > size - a) b = size - a;
    mivo_write_file((root + "/assets/icons/icons.mvdt").c_str(), data, a, false);
    mivo_write_file((root + "/assets/icons/pads.mvdt").c_str(), data + a, b, false);
    mivo_write_file((root + "/assets/icons/p.png").c_str(), data + a + b, size - a - b, false);
    mivo_menu_files_reset();
    mivo_padicons_reset();
    mivo_gfx_begin(r, 0);
    for (int b2 = 0; b2 < mivo_padicons_brands(); b2++) (void)mivo_padicons_layouts(b2);
    for (int l = 0; l < MIVO_PADICON_LAYOUTS_MAX + 1; l++) {
        (void)mivo_padicons_text(l, 0);
        for (int s = -1; s <= MIVO_BTN_COUNT; s++)
            for (int h : {1, 7, 40}) {
                int w = mivo_padicons_draw(r, l, s, s & 1, 0, 0, h, 0, 128, true);
                if (w < 0) abort();
            }
    }
    mivo_gfx_end(r);
    mivo_pad pad{};
    pad.vendor = 0x54c, pad.product = 2, pad.south = MIVO_PAD_LABEL_CROSS;
    snprintf(pad.name, sizeof pad.name, "Fuzz Pad");
    (void)mivo_padicons_layout_for_pad(&pad);
    mivo_padicons_release(r);
    mivo_menu_files_reset();
    return 0;
}
