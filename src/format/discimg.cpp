// discimg.cpp -- opening disc images (cue sheets, raw and cooked images), reading sectors and
// root files, and extracting the ISO 9660 tree into a folder.
//
// Invariants of the walk:
//  1. A directory record is used only when its whole length lies inside its sector and its
//     name inside the record; a record that does not is a malformed directory and fails the walk.
//  2. A name becomes part of an output path only after safe_name accepted it, so every path
//     written stays inside the output folder.
//  3. Each directory extent is walked at most once, at most MIVO_DISCIMG_MAX_DEPTH levels deep,
//     and the walk looks at MIVO_DISCIMG_MAX_RECORDS records at most, so no image can make it
//     loop or fan out without end.
//  4. The files written hold at most the image's own size, so no image makes an extraction fill
//     the disk: a file of several names (records sharing its sectors) is written under each,
//     every copy counted.
#include "format/discimg.h"

#include "util/files.h"
#include "util/runs.h"
#include "util/utf8.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <dirent.h>
#include <memory>
#include <string>
#include <string_view>
#include <strings.h>
#include <sys/stat.h>
#include <unordered_set>
#include <vector>

namespace {

constexpr u64 USER = MIVO_DISCIMG_USER_SECTOR;  // as a plain number, for size arithmetic

constexpr u8 SYNC[12] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};

enum : u32 {
    REC_FIXED = 33,      // bytes of a directory record before its name
    REC_EXTENT = 2,      // u32 LE: the extent's first sector
    REC_LENGTH = 10,     // u32 LE: the data length
    REC_FLAGS = 25,      // bit 1: a directory
    REC_NAME_LEN = 32,
    FLAG_DIR = 2,
    PVD_ROOT = 156,      // the root directory record inside the descriptor
    SUBMODE = 18,        // the submode byte of a raw Mode 2 sector
    SUB_FORM2 = 0x20,
};

// Allocates nothing: it also tells of memory that ran out.
void set_err(char *err, size_t n, const char *reason, std::string_view what) {
    if (err && n) snprintf(err, n, "%s%s%.*s", reason, ": ", (int)what.size(), what.data());
}

// An image file that did not open: its path and the system's reason (errno kept for the caller).
void set_open_err(char *err, size_t n, const char *path, int error) {
    if (err && n)
        snprintf(err, n, "cannot open the image: %s: %s", path,
                 mivo_file_not_regular(error) ? "not a regular file" : strerror(error ? error : EIO));
    errno = error;
}

// A recorded name as a reader shows it: cut at its first ";" (the version), a final "." dropped.
std::string_view plain_name(std::string_view n) {
    n = n.substr(0, n.find(';'));
    if (!n.empty() && n.back() == '.') n.remove_suffix(1);
    return n;
}

bool ends_with_cue(const char *p) {
    size_t n = strlen(p);
    return n >= 4 && strncasecmp(p + n - 4, ".cue", 4) == 0;
}

bool file_size(FILE *f, u64 *size) {
    if (fseeko(f, 0, SEEK_END) != 0) return false;
    off_t end = ftello(f);
    if (end < 0 || fseeko(f, 0, SEEK_SET) != 0) return false;
    *size = (u64)end;
    return true;
}

// The text after a keyword at the start of a line (spaces and tabs before it allowed), or null.
const char *after_keyword(const std::string &line, const char *kw) {
    size_t i = line.find_first_not_of(" \t");
    size_t n = strlen(kw);
    if (i == std::string::npos || line.compare(i, n, kw) != 0) return nullptr;
    if (i + n < line.size() && line[i + n] != ' ' && line[i + n] != '\t') return nullptr;
    return line.c_str() + i + n;
}

// The FILE name: between the first pair of double quotes, else the first word.
bool cue_file_name(const char *rest, std::string &out) {
    const char *q = strchr(rest, '"');
    const char *e = q ? strchr(q + 1, '"') : nullptr;
    if (q && e) {
        out.assign(q + 1, (size_t)(e - q - 1));
    } else {
        rest += strspn(rest, " \t");
        out.assign(rest, strcspn(rest, " \t\r\n"));
    }
    return !out.empty() && out.size() < MIVO_DISCIMG_CUE_NAME;
}

