// stage_layers.h -- a stage of the registry read from up to three .mvdt files as one: the
// content directory's stage file, the engine's or a mod's "data/stages/<code>.mvdt" and the
// `data` file of a custom stage definition. Later files override earlier ones key by key for
// single values, whole for table sections and the [tables] list, and as a group for repeated
// sections ([retarget], [cycler], [layer]).
//
// A parse records its first error only (as "<file>:<line>: <message>"); every count is checked
// against its array before anything is stored, so a hostile file leaves a message, never a
// write out of bounds. Main thread only.
#pragma once

#include "script/content.h"

struct lua_State;
struct mvdt;

enum { MIVO_LAYERS = 3, MIVO_LAYERS_ERR = 300 };

// The stack of one stage, earliest file first.
struct mivo_layers {
    mvdt *f[MIVO_LAYERS];
    int n;
    char err[MIVO_LAYERS_ERR];   // the first error; empty when none
    bool mod_overlay;            // the overlay's stage file is a mod's, not the engine's
    bool quiet;                  // a check's reading: its caller says the charts' notes itself
};

// Builds the stack for `code`: base_file (when not null; it must exist), the overlay's
// "data/stages/<code lower case>.mvdt" when it exists, then, with a script state ls, the custom
// definition's `data` file. False with ls->err set when a file is missing or does not parse,
// or when nothing was found. The files are freed by lay_close, whatever the answer. Without
// `mods` the stage file is the engine scripts folder's own, whatever a mod holds.
bool lay_open(mivo_layers *L, const char *base_file, const char *code, lua_State *ls, bool mods = true);
void lay_close(mivo_layers *L);

// Fills stage slot `id` of c and its charts `chart` and `alt_chart`; success is an empty
// L->err. A stage of its own (`own`) keeps the code the caller wrote in the slot.
void parse_stage_layers(mivo_layers *L, mivo_content *c, int id, int chart, int alt_chart, int base, bool own);

// The mod check's reading of a stage of its own from its files (earliest first, at most
// MIVO_LAYERS): parsed as the content load parses it; false with the first error ("<file>:<line>:
// <message>", or the file's own parse error) in why.
bool mivo_stage_layers_check(const char *const *files, int n, char *why, size_t why_n);

// Chart section `sec` with its table `sections` into c (cleared first); false on error.
bool lay_chart(mivo_layers *L, const char *sec, const char *sections, mivo_chart_slot *c);
// The light set of section `sec` into d when some file has it; false on error.
bool lay_lights(mivo_layers *L, const char *sec, mivo_lights_def *d);

// The layers' integer read (merged key lookup): 0 absent, the count, or -1 with the message.
int lay_ints(mivo_layers *L, const char *sec, const char *key, s64 *out, int n, bool exact, s64 lo, s64 hi);
