// game_import.cpp -- the in-game import worker.
//
// Phases: IDLE -> CHECKING (start) -> COPYING -> DONE | FAILED, or CHECKING -> EXTRACTING ->
// PACKING -> DONE | FAILED, or CHECKING -> FAILED. DONE and FAILED stay until a reset or a new
// start. Every pack reaches `dest` through a temporary beside it and one replace call. The worker keeps
// the edition it detects to its own thread.
#include "import/game_import.h"

#include "import/bundled_pack.h"
#include "import/disc_import.h"
#include "import/disc_pack.h"
#include "format/discimg.h"
#include "game/region.h"

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <new>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

struct worker {
    std::atomic<int> phase{MIVO_IMPORT_PHASE_IDLE};
    std::atomic<int> done{0}, total{0};
    std::atomic<const char *> reason{nullptr};
    bool running = false;  // a thread exists that has not been joined (main thread only)
    std::thread thread;
    char source[MIVO_IMPORT_PATH];
    char name[MIVO_IMPORT_NAME];
    char dest[MIVO_IMPORT_PATH];
    char work[MIVO_IMPORT_PATH];
    int fd = -1;
};

worker g;

constexpr char CANNOT_READ[] = "import.cannot_read";
constexpr char CANNOT_WRITE[] = "import.cannot_write";
constexpr char PICK_BIN[] = "import.pick_bin";
constexpr char NOT_A_DISC[] = "import.not_a_disc";
constexpr char NO_MEMORY[] = "import.no_memory";

void fail(const char *why) {
    g.reason.store(why);
    g.phase.store(MIVO_IMPORT_PHASE_FAILED);
}

// The reason told for a disc that did not become a pack: the side that failed.
const char *reason_of(const mivo_disc_fault &f) {
    switch (f.kind) {
    case MIVO_DISC_FAULT_READ: return CANNOT_READ;
    case MIVO_DISC_FAULT_WRITE: return CANNOT_WRITE;
    case MIVO_DISC_FAULT_MEMORY: return NO_MEMORY;
    default: return NOT_A_DISC;
    }
}

// A copy that failed, logged with the system's reason; the reason told: the picked file that
// cannot be read, or the pack that cannot be written.
const char *copy_failed(int side, const char *source) {
    const int error = errno;
    if (side == MIVO_COPY_READ) {
        mivo_log_at(MIVO_LOG_ERROR, "import: cannot read %s: %s\n", source, mivo_copy_reason(side, error));
        return CANNOT_READ;
    }
    mivo_log_at(MIVO_LOG_ERROR, "import: cannot write %s: %s\n", g.dest, mivo_copy_reason(side, error));
    return CANNOT_WRITE;
}

void on_copy(void *, int done, int total) {
    g.total.store(total);
    g.done.store(done);
}

void on_pack(void *, int, int done, int total) {
    g.total.store(total);
    g.done.store(done);
}

bool ends_with_cue(const char *s) {
    size_t n = strlen(s);
    if (n < 4) return false;
    const char *e = s + n - 4;
    return e[0] == '.' && tolower((unsigned char)e[1]) == 'c' && tolower((unsigned char)e[2]) == 'u' &&
           tolower((unsigned char)e[3]) == 'e';
}

// The path the source is read through: a handed-over descriptor by its /proc name.
std::string source_path(const char *source) {
    int n = -1;
    char tail = 0;
    if (strncmp(source, "fd:", 3) == 0 && sscanf(source + 3, "%d%c", &n, &tail) == 1 && n >= 0)
        return "/proc/self/fd/" + std::to_string(n);
    return source;
}

void copy_bundled() {
    g.phase.store(MIVO_IMPORT_PHASE_COPYING);
    char src[MIVO_PATH_MAX];
    if (!mivo_bundled_pack_find(src, sizeof src, nullptr)) return fail(CANNOT_READ);
    int side = 0;
    if (!mivo_bundled_pack_copy(src, g.dest, on_copy, nullptr, &side)) return fail(copy_failed(side, src));
    g.phase.store(MIVO_IMPORT_PHASE_DONE);
}

