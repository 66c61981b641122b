// log.cpp -- the log: standard error, the capped log file and the ring of the last lines.
//
// Invariants:
// 1. Every message reaches standard error (until it is found to be a pipe nobody reads), then
//    the log file's queue, then the ring, each in one piece; nothing is allocated on any logging
//    path. A log file that stops taking writes is said once on standard error.
// 4. The log file is written and flushed by a thread of its own, never by the thread that
//    logs: a log on a home folder that answers late never stands the thread that draws. Its
//    queue holds the file's whole cap, so nothing offered to the file is ever dropped; a
//    process forked from this one starts its own writer at its first line. The queue is
//    written out before another file is taken, by mivo_log_flush, and (for at most
//    LOG_EXIT_FLUSH_MS) at the process's exit.
// 2. g_log_written counts the bytes offered to the file since it was opened, advanced by one
//    fetch-and-add a message, so two threads can never both write past the cap.
// 3. Ring line n lives in slot n & 127 while count - n <= 128; a line holds at most 199
//    characters and carries the highest level of the messages that made it up.
#include "util/log.h"

#include "util/files.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <pthread.h>
#include <sys/file.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace {

constexpr size_t LOG_FILE_MAX = 0x100000;  // the log file takes at most 1 MiB
constexpr size_t LOG_MESSAGE = 2048;       // one formatted message, terminator included
constexpr size_t RING_KEEP = MIVO_LOG_LINE - 1;
constexpr int LOG_FILES = 8;             // names tried for the log when other runs hold theirs
const char LOG_LIMIT_NOTICE[] = "(the log's size limit: nothing more is written here)\n";

struct log_ring {
    char line[MIVO_LOG_LINES][MIVO_LOG_LINE];  // the stored lines, terminated
    u8 level[MIVO_LOG_LINES];                  // the level stored with each line
    std::atomic<u32> count;                    // lines ever stored; line n in slot n & 127
    char open[MIVO_LOG_LINE];                  // the line being assembled
    size_t open_len;                           // characters in open
    int open_level;                            // highest level that contributed to open
    std::atomic_flag lock;                     // spin lock over everything above but count
};

constexpr size_t LOG_QUEUE = LOG_FILE_MAX + LOG_MESSAGE + sizeof LOG_LIMIT_NOTICE;  // the file's cap, whole
constexpr size_t LOG_CHUNK = 16384;    // bytes the writer takes out of the queue at once
constexpr int LOG_EXIT_FLUSH_MS = 2000;  // the longest the exit waits for a late log file

// The log file's queue and its writer thread (invariant 4). Everything but `buf` under `m`.
struct log_writer {
    std::mutex m;
    std::condition_variable wake;  // the writer: bytes were queued
    std::condition_variable idle;  // a flush: the queue was written out
    FILE *file = nullptr;          // the open log file, null for none
    char name[MIVO_LOG_LINE + 400] = "";  // its path, for the file faults (MIVO_FILE_CALL_SYNC)
    char *buf = nullptr;           // LOG_QUEUE bytes, a ring from `head`
    size_t head = 0, size = 0;
    bool busy = false;             // the writer is writing bytes it took out
    pid_t owner = 0;               // the process whose writer thread runs (0: none started)
};

log_ring g_log;
log_writer *g_writer;                 // process-wide, made at the first log file, never freed
std::atomic<size_t> g_log_written;  // bytes offered to the file since it was opened
std::atomic<bool> g_stderr_gone;      // standard error was a pipe whose reader is gone
std::atomic<bool> g_file_failed;      // process-wide: a write to the log file failed (said once on stderr)

struct ring_guard {
    ring_guard() {
        while (g_log.lock.test_and_set(std::memory_order_acquire)) {
        }
    }
    ~ring_guard() { g_log.lock.clear(std::memory_order_release); }
    ring_guard(const ring_guard &) = delete;
    ring_guard &operator=(const ring_guard &) = delete;
};

