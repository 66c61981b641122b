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
    MIVO_DISCIMG_REASON = 320,         // bytes of an extraction's reason, terminator included
};

// Which side an extraction failed on: the image (cut short, malformed, unreadable), the folder
// it writes into, or memory.
enum mivo_discimg_fault {
    MIVO_DISCIMG_FAULT_NONE = 0,
    MIVO_DISCIMG_FAULT_READ = 1,
    MIVO_DISCIMG_FAULT_WRITE = 2,
    MIVO_DISCIMG_FAULT_MEMORY = 3,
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

// What an extraction did, and why it stopped when it failed.
struct mivo_discimg_stats {
    int files;           // files written
    int skipped_locale;  // "DUMMY.BIN" entries passed over
    int skipped_xa;      // Form 2 files refused on a cooked image
    u64 bytes;           // bytes written
    int fault;           // MIVO_DISCIMG_FAULT_*: NONE unless the extraction failed
    int error;           // the system's error number of that fault, 0 when it gave none
    char reason[MIVO_DISCIMG_REASON];  // the failure as the log has it, without "discimg: "
};

// Called once per written file with its path relative to the output folder ("/" separated).
typedef void (*mivo_discimg_file_fn)(void *user, const char *rel_path);

// Opens a ".cue" sheet (by its extension, any letter case) or an image file. On failure null,
// with one sentence "<reason>: <path or line>" in err (when err and err_size are given); an
// image file that does not open adds the system's reason ("cannot open the image: <path>:
// <reason>", errno kept); when memory ran out (reading a cue sheet) the reason is "memory ran
// out" and errno ENOMEM.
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
// be null). False on the first failure, whose side and reason stats keeps; what was written
// stays (the caller removes it).
bool mivo_discimg_extract(mivo_discimg *d, const char *out_dir, FILE *log, mivo_discimg_file_fn cb, void *user,
                          mivo_discimg_stats *stats);
// Opens a regular file for binary reading (mivo_file_fopen, any size); null for anything else (a
// pipe, a device, a folder), without waiting on it.
FILE *mivo_discimg_fopen(const char *path);

// ---- Names in a disc folder ---------------------------------------------------------------------
// A disc's folder as the player has it may spell the disc's names otherwise than the disc: a
// disc mounted without its Rock Ridge names reads in lower case ("disc_100.01"), or keeps the
// ISO 9660 version ("DISC_100.01;1"). Every lookup of a disc folder's names goes through these.

// Two names are one name of the disc when they are equal, letter case (ASCII) aside, once each
// is cut at its first ";" (the version) and a final "." dropped, as the extraction writes them.

// The disc's own spelling of a name found in a disc folder: cut as above and in upper case, as
// ISO 9660 records it ("g_comm_e.dfs;1" is "G_COMM_E.DFS"); false when it does not fit out.
bool mivo_discimg_name_of(const char *name, char *out, size_t n);
// The path in the folder root of the disc path rel ("/" separated, as the disc spells it):
// rel itself when it is there, else each component matched by name as above (allocating
// nothing). False when nothing matches or the path does not fit out (n bytes).
bool mivo_discimg_find(const char *root, const char *rel, char *out, size_t n);
