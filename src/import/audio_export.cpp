// audio_export.cpp -- XA track segmentation, the WAV export with its manifest, WAV writing.
#include "import/audio_export.h"

#include "settings/paths.h"
#include "format/discimg.h"
#include "format/xa.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

const char *const mivo_audio_xa_files[MIVO_AUDIO_XA_FILES] = {"XA/RADEROD1.XA", "XA/DANCEXA2.XA", "XA/DANCEXA3.XA",
                                                             "XA/DANCEXA4.XA", "XA/DANCEXA5.XA"};

namespace {

enum : u32 {
    RATE = MIVO_XA_RATE_37800,
    SILENCE = 37800,     // frames of quiet that end a track (one second)
    SHORTEST = 75600,    // frames a track needs to be kept (two seconds)
    FIRST_FRAMES = 1048576,
};
constexpr int LOUD = 4;  // a sample beyond -4..4 is sound

// What the segmentation found on one channel, for the manifest.
struct channel_info {
    int file;       // 1..5
    int channel;    // 0..7
    u32 decoded;    // frames decoded
    u32 loud;       // loud frames
    u32 last_loud;  // the last loud frame + 1, 0 for none
};

struct track_info {
    std::string name;
    int file, channel;
    u32 number, start, frames;
    bool song;
};

struct segmenter {
    mivo_xa_track_fn track;                                          // may be null
    void (*channel_done)(void *user, const channel_info &, const std::vector<track_info> &);  // may be null
    void *user;
};

bool loud(const s16 *f) { return f[0] > LOUD || f[0] < -LOUD || f[1] > LOUD || f[1] < -LOUD; }

int table_song(int file0, int channel) {
    for (int n = 0; n < MIVO_XA_SONGS; n++) {
        const mivo_xa_song *s = mivo_xa_song_of(n);
        if (s && s->file == file0 && s->channel == channel) return n;
    }
    return -1;
}

// The tracks of one channel's frames.
int cut_channel(const segmenter &sg, int file, int channel, const std::vector<s16> &pcm) {
    u32 frames = (u32)(pcm.size() / 2);
    channel_info info{file, channel, frames, 0, 0};
    std::vector<track_info> tracks;
    u32 start = 0;         // the current track's first frame; the first track starts at 0
    bool in_track = true;  // a track is running
    bool sound = false;    // it has had a loud frame
    u32 last = 0;          // its last loud frame + 1
    auto close_track = [&]() {
        if (last - start < SHORTEST) return;
        u32 number = (u32)tracks.size();
        int song = number == 0 ? table_song(file - 1, channel) : -1;
        char name[64];
        if (song >= 0)
            snprintf(name, sizeof name, "song%02d", song);
        else
            snprintf(name, sizeof name, "extra_xa%d_ch%d_t%u", file, channel, number);
        tracks.push_back({name, file, channel, number, start, last - start, song >= 0});
        if (sg.track) sg.track(sg.user, name, pcm.data() + (size_t)start * 2, last - start, RATE);
    };
    for (u32 i = 0; i < frames; i++) {
        if (loud(pcm.data() + (size_t)i * 2)) {
            info.loud++;
            info.last_loud = i + 1;
            if (!in_track) in_track = true, start = i;
            sound = true;
            last = i + 1;
        } else if (in_track && sound && i + 1 - last >= SILENCE) {
            close_track();
            in_track = sound = false;
        }
    }
    if (in_track && sound) close_track();
    if (sg.channel_done) sg.channel_done(sg.user, info, tracks);
    return (int)tracks.size();
}

int segment(const char *disc, const segmenter &sg) {
    if (!disc) return -1;
    int total = 0;
    for (int file = 1; file <= MIVO_AUDIO_XA_FILES; file++) {
        char path[MIVO_PATH_MAX];
        if (!mivo_discimg_find(disc, mivo_audio_xa_files[file - 1], path, sizeof path) || !mivo_file_readable(path))
            return file == 1 ? -1 : total;
        std::vector<std::vector<s16>> ch(MIVO_XA_CHANNELS);  // before the file: nothing to leak if it throws
        blob b;
        if (!blob_read_file(&b, path)) return -1;
        mivo_xa_decoder dec;
        mivo_xa_decoder_init(&dec);
        s16 frames[MIVO_XA_SECTOR_FRAMES * 2];
        for (auto &c : ch) {
            try {
                c.reserve((size_t)FIRST_FRAMES * 2);
            } catch (const std::bad_alloc &) {
                // The buffer grows as the sectors come instead.
            }
        }
        for (size_t at = 0; at + MIVO_XA_SECTOR_SIZE <= b.size; at += MIVO_XA_SECTOR_SIZE) {
            u32 n = mivo_xa_decode_sector(&dec, b.data + at, frames, MIVO_XA_SECTOR_FRAMES);
            if (n == 0) continue;  // a sector that decodes to nothing is skipped
            std::vector<s16> &c = ch[b.data[at + MIVO_XA_SUBHEADER_OFFSET + 1] & 7];
            try {
                c.insert(c.end(), frames, frames + (size_t)n * 2);
            } catch (const std::bad_alloc &) {
                // A sector that does not fit is skipped; the sectors after it still count.
            }
        }
        blob_free(&b);
        for (int c = 0; c < MIVO_XA_CHANNELS; c++) total += cut_channel(sg, file, c, ch[c]);
    }
    return total;
}

struct export_ctx {
    std::string dir;  // "<outdir>/music"
    FILE *manifest;
    int failed = 0;   // tracks that could not be written (each logged)
};

void export_channel(void *user, const channel_info &ci, const std::vector<track_info> &tracks) {
    export_ctx &e = *(export_ctx *)user;
    const u32 last = ci.last_loud ? ci.last_loud - 1 : 0;  // the last loud frame itself
    fprintf(e.manifest, "# XA %d channel %d: %.1f s decoded, %.1f s of sound, last sound at %.1f s\n", ci.file,
            ci.channel, ci.decoded / (double)RATE, ci.loud / (double)RATE, last / (double)RATE);
    for (const track_info &t : tracks)
        fprintf(e.manifest, "%s, %d, %d, %u, %.1f, %.1f, %s\n", t.name.c_str(), t.file, t.channel, t.number,
                t.start / (double)RATE, t.frames / (double)RATE, t.song ? "song" : "extra");
}

void export_track(void *user, const char *name, const s16 *pcm, u32 frames, u32 rate) {
    export_ctx &e = *(export_ctx *)user;
    std::string path = e.dir + "/" + name + ".wav";
    if (mivo_wav_write(path.c_str(), pcm, frames, rate)) return;
    mivo_log_at(MIVO_LOG_ERROR, "xa: cannot write %s: %s\n", path.c_str(), strerror(errno));
    e.failed++;
}

}  // namespace

