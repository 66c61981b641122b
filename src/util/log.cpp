// log.cpp -- the log: standard error, the capped log file and the ring of the last lines.
//
// Invariants:
// 1. Every message reaches standard error (until it is found to be a pipe nobody reads), then
//    the log file, then the ring, each in one write; nothing is allocated on any logging path.
//    A log file that stops taking writes is said once on standard error.
// 2. g_log_written counts the bytes offered to the file since it was opened, advanced by one
//    fetch-and-add a message, so two threads can never both write past the cap.
// 3. Ring line n lives in slot n & 127 while count - n <= 128; a line holds at most 199
//    characters and carries the highest level of the messages that made it up.
#include "util/log.h"

#include "util/files.h"

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <sys/file.h>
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

log_ring g_log;
FILE *g_log_file;                     // set on the main thread before other threads log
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

void log_file_text(const char *text, size_t n) {
    FILE *f = g_log_file;
    if (!f) return;
    size_t before = g_log_written.fetch_add(n);
    if (before > LOG_FILE_MAX) return;
    bool written;
    if (before + n <= LOG_FILE_MAX)
        written = fwrite(text, 1, n, f) == n;
    else
        written = fwrite(LOG_LIMIT_NOTICE, 1, sizeof LOG_LIMIT_NOTICE - 1, f) == sizeof LOG_LIMIT_NOTICE - 1;
    written = fflush(f) == 0 && written;
    // A file that stops taking lines (a full disk, a failing one) is said once, where the lines
    // still go: the log file is missing what follows.
    if (!written && !g_file_failed.exchange(true)) {
        const char *why = strerrordesc_np(errno);
        char line[256];
        const int len = snprintf(line, sizeof line, "log: the log file cannot be written (%s): it is missing what follows\n",
                                 why ? why : "no reason given");
        if (len > 0 && !g_stderr_gone.load(std::memory_order_relaxed))
            fwrite(line, 1, (size_t)len < sizeof line ? (size_t)len : sizeof line - 1, stderr);
    }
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

void mivo_log_to_file(const char *path) {
    if (g_log_file) fclose(g_log_file);
    g_log_file = nullptr;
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
    for (int k = 1; k <= LOG_FILES && !g_log_file; k++) {
        if (k == 1)
            snprintf(name, sizeof name, "%s", path);
        else
            snprintf(name, sizeof name, "%.*s.%d%s", (int)(dot_log ? n - 4 : n), path, k, dot_log ? ".log" : "");
        g_log_file = mivo_file_create(name, MIVO_FILE_APPEND, err, sizeof err);
        if (!g_log_file) break;
        if (flock(fileno(g_log_file), LOCK_EX | LOCK_NB) == 0 && ftruncate(fileno(g_log_file), 0) == 0) break;
        fclose(g_log_file);
        g_log_file = nullptr;
        snprintf(err, sizeof err, "%s and the next %d names are the logs of other live runs", path, LOG_FILES - 1);
    }
    if (!g_log_file)
        mivo_log_at(MIVO_LOG_WARNING, "log: %s; this run keeps no log file\n", err[0] ? err : path);
    else if (err[0])
        mivo_log_at(MIVO_LOG_WARNING, "log: %s\n", err);
    else if (strcmp(name, path) != 0)
        mivo_log_at(MIVO_LOG_INFO, "log: %s is the log of another live run: this run's is %s\n", path, name);
}

bool mivo_log_has_file(void) { return g_log_file != nullptr; }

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
    std::exit(1);
}
