// str.cpp -- the STR reader and the movie driver.
//
// A video sector is a data sector (submode 0x08 without the audio bit 0x04) whose user data
// starts with the chunk head words 0x0160 0x8001; a frame is the payloads of its chunks in the
// order they come, from a chunk 0 until the head's chunk count is reached.
//
// Filling (movies opened from a packed entry): the filler thread completes one frame after
// another in sector order and publishes `ready`, the count of leading sectors that are final,
// under `mu`, broadcasting `filled`. The reader waits for `ready` to pass a video sector before
// it reads that sector's picture bytes; everything else in a sector (subheader, chunk head,
// sound) is final from the start and never written by the filler.
#include "format/str.h"

#include "format/xa.h"
#include "pack/mdec.h"
#include "pack/mov.h"

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

namespace {

constexpr size_t FRAME_FIRST = 65536;   // the frame buffer's first capacity
constexpr int SUBMODE = 18;             // offset of the first subheader's submode byte
constexpr int CODING = 19;              // offset of its coding-info byte
constexpr u8 SUB_AUDIO = 0x04;
constexpr u8 SUB_DATA = 0x08;
constexpr u8 CODING_HALF_RATE = 0x04;   // 18,900 Hz sound
constexpr int HEAD = 24;                // the chunk head
constexpr int PAYLOAD = 56;             // the chunk's picture bytes
constexpr size_t CHUNK_PAYLOAD = 2016;
constexpr u32 AUDIO_FRAMES_PER_SECTOR = 2016;  // stereo frames one sound sector decodes to

}  // namespace

struct mivo_str {
    u8 *data = nullptr;            // all sectors, owned
    size_t size = 0;               // their bytes
    u32 sectors = 0;               // their count
    u32 cursor = 0;                // the next sector to look at
    u8 *frame = nullptr;           // the frame being gathered, owned
    size_t frame_cap = 0;          // its capacity
    u8 *entry = nullptr;           // the packed entry, owned while the filler reads from it
    mivo_movie_fill *fill = nullptr;
    std::thread filler;            // completes the pictures of a packed movie
    std::mutex mu;                 // guards ready and stop
    std::condition_variable filled;
    bool filling = false;          // the filler thread runs
    bool stop = false;             // asks the filler to end after the frame in hand
    u32 ready = 0;                 // sectors the filler has finished (under mu)
    u32 seen = 0;                  // the reader's copy of ready: no waiting below it
};

namespace {

bool video_sector(const u8 *s) {
    return (s[SUBMODE] & (SUB_DATA | SUB_AUDIO)) == SUB_DATA && rd16(s + HEAD) == 0x0160 &&
           rd16(s + HEAD + 2) == 0x8001;
}

void filler_main(mivo_str *s) {
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(s->mu);
            if (s->stop) return;
        }
        u32 ready = 0;
        bool more = mivo_movie_fill_next(s->fill, s->data, &ready);
        {
            std::lock_guard<std::mutex> lock(s->mu);
            s->ready = ready;
        }
        s->filled.notify_all();
        if (!more) return;
    }
}

// Waits until sector i is final.
void wait_ready(mivo_str *s, u32 i) {
    if (i < s->seen) return;
    std::unique_lock<std::mutex> lock(s->mu);
    s->filled.wait(lock, [&] { return s->ready > i; });
    s->seen = s->ready;
}

// Appends one chunk's payload to the frame buffer, growing it by doubling.
bool frame_append(mivo_str *s, size_t at, const u8 *payload) {
    if (at + CHUNK_PAYLOAD > s->frame_cap) {
        size_t cap = s->frame_cap ? s->frame_cap : FRAME_FIRST;
        while (at + CHUNK_PAYLOAD > cap) cap *= 2;
        u8 *grown = (u8 *)mivo_realloc(s->frame, cap);
        if (!grown) return false;
        s->frame = grown;
        s->frame_cap = cap;
    }
    memcpy(s->frame + at, payload, CHUNK_PAYLOAD);
    return true;
}

