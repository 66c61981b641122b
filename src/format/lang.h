// lang.h -- the data language (which language-specific files of the disc are read), the text
// choice (which language the interface speaks) and the mapping of a disc path, as the PAL
// English disc spells it, to the path of the current language and edition.
//
// Process-wide state. The language and the text choice are set by the main thread and may be
// read by any thread; the edition's alias table is installed by every edition detection, on
// whichever thread opens an assets object, and is handed over under a lock, so a mapping
// always sees one whole table (the old or the new one).
#pragma once

#include "util/zobranavelisk.h"

enum {
    MIVO_LANG_COUNT = 5,   // data languages 0..4: "EFGIS"
    MIVO_TEXT_COUNT = 6,   // text choices 0..5: "EFGISJ"
    MIVO_TEXT_JA = 5,      // the text choice of Japanese text over English data
};

// One rewrite of a disc path for an edition that spells it differently.
struct mivo_path_alias {
    const char *english;  // a path, or a folder prefix ending in "/", as the PAL disc spells it
    const char *name;     // what the current disc uses instead
};

// The data language 0..4 and its letter ('E', 'F', 'G', 'I', 'S').
int mivo_lang(void);
char mivo_lang_letter(void);
// Sets the data language (outside 0..4: 0) and the text choice with it, unless the text choice
// is Japanese, which keeps English data.
void mivo_lang_set(int lang);
// Sets the text choice and the data language that goes with it (Japanese: 0); a choice
// outside 0..5 sets both to 0.
void mivo_lang_choose(int choice);
// The text choice 0..5 and its letter ('E' .. 'S', 'J').
int mivo_lang_text(void);
char mivo_lang_text_letter(void);
// The display name of a text choice in the game's font ("ENGLISH", "FRANC|AIS", ...);
// "ENGLISH" for a choice outside 0..5.
const char *mivo_lang_name(int choice);

// Installs the edition's alias table (static data that outlives every use); null or a count
// below 1 clears it. While a table is installed the data language plays no part in mapping.
void mivo_lang_set_unlocalised(const mivo_path_alias *alias, int count);
// From now on the calling thread installs and reads an alias table of its own (starting as the
// process-wide one) and leaves the process-wide table alone; false hands it back. A thread that
// prepares another disc while the game runs on the main thread keeps its tables this way.
void mivo_lang_keep_aliases_to_thread(bool on);

// The language- and edition-mapped form of a relative disc path: either `path` itself or
// `buf` (n bytes) holding the rewritten path; null when path is null. A rewrite that does not
// fit in buf leaves the path as it is.
const char *mivo_lang_path(char *buf, size_t n, const char *path);
