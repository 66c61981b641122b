// mov.cpp -- MOV1 movie packing.
//
// A frame is coded only when every one of its chunks is found in order (other sectors, such as
// sound, may lie between them), its padding after the frame's size is zero and the MDC coder
// accepts its bytes; its sectors are then marked as video in the CDS1 stream, which keeps only
// their first 32 user bytes (the chunk head). When rebuilding, the chunk heads of the marked
// sectors say which MDC frame to decode and where each chunk goes, so the two streams must
// agree sector for sector: any disagreement fails the whole unpack.
#include "pack/mov.h"

#include "pack/cds.h"
#include "pack/mdc.h"

#include <cstring>

namespace {

constexpr u8 MAGIC[4] = {'M', 'O', 'V', '1'};
constexpr u16 CHUNK_MAGIC0 = 0x0160;  // the chunk head's first two words
constexpr u16 CHUNK_MAGIC1 = 0x8001;
constexpr size_t FRAME_CAP = (size_t)MIVO_MOVIE_CHUNKS_MAX * MIVO_MOVIE_CHUNK;
constexpr u64 STREAM_MAX = 0xFFFFFFFFull;  // the entry's lengths are 32-bit

// The first 20 bytes of a video sector's user data.
struct chunk_head {
    u16 chunk;   // this sector's index within the frame
    u16 chunks;  // the frame's sector count
    u32 frame;   // the frame number
    u32 size;    // the byte length of the frame's MDEC data
    u16 width;
    u16 height;
};

// Reads a chunk head from the start of a video sector's user data (at least 20 bytes).
bool chunk_read(const u8 *user, chunk_head *h) {
    if (rd16(user) != CHUNK_MAGIC0 || rd16(user + 2) != CHUNK_MAGIC1) return false;
    h->chunk = rd16(user + 4);
    h->chunks = rd16(user + 6);
    h->frame = rd32(user + 8);
    h->size = rd32(user + 12);
    h->width = rd16(user + 16);
    h->height = rd16(user + 18);
    return h->chunks > 0 && h->chunks <= MIVO_MOVIE_CHUNKS_MAX && h->chunk < h->chunks &&
           (u64)h->chunks * MIVO_MOVIE_CHUNK >= h->size;
}

bool same_frame(const chunk_head &a, const chunk_head &b) {
    return a.chunks == b.chunks && a.frame == b.frame && a.size == b.size && a.width == b.width &&
           a.height == b.height;
}

bool all_zero(const u8 *p, size_t n) {
    for (size_t i = 0; i < n; i++)
        if (p[i]) return false;
    return true;
}

// The two streams of a MOV1 entry.
struct entry_parts {
    const u8 *cds;    // the CDS1 stream
    size_t cds_size;
    const u8 *mdc;    // the MDC stream
    size_t mdc_size;
};

bool entry_split(const u8 *data, size_t size, entry_parts *p) {
    if (!data || size < MIVO_MOVIE_HEAD || memcmp(data, MAGIC, 4) != 0) return false;
    size_t c = rd32(data + 4), m = rd32(data + 8);
    if (c > size - MIVO_MOVIE_HEAD || m != size - MIVO_MOVIE_HEAD - c) return false;
    *p = {data + MIVO_MOVIE_HEAD, c, data + MIVO_MOVIE_HEAD + c, m};
    return true;
}

// The sector buffer of a reader's stream (1 byte for none).
u8 *sectors_alloc(const mivo_cds_reader &r) {
    size_t bytes = (size_t)r.sectors * MIVO_CD_SECTOR;
    return (u8 *)mivo_alloc(bytes ? bytes : 1);
}

// Finds the frame that starts at sector i and gathers its chunks into `frame`; the sectors
// holding them go to idx. False when there is no complete, consistent frame there.
bool gather(const u8 *raw, u32 sectors, u32 i, chunk_head *h, u8 *frame, u32 *idx) {
    const u8 *first = raw + (size_t)i * MIVO_CD_SECTOR;
    if (!mivo_cds_form1(first) || !chunk_read(first + MIVO_MOVIE_CHUNK_HEAD, h) || h->chunk != 0)
        return false;
    u32 k = 0;
    for (u32 j = i; j < sectors && k < h->chunks; j++) {
        const u8 *s = raw + (size_t)j * MIVO_CD_SECTOR;
        chunk_head g;
        if (!mivo_cds_form1(s) || !chunk_read(s + MIVO_MOVIE_CHUNK_HEAD, &g)) continue;
        if (g.chunk != k || !same_frame(g, *h)) return false;
        memcpy(frame + (size_t)k * MIVO_MOVIE_CHUNK, s + MIVO_MOVIE_CHUNK_DATA, MIVO_MOVIE_CHUNK);
        idx[k++] = j;
    }
    return k == h->chunks;
}

// Assembles "MOV1" from the two streams; null without memory.
u8 *entry_build(const u8 *cds, size_t cds_size, const u8 *mdc, size_t mdc_size, size_t *size) {
    size_t total = MIVO_MOVIE_HEAD + cds_size + mdc_size;
    u8 *e = (u8 *)mivo_alloc(total);
    if (!e) return nullptr;
    memcpy(e, MAGIC, 4);
    wr32(e + 4, (u32)cds_size);
    wr32(e + 8, (u32)mdc_size);
    memcpy(e + MIVO_MOVIE_HEAD, cds, cds_size);
    memcpy(e + MIVO_MOVIE_HEAD + cds_size, mdc, mdc_size);
    *size = total;
    return e;
}

}  // namespace

