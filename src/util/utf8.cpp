// utf8.cpp -- the cut that never splits a character (the reading itself is inline in utf8.h).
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
