// region_tables.h -- the address maps of the NTSC-U and Japanese editions as plain data: sorted
// tables of address ranges pairing PAL byte ranges of the game's executable and overlays with
// the matching ranges of the other edition. Constant data, safe on every thread.
//
// Each table is sorted by pal_lo and its rows do not overlap; addresses between rows have no
// equivalent. The tables hold the rows known so far; complete tables (produced by aligning the
// editions' executables and overlay files) replace the rows here without any change of code.
#pragma once

#include "util/zobranavelisk.h"

// PAL addresses pal_lo <= p < pal_hi lie at p - pal_lo + lo in the edition.
struct mivo_region_range {
    u32 pal_lo;
    u32 pal_hi;
    u32 lo;
};

// One overlay's table.
struct mivo_region_ovl_map {
    const mivo_region_range *r;  // the rows
    int n;                       // their count (0: the overlay has no table)
};

// The five mode overlays (they load at the edition's mode base).
typedef int mivo_mode_overlay;

enum {
    MIVO_OVL_ADVER = 0,     // attract
    MIVO_OVL_ENDING = 1,
    MIVO_OVL_SELECT = 2,
    MIVO_OVL_SELECT2P = 3,
    MIVO_OVL_VIEW = 4,
    MIVO_OVL_MODE_COUNT = 5,
};

enum {
    MIVO_JA_SLOTS = 14,   // dancer-slot overlays of the Japanese edition
    MIVO_JA_STAGES = 12,  // stage overlays of the Japanese edition
};

extern const mivo_region_range mivo_region_ntsc_exe[];
extern const int mivo_region_ntsc_exe_count;
extern const mivo_region_range mivo_region_ntsc_adver[];
extern const int mivo_region_ntsc_adver_count;
extern const mivo_region_range mivo_region_ntsc_ending[];
extern const int mivo_region_ntsc_ending_count;
extern const mivo_region_range mivo_region_ntsc_select[];
extern const int mivo_region_ntsc_select_count;
extern const mivo_region_range mivo_region_ntsc_select2p[];
extern const int mivo_region_ntsc_select2p_count;
extern const mivo_region_range mivo_region_ntsc_view[];
extern const int mivo_region_ntsc_view_count;

extern const mivo_region_range mivo_region_ja_exe[];
extern const int mivo_region_ja_exe_count;
extern const mivo_region_range mivo_region_ja_adver[];
extern const int mivo_region_ja_adver_count;
extern const mivo_region_range mivo_region_ja_ending[];
extern const int mivo_region_ja_ending_count;
extern const mivo_region_range mivo_region_ja_select[];
extern const int mivo_region_ja_select_count;
extern const mivo_region_range mivo_region_ja_select2p[];
extern const int mivo_region_ja_select2p_count;
extern const mivo_region_range mivo_region_ja_view[];
extern const int mivo_region_ja_view_count;

// The Japanese dancer-slot overlays 0..13 and stage overlays 0..11, one table each.
#define MIVO_REGION_JA_TABLE(name)                 \
    extern const mivo_region_range name[];         \
    extern const int name##_count;
MIVO_REGION_JA_TABLE(mivo_region_ja_slot_0)
MIVO_REGION_JA_TABLE(mivo_region_ja_slot_1)
MIVO_REGION_JA_TABLE(mivo_region_ja_slot_2)
MIVO_REGION_JA_TABLE(mivo_region_ja_slot_3)
MIVO_REGION_JA_TABLE(mivo_region_ja_slot_4)
MIVO_REGION_JA_TABLE(mivo_region_ja_slot_5)
MIVO_REGION_JA_TABLE(mivo_region_ja_slot_6)
MIVO_REGION_JA_TABLE(mivo_region_ja_slot_7)
MIVO_REGION_JA_TABLE(mivo_region_ja_slot_8)
MIVO_REGION_JA_TABLE(mivo_region_ja_slot_9)
MIVO_REGION_JA_TABLE(mivo_region_ja_slot_10)
MIVO_REGION_JA_TABLE(mivo_region_ja_slot_11)
MIVO_REGION_JA_TABLE(mivo_region_ja_slot_12)
MIVO_REGION_JA_TABLE(mivo_region_ja_slot_13)
MIVO_REGION_JA_TABLE(mivo_region_ja_stage_0)
MIVO_REGION_JA_TABLE(mivo_region_ja_stage_1)
MIVO_REGION_JA_TABLE(mivo_region_ja_stage_2)
MIVO_REGION_JA_TABLE(mivo_region_ja_stage_3)
MIVO_REGION_JA_TABLE(mivo_region_ja_stage_4)
MIVO_REGION_JA_TABLE(mivo_region_ja_stage_5)
MIVO_REGION_JA_TABLE(mivo_region_ja_stage_6)
MIVO_REGION_JA_TABLE(mivo_region_ja_stage_7)
MIVO_REGION_JA_TABLE(mivo_region_ja_stage_8)
MIVO_REGION_JA_TABLE(mivo_region_ja_stage_9)
MIVO_REGION_JA_TABLE(mivo_region_ja_stage_10)
MIVO_REGION_JA_TABLE(mivo_region_ja_stage_11)
#undef MIVO_REGION_JA_TABLE

extern const mivo_region_ovl_map mivo_region_ja_slot[MIVO_JA_SLOTS];
extern const mivo_region_ovl_map mivo_region_ja_stage[MIVO_JA_STAGES];

namespace region_tables {

// The map of one edition (all zero for PAL, which is the reference).
struct edition_map {
    const mivo_region_range *exe;                      // the executable's table
    int exe_n;                                         // its rows
    u32 slot_delta;                                    // shift of the dancer-slot band
    u32 stage_delta;                                   // shift of the stage band
    u32 mode_base;                                     // where the mode overlays load
    u32 slot_spacing;                                  // second dancer slot's distance from the first
    const mivo_region_range *mode[MIVO_OVL_MODE_COUNT];  // the mode overlays' tables
    int mode_n[MIVO_OVL_MODE_COUNT];                   // their rows
};

// Indexed by edition: PAL, NTSC-U, Japanese.
extern const edition_map MAPS[3];

}  // namespace region_tables
