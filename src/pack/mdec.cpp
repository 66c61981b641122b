// mdec.cpp -- the MDEC frame decoder.
//
// A frame is ceil(w / 16) x ceil(h / 16) macroblocks stored column by column; each holds six
// 8 x 8 blocks (Cr, Cb, then the four luminance blocks). A block is a DC value followed by
// run/level codes in zigzag order up to the end code "10". The bitstream is a run of 16-bit
// little-endian words, each read from its most significant bit; bits past the end read as 0.
//
// The inverse transform keeps 16 fractional bits per pass in 64-bit sums. The second pass sums
// in unsigned arithmetic so a crafted frame whose sums pass 2^63 wraps instead of overflowing;
// any frame a real encoder writes stays far below that and decodes exactly.
#include "pack/mdec.h"

#include <algorithm>
#include <cstring>

namespace {

// One MPEG-1 run/level code (the DCT coefficient table), without its sign bit.
struct vlc_code {
    u16 code;  // the bits, right-aligned
    u8 len;    // 2..16
    u8 run;    // zeros skipped before the level
    u8 level;  // 1..40
};

constexpr vlc_code VLC_CODES[] = {
    {0x3, 2, 0, 1},    {0x4, 4, 0, 2},    {0x5, 5, 0, 3},    {0x6, 7, 0, 4},
    {0x26, 8, 0, 5},   {0x21, 8, 0, 6},   {0xA, 10, 0, 7},   {0x1D, 12, 0, 8},
    {0x18, 12, 0, 9},  {0x13, 12, 0, 10}, {0x10, 12, 0, 11}, {0x1A, 13, 0, 12},
    {0x19, 13, 0, 13}, {0x18, 13, 0, 14}, {0x17, 13, 0, 15}, {0x1F, 14, 0, 16},
    {0x1E, 14, 0, 17}, {0x1D, 14, 0, 18}, {0x1C, 14, 0, 19}, {0x1B, 14, 0, 20},
    {0x1A, 14, 0, 21}, {0x19, 14, 0, 22}, {0x18, 14, 0, 23}, {0x17, 14, 0, 24},
    {0x16, 14, 0, 25}, {0x15, 14, 0, 26}, {0x14, 14, 0, 27}, {0x13, 14, 0, 28},
    {0x12, 14, 0, 29}, {0x11, 14, 0, 30}, {0x10, 14, 0, 31}, {0x18, 15, 0, 32},
    {0x17, 15, 0, 33}, {0x16, 15, 0, 34}, {0x15, 15, 0, 35}, {0x14, 15, 0, 36},
    {0x13, 15, 0, 37}, {0x12, 15, 0, 38}, {0x11, 15, 0, 39}, {0x10, 15, 0, 40},
    {0x3, 3, 1, 1},    {0x6, 6, 1, 2},    {0x25, 8, 1, 3},   {0xC, 10, 1, 4},
    {0x1B, 12, 1, 5},  {0x16, 13, 1, 6},  {0x15, 13, 1, 7},  {0x1F, 15, 1, 8},
    {0x1E, 15, 1, 9},  {0x1D, 15, 1, 10}, {0x1C, 15, 1, 11}, {0x1B, 15, 1, 12},
    {0x1A, 15, 1, 13}, {0x19, 15, 1, 14}, {0x13, 16, 1, 15}, {0x12, 16, 1, 16},
    {0x11, 16, 1, 17}, {0x10, 16, 1, 18}, {0x5, 4, 2, 1},    {0x4, 7, 2, 2},
    {0xB, 10, 2, 3},   {0x14, 12, 2, 4},  {0x14, 13, 2, 5},  {0x7, 5, 3, 1},
    {0x24, 8, 3, 2},   {0x1C, 12, 3, 3},  {0x13, 13, 3, 4},  {0x6, 5, 4, 1},
    {0xF, 10, 4, 2},   {0x12, 12, 4, 3},  {0x7, 6, 5, 1},    {0x9, 10, 5, 2},
    {0x12, 13, 5, 3},  {0x5, 6, 6, 1},    {0x1E, 12, 6, 2},  {0x14, 16, 6, 3},
    {0x4, 6, 7, 1},    {0x15, 12, 7, 2},  {0x7, 7, 8, 1},    {0x11, 12, 8, 2},
    {0x5, 7, 9, 1},    {0x11, 13, 9, 2},  {0x27, 8, 10, 1},  {0x10, 13, 10, 2},
    {0x23, 8, 11, 1},  {0x1A, 16, 11, 2}, {0x22, 8, 12, 1},  {0x19, 16, 12, 2},
    {0x20, 8, 13, 1},  {0x18, 16, 13, 2}, {0xE, 10, 14, 1},  {0x17, 16, 14, 2},
    {0xD, 10, 15, 1},  {0x16, 16, 15, 2}, {0x8, 10, 16, 1},  {0x15, 16, 16, 2},
    {0x1F, 12, 17, 1}, {0x1A, 12, 18, 1}, {0x19, 12, 19, 1}, {0x17, 12, 20, 1},
    {0x16, 12, 21, 1}, {0x1F, 13, 22, 1}, {0x1E, 13, 23, 1}, {0x1D, 13, 24, 1},
    {0x1C, 13, 25, 1}, {0x1B, 13, 26, 1}, {0x1F, 16, 27, 1}, {0x1E, 16, 28, 1},
    {0x1D, 16, 29, 1}, {0x1C, 16, 30, 1}, {0x1B, 16, 31, 1},
};
constexpr int VLC_COUNT = sizeof VLC_CODES / sizeof VLC_CODES[0];
static_assert(VLC_COUNT == 111, "the MPEG-1 coefficient table has 111 run/level codes");

// COSINE[f][p] = floor(65536 c(f) cos((2p + 1) f pi / 16)), c(0) = 1 / sqrt(8), else 1/2.
constexpr s32 COSINE[8][8] = {
    {23170, 23170, 23170, 23170, 23170, 23170, 23170, 23170},
    {32138, 27245, 18204, 6392, -6393, -18205, -27246, -32139},
    {30273, 12539, -12540, -30274, -30274, -12540, 12539, 30273},
    {27245, -6393, -32139, -18205, 18204, 32138, 6392, -27246},
    {23170, -23171, -23171, 23170, 23170, -23171, -23171, 23170},
    {18204, -32139, 6392, 27245, -27246, -6393, 32138, -18205},
    {12539, -30274, 30273, -12540, -12540, 30273, -30274, 12539},
    {6392, -18205, 27245, -32139, 32138, -27246, 18204, -6393},
};

// 16.16 fixed-point colour factors of the YCbCr to RGB conversion.
constexpr s32 K_1_402 = 91893;
constexpr s32 K_0_3437 = 22525;
constexpr s32 K_0_7143 = 46812;
constexpr s32 K_1_772 = 116224;

// One slot of a lookup indexed by the next bits of the stream.
struct vlc_slot {
    u8 len;    // bits of the code; 0 when no code starts here
    u8 run;
    u8 level;
};

// Lookups built once from the code tables.
struct vlc_tables {
    vlc_slot lookup[65536];  // run/level codes by the next 16 bits
    u8 of[64][64];           // [run][level]: index + 1 in VLC_CODES, 0 when there is no code
    vlc_slot dc[2][256];     // DC size codes by the next 8 bits: [0] luminance, [1] chrominance
};

void build_tables(vlc_tables &t) {
    memset(&t, 0, sizeof t);
    for (int i = 0; i < VLC_COUNT; i++) {
        const vlc_code &c = VLC_CODES[i];
        u32 first = (u32)c.code << (16 - c.len);
        for (u32 s = 0; s < (1u << (16 - c.len)); s++) t.lookup[first | s] = {c.len, c.run, c.level};
        t.of[c.run][c.level] = (u8)(i + 1);
    }
    for (int kind = 0; kind < 2; kind++) {
        const u8(*codes)[3] = kind ? mivo_mdec_dc_chr : mivo_mdec_dc_lum;
        for (int i = 0; i < 9; i++) {
            u32 first = (u32)codes[i][0] << (8 - codes[i][1]);
            for (u32 s = 0; s < (1u << (8 - codes[i][1])); s++)
                t.dc[kind][first | s] = {codes[i][1], codes[i][2], 0};
        }
    }
}

// The tables, built on first use; a function-local static is initialised exactly once even
// when several threads arrive together. They live for the process.
const vlc_tables &tables() {
    static const vlc_tables *t = [] {
        vlc_tables *made = new vlc_tables;
        build_tables(*made);
        return made;
    }();
    return *t;
}

// Reads the bitstream through a 64-bit cache topped up a word at a time.
struct bit_reader {
    const u8 *d;    // the bitstream
    size_t n;       // its bytes
    size_t word;    // the next word to load
    u64 cache;      // the next `have` bits, left-aligned
    int have;       // valid bits in the cache

