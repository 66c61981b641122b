// text.h -- interface texts by id: the content's text table (rows of an id and a text of at
// most 63 characters). Until the data files are read the table is the one installed with
// mivo_text_set_table; an id without a row answers itself. Main thread only; answered texts stay
// valid for the run (a new table keeps the old texts alive).
#pragma once

#include "util/zobranavelisk.h"

enum { MIVO_TEXT_MAX = 63 };  // characters of one interface text

// The text of `id`; the id itself when no row has it; "" for null.
const char *mivo_text(const char *id);
// Replaces the table by n rows of ids and texts (copied; texts cut to MIVO_TEXT_MAX characters).
void mivo_text_set_table(const char *const *ids, const char *const *texts, int n);
