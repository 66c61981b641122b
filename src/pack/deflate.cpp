// deflate.cpp -- the raw deflate compressor and the zlib wrapper.
//
// How the stream is chosen (every choice below is part of the output and must not change):
//  1. Positions are hashed over three bytes into 32768 chains; each position with three bytes
//     to hash is inserted exactly once, in increasing order.
//  2. The match finder walks at most 96 candidates within 32 KiB, tests the byte that would
//     extend the best match before comparing, and stops at a match of 256 bytes or at the end
//     of the input.
//  3. A match shorter than 32 bytes is checked once against a longer match at the next byte
//     (lazy matching); only a strictly longer one wins.
//  4. Every 16384 tokens make one block, written stored, fixed or dynamic, whichever is
//     cheapest by the cost rules of write_block.
//  5. Inputs of 2 MiB or more are cut into 1 MiB parts compressed with empty windows; each
//     part but the last ends on a byte boundary behind an empty stored block, so the parts
//     join into one stream.
#include "pack/deflate.h"

#include "pack/checksum.h"
#include "pack/deflate_tables.h"
#include "util/pool.h"

#include <algorithm>
#include <bit>
#include <cstring>

using namespace deflate_format;

namespace {

enum {
    WINDOW = 32768,          // the farthest a match may reach back
    HASH_BITS = 15,          // bits of the three-byte hash
    HASH_SIZE = 1 << HASH_BITS,
    MIN_MATCH = 3,           // the shortest match worth a token
    MAX_MATCH = 258,         // the longest match a token can hold
    MAX_CHAIN = 96,          // candidates the match finder looks at
    GOOD_LEN = 32,           // a match this long is taken without the lazy look
    NICE_LEN = 256,          // a match this long ends the walk
    BLOCK_TOKENS = 16384,    // tokens of one block
    MAX_CODE_BITS = 15,      // longest literal/length or distance code
    MAX_CODELEN_BITS = 7,    // longest code of the code-length code
    STORED_MAX = 65535,      // the most bytes one stored block can hold
    MAX_LENGTHS = LITLEN_CODES + DIST_CODES,  // lengths a dynamic header sends, at most
};
constexpr size_t PART_SIZE = (size_t)1 << 20;     // bytes of one part of a large input
constexpr size_t PARALLEL_MIN = (size_t)2 << 20;  // inputs from this size are cut into parts
constexpr size_t OUT_START = 4096;                // first capacity of an output buffer

// A literal (dist 0) or a match of lit_or_len bytes (3..258) at distance dist (1..32768).
struct token {
    u16 lit_or_len;
    u16 dist;
};

// ---- Symbol tables ---------------------------------------------------------------------------

struct symbol_maps {
    u8 len_sym[MAX_MATCH + 1];  // match length 3..258 -> length code index 0..28
    u8 dist_lo[256];            // distance 1..256, indexed by distance - 1 -> distance code
    u8 dist_hi[256];            // distance 257..32768, indexed by (distance - 1) >> 7
};

constexpr symbol_maps build_symbol_maps() {
    symbol_maps m{};
    for (int i = 0; i < LENGTH_CODES; i++) {
        int last = i == LENGTH_CODES - 1 ? MAX_MATCH : len_base[i] + (1 << len_extra[i]) - 1;
        if (i == LENGTH_CODES - 2) last = MAX_MATCH - 1;  // 258 has its own symbol
        for (int l = len_base[i]; l <= last; l++) m.len_sym[l] = (u8)i;
    }
    for (int i = 0; i < DIST_CODES; i++) {
        int first = dist_base[i], last = first + (1 << dist_extra[i]) - 1;
        for (int d = first; d <= last; d++) {
            if (d <= 256)
                m.dist_lo[d - 1] = (u8)i;
            else
                m.dist_hi[(d - 1) >> 7] = (u8)i;
        }
    }
    return m;
}

constexpr symbol_maps SYM = build_symbol_maps();

inline int dist_symbol(int d) { return d <= 256 ? SYM.dist_lo[d - 1] : SYM.dist_hi[(d - 1) >> 7]; }

constexpr u16 reverse_bits(u32 code, int len) {
    u32 r = 0;
    for (int i = 0; i < len; i++) r |= ((code >> i) & 1) << (len - 1 - i);
    return (u16)r;
}

// Canonical codes (RFC 1951 3.2.2) for the lengths, bit-reversed for the LSB-first stream.
constexpr void canonical_codes(const u8 *len, int n, u16 *code) {
    u16 count[MAX_CODE_BITS + 1] = {};
    for (int s = 0; s < n; s++) count[len[s]]++;
    count[0] = 0;
    u32 next[MAX_CODE_BITS + 1] = {};
    u32 c = 0;
    for (int bits = 1; bits <= MAX_CODE_BITS; bits++) {
        c = (c + count[bits - 1]) << 1;
        next[bits] = c;
    }
    for (int s = 0; s < n; s++)
        code[s] = len[s] ? reverse_bits(next[len[s]]++, len[s]) : (u16)0;
}

// The codes of one block: literal/length and distance lengths with their reversed codes.
struct block_codes {
    u8 llen[FIXED_LITLEN];
    u16 lcode[FIXED_LITLEN];
    u8 dlen[DIST_CODES];
    u16 dcode[DIST_CODES];
};

constexpr block_codes build_fixed_codes() {
    block_codes c{};
    for (int s = 0; s < FIXED_LITLEN; s++) c.llen[s] = fixed_litlen_length(s);
    for (int s = 0; s < DIST_CODES; s++) c.dlen[s] = FIXED_DIST_LENGTH;
    canonical_codes(c.llen, FIXED_LITLEN, c.lcode);
    canonical_codes(c.dlen, DIST_CODES, c.dcode);
    return c;
}

constexpr block_codes FIXED = build_fixed_codes();

// ---- Output ----------------------------------------------------------------------------------

// The growing output with its bit accumulator, least significant bit first. Room is reserved
// before a block is written, so the writes themselves need no checks; a failed reservation
// sets `fail` and the whole result is thrown away.
struct out_buf {
    u8 *buf = nullptr;  // the bytes written so far (owned until released)
    size_t len = 0;     // whole bytes in buf
    size_t cap = 0;     // allocated bytes
    u64 acc = 0;        // pending bits, the oldest lowest
    int nacc = 0;       // pending bits in acc, below 32 between writes
    bool fail = false;  // a reservation failed; the output is incomplete

