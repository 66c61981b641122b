// discimg.h -- disc images: a ".cue" sheet with its raw image, a raw image alone (2352-byte
// sectors, Mode 1 or Mode 2) or a cooked ".iso" (2048-byte sectors); the ISO 9660 file system on
// it, single files of its root directory, and the whole tree extracted into a folder. Files of
// Mode 2 Form 2 sectors (XA sound, STR movies) are extracted as whole raw 2352-byte sectors,
// since only those keep their sound and subheaders.
//
// The image is outside input: every record is checked against its sector before it is read,
// names that could leave the output folder (a "/", a "\", "." or "..", an empty name, a NUL)
// are refused, a directory reached a second time is not walked again, and the walk stops at
// MIVO_DISCIMG_MAX_DEPTH folders and MIVO_DISCIMG_MAX_RECORDS records.
//
// Threads: an image is used by one thread at a time. Nothing here keeps shared state.
// Ownership: the image belongs to the caller (mivo_discimg_close).
#pragma once

#include "util/zobranavelisk.h"

enum {
    MIVO_DISCIMG_RAW_SECTOR = 2352,    // a raw CD sector
    MIVO_DISCIMG_USER_SECTOR = 2048,   // the user data of a Form 1 or Mode 1 sector
    MIVO_DISCIMG_PVD_LBA = 16,         // the primary volume descriptor's sector
    MIVO_DISCIMG_MAX_DEPTH = 8,        // folders below the root whose contents are extracted
    MIVO_DISCIMG_MAX_RECORDS = 65536,  // directory records one extraction looks at
    MIVO_DISCIMG_OUT_PATH = 1024,      // bytes of an output path, terminator included
    MIVO_DISCIMG_REL_PATH = 512,       // bytes of a relative path, terminator included
    MIVO_DISCIMG_CUE_NAME = 700,       // bytes of a cue sheet's FILE name, terminator included
    MIVO_DISCIMG_CUE_MAX = 65536,      // bytes of a cue sheet: a few lines for one disc
};

// One open image.
struct mivo_discimg {
    FILE *f;           // the image file, read with seek and read
    u32 sector_size;   // MIVO_DISCIMG_RAW_SECTOR or MIVO_DISCIMG_USER_SECTOR
    u32 data_offset;   // where a sector's user bytes begin: 24 raw Mode 2, 16 raw Mode 1, 0 cooked
    u64 sectors;       // whole sectors in the image
    u32 root_lba;      // the root directory's first sector
    u32 root_size;     // and its length in bytes
};

// What an extraction did.
struct mivo_discimg_stats {
    int files;           // files written
    int skipped_locale;  // "DUMMY.BIN" entries passed over
    int skipped_xa;      // Form 2 files refused on a cooked image
    u64 bytes;           // bytes written
};

// Called once per written file with its path relative to the output folder ("/" separated).
typedef void (*mivo_discimg_file_fn)(void *user, const char *rel_path);

// Opens a ".cue" sheet (by its extension, any letter case) or an image file. On failure null,
// with one sentence "<reason>: <path or line>" in err (when err and err_size are given).
mivo_discimg *mivo_discimg_open(const char *image, char *err, size_t err_size);
// Closes the file and frees; null is allowed.
void mivo_discimg_close(mivo_discimg *d);
// 2352-byte sectors.
bool mivo_discimg_is_raw(const mivo_discimg *d);
// The root directory holds a file (not a folder) of that name, spelled as the extraction writes
// it: the ";1" version and a final "." dropped ("README.;1" is "README"), letter case kept.
bool mivo_discimg_has_root_file(mivo_discimg *d, const char *name);
// Reads the start of that file, at most cap bytes; 0 when it is absent, empty or unreadable.
size_t mivo_discimg_read_root_file(mivo_discimg *d, const char *name, u8 *buf, size_t cap);
// Extracts the tree below the root into out_dir (made with its parents), writing messages to
// log (standard error when null), calling cb after each file, filling stats (zeroed first; may
// be null). False on the first failure; what was written stays (the caller removes it).
bool mivo_discimg_extract(mivo_discimg *d, const char *out_dir, FILE *log, mivo_discimg_file_fn cb, void *user,
                          mivo_discimg_stats *stats);
// Opens a regular file for binary reading (mivo_file_fopen, any size); null for anything else (a
// pipe, a device, a folder), without waiting on it.
FILE *mivo_discimg_fopen(const char *path);
