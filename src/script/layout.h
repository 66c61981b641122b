// layout.h -- the engine's data files by name (data/<name>.mvdt through the mod overlay) and
// the layout keys the front end places its screens with ("section.key" in the data file
// "layout", a variant "key@pal", "key@ntsc" or "key@ja" of the current edition winning).
//
// Each data file is parsed once and kept until mivo_data_files_reset; layout values are cached
// by key in a fixed table, so a lookup after the first allocates nothing. Main thread only.
#pragma once

#include "util/zobranavelisk.h"

struct mvdt;

enum {
    MIVO_DATA_FILES_MAX = 32,   // data files kept parsed at once
    MIVO_LAY_KEYS_MAX = 256,    // layout keys cached at once
    MIVO_LAY_VALUES_MAX = 16,   // values kept of one layout key
    MIVO_LAY_KEY_CHARS = 48,    // bytes of a layout key name, terminator included
};

// The parsed data file `name` ("select_order" reads data/select_order.mvdt) of the first enabled
// mod that has it, else of the engine scripts folder; null when absent or unreadable (a file
// that does not parse is logged once). Owned by the cache.
const mvdt *mivo_data_file(const char *name);
// Forgets every parsed data file and cached layout value (after the scripts folder, the mods,
// the edition or the language changed). Pointers answered before become invalid.
void mivo_data_files_reset(void);

// The values of a layout key and their count (n may be null); null with a count of 0 when the
// key is missing, which is logged once. Values are signed 16-bit, at most 16 kept.
const s16 *mivo_lay(const char *key, int *n);
// The same without the log line.
const s16 *mivo_lay_quiet(const char *key, int *n);
// The key's values, a zero-filled array of 16 (never null) when it is missing.
const s16 *mivo_layv(const char *key);
// Value i of the key; 0 when the key is missing or i lies beyond its count.
int mivo_lay_i(const char *key, int i);
