// The platform's audio: latency arithmetic and the Bluetooth override, and end to end on SDL's
// dummy driver: the song as heard only moves forward and follows the frames the callback pulled,
// voices and songs attach and detach under the stream's lock while the audio thread mixes; a
// song's first fill after it starts is short.
#include "platform/sdl.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <vector>
#include <thread>

namespace {

struct Audio : ::testing::Test {
    mivo_platform p{};
    void SetUp() override {
        setenv("SDL_AUDIO_DRIVER", "dummy", 0);
        ASSERT_TRUE(SDL_Init(SDL_INIT_AUDIO)) << SDL_GetError();
        mivo_platform_audio_open(&p);
        ASSERT_NE(p.audio, nullptr) << "the dummy device opens";
    }
    void TearDown() override {
        mivo_platform_audio_close(&p);
        SDL_Quit();
    }
};

mivo_music *song_of(double seconds) {
    u32 n = (u32)(seconds * 37800);
    s16 *pcm = (s16 *)mivo_alloc((size_t)n * 2 * sizeof(s16));
    for (u32 i = 0; i < 2 * n; i++) pcm[i] = (s16)(i % 2000);
    mivo_music *m = mivo_music_create("");
    mivo_music_play_pcm(m, pcm, n, 37800);
    return m;
}

void sleep_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

}  // namespace

TEST(AudioClock, LatenciesAndTheBluetoothOverride) {
    EXPECT_NEAR(mivo_audio_latency(8820, 1024, 48000), 0.05 + 2048.0 / 48000, 1e-12);
    EXPECT_NEAR(mivo_audio_latency(8820, 0, 48000), 0.05, 1e-12) << "an unknown device adds nothing";
    struct {
        const char *value;
        bool forced;
    } bt[] = {{nullptr, false}, {"", false}, {"0", false}, {"01", true}, {"yes", true}, {"1", true}};
    for (const auto &c : bt) EXPECT_EQ(mivo_bluetooth_override(c.value), c.forced) << (c.value ? c.value : "(unset)");

    mivo_platform p{};
    EXPECT_EQ(mivo_platform_video_latency(&p), 0.025);
    EXPECT_EQ(mivo_platform_input_latency(&p), 0.5 / 60);
    p.render_rate = 50;
    p.touch_first = true;
    EXPECT_EQ(mivo_platform_video_latency(&p), 0.03);
    EXPECT_EQ(mivo_platform_input_latency(&p), 1.5 / 50);
    EXPECT_EQ(mivo_platform_input_latency(nullptr), 1.0 / 120);

    // Without a stream: silent, and no song is heard.
    double t = 0;
    mivo_music *m = song_of(1);
    mivo_platform_set_music(&p, m);
    const s16 two[2] = {1, 2};
    mivo_platform_play(&p, two, 2, 22050, 128);
    EXPECT_FALSE(mivo_platform_slot_playing(&p, MIVO_MIXER_ALL));
    EXPECT_FALSE(mivo_platform_music_heard(&p, &t));
    EXPECT_EQ(mivo_platform_output_latency(&p), 0.0);
    mivo_music_destroy(m);
    EXPECT_EQ(p.mix.music, nullptr) << "a destroyed song detaches itself";
}

// A query without a record answers 0, also when the environment forces Bluetooth output.
TEST(AudioClock, TheSoundLagOfNoRecordIsZero) {
    setenv("MIVO_BLUETOOTH", "1", 1);
    ASSERT_TRUE(mivo_platform_tells_bluetooth()) << "read once: this test needs a process of its own";
    EXPECT_EQ(mivo_platform_sound_lag(nullptr), 0.0);
    mivo_platform p{};
    mivo_platform_set_bluetooth_delay(&p, 120);
    EXPECT_EQ(mivo_platform_sound_lag(&p), 0.12) << "no stream: the Bluetooth delay alone";
}

// The delay the player set is taken on any output: a sound is heard that much later, and the
// dancers' cues lead by it; only a Bluetooth output adds its own latency to the lead.
TEST(AudioClock, TheOutputDelayCountsOnEveryOutput) {
    if (mivo_platform_tells_bluetooth()) GTEST_SKIP() << "needs a process without MIVO_BLUETOOTH";
    mivo_platform p{};
    mivo_platform_set_bluetooth_delay(&p, 150);
    EXPECT_DOUBLE_EQ(mivo_platform_sound_lag(&p), 0.15);
    EXPECT_DOUBLE_EQ(mivo_platform_cue_lead(&p), 0.15);
    mivo_platform_set_bluetooth_delay(&p, -40);
    EXPECT_DOUBLE_EQ(mivo_platform_cue_lead(&p), -0.04);
    EXPECT_EQ(mivo_platform_cue_lead(nullptr), 0.0);
}

