// paths.h -- where the system keeps its files: the configuration, data and state directories
// (each a "zobranavelisk" folder under a base chosen from the environment), the executable's
// directory and the engine's scripts and fonts folders beside it; and the making of directory
// chains and whole files.
//
// Main thread only: the directories are computed on first use into module buffers without
// locks (the shell resolves them at start, before other threads exist). The texts returned
// stay valid for the run, except those of mivo_config_path and mivo_default_settings_path,
// which the next call to either overwrites.
#pragma once

#include "util/zobranavelisk.h"

enum {
    MIVO_DIR_MAX = 1024,   // bytes of a directory text, terminator included
};

// The directories, each ending in "/"; "" when the text would not fit in 1024 bytes (the next
// call then tries again). They are not created here: callers make them with mivo_make_dirs.
const char *mivo_config_dir(void);
const char *mivo_data_dir(void);
const char *mivo_state_dir(void);
// The executable's directory, ending in "/": the platform's base path, else the folder part of
// argv0, else "./". argv0 is used only on the first call.
const char *mivo_exe_dir(const char *argv0);
// The configuration directory followed by name (null as "").
const char *mivo_config_path(const char *name);
// The settings file's default place: "settings.txt" in the configuration directory.
const char *mivo_default_settings_path(void);
// The folder of a settings path given on the command line, where its "settings.txt" and the
// save slots live, into out[n]: a path that names an existing folder is that folder (trailing
// separators dropped, "/" kept); any other path's folder is everything before its last "/",
// or "." when it has none. False when out is null or n is 0, or the text was cut to fit.
bool mivo_settings_folder(const char *given, char *out, size_t n);

// mivo_make_dirs and mivo_write_file, which every layer uses, are in util/zobranavelisk.h.
// Writes the absolute form of path into out[n]: a path starting with "/" or "\" or with a
// drive letter and colon stays as it is; any other (the empty one included) is joined to the
// current directory, a leading "./" or ".\" dropped. False when out is null, n is 0, or the
// text was cut to fit.
bool mivo_absolute_path(const char *path, char *out, size_t n);
// Finds the engine scripts and fonts folders beside the executable and hands them to the
// content module and the text module. The shell calls it once at start.
void mivo_engine_dirs_init(const char *argv0);
