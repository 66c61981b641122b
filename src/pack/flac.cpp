// flac.cpp -- FLAC for 16-bit PCM of one or two channels.
//
// Encoder: 4096-frame blocks; fixed predictors of orders 0..4 and LPC of orders 1..8 (12-bit
// coefficients from a tapered window's autocorrelation), Rice partition orders 0..8 without
// escapes, and the stereo decorrelation picked per block from size estimates of all four
// signals. The output is the same on every processor: the vector kernels built for AVX2 do
// the plain kernels' arithmetic in the same order.
//
// Decoder: every fixed and LPC stream of that sample format. Reads past the data give zero
// bits and set a failure that is checked before anything decoded is used; the output is
// reserved from the announced length only as far as the data could really hold it.
#include "pack/flac.h"

#include "pack/cpu_features.h"
#include "util/owned.h"

#include <array>
#include <cmath>
#include <cstring>
#include <utility>

namespace {

// ---- CRC-8 (0x07) of frame headers and CRC-16 (0x8005) of frames, most significant bit first

constexpr std::array<u8, 256> build_crc8() {
    std::array<u8, 256> t{};
    for (u32 i = 0; i < 256; i++) {
        u32 c = i;
        for (int k = 0; k < 8; k++) c = (c & 0x80) ? ((c << 1) ^ 0x07) & 0xFF : (c << 1) & 0xFF;
        t[i] = (u8)c;
    }
    return t;
}

// Table 0 is the byte table; table k advances a byte that lies k bytes before the end of an
// eight-byte step, so eight bytes go in one round of lookups.
constexpr std::array<std::array<u16, 256>, 8> build_crc16() {
    std::array<std::array<u16, 256>, 8> t{};
    for (u32 i = 0; i < 256; i++) {
        u32 c = i << 8;
        for (int k = 0; k < 8; k++) c = (c & 0x8000) ? ((c << 1) ^ 0x8005) & 0xFFFF : (c << 1) & 0xFFFF;
        t[0][i] = (u16)c;
    }
    for (int k = 1; k < 8; k++)
        for (u32 i = 0; i < 256; i++)
            t[k][i] = (u16)(((t[k - 1][i] << 8) & 0xFFFF) ^ t[0][t[k - 1][i] >> 8]);
    return t;
}

constexpr std::array<u8, 256> CRC8 = build_crc8();
constexpr std::array<std::array<u16, 256>, 8> CRC16 = build_crc16();

u8 crc8(const u8 *p, size_t n) {
    u8 c = 0;
    while (n--) c = CRC8[c ^ *p++];
    return c;
}

u16 crc16(const u8 *p, size_t n) {
    u32 c = 0;
    while (n >= 8) {
        c = CRC16[7][(c >> 8) ^ p[0]] ^ CRC16[6][(c & 0xFF) ^ p[1]] ^ CRC16[5][p[2]] ^
            CRC16[4][p[3]] ^ CRC16[3][p[4]] ^ CRC16[2][p[5]] ^ CRC16[1][p[6]] ^ CRC16[0][p[7]];
        p += 8;
        n -= 8;
    }
    while (n--) c = ((c << 8) & 0xFFFF) ^ CRC16[0][(c >> 8) ^ *p++];
    return (u16)c;
}

// ---- Bit reader, most significant bit first ----------------------------------------------

constexpr u32 UNARY_MAX = 16777216;  // zero bits a unary code may run before it is refused

struct br {
    const u8 *d;  // the stream
    size_t n;     // its length in bytes
    u64 pos;      // read position in bits; may pass n * 8, which sets `fail` when noticed
    bool fail;    // a read passed the end (such reads give 0)
};

inline u64 load_be64(const u8 *p) {
    u64 v;
    memcpy(&v, p, 8);
    return __builtin_bswap64(v);
}

// The bits from `pos` on, the first at the top. At least 57 are the stream's; every bit past
// the data, and below the valid ones, is zero.
inline u64 window(const br &b) {
    size_t byte = (size_t)(b.pos >> 3);
    u64 w;
    if (byte < b.n && b.n - byte >= 8) {
        w = load_be64(b.d + byte);
    } else {
        w = 0;
        for (size_t i = 0; i < 8; i++) w = w << 8 | (byte < b.n && i < b.n - byte ? b.d[byte + i] : 0);
    }
    return w << (b.pos & 7);
}

inline bool past_end(const br &b) { return b.pos > (u64)b.n * 8; }

// k bits (0..32) as an unsigned value.
inline u32 rbits(br &b, int k) {
    if (k <= 0) return 0;
    u64 w = window(b);
    b.pos += (u32)k;
    if (past_end(b)) {
        b.fail = true;
        return 0;
    }
    return (u32)(w >> (64 - k));
}

// k bits (0..32) as a two's-complement value; 0 for k <= 0.
inline s32 rsigned(br &b, int k) {
    if (k <= 0) return 0;
    u32 v = rbits(b, k);
    return (s32)(v << (32 - k)) >> (32 - k);
}

// Zero bits up to the next 1 bit, which is skipped too.
bool runary(br &b, u32 *count) {
    u64 zeros = 0;
    for (;;) {
        u64 w = window(b);
        if (w) {
            int z = __builtin_clzll(w);
            zeros += (u32)z;
            b.pos += (u32)z + 1;
            break;
        }
        u32 valid = 64 - (u32)(b.pos & 7);
        zeros += valid;
        b.pos += valid;
        if (zeros > UNARY_MAX || past_end(b)) break;
    }
    if (zeros > UNARY_MAX || past_end(b)) {
        b.fail = true;
        return false;
    }
    *count = (u32)zeros;
    return true;
}

// `count` Rice codes of parameter k (0..30) folded back to signed residuals.
//
// While eight bytes can be loaded, the bits wait in a 64-bit cache that is topped up before
// every code without a branch: the load at `ptr` is shifted below the `bc` bits already held
// and `ptr` advances by the whole bytes taken in, which keeps ptr * 8 = position + bc. With at
// least 56 bits held, a code costs a count of leading zeros and two shifts. Longer codes and
// the last bytes of the stream go through the bounds-checked reader.
inline __attribute__((always_inline)) bool read_rice_body(br &b, s32 *out, u32 count, int k) {
    const u8 *const d = b.d;
    const size_t n = b.n;
    const u32 k1 = (u32)k + 1, top = 63 - (u32)k;  // a code's bits past its zeros; v's shift
    u32 i = 0;
    while (i < count) {
        size_t ptr = (size_t)(b.pos >> 3);
        if (n >= 8 && ptr <= n - 8) {
            u64 cache = load_be64(d + ptr) << (b.pos & 7);
            u32 bc = 56 - (u32)(b.pos & 7);
            ptr += 7;
            // Each code advances ptr by at most 7 bytes, so the codes that fit before the
            // last load are counted up front and the loop tests one bound.
            u32 stop = i;
            if (ptr <= n - 8) {
                size_t fit = (n - 8 - ptr) / 7 + 1;
                stop = count - i <= fit ? count : i + (u32)fit;
            }
            for (; i < stop; i++) {
                cache |= load_be64(d + ptr) >> bc;
                ptr += (63 - bc) >> 3;
                bc |= 56;
                // An empty cache counts 63 zeros, too many either way: the checked reader
                // takes the code.
                u32 z = (u32)__builtin_clzll(cache | 1);
                u32 len = z + k1;
                if (len > 56) break;
                // v holds the code's 1 bit on top and its k low bits below it: v >> (63 - k)
                // is 2^k plus those bits, which (z - 1) << k turns into z << k plus them.
                u64 v = cache << z;
                u32 u = ((z - 1) << k) + (u32)(v >> top);
                cache = v << k1;
                bc -= len;
                out[i] = (s32)((u >> 1) ^ (0u - (u & 1)));
            }
            b.pos = (u64)ptr * 8 - bc;
            if (i == count) break;
        }
        u32 q = 0;
        if (!runary(b, &q)) return false;
        u32 u = (q << k) | rbits(b, k);
        if (b.fail) return false;
        out[i++] = (s32)((u >> 1) ^ (0u - (u & 1)));
    }
    if (past_end(b)) b.fail = true;
    return !b.fail;
}

// The same loop built twice: plainly, and for the bit-manipulation extensions where the
// processor has them (shifts and leading-zero counts without the count register's moves).
bool read_rice_plain(br &b, s32 *out, u32 count, int k) { return read_rice_body(b, out, count, k); }
#ifdef MIVO_X86_BITS
MIVO_TARGET_BITS bool read_rice_bits(br &b, s32 *out, u32 count, int k) {
    return read_rice_body(b, out, count, k);
}
#endif

bool read_rice(br &b, s32 *out, u32 count, int k, bool bits) {
#ifdef MIVO_X86_BITS
    if (bits) return read_rice_bits(b, out, count, k);
#else
    (void)bits;
#endif
    return read_rice_plain(b, out, count, k);
}

// ---- Decoder -------------------------------------------------------------------------------

constexpr size_t MIN_STREAM = 42;      // "fLaC", a block header and STREAMINFO
constexpr u32 WORK_SAMPLES = 65536;    // one channel of the largest block
constexpr u32 GROW_FIRST = 1048576;    // frames reserved when the length is not announced
// The smallest frame is 11 bytes (a 6-byte header, a 3-byte constant subframe and the CRC-16)
// and no frame holds more than 65535 frames of sound: no stream yields more per byte.
constexpr u32 MIN_FRAME_BYTES = 11;
constexpr u32 MAX_BLOCK = 65535;

struct stream_info {
    u32 rate;      // Hz
    int channels;  // 1..8 as announced
    int bps;       // bits per sample as announced
    u32 total;     // announced frames (low 32 bits), 0 for unknown
};

// Residual of the subframe into x[order..n).
bool read_residual(br &b, s32 *x, u32 n, u32 order) {
    const bool bits = mivo_cpu_has_bits();
    u32 method = rbits(b, 2);
    if (method > 1) return false;
    int pbits = method == 0 ? 4 : 5;
    u32 escape = method == 0 ? 15 : 31;
    u32 porder = rbits(b, 4);
    u32 psize = n >> porder;
    if (psize < order) return false;
    // Every partition holds n / 2^order codes; an order that does not divide the block would
    // leave samples that no code fills.
    if ((psize << porder) != n) return false;
    u32 i = order;
    for (u32 part = 0; part < (1u << porder); part++) {
        u32 end = (part + 1) * psize;
        u32 param = rbits(b, pbits);
        if (b.fail) return false;
        if (param == escape) {
            int width = (int)rbits(b, 5);
            for (; i < end; i++) x[i] = rsigned(b, width);
        } else {
            if (!read_rice(b, x + i, end - i, (int)param, bits)) return false;
            i = end;
        }
        if (b.fail) return false;
    }
    return true;
}

// The fixed predictors, in place over the residual; arithmetic wraps as 32-bit words.
void fixed_restore(s32 *x, u32 n, u32 order) {
    u32 *u = (u32 *)x;
    switch (order) {
    case 1:
        for (u32 i = 1; i < n; i++) u[i] += u[i - 1];
        break;
    case 2:
        for (u32 i = 2; i < n; i++) u[i] += 2 * u[i - 1] - u[i - 2];
        break;
    case 3:
        for (u32 i = 3; i < n; i++) u[i] += 3 * u[i - 1] - 3 * u[i - 2] + u[i - 3];
        break;
    case 4:
        for (u32 i = 4; i < n; i++) u[i] += 4 * u[i - 1] - 6 * u[i - 2] + 4 * u[i - 3] - u[i - 4];
        break;
    default:
        break;
    }
}

// LPC of a fixed order, so the inner sum unrolls; the sum is 64-bit and cannot overflow
// (|coef| < 2^14, |x| <= 2^31, 32 terms, the residual times 2^15 at most). The newest sample
// is added last, so the chain from one output to the next is a multiply, an add and a shift.
template <int ORDER>
void lpc_restore(s32 *x, u32 n, const s32 *coef, int shift) {
    s32 c[ORDER];
    for (int j = 0; j < ORDER; j++) c[j] = coef[j];
    for (u32 i = ORDER; i < n; i++) {
        // The residual enters the sum scaled up by the shift, which adds it exactly after the
        // shift down and takes one add off the chain.
        s64 sum = (s64)x[i] * ((s64)1 << shift);
        for (int j = ORDER - 1; j >= 0; j--) sum += (s64)c[j] * x[i - 1 - j];
        x[i] = (s32)(sum >> shift);
    }
}

using lpc_fn = void (*)(s32 *, u32, const s32 *, int);

template <size_t... I>
constexpr std::array<lpc_fn, sizeof...(I)> lpc_table(std::index_sequence<I...>) {
    return {&lpc_restore<(int)I + 1>...};
}

constexpr std::array<lpc_fn, 32> LPC = lpc_table(std::make_index_sequence<32>());

bool read_subframe(br &b, s32 *x, u32 n, int bps) {
    if (rbits(b, 1) != 0) return false;
    u32 type = rbits(b, 6);
    u32 wasted = 0;
    if (rbits(b, 1)) {
        u32 k = 0;
        if (!runary(b, &k)) return false;
        if ((u64)k + 1 >= (u64)bps) return false;
        wasted = k + 1;
        bps -= (int)wasted;
    }
    if (b.fail) return false;
    if (type == 0) {
        s32 v = rsigned(b, bps);
        for (u32 i = 0; i < n; i++) x[i] = v;
    } else if (type == 1) {
        for (u32 i = 0; i < n; i++) x[i] = rsigned(b, bps);
    } else if (type >= 8 && type <= 12) {
        u32 order = type - 8;
        if (n < order) return false;
        for (u32 i = 0; i < order; i++) x[i] = rsigned(b, bps);
        if (!read_residual(b, x, n, order)) return false;
        fixed_restore(x, n, order);
    } else if (type >= 32) {
        u32 order = type - 31;
        if (n < order) return false;
        for (u32 i = 0; i < order; i++) x[i] = rsigned(b, bps);
        u32 precision = rbits(b, 4);
        if (precision == 15) return false;
        precision += 1;
        s32 shift = rsigned(b, 5);
        if (shift < 0) return false;
        s32 coef[32];
        for (u32 j = 0; j < order; j++) coef[j] = rsigned(b, (int)precision);
        if (b.fail || !read_residual(b, x, n, order)) return false;
        LPC[order - 1](x, n, coef, shift);
    } else {
        return false;
    }
    if (b.fail) return false;
    if (wasted)
        for (u32 i = 0; i < n; i++) x[i] = (s32)((u32)x[i] << wasted);
    return true;
}

bool read_stream_info(br &b, stream_info *si) {
    b.pos += 80;  // block sizes and frame sizes
    si->rate = rbits(b, 20);
    si->channels = (int)rbits(b, 3) + 1;
    si->bps = (int)rbits(b, 5) + 1;
    rbits(b, 4);
    si->total = rbits(b, 32);
    return !b.fail;
}

// The growing output of the decoder.
struct pcm_out {
    mivo_owned<s16> pcm;  // interleaved samples
    u64 cap;              // frames reserved
    u64 frames;           // frames decoded
    int channels;
};

bool out_room(pcm_out &o, u32 more) {
    u64 need = o.frames + more;
    if (need > MIVO_FLAC_FRAMES_MAX) return false;
    if (need <= o.cap) return true;
    u64 cap = o.cap ? o.cap : GROW_FIRST;
    while (cap < need) cap *= 2;
    if (cap > MIVO_FLAC_FRAMES_MAX) cap = MIVO_FLAC_FRAMES_MAX;
    if (!o.pcm.resize((size_t)cap * (size_t)o.channels)) return false;
    o.cap = cap;
    return true;
}

// One frame at the byte position of `b`, appended to the output.
bool decode_frame(br &b, const stream_info &si, s32 *work[2], pcm_out &o) {
    size_t start = (size_t)(b.pos >> 3);
    if (rbits(b, 8) != 0xFF) return false;
    u32 sync = rbits(b, 8);
    if (sync != 0xF8 && sync != 0xF9) return false;
    u32 bs_code = rbits(b, 4);
    u32 sr_code = rbits(b, 4);
    u32 ch_code = rbits(b, 4);
    u32 ss_code = rbits(b, 3);
    rbits(b, 1);
    if (ss_code != 0 && ss_code != 4) return false;
    u32 first = rbits(b, 8);
    int ones = __builtin_clz(~(first << 24) | 0x00FFFFFFu);
    for (int i = 1; i < ones; i++) rbits(b, 8);
    u32 n = 0;
    if (bs_code == 0) return false;
    if (bs_code == 1) n = 192;
    else if (bs_code <= 5) n = 576u << (bs_code - 2);
    else if (bs_code == 6) n = rbits(b, 8) + 1;
    else if (bs_code == 7) n = rbits(b, 16) + 1;
    else n = 256u << (bs_code - 8);
    if (sr_code == 12) rbits(b, 8);
    else if (sr_code == 13 || sr_code == 14) rbits(b, 16);
    if (b.fail) return false;
    size_t head_end = (size_t)(b.pos >> 3);
    u32 crc = rbits(b, 8);
    if (b.fail || crc8(b.d + start, head_end - start) != crc) return false;
    if (n < 1 || n > MAX_BLOCK) return false;
    int channels = ch_code <= 7 ? (int)ch_code + 1 : 2;
    if (channels != si.channels) return false;

    for (int c = 0; c < channels; c++) {
        bool side = ((ch_code == 8 || ch_code == 10) && c == 1) || (ch_code == 9 && c == 0);
        if (!read_subframe(b, work[c], n, side ? 17 : 16)) return false;
    }
    b.pos = (b.pos + 7) & ~(u64)7;
    size_t end = (size_t)(b.pos >> 3);
    u32 want = rbits(b, 16);
    if (b.fail || crc16(b.d + start, end - start) != want) return false;

    if (!out_room(o, n)) return false;
    s16 *dst = o.pcm.get() + o.frames * (u64)channels;
    const s32 *x0 = work[0], *x1 = work[1];
    if (channels == 1) {
        for (u32 i = 0; i < n; i++) dst[i] = (s16)x0[i];
    } else if (ch_code == 8) {  // left, side
        for (u32 i = 0; i < n; i++) {
            dst[2 * i] = (s16)x0[i];
            dst[2 * i + 1] = (s16)((u32)x0[i] - (u32)x1[i]);
        }
    } else if (ch_code == 9) {  // side, right
        for (u32 i = 0; i < n; i++) {
            dst[2 * i] = (s16)((u32)x0[i] + (u32)x1[i]);
            dst[2 * i + 1] = (s16)x1[i];
        }
    } else if (ch_code == 10) {  // mid, side
        for (u32 i = 0; i < n; i++) {
            s64 s = x1[i];
            s64 m = (s64)x0[i] * 2 | (s & 1);
            dst[2 * i] = (s16)((m + s) >> 1);
            dst[2 * i + 1] = (s16)((m - s) >> 1);
        }
    } else {
        for (u32 i = 0; i < n; i++) {
            dst[2 * i] = (s16)x0[i];
            dst[2 * i + 1] = (s16)x1[i];
        }
    }
    o.frames += n;
    return true;
}

// ---- Bit writer, most significant bit first ------------------------------------------------

constexpr size_t WRITER_FIRST = 65536;

struct bw {
    mivo_owned<u8> buf;  // the output so far
    size_t len = 0;      // whole bytes written
    size_t cap = 0;      // bytes allocated
    u64 acc = 0;         // pending bits, the newest lowest
    int nacc = 0;        // pending bit count, below 8 after every flush
    bool fail = false;   // growing failed: the output is lost
};

// Makes room for `bytes` more whole bytes; writes in between do not check.
bool bw_room(bw &w, size_t bytes) {
    if (w.fail) return false;
    size_t need = w.len + bytes + 16;
    if (need <= w.cap) return true;
    size_t cap = w.cap ? w.cap : WRITER_FIRST;
    while (cap < need) cap *= 2;
    if (!w.buf.resize(cap)) {
        w.fail = true;
        return false;
    }
    w.cap = cap;
    return true;
}

inline void bw_flush(bw &w) {
    while (w.nacc >= 8) {
        w.nacc -= 8;
        w.buf[w.len++] = (u8)(w.acc >> w.nacc);
    }
}

// n (0..32) bits of v, which holds nothing above them.
inline void wbits(bw &w, u32 v, int n) {
    if (w.nacc + n > 64) bw_flush(w);
    w.acc = (w.acc << n) | v;
    w.nacc += n;
}

inline void wsigned(bw &w, s32 v, int n) { wbits(w, (u32)v & (u32)((1ull << n) - 1), n); }

inline void wrice(bw &w, u32 u, int k) {
    u32 q = u >> k;
    while (q + 1 + (u32)k > 32) {
        u32 run = q > 32 ? 32 : q;
        wbits(w, 0, (int)run);
        q -= run;
    }
    wbits(w, (1u << k) | (u & ((1u << k) - 1)), (int)q + 1 + k);
}

void walign(bw &w) {
    if (w.nacc & 7) wbits(w, 0, 8 - (w.nacc & 7));
    bw_flush(w);
}

// FLAC's UTF-8-like coding of a frame number (up to 36 bits).
void write_utf8(bw &w, u64 v) {
    if (v < 0x80) {
        wbits(w, (u32)v, 8);
        return;
    }
    int extra = v < 0x800 ? 1 : v < 0x10000 ? 2 : v < 0x200000 ? 3 : v < 0x4000000 ? 4 : v < 0x80000000u ? 5 : 6;
    u32 lead = (0xFF00u >> (extra + 1)) & 0xFF;
    wbits(w, lead | (u32)(v >> (6 * extra)), 8);
    for (int i = extra - 1; i >= 0; i--) wbits(w, 0x80 | (u32)((v >> (6 * i)) & 0x3F), 8);
}

// ---- Encoder --------------------------------------------------------------------------------
//
// Per block, every candidate signal (left, right, side and mid for stereo) is analysed cheaply:
// the |residual| sums of the five fixed predictors in one pass, sized stretch by stretch, and
// the LPC of a tapered window's autocorrelation, whose prediction error sizes every order
// against the best fixed one. The stereo pairing with the smallest estimate is coded: its two
// signals each get the residual of their best fixed order and of their best LPC order, a
// partition search over each, and the smaller exact size (or verbatim) is written. Coding all
// four signals exactly would take twice the time for a fraction of a percent.

constexpr int MAX_PORDER = 8;      // partition orders 0..8
constexpr int RICE_MAX = 14;       // largest parameter written; 15 is the escape
constexpr int FIXED_MAX = 4;       // fixed predictor orders 0..4
constexpr int LPC_MAX = 8;         // LPC orders 1..8
constexpr int LPC_PRECISION = 12;  // most bits of a quantised coefficient, its sign included
constexpr int LPC_SHIFT_MAX = 15;  // largest shift the 5-bit signed field may carry
constexpr u32 LPC_MIN_BLOCK = 32;  // shorter blocks try the fixed predictors only
constexpr u32 EST_CHUNK = 256;     // samples per stretch of the fixed estimate (256 * 2^21 < 2^32)
constexpr u32 EST_CHUNKS = MIVO_FLAC_BLOCK / EST_CHUNK;
constexpr int LANES = 4;           // independent accumulators per lag of the autocorrelation
// A prediction sum has at most LPC_MAX terms of a coefficient below 2^(LPC_PRECISION - 1) in
// magnitude (2^11 for the most negative) and a sample of at most 2^16 (the side signal), so
// it always fits in 32 bits.
static_assert(((u64)LPC_MAX << (LPC_PRECISION - 1 + 16)) < 0x80000000ull);

// The chosen Rice coding of one residual.
struct rice_plan {
    int order;                  // partition order
    u8 param[1 << MAX_PORDER];  // Rice parameter per partition
    u64 bits;                   // its size, fields included
};

// What the analysis of one signal found.
struct signal_est {
    bool constant;             // every sample equal
    int fixed_order;           // fixed order of the smallest |residual| sum
    int lpc_order;             // best estimated LPC order; 0 for none
    double lpc[LPC_MAX];       // its unquantised coefficients
    double bits;               // estimated size of the cheapest coding
};

// The encoder's reusable work areas.
struct enc_work {
    s32 ch[4][MIVO_FLAC_BLOCK];                    // left, right, side, mid
    u32 u[2][MIVO_FLAC_BLOCK];                     // zigzagged residuals: fixed and LPC candidate
    double xw[MIVO_FLAC_BLOCK + LPC_MAX + LANES];  // windowed signal, zero past the block
    double window[MIVO_FLAC_BLOCK];                // the taper for blocks of window_n frames
    double window_power;                           // the sum of its squares
    u32 window_n;                                  // 0 until a taper is made
    u64 sums[(2 << MAX_PORDER) - 1];               // partition sums of every order, heap order
    signal_est est[4];                             // per signal of `ch`
};

// 2r for r >= 0, -2r - 1 below; branch-free so that loops over it vectorise.
inline u32 zigzag(s32 r) { return ((u32)r << 1) ^ (u32)(r >> 31); }

inline u32 magnitude(s32 v) { return (u32)((v ^ (v >> 31)) - (v >> 31)); }

// ---- Encoder kernels: plain, and built again for AVX2 where the processor has it. Every body
// uses the same operations in the same order per lane, so both give the same stream.

// |residual| sums of the fixed orders 0..4 over x[4..n) (n > 4), per stretch of EST_CHUNK
// samples (the first starting at 4): sums[c * (FIXED_MAX + 1) + p].
inline __attribute__((always_inline)) void fixed_sums_body(const s32 *x, u32 n, u32 *sums) {
    for (u32 at = FIXED_MAX, c = 0; at < n; at = (c + 1) * EST_CHUNK, c++) {
        u32 end = n < (c + 1) * EST_CHUNK ? n : (c + 1) * EST_CHUNK;
        u32 a0 = 0, a1 = 0, a2 = 0, a3 = 0, a4 = 0;
        for (u32 i = at; i < end; i++) {
            s32 d1 = x[i] - x[i - 1], d1a = x[i - 1] - x[i - 2], d1b = x[i - 2] - x[i - 3],
                d1c = x[i - 3] - x[i - 4];
            s32 d2 = d1 - d1a, d2a = d1a - d1b, d2b = d1b - d1c;
            s32 d3 = d2 - d2a, d3a = d2a - d2b;
            a0 += magnitude(x[i]);
            a1 += magnitude(d1);
            a2 += magnitude(d2);
            a3 += magnitude(d3);
            a4 += magnitude(d3 - d3a);
        }
        u32 *o = sums + c * (FIXED_MAX + 1);
        o[0] = a0, o[1] = a1, o[2] = a2, o[3] = a3, o[4] = a4;
    }
}

// Autocorrelation r[0..LPC_MAX] of x[0..n) under the taper, through xw.
inline __attribute__((always_inline)) void autocorr_body(const s32 *x, u32 n, const double *win, double *xw,
                                                         double *r) {
    u32 padded = (n + LANES - 1) / LANES * LANES;
    for (u32 i = 0; i < n; i++) xw[i] = (double)x[i] * win[i];
    for (u32 i = n; i < padded + LPC_MAX; i++) xw[i] = 0;
    double acc[LPC_MAX + 1][LANES] = {};
    for (u32 i = 0; i < padded; i += LANES)
        for (int lag = 0; lag <= LPC_MAX; lag++)
            for (int l = 0; l < LANES; l++) acc[lag][l] += xw[i + l] * xw[i + l + lag];
    for (int lag = 0; lag <= LPC_MAX; lag++) {
        double s = 0;
        for (int l = 0; l < LANES; l++) s += acc[lag][l];
        r[lag] = s;
    }
}

// Zigzagged residual u[ORDER..n) of the predictor sum_j q[j] x[i-1-j] >> shift, with the
// order a constant so that the products unroll and the loop over samples vectorises.
template <int ORDER>
inline __attribute__((always_inline)) void residual_body(const s32 *x, u32 n, const s32 *q, int shift, u32 *u) {
    s32 c[ORDER > 0 ? ORDER : 1] = {};
    for (int j = 0; j < ORDER; j++) c[j] = q[j];
    for (u32 i = ORDER; i < n; i++) {
        s32 s = 0;
        for (int j = 0; j < ORDER; j++) s += c[j] * x[i - 1 - j];
        u[i] = zigzag(x[i] - (s >> shift));
    }
}

inline __attribute__((always_inline)) u64 sum_body(const u32 *u, u32 m) {
    u64 s = 0;
    for (u32 i = 0; i < m; i++) s += u[i];
    return s;
}

inline __attribute__((always_inline)) u64 shifted_sum_body(const u32 *u, u32 m, int k) {
    u64 s = 0;
    for (u32 i = 0; i < m; i++) s += u[i] >> k;
    return s;
}

using residual_fn = void (*)(const s32 *, u32, const s32 *, int, u32 *);

struct enc_kernels {
    void (*fixed_sums)(const s32 *, u32, u32 *);
    void (*autocorr)(const s32 *, u32, const double *, double *, double *);
    residual_fn residual[LPC_MAX + 1];  // by predictor order
    u64 (*sum)(const u32 *, u32);
    u64 (*shifted_sum)(const u32 *, u32, int);
};

void fixed_sums_plain(const s32 *x, u32 n, u32 *s) { fixed_sums_body(x, n, s); }
void autocorr_plain(const s32 *x, u32 n, const double *w, double *xw, double *r) { autocorr_body(x, n, w, xw, r); }
template <int O>
void residual_plain(const s32 *x, u32 n, const s32 *q, int sh, u32 *u) { residual_body<O>(x, n, q, sh, u); }
u64 sum_plain(const u32 *u, u32 m) { return sum_body(u, m); }
u64 shifted_sum_plain(const u32 *u, u32 m, int k) { return shifted_sum_body(u, m, k); }

template <size_t... I>
constexpr enc_kernels plain_kernels(std::index_sequence<I...>) {
    return {fixed_sums_plain, autocorr_plain, {&residual_plain<(int)I>...}, sum_plain, shifted_sum_plain};
}
constexpr enc_kernels PLAIN_KERNELS = plain_kernels(std::make_index_sequence<LPC_MAX + 1>());

#ifdef MIVO_X86_BITS
#define MIVO_TARGET_AVX2 __attribute__((target("avx2")))
MIVO_TARGET_AVX2 void fixed_sums_avx2(const s32 *x, u32 n, u32 *s) { fixed_sums_body(x, n, s); }
MIVO_TARGET_AVX2 void autocorr_avx2(const s32 *x, u32 n, const double *w, double *xw, double *r) {
    autocorr_body(x, n, w, xw, r);
}
template <int O>
MIVO_TARGET_AVX2 void residual_avx2(const s32 *x, u32 n, const s32 *q, int sh, u32 *u) {
    residual_body<O>(x, n, q, sh, u);
}
MIVO_TARGET_AVX2 u64 sum_avx2(const u32 *u, u32 m) { return sum_body(u, m); }
MIVO_TARGET_AVX2 u64 shifted_sum_avx2(const u32 *u, u32 m, int k) { return shifted_sum_body(u, m, k); }
#undef MIVO_TARGET_AVX2

template <size_t... I>
constexpr enc_kernels avx2_kernels(std::index_sequence<I...>) {
    return {fixed_sums_avx2, autocorr_avx2, {&residual_avx2<(int)I>...}, sum_avx2, shifted_sum_avx2};
}
constexpr enc_kernels AVX2_KERNELS = avx2_kernels(std::make_index_sequence<LPC_MAX + 1>());
#endif

const enc_kernels &pick_kernels() {
#ifdef MIVO_X86_BITS
    if (mivo_cpu_has_avx2()) return AVX2_KERNELS;
#endif
    return PLAIN_KERNELS;
}

// ---- Size estimates

// log2 of v > 0 to within 0.01: the exponent, and a quadratic through the mantissa.
inline double quick_log2(double v) {
    u64 b;
    memcpy(&b, &v, sizeof b);
    int ex = (int)((b >> 52) & 0x7FF) - 1023;
    b = (b & 0x000FFFFFFFFFFFFFull) | 0x3FF0000000000000ull;
    double f;
    memcpy(&f, &b, sizeof f);
    f -= 1;
    return ex + f * (1.3466 - 0.3466 * f);
}

// Bits per Rice-coded sample of a residual with mean magnitude `mean`: for a two-sided
// geometric residual the best parameter is near log2 of the mean zigzagged value times ln 2,
// which costs about log2(mean) + 2.9 bits; never below the 1 bit of a zero.
inline double rice_bits_per_sample(double mean) {
    if (!(mean > 0)) return 1;
    double b = quick_log2(mean) + 2.9;
    return b < 1 ? 1 : b;
}

// The Rice parameter of a partition of m values summing to s, and its estimated size: around
// log2 of the mean, a step either way, each sized as if the low k bits of the values were
// uniform (so the sum of u >> k is about (s - m (2^k - 1) / 2) / 2^k).
int rice_guess(u64 s, u32 m, u64 *bits) {
    int l = s > m ? (63 - __builtin_clzll(s)) - (63 - __builtin_clzll(m)) : 0;
    if (l > 0 && ((u64)m << l) > s) l--;  // now m 2^l <= s < m 2^(l+1)
    l = l > RICE_MAX ? RICE_MAX : l;
    auto size = [&](int k) {
        u64 low = (u64)m * ((1ull << k) - 1);
        u64 rest = 2 * s > low ? (2 * s - low) >> (k + 1) : 0;
        return (u64)m * (u64)(k + 1) + rest;
    };
    int best = l;
    u64 best_bits = size(l);
    for (int k : {l - 1, l + 1})
        if (k >= 0 && k <= RICE_MAX && size(k) < best_bits) best = k, best_bits = size(k);
    *bits = best_bits;
    return best;
}

// Best partition order and parameters for the zigzagged residual u[p..n) of predictor order p,
// on estimated sizes, then the plan's exact size.
void best_partition(enc_work &wk, const enc_kernels &kr, const u32 *u, u32 n, u32 p, rice_plan *plan) {
    int omax = 0;
    while (omax < MAX_PORDER && (n >> (omax + 1)) > p && n % (2u << omax) == 0) omax++;
    u32 parts = 1u << omax, psize = n >> omax;
    u64 *level = &wk.sums[parts - 1];
    for (u32 j = 0; j < parts; j++) {
        u32 start = j == 0 ? p : j * psize;
        level[j] = kr.sum(u + start, (j + 1) * psize - start);
    }
    for (int o = omax - 1; o >= 0; o--) {
        u64 *up = &wk.sums[(1u << o) - 1], *down = &wk.sums[(2u << o) - 1];
        for (u32 j = 0; j < (1u << o); j++) up[j] = down[2 * j] + down[2 * j + 1];
    }
    u64 best = ~(u64)0;
    for (int o = 0; o <= omax; o++) {
        u8 param[1 << MAX_PORDER];
        u64 bits = 6;
        u32 size = n >> o;
        const u64 *lv = &wk.sums[(1u << o) - 1];
        for (u32 j = 0; j < (1u << o); j++) {
            u64 b = 0;
            param[j] = (u8)rice_guess(lv[j], j == 0 ? size - p : size, &b);
            bits += 4 + b;
        }
        if (bits < best) {
            best = bits;
            plan->order = o;
            memcpy(plan->param, param, (size_t)1 << o);
        }
    }
    u32 size = n >> plan->order;
    plan->bits = 6;
    for (u32 j = 0; j < (1u << plan->order); j++) {
        u32 start = j == 0 ? p : j * size, m = (j + 1) * size - start;
        int k = plan->param[j];
        plan->bits += 4 + (u64)m * (u64)(k + 1) + kr.shifted_sum(u + start, m, k);
    }
}

// ---- Analysis

// Tukey taper of n samples (a raised cosine over a quarter at each end) and its power.
void make_window(enc_work &wk, u32 n) {
    if (wk.window_n == n) return;
    u32 t = n / 4;
    wk.window_power = 0;
    for (u32 i = 0; i < n; i++) {
        u32 edge = i < n - 1 - i ? i : n - 1 - i;
        double w = edge < t ? 0.5 - 0.5 * cos(M_PI * (edge + 0.5) / t) : 1.0;
        wk.window[i] = w;
        wk.window_power += w * w;
    }
    wk.window_n = n;
}

// Prediction coefficients of every order 1..max by Levinson-Durbin recursion over r; coef row
// p - 1 predicts x[i] as sum_j coef[j] x[i - 1 - j], err[p - 1] is its error energy. Returns the
// highest order reached while the error stays positive.
int levinson(const double *r, int max, double coef[LPC_MAX][LPC_MAX], double err[LPC_MAX]) {
    double c[LPC_MAX] = {}, e = r[0];
    for (int p = 1; p <= max; p++) {
        double acc = r[p];
        for (int j = 0; j < p - 1; j++) acc -= c[j] * r[p - 1 - j];
        double k = acc / e;
        for (int j = 0; j < (p - 1) / 2; j++) {
            double a = c[j], b = c[p - 2 - j];
            c[j] = a - k * b;
            c[p - 2 - j] = b - k * a;
        }
        if ((p - 1) & 1) c[(p - 1) / 2] -= k * c[(p - 1) / 2];
        c[p - 1] = k;
        e *= 1 - k * k;
        if (!(e > 0)) return p - 1;
        memcpy(coef[p - 1], c, sizeof c);
        err[p - 1] = e;
    }
    return max;
}

// The most bits of a quantised coefficient for a block of n: fewer for short blocks, where the
// coefficients weigh more against the residual.
int lpc_precision(u32 n) {
    int bits = 31 - __builtin_clz(n);
    return bits < 5 ? 5 : bits > LPC_PRECISION ? LPC_PRECISION : bits;
}

// Estimates of one signal. The fixed orders are sized stretch by stretch, so a block that is
// quiet in one part and loud in another is not sized as evenly loud; an LPC order is sized as
// the best fixed order scaled by the ratio of their residuals' magnitudes.
void analyse(enc_work &wk, const enc_kernels &kr, const s32 *x, u32 n, int bps, signal_est *e) {
    u32 differ = 0;
    for (u32 i = 0; i < n; i++) differ |= (u32)(x[i] ^ x[0]);
    e->constant = differ == 0;
    e->fixed_order = 0;
    e->lpc_order = 0;
    e->bits = (double)n * bps;
    if (e->constant) {
        e->bits = bps;
        return;
    }
    if (n <= FIXED_MAX) return;
    u32 sums[EST_CHUNKS * (FIXED_MAX + 1)];
    kr.fixed_sums(x, n, sums);
    u32 chunks = (n + EST_CHUNK - 1) / EST_CHUNK;
    double fixed_bits[FIXED_MAX + 1] = {};
    u64 total[FIXED_MAX + 1] = {};
    for (u32 c = 0; c < chunks; c++) {
        u32 from = c == 0 ? FIXED_MAX : c * EST_CHUNK, to = n < (c + 1) * EST_CHUNK ? n : (c + 1) * EST_CHUNK;
        double m = to - from;
        for (int p = 0; p <= FIXED_MAX; p++) {
            u32 s = sums[c * (FIXED_MAX + 1) + p];
            fixed_bits[p] += m * rice_bits_per_sample(s / m);
            total[p] += s;
        }
    }
    for (int p = 1; p <= FIXED_MAX; p++)
        if (fixed_bits[p] < fixed_bits[e->fixed_order]) e->fixed_order = p;
    const int fp = e->fixed_order;
    double bits = fixed_bits[fp] + fp * bps;
    if (bits < e->bits) e->bits = bits;
    if (n < LPC_MIN_BLOCK || total[fp] == 0) return;

    make_window(wk, n);
    double r[LPC_MAX + 1], coef[LPC_MAX][LPC_MAX], err[LPC_MAX];
    kr.autocorr(x, n, wk.window, wk.xw, r);
    if (!(r[0] > 0)) return;
    int top = levinson(r, LPC_MAX, coef, err);
    double fixed_mean = (double)total[fp] / (n - FIXED_MAX), per_order = bps + lpc_precision(n);
    double best = 0;
    for (int p = 1; p <= top; p++) {
        // Error energy over the taper's power is the residual's variance; a mean magnitude of
        // about 0.75 sigma sits between a normal and a Laplace residual.
        double mean = 0.75 * sqrt(err[p - 1] / wk.window_power);
        double per_sample = mean > 0 ? quick_log2(mean / fixed_mean) : -64;
        double coded = fixed_bits[fp] + (n - FIXED_MAX) * per_sample;
        double est = (coded < n - p ? n - p : coded) + p * per_order + 9;
        if (p == 1 || est < best) {
            best = est;
            e->lpc_order = p;
            memcpy(e->lpc, coef[p - 1], sizeof e->lpc);
        }
    }
    e->bits = best < e->bits ? best : e->bits;
}

// Quantises coefficients to `precision` bits with the rounding error carried to the next one;
// the shift is the largest that keeps the biggest coefficient in range. False when no shift in
// 0..15 can (a coefficient of 2^precision or more) or every coefficient rounds to zero.
bool quantise(const double *lpc, int order, int precision, s32 *q, int *shift) {
    double cmax = 0;
    for (int j = 0; j < order; j++) cmax = fabs(lpc[j]) > cmax ? fabs(lpc[j]) : cmax;
    if (!(cmax > 0)) return false;
    int log2cmax = 0;
    frexp(cmax, &log2cmax);
    int sh = precision - 1 - log2cmax;
    if (sh > LPC_SHIFT_MAX) sh = LPC_SHIFT_MAX;
    if (sh < 0) return false;
    const s32 qmax = (1 << (precision - 1)) - 1, qmin = -(1 << (precision - 1));
    double carried = 0;
    bool any = false;
    for (int j = 0; j < order; j++) {
        carried += lpc[j] * (double)(1 << sh);
        double v = nearbyint(carried);
        s32 c = v > qmax ? qmax : v < qmin ? qmin : (s32)v;
        carried -= c;
        q[j] = c;
        any |= c != 0;
    }
    for (int j = order; j < LPC_MAX; j++) q[j] = 0;
    *shift = sh;
    return any;
}

// Fixed predictor p as LPC coefficients of shift 0.
constexpr s32 FIXED_COEF[FIXED_MAX + 1][LPC_MAX] = {
    {}, {1}, {2, -1}, {3, -3, 1}, {4, -6, 4, -1}};

// ---- Writing

// count Rice codes of parameter k. The pending bits stay in a 64-bit word holding fewer than
// 32 of them between codes, so a code of up to 32 bits goes in with one shift and four whole
// bytes leave at a time.
void write_rice_run(bw &w, const u32 *u, u32 count, int k) {
    u64 acc = w.acc;
    int nacc = w.nacc;
    u8 *out = w.buf.get() + w.len;
    const u32 mask = (1u << k) - 1, stop = 1u << k;
    for (u32 i = 0; i < count; i++) {
        u32 len = (u[i] >> k) + 1 + (u32)k;
        if (len > 32) {
            w.acc = acc, w.nacc = nacc, w.len = (size_t)(out - w.buf.get());
            bw_flush(w);
            wrice(w, u[i], k);
            bw_flush(w);
            acc = w.acc, nacc = w.nacc, out = w.buf.get() + w.len;
            continue;
        }
        acc = (acc << len) | (stop | (u[i] & mask));
        nacc += (int)len;
        if (nacc >= 32) {
            nacc -= 32;
            u32 v = (u32)(acc >> nacc);
            out[0] = (u8)(v >> 24), out[1] = (u8)(v >> 16), out[2] = (u8)(v >> 8), out[3] = (u8)v;
            out += 4;
        }
    }
    w.acc = acc, w.nacc = nacc, w.len = (size_t)(out - w.buf.get());
    bw_flush(w);
}

void write_residual(bw &w, const u32 *u, u32 n, u32 p, const rice_plan &plan) {
    wbits(w, 0, 2);
    wbits(w, (u32)plan.order, 4);
    u32 parts = 1u << plan.order, psize = n >> plan.order;
    for (u32 j = 0; j < parts; j++) {
        int k = plan.param[j];
        wbits(w, (u32)k, 4);
        bw_flush(w);
        u32 start = j == 0 ? p : j * psize;
        write_rice_run(w, u + start, (j + 1) * psize - start, k);
    }
}

// How one signal is coded, with its exact size.
struct sub_plan {
    int kind;          // 0 constant, 1 verbatim, 2 fixed, 3 LPC
    u32 order;         // predictor order
    int precision;     // LPC coefficient bits
    int shift;         // LPC shift
    s32 q[LPC_MAX];    // quantised coefficients, fixed ones included, zero past the order
    rice_plan rice;    // the residual's partitions
    u64 bits;          // size in bits, the subframe header included
    const u32 *u;      // the zigzagged residual
};

// The best fixed order and the chosen LPC order each get a residual and a partition search;
// the smallest exact size among them and verbatim wins. The residuals go to the two work
// buffers in turn, keeping the winner's.
void plan_subframe(enc_work &wk, const enc_kernels &kr, const s32 *x, u32 n, int bps, const signal_est &e,
                   sub_plan *best) {
    best->kind = e.constant ? 0 : 1;
    best->bits = 8 + (e.constant ? (u64)bps : (u64)n * (u64)bps);
    best->u = nullptr;
    if (e.constant) return;
    u32 *spare = wk.u[0];
    sub_plan c{};
    c.kind = 2;
    c.order = (u32)e.fixed_order;
    if (c.order < n) {
        memcpy(c.q, FIXED_COEF[c.order], sizeof c.q);
        kr.residual[c.order](x, n, c.q, 0, spare);
        best_partition(wk, kr, spare, n, c.order, &c.rice);
        c.bits = 8 + c.order * (u64)bps + c.rice.bits;
        c.u = spare;
        if (c.bits < best->bits) {
            *best = c;
            spare = wk.u[1];
        }
    }
    c.kind = 3;
    c.order = (u32)e.lpc_order;
    c.precision = lpc_precision(n);
    if (c.order == 0 || !quantise(e.lpc, (int)c.order, c.precision, c.q, &c.shift)) return;
    kr.residual[c.order](x, n, c.q, c.shift, spare);
    best_partition(wk, kr, spare, n, c.order, &c.rice);
    c.bits = 8 + c.order * (u64)(bps + c.precision) + 9 + c.rice.bits;
    c.u = spare;
    if (c.bits < best->bits) *best = c;
}

bool write_subframe(bw &w, const s32 *x, u32 n, int bps, const sub_plan &p) {
    if (!bw_room(w, (size_t)(p.bits / 8) + 16)) return false;
    if (p.kind == 0) {
        wbits(w, 0x00, 8);
        wsigned(w, x[0], bps);
        return true;
    }
    if (p.kind == 1) {
        wbits(w, 0x02, 8);
        for (u32 i = 0; i < n; i++) wsigned(w, x[i], bps);
        return true;
    }
    wbits(w, (p.kind == 2 ? 8 + p.order : 32 + p.order - 1) << 1, 8);
    for (u32 i = 0; i < p.order; i++) wsigned(w, x[i], bps);
    if (p.kind == 3) {
        wbits(w, (u32)p.precision - 1, 4);
        wsigned(w, p.shift, 5);
        for (u32 j = 0; j < p.order; j++) wsigned(w, p.q[j], p.precision);
    }
    write_residual(w, p.u, n, p.order, p.rice);
    return true;
}

// Plans and writes one signal.
bool code_subframe(bw &w, enc_work &wk, const enc_kernels &kr, int which, u32 n, int bps) {
    sub_plan p{};
    plan_subframe(wk, kr, wk.ch[which], n, bps, wk.est[which], &p);
    return write_subframe(w, wk.ch[which], n, bps, p);
}

void write_stream_header(bw &w, u32 frames, int channels, u32 rate) {
    static const u8 magic[8] = {'f', 'L', 'a', 'C', 0x80, 0, 0, 34};
    for (u8 c : magic) wbits(w, c, 8);
    wbits(w, MIVO_FLAC_BLOCK, 16);
    wbits(w, MIVO_FLAC_BLOCK, 16);
    wbits(w, 0, 24);
    wbits(w, 0, 24);
    wbits(w, rate & 0xFFFFF, 20);
    wbits(w, (u32)channels - 1, 3);
    wbits(w, 15, 5);
    wbits(w, 0, 4);
    wbits(w, frames, 32);
    for (int i = 0; i < 16; i++) wbits(w, 0, 8);
    bw_flush(w);
}

bool write_frame(bw &w, enc_work &wk, const enc_kernels &kr, const s16 *pcm, u32 n, int channels, u64 number) {
    if (!bw_room(w, 32)) return false;
    s32 *L = wk.ch[0], *R = wk.ch[1], *S = wk.ch[2], *M = wk.ch[3];
    u32 assign = 0;
    int first = 0, second = 1, bps1 = 16, bps2 = 16;
    if (channels == 1) {
        for (u32 i = 0; i < n; i++) L[i] = pcm[i];
        analyse(wk, kr, L, n, 16, &wk.est[0]);
    } else {
        for (u32 i = 0; i < n; i++) {
            L[i] = pcm[2 * i];
            R[i] = pcm[2 * i + 1];
            S[i] = L[i] - R[i];
            M[i] = (L[i] + R[i]) >> 1;
        }
        for (int c = 0; c < 4; c++) analyse(wk, kr, wk.ch[c], n, c == 2 ? 17 : 16, &wk.est[c]);
        double eL = wk.est[0].bits, eR = wk.est[1].bits, eS = wk.est[2].bits, eM = wk.est[3].bits;
        // The cheapest pairing by estimate; on equal estimates the earlier in this order wins.
        double cost = eL + eR;
        assign = 1;
        if (eL + eS < cost) cost = eL + eS, assign = 8;
        if (eR + eS < cost) cost = eR + eS, assign = 9;
        if (eM + eS < cost) assign = 10;
        if (assign == 8) second = 2, bps2 = 17;
        if (assign == 9) first = 2, bps1 = 17;
        if (assign == 10) first = 3, second = 2, bps2 = 17;
    }

    size_t start = w.len;
    bool full = n == MIVO_FLAC_BLOCK;
    wbits(w, 0xFFF8, 16);
    wbits(w, full ? 12 : 7, 4);
    wbits(w, 0, 4);
    wbits(w, assign, 4);
    wbits(w, 4, 3);
    wbits(w, 0, 1);
    write_utf8(w, number);
    if (!full) wbits(w, n - 1, 16);
    bw_flush(w);
    wbits(w, crc8(w.buf.get() + start, w.len - start), 8);

    if (!code_subframe(w, wk, kr, first, n, bps1)) return false;
    if (channels == 2 && !code_subframe(w, wk, kr, second, n, bps2)) return false;
    if (!bw_room(w, 8)) return false;
    walign(w);
    wbits(w, crc16(w.buf.get() + start, w.len - start), 16);
    bw_flush(w);
    return true;
}

}  // namespace

