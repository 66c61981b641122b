// mixer.cpp -- the software mixer (see mixer.h): voice choice and stealing, per-voice linear
// interpolation, holds, the song's block-wise resampling, and the final gains and clamp.
// The mix allocates nothing; accumulators are 64-bit so no volume can make them wrap.
#include "format/mixer.h"

#include "format/music.h"

#include <atomic>
#include <cstring>

namespace {

// Reads a plain field atomically, so a level may be changed from another thread during a mix.
// Relaxed order is enough because each level stands alone. Only the volume, the two gains, hush
// and mono go through this pair.
template <class T>
T level(const T &field) {
    return std::atomic_ref<T>(const_cast<T &>(field)).load(std::memory_order_relaxed);
}

template <class T>
void set_level(T &field, T v) {
    std::atomic_ref<T>(field).store(v, std::memory_order_relaxed);
}

// True when voice a started before voice b (stamps wrap around).
bool older(const mivo_voice &a, const mivo_voice &b) { return (s32)(a.started - b.started) < 0; }

int choose_voice(const mivo_mixer *m, int slot) {
    // A sound on a slot replaces the one already playing there, so a slot has at most one active
    // voice. Negative slots share nothing and skip this search.
    if (slot >= 0)
        for (int i = 0; i < MIVO_MIXER_VOICES; i++)
            if (m->voices[i].active && m->voices[i].slot == slot) return i;
    for (int i = 0; i < MIVO_MIXER_VOICES; i++)
        if (!m->voices[i].active) return i;
    // Steal the oldest: first among one-shot voices without a slot, then among one-shot
    // voices, then among all; under a hold, voices started during it go first, so that what
    // the hold keeps (a paused round's crowd and cues) is there when it ends.
    for (int pass = 0; pass < 6; pass++) {
        int best = -1;
        for (int i = 0; i < MIVO_MIXER_VOICES; i++) {
            const mivo_voice &v = m->voices[i];
            // Passes 0 to 2 spare the voices kept by a hold, 3 to 5 do not; within each three, the
            // first skips loops and slots, the second loops only, the third nothing. Pass 5
            // therefore accepts any voice.
            if (pass < 3 && v.behind) continue;
            if (pass % 3 < 2 && v.loop_start >= 0) continue;
            if (pass % 3 == 0 && v.slot >= 0) continue;
            if (best < 0 || older(v, m->voices[best])) best = i;
        }
        if (best >= 0) return best;
    }
    return 0;
}

// Adds one output frame to l and r and moves the voice on. It relies on pos being below frames on
// entry, which the wrap at the end restores for loops.
void mix_voice(mivo_voice *v, s64 *l, s64 *r) {
    u32 i0 = (u32)v->pos, i1 = i0 + 1;
    // The last frame has no successor: a loop blends into its start, a one-shot into itself, so
    // nothing past the buffer is read. With 4 frames and loop_start 1, pos 3.5 mixes frames 3 and
    // 1.
    if (i1 >= v->frames) i1 = v->loop_start >= 0 ? (u32)v->loop_start : i0;
    f64 frac = v->pos - i0;
    if (v->stereo) {
        s32 sl = v->pcm[2 * i0] + (s32)((v->pcm[2 * i1] - v->pcm[2 * i0]) * frac);
        s32 sr = v->pcm[2 * i0 + 1] + (s32)((v->pcm[2 * i1 + 1] - v->pcm[2 * i0 + 1]) * frac);
        *l += (s64)v->vol_l * sl / 128;
        *r += (s64)sr * v->vol_r / 128;
    } else {
        // Volume 128 is unity. Samples 100 and 200 at frac 0.25 give 125, and a volume of 64 makes
        // that 62.
        s32 s = v->pcm[i0] + (s32)((v->pcm[i1] - v->pcm[i0]) * frac);
        *l += (s64)v->vol_l * s / 128;
        *r += (s64)s * v->vol_r / 128;
    }
    v->pos += v->step;
    if (v->pos >= v->frames) {
        // A finished one-shot keeps its pcm until the voice is reused or the mixer freed. A loop
        // steps back by its own length, repeatedly if a step exceeds it: with frames 100 and
        // loop_start 60, pos 100.5 becomes 60.5.
        if (v->loop_start < 0)
            v->active = false;
        else
            while (v->pos >= v->frames) v->pos -= v->frames - v->loop_start;
    }
}

s16 clamp16(s64 v) { return (s16)(v < -32768 ? -32768 : v > 32767 ? 32767 : v); }

}  // namespace