    u16 load(size_t i) const {
        size_t b = i * 2;
        if (b + 1 < n) return rd16(d + b);
        return b < n ? d[b] : 0;
    }
    // Keeps at least 49 bits ready.
    void refill() {
        while (have <= 48) {
            cache |= (u64)load(word++) << (48 - have);
            have += 16;
        }
    }
    u32 peek(int k) const { return (u32)(cache >> (64 - k)); }  // 1 <= k <= 32
    void skip(int k) {
        cache <<= k;
        have -= k;
    }
    u32 take(int k) {
        u32 v = peek(k);
        skip(k);
        return v;
    }
    u64 pos() const { return (u64)word * 16 - (u64)have; }
};

// The signed value of the low `bits` bits of v.
inline s32 sign_extend(u32 v, int bits) { return (s32)(v << (32 - bits)) >> (32 - bits); }

// (v >> 16) rounded half up, as the colour conversion needs it.
inline s32 round16(s32 v) { return (v >> 16) + ((v >> 15) & 1); }

// The coefficients of one block and which of them are non-zero.
struct coeffs {
    s32 f[64];    // row-major: f[v * 8 + u] is row v, column u
    u8 cols;      // bit u set when column u holds a non-zero coefficient
    u8 rows[8];   // per column, 1 + the last row holding one
};

// The sample of a sum with 32 fractional bits: rounded half up, clamped to -128..127. The
// rounded value is taken modulo 2^32 before the clamp, as a 32-bit cast of it would be; the
// high word and the rounding bit come apart without a 64-bit shift, so a loop of these
// vectorises.
inline s16 sample_of(u64 acc) {
    u32 hi = (u32)(acc >> 32), half = (u32)acc >> 31;
    return (s16)clampi((s32)(hi + half), -128, 127);
}

// The inverse transform of one block into 64 samples clamped to -128..127, giving exactly the
// sums of the two full passes. Columns that are all zero are skipped, and each pass computes
// only the first half of its outputs: the table is floor(65536 c cos), so an even row of it
// is symmetric, cos[f][7 - p] = cos[f][p], and an odd row antisymmetric but for the floor,
// cos[f][7 - p] = -cos[f][p] - 1. A sum over the second half is thus the even terms' sum
// minus the odd terms' sum minus the odd inputs' sum, exactly.
void idct(const coeffs &c, s16 out[64]) {
    if (c.cols <= 1 && c.rows[0] <= 1) {
        // DC only (or nothing): every sum is F00 x cosine[0][0]^2.
        s16 v = sample_of((u64)((s64)c.f[0] * COSINE[0][0]) * (u64)(s64)COSINE[0][0]);
        for (int i = 0; i < 64; i++) out[i] = v;
        return;
    }
    s64 t[8][8];  // t[u][y]: first pass, column u at row y
    for (int u = 0; u < 8; u++) {
        if (!(c.cols >> u & 1)) continue;
        int n = c.rows[u];
        s64 odd_in = 0;
        for (int v = 1; v < n; v += 2) odd_in += c.f[v * 8 + u];
        for (int y = 0; y < 4; y++) {
            s64 e = 0, o = 0;
            for (int v = 0; v < n; v += 2) e += (s64)c.f[v * 8 + u] * COSINE[v][y];
            for (int v = 1; v < n; v += 2) o += (s64)c.f[v * 8 + u] * COSINE[v][y];
            t[u][y] = e + o;
            t[u][7 - y] = e - o - odd_in;
        }
    }
    // The second pass sums in unsigned arithmetic: a crafted frame wraps instead of overflowing.
    // The columns holding anything are listed once, even and odd apart, for all eight rows.
    u8 even[4], odd[4];
    int ne = 0, no = 0;
    for (int u = 0; u < 8; u += 2)
        if (c.cols >> u & 1) even[ne++] = (u8)u;
    for (int u = 1; u < 8; u += 2)
        if (c.cols >> u & 1) odd[no++] = (u8)u;
    u64 acc[64];
    for (int y = 0; y < 8; y++) {
        u64 e[4] = {0, 0, 0, 0}, o[4] = {0, 0, 0, 0}, odd_in = 0;
        for (int i = 0; i < ne; i++) {
            const int u = even[i];
            u64 tu = (u64)t[u][y];
            for (int x = 0; x < 4; x++) e[x] += tu * (u64)(s64)COSINE[u][x];
        }
        for (int i = 0; i < no; i++) {
            const int u = odd[i];
            u64 tu = (u64)t[u][y];
            odd_in += tu;
            for (int x = 0; x < 4; x++) o[x] += tu * (u64)(s64)COSINE[u][x];
        }
        for (int x = 0; x < 4; x++) {
            acc[y * 8 + x] = e[x] + o[x];
            acc[y * 8 + 7 - x] = e[x] - o[x] - odd_in;
        }
    }
    for (int i = 0; i < 64; i++) out[i] = sample_of(acc[i]);
}

// Clears the coefficients a block set, leaving all 64 zero for the next block.
void coeffs_clear(coeffs &c) {
    for (int u = 0; u < 8; u++)
        if (c.cols >> u & 1)
            for (int v = 0; v < c.rows[u]; v++) c.f[v * 8 + u] = 0;
    c.f[0] = 0;
    c.cols = 0;
    memset(c.rows, 0, sizeof c.rows);
}

// What a frame's decoding carries from block to block.
struct frame_state {
    bit_reader br;  // the bitstream
    u64 limit;      // its length in bits
    s64 scale[64];  // quant[i] x q: what a level at coefficient i is multiplied by
    int version;    // 2 or 3
    s32 pred[3];    // version-3 DC predictors: Cr, Cb, luminance
    coeffs c;       // the block being decoded; all zero between blocks
};

// Decodes block `kind` (0 Cr, 1 Cb, 2 luminance) into 64 samples.
mivo_mdec_status decode_block(frame_state &fs, int kind, s16 out[64]) {
    const vlc_tables &tab = tables();
    bit_reader &br = fs.br;
    coeffs &c = fs.c;
    coeffs_clear(c);
    br.refill();
    if (fs.version == 2) {
        c.f[0] = sign_extend(br.take(10), 10) * 2;
    } else {
        const vlc_slot &s = tab.dc[kind < 2][br.peek(8)];
        if (s.len == 0) return MIVO_MDEC_BAD_CODE;
        br.skip(s.len);
        s32 diff = 0;
        if (s.run > 0) {
            u32 v = br.take(s.run);
            diff = (s32)v;
            if (!(v >> (s.run - 1) & 1)) diff = (s32)v + 1 - (1 << s.run);
        }
        // A crafted stream may push the predictor anywhere; it wraps rather than overflows.
        fs.pred[kind] = (s32)((u32)fs.pred[kind] + (u32)diff);
        c.f[0] = (s32)((u32)fs.pred[kind] << 3);
    }
    if (c.f[0] != 0) {
        c.cols = 1;
        c.rows[0] = 1;
    }
    if (br.pos() > fs.limit) return MIVO_MDEC_TRUNCATED;
    int k = 0;
    for (;;) {
        br.refill();
        u32 w = br.peek(16);
        int run, level;
        if ((w >> 14) == 2) {  // "10": the end of the block
            br.skip(2);
            break;
        }
        if ((w >> 10) == 1) {  // "000001": escape
            br.skip(6);
            run = (int)br.take(6);
            level = sign_extend(br.take(10), 10);
        } else {
            const vlc_slot &s = tab.lookup[w];
            if (s.len == 0) return MIVO_MDEC_BAD_CODE;
            br.skip(s.len);
            run = s.run;
            level = br.take(1) ? -(int)s.level : (int)s.level;
        }
        k += run + 1;
        if (k > 63) return MIVO_MDEC_BAD_RUN;
        if (level != 0) {
            int i = mivo_mdec_zigzag[k];
            s64 v = (level * fs.scale[i] + 4) >> 3;
            c.f[i] = (s32)v;
            int u = i & 7, row = i >> 3;
            c.cols |= (u8)(1 << u);
            if (c.rows[u] < row + 1) c.rows[u] = (u8)(row + 1);
        }
        if (br.pos() > fs.limit) return MIVO_MDEC_TRUNCATED;
    }
    idct(c, out);
    return MIVO_MDEC_OK;
}

// Converts one decoded macroblock and writes the part of it that lies inside the picture.
// Each pixel row is gathered into flat 16-wide arrays so the arithmetic runs lane by lane.
void put_macroblock(const s16 cr[64], const s16 cb[64], const s16 y[4][64], int x0, int y0,
                    int width, int height, u32 *out) {
    int w = std::min(16, width - x0), h = std::min(16, height - y0);
    // The colour offsets of all 64 chroma samples at once (a loop the compiler vectorises);
    // each serves a 2 x 2 square of pixels.
    s16 ro[64], go[64], bo[64];
    for (int i = 0; i < 64; i++) {
        s32 r = cr[i], b = cb[i];
        ro[i] = (s16)round16(r * K_1_402);
        go[i] = (s16)round16(-b * K_0_3437 - r * K_0_7143);
        bo[i] = (s16)round16(b * K_1_772);
    }
    for (int py = 0; py < h; py++) {
        const int crow = (py >> 1) * 8;
        s16 lum[16], r16[16], g16[16], b16[16];
        memcpy(lum, y[(py >> 3) * 2] + (py & 7) * 8, 8 * sizeof(s16));
        memcpy(lum + 8, y[(py >> 3) * 2 + 1] + (py & 7) * 8, 8 * sizeof(s16));
        for (int x = 0; x < 16; x++) {
            r16[x] = ro[crow + (x >> 1)];
            g16[x] = go[crow + (x >> 1)];
            b16[x] = bo[crow + (x >> 1)];
        }
        u32 row[16];
        for (int x = 0; x < 16; x++) {
            s16 l = (s16)(lum[x] + 128);
            u32 r = (u16)std::clamp<s16>((s16)(l + r16[x]), 0, 255);
            u32 g = (u16)std::clamp<s16>((s16)(l + g16[x]), 0, 255);
            u32 b = (u16)std::clamp<s16>((s16)(l + b16[x]), 0, 255);
            row[x] = 0xFF000000u | r << 16 | g << 8 | b;
        }
        u32 *dst = out + (size_t)(y0 + py) * (size_t)width + (size_t)x0;
        if (w == 16)
            memcpy(dst, row, sizeof row);
        else
            memcpy(dst, row, (size_t)w * sizeof(u32));
    }
}

}  // namespace

