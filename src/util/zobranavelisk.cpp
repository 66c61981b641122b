// zobranavelisk.cpp -- allocation, FNV-1a, whole-file reads, durable writes and text helpers.
//
// A durable write never leaves its target half-written: the new contents go to "<path>.tmp",
// are flushed and committed to the device, and only then renamed over the target; the
// directory is committed after the rename so that the new name survives a crash. A path that
// is a symbolic link is written through to the link's target (the link stays a link), and the
// new file takes the old one's permission bits.
#include "util/zobranavelisk.h"

#include "util/slow_io.h"

#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

void *mivo_alloc(size_t n) { return malloc(n ? n : 1); }

void *mivo_calloc(size_t n, size_t size) { return calloc(n ? n : 1, size ? size : 1); }

void *mivo_realloc(void *p, size_t n) { return realloc(p, n ? n : 1); }

void mivo_free(void *p) { free(p); }

void mivo_heap_setup(void) {}

void mivo_heap_trim(void) {}

u32 mivo_fnv(u32 h, const void *p, size_t n) {
    if (!p) return h;
    const u8 *b = (const u8 *)p;
    for (size_t i = 0; i < n; i++) h = (h ^ b[i]) * 16777619u;
    return h;
}

namespace {

struct file_closer {
    FILE *f;
    ~file_closer() {
        if (f) fclose(f);
    }
};

// Commits the directory that holds path, so that a rename into it is durable. Some file
// systems cannot sync a directory; the rename itself has already succeeded then.
void sync_parent_dir(const char *path) {
    const char *slash = strrchr(path, '/');
    std::string dir = slash ? std::string(path, slash == path ? 1 : (size_t)(slash - path)) : ".";
    int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    fsync(fd);
    close(fd);
}

// The file a write to `path` lands in: a symbolic link's final target (relative targets taken
// from the link's folder, at most 40 links followed, a dangling one included), else path.
std::string write_target(const char *path) {
    std::string p = path;
    for (int hops = 0; hops < 40; hops++) {
        struct stat st;
        if (lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) break;
        char link[PATH_MAX];
        ssize_t n = readlink(p.c_str(), link, sizeof link);
        if (n <= 0 || (size_t)n >= sizeof link) break;
        size_t slash = p.rfind('/');
        if (link[0] == '/' || slash == std::string::npos)
            p.assign(link, (size_t)n);
        else
            p = p.substr(0, slash + 1).append(link, (size_t)n);
    }
    return p;
}

}  // namespace

bool blob_read_file_max(blob *out, const char *path, u64 max, char *err, size_t err_size) {
    if (err && err_size) err[0] = 0;
    if (!out || !path) return false;
    u64 size64 = 0;
    file_closer file{mivo_file_fopen(path, max < SIZE_MAX ? max : SIZE_MAX - 1, &size64, err, err_size)};
    if (!file.f) return false;
    size_t size = (size_t)size64;
    u8 *data = (u8 *)mivo_alloc(size + 1);
    size_t got = data ? fread(data, 1, size, file.f) : 0;
    if (data) mivo_slow_io(path, 0, got);
    if (!data || got != size || ferror(file.f)) {
        mivo_free(data);
        if (err && err_size) snprintf(err, err_size, "%s: cannot be read whole", path);
        return false;
    }
    data[size] = 0;
    out->data = data;
    out->size = size;
    return true;
}

bool blob_read_file(blob *out, const char *path) {
    return blob_read_file_max(out, path, MIVO_FILE_READ_MAX, nullptr, 0);
}

void blob_free(blob *b) {
    if (!b) return;
    mivo_free(b->data);
    b->data = nullptr;
    b->size = 0;
}

bool mivo_flush_sync(FILE *f) {
    if (!f || fflush(f) != 0) return false;
    return fsync(fileno(f)) == 0;
}

