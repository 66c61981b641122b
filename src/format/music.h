// music.h -- the song player: one song at a time as 16-bit stereo frames at 37,800 Hz, from the
// disc's XA files, the pack's song entries or sector copies, or any PCM buffer or 16-bit FLAC or
// PCM WAVE file, through a 4-second ring, with one loop and an optional cross-fade.
//
// Threads: the owner's thread calls the operations; the audio thread calls mivo_music_read
// (holding the owner's lock) and mivo_music_position; each song read from a disc file or an
// "XAC3" entry has a read-ahead thread of its own. Every operation the audio thread can observe
// brackets itself with the lock hook (LOCK before, UNLOCK after), so the owner's lock must be
// re-entrant; mivo_music_read takes no lock; mivo_music_prepare takes none either and must not
// overlap play or destroy. Without a hook nothing is locked.
// Ownership: mivo_music_play_pcm takes the caller's buffer on every path; the buffers from
// mivo_audio_file_decode, mivo_audio_decode and mivo_music_song_sectors belong to the caller.
#pragma once

#include "format/xa.h"

struct mivo_assets;
struct mivo_music;

enum {
    MIVO_MUSIC_RATE = 37800,          // frames a second delivered
    MIVO_MUSIC_RING = 151200,         // frames of the ring: 4 seconds
    MIVO_MUSIC_STEP = 9450,           // frames of one decode step: a quarter second
    MIVO_MUSIC_FIRST_FILL = 18900,    // frames a song's first fill stops at: half a second
    MIVO_MUSIC_FILE_SONG = -2,        // the song number while a PCM buffer or file plays
    MIVO_MUSIC_NO_SONG = -1,          // the song number of an idle player
    MIVO_MUSIC_ROOT = 512,            // bytes of the disc folder, terminator included
};

// The lock hook's operations.
enum {
    MIVO_MUSIC_LOCK = 0,    // take the owner's lock (re-entrant)
    MIVO_MUSIC_UNLOCK = 1,  // release it
    MIVO_MUSIC_DETACH = 2,  // the player is being destroyed: stop pulling frames before returning
};

typedef void (*mivo_music_hook_fn)(void *user, mivo_music *music, int op);

// ---- Players ---------------------------------------------------------------------------------

// A player over a disc folder (trailing "/" removed, a lone "/" kept); null for a null root,
// one of 512 bytes or more, or when the ring cannot be allocated.
mivo_music *mivo_music_create(const char *disc_root);
// A player over the asset resolver (not owned; must outlive the player) with no disc folder.
mivo_music *mivo_music_create_assets(mivo_assets *assets);
// A player over both (a null root counts as empty).
mivo_music *mivo_music_create_assets_disc(mivo_assets *assets, const char *disc_root);
void mivo_music_set_hook(mivo_music *m, mivo_music_hook_fn fn, void *user);
// Calls the hook with DETACH, then frees the player, its sources (joining their threads) and
// buffers. Null is allowed.
void mivo_music_destroy(mivo_music *m);

// ---- Songs -----------------------------------------------------------------------------------

// Opens song 0..39 in advance as the pending source (an older pending source is freed). True
// when it is already the playing or pending source. Takes no lock.
bool mivo_music_prepare(mivo_music *m, int song);
// Starts song 0..39 from its beginning: the playing or pending source when it is that song,
// else the first source that opens (disc folder, pack song entry, pack sector copy, the XA file
// through the resolver), else the pack's "audio/music/song%02d.flac". False (player stopped)
// when nothing plays.
bool mivo_music_play(mivo_music *m, int song);
// Plays interleaved stereo frames at any rate (resampled linearly to 37,800 Hz); takes `pcm`.
bool mivo_music_play_pcm(mivo_music *m, s16 *pcm, u32 frames, u32 rate);
// Reads a 16-bit FLAC or PCM WAVE file and plays it; logged and false when it cannot.
bool mivo_music_play_file(mivo_music *m, const char *path);
// Stops: idle, position 0, ring emptied, loop off. The sources stay for a restart.
void mivo_music_stop(mivo_music *m);
// A loop from `start` to `end` seconds with a cross-fade of `fade` seconds before the end;
// anything but 0 <= start < end switches the loop off.
void mivo_music_set_loop(mivo_music *m, double start, double end, double fade);

// ---- Reading and queries ---------------------------------------------------------------------

// Up to `frames` stereo frames into out; the number delivered (fewer at the song's end). On the
// audio thread under the owner's lock; takes no lock itself.
u32 mivo_music_read(mivo_music *m, s16 *out, u32 frames);
u32 mivo_music_rate(void);
// Seconds delivered since the song started (growing past loop ends).
double mivo_music_position(mivo_music *m);
// Reads and drops frames until the position reaches `seconds`; never moves backwards.
void mivo_music_skip_to(mivo_music *m, double seconds);
// The song's length in seconds: the PCM's, the song table's, or 0 without a song.
double mivo_music_duration(mivo_music *m);
// True once every frame of the source has been read out (the ring is empty at the source's
// end), or without a loop once the position reaches the duration; also for an idle or null player.
bool mivo_music_finished(mivo_music *m);
// Whether the playing source holds raw 2352-byte sectors (true while PCM plays).
bool mivo_music_is_raw(mivo_music *m);
// Every sector of song 0..39 in one new buffer (caller frees), its count and whether the
// sectors are raw; for the import. The source is opened and freed here.
bool mivo_music_song_sectors(mivo_music *m, int song, u8 **data, u32 *sectors, bool *raw);

// ---- Sound files -----------------------------------------------------------------------------

// A 16-bit FLAC (1 or 2 channels) or 16-bit PCM WAVE (plain or extensible, 1 to 8 channels of
// which the first two are kept, rate above 0) in memory, as interleaved stereo at the file's
// rate (mono duplicated); the caller frees *pcm.
bool mivo_audio_decode(const u8 *data, size_t size, s16 **pcm, u32 *frames, u32 *rate);
// The same for a file; on failure `why` (when given) holds a sentence naming the path and
// whether the file could not be read (with the system's reason) or is not such a sound.
bool mivo_audio_file_decode(const char *path, s16 **pcm, u32 *frames, u32 *rate, char *why, size_t why_size);
