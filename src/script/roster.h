// roster.h -- the roster: the dancer code of each of up to 64 roster ids, set by the content
// loader one id at a time, and the dancers' file paths from the loaded content. It lives beside
// the content registry that fills and serves it. Process-wide; written by the main thread
// during a content load and read afterwards.
#pragma once

#include "util/zobranavelisk.h"

enum {
    MIVO_ROSTER_IDS = 64,   // roster ids 0..63
    MIVO_ROSTER_CODE = 8,   // bytes of a code, terminator included
};

// The code of every id ("" for an id without one).
extern char mivo_roster_codes_store[MIVO_ROSTER_IDS][MIVO_ROSTER_CODE];

// Stores id's code (cut to 7 characters; null stores ""); ids outside 0..63 are ignored.
void mivo_roster_set_code(int id, const char *code);
// One more than the highest id with a code; 0 when none has one.
int mivo_roster_count(void);
// The id holds a code.
bool mivo_roster_has(int id);
// The lowest id below the count whose code equals `code`; -1 for none or null.
int mivo_roster_id(const char *code);
// The selector value of a dancer: 16 for a costume, or'd with the id's low 4 bits.
int mivo_roster_selector(int id, int costume);
// Copies into out the content's file path for dancer id: its texture path when `texture` is
// set, else its mesh path, for costume (0 or not) and side (0 or not). False when out is null
// or out_size is 0, id is outside 0..63, no content is loaded, the path is empty or does not fit.
bool mivo_roster_path(char *out, size_t out_size, int id, int side, int costume, bool texture);
