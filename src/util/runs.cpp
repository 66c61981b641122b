// runs.cpp -- the locks, the run mark and staged folders (see runs.h).
#include "util/runs.h"

#include "util/log.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

const char PARTIAL[] = ".partial";  // the folder of temporaries beside a staged folder

// The run mark: a shared lock while the run lives, exclusive while it clears alone. Process-wide
// by design: it stands for the process. -1 until made.
std::atomic<int> g_mark{-1};

bool fits(char *out, size_t n, const std::string &text) {
    if (text.size() >= n) return false;
    memcpy(out, text.c_str(), text.size() + 1);
    return true;
}

// Opens (making) the lock file at path: a regular file, never through a link; a folder at path
// is opened as it is.
int open_lock(const char *path) {
    struct stat st;
    if (lstat(path, &st) == 0 && S_ISDIR(st.st_mode)) return open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    int fd = open(path, O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd < 0) return -1;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return -1;
    }
    return fd;
}

int lock_wait(int fd, int how) {
    int rc;
    while ((rc = flock(fd, how)) != 0 && errno == EINTR) {
    }
    return rc;
}

// The parent folder and the last name of path ("a/b/c" -> "a/b", "c"); false when path has no
// name (empty, or ending in '/').
bool split(const char *path, std::string *parent, std::string *name) {
    std::string p = path;
    size_t slash = p.rfind('/');
    *parent = slash == std::string::npos ? "." : slash == 0 ? "/" : p.substr(0, slash);
    *name = slash == std::string::npos ? p : p.substr(slash + 1);
    return !name->empty() && *name != "." && *name != "..";
}

// Removes what killed runs left in the partial folder: the caller holds the lock of the folder
// it lies in, so nothing there is being written.
void clear_leftovers(const std::string &partial) {
    DIR *d = opendir(partial.c_str());
    if (!d) return;
    std::vector<std::string> found;
    while (dirent *e = readdir(d))
        if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0) found.push_back(partial + "/" + e->d_name);
    closedir(d);
    for (const std::string &f : found) {
        mivo_log_at(MIVO_LOG_WARNING, "clearing %s, left by a run that was stopped\n", f.c_str());
        mivo_remove_folder(f.c_str());
    }
}

}  // namespace

