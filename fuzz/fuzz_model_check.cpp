// fuzz_model_check.cpp -- the model checker over arbitrary bytes as a dancer's .glb file, with a
// [clips] row for a slot by label and one by number: never a crash, and a file that is not a
// model is never reported as one.
#include "model/model_check.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > (1u << 20)) return 0;
    static std::string path = [] {
        char tmpl[] = "/tmp/fuzz_model_XXXXXX";
        const char *d = mkdtemp(tmpl);
        return std::string(d ? d : "/tmp") + "/m.glb";
    }();
    if (!mivo_write_file(path.c_str(), data, size, false)) return 0;
    const mivo_clip_row rows[] = {{"WAIT", "walk"}, {"0x05", "clip05_x"}};
    int filled = -1;
    bool ok = mivo_model_check(path.c_str(), rows, 2, nullptr, nullptr, &filled);
    if (filled < 0 || filled > MIVO_DANCER_CLIP_SLOTS || (ok && size < 12)) abort();
    return 0;
}
