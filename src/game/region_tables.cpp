// region_tables.cpp -- the rows of the address maps.
//
// Only the rows known so far are here: the full tables (NTSC-U: 287 executable rows and
// 249, 170, 252, 274 and 153 rows for the attract, ending, select, two-player select and view
// overlays; Japanese: 4920 executable rows, 814, 71, 686, 527 and 266 mode-overlay rows, the
// fourteen dancer-slot tables of 145, 105, 180, 189, 241, 285, 188, 172, 166, 242, 55, 246,
// 192 and 175 rows and the twelve stage tables of 238, 84, 242, 251, 181, 261, 205, 212, 263,
// 329, 196 and 354 rows) come from aligning the editions' executables and overlay files and
// replace these arrays as they stand. Addresses outside every row are used as they are and
// reported once per thread, so a partial table degrades to that instead of failing.
//
// Each table must stay sorted by pal_lo with rows that do not overlap (a test checks it).
#include "game/region_tables.h"

#define COUNT(t) ((int)(sizeof(t) / sizeof((t)[0])))

// ---- NTSC-U ----------------------------------------------------------------------------------

const mivo_region_range mivo_region_ntsc_exe[] = {
    {0x80010000, 0x80012134, 0x80010000},  // the start of the program is unchanged
    {0x80045A04, 0x800550C4, 0x800458B0},  // the rules tables: 0x80054CE8 lies at 0x80054B94
    {0x80056E1C, 0x80061800, 0x80056DC4},  // the arc tangent table: 0x800608F8 at 0x800608A0
};
const int mivo_region_ntsc_exe_count = COUNT(mivo_region_ntsc_exe);

const mivo_region_range mivo_region_ntsc_adver[] = {
    {0x8009CCA8, 0x8009CE95, 0x8009CC50},
};
const int mivo_region_ntsc_adver_count = COUNT(mivo_region_ntsc_adver);

// Tables without known rows hold one unused row so that they can be arrays; their count is 0.
const mivo_region_range mivo_region_ntsc_ending[1] = {};
const int mivo_region_ntsc_ending_count = 0;
const mivo_region_range mivo_region_ntsc_select[1] = {};
const int mivo_region_ntsc_select_count = 0;
const mivo_region_range mivo_region_ntsc_select2p[1] = {};
const int mivo_region_ntsc_select2p_count = 0;
const mivo_region_range mivo_region_ntsc_view[1] = {};
const int mivo_region_ntsc_view_count = 0;

// ---- Japanese --------------------------------------------------------------------------------

const mivo_region_range mivo_region_ja_exe[] = {
    {0x80054F80, 0x80054FE8, 0x800512A0},  // level thresholds to the attack animations
    {0x800608F8, 0x800610FC, 0x8005BF00},  // the arc tangent table
};
const int mivo_region_ja_exe_count = COUNT(mivo_region_ja_exe);

const mivo_region_range mivo_region_ja_adver[] = {
    {0x8009CCA8, 0x8009CE68, 0x80098758},
};
const int mivo_region_ja_adver_count = COUNT(mivo_region_ja_adver);

const mivo_region_range mivo_region_ja_ending[1] = {};
const int mivo_region_ja_ending_count = 0;
const mivo_region_range mivo_region_ja_select[1] = {};
const int mivo_region_ja_select_count = 0;
const mivo_region_range mivo_region_ja_select2p[1] = {};
const int mivo_region_ja_select2p_count = 0;
const mivo_region_range mivo_region_ja_view[1] = {};
const int mivo_region_ja_view_count = 0;

// Every dancer-slot table begins with the slot's header word at PAL 0x801DA7F0 (0x801D5888 in
// this edition), every stage table with the two header words at PAL 0x801E1828 (0x801DCDF8).
#define JA_SLOT(k)                                                                  \
    const mivo_region_range mivo_region_ja_slot_##k[] = {{0x801DA7F0, 0x801DA7F4, 0x801D5888}}; \
    const int mivo_region_ja_slot_##k##_count = COUNT(mivo_region_ja_slot_##k);
#define JA_STAGE(k)                                                                  \
    const mivo_region_range mivo_region_ja_stage_##k[] = {{0x801E1828, 0x801E1830, 0x801DCDF8}}; \
    const int mivo_region_ja_stage_##k##_count = COUNT(mivo_region_ja_stage_##k);

JA_SLOT(0) JA_SLOT(1) JA_SLOT(2) JA_SLOT(3) JA_SLOT(4) JA_SLOT(5) JA_SLOT(6)
JA_SLOT(7) JA_SLOT(8) JA_SLOT(9) JA_SLOT(10) JA_SLOT(11) JA_SLOT(12) JA_SLOT(13)
JA_STAGE(0) JA_STAGE(1) JA_STAGE(2) JA_STAGE(3) JA_STAGE(4) JA_STAGE(5)
JA_STAGE(6) JA_STAGE(7) JA_STAGE(8) JA_STAGE(9) JA_STAGE(10) JA_STAGE(11)

#define OVL(kind, k) {mivo_region_ja_##kind##_##k, mivo_region_ja_##kind##_##k##_count}

const mivo_region_ovl_map mivo_region_ja_slot[MIVO_JA_SLOTS] = {
    OVL(slot, 0), OVL(slot, 1), OVL(slot, 2),  OVL(slot, 3),  OVL(slot, 4),  OVL(slot, 5),  OVL(slot, 6),
    OVL(slot, 7), OVL(slot, 8), OVL(slot, 9), OVL(slot, 10), OVL(slot, 11), OVL(slot, 12), OVL(slot, 13),
};

const mivo_region_ovl_map mivo_region_ja_stage[MIVO_JA_STAGES] = {
    OVL(stage, 0), OVL(stage, 1), OVL(stage, 2), OVL(stage, 3),  OVL(stage, 4),  OVL(stage, 5),
    OVL(stage, 6), OVL(stage, 7), OVL(stage, 8), OVL(stage, 9), OVL(stage, 10), OVL(stage, 11),
};

// ---- Per edition -----------------------------------------------------------------------------

namespace region_tables {

const edition_map MAPS[3] = {
    {nullptr, 0, 0, 0, 0x8009CCA8, 0, {}, {}},
    {mivo_region_ntsc_exe,
     mivo_region_ntsc_exe_count,
     0x78,
     0x78,
     0x8009CC50,
     0x381C,
     {mivo_region_ntsc_adver, mivo_region_ntsc_ending, mivo_region_ntsc_select, mivo_region_ntsc_select2p,
      mivo_region_ntsc_view},
     {mivo_region_ntsc_adver_count, mivo_region_ntsc_ending_count, mivo_region_ntsc_select_count,
      mivo_region_ntsc_select2p_count, mivo_region_ntsc_view_count}},
    {mivo_region_ja_exe,
     mivo_region_ja_exe_count,
     0x4F68,
     0x4A30,
     0x80098758,
     0x3AB8,
     {mivo_region_ja_adver, mivo_region_ja_ending, mivo_region_ja_select, mivo_region_ja_select2p,
      mivo_region_ja_view},
     {mivo_region_ja_adver_count, mivo_region_ja_ending_count, mivo_region_ja_select_count,
      mivo_region_ja_select2p_count, mivo_region_ja_view_count}},
};

}  // namespace region_tables
