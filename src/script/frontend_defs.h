// frontend_defs.h -- the front end's disc data from the language's "frontend.mvdt" (interface
// and credits fonts, the Dance View's moves, labels and positions, the option screens), the move
// table from "moves.mvdt" or built from the clip slot labels, and the Dance View defaults used
// when the language's content is missing.
//
// Readers record their first error only (mvdt_fail) and check every table's columns and rows
// before storing; a failed read leaves the record to be cleared by the caller. Main thread.
#pragma once

#include "script/content.h"

struct mvdt;

// Table `name` with exactly `cols` columns, integers into out (rows x cols) and column tc's text
// (tc -1: none) into str (32 bytes a row); with need -1 up to max rows, else exactly need. The
// rows read, or -1 with the message.
int ui_table(const mvdt *f, const char *name, int cols, int tc, s64 *out, char (*str)[MIVO_UI_STR], int max, int need,
             char *err, size_t es);
// A state table (first_prim, prims, first_text, texts) of exactly n rows into st, each state
// within the sprite and text lists of u.
bool ui_states(const mvdt *f, const char *name, mivo_opt_state *st, int n, const mivo_ui_def *u, char *err, size_t es);
// A text table (x, y, text, font, palette) into out: exactly need rows (need -1: up to max);
// the count in *count.
bool ui_texts(const mvdt *f, const char *name, mivo_opt_text *out, int max, int need, int *count, char *err, size_t es);
// The whole front-end file into u; false at the first failure.
bool read_ui(const mvdt *f, mivo_ui_def *u, char *err, size_t es);
// Fills what the front-end file left empty (or everything, without one) from the built-in
// Dance View data.
void view_defaults(mivo_ui_def *ui);

// The move table from a parsed "moves.mvdt"; false with the message.
bool read_moves(const mvdt *f, mivo_moves_def *m, char *err, size_t es);
// The engine's move table: each move to the clip slot of its name (logs that it is used).
void builtin_moves(mivo_moves_def *m);
