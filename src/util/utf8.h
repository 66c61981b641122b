// utf8.h -- the one reading of UTF-8 text the program has: the length of a well-formed
// sequence, the code point at a place in a text, and a cut that never splits a character.
//
// Well-formed is the strict form: no overlong form, no surrogate (U+D800..U+DFFF), nothing above
// U+10FFFF and no sequence cut short. A byte that starts no well-formed sequence stands for the
// code point of its own value (as Latin-1 reads it), so any bytes decode, the same way in every
// drawer, measurer and record. In a text that ends with a NUL nothing past the NUL is read: the
// NUL is never a continuation byte, and each byte is checked before the next is looked at.
//
// Threads: any; no state.
#pragma once

#include "util/types.h"

#include <cstddef>

// A byte of the form 10xxxxxx, which only continues a sequence.
inline bool mivo_utf8_continuation(u8 b) { return (b & 0xC0) == 0x80; }

// Length of the well-formed UTF-8 sequence at s (n bytes available), 0 when invalid.
inline int mivo_utf8_valid_len(const u8 *s, size_t n) {
    if (n == 0) return 0;
    u8 b = s[0];
    if (b < 0x80) return 1;
    int len;
    u8 lo = 0x80, hi = 0xBF;  // the second byte's range
    if (b >= 0xC2 && b <= 0xDF) len = 2;
    else if (b >= 0xE0 && b <= 0xEF) {
        len = 3;
        if (b == 0xE0) lo = 0xA0;       // no overlong forms
        else if (b == 0xED) hi = 0x9F;  // no surrogates
    } else if (b >= 0xF0 && b <= 0xF4) {
        len = 4;
        if (b == 0xF0) lo = 0x90;
        else if (b == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
    } else return 0;
    if (n < (size_t)len || s[1] < lo || s[1] > hi) return 0;
    for (int k = 2; k < len; k++)
        if (!mivo_utf8_continuation(s[k])) return 0;
    return len;
}

// The code point at s in a NUL-terminated text, with s moved past it: a well-formed sequence
// gives its code point, any other byte its own value and one byte.
inline u32 mivo_utf8_next(const char *&s) {
    const u8 *p = (const u8 *)s;
    if (p[0] < 0x80) {
        s += 1;
        return p[0];
    }
    const int len = mivo_utf8_valid_len(p, 4);
    if (len == 0) {
        s += 1;
        return p[0];
    }
    u32 c = p[0] & (len == 2 ? 0x1F : len == 3 ? 0x0F : 0x07);
    for (int k = 1; k < len; k++) c = c << 6 | (p[k] & 0x3F);
    s += len;
    return c;
}

// Length of the longest prefix of s, at most max bytes, that does not end inside a valid UTF-8
// sequence.
size_t mivo_utf8_cut(const char *s, size_t max);