namespace {

// The replacement of a link whose target lies on another file system, where no rename
// reaches: the bytes are copied into "<target>.tmp" beside the target, committed, and renamed
// over it there.
bool copy_over(const char *from, const std::string &target) {
    file_closer in{mivo_file_fopen(from, ~(u64)0, nullptr, nullptr, 0)};
    char part[PATH_MAX + 8];
    FILE *out = in.f ? mivo_atomic_open(target.c_str(), part, sizeof part, "wb") : nullptr;
    if (!out) return false;
    char buf[65536];
    bool ok = true;
    size_t n;
    while (ok && (n = fread(buf, 1, sizeof buf, in.f)) > 0) ok = fwrite(buf, 1, n, out) == n;
    ok = ok && !ferror(in.f) && mivo_flush_sync(out);
    if (fclose(out) != 0) ok = false;
    if (ok && rename(part, target.c_str()) == 0) {
        sync_parent_dir(target.c_str());
        return true;
    }
    remove(part);
    return false;
}

}  // namespace

bool mivo_replace_file(const char *tmp, const char *path) {
    if (!tmp || !path) return false;
    // Every durable write lands where a link leads, so a linked file stays linked.
    std::string target = write_target(path);
    if (rename(tmp, target.c_str()) == 0) {
        sync_parent_dir(target.c_str());
        return true;
    }
    if (errno != EXDEV || !copy_over(tmp, target)) return false;
    remove(tmp);
    return true;
}