struct mivo_movie_fill {
    mivo_mdc *c;   // the MDC decoder, reading the entry's stream in place
    u8 *mark;      // per sector: its payload comes from the MDC stream
    u8 *frame;     // one frame's payloads, 64 x 2016 bytes
    u32 sectors;   // sectors of the movie
    u32 at;        // the next sector to look at
    bool bad;      // the stream failed; no more frames are filled
};

u8 *mivo_movie_pack(const u8 *raw, u32 sectors, size_t *size) {
    *size = 0;
    if (!raw && sectors) return nullptr;
    u8 *marks = (u8 *)mivo_calloc(sectors ? sectors : 1, 1);
    u8 *frame = (u8 *)mivo_alloc(FRAME_CAP);
    mivo_mdc *c = mivo_mdc_new();
    u8 *result = nullptr;
    if (marks && frame && c) {
        u32 coded = 0, idx[MIVO_MOVIE_CHUNKS_MAX];
        for (u32 i = 0; i < sectors;) {
            chunk_head h;
            if (!gather(raw, sectors, i, &h, frame, idx) ||
                !all_zero(frame + h.size, (size_t)h.chunks * MIVO_MOVIE_CHUNK - h.size) ||
                !mivo_mdc_encode_frame(c, frame, h.size, h.width, h.height)) {
                i++;
                continue;
            }
            for (u32 k = 0; k < h.chunks; k++) marks[idx[k]] = 1;
            coded++;
            i = idx[h.chunks - 1] + 1;
        }
        size_t mdc_size = 0, cds_size = 0;
        u8 *mdc = coded ? mivo_mdc_encode_end(c, &mdc_size) : nullptr;
        u8 *cds = mdc ? mivo_cds_pack_apart(raw, sectors, &cds_size, nullptr, nullptr, nullptr, marks)
                      : nullptr;
        if (cds && cds_size <= STREAM_MAX && mdc_size <= STREAM_MAX)
            result = entry_build(cds, cds_size, mdc, mdc_size, size);
        else if (!coded || (cds && mdc))
            result = mivo_cds_pack(raw, sectors, size);  // nothing coded, or the streams too long
        mivo_free(mdc);
        mivo_free(cds);
    }
    mivo_mdc_free(c);
    mivo_free(frame);
    mivo_free(marks);
    return result;
}

bool mivo_movie_is(const u8 *data, size_t size) {
    return mivo_cds_is(data, size) || (data && size >= MIVO_MOVIE_HEAD && memcmp(data, MAGIC, 4) == 0);
}

u8 *mivo_movie_unpack(const u8 *data, size_t size, bool sums, size_t *out_size) {
    *out_size = 0;
    if (mivo_cds_is(data, size)) return mivo_cds_unpack(data, size, sums, out_size);
    entry_parts p;
    mivo_cds_reader r;
    if (!entry_split(data, size, &p) || !mivo_cds_read_begin(&r, p.cds, p.cds_size, sums)) return nullptr;
    u8 *out = sectors_alloc(r);
    u8 *frame = (u8 *)mivo_alloc(FRAME_CAP);
    mivo_mdc *c = mivo_mdc_new();
    bool ok = out && frame && c;
    if (ok) mivo_mdc_decode_begin(c, p.mdc, p.mdc_size);
    u32 chunks = 0, expect = 0;  // the frame in hand: its chunk count and next chunk
    for (u32 i = 0; ok && i < r.sectors; i++) {
        const u8 *head = mivo_cds_read_video(&r);
        const u8 *apart = nullptr;
        if (head) {
            chunk_head h;
            if (!chunk_read(head, &h)) {
                ok = false;
                break;
            }
            if (h.chunk == 0) {  // a new frame, only once the previous one is complete
                if (expect != chunks) {
                    ok = false;
                    break;
                }
                memset(frame, 0, (size_t)h.chunks * MIVO_MOVIE_CHUNK);
                if (!mivo_mdc_decode_frame(c, h.width, h.height, frame, h.size)) {
                    ok = false;
                    break;
                }
                chunks = h.chunks;
                expect = 0;
            }
            if (h.chunk != expect || h.chunks != chunks) {
                ok = false;
                break;
            }
            apart = frame + (size_t)h.chunk * MIVO_MOVIE_CHUNK;
            expect++;
        }
        ok = mivo_cds_read_sector(&r, apart, out + (size_t)i * MIVO_CD_SECTOR) != 0;
    }
    ok = ok && expect == chunks;
    mivo_mdc_free(c);
    mivo_free(frame);
    if (!ok) {
        mivo_free(out);
        return nullptr;
    }
    *out_size = (size_t)r.sectors * MIVO_CD_SECTOR;
    return out;
}

