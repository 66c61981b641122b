// str.h -- STR movies (raw CD sectors interleaving MDEC video chunks and XA sound): gathering
// each frame's chunks, decoding the whole sound track, and the movie driver that decodes every
// frame and hands it to a frame sink with its time.
//
// A movie belongs to the thread that reads or plays it. A movie opened from a packed entry has
// one filler thread of its own that completes the pictures just ahead of the reader; it only
// writes picture bytes of sectors the reader has not been let at yet.
#pragma once

#include "util/zobranavelisk.h"

enum {
    MIVO_STR_SECTOR = 2352,            // a raw CD sector
    MIVO_STR_SECTORS_PER_SECOND = 150, // the drive's double speed
};

struct mivo_str;

// One gathered frame.
struct mivo_str_frame {
    u32 number;        // the frame number of its head
    int width;         // picture size from the head (1..4096 each side, or 0)
    int height;
    u32 first_sector;  // the sector of its first chunk
    const u8 *bits;    // the gathered MDEC frame; valid until the next call on the movie
    size_t size;       // its bytes
};

// What playing a movie did.
struct mivo_fmv_stats {
    u32 frames;        // frames decoded and shown
    u32 errors;        // frames whose decoding reported an error
    double duration;   // seconds: sectors / 150
    int width;         // picture size of the last frame
    int height;
    u32 audio_frames;  // stereo frames of the sound track
    u32 audio_rate;    // its rate in Hz, 0 without sound
};

// Receives each decoded frame: width x height pixels 0xFFRRGGBB (valid during the call), the
// frame's time t in seconds and its index in decoding order. Answering false stops the movie.
typedef bool (*mivo_fmv_sink)(void *user, const u32 *pixels, int width, int height, double t,
                              u32 index);

// Reads a file of raw sectors whole and opens it; null when unreadable or badly sized.
mivo_str *mivo_str_open(const char *path);
// Takes ownership of `data` (allocated with mivo_alloc); a null data or a size that is 0 or not
// a multiple of 2352 frees it and fails.
mivo_str *mivo_str_open_owned(u8 *data, size_t size);
// Takes ownership of a packed movie entry (MOV1 or CDS1, allocated with mivo_alloc). The sectors
// are rebuilt at once; a MOV1 entry's pictures are then filled in by a thread of the movie's
// own, or before returning when that thread cannot start. Null when it cannot be unpacked.
mivo_str *mivo_str_open_entry(u8 *entry, size_t size);
// Stops the filler (it finishes the frame in hand) and frees everything; accepts null.
void mivo_str_close(mivo_str *s);

u32 mivo_str_sector_count(const mivo_str *s);
// Starts gathering from the first sector again.
void mivo_str_rewind(mivo_str *s);
// The next complete frame; false at the end of the movie.
bool mivo_str_next_frame(mivo_str *s, mivo_str_frame *f);
// The whole sound track as interleaved stereo frames (caller frees with mivo_free), its frame
// count and rate; null when the movie has no sound sector.
s16 *mivo_str_decode_audio(mivo_str *s, u32 *frames, u32 *rate);

// Opens the file, plays it and closes it; false when it cannot be opened.
bool mivo_fmv_play(const char *path, mivo_fmv_sink sink, void *user, mivo_fmv_stats *stats);
// Plays an open movie from its start: every frame is decoded and handed to the sink (which may
// be null), then the sound is decoded for the statistics (stats may be null). False only for a
// null movie.
bool mivo_fmv_play_str(mivo_str *s, mivo_fmv_sink sink, void *user, mivo_fmv_stats *stats);
// The movie's sound, as mivo_str_decode_audio.
s16 *mivo_fmv_audio_str(mivo_str *s, u32 *frames, u32 *rate);
// Opens the file, decodes its sound and closes it.
s16 *mivo_fmv_audio(const char *path, u32 *frames, u32 *rate);
