// pack.cpp -- the pack reader: the file interface, opening and checking the table of contents,
// finding, checked reads, stored ranges and the prefetch list.
//
// Invariants:
//  1. The entry table is written only while opening; afterwards it is read-only, so finding
//     needs no lock.
//  2. The prefetch list is changed only under pre_lock, which is never held during a read or
//     an inflate; a prefetched item belongs to the pack until a get hands it over.
//  3. Every size read from the file is checked against the data's size before anything is
//     allocated for it, with arithmetic that cannot wrap.
#include "pack/pack.h"

#include "pack/pack_format.h"
#include "util/slow_io.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <new>

using namespace pack_format;

namespace {

enum {
    PREFETCH_MAX = 4096,    // items the prefetch list holds
    FILE_PATH_MAX = 512,    // bytes of the path a file interface keeps for the slow-storage simulation
};
// Raw deflate cannot expand beyond 1032 bytes per stored byte (258 bytes for two 1-bit codes),
// so a larger raw size is refused before its buffer is allocated.
constexpr u64 MAX_DEFLATE_RATIO = 1032;

// Holds a test-and-set flag as a spin lock for the guard's lifetime.
struct spin_guard {
    std::atomic_flag &flag;
    explicit spin_guard(std::atomic_flag &f) : flag(f) {
        while (flag.test_and_set(std::memory_order_acquire)) {
        }
    }
    ~spin_guard() { flag.clear(std::memory_order_release); }
};

// The user record of the file interface.
struct file_io {
    FILE *f;                    // opened for binary reading
    char path[FILE_PATH_MAX];   // the path, cut to 511 characters; names reads to the simulation
    std::atomic_flag lock;      // serialises seek and read as one unit
};

size_t file_read_at(void *user, u64 offset, void *buf, size_t n) {
    file_io *io = (file_io *)user;
    size_t got = 0;
    int e = 0;
    {
        spin_guard guard(io->lock);
        errno = 0;
        if (offset > (u64)INT64_MAX)
            e = EINVAL;
        else if (fseeko(io->f, (off_t)offset, SEEK_SET) != 0)
            e = errno ? errno : EIO;
        else if ((got = fread(buf, 1, n, io->f)) < n && ferror(io->f)) {
            e = errno ? errno : EIO;
            clearerr(io->f);
        }
    }
    mivo_slow_io(io->path, offset, got);
    errno = e;
    return got;
}

void file_close(void *user) {
    file_io *io = (file_io *)user;
    fclose(io->f);
    delete io;
}

// A prefetched entry: its index and an owned copy of its raw bytes.
struct prefetched {
    int index;
    u8 *data;
    size_t size;
};

}  // namespace

struct mivo_pack {
    mivo_io io;                       // the interface the pack was opened over (owned)
    entry *e = nullptr;               // one per record, in table order (sorted by name)
    u32 count = 0;                    // records
    char *names = nullptr;            // one block holding every entry's name
    std::atomic_flag pre_lock;        // guards pre and pre_count
    prefetched pre[PREFETCH_MAX];     // the prefetch list
    int pre_count = 0;                // items in pre
    char label[FILE_PATH_MAX] = "";   // the file's path (cut to 511 characters), or "the pack": names it in a reason
};

