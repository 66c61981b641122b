// mods.h -- mods: folders and ".zip" files in the mods folder, laid out like the engine scripts
// folder, each with a "mod.mvdt" description. Found once (again after a reset), zipped ones
// unpacked once under a stamp of the zip's size and time, ordered, and searched first for every
// engine-relative file (mivo_engine_file). Replacement textures come through the assets'
// texture hook.
//
// Main thread, except mivo_modfiles_texture, which runs on any loader thread: it reads the list
// under a shared lock that mivo_modfiles_reset takes exclusively, so a reset waits for the
// hook calls in flight and none starts on a half-rewritten list.
#pragma once

#include "format/texture.h"
#include "util/zobranavelisk.h"

enum {
    MIVO_MODS_MAX = 16,        // enabled mods at most
    MIVO_MOD_CREDITS = 24,     // credits of one mod at most
    MIVO_MOD_DIR = MIVO_PATH_MAX,  // bytes of a mod's folder (a path), terminator included
    MIVO_MOD_NAME = 64,        // bytes of a mod's name
    MIVO_MOD_ZIP_NAME = 100,   // characters of the longest zip name the scan takes as a mod
    MIVO_MOD_STAMP_LINE = 1024,  // bytes of a line of an unpack stamp read back
};

struct mivo_mod_credit {
    char what[64];
    char who[96];
    char license[48];
};

struct mivo_mod_info {
    char version[24];
    char author[96];
    char license[48];
    char url[160];
    mivo_mod_credit credit[MIVO_MOD_CREDITS];
    int credit_count;
};

// Where mods live when MIVO_MODS is not set ("<config>mods") and where zipped mods are
// unpacked ("<data>mods/<name>"); both folders end in "/". Set by the path set-up before the
// first scan; "" before (mods then in "mods", unpacked under "mods/").
void mivo_modfiles_set_dirs(const char *config_dir, const char *data_dir);
// The sentence that says why a zip of a name longer than MIVO_MOD_ZIP_NAME is no mod, for the
// scan's log and the mod check alike.
const char *mivo_modfiles_zip_name_too_long(void);
// The configuration folder set there ("" or ending in "/").
const char *mivo_modfiles_config_dir(void);
// The mods root: MIVO_MODS when set and not empty, else "<config>mods".
const char *mivo_modfiles_root(void);
// Enabled mods, scanning first when needed.
int mivo_modfiles_count(void);
// Mod i in load order (0 is searched first); null outside 0..count-1.
const char *mivo_modfiles_dir(int i);
const char *mivo_modfiles_name(int i);
const mivo_mod_info *mivo_modfiles_info(int i);
// The author of the first mod that has "<dir>/<rel>", or "".
const char *mivo_modfiles_author_of(const char *rel);
// The folder of the first mod that has "<dir>/<rel>", or null (the lookup of mivo_engine_file).
const char *mivo_modfiles_find(const char *rel);
// The folder of the enabled mod that holds `path` (its folder or anything below it, compared
// after "." and ".." parts are folded); null when no mod does.
const char *mivo_modfiles_owner(const char *path);
// Whether a file resolved for something defined in folder `dir` may be used: true when `dir`
// lies in no mod's folder (the engine's files and the user's own keep their freedom), else only
// when `path`, folded the same way, stays inside that mod's folder. A mod's files never reach
// outside their mod, neither by an absolute name nor by "..".
bool mivo_modfiles_confined(const char *dir, const char *path);
// Whether `path`, folded the same way, stays inside the mod folder `owner` (and a link there
// does not lead out): the rule mivo_modfiles_confined applies, for a folder no scan has listed.
bool mivo_modfiles_inside(const char *owner, const char *path);
// Forgets the list (removing the texture hook and waiting for its calls in flight); the next
// use scans again.
void mivo_modfiles_reset(void);
// Scans when needed, then installs the texture hook when a mod is enabled, else removes it.
void mivo_modfiles_install(void);
// Whether another run of the program is unpacking a zipped mod into the data folder now: a scan
// that unpacks would wait for it (start-up shows that wait before it begins).
bool mivo_modfiles_unpack_busy(void);
// The texture hook: true when a mod's picture for texture `index` of archive `path` has the
// size of `orig` and decodes; it is then in `out`.
int mivo_modfiles_texture(const char *path, int index, const mivo_texture *orig, mivo_texture *out);
// A mod's picture for texture `index` of archive `path` where the game's data has no such
// texture (no disc): the first that decodes and is at most max x max; it is then in `out`.
// Main thread.
bool mivo_modfiles_picture(const char *path, int index, u32 max, mivo_texture *out);
// Empties dir (never following symbolic links) and unpacks the zip into it; true when the zip
// was read and written whole, else false with the reader's message in err. The scan unpacks
// its zips otherwise: only into a folder its stamp shows it made (see mods.cpp).
bool mivo_modfiles_unpack(const char *zip, const char *dir, char *err, size_t err_size);

// Removes a folder and everything below it; symbolic links are removed, never followed.
bool mivo_remove_tree(const char *dir);
// Makes the folders of a path that ends in a file name ("a/b/c.txt" makes a and a/b).
bool mivo_make_parents(const char *path);
// Width and height from a PNG's header; false when the bytes do not begin like a PNG.
bool mivo_png_header_size(const u8 *d, size_t n, u32 *w, u32 *h);