u8 *mivo_movie_unpack_begin(const u8 *data, size_t size, size_t *out_size,
                            mivo_movie_fill **fill) {
    *out_size = 0;
    *fill = nullptr;
    if (mivo_cds_is(data, size)) return mivo_cds_unpack(data, size, false, out_size);
    entry_parts p;
    mivo_cds_reader r;
    if (!entry_split(data, size, &p) || !mivo_cds_read_begin(&r, p.cds, p.cds_size, false)) return nullptr;
    u8 *out = sectors_alloc(r);
    mivo_movie_fill *f = (mivo_movie_fill *)mivo_calloc(1, sizeof(mivo_movie_fill));
    bool ok = out && f;
    if (ok) {
        f->sectors = r.sectors;
        f->mark = (u8 *)mivo_calloc(r.sectors ? r.sectors : 1, 1);
        f->frame = (u8 *)mivo_alloc(FRAME_CAP);
        f->c = mivo_mdc_new();
        ok = f->mark && f->frame && f->c;
    }
    static const u8 zeros[MIVO_MOVIE_CHUNK] = {};
    for (u32 i = 0; ok && i < r.sectors; i++) {
        const u8 *apart = nullptr;
        if (mivo_cds_read_video(&r)) {
            f->mark[i] = 1;
            apart = zeros;
        }
        ok = mivo_cds_read_sector(&r, apart, out + (size_t)i * MIVO_CD_SECTOR) != 0;
    }
    if (!ok) {
        mivo_movie_fill_end(f);
        mivo_free(out);
        return nullptr;
    }
    mivo_mdc_decode_begin(f->c, p.mdc, p.mdc_size);
    *out_size = (size_t)r.sectors * MIVO_CD_SECTOR;
    *fill = f;
    return out;
}

bool mivo_movie_fill_next(mivo_movie_fill *f, u8 *sectors, u32 *ready) {
    if (!f) {
        *ready = 0;
        return false;
    }
    *ready = f->sectors;
    if (f->bad || !sectors) {
        f->at = f->sectors;
        return false;
    }
    while (f->at < f->sectors && !f->mark[f->at]) f->at++;
    if (f->at == f->sectors) return false;
    f->bad = true;
    chunk_head h;
    const u8 *first = sectors + (size_t)f->at * MIVO_CD_SECTOR;
    if (!chunk_read(first + MIVO_MOVIE_CHUNK_HEAD, &h) || h.chunk != 0) return false;
    memset(f->frame, 0, (size_t)h.chunks * MIVO_MOVIE_CHUNK);
    if (!mivo_mdc_decode_frame(f->c, h.width, h.height, f->frame, h.size)) return false;
    // Find every chunk's sector before writing any, so a broken frame leaves nothing half-filled.
    u32 idx[MIVO_MOVIE_CHUNKS_MAX];
    u32 j = f->at;
    for (u32 k = 0; k < h.chunks; k++, j++) {
        while (j < f->sectors && !f->mark[j]) j++;
        chunk_head g;
        if (j == f->sectors || !chunk_read(sectors + (size_t)j * MIVO_CD_SECTOR + MIVO_MOVIE_CHUNK_HEAD, &g) ||
            g.chunk != k || g.chunks != h.chunks)
            return false;
        idx[k] = j;
    }
    for (u32 k = 0; k < h.chunks; k++)
        memcpy(sectors + (size_t)idx[k] * MIVO_CD_SECTOR + MIVO_MOVIE_CHUNK_DATA,
               f->frame + (size_t)k * MIVO_MOVIE_CHUNK, MIVO_MOVIE_CHUNK);
    f->bad = false;
    f->at = idx[h.chunks - 1] + 1;
    *ready = f->at;
    return true;
}

void mivo_movie_fill_end(mivo_movie_fill *f) {
    if (!f) return;
    mivo_mdc_free(f->c);
    mivo_free(f->mark);
    mivo_free(f->frame);
    mivo_free(f);
}
