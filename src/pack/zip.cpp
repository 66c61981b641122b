// zip.cpp -- the ZIP reader and writer of zip.h.
// Reader invariants: every directory record is checked (bounds, name, size caps) before any file
// is decoded, so nothing is allocated for an archive whose directory claims too much; the local
// header's sizes and CRC are never used (archives written with data descriptors read); no two
// files' stored runs overlap (a run shared by many records would unpack many times its size);
// each decoded file is exactly its directory size with its directory CRC before it is handed over.
#include "pack/zip.h"

#include "pack/checksum.h"
#include "pack/deflate.h"
#include "pack/inflate.h"
#include "util/owned.h"
#include "util/slow_io.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace {

constexpr u32 SIG_LOCAL = 0x04034B50, SIG_DIR = 0x02014B50, SIG_END = 0x06054B50;
constexpr u32 SIG_ZIP64_LOCATOR = 0x07064B50;
constexpr size_t LOCAL_LEN = 30, DIR_LEN = 46, END_LEN = 22, ZIP64_LOCATOR_LEN = 20;
constexpr size_t COMMENT_MAX = 65535;
constexpr char ATTRIBUTE_FOLDER[] = "__MACOSX/";  // the top folder of a desktop archiver's attribute files
constexpr u16 DATE_1980 = 0x0021;
constexpr size_t DIR_FIRST_CAP = 4096;
// Bytes of directory records read: 65535 records with names of MIVO_ZIP_NAME_MAX bytes fit.
constexpr size_t DIR_MAX = 64u << 20;

int fail(char *err, size_t err_size, const char *path, const char *reason,
         const char *name = nullptr) {
    if (err && err_size)
        snprintf(err, err_size, "%s: %s%s%s", path, reason, name ? ": " : "", name ? name : "");
    return -1;
}

struct entry {
    std::string name;  // whole name as stored (a folder's trailing "/" removed)
    bool folder;
    u16 flags, method;
    u32 crc, csize, usize, local;
    u64 data_at;  // where the stored bytes begin (after the local header)
};

}  // namespace

bool mivo_zip_safe_name(const char *name, size_t len) {
    if (!name || len == 0 || name[0] == '/') return false;
    if (name[len - 1] == '/') len--;  // one trailing "/" marks a folder
    size_t start = 0;
    for (size_t i = 0; i <= len; i++) {
        if (i == len || name[i] == '/') {
            std::string_view part(name + start, i - start);
            if (part.empty() || part == "." || part == "..") return false;
            start = i + 1;
            continue;
        }
        u8 c = (u8)name[i];
        if (c < 32 || c == '\\' || c == ':') return false;
    }
    return true;
}

