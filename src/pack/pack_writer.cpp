// pack_writer.cpp -- the pack writer: queued entries compressed in batches on a worker pool,
// identical stored bytes kept once, entries aligned, the sorted table of contents, and the
// finished file moved over the target.
//
// States: created (32 placeholder bytes in "<path>.part") -> adds and batch flushes -> finish,
// which always ends the writer. Once a write, seek or allocation fails the writer is failed:
// it accepts nothing more, and finish removes the ".part" file and reports false, leaving the
// target as it was. The target is replaced only by a complete, committed file.
//
// Threads: the writer belongs to the thread that made it; only the compression jobs of a flush
// run on the pool, each touching its own queued item. File writes stay on the calling thread.
#include "pack/pack.h"

#include "pack/pack_format.h"
#include "util/pool.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

using namespace pack_format;

namespace {

enum : u32 {
    PENDING_MAX = 1024,   // entries a batch holds
    ENTRIES_FIRST = 256,  // first capacity of the entry table
};
constexpr size_t BATCH_BYTES = ((size_t)32 << 20) - 1;  // a batch is written once it passes this

// A queued entry and, after its compression job, its stored form.
struct pending {
    char *name;     // owned copy
    u8 *data;       // owned copy of the raw bytes (at least 1 byte allocated)
    u8 *packed;     // the deflated bytes, or null
    size_t size;    // raw size
    size_t plen;    // stored size
    u32 crc;        // CRC-32 of the raw bytes
    u8 kind;        // the caller's kind
    u8 codec;       // CODEC_STORED or CODEC_DEFLATE
    bool deflate;   // the caller asked for compression
};

// What two entries must share before their bytes are compared.
struct content_key {
    u32 crc;
    u64 raw;
    u64 packed;
    u8 codec;
    bool operator==(const content_key &o) const {
        return crc == o.crc && raw == o.raw && packed == o.packed && codec == o.codec;
    }
};
struct content_hash {
    size_t operator()(const content_key &k) const {
        return std::hash<u64>()(k.raw * 0x9E3779B97F4A7C15ull ^ k.packed ^ (u64)k.crc << 32 ^ k.codec);
    }
};

void compress_job(void *ctx, int i) {
    pending &q = ((pending *)ctx)[i];
    q.codec = CODEC_STORED;
    q.plen = q.size;
    if (q.deflate && q.size > 0) {
        size_t len = 0;
        u8 *z = mivo_deflate(q.data, q.size, &len);
        if (z && len < q.size) {
            q.packed = z;
            q.codec = CODEC_DEFLATE;
            q.plen = len;
        } else {
            mivo_free(z);
        }
    }
    q.crc = mivo_crc32(0, q.data, q.size);
}

void free_pending(pending &q) {
    mivo_free(q.name);
    mivo_free(q.data);
    mivo_free(q.packed);
    q = pending{};
}

}  // namespace

struct mivo_pack_writer {
    FILE *f = nullptr;             // "<path>.part", opened for reading and writing
    std::string path;              // the target
    std::string part;              // the file being written
    entry *e = nullptr;            // entries written so far, in write order
    u32 count = 0;                 // entries in e
    u32 cap = 0;                   // capacity of e
    u64 pos = HEADER_SIZE;         // file offset of the next byte
    bool fail = false;             // a write, seek or allocation failed; stays set
    int error = 0;                 // the system's error number of that failure (ENOMEM for memory)
    pending *q = nullptr;          // the queue (PENDING_MAX items, made at the first add)
    u32 q_count = 0;               // queued items
    size_t q_bytes = 0;            // raw bytes queued
    mivo_pool *pool = nullptr;     // compression workers (made at the first add)
    std::unordered_set<std::string> names;  // every name written or queued
    // Entries holding their own copy of some stored bytes, by what they share, in write order.
    std::unordered_map<content_key, std::vector<u32>, content_hash> copies;
};

