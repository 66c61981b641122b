// mod_settings.h -- mods' own settings and the option pages' page scripts. A mod declares
// settings in its "data/settings.mvdt" ([setting] sections: name, label, and two to eight
// choices or range = LO HI STEP, optionally default); the user's values live in
// "mod_settings.txt" in the configuration folder, one "name value" line each, where lines of
// settings no enabled mod declares are kept (up to 64) so that a save writes them back. Scripts
// read them, and 22 of the engine's own settings, with mivo.settings.get. A page script is a
// module in the content runtime whose listed/locked/text/changed functions decide a page row.
//
// Guarantees: "mod_settings.txt" is replaced atomically, so a crash or a failed save leaves the
// previous file whole, and a failed save keeps the changes due. Page scripts run protected under
// the runtime's instruction budget: an error or a spent budget is a failed call, logged once,
// after which that module is not asked again until a reset.
//
// Read lazily on the first lookup. Main thread only.
#pragma once

#include "util/zobranavelisk.h"

struct lua_State;
struct mivo_settings;

enum {
    MIVO_MODSETTINGS_MAX = 64,     // declared settings at most
    MIVO_MODSETTINGS_KEPT = 64,    // kept lines at most
    MIVO_MODSETTING_NAME = 64,     // bytes of a full name "mod.setting", terminator included
    MIVO_MODSETTING_LABEL = 40,
    MIVO_MODSETTING_CHOICES = 8,
    MIVO_MODSETTING_CHOICE = 16,
};

// One mod setting. The record is hashed whole by the fold: it is zeroed before it is filled.
struct mivo_mod_setting {
    char name[MIVO_MODSETTING_NAME];  // "<mod>.<setting>", lower case, spaces as "_"
    char label[MIVO_MODSETTING_LABEL];
    char choices[MIVO_MODSETTING_CHOICES][MIVO_MODSETTING_CHOICE];
    int choice_count;
    int lo, hi, step;                 // a choice setting: 0, choice_count - 1, 1
    int def;                          // the default value
    int value;                        // the current value
};

// The setting of that full name (it must contain "."), reading every enabled mod's settings
// and "mod_settings.txt" on first use; null when there is none.
const mivo_mod_setting *mivo_modsetting(const char *name);
// Sets a setting's value, snapped to its range and step; true when the value changed (the
// settings are then due to be saved).
bool mivo_modsetting_set(const char *name, int value);
// Writes "mod_settings.txt" when something changed; true when nothing was due or the file was
// written, false (the file and the changes due kept) when it could not be written. With a
// writer thread the values are handed to it and its answer taken at the next call: true while a
// write follows no failure, false (errno why) from a failure until a write succeeds.
bool mivo_modsettings_save(void);
// The writer thread the values file is written on from now (the shell's); null: written at once.
void mivo_modsettings_set_writer(struct mivo_file_writer *w);
// FNV-1a continued from h over the setting count and every setting record.
u32 mivo_modsettings_fold(u32 h);
// Forgets the settings, the kept lines, unsaved changes and the failed page modules.
void mivo_modsettings_reset(void);

// Installs mivo.settings.get into a Lua state.
void mivo_settings_api_install(lua_State *L);

// How mivo.settings.get reaches the option pages' values (installed by the front end's set-up;
// without it only mod settings are readable): the settings object the pages edit, or null, and
// a named value with `none` when nothing holds it.
typedef mivo_settings *(*mivo_page_settings_fn)(void);
typedef int (*mivo_page_value_fn)(const void *mods, const char *name, int none);
void mivo_modsettings_set_page_values(mivo_page_settings_fn settings, mivo_page_value_fn value);

// Page scripts: the module's listed(v), locked(v), text(v) and changed(v).
// listed: true unless the function answers false (true without a runtime, an empty name, a
// failed module or a call that cannot be made).
bool mivo_page_script_listed(const char *module, int v);
// true with the text copied into why (or out) when the function returns a string.
bool mivo_page_script_locked(const char *module, int v, char *why, size_t size);
bool mivo_page_script_text(const char *module, int v, char *out, size_t size);
// Called after a row's value changed; the result is not used.
void mivo_page_script_changed(const char *module, int v);