int mivo_lock_take(const char *path, const char *what, bool wait) {
    if (!path) return -1;
    int fd = open_lock(path);
    if (fd < 0) return -1;
    if (lock_wait(fd, LOCK_EX | LOCK_NB) == 0) return fd;
    if (errno != EWOULDBLOCK || !wait) {
        int e = errno;
        close(fd);
        errno = e;
        return -1;
    }
    mivo_log_at(MIVO_LOG_INFO, "another run of the program is %s: waiting for it\n", what ? what : path);
    mivo_stop_point("lock wait");
    if (lock_wait(fd, LOCK_EX) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

bool mivo_lock_busy(const char *path) {
    struct stat st;
    if (!path || lstat(path, &st) != 0) return false;  // no lock file yet: nobody holds it
    const int fd = mivo_lock_take(path, nullptr, false);
    if (fd >= 0) {
        mivo_lock_give(fd);
        return false;
    }
    return errno == EWOULDBLOCK;
}

void mivo_lock_give(int fd) {
    if (fd >= 0) close(fd);  // the lock goes with its open file
}

bool mivo_run_mark(const char *folder) {
    if (g_mark.load() >= 0) return true;
    if (!folder || !*folder) return false;
    int fd = open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    if (lock_wait(fd, LOCK_SH) != 0) {
        close(fd);
        return false;
    }
    int none = -1;
    if (!g_mark.compare_exchange_strong(none, fd)) close(fd);
    return true;
}

bool mivo_run_alone(void (*fn)(void *user), void *user) {
    int fd = g_mark.load();
    if (fd < 0 || !fn) return false;
    // The shared lock becomes exclusive only when no other run holds it; the system may drop the
    // shared lock on the way, so it is taken again whatever the answer.
    bool alone = lock_wait(fd, LOCK_EX | LOCK_NB) == 0;
    if (alone) fn(user);
    lock_wait(fd, LOCK_SH);
    return alone;
}

bool mivo_staged_begin(mivo_staged *s, const char *dest, const char *what) {
    if (!s) return false;
    s->lock = -1;
    s->placed = false;
    s->tmp[0] = 0;
    std::string parent, name;
    const std::string partial = dest && split(dest, &parent, &name) ? parent + "/" + PARTIAL : "";
    const std::string tmp = partial + "/" + name + ".XXXXXX";
    if (partial.empty() || !fits(s->dest, sizeof s->dest, dest) || tmp.size() >= sizeof s->tmp) {
        errno = ENAMETOOLONG;
        return false;
    }
    // The lock is the parent folder's own: one step at a time in one folder, and the partial
    // folder is made and removed only under it.
    struct stat st;
    const bool there = lstat(parent.c_str(), &st) == 0;
    if (!there || !S_ISDIR(st.st_mode)) {
        if (there) errno = ENOTDIR;
        return false;
    }
    s->lock = mivo_lock_take(parent.c_str(), what, true);
    if (s->lock < 0) return false;
    clear_leftovers(partial);
    memcpy(s->tmp, tmp.c_str(), tmp.size() + 1);
    // Made as a user's data folders are (not 0700): it becomes the placed folder itself.
    if ((mkdir(partial.c_str(), 0777) != 0 && errno != EEXIST) || !mivo_make_own_folder(s->tmp)) {
        const int why = errno;
        s->tmp[0] = 0;
        rmdir(partial.c_str());
        mivo_lock_give(s->lock);
        s->lock = -1;
        errno = why;
        return false;
    }
    return true;
}

bool mivo_staged_place(mivo_staged *s) {
    if (!s || s->lock < 0 || !s->tmp[0] || s->placed) return false;
    // What stands at dest goes first, into an empty temporary of its own (a folder is renamed
    // onto an empty one), so that dest is never a mix of the old and the new.
    struct stat st;
    if (lstat(s->dest, &st) == 0) {
        std::string parent, name;
        split(s->dest, &parent, &name);
        std::string old = parent + "/" + PARTIAL + "/" + name + ".XXXXXX";
        if (!mkdtemp(old.data())) return false;
        if (!S_ISDIR(st.st_mode)) rmdir(old.c_str());  // a file is renamed to a free name
        if (rename(s->dest, old.c_str()) != 0) {
            const int why = errno;
            mivo_remove_folder(old.c_str());
            errno = why;
            return false;
        }
        if (rename(s->tmp, s->dest) != 0) {
            const int why = errno;
            rename(old.c_str(), s->dest);
            errno = why;
            return false;
        }
        mivo_remove_folder(old.c_str());
    } else if (rename(s->tmp, s->dest) != 0) {
        return false;
    }
    s->placed = true;
    s->tmp[0] = 0;
    return true;
}

bool mivo_staged_busy(const char *dest) {
    std::string parent, name;
    return dest && split(dest, &parent, &name) && mivo_lock_busy(parent.c_str());
}

void mivo_staged_end(mivo_staged *s) {
    if (!s) return;
    if (!s->placed && s->tmp[0]) mivo_remove_folder(s->tmp);
    s->tmp[0] = 0;
    std::string parent, name;
    if (s->lock >= 0 && split(s->dest, &parent, &name)) rmdir((parent + "/" + PARTIAL).c_str());  // when empty
    mivo_lock_give(s->lock);
    s->lock = -1;
}

bool mivo_staged_clear(const char *parent) {
    struct stat st;
    if (!parent || lstat(parent, &st) != 0 || !S_ISDIR(st.st_mode)) return true;
    const int lock = mivo_lock_take(parent, nullptr, false);
    if (lock < 0) return false;
    const std::string partial = std::string(parent) + "/" + PARTIAL;
    clear_leftovers(partial);
    rmdir(partial.c_str());
    mivo_lock_give(lock);
    return true;
}

namespace {

// One entry of a removal, met after everything below it; the walk goes on past a failure.
int remove_entry(const char *path, const struct stat *, int, struct FTW *) {
    remove(path);
    return 0;
}

}  // namespace

bool mivo_remove_folder(const char *path) {
    if (!path || !*path) return false;
    // The C library's walk: nothing thrown, memory running out only cuts the walk short. Links
    // are removed, never followed.
    nftw(path, remove_entry, 16, FTW_DEPTH | FTW_PHYS);
    struct stat st;
    return lstat(path, &st) != 0;
}
