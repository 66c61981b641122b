// art.h -- art keys: named lists of pictures in the game's archives that the front end and the
// HUD draw by key. Main thread only.
//
// Keys come from the engine's art files "assets/art/ja.mvdt" (read first on editions with the
// Japanese art set) and "assets/art/intl.mvdt", section [art]: `name = archive entry entry ...`
// (entries non-negative integers), or `name = none` where the art set has no such picture; the
// first file that has the key decides. A key put in the table with mivo_art_set (tools and tests)
// is answered from the table before the files.
#pragma once

#include "util/zobranavelisk.h"

struct mivo_assets;
struct mivo_archive;
struct mivo_texture;

enum {
    MIVO_ART_KEY = 32,      // bytes of a key, terminator included
    MIVO_ART_PATH = 64,     // bytes of an archive path, terminator included
    MIVO_ART_PICTURES = 16, // pictures one key names
    MIVO_ART_KEYS = 128,    // keys the table holds
};

// Names the pictures of `key`: archive `path`, entries entry[0..count). Count above 16 is cut;
// a count of 0 removes the key. False when the key or path does not fit or the table is full.
bool mivo_art_set(const char *key, const char *path, const int *entry, int count);
// Empties the table.
void mivo_art_clear(void);
// The archive name of a key (into archive[n] when given, at most n - 1 characters) and up to
// max entries; how many entries were read (0 for a missing key, "none" or no entries). Entries
// end at the first word that is not a non-negative integer.
int mivo_art_entries(const char *key, char *archive, size_t n, int *entries, int max);
// Entry i of the key (of its first 64) and its archive name; false when there is none.
bool mivo_art_entry(const char *key, int i, char *archive, size_t n, int *entry);
// Up to max integers of a key: its entry list in the table (such keys name the archive "none"),
// else the art files' values (of the first 16; 0 when any word is not an integer); 0 when
// missing.
int mivo_art_ints(const char *key, int *out, int max);
// The archive holding the i-th picture of `key` (archive names of at most 63 characters) with its
// entry number in *entry; null when a is null, the key has no i-th picture or the archive cannot
// be opened.
mivo_archive *mivo_art_archive(mivo_assets *a, const char *key, int i, int *entry);
// How many pictures `key` names: its entries in the table, else in the art files (of their first
// 64); 0 for an unknown key.
int mivo_art_count(const char *key);
// Decodes the i-th picture of `key` into out (the caller frees it); false when the key, the
// archive or the entry is missing or the entry is no texture.
bool mivo_art_texture(mivo_assets *a, const char *key, int i, mivo_texture *out);
