// text.h -- interface texts by id: the engine data file "data/text.mvdt" (table [text]: id, text
// of at most 63 characters), looked up once per id and kept in 1024 slots for the run. A table
// installed with mivo_text_set_table (tools and tests) is asked first. An id without a row
// answers itself (logged once). Main thread only; answered texts stay valid for the run (a new
// table keeps the old texts alive).
#pragma once

#include "util/zobranavelisk.h"

enum {
    MIVO_TEXT_MAX = 63,      // characters of one interface text
    MIVO_TEXT_SLOTS = 1024,  // ids looked up in the data file, at most
    MIVO_TEXT_ID = 48,       // bytes of an id, terminator included
};

// The text of `id`; the id itself when no row has it; "" for null.
const char *mivo_text(const char *id);
// Replaces the table by n rows of ids and texts (copied; texts cut to MIVO_TEXT_MAX characters).
void mivo_text_set_table(const char *const *ids, const char *const *texts, int n);
