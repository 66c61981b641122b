// settings_file.h -- "settings.txt": the writer, its fingerprint and the reader with every
// older form. The file is replaced atomically: a save that fails or is interrupted leaves the
// previous file whole.
#pragma once

#include "settings/settings.h"

// Writes the file through "<path>.tmp" and moves it over path; true when every write, the
// commit and the replacement succeeded. A failed save leaves the old file and the object as
// they were.
bool mivo_settings_save(const mivo_settings *s, const char *path);
// The same for a copy of s whose display projection and preset are the given ones.
bool mivo_settings_save_with_projection(const mivo_settings *s, const char *path,
                                        int projection, int preset);
// The 64-bit FNV-1a hash of the exact text the writer would produce; with projection 0 or
// more, of a copy whose projection and preset are replaced. 0 for a null object.
u64 mivo_settings_fingerprint(const mivo_settings *s, int projection, int preset);
// The largest settings file read: the writer's text is about 2 KiB.
enum : u64 { MIVO_SETTINGS_FILE_MAX = 65536 };

// Reads the file into the object; true when it was opened (also when empty). A file that
// cannot be opened changes nothing; one that is no regular file or is larger than
// MIVO_SETTINGS_FILE_MAX is not opened, with a warning naming it. Ends with RESIZE|REPROJECT
// pending. After false errno says why the file could not be read (ENOENT when it is missing;
// EILSEQ for one saved in an encoding the engine does not read).
bool mivo_settings_load(mivo_settings *s, const char *path);
// Reads a settings text of n bytes held in memory, as mivo_settings_load reads a file.
bool mivo_settings_load_text(mivo_settings *s, const char *text, size_t n);
// Whether path is a regular file, not empty, whose text is no settings file (the heading, or
// mostly the reader's keys): in a folder the player named, the player's own file of that name;
// in the engine's own folder, a settings file a crash or a disk damaged. Touches nothing and
// logs nothing; false for a missing file, a link or a settings file.
bool mivo_settings_file_foreign(const char *path);
// "settings.txt" in the configuration directory; the next call overwrites the text.
const char *mivo_settings_default_path(void);