namespace {

// A stream no device pulls: the callback's notes are written by the test, dated on its own clock,
// as a device would leave them before it stalls.
u64 g_fake_ns;
u64 fake_ns() { return g_fake_ns; }

struct StalledDevice : ::testing::Test {
    mivo_platform p{};
    mivo_music *m = nullptr;
    void SetUp() override {
        setenv("SDL_AUDIO_DRIVER", "dummy", 0);
        ASSERT_TRUE(SDL_Init(SDL_INIT_AUDIO)) << SDL_GetError();
        mivo_mixer_init(&p.mix, MIVO_AUDIO_RATE);
        SDL_AudioSpec spec{SDL_AUDIO_S16LE, 2, MIVO_AUDIO_RATE};
        p.audio = SDL_CreateAudioStream(&spec, &spec);
        ASSERT_NE(p.audio, nullptr) << SDL_GetError();
        p.audio_clock = fake_ns;
        g_fake_ns = 1000000000;
        m = song_of(10);
        mivo_platform_set_music(&p, m);
    }
    void TearDown() override {
        mivo_music_destroy(m);
        mivo_platform_audio_close(&p);
        SDL_Quit();
    }
    // The device's last callback: the song at `pos` seconds, now.
    void callback_at(double pos) {
        p.cb_music_pos = pos;
        p.cb_ns = p.cb_last_ns = g_fake_ns;
    }
    void wait_ms(u64 ms) { g_fake_ns += ms * 1000000; }
};

}  // namespace

// The song as heard runs on from the last callback for a while, less the output delay the
// player set; a device silent for longer than the stale age gives no answer (the battle's clock
// then runs alone), and its next callback is believed again.
TEST_F(StalledDevice, AnAnswerOlderThanTheStaleAgeIsNone) {
    mivo_platform_set_bluetooth_delay(&p, 150);
    double t = -1;
    EXPECT_TRUE(mivo_platform_audio_stalled(&p)) << "no callback yet";
    callback_at(3.0);
    wait_ms(100);
    ASSERT_TRUE(mivo_platform_music_heard(&p, &t));
    EXPECT_NEAR(t, 3.1 - 0.15, 1e-9) << "the place heard is the one mixed 150 ms before";
    EXPECT_FALSE(mivo_platform_audio_stalled(&p));
    wait_ms(MIVO_AUDIO_STALE_MS - 100);
    EXPECT_TRUE(mivo_platform_music_heard(&p, &t)) << "at the stale age";
    wait_ms(1);
    EXPECT_FALSE(mivo_platform_music_heard(&p, &t)) << "the device stalled";
    EXPECT_TRUE(mivo_platform_audio_stalled(&p));
    wait_ms(60000);
    EXPECT_FALSE(mivo_platform_music_heard(&p, &t)) << "and stays unknown while it is stalled";
    callback_at(3.5);
    ASSERT_TRUE(mivo_platform_music_heard(&p, &t)) << "the device called back";
    EXPECT_NEAR(t, 3.5 - 0.15, 1e-9);
    EXPECT_FALSE(mivo_platform_audio_stalled(&p));
}

// A song a stalled device left behind is moved on: heard at once from the place asked for, the
// delay the player set counted, and never moved back.
TEST_F(StalledDevice, ASongMovedOnIsHeardFromItsNewPlaceAtOnce) {
    mivo_platform_set_bluetooth_delay(&p, 150);
    double t = -1;
    mivo_music_skip_to(m, 3.0);
    callback_at(3.0);
    wait_ms(5000);
    ASSERT_FALSE(mivo_platform_music_heard(&p, &t)) << "stalled";
    callback_at(3.0);
    ASSERT_TRUE(mivo_platform_music_heard(&p, &t));
    EXPECT_NEAR(t, 3.0 - 0.15, 1e-9) << "the device answers again where it stopped";
    mivo_platform_music_skip(&p, 8.0);
    EXPECT_NEAR(mivo_music_position(m), 8.15, 2.0 / 37800) << "the song delivered up to the place heard a lag later";
    ASSERT_TRUE(mivo_platform_music_heard(&p, &t));
    EXPECT_NEAR(t, 8.0, 2.0 / 37800) << "heard from the new place at once";
    wait_ms(100);
    mivo_platform_music_skip(&p, 2.0);
    EXPECT_NEAR(mivo_music_position(m), 8.15, 2.0 / 37800) << "never moved back";
    ASSERT_TRUE(mivo_platform_music_heard(&p, &t));
    EXPECT_NEAR(t, 8.1, 2.0 / 37800) << "and the song as heard runs on from its answer";
}

