// sink.cpp -- hashing output sink.
#include "util/sink.h"

#include <climits>
#include <cstdarg>

namespace {
constexpr size_t SINK_FORMAT = 512;
}

void mivo_sink_init(mivo_sink *o, FILE *f) {
    o->f = f;
    // The FNV-1a starting value, which is also the final hash of a sink that receives no bytes.
    o->hash = 0xCBF29CE484222325ull;
    o->ok = true;
}

void mivo_sink_write(mivo_sink *o, const void *p, size_t n) {
    const u8 *b = (const u8 *)p;
    u64 h = o->hash;
    // Continues from the stored hash, so "ab" in one write hashes the same as "a" then "b".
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
    // vsnprintf answers the untruncated length: for 600 the buffer holds 511 characters and the
    // NUL, so 511 are written.
    mivo_sink_write(o, buf, (size_t)n < sizeof buf ? (size_t)n : sizeof buf - 1);
}

bool mivo_sink_write_atomic(const char *path, mivo_sink_fill fill, const void *ctx) {
    // Room for the name of a link's target, which may be longer than the path itself.
    char tmp[PATH_MAX + MIVO_ATOMIC_TMP_EXTRA];
    FILE *f = mivo_atomic_open(path, tmp, sizeof tmp, "wb");
    if (!f) return false;
    mivo_sink o;
    mivo_sink_init(&o, f);
    fill(&o, ctx);
    // A false o.ok makes the close remove the temporary instead of renaming it over path.
    return mivo_atomic_close(f, tmp, path, o.ok);
}
