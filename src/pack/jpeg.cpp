// jpeg.cpp -- the JPEG decoder of jpeg.h.
//
// Invariants:
//  1. A frame is refused before anything is allocated when it claims more pixels than the
//     system makes, or more blocks than the rest of the file could code (every block of every
//     component costs at least one bit in the scan that first codes it).
//  2. Scans only ever add to zeroed coefficient arrays; a scan whose data runs out (a marker or
//     the end of the file met inside a unit) stops there, so a truncated file gives the picture of
//     what was read.
//  3. Every index taken from the file is bounded: Huffman symbols come from tables of 256 values,
//     runs move within the 80-entry zig-zag table (a look-up's END run is checked before it
//     indexes anything), component and table selectors are masked.
//  4. The inverse DCT is the separable floating-point one over a cosine table made once; only
//     blocks that cover the picture are transformed (the padding blocks are decoded and dropped).
//  5. The transform, the doubling filters and the colour conversion run in the kernels of
//     jpeg_kernels.h: vector ones when the processor has them, else the plain ones, with the
//     same bytes either way (a set may transform two blocks at once, or double chroma both ways
//     inside the colour conversion; the bytes are those of the steps one by one).
//  6. A direct decoding of a colour picture makes each picture row as soon as the rows of units
//     decoded so far complete its plane rows, while those are still in the cache; the rest are
//     made with the picture.
#include "pack/jpeg.h"

#include "pack/cpu_features.h"
#include "pack/image_buffers.h"
#include "pack/jpeg_kernels.h"

#include <cstddef>
#include <cstring>
#include <new>
#include <type_traits>

#ifdef __SSE2__
#include <emmintrin.h>
#endif


namespace {

// Zig-zag index to natural position; 16 extra entries keep a run that overshoots inside a block.
constexpr u8 ZIG[80] = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33,
    40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36,
    29, 22, 15, 23, 30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54,
    47, 55, 62, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63};

constexpr int FAST_BITS = 10;  // codes this short are decoded by one table look-up
constexpr u8 END = 255;        // the run of a symbol that ends a sequential block
constexpr u32 RESOLVED = 0x80;  // a short-code entry that holds its value (huff::coef)

struct huff {
    u8 bits[17];    // number of codes of each length 1..16
    u8 val[256];    // symbols in code order
    s32 mincode[17], maxcode[18], valptr[17];
    u16 fast[1 << FAST_BITS];  // (length << 8 | symbol) of a short code's prefix, 0: decode slowly
    // A prefix that begins with a short code: the code's bits plus its value bits (total), the
    // run of zeros before the value and the value itself. When the value's bits lie inside the
    // prefix too, the value is here (RESOLVED); else its bits (size) follow the code in the
    // stream. 0: decode the usual way (a long code, a DC size above 15, an AC run of sixteen
    // zeros). For DC tables the run is 0; for AC tables a symbol that ends a sequential block has
    // the run END (and the value 0).
    // Packed as total | RESOLVED | run << 8 | value << 16 (a 16-bit two's complement), or
    // total | run << 8 | size << 16; read as one word: a shift by the whole word (taken modulo 64)
    // is a shift by total, since total is below 64 and the fields above it are whole multiples
    // of 64.
    // The second half is what a sequential block's look-up steps over (AC tables): the first
    // code's total, or, when a second short code with its value lies wholly inside the prefix
    // too (and neither is a run of sixteen zeros nor the first an end of block), both codes'
    // total | RESOLVED | the second's run << 8 | its value << 16. One table, so one register
    // holds both halves' address.
    u32 coef[2 << FAST_BITS];
};

struct comp {
    int id, h, v, tq;
    int bw, bh;   // blocks over the whole MCU grid
    int cw, ch;   // blocks that cover the picture
    s16 *coef;    // bw x bh blocks of 64 coefficients, natural order
    int dc_pred;  // kept to 16 bits, as the coefficients it sets
    int td, ta;
};

// Bits of the entropy-coded data, most significant first. Once a marker (or the end of the data)
// is met no byte is taken and zero bits are supplied; `pad` counts those, so a unit that used any
// of them ran out of data.
struct bit_reader {
    const u8 *p, *end;
    u64 buf;
    int nbits;
    int pad;
    bool marker;

    // Tops the buffer up to 56..63 bits. Bits below the held ones are zero or the true bits of
    // the bytes that follow, so taking a partly held byte again puts the same bits in place.
    void fill() {
        // Eight bytes at once while none of them is 0xFF (no stuffing, no marker to stop at):
        // the whole bytes that fit count, with no branch on how many.
        if (__builtin_expect(!marker && end - p >= 8, 1)) {
            u64 w;
            memcpy(&w, p, 8);
            w = __builtin_bswap64(w);
            if (__builtin_expect(((~w - 0x0101010101010101ull) & w & 0x8080808080808080ull) == 0, 1)) {
                buf |= w >> nbits;  // nbits <= 63
                p += (63 - nbits) >> 3;
                nbits |= 56;
                return;
            }
        }
        fill_bytes();
    }
    // Byte by byte, with the stuffing and the markers.
    void fill_bytes() {
        while (nbits < 56) {
            u32 c = 0;
            if (marker) {
                pad += 8;
            } else if (p >= end) {
                marker = true;
                continue;
            } else if (*p != 0xFF) {
                c = *p++;
            } else if (p + 1 >= end) {  // a last 0xFF stands for itself
                c = 0xFF;
                p++;
            } else if (p[1] == 0x00) {
                c = 0xFF;
                p += 2;
            } else {
                marker = true;
                continue;
            }
            buf |= (u64)c << (56 - nbits);
            nbits += 8;
        }
    }
    // n (1..16) bits the caller knows are held.
    u32 take(int n) {
        u32 v = (u32)(buf >> (64 - n));
        buf <<= n;
        nbits -= n;
        return v;
    }
    u32 bits(int n) {  // n in 0..16
        if (n == 0) return 0;
        if (nbits < n) fill();
        u32 v = (u32)(buf >> (64 - n));
        buf <<= n;
        nbits -= n;
        return v;
    }
    bool ran_out() const { return nbits < pad; }
    void restart_at(const u8 *q) {
        p = q;
        buf = 0;
        nbits = pad = 0;
        marker = false;
    }
};

// A component's samples. Usually every block that covers the picture has its 8 x 8 samples
// here (cols = stride = cw x 8, rows = ch x 8); a one-component picture's plane is the picture
// itself (cols = stride = width, rows = height) and its edge blocks are cut to fit.
struct plane {
    u8 *px;     // one of the call's buffers
    size_t stride;
    size_t cols, rows;  // the samples held
    int w, h;    // samples that count: ceil(width * h / hmax) x ceil(height * v / vmax)
    int mode;    // how a picture row is made of it (below)
};