TEST_F(Audio, TheSongAsHeardMovesForwardWithThePulledFrames) {
    mivo_music *m = song_of(10);
    double t = -1;
    EXPECT_FALSE(mivo_platform_music_heard(&p, &t)) << "no song attached";
    mivo_platform_set_music(&p, m);
    EXPECT_FALSE(mivo_platform_music_heard(&p, &t)) << "no callback since the song was attached";
    auto start = std::chrono::steady_clock::now();
    double first = -1, last = -1e9;
    int answers = 0;
    // At least 0.7 s, and on while the song has not moved 0.3 s: a loaded machine may starve the
    // device's thread for a while, and a device that never moves meets the test's time-out.
    auto busy = [&] {
        auto run = std::chrono::steady_clock::now() - start;
        return run < std::chrono::milliseconds(700) || !(first >= 0 && last - first > 0.3);
    };
    while (busy()) {
        if (mivo_platform_music_heard(&p, &t)) {
            if (first < 0) first = t;
            EXPECT_GE(t, last) << "the song as heard never steps back";
            last = t;
            answers++;
            double pulled = mivo_music_position(m);  // under the stream's lock, through the hook
            EXPECT_LE(t, pulled + 0.25) << "at most the quarter second a late callback may add";
            EXPECT_GE(t, pulled - 0.25 - mivo_platform_output_latency(&p) - 0.1) << "and it is not far behind";
        }
        sleep_ms(3);
    }
    ASSERT_GT(answers, 10);
    EXPECT_GT(last - first, 0.3) << "the song advances with the device";

    // A restart of the song is followed down to its new beginning.
    mivo_music_stop(m);
    s16 *pcm = (s16 *)mivo_alloc(37800 * 4);
    memset(pcm, 0, 37800 * 4);
    ASSERT_TRUE(mivo_music_play_pcm(m, pcm, 37800, 37800));
    while (!mivo_platform_music_heard(&p, &t) || t >= last) sleep_ms(3);  // the song as heard starts again
    mivo_platform_set_music(&p, nullptr);
    EXPECT_FALSE(mivo_platform_music_heard(&p, &t));
    mivo_music_destroy(m);
}

TEST_F(Audio, VoicesAndSongsChangeWhileTheDeviceMixes) {
    std::vector<s16> tone(44100);
    for (size_t i = 0; i < tone.size(); i++) tone[i] = (s16)((i % 100) * 50);
    mivo_music *a = song_of(5), *b = song_of(5);
    mivo_platform_set_music(&p, b);
    mivo_platform_set_music(&p, a);  // b keeps the platform's hook but is not the song
    for (int round = 0; round < 40; round++) {
        mivo_platform_play_slot(&p, round % 4, tone.data(), (u32)tone.size(), 44100, 100);
        mivo_platform_play_voice(&p, 10, tone.data(), (u32)tone.size(), 22050, 100, 128, 64);
        mivo_platform_play(&p, tone.data(), 500, 0, 128);
        mivo_platform_set_slot_volume(&p, 1, 64, 32);
        mivo_platform_set_audio_hold(&p, round % 3, 30);
        mivo_platform_set_music_volume(&p, round * 5);
        mivo_platform_set_gains(&p, 100 - round, 50 + round);
        mivo_platform_set_mono(&p, round % 2);
        mivo_platform_set_hush(&p, round == 39);
        if (round % 10 == 5) mivo_music_set_loop(a, 0.5, 1.0, 0.05);
        sleep_ms(2);
    }
    mivo_platform_play_stereo(&p, MIVO_MIXER_SLOT_MOVIE, tone.data(), (u32)tone.size() / 2, 44100, 128);
    mivo_platform_stop_voices(&p);
    EXPECT_TRUE(mivo_platform_slot_playing(&p, MIVO_MIXER_SLOT_MOVIE)) << "the movie's voice plays on";
    EXPECT_FALSE(mivo_platform_slot_playing(&p, 1));
    mivo_platform_stop_slot(&p, MIVO_MIXER_SLOT_MOVIE);
    EXPECT_FALSE(mivo_platform_slot_playing(&p, MIVO_MIXER_ALL));

    mivo_music_destroy(b);
    EXPECT_EQ(p.mix.music, a) << "another player's detach leaves the song attached";
    mivo_platform_set_audio_paused(&p, true);
    mivo_platform_set_audio_paused(&p, false);
    mivo_music_destroy(a);
    EXPECT_EQ(p.mix.music, nullptr);
}

