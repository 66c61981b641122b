// dancer_defs.h -- the dancers of the registry from their four places: the disc dancer file the
// extraction wrote, the engine's or a mod's "data/dancers/<code>.mvdt" (a glTF body, its clips
// and sounds), the roster of custom dancers "data/roster.mvdt", and afterwards the resolution
// of each dancer's stage and shared rules and the display names of "data/names.mvdt".
//
// Readers record their first error only (mvdt_fail); a dancer that fails is left out with its
// message, nothing half-read reaches its slot. A mod's model and sound files never reach
// outside that mod's folder. Main thread only, inside a content load (the rules staging of
// mivo_rules_begin must be open for the rules calls).
#pragma once

#include <string>

#include "script/content.h"

struct mvdt;

enum { MIVO_DANCER_ERR = 300 };

// The defaults of a disc dancer's record (the record is zeroed first).
void mivo_dancer_defaults(mivo_char_def *d);

// Table `table` of exactly `cols` integer columns and at most `max` rows into out (rows x
// cols), each cell in lo..hi (`what` names that range in the message); absent: 0 rows; -1 with
// the message.
int dancer_rows(const mvdt *f, const char *table, s64 *out, int cols, int max, s64 lo, s64 hi, const char *what,
                char *err, size_t es);
// Key `key` of section `sec`: the integer read of the stage files (mvdt_check_ints by name).
int dancer_ints(const mvdt *f, const char *sec, const char *key, s64 *out, int n, bool exact, s64 lo, s64 hi,
                char *err, size_t es);

// The disc dancer file f of list code `code` into d (defaults first) as dancer `id`, its rules
// into the rules staging and its overlay glTF part; false with the first error.
bool read_disc_dancer(const mvdt *f, const char *code, int id, mivo_char_def *d, char *err, size_t es);
// The glTF part of a parsed "data/dancers" file f at path `file` into d; false with the error
// (d then unchanged). `mod`: the mod folder its model and sounds must stay in, or null for the
// scan's enabled mods (the content load); the mod checker passes the folder it checks, so an
// author meets the refusals the load makes.
bool read_gltf_dancer(const mvdt *f, const char *file, const char *mod, mivo_char_def *d, char *err, size_t es);

// The custom dancers of the overlay's "data/roster.mvdt" into free slots from 14 up.
void read_roster(mivo_content *c);
// Every dancer's stage_id and shared rules; the codes of the dancers whose stage is not in the
// content and who dance on the debug stage instead go to *homeless (", " between them).
void resolve_dancers(mivo_content *c, std::string *homeless);
// The display names and song titles of the overlay's "data/names.mvdt".
void apply_names(mivo_content *c);
