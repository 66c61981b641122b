// sink.cpp -- hashing output sink.
#include "util/sink.h"

#include <cstdarg>

namespace {
constexpr size_t SINK_FORMAT = 512;
}

void mivo_sink_init(mivo_sink *o, FILE *f) {
    o->f = f;
    o->hash = 0xCBF29CE484222325ull;
    o->ok = true;
}

void mivo_sink_write(mivo_sink *o, const void *p, size_t n) {
    const u8 *b = (const u8 *)p;
    u64 h = o->hash;
    for (size_t i = 0; i < n; i++) h = (h ^ b[i]) * 0x100000001B3ull;
    o->hash = h;
    if (o->f && fwrite(p, 1, n, o->f) != n) o->ok = false;
}

void mivo_sink_printf(mivo_sink *o, const char *fmt, ...) {
    char buf[SINK_FORMAT];
    va_list ap;
    va_start(ap, fmt);
    int n = vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    if (n < 0) {
        o->ok = false;
        return;
    }
    mivo_sink_write(o, buf, (size_t)n < sizeof buf ? (size_t)n : sizeof buf - 1);
}
