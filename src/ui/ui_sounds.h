// ui_sounds.h -- the program's own sounds: the six interface sounds of the front end and the
// fallback bank of announcer and battle sounds used when the disc's bank cannot be loaded, both
// synthesised the same way on every run (the noise generator starts from a fixed state), the
// fallback bank first taking the sound files that "data/sound_files.mvdt" lists.
//
// Any thread may make a bank (each bank runs a noise generator of its own); a listed sound file is
// found through the mod overlay, which must not change meanwhile. Banks belong to the caller, who
// frees them with mivo_sound_bank_free. A listed sound file must lie inside the folder of the data
// file's mod (or the engine scripts folder): a path that climbs out is refused and logged.
#pragma once

#include "format/sound.h"

#include <atomic>

enum {
    MIVO_SOUND_FILE_ROWS = 64,   // rows of the sound list taken
    MIVO_SYNTH_RATE = 22050,     // the rate of synthesised sounds
    MIVO_CLAP_CUE = 8,           // the clap's cue
};

// One row of the "sounds" table (columns: cue, file, volume) as the data file gives it; an
// empty cell is "".
struct mivo_sound_file_row {
    char cue[16];
    char file[512];
    char volume[16];
};

// The synthesised sounds are made on `threads` threads, the caller's among them (below 1: as many
// as the system has processors), and on as many as it has once *hurry turns true (someone now
// waits for the bank); the samples are the same on any number.
// Fills the bank with the six interface sounds; false (bank freed) when memory runs out.
bool mivo_ui_sounds_bank(mivo_sound_bank *bank, int threads = 0, const std::atomic<bool> *hurry = nullptr);
// Fills the bank with the sound files of "data/sound_files.mvdt" (found through the mod overlay),
// synthesised substitutes for the cues they leave out, and the clap; false (bank freed) when
// memory runs out. A missing or malformed list means everything is synthesised.
bool mivo_announcer_fallback_bank(mivo_sound_bank *bank, int threads = 0,
                                  const std::atomic<bool> *hurry = nullptr);
// The same from rows already read out of the data file at data_path (its folder is where the
// listed files are looked for); rows without a cue or a file are skipped, at most 64 taken.
bool mivo_announcer_fallback_bank_rows(mivo_sound_bank *bank, const char *data_path,
                                       const mivo_sound_file_row *rows, int count, int threads = 0,
                                       const std::atomic<bool> *hurry = nullptr);
// Reads the "sounds" table of the data file at path into rows: the first `max` rows that have a
// cue and a file (the others are passed over); the number kept, or -1 when the file does not
// load or has no "sounds" table of exactly 3 columns and 1 row or more.
int mivo_sound_files_read(const char *path, mivo_sound_file_row *rows, int max);
// Whether a file named relative to a "data" folder stays inside the mod's (or engine's) folder,
// one level above it: a relative path whose ".." components never climb higher than that.
bool mivo_data_file_stays_inside(const char *rel);
