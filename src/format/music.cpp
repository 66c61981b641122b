// music.cpp -- the song player: the ring of decoded frames, the loop with its cross-fade and
// rejoin snapshot, starting and stopping songs under the owner's lock, and the sound-file
// readers (16-bit FLAC and PCM WAVE). See music.h for the thread rules.
//
// Invariants: ring_frames <= MIVO_MUSIC_RING, and a decode round starts only with room for a
// whole decode step, so ring_put never overflows; dec_frame is the song frame of the next
// decoded frame; loop_fade <= loop_start; loop_head_have <= loop_fade.
#include "format/music.h"

#include "format/music_source.h"
#include "pack/flac.h"
#include "util/owned.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

struct mivo_music {
    char root[MIVO_MUSIC_ROOT];  // the disc folder, "" for none
    mivo_assets *assets;         // the resolver (borrowed), may be null
    s16 *pcm;                    // the PCM source (stereo, 37,800 Hz), owned
    u32 pcm_frames, pcm_pos;
    song_src *data;              // the playing song's source, owned
    int data_song;               // its song, -1 none
    int pending_song;            // a source opened in advance
    song_src *pending;
    int song;                    // 0..39, MIVO_MUSIC_FILE_SONG, MIVO_MUSIC_NO_SONG
    bool playing;
    int channel;                 // the XA channel of the playing song
    u32 sector;                  // the next sector to decode
    double position;             // seconds delivered since the song started
    mivo_xa_decoder dec;
    mivo_music_hook_fn hook;
    void *hook_user;
    s16 *ring;                   // MIVO_MUSIC_RING stereo frames
    u32 ring_frames, ring_read, ring_write;
    bool eof;                    // the source gave no more frames (the ring may still hold some)
    bool opening;                // no fill since the song started: the first stops at MIVO_MUSIC_FIRST_FILL
    bool loop_on;
    u64 loop_start, loop_end;    // song frames
    u32 loop_fade;               // frames
    s16 *loop_head;              // the loop_fade frames before loop_start, owned
    u32 loop_head_have;
    u64 dec_frame;
    bool loop_snap_on;           // where an XA song resumes at its loop start
    u32 loop_snap_sector;
    u64 loop_snap_frame;
    mivo_xa_decoder loop_snap_dec;
    bool loop_rejoin;            // decoding again from the snapshot, dropping frames before the start
};

