// music_source.cpp -- a song's sectors: opening the first source that works, the read-ahead
// thread that keeps the current and the next chunk ready, and the threadless chunk reader.
// Everything read from a file or a pack is checked against what is really there; a chunk that
// fails its read, rebuild or CRC-32 makes its sectors null, which ends the song cleanly.
#include "format/music_source.h"

#include "format/discimg.h"
#include "util/owned.h"
#include "util/slow_io.h"

#include <cstring>
#include <new>

namespace {

const char *const music_files[] = {"XA/RADEROD1.XA", "XA/DANCEXA2.XA", "XA/DANCEXA3.XA",
                                   "XA/DANCEXA4.XA", "XA/DANCEXA5.XA"};
constexpr int MUSIC_FILES = 5;
constexpr u8 raw_sync[12] = {0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0};
constexpr u32 UNKNOWN = 0xFFFFFFFFu;
constexpr size_t RAW_SIZE = MIVO_CD_SECTOR, LOGICAL_SIZE = MIVO_XA_LOGICAL_SIZE;

bool any_nonzero(const u8 *p, size_t n) {
    for (size_t i = 0; i < n; i++)
        if (p[i]) return true;
    return false;
}

// Whether a sector holds sound: an audio sector (raw) with at least one non-zero data byte in
// its sound groups. Silence padding is so never part of a song.
bool keep_sector(const u8 *s, bool raw) {
    if (raw && !(s[MIVO_XA_RAW_SUBMODE] & MIVO_XA_SUBMODE_AUDIO)) return false;
    int groups = raw ? MIVO_XA_GROUPS_PER_SECTOR : MIVO_XA_GROUPS_PER_LOGICAL;
    const u8 *g0 = raw ? s + MIVO_XA_GROUP_OFFSET : s;
    for (int g = 0; g < groups; g++)
        if (any_nonzero(g0 + MIVO_XA_GROUP_SIZE * g + MIVO_XA_GROUP_PARAM_SIZE, MIVO_XA_GROUP_DATA_SIZE))
            return true;
    return false;
}

bool is_raw_image(const u8 *first, u64 size) {
    return size >= MIVO_CD_SECTOR && size % MIVO_CD_SECTOR == 0 && memcmp(first, raw_sync, 12) == 0;
}

u32 chunks_of(u32 sectors, u32 per) { return (u32)(((u64)sectors + per - 1) / per); }

// ---- Disc files --------------------------------------------------------------------------

// The next sector of the song's channel from file sector *pos that holds sound: true with the
// sector in out, false at the end of the file or on a read error.
bool file_next(song_src *s, u32 *pos, u8 *out) {
    while (*pos < s->file_sectors) {
        u64 at = (u64)*pos * s->ssize;
        *pos += MIVO_XA_CHANNELS;
        if (fseeko(s->file, (off_t)at, SEEK_SET) != 0 || fread(out, 1, s->ssize, s->file) != s->ssize)
            return false;
        mivo_slow_io(s->path, at, s->ssize);
        if (keep_sector(out, s->raw)) return true;
    }
    return false;
}

// What the thread is about to make, taken under the lock.
struct ahead_job {
    s64 chunk;   // the slot's chunk
    u32 idx;     // the sector of the chunk
    u8 *dst;     // where it goes
    u32 pos;     // disc file: where reading continues (UNKNOWN before the chunk's start is found)
    u32 total;   // disc file at its end: the song's real sector count
};

// Finds where chunk job->chunk starts by counting 64 sounding sectors per chunk from the last
// known start; false (job->total set) when the file ends first.
bool file_find_start(song_src *s, ahead_job *job) {
    u32 k, pos;
    {
        std::lock_guard<std::mutex> lk(s->mu);
        k = s->slots_known - 1;
        pos = s->chunk_slot[k];
    }
    for (; (s64)k < job->chunk; k++) {
        for (u32 i = 0; i < s->per_chunk; i++) {
            if (!file_next(s, &pos, s->spare)) {
                job->total = k * s->per_chunk + i;
                return false;
            }
        }
        std::lock_guard<std::mutex> lk(s->mu);
        if (s->slots_known == k + 1) s->chunk_slot[s->slots_known++] = pos;
    }
    job->pos = pos;
    return true;
}

// Makes one sector: 1 made, 0 the disc file ended (job->total set), -1 failed.
int make_sector(song_src *s, ahead_job *job) {
    if (s->kind == SRC_FILE) {
        if (job->pos == UNKNOWN && !file_find_start(s, job)) return 0;
        if (!file_next(s, &job->pos, job->dst)) {
            job->total = (u32)(job->chunk * s->per_chunk + job->idx);
            return 0;
        }
        return 1;
    }
    // "XAC3": the sound decoder runs on from sector to sector, so a chunk is only ever
    // continued where the reader stopped; anything else fails the slot.
    if (job->idx == 0) {
        mivo_song_chunk_rec rec{};
        s->rd_chunk = -1;
        if (!mivo_song_chunk_of(&s->info, s->head, (u32)job->chunk, &rec) ||
            mivo_pack_read_at(s->pk, s->base + rec.offset, s->packed, rec.length) != rec.length ||
            !mivo_song_chunk_begin(&s->rd, &s->info, &rec, s->packed, s->model, s->dec, s->work,
                                   s->work_cap))
            return -1;
        s->rd_chunk = job->chunk;
        s->rd_at = 0;
    } else if (s->rd_chunk != job->chunk || s->rd_at != job->idx) {
        return -1;
    }
    if (mivo_song_chunk_next(&s->rd, job->dst) != 1) {
        s->rd_chunk = -1;
        return -1;
    }
    s->rd_at++;
    if (s->rd_at == s->rd.n && mivo_song_chunk_next(&s->rd, job->dst) != 0) {
        // The chunk's CRC-32 is checked after its last sector: a mismatch fails the whole slot.
        s->rd_chunk = -1;
        return -1;
    }
    return 1;
}

void start_slot(song_src *s, ahead_slot *slot, s64 chunk) {
    slot->chunk = chunk;
    slot->made = 0;
    slot->bad = false;
    u64 first = (u64)chunk * s->per_chunk;
    slot->n = s->sectors - first < s->per_chunk ? (u32)(s->sectors - first) : s->per_chunk;
    slot->pos = s->kind == SRC_FILE && (u64)chunk < s->slots_known ? s->chunk_slot[chunk] : UNKNOWN;
}

bool finished(const ahead_slot &slot) { return slot.bad || slot.made >= slot.n; }

// The slot to work on next (started when needed), or null when there is nothing to do.
ahead_slot *pick(song_src *s) {
    if (s->want < 0 || s->want >= (s64)s->chunks) return nullptr;
    if (s->cur.chunk != s->want) {
        start_slot(s, &s->cur, s->want);
        return &s->cur;
    }
    if (!finished(s->cur)) return &s->cur;
    if (s->want + 1 < (s64)s->chunks) {
        if (s->nxt.chunk != s->want + 1) start_slot(s, &s->nxt, s->want + 1);
        if (!finished(s->nxt)) return &s->nxt;
    }
    return nullptr;
}

void ahead_main(song_src *s) {
    std::unique_lock<std::mutex> lk(s->mu);
    while (!s->quit) {
        ahead_slot *slot = pick(s);
        if (!slot) {
            s->wake.wait(lk);
            continue;
        }
        ahead_job job{slot->chunk, slot->made, slot->buf + (size_t)slot->made * s->ssize, slot->pos, 0};
        lk.unlock();
        int r = make_sector(s, &job);
        lk.lock();
        // The sector counts only if its slot still holds that chunk and nothing moved meanwhile.
        ahead_slot *now = s->cur.chunk == job.chunk ? &s->cur : s->nxt.chunk == job.chunk ? &s->nxt : nullptr;
        if (now && now->made == job.idx && !now->bad) {
            if (r == 1) {
                now->made++;
                now->pos = job.pos;
                if (s->kind == SRC_FILE && now->made == now->n && (u64)job.chunk + 1 == s->slots_known &&
                    s->slots_known < s->chunks)
                    s->chunk_slot[s->slots_known++] = job.pos;
            } else if (r == 0) {
                if (job.total < s->sectors) {
                    s->sectors = job.total;
                    s->chunks = chunks_of(s->sectors, s->per_chunk);
                }
                now->n = now->made;
            } else {
                now->bad = true;
            }
        }
        s->made_cv.notify_all();
    }
}

bool start_thread(song_src *s) {
    for (ahead_slot *slot : {&s->cur, &s->nxt}) {
        slot->buf = (u8 *)mivo_alloc((size_t)s->per_chunk * s->ssize);
        if (!slot->buf) return false;
    }
    // A song is read from its start: the thread begins on the first two chunks at once, so that
    // the pull that starts the song (on the audio thread) finds them read, not waits for them.
    s->want = 0;
    try {
        s->ahead = std::thread(ahead_main, s);
    } catch (...) {
        return false;
    }
    s->ahead_on = true;
    return true;
}

song_src *new_src() { return new (std::nothrow) song_src(); }

// First choice: the disc folder's XA file, read on a thread.
song_src *open_disc_file(const char *root, const mivo_xa_song *e) {
    song_src *s = new_src();
    if (!s) return nullptr;
    s->kind = SRC_FILE;
    s->channel = e->channel;
    u8 first[12] = {};
    off_t size = 0;
    bool ok = mivo_discimg_find(root, music_files[e->file], s->path, sizeof s->path) && (s->file = mivo_file_fopen(s->path, ~(u64)0, nullptr, nullptr, 0)) != nullptr &&
              fseeko(s->file, 0, SEEK_END) == 0 && (size = ftello(s->file)) > 0 &&
              fseeko(s->file, 0, SEEK_SET) == 0;
    if (ok) {
        size_t got = fread(first, 1, sizeof first, s->file);
        s->raw = got == sizeof first && is_raw_image(first, (u64)size);
        s->ssize = s->raw ? RAW_SIZE : LOGICAL_SIZE;
        u64 fs = (u64)size / s->ssize;
        s->file_sectors = fs > 0xFFFFFFF0u ? 0xFFFFFFF0u : (u32)fs;
        s->sectors = (u32)s->channel >= s->file_sectors ? 0 : (s->file_sectors - s->channel + 7) / 8;
        s->chunks = chunks_of(s->sectors, s->per_chunk);
        ok = s->sectors > 0;
    }
    if (ok) {
        s->chunk_slot = (u32 *)mivo_alloc((size_t)s->chunks * sizeof(u32));
        s->spare = (u8 *)mivo_alloc(s->ssize);
        ok = s->chunk_slot && s->spare;
    }
    if (ok) {
        s->chunk_slot[0] = (u32)s->channel;
        s->slots_known = 1;
        ok = start_thread(s);
    }
    if (!ok) {
        src_free(s);
        return nullptr;
    }
    return s;
}

// Second: the pack's song entry, read in place through its stored range.
song_src *open_entry(mivo_pack *pk, int song) {
    char name[32];
    snprintf(name, sizeof name, "xa/song%02d.xac", song);
    u64 off = 0, size = 0;
    if (!pk || !mivo_pack_stored_range(pk, name, &off, &size)) return nullptr;
    u8 first[MIVO_SONG_HEAD];
    if (size < sizeof first || mivo_pack_read_at(pk, off, first, sizeof first) != sizeof first) return nullptr;
    u64 hb = mivo_song_head_bytes(first, sizeof first);
    if (!hb || hb > size) return nullptr;
    song_src *s = new_src();
    if (!s) return nullptr;
    s->kind = SRC_CHUNKS;
    s->pk = pk;
    s->base = off;
    s->head = (u8 *)mivo_alloc((size_t)hb);
    bool ok = s->head && mivo_pack_read_at(pk, off, s->head, (size_t)hb) == hb &&
              mivo_song_info_read(s->head, (size_t)hb, size, &s->info) && s->info.sectors > 0;
    if (ok) {
        s->sectors = s->info.sectors;
        s->per_chunk = s->info.per_chunk;
        s->chunks = s->info.chunks;
        s->ssize = s->info.ssize;
        s->raw = s->ssize == MIVO_CD_SECTOR;
        s->work_cap = mivo_song_work_bytes(&s->info);
        s->packed = (u8 *)mivo_alloc(s->info.largest);
        s->work = (u8 *)mivo_alloc((size_t)s->work_cap);
        ok = s->per_chunk > 0 && s->packed && s->work;
    }
    if (ok && s->info.form == MIVO_SONG_XAC3) {
        mivo_owned<u8> model_bytes;
        s->model = (mivo_xac_model *)mivo_alloc(sizeof(mivo_xac_model));
        s->dec = (mivo_xac_decoder *)mivo_alloc(sizeof(mivo_xac_decoder));
        ok = s->model && s->dec && model_bytes.alloc(s->info.model_len) &&
             mivo_pack_read_at(pk, off + s->info.model_at, model_bytes.get(), s->info.model_len) ==
                 s->info.model_len &&
             mivo_song_model_load(model_bytes.get(), s->info.model_len, s->model) && start_thread(s);
    } else if (ok) {
        s->buf = (u8 *)mivo_alloc((size_t)s->per_chunk * s->ssize);
        ok = s->buf != nullptr;
    }
    if (!ok) {
        src_free(s);
        return nullptr;
    }
    return s;
}

// Last: every sector of the song in memory (a sector copy in the pack, or the XA file read
// whole through the resolver).
song_src *mem_src(u8 *mem, u32 sectors, bool raw) {
    song_src *s = new_src();
    if (!s) {
        mivo_free(mem);
        return nullptr;
    }
    s->kind = SRC_MEM;
    s->mem = mem;
    s->sectors = sectors;
    s->raw = raw;
    s->ssize = raw ? RAW_SIZE : LOGICAL_SIZE;
    return s;
}

song_src *open_sector_copy(mivo_pack *pk, int song) {
    if (!pk) return nullptr;
    for (bool raw : {true, false}) {
        char name[32];
        snprintf(name, sizeof name, "xa/song%02d.%s", song, raw ? "raw" : "iso");
        size_t size = 0, ss = raw ? RAW_SIZE : LOGICAL_SIZE;
        if (mivo_pack_find(pk, name) < 0) continue;
        char why[700];
        u8 *d = mivo_pack_get(pk, name, &size, why, sizeof why);
        if (!d) mivo_log("music: %s", why);
        if (d && size > 0 && size % ss == 0 && size / ss <= 0xFFFFFFFFu) return mem_src(d, (u32)(size / ss), raw);
        mivo_free(d);
    }
    return nullptr;
}

song_src *open_resolved_file(mivo_assets *assets, const mivo_xa_song *e) {
    if (!assets) return nullptr;
    size_t size = 0;
    mivo_owned<u8> d(mivo_assets_read(assets, music_files[e->file], &size));
    if (!d.get()) return nullptr;
    bool raw = size >= 12 && is_raw_image(d.get(), size);
    size_t ss = raw ? RAW_SIZE : LOGICAL_SIZE;
    size_t total = size / ss, kept = 0;
    mivo_owned<u8> out;
    if (total <= (size_t)e->channel || !out.alloc(((total - e->channel + 7) / 8) * ss)) return nullptr;
    for (size_t k = e->channel; k < total; k += MIVO_XA_CHANNELS)
        if (keep_sector(d.get() + k * ss, raw)) memcpy(out.get() + kept++ * ss, d.get() + k * ss, ss);
    if (!kept) return nullptr;
    return mem_src(out.release(), (u32)kept, raw);
}

}  // namespace

