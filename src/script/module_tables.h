// module_tables.h -- the dancers' behaviour settings and the stages' module lists as two module
// tables of the content's script state (`character_modules` and `stage_modules` in
// package.loaded), built from the engine's, the mods' and the custom stages' data files, then
// read back into the registry's records.
//
// Tables are read with raw accesses only: no script code runs while they are built or read. A
// field that is missing or of the wrong type is logged once with where it was ("content:
// character_modules.ZEFA.dangle.kind: ..."). Main thread, inside a content load.
#pragma once

#include "script/content.h"

struct lua_State;
struct mivo_script;
struct mivo_assets;

// The field reader: the state, where the table lives (for messages) and whether it is still
// without error.
struct mivo_module_reader {
    lua_State *L;
    char where[96];
    bool ok;
};

// Required reads of field `field` of the table at t: a missing or wrong field logs "content:
// <where>.<field>: <message>" while r->ok is set, then clears it; a missing string reads as "",
// a missing integer as 0.
s64 get_int(mivo_module_reader *r, int t, const char *field);
bool get_str(mivo_module_reader *r, int t, const char *field, char *out, size_t n);
// Up to max integers of the list `field` into out; the count (-1 after an error).
int get_ints(mivo_module_reader *r, int t, const char *field, s64 *out, int max);

// Builds both tables into package.loaded; false on a fatal error (logged). A stage's list comes
// from the first data file that names its modules (a [module] or [behaviour] section): its
// custom definition's, else data/stages/<code>.mvdt; with neither, the built-in modules its
// tables imply (panorama tables, clear colours), so a disc stage runs what the disc gave it.
bool install_module_tables(lua_State *L, const mivo_content *c);
// Reads `character_modules` into the dancer slots; false (logged) fails the load.
bool load_character_modules(mivo_script *s, mivo_content *c);
// Reads every stage's module list into its modules, parameters and scripts (disc descriptors
// resolved through assets, which may be null); a stage whose list has an error loses its
// behaviours. False only when `stage_modules` cannot be required.
bool load_stage_modules(mivo_script *s, mivo_content *c, mivo_assets *assets);