namespace {

// Reads n bytes at offset through the pack's interface; false, with the sentence in why (when
// given), when fewer came: the system's reason, or where the data ended.
bool read_whole(const mivo_pack *p, u64 offset, void *buf, size_t n, const char *name, const char *what, char *why,
                size_t why_size) {
    errno = 0;  // an interface that reports no reason leaves none of an earlier call
    const size_t got = p->io.read_at(p->io.user, offset, buf, n);
    if (got == n) return true;
    const int e = errno;
    char because[128];
    if (e)
        mivo_put_text(why, why_size, "%s: %s cannot be read: %s", name, what, mivo_strerror(e, because, sizeof because));
    else
        mivo_put_text(why, why_size, "%s: %s is cut short: the file holds %zu of its %zu bytes at byte %llu", name, what, got, n,
                      (unsigned long long)offset);
    return false;
}

// A checked read of entry i: the raw bytes, decoded and matching the CRC; null on any failure,
// with the sentence in why (when given).
u8 *read_entry(const mivo_pack *p, u32 i, size_t *size, char *why, size_t why_size) {
    const entry &e = p->e[i];
    const bool fits = e.offset <= p->io.size && e.packed <= p->io.size - e.offset &&
                      (e.codec == CODEC_STORED ? e.packed == e.raw : e.codec == CODEC_DEFLATE) &&
                      (e.codec != CODEC_DEFLATE || e.raw / MAX_DEFLATE_RATIO <= e.packed) && e.packed <= SIZE_MAX - 1 &&
                      e.raw <= SIZE_MAX - 1;
    if (!fits) {
        mivo_put_text(why, why_size, "%s: %s is damaged (its record does not fit the file)", p->label, e.name);
        return nullptr;
    }
    u8 *stored = (u8 *)mivo_alloc((size_t)e.packed);
    if (!stored) {
        mivo_put_text(why, why_size, "%s: no memory for %s", p->label, e.name);
        return nullptr;
    }
    if (!read_whole(p, e.offset, stored, (size_t)e.packed, p->label, e.name, why, why_size)) {
        mivo_free(stored);
        return nullptr;
    }
    u8 *raw = stored;
    if (e.codec == CODEC_DEFLATE) {
        raw = (u8 *)mivo_alloc((size_t)e.raw);
        size_t len = 0;
        bool ok = raw && mivo_inflate(stored, (size_t)e.packed, raw, (size_t)e.raw, &len, nullptr) && len == e.raw;
        mivo_free(stored);
        if (!ok) {
            if (raw)
                mivo_put_text(why, why_size, "%s: %s is damaged (its compressed bytes do not inflate)", p->label, e.name);
            else
                mivo_put_text(why, why_size, "%s: no memory for %s", p->label, e.name);
            mivo_free(raw);
            return nullptr;
        }
    }
    if (mivo_crc32(0, raw, (size_t)e.raw) != e.crc) {
        mivo_put_text(why, why_size, "%s: %s is damaged (it fails its checksum)", p->label, e.name);
        mivo_free(raw);
        return nullptr;
    }
    if (size) *size = (size_t)e.raw;
    return raw;
}

// Reads and checks the header and the table of contents into p; false on any failure, with the
// sentence naming `name` in why (when given).
bool load_table(mivo_pack *p, const char *name, char *why, size_t why_size) {
    u8 head[HEADER_SIZE];
    header h;
    if (!read_whole(p, 0, head, HEADER_SIZE, name, "the header", why, why_size)) return false;
    if (!read_header(head, &h)) {
        mivo_put_text(why, why_size, "%s: not a pack (no MIVOPAK1 header of version 1)", name);
        return false;
    }
    // The table follows the header and the data: one that overlaps the header is no pack's.
    if (h.toc_off < HEADER_SIZE || h.toc_size < 4) {
        mivo_put_text(why, why_size, "%s: a damaged pack (its header places its table of contents wrongly)", name);
        return false;
    }
    if (h.toc_off > p->io.size || h.toc_size > p->io.size - h.toc_off) {
        mivo_put_text(why, why_size, "%s: cut short at %llu bytes: its table of contents lies at byte %llu, %u bytes long", name,
                      (unsigned long long)p->io.size, (unsigned long long)h.toc_off, h.toc_size);
        return false;
    }
    u8 *toc = (u8 *)mivo_alloc(h.toc_size);
    if (!toc) {
        mivo_put_text(why, why_size, "%s: no memory for its table of contents", name);
        return false;
    }
    bool ok = read_whole(p, h.toc_off, toc, h.toc_size, name, "the table of contents", why, why_size);
    if (ok && mivo_crc32(0, toc, h.toc_size) != h.toc_crc) {
        mivo_put_text(why, why_size, "%s: a damaged pack (its table of contents fails its checksum)", name);
        ok = false;
    }
    u32 count = ok ? rd32(toc) : 0;
    const bool read = ok;  // from here a failure is the table's own
    // Every record takes at least 34 bytes: a count the table cannot hold fails here, before
    // the entry table is allocated for it.
    ok = ok && count <= (h.toc_size - 4) / RECORD_FIXED;
    if (ok) {
        p->e = (entry *)mivo_calloc(count ? count : 1, sizeof(entry));
        p->names = (char *)mivo_alloc(h.toc_size);  // names and their terminators fit the table
        if (!p->e || !p->names) {
            mivo_put_text(why, why_size, "%s: no memory for its table of contents", name);
            mivo_free(toc);
            return false;
        }
    }
    u32 at = 4, name_at = 0;
    for (u32 i = 0; ok && i < count; i++) {
        if (h.toc_size - at < 2) {
            ok = false;
            break;
        }
        u32 len = rd16(toc + at);
        if (h.toc_size - at - 2 < len + 32) {
            ok = false;
            break;
        }
        entry &e = p->e[i];
        e.name = p->names + name_at;
        memcpy(e.name, toc + at + 2, len);
        e.name[len] = '\0';
        name_at += len + 1;
        read_record_fields(toc + at + 2 + len, &e);
        at += 2 + len + 32;
    }
    mivo_free(toc);
    if (ok)
        p->count = count;
    else if (read)
        mivo_put_text(why, why_size, "%s: a damaged pack (its table of contents does not hold its %u records)", name, count);
    return ok;
}

// mivo_pack_open_io, with the sentence of a failure naming `name` in why (when given).
mivo_pack *open_io(const mivo_io *io, const char *name, char *why, size_t why_size) {
    mivo_pack *p = new (std::nothrow) mivo_pack;
    if (!p) {
        mivo_put_text(why, why_size, "%s: no memory to open it", name);
        if (io->close) io->close(io->user);
        return nullptr;
    }
    p->io = *io;
    p->pre_lock.clear();
    snprintf(p->label, sizeof p->label, "%s", name);
    if (!load_table(p, name, why, why_size)) {
        mivo_pack_close(p);
        return nullptr;
    }
    return p;
}

}  // namespace

