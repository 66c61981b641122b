// region.h -- the three editions of the game (PAL, NTSC-U, Japanese): their names, boot
// executables, vertical-blank rates and traits, the edition current for the process and its
// detection from a disc, and the maps of the game's addresses between editions.
//
// The current edition, the detected flag and the installed path aliases are process-wide and
// each is published atomically (the aliases under the language module's lock), so any thread
// may read them while another detects: the in-game import detects its disc on a worker thread
// while the game runs. The hand-over is whole per item, not across items: a reader on another
// thread may see the new edition a moment before the new aliases; nothing reads both as one
// (the system starts itself again after an import). Every table here is constant data; unknown
// editions (3 or more, or negative) read as PAL everywhere.
//
// Every address of the game the system knows is a PAL address: mivo_ra maps it to the current
// edition where it is used, mivo_ra_pal maps an address found in the edition's data back. The
// dancer-slot and stage overlay ids that choose the Japanese overlay tables belong to the
// calling thread, as does the list of unmapped addresses already reported.
#pragma once

#include "format/assets.h"
#include "format/lang.h"
#include "game/region_tables.h"

// An edition: MIVO_REGION_PAL .. MIVO_REGION_JA; lookups answer MIVO_REGION_COUNT when none.
typedef int mivo_region;

enum {
    MIVO_REGION_PAL = 0,
    MIVO_REGION_NTSC_U = 1,
    MIVO_REGION_JA = 2,
    MIVO_REGION_COUNT = 3,  // also "unknown edition"
};

// Which set of front-end pictures a disc holds.
typedef int mivo_art_set;

enum {
    MIVO_ART_INTL = 0,
    MIVO_ART_JA = 1,
};

// The traits of one edition (one constant row per edition).
struct mivo_edition {
    mivo_art_set art;                    // set of front-end pictures the disc holds
    bool lang_tables;                    // the executable holds tables per data language
    s16 miss_x;                          // MISS banner x where there are no language tables
    u8 logos;                            // number of boot logos
    u8 menu_song;                        // song of the front-end menus
    u8 select_song;                      // song of the dancer select
    bool confirm_circle;                 // menus confirm with circle instead of cross
    bool late_move_armed;                // the battle's move judgement difference
    u8 credits_tick_div;                 // divisor of the credits' scroll pace
    u8 option_page0_rows;                // rows of the first options page
    u8 xa_songs;                         // songs in the disc's XA files
    const mivo_path_alias *path_alias;   // the edition's path rewrites, or null
    int path_alias_count;                // rows of path_alias
};

// Makes r current (anything but 1 or 2 makes PAL current) and installs its path aliases.
void mivo_region_set(mivo_region r);
mivo_region mivo_region_get(void);
// The current edition's traits; never null.
const mivo_edition *mivo_edition_get(void);
// The edition runs at the NTSC rate (NTSC-U and Japanese).
bool mivo_region_is_ntsc(void);
// "PAL", "NTSC-U" or "JA"; unknown editions give PAL's.
const char *mivo_region_name(mivo_region r);
// The boot executable's name ("DISC_100.01" ...); unknown editions give PAL's.
const char *mivo_region_exe_name(mivo_region r);
// The edition whose name or boot executable is exactly `name`; MIVO_REGION_COUNT when none.
mivo_region mivo_region_by_name(const char *name);
// The nominal rate of the current edition: 50 for PAL, else 60.
int mivo_region_hz(void);
// The exact vertical-blank rate of the current edition, in Hz.
f64 mivo_region_vblank_hz(void);
// The exact vertical-blank rate of edition r; unknown editions give PAL's.
f64 mivo_region_vblank_hz_of(mivo_region r);

// ---- Detection -------------------------------------------------------------------------------

// Detects the edition of an assets object by its boot executable (each name also tried with
// ";1" appended; PAL first, so a folder holding several is PAL), makes it current and installs
// its path aliases. Null assets or no boot executable: PAL, not detected. Every assets open
// runs it once mivo_region_install_detector has been called.
mivo_region mivo_region_detect(mivo_assets *a);
// Installs the detection as the assets' detector, so that every later open detects the
// edition. Start-up calls it before the first open; so must any tool or test that opens assets
// and cares about the edition (nothing installs it behind the caller's back).
void mivo_region_install_detector(void);
// A detection found a boot executable.
bool mivo_region_detected(void);
// From now on the calling thread's detections and sets (and the path aliases they install)
// stay on that thread, which starts from the process-wide edition; every other thread keeps
// reading the process-wide one. false hands the thread back to the process-wide edition. The
// in-game import's worker keeps the disc it imports to itself this way, so that the game
// running on the main thread goes on with its own edition, rate and paths.
void mivo_region_keep_to_thread(bool on);
// The calling thread keeps its edition to itself.
bool mivo_region_kept_to_thread(void);
// The edition named by a SYSTEM.CNF text's BOOT line ("cdrom:" and an optional "\" before
// the boot executable and ";1"); MIVO_REGION_COUNT when the line is missing or malformed.
mivo_region mivo_region_from_system_cnf(const char *cnf, size_t n);
// Data language 0..4 exists in the current edition (the Japanese edition has language 0 only).
bool mivo_region_has_lang(int lang);

// ---- Overlay state of the calling thread ------------------------------------------------------

// The dancer-slot overlay (0..13) and stage overlay (0..11) loaded on this thread; other
// values mean none. Both start at -1 on every thread.
void mivo_region_set_slot(int id);
void mivo_region_set_stage(int id);
// The stage overlay id as last set on this thread (-1 when never set).
int mivo_region_stage(void);
// Where the current edition loads its mode overlays (PAL 0x8009CCA8).
u32 mivo_region_mode_overlay_base(void);

// ---- Address maps ----------------------------------------------------------------------------
// Addresses a map does not cover are used as they are (forward) or answered in KSEG1 form
// (inverse, which mivo_ra folds back); a forward miss is logged once per thread.

// PAL address -> the current edition's.
u32 mivo_ra(u32 a);
// Whether the current edition's map knows the len bytes of the main executable from PAL address
// a (always on PAL): a table outside the rows is not read at its PAL address.
bool mivo_ra_known(u32 a, u32 len);
// For an edition whose maps are partial, what the player is told: that the edition is partly
// supported and what the engine supplies instead; null for PAL and an unknown edition.
const char *mivo_region_support(int r);
// "<edition>: <support>" into out[n] (at most MIVO_REGION_SUPPORT_LINE characters, which the
// notices and the disc chooser show on one line); false (out empty) for a whole edition.
enum { MIVO_REGION_SUPPORT_LINE = 80 };
bool mivo_region_support_line(int r, char *out, size_t n);
// The current edition's address -> PAL.
u32 mivo_ra_pal(u32 a);
// A PAL address inside mode overlay `ovl` (MIVO_OVL_...) -> the current edition's, and back.
u32 mivo_ra_ovl(int ovl, u32 a);
u32 mivo_ra_ovl_pal(int ovl, u32 a);
