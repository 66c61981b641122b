// utf8.h -- UTF-8 checks shared by the text input, the fitters, the script meter and the UI
// record: a continuation byte, the length of a well-formed sequence, a cut that never splits a
// character, and the look at the start of a text file from outside (its byte-order mark).
//
// Well-formed is the strict form: no overlong form, no surrogate (U+D800..U+DFFF), nothing above
// U+10FFFF and no sequence cut short. In a text that ends with a NUL nothing past the NUL is
// read: the NUL is never a continuation byte, and each byte is checked before the next is looked
// at. (The two font drawers decode with the lenient readings their glyph tables were made for.)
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

// Length of the longest prefix of s, at most max bytes, that does not end inside a valid UTF-8
// sequence.
size_t mivo_utf8_cut(const char *s, size_t max);

// Copies s (null: empty) into out, size bytes with the terminator. A text longer than out holds
// is cut after a whole character, spaces before the cut dropped, and ends in "..." (as many of
// its dots as fit when size is under 4), so that a reader sees that more was there; true when
// cut. Nothing written for a null out or a size of 0.
bool mivo_utf8_copy_cut(const char *s, char *out, size_t size);

// The start of a text from outside (a data file, a script, a cue sheet, the settings): answers
// how many bytes to skip before reading it, 3 for a UTF-8 byte-order mark (which some editors
// put at the start of every file they save) and 0 otherwise. `encoding`, when given, is set to
// the name of an encoding the engine does not read ("UTF-16" or "UTF-32", from their marks or
// from the zero bytes every other or every fourth byte of such a text holds), or to null for
// UTF-8 and ASCII: a reader then refuses the text with that name rather than a parse error that
// points nowhere.
size_t mivo_text_start(const void *data, size_t n, const char **encoding);