// The inverse transform's factors (jpeg_cosines).
struct cosine_table {
    jpeg_cosines cosv;
    cosine_table() { jpeg_make_cosines(cosv); }
};

const cosine_table &cosines() {
    static const cosine_table table;  // built once, thread-safe
    return table;
}

// The vector kernels when the processor has them, else the plain ones (also what tests hold
// the vector ones to).
const jpeg_kernels *kernels() {
    static constexpr jpeg_kernels PLAIN = {jpeg_idct_plain, nullptr, jpeg_double_across_plain, jpeg_double_both_plain,
                                           jpeg_ycc_row_plain, nullptr};
    const jpeg_kernels *avx2 = mivo_cpu_has_avx2() ? mivo_jpeg_avx2_kernels() : nullptr;
    if (!avx2) return &PLAIN;
    if (!mivo_cpu_has_avx512()) return avx2;
    static const jpeg_kernels wide = [avx2] {
        jpeg_kernels k = *avx2;
        mivo_jpeg_avx512_kernels(&k);
        return k;
    }();
    return &wide;
}

enum { FULL, DOUBLE_ACROSS, DOUBLE_BOTH, NEAREST };

// The call's buffers (image_buffers.h): coefficients and planes per component, a picture row per
// component, the doubling filter's sums, the picture, and the decoder's own state (kept by a
// decoder record too, so its tens of kilobytes are not mapped afresh for every picture).
enum { COEF = 0, PLANE = 4, ROWS = 8, SUMS = 9, PICTURE = 10, STATE = 11 };

// A direct decoding's batch of blocks: room for a unit of the most blocks a frame allows (three
// components of 4 x 4 blocks) beside the blocks gathered before it.
constexpr int MAX_UNIT_BLOCKS = 3 * 16;
constexpr int BATCH_BLOCKS = 64;

struct jdec {
    const u8 *p, *end;
    bit_reader br;
    u16 qt[4][64];   // file (zig-zag) order
    huff dc[4], ac[4];
    comp c[4];
    int nc, width, height, hmax, vmax, mcux, mcuy;
    bool frame, progressive;
    int restart;
    int eobrun;
    int ss, se, ah, al;  // the current scan's spectral band and approximation bits
    // A sequential frame whose first scan holds every component is transformed block by block
    // as it is decoded, into the planes, without keeping coefficients. Anything after such a
    // scan that could change the picture (another scan, new quantisation tables) makes the
    // decode start again without it, so the result is always that of the coefficients.
    bool direct_allowed, direct, redo;
    const jpeg_kernels *kern;
    const jpeg_cosines *cv;
    plane pl[4];
    u16 qn[4][64];  // natural-order quantisation values of each component (direct decoding)
    // Direct decoding gathers the blocks of whole units (MCUs) here and transforms them
    // together, so the transform does not wait on the coefficients just stored one by one;
    // the batch is cleared again after it is transformed.
    alignas(16) s16 batch[BATCH_BLOCKS][64];
    struct {
        int comp, row, col;
    } batch_at[BATCH_BLOCKS];
    int nbatch;
    image_buffers *buf;
    // A colour picture and what its rows are made with: a picture row per component (plus the
    // doubled filter's spare sample), the filter's sums. A direct decoding makes the rows as
    // soon as their plane rows are in, while those are still in the cache.
    u8 *picture, *rows;
    int *sums;
    size_t made;  // picture rows made
};

int extend(int v, int s) { return v < (1 << (s - 1)) ? v + 1 - (1 << s) : v; }

void build_huff(huff *h, bool dc) {
    int code = 0, k = 0;
    for (int l = 1; l <= 16; l++) {
        h->valptr[l] = k;
        h->mincode[l] = code;
        code += h->bits[l];
        k += h->bits[l];
        h->maxcode[l] = h->bits[l] ? code - 1 : -1;
        code <<= 1;
    }
    h->maxcode[17] = -1;
    // The look-up table: every prefix that begins with a code of up to FAST_BITS bits (codes
    // that do not fit their length, in damaged tables, match nothing, as bit by bit).
    memset(h->fast, 0, sizeof h->fast);
    code = k = 0;
    for (int l = 1; l <= FAST_BITS; l++) {
        for (int i = 0; i < h->bits[l]; i++, code++, k++)
            if (code < (1 << l)) {
                int shift = FAST_BITS - l;
                for (int e = 0; e < 1 << shift; e++) h->fast[code << shift | e] = (u16)(l << 8 | h->val[k]);
            }
        code <<= 1;
    }
    for (u32 prefix = 0; prefix < (1u << FAST_BITS); prefix++) {
        h->coef[prefix] = 0;
        int l = h->fast[prefix] >> 8, sym = h->fast[prefix] & 255, size = dc ? sym : sym & 15;
        if (!h->fast[prefix] || size > 15 || (!dc && sym == 0xF0)) continue;
        u32 run = dc ? 0 : size == 0 ? END : (u32)(sym >> 4);
        if (l + size <= FAST_BITS) {
            int bits = (int)(prefix >> (FAST_BITS - l - size)) & ((1 << size) - 1);
            int value = size ? extend(bits, size) : 0;
            h->coef[prefix] = (u32)(l + size) | RESOLVED | run << 8 | (u32)(u16)value << 16;
        } else {
            h->coef[prefix] = (u32)(l + size) | run << 8 | (u32)size << 16;
        }
    }
    constexpr u32 MASK = (1u << FAST_BITS) - 1;
    for (u32 prefix = 0; prefix < (1u << FAST_BITS); prefix++) {
        const u32 f = h->coef[prefix], first = f & 63;
        u32 &step = h->coef[(1u << FAST_BITS) + prefix];
        step = first;
        if (dc || !(f & RESOLVED) || (f >> 8 & 255) == END || first >= FAST_BITS) continue;
        const u32 rest = prefix << first & MASK, g = h->coef[rest], total = first + (g & 63);
        if ((g & RESOLVED) && total <= FAST_BITS) step = total | (g & ~63u);
    }
}

// A Huffman symbol, or -1 when no code of up to 16 bits matches.
inline int decode_huff(bit_reader &br, const huff &h) {
    if (br.nbits < 16) br.fill();
    u16 f = h.fast[br.buf >> (64 - FAST_BITS)];
    if (f) {
        int l = f >> 8;
        br.buf <<= l;
        br.nbits -= l;
        return f & 255;
    }
    u32 top = (u32)(br.buf >> 48);
    for (int l = 1; l <= 16; l++) {
        s32 cd = (s32)(top >> (16 - l));
        if (cd > h.maxcode[l]) continue;
        s32 j = h.valptr[l] + cd - h.mincode[l];
        if (j < 0 || j > 255) return -1;
        br.buf <<= l;
        br.nbits -= l;
        return h.val[j];
    }
    return -1;
}