namespace {

// Marks the writer failed, keeping the system's reason of its first failure.
void set_failed(mivo_pack_writer *w, int error) {
    if (!w->fail) w->error = error ? error : EIO;
    w->fail = true;
}

bool write_all(mivo_pack_writer *w, const void *p, size_t n) {
    return n == 0 || fwrite(p, 1, n, w->f) == n;
}

// Zero bytes up to the next multiple of 8; false when the write fell short.
bool pad(mivo_pack_writer *w) {
    static const u8 zeros[ALIGN] = {};
    size_t n = (size_t)((ALIGN - w->pos % ALIGN) % ALIGN);
    if (!write_all(w, zeros, n)) return false;
    w->pos += n;
    return true;
}

bool seek(mivo_pack_writer *w, u64 offset) {
    return offset <= (u64)INT64_MAX && fseeko(w->f, (off_t)offset, SEEK_SET) == 0;
}

// Looks for an earlier entry holding exactly these stored bytes; its offset, or -1. The file
// position is back at pos afterwards (a failure to put it back fails the writer).
s64 find_copy(mivo_pack_writer *w, const content_key &key, const u8 *payload) {
    auto it = w->copies.find(key);
    if (it == w->copies.end()) return -1;
    s64 found = -1;
    std::vector<u8> back;
    bool ok = fflush(w->f) == 0;
    if (ok) {
        try {
            back.resize((size_t)key.packed);
        } catch (const std::bad_alloc &) {
            ok = false;
        }
    }
    for (size_t k = 0; ok && found < 0 && k < it->second.size(); k++) {
        const entry &c = w->e[it->second[k]];
        if (!seek(w, c.offset)) break;
        if (fread(back.data(), 1, back.size(), w->f) == back.size() && memcmp(back.data(), payload, back.size()) == 0)
            found = (s64)c.offset;
    }
    if (!seek(w, w->pos)) set_failed(w, errno);
    return found;
}

// Writes one compressed item as the next entry (or drops it once the writer has failed).
void write_item(mivo_pack_writer *w, pending &q) {
    if (!w->fail && w->count == w->cap) {
        u32 cap = w->cap ? w->cap * 2 : ENTRIES_FIRST;
        entry *grown = w->cap <= UINT32_MAX / 2 ? (entry *)mivo_realloc(w->e, (size_t)cap * sizeof(entry)) : nullptr;
        if (grown) {
            w->e = grown;
            w->cap = cap;
        } else {
            set_failed(w, ENOMEM);
        }
    }
    if (w->fail) {
        free_pending(q);
        return;
    }
    entry &e = w->e[w->count];
    e = entry{q.name, q.kind, q.codec, 0, q.plen, q.size, q.crc};
    q.name = nullptr;  // the entry owns it now
    const u8 *payload = q.codec == CODEC_DEFLATE ? q.packed : q.data;
    content_key key{q.crc, q.size, q.plen, q.codec};
    s64 shared = q.plen ? find_copy(w, key, payload) : -1;
    if (shared >= 0) {
        e.offset = (u64)shared;
    } else if (!w->fail) {
        if (!pad(w)) set_failed(w, errno);
        e.offset = w->pos;
        if (!write_all(w, payload, q.plen)) set_failed(w, errno);
        w->pos += q.plen;
        if (q.plen) {
            try {
                w->copies[key].push_back(w->count);
            } catch (const std::bad_alloc &) {
                // Sharing only saves space: a copy the index lost is simply not shared.
            }
        }
    }
    w->count++;
    free_pending(q);
}

// Compresses the queued items (on the pool when there is one) and writes them in queue order.
void flush(mivo_pack_writer *w) {
    if (w->q_count == 0) return;
    mivo_pool_run(w->pool, compress_job, w->q, (int)w->q_count);
    for (u32 i = 0; i < w->q_count; i++) write_item(w, w->q[i]);
    w->q_count = 0;
    w->q_bytes = 0;
}

// Writes the table of contents and the header; false on any failure.
bool write_table(mivo_pack_writer *w) {
    std::sort(w->e, w->e + w->count, [](const entry &a, const entry &b) { return strcmp(a.name, b.name) < 0; });
    if (!pad(w)) return false;
    header h{w->pos, 0, 0};
    u64 size = 4;
    for (u32 i = 0; i < w->count; i++) size += RECORD_FIXED + strlen(w->e[i].name);
    if (size > UINT32_MAX) {  // the header holds the table's size in 32 bits
        errno = EFBIG;
        return false;
    }
    std::vector<u8> toc;
    try {
        toc.resize((size_t)size);
    } catch (const std::bad_alloc &) {
        errno = ENOMEM;
        return false;
    }
    wr32(toc.data(), w->count);
    size_t at = 4;
    for (u32 i = 0; i < w->count; i++) {
        u16 len = (u16)strlen(w->e[i].name);
        write_record(toc.data() + at, w->e[i], len);
        at += RECORD_FIXED + len;
    }
    h.toc_size = (u32)size;
    h.toc_crc = mivo_crc32(0, toc.data(), toc.size());
    if (!write_all(w, toc.data(), toc.size())) return false;
    u8 head[HEADER_SIZE];
    write_header(head, h);
    return seek(w, 0) && write_all(w, head, HEADER_SIZE);
}

void free_writer(mivo_pack_writer *w) {
    for (u32 i = 0; i < w->q_count; i++) free_pending(w->q[i]);
    mivo_free(w->q);
    for (u32 i = 0; i < w->count; i++) mivo_free(w->e[i].name);
    mivo_free(w->e);
    mivo_pool_destroy(w->pool);
    delete w;
}

}  // namespace

