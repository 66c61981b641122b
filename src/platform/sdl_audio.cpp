// sdl_audio.cpp -- the platform's audio device: the stream whose callback runs the mixer under
// the stream's lock, the sound calls of the main thread that take the same lock, the song
// player's lock hook, and the song position as heard after the output's latency.
#include "platform/sdl.h"
#include "util/env.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr double BYTES_PER_SECOND = (double)(MIVO_AUDIO_RATE * MIVO_AUDIO_FRAME_BYTES);  // 176,400
constexpr u64 STALE_NS = (u64)MIVO_AUDIO_STALE_MS * 1000000;

// The device's answers are dated on the pacing clock (a test's own, else SDL's), or on a clock
// handed to the platform.
u64 audio_now(const mivo_platform *p) { return p->audio_clock ? p->audio_clock() : mivo_platform_clock_us() * 1000; }

// Whether an answer the device gave at `at` is older than the stale age: a device that has
// stopped calling back (a hung sound server) is not trusted past it.
bool stale(u64 now, u64 at) { return now > at && now - at > STALE_NS; }

// Holds the stream's lock for a scope (nothing without a stream).
struct audio_lock {
    SDL_AudioStream *s;
    explicit audio_lock(const mivo_platform *p) : s(p->audio) {
        if (s) SDL_LockAudioStream(s);
    }
    ~audio_lock() {
        if (s) SDL_UnlockAudioStream(s);
    }
    audio_lock(const audio_lock &) = delete;
    audio_lock &operator=(const audio_lock &) = delete;
};

// SDL's audio thread, with the stream's lock held: mix what the device asks for, then note
// where the song stands at the end of that data and when.
void SDLCALL audio_callback(void *user, SDL_AudioStream *stream, int needed, int) {
    mivo_platform *p = (mivo_platform *)user;
    s16 buf[MIVO_AUDIO_FRAMES * 2];
    while (needed > 0) {
        if (needed < MIVO_AUDIO_FRAME_BYTES) {
            mivo_mixer_mix(&p->mix, buf, 1);
            SDL_PutAudioStreamData(stream, buf, MIVO_AUDIO_FRAME_BYTES);
            break;
        }
        int n = needed / MIVO_AUDIO_FRAME_BYTES;
        if (n > MIVO_AUDIO_FRAMES) n = MIVO_AUDIO_FRAMES;
        mivo_mixer_mix(&p->mix, buf, (u32)n);
        SDL_PutAudioStreamData(stream, buf, n * MIVO_AUDIO_FRAME_BYTES);
        needed -= n * MIVO_AUDIO_FRAME_BYTES;
    }
    p->cb_music_pos = p->mix.music ? mivo_music_position(p->mix.music) : -1;
    p->cb_ns = p->cb_last_ns = audio_now(p);
}

void music_hook(void *user, mivo_music *music, int op) {
    mivo_platform *p = (mivo_platform *)user;
    if (op == MIVO_MUSIC_LOCK) {
        if (p->audio) SDL_LockAudioStream(p->audio);
    } else if (op == MIVO_MUSIC_UNLOCK) {
        if (p->audio) SDL_UnlockAudioStream(p->audio);
    } else if (op == MIVO_MUSIC_DETACH) {
        audio_lock lock(p);
        if (p->mix.music == music) mivo_mixer_set_music(&p->mix, nullptr);
    }
}

// Forgets the answers of the song as heard, so the next run of a song starts afresh.
void heard_reset(mivo_platform *p) {
    p->heard_last = -1e300;
    p->heard_from = 0;
    p->heard_lost = 0;
}

