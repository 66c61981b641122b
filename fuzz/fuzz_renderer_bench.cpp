// Fuzz target: the renderer benchmark file's reader on arbitrary bytes.
#include "gfx/renderer_bench.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    mivo_bench_result r;
    bool ok = mivo_bench_parse((const char *)data, size, &r);
    // Every field stays terminated within its size.
    if (strnlen(r.gl_name, sizeof r.gl_name) == sizeof r.gl_name || strnlen(r.vk_name, sizeof r.vk_name) == sizeof r.vk_name ||
        strnlen(r.mode, sizeof r.mode) == sizeof r.mode)
        __builtin_trap();
    if (ok && r.renderer != 2 && r.renderer != 3) __builtin_trap();
    return 0;
}