// Reads the sheet; on success the image's path and its layout.
bool read_cue(const char *sheet, std::string &image, u32 *ssize, u32 *offset, char *err, size_t err_n) {
    // A sheet is a few lines: a larger file (a sparse one of gigabytes, one line without an end)
    // is refused before a line of it is gathered.
    FILE *f = mivo_file_fopen(sheet, MIVO_DISCIMG_CUE_MAX, nullptr, nullptr, 0);
    if (!f) {
        set_err(err, err_n, errno == EFBIG ? "the cue sheet is larger than 64 KiB" : "cannot open the cue sheet", sheet);
        return false;
    }
    std::unique_ptr<FILE, int (*)(FILE *)> closer(f, fclose);  // closed on every way out
    std::string line, name;
    bool have_name = false, have_track = false, data_track = false;
    std::string track_line;
    for (int c = 0, first = 1; c != EOF; first = 0) {
        line.clear();
        while ((c = fgetc(f)) != EOF) {
            line += (char)c;
            if (c == '\n') break;
        }
        if (first) {
            // Some tools begin the sheet with a byte-order mark; one in UTF-16 cannot be read.
            const char *encoding = nullptr;
            line.erase(0, mivo_text_start(line.data(), line.size(), &encoding));
            if (encoding) {
                set_err(err, err_n, (std::string("the cue sheet is saved as ") + encoding + " (the engine reads plain text)").c_str(), sheet);
                return false;
            }
        }
        const char *rest;
        if (!have_name && (rest = after_keyword(line, "FILE"))) have_name = cue_file_name(rest, name);
        if (!have_track && after_keyword(line, "TRACK")) {
            have_track = true;
            track_line = line;
            if (line.find("MODE2/2352") != std::string::npos) {
                *ssize = MIVO_DISCIMG_RAW_SECTOR, *offset = 24, data_track = true;
            } else if (line.find("MODE1/2352") != std::string::npos) {
                *ssize = MIVO_DISCIMG_RAW_SECTOR, *offset = 16, data_track = true;
            } else if (line.find("MODE1/2048") != std::string::npos || line.find("MODE2/2048") != std::string::npos) {
                *ssize = MIVO_DISCIMG_USER_SECTOR, *offset = 0, data_track = true;
            }
        }
    }
    closer.reset();
    if (!have_name || !have_track) {
        set_err(err, err_n, "no FILE / TRACK in the cue sheet", sheet);
        return false;
    }
    if (!data_track) {
        set_err(err, err_n, "the first track is not a data track", track_line);
        return false;
    }
    const char *slash = strrchr(sheet, '/');
    if (name[0] == '/' || !slash)
        image = name;
    else
        image = std::string(sheet, (size_t)(slash - sheet)) + "/" + name;
    return true;
}

// Sector n whole into buf; false past the image or on a short read.
bool read_sector(mivo_discimg *d, u64 n, u8 *buf) {
    if (n >= d->sectors) return false;
    if (fseeko(d->f, (off_t)(n * d->sector_size), SEEK_SET) != 0) return false;
    return fread(buf, 1, d->sector_size, d->f) == d->sector_size;
}

// A directory record checked against the bytes left in its sector.
struct dir_record {
    u32 extent;
    u32 length;
    bool dir;
    bool self_or_parent;  // the one-byte names 0 and 1
    std::string_view name;  // in the sector read: cut at ";" with a final "." dropped
};

// The record at user[at]: 1 for a record, 0 at the end of the sector's records, -1 when the
// record or its name runs past the sector.
int parse_record(const u8 *user, u32 at, dir_record &r, u32 *len_out) {
    if (at >= MIVO_DISCIMG_USER_SECTOR) return 0;
    u32 len = user[at];
    if (len == 0) return 0;
    u32 left = MIVO_DISCIMG_USER_SECTOR - at;
    if (len < REC_FIXED || len > left) return -1;
    u32 nlen = user[at + REC_NAME_LEN];
    if (REC_FIXED + nlen > len || nlen == 0) return -1;
    const u8 *p = user + at;
    r.extent = rd32(p + REC_EXTENT);
    r.length = rd32(p + REC_LENGTH);
    r.dir = (p[REC_FLAGS] & FLAG_DIR) != 0;
    r.self_or_parent = nlen == 1 && (p[REC_FIXED] == 0 || p[REC_FIXED] == 1);
    r.name = plain_name(std::string_view((const char *)p + REC_FIXED, nlen));
    *len_out = len;
    return 1;
}

// A name that can be a path component inside the output folder.
bool safe_name(std::string_view n) {
    if (n.empty() || n == "." || n == "..") return false;
    for (char c : n)
        if (c == '/' || c == '\\' || c == '\0') return false;
    return true;
}

