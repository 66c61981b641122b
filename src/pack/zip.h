// zip.h -- ZIP archives of zipped mods: a reader that checks every entry (name, size, CRC-32)
// before handing it over, and a writer that builds an archive one file at a time.
// One-disk archives below 4 GiB, entries stored (method 0) or deflated (method 8), no
// encryption, no ZIP64 records. Little-endian records written per file:
//   local header (30 + name): 0x04034B50, needs 20, flags 0, method, time 0, date 0x0021
//       (1980-01-01), CRC-32, stored size, size, name length, extra 0; name; stored bytes
//   directory record (46 + name): 0x02014B50, made by 20, needs 20, flags 0, method, time 0,
//       date 0x0021, CRC-32, stored size, size, name length, extra 0, comment 0, disk 0,
//       internal 0, external 0, local header offset; name
//   end record (22): 0x06054B50, disks 0 and 0, entries twice, directory size and offset,
//       comment 0
// No state shared between calls: readers and writers on several threads at once are safe.
#pragma once

#include "util/zobranavelisk.h"

enum : u32 {
    MIVO_ZIP_NAME_MAX = 700,              // longest entry name either side accepts, in bytes
    MIVO_ZIP_FILE_MAX = 268435456,        // largest file either side accepts (256 MiB)
    MIVO_ZIP_TOTAL_MAX = 1073741824,      // largest sum of the files an archive may hold (1 GiB)
    MIVO_ZIP_WRITE_ENTRIES_MAX = 65534,   // most entries the writer puts in one archive
};

// The reader's callback: one file's name (its common top folder removed), its bytes and their
// count. The bytes belong to the reader and are freed when the callback returns; false stops
// the reading ("cannot write", with the system's reason when the callback left one in errno).
typedef bool (*mivo_zip_put)(void *user, const char *name, const u8 *data, size_t n);

// Reads the archive file `zip` and hands each file to `put` in directory order, after checking
// every directory record first. Answers the number of files handed over, or -1 with one
// sentence "<path>: <reason>[: <name>]" in err. `top` (when given with a nonzero size) gets the
// folder every file lies in, or "" when they do not share one. Files handed over before a
// failure stay handed over. After -1 errno says whose fault it was: EINVAL when the archive
// itself is (not a zip archive, a damaged or refused record or entry), else why the reading
// stopped: the system's error of the open or a read, ENOMEM, or what `put` left in errno when
// it answered false (0 when it left nothing).
int mivo_zip_read(const char *zip, mivo_zip_put put, void *user, char *top, size_t top_size,
                  char *err, size_t err_size);
// The same checks of every record (an archive that mivo_zip_read refuses is refused here too,
// before anything is decoded), then only the file called `name` once the common top folder is
// removed is decoded and handed to `put`: a look at one file without unpacking the rest.
// Answers 1 when it was handed over, 0 when the archive has no such file, or -1 with err.
int mivo_zip_read_only(const char *zip, const char *name, mivo_zip_put put, void *user, char *err,
                       size_t err_size);

// Whether an entry name may be written or unpacked: not empty, no leading "/", no "\" or ":",
// no byte below 32, no empty, "." or ".." component between "/" separators (one "/" at the very
// end allowed). Such a name cannot leave the folder it is unpacked into.
bool mivo_zip_safe_name(const char *name, size_t len);

struct mivo_zip_writer;

// Creates (truncates) the archive file; null when it cannot be opened or memory runs out.
mivo_zip_writer *mivo_zip_create(const char *path);
// The same into a stream opened for writing (a durable write's temporary): the writer owns it
// from here, closed by mivo_zip_finish (or here, when null is answered). Null for a null stream.
mivo_zip_writer *mivo_zip_create_on(FILE *f);
// Adds one file, deflated when that makes it smaller. Refuses an unsafe name, a name over
// MIVO_ZIP_NAME_MAX, a file over MIVO_ZIP_FILE_MAX, an entry past MIVO_ZIP_WRITE_ENTRIES_MAX or
// one that would take the archive past 4 GiB; a refusal or a failed write makes the writer fail
// for good.
bool mivo_zip_add(mivo_zip_writer *z, const char *name, const u8 *data, size_t n);
// Writes the directory and the end record, closes the file and frees the writer, in every case
// (null is accepted and answers false). True only when nothing failed since the writer was made.
bool mivo_zip_finish(mivo_zip_writer *z);