namespace {

// The archive file, read where its records point: the end record first, then the directory, then
// each entry, so a huge or sparse file costs only what its directory names.
struct zip_file {
    int fd = -1;
    u64 size = 0;
    const char *path = "";
    // Why the reading stopped when the archive itself was not at fault: the system's error of
    // the open or a read (EIO for a file that shrank meanwhile), ENOMEM, or the taker's errno.
    int stopped = 0;
    bool taker_refused = false;  // the callback answered false
    ~zip_file() {
        if (fd >= 0) close(fd);
    }
    // n bytes at `at` into out; false when they are not all there (the archive's fault when it
    // names bytes past its end, else `stopped` says why).
    bool read(u64 at, void *out, size_t n) {
        if (at > size || size - at < n) return false;
        u8 *o = (u8 *)out;
        for (size_t got = 0; got < n;) {
            ssize_t r = pread(fd, o + got, n - got, (off_t)(at + got));
            if (r < 0 && errno == EINTR) continue;
            if (r <= 0) {
                stopped = r < 0 && errno ? errno : EIO;
                return false;
            }
            got += (size_t)r;
        }
        mivo_slow_io(path, at, n);
        return true;
    }
};

// The most compressed bytes a deflated entry of n bytes can take: stored blocks add 5 bytes per
// 65535 and fixed codes an eighth; a longer run is not what any writer makes.
u64 deflated_max(u64 n) { return n + n / 8 + 1024; }


// The reader of mivo_zip_read and mivo_zip_read_only: every record checked, then each file
// decoded and handed over, or only the one named `only` (its top folder removed).
int read_archive(zip_file &file, const char *zip, const char *only, mivo_zip_put put, void *user, char *top,
                 size_t top_size, char *err, size_t err_size) {
    if (top && top_size) top[0] = 0;
    if (err && err_size) err[0] = 0;
    const char *path = zip ? zip : "";
    file.path = path;
    char why[600] = "";
    if (zip) file.fd = mivo_file_open(zip, ~(u64)0, &file.size, why, sizeof why);
    if (file.fd < 0) {
        file.stopped = zip && errno ? errno : ENOENT;
        if (why[0] && err && err_size) snprintf(err, err_size, "%s", why);
        return why[0] ? -1 : fail(err, err_size, path, "cannot be read");
    }
    const u64 size = file.size;

    // The end record: at size - 22, or further back behind a comment of up to 65535 bytes.
    if (size < END_LEN) return fail(err, err_size, path, "not a zip archive");
    const size_t tail_len = (size_t)std::min<u64>(size, END_LEN + COMMENT_MAX);
    const u64 tail_at = size - tail_len;
    std::vector<u8> tail(tail_len);
    if (!file.read(tail_at, tail.data(), tail_len)) return fail(err, err_size, path, "cannot be read");
    size_t in_tail = tail_len - END_LEN;
    while (rd32(tail.data() + in_tail) != SIG_END) {
        if (in_tail == 0) return fail(err, err_size, path, "not a zip archive");
        in_tail--;
    }
    const u8 *er = tail.data() + in_tail;
    const u64 end = tail_at + in_tail;
    u32 count = rd16(er + 10), dir_size = rd32(er + 12), dir_at = rd32(er + 16);
    // 0xFFFF entries is a real count unless a ZIP64 locator stands before the end record.
    u8 locator[4];
    bool zip64 = end >= ZIP64_LOCATOR_LEN && file.read(end - ZIP64_LOCATOR_LEN, locator, 4) &&
                 rd32(locator) == SIG_ZIP64_LOCATOR;
    if ((count == 0xFFFF && zip64) || dir_at == 0xFFFFFFFF || (u64)dir_at + dir_size > end)
        return fail(err, err_size, path, "a ZIP64 or damaged directory");
    if (count == 0) return 0;
    // The records are read from the directory's start up to the end record, at most DIR_MAX bytes.
    const size_t dir_len = (size_t)std::min<u64>(end - dir_at, DIR_MAX);
    if (dir_size > dir_len) return fail(err, err_size, path, "a directory too large");
    std::vector<u8> dir_bytes(dir_len);
    if (!file.read(dir_at, dir_bytes.data(), dir_len)) return fail(err, err_size, path, "cannot be read");
    const u8 *d = dir_bytes.data();

    // First pass: every record checked, the common top folder followed.
    std::vector<entry> entries;
    entries.reserve(count);
    size_t pos = 0;
    u64 total = 0;
    std::string common;
    bool have_common = false, common_ended = false;
    for (u32 i = 0; i < count; i++) {
        if (dir_len - pos < DIR_LEN || rd32(d + pos) != SIG_DIR)
            return fail(err, err_size, path, "a damaged directory");
        const u8 *r = d + pos;
        size_t name_len = rd16(r + 28), extra_len = rd16(r + 30), comment_len = rd16(r + 32);
        if (name_len > MIVO_ZIP_NAME_MAX || name_len > dir_len - pos - DIR_LEN)
            return fail(err, err_size, path, "a name too long");
        const char *raw = (const char *)r + DIR_LEN;
        if (memchr(raw, 0, name_len)) return fail(err, err_size, path, "a name with a zero byte");
        if (extra_len + comment_len > dir_len - pos - DIR_LEN - name_len)
            return fail(err, err_size, path, "a damaged directory");
        entry e{std::string(raw, name_len), false, rd16(r + 8), rd16(r + 10), rd32(r + 16),
                rd32(r + 20), rd32(r + 24), rd32(r + 42), 0};
        pos += DIR_LEN + name_len + extra_len + comment_len;
        // The copies of each file's attributes that one desktop's archiver puts beside the files
        // are nobody's content: they are neither handed over nor part of the top folder.
        if (e.name.compare(0, sizeof ATTRIBUTE_FOLDER - 1, ATTRIBUTE_FOLDER) == 0)
            continue;
        if (e.name.find('\\') != std::string::npos)
            return fail(err, err_size, path,
                        "an entry named with backslashes (the archiver wrote Windows paths, which zip "
                        "archives do not use: zip the folder again with another tool)",
                        e.name.c_str());
        if (!e.name.empty() && e.name.back() == '/') {
            e.folder = true;
            e.name.pop_back();
            if (!mivo_zip_safe_name(e.name.data(), e.name.size()))
                return fail(err, err_size, path, "an entry outside the archive's directory",
                            e.name.c_str());
        } else {
            if (!mivo_zip_safe_name(e.name.data(), e.name.size()))
                return fail(err, err_size, path, "an entry outside the archive's directory",
                            e.name.c_str());
            total += e.usize;
            if (e.usize > MIVO_ZIP_FILE_MAX || total > MIVO_ZIP_TOTAL_MAX)
                return fail(err, err_size, path, "too large", e.name.c_str());
            u8 local[LOCAL_LEN];
            if (!file.read(e.local, local, LOCAL_LEN) || rd32(local) != SIG_LOCAL)
                return fail(err, err_size, path, "a damaged entry", e.name.c_str());
            e.data_at = (u64)e.local + LOCAL_LEN + rd16(local + 26) + rd16(local + 28);
            if (e.data_at > size || size - e.data_at < e.csize)
                return fail(err, err_size, path, "a damaged entry", e.name.c_str());
            size_t slash = e.name.find('/');
            if (slash == std::string::npos) {
                common_ended = true;
            } else if (!common_ended) {
                std::string_view first(e.name.data(), slash);
                if (!have_common) {
                    common.assign(first);
                    have_common = true;
                } else if (first != common) {
                    common_ended = true;
                }
            }
        }
        entries.push_back(std::move(e));
    }
    // Each file's local header and stored bytes are its own: records that share a stored run
    // would write it again and again, far past what the archive's size suggests.
    std::vector<const entry *> runs;
    for (const entry &e : entries)
        if (!e.folder) runs.push_back(&e);
    std::stable_sort(runs.begin(), runs.end(), [](const entry *a, const entry *b) { return a->local < b->local; });
    for (size_t i = 1; i < runs.size(); i++)
        if (runs[i]->local < runs[i - 1]->data_at + runs[i - 1]->csize)
            return fail(err, err_size, path, "entries that overlap (one stored run named twice)",
                        runs[i]->name.c_str());
    size_t cut = 0;
    if (have_common && !common_ended) {
        cut = common.size() + 1;
        if (top && top_size) snprintf(top, top_size, "%s", common.c_str());
    }

    // Second pass: decode, check and hand over each file.
    int handed = 0;
    for (const entry &e : entries) {
        if (e.folder || (only && strcmp(e.name.c_str() + cut, only) != 0)) continue;
        const char *name = e.name.c_str();
        if (e.flags & 1) return fail(err, err_size, path, "an encrypted entry", name);
        if (e.method != 0 && e.method != 8)
            return fail(err, err_size, path, "a compression method the engine does not read", name);
        if ((e.method == 0 && e.csize != e.usize) || (e.method == 8 && e.csize > deflated_max(e.usize)))
            return fail(err, err_size, path, "a damaged entry", name);
        mivo_owned<u8> packed;
        if (!packed.alloc(e.csize ? e.csize : 1)) {
            file.stopped = ENOMEM;
            return fail(err, err_size, path, "out of memory", name);
        }
        if (!file.read(e.data_at, packed.p, e.csize)) return fail(err, err_size, path, "cannot be read", name);
        const u8 *src = packed.p;
        mivo_owned<u8> out;
        if (!out.alloc(e.usize ? e.usize : 1)) {
            file.stopped = ENOMEM;
            return fail(err, err_size, path, "out of memory", name);
        }
        if (e.method == 0) {
            memcpy(out.p, src, e.usize);
        } else {
            size_t got = 0;
            if (!mivo_inflate(src, e.csize, out.p, e.usize, &got, nullptr) || got != e.usize)
                return fail(err, err_size, path, "a damaged entry", name);
        }
        if (mivo_crc32(0, out.p, e.usize) != e.crc)
            return fail(err, err_size, path, "a damaged entry", name);
        errno = 0;
        if (!put(user, name + cut, out.p, e.usize)) {
            file.taker_refused = true;
            file.stopped = errno;
            // The system's reason when the taker's write gave one (a full disk says so).
            char because[96];
            const std::string what = std::string(name + cut) + mivo_because(errno, because, sizeof because);
            return fail(err, err_size, path, "cannot write", what.c_str());
        }
        handed++;
    }
    return handed;
}

}  // namespace