    out_buf() = default;
    out_buf(const out_buf &) = delete;
    out_buf &operator=(const out_buf &) = delete;
    ~out_buf() { mivo_free(buf); }

    // Room for `extra` more bytes beyond the pending bits, plus slack for the word writes.
    bool reserve(size_t extra) {
        if (fail) return false;
        size_t need = len + extra + 16;
        if (need < extra) return fail = true, false;
        if (need <= cap) return true;
        size_t c = cap ? cap : OUT_START;
        while (c < need) {
            if (c > SIZE_MAX / 2) return fail = true, false;
            c *= 2;
        }
        u8 *b = (u8 *)mivo_realloc(buf, c);
        if (!b) return fail = true, false;
        buf = b;
        cap = c;
        return true;
    }
    // Appends n (at most 32) bits of v; whole 32-bit words leave the accumulator at once.
    void put(u32 v, int n) {
        acc |= (u64)v << nacc;
        nacc += n;
        if (nacc >= 32) {
            wr32(buf + len, (u32)acc);
            len += 4;
            acc >>= 32;
            nacc -= 32;
        }
    }
    // Writes the pending bits out, zero bits filling the last byte.
    void align() {
        while (nacc > 0) {
            buf[len++] = (u8)acc;
            acc >>= 8;
            nacc -= 8;
        }
        acc = 0;
        nacc = 0;
    }
    // Appends whole bytes; only on a byte boundary (after align, or before any bits).
    void bytes(const u8 *p, size_t n) {
        if (n) memcpy(buf + len, p, n);
        len += n;
    }
    u8 *release() {
        u8 *b = buf;
        buf = nullptr;
        return b;
    }
};

}  // namespace

