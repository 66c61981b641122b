// mdc.cpp -- the MDEC frame coder.
//
// A frame is parsed into blocks of quantised levels (by zigzag scan index) and accepted only
// when the canonical writer rebuilds its bitstream exactly, so the blocks plus a few header
// fields and the frame's tail are all that is coded. Coding is symmetric: one routine per step
// of the model both encodes (given the value) and decodes (answering it), selected by
// `decoding`, so the encoder and the decoder cannot drift apart.
//
// Contexts come from the block's left, upper and upper-left neighbours in its own plane (all
// coded earlier: macroblocks go column by column, and within one the luminance blocks go
// top-left, top-right, bottom-left, bottom-right) and from the same block of the previous
// coded frame of the same size.
#include "pack/mdc.h"

#include "pack/mdec.h"
#include "pack/range_coder.h"

#include <cstring>
#include <new>

namespace {

constexpr int MAX_SIDE = MIVO_MDEC_MAX_SIDE;
constexpr u32 PROB_BITS = 12;                // probabilities are in 1/4096
constexpr u16 PROB_HALF = 1 << (PROB_BITS - 1);
constexpr int MOVE_BITS = 5;                 // adaptation speed
constexpr int DC_UNARY = 20;                 // unary part of DC differences
constexpr int AC_UNARY = 14;                 // unary part of AC magnitudes
constexpr int ESCAPE_LENGTHS = 11;           // length bits after which an escape is broken
constexpr int MIN_BLOCK_BITS = 12;           // a DC and the end code
constexpr u32 PLAIN_END = 511;               // the 10 bits after the last block of a plain frame
constexpr int NO_TEMPORAL = 99;              // err_t of a block without a previous frame

// One 8 x 8 block of a grid.
struct blk {
    s16 c[64];    // [0] the DC as the bitstream's signed 10-bit value; [1..63] levels by scan index
    s16 spatial;  // the block's spatial DC prediction
    s16 err_s;    // |spatial - DC|
    s16 err_t;    // |temporal prediction - DC|; 99 without a previous frame, 0 for a copy
    u8 last;      // highest scan index holding a non-zero level, 0 for none
    u8 same;      // coded as a copy of the previous frame's block
};

const blk BLANK = {};  // stands for a missing neighbour

// The adaptive probabilities (chance of a 0 bit in 1/4096); the last index varies fastest.
struct model {
    u16 same[2][3][2];          // chroma; a.same + l.same; p.same
    u16 dc_zero[3][3][2];       // comp; activity class; temporal used
    u16 dc_sign[3];             // comp
    u16 dc_size[3][6][2][20];   // comp; activity bucket; temporal used; unary position
    u16 dc_more[3][12];         // comp; escape length position
    u16 end[2][64][3][3];       // chroma; scan index; neighbours ending at or past it; prev end
    u16 zero[2][64][6][5][3];   // chroma; scan index; neighbour class; previous class; count
    u16 sign[2][64][3][3][3];   // chroma; scan index; sign of left, upper, previous
    u16 size[2][64][6][5][14];  // chroma; scan index; neighbour class; previous class; unary
    u16 more[2][12];            // chroma; escape length position
};
static_assert(sizeof(model) == 70701 * sizeof(u16), "the model holds 70,701 probabilities");

// A block in coding order with what its contexts need.
struct place {
    blk *b;              // the block
    const blk *l, *a;    // left and upper neighbours, or BLANK
    const blk *al;       // upper-left neighbour, or BLANK
    const blk *p;        // the same block of the previous frame, or BLANK
    int comp;            // 0 Y, 1 Cr, 2 Cb
    bool has_l, has_a;   // whether the neighbours exist
};

// Reads the 16-bit little-endian words of a bitstream, most significant bit first; bits at or
// past the end read as 0.
struct reader {
    const u8 *d;  // the bitstream
    u64 bits;     // its length in bits (a whole number of words)
    u64 pos;      // the next bit

    u32 peek(int n) const {  // 1 <= n <= 17
        u64 w = pos >> 4;
        u32 v = word(w) << 16 | word(w + 1);
        return (v << (pos & 15)) >> (32 - n);
    }
    u32 word(u64 w) const { return w * 16 < bits ? rd16(d + w * 2) : 0; }
    u32 take(int n) {
        u32 v = peek(n);
        pos += (u64)n;
        return v;
    }
};

// Writes such a bitstream into a buffer of `bits` capacity; a write that would pass it sets
// `over` and writes nothing.
struct writer {
    u8 *d;        // the buffer
    u64 bits;     // its capacity in bits
    u64 pos;      // bits written
    u32 acc;      // bits of the unfinished word, right-aligned
    bool over;    // a write did not fit

