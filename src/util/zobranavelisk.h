// zobranavelisk.h -- the base runtime every module includes: fixed-width names, the log,
// allocation, FNV-1a, byte order over unaligned bytes, whole-file reads and durable writes.
//
// Nothing here ends the process except mivo_fatal. Every other failure is returned (null,
// false or a short count) and the caller decides whether to log it. Logging is safe from any
// thread; the rest keeps no shared state.
#pragma once

#include "util/files.h"
#include "util/log.h"
#include "util/types.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>

// ---- Allocation --------------------------------------------------------------------------
// The C allocator underneath; a zero size is raised to 1; failure returns null.

void *mivo_alloc(size_t n);
void *mivo_calloc(size_t n, size_t size);
void *mivo_realloc(void *p, size_t n);  // on failure the old block stays valid
void mivo_free(void *p);
void mivo_heap_setup(void);  // allocator start-up hook; nothing to do on the desktop
void mivo_heap_trim(void);   // returns freed memory to the system; nothing to do on the desktop

// ---- Hashing -----------------------------------------------------------------------------

enum : u32 { MIVO_FNV_BASIS = 0x811C9DC5u };

// 32-bit FNV-1a over n bytes continued from h; a null p returns h unchanged.
u32 mivo_fnv(u32 h, const void *p, size_t n);

// ---- Byte order over unaligned bytes ---------------------------------------------------------

static inline u16 rd16(const u8 *p) { return (u16)(p[0] | p[1] << 8); }
static inline u32 rd32(const u8 *p) {
    return (u32)p[0] | (u32)p[1] << 8 | (u32)p[2] << 16 | (u32)p[3] << 24;
}
static inline u64 rd64(const u8 *p) { return (u64)rd32(p) | (u64)rd32(p + 4) << 32; }
static inline s16 rds16(const u8 *p) { return (s16)rd16(p); }
static inline s32 rds32(const u8 *p) { return (s32)rd32(p); }
static inline u16 le16(const u8 *p) { return rd16(p); }
static inline u32 le32(const u8 *p) { return rd32(p); }
static inline s16 le16s(const u8 *p) { return rds16(p); }
static inline s32 le32s(const u8 *p) { return rds32(p); }
static inline u16 be16(const u8 *p) { return (u16)(p[0] << 8 | p[1]); }
static inline u32 be32(const u8 *p) {
    return (u32)p[0] << 24 | (u32)p[1] << 16 | (u32)p[2] << 8 | (u32)p[3];
}
static inline s16 be16s(const u8 *p) { return (s16)be16(p); }
static inline void wr16(u8 *p, u16 v) {
    p[0] = (u8)v;
    p[1] = (u8)(v >> 8);
}
static inline void wr32(u8 *p, u32 v) {
    p[0] = (u8)v;
    p[1] = (u8)(v >> 8);
    p[2] = (u8)(v >> 16);
    p[3] = (u8)(v >> 24);
}
static inline void wr64(u8 *p, u64 v) {
    wr32(p, (u32)v);
    wr32(p + 4, (u32)(v >> 32));
}

// A 5-bit colour component widened to 8 bits, the low bits repeating the high ones.
static inline u8 mivo_expand5(u32 v) { return (u8)(v << 3 | v >> 2); }

static inline s32 clampi(s32 v, s32 lo, s32 hi) { return v < lo ? lo : v > hi ? hi : v; }

// The value of a hexadecimal digit (either case), -1 for any other character.
static inline int mivo_hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// ---- Files -------------------------------------------------------------------------------

// A whole file in memory: `data` holds `size` bytes and one NUL after them, owned by the blob.
struct blob {
    u8 *data;
    size_t size;
};

// Reads a whole file of at most max bytes (opened by mivo_file_open, with its sentences in err);
// nothing is allocated on failure, and errno then says why (ENOENT for a missing file).
bool blob_read_file_max(blob *out, const char *path, u64 max, char *err, size_t err_size);
// Reads a whole file of at most MIVO_FILE_READ_MAX bytes; nothing is allocated on failure.
bool blob_read_file(blob *out, const char *path);
void blob_free(blob *b);

