// fuzz_mvdt.cpp -- the .mvdt reader over arbitrary bytes. Besides never crashing, a text it
// accepts must print (through the accessors) as text that reads back and prints the same, and
// a refusal must come with its one-line message.
#include "script/mvdt.h"

#include "../tests/fixtures/mvdt_print.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size >= MVDT_PRINT_TOKEN) return 0;
    char err[256];
    mvdt *f = mvdt_parse((const char *)data, size, "fuzz", err, sizeof err);
    if (!f) {
        if (strncmp(err, "fuzz:", 5) != 0 || strchr(err, '\n')) {
            fprintf(stderr, "fuzz_mvdt: a refusal without its message: \"%s\"\n", err);
            abort();
        }
        return 0;
    }
    // Accessors copy text as C strings, so a NUL inside a token cannot come back whole.
    if (!size || !memchr(data, 0, size)) {
        std::string printed = mvdt_print(f);
        mvdt *g = mvdt_parse(printed.data(), printed.size(), "printed", err, sizeof err);
        if (!g || mvdt_print(g) != printed) {
            fprintf(stderr, "fuzz_mvdt: the printed text reads differently (%s)\n%s", err, printed.c_str());
            abort();
        }
        mvdt_free(g);
    }
    mvdt_free(f);
    return 0;
}