// The value of `size` bits (0..15) that end the top `total` bits of buf, extended (T.81
// F.2.2.1); 0 for size 0. Branch-free, and off the chain of shifts that paces the decoding.
inline int short_value(u64 buf, u32 total, u32 size) {
    u32 v = (u32)(buf >> (64 - total)) & ((1u << size) - 1);
    return (int)v + (v < (1u << size >> 1) ? 1 - (1 << size) : 0);
}

// The value of a short-code entry f (nonzero) at the top of buf: held in it, or read.
inline int coef_value(u64 buf, u32 f) {
    if (__builtin_expect(f & RESOLVED, 1)) return (s32)f >> 16;
    return short_value(buf, f & 63, f >> 16);
}

// Every symbol is decoded with at least 32 bits held (fill leaves at least 56), enough for its
// code and its value bits. A code of up to FAST_BITS bits is settled by one look-up whatever its
// value's size: the shift by the look-up's total is all that the next symbol waits for. The
// coefficients are read in pairs after one unconditional fill: two short codes with their values
// take at most 2 x 25 bits, so no count is tested between them (a long code tests its own). A
// look-up whose prefix holds a second short code with its value takes that one too, with no
// branch on whether it does: the two share the prefix's bits. The reader is a local copy, so
// its fields stay in registers.
inline __attribute__((always_inline)) bool sequential_bits(bit_reader &br, const huff &dc, const huff &ac, int &dc_pred,
                                                           s16 *blk) {
    if (br.nbits < 32) br.fill();
    const u32 fd = dc.coef[br.buf >> (64 - FAST_BITS)];
    if (fd) {
        dc_pred = (s16)(dc_pred + coef_value(br.buf, fd));
        br.buf <<= fd & 63;
        br.nbits -= (int)(fd & 63);
    } else {
        int s = decode_huff(br, dc);
        if (s < 0 || s > 16) return false;
        dc_pred = (s16)(dc_pred + (s ? extend((int)br.take(s), s) : 0));
    }
    blk[0] = (s16)dc_pred;
    const u32 *short_codes = ac.coef;
    for (int i = 1;;) {
        // The table's address held in a register: rebuilt from the decoder's address, it would
        // add a step to every look-up.
        asm("" : "+r"(short_codes));
        br.fill();
#pragma GCC unroll 2
        for (int pair = 0; pair < 2; pair++) {
            const u64 at = br.buf >> (64 - FAST_BITS);
            const u32 f = short_codes[at];
            if (f) {
                // A second short code inside the prefix is taken with the first: the step
                // shifts past both.
                const u32 step = short_codes[(1 << FAST_BITS) + at];
                const u64 before = br.buf;
                int value = coef_value(br.buf, f);
                br.buf <<= step & 63;
                br.nbits -= (int)(step & 63);
                const u32 run = f >> 8 & 255;
                i += (int)run;
                if (i > 63) return run == END;
                blk[ZIG[i]] = (s16)value;
                i++;
                if (i > 63) {  // the block is full: a second code is the next block's
                    br.buf = before << (f & 63);
                    br.nbits += (int)((step & 63) - (f & 63));
                    return true;
                }
                // Without a second code its run and value are 0: the coefficient at i keeps
                // what it holds (no branch on which it is), and i stays.
                const u32 run2 = step >> 8 & 255;
                i += (int)run2;
                if (i > 63) return run2 == END;
                const int second = (int)(step >> 7 & 1);
                s16 &slot = blk[ZIG[i]];
                slot = (s16)(((s32)step >> 16) | (slot & (second - 1)));
                i += second;
            } else {
                if (br.nbits < 32) br.fill();
                int rs = decode_huff(br, ac);
                if (rs < 0) return false;
                int r = rs >> 4, sz = rs & 15;
                if (sz) {
                    i += r;
                    if (i > 63) return false;
                    blk[ZIG[i]] = (s16)extend((int)br.take(sz), sz);
                    i++;
                } else if (rs == 0xF0) {
                    i += 16;
                } else {
                    return true;
                }
            }
            if (i > 63) return true;
        }
    }
}

// The block decoders of a scan into the coefficient arrays take the scan's reader, a local copy
// held across the scan.
inline __attribute__((always_inline)) bool block_sequential(jdec &d, bit_reader &br, comp &k, s16 *blk) {
    return sequential_bits(br, d.dc[k.td], d.ac[k.ta], k.dc_pred, blk);
}

inline __attribute__((always_inline)) bool block_dc_first(jdec &d, bit_reader &br, comp &k, s16 *blk) {
    int s = decode_huff(br, d.dc[k.td]);
    if (s < 0 || s > 16) return false;
    k.dc_pred = (s16)(k.dc_pred + (s ? extend((int)br.bits(s), s) : 0));
    blk[0] = (s16)(k.dc_pred * (1 << d.al));
    return true;
}

inline __attribute__((always_inline)) bool block_dc_refine(jdec &d, bit_reader &br, s16 *blk) {
    if (br.bits(1)) blk[0] = (s16)(blk[0] | 1 << d.al);
    return true;
}

// Sets eobrun from an end-of-band symbol of run r (the block that reads it counts as one).
inline __attribute__((always_inline)) void read_eobrun(jdec &d, bit_reader &br, int r) {
    d.eobrun = (1 << r) - 1;
    if (r) d.eobrun += (int)br.bits(r);
}

inline __attribute__((always_inline)) bool block_ac_first(jdec &d, bit_reader &br, comp &k, s16 *blk) {
    if (d.eobrun > 0) {
        d.eobrun--;
        return true;
    }
    const huff &ac = d.ac[k.ta];
    const u32 *short_codes = ac.coef;
    asm("" : "+r"(short_codes));  // held in a register, as in sequential blocks
    int p1 = 1 << d.al;
    for (int i = d.ss; i <= d.se;) {
        // A short code with a value settles by one look-up, as in sequential blocks; an
        // end-of-band (its run bits follow) and a run of sixteen zeros go the usual way.
        if (br.nbits < 32) br.fill();
        const u32 f = short_codes[br.buf >> (64 - FAST_BITS)];
        if (f && (f >> 8 & 255) != END) {
            int value = coef_value(br.buf, f);
            br.buf <<= f & 63;
            br.nbits -= (int)(f & 63);
            i += (int)(f >> 8 & 255);
            if (i > 63) return false;
            blk[ZIG[i]] = (s16)(value * p1);
            i++;
            continue;
        }
        int rs = decode_huff(br, ac);
        if (rs < 0) return false;
        int r = rs >> 4, s = rs & 15;
        if (s) {
            i += r;
            if (i > 63) return false;
            blk[ZIG[i]] = (s16)(extend((int)br.bits(s), s) * p1);
            i++;
        } else if (r < 15) {
            read_eobrun(d, br, r);
            break;
        } else {
            i += 16;
        }
    }
    return true;
}

