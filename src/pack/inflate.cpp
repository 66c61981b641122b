// inflate.cpp -- the raw deflate decompressor and the zlib unwrapper.
//
// What is accepted (and everything else refused):
//  - block type 3, a stored block whose LEN is not the complement of NLEN, HLIT above 286 or
//    HDIST above 30, an incomplete code-length code, a repeat 16 first or a repeat running
//    past the lengths, an end-of-block symbol without a code, and an over-subscribed code fail;
//    an incomplete literal/length or distance code is taken only when it has exactly one
//    symbol; a distance code with no lengths is taken (a block of literals);
//  - symbols 286/287 and distances 30/31, a distance before the start of the output, output
//    past the capacity and input running out anywhere fail.
// Symbols decode through a 10-bit table whose entries carry the symbol's meaning (literal,
// length or distance base with its extra bits, end of block), with subtables for the longer
// codes. A fast loop runs while at least 8 input bytes and a whole match of output room
// remain; near either end every read and write is checked.
#include "pack/inflate.h"

#include "pack/checksum.h"
#include "pack/deflate_tables.h"

#include <cstring>

using namespace deflate_format;

namespace {

enum {
    MAXBITS = 15,                 // longest code
    MAXLCODES = LITLEN_CODES,     // literal/length codes of a dynamic block
    MAXDCODES = DIST_CODES,       // distance codes of a dynamic block
    FIXLCODES = FIXED_LITLEN,     // literal/length codes of the fixed code
    FASTBITS = 10,                // bits of the first lookup
    FAST_SIZE = 1 << FASTBITS,
    // A complete code of n symbols needs fewer than 5.4 n subtable entries (a subtable of
    // 2^k entries serves at least k + 1 codes); a lone incomplete code needs at most 32.
    LITLEN_TABLE = FAST_SIZE + 2048,
    DIST_TABLE = FAST_SIZE + 256,
    CODELEN_TABLE = FAST_SIZE,    // code-length codes are at most 7 bits
    MAX_MATCH = 258,              // the longest match
    FAST_IN = 8,                  // input bytes the fast loop's word refill reads
    FAST_OUT = MAX_MATCH + 8,     // output room the fast loop needs: a match and its overrun
};

// A table entry: value << 16 | extra << 8 | kind << 4 | code length. For a subtable link the
// value is the subtable's index and extra its index bits.
enum entry_kind : u32 {
    K_INVALID = 0,  // no code, or a symbol the format forbids
    K_LITERAL = 1,  // value: the byte (or the code-length symbol)
    K_BASE = 2,     // value: a length or distance base, extra: its extra bits
    K_END = 3,      // end of block
    K_LINK = 4,     // value: subtable index, extra: subtable bits
};

constexpr u32 make_entry(u32 kind, u32 len, u32 value, u32 extra) {
    return value << 16 | extra << 8 | kind << 4 | len;
}
inline u32 e_len(u32 e) { return e & 15; }
inline u32 e_kind(u32 e) { return (e >> 4) & 15; }
inline u32 e_extra(u32 e) { return (e >> 8) & 0xFF; }
inline u32 e_value(u32 e) { return e >> 16; }

// What a code's symbols mean.
enum class alphabet { LITLEN, DIST, CODELEN };

constexpr u32 symbol_entry(alphabet a, int sym, int len) {
    switch (a) {
    case alphabet::LITLEN:
        if (sym < END_OF_BLOCK) return make_entry(K_LITERAL, len, sym, 0);
        if (sym == END_OF_BLOCK) return make_entry(K_END, len, 0, 0);
        if (sym < FIRST_LENGTH + LENGTH_CODES)
            return make_entry(K_BASE, len, len_base[sym - FIRST_LENGTH], len_extra[sym - FIRST_LENGTH]);
        return make_entry(K_INVALID, len, 0, 0);
    case alphabet::DIST:
        if (sym < DIST_CODES) return make_entry(K_BASE, len, dist_base[sym], dist_extra[sym]);
        return make_entry(K_INVALID, len, 0, 0);
    case alphabet::CODELEN:
        return make_entry(K_LITERAL, len, sym, 0);
    }
    return 0;
}

constexpr u32 reverse_bits(u32 code, int len) {
    u32 r = 0;
    for (int i = 0; i < len; i++) r |= ((code >> i) & 1) << (len - 1 - i);
    return r;
}

// Checks a set of lengths: negative when over-subscribed, else the unused codes at 15 bits
// (0: complete; a set with no lengths counts as complete and empty).
int construct(const u8 *len, int n) {
    int count[MAXBITS + 1] = {};
    for (int s = 0; s < n; s++) count[len[s]]++;
    if (count[0] == n) return 0;
    int left = 1;
    for (int l = 1; l <= MAXBITS; l++) {
        left <<= 1;
        left -= count[l];
        if (left < 0) return left;
    }
    return left;
}

int nonzero(const u8 *len, int n) {
    int k = 0;
    for (int s = 0; s < n; s++) k += len[s] != 0;
    return k;
}

// Fills a lookup table (capacity `size` entries) for lengths that construct accepted: codes
// of up to 10 bits fill every first-level entry ending in their reversed code; longer codes
// sharing their first 10 bits share one subtable sized for the longest of them.
bool build_table(const u8 *len, int n, alphabet a, u32 *t, int size) {
    for (int i = 0; i < FAST_SIZE; i++) t[i] = 0;
    u16 count[MAXBITS + 1] = {}, offs[MAXBITS + 2] = {};
    for (int s = 0; s < n; s++) count[len[s]]++;
    count[0] = 0;
    for (int l = 1; l <= MAXBITS; l++) offs[l + 1] = (u16)(offs[l] + count[l]);
    u16 sorted[FIXLCODES] = {};
    for (int s = 0; s < n; s++)
        if (len[s]) sorted[offs[len[s]]++] = (u16)s;
    // Walk the symbols in canonical order: by length, then by symbol.
    const int used = offs[MAXBITS + 1];
    u32 code = 0;
    int cur_len = 0, next_sub = FAST_SIZE;
    int i = 0;
    u32 group_prefix = ~0u;
    int sub_at = 0, sub_bits = 0;
    for (int l = 1; l <= MAXBITS; l++) {
        for (int k = 0; k < count[l]; k++, i++) {
            if (cur_len) code <<= (l - cur_len);
            cur_len = l;
            int sym = sorted[i];
            u32 e = symbol_entry(a, sym, l);
            if (l <= FASTBITS) {
                for (u32 j = reverse_bits(code, l); j < FAST_SIZE; j += 1u << l) t[j] = e;
            } else {
                u32 prefix = code >> (l - FASTBITS);
                if (prefix != group_prefix) {
                    // The group's last code is its longest: find it among the codes that
                    // follow in canonical order with the same first 10 bits.
                    int max_len = l;
                    u32 c = code;
                    int cl = l;
                    for (int m = i + 1; m < used; m++) {
                        int ml = len[sorted[m]];
                        c = (c + 1) << (ml - cl);
                        cl = ml;
                        if ((c >> (ml - FASTBITS)) != prefix) break;
                        max_len = ml;
                    }
                    group_prefix = prefix;
                    sub_bits = max_len - FASTBITS;
                    sub_at = next_sub;
                    next_sub += 1 << sub_bits;
                    if (next_sub > size) return false;
                    for (int j = sub_at; j < next_sub; j++) t[j] = 0;
                    t[reverse_bits(prefix, FASTBITS)] = make_entry(K_LINK, 0, (u32)sub_at, (u32)sub_bits);
                }
                int rest = l - FASTBITS;
                u32 r = reverse_bits(code & ((1u << rest) - 1), rest);
                for (u32 j = r; j < (1u << sub_bits); j += 1u << rest) t[sub_at + j] = e;
            }
            code++;
        }
    }
    return true;
}

// The fixed code's tables, shared by every thread: built once behind the static's guard.
struct fixed_tables {
    u32 lit[LITLEN_TABLE];
    u32 dist[DIST_TABLE];
};

fixed_tables make_fixed() {
    fixed_tables f{};
    u8 lens[FIXLCODES];
    for (int s = 0; s < FIXLCODES; s++) lens[s] = fixed_litlen_length(s);
    build_table(lens, FIXLCODES, alphabet::LITLEN, f.lit, LITLEN_TABLE);
    for (int s = 0; s < MAXDCODES; s++) lens[s] = FIXED_DIST_LENGTH;
    build_table(lens, MAXDCODES, alphabet::DIST, f.dist, DIST_TABLE);
    return f;
}

const fixed_tables &fixed() {
    static const fixed_tables t = make_fixed();
    return t;
}

inline u64 load64(const u8 *p) {
    u64 v;
    memcpy(&v, p, 8);
    return v;
}

// The decoder's input, bit buffer and output. Bits above bitcnt in bitbuf are either zero or
// the true bits of the bytes from pos on, so refilling byte-wise or word-wise agrees.
struct state {
    const u8 *in;   // the stream
    size_t n;       // its length
    size_t pos;     // next input byte not yet in bitbuf
    u64 bitbuf;     // pending bits, the next one lowest
    int bitcnt;     // valid bits in bitbuf
    u8 *out;        // the caller's buffer
    size_t cap;     // its capacity
    size_t len;     // bytes decoded so far