namespace {

constexpr double RATE = MIVO_MUSIC_RATE;

// Brackets an operation with the owner's lock.
struct locked {
    mivo_music *m;
    explicit locked(mivo_music *mm) : m(mm) {
        if (m->hook) m->hook(m->hook_user, m, MIVO_MUSIC_LOCK);
    }
    ~locked() {
        if (m->hook) m->hook(m->hook_user, m, MIVO_MUSIC_UNLOCK);
    }
    locked(const locked &) = delete;
    locked &operator=(const locked &) = delete;
};

mivo_music *make(mivo_assets *assets, const char *root) {
    size_t len = root ? strlen(root) : 0;
    if (len >= MIVO_MUSIC_ROOT) return nullptr;
    mivo_music *m = (mivo_music *)mivo_calloc(1, sizeof(mivo_music));
    if (!m) return nullptr;
    m->ring = (s16 *)mivo_alloc((size_t)MIVO_MUSIC_RING * 2 * sizeof(s16));
    if (!m->ring) {
        mivo_free(m);
        return nullptr;
    }
    if (len) memcpy(m->root, root, len + 1);
    while (len > 1 && m->root[len - 1] == '/') m->root[--len] = 0;
    m->assets = assets;
    m->song = m->data_song = m->pending_song = MIVO_MUSIC_NO_SONG;
    mivo_xa_decoder_init(&m->dec);
    return m;
}

// What a play or stop hands back to be freed after the lock is released.
struct dropped {
    s16 *pcm = nullptr;
    song_src *src = nullptr;
    s16 *head = nullptr;
    ~dropped() {
        mivo_free(pcm);
        src_free(src);
        mivo_free(head);
    }
};

// The ring and loop state of a fresh start; under the lock.
void reset_stream(mivo_music *m, dropped *out) {
    m->position = 0;
    m->ring_frames = m->ring_read = m->ring_write = 0;
    m->dec_frame = 0;
    m->eof = false;
    m->opening = true;
    m->loop_on = false;
    m->loop_snap_on = m->loop_rejoin = false;
    m->loop_head_have = 0;
    m->loop_fade = 0;
    out->head = m->loop_head;
    m->loop_head = nullptr;
}

double duration_locked(const mivo_music *m) {
    if (m->song == MIVO_MUSIC_FILE_SONG) return m->pcm_frames / (double)MIVO_MUSIC_RATE;
    const mivo_xa_song *e = m->song >= 0 ? mivo_xa_song_of(m->song) : nullptr;
    return e ? e->duration : 0;
}

// Hands frame dec_frame to the ring (or drops it) and answers whether it ended the loop.
bool ring_put(mivo_music *m, s32 l, s32 r, bool rejoin) {
    u64 f = m->dec_frame++;
    if (m->loop_on) {
        if (rejoin) {
            if (f < m->loop_start) return false;
            if (f >= m->loop_end) return true;
        } else {
            if (m->loop_head && f < m->loop_start && f + m->loop_fade >= m->loop_start) {
                u32 i = (u32)(f + m->loop_fade - m->loop_start);
                m->loop_head[2 * i] = (s16)l;
                m->loop_head[2 * i + 1] = (s16)r;
                if (m->loop_head_have < i + 1) m->loop_head_have = i + 1;
            }
            if (f >= m->loop_end) return true;
        }
        // The frames before the loop end fade into those before the loop start, so the jump
        // back lands where the fade has already arrived.
        if (m->loop_head && m->loop_head_have == m->loop_fade && f + m->loop_fade >= m->loop_end) {
            u32 i = (u32)(f + m->loop_fade - m->loop_end);
            s32 a = (s32)(((u64)(i + 1) * 4096) / (m->loop_fade + 1));
            l = (m->loop_head[2 * i] * a + l * (4096 - a)) >> 12;
            r = (m->loop_head[2 * i + 1] * a + r * (4096 - a)) >> 12;
        }
    }
    u32 slot = m->ring_write % MIVO_MUSIC_RING;
    m->ring[2 * slot] = (s16)l;
    m->ring[2 * slot + 1] = (s16)r;
    m->ring_frames++;
    m->ring_write++;
    return m->loop_on && f + 1 == m->loop_end;
}

void fill_pcm(mivo_music *m) {
    u32 left = m->pcm_frames - m->pcm_pos;
    u32 n = left < (u32)MIVO_MUSIC_STEP ? left : (u32)MIVO_MUSIC_STEP, i = 0;
    bool end = false;
    while (i < n && !end) {
        const s16 *p = m->pcm + 2 * (size_t)(m->pcm_pos + i++);
        end = ring_put(m, p[0], p[1], false);
    }
    m->pcm_pos += i;
    if (end) m->pcm_pos = (u32)(m->dec_frame = m->loop_start);
    if (m->pcm_pos >= m->pcm_frames) m->eof = true;
}

void fill_source(mivo_music *m, s16 *buf) {
    if (m->loop_on && !m->loop_snap_on && m->loop_start < m->dec_frame + MIVO_MUSIC_STEP) {
        m->loop_snap_on = true;
        m->loop_snap_sector = m->sector;
        m->loop_snap_frame = m->dec_frame;
        m->loop_snap_dec = m->dec;
    }
    const u8 *sec = src_sector(m->data, m->sector++);
    u32 n = 0;
    if (sec)
        n = m->data->raw ? mivo_xa_decode_sector(&m->dec, sec, buf, MIVO_XA_SECTOR_FRAMES)
                         : mivo_xa_decode_logical(&m->dec, m->channel, sec, buf, MIVO_XA_LOGICAL_FRAMES);
    if (!n) {
        m->eof = true;
        return;
    }
    for (u32 i = 0; i < n; i++) {
        bool end = ring_put(m, buf[2 * i], buf[2 * i + 1], m->loop_rejoin);
        if (m->loop_rejoin && m->dec_frame >= m->loop_start) m->loop_rejoin = false;
        if (end) {
            // The rest of this sector lies past the loop end.
            if (m->loop_snap_on) {
                m->dec = m->loop_snap_dec;
                m->sector = m->loop_snap_sector;
                m->dec_frame = m->loop_snap_frame;
                m->loop_rejoin = true;
            }
            return;
        }
    }
}

// Refills the ring on the audio thread, a decode step at a time while a whole step fits. The
// song's first fill stops at MIVO_MUSIC_FIRST_FILL frames: the device's first callback of a song
// decodes half a second, from sectors the read-ahead made while the song opened, instead of
// nearly four seconds that would wait for the chunks after them; the next fill, half a second
// later, finds those ready.
void music_fill(mivo_music *m) {
    s16 buf[MIVO_XA_SECTOR_FRAMES * 2];
    const bool opening = m->opening;
    m->opening = false;
    while (m->playing && !m->eof && m->ring_frames + MIVO_MUSIC_STEP <= MIVO_MUSIC_RING) {
        if (opening && m->ring_frames >= (u32)MIVO_MUSIC_FIRST_FILL) break;
        if (m->pcm)
            fill_pcm(m);
        else if (m->data)
            fill_source(m, buf);
        else
            m->eof = true;
    }
}

// Installs a new source or PCM under the lock; the old ones are freed by the caller's `dropped`.
void start_locked(mivo_music *m, int song, int data_song, song_src *src, s16 *pcm, u32 pcm_frames, int channel,
                  dropped *old) {
    old->pcm = m->pcm;
    m->pcm = pcm;
    m->pcm_frames = pcm_frames;
    m->pcm_pos = 0;
    if (src || data_song < 0) {
        old->src = m->data;
        m->data = src;
        m->data_song = data_song;
    }
    m->song = song;
    m->channel = channel;
    m->sector = 0;
    m->playing = true;
    reset_stream(m, old);
    mivo_xa_decoder_init(&m->dec);
}

// The sub-format of an extensible WAVE after its two-byte format code: the code is then the
// plain one (1: PCM).
constexpr u8 EXTENSIBLE_TAIL[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                    0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
constexpr u32 WAVE_PCM = 1, WAVE_EXTENSIBLE = 0xFFFE;
constexpr u32 WAVE_CHANNELS_MAX = 8;  // more are refused; past the second only front left and right are kept

bool wav_decode(const u8 *d, size_t n, s16 **pcm, u32 *frames, u32 *rate) {
    if (n < 20 || memcmp(d, "RIFF", 4) != 0 || memcmp(d + 8, "WAVE", 4) != 0) return false;
    u32 format = 0, channels = 0, hz = 0, bits = 0;
    bool have_fmt = false;
    const u8 *data = nullptr;
    size_t data_len = 0;
    for (size_t at = 12; at + 8 <= n;) {
        u32 len = rd32(d + at + 4);
        size_t body = at + 8;
        if (memcmp(d + at, "fmt ", 4) == 0 && len >= 16 && len <= n - body) {
            format = rd16(d + body);
            channels = rd16(d + body + 2);
            hz = rd32(d + body + 4);
            bits = rd16(d + body + 14);
            // The extensible form (written for high rates and for more than two channels) names
            // its format in the sub-format that follows the extension's size, valid bits and mask.
            if (format == WAVE_EXTENSIBLE && len >= 40 && rd16(d + body + 16) >= 22 &&
                memcmp(d + body + 26, EXTENSIBLE_TAIL, sizeof EXTENSIBLE_TAIL) == 0)
                format = rd16(d + body + 24);
            have_fmt = true;
        } else if (memcmp(d + at, "data", 4) == 0 && !data) {
            data = d + body;
            data_len = len < n - body ? len : n - body;
        }
        u64 next = (u64)body + len + (len & 1);  // chunks are padded to an even length
        if (next > n) break;
        at = (size_t)next;
    }
    if (!have_fmt || !data || format != WAVE_PCM || bits != 16 || channels < 1 || channels > WAVE_CHANNELS_MAX || !hz)
        return false;
    size_t count = data_len / (channels * 2);
    if (count > 0xFFFFFFFFu) return false;
    s16 *out = (s16 *)mivo_alloc(count * 2 * sizeof(s16));
    if (!out) return false;
    for (size_t i = 0; i < count; i++) {
        out[2 * i] = rds16(data + i * channels * 2);
        out[2 * i + 1] = rds16(data + i * channels * 2 + (channels > 1 ? 2 : 0));
    }
    *pcm = out;
    *frames = (u32)count;
    *rate = hz;
    return true;
}

}  // namespace

// ---- Players ---------------------------------------------------------------------------------

mivo_music *mivo_music_create(const char *disc_root) { return disc_root ? make(nullptr, disc_root) : nullptr; }
mivo_music *mivo_music_create_assets(mivo_assets *assets) { return make(assets, ""); }
mivo_music *mivo_music_create_assets_disc(mivo_assets *assets, const char *disc_root) {
    return make(assets, disc_root ? disc_root : "");
}

void mivo_music_set_hook(mivo_music *m, mivo_music_hook_fn fn, void *user) {
    if (!m) return;
    m->hook = fn;
    m->hook_user = user;
}

void mivo_music_destroy(mivo_music *m) {
    if (!m) return;
    if (m->hook) m->hook(m->hook_user, m, MIVO_MUSIC_DETACH);
    mivo_free(m->pcm);
    src_free(m->data);
    src_free(m->pending);
    mivo_free(m->ring);
    mivo_free(m->loop_head);
    mivo_free(m);
}

// ---- Songs -----------------------------------------------------------------------------------

bool mivo_music_prepare(mivo_music *m, int song) {
    if (!m || !mivo_xa_song_of(song) || song < 0) return false;
    if ((m->data && m->data_song == song) || (m->pending && m->pending_song == song)) return true;
    if (!m->root[0] && !m->assets) return false;
    song_src *s = music_open_source(m->root, m->assets, song);
    if (!s) return false;
    src_free(m->pending);
    m->pending = s;
    m->pending_song = song;
    return true;
}

bool mivo_music_play(mivo_music *m, int song) {
    if (!m) return false;
    const mivo_xa_song *e = song >= 0 ? mivo_xa_song_of(song) : nullptr;
    if (!e) return false;
    song_src *src = nullptr;
    bool same = m->data && m->data_song == song;
    if (!same && m->pending && m->pending_song == song) {
        src = m->pending;
        m->pending = nullptr;
        m->pending_song = MIVO_MUSIC_NO_SONG;
    } else if (!same) {
        if (!m->root[0] && !m->assets) {
            mivo_music_stop(m);
            return false;
        }
        src = music_open_source(m->root, m->assets, song);
    }
    s16 *pcm = nullptr;
    u32 frames = 0;
    if (!same && !src) {
        mivo_pack *pk = m->assets ? mivo_assets_pack(m->assets) : nullptr;
        char name[40];
        snprintf(name, sizeof name, "audio/music/song%02d.flac", song);
        size_t size = 0;
        char why[700];
        mivo_owned<u8> d(pk ? mivo_pack_get(pk, name, &size, why, sizeof why) : nullptr);
        mivo_flac_audio a{};
        // An entry there that does not read says why (a pack cut short or failing since it opened).
        if (pk && !d.get() && mivo_pack_find(pk, name) >= 0)
            mivo_log("music: %s", why);
        else if (pk && (!d.get() || !mivo_flac_decode(d.get(), size, &a)))
            mivo_log("music: no %s in the pack", name);
        if (a.pcm && a.channels != 2) {
            mivo_free(a.pcm);
            a.pcm = nullptr;
        }
        if (!a.pcm) {
            mivo_music_stop(m);
            return false;
        }
        pcm = a.pcm;
        frames = a.frames;
    }
    dropped old;
    locked guard(m);
    if (same)
        start_locked(m, song, song, m->data, nullptr, 0, e->channel, &old);
    else
        start_locked(m, song, src ? song : MIVO_MUSIC_NO_SONG, src, pcm, frames, e->channel, &old);
    if (same) old.src = nullptr;  // the playing source stays
    return true;
}

bool mivo_music_play_pcm(mivo_music *m, s16 *pcm, u32 frames, u32 rate) {
    mivo_owned<s16> in(pcm);
    if (!m || !pcm || !rate) return false;
    u64 n = rate == MIVO_MUSIC_RATE ? frames : (u64)frames * MIVO_MUSIC_RATE / rate;
    if (n > 0x7FFFFFFFu) return false;
    s16 *out = pcm;
    if (rate != MIVO_MUSIC_RATE) {
        out = (s16 *)mivo_alloc((size_t)n * 2 * sizeof(s16));
        if (!out) return false;
        for (u64 i = 0; i < n; i++) {
            double t = (double)i * rate / (double)MIVO_MUSIC_RATE;
            u64 a = (u64)t;
            double f = t - (double)a;
            u64 b = a + 1 < frames ? a + 1 : a;
            for (int c = 0; c < 2; c++)
                out[2 * i + c] = (s16)lround(pcm[2 * a + c] * (1 - f) + pcm[2 * b + c] * f);
        }
    } else {
        in.release();
    }
    dropped old;
    locked guard(m);
    start_locked(m, MIVO_MUSIC_FILE_SONG, MIVO_MUSIC_NO_SONG, nullptr, out, (u32)n, 0, &old);
    return true;
}

bool mivo_music_play_file(mivo_music *m, const char *path) {
    if (!m || !path) return false;
    s16 *pcm = nullptr;
    u32 frames = 0, rate = 0;
    char why[MIVO_PATH_MAX + 64];
    if (!mivo_audio_file_decode(path, &pcm, &frames, &rate, why, sizeof why)) {
        mivo_log("music: %s", why);
        return false;
    }
    return mivo_music_play_pcm(m, pcm, frames, rate);
}

void mivo_music_stop(mivo_music *m) {
    if (!m) return;
    dropped old;
    locked guard(m);
    m->playing = false;
    m->song = MIVO_MUSIC_NO_SONG;
    reset_stream(m, &old);
}

void mivo_music_set_loop(mivo_music *m, double start, double end, double fade) {
    if (!m) return;
    dropped old;
    locked guard(m);
    old.head = m->loop_head;
    m->loop_head = nullptr;
    m->loop_head_have = 0;
    m->loop_fade = 0;
    m->loop_snap_on = false;
    // Times beyond a day are treated as a day so that the conversion to frames cannot overflow.
    const double most = 86400.0;
    if (!(start >= 0 && start < end)) {
        m->loop_on = false;
        return;
    }
    m->loop_on = true;
    m->loop_start = (u64)((start < most ? start : most) * RATE + 0.5);
    m->loop_end = (u64)((end < most ? end : most + 1) * RATE + 0.5);
    if (m->loop_end <= m->loop_start) {
        m->loop_on = false;  // a loop shorter than a frame would never deliver one
        return;
    }
    if (fade > 0) {
        u64 f = (u64)(RATE * (fade < most ? fade : most));
        if (f > m->loop_start) f = m->loop_start;
        if (f > 0 && m->loop_start >= m->dec_frame + f) {
            m->loop_head = (s16 *)mivo_alloc((size_t)f * 2 * sizeof(s16));
            if (m->loop_head) m->loop_fade = (u32)f;
        }
    }
    if (!m->pcm && m->loop_start < m->dec_frame + MIVO_MUSIC_STEP) {
        // The loop start has gone by (or is about to): decode again from the song's start.
        m->loop_snap_on = true;
        m->loop_snap_sector = 0;
        m->loop_snap_frame = 0;
        mivo_xa_decoder_init(&m->loop_snap_dec);
    }
}

// ---- Reading and queries ---------------------------------------------------------------------

u32 mivo_music_read(mivo_music *m, s16 *out, u32 frames) {
    if (!m || !out || !frames) return 0;
    u32 done = 0;
    while (done < frames) {
        if (!m->ring_frames) {
            music_fill(m);
            if (!m->ring_frames) break;
        }
        u32 n = frames - done < m->ring_frames ? frames - done : m->ring_frames;
        u32 run = MIVO_MUSIC_RING - m->ring_read;
        if (n > run) n = run;
        memcpy(out + 2 * (size_t)done, m->ring + 2 * (size_t)m->ring_read, (size_t)n * 2 * sizeof(s16));
        m->ring_read = (m->ring_read + n) % MIVO_MUSIC_RING;
        m->ring_frames -= n;
        done += n;
        m->position += n / (double)MIVO_MUSIC_RATE;
    }
    return done;
}

u32 mivo_music_rate(void) { return MIVO_MUSIC_RATE; }

double mivo_music_position(mivo_music *m) {
    if (!m) return 0;
    locked guard(m);
    return m->position;
}

void mivo_music_skip_to(mivo_music *m, double seconds) {
    if (!m) return;
    locked guard(m);
    static thread_local s16 waste[4096 * 2];
    while (m->position < seconds) {
        double want = (seconds - m->position) * RATE + 1;
        u32 n = want >= 4096 ? 4096 : (u32)want;
        if (!mivo_music_read(m, waste, n)) break;
    }
}

double mivo_music_duration(mivo_music *m) {
    if (!m) return 0;
    locked guard(m);
    return duration_locked(m);
}

bool mivo_music_finished(mivo_music *m) {
    if (!m) return true;
    locked guard(m);
    // The source's end is reached while up to the ring's 4 seconds are still to be delivered; a
    // song whose end is taken for its finish would be restarted or cut before it is heard out.
    return (m->eof && !m->ring_frames) || (!m->loop_on && duration_locked(m) <= m->position);
}

bool mivo_music_is_raw(mivo_music *m) {
    if (!m) return false;
    locked guard(m);
    if (m->song == MIVO_MUSIC_NO_SONG) return false;
    if (m->pcm) return true;
    return m->data && m->data->raw;
}

bool mivo_music_song_sectors(mivo_music *m, int song, u8 **data, u32 *sectors, bool *raw) {
    if (!m || !data || !sectors || !raw || song < 0 || !mivo_xa_song_of(song)) return false;
    song_src *s = music_open_source(m->root, m->assets, song);
    if (!s) return false;
    mivo_owned<u8> out;
    u32 n = 0;
    bool ok = out.alloc((size_t)src_sectors(s) * s->ssize);
    for (; ok; n++) {
        const u8 *sec = src_sector(s, n);
        if (!sec) {
            ok = n >= src_sectors(s);  // past the (possibly lowered) length: the song's end
            break;
        }
        memcpy(out.get() + (size_t)n * s->ssize, sec, s->ssize);
    }
    ok = ok && n > 0;
    if (ok) {
        *data = out.release();
        *sectors = n;
        *raw = s->raw;
    }
    src_free(s);
    return ok;
}

// ---- Sound files -----------------------------------------------------------------------------

bool mivo_audio_decode(const u8 *data, size_t size, s16 **pcm, u32 *frames, u32 *rate) {
    if (!data || !pcm || !frames || !rate || size < 4) return false;
    if (memcmp(data, "fLaC", 4) == 0) {
        mivo_flac_audio a{};
        if (mivo_flac_decode(data, size, &a)) {
            if (a.channels == 2) {
                *pcm = a.pcm;
            } else if (a.channels == 1) {
                *pcm = (s16 *)mivo_alloc((size_t)a.frames * 2 * sizeof(s16));
                if (*pcm)
                    for (u32 i = 0; i < a.frames; i++) (*pcm)[2 * i] = (*pcm)[2 * i + 1] = a.pcm[i];
                mivo_free(a.pcm);
            } else {
                mivo_free(a.pcm);
                *pcm = nullptr;
            }
            if (!*pcm) return false;
            *frames = a.frames;
            *rate = a.rate;
            return true;
        }
    }
    return wav_decode(data, size, pcm, frames, rate);
}

bool mivo_audio_file_decode(const char *path, s16 **pcm, u32 *frames, u32 *rate, char *why, size_t why_size) {
    if (why && why_size) why[0] = 0;
    if (!path) return false;
    blob b{};
    if (!blob_read_file(&b, path)) {
        if (why && why_size) snprintf(why, why_size, "%s cannot be read: %s", path, strerror(errno ? errno : EIO));
        return false;
    }
    bool ok = mivo_audio_decode((const u8 *)b.data, b.size, pcm, frames, rate);
    blob_free(&b);
    if (!ok && why && why_size) snprintf(why, why_size, "%s is neither a 16-bit FLAC nor a 16-bit PCM WAVE", path);
    return ok;
}