// ---- Huffman code lengths --------------------------------------------------------------------

// Lengths of a Huffman code for the frequencies, none longer than limit. Ties follow node
// age: leaves in symbol order first, then merged nodes in the order they were made.
void deflate_format::build_lengths(const u32 *freq, int n, int limit, u8 *len) {
    int used[LITLEN_CODES];
    int k = 0;
    for (int s = 0; s < n; s++) {
        len[s] = 0;
        if (freq[s]) used[k++] = s;
    }
    if (k == 0) return;
    if (k == 1) {
        len[used[0]] = 1;
        return;
    }
    std::stable_sort(used, used + k, [&](int a, int b) { return freq[a] < freq[b]; });
    // Nodes 0..k-1 are the leaves by weight, k..2k-2 the merged nodes in the order made. The
    // merged weights never decrease, so the two least live nodes head the two queues.
    u32 weight[2 * LITLEN_CODES];
    int parent[2 * LITLEN_CODES];
    int depth[2 * LITLEN_CODES];
    for (int i = 0; i < k; i++) weight[i] = freq[used[i]];
    int leaf = 0, merged = k, next = k;
    auto take = [&]() { return leaf < k && (merged >= next || weight[leaf] <= weight[merged]) ? leaf++ : merged++; };
    while (next < 2 * k - 1) {
        int a = take();
        int b = take();
        weight[next] = weight[a] + weight[b];
        parent[a] = parent[b] = next;
        next++;
    }
    depth[2 * k - 2] = 0;
    for (int i = 2 * k - 3; i >= 0; i--) depth[i] = depth[parent[i]] + 1;
    bool too_long = false;
    for (int i = 0; i < k; i++) too_long |= depth[i] > limit;
    if (!too_long) {
        for (int i = 0; i < k; i++) len[used[i]] = (u8)depth[i];
        return;
    }
    // Too deep: cut to the limit, then lengthen until the Kraft sum fits and shorten while it
    // has room, each step on the symbol the tie rules name.
    for (int i = 0; i < k; i++) len[used[i]] = (u8)std::min(depth[i], limit);
    const u32 full = 1u << limit;
    u32 kraft = 0;
    for (int s = 0; s < n; s++)
        if (len[s]) kraft += 1u << (limit - len[s]);
    while (kraft > full) {
        int pick = -1;
        for (int s = 0; s < n; s++) {
            if (!len[s] || len[s] >= limit) continue;
            if (pick < 0 || len[s] > len[pick] || (len[s] == len[pick] && freq[s] < freq[pick])) pick = s;
        }
        if (pick < 0) break;
        len[pick]++;
        kraft -= 1u << (limit - len[pick]);
    }
    while (kraft < full) {
        int pick = -1;
        for (int s = 0; s < n; s++) {
            if (len[s] <= 1 || kraft + (1u << (limit - len[s])) > full) continue;
            if (pick < 0 || freq[s] > freq[pick] || (freq[s] == freq[pick] && len[s] > len[pick])) pick = s;
        }
        if (pick < 0) break;
        kraft += 1u << (limit - len[pick]);
        len[pick]--;
    }
}

