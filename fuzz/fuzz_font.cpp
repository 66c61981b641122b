// Fuzz target: the OpenType reader on arbitrary bytes; whatever opens has its first glyphs
// mapped, measured, kerned and rendered (TrueType or CFF outlines).
#include "format/font.h"

#include <algorithm>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    char err[200];
    mivo_font *f = mivo_font_open(data, size, err, sizeof err);
    if (!f) return 0;
    mivo_font_metrics m = mivo_font_get_metrics(f);
    for (u32 c : {0x20u, 0x41u, 0x3042u, 0x1F600u}) mivo_font_glyph(f, c);
    for (int g = 0; g < std::min(m.glyph_count, 16); g++) {
        mivo_font_advance(f, g);
        mivo_font_kerning(f, g, g + 1);
        mivo_font_bitmap b;
        if (mivo_font_render(f, g, 12, 0.5f, &b)) mivo_font_bitmap_free(&b);
    }
    mivo_font_close(f);
    return 0;
}