u32 sectors_of(u32 length) { return (u32)(((u64)length + MIVO_DISCIMG_USER_SECTOR - 1) / MIVO_DISCIMG_USER_SECTOR); }

// Finds a root file (its extent and length: the name is not kept); false when absent or the
// root cannot be read. Allocates nothing.
bool find_root_file(mivo_discimg *d, const char *name, dir_record &found) {
    if (!d || !name) return false;
    u8 sec[MIVO_DISCIMG_RAW_SECTOR];
    u32 n = sectors_of(d->root_size);
    for (u32 s = 0; s < n; s++) {
        if (!read_sector(d, (u64)d->root_lba + s, sec)) return false;
        const u8 *user = sec + d->data_offset;
        u32 at = 0, len = 0;
        dir_record r;
        int got;
        while ((got = parse_record(user, at, r, &len)) > 0) {
            at += len;
            if (!r.dir && !r.self_or_parent && r.name == name) {
                found = r;
                found.name = {};  // it lay in this sector buffer
                return true;
            }
        }
        if (got < 0) return false;
    }
    return false;
}

// One extraction's state.
struct walker {
    mivo_discimg *d;
    FILE *log;
    mivo_discimg_file_fn cb;
    void *user;
    mivo_discimg_stats *st;           // never null: the caller's or the extraction's own
    std::unordered_set<u32> visited;  // directory extents walked or being walked
    std::vector<bool> dir_read;       // per sector of the image: read as a directory's
    u32 records = 0;                  // records looked at so far
    u64 bytes = 0;                    // bytes the files written so far hold
    u64 limit = 0;                    // the most they may hold: the image's own size
    std::vector<u8> sec;              // one sector
    std::vector<u8> file_sec;         // one sector of a file being written
};

// Ends the walk: the reason goes to the log and, with its side and the system's error number,
// into the statistics. Always false.
bool fail(mivo_discimg_stats *st, FILE *log, int fault, int error, const char *fmt, ...) MIVO_PRINTF(5, 6);
bool fail(mivo_discimg_stats *st, FILE *log, int fault, int error, const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(st->reason, sizeof st->reason, fmt, ap);
    va_end(ap);
    st->fault = fault;
    st->error = error;
    fprintf(log, "discimg: %s\n", st->reason);
    return false;
}

// A sector of the image that did not come: past its end (cut short, or a record pointing
// outside it), or a read the system refused.
bool read_fault(walker &w, u64 sector, const std::string &what) {
    const int error = ferror(w.d->f) ? errno : 0;
    clearerr(w.d->f);
    if (error)
        return fail(w.st, w.log, MIVO_DISCIMG_FAULT_READ, error, "cannot read %s at sector %llu: %s", what.c_str(),
                    (unsigned long long)sector, strerror(error));
    return fail(w.st, w.log, MIVO_DISCIMG_FAULT_READ, 0, "%s runs past the image", what.c_str());
}

// A file or folder of the output that cannot be made or written, with the system's reason.
bool write_fault(walker &w, const std::string &path, int error, const char *verb = "write") {
    return fail(w.st, w.log, MIVO_DISCIMG_FAULT_WRITE, error, "cannot %s %s: %s", verb, path.c_str(),
                error ? strerror(error) : "the write fell short");
}

// Makes a folder with its parents; 0, or the system's error number.
int make_dir(const std::string &path) {
    if (path.size() >= MIVO_PATH_MAX) return ENAMETOOLONG;
    errno = 0;
    if (mivo_make_dirs(path.c_str())) return 0;
    return errno && errno != EEXIST ? errno : ENOTDIR;
}

// True when any readable sector of the file is a Form 2 sector.
bool has_form2(walker &w, const dir_record &r) {
    mivo_discimg *d = w.d;
    if (d->sector_size != MIVO_DISCIMG_RAW_SECTOR || d->data_offset != 24) return false;
    u32 n = sectors_of(r.length);
    for (u32 s = 0; s < n; s++)
        if (read_sector(d, (u64)r.extent + s, w.file_sec.data()) && (w.file_sec[SUBMODE] & SUB_FORM2)) return true;
    clearerr(d->f);
    return false;
}