namespace {

// ---- Blocks ----------------------------------------------------------------------------------

// One symbol of the run-length coded code lengths with the value of its extra bits.
struct codelen_sym {
    u8 sym;
    u8 extra;
};

constexpr int codelen_extra_bits(int sym) { return sym == 16 ? 2 : sym == 17 ? 3 : sym == 18 ? 7 : 0; }

// Run-length codes the joined code lengths; answers the number of symbols.
int rle_lengths(const u8 *lens, int total, codelen_sym *out) {
    int i = 0, k = 0;
    while (i < total) {
        u8 v = lens[i];
        int run = 1;
        while (i + run < total && lens[i + run] == v) run++;
        if (v == 0 && run >= 11) {
            int r = std::min(run, 138);
            out[k++] = {18, (u8)(r - 11)};
            i += r;
        } else if (v == 0 && run >= 3) {
            out[k++] = {17, (u8)(run - 3)};
            i += run;
        } else if (v != 0 && run >= 4) {
            int r = std::min(run, 7);
            out[k++] = {v, 0};
            out[k++] = {16, (u8)(r - 4)};
            i += r;
        } else {
            out[k++] = {v, 0};
            i++;
        }
    }
    return k;
}

void write_tokens(out_buf &o, const token *t, int ntok, const block_codes &c) {
    for (int i = 0; i < ntok; i++) {
        int v = t[i].lit_or_len, d = t[i].dist;
        if (d == 0) {
            o.put(c.lcode[v], c.llen[v]);
            continue;
        }
        int ls = SYM.len_sym[v], sym = FIRST_LENGTH + ls;
        o.put(c.lcode[sym] | (u32)(v - len_base[ls]) << c.llen[sym], c.llen[sym] + len_extra[ls]);
        int ds = dist_symbol(d);
        o.put(c.dcode[ds] | (u32)(d - dist_base[ds]) << c.dlen[ds], c.dlen[ds] + dist_extra[ds]);
    }
    o.put(c.lcode[END_OF_BLOCK], c.llen[END_OF_BLOCK]);
}

// Writes one block of tokens covering raw[0..raw_len): stored, fixed or dynamic by cost.
void write_block(out_buf &o, const token *t, int ntok, const u8 *raw, size_t raw_len, bool final) {
    u32 lf[LITLEN_CODES] = {}, df[DIST_CODES] = {};
    for (int i = 0; i < ntok; i++) {
        if (t[i].dist == 0) {
            lf[t[i].lit_or_len]++;
        } else {
            lf[FIRST_LENGTH + SYM.len_sym[t[i].lit_or_len]]++;
            df[dist_symbol(t[i].dist)]++;
        }
    }
    lf[END_OF_BLOCK]++;

    block_codes dyn{};
    build_lengths(lf, LITLEN_CODES, MAX_CODE_BITS, dyn.llen);
    build_lengths(df, DIST_CODES, MAX_CODE_BITS, dyn.dlen);
    // A decoder needs at least two distance codes to read a complete code.
    int dist_used = 0, used_sym = 0;
    for (int s = 0; s < DIST_CODES; s++)
        if (df[s]) dist_used++, used_sym = s;
    if (dist_used == 0) dyn.dlen[0] = 1;
    if (dist_used == 1) dyn.dlen[used_sym == 0 ? 1 : 0] = 1;

    int hlit = LITLEN_CODES, hdist = DIST_CODES;
    while (hlit > FIRST_LENGTH && dyn.llen[hlit - 1] == 0) hlit--;
    while (hdist > 1 && dyn.dlen[hdist - 1] == 0) hdist--;
    u8 joined[MAX_LENGTHS];
    memcpy(joined, dyn.llen, hlit);
    memcpy(joined + hlit, dyn.dlen, hdist);
    codelen_sym rle[MAX_LENGTHS];
    int nrle = rle_lengths(joined, hlit + hdist, rle);
    u32 cf[CODELEN_CODES] = {};
    for (int i = 0; i < nrle; i++) cf[rle[i].sym]++;
    u8 cl[CODELEN_CODES];
    build_lengths(cf, CODELEN_CODES, MAX_CODELEN_BITS, cl);
    int hclen = CODELEN_CODES;
    while (hclen > 4 && cl[codelen_order[hclen - 1]] == 0) hclen--;

    // Costs in bits of the two coded forms; the extra bits are the same for both.
    u64 extra = 0, dyn_bits = 3 + 14 + 3 * (u64)hclen, fixed_bits = 3;
    for (int i = 0; i < nrle; i++) dyn_bits += cl[rle[i].sym] + codelen_extra_bits(rle[i].sym);
    for (int s = 0; s < LITLEN_CODES; s++) {
        dyn_bits += (u64)lf[s] * dyn.llen[s];
        fixed_bits += (u64)lf[s] * FIXED.llen[s];
    }
    for (int i = 0; i < LENGTH_CODES; i++) extra += (u64)lf[FIRST_LENGTH + i] * len_extra[i];
    for (int s = 0; s < DIST_CODES; s++) {
        dyn_bits += (u64)df[s] * dyn.dlen[s];
        fixed_bits += (u64)df[s] * FIXED_DIST_LENGTH;
        extra += (u64)df[s] * dist_extra[s];
    }
    dyn_bits += extra;
    fixed_bits += extra;

    u64 best = std::min(dyn_bits, fixed_bits);
    if (best < 8 * (u64)raw_len + 42 || raw_len > STORED_MAX) {
        if (!o.reserve(best / 8 + 8)) return;
        if (dyn_bits < fixed_bits) {
            canonical_codes(dyn.llen, LITLEN_CODES, dyn.lcode);
            canonical_codes(dyn.dlen, DIST_CODES, dyn.dcode);
            u16 cc[CODELEN_CODES];
            canonical_codes(cl, CODELEN_CODES, cc);
            o.put(final, 1);
            o.put(2, 2);
            o.put(hlit - FIRST_LENGTH, 5);
            o.put(hdist - 1, 5);
            o.put(hclen - 4, 4);
            for (int i = 0; i < hclen; i++) o.put(cl[codelen_order[i]], 3);
            for (int i = 0; i < nrle; i++) {
                int s = rle[i].sym;
                o.put(cc[s] | (u32)rle[i].extra << cl[s], cl[s] + codelen_extra_bits(s));
            }
            write_tokens(o, t, ntok, dyn);
        } else {
            o.put(final, 1);
            o.put(1, 2);
            write_tokens(o, t, ntok, FIXED);
        }
        return;
    }
    if (!o.reserve(raw_len + 8)) return;
    o.put(final, 1);
    o.put(0, 2);
    o.align();
    u8 head[4];
    wr16(head, (u16)raw_len);
    wr16(head + 2, (u16)~raw_len);
    o.bytes(head, 4);
    o.bytes(raw, raw_len);
}

// ---- Match finding ---------------------------------------------------------------------------

// The work tables of one part: chain heads by hash, the step back to the previous position of
// each position's chain, and the tokens of the open block. Steps are kept as 16-bit distances
// (a step too long to keep is stored as 65535, which leaves the window all the same), halving
// the table the match finder walks.
struct part_tables {
    s32 *head = nullptr;   // HASH_SIZE entries: the latest position per hash, -1 for none
    u16 *prev = nullptr;   // WINDOW entries: p minus the position before p in p's chain
    token *tok = nullptr;  // BLOCK_TOKENS entries
    part_tables() {
        head = (s32 *)mivo_alloc(sizeof(s32) * HASH_SIZE);
        prev = (u16 *)mivo_alloc(sizeof(u16) * WINDOW);
        tok = (token *)mivo_alloc(sizeof(token) * BLOCK_TOKENS);
        if (head) std::fill(head, head + HASH_SIZE, -1);
    }
    ~part_tables() {
        mivo_free(head);
        mivo_free(prev);
        mivo_free(tok);
    }
    bool ok() const { return head && prev && tok; }
};

inline u32 hash3(const u8 *p) { return ((u32)p[0] << 10 ^ (u32)p[1] << 5 ^ p[2]) & (HASH_SIZE - 1); }

inline u32 load32(const u8 *p) {
    u32 v;
    memcpy(&v, p, 4);
    return v;
}

inline u64 load64(const u8 *p) {
    u64 v;
    memcpy(&v, p, 8);
    return v;
}

// The number of equal leading bytes of a and b, at most max.
inline int match_length(const u8 *a, const u8 *b, int max) {
    int i = 0;
    if constexpr (std::endian::native == std::endian::little) {
        while (i + 8 <= max) {
            u64 x = load64(a + i) ^ load64(b + i);
            if (x) return i + (std::countr_zero(x) >> 3);
            i += 8;
        }
    }
    while (i < max && a[i] == b[i]) i++;
    return i;
}

// The hash chains over one part and the match finder that walks them.
struct matcher {
    const u8 *src;  // the part's bytes
    size_t n;       // their count
    s32 *head;      // the part's chain heads (part_tables::head)
    u16 *prev;      // the part's chain steps (part_tables::prev)

