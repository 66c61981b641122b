// fuzz_hud_page_palette.cpp -- a HUD page with a palette over arbitrary bytes: the input is a
// 16-bit little-endian length, the page's TIM of that length and the palette entry's bytes. The
// page decodes (or not); the palette is applied only when it fits, never read or written beyond
// either buffer, and a refused palette leaves the page's colours as they were.
#include "round/hud_art.h"
#include "format/texture.h"

#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 2 || size > 262144) return 0;
    size_t a = (size_t)(data[0] | data[1] << 8);
    data += 2, size -= 2;
    if (a > size) a = size;
    mivo_texture page{};
    if (!mivo_tim_decode(data, a, &page)) {
        // A plain 4-row page stands in, so the palette reader is always exercised.
        page.w = page.h = 4;
        page.index = (u8 *)mivo_calloc(16, 1);
        page.clut_count = 4;
        page.clut = (u16 *)mivo_calloc(4 * 256, sizeof(u16));
    }
    std::vector<u16> before;
    if (page.clut) before.assign(page.clut, page.clut + (size_t)page.clut_count * 256);
    bool applied = mivo_hud_art_apply_palette(&page, data + a, size - a);
    if (!applied && page.clut && memcmp(before.data(), page.clut, before.size() * sizeof(u16)) != 0) abort();
    mivo_texture_free(&page);
    return 0;
}
