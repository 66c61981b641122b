// flac.cpp -- FLAC for 16-bit PCM of one or two channels.
//
// Encoder: 4096-frame blocks; each channel tries the five fixed predictors and verbatim, and
// each predictor the Rice partition orders 0..8 with the parameter chosen from the partition's
// mean; stereo decorrelation is picked per block from a second-difference estimate. The
// partition search reads exact sums of (u >> k) for every k, built once at the finest order
// and merged upward, so it gives the same choice as coding each candidate.
//
// Decoder: every fixed and LPC stream of that sample format. Reads past the data give zero
// bits and set a failure that is checked before anything decoded is used; the output is
// reserved from the announced length only as far as the data could really hold it.
#include "pack/flac.h"

#include "pack/cpu_features.h"
#include "util/owned.h"

#include <array>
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

constexpr int MAX_PORDER = 8;   // partition orders 0..8
constexpr int RICE_MAX = 14;    // largest parameter written; 15 is the escape
constexpr int FIXED_MAX = 4;    // fixed predictor orders 0..4
constexpr u32 SUM_CHUNK = 1024; // values summed in 32 bits before widening (1024 * 2^21 < 2^32)

// Exact sums of (u >> k) for k = 0..14 over one partition, and its size.
struct part_sums {
    u64 s[RICE_MAX + 1];
    u32 m;
};

// The chosen Rice coding of one residual.
struct rice_plan {
    int order;                           // partition order
    u8 param[1 << MAX_PORDER];           // Rice parameter per partition
    u64 bits;                            // its size, fields included
};

// The encoder's reusable work areas.
struct enc_work {
    s32 ch[4][MIVO_FLAC_BLOCK];          // left, right, side, mid
    s32 diff[2][MIVO_FLAC_BLOCK];        // successive differences of one channel, ping-pong
    u32 u[MIVO_FLAC_BLOCK];              // zigzagged residual of one fixed order
    part_sums sums[(2 << MAX_PORDER) - 1];  // partition sums of every order, heap order
};

// 2r for r >= 0, -2r - 1 below; branch-free so that loops over it vectorise.
inline u32 zigzag(s32 r) { return ((u32)r << 1) ^ (u32)(r >> 31); }

void shift_sums(const u32 *u, u32 m, part_sums *p) {
    p->m = m;
    for (int k = 0; k <= RICE_MAX; k++) p->s[k] = 0;
    for (u32 at = 0; at < m; at += SUM_CHUNK) {
        u32 len = m - at < SUM_CHUNK ? m - at : SUM_CHUNK;
        // Every shift is a constant, so the loop over values vectorises with one
        // accumulator per k.
        u32 acc[RICE_MAX + 1] = {};
        for (u32 i = 0; i < len; i++) {
            u32 v = u[at + i];
            for (int k = 0; k <= RICE_MAX; k++) acc[k] += v >> k;
        }
        for (int k = 0; k <= RICE_MAX; k++) p->s[k] += acc[k];
    }
}

// The Rice parameter of a partition and its size in bits: around log2 of the mean, then one
// step either way where that is strictly smaller.
int rice_k(const part_sums &p, u64 *bits) {
    // l is the largest value with 2^l <= s / m + 1, that is (2^l - 1) m <= s; found from the
    // bit lengths and corrected by at most a step or two, without a division.
    const u64 s = p.s[0], m = p.m;
    int l = (64 - __builtin_clzll(s | 1)) - (64 - __builtin_clzll(m));
    l = l < 0 ? 0 : l > RICE_MAX ? RICE_MAX : l;
    while (l > 0 && ((1ull << l) - 1) * m > s) l--;
    while (l < RICE_MAX && ((2ull << l) - 1) * m <= s) l++;
    auto size = [&](int k) { return (u64)p.m * (u64)(k + 1) + p.s[k]; };
    int best = l;
    u64 best_bits = size(l);
    if (l > 0 && size(l - 1) < best_bits) {
        best = l - 1;
        best_bits = size(l - 1);
    }
    if (l < RICE_MAX && size(l + 1) < best_bits) {
        best = l + 1;
        best_bits = size(l + 1);
    }
    *bits = best_bits;
    return best;
}

// Best partition order for the zigzagged residual u[p..n) of predictor order p.
void best_partition(enc_work &wk, const u32 *u, u32 n, u32 p, rice_plan *plan) {
    int omax = 0;
    while (omax < MAX_PORDER && (n >> (omax + 1)) > p && n % (2u << omax) == 0) omax++;
    u32 parts = 1u << omax, psize = n >> omax;
    part_sums *level = &wk.sums[parts - 1];
    for (u32 j = 0; j < parts; j++) {
        u32 start = j == 0 ? p : j * psize;
        shift_sums(u + start, (j + 1) * psize - start, &level[j]);
    }
    for (int o = omax - 1; o >= 0; o--) {
        part_sums *up = &wk.sums[(1u << o) - 1], *down = &wk.sums[(2u << o) - 1];
        for (u32 j = 0; j < (1u << o); j++) {
            for (int k = 0; k <= RICE_MAX; k++) up[j].s[k] = down[2 * j].s[k] + down[2 * j + 1].s[k];
            up[j].m = down[2 * j].m + down[2 * j + 1].m;
        }
    }
    plan->bits = ~(u64)0;
    for (int o = 0; o <= omax; o++) {
        rice_plan trial;
        trial.order = o;
        trial.bits = 6;
        const part_sums *lv = &wk.sums[(1u << o) - 1];
        for (u32 j = 0; j < (1u << o); j++) {
            u64 bits = 0;
            trial.param[j] = (u8)rice_k(lv[j], &bits);
            trial.bits += 4 + bits;
        }
        if (trial.bits < plan->bits) *plan = trial;
    }
}

