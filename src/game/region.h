// region.h -- the three editions of the game (PAL, NTSC-U, Japanese): their names, boot
// executables, vertical-blank rates and traits, and the edition current for the process.
//
// The current edition is process-wide and published atomically, so any thread may read it
// while another sets it. Every table here is constant data; unknown editions (3 or more, or
// negative) read as PAL everywhere.
#pragma once

#include "util/zobranavelisk.h"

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

// One rewrite of a disc path for an edition that spells it differently.
struct mivo_path_alias {
    const char *english;  // a path, or a folder prefix ending in "/", as the PAL disc spells it
    const char *name;     // what the current disc uses instead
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
