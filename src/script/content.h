// content.h -- the content registry's chief header. So far it holds where the engine's own
// scripts and data live and how an engine-relative file is found (the engine scripts folder,
// and in time the mod overlay before it). Main thread only; the returned texts stay valid
// until the next call that sets them.
#pragma once

#include "util/zobranavelisk.h"

enum { MIVO_ENGINE_DIR_MAX = 1024 };  // bytes of the remembered folder, terminator included

// Remembers dir (copied, at most 1023 characters; null as "") as the engine scripts folder.
// Nothing is checked or loaded.
void mivo_content_set_engine_scripts(const char *dir);
// The engine scripts folder: MIVO_ENGINE_SCRIPTS when set and not empty, else the folder
// remembered above, else "scripts".
const char *mivo_content_engine_scripts(void);
// Writes "<folder>/<rel>" into out[n]: the folder is the first enabled mod (in load order)
// that has the file, else the engine scripts folder (whether or not the file exists there).
// False when out is null or n is 0, or the path was cut to fit.
bool mivo_engine_file(const char *rel, char *out, size_t n);
