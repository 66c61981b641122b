// content_pipeline.h -- the content directory: where it lives, its version and edition, filling it
// from the pack's copy or by the extraction, the data problems found in the game data, and the
// one script state the content runs in (replaced only by a load that succeeds).
//
// Two runs of the program (two starts at once) fill the content directory one at a time: the
// ensure takes the lock of the directory's parent folder (util/runs.h), looks again at what is
// there, and makes the edition-wide content and the language's folder each in a staged folder
// that is put in place whole (carrying over what the old folder held beside it: the other
// languages, a file of the user's). A run never loads a folder another is filling.
//
// Main thread only. The extraction is reached through the functions the shell installs with
// mivo_content_set_extractors (the extraction is built above this library).
#pragma once

#include "format/assets.h"
#include "pack/pack.h"
#include "script/script.h"

enum {
    MIVO_DATA_PROBLEMS_MAX = 12,   // data problems kept
    MIVO_DATA_PROBLEM_LEN = 1400,  // bytes of one problem's text, terminator included (a whole folder's path)
    MIVO_CONTENT_DIR_MAX = 1024,   // bytes of the content directory's path
};

// One extraction step into a folder; false when it could not be done.
typedef bool (*mivo_content_extractor)(mivo_assets *assets, const char *dir);

// The edition-wide and the language's extraction; null leaves that step failing.
void mivo_content_set_extractors(mivo_content_extractor shared, mivo_content_extractor language);
// The data folder (ending in "/") under which a pack's content directory is made.
void mivo_content_set_data_dir(const char *dir);

// The default content directory for these assets into out[n] ("" when it does not fit).
void mivo_content_default_dir(const mivo_assets *assets, char *out, size_t n);
// The content version a pack holds; -1 for null or none.
int mivo_content_pack_version(mivo_pack *p);
// Whether a pack holds any of the game's data (its files, archives, songs or content); the
// engine's demo pack holds none. False for null.
bool mivo_script_pack_holds_game_data(mivo_pack *p);
// The version ("version.mvdt") of a content folder, -1 when missing.
int mivo_content_dir_version(const char *dir);
// Whether an ensure would find nothing to extract.
bool mivo_content_up_to_date(mivo_assets *assets);
// Whether another run of the program is filling the default content directory now: an ensure
// would wait for it (start-up shows that wait before it begins).
bool mivo_content_fill_busy(const mivo_assets *assets);
// Writes every "content/" entry of the assets' pack under dir (at any version when `any`, else
// only at this engine's). The version file is removed first and written last, and an entry
// name that would leave dir stops the unpacking. True when something was written and nothing
// failed.
bool mivo_content_unpack(mivo_assets *assets, const char *dir, bool any);

bool mivo_content_ensure(mivo_assets *assets, const char *engine_scripts, const char *dir);
bool mivo_content_ensure_default(mivo_assets *assets);
bool mivo_content_reload(mivo_assets *assets);
// The registry load into state s: a zeroed staging copy, the rules, the commit. False for null.
bool mivo_content_load(mivo_script *s);

// The language folder of the last ensure, or null before the first.
const char *mivo_content_dir(void);
int mivo_content_data_problems(void);
const char *mivo_content_data_problem(int i);
// Collects the data problems of assets and dir afresh (done by every ensure).
void mivo_content_check_data(mivo_assets *assets, const char *dir);
// Reads every entry of the assets' pack through its checks (CRC-32 included); damaged entries
// become one data problem, logged. Answers how many were damaged. Reads the whole pack: for a
// check of the data, not for every start.
int mivo_content_check_entries(mivo_assets *assets);
mivo_script *mivo_content_runtime(void);
u32 mivo_content_runtime_gen(void);
// Whether the content in force was loaded with the mod of folder `dir` (as the mods' list names
// it): false for a mod enabled since whose load failed, and before any load.
bool mivo_content_has_mod(const char *dir);

// The attack-effect, stage-object and interface-style script modules live above this library;
// their installers are handed in once at start-up (null installs nothing) and run on every
// load into the content's state (each skips what is already present).
typedef void (*mivo_api_installer)(lua_State *L);
void mivo_content_set_api_installers(mivo_api_installer effect, mivo_api_installer stage,
                                     mivo_api_installer ui);
// The interface-style installer alone (the front end's, above the stage scripting).
void mivo_content_set_ui_installer(mivo_api_installer ui);