    void refill() {
        while (bitcnt <= 56 && pos < n) {
            bitbuf |= (u64)in[pos++] << bitcnt;
            bitcnt += 8;
        }
    }
    // Takes k (at most 32) bits; false when the input has run out.
    bool get(int k, u32 *v) {
        if (bitcnt < k) refill();
        if (bitcnt < k) return false;
        *v = (u32)(bitbuf & ((1ull << k) - 1));
        bitbuf >>= k;
        bitcnt -= k;
        return true;
    }
    // Decodes one symbol's table entry; false for no code or when the input has run out.
    bool decode(const u32 *t, u32 *entry) {
        if (bitcnt < MAXBITS) refill();
        u32 e = t[bitbuf & (FAST_SIZE - 1)];
        if (e_kind(e) == K_LINK) e = t[e_value(e) + ((bitbuf >> FASTBITS) & ((1u << e_extra(e)) - 1))];
        int l = (int)e_len(e);
        if (e_kind(e) == K_INVALID || l > bitcnt) return false;
        bitbuf >>= l;
        bitcnt -= l;
        *entry = e;
        return true;
    }
};

// Resolves an entry at the bits in bb without any check (the fast loop has the bits).
inline u32 lookup(const u32 *t, u64 bb) {
    u32 e = t[bb & (FAST_SIZE - 1)];
    if (e_kind(e) == K_LINK) e = t[e_value(e) + ((bb >> FASTBITS) & ((1u << e_extra(e)) - 1))];
    return e;
}

// Copies a match of len bytes from dist back; the fast form may write up to 7 bytes beyond.
inline void copy_match_fast(u8 *d, size_t dist, size_t len) {
    const u8 *s = d - dist;
    u8 *end = d + len;
    if (dist >= 8) {
        do {
            memcpy(d, s, 8);
            d += 8;
            s += 8;
        } while (d < end);
    } else if (dist == 1) {
        memset(d, *s, len);
    } else {
        for (size_t i = 0; i < len; i++) d[i] = s[i];
    }
}

bool inflate_stored(state &s) {
    s.bitbuf >>= s.bitcnt & 7;
    s.bitcnt -= s.bitcnt & 7;
    s.pos -= (size_t)(s.bitcnt >> 3);  // whole bytes fetched ahead go back to the input
    s.bitbuf = 0;
    s.bitcnt = 0;
    if (s.n - s.pos < 4) return false;
    u32 len = rd16(s.in + s.pos), nlen = rd16(s.in + s.pos + 2);
    if (len != (~nlen & 0xFFFF)) return false;
    s.pos += 4;
    if (s.n - s.pos < len || s.cap - s.len < len) return false;
    if (len) memcpy(s.out + s.len, s.in + s.pos, len);
    s.pos += len;
    s.len += len;
    return true;
}

// Decodes the symbols of one Huffman-coded block up to its end-of-block code.
bool inflate_codes(state &s, const u32 *lt, const u32 *dt) {
    for (;;) {
        // Fast loop: every refill leaves at least 56 bits, enough for a length, a distance and
        // their extra bits (48); the output has room for a whole match and its overrun.
        u64 bb = s.bitbuf;
        int bc = s.bitcnt;
        size_t pos = s.pos, out = s.len;
        while (s.n - pos >= FAST_IN && s.cap - out >= FAST_OUT) {
            bb |= load64(s.in + pos) << bc;
            pos += (size_t)((63 - bc) >> 3);
            bc |= 56;
            u32 e = lookup(lt, bb);
            u32 k = e_kind(e);
            bb >>= e_len(e);
            bc -= (int)e_len(e);
            if (k == K_LITERAL) {
                s.out[out++] = (u8)e_value(e);
                continue;
            }
            if (k != K_BASE) {
                s.bitbuf = bb, s.bitcnt = bc, s.pos = pos, s.len = out;
                return k == K_END;
            }
            u32 x = e_extra(e);
            size_t length = e_value(e) + (u32)(bb & ((1u << x) - 1));
            bb >>= x;
            bc -= (int)x;
            u32 d = lookup(dt, bb);
            if (e_kind(d) != K_BASE) return false;
            bb >>= e_len(d);
            bc -= (int)e_len(d);
            x = e_extra(d);
            size_t dist = e_value(d) + (u32)(bb & ((1u << x) - 1));
            bb >>= x;
            bc -= (int)x;
            if (dist > out) return false;
            copy_match_fast(s.out + out, dist, length);
            out += length;
        }
        s.bitbuf = bb, s.bitcnt = bc, s.pos = pos, s.len = out;

        // One symbol with every check, near the end of the input or of the output.
        u32 e, v;
        if (!s.decode(lt, &e)) return false;
        u32 k = e_kind(e);
        if (k == K_LITERAL) {
            if (s.len >= s.cap) return false;
            s.out[s.len++] = (u8)e_value(e);
            continue;
        }
        if (k == K_END) return true;
        if (!s.get((int)e_extra(e), &v)) return false;
        size_t length = e_value(e) + v;
        u32 d;
        if (!s.decode(dt, &d) || e_kind(d) != K_BASE || !s.get((int)e_extra(d), &v)) return false;
        size_t dist = e_value(d) + v;
        if (dist > s.len || s.cap - s.len < length) return false;
        u8 *o = s.out + s.len;
        const u8 *from = o - dist;
        for (size_t i = 0; i < length; i++) o[i] = from[i];
        s.len += length;
    }
}

// The tables of one dynamic block.
struct dynamic_tables {
    u32 lit[LITLEN_TABLE];
    u32 dist[DIST_TABLE];
    u32 codelen[CODELEN_TABLE];
};

// A literal/length or distance code is taken complete, or incomplete with a single symbol.
bool usable_code(const u8 *len, int n) {
    int left = construct(len, n);
    return left == 0 || (left > 0 && nonzero(len, n) == 1);
}

bool inflate_dynamic(state &s, dynamic_tables &t) {
    u32 hlit, hdist, hclen;
    if (!s.get(5, &hlit) || !s.get(5, &hdist) || !s.get(4, &hclen)) return false;
    hlit += FIRST_LENGTH;
    hdist += 1;
    hclen += 4;
    if (hlit > MAXLCODES || hdist > MAXDCODES) return false;
    u8 cl[CODELEN_CODES] = {};
    for (u32 i = 0; i < hclen; i++) {
        u32 v;
        if (!s.get(3, &v)) return false;
        cl[codelen_order[i]] = (u8)v;
    }
    if (construct(cl, CODELEN_CODES) != 0) return false;
    build_table(cl, CODELEN_CODES, alphabet::CODELEN, t.codelen, CODELEN_TABLE);

    u8 lens[MAXLCODES + MAXDCODES];
    u32 total = hlit + hdist, index = 0;
    while (index < total) {
        u32 e, v;
        if (!s.decode(t.codelen, &e)) return false;
        u32 sym = e_value(e);
        if (sym < 16) {
            lens[index++] = (u8)sym;
            continue;
        }
        u8 fill = 0;
        u32 rep;
        if (sym == 16) {
            if (index == 0 || !s.get(2, &v)) return false;
            fill = lens[index - 1];
            rep = 3 + v;
        } else if (sym == 17) {
            if (!s.get(3, &v)) return false;
            rep = 3 + v;
        } else {
            if (!s.get(7, &v)) return false;
            rep = 11 + v;
        }
        if (index + rep > total) return false;
        memset(lens + index, fill, rep);
        index += rep;
    }
    if (lens[END_OF_BLOCK] == 0) return false;
    if (!usable_code(lens, (int)hlit) || !usable_code(lens + hlit, (int)hdist)) return false;
    if (!build_table(lens, (int)hlit, alphabet::LITLEN, t.lit, LITLEN_TABLE)) return false;
    if (!build_table(lens + hlit, (int)hdist, alphabet::DIST, t.dist, DIST_TABLE)) return false;
    return inflate_codes(s, t.lit, t.dist);
}

}  // namespace

