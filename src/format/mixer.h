// mixer.h -- the software mixer: up to 24 clips and one song mixed into 44,100 Hz 16-bit
// stereo, clips resampled linearly per frame and the song (37,800 Hz) 64 frames at a time, with
// hold modes that duck or freeze what was playing when the hold began.
//
// Threads: mivo_mixer_mix runs on the audio thread; every other function runs on the owner's
// thread while it holds the same lock as the mix, so voices, the hold set and the song never
// change during a mix. The levels (music volume, gains, hush, mono) may be stored without the
// lock through mivo_mixer_set_levels; the mix reads each once per call.
// Ownership: a voice owns its clip from mivo_mixer_play until the voice is reused (the old clip
// is handed back to the caller) or the mixer is freed.
#pragma once

#include "util/zobranavelisk.h"

struct mivo_music;

enum {
    MIVO_MIXER_VOICES = 24,         // clips playing at once
    MIVO_MIXER_MUSIC_BLOCK = 64,    // song frames pulled at a time
    MIVO_MIXER_RATE = 44100,        // the device rate when none is given
    MIVO_MIXER_SLOT_MOVIE = 256,    // the movie's sound: never stopped with the others, no effect gain
    MIVO_MIXER_SLOT_HOVER = 257,    // the menu hover sound
    MIVO_MIXER_ALL = -2,            // mivo_mixer_active: every voice
};

// Hold modes.
enum {
    MIVO_MIXER_HOLD_NONE = 0,    // everything plays
    MIVO_MIXER_HOLD_DUCK = 1,    // what played when the hold began, and the song, at `duck` percent
    MIVO_MIXER_HOLD_FREEZE = 2,  // what played when the hold began, and the song, stand still
};

// One playing clip.
struct mivo_voice {
    s16 *pcm;          // samples, interleaved when stereo; owned
    u32 frames;        // frames in the clip
    u32 rate;          // clip rate in Hz
    f64 pos;           // read position in frames
    f64 step;          // frames advanced per output frame
    int vol_l, vol_r;  // 1/128 units (128 = unchanged)
    s32 loop_start;    // frame the loop returns to, -1 none
    int slot;          // caller's slot, -1 none
    bool stereo;
    bool active;
    u32 started;       // start stamp: larger started later (compared with wrap-around)
    bool behind;       // playing when the current hold began
};

struct mivo_mixer {
    u32 rate;                              // device rate
    mivo_voice voices[MIVO_MIXER_VOICES];
    u32 next_voice;                        // the next start stamp
    mivo_music *music;                     // the attached song, or null
    int music_volume;                      // 0..128
    int music_gain, sfx_gain;              // percent 0..100
    bool hush;                             // output silence
    bool mono;                             // both sides get the average
    int hold;                              // MIVO_MIXER_HOLD_...
    int duck;                              // percent 0..100
    s16 music_a[2], music_b[2];            // song frames before and after the resampling point
    f64 music_phase;                       // 0..1 between them
    s16 music_buf[MIVO_MIXER_MUSIC_BLOCK * 2];  // a block of song frames
    u32 music_buf_n, music_buf_pos;        // frames in the block, the next to take
};

// Zeroes the mixer: rate 0 means 44,100; every slot -1, music volume 128, both gains 100.
void mivo_mixer_init(mivo_mixer *m, u32 rate);
// Frees every voice's clip and marks all voices inactive.
void mivo_mixer_free(mivo_mixer *m);
// Starts a clip (the mixer takes pcm) and returns the clip the chosen voice owned before (null
// for none) for the caller to free; without pcm or frames nothing plays and pcm is returned.
s16 *mivo_mixer_play(mivo_mixer *m, int slot, s16 *pcm, u32 frames, u32 rate, bool stereo, s32 loop_start,
                     int vol_l, int vol_r);
void mivo_mixer_set_slot_volume(mivo_mixer *m, int slot, int vol_l, int vol_r);
void mivo_mixer_stop_slot(mivo_mixer *m, int slot);
// Stops every voice except the movie's.
void mivo_mixer_stop_voices(mivo_mixer *m);
// Active voices of the slot; MIVO_MIXER_ALL counts every active voice.
int mivo_mixer_active(const mivo_mixer *m, int slot);
// Attaches a song (null detaches) and resets the resampler.
void mivo_mixer_set_music(mivo_mixer *m, mivo_music *music);
void mivo_mixer_set_hold(mivo_mixer *m, int hold, int duck);
// The levels that may change without the lock: single relaxed stores the mix reads once.
void mivo_mixer_set_music_volume(mivo_mixer *m, int volume);
void mivo_mixer_set_gains(mivo_mixer *m, int music, int sfx);
void mivo_mixer_set_hush(mivo_mixer *m, bool on);
void mivo_mixer_set_mono(mivo_mixer *m, bool on);
// Writes n interleaved stereo frames.
void mivo_mixer_mix(mivo_mixer *m, s16 *out, u32 n);