FILE *mivo_atomic_open(const char *path, char *tmp, size_t n, const char *mode) {
    if (!path || !tmp || n == 0 || !mode) return nullptr;
    std::string target = write_target(path);
    int len = snprintf(tmp, n, "%s.tmp", target.c_str());
    if (len < 0 || (size_t)len >= n) return nullptr;
    // The temporary name is ours: a link left there (or planted) is removed, not written through.
    if (unlink(tmp) != 0 && errno != ENOENT) return nullptr;
    int fd = open(tmp, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    FILE *f = fd >= 0 ? fdopen(fd, mode) : nullptr;
    if (fd >= 0 && !f) {
        close(fd);
        remove(tmp);
    }
    // The replacement keeps the old file's permissions (a private file stays private) before
    // anything is written into it.
    struct stat st;
    if (f && stat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
        fchmod(fileno(f), st.st_mode & 07777) != 0) {
        fclose(f);
        remove(tmp);
        return nullptr;
    }
    return f;
}

bool mivo_atomic_close(FILE *f, const char *tmp, const char *path, bool ok) {
    if (!f) return false;
    if (ferror(f) || !mivo_flush_sync(f)) {
        fclose(f);
        remove(tmp);
        return false;
    }
    if (fclose(f) != 0) ok = false;
    if (ok && mivo_replace_file(tmp, path)) return true;
    remove(tmp);
    return false;
}

namespace {

// Whether the file at path (its target, for a link; st its stat) is one `ours` accepts: a regular
// file of at most 64 KiB, shown whole.
bool accepted(const char *path, const struct stat &target, bool (*ours)(const u8 *data, size_t size, const void *ctx),
              const void *ctx) {
    enum { READ_MAX = 1 << 16 };  // bytes of a file looked at
    blob b{};
    bool kept = S_ISREG(target.st_mode) && target.st_size <= READ_MAX &&
                blob_read_file_max(&b, path, READ_MAX, nullptr, 0) && ours(b.data, b.size, ctx);
    blob_free(&b);
    return kept;
}

}  // namespace

bool mivo_foreign_file(const char *path, bool (*ours)(const u8 *data, size_t size, const void *ctx), const void *ctx,
                       const char *what) {
    struct stat st;
    if (!path || !ours || lstat(path, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size == 0) return false;
    if (accepted(path, st, ours, ctx)) return false;
    mivo_log_at(MIVO_LOG_WARNING, "%s is a file that is not %s: it is left as it is, and not written\n", path,
                what ? what : "ours");
    return true;
}

bool mivo_release_foreign_link(const char *path, bool (*ours)(const u8 *data, size_t size, const void *ctx),
                               const void *ctx, const char *what) {
    struct stat st, target;
    if (!path || !ours || lstat(path, &st) != 0 || !S_ISLNK(st.st_mode)) return true;
    if (stat(path, &target) != 0 && errno == ENOENT) return true;  // a link to a file not yet there
    if (accepted(path, target, ours, ctx)) return true;
    char why[128];
    if (unlink(path) != 0) {
        mivo_log_at(MIVO_LOG_ERROR, "%s links to a file that is not %s, and the link cannot be removed: %s\n", path,
                    what ? what : "ours", mivo_strerror(errno, why, sizeof why));
        return false;
    }
    mivo_log_at(MIVO_LOG_WARNING,
                "%s linked to a file that is not %s; the link is replaced by a file of its own, the linked file "
                "left as it was\n",
                path, what ? what : "ours");
    return true;
}

char *mivo_strerror(int err, char *buf, size_t n) {
    if (!buf || n == 0) return buf;
    const char *text = strerrordesc_np(err);
    if (text)
        snprintf(buf, n, "%s", text);
    else
        snprintf(buf, n, "error %d", err);
    return buf;
}

bool mivo_fmt(char *out, size_t n, const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    int len = vsnprintf(out, n, fmt, ap);
    va_end(ap);
    return len >= 0 && (size_t)len < n;
}

void mivo_put_text(char *out, size_t n, const char *fmt, ...) {
    if (!out || !n) return;
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(out, n, fmt, ap);
    va_end(ap);
}

char *mivo_strtok(char *s, const char *delim, char **save) {
    if (!save || !delim) return nullptr;
    if (!s) {
        s = *save;
        if (!s) return nullptr;
    }
    s += strspn(s, delim);
    if (*s == '\0') {
        *save = nullptr;
        return nullptr;
    }
    char *end = s + strcspn(s, delim);
    if (*end) {
        *end = '\0';
        *save = end + 1;
    } else {
        *save = end;
    }
    return s;
}

// ---- Directories and plain writes ----------------------------------------------------------

namespace {

bool is_separator(char c) { return c == '/' || c == '\\'; }

bool is_dir(const char *path) {
    struct stat st;
    return stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

bool mivo_path_inside_real(const char *folder, const char *path) {
    if (!folder || !path) return false;
    char real_folder[PATH_MAX], real_path[PATH_MAX];
    if (!realpath(folder, real_folder) || !realpath(path, real_path)) return false;
    size_t n = strlen(real_folder);
    if (n == 1) return real_path[0] == '/';  // the root folder holds everything
    return strncmp(real_path, real_folder, n) == 0 && (real_path[n] == '/' || real_path[n] == 0);
}

bool mivo_path_leads_out(const char *folder, const char *path) {
    struct stat st;
    return path && lstat(path, &st) == 0 && !mivo_path_inside_real(folder, path);
}

bool mivo_make_dirs(const char *path) {
    if (!path || !*path) return false;
    size_t len = strlen(path);
    if (len >= MIVO_PATH_MAX) return false;  // a cut path would name another directory
    char buf[MIVO_PATH_MAX];
    memcpy(buf, path, len + 1);
    while (len > 1 && is_separator(buf[len - 1])) buf[--len] = '\0';
    for (size_t i = 1; i < len; i++) {
        if (!is_separator(buf[i])) continue;
        buf[i] = '\0';
        mkdir(buf, 0777);  // an existing directory is fine; only the end state counts
        buf[i] = '/';
    }
    mkdir(buf, 0777);
    return is_dir(buf);
}

bool mivo_write_file(const char *path, const void *data, size_t n, bool make_parents) {
    if (!path || (!data && n)) return false;
    if (make_parents) {
        const char *cut = nullptr;
        for (const char *c = path; *c; c++)
            if (is_separator(*c)) cut = c;
        if (cut && cut != path && !mivo_make_dirs(std::string(path, (size_t)(cut - path)).c_str())) return false;
    }
    char note[MIVO_PATH_MAX + 200];
    FILE *f = mivo_file_create(path, 0, note, sizeof note);
    if (!f) return false;
    if (note[0]) mivo_log_at(MIVO_LOG_WARNING, "%s\n", note);
    bool ok = n == 0 || fwrite(data, 1, n, f) == n;
    return fclose(f) == 0 && ok;
}
