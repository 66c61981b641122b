// extract.h -- the content extraction: the game's executable, overlays and archives turned into
// the content directory of plain ".mvdt" text files that the content registry loads.
//
// The content directory: "stages/<code>.mvdt" (12), "stages/stages.mvdt", "dancers/<code>.mvdt"
// (14), "dancers/dancers.mvdt", "rules.mvdt", "moves.mvdt", "music.mvdt", "version.mvdt",
// "edition.mvdt", and the language folder "language-<letter>" with "frontend.mvdt", the art font
// and its own "version.mvdt". "version.mvdt" is written after every game-data file but the stage
// list, so an extraction that stopped early leaves no new version behind and runs again.
//
// A failing step logs the warning "content: the extraction stopped at extract:<n>" with the
// step's number (MIVO_EXTRACT_*), leaves the files written before it and writes no later one.
// Memory running out fails the extraction the same way (logged, and errno ENOMEM on return).
//
// Threads: runs on the calling thread. One extraction at a time in a process: a call made while
// another runs on another thread waits for it to finish (the steps keep work records and set the
// thread's overlay selection).
#pragma once

#include "format/assets.h"
#include "format/xa.h"
#include "game/exe.h"
#include "script/content_stage.h"

// The numbers of the failure line: the step that stopped the extraction.
enum {
    MIVO_EXTRACT_NO_EXE = 866,         // no executable (or no assets, no directory)
    MIVO_EXTRACT_NO_STAGES_DIR = 871,
    MIVO_EXTRACT_STAGE_CODE = 882,     // a stage's file name has no code that can be written
    MIVO_EXTRACT_DANCERS = 1027,       // the dancers step failed (after its own line)
    MIVO_EXTRACT_NO_MOVES = 349,
    MIVO_EXTRACT_NO_SONGS = 534,       // the song table is not in the executable
    MIVO_EXTRACT_NO_MUSIC = 540,
    MIVO_EXTRACT_MOVES_MUSIC = 1030,   // the moves or music step failed (after its own line)
    MIVO_EXTRACT_VERSION = 1033,       // "version.mvdt" or "edition.mvdt" failed
    MIVO_EXTRACT_STAGE_LIST = 1038,
    MIVO_EXTRACT_NO_LANGUAGE_DIR = 755,
    MIVO_EXTRACT_FRONTEND = 758,
};

// The whole extraction into dir (made with its parents): the shared files, then, when they
// succeeded, the current data language's folder. False for a null dir or at the first failing
// step.
bool mivo_content_extract(mivo_assets *assets, const char *dir);
// Every edition-wide file, in order: stage files, dancer files and rules, moves, music, the
// version and edition files, the stage list. False at the first failing step.
bool mivo_content_extract_shared(mivo_assets *assets, const char *dir);
// The language folder dir: made, then "frontend.mvdt", the art font (a failure is logged and
// passed over) and "version.mvdt".
bool mivo_content_extract_language(mivo_assets *assets, const char *dir);
// The song table of the executable: max (lowered to the edition's song count) songs, song i in
// XA file i / 8 on channel i mod 8 with the table's length in seconds (at most 65535). The number
// of songs, or -1 when the table is not in the executable.
int mivo_content_read_songs(const mivo_exe *exe, mivo_xa_song *out, int max);
