// files.cpp -- the one open of files from outside and of files written beside the user's: never
// waiting on a pipe or a device, a regular file only, within the size its kind may hold, and no
// write through a link at one of the engine's own names.
#include "util/files.h"

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The system's text for an error number (the runtime's own helper lies above this file).
const char *error_text(int e, char *buf, size_t n) {
    const char *text = strerrordesc_np(e);
    if (text)
        snprintf(buf, n, "%s", text);
    else
        snprintf(buf, n, "error %d", e);
    return buf;
}

void set_err(char *err, size_t err_size, const char *fmt, ...) __attribute__((format(printf, 3, 4)));
void set_err(char *err, size_t err_size, const char *fmt, ...) {
    if (!err || !err_size) return;
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(err, err_size, fmt, ap);
    va_end(ap);
}

// A size as a reader states its cap: whole KiB, MiB or GiB when it is one, else bytes.
std::string size_text(u64 n) {
    const char *unit[] = {"bytes", "KiB", "MiB", "GiB"};
    int u = 0;
    while (u < 3 && n >= 1024 && n % 1024 == 0) n /= 1024, u++;
    return std::to_string(n) + " " + unit[u];
}

// The failed open's sentence; a file that does not exist leaves err empty.
void open_failed(const char *path, int e, char *err, size_t err_size) {
    if (e == ENOENT || e == ENOTDIR) return;
    char why[128];
    set_err(err, err_size, "%s: cannot be opened: %s", path, error_text(e, why, sizeof why));
}

// The checks every open of ours ends with: a regular file (anything else is named), then the
// descriptor made blocking again. False with the sentence in err; the caller closes fd.
bool take_regular(int fd, const char *path, struct stat *st, char *err, size_t err_size) {
    if (fstat(fd, st) != 0) {
        char why[128];
        set_err(err, err_size, "%s: cannot be examined: %s", path, error_text(errno, why, sizeof why));
        return false;
    }
    if (!S_ISREG(st->st_mode)) {
        const char *kind = S_ISFIFO(st->st_mode)                            ? "a named pipe"
                           : S_ISDIR(st->st_mode)                           ? "a folder"
                           : S_ISCHR(st->st_mode) || S_ISBLK(st->st_mode)   ? "a device"
                           : S_ISSOCK(st->st_mode)                          ? "a socket"
                                                                            : "not a file";
        set_err(err, err_size, "%s: %s, not a regular file: not used", path, kind);
        // A caller that tells the player only the error number still says what stands there.
        errno = S_ISDIR(st->st_mode) ? EISDIR : S_ISFIFO(st->st_mode) || S_ISSOCK(st->st_mode) ? ESPIPE : ENODEV;
        return false;
    }
    int fl = fcntl(fd, F_GETFL);
    if (fl < 0 || fcntl(fd, F_SETFL, fl & ~O_NONBLOCK) != 0) {
        set_err(err, err_size, "%s: cannot be read", path);
        return false;
    }
    return true;
}

// The fault a test put on the file calls; none unless one did (see mivo_file_fault_set).
struct {
    std::atomic<mivo_file_fault_fn> fn{nullptr};
    std::atomic<void *> user{nullptr};
} g_fault;  // process-wide: a failing disk fails every thread alike

}  // namespace

void mivo_file_fault_set(mivo_file_fault_fn fn, void *user) {
    g_fault.fn = nullptr;
    g_fault.user = user;
    g_fault.fn = fn;
}

int mivo_file_fault(mivo_file_call call, const char *path) {
    const mivo_file_fault_fn fn = g_fault.fn.load();
    return fn && path ? fn(g_fault.user.load(), call, path) : 0;
}

bool mivo_file_not_regular(int error) { return error == EISDIR || error == ESPIPE || error == ENODEV; }

int mivo_file_open(const char *path, u64 max, u64 *size, char *err, size_t err_size) {
    if (err && err_size) err[0] = 0;
    if (size) *size = 0;
    if (!path) return -1;
    if (const int e = mivo_file_fault(MIVO_FILE_CALL_READ, path)) {
        open_failed(path, e, err, err_size);
        errno = e;
        return -1;
    }
    int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        open_failed(path, errno, err, err_size);
        return -1;
    }
    struct stat st;
    if (!take_regular(fd, path, &st, err, err_size)) {
        int e = errno;
        close(fd);
        errno = e;
        return -1;
    }
    if (st.st_size < 0 || (u64)st.st_size > max) {
        set_err(err, err_size, "%s: %lld bytes, more than the %s such a file may hold: not read", path,
                (long long)st.st_size, size_text(max).c_str());
        close(fd);
        errno = EFBIG;
        return -1;
    }
    if (size) *size = (u64)st.st_size;
    return fd;
}