// Formats into buf[LOG_MESSAGE] with room for one more character; answers the length.
size_t log_format(char *buf, const char *fmt, va_list ap) {
    int n = vsnprintf(buf, LOG_MESSAGE - 1, fmt, ap);
    if (n < 0) {
        buf[0] = '\0';
        return 0;
    }
    return (size_t)n < LOG_MESSAGE - 2 ? (size_t)n : LOG_MESSAGE - 2;
}

// A file that stops taking lines (a full disk, a failing one) is said once, where the lines
// still go: the log file is missing what follows.
void file_failed(int e) {
    if (g_file_failed.exchange(true)) return;
    const char *why = strerrordesc_np(e);
    char line[256];
    const int len = snprintf(line, sizeof line, "log: the log file cannot be written (%s): it is missing what follows\n",
                             why ? why : "no reason given");
    if (len > 0 && !g_stderr_gone.load(std::memory_order_relaxed))
        fwrite(line, 1, (size_t)len < sizeof line ? (size_t)len : sizeof line - 1, stderr);
}

void writer_main(log_writer *w, pid_t me) {
    char chunk[LOG_CHUNK];
    std::unique_lock<std::mutex> lock(w->m);
    while (w->owner == me) {
        if (w->size == 0) {
            w->idle.notify_all();
            w->wake.wait(lock);
            continue;
        }
        size_t n = w->size < LOG_QUEUE - w->head ? w->size : LOG_QUEUE - w->head;
        if (n > LOG_CHUNK) n = LOG_CHUNK;
        memcpy(chunk, w->buf + w->head, n);
        w->head = (w->head + n) % LOG_QUEUE;
        w->size -= n;
        w->busy = true;
        FILE *f = w->file;
        lock.unlock();
        // The name stays while the writer is busy: a new file waits for the queue first.
        const int fault = mivo_file_fault(MIVO_FILE_CALL_SYNC, w->name);
        bool written = !fault && fwrite(chunk, 1, n, f) == n;
        written = !fault && fflush(f) == 0 && written;
        if (!written) file_failed(fault ? fault : errno);
        lock.lock();
        w->busy = false;
    }
}

// The writer of this process, started when it has none (the first file, or a forked child's
// first line); false when no thread could be made. The caller holds w->m.
bool writer_running(log_writer *w) {
    const pid_t me = getpid();
    if (w->owner == me) return true;
    try {
        std::thread(writer_main, w, me).detach();
    } catch (const std::system_error &) {
        return false;
    }
    w->owner = me;
    return true;
}

// Waits, for at most max_ms (-1: no bound), until the queue is written; the caller holds lock.
bool drained(log_writer *w, std::unique_lock<std::mutex> &lock, int max_ms) {
    auto done = [w] { return (w->size == 0 && !w->busy) || w->owner != getpid(); };
    if (max_ms < 0) {
        w->idle.wait(lock, done);
        return true;
    }
    return w->idle.wait_for(lock, std::chrono::milliseconds(max_ms), done);
}

// A fork's child holds a copy of the queue whose writer is the parent's: the parent writes what
// was queued, and the child starts afresh with a writer of its own.
void fork_prepare() { g_writer->m.lock(); }
void fork_parent() { g_writer->m.unlock(); }
void fork_child() {
    log_writer *w = g_writer;
    w->head = w->size = 0;
    w->busy = false;
    new (&w->wake) std::condition_variable();
    new (&w->idle) std::condition_variable();
    w->m.unlock();
}

void flush_at_exit() { mivo_log_flush(LOG_EXIT_FLUSH_MS); }

void log_file_text(const char *text, size_t n) {
    log_writer *w = g_writer;
    if (!w) return;
    std::lock_guard<std::mutex> lock(w->m);
    if (!w->file) return;
    size_t before = g_log_written.fetch_add(n);
    if (before > LOG_FILE_MAX) return;
    if (before + n > LOG_FILE_MAX) text = LOG_LIMIT_NOTICE, n = sizeof LOG_LIMIT_NOTICE - 1;
    if (!writer_running(w)) {
        // No thread to be had: written here, as before there was one.
        const bool written = fwrite(text, 1, n, w->file) == n;
        if (!(fflush(w->file) == 0 && written)) file_failed(errno);
        return;
    }
    if (LOG_QUEUE - w->size < n) return;  // never: the queue holds the whole cap
    for (size_t i = 0; i < n;) {
        const size_t at = (w->head + w->size) % LOG_QUEUE;
        size_t k = n - i < LOG_QUEUE - at ? n - i : LOG_QUEUE - at;
        memcpy(w->buf + at, text + i, k);
        w->size += k;
        i += k;
    }
    w->wake.notify_one();
}

