// layout.h -- the engine data files of the front end, opened once each through one cache and the
// mods overlay, and the layout keys: named lists of 16-bit integers that place the screens'
// elements on the 512 x 256 composition, read relative to a screen frame.
//
// Every file a call hands out belongs to the cache. A file whose cache entry a newer path took
// stays allocated until mivo_data_files_release (which the loop calls between frames, where no
// page or menu is in the middle of reading one) or mivo_menu_files_reset, so a reader that still
// holds it is never left with a freed file. Names that would leave the data folders ("/",
// "\" or ".." in a menu or page name; "\", "..", or a leading "/" in a data or asset name) are
// refused like a missing file. Layout value arrays stay valid until the layout cache is next
// cleared (a change of content generation, region or data language, or mivo_lay_reset).
// Main thread only; neither cache is locked.
#pragma once

#include "script/mvdt.h"
#include "util/zobranavelisk.h"

enum {
    MIVO_DATA_FILES = 96,   // entries of the data-file cache
    MIVO_MENU_FILES = 18,   // sources of one menu or page: the base and its extension files
    MIVO_LAY_MAX = 160,     // values of one layout key
    MIVO_LAY_SLOTS = 1024,  // slots of the layout cache
    MIVO_LAY_NAME = 48,     // bytes of a key name, terminator included
};

// Anchor bits of a layout key (centre is no bit).
enum {
    MIVO_LAY_X_C = 0,
    MIVO_LAY_X_L = 1,
    MIVO_LAY_X_R = 2,
    MIVO_LAY_Y_T = 4,
    MIVO_LAY_Y_B = 8,
};

// One source of a menu or page: a parsed file owned by the cache and the mod that gave it (null
// for the engine's own file).
struct mivo_menu_source {
    const mvdt *f;
    const char *mod;
};

// ---- Data files ------------------------------------------------------------------------------
// The parsed "data/<name>.mvdt", "assets/<name>.mvdt" or "data/menus/<name>.mvdt" through the
// overlay, or null (missing, unparsable - logged once as "menu: <message>" - or refused name).
const mvdt *mivo_data_file(const char *name);
const mvdt *mivo_asset_file(const char *name);
const mvdt *mivo_menu_file(const char *name);
// The sources of menu or page `name` into out[MIVO_MENU_FILES], lowest priority first: the base
// file, the engine's "data/menus/extend/<name>.mvdt", then every enabled mod's extension file
// from the last in load order to the first. 0 when the base file is missing.
int mivo_menu_files(const char *name, mivo_menu_source *out);
// Frees every file the cache ever handed out, empties it and forgets the layout keys read.
void mivo_menu_files_reset(void);
// Frees the files whose cache entries newer paths took; answers how many. Only where no file
// handed out is held (between frames): a reader that keeps one across calls keys it on the
// generation, which this raises when it freed any.
int mivo_data_files_release(void);
// Raised by every mivo_menu_files_reset and every release that freed a file: caches of what the
// data files say are keyed on it.
u32 mivo_data_files_generation(void);

// ---- Layout keys -----------------------------------------------------------------------------
// Keys are read from "data/layout/ja.mvdt" (editions with the Japanese art set only) and then
// "data/layout/intl.mvdt", each looked up key by key in every enabled mod's file in load order
// and then the engine's: a mod's layout file holds only the keys it changes or adds.
// The values of key "section.key" and their count in *n (when given); null and 0 when missing
// (a miss is logged once per cache lifetime; never by the _quiet form).
const s16 *mivo_lay(const char *name, int *n);
const s16 *mivo_lay_quiet(const char *name, int *n);
// The values, or 160 zeros when missing; callers index them directly.
const s16 *mivo_layv(const char *name);
// As mivo_layv / mivo_lay with the name built from a printf format (at most 47 characters).
const s16 *mivo_layvf(const char *fmt, ...) MIVO_PRINTF(1, 2);
const s16 *mivo_layf(int *n, const char *fmt, ...) MIVO_PRINTF(2, 3);
// Value i, 0 when missing or i is outside 0..count-1.
int mivo_lay_i(const char *name, int i);
// The key's anchor bits, 0 when missing.
int mivo_lay_anchor(const char *name);
// Empties the layout cache.
void mivo_lay_reset(void);
// The edition holds the Japanese art set: its own layout and art files are read first.
bool mivo_lay_ja(void);

// ---- Screen frames ---------------------------------------------------------------------------
// Where the 512 x 256 composition stands in a picture `w` wide whose visible band is rows
// top..bottom-1: x[0] centred, x[1] left edge, x[2] right edge; y[0] frame top, y[1] band top,
// y[2] against the band's bottom.
struct mivo_lay_frame {
    int w, top, bottom;
    int x[3];
    int y[3];
};

// A renderer's frame is made by its caller from mivo_gfx_width, mivo_gfx_view_top and
// mivo_gfx_view_bottom: the renderer library is not one this one depends on.
mivo_lay_frame mivo_lay_frame_make(int w, int top, int bottom);
int mivo_lay_ax(int anchor, int x, mivo_lay_frame f);
int mivo_lay_ay(int anchor, int y, mivo_lay_frame f);
// Value i of the key placed by its anchor; a missing key gives the frame's default edge.
int mivo_lay_x(const char *name, int i, mivo_lay_frame f);
int mivo_lay_y(const char *name, int i, mivo_lay_frame f);