    void put(u32 v, int n) {
        if (over || pos + (u64)n > bits) {
            over = true;
            return;
        }
        for (int i = n - 1; i >= 0; i--) {
            acc = acc << 1 | (v >> i & 1);
            if ((++pos & 15) == 0) {
                wr16(d + (pos / 16 - 1) * 2, (u16)acc);
                acc = 0;
            }
        }
    }
    // Stores the last partial word left-aligned with zeros below.
    void flush() {
        int have = (int)(pos & 15);
        if (have) wr16(d + (pos / 16) * 2, (u16)(acc << (16 - have)));
    }
};

// Instead of writing, compares what would be written with an existing bitstream.
struct checker {
    reader r;      // the original
    bool differs;  // a written bit differed, or the writing ran past the original's end

    void put(u32 v, int n) {
        if (r.pos + (u64)n > r.bits) {
            differs = true;
            r.pos += (u64)n;
            return;
        }
        if (r.take(n) != (v & ((1u << n) - 1))) differs = true;
    }
};

inline int iabs(int v) { return v < 0 ? -v : v; }
inline int sext10(u32 v) { return (s32)(v << 22) >> 22; }

int bucket_of(int t) { return t == 0 ? 0 : t <= 2 ? 1 : t <= 6 ? 2 : t <= 16 ? 3 : t <= 40 ? 4 : 5; }
int class_of(int t) { return t == 0 ? 0 : t <= 2 ? 1 : 2; }
int mag_class(int x, int y) {
    int s = iabs(x) + iabs(y);
    return s <= 2 ? s : s <= 4 ? 3 : s <= 8 ? 4 : 5;
}
int sign_class(int z) { return z == 0 ? 0 : z > 0 ? 1 : 2; }

// Writes one block the canonical way: the DC's low 10 bits, each level as its code and sign
// bit (or the escape when the pair has no code), then "10".
template <class W>
void write_block(W &w, const blk &b) {
    w.put((u32)b.c[0] & 0x3FF, 10);
    int prev = 0;
    for (int k = 1; k <= b.last; k++) {
        int v = b.c[k];
        if (v == 0) continue;
        int run = k - prev - 1;
        u32 code = 0;
        int len = mivo_mdec_ac_code(run, iabs(v), &code);
        if (len) {
            w.put(code << 1 | (v < 0), len + 1);
        } else {
            w.put(1, 6);
            w.put((u32)run, 6);
            w.put((u32)v & 0x3FF, 10);
        }
        prev = k;
    }
    w.put(2, 2);
}

}  // namespace

struct mivo_mdc {
    model m;                 // the context model
    blk *cur;                // grid of the frame being coded
    blk *prev;               // grid of the previous coded frame
    int mw, mh;              // the grids' size in macroblocks (0 before the first frame)
    bool have_prev;          // `prev` holds a coded frame of this size
    bool decoding;           // the coder is a decoder
    bool bad;                // the coder is unusable
    mivo_rc_encoder enc;     // the encoder's range coder and output
    u32 range;               // the decoder's interval width
    u32 code;                // the decoder's position in it
    const u8 *in, *end;      // the decoder's input
    bool ended;              // the encoder's stream was handed over
};