void fixed_residual(const s32 *x, u32 n, u32 p, u32 *u) {
    for (u32 i = p; i < n; i++) {
        s32 r;
        switch (p) {
        case 0: r = x[i]; break;
        case 1: r = x[i] - x[i - 1]; break;
        case 2: r = x[i] - 2 * x[i - 1] + x[i - 2]; break;
        case 3: r = x[i] - 3 * x[i - 1] + 3 * x[i - 2] - x[i - 3]; break;
        default: r = x[i] - 4 * x[i - 1] + 6 * x[i - 2] - 4 * x[i - 3] + x[i - 4]; break;
        }
        u[i] = zigzag(r);
    }
}

void write_subframe(bw &w, enc_work &wk, const s32 *x, u32 n, int bps) {
    bool constant = true;
    for (u32 i = 1; i < n && constant; i++) constant = x[i] == x[0];
    if (constant) {
        wbits(w, 0x00, 8);
        wsigned(w, x[0], bps);
        return;
    }
    // Order p's residual is the p-th difference of the signal.
    u64 best_bits = (u64)n * (u64)bps;
    int best_order = -1;
    rice_plan best{}, plan{};
    const s32 *d = x;
    for (u32 p = 0; p <= FIXED_MAX && p < n; p++) {
        if (p > 0) {
            s32 *next = wk.diff[p & 1];
            for (u32 i = p; i < n; i++) next[i] = d[i] - d[i - 1];
            d = next;
        }
        for (u32 i = p; i < n; i++) wk.u[i] = zigzag(d[i]);
        best_partition(wk, wk.u, n, p, &plan);
        u64 bits = (u64)p * (u64)bps + plan.bits;
        if (bits < best_bits) {
            best_bits = bits;
            best_order = (int)p;
            best = plan;
        }
    }
    if (best_order < 0) {
        wbits(w, 0x02, 8);
        for (u32 i = 0; i < n; i++) wsigned(w, x[i], bps);
        return;
    }
    u32 p = (u32)best_order;
    wbits(w, (8 + p) << 1, 8);
    for (u32 i = 0; i < p; i++) wsigned(w, x[i], bps);
    fixed_residual(x, n, p, wk.u);
    wbits(w, 0, 2);
    wbits(w, (u32)best.order, 4);
    u32 parts = 1u << best.order, psize = n >> best.order;
    for (u32 j = 0; j < parts; j++) {
        int k = best.param[j];
        wbits(w, (u32)k, 4);
        for (u32 i = j == 0 ? p : j * psize; i < (j + 1) * psize; i++) wrice(w, wk.u[i], k);
    }
}

// Sum of |second difference|, a cheap stand-in for how well a channel codes.
u64 estimate(const s32 *x, u32 n) {
    u64 e = 0;
    for (u32 i = 0; i + 2 < n; i++) {
        s64 d = (s64)x[i] - 2 * (s64)x[i + 1] + x[i + 2];
        e += (u64)(d < 0 ? -d : d);
    }
    return e;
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

bool write_frame(bw &w, enc_work &wk, const s16 *pcm, u32 n, int channels, u64 number) {
    // A subframe never exceeds its verbatim size plus its header.
    if (!bw_room(w, 32 + (size_t)channels * (2 + ((size_t)n * 17 + 7) / 8))) return false;
    s32 *L = wk.ch[0], *R = wk.ch[1], *S = wk.ch[2], *M = wk.ch[3];
    for (u32 i = 0; i < n; i++) {
        L[i] = pcm[i * (u32)channels];
        R[i] = channels == 2 ? pcm[i * 2 + 1] : 0;
    }
    u32 assign = 0;
    const s32 *first = L, *second = R;
    int bps1 = 16, bps2 = 16;
    if (channels == 2) {
        for (u32 i = 0; i < n; i++) {
            S[i] = L[i] - R[i];
            M[i] = (L[i] + R[i]) >> 1;
        }
        u64 eL = estimate(L, n), eR = estimate(R, n), eS = estimate(S, n), eM = estimate(M, n);
        u64 cost = eL + eR;
        assign = 1;
        if (eL + eS < cost) {
            cost = eL + eS;
            assign = 8;
        }
        if (eR + eS < cost) {
            cost = eR + eS;
            assign = 9;
        }
        if (eM + eS < cost) assign = 10;
        if (assign == 8) second = S, bps2 = 17;
        if (assign == 9) first = S, bps1 = 17;
        if (assign == 10) first = M, second = S, bps2 = 17;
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

    write_subframe(w, wk, first, n, bps1);
    if (channels == 2) write_subframe(w, wk, second, n, bps2);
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
    bw w;
    if (!bw_room(w, 64)) return nullptr;
    write_stream_header(w, frames, channels, rate);
    u64 number = 0;
    for (u32 at = 0; at < frames; at += MIVO_FLAC_BLOCK, number++) {
        u32 n = frames - at < (u32)MIVO_FLAC_BLOCK ? frames - at : (u32)MIVO_FLAC_BLOCK;
        if (!write_frame(w, *wk.get(), pcm + (size_t)at * (size_t)channels, n, channels, number))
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
    while (n - (size_t)(b.pos >> 3) >= 7) {
        if (!decode_frame(b, si, chans, o)) return false;
    }
    if (si.total != 0 && si.total != o.frames) return false;

    out->pcm = o.pcm.release();
    out->frames = (u32)o.frames;
    out->channels = si.channels;
    out->rate = si.rate;
    return true;
}