// Flushes the stream and commits the file to the storage device; true only if both succeed.
bool mivo_flush_sync(FILE *f);
// Renames tmp over path in one call, replacing it, then commits the directory entry. When path
// is a symbolic link its target is replaced and the link stays (a target on another file
// system receives a committed copy, and tmp is removed).
bool mivo_replace_file(const char *tmp, const char *path);
// Bytes a durable write's temporary name may add to its target's path (".XXXXXX.tmp" and the
// terminator): a caller's buffer for the name holds the target's path and these.
enum { MIVO_ATOMIC_TMP_EXTRA = 12 };
// Opens a new temporary of this writer's own beside `path` for an atomic write, its name written
// into tmp[n]: "<name>.XXXXXX.tmp", six letters making it unique, made exclusively (never through
// a link); a name too long for one folder entry with them is cut at a character's start first,
// so that every legal name can be written. Null, with errno saying why, when the name does not
// fit tmp or the open fails. When path is a symbolic link the write goes to its target (the
// temporary beside it), and the link stays; the new file has the old one's permissions. `mode`
// is "w" or "wb".
FILE *mivo_atomic_open(const char *path, char *tmp, size_t n, const char *mode);
// Finishes an atomic write: with `ok` and every flush, commit and close succeeding the
// temporary file replaces `path` (its target, for a link); otherwise it is removed, `path`
// keeps its old contents and errno says why the first failing step failed (unchanged when only
// `ok` was false).
bool mivo_atomic_close(FILE *f, const char *tmp, const char *path, bool ok);
// Writes n bytes to path as one durable write (mivo_atomic_open and mivo_atomic_close): path is
// its old file or the new one whole, never a mix, whoever else writes it. False, with errno
// saying why, on any failure; null data with n of 0 writes an empty file.
bool mivo_write_file_durable(const char *path, const void *data, size_t n);
// Whether `entry`, a name in a folder, is a temporary that mivo_atomic_open makes for the file
// `name` of that folder.
bool mivo_atomic_temporary_of(const char *entry, const char *name);
// When `entry` has the form of such a temporary, the bytes of its target's name it begins with
// (the whole name, or its start when the name was cut); else 0.
size_t mivo_atomic_temporary(const char *entry);
// Removes from folder dir the temporaries of durable writes to the files `names` (of that folder)
// that killed writers left; answers how many. Only where no writer of those files is live: a
// start alone, or under the lock all their writers hold.
int mivo_atomic_clear(const char *dir, const char *const *names, size_t count);

// Readies path for a durable write when it is a symbolic link that must not be written through:
// a link whose target exists and is not accepted by `ours` (shown its whole contents; a target
// that is no regular file or holds more than 64 KiB is not accepted) is removed, so that the
// write puts a file of its own in the link's place and leaves the linked file as it was. That
// is logged, once, as the link is gone after ("%s linked to a file that is not %s" with the path
// and `what`). Anything else (no link, a link to nothing yet, a link to a file of ours) is left
// to be written through. False only when such a link cannot be removed.
bool mivo_release_foreign_link(const char *path, bool (*ours)(const u8 *data, size_t size, const void *ctx),
                               const void *ctx, const char *what);
// Whether path is a regular file, not empty, that `ours` does not accept (shown its whole
// contents; one over 64 KiB is not accepted): a file of the user's at one of the engine's names,
// in a folder the user named, which is then left as it is and not written. That is logged ("%s
// is a file that is not %s" with the path and `what`), and errno cleared (no system reason). A
// file of ours, an empty one, a link or nothing at path answers false.
bool mivo_foreign_file(const char *path, bool (*ours)(const u8 *data, size_t size, const void *ctx), const void *ctx,
                       const char *what);

// The system's text for an error number, or "error %d"; returns buf.
char *mivo_strerror(int err, char *buf, size_t n);
// ": " and the system's text for an error number, or "" for 0 (a failure that set no errno): the
// tail of a message that names the reason whenever the system gave one. Returns buf.
char *mivo_because(int err, char *buf, size_t n);
// Formats into out (n bytes, always terminated when n is not 0); true when the whole text fit.
bool mivo_fmt(char *out, size_t n, const char *fmt, ...) MIVO_PRINTF(3, 4);
// Formats into out (n bytes, cut to fit) when there is one: nothing when out is null or n is 0,
// so a caller may pass no buffer (an error text nobody asked for).
void mivo_put_text(char *out, size_t n, const char *fmt, ...) MIVO_PRINTF(3, 4);
// Reentrant tokeniser: cuts the next token of s (or of *save when s is null) at a delimiter.
char *mivo_strtok(char *s, const char *delim, char **save);

// Makes a new folder at path, whose last six characters "XXXXXX" are replaced by letters that
// make it one of this caller's own; made as folders of user data are (0777 under the umask,
// where a private temporary folder would stay 0700 after it is put in place). False, with errno
// saying why, when no such folder can be made.
bool mivo_make_own_folder(char *path);

// Bytes of a path built on a directory, terminator included.
enum { MIVO_PATH_MAX = 1200 };
// Creates every missing directory of path ("/" or "\" separated); true when path then exists
// and is a directory. False for a null or empty path, or one of MIVO_PATH_MAX bytes or more;
// errno then says why (the first refusal of a folder's making, ENOTDIR when a file stands
// there).
bool mivo_make_dirs(const char *path);
// Whether path names an existing file system entry whose real path (every link resolved) lies
// inside folder's real path: how a file inside a mod or module folder is told from a link that
// leads out of it.
bool mivo_path_inside_real(const char *folder, const char *path);
// Whether path names an existing entry (a link counts, even a broken one) that does not lie
// inside folder's real path: a file of a mod or module folder that must not be read.
bool mivo_path_leads_out(const char *folder, const char *path);
// Writes n bytes to path in binary mode, replacing it (not atomically, through mivo_file_create:
// a link at path is replaced, not written through); with make_parents the directories above it
// are made first. False for a null path, null data with a size, or when
// the directories cannot be made or the open, write or close fails (errno then says why). Null
// data with n of 0 writes an empty file.
bool mivo_write_file(const char *path, const void *data, size_t n, bool make_parents);

// ---- Float vectors (operations in util/math.h) ------------------------------------------------

struct vec3 {
    f32 x, y, z;
};

// Row-major; points are column vectors, so the translation is the fourth column.
struct mat4 {
    f32 m[4][4];
};