mivo_str *str_new(u8 *data, size_t size) {
    mivo_str *s = new (std::nothrow) mivo_str;
    if (!s) return nullptr;
    s->data = data;
    s->size = size;
    s->sectors = (u32)(size / MIVO_STR_SECTOR);
    return s;
}

}  // namespace

mivo_str *mivo_str_open(const char *path) {
    blob b;
    if (!blob_read_file(&b, path)) return nullptr;
    return mivo_str_open_owned(b.data, b.size);
}

mivo_str *mivo_str_open_owned(u8 *data, size_t size) {
    if (!data || size == 0 || size % MIVO_STR_SECTOR != 0 || size / MIVO_STR_SECTOR > 0xFFFFFFFFu) {
        mivo_free(data);
        return nullptr;
    }
    mivo_str *s = str_new(data, size);
    if (!s) {
        mivo_free(data);
        return nullptr;
    }
    s->ready = s->seen = s->sectors;
    return s;
}

mivo_str *mivo_str_open_entry(u8 *entry, size_t size) {
    size_t out_size = 0;
    mivo_movie_fill *fill = nullptr;
    u8 *sectors = entry ? mivo_movie_unpack_begin(entry, size, &out_size, &fill) : nullptr;
    mivo_str *s = sectors ? str_new(sectors, out_size) : nullptr;
    if (!s) {
        mivo_movie_fill_end(fill);
        mivo_free(sectors);
        mivo_free(entry);
        return nullptr;
    }
    if (!fill) {
        mivo_free(entry);
        s->ready = s->seen = s->sectors;
        return s;
    }
    s->entry = entry;
    s->fill = fill;
    try {
        s->filler = std::thread(filler_main, s);
        s->filling = true;
    } catch (const std::system_error &) {
        // No thread: fill every frame now; the movie then plays as an unpacked one.
        u32 ready = 0;
        while (mivo_movie_fill_next(fill, s->data, &ready)) {
        }
        s->ready = s->seen = s->sectors;
    }
    return s;
}

void mivo_str_close(mivo_str *s) {
    if (!s) return;
    if (s->filling) {
        {
            std::lock_guard<std::mutex> lock(s->mu);
            s->stop = true;
        }
        s->filler.join();
    }
    mivo_movie_fill_end(s->fill);
    mivo_free(s->entry);
    mivo_free(s->data);
    mivo_free(s->frame);
    delete s;
}

u32 mivo_str_sector_count(const mivo_str *s) { return s ? s->sectors : 0; }

void mivo_str_rewind(mivo_str *s) {
    if (s) s->cursor = 0;
}

bool mivo_str_next_frame(mivo_str *s, mivo_str_frame *f) {
    if (!s || !f) return false;
    bool gathering = false;
    u32 number = 0, chunks = 0, have = 0, first = 0, data_size = 0;
    int width = 0, height = 0;
    while (s->cursor < s->sectors) {
        u32 i = s->cursor++;
        const u8 *sec = s->data + (size_t)i * MIVO_STR_SECTOR;
        if (!video_sector(sec)) continue;
        u32 chunk = rd16(sec + HEAD + 4), frame_no = rd32(sec + HEAD + 8);
        if (!gathering) {
            int w = rd16(sec + HEAD + 16), h = rd16(sec + HEAD + 18);
            // Only a chunk 0 starts a frame; a picture wider or taller than any movie reader
            // takes is not one (its pixels would be sized from these 16-bit fields).
            if (chunk != 0 || w > MIVO_MDEC_MAX_SIDE || h > MIVO_MDEC_MAX_SIDE) continue;
            gathering = true;
            number = frame_no;
            chunks = rd16(sec + HEAD + 6);
            data_size = rd32(sec + HEAD + 12);
            width = w;
            height = h;
            first = i;
            have = 0;
        } else if (frame_no != number) {
            gathering = false;  // abandoned; this sector may start the next frame
            s->cursor = i;
            continue;
        }
        wait_ready(s, i);
        if (!frame_append(s, (size_t)have * CHUNK_PAYLOAD, sec + PAYLOAD)) {
            s->cursor = s->sectors;
            return false;
        }
        have++;
        if (have >= chunks) {
            size_t got = (size_t)have * CHUNK_PAYLOAD;
            *f = {number, width, height, first, s->frame, data_size < got ? (size_t)data_size : got};
            return true;
        }
    }
    return false;
}