// Bit i set where the block's coefficient at zig-zag position i is nonzero: the eight rows'
// nonzero masks (bit x of row v for coefficient (v, x)) each looked up in its row's table of
// zig-zag bits.
struct zigzag_masks {
    u64 row[8][256];
    constexpr zigzag_masks() : row() {
        u8 at[64] = {};  // natural position to zig-zag position
        for (int i = 0; i < 64; i++) at[ZIG[i]] = (u8)i;
        for (int v = 0; v < 8; v++)
            for (int m = 0; m < 256; m++)
                for (int x = 0; x < 8; x++)
                    if (m >> x & 1) row[v][m] |= 1ull << at[v * 8 + x];
    }
};
constexpr zigzag_masks ZIGZAG_MASKS;

inline u64 nonzero_zigzag(const s16 *blk) {
    u64 m = 0;
#ifdef __SSE2__
    const __m128i zero = _mm_setzero_si128();
    for (int v = 0; v < 8; v += 2) {
        // Two rows as bytes (saturated, so only zero stays zero).
        const __m128i bytes = _mm_packs_epi16(_mm_loadu_si128((const __m128i *)(blk + v * 8)),
                                              _mm_loadu_si128((const __m128i *)(blk + v * 8 + 8)));
        const u32 nz = (u32)_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, zero)) ^ 0xFFFFu;
        m |= ZIGZAG_MASKS.row[v][nz & 255] | ZIGZAG_MASKS.row[v + 1][nz >> 8];
    }
#else
    for (int v = 0; v < 8; v++) {
        u32 nz = 0;
        for (int x = 0; x < 8; x++) nz |= (u32)(blk[v * 8 + x] != 0) << x;
        m |= ZIGZAG_MASKS.row[v][nz];
    }
#endif
    return m;
}

// The correction bits of the nonzero coefficients at the zig-zag positions `which`, one each in
// zig-zag order: a 1 moves a coefficient whose bit p1 is clear p1 further from zero. Taken up
// to 32 at a time (a fill leaves at least 56 held) and applied without a branch on their values.
inline __attribute__((always_inline)) void correct(bit_reader &br, s16 *blk, u64 which, int p1) {
    while (which) {
        if (br.nbits < 32) br.fill();
        u64 bits = br.buf;
        int n = 0;
        do {
            s16 *c = &blk[ZIG[__builtin_ctzll(which)]];
            which &= which - 1;
            const int add = (int)(bits >> 63) & (int)((*c & p1) == 0), away = *c >= 0 ? p1 : -p1;
            bits <<= 1;
            *c = (s16)(*c + (away & -add));
            n++;
        } while (which && n < 32);
        br.buf = bits;
        br.nbits -= n;
    }
}

// Zig-zag positions from..to (from <= to <= 63) as bits.
inline u64 band_bits(int from, int to) { return (~0ull >> (63 - to)) & (~0ull << from); }

// A refining scan's block: each symbol's run counts the zero coefficients passed (the nonzero
// ones passed take a correction bit each) before the new coefficient goes into the next zero
// one, or before an end-of-band; a run past the band's end places nothing. The nonzero
// coefficients are found once, as bits in zig-zag order: the ones passed are those below the
// run's stopping place, and the coefficient placed lies behind the rest of the block's symbols.
inline __attribute__((always_inline)) bool block_ac_refine(jdec &d, bit_reader &br, comp &k, s16 *blk) {
    const int p1 = 1 << d.al, se = d.se;
    int i = d.ss;
    const u64 nonzero = nonzero_zigzag(blk);
    if (d.eobrun <= 0) {
        const huff &ac = d.ac[k.ta];
        while (i <= se) {
            int rs = decode_huff(br, ac);
            if (rs < 0) return false;
            int r = rs >> 4, s = rs & 15, value = 0;
            if (s == 0) {
                if (r < 15) {
                    read_eobrun(d, br, r);
                    d.eobrun++;  // this block's rest is refined below like the run's blocks
                    break;
                }
            } else {
                value = br.bits(1) ? p1 : -p1;
            }
            // The (r + 1)th zero coefficient from i on: where the value goes.
            const u64 ahead = band_bits(i, se);
            u64 zeros = ~nonzero & ahead;
            for (; r > 0 && zeros; r--) zeros &= zeros - 1;
            if (!zeros) {
                correct(br, blk, nonzero & ahead, p1);
                i = se + 1;
                break;
            }
            const int at = __builtin_ctzll(zeros);
            correct(br, blk, nonzero & ahead & ((zeros & (0 - zeros)) - 1), p1);
            if (value) blk[ZIG[at]] = (s16)value;
            i = at + 1;
        }
    }
    if (d.eobrun > 0) {
        if (i <= se) correct(br, blk, nonzero & band_bits(i, se), p1);
        d.eobrun--;
    }
    return true;
}

// Transforms one block into its place in the plane, cutting it at the plane's edges.
void put_block(const jdec &d, plane &pl, int row, int col, const s16 *blk, const u16 *qn) {
    size_t x = (size_t)col * 8, y = (size_t)row * 8;
    if (x + 8 <= pl.cols && y + 8 <= pl.rows) {
        d.kern->idct(blk, qn, *d.cv, pl.px + y * pl.stride + x, pl.stride);
        return;
    }
    u8 tmp[64];
    d.kern->idct(blk, qn, *d.cv, tmp, 8);
    size_t w = pl.cols - x < 8 ? pl.cols - x : 8, h = pl.rows - y < 8 ? pl.rows - y : 8;
    for (size_t r = 0; r < h; r++) memcpy(pl.px + (y + r) * pl.stride + x, tmp + r * 8, w);
}

// Where block (row, col) of a plane goes when the kernels transform blocks in pairs and it lies
// wholly inside the plane (else null: it goes through put_block).
inline u8 *whole_block(const jdec &d, const plane &pl, int row, int col) {
    size_t x = (size_t)col * 8, y = (size_t)row * 8;
    return d.kern->idct2 && x + 8 <= pl.cols && y + 8 <= pl.rows ? pl.px + y * pl.stride + x : nullptr;
}

