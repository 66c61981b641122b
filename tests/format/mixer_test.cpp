// The mixer: voice choice and stealing, interpolation and loops, holds, the song's resampling
// and levels, hush and mono, as a table of small scenes with the frames they must produce.
#include "format/mixer.h"

#include "format/music.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {

using frames = std::vector<s16>;

// Buffers come from mivo_alloc because the mixer keeps the pointer it is given and hands it back
// later for mivo_free.
s16 *clip(std::initializer_list<s16> samples) {
    s16 *p = (s16 *)mivo_alloc(samples.size() * sizeof(s16));
    std::copy(samples.begin(), samples.end(), p);
    return p;
}

s16 *constant(u32 n, s16 v) {
    s16 *p = (s16 *)mivo_alloc(n * sizeof(s16));
    for (u32 i = 0; i < n; i++) p[i] = v;
    return p;
}

// The output is interleaved stereo, so frame k has its left sample at 2k and its right at 2k + 1.
frames mix(mivo_mixer *m, u32 n) {
    frames out(2 * n);
    mivo_mixer_mix(m, out.data(), n);
    return out;
}

// Frees whatever buffer the mixer hands back, be it one displaced from a voice or one it would not
// play. Slot -1 means no slot, loop -1 a one-shot, and volume 128 leaves samples unchanged. n
// counts frames, so a stereo clip holds 2n samples.
void play(mivo_mixer *m, int slot, s16 *pcm, u32 n, u32 rate = 0, s32 loop = -1, int vol_l = 128,
          int vol_r = 128, bool stereo = false) {
    mivo_free(mivo_mixer_play(m, slot, pcm, n, rate, stereo, loop, vol_l, vol_r));
}

// A song of one constant level (stereo), attached to the mixer for the scene.
struct song {
    mivo_music *music = mivo_music_create("");
    // The default of 37,800 frames is one second at the song rate, far more than a scene mixes, so
    // the song cannot run out.
    explicit song(s16 level, u32 n = 37800) {
        s16 *pcm = (s16 *)mivo_alloc((size_t)n * 2 * sizeof(s16));
        for (u32 i = 0; i < 2 * n; i++) pcm[i] = level;
        mivo_music_play_pcm(music, pcm, n, 37800);
    }
    ~song() { mivo_music_destroy(music); }
};

}  // namespace

