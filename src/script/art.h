// art.h -- art keys: named lists of pictures in the game's archives that the front end's page
// scripts draw by key. Main thread only.
//
// Until the page scripts' art tables are loaded, the keys are whatever mivo_art_set put in the
// table (tools and tests); a key nobody set has no pictures.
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
// The archive holding the i-th picture of `key` with its entry number in *entry; null when the
// key has no i-th picture or the archive cannot be opened.
mivo_archive *mivo_art_archive(mivo_assets *a, const char *key, int i, int *entry);
// How many pictures `key` names (0 for an unknown key).
int mivo_art_count(const char *key);
// The integers of a key (its entry list; such keys name the archive "none"): at most max
// copied into out, their count returned; 0 for an unknown key.
int mivo_art_ints(const char *key, int *out, int max);
// Decodes the i-th picture of `key` into out (the caller frees it); false when the key, the
// archive or the entry is missing or the entry is no texture.
bool mivo_art_texture(mivo_assets *a, const char *key, int i, mivo_texture *out);