    void link(size_t q) {
        u32 h = hash3(src + q);
        s32 step = (s32)q - head[h];  // the chain's end (-1) gives a step past the window too
        prev[q & (WINDOW - 1)] = (u16)std::min(step, 65535);
        head[h] = (s32)q;
    }
    void insert(size_t q) {
        if (q + MIN_MATCH <= n) link(q);
    }
    void insert_range(size_t from, size_t to) {
        if (to + MIN_MATCH > n + 1) to = n + 1 - MIN_MATCH;  // only positions with 3 bytes
        for (size_t q = from; q < to; q++) link(q);
    }

    // The longest match at p that is longer than floor (and at least 3), or 0. Among equally
    // long matches the newest candidate wins.
    int longest(size_t p, int floor, int *dist) const {
        if (n - p < MIN_MATCH) return 0;
        const int max = (int)std::min<size_t>(MAX_MATCH, n - p);
        int best = std::max(floor, MIN_MATCH - 1), best_dist = 0;
        if (best >= max) return 0;  // no candidate can be longer
        const u8 *here = src + p;
        // Candidates older than the window end the walk; the chain's end (-1) lies below it.
        const s32 oldest = p > WINDOW ? (s32)(p - WINDOW) : 0;
        // The rules test the byte that would make the match longer. The test here takes the
        // four bytes ending at it (the first three while the best is 2): a candidate that
        // differs there is no longer than the best, so skipping it changes nothing but time.
        int at = 0;
        u32 mask = 0xFFFFFF, want = here[0] | here[1] << 8 | here[2] << 16;
        auto aim = [&] {
            at = best - 3;
            mask = ~0u;
            want = load32(here + at);
        };
        if (best >= 3) aim();
        s32 c = head[hash3(here)];
        for (int steps = 0; c >= oldest && steps < MAX_CHAIN; steps++) {
            const u8 *cand = src + c;
            c -= prev[c & (WINDOW - 1)];  // the next candidate's load starts before the test
            if ((load32(cand + at) & mask) != want) continue;
            int len = match_length(cand, here, max);
            if (len > best) {
                best = len;
                best_dist = (int)(here - cand);
                if (len >= NICE_LEN || len == max) break;
                aim();
            }
        }
        if (!best_dist) return 0;
        *dist = best_dist;
        return best;
    }
};

// Compresses src[0..n) into o: a final part ends the stream, another part ends byte-aligned
// behind an empty stored block. False when memory runs out.
bool deflate_part(const u8 *src, size_t n, bool last, out_buf &o) {
    if (n == 0) {
        // One final fixed block holding only the end-of-block code.
        if (!o.reserve(2)) return false;
        o.put(0x03, 10);
        o.align();
        return true;
    }
    part_tables t;
    if (!t.ok()) return false;
    matcher m{src, n, t.head, t.prev};
    token *tok = t.tok;
    int ntok = 0;
    size_t p = 0, block_start = 0;
    auto close_full_block = [&](size_t next) {
        if (ntok < BLOCK_TOKENS) return;
        write_block(o, tok, ntok, src + block_start, next - block_start, last && next >= n);
        ntok = 0;
        block_start = next;
    };
    while (p < n) {
        int dist = 0;
        int len = m.longest(p, 0, &dist);
        if (len < MIN_MATCH) {
            tok[ntok++] = {src[p], 0};
            m.insert(p);
            p++;
            close_full_block(p);
            continue;
        }
        m.insert(p);
        size_t at = p;
        if (len < GOOD_LEN && p + 1 < n) {
            int dist2 = 0;
            int len2 = m.longest(p + 1, len, &dist2);
            if (len2 > len) {
                tok[ntok++] = {src[p], 0};
                close_full_block(p + 1);
                m.insert(p + 1);
                at = p + 1;
                len = len2;
                dist = dist2;
            }
        }
        tok[ntok++] = {(u16)len, (u16)dist};
        m.insert_range(at + 1, at + len);
        p = at + len;
        close_full_block(p);
    }
    if (ntok > 0) write_block(o, tok, ntok, src + block_start, n - block_start, last);
    if (!o.reserve(8)) return false;
    if (!last) o.put(0, 3);  // an empty stored block that is not final
    o.align();
    if (!last) {
        static const u8 empty_stored[4] = {0x00, 0x00, 0xFF, 0xFF};
        o.bytes(empty_stored, 4);
    }
    return !o.fail;
}

// The parallel compression of a large input: part i covers [i MiB, (i + 1) MiB).
struct part_job {
    const u8 *src;  // the whole input
    size_t n;       // its length
    size_t parts;   // ceil(n / 1 MiB)
    u8 **out;       // per part: its stream, or null when it failed
    size_t *len;    // per part: its length
};

void run_part(void *ctx, int i) {
    part_job *job = (part_job *)ctx;
    size_t from = (size_t)i * PART_SIZE, to = std::min(job->n, from + PART_SIZE);
    out_buf o;
    if (!deflate_part(job->src + from, to - from, (size_t)i + 1 == job->parts, o)) return;
    job->len[i] = o.len;
    job->out[i] = o.release();
}

// Appends the raw deflate stream of src to o.
bool deflate_stream(const u8 *src, size_t n, out_buf &o) {
    if (n < PARALLEL_MIN) return deflate_part(src, n, true, o);
    part_job job{src, n, (n + PART_SIZE - 1) / PART_SIZE, nullptr, nullptr};
    job.out = (u8 **)mivo_calloc(job.parts, sizeof(u8 *));
    job.len = (size_t *)mivo_calloc(job.parts, sizeof(size_t));
    mivo_pool *pool = job.out && job.len ? mivo_pool_create(0) : nullptr;
    bool ok = pool != nullptr;
    if (ok) mivo_pool_run(pool, run_part, &job, (int)job.parts);
    mivo_pool_destroy(pool);
    for (size_t i = 0; ok && i < job.parts; i++) {
        ok = job.out[i] && o.reserve(job.len[i]);
        if (ok) o.bytes(job.out[i], job.len[i]);
    }
    for (size_t i = 0; job.out && i < job.parts; i++) mivo_free(job.out[i]);
    mivo_free(job.out);
    mivo_free(job.len);
    return ok;
}

}  // namespace

u8 *mivo_deflate(const u8 *src, size_t n, size_t *out_len) {
    if (!src && n) return nullptr;
    out_buf o;
    if (!deflate_stream(src, n, o) || o.fail) return nullptr;
    if (out_len) *out_len = o.len;
    return o.release();
}

u8 *mivo_zlib_compress(const u8 *src, size_t n, size_t *out_len) {
    if (!src && n) return nullptr;
    out_buf o;
    if (!o.reserve(2)) return nullptr;
    static const u8 header[2] = {0x78, 0xDA};
    o.bytes(header, 2);
    if (!deflate_stream(src, n, o) || !o.reserve(4)) return nullptr;
    u8 adler[4];
    u32 a = mivo_adler32(1, src, n);
    adler[0] = (u8)(a >> 24);
    adler[1] = (u8)(a >> 16);
    adler[2] = (u8)(a >> 8);
    adler[3] = (u8)a;
    o.bytes(adler, 4);
    if (o.fail) return nullptr;
    if (out_len) *out_len = o.len;
    return o.release();
}