// Transforms whole blocks two at a time: one waits in `held` for the next.
struct block_pairs {
    const s16 *blk = nullptr;
    const u16 *qn = nullptr;
    u8 *out = nullptr;
    size_t stride = 0;

    void put(const jdec &d, const s16 *b, const u16 *q, u8 *o, size_t s) {
        if (!blk) {
            blk = b, qn = q, out = o, stride = s;
            return;
        }
        d.kern->idct2(blk, qn, out, stride, b, q, o, s, *d.cv);
        blk = nullptr;
    }
    void finish(const jdec &d) {
        if (blk) d.kern->idct(blk, qn, *d.cv, out, stride);
        blk = nullptr;
    }
};

inline __attribute__((always_inline)) bool decode_block(jdec &d, bit_reader &br, comp &k, int row, int col) {
    s16 *blk = k.coef + ((size_t)row * k.bw + col) * 64;
    if (!d.progressive) return block_sequential(d, br, k, blk);
    if (d.ss == 0) return d.ah == 0 ? block_dc_first(d, br, k, blk) : block_dc_refine(d, br, blk);
    return d.ah == 0 ? block_ac_first(d, br, k, blk) : block_ac_refine(d, br, k, blk);
}

// Transforms the batch's blocks that cover the picture and clears the batch, in 16-byte stores
// (a string instruction or a library call costs more than the stores for so few bytes).
void flush_batch(jdec &d) {
    block_pairs pairs;
    for (int b = 0; b < d.nbatch; b++) {
        const auto &at = d.batch_at[b];
        const comp &k = d.c[at.comp];
        if (at.row >= k.ch || at.col >= k.cw) continue;
        plane &pl = d.pl[at.comp];
        if (u8 *o = whole_block(d, pl, at.row, at.col))
            pairs.put(d, d.batch[b], d.qn[at.comp], o, pl.stride);
        else
            put_block(d, pl, at.row, at.col, d.batch[b], d.qn[at.comp]);
    }
    pairs.finish(d);
    using v16 = s16 __attribute__((vector_size(16), may_alias));
    for (int b = 0; b < d.nbatch; b++)
#pragma GCC unroll 8
        for (int i = 0; i < 8; i++) reinterpret_cast<v16 *>(d.batch[b])[i] = v16{};
    d.nbatch = 0;
}

bool is_rst(u8 m) { return m >= 0xD0 && m <= 0xD7; }

// After a restart interval: past the next restart marker. Any other marker stops the reader
// there (the scan then ends for lack of data).
void next_restart(jdec &d) {
    const u8 *q = d.br.p;
    while (q + 1 < d.end) {
        if (q[0] == 0xFF && is_rst(q[1])) {
            d.br.restart_at(q + 2);
            return;
        }
        if (q[0] == 0xFF && q[1] != 0x00 && q[1] != 0xFF) break;
        q++;
    }
    d.br.restart_at(q);
    d.br.marker = true;
}

bool plane_alloc(const jdec &d, const comp &k, plane *pl);

bool ensure_coefficients(jdec &d) {
    for (int i = 0; i < d.nc; i++) {
        comp &k = d.c[i];
        if (k.coef) continue;
        const size_t bytes = (size_t)k.bw * k.bh * 64 * sizeof(s16);
        k.coef = (s16 *)d.buf->get(COEF + i, bytes);
        if (!k.coef) return false;
        memset(k.coef, 0, bytes);
    }
    return true;
}

bool picture_buffers(jdec &d);

bool start_direct(jdec &d) {
    for (int i = 0; i < d.nc; i++) {
        if (!plane_alloc(d, d.c[i], &d.pl[i])) return false;
        for (int z = 0; z < 64; z++) d.qn[i][ZIG[z]] = d.qt[d.c[i].tq][z];
    }
    if (d.nc > 1 && !picture_buffers(d)) return false;
    d.direct = true;
    return true;
}

// The picture rows all of whose plane rows are made once MCU rows 0 .. done - 1 are.
size_t rows_ready(const jdec &d, int done) {
    if (done >= d.mcuy) return (size_t)d.height;
    size_t ready = (size_t)d.height;
    for (int i = 0; i < d.nc; i++) {
        const comp &k = d.c[i];
        const size_t filled = (size_t)done * 8 * (size_t)k.v;
        size_t limit;
        switch (d.pl[i].mode) {
        case FULL: case DOUBLE_ACROSS: limit = filled; break;
        case DOUBLE_BOTH: limit = filled ? 2 * filled - 1 : 0; break;  // an odd row's near row is the next
        default: limit = (filled * (size_t)d.vmax + (size_t)k.v - 1) / (size_t)k.v; break;
        }
        ready = limit < ready ? limit : ready;
    }
    return ready;
}

void make_rows(jdec &d, size_t upto);

// The blocks of units first..last-1 that the data ran out before: all coefficients 0.
void blank_units(jdec &d, comp *const *sc, int ns, size_t first, size_t last) {
    static const s16 zeros[64] = {};
    auto blank = [&](comp &k, int row, int col) {
        if (row < k.ch && col < k.cw) put_block(d, d.pl[&k - d.c], row, col, zeros, d.qn[&k - d.c]);
    };
    for (size_t u = first; u < last; u++) {
        if (ns == 1) {
            blank(*sc[0], (int)(u / (size_t)sc[0]->cw), (int)(u % (size_t)sc[0]->cw));
            continue;
        }
        int my = (int)(u / (size_t)d.mcux), mx = (int)(u % (size_t)d.mcux);
        for (int i = 0; i < ns; i++)
            for (int y = 0; y < sc[i]->v; y++)
                for (int x = 0; x < sc[i]->h; x++) blank(*sc[i], my * sc[i]->v + y, mx * sc[i]->h + x);
    }
}

// Walks a scan's units (a block of a one-component scan, else an MCU) in raster order, with
// the restarts between them, until the data runs out (ran_out is told the units not reached)
// or a unit fails. The unit's row and column, and the units left before a restart, are counted,
// not divided.
template <class Unit, class RanOut>
inline __attribute__((always_inline)) bool walk_units(jdec &d, bit_reader &br, comp *const *sc, int ns, Unit unit,
                                                      RanOut ran_out) {
    const size_t units = ns == 1 ? (size_t)sc[0]->cw * sc[0]->ch : (size_t)d.mcux * d.mcuy;
    const int per_row = ns == 1 ? sc[0]->cw : d.mcux;
    int ur = 0, uc = 0;
    size_t to_restart = d.restart > 0 ? (size_t)d.restart : 0;
    for (size_t u = 0; u < units; u++, uc = uc + 1 == per_row ? (ur++, 0) : uc + 1) {
        if (to_restart && u > 0 && --to_restart == 0) {
            to_restart = (size_t)d.restart;
            d.br = br;
            next_restart(d);
            br = d.br;
            for (int j = 0; j < d.nc; j++) d.c[j].dc_pred = 0;
            d.eobrun = 0;
        }
        if (br.ran_out()) {
            ran_out(u, units);
            break;
        }
        if (!unit(ur, uc)) return false;
    }
    return true;
}

