// Fuzz target: the glTF reader's JSON parser alone on any bytes (not NUL-terminated), then every
// lookup over every value.
#include <cstring>
#include <vector>

#include "model/json.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // A copy of exactly `size` bytes, so a read past the end is caught.
    std::vector<char> text(data, data + size);
    jparser j;
    const bool ok = jparse_object(&j, text.data(), text.size());
    double sum = ok;
    char buf[16];
    for (int v = 0; v < j.n && !j.bad; v++) {
        sum += jnum(&j, v, 0) + jnum_int(&j, v, 0) + jcount(&j, v) + jflag(&j, v, "a");
        sum += jget(&j, v, "a") + jat(&j, v, 1) + jstreq(&j, v, "x") + jfirst(&j, v);
        jstr(&j, v, buf, sizeof buf);
        sum += (double)strlen(buf);
    }
    jfree(&j);
    return sum == 1e300;
}