namespace {

// The reading of mivo_zip_read and mivo_zip_read_only, with errno set as zip.h says after -1.
int read_told(const char *zip, const char *only, mivo_zip_put put, void *user, char *top, size_t top_size,
              char *err, size_t err_size) {
    int n, stopped;
    bool refused, opened;
    {
        zip_file file;
        n = read_archive(file, zip, only, put, user, top, top_size, err, err_size);
        stopped = file.stopped;
        refused = file.taker_refused;
        opened = file.fd >= 0;
    }
    if (n >= 0) return n;
    // A read the system failed says so, whatever record it was reading.
    if (opened && stopped && !refused && stopped != ENOMEM && err && err_size) {
        char why[128];
        snprintf(err, err_size, "%s: cannot be read%s", zip, mivo_because(stopped, why, sizeof why));
    }
    errno = stopped || refused ? stopped : EINVAL;
    return n;
}

}  // namespace

int mivo_zip_read(const char *zip, mivo_zip_put put, void *user, char *top, size_t top_size,
                  char *err, size_t err_size) {
    return read_told(zip, nullptr, put, user, top, top_size, err, err_size);
}

int mivo_zip_read_only(const char *zip, const char *name, mivo_zip_put put, void *user, char *err,
                       size_t err_size) {
    if (!name) {
        if (err && err_size) err[0] = 0;
        errno = EINVAL;
        return -1;
    }
    return read_told(zip, name, put, user, nullptr, 0, err, err_size);
}

