// file_writer.h -- small whole files written off the thread that draws: the settings kept beside
// the settings file (the shaders' choice, the mods' values) and the console's history. A text
// asked for is written by the writer's own thread as one durable write (its folder made first),
// so a folder that answers late never stands the picture; a text asked for again before it was
// written replaces the one waiting (the latest wins). Any thread may ask and read the answers;
// the writer owns copies of the texts.
#pragma once

#include "util/types.h"

#include <cstddef>

struct mivo_file_writer;

// A writer with its thread; null when memory or a thread cannot be had (callers then write at
// once).
mivo_file_writer *mivo_file_writer_create(void);
// Writes what is still asked for, then ends the thread. Accepts null.
void mivo_file_writer_destroy(mivo_file_writer *w);
// Asks for path to hold the n bytes at data, its folder dir ("" or null: none) made first when
// missing. Never waits on the file. False when it cannot be asked (a null writer, memory).
bool mivo_file_writer_put(mivo_file_writer *w, const char *dir, const char *path, const void *data, size_t n);
enum {
    MIVO_FILE_NOT_WRITTEN = -1,  // the last text asked for failed (*error says why)
    MIVO_FILE_WRITING = 0,       // a text asked for is waiting or being written
    MIVO_FILE_WRITTEN = 1,       // the last text asked for is in the file (also: none was asked)
};
// Where path's last text stands; *error (when given) is the system's reason of a failure, 0 else.
int mivo_file_writer_state(mivo_file_writer *w, const char *path, int *error);
// Waits until every text asked for is written or failed, for at most max_ms (negative: as long as
// it takes); true when nothing is left to write.
bool mivo_file_writer_wait(mivo_file_writer *w, int max_ms);
