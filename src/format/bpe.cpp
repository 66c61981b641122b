// bpe.cpp -- byte-pair expansion.
//
// Invariants: `at` never passes `size` (every read is preceded by a test of what remains);
// the output never passes its bound (MIVO_BPE_OUT_MAX at most) and the stack never passes MIVO_BPE_STACK entries,
// counting the code being expanded as the stack's top, so a table whose pairs refer to each
// other in a loop ends in a failure instead of running away.
#include "format/bpe.h"

#include "util/owned.h"

#include <cstring>

namespace {

constexpr size_t BPE_HEAD = 8;     // magic and 4 bytes not read
constexpr int CODES = 256;
constexpr int COUNT_SKIP = 127;    // a count byte above this skips literal codes

// The growing output.
struct output {
    mivo_owned<u8> buf;  // the bytes written so far
    size_t len = 0;      // bytes written
    size_t cap = 0;      // room in buf
    size_t max = 0;      // the most it may hold

    bool grow() {
        if (cap >= max) return false;
        size_t next = cap ? cap * 2 : MIVO_BPE_OUT_FIRST;
        if (next > max) next = max;
        if (!buf.resize(next)) return false;
        cap = next;
        return true;
    }
    bool put(u8 c) {
        if (len == cap && !grow()) return false;
        buf[len++] = c;
        return true;
    }
};

// Reads one pair table from data[at..]; false when the input ends inside it.
bool read_pairs(const u8 *data, size_t size, size_t &at, u8 *left, u8 *right) {
    for (int c = 0; c < CODES; c++) {
        left[c] = (u8)c;
        right[c] = 0;
    }
    int c = 0;
    for (;;) {
        if (at >= size) return false;
        int count = data[at++];
        if (count > COUNT_SKIP) {
            c += count - COUNT_SKIP;
            count = 0;
            if (c >= CODES) return true;
        }
        for (int i = 0; i <= count && c < CODES; i++, c++) {
            if (at >= size) return false;
            left[c] = data[at++];
            if (left[c] != c) {
                if (at >= size) return false;
                right[c] = data[at++];
            }
        }
        if (c >= CODES) return true;
    }
}

// Expands `len` packed bytes; false when a bound is passed.
bool expand(const u8 *p, size_t len, const u8 *left, const u8 *right, output &out) {
    u8 stack[MIVO_BPE_STACK];
    size_t sp = 0;  // codes waiting under the one being expanded
    size_t i = 0;
    for (;;) {
        u8 x;
        if (sp)
            x = stack[--sp];
        else if (i < len)
            x = p[i++];
        else
            return true;
        while (left[x] != x) {
            // The pair replaces x on the stack: x's place plus one more.
            if (sp + 1 >= MIVO_BPE_STACK) return false;
            stack[sp++] = right[x];
            x = left[x];
        }
        if (!out.put(x)) return false;
    }
}

}  // namespace

u8 *bpe_decode(const u8 *data, size_t size, size_t *out_size) {
    return bpe_decode_bounded(data, size, out_size, MIVO_BPE_OUT_MAX);
}

u8 *bpe_decode_bounded(const u8 *data, size_t size, size_t *out_size, size_t max_out) {
    if (out_size) *out_size = 0;
    if (!data || size < BPE_HEAD || memcmp(data, "BPE_", 4) != 0) return nullptr;
    output out;
    out.max = max_out < MIVO_BPE_OUT_MAX ? max_out : MIVO_BPE_OUT_MAX;
    u8 left[CODES], right[CODES];
    size_t at = BPE_HEAD;
    while (at < size) {
        if (!read_pairs(data, size, at, left, right)) break;
        if (size - at < 2) break;
        size_t len = be16(data + at);
        at += 2;
        if (len > size - at) len = size - at;  // a cut block gives what it holds
        if (!expand(data + at, len, left, right, out)) return nullptr;
        at += len;
    }
    // Give back the slack of the capacity: the caller may keep the result for long. An empty
    // result is still a buffer.
    if (!out.buf.resize(out.len ? out.len : 1) && !out.buf.get()) return nullptr;
    if (out_size) *out_size = out.len;
    return out.buf.release();
}