mivo_pack *mivo_pack_open(const char *path, char *why, size_t why_size) {
    mivo_put_text(why, why_size, "%s", "");
    if (!path) return nullptr;
    char err[600];
    FILE *f = mivo_file_fopen(path, ~(u64)0, nullptr, err, sizeof err);
    if (!f) {
        // A missing file has no sentence of the opener's: the system's reason names it.
        char because[128];
        if (!err[0]) snprintf(err, sizeof err, "%s: cannot be opened: %s", path, mivo_strerror(errno, because, sizeof because));
        if (why && why_size)
            mivo_put_text(why, why_size, "%s", err);
        else
            mivo_log_at(MIVO_LOG_ERROR, "pack: %s\n", err);
        return nullptr;
    }
    off_t size = -1;
    if (fseeko(f, 0, SEEK_END) == 0) size = ftello(f);
    if (size < 0 || fseeko(f, 0, SEEK_SET) != 0) {
        char because[128];
        const int e = errno ? errno : EIO;
        mivo_put_text(why, why_size, "%s: cannot be sized: %s", path, mivo_strerror(e, because, sizeof because));
        fclose(f);
        return nullptr;
    }
    file_io *fio = new (std::nothrow) file_io;
    if (!fio) {
        mivo_put_text(why, why_size, "%s: no memory to open it", path);
        fclose(f);
        return nullptr;
    }
    fio->f = f;
    snprintf(fio->path, sizeof fio->path, "%s", path);
    fio->lock.clear();
    mivo_io io{fio, file_read_at, file_close, (u64)size};
    return open_io(&io, path, why, why_size);
}

mivo_pack *mivo_pack_open_io(const mivo_io *io) {
    if (!io || !io->read_at) return nullptr;
    return open_io(io, "the pack", nullptr, 0);
}

void mivo_pack_close(mivo_pack *p) {
    if (!p) return;
    mivo_pack_prefetch_drop(p);
    if (p->io.close) p->io.close(p->io.user);
    mivo_free(p->e);
    mivo_free(p->names);
    delete p;
}

u32 mivo_pack_count(const mivo_pack *p) { return p ? p->count : 0; }