song_src *music_open_source(const char *root, mivo_assets *assets, int song) {
    const mivo_xa_song *e = mivo_xa_song_of(song);
    if (!e || e->file >= MUSIC_FILES) return nullptr;
    song_src *s = nullptr;
    if (root && root[0]) s = open_disc_file(root, e);
    mivo_pack *pk = assets ? mivo_assets_pack(assets) : nullptr;
    if (!s) s = open_entry(pk, song);
    if (!s) s = open_sector_copy(pk, song);
    if (!s) s = open_resolved_file(assets, e);
    if (!s) mivo_log("music: no %s", music_files[e->file]);
    return s;
}

const u8 *src_sector(song_src *s, u32 k) {
    if (!s) return nullptr;
    if (s->kind == SRC_MEM) return k < s->sectors ? s->mem + (size_t)k * s->ssize : nullptr;
    u32 c = k / s->per_chunk, in = k % s->per_chunk;
    if (!s->ahead_on) {
        // A chunk that fails is tried again on the next request.
        if (k >= s->sectors) return nullptr;
        if (s->buf_at != (s64)c) {
            s->buf_at = -1;
            mivo_song_chunk_rec rec{};
            if (!mivo_song_chunk_of(&s->info, s->head, c, &rec) ||
                mivo_pack_read_at(s->pk, s->base + rec.offset, s->packed, rec.length) != rec.length ||
                !mivo_song_chunk_begin(&s->rd, &s->info, &rec, s->packed, nullptr, nullptr, s->work,
                                       s->work_cap))
                return nullptr;
            for (u32 i = 0; i < rec.sectors; i++)
                if (mivo_song_chunk_next(&s->rd, s->buf + (size_t)i * s->ssize) != 1) return nullptr;
            if (mivo_song_chunk_next(&s->rd, s->buf) != 0) return nullptr;
            s->buf_at = c;
        }
        return s->buf + (size_t)in * s->ssize;
    }
    std::unique_lock<std::mutex> lk(s->mu);
    if (k >= s->sectors) return nullptr;
    if (s->cur.chunk != (s64)c && s->nxt.chunk == (s64)c) {
        std::swap(s->cur, s->nxt);
        s->nxt.chunk = -1;
    }
    if (s->want != (s64)c || s->cur.chunk != (s64)c) {
        s->want = c;
        s->wake.notify_one();
    }
    s->made_cv.wait(lk, [&] {
        return k >= s->sectors || (s->cur.chunk == (s64)c && (s->cur.bad || in < s->cur.made));
    });
    if (k >= s->sectors) return nullptr;
    if (s->cur.bad) {
        s->cur.chunk = -1;  // a later request starts the chunk again
        return nullptr;
    }
    return s->cur.buf + (size_t)in * s->ssize;
}

u32 src_sectors(song_src *s) {
    if (!s) return 0;
    if (!s->ahead_on) return s->sectors;
    std::lock_guard<std::mutex> lk(s->mu);
    return s->sectors;
}

void src_free(song_src *s) {
    if (!s) return;
    if (s->ahead_on) {
        {
            std::lock_guard<std::mutex> lk(s->mu);
            s->quit = true;
        }
        s->wake.notify_all();
        s->ahead.join();
    }
    if (s->file) fclose(s->file);
    mivo_free(s->cur.buf);
    mivo_free(s->nxt.buf);
    mivo_free(s->mem);
    mivo_free(s->head);
    mivo_free(s->packed);
    mivo_free(s->work);
    mivo_free(s->model);
    mivo_free(s->dec);
    mivo_free(s->buf);
    mivo_free(s->chunk_slot);
    mivo_free(s->spare);
    delete s;
}