void play(mivo_platform *p, int slot, const s16 *pcm, u32 frames, u32 rate, bool stereo, s32 loop_start,
          int vol_l, int vol_r) {
    if (!p || !p->audio || !pcm || !frames) return;
    size_t samples = (size_t)frames * (stereo ? 2 : 1);
    s16 *copy = (s16 *)mivo_alloc(samples * sizeof(s16));
    if (!copy) return;
    memcpy(copy, pcm, samples * sizeof(s16));
    s16 *old;
    {
        audio_lock lock(p);
        old = mivo_mixer_play(&p->mix, slot, copy, frames, rate, stereo, loop_start, vol_l, vol_r);
    }
    mivo_free(old);
}

// MIVO_BLUETOOTH, read once.
int g_bluetooth = -1;

// Whether the run was told that it plays silent (process-wide: a player hears of it once a run,
// however often the window is made again).
bool g_told_silent;  // process-wide

void tell_silent(const char *why, const char *sdl_says) {
    if (g_told_silent) return;
    g_told_silent = true;
    mivo_log_at(MIVO_LOG_WARNING, "sound: none, the game plays silent: %s (SDL: %s)\n", why,
                sdl_says && sdl_says[0] ? sdl_says : "no reason given");
}

// Playback devices SDL reported gone or come (audio_events bits).
constexpr int EVENT_REMOVED = 1, EVENT_ADDED = 2;

// SDL's event watch, on the thread that pumps SDL's events: notes a playback device removed or
// added for mivo_platform_audio_tend. SDL posts a device's removal at a pump, not from its
// device thread, so nothing here waits on a device.
bool SDLCALL audio_watch(void *user, SDL_Event *e) {
    if ((e->type == SDL_EVENT_AUDIO_DEVICE_REMOVED || e->type == SDL_EVENT_AUDIO_DEVICE_ADDED) && !e->adevice.recording) {
        mivo_platform *p = (mivo_platform *)user;
        std::atomic_ref<int>(p->audio_events).fetch_or(e->type == SDL_EVENT_AUDIO_DEVICE_REMOVED ? EVENT_REMOVED : EVENT_ADDED);
    }
    return true;
}

// Opens the default playback device's stream with the platform's callback and resumes it (unless
// the player paused it, or a test's device takes it). False, with SDL's error set, on failure.
bool open_stream(mivo_platform *p) {
    SDL_SetHint(SDL_HINT_AUDIO_DEVICE_SAMPLE_FRAMES, "1024");
    SDL_AudioSpec spec{SDL_AUDIO_S16LE, 2, MIVO_AUDIO_RATE};
    // The device's first callback is given the stale age to come; set before the device runs,
    // whose callback writes it from then on.
    p->cb_last_ns = audio_now(p);
    p->audio = SDL_OpenAudioDeviceStream(SDL_AUDIO_DEVICE_DEFAULT_PLAYBACK, &spec, audio_callback, p);
    if (!p->audio) return false;
    if (!mivo_platform_source_audio(p->audio) && !p->audio_paused) SDL_ResumeAudioStreamDevice(p->audio);
    return true;
}

// The name of the device the stream plays on, for the log.
const char *device_name(const mivo_platform *p) {
    const char *name = p->audio ? SDL_GetAudioDeviceName(SDL_GetAudioStreamDevice(p->audio)) : nullptr;
    return name && name[0] ? name : "the default device";
}

// The device went away: the stream is given up (the mixer keeps its voices and song), and a
// device is looked for at once.
void lose_device(mivo_platform *p, u64 now) {
    char name[128];
    mivo_log_escape(device_name(p), name, sizeof name);
    SDL_DestroyAudioStream(p->audio);
    p->audio = nullptr;
    p->audio_lost = true;
    p->audio_told_gone = false;
    p->audio_lost_ns = p->audio_retry_ns = now;
    p->audio_retry_ms = MIVO_AUDIO_RETRY_MS;
    mivo_log("sound: %s went away; the game goes on silent until a device is there", name);
}

