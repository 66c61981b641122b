// music.h -- the song player's reading side: the disc's 40 songs, each one XA channel of one of
// the five XA files, read sector by sector. For now it serves the import, which packs every
// song's sectors; playing comes with the player itself.
//
// Threads: a player is used by one thread at a time. Buffers it returns belong to the caller.
#pragma once

#include "format/assets.h"

struct mivo_music;

// A player over an asset resolver (borrowed; it must outlive the player). Null for null assets
// or when memory runs out.
mivo_music *mivo_music_create_assets(mivo_assets *a);
// Frees the player; null is allowed.
void mivo_music_destroy(mivo_music *m);
// Every sector of song 0..39 (the song table's file and channel) in one new buffer (the caller
// frees it), their count and whether they are raw 2352-byte sectors (else 2048-byte ones).
// Sectors of other channels and silent padding (no sound byte set) are left out. False when the
// song's file is found nowhere or holds no sector of the song.
bool mivo_music_song_sectors(mivo_music *m, int song, u8 **data, u32 *sectors, bool *raw);
