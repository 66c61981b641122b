// fuzz_hud_cut_letters.cpp -- letter cutting over arbitrary index pictures: the input gives the
// picture's width and height (a byte each), the cell (u, v, w a byte each), a word (up to its
// first NUL, at most 40 bytes) and then the pixels (short pictures are padded with zeros).
// Never a read outside the picture; every cut letter lies inside the cell.
#include "round/hud_art.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 6 || size > 65536) return 0;
    int sw = data[0], sh = data[1], u = data[2], v = data[3], w = data[4];
    data += 5, size -= 5;
    size_t wl = strnlen((const char *)data, size < 40 ? size : 40);
    std::string word((const char *)data, wl);
    data += wl, size -= wl;
    std::vector<u8> px((size_t)sw * (size_t)sh);
    if (!px.empty()) memcpy(px.data(), data, size < px.size() ? size : px.size());
    mivo_hud_art a{};
    int cut = mivo_hud_art_cut_letters(&a, px.empty() ? nullptr : px.data(), sw, sh, u, v, w, word.c_str());
    if (cut < 0 || cut > 26) abort();
    for (int l = 0; l < 26; l++)
        if (a.letter_w[l] && (a.letter_u[l] < u || a.letter_u[l] + a.letter_w[l] > u + w || a.letter_v[l] != v)) abort();
    return 0;
}