namespace {

// ---- Range coder -------------------------------------------------------------------------

u8 in_byte(mivo_mdc *c) { return c->in < c->end ? *c->in++ : 0; }

// Codes `bit` with probability p, or when decoding answers the bit read.
int rc_bit(mivo_mdc *c, u16 &p, int bit) {
    if (c->decoding) {
        u32 bound = (c->range >> PROB_BITS) * p;
        bit = c->code >= bound;
        if (bit) {
            c->code -= bound;
            c->range -= bound;
        } else {
            c->range = bound;
        }
        while (c->range < MIVO_RC_TOP) {
            c->range <<= 8;
            c->code = c->code << 8 | in_byte(c);
        }
    } else {
        mivo_rc_encoder &e = c->enc;
        u32 bound = (e.range >> PROB_BITS) * p;
        if (bit) {
            e.low += bound;
            e.range -= bound;
        } else {
            e.range = bound;
        }
        while (e.range < MIVO_RC_TOP) {
            e.range <<= 8;
            mivo_rc_shift(&e);
        }
    }
    p = bit ? (u16)(p - (p >> MOVE_BITS)) : (u16)(p + ((4096 - p) >> MOVE_BITS));
    return bit;
}

// A bit at one half without a model.
int rc_direct(mivo_mdc *c, int bit) {
    if (c->decoding) {
        c->range >>= 1;
        bit = c->code >= c->range;
        if (bit) c->code -= c->range;
        while (c->range < MIVO_RC_TOP) {
            c->range <<= 8;
            c->code = c->code << 8 | in_byte(c);
        }
    } else {
        mivo_rc_encoder &e = c->enc;
        e.range >>= 1;
        if (bit) e.low += e.range;
        while (e.range < MIVO_RC_TOP) {
            e.range <<= 8;
            mivo_rc_shift(&e);
        }
    }
    return bit;
}

u32 rc_direct_bits(mivo_mdc *c, u32 v, int n) {
    u32 r = 0;
    for (int i = n - 1; i >= 0; i--) r = r << 1 | (u32)rc_direct(c, (int)(v >> i & 1));
    return r;
}

// Codes v >= 0: unary with probs[0..unary-1]; from `unary` on an escape of k ones and a zero
// with more[], then the low k bits of v - unary + 1. False when a decoder meets a broken escape.
bool rc_size(mivo_mdc *c, u16 *probs, int unary, u16 *more, int &v) {
    for (int i = 0; i < unary; i++) {
        if (!rc_bit(c, probs[i], v > i)) {
            v = i;
            return true;
        }
    }
    u32 x = c->decoding ? 0 : (u32)(v - unary + 1);
    int k = 0;
    if (!c->decoding) {
        while ((x >> (k + 1)) != 0) k++;
        if (k >= ESCAPE_LENGTHS) {  // beyond what a decoder accepts; the inputs never get here
            c->bad = true;
            return false;
        }
        for (int j = 0; j < k; j++) rc_bit(c, more[j], 1);
        rc_bit(c, more[k], 0);
    } else {
        while (rc_bit(c, more[k], 1)) {
            if (++k == ESCAPE_LENGTHS) return false;
        }
    }
    u32 low = rc_direct_bits(c, x, k);
    v = unary + (1 << k) + (int)low - 1;
    return true;
}

// ---- Grids -------------------------------------------------------------------------------

size_t grid_blocks(int mw, int mh) { return (size_t)mw * (size_t)mh * 6; }

blk *grid_new(int mw, int mh) { return (blk *)mivo_calloc(grid_blocks(mw, mh), sizeof(blk)); }

// The grids a frame replaced, kept until the frame is accepted.
struct old_grids {
    blk *cur, *prev;
    int mw, mh;
    bool have_prev;
    bool replaced;
};

// Points the coder at grids of the frame's size, making new ones when the size changed.
bool grid_set(mivo_mdc *c, int width, int height, old_grids *old) {
    int mw = (width + 15) / 16, mh = (height + 15) / 16;
    *old = {c->cur, c->prev, c->mw, c->mh, c->have_prev, false};
    if (c->cur && mw == c->mw && mh == c->mh) return true;
    blk *a = grid_new(mw, mh), *b = grid_new(mw, mh);
    if (!a || !b) {
        mivo_free(a);
        mivo_free(b);
        return false;
    }
    c->cur = a;
    c->prev = b;
    c->mw = mw;
    c->mh = mh;
    c->have_prev = false;
    old->replaced = true;
    return true;
}

void grid_restore(mivo_mdc *c, const old_grids &old) {
    if (!old.replaced) return;
    mivo_free(c->cur);
    mivo_free(c->prev);
    c->cur = old.cur;
    c->prev = old.prev;
    c->mw = old.mw;
    c->mh = old.mh;
    c->have_prev = old.have_prev;
}

void grid_drop(const old_grids &old) {
    if (!old.replaced) return;
    mivo_free(old.cur);
    mivo_free(old.prev);
}

// Visits every block in MDEC order: macroblocks column by column; Cr, Cb, then the four
// luminance blocks. fn(place) answers false to stop; visit answers whether all were visited.
template <class F>
bool visit(mivo_mdc *c, F fn) {
    int mw = c->mw, mh = c->mh, yw = mw * 2;
    blk *y_plane = c->cur, *cr_plane = c->cur + (size_t)mw * mh * 4, *cb_plane = cr_plane + (size_t)mw * mh;
    size_t y_base = 0, cr_base = (size_t)mw * mh * 4, cb_base = cr_base + (size_t)mw * mh;
    auto make = [&](blk *plane, size_t base, int w, int x, int y, int comp) {
        place p;
        size_t i = (size_t)y * w + x;
        p.b = plane + i;
        p.has_l = x > 0;
        p.has_a = y > 0;
        p.l = p.has_l ? plane + i - 1 : &BLANK;
        p.a = p.has_a ? plane + i - w : &BLANK;
        p.al = p.has_l && p.has_a ? plane + i - w - 1 : &BLANK;
        p.p = c->have_prev ? c->prev + base + i : &BLANK;
        p.comp = comp;
        return p;
    };
    for (int x = 0; x < mw; x++)
        for (int y = 0; y < mh; y++) {
            if (!fn(make(cr_plane, cr_base, mw, x, y, 1))) return false;
            if (!fn(make(cb_plane, cb_base, mw, x, y, 2))) return false;
            for (int q = 0; q < 4; q++)
                if (!fn(make(y_plane, y_base, yw, x * 2 + (q & 1), y * 2 + (q >> 1), 0))) return false;
        }
    return true;
}

// ---- Parsing (encoder) --------------------------------------------------------------------

// Reads one block into b; false when the block is not a valid one.
bool parse_block(reader &r, blk &b) {
    memset(b.c, 0, sizeof b.c);
    b.last = 0;
    b.c[0] = (s16)sext10(r.take(10));
    int k = 0;
    for (;;) {
        if (r.pos > r.bits) return false;
        u32 w = r.peek(16);
        int run, level;
        if ((w >> 14) == 2) {
            r.pos += 2;
            break;
        }
        if ((w >> 10) == 1) {
            r.pos += 6;
            run = (int)r.take(6);
            level = sext10(r.take(10));
            if (level == 0) return false;
        } else {
            int mag = 0;
            int len = mivo_mdec_ac_read((u16)w, &run, &mag);
            if (!len) return false;
            r.pos += (u64)len;
            level = r.take(1) ? -mag : mag;
        }
        k += run + 1;
        if (k > 63) return false;
        b.c[k] = (s16)level;
        b.last = (u8)k;
    }
    return r.pos <= r.bits;
}

// Whether the bits from `pos` to the end are the 10-bit value 511 followed by zeros.
bool plain_end(const reader &r0, u64 pos) {
    if (pos + 10 > r0.bits) return false;
    reader r = r0;
    r.pos = pos;
    if (r.take(10) != PLAIN_END) return false;
    while (r.pos < r.bits && (r.pos & 15)) {
        if (r.take(1)) return false;
    }
    for (u64 w = r.pos / 16; w * 16 < r.bits; w++)
        if (r.word(w)) return false;
    return true;
}

// ---- The model ----------------------------------------------------------------------------

// Codes one block (its contents in *pl.b when encoding); false when a decoder meets invalid data.
bool code_block(mivo_mdc *c, const place &pl) {
    model &m = c->m;
    blk &b = *pl.b;
    const blk &l = *pl.l, &a = *pl.a, &p = *pl.p;
    int chroma = pl.comp != 0;
    bool prev = c->have_prev;

    b.same = 0;
    if (prev) {
        int same = c->decoding ? 0 : memcmp(b.c, p.c, sizeof b.c) == 0;
        if (rc_bit(c, m.same[chroma][a.same + l.same][p.same], same)) {
            b = p;
            b.same = 1;
            b.err_t = 0;
            return true;
        }
    }

    // Spatial prediction from the neighbours' DCs, with how busy they are.
    int spatial = 0, bucket = 5, cls = 2;
    if (pl.has_l && pl.has_a) {
        int L = l.c[0], A = a.c[0], C = pl.al->c[0];
        int lo = L < A ? L : A, hi = L < A ? A : L;
        spatial = C >= hi ? lo : C <= lo ? hi : L + A - C;
        int t = iabs(L - C) + iabs(A - C);
        bucket = bucket_of(t);
        cls = class_of(t);
    } else if (pl.has_a) {
        spatial = a.c[0];
    } else if (pl.has_l) {
        spatial = l.c[0];
    }
    // The temporal prediction serves where it did better for the neighbours.
    int temporal = prev ? spatial + p.c[0] - p.spatial : 0;
    int used = prev && a.err_t + l.err_t < a.err_s + l.err_s;
    int pred = used ? temporal : spatial;

    int d = c->decoding ? 0 : b.c[0] - pred;
    if (rc_bit(c, m.dc_zero[pl.comp][cls][used], d != 0)) {
        int neg = rc_bit(c, m.dc_sign[pl.comp], d < 0);
        int mag = iabs(d) - 1;
        if (!rc_size(c, m.dc_size[pl.comp][bucket][used], DC_UNARY, m.dc_more[pl.comp], mag)) return false;
        d = neg ? -(mag + 1) : mag + 1;
    } else {
        d = 0;
    }
    if (c->decoding) {
        int dc = pred + d;
        if (dc < -512 || dc > 511) return false;
        memset(b.c, 0, sizeof b.c);
        b.last = 0;
        b.c[0] = (s16)dc;
    }
    b.spatial = (s16)spatial;
    b.err_s = (s16)iabs(spatial - b.c[0]);
    b.err_t = (s16)(prev ? iabs(temporal - b.c[0]) : NO_TEMPORAL);

    int n = 0;
    for (int D = 1;;) {
        int e = !prev ? 0 : p.last < D ? 1 : 2;
        int ended = c->decoding ? 0 : b.last < D;
        if (rc_bit(c, m.end[chroma][D][(l.last >= D) + (a.last >= D)][e], ended)) break;
        int r = n == 0 ? 0 : n <= 3 ? 1 : 2;
        int k = D;
        for (;; k++) {
            if (k == 63) break;
            int nz = c->decoding ? 0 : b.c[k] != 0;
            int q = prev ? (iabs(p.c[k]) < 3 ? iabs(p.c[k]) : 3) + 1 : 0;
            if (rc_bit(c, m.zero[chroma][k][mag_class(l.c[k], a.c[k])][q][r], nz)) break;
        }
        int q = prev ? (iabs(p.c[k]) < 3 ? iabs(p.c[k]) : 3) + 1 : 0;
        int h = prev ? sign_class(p.c[k]) : 0;
        int v = c->decoding ? 0 : b.c[k];
        int neg = rc_bit(c, m.sign[chroma][k][sign_class(l.c[k])][sign_class(a.c[k])][h], v < 0);
        int mag = iabs(v) - 1;
        if (!rc_size(c, m.size[chroma][k][mag_class(l.c[k], a.c[k])][q], AC_UNARY, m.more[chroma], mag))
            return false;
        if (c->decoding) {
            int level = neg ? -(mag + 1) : mag + 1;
            if (level < -512 || level > 511) return false;
            b.c[k] = (s16)level;
            b.last = (u8)k;
        }
        n++;
        if (k == 63) break;
        D = k + 1;
    }
    return true;
}

// Codes the frame's header fields, its blocks and its end; `tail` is the original bitstream
// from the end of the last block when encoding one that does not end plainly.
bool code_frame(mivo_mdc *c, u16 *first, u16 *q, bool *plain, reader *tail) {
    *first = (u16)rc_direct_bits(c, *first, 16);
    *q = (u16)rc_direct_bits(c, *q, 16);
    if (!visit(c, [&](const place &pl) { return code_block(c, pl); })) return false;
    u16 half = PROB_HALF;  // a probability for this bit alone
    *plain = !rc_bit(c, half, !*plain);
    if (!*plain && !c->decoding)
        while (tail->pos < tail->bits) rc_direct(c, (int)tail->take(1));
    return true;
}

// The size checks both sides make before anything else.
bool frame_fits(size_t size, int width, int height) {
    if (size < MIVO_MDEC_HEADER || size > MIVO_MDC_MAX_FRAME || (size & 1)) return false;
    if (width < 1 || width > MAX_SIDE || height < 1 || height > MAX_SIDE) return false;
    // Every block takes at least a DC and an end code: a frame too short for its picture
    // cannot be valid, and is refused before grids are made for it.
    u64 blocks = grid_blocks((width + 15) / 16, (height + 15) / 16);
    return blocks * MIN_BLOCK_BITS <= (u64)(size - MIVO_MDEC_HEADER) * 8;
}

void swap_grids(mivo_mdc *c) {
    blk *t = c->cur;
    c->cur = c->prev;
    c->prev = t;
    c->have_prev = true;
}

}  // namespace