u8 *mivo_flac_encode(const s16 *pcm, u32 frames, int channels, u32 rate, size_t *out_len) {
    if (out_len) *out_len = 0;
    if (!pcm || frames == 0 || (channels != 1 && channels != 2)) return nullptr;
    mivo_owned<enc_work> wk;
    if (!wk.alloc(1)) return nullptr;
    wk.get()->window_n = 0;
    const enc_kernels &kr = pick_kernels();
    bw w;
    if (!bw_room(w, 64)) return nullptr;
    write_stream_header(w, frames, channels, rate);
    u64 number = 0;
    for (u32 at = 0; at < frames; at += MIVO_FLAC_BLOCK, number++) {
        u32 n = frames - at < (u32)MIVO_FLAC_BLOCK ? frames - at : (u32)MIVO_FLAC_BLOCK;
        if (!write_frame(w, *wk.get(), kr, pcm + (size_t)at * (size_t)channels, n, channels, number))
            return nullptr;
    }
    if (w.fail) return nullptr;
    if (out_len) *out_len = w.len;
    return w.buf.release();
}

bool mivo_flac_decode(const u8 *data, size_t n, mivo_flac_audio *out) {
    if (!out) return false;
    *out = mivo_flac_audio{};
    if (!data || n < MIN_STREAM || memcmp(data, "fLaC", 4) != 0) return false;

    br b{data, n, 32, false};
    stream_info si{};
    bool have_info = false;
    for (;;) {
        u32 last = rbits(b, 1), type = rbits(b, 7), length = rbits(b, 24);
        if (b.fail) return false;
        size_t body = (size_t)(b.pos >> 3);
        if (length > n - body) return false;
        if (type == 0) {
            if (length != 34) return false;
            if (!read_stream_info(b, &si)) return false;
            have_info = true;
        }
        b.pos = (u64)(body + length) * 8;
        if (last) break;
    }
    if (!have_info || si.bps != 16 || (si.channels != 1 && si.channels != 2)) return false;

    pcm_out o{};
    o.channels = si.channels;
    // Reserve what was announced, but never more than the remaining bytes could decode to.
    size_t rest = n - (size_t)(b.pos >> 3);
    u64 can_hold = (u64)(rest / MIN_FRAME_BYTES) * MAX_BLOCK;
    u64 reserve = si.total >= 1 && si.total <= MIVO_FLAC_RESERVE_MAX ? si.total : GROW_FIRST;
    if (reserve > can_hold) reserve = can_hold;
    if (reserve < 1) reserve = 1;
    if (!o.pcm.alloc((size_t)reserve * (size_t)si.channels)) return false;
    o.cap = reserve;

    mivo_owned<s32> work;
    if (!work.alloc(2 * (size_t)WORK_SAMPLES)) return false;
    s32 *chans[2] = {work.get(), work.get() + WORK_SAMPLES};
    // Frames follow one another byte-aligned, each opening with its sync code; bytes that do not
    // (a tag a tool appended after the last frame) end the stream.
    for (size_t at; n - (at = (size_t)(b.pos >> 3)) >= 7 && data[at] == 0xFF && (data[at + 1] & 0xFE) == 0xF8;) {
        if (!decode_frame(b, si, chans, o)) return false;
    }
    if (si.total != 0 && si.total != o.frames) return false;

    out->pcm = o.pcm.release();
    out->frames = (u32)o.frames;
    out->channels = si.channels;
    out->rate = si.rate;
    return true;
}
