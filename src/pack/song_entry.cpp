// song_entry.cpp -- writing song entries on a worker pool (training parts, then one job per
// chunk) and reading them back chunk by chunk.
//
// Entry: magic, u16 sector size, u16 0, u32 sectors, u32 per chunk, u32 chunks, u32 largest
// chunk, then per chunk {offset, length, CRC-32}; "XAC3" adds u32 L and L bytes of the deflated
// model; the packed chunks follow back to back.
#include "pack/song_entry.h"

#include "pack/checksum.h"
#include "pack/deflate.h"
#include "pack/inflate.h"
#include "util/owned.h"
#include "util/pool.h"

#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr char MAGIC[3][5] = {"XAC1", "XAC2", "XAC3"};
// Deflate cannot expand data by more than this factor (258 bytes from a pair of 1-bit codes is
// the best case), so a chunk that claims more than its packed bytes could hold is refused before
// anything is allocated for it.
constexpr u64 INFLATE_RATIO = 1032;
constexpr u64 INFLATE_SLACK = 1024;
// The least a sector adds to an inflated chunk: CDS1 spends at least 25 bytes on any sector
// (a flag, a subheader and the 20 bytes after the sound); "XAC1" stores sectors as they are.
constexpr u64 CDS_LEAST = 25;

// A block from mivo_alloc, freed on every path.
template <class T> using owned = mivo_unique<T>;

owned<u8> take(u8 *p) { return owned<u8>(p); }

// ---- Writing -------------------------------------------------------------------------------

struct train_job {
    const u8 *sound;        // the song's sound sectors
    const u8 *stereo;       // their stereo flags
    u32 sectors;            // sound sectors in the song
    mivo_xac_stats *stats;  // one record per part
    std::vector<u8> ok;     // per part: its training succeeded
};

void train_one(void *ctx, int i) {
    train_job *j = (train_job *)ctx;
    size_t from = (size_t)256 * (u32)i;
    j->ok[i] = mivo_xac_train_part(j->sound + from * MIVO_XAC_SECTOR,
                                   mivo_xac_train_span(j->sectors, (u32)i), j->stereo + from,
                                   &j->stats[i]);
}

struct chunk_job {
    const u8 *d;                  // the song's sectors
    u32 n;                        // how many
    size_t ssize;                 // their size
    int form;                     // MIVO_SONG_XAC1..3
    const mivo_xac_model *model;  // "XAC3": the model read back from the entry's bytes
    std::vector<owned<u8>> out;   // per chunk: its packed bytes (null after a failure)
    std::vector<size_t> len;      // their lengths
    std::vector<u32> crc;         // CRC-32 of the chunk's input sectors
};

// The packed bytes of one chunk: deflated CDS1 with the sound apart, then its XAC stream.
u8 *pack_coded(const u8 *sectors, u32 k, const mivo_xac_model *model, size_t *len) {
    owned<u8> sound((u8 *)mivo_alloc((size_t)k * MIVO_CDS_SOUND));
    owned<u8> stereo((u8 *)mivo_alloc(k));
    if (!sound || !stereo) return nullptr;
    size_t cds_len = 0, def_len = 0, xac_len = 0;
    u32 coded = 0;
    owned<u8> cds = take(
        mivo_cds_pack_sound(sectors, k, &cds_len, sound.get(), stereo.get(), &coded));
    if (!cds) return nullptr;
    owned<u8> def = take(mivo_deflate(cds.get(), cds_len, &def_len));
    owned<u8> xac = take(mivo_xac_encode(sound.get(), coded, stereo.get(), model, &xac_len));
    if (!def || !xac) return nullptr;
    u8 *out = (u8 *)mivo_alloc(def_len + xac_len);
    if (!out) return nullptr;
    memcpy(out, def.get(), def_len);
    memcpy(out + def_len, xac.get(), xac_len);
    *len = def_len + xac_len;
    return out;
}

void chunk_one(void *ctx, int i) {
    chunk_job *j = (chunk_job *)ctx;
    u32 first = (u32)i * MIVO_SONG_CHUNK;
    u32 k = j->n - first < MIVO_SONG_CHUNK ? j->n - first : (u32)MIVO_SONG_CHUNK;
    const u8 *src = j->d + (size_t)first * j->ssize;
    j->crc[i] = mivo_crc32(0, src, (size_t)k * j->ssize);
    size_t len = 0;
    u8 *out = nullptr;
    if (j->form == MIVO_SONG_XAC1) {
        out = mivo_deflate(src, (size_t)k * j->ssize, &len);
    } else if (j->form == MIVO_SONG_XAC2) {
        size_t cds_len = 0;
        owned<u8> cds = take(mivo_cds_pack(src, k, &cds_len));
        if (cds) out = mivo_deflate(cds.get(), cds_len, &len);
    } else {
        out = pack_coded(src, k, j->model, &len);
    }
    j->out[i].reset(out);
    j->len[i] = out ? len : 0;
}

