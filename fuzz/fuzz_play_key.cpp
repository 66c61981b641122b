// fuzz_play_key.cpp -- the play key of arbitrary bytes read as a dancer file, a stage file and a
// whole file: never a crash, and the same text always gives the same key.
#include "script/play_key.h"

#include <cstdlib>
#include <initializer_list>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > 65536) return 0;
    const char *text = (const char *)data;
    for (const char *rel : {"data/dancers/a.mvdt", "data/stages/s.mvdt", "data/roster.mvdt"}) {
        u64 k = mivo_play_key_mvdt(rel, text, size);
        if (k != mivo_play_key_mvdt(rel, text, size)) abort();
    }
    return 0;
}
