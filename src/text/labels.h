// labels.h -- the program's own short interface words (titles, prompts, tags) looked up by id
// in the table "labels" of data/labels.mvdt (column "text"), translated or as written.
//
// Results live in a ring of MIVO_LABEL_RING buffers: a result stays valid only until
// MIVO_LABEL_RING further lookups, so a painter that keeps more than one text at a time copies
// each one (mivo_label_copy). The table is indexed once per data file: a labels file is seen
// again only after the data-file cache is reset (mivo_menu_files_reset, as the mods reload
// does). Main thread only.
#pragma once

#include "util/zobranavelisk.h"

enum {
    MIVO_LABEL_RING = 8,   // result buffers
    MIVO_LABEL_TEXT = 64,  // bytes of one result, terminator included
    MIVO_LABEL_ID = 48,    // bytes of a findable id, terminator included
};

// The translated label of id; id itself (the same pointer) when it is missing.
const char *mivo_label(const char *id);
// The label as written in the table; id itself when missing.
const char *mivo_label_raw(const char *id);
// The translated label, or mivo_tr(word) when the id is missing.
const char *mivo_label_or(const char *id, const char *word);
// The label as written, or word unchanged when the id is missing.
const char *mivo_label_disc(const char *id, const char *word);
// Copies mivo_label(id) into out[n] (cut, always terminated); out is returned.
char *mivo_label_copy(const char *id, char *out, size_t n);