void ring_close_line() {
    if (g_log.open_len != 0) {
        u32 slot = g_log.count.load(std::memory_order_relaxed) & (MIVO_LOG_LINES - 1);
        memcpy(g_log.line[slot], g_log.open, g_log.open_len);
        g_log.line[slot][g_log.open_len] = '\0';
        g_log.level[slot] = (u8)g_log.open_level;
        g_log.count.fetch_add(1, std::memory_order_release);
    }
    g_log.open_len = 0;
}

// Folds one message into the ring; the caller holds the lock.
void log_keep(int level, const char *text, size_t n) {
    if (n == 0) return;
    if (level > g_log.open_level) g_log.open_level = level;
    for (size_t i = 0; i < n; i++) {
        char c = text[i];
        if (c == '\n') {
            ring_close_line();
            g_log.open_level = i + 1 == n ? 0 : level;
            continue;
        }
        if (c == '\t')
            c = ' ';
        else if ((u8)c <= 31)
            continue;
        if (g_log.open_len < RING_KEEP) g_log.open[g_log.open_len++] = c;
    }
}

// Standard error and the file get a control character other than the line end and the tab as
// '?': text from outside (a mod's name, a file's) may carry a terminal's escape sequences, which
// must not reach one. The ring drops such characters itself.
void log_emit(int level, const char *text, size_t n) {
    const int caller_errno = errno;  // a line logged on the way to a message of errno keeps it
    char shown[LOG_MESSAGE];
    n = n < sizeof shown ? n : sizeof shown;
    for (size_t i = 0; i < n; i++) {
        const u8 c = (u8)text[i];
        shown[i] = (c < 32 && c != '\n' && c != '\t') || c == 0x7F ? '?' : (char)c;
    }
    // A pipe whose reader has gone (a pager quit, a launcher closed) takes nothing more: the
    // run goes on, its lines still reach the file and the ring.
    if (!g_stderr_gone.load(std::memory_order_relaxed) && fwrite(shown, 1, n, stderr) != n && errno == EPIPE)
        g_stderr_gone.store(true, std::memory_order_relaxed);
    log_file_text(shown, n);
    ring_guard guard;
    log_keep(level, text, n);
    errno = caller_errno;
}

}  // namespace

void mivo_log(const char *fmt, ...) {
    char buf[LOG_MESSAGE];
    va_list ap;
    va_start(ap, fmt);
    size_t n = log_format(buf, fmt, ap);
    va_end(ap);
    buf[n++] = '\n';
    buf[n] = '\0';
    log_emit(MIVO_LOG_INFO, buf, n);
}

void mivo_log_at(int level, const char *fmt, ...) {
    char buf[LOG_MESSAGE];
    va_list ap;
    va_start(ap, fmt);
    size_t n = log_format(buf, fmt, ap);
    va_end(ap);
    log_emit(level, buf, n);
}

const char *mivo_log_escape(const char *text, char *out, size_t n) {
    static const char HEX[] = "0123456789abcdef";
    if (!out || !n) return "";
    size_t k = 0;
    for (const char *p = text ? text : ""; *p; p++) {
        u8 c = (u8)*p;
        const bool control = c < 32 || c == 0x7F || c == '\\';
        if (k + (control ? 4 : 1) >= n) break;
        if (!control) {
            out[k++] = (char)c;
            continue;
        }
        out[k++] = '\\';
        out[k++] = 'x';
        out[k++] = HEX[c >> 4];
        out[k++] = HEX[c & 15];
    }
    out[k] = '\0';
    return out;
}

bool mivo_log_flush(int max_ms) {
    log_writer *w = g_writer;
    if (!w) return true;
    std::unique_lock<std::mutex> lock(w->m);
    return drained(w, lock, max_ms);
}