// ---- Writer ----------------------------------------------------------------------------------

struct mivo_zip_writer {
    FILE *f;       // the output file
    u8 *dir;       // the central directory built in memory
    size_t dir_len, dir_cap;
    u32 at;        // offset of the next local header
    u32 count;     // entries written
    bool failed;   // sticky: set by any refusal or short write
};

mivo_zip_writer *mivo_zip_create(const char *path) {
    return path ? mivo_zip_create_on(mivo_file_create(path, 0, nullptr, 0)) : nullptr;
}

mivo_zip_writer *mivo_zip_create_on(FILE *f) {
    if (!f) return nullptr;
    auto *z = (mivo_zip_writer *)mivo_calloc(1, sizeof(mivo_zip_writer));
    if (!z) {
        fclose(f);
        return nullptr;
    }
    z->f = f;
    return z;
}

namespace {

// General purpose flag bit 11: the name is UTF-8. Set on a name with a byte past ASCII, so that
// other tools do not read it in their old code page.
constexpr u16 FLAG_UTF8 = 0x0800;

u16 name_flags(const char *name, size_t n) {
    for (size_t i = 0; i < n; i++)
        if ((u8)name[i] >= 0x80) return FLAG_UTF8;
    return 0;
}

// The fields local header and directory record share from "version needed" to "name length".
void put_common(u8 *p, u16 method, u32 crc, u32 csize, u32 usize, u16 name_len, u16 flags) {
    wr16(p, 20);
    wr16(p + 2, flags);
    wr16(p + 4, method);
    wr16(p + 6, 0);
    wr16(p + 8, DATE_1980);
    wr32(p + 10, crc);
    wr32(p + 14, csize);
    wr32(p + 18, usize);
    wr16(p + 22, name_len);
}

bool refuse(mivo_zip_writer *z) {
    z->failed = true;
    return false;
}

}  // namespace