bool write_file(walker &w, const dir_record &r, const std::string &out, const std::string &rel) {
    mivo_discimg *d = w.d;
    // A file's sectors must lie inside the image; only then does the bound on what all files
    // together may hold apply. Checked before the output file exists, so none is left cut short.
    u32 n = sectors_of(r.length);
    if (n > 0 && (u64)r.extent + n > d->sectors) return read_fault(w, (u64)r.extent + n - 1, rel);
    bool raw = has_form2(w, r);
    u64 bytes = raw ? (u64)n * MIVO_DISCIMG_RAW_SECTOR : r.length;
    if (bytes > w.limit - w.bytes)
        return fail(w.st, w.log, MIVO_DISCIMG_FAULT_READ, 0, "the files would hold more than the image's %llu bytes (at %s)",
                    (unsigned long long)w.limit, rel.c_str());
    w.bytes += bytes;
    FILE *f = mivo_file_create(out.c_str(), 0, nullptr, 0);
    if (!f) return write_fault(w, out, errno);
    mivo_stop_point("disc file opened");
    u64 left = r.length;
    for (u32 s = 0; s < n; s++) {
        if (!read_sector(d, (u64)r.extent + s, w.file_sec.data())) {
            read_fault(w, (u64)r.extent + s, rel);
            fclose(f);
            return false;
        }
        const u8 *p = raw ? w.file_sec.data() : w.file_sec.data() + d->data_offset;
        size_t take = raw ? (size_t)MIVO_DISCIMG_RAW_SECTOR : (size_t)std::min(left, USER);
        if (fwrite(p, 1, take, f) != take) {
            const int error = errno;
            fclose(f);
            return write_fault(w, out, error);
        }
        left -= std::min(left, USER);
        w.st->bytes += take;
    }
    if (fclose(f) != 0) return write_fault(w, out, errno);
    w.st->files++;
    if (w.cb) w.cb(w.user, rel.c_str());
    return true;
}

bool walk(walker &w, u32 lba, u32 size, int depth, const std::string &out_dir, const std::string &rel_dir);

bool take_record(walker &w, const dir_record &r, int depth, const std::string &out_dir, const std::string &rel_dir) {
    if (!safe_name(r.name)) {
        fprintf(w.log, "discimg: a name in %s/ is not a plain file name: passed over\n", rel_dir.c_str());
        return true;
    }
    if (r.name == "DUMMY.BIN") {
        w.st->skipped_locale++;
        return true;
    }
    const std::string name(r.name);
    std::string out = out_dir + "/" + name;
    std::string rel = rel_dir.empty() ? name : rel_dir + "/" + name;
    if (out.size() >= MIVO_DISCIMG_OUT_PATH || rel.size() >= MIVO_DISCIMG_REL_PATH)
        return fail(w.st, w.log, MIVO_DISCIMG_FAULT_WRITE, ENAMETOOLONG, "the path of %s is too long",
                    rel.substr(0, 200).c_str());
    if (r.dir) {
        if (const int error = make_dir(out)) return write_fault(w, out, error, "make");
        return walk(w, r.extent, r.length, depth + 1, out, rel);
    }
    if (w.d->sector_size == MIVO_DISCIMG_USER_SECTOR && (rel.compare(0, 3, "XA/") == 0 || rel.compare(0, 4, "STR/") == 0)) {
        w.st->skipped_xa++;
        fprintf(w.log,
                "discimg: %s holds Mode 2 Form 2 sectors, which a cooked (2048-byte) image has cut short: extract it "
                "from the .bin / .cue\n",
                rel.c_str());
        return true;
    }
    return write_file(w, r, out, rel);
}

bool walk(walker &w, u32 lba, u32 size, int depth, const std::string &out_dir, const std::string &rel_dir) {
    if (depth > MIVO_DISCIMG_MAX_DEPTH || size == 0) return true;
    if (!w.visited.insert(lba).second) {
        fprintf(w.log, "discimg: %s/ repeats a folder already read: passed over\n", rel_dir.c_str());
        return true;
    }
    u32 n = sectors_of(size);
    bool told = false;
    for (u32 s = 0; s < n; s++) {
        // A sector already read as part of another folder's extent is not read again: folders
        // whose extents overlap cost one read of each sector in all, not one per folder.
        u64 sector = (u64)lba + s;
        if (sector < w.dir_read.size()) {
            if (w.dir_read[sector]) {
                if (!told)
                    fprintf(w.log, "discimg: %s/ shares sectors with a folder already read: they are passed over\n",
                            rel_dir.c_str());
                told = true;
                continue;
            }
            w.dir_read[sector] = true;
        }
        if (!read_sector(w.d, sector, w.sec.data())) return read_fault(w, sector, "a directory");
        // The sector is copied: walking a sub-folder reuses the buffer.
        std::vector<u8> user(w.sec.begin() + w.d->data_offset, w.sec.begin() + w.d->data_offset + MIVO_DISCIMG_USER_SECTOR);
        u32 at = 0, len = 0;
        dir_record r;
        int got;
        while ((got = parse_record(user.data(), at, r, &len)) > 0) {
            at += len;
            if (++w.records > MIVO_DISCIMG_MAX_RECORDS)
                return fail(w.st, w.log, MIVO_DISCIMG_FAULT_READ, 0, "more than %d directory records",
                            (int)MIVO_DISCIMG_MAX_RECORDS);
            if (r.self_or_parent) continue;
            if (!take_record(w, r, depth, out_dir, rel_dir)) return false;
        }
        if (got < 0)
            return fail(w.st, w.log, MIVO_DISCIMG_FAULT_READ, 0, "a directory record of %s/ runs past its sector",
                        rel_dir.c_str());
    }
    return true;
}

