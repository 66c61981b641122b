// zobranavelisk.cpp -- allocation, FNV-1a, whole-file reads, durable writes and text helpers.
//
// A durable write never leaves its target half-written: the new contents go to a temporary of
// the writer's own beside the target ("<name>.XXXXXX.tmp", made exclusively), are flushed and
// committed to the device, and only then renamed over the target; the directory is committed
// after the rename so that the new name survives a crash. Two writers of one file (two runs of
// the program) never share a temporary: the last rename wins, whole. A path that is a symbolic
// link is written through to the link's target (the link stays a link), and the new file takes
// the old one's permission bits.
#include "util/zobranavelisk.h"

#include "util/slow_io.h"
#include "util/stop_points.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <time.h>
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
        // A short read without an error is a file that shrank meanwhile: it is there, unread.
        const int e = !data ? ENOMEM : ferror(file.f) && errno ? errno : EIO;
        mivo_free(data);
        if (err && err_size) snprintf(err, err_size, "%s: cannot be read whole", path);
        errno = e;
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

namespace {

constexpr size_t NAME_BYTES = 255;     // the longest name of one folder entry
constexpr char TMP_TAIL[] = ".tmp";    // a temporary's name ends so
constexpr size_t TMP_MARK = 6;         // the characters that make a temporary's name its own
constexpr size_t TMP_ADDED = 1 + TMP_MARK + sizeof TMP_TAIL - 1;  // ".XXXXXX.tmp"
constexpr int TMP_TRIES = 64;          // names tried before the folder is taken as full of them
const char MARK_LETTERS[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

// The bytes of `name` a temporary's name begins with: all of it, or a cut at a character's start
// that leaves room for ".XXXXXX.tmp" in one folder entry (a legal name of 255 bytes still gets a
// temporary).
size_t kept_of_name(const char *name, size_t len) {
    if (len + TMP_ADDED <= NAME_BYTES) return len;
    size_t keep = NAME_BYTES - TMP_ADDED;
    while (keep > 0 && ((u8)name[keep] & 0xC0) == 0x80) keep--;
    return keep;
}

// Six letters of a new temporary's name: a mix of the process, a count and the clock, so that
// two writers (threads or runs) rarely meet; the exclusive open settles the rare meeting.
void new_mark(char *out) {
    static std::atomic<u64> made{0};  // process-wide by design: it only spreads the names
    struct timespec ts {};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    u64 x = ((u64)getpid() << 32) ^ (made.fetch_add(1) * 0x9E3779B97F4A7C15ull) ^ (u64)ts.tv_nsec ^
            ((u64)ts.tv_sec << 20);
    x ^= x >> 30, x *= 0xBF58476D1CE4E5B9ull, x ^= x >> 27, x *= 0x94D049BB133111EBull, x ^= x >> 31;
    for (size_t i = 0; i < TMP_MARK; i++, x /= sizeof MARK_LETTERS - 1) out[i] = MARK_LETTERS[x % (sizeof MARK_LETTERS - 1)];
}

}  // namespace

FILE *mivo_atomic_open(const char *path, char *tmp, size_t n, const char *mode) {
    if (!path || !tmp || n == 0 || !mode) return nullptr;
    if (const int e = mivo_file_fault(MIVO_FILE_CALL_WRITE, path)) {
        errno = e;
        return nullptr;
    }
    std::string target = write_target(path);
    const size_t slash = target.rfind('/');
    const size_t at = slash == std::string::npos ? 0 : slash + 1;
    const size_t keep = at + kept_of_name(target.c_str() + at, target.size() - at);
    if (keep + TMP_ADDED >= n) {
        errno = ENAMETOOLONG;
        return nullptr;
    }
    memcpy(tmp, target.c_str(), keep);
    tmp[keep] = '.';
    memcpy(tmp + keep + 1 + TMP_MARK, TMP_TAIL, sizeof TMP_TAIL);
    // The name is this writer's alone: made new (never through a link), another name tried when
    // one is taken.
    int fd = -1;
    for (int tries = 0; fd < 0 && tries < TMP_TRIES; tries++) {
        new_mark(tmp + keep + 1);
        fd = open(tmp, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) return nullptr;
    FILE *f = fdopen(fd, mode);
    if (!f) {
        const int e = errno;
        close(fd);
        remove(tmp);
        errno = e;
        return nullptr;
    }
    // The replacement keeps the old file's permissions (a private file stays private) before
    // anything is written into it.
    struct stat st;
    if (stat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode) && fchmod(fileno(f), st.st_mode & 07777) != 0) {
        const int e = errno;
        fclose(f);
        remove(tmp);
        errno = e;
        return nullptr;
    }
    return f;
}

bool mivo_make_own_folder(char *path) {
    const size_t len = path ? strlen(path) : 0;
    if (len < TMP_MARK || strcmp(path + len - TMP_MARK, "XXXXXX") != 0) {
        errno = EINVAL;
        return false;
    }
    for (int tries = 0; tries < TMP_TRIES; tries++) {
        new_mark(path + len - TMP_MARK);
        if (mkdir(path, 0777) == 0) return true;
        if (errno != EEXIST) break;
    }
    return false;
}

bool mivo_write_file_durable(const char *path, const void *data, size_t n) {
    if (!path || (!data && n)) {
        errno = EINVAL;
        return false;
    }
    char tmp[PATH_MAX + MIVO_ATOMIC_TMP_EXTRA];
    FILE *f = mivo_atomic_open(path, tmp, sizeof tmp, "wb");
    return f && mivo_atomic_close(f, tmp, path, n == 0 || fwrite(data, 1, n, f) == n);
}

size_t mivo_atomic_temporary(const char *entry) {
    const size_t len = entry ? strlen(entry) : 0;
    if (len <= TMP_ADDED || strcmp(entry + len - (sizeof TMP_TAIL - 1), TMP_TAIL) != 0) return 0;
    const size_t keep = len - TMP_ADDED;
    if (entry[keep] != '.') return 0;
    for (size_t i = 0; i < TMP_MARK; i++)
        if (!strchr(MARK_LETTERS, entry[keep + 1 + i])) return 0;
    return keep;
}

bool mivo_atomic_temporary_of(const char *entry, const char *name) {
    if (!name) return false;
    const size_t keep = mivo_atomic_temporary(entry);
    return keep && keep == kept_of_name(name, strlen(name)) && memcmp(entry, name, keep) == 0;
}

int mivo_atomic_clear(const char *dir, const char *const *names, size_t count) {
    if (!dir || !*dir || !names) return 0;
    DIR *d = opendir(dir);
    if (!d) return 0;
    std::string folder = dir;
    if (folder.back() != '/') folder += '/';
    int removed = 0;
    while (dirent *e = readdir(d)) {
        for (size_t i = 0; i < count; i++) {
            if (!mivo_atomic_temporary_of(e->d_name, names[i])) continue;
            removed += unlink((folder + e->d_name).c_str()) == 0;
            break;
        }
    }
    closedir(d);
    return removed;
}

bool mivo_atomic_close(FILE *f, const char *tmp, const char *path, bool ok) {
    if (!f) return false;
    // The first failure's reason is what the caller is told (errno), not a later step's.
    int why = mivo_file_fault(MIVO_FILE_CALL_SYNC, path);
    if (why || ferror(f) || !mivo_flush_sync(f)) {
        why = why ? why : errno ? errno : EIO;
        fclose(f);
        remove(tmp);
        errno = why;
        return false;
    }
    if (fclose(f) != 0) ok = false, why = errno;
    mivo_stop_point("durable write");
    if (ok && mivo_replace_file(tmp, path)) return true;
    if (ok) why = errno;
    remove(tmp);
    errno = why;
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
    errno = 0;  // a refusal of ours, not the system's: a caller's message names no system reason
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

char *mivo_because(int err, char *buf, size_t n) {
    if (!buf || n == 0) return buf;
    buf[0] = 0;
    if (err == 0 || n < 3) return buf;
    memcpy(buf, ": ", 3);
    mivo_strerror(err, buf + 2, n - 2);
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
    if (!path || !*path) {
        errno = EINVAL;
        return false;
    }
    size_t len = strlen(path);
    if (len >= MIVO_PATH_MAX) {  // a cut path would name another directory
        errno = ENAMETOOLONG;
        return false;
    }
    char buf[MIVO_PATH_MAX];
    memcpy(buf, path, len + 1);
    while (len > 1 && is_separator(buf[len - 1])) buf[--len] = '\0';
    // An existing directory is fine; only the end state counts. The first refusal that was not
    // "it exists" is the reason told when the end state is not a directory.
    int why = 0;
    for (size_t i = 1; i <= len; i++) {
        if (i < len && !is_separator(buf[i])) continue;
        const char kept = buf[i];
        buf[i] = '\0';
        if (mkdir(buf, 0777) != 0 && errno != EEXIST && !why) why = errno;
        buf[i] = kept == '\0' ? '\0' : '/';
    }
    if (is_dir(buf)) return true;
    struct stat st;
    errno = why ? why : stat(buf, &st) == 0 ? ENOTDIR : ENOENT;
    return false;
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
    // The first failure's reason stays in errno for the caller's message.
    bool ok = n == 0 || fwrite(data, 1, n, f) == n;
    const int why = ok ? 0 : errno;
    const bool closed = fclose(f) == 0;
    if (!ok) errno = why;
    return closed && ok;
}
