// fuzz_discimg.cpp -- hostile disc images for the reader: opening (raw or cooked by size), root
// files and the whole extraction into a scratch folder, which must stay inside it.
#include "format/discimg.h"

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

struct scratch {
    std::string dir;
    scratch() {
        std::string pattern = (std::filesystem::temp_directory_path() / "mivo-fuzz-disc-XXXXXX").string();
        if (!mkdtemp(pattern.data())) abort();
        dir = pattern;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const u8 *data, size_t size) {
    static scratch s;
    std::string image = s.dir + "/image", out = s.dir + "/tree/out";
    FILE *f = fopen(image.c_str(), "wb");
    if (!f) abort();
    if (size) fwrite(data, 1, size, f);
    fclose(f);
    char err[256];
    mivo_discimg *d = mivo_discimg_open(image.c_str(), err, sizeof err);
    if (d) {
        u8 buf[4096];
        if (mivo_discimg_read_root_file(d, "SYSTEM.CNF", buf, sizeof buf) > sizeof buf) abort();
        (void)mivo_discimg_has_root_file(d, "README");
        FILE *log = fopen("/dev/null", "w");
        mivo_discimg_stats st;
        (void)mivo_discimg_extract(d, out.c_str(), log, nullptr, nullptr, &st);
        if (log) fclose(log);
        mivo_discimg_close(d);
        // Nothing may be written beside the output folder.
        for (const auto &e : std::filesystem::directory_iterator(s.dir + "/tree"))
            if (e.path().filename() != "out") abort();
        std::filesystem::remove_all(s.dir + "/tree");
    }
    return 0;
}