// A playback device SDL says went away (a headset pulled, the sound server ended), told as the
// player's system tells it, by SDL's event: the stream is given up and the default device opened
// again at once, on the driver it had, with the mixer's voices where they were. While no device
// opens the platform is silent and counts as stalled, and looks again after the retry wait on
// its clock; a device that comes back is taken.
TEST(AudioDevice, ADeviceThatGoesAwayIsOpenedAgainWithItsVoices) {
    unsetenv("SDL_AUDIO_DRIVER");
    SDL_SetHint(SDL_HINT_AUDIO_DRIVER, "dummy");
    ASSERT_TRUE(SDL_Init(SDL_INIT_VIDEO)) << SDL_GetError();
    mivo_platform_audio_start();
    mivo_platform p{};
    p.audio_clock = fake_ns;
    g_fake_ns = 1000000000;
    mivo_platform_audio_open(&p);
    ASSERT_NE(p.audio, nullptr) << SDL_GetError();
    std::vector<s16> loop(22050, 1000);
    mivo_platform_play_voice(&p, 3, loop.data(), (u32)loop.size(), 22050, 0, 128, 128);
    auto gone = [] {
        SDL_Event e{};
        e.type = SDL_EVENT_AUDIO_DEVICE_REMOVED;
        e.adevice.which = 2;
        e.adevice.recording = false;
        SDL_PushEvent(&e);
        SDL_FlushEvents(SDL_EVENT_FIRST, SDL_EVENT_LAST);
    };
    gone();
    mivo_platform_audio_tend(&p);
    EXPECT_NE(p.audio, nullptr) << "opened again at once";
    EXPECT_FALSE(p.audio_lost);
    EXPECT_TRUE(mivo_platform_slot_playing(&p, 3)) << "the voice plays on";
    // The driver does not start again (the sound server is gone): silent and stalled, looked for
    // again after the wait, and taken when it is there.
    snprintf(p.audio_driver, sizeof p.audio_driver, "absent");
    gone();
    mivo_platform_audio_tend(&p);
    EXPECT_EQ(p.audio, nullptr);
    EXPECT_TRUE(p.audio_lost);
    EXPECT_TRUE(mivo_platform_audio_stalled(&p));
    snprintf(p.audio_driver, sizeof p.audio_driver, "dummy");
    mivo_platform_audio_tend(&p);
    EXPECT_EQ(p.audio, nullptr) << "not before the retry wait";
    g_fake_ns += (u64)MIVO_AUDIO_RETRY_MS * 1000000;
    mivo_platform_audio_tend(&p);
    ASSERT_NE(p.audio, nullptr) << "back after the wait: " << SDL_GetError();
    EXPECT_FALSE(mivo_platform_audio_stalled(&p) && p.audio_lost);
    EXPECT_TRUE(mivo_platform_slot_playing(&p, 3));
    mivo_platform_audio_close(&p);
    SDL_ResetHint(SDL_HINT_AUDIO_DRIVER);
    SDL_Quit();
}

// The device's first callback after a song starts decodes half a second, not the whole ring: the
// callback must not wait on the read-ahead's later chunks. Seen from the frames heard: the song's
// frames are changed in place after a read, so what a fill put in the ring before the change is
// heard unchanged, and the first changed frame heard is where that fill stopped. The fill after it
// fills the ring further, and a song started again begins with a short fill again.
TEST(AudioSong, TheFirstFillAfterASongStartsStopsAtHalfASecond) {
    const u32 n = 8 * MIVO_MUSIC_RATE;
    mivo_music *m = mivo_music_create("");
    ASSERT_NE(m, nullptr);
    std::vector<s16> out((size_t)n * 2);
    for (const char *start : {"a new player", "a song started again"}) {
        s16 *pcm = (s16 *)mivo_alloc((size_t)n * 2 * sizeof(s16));
        std::fill(pcm, pcm + 2 * (size_t)n, (s16)0);
        s16 *frames = pcm;  // the player's own buffer from here: changed in place below
        ASSERT_TRUE(mivo_music_play_pcm(m, pcm, n, MIVO_MUSIC_RATE)) << start;
        ASSERT_EQ(mivo_music_read(m, out.data(), 1), 1u) << start;  // the device's first callback
        std::fill(frames, frames + 2 * (size_t)n, (s16)1);
        const u32 first_fill = MIVO_MUSIC_FIRST_FILL;
        ASSERT_EQ(mivo_music_read(m, out.data() + 2, first_fill), first_fill) << start;  // and the next fill
        std::fill(frames, frames + 2 * (size_t)n, (s16)2);
        const u32 rest = n - 1 - first_fill;
        ASSERT_EQ(mivo_music_read(m, out.data() + 2 * (size_t)(1 + first_fill), rest), rest) << start;
        auto first_of = [&](s16 v) {
            for (u32 i = 0; i < n; i++)
                if (out[2 * (size_t)i] == v) return i;
            return n;
        };
        const u32 first = first_of(1), second = first_of(2) - first;
        EXPECT_EQ(first, (u32)MIVO_MUSIC_FIRST_FILL) << start << ": the first fill stops at half a second";
        EXPECT_GT(second, (u32)MIVO_MUSIC_FIRST_FILL) << start << ": the fill after it fills the ring further";
    }
    mivo_music_destroy(m);
}
