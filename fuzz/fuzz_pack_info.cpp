// fuzz_pack_info.cpp -- what the import learns of a pack file from its bytes: its information
// (edition, content version) and the test of an installed pack by its table of contents. Any
// file is read without a fault; a file is always the same pack as itself when its table reads.
#include "import/bundled_pack.h"
#include "import/disc_import.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const std::string path = "/tmp/mivo-fuzz-pack-info-" + std::to_string(getpid()) + ".mivopak";
    if (!mivo_write_file(path.c_str(), data, size, false)) return 0;
    mivo_pack_info info;
    if (mivo_pack_info_read(path.c_str(), &info)) {
        if (info.region < 0 || info.region > 3 || info.size != size) abort();
        if (!mivo_import_pack_same(path.c_str(), path.c_str())) abort();  // a pack that opens has a table
    }
    mivo_import_pack_same(path.c_str(), path.c_str());
    return 0;
}
