// fuzz_cue.cpp -- cue sheets of arbitrary text opened as disc images: the FILE line naming an
// image beside the sheet (a cooked image with a volume descriptor), elsewhere or nowhere, any
// TRACK line. Opening either fails with one sentence or gives an image whose root can be read.
#include "format/discimg.h"

#include "fuzz_scratch.h"

#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > 16384) return 0;
    const std::string &dir = fuzz_scratch("cue");
    static bool made = [&] {
        std::vector<uint8_t> iso(18 * 2048, 0);
        uint8_t *pvd = iso.data() + 16 * 2048;
        pvd[0] = 1;
        memcpy(pvd + 1, "CD001", 5);
        pvd[156 + 2] = 17, pvd[156 + 10] = 0, pvd[156 + 11] = 8;  // the root: sector 17, 2048 bytes
        return fuzz_write(dir + "/image.bin", iso.data(), iso.size()) &&
               fuzz_write(dir + "/IMAGE.ISO", iso.data(), iso.size());
    }();
    (void)made;
    std::string sheet = dir + "/sheet.cue";
    if (!fuzz_write(sheet, data, size)) return 0;
    char err[200];
    memset(err, 'x', sizeof err);
    mivo_discimg *d = mivo_discimg_open(sheet.c_str(), err, sizeof err);
    if (!d) {
        if (!memchr(err, 0, sizeof err) || !err[0]) abort();
        return 0;
    }
    u8 buf[64];
    mivo_discimg_has_root_file(d, "SYSTEM.CNF");
    mivo_discimg_read_root_file(d, "SYSTEM.CNF", buf, sizeof buf);
    mivo_discimg_close(d);
    return 0;
}
