// fuzz_setup_palettes.cpp -- the round set-up's readers of palette TIM bytes over fuzzed bytes:
// a stage TIM's palette row, the palette TIM a composed texture takes its rows from, and the
// common sheet's palette laid over a texture. Each either answers false and changes nothing or
// reads only inside the bytes and the texture.
#include "round/setup.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const int row = size ? data[0] % 8 : 0;
    u16 out[16];
    mivo_tim_clut_row(data, size, row, out);

    // A texture of 1..4 palette rows for both palette readers.
    const u32 rows = size > 1 ? 1 + data[1] % 4 : 1;
    std::vector<u16> clut(256 * rows, 0x1234);
    mivo_texture t{};
    t.w = t.h = 1;
    t.clut_count = rows;
    t.clut = (u16 *)mivo_calloc(256 * rows, sizeof(u16));
    if (!t.clut) return 0;
    memcpy(t.clut, clut.data(), clut.size() * sizeof(u16));
    if (!mivo_common_sheet_palette(&t, data, size) && memcmp(t.clut, clut.data(), clut.size() * sizeof(u16)) != 0) {
        fprintf(stderr, "fuzz_setup_palettes: a refused common palette changed the texture\n");
        abort();
    }
    if (mivo_palette_tim_apply(&t, data, size) && (t.clut_count == 0 || !t.clut)) abort();
    mivo_texture_free(&t);
    return 0;
}
