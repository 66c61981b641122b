// fuzz_save.cpp -- a save file of arbitrary bytes read; a record that reads is written and read
// back to the same 256 bytes, and its fields answer within their ranges.
#include "saves/save.h"

#include "fuzz_scratch.h"

#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > 65536) return 0;
    const std::string &dir = fuzz_scratch("save");
    std::string path = dir + "/save.bin", again = dir + "/again.bin";
    if (!fuzz_write(path, data, size)) return 0;
    mivo_save s;
    mivo_save_init(&s);
    if (!mivo_save_read(&s, path.c_str())) return 0;
    if (mivo_save_difficulty(&s) > 2) abort();
    for (int d = -1; d <= 14; d++) mivo_save_dancer_flag(&s, d);
    mivo_save back;
    mivo_save_init(&back);
    if (!mivo_save_write(&s, again.c_str()) || !mivo_save_read(&back, again.c_str()) ||
        memcmp(s.payload, back.payload, sizeof s.payload) != 0)
        abort();
    return 0;
}