s16 *mivo_str_decode_audio(mivo_str *s, u32 *frames, u32 *rate) {
    if (frames) *frames = 0;
    if (rate) *rate = 0;
    if (!s) return nullptr;
    u32 sound = 0, last = 0;
    for (u32 i = 0; i < s->sectors; i++)
        if (s->data[(size_t)i * MIVO_STR_SECTOR + SUBMODE] & SUB_AUDIO) {
            sound++;
            last = i;
        }
    if (sound == 0) return nullptr;
    s16 *pcm = (s16 *)mivo_alloc((size_t)sound * AUDIO_FRAMES_PER_SECTOR * 2 * sizeof(s16));
    if (!pcm) return nullptr;
    mivo_xa_decoder dec;
    mivo_xa_decoder_init(&dec);
    size_t n = 0;
    for (u32 i = 0; i < s->sectors; i++) {
        const u8 *sec = s->data + (size_t)i * MIVO_STR_SECTOR;
        if (sec[SUBMODE] & SUB_AUDIO) n += mivo_xa_decode_sector(&dec, sec, pcm + n * 2, AUDIO_FRAMES_PER_SECTOR);
    }
    if (frames) *frames = (u32)n;
    if (rate) *rate = s->data[(size_t)last * MIVO_STR_SECTOR + CODING] & CODING_HALF_RATE ? 18900 : 37800;
    return pcm;
}

bool mivo_fmv_play(const char *path, mivo_fmv_sink sink, void *user, mivo_fmv_stats *stats) {
    mivo_str *s = mivo_str_open(path);
    if (!s) return false;
    mivo_fmv_play_str(s, sink, user, stats);
    mivo_str_close(s);
    return true;
}

bool mivo_fmv_play_str(mivo_str *s, mivo_fmv_sink sink, void *user, mivo_fmv_stats *stats) {
    if (!s) return false;
    mivo_fmv_stats local;
    if (!stats) stats = &local;
    *stats = {};
    mivo_str_rewind(s);
    stats->duration = s->sectors / (double)MIVO_STR_SECTORS_PER_SECOND;
    u32 *pixels = nullptr;
    size_t cap = 0;
    mivo_str_frame f;
    while (mivo_str_next_frame(s, &f)) {
        size_t need = (size_t)f.width * (size_t)f.height;
        if (need > cap || !pixels) {
            u32 *grown = (u32 *)mivo_realloc(pixels, (need ? need : 1) * sizeof(u32));
            if (!grown) break;
            pixels = grown;
            cap = need;
        }
        stats->width = f.width;
        stats->height = f.height;
        if (mivo_mdec_decode(f.bits, f.size, f.width, f.height, pixels) != MIVO_MDEC_OK) stats->errors++;
        u32 index = stats->frames++;
        if (sink && !sink(user, pixels, f.width, f.height, f.first_sector / (double)MIVO_STR_SECTORS_PER_SECOND, index))
            break;
    }
    mivo_free(pixels);
    u32 frames = 0, rate = 0;
    mivo_free(mivo_str_decode_audio(s, &frames, &rate));
    stats->audio_frames = frames;
    stats->audio_rate = rate;
    return true;
}

s16 *mivo_fmv_audio_str(mivo_str *s, u32 *frames, u32 *rate) {
    return mivo_str_decode_audio(s, frames, rate);
}

s16 *mivo_fmv_audio(const char *path, u32 *frames, u32 *rate) {
    if (frames) *frames = 0;
    if (rate) *rate = 0;
    mivo_str *s = mivo_str_open(path);
    if (!s) return nullptr;
    s16 *pcm = mivo_str_decode_audio(s, frames, rate);
    mivo_str_close(s);
    return pcm;
}