TEST(Mixer, Scenes) {
    struct scene {
        const char *what;
        std::function<frames(mivo_mixer *)> run;
        frames want;
    } scenes[] = {
        {"a mono clip at half the rate is interpolated between its samples",
         [](mivo_mixer *m) {
             // Each output frame advances half a sample: 0, 500, 1000, 2000, 3000. At position 2.5
             // there is no next sample, so 3000 is held once more before silence. The right volume
             // of 64 halves every value.
             play(m, -1, clip({0, 1000, 3000}), 3, 22050, -1, 128, 64);
             return mix(m, 7);
         },
         {0, 0, 500, 250, 1000, 500, 2000, 1000, 3000, 1500, 3000, 1500, 0, 0}},
        {"a stereo clip keeps its sides; a one-shot ends",
         [](mivo_mixer *m) {
             play(m, -1, clip({100, -100, 200, -200}), 2, 0, -1, 128, 128, true);
             return mix(m, 3);
         },
         {100, -100, 200, -200, 0, 0}},
        {"a loop returns to its start; a loop start at the length means no loop",
         [](mivo_mixer *m) {
             // The first clip plays 1, 2, 3, 2, 3, 2, going back to frame 1. The second adds 10
             // and 20 and then falls silent, which gives 11, 22, 3, 2, 3, 2.
             play(m, 1, clip({1, 2, 3}), 3, 0, 1);
             play(m, 2, clip({10, 20}), 2, 0, 2);
             return mix(m, 6);
         },
         {11, 11, 22, 22, 3, 3, 2, 2, 3, 3, 2, 2}},
        {"hush writes zeros even when clipping",
         [](mivo_mixer *m) {
             play(m, -1, clip({32767}), 1, 0, -1, 1000, 1000);
             mivo_mixer_set_hush(m, true);
             return mix(m, 1);
         },
         {0, 0}},
        {"mono averages the sides; the output is clamped",
         [](mivo_mixer *m) {
             // Left adds up to 32767 + 60000 and is clamped to 32767; right stays at -32768
             // because the second clip has volume 0 there.
             play(m, -1, clip({32767, -32768}), 1, 0, -1, 128, 128, true);
             play(m, -1, clip({30000}), 1, 0, -1, 256, 0);
             frames a = mix(m, 1);
             // The earlier clips were one frame long and are over, so only this one is averaged:
             // 32767 - 32768 is -1, and half of that comes out as 0.
             play(m, -1, clip({32767, -32768}), 1, 0, -1, 128, 128, true);
             mivo_mixer_set_mono(m, true);
             frames b = mix(m, 1);
             return frames{a[0], a[1], b[0], b[1]};
         },
         {32767, -32768, 0, 0}},
        {"the effect gain scales effects but not the movie",
         [](mivo_mixer *m) {
             play(m, MIVO_MIXER_SLOT_MOVIE, clip({1000}), 1);
             play(m, 3, clip({1000}), 1);
             // The song's gain comes first and the effects' second: 1000 from the movie plus half
             // of 1000 makes 1500.
             mivo_mixer_set_gains(m, 100, 50);
             return mix(m, 1);
         },
         {1500, 1500}},
        {"the song is resampled from 37,800 Hz and scaled by volume and gain",
         [](mivo_mixer *m) {
             song s(1000);
             mivo_mixer_set_music(m, s.music);
             mivo_mixer_set_music_volume(m, 64);
             mivo_mixer_set_gains(m, 50, 100);
             frames f = mix(m, 10);
             // These are the left samples of frames 0, 1, 2 and 9. The song moves 37800/44100,
             // about 0.857 of a frame, per output frame and rises out of silence: position 1.714
             // gives 714 of 1000. Half volume and half gain make that 178, and 250 once the level
             // is reached.
             return frames{f[0], f[2], f[4], f[18]};
         },
         {0, 0, 178, 250}},
        {"under duck 30 the song and the held voices play at 30 percent, new voices at full",
         [](mivo_mixer *m) {
             song s(1000);
             mivo_mixer_set_music(m, s.music);
             play(m, 1, constant(100, 1000), 100);
             // Gets the song past its rise from silence, so that the sums below start from a full
             // 1000.
             mix(m, 10);
             mivo_mixer_set_hold(m, MIVO_MIXER_HOLD_DUCK, 30);
             play(m, 2, constant(100, 100), 100);
             frames f = mix(m, 1);
             mivo_mixer_set_hold(m, MIVO_MIXER_HOLD_NONE, 30);
             frames g = mix(m, 1);
             return frames{f[0], g[0]};
         },
         {300 + 100 + 300, 1000 + 100 + 1000}},
        {"under freeze the held voices stop where they are and resume after",
         [](mivo_mixer *m) {
             play(m, 1, clip({1, 2, 3, 4}), 4);
             frames a = mix(m, 1);
             mivo_mixer_set_hold(m, MIVO_MIXER_HOLD_FREEZE, 0);
             // Started after the hold, so it plays. Getting exactly 100 and 200 shows that the
             // frozen voice adds nothing, and slot 1 then goes on with 2 and 3.
             play(m, 2, clip({100, 200}), 2);
             frames b = mix(m, 2);
             mivo_mixer_set_hold(m, MIVO_MIXER_HOLD_NONE, 0);
             frames c = mix(m, 2);
             return frames{a[0], b[0], b[2], c[0], c[2]};
         },
         {1, 100, 200, 2, 3}},
    };
    for (const scene &s : scenes) {
        // A fresh mixer for each scene keeps voices, gains and holds from leaking into the next.
        mivo_mixer m;
        mivo_mixer_init(&m, 0);
        EXPECT_EQ(s.run(&m), s.want) << s.what;
        mivo_mixer_free(&m);
    }
}

