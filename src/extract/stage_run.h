// stage_run.h -- (internal to the extraction) a stage overlay loaded into an interpreter the
// way the game loads it, ready for its setup and frame routines to be called: the executable at
// its base, the overlay body at its load address, the stage's texture records tagged. Every
// address here is a PAL address, mapped to the current edition where it is used.
#pragma once

#include "emu/overlay.h"
#include "extract/stage_budget.h"
#include "game/region.h"

namespace stage_run {

constexpr u32 OVERLAY = 0x801E182C;       // where a stage overlay's body runs
constexpr u32 TEXTURES = 0x80058FEC;      // per stage: its 16 texture records of 48 bytes
constexpr u32 SETUP = 0x8005901C;         // per stage: its setup routine
constexpr u32 FRAME = 0x80056DD0;         // per stage: its frame routine
constexpr u32 FRAME_ARG = 0x80097A2C;     // the word the game hands the frame routine
constexpr u32 PRIMS = 0x800C0000;         // where the routines are made to build primitives
constexpr int TEXTURE_RECORDS = 16;
constexpr u32 TEXTURE_RECORD = 48;

// A stage overlay file: a DBI record with its header.
inline bool is_overlay(const u8 *dbi, size_t size) {
    return dbi && size >= MIVO_DBI_HEADER && rd32(dbi) == rd32((const u8 *)"DBI_");
}

// The word of a per-stage table in the loaded executable.
inline u32 table_word(const mivo_mips *m, u32 table, int stage) {
    return mivo_mips_r(m, mivo_ra(table + 4u * (u32)stage), 4);
}

// Loads the executable and the overlay body and tags the stage's texture records: record i gets
// the CLUT word 256 + i and the texture-page word i, so the primitives built from them name the
// record they came from. *code_size is the body's length. False when the load fails.
inline bool load(mivo_mips *m, const u8 *exe, size_t exe_size, const u8 *dbi, size_t dbi_size, int stage,
                 u32 *code_size) {
    if (!mivo_ovl_load(m, exe, exe_size, dbi, dbi_size, mivo_ra(OVERLAY), code_size)) return false;
    const u32 records = table_word(m, TEXTURES, stage);
    for (u32 i = 0; i < TEXTURE_RECORDS; i++) {
        mivo_mips_w(m, records + 20 + TEXTURE_RECORD * i, 256 + i, 2);
        mivo_mips_w(m, records + 22 + TEXTURE_RECORD * i, i, 2);
    }
    return true;
}

// A call's settings: the overlay body as the code range and the routines' budget
// (mivo_extract_set_budget).
mivo_ovl_run settings(u32 code_size);

}  // namespace stage_run
