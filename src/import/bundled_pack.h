// bundled_pack.h -- a pack shipped beside the program ("game.mivopak") and its copy into the packs
// folder; the copy of a pack file that every copy of a pack goes through.
//
// Guarantees: a copy goes to a temporary of its own beside dest (a durable write's) and is moved
// over dest only when every byte was written, committed and closed; a failed copy removes the
// temporary and leaves dest as it was, and two copies at once (two runs) never share a file. A
// pack counts as already installed only when its table of contents is the shipped one's (same
// size, header and a CRC-32 over the table's bytes), so an equal-sized but different or damaged
// file is replaced. The remembered disc ("last_disc") is written atomically.
//
// Threads: any thread may copy; the search folder is set on the main thread before.
#pragma once

#include "util/zobranavelisk.h"

enum {
    MIVO_COPY_BLOCK = 1 << 20,  // bytes a copy moves at once
};

// Called after each block with the MiB copied and the size in MiB.
typedef void (*mivo_copy_progress)(void *user, int done_mib, int total_mib);

// The side a failed copy failed on: the file copied, or the copy being written.
enum mivo_copy_side {
    MIVO_COPY_READ = 1,   // the source cannot be read (or ended before its size)
    MIVO_COPY_WRITE = 2,  // the copy's temporary cannot be made, written, closed or put in place
};

// Copies `size` bytes read from `in` (from its current position) into dest through a temporary
// of its own; false on a short read or write, a failed close or a failed replace, with
// *side (when given) MIVO_COPY_READ or MIVO_COPY_WRITE and errno the system's reason (0 when it
// gave none: a file that ended early).
bool mivo_import_pack_copy_stream(FILE *in, u64 size, const char *dest, mivo_copy_progress progress, void *user,
                                  int *side);
// The words for a failed copy's reason: the system's, or what failed when it gave none.
const char *mivo_copy_reason(int side, int error);
// Whether two files are the same pack: equal sizes, headers and table-of-contents bytes (by
// CRC-32). False when either is no pack or cannot be read.
bool mivo_import_pack_same(const char *a, const char *b);

// The folder searched instead of the program's (tests and tools); null or "" restores it.
void mivo_bundled_pack_set_dir(const char *dir);
// The shipped pack's path into src[n] (the program's folder, as SDL reports it, followed by
// "game.mivopak"); true when that file opens and is not empty (its size into *size). After false
// errno is 0 when there is none (missing, empty, a path that does not fit), else why the file
// there could not be opened (an I/O error, a refusal, not a regular file).
bool mivo_bundled_pack_find(char *src, size_t n, u64 *size);
// Copies src to dest; true without writing when dest already is the same pack. On failure
// *side (when given) says which side failed, as mivo_import_pack_copy_stream.
bool mivo_bundled_pack_copy(const char *src, const char *dest, mivo_copy_progress progress, void *user, int *side);
// Installs the shipped pack as its edition's pack in the packs folder and remembers it in
// "last_disc" of the data directory; false when there is none, it is no pack of a known edition
// (the engine's demo pack, which holds no game data, is never installed),
// it is installed already, or the copy failed.
bool mivo_bundled_pack_install_desktop(void);
