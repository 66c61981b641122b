// extract.h -- the content extraction: the game's executable, overlays and archives turned into
// the content directory of plain ".mvdt" text files that the content registry loads.
//
// For now only the edition file is written: the stage, dancer, moves, music, front-end and
// version files come with the extraction steps themselves. Without "version.mvdt" the content
// registry takes such a directory as unfinished and extracts again.
//
// Threads: runs on the calling thread; one extraction at a time in a process.
#pragma once

#include "format/assets.h"

enum { MIVO_CONTENT_VERSION = 97 };  // the content version this extraction writes

// The whole extraction into the folder dir (made with its parents): "edition.mvdt" naming the
// current edition. False for a null dir or when a file cannot be written.
bool mivo_content_extract(mivo_assets *assets, const char *dir);
