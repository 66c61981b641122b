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
struct mvdt;
struct mivo_assets;

// The field reader: the state, where the table lives (for messages) and whether it is still
// without error.
struct mivo_module_reader {
    lua_State *L;
    char where[96];
    bool ok;
    // The data files the table was built from, the dancer's own first (null: none or not
    // known): a message names the file and line of the key at fault.
    const char *files[2];
    // When set, the first message goes here (said_size bytes) instead of the log.
    char *said;
    size_t said_size;
};

// Required reads of field `field` of the table at t: a missing or wrong field logs "content:
// <where>.<field>: <message>" while r->ok is set, then clears it; a missing string reads as "",
// a missing integer as 0.
s64 get_int(mivo_module_reader *r, int t, const char *field);
bool get_str(mivo_module_reader *r, int t, const char *field, char *out, size_t n);
// Up to max integers of the list `field` into out; the count (-1 after an error).
int get_ints(mivo_module_reader *r, int t, const char *field, s64 *out, int max);

// Builds both tables into package.loaded; false only when the state cannot hold them. A stage's
// list comes from the first data file that names its modules (a [module] or [behaviour]
// section): its custom definition's, else data/stages/<code>.mvdt; with neither, the built-in
// modules its tables imply (panorama tables, clear colours), so a disc stage runs what the disc
// gave it. A mod's mistake costs its own part: a dancer whose data file does not read is left
// out of c (its slot emptied), a stage whose list does not read loses its behaviours, each said
// with the file, the line and the reason.
bool install_module_tables(lua_State *L, mivo_content *c);
// Reads `character_modules` into the dancer slots. A dancer whose table has an error is left
// out (its slot emptied), said with the file and line of the key when its data file is known;
// the rest read. False only when `character_modules` cannot be required.
bool load_character_modules(mivo_script *s, mivo_content *c);
// Reads every stage's module list into its modules, parameters and scripts (disc descriptors
// resolved through assets, which may be null); a stage whose list has an error loses its
// behaviours. False only when `stage_modules` cannot be required.
bool load_stage_modules(mivo_script *s, mivo_content *c, mivo_assets *assets);

// The mod check's use of the same readers, on one file alone. A dancer's data file as the load
// builds and reads its behaviour settings (no base under it): false with "<file>:<line>:
// character_modules.<code>.<field>: <reason>" (or the build's message) in why.
bool mivo_module_tables_check_dancer(const mvdt *f, const char *path, const char *code, char *why, size_t n);
// A stage's data file as the load builds and reads its module list: false with the reason in
// why ("<file>:<line>: [module] without its name", "<module or key>: <reason>").
bool mivo_module_tables_check_stage(const mvdt *f, char *why, size_t n);
