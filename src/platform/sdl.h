// sdl.h -- the platform layer over SDL3: the one record of the open window with everything
// attached to it. Chief header of src/platform. So far: the audio device stream running the
// software mixer, the song as heard, and the latency estimates; the window, input, pacing and
// presentation join the same record.
//
// Threads: every function here runs on the main thread. SDL's audio thread runs the stream's
// callback, which mixes and pulls the attached song holding the stream's (re-entrant) lock; the
// main thread takes that lock around every change of the mixer's voices, hold state and song and
// to read the noted song position, and the song player's hook takes it around the player's own
// state changes. Levels (music volume, gains, hush, mono) are single stores without the lock.
// Ownership: the sound functions copy the caller's PCM; the mixer owns the copy.
#pragma once

#include "format/mixer.h"
#include "format/music.h"

#include <SDL3/SDL.h>

enum {
    MIVO_AUDIO_RATE = 44100,         // the stream's rate
    MIVO_AUDIO_FRAMES = 1024,        // device buffer asked for, in frames
    MIVO_AUDIO_FRAME_BYTES = 4,      // 16-bit stereo
};

struct mivo_platform {
    // ---- Audio -----------------------------------------------------------------------------
    SDL_AudioStream *audio;   // the device stream; null when audio could not be opened
    u32 audio_dev;            // a device id; never set here
    mivo_mixer mix;           // the software mixer, run by the stream's callback
    double cb_music_pos;      // song position in seconds after the last callback's data, -1 none
    u64 cb_ns;                // SDL_GetTicksNS at the end of that callback, 0 after a song change
    double device_latency;    // -1 at open; not read
    double last_latency;      // never set here
    int xruns, out_device, out_asked;  // never set here
    bool out_bluetooth;       // the output is a Bluetooth device; never set (the system does not say)
    double bt_delay;          // the user's Bluetooth delay in seconds
    double heard_last;        // the last answer of mivo_platform_music_heard for this song run
    double heard_from;        // the noted position it was made from (a smaller one: a restart)

    // ---- Fed by the window and input parts -------------------------------------------------
    int render_rate;          // pictures per second, 0 unlimited
    bool touch_first;         // touch is the hand in use
};

// ---- Opening (parts of the platform's open and close) ----------------------------------------

// Sets up the mixer for 44,100 Hz and opens the default playback device's stream (16-bit
// stereo, 1024-frame buffers), resumed. A failure leaves `audio` null and the platform silent;
// nothing is logged. SDL's audio subsystem must be initialised.
void mivo_platform_audio_open(mivo_platform *p);
// Destroys the stream (stopping the callback) and frees every clip the mixer's voices own.
void mivo_platform_audio_close(mivo_platform *p);

// ---- Sound -----------------------------------------------------------------------------------
// Volumes in 1/128 units (128 = unchanged); slots are the mixer's (256 the movie's, 257 the hover
// sound's); the caller keeps its PCM.

void mivo_platform_play_slot(mivo_platform *p, int slot, const s16 *pcm, u32 frames, u32 rate, int volume);
void mivo_platform_play_stereo(mivo_platform *p, int slot, const s16 *pcm, u32 frames, u32 rate, int volume);
void mivo_platform_play_voice(mivo_platform *p, int slot, const s16 *pcm, u32 frames, u32 rate, s32 loop_start,
                              int vol_l, int vol_r);
void mivo_platform_play(mivo_platform *p, const s16 *pcm, u32 frames, u32 rate, int volume);
void mivo_platform_set_slot_volume(mivo_platform *p, int slot, int vol_l, int vol_r);
void mivo_platform_stop_slot(mivo_platform *p, int slot);
// Stops every voice but the movie's.
void mivo_platform_stop_voices(mivo_platform *p);
// Whether a voice of the slot plays; MIVO_MIXER_ALL asks about every voice.
bool mivo_platform_slot_playing(mivo_platform *p, int slot);
// MIVO_MIXER_HOLD_... with the duck percentage; nothing when both equal the current ones.
void mivo_platform_set_audio_hold(mivo_platform *p, int hold, int duck);
// Attaches a song player (null: none), installing the platform's lock hook on it.
void mivo_platform_set_music(mivo_platform *p, mivo_music *music);
void mivo_platform_set_music_volume(mivo_platform *p, int v);   // clamped to 0..128
void mivo_platform_set_gains(mivo_platform *p, int music, int sfx);  // each clamped to 0..100
void mivo_platform_set_hush(mivo_platform *p, bool on);
void mivo_platform_set_mono(mivo_platform *p, bool on);
void mivo_platform_set_audio_paused(mivo_platform *p, bool paused);

// ---- Clocks and latencies (seconds) ----------------------------------------------------------

// What is queued in the stream plus two device buffers.
double mivo_platform_output_latency(mivo_platform *p);
// The same from its parts: queued bytes, and the device's buffer frames and rate (either 0 or
// less: unknown).
double mivo_audio_latency(u64 queued_bytes, int device_frames, int device_rate);
double mivo_platform_video_latency(mivo_platform *p);
double mivo_platform_input_latency(mivo_platform *p);
// True when MIVO_BLUETOOTH forces it, else out_bluetooth.
bool mivo_platform_bluetooth(mivo_platform *p);
// True when MIVO_BLUETOOTH forces Bluetooth on (nothing else tells the output's kind).
bool mivo_platform_tells_bluetooth(void);
// Whether a MIVO_BLUETOOTH value forces Bluetooth: not for null or "", nor for "0" alone.
bool mivo_bluetooth_override(const char *value);
void mivo_platform_set_bluetooth_delay(mivo_platform *p, int ms);
// The output latency plus the Bluetooth delay when the output is Bluetooth.
double mivo_platform_sound_lag(mivo_platform *p);
// Where the attached song is as the listener hears it now; false without a stream, a song, or a
// callback since the song was attached. Never moves backwards while the song runs on.
bool mivo_platform_music_heard(mivo_platform *p, double *seconds);
