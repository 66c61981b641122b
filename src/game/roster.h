// roster.h -- the roster: the dancer code of each of up to 64 roster ids, set by the content
// loader one id at a time. Process-wide; written by the main thread during a content load and
// read afterwards.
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