mivo_pack_writer *mivo_pack_writer_create(const char *path) {
    if (!path) return nullptr;
    mivo_pack_writer *w = new (std::nothrow) mivo_pack_writer;
    if (!w) {
        errno = ENOMEM;
        return nullptr;
    }
    try {
        w->path = path;
        w->part = w->path + ".part";
    } catch (const std::bad_alloc &) {
        delete w;
        errno = ENOMEM;
        return nullptr;
    }
    w->f = mivo_file_create(w->part.c_str(), MIVO_FILE_READ, nullptr, 0);
    static const u8 placeholder[HEADER_SIZE] = {};
    if (!w->f || !write_all(w, placeholder, HEADER_SIZE)) {
        const int error = errno;
        if (w->f) {
            fclose(w->f);
            remove(w->part.c_str());
        }
        delete w;
        errno = error;
        return nullptr;
    }
    return w;
}

bool mivo_pack_writer_add(mivo_pack_writer *w, const char *name, int kind, const u8 *data, size_t size,
                          bool deflate) {
    if (!w || w->fail || !name || (!data && size)) return false;
    size_t len = strnlen(name, MAX_NAME + 1);
    if (len > MAX_NAME) return false;
    std::unordered_set<std::string>::iterator named;  // erased again when the entry is not kept
    try {
        auto [at, fresh] = w->names.insert(std::string(name, len));
        if (!fresh) return false;
        named = at;
    } catch (const std::bad_alloc &) {
        errno = ENOMEM;
        return false;
    }
    if (!w->q) {
        w->q = (pending *)mivo_calloc(PENDING_MAX, sizeof(pending));
        if (!w->q) {
            w->names.erase(named);
            errno = ENOMEM;
            return false;
        }
    }
    if (!w->pool) w->pool = mivo_pool_create(0);  // without one, compression runs here
    pending &q = w->q[w->q_count];
    q = pending{};
    q.name = (char *)mivo_alloc(len + 1);
    q.data = (u8 *)mivo_alloc(size);
    if (!q.name || !q.data) {
        free_pending(q);
        w->names.erase(named);
        errno = ENOMEM;
        return false;
    }
    memcpy(q.name, name, len + 1);
    if (size) memcpy(q.data, data, size);
    q.size = size;
    q.kind = (u8)kind;
    q.deflate = deflate;
    w->q_count++;
    w->q_bytes += size;
    if (w->q_bytes > BATCH_BYTES || w->q_count == PENDING_MAX) flush(w);
    return !w->fail;
}

bool mivo_pack_writer_finish(mivo_pack_writer *w) {
    if (!w) return false;
    flush(w);
    int error = w->error;  // the first failure's reason is the one told
    auto step = [&error](bool done) {
        if (!done && !error) error = errno ? errno : EIO;
        return done;
    };
    errno = 0;
    bool ok = !w->fail;
    if (ok && w->count > UINT32_MAX) {
        ok = false;
        error = EFBIG;
    }
    ok = ok && step(write_table(w));
    ok = step(mivo_flush_sync(w->f)) && ok;  // the bytes are on the device before the rename
    ok = step(fclose(w->f) == 0) && ok;
    ok = ok && step(mivo_replace_file(w->part.c_str(), w->path.c_str()));
    if (!ok) remove(w->part.c_str());
    free_writer(w);
    if (!ok) errno = error ? error : EIO;
    return ok;
}

int mivo_pack_writer_error(const mivo_pack_writer *w) { return w && w->fail ? w->error : 0; }

void mivo_pack_writer_abandon(mivo_pack_writer *w) {
    if (!w) return;
    fclose(w->f);
    remove(w->part.c_str());
    free_writer(w);
}