// A scan into the coefficient arrays, block by block, with one local reader.
inline __attribute__((always_inline)) bool scan_blocks_body(jdec &d, comp *const *sc, int ns) {
    bit_reader br = d.br;
    auto unit = [&](int ur, int uc) __attribute__((always_inline)) {
        if (ns == 1) return decode_block(d, br, *sc[0], ur, uc);
        for (int i = 0; i < ns; i++) {
            comp &k = *sc[i];
            for (int y = 0; y < k.v; y++)
                for (int x = 0; x < k.h; x++)
                    if (!decode_block(d, br, k, ur * k.v + y, uc * k.h + x)) return false;
        }
        return true;
    };
    bool ok = walk_units(d, br, sc, ns, unit, [](size_t, size_t) {});
    d.br = br;
    return ok;
}

// A direct scan: each unit's blocks into the batch with one local reader, the batch transformed
// whenever the next unit might not fit and at the end; units the data did not reach are blank.
inline __attribute__((always_inline)) bool direct_scan_body(jdec &d, comp *const *sc, int ns) {
    bit_reader br = d.br;
    auto unit = [&](int ur, int uc) __attribute__((always_inline)) {
        if (d.nbatch > BATCH_BLOCKS - MAX_UNIT_BLOCKS) flush_batch(d);
        for (int i = 0; i < ns; i++) {
            comp &k = *sc[i];
            const int v = ns == 1 ? 1 : k.v, h = ns == 1 ? 1 : k.h;
            for (int y = 0; y < v; y++)
                for (int x = 0; x < h; x++) {
                    if (!sequential_bits(br, d.dc[k.td], d.ac[k.ta], k.dc_pred, d.batch[d.nbatch])) return false;
                    d.batch_at[d.nbatch++] = {(int)(&k - d.c), ur * v + y, uc * h + x};
                }
        }
        if (d.picture && uc == d.mcux - 1) {  // a row of units is in: the picture rows it completes
            flush_batch(d);
            make_rows(d, rows_ready(d, ur + 1));
        }
        return true;
    };
    auto ran_out = [&](size_t u, size_t units) { blank_units(d, sc, ns, u, units); };
    bool ok = walk_units(d, br, sc, ns, unit, ran_out);
    d.br = br;
    flush_batch(d);
    return ok;
}

// The scans built twice: plainly, and for the bit-manipulation extensions where the processor
// has them (shifts by a register without the count register's moves, bit-field extraction).
bool scan_blocks_plain(jdec &d, comp *const *sc, int ns) { return scan_blocks_body(d, sc, ns); }
bool direct_scan_plain(jdec &d, comp *const *sc, int ns) { return direct_scan_body(d, sc, ns); }
#ifdef MIVO_X86_BITS
MIVO_TARGET_BITS bool scan_blocks_bits(jdec &d, comp *const *sc, int ns) { return scan_blocks_body(d, sc, ns); }
MIVO_TARGET_BITS bool direct_scan_bits(jdec &d, comp *const *sc, int ns) { return direct_scan_body(d, sc, ns); }
#endif

bool read_scan(jdec &d, const u8 *seg, size_t len) {
    if (!d.frame || len < 1) return false;
    int ns = seg[0];
    if (ns < 1 || ns > 4 || len < 1 + 2 * (size_t)ns + 3) return false;
    comp *sc[4];
    for (int i = 0; i < ns; i++) {
        int id = seg[1 + 2 * i], tables = seg[2 + 2 * i];
        sc[i] = nullptr;
        for (int j = 0; j < d.nc; j++)
            if (d.c[j].id == id) sc[i] = &d.c[j];
        if (!sc[i]) return false;
        sc[i]->td = tables >> 4 & 3;
        sc[i]->ta = tables & 3;
    }
    const u8 *tail = seg + 1 + 2 * ns;
    if (d.progressive) {
        d.ss = tail[0];
        d.se = tail[1];
        d.ah = tail[2] >> 4;
        d.al = tail[2] & 15;
        if (d.ss > 63 || d.se > 63 || d.se < d.ss || (d.ss > 0 && ns != 1)) return false;
    } else {
        d.ss = 0, d.se = 63, d.ah = 0, d.al = 0;
    }
    if (d.direct) {  // a scan after one decoded directly: decode again, keeping coefficients
        d.redo = true;
        return false;
    }
    bool every = ns == d.nc;
    for (int i = 0; i < ns; i++)
        for (int j = 0; j < i; j++) every = every && sc[i] != sc[j];
    if (!d.progressive && d.direct_allowed && every && !d.c[0].coef) {
        if (!start_direct(d)) return false;
    } else if (!ensure_coefficients(d)) {
        return false;
    }
    for (int j = 0; j < d.nc; j++) d.c[j].dc_pred = 0;
    d.eobrun = 0;
    d.br.restart_at(d.p);
    d.br.end = d.end;

    using scan_fn = bool (*)(jdec &, comp *const *, int);
    scan_fn scan = d.direct ? direct_scan_plain : scan_blocks_plain;
#ifdef MIVO_X86_BITS
    if (mivo_cpu_has_bits()) scan = d.direct ? direct_scan_bits : scan_blocks_bits;
#endif
    if (!scan(d, sc, ns)) return false;
    // Markers go on at the next 0xFF that starts one (not a stuffed byte nor a restart marker).
    const u8 *q = d.br.p;
    while (q + 1 < d.end && !(q[0] == 0xFF && q[1] != 0x00 && !is_rst(q[1]))) q++;
    d.p = q + 1 < d.end ? q : d.end;
    return true;
}

size_t ceil_div(size_t a, size_t b) { return (a + b - 1) / b; }

