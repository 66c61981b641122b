// utf8.cpp -- the cut that never splits a character and the look at a text's start (the reading
// itself is inline in utf8.h).
#include "util/utf8.h"

#include <cstring>

size_t mivo_utf8_cut(const char *s, size_t max) {
    const u8 *p = (const u8 *)s;
    size_t n = 0;
    while (n < max && p[n]) {
        size_t room = max - n < 4 ? max - n : 4;  // never read past the cut
        int len = mivo_utf8_valid_len(p + n, strnlen(s + n, room));
        if (len == 0) {
            size_t need = p[n] >= 0xF0 ? 4 : p[n] >= 0xE0 ? 3 : p[n] >= 0xC2 ? 2 : 1;
            if (need > room) break;  // a sequence that may run past the cut is left out whole
            len = 1;                 // an invalid byte stands alone
        }
        if (n + (size_t)len > max) break;
        n += (size_t)len;
    }
    return n;
}

bool mivo_utf8_copy_cut(const char *s, char *out, size_t size) {
    if (!out || size == 0) return false;
    if (!s) s = "";
    const size_t len = strnlen(s, size);
    if (len < size) {
        memcpy(out, s, len + 1);
        return false;
    }
    const size_t dots = size - 1 < 3 ? size - 1 : 3;
    size_t keep = mivo_utf8_cut(s, size - 1 - dots);
    while (keep > 0 && s[keep - 1] == ' ') keep--;
    memcpy(out, s, keep);
    memcpy(out + keep, "...", dots);
    out[keep + dots] = 0;
    return true;
}

size_t mivo_text_start(const void *data, size_t n, const char **encoding) {
    const u8 *p = (const u8 *)data;
    const char *other = nullptr;
    size_t skip = 0;
    if (!p) n = 0;
    if (n >= 4 && ((p[0] == 0xFF && p[1] == 0xFE && p[2] == 0 && p[3] == 0) ||
                   (p[0] == 0 && p[1] == 0 && p[2] == 0xFE && p[3] == 0xFF)))
        other = "UTF-32";
    else if (n >= 2 && ((p[0] == 0xFF && p[1] == 0xFE) || (p[0] == 0xFE && p[1] == 0xFF)))
        other = "UTF-16";
    else if (n >= 3 && p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF)
        skip = 3;
    else if (n >= 4 && p[0] && !p[1] && !p[2] && !p[3])
        other = "UTF-32";  // an ASCII character in four bytes, without a mark
    else if (n >= 4 && !p[0] && !p[1] && !p[2] && p[3])
        other = "UTF-32";
    else if (n >= 2 && ((p[0] && !p[1]) || (!p[0] && p[1])))
        other = "UTF-16";  // an ASCII character in two bytes, without a mark
    if (encoding) *encoding = other;
    return skip;
}