mivo_mdc *mivo_mdc_new(void) {
    mivo_mdc *c = (mivo_mdc *)mivo_calloc(1, sizeof(mivo_mdc));
    if (!c) return nullptr;
    u16 *probs = (u16 *)&c->m;
    for (size_t i = 0; i < sizeof c->m / sizeof(u16); i++) probs[i] = PROB_HALF;
    mivo_rc_init(&c->enc);
    return c;
}

void mivo_mdc_free(mivo_mdc *c) {
    if (!c) return;
    mivo_free(c->cur);
    mivo_free(c->prev);
    mivo_free(c->enc.out);
    mivo_free(c);
}

bool mivo_mdc_encode_frame(mivo_mdc *c, const u8 *frame, size_t size, int width, int height) {
    if (!c || !frame || c->decoding || c->bad || c->ended) return false;
    if (!frame_fits(size, width, height)) return false;
    if (rd16(frame + 2) != MIVO_MDEC_MAGIC || rd16(frame + 6) != 2) return false;
    old_grids old;
    if (!grid_set(c, width, height, &old)) return false;

    reader r{frame + MIVO_MDEC_HEADER, (u64)(size - MIVO_MDEC_HEADER) * 8, 0};
    bool ok = visit(c, [&](const place &pl) { return parse_block(r, *pl.b); });
    if (ok) {
        // Only the canonical writing of these blocks can be rebuilt.
        checker chk{{r.d, r.bits, 0}, false};
        visit(c, [&](const place &pl) {
            write_block(chk, *pl.b);
            return !chk.differs;
        });
        ok = !chk.differs && chk.r.pos == r.pos;
    }
    if (!ok) {
        grid_restore(c, old);
        return false;
    }
    grid_drop(old);

    u16 first = rd16(frame), q = rd16(frame + 4);
    bool plain = plain_end(r, r.pos);
    if (!code_frame(c, &first, &q, &plain, &r) || c->enc.fail) c->bad = true;
    swap_grids(c);
    return !c->bad;
}