const char *mivo_pack_name(const mivo_pack *p, u32 i) { return p && i < p->count ? p->e[i].name : nullptr; }

int mivo_pack_kind_at(const mivo_pack *p, u32 i) { return p && i < p->count ? p->e[i].kind : 0; }

u64 mivo_pack_size_at(const mivo_pack *p, u32 i) { return p && i < p->count ? p->e[i].raw : 0; }

int mivo_pack_find(const mivo_pack *p, const char *name) {
    if (!p || !name || p->count == 0) return -1;
    s64 lo = 0, hi = (s64)p->count - 1;
    while (lo <= hi) {
        s64 mid = lo + (hi - lo) / 2;
        int c = strcmp(name, p->e[mid].name);
        if (c == 0) return (int)mid;
        if (c > 0)
            lo = mid + 1;
        else
            hi = mid - 1;
    }
    return -1;
}

u8 *mivo_pack_get(mivo_pack *p, const char *name, size_t *size, char *why, size_t why_size) {
    mivo_put_text(why, why_size, "%s", "");
    int i = mivo_pack_find(p, name);
    if (i < 0) {
        if (p && name) mivo_put_text(why, why_size, "%s: no %s", p->label, name);
        return nullptr;
    }
    {
        spin_guard guard(p->pre_lock);
        for (int k = 0; k < p->pre_count; k++) {
            if (p->pre[k].index != i) continue;
            prefetched item = p->pre[k];
            p->pre[k] = p->pre[--p->pre_count];
            if (size) *size = item.size;
            return item.data;
        }
    }
    return read_entry(p, (u32)i, size, why, why_size);
}

char *mivo_pack_get_text(mivo_pack *p, const char *name, size_t *size) {
    size_t n = 0;
    u8 *data = mivo_pack_get(p, name, &n);
    if (!data) return nullptr;
    char *text = (char *)mivo_realloc(data, n + 1);
    if (!text) {
        mivo_free(data);
        return nullptr;
    }
    text[n] = '\0';
    if (size) *size = n;
    return text;
}

bool mivo_pack_stored_range(const mivo_pack *p, const char *name, u64 *offset, u64 *size) {
    int i = mivo_pack_find(p, name);
    if (i < 0) return false;
    const entry &e = p->e[i];
    if (e.codec != CODEC_STORED || e.packed != e.raw) return false;
    if (e.offset > p->io.size || e.packed > p->io.size - e.offset) return false;
    *offset = e.offset;
    *size = e.packed;
    return true;
}

size_t mivo_pack_read_at(const mivo_pack *p, u64 offset, void *buf, size_t n) {
    if (!p) return 0;
    return p->io.read_at(p->io.user, offset, buf, n);
}

void mivo_pack_read_ahead(const mivo_pack *, u64, u64) {}

int mivo_pack_prefetch(mivo_pack *p, const char *prefix) {
    if (!p || !prefix || p->count == 0) return 0;
    size_t plen = strlen(prefix);
    int read = 0;
    for (u32 i = 0; i < p->count; i++) {
        if (strncmp(p->e[i].name, prefix, plen) != 0) continue;
        bool skip = false;
        {
            spin_guard guard(p->pre_lock);
            skip = p->pre_count >= PREFETCH_MAX;
            for (int k = 0; !skip && k < p->pre_count; k++) skip = p->pre[k].index == (int)i;
        }
        if (skip) continue;
        size_t size = 0;
        u8 *data = read_entry(p, i, &size, nullptr, 0);
        if (!data) continue;
        bool kept = false;
        {
            spin_guard guard(p->pre_lock);
            if (p->pre_count < PREFETCH_MAX) {
                p->pre[p->pre_count++] = prefetched{(int)i, data, size};
                kept = true;
            }
        }
        if (!kept) mivo_free(data);
        read++;
    }
    return read;
}

void mivo_pack_prefetch_drop(mivo_pack *p) {
    if (!p) return;
    spin_guard guard(p->pre_lock);
    for (int k = 0; k < p->pre_count; k++) mivo_free(p->pre[k].data);
    p->pre_count = 0;
}
