// rules.h -- the battle's rule tables as content: written as text at import ("rules.mvdt" and
// each disc dancer's rule blocks), read back at every content load into a staging copy that the
// load commits, and copied out whole for each battle and its camera director.
//
// Main thread only. A battle works on its own copy, so a reload never changes a running battle.
// Every read failure is one message "<file>:<line>: <text>" in the caller's buffer.
#pragma once

#include <cstdio>

#include "game/camdir.h"
#include "game/data.h"

enum {
    MIVO_RULES_LADDER_ROWS = 4,  // ladder rows read
    MIVO_RATAN_TABLE = 1025,     // entries of the arc tangent table
};

// ---- Writing (the content extraction) --------------------------------------------------------

// Writes "<dir>/rules.mvdt" atomically from the tables d, the camera director's tables cam (null:
// no [camera] section) and the arc tangent table ratan (null: none), naming dancers by codes (8 bytes each). False when
// the file cannot be written (the old file then stays whole).
bool mivo_rules_write(const char *dir, const mivo_data *d, const mivo_camdir *cam, const s16 *ratan,
                      const char (*codes)[8], int ncodes);
// The same with the camera and arc tangent tables read from the executable; camera tables that
// cannot be read leave the [camera] section out (logged). False for a null executable or when
// the file cannot be written.
bool mivo_rules_extract(const mivo_exe *exe, const mivo_data *d, const char *dir,
                        const char (*codes)[8], int ncodes);
// Appends disc dancer id's (0..13) rule sections to f. False (nothing written) for another id,
// a null argument, or a name that holds a double quote or a line break.
bool mivo_rules_extract_dancer(FILE *f, const mivo_data *d, int id);

// ---- Loading (the content load: begin, dancers, shared, defaults and names, commit) ----------

typedef int (*mivo_rules_code_id)(const char *code, void *user);

bool mivo_rules_begin(void);
// Dancer id's sections of a parsed dancer file (an mvdt). True also without [rules].
struct mvdt;
bool mivo_rules_load_dancer(const mvdt *f, int id, char *err, size_t err_size);
void mivo_rules_share(int id, int from);
void mivo_rules_set_name(int id, const char *name);
bool mivo_rules_load_shared(const char *dir, mivo_rules_code_id code_id, void *user, char *err,
                            size_t err_size);
bool mivo_rules_staged_dancer(int id);
void mivo_rules_default_dancer(int id);
void mivo_rules_default_ladder(const int *ids, int n);
void mivo_rules_commit(void);

// ---- The committed rules ---------------------------------------------------------------------

bool mivo_rules_present(void);
bool mivo_rules_dancer(int id);
bool mivo_rules_defaults(void);
// A battle's own copy (its lists allocated here; mivo_data_free). False, out zeroed, without
// committed rules or memory.
bool mivo_rules_data(mivo_data *out);
void mivo_rules_camdir(mivo_camdir *c);

// ---- Moves that can never be entered -------------------------------------------------------------

// Why a move of steps `s` can never be entered, or null: a step holding a direction and a face
// button together is never matched (the matcher counts the directions held alone or the face
// buttons held alone), and with `filed` a move whose last step is not exactly one face button
// is filed under no matcher slot. An empty step list is no move and has no fault.
const char *mivo_rules_steps_fault(const mivo_steps *s, bool filed);
// Each move of a rules text (a [moves] move[], a [moveset] entry[], a [free_lists] or
// [turn_lists] rec[], and [rules] dummy_steps, the prompt entered as a move of the free lists,
// which must then also be one of the text's [moves] when it has them) that can never be entered,
// told to `say` as "<file>:<line>: <which> can never be entered: <why>"; the count. Lines the
// reader refuses are left to the reader.
typedef void (*mivo_rules_say)(void *user, const char *text);
int mivo_rules_dead_moves(const mvdt *f, mivo_rules_say say, void *user);

// Each value of a rules text (the shared rules, the defaults file or a dancer's blocks) outside
// the field that holds it, or outside the range in which it means something in play (a level
// threshold above the gauge's whole is never met), told to `say` as "<file>:<line>: [<section>]
// <key>: <value> is outside <lo> .. <hi> (<what>)", and level thresholds that fall; the count.
// The readers refuse a text with any (the first is their message); the mod check tells them all.
int mivo_rules_range_faults(const mvdt *f, mivo_rules_say say, void *user);

// ---- Deriving matcher lists --------------------------------------------------------------------

// The free lists from the plain moves (out: one match set).
void mivo_rules_derive_free(const mivo_data *d, mivo_match_set *out);
// Dancer id's turn lists from its move set.
void mivo_rules_derive_turn(const mivo_data *d, int id, mivo_match_set *out);