u8 *mivo_mdc_encode_end(mivo_mdc *c, size_t *size) {
    if (size) *size = 0;
    if (!c || c->decoding || c->ended) return nullptr;
    mivo_rc_flush(&c->enc);
    c->ended = true;
    if (c->bad || c->enc.fail) return nullptr;
    u8 *data = c->enc.out;
    if (size) *size = c->enc.len;
    c->enc.out = nullptr;
    c->enc.len = c->enc.cap = 0;
    return data;
}

void mivo_mdc_decode_begin(mivo_mdc *c, const u8 *data, size_t size) {
    if (!c) return;
    if (c->decoding || c->ended || c->enc.len || c->mw) {
        c->bad = true;  // only a fresh coder becomes a decoder
        return;
    }
    c->decoding = true;
    c->in = data;
    c->end = data ? data + size : data;
    c->range = 0xFFFFFFFFu;
    in_byte(c);
    c->code = 0;
    for (int i = 0; i < 4; i++) c->code = c->code << 8 | in_byte(c);
    // An encoder's stream always starts below the full range; anything else is damage.
    if (c->code == 0xFFFFFFFFu) c->bad = true;
}

bool mivo_mdc_decode_frame(mivo_mdc *c, int width, int height, u8 *out, size_t size) {
    if (!c) return false;
    if (!c->decoding || c->bad || !out || !frame_fits(size, width, height)) {
        c->bad = true;
        return false;
    }
    old_grids old;
    if (!grid_set(c, width, height, &old)) {
        c->bad = true;
        return false;
    }
    grid_drop(old);
    c->bad = true;

    u16 first = 0, q = 0;
    bool plain = false;
    if (!code_frame(c, &first, &q, &plain, nullptr)) return false;

    memset(out, 0, size);
    wr16(out, first);
    wr16(out + 2, MIVO_MDEC_MAGIC);
    wr16(out + 4, q);
    wr16(out + 6, 2);
    writer w{out + MIVO_MDEC_HEADER, (u64)(size - MIVO_MDEC_HEADER) * 8, 0, 0, false};
    visit(c, [&](const place &pl) {
        write_block(w, *pl.b);
        return !w.over;
    });
    if (plain) {
        w.put(PLAIN_END, 10);
    } else {
        while (!w.over && w.pos < w.bits) w.put((u32)rc_direct(c, 0), 1);
    }
    if (w.over) return false;
    w.flush();
    c->bad = false;
    swap_grids(c);
    return true;
}
