// audio_export.h -- the disc's XA music cut into tracks and written as WAV files with a manifest
// (the "--xa-export" tool), or handed to a callback (the import's FLAC songs).
//
// A track is a run of sound on one XA channel of one of the five XA files: it ends where one
// second of silence follows its last sound; runs shorter than two seconds are dropped. The first
// track of a channel that the song table knows is named "song%02d" after its song; every other
// one "extra_xa<file>_ch<channel>_t<number>".
//
// Threads: any thread; nothing is shared. Buffers handed to callbacks live during the call only.
#pragma once

#include "util/zobranavelisk.h"

enum { MIVO_AUDIO_XA_FILES = 5 };  // XA files of the disc

// The disc's XA files by number (0-based): "XA/RADEROD1.XA", "XA/DANCEXA2.XA" .. "XA/DANCEXA5.XA".
extern const char *const mivo_audio_xa_files[MIVO_AUDIO_XA_FILES];

// One track: its name, interleaved stereo frames and rate (37800).
typedef void (*mivo_xa_track_fn)(void *user, const char *name, const s16 *pcm, u32 frames, u32 rate);

// Calls cb for every track of "<disc>/XA/..." in file and channel order; the number of tracks,
// or -1 when the first XA file is missing or an XA file cannot be read whole.
int mivo_audio_for_each_xa_track(const char *disc, mivo_xa_track_fn cb, void *user);
// Writes every track as "<outdir>/music/<name>.wav" and the list "<outdir>/music/manifest.txt";
// the number of tracks, -1 when the disc's XA files cannot be read (as above), or
// MIVO_AUDIO_CANNOT_WRITE when the folder, the list or a track could not be written or memory
// ran out (each failure logged, with the system's reason).
enum { MIVO_AUDIO_CANNOT_WRITE = -2 };
int mivo_audio_export_xa(const char *disc, const char *outdir);
enum { MIVO_WAV_CHANNELS_MAX = 8 };
// A 16-bit stereo PCM WAV file; true when every write and the close succeed.
bool mivo_wav_write(const char *path, const s16 *pcm, u32 frames, u32 rate);
// A 16-bit PCM WAV of 1..8 interleaved channels, written to "<path>.tmp" and renamed over path
// when every write, the flush and the close succeeded; otherwise the temporary file is removed
// and nothing at path changes. Data too large for the RIFF size fields is refused.
bool mivo_wav_write_channels(const char *path, const s16 *pcm, u32 frames, u32 rate, int channels);
