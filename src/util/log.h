// log.h -- the log (log.cpp), apart from the rest of the base runtime so that the base's own
// helpers (slow_io.h) can log without including the header that includes them. Safe from any
// thread.
#pragma once

#include "util/types.h"

#include <cstddef>

// ---- Log -------------------------------------------------------------------------------
// A message goes to standard error, to the log file (capped at 1 MiB) and into the ring of
// the last 128 lines, in that order. Nothing is allocated on any logging path.

enum {
    MIVO_LOG_DEBUG = 0,
    MIVO_LOG_INFO = 1,
    MIVO_LOG_WARNING = 2,
    MIVO_LOG_ERROR = 3,
};

enum {
    MIVO_LOG_LINES = 128,  // lines the ring keeps
    MIVO_LOG_LINE = 200,   // bytes of one ring line: 199 characters and the terminator
};

// Logs at info and appends a newline.
void mivo_log(const char *fmt, ...) MIVO_PRINTF(1, 2);
// Logs at `level` and appends nothing: a text without a newline continues the ring's open line.
void mivo_log_at(int level, const char *fmt, ...) MIVO_PRINTF(2, 3);
// Every message's control characters but the line end and the tab are logged as '?'. A name
// from outside goes into a message through this: its control characters, the line end among
// them, and its backslashes written as "\xNN", so it can neither forge a line nor pass for an
// escaped one; cut to n - 1 bytes; answers out.
const char *mivo_log_escape(const char *text, char *out, size_t n);
// Closes the current log file; with a path opens that one, truncating (mivo_file_create: a pipe
// or a device there is refused, a link replaced by a file of its own). A log another live run
// of the program holds is not emptied: this run takes the next free name ("<stem>.2.log" ..
// "<stem>.8.log") and holds it while it runs. A failed open leaves no
// log file and says why in a warning. Called on the main thread before other threads log.
void mivo_log_to_file(const char *path);
bool mivo_log_has_file(void);
// Waits until every line logged so far is in the log file (its own thread writes it), for at
// most max_ms milliseconds (-1: no bound); true when it is. The exit waits so for at most 2 s.
bool mivo_log_flush(int max_ms);
// Lines ever stored in the ring; line n lives while count - n <= 128.
u32 mivo_log_count(void);
// Copies ring line n (terminated, cut to `size`) and its level; false when gone or not yet there.
bool mivo_log_get(u32 n, char *out, size_t size, int *level);
// For states that cannot occur: writes "fatal: ..." to standard error and the log file, exits 1.
[[noreturn]] void mivo_fatal(const char *fmt, ...) MIVO_PRINTF(1, 2);