// Looks for a device: SDL's audio is started afresh (a sound server that ended and started again
// is reached only by a new connection) on the driver it had, and the default device opened.
void look_for_device(mivo_platform *p, u64 now) {
    if (p->audio_driver[0]) SDL_SetHint(SDL_HINT_AUDIO_DRIVER, p->audio_driver);
    while (SDL_WasInit(SDL_INIT_AUDIO)) SDL_QuitSubSystem(SDL_INIT_AUDIO);
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) && open_stream(p)) {
        p->audio_lost = false;
        char name[128];
        mivo_log("sound: playing again on %s", mivo_log_escape(device_name(p), name, sizeof name));
        return;
    }
    if (!p->audio_told_gone && now - p->audio_lost_ns >= (u64)MIVO_AUDIO_GONE_MS * 1000000) {
        p->audio_told_gone = true;
        mivo_log_at(MIVO_LOG_WARNING, "sound: no playback device is there (SDL: %s); the game plays silent and "
                    "takes a device when the system offers one\n", SDL_GetError());
    }
    p->audio_retry_ns = now + (u64)p->audio_retry_ms * 1000000;
    p->audio_retry_ms = p->audio_retry_ms * 2 > MIVO_AUDIO_RETRY_MAX_MS ? (u32)MIVO_AUDIO_RETRY_MAX_MS : p->audio_retry_ms * 2;
}

}  // namespace

// ---- Opening ---------------------------------------------------------------------------------

void mivo_platform_audio_start(void) {
    // Started once however often SDL is started (a start ahead of the open, then the open), so
    // that one quit of the subsystem stops it whole when a device is looked for again.
    if (SDL_WasInit(SDL_INIT_AUDIO) || SDL_InitSubSystem(SDL_INIT_AUDIO)) return;
    char why[160];
    const char *named = SDL_GetHint(SDL_HINT_AUDIO_DRIVER);
    char escaped[64];
    if (named && named[0])
        snprintf(why, sizeof why, "no audio driver starts (SDL_AUDIO_DRIVER names \"%s\")",
                 mivo_log_escape(named, escaped, sizeof escaped));
    else
        snprintf(why, sizeof why, "no audio driver starts on this system");
    tell_silent(why, SDL_GetError());
}

void mivo_platform_audio_open(mivo_platform *p) {
    if (!p) return;
    p->cb_music_pos = -1;
    p->device_latency = -1;
    heard_reset(p);
    mivo_mixer_init(&p->mix, MIVO_AUDIO_RATE);
    p->audio_events = 0;
    p->audio_paused = p->audio_lost = false;
    p->audio_driver[0] = 0;
    p->cb_last_ns = audio_now(p);
    if (!SDL_WasInit(SDL_INIT_AUDIO)) return;  // told at the start
    if (!open_stream(p)) {
        tell_silent("the playback device does not open", SDL_GetError());
        return;
    }
    const char *driver = SDL_GetCurrentAudioDriver();
    snprintf(p->audio_driver, sizeof p->audio_driver, "%s", driver ? driver : "");
    SDL_AddEventWatch(audio_watch, p);
}

void mivo_platform_audio_close(mivo_platform *p) {
    if (!p) return;
    SDL_RemoveEventWatch(audio_watch, p);
    if (p->audio) SDL_DestroyAudioStream(p->audio);
    p->audio = nullptr;
    p->audio_lost = false;
    mivo_mixer_free(&p->mix);
    p->mix.music = nullptr;
}

// ---- Sound -----------------------------------------------------------------------------------

void mivo_platform_play_slot(mivo_platform *p, int slot, const s16 *pcm, u32 frames, u32 rate, int volume) {
    play(p, slot, pcm, frames, rate, false, -1, volume, volume);
}

void mivo_platform_play_stereo(mivo_platform *p, int slot, const s16 *pcm, u32 frames, u32 rate, int volume) {
    play(p, slot, pcm, frames, rate, true, -1, volume, volume);
}

void mivo_platform_play_voice(mivo_platform *p, int slot, const s16 *pcm, u32 frames, u32 rate, s32 loop_start,
                              int vol_l, int vol_r) {
    play(p, slot, pcm, frames, rate, false, loop_start, vol_l, vol_r);
}

