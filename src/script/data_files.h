// data_files.h -- the engine's own small data files (data/<name>.mvdt, menus and their
// extensions) opened through the mod overlay and parsed once per path, and the layout keys:
// named lists of signed 16-bit integers in data/layout/ja.mvdt and data/layout/intl.mvdt that
// place the painters' elements.
//
// Main thread only; neither cache is locked. Files and value arrays stay valid until
// mivo_menu_files_reset (files) or the next layout cache clear (a content reload, an edition
// or data-language change, mivo_lay_reset).
#pragma once

#include "util/zobranavelisk.h"

struct mvdt;

enum {
    MIVO_DATA_FILES = 96,   // cached data files
    MIVO_MENU_FILES = 18,   // sources of one menu at most
    MIVO_LAY_MAX = 160,     // values of one layout key
    MIVO_LAY_NAME = 48,     // bytes of a key name, terminator included
    MIVO_LAY_SLOTS = 1024,  // layout keys cached
};

// One source of a menu or page: the parsed file (owned by the cache) and the mod that gave it
// (null for the engine's own).
struct mivo_menu_source {
    const mvdt *f;
    const char *mod;
};

// The parsed data/<name>.mvdt, or null (missing files are not logged; unparsable ones are,
// once).
const mvdt *mivo_data_file(const char *name);
// The parsed data/menus/<name>.mvdt, or null.
const mvdt *mivo_menu_file(const char *name);
// The sources of a menu, lowest priority first: the base file through the overlay, then the
// engine's extension data/menus/extend/<name>.mvdt, then each enabled mod's, from the last in
// load order to the first. 0 when the base file is missing.
int mivo_menu_files(const char *name, mivo_menu_source *out);
// Frees every cached file.
void mivo_menu_files_reset(void);
// Raised whenever a cached file is freed (a reset, or an entry reused when the cache is full):
// what a reader built over a file's pointer is stale once this changes.
u32 mivo_data_files_generation(void);

// Condition `key` of section `sec`: a missing key is true; "not" inverts; "all_unlocked" is
// the given flag. Other condition words need the menu context, which this reader does not
// have: they answer false. An empty or unknown condition clears *ok (when given), is logged
// and answers false.
bool mivo_menu_condition(const mvdt *f, int sec, const char *key, bool all_unlocked, bool *ok);

// The values of layout key `name` ("section.key") and their count in *n; null and 0 when the
// key is missing (logged once per cache lifetime).
const s16 *mivo_lay(const char *name, int *n);
// The same without the log line.
const s16 *mivo_lay_quiet(const char *name, int *n);
// The values, or MIVO_LAY_MAX zeros when missing (never null).
const s16 *mivo_layv(const char *name);
// Value i, 0 when the key is missing or i is outside its count.
int mivo_lay_i(const char *name, int i);
// Clears the layout cache.
void mivo_lay_reset(void);
