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
// Symbols decode through a first-level table (11 bits for literal/length, 8 for distance)
// whose entries carry the symbol's meaning (literal, length or distance base with its extra
// bits, end of block), with subtables for the longer codes. An entry's bit count covers a
// length's or distance's extra bits too, so one shift takes a code and its extra bits; where a
// length code, its extra bits and the distance code all fit the first level, the literal/length
// entry holds the length and the distance symbol, so one look-up serves the whole match; pairs
// of short literal codes share one entry. A fast loop runs while at least 16 input bytes and a
// whole match of output room remain: literals and those short matches take one path with no
// branch on which they are (a fixed 32-byte copy, from zeros for a literal), two of them to one
// branch-free word refill, the next entry looked up before the refill (a block whose code
// gives literals most of its space reads them in runs of up to three entries instead); other
// matches copy in 16- or 8-byte blocks; near either end every read and write is checked. The checked path
// alone (mivo_inflate_plain) decodes every stream to the same result.
#include "pack/inflate.h"

#include "pack/checksum.h"
#include "pack/cpu_features.h"
#include "pack/deflate_tables.h"

#include <cstring>

using namespace deflate_format;

namespace {

enum {
    MAXBITS = 15,                 // longest code
    MAXLCODES = LITLEN_CODES,     // literal/length codes of a dynamic block
    MAXDCODES = DIST_CODES,       // distance codes of a dynamic block
    FIXLCODES = FIXED_LITLEN,     // literal/length codes of the fixed code
    LITLEN_BITS = 11,             // bits of the first literal/length lookup
    DIST_BITS = 8,                // bits of the first distance lookup
    CODELEN_BITS = 7,             // code-length codes are at most 7 bits: no subtables
    // A subtable of 2^k entries serves at least k + 1 codes of a complete code, so each code
    // longer than the first level costs at most 2^k / (k + 1) entries (k = 15 - bits): 3.2 for
    // literal/length, 16 for distance; a lone incomplete code needs one subtable.
    LITLEN_TABLE = (1 << LITLEN_BITS) + 1024,
    DIST_TABLE = (1 << DIST_BITS) + 16 * 32,
    CODELEN_TABLE = 1 << CODELEN_BITS,
    LITLEN_MASK = (1 << LITLEN_BITS) - 1,
    MAX_MATCH = 258,              // the longest match
    SHORT_MATCH = 32,             // the longest match a match entry holds, copied in one go
    SHORT_MATCH_DIST = 17,        // the least distance base (symbol 8) of a match entry
    FAST_IN = 16,                 // input bytes the fast loop's two word refills may read
    // Output room the fast loop needs per round: a literal or short match, then a match and
    // its 32-byte overrun.
    FAST_OUT = SHORT_MATCH + MAX_MATCH + 32,
};

// A table entry: value << 16 | flags | code << 8 | bits to consume. `bits` counts everything
// the entry takes: a literal's code, a pair's two codes, a length or distance code and its extra
// bits (their value then lies above the code's own `code` bits), an end-of-block code. A link to
// a subtable holds the subtable's index as its value, its index bits as `code` and the first
// level's bits as `bits`; subtable entries count their whole code. The low byte is exactly the
// bit count (at most 28), so a shift by the entry shifts by it and subtracting the entry from a
// bit count takes it from the count's low byte.
// A match entry (F_MATCH alone) is a length code, its extra bits and a distance code that all lie
// in the first level's bits: length << 21 | distance symbol << 16 | F_MATCH | code << 8 |
// bits, where `code` counts the three and `bits` the distance's extra bits too. Only matches of
// at most SHORT_MATCH bytes from at least SHORT_MATCH_DIST back get one, so that one fixed copy
// serves them all.
// The fast loop takes literals and match entries on one path; everything else in the literal/
// length table carries F_EXCEPTION, its kind in the two bits below: none (no code), F_LINK,
// F_END, or both (a length code whose distance code follows: F_LENGTH). The distance table's
// codes are plain base entries (no flags) and its links and gaps the same exceptions.
enum : u32 {
    F_LINK = 1u << 12,      // (with F_EXCEPTION) a subtable link
    F_PAIR = 1u << 12,      // (with F_LITERAL) two literals: the first byte low, the second above
    F_END = 1u << 13,       // (with F_EXCEPTION) end of block
    F_MATCH = 1u << 13,     // (alone) a length with its distance code
    F_EXCEPTION = 1u << 14, // not a literal or a match entry
    F_LITERAL = 1u << 15,   // a literal (or a code-length symbol), or a pair
    F_LENGTH = F_LINK | F_END,  // (with F_EXCEPTION) a length code and its extra bits
    F_KIND = F_EXCEPTION | F_LINK | F_END,
    PAIR_SHIFT = 12,
};

constexpr u32 make_entry(u32 flags, u32 bits, u32 code, u32 value) {
    return value << 16 | flags | code << 8 | bits;
}
inline u32 e_bits(u32 e) { return e & 0xFF; }
inline u32 e_code(u32 e) { return (e >> 8) & 15; }
inline u32 e_value(u32 e) { return e >> 16; }
inline bool e_is_literal(u32 e) { return (e & F_LITERAL) != 0; }
inline bool e_is_base(u32 e) { return (e & (F_LITERAL | F_EXCEPTION | F_MATCH)) == 0; }  // a distance
inline bool e_is_match(u32 e) { return (e & (F_LITERAL | F_EXCEPTION | F_MATCH)) == F_MATCH; }
inline bool e_is_link(u32 e) { return (e & F_KIND) == (F_EXCEPTION | F_LINK); }
inline bool e_is_end(u32 e) { return (e & F_KIND) == (F_EXCEPTION | F_END); }
inline bool e_is_length(u32 e) { return (e & F_KIND) == (F_EXCEPTION | F_LENGTH); }
constexpr u32 INVALID_ENTRY = F_EXCEPTION;

// What a code's symbols mean.
enum class alphabet { LITLEN, DIST, CODELEN };

constexpr u32 symbol_entry(alphabet a, int sym, int len) {
    switch (a) {
    case alphabet::LITLEN:
        if (sym < END_OF_BLOCK) return make_entry(F_LITERAL, len, len, sym);
        if (sym == END_OF_BLOCK) return make_entry(F_EXCEPTION | F_END, len, len, 0);
        if (sym < FIRST_LENGTH + LENGTH_CODES)
            return make_entry(F_EXCEPTION | F_LENGTH, len + len_extra[sym - FIRST_LENGTH], len,
                              len_base[sym - FIRST_LENGTH]);
        return INVALID_ENTRY;
    case alphabet::DIST:
        if (sym < DIST_CODES) return make_entry(0, len + dist_extra[sym], len, dist_base[sym]);
        return INVALID_ENTRY;
    case alphabet::CODELEN:
        return make_entry(F_LITERAL, len, len, sym);
    }
    return 0;
}

// Each byte with its bits in the reverse order.
struct byte_reversal {
    u8 r[256];
    constexpr byte_reversal() : r() {
        for (int b = 0; b < 256; b++)
            for (int i = 0; i < 8; i++) r[b] |= (u8)(((b >> i) & 1) << (7 - i));
    }
};
constexpr byte_reversal REVERSED;

// The low len (1..16) bits of code in the reverse order.
inline u32 reverse_bits(u32 code, int len) {
    return (u32)(REVERSED.r[code & 0xFF] << 8 | REVERSED.r[(code >> 8) & 0xFF]) >> (16 - len);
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

// A literal code short enough to begin a pair: its reversed code, its bits and its byte.
struct short_literal {
    u16 rev;
    u8 len, byte;
};

// The length codes whose code and extra bits leave room in the first level for a distance code.
struct short_lengths {
    struct {
        u16 rev;   // the reversed code
        u8 len;    // its bits
        u8 index;  // the length symbol less FIRST_LENGTH
    } at[LENGTH_CODES];
    int count;
};

// Turns the first-level entries of the literal codes in `lits` into pairs wherever a second
// literal code follows within the first level. After a first code of l bits the next code
// starts at the entry's index shifted down by l: one of the low entries, read from a copy
// taken before any of them is paired.
void add_pairs(u32 *t, int bits, const short_literal *lits, int count, int shortest) {
    const int low_bits = bits - shortest;
    u8 second[1 << (LITLEN_BITS - 1)];  // the code's bits, or too many when it is no literal
    u32 tail[1 << (LITLEN_BITS - 1)];   // what the second code adds to a pair entry
    for (int m = 0; m < (1 << low_bits); m++) {
        u32 e = t[m];
        second[m] = e_is_literal(e) ? (u8)e_bits(e) : (u8)(MAXBITS + 1);
        tail[m] = e_value(e) << 24 | e_bits(e);
    }
    for (int i = 0; i < count; i++) {
        const u32 l = lits[i].len, room = (u32)bits - l;
        const u32 head = make_entry(F_LITERAL | F_PAIR, l, l, lits[i].byte);
        u32 *row = t + lits[i].rev;
        for (u32 m = 0; m < (1u << room); m++)
            if (second[m] <= room) row[m << l] = head + tail[m];
    }
}

// Fills a lookup table (capacity `size` entries, first level of `bits`) for lengths that
// construct accepted. The first level is filled shortest codes first, in a part that doubles
// as the code length grows: each doubling repeats the shorter codes' entries for the next bit
// of the index, and a new length's codes then take entries of their own (a canonical code never
// lands on a shorter code's entry). Entries no code reaches stay invalid. Longer codes sharing
// their first `bits` bits share one subtable sized for the longest of them.
bool build_table(const u8 *len, int n, alphabet a, u32 *t, int size, int bits, short_lengths *lengths = nullptr) {
    const u32 first = 1u << bits;
    u16 count[MAXBITS + 1] = {}, offs[MAXBITS + 2] = {};
    for (int s = 0; s < n; s++) count[len[s]]++;
    count[0] = 0;
    for (int l = 1; l <= MAXBITS; l++) offs[l + 1] = (u16)(offs[l] + count[l]);
    u16 sorted[FIXLCODES];  // the symbols in canonical order: by length, then by symbol
    for (int s = 0; s < n; s++)
        if (len[s]) sorted[offs[len[s]]++] = (u16)s;
    const int used = offs[MAXBITS + 1];
    int shortest = MAXBITS + 1;  // the shortest literal code: the first literal in that order
    for (int k = 0; a == alphabet::LITLEN && k < used; k++)
        if (sorted[k] < END_OF_BLOCK) {
            shortest = len[sorted[k]];
            break;
        }
    const bool pairs = a == alphabet::LITLEN && 2 * shortest <= bits;
    short_literal lits[END_OF_BLOCK];
    int nlits = 0;
    u32 code = 0;  // the next canonical code of the length at hand
    int i = 0;
    u32 span = 0;  // first-level entries filled so far
    auto grow = [&](u32 to) {
        if (!span) {
            for (u32 j = 0; j < to; j++) t[j] = INVALID_ENTRY;
            span = to;
        }
        for (; span < to; span *= 2) memcpy(t + span, t, span * sizeof *t);
    };
    for (int l = 1; l <= bits; l++, code <<= 1) {
        if (!count[l]) continue;
        grow(1u << l);
        for (int k = 0; k < count[l]; k++, i++, code++) {
            const int sym = sorted[i];
            const u32 e = symbol_entry(a, sym, l), rev = reverse_bits(code, l);
            t[rev] = e;
            if (pairs && e_is_literal(e) && l + shortest <= bits)
                lits[nlits++] = short_literal{(u16)rev, (u8)l, (u8)sym};
            if (lengths && e_is_length(e) && (int)e_bits(e) < bits)
                lengths->at[lengths->count++] = {(u16)rev, (u8)l, (u8)(sym - FIRST_LENGTH)};
        }
    }
    grow(first);
    int next_sub = (int)first;
    u32 group_prefix = ~0u;
    int sub_at = 0, sub_bits = 0;
    for (int l = bits + 1; l <= MAXBITS; l++, code <<= 1) {
        for (int k = 0; k < count[l]; k++, i++, code++) {
            const u32 e = symbol_entry(a, sorted[i], l);
            const u32 prefix = code >> (l - bits);
            if (prefix != group_prefix) {
                // The group's last code is its longest: find it among the codes that
                // follow in canonical order with the same first bits.
                int max_len = l;
                u32 c = code;
                int cl = l;
                for (int m = i + 1; m < used; m++) {
                    int ml = len[sorted[m]];
                    c = (c + 1) << (ml - cl);
                    cl = ml;
                    if ((c >> (ml - bits)) != prefix) break;
                    max_len = ml;
                }
                group_prefix = prefix;
                sub_bits = max_len - bits;
                sub_at = next_sub;
                next_sub += 1 << sub_bits;
                if (next_sub > size) return false;
                for (int j = sub_at; j < next_sub; j++) t[j] = INVALID_ENTRY;
                t[reverse_bits(prefix, bits)] = make_entry(F_EXCEPTION | F_LINK, (u32)bits, (u32)sub_bits, (u32)sub_at);
            }
            const int rest = l - bits;
            const u32 r = reverse_bits(code & ((1u << rest) - 1), rest);
            for (u32 j = r; j < (1u << sub_bits); j += 1u << rest) t[sub_at + j] = e;
        }
    }
    if (pairs) add_pairs(t, bits, lits, nlits, shortest);
    return true;
}

// A distance symbol's base (symbols 30 and 31 have none).
struct distance_bases {
    u32 v[32];
    constexpr distance_bases() : v() {
        for (int s = 0; s < DIST_CODES; s++) v[s] = dist_base[s];
    }
};
constexpr distance_bases DISTANCE_BASES;

// A block's literal/length and distance tables, side by side so that the fast loop reaches
// both, and what its short entries read besides, from one register.
struct code_tables {
    u32 lit[LITLEN_TABLE];
    u32 dist[DIST_TABLE];
    u32 dist_base[32];        // a match entry's distance symbol's base (DISTANCE_BASES)
    u8 zeros[SHORT_MATCH];    // where a literal's fixed copy reads from
    bool literal_runs;        // mostly literals: the fast loop takes runs of them apart
};

// Sets what a block's short entries read besides the tables.
void set_short_sources(code_tables &t) {
    memcpy(t.dist_base, DISTANCE_BASES.v, sizeof t.dist_base);
    memset(t.zeros, 0, sizeof t.zeros);
}

// Whether a literal/length code spends most of its code space on literals. A code's lengths
// mirror the frequencies its encoder saw (a symbol of n bits about 2^-n of them), so in such a
// block literals come in long runs: a branch on each entry's kind then rarely misses and a
// literal alone costs less than on the path it shares with matches; where the two mix, the
// shared path wins.
bool mostly_literals(const u8 *len) {
    u32 space = 0;  // in units of a 15-bit code
    for (int s = 0; s < END_OF_BLOCK; s++)
        if (len[s]) space += 1u << (MAXBITS - len[s]);
    return space >= (7u << (MAXBITS - 3));  // 7/8 of the whole
}

// A distance symbol's base and extra bits: base | extra << 16.
struct distance_info {
    u32 v[32];
    constexpr distance_info() : v() {
        for (int s = 0; s < DIST_CODES; s++) v[s] = dist_base[s] | (u32)dist_extra[s] << 16;
    }
};
constexpr distance_info DISTANCES;

// The distance symbol of a base (1, 2, 3, 4, then 2^k * 2 + 1 and 2^k * 3 + 1 for k = 1..13).
inline u32 distance_symbol(u32 base) {
    if (base <= 4) return base - 1;
    const u32 m = base - 1, k = 30u - (u32)__builtin_clz(m);  // m = 2^k * (2 or 3)
    return 2 * (k + 1) + ((m >> k) - 2);
}

// Turns the first-level entries of the length codes in `lengths` into match entries wherever
// the distance code that follows lies within the first level too and the match is short and
// far enough back for the fixed copy: every distance entry with those low bits then holds it.
void add_matches(code_tables &t, const short_lengths &lengths) {
    // What each distance index adds to a match entry, and the bits its code needs (16: none).
    u32 part[1 << DIST_BITS];
    u8 need[1 << DIST_BITS];
    for (u32 k = 0; k < (1u << DIST_BITS); k++) {
        const u32 d = t.dist[k];
        need[k] = e_is_base(d) && e_value(d) >= SHORT_MATCH_DIST ? (u8)e_code(d) : (u8)16;
        part[k] = distance_symbol(e_is_base(d) ? e_value(d) : 1) << 16 | e_code(d) << 8 | e_bits(d);
    }
    for (int c = 0; c < lengths.count; c++) {
        const u32 l = lengths.at[c].len, x = len_extra[lengths.at[c].index];
        const u32 used = l + x, room = LITLEN_BITS - used;  // past the length code and extra bits
        for (u32 v = 0; v < (1u << x); v++) {
            const u32 low = lengths.at[c].rev | v << l, length = len_base[lengths.at[c].index] + v;
            if (length > SHORT_MATCH) break;
            const u32 head = length << 21 | F_MATCH | used << 8 | used;
            // The distance index's bits above `room` are not known: zero here, and the code
            // must not reach them.
            for (u32 k = 0; k < (1u << room); k++) {
                const u32 at = k & ((1u << DIST_BITS) - 1);
                if (need[at] <= room) t.lit[low | k << used] = head + part[at];
            }
        }
    }
}

// The fixed code's tables, shared by every thread: built once behind the static's guard.
code_tables make_fixed() {
    code_tables f{};
    u8 lens[FIXLCODES];
    for (int s = 0; s < FIXLCODES; s++) lens[s] = fixed_litlen_length(s);
    short_lengths lengths{};
    build_table(lens, FIXLCODES, alphabet::LITLEN, f.lit, LITLEN_TABLE, LITLEN_BITS, &lengths);
    f.literal_runs = mostly_literals(lens);
    set_short_sources(f);
    for (int s = 0; s < MAXDCODES; s++) lens[s] = FIXED_DIST_LENGTH;
    build_table(lens, MAXDCODES, alphabet::DIST, f.dist, DIST_TABLE, DIST_BITS);
    add_matches(f, lengths);
    return f;
}

const code_tables &fixed() {
    static const code_tables t = make_fixed();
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

    // Called with fewer than 32 bits pending. With a word of input left, one load tops the
    // count up to 56..63 (each stored block starts with an empty buffer, and a byte at a time
    // would cost a stream of small blocks more than its copies).
    void refill() {
        if (n - pos >= 8) {
            bitbuf |= rd64(in + pos) << bitcnt;
            const int k = (63 - bitcnt) >> 3;
            pos += (size_t)k;
            bitcnt += 8 * k;
            return;
        }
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
    // Decodes one symbol's table entry, taking its code's bits (a pair's first code only, a
    // length's or distance's code without its extra bits); false for no code or when the input
    // has run out.
    bool decode(const u32 *t, int bits, u32 *entry) {
        if (bitcnt < MAXBITS) refill();
        u32 e = lookup(t, bits, bitbuf);
        int l = (int)e_code(e);
        if (e == INVALID_ENTRY || l > bitcnt) return false;
        bitbuf >>= l;
        bitcnt -= l;
        *entry = e;
        return true;
    }
    // Resolves the entry at the bits in bb (at least 15 of them valid or zero past the end).
    static u32 lookup(const u32 *t, int bits, u64 bb) {
        u32 e = t[bb & ((1u << bits) - 1)];
        if (e_is_link(e)) e = follow(t, e, bb);
        return e;
    }
    static u32 follow(const u32 *t, u32 link, u64 bb) {
        return t[e_value(link) + ((bb >> e_bits(link)) & ((1u << e_code(link)) - 1))];
    }
};

inline void store64(u8 *p, u64 v) { memcpy(p, &v, 8); }

// Copies 16 bytes, all read before any is written.
inline void copy16(u8 *d, const u8 *s) {
    u8 v[16];
    memcpy(v, s, 16);
    memcpy(d, v, 16);
}

inline void store16(u8 *p, u16 v) {  // low byte first on any host
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    memcpy(p, &v, 2);
#else
    p[0] = (u8)v;
    p[1] = (u8)(v >> 8);
#endif
}

// Copies a match of len bytes from dist back (dist >= 1); may write up to 31 bytes beyond.
// Words never read bytes not yet written: at 16 bytes back or more, 16-byte blocks; at 8 to 15
// 8-byte words; a shorter distance first lays down 8 bytes one by one, then copies words from
// a whole number of periods (at least 8 bytes) back.
inline void copy_match_fast(u8 *d, size_t dist, size_t len) {
    u8 *end = d + len;
    const u8 *s = d - dist;
    if (dist >= 16) {
        // Most matches are short: 32 bytes go unconditionally, so their length decides no
        // branch.
        copy16(d, s);
        copy16(d + 16, s + 16);
        if (len <= 32) return;
        d += 32, s += 32;
        do {
            copy16(d, s);
            copy16(d + 16, s + 16);
            d += 32, s += 32;
        } while (d < end);
    } else if (dist >= 8) {
        store64(d, load64(s));
        store64(d + 8, load64(s + 8));
        store64(d + 16, load64(s + 16));
        store64(d + 24, load64(s + 24));
        if (len <= 32) return;
        d += 32, s += 32;
        do {
            store64(d, load64(s));
            store64(d + 8, load64(s + 8));
            d += 16, s += 16;
        } while (d < end);
    } else if (dist == 1) {
        u64 v = d[-1] * 0x0101010101010101ull;
        do {
            store64(d, v);
            store64(d + 8, v);
            store64(d + 16, v);
            store64(d + 24, v);
            d += 32;
        } while (d < end);
    } else {
        static constexpr u8 period_words[8] = {0, 0, 8, 9, 8, 10, 12, 14};
        const size_t back = period_words[dist];
        for (int i = 0; i < 8; i++) d[i] = d[i - (ptrdiff_t)dist];
        for (d += 8; d < end; d += 8) store64(d, load64(d - back));
    }
}

// Copies a stored block, and each stored block right after it: a header that follows a stored
// block sits on a byte boundary, its three bits in the low bits of one byte, so it is read
// there without the bit buffer. `final_bit` is the block's own and ends as the last one's.
bool inflate_stored(state &s, u32 &final_bit) {
    s.bitbuf >>= s.bitcnt & 7;
    s.bitcnt -= s.bitcnt & 7;
    s.pos -= (size_t)(s.bitcnt >> 3);  // whole bytes fetched ahead go back to the input
    s.bitbuf = 0;
    s.bitcnt = 0;
    for (;;) {
        if (s.n - s.pos < 4) return false;
        u32 len = rd16(s.in + s.pos), nlen = rd16(s.in + s.pos + 2);
        if (len != (~nlen & 0xFFFF)) return false;
        s.pos += 4;
        if (s.n - s.pos < len || s.cap - s.len < len) return false;
        if (len) memcpy(s.out + s.len, s.in + s.pos, len);
        s.pos += len;
        s.len += len;
        if (final_bit || s.pos == s.n || (s.in[s.pos] & 6) != 0) return true;
        final_bit = s.in[s.pos++] & 1;
    }
}

// Decodes symbols with every check until the block ends (true) or fails; with `fast`, hands
// back to the fast loop as soon as its margins hold again.
enum class step { END, FAIL, FAST };

step decode_checked(state &s, const code_tables &t, bool fast) {
    const u32 *lt = t.lit, *dt = t.dist;
    while (!fast || s.n - s.pos < FAST_IN || s.cap - s.len < FAST_OUT) {
        u32 e, v;
        if (!s.decode(lt, LITLEN_BITS, &e)) return step::FAIL;
        if (e_is_literal(e)) {
            if (s.len >= s.cap) return step::FAIL;
            s.out[s.len++] = (u8)e_value(e);
            continue;
        }
        if (e_is_end(e)) return step::END;
        size_t length, dist;
        if (e_is_match(e)) {  // its code bits were the length's and the distance's codes
            const u32 di = DISTANCES.v[(e >> 16) & 31];
            if (!s.get((int)(di >> 16), &v)) return step::FAIL;
            length = e >> 21;
            dist = (di & 0xFFFF) + v;
        } else {
            if (!s.get((int)(e_bits(e) - e_code(e)), &v)) return step::FAIL;
            length = e_value(e) + v;
            u32 d;
            if (!s.decode(dt, DIST_BITS, &d) || !e_is_base(d) || !s.get((int)(e_bits(d) - e_code(d)), &v))
                return step::FAIL;
            dist = e_value(d) + v;
        }
        if (dist > s.len || s.cap - s.len < length) return step::FAIL;
        u8 *o = s.out + s.len;
        if (fast && s.cap - s.len - length >= 32) {
            // The last input bytes of a highly packed stream can still hold many long matches
            // (the checked path alone keeps its plain copy, the reference the tests hold the
            // fast copies to).
            copy_match_fast(o, dist, length);
        } else {
            const u8 *from = o - dist;
            for (size_t i = 0; i < length; i++) o[i] = from[i];
        }
        s.len += length;
    }
    return step::FAST;
}

// The fast loop: runs while its margins hold; FAST when they no longer do, else how the block
// ended.
template <bool BITS>
inline __attribute__((always_inline)) step fast_loop_body(state &s, const code_tables &t) {
    // Each refill leaves at least 56 bits counted (bc), and all 64 bits of the buffer true:
    // the bits above bc are those of the bytes from ip on. A literal or match entry takes at
    // most 24 bits (a match's codes lie within the first level, its distance's extra bits at
    // most 13), so two of them leave 16 true bits, and so do three literal entries (33) in a
    // block of mostly literals: the next entry is looked up before the refill, and the refill
    // (which keeps the low bits) stays off the chain from one entry to the next. Any other
    // entry refills before it goes on, and takes at most a length, a distance and their extra
    // bits (48). Margins: FAST_IN input bytes cover the two refills a round may make after its
    // check (each reads 8 bytes and moves on at most 7), FAST_OUT bytes of output a short
    // entry and a match.
    const u32 *const lt = t.lit, *const dt = t.dist;
    u64 bb = s.bitbuf;
    // Only the low byte of bc counts: taking an entry subtracts the whole entry, whose low
    // byte is its bit count.
    u32 bc = (u32)s.bitcnt;
    const u8 *ip = s.in + s.pos, *const in_last = s.in + s.n - FAST_IN;
    u8 *const out0 = s.out, *op = s.out + s.len, *const out_last = s.out + s.cap - FAST_OUT;
    // Every helper is inlined: one left as a call would keep the bit buffer in memory.
    auto refill = [&]() __attribute__((always_inline)) {
        bb |= load64(ip) << (bc & 63);
        ip += 7 - ((bc & 0xFF) >> 3);
        bc |= 56;
    };
    auto consume = [&](u32 e) __attribute__((always_inline)) {
        bb >>= e & 63;
        bc -= e;
    };
    auto put_literal = [&](u32 e) __attribute__((always_inline)) {  // one literal or a pair
        consume(e);
        store16(op, (u16)e_value(e));
        op += 1 + ((e >> PAIR_SHIFT) & 1);
    };
    const bool runs = t.literal_runs;
    step r = step::FAIL;  // how a break out of the loop ends it
    auto room = [&]() __attribute__((always_inline)) { return ip <= in_last && op <= out_last; };
    // The bits an entry takes from the bits b it was looked up at: its codes and extra bits.
    auto taken = [&](u64 b, u32 e) __attribute__((always_inline)) -> u32 {
#ifdef MIVO_X86_BITS
        if constexpr (BITS) {
            // The bit-field instruction takes its count from the entry's low byte as it stands
            // (written out: the compiler would first build the mask).
            u32 both;
            asm("bzhi %2, %1, %0" : "=r"(both) : "r"((u32)b), "r"(e));
            return both;
        }
#endif
        return (u32)b & ((1u << (e & 31)) - 1);
    };
    // A length's or distance's value from the bits before its entry is taken.
    auto value_of = [&](u32 e) __attribute__((always_inline)) -> size_t {
        return e_value(e) + (taken(bb, e) >> e_code(e));
    };
    // A literal (or pair) or a match entry, on one path with no branch on which it is: where
    // the two alternate at random a branch would miss every other time. A match copies
    // SHORT_MATCH bytes from at least that far back; a literal copies as many zeros, then
    // stores its byte over the first (a match stores a junk byte past its end there instead).
    // False for a distance before the start of the output.
    auto short_entry = [&](u32 e) __attribute__((always_inline)) -> bool {
        const u64 before = bb;
        consume(e);
        // The match's fields (junk for a literal): its distance's extra bits lie above the
        // entry's codes.
        size_t dist = t.dist_base[(e >> 16) & 31] + (taken(before, e) >> e_code(e));
        size_t length = e >> 21, at = length;
        uintptr_t from = (uintptr_t)op - dist;
        const size_t literal_length = 1 + ((e >> PAIR_SHIFT) & 1);
        // A literal's fields in their place without a branch.
#ifdef MIVO_X86_BITS
        if constexpr (BITS) {
            asm("testl %[f], %k[e]\n\t"
                "cmovnz %[ll], %[len]\n\t"
                "cmovnz %[zero], %[dist]\n\t"
                "cmovnz %[zeros], %[from]\n\t"
                "cmovnz %[zero], %[at]"
                : [len] "+r"(length), [dist] "+r"(dist), [from] "+r"(from), [at] "+r"(at)
                : [e] "r"(e), [f] "i"(F_LITERAL), [ll] "r"(literal_length), [zero] "r"((size_t)0),
                  [zeros] "r"((uintptr_t)t.zeros)
                : "cc");
        } else
#endif
        {
            const size_t m = 0 - (size_t)((e >> 15) & 1);  // all ones for a literal
            length ^= (length ^ literal_length) & m;
            dist &= ~m;
            from ^= (from ^ (uintptr_t)t.zeros) & m;
            at &= ~m;
        }
        if ((size_t)(op - out0) < dist) return false;
        copy16(op, (const u8 *)from);
        copy16(op + 16, (const u8 *)from + 16);
        store16(op + at, (u16)e_value(e));
        op += length;
        return true;
    };
    u32 e = 0;
    if (room()) {
        refill();
        e = lt[bb & LITLEN_MASK];
    }
    for (;;) {
        if (!room()) {
            r = step::FAST;
            break;
        }
        if (runs && (e & F_LITERAL)) {
            put_literal(e);
            e = lt[bb & LITLEN_MASK];
            if (e & F_LITERAL) {
                put_literal(e);
                e = lt[bb & LITLEN_MASK];
                if (e & F_LITERAL) {
                    put_literal(e);
                    e = lt[bb & LITLEN_MASK];
                }
            }
            refill();
            continue;
        }
        if (!(e & F_EXCEPTION)) {
            if (!short_entry(e)) break;
            e = lt[bb & LITLEN_MASK];
            if (!(e & F_EXCEPTION)) {
                if (!short_entry(e)) break;
                e = lt[bb & LITLEN_MASK];
                refill();
                continue;
            }
            refill();
        }
        // A link, a length code whose distance code follows, the end of the block or no code.
        if (e_is_link(e)) {
            e = state::follow(lt, e, bb);
            if (e & F_LITERAL) {
                put_literal(e);
                e = lt[bb & LITLEN_MASK];
                refill();
                continue;
            }
        }
        if (!e_is_length(e)) {
            consume(e);
            if (e_is_end(e)) r = step::END;
            break;
        }
        // A length entry's bits count its code and its extra bits: one shift takes both, the
        // value read from the bits before it.
        const size_t length = value_of(e);
        consume(e);
        u32 d = dt[bb & ((1u << DIST_BITS) - 1)];
        if (d & F_EXCEPTION) {
            if (e_is_link(d)) d = state::follow(dt, d, bb);
            if (d & F_EXCEPTION) break;
        }
        const size_t dist = value_of(d);
        consume(d);
        if (dist > (size_t)(op - out0)) break;
        e = lt[bb & LITLEN_MASK];
        refill();
        copy_match_fast(op, dist, length);
        op += length;
    }
    s.bitbuf = bb, s.bitcnt = (int)(bc & 0xFF), s.pos = (size_t)(ip - s.in), s.len = (size_t)(op - out0);
    return r;
}

// The same loop built twice: plainly, and for the bit-manipulation extensions where the
// processor has them (shifts without the count register's moves, bit-field extraction).
step fast_loop_plain(state &s, const code_tables &t) { return fast_loop_body<false>(s, t); }
#ifdef MIVO_X86_BITS
MIVO_TARGET_BITS step fast_loop_bits(state &s, const code_tables &t) {
    return fast_loop_body<true>(s, t);
}
#endif

// Decodes the symbols of one Huffman-coded block up to its end-of-block code. `fast` false
// takes the checked path alone.
bool inflate_codes(state &s, const code_tables &t, bool fast) {
#ifdef MIVO_X86_BITS
    const bool bits = fast && mivo_cpu_has_bits();
#endif
    for (;;) {
        step r = decode_checked(s, t, fast);
        if (r != step::FAST) return r == step::END;
#ifdef MIVO_X86_BITS
        r = bits ? fast_loop_bits(s, t) : fast_loop_plain(s, t);
#else
        r = fast_loop_plain(s, t);
#endif
        if (r != step::FAST) return r == step::END;
    }
}

// The tables of one dynamic block.
struct dynamic_tables {
    code_tables codes;
    u32 codelen[CODELEN_TABLE];
};

// A literal/length or distance code is taken complete, or incomplete with a single symbol.
bool usable_code(const u8 *len, int n) {
    int left = construct(len, n);
    return left == 0 || (left > 0 && nonzero(len, n) == 1);
}

bool inflate_dynamic(state &s, dynamic_tables &t, bool fast) {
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
    build_table(cl, CODELEN_CODES, alphabet::CODELEN, t.codelen, CODELEN_TABLE, CODELEN_BITS);

    u8 lens[MAXLCODES + MAXDCODES];
    u32 total = hlit + hdist, index = 0;
    while (index < total) {
        u32 e, v;
        if (!s.decode(t.codelen, CODELEN_BITS, &e)) return false;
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
    short_lengths lengths{};
    if (!build_table(lens, (int)hlit, alphabet::LITLEN, t.codes.lit, LITLEN_TABLE, LITLEN_BITS, &lengths)) return false;
    if (!build_table(lens + hlit, (int)hdist, alphabet::DIST, t.codes.dist, DIST_TABLE, DIST_BITS)) return false;
    add_matches(t.codes, lengths);
    t.codes.literal_runs = mostly_literals(lens);
    set_short_sources(t.codes);
    return inflate_codes(s, t.codes, fast);
}

bool inflate_stream(const u8 *src, size_t n, u8 *dst, size_t cap, size_t *out_len, size_t *used,
                    bool fast) {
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
            ok = inflate_stored(s, final_bit);
        } else if (type == 1) {
            ok = inflate_codes(s, fixed(), fast);
        } else if (type == 2) {
            ok = inflate_dynamic(s, dyn, fast);
        } else {
            ok = false;
        }
        if (!ok) return false;
    } while (!final_bit);
    if (out_len) *out_len = s.len;
    if (used) *used = s.pos - (size_t)(s.bitcnt >> 3);
    return true;
}

}  // namespace

bool mivo_inflate(const u8 *src, size_t n, u8 *dst, size_t cap, size_t *out_len, size_t *used) {
    return inflate_stream(src, n, dst, cap, out_len, used, true);
}

bool mivo_inflate_plain(const u8 *src, size_t n, u8 *dst, size_t cap, size_t *out_len, size_t *used) {
    return inflate_stream(src, n, dst, cap, out_len, used, false);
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
