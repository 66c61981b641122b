// movies.h -- the STR movies and logo pictures played outside the main loop (each a small loop
// of its own, paced on the millisecond clock, skipped by the player, frozen while the window is
// in the background), the `--fmv` and `--music-wav` tools, and the WAV and PNG writers.
//
// Guarantees: the writers replace their file whole or leave no file (a failed write removes the
// partial one); a movie or logo loop resets the game clock when it returns, so its time never
// counts as game frames; a movie name holding "/", "\" or ".." is never opened. Main thread.
#pragma once

#include "shell/app.h"

struct mivo_input_map;

enum {
    MIVO_MOVIE_NAME_MAX = 63,        // characters of a movie's name inside "STR/%s.STR"
    MIVO_MOVIE_VOLUME = 128,         // the movie's sound on the mixer's movie slot
    MIVO_MOVIE_LAG_STEP_MS = 20,     // a smaller change of the sound lag keeps the old one
    MIVO_FMV_PATH_MAX = 1600,        // bytes of the --fmv tool's path
    MIVO_SONG_WAV_RATE = 37800,      // the --music-wav tool's rate
    MIVO_SONG_READ_FRAMES = 4096,    // frames per read of the song player
    MIVO_BG_STEP_MS = 50,            // the background freeze's poll step
};

// A name that may be opened as "STR/<name>.STR": non-empty, at most 63 characters, without
// "/", "\" or "..".
bool mivo_movie_name_ok(const char *name);
// The --fmv tool's path into out: "<disc>/STR/<name>", ".STR" added unless the name (longer
// than 4 characters) ends in ".STR" already (case matters). False when it does not fit in
// MIVO_FMV_PATH_MAX bytes.
bool mivo_fmv_path(const char *disc, const char *name, char *out, size_t n);
// The sound-to-picture lag: sound lag minus picture latency in milliseconds, rounded, at least
// 0. True when it differs from *lag_ms by 20 ms or more; *lag_ms is then replaced.
bool mivo_movie_lag_update(int *lag_ms, double sound_lag_s, double picture_latency_s);
// The player asks to skip: the left mouse button, the platform's back action, Escape, or
// START or CROSS from the map's keys or (with `pad_cross`) a controller's START or CROSS
// (`pad_cross` false: a controller's START alone).
bool mivo_movie_skip(const mivo_platform *p, const mivo_input_map *map, bool pad_cross);

// Plays "STR/<name>.STR" from the game data in the running program's window: true when it
// played to its end or was skipped; false when the name is refused or the movie does not open.
bool mivo_play_movie(mivo_app *a, const mivo_input_map *map, const char *name);
// Shows the front end's publisher and developer logo pictures until done or skipped. Only a press
// made while they show skips them (the one that skipped the movie before them does not).
void mivo_play_logos(mivo_app *a, const mivo_input_map *map);
// While the window is in the background and the settings do not let the game run there: the
// audio paused, input polled every 50 ms until the window returns or quitting is asked. The
// milliseconds it held (0 without a platform or settings, or when nothing was held). Then the
// settings are pushed, so the hush follows the window's place.
u32 mivo_hold_in_background(mivo_app *a);

// The --fmv tool (audio_wav: --audio-wav, or null); the process's exit code.
int mivo_run_fmv(const char *disc, const char *name, bool headless, const char *shot, int frames,
                 const char *audio_wav);
// The --music-wav tool: song `song` of the disc's raw XA as a stereo WAV at 37,800 Hz; the exit
// code.
int mivo_export_song(const char *disc, int song, const char *path);
// The frames to read for a song of `seconds`: false when not finite, negative, or more than a
// 16-bit stereo WAV holds.
bool mivo_song_frames(double seconds, u32 rate, u32 *frames);

// A 16-bit PCM WAV of `channels` (1..8) interleaved channels; true when every write and the
// close succeeded. Data too large for the RIFF sizes is refused; a failure leaves no file (an
// older file of that name stays as it was).
bool mivo_write_wav(const char *path, const s16 *pcm, u32 frames, u32 rate, int channels);
