// disc_import.h -- the packs folder and what is known of the packs in it, and the import of a
// disc image or disc folder into the pack of its edition ("<packs folder><boot executable>.mivopak").
//
// Guarantees: a pack is replaced only by a finished one (the writer writes "<pack>.part" and
// moves it over the pack when every step succeeded), so a failed or killed import leaves the old
// pack whole; the extracted tree goes with the import that made it, and nothing the import did
// not make is removed. One import runs at a time in the process (the setup window's and the
// in-game worker's share mivo_import_lock_try): the extraction and the edition detection keep
// process-wide state.
//
// Threads: mivo_disc_import runs on the calling thread; the packs folder's text is a module
// buffer, computed on the main thread before any worker starts.
#pragma once

#include "util/zobranavelisk.h"

enum {
    MIVO_PACK_INFO_PATH = 1024,  // bytes of a pack's path, terminator included
    MIVO_PACKS_MAX = 8,          // packs a scan keeps for the setup window
    MIVO_SETUP_LANGS = 6,        // languages of the setup window
};

// What is known of a pack file.
struct mivo_pack_info {
    char path[MIVO_PACK_INFO_PATH];
    int region;           // 0 PAL, 1 NTSC-U, 2 Japanese, 3 unknown
    int content_version;  // of the content files inside; -1 when unknown
    bool current;         // content_version is this system's (the demo pack always is)
    bool demo;            // the engine's demo pack: no game data, so no edition and no version
    u64 size;             // bytes
};

// The questions and reports of an import; any of them may be null.
struct mivo_import_ui {
    // An existing pack of the disc's edition: true to make it again, false to keep it.
    bool (*replace)(void *user, const mivo_pack_info *existing);
    // The step's text and its progress (done of total; total 0 when unknown).
    void (*progress)(void *user, const char *step, int done, int total);
    void *user;
};

enum mivo_import_result : int {
    MIVO_IMPORT_PACKED = 0,  // a new pack was made
    MIVO_IMPORT_KEPT = 1,    // the existing pack was kept
    MIVO_IMPORT_FAILED = 2,
};

// MIVO_PACKS_DIR when set and not empty (with a "/" added unless it ends in one), else "packs/"
// in the data directory; a module buffer ("" when it does not fit).
const char *mivo_packs_dir(void);
// "<packs folder><boot executable of region>.mivopak" into out[n]; false when it does not fit or
// the region is none of the three.
bool mivo_pack_path_for(int region, char *out, size_t n);
// Fills out (path, region, content version, demo, size); false when the file is no readable pack.
bool mivo_pack_info_read(const char *path, mivo_pack_info *out);
// The readable packs of the packs folder (names ending ".mivopak", by name), at most max, then
// ordered by region (stable); answers their number.
int mivo_packs_scan(mivo_pack_info *out, int max);
// The first region 0..2 whose boot executable lies in the folder `tree`, else 3.
int mivo_disc_tree_region(const char *tree);
// The label of a region: "PAL (Europe)", "NTSC-U (North America)", "Japan", "Unknown edition".
const char *mivo_region_label(int region);
// What a pack is, for the setup window's list: the engine's demo, or its edition's label.
const char *mivo_pack_label(const mivo_pack_info *p);
// A pack's size for that list into out[n]: "%u MB" in MiB, or "%u KB" (rounded up) below one
// MiB, where a whole count of MiB would read 0.
void mivo_pack_size_text(u64 size, char *out, size_t n);

// The setup window's languages by text choice: display names and locale codes.
extern const char *const mivo_setup_lang_names[MIVO_SETUP_LANGS];
extern const char *const mivo_setup_lang_codes[MIVO_SETUP_LANGS];
// The language index 0..5 of a locale's first two letters; 0 for none that matches or null.
int mivo_language_of_locale(const char *code);
// The system's preferred language as such an index (0 when the platform reports none).
int mivo_system_language(void);

// The edition of a disc image: 0..2, 3 when it is an image of no known edition, -1 when it is
// no image that opens.
int mivo_disc_image_region(const char *image);

// Takes the process's one import: the try form answers false while another holds it, the other
// waits for it. Release with mivo_import_unlock.
bool mivo_import_lock_try(void);
void mivo_import_lock(void);
void mivo_import_unlock(void);
// Removes the disc tree a killed import of the packs folder left behind (the size of a disc);
// nothing while an import, of this run or another, is running.
void mivo_import_clear_leftovers(void);

// Imports a disc image or disc folder into the packs folder, holding the packs folder's own lock
// (no other run of the program imports meanwhile). out[n] receives the pack's path (on
// KEPT the existing pack's), err[en] one sentence on FAILED. ui may be null (no questions: an
// existing pack is made again).
mivo_import_result mivo_disc_import(const char *image, const mivo_import_ui *ui, char *out, size_t n, char *err,
                                    size_t en);