// Trains the song's model on the pool and returns its deflated serialised form; `model` gets
// the model read back from those bytes, exactly as a reader will have it.
u8 *train_model(mivo_pool *pool, const u8 *d, u32 n, mivo_xac_model *model, size_t *len) {
    owned<u8> sound((u8 *)mivo_alloc((size_t)n * MIVO_CDS_SOUND));
    owned<u8> stereo((u8 *)mivo_alloc(n));
    if (!sound || !stereo) return nullptr;
    size_t cds_len = 0;
    u32 s = 0;
    owned<u8> cds = take(mivo_cds_pack_sound(d, n, &cds_len, sound.get(), stereo.get(), &s));
    if (!cds) return nullptr;
    cds.reset();
    u32 parts = mivo_xac_train_parts(s);
    owned<mivo_xac_stats> stats(
        (mivo_xac_stats *)mivo_calloc(parts ? parts : 1, sizeof(mivo_xac_stats)));
    if (!stats) return nullptr;
    train_job job{sound.get(), stereo.get(), s, stats.get(), std::vector<u8>(parts, 0)};
    mivo_pool_run(pool, train_one, &job, (int)parts);
    for (u8 ok : job.ok)
        if (!ok) return nullptr;
    mivo_xac_train_finish(stats.get(), parts, model);
    std::vector<u8> ser(MIVO_XAC_MODEL_BYTES);
    mivo_xac_model_write(model, ser.data());
    u8 *packed = mivo_deflate(ser.data(), ser.size(), len);
    if (!packed) return nullptr;
    if (!mivo_song_model_load(packed, *len, model)) {
        mivo_free(packed);
        return nullptr;
    }
    return packed;
}

// Assembles header, index, model and chunks into one buffer.
u8 *assemble(const chunk_job &job, u32 chunks, const u8 *model, size_t model_len,
             size_t *size) {
    size_t head = MIVO_SONG_HEAD + (size_t)MIVO_SONG_RECORD * chunks +
                  (job.form == MIVO_SONG_XAC3 ? 4 + model_len : 0);
    size_t total = head, largest = 0;
    for (u32 c = 0; c < chunks; c++) {
        total += job.len[c];
        largest = job.len[c] > largest ? job.len[c] : largest;
    }
    if (total > 0xFFFFFFFFu) return nullptr;  // offsets are 32-bit
    u8 *e = (u8 *)mivo_alloc(total);
    if (!e) return nullptr;
    memcpy(e, MAGIC[job.form - 1], 4);
    wr16(e + 4, (u16)job.ssize);
    wr16(e + 6, 0);
    wr32(e + 8, job.n);
    wr32(e + 12, MIVO_SONG_CHUNK);
    wr32(e + 16, chunks);
    wr32(e + 20, (u32)largest);
    u8 *rec = e + MIVO_SONG_HEAD;
    if (job.form == MIVO_SONG_XAC3) {
        u8 *m = rec + (size_t)MIVO_SONG_RECORD * chunks;
        wr32(m, (u32)model_len);
        memcpy(m + 4, model, model_len);
    }
    size_t at = head;
    for (u32 c = 0; c < chunks; c++, rec += MIVO_SONG_RECORD) {
        wr32(rec, (u32)at);
        wr32(rec + 4, (u32)job.len[c]);
        wr32(rec + 8, job.crc[c]);
        memcpy(e + at, job.out[c].get(), job.len[c]);
        at += job.len[c];
    }
    *size = total;
    return e;
}

// ---- Reading -------------------------------------------------------------------------------

int form_of(const u8 *magic) {
    for (int f = 0; f < 3; f++)
        if (memcmp(magic, MAGIC[f], 4) == 0) return f + 1;
    return 0;
}

// Whether `len` packed bytes can hold a chunk of k sectors of the form.
bool chunk_fits(const mivo_song_info *info, u32 k, u32 len) {
    u64 least = info->form == MIVO_SONG_XAC1 ? info->ssize : CDS_LEAST;
    return (u64)k * least <= (u64)len * INFLATE_RATIO + INFLATE_SLACK;
}

}  // namespace

// ---- Writing ---------------------------------------------------------------------------------