int mivo_audio_for_each_xa_track(const char *disc, mivo_xa_track_fn cb, void *user) {
    return segment(disc, segmenter{cb, nullptr, user});
}

int mivo_audio_export_xa(const char *disc, const char *outdir) {
    if (!disc || !outdir) return -1;
    export_ctx e{"", nullptr};
    try {
        e.dir = std::string(outdir) + "/music";
        const std::string manifest = e.dir + "/manifest.txt";
        if (!mivo_make_dirs(e.dir.c_str())) {
            mivo_log_at(MIVO_LOG_ERROR, "xa: cannot make %s: %s\n", e.dir.c_str(), strerror(errno));
            return MIVO_AUDIO_CANNOT_WRITE;
        }
        e.manifest = mivo_file_create(manifest.c_str(), 0, nullptr, 0);
        if (!e.manifest) {
            mivo_log_at(MIVO_LOG_ERROR, "xa: cannot write %s: %s\n", manifest.c_str(), strerror(errno));
            return MIVO_AUDIO_CANNOT_WRITE;
        }
        fprintf(e.manifest, "# name, XA file, channel, track, start (s), length (s), song-table index or extra\n");
        int n = segment(disc, segmenter{export_track, export_channel, &e});
        const bool whole = !ferror(e.manifest);
        const int error = whole ? 0 : errno;
        if (fclose(e.manifest) != 0 || !whole) {
            mivo_log_at(MIVO_LOG_ERROR, "xa: cannot write %s: %s\n", manifest.c_str(), strerror(error ? error : errno));
            e.failed++;
        }
        return n >= 0 && e.failed ? MIVO_AUDIO_CANNOT_WRITE : n;
    } catch (const std::bad_alloc &) {
        if (e.manifest) fclose(e.manifest);
        mivo_log_at(MIVO_LOG_ERROR, "xa: memory ran out exporting %s\n", disc);
        return MIVO_AUDIO_CANNOT_WRITE;
    }
}

bool mivo_wav_write(const char *path, const s16 *pcm, u32 frames, u32 rate) {
    return mivo_wav_write_channels(path, pcm, frames, rate, 2);
}

bool mivo_wav_write_channels(const char *path, const s16 *pcm, u32 frames, u32 rate, int channels) {
    // Every size field of the header must hold: the data, the data plus 36, the bytes a second.
    if (!path || (!pcm && frames) || channels < 1 || channels > MIVO_WAV_CHANNELS_MAX) return false;
    const u64 data = (u64)frames * (u64)channels * 2;
    if (data > UINT32_MAX - 36 || (u64)rate * (u64)channels * 2 > UINT32_MAX) return false;
    char tmp[PATH_MAX + MIVO_ATOMIC_TMP_EXTRA];
    FILE *f = mivo_atomic_open(path, tmp, sizeof tmp, "wb");
    if (!f) return false;
    u8 h[44];
    memcpy(h, "RIFF", 4);
    wr32(h + 4, (u32)data + 36);
    memcpy(h + 8, "WAVEfmt ", 8);
    wr32(h + 16, 16);
    wr16(h + 20, 1);
    wr16(h + 22, (u16)channels);
    wr32(h + 24, rate);
    wr32(h + 28, rate * (u32)channels * 2);
    wr16(h + 32, (u16)(channels * 2));
    wr16(h + 34, 16);
    memcpy(h + 36, "data", 4);
    wr32(h + 40, (u32)data);
    bool ok = fwrite(h, 1, sizeof h, f) == sizeof h;
    u8 buf[4096];
    const size_t samples = (size_t)frames * (size_t)channels;
    for (size_t i = 0; ok && i < samples;) {
        size_t n = std::min(samples - i, sizeof buf / 2);
        for (size_t k = 0; k < n; k++) wr16(buf + 2 * k, (u16)pcm[i + k]);
        ok = fwrite(buf, 1, n * 2, f) == n * 2;
        i += n;
    }
    // A failed write, flush or close removes the temporary file; an older file stays.
    return mivo_atomic_close(f, tmp, path, ok);
}