bool mivo_inflate(const u8 *src, size_t n, u8 *dst, size_t cap, size_t *out_len, size_t *used) {
    if (!src) return false;
    if (!dst) cap = 0;
    state s{src, n, 0, 0, 0, dst, cap, 0};
    dynamic_tables dyn;  // filled per dynamic block; left uninitialised until then
    u32 final_bit = 0;
    do {
        u32 type;
        if (!s.get(1, &final_bit) || !s.get(2, &type)) return false;
        bool ok;
        if (type == 0) {
            ok = inflate_stored(s);
        } else if (type == 1) {
            const fixed_tables &f = fixed();
            ok = inflate_codes(s, f.lit, f.dist);
        } else if (type == 2) {
            ok = inflate_dynamic(s, dyn);
        } else {
            ok = false;
        }
        if (!ok) return false;
    } while (!final_bit);
    if (out_len) *out_len = s.len;
    if (used) *used = s.pos - (size_t)(s.bitcnt >> 3);
    return true;
}

bool mivo_zlib_decompress(const u8 *src, size_t n, u8 *dst, size_t cap, size_t *out_len) {
    if (!src || n < 6) return false;
    if ((src[0] & 0x0F) != 8 || (src[1] & 0x20) || be16(src) % 31 != 0) return false;
    size_t len = 0, used = 0;
    if (!mivo_inflate(src + 2, n - 2, dst, cap, &len, &used)) return false;
    if (n - 2 - used < 4) return false;
    if (be32(src + 2 + used) != mivo_adler32(1, dst, len)) return false;
    if (out_len) *out_len = len;
    return true;
}