void mivo_platform_play(mivo_platform *p, const s16 *pcm, u32 frames, u32 rate, int volume) {
    play(p, -1, pcm, frames, rate, false, -1, volume, volume);
}

void mivo_platform_set_slot_volume(mivo_platform *p, int slot, int vol_l, int vol_r) {
    if (!p) return;
    audio_lock lock(p);
    mivo_mixer_set_slot_volume(&p->mix, slot, vol_l, vol_r);
}

void mivo_platform_stop_slot(mivo_platform *p, int slot) {
    if (!p) return;
    audio_lock lock(p);
    mivo_mixer_stop_slot(&p->mix, slot);
}

void mivo_platform_stop_voices(mivo_platform *p) {
    if (!p) return;
    audio_lock lock(p);
    mivo_mixer_stop_voices(&p->mix);
}

bool mivo_platform_slot_playing(mivo_platform *p, int slot) {
    if (!p) return false;
    audio_lock lock(p);
    return mivo_mixer_active(&p->mix, slot) > 0;
}

void mivo_platform_set_audio_hold(mivo_platform *p, int hold, int duck) {
    if (!p || (hold == p->mix.hold && duck == p->mix.duck)) return;
    audio_lock lock(p);
    mivo_mixer_set_hold(&p->mix, hold, duck);
}

void mivo_platform_set_music(mivo_platform *p, mivo_music *music) {
    if (!p) return;
    if (music) mivo_music_set_hook(music, music_hook, p);
    audio_lock lock(p);
    mivo_mixer_set_music(&p->mix, music);
    p->cb_ns = 0;
    p->cb_music_pos = -1;
    heard_reset(p);
}

void mivo_platform_set_music_volume(mivo_platform *p, int v) {
    if (p) mivo_mixer_set_music_volume(&p->mix, v);
}

void mivo_platform_set_gains(mivo_platform *p, int music, int sfx) {
    if (p) mivo_mixer_set_gains(&p->mix, music, sfx);
}

void mivo_platform_set_hush(mivo_platform *p, bool on) {
    if (p) mivo_mixer_set_hush(&p->mix, on);
}

void mivo_platform_set_mono(mivo_platform *p, bool on) {
    if (p) mivo_mixer_set_mono(&p->mix, on);
}

void mivo_platform_audio_tend(mivo_platform *p) {
    if (!p || !p->audio_driver[0]) return;
    const int events = std::atomic_ref<int>(p->audio_events).exchange(0);
    const u64 now = audio_now(p);
    // Any playback device gone may be the one played on: a default device SDL follows to another
    // device is opened again as well, a short break; the one the stream played on, left without
    // a device to follow (the last one unplugged, the sound server ended), is found only so.
    if (p->audio && (events & EVENT_REMOVED)) lose_device(p, now);
    if (p->audio_lost && (now >= p->audio_retry_ns || (events & EVENT_ADDED))) look_for_device(p, now);
}

void mivo_platform_set_audio_paused(mivo_platform *p, bool paused) {
    if (!p) return;
    p->audio_paused = paused;
    if (!p->audio) return;
    if (paused)
        SDL_PauseAudioStreamDevice(p->audio);
    else
        SDL_ResumeAudioStreamDevice(p->audio);
}

// ---- Clocks and latencies --------------------------------------------------------------------

double mivo_audio_latency(u64 queued_bytes, int device_frames, int device_rate) {
    double t = queued_bytes / BYTES_PER_SECOND;
    if (device_frames > 0 && device_rate > 0) t += 2.0 * device_frames / device_rate;
    return t;
}

double mivo_platform_output_latency(mivo_platform *p) {
    if (!p || !p->audio) return 0;
    int queued = SDL_GetAudioStreamQueued(p->audio);
    SDL_AudioSpec spec{};
    int frames = 0;
    if (!SDL_GetAudioDeviceFormat(SDL_GetAudioStreamDevice(p->audio), &spec, &frames)) frames = 0;
    return mivo_audio_latency(queued > 0 ? (u64)queued : 0, frames, spec.freq);
}