u8 *mivo_music_song_entry(const u8 *d, u32 n, bool raw, bool coded, size_t *size) {
    if (!size) return nullptr;
    *size = 0;
    if (!d || n == 0) return nullptr;
    int form = !raw ? MIVO_SONG_XAC1 : coded ? MIVO_SONG_XAC3 : MIVO_SONG_XAC2;
    std::unique_ptr<mivo_pool, void (*)(mivo_pool *)> pool(mivo_pool_create(0),
                                                           mivo_pool_destroy);
    owned<mivo_xac_model> model;
    owned<u8> packed_model;
    size_t model_len = 0;
    if (form == MIVO_SONG_XAC3) {
        model.reset((mivo_xac_model *)mivo_alloc(sizeof(mivo_xac_model)));
        if (!model) return nullptr;
        packed_model.reset(train_model(pool.get(), d, n, model.get(), &model_len));
        if (!packed_model) return nullptr;
    }
    u32 chunks = (u32)(((u64)n + MIVO_SONG_CHUNK - 1) / MIVO_SONG_CHUNK);
    chunk_job job{d, n, raw ? (size_t)MIVO_CD_SECTOR : (size_t)MIVO_SONG_LOGICAL, form,
                  model.get(), std::vector<owned<u8>>(chunks), std::vector<size_t>(chunks, 0),
                  std::vector<u32>(chunks, 0)};
    mivo_pool_run(pool.get(), chunk_one, &job, (int)chunks);
    for (const owned<u8> &c : job.out)
        if (!c) return nullptr;
    return assemble(job, chunks, packed_model.get(), model_len, size);
}

// ---- Reading ---------------------------------------------------------------------------------

u64 mivo_song_head_bytes(const u8 *data, size_t have) {
    if (!data || have < MIVO_SONG_HEAD) return 0;
    int form = form_of(data);
    if (!form) return 0;
    return MIVO_SONG_HEAD + (u64)MIVO_SONG_RECORD * rd32(data + 16) +
           (form == MIVO_SONG_XAC3 ? 4 : 0);
}

bool mivo_song_info_read(const u8 *data, size_t have, u64 entry_size, mivo_song_info *info) {
    if (!info) return false;
    *info = mivo_song_info{};
    u64 head = mivo_song_head_bytes(data, have);
    if (head == 0 || head > have || head > entry_size) return false;
    mivo_song_info h{};
    h.form = form_of(data);
    h.ssize = rd32(data + 4);  // with the reserved field, which must be 0
    h.sectors = rd32(data + 8);
    h.per_chunk = rd32(data + 12);
    h.chunks = rd32(data + 16);
    h.largest = rd32(data + 20);
    h.entry_size = entry_size;
    if (h.ssize != MIVO_CD_SECTOR && h.ssize != MIVO_SONG_LOGICAL) return false;
    if (h.form != MIVO_SONG_XAC1 && h.ssize != MIVO_CD_SECTOR) return false;
    if (h.sectors == 0 || h.per_chunk == 0) return false;
    if (h.chunks != ((u64)h.sectors + h.per_chunk - 1) / h.per_chunk) return false;
    if (h.form == MIVO_SONG_XAC3) {
        h.model_at = (u32)(head);
        h.model_len = rd32(data + head - 4);
        if (h.model_len == 0 || head + h.model_len > entry_size) return false;
    }
    for (u32 c = 0; c < h.chunks; c++) {
        mivo_song_chunk_rec rec{};
        mivo_song_chunk_of(&h, data, c, &rec);
        if (rec.length > h.largest || (u64)rec.offset + rec.length > entry_size) return false;
        if (!chunk_fits(&h, rec.sectors, rec.length)) return false;
    }
    *info = h;
    return true;
}

bool mivo_song_chunk_of(const mivo_song_info *info, const u8 *data, u32 c,
                        mivo_song_chunk_rec *rec) {
    if (!info || !data || !rec || c >= info->chunks) return false;
    const u8 *p = data + MIVO_SONG_HEAD + (size_t)MIVO_SONG_RECORD * c;
    rec->offset = rd32(p);
    rec->length = rd32(p + 4);
    rec->crc = rd32(p + 8);
    u64 first = (u64)c * info->per_chunk;
    u64 left = info->sectors - first;
    rec->sectors = left < info->per_chunk ? (u32)left : info->per_chunk;
    return true;
}

bool mivo_song_model_load(const u8 *packed, size_t len, mivo_xac_model *m) {
    if (!packed || !m) return false;
    std::vector<u8> ser(MIVO_XAC_MODEL_BYTES);
    size_t out = 0;
    if (!mivo_inflate(packed, len, ser.data(), ser.size(), &out, nullptr)) return false;
    return out == MIVO_XAC_MODEL_BYTES && mivo_xac_model_read(m, ser.data());
}

u64 mivo_song_work_bytes(const mivo_song_info *info) {
    if (!info) return 0;
    u64 k = info->per_chunk < info->sectors ? info->per_chunk : info->sectors;
    if (info->form == MIVO_SONG_XAC1) return k * info->ssize;
    // The CDS1 image's worst case, but never more than the largest chunk can inflate to.
    u64 cds = MIVO_CDS_HEAD + k * (MIVO_CD_SECTOR + 1);
    u64 limit = (u64)info->largest * INFLATE_RATIO + INFLATE_SLACK;
    return cds < limit ? cds : limit;
}

