// files.h -- the one open of every file the engine reads from outside (mods, settings, saves,
// data files, disc images, packs, caches) or writes beside the user's files. Part of the base
// runtime (util/zobranavelisk.h includes it); no shared state, any thread.
//
// No such file can hold the engine or fill its memory:
//   1. the open never waits: a named pipe or a device would hold an ordinary open until a peer
//      came, so it is opened non-blocking and only then looked at;
//   2. only a regular file is taken;
//   3. a reader names the largest file of its kind, and a larger (or sparse) file is refused
//      before anything is allocated;
//   4. reads after these checks block as usual.
// Failures answer -1, null or false with one sentence "<path>: <reason>" in err (when err and
// err_size are given); a read leaves err EMPTY when the file does not exist, since most readers
// take a missing file as "none".
#pragma once

#include "util/types.h"

#include <cstddef>
#include <cstdio>

enum : u64 {
    MIVO_FILE_READ_MAX = (u64)1 << 30,  // whole-file reads that name no smaller cap (1 GiB)
    MIVO_FILE_TEXT_MAX = 1 << 16,       // a small text of ours: settings, stamps, cue sheets (64 KiB)
};

// Opens path for reading: a regular file of at most max bytes (its size in *size when given).
// Answers the descriptor (close-on-exec, blocking) or -1 with errno saying why: the open's own
// error, EISDIR for a folder, ESPIPE for a named pipe or a socket, ENODEV for a device (what is
// not a regular file), EFBIG for a file over max.
int mivo_file_open(const char *path, u64 max, u64 *size, char *err, size_t err_size);
// Whether an error number from mivo_file_open says that what stands at the path is not a
// regular file (a folder, a pipe, a socket, a device).
bool mivo_file_not_regular(int error);
// The same as a binary stream.
FILE *mivo_file_fopen(const char *path, u64 max, u64 *size, char *err, size_t err_size);
// Whether path is a regular file that can be opened for reading; nothing is read and a pipe is
// never waited on. The probe for "is there such a file".
bool mivo_file_readable(const char *path);
// Whether anything stands at path (a link's target, for a link): 1 yes, 0 nothing (ENOENT,
// ENOTDIR), -1 not known (the status could not be had: an I/O error, a stale share; errno says
// why). A reader that would repair or remove on "nothing there" acts only on 0.
int mivo_file_there(const char *path);

// How mivo_file_create opens its file.
enum {
    MIVO_FILE_APPEND = 1,  // keep what is there and write after it (else the file is emptied)
    MIVO_FILE_FOLLOW = 2,  // a path the user named: a symbolic link there is written through
    MIVO_FILE_READ = 4,    // the stream reads back what it wrote too ("w+b")
};
// Opens path for writing, creating it when absent: only a regular file is written (a pipe or a
// device is refused, never waited on), and, unless MIVO_FILE_FOLLOW, a symbolic link at path is
// not written through: it is replaced by a file of its own and the linked file left as it was
// (the stream is answered with that sentence in err, for the caller to log). The engine's own files beside the user's (the log, the remembered disc, unpacked mod
// files) are written this way; the durable writes of util/zobranavelisk.h are for files that
// must not be left half-written.
FILE *mivo_file_create(const char *path, int flags, char *err, size_t err_size);

// Faults put on this process's file calls, standing in for a failing disk (an I/O error, a
// stale network share, a full or read-only folder) where the real one cannot be had on demand.
enum mivo_file_call {
    MIVO_FILE_CALL_READ,   // an open for reading (mivo_file_open and every reader over it)
    MIVO_FILE_CALL_WRITE,  // an open for writing (mivo_file_create, a durable write's mivo_atomic_open)
    MIVO_FILE_CALL_SYNC,   // a durable write's commit of its new file, path the file it replaces, and
                           // the log file's write of queued lines (slow storage is had by a fault
                           // that takes its time and answers 0)
    MIVO_FILE_CALL_STAT,   // a look at what stands at a path (mivo_file_there)
};
// Answers the error number that the call on path fails with, or 0 to let it run.
typedef int (*mivo_file_fault_fn)(void *user, mivo_file_call call, const char *path);
// Puts fn on every later such call of the process; null takes it off. Process-wide by design: a
// failing disk fails every thread alike. Set while no other thread opens files.
void mivo_file_fault_set(mivo_file_fault_fn fn, void *user);
// What the fault put on the calls answers for this one (0 when there is none).
int mivo_file_fault(mivo_file_call call, const char *path);

// Which version of a file stands at a path: every durable write puts a new file there (a new
// inode, a new change time), so two stamps that differ tell that someone wrote it between them.
struct mivo_file_stamp {
    bool present;        // a file stood there (its link's target, for a link)
    u64 device, inode;
    s64 size;
    s64 changed_ns;      // the status change time, in nanoseconds
    s64 modified_ns;     // the modification time, in nanoseconds
};
// The stamp of what stands at path now; not present when nothing does (or path is null).
mivo_file_stamp mivo_file_stamp_of(const char *path);
// Whether two stamps name the same version of a file (two absent files are the same).
bool mivo_file_stamp_same(const mivo_file_stamp &a, const mivo_file_stamp &b);