void import_file(FILE *f, const std::string &path) {
    u8 head[8];
    size_t got = fread(head, 1, sizeof head, f);
    clearerr(f);
    rewind(f);
    if (got == sizeof head && memcmp(head, "MIVOPAK1", 8) == 0) {
        g.phase.store(MIVO_IMPORT_PHASE_COPYING);
        struct stat st;
        if (fstat(fileno(f), &st) != 0) return fail(CANNOT_READ);
        int side = 0;
        if (!mivo_import_pack_copy_stream(f, (u64)st.st_size, g.dest, on_copy, nullptr, &side))
            return fail(copy_failed(side, g.name[0] ? g.name : g.source));
        g.phase.store(MIVO_IMPORT_PHASE_DONE);
        return;
    }
    // One file reaches the worker: the image a cue sheet names cannot be followed.
    if (ends_with_cue(g.name)) return fail(PICK_BIN);
    g.phase.store(MIVO_IMPORT_PHASE_EXTRACTING);
    if (!mivo_make_dirs(g.work)) {
        mivo_log_at(MIVO_LOG_ERROR, "import: cannot make %s: %s\n", g.work, strerror(errno));
        return fail(CANNOT_WRITE);
    }
    std::string tree_base = std::string(g.work) + "/import";
    mivo_disc_tree *tree = nullptr;
    mivo_disc_fault fault{};
    const char *folder = mivo_disc_resolve(path.c_str(), tree_base.c_str(), &tree, &fault);
    if (!folder) return fail(reason_of(fault));
    g.phase.store(MIVO_IMPORT_PHASE_PACKING);
    int failed = mivo_disc_pack(folder, g.dest, 0, on_pack, nullptr, &fault);
    mivo_disc_tree_remove(tree);
    if (failed) return fail(reason_of(fault));
    g.phase.store(MIVO_IMPORT_PHASE_DONE);
}

void run() {
    // The disc's edition and its path spellings stay on this thread: the game on the main thread
    // goes on with its own edition, rate and paths while the import detects and extracts.
    mivo_region_keep_to_thread(true);
    mivo_import_lock();
    FILE *f = nullptr;
    // An exception must not end the thread (it would end the program): memory running out in
    // this module's own strings is a failed import like any other.
    try {
        if (strcmp(g.source, "bundled:") == 0) {
            copy_bundled();
        } else {
            std::string path = source_path(g.source);
            f = mivo_discimg_fopen(path.c_str());
            if (!f)
                fail(CANNOT_READ);
            else
                import_file(f, path);
        }
    } catch (const std::bad_alloc &) {
        mivo_log_at(MIVO_LOG_ERROR, "import: memory ran out while importing %s\n", g.name);
        fail(NO_MEMORY);
    }
    if (f) fclose(f);
    rmdir(g.work);  // only when empty: the tree went with the import
    mivo_import_unlock();
    mivo_import_close_fd(g.fd);
    g.fd = -1;
    mivo_region_keep_to_thread(false);
}

bool copy_arg(char *out, size_t n, const char *s) {
    size_t len = s ? strlen(s) : 0;
    if (len >= n) return false;
    memcpy(out, s ? s : "", len + 1);
    return true;
}

}  // namespace

bool mivo_import_start(const char *source, int fd, const char *name, const char *dest, const char *work) {
    if (g.running) {
        int ph = g.phase.load();
        if (ph != MIVO_IMPORT_PHASE_DONE && ph != MIVO_IMPORT_PHASE_FAILED) return false;
        g.thread.join();
        g.running = false;
    }
    if (!source || !dest || !*dest || !copy_arg(g.source, sizeof g.source, source) ||
        !copy_arg(g.name, sizeof g.name, name) || !copy_arg(g.dest, sizeof g.dest, dest) ||
        !copy_arg(g.work, sizeof g.work, work))
        return false;
    g.fd = fd;
    g.done.store(0);
    g.total.store(0);
    g.reason.store(nullptr);
    g.phase.store(MIVO_IMPORT_PHASE_CHECKING);
    try {
        g.thread = std::thread(run);
    } catch (...) {
        fail(CANNOT_READ);
        return false;
    }
    g.running = true;
    return true;
}

mivo_import_phase mivo_import_status(int *done, int *total, const char **reason) {
    int ph = g.phase.load();
    if (done) *done = g.done.load();
    if (total) *total = g.total.load();
    if (reason) *reason = g.reason.load();
    return (mivo_import_phase)ph;
}

void mivo_import_close_fd(int) {}

void mivo_import_reset(void) {
    if (g.running) {
        g.thread.join();
        g.running = false;
    }
    g.phase.store(MIVO_IMPORT_PHASE_IDLE);
}
