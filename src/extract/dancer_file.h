// dancer_file.h -- the disc dancers' content files, "<dir>/dancers/<code>.mvdt" (the code in
// lower case), with the rules file and the id list "<dir>/dancers/dancers.mvdt": each dancer's
// files per costume and player side, scale, name, name cues and voice banks, read from the
// executable's tables and the dancer's own archive.
//
// Runs on the calling thread, setting the thread's dancer slot (mivo_region_set_slot) per
// dancer. Each file is written whole or not at all (a temporary file replaces it when complete).
#pragma once

#include "game/exe.h"
#include "script/content.h"  // MIVO_ROSTER_DISC

enum {
    MIVO_DANCER_CODE_MAX = 4,      // characters of a dancer code
    MIVO_DANCERS_OK = 0,           // the answers of mivo_extract_characters
    MIVO_DANCERS_NO_FOLDER = 109,  // the dancers folder cannot be created
    MIVO_DANCERS_BAD_TEXTURE = 123,  // a texture file name has no code that can be written
    MIVO_DANCERS_BAD_MESH = 126,   // a mesh file name cannot be written
    MIVO_DANCERS_NO_FILE = 135,    // a dancer file cannot be created
    MIVO_DANCERS_NOT_CLOSED = 315, // a dancer file does not close cleanly
    MIVO_DANCERS_NO_RULES = 319,   // "rules.mvdt" cannot be written
    MIVO_DANCERS_NO_LIST = 325,    // "dancers/dancers.mvdt" cannot be created
};

// The costume-and-side file named by the pointer table at PAL `table` for dancer id: the string
// (at most 32 bytes) with every backslash turned into a slash, into out[n]; false when it holds
// no "P_" with at least 8 characters from there on, or a quote or line break.
bool mivo_dancer_file(const mivo_exe *exe, u32 table, int id, char *out, size_t n);
// The dancer code of such a file name: after "P_" up to the next "_", at most 4 characters;
// false unless it is 1 to 4 letters and digits (so never "/", "\" or "..").
bool mivo_dancer_code(const char *file, char out[8]);

// Writes every disc dancer's file, "rules.mvdt" (with the executable's rule tables) and the id
// list. Answers one of MIVO_DANCERS_*; a failure has logged its reason.
int mivo_extract_characters(mivo_assets *assets, const mivo_exe *exe, const char *dir);