// Whether two names are one name of the disc (as discimg.h says).
bool same_name(std::string_view a, std::string_view b) {
    a = plain_name(a), b = plain_name(b);
    return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// Appends to the folder path out[0..at) the entry of that folder whose name is `name` of the
// disc ("/" and the entry's own spelling); false when there is none or it does not fit n bytes.
bool find_component(char *out, size_t at, size_t n, std::string_view name) {
    DIR *dir = opendir(out);
    if (!dir) return false;
    bool found = false;
    while (struct dirent *e = readdir(dir)) {
        if (strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0 || !same_name(e->d_name, name)) continue;
        const size_t len = strlen(e->d_name);
        found = at + 1 + len < n;
        if (found) {
            out[at] = '/';
            memcpy(out + at + 1, e->d_name, len + 1);
        }
        break;
    }
    closedir(dir);
    return found;
}

}  // namespace

FILE *mivo_discimg_fopen(const char *path) { return mivo_file_fopen(path, ~(u64)0, nullptr, nullptr, 0); }

namespace {

mivo_discimg *open_image(const char *image, char *err, size_t err_size) {
    if (!image) {
        set_open_err(err, err_size, "(none)", ENOENT);
        return nullptr;
    }
    u32 ssize = 0, offset = 0;
    // Only a cue sheet's image takes memory: a plain image opens with none to run out of.
    std::string named;
    const bool cue = ends_with_cue(image);
    if (cue && !read_cue(image, named, &ssize, &offset, err, err_size)) return nullptr;
    const char *path = cue ? named.c_str() : image;
    FILE *f = mivo_discimg_fopen(path);
    u64 size = 0;
    if (!f || !file_size(f, &size)) {
        const int error = errno;
        if (f) fclose(f);
        set_open_err(err, err_size, path, error);
        return nullptr;
    }
    if (!cue) {
        // Raw sectors announce themselves: a raw image cut short (a download not finished) is
        // still one, whose files past its end fail by name when extracted.
        u8 head[16];
        if (size >= MIVO_DISCIMG_RAW_SECTOR && fread(head, 1, 16, f) == 16 && memcmp(head, SYNC, sizeof SYNC) == 0) {
            ssize = MIVO_DISCIMG_RAW_SECTOR;
            offset = head[15] == 1 ? 16 : 24;
        } else if (size % MIVO_DISCIMG_USER_SECTOR == 0) {
            ssize = MIVO_DISCIMG_USER_SECTOR;
            offset = 0;
        } else {
            fclose(f);
            set_err(err, err_size, "neither 2352- nor 2048-byte sectors", path);
            return nullptr;
        }
    }
    mivo_discimg *d = (mivo_discimg *)mivo_calloc(1, sizeof(mivo_discimg));
    if (!d) {
        fclose(f);
        set_err(err, err_size, "cannot open the image", path);
        return nullptr;
    }
    *d = mivo_discimg{f, ssize, offset, size / ssize, 0, 0};
    u8 sec[MIVO_DISCIMG_RAW_SECTOR];
    const u8 *pvd = sec + offset;
    if (!read_sector(d, MIVO_DISCIMG_PVD_LBA, sec) || pvd[0] != 1 || memcmp(pvd + 1, "CD001", 5) != 0) {
        mivo_discimg_close(d);
        set_err(err, err_size, "no ISO 9660 primary volume descriptor at sector 16", path);
        return nullptr;
    }
    d->root_lba = rd32(pvd + PVD_ROOT + REC_EXTENT);
    d->root_size = rd32(pvd + PVD_ROOT + REC_LENGTH);
    return d;
}

}  // namespace