void mivo_log_to_file(const char *path) {
    if (!g_writer && path) {
        g_writer = new (std::nothrow) log_writer();
        char *buf = g_writer ? new (std::nothrow) char[LOG_QUEUE] : nullptr;
        if (!buf) {
            delete g_writer;
            g_writer = nullptr;
            mivo_log_at(MIVO_LOG_WARNING, "log: no memory for the log file's queue; this run keeps no log file\n");
            return;
        }
        g_writer->buf = buf;
        pthread_atfork(fork_prepare, fork_parent, fork_child);
        atexit(flush_at_exit);
    }
    if (g_writer) {
        // What was queued for the old file goes into it before it is closed.
        std::unique_lock<std::mutex> lock(g_writer->m);
        drained(g_writer, lock, -1);
        if (g_writer->file) fclose(g_writer->file);
        g_writer->file = nullptr;
    }
    g_log_written.store(0);
    g_file_failed.store(false);
    if (!path) return;
    // The log lies beside the user's files: a pipe there is not waited on and a link there is
    // not written through. It is opened without emptying it and emptied only once this run holds
    // it: the log of another live run (two starts at once) is never emptied under it, and this
    // run writes the next free name instead ("last_run.2.log").
    char err[MIVO_LOG_LINE + 400], name[MIVO_LOG_LINE + 400];
    const size_t n = strlen(path);
    const bool dot_log = n >= 4 && strcmp(path + n - 4, ".log") == 0;
    FILE *file = nullptr;
    for (int k = 1; k <= LOG_FILES && !file; k++) {
        if (k == 1)
            snprintf(name, sizeof name, "%s", path);
        else
            snprintf(name, sizeof name, "%.*s.%d%s", (int)(dot_log ? n - 4 : n), path, k, dot_log ? ".log" : "");
        file = mivo_file_create(name, MIVO_FILE_APPEND, err, sizeof err);
        if (!file) break;
        if (flock(fileno(file), LOCK_EX | LOCK_NB) == 0 && ftruncate(fileno(file), 0) == 0) break;
        fclose(file);
        file = nullptr;
        snprintf(err, sizeof err, "%s and the next %d names are the logs of other live runs", path, LOG_FILES - 1);
    }
    {
        std::lock_guard<std::mutex> lock(g_writer->m);
        g_writer->file = file;
        snprintf(g_writer->name, sizeof g_writer->name, "%s", file ? name : "");
    }
    if (!file)
        mivo_log_at(MIVO_LOG_WARNING, "log: %s; this run keeps no log file\n", err[0] ? err : path);
    else if (err[0])
        mivo_log_at(MIVO_LOG_WARNING, "log: %s\n", err);
    else if (strcmp(name, path) != 0)
        mivo_log_at(MIVO_LOG_INFO, "log: %s is the log of another live run: this run's is %s\n", path, name);
}

bool mivo_log_has_file(void) {
    log_writer *w = g_writer;
    if (!w) return false;
    std::lock_guard<std::mutex> lock(w->m);
    return w->file != nullptr;
}

u32 mivo_log_count(void) { return g_log.count.load(std::memory_order_acquire); }

bool mivo_log_get(u32 n, char *out, size_t size, int *level) {
    if (!out || size == 0) return false;
    ring_guard guard;
    u32 count = g_log.count.load(std::memory_order_relaxed);
    if (n >= count || count - n > MIVO_LOG_LINES) return false;
    u32 slot = n & (MIVO_LOG_LINES - 1);
    snprintf(out, size, "%s", g_log.line[slot]);
    if (level) *level = g_log.level[slot];
    return true;
}

void mivo_fatal(const char *fmt, ...) {
    char msg[LOG_MESSAGE];
    char line[LOG_MESSAGE + 16];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(msg, sizeof msg, fmt, ap);
    va_end(ap);
    int n = snprintf(line, sizeof line, "fatal: %s\n", msg);
    size_t len = n < 0 ? 0 : (size_t)n < sizeof line ? (size_t)n : sizeof line - 1;
    fwrite(line, 1, len, stderr);
    log_file_text(line, len);
    mivo_log_flush(LOG_EXIT_FLUSH_MS);
    std::exit(1);
}
