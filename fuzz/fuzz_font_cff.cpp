// Fuzz target: the CFF table reader and Type 2 charstring interpreter. The input becomes the
// CFF table of a small, otherwise valid OpenType font (head, maxp, hhea, hmtx, a format 4
// cmap), so that every input reaches the CFF code; each glyph is then rendered.
#include "format/font.h"

#include <cstring>
#include <vector>

namespace {

void put16(std::vector<u8> &b, size_t at, u32 v) {
    b[at] = (u8)(v >> 8);
    b[at + 1] = (u8)v;
}
void put32(std::vector<u8> &b, size_t at, u32 v) {
    put16(b, at, v >> 16);
    put16(b, at + 2, v & 0xFFFF);
}

std::vector<u8> shell(const uint8_t *cff, size_t size) {
    enum { GLYPHS = 8 };
    struct table {
        const char *tag;
        std::vector<u8> bytes;
    } tables[6] = {{"CFF ", std::vector<u8>(cff, cff + size)},
                   {"cmap", std::vector<u8>(4 + 8 + 32)},
                   {"head", std::vector<u8>(54)},
                   {"hhea", std::vector<u8>(36)},
                   {"hmtx", std::vector<u8>(4 * GLYPHS)},
                   {"maxp", std::vector<u8>(6)}};
    std::vector<u8> &cmap = tables[1].bytes;  // one format 4 subtable: 'A'.. mapped to 1..
    put16(cmap, 2, 1);
    put16(cmap, 4, 3);
    put16(cmap, 6, 1);
    put32(cmap, 8, 12);
    put16(cmap, 12, 4);
    put16(cmap, 14, 32);
    put16(cmap, 18, 4);  // segCount x 2
    put16(cmap, 26, 0x47);
    put16(cmap, 28, 0xFFFF);
    put16(cmap, 32, 0x41);
    put16(cmap, 34, 0xFFFF);
    put16(cmap, 36, (u16)(1 - 0x41));
    put16(cmap, 38, 1);
    put16(tables[2].bytes, 18, 1000);
    put16(tables[3].bytes, 34, GLYPHS);
    for (int g = 0; g < GLYPHS; g++) put16(tables[4].bytes, (size_t)g * 4, 500);
    put16(tables[5].bytes, 4, GLYPHS);
    std::vector<u8> out(12 + 16 * 6);
    memcpy(out.data(), "OTTO", 4);
    put16(out, 4, 6);
    for (int i = 0; i < 6; i++) {
        size_t at = out.size();
        memcpy(out.data() + 12 + i * 16, tables[i].tag, 4);
        put32(out, 12 + (size_t)i * 16 + 8, (u32)at);
        put32(out, 12 + (size_t)i * 16 + 12, (u32)tables[i].bytes.size());
        out.insert(out.end(), tables[i].bytes.begin(), tables[i].bytes.end());
        while (out.size() % 4) out.push_back(0);
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::vector<u8> font = shell(data, size);
    mivo_font *f = mivo_font_open(font.data(), font.size(), nullptr, 0);
    if (!f) return 0;
    for (int g = 0; g < 8; g++) {
        mivo_font_bitmap b;
        if (mivo_font_render(f, g, 16, 0.25f, &b)) mivo_font_bitmap_free(&b);
    }
    mivo_font_close(f);
    return 0;
}