bool mivo_zip_add(mivo_zip_writer *z, const char *name, const u8 *data, size_t n) {
    if (!z) return false;
    size_t name_len = name ? strlen(name) : 0;
    if (z->failed || !mivo_zip_safe_name(name, name_len) || name_len > MIVO_ZIP_NAME_MAX ||
        n > MIVO_ZIP_FILE_MAX || z->count >= MIVO_ZIP_WRITE_ENTRIES_MAX || (n && !data))
        return refuse(z);

    mivo_owned<u8> packed;
    size_t packed_len = 0;
    u16 method = 0;
    const u8 *stored = data;
    size_t stored_len = n;
    if (n) {
        packed.p = mivo_deflate(data, n, &packed_len);
        if (!packed.p) return refuse(z);
        if (packed_len < n) {
            method = 8;
            stored = packed.p;
            stored_len = packed_len;
        }
    }
    // Offsets and the directory size are 32-bit: an entry that would take the finished archive
    // past 4 GiB is refused so the file stays readable.
    u64 finished = (u64)z->at + LOCAL_LEN + name_len + stored_len + z->dir_len + DIR_LEN +
                   name_len + END_LEN;
    if (finished > 0xFFFFFFFFu) return refuse(z);

    u32 crc = n ? mivo_crc32(0, data, n) : 0;
    u8 local[LOCAL_LEN];
    wr32(local, SIG_LOCAL);
    put_common(local + 4, method, crc, (u32)stored_len, (u32)n, (u16)name_len, name_flags(name, name_len));
    wr16(local + 28, 0);
    if (fwrite(local, 1, LOCAL_LEN, z->f) != LOCAL_LEN ||
        fwrite(name, 1, name_len, z->f) != name_len ||
        (stored_len && fwrite(stored, 1, stored_len, z->f) != stored_len))
        return refuse(z);

    size_t need = z->dir_len + DIR_LEN + name_len;
    if (need > z->dir_cap) {
        size_t cap = need * 2 < DIR_FIRST_CAP ? DIR_FIRST_CAP : need * 2;
        u8 *grown = (u8 *)mivo_realloc(z->dir, cap);
        if (!grown) return refuse(z);
        z->dir = grown;
        z->dir_cap = cap;
    }
    u8 *r = z->dir + z->dir_len;
    wr32(r, SIG_DIR);
    wr16(r + 4, 20);
    put_common(r + 6, method, crc, (u32)stored_len, (u32)n, (u16)name_len, name_flags(name, name_len));
    memset(r + 30, 0, 12);  // extra, comment, disk, internal and external attributes
    wr32(r + 42, z->at);
    memcpy(r + DIR_LEN, name, name_len);
    z->dir_len = need;
    z->count++;
    z->at += (u32)(LOCAL_LEN + name_len + stored_len);
    return true;
}

bool mivo_zip_finish(mivo_zip_writer *z) {
    if (!z) return false;
    if (z->dir_len && fwrite(z->dir, 1, z->dir_len, z->f) != z->dir_len) z->failed = true;
    u8 e[END_LEN];
    wr32(e, SIG_END);
    wr16(e + 4, 0);
    wr16(e + 6, 0);
    wr16(e + 8, (u16)z->count);
    wr16(e + 10, (u16)z->count);
    wr32(e + 12, (u32)z->dir_len);
    wr32(e + 16, z->at);
    wr16(e + 20, 0);
    if (fwrite(e, 1, END_LEN, z->f) != END_LEN) z->failed = true;
    if (fclose(z->f) != 0) z->failed = true;
    bool ok = !z->failed;
    mivo_free(z->dir);
    mivo_free(z);
    return ok;
}
