// pages.h -- option pages, help lines and the story order read from the engine
// data files (through the data-file cache and the mods overlay). Page rows are rebuilt from the
// files on every call (their "settings." texts through script/text.h); help and the story order are read
// on every call. Errors in a page file name the file and line. Main thread only.
#pragma once

#include "script/page_rows.h"
#include "util/zobranavelisk.h"

// The rows of page `name` into rows[MIVO_PAGE_ROWS] and, when title is given, its title cut to
// title_size; the row count. -1 when name is null or the base file is missing; 0 when the base
// file has an error. Extension files add their rows (a mod's after a tab row named after the mod
// when the page has tabs); one with an error adds nothing.
int mivo_script_page_rows(const char *name, const mivo_page_ctx *ctx, mivo_page_row *rows, char *title,
                          size_t title_size);
// The help text of a screen and key ("data/menus/help.mvdt" table [help]: screen, key, text; the
// key "*" is the screen's fallback, the last one winning) into out; false when there is none.
bool mivo_script_help(const char *screen, const char *key, char *out, int out_size);
// Overrides the caller's defaults with "data/story_order.mvdt": [order] spread and custom_weight,
// table [place] of dancer code and place (a float per roster id 0..63). False when the file is
// missing.
bool mivo_script_story_order(float *place, float *spread, float *custom_weight);