void mivo_mixer_init(mivo_mixer *m, u32 rate) {
    if (!m) return;
    // Overwrites the voices' pcm pointers without freeing them, so a mixer in use must go through
    // mivo_mixer_free first.
    memset(m, 0, sizeof *m);
    m->rate = rate ? rate : (u32)MIVO_MIXER_RATE;
    // Zero would be a valid slot number; -1 marks a voice without one.
    for (mivo_voice &v : m->voices) v.slot = -1;
    m->music_volume = 128;
    m->music_gain = m->sfx_gain = 100;
}

void mivo_mixer_free(mivo_mixer *m) {
    if (!m) return;
    // Stopped voices still own samples, so every voice is visited, active or not. The song is not
    // freed here.
    for (mivo_voice &v : m->voices) {
        mivo_free(v.pcm);
        v.pcm = nullptr;
        v.active = false;
    }
}

// The voice takes over pcm, and the caller gets back the buffer it displaced, possibly null, to
// dispose of. Refused arguments return pcm itself, so whatever comes back belongs to the caller. A
// stereo frame is two interleaved samples.
s16 *mivo_mixer_play(mivo_mixer *m, int slot, s16 *pcm, u32 frames, u32 rate, bool stereo, s32 loop_start,
                     int vol_l, int vol_r) {
    if (!m || !pcm || !frames) return pcm;
    mivo_voice &v = m->voices[choose_voice(m, slot)];
    s16 *old = v.pcm;
    v.started = m->next_voice++;
    v.pcm = pcm;
    v.frames = frames;
    v.rate = rate ? rate : m->rate;
    v.pos = 0;
    v.vol_l = vol_l;
    v.vol_r = vol_r;
    // Source frames per output frame: a 22050 Hz sound in a 44100 Hz mixer advances by 0.5.
    v.step = (f64)v.rate / m->rate;
    v.loop_start = loop_start >= 0 && (u32)loop_start < frames ? loop_start : -1;
    v.slot = slot;
    // A sound started during a hold is not part of what is held, so it plays on normally even
    // under a freeze.
    v.behind = false;
    v.stereo = stereo;
    v.active = true;
    return old;
}

void mivo_mixer_set_slot_volume(mivo_mixer *m, int slot, int vol_l, int vol_r) {
    if (!m) return;
    for (mivo_voice &v : m->voices)
        if (v.active && v.slot == slot) v.vol_l = vol_l, v.vol_r = vol_r;
}

void mivo_mixer_stop_slot(mivo_mixer *m, int slot) {
    if (!m) return;
    // Only silences the voice; its samples stay with it, as play and free expect.
    for (mivo_voice &v : m->voices)
        if (v.active && v.slot == slot) v.active = false;
}

void mivo_mixer_stop_voices(mivo_mixer *m) {
    if (!m) return;
    for (mivo_voice &v : m->voices)
        if (v.active && v.slot != MIVO_MIXER_SLOT_MOVIE) v.active = false;
}

int mivo_mixer_active(const mivo_mixer *m, int slot) {
    if (!m) return 0;
    int n = 0;
    for (const mivo_voice &v : m->voices) n += v.active && (slot == MIVO_MIXER_ALL || v.slot == slot);
    return n;
}

void mivo_mixer_set_music(mivo_mixer *m, mivo_music *music) {
    if (!m) return;
    // The mixer only borrows the song. Clearing the blend pair, phase and buffer keeps the
    // previous song's last frames from being heard, and the empty buffer forces a fresh read.
    m->music = music;
    memset(m->music_a, 0, sizeof m->music_a);
    memset(m->music_b, 0, sizeof m->music_b);
    m->music_phase = 0;
    m->music_buf_n = m->music_buf_pos = 0;
}

void mivo_mixer_set_hold(mivo_mixer *m, int hold, int duck) {
    if (!m) return;
    // Voices are marked only on the way from no hold into one. Changing between freeze and duck
    // keeps the marks, so sounds started during the hold stay in front.
    if (hold == MIVO_MIXER_HOLD_NONE)
        for (mivo_voice &v : m->voices) v.behind = false;
    else if (m->hold == MIVO_MIXER_HOLD_NONE)
        for (mivo_voice &v : m->voices) v.behind = v.active;
    m->hold = hold;
    m->duck = clampi(duck, 0, 100);
}

