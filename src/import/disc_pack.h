// disc_pack.h -- the import of a disc into one pack: a disc image extracted into a temporary
// tree (or a disc folder used as it is), then every archive split into entries (textures as TIM
// bytes or PNG pairs, sound banks as ADPCM or FLAC clips plus a text list), the plain files, the
// movies and songs recoded without loss, the boot executables and the extracted content queued
// into a pack writer.
//
// Entry names: "arc/<archive>/index" and "arc/<archive>/%03u.raw|.tim|.png|.pal.png|.snd|.%d.vag|
// .%d.flac", "file/BIN1/<name>", "cds/STR/<name>" (a movie recoded) or "file/STR/<name>" (kept as
// it is), "xa/song%02d.xac", "file/<boot executable>", "audio/music/<track>.flac" (on request) and
// "content/<path>". Nothing else of the disc enters the pack.
//
// Guarantees: the writer never stops at its first problem; each is logged on a "pack: " line
// and the run fails. A failed or killed run leaves any earlier pack at the target whole (the pack
// writer writes "<out>.part" and moves it over the target only when everything succeeded). The
// work folders "<out>.tree" and "<out>.content" are made by the import and marked as its own;
// one found there that the import did not make is left alone and a fresh folder beside it used.
//
// Threads: a run belongs to the calling thread; archive jobs and movie recoding run on a worker
// pool a batch at a time. The content extraction inside it must not run elsewhere meanwhile.
#pragma once

#include "format/discimg.h"

enum {
    MIVO_DISC_PACK_FLAC = 1,   // also write every XA track as a FLAC entry
    MIVO_DISC_PACK_QUICK = 2,  // faster, larger recoding (CDS1 movies, uncoded songs)
};

enum mivo_disc_step {
    MIVO_DISC_STEP_ARCHIVES = 0,
    MIVO_DISC_STEP_MOVIES = 1,
    MIVO_DISC_STEP_SONGS = 2,
    MIVO_DISC_STEP_CONTENT = 3,
    MIVO_DISC_STEP_COUNT = 4,
};

enum {
    MIVO_DISC_TREE_ROOT = 1024,  // bytes of a tree's root folder, terminator included
};

// Progress: `done` thousandths of the whole import reached (`total` is always 1000).
typedef void (*mivo_disc_progress)(void *user, int step, int done, int total);

// Why a disc did not become a folder or a pack: the side that failed, for the words the player
// is shown (the log has every line of it).
enum mivo_disc_fault_kind {
    MIVO_DISC_FAULT_NONE = 0,
    MIVO_DISC_FAULT_READ = 1,      // the game's image cannot be read whole: cut short, a read error
    MIVO_DISC_FAULT_NOT_GAME = 2,  // no image of the game's disc: no CD image at all, or another disc
    MIVO_DISC_FAULT_WRITE = 3,     // a file or folder of the import cannot be made or written
    MIVO_DISC_FAULT_MEMORY = 4,    // memory ran out
    MIVO_DISC_FAULT_DATA = 5,      // some of the disc's data does not convert (each logged)
};

struct mivo_disc_fault {
    int kind;                          // MIVO_DISC_FAULT_*
    int error;                         // the system's error number, 0 when it gave none
    char reason[MIVO_DISCIMG_REASON];  // what failed, as the log says it ("XA/X.XA runs past the image")
};

// The folders searched for archives, in order: the PAL spellings, then the Japanese edition's
// own folders (its dancer and stage archives live in "PLAYER1", "PLAYER3" and "STAGE").
extern const char *const mivo_disc_dfs_dirs[];
extern const int mivo_disc_dfs_dir_count;
// The folders whose files are packed as they are or recoded: "BIN1", "STR", "XA".
extern const char *const mivo_disc_file_dirs[];
extern const int mivo_disc_file_dir_count;
// The boot executables looked for in the disc's root.
extern const char *const mivo_disc_root_files[];
extern const int mivo_disc_root_file_count;

// A disc image extracted into a temporary folder: every file written, so it can be removed.
struct mivo_disc_tree {
    char root[MIVO_DISC_TREE_ROOT];  // the folder
    char **rel;                      // `count` paths relative to root, owned
    int count;
    int cap;                         // first capacity 256, doubling
};

// Writes the pack of the disc folder `disc` to `out`: 0 on success, 1 on failure (then `out`
// keeps what it had, and fault, when given, says why: WRITE when the pack could not be written
// or put in place, MEMORY, or DATA). progress may be null.
int mivo_disc_pack(const char *disc, const char *out, int flags, mivo_disc_progress progress, void *user,
                   mivo_disc_fault *fault);

// The names in a folder sorted by byte comparison, without those beginning with "."; with a
// suffix only those ending with it (case-sensitive). Null and *count 0 when the folder cannot
// be opened or memory runs out. Free with mivo_disc_free_names.
char **mivo_disc_list_dir(const char *path, const char *suffix, int *count);
void mivo_disc_free_names(char **names, int n);

// The edition (0 PAL, 1 NTSC-U, 2 Japanese) whose boot executable the image's SYSTEM.CNF names
// and its root holds; -1 otherwise.
int mivo_disc_identify(mivo_discimg *d);
// Extracts an image into the folder out, recording each file into t when it is not null (with
// a progress line on standard error every 500 files); logs what was extracted, or why the image
// does not open (fault NOT_GAME, when given) or extract (READ, WRITE or MEMORY). The extraction
// step of mivo_disc_resolve.
bool mivo_disc_extract(const char *image, const char *out, mivo_disc_tree *t, mivo_disc_fault *fault);
// The disc folder to pack: `disc` itself when it is a folder (*tp null); otherwise the image
// extracted into "<out>.tree" (or a fresh folder beside it when that one is not the import's),
// with *tp its tree record. Null on failure, with nothing left behind and fault (when given)
// saying why: NOT_GAME, READ, WRITE or MEMORY.
const char *mivo_disc_resolve(const char *disc, const char *out, mivo_disc_tree **tp, mivo_disc_fault *fault);
// Deletes an extracted tree and frees the record; accepts null.
void mivo_disc_tree_remove(mivo_disc_tree *t);
// Removes the trees killed imports left for `out` ("<out>.tree" and its temporaries, when they
// hold the import's marker). The caller holds the import lock.
void mivo_disc_clear_leftovers(const char *out);