bool read_frame(jdec &d, u8 marker, const u8 *seg, size_t len) {
    if (d.frame || len < 6 || seg[0] != 8) return false;
    d.height = be16(seg + 1);
    d.width = be16(seg + 3);
    d.nc = seg[5];
    if (d.height == 0 || d.width == 0 || (d.nc != 1 && d.nc != 3) || len < 6 + 3 * (size_t)d.nc)
        return false;
    d.progressive = marker == 0xC2;
    d.hmax = d.vmax = 1;
    for (int i = 0; i < d.nc; i++) {
        comp &k = d.c[i];
        const u8 *q = seg + 6 + 3 * i;
        k.id = q[0];
        k.h = q[1] >> 4;
        k.v = q[1] & 15;
        k.tq = q[2] & 3;
        if (k.h < 1 || k.h > 4 || k.v < 1 || k.v > 4) return false;
        if (d.nc == 1) k.h = k.v = 1;
        d.hmax = k.h > d.hmax ? k.h : d.hmax;
        d.vmax = k.v > d.vmax ? k.v : d.vmax;
    }
    if ((u64)d.width * d.height > MIVO_PNG_MAX_PIXELS) return false;
    d.mcux = (int)ceil_div(d.width, 8 * (size_t)d.hmax);
    d.mcuy = (int)ceil_div(d.height, 8 * (size_t)d.vmax);
    u64 blocks = 0;
    for (int i = 0; i < d.nc; i++) {
        comp &k = d.c[i];
        k.bw = d.mcux * k.h;
        k.bh = d.mcuy * k.v;
        k.cw = (int)ceil_div(ceil_div((size_t)d.width * k.h, d.hmax), 8);
        k.ch = (int)ceil_div(ceil_div((size_t)d.height * k.v, d.vmax), 8);
        blocks += (u64)k.cw * k.ch;
    }
    if (blocks > (u64)(d.end - d.p) * 8) return false;  // the scans could not code them all
    d.frame = true;
    return true;
}

bool read_huff(jdec &d, const u8 *seg, size_t len) {
    size_t at = 0;
    while (len - at >= 17) {
        int cls = seg[at] >> 4, id = seg[at] & 15;
        if (cls > 1 || id > 3) return false;
        huff &h = cls ? d.ac[id] : d.dc[id];
        int total = 0;
        h.bits[0] = 0;
        for (int l = 1; l <= 16; l++) total += h.bits[l] = seg[at + l];
        if (total > 256 || (size_t)total > len - at - 17) return false;
        memcpy(h.val, seg + at + 17, (size_t)total);
        build_huff(&h, cls == 0);
        at += 17 + (size_t)total;
    }
    return true;
}

bool read_quant(jdec &d, const u8 *seg, size_t len) {
    size_t at = 0;
    while (at < len) {
        int precision = seg[at] >> 4, id = seg[at] & 15;
        if (id > 3) return false;
        size_t need = precision ? 128 : 64;
        if (len - at - 1 < need) return false;
        const u8 *q = seg + at + 1;
        for (int i = 0; i < 64; i++) d.qt[id][i] = precision ? be16(q + 2 * i) : q[i];
        at += 1 + need;
    }
    return true;
}

// One step of the marker walk, which the decoder and the header reader share so that they see
// the same segments: stray bytes, fill bytes, stuffed zeros and restart markers are passed; the
// next marker with a length is answered with its segment and `p` moved past it.
enum walk_step { WALK_SEGMENT, WALK_END, WALK_BAD };
walk_step next_segment(const u8 *&p, const u8 *end, u8 *marker, const u8 **seg, size_t *seg_len) {
    while (end - p >= 4) {
        if (p[0] != 0xFF || p[1] == 0xFF) {
            p++;
            continue;
        }
        const u8 m = p[1];
        if (m == 0xD9) return WALK_END;
        if (m == 0x00 || is_rst(m)) {
            p += 2;
            continue;
        }
        const size_t len = be16(p + 2);
        if (len < 2 || len > (size_t)(end - p - 2)) return WALK_BAD;
        *marker = m;
        *seg = p + 4;
        *seg_len = len - 2;
        p += 2 + len;
        return WALK_SEGMENT;
    }
    return WALK_END;
}

// Frame markers of the processes the decoder does not take.
bool other_frame(u8 m) { return m >= 0xC3 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC; }

bool read_markers(jdec &d) {
    u8 m = 0;
    const u8 *seg = nullptr;
    size_t seg_len = 0;
    for (walk_step w; (w = next_segment(d.p, d.end, &m, &seg, &seg_len)) != WALK_END;) {
        if (w == WALK_BAD || other_frame(m)) return false;
        bool ok = true;
        switch (m) {
        case 0xC0: case 0xC1: case 0xC2: ok = read_frame(d, m, seg, seg_len); break;
        case 0xC4: ok = read_huff(d, seg, seg_len); break;
        case 0xDB:
            d.redo = d.direct;  // new tables after a direct scan: decode again
            ok = !d.redo && read_quant(d, seg, seg_len);
            break;
        case 0xDD: d.restart = seg_len >= 2 ? be16(seg) : 0; break;
        case 0xDA: ok = read_scan(d, seg, seg_len); break;
        default: break;
        }
        if (!ok) return false;
    }
    return d.frame;
}

// ---- Making the picture --------------------------------------------------------------------

bool plane_alloc(const jdec &d, const comp &k, plane *pl) {
    bool picture = d.nc == 1;
    pl->cols = pl->stride = picture ? (size_t)d.width : (size_t)k.cw * 8;
    pl->rows = picture ? (size_t)d.height : (size_t)k.ch * 8;
    pl->w = (int)ceil_div((size_t)d.width * k.h, d.hmax);
    pl->h = (int)ceil_div((size_t)d.height * k.v, d.vmax);
    if (k.h == d.hmax && k.v == d.vmax)
        pl->mode = FULL;
    else if (d.hmax == 2 * k.h && d.vmax == k.v)
        pl->mode = DOUBLE_ACROSS;
    else if (d.hmax == 2 * k.h && d.vmax == 2 * k.v)
        pl->mode = DOUBLE_BOTH;
    else
        pl->mode = NEAREST;
    pl->px = d.buf->get(PLANE + (int)(pl - d.pl), pl->stride * pl->rows);
    return pl->px != nullptr;
}

bool make_plane(const jdec &d, const comp &k, plane *pl) {
    if (!plane_alloc(d, k, pl)) return false;
    u16 qn[64];
    for (int i = 0; i < 64; i++) qn[ZIG[i]] = d.qt[k.tq][i];
    block_pairs pairs;
    for (int by = 0; by < k.ch; by++)
        for (int bx = 0; bx < k.cw; bx++) {
            const s16 *blk = k.coef + ((size_t)by * k.bw + bx) * 64;
            if (u8 *o = whole_block(d, *pl, by, bx))
                pairs.put(d, blk, qn, o, pl->stride);
            else
                put_block(d, *pl, by, bx, blk, qn);
        }
    pairs.finish(d);
    return true;
}

void doubled_rows(const plane &pl, size_t y, const u8 **own, const u8 **near);