void mivo_mixer_set_music_volume(mivo_mixer *m, int volume) {
    if (m) set_level(m->music_volume, clampi(volume, 0, 128));
}

void mivo_mixer_set_gains(mivo_mixer *m, int music, int sfx) {
    if (!m) return;
    set_level(m->music_gain, clampi(music, 0, 100));
    set_level(m->sfx_gain, clampi(sfx, 0, 100));
}

void mivo_mixer_set_hush(mivo_mixer *m, bool on) {
    if (m) set_level(m->hush, on);
}

void mivo_mixer_set_mono(mivo_mixer *m, bool on) {
    if (m) set_level(m->mono, on);
}

void mivo_mixer_mix(mivo_mixer *m, s16 *out, u32 n) {
    if (!m || !out) return;
    // Levels are read once per call, so a change made during a mix takes effect with the next
    // block.
    const s64 music_volume = level(m->music_volume), music_gain = level(m->music_gain),
              sfx_gain = level(m->sfx_gain);
    const bool hush = level(m->hush), mono = level(m->mono);
    const s64 duck = m->duck;
    const f64 music_step = (f64)mivo_music_rate() / m->rate;
    for (u32 i = 0; i < n; i++) {
        s64 ml = 0, mr = 0, el = 0, er = 0, hl = 0, hr = 0;
        for (mivo_voice &v : m->voices) {
            if (!v.active || !v.pcm) continue;
            // A frozen voice is skipped before mix_voice can move its position, so it resumes
            // exactly where it stopped.
            if (v.behind && m->hold == MIVO_MIXER_HOLD_FREEZE) continue;
            // This test precedes the movie slot, so a movie voice caught by a hold is ducked and
            // scaled by the effects gain as well.
            if (v.behind && m->hold == MIVO_MIXER_HOLD_DUCK)
                mix_voice(&v, &hl, &hr);
            else if (v.slot == MIVO_MIXER_SLOT_MOVIE)
                mix_voice(&v, &ml, &mr);
            else
                mix_voice(&v, &el, &er);
        }
        // Held voices take both duck and effects gain, newer ones the gain alone, the movie
        // neither. With duck 50, gain 80, hl 1000 and el 500, the side is 400 + 400.
        s64 side[2] = {duck * (sfx_gain * hl / 100) / 100 + sfx_gain * el / 100 + ml,
                       duck * (sfx_gain * hr / 100) / 100 + sfx_gain * er / 100 + mr};
        if (m->music && m->hold != MIVO_MIXER_HOLD_FREEZE) {
            s64 f = m->hold == MIVO_MIXER_HOLD_DUCK ? duck : 100;
            for (int c = 0; c < 2; c++) {
                s64 s = m->music_a[c] + (s32)((m->music_b[c] - m->music_a[c]) * m->music_phase);
                s64 v = s * music_volume / 128;
                side[c] += f * (music_gain * v / 100) / 100;
            }
            m->music_phase += music_step;
            // One output frame may use up several song frames: at a step of 1.5 they take one and
            // two by turns.
            while (m->music_phase >= 1) {
                m->music_phase -= 1;
                if (m->music_buf_pos >= m->music_buf_n) {
                    m->music_buf_n = mivo_music_read(m->music, m->music_buf, MIVO_MIXER_MUSIC_BLOCK);
                    m->music_buf_pos = 0;
                }
                for (int c = 0; c < 2; c++) {
                    m->music_a[c] = m->music_b[c];
                    // When the song delivers nothing, zeros follow, so the sound blends into
                    // silence; the next step asks for data again.
                    m->music_b[c] = m->music_buf_pos < m->music_buf_n ? m->music_buf[2 * m->music_buf_pos + c] : 0;
                }
                if (m->music_buf_pos < m->music_buf_n) m->music_buf_pos++;
            }
        }
        // Hush comes after all mixing, so voices and song keep advancing while nothing is heard.
        if (hush) {
            side[0] = side[1] = 0;
        } else if (mono) {
            // Averaged before the clamp: sides of 40000 and 20000 give 30000 without clipping.
            side[0] = side[1] = (side[0] + side[1]) / 2;
        }
        out[2 * i] = clamp16(side[0]);
        out[2 * i + 1] = clamp16(side[1]);
    }
}
