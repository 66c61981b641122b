// disc_params.h -- .mvdt sections as Lua tables, and disc descriptors: words "@kind(...)" in a
// data file that name a value of the stage's overlay instead of giving it (a u8 .. s32 value or
// run, a sequence, an instruction's immediate or shift amount). Conversion turns descriptors
// into small tables; resolution replaces them, at any depth, by the values read from the stage's
// patch bytes, else from its overlay on the disc.
//
// Conversion records its first error (mvdt_fail) and drops what it built; resolution never
// stops anything: a value it cannot read becomes nil with one logged line. Every address and
// count is compared in 64 bits before any byte is read; tables passed in may share and cycle
// (copies keep both) and are followed to a bounded depth. Lua errors (memory) are caught.
// Main thread only.
#pragma once

#include "script/content.h"

struct lua_State;
struct mvdt;
struct mivo_assets;

// The game address of the overlay's first data byte.
constexpr u32 MIVO_DISC_OVERLAY_BASE = 0x801E182Cu;

enum {
    MIVO_DISC_DEPTH = 64,                 // table depth followed by a copy
    MIVO_DISC_SEQ_MAX = 4096,             // values of a sequence at most
    MIVO_DISC_RUN_MAX = 65536,            // values of one read run at most
};

// Pushes a new table converted from section `sec` of f; false (nothing pushed) with err set.
bool mvdt_push_section(lua_State *L, const mvdt *f, int sec, char *err, size_t err_size);
// Converts the key lines of section `sec` into the table at idx; false with err set (the stack
// as before).
bool mvdt_set_section(lua_State *L, int idx, const mvdt *f, int sec, char *err, size_t err_size);

// Pushes one value: a copy of the value at idx with every descriptor replaced by what it names
// (nil when it cannot be read). `disc` is the stage's patch bytes (null: none); `assets` finds
// its overlay (null: patch bytes only); `code` names the stage; `stage_id` maps addresses.
void mivo_disc_params_push(lua_State *L, int idx, mivo_assets *assets, const char *code, int stage_id,
                           const mivo_disc_bytes *disc);
// While on, overlays opened by resolutions stay open (the caller releases them).
void mivo_disc_params_hold(bool on);
// The registry whose stage definitions name the overlays' archives (null: the one in force). A
// content load names the copy it is filling while it resolves that copy's stage parameters, so
// a stage's archive is found on the first load as on a reload.
void mivo_disc_params_registry(const mivo_content *c);
// The overlay data of stage `code` (after its 16-byte header) and its size, or null.
const u8 *mivo_disc_stage_overlay(mivo_assets *assets, const char *code, size_t *size);
// Overlay opens made so far.
u32 mivo_disc_params_overlay_opens(void);