double mivo_platform_video_latency(mivo_platform *p) {
    return p && p->render_rate > 0 ? 1.5 / p->render_rate : 0.025;
}

double mivo_platform_input_latency(mivo_platform *p) {
    if (!p) return 1.0 / 120;
    double hz = p->render_rate > 0 ? p->render_rate : 60;
    return (p->touch_first ? 1.5 : 0.5) / hz;
}

bool mivo_bluetooth_override(const char *value) {
    if (!value || !value[0]) return false;
    return value[0] != '0' || value[1] != 0;
}

bool mivo_platform_tells_bluetooth(void) {
    if (g_bluetooth < 0) g_bluetooth = mivo_bluetooth_override(mivo_env("MIVO_BLUETOOTH"));
    return g_bluetooth == 1;
}

bool mivo_platform_bluetooth(mivo_platform *p) {
    if (mivo_platform_tells_bluetooth()) return true;
    return p && p->out_bluetooth;
}

void mivo_platform_set_bluetooth_delay(mivo_platform *p, int ms) {
    if (p) p->bt_delay = ms / 1000.0;
}

double mivo_platform_sound_lag(mivo_platform *p) {
    if (!p) return 0;
    return mivo_platform_output_latency(p) + p->bt_delay;
}

double mivo_platform_cue_lead(mivo_platform *p) {
    if (!p) return 0;
    return (mivo_platform_bluetooth(p) ? mivo_platform_output_latency(p) : 0) + p->bt_delay;
}

bool mivo_platform_audio_stalled(mivo_platform *p) {
    if (p && p->audio_lost) return true;
    if (!p || !p->audio) return false;
    u64 at;
    {
        audio_lock lock(p);
        at = p->cb_last_ns;
    }
    const u64 now = audio_now(p);
    return at == 0 || stale(now, at);
}

bool mivo_platform_music_heard(mivo_platform *p, double *seconds) {
    if (!p || !p->audio || !seconds) return false;
    double pos;
    u64 at;
    {
        audio_lock lock(p);
        if (!p->mix.music) return false;
        pos = p->cb_music_pos;
        at = p->cb_ns;
    }
    if (pos < 0 || at == 0) return false;
    // A device that has stopped calling back (a hung sound server) would hold the song, and the
    // battle clock that follows it, at its last answer: past the stale age the song is not known.
    const u64 now = audio_now(p);
    if (stale(now, at)) return false;
    double since = now > at ? (now - at) / 1e9 : 0;
    double heard = pos + since - mivo_platform_sound_lag(p);
    // A callback that comes late lets `since` run ahead of the data; the next one would then
    // step the answer back. The battle clock follows this answer, so it only moves forward
    // while the song runs on (a smaller noted position means the song started again).
    p->heard_lost = 0;
    if (pos >= p->heard_from && heard < p->heard_last) {
        p->heard_lost = p->heard_last - heard;
        heard = p->heard_last;
    }
    p->heard_from = pos;
    p->heard_last = heard;
    *seconds = heard;
    return true;
}

void mivo_platform_music_skip(mivo_platform *p, double seconds) {
    if (!p || !p->audio) return;
    // The stream's lock is SDL's recursive one: the song's own operations take it again.
    audio_lock lock(p);
    mivo_music *m = p->mix.music;
    const double to = seconds + mivo_platform_sound_lag(p);
    if (!m || !(mivo_music_position(m) < to)) return;
    mivo_music_skip_to(m, to);
    p->cb_music_pos = mivo_music_position(m);
    p->cb_ns = audio_now(p);
    p->heard_lost = 0;
}

double mivo_platform_music_lost(mivo_platform *p) { return p && p->audio ? p->heard_lost : 0; }