FILE *mivo_file_fopen(const char *path, u64 max, u64 *size, char *err, size_t err_size) {
    int fd = mivo_file_open(path, max, size, err, err_size);
    if (fd < 0) return nullptr;
    FILE *f = fdopen(fd, "rb");
    if (!f) {
        close(fd);
        set_err(err, err_size, "%s: cannot be read", path);
    }
    return f;
}

bool mivo_file_readable(const char *path) {
    int fd = mivo_file_open(path, ~(u64)0, nullptr, nullptr, 0);
    if (fd < 0) return false;
    close(fd);
    return true;
}

int mivo_file_there(const char *path) {
    if (!path) return 0;
    if (const int e = mivo_file_fault(MIVO_FILE_CALL_STAT, path)) {
        errno = e;
        return e == ENOENT || e == ENOTDIR ? 0 : -1;
    }
    struct stat st;
    if (stat(path, &st) == 0) return 1;
    return errno == ENOENT || errno == ENOTDIR ? 0 : -1;
}

FILE *mivo_file_create(const char *path, int flags, char *err, size_t err_size) {
    if (err && err_size) err[0] = 0;
    if (!path) return nullptr;
    if (const int e = mivo_file_fault(MIVO_FILE_CALL_WRITE, path)) {
        char why[128];
        set_err(err, err_size, "%s: cannot be written: %s", path, error_text(e, why, sizeof why));
        errno = e;
        return nullptr;
    }
    // A link at one of our names, even one to nothing yet, would carry the write to a file of
    // someone else's choosing: the link goes, the file it names stays as it was.
    struct stat link;
    bool replaced_link = false;
    if (!(flags & MIVO_FILE_FOLLOW) && lstat(path, &link) == 0 && S_ISLNK(link.st_mode)) {
        char why[128];
        if (unlink(path) != 0) {
            set_err(err, err_size, "%s: a symbolic link that cannot be removed: %s", path,
                    error_text(errno, why, sizeof why));
            return nullptr;
        }
        replaced_link = true;
    }
    // Not emptied at the open: a device or a pipe is looked at before anything is done to it.
    int how = (flags & MIVO_FILE_READ ? O_RDWR : O_WRONLY) | O_CREAT | O_NONBLOCK | O_CLOEXEC |
              (flags & MIVO_FILE_APPEND ? O_APPEND : 0) | (flags & MIVO_FILE_FOLLOW ? 0 : O_NOFOLLOW);
    int fd = open(path, how, 0666);
    if (fd < 0) {
        char why[128];
        set_err(err, err_size, "%s: cannot be written: %s", path, error_text(errno, why, sizeof why));
        return nullptr;
    }
    struct stat st;
    bool ok = take_regular(fd, path, &st, err, err_size);
    char why[128];
    if (ok && !(flags & MIVO_FILE_APPEND) && ftruncate(fd, 0) != 0) {
        set_err(err, err_size, "%s: cannot be emptied: %s", path, error_text(errno, why, sizeof why));
        ok = false;
    }
    const char *mode = flags & MIVO_FILE_APPEND ? (flags & MIVO_FILE_READ ? "a+b" : "ab")
                                                : (flags & MIVO_FILE_READ ? "w+b" : "wb");
    FILE *f = ok ? fdopen(fd, mode) : nullptr;
    if (!f) {
        const int e = errno;
        if (ok) set_err(err, err_size, "%s: cannot be written: %s", path, error_text(e, why, sizeof why));
        close(fd);
        errno = e;
    } else if (replaced_link) {
        set_err(err, err_size,
                "%s was a symbolic link; it is replaced by a file of its own, the linked file left as it was", path);
    }
    return f;
}


mivo_file_stamp mivo_file_stamp_of(const char *path) {
    mivo_file_stamp s{};
    struct stat st;
    if (!path || stat(path, &st) != 0) return s;
    s.present = true;
    s.device = (u64)st.st_dev;
    s.inode = (u64)st.st_ino;
    s.size = (s64)st.st_size;
    s.changed_ns = (s64)st.st_ctim.tv_sec * 1000000000 + st.st_ctim.tv_nsec;
    s.modified_ns = (s64)st.st_mtim.tv_sec * 1000000000 + st.st_mtim.tv_nsec;
    return s;
}

bool mivo_file_stamp_same(const mivo_file_stamp &a, const mivo_file_stamp &b) {
    if (!a.present || !b.present) return a.present == b.present;
    return a.device == b.device && a.inode == b.inode && a.size == b.size && a.changed_ns == b.changed_ns &&
           a.modified_ns == b.modified_ns;
}