// Picture row y of a component: a pointer into its plane, or the row made in buf.
const u8 *picture_row(const jdec &d, const comp &k, const plane &pl, size_t y, u8 *buf, int *t) {
    switch (pl.mode) {
    case FULL: return pl.px + y * pl.stride;
    case DOUBLE_ACROSS: d.kern->double_across(pl.px + y * pl.stride, pl.w, buf); return buf;
    case DOUBLE_BOTH: {
        const u8 *own, *near;
        doubled_rows(pl, y, &own, &near);
        d.kern->double_both(own, near, pl.w, t, buf);
        return buf;
    }
    default: {
        const u8 *src = pl.px + (y * k.v / d.vmax) * pl.stride;
        for (size_t x = 0; x < (size_t)d.width; x++) buf[x] = src[x * k.h / d.hmax];
        return buf;
    }
    }
}

// The two rows a doubled row y of a plane is made of: its own and the near one above or below.
void doubled_rows(const plane &pl, size_t y, const u8 **own, const u8 **near) {
    int o = (int)(y / 2), n = y % 2 ? o + 1 : o - 1;
    n = n < 0 ? 0 : n >= pl.h ? pl.h - 1 : n;
    *own = pl.px + (size_t)o * pl.stride;
    *near = pl.px + (size_t)n * pl.stride;
}

bool picture_buffers(jdec &d) {
    const size_t w = (size_t)d.width;
    d.rows = d.buf->get(ROWS, (w + 8) * 3);
    d.sums = (int *)d.buf->get(SUMS, (w + 8) * sizeof(int));
    d.picture = d.buf->get(PICTURE, w * (size_t)d.height * (size_t)d.nc);
    return d.rows && d.sums && d.picture;
}

// Picture rows d.made .. upto - 1 of a colour picture from the planes. Chroma doubled both ways
// goes straight into the conversion where the kernels have that in one pass.
void make_rows(jdec &d, size_t upto) {
    const plane *pl = d.pl;
    const size_t w = (size_t)d.width;
    const bool doubled = d.kern->ycc_row_doubled && pl[0].mode == FULL && pl[1].mode == DOUBLE_BOTH &&
                         pl[2].mode == DOUBLE_BOTH && pl[1].w == pl[2].w && pl[1].h == pl[2].h;
    for (size_t y = d.made; y < upto; y++) {
        u8 *o = d.picture + y * w * 3;
        if (doubled) {
            const u8 *cb[2], *cr[2];
            doubled_rows(pl[1], y, &cb[0], &cb[1]);
            doubled_rows(pl[2], y, &cr[0], &cr[1]);
            d.kern->ycc_row_doubled(pl[0].px + y * pl[0].stride, cb[0], cb[1], cr[0], cr[1], pl[1].w, w, o);
            continue;
        }
        const u8 *row[3];
        for (int i = 0; i < 3; i++) row[i] = picture_row(d, d.c[i], pl[i], y, d.rows + (w + 8) * i, d.sums);
        d.kern->ycc_row(row[0], row[1], row[2], w, o);
    }
    if (upto > d.made) d.made = upto;
}

bool make_picture(jdec &d, mivo_image *out) {
    if (!d.direct) {
        if (!ensure_coefficients(d)) return false;
        for (int i = 0; i < d.nc; i++)
            if (!make_plane(d, d.c[i], &d.pl[i])) return false;
    }
    out->width = (u32)d.width;
    out->height = (u32)d.height;
    out->channels = d.nc;
    if (d.nc == 1) {  // the plane is the picture
        out->pixels = d.buf->hand_on(PLANE);
        return true;
    }
    if (!d.picture && !picture_buffers(d)) {
        memset(out, 0, sizeof *out);
        return false;
    }
    make_rows(d, (size_t)d.height);
    out->pixels = d.buf->hand_on(PICTURE);
    return true;
}

}  // namespace

bool mivo_jpeg_decode(const u8 *data, size_t n, mivo_image *out) {
    return mivo_jpeg_decode_with(nullptr, data, n, out);
}

bool mivo_jpeg_decode_with(mivo_image_decoder *dec, const u8 *data, size_t n, mivo_image *out) {
    if (!out) return false;
    memset(out, 0, sizeof *out);
    if (!data || n <= 3 || data[0] != 0xFF || data[1] != 0xD8) return false;
    image_buffers buf(dec);
    for (int attempt = 0; attempt < 2; attempt++) {
        static_assert(std::is_trivially_destructible_v<jdec> && alignof(jdec) <= alignof(std::max_align_t));
        u8 *state = buf.get(STATE, sizeof(jdec));
        if (!state) return false;
        jdec *d = new (state) jdec();
        // Absent tables match no code: all zero (no code of any length, no short code) but
        // their longest codes, which are below any code.
        for (int i = 0; i < 4; i++)
            for (int l = 1; l <= 17; l++) d->dc[i].maxcode[l] = d->ac[i].maxcode[l] = -1;
        d->direct_allowed = attempt == 0;
        d->buf = &buf;
        d->kern = kernels();
        d->cv = &cosines().cosv;
        d->p = data + 2;
        d->end = data + n;
        if (read_markers(*d)) return make_picture(*d, out);
        if (!d->redo) return false;
    }
    return false;
}

bool mivo_image_size(const u8 *data, size_t n, u32 *width, u32 *height) {
    static const u8 PNG_HEAD[16] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
    if (!data || !width || !height) return false;
    *width = *height = 0;
    if (n >= 24 && memcmp(data, PNG_HEAD, sizeof PNG_HEAD) == 0) {
        *width = be32(data + 16);
        *height = be32(data + 20);
        return *width && *height;
    }
    if (n < 4 || data[0] != 0xFF || data[1] != 0xD8) return false;
    // The decoder's own walk up to the first frame: what it would decode, this tells the size of.
    const u8 *p = data + 2;
    u8 m = 0;
    const u8 *seg = nullptr;
    size_t len = 0;
    while (next_segment(p, data + n, &m, &seg, &len) == WALK_SEGMENT) {
        if (m >= 0xC0 && m <= 0xC2) {
            if (len < 5) return false;
            *height = be16(seg + 1);
            *width = be16(seg + 3);
            return *width && *height;
        }
        if (m == 0xDA || other_frame(m)) return false;  // a scan before any frame, or a frame not decoded
    }
    return false;
}

bool mivo_image_decode(const u8 *data, size_t n, mivo_image *out) { return mivo_image_decode_with(nullptr, data, n, out); }

bool mivo_image_decode_with(mivo_image_decoder *d, const u8 *data, size_t n, mivo_image *out) {
    if (data && n >= 2 && data[0] == 0xFF && data[1] == 0xD8) return mivo_jpeg_decode_with(d, data, n, out);
    return mivo_png_decode_with(d, data, n, out);
}
