// Fuzz target: the art font's pair reader. The input is a 16-bit little-endian length, that many
// bytes of text file, then the PNG. A font that loads must keep every glyph inside its atlas,
// every atlas index within the four colours and its palette within 16 rows, and measure a text.
#include "format/art_font.h"

#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 2) return 0;
    const size_t n = rd16(data);
    if (n > size - 2) return 0;
    std::unique_ptr<mivo_art_font> f(new mivo_art_font());
    for (int style : {MIVO_ART_FONT_HEADER, MIVO_ART_FONT_ROW}) {
        const bool ok = mivo_art_font_parse(f.get(), (const char *)data + 2, n, data + 2 + n, size - 2 - n, style);
        const mivo_texture &a = f->atlas;
        if (ok) {
            if (!a.index || a.clut_count < 1 || a.clut_count > MIVO_ART_FONT_PAL_ROWS || f->height <= 0)
                __builtin_trap();
            for (size_t i = 0; i < (size_t)a.w * a.h; i++)
                if (a.index[i] > 4) __builtin_trap();
            for (const mivo_art_glyph &g : f->glyph)
                if (g.on && ((u32)g.u + g.w > a.w || (u32)g.v + g.h > a.h)) __builtin_trap();
            // Widths add letters, overlaps and spaces up (the sanitizer stops on an overflow).
            (void)mivo_art_font_width(f.get(), "AB C  DE 0123456789 WXYZ");
        } else if (a.index) {
            __builtin_trap();
        }
        mivo_art_font_release(f.get());
    }
    return 0;
}
