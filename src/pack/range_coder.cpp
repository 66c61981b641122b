// range_coder.cpp -- the range encoders' byte output.
#include "pack/range_coder.h"

namespace {

constexpr size_t OUT_FIRST = 65536;  // the output's first capacity
constexpr int FLUSH_BYTES = 5;       // the held-back byte and the four bytes of the low end

void put(mivo_rc_encoder *e, u8 b) {
    if (e->fail) return;
    if (e->len == e->cap) {
        size_t cap = e->cap ? 2 * e->cap : OUT_FIRST;
        u8 *p = (u8 *)mivo_realloc(e->out, cap);
        if (!p) {
            e->fail = true;
            return;
        }
        e->out = p;
        e->cap = cap;
    }
    e->out[e->len++] = b;
}

}  // namespace

void mivo_rc_init(mivo_rc_encoder *e) {
    *e = {};
    e->range = 0xFFFFFFFFu;
    e->pending = 1;
}

void mivo_rc_shift(mivo_rc_encoder *e) {
    // A byte below 0xFF (or one that took a carry) settles the held-back bytes; a 0xFF byte
    // could still take a carry and joins them.
    if ((u32)e->low < 0xFF000000u || e->low >= (1ull << 32)) {
        u8 carry = (u8)(e->low >> 32);
        put(e, (u8)(e->cache + carry));
        for (; e->pending > 1; e->pending--) put(e, (u8)(0xFF + carry));
        e->cache = (u8)(e->low >> 24);
        e->pending = 1;
    } else {
        e->pending++;
    }
    e->low = (e->low & 0xFFFFFF) << 8;
}

void mivo_rc_flush(mivo_rc_encoder *e) {
    for (int i = 0; i < FLUSH_BYTES; i++) mivo_rc_shift(e);
}