mivo_discimg *mivo_discimg_open(const char *image, char *err, size_t err_size) {
    if (err && err_size) err[0] = 0;
    try {
        return open_image(image, err, err_size);
    } catch (const std::bad_alloc &) {
        set_err(err, err_size, "memory ran out", image ? image : "(none)");
        errno = ENOMEM;
        return nullptr;
    }
}

void mivo_discimg_close(mivo_discimg *d) {
    if (!d) return;
    if (d->f) fclose(d->f);
    mivo_free(d);
}

bool mivo_discimg_is_raw(const mivo_discimg *d) { return d && d->sector_size == MIVO_DISCIMG_RAW_SECTOR; }

bool mivo_discimg_has_root_file(mivo_discimg *d, const char *name) {
    dir_record r;
    return find_root_file(d, name, r);
}

size_t mivo_discimg_read_root_file(mivo_discimg *d, const char *name, u8 *buf, size_t cap) {
    dir_record r;
    if (!buf || !find_root_file(d, name, r)) return 0;
    size_t want = r.length < cap ? r.length : cap;
    u8 sec[MIVO_DISCIMG_RAW_SECTOR];
    size_t got = 0;
    for (u64 s = r.extent; got < want; s++) {
        if (!read_sector(d, s, sec)) return 0;
        size_t take = (size_t)std::min<u64>(want - got, USER);
        memcpy(buf + got, sec + d->data_offset, take);
        got += take;
    }
    return got;
}

bool mivo_discimg_extract(mivo_discimg *d, const char *out_dir, FILE *log, mivo_discimg_file_fn cb, void *user,
                          mivo_discimg_stats *stats) {
    mivo_discimg_stats own{};
    mivo_discimg_stats *st = stats ? stats : &own;
    *st = mivo_discimg_stats{};
    if (!d || !out_dir) return false;
    if (!log) log = stderr;
    try {
        std::string root = out_dir;
        while (root.size() > 1 && root.back() == '/') root.pop_back();
        if (const int error = make_dir(root))
            return fail(st, log, MIVO_DISCIMG_FAULT_WRITE, error, "cannot make %s: %s", out_dir, strerror(error));
        walker w{d, log, cb, user, st, {}, std::vector<bool>(d->sectors), 0, 0, d->sectors * d->sector_size,
                 std::vector<u8>(d->sector_size), std::vector<u8>(d->sector_size)};
        return walk(w, d->root_lba, d->root_size, 0, root, "");
    } catch (const std::bad_alloc &) {
        return fail(st, log, MIVO_DISCIMG_FAULT_MEMORY, ENOMEM, "memory ran out");
    }
}

bool mivo_discimg_name_of(const char *name, char *out, size_t n) {
    if (!name || !out || !n) return false;
    const std::string_view plain = plain_name(name);
    if (plain.size() >= n) {
        out[0] = 0;
        return false;
    }
    for (size_t i = 0; i < plain.size(); i++) out[i] = (char)toupper((unsigned char)plain[i]);
    out[plain.size()] = 0;
    return true;
}

bool mivo_discimg_find(const char *root, const char *rel, char *out, size_t n) {
    if (!root || !rel || !out || !n) return false;
    // Allocates nothing: every read of a disc folder comes through here.
    int len = snprintf(out, n, "%s/%s", root, rel);
    struct stat st;
    if (len >= 0 && (size_t)len < n && stat(out, &st) == 0) return true;
    // Spelled otherwise: each component that is not there as it is, looked for by name.
    len = snprintf(out, n, "%s", root);
    if (len < 0 || (size_t)len >= n) {
        out[0] = 0;
        return false;
    }
    size_t at = (size_t)len;
    for (std::string_view left = rel; !left.empty();) {
        const size_t slash = left.find('/');
        const std::string_view part = left.substr(0, slash);
        left = slash == std::string_view::npos ? std::string_view() : left.substr(slash + 1);
        if (part.empty()) continue;
        if (at + 1 + part.size() >= n) {
            out[0] = 0;
            return false;
        }
        out[at] = '/';
        memcpy(out + at + 1, part.data(), part.size());
        out[at + 1 + part.size()] = 0;
        if (stat(out, &st) != 0) {
            out[at] = 0;
            if (!find_component(out, at, n, part)) {
                out[0] = 0;
                return false;
            }
        }
        at = strlen(out);
    }
    return true;
}