TEST(Mixer, VoicesAreChosenAndStolen) {
    mivo_mixer m;
    mivo_mixer_init(&m, 0);
    s16 *first = clip({1});
    play(&m, 7, first, 1, 0, 0);
    s16 *again = clip({2});
    // Called directly, not through play, because the returned pointer is the thing under test; the
    // displaced buffer is then the caller's to free.
    EXPECT_EQ(mivo_mixer_play(&m, 7, again, 1, 0, false, 0, 128, 128), first) << "a slot restarts on its voice";
    mivo_free(first);
    EXPECT_EQ(mivo_mixer_active(&m, 7), 1);
    EXPECT_EQ(m.voices[0].pcm, again);

    // Fill the table: voice 0 loops on slot 7; voices 1..23 are one-shots, odd ones on slots.
    for (int i = 1; i < MIVO_MIXER_VOICES; i++) play(&m, i % 2 ? 100 + i : -1, constant(1000, 0), 1000);
    EXPECT_EQ(mivo_mixer_active(&m, MIVO_MIXER_ALL), MIVO_MIXER_VOICES);
    // Voice 0 loops and voice 1 has a slot, so both are passed over although they are older than
    // voice 2.
    play(&m, -1, constant(1000, 0), 1000);
    EXPECT_EQ(m.voices[2].started, (u32)MIVO_MIXER_VOICES + 1) << "the oldest one-shot without a slot";
    for (int i = 0; i < MIVO_MIXER_VOICES; i++) play(&m, 300 + i, constant(1000, 0), 1000);
    // One-shots were stolen each time, so the looping voice 0 still plays; a new loop joins it.
    play(&m, -1, constant(1000, 0), 1000, 0, 5);
    int looping = 0;
    for (const mivo_voice &v : m.voices) looping += v.loop_start >= 0;
    EXPECT_EQ(looping, 2);
    EXPECT_EQ(m.voices[0].slot, 7);
    // New slots force a steal each time. The one-shots go first and then the oldest loops, which
    // leaves every voice looping and on a slot.
    for (int i = 0; i < MIVO_MIXER_VOICES; i++) play(&m, 500 + i, constant(10, 0), 10, 0, 0);
    // Ages are compared by signed difference, so the order survives a wrap of the counter: a start
    // at 0xFFFFFFFF is older than one at 0, since the difference is -1.
    u32 oldest = m.voices[0].started;
    int at = 0;
    for (int i = 1; i < MIVO_MIXER_VOICES; i++)
        if ((s32)(m.voices[i].started - oldest) < 0) oldest = m.voices[i].started, at = i;
    play(&m, -1, constant(10, 0), 10);
    // Every other voice has a slot, so -1 marks the one that was just taken.
    EXPECT_EQ(m.voices[at].slot, -1) << "when all loop, the oldest of all";

    mivo_mixer_stop_voices(&m);
    play(&m, MIVO_MIXER_SLOT_MOVIE, constant(10, 0), 10);
    play(&m, 1, constant(10, 0), 10);
    mivo_mixer_stop_voices(&m);
    EXPECT_EQ(mivo_mixer_active(&m, MIVO_MIXER_ALL), 1) << "the movie plays on";
    EXPECT_EQ(mivo_mixer_active(&m, MIVO_MIXER_SLOT_MOVIE), 1);
    // Null samples leave nothing to hand back, whereas the empty clip below returns to its owner,
    // who must free it.
    EXPECT_EQ(mivo_mixer_play(&m, 1, nullptr, 5, 0, false, -1, 128, 128), nullptr);
    s16 *kept = clip({1});
    EXPECT_EQ(mivo_mixer_play(&m, 1, kept, 0, 0, false, -1, 128, 128), kept) << "no frames: handed back";
    mivo_free(kept);
    mivo_mixer_free(&m);
}

// Under a hold, what the hold keeps (a paused round's crowd, a long cue) is stolen last: sounds
// started during the hold (a pause menu's cues) take voices from each other first, and when the
// hold ends every kept voice sounds on from where it stood.
TEST(Mixer, WhatAHoldKeepsIsStolenLast) {
    mivo_mixer m;
    mivo_mixer_init(&m, 0);
    for (int i = 0; i < MIVO_MIXER_VOICES - 2; i++) play(&m, -1, constant(1000, 100), 1000);
    // Moves every voice to frame 10, the position that the count below looks for.
    mix(&m, 10);
    mivo_mixer_set_hold(&m, MIVO_MIXER_HOLD_FREEZE, 0);
    // Nothing is mixed between these starts, so no sound ends by itself and all 72 compete for
    // voices.
    for (int i = 0; i < 3 * MIVO_MIXER_VOICES; i++) play(&m, -1, constant(5, 1), 5);
    int kept = 0;
    for (const mivo_voice &v : m.voices) kept += v.active && v.behind && v.pos == 10;
    EXPECT_EQ(kept, MIVO_MIXER_VOICES - 2) << "the menu's sounds took the two free voices only";
    mivo_mixer_set_hold(&m, MIVO_MIXER_HOLD_NONE, 0);
    const frames after = mix(&m, 1);
    // The 22 kept voices add 100 each, 2200 in all. The check is a lower bound because the last
    // short sounds may still add a little.
    EXPECT_GE(after[0], 100 * (MIVO_MIXER_VOICES - 2));
    mivo_mixer_free(&m);
}
