// ui_style.h -- style modules: Lua modules `styles.<name>` whose functions draw one option row
// each through the `mivo.ui` interface. What a row function draws is recorded as an op list and
// replayed, with its y moved, for later pictures while the row and every answer the function
// asked for stay the same, so an unchanged list enters no Lua. Under MIVO_STRICT_DATA the
// function is called anyway and a module that draws differently fails.
//
// Main thread only. The kept rows live in 24 fixed slots and the row key in a fixed 512-byte
// buffer: nothing is allocated per picture on the C side. A module that fails (its loading, a
// row function, `units`, an argument error, a spent instruction budget) is refused in its Lua
// state until mivo_style_reset; its rows are then drawn by the caller's own look.
#pragma once

#include "util/zobranavelisk.h"

struct lua_State;
struct mivo_lst_row;
struct mivo_script;

enum {
    MIVO_STYLE_ROW_WORDS = 1024,  // words of one row's op list
    MIVO_STYLE_ROW_KEY = 512,     // bytes of a row key
    MIVO_STYLE_ROW_SLOTS = 24,    // kept rows (a row uses slot index mod 24)
    MIVO_STYLE_BOXES = 64,        // boxes of mivo.ui.open's layout tree
    MIVO_STYLE_NAME = 33,         // bytes of a style module's name, terminator included
    MIVO_STYLE_TEXT = 4096,       // bytes of an op's text with its terminator
};

// Instructions a row function, `units` or a module's loading may run before it fails.
constexpr u64 MIVO_STYLE_BUDGET = 2000000ull;

// `styles.<name>` loads as a table. Names holding "/", "\" or ".." never load.
bool mivo_style_ready(const char *name);
// The module's numeric `gap` field (its integer value); false otherwise or when it does not load.
bool mivo_style_gap(const char *name, int *gap);
// The module's units(ctx) with ctx {span, dx, label_w, label_w1, value_w, slide_w}: 2 when it
// answers 2, else 1 (also for a missing module or function; a failing call fails the module).
int mivo_style_units(const char *name, int span, int dx, int label_w, int label_w1, int value_w, int slide_w);
// Draws the row through the module's function for the row's kind (replaying a kept record when
// nothing changed); true when the style drew it. The list widget sets the primitives' context
// (mivo_lst_set_context) around the call.
bool mivo_style_row(const char *name, const mivo_lst_row *row);
// Forgets the failed module and every kept row.
void mivo_style_reset(void);
// The strict check's switch; until set it follows MIVO_STRICT_DATA (set, not empty, not "0...").
void mivo_style_set_check(bool on);
// The state styles run in (null: the content's runtime) for tools and tests; resets as above.
void mivo_style_use(mivo_script *s);
// Registers the 26 mivo.ui rows into L (once per state); the content loader's installer.
void mivo_ui_api_install(lua_State *L);

// What the last mivo_style_row did: 0 nothing, 1 called the function, 2 replayed a kept
// record, 3 replayed after the strict check called the function again (tests, benchmarks).
int mivo_style_last_path(void);