mivo_mdec_status mivo_mdec_decode(const u8 *data, size_t size, int width, int height, u32 *out) {
    if (width <= 0 || height <= 0 || !data || !out) return MIVO_MDEC_BAD_HEADER;
    std::fill(out, out + (size_t)width * (size_t)height, 0xFF000000u);
    if (size < MIVO_MDEC_HEADER || rd16(data + 2) != MIVO_MDEC_MAGIC) return MIVO_MDEC_BAD_HEADER;
    int version = rd16(data + 6);
    if (version != 2 && version != 3) return MIVO_MDEC_BAD_HEADER;

    frame_state fs;
    memset(&fs, 0, sizeof fs);
    fs.br.d = data + MIVO_MDEC_HEADER;
    fs.br.n = size - MIVO_MDEC_HEADER;
    fs.limit = (u64)fs.br.n * 8;
    for (int i = 0; i < 64; i++) fs.scale[i] = (s64)mivo_mdec_quant[i] * rd16(data + 4);
    fs.version = version;

    int mbw = (width + 15) / 16, mbh = (height + 15) / 16;
    s16 cr[64], cb[64], lum[4][64];
    for (int mx = 0; mx < mbw; mx++) {
        for (int my = 0; my < mbh; my++) {
            mivo_mdec_status st = decode_block(fs, 0, cr);
            if (st == MIVO_MDEC_OK) st = decode_block(fs, 1, cb);
            for (int b = 0; b < 4 && st == MIVO_MDEC_OK; b++) st = decode_block(fs, 2, lum[b]);
            if (st != MIVO_MDEC_OK) return st;
            put_macroblock(cr, cb, lum, mx * 16, my * 16, width, height, out);
        }
    }
    return MIVO_MDEC_OK;
}

const char *mivo_mdec_status_name(int status) {
    switch (status) {
        case MIVO_MDEC_OK: return "ok";
        case MIVO_MDEC_BAD_HEADER: return "bad header";
        case MIVO_MDEC_BAD_CODE: return "bad code";
        case MIVO_MDEC_BAD_RUN: return "bad run";
        case MIVO_MDEC_TRUNCATED: return "truncated";
        default: return "?";
    }
}

int mivo_mdec_ac_read(u16 next, int *run, int *level) {
    const vlc_slot &s = tables().lookup[next];
    if (run) *run = s.run;
    if (level) *level = s.level;
    return s.len;
}

int mivo_mdec_ac_code(int run, int level, u32 *code) {
    if (run < 0 || run > 63 || level < 1 || level > 63) return 0;
    int i = tables().of[run][level];
    if (i == 0) return 0;
    if (code) *code = VLC_CODES[i - 1].code;
    return VLC_CODES[i - 1].len;
}