bool mivo_song_chunk_begin(mivo_song_chunk_reader *r, const mivo_song_info *info,
                           const mivo_song_chunk_rec *rec, const u8 *packed,
                           const mivo_xac_model *model, mivo_xac_decoder *dec, u8 *work,
                           u64 work_cap) {
    if (!r || !info || !rec || !packed || !work) return false;
    r->form = info->form;
    r->ssize = info->ssize;
    r->n = rec->sectors;
    r->at = 0;
    r->crc = 0;
    r->want = rec->crc;
    r->plain = nullptr;
    r->dec = nullptr;
    size_t out = 0, used = 0;
    if (!mivo_inflate(packed, rec->length, work, (size_t)work_cap, &out, &used)) return false;
    if (info->form == MIVO_SONG_XAC1) {
        r->plain = work;
        return out == (u64)rec->sectors * info->ssize;
    }
    if (!mivo_cds_read_begin(&r->rd, work, out, true) || r->rd.sectors != rec->sectors)
        return false;
    if (info->form == MIVO_SONG_XAC3) {
        if (!dec || !model) return false;
        mivo_xac_decode_begin(dec, packed + used, rec->length - used, model);
        r->dec = dec;
    }
    return true;
}

int mivo_song_chunk_next(mivo_song_chunk_reader *r, u8 *out) {
    if (!r || !out) return -1;
    if (r->at == r->n) return r->crc == r->want ? 0 : -1;
    if (r->plain) {
        memcpy(out, r->plain + (size_t)r->at * r->ssize, r->ssize);
    } else {
        const u8 *apart = nullptr;
        int channels = mivo_cds_read_sound(&r->rd);
        if (channels) {
            if (!r->dec || !mivo_xac_decode_sector(r->dec, channels == 2, r->sound)) return -1;
            apart = r->sound;
        }
        if (!mivo_cds_read_sector(&r->rd, apart, out)) return -1;
    }
    r->crc = mivo_crc32(r->crc, out, r->ssize);
    r->at++;
    return 1;
}

bool mivo_song_chunk_read(const mivo_song_info *info, const mivo_song_chunk_rec *rec,
                          const u8 *packed, const mivo_xac_model *model, u8 *out) {
    if (!info || !rec || !out) return false;
    u64 cap = mivo_song_work_bytes(info);
    owned<u8> work((u8 *)mivo_alloc((size_t)cap));
    owned<mivo_xac_decoder> dec;
    if (info->form == MIVO_SONG_XAC3)
        dec.reset((mivo_xac_decoder *)mivo_alloc(sizeof(mivo_xac_decoder)));
    if (!work || (info->form == MIVO_SONG_XAC3 && !dec)) return false;
    auto r = std::make_unique<mivo_song_chunk_reader>();
    if (!mivo_song_chunk_begin(r.get(), info, rec, packed, model, dec.get(), work.get(), cap))
        return false;
    for (u32 i = 0; i < rec->sectors; i++)
        if (mivo_song_chunk_next(r.get(), out + (size_t)i * info->ssize) != 1) return false;
    return mivo_song_chunk_next(r.get(), out) == 0;
}

u8 *mivo_song_entry_read(const u8 *data, size_t size, u32 *sectors, u32 *ssize) {
    if (sectors) *sectors = 0;
    if (ssize) *ssize = 0;
    mivo_song_info info;
    if (!mivo_song_info_read(data, size, size, &info)) return nullptr;
    owned<mivo_xac_model> model;
    if (info.form == MIVO_SONG_XAC3) {
        model.reset((mivo_xac_model *)mivo_alloc(sizeof(mivo_xac_model)));
        if (!model || !mivo_song_model_load(data + info.model_at, info.model_len, model.get()))
            return nullptr;
    }
    // The output grows chunk by chunk as chunks really rebuild, so claims in a damaged entry
    // never cost more memory than its bytes have delivered.
    owned<u8> out;
    size_t have = 0;
    for (u32 c = 0; c < info.chunks; c++) {
        mivo_song_chunk_rec rec{};
        mivo_song_chunk_of(&info, data, c, &rec);
        size_t bytes = (size_t)rec.sectors * info.ssize;
        u8 *grown = (u8 *)mivo_realloc(out.get(), have + bytes);
        if (!grown) return nullptr;
        out.release();
        out.reset(grown);
        if (!mivo_song_chunk_read(&info, &rec, data + rec.offset, model.get(), grown + have))
            return nullptr;
        have += bytes;
    }
    if (sectors) *sectors = info.sectors;
    if (ssize) *ssize = info.ssize;
    return out.release();
}
