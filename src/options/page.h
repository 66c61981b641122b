// page.h -- what the option pages give the OPTIONS rows and the settings console: the rows
// of a page by name, and the key map and face-button rebinding the pages edit.
// The page rows come from a page source installed by a named set-up call (the content's menu
// data is read there); without one every page is empty. Main thread only.
#pragma once

#include "options/options.h"
#include "settings/input_map.h"
#include "script/page_rows.h"
#include "util/zobranavelisk.h"

struct mivo_settings;
struct mivo_option_ctx;

// A page source: the option names of page `name` in page order (at most max), copied into
// names[i][64]; answers their number and writes the page's title.
typedef int (*mivo_page_source)(const char *name, char (*names)[64], int max, char *title,
                                size_t title_size);
// Installs the page source (null: every page is empty).
void mivo_option_pages_install(mivo_page_source source);

// The rows of option page `name` into rows[MIVO_PAGE_ROWS] and its title: each row naming an
// OPTIONS row gets it in `setting` (else -1); rows hidden for the settings of ctx and the row
// "debug_tools" are left out. Answers the number of rows, 0 when the page has none.
int mivo_option_page_rows(const char *name, const mivo_option_ctx *ctx, const mivo_page_ctx *page_ctx,
                          mivo_page_row *rows, char *title, size_t title_size);

// A named page value is, in this order: an OPTIONS row of the settings set, "test_song" and
// "test_sfx" (the sound test's choices, kept for the run), "shader_pK" / "shader_qK" (parameter
// K of the current scene / screen effect), a mod setting, else a gameplay mod of `mods`
// (a mivo_mods*, may be null).
// How many values the name has (0 when nothing holds it).
int mivo_page_value_count(const char *name);
// The current value; `none` when nothing holds it.
int mivo_page_value_get(const void *mods, const char *name, int none);
void mivo_page_value_set(void *mods, const char *name, int v);
// The value a page's reset gives it: a shader parameter's default, a mod setting's, a gameplay
// mod's in default mods; `none` for an OPTIONS row (the settings' defaults hold those), for the
// sound test's choices (which song or effect to try is no setting) and for a name nothing holds.
int mivo_page_value_default(const char *name, int none);
// The text of value v of "test_song" / "test_sfx" ("?" out of range); null for other names.
const char *mivo_page_value_text(const char *name, int v);
// The label sprites (up to 2) of test song v into out[2]; answers how many are used, else 0.
struct mivo_opt_prim;
int mivo_page_value_art(const char *name, int v, const mivo_opt_prim **out);
// Stores the shader effects' choice, as the effects module holds it now, in the settings the
// pages edit (nothing without them); the pages call it after changing the choice.
void mivo_page_keep_shader_choice(void);
// Lets scripts read the page values (mivo.settings.get); called by the start-up.
void mivo_page_values_install(void);
