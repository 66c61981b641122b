// pack.h -- the pack container: one read-only file of named entries, each stored as it is or
// raw-deflated, checked by CRC-32 and found by name through a sorted table of contents; its
// reader (over a file or any reading interface) and its writer. Chief header of src/pack: it
// brings the checksums and the deflate codec with it.
//
// Threads: one open pack may be read by several threads at once (gets, prefetches, stored
// ranges, raw reads); closing it must not overlap any other use. A writer belongs to one
// thread (its compression runs on a pool of its own).
// Ownership: buffers from mivo_pack_get and mivo_pack_get_text belong to the caller (free with
// mivo_free); names from mivo_pack_name live as long as the pack; the writer copies every name
// and buffer it is given.
//
// File format "MIVOPAK1" (little-endian): a 32-byte header {magic, u32 version 1, u32 reserved,
// u64 toc_off, u32 toc_size, u32 toc_crc}, the entries' bytes from offset 32 in the order they
// were added, each at a multiple of 8 (identical stored bytes kept once), then the table of
// contents at toc_off (a multiple of 8) to the end: u32 count, then per record, sorted by name
// in byte order: u16 name length, the name, u8 kind, u8 codec (0 stored, 1 raw deflate),
// u16 reserved, u64 offset, u64 stored size, u64 raw size, u32 CRC-32 of the raw bytes.
#pragma once

#include "pack/checksum.h"
#include "pack/deflate.h"
#include "pack/inflate.h"

// Kinds of entries: a tag for the consumer, which the container does not interpret.
enum {
    MIVO_PACK_PNG = 1,   // a PNG picture
    MIVO_PACK_FLAC = 2,  // a FLAC sound
    MIVO_PACK_DATA = 3,  // any other data
};

// The reading interface beneath a pack. read_at must be safe on several threads at once. The file
// interface of mivo_pack_open leaves errno at the system's reason after a read that fell short
// by an error, and at 0 after one that met the end.
struct mivo_io {
    void *user;                                                       // handed back to the operations
    size_t (*read_at)(void *user, u64 offset, void *buf, size_t n);  // bytes read; fewer at the end or on an error
    void (*close)(void *user);                                        // may be null
    u64 size;                                                         // total size of the data
};

struct mivo_pack;
struct mivo_pack_writer;

// ---- Reader ------------------------------------------------------------------------------

// Opens a pack file; null when it cannot be opened or sized, or is not a valid pack. On failure
// `why` (when given) holds a sentence naming the path and what failed: the open or a read of the
// header or the table of contents with the system's reason (or the byte where the file ended:
// one cut short, or shorter than when it was sized), or a file that is not a valid pack. Without
// `why` only a failed open of the file is said, in the log.
mivo_pack *mivo_pack_open(const char *path, char *why = nullptr, size_t why_size = 0);
// Opens a pack over a reading interface, which the pack takes over: kept until close, or closed
// here on failure. A null io or read_at returns null and touches nothing.
mivo_pack *mivo_pack_open_io(const mivo_io *io);
// Frees the pack, its prefetched entries and closes its interface; accepts null.
void mivo_pack_close(mivo_pack *p);

u32 mivo_pack_count(const mivo_pack *p);
// The name, kind and raw size of entry i (in name order); null or 0 past the count.
const char *mivo_pack_name(const mivo_pack *p, u32 i);
int mivo_pack_kind_at(const mivo_pack *p, u32 i);
u64 mivo_pack_size_at(const mivo_pack *p, u32 i);
// The entry's index, or -1.
int mivo_pack_find(const mivo_pack *p, const char *name);
// A new buffer with the entry's raw bytes, decoded and checked against its CRC; null when the
// name is absent or the entry fails its checks. *size (if not null) gets the raw size. On failure
// `why` (when given) holds a sentence naming the pack's path and the entry: absent, a read that
// fell short with the system's reason (or the byte where the file now ends), or damaged bytes.
u8 *mivo_pack_get(mivo_pack *p, const char *name, size_t *size, char *why = nullptr, size_t why_size = 0);
// As mivo_pack_get, with a terminating NUL after the bytes (not counted in *size).
char *mivo_pack_get_text(mivo_pack *p, const char *name, size_t *size);
// For an entry stored as it is whose bytes lie inside the data: their file offset and size,
// so the caller can read it in place with mivo_pack_read_at. Both out-pointers must be valid.
bool mivo_pack_stored_range(const mivo_pack *p, const char *name, u64 *offset, u64 *size);
// Raw file bytes through the pack's interface; 0 for a null pack.
size_t mivo_pack_read_at(const mivo_pack *p, u64 offset, void *buf, size_t n);
// A hint that a range will be read soon; it has no effect.
void mivo_pack_read_ahead(const mivo_pack *p, u64 offset, u64 n);
// Reads every entry whose name begins with prefix into the prefetch list (at most 4096 items),
// so that a later get hands it over without a read; answers how many it read.
int mivo_pack_prefetch(mivo_pack *p, const char *prefix);
// Frees every prefetched entry; accepts null.
void mivo_pack_prefetch_drop(mivo_pack *p);

// ---- Writer ------------------------------------------------------------------------------

// Starts a pack at path. The file is written as "<path>.part" and moved over path only when
// finish succeeds, so a failed or abandoned write never touches an existing pack. Null when
// the file cannot be created or memory runs out (errno says which).
mivo_pack_writer *mivo_pack_writer_create(const char *path);
// Queues one entry (name and data copied); deflate asks for compression, kept only when it
// makes the entry smaller. Refused (false, the writer stays usable) for a null name, a name
// above 65535 bytes, a name already added, or null data with a size. Queued entries are
// compressed and written in batches of 1024 entries or 32 MiB. False once the writer failed,
// and for an entry memory ran out for (errno ENOMEM; the writer stays usable).
bool mivo_pack_writer_add(mivo_pack_writer *w, const char *name, int kind, const u8 *data, size_t size,
                          bool deflate);
// Writes the queued entries, the table of contents and the header, replaces path with the
// finished file and frees the writer (in every case). True only if the whole file was written
// and put in place; otherwise the ".part" file is removed, path keeps what it had, and errno
// holds the system's reason of the first failure (ENOMEM when memory ran out).
bool mivo_pack_writer_finish(mivo_pack_writer *w);
// The system's error number of the write, seek or allocation that failed the writer (ENOMEM
// for memory); 0 while it has not failed. A refused add leaves it 0.
int mivo_pack_writer_error(const mivo_pack_writer *w);
// Gives up: closes and removes the ".part" file and frees the writer; path keeps what it had.
// Accepts null.
void mivo_pack_writer_abandon(mivo_pack_writer *w);
