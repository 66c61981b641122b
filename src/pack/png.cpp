// png.cpp -- the PNG codec.
//
// Decoding walks the chunks once to check every CRC and the header and to measure the image
// data, refuses a picture larger than the system uses or than its compressed data could
// inflate to, then inflates once into the filtered picture and unfilters it in place.
// Encoding tries the five filters on every row, keeps the one whose bytes are smallest as
// signed magnitudes (the lower filter on ties), and compresses the whole picture in one call.
#include "pack/png.h"

#include "pack/checksum.h"
#include "pack/deflate.h"
#include "pack/image_buffers.h"
#include "pack/inflate.h"
#include "util/owned.h"

#include <cstring>

namespace {

constexpr u8 SIGNATURE[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
constexpr size_t CHUNK_EXTRA = 12;   // length, type and CRC around a chunk's data
constexpr u32 IHDR_LEN = 13;
constexpr u32 CHUNK_MAX = 0x7FFFFFFF;  // the largest chunk length PNG allows
// Deflate emits at most 258 bytes for 2 bits (a longest match coded in one bit, its distance
// in another), so no stream inflates to more than 1032 times its size.
constexpr u64 INFLATE_MAX_RATIO = 1032;

enum filter_type { NONE = 0, SUB = 1, UP = 2, AVERAGE = 3, PAETH = 4 };

struct header {
    u32 width, height;
    int channels;
};

bool is_type(const u8 *type, const char *name) { return memcmp(type, name, 4) == 0; }

bool parse_header(const u8 *d, u32 len, header *h) {
    if (len != IHDR_LEN) return false;
    u32 w = be32(d), ht = be32(d + 4);
    u8 depth = d[8], colour = d[9], compression = d[10], filter = d[11], interlace = d[12];
    if (depth != 8 || compression != 0 || filter != 0 || interlace != 0) return false;
    if (w < 1 || w > MIVO_PNG_MAX_SIDE || ht < 1 || ht > MIVO_PNG_MAX_SIDE) return false;
    int channels = colour == 0 ? 1 : colour == 2 ? 3 : colour == 6 ? 4 : 0;
    if (!channels) return false;
    *h = header{w, ht, channels};
    return true;
}

inline u8 paeth(int a, int b, int c) {
    int pa = b - c, pb = a - c, pc = a + b - 2 * c;
    pa = pa < 0 ? -pa : pa;
    pb = pb < 0 ? -pb : pb;
    pc = pc < 0 ? -pc : pc;
    return (u8)((pa <= pb && pa <= pc) ? a : pb <= pc ? b : c);
}

// One row back from its filter: out = the row, prev = the row above (zeros for the first),
// f = its filtered bytes; BPP bytes per pixel, so the loops unroll for each pixel size. `out`
// may lie before `f` in the same buffer: each byte is read before anything is written over it.
template <int BPP>
bool unfilter_row(int type, const u8 *f, const u8 *prev, u8 *out, size_t s) {
    switch (type) {
    case NONE:
        memmove(out, f, s);
        return true;
    case SUB:
        for (size_t x = 0; x < BPP && x < s; x++) out[x] = f[x];
        for (size_t x = BPP; x < s; x++) out[x] = (u8)(f[x] + out[x - BPP]);
        return true;
    case UP:
        for (size_t x = 0; x < s; x++) out[x] = (u8)(f[x] + prev[x]);
        return true;
    case AVERAGE:
        for (size_t x = 0; x < BPP && x < s; x++) out[x] = (u8)(f[x] + (prev[x] >> 1));
        for (size_t x = BPP; x < s; x++) out[x] = (u8)(f[x] + ((out[x - BPP] + prev[x]) >> 1));
        return true;
    case PAETH:
        for (size_t x = 0; x < BPP && x < s; x++) out[x] = (u8)(f[x] + prev[x]);
        for (size_t x = BPP; x < s; x++)
            out[x] = (u8)(f[x] + paeth(out[x - BPP], prev[x], prev[x - BPP]));
        return true;
    default:
        return false;
    }
}

// Unfilters in place: row y moves from y * (s + 1) + 1 to y * s, always backwards, so the
// picture ends up packed at the start of the buffer.
template <int BPP>
bool unfilter(u8 *buf, const u8 *zero_row, u32 height, size_t s) {
    for (u32 y = 0; y < height; y++) {
        const u8 *f = buf + (size_t)y * (s + 1);
        const u8 *prev = y ? buf + (size_t)(y - 1) * s : zero_row;
        if (!unfilter_row<BPP>(f[0], f + 1, prev, buf + (size_t)y * s, s)) return false;
    }
    return true;
}

// Checks every chunk up to "IEND"; the header found and the image data's total length, and
// the only image chunk's data when there is exactly one.
bool walk_chunks(const u8 *data, size_t n, header *h, size_t *idat_total, const u8 **single) {
    bool have_header = false, ended = false;
    size_t count = 0, pos = sizeof SIGNATURE;
    *idat_total = 0;
    while (n - pos >= CHUNK_EXTRA) {
        u32 len = be32(data + pos);
        if (len > n - pos - CHUNK_EXTRA) return false;
        const u8 *type = data + pos + 4, *body = type + 4;
        if (mivo_crc32(0, type, 4 + (size_t)len) != be32(body + len)) return false;
        if (is_type(type, "IHDR")) {
            if (!parse_header(body, len, h)) return false;
            have_header = true;
        } else if (is_type(type, "IDAT")) {
            *idat_total += len;
            if (len) {
                *single = body;
                count++;
            }
        } else if (is_type(type, "IEND")) {
            ended = true;
            break;
        } else if (!(type[0] & 0x20)) {
            return false;  // a critical chunk this codec does not know ("PLTE" among them)
        }
        pos += CHUNK_EXTRA + len;
    }
    if (count != 1) *single = nullptr;
    return ended && have_header && *idat_total > 0;
}

// The image chunks' data joined in order, up to "IEND" (the chunks were checked already).
void gather_idat(const u8 *data, u8 *dst) {
    size_t pos = sizeof SIGNATURE;
    for (;;) {
        u32 len = be32(data + pos);
        const u8 *type = data + pos + 4;
        if (is_type(type, "IEND")) return;
        if (is_type(type, "IDAT")) {
            memcpy(dst, type + 4, len);
            dst += len;
        }
        pos += CHUNK_EXTRA + len;
    }
}

// ---- Encoder ---------------------------------------------------------------------------------

// Filtered byte x of a row by filter `type`; a = left, b = above, c = above-left.
inline u8 filtered(int type, u8 v, u8 a, u8 b, u8 c) {
    switch (type) {
    case SUB: return (u8)(v - a);
    case UP: return (u8)(v - b);
    case AVERAGE: return (u8)(v - ((a + b) >> 1));
    case PAETH: return (u8)(v - paeth(a, b, c));
    default: return v;
    }
}

// The row's filtered bytes as signed magnitudes, summed.
inline u32 magnitude(u8 v) { return v < 128 ? v : 256u - v; }

void filter_row(int type, const u8 *row, const u8 *prev, int bpp, size_t s, u8 *out) {
    for (size_t x = 0; x < s; x++) {
        u8 a = x >= (size_t)bpp ? row[x - bpp] : 0, c = x >= (size_t)bpp ? prev[x - bpp] : 0;
        out[x] = filtered(type, row[x], a, prev[x], c);
    }
}

u64 row_cost(int type, const u8 *row, const u8 *prev, int bpp, size_t s) {
    u64 cost = 0;
    switch (type) {
    case NONE:
        for (size_t x = 0; x < s; x++) cost += magnitude(row[x]);
        break;
    case UP:
        for (size_t x = 0; x < s; x++) cost += magnitude((u8)(row[x] - prev[x]));
        break;
    default:
        for (size_t x = 0; x < s; x++) {
            u8 a = x >= (size_t)bpp ? row[x - bpp] : 0, c = x >= (size_t)bpp ? prev[x - bpp] : 0;
            cost += magnitude(filtered(type, row[x], a, prev[x], c));
        }
        break;
    }
    return cost;
}

u8 *put_chunk(u8 *p, const char *type, const u8 *body, u32 len) {
    u8 *start = p;
    p[0] = (u8)(len >> 24);
    p[1] = (u8)(len >> 16);
    p[2] = (u8)(len >> 8);
    p[3] = (u8)len;
    memcpy(p + 4, type, 4);
    if (len) memcpy(p + 8, body, len);
    u32 crc = mivo_crc32(0, start + 4, 4 + (size_t)len);
    p += 8 + len;
    p[0] = (u8)(crc >> 24);
    p[1] = (u8)(crc >> 16);
    p[2] = (u8)(crc >> 8);
    p[3] = (u8)crc;
    return p + 4;
}

}  // namespace

namespace {

enum { PIXELS, ZERO_ROW, JOINED };  // the decoder's buffers

bool png_decode(image_buffers &b, const u8 *data, size_t n, mivo_image *out) {
    if (!out) return false;
    *out = mivo_image{};
    if (!data || n < sizeof SIGNATURE || memcmp(data, SIGNATURE, sizeof SIGNATURE) != 0) return false;
    header h{};
    size_t idat_total = 0;
    const u8 *single = nullptr;
    if (!walk_chunks(data, n, &h, &idat_total, &single)) return false;

    // Refuse, before allocating, a picture the system does not use or that the compressed
    // data could not hold.
    if ((u64)h.width * h.height > MIVO_PNG_MAX_PIXELS) return false;
    const size_t s = (size_t)h.width * (size_t)h.channels;
    const u64 want = (u64)h.height * (s + 1);
    if ((u64)idat_total < (want + INFLATE_MAX_RATIO - 1) / INFLATE_MAX_RATIO) return false;

    const u8 *z = single;
    if (!z) {
        u8 *joined = b.get(JOINED, idat_total);
        if (!joined) return false;
        gather_idat(data, joined);
        z = joined;
    }
    // The filtered picture is inflated and unfiltered in one buffer, which then holds the
    // pixels: one large buffer instead of two.
    u8 *pixels = b.get(PIXELS, (size_t)want), *zero_row = b.get(ZERO_ROW, s);
    if (!pixels || !zero_row) return false;
    memset(zero_row, 0, s);
    size_t got = 0;
    if (!mivo_zlib_decompress(z, idat_total, pixels, (size_t)want, &got) || got != want) return false;
    bool ok = h.channels == 1 ? unfilter<1>(pixels, zero_row, h.height, s)
              : h.channels == 3 ? unfilter<3>(pixels, zero_row, h.height, s)
                                : unfilter<4>(pixels, zero_row, h.height, s);
    if (!ok) return false;
    pixels = b.hand_on(PIXELS);
    if (!b.keep) {  // the caller's block shrinks to the pixels (a failed shrink keeps it larger)
        if (u8 *q = (u8 *)mivo_realloc(pixels, (size_t)h.height * s)) pixels = q;
    }
    out->width = h.width;
    out->height = h.height;
    out->channels = h.channels;
    out->pixels = pixels;
    return true;
}

}  // namespace

mivo_image_decoder *mivo_image_decoder_create(void) {
    return (mivo_image_decoder *)mivo_calloc(1, sizeof(mivo_image_decoder));
}

void mivo_image_decoder_destroy(mivo_image_decoder *d) {
    if (!d) return;
    for (u8 *q : d->p) mivo_free(q);
    mivo_free(d);
}

bool mivo_png_decode(const u8 *data, size_t n, mivo_image *out) { return mivo_png_decode_with(nullptr, data, n, out); }

bool mivo_png_decode_with(mivo_image_decoder *d, const u8 *data, size_t n, mivo_image *out) {
    image_buffers b(d);
    return png_decode(b, data, n, out);
}

u8 *mivo_png_encode(const u8 *pixels, u32 width, u32 height, int channels, size_t *out_len) {
    if (out_len) *out_len = 0;
    if (!pixels || width == 0 || height == 0 || (channels != 1 && channels != 3 && channels != 4))
        return nullptr;
    const u64 stride = (u64)width * (u64)channels;
    if (stride + 1 > (u64)-1 / height || (stride + 1) * height > (u64)(size_t)-1) return nullptr;
    const size_t s = (size_t)stride, total = (size_t)((stride + 1) * height);

    mivo_owned<u8> rows, zero_row;
    if (!rows.alloc(total) || !zero_row.calloc(s)) return nullptr;
    for (u32 y = 0; y < height; y++) {
        const u8 *row = pixels + (size_t)y * s, *prev = y ? row - s : zero_row.get();
        int best = NONE;
        u64 best_cost = row_cost(NONE, row, prev, channels, s);
        for (int type = SUB; type <= PAETH && best_cost > 0; type++) {
            u64 cost = row_cost(type, row, prev, channels, s);
            if (cost < best_cost) {
                best_cost = cost;
                best = type;
            }
        }
        u8 *dst = rows.get() + (size_t)y * (s + 1);
        dst[0] = (u8)best;
        filter_row(best, row, prev, channels, s, dst + 1);
    }

    size_t zlen = 0;
    mivo_owned<u8> z(mivo_zlib_compress(rows.get(), total, &zlen));
    if (!z.get() || zlen > CHUNK_MAX) return nullptr;
    size_t len = sizeof SIGNATURE + (CHUNK_EXTRA + IHDR_LEN) + (CHUNK_EXTRA + zlen) + CHUNK_EXTRA;
    u8 *file = (u8 *)mivo_alloc(len);
    if (!file) return nullptr;
    u8 ihdr[IHDR_LEN] = {};
    for (int i = 0; i < 4; i++) {
        ihdr[i] = (u8)(width >> (24 - 8 * i));
        ihdr[4 + i] = (u8)(height >> (24 - 8 * i));
    }
    ihdr[8] = 8;
    ihdr[9] = channels == 1 ? 0 : channels == 3 ? 2 : 6;
    memcpy(file, SIGNATURE, sizeof SIGNATURE);
    u8 *p = put_chunk(file + sizeof SIGNATURE, "IHDR", ihdr, IHDR_LEN);
    p = put_chunk(p, "IDAT", z.get(), (u32)zlen);
    put_chunk(p, "IEND", nullptr, 0);
    if (out_len) *out_len = len;
    return file;
}

bool mivo_png_write_argb(const char *path, const u32 *px, int w, int h) {
    if (!path || !px || w <= 0 || h <= 0) return false;
    size_t n = (size_t)w * (size_t)h;
    u8 *rgba = static_cast<u8 *>(mivo_alloc(n * 4));
    if (!rgba) return false;
    for (size_t i = 0; i < n; i++) {
        rgba[4 * i] = (u8)(px[i] >> 16);
        rgba[4 * i + 1] = (u8)(px[i] >> 8);
        rgba[4 * i + 2] = (u8)px[i];
        rgba[4 * i + 3] = 255;
    }
    size_t len = 0;
    u8 *png = mivo_png_encode(rgba, (u32)w, (u32)h, 4, &len);
    mivo_free(rgba);
    // Written beside the file and renamed over it: a failed write leaves no partial picture.
    bool ok = png && mivo_write_file_durable(path, png, len);
    mivo_free(png);
    return ok;
}
